// The adapters of the module tables, called through their slots as a module calls them: every copy
// bounded, out-of-range indices answered, C++ failures kept inside.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "objects/object.h"
#include "platform/appdatabase.h"
#include "player/player.h"
#include "services/connection_module.h"
#include "services/game_module.h"
#include "services/module_api.h"
#include "services/tests/module_tables.h"
#include "ui/ui_items.h"

namespace {

using services_test::Tables;

using create_window_fn = void* (*)(int, int, int, int, int);
using create_edit_fn = void* (*)(void*, int, int, int, int, int, int);
using create_list_fn = void* (*)(void*, int, int, int, int, int, int);
using create_text_item_fn = void* (*)(const char*, uint32_t, int);
using edit_set_fn = void (*)(void*, const char*);
using edit_get_fn = void (*)(void*, char*, int);
using list_add_fn = void (*)(void*, void*);
using list_get_fn = const char* (*)(void*, int);
using list_index_fn = int (*)(void*);
using text_item_set_fn = void (*)(void*, const char*, uint32_t);
using delete_fn = void (*)(void*);

TEST(ModuleApiAdapters, EditAndListCopiesAreBounded) {
  Tables t;
  void* window = t.g<create_window_fn>(110)(0, 0, 320, 200, 0);
  ASSERT_NE(window, nullptr);
  // Both creating slots give an edit that the same set, get and delete slots must accept, so one
  // body checks the two.
  for (int create : {115, 140}) {
    SCOPED_TRACE(create);
    void* edit = t.g<create_edit_fn>(create)(window, 7, 10, 10, 200, 20, 0);
    t.g<edit_set_fn>(124)(edit, "abcdefgh");
    char buffer[8];
    // The filler makes a stray write visible: a length of 5 leaves "abcd" and its terminator in
    // buffer[0] to buffer[4], so buffer[5] must still be 'x'.
    memset(buffer, 'x', sizeof buffer);
    t.g<edit_get_fn>(125)(edit, buffer, 5);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], 'x');  // nothing written past the length given
    // The buffer still holds "abcd" here, so an empty result proves that a null edit makes the
    // getter write a terminator rather than leave old text behind.
    t.g<edit_get_fn>(125)(nullptr, buffer, 5);
    EXPECT_STREQ(buffer, "");
    t.g<delete_fn>(118)(edit);
  }
  for (int create : {117, 141}) {
    SCOPED_TRACE(create);
    void* list = t.g<create_list_fn>(create)(window, 8, 10, 40, 200, 100, 0);
    EXPECT_EQ(t.g<list_index_fn>(123)(list), 0);  // empty
    void* first = t.g<create_text_item_fn>(136)("first", 0xFFFFFF, -1);
    void* second = t.g<create_text_item_fn>(136)("second", 0xFFFFFF, -1);
    t.g<list_add_fn>(119)(list, first);
    t.g<list_add_fn>(119)(list, second);
    EXPECT_STREQ(t.g<list_get_fn>(122)(list, 1), "second");
    // With two items the valid indices are 0 and 1, so 2 is the first one past the end. The answer
    // is an empty string, not null, and can be used as text without a check.
    for (int bad : {-1, 2, 1000}) EXPECT_STREQ(t.g<list_get_fn>(146)(list, bad), "") << bad;
    // The items outlive the list and are deleted one by one afterwards, so deleting the list must
    // not delete them too.
    t.g<delete_fn>(118)(list);
    t.g<delete_fn>(135)(first);
    t.g<delete_fn>(135)(second);
  }
  t.g<delete_fn>(111)(window);
  t.g<delete_fn>(118)(window);
}

TEST(ModuleApiAdapters, TextItemKeepsToItsOwnBuffer) {
  Tables t;
  void* item = t.g<create_text_item_fn>(136)("12345", 0, -1);
  t.g<text_item_set_fn>(109)(item, "a much longer text", 0x123456);
  // The item was created with five characters, and that sets its limit: the longer text is cut to
  // "a muc", while the colour is still taken.
  EXPECT_STREQ(static_cast<UITextItem*>(item)->GetBuffer(), "a muc");
  EXPECT_EQ(static_cast<UITextItem*>(item)->GetColor(), 0x123456u);
  // A shorter text needs its own terminator; without it the rest of "a muc" would show through as
  // "abmuc".
  t.g<text_item_set_fn>(109)(item, "ab", 0);
  EXPECT_STREQ(static_cast<UITextItem*>(item)->GetBuffer(), "ab");
  t.g<delete_fn>(175)(item);
}

TEST(ModuleApiAdapters, MarkDeadSetsTheRemovalForm) {
  Tables t;
  using mark_fn = void (*)(object*, bool, bool);
  // The second flag matters only when the first is set: it then picks which removal flag joins
  // OF_DEAD.
  const struct {
    bool tell, second;
    uint32_t flags;
  } cases[] = {
      {false, false, OF_DEAD},
      {false, true, OF_DEAD},
      {true, false, OF_DEAD | OF_MP_REMOVE},
      {true, true, OF_DEAD | OF_MP_REMOVE_2},
  };
  for (int slot : {97, 293})
    for (const auto& c : cases) {
      // A zeroed object for each case lets the comparison catch extra bits as well as missing
      // ones.
      object obj{};
      t.g<mark_fn>(slot)(&obj, c.tell, c.second);
      EXPECT_EQ(obj.flags, c.flags) << slot << " " << c.tell << c.second;
    }
  t.g<mark_fn>(97)(nullptr, true, true);
}

TEST(ModuleApiAdapters, ShipChangeRefusesBadPlayersAndShips) {
  Tables t;
  using change_fn = void (*)(int, int);
  // None of these reaches the ship change (which would need a level): they return at once.
  for (auto [p, s] : {std::pair{-1, 0}, {32, 0}, {0, -1}, {0, 30}, {0, 29}}) {
    Players[0].start_room = -1;
    t.g<change_fn>(30)(p, s);
  }
  // Nothing is compared: returning from all five calls is the result.
  SUCCEED();
}

}  // namespace
