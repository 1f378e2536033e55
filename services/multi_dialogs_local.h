// What the join-check windows share: the wait step of their network loops and the match of a
// sender with the machine that was asked.
#pragma once

#include <cstddef>

#include "common/network_address.h"

// Bytes a bare file name may take, with its zero.
constexpr size_t MSN_BARE_NAME_LIMIT = 260;

// One step of a loop that waits for a peer outside the UI: a 10 ms sleep, the application's
// deferred work and its events, a stop request honoured.
void MultiDialogWaitStep();
// The same IPv4 address and port: the reply of the machine a request went to.
bool MultiSameHost(const network_address& a, const network_address& b);
