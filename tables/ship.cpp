// The ship table.
#include "tables/ship.h"

ship Ships[MAX_SHIPS];
