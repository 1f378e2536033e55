// Value groups that several page kinds share: the physics values (physics_info), one weapon
// battery's definition (filling a static_wb_info) and the lighting values (light_info). Each has
// one field list (tables/pages_local.h) that its reader and its writer both run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fix.h"
#include "platform/vecmat.h"
#include "player/weapon_battery_info.h"

struct CFILE;

// The physics part of a ship, weapon or object-kind record. It has the fields of an object's
// movement state in the same order and size, so a kind's values copy into an object whole; pages
// store only the fields marked "stored", the others stay as the caller set them.
struct physics_info {
  vector velocity;         // stored: only the forward (z) component, the initial speed
  vector thrust;           // current thrust
  vector rot_velocity;     // stored: the initial rotational velocity
  vector rot_thrust;       // current rotational thrust
  angle turn_roll;         // current bank from turning
  float thrust_ramp;       // damps the wiggle while thrusting
  int32_t bounce_count;    // stored: bounces left
  float restitution;       // stored: velocity factor after a bounce
  float mass;              // stored
  float drag;              // stored: linear drag
  float rot_drag;          // stored: rotational drag
  float max_thrust;        // stored: thrust at full control input
  float max_rot_thrust;    // stored: rotational thrust at full control input
  float max_roll_rate;     // stored: largest bank speed while turning
  float roll_ratio;        // stored: bank per turn speed
  float wiggle_amplitude;  // stored: size of the idle wiggle
  float wiggle_rate;       // stored: wiggles per second
  vector destination;      // target position of a moving-to-destination object
  float impact_dot_limit;  // stored: incidence cosine limit of a hit (0 or less: head-on)
  int32_t stuck_portal;    // portal of the face the object stuck to
  uint32_t flags;          // stored: the physics flags
};
static_assert(sizeof(physics_info) == 124 && offsetof(physics_info, bounce_count) == 56 &&
                  offsetof(physics_info, impact_dot_limit) == 112 && offsetof(physics_info, flags) == 120,
              "physics_info has the layout of an object's movement state");

// light_info flags.
constexpr int32_t LF_FLICKER = 0x01;           // randomly off on half the frames
constexpr int32_t LF_TIMER_BITS = 0x02;        // on or off by timebits
constexpr int32_t LF_PULSE = 0x04;             // brightness swings between 1 and flicker_distance
constexpr int32_t LF_FADE = 0x08;              // colour 1 to colour 2 and back
constexpr int32_t LF_FLICKER_SLIGHTLY = 0x10;  // the reach varies by up to flicker_distance
constexpr int32_t LF_DIRECTIONAL = 0x20;       // lights only within directional_dot ahead

// The lighting part of a weapon or object-kind record.
struct light_info {
  int32_t light_flags;   // LF_ bits
  float light_distance;  // reach (the object lighting uses 1.5 times it)
  float red1, green1, blue1;
  float red2, green2, blue2;  // fade target
  float time_interval;        // time unit of the pulse, fade and timer effects
  float flicker_distance;     // reach change of a slight flicker; lowest pulse brightness
  float directional_dot;      // cone limit of a directional light
  uint32_t timebits;          // on/off pattern of the timer effect, 8 steps
  uint8_t light_byte_1;       // kept with the light definition
  uint8_t lighting_type;      // lighting type of objects set up from the kind
};
static_assert(sizeof(light_info) == 52 && offsetof(light_info, timebits) == 44 &&
                  offsetof(light_info, lighting_type) == 49,
              "light_info: eleven 32-bit values, the time bits and two bytes");

// Bytes of each sub-record on file.
constexpr int PHYSICS_INFO_FILE_SIZE = 68;  // 17 values of 4 bytes
constexpr int WB_INFO_FILE_SIZE = 211;      // sub-record version 2
constexpr int WB_INFO_FILE_SIZE_V1 = 210;   // version 1: the flags are one byte
constexpr int LIGHT_INFO_FILE_SIZE = 50;    // 14 values
// The battery sub-record version the writers write.
constexpr int WB_INFO_VERSION = 2;

// The readers read within the page whose head was read last from `file` (or the file): a value
// past its end reads as 0.
// Reads the 17 stored physics values into *phys; the other fields are left unchanged.
void mng_ReadPhysicsInfo(physics_info* phys, CFILE* file);
// Writes the 17 stored physics values. Raises cfile_error on failure.
void mng_WritePhysicsInfo(CFILE* file, const physics_info* phys);
// Reads one battery sub-record into *wb: version 2 and up read the flags as an int16, older ones
// as one signed byte widened with its sign. mask_fire_sound is left unchanged.
void mng_ReadWeaponBatteryInfo(static_wb_info* wb, CFILE* file, int version);
// Writes one battery sub-record in the current form (version 2). Raises cfile_error on failure.
void mng_WriteWeaponBatteryInfo(CFILE* file, const static_wb_info* wb);
// Reads the 14 lighting values into *light.
void mng_ReadLightInfo(light_info* light, CFILE* file);
// Writes the 14 lighting values. Raises cfile_error on failure.
void mng_WriteLightInfo(CFILE* file, const light_info* light);
