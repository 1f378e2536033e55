// The transport's upkeep calls: stand-ins until the transport is built.
#include "net/networking.h"

void nw_DoReceiveCallbacks() {}
void nw_ReliableResend() {}
