// Fuzz target of the animation readers. The first input byte chooses the kind and the load
// options: bit 0 a ".ifl" frame list (else a ".baf" animation file), bits 1-3 the size class,
// bit 4 mip levels, bit 5 low-memory mode; the rest is the file. A ".baf" is also paged in
// deferred and saved again; frame lists can name the small frames "a.bgf", "b.bgf" and "sub/c.bgf"
// of the list's directory. The frames are drawn through an animated texture at a game
// time from the input, and every vclip and bitmap slot must be given back.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "platform/game_globals.h"
#include "common/game_time.h"
#include "tests/fuzz/fuzz_images.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Writes a small one-level frame with the engine's own writer.
void write_frame(const char* file, int w, int h, uint16_t colour) {
  int n = bm_AllocBitmap(w, h, 0);
  for (int i = 0; i < w * h; i++) GameBitmaps[n].pixels[i] = static_cast<uint16_t>(colour + i);
  snprintf(GameBitmaps[n].name, BITMAP_NAME_LEN, "frame.bgf");
  if (bm_SaveFileBitmap(file, n) != 1) abort();
  bm_FreeBitmap(n);
}

uint64_t touch_vclip(int v) {
  uint64_t sum = 0;
  if (v < 0) return sum;
  if (v >= MAX_VCLIPS || VClips[v].frame_count > VCLIP_MAX_FRAMES) abort();
  for (int i = 0; i < VClips[v].frame_count; i++) sum += ks_fuzz::touch_bitmap(VClips[v].frames[i]);
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool set_up = [] {
    const std::string& dir = ks_fuzz::work_dir();
    cf_AddSearchPath(dir);
    bm_InitBitmaps();
    ResetVClipTable();
    InitTextures();
    mkdir((dir + "/sub").c_str(), 0700);
    write_frame((dir + "/a.bgf").c_str(), 8, 8, 0x8000);
    write_frame((dir + "/b.bgf").c_str(), 16, 4, 0x8400);
    write_frame((dir + "/sub/c.bgf").c_str(), 2, 2, 0xFC00);
    return true;
  }();
  (void)set_up;
  if (size < 1) return 0;
  uint8_t options = data[0];
  bool ifl = options & 1;
  int size_class = (options >> 1) & 7;
  int mipped = (options >> 4) & 1;
  Low_memory_mode = (options >> 5) & 1;
  // The list by its full path, so that its frames are taken from its directory; the animation by
  // its bare name, which is how a vclip finds its file.
  const std::string list = ks_fuzz::work_dir() + "/in.ifl";
  const char* name = ifl ? list.c_str() : "in.baf";
  ks_fuzz::write_input(ifl ? "in.ifl" : "in.baf", data + 1, size - 1);

  uint64_t sum = 0;
  int v = -1;
  try {
    v = LoadVClipByName(name, size_class, mipped, 0);
  } catch (cfile_error*) {
    v = -1;
  }
  sum += touch_vclip(v);
  if (v >= 0) {
    int t = AllocateTextureSlot();
    Textures[t].flags = TXF_ANIMATED | ((options & 0x40) ? TXF_BACK_AND_FORTH : 0);
    Textures[t].image = v;
    Game_time = static_cast<float>(size) * 0.37f;
    int frame = GetCurrentTextureBitmap(t, false);
    if (frame < 0 || frame >= MAX_BITMAPS) abort();
    FreeTextureSlot(t);
    SaveVClip((ks_fuzz::work_dir() + "/out.baf").c_str(), v);
    ReleaseVClip(v);
  }
  if (!ifl) {
    int deferred = LoadVClipByName(name, size_class, mipped, 1);
    if (deferred >= 0) {
      PageInVClip(deferred);
      sum += touch_vclip(deferred);
      ReleaseVClip(deferred);
    }
  }
  Low_memory_mode = false;
  if (VClip_count != 0) abort();
  ks_fuzz::require_no_bitmaps_left();
  ks_fuzz::keep(sum);
  return 0;
}
