// The network transport's upkeep during long waits: receiving waiting datagrams and the reliable
// layer's resends. Until the transport is built there is nothing to receive or resend.
#pragma once

// Reads every waiting datagram and hands it to the registered receive callbacks.
void nw_DoReceiveCallbacks();
// Resends unacknowledged reliable packets, sends heartbeats and times out silent sockets.
void nw_ReliableResend();
