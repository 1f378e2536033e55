// The input side of the UI, driven by scripts of pushed SDL events on the virtual clock: focus walks
// (Tab, Shift-Tab, arrows in a radio group and as Tab elsewhere, Space, Escape, hot keys,
// accelerators), an oracle of Tab over random gadget lists, the key-repeat gates, the mouse
// protocol of buttons and the mouse in frame-buffer pixels.
#include <gtest/gtest.h>

#include <random>

#include "platform/ddio.h"
#include "ui/tests/ui_fixture.h"
#include "ui/ui_edit.h"
#include "ui/ui_gadgets.h"
#include "ui/ui_listbox.h"

using ks_test::UiAction;
using ks_test::UiScript;
using ui_test::Probe;
using ui_test::ProbeWindow;

namespace {

class UiInputTest : public ui_test::UiTest {};

// A plain gadget at (x, y) of 40 x 20 on the window.
void Place(Probe& g, UIWindow& w, int id, int x, int y, int flags = 0) { g.Create(&w, id, x, y, 40, 20, flags); }

}  // namespace

// A window of a button, a three-button radio group, a second button, a disabled gadget and two
// Cancel gadgets (one disabled): every walk of the keyboard, one key every third pass.
TEST_F(UiInputTest, FocusWalksByScript) {
  ProbeWindow w;
  w.Create(100, 100, 400, 200);
  UITextItem title("Go");
  UIButton first, second;
  UIRadioButton r1, r2, r3;
  Probe off, cancel_off, cancel;
  first.Create(&w, 1, &title, 0, 0, 40, 20, 0);
  r1.Create(&w, nullptr, 11, &title, 0, 30, 60, 20, 0);
  r2.Create(&w, &r1, 12, &title, 0, 50, 60, 20, 0);
  r3.Create(&w, &r2, 13, &title, 0, 70, 60, 20, 0);
  second.Create(&w, 2, &title, 0, 100, 40, 20, 0);
  Place(off, w, 3, 0, 130);
  off.SetDisabled(true);
  Place(cancel_off, w, UI_ID_CANCEL, 100, 0);
  cancel_off.SetDisabled(true);
  Place(cancel, w, UI_ID_CANCEL, 100, 30);
  ui_AddWindow(&w);

  // Each key at pass 3k; the focus is read at pass 3k + 2 (Shift takes a frame of its own).
  struct step {
    const char* what;
    SDL_Keycode key;
    bool shift;
    UIGadget* focus;
  };
  const std::vector<step> steps = {
      {"Tab onto the group's start", SDLK_TAB, false, &r1},
      {"Right inside the group", SDLK_RIGHT, false, &r2},
      {"Down to the end", SDLK_DOWN, false, &r3},
      {"Right stops at the end", SDLK_RIGHT, false, &r3},
      {"Left", SDLK_LEFT, false, &r2},
      {"Up to the start", SDLK_UP, false, &r1},
      {"Up stops at the start", SDLK_UP, false, &r1},
      {"Tab leaves the group", SDLK_TAB, false, &second},
      {"Tab skips the disabled ones", SDLK_TAB, false, &cancel},
      {"Tab wraps to the first", SDLK_TAB, false, &first},
      {"Shift-Tab wraps to the last", SDLK_TAB, true, &cancel},
      {"Shift-Tab", SDLK_TAB, true, &second},
      {"Shift-Tab lands on the group's start", SDLK_TAB, true, &r1},
      {"Shift-Tab leaves the group from its start", SDLK_TAB, true, &first},
  };
  UiScript script;
  std::vector<UIGadget*> seen(steps.size());
  for (size_t i = 0; i < steps.size(); i++) {
    const int pass = static_cast<int>(i) * 3;
    if (steps[i].shift)
      script.ShiftKey(pass, steps[i].key);
    else
      script.Key(pass, steps[i].key);
    script.Call(pass + 2, [&w, &seen, i] { seen[i] = w.GetFocus(); });
  }
  EXPECT_EQ(w.GetFocus(), nullptr) << "the focus is chosen at the first step";
  RunPasses(script, static_cast<int>(steps.size()) * 3);
  for (size_t i = 0; i < steps.size(); i++) EXPECT_EQ(seen[i], steps[i].focus) << steps[i].what;
  EXPECT_TRUE(script.Results().empty()) << "walking activates nothing";

  // Space on the middle radio button selects it; Escape activates the enabled Cancel only.
  r1.Select();
  UiScript more;
  more.Key(0, SDLK_TAB).Key(3, SDLK_RIGHT).Key(6, SDLK_SPACE).Key(9, SDLK_ESCAPE);
  RunPasses(more, 12);
  EXPECT_EQ(r1.GetState(), UI_BTS_UP);
  EXPECT_EQ(r2.GetState(), UI_BTS_DOWN);
  EXPECT_EQ(r3.GetState(), UI_BTS_UP);
  ASSERT_EQ(more.Results().size(), 2u) << "Space, Escape";
  EXPECT_EQ(more.Results()[0].result, 12);
  EXPECT_EQ(more.Results()[1].result, UI_ID_CANCEL);
  EXPECT_EQ(cancel.activations, 1);
  EXPECT_EQ(cancel_off.activations, 0);

  // While an edit box holds the keyboard, Escape does nothing.
  w.LockKeyboard();
  UiScript locked;
  locked.Key(0, SDLK_ESCAPE);
  RunPasses(locked, 2);
  EXPECT_TRUE(locked.Results().empty());
  EXPECT_EQ(cancel.activations, 1);
  w.UnlockKeyboard();
  ui_RemoveWindow(&w);
}

// Outside a group the arrows walk the focus as Tab (Down, Right) and Shift-Tab (Up, Left) do, and
// Enter presses what they reached; a list box keeps Up and Down, an edit box Left and Right and a
// slider Left and Right, so that the others still walk from them. The arrow that walked is not
// handed to the gadget it reached, not even while it is held.
TEST_F(UiInputTest, ArrowsWalkLikeTabOutsideControlsThatUseThem) {
  ProbeWindow w;
  w.Create(0, 0, 640, 480);
  UITextItem title("Go"), rows[3] = {UITextItem("one"), UITextItem("two"), UITextItem("three")};
  UIButton yes, no;
  yes.Create(&w, 1, &title, 0, 0, 40, 20, 0);
  no.Create(&w, 2, &title, 0, 30, 40, 20, 0);
  UIListBox list;
  list.Create(&w, 3, 0, 60, 120, 80, UIF_LIST_UNSORTED);
  for (UITextItem& row : rows) list.AddItem(&row);
  UIEdit edit;
  edit.Create(&w, 4, 0, 150, 120, 20, 0);
  edit.SetText("ab");
  UISlider slider;
  slider.Create(&w, 5, 0, 180, 100, 10, 0);
  slider.SetRange(10);
  slider.SetPos(5);
  Probe cancel;
  Place(cancel, w, UI_ID_CANCEL, 200, 0);
  ui_AddWindow(&w);

  struct step {
    const char* what;
    SDL_Keycode key;
    UIGadget* focus;
  };
  const std::vector<step> steps = {
      {"Down walks to the second button", SDLK_DOWN, &no},
      {"Up walks back", SDLK_UP, &yes},
      {"Up wraps to the last", SDLK_UP, &cancel},
      {"Right wraps to the first", SDLK_RIGHT, &yes},
      {"Right walks on", SDLK_RIGHT, &no},
      {"Down reaches the list", SDLK_DOWN, &list},
      {"Down inside the list", SDLK_DOWN, &list},
      {"Right leaves the list", SDLK_RIGHT, &edit},
      {"Left inside the edit box", SDLK_LEFT, &edit},
      {"Down leaves the edit box", SDLK_DOWN, &slider},
      {"Left inside the slider", SDLK_LEFT, &slider},
      {"Up leaves the slider", SDLK_UP, &edit},
      {"Up leaves the edit box", SDLK_UP, &list},
      {"Left leaves the list", SDLK_LEFT, &no},
  };
  UiScript script;
  std::vector<UIGadget*> seen(steps.size());
  std::vector<int> list_rows(steps.size());
  for (size_t i = 0; i < steps.size(); i++) {
    const int pass = static_cast<int>(i) * 3;
    script.Key(pass, steps[i].key);
    script.Call(pass + 2, [&, i] {
      seen[i] = w.GetFocus();
      list_rows[i] = list.GetCurrentIndex();
    });
  }
  RunPasses(script, static_cast<int>(steps.size()) * 3);
  for (size_t i = 0; i < steps.size(); i++) EXPECT_EQ(seen[i], steps[i].focus) << steps[i].what;
  EXPECT_EQ(list_rows[5], 0) << "the Down that reached the list did not step it";
  EXPECT_EQ(list_rows[6], 1) << "the next Down did";
  EXPECT_EQ(list_rows[7], 1) << "Right left the list alone";
  EXPECT_EQ(slider.GetPos(), 4) << "Left stepped the slider, Up did not";
  EXPECT_TRUE(script.Results().size() == 1 && script.Results()[0].result == 5) << "only the slider's step reports";

  // Enter presses the button the arrows reached; Escape still cancels.
  UiScript press;
  press.Key(0, SDLK_RETURN).Key(3, SDLK_UP).Key(6, SDLK_RETURN).Key(9, SDLK_ESCAPE);
  RunPasses(press, 12);
  ASSERT_EQ(press.Results().size(), 3u);
  EXPECT_EQ(press.Results()[0].result, 2) << "the focus was on No";
  EXPECT_EQ(press.Results()[1].result, 1) << "Up, Enter: Yes";
  EXPECT_EQ(press.Results()[2].result, UI_ID_CANCEL);

  // The edit box kept its Left: a letter typed now lands before its last one.
  char text[8] = "";
  edit.GetText(text, sizeof text);
  EXPECT_STREQ(text, "ab");
  w.SetFocus(&edit);
  UiScript typed;
  typed.Key(0, SDLK_x);
  RunPasses(typed, 2);
  edit.GetText(text, sizeof text);
  EXPECT_STREQ(text, "axb");

  // Down held from the second button walks onto the list and stops there: the list does not take
  // the held key as its own.
  w.SetFocus(&no);
  list.SetCurrentIndex(0);
  UiScript held;
  held.KeyDown(0, SDLK_DOWN).KeyUp(30, SDLK_DOWN);
  RunPasses(held, 33);
  EXPECT_EQ(w.GetFocus(), &list);
  EXPECT_EQ(list.GetCurrentIndex(), 0);
  edit.Deactivate();
  ui_RemoveWindow(&w);
}

// Hot keys activate every enabled gadget with the key (the last one's id is the result); 48
// accelerators are kept and a 49th is ignored.
TEST_F(UiInputTest, HotKeysAndAccelerators) {
  UIWindow w;
  w.Create(0, 0, 640, 480);
  Probe a, b, c;
  Place(a, w, 5, 0, 0);
  Place(b, w, 6, 50, 0);
  Place(c, w, 7, 100, 0);
  a.SetHotKey(0x30);  // B
  b.SetHotKey(0x30);
  c.SetHotKey(0x30);
  c.SetDisabled(true);
  const int letters[] = {SDLK_q, SDLK_w, SDLK_e, SDLK_r, SDLK_t, SDLK_y, SDLK_u, SDLK_i, SDLK_o, SDLK_p};
  const int codes[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19};
  for (int i = 0; i < 49; i++) w.AddAcceleratorKey(i < 47 ? 0x700 + i : codes[i - 47], 100 + i);
  EXPECT_EQ(w.GetAcceleratorCount(), 48);
  ui_AddWindow(&w);

  UiScript script;
  script.Key(0, SDLK_b).Key(2, letters[0]).Key(4, letters[1]);
  RunPasses(script, 6);
  ASSERT_EQ(script.Results().size(), 2u);
  EXPECT_EQ(script.Results()[0].result, 6) << "both enabled gadgets activate; the later one's id stands";
  EXPECT_EQ(a.activations, 1);
  EXPECT_EQ(b.activations, 1);
  EXPECT_EQ(c.activations, 0);
  EXPECT_EQ(script.Results()[1].result, 147) << "the 48th accelerator";
  EXPECT_EQ(script.Results()[1].pass, 2);
  ui_RemoveWindow(&w);
}

// Tab over 1,000 random gadget lists (plain, disabled and slave gadgets, groups of one or more,
// some with a disabled start) visits exactly the enabled plain gadgets and group starts, in list
// order and cyclically.
TEST_F(UiInputTest, TabOracleOverRandomLists) {
  std::mt19937 rng(88);
  for (int trial = 0; trial < 1000; trial++) {
    UIWindow w;
    w.Create(0, 0, 640, 480);
    const int n = 1 + static_cast<int>(rng() % 12);
    std::vector<std::unique_ptr<Probe>> gadgets;
    std::vector<bool> stop;
    for (int i = 0; i < n;) {
      const bool group = rng() % 3 == 0;
      const int size = group ? 1 + static_cast<int>(rng() % 3) : 1;
      for (int k = 0; k < size && i < n; k++, i++) {
        int flags = 0;
        if (group && k == 0) flags |= UIF_GROUP_START;
        if (group && (k == size - 1 || i == n - 1)) flags |= UIF_GROUP_END;
        const bool slave = !group && rng() % 8 == 0;
        if (slave) flags |= UIF_SLAVE;
        auto g = std::make_unique<Probe>();
        Place(*g, w, i, 0, i * 20, flags);
        const bool disabled = rng() % 5 == 0;
        g->SetDisabled(disabled);
        stop.push_back(!disabled && !slave && (!group || k == 0));
        gadgets.push_back(std::move(g));
      }
    }
    UI_input = ui_input_state{};
    w.Process();  // the first focus
    UIGadget* focus = w.GetFocus();
    int at = -1;
    for (int i = 0; i < n; i++)
      if (gadgets[i].get() == focus) at = i;
    const int stops = static_cast<int>(std::count(stop.begin(), stop.end(), true));
    for (int press = 0; press < 2 * n + 1; press++) {
      w.OnKeyDown(0x0F);
      if (at < 0) {
        EXPECT_EQ(w.GetFocus(), nullptr) << "trial " << trial;
        break;
      }
      int next = at;
      if (stops > 0) {
        do next = (next + 1) % n;
        while (!stop[next]);
      }
      ASSERT_EQ(w.GetFocus(), gadgets[next].get()) << "trial " << trial << " press " << press;
      at = next;
    }
    w.Destroy();
  }
}

// A held key passes the gates at once, again after 0.5 s and then every 0.1 s, both for the
// window's own keys and for the focus gadget; its release reaches OnKeyUp in the frame after.
TEST_F(UiInputTest, HeldKeyThroughTheRepeatGates) {
  ProbeWindow w;
  w.Create(0, 0, 640, 480);
  Probe g;
  Place(g, w, 1, 10, 10);
  ui_AddWindow(&w);
  UiScript script;
  script.KeyDown(0, SDLK_x).KeyUp(0, SDLK_x).KeyDown(2, SDLK_a).KeyUp(30, SDLK_a);
  RunPasses(script, 33);
  // x: pressed and released at once (state 3) passes once. a: held from frame 2 to frame 29.
  for (const std::vector<int>* frames : {&g.key_downs, &w.key_downs}) {
    ASSERT_GE(frames->size(), 5u);
    EXPECT_EQ((*frames)[0], 0);
    EXPECT_EQ((*frames)[1], 2) << "at once";
    // 0.5 s is frame 12: never before frame 11, and by frame 13.
    EXPECT_GE((*frames)[2], 12);
    EXPECT_LE((*frames)[2], 13);
    for (size_t i = 3; i < frames->size(); i++) {
      const int gap = (*frames)[i] - (*frames)[i - 1];
      EXPECT_GE(gap, 2) << "0.1 s is two frames";
      EXPECT_LE(gap, 3);
    }
    EXPECT_LE(frames->back(), 29);
    EXPECT_GE(frames->size(), 8u) << "about every other frame from 0.5 s to 1.4 s";
  }
  ASSERT_EQ(g.key_ups.size(), 2u);
  EXPECT_EQ(g.key_ups[0], 0) << "a pressed-and-released key also goes up at once";
  EXPECT_EQ(g.key_ups[1], 30) << "the release shows in the frame after";
  ui_RemoveWindow(&w);
}

// The mouse protocol of a button, as a table of scripts: press, drag out and back, release; a
// right button between; a hidden cursor; a press elsewhere; a disabled gadget over the focus.
TEST_F(UiInputTest, MouseProtocolOfAButton) {
  struct mouse_case {
    const char* what;
    std::vector<std::pair<int, UiAction>> steps;
    bool hide_cursor;
    int result_frame;  // -1: no result
    int final_state;
  };
  auto move = [](int x, int y) {
    UiAction a{UiAction::MOUSE_MOVE};
    a.x = x;
    a.y = y;
    return a;
  };
  const UiAction down{UiAction::BUTTON_DOWN, SDL_BUTTON_LEFT}, up{UiAction::BUTTON_UP, SDL_BUTTON_LEFT};
  const UiAction right_down{UiAction::BUTTON_DOWN, SDL_BUTTON_RIGHT};
  const UiAction right_up{UiAction::BUTTON_UP, SDL_BUTTON_RIGHT};
  // The button lies at (110, 110)-(170, 140) on the screen.
  const std::vector<mouse_case> cases = {
      {"release inside", {{0, move(120, 120)}, {1, down}, {3, up}}, false, 3, UI_BTS_HILITE},
      {"release outside", {{0, move(120, 120)}, {1, down}, {2, move(300, 300)}, {4, up}}, false, -1, UI_BTS_HILITE},
      {"drag out and back in",
       {{0, move(120, 120)}, {1, down}, {2, move(300, 300)}, {4, move(130, 125)}, {6, up}},
       false,
       6,
       UI_BTS_HILITE},
      {"pressed outside, released inside",
       {{0, move(300, 300)}, {1, down}, {2, move(120, 120)}, {4, up}},
       false,
       -1,
       UI_BTS_HILITE},
      {"a right button after the frame's first event ends its events",
       {{0, move(120, 120)}, {1, down}, {3, right_down}, {3, right_up}, {3, up}},
       false,
       4,
       UI_BTS_HILITE},
      {"hidden cursor", {{0, move(120, 120)}, {1, down}, {3, up}}, true, -1, UI_BTS_HILITE},
  };
  for (const mouse_case& c : cases) {
    ui_SetScreenMode(640, 480);  // an empty mouse queue: a hidden cursor leaves its events queued
    UIWindow w;
    w.Create(100, 100, 300, 200);
    UITextItem title("OK");
    UIButton button;
    button.Create(&w, 42, &title, 10, 10, 60, 30, 0);
    ui_AddWindow(&w);
    if (c.hide_cursor) ui_HideCursor();
    UiScript script;
    for (const auto& [pass, action] : c.steps) script.At(pass, action);
    RunPasses(script, 9);
    if (c.result_frame < 0) {
      EXPECT_TRUE(script.Results().empty()) << c.what;
    } else {
      ASSERT_EQ(script.Results().size(), 1u) << c.what;
      EXPECT_EQ(script.Results()[0].pass, c.result_frame) << c.what;
      EXPECT_EQ(script.Results()[0].result, 42) << c.what;
    }
    EXPECT_EQ(button.GetState(), c.final_state) << c.what;
    EXPECT_EQ(w.GetLockedGadget(), nullptr) << c.what << ": the lock is cleared";
    ui_ShowCursor();
    ui_RemoveWindow(&w);
  }

  // A disabled gadget hit by a press blocks the step: the focus gadget gets nothing.
  ui_SetScreenMode(640, 480);
  UIWindow w;
  w.Create(0, 0, 640, 480);
  Probe focus, disabled;
  Place(focus, w, 1, 10, 10);
  Place(disabled, w, 2, 100, 10);
  disabled.SetDisabled(true);
  ui_AddWindow(&w);
  UiScript script;
  script.MoveTo(0, 110, 15).ButtonDown(1).ButtonUp(3);
  RunPasses(script, 5);
  EXPECT_EQ(w.GetFocus(), &focus);
  EXPECT_EQ(focus.mouse_downs, 0) << "blocked while held over the disabled gadget";
  EXPECT_EQ(focus.mouse_ups, 1) << "the release is no press: it reaches the focus";
  EXPECT_EQ(disabled.mouse_downs, 0);
  ui_RemoveWindow(&w);
}

// Two windows: only the top one takes input; removing it gives input back to the one below. The
// abort flag ends a script's loop, and a script that never ends is stopped after its passes.
TEST_F(UiInputTest, TopWindowTakesInputAndScriptsEnd) {
  UIWindow below, top;
  below.Create(0, 0, 640, 480);
  top.Create(0, 0, 320, 240);
  Probe a, b;
  Place(a, below, 1, 10, 10);
  Place(b, top, 2, 10, 10);
  ui_AddWindow(&below);
  ui_AddWindow(&top);
  UiScript script;
  script.Key(0, SDLK_RETURN).Call(2, [&] { ui_RemoveWindow(&top); }).Key(2, SDLK_RETURN);
  RunPasses(script, 4);
  ASSERT_EQ(script.Results().size(), 2u);
  EXPECT_EQ(script.Results()[0].result, 2);
  EXPECT_EQ(script.Results()[1].result, 1);

  UiScript aborting;
  aborting.Abort(3);
  EXPECT_EQ(aborting.Run(), UI_RESULT_ABORTED);
  EXPECT_EQ(aborting.Passes(), 4);
  EXPECT_TRUE(aborting.Failure().empty());
  UI_abort_flag = 0;

  UiScript endless;
  EXPECT_EQ(endless.Run(20), UI_RESULT_ABORTED);
  EXPECT_FALSE(endless.Failure().empty());
  EXPECT_EQ(UI_abort_flag, 1);
  UI_abort_flag = 0;
  ui_RemoveAllWindows();
}

// The mouse reads frame-buffer pixels: absolute motion (no grab) goes through the letterbox the
// renderer hands over, ddio_SetMousePos places the pointer within the limits, and the UI screen
// mode centres it.
TEST_F(UiInputTest, MouseInFrameBufferPixels) {
  ks_test::SetUpUiInput();
  const bool grab = ddio_GetMouseGrab();
  ddio_SetMouseGrab(false);
  // A 1280 x 1000 window showing the 640 x 480 frame at twice its size, 20 pixels from the top.
  ddio_SetMouseViewport(0, 20, 1280, 960, 640, 480);
  struct motion_case {
    int wx, wy, x, y;
  } cases[] = {{640, 500, 320, 240}, {0, 20, 0, 0}, {1279, 979, 639, 479}, {5, 0, 2, 0}, {1400, 1100, 639, 479}};
  for (const motion_case& c : cases) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = c.wx;
    e.motion.y = c.wy;
    SDL_PushEvent(&e);
    int x = -1, y = -1;
    ddio_GetMousePos(&x, &y);
    EXPECT_EQ(x, c.x) << c.wx << "," << c.wy;
    EXPECT_EQ(y, c.y) << c.wx << "," << c.wy;
  }
  ddio_SetMouseViewport(0, 0, 640, 480, 640, 480);
  ddio_SetMouseGrab(grab);

  int x = -1, y = -1;
  ddio_SetMousePos(700, -5);
  ddio_GetMousePos(&x, &y);
  EXPECT_EQ(x, 639);
  EXPECT_EQ(y, 0);
  ui_SetScreenMode(320, 200);
  ddio_GetMousePos(&x, &y);
  EXPECT_EQ(x, 160);
  EXPECT_EQ(y, 100);
  ddio_SetMousePos(400, 300);
  ddio_GetMousePos(&x, &y);
  EXPECT_EQ(x, 319) << "the limits follow the UI screen";
  EXPECT_EQ(y, 199);
  ui_SetScreenMode(640, 480);
}

// On a frame larger than 640 x 480 the windows keep the menus' 640 x 480 layout, scaled up as far
// as it fits and centred (a 1280 x 720 frame: 1.5 times, 160 pixels in from the left), as the
// menus' frame is onto the window: a gadget is drawn where the scale puts it and the mouse finds it
// there, not at its unscaled place; a pointer in the bars beside the layout stays on its edge; and
// the game's drawing after the frame is not scaled.
TEST_F(UiInputTest, ALargerFrameShowsTheLayoutScaledAndTheMouseFindsItThere) {
  ASSERT_TRUE(ks_test::StartRenderer(1280, 720));
  ui_SetScreenMode(1280, 720);
  EXPECT_EQ(ui_GetScreenWidth(), 640);
  EXPECT_EQ(ui_GetScreenHeight(), 480);
  EXPECT_EQ(ui_GetScreenScale(), (rend_2d_scale{1.5f, 160.0f, 0.0f}));
  // The window at (100, 100) of the layout; its button at (10, 10) in it, 60 x 30; a blue probe
  // at (100, 10), 40 x 20.
  const auto on_frame = [](int x, int y) { return std::pair{160 + x * 3 / 2, y * 3 / 2}; };
  struct click_case {
    const char* what;
    int x, y;     // frame pixels
    bool result;  // the button answers
  };
  const auto [bx, by] = on_frame(100 + 40, 100 + 25);
  const click_case cases[] = {
      {"on the button where it is drawn", bx, by, true},
      {"where the button lies on an unscaled screen", 100 + 40, 100 + 25, false},
  };
  for (const click_case& c : cases) {
    UIWindow w;
    w.Create(100, 100, 300, 200);
    UITextItem title("OK");
    UIButton button;
    button.Create(&w, 42, &title, 10, 10, 60, 30, 0);
    Probe blue;
    Place(blue, w, 7, 100, 10);
    ui_AddWindow(&w);
    UiScript script;
    script.MoveTo(0, c.x, c.y).ButtonDown(1).ButtonUp(3).Capture(5, "frame");
    RunPasses(script, 6);
    EXPECT_EQ(!script.Results().empty(), c.result) << c.what;
    if (c.result && !script.Results().empty()) {
      EXPECT_EQ(script.Results()[0].result, 42) << c.what;
    }
    const screen_image* shot = script.Captured("frame");
    ASSERT_NE(shot, nullptr);
    const auto [px, py] = on_frame(100 + 100 + 20, 100 + 10 + 10);
    EXPECT_EQ(ks_test::ProbePixel(*shot, px, py, 0x0000FF, 16), "") << "the probe drawn scaled";
    EXPECT_EQ(ks_test::ProbePixel(*shot, on_frame(100 + 100 + 39, 0).first - 3, py, 0x0000FF, 16), "")
        << "its right end, 1.5 times as far from the window's edge";
    EXPECT_NE(ks_test::ProbePixel(*shot, 100 + 100 + 20, 100 + 10 + 10, 0x0000FF, 16), "") << "nothing unscaled";
    EXPECT_EQ(rend_Get2DScale(), rend_2d_scale{}) << "the frame's end puts the scale back";
    ui_RemoveWindow(&w);
  }
  // Pointers in the bars, and at the layout's corners.
  struct pointer_case {
    int x, y, ui_x, ui_y;
  } pointers[] = {{10, 10, 0, 7}, {1270, 719, 639, 479}, {160, 0, 0, 0}, {1119, 719, 639, 479}, {640, 360, 320, 240}};
  for (const pointer_case& p : pointers) {
    EXPECT_EQ(ui_FrameToScreenX(p.x), p.ui_x) << p.x;
    EXPECT_EQ(ui_FrameToScreenY(p.y), p.ui_y) << p.y;
  }
  // 640 x 480 and smaller frames are the UI's screen as they are.
  for (const auto& [w, h] : {std::pair{640, 480}, std::pair{512, 384}, std::pair{800, 400}}) {
    ui_SetScreenMode(w, h);
    EXPECT_EQ(ui_GetScreenWidth(), w);
    EXPECT_EQ(ui_GetScreenHeight(), h);
    EXPECT_EQ(ui_GetScreenScale(), rend_2d_scale{});
    EXPECT_EQ(ui_FrameToScreenX(700), 700);
  }
  ASSERT_TRUE(ks_test::StartRenderer());
  ui_SetScreenMode(640, 480);
}

// Slaves take the clicks inside their master (which then gets no mouse event), a press elsewhere
// on the master clears the slave focus; the gadget list: centring, removing the focus, a gadget
// that dies while attached, and Destroy.
TEST_F(UiInputTest, SlavesAndTheGadgetList) {
  UIWindow w;
  w.Create(0, 0, 200, 100, UIF_WINDOW_CENTER);
  EXPECT_EQ(w.X(), 220);
  EXPECT_EQ(w.Y(), 190);
  Probe master, s1, s2, centred;
  master.Create(&w, 1, 10, 10, 150, 40, 0);
  Place(s1, w, 2, 20, 15);
  Place(s2, w, 3, 100, 15);
  centred.Create(&w, 4, 0, 60, 40, 20, UIF_CENTER);
  EXPECT_EQ(centred.X(), 80);
  master.AttachSlaveGadget(&s1);
  master.AttachSlaveGadget(&s2);
  EXPECT_TRUE(s2.GetFlags() & UIF_SLAVE);
  EXPECT_EQ(s2.GetMaster(), &master);
  ui_AddWindow(&w);

  UiScript script;
  script.MoveTo(0, 220 + 110, 190 + 20).ButtonDown(1).ButtonUp(2);
  script.MoveTo(3, 220 + 80, 190 + 45).ButtonDown(4).ButtonUp(5);
  script.Call(3, [&] {
    EXPECT_EQ(master.GetFocusedSlave(), &s2);
    EXPECT_TRUE(s2.HasFocus());
    EXPECT_EQ(s2.mouse_downs, 1);
    EXPECT_EQ(s2.mouse_ups, 1);
    EXPECT_EQ(master.mouse_downs, 0) << "the slave took the press";
  });
  RunPasses(script, 7);
  EXPECT_EQ(w.GetFocus(), &master);
  EXPECT_EQ(master.GetFocusedSlave(), nullptr);
  EXPECT_FALSE(s2.HasFocus());
  EXPECT_EQ(master.mouse_downs, 1);

  master.DetachSlaveGadget(&s1);
  EXPECT_FALSE(s1.GetFlags() & UIF_SLAVE);
  EXPECT_EQ(s1.GetMaster(), nullptr);
  w.RemoveGadget(&master);
  EXPECT_EQ(w.GetFocus(), nullptr);
  EXPECT_EQ(master.GetWindow(), nullptr);
  UI_input = ui_input_state{};
  w.Process();
  EXPECT_EQ(w.GetFocus(), &s1) << "the first gadget that may take the focus";
  {
    Probe passing;
    Place(passing, w, 9, 0, 0);
    EXPECT_EQ(w.GetLastGadget(), &passing);
  }
  EXPECT_EQ(w.GetLastGadget(), &centred) << "a gadget that dies leaves the list";
  ui_RemoveWindow(&w);
  w.Destroy();
  EXPECT_EQ(w.GetFirstGadget(), nullptr);
  EXPECT_FALSE(s1.IsCreated());
  EXPECT_FALSE(w.IsCreated());
}
