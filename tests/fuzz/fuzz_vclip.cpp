// Fuzz target of the animation readers. The first input byte chooses the kind and the load
// options: bit 0 a ".ifl" frame list (else a ".baf" animation file), bits 1-3 the size class,
// bit 4 mip levels, bit 5 low-memory mode; the rest is the file. A ".baf" is also paged in
// deferred and saved again; frame lists name the small frames "a.bgf", "b.bgf" and "sub/c.bgf"
// that exist in the working directory. The frames are drawn through an animated texture at a game
// time from the input, and every vclip and bitmap slot must be given back.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "game/game_globals.h"
#include "game/game_time.h"
#include "platform/log.h"

namespace {

// A private working directory for the process, made the current and a search directory.
const std::string& work_dir() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ks-fuzz-vclip-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    static std::string removed_at_exit;
    removed_at_exit = pattern;
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed_at_exit, ec);
    });
    return pattern;
  }();
  return dir;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || (size && fwrite(data, 1, size, f) != size)) abort();
  fclose(f);
}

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
  for (int i = 0; i < VClips[v].frame_count; i++) {
    int h = VClips[v].frames[i];
    const uint16_t* p = bm_GetPixels(h);
    int n = bm_GetWidth(h) * bm_GetHeight(h);
    for (int k = 0; p && k < n; k++) sum += p[k];
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool set_up = [] {
    Log_threshold = KS_LOG_FATAL;
    if (chdir(work_dir().c_str()) != 0) abort();
    cf_AddSearchPath(work_dir());
    bm_InitBitmaps();
    ResetVClipTable();
    InitTextures();
    mkdir("sub", 0700);
    write_frame("a.bgf", 8, 8, 0x8000);
    write_frame("b.bgf", 16, 4, 0x8400);
    write_frame("sub/c.bgf", 2, 2, 0xFC00);
    return true;
  }();
  (void)set_up;
  if (size < 1) return 0;
  uint8_t options = data[0];
  bool ifl = options & 1;
  int size_class = (options >> 1) & 7;
  int mipped = (options >> 4) & 1;
  Low_memory_mode = (options >> 5) & 1;
  const char* name = ifl ? "in.ifl" : "in.baf";
  write_file(work_dir() + "/" + name, data + 1, size - 1);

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
    SaveVClip("out.baf", v);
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
  for (int i = 1; i < MAX_BITMAPS; i++)
    if (GameBitmaps[i].ref_count != 0) abort();
  static volatile uint64_t sink;
  sink = sink + sum;
  return 0;
}
