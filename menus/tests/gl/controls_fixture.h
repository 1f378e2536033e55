// What the control configuration's screen tests share: the UI on the offscreen renderer with the
// skins and a block font, a string table of "E<n>" texts, a virtual joystick of 6 axes, 32 buttons
// and 4 hats, and the game controller over it as the controls layer's Controller.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>

#include "common/dedicated.h"
#include "files/cfile.h"
#include "menus/controls_menu.h"
#include "menus/controls_menu_local.h"
#include "platform/controller.h"
#include "platform/game_globals.h"
#include "platform/ddio.h"
#include "platform/joystick.h"
#include "platform/tests/virtual_joystick.h"
#include "player/control_table.h"
#include "player/controls.h"
#include "player/weapon_select.h"
#include "render/gamefont.h"
#include "render/renderer.h"
#include "tests/support/fake_string_table.h"
#include "tests/support/skin_builder.h"
#include "tests/support/tempdir.h"
#include "ui/newui.h"
#include "ui/ui_system.h"
#include "ui/tests/ui_fixture.h"

class ControlsScreenTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    ui_test::UiTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ks_test::WriteSkins(skins_.path()));
    ASSERT_TRUE(cf_AddSearchPath(skins_.path()));
    saved_fonts_[0] = game_font_table[SMALL_UI_FONT];
    saved_fonts_[1] = game_font_table[BIG_UI_FONT];
    game_font_table[SMALL_UI_FONT] = game_font_table[BIG_UI_FONT] = font_;
    newui_InitBitmapCache();
    Dedicated_server = false;
    // The offscreen window never has the input focus, and SDL drops joystick presses without it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    VirtualStick v;
    v.axes = 6;
    v.buttons = 32;
    v.hats = 4;
    stick_ = AttachVirtualStick(v);
    ASSERT_NE(stick_, nullptr);
    for (int a = 0; a < 6; a++) SDL_JoystickSetVirtualAxis(stick_, a, 0);
    SDL_JoystickUpdate();
    joy_Init();
    Controller = CreateGameController(Control_function_table, NUM_CONTROLLER_FUNCTIONS, nullptr);
    Controller->mask_controllers(true, true);
    ResetAutoSelectOrders();
    rend_ClearScreen(0);
  }
  void TearDown() override {
    DestroyGameController(Controller);
    Controller = nullptr;
    Controls_active = false;
    joy_Close();
    if (stick_) SDL_JoystickClose(stick_);
    for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    int in_use = 0;
    for (int i = 0; i < NEWUI_BITMAP_CACHE_SIZE; i++) in_use += newui_GetBitmapCache()[i].refcount > 0;
    EXPECT_EQ(in_use, 0) << "every screen gives its faces back";
    EXPECT_EQ(cfg_element::LiveCount(), 0);
    newui_FreeBitmapCache();
    game_font_table[SMALL_UI_FONT] = saved_fonts_[0];
    game_font_table[BIG_UI_FONT] = saved_fonts_[1];
    cf_ClearSearchPaths();
    ResetAutoSelectOrders();
    ui_test::UiTest::TearDown();
  }

  // The multiplayer screens' background "multimain.bgf" written into dir, dir put on the search path
  // and made the base directory; the base directory it replaced is returned.
  static std::string UseMultiplayerBase(const ks_test::TempDir& dir) {
    ks_test::SkinFace art{"multimain.bgf", 640, 480, 0x8000 | (3 << 10) | (6 << 5) | 9};
    dir.write("multimain.bgf", ks_test::SkinImage(art));
    EXPECT_TRUE(cf_AddSearchPath(dir.path()));
    std::string saved = Base_directory;
    snprintf(Base_directory, sizeof Base_directory, "%s", dir.path().c_str());
    return saved;
  }

  // Runs body with the script as the UI loops' deferred step.
  template <typename F>
  void WithScript(ks_test::UiScript& script, F body) {
    script.Install();
    body();
    script.Uninstall();
    EXPECT_EQ(script.Failure(), "");
  }

  struct bind {
    int type[2];
    uint32_t value;
    uint8_t flags[2];
    bool operator==(const bind& o) const {
      return type[0] == o.type[0] && type[1] == o.type[1] && value == o.value && flags[0] == o.flags[0] &&
             flags[1] == o.flags[1];
    }
  };
  static bind get(int function) {
    bind b{};
    Controller->get_function_binding(function, b.type, &b.value, b.flags);
    return b;
  }
  static void set(int function, int t0, int t1, uint32_t value, uint8_t f0 = 0, uint8_t f1 = 0) {
    const int types[2] = {t0, t1};
    const uint8_t flags[2] = {f0, f1};
    Controller->set_function_binding(function, types, value, flags);
  }

  // The k-th gadget (from 0) of the top window that answers with id, or null.
  static UIGadget* find(int id, int k = 0) {
    UIWindow* w = ui_GetTopWindow();
    for (UIGadget* g = w ? w->GetFirstGadget() : nullptr; g; g = g->GetNext())
      if (g->GetID() == id && k-- == 0) return g;
    return nullptr;
  }
  // At pass, the mouse moves dx, dy into the k-th gadget of id on the top window; it is pressed in
  // the next pass and released in the one after.
  static void click(ks_test::UiScript& script, int pass, int id, int k = 0, int dx = 4, int dy = 3) {
    script.Call(pass, [id, k, dx, dy] {
      UIGadget* g = find(id, k);
      if (!g) {
        ADD_FAILURE() << "no gadget " << id << " #" << k << " on the top window";
        return;
      }
      int cx = 0, cy = 0;
      ddio_GetMousePos(&cx, &cy);
      SDL_Event e{};
      e.type = SDL_MOUSEMOTION;
      e.motion.x = g->GetWindow()->X() + g->X() + dx;
      e.motion.y = g->GetWindow()->Y() + g->Y() + dy;
      e.motion.xrel = e.motion.x - cx;
      e.motion.yrel = e.motion.y - cy;
      SDL_PushEvent(&e);
    });
    script.ButtonDown(pass + 1);
    script.ButtonUp(pass + 2);
  }

  // Where the gallery's pictures go: KS_GALLERY_DIR when set, else nowhere.
  static void keep(const ks_test::UiScript& script, const std::string& name) {
    const char* dir = getenv("KS_GALLERY_DIR");
    const screen_image* shot = script.Captured(name);
    ASSERT_NE(shot, nullptr) << name;
    if (dir) EXPECT_TRUE(screen_image_SavePNG(shot, (std::string(dir) + "/" + name + ".png").c_str()));
  }

  ks_test::FakeStringTable strings_;
  ks_test::TempDir skins_{"ks-controls-skins"};
  SDL_Joystick* stick_ = nullptr;
  int saved_fonts_[2] = {0, 0};
};
