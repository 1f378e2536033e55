// A small level for the saved-game blocks, built in code (free of the test framework, shared by
// the tests, the benchmark and the fuzz target): named table entries that can be installed in a
// rotated order, rooms from the world kit with a door room, triggers, matcens, visual effects,
// spewers and weather, the level's objects, and the play-time changes a save must carry.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "ai/ai_path.h"
#include "ai/ai_record.h"
#include "ai/ai_route.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "objects/matcen.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "objects/spew.h"
#include "objects/vis_effect.h"
#include "player/player.h"
#include "player/weapon_battery_info.h"
#include "render/polymodel.h"
#include "tables/object_info.h"
#include "tables/page_subrecords.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "telcom/telcom.h"
#include "view/view_objects.h"
#include "tests/support/world_kit.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/trigger.h"
#include "world/object_geometry.h"
#include "world/terrain.h"
#include "world/weather_state.h"

namespace ks_save_fixture {

// The bytes a writer puts into the file at `path` (written through CFILE, then read back).
inline std::string WriteBytes(const std::string& path, const std::function<void(CFILE*)>& write) {
  CFILE* f = cf_Open(path, "wb");
  if (!f) return {};
  write(f);
  cf_Close(f);
  CFILE* r = cf_Open(path, "rb");
  if (!r) return {};
  std::string bytes(static_cast<size_t>(cf_GetLength(r)), '\0');
  if (!bytes.empty()) cf_ReadBytes(bytes.data(), static_cast<int>(bytes.size()), r);
  cf_Close(r);
  return bytes;
}

// One seeded mutation of a block: 1 to 4 edits (a byte flipped or set to 0xff or 0x7f, the block
// cut, a run repeated). With `focus`, three edits in four land from that offset on.
template <class Rng>
void MutateBytes(std::string& bytes, Rng& rng, size_t focus = 0) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !bytes.empty(); e++) {
    size_t at;
    if (focus > 0 && bytes.size() > focus && rng() % 4 != 0)
      at = focus + rng() % (bytes.size() - focus);
    else
      at = rng() % bytes.size();
    switch (rng() % 5) {
      case 0: bytes[at] = static_cast<char>(rng()); break;
      case 1: bytes[at] = static_cast<char>(0xff); break;
      case 2: bytes[at] = static_cast<char>(0x7f); break;
      case 3: bytes.resize(at); break;
      default: bytes.insert(at, bytes.substr(at, rng() % 16)); break;
    }
  }
}

// A reader's answer to the bytes, read from a memory CFILE.
inline int ReadBytes(const std::string& bytes, const std::function<int(CFILE*)>& read) {
  static const char none = 0;
  CFILE* f = cf_OpenMemory(bytes.empty() ? &none : bytes.data(), static_cast<int>(bytes.size()), "block");
  const int result = read(f);
  cf_Close(f);
  return result;
}

// Entries named in each table; entry i of the names sits in slot (i + rotate) % size.
constexpr int NAMED = 8;
constexpr int TABLE_SLOTS = 12;

inline int Slot(int name_index, int rotate) { return (name_index + rotate) % TABLE_SLOTS; }

// Model 1 (by name) has two attach points and two batteries of one turret each; the others have
// none. Every model counts as paged in and sized, so a load takes the sizes of the kinds.
inline model_attach_point Fixture_attach_points[2]{};
inline model_weapon_battery Fixture_batteries[2]{{1, {0}, 1, {1}}, {1, {0}, 1, {2}}};
constexpr int ATTACH_MODEL = 1;
constexpr float KIND_SIZE = 6, SHIP_SIZE = 4, WEAPON_SIZE = 0.5f;

inline void ClearModel(int s) {
  Poly_models[s].used = 0;
  Poly_models[s].name[0] = 0;
  Poly_models[s].flags = 0;
  Poly_models[s].n_attach = 0;
  Poly_models[s].attach_slots = nullptr;
  Poly_models[s].num_wbs = 0;
  Poly_models[s].poly_wb = nullptr;
}

// Clears the named slots of every table, then names NAMED entries of each in the rotated order.
inline void InstallTables(int rotate) {
  for (int i = 0; i < TABLE_SLOTS; i++) {
    Textures[i].in_use = 0;
    Textures[i].name[0] = 0;
    Doors[i].used = 0;
    Doors[i].name[0] = 0;
    Ships[i].used = 0;
    Ships[i].name[0] = 0;
    Weapons[i].used = 0;
    Weapons[i].name[0] = 0;
    Object_info[i].type = 255;
    Object_info[i].name[0] = 0;
    ClearModel(i);
  }
  for (int i = 0; i < NAMED; i++) {
    const int s = Slot(i, rotate);
    Textures[s].in_use = 1;
    snprintf(Textures[s].name, sizeof Textures[s].name, "Wall %d", i);
    Doors[s].used = 1;
    snprintf(Doors[s].name, sizeof Doors[s].name, "Hatch %d", i);
    Ships[s].used = 1;
    snprintf(Ships[s].name, sizeof Ships[s].name, "Ship %d", i);
    Weapons[s].used = 1;
    snprintf(Weapons[s].name, sizeof Weapons[s].name, "Laser %d", i);
    Object_info[s].type = 2;
    snprintf(Object_info[s].name, sizeof Object_info[s].name, "Robot %d", i);
    Poly_models[s].used = 1;
    snprintf(Poly_models[s].name, sizeof Poly_models[s].name, "model%d.oof", i);
    Poly_models[s].flags = PMF_SIZE_COMPUTED;
    if (i == ATTACH_MODEL) {
      Poly_models[s].n_attach = 2;
      Poly_models[s].attach_slots = Fixture_attach_points;
      Poly_models[s].num_wbs = 2;
      Poly_models[s].poly_wb = Fixture_batteries;
    }
    Object_info[s].size = KIND_SIZE;
    Ships[s].size = SHIP_SIZE;
    Weapons[s].size = WEAPON_SIZE;
  }
}

// Puts the tables back as the program started them.
inline void ClearTables() {
  for (int i = 0; i < TABLE_SLOTS; i++) {
    Textures[i].in_use = 0;
    Textures[i].name[0] = 0;
    Doors[i].used = 0;
    Doors[i].name[0] = 0;
    Ships[i].used = 0;
    Ships[i].name[0] = 0;
    Weapons[i].used = 0;
    Weapons[i].name[0] = 0;
    Object_info[i].type = 255;
    Object_info[i].name[0] = 0;
    ClearModel(i);
  }
}

// Rooms of the level: room 0 and door room 1 (world kit), room 2 left unused, box room 3, and with
// grid_side > 0 a grid of side x side rooms after them instead of room 3 (at most 400 rooms).
constexpr int DOOR_ROOM = 1;
constexpr int TRIGGERS = 3;
constexpr int MATCENS = 2;

// The level as its load leaves it, its tables in the rotated order: door room 1 of door "Hatch 2".
inline bool BuildLevel(int rotate, int grid_side = 0) {
  ks_test::ClearKitRooms();
  InstallTables(rotate);
  if (grid_side > 0) {
    if (!ks_test::MakeRoomGrid(grid_side)) return false;
  } else {
    if (!ks_test::MakeDoorRoom(0, DOOR_ROOM) || !ks_test::MakeBoxRoom(3, {50, 0, 0}, {70, 20, 20})) return false;
    if (!DoorwayAttach(DOOR_ROOM, Slot(2, rotate))) return false;
  }
  // The level file names its textures: every face shows "Wall 0" wherever the table put it.
  for (int r = 0; r <= Highest_room_index; r++)
    for (int f = 0; f < Room_table[r].num_faces; f++)
      Room_table[r].faces[f].texture = static_cast<int16_t>(Slot(0, rotate));
  memset(Automap_visited, 0, sizeof Automap_visited);
  InitTriggers();
  Num_triggers = TRIGGERS;
  for (int t = 0; t < TRIGGERS; t++) {
    Triggers[t].room = 0;
    Triggers[t].face = t;
    Triggers[t].flags = 0;
    Triggers[t].activators = 1;
  }
  Num_active_doorways = 0;
  for (int32_t& a : Active_doorways) a = 0;
  ResetWeather();
  InitVisEffects();
  VisEffectDeleteAll();
  for (int r = 0; r < MAX_ROOMS; r++) Room_table[r].vis_effects = -1;
  SpewInit();
  DestroyAllMatcens();
  for (int m = 0; m < MATCENS; m++) {
    char name[16];
    snprintf(name, sizeof name, "Maker %d", m);
    if (CreateMatcen(name) < 0) return false;
  }
  return true;
}

// One effect in room (or cell) `room`, made by hand so no viewer or timer decides.
inline int AddEffect(int room, uint8_t id, float x) {
  const int slot = VisEffectAllocate();
  if (slot < 0) return -1;
  vis_effect v{};
  v.type = VIS_FIREBALL;
  v.id = id;
  v.pos = {x, 5, 5};
  v.end_pos = {x + 1, 6, 7};
  v.velocity = {0, 1, 0};
  v.mass = 1;
  v.drag = 0.5f;
  v.size = 2;
  v.life_left = 3;
  v.life_time = 4;
  v.creation_time = 1.5f;
  v.room = -1;
  v.phys_flags = 0x40;
  v.custom_handle = 7;
  v.lighting_color = 0x8123;
  v.flags = 0x10;
  v.attach_handle = 0xffffffffu;
  v.attach_handle2 = 0xffffffffu;
  v.attach_vert_b = 0xffff;
  v.width = 3;
  v.variant = 1;
  v.movement_type = 1;
  Vis_effects[slot] = v;
  VisEffectLink(slot, room);
  return slot;
}

// What play changes and a save must carry; `rotate` is the table order in force.
inline void PlayLevel(int rotate, int grid_side = 0) {
  Automap_visited[0] = 1;
  Automap_visited[3] = 2;
  room& r0 = Room_table[0];
  r0.flags |= 0x100;
  r0.pulse_time = 40;
  r0.pulse_offset = 7;
  r0.wind = {1, 2, 3};
  r0.last_render_time = 12.5f;
  r0.fog_depth = 60;
  r0.fog_color[0] = 0.25f;
  r0.damage = 4.5f;
  ChangeRoomFaceTexture(0, 2, Slot(5, rotate));
  ChangeRoomFaceTexture(0, 4, Slot(7, rotate));
  if (r0.num_portals > 0) r0.portals[0].flags |= 0x4;
  if (grid_side == 0) {
    doorway* dw = Room_table[DOOR_ROOM].doorway;
    dw->state = DWS_OPENING;
    dw->flags |= DWF_KEY_ANY;
    dw->keys_needed = 3;
    dw->position = 0.25f;
    dw->target = 1;
    dw->sound = 17;
    dw->active_index = 0;
    Active_doorways[0] = DOOR_ROOM;
    Num_active_doorways = 1;
  }
  Triggers[1].flags = 0x3;
  Triggers[2].activators = 0x6;
  Weather.flags = WEATHER_FLAGS_RAIN | WEATHER_FLAGS_LIGHTNING;
  Weather.rain_density = 0.5f;
  Weather.flash_state = 1;
  Weather.lightning_interval = 2;
  Weather.lightning_chance = 1000;
  AddEffect(0, 3, 1);
  AddEffect(3 < MAX_ROOMS && Room_table[3].used ? 3 : 0, 9, 2);
  AddEffect(0, 4, 3);
  AddEffect(static_cast<int>(0x80000000u | 1234u), 5, 4);
  spewer& s = Spew_table[4];
  s = spewer{};
  s.in_use = 1;
  s.source.pos = {5, 5, 5};
  s.direction = {0, 1, 0};
  s.room = 0;
  s.effect_id = 6;
  s.handle = 4 | (1 << 16);
  s.interval = 0.25f;
  s.size = 2;
  s.speed = 10;
  s.gun_dir = {0, 0, 1};
  Spew_count = 1;
  Matcens[1]->SetMaxProduced(5);
  Matcens[1]->SetEffectTexture(static_cast<int16_t>(Slot(6, rotate)));
}

// ---- Objects ----

// Slots of the objects the play leaves (highest 12; 5 and 11 free) and of the level's own.
constexpr int SHIP_SLOT = 0, ROBOT_SLOT = 1, DOOR_SLOT = 2, FIREBALL_SLOT = 3, CHILD_SLOT = 4, LEVEL_ROBOT_SLOT = 5,
              BIG_ROOM_SLOT = 6, SMALL_ROOM_SLOT = 7, SHARD_SLOT = 8, SHOCKWAVE_SLOT = 9, CELL_SLOT = 10,
              MARKER_SLOT = 12, LEVEL_CLUTTER_SLOT = 30;
constexpr int32_t OUTSIDE_CELL = static_cast<int32_t>(0x80000000u | 4660u);

// Deletes every object and gives the table its free slots back.
inline void ClearObjects() {
  for (int i = 0; i < MAX_OBJECTS; i++)
    if (Objects[i].type != OBJ_NONE) ObjDelete(i);
  ResetFreeObjects();
  Num_big_objects = 0;
  Player_object = Viewer_object = nullptr;
}

// An object in `slot` with plain values, not linked yet (LinkObjects does that).
inline object& PlaceObject(int slot, uint8_t type, int id, int32_t room, vector pos, uint32_t generation = 1) {
  object& o = Objects[slot];
  o = object{};
  o.type = type;
  o.id = static_cast<uint16_t>(id);
  o.handle = static_cast<uint32_t>(slot) | generation * HANDLE_COUNT_INCREMENT;
  o.saved_type = OBJ_NONE;
  o.room = room;
  o.next = o.prev = -1;
  o.pos = o.last_pos = pos;
  o.orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  o.contains_type = 255;
  o.parent = o.attach_parent = o.attach_ultimate_parent = OBJECT_HANDLE_NONE;
  o.model_num = o.dying_model_num = -1;
  o.texture_override = -1;
  o.flags = OF_SERVER_OBJECT;  // a loaded object carries the mark: a second save compares whole
  o.size = 1;
  o.shields = 100;
  o.lighting_type = LT_GOURAUD;
  o.frame_vis_effect = -1;
  o.phys.mass = 1;
  o.phys.drag = 0.1f;
  o.phys.bounces_left = -1;
  o.aabb_min = {pos.x - 1, pos.y - 1, pos.z - 1};
  o.aabb_max = {pos.x + 1, pos.y + 1, pos.z + 1};
  return o;
}

// Links every object in use into its room (big objects listed) and rebuilds the free slots.
inline void LinkObjects() {
  for (object& o : Objects) o.next = o.prev = -1;
  for (int r = 0; r < MAX_ROOMS; r++) Room_table[r].objects = -1;
  for (terrain_cell& c : Terrain_cells) c.objects = -1;
  for (int32_t& count : Room_object_counts) count = 0;
  Terrain_object_count = 0;
  Num_big_objects = 0;
  for (int i = 0; i < MAX_OBJECTS; i++) {
    if (Objects[i].type == OBJ_NONE) continue;
    const int32_t room = Objects[i].room;
    Objects[i].room = -1;
    ObjLink(i, room);
    if (Objects[i].type == OBJ_ROOM) ObjSetAABB(&Objects[i]);
  }
  ResetFreeObjects();
}

template <class T>
T* Calloc(size_t n) {
  return static_cast<T*>(calloc(n, sizeof(T)));
}

// The objects of the level file: a door (lighting type 2, its own lighting), a robot the play
// destroys and a clutter object in slot 30; player 0 flies ship "Ship 4".
inline void BuildObjects(int rotate) {
  ClearObjects();
  object& door = PlaceObject(DOOR_SLOT, OBJ_DOOR, Slot(2, rotate), DOOR_ROOM, {0, 0, 20});
  door.lighting_type = LT_LIGHTMAPS;
  door.own_lighting = Calloc<light_info>(1);
  door.own_lighting->light_distance = 3;
  PlaceObject(LEVEL_ROBOT_SLOT, OBJ_ROBOT, Slot(0, rotate), 0, {1, 1, 1});
  PlaceObject(LEVEL_CLUTTER_SLOT, OBJ_CLUTTER, Slot(3, rotate), 0, {2, 2, 2});
  LinkObjects();
  Players[0] = player{};
  Players[0].ship_index = Slot(4, rotate);
  Players[0].objnum = -1;
  AIDynamicPathsReset();
  AI_route_count = 0;
  Num_linked_objects = 0;
  memset(Marker_messages, 0, sizeof Marker_messages);
  Marker_message_pending = false;
}

// A polygon-model object of model `model` (a table number).
inline void GiveModel(object& o, int model) {
  o.render_type = RT_POLYOBJ;
  o.flags |= OF_POLYGON_OBJECT;
  o.model_num = static_cast<int16_t>(model);
  o.anim_start_frame = 0;
  o.anim_frame = 3.5f;
  o.anim_end_frame = 10;
  o.anim_time = 2;
  o.anim_flags = 1;
  o.anim_value = 0.25f;
}

// What play leaves in the object table, the markers, the linked queue, the AI's paths and route,
// and player 0. With `fill`, every slot left free takes a clutter object with physics (a full
// table of 1,500 objects).
inline void PlayObjects(int rotate, bool fill = false) {
  ObjDelete(LEVEL_ROBOT_SLOT);
  ObjDelete(LEVEL_CLUTTER_SLOT);
  object& ship = PlaceObject(SHIP_SLOT, OBJ_PLAYER, 0, 0, {5, 5, 5}, 3);
  GiveModel(ship, Slot(3, rotate));
  ship.size = SHIP_SIZE;
  ship.control_type = CT_FLYING;
  ship.movement_type = MT_PHYSICS;
  ship.phys.velocity = {1, 2, 3};
  ship.phys.phys_flags = PF_USES_THRUST;
  ship.weapon_batteries = Calloc<dynamic_wb_info>(MAX_PLAYER_WEAPONS);
  for (int b = 0; b < MAX_PLAYER_WEAPONS; b++) ship.weapon_batteries[b].last_fire_time = static_cast<float>(b);
  ship.effects = Calloc<object_effects>(1);
  ship.effects->flags = EF_CLOAKED;
  ship.effects->cloak_time = 9;

  object& robot = PlaceObject(ROBOT_SLOT, OBJ_ROBOT, Slot(1, rotate), 0, {8, 5, 5}, 2);
  GiveModel(robot, Slot(ATTACH_MODEL, rotate));
  robot.size = KIND_SIZE;
  robot.control_type = CT_AI;
  robot.movement_type = MT_PHYSICS;
  robot.texture_override = Slot(6, rotate);
  robot.name = strdup("Guard");
  robot.custom_module_name = strdup("guardmod");
  robot.custom_script_name = strdup("Patrol");
  robot.own_lighting = Calloc<light_info>(1);
  robot.own_lighting->red1 = 0.5f;
  robot.own_lighting->timebits = 0xa5;
  robot.contains_type = OBJ_POWERUP;
  robot.contains_id = 2;
  robot.contains_count = 1;
  robot.attach_children = Calloc<uint32_t>(2);
  robot.attach_children[0] = CHILD_SLOT | 4 * HANDLE_COUNT_INCREMENT;
  robot.attach_children[1] = OBJECT_HANDLE_NONE;
  robot.weapon_batteries = Calloc<dynamic_wb_info>(2);
  robot.weapon_batteries[1].cur_firing_mask = 1;
  robot.weapon_batteries[1].turret_target[0] = 0.25f;
  robot.num_turrets = 2;
  robot.turret_angles = Calloc<float>(2);
  robot.turret_target_angles = Calloc<float>(2);
  robot.impact_size = 2;
  robot.impact_time = 0.5f;
  ai_record* ai = robot.ai = Calloc<ai_record>(1);
  ai->ai_class = 2;
  ai->max_velocity = 30;
  ai->awareness = 50;
  ai->target_handle = ship.handle;
  ai->orient_before_turn = robot.orient;
  ai->goals[0].used = 1;
  ai->goals[0].type = AIG_SCRIPTED;
  ai->goals[0].influence = 100;
  ai->goals[1].used = 1;
  ai->goals[1].type = 0x4;
  ai->goals[1].target = static_cast<int32_t>(ship.handle);
  ai->goals[1].num_enablers = 2;
  ai->goals[1].enablers[1].kind = 7;
  ai->goals[1].enablers[1].mask = 0x30;
  ai->memory[2].times_hit = 4;
  ai->path.num_paths = 1;
  ai->path.path_type[0] = AIP_DYNAMIC_PATH;
  ai->path.path_id[0] = 3;

  object& fireball = PlaceObject(FIREBALL_SLOT, OBJ_FIREBALL, 3, 0, {3, 3, 3});
  fireball.control_type = CT_FIREBALL;
  fireball.render_type = RT_FIREBALL;
  fireball.type_state.fireball.fireball_size = 2;
  fireball.type_state.fireball.fireball_image = -1;
  fireball.life_left = 1.5f;

  object& child = PlaceObject(CHILD_SLOT, OBJ_WEAPON, Slot(5, rotate), 0, {8, 6, 5}, 4);
  child.control_type = CT_WEAPON;
  child.movement_type = MT_OBJ_LINKED;
  child.render_type = RT_WEAPON;
  child.size = WEAPON_SIZE;
  child.parent = robot.handle;
  child.attach_parent = child.attach_ultimate_parent = robot.handle;
  child.attach_kind = 1;
  child.attach_point = 0;
  child.link = {robot.handle, 0, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
  child.type_state.weapon.weapon_parent_type = OBJ_ROBOT;
  child.type_state.weapon.weapon_track_handle = ship.handle;

  object& big = PlaceObject(BIG_ROOM_SLOT, OBJ_ROOM, 0, 0, {0, 0, 0});
  big.render_type = RT_ROOM;
  big.size = 20;
  object& small = PlaceObject(SMALL_ROOM_SLOT, OBJ_ROOM, 0, 0, {0, 0, 1});
  small.render_type = RT_ROOM;
  small.size = 12;

  object& shard = PlaceObject(SHARD_SLOT, OBJ_SHARD, 0, 0, {4, 4, 4});
  shard.render_type = RT_SHARD;
  shard.movement_type = MT_PHYSICS;
  shard.type_state.shard.shard_points[1] = {1, 0, 0};
  shard.type_state.shard.shard_u[2] = 1;
  shard.type_state.shard.shard_tmap = static_cast<int16_t>(Slot(7, rotate));

  object& wave = PlaceObject(SHOCKWAVE_SLOT, OBJ_SHOCKWAVE, 0, 0, {6, 6, 6});
  wave.movement_type = MT_SHOCKWAVE;
  wave.shockwave_hit_mask[0] = 0x6;
  wave.shockwave_hit_mask[46] = 0x80000000u;

  object& cell = PlaceObject(CELL_SLOT, OBJ_POWERUP, Slot(2, rotate), OUTSIDE_CELL, {100, 0, 100});
  cell.control_type = CT_POWERUP;
  cell.type_state.powerup.powerup_count = 3;

  object& marker = PlaceObject(MARKER_SLOT, OBJ_MARKER, 1, 0, {7, 7, 7});
  marker.life_left = 100;

  if (fill) {
    for (int i = 0; i < MAX_OBJECTS; i++) {
      if (Objects[i].type != OBJ_NONE) continue;
      object& o = PlaceObject(i, OBJ_CLUTTER, Slot(3, rotate), 0, {static_cast<float>(i % 40), 1, 1});
      o.movement_type = MT_PHYSICS;
      o.phys.velocity = {0, -1, 0};
    }
  }
  LinkObjects();
  // A loaded model object holds the animation record saved with it as its pending update.
  for (int i = 0; i < MAX_OBJECTS; i++) {
    anim_state_record anim;
    if (Objects[i].render_type == RT_POLYOBJ && ObjGetAnimUpdate(i, &anim)) ObjSetAnimUpdate(i, &anim);
  }

  snprintf(Marker_messages[1], MARKER_MESSAGE_LEN, "Loot here");
  Marker_message_pending = true;
  Linked_object_list[0] = CHILD_SLOT;
  Num_linked_objects = 1;
  dynamic_path& path = AI_dynamic_paths[3];
  path.num_nodes = 2;
  path.use_count = 1;
  path.owner = static_cast<int32_t>(robot.handle);
  path.pos[1] = {4, 5, 6};
  path.room[1] = 3;
  AI_route_count = 3;
  AI_route[0] = 0, AI_route[1] = 1, AI_route[2] = 3;

  player& p = Players[0];
  snprintf(p.callsign, CALLSIGN_LEN, "Pilot");
  p.objnum = SHIP_SLOT;
  p.energy = 88;
  p.score = 1234;
  p.weapon_flags = 0x3;
  p.ammo[10] = 7;
  p.weapon_state[1].current_slot = 10;
  p.num_balls = 2;
  p.ball_r[1] = 0.5f;
  p.movement_scalar = p.damage_scalar = p.armor_scalar = 1;
  p.last_hit_dir = {0, 0, 1};
  p.deaths = 2;
  p.guided_missile = &Objects[CHILD_SLOT];
  p.custom_texture = 0;
  Player_object = Viewer_object = &Objects[SHIP_SLOT];
}

}  // namespace ks_save_fixture
