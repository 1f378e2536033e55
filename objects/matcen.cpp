// The matcen table and the matcen class: defaults, script accessors, the choice of the next
// production, activation, the creation point and the production cycle. The record format is in
// matcen_record.cpp.
#include "objects/matcen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/damage.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "objects/vis_effect.h"
#include "physics/fvi.h"
#include "physics/physics_sim.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/weapon_fire.h"
#include "savegame/demo.h"
#include "scripting/script_api.h"
#include "scripting/script_events.h"
#include "files/texture.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "world/room.h"
#include "world/terrain.h"

// The table owns its matcens: CreateMatcen appends at Num_matcens and DestroyAllMatcens deletes
// them, so the index that CreateMatcen returned stays good until the whole table is destroyed.
matcen* Matcens[MAX_MATCENS];
int Num_matcens;
// True just while ProduceObject is inside ObjCreate, so code that runs during the creation can
// tell a matcen's product from other new objects.
bool Matcen_producing_object;

namespace {

constexpr float NEAR_DISTANCE = 150.0f;
// Measured from the creation point to the ship's surface, not its centre: a ship of size 4 whose
// centre is 13 away counts as 9 away and is inside.
constexpr float SPAWN_AREA = 10.0f;
constexpr float SPAWN_DAMAGE_PER_SECOND = 20.0f;
constexpr float SPAWN_PUSH = 60000.0f;
constexpr int SPAWN_JOIN_STATE = 13;
constexpr uint32_t PHYS_NO_PUSH = 0x800;
constexpr uint32_t OBJECT_SET_DOWN = 0x20;
constexpr uint32_t SIGHT_QUERY = 0x6001;
constexpr uint32_t FLOOR_QUERY = 0x100109;
constexpr uint32_t PLACE_QUERY = 0x800;
// Scripts can neither set nor clear this bit, because SetStatus strips it from the mask;
// StartObjProd clears it when a production begins.
constexpr uint32_t STATUS_RESERVED_10 = 0x10;
constexpr uint32_t STATUS_SCRIPT_BITS = 0x100 | 0x200;
constexpr int RUN_PRIORITY = 2;
constexpr int PRODUCE_PRIORITY = 3;
constexpr uint8_t FLYING_MOVEMENT = 1;
constexpr int DAMAGE_WEAPON_NONE = 255;

bool kind_used(int id) { return id >= 0 && id < MAX_OBJECT_IDS && Object_info[id].type != 255; }
bool room_used(int r) { return r >= 0 && r <= Highest_room_index && r < MAX_ROOMS && Room_table[r].used; }

// A sound placement at a point with the identity orientation.
struct placed_sound {
  vector pos;
  matrix orient;
  // Holds pointers to pos and orient of this same struct, so the struct must stay where it was
  // built until the sound call has returned; a copy would still point into the first one.
  sound_placement place;
  placed_sound(const vector& p, int room) : pos(p) {
    vm_SetIdentity(&orient);
    place = {&pos, &orient, nullptr, room};
  }
};

}  // namespace

// ---- The table ----

int CreateMatcen(const char* name) {
  if (Num_matcens >= MAX_MATCENS) return -1;
  matcen* m = new matcen();
  m->SetName(name ? name : "");
  Matcens[Num_matcens] = m;
  return Num_matcens++;
}

// Ignores case and returns the lowest index that matches, so of two matcens with the same name the
// later one cannot be found this way. ProduceObject uses it to turn its own name into the id for
// the script event.
int FindMatcenIndex(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < Num_matcens; i++)
    if (Matcens[i] && strcasecmp(Matcens[i]->name, name) == 0) return i;
  return -1;
}

bool MatcenExists(int index) { return index >= 0 && index < Num_matcens && Matcens[index] != nullptr; }

// Walks all the slots, not just the used ones, and sets each to null after the delete. A second
// call, such as the one registered with atexit, then finds nothing left to free.
void DestroyAllMatcens() {
  for (int i = 0; i < MAX_MATCENS; i++) {
    delete Matcens[i];
    Matcens[i] = nullptr;
  }
  Num_matcens = 0;
}

// Clears the pointers without deleting what they point to, so matcens that already exist must go
// through DestroyAllMatcens first.
void InitMatcens() {
  for (matcen*& m : Matcens) m = nullptr;
  Num_matcens = 0;
  atexit(DestroyAllMatcens);
}

void ResetAllMatcens() {
  for (int i = 0; i < Num_matcens; i++)
    if (Matcens[i]) Matcens[i]->Reset();
}

void DoAllMatcenFrames() {
  for (int i = 0; i < Num_matcens; i++)
    if (Matcens[i]) Matcens[i]->DoFrame();
}

void RenderAllMatcens() {
  for (int i = 0; i < Num_matcens; i++)
    if (Matcens[i]) Matcens[i]->DoRenderFrame();
}

// ---- Construction ----

matcen::matcen() {
  memset(name, 0, sizeof name);
  num_prod_types = 0;
  activation = MACT_SCRIPT;
  attach_type = MATTACH_NONE;
  effect_type = MEFFECT_BOLTS;
  const int lightning = FindTextureByName("Matcen Lightning");
  // A failed texture lookup gives a negative handle; 0 is stored instead so that the drawing code
  // gets a handle that is not negative.
  effect_texture = static_cast<int16_t>(lightning < 0 ? 0 : lightning);
  num_effect_sets = 0;
  num_spawn_points = 0;
  attach = -1;
  create_point = {0, 0, 0};
  create_room = -1;
  for (int i = 0; i < MAX_SPAWN_PNTS; i++) {
    spawn_points[i] = -1;
    spawn_centres[i] = spawn_normals[i] = {0, 0, 0};
    for (auto& set : effect_indices) set[i] = -1;
  }
  max_produced = 0;
  for (int i = 0; i < MAX_PROD_TYPES; i++) {
    prod_id[i] = -1;
    prod_time[i] = 1.0f;
    prod_weight[i] = 100;
    prod_max[i] = 3;
    prod_count[i] = 0;
  }
  // No limit on living products. In DoFrame num_alive, which is 0 or more, can never equal -1, so
  // the limit test there does not hold production back, and no handle list is needed.
  max_alive = -1;
  num_alive = 0;
  alive_handles = nullptr;
  pre_prod_time = 1.5f;
  post_prod_time = 1.0f;
  sounds[MSOUND_RUN] = FindSoundName("AmbMatCenRun");
  sounds[1] = -1;
  sounds[MSOUND_PRODUCE] = FindSoundName("AmbMatCenProduce");
  script_scale = 1.0f;
  phase = MPHASE_IDLE;
  phase_timer = 0;
  status = 0;
  num_produced = 0;
  last_prod_slot = -1;
  script_time = 0;
  cur_prod_slot = -1;
  next_prod_time = 0;
  run_sound = -1;
  next_activation_check = 0;
  was_active = 0;
  last_prod_handle = -1;
  // With max_produced at 0 the choice ends at once with MSTAT_DONE, as 0 produced is already 0 or
  // more. A new matcen therefore stays idle until a limit and production slots are set.
  SettleCreationAndNextSlot();
}

matcen::~matcen() { delete[] alive_handles; }

// The creation point, and, when no production is under way, a fresh choice of the next slot.
void matcen::SettleCreationAndNextSlot() {
  ComputeCreatePnt();
  // A production under way keeps its slot, because ProduceObject reads cur_prod_slot when the pre
  // phase ends. Choosing again here could swap the kind after its effect has begun to show.
  if (phase == MPHASE_IDLE) {
    cur_prod_slot = -1;
    next_prod_time = 0;
    ComputeNextProdInfo();
  }
}

// ---- Rooms and sounds ----

// The room of create_point: create_room, or for an outside room the terrain cell under the point
// (-1 off the grid).
int matcen::CreatePointRoom() const {
  // Also the way out for a create_room of -1 or an unused room: the number is returned as it is,
  // and callers test for -1.
  if (!room_used(create_room) || !(Room_table[create_room].flags & RF_EXTERNAL)) return create_room;
  const float x = create_point.x / TERRAIN_CELL_SIZE;
  const float z = create_point.z / TERRAIN_CELL_SIZE;
  if (!(x >= 0 && x < TERRAIN_SIZE && z >= 0 && z < TERRAIN_SIZE)) return -1;
  // Cells are numbered row by row along x. A point 3.7 cells along x and 2.1 along z falls in cell
  // 3 + 2 * TERRAIN_SIZE.
  return MAKE_ROOMNUM(static_cast<int>(x) + static_cast<int>(z) * TERRAIN_SIZE);
}

void matcen::StartRunSound() {
  // For an object the sound is tied to the object itself and can move with it; otherwise it is
  // placed once at the creation point. If the object is gone no sound starts and run_sound keeps
  // its old value.
  if (attach_type == MATTACH_OBJECT) {
    object* obj = ObjGet(static_cast<uint32_t>(attach));
    if (obj) run_sound = Sound_system.Play3dSoundAtObject(sounds[MSOUND_RUN], RUN_PRIORITY, obj, 1.0f);
    return;
  }
  if (!Sound_system.IsRunning()) {
    run_sound = -1;
    return;
  }
  placed_sound at(create_point, CreatePointRoom());
  run_sound = Sound_system.Play3dSound(sounds[MSOUND_RUN], RUN_PRIORITY, &at.place, 1.0f);
}

void matcen::StopRunSound() {
  if (Sound_system.IsRunning()) Sound_system.StopSoundLooping(run_sound);
}

// ---- Status and the choice of a slot ----

bool matcen::SetStatus(uint32_t mask, bool set) {
  // Taken before the bits change, so the comparison at the end sees a real switch. Setting
  // MSTAT_ACTIVE on a matcen that is already active does not start a second run sound.
  was_active = (status & MSTAT_ACTIVE) ? 1 : 0;
  // MSTAT_DONE is the result of ComputeNextProdInfo and not a caller's choice, so it is dropped
  // from the mask here.
  mask &= ~(STATUS_RESERVED_10 | MSTAT_DONE);
  if (set) {
    status |= mask;
    // Switching on an idle matcen starts the slot's delay afresh, so time spent inactive does not
    // count towards the first production.
    if (phase == MPHASE_IDLE && (mask & MSTAT_ACTIVE) && !was_active) ComputeNextProdInfo();
  } else {
    status &= ~mask;
  }
  if ((status & MSTAT_ACTIVE) && !was_active)
    StartRunSound();
  else if (!(status & MSTAT_ACTIVE) && was_active)
    StopRunSound();
  return true;
}

// Picks the slot for the next production and sets the earliest time for it. A disabled matcen
// returns before anything changes, so its old slot, time and MSTAT_DONE stay as they were.
bool matcen::ComputeNextProdInfo() {
  if (status & MSTAT_DISABLED) return false;
  // Done is worked out anew on each call, which is how a raised limit or an added slot gets a
  // finished matcen going again.
  status &= ~MSTAT_DONE;
  if (max_produced != -1 && num_produced >= max_produced) {
    LOG_DEBUG("MATCEN: Done");
    status |= MSTAT_DONE;
    return false;
  }
  const int slots = std::clamp<int>(num_prod_types, 0, MAX_PROD_TYPES);
  // A prod_max of -1 means no limit for the slot. An id of -1 still qualifies: such a slot takes
  // its turn and is counted, but ProduceObject creates nothing for it.
  auto eligible = [this](int i) { return (prod_max[i] == -1 || prod_count[i] < prod_max[i]) && prod_id[i] >= -1; };
  int chosen = -1;
  if (status & MSTAT_RANDOM_ORDER) {
    int64_t sum = 0;
    for (int i = 0; i < slots; i++)
      if (eligible(i)) sum += prod_weight[i];
    if (sum > 0) {
      // Draws in proportion to weight by walking down the list. With weights 100, 50 and 50 the
      // sum is 200; a draw of 120 leaves 20 after the first slot and -30 after the second, so the
      // second is chosen.
      int64_t r = game_rand() % sum;
      for (int i = 0; i < slots && chosen < 0; i++) {
        if (!eligible(i)) continue;
        r -= prod_weight[i];
        if (r < 1) chosen = i;
      }
    }
  } else {
    // Fixed order: the heaviest slot is taken until its own limit is used up, then the next
    // heaviest; equal weights go to the lower index. With weights 100, 100, 50 and limits of 3,
    // slot 0 produces three times, then slot 1, then slot 2.
    for (int i = 0; i < slots; i++)
      if (eligible(i) && (chosen < 0 || prod_weight[i] > prod_weight[chosen])) chosen = i;
  }
  if (chosen < 0) {
    cur_prod_slot = -1;
    status |= MSTAT_DONE;
    return false;
  }
  cur_prod_slot = chosen;
  next_prod_time = Game_time + prod_time[chosen];
  return true;
}

bool matcen::RestartProduction() {
  phase_timer = 0;
  phase = MPHASE_IDLE;
  // With the count at 0, DoRenderFrame makes new effects in the next pre phase instead of moving
  // the old ones.
  num_effect_sets = 0;
  ComputeNextProdInfo();
  return false;
}

bool matcen::PurgeAliveHandles() {
  if (!alive_handles) {
    num_alive = 0;
    return true;
  }
  // Packs the living handles to the front in place. kept never runs ahead of i, so no handle is
  // overwritten before it is read, and the order of age is kept.
  int kept = 0;
  const int n = std::clamp<int>(num_alive, 0, std::max<int>(max_alive, 0));
  for (int i = 0; i < n; i++)
    if (ObjGet(static_cast<uint32_t>(alive_handles[i]))) alive_handles[kept++] = alive_handles[i];
  num_alive = static_cast<int16_t>(kept);
  return true;
}

void matcen::AddAliveHandle(int handle) {
  // Without a limit nothing is recorded, and a full list drops the handle rather than write past
  // its end.
  if (max_alive > 0 && alive_handles && num_alive >= 0 && num_alive < max_alive) alive_handles[num_alive++] = handle;
}

// ---- Activation ----

bool matcen::PlayerNear(const object* ship) const {
  if (create_room == -1) return false;
  const float distance = vm_Distance(&ship->pos, &create_point);
  // Out of doors rooms say nothing about closeness, so distance alone decides.
  if (ROOMNUM_OUTSIDE(create_room) || (room_used(create_room) && (Room_table[create_room].flags & RF_EXTERNAL)))
    return distance <= NEAR_DISTANCE;
  if (!room_used(create_room)) return false;
  if (ship->room == create_room) return true;
  const room& rm = Room_table[create_room];
  // Indoors the ship counts as near when it is one portal away, whatever the distance. A portal
  // with a negative connect_room has no neighbour to compare, so there the distance limit applies
  // instead.
  for (int p = 0; p < rm.num_portals; p++) {
    const int other = rm.portals[p].connect_room;
    if (other < 0 && distance <= NEAR_DISTANCE) return true;
    if (other == ship->room) return true;
  }
  return false;
}

void matcen::CheckActivation() {
  // For a draw between 0 and 32767 the next check comes 3.5 to 4.5 seconds later. The random part
  // keeps matcens from all doing their checks, some of which cast rays, in the same frame.
  next_activation_check = Game_time + 4.0f + static_cast<float>(game_rand()) / 32767.0f - 0.5f;
  was_active = (status & MSTAT_ACTIVE) ? 1 : 0;
  // A latched matcen stays active without another test. One with script activation matches none of
  // these branches, so the state given through SetStatus stands.
  if (status & MSTAT_LATCHED) {
    status |= MSTAT_ACTIVE;
  } else if (activation == MACT_PLAYER_NEAR || activation == MACT_PLAYER_NEAR_LATCH) {
    status &= ~MSTAT_ACTIVE;
    if (Player_object && PlayerNear(Player_object)) status |= MSTAT_ACTIVE;
  } else if (activation == MACT_PLAYER_VISIBLE || activation == MACT_PLAYER_VISIBLE_LATCH) {
    status &= ~MSTAT_ACTIVE;
    const int room = CreatePointRoom();
    if (Player_object && room != -1) {
      fvi_request req{};
      req.p0 = &create_point;
      req.p1 = &Player_object->pos;
      req.start_room = room;
      req.radius = 0;
      req.this_object = -1;
      req.flags = SIGHT_QUERY;
      fvi_result res{};
      // The ray runs from the creation point to the ship; hitting nothing on the way means the
      // ship is in view.
      if (fvi_FindIntersection(&req, &res) == HK_NONE) status |= MSTAT_ACTIVE;
    }
  }
  if (status & MSTAT_ACTIVE) {
    if (!was_active) StartRunSound();
    if (activation == MACT_PLAYER_NEAR_LATCH || activation == MACT_PLAYER_VISIBLE_LATCH) status |= MSTAT_LATCHED;
  } else if (was_active) {
    StopRunSound();
  }
}

// ---- The creation point ----

float matcen::PushOutDistance() const {
  // The product needs room for its own radius plus 1, so a kind of size 4 is kept 5 away. Without
  // a valid slot and kind the fixed 8 is used.
  if (cur_prod_slot >= 0 && cur_prod_slot < num_prod_types && cur_prod_slot < MAX_PROD_TYPES &&
      kind_used(prod_id[cur_prod_slot]))
    return Object_info[prod_id[cur_prod_slot]].size + 1.0f;
  return 8.0f;
}

// create_point = the mean of the first count spawn centres, moved out in front of each spawn
// face or gun that it lies too close to.
void matcen::PushOutFromSpawns(int count) {
  // count must be above 0, since the mean divides by it; both callers fall back to another point
  // when they found no spawn.
  vector mean{0, 0, 0};
  for (int k = 0; k < count; k++) mean += spawn_centres[k];
  create_point = mean / static_cast<float>(count);
  const float push = PushOutDistance();
  for (int k = 0; k < count; k++) {
    // The dot product is the signed distance in front of the face, provided the normal has length
    // 1. With a push of 5, a point 2 in front moves 3 along the normal. Spawns are handled in
    // turn, so a later push can shift the point relative to an earlier face.
    const float in_front = (create_point - spawn_centres[k]) * spawn_normals[k];
    if (in_front < push) create_point += spawn_normals[k] * (push - in_front);
  }
}

void matcen::ComputeCreatePnt() {
  // With this bit the point and the room belong to the script. Every recalculation leaves them
  // alone, including those made by the getters and by ProduceObject.
  if (status & MSTAT_MANUAL_CREATE_POINT) return;
  const int spawns = std::clamp(num_spawn_points, 0, MAX_SPAWN_PNTS);
  if (attach_type == MATTACH_ROOM && room_used(attach)) {
    const room& rm = Room_table[attach];
    int k = 0;
    // Spawn points that name no face of the room are skipped and the rest packed together, so
    // entry k of the centres need not belong to entry k of spawn_points.
    for (int i = 0; i < spawns; i++) {
      const int f = spawn_points[i];
      if (f < 0 || f >= rm.num_faces) continue;
      const face& fc = rm.faces[f];
      vector centre{0, 0, 0};
      int n = 0;
      for (int v = 0; v < fc.num_verts; v++) {
        const int vi = fc.vert_indices[v];
        if (vi < 0 || vi >= rm.num_verts) continue;
        centre += rm.verts[vi];
        n++;
      }
      if (n == 0) continue;
      spawn_centres[k] = centre / static_cast<float>(n);
      spawn_normals[k] = fc.normal;
      k++;
    }
    if (k > 0)
      PushOutFromSpawns(k);
    else
      create_point = rm.path_point;
    create_room = attach;
  } else if (attach_type == MATTACH_OBJECT) {
    object* obj = ObjGet(static_cast<uint32_t>(attach));
    // The object is gone, so the last known point and room are kept.
    if (!obj) return;
    int k = 0;
    for (int i = 0; i < spawns; i++) {
      vector pos, dir;
      if (!WeaponCalcGun(&pos, &dir, obj, spawn_points[i])) continue;
      spawn_centres[k] = pos;
      spawn_normals[k] = dir;
      k++;
    }
    if (k > 0)
      PushOutFromSpawns(k);
    else
      create_point = obj->pos;
    // The pushed out point may lie in another room than the object. The trace from the object's
    // position to the point finds the room it ends in, and end_room is preset to the object's room
    // as the starting value.
    fvi_request req{};
    req.p0 = &obj->pos;
    req.p1 = &create_point;
    req.start_room = obj->room;
    req.radius = 0;
    req.this_object = -1;
    req.flags = PLACE_QUERY;
    fvi_result res{};
    res.end_room = obj->room;
    fvi_FindIntersection(&req, &res);
    create_room = res.end_room;
  }
}

// ---- The production cycle ----

bool matcen::StartObjProd() {
  if (cur_prod_slot == -1 || !(prod_max[cur_prod_slot] < prod_count[cur_prod_slot])) ComputeNextProdInfo();
  // Tested after the choice above, because that choice may just have set MSTAT_DONE.
  if (status & (MSTAT_DISABLED | MSTAT_HOLD | MSTAT_DONE)) return false;
  if (phase != MPHASE_IDLE || !(status & MSTAT_ACTIVE)) return false;
  if (max_produced != -1 && num_produced >= max_produced) {
    LOG_DEBUG("MATCEN: Done");
    status |= MSTAT_DONE;
    return false;
  }
  if (cur_prod_slot == -1) return false;
  if (Sound_system.IsRunning()) {
    placed_sound at(create_point, CreatePointRoom());
    const int h = Sound_system.Play3dSound(sounds[MSOUND_PRODUCE], PRODUCE_PRIORITY, &at.place, 1.0f);
    // The handle is not kept, so nothing could stop this sound later; looping is switched off
    // straight away.
    if (h != -1) Sound_system.StopSoundLooping(h);
  }
  status &= ~STATUS_RESERVED_10;
  phase_timer = 0;
  phase = MPHASE_PRE;
  num_effect_sets = 0;
  return true;
}

namespace {

// Sets an AI kind that does not start flying down on the floor under it; true when it moved.
bool set_down_on_floor(object* obj, int objnum) {
  vector ground;
  // Without a ground point there is nothing to rest on the floor, so the object stays where it was
  // created.
  if (!PhysCalcGround(&ground, nullptr, obj, 0)) return false;
  const vector up = obj->orient.uvec;
  const vector end = obj->pos - up * 2000.0f;
  const int32_t ignore[2] = {objnum, -1};
  fvi_request req{};
  req.p0 = &obj->pos;
  req.p1 = &end;
  req.start_room = obj->room;
  req.radius = 0;
  req.this_object = static_cast<int16_t>(objnum);
  req.ignore_list = ignore;
  req.flags = FLOOR_QUERY;
  fvi_result res{};
  if (fvi_FindIntersection(&req, &res) == HK_NONE) return false;
  // Both heights are measured from the object's position along its own up vector. With the floor
  // at -10 and the ground point at -2 the difference is -8, and moving down by 8 brings the ground
  // point onto the floor.
  const float difference = (res.hit_point - obj->pos) * up - (ground - obj->pos) * up;
  if (difference == 0) return false;
  const vector pos = obj->pos + up * difference;
  ObjSetPos(obj, &pos, obj->room);
  obj->flags |= OBJECT_SET_DOWN;
  return true;
}

}  // namespace

// Ends the pre phase: creates the object, announces it and starts the post phase. The bookkeeping
// at the end runs even if nothing was created, so a slot that fails uses up its quota instead of
// being tried without end.
void matcen::ProduceObject() {
  uint32_t parent = OBJECT_HANDLE_NONE;
  if (attach_type == MATTACH_OBJECT) {
    object* owner = ObjGet(static_cast<uint32_t>(attach));
    if (owner && (owner->control_type == CT_AI || owner->type == OBJ_PLAYER)) parent = owner->handle;
  }
  // Worked out again right before use, as the owner may have moved and the distance from the
  // spawns depends on the size of the chosen kind.
  ComputeCreatePnt();
  matrix orient;
  vm_SetIdentity(&orient);
  if (Player_object) {
    vector to_ship = Player_object->pos - create_point;
    // The product faces the local ship. If the ship sits exactly on the point there is no
    // direction, and the identity orientation remains.
    if (vm_Normalize(&to_ship) > 0) vm_MatrixFromForward(&orient, &to_ship);
  }
  const int slot = cur_prod_slot;
  const int kind = (slot >= 0 && slot < MAX_PROD_TYPES) ? prod_id[slot] : -1;
  int objnum = -1;
  if (kind_used(kind)) {
    Matcen_producing_object = true;
    objnum = ObjCreate(static_cast<uint8_t>(Object_info[kind].type), static_cast<uint16_t>(kind), CreatePointRoom(),
                       &create_point, &orient, parent);
    Matcen_producing_object = false;
  }
  uint32_t handle = OBJECT_HANDLE_NONE;
  if (objnum >= 0) {
    object* obj = &Objects[objnum];
    handle = obj->handle;
    const object_info& info = Object_info[kind];
    if ((info.flags & OIF_CONTROL_AI) && info.ai && info.ai->movement_class != FLYING_MOVEMENT &&
        set_down_on_floor(obj, objnum))
      create_point = obj->pos;
    if (obj->effects) {
      obj->effects->flags |= EF_FADING_IN;
      obj->effects->fade_time = obj->effects->fade_total = 1.0f;
    }
    // Comes after the set down and the fade setup, so the object already has its final position
    // when it is sent.
    if (NetworkServer()) MultiSendObject(obj);
    Daravu_InitObjectScripts(obj, true);
    if (IsGenericType(obj->type) && info.sounds[0] > 0) {
      Sound_system.Play3dSoundAtObject(info.sounds[0], 0, obj, 1.0f);
      if (NetworkGame()) MultiPlay3dSound(info.sounds[0], objnum, 0);
      DemoWrite3dSound(objnum, info.sounds[0], 1.0f);
    }
    AddAliveHandle(static_cast<int>(handle));
  }
  if (!NetworkClient()) {
    ScriptEventInfo info{};
    // Still OBJECT_HANDLE_NONE when the creation failed; scripts get the event in that case too.
    info.matcen_created.it_handle = static_cast<int32_t>(handle);
    info.matcen_created.id = FindMatcenIndex(name);
    Daravu_SendLevelEvent(SEV_MATCEN_CREATED, &info);
  }
  last_prod_handle = static_cast<int32_t>(handle);
  status |= MSTAT_PRODUCED;
  last_prod_slot = slot;
  if (slot >= 0 && slot < MAX_PROD_TYPES) prod_count[slot]++;
  num_produced++;
  phase_timer = 0;
  phase = MPHASE_POST;
  num_effect_sets = 0;
}

void matcen::DamageShipsInSpawnArea() {
  object* ships[MAX_NET_PLAYERS];
  int n = 0;
  if (NetworkGame()) {
    for (int s = 0; s < MAX_NET_PLAYERS && s < MAX_PLAYERS; s++) {
      if (!(NetPlayers[s].flags & NPF_CONNECTED) || NetPlayers[s].join_state < SPAWN_JOIN_STATE) continue;
      const int objnum = Players[s].objnum;
      if (objnum >= 0 && objnum < MAX_OBJECTS) ships[n++] = &Objects[objnum];
    }
  } else if (Player_object) {
    ships[n++] = Player_object;
  }
  // Compared with the ship's room number below. Outside this is a single terrain cell, so a ship
  // across the cell border is left alone even when it is close.
  const int room = CreatePointRoom();
  if (room == -1) return;
  for (int i = 0; i < n; i++) {
    object* ship = ships[i];
    if (ship->type == OBJ_GHOSTPLAYER || ship->type == OBJ_NONE || ship->room != room) continue;
    if (vm_Distance(&ship->pos, &create_point) - ship->size >= SPAWN_AREA) continue;
    if (!NetworkClient())
      ApplyDamageToPlayer(ship, ship, DAMAGE_ENERGY, Frametime * SPAWN_DAMAGE_PER_SECOND, 0, DAMAGE_WEAPON_NONE, true);
    // Damage goes to all the listed ships within reach, but the push changes the local ship alone.
    if (ship != Player_object || (ship->phys.phys_flags & PHYS_NO_PUSH)) continue;
    vector away = ship->pos - create_point;
    vm_Normalize(&away);
    const vector force = away * SPAWN_PUSH;
    vector new_pos, new_vel, moved;
    // Lets the physics work out what the push does over one frame. Just the resulting velocity is
    // taken; the predicted position is dropped and the ship moves in its normal step.
    PhysPredictPosition(ship, &new_pos, &new_vel, &moved, &force, Frametime);
    ship->phys.velocity = new_vel;
  }
}

// Runs the cycle idle, pre, post and back to idle, with phase_timer counting the time in the
// current phase. Idle waits for activation and next_prod_time, pre ends in ProduceObject, and post
// ends with the choice of the next slot.
void matcen::DoFrame() {
  // A demo that plays brings the matcen's objects in its own creation records.
  if (NetworkClient() || DemoState == DS_PLAYING || attach_type == MATTACH_NONE) return;
  // Disabling stops a matcen between productions; one that has already begun runs through to the
  // end of its post phase.
  if (phase == MPHASE_IDLE && (status & MSTAT_DISABLED)) return;
  if (attach_type == MATTACH_OBJECT) {
    object* obj = ObjGet(static_cast<uint32_t>(attach));
    if (!obj) {
      // Without its object the matcen detaches itself, and the test at the top then skips it until
      // a script sets an attach type again.
      attach_type = MATTACH_NONE;
      phase_timer = 0;
      phase = MPHASE_IDLE;
      num_effect_sets = 0;
      return;
    }
    const bool moves = obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING;
    if ((phase != MPHASE_IDLE && moves) || (status & MSTAT_FOLLOW_OBJECT)) ComputeCreatePnt();
  }
  phase_timer += Frametime;
  // Must come before the limit test in the idle phase, so that a product that has died frees its
  // place in the same frame.
  if (max_alive > 0) PurgeAliveHandles();
  switch (phase) {
    case MPHASE_PRE:
      if (phase_timer >= pre_prod_time) ProduceObject();
      break;
    case MPHASE_POST:
      // ProduceObject sets this bit, and it is cleared on the next frame, so it marks a fresh
      // product for about one frame.
      status &= ~MSTAT_PRODUCED;
      if (phase_timer >= post_prod_time) {
        phase_timer = 0;
        phase = MPHASE_IDLE;
        num_effect_sets = 0;
        ComputeNextProdInfo();
      }
      break;
    default:
      // Held, done or at its limit of living products: no activation check and no new production.
      // Only done also ends the active state and its sound; the other two just wait.
      if ((status & (MSTAT_HOLD | MSTAT_DONE)) || num_alive == max_alive) {
        if ((status & MSTAT_ACTIVE) && (status & MSTAT_DONE)) {
          StopRunSound();
          status &= ~MSTAT_ACTIVE;
        }
      } else {
        if (Game_time >= next_activation_check) CheckActivation();
        if ((status & MSTAT_ACTIVE) && Game_time >= next_prod_time && cur_prod_slot >= 0) StartObjProd();
      }
      break;
  }
  if (!(status & MSTAT_NO_SPAWN_DAMAGE) && (phase == MPHASE_PRE || phase == MPHASE_POST)) DamageShipsInSpawnArea();
}

// ---- Drawing the production effect ----

void matcen::DoRenderFrame() {
  // The effect belongs to the time before the object appears. phase_timer drives it, so drawing
  // depends on DoFrame having advanced the phase.
  if (phase != MPHASE_PRE) return;
  if (cur_prod_slot < 0 || cur_prod_slot >= num_prod_types || cur_prod_slot >= MAX_PROD_TYPES) return;
  const int kind = prod_id[cur_prod_slot];
  if (!kind_used(kind)) return;
  const float s = Object_info[kind].size * 1.5f;
  const int spawns = std::clamp(num_spawn_points, 0, MAX_SPAWN_PNTS);
  const int room = CreatePointRoom();
  int sets = 0;
  uint8_t fireball = 0;
  float life = 1.0f;
  uint16_t flags = VF_USES_LIFELEFT | VF_EXPAND;
  vector params{1.0f, 1.0f, 0.0f};
  float r = 0, g = 0, b = 0;
  switch (effect_type) {
    case MEFFECT_BOLTS:
      sets = 1, fireball = FB_ELECTRIC_BOLT, life = 0.8f, params = {0.8f, 1.0f, 0.0f};
      r = 0.3f, g = 0.5f, b = 1.0f;
      break;
    case MEFFECT_WAVES:
      sets = 1, fireball = FB_SINE_WAVE;
      r = 0.6f, g = 0.4f, b = 1.0f;
      break;
    case MEFFECT_LIGHTNING:
      sets = 2, fireball = FB_LIGHTNING_BOLT, flags |= VF_FOLLOW_VIEWER, params = {1.0f, 1.0f, 0.5f};
      r = 0.3f, g = 0.5f, b = 1.0f;
      break;
    default: return;
  }
  // One set of effects per frame until the kind's sets are made.
  if (num_effect_sets < sets && num_effect_sets < MAX_MATCEN_EFFECT_SETS) {
    int16_t* made = effect_indices[num_effect_sets];
    for (int k = 0; k < MAX_SPAWN_PNTS; k++) made[k] = -1;
    for (int k = 0; k < spawns; k++) {
      const int n = VisEffectCreate(VIS_FIREBALL, fireball, room, &create_point);
      if (n < 0) continue;
      vis_effect& e = Vis_effects[n];
      e.end_pos = spawn_centres[k];
      e.life_left = e.life_time = life;
      e.flags |= flags;
      e.velocity = params;
      if (effect_type == MEFFECT_LIGHTNING) {
        e.lighting_color = 0x7FFF;
        e.variant = 1;
        // The width is a byte, so it is clamped before the cast. A kind of size 40 gives s = 60
        // and a width of 30.
        e.width = static_cast<uint8_t>(std::clamp(s / 2.0f, 1.0f, 255.0f));
        e.custom_handle = effect_texture;
        e.size = vm_DistanceApprox(&create_point, &spawn_centres[k]);
      }
      made[k] = static_cast<int16_t>(n);
    }
    num_effect_sets++;
  }
  for (int set = 0; set < num_effect_sets && set < MAX_MATCEN_EFFECT_SETS; set++) {
    for (int k = 0; k < spawns; k++) {
      const int n = effect_indices[set][k];
      // The stored index may outlive its effect, so a slot that is free again is skipped. The rest
      // are moved each frame, because the creation point and spawns can move with the attached
      // object.
      if (n < 0 || !Vis_effects || n >= Max_vis_effects || Vis_effects[n].type == VIS_NONE) continue;
      Vis_effects[n].pos = create_point;
      Vis_effects[n].end_pos = spawn_centres[k];
    }
  }
  if (!(pre_prod_time > 0)) return;
  // The ring grows evenly to 1.5 times the kind's size. For size 4, s is 6, and 0.5 seconds into a
  // pre phase of 1.5 the radius is 2.
  const float radius = s * phase_timer / pre_prod_time;
  if (radius > 0) DrawColoredRingNoDepthWrite(&create_point, r, g, b, 0.7f, 0.0f, radius, true, 1);
}

void matcen::Reset() {
  // Settings such as random order, the manual creation point and disabled survive a reset. The
  // phase is not changed either: a matcen in its pre phase starts that phase's time again.
  // Products still alive stay in the list and count towards the limit.
  status &= ~(MSTAT_ACTIVE | MSTAT_HOLD | MSTAT_DONE | MSTAT_LATCHED | STATUS_SCRIPT_BITS);
  num_produced = 0;
  script_time = 0;
  was_active = 0;
  next_activation_check = 0;
  phase_timer = 0;
  last_prod_slot = -1;
  for (int32_t& c : prod_count) c = 0;
  last_prod_handle = -1;
  SettleCreationAndNextSlot();
}

// ---- Script accessors ----

void matcen::GetName(char* buffer) const {
  // The buffer must have room for MATCEN_NAME_LEN characters, including the end mark.
  if (buffer) snprintf(buffer, MATCEN_NAME_LEN, "%s", name);
}

bool matcen::SetName(const char* text) {
  if (!text) return false;
  snprintf(name, sizeof name, "%s", text);
  return true;
}

bool matcen::SetMaxProduced(int n) {
  if (n < -1) return false;
  max_produced = n;
  // A higher limit can reopen a finished matcen: with 3 produced, going from 3 to 5 clears
  // MSTAT_DONE if a slot still qualifies.
  ComputeNextProdInfo();
  return true;
}

bool matcen::SetAttach(int value) {
  attach = value;
  // Reads attach under the current attach type, so the type should be set first; SetAttachType
  // does not recalculate the point itself.
  ComputeCreatePnt();
  return true;
}

bool matcen::SetAttachType(int t) {
  if (t < 0 || t > MATTACH_NONE) return false;
  attach_type = static_cast<uint8_t>(t);
  return true;
}

bool matcen::SetActivation(int m) {
  if (m < 0 || m > MACT_PLAYER_VISIBLE_LATCH) return false;
  activation = static_cast<uint8_t>(m);
  return true;
}

bool matcen::SetNumSpawnPoints(int n) {
  if (n < 0 || n > MAX_SPAWN_PNTS) return false;
  num_spawn_points = n;
  ComputeCreatePnt();
  return true;
}

vector matcen::GetCreatePoint() {
  // Recalculates first, so the caller gets the point for the object's present position and not
  // that of the last frame.
  ComputeCreatePnt();
  return create_point;
}

bool matcen::SetCreatePoint(const vector* v) {
  // Refused without the manual bit, since the next ComputeCreatePnt would overwrite the point.
  // Scripts must set that bit through SetStatus first.
  if (!v || !(status & MSTAT_MANUAL_CREATE_POINT)) return false;
  create_point = *v;
  return true;
}

int matcen::GetCreateRoom() {
  ComputeCreatePnt();
  return create_room;
}

bool matcen::SetCreateRoom(int r) {
  if (!(status & MSTAT_MANUAL_CREATE_POINT)) return false;
  create_room = r;
  return true;
}

int matcen::GetSpawnPoint(int i) const { return (i >= 0 && i < MAX_SPAWN_PNTS) ? spawn_points[i] : -1; }

bool matcen::SetSpawnPoint(int i, int v) {
  if (i < 0 || i >= MAX_SPAWN_PNTS) return false;
  // The value is a face index when attached to a room and a gun index when attached to an object;
  // values that fit neither are skipped when the point is computed.
  spawn_points[i] = v;
  ComputeCreatePnt();
  return true;
}

bool matcen::SetNumProdTypes(int n) {
  if (n < 0 || n > MAX_PROD_TYPES) return false;
  const bool raised = n > num_prod_types;
  num_prod_types = static_cast<int8_t>(n);
  // More slots can give a finished matcen something to produce again; fewer slots take effect at
  // the next choice.
  if (raised && (status & MSTAT_DONE)) ComputeNextProdInfo();
  return true;
}

bool matcen::GetProdInfo(int i, int* id, int* weight, float* time, int* max) const {
  if (i < 0 || i >= MAX_PROD_TYPES) return false;
  if (id) *id = prod_id[i];
  if (weight) *weight = prod_weight[i];
  if (time) *time = prod_time[i];
  if (max) *max = prod_max[i];
  return true;
}

bool matcen::SetProdInfo(int i, const int* id, const int* weight, const float* time, const int* max) {
  if (i < 0 || i >= MAX_PROD_TYPES) return false;
  // Null pointers and values out of range leave their field as it is while the others are still
  // applied, and the result is true all the same.
  if (id && *id >= -1) prod_id[i] = *id;
  if (weight && *weight >= 0) prod_weight[i] = *weight;
  if (time && *time >= 0) prod_time[i] = *time;
  if (max && *max >= -1) {
    const bool reopened = *max == -1 && prod_max[i] < -1 && (status & MSTAT_DONE);
    if (reopened) ComputeNextProdInfo();
    prod_max[i] = *max;
  }
  return true;
}

bool matcen::SetScriptScale(float x) {
  // Written as a negated test so that a NaN is refused as well.
  if (!(x >= 0)) return false;
  script_scale = x;
  return true;
}

bool matcen::SetEffectType(int t) {
  if (t < 0 || t > MEFFECT_NONE) return false;
  effect_type = static_cast<uint8_t>(t);
  // Choosing an effect also replaces both phase times, so own times must be set after the effect
  // type.
  pre_prod_time = t == MEFFECT_WAVES ? 0.25f : 1.5f;
  post_prod_time = t == MEFFECT_WAVES ? 0.0f : 1.0f;
  return true;
}

bool matcen::SetEffectTexture(int16_t texture) {
  effect_texture = texture;
  return true;
}

int matcen::GetSound(int i) const { return (i >= 0 && i < MAX_MATCEN_SOUNDS) ? sounds[i] : -1; }

bool matcen::SetSound(int /*i*/, int /*sound*/) { return false; }

bool matcen::SetMaxAlive(int n) {
  if (n != -1 && (n < 1 || n > MAX_MATCEN_ALIVE)) return false;
  int32_t* handles = n > 0 ? new int32_t[n]() : nullptr;
  int keep = 0;
  if (handles && alive_handles) {
    // When the limit shrinks, the oldest handles are kept. With 5 alive and a new limit of 3, the
    // last two objects live on but no longer count.
    keep = std::min<int>(n, std::max<int>(num_alive, 0));
    std::copy(alive_handles, alive_handles + keep, handles);
  }
  delete[] alive_handles;
  alive_handles = handles;
  num_alive = static_cast<int16_t>(keep);
  max_alive = static_cast<int16_t>(n);
  return true;
}

bool matcen::SetPreProdTime(float x) {
  if (!(x >= 0 && x <= 2)) return false;
  pre_prod_time = x;
  return true;
}

bool matcen::SetPostProdTime(float x) {
  if (!(x >= 0 && x <= 2)) return false;
  post_prod_time = x;
  return true;
}
