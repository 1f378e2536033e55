// The object table and its handles.
#include "objects/object.h"

#include "objects/object_table.h"

object Objects[MAX_OBJECTS];
int32_t Highest_object_index = -1;
int32_t Num_used_objects = 0;
int16_t Object_free_list[MAX_OBJECTS];
int32_t Highest_ever_object_index = 0;
object* Viewer_object = nullptr;
object* Player_object = nullptr;
int16_t Big_object_list[MAX_BIG_OBJECTS];
int32_t Num_big_objects = 0;
int32_t Linked_object_list[MAX_OBJECTS];
int32_t Num_linked_objects = 0;

object* ObjGet(uint32_t handle) {
  if (handle == 0 || handle == OBJECT_HANDLE_NONE) return nullptr;
  // Handle 0x1805 is slot 5 with generation 3; after a reuse the slot's object carries 0x2005 and
  // the full comparison below refuses the old handle. The mask reaches 2047, hence the range test.
  uint32_t slot = handle & HANDLE_OBJNUM_MASK;
  if (slot >= static_cast<uint32_t>(MAX_OBJECTS)) return nullptr;
  object* obj = &Objects[slot];
  if (obj->type == OBJ_NONE || obj->handle != handle) return nullptr;
  return obj;
}

void SetObjectDeadFlag(object* obj, bool tell_clients) {
  if (!obj) return;
  // ObjGet does not test this flag, so handles keep resolving until the object is deleted.
  obj->flags |= OF_DEAD;
  if (tell_clients) obj->flags |= OF_MP_REMOVE;
}

object* ObjGetUltimateParent(object* obj) {
  if (!obj) return nullptr;
  object* top = obj;
  for (int steps = 0; steps < MAX_OBJECTS; steps++) {
    object* up = ObjGet(top->parent);
    if (!up) break;
    top = up;
  }
  return top;
}

namespace {
// Before the game sets the table up, every slot reads as free.
struct free_slots {
  // Zeroed storage would give type 0, which is not OBJ_NONE, and ObjGet would not see those slots
  // as free.
  free_slots() { InitObjects(); }
} g_free_slots;
}  // namespace
