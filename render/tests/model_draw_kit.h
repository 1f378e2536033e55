// What the model-drawing tests share: a temporary folder on the search path for the model files
// they write, fresh texture and model tables, bitmaps and textures made on the spot and freed
// afterwards, and the globals of model drawing put back between tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "common/game_time.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "render/polymodel_draw.h"
#include "tests/support/bof_writer.h"
#include "tests/support/tempdir.h"
#include "render/view_globals.h"
#include "render/light_power_tables.h"

namespace model_draw_test {

inline uint16_t rgb1555(int r, int g, int b) { return static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b); }

class ModelDrawKit {
 public:
  // Empty texture and model tables, the specular tables built, no effect, game time 0.
  void begin() {
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_FATAL;  // the texture set-up's missing sample bitmap is expected
    cf_ClearSearchPaths();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    InitTextures();
    InitPolyModels();
    BuildSpecularTables();
    Game_time = 0;
    State_limited = false;
    Current_object_lightmaps = nullptr;
    MultiColor_texture = -1;
    model_effect none = {};
    SetPolymodelEffect(&none);
  }
  void end() {
    FreeAllPolyModels();
    cf_ClearSearchPaths();
    for (int h : bitmaps_) bm_FreeBitmap(h);
    bitmaps_.clear();
    State_limited = false;
    Current_object_lightmaps = nullptr;
    Model_glow_bitmap = 0;
    Log_threshold = saved_threshold_;
  }
  // A w x h bitmap of one pixel value, freed by end().
  int bitmap(int w, int h, uint16_t pixel) {
    const int b = bm_AllocBitmap(w, h, 0);
    for (int i = 0; i < w * h; i++) GameBitmaps[b].pixels[i] = pixel;
    bitmaps_.push_back(b);
    return b;
  }
  // A texture named `name` showing the bitmap; the handle.
  int texture(const std::string& name, int image, uint32_t flags = 0, float opacity = 1.0f) {
    const int t = AllocateTextureSlot();
    snprintf(Textures[t].name, sizeof Textures[t].name, "%s", name.c_str());
    Textures[t].image = image;
    Textures[t].flags = flags;
    Textures[t].opacity = opacity;
    return t;
  }
  // Writes the model into the folder and loads it; the slot.
  int load(const ks_test::BofModel& m, const std::string& name) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(ks_test::WriteBofFile(path, m));
    return LoadPolyModel(path.c_str(), 0);
  }
  const ks_test::TempDir& dir() const { return dir_; }

 private:
  ks_test::TempDir dir_{"ks-model-draw"};
  std::vector<int> bitmaps_;
  int saved_threshold_ = 0;
};

}  // namespace model_draw_test
