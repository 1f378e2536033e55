// The texture table: slots and name lookups, loading images at their size class, low-memory
// reduction on page-in, the current bitmap of animated and procedural textures, transparency and
// bump maps.
#include "files/texture.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "files/bitmap.h"
#include "files/bumpmap.h"
#include "files/procedural.h"
#include "files/texture_local.h"
#include "files/vclip.h"
#include "common/game_detail.h"
#include "platform/game_globals.h"
#include "common/game_time.h"
#include "platform/args.h"
#include "platform/log.h"
#include "platform/slot_scan.h"
#include "platform/timer.h"

// Keeps a fixed table of textures addressed by index and gives callers the bitmap to draw for
// each. A slot's image is a bitmap handle, or a vclip index when TXF_ANIMATED is set, so code has
// to test that flag before using it. InitTextures must run first to clear the table and fill the
// sample slot; images are then loaded, paged in and possibly shrunk, and each draw asks for the
// current frame or procedural result. Indexes of unused slots are mostly answered with a neutral
// value instead of an error.
texture Textures[MAX_TEXTURES];
// Must equal the number of slots with in_use set: the name lookup stops after that many, and the
// walks return at once when it is 0.
int Texture_count = 0;

namespace {

// With procedural detail off a procedural texture changes at most this often (seconds).
constexpr float PROCEDURAL_SLOW_INTERVAL = 10.0f;

// Survives a second InitTextures, so the exit handler is registered once.
bool g_exit_registered = false;
// Whether page-in cuts textures to 32 x 32; decided by the first page-in after InitTextures.
bool g_cut_hard_decided = false;
bool g_cut_hard = false;
// Bytes saved by low-memory reduction so far (logged).
int64_t g_memory_saved = 0;

// The range is tested before the slot is read, so a negative or too large index is simply "not
// used".
bool used(int t) { return t >= 0 && t < MAX_TEXTURES && Textures[t].in_use; }
bool valid_vclip(int v) { return v >= 0 && v < MAX_VCLIPS && VClips[v].ref_count > 0; }
bool valid_bitmap(int h) { return h >= 0 && h < MAX_BITMAPS && GameBitmaps[h].ref_count > 0; }

bool is_animation_name(const char* name) {
  size_t n = strlen(name);
  // Needs a name of at least 3 characters, or the pointer would start before it. LoadTextureImage
  // turns away names shorter than 4 first.
  const char* ext = name + n - 3;
  return strcasecmp(ext, "baf") == 0 || strcasecmp(ext, "ifl") == 0 || strcasecmp(ext, "abm") == 0;
}

// Frame of an n-frame animation at game time `now` for a cycle of `cycle` seconds.
int animation_frame(float now, float cycle, int n, bool back_and_forth) {
  // The cycle is the time for one pass through all frames. With 4 frames and a 1-second cycle a
  // frame lasts 0.25, so time 1.3 gives q = 5.2: frame 1 when looping. Back and forth the period
  // is 8, k is 5, and the frame shown is 8 - 1 - 5 = 2. The caller must pass n of at least 1.
  float frame_time = cycle / static_cast<float>(n);
  float q = now / frame_time;
  // A cycle time of 0 or less, a negative or infinite game time and non-numbers all show the first
  // frame (an infinite time has no remainder to take).
  if (!(frame_time > 0.0f) || !(q >= 0.0f) || std::isinf(q)) return 0;
  uint32_t period = back_and_forth ? 2u * static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  uint32_t k;
  // Converting a float of 2^32 or more to uint32_t is undefined, so larger values take the other
  // branch.
  if (q < 4294967296.0f) {
    k = static_cast<uint32_t>(q) % period;
  } else {
    // Floats this large are whole numbers; fmod keeps the remainder exact.
    k = static_cast<uint32_t>(std::fmod(static_cast<double>(q), static_cast<double>(period)));
  }
  // Past the end the frames run backward: k in n .. 2n - 1 shows 2n - 1 - k.
  if (k < static_cast<uint32_t>(n)) return static_cast<int>(k);
  // The last and the first frame are therefore shown twice in a row: 0 1 2 3 3 2 1 0.
  return static_cast<int>(period - 1 - k);
}

void set_texture_name(texture& tex, const char* name) {
  // Longer names are cut so that the terminating zero still fits.
  size_t n = strnlen(name, TEXTURE_NAME_LEN - 1);
  memcpy(tex.name, name, n);
  tex.name[n] = '\0';
}

}  // namespace

// ---- Shared with the vclip table ----

int TextureClassSize(int size_class) {
  switch (size_class) {
    case TEXTURE_CLASS_128: return 128;
    case TEXTURE_CLASS_64: return 64;
    case TEXTURE_CLASS_32: return 32;
    case TEXTURE_CLASS_256: return 256;
    // 0 tells callers to leave the image at its own size.
    default: return 0;
  }
}

int ReplaceWithSquareBitmap(int handle, int side, bool mipped, int format) {
  // The smaller levels add about a third of the base pixels, at 2 bytes each. For side 64 they
  // hold 1024 + 256 + 64 + 16 + 4 + 1 = 1365 pixels, and 2 * 4096 / 3 gives the same 2730 bytes.
  int extra = mipped ? (2 * side * side) / 3 : 0;
  int n = bm_AllocBitmap(side, side, extra);
  // Without a free bitmap the old one is returned unscaled, so a caller can store the result
  // either way. On success the old handle is no longer the caller's to use.
  if (n < 0) return handle;
  bitmap& nb = GameBitmaps[n];
  if (mipped) nb.flags |= BF_MIPMAPPED;
  nb.format = static_cast<uint8_t>(format);
  bool source_mipped = (GameBitmaps[handle].flags & BF_MIPMAPPED) != 0;
  bm_CopyBitmap(n, handle);
  // A source without levels gives only level 0; the others are made from it.
  if (mipped && !source_mipped) bm_GenerateMipMaps(n);
  // The name moves along so that lookups by bitmap name still find the image. The old bitmap is
  // freed last because its pixels and name are read up to here.
  std::copy_n(GameBitmaps[handle].name, BITMAP_NAME_LEN, nb.name);
  bm_FreeBitmap(handle);
  return n;
}

// ---- Slots ----

int InitTextures() {
  LOG_INFO("Initializing texture system.");
  for (int t = 0; t < MAX_TEXTURES; t++) {
    // Frees the bump map and procedural state before the memset wipes the fields that refer to
    // them.
    if (Textures[t].in_use) FreeTextureSlot(t);
    memset(&Textures[t], 0, sizeof(texture));
  }
  Texture_count = 0;
  g_cut_hard_decided = false;
  g_memory_saved = 0;
  // The table is empty now, so this is slot 0.
  int t = AllocateTextureSlot();
  Textures[t].image = 0;
  set_texture_name(Textures[t], "SAMPLE TEXTURE");
  InitProcedurals();
  if (!g_exit_registered) {
    g_exit_registered = true;
    atexit(ReleaseAllTextures);
  }
  return 1;
}

int AllocateTextureSlot() {
  for (int t = 0; t < MAX_TEXTURES; t++) {
    if (Textures[t].in_use) continue;
    texture& tex = Textures[t];
    memset(&tex, 0, sizeof(texture));
    // After clearing, fields that hold an index or handle get -1, because 0 is a valid one.
    // ReleaseTextureBumpmap relies on this to tell that there is nothing to release.
    tex.image = -1;
    tex.broken_texture = -1;
    tex.shine = 0.6f;
    tex.opacity = 1.0f;
    tex.cycle_time = 1.0f;
    tex.ambient_sound = -1;
    tex.extra_factor = 1.0f;
    tex.bumpmap = -1;
    tex.in_use = 1;
    Texture_count++;
    return t;
  }
  LOG_ERROR("No free texture slot: all %d are in use.", MAX_TEXTURES);
  return -1;
}

void FreeTextureSlot(int t) {
  if (!used(t)) return;
  // Both releases come before in_use is cleared, since ReleaseTextureBumpmap does nothing for an
  // unused slot. The image bitmap or vclip is not released by this function itself.
  ReleaseTextureBumpmap(t);
  FreeTextureProcedural(t);
  Texture_count--;
  Textures[t].in_use = 0;
  Textures[t].name[0] = '\0';
}

void ReleaseAllTextures() {
  for (int t = 0; t < MAX_TEXTURES; t++)
    if (Textures[t].in_use) FreeTextureSlot(t);
}

// ---- Lookups ----

int FindTextureByName(const char* name) {
  if (!name) return -1;
  int seen = 0;
  // Counting the used slots seen ends a failed search early, without visiting the empty rest of
  // the table.
  for (int t = 0; t < MAX_TEXTURES && seen < Texture_count; t++) {
    if (!Textures[t].in_use) continue;
    seen++;
    if (strcasecmp(Textures[t].name, name) == 0) return t;
  }
  return -1;
}

int FindTextureByBitmapName(const char* name) {
  if (!name) return -1;
  for (int t = 0; t < MAX_TEXTURES; t++) {
    const texture& tex = Textures[t];
    if (!tex.in_use) continue;
    if (tex.flags & TXF_ANIMATED) {
      if (!valid_vclip(tex.image)) continue;
      // A deferred vclip has no frames to compare yet, so this lookup may read files.
      PageInVClip(tex.image);
      const vclip& vc = VClips[tex.image];
      for (int i = 0; i < vc.frame_count; i++)
        if (valid_bitmap(vc.frames[i]) && strcasecmp(GameBitmaps[vc.frames[i]].name, name) == 0) return t;
    } else if (valid_bitmap(tex.image) && strcasecmp(GameBitmaps[tex.image].name, name) == 0) {
      return t;
    }
  }
  return -1;
}

// ---- Loading and paging in ----

int LoadTextureImage(const char* name, int* animated, int size_class, int mipped, int deferred) {
  if (!name || strlen(name) < 4) return -1;
  if (is_animation_name(name)) {
    if (animated) *animated = 1;
    // The result is a vclip index here and a bitmap handle below, so the caller needs *animated to
    // know which table it belongs to.
    return LoadVClipByName(name, size_class, mipped, deferred);
  }
  if (animated) *animated = 0;
  int h = deferred ? bm_AllocLoadFileNoMemBitmap(name, mipped) : bm_AllocLoadFileBitmap(name, mipped);
  // Handle 0 counts as failure along with negative values.
  if (h < 1) return -1;
  int side = TextureClassSize(size_class);
  // A deferred bitmap has no pixels to scale yet, so it keeps its own size for now.
  if (side == 0 || deferred) return h;
  const bitmap& b = GameBitmaps[h];
  if (b.width == side && b.height == side) return h;
  LOG_WARNING("WARNING: Resizing bitmap %s from %d x %d to %d x %d!", b.name, b.width, b.height, side, side);
  return ReplaceWithSquareBitmap(h, side, mipped != 0, BITMAP_FORMAT_1555);
}

void PageInTexture(int t, bool reduce) {
  // Settled before the slot is checked, so even a call with an unused index fixes the choice until
  // the next InitTextures.
  if (!g_cut_hard_decided) {
    g_cut_hard_decided = true;
    g_cut_hard = Super_low_memory_mode || FindArg("-dedicated") != 0;
  }
  if (!used(t)) return;
  texture& tex = Textures[t];
  if ((tex.flags & TXF_ANIMATED) || !valid_bitmap(tex.image)) return;
  // Called for its effect of bringing the pixels in; the pointer is not needed.
  bm_GetPixels(tex.image, 0);
  if (!reduce || !Low_memory_mode) return;
  if (tex.flags & (TXF_PROCEDURAL | TXF_SIZE_32 | TXF_SIZE_256)) return;

  // Low memory normally means 64 x 32-bit-free square images of side 64; the hard cut, or a
  // texture of the 64 class, goes down to 32.
  int side = (g_cut_hard || (tex.flags & TXF_SIZE_64)) ? 32 : 64;
  const bitmap& b = GameBitmaps[tex.image];
  if (b.width == side && b.height == side) return;
  bool mipped = (b.flags & BF_MIPMAPPED) != 0;
  // Counted at 2 bytes a pixel, plus a third for mip levels. Going from 128 to 64 saves (16384 -
  // 4096) * 2 = 24576 bytes, or 32768 with levels.
  int64_t saved = (static_cast<int64_t>(b.width) * b.height - side * side) * 2;
  if (mipped) saved += saved / 3;
  g_memory_saved += saved;
  LOG_DEBUG("Low mem: Resizing bitmap %s to %d x %d!", b.name, side, side);
  LOG_DEBUG("Total memory saved=%lld", static_cast<long long>(g_memory_saved));
  // b refers to the bitmap that is freed here, so the logging is done before and b must not be
  // read afterwards.
  tex.image = ReplaceWithSquareBitmap(tex.image, side, mipped, b.format);
}

void PageInTextureImage(int t) {
  if (!used(t)) return;
  if (Textures[t].flags & TXF_ANIMATED)
    PageInVClip(Textures[t].image);
  else
    PageInTexture(t, true);
}

// ---- The bitmap to draw ----

namespace {

// The frame of an animated texture's vclip that Game_time selects, from the frames as they are
// now; false for a bad vclip or one without frames.
bool shown_frame(const texture& tex, int* frame) {
  if (!valid_vclip(tex.image)) return false;
  const vclip& vc = VClips[tex.image];
  int n = vc.frame_count;
  if (n < 1) return false;
  *frame = vc.frames[animation_frame(Game_time, tex.cycle_time, n, (tex.flags & TXF_BACK_AND_FORTH) != 0)];
  return true;
}

}  // namespace

// Looks without loading or evaluating anything. -1 means the vclip is not paged in yet, and 0
// stands for an unused slot or an animation without a frame to show. A procedural texture gives
// its work bitmap as last evaluated.
int GetResidentTextureBitmap(int t) {
  if (!used(t)) return 0;
  const texture& tex = Textures[t];
  int result = tex.image;
  if (tex.flags & TXF_ANIMATED) {
    if (valid_vclip(tex.image) && (VClips[tex.image].flags & VCF_NOT_PAGED_IN)) return -1;
    if (!shown_frame(tex, &result)) return 0;
  }
  if ((tex.flags & TXF_PROCEDURAL) && tex.procedural) return tex.procedural->work_bitmap;
  return result;
}

int GetCurrentTextureBitmap(int t, bool force) {
  if (!used(t)) return 0;
  texture& tex = Textures[t];
  int result = tex.image;
  if (tex.flags & TXF_ANIMATED) {
    // Unlike GetResidentTextureBitmap, this may read files during the call.
    if (valid_vclip(tex.image) && (VClips[tex.image].flags & VCF_NOT_PAGED_IN)) PageInVClip(tex.image);
    if (!shown_frame(tex, &result)) return 0;
  }
  if (!(tex.flags & TXF_PROCEDURAL)) return result;

  // The state is made on first use. If that fails, the plain image or frame is shown instead.
  if (!tex.procedural && !AllocTextureProcedural(t)) return result;
  texture_procedural& state = *tex.procedural;
  float now = timer_GetSeconds();
  // At most one evaluation per frame number, and not before the interval has passed, even with
  // force.
  bool due = Frame_count != state.last_eval_frame && state.last_eval_time + state.eval_interval <= now;
  // force lifts only this slower limit. With an interval of 0.1 and a last evaluation at 5.0, a
  // call at 5.2 is due; with procedural detail off it waits until 15.0 unless forced.
  if (!force && !Detail_settings.procedurals && now < state.last_eval_time + PROCEDURAL_SLOW_INTERVAL) due = false;
  if (due) {
    EvaluateProcedural(t);
    state.last_eval_frame = Frame_count;
    state.last_eval_time = now;
    if (valid_bitmap(state.work_bitmap)) GameBitmaps[state.work_bitmap].flags |= BF_CHANGED;
  }
  return state.work_bitmap;
}

// ---- Transparency and bump maps ----

bool TextureHasTransparency(int t) {
  if (!used(t)) return false;
  texture& tex = Textures[t];
  bool found = false;
  if (tex.flags & TXF_ANIMATED) {
    if (!valid_vclip(tex.image)) return false;
    PageInVClip(tex.image);
    const vclip& vc = VClips[tex.image];
    for (int i = 0; i < vc.frame_count && !found; i++) found = bm_CheckTransparency(vc.frames[i]) != 0;
  } else {
    found = valid_bitmap(tex.image) && bm_CheckTransparency(tex.image) != 0;
  }
  // The flag is only ever set here, so a texture that had it keeps it even when nothing is found.
  if (found) tex.flags |= TXF_TRANSPARENT_PIXELS;
  return found;
}

void BuildTextureBumpmaps(int t) {
  if (!used(t)) return;
  texture& tex = Textures[t];
  if ((tex.flags & TXF_ANIMATED) || !valid_bitmap(tex.image)) return;
  LOG_DEBUG("Calculating bumpmap for texture named %s.", tex.name);
  const uint16_t* pixels = bm_GetPixels(tex.image, 0);
  if (!pixels) return;
  int w = bm_GetWidth(tex.image), h = bm_GetHeight(tex.image);
  // The old map is given up only after the pixels are known to be there; a texture whose pixels
  // cannot be had keeps the one it has.
  ReleaseTextureBumpmap(t);
  uint16_t bump = bump_AllocBumpmap(w, h);
  if (bump == BUMP_NONE) return;
  // Stored as a signed value so that -1 can mean none; ReleaseTextureBumpmap casts it back to the
  // unsigned handle.
  tex.bumpmap = static_cast<int16_t>(bump);

  // Brightness of each pixel, then its drop towards the right and downward neighbours.
  auto* bright = static_cast<uint8_t*>(malloc(static_cast<size_t>(w) * h));
  if (!bright) {
    ReleaseTextureBumpmap(t);
    return;
  }
  for (int i = 0; i < w * h; i++) {
    uint16_t p = pixels[i];
    // Each 5-bit channel of the 1555 pixel is moved to the top of a byte, giving 0 to 248. Pure
    // blue, 0x001F, becomes 248 and a brightness of 0.11 * 248, cut to 27.
    int r = (p >> 7) & 0xF8, g = (p >> 2) & 0xF8, b = (p & 0x1F) << 3;
    bright[i] = static_cast<uint8_t>(0.29f * static_cast<float>(r) + 0.6f * static_cast<float>(g) +
                                     0.11f * static_cast<float>(b));
  }
  auto* out = reinterpret_cast<uint8_t*>(bump_GetData(bump));
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      int i = y * w + x;
      // The difference is kept modulo 256, so a rise is a negative signed byte: 10 next to 20
      // gives 246, which is -10. The last column has no right neighbour and gets 0, as the last
      // row does for the downward byte.
      out[2 * i] = x + 1 < w ? static_cast<uint8_t>(bright[i] - bright[i + 1]) : 0;
      out[2 * i + 1] = y + 1 < h ? static_cast<uint8_t>(bright[i] - bright[i + w]) : 0;
    }
  }
  free(bright);
}

void ReleaseTextureBumpmap(int t) {
  if (!used(t) || Textures[t].bumpmap == -1) return;
  bump_ReleaseBumpmap(static_cast<uint16_t>(Textures[t].bumpmap));
  Textures[t].bumpmap = -1;
}

// ---- Walking the used slots ----

int NextUsedTexture(int t) {
  if (Texture_count == 0) return -1;
  // One step beyond either end is allowed, so a walk can begin outside the table, and an index
  // further off is pulled back to that edge.
  t = std::clamp(t, -1, MAX_TEXTURES);
  return NextUsedSlot(t, MAX_TEXTURES, [](int i) { return Textures[i].in_use != 0; });
}

int PreviousUsedTexture(int t) {
  if (Texture_count == 0) return -1;
  t = std::clamp(t, -1, MAX_TEXTURES);
  return PrevUsedSlot(t, MAX_TEXTURES, [](int i) { return Textures[i].in_use != 0; });
}
