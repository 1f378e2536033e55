// The door-kind table: allocation, release and lookup by name of the records that door pages
// fill.
#include "world/door_table.h"

#include <cstring>
#include <strings.h>

#include "render/polymodel.h"

// Keeps door kinds in a fixed array whose indices serve as door numbers, so freeing an entry
// leaves a hole that AllocDoor can fill again. Num_doors follows the used marks and lets the two
// stepping functions give up early on an empty table. ResetDoorTable has to run first, since
// AllocDoor relies on cleared entries for the name, the times and the -1 handles.
door Doors[MAX_DOORS];
int Num_doors;

namespace {

void clear(door& d) {
  memset(&d, 0, sizeof d);
  d.model_handle = -1;
  d.open_sound = -1;
  d.close_sound = -1;
}

}  // namespace

void ResetDoorTable() {
  for (door& d : Doors) clear(d);
  Num_doors = 0;
}

int AllocDoor() {
  for (int i = 0; i < MAX_DOORS; i++) {
    if (Doors[i].used) continue;
    Doors[i].used = 1;
    Doors[i].flags = 0;
    Doors[i].hit_points = 0;
    Num_doors++;
    return i;
  }
  return -1;
}

void FreeDoor(int n) {
  if (n < 0 || n >= MAX_DOORS || !Doors[n].used) return;
  clear(Doors[n]);
  Num_doors--;
}

int FindDoorByName(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < MAX_DOORS; i++)
    if (Doors[i].used && strcasecmp(Doors[i].name, name) == 0) return i;
  return -1;
}

int GetNextDoor(int n) {
  if (Num_doors <= 0) return -1;
  // An n outside the table starts at -1, so the first step tests entry 0. The last step comes back
  // to a valid n itself.
  const int start = n < 0 || n >= MAX_DOORS ? -1 : n;
  for (int step = 1; step <= MAX_DOORS; step++) {
    const int i = ((start + step) % MAX_DOORS + MAX_DOORS) % MAX_DOORS;
    if (Doors[i].used) return i;
  }
  return -1;
}

int GetPrevDoor(int n) {
  if (Num_doors <= 0) return -1;
  const int start = n < 0 || n >= MAX_DOORS ? MAX_DOORS : n;
  for (int step = 1; step <= MAX_DOORS; step++) {
    // From entry 0 the first step gives -1, whose remainder is still -1; adding MAX_DOORS turns it
    // into 59.
    const int i = ((start - step) % MAX_DOORS + MAX_DOORS) % MAX_DOORS;
    if (Doors[i].used) return i;
  }
  return -1;
}

int LoadDoorModel(const char* filename, int pageable) {
  if (!filename) return -1;
  return LoadPolyModel(filename, pageable);
}

int GetDoorModel(int n) {
  if (n < 0 || n >= MAX_DOORS || !Doors[n].used) return -1;
  return Doors[n].model_handle;
}
