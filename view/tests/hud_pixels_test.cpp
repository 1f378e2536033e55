// The HUD on the real rasteriser (SDL's offscreen driver, Mesa): a HUD message line centred at the
// top of the window in its colour at the list's alpha, with nothing around it; and a full HUD read
// from a HUD file, saved as a PNG file for a person to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "objects/object.h"
#include "platform/fix.h"
#include "player/player.h"
#include "tables/ship.h"
#include "common/game_time.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/polymodel.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/tempdir.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/reticle.h"
#include "view/screen_mode.h"

namespace {

using ks_test::PixelAt;

// Each test runs on fonts written into its own temporary directory, so glyph sizes and lit pixels
// are known exactly. The HUD is started in SetUp and closed in TearDown around the fixture of the
// GL context.
class HudPixelTest : public ks_test::GlTest {
 protected:
  // The font files and the search path have to be in place before InitGameFonts, which looks the
  // fonts up by name. A failing ASSERT returns from SetUp at once, and GoogleTest then skips the
  // test body but still runs TearDown.
  void SetUp() override {
    ks_test::GlTest::SetUp();
    ks_test::FontDesc desc;
    desc.height = 12;
    ASSERT_TRUE(ks_test::WriteGameFontFiles(fonts_.path(), desc));
    ASSERT_TRUE(cf_AddSearchPath(fonts_.path()));
    InitGameFonts();
    grtext_SetClipWindow(0, 0, 640, 480);
    Max_window_w = 640;
    Max_window_h = 480;
    SetGameWindowSize(640, 480);
    Game_time = 10.0f;
    InitHUD();
    // With messages as the sole statistic, nothing else of the HUD is drawn, so the pixels around
    // a message line stay black.
    SetHUDStatMask(STAT_MESSAGES, 0);
  }
  void TearDown() override {
    CloseHUD();
    grtext_Reset();
    grfont_FreeAll();
    FreeFontTemplate();
    cf_ClearSearchPaths();
  }
  ks_test::TempDir fonts_;
};

TEST_F(HudPixelTest, AMessageLineIsDrawnCentredInItsColour) {
  ASSERT_TRUE(AddColoredHUDMessage(0x00FF00, "HHHH"));
  RenderHUDFrame();
  const int width = grtext_GetTextWidth("HHHH");
  // The line must be wider than 16 pixels so that the sample 3 pixels in from its left edge surely
  // falls on a glyph.
  ASSERT_GT(width, 16);
  const int x0 = (640 - width) / 2;
  // Every glyph pixel of the written font is set: green at alpha 192 over black.
  const ks_test::rgba8 inside = PixelAt(x0 + 3, 5);
  // Full green blended over black at alpha 192 gives 255 * 192 / 255 = 192; the 6 either way
  // allows for rounding in the rasteriser.
  EXPECT_NEAR(inside.g, 192, 6);
  EXPECT_LE(inside.r, 3);
  EXPECT_LE(inside.b, 3);
  const struct {
    const char* where;
    int x, y;
  } dark[] = {{"left of the line", x0 - 4, 5}, {"right of the line", x0 + width + 4, 5}, {"below the line", 320, 20}};
  for (const auto& d : dark) {
    const ks_test::rgba8 p = PixelAt(d.x, d.y);
    EXPECT_LE(p.r + p.g + p.b, 6) << d.where << ": " << p.r << " " << p.g << " " << p.b;
  }
}

bool write_file(const std::string& path, const ks_test::Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data().data(), 1, bytes.data().size(), f) == bytes.data().size();
  // fclose comes first in the condition so that the file is closed after a short write too. Its
  // result counts because buffered bytes may fail to reach the disk only at that point.
  return fclose(f) == 0 && ok;
}

// A picture of a size in one colour (1-5-5-5), or a vertical ramp from dark to that colour.
int picture(std::vector<int>& keep, int w, int h, int r, int g, int b, bool ramp = false) {
  // The handle goes into keep, from which the test frees the bitmaps at its end.
  const int handle = bm_AllocBitmap(w, h, 0);
  keep.push_back(handle);
  for (int y = 0; y < h; y++) {
    // The ramp rises from 8 to 31: in a picture 128 high, row 0 gives 8 and row 127 gives 8 + 24 *
    // 127 / 128 = 8 + 23 = 31. The multiplication has to precede the integer division, or the ramp
    // would be flat.
    const int k = ramp ? 8 + 24 * y / h : 31;
    for (int x = 0; x < w; x++)
      GameBitmaps[handle].pixels[y * w + x] =
          static_cast<uint16_t>(0x8000 | (r * k / 31) << 10 | (g * k / 31) << 5 | (b * k / 31));
  }
  return handle;
}

// Every item type the HUD file knows, the score and the reticle, in the forms a player meets them:
// written to view/hud_full.png in the build tree.
TEST_F(HudPixelTest, AFullHudSavedAsPng) {
  angle_InitTables();
  std::vector<std::string> strings(900);
  std::vector<char*> table(900);
  strings[177] = "Laser";
  strings[187] = "Concussion";
  strings[550] = "Shields";
  strings[553] = "Invulnerable";
  strings[120] = "INV";
  strings[313] = "Missile lock";
  strings[766] = "Score";
  // The table holds pointers into the strings, so neither vector may be resized from here on.
  // Entries without a text point at an empty string, not at null.
  for (size_t i = 0; i < strings.size(); i++) table[i] = strings[i].data();
  String_table = table.data();
  String_table_count = 900;

  std::vector<int> keep;
  HUD_images[HUD_IMG_DOT] = picture(keep, 16, 16, 31, 8, 8);
  HUD_images[HUD_IMG_WEAPON_ICON] = picture(keep, 48, 24, 10, 10, 31);
  // The five shield rings differ in their green part, 12, 16, 20, 24 and 28, so they can be told
  // apart in the saved picture.
  for (int k = 0; k < 5; k++) HUD_images[HUD_IMG_SHIELD_RING0 + k] = picture(keep, 128, 128, 0, 12 + 4 * k, 31);
  HUD_images[HUD_IMG_ENERGY] = picture(keep, 24, 128, 31, 31, 0, true);
  HUD_images[HUD_IMG_AFTERBURNER] = picture(keep, 128, 16, 31, 16, 0);
  HUD_images[HUD_IMG_SHIP] = picture(keep, 96, 96, 20, 20, 20);
  HUD_images[HUD_IMG_INVULNERABLE] = picture(keep, 96, 96, 31, 31, 31);
  HUD_images[HUD_IMG_LOCK_LEFT] = picture(keep, 32, 16, 31, 0, 0);
  HUD_images[HUD_IMG_LOCK_RIGHT] = picture(keep, 32, 16, 31, 0, 0);
  const char* reticle[] = {"ret_pr0a.bgf", "ret_pr0b.bgf", "ret_pr24a.bgf", "ret_pr2b.bgf",
                           "ret_se0a.bgf", "ret_se0b.bgf", "ret_lguna.bgf", "ret_rguna.bgf"};
  // The character before ".bgf" picks the ink: the b of ret_pr0b.bgf gives white, the a of
  // ret_pr0a.bgf gives 0xC210, which is 16 of 31 in each channel.
  for (const char* name : reticle) {
    // A ring 32 pixels across: white for lit marks, grey for the others.
    const uint16_t ink = name[strlen(name) - 5] == 'b' ? 0xFFFF : 0xC210;
    std::vector<uint16_t> pixels(32 * 32, 0);
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++) {
        const int d2 = (x - 16) * (x - 16) + (y - 16) * (y - 16);
        // Squared distances from 36 to 64 keep a band between radius 6 and 8 around the bitmap's
        // centre. A point 7 pixels to the side has 49 and is lit, which the ring sample after the
        // frame relies on.
        if (d2 >= 36 && d2 <= 64) pixels[y * 32 + x] = ink;
      }
    ASSERT_TRUE(write_file(fonts_.file(name), ks_test::bgf_image(122, name, 32, 32, pixels)));
  }
  // The file goes into the font directory, already a search path, so LoadHUDConfig finds it by its
  // bare name.
  ASSERT_TRUE(write_file(fonts_.file("hud.inf"),
                         ks_test::Bytes().str("[hud file]\n"
                                              "@ a full layout\n"
                                              "type 3\npos 10,330\ncreate\n"
                                              "type 4\npos 270,390\nposA -30,-250\nposB 400,-250\ncreate\n"
                                              "type 5\npos 480,440\ncreate\n"
                                              "type 1\npos 10,10\ncreate\n"
                                              "type 2\npos 520,10\ncreate\n"
                                              "type 7\npos 540,300\ncreate\n"
                                              "type 8\npos 250,60\ncreate\n"
                                              "type 20\npos 250,120\nrgb 255,255,0\ncreate\n"
                                              "reticleoffset 0,0\n")));
  Ships[0] = ship{};
  Ships[0].used = 1;
  Ships[0].static_wb[0].num_masks = 2;
  Ships[0].static_wb[0].masks[0] = 0x1;
  Ships[0].static_wb[0].masks[1] = 0x2;
  Ships[0].static_wb[10].num_masks = 1;
  Ships[0].static_wb[10].masks[0] = 0x1;
  Ships[0].static_wb[10].ammo_usage = 1;
  std::vector<model_gun_point> guns(2);
  // The model and the object are entries of global tables, so copies are kept and put back at the
  // end. The guns and batteries they point at are locals of this test and must not be referred to
  // after it returns.
  const poly_model saved_model = Poly_models[1100];
  Poly_models[1100].used = 1;
  Poly_models[1100].n_guns = 2;
  Poly_models[1100].gun_slots = guns.data();
  const object saved_ship = Objects[10];
  dynamic_wb_info batteries[MAX_PLAYER_WEAPONS]{};
  for (dynamic_wb_info& b : batteries) b.last_fire_time = -1.0f;
  Objects[10].type = OBJ_PLAYER;
  Objects[10].id = 0;
  Objects[10].shields = 72;
  Objects[10].model_num = 1100;
  Objects[10].weapon_batteries = batteries;
  Objects[10].effects = nullptr;
  Objects[10].phys.phys_flags = 0;
  Player_num = 0;
  Players[0] = player{};
  Players[0].objnum = 10;
  Players[0].energy = 64;
  Players[0].afterburn_time = 3.5f;
  Players[0].score = 12500;
  Players[0].flags = 0x1;
  Players[0].weapon_state[1].current_slot = 10;
  Players[0].ammo[10] = 6;
  Players[0].weapon_recharge_scalar = 1;
  Players[0].lock_warning_time = Game_time;
  Score_change_display = {250, 1.0f};

  LoadHUDConfig("hud.inf");
  // The text item from the file is replaced by one with a known text. Entry i is freed before the
  // add, so the new item lands at i or earlier and the loop does not meet it again.
  for (int i = 0; i < MAX_HUD_ITEMS; i++)
    if (GetHUDItem(i)->type == HUD_ITEM_CUSTOMTEXT && GetHUDItem(i)->stat) {
      FreeHUDItem(i);
      hud_item text{};
      text.type = HUD_ITEM_CUSTOMTEXT;
      text.x = 250;
      text.y = 120;
      text.alpha = 255;
      text.color = 0xFFFF00;
      // AddHUDItem makes its own copy of a custom text, so the literal behind the const_cast is
      // not written to.
      text.data.text = const_cast<char*>("Reactor core: 100%");
      AddHUDItem(&text);
    }
  // The first mask selects what is shown as text, the second what is shown in graphical form.
  SetHUDStatMask(
      0x3FFF, STAT_SHIELDS | STAT_ENERGY | STAT_AFTERBURN | STAT_PRIMARY | STAT_SECONDARY | STAT_SHIP | STAT_WARNING);
  UpdateReticleGunMasks();
  RenderHUDFrame();

  // The lit centre mark of the primary's next gun: its white ring 7 pixels right of the centre.
  const ks_test::rgba8 ring = PixelAt(320 + 7, 246);
  EXPECT_GT(ring.r + ring.g + ring.b, 3 * 120) << ring.r << " " << ring.g << " " << ring.b;
  const ks_test::rgba8 ship_picture = PixelAt(540 + 5, 300 + 68 + 5);
  EXPECT_GT(ship_picture.r + ship_picture.g + ship_picture.b, 60);
  ks_test::SaveScreenPicture(std::filesystem::path(KS_BINARY_DIR) / "view" / "hud_full.png", "the full HUD");

  FreeReticle();
  for (int h : keep) bm_FreeBitmap(h);
  // No entry may go on naming a bitmap that the line above has just freed.
  for (int& h : HUD_images) h = -1;
  Objects[10] = saved_ship;
  Poly_models[1100] = saved_model;
  Players[0] = player{};
  Ships[0] = ship{};
  Score_change_display = {0, 0};
  String_table = nullptr;
  String_table_count = 0;
}

}  // namespace
