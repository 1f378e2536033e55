// Level-load messages of the protocol: stand-ins that send nothing until the protocol is built.
#include "multiplayer/multi_level.h"

void MultiSendHeartbeat() {}
