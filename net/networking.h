// The network transport's upkeep during long waits: receiving waiting datagrams and the reliable
// layer's resends. Until the transport is built there is nothing to receive or resend; tests record
// the calls through NetworkingInstallTestCalls.
#pragma once

#include <cstdint>

// The UDP port the game socket binds (2092 unless "+host" or "-useport" gave another).
extern uint16_t Game_port;
// Starts the network layer (start-up, unless "-nonetwork").
void nw_InitNetworking();
// Opens the game socket on Game_port (start-up, after nw_InitNetworking).
void nw_InitSockets();

// Reads every waiting datagram and hands it to the registered receive callbacks.
void nw_DoReceiveCallbacks();
// Resends unacknowledged reliable packets, sends heartbeats and times out silent sockets.
void nw_ReliableResend();

// The calls above as a record, for tests.
struct networking_calls {
  void (*receive)();
  void (*resend)();
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void NetworkingInstallTestCalls(const networking_calls* calls);
