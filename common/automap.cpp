/*
 * Defines the storage for the shared room marks, zeroed before any code runs.
 */
#include "common/automap.h"

uint8_t Automap_visited[AUTOMAP_ROOMS] = {};
