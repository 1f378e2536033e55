// The movement part of an object record: the flying simulation's state (phys_state) and the link
// of an object fixed to another object's submodel (link_state). The physics values of a kind
// (physics_info, tables/page_subrecords.h) share phys_state's layout, so they copy in whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vecmat.h"

// phys_flags bits.
constexpr uint32_t PF_TURN_ROLL = 0x1;             // bank while turning
constexpr uint32_t PF_LEVELING = 0x2;              // level the bank automatically
constexpr uint32_t PF_BOUNCE = 0x4;                // bounce off walls instead of sliding
constexpr uint32_t PF_WIGGLE = 0x8;                // wiggle up and down
constexpr uint32_t PF_STICK = 0x10;                // stop and stick on the wall hit
constexpr uint32_t PF_PERSISTENT = 0x20;           // pass through objects hit
constexpr uint32_t PF_USES_THRUST = 0x40;          // thrust enters the force
constexpr uint32_t PF_GRAVITY = 0x80;              // pulled by the level gravity
constexpr uint32_t PF_FACE_VELOCITY = 0x200;       // a weapon keeps facing along its velocity
constexpr uint32_t PF_FIXED_VELOCITY = 0x800;      // constant velocity, no forces
constexpr uint32_t PF_FIXED_ROTVEL = 0x1000;       // constant rotation
constexpr uint32_t PF_NO_PARENT_COLLIDE = 0x2000;  // a weapon does not hit its parent
constexpr uint32_t PF_REVERSE_GRAVITY = 0x8000;    // pulled against the level gravity
constexpr uint32_t PF_NO_COLLIDE = 0x10000;        // moves without collision tests
constexpr uint32_t PF_HOMING = 0x80000;            // homing weapon
constexpr uint32_t PF_DESTINATION = 0x400000;      // flies toward destination and stops there
constexpr uint32_t PF_LOCK_MASK = 0x1f800000;      // movement lock bits
// Walls see the object as a point.
constexpr uint32_t PF_POINT_COLLIDE_WALLS = 0x40000;

// The flying simulation's state of one object.
struct phys_state {
  vector velocity;       // units per second, world axes
  vector thrust;         // force added while PF_USES_THRUST is set
  vector rotvel;         // pitch, heading and bank rates, angle units per second
  vector rot_thrust;     // rotational thrust
  angle turn_roll;       // bank applied because the object is turning
  float thrust_ramp;     // 0 to 1; damps the wiggle while thrusting
  int32_t bounces_left;  // -1 unlimited
  float restitution;     // share of the velocity kept after a bounce
  float mass;
  float drag;
  float rot_drag;
  float max_thrust;
  float max_rot_thrust;
  float turn_roll_rate;    // largest change of turn_roll per second
  float turn_roll_factor;  // bank per unit of heading rate
  float wiggle_amplitude;
  float wiggle_rate;   // wiggles per second
  vector destination;  // target with PF_DESTINATION
  union {
    float hit_dot_limit;  // a weapon dies on a wall only above this incidence cosine
    int32_t stuck_room;   // the room of the portal face the object stuck to
  };
  int32_t stuck_portal;  // portal of that face (with OF_STUCK_ON_PORTAL)
  uint32_t phys_flags;   // PF_ bits
};
static_assert(sizeof(phys_state) == 124, "the saved-game and network images rely on this layout");

// What an MT_OBJ_LINKED object holds in the place of its phys_state.
struct link_state {
  uint32_t parent_handle;  // object it is fixed to
  int32_t submodel;        // submodel of the parent's model
  vector rel_fvec;         // forward vector in the submodel's frame
  vector rel_uvec;         // up vector in the submodel's frame
  vector rel_pos;          // position in the submodel's frame
};
static_assert(sizeof(link_state) == 44 && offsetof(link_state, submodel) == 4 && offsetof(link_state, rel_fvec) == 8 &&
                  offsetof(link_state, rel_uvec) == 20 && offsetof(link_state, rel_pos) == 32 &&
                  sizeof(link_state) <= sizeof(phys_state),
              "a link lives in the bytes of the object's phys_state, saved and sent in that image");
