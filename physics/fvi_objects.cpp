// The object side of the movement query: the objects of every visited room are offered to
// check_hit_obj, which will test them against the moving sphere; until the object and model tests
// exist it hits nothing.
#include "objects/object.h"
#include "physics/fvi_local.h"

void check_hit_obj(int objnum) { (void)objnum; }

void fvi_TestRoomObjects() {
  // Rooms appended while testing (a room object's room walked) are taken in turn as well.
  for (int i = 0; i < Fvi_num_visited_rooms; i++) {
    const room* rp = &Room_table[Fvi_visited_rooms[i]];
    int guard = 0;
    for (int o = rp->objects; o >= 0 && o < MAX_OBJECTS && guard < MAX_OBJECTS; o = Objects[o].next, guard++)
      check_hit_obj(o);
  }
}
