// The saved-game image of a spewer slot: 108 bytes packed field by field in record order, and the
// unpack that refuses what the emitter cannot run.
#include <cmath>
#include <cstring>

#include "objects/fireball.h"
#include "objects/spew.h"
#include "platform/byte_image.h"

using namespace byte_image;

// Turns a spewer slot into a fixed 108-byte image and back. SpewerPack writes four flag bytes and
// then 32-bit words at fixed offsets, and SpewerUnpack reads the same offsets, so a field moved in
// one must move in the other. The use_obj byte decides what the twelve bytes at 4 mean, so
// unpacking restores it before the source.
void SpewerPack(const spewer& s, uint8_t out[SPEWER_IMAGE_SIZE]) {
  out[0] = s.state_flags;
  out[1] = s.in_use;
  out[2] = s.use_obj;
  out[3] = s.make_napalm;
  // The source is an object and gun point or a position: three 32-bit words either way.
  if (s.use_obj) {
    put(out, 4, s.source.obj.obj_handle);
    put(out, 8, s.source.obj.gun_point);
    put(out, 12, s.source.obj.unused_z);
  } else {
    put_vec(out, 4, s.source.pos);
  }
  put_vec(out, 16, s.direction);
  put(out, 28, s.room);
  put(out, 32, s.effect_id);
  put(out, 36, s.phys_flags);
  put(out, 40, s.random_flags);
  put(out, 44, s.handle);
  put(out, 48, s.drag);
  put(out, 52, s.mass);
  put(out, 56, s.interval);
  put(out, 60, s.longevity);
  put(out, 64, s.life_time);
  put(out, 68, s.size);
  put(out, 72, s.speed);
  put(out, 76, s.time_until_next);
  put(out, 80, s.start_time);
  put_vec(out, 84, s.gun_dir);
  put_vec(out, 96, s.gun_pos);
}

bool SpewerUnpack(const uint8_t in[SPEWER_IMAGE_SIZE], spewer* out) {
  // Filled aside and copied out at the end, so a refused image leaves *out as it was.
  spewer s{};
  s.state_flags = in[0];
  s.in_use = in[1];
  s.use_obj = in[2];
  s.make_napalm = in[3];
  if (s.use_obj) {
    get(in, 4, &s.source.obj.obj_handle);
    get(in, 8, &s.source.obj.gun_point);
    get(in, 12, &s.source.obj.unused_z);
  } else {
    get_vec(in, 4, &s.source.pos);
    if (!finite(s.source.pos)) return false;
  }
  get_vec(in, 16, &s.direction);
  get(in, 28, &s.room);
  get(in, 32, &s.effect_id);
  get(in, 36, &s.phys_flags);
  get(in, 40, &s.random_flags);
  get(in, 44, &s.handle);
  get(in, 48, &s.drag);
  get(in, 52, &s.mass);
  get(in, 56, &s.interval);
  get(in, 60, &s.longevity);
  get(in, 64, &s.life_time);
  get(in, 68, &s.size);
  get(in, 72, &s.speed);
  get(in, 76, &s.time_until_next);
  get(in, 80, &s.start_time);
  get_vec(in, 84, &s.gun_dir);
  get_vec(in, 96, &s.gun_pos);
  // Both ends of the range are allowed; -1 is refused.
  if (s.effect_id < 0 || s.effect_id > FB_ELECTRIC_BOLT_FX) return false;
  const float scalars[] = {s.drag, s.mass,  s.interval,        s.longevity, s.life_time,
                           s.size, s.speed, s.time_until_next, s.start_time};
  // One NaN or infinity among these nine refuses the whole image.
  for (float f : scalars)
    if (!std::isfinite(f)) return false;
  if (!finite(s.direction) || !finite(s.gun_dir) || !finite(s.gun_pos)) return false;
  *out = s;
  return true;
}
