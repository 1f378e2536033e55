// The particle spewers: running sources of visual effects started by scripts, game modules and the
// fireball code. Each of the 50 slots emits one moving effect (or napalm shot) every interval from a
// fixed point or from a gun point of an object's model, following the object as it moves and
// animates, until its longevity runs out, it is cleared or its object goes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vecmat.h"

struct object;

constexpr int MAX_SPEWERS = 50;

// state_flags
constexpr uint8_t SPS_RECOMPUTE_GUN = 0x1;
constexpr uint8_t SPS_GUN_DONE = 0x2;
constexpr uint8_t SPS_MOVING_GUN = 0x4;
// random_flags
constexpr uint32_t SPF_RANDOM_SPEED = 0x2;
constexpr uint32_t SPF_RANDOM_SIZE = 0x4;
constexpr uint32_t SPF_RANDOM_LIFE = 0x10;

// Where a spewer emits from: an object's gun point, or a fixed position.
struct spew_source_object {
  int32_t obj_handle;
  int32_t gun_point;
  float unused_z;
};
union spew_source {
  spew_source_object obj;
  vector pos;
};

// What a caller asks of SpewCreate: the first 76 bytes of a spewer slot (state_flags, in_use and
// handle are ignored).
struct spew_request {
  uint8_t state_flags;
  uint8_t in_use;
  uint8_t use_obj;      // 1: emits from obj.gun_point of obj.obj_handle; 0: from pos
  uint8_t make_napalm;  // non-zero: every emission is a napalm weapon object
  spew_source source;
  vector direction;   // fixed-position spewers
  int32_t room;       // fixed-position spewers: room or terrain cell
  int32_t effect_id;  // fireball id, 0..51
  uint32_t phys_flags;
  uint32_t random_flags;  // SPF_*
  int32_t handle;
  float drag;
  float mass;
  float interval;
  float longevity;  // 0: until cleared
  float life_time;
  float size;
  float speed;
};
static_assert(sizeof(spew_request) == 76, "a spew request is 76 bytes");

// A spewer slot. Saved games write active slots byte for byte: 108 bytes, little-endian. Its first
// 76 bytes are a spew_request's fields under the same names (written out again rather than
// inherited, so that both stay standard-layout records whose offsets can be checked).
struct spewer {
  uint8_t state_flags;  // SPS_*
  uint8_t in_use;       // 1 while the slot runs
  uint8_t use_obj;
  uint8_t make_napalm;
  spew_source source;
  vector direction;
  int32_t room;
  int32_t effect_id;
  uint32_t phys_flags;
  uint32_t random_flags;
  int32_t handle;  // the spewer's own handle
  float drag;
  float mass;
  float interval;
  float longevity;
  float life_time;
  float size;
  float speed;
  float time_until_next;  // seconds until the next emission
  float start_time;       // game time at creation
  vector gun_dir;         // last computed gun direction and position (object spewers)
  vector gun_pos;
};
static_assert(sizeof(spewer) == 108, "a spewer slot is 108 bytes");
static_assert(offsetof(spewer, effect_id) == offsetof(spew_request, effect_id) &&
                  offsetof(spewer, handle) == offsetof(spew_request, handle) &&
                  offsetof(spewer, speed) == offsetof(spew_request, speed) && offsetof(spewer, speed) == 72 &&
                  offsetof(spewer, effect_id) == 32 && offsetof(spewer, handle) == 44 &&
                  offsetof(spewer, time_until_next) == 76 && offsetof(spewer, gun_pos) == 96,
              "spewer slot offsets");

// The saved-game image of a slot (spew_pack.cpp): 108 bytes in record order. Unpack refuses an
// effect id above FB_ELECTRIC_BOLT_FX and floats that are not finite.
constexpr int SPEWER_IMAGE_SIZE = 108;
void SpewerPack(const spewer& s, uint8_t out[SPEWER_IMAGE_SIZE]);
bool SpewerUnpack(const uint8_t in[SPEWER_IMAGE_SIZE], spewer* out);

extern spewer Spew_table[MAX_SPEWERS];
// Spewers created since SpewInit.
extern int32_t Spew_count;

// Starts a spewer; returns its handle (slot in bits 0-7, the low byte of Spew_count in bits 16-23)
// or -1 (null request, effect id above 51, a bad or dead object, a bad gun point, an object without
// a model, a full table). The request is corrected in place (negative drag, mass, life, longevity
// and speed become 0, a size below 1 becomes 1, an interval not above 0 becomes 0.001).
int32_t SpewCreate(spew_request* request);
// Clears the spewer in the handle's slot (its low byte; 50 and above are ignored) when force is
// non-zero or the handle is the slot's own, so a stale handle clears nothing.
void SpewClear(int32_t handle, uint8_t force);

// Level start, level end and saved-game load: every spewer slot free, the creation count 0.
void SpewInit();
// Once a frame after the timed events: every active spewer emits its particles.
void SpewEmitAll();

// True when the object's model has gun point `gun` on a submodel that turns (a rotator or turret,
// or below one), posed for the object's current animation first. False for a null object, an
// object without a model or a gun out of range.
bool IsGunOnMovingSubmodel(object* obj, int gun);
