// The visual-effect pool: allocation from a free-index stack, the rooms' effect lists, creation
// where someone looked lately, the per-frame update (ageing, effect physics, following objects and
// the viewer, dynamic light), the batched deletion at the end of the frame, and the sprays of
// sparks, line sparks and particles with the smoke of burning objects. Every random choice draws
// from the game generator in a fixed order: demos and clients replay the same sprays.
#include "objects/vis_effect.h"

#include <cstdlib>
#include <cstring>

#include "common/game_detail.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "physics/phys_state.h"
#include "physics/physics_sim.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/weapon.h"
#include "player/weapon_fire.h"
#include "render/object_model_fields.h"
#include "render/polymodel.h"
#include "common/dedicated.h"
#include "world/dynamic_lighting.h"
#include "world/room.h"
#include "world/terrain.h"
#include "view/view_objects.h"
#include "objects/weather.h"

vis_effect* Vis_effects = nullptr;
int Max_vis_effects = MAX_VIS_EFFECTS;
int Num_vis_effects = 0;
int Highest_vis_effect_index = 0;
int16_t* Vis_free_list = nullptr;
uint16_t* Vis_dead_list = nullptr;
int Num_vis_dead = 0;
uint16_t Vis_effects_allocated = 0;

namespace {

// Whether each record was handed out by VisEffectAllocate and not yet freed. Kept apart from the
// record's type byte, which modules and saved games write: a record allocated but not yet typed
// can still be freed, and a record freed twice is refused.
uint8_t* g_allocated = nullptr;
bool g_exit_registered = false;
// The napalm weapon's number, looked up on first use (-2 before).
int g_napalm_weapon = -2;

constexpr uint32_t CELL_BIT = 0x80000000u;
// Effect physics bits the sprays set: gravity, and no world test.
constexpr uint32_t SPRAY_PHYS_FLAGS = PF_GRAVITY | PF_NO_COLLIDE;
constexpr uint16_t LIT_ORANGE = 0xFEC2;
constexpr float SEEN_WINDOW = 5.0f;

bool is_cell(int room) { return (static_cast<uint32_t>(room) & CELL_BIT) != 0; }
uint32_t cell_of(int room) { return static_cast<uint32_t>(room) & ~CELL_BIT; }
bool mine_room_in_use(int room) { return room >= 0 && room <= Highest_room_index && Room_table[room].used; }

bool allocated(int visnum) {
  return Vis_effects && g_allocated && visnum >= 0 && visnum < Max_vis_effects && g_allocated[visnum];
}

// Game time of the last look at the room or cell, or false when nothing may be made there.
bool reference_time(int room, float* when) {
  if (is_cell(room)) {
    if (cell_of(room) >= TERRAIN_CELL_COUNT) return false;
    *when = Terrain_last_render_time;
    return true;
  }
  if (!mine_room_in_use(room)) return false;
  *when = Room_table[room].last_render_time;
  return true;
}

// The room is real and someone looked at it within the last 5 seconds (exactly 5 counts).
bool seen_lately(int room) {
  float when = 0;
  return reference_time(room, &when) && !(Game_time - when > SEEN_WINDOW);
}

// An upward-biased direction from three draws, divided by its approximate length.
vector spray_direction() {
  vector d;
  d.x = static_cast<float>(game_rand() % 100 - 50);
  d.y = static_cast<float>(game_rand() % 100);
  d.z = static_cast<float>(game_rand() % 100 - 50);
  vm_NormalizeApprox(&d);
  return d;
}

void free_record(int visnum) {
  VisEffectUnlink(visnum);
  Vis_effects[visnum].type = VIS_NONE;
  Vis_effects[visnum].room = -1;
  VisEffectFree(visnum);
}

// Age fraction of an effect, or false when its life is not above 0 (counted as ended).
bool age_fraction(const vis_effect& e, float* f) {
  if (!(e.life_time > 0)) return false;
  *f = (e.life_time - e.life_left) / e.life_time;
  return true;
}

// Whether the followed object is gone, dead, or a ship whose player is dying or dead.
object* live_followed(uint32_t handle) {
  object* obj = ObjGet(handle);
  if (!obj || (obj->flags & OF_DEAD)) return nullptr;
  if (obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS &&
      (Players[obj->id].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)))
    return nullptr;
  return obj;
}

poly_model* model_of(const object* obj) {
  if (obj->model_num < 0 || obj->model_num >= MAX_POLY_MODELS) return nullptr;
  poly_model* pm = &Poly_models[obj->model_num];
  return pm->used ? pm : nullptr;
}

// Puts every effect that follows obj onto its posed model vertices; the model is posed once.
void place_on_model(object* obj, int first) {
  poly_model* pm = model_of(obj);
  if (!pm) return;
  float times[MAX_SUBOBJECTS] = {};
  const object_model_fields fields = ObjGetModelFields(obj);
  ComputeObjectSubmodelTimes(&fields, times);
  SetModelAngles(pm, times);
  SetModelPositions(pm, times);
  for (int j = first; j <= Highest_vis_effect_index && j < Max_vis_effects; j++) {
    vis_effect& e = Vis_effects[j];
    if (e.type == VIS_NONE || !(e.flags & VF_ATTACHED) || e.attach_handle != obj->handle || e.id == FB_LIGHTNING_BOLT)
      continue;
    if (e.attach_submodel >= pm->n_models || !pm->submodel) continue;
    const poly_submodel& sm = pm->submodel[e.attach_submodel];
    if (e.attach_vert_a < sm.nverts)
      GetSubmodelPointInWorldTimed(&e.pos, pm, &obj->pos, &obj->orient, e.attach_submodel, times,
                                   &sm.verts[e.attach_vert_a]);
    if (e.attach_vert_b < sm.nverts)
      GetSubmodelPointInWorldTimed(&e.end_pos, pm, &obj->pos, &obj->orient, e.attach_submodel, times,
                                   &sm.verts[e.attach_vert_b]);
  }
}

// The attached step; false when the effect was queued for deletion.
bool follow_object(vis_effect* e, int visnum) {
  object* obj = live_followed(e->attach_handle);
  if (!obj) {
    VisEffectQueueDelete(e);
    return false;
  }
  if (e->id == FB_LIGHTNING_BOLT && (e->flags & VF_PLANAR)) {
    object* other = live_followed(e->attach_handle2);
    if (!other) {
      VisEffectQueueDelete(e);
      return false;
    }
    e->pos = obj->pos;
    e->end_pos = other->pos;
    // A bolt ending at the viewer is lowered a little, so it does not fill the view.
    if (obj == Viewer_object) e->pos -= obj->orient.uvec * 0.1f;
    if (other == Viewer_object) e->end_pos -= other->orient.uvec * 0.1f;
  } else if (e->id == FB_LIGHTNING_BOLT) {
    if (obj->model_num != static_cast<int16_t>(e->attach_model)) {
      VisEffectQueueDelete(e);
      return false;
    }
    WeaponCalcGun(&e->pos, nullptr, obj, e->attach_vert_a);
    WeaponCalcGun(&e->end_pos, nullptr, obj, e->attach_vert_b);
  } else if (obj->frame_vis_effect == -1) {
    obj->frame_vis_effect = static_cast<int16_t>(visnum);
    place_on_model(obj, visnum);
  }
  if (obj->room != e->room) VisEffectRelink(visnum, obj->room);
  return true;
}

// Casts the effect's light; false when its terrain cell lies outside the world (no light then).
bool cast_light(vis_effect* e) {
  float f = 0;
  if (!age_fraction(*e, &f)) return true;
  const float k = f <= 0.5f ? 2 * f : 1 - (f - 0.5f) * 2;
  if (!(k > 0.05f)) return true;
  const unsigned c = e->lighting_color;
  const float r = static_cast<float>((c >> 7) & 0xF8) / 255.0f;
  const float g = static_cast<float>((c >> 2) & 0xF8) / 255.0f;
  const float b = static_cast<float>((c & 0x1F) << 3) / 255.0f;
  const float radius = k * e->size * 3;
  if (is_cell(e->room)) {
    if (cell_of(e->room) >= TERRAIN_CELL_COUNT) return false;
    ApplyLightingToTerrain(&e->pos, static_cast<int>(cell_of(e->room)), radius, r, g, b, nullptr, 0);
  } else if (mine_room_in_use(e->room)) {
    ApplyLightingToRooms(&e->pos, e->room, radius, r, g, b, nullptr, 0);
  }
  return true;
}

}  // namespace

// ---- The pool ----

void FreeVisEffects() {
  std::free(Vis_effects);
  std::free(Vis_free_list);
  std::free(Vis_dead_list);
  std::free(g_allocated);
  Vis_effects = nullptr;
  Vis_free_list = nullptr;
  Vis_dead_list = nullptr;
  g_allocated = nullptr;
  Vis_effects_allocated = 0;
  Num_vis_effects = 0;
  Num_vis_dead = 0;
  Highest_vis_effect_index = 0;
}

void InitVisEffects() {
  Max_vis_effects = MAX_VIS_EFFECTS;
  if (Vis_effects_allocated == Max_vis_effects && Vis_effects) return;
  FreeVisEffects();
  const size_t n = static_cast<size_t>(Max_vis_effects);
  Vis_effects = static_cast<vis_effect*>(std::calloc(n, sizeof(vis_effect)));
  Vis_free_list = static_cast<int16_t*>(std::calloc(n, sizeof(int16_t)));
  Vis_dead_list = static_cast<uint16_t*>(std::calloc(n, sizeof(uint16_t)));
  g_allocated = static_cast<uint8_t*>(std::calloc(n, 1));
  if (!Vis_effects || !Vis_free_list || !Vis_dead_list || !g_allocated) {
    // Without a pool no effect is ever made; the game goes on without them.
    LOG_ERROR("Couldn't allocate vis effect pool!");
    FreeVisEffects();
    return;
  }
  for (int i = 0; i < Max_vis_effects; i++) {
    vis_effect& e = Vis_effects[i];
    e.type = VIS_NONE;
    e.room = -1;
    e.next = e.prev = -1;
    Vis_free_list[i] = static_cast<int16_t>(i);
  }
  Vis_effects_allocated = static_cast<uint16_t>(Max_vis_effects);
  Num_vis_effects = 0;
  Num_vis_dead = 0;
  Highest_vis_effect_index = 0;
  if (!g_exit_registered) {
    g_exit_registered = true;
    atexit(FreeVisEffects);
  }
}

int VisEffectAllocate() {
  if (!Vis_effects || Num_vis_effects >= Max_vis_effects) {
    LOG_WARNING("Couldn't allocate vis effect!");
    return -1;
  }
  const int n = Vis_free_list[Num_vis_effects++];
  g_allocated[n] = 1;
  if (n > Highest_vis_effect_index) Highest_vis_effect_index = n;
  return n;
}

int VisEffectFree(int visnum) {
  if (!allocated(visnum)) return 0;
  g_allocated[visnum] = 0;
  Vis_free_list[--Num_vis_effects] = static_cast<int16_t>(visnum);
  Vis_effects[visnum].type = VIS_NONE;
  if (visnum == Highest_vis_effect_index)
    while (Highest_vis_effect_index > 0 && !g_allocated[Highest_vis_effect_index]) Highest_vis_effect_index--;
  return 1;
}

int VisEffectInitType(vis_effect* vis) {
  if (!vis || vis->id > FB_MASS_TRAIL_LARGE) return 0;
  vis->flags |= VF_USES_LIFELEFT;
  // The large mass trail has no fireball record: its creator sets the life.
  if (vis->id >= NUM_FIREBALLS) return 1;
  const fireball& fb = Fireballs[vis->id];
  vis->size = fb.size;
  vis->life_left = vis->life_time = fb.life;
  if (fb.kind == FBK_EXPLOSION && vis->id != FB_CUSTOM_EXPLOSION && vis->id != FB_NOIMAGE_25)
    vis->lighting_color = LIT_ORANGE;
  return 1;
}

bool VisEffectRoomValid(int room) {
  return is_cell(room) ? cell_of(room) < TERRAIN_CELL_COUNT : mine_room_in_use(room);
}

bool VisEffectRecordValid(int visnum) {
  return allocated(visnum) && Vis_effects[visnum].id <= FB_MASS_TRAIL_LARGE &&
         (Vis_effects[visnum].room == -1 || VisEffectRoomValid(Vis_effects[visnum].room));
}

int VisEffectCreate(uint8_t, uint8_t id, int room, vector* pos) {
  if (NetworkGame() && Dedicated_server) return -1;
  if (!pos || id > FB_MASS_TRAIL_LARGE || !seen_lately(room)) return -1;
  const int n = VisEffectAllocate();
  if (n < 0) return -1;
  vis_effect& e = Vis_effects[n];
  std::memset(&e, 0, sizeof e);
  e.type = VIS_FIREBALL;
  e.id = id;
  e.pos = *pos;
  e.next = e.prev = -1;
  e.room = -1;
  e.attach_vert_b = 0xFFFF;
  e.creation_time = Game_time;
  VisEffectInitType(&e);
  VisEffectLink(n, room);
  return n;
}

int CreateMovingVisEffect(uint8_t type, object* parent, uint8_t id, int room, vector* pos, float life, vector* velocity,
                          uint32_t phys_flags, float size, float drag, float mass, uint8_t make_napalm) {
  if (!pos || !velocity) return -1;
  if (!make_napalm) {
    const int n = VisEffectCreate(type, id, room, pos);
    if (n < 0) return -1;
    vis_effect& e = Vis_effects[n];
    e.life_left = e.life_time = life;
    e.mass = mass;
    e.drag = drag;
    e.movement_type = 1;
    if (size > 0) e.size = size;
    e.velocity = *velocity;
    if (phys_flags) e.phys_flags = phys_flags;
    if (is_cell(room)) e.phys_flags |= PF_NO_COLLIDE;
    e.flags |= VF_MOVING;
    e.lighting_color &= 0x7FFF;
    return n;
  }
  if (g_napalm_weapon == -2) g_napalm_weapon = FindWeaponName("Napalm");
  if (g_napalm_weapon < 0 || !parent || !seen_lately(room)) return -1;
  const int objnum = CreateAndFireWeapon(pos, velocity, parent, g_napalm_weapon);
  if (objnum < 0) return -1;
  object& obj = Objects[objnum];
  obj.life_left = obj.life_time = life;
  obj.movement_type = MT_PHYSICS;
  if (mass > 0 && drag > 0) {
    obj.phys.mass = mass;
    obj.phys.drag = drag;
  }
  if (size > 0) obj.size = size;
  obj.phys.velocity = *velocity;
  if (phys_flags) obj.phys.phys_flags = phys_flags;
  obj.type_state.weapon.weapon_lights = 0;
  return objnum;
}

// ---- Room lists ----

void VisEffectLink(int visnum, int room) {
  if (!allocated(visnum) || !VisEffectRoomValid(room)) return;
  vis_effect& e = Vis_effects[visnum];
  // Linking twice would put the record in two lists, or twice in one: it leaves its list first.
  if (e.room != -1) VisEffectUnlink(visnum);
  e.room = room;
  e.next = e.prev = -1;
  if (is_cell(room)) return;
  int16_t& head = Room_table[room].vis_effects;
  e.next = head;
  if (head >= 0 && head < Max_vis_effects) Vis_effects[head].prev = static_cast<int16_t>(visnum);
  head = static_cast<int16_t>(visnum);
}

void VisEffectUnlink(int visnum) {
  if (!allocated(visnum)) return;
  vis_effect& e = Vis_effects[visnum];
  if (is_cell(e.room)) return;  // terrain effects are in no list and keep their cell
  if (mine_room_in_use(e.room)) {
    int16_t& head = Room_table[e.room].vis_effects;
    const bool prev_ok = e.prev >= 0 && e.prev < Max_vis_effects && Vis_effects[e.prev].next == visnum;
    const bool next_ok = e.next >= 0 && e.next < Max_vis_effects && Vis_effects[e.next].prev == visnum;
    // Links that do not point back (a record written by a module or read from a file) are not
    // followed: the list is changed only where it really holds this record.
    if (prev_ok) {
      Vis_effects[e.prev].next = next_ok ? e.next : static_cast<int16_t>(-1);
      if (next_ok) Vis_effects[e.next].prev = e.prev;
    } else if (head == visnum) {
      head = next_ok ? e.next : static_cast<int16_t>(-1);
      if (next_ok) Vis_effects[e.next].prev = -1;
    }
  }
  e.next = e.prev = -1;
  e.room = -1;
}

void VisEffectRelink(int visnum, int room) {
  if (!allocated(visnum) || !VisEffectRoomValid(room)) return;
  VisEffectUnlink(visnum);
  VisEffectLink(visnum, room);
}

// ---- Deletion ----

int VisEffectDelete(int visnum) {
  if (!allocated(visnum)) return 0;
  free_record(visnum);
  return 1;
}

void VisEffectQueueDelete(vis_effect* vis) {
  if (!Vis_effects || !vis || vis < Vis_effects || vis >= Vis_effects + Max_vis_effects) return;
  if ((vis->flags & VF_DEAD) || vis->type == VIS_NONE) return;
  if (Num_vis_dead >= Max_vis_effects) return;
  vis->flags |= VF_DEAD;
  Vis_dead_list[Num_vis_dead++] = static_cast<uint16_t>(vis - Vis_effects);
}

void VisEffectDeleteQueued() {
  if (!Vis_effects) return;
  for (int i = 0; i < Num_vis_dead; i++) {
    const int n = Vis_dead_list[i];
    // A record deleted at once, or freed and made anew since it was queued, stays.
    if (allocated(n) && Vis_effects[n].type != VIS_NONE && (Vis_effects[n].flags & VF_DEAD)) free_record(n);
  }
  Num_vis_dead = 0;
}

void VisEffectDeleteAll() {
  if (!Vis_effects) return;
  for (int i = 0; i < Max_vis_effects; i++)
    if (g_allocated[i]) free_record(i);
  // With nothing in use every room's list is empty, even one whose links a module wrote over; and
  // the free stack starts again from record 0, as after the start-up: a level makes its effects in
  // the same records whatever the last one left.
  for (room& r : Room_table) r.vis_effects = -1;
  for (int i = 0; i < Max_vis_effects; i++) Vis_free_list[i] = static_cast<int16_t>(i);
  Num_vis_effects = 0;
  Highest_vis_effect_index = 0;
  Num_vis_dead = 0;
}

// ---- Sprays ----

namespace {

// One element of a spray made and thrown: gravity without a world test, an upward-biased direction
// (three draws) at (r % 10 + speed_base) x speed (one draw), counting down its life. Null when no
// effect was made (and then nothing was drawn here).
vis_effect* throw_element(int kind, int room, vector* pos, float mass, float drag, int speed_base, float speed) {
  const int v = VisEffectCreate(VIS_FIREBALL, static_cast<uint8_t>(kind), room, pos);
  if (v < 0) return nullptr;
  vis_effect& e = Vis_effects[v];
  e.phys_flags |= SPRAY_PHYS_FLAGS;
  e.movement_type = 1;
  e.mass = mass;
  e.drag = drag;
  const vector dir = spray_direction();
  e.velocity = dir * (static_cast<float>(game_rand() % 10 + speed_base) * speed);
  e.flags |= VF_USES_LIFELEFT;
  return &e;
}

// Life of sparks and line sparks: 1.0 to 2.35 s in steps of 0.15 (one draw).
void spark_life(vis_effect* e) { e->life_left = e->life_time = static_cast<float>(game_rand() % 10) * 0.15f + 1.0f; }

}  // namespace

void CreateRandomSparks(int count, vector* pos, int room, int id, float speed) {
  if (!pos) return;
  const long long n = 2LL * count;
  for (long long i = 0; i < n; i++) {
    const int r0 = game_rand();
    const int kind = id != -1 ? id : ((r0 & 1) ? FB_HOT_SPARK : FB_COOL_SPARK);
    if (kind < 0 || kind > FB_MASS_TRAIL_LARGE) continue;
    vis_effect* e = throw_element(kind, room, pos, 100, 0.1f, 10, speed);
    if (!e) continue;
    e->size = static_cast<float>(game_rand() % 10) * 0.01f + 0.2f;
    spark_life(e);
  }
}

void CreateRandomLineSparks(int count, vector* pos, int room, uint16_t color, float speed) {
  if (!pos) return;
  const long long n = 2LL * count;
  for (long long i = 0; i < n; i++) {
    vis_effect* e = throw_element(FB_LINE_SPARK, room, pos, 500, 0.001f, 20, speed);
    if (!e) continue;
    e->size = static_cast<float>(game_rand() % 10) * 0.04f + 0.7f;
    spark_life(e);
    if (color) {
      e->lighting_color = color;
    } else {
      const int blue = game_rand() % 50;
      const int green = game_rand() % 50 + 150;
      const int red = game_rand() % 50 + 200;
      e->lighting_color = static_cast<uint16_t>((red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
    }
  }
}

void CreateRandomParticles(int count, vector* pos, int room, int16_t texture, float size, float life) {
  if (!pos) return;
  for (int i = 0; i < count; i++) {
    vis_effect* e = throw_element(FB_PARTICLE, room, pos, 100, 0.1f, 10, 1.0f);
    if (!e) continue;
    e->size = size + static_cast<float>(game_rand() % 11 - 5) * size / 10;
    e->custom_handle = texture;
    e->life_left = e->life_time = life + static_cast<float>(game_rand() % 11 - 5) * life / 10;
  }
}

void CreateObjectSmoke(object* obj) {
  if (!obj || obj < Objects || obj >= Objects + MAX_OBJECTS || obj->type == OBJ_NONE) return;
  if (obj->flags & OF_DEAD) return;
  const bool physics = obj->movement_type == MT_PHYSICS;
  vector back{0, 0, 0};
  if (physics || obj->movement_type == MT_WALKING) back = obj->phys.velocity;
  vm_Normalize(&back);
  vector point = obj->pos - back * (obj->size / 2);

  // Black smoke: a moving object out on the terrain gets a second chance at a puff.
  bool puff;
  if (physics && is_cell(obj->room)) {
    const int r = game_rand();
    puff = r % 3 == 0;
    if (!puff) {
      const int again = game_rand();
      puff = again % 3 == 0;
    }
  } else {
    const int r = game_rand();
    puff = r % 3 == 0;
  }
  if (puff) VisEffectCreate(VIS_FIREBALL, FB_BLACK_SMOKE, obj->room, &point);

  float s = obj->size / 7;
  if (s < 1) s = 1;
  if (s > 4) s = 4;
  const int r = game_rand();
  if (r % 3 != 0 || !(obj->flags & OF_POLYGON_OBJECT)) return;
  poly_model* pm = model_of(obj);
  if (!pm || !pm->submodel) return;
  const int tries = static_cast<int>(obj->size / 15 + 1);
  for (int t = 0; t < tries; t++) {
    if (pm->n_models <= 0) return;
    const int smi = game_rand() % pm->n_models;
    const poly_submodel& sm = pm->submodel[smi];
    if ((sm.flags & (SOF_SHELL | SOF_FRONTFACE)) || sm.num_faces == 0) continue;
    if (sm.nverts <= 0) return;
    const int vert = game_rand() % sm.nverts;
    vector at = obj->pos;
    GetSubmodelPointInWorld(&at, pm, &obj->pos, &obj->orient, smi, &sm.verts[vert]);
    const int which = game_rand();
    const int v = VisEffectCreate(VIS_FIREBALL, (which & 1) ? FB_EXPLOSION_BB : FB_EXPLOSION_G, obj->room, &at);
    if (v < 0) return;
    vis_effect& e = Vis_effects[v];
    const int grow = game_rand();
    e.size = (e.size + static_cast<float>(grow % 20) / 20.0f) * s;
    const int moves = game_rand();
    if ((moves & 1) && physics) {
      e.movement_type = 1;
      e.velocity = obj->phys.velocity;
      e.mass = obj->phys.mass;
      e.drag = obj->phys.drag;
    }
  }
}

// ---- The frame ----

void VisEffectMoveOne(vis_effect* vis) {
  if (!Vis_effects || !vis || vis < Vis_effects || vis >= Vis_effects + Max_vis_effects) return;
  if (vis->type == VIS_NONE) return;
  const int visnum = static_cast<int>(vis - Vis_effects);
  if (vis->flags & VF_USES_LIFELEFT) vis->life_left -= Frametime;
  if (vis->movement_type == 1) {
    do_vis_effect_sim(visnum);
    // The physics deletes an effect at once when its path is blocked.
    if (vis->type == VIS_NONE) return;
  }
  if ((vis->flags & VF_USES_LIFELEFT) && vis->life_left < 0) VisEffectQueueDelete(vis);
  if (vis->id == FB_WHITE_BALL) {
    if (Weather.snow_count < INT32_MAX) Weather.snow_count++;
    vis->pos += vis->velocity * Frametime;
    if (vis->pos.y < 1.0f) VisEffectQueueDelete(vis);
  }
  if (vis->flags & VF_ATTACHED) follow_object(vis, visnum);
  if (Detail_settings.dynamic_lighting && (vis->lighting_color & 0x8000) &&
      (vis->flags & (VF_USES_LIFELEFT | VF_DEAD)) == VF_USES_LIFELEFT && !cast_light(vis))
    LOG_WARNING("Vis effect not in world!");
  if ((vis->flags & VF_FOLLOW_VIEWER) && Viewer_object && Viewer_object->room != vis->room)
    VisEffectRelink(visnum, Viewer_object->room);
}

void VisEffectMoveAll() {
  if (!Vis_effects) return;
  for (int i = 0; i <= Highest_vis_effect_index && i < Max_vis_effects; i++)
    if (Vis_effects[i].type != VIS_NONE) VisEffectMoveOne(&Vis_effects[i]);
}
