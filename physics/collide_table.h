// The collision table of object-type pairs. Until the collision responses are built, building it
// does nothing (the object system builds it once at start-up); tests record the call through
// CollideTableInstallTestCalls.
#pragma once

// Builds the table of collision responses between object types.
void collide_init_table();

// The call above as a record, for tests.
struct collide_table_calls {
  void (*init_table)();
};
// Tests only: the call goes to the record's member (copied) when it is not null. A null record
// puts the stand-in back. The program never installs one.
void CollideTableInstallTestCalls(const collide_table_calls* calls);
