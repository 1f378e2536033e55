// The multiplayer protocol's messages around a level load and its per-frame steps. The level-information wait is real;
// the rest send nothing until their part of the protocol is built; tests record the calls through
// MultiLevelInstallTestCalls.
#pragma once

#include <cstdint>

// While a level loads in a network game: sends the heartbeat packet (type 119) that keeps the
// connection alive.
void MultiSendHeartbeat();
// The server's and the client's multiplayer frame, once per game frame of a network game.
void MultiDoServerFrame();
void MultiDoClientFrame();

// Leaves the network game (tells the others, closes the connections).
void MultiLeaveGame();
// Network level start: the players' objects and the level's start messages.
void MultiStartNewLevel(int level);
// The server tells the clients that the level ended with the given outcome (1 won, 0 restart,
// -1 warp) and which level comes next (-1 none chosen).
void MultiSendLevelEnded(int outcome, int next_level);
// The server ends the current level as won (on a client the wrong-side guard).
void MultiEndLevel();
// A client discards every waiting datagram.
void MultiFlushIncoming();
// A client waits for the server's level information (sends MP_READY_FOR_LEVEL, waits for
// MP_LEVEL_INFO, up to 60 s after the server's last heartbeat and 300 s in all); false when it
// does not arrive, after the reason was shown and the game left.
bool MultiPollForLevelInfo();
// An accepted client's greeting (MP_GREETINGS with the greeting id the server handed out).
void MultiSendGreetings(uint32_t greeting_id);
// A client that received the world states tells the server it enters the game.
void MultiSendEnteringGame();
// Asks the server to end the local player's death (respawn).
void MultiSendEndPlayerDeath();
// A client's guidebot command goes to the server (a request record of a byte 1, the command byte
// and no text).
void MultiSendGuidebotMenuRequest(int command);

// The calls above as a record, for tests.
struct multi_level_calls {
  void (*heartbeat)();
  void (*server_frame)();
  void (*client_frame)();
  // Each of the level messages by name: "leave", "start level", "level ended", "flush",
  // "end death", "guidebot <command>", "end level", "greetings <id>", "entering game"; the
  // level-info wait answers through poll_level_info when it is set.
  void (*message)(const char* name);
  bool (*poll_level_info)();
};
// Tests only: each message goes to the record's member (copied) when it is not null. A null
// record puts the stand-in back. The program never installs one.
void MultiLevelInstallTestCalls(const multi_level_calls* calls);
