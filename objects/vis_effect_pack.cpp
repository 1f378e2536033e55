// The saved-game image of a visual effect: 104 bytes packed field by field in record order, the
// older 108-byte image mapped onto it, and the unpack that refuses what the effect code cannot run.
#include <cmath>
#include <cstring>

#include "objects/vis_effect.h"
#include "platform/byte_image.h"

using namespace byte_image;

// Turns a visual effect into a fixed byte image and back. Packing and unpacking use the same
// hand-written offsets, so a field moved in one must move in the other and in the table that maps
// older images. An older image is first recognised, then rearranged into the current layout, and
// only then unpacked and checked.
void VisEffectPack(const vis_effect& v, uint8_t out[VIS_EFFECT_IMAGE_SIZE]) {
  // Clears the bytes no field covers, such as 102 and 103, so equal effects give equal images.
  memset(out, 0, VIS_EFFECT_IMAGE_SIZE);
  put_vec(out, 0, v.pos);
  put_vec(out, 12, v.end_pos);
  put_vec(out, 24, v.velocity);
  put(out, 36, v.mass);
  put(out, 40, v.drag);
  put(out, 44, v.size);
  put(out, 48, v.life_left);
  put(out, 52, v.life_time);
  put(out, 56, v.creation_time);
  put(out, 60, v.room);
  put(out, 64, v.phys_flags);
  put(out, 68, v.custom_handle);
  put(out, 70, v.lighting_color);
  put(out, 72, v.flags);
  // The links are stored to fill their place, but VisEffectUnpack does not read them back.
  put(out, 74, v.next);
  put(out, 76, v.prev);
  put(out, 80, v.attach_handle);
  put(out, 84, v.attach_handle2);
  put(out, 88, v.attach_model);
  put(out, 90, v.attach_vert_a);
  put(out, 92, v.attach_vert_b);
  out[94] = v.attach_submodel;
  out[95] = v.reserved0;
  out[96] = v.width;
  out[97] = v.reserved1;
  out[98] = v.variant;
  out[99] = v.movement_type;
  out[100] = v.type;
  out[101] = v.id;
}

bool VisEffectUnpack(const uint8_t in[VIS_EFFECT_IMAGE_SIZE], vis_effect* out) {
  // Filled locally, so a refused image leaves the caller's record untouched.
  vis_effect v{};
  get_vec(in, 0, &v.pos);
  get_vec(in, 12, &v.end_pos);
  get_vec(in, 24, &v.velocity);
  get(in, 36, &v.mass);
  get(in, 40, &v.drag);
  get(in, 44, &v.size);
  get(in, 48, &v.life_left);
  get(in, 52, &v.life_time);
  get(in, 56, &v.creation_time);
  get(in, 60, &v.room);
  get(in, 64, &v.phys_flags);
  get(in, 68, &v.custom_handle);
  get(in, 70, &v.lighting_color);
  get(in, 72, &v.flags);
  v.next = v.prev = -1;  // the room lists are rebuilt by whoever links the effect
  get(in, 80, &v.attach_handle);
  get(in, 84, &v.attach_handle2);
  get(in, 88, &v.attach_model);
  get(in, 90, &v.attach_vert_a);
  get(in, 92, &v.attach_vert_b);
  v.attach_submodel = in[94];
  v.reserved0 = in[95];
  v.width = in[96];
  v.reserved1 = in[97];
  v.variant = in[98];
  v.movement_type = in[99];
  v.type = in[100];
  v.id = in[101];
  // The id is an unsigned byte, so only its upper end needs a check.
  if (v.type != VIS_FIREBALL || v.id > FB_MASS_TRAIL_LARGE) return false;
  if (v.room != -1 && !VisEffectRoomValid(v.room)) return false;
  const float scalars[] = {v.mass, v.drag, v.size, v.life_left, v.life_time, v.creation_time};
  for (float f : scalars)
    if (!std::isfinite(f)) return false;
  if (!finite(v.pos) || !finite(v.end_pos) || !finite(v.velocity)) return false;
  *out = v;
  return true;
}

// In the older layout byte 100 falls inside end_pos and offset 60 holds phys_flags, so a wrong
// type or an impossible room gives it away. Room -1 also counts as legacy.
bool VisEffectImageIsLegacy(const uint8_t in[VIS_EFFECT_IMAGE_SIZE]) {
  int32_t room;
  memcpy(&room, in + 60, sizeof room);
  return in[100] != VIS_FIREBALL || room == -1 || !VisEffectRoomValid(room);
}

void VisEffectLegacyToImage(const uint8_t in[VIS_EFFECT_LEGACY_IMAGE_SIZE], uint8_t out[VIS_EFFECT_IMAGE_SIZE]) {
  memset(out, 0, VIS_EFFECT_IMAGE_SIZE);
  // (older offset, image offset, bytes), in the older record's order.
  static const struct {
    // One row can carry several neighbouring fields: {28, 36, 16} moves mass, drag, size and
    // life_left together. The links have no row and stay zero.
    int from, to, bytes;
  } moves[] = {{0, 100, 1}, {1, 101, 1}, {4, 0, 12},  {16, 24, 12}, {28, 36, 16}, {44, 52, 4}, {48, 56, 4},
               {52, 60, 4}, {56, 72, 2}, {60, 64, 4}, {64, 99, 1},  {66, 68, 2},  {68, 70, 2}, {72, 80, 8},
               {80, 88, 6}, {86, 94, 1}, {87, 95, 1}, {88, 96, 2},  {90, 98, 1},  {92, 12, 12}};
  for (const auto& m : moves) memcpy(out + m.to, in + m.from, static_cast<size_t>(m.bytes));
}
