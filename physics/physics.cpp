// The flying simulation's settings; see physics.h.
#include "physics/physics.h"

uint8_t TerrLeveling = 2;
uint8_t RoomLeveling = 2;
