// Wall hits of objects and ships (surface hazards, crash sounds and damage, the game module's
// report), the rigid bounce off a wall with spin, and the bumps of two objects: impulse, spin,
// burning spread, and the crash of a ship against a heavy object.
#include <cmath>
#include <cstring>

#include "ai/ai_record.h"
#include "common/game_time.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "game/game_calls.h"
#include "objects/damage.h"
#include "objects/effect_calls.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/collide.h"
#include "physics/collide_local.h"
#include "physics/physics_local.h"
#include "physics/physics_sim.h"
#include "platform/error.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/player_death.h"
#include "savegame/demo.h"
#include "services/game_module.h"
#include "gamesound/hlsound.h"
#include "view/view_objects.h"
#include "world/level_file.h"
#include "world/room.h"

namespace {

// A wall hit enters through collide_object_with_wall, which picks the response by object type and
// then fills DLLInfo for the game module in a network game. Bumps and bounces work on phys_state
// directly: the helpers combine velocity with spin to get the speed of the contact point, turn it
// into an impulse along the normal, and feed that back as velocity and rotvel. Closing speeds are
// read before the bump runs, since the bump changes the velocities they come from. In a network
// game a client leaves most damage to the server and changes the motion of just its own ship,
// weapons and powerups.
constexpr int EVT_GAMEWALLCOLLIDE = 0x513;
// Surfaces with an effect of their own; hitting one replaces the ordinary crash. Water is not
// among them, so a fast hit on water still counts as a crash.
constexpr uint32_t WALL_HAZARD_FLAGS = SURF_LAVA | SURF_VOLATILE | SURF_FORCEFIELD;
// Damage types of other objects' wall hits and crashes (the player's are objects/damage.h's).
constexpr int GENERIC_WALL = 5;
constexpr int GENERIC_CRASH = 6;
constexpr int GENERIC_VOLATILE = 8;

// Anything with another movement type counts as standing still: collide_bump_with_damage takes its
// velocity as zero and the bump treats it as fixed.
bool moves(const object* o) { return o->movement_type == MT_PHYSICS || o->movement_type == MT_WALKING; }
bool is_zero(const vector& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// Volume of a crash at closing speed s: silent to 40, full from 120.
float crash_volume(float s) {
  // Written as a negated test so that a speed that is not a number is silent too.
  if (!(s > 40)) return 0;
  if (s >= 120) return 1;
  // A speed of 80 gives (80 - 40) / 80 = 0.5, and the damage threshold of 65 used by the wall hits
  // gives about 0.31.
  return (s - 40) / 80;
}

// Keeps the divisions by mass finite. In a bump a massless partner makes the shared impulse tiny,
// so the other object hardly changes its velocity.
float safe_mass(float m) { return m > 0 ? m : 1e-8f; }
// The moment of inertia of a solid sphere of the object's mass and size.
float inertia(const object* o) { return std::fmax(1e-7f, 0.4f * safe_mass(o->phys.mass) * o->size * o->size); }

// The object's spin as a world axis and radians per second.
void world_spin(const object* o, vector* axis, float* speed) {
  vector world;
  // rotvel is kept in the object's own frame, so it is turned to world axes before the conversion;
  // add_spin goes the opposite way.
  vm_UnrotateVector(&world, &o->phys.rotvel, &o->orient);
  PhysRotVelToAxisAngle(&world, axis, speed);
}

// The velocity of the contact point r (from the object's centre) due to its spin.
vector spin_velocity(const object* o, const vector& r) {
  vector axis;
  float w;
  world_spin(o, &axis, &w);
  if (w == 0) return {0, 0, 0};
  vector c;
  vm_Cross(&c, &axis, &r);
  // The cross product of axis and arm, times the angular speed: 2 radians per second at 3 units
  // square to the axis moves the point at 6 units per second.
  return c * w;
}

// Adds the spin change (a world vector of radians per second) to rotvel, scaled.
void add_spin(object* o, vector delta, float scale) {
  // Splits the change into a unit axis and a speed. delta is a copy, so the caller's vector keeps
  // its length.
  const float speed = vm_Normalize(&delta);
  // A zero or non-finite change has no usable axis, and the spin stays as it was.
  if (!(speed > 0) || !std::isfinite(speed)) return;
  vector rv;
  PhysAxisAngleToRotVel(&delta, speed, &rv);
  rv *= scale;
  // Dot products with the three orientation vectors bring the world change into the object's
  // frame, where rotvel lives.
  const vector local{rv * o->orient.rvec, rv * o->orient.uvec, rv * o->orient.fvec};
  if (IsFiniteVector(local)) o->phys.rotvel += local;
}

// A player's damage: a network client adds it to the damage it asks the server for.
void damage_own_ship(object* ship, float amount, int type) {
  if (NetworkClient()) {
    // Amounts add up while the type is overwritten, so 7 volatile followed by 5 energy leaves a
    // request of 12 with the energy type.
    Damage_request += amount;
    Damage_request_type = type;
    return;
  }
  ApplyDamageToPlayer(ship, ship, type, amount);
}

// Each machine answers for its own ship: hazard and crash damage to another player's ship is not
// applied in the wall response here.
bool local_ship(const object* o) { return CollideIsShip(o) && o->id == Player_num; }

int forcefield_sound() { return Level_forcefield_sound >= 0 ? Level_forcefield_sound : SOUND_FORCEFIELD; }

// The trigger of a room face and the surface flags of the face or terrain cell hit.
uint32_t wall_surface(object* obj, int hit_room, int hit_face) {
  // Terrain cells have no triggers to check. This runs for every object and ship that gets here,
  // whatever the surface flags turn out to be.
  if (!ROOMNUM_OUTSIDE(hit_room)) CheckTrigger(hit_room, hit_face, obj, true);
  int texture;
  return PhysSurfaceFlags(hit_room, hit_face, &texture);
}

void object_wall_hit(object* obj, float s, int hit_room, int hit_face) {
  uint32_t surf = wall_surface(obj, hit_room, hit_face);
  // These two robots are immune to surface hazards, but their hit has already been passed to the
  // trigger. collide_bump_with_damage exempts the same two ids from crash damage.
  if (obj->type == OBJ_ROBOT && (obj->id == 0 || obj->id == 2)) surf = 0;
  if (!NetworkClient()) {
    if (surf & SURF_LAVA) CollideNapalm(obj, nullptr);
    if (surf & SURF_VOLATILE) {
      ApplyDamageToGeneric(obj, obj, GENERIC_VOLATILE, 7.0f);
      CollidePlayAt(obj, SOUND_VOLATILE_HIT, 4, 1.0f);
    }
    // A forcefield with the level's own sound does no harm; just the default one takes 5 points.
    // Ships follow the same rule.
    if (surf & SURF_FORCEFIELD) {
      if (Level_forcefield_sound >= 0) {
        CollidePlayAt(obj, Level_forcefield_sound, 1, 1.0f);
      } else {
        CollidePlayAt(obj, SOUND_FORCEFIELD, 1, 1.0f);
        ApplyDamageToGeneric(obj, obj, GENERIC_WALL, 5.0f);
      }
    }
  }
  // AI objects make no crash, hazards have had their effect above, and slow hits are silent.
  if (obj->control_type == CT_AI || (surf & WALL_HAZARD_FLAGS) || !(s > 40)) return;
  const float volume = crash_volume(s);
  // Between 40 and 65 a crash is heard but does no damage.
  if (s > 65 && !NetworkClient()) ApplyDamageToGeneric(obj, nullptr, GENERIC_CRASH, 0.5f);
  CollidePlayAt(obj, SOUND_CRASH, 1, volume);
  if (DemoState == DS_RECORDING) DemoWrite3dSound(OBJNUM(obj), SOUND_CRASH, volume);
}

void ship_wall_hit(object* ship, float s, int hit_room, int hit_face) {
  player* pl = ship->id < MAX_PLAYERS ? &Players[ship->id] : nullptr;
  // Each wall hit of a dying ship cuts the length of its death by a tenth: three hits leave 0.9 *
  // 0.9 * 0.9, about 73 percent.
  if ((ship->flags & OF_DYING) && pl) Player_death_info[ship->id].duration *= 0.9f;
  const uint32_t surf = wall_surface(ship, hit_room, hit_face);
  if ((surf & SURF_LAVA) && !NetworkClient()) CollideNapalm(ship, nullptr);
  if ((surf & SURF_VOLATILE) && local_ship(ship)) damage_own_ship(ship, 7.0f, DAMAGE_VOLATILE);
  if (surf & SURF_FORCEFIELD) {
    if (local_ship(ship) && Level_forcefield_sound < 0) damage_own_ship(ship, 5.0f, DAMAGE_ENERGY);
    CollidePlayAt(ship, forcefield_sound(), 3, 1.0f);
  }
  if (surf & WALL_HAZARD_FLAGS) {
    CollideNoise(ship, 1, CollideSoundReach(forcefield_sound()), 0.9f, 0.6f);
  } else if (s > 40 && pl && Game_time > pl->last_crash_time + 0.1f) {
    // The time test above limits crashes to one per player in a tenth of a second, so a ship
    // scraping along a wall does not repeat sound and damage each frame.
    const float volume = crash_volume(s);
    // Below 5 shields a wall crash costs the ship nothing.
    if (s > 65 && local_ship(ship) && ship->shields >= 5) damage_own_ship(ship, 0.5f, DAMAGE_WALL);
    CollidePlayAt(ship, SOUND_CRASH, 2, volume);
    if (DemoState == DS_RECORDING) DemoWrite3dSound(OBJNUM(ship), SOUND_CRASH, volume);
    // The noise carries in proportion to loudness: at a speed of 80 the AI hears it over half the
    // sound's reach.
    CollideNoise(ship, 1, volume * CollideSoundReach(SOUND_CRASH), 0.1f, 0.5f);
    pl->last_crash_time = Game_time;
  }
  if (pl && (pl->flags & PLAYER_FLAGS_DYING)) {
    // The death view takes over at once; the camera becomes the viewer only when it still exists.
    PlayerDeathInfo& death = Player_death_info[ship->id];
    if (death.camera_pending) {
      // Cleared first, so further wall hits in the same death do not switch the view again.
      death.camera_pending = 0;
      SetHUDMode(HUD_MODE_LETTERBOX);
      if (object* camera = ObjGet(death.camera)) Viewer_object = camera;
    }
  }
}

void report_wall_hit(object* obj, float s, int hit_room, int hit_face, const vector* face_point, const vector* n,
                     float hit_dot) {
  if (!NetworkGame()) return;
  // DLLInfo is shared with other reports, so leftovers are wiped first; a null point or normal
  // then reaches the module as zeros.
  std::memset(&DLLInfo, 0, sizeof DLLInfo);
  DLLInfo.subject_handle = static_cast<int32_t>(obj->handle);
  DLLInfo.other_handle = -1;
  if (face_point) DLLInfo.hit_point = *face_point;
  if (n) DLLInfo.hit_normal = *n;
  DLLInfo.hit_speed = s;
  DLLInfo.hit_dot = hit_dot;
  DLLInfo.hit_room = hit_room;
  DLLInfo.hit_face = hit_face;
  CallGameDLL(EVT_GAMEWALLCOLLIDE, &DLLInfo);
}

// Whether a bump cannot move the object at all.
bool cannot_move(const object* o) {
  // A locked physics object counts as fixed when it is at rest and also has
  // PF_POINT_COLLIDE_WALLS. Once it has any velocity it takes part in the two-body bump.
  if (!moves(o)) return true;
  const uint32_t f = o->phys.phys_flags;
  return o->movement_type == MT_PHYSICS && is_zero(o->phys.velocity) && (f & PF_POINT_COLLIDE_WALLS) &&
         (f & PF_LOCK_MASK);
}

// The bump of the one object that can move: it stops, bounces or slides along n.
void single_response(object* s, const vector& n) {
  phys_state& ph = s->phys;
  if (!moves(s)) {
    ph.velocity = {0, 0, 0};
    return;
  }
  if ((ph.phys_flags & PF_PERSISTENT) || (s->flags & OF_DEAD)) return;
  // The speed along n, which points toward s; a negative value means s is moving into the other
  // object.
  const float vn = ph.velocity * n;
  if (ph.phys_flags & PF_BOUNCE) {
    // With no bounces left the object dies here, through its death explosion if it was already
    // dying, but its velocity is still reflected below.
    if (ph.bounces_left == 0) {
      if (s->flags & OF_DYING)
        DoDeathExplosion(s, 50, s->type_state.dying.death_flags);
      else
        SetObjectDeadFlag(s);
    }
    // -1 stands for unlimited bounces: it never counts down.
    if (ph.bounces_left > -1) ph.bounces_left--;
    // Mirrors the velocity: a normal speed of -10 gets +20 and becomes +10, while the sideways
    // part is unchanged.
    ph.velocity += n * (-2 * vn);
    // Restitution scales the whole velocity, the sideways part included; 0.5 halves all of it.
    if (ph.restitution != 1) ph.velocity -= ph.velocity * (1 - ph.restitution);
  } else {
    const float before = std::sqrt(ph.velocity * ph.velocity);
    // The extra 0.001 leaves thrust and velocity pointing slightly away from the surface rather
    // than exactly along it: -10 becomes +0.01.
    ph.thrust += n * ((ph.thrust * n) * -1.001f);
    ph.velocity += n * (vn * -1.001f);
    if (CollideIsShip(s)) {
      // A ship keeps the slide's direction but gets back half of the speed it lost: hitting at 45
      // degrees with speed 10 leaves about 7.1, which is raised to about 8.5.
      const float now = vm_Normalize(&ph.velocity);
      ph.velocity *= (now + before) * 0.5f;
    }
  }
  if (s->type == OBJ_WEAPON && (ph.phys_flags & (PF_BOUNCE | PF_GRAVITY | PF_FACE_VELOCITY))) PhysFaceVelocity(s);
}

// Gives the same answer whichever object comes first. A weapon against a ship matches none of the
// special cases and gets 0.1.
float pair_restitution(const object* a, const object* b) {
  const bool sa = CollideIsShip(a), sb = CollideIsShip(b);
  if (sa && sb) return 0.015f;
  if ((a->type == OBJ_WEAPON && !sb) || (!sa && b->type == OBJ_WEAPON)) return 1.0f;
  if ((sa && b->type == OBJ_CLUTTER) || (a->type == OBJ_CLUTTER && sb)) return 0.5f;
  return 0.1f;
}

bool burning(const object* o) { return o->effects && (o->effects->flags & EF_BURNING); }

// The burner sets the other burning for a third of its own time left, 1 to 10 seconds.
void spread_burning(const object* burner, object* other) {
  object_effects& e = *other->effects;
  const object_effects& from = *burner->effects;
  e.flags |= EF_BURNING;
  // With 24 seconds left the other burns for 8, with 60 it is held to 10, and with 2 it is raised
  // to 1.
  e.burn_time = std::fmin(10.0f, std::fmax(1.0f, from.burn_time / 3));
  e.burn_damage = from.burn_damage;
  e.burn_last_damage_time = 0;
  // The burner itself is recorded as the attacker, not whoever set it alight.
  e.burn_attacker = burner->handle;
  // A sound already held is kept. A failed start is stored as 0, so a later spread can try again.
  if (e.burn_sound == 0) {
    const int handle = Sound_system.Play3dSoundAtObject(SOUND_BURNING, 4, other);
    e.burn_sound = handle > 0 ? handle : 0;
  }
}

}  // namespace

bool collide_object_with_wall(object* obj, float hit_speed, int hit_room, int hit_face, const vector* face_point,
                              const vector* wall_normal, float hit_dot) {
  if (!obj) return true;
  switch (obj->type) {
    case OBJ_ROBOT:
    case OBJ_CLUTTER:
    case OBJ_BUILDING: object_wall_hit(obj, hit_speed, hit_room, hit_face); break;
    case OBJ_PLAYER: ship_wall_hit(obj, hit_speed, hit_room, hit_face); break;
    case OBJ_WEAPON: {
      // The result is kept until after the report, so the module also hears of a weapon that
      // breaks glass and flies on.
      const bool respond =
          collide_weapon_hit_wall(obj, hit_speed, hit_room, hit_face, face_point, wall_normal, hit_dot);
      report_wall_hit(obj, hit_speed, hit_room, hit_face, face_point, wall_normal, hit_dot);
      return respond;
    }
    case OBJ_SHARD:
      CollidePlayAt(obj, Level_glass_break_sound >= 0 ? Level_glass_break_sound : SOUND_GLASS_BREAK, 2, 0.1f);
      return true;
    case OBJ_FIREBALL:
    case OBJ_VIEWER:
    case OBJ_POWERUP:
    case OBJ_DEBRIS:
    case OBJ_GHOSTPLAYER:
    case OBJ_MARKER:
    case OBJ_SPLINTER:
    case OBJ_OBSERVER: return true;
    case OBJ_NONE: Error("A object of type NONE hit a wall!\n");
    default: LOG_WARNING("Unhandled collision of object type %d and wall\n", obj->type); return true;
  }
  // Reached by robots, clutter, buildings and ships, after their damage and sounds. The types that
  // return early above are not reported.
  report_wall_hit(obj, hit_speed, hit_room, hit_face, face_point, wall_normal, hit_dot);
  return true;
}

bool collide_can_push(const object* obj) {
  if (!obj) return false;
  if (NetworkGame()) {
    // A ship is moved by its own player's machine, weapons and powerups by every machine, and all
    // other objects by the server.
    if (CollideIsShip(obj)) {
      if (obj != Player_object) return false;
    } else if (obj->type != OBJ_WEAPON && obj->type != OBJ_POWERUP && NetworkClient()) {
      return false;
    }
  }
  if (obj->phys.mass == 0) return false;
  return moves(obj) && !(obj->phys.phys_flags & (PF_PERSISTENT | PF_LOCK_MASK));
}

void collide_bounce_off_wall(object* obj, const vector* contact, const vector* normal) {
  if (!obj || !contact || !normal) return;
  if (NetworkGame()) {
    if (CollideIsShip(obj)) {
      if (obj != Player_object) return;
    } else if (obj->type != OBJ_WEAPON && obj->type != OBJ_POWERUP && NetworkClient()) {
      return;
    }
  }
  phys_state& ph = obj->phys;
  if (ph.mass == 0 || !moves(obj) || (ph.phys_flags & (PF_PERSISTENT | PF_LOCK_MASK))) return;
  const vector n = *normal;
  const vector r = *contact - obj->pos;
  // Spin counts as well: the speed tested is that of the contact point, not of the centre.
  const float u = (ph.velocity + spin_velocity(obj, r)) * n;
  // With mass 2, restitution 0.5 and u = -10 the impulse is 30, which adds 15 along n: a
  // non-spinning object goes from -10 to +5.
  const float j = -(1 + ph.restitution) * u * ph.mass;
  const vector v = ph.velocity + n * (j / ph.mass);
  // Checked before anything is written, so a bad result leaves both velocity and spin untouched.
  if (!IsFiniteVector(v)) return;
  ph.velocity = v;
  vector rn;
  // A contact straight below the centre has its arm parallel to the normal, so the product is zero
  // and no spin is added.
  vm_Cross(&rn, &r, &n);
  add_spin(obj, rn * (j / inertia(obj)), 1.0f);
}

void collide_bump_objects(object* a, object* b, const vector* contact, const vector* normal) {
  if (!a || !b || !contact || !normal) return;
  vector n = *normal;
  const bool a_fixed = cannot_move(a), b_fixed = cannot_move(b);
  if (a_fixed && !b_fixed) {
    // single_response wants the normal pointing toward the object that moves. n points from b
    // toward a, so it is turned round for b.
    single_response(b, -n);
    return;
  }
  if (b_fixed) {
    single_response(a, a_fixed ? -n : n);
    return;
  }

  const vector ra = *contact - a->pos, rb = *contact - b->pos;
  const vector va = a->phys.velocity + spin_velocity(a, ra);
  const vector vb = b->phys.velocity + spin_velocity(b, rb);
  const float u = (va - vb) * n;
  const float k = pair_restitution(a, b);
  const float ma = safe_mass(a->phys.mass), mb = safe_mass(b->phys.mass);
  // The usual two-body impulse. With masses of 2 each, k = 0.1 and u = -10, j is 11: a gains 5.5
  // along n, b loses 5.5, and they part at 1, a tenth of the closing speed.
  const float j = -(1 + k) * u / (1 / ma + 1 / mb);
  if (!std::isfinite(j)) return;
  // The impulse is worked out for both, but each side is applied separately. On a client the share
  // of an object it may not move is dropped.
  const bool push_a = collide_can_push(a), push_b = collide_can_push(b);
  if (push_a) a->phys.velocity += n * (j / ma);
  if (push_b) b->phys.velocity -= n * (j / mb);
  // Both spins change with the same sign, unlike the linear push of b.
  vector ca, cb;
  vm_Cross(&ca, &ra, &n);
  vm_Cross(&cb, &rb, &n);
  // Ships take 12 percent of the computed spin, so a bump does not throw them round as it does
  // other objects.
  if (push_a) add_spin(a, ca * (j / inertia(a)), CollideIsShip(a) ? 0.12f : 1.0f);
  if (push_b) add_spin(b, cb * (j / inertia(b)), CollideIsShip(b) ? 0.12f : 1.0f);

  // Fire passes when exactly one of the two burns and both have effect data. Pairs with a fixed
  // object returned earlier and do not get here.
  if (a->effects && b->effects && burning(a) != burning(b)) {
    if (burning(a))
      spread_burning(a, b);
    else
      spread_burning(b, a);
  }
}

void collide_bump_with_damage(object* x, object* y, const vector* contact, const vector* normal, bool reversed,
                              const fvi_result* result) {
  if (!x || !y || !contact || !normal) return;
  const vector n = reversed ? -*normal : *normal;
  const vector vx = moves(x) ? x->phys.velocity : vector{0, 0, 0};
  // The full relative speed is used, not just the part along the normal, so a fast graze counts
  // like a head-on hit.
  const vector rel = vx - y->phys.velocity;
  float v = crash_volume(std::sqrt(rel * rel));
  if (x->type == OBJ_BUILDING && result) {
    int texture;
    if ((CollideModelFaceFlags(x, result, &texture) & SURF_LAVA) && !NetworkClient()) CollideNapalm(y, nullptr);
    // A building whose hit comes with a query result makes no crash by speed; its lava faces set
    // the ship burning instead.
    v = 0;
  }
  const uint32_t xf = x->phys.phys_flags;
  const bool x_locked = moves(x) && (xf & PF_LOCK_MASK);
  const bool x_point_locked = x_locked && (xf & PF_POINT_COLLIDE_WALLS);
  if (v > 0.01f || x_locked) {
    CollidePlayAtPoint(SOUND_CRASH, 2, contact, &y->orient, y->room, v);
    CollideNoise(y, 1, v * CollideSoundReach(SOUND_CRASH), 0.1f, 0.5f);
    const bool guide = x->type == OBJ_ROBOT && (x->id == 0 || x->id == 2);
    // A volume of 0.25 means a closing speed of 60. A point-locked object skips that test, so
    // leaning on it slowly does damage too.
    if (((v > 0.25f && moves(x)) || x_point_locked) && !guide) {
      // Contact damage builds up with time: at v = 0.5 and a frame of 0.02 seconds x loses 0.05.
      // An object down to its last shield point takes a flat 2 instead.
      ApplyDamageToGeneric(x, y, GENERIC_CRASH, x->shields <= 1 ? 2.0f : Frametime * 5 * v);
      // Set after x has been damaged, so just the ship's damage below uses the full rate, whatever
      // the real speed.
      if (x_point_locked) v = 1;
      if (CollideIsShip(y)) ApplyDamageToPlayer(y, y, DAMAGE_WALL, Frametime * 2 * v);
    }
  }
  if (x->control_type == CT_AI) AINotify(x, AIN_BUMPED, y);
  collide_bump_objects(x, y, contact, &n);
}

void collide_bump_with_sound(object* a, object* b, const vector* contact, const vector* normal) {
  if (!a || !b || !contact || !normal) return;
  // Read before the bump, which changes both velocities. Ships meeting each other make a sound but
  // take no damage here.
  const vector rel = a->phys.velocity - b->phys.velocity;
  const float volume = crash_volume(std::sqrt(rel * rel));
  if (volume > 0.01f) CollidePlayAtPoint(SOUND_CRASH, 2, contact, &a->orient, a->room, volume);
  collide_bump_objects(a, b, contact, normal);
}
