// The flying simulation's settings: how strongly the player's ship levels itself. The simulation
// reads them; the game's settings fill them.
#pragma once

#include <cstdint>

// Auto-levelling over terrain ("TerrLeveling"): 0 off, 1 bank, 2 bank and pitch (2 at start).
extern uint8_t TerrLeveling;
// Auto-levelling inside rooms ("RoomLeveling"): 0 off, 1 bank, 2 bank and pitch (2 at start).
extern uint8_t RoomLeveling;
