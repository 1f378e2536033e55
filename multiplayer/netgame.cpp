// Storage for the current netgame's settings (see netgame.h).
#include "multiplayer/netgame.h"

netgame_info Netgame = {};
