// The kit's TelCom files as the game finds them in the kit's archives: the training briefing parses
// without an error into its screens and items, and the console picture converts into a map with the
// power button and the other buttons, the main monitor with its four corners and the title strip,
// which loads back against the console bitmap with its corner bitmaps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/hog2.h"
#include "platform/log.h"
#include "tables/manage.h"
#include "telcom/briefing_parse.h"
#include "telcom/hotspot_map.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/kit_telcom.h"

namespace {

std::string Items;

class KitTelCom : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const ks_kit::KitFile& f : ks_kit::KitFiles()) {
      const std::string path = dir_.write(f.path, f.bytes);
      if (f.path == ks_kit::KIT_BASE_ARCHIVE || f.path == ks_kit::KIT_TRAINING_ARCHIVE) {
        const int handle = cf_MountLibrary(path);
        ASSERT_NE(handle, 0) << f.path;
        mounted_.push_back(handle);
      }
    }
    bm_InitBitmaps();
  }
  void TearDown() override {
    bm_ShutdownBitmaps();
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) cf_UnmountLibrary(*it);
  }
  ks_test::TempDir dir_{"ks-kit-telcom"};
  std::vector<int> mounted_;
};

TEST_F(KitTelCom, TheTrainingBriefingParses) {
  BriefParseCallbacks cb;
  cb.StartScreen = [](int n, const char*, const char*, uint32_t, uint32_t) {
    Items += "screen" + std::to_string(n) + " ";
  };
  cb.EndScreen = [] { Items += "end "; };
  cb.SetTitle = [](const char* t) { Items += std::string("title:") + t + " "; };
  cb.AddTextEffect = [](TCTEXTDESC* d, const char* text, const char*, int) {
    Items += "text" + std::to_string(d->kind) + ":" + std::to_string(std::string(text).size()) + " ";
  };
  cb.AddBmpEffect = [](TCBMPDESC* d, const char*) { Items += std::string("bitmap:") + d->image + " "; };
  cb.AddButtonEffect = [](TCBUTTONDESC* d, const char*, int) {
    Items += "button" + std::to_string(d->button_type) + " ";
  };
  Items.clear();
  CBriefParse parser;
  parser.SetCallbacks(cb);
  ks_test::OutputCapture log;
  EXPECT_EQ(parser.ParseBriefing(ks_kit::KIT_TRAINING_BRIEFING), 0);
  const std::string text = log.text();
  EXPECT_FALSE(parser.error()) << text;
  EXPECT_EQ(Items, "title:Training Grounds screen0 text3:90 button2 end screen1 bitmap:kitmirror.bgf text0:174 end ");
}

TEST_F(KitTelCom, TheConsolePictureGivesItsMap) {
  std::vector<uint8_t> image;
  // The cached map goes to a directory of the test's own.
  ks_test::TempDir cache("ks-kit-hsm");
  char saved[sizeof mng_local.graphics];
  std::memcpy(saved, mng_local.graphics, sizeof saved);
  std::snprintf(mng_local.graphics, sizeof mng_local.graphics, "%s", cache.path().c_str());
  {
    ks_test::OutputCapture quiet;
    EXPECT_TRUE(menutga_ConvertTGAtoHSM(&image));
  }
  std::memcpy(mng_local.graphics, saved, sizeof saved);
  ASSERT_FALSE(image.empty());
  const int console = bm_AllocLoadFileBitmap(ks_kit::KIT_TELCOM_OFF, 0);
  ASSERT_GT(console, 0);
  EXPECT_EQ(bm_GetWidth(console), 640);
  HotSpotMap map;
  WindowMap windows;
  {
    ks_test::OutputCapture quiet;
    menutga_LoadHotSpotMap(console, HSM_FILE_NAME, &map, &windows, &image);
  }
  ASSERT_EQ(map.count, ks_kit::KIT_TELCOM_BUTTONS + 1);
  EXPECT_EQ(map.hotspots[0].scanline_count, 0);
  // The power button: a box on the right-hand side.
  ASSERT_GT(map.hotspots[1].scanline_count, 10);
  EXPECT_GT(map.hotspots[1].runs[0].start_x, 480);
  // It carries the power sign, in both console bitmaps: a good part of its pixels, not all, differ
  // from the face at its corner.
  for (const char* name : {ks_kit::KIT_TELCOM_ON, ks_kit::KIT_TELCOM_OFF}) {
    const int bitmap = bm_AllocLoadFileBitmap(name, 0);
    ASSERT_GT(bitmap, 0) << name;
    const HotSpot& power = map.hotspots[1];
    const int left = power.runs[0].start_x, right = power.runs[0].end_x, top = power.first_scanline;
    const auto face = bm_GetPixel(bitmap, left, top);
    int marked = 0, all = 0;
    for (int y = top; y < top + power.scanline_count; y++)
      for (int x = left; x <= right; x++, all++) marked += bm_GetPixel(bitmap, x, y) != face;
    EXPECT_GT(marked, all / 20) << name;
    EXPECT_LT(marked, all / 2) << name;
    bm_FreeBitmap(bitmap);
  }
  ASSERT_EQ(windows.count, 2);
  const HSMWindow& main = windows.windows[0];
  EXPECT_EQ(main.top_first_row, 60);
  EXPECT_EQ(main.left_min_x, 41);
  EXPECT_EQ(main.right_max_x, 479);
  for (int c = 0; c < HSM_CORNERS; c++) {
    ASSERT_GT(main.corner_bitmaps[c], 0) << c;
    EXPECT_EQ(bm_GetWidth(main.corner_bitmaps[c]), 4) << c;
  }
  // The outermost pixel of every corner is a marker: transparent in its bitmap.
  EXPECT_EQ(bm_GetPixel(main.corner_bitmaps[HSM_LEFT_TOP], 0, 0), 0);
  EXPECT_EQ(windows.windows[1].top_first_row, -1);
  EXPECT_EQ(windows.windows[1].corner_bitmaps[HSM_LEFT_TOP], -1);
  menutga_FreeWindowMap(&windows);
  FreeHotSpotMapInternals(&map);
  bm_FreeBitmap(console);
}

}  // namespace
