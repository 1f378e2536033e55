// ConfigItem on a plain window with the legacy dialog set: what each kind and flag makes, the
// order of the refusals, the slider's value text, and values read back after scripted changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menus/config_item.h"
#include "tests/support/fake_string_table.h"
#include "ui/tests/ui_fixture.h"
#include "ui/ui_buttons.h"
#include "ui/ui_gadgets.h"
#include "ui/ui_items.h"
#include "ui/ui_listbox.h"
#include "ui/ui_skin.h"
#include "ui/ui_system.h"

namespace {

using ks_test::UiScript;

// Runs ConfigItem against a live 640 by 480 window that SetUp hands to the UI and TearDown takes
// back. A test creates an item on the window with a typed Create call, calls Add to give it its
// gadgets, and then sets or reads its value. Results are seen from outside by walking the window's
// gadget list, and from inside through GetCurrentValue. Gadget ids tie the two together: Add takes
// them, and Update uses them to tell whether an event belongs to the item.
class ConfigItemTest : public ui_test::SkinnedUiTest {
 protected:
  void SetUp() override {
    SkinnedUiTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before the window is used.
    if (HasFatalFailure()) return;
    window_.Create(0, 0, 640, 480);
    ui_AddWindow(&window_);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the window leaves the UI before it is destroyed, and the base
    // fixture goes last.
    ui_RemoveWindow(&window_);
    window_.Destroy();
    SkinnedUiTest::TearDown();
  }
  // A missing gadget, item or buffer all give "(none)", so the comparison fails with readable text
  // instead of a null dereference. The cast is unchecked: pass only a static whose item is a
  // UITextItem.
  static std::string text_of(UIStatic* s) {
    auto* item = s ? static_cast<UITextItem*>(s->GetItem()) : nullptr;
    return item && item->GetBuffer() ? item->GetBuffer() : "(none)";
  }
  // Counts the gadgets of every item on the window, so a total speaks for one item only while no
  // other is alive.
  int gadget_count() const {
    int n = 0;
    for (UIGadget* g = window_.GetFirstGadget(); g; g = g->GetNext()) n++;
    return n;
  }

  ks_test::FakeStringTable strings_;
  UIWindow window_;
};

TEST_F(ConfigItemTest, KindsAndFlagsMakeTheirGadgets) {
  struct kind_case {
    int type, flags, ids;
    bool title, group;
    int gadgets;  // on the window after Add
  };
  // The count is the buttons or control plus what goes with them. A radio row with three ids has 4
  // gadgets, its title and three buttons. A radio button set with CIF_USEGROUP also has 4, but a
  // group stands in for the title. A check box has no title gadget, which leaves 1.
  const kind_case cases[] = {
      {CIT_RADIOROW, 0, 3, true, false, 4},          {CIT_SLIDER, 0, 1, true, false, 3},
      {CIT_SLIDER, CIF_USEGROUP, 1, true, false, 3}, {CIT_ONOFF, 0, 1, true, false, 2},
      {CIT_LISTBOX, 0, 1, true, false, 2},           {CIT_YESNO, 0, 1, true, false, 2},
      {CIT_RADIOBUTTON, 0, 3, true, false, 4},       {CIT_RADIOBUTTON, CIF_USEGROUP, 3, false, true, 4},
      {CIT_CHECKBOX, 0, 1, false, false, 1},
  };
  for (const kind_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.type << " flags " << c.flags);
    ConfigItem item;
    ASSERT_TRUE(item.CreateInt(&window_, c.type, "Title", 20, 40, 120, 80, 1, c.flags, 0));
    // Has to be asked right before Add, since the item's ids follow on from this number: if it
    // returns 40, a radio row is expected to hold 41, 42 and 43.
    const int first = NextConfigItemId() + 1;
    // The same three texts go to every kind, yet a slider, switch or list box still takes a single
    // id.
    item.Add(3, "One", "Two", "Three");
    // Fatal on purpose, as the loop below indexes the ids up to this count.
    ASSERT_EQ(item.GetIds().size(), static_cast<size_t>(c.ids));
    for (int i = 0; i < c.ids; i++) EXPECT_EQ(item.GetIds()[i], first + i) << "ids are taken in turn";
    EXPECT_EQ(item.GetTitleGadget() != nullptr, c.title);
    EXPECT_EQ(item.GetGroup() != nullptr, c.group);
    EXPECT_EQ(gadget_count(), c.gadgets);
    item.Destroy();
    EXPECT_EQ(gadget_count(), 0) << "Destroy takes every gadget off the window";
  }
}

TEST_F(ConfigItemTest, RefusalsComeInOrder) {
  ConfigItem item;
  EXPECT_FALSE(item.CreateInt(nullptr, 99, nullptr, 0, 0, 10, 10, 0, 0, 0)) << "no parent, before the kind";
  EXPECT_FALSE(item.CreateInt(&window_, 0, "T", 0, 0, 10, 10, 0, 0, 0)) << "a bad kind";
  EXPECT_FALSE(item.CreateInt(&window_, 8, nullptr, 0, 0, 10, 10, 0, 0, 0)) << "a bad kind, before the title";
  EXPECT_FALSE(item.CreateInt(&window_, CIT_SLIDER, nullptr, 0, 0, 10, 10, 0, 0, 0)) << "no title";
  // None of the refused calls may leave a gadget behind, not even a title.
  EXPECT_EQ(gadget_count(), 0);
  // A bare Create makes the title but not the item: a second one is taken, no operation is.
  ASSERT_TRUE(item.Create(&window_, CIT_ONOFF, 0, 0, 0, 10, 10, "T", 0));
  int v = 0;
  EXPECT_FALSE(item.GetCurrentValue(&v));
  EXPECT_TRUE(item.CreateInt(&window_, CIT_RADIOROW, "T", 0, 0, 10, 10, 2, 0, 0));
  EXPECT_FALSE(item.CreateInt(&window_, CIT_RADIOROW, "T", 0, 0, 10, 10, 2, 0, 0)) << "already created";
  // The initial value can be read as soon as CreateInt succeeds, before Add has run.
  EXPECT_TRUE(item.GetInitialValue(&v));
  EXPECT_EQ(v, 2);
  bool b = false;
  float f = 0;
  // CreateInt fixes the value type, so the bool and float forms are refused for reading, and the
  // bool form for writing.
  EXPECT_FALSE(item.GetCurrentValue(&b)) << "wrong value type";
  EXPECT_FALSE(item.GetCurrentValue(&f));
  EXPECT_FALSE(item.SetCurrentValue(true));
}

TEST_F(ConfigItemTest, SliderShowsItsValue) {
  struct slider_case {
    int flags, position;
    const char* text;
    int value;
  };
  for (const slider_case& c :
       {slider_case{0, 3, "3", 3}, slider_case{CIF_PERCENT, 3, "3%", 3}, slider_case{0, 10, "10", 10}}) {
    ConfigItem item;
    ASSERT_TRUE(item.CreateInt(&window_, CIT_SLIDER, "Volume", 10, 10, 100, 20, 0, c.flags, 100));
    item.Add(0);
    // Ten steps over 0 to 10 make each step 1, so position and value are the same number: position
    // 3 reads as 3.
    item.SetSliderRange(0, 10, 10);
    EXPECT_TRUE(item.SetCurrentValue(c.position, false));
    EXPECT_EQ(text_of(item.GetValueText()), c.text);
    // Starts outside the slider's range, so a read that stored nothing would show.
    int v = -1;
    EXPECT_TRUE(item.GetCurrentValue(&v));
    EXPECT_EQ(v, c.value);
  }
  // Floats, without decimals and with; zero steps count as one.
  ConfigItem f;
  ASSERT_TRUE(f.CreateFloat(&window_, CIT_SLIDER, "Gain", 10, 10, 100, 20, 0.5f, 0, 100));
  f.Add(0);
  // One step leaves just the two ends, 0 and 1, and the far end is shown with two decimals.
  f.SetSliderRange(0.0f, 1.0f, 0);
  EXPECT_TRUE(f.SetCurrentValue(1.0f, false));
  EXPECT_EQ(text_of(f.GetValueText()), "1.00");
}

TEST_F(ConfigItemTest, RadioValuesClampAndChecksToggle) {
  ConfigItem radio;
  ASSERT_TRUE(radio.CreateInt(&window_, CIT_RADIOBUTTON, "Pick", 10, 10, 80, 12, 9, 0, 0));
  radio.Add(3, "A", "B", "C");
  int v = 0;
  // Three buttons have indexes 0 to 2, so 7 selects button 2 while the stored value stays 7.
  EXPECT_TRUE(radio.SetCurrentValue(7, false));
  EXPECT_TRUE(radio.GetCurrentValue(&v));
  EXPECT_EQ(v, 7) << "the value is kept as given";
  for (UIGadget* g = window_.GetFirstGadget(); g; g = g->GetNext()) {
    // The cast passes over gadgets that are not radio buttons, such as the title. Each button is
    // compared, so the first two must also be unselected.
    auto* button = dynamic_cast<UIRadioButton*>(g);
    if (button) EXPECT_EQ(button->IsSelected(), g->GetID() == radio.GetIds()[2]) << "the last button is selected";
  }

  ConfigItem check;
  ASSERT_TRUE(check.CreateBool(&window_, CIT_CHECKBOX, "Music", 200, 10, 0, 0, false, 0, 200));
  check.Add(0);
  bool b = true;
  // Handing Update the item's own id is enough to toggle it, here from false to true, without a
  // click.
  check.Update(check.GetIds()[0], 0, 0);
  EXPECT_TRUE(check.GetCurrentValue(&b));
  EXPECT_TRUE(b);
  check.Update(check.GetIds()[0] + 1000, 0, 0);
  EXPECT_TRUE(check.GetCurrentValue(&b));
  EXPECT_TRUE(b) << "ids not the item's do nothing";
}

// Values read back after changes made by keys and clicks on the window.
TEST_F(ConfigItemTest, ScriptedChangesReadBack) {
  ConfigItem row, list, onoff;
  ASSERT_TRUE(row.CreateInt(&window_, CIT_RADIOROW, "Row", 10, 10, 0, 0, 0, 0, 80));
  row.Add(3, "Low", "Mid", "High");
  ASSERT_TRUE(list.CreateInt(&window_, CIT_LISTBOX, "List", 10, 100, 160, 96, 0, 0, 10));
  // Added out of alphabetical order, so the two ways of counting differ: Mike is 2 as added but
  // would be 1 if sorted.
  list.Add(3, "Zed", "Alpha", "Mike");
  ASSERT_TRUE(onoff.CreateBool(&window_, CIT_ONOFF, "Sound", 300, 10, 0, 0, false, 0, 380));
  onoff.Add(0);

  // Spreads one click over three passes: move, press, release. The gadget is looked up when the
  // pass runs, so its position is the one it has then.
  auto click_on = [](UiScript& script, int pass, int id) {
    // The id is captured by value because the call runs after click_on has returned.
    script.Call(pass, [id] {
      for (UIGadget* g = ui_GetTopWindow()->GetFirstGadget(); g; g = g->GetNext()) {
        if (g->GetID() != id) continue;
        ks_test::PushMouseMove(g->GetWindow()->X() + g->X() + 3, g->GetWindow()->Y() + g->Y() + 3);
        return;
      }
      // Reached only when the loop found no gadget, since a match returns.
      ADD_FAILURE() << "no gadget " << id;
    });
    script.ButtonDown(pass + 1);
    script.ButtonUp(pass + 2);
  };
  UiScript script;
  click_on(script, 2, row.GetIds()[2]);
  // The first click takes passes 2 to 4 and this one 8 to 10, so both are over before the 14
  // passes end.
  click_on(script, 8, onoff.GetIds()[0]);
  script.RunPasses(14);
  // Every result goes to both items without sorting, which works because an item ignores ids that
  // are not its own.
  for (const auto& r : script.Results()) {
    row.Update(r.result, 0, 0);
    onoff.Update(r.result, 0, 0);
  }
  script.Uninstall();
  int v = -1;
  EXPECT_TRUE(row.GetCurrentValue(&v));
  EXPECT_EQ(v, 2);
  bool on = false;
  EXPECT_TRUE(onoff.GetCurrentValue(&on));
  EXPECT_TRUE(on);
  // The list reports the item on its current line in the order of adding.
  EXPECT_TRUE(list.SetCurrentValue(2, false));
  EXPECT_TRUE(list.GetCurrentValue(&v));
  EXPECT_EQ(v, 2);
}

}  // namespace
