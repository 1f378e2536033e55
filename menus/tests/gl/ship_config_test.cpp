// The ship configuration dialog and the pilot picture chooser on the offscreen renderer, driven by
// scripts: ship rows with the expansion's ship hidden or offered, logos chosen and put back, the
// three imports through the file dialog, taunts kept under their CRC names, and the chooser over a
// small picture archive.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "menus/logo_import.h"
#include "menus/pilot.h"
#include "menus/pilot_menu.h"
#include "menus/ppics.h"
#include "menus/ship_config_local.h"
#include "menus/ship_preview.h"
#include "menus/tests/gl/controls_fixture.h"
#include "platform/game_globals.h"
#include "player/player.h"
#include "tables/manage.h"
#include "tables/ship.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/ppics_builder.h"
#include "tests/support/tga_builder.h"
#include "tests/support/wav_builder.h"
#include "ui/ui_filedialog.h"

namespace fs = std::filesystem;

namespace {

using ks_test::UiScript;

constexpr int kLogoTexture = 7;

std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string crc_name(const fs::path& file) {
  char out[260];
  if (!CreateCRCFileName(file.c_str(), out, sizeof out)) return "";
  return fs::path(out).filename().string();
}

class ShipConfigTest : public ControlsScreenTest {
 protected:
  void SetUp() override {
    ControlsScreenTest::SetUp();
    if (HasFatalFailure()) return;
    unsetenv("KS_NO_MESSAGEBOX");
    saved_local_ = mng_local;
    snprintf(mng_local.custom_graphics, MNG_PATH_LEN, "%s", gfx_.path().c_str());
    snprintf(mng_local.custom_sounds, MNG_PATH_LEN, "%s", snd_.path().c_str());
    ASSERT_TRUE(cf_AddSearchPath(gfx_.path()));
    memcpy(saved_ships_, Ships, sizeof Ships);
    for (ship& s : Ships) s.used = 0;
    saved_texture_ = Textures[kLogoTexture];
    saved_custom_ = Players[0].custom_texture;
    Players[0].custom_texture = kLogoTexture;
    Working_pilot = pilot{};
    Pilot_expansion_mounted = nullptr;
    ResetVClipTable();
    // The game has animations loaded by now; handle 0 means "no logo" to the preview.
    ASSERT_EQ(TakeVClipSlot(), 0);
    saved_dialog_dir_ = Last_file_dialog_dir;
    Last_file_dialog_dir = src_.path();
  }
  void TearDown() override {
    setenv("KS_NO_MESSAGEBOX", "1", 1);
    Last_file_dialog_dir = saved_dialog_dir_;
    Pilot_expansion_mounted = nullptr;
    Working_pilot = pilot{};
    Textures[kLogoTexture] = saved_texture_;
    Players[0].custom_texture = saved_custom_;
    memcpy(Ships, saved_ships_, sizeof Ships);
    mng_local = saved_local_;
    Preview_ship_model = -1;
    Ship_preview = {};
    FreeAllVClips();
    UI_abort_flag = 0;
    ControlsScreenTest::TearDown();
  }

  static void add_ship(int slot, const char* name) {
    Ships[slot] = ship{};
    snprintf(Ships[slot].name, sizeof Ships[slot].name, "%s", name);
    Ships[slot].model_handle = -1;  // the preview shows its warning; rows are what is tested
    Ships[slot].used = 1;
  }
  // A 4 x 4 logo of one colour, saved under its CRC name; the name.
  std::string add_logo(const std::string& stem, uint16_t pixel) {
    const fs::path plain = gfx_.file(stem + ".bgf");
    const ks_test::Bytes b = ks_test::bgf_image(122, stem, 4, 4, std::vector<uint16_t>(16, pixel));
    gfx_.write(stem + ".bgf", b.data());
    const std::string named = crc_name(plain);
    fs::rename(plain, gfx_.file(named));
    return named;
  }
  std::string add_taunt(const std::string& stem, const std::string& bytes) {
    const fs::path plain = snd_.file(stem + ".bsf");
    snd_.write(stem + ".bsf", bytes);
    const std::string named = crc_name(plain);
    fs::rename(plain, snd_.file(named));
    return named;
  }

  // The k-th gadget of type T on the top window.
  template <class T>
  static T* nth(int k) {
    UIWindow* w = ui_GetTopWindow();
    for (UIGadget* g = w ? w->GetFirstGadget() : nullptr; g; g = g->GetNext())
      if (auto* t = dynamic_cast<T*>(g))
        if (k-- == 0) return t;
    ADD_FAILURE() << "no such list on the top window";
    return nullptr;
  }
  // At pass, the list (0 the logos) or combo box (0 the ships, 1-4 the taunts) shows the row of
  // that text, as a click on it does.
  static void choose_logo(UiScript& script, int pass, const std::string& row) {
    script.Call(pass, [row] {
      if (auto* l = nth<newuiListBox>(0)) EXPECT_TRUE(l->SetCurrentItem(row.c_str())) << row;
    });
  }
  static void choose_combo(UiScript& script, int pass, int k, const std::string& row) {
    script.Call(pass, [k, row] {
      if (auto* c = nth<newuiComboBox>(k)) EXPECT_TRUE(c->SetCurrentItem(row.c_str())) << row;
    });
  }
  // Clicks the import button, puts path into the file dialog's path box and confirms it; the pass
  // after the dialog closed.
  static int import(UiScript& script, int pass, int button, const std::string& path) {
    click(script, pass, button);
    script.Call(pass + 6, [path] {
      auto* edit = static_cast<UIEdit*>(find(UID_FD_PATH));
      if (!edit) {
        std::string ids;
        for (UIGadget* g = ui_GetTopWindow()->GetFirstGadget(); g; g = g->GetNext())
          ids += std::to_string(g->GetID()) + " ";
        ADD_FAILURE() << "no file dialog: " << ids;
        return;
      }
      edit->SetText(path.c_str());
      edit->GetWindow()->SetFocus(edit);
    });
    script.Key(pass + 7, SDLK_RETURN);
    return pass + 12;
  }
  int run(UiScript& script) {
    int result = -1;
    WithScript(script, [&] { result = PltSelectShip(&Working_pilot); });
    return result;
  }

  ks_test::TempDir gfx_{"ks-ship-gfx"}, snd_{"ks-ship-snd"}, src_{"ks-ship-src"};
  mng_local_paths saved_local_{};
  ship saved_ships_[MAX_SHIPS];
  texture saved_texture_{};
  int32_t saved_custom_ = 0;
  fs::path saved_dialog_dir_;
};

// Macros: one Escape closes the dialog and keeps the macros, whether the box being typed in (the
// first, from the start) or a button has the focus; OK keeps what was typed.
TEST_F(ShipConfigTest, MacrosCloseAtTheFirstEscapeAndKeepOnlyWhatOkConfirms) {
  const struct {
    const char* name;
    bool tab_first;  // Tab takes the focus off the box being typed in first
    SDL_Keycode end;
    const char* first_after;
  } cases[] = {
      {"Escape while typing", false, SDLK_ESCAPE, "Hello"},
      {"Escape on another control", true, SDLK_ESCAPE, "Hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    snprintf(Working_pilot.macros[0], PILOT_MACRO_SIZE, "Hello");
    UiScript script;
    script.Type(2, "zz");
    int pass = 8;
    if (c.tab_first) {
      script.Key(pass, SDLK_TAB);
      pass += 2;
    }
    script.Key(pass, c.end);
    // Only a dialog still open at this pass meets the abort.
    script.Abort(pass + 20);
    WithScript(script, [] { PltEditMacros(); });
    EXPECT_EQ(UI_abort_flag, 0) << "one Escape closed the dialog";
    UI_abort_flag = 0;
    EXPECT_STREQ(Working_pilot.macros[0], c.first_after);
  }
  // OK keeps the typed text.
  snprintf(Working_pilot.macros[0], PILOT_MACRO_SIZE, "Hello");
  UiScript script;
  script.Type(2, "zz");
  click(script, 8, UI_ID_OK);
  script.Abort(30);
  WithScript(script, [] { PltEditMacros(); });
  EXPECT_EQ(UI_abort_flag, 0);
  UI_abort_flag = 0;
  EXPECT_STREQ(Working_pilot.macros[0], "Hellozz");
}

// Ship rows by insertion index: the expansion's ship is offered only with the expansion mounted,
// a pilot flying it otherwise gets the default ship after the message, and every later row still
// stores its own ship.
TEST_F(ShipConfigTest, ShipRowsWithTheExpansionShipHiddenOrOffered) {
  add_ship(0, "Redir Avod");
  add_ship(2, "Zede-DI");
  add_ship(5, "Raduvav");
  const struct {
    bool mounted;
    const char* pilot_ship;
    const char* choose;  // row chosen before OK, or null
    const char* stored;
  } cases[] = {
      {false, "Redir Avod", nullptr, "Zede-DI"},  // hidden: the message box, then the default
      {false, "Redir Avod", "Raduvav", "Raduvav"}, {false, "Zede-DI", "Raduvav", "Raduvav"},
      {true, "Redir Avod", nullptr, "Redir Avod"}, {true, "Zede-DI", "Redir Avod", "Redir Avod"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pilot_ship) + (c.mounted ? " mounted" : " not mounted"));
    Pilot_expansion_mounted = c.mounted ? +[] { return true; } : nullptr;
    Working_pilot.ship_model = c.pilot_ship;
    UiScript script;
    int pass = 3;
    const bool missing = !c.mounted && strcmp(c.pilot_ship, "Redir Avod") == 0;
    if (missing) {
      script.Key(pass, SDLK_RETURN);  // "not available"
      pass += 5;
    }
    if (c.choose) choose_combo(script, pass++, 0, c.choose);
    click(script, pass, UI_ID_OK);
    EXPECT_EQ(run(script), 1);
    EXPECT_EQ(Working_pilot.ship_model, c.stored);
    EXPECT_EQ(Preview_ship_model, -1);
  }
}

// Choosing logos and taunts then Cancel puts the texture back exactly and the taunts as they were;
// OK stores the chosen logo and taunts, and OK on the none row empties the logo and the texture.
TEST_F(ShipConfigTest, LogoAndTauntsKeptOnOkAndPutBackOnCancel) {
  add_ship(0, "Zede-DI");
  const std::string red = add_logo("red", 0xFC00), green = add_logo("green", 0x83E0);
  add_logo("blue", 0x801F);
  const std::string one = add_taunt("one", "first taunt"), two = add_taunt("two", "second taunt");
  Working_pilot.ship_model = "Zede-DI";
  Working_pilot.ship_logo = red;
  Working_pilot.audio1_file = one;
  Working_pilot.audio2_file = "gone_12345678.bsf";
  Textures[kLogoTexture].flags = 0x8041;
  Textures[kLogoTexture].image = 0;  // no image held at entry: nothing to release

  {  // Cancel after changing everything
    UiScript script;
    choose_logo(script, 3, "green.bgf");
    choose_combo(script, 4, 1, "two.bsf");
    choose_combo(script, 5, 3, "one.bsf");
    script.Call(6, [two, one] {
      EXPECT_EQ(Working_pilot.audio1_file, two) << "taunt rows change the pilot at once";
      EXPECT_EQ(Working_pilot.audio3_file, one);
      EXPECT_GT(Textures[kLogoTexture].image, 0) << "the preview shows the chosen logo";
    });
    click(script, 7, UI_ID_CANCEL);
    EXPECT_EQ(run(script), 0);
    EXPECT_EQ(Textures[kLogoTexture].flags, 0x8041u);
    EXPECT_EQ(Textures[kLogoTexture].image, 0);
    EXPECT_EQ(Working_pilot.ship_logo, red);
    EXPECT_EQ(Working_pilot.audio1_file, one);
    EXPECT_EQ(Working_pilot.audio2_file, "gone_12345678.bsf");
    EXPECT_EQ(Working_pilot.audio3_file, "");
  }
  {  // OK: the chosen logo and taunts; a taunt whose file is gone is emptied
    UiScript script;
    choose_logo(script, 3, "green.bgf");
    choose_combo(script, 4, 4, "two.bsf");
    script.Capture(6, "ship_dialog");
    click(script, 7, UI_ID_OK);
    EXPECT_EQ(run(script), 1);
    keep(script, "ship_dialog");
    EXPECT_EQ(Working_pilot.ship_logo, green);
    EXPECT_EQ(Working_pilot.audio1_file, one);
    EXPECT_EQ(Working_pilot.audio2_file, "");
    EXPECT_EQ(Working_pilot.audio4_file, two);
    EXPECT_GT(Textures[kLogoTexture].image, 0);
    EXPECT_EQ(Textures[kLogoTexture].flags & 0x8040u, 0u);
    EXPECT_NE(Textures[kLogoTexture].flags & 0x2000u, 0u);
  }
  {  // OK on the none row: no logo, an empty texture
    UiScript script;
    choose_logo(script, 3, GetTableString(368));
    click(script, 4, UI_ID_OK);
    EXPECT_EQ(run(script), 1);
    EXPECT_EQ(Working_pilot.ship_logo, "");
    EXPECT_EQ(Textures[kLogoTexture].image, 0);
  }
}

// The three imports through the file dialog: an image logo and an animated logo land in the
// custom graphics under the CRC of what was written (and are chosen), a WAV lands in the custom
// sounds under the CRC of the stream file, the unnamed file removed; a WAV the taunts cannot take
// leaves nothing behind.
TEST_F(ShipConfigTest, ImportsNameTheirFilesByTheWrittenContents) {
  add_ship(0, "Zede-DI");
  Working_pilot.ship_model = "Zede-DI";
  std::vector<uint32_t> argb(8 * 8);
  for (int i = 0; i < 64; i++) argb[i] = 0xFF000000u | ks_test::tga_test_rgb(i % 8, i / 8);
  src_.write("badge.tga", ks_test::tga_image(8, 8, argb, true).data());
  src_.write("f1.bgf", ks_test::bgf_image(122, "f1", 4, 4, std::vector<uint16_t>(16, 0xFC00)).data());
  src_.write("f2.bgf", ks_test::bgf_image(122, "f2", 4, 4, std::vector<uint16_t>(16, 0x801F)).data());
  src_.write("spin.ifl", std::string("f1.bgf\nf2.bgf\n"));
  std::vector<int16_t> samples(2000);
  for (size_t i = 0; i < samples.size(); i++) samples[i] = static_cast<int16_t>((i * 397) % 20000 - 10000);
  src_.write("hello.wav", ks_test::wav_16bit(samples));
  ks_test::WavFormat stereo;
  stereo.channels = 2;
  src_.write("stereo.wav", ks_test::wav_file(stereo, std::vector<uint8_t>(400, 0x40)));

  {  // the image, then the animation (its message box), then OK keeps the animation
    UiScript script;
    int pass = import(script, 3, 21, src_.file("badge.tga"));
    script.Call(pass, [] {
      char row[64] = "";
      ASSERT_NE(nth<newuiListBox>(0), nullptr);
      nth<newuiListBox>(0)->GetCurrentItem(row, sizeof row);
      EXPECT_STREQ(row, "badge.bgf") << "the imported logo is chosen";
    });
    pass = import(script, pass + 1, 20, src_.file("spin.ifl"));
    script.Key(pass, SDLK_RETURN);  // "imported"
    click(script, pass + 5, UI_ID_OK);
    EXPECT_EQ(run(script), 1);
  }
  const std::vector<std::string> logos = names_in(gfx_.path());
  ASSERT_EQ(logos.size(), 2u) << "nothing temporary is left";
  EXPECT_EQ(StripCrcSuffix(logos[0]), "badge.bgf");
  EXPECT_EQ(crc_name(gfx_.file(logos[1])), logos[1]) << "named by the CRC of the written animation";
  EXPECT_EQ(StripCrcSuffix(logos[1]), "spin.baf");
  EXPECT_EQ(Working_pilot.ship_logo, logos[1]);
  EXPECT_NE(Textures[kLogoTexture].flags & 0x40u, 0u) << "the texture holds the animation";

  {  // a WAV the taunts refuse (its message box, no file), then the taunt: offered, not chosen
    UiScript script;
    int pass = import(script, 3, 26, src_.file("stereo.wav"));
    script.Call(pass - 1, [] {
      UIWindow* box = ui_GetTopWindow();
      EXPECT_TRUE(box && find(UI_ID_OK) && !find(UID_FD_PATH)) << "the refusal's message box";
    });
    script.Key(pass, SDLK_RETURN);
    pass = import(script, pass + 5, 26, src_.file("hello.wav"));
    script.Key(pass, SDLK_RETURN);  // "imported"
    script.Call(pass + 4, [] {
      ASSERT_NE(nth<newuiComboBox>(1), nullptr);
      EXPECT_EQ(nth<newuiComboBox>(1)->GetNumItems(), 2);
      EXPECT_EQ(nth<newuiComboBox>(1)->GetCurrentIndex(), 0);
    });
    click(script, pass + 5, UI_ID_OK);
    EXPECT_EQ(run(script), 1);
  }
  const std::vector<std::string> taunts = names_in(snd_.path());
  ASSERT_EQ(taunts.size(), 1u) << "the unnamed stream file is gone";
  EXPECT_EQ(StripCrcSuffix(taunts[0]), "hello.bsf");
  EXPECT_EQ(crc_name(snd_.file(taunts[0])), taunts[0]);
  EXPECT_EQ(Working_pilot.audio1_file, "");
}

// A stream file that already bears its CRC name is its own copy and stays; another is copied to
// that name and removed; a file that cannot be read is not named.
TEST_F(ShipConfigTest, TauntKeptUnderItsCrcName) {
  const std::string named = add_taunt("mine", "stream bytes");
  EXPECT_EQ(KeepTauntUnderCrcName(snd_.file(named)), TAUNT_KEPT);
  EXPECT_EQ(names_in(snd_.path()), std::vector<std::string>{named});
  EXPECT_EQ(read_bytes(snd_.file(named)), read_bytes(snd_.file(named)));

  snd_.write("other.bsf", std::string("other bytes"));
  const std::string other = crc_name(snd_.file("other.bsf"));
  EXPECT_EQ(KeepTauntUnderCrcName(snd_.file("other.bsf")), TAUNT_KEPT);
  EXPECT_EQ(names_in(snd_.path()), (std::vector<std::string>{named, other}));
  EXPECT_EQ(KeepTauntUnderCrcName(snd_.file("missing.bsf")), TAUNT_NOT_NAMED);
}

// The chooser over a small archive: one row per picture after the no-picture row, the pilot's
// picture chosen at start, a picture that does not load falls back to the blank row, OK stores.
TEST_F(ShipConfigTest, PictureChooserOverASmallArchive) {
  char saved_base[BASE_DIRECTORY_SIZE];
  snprintf(saved_base, sizeof saved_base, "%s", Base_directory);
  snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", src_.path().c_str());
  auto picture = [](uint16_t pixel) {
    const ks_test::Bytes b = ks_test::bgf_image(122, "pic", 8, 8, std::vector<uint16_t>(64, pixel));
    return b.data();
  };
  src_.write("PPics.Hog",
             ks_test::ppics_archive_bytes(
                 ks_test::ppics_index_bytes(
                     {{"Ace", 3, "a3.bgf"}, {"Ace", 4, "a4.bgf"}, {"Ace", 5, "missing.bgf"}, {"Solo", 9, "s9.bgf"}}),
                 {{"a3.bgf", picture(0xFC00)}, {"a4.bgf", picture(0x83E0)}, {"s9.bgf", picture(0x801F)}}));
  ASSERT_TRUE(PPic_InitDatabase());
  auto rows = [] {
    std::vector<std::string> out;
    auto* l = nth<newuiListBox>(0);
    char row[64];
    for (int i = 0; l && i < l->GetNumItems(); i++)
      if (l->GetItem(i, row, sizeof row)) out.push_back(row);
    return out;
  };
  const struct {
    const char* name;
    uint16_t start_id;
    std::vector<std::string> rows;
    int start_row;
    int choose;  // row chosen before OK, -1 none
    uint16_t stored;
  } cases[] = {
      {"Solo", 9, {"E71", "Solo"}, 1, -1, 9},
      {"Solo", 0xFFFF, {"E71", "Solo"}, 0, -1, 0xFFFF},
      {"Ace", 4, {"E71", "Ace0", "Ace1", "Ace2"}, 2, 1, 3},
      {"Ace", 3, {"E71", "Ace0", "Ace1", "Ace2"}, 1, 3, 0xFFFF},  // does not load: back to none
      {"Ace", 3, {"E71", "Ace0", "Ace1", "Ace2"}, 1, 0, 0xFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " row " + std::to_string(c.choose));
    Working_pilot.name = c.name;
    Working_pilot.picture_id = c.start_id;
    UiScript script;
    script.Call(3, [&c, rows] {
      EXPECT_EQ(rows(), c.rows);
      ASSERT_NE(nth<newuiListBox>(0), nullptr);
      EXPECT_EQ(nth<newuiListBox>(0)->GetCurrentIndex(), c.start_row);
      if (c.choose >= 0) nth<newuiListBox>(0)->SetCurrentIndex(c.choose);
    });
    script.Capture(5, "picture_chooser");
    click(script, 6, UI_ID_OK);
    WithScript(script, [] { ShowPilotPicDialog(); });
    EXPECT_EQ(Working_pilot.picture_id, c.stored);
    if (c.choose == 1) keep(script, "picture_chooser");
  }
  PPic_CloseDatabase();
  snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", saved_base);
}

}  // namespace
