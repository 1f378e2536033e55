// The multiplayer protocol's messages around a level load and its per-frame steps: the level start
// and the packet rate, the greeting, leaving, the level end and the server's quit, the
// level-information wait, the server and client frames, the heartbeat, the entering-game message
// and the respawn request. Tests record the calls through MultiLevelInstallTestCalls.
#pragma once

#include <cstdint>
#include <string>

// While a level loads in a network game: sends the heartbeat packet (type 119) that keeps the
// connection alive, at most every 5 s (server, to every connected slot) or 10 s (client, to the
// server).
void MultiSendHeartbeat();
// The server's and the client's multiplayer frame, once per game frame of a network game. The
// server frame (multi_position.h has its tables and steps) accepts and drops connections, reads,
// serves joining clients one stage a frame and keeps every playing client's view of the players
// and moving objects current. The client frame reads the network, takes the next join step (multi_join_service.h), and once
// playing sends its position, requests and fire at its rate; it leaves when the server has gone.
void MultiDoServerFrame();
void MultiDoClientFrame();

// Packet types of leaving, the level end and the packet rate beside those of multi_packets.h.
constexpr uint8_t MP_SERVER_QUIT = 14;
constexpr uint8_t MP_LEAVE_GAME = 15;
constexpr uint8_t MP_LEVEL_ENDED = 38;
constexpr uint8_t MP_PACKET_COUNT = 61;
constexpr uint8_t MP_SET_PPS = 62;
constexpr uint8_t MP_JOIN_CANCELLED = 100;

// The rates a client may ask for, in packets a second.
constexpr int MULTI_MIN_PPS = 2;
constexpr int MULTI_MAX_PPS = 40;

// Leaves the network game on either side: tells the others, closes the connections, back to the
// main menu. Does nothing outside a network game or while a leave runs.
void MultiLeaveGame();
// A client leaves because of its server (the server quit, stopped answering, or sent no level):
// the text goes on the message screen, the game is left, and the text waits for the main menu,
// which shows it in a box the player dismisses. The connection module's menus are not reopened
// after such a game: the player lands on the main menu.
void MultiLeaveWithNotice(const char* text);
// The text of the last MultiLeaveWithNotice, taken once (empty: none is waiting).
std::string MultiTakeLeaveNotice();
// Tells the others that this machine leaves (the server's quit, or a client's leave).
void MultiSendLeaveGame();
// Every level start of a network game, after the level's objects were loaded: the per-level
// tables start empty, a client keeps only the objects the server will confirm, the players'
// ships become placeholders and the local slot takes its first join state. The level number is
// not used. Returns true.
bool MultiStartNewLevel(int level);
// The level start's pass over the objects (the first argument is not used).
void MultiMassageAllObjects(int ignored, bool remove_robots);
// The server tells the clients that the level ended with the given outcome (1 won, 0 restart,
// -1 warp) and which level comes next (its low byte goes out; -1 none chosen); joining clients
// are cancelled. Blocks about 1 s (2 s when a join was cancelled), pumping the network.
void MultiSendLevelEnded(int outcome, int next_level);
// The server ends the current level as won (on a client the wrong-side guard).
void MultiEndLevel();
// The number of the 32 slots that are connected.
int MultiCountPlayers();
// Server: sends a client the bytes of position packets it was sent since the last count, and
// starts counting again.
void MultiSendPacketCount(int slot);
// Client: asks the server for this many position packets a second.
void MultiSendPPSSet(int pps);
// Client: the run of recent loss reports (positive: lossy ones); lives for the whole program.
extern int32_t Pps_adjust_counter;
constexpr int MULTI_KEPT_OBJECTS = 1500;
// Client: the level objects kept at level start, which the server confirms during the join.
extern uint16_t Kept_level_objects[MULTI_KEPT_OBJECTS];
extern int32_t Num_kept_level_objects;
// Registers the handlers of leaving, the level end, the packet rate and the greeting.
void MultiInstallLevelHandlers();
// Registers the client's handler of a player's lost special ability.
void MultiInstallAbilityHandlers();
// A client discards every waiting datagram.
void MultiFlushIncoming();
// A client waits for the server's level information (sends MP_READY_FOR_LEVEL, waits for
// MP_LEVEL_INFO, up to 60 s after the server's last heartbeat and 300 s in all); false when it
// does not arrive, after the reason was shown and the game left.
bool MultiPollForLevelInfo();
// An accepted client's greeting (MP_GREETINGS with the greeting id the server handed out), a
// datagram to the server that binds this machine's datagram address to its slot.
void MultiSendGreetings(uint32_t greeting_id);
// A client that received the world states tells the server it enters the game.
void MultiSendEnteringGame();
// Asks the server to end the local player's death (respawn).
void MultiSendEndPlayerDeath();
// A client's guidebot command key goes to the server as a chosen command without text
// (MultiSendGuidebotChoice, menus/guidebot_menu.h).
void MultiSendGuidebotMenuRequest(int command);

// The calls above as a record, for tests.
struct multi_level_calls {
  // Called in place of the heartbeat, the server frame and the client frame, which then do
  // nothing else (the game flow's tests).
  void (*heartbeat)();
  void (*server_frame)();
  void (*client_frame)();
  // Each of the level messages by name: "leave", "start level", "level ended", "flush",
  // "end death", "guidebot <command>", "end level", "greetings <id>", "entering game"; the
  // level-info wait answers through poll_level_info when it is set. Every message is real and
  // only reported here.
  void (*message)(const char* name);
  bool (*poll_level_info)();
};
// Tests only: each message goes to the record's member (copied) when it is not null. A null
// record stops the recording. The program never installs one.
void MultiLevelInstallTestCalls(const multi_level_calls* calls);
