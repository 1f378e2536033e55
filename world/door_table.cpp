// The door-kind table: allocation, release and lookup by name of the records that door pages
// fill.
#include "world/door_table.h"

#include <cstring>
#include <strings.h>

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

void InitDoors() {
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
