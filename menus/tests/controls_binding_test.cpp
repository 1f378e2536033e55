// The control configuration's bindings without the screens: the two sheet layouts, assigning a
// captured input against a model of the rule, the packed values and their display texts, the
// localised binding names, the slider conversions of stored values and moving a weapon in an
// auto-select order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "menus/controls_menu.h"
#include "menus/pilot.h"
#include "platform/controller.h"
#include "platform/tests/controller_fixture.h"
#include "player/control_table.h"
#include "player/controls.h"
#include "platform/log.h"
#include "player/weapon_select.h"
#include "tests/support/output_capture.h"
#include "tests/support/pilot_builder.h"
#include "tests/support/tempdir.h"

namespace {

// Hands out a copy of the whole global table, in its own row order, for use() to start the
// fixture's controller with.
std::vector<controller_function> default_table() {
  return {Control_function_table, Control_function_table + NUM_CONTROLLER_FUNCTIONS};
}

// Gathers the function numbers of one sheet. Heading rows carry -1 as their function and are left
// out, so the set holds bindable functions only.
std::set<int> layout_functions(bool keyboard) {
  std::set<int> out;
  const control_layout_row* rows = keyboard ? Key_layout : Joy_layout;
  const int n = keyboard ? NUM_KEY_LAYOUT_ROWS : NUM_JOY_LAYOUT_ROWS;
  for (int r = 0; r < n; r++)
    if (rows[r].function >= 0) out.insert(rows[r].function);
  return out;
}

TEST(ControlLayouts, RowsHeadingsAndLookups) {
  const std::set<int> keys = layout_functions(true), joys = layout_functions(false);
  EXPECT_EQ(keys.size(), 33u) << "each function appears once";
  EXPECT_EQ(joys.size(), 39u);
  EXPECT_FALSE(keys.count(CFN_SPARE_20));
  EXPECT_FALSE(joys.count(CFN_SPARE_20));
  std::set<int> all = keys;
  all.insert(joys.begin(), joys.end());
  // 33 + 39 = 72, so a union of 72 also proves that no function sits on both sheets. The
  // assignment rule depends on that: it searches one sheet for each kind of input.
  EXPECT_EQ(all.size(), 72u) << "every function but 20 is on one sheet or the other";

  // Headings: the same four titles and column origins, but the controller's last column lower.
  const int key_heads[] = {0, 6, 20, 29}, joy_heads[] = {0, 6, 20, 32};
  // Top of each controller heading, in the order of joy_heads; the last one is at 200.
  const int head_y_joy[] = {20, 160, 20, 200};
  for (int h = 0; h < 4; h++) {
    EXPECT_EQ(Key_layout[key_heads[h]].function, -1);
    EXPECT_EQ(Joy_layout[joy_heads[h]].function, -1);
    EXPECT_EQ(Key_layout[key_heads[h]].string, 722 + h);
    EXPECT_EQ(Joy_layout[joy_heads[h]].string, 722 + h);
    EXPECT_EQ(Joy_layout[joy_heads[h]].y, head_y_joy[h]);
    EXPECT_EQ(Key_layout[key_heads[h]].x, h < 2 ? 0 : 295);
  }
  // The twins of the first column share their titles.
  for (int r = 0; r < 20; r++) EXPECT_EQ(Key_layout[r].string, Joy_layout[r].string) << r;

  // The range runs past both ends on purpose. -1 is what heading rows store, so a plain search for
  // it would find row 0, yet the lookup must answer -1. The spare function 20 is in neither set
  // and must also give -1 for both sheets.
  for (int f = -1; f < NUM_CONTROLLER_FUNCTIONS + 2; f++) {
    for (bool keyboard : {true, false}) {
      const int row = FindControlLayoutRow(f, keyboard);
      const control_layout_row* rows = keyboard ? Key_layout : Joy_layout;
      if ((keyboard ? keys : joys).count(f)) {
        ASSERT_GE(row, 0) << f;
        EXPECT_EQ(rows[row].function, f);
      } else {
        EXPECT_EQ(row, -1) << f << (keyboard ? " keyboard" : " controller");
      }
    }
  }
  // The loop accepts any row that holds the function; these two lines pin exact row numbers, one
  // for each sheet.
  EXPECT_EQ(FindControlLayoutRow(37, false), 37);
  EXPECT_EQ(FindControlLayoutRow(13, true), 36);
}

TEST(BindingValues, PackAndUnpack) {
  EXPECT_EQ(MakeBindingPair(0x12, 0x34), 0x1234);
  EXPECT_EQ(MakeBindingValue(0xFF02, 0x0507), 0xFF020507u);
  const uint8_t bytes[4] = {0x1E, 0x05, 0x00, 0x03};
  EXPECT_EQ(PackBindingValue(bytes), 0x0300051Eu);
  struct Case {
    int t0, t1;
    uint32_t value;
    std::array<uint8_t, 4> out;
  };
  // The two low bytes are the elements of slots 0 and 1, the two high bytes their controllers:
  // 0x0200051E is key 0x1E on controller 0 and button 5 on controller 2. An element comes out as 0
  // when its slot's type is no kind of input (0, 10 or -1 here), whatever the value holds: 0x1E is
  // dropped in the second case and 0xC0 in the third. The controller bytes come through unchanged
  // in each case.
  const Case cases[] = {
      {CTI_KEY, CTI_JOY_BUTTON, 0x0200051E, {0x1E, 0x05, 0x00, 0x02}},
      {0, CTI_JOY_AXIS, 0xFF02071E, {0, 0x07, 0x02, 0xFF}},
      {CTI_JOY_POV4, 10, 0x0102C040, {0x40, 0, 0x02, 0x01}},
      {-1, CTI_MOUSE_BUTTON, 0xFFFFFFFF, {0, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    // Left uninitialised, so the call has to write all four bytes, the zeros included.
    uint8_t out[4];
    UnpackBindingValue(out, c.t0, c.t1, c.value);
    EXPECT_EQ((std::array<uint8_t, 4>{out[0], out[1], out[2], out[3]}), c.out) << std::hex << c.value;
  }
}

// Runs each test with the global Controller pointing at the base fixture's controller. The binding
// names are global tables as well, so they are reset both before and after a test, and names
// loaded by one cannot leak into the next.
class BindingTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so this one has to check
    // for it and stop by itself.
    if (HasFatalFailure()) return;
    ResetKeyBindingNames();
    ctlr_ResetBindingNames();
  }
  void TearDown() override {
    // Controller merely borrows the object that controller_ holds, so it is cleared before the
    // base fixture is torn down.
    Controller = nullptr;
    ResetKeyBindingNames();
    ctlr_ResetBindingNames();
    ControllerTest::TearDown();
  }
  // The menu functions under test take no controller argument and go through the global, so
  // starting the fixture is not enough: Controller must be set too. Call it inside
  // ASSERT_NO_FATAL_FAILURE, so that a failed start ends the test.
  void use(const std::vector<VirtualStick>& sticks) {
    start(sticks, default_table());
    Controller = controller_.get();
  }
};

// A pilot may bind an input that cannot give its function's kind of value (a key on a turning
// axis, an axis on a press count; older pilots carry such records). Reading the pilot unbinds it
// with one warning per function; the controls are then read frame after frame without a word, and
// the saved pilot no longer carries it.
TEST_F(BindingTest, APilotsUnusableInputsAreDroppedOnceAtRead) {
  ASSERT_NO_FATAL_FAILURE(use({}));
  // f.bindings and p.controls are ordered by table row while the cases name function ids, so an id
  // is turned into its row before either is indexed.
  auto row_of = [](int id) {
    for (int r = 0; r < NUM_CONTROLLER_FUNCTIONS; r++)
      if (Control_function_table[r].id == id) return r;
    return -1;
  };
  ks_test::PilotFields f;
  f.name = "Analog";
  // The pilot starts from the bindings the controller already has, so that the cases below are the
  // only records that differ from them and the warnings can be counted exactly.
  for (int r = 0; r < NUM_CONTROLLER_FUNCTIONS; r++) {
    ks_test::PilotBindingRecord b;
    b.id = Control_function_table[r].id;
    Controller->get_function_binding(b.id, b.type, &b.value, b.flags);
    f.bindings.push_back(b);
  }
  const uint8_t joy = CTLR_FIRST_JOY_SLOT;
  // Each value packs the elements of slots 0 and 1, then their controllers. kept is the type
  // expected in each slot after the read, CTI_NONE where the input is dropped. One slot can go
  // while the other stays: the pitch axis keeps its stick axis and loses only the key.
  const struct {
    int id;
    int type[2];
    uint32_t value;
    int kept[2];
  } cases[] = {
      {CFN_FORWARD_THRUST_AXIS, {CTI_KEY, CTI_KEY}, ctlr_PackBinding(0x1F, 0x1E, 0, 0), {CTI_NONE, CTI_NONE}},
      {CFN_PITCH_AXIS, {CTI_JOY_AXIS, CTI_KEY}, ctlr_PackBinding(CT_Y_AXIS, 0x20, joy, 0), {CTI_JOY_AXIS, CTI_NONE}},
      {CFN_BANK_AXIS, {CTI_JOY_BUTTON, CTI_JOY_POV}, ctlr_PackBinding(3, JOYPOV_UP, joy, joy), {CTI_NONE, CTI_NONE}},
      {CFN_REAR_VIEW_KEY, {CTI_MOUSE_AXIS, CTI_KEY}, ctlr_PackBinding(CT_X_AXIS, 0x13, 1, 0), {CTI_NONE, CTI_KEY}},
      // A digital function reads an axis as on or off: kept.
      {CFN_UP_THRUST_BUTTON,
       {CTI_JOY_AXIS, CTI_JOY_BUTTON},
       ctlr_PackBinding(CT_Z_AXIS, 2, joy, joy),
       {CTI_JOY_AXIS, CTI_JOY_BUTTON}},
  };
  for (const auto& c : cases) {
    ks_test::PilotBindingRecord& b = f.bindings[size_t(row_of(c.id))];
    b.type[0] = c.type[0];
    b.type[1] = c.type[1];
    b.value = c.value;
  }
  dir_.write("analog.plt", ks_test::BuildPilotFile(f));

  // Counts the places where the text occurs; each search resumes one character after the last hit.
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  };
  const int saved_threshold = Log_threshold;
  // The test counts warning lines, so the threshold is set to let them through whatever it was
  // before; the old level is put back at the end.
  Log_threshold = KS_LOG_WARNING;
  pilot p;
  p.filename = "analog.plt";
  std::string text;
  {
    // The capture spans both the read and the 40 frames. Every function is polled in every frame,
    // so an unusable input that survived the read would complain again and again here.
    ks_test::OutputCapture out;
    ASSERT_EQ(PltReadFile(&p, true), PLT_LOADED);
    for (int i = 0; i < 40; i++) {
      frame(25);
      controller_packet packet;
      for (const controller_function& fn : Control_function_table) Controller->get_function_packet(fn.id, &packet);
    }
    text = out.text();
  }
  EXPECT_EQ(count(text, "unsupported format"), 0) << text;
  // Four of the five cases lose something, and six slots are dropped in all (2 + 1 + 2 + 1). Four
  // lines therefore show that a function gets one warning even when both its slots go.
  EXPECT_EQ(count(text, "PLTR: control"), 4) << text;
  EXPECT_EQ(count(text, "WARN"), 4) << text;
  EXPECT_EQ(count(text, "control 0 cannot be driven by a key and a key"), 1) << text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The pilot's own record and the live controller are checked against the same expectation,
    // since the read has to correct both.
    const pilot_binding& b = p.controls[row_of(c.id)];
    int types[2];
    uint32_t value;
    uint8_t flags[2];
    Controller->get_function_binding(c.id, types, &value, flags);
    for (int k = 0; k < 2; k++) {
      EXPECT_EQ(b.type[k], c.kept[k]) << k;
      EXPECT_EQ(types[k], c.kept[k]) << k;
      if (c.kept[k] == CTI_NONE) {
        // A dropped input must also give up its controller number, or the slot would still point
        // at a device.
        EXPECT_EQ(ctlr_BindingSlot(value, k), CTLR_NO_SLOT) << k;
      }
    }
  }

  // Saved and read again, the pilot is clean.
  p.write_pending = true;
  ASSERT_EQ(p.flush(false), PLTW_OK);
  {
    ks_test::OutputCapture out;
    ASSERT_EQ(PltReadFile(&p, true), PLT_LOADED);
    text = out.text();
  }
  EXPECT_EQ(count(text, "WARN"), 0) << text;
  Log_threshold = saved_threshold;
  // The auto-select orders are global too, so they go back to their defaults for whichever test
  // runs next.
  ResetAutoSelectOrders();
}

TEST_F(BindingTest, TextsOfInputs) {
  // No stick is attached, yet the texts for controllers 2 to 4 are expected: they follow from the
  // numbers alone.
  ASSERT_NO_FATAL_FAILURE(use({}));
  struct Case {
    int type, controller, element;
    const char* text;  // null: no text
  };
  // Controller 2 is the first stick and gets no prefix; later ones show their number less one, so
  // 3 gives "J2:" and 4 gives "J3:". Hats after the first add a digit, as in "pov-R1" for the
  // second. An input without a name gives an empty string, while controller 255 gives null even
  // for a valid type and element.
  const Case cases[] = {
      {CTI_JOY_AXIS, 3, CT_Y_AXIS, "J2:Y-axis"},
      {CTI_JOY_AXIS, 2, CT_V_AXIS, "V-axis"},
      {CTI_JOY_BUTTON, 2, 5, "btn5"},
      {CTI_JOY_POV2, 2, JOYPOV_RIGHT, "pov-R1"},
      {CTI_JOY_POV, 4, JOYPOV_LEFT, "J3:pov-L"},
      {CTI_MOUSE_AXIS, 1, 3, "msewheel"},
      {CTI_MOUSE_AXIS, 1, 4, ""},
      {CTI_MOUSE_BUTTON, 1, 6, "msew-d"},
      {CTI_KEY, 0, 0x1E, "a"},
      {CTI_KEY, 0, 0x2B, "\\"},
      {CTI_KEY, 0, 0x9C, "pad\xEF\xBF\xBD"},
      {CTI_KEY, 0, 0x01, ""},
      {CTI_KEY, 0, 0x3B, ""},
      {12, 2, 1, ""},
      {0, 2, 1, ""},
      {CTI_JOY_AXIS, 255, 1, nullptr},
      {CTI_KEY, 255, 0x1E, nullptr},
  };
  for (const Case& c : cases) {
    const char* text = GetControlBindingText(c.type, uint8_t(c.controller), uint8_t(c.element));
    if (!c.text) {
      EXPECT_EQ(text, nullptr) << c.type;
      continue;
    }
    ASSERT_NE(text, nullptr) << c.type;
    EXPECT_STREQ(text, c.text) << "type " << c.type << " controller " << c.controller << " element " << c.element;
  }
}

// The rule of AssignControlBinding written as a model of its own: slots as records, the layouts as
// sets, the controller's forced keyboard slot and its emptied key slots modelled explicitly.
struct ModelSlot {
  int type;
  // 0 for a key, 1 for the mouse, 2 and up for sticks, 255 for an emptied slot that is not a key.
  int controller;
  int element;
  // The slot's invert flags. Assigning an input zeroes them; emptying a slot leaves them as they
  // were.
  int flags;
  // Compares all four fields, so a slot that differs in its flags alone is a mismatch. Comparing
  // two whole Models relies on it too.
  bool operator==(const ModelSlot&) const = default;
};
using Model = std::map<int, std::array<ModelSlot, 2>>;

// Reads both slots of every function back through the controller's getter, the spare function
// included, so a change anywhere shows up in a comparison.
Model read_controller_model() {
  Model m;
  for (int f = 0; f < NUM_CONTROLLER_FUNCTIONS; f++) {
    int types[2];
    uint32_t value;
    uint8_t flags[2];
    Controller->get_function_binding(f, types, &value, flags);
    for (int s = 0; s < 2; s++)
      m[f][s] = {types[s], ctlr_BindingSlot(value, s), ctlr_BindingElement(value, s), flags[s]};
  }
  return m;
}

// Empties every slot on the input's sheet that holds the same input, then writes the new one. The
// order matters: emptying last would wipe the slot just written. Mouse inputs count with the
// controller sheet. A function that is not on the searched sheet still receives the input, but its
// own other slot is not looked at.
void model_assign(Model& m, const std::set<int>& keys, const std::set<int>& joys, int f, int type, int controller,
                  int element, int slot) {
  const std::set<int>& scan = type == CTI_KEY ? keys : joys;
  for (int g : scan)
    for (ModelSlot& s : m[g])
      if (s.type == type && s.controller == controller && s.element == element) {
        // The controller keeps key inputs on the keyboard slot even when told "none".
        s.controller = s.type == CTI_KEY ? 0 : 255;
        // Only the controller and element are cleared; the slot keeps its type. Real captures in
        // this test have elements from 1 up, so an emptied slot never matches a later one.
        s.element = 0;
      }
  m[f][slot] = {type, type == CTI_KEY ? 0 : controller, element, 0};
}

TEST_F(BindingTest, AssignMatchesTheModelOverRandomCaptures) {
  ASSERT_NO_FATAL_FAILURE(use({{6, 32, 4}, {6, 32, 4}}));
  const std::set<int> keys = layout_functions(true), joys = layout_functions(false);
  // The fixed seed repeats the same captures on every run, so a reported step number can be
  // reproduced.
  std::mt19937 rng(102);
  // Every function starts with both invert flags set, so a cleared flag shows where it was cleared.
  for (int f = 0; f < NUM_CONTROLLER_FUNCTIONS; f++) {
    int types[2];
    uint32_t value;
    uint8_t flags[2];
    Controller->get_function_binding(f, types, &value, flags);
    const uint8_t both[2] = {1, 1};
    Controller->set_function_binding(f, types, value, both);
  }
  // Taken after the flags are set, so the model starts out with them as well.
  Model model = read_controller_model();
  // Few elements and controllers, so inputs collide often.
  for (int i = 0; i < 2000; i++) {
    // Types 1 to 9 cover keys, mouse and stick inputs. The controller then follows from the type:
    // 0 for a key, 1 for the mouse, and 2 or 3 for one of the two sticks.
    const int type = 1 + int(rng() % 9);
    const int controller = type == CTI_KEY                                        ? 0
                           : (type == CTI_MOUSE_AXIS || type == CTI_MOUSE_BUTTON) ? 1
                                                                                  : 2 + int(rng() % 2);
    const int element = type == CTI_KEY ? 0x10 + int(rng() % 4) : 1 + int(rng() % 3);
    // Any function may be drawn, whether or not the input's kind belongs on its sheet, so captures
    // for the "wrong" sheet are tested too.
    const int f = int(rng() % NUM_CONTROLLER_FUNCTIONS);
    const int slot = int(rng() % 2);
    AssignControlBinding(int16_t(f), type, uint8_t(controller), uint8_t(element), uint8_t(slot));
    model_assign(model, keys, joys, f, type, controller, element, slot);
    // The whole controller is read again after each step, which catches side effects on unrelated
    // functions at the step that caused them. The comparison stops at the first difference, as
    // later ones would only follow from it.
    const Model now = read_controller_model();
    for (int g = 0; g < NUM_CONTROLLER_FUNCTIONS; g++)
      for (int s = 0; s < 2; s++)
        ASSERT_EQ(now.at(g)[s], model.at(g)[s])
            << "step " << i << ": function " << g << " slot " << s << " after (" << f << ", type " << type
            << ", controller " << controller << ", element " << element << ", slot " << slot << ")";
  }

  // Refused assignments change nothing.
  const Model before = read_controller_model();
  // Three refusals in turn: no function, no controller (255) and no input type (0).
  AssignControlBinding(-1, CTI_JOY_BUTTON, 2, 1, 0);
  AssignControlBinding(18, CTI_JOY_BUTTON, 255, 1, 0);
  AssignControlBinding(18, 0, 2, 1, 0);
  EXPECT_EQ(read_controller_model(), before);
}

TEST_F(BindingTest, AssignScansOnlyTheSheetOfTheInputsKind) {
  ASSERT_NO_FATAL_FAILURE(use({{6, 32, 4}}));
  // A key held by a function that only the controller sheet shows is not looked at.
  const int key_types[2] = {CTI_KEY, CTI_KEY};
  const uint8_t none[2] = {0, 0};
  // Key 0x30 is placed straight on the fire button, bypassing the assignment rule. Assigning the
  // same key to the fire key searches the keyboard sheet only, so both functions end up holding
  // it.
  Controller->set_function_binding(CFN_FIRE_PRIMARY_BUTTON, key_types, ctlr_PackBinding(0x30, 0, 0, 0), none);
  AssignControlBinding(CFN_FIRE_PRIMARY_KEY, CTI_KEY, 0, 0x30, 0);
  int types[2];
  uint32_t value;
  Controller->get_function_binding(CFN_FIRE_PRIMARY_BUTTON, types, &value, nullptr);
  EXPECT_EQ(ctlr_BindingElement(value, 0), 0x30) << "function 18 is on the controller sheet only";

  // The function's own other slot gives the input up.
  const int joy_types[2] = {CTI_JOY_BUTTON, CTI_JOY_BUTTON};
  // Slot 0 starts empty (element 0, controller 255) and slot 1 holds button 7 of controller 2.
  // Assigning that button to slot 0 empties slot 1, so the packed value ends up with the two slots
  // exchanged.
  Controller->set_function_binding(CFN_FLARE_BUTTON, joy_types, ctlr_PackBinding(0, 7, 255, 2), none);
  AssignControlBinding(CFN_FLARE_BUTTON, CTI_JOY_BUTTON, 2, 7, 0);
  Controller->get_function_binding(CFN_FLARE_BUTTON, types, &value, nullptr);
  EXPECT_EQ(value, ctlr_PackBinding(7, 0, 2, 255));
}

TEST_F(BindingTest, HintsShowTheFirstBoundInputOfTheirSheet) {
  ASSERT_NO_FATAL_FAILURE(use({{6, 32, 4}}));
  const int key_types[2] = {CTI_KEY, CTI_KEY};
  const int joy_types[2] = {CTI_JOY_BUTTON, CTI_JOY_BUTTON};
  const uint8_t none[2] = {0, 0};
  Controller->set_function_binding(CFN_FORWARD_THRUST_KEY, key_types, ctlr_PackBinding(0x1E, 0x2C, 0, 0), none);
  // Slot 0 has the button type but element 0 and controller 255, so the hint has to look past the
  // type to see that it is empty and move on to slot 1. The next line leaves both slots empty.
  Controller->set_function_binding(CFN_FORWARD_THRUST_BUTTON, joy_types, ctlr_PackBinding(0, 4, 255, 2), none);
  Controller->set_function_binding(CFN_REVERSE_THRUST_BUTTON, joy_types, ctlr_PackBinding(0, 0, 255, 255), none);
  const char* key = GetHintKeyText(CFN_FORWARD_THRUST_KEY);
  const char* first = GetHintControllerText(CFN_FORWARD_THRUST_BUTTON);
  // Fetched only to see whether a second text overwrites the first; the bank axis still has its
  // binding from the default table. A hint line can hold several of these pointers at once, so
  // first is compared again afterwards.
  const char* second = GetHintControllerText(CFN_BANK_AXIS);
  ASSERT_NE(key, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(key, "a");
  EXPECT_STREQ(first, "btn4") << "slot 0 empty: the bound slot 1";
  EXPECT_NE(second, nullptr);
  EXPECT_STREQ(first, "btn4") << "one line's texts stay valid together";
  EXPECT_EQ(GetHintControllerText(CFN_REVERSE_THRUST_BUTTON), nullptr) << "nothing bound";
  EXPECT_EQ(GetHintKeyText(CFN_FORWARD_THRUST_BUTTON), nullptr) << "not on the keyboard sheet";
  EXPECT_EQ(GetHintControllerText(CFN_SPARE_20), nullptr);
  Controller = nullptr;
  EXPECT_EQ(GetHintKeyText(CFN_FORWARD_THRUST_KEY), nullptr) << "no controller, no text";
}

// ---- localised names ----

void write_str(const std::string& path, const std::vector<std::string>& texts) {
  // Opening the file discards its old content, so a short list leaves nothing behind from a longer
  // one. Binary mode keeps the line ends as plain \n on every platform. The same text follows both
  // markers, so the expected name does not depend on which of the two lines is read.
  std::ofstream out(path, std::ios::binary);
  for (const std::string& t : texts) out << "!=!" << t << "\n!G!" << t << "\n";
}

// Adds a temporary directory to the search paths, where the tests write the name files that
// LoadControlBindingNames looks up.
class BindingNamesTest : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(cf_AddSearchPath(names_.path()));
    ASSERT_NO_FATAL_FAILURE(use({{6, 32, 4}, {6, 32, 4}}));
  }
  void TearDown() override {
    // Language and search paths are global and are undone here, while the directory still exists:
    // names_ is destroyed only after TearDown.
    SetLanguage(0);
    cf_ClearSearchPaths();
    BindingTest::TearDown();
  }
  // The number in each name is its position in the file, so a wrong name also tells which string
  // ended up there.
  std::vector<std::string> numbered(const char* prefix, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) out.push_back(prefix + std::to_string(i));
    return out;
  }
  ks_test::TempDir names_{"ks-bind-names"};
};

TEST_F(BindingNamesTest, EnglishReadsNoFile) {
  // The files are present and hold other names, so finding the built-in ones afterwards shows that
  // they were not read.
  write_str(names_.file("bindkey.str"), numbered("K", 39));
  write_str(names_.file("bindjoy.str"), numbered("J", 10));
  SetLanguage(0);
  LoadControlBindingNames();
  EXPECT_STREQ(GetKeyBindingName(0x0E), "bspc");
  EXPECT_STREQ(GetControlBindingText(CTI_JOY_AXIS, 2, 1), "X-axis");
}

TEST_F(BindingNamesTest, FilesFillWhatTheyHave) {
  SetLanguage(1);
  struct Case {
    int key_strings, mouse_strings, joy_strings;
  };
  // The counts go from ample through partly filled to empty files, so each table is seen with
  // strings to spare and with too few.
  for (const Case& c : {Case{50, 12, 14}, Case{10, 4, 7}, Case{0, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.key_strings) + " key strings");
    // Names loaded in the previous round would otherwise survive where the new files are shorter
    // and pass for built-in ones.
    ResetKeyBindingNames();
    ctlr_ResetBindingNames();
    write_str(names_.file("bindkey.str"), numbered("K", c.key_strings));
    write_str(names_.file("bindmse.str"), numbered("M", c.mouse_strings));
    write_str(names_.file("bindjoy.str"), numbered("J", c.joy_strings));
    LoadControlBindingNames();
    for (int i = 0; i < NUM_BINDKEY_CODES; i++) {
      // An empty want marks a key beyond the end of the file; the loop skips it, and the check for
      // index 10 below stands for those.
      const std::string want = i < c.key_strings ? "K" + std::to_string(i) : "";
      if (!want.empty()) EXPECT_EQ(GetKeyBindingName(Bindkey_codes[i]), want) << i;
    }
    if (c.key_strings == 10) EXPECT_STREQ(GetKeyBindingName(Bindkey_codes[10]), "num") << "beyond the file: built in";
    EXPECT_STREQ(GetKeyBindingName(0x1E), "a") << "letters are never localised";
    const std::string m1 = c.mouse_strings > 0 ? "M0" : "mse-1";
    EXPECT_EQ(GetControlBindingText(CTI_MOUSE_BUTTON, 1, 1), m1);
    // The wheel takes the string at index 8: 12 strings reach it and give "M8", while 4 or none
    // leave the built-in name.
    const std::string wheel = c.mouse_strings > 8 ? "M8" : "msewheel";
    EXPECT_EQ(GetControlBindingText(CTI_MOUSE_AXIS, 1, 3), wheel);
    // The prefix for controller 4 is added in front of the loaded name, so string 1 shows as
    // "J3:J1". With 7 strings the axis is covered but the hat's left, at index 9, is not.
    const std::string jy = c.joy_strings > 1 ? "J3:J1" : "J3:Y-axis";
    EXPECT_EQ(GetControlBindingText(CTI_JOY_AXIS, 4, 2), jy);
    // "J92" is string "J9" followed by the third hat's digit 2, not a string number 92.
    const std::string left = c.joy_strings > 9 ? "J92" : "pov-L2";
    EXPECT_EQ(GetControlBindingText(CTI_JOY_POV3, 2, JOYPOV_LEFT), left) << "the third hat's left";
    EXPECT_EQ(GetControlBindingText(CTI_JOY_BUTTON, 2, 3), std::string("btn3")) << "buttons are never localised";
  }
  // Long names are cut to their entries; a missing file keeps the names.
  ResetKeyBindingNames();
  ctlr_ResetBindingNames();
  write_str(names_.file("bindkey.str"), {std::string(40, 'k')});
  write_str(names_.file("bindjoy.str"), {std::string(40, 'j')});
  std::filesystem::remove(names_.file("bindmse.str"));
  LoadControlBindingNames();
  EXPECT_EQ(std::string(GetKeyBindingName(0x0E)), std::string(15, 'k'));
  // The limit of 15 characters applies to the name alone; the controller prefix comes on top.
  EXPECT_EQ(std::string(GetControlBindingText(CTI_JOY_AXIS, 3, 1)), "J2:" + std::string(15, 'j'));
  EXPECT_STREQ(GetControlBindingText(CTI_MOUSE_AXIS, 1, 1), "mse-X");
}

TEST(BindingNameTables, SetterBounds) {
  ctlr_ResetBindingNames();
  // Elements count from 1, so 0 is refused, and so is the first number past the end of each table:
  // 7 for stick axes, 5 for hats, 4 for mouse axes and 9 for mouse buttons. A table number out of
  // range is refused by the setter and read as an empty string by the getter.
  EXPECT_FALSE(ctlr_SetBindingName(CTLR_NAMES_JOY_AXIS, 0, "x"));
  EXPECT_FALSE(ctlr_SetBindingName(CTLR_NAMES_JOY_AXIS, 7, "x"));
  EXPECT_FALSE(ctlr_SetBindingName(CTLR_NAMES_POV, 5, "x"));
  EXPECT_FALSE(ctlr_SetBindingName(CTLR_NAMES_MOUSE_AXIS, 4, "x"));
  EXPECT_FALSE(ctlr_SetBindingName(CTLR_NAMES_MOUSE_BUTTON, 9, "x"));
  EXPECT_FALSE(ctlr_SetBindingName(CTLR_NUM_NAME_TABLES, 1, "x"));
  EXPECT_STREQ(ctlr_GetBindingName(-1, 1), "");
  // The last valid button is accepted and its name cut to 31 characters. A null name below is
  // accepted as well and stores an empty one.
  EXPECT_TRUE(ctlr_SetBindingName(CTLR_NAMES_MOUSE_BUTTON, 8, std::string(40, 'm').c_str()));
  EXPECT_EQ(std::string(ctlr_GetBindingName(CTLR_NAMES_MOUSE_BUTTON, 8)), std::string(31, 'm'));
  EXPECT_TRUE(ctlr_SetBindingName(CTLR_NAMES_POV, 1, nullptr));
  EXPECT_STREQ(ctlr_GetBindingName(CTLR_NAMES_POV, 1), "");
  ctlr_ResetBindingNames();
  EXPECT_STREQ(ctlr_GetBindingName(CTLR_NAMES_POV, 1), "pov-U");
  EXPECT_STREQ(ctlr_GetBindingName(CTLR_NAMES_MOUSE_BUTTON, 8), "");
}

// ---- slider conversions ----

TEST(SettingsSliders, HostileStoredValuesStayOnTheSlider) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    int sensitivity, ramp;
  };
  // A sensitivity step is 0.2 and a ramp step 0.05, both from 0 to 20, and fractions are cut off:
  // 1.39 / 0.2 = 6.95 gives 6. Values outside the range stop at the nearer end, infinities
  // included. NaN has no nearer end and lands on 5 and 10, the positions of 1.0 and 0.5.
  const Case cases[] = {
      {1.0f, 5, 20}, {0.0f, 0, 0}, {4.0f, 20, 20}, {0.5f, 2, 10},   {1.39f, 6, 20}, {nan, 5, 10},
      {inf, 20, 20}, {-inf, 0, 0}, {-3.0f, 0, 0},  {1e30f, 20, 20}, {0.35f, 1, 7},  {3.99f, 19, 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SensitivitySliderPosition(c.value), c.sensitivity) << c.value;
    EXPECT_EQ(KeyRampSliderPosition(c.value), c.ramp) << c.value;
  }
  EXPECT_NEAR(SensitivityFromSlider(7), 1.4f, 1e-5f);
  EXPECT_NEAR(KeyRampFromSlider(7), 0.35f, 1e-5f);
  // Because fractions are cut off, a step stored a hair too low would show one position down and
  // creep lower with each save. All 21 positions must therefore survive the round trip.
  for (int p = 0; p <= 20; p++) {
    EXPECT_EQ(SensitivitySliderPosition(SensitivityFromSlider(p)), p) << "a saved step shows as itself";
    EXPECT_EQ(KeyRampSliderPosition(KeyRampFromSlider(p)), p);
  }
  // Position is the value less 7, held to 0 to 23: 20 gives 13. The extreme integers check that
  // the subtraction does not overflow before the limit applies.
  const std::pair<int, int> pps[] = {{30, 23},
                                     {7, 0},
                                     {20, 13},
                                     {0, 0},
                                     {-5, 0},
                                     {1000000, 23},
                                     {std::numeric_limits<int>::min(), 0},
                                     {std::numeric_limits<int>::max(), 23}};
  for (auto [value, position] : pps) EXPECT_EQ(PpsSliderPosition(value), position) << value;
  for (int p = 0; p <= 23; p++) EXPECT_EQ(PpsFromSlider(p), p + 7);
  // The slider side is limited too, so positions off either end give 7 and 30.
  EXPECT_EQ(PpsFromSlider(-4), 7);
  EXPECT_EQ(PpsFromSlider(99), 30);
}

// ---- moving weapons ----

TEST(WeaponOrder, MovesMatchRotate) {
  for (bool secondary : {false, true}) {
    for (int from = 0; from < 10; from++) {
      for (int to = 0; to < 10; to++) {
        // Every pair starts from the default order, so a failure depends on that one move and not
        // on those before it.
        ResetAutoSelectOrders();
        // A skip bit on every third weapon travels with it.
        std::vector<uint16_t> list;
        for (int p = 0; p < 10; p++) {
          // The bit is taken off first, so exactly positions 0, 3, 6 and 9 carry it whatever the
          // defaults hold.
          uint16_t v = (secondary ? GetAutoSelectSecondary(p) : GetAutoSelectPrimary(p)) & ~AUTOSELECT_NEVER;
          if (p % 3 == 0) v |= AUTOSELECT_NEVER;
          if (secondary)
            SetAutoSelectSecondary(p, v);
          else
            SetAutoSelectPrimary(p, v);
          list.push_back(v);
        }
        // Moving down the list shifts the weapons in between up by one: from 2 to 5 puts entries
        // 3, 4 and 5 at 2, 3 and 4. The other branch shifts them the opposite way, and with from
        // equal to to it rotates nothing.
        if (from < to)
          std::rotate(list.begin() + from, list.begin() + from + 1, list.begin() + to + 1);
        else
          std::rotate(list.begin() + to, list.begin() + from, list.begin() + from + 1);
        MoveAutoSelectWeapon(secondary, from, to);
        for (int p = 0; p < 10; p++)
          EXPECT_EQ(secondary ? GetAutoSelectSecondary(p) : GetAutoSelectPrimary(p), list[size_t(p)])
              << (secondary ? "secondary" : "primary") << " " << from << " -> " << to << " at " << p;
        // Positions just outside 0 to 9 have fixed answers, read after each move to show that the
        // shifting did not run over either end.
        EXPECT_EQ(GetAutoSelectPrimary(-1), AUTOSELECT_SEPARATOR);
        EXPECT_EQ(GetAutoSelectSecondary(10), AUTOSELECT_NONE) << "the end marker stays after position 9";
      }
    }
  }
  ResetAutoSelectOrders();
  // One bad source and one bad target. After the reset each primary position holds its own number,
  // so any shift would be visible.
  MoveAutoSelectWeapon(false, -1, 3);
  MoveAutoSelectWeapon(false, 2, 10);
  for (int p = 0; p < 10; p++) EXPECT_EQ(GetAutoSelectPrimary(p), p) << "out-of-range moves do nothing";
}

}  // namespace
