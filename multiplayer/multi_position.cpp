// The server's per-slot respawn gates (multi_position.h).
#include "multiplayer/multi_position.h"

respawn_gate Respawn_gate[MAX_NET_PLAYERS];
