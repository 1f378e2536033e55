// What the fireball and effect drawing share: checks of bitmap, animation and texture handles that
// come from records modules and saved games write, the frame of an animation at an age fraction,
// and the height-to-width ratio a billboard is drawn with.
#pragma once

#include <algorithm>
#include <cmath>

#include "files/bitmap.h"
#include "files/texture.h"
#include "files/vclip.h"

inline bool bitmap_ok(int handle) { return handle >= 0 && handle < MAX_BITMAPS && GameBitmaps[handle].ref_count > 0; }
inline bool vclip_ok(int handle) {
  return handle >= 0 && handle < MAX_VCLIPS && VClips[handle].ref_count > 0 && VClips[handle].frames;
}
inline bool texture_ok(int t) { return t >= 0 && t < MAX_TEXTURES && Textures[t].in_use; }

// Frame floor(frame count x t) of an animation (t below 1), paged in first; -1 when it has none.
inline int vclip_frame(int v, float t) {
  if (!vclip_ok(v)) return -1;
  PageInVClip(v);
  const int count = std::min<int>(VClips[v].frame_count, VCLIP_MAX_FRAMES);
  if (count <= 0) return -1;
  const float f = std::floor(static_cast<float>(count) * t);
  const int frame = f > 0 ? std::min(static_cast<int>(std::min(f, 1e6f)), count - 1) : 0;
  return VClips[v].frames[frame];
}

// Pixel height over pixel width; 1 for a bitmap without pixels.
inline float aspect_of(int bitmap) {
  const int w = bm_GetWidth(bitmap), h = bm_GetHeight(bitmap);
  return w > 0 && h > 0 ? static_cast<float>(h) / static_cast<float>(w) : 1.0f;
}
