// The collision table: the stand-in until the collision responses are built.
#include "physics/collide_table.h"

int Collide_table_builds = 0;

void collide_init_table() { Collide_table_builds++; }
