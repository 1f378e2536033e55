// The multiplayer protocol's messages around a level load and its per-frame steps. Until the protocol is built nothing is
// sent; tests record the calls through MultiLevelInstallTestCalls.
#pragma once

// While a level loads in a network game: sends the heartbeat packet (type 119) that keeps the
// connection alive.
void MultiSendHeartbeat();
// The server's and the client's multiplayer frame, once per game frame of a network game.
void MultiDoServerFrame();
void MultiDoClientFrame();

// The calls above as a record, for tests.
struct multi_level_calls {
  void (*heartbeat)();
  void (*server_frame)();
  void (*client_frame)();
};
// Tests only: each message goes to the record's member (copied) when it is not null. A null
// record puts the stand-in back. The program never installs one.
void MultiLevelInstallTestCalls(const multi_level_calls* calls);
