// The object table: slots and the free list, creation with per-type defaults, room and cell
// lists, positions and boxes, deletion, position history and queries.
#include "objects/object_table.h"

#include <cstdlib>
#include <cstring>

#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/game_calls.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/attach.h"
#include "objects/fireball.h"
#include "tables/object_info.h"
#include "objects/object_kinds.h"
#include "objects/object_model.h"
#include "objects/vis_effect.h"
#include "physics/collide_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/weapon.h"
#include "render/polymodel.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "services/game_module.h"
#include "world/room.h"
#include "world/terrain.h"

// Keeps the fixed table of objects, files each one in the list of its room or terrain cell, and
// deletes it with the memory it owns. ObjCreate takes a slot through ObjAllocate, fills it by
// ObjInit, links it by ObjLink and gives it a position history; ObjDelete takes this apart again
// and ends in ObjFree. Object_free_list works as a stack whose entries from Num_used_objects on
// are the free slots. Objects flagged OF_DEAD stay in the table until ObjDeleteDead sweeps them
// out. InitObjectSystem has to run before anything is created, since it fills that stack and
// empties the room lists.
bool Object_debug_log = false;
// Goes up whenever an object enters or leaves the room's list, so a reader that remembers the
// value can tell whether the list has changed since.
uint32_t Room_object_list_stamps[MAX_ROOMS];
// Goes up when InitObjects empties the table. The room stamps are not reset there, so this value
// is what marks such a restart.
uint32_t Object_list_epoch = 0;
int32_t Room_object_counts[MAX_ROOMS];
int32_t Terrain_object_count = 0;

// Each record holds the last three sampled positions of one object; the times of the samples are
// shared by all records in Pos_history_times.
position_history Pos_history_pool[MAX_POSITION_HISTORIES];
int16_t Pos_history_free[MAX_POSITION_HISTORIES];
int32_t Pos_history_free_count = 0;
// Index of the slot's record in Pos_history_pool, or -1 when it has none.
int16_t Obj_pos_history[MAX_OBJECTS];
float Pos_history_times[3];
// Index of the newest sample. The next index, wrapping at 3, is one sample older, and the one
// after that is the oldest.
int32_t Pos_history_latest = 0;
float Pos_history_last_sample_time = 0;

namespace {

// Keeps a repeated InitObjectSystem from registering the exit handler twice.
bool g_exit_registered = false;

// Slots from this many in use on make FreeObjectSlots mark objects dead.
constexpr int FREE_SLOTS_THRESHOLD = MAX_OBJECTS - 2;
// FreeObjectSlots aims at this many slots free or dying after the frame.
constexpr int FREE_SLOTS_WANTED = 10;
// Objects at least this big in a mine room go into the big-object list.
constexpr float BIG_OBJECT_SIZE = 16.0f;

// The unsigned cast folds both range checks into one: -1 becomes a huge number and fails the
// comparison.
bool valid_slot(int objnum) { return static_cast<unsigned>(objnum) < static_cast<unsigned>(MAX_OBJECTS); }

// The head of the object list of a room or cell, or null for a number that names neither.
int16_t* list_head_short(int room) {
  // Only terrain cells keep a 16-bit head. A mine room gives null here too, and get_head and
  // set_head then fall back to the 32-bit head in Room_table.
  if (ROOMNUM_OUTSIDE(room)) return TerrainRoomIsValid(room) ? &Terrain_cells[CELLNUM(room)].objects : nullptr;
  return nullptr;
}

// Gives -1, the same value as an empty list, for a number that names no room or cell.
int32_t get_head(int room) {
  if (int16_t* cell = list_head_short(room)) return *cell;
  if (room >= 0 && room < MAX_ROOMS) return Room_table[room].objects;
  return -1;
}

void set_head(int room, int32_t objnum) {
  if (int16_t* cell = list_head_short(room)) {
    *cell = static_cast<int16_t>(objnum);
    return;
  }
  if (room >= 0 && room < MAX_ROOMS) Room_table[room].objects = objnum;
}

// ObjLink and ObjSetPos use this test before they index a room or cell by the number, so its
// limits must match those of get_head and set_head.
bool room_is_linkable(int room) {
  return ROOMNUM_OUTSIDE(room) ? TerrainRoomIsValid(room) : room >= 0 && room < MAX_ROOMS;
}

// Closes the gap and keeps the order of the rest. An object that is not listed changes nothing.
void remove_from_big_list(int objnum) {
  for (int i = 0; i < Num_big_objects; i++) {
    if (Big_object_list[i] != objnum) continue;
    memmove(&Big_object_list[i], &Big_object_list[i + 1], (Num_big_objects - i - 1) * sizeof Big_object_list[0]);
    Num_big_objects--;
    return;
  }
}

// Shards live on a timer: OF_USES_LIFELEFT goes together with the 10 seconds in life_left.
void set_shard_defaults(object* obj) {
  obj->control_type = CT_NONE;
  obj->movement_type = MT_PHYSICS;
  obj->render_type = RT_SHARD;
  obj->flags |= OF_USES_LIFELEFT;
  obj->life_left = 10.0f;
  obj->phys.phys_flags = 0x84;
  obj->phys.mass = 1.0f;
  obj->phys.drag = 0.0001f;
  obj->phys.restitution = 0.3f;
  obj->phys.bounces_left = 0;
}

void set_debris_defaults(object* obj) {
  obj->control_type = CT_DEBRIS;
  obj->movement_type = MT_PHYSICS;
  obj->render_type = RT_POLYOBJ;
  obj->lighting_type = LT_GOURAUD;
  obj->flags |= OF_POLYGON_OBJECT | OF_USES_LIFELEFT;
  obj->life_left = 2.0f;
  obj->anim_frame = 0;
  obj->num_turrets = 0;
  // No model yet: -1 marks both model numbers as unset, so whoever creates the debris has to
  // supply one.
  obj->model_num = -1;
  obj->dying_model_num = -1;
  obj->subobj_flags = -1;
  memset(&obj->type_state, 0, sizeof obj->type_state);
  // The old block is freed first because ObjInitTypeSpecific can also run on an object that
  // already has one. The pointer must therefore be null or owned, which the memset in ObjInit
  // ensures for a new object.
  free(obj->effects);
  obj->effects = static_cast<object_effects*>(calloc(1, sizeof(object_effects)));
  obj->effects->flags = EF_TRACK_ROOM_CHANGE;
}

void set_marker_defaults(object* obj) {
  obj->control_type = CT_NONE;
  obj->movement_type = MT_NONE;
  obj->render_type = RT_POLYOBJ;
  obj->lighting_type = LT_NONE;
  obj->shields = 100.0f;
  obj->size = 2.0f;
  ObjSetPolyModel(obj, Marker_polynum, -1);
  if (Marker_polynum >= 0) {
    // The size goes in and out through a local copy, so the object keeps its own size when the
    // model cannot be paged in.
    float size = obj->size;
    if (PageInPolymodel(Marker_polynum, OBJ_MARKER, &size)) obj->size = size;
  }
}

// Frees a block an object owns, if any, and nulls the pointer (most objects own few of them, and
// a call to free of null per field is a good part of a deletion).
template <typename T>
inline void release(T*& block) {
  if (block) {
    free(block);
    block = nullptr;
  }
}

// Frees what a deleted object owns and nulls the pointers.
void free_object_memory(object* obj) {
  release(obj->effects);
  if (obj->ai) {
    // Must come before the release, as the AI code still needs the record to take the object down.
    AIDestroyObj(obj);
    release(obj->ai);
  }
  release(obj->weapon_batteries);
  release(obj->attach_children);
  release(obj->name);
  release(obj->own_lighting);
}

// A server frees the respawn spot of a deleted powerup and queues the powerup's return.
void queue_powerup_respawn(object* obj, int objnum) {
  // The id is checked before it indexes Object_info, and a scalar of zero or less means that this
  // kind does not come back.
  if (obj->id >= MAX_OBJECT_IDS || Object_info[obj->id].respawn_scalar <= 0) return;
  float scalar = Object_info[obj->id].respawn_scalar;
  for (int i = 0; i < Num_powerup_respawn_spots && i < MAX_RESPAWNS; i++) {
    powerup_respawn_spot& spot = Powerup_respawn_spots[i];
    // Only a powerup that occupies a respawn spot is queued; one that came from elsewhere matches
    // no spot and is simply gone.
    if (!spot.used || spot.objnum != objnum) continue;
    // The spot is given up before the check for a full list, so it can be used again even when the
    // return cannot be queued.
    spot.used = 0;
    spot.objnum = -1;
    if (Num_powerup_respawn_pending >= MAX_RESPAWNS) {
      LOG_WARNING("Powerup respawn list is full (%d entries); powerup id %d will not respawn", MAX_RESPAWNS, obj->id);
      continue;
    }
    powerup_respawn_entry& e = Powerup_respawn_pending[Num_powerup_respawn_pending++];
    e.id = obj->id;
    // The scalar stretches the game's common delay: with a respawn_time of 30 and a scalar of 0.5,
    // the powerup is due 15 after the current Game_time.
    e.time = Game_time + static_cast<float>(Netgame.respawn_time) * scalar;
    LOG_DEBUG("Adding powerup id %d to respawn list! count=%d", obj->id, Num_powerup_respawn_pending);
  }
}

}  // namespace

// ---- Slots ----

void InitObjectSystem() {
  collide_init_table();
  InitObjects();
  InitVisEffects();
  // InitObjects resets the table but not the heads in the rooms, so they are emptied here; a stale
  // head would point at an unused slot.
  for (room& r : Room_table) {
    r.objects = -1;
    r.vis_effects = -1;
  }
  if (!g_exit_registered) {
    g_exit_registered = true;
    atexit(FreeAllObjects);
  }
}

// Empties the table without freeing anything, so objects that own memory have to be deleted
// beforehand.
void InitObjects() {
  Object_list_epoch++;
  memset(Room_object_counts, 0, sizeof Room_object_counts);
  Terrain_object_count = 0;
  for (int i = 0; i < MAX_OBJECTS; i++) {
    Objects[i].type = OBJ_NONE;
    // A fresh handle is the bare slot number. ObjCreate adds HANDLE_COUNT_INCREMENT before use, so
    // the first object in slot 5 gets 5 plus one increment.
    Objects[i].handle = static_cast<uint32_t>(i);
    Objects[i].room = -1;
    Object_free_list[i] = static_cast<int16_t>(i);
  }
  Num_used_objects = 0;
  Highest_object_index = -1;
  Num_big_objects = 0;
  ResetPositionHistory();
}

// Rebuilds the free list and the counters from the types in the table alone, for when slots were
// filled without ObjAllocate. With slots 0 and 3 in use, the list becomes 0, 3, 1, 2, 4 and so on,
// Num_used_objects is 2, and slot 1 is handed out next.
void ResetFreeObjects() {
  Num_used_objects = 0;
  Highest_object_index = -1;
  for (int i = 0; i < MAX_OBJECTS; i++) {
    if (Objects[i].type == OBJ_NONE) continue;
    Object_free_list[Num_used_objects++] = static_cast<int16_t>(i);
    Highest_object_index = i;
  }
  // The free slots follow, lowest first, so the lowest free slot is handed out next.
  int n = Num_used_objects;
  for (int i = 0; i < MAX_OBJECTS; i++)
    if (Objects[i].type == OBJ_NONE) Object_free_list[n++] = static_cast<int16_t>(i);
}

// Makes room by marking, not deleting: the slots come back only when ObjDeleteDead runs. Returns
// how many objects were marked, which can be fewer than wanted.
int FreeObjectSlots() {
  // Slots above the highest index are free without being looked at; the loop adds the empty and
  // dead ones below it. Having more than FREE_SLOTS_WANTED ends the search early.
  int free_or_dying = MAX_OBJECTS - 1 - Highest_object_index;
  int candidates[MAX_OBJECTS];
  int num_candidates = 0;
  for (int i = 0; i <= Highest_object_index; i++) {
    const object& obj = Objects[i];
    if (obj.type == OBJ_NONE || (obj.flags & OF_DEAD)) {
      if (++free_or_dying > FREE_SLOTS_WANTED) return 0;
      continue;
    }
    if (obj.type == OBJ_FIREBALL || obj.type == OBJ_WEAPON || obj.type == OBJ_DEBRIS || obj.type == OBJ_SPLINTER)
      candidates[num_candidates++] = i;
  }
  if (free_or_dying > FREE_SLOTS_WANTED) return 0;
  // With 4 slots free or dying, for example, 10 - 4 = 6 more are wanted.
  int wanted = FREE_SLOTS_WANTED - free_or_dying;
  if (num_candidates < wanted) {
    LOG_DEBUG("Warning: Asked to free %i objects, but can only free %i.", wanted, num_candidates);
    wanted = num_candidates;
  }
  // Debris goes first, and weapons are touched only if that was not enough. Within each group the
  // lowest slots go first.
  int marked = 0;
  for (int i = 0; i < num_candidates && marked < wanted; i++) {
    if (Objects[candidates[i]].type != OBJ_DEBRIS) continue;
    LOG_DEBUG("Freeing DEBRIS object %3i", candidates[i]);
    SetObjectDeadFlag(&Objects[candidates[i]]);
    marked++;
  }
  for (int i = 0; i < num_candidates && marked < wanted; i++) {
    if (Objects[candidates[i]].type != OBJ_WEAPON) continue;
    LOG_DEBUG("Freeing WEAPON object %3i", candidates[i]);
    SetObjectDeadFlag(&Objects[candidates[i]]);
    marked++;
  }
  return marked;
}

// Returns a slot number or -1, and leaves the record as it was, so ObjCreate can still read the
// old handle from it.
int ObjAllocate() {
  // Starts two slots before the table is full, because marked objects free nothing until the next
  // sweep. The present request still has to be met from the slots that are left.
  if (Num_used_objects >= FREE_SLOTS_THRESHOLD) {
    int freed = FreeObjectSlots();
    LOG_DEBUG(" *** Freed %i objects in frame %i", freed, Frame_count);
  }
  if (Num_used_objects >= MAX_OBJECTS) {
    LOG_DEBUG("Object creation failed - too many objects!");
    return -1;
  }
  int objnum = Object_free_list[Num_used_objects++];
  if (objnum > Highest_object_index) {
    Highest_object_index = objnum;
    if (objnum > Highest_ever_object_index) {
      Highest_ever_object_index = objnum;
      LOG_DEBUG("Highest ever Object %d", Highest_ever_object_index);
    }
  }
  return objnum;
}

// The type must already be OBJ_NONE when this is called, or the loop below stops at once and the
// highest index is not lowered.
void ObjFree(int objnum) {
  if (!valid_slot(objnum) || Num_used_objects <= 0) return;
  ObjFreePositionHistory(&Objects[objnum]);
  Object_free_list[--Num_used_objects] = static_cast<int16_t>(objnum);
  // The search stops at 0, so after the last object goes the index can be 0 with slot 0 empty.
  // Loops up to Highest_object_index therefore have to check the type.
  if (objnum == Highest_object_index)
    while (Highest_object_index > 0 && Objects[Highest_object_index].type == OBJ_NONE) Highest_object_index--;
}

// ---- Creation ----

int ObjInit(object* obj, uint8_t type, uint16_t id, uint32_t handle, const vector* pos, float creation_time,
            uint32_t parent) {
  // Wipes pointers without freeing them, so the record must own nothing at this point.
  memset(obj, 0, sizeof *obj);
  obj->type = type;
  obj->id = id;
  obj->handle = handle;
  obj->pos = obj->last_pos = *pos;
  // Marks the object as being in no list; ObjLink sets the real room later.
  obj->room = -1;
  obj->creation_time = creation_time;
  obj->parent = parent;
  obj->orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  obj->contains_type = 255;
  obj->next = obj->prev = -1;
  obj->saved_type = OBJ_NONE;
  return ObjInitTypeSpecific(obj, false);
}

// Returns 0 to refuse a type or id, and ObjCreate then gives the slot back. The reinit flag
// matters only to the generic and door set-up, which receive it.
int ObjInitTypeSpecific(object* obj, bool reinit) {
  switch (obj->type) {
    case OBJ_FIREBALL:
      // Must precede the reads of Fireballs below, which the id indexes.
      if (obj->id >= NUM_FIREBALLS) return 0;
      obj->control_type = CT_FIREBALL;
      obj->movement_type = MT_NONE;
      obj->render_type = RT_FIREBALL;
      obj->lighting_type = LT_NONE;
      obj->size = Fireballs[obj->id].size;
      obj->life_left = Fireballs[obj->id].life;
      obj->flags |= OF_USES_LIFELEFT;
      obj->phys.bounces_left = -1;
      obj->shields = 0;
      return 1;
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    case OBJ_BUILDING: return ObjInitGeneric(obj, reinit);
    case OBJ_SHARD: set_shard_defaults(obj); return 1;
    case OBJ_PLAYER: return ObjInitPlayer(obj);
    case OBJ_WEAPON: return ObjInitWeapon(obj);
    case OBJ_VIEWER:
      obj->control_type = CT_NONE;
      obj->size = 5.0f;
      return 1;
    case OBJ_DEBRIS: set_debris_defaults(obj); return 1;
    case OBJ_CAMERA:
    case OBJ_WAYPOINT:
      obj->control_type = CT_NONE;
      obj->size = 0.5f;
      return 1;
    case OBJ_SOUNDSOURCE:
      obj->control_type = CT_SOUNDSOURCE;
      obj->size = 0.5f;
      return 1;
    case OBJ_MARKER: set_marker_defaults(obj); return 1;
    case OBJ_DOOR:
      obj->control_type = CT_NONE;
      obj->movement_type = MT_NONE;
      obj->render_type = RT_POLYOBJ;
      obj->lighting_type = LT_LIGHTMAPS;
      return ObjInitDoor(obj, reinit);
    case OBJ_SHOCKWAVE:
    case OBJ_SPLINTER: return 1;
    case OBJ_ROOM:
      obj->control_type = CT_NONE;
      obj->movement_type = MT_NONE;
      obj->render_type = RT_ROOM;
      obj->lighting_type = LT_NONE;
      obj->flags |= OF_POLYGON_OBJECT;
      return 1;
    default: return 0;
  }
}

int ObjCreate(uint8_t type, uint16_t id, int room, const vector* pos, const matrix* orient, uint32_t parent) {
  if (!pos) return -1;
  if (room < 0) {
    // Checked before the conversion: a position far off the grid (or not a number) has no cell.
    const float fx = pos->x * 0.0625f;
    const float fz = pos->z * 0.0625f;
    // Written as a negated test so that a NaN, which fails every comparison, is refused as well.
    // Values between -1 and 0 pass and are cut to column or row 0.
    if (!(fx > -1.0f && fx < TERRAIN_SIZE && fz > -1.0f && fz < TERRAIN_SIZE)) return -1;
    int column = static_cast<int>(fx);
    int row = static_cast<int>(fz);
    if (column < 0 || column >= TERRAIN_SIZE || row < 0 || row >= TERRAIN_SIZE) return -1;
    room = MAKE_ROOMNUM(row * TERRAIN_SIZE + column);
  } else if (room >= MAX_ROOMS) {
    return -1;
  }
  int objnum = ObjAllocate();
  if (objnum < 0) return -1;
  object* obj = &Objects[objnum];
  // The handle left by the slot's previous object is counted up, so handles still held for that
  // one no longer match the new one.
  uint32_t handle = obj->handle + HANDLE_COUNT_INCREMENT;
  if (handle == 0) handle += HANDLE_COUNT_INCREMENT;  // 0 means "no object"
  if (!ObjInit(obj, type, id, handle, pos, Game_time, parent)) {
    // A set-up that refused late may have given the record memory already.
    free(obj->turret_angles);
    free(obj->turret_target_angles);
    obj->turret_angles = obj->turret_target_angles = nullptr;
    free_object_memory(obj);
    // Set before ObjFree, which lowers the highest index only past slots of this type.
    obj->type = OBJ_NONE;
    ObjFree(objnum);
    return -1;
  }
  if (Object_debug_log) LOG_DEBUG("Created object %d of type %d", objnum, obj->type);
  static const matrix identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  ObjSetOrient(obj, orient ? orient : &identity);
  // Linking needs the size that ObjInit set, since ObjLink decides by it whether the object joins
  // the big-object list.
  ObjLink(objnum, room);
  ObjSetAABB(obj, *pos);
  DemoWriteObjCreate(type, id, room, pos, orient, parent, obj);
  ObjAssignPositionHistory(obj);
  return objnum;
}

// Refuses an unused room, and on success makes the new object both the player and the viewer. On
// failure both pointers stay as they were.
int ObjCreatePlayerInRoom(int room) {
  if (room < 0 || room >= MAX_ROOMS || !Room_table[room].used) return -1;
  vector centre;
  CalcRoomCenter(&centre, &Room_table[room]);
  int objnum = ObjCreate(OBJ_PLAYER, 0, room, &centre);
  if (objnum < 0) return -1;
  Player_object = Viewer_object = &Objects[objnum];
  return objnum;
}

// ---- Rooms, cells, position ----

void ObjLink(int objnum, int room) {
  if (!valid_slot(objnum) || !room_is_linkable(room)) return;
  object* obj = &Objects[objnum];
  // The flag is set only when the object really got an entry, so ObjUnlink searches the big list
  // just for objects that are in it. With the list full, a big object is linked as an ordinary
  // one.
  if (obj->size >= BIG_OBJECT_SIZE && room >= 0 && Num_big_objects < MAX_BIG_OBJECTS) {
    obj->flags |= OF_BIG_OBJECT;
    Big_object_list[Num_big_objects++] = static_cast<int16_t>(objnum);
  }
  obj->room = room;
  if (room >= 0) {
    Room_object_list_stamps[room]++;
    Room_object_counts[room]++;
  } else {
    Terrain_object_count++;
  }
  // The object goes in at the front: it takes over the old head as its next, and the old head, if
  // there is one, points back to it.
  int32_t head = get_head(room);
  obj->next = static_cast<int16_t>(head);
  obj->prev = -1;
  if (head >= 0 && head < MAX_OBJECTS) Objects[head].prev = static_cast<int16_t>(objnum);
  set_head(room, objnum);
}

void ObjUnlink(int objnum) {
  if (!valid_slot(objnum)) return;
  object* obj = &Objects[objnum];
  // Unlinking twice does no harm, because the first call leaves the room at -1.
  if (obj->room == -1) return;
  if (obj->room >= 0 && obj->room < MAX_ROOMS) {
    Room_object_list_stamps[obj->room]++;
    if (Room_object_counts[obj->room] > 0) Room_object_counts[obj->room]--;
  } else if (ROOMNUM_OUTSIDE(obj->room) && Terrain_object_count > 0) {
    Terrain_object_count--;
  }
  if (obj->flags & OF_BIG_OBJECT) {
    obj->flags &= ~OF_BIG_OBJECT;
    remove_from_big_list(objnum);
  }
  // The head moves on only if this object was first; after that both neighbours are joined around
  // it. Its links are cleared last, as they are needed until then.
  int32_t head = get_head(obj->room);
  if (head >= 0 && head == objnum) set_head(obj->room, obj->next);
  if (obj->prev >= 0) Objects[obj->prev].next = obj->next;
  if (obj->next >= 0) Objects[obj->next].prev = obj->prev;
  obj->next = obj->prev = -1;
  obj->room = -1;
}

// With a room that cannot be linked, the object ends up in no list and its room is -1.
void ObjRelink(int objnum, int room) {
  ObjUnlink(objnum);
  ObjLink(objnum, room);
}

// The position, box and orientation are applied in any case. A room that is the same or not valid
// ends the call there, and the object stays in its present list.
void ObjSetPos(object* obj, const vector* pos, int room, const matrix* orient) {
  if (!obj || !pos) return;
  vector old_pos = obj->pos;
  int old_room = obj->room;
  obj->pos = *pos;
  ObjSetAABB(obj);
  if (orient) ObjSetOrient(obj, orient);
  obj->flags &= ~OF_FROM_LEVEL;
  if (room == old_room || !room_is_linkable(room)) return;

  // Scripts and level goals hear of the change before the relinking, so obj->room still gives the
  // old room while they run.
  ScriptEventInfo info{};
  info.room_changed.new_room = room;
  Daravu_SendObjectEvent(obj, SEV_ROOM_CHANGED, &info);
  // The outside test comes first because a terrain number cannot index Room_table.
  if (obj->type == OBJ_PLAYER && !ROOMNUM_OUTSIDE(room) && (Room_table[room].flags & RF_INFORM_GOALS))
    Level_goals.Inform(LIT_ROOM, LIT_COND_ROOM_ENTERED, room);

  int objnum = OBJNUM(obj);
  ObjUnlink(objnum);
  ObjLink(objnum, room);

  if (NetworkServer() && GameModuleLoaded()) {
    DLLInfo.subject_handle = DLLInfo.other_handle = static_cast<int32_t>(obj->handle);
    DLLInfo.old_room = old_room;
    DLLInfo.new_room = room;
    CallGameDLL(obj->type == OBJ_PLAYER ? EVT_GAMEPLAYERCHANGESEG : EVT_GAMEOBJCHANGESEG, &DLLInfo);
  }

  object_effects* fx = obj->effects;
  if (fx && (fx->flags & EF_TRACK_ROOM_CHANGE)) {
    // The trace is kept only for a step between two mine rooms. It stores the room and position
    // that were left, and a further change while EF_ROOM_CHANGED is set does not restart it.
    if (ROOMNUM_OUTSIDE(old_room) || ROOMNUM_OUTSIDE(room)) {
      fx->flags &= ~EF_ROOM_CHANGED;
    } else if (!(fx->flags & EF_ROOM_CHANGED)) {
      fx->flags |= EF_ROOM_CHANGED;
      fx->room_change_time = 1.0f;
      fx->room_change_room = old_room;
      fx->room_change_pos = old_pos;
    }
  }
}

// ---- Deletion ----

void ObjDelete(int objnum) {
  // Bad slot numbers and empty slots are ignored, so deleting twice is harmless.
  if (!valid_slot(objnum)) return;
  object* obj = &Objects[objnum];
  if (obj->type == OBJ_NONE) return;
  if (obj->type == OBJ_GHOST) ObjUnGhostObject(objnum);

  // A client that has got past JOIN_WAIT_OBJECTS may not delete an object the server owns, unless
  // it created it itself. While it is still joining, or is leaving, the deletion goes through.
  if (NetworkClient() && (obj->flags & OF_SERVER_OBJECT) && !(obj->flags & OF_CLIENT_CREATED)) {
    uint8_t join = NetPlayers[Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0].join_state;
    if (join > JOIN_WAIT_OBJECTS && join != JOIN_LEAVING) {
      LOG_FATAL("Illegally deleting server object! Objnum=%d type=%d id=%d", objnum, obj->type, obj->id);
      return;
    }
  }

  if (obj->flags & OF_POLYGON_OBJECT) {
    release(obj->turret_angles);
    release(obj->turret_target_angles);
  }
  // Moves the view and the auxiliary camera off the slot, which a different object may soon
  // occupy.
  if (Viewer_object == obj) Viewer_object = Player_object;
  if (Aux_camera_objnum == objnum) Aux_camera_objnum = -1;
  if (Object_debug_log) LOG_DEBUG("Deleting object %d of type %d", objnum, obj->type);

  if (obj->type == OBJ_WEAPON && obj->type_state.weapon.weapon_parent_type == OBJ_PLAYER) {
    // The parent may be long gone and its slot reused, so both the slot and the id found there are
    // range-checked. The pointers are cleared only if they refer to this very object.
    uint32_t parent_slot = obj->parent & HANDLE_OBJNUM_MASK;
    int pnum = parent_slot < static_cast<uint32_t>(MAX_OBJECTS) ? Objects[parent_slot].id : -1;
    if (pnum >= 0 && pnum < MAX_PLAYERS) {
      if (Players[pnum].guided_missile == obj) {
        LOG_DEBUG("Deleting a guided missile!");
        Players[pnum].guided_missile = nullptr;
      }
      if (Players[pnum].timeout_missile == obj) {
        LOG_DEBUG("Deleting a timeout missile!");
        Players[pnum].timeout_missile = nullptr;
      }
    }
  }

  // From here on the room is -1, so the scripts that get the event below cannot read the object's
  // room.
  ObjUnlink(objnum);
  if (NetworkServer() && obj->type == OBJ_POWERUP) queue_powerup_respawn(obj, objnum);

  ScriptEventInfo info{};
  info.destroyed.is_dying = 0;
  // Sent while type and owned memory are still in place; detaching the scripts and freeing have to
  // follow it.
  Daravu_SendObjectEvent(obj, SEV_DESTROYED, &info);
  Daravu_DetachScriptsFromObject(obj);
  release(obj->custom_script_name);
  release(obj->custom_module_name);

  // The type is cleared ahead of ObjFree so the highest index can drop. The handle stays in the
  // record for ObjCreate to count on from.
  obj->type = OBJ_NONE;
  obj->room = -1;
  if (obj->lightmap_object) ObjFreeLightmaps(obj);
  free_object_memory(obj);
  ObjFree(objnum);
}

// Announces each dead object while its links and handle are still intact, and only then hands it
// to ObjDelete. The loop limit may shrink on the way, which skips nothing but empty slots.
void ObjDeleteDead() {
  for (int i = 0; i <= Highest_object_index; i++) {
    object* obj = &Objects[i];
    if (obj->type == OBJ_NONE || !(obj->flags & OF_DEAD)) continue;
    if (obj->flags & OF_LEVEL_GOAL) Level_goals.Inform(LIT_OBJECT, LIT_COND_OBJECT_GONE, static_cast<int>(obj->handle));
    if (obj->flags & OF_INVENTORY_OBJECT) InventoryRemoveObject(obj->handle);
    if (obj->type == OBJ_GHOST) {
      ObjUnGhostObject(i);
      if (NetworkServer()) MultiSendGhostObject(obj, false);
    }
    if (obj->flags & OF_POLYGON_OBJECT) {
      if (obj->flags & OF_ATTACHED) {
        // The parent is told first, since UnattachFromParent ends the tie that attach_parent
        // records.
        if (object* parent = ObjGet(obj->attach_parent)) {
          ScriptEventInfo died{};
          died.child_died.it_handle = obj->handle;
          Daravu_SendObjectEvent(parent, SEV_CHILD_DIED, &died);
        }
        UnattachFromParent(obj);
      }
      UnattachChildren(obj);
    }
    ScriptEventInfo info{};
    // ObjDelete sends this event again with is_dying 0, but the object's scripts have been
    // detached by then.
    info.destroyed.is_dying = 1;
    Daravu_SendObjectEvent(obj, SEV_DESTROYED, &info);
    if (NetworkGame() && GameModuleLoaded()) {
      DLLInfo.subject_handle = DLLInfo.other_handle = static_cast<int32_t>(obj->handle);
      CallGameDLL(EVT_GAMEOBJDESTROYED, &DLLInfo);
    }
    Daravu_DetachScriptsFromObject(obj);
    if (NetworkServer()) {
      if (obj->flags & OF_MP_REMOVE)
        MultiSendRemoveObject(obj, 0);
      else if (obj->flags & OF_MP_REMOVE_2)
        MultiSendRemoveObject(obj, 1);
    }
    // Player objects get the notices above but keep their slot.
    if (obj->type == OBJ_PLAYER) continue;
    // Buddy_handle may still name this robot, so matching entries are reset before the slot is
    // freed.
    if (obj->type == OBJ_ROBOT && (obj->id == 0 || obj->id == 2))
      for (uint32_t& h : Buddy_handle)
        if (h == obj->handle) h = OBJECT_HANDLE_NONE;
    ObjDelete(i);
  }
  // Effects that expired or lost their object this frame go after every object.
  VisEffectDeleteQueued();
}

// Deletes short-lived effects, anything flagged OF_DYING, and weapons without
// WF_KEEP_ACROSS_LEVELS. The rest of the table stays.
void ClearTransientObjects() {
  for (int i = 0; i <= Highest_object_index; i++) {
    object* obj = &Objects[i];
    bool transient = false;
    switch (obj->type) {
      case OBJ_NONE: continue;
      case OBJ_FIREBALL:
      case OBJ_SHARD:
      case OBJ_DEBRIS:
      case OBJ_SHOCKWAVE:
      case OBJ_TRANSIENT_19:
      case OBJ_SPLINTER: transient = true; break;
      // The range check comes first: an id beyond the table has no flags to read, and such a
      // weapon is cleared.
      case OBJ_WEAPON: transient = obj->id >= MAX_WEAPONS || !(Weapons[obj->id].flags & WF_KEEP_ACROSS_LEVELS); break;
      default: break;
    }
    if (obj->flags & OF_DYING) transient = true;
    if (!transient) continue;
    LOG_DEBUG("Clearing object %d type = %d", i, obj->type);
    ObjDelete(i);
  }
}

void FreeAllObjects() {
  for (int i = 0; i <= Highest_object_index; i++) {
    object* obj = &Objects[i];
    if (obj->type == OBJ_NONE) continue;
    obj->flags &= ~OF_INVENTORY_OBJECT;
    // Without this flag ObjDelete would refuse server objects on a client that has joined.
    obj->flags |= OF_CLIENT_CREATED;
    ObjDelete(i);
  }
  VisEffectDeleteAll();
}

// ---- Position history ----

void ResetPositionHistory() {
  // Drops every assignment, so objects that are still alive have no history until they are
  // assigned again; ObjReinitPositionHistory does both.
  for (int16_t& h : Obj_pos_history) h = -1;
  for (int i = 0; i < MAX_POSITION_HISTORIES; i++) Pos_history_free[i] = static_cast<int16_t>(i);
  Pos_history_free_count = MAX_POSITION_HISTORIES;
  Pos_history_latest = 0;
  // The starting times already run from newest to oldest and differ from each other, as they would
  // after real sampling.
  Pos_history_times[0] = 0.0f;
  Pos_history_times[1] = -0.1f;
  Pos_history_times[2] = -0.2f;
  Pos_history_last_sample_time = 0.0f;
}

// Only robots, weapons and debris get a record, and an object that has one keeps it. When the pool
// is empty the object goes without.
void ObjAssignPositionHistory(object* obj) {
  if (!obj) return;
  int objnum = OBJNUM(obj);
  if (Obj_pos_history[objnum] >= 0) return;
  if (obj->type != OBJ_ROBOT && obj->type != OBJ_WEAPON && obj->type != OBJ_DEBRIS) return;
  if (Pos_history_free_count <= 0) return;
  int rec = Pos_history_free[--Pos_history_free_count];
  Obj_pos_history[objnum] = static_cast<int16_t>(rec);
  // All three samples start at the present position, so nothing is left over from the record's
  // previous owner.
  for (vector& p : Pos_history_pool[rec].pos) p = obj->pos;
}

void ObjFreePositionHistory(object* obj) {
  if (!obj) return;
  int objnum = OBJNUM(obj);
  int rec = Obj_pos_history[objnum];
  if (rec < 0) return;
  // Cleared at once, so a second call finds no record and cannot put the same one on the free
  // stack twice.
  Obj_pos_history[objnum] = -1;
  if (Pos_history_free_count < MAX_POSITION_HISTORIES)
    Pos_history_free[Pos_history_free_count++] = static_cast<int16_t>(rec);
}

void ObjReinitPositionHistory() {
  ResetPositionHistory();
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type != OBJ_NONE) ObjAssignPositionHistory(&Objects[i]);
}

// Opens a new sample for all objects and returns true when one is due. ObjRecordPositionHistory
// then has to be called for each object, or the new index keeps that object's oldest position.
bool ObjStartPositionHistorySample() {
  bool due =
      Game_time >= Pos_history_last_sample_time + POSITION_HISTORY_INTERVAL || Game_time < Pos_history_last_sample_time;
  if (!due) return false;
  // Steps backwards through 0, 2, 1, 0, so the new sample always replaces the oldest one.
  Pos_history_latest = Pos_history_latest == 0 ? 2 : Pos_history_latest - 1;
  Pos_history_times[Pos_history_latest] = Game_time;
  Pos_history_last_sample_time = Game_time;
  return true;
}

// Writes into the sample that ObjStartPositionHistorySample opened last; objects without a record
// are passed over.
void ObjRecordPositionHistory(const object* obj) {
  if (!obj) return;
  int rec = Obj_pos_history[OBJNUM(obj)];
  if (rec >= 0) Pos_history_pool[rec].pos[Pos_history_latest] = obj->pos;
}

// ---- Queries ----

object* ObjFindFirstOfType(int type) {
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type != OBJ_NONE && Objects[i].type == type) return &Objects[i];
  return nullptr;
}

// Asking for OBJ_NONE gives 0, not the number of free slots.
int ObjCountType(int type) {
  int n = 0;
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type != OBJ_NONE && Objects[i].type == type) n++;
  return n;
}

int ObjCountTypeID(int type, int id) {
  int n = 0;
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type != OBJ_NONE && Objects[i].type == type && Objects[i].id == id) n++;
  return n;
}
