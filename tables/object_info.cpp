// The generic object kinds' table: allocation, lookup, renumbering and the pinned kinds.
#include "tables/object_info.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "objects/object.h"
#include "platform/error.h"
#include "tables/weapon.h"
#include "tables/ship.h"

object_info Object_info[MAX_OBJECT_IDS];
int32_t Num_object_info_of_type[MAX_OBJECT_TYPES];
const char* const Static_object_names[NUM_STATIC_OBJECT_IDS] = {"GuideBot", "ChaffChunk", "GuideBotRed"};

namespace {

bool g_exit_registered = false;

bool valid_type(int type) { return type >= 0 && type < MAX_OBJECT_TYPES; }

// An unused record with its names empty and nothing owned.
void clear_record(object_info* oi) {
  memset(oi, 0, sizeof *oi);
  oi->type = OBJECT_INFO_TYPE_FREE;
  oi->allowed = 1;
}

// The per-type counts from the records in use.
void recount_types() {
  memset(Num_object_info_of_type, 0, sizeof Num_object_info_of_type);
  for (const object_info& oi : Object_info)
    if (valid_type(oi.type)) Num_object_info_of_type[oi.type]++;
}

// Moves record from to record to (which must be unused): the name, description and sub-records
// change owner; from becomes unused without freeing anything.
void move_record(int from, int to) {
  Object_info[to] = Object_info[from];
  clear_record(&Object_info[from]);
  recount_types();
}

void remap_sound(int16_t* field, int old_index, int new_index) {
  if (*field == old_index) *field = static_cast<int16_t>(new_index);
}

// Before the table is set up every record reads as unused.
struct unused_records {
  unused_records() {
    for (object_info& oi : Object_info) clear_record(&oi);
  }
} g_unused_records;

}  // namespace

void InitObjectInfoTable() {
  for (object_info& oi : Object_info) clear_record(&oi);
  memset(Num_object_info_of_type, 0, sizeof Num_object_info_of_type);
  if (!g_exit_registered) {
    g_exit_registered = true;
    atexit(FreeAllObjectInfo);
  }
}

int AllocObjectInfo(int type, bool want_anim, bool want_weapons, bool want_ai) {
  if (!valid_type(type)) return -1;
  int index = -1;
  for (int i = NUM_STATIC_OBJECT_IDS; i < MAX_OBJECT_IDS; i++) {
    if (Object_info[i].type == OBJECT_INFO_TYPE_FREE) {
      index = i;
      break;
    }
  }
  if (index < 0) return -1;
  object_info* oi = &Object_info[index];
  memset(oi, 0, sizeof *oi);
  if (want_ai) oi->ai = static_cast<ai_info*>(calloc(1, sizeof(ai_info)));
  if (want_weapons) {
    oi->static_wb = static_cast<static_wb_info*>(calloc(MAX_WBS_PER_OBJ, sizeof(static_wb_info)));
    WBClearStaticInfo(oi->static_wb);
  }
  if (want_anim)
    oi->anim = static_cast<anim_entry(*)[NUM_ANIMS_PER_CLASS]>(
        calloc(NUM_MOVEMENT_CLASSES, sizeof(anim_entry[NUM_ANIMS_PER_CLASS])));

  oi->type = type;
  oi->size = 4.0f;
  oi->flags = OIF_INVEN_SELECTABLE;
  oi->med_model_handle = -1;
  oi->lo_model_handle = -1;
  bool far_lods = type == OBJ_CLUTTER || type == OBJ_ROBOT;
  oi->med_lod_distance = far_lods ? 750.0f : 75.0f;
  oi->lo_lod_distance = far_lods ? 1200.0f : 120.0f;
  oi->death_spew_object[0] = oi->death_spew_object[1] = -1;
  oi->physics.bounce_count = -1;
  oi->physics.restitution = 1.0f;
  oi->physics.mass = 1.0f;
  oi->physics.drag = 0.1f;
  oi->physics.rot_drag = 0.01f;
  oi->physics.impact_dot_limit = -1.0f;
  oi->physics.flags = 4;
  oi->respawn_scalar = 1.0f;
  oi->allowed = 1;
  Num_object_info_of_type[type]++;
  return index;
}

void FreeObjectInfo(int index) {
  if (index < 0 || index >= MAX_OBJECT_IDS) return;
  object_info* oi = &Object_info[index];
  if (oi->type == OBJECT_INFO_TYPE_FREE) return;
  if (valid_type(oi->type) && Num_object_info_of_type[oi->type] > 0) Num_object_info_of_type[oi->type]--;
  free(oi->description);
  free(oi->ai);
  free(oi->static_wb);
  free(oi->anim);
  clear_record(oi);
}

void FreeAllObjectInfo() {
  for (int i = 0; i < MAX_OBJECT_IDS; i++) FreeObjectInfo(i);
}

int FindObjectInfoByName(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < MAX_OBJECT_IDS; i++)
    if (Object_info[i].type != OBJECT_INFO_TYPE_FREE && strcasecmp(Object_info[i].name, name) == 0) return i;
  return -1;
}

int FindObjectInfoOfType(int type) {
  for (int i = 0; i < MAX_OBJECT_IDS; i++)
    if (Object_info[i].type != OBJECT_INFO_TYPE_FREE && Object_info[i].type == type) return i;
  return -1;
}

int GetObjectInfoModel(int index) {
  if (index < 0 || index >= MAX_OBJECT_IDS || Object_info[index].type == OBJECT_INFO_TYPE_FREE) return -1;
  return Object_info[index].model_handle;
}

void RemapObjectInfoIndex(int old_index, int new_index) {
  if (new_index < 0 || new_index >= MAX_OBJECT_IDS) return;
  int type = Object_info[new_index].type;
  for (object& obj : Objects)
    if (obj.type == type && obj.id == old_index) obj.id = static_cast<uint16_t>(new_index);
  for (object_info& oi : Object_info) {
    if (oi.type == OBJECT_INFO_TYPE_FREE) continue;
    for (int16_t& spew : oi.death_spew_object)
      if (spew == old_index) spew = static_cast<int16_t>(new_index);
  }
  // Ship spew powerups and weapon robot spawns name kinds by index too; left alone, a moved kind
  // would make them throw out or spawn whatever took its old place.
  for (ship& s : Ships) {
    if (!s.used) continue;
    for (int32_t& p : s.spew_powerup)
      if (p == old_index) p = new_index;
  }
  for (weapon& w : Weapons)
    if (w.used && w.robot_spawn == old_index) w.robot_spawn = static_cast<int16_t>(new_index);
}

void RemapStaticObjectInfo() {
  // Tables that define no generic kind at all (none of their pages are generic pages) leave
  // nothing to place; a table set with generic kinds must hold all three pinned ones.
  bool any_kind = false;
  for (const object_info& oi : Object_info) any_kind = any_kind || oi.type != OBJECT_INFO_TYPE_FREE;
  if (!any_kind) return;
  for (int i = 0; i < NUM_STATIC_OBJECT_IDS; i++) {
    int found = FindObjectInfoByName(Static_object_names[i]);
    if (found < 0) Error("Cannot find object <%s>", Static_object_names[i]);
    if (found == i) continue;
    if (Object_info[i].type != OBJECT_INFO_TYPE_FREE) {
      int fresh = AllocObjectInfo(Object_info[i].type, false, false, false);
      if (fresh < 0) Error("Cannot move object <%s> out of slot %d: the object table is full", Object_info[i].name, i);
      clear_record(&Object_info[fresh]);  // holds nothing yet: the displaced kind brings its own
      move_record(i, fresh);
      RemapObjectInfoIndex(i, fresh);
    }
    move_record(found, i);
    RemapObjectInfoIndex(found, i);
  }
}

void RemapObjectInfoSoundIndex(int old_index, int new_index) {
  for (object_info& oi : Object_info) {
    if (oi.type == OBJECT_INFO_TYPE_FREE) continue;
    for (int16_t& s : oi.sounds) remap_sound(&s, old_index, new_index);
    if (oi.ai)
      for (int32_t& s : oi.ai->ai_sounds)
        if (s == old_index) s = new_index;
    if (oi.static_wb)
      for (int b = 0; b < MAX_WBS_PER_OBJ; b++)
        for (uint16_t& s : oi.static_wb[b].mask_fire_sound)
          if (s == static_cast<uint16_t>(old_index)) s = static_cast<uint16_t>(new_index);
    if (oi.anim)
      for (int row = 0; row < NUM_MOVEMENT_CLASSES; row++)
        for (anim_entry& a : oi.anim[row])
          if (a.sound == old_index) a.sound = new_index;
  }
}
