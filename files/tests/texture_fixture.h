// Shared set-up of the vclip, texture and image-reader tests: the bitmap fixture plus a fresh vclip
// and texture table, the game clock, frame counter and memory modes back at their defaults, and
// helpers that write small bgf images and make bitmaps of known pixels.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/procedural.h"
#include "files/tests/bitmap_fixture.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "common/game_detail.h"
#include "platform/game_globals.h"
#include "common/game_time.h"

class TextureTest : public BitmapTest {
 protected:
  void SetUp() override {
    BitmapTest::SetUp();
    Game_time = 0.0f;
    Frame_count = 0;
    Low_memory_mode = false;
    Super_low_memory_mode = false;
    Detail_settings.procedurals = true;
    ResetVClipTable();
    InitTextures();
  }
  void TearDown() override {
    ReleaseAllTextures();
    FreeAllVClips();
    Low_memory_mode = false;
    Super_low_memory_mode = false;
    Game_time = 0.0f;
    BitmapTest::TearDown();
  }

  // Pixels 0x8000 | (seed * 97 + i) of an n-pixel image (all opaque).
  static std::vector<uint16_t> opaque(int n, int seed) {
    std::vector<uint16_t> v;
    for (int i = 0; i < n; i++) v.push_back(static_cast<uint16_t>(0x8000 | ((seed * 97 + i) & 0x7FFF)));
    return v;
  }
  // Writes a one-level bgf image of w x h pixels named file (its stored name is file too).
  std::string put_bgf(const std::string& file, int w, int h, int seed) {
    return put(file,
               ks_test::bgf_image(122, file, static_cast<uint16_t>(w), static_cast<uint16_t>(h), opaque(w * h, seed)));
  }
  // prefix + i + ".bgf" (built by appending: GCC 12 misreads "literal" + std::string in -O2).
  static std::string numbered(const char* prefix, int i) {
    std::string s(prefix);
    s.append(std::to_string(i)).append(".bgf");
    return s;
  }
  // Writes a w x h bitmap of known pixels with the engine's own bgf writer.
  void save_bgf(const std::string& file, int w, int h, int seed) {
    int n = make_bitmap(w, h, seed, file);
    ASSERT_EQ(bm_SaveFileBitmap(dir_.file(file).c_str(), n), 1);
    bm_FreeBitmap(n);
  }
  // Writes a text file (a frame list) in the working directory.
  std::string put_text(const std::string& file, const std::string& text) { return dir_.write(file, text); }
  // A bitmap of w x h known pixels, named.
  static int make_bitmap(int w, int h, int seed, const std::string& name) {
    int n = bm_AllocBitmap(w, h, 0);
    std::vector<uint16_t> px = opaque(w * h, seed);
    std::copy(px.begin(), px.end(), GameBitmaps[n].pixels);
    snprintf(GameBitmaps[n].name, BITMAP_NAME_LEN, "%s", name.c_str());
    return n;
  }
  // A paged-in vclip holding the given frame bitmaps (it takes their references).
  static int make_vclip(const std::vector<int>& frames, const char* name = "made.baf") {
    int v = TakeVClipSlot();
    for (size_t i = 0; i < frames.size(); i++) VClips[v].frames[i] = static_cast<int16_t>(frames[i]);
    VClips[v].frame_count = static_cast<int16_t>(frames.size());
    VClips[v].flags &= ~VCF_NOT_PAGED_IN;
    snprintf(VClips[v].name, VCLIP_NAME_LEN, "%s", name);
    return v;
  }
  // An animated texture showing the vclip.
  static int animated_texture(int v, float cycle, uint32_t extra_flags = 0) {
    int t = AllocateTextureSlot();
    Textures[t].flags = TXF_ANIMATED | extra_flags;
    Textures[t].image = v;
    Textures[t].cycle_time = cycle;
    return t;
  }
};
