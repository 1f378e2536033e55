// Shots in flight and at their end: the weapon object's frame, homing, smoke and particles, growth,
// the explosion of an impact or detonation, the children it throws and the robot it releases.
#include "player/weapon_flight.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "ai/ai_record.h"
#include "files/texture.h"
#include "common/game_detail.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/shockwave.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "objects/vis_effect.h"
#include "physics/fvi.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/weapon.h"
#include "player/weapon_calls.h"
#include "player/weapon_fire.h"
#include "scripting/script_events.h"
#include "gamesound/hlsound.h"
#include "world/boa.h"
#include "world/room.h"

const float Homing_turn_scale[5] = {0.2f, 0.7f, 1.0f, 1.2f, 1.4f};

namespace {

// Shot physics flags the movement records do not name.
constexpr uint32_t SHOT_GUIDED = 0x100000;
// Rays of the homing checks: objects, doors only, no end room; the search also passes 0x4.
constexpr uint32_t HOMING_RAY_FLAGS = FVIQ_OBJECTS | FVIQ_ONLY_DOORS | FVIQ_NO_END_ROOM;
constexpr uint32_t SEARCH_RAY_FLAGS = HOMING_RAY_FLAGS | 0x4;
// The missile-lock warning among the fixed sounds.
constexpr int SOUND_MISSILE_LOCK = 10;
// Homing distances: a target this close is kept without checks; beyond the far one it is lost.
constexpr float HOMING_CLOSE = 15.0f;
constexpr float HOMING_FAR = 500.0f;
constexpr float LOCK_WARNING_FAR = 250.0f;
constexpr float CHECK_INTERVAL = 0.25f;
constexpr float SEARCH_INTERVAL = 0.2f;
constexpr float SPAWN_TARGET_RANGE = 250.0f;
// The chaff robot kind, and the chance a searching missile takes it in single play.
constexpr uint16_t CHAFF_ID = 1;
constexpr int CHAFF_TOSS = 0x1fff;
// Drag of a shot whose thrust ran out.
constexpr float COAST_DRAG = 0.005f;
constexpr float PARENT_IMMUNITY_TIME = 3.0f;
constexpr float HOMING_START_DELAY = 0.1f;
// Width of a smoke trail segment.
constexpr uint8_t SMOKE_SEGMENT_WIDTH = 4;
constexpr uint16_t VF_EXPLODE_VARIANT = VF_EXPAND;

bool is_shot(const object* obj) { return obj && obj->type == OBJ_WEAPON && obj->id < MAX_WEAPONS; }
bool has_physics(const object* obj) { return obj->movement_type == MT_PHYSICS; }

object* live(uint32_t handle) {
  object* o = ObjGet(handle);
  return o && !(o->flags & OF_DEAD) ? o : nullptr;
}

bool cloaked(const object* obj) { return obj->effects && (obj->effects->flags & EF_CLOAKED); }

bool dead_player(const object* obj) {
  return obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS && (Players[obj->id].flags & PLAYER_FLAGS_DEAD);
}

// What a shot may home on or throw its children at: robots, player ships and buildings with AI.
bool homing_kind(const object* obj) {
  return obj->type == OBJ_ROBOT || obj->type == OBJ_PLAYER || (obj->type == OBJ_BUILDING && obj->ai);
}

// The 15-bit colour of three 0..1 channels, red highest.
uint16_t color15(const float rgb[3]) {
  auto channel = [](float f) {
    const float v = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
    return static_cast<int>(v * 255.0f) >> 3;
  };
  return static_cast<uint16_t>(channel(rgb[0]) << 10 | channel(rgb[1]) << 5 | channel(rgb[2]));
}

// Whether a ray from a to b of the given flags reaches b, ignoring the shot itself.
bool ray_clear(const object* from, const object* to, uint32_t flags) {
  fvi_request req{};
  req.p0 = &from->pos;
  req.p1 = &to->pos;
  req.start_room = from->room;
  req.this_object = static_cast<int16_t>(OBJNUM(from));
  req.flags = flags;
  fvi_result res{};
  return fvi_FindIntersection(&req, &res) == HK_NONE;
}

// Unit direction and gap (distance less both sizes) from h to t.
float gap_to(const object* h, const object* t, vector* dir) {
  *dir = t->pos - h->pos;
  const float d = vm_Normalize(dir);
  return d - t->size - h->size;
}

void lock_warning(object* shot, object* target, float gap) {
  const weapon& w = Weapons[shot->id];
  if (target != Player_object || (w.flags & WF_NO_LOCK_WARNING) || (shot->phys.phys_flags & SHOT_GUIDED)) return;
  float interval = 1.0f, volume = 0.5f;
  if (!(gap > LOCK_WARNING_FAR)) {
    const float r = gap / LOCK_WARNING_FAR;
    interval = r;
    volume = (1.0f - r) * 0.5f + 0.5f;
    if (r < 0.05f) {
      interval = 0.05f;
      volume = 1.0f;
    }
  }
  if (Player_num < 0 || Player_num >= MAX_PLAYERS) return;
  player& me = Players[Player_num];
  if (!(Game_time > me.lock_warning_time + interval) || !ray_clear(shot, target, HOMING_RAY_FLAGS)) return;
  Sound_system.Play2dSound(SOUND_MISSILE_LOCK, volume);
  me.lock_warning_time = Game_time;
}

// Whether a searching missile takes this chaff: one search in four in single play; in a network
// game the chaff's number decides, so that every machine agrees.
bool chaff_attracts(int objnum) {
  if (!NetworkGame()) return game_rand() < CHAFF_TOSS;
  // The client's map from local to server numbers is the multiplayer code's; until it exists the
  // local number stands in for it (the server's numbers are the same for objects it created).
  return objnum % 4 == 0;
}

// One candidate of a search that needs a clear ray to become the target.
struct ray_candidate {
  float dot;
  int objnum;
};

struct search_state {
  object* h;
  object* owner;
  object* owner_top;
  vector fwd;
  float fov;
};

// The costlier tests of an object in the cone: not cloaked, its room seen from the shot's, and
// an enemy of the owner's top. None has side effects, so a candidate's may wait until it is
// the best left.
bool may_target(const search_state& s, object* c) {
  return !cloaked(c) && BOACanSeeRoom(s.h->room, c->room) && AIIsEnemyOf(ObjGetUltimateParent(c), s.owner_top);
}

// A cone narrower than 180 degrees holds only what lies ahead, and for that the cone test needs no
// square root: ahead / |v| > fov is ahead^2 > fov^2 |v|^2.
inline bool ahead_in_cone(float ahead, float dist2, float fov) {
  return ahead > 0 && ahead * ahead > fov * fov * dist2;
}

// The first look at slots first..last (all of them, or those of `marks` when given): appends to
// `out`, in slot order, every slot that consider() might not turn down at its first tests (a used,
// living slot other than the owner's, of a kind that may be homed on, and within the cone when the
// cone is narrower than 180 degrees); returns how many. It reads only the type, flags and position
// at the head of each record and writes every slot, counting only those kept, so the walk has no
// branch to mispredict and the reads of many records are in flight at once: about a quarter of
// them pass, at random, and the branches of consider() cost more than the reads. Nothing here has
// a side effect, and consider() makes every test again on the slots kept, so the choice and the
// random draws are those of consider() over every slot.
int first_look(const search_state& s, int first, int last, const uint64_t* marks, int16_t* out) {
  const int owner = OBJNUM(s.owner);
  const float hx = s.h->pos.x, hy = s.h->pos.y, hz = s.h->pos.z;
  const float fx = s.fwd.x, fy = s.fwd.y, fz = s.fwd.z;
  const float fov = s.fov;
  const bool wide = fov < 0;
  int n = 0;
  auto look = [&](int i) {
    const object& c = Objects[i];
    const unsigned t = c.type;
    const bool kind = (t == OBJ_ROBOT) | (t == OBJ_PLAYER) | (t == OBJ_BUILDING);
    const vector v{c.pos.x - hx, c.pos.y - hy, c.pos.z - hz};
    const float ahead = v.x * fx + v.y * fy + v.z * fz;
    const float dist2 = v.x * v.x + v.y * v.y + v.z * v.z;
    const bool cone = wide | ((ahead > 0) & (ahead * ahead > fov * fov * dist2));
    out[n] = static_cast<int16_t>(i);
    n += kind & !(c.flags & OF_DEAD) & (i != owner) & cone;
  };
  if (marks) {
    for (int w = first >> 6; w <= last >> 6; w++)
      for (uint64_t bits = marks[w]; bits; bits &= bits - 1) {
        const int i = (w << 6) + std::countr_zero(bits);
        if (i > last) break;
        look(i);
      }
  } else {
    for (int i = first; i <= last; i++) look(i);
  }
  return n;
}

// One object of the search, in slot order: the object when it is taken at once (a chaff that wins
// its toss, or anything within 15 units), else null, with a candidate for the ray appended when it
// lies under 500 units (its costlier tests still to come).
object* consider(const search_state& s, int i, ray_candidate* candidates, int* count) {
  object* c = &Objects[i];
  if (c->type == OBJ_NONE || (c->flags & OF_DEAD) || c == s.owner || !homing_kind(c)) return nullptr;
  const vector v = c->pos - s.h->pos;
  const float ahead = v * s.fwd;
  const float dist2 = v * v;
  const float fov = s.fov;
  if (fov >= 0 && !ahead_in_cone(ahead, dist2, fov)) return nullptr;
  const float d = std::sqrt(dist2);
  const float dot = d > 0 ? ahead / d : s.fwd.x;
  if (!(dot > fov)) return nullptr;
  // Chaff and close objects are decided here, in slot order, for the random draws and the first
  // taken; the random draw comes only after every other test.
  if (c->type == OBJ_ROBOT && c->id == CHAFF_ID) return may_target(s, c) && chaff_attracts(i) ? c : nullptr;
  const float gap = d - c->size - s.h->size;
  if (gap < HOMING_CLOSE) return may_target(s, c) ? c : nullptr;
  if (gap < HOMING_FAR && dot > -1.0f) candidates[(*count)++] = {dot, i};
  return nullptr;
}

constexpr int MARK_WORDS = (MAX_OBJECTS + 63) / 64;

// The rooms as the cone test sees them: spheres about their boxes' centres whose radii, the half
// diagonals grown by a thousandth and a unit, hold the boxes with room to spare, so that an object
// at the edge of its room and the rounding of the cone test leave no object of the room inside the
// cone when the sphere lies outside it. Unused rooms and rooms without a proper box get radius -1
// and are never left out. Made again for every room when Room_boxes_epoch moves.
struct room_spheres {
  bool made = false;
  uint32_t epoch = 0;
  float x[MAX_ROOMS], y[MAX_ROOMS], z[MAX_ROOMS], radius[MAX_ROOMS];
};
room_spheres g_spheres;

const room_spheres& spheres() {
  room_spheres& s = g_spheres;
  if (s.made && s.epoch == Room_boxes_epoch) return s;
  s.made = true;
  s.epoch = Room_boxes_epoch;
  for (int r = 0; r < MAX_ROOMS; r++) {
    const room& rp = Room_table[r];
    const vector& lo = rp.bbox_min;
    const vector& hi = rp.bbox_max;
    const vector half = (hi - lo) * 0.5f;
    s.x[r] = lo.x + half.x;
    s.y[r] = lo.y + half.y;
    s.z[r] = lo.z + half.z;
    const bool testable = rp.used && lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z;
    s.radius[r] = testable ? std::sqrt(half * half) * 1.001f + 1.0f : -1.0f;
  }
  return s;
}

// Whether room r lies wholly outside the shot's cone (apex at its position, axis its forward
// vector, fov the cosine of the half angle, 0 to 1, sin_half its sine). Seen from the apex the
// room's sphere spans beta = asin(radius / L) about its centre; it lies outside the cone when its
// centre is more than the cone's half angle plus beta off the axis: along < fov sqrt(L^2 - radius^2)
// - sin_half radius, tested without a square root. Evaluated whole (& and |, not && and ||): about
// half the rooms go each way, and a branch per room would be mispredicted that often.
bool room_outside_cone(const room_spheres& s, int r, const vector& apex, const vector& fwd, float fov, float sin_half) {
  const float wx = s.x[r] - apex.x, wy = s.y[r] - apex.y, wz = s.z[r] - apex.z;
  const float rad = s.radius[r];
  const float along = wx * fwd.x + wy * fwd.y + wz * fwd.z;
  const float l2 = wx * wx + wy * wy + wz * wz;
  const float r2 = rad * rad;
  const float lhs = along + sin_half * rad;
  return (rad >= 0) & (l2 > r2) & ((lhs < 0) | (lhs * lhs < fov * fov * (l2 - r2)));
}

// Marks the slots of the objects linked into the mine rooms the shot may take a target from: those
// its room can see whose boxes meet its cone. False when the whole table is the cheaper (or the
// only right) walk: a shot outside the mine, objects on the terrain, or rooms that hold most of the
// objects anyway.
bool mark_room_objects(const object* h, float fov, uint64_t* marks) {
  const int from = h->room;
  if (from < 0 || from > Highest_room_index || !Room_table[from].used || Terrain_object_count > 0) return false;
  const bool cone = fov >= 0 && fov <= 1;
  const float sin_half = cone ? std::sqrt(1 - fov * fov) : 0.0f;
  const vector apex = h->pos, fwd = h->orient.fvec;
  // Without room visibility every room counts as seen.
  const bool all_seen = !BOA_vis_valid;
  const room_spheres& sp = spheres();
  static int16_t rooms[MAX_ROOMS];
  int nrooms = 0, listed = 0;
  for (int r = 0; r < MAX_ROOMS; r++) {
    const int count = Room_object_counts[r];
    if (count == 0 || (!all_seen && !BOACanSeeRoom(from, r))) continue;
    const bool keep = !cone || !room_outside_cone(sp, r, apex, fwd, fov, sin_half);
    rooms[nrooms] = static_cast<int16_t>(r);
    nrooms += keep;
    listed += keep ? count : 0;
  }
  if (listed * 2 > Num_used_objects) return false;
  std::fill(marks, marks + MARK_WORDS, 0);
  for (int k = 0; k < nrooms; k++) {
    int guard = 0;
    for (int o = Room_table[rooms[k]].objects; o >= 0 && o < MAX_OBJECTS && guard < MAX_OBJECTS;
         o = Objects[o].next, guard++)
      marks[o >> 6] |= uint64_t{1} << (o & 63);
  }
  return true;
}

// The search of a homing shot h whose owner is `owner`: the first chaff that wins its toss or the
// first candidate within 15 units, taken at once; else, of the candidates under 500 units, the one
// most ahead (the lower object number on a tie) that a clear ray reaches. The objects are taken in
// slot order, from the rooms the shot may see and whose boxes meet its cone when the mine allows,
// else from the whole table. The rays are cast only after the walk, best first, so that a search
// costs one ray when the best candidate is in sight; the choice and the random draws are those of
// testing each improving candidate in turn.
object* search_target(object* h, object* owner, float fov) {
  static ray_candidate candidates[MAX_OBJECTS];
  static uint64_t marks[MARK_WORDS];
  int count = 0;
  const search_state s{h, owner, ObjGetUltimateParent(owner), h->orient.fvec, fov};
  static int16_t looked[MAX_OBJECTS];
  const int last = std::min(Highest_object_index, MAX_OBJECTS - 1);
  const int kept = first_look(s, 0, last, mark_room_objects(h, fov, marks) ? marks : nullptr, looked);
  for (int k = 0; k < kept; k++)
    if (object* c = consider(s, looked[k], candidates, &count)) return c;
  // Most ahead first (the lower number on a tie); one that may not be targeted or whose ray is
  // blocked drops out and the next is tried. The best is found by a scan, since it is usually
  // taken. Once it is turned down, the others that may be targeted (a test without side effects,
  // so asking it of all of them first changes nothing) are sorted and their rays cast in turn: a
  // search among many objects that are no one's enemies costs n, and one whose enemies are all
  // behind walls n log n, not n squared. (A dot is never NaN: it passed > fov.)
  if (count == 0) return nullptr;
  const auto before = [](const ray_candidate& a, const ray_candidate& b) {
    return a.dot > b.dot || (a.dot == b.dot && a.objnum < b.objnum);
  };
  int pick = 0;
  for (int k = 1; k < count; k++)
    if (before(candidates[k], candidates[pick])) pick = k;
  object* best = &Objects[candidates[pick].objnum];
  if (may_target(s, best) && ray_clear(h, best, SEARCH_RAY_FLAGS)) return best;
  int left = 0;
  for (int k = 0; k < count; k++)
    if (k != pick && may_target(s, &Objects[candidates[k].objnum])) candidates[left++] = candidates[k];
  std::sort(candidates, candidates + left, before);
  for (int k = 0; k < left; k++) {
    object* c = &Objects[candidates[k].objnum];
    if (ray_clear(h, c, SEARCH_RAY_FLAGS)) return c;
  }
  return nullptr;
}

// The target check and search, forced to run this frame when `force` is set.
object* find_target(object* h, bool force) {
  if (!is_shot(h)) return nullptr;
  const weapon& w = Weapons[h->id];
  auto& ws = h->type_state.weapon;
  object* owner = live(h->parent);
  if (!owner) owner = h;

  if (object* t = live(ws.weapon_track_handle)) {
    vector dir;
    const float gap = gap_to(h, t, &dir);
    bool drop = t->type == OBJ_GHOSTPLAYER || t->type == OBJ_GHOST || dead_player(t) || cloaked(t) ||
                !(dir * h->orient.fvec > w.homing_fov);
    if (!drop) {
      lock_warning(h, t, gap);
      if (gap < HOMING_CLOSE) return t;
      if (!(gap < HOMING_FAR) || !BOACanSeeRoom(h->room, t->room)) {
        drop = true;
      } else if (force || Game_time > ws.weapon_check_time + CHECK_INTERVAL) {
        ws.weapon_check_time = Game_time;
        drop = !ray_clear(h, t, HOMING_RAY_FLAGS);
      }
    }
    if (!drop) return t;
  }
  ws.weapon_track_handle = OBJECT_HANDLE_NONE;

  if (!force && !(Game_time > ws.weapon_check_time + SEARCH_INTERVAL)) return nullptr;
  ws.weapon_check_time = Game_time;
  object* best = search_target(h, owner, w.homing_fov);
  if (best) ws.weapon_track_handle = best->handle;
  return best;
}

void make_effect(weapon_vis_effect& fx) { WeaponCreateVisEffect(&fx); }

void smoke(object* s, const weapon& w) {
  const vector fwd = s->orient.fvec;
  auto& ws = s->type_state.weapon;
  if (w.flags & WF_SMOKE_SEGMENTS) {
    weapon_vis_effect fx{};
    fx.id = FB_LINE_TRAIL;
    fx.room = s->room;
    fx.pos = s->pos - fwd * (s->size / 2);
    fx.end = ws.weapon_tail;
    fx.has_end = true;
    fx.life = 1.0f;
    fx.image = w.smoke_image;
    fx.color = color15(w.smoke_color);
    fx.width = SMOKE_SEGMENT_WIDTH;
    make_effect(fx);
    ws.weapon_tail = fx.pos;
    return;
  }
  const vector start = s->pos - fwd * s->size;
  const vector m = has_physics(s) ? s->phys.velocity * Frametime : vector{0, 0, 0};
  const float len = vm_LengthApprox(&m);
  // One puff a frame for a slow shot, two from 0.125 units a frame on, however fast it flies.
  const int n = len * 4.0f + 1.5f >= 2.0f ? 2 : 1;
  for (int i = 0; i < n; i++) {
    weapon_vis_effect fx{};
    fx.id = FB_CUSTOM_SMOKE;
    fx.room = s->room;
    fx.pos = start - m * (static_cast<float>(i) / static_cast<float>(n));
    fx.image = w.smoke_image;
    fx.age = static_cast<float>(i) * Frametime / static_cast<float>(n);
    if (w.flags & WF_SMOKE_VARIANT) fx.flags = VF_REVERSE;
    make_effect(fx);
  }
}

void particles(object* s, const weapon& w) {
  if (w.particle_count == 0 || w.particle_image < 0) return;
  auto& ws = s->type_state.weapon;
  if (!(Game_time - ws.weapon_time2 > 1.0f / w.particle_count)) return;
  vector p = s->pos - s->orient.fvec * s->size;
  CreateRandomParticles(1, &p, s->room, w.particle_image, w.particle_size, w.particle_life);
  ws.weapon_time2 = Game_time;
}

// The fraction of its life a shot has lived; a life time of 0 or less counts as the whole.
float age_fraction(const object* s) {
  if (!(s->life_time > 0)) return 1.0f;
  return (Game_time - s->creation_time) / s->life_time;
}

// The child weapon of a spawn: the alternate one by its percentage.
int child_weapon(const weapon& w) {
  int c = w.spawn_weapon;
  if (w.alternate_spawn_weapon >= 0 && w.alternate_spawn_chance > 0 && game_rand() % 100 < w.alternate_spawn_chance)
    c = w.alternate_spawn_weapon;
  return c;
}

void explosion_sound(object* s, const weapon& w) {
  if (w.sounds[WSI_IMPACT] != 0) Sound_system.Play3dSoundAtObject(w.sounds[WSI_IMPACT], 3, s, 1.0f);
}

// The current bitmap of a texture (its animation's frame for the game time); -1 when there is none.
int texture_bitmap(int texture) {
  if (texture < 0 || texture >= MAX_TEXTURES || !Textures[texture].in_use) return -1;
  return GetCurrentTextureBitmap(texture, false);
}

}  // namespace

object* HomingFindTarget(object* shot) { return find_target(shot, false); }

void HomingTurnTowards(object* h, object* t) {
  if (!is_shot(h) || !t || !has_physics(h)) return;
  vector aim = t->pos;
  if (t->movement_type == MT_PHYSICS || t->movement_type == MT_WALKING) aim += t->phys.velocity * 0.1f;
  vector v = aim - h->pos;
  const object* parent = live(h->parent);
  const bool by_player = parent && parent->type == OBJ_PLAYER;
  const float k = by_player ? 1.0f : Homing_turn_scale[WeaponDifficultyLevel()];
  phys_state& ph = h->phys;
  if (ph.rot_drag > 0) {
    const float r = ph.max_rot_thrust;
    ph.rot_thrust.x = v * h->orient.uvec > 0 ? -r : r;
    ph.rot_thrust.y = v * h->orient.rvec > 0 ? r : -r;
    ph.rot_thrust.z = 0;
    if (!by_player) ph.rot_thrust *= k;
    return;
  }
  vm_Normalize(&v);
  AITurnToDirection(h, &v, k * ph.max_rot_thrust);
  const vector fwd = h->orient.fvec;
  // Without drag the shot keeps its speed along its new heading.
  if (ph.drag > 0)
    ph.velocity = fwd * (ph.max_thrust / ph.drag);
  else
    ph.velocity = fwd * vm_Length(&ph.velocity);
  ph.thrust = fwd * ph.max_thrust;
}

void HomingFrame(object* shot) {
  if (!is_shot(shot) || !has_physics(shot)) return;
  shot->phys.rot_thrust = vector{0, 0, 0};
  HomingTurnTowards(shot, HomingFindTarget(shot));
}

void WeaponDoFrame(object* s) {
  if (!is_shot(s)) return;
  const weapon& w = Weapons[s->id];
  auto& ws = s->type_state.weapon;
  if (has_physics(s)) {
    phys_state& ph = s->phys;
    if (Game_time - s->creation_time >= PARENT_IMMUNITY_TIME) ph.phys_flags &= ~PF_NO_PARENT_COLLIDE;
    if ((ph.phys_flags & PF_USES_THRUST) && ws.weapon_thrust_time >= 0) {
      ws.weapon_thrust_time -= Frametime;
      if (Game_time - s->creation_time > HOMING_START_DELAY && (ph.phys_flags & PF_HOMING) &&
          !(ph.phys_flags & SHOT_GUIDED)) {
        ph.rot_thrust = vector{0, 0, 0};
        HomingTurnTowards(s, find_target(s, true));
      }
      if (ws.weapon_thrust_time <= 0) {
        ph.thrust = vector{0, 0, 0};
        ph.rot_thrust = vector{0, 0, 0};
        ph.drag = ph.rot_drag = COAST_DRAG;
        ph.phys_flags &= ~PF_USES_THRUST;
        ph.phys_flags |= PF_GRAVITY;
      }
    }
  }
  if (Detail_settings.weapon_coronas) {
    if (w.flags & WF_SMOKE) smoke(s, w);
    particles(s, w);
  }
  if (w.flags & WF_EXPANDING) s->size = w.size + age_fraction(s) * w.size * 8.0f;
}

void CreateWeaponImpactEffects(object* s, const vector* normal, const vector* hit_point, object* hit) {
  if (!is_shot(s)) return;
  const weapon& w = Weapons[s->id];
  if (w.flags & WF_BEAM) return;
  CreateShockwaveObject(s, s->parent);
  const bool at_hit = (w.flags & WF_EXPLODE_AT_HIT) != 0;
  vector pos = hit_point && at_hit ? *hit_point : s->pos;
  const vector n = normal ? *normal : s->orient.fvec;

  if (w.flags & WF_IMPACT_RING) {
    vector ring_pos = s->pos;
    const int f = CreateFireball(&ring_pos, FB_GRAVITY_WELL, s->room, 1);
    if (f >= 0 && f < MAX_OBJECTS) {
      object& ring = Objects[f];
      ring.life_left = ring.life_time = w.impact_ring_time;
      ring.size = 1.0f;
      ring.impact_size = w.impact_ring_size;
      ring.type_state.fireball.fireball_size = w.impact_ring_size;
      ring.type_state.fireball.fireball_image = Fireballs[FB_BLAST_RING_BLUE].image;
      ring.parent = s->parent;
    }
  }
  if (hit && hit == Viewer_object && !(w.flags & WF_EXPLODES)) return;

  weapon_vis_effect fx{};
  fx.room = s->room;
  fx.pos = pos;
  fx.image = -1;
  const uint16_t color = static_cast<uint16_t>(color15(w.explode_color) | 0x8000);
  if (w.flags & WF_BLAST_RING) {
    fx.id = FB_BLAST_RING_ORANGE;
    fx.size = w.explode_size;
    fx.life = w.explode_time;
    fx.image = texture_bitmap(w.explode_image);
    fx.color = color;
  } else if (w.explode_image > 0) {
    fx.id = FB_CUSTOM_EXPLOSION;
    fx.size = w.explode_size;
    fx.life = w.explode_time;
    fx.image = w.explode_image;
    fx.color = color;
    if (w.flags & WF_EXPLODE_VARIANT) fx.flags |= VF_EXPLODE_VARIANT;
  } else {
    fx.id = (game_rand() & 1) ? FB_EXPLOSION_BB : FB_EXPLOSION_G;
  }
  if (at_hit) {
    fx.end = n;
    fx.has_end = true;
    fx.flags |= VF_PLANAR;
    if (fx.id != FB_BLAST_RING_ORANGE && (w.flags & WF_EXPLODE_VARIANT)) fx.flags |= VF_EXPLODE_VARIANT;
  }
  make_effect(fx);
}

object* FindSpawnTarget(object* s) {
  if (!is_shot(s)) return nullptr;
  object* parent = live(s->parent);
  object* parent_top = parent ? ObjGetUltimateParent(parent) : nullptr;
  object* best = nullptr;
  float best_gap = SPAWN_TARGET_RANGE;
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object* c = &Objects[i];
    if (c->type == OBJ_NONE || (c->flags & OF_DEAD) || c == s || c == parent || !homing_kind(c) || cloaked(c)) continue;
    if (!BOACanSeeRoom(s->room, c->room)) continue;
    if (parent_top && !AIIsEnemyOf(ObjGetUltimateParent(c), parent_top)) continue;
    const float gap = std::fabs(vm_Distance(&c->pos, &s->pos)) - s->size - c->size;
    // Strictly below the best so far: the lower object number wins a tie.
    if (!(gap < best_gap)) continue;
    if (!ray_clear(s, c, SEARCH_RAY_FLAGS)) continue;
    best = c;
    best_gap = gap;
  }
  return best;
}

void CreateWeaponSpawns(object* s, const vector* normal) {
  if (!is_shot(s)) return;
  const weapon& w = Weapons[s->id];
  const int c = child_weapon(w);
  if (NetworkGame()) game_srand(w.spawn_count);
  object* target = (w.flags & WF_SPAWN_AT_TARGET) ? FindSpawnTarget(s) : nullptr;
  matrix frame;
  vector n = normal ? *normal : s->orient.fvec;
  if (vm_Normalize(&n) == 0) n = s->orient.fvec;
  vm_MatrixFromForward(&frame, &n);
  const vector from = s->pos;
  for (int i = 0; i < w.spawn_count; i++) {
    vector dir;
    float speed_scale = 1.0f;
    if (target) {
      vm_DirectionToApprox(&dir, &target->pos, &from);
      // A target on the shot's own position gives no direction: the child flies along the normal.
      if (dir.x == 0 && dir.y == 0 && dir.z == 0) dir = n;
      speed_scale = static_cast<float>(game_rand() % 1000) / 1000.0f + 0.2f;
    } else {
      const angle p = static_cast<angle>(static_cast<int>(16384 - (game_rand() % 1000) / 1000.0f * 32768));
      const angle h = static_cast<angle>(static_cast<int>(16384 - (game_rand() % 1000) / 1000.0f * 32768));
      matrix turn;
      vm_MatrixFromAngles(&turn, p, h, 0);
      vm_UnrotateVector(&dir, &turn.fvec, &frame);
    }
    const int child = CreateAndFireWeapon(&from, &dir, s, c);
    if (child >= 0 && speed_scale != 1.0f) Objects[child].phys.velocity *= speed_scale;
  }
}

void CreateDetonateSpawns(object* s) {
  if (!is_shot(s)) return;
  const weapon& w = Weapons[s->id];
  const int c = child_weapon(w);
  const vector from = s->pos + s->orient.fvec * (s->size / 2);
  const int count = w.spawn_count;
  for (int i = 0; i < count; i++) {
    vector dir = s->orient.fvec;
    if (i >= 1) {
      // Children after the first lie on a cone around the forward vector, evenly round it.
      const float a = count > 1 ? static_cast<float>(i - 1) / static_cast<float>(count - 1) : 0.0f;
      const angle turn = static_cast<angle>(static_cast<int>(a * 65536.0f));
      const angle p = static_cast<angle>(static_cast<int>(4096 * angle_Cos(turn)));
      const angle h = static_cast<angle>(static_cast<int>(4096 * angle_Sin(turn)));
      matrix m;
      vm_MatrixFromAngles(&m, p, h, 0);
      vm_UnrotateVector(&dir, &m.fvec, &s->orient);
    }
    CreateAndFireWeapon(&from, &dir, s, c);
  }
}

int CreateRobotSpawnFromWeapon(object* s) {
  if (!is_shot(s) || NetworkClient()) return 0;
  const weapon& w = Weapons[s->id];
  if (w.robot_spawn == -1) {
    LOG_WARNING("Trying to create an invalid robot spawn!");
    return 0;
  }
  if (w.robot_spawn < 0) return 0;
  object* top = ObjGetUltimateParent(s);
  const int n = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(w.robot_spawn), s->room, &s->pos, &s->orient,
                          top ? top->handle : s->handle);
  if (n < 0) return 0;
  if (NetworkServer()) MultiSendObject(&Objects[n]);
  Daravu_InitObjectScripts(&Objects[n], true);
  return 0;
}

void DetonateWeapon(object* s) {
  if (!is_shot(s)) return;
  const weapon& w = Weapons[s->id];
  const bool children = w.spawn_count > 0 && w.spawn_weapon >= 0;
  if ((w.flags & WF_DETONATE_SPAWNS) && children) {
    const vector n = s->orient.fvec;
    CreateWeaponImpactEffects(s, &n, nullptr, nullptr);
    CreateDetonateSpawns(s);
  }
  if ((w.flags & WF_EXPLODES) && !(w.flags & WF_DETONATE_SPAWNS) && !children) {
    explosion_sound(s, w);
    const vector up{0, 1, 0};
    CreateWeaponImpactEffects(s, &up, nullptr, nullptr);
  }
  if (w.flags & WF_DETONATE_EXPLODES) {
    explosion_sound(s, w);
    CreateWeaponImpactEffects(s, nullptr, nullptr, nullptr);
  }
  if ((w.flags & WF_ROBOT_SPAWN_MASK) == WF_ROBOT_SPAWN_MASK && w.robot_spawn >= 0) CreateRobotSpawnFromWeapon(s);
}
