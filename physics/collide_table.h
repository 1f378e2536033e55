// The collision table of object-type pairs. Until the collision responses are built, building it
// only counts the calls (the object system builds it once at start-up).
#pragma once

// Builds the table of collision responses between object types.
void collide_init_table();
// How many times the table was built (start-up builds it once).
extern int Collide_table_builds;
