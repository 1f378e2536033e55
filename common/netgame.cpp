// Storage for the current netgame's settings (see netgame.h).
#include "common/netgame.h"

netgame_info Netgame = {};
