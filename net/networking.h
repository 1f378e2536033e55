// The network transport's upkeep during long waits: receiving waiting datagrams and the reliable
// layer's resends. Until the transport is built there is nothing to receive or resend; tests record
// the calls through NetworkingInstallTestCalls.
#pragma once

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
