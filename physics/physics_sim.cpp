// The flying simulation: forces, the rotation step with levelling and turn roll, and the collision
// passes with the wall, object and ceiling responses.
#include "physics/physics_sim.h"

#include <cmath>

#include "ai/ai_record.h"
#include "files/texture.h"
#include "common/game_time.h"
#include "objects/attach.h"
#include "objects/effect_calls.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "physics/collide.h"
#include "physics/fvi.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/weapon_battery_info.h"
#include "savegame/demo.h"
#include "world/level_file.h"
#include "world/room.h"
#include "world/terrain.h"

// Moves one object through one frame by predicting a step, casting the object's sphere along it,
// and answering what it hits. After a hit, the wall, object or ceiling response changes the
// velocity and the pass's force, and the loop goes on with the time that is left. It ends when the
// path is clear, the time is used up, a response ends the call or the pass limit is reached.
// pass_state carries the force, the ignore list and the pass counter between the loop and the
// responses. The new rotation rates and turn roll are held in copies until the cast is done, while
// the orientation is set before it.
int32_t Physics_sim_count = 0;
// Goes up once per collision cast of the main loop, so one call can add several. A call that stops
// at its destination or moves without collisions adds none for that step.
int32_t Physics_pass_count = 0;

namespace {

constexpr int MAX_IGNORE_OBJECTS = 100;
// Texture flags of surfaces that hurt (volatile, lava): the simulation bounces off them.
constexpr uint32_t TEXTURE_HAZARD_FLAGS = 0x1u | 0x20000000u;
// Object-kind flag: the kind's objects pass see-through portals.
constexpr int32_t KIND_PASSES_SEE_THROUGH = 0x400;
// Bank and pitch the levelling steers toward (16834, not a quarter turn, is the ship's reference).
constexpr int LEVEL_REF_LOW = 16834;
constexpr int LEVEL_REF_HIGH = 0xc000;

bool is_player_ship(const object* obj) { return obj->type == OBJ_PLAYER; }

// The player record of a player's ship, or null when its id names none.
player* ship_player(const object* obj) {
  return is_player_ship(obj) && obj->id < MAX_PLAYERS ? &Players[obj->id] : nullptr;
}

bool ai_controlled(const object* obj) { return obj->control_type == CT_AI; }

// The wind of the room the object is in; zero over terrain and for a room number out of range.
vector room_wind(int room) {
  if (room < 0 || room >= MAX_ROOMS || !Room_table[room].used) return {0, 0, 0};
  return Room_table[room].wind;
}

bool is_zero(const vector& v) { return v.x == 0 && v.y == 0 && v.z == 0; }
bool all_below(const vector& v, float eps) {
  return std::fabs(v.x) <= eps && std::fabs(v.y) <= eps && std::fabs(v.z) <= eps;
}

// The product of two vectors is their dot product, here and in the rest of the simulation.
float magnitude(const vector& v) { return std::sqrt(v * v); }

// A mover with a robot's reactions to walls: robots, player ships and buildings with an AI.
bool walks_like_robot(const object* obj) {
  return obj->type == OBJ_ROBOT || obj->type == OBJ_PLAYER || (obj->type == OBJ_BUILDING && obj->ai);
}

vector gravity_force(const phys_state& p) {
  if (p.phys_flags & PF_GRAVITY) return {0, Level_gravity * p.mass, 0};
  if (p.phys_flags & PF_REVERSE_GRAVITY) return {0, -Level_gravity * p.mass, 0};
  return {0, 0, 0};
}

// The recent-fire test of the player's levelling: any of the ship's batteries fired within 1.5 s.
bool fired_recently(const object* obj) {
  if (!obj->weapon_batteries) return false;
  for (int i = 0; i < MAX_PLAYER_WEAPONS; i++)
    if (Game_time - obj->weapon_batteries[i].last_fire_time < 1.5f) return true;
  return false;
}

// Multiplies the orientation on the right by the rotation of the three angles.
void turn_by(matrix* orient, angle p, angle h, angle b) {
  matrix r;
  vm_MatrixFromAngles(&r, p, h, b);
  *orient = *orient * r;
}

// The levelling of the bank (and, for the player, of the pitch) before the rotation is applied.
void level_orientation(object* obj, float t, matrix* orient, const vector* rotvel, angle turn_roll, bool pitch_leveling,
                       int dead_zone) {
  phys_state& ph = obj->phys;
  euler_angles a;
  vm_AnglesFromMatrix(&a, orient);
  const int p = a.p, h = a.h, b = a.b;
  // A bank within m of level is left alone. While the object rolls into a turn, m is the size of
  // that roll: a turn_roll of 65000 gives 535, so banks up to 535 and from 65000 up count as
  // level.
  int m = 10;
  if ((ph.phys_flags & PF_TURN_ROLL) && turn_roll != 0) m = turn_roll <= 0x8000 ? turn_roll : 65535 - turn_roll;
  // q stands for the nose pointing straight up or down. Bank means little there, so the levelling
  // below is scaled by the distance of the pitch from q and fades out near it.
  const int q = p < 0x8000 ? LEVEL_REF_LOW : LEVEL_REF_HIGH;
  const bool bank_off_level = m < b && b < 65535 - m;

  if (!is_player_ship(obj)) {
    // An object that is rolling by its own thrust or already rolls fast is not levelled against
    // that motion.
    if (std::fabs(ph.rot_thrust.z) < 100 && std::fabs(rotvel->z) < 1500 && bank_off_level) {
      const float w = std::abs(p - q) / 16384.0f;
      const int c = b < 0x8000 ? LEVEL_REF_LOW : LEVEL_REF_HIGH;
      // The bank shrinks fastest near a quarter turn and at no less than 5000 * w units per second
      // near level. At pitch 0 and bank 16834, w is about 1.027, so in 0.1 s the bank drops by
      // about 3082.
      const float r = std::fmax(5000 * w, 30000 * w * (1 - std::abs(c - b) / 16384.0f)) * t;
      // Turns the shorter way, down to 0 or up to 65535; the fmin keeps the step from overshooting
      // level.
      const float nb = b < 0x8000 ? b - std::fmin(static_cast<float>(b), r) : b + std::fmin(65535.0f - b, r);
      vm_MatrixFromAngles(orient, static_cast<angle>(p), static_cast<angle>(h), AngleFromFloat(nb));
    }
    return;
  }

  const bool recent_fire = fired_recently(obj);
  const player* pl = ship_player(obj);
  const float last_thrust = pl ? pl->last_thrust_time : 0;
  // Pitch is levelled only after 1.5 s without firing or thrust, and only when it is more than 750
  // units from level and from half a turn. This branch returns, so the bank waits until the pitch
  // is done or the pilot acts again.
  if (!recent_fire && pitch_leveling && Game_time > last_thrust + 1.5f && 751 <= p && p <= 64784 &&
      std::abs(p - 0x8000) > 750) {
    int pp = p;
    // Upside down, the push has to go the other way. A pitch of 8000 becomes 24384, which moves it
    // from the first range below to the second and so flips the sign.
    if (orient->uvec.y < 0) pp = (pp + 0x4000) & 0xffff;
    // The nearer the up vector is to vertical, the weaker the push: 5% of the largest thrust when
    // upright, all of it when the up vector is horizontal.
    const float s = std::fmin(1.0f, 1.05f - std::fabs(orient->uvec.y)) * ph.max_rot_thrust;
    if (pp < LEVEL_REF_LOW)
      ph.rot_thrust.x -= s;
    else if (pp < 0x8000)
      ph.rot_thrust.x += s;
    else if (pp < 0xc000)
      ph.rot_thrust.x -= s;
    else
      ph.rot_thrust.x += s;
    return;
  }
  if (std::fabs(ph.rot_thrust.z) < 100 && std::abs(p - q) > dead_zone && bank_off_level) {
    // Rises from 0 at the edge of the dead zone. With a dead zone of 13750, a pitch of 3000 gives
    // about 0.03 and a pitch of 0 about 1.17, so the bank is levelled only while the nose is
    // fairly level.
    float v = static_cast<float>(std::abs(q - p) - dead_zone) / static_cast<float>(16384 - dead_zone);
    float u;
    if (b < 0x8000)
      u = b > 0x7000 ? 0.31746578f : 1.04f - std::abs(LEVEL_REF_LOW - b) / 16384.0f;
    else
      u = b < 0x9000 ? 0.28999996f : 1.04f - std::abs(0xc000 - b) / 16384.0f;
    v *= u * u;
    // Recent fire weakens the levelling of the bank to a quarter, whereas it stops that of the
    // pitch altogether.
    if (recent_fire) v *= 0.25f;
    ph.rot_thrust.z += (b < 0x8000 ? -2 : 2) * v * ph.max_rot_thrust;
  }
}

// The rotation step over t seconds on copies of the orientation, rotvel and turn roll (rot_thrust
// of the object may change). False, with nothing done, when t is not above 0.
bool rotation_step(object* obj, float t, matrix* orient, vector* rotvel, angle* turn_roll) {
  if (!(t > 0)) return false;
  phys_state& ph = obj->phys;

  bool leveling, pitch_leveling = false;
  int dead_zone = 0;
  // The level settings apply to the local player's ship while the player flies it. Other objects,
  // including a ship under AI control, go by their PF_LEVELING flag.
  if (obj == Player_object && !ai_controlled(obj)) {
    const uint8_t setting = ROOMNUM_OUTSIDE(obj->room) ? TerrLeveling : RoomLeveling;
    leveling = setting != 0;
    pitch_leveling = setting == 2;
    dead_zone = setting == 2 ? 13750 : 11000;
  } else {
    leveling = (ph.phys_flags & PF_LEVELING) != 0;
  }

  // A fixed rotation skips levelling, drag and turn roll; only the orientation changes.
  if (ph.phys_flags & PF_FIXED_ROTVEL) {
    turn_by(orient, AngleFromFloat(t * rotvel->x), AngleFromFloat(t * rotvel->y), AngleFromFloat(t * rotvel->z));
    vm_Reorthogonalize(orient);
    return true;
  }
  // The turn roll is part of the stored orientation. It is taken out here and the new one put back
  // at the end, so that levelling and turning work on the orientation without it. Leaving out
  // either half would let the roll build up from frame to frame.
  if (*turn_roll != 0) turn_by(orient, 0, 0, static_cast<angle>(-*turn_roll));
  if (leveling) level_orientation(obj, t, orient, rotvel, *turn_roll, pitch_leveling, dead_zone);

  if (ph.rot_drag > 0) {
    if (!(ph.phys_flags & PF_USES_THRUST)) ph.rot_thrust = {0, 0, 0};
    if (ph.mass < PHYS_EPSILON || ph.rot_drag < PHYS_EPSILON) {
      *rotvel += ph.rot_thrust * t;
    } else {
      // The rates close in on rot_thrust / rot_drag with the time constant mass / rot_drag. The
      // levelling of a player's ship acts through this same rot_thrust, so it must run first.
      const vector terminal = ph.rot_thrust / ph.rot_drag;
      *rotvel = (*rotvel - terminal) * std::exp(-t * ph.rot_drag / ph.mass) + terminal;
    }
  }
  if (!IsFiniteVector(*rotvel)) *rotvel = {0, 0, 0};
  turn_by(orient, AngleFromFloat(t * rotvel->x), AngleFromFloat(t * rotvel->y), AngleFromFloat(t * rotvel->z));

  const float wanted_roll = -rotvel->y * ph.turn_roll_factor;
  // A lost roll factor leaves the turn roll as it is.
  if ((ph.phys_flags & PF_TURN_ROLL) && std::isfinite(wanted_roll)) {
    float d = wanted_roll;
    int wanted;
    // Beyond 32000 the roll is capped, and a negative cap is stored as 33535, which is 65535 -
    // 32000. A smaller negative roll is stored the same way: -500 becomes 65035.
    if (std::fabs(d) > 32000) {
      d = d > 0 ? 32000.0f : -32000.0f;
      wanted = d > 0 ? 32000 : 33535;
    } else {
      wanted = static_cast<int>(d > -1 ? d : d + 65535);
    }
    if (*turn_roll != static_cast<angle>(wanted)) {
      // The step goes through a 32-bit integer: a huge or lost rate cannot overflow it.
      const double sd = std::trunc(static_cast<double>(Frametime) * ph.turn_roll_rate);
      const int step = std::isfinite(sd) ? static_cast<int>(std::fmax(-65536.0, std::fmin(65536.0, sd))) : 0;
      // Read as a signed roll, so that a change of side passes through level. From 65035, which is
      // -500, to a wanted 1000 the difference is 1500; with a step of 300 the stored roll becomes
      // 65335.
      const int current = *turn_roll > 32000 ? *turn_roll - 65535 : *turn_roll;
      const float diff = std::trunc(d - static_cast<float>(current));
      if (std::fabs(diff) > step)
        *turn_roll = static_cast<angle>(*turn_roll + (diff > 0 ? step : -step));
      else
        *turn_roll = static_cast<angle>(wanted);
    }
  }
  if (*turn_roll != 0) turn_by(orient, 0, 0, *turn_roll);
  vm_Reorthogonalize(orient);
  return true;
}

// What one pass of the simulation knows when it responds to its hit.
struct pass_state {
  vector start_pos;     // of the pass
  vector start_vel;     // of the pass
  float time_used;      // of the pass
  vector force;         // of the pass; responses may change it
  bool clutter_rested;  // resting clutter lost its gravity this call
  // Once set, the loop breaks right after the response, before the pass is counted.
  bool end_call;        // the response ended the call (epilogue follows)
  int pass;             // the pass counter
  // One entry more than pass_through fills, so there is room for the -1 that ends the list.
  int32_t ignore[MAX_IGNORE_OBJECTS + 1];
  int num_ignore;
};

// The slide along n: the force and velocity lose their parts along it.
void slide(object* obj, pass_state& ps, const vector& n, float vn, float speed_before) {
  phys_state& ph = obj->phys;
  const bool clutter = obj->type == OBJ_CLUTTER;
  // Slightly more than 1, so that the object leaves the surface a little instead of grazing it
  // again. At a normal speed of -10 the ordinary factor adds 10.01 and leaves 0.01 away from the
  // wall.
  const float k = clutter ? -1.0001f : -1.001f;
  ps.force += n * ((ps.force * n) * k);
  ph.velocity += n * (vn * k);
  if (walks_like_robot(obj)) {
    // A hit that used no time means the object already touches the surface, so it gets one unit
    // per second away from it.
    if (ps.time_used == 0) ph.velocity += n;
    if (is_player_ship(obj)) {
      // A ship keeps the mean of its speeds before and after the slide: 50 before and 30 after
      // give 40 along the surface.
      const float now = vm_Normalize(&ph.velocity);
      ph.velocity *= (now + speed_before) * 0.5f;
    }
  }
  if (clutter && !(ph.phys_flags & PF_LOCK_MASK)) {
    ph.rotvel = {0, 0, 0};
    // Makes clutter roll along the surface without slipping, one turn per circumference. With size
    // 1 and a speed of 6.283 the spin is about 65535 units per second. The dot products bring the
    // axis into the object's own frame, where rotvel lives.
    if (!is_zero(ph.velocity) && obj->size > 0) {
      vector axis;
      vm_Cross(&axis, &ph.velocity, &n);
      vm_Normalize(&axis);
      const float spin = -(magnitude(ph.velocity) * 65535.0f / (obj->size * 2 * 3.14159265f));
      ph.rotvel = vector{axis * obj->orient.rvec, axis * obj->orient.uvec, axis * obj->orient.fvec} * spin;
    }
  }
}

void wall_response(object* obj, const fvi_result& res, pass_state& ps, vector call_start) {
  phys_state& ph = obj->phys;
  const vector n = res.hit_normal[0];
  int texture;
  const uint32_t tflags = PhysSurfaceFlags(res.hit_room[0], res.hit_face[0], &texture);
  const bool forcefield = (tflags & TXF_FORCEFIELD) != 0;
  const bool hazard = (tflags & TEXTURE_HAZARD_FLAGS) != 0;
  // Used for player ships only. This value stands when the texture is not among the level's
  // forcefield textures.
  float bounce_factor = 2.0f;
  if (forcefield)
    for (int i = 0; i < MAX_FORCEFIELD_BOUNCE_TEXTURES; i++)
      if (Level_forcefield_textures[i] == texture && texture != -1) {
        bounce_factor = Level_forcefield_bounce[i];
        break;
      }
  // Taken before the collision call, which may change the velocity.
  const float speed_before = is_player_ship(obj) ? magnitude(ph.velocity) : 0;

  float hit_dot;
  const float hit_speed = PhysWallHitSpeed(obj, ps.start_pos, ps.time_used, n, &hit_dot);
  // The collision call decides whether the movement reacts at all; after a false answer, or when
  // it killed the object, velocity and force stay as they are.
  const bool respond =
      collide_object_with_wall(obj, hit_speed, res.hit_room[0], res.hit_face[0], &res.face_point[0], &n, hit_dot);
  if ((obj->flags & OF_DEAD) || !respond) return;

  // Once it has bounced, a weapon may hit the object that fired it.
  if (obj->type == OBJ_WEAPON && ((ph.phys_flags & PF_BOUNCE) || forcefield)) ph.phys_flags &= ~PF_NO_PARENT_COLLIDE;

  float vn = ph.velocity * n;
  bool bounce;
  if (forcefield || hazard) {
    bounce = true;
  } else if (ph.bounces_left <= 0 && (ph.phys_flags & PF_STICK)) {
    obj->movement_type = MT_NONE;
    const int room = res.hit_room[0], face = res.hit_face[0];
    if (!ROOMNUM_OUTSIDE(room) && room >= 0 && room < MAX_ROOMS && Room_table[room].used && face >= 0 &&
        face < Room_table[room].num_faces && Room_table[room].faces[face].portal != FACE_NO_PORTAL) {
      obj->flags |= OF_STUCK_ON_PORTAL;
      // stuck_room shares its bytes with hit_dot_limit, so this overwrites the limit.
      // PhysWallHitSpeed has already read it above.
      ph.stuck_room = room;
      ph.stuck_portal = Room_table[room].faces[face].portal;
    }
    ph.velocity = {0, 0, 0};
    obj->last_pos = call_start;
    ps.end_call = true;
    return;
  } else {
    bounce = (ph.phys_flags & PF_BOUNCE) != 0;
  }

  bool bounced = false;
  if (bounce) {
    // Taking the normal speed away once would stop the object at the wall; taking it away twice
    // reflects it. For a ship on a forcefield with factor 2, vn goes from -10 to -40, and a speed
    // of 30 away from the wall results.
    vn *= 2;
    if (forcefield) {
      if (is_player_ship(obj)) vn *= bounce_factor;
    } else if ((ph.phys_flags & PF_BOUNCE) && ph.bounces_left != -1) {
      // A count of 2 allows two bounces and the third hit ends the object. The count then becomes
      // -1, so that the end is not triggered again by a later hit.
      if (ph.bounces_left > 0) {
        ph.bounces_left--;
      } else if (ph.bounces_left == 0) {
        if (is_player_ship(obj))
          LOG_WARNING("Got a ship that was set for bounce!!! BAD!!!");
        else if (obj->flags & OF_DYING)
          DoDeathExplosion(obj, 50, obj->type_state.dying.death_flags);
        else
          SetObjectDeadFlag(obj);
        ph.bounces_left = -1;
      }
    }
    // Clutter that touches a fairly level floor slowly comes to rest instead of bouncing ever
    // smaller.
    if (obj->type == OBJ_CLUTTER && n.y > 0.4f && ph.velocity * n > -2) {
      // Gravity is tested so that the drag is multiplied once per call at most; do_physics_sim
      // divides it once at its end when clutter_rested is set.
      if (ph.phys_flags & PF_GRAVITY) {
        ph.phys_flags &= ~(PF_GRAVITY | PF_BOUNCE);
        ph.drag *= 300;
        ps.clutter_rested = true;
      }
      if (magnitude(ph.velocity) < 1.8f) {
        ph.velocity = {0, 0, 0};
        ph.rotvel = {0, 0, 0};
        PhysCheckVelocity(obj, false);
        return;
      }
      // The normal speed is computed afresh because vn was doubled above.
      slide(obj, ps, n, ph.velocity * n, speed_before);
    } else {
      bounced = true;
      // These surfaces reflect with vn directly; other bounces are left to the collision code.
      if (forcefield || (hazard && is_player_ship(obj)))
        ph.velocity += n * -vn;
      else
        collide_bounce_off_wall(obj, &res.face_point[0], &n);
    }
  } else {
    slide(obj, ps, n, vn, speed_before);
  }
  PhysCheckVelocity(obj, false);
  if (obj->type == OBJ_WEAPON && (bounced || (ph.phys_flags & (PF_GRAVITY | PF_FACE_VELOCITY)))) PhysFaceVelocity(obj);
}

// Puts other into the ignore list so the pass does not count; a full list lets it count.
void pass_through(pass_state& ps, int other) {
  // The array is full at this point; one more entry would take the place of the closing -1.
  if (ps.num_ignore >= MAX_IGNORE_OBJECTS) return;
  ps.ignore[ps.num_ignore++] = other;
  // The loop adds one after the response, so the two cancel out and flying through something costs
  // no pass.
  ps.pass = ps.pass - 1 < -1 ? -1 : ps.pass - 1;
}

void object_response(object* obj, const fvi_result& res, pass_state& ps) {
  const int on = res.hit_object[0];
  if (on < 0 || on >= MAX_OBJECTS) return;
  object* other = &Objects[on];
  phys_state& ph = obj->phys;

  // The thrust field is borrowed to show the collision code the whole force of the pass and to
  // take back its changes; the real thrust is put back afterwards.
  const vector thrust = ph.thrust;
  ph.thrust = ps.force;
  collide_object_with_object(obj, other, &res.face_point[0], &res.hit_normal[0], &res);
  // The collision may have linked the object to the other one. The link then lies in the bytes of
  // phys_state, and putting the thrust back would overwrite part of its vectors.
  if (obj->movement_type == MT_OBJ_LINKED) {
    ps.end_call = true;
    return;
  }
  ps.force = ph.thrust;
  ph.thrust = thrust;

  const bool powerup = obj->type == OBJ_POWERUP || other->type == OBJ_POWERUP;
  const bool mover_kind = walks_like_robot(obj) || obj->type == OBJ_CLUTTER;
  const bool other_fixed =
      other->movement_type == MT_NONE || (is_zero(other->phys.velocity) && (other->phys.phys_flags & PF_LOCK_MASK));
  // Two touching objects of which the other cannot give way would stay in contact, so the mover
  // gets one unit per second away from it.
  if (!powerup && mover_kind && ps.time_used == 0 && other_fixed) ph.velocity += res.hit_normal[0];

  if (obj->flags & OF_DEAD) return;
  const bool persistent = ((ph.phys_flags | other->phys.phys_flags) & PF_PERSISTENT) != 0;
  // Without an entry in the ignore list, the next cast would hit the same object again at once.
  if (persistent) {
    pass_through(ps, on);
    if (obj->type == OBJ_WEAPON && (ph.phys_flags & PF_PERSISTENT))
      obj->type_state.weapon.weapon_last_hit = other->handle;
    if (other->type == OBJ_WEAPON && (other->phys.phys_flags & PF_PERSISTENT))
      other->type_state.weapon.weapon_last_hit = obj->handle;
  } else if (powerup || obj->type == OBJ_MARKER || other->type == OBJ_MARKER) {
    pass_through(ps, on);
  }
}

void ceiling_response(object* obj, const fvi_result& res, pass_state& ps) {
  phys_state& ph = obj->phys;
  const vector n = res.hit_normal[0];
  const float vn = ph.velocity * n;
  // A bounce is reflected and then scaled as a whole: with a restitution of 0.8, 80% of the
  // velocity is kept. Without PF_BOUNCE the object slides along the ceiling as it does along a
  // wall, though clutter gets no rolling spin.
  if (ph.phys_flags & PF_BOUNCE) {
    ph.velocity += n * (-2 * vn);
    if (ph.restitution != 1) ph.velocity -= ph.velocity * (1 - ph.restitution);
  } else {
    const float before = magnitude(ph.velocity);
    ps.force += n * ((ps.force * n) * -1.001f);
    ph.velocity += n * (vn * -1.001f);
    if (is_player_ship(obj)) {
      const float now = vm_Normalize(&ph.velocity);
      ph.velocity *= (now + before) * 0.5f;
    }
  }
  if (obj->type == OBJ_WEAPON && (ph.phys_flags & (PF_GRAVITY | PF_FACE_VELOCITY))) PhysFaceVelocity(obj);
}

// The stored wall hit of a weapon (state 2) replaces the cast's answer when it lies nearer.
void apply_stored_wall_hit(object* obj, fvi_result* res) {
  // A stored point lies before the other when the vectors to it from both ends of the stretch
  // oppose each other. From 0 with a hit at 10, a stored 6 gives -4 * 6 = -24 and is taken, while
  // 12 gives 2 * 12 = 24 and is not. obj->pos must still be the start of the pass, so this runs
  // before the object is moved.
  auto& w = obj->type_state.weapon;
  const weapon_impact_info& s = w.weapon_impact;
  bool nearer;
  if (res->hit_kind[0] != HK_NONE)
    nearer = (s.hit_pnt - res->face_point[0]) * (s.hit_pnt - obj->pos) <= 0;
  else
    nearer = (s.stop_pos - res->hit_point) * (s.stop_pos - obj->pos) <= 0;
  if (!nearer) return;
  res->hit_kind[0] = HK_FACE;
  res->num_hits = 1;
  res->hit_point = s.stop_pos;
  res->face_point[0] = s.hit_pnt;
  res->end_room = s.stop_room;
  res->hit_room[0] = s.hit_room;
  res->hit_face[0] = s.hit_face;
  res->hit_normal[0] = s.hit_wallnorm;
  res->hit_object[0] = -1;
  // The stored hit is used up; later casts of this weapon no longer get FVIQ_PORTALS_ONLY from its
  // state.
  w.weapon_state = 0;
}

uint32_t cast_flags(const object* obj, bool first_cast) {
  uint32_t flags = FVIQ_OBJECTS | FVIQ_RECORD_TRIGGER_FACES;
  // The list of crossed trigger faces is emptied by the first cast only, so it gathers the
  // crossings of all passes of the call.
  if (first_cast) flags |= FVIQ_RESET_TRIGGER_FACES;
  if (obj->type == OBJ_POWERUP || obj->type == OBJ_OBSERVER || (is_player_ship(obj) && !ai_controlled(obj)) ||
      obj == Player_object || (obj->flags & OF_STOPPED_BY_CEILING))
    flags |= FVIQ_CEILING;
  if (obj->type == OBJ_WEAPON && obj->type_state.weapon.weapon_state != 0) flags |= FVIQ_PORTALS_ONLY;
  if (obj->flags & OF_NO_OBJECT_COLLISIONS) flags &= ~FVIQ_OBJECTS;
  if ((obj->type == OBJ_ROBOT || obj->type == OBJ_POWERUP || obj->type == OBJ_CLUTTER || obj->type == OBJ_BUILDING) &&
      obj->id < MAX_OBJECT_IDS && (Object_info[obj->id].flags & KIND_PASSES_SEE_THROUGH))
    flags |= FVIQ_SEE_THROUGH_PORTALS;
  // A ship that meets two surfaces at once needs both normals; do_physics_sim adds them up.
  if (is_player_ship(obj)) flags |= FVIQ_KEEP_EQUAL_HITS;
  return flags;
}

// A result that reads as "nothing hit, still in the room" when a refused cast leaves it untouched.
void clear_result(fvi_result* res, const vector& to, int room) {
  res->hit_kind[0] = HK_NONE;
  res->num_hits = 0;
  res->hit_point = to;
  res->end_room = room;
}

// The wiggle offset along the up vector between last frame and this one.
float wiggle_offset(const phys_state& ph, float frame_time) {
  // Only the difference between two points of the sine is applied each frame, so the offsets add
  // up to a swing about the path. Thrusting damps it, but at least a tenth remains.
  auto wiggle_sin = [&](double x) {
    return angle_Sin(AngleFromWrapped(std::fmod(std::trunc(ph.wiggle_rate * x * 65535.0), 65535.0)));
  };
  const float ramp = std::fmax(0.1f, 1 - ph.thrust_ramp);
  return (wiggle_sin(Game_time) - wiggle_sin(static_cast<double>(Game_time) - frame_time)) * ramp * ph.wiggle_amplitude;
}

}  // namespace

float PhysWallHitSpeed(const object* obj, const vector& start_pos, float time_used, const vector& n, float* hit_dot) {
  // A move that used no time (or went nowhere) hits at no speed.
  const float moved = (obj->pos - start_pos) * n;
  *hit_dot = 1.0f;
  if (obj->phys.hit_dot_limit > 0) {
    // The direction back to the start compared with the normal: 1 for a head-on hit, near 0 for a
    // grazing one. Without a limit the answer stays 1.
    vector back = start_pos - obj->pos;
    vm_Normalize(&back);
    *hit_dot = n * back;
  }
  // Movement into the wall runs against the normal, hence the sign: -5 along it in 0.1 s is a hit
  // speed of 50.
  return time_used > 0 ? -moved / time_used : 0.0f;
}

// Faces the object along its velocity, keeping its up vector as the guide.
void PhysFaceVelocity(object* obj) {
  if (is_zero(obj->phys.velocity)) return;
  matrix m;
  const vector up = obj->orient.uvec;
  vm_MatrixFromForward(&m, &obj->phys.velocity, &up);
  ObjSetOrient(obj, &m);
}

uint32_t PhysSurfaceFlags(int hit_room, int hit_face, int* texture) {
  int tex = -1;
  // Over terrain the room number carries a cell, and the texture comes from the cell's tile;
  // hit_face is not used.
  if (ROOMNUM_OUTSIDE(hit_room)) {
    const int cell = CELLNUM(hit_room);
    if (cell >= 0 && cell < TERRAIN_CELL_COUNT) {
      const int tile = Terrain_cells[cell].tile;
      if (tile >= 0 && tile < TERRAIN_TILES_PER_SIDE * TERRAIN_TILES_PER_SIDE) tex = Terrain_tiles[tile].texture;
    }
  } else if (hit_room >= 0 && hit_room < MAX_ROOMS && Room_table[hit_room].used && hit_face >= 0 &&
             hit_face < Room_table[hit_room].num_faces) {
    tex = Room_table[hit_room].faces[hit_face].texture;
  }
  *texture = tex;
  return tex >= 0 && tex < MAX_TEXTURES ? Textures[tex].flags : 0;
}

void PhysCheckVelocity(object* obj, bool warn) {
  vector& v = obj->phys.velocity;
  const bool finite = IsFiniteVector(v);
  if (finite && std::fabs(v.x) < 100000 && std::fabs(v.y) < 100000 && std::fabs(v.z) < 100000) return;
  const double speed = finite ? static_cast<double>(std::sqrt(v * v)) : 0.0;
  if (warn)
    LOG_WARNING("Bashing vel for Obj %d of type %d with %f velocity", OBJNUM(obj), obj->type, speed);
  else
    LOG_DEBUG("Bashing vel for Obj %d of type %d with %f velocity", OBJNUM(obj), obj->type, speed);
  if (!finite) {
    v = {0, 0, 0};
    return;
  }
  vm_Normalize(&v);
  v *= 10000.0f;
}

angle AngleFromWrapped(double v) {
  if (!std::isfinite(v)) return 0;
  // The remainder lies between -65535 and 65535, which fits the integer, and the cast to the angle
  // wraps negative values: -100 becomes 65436.
  const double w = std::fmod(std::trunc(v), 65536.0);
  return static_cast<angle>(static_cast<int32_t>(w));
}

angle AngleFromFloat(float v) { return AngleFromWrapped(v); }

bool IsFiniteVector(const vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Computes the step without changing the object. Both formulas are exact for a force that stays
// constant over t, so the result does not depend on how the time is cut up.
void PhysPredictPosition(const object* obj, vector* new_pos, vector* new_vel, vector* displacement, const vector* force,
                         float t) {
  const phys_state& ph = obj->phys;
  const vector v = ph.velocity;
  if (ph.mass < PHYS_EPSILON || ph.drag < PHYS_EPSILON) {
    *displacement = v * t + *force * (t * 0.5f) * t;
    *new_vel = v + *force * t;
    *new_pos = obj->pos + *displacement;
    return;
  }
  // For mass 1, drag 2 and a force of 20 the final speed is 10. From rest, half a second gives a
  // speed of about 6.3 and a way of about 1.84.
  const vector terminal = *force / ph.drag;
  const float k = ph.mass / ph.drag;
  const float e = std::exp(-t / k);
  *new_pos = obj->pos + terminal * t + (v - terminal) * (k * (1 - e));
  *new_vel = (v - terminal) * e + terminal;
  *displacement = *new_pos - obj->pos;
}

void do_physics_sim(object* obj) {
  if (!obj) return;
  phys_state& ph = obj->phys;
  const float frame_time = Frametime;
  // Emptied before the early returns, so that an object which does not move leaves no crossings of
  // an earlier one behind.
  Fvi_num_crossed_faces = 0;
  const int limit = is_player_ship(obj) ? 9 : 5;
  const vector call_start = obj->pos;
  const int call_start_room = obj->room;

  if (obj->type == OBJ_POWERUP && ROOMNUM_OUTSIDE(obj->room) && obj->pos.y > Level_ceiling - obj->size - 30 &&
      !(ph.phys_flags & PF_GRAVITY)) {
    ph.phys_flags |= PF_GRAVITY;
    obj->flags |= OF_CEILING_GRAVITY;
  } else if (obj->flags & OF_CEILING_GRAVITY) {
    ph.phys_flags &= ~PF_GRAVITY;
  }

  // A frame without length has to stop here, because the loop divides by the time left.
  if ((obj->flags & (OF_DEAD | OF_ATTACHED)) || !(frame_time > 0) || obj->type == OBJ_GHOST || obj->room == -1) return;
  // A position that is already lost cannot be cast from; the object stays where it is.
  if (!IsFiniteVector(obj->pos)) return;

  // level_orientation reads this time to hold off the levelling of the pitch while the pilot
  // steers.
  if (player* pl = ship_player(obj); pl && (!is_zero(ph.thrust) || !is_zero(ph.rot_thrust)))
    pl->last_thrust_time = Game_time;

  bool trigger_list_reset = false;
  if ((ph.phys_flags & PF_WIGGLE) && DemoState != DS_PLAYING) {
    const float ramp_step = frame_time * 0.5f;
    // The ramp takes two seconds from 0 to 1 or back, so the wiggle fades gradually with the
    // thrust.
    ph.thrust_ramp += magnitude(ph.thrust) < 0.1f ? -ramp_step : ramp_step;
    ph.thrust_ramp = std::fmin(1.0f, std::fmax(0.0f, ph.thrust_ramp));
    const vector target = obj->pos + obj->orient.uvec * wiggle_offset(ph, frame_time);
    if (IsFiniteVector(target)) {
      fvi_request req{};
      req.p0 = &obj->pos;
      req.p1 = &target;
      req.start_room = obj->room;
      req.radius = obj->size;
      req.this_object = static_cast<int16_t>(OBJNUM(obj));
      req.flags =
          FVIQ_OBJECTS | FVIQ_SKIP_POWERUPS | FVIQ_RECORD_TRIGGER_FACES | FVIQ_RESET_TRIGGER_FACES | FVIQ_CEILING;
      if (obj->flags & OF_NO_OBJECT_COLLISIONS) req.flags &= ~FVIQ_OBJECTS;
      fvi_result res;
      clear_result(&res, target, -1);
      // The wiggle is applied only when the whole way is free; a blocked one is dropped for this
      // frame without a response.
      if (fvi_FindIntersection(&req, &res) == HK_NONE && res.end_room != -1) {
        const vector to = res.hit_point;
        ObjSetPos(obj, &to, res.end_room);
        // This cast has already emptied the list and recorded its crossings. If the main loop
        // emptied it again, the crossings of the wiggle would be lost.
        trigger_list_reset = true;
      }
    }
  }

  pass_state ps;
  ps.force = gravity_force(ph);
  ps.clutter_rested = false;
  ps.end_call = false;
  ps.num_ignore = 0;
  ps.pass = 0;

  // Set below only in the call in which a moving object stops, so it marks that one frame.
  obj->flags &= ~OF_CAME_TO_REST;
  const bool turned_by_ai = obj->ai && (obj->ai->flags & AIF_TURNED);
  // An object at rest costs no cast. Gravity, wind in its room, a wiggle or a turn made by the AI
  // each keep it in the simulation, since they can move it although its own rates are zero.
  if (all_below(ph.velocity, 1e-6f) && all_below(ph.thrust, 1e-6f) && all_below(ph.rotvel, 1e-6f) &&
      all_below(ph.rot_thrust, 1e-6f) && !(ph.phys_flags & PF_GRAVITY) &&
      (ROOMNUM_OUTSIDE(obj->room) || is_zero(room_wind(obj->room))) && !(ph.phys_flags & PF_WIGGLE) && !turned_by_ai) {
    if (obj->flags & OF_MOVING) {
      obj->flags &= ~OF_MOVING;
      obj->flags |= OF_CAME_TO_REST;
    }
    return;
  }
  if (obj->ai) obj->ai->flags &= ~AIF_TURNED;
  obj->flags |= OF_MOVING;
  if (ph.drag != 0 && (ph.phys_flags & PF_USES_THRUST)) ps.force += ph.thrust;
  Physics_sim_count++;

  float time_left = frame_time;
  bool first_cast = !trigger_list_reset;
  // iteration counts every round, while ps.pass leaves out those that flew through something. Work
  // meant for once a call goes by iteration.
  for (int iteration = 0;; iteration++) {
    const float T = time_left;
    ps.start_pos = obj->pos;
    const int pass_room = obj->room;
    ps.start_vel = ph.velocity;
    ps.time_used = 0;
    // After a counted hit, thrust and wind no longer act: the force starts again from gravity, or
    // from nothing for a bouncing object. Other objects keep the force as the response left it,
    // without its part into the wall.
    if (ps.pass > 0) {
      if (ph.phys_flags & (PF_GRAVITY | PF_REVERSE_GRAVITY))
        ps.force = gravity_force(ph);
      else if (ph.phys_flags & PF_BOUNCE)
        ps.force = {0, 0, 0};
    }

    vector new_rotvel = ph.rotvel;
    angle new_turn_roll = ph.turn_roll;
    bool rotated = false;
    // Most objects turn once, over the whole frame. Clutter turns in each round, because a slide
    // gives it a new spin.
    if (iteration == 0 || obj->type == OBJ_CLUTTER) {
      matrix orient = obj->orient;
      if (rotation_step(obj, T, &orient, &new_rotvel, &new_turn_roll)) {
        ObjSetOrient(obj, &orient);
        rotated = true;
      }
    }
    // The thrust follows the nose after the turn. ps.force was built before this, so the new
    // direction first acts in the next call.
    if (obj->type == OBJ_WEAPON && (ph.phys_flags & PF_HOMING) && (ph.phys_flags & PF_USES_THRUST))
      ph.thrust = obj->orient.fvec * ph.max_thrust;

    vector new_pos, new_vel, disp;
    if (ph.phys_flags & PF_FIXED_VELOCITY) {
      disp = ph.velocity * T;
      new_pos = obj->pos + disp;
      new_vel = ph.velocity;
    } else {
      if (iteration == 0 && !ROOMNUM_OUTSIDE(obj->room) && !(ph.phys_flags & PF_LOCK_MASK) && ph.drag > 0 &&
          !(obj->type == OBJ_POWERUP && Level_powerups_ignore_wind)) {
        const vector wind = room_wind(obj->room);
        // The drag cancels out of the final speed, force / drag, so the wind carries light and
        // heavy objects alike toward 16 times its own speed: a wind of 2 leads to 32 units per
        // second.
        if (!is_zero(wind)) ps.force += wind * ph.drag * 16.0f;
      }
      PhysPredictPosition(obj, &new_pos, &new_vel, &disp, &ps.force, T);
    }
    if (!IsFiniteVector(new_pos) || !IsFiniteVector(new_vel)) {
      // A lost velocity or force stops the object where it is.
      LOG_DEBUG("Bashing vel for Obj %d of type %d with %f velocity", OBJNUM(obj), obj->type, 0.0);
      ph.velocity = {0, 0, 0};
      if (rotated) {
        ph.rotvel = new_rotvel;
        ph.turn_roll = new_turn_roll;
      }
      break;
    }

    if (ph.phys_flags & PF_DESTINATION) {
      const vector dest = ph.destination;
      // The product is not above 0 when the step would reach or pass the destination, since the
      // vectors from it to both ends then no longer point the same way.
      if ((new_pos - dest) * (obj->pos - dest) <= 0 || vm_DistanceApprox(&dest, &obj->pos) < 1) {
        ph.phys_flags &= ~PF_DESTINATION;
        ph.velocity = {0, 0, 0};
        break;
      }
    }
    // The room is kept as it is, because without a cast nothing tells which room the new point
    // lies in.
    if (ph.phys_flags & PF_NO_COLLIDE) {
      ph.rotvel = new_rotvel;
      ph.turn_roll = new_turn_roll;
      ph.velocity = new_vel;
      ObjSetPos(obj, &new_pos, obj->room);
      ObjSetAABB(obj);
      break;
    }

    Physics_pass_count++;
    // Closes the list anew for each cast; pass_through writes its next entry over the old end
    // mark.
    ps.ignore[ps.num_ignore] = -1;
    // During the cast the object carries the mean velocity of the planned step; new_vel takes its
    // place afterwards.
    ph.velocity = (new_pos - ps.start_pos) / T;

    fvi_request req{};
    const vector from = obj->pos;
    req.p0 = &from;
    req.p1 = &new_pos;
    req.start_room = obj->room;
    req.radius = obj->size;
    req.this_object = static_cast<int16_t>(OBJNUM(obj));
    req.ignore_list = ps.ignore;
    req.flags = cast_flags(obj, first_cast);
    first_cast = false;
    fvi_result res;
    clear_result(&res, new_pos, obj->room);
    fvi_FindIntersection(&req, &res);

    if (res.hit_kind[0] != HK_NONE) {
      // In a corner the sum points out of both surfaces: (1, 0, 0) and (0, 0, 1) give about
      // (0.707, 0, 0.707) after the normalization.
      if (is_player_ship(obj) && res.num_hits > 1) res.hit_normal[0] += res.hit_normal[1];
      vm_Normalize(&res.hit_normal[0]);
    }
    if (obj->type == OBJ_WEAPON && obj->type_state.weapon.weapon_state == 2) apply_stored_wall_hit(obj, &res);

    if (rotated) {
      ph.rotvel = new_rotvel;
      ph.turn_roll = new_turn_roll;
    }
    ph.velocity = new_vel;

    // Leaving the terrain grid (or ending where no room or cell holds the point).
    bool off_grid = res.hit_kind[0] == HK_OUTSIDE_TERRAIN || res.end_room == -1;
    if (!off_grid && ROOMNUM_OUTSIDE(res.end_room)) {
      const double cx = std::trunc(res.hit_point.x / 16.0), cz = std::trunc(res.hit_point.z / 16.0);
      off_grid = is_player_ship(obj) && (cx < 0 || cx > 255 || cz < 0 || cz > 255);
    }
    if (off_grid) {
      // A ship goes back to where the call began, since it must stay in the game; other objects
      // that leave the level are removed.
      if (is_player_ship(obj)) {
        ObjSetPos(obj, &call_start, call_start_room);
      } else {
        SetObjectDeadFlag(obj);
      }
      obj->last_pos = call_start;
      return;
    }

    obj->last_pos = obj->pos;
    const vector hit_point = res.hit_point;
    ObjSetPos(obj, &hit_point, res.end_room);

    const int kind = res.hit_kind[0];
    if (kind == HK_NONE) {
      if (obj->type == OBJ_WEAPON && (ph.phys_flags & (PF_GRAVITY | PF_FACE_VELOCITY)) && !is_zero(ph.velocity)) {
        matrix m;
        const vector up = obj->orient.uvec;
        vm_MatrixFromAnyAxis(&m, &ph.velocity, &up);
        ObjSetOrient(obj, &m);
      }
      break;
    }

    const vector moved = obj->pos - ps.start_pos;
    const float moved_len = magnitude(moved);
    const float disp_len = magnitude(disp);
    bool stalled = false;
    // The cast put the object back against its intended way. The move is undone and counts as
    // taking no time, so the response pushes the object off the wall and the next pass has the
    // same time left.
    if (kind == HK_FACE && moved_len != 0 && (moved / moved_len) * disp < -1e-6f) {
      ObjSetPos(obj, &ps.start_pos, pass_room);
      ph.velocity = ps.start_vel;
      ps.time_used = 0;
    } else if (disp_len == 0) {
      // No displacement: no time is used, the pass start velocity stays, and the loop ends after
      // the response.
      ps.time_used = 0;
      ph.velocity = ps.start_vel;
      stalled = true;
    } else {
      // The time is shared out by distance: with T = 0.1, a planned way of 10 and 4 covered, 0.06
      // is left and 0.04 used. The clamp holds the result within the pass when the sphere ends up
      // farther than planned.
      float not_used = T * (disp_len - moved_len) / disp_len;
      not_used = std::fmin(T, std::fmax(0.0f, not_used));
      ps.time_used = T - not_used;
      time_left = not_used;
      if (kind == HK_FACE || kind == HK_OBJECT || kind == HK_TERRAIN || kind == HK_MODEL_FACE) {
        // The velocity handed to the response is the way really covered over its time. For a very
        // short time that quotient would be mostly rounding error, so the start velocity is used.
        ph.velocity = ps.time_used > 1e-4f ? (hit_point - ps.start_pos) / ps.time_used : ps.start_vel;
      } else if (T > 0) {
        // For a ceiling hit the velocity is taken between those at the start and the end of the
        // pass, by the share of time used.
        ph.velocity = ps.start_vel * (not_used / T) + new_vel * (ps.time_used / T);
      }
    }

    switch (kind) {
      case HK_FACE:
      case HK_TERRAIN: wall_response(obj, res, ps, call_start); break;
      case HK_OBJECT:
      case HK_MODEL_FACE: object_response(obj, res, ps); break;
      case HK_CEILING: ceiling_response(obj, res, ps); break;
      default:
        LOG_ERROR("Unknown and unhandled hit type returned from FVI");
        stalled = true;
        break;
    }
    if (ps.end_call) break;
    ps.pass++;
    // The limit keeps an object wedged between surfaces from casting without end; time still left
    // is then dropped.
    if (stalled || (obj->flags & OF_DEAD) || !(time_left > 0) || ps.pass >= limit) break;
  }

  // A link written by the object response holds the movement bytes now: they are not touched.
  if (obj->movement_type != MT_OBJ_LINKED) {
    if (!ps.end_call && ps.pass >= limit && is_player_ship(obj)) {
      // A ship lying on the floor in its death roll meets it on every pass of every frame.
      LOG_WARNING_EVERY(1.0f, "Too many collisions for player!");
      ph.velocity = {0, 0, 0};
    }
    if (!IsFiniteVector(ph.velocity)) ph.velocity = {0, 0, 0};
    // The rest lasts for this call only: gravity returns and the drag is divided by the same 300,
    // so the clutter can fall again when its floor goes away.
    if (ps.clutter_rested) {
      ph.phys_flags |= PF_GRAVITY | PF_BOUNCE;
      ph.drag /= 300;
    }
  }
  // Attached objects follow once the final position is known. last_pos then goes back to the start
  // of the call, so it spans the whole frame and not just the last pass.
  AttachUpdateChildren(obj);
  obj->last_pos = call_start;
}
