// The rooms the automap shows, one byte per room number: 0 not shown, 1 shown, 2 hidden while the
// player's full-map ability is taken away. The mine renderer marks the rooms it draws, the level
// load clears them, the full-map pickup and the saved games write them, the TelCom's automap reads
// them.
#pragma once

#include <cstdint>

constexpr int AUTOMAP_ROOMS = 400;
extern uint8_t Automap_visited[AUTOMAP_ROOMS];
