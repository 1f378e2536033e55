// The control configuration menu and its sheets: the binding sheets' gadgets and their buttons
// (defaults, revert), the weapon-order sheet's picks and skip marks, the menu loop from the pilot
// and back into it, and a gallery of the sheets.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "menus/pilot.h"
#include "menus/tests/gl/controls_fixture.h"
#include "platform/ddio.h"
#include "platform/game_globals.h"
#include "player/weapon_select.h"
#include "ui/ui_items.h"

namespace {

using ks_test::UiScript;

class MenuTest : public ControlsScreenTest {
 protected:
  void SetUp() override {
    ControlsScreenTest::SetUp();
    if (HasFatalFailure()) return;
    saved_base_ = Base_directory;
    snprintf(Base_directory, sizeof Base_directory, "%s", pilots_.path().c_str());
    saved_pilot_ = Current_pilot;
  }
  void TearDown() override {
    Current_pilot = saved_pilot_;
    snprintf(Base_directory, sizeof Base_directory, "%s", saved_base_.c_str());
    ControlsScreenTest::TearDown();
  }
  std::vector<uint16_t> order(bool secondary) {
    std::vector<uint16_t> out;
    for (int p = 0; p < 10; p++) out.push_back(secondary ? GetAutoSelectSecondary(p) : GetAutoSelectPrimary(p));
    return out;
  }
  // At pass, the mouse moves onto a part of the row of id, where the menu laid that row out; it is
  // pressed in the next pass and released in the one after.
  static void click_part(UiScript& script, int pass, int id, int part) {
    script.Call(pass, [id, part] {
      auto* row = dynamic_cast<cfg_element*>(find(id));
      if (!row) {
        ADD_FAILURE() << "no row " << id << " on the top window";
        return;
      }
      int cx = 0, cy = 0;
      ddio_GetMousePos(&cx, &cy);
      SDL_Event e{};
      e.type = SDL_MOUSEMOTION;
      e.motion.x = row->GetWindow()->X() + row->X() + row->PartX(part) + 3;
      e.motion.y = row->GetWindow()->Y() + row->Y() + 2;
      e.motion.xrel = e.motion.x - cx;
      e.motion.yrel = e.motion.y - cy;
      SDL_PushEvent(&e);
    });
    script.ButtonDown(pass + 1);
    script.ButtonUp(pass + 2);
  }
  ks_test::TempDir pilots_{"ks-controls-pilots"};
  std::string saved_base_;
  pilot saved_pilot_;
};

// A large menu holding the sheets, as the control menu builds it.
struct SheetHost {
  newuiLargeMenu menu;
  SheetHost() {
    menu.Create();
    ui_AddWindow(&menu);
  }
  ~SheetHost() {
    ui_RemoveWindow(&menu);
    menu.Destroy();
  }
};

TEST_F(MenuTest, BindingSheetsGadgetsDefaultsAndRevert) {
  for (bool keyboard : {true, false}) {
    SCOPED_TRACE(keyboard ? "keyboard" : "controller");
    SheetHost host;
    binding_cfg_screen sheet(keyboard);
    sheet.attach_menu(&host.menu);
    sheet.build_gadgets();
    const int base = keyboard ? CFG_KEY_ID_BASE : CFG_JOY_ID_BASE;
    // Every function row has its id; headings none; the three buttons.
    int rows = 0;
    for (int r = 0; r < sheet.RowCount(); r++) {
      const control_layout_row& row = sheet.Layout()[r];
      cfg_element* e = sheet.Element(r);
      if (row.function < 0) {
        EXPECT_EQ(e->GetID(), -1);
        EXPECT_TRUE(e->IsDisabled());
        continue;
      }
      rows++;
      EXPECT_EQ(e->GetID(), base + row.function);
      EXPECT_NE(find(base + row.function), nullptr);
    }
    EXPECT_EQ(rows, keyboard ? 33 : 39);
    for (int id : {CFG_DEFAULTS_ID, CFG_SETTINGS_ID, CFG_REVERT_ID}) EXPECT_NE(find(id), nullptr) << id;
    // Rows follow one another under their heading; the right column starts beside the left one's
    // rows, both 20 below the sheet's top.
    EXPECT_EQ(sheet.Element(21)->Y(), sheet.Element(20)->Y() + sheet.Element(20)->H());
    EXPECT_GT(sheet.Element(20)->X(), sheet.Element(1)->X() + sheet.Element(1)->W());
    EXPECT_EQ(sheet.Element(20)->Y(), 50 + 20);
    EXPECT_EQ(sheet.Element(0)->Y(), 50 + 20);
    // Nothing of the sheet lies over anything else of it or over the menu's page buttons, and
    // all of it stays inside the menu: no row reaches into the next group or the buttons.
    std::vector<UIGadget*> parts;
    for (int r = 0; r < sheet.RowCount(); r++) parts.push_back(sheet.Element(r));
    for (int id : {CFG_DEFAULTS_ID, CFG_SETTINGS_ID, CFG_REVERT_ID}) parts.push_back(find(id));
    for (int i = 0; i < host.menu.GetOptionCount(); i++) parts.push_back(host.menu.GetOptionButton(i));
    for (size_t i = 0; i < parts.size(); i++) {
      const UIGadget* a = parts[i];
      EXPECT_LE(a->X() + a->W(), host.menu.W()) << "gadget " << a->GetID() << " leaves the menu";
      for (size_t j = i + 1; j < parts.size(); j++) {
        const UIGadget* b = parts[j];
        const bool meet = a->X() < b->X() + b->W() && b->X() < a->X() + a->W() && a->Y() < b->Y() + b->H() &&
                          b->Y() < a->Y() + a->H();
        EXPECT_FALSE(meet) << "gadget " << a->GetID() << " at " << a->X() << "," << a->Y() << " meets gadget "
                           << b->GetID() << " at " << b->X() << "," << b->Y();
      }
    }
    // Every title has the room it needs before the binding buttons.
    for (int r = 0; r < sheet.RowCount(); r++) {
      cfg_element* e = sheet.Element(r);
      if (e->GetFunction() < 0) continue;
      UITextItem title(newui_SmallFont(), e->GetTitle(), 0x00FF00, 255);
      EXPECT_LE(e->TitleX() + title.GetWidth(), e->PartX(CFG_PART_SLOT0)) << e->GetTitle();
      EXPECT_GE(e->TitleX(), e->H()) << "the title starts after the \"?\" button";
    }

    // Defaults touch only the sheet's kind of rows; everything else keeps its binding.
    for (const controller_function& f : Control_function_table)
      set(f.id, f.type[0], f.type[1],
          ctlr_PackBinding(1, 1, f.type[0] == CTI_KEY ? 0 : 3, f.type[1] == CTI_KEY ? 0 : 3));
    std::vector<bind> before;
    for (int f = 0; f < NUM_CONTROLLER_FUNCTIONS; f++) before.push_back(get(f));
    sheet.process(CFG_DEFAULTS_ID);
    for (const controller_function& f : Control_function_table) {
      const bool mine = (f.type[0] == CTI_KEY) == keyboard;
      if (!mine) {
        EXPECT_EQ(get(f.id), before[size_t(f.id)]) << "function " << f.id << " is not this sheet's kind";
      } else {
        const bind b = get(f.id);
        EXPECT_EQ(b.type[0], f.type[0]) << f.id;
        if (f.type[0] == CTI_KEY) EXPECT_EQ(ctlr_BindingElement(b.value, 0), f.element[0]) << f.id;
      }
    }
    // Revert restores every row as it was at attach time, the last ones included.
    sheet.destroy_gadgets();
    for (int r = 0; r < sheet.RowCount(); r++)
      if (sheet.Layout()[r].function >= 0)
        set(sheet.Layout()[r].function, CTI_JOY_BUTTON, 0, ctlr_PackBinding(9, 0, 2, 255), 1);
    sheet.process(CFG_REVERT_ID);
    for (int r = 0; r < sheet.RowCount(); r++) {
      const int f = sheet.Layout()[r].function;
      if (f < 0) continue;
      const binding_cfg_screen::saved_binding& s = sheet.Saved(r);
      const bind b = get(f);
      EXPECT_EQ(b.value, s.value) << "row " << r;
      EXPECT_EQ(b.type[0], s.type[0]) << "row " << r;
      EXPECT_EQ(b.flags[0], s.flags[0]) << "row " << r;
    }
  }
  EXPECT_EQ(cfg_element::LiveCount(), 0);
}

TEST_F(MenuTest, RowKeysAndClicks) {
  SheetHost host;
  binding_cfg_screen sheet(false);
  sheet.attach_menu(&host.menu);
  sheet.build_gadgets();
  cfg_element* row = sheet.Element(FindControlLayoutRow(CFN_FLARE_BUTTON, false));
  set(CFN_FLARE_BUTTON, CTI_JOY_BUTTON, CTI_JOY_BUTTON, ctlr_PackBinding(3, 4, 2, 2), 1, 1);
  host.menu.SetFocus(row);
  EXPECT_EQ(row->GetCurrentPart(), 0);
  row->OnKeyDown(0xCB);
  EXPECT_EQ(row->GetCurrentPart(), 0) << "left stops at slot 0";
  row->OnKeyDown(0xCD);
  row->OnKeyDown(0xCD);
  EXPECT_EQ(row->GetCurrentPart(), 1) << "right stops at slot 1";
  row->OnKeyDown(0x42E);  // Ctrl + c empties the current slot
  bind b = get(CFN_FLARE_BUTTON);
  EXPECT_EQ(b.value, ctlr_PackBinding(3, 0, 2, 255));
  EXPECT_EQ(b.type[1], CTI_JOY_BUTTON);
  EXPECT_EQ(b.flags[1], 1);

  // A press in the gap between the binding buttons hits nothing; one on slot 1 activates it.
  const int id = CFG_JOY_ID_BASE + CFN_FLARE_BUTTON;
  UiScript script;
  click(script, 1, id, 0, row->PartX(1) - 1, 2);
  click(script, 4, id, 0, row->PartX(1) + 2, 2);
  script.RunPasses(8);
  ASSERT_EQ(script.Results().size(), 1u);
  EXPECT_EQ(script.Results()[0].result, id);
  EXPECT_EQ(row->GetActivatedPart(), 1);
  // Shift + / opens the function's dialog part.
  row->OnKeyDown(0x135);
  EXPECT_EQ(row->GetActivatedPart(), 2);
  sheet.destroy_gadgets();
}

TEST_F(MenuTest, WeaponSheetPicksSkipsAndDefaults) {
  SheetHost host;
  wpnsel_cfg_screen sheet;
  sheet.attach_menu(&host.menu);
  sheet.build_gadgets();
  ASSERT_TRUE(sheet.Built());
  // Picking primary 2 then 7 moves it as std::rotate would; the other list is disabled meanwhile.
  std::vector<uint16_t> want = order(false);
  std::rotate(want.begin() + 2, want.begin() + 3, want.begin() + 8);
  sheet.process(4608 + 2);
  EXPECT_EQ(sheet.PickedList(), 0);
  EXPECT_TRUE(sheet.HintShown());
  EXPECT_TRUE(sheet.Button(1, 0, 4)->IsDisabled());
  EXPECT_TRUE(sheet.Button(1, 1, 4)->IsDisabled());
  EXPECT_FALSE(sheet.Button(0, 0, 4)->IsDisabled());
  sheet.process(4864 + 3);         // the other list is ignored while picked
  sheet.process(CFG_DEFAULTS_ID);  // and so are the defaults
  sheet.process(4640 + 1);         // and the skip marks
  EXPECT_EQ(sheet.PickedList(), 0);
  sheet.process(4608 + 7);
  EXPECT_EQ(order(false), want);
  EXPECT_EQ(sheet.PickedList(), -1);
  EXPECT_FALSE(sheet.HintShown());
  EXPECT_FALSE(sheet.Button(1, 0, 4)->IsDisabled()) << "rebuilt";

  // Secondary 8 to 1 with the default skip mark travelling along.
  want = order(true);
  std::rotate(want.begin() + 1, want.begin() + 8, want.begin() + 9);
  sheet.process(4864 + 8);
  sheet.process(4864 + 1);
  EXPECT_EQ(order(true), want);
  // Clicking the picked one again just drops the pick.
  const std::vector<uint16_t> same = order(true);
  sheet.process(4864 + 5);
  sheet.process(4864 + 5);
  EXPECT_EQ(order(true), same);
  EXPECT_EQ(sheet.PickedList(), -1);

  // Skip toggles: the default secondary at position 6 is weapon 16 with the skip bit.
  sheet.process(CFG_DEFAULTS_ID);
  EXPECT_EQ(GetAutoSelectSecondary(6), 0x8010);
  char name[65];
  WeaponOrderName(0x8010, name, sizeof name);
  EXPECT_STREQ(name, "(E193)") << "this table's text 122 has no %s: the built-in form";
  sheet.process(4896 + 6);
  EXPECT_EQ(GetAutoSelectSecondary(6), 0x0010);
  WeaponOrderName(0x0010, name, sizeof name);
  EXPECT_STREQ(name, "E193");
  // Ctrl + c toggles the focused weapon; with the defaults button focused it changes nothing.
  host.menu.SetFocus(sheet.Button(0, 0, 0));
  sheet.process(CFG_CLEAR_SKIP_ID);
  EXPECT_EQ(GetAutoSelectPrimary(0), 0x8000);
  const std::vector<uint16_t> p = order(false), s = order(true);
  host.menu.SetFocus(find(CFG_DEFAULTS_ID));
  sheet.process(CFG_CLEAR_SKIP_ID);
  EXPECT_EQ(order(false), p);
  EXPECT_EQ(order(true), s);
  // Defaults while nothing is picked restore both lists.
  sheet.process(CFG_DEFAULTS_ID);
  for (int i = 0; i < 10; i++) EXPECT_EQ(GetAutoSelectPrimary(i), i);
  sheet.destroy_gadgets();
  EXPECT_EQ(host.menu.GetAcceleratorCount(), 0);
}

TEST_F(MenuTest, MenuRunsFromThePilotAndStoresIntoIt) {
  // The pilot's own binding of function 0 is what the menu starts from.
  Current_pilot.filename = "menu.plt";
  Current_pilot.name = "Menu";
  StoreControlConfig(&Current_pilot);
  for (pilot_binding& b : Current_pilot.controls)
    if (b.id == CFN_FORWARD_THRUST_AXIS) b.value = ctlr_PackBinding(CT_R_AXIS, 0, 2, 255);
  set(CFN_FORWARD_THRUST_AXIS, CTI_JOY_AXIS, CTI_MOUSE_AXIS, ctlr_PackBinding(1, 1, 255, 255));
  const int id = CFG_JOY_ID_BASE + CFN_FORWARD_THRUST_AXIS;
  UiScript script;
  for (int p = 0; p < 80; p++) script.Call(p, [this] { clock_->Advance(50); });
  script.Call(2, [] { EXPECT_EQ(ctlr_BindingElement(get(CFN_FORWARD_THRUST_AXIS).value, 0), CT_R_AXIS); });
  script.Capture(3, "menu_controller");
  // Slot 1 of the forward-thrust row: the capture box takes the stick's U axis.
  click_part(script, 4, id, CFG_PART_SLOT1);
  script.Capture(10, "menu_capture");
  script.Call(11, [this] {
    SDL_JoystickSetVirtualAxis(stick_, 4, 32767);
    SDL_JoystickUpdate();
  });
  script.Call(16, [this] {
    SDL_JoystickSetVirtualAxis(stick_, 4, 0);
    SDL_JoystickUpdate();
  });
  // The keyboard sheet, then the weapon sheet, then Done (Escape).
  click(script, 20, CFG_OPTION_KEYBOARD);
  script.Capture(25, "menu_keyboard");
  click(script, 26, CFG_OPTION_WEAPONS);
  script.Capture(31, "menu_weapons");
  script.Key(32, SDLK_ESCAPE);
  WithScript(script, [] { ControlConfigMenu(1); });
  const bind b = get(CFN_FORWARD_THRUST_AXIS);
  EXPECT_EQ(b.value, ctlr_PackBinding(CT_R_AXIS, CT_U_AXIS, 2, 2));
  EXPECT_EQ(b.type[1], CTI_JOY_AXIS) << "the captured axis's kind";
  for (const pilot_binding& pb : Current_pilot.controls)
    if (pb.id == CFN_FORWARD_THRUST_AXIS) EXPECT_EQ(pb.value, b.value) << "Done stores into the pilot";
  EXPECT_TRUE(std::filesystem::exists(pilots_.file("menu.plt"))) << "and saves it";
  EXPECT_FALSE(Menu_active);
  EXPECT_EQ(cfg_element::LiveCount(), 0);
  for (const char* name : {"menu_controller", "menu_capture", "menu_keyboard", "menu_weapons"}) keep(script, name);
}

TEST_F(MenuTest, AbortLeavesAndSavesToo) {
  Current_pilot.filename = "abort.plt";
  UiScript script;
  script.Abort(3);
  WithScript(script, [] { ControlConfigMenu(0); });
  UI_abort_flag = 0;
  EXPECT_TRUE(std::filesystem::exists(pilots_.file("abort.plt")));
  // On a dedicated server nothing is written.
  Dedicated_server = true;
  Current_pilot.filename = "dedicated.plt";
  UiScript again;
  again.Abort(3);
  WithScript(again, [] { ControlConfigMenu(0); });
  UI_abort_flag = 0;
  Dedicated_server = false;
  EXPECT_FALSE(std::filesystem::exists(pilots_.file("dedicated.plt")));
}

}  // namespace

namespace {

int g_game_frames = 0, g_music_frames = 0;
bool g_menu_active_in_frame = false;

TEST_F(MenuTest, NetworkGameRunsBehindTheMenu) {
  const controls_menu_game_calls calls{[] {
                                         g_game_frames++;
                                         g_menu_active_in_frame = Menu_active;
                                       },
                                       [] { g_music_frames++; }};
  ControlsMenuInstallGameCalls(&calls);
  const int32_t saved_flags = GameModeFlags, saved_mode = FunctionMode;
  Current_pilot.filename = "net.plt";
  for (int32_t flags : {4, 1}) {
    SCOPED_TRACE(flags);
    g_game_frames = g_music_frames = 0;
    g_menu_active_in_frame = false;
    GameModeFlags = flags;
    FunctionMode = 1;
    UiScript script;
    script.Key(5, SDLK_ESCAPE);
    WithScript(script, [] { ControlConfigMenu(0); });
    if (flags == 4) {
      EXPECT_GE(g_game_frames, 5) << "one game frame a UI frame";
      EXPECT_TRUE(g_menu_active_in_frame) << "marked as run from the menu";
      EXPECT_EQ(g_music_frames, 0);
    } else {
      EXPECT_EQ(g_game_frames, 0);
      EXPECT_GE(g_music_frames, 5) << "a single-player game keeps its music";
    }
    EXPECT_FALSE(Menu_active);
  }
  GameModeFlags = saved_flags;
  FunctionMode = saved_mode;
  ControlsMenuInstallGameCalls(nullptr);
}

}  // namespace

namespace {

// The keyboard sheet's "?" part opens the function's dialog and its settings button the keyboard
// dialog, both from the menu loop; what they change stays.
TEST_F(MenuTest, SheetButtonsOpenTheirDialogs) {
  Current_pilot.filename = "dialogs.plt";
  StoreControlConfig(&Current_pilot);
  const int id = CFG_KEY_ID_BASE + CFN_FIRE_PRIMARY_KEY;
  UiScript script;
  for (int p = 0; p < 60; p++) script.Call(p, [this] { clock_->Advance(50); });
  // Slot 0 of fire primary holds a key after the pilot is applied; "?" then "Clear" and OK.
  click(script, 3, id, 0, 2, 2);
  script.Call(6, [] { EXPECT_NE(find(UI_ID_SHEET_VALUE), nullptr) << "the function's dialog is open"; });
  click(script, 7, UI_ID_SHEET_VALUE, 0);
  click(script, 11, UI_ID_OK);
  // The settings button: the keyboard dialog, left with Cancel.
  click(script, 16, CFG_SETTINGS_ID);
  script.Call(20, [] { EXPECT_EQ(find(CFG_SETTINGS_ID), nullptr) << "a dialog is on top"; });
  click(script, 21, UI_ID_CANCEL);
  script.Key(26, SDLK_ESCAPE);
  WithScript(script, [] { ControlConfigMenu(0); });
  const bind b = get(CFN_FIRE_PRIMARY_KEY);
  EXPECT_EQ(b.type[0], CTI_KEY);
  EXPECT_EQ(ctlr_BindingElement(b.value, 0), 0) << "slot 0 was cleared";
  EXPECT_GE(script.Passes(), 26) << "the menu stayed open until Escape";
}

}  // namespace
