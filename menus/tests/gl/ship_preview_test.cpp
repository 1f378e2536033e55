// The ship preview and the logo picture on the offscreen renderer, on the UI's virtual clock: a
// two-part ship whose second part carries the logo, turning by the time elapsed; the logo still,
// animated at 10 frames a second, and a clip without frames.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "menus/ship_preview.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "render/polymodel.h"
#include "render/tests/model_draw_kit.h"
#include "tests/support/output_capture.h"
#include "tests/support/ui_harness.h"
#include "ui/tests/ui_fixture.h"
#include "ui/ui_items.h"

namespace {

using model_draw_test::rgb1555;

constexpr int kWinX = 100, kWinY = 60;

// Keeps a captured frame as a PNG in the build tree for a person to look at.
void save(const screen_image& image, const char* name) {
  const std::filesystem::path dir = std::filesystem::path(KS_BINARY_DIR) / "menus" / "pictures";
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(screen_image_SavePNG(&image, (dir / name).c_str()));
  printf("picture: %s\n", (dir / name).c_str());
}

// The green frame round the 42 x 42 gadget at (gx, gy). The renderer puts a vertical line at an
// integer x on the pixel column to its left, so either column counts there.
bool framed(const screen_image& image, int gx, int gy) {
  auto green = [&](int x, int y) { return ks_test::ProbePixel(image, gx + x, gy + y, 0x28FF28).empty(); };
  for (int i = 1; i < 40; i += 6) {
    if (!green(i, 0) || !green(i, 41)) return false;
    if (!(green(0, i) || green(-1, i)) || !(green(41, i) || green(40, i))) return false;
  }
  return true;
}

struct extent {
  int pixels = 0, logo_pixels = 0, min_x = 1 << 30, max_x = -1;
  int width() const { return max_x - min_x; }
};

// Lit pixels of the preview's rectangle, and those where the logo's blue dominates.
extent measure(const screen_image& image, int left, int top, int w, int h) {
  extent e;
  for (int y = top; y < top + h; y++)
    for (int x = left; x < left + w; x++) {
      uint32_t p = ks_test::CapturedPixel(image, x, y);
      int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      if (r + g + b < 30) continue;
      e.pixels++;
      if (b >= 24 && b > 2 * r + 10 && b > 2 * g + 10) e.logo_pixels++;
      e.min_x = std::min(e.min_x, x);
      e.max_x = std::max(e.max_x, x);
    }
  return e;
}

class ShipPreviewTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    ui_test::UiTest::SetUp();
    if (HasFatalFailure()) return;
    angle_InitTables();
    kit_.begin();
    Log_threshold = KS_LOG_WARNING;
    ResetVClipTable();
    window_.Create(kWinX, kWinY, 420, 320);
    window_.SetBackgroundItem(new UIPrimativeItem(0x000000, 255));
  }
  void TearDown() override {
    window_.Destroy();
    Logo_preview_window = nullptr;
    Preview_ship_model = -1;
    Ship_preview = {};
    Players[0].custom_texture = 0;
    FreeAllVClips();
    kit_.end();
    ui_test::UiTest::TearDown();
  }

  // The frames some UI passes drew, kept with the script that captured them.
  struct shots {
    std::unique_ptr<ks_test::UiScript> script;
    int count = 0;
    const screen_image& operator[](int pass) const {
      const screen_image* s = script->Captured("f" + std::to_string(pass));
      if (!s) throw std::runtime_error("no capture of pass " + std::to_string(pass));
      return *s;
    }
  };
  // Runs passes UI frames, calling before(pass) ahead of each.
  shots frames(int passes, const std::function<void(int)>& before = {}) {
    shots out{std::make_unique<ks_test::UiScript>(), passes};
    for (int p = 0; p < passes; p++) {
      if (before) out.script->Call(p, [p, before] { before(p); });
      out.script->Capture(p + 1, "f" + std::to_string(p));
    }
    out.script->RunPasses(passes + 1);
    return out;
  }

  // Two boxes side by side; the second is the logo part, painted red until a logo replaces it.
  int two_part_ship() {
    ks_test::BofModel m = ks_test::BoxChainModel(2);
    m.textures = {"paint"};
    for (auto& f : m.submodels[1].faces) {
      f.texture = 0;
      for (size_t i = 0; i < f.corners.size(); i++) {
        f.corners[i].u = i == 1 || i == 2 ? 1.0f : 0.0f;
        f.corners[i].v = i >= 2 ? 1.0f : 0.0f;
      }
    }
    m.submodels[1].properties = "$custom";
    kit_.texture("paint", kit_.bitmap(8, 8, rgb1555(31, 0, 0)));
    return kit_.load(m, "ship.bof");
  }

  model_draw_test::ModelDrawKit kit_;
  UIWindow window_;
};

class RecordingBmpWindow : public UIBmpWindow {
 public:
  std::vector<float> draw_times;
  void OnDraw() override {
    draw_times.push_back(timer_GetSeconds());
    UIBmpWindow::OnDraw();
  }
};

TEST_F(ShipPreviewTest, TheShipTurnsWithItsLogoOnTheCustomPart) {
  const int ship = two_part_ship();
  ASSERT_GE(ship, 0);
  const int logo_bitmap = kit_.bitmap(8, 8, rgb1555(0, 0, 31));
  const int logo_texture = kit_.texture("logo", logo_bitmap);
  Players[0].custom_texture = logo_texture;
  InitShipPreview();
  EXPECT_EQ(Ship_preview.logo_texture, logo_texture);
  EXPECT_EQ(Ship_preview.logo_handle, -1);
  Preview_ship_model = ship;
  Ship_preview.eye_distance = Poly_models[ship].rad / 0.726f + 5;
  UI3DWindow preview;
  preview.Create(&window_, nullptr, 10, 10, 400, 300, 0);
  ui_AddWindow(&window_);

  // No logo loaded: the custom part is not drawn at all.
  auto plain = frames(1);
  extent without = measure(plain[0], kWinX + 10, kWinY + 10, 400, 300);
  EXPECT_GT(without.pixels, 2000);
  EXPECT_EQ(without.logo_pixels, 0);

  Ship_preview.logo_handle = logo_bitmap;
  Ship_preview.logo_changed = true;
  auto shown = frames(1);
  extent with = measure(shown[0], kWinX + 10, kWinY + 10, 400, 300);
  EXPECT_FALSE(Ship_preview.logo_changed) << "the effect is built once per change";
  EXPECT_EQ(Preview_effect.flags, MEF_CUSTOM_TEXTURE);
  EXPECT_EQ(Preview_effect.custom_texture, logo_texture);
  EXPECT_GT(with.logo_pixels, 500);
  EXPECT_GT(with.pixels, without.pixels + 500);
  save(shown[0], "ship_preview_side.png");

  // Three seconds later the ship has turned a quarter: its parts line up with the eye.
  auto turned = frames(1, [this](int) { clock_->Advance(3000); });
  extent quarter = measure(turned[0], kWinX + 10, kWinY + 10, 400, 300);
  EXPECT_LT(quarter.width(), with.width() * 3 / 4) << with.width() << " then " << quarter.width();
  const vector f = Ship_preview.orient.fvec;
  EXPECT_NEAR(std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z), 1.0f, 1e-3f) << "the orientation stays a rotation";
  save(turned[0], "ship_preview_turned.png");
  preview.Destroy();
}

TEST_F(ShipPreviewTest, WithoutAShipThePreviewStaysEmptyAndSaysSoEachFrame) {
  Preview_ship_model = -1;
  Ship_preview.eye_distance = 10;
  UI3DWindow preview;
  preview.Create(&window_, nullptr, 10, 10, 400, 300, 0);
  ui_AddWindow(&window_);
  ks_test::OutputCapture out;
  auto shots = frames(3);
  std::string text = out.text();
  size_t n = 0;
  for (size_t at = text.find("Shipmodel is -1"); at != std::string::npos; at = text.find("Shipmodel is -1", at + 1))
    n++;
  EXPECT_GE(n, 3u);
  EXPECT_EQ(measure(shots[2], kWinX + 10, kWinY + 10, 400, 300).pixels, 0);
  preview.Destroy();
}

TEST_F(ShipPreviewTest, TheLogoShowsFramedAndAnimatesAtTenFramesASecond) {
  const uint16_t colours[5] = {rgb1555(31, 0, 0), rgb1555(0, 31, 0), rgb1555(0, 0, 31), rgb1555(31, 31, 0),
                               rgb1555(0, 31, 31)};
  const uint32_t rgb[5] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};
  const int clip = TakeVClipSlot();
  ASSERT_GE(clip, 0);
  VClips[clip].frame_count = 5;
  VClips[clip].frame_time = 1.0f;  // ignored: the picture runs at 10 frames a second
  VClips[clip].flags &= ~VCF_NOT_PAGED_IN;
  for (int i = 0; i < 5; i++) VClips[clip].frames[i] = static_cast<int16_t>(kit_.bitmap(8, 8, colours[i]));
  const int still = kit_.bitmap(8, 8, rgb1555(31, 0, 31));

  RecordingBmpWindow logo;
  logo.Create(&window_, nullptr, 20, 20, 42, 42, 0);
  Logo_preview_window = &logo;
  ui_AddWindow(&window_);
  const int gx = kWinX + 20, gy = kWinY + 20;

  // Nothing chosen: the frame alone.
  EXPECT_EQ(logo.GetBitmap(), -1);
  auto empty = frames(1);
  EXPECT_TRUE(framed(empty[0], gx, gy));
  EXPECT_EQ(ks_test::ProbePixel(empty[0], gx + 20, gy + 20, 0x000000), "");

  SetLogoPreviewBitmap(false, still);
  auto stills = frames(3);
  for (int i = 0; i < 3; i++) {
    const screen_image& s = stills[i];
    EXPECT_EQ(ks_test::ProbePixel(s, gx + 20, gy + 20, 0xFF00FF), "");
    EXPECT_EQ(ks_test::ProbePixel(s, gx + 3, gy + 20, 0x000000), "") << "inset 5 pixels";
    EXPECT_TRUE(framed(s, gx, gy));
  }

  SetLogoPreviewBitmap(true, clip);
  const float start = timer_GetSeconds();
  logo.draw_times.clear();
  auto shots = frames(16);
  ASSERT_GE(logo.draw_times.size(), 16u);
  std::vector<int> seen;
  for (int i = 0; i < 16; i++) {
    int frame = static_cast<int>(std::floor((logo.draw_times[i] - start) / 0.1f)) % 5;
    seen.push_back(frame);
    EXPECT_EQ(ks_test::ProbePixel(shots[i], gx + 20, gy + 20, rgb[frame]), "")
        << "pass " << i << " at " << logo.draw_times[i] - start << " s";
  }
  // The clip ran through all five pictures and started again.
  EXPECT_EQ(seen.front(), 0);
  EXPECT_NE(std::find(seen.begin(), seen.end(), 4), seen.end());
  EXPECT_NE(std::find(seen.begin() + 1, seen.end(), 0), seen.end());

  // A clip whose frames are not loaded has nothing to show.
  const int unloaded = TakeVClipSlot();
  ASSERT_GE(unloaded, 0);
  SetLogoPreviewBitmap(true, unloaded);
  auto none = frames(2);
  EXPECT_EQ(ks_test::ProbePixel(none[1], gx + 20, gy + 20, 0x000000), "");
  EXPECT_TRUE(framed(none[1], gx, gy));
  save(stills[0], "logo_picture.png");
  logo.Destroy();
}

}  // namespace
