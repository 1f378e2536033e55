// The list box: an oracle (a vector model kept by linear scans) over random additions, removals,
// selections, views and keys; insertion against display indexes with equal texts under each
// order flag; the double-click limits; the selection following its item; rows drawn by pixels
// after scrolling; and a double click by pushed mouse events.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ui/tests/ui_fixture.h"
#include "ui/ui_listbox.h"

using ks_test::UiScript;

namespace {

class UiListBoxTest : public ui_test::UiTest {};

// Reads the display order and the view the list box keeps to itself.
class ListProbe : public UIListBox {
 public:
  std::vector<UIItem*> DisplayOrder() {
    GetCount();
    GetItem(0);  // any read puts pending additions in place
    return items_;
  }
  int Selected() const { return selected_; }
  int Top() const { return top_; }
  void SetVisibleRows(int rows) { visible_rows_ = rows; }
};

int g_select_calls = 0, g_select_last = -1;
void on_select(int index) {
  g_select_calls++;
  g_select_last = index;
}

// The list as plain entries in display order, each with its insertion index; found by scans.
struct list_model {
  struct entry {
    UIItem* item;
    int insert;
  };
  std::vector<entry> rows;
  int selected = 0, top = 0;
  int flags = 0;
  int height = 0;  // the list box's
  int select_calls = 0, last_select = -1;

  static std::string key(UIItem* item, bool case_sensitive) {
    auto* t = dynamic_cast<UITextItem*>(item);
    std::string s = t && t->GetBuffer() ? t->GetBuffer() : "";
    if (!case_sensitive)
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  int count() const { return static_cast<int>(rows.size()); }
  int row_of_insert(int index) const {
    for (int r = 0; r < count(); r++)
      if (rows[r].insert == index) return r;
    return -1;
  }
  void add(UIItem* item) {
    const int n = count();
    int p = n;
    if (!(flags & UIF_LIST_UNSORTED)) {
      const bool cs = (flags & UIF_LIST_CASE_SENSITIVE) != 0;
      for (int r = 0; r < n; r++)
        if (key(rows[r].item, cs) >= key(item, cs)) {
          p = r;
          break;
        }
    }
    rows.insert(rows.begin() + p, {item, n});
    if (p <= selected && selected < n) selected++;
  }
  void remove(UIItem* item) {
    for (int r = 0; r < count(); r++) {
      if (rows[r].item != item) continue;
      const int a = rows[r].insert;
      rows.erase(rows.begin() + r);
      for (entry& e : rows)
        if (e.insert > a) e.insert--;
      if (r <= selected && selected > 0) selected--;
      return;
    }
  }
  void select(int index, bool move_view) {
    const int r = index >= 0 && index < count() ? row_of_insert(index) : -1;
    if (r < 0) return;
    selected = r;
    if (move_view) {
      // Rows that fit from the list's start: their heights and gaps of 2 below the top margin of
      // 4, ending no lower than the bottom margin.
      int fit = 0, used = 4;
      while (fit < count() && used + rows[fit].item->GetHeight() + 2 <= height - 4)
        used += rows[fit++].item->GetHeight() + 2;
      top = std::max(0, selected - fit);
    }
    select_calls++;
    last_select = index;
  }
  // Keys with no rows drawn yet (visible rows 0).
  void key_down(int key) {
    if (rows.empty()) return;
    const int n = count();
    if (key == 0xC8 && selected >= 1) {
      if (selected == top) top--;
      selected--;
    } else if (key == 0xD0 && selected < n - 1) {
      if (selected >= top) top++;
      selected++;
    } else if (key == 0xC9 || key == 0xD1) {
      top = std::min(std::max(0, top), n);
      selected = top;
    } else if (key != 0xC8 && key != 0xD0) {
      return;
    }
    if (selected > n - 1) selected = n - 1;
    select(rows[selected].insert, false);
  }
};

}  // namespace

// Random operations on a list box and on the model, for each order flag, compared after each.
TEST_F(UiListBoxTest, OracleOverRandomOperations) {
  const char* words[] = {"alpha", "Alpha", "ALPHA", "beta", "Beta", "gamma", "delta", "Delta", "", "zeta", "a", "B"};
  std::mt19937 rng(92);
  for (int flags : {0, UIF_LIST_CASE_SENSITIVE, UIF_LIST_UNSORTED}) {
    UIWindow w;
    w.Create(0, 0, 640, 480);
    ListProbe list;
    list.Create(&w, 5, 10, 10, 200, 120, flags);
    list.SetSelectChangeCallback(on_select);
    g_select_calls = 0;
    list_model model;
    model.flags = flags;
    model.height = 120;
    std::vector<std::unique_ptr<UIBitmapItem>> pictures;  // items without text compare as ""
    std::vector<std::unique_ptr<UITextItem>> texts;
    UITextItem stranger("never listed");
    for (int op = 0; op < 3400; op++) {
      const int n = model.count();
      const int kind = static_cast<int>(rng() % 100);
      std::string what;
      if (kind < 40 && n < 80) {
        UIItem* item;
        if (rng() % 25 == 0) {
          pictures.push_back(std::make_unique<UIBitmapItem>());
          item = pictures.back().get();
        } else {
          texts.push_back(std::make_unique<UITextItem>(words[rng() % std::size(words)]));
          item = texts.back().get();
        }
        // Runs of additions exercise the merge of several at once.
        const int run = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 6) : 1;
        for (int k = 0; k < run; k++) {
          UIItem* add = k == 0 ? item : nullptr;
          if (!add) {
            texts.push_back(std::make_unique<UITextItem>(words[rng() % std::size(words)]));
            add = texts.back().get();
          }
          list.AddItem(add);
          model.add(add);
        }
        what = "add";
      } else if (kind < 65) {
        UIItem* item = n > 0 && rng() % 8 ? model.rows[rng() % n].item : &stranger;
        list.RemoveItem(item);
        model.remove(item);
        what = "remove";
      } else if (kind < 75) {
        const int index = static_cast<int>(rng() % (n + 3)) - 1;
        list.SetCurrentIndex(index);
        model.select(index, true);
        what = "SetCurrentIndex";
      } else if (kind < 80) {
        const int index = static_cast<int>(rng() % (n + 3)) - 1;
        list.SelectIndexNoScroll(index);
        model.select(index, false);
        what = "SelectIndexNoScroll";
      } else if (kind < 85) {
        UIItem* item = n > 0 && rng() % 6 ? model.rows[rng() % n].item : &stranger;
        list.SelectItem(item);
        for (const auto& e : model.rows)
          if (e.item == item) model.select(e.insert, true);
        what = "SelectItem";
      } else if (kind < 90) {
        const int index = static_cast<int>(rng() % (n + 3)) - 1;
        list.SetTopIndex(index);
        if (index >= 0 && index < n) model.top = model.row_of_insert(index);
        what = "SetTopIndex";
      } else if (kind < 99) {
        const int keys[] = {0xC8, 0xD0, 0xC9, 0xD1, 0x1E};
        const int key = keys[rng() % 5];
        list.OnKeyDown(key);
        model.key_down(key);
        what = "key " + std::to_string(key);
      } else {
        list.RemoveAll();
        model.rows.clear();
        model.selected = model.top = 0;
        what = "RemoveAll";
      }

      ui_EndDraw();  // measuring rows queues font changes; nothing draws them here
      const std::vector<UIItem*> order = list.DisplayOrder();
      ASSERT_EQ(list.GetCount(), model.count()) << what << " at " << op;
      ASSERT_EQ(order.size(), model.rows.size());
      for (int r = 0; r < model.count(); r++) {
        ASSERT_EQ(order[r], model.rows[r].item)
            << "row " << r << " after " << what << " at " << op << ", flags " << flags;
        ASSERT_EQ(list.GetItem(model.rows[r].insert), model.rows[r].item) << "insertion index " << model.rows[r].insert;
      }
      ASSERT_EQ(list.GetItem(model.count()), nullptr);
      ASSERT_EQ(list.GetItem(-1), nullptr);
      ASSERT_EQ(list.Selected(), model.selected) << what << " at " << op;
      ASSERT_EQ(list.Top(), model.top) << what << " at " << op;
      ASSERT_EQ(list.GetCurrentIndex(), model.count() ? model.rows[model.selected].insert : 0);
      ASSERT_EQ(g_select_calls, model.select_calls) << what << " at " << op;
      if (model.select_calls) {
        ASSERT_EQ(g_select_last, model.last_select);
      }
    }
  }
}

// Equal texts under each order flag: the display order, the insertion indexes the public calls
// take, and the selection by insertion index.
TEST_F(UiListBoxTest, InsertionAndDisplayIndexes) {
  struct order_case {
    int flags;
    std::vector<int> display;  // insertion indexes of beta, Alpha, alpha in display order
  };
  const std::vector<order_case> cases = {
      {0, {2, 1, 0}},                        // alpha, Alpha, beta: the later equal text goes first
      {UIF_LIST_CASE_SENSITIVE, {1, 2, 0}},  // Alpha, alpha, beta: byte order
      {UIF_LIST_UNSORTED, {0, 1, 2}},        // as added
  };
  for (const order_case& c : cases) {
    UIWindow w;
    w.Create(0, 0, 640, 480);
    ListProbe list;
    list.Create(&w, 5, 10, 10, 200, 120, c.flags);
    UITextItem beta("beta"), big("Alpha"), small("alpha");
    UITextItem* by_insert[] = {&beta, &big, &small};
    for (UITextItem* t : by_insert) list.AddItem(t);
    const std::vector<UIItem*> order = list.DisplayOrder();
    ASSERT_EQ(order.size(), 3u);
    for (int r = 0; r < 3; r++) EXPECT_EQ(order[r], by_insert[c.display[r]]) << "flags " << c.flags << " row " << r;
    for (int i = 0; i < 3; i++) EXPECT_EQ(list.GetItem(i), by_insert[i]) << "GetItem takes insertion indexes";
    list.SetCurrentIndex(1);
    EXPECT_EQ(list.GetCurrentIndex(), 1);
    EXPECT_EQ(order[list.Selected()], &big);
    list.SetTopIndex(0);
    EXPECT_EQ(list.GetTopIndex(), 0);
    EXPECT_EQ(order[list.Top()], &beta);
  }
}

// The selection stays on its item when items before it come and go; removing the selected item
// selects the row before; removing the only item leaves 0; removals run no callback.
TEST_F(UiListBoxTest, SelectionFollowsItsItem) {
  UIWindow w;
  w.Create(0, 0, 640, 480);
  ListProbe list;
  list.Create(&w, 5, 10, 10, 200, 120, 0);
  list.SetSelectChangeCallback(on_select);
  UITextItem b("b"), c("c"), d("d"), a("a");
  list.AddItem(&b);
  list.AddItem(&c);
  list.AddItem(&d);
  list.SelectItem(&c);
  g_select_calls = 0;
  list.AddItem(&a);
  EXPECT_EQ(list.GetItem(list.GetCurrentIndex()), &c) << "an item sorted in front keeps the selection";
  list.RemoveItem(&b);
  EXPECT_EQ(list.GetItem(list.GetCurrentIndex()), &c);
  list.RemoveItem(&c);
  EXPECT_EQ(list.GetItem(list.GetCurrentIndex()), &a) << "the row before";
  list.RemoveItem(&a);
  list.RemoveItem(&d);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCurrentIndex(), 0);
  EXPECT_EQ(list.GetTopIndex(), 0);
  EXPECT_EQ(g_select_calls, 0);
  list.RemoveItem(&d);  // logged, nothing else
  list.SelectItem(&d);
  EXPECT_EQ(g_select_calls, 0);
}

// Double clicks by direct calls at exact UI times: within 0.6 s and 4 pixels of the last click,
// and not at 0.6 s or 4 pixels; a third click after a double click is a new first click.
TEST_F(UiListBoxTest, DoubleClickLimits) {
  struct click_case {
    const char* what;
    float first, second;  // UI times of the first release and the second press
    int dx, dy;
    bool activates;
  };
  // 1.4f + 0.6f is exactly 2.0f.
  const std::vector<click_case> cases = {
      {"close and quick", 1.4f, 1.95f, 3, 3, true}, {"at 0.6 s", 1.4f, 2.0f, 0, 0, false},
      {"4 pixels across", 1.4f, 1.5f, 4, 0, false}, {"4 pixels down", 1.4f, 1.5f, 0, 4, false},
      {"3 pixels up", 1.4f, 1.5f, 0, -3, true},
  };
  for (const click_case& c : cases) {
    UIWindow w;
    w.Create(100, 100, 300, 200);
    ListProbe list;
    list.Create(&w, 9, 10, 10, 200, 150, 0);
    UITextItem rows[] = {UITextItem("ONE"), UITextItem("THREE"), UITextItem("TWO")};
    for (UITextItem& r : rows) list.AddItem(&r);
    ui_StartDraw(110, 110, 310, 260);
    list.OnDraw();
    ui_EndDraw();
    UI_result = UI_RESULT_NONE;
    const int x = 100 + 10 + 40, y = 100 + 10 + 4 + 13 + 5;  // the second row
    UI_input.mx = x;
    UI_input.my = y;
    UI_input.cur_time = c.first - 0.1f;
    list.OnMouseDown(1);
    UI_input.cur_time = c.first;
    list.OnMouseUp(1);
    UI_input.mx = x + c.dx;
    UI_input.my = y + c.dy;
    UI_input.cur_time = c.second;
    list.OnMouseDown(1);
    list.OnMouseUp(1);
    EXPECT_EQ(UI_result, c.activates ? 9 : UI_RESULT_NONE) << c.what;
    EXPECT_EQ(list.GetCurrentIndex(), 1) << c.what << ": the click selects the row";
    if (c.activates) {
      UI_result = UI_RESULT_NONE;
      UI_input.cur_time = c.second + 0.05f;
      list.OnMouseDown(1);
      list.OnMouseUp(1);
      EXPECT_EQ(UI_result, UI_RESULT_NONE) << c.what << ": no second double click from the third";
    }
    EXPECT_EQ(w.GetLockedGadget(), nullptr);
  }
}

// Rows by pixels: each item in its colour at its row, the view moved by keys, by a held click on
// the down arrow and by SetTopIndex, the arrows shown only where there is more; and a double click
// by pushed events giving the list's id as the frame's result.
TEST_F(UiListBoxTest, ScrolledRowsByPixelsAndDoubleClickEvents) {
  UIWindow w;
  w.Create(100, 100, 300, 200);
  w.SetBackgroundItem(new UIPrimativeItem(0x000000, 255));
  ListProbe list;
  list.Create(&w, 9, 10, 10, 200, 100, UIF_BORDER | UIF_LIST_UNSORTED);
  const uint32_t colors[] = {0xFF0000, 0x00FF00 - 0x000100, 0x0000FF, 0xFFFF00, 0xFF00FF};
  std::vector<std::unique_ptr<UITextItem>> rows;
  for (int i = 0; i < 20; i++) {
    rows.push_back(std::make_unique<UITextItem>(("ROW " + std::to_string(i)).c_str(), colors[i % 5], 255));
    list.AddItem(rows.back().get());
  }
  list.SetSelectedColor(0x808080);
  ui_AddWindow(&w);
  const int gx = 100 + 10, gy = 100 + 10;
  // Rows start at the top margin (4) plus one, 13 apart, right of the arrow column.
  auto row_y = [&](int row) { return gy + 4 + 1 + 13 * row + 5; };
  const int text_x = gx + 4 + 8 + 2 + 1 + 4;
  const int arrow_x = gx + 4 + 3;
  UiScript script;
  script.Capture(2, "start");
  script.Key(2, SDLK_PAGEDOWN).Capture(4, "page");
  // Press and hold on the down arrow: one row at once, then after 0.5 s every 0.1 s.
  script.Call(4, [&] { list.SetTopIndex(0); });
  script.MoveTo(4, arrow_x, gy + 100 - 4 - 5).ButtonDown(5).ButtonUp(20).Capture(21, "held");
  RunPasses(script, 22);

  const screen_image* start = script.Captured("start");
  ASSERT_NE(start, nullptr);
  // Row 0 is selected (drawn in the selected colour and brightened); rows 1 .. show their colours.
  for (int r = 1; r < 6; r++)
    EXPECT_EQ(ks_test::ProbePixel(*start, text_x, row_y(r), colors[r % 5]), "") << "row " << r;
  EXPECT_EQ(ks_test::ProbePixel(*start, arrow_x, row_y(0), 0x000000), "") << "no up arrow at the top";
  EXPECT_EQ(ks_test::ProbePixel(*start, arrow_x, gy + 100 - 4 - 5, colors[0]), "") << "the down arrow";
  EXPECT_EQ(ks_test::ProbePixel(*start, gx + 50, gy, 0xFFFFFF), "") << "the outline";
  const int visible = list.GetVisibleRows();
  EXPECT_EQ(visible, 6) << "rows fully drawn above the down arrow";

  const screen_image* page = script.Captured("page");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(ks_test::ProbePixel(*page, text_x, row_y(1), colors[(visible + 1) % 5]), "") << "a page further down";
  EXPECT_EQ(ks_test::ProbePixel(*page, arrow_x, row_y(0), colors[visible % 5]), "") << "the up arrow";

  // Held on the down arrow for 15 frames (0.75 s): once at once, once at 0.5 s, and at 0.6 and
  // maybe 0.7 s.
  const screen_image* held = script.Captured("held");
  ASSERT_NE(held, nullptr);
  const int top = list.GetTopIndex();
  EXPECT_GE(top, 3);
  EXPECT_LE(top, 4);
  const int selected_row = list.Selected() - top;
  for (int r = 0; r < 5; r++)
    if (r != selected_row) {
      EXPECT_EQ(ks_test::ProbePixel(*held, text_x, row_y(r), colors[(top + r) % 5]), "") << "row " << r;
    }
  EXPECT_TRUE(script.Results().empty()) << "no double click on the arrow";

  // A double click on a row by events: the list's id is the frame's result.
  UiScript twice;
  twice.MoveTo(0, text_x, row_y(2)).ButtonDown(1).ButtonUp(2).ButtonDown(4).ButtonUp(5);
  RunPasses(twice, 7);
  ASSERT_EQ(twice.Results().size(), 1u);
  EXPECT_EQ(twice.Results()[0].pass, 4);
  EXPECT_EQ(twice.Results()[0].result, 9);
  EXPECT_EQ(list.GetCurrentIndex(), top + 2);
  ui_RemoveWindow(&w);
}

// With the selection following the view, a view moved past the selection (either way) brings the
// selection back among the rows drawn; without the flag the selection stays where it was.
TEST_F(UiListBoxTest, SelectionFollowsTheView) {
  for (int flags : {UIF_LIST_UNSORTED | UIF_LIST_SELECT_FOLLOWS_VIEW, UIF_LIST_UNSORTED}) {
    for (int start : {0, 19}) {
      UIWindow w;
      w.Create(100, 100, 300, 200);
      ListProbe list;
      list.Create(&w, 9, 10, 10, 200, 100, flags);
      std::vector<std::unique_ptr<UITextItem>> rows;
      for (int i = 0; i < 20; i++) {
        rows.push_back(std::make_unique<UITextItem>(("ROW " + std::to_string(i)).c_str()));
        list.AddItem(rows.back().get());
      }
      list.SetCurrentIndex(start);
      ui_AddWindow(&w);
      UiScript script;
      script.Call(1, [&] { list.SetTopIndex(start == 0 ? 10 : 2); });
      RunPasses(script, 12);
      const bool follows = (flags & UIF_LIST_SELECT_FOLLOWS_VIEW) != 0;
      const int selected = list.Selected(), top = list.Top();
      if (follows) {
        EXPECT_GE(selected, top) << "from " << start;
        EXPECT_LE(selected, top + list.GetVisibleRows()) << "from " << start;
        EXPECT_NE(selected, start);
      } else {
        EXPECT_EQ(selected, start);
        EXPECT_EQ(top, start == 0 ? 10 : 2);
      }
      ui_RemoveWindow(&w);
    }
  }
}
