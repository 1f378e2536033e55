// A small level for the saved-game blocks, built in code (free of the test framework, shared by
// the tests, the benchmark and the fuzz target): named table entries that can be installed in a
// rotated order, rooms from the world kit with a door room, triggers, matcens, visual effects,
// spewers and weather, and the play-time changes a save must carry.
#pragma once

#include <cstdio>
#include <cstring>

#include "files/texture.h"
#include "objects/matcen.h"
#include "objects/spew.h"
#include "objects/vis_effect.h"
#include "render/polymodel.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "telcom/telcom.h"
#include "tests/support/world_kit.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/trigger.h"
#include "world/weather_state.h"

namespace ks_save_fixture {

// Entries named in each table; entry i of the names sits in slot (i + rotate) % size.
constexpr int NAMED = 8;
constexpr int TABLE_SLOTS = 12;

inline int Slot(int name_index, int rotate) { return (name_index + rotate) % TABLE_SLOTS; }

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
    Poly_models[i].used = 0;
    Poly_models[i].name[0] = 0;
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
    Poly_models[i].used = 0;
    Poly_models[i].name[0] = 0;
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

}  // namespace ks_save_fixture
