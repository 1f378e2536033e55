// The HUD state and game-message log blocks of saved games: exact bytes, round trips through a
// cleared HUD, and the ends of what a reader takes (other item types, cut files, long texts).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "tests/support/tempdir.h"
#include "view/hud.h"
#include "view/hud_messages.h"

namespace {

class HudSaveBlocks : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    for (int i = 0; i < MAX_HUD_ITEMS; i++) FreeHUDItem(i);
    Game_message_log.Clear();
  }

  std::string Write(const std::function<void(CFILE*)>& write) {
    const std::string path = dir_.file("block");
    CFILE* f = cf_Open(path, "wb");
    EXPECT_NE(f, nullptr);
    write(f);
    cf_Close(f);
    return ks_test::read_file(path);
  }
  // Runs read over bytes from a memory file; the position it stopped at in *end.
  template <class R>
  R Read(const std::string& bytes, const std::function<R(CFILE*)>& read, int* end = nullptr) {
    CFILE* f = cf_OpenMemory(bytes.data(), static_cast<int>(bytes.size()), "block");
    R r = read(f);
    if (end) *end = cf_Tell(f);
    cf_Close(f);
    return r;
  }

  static void AddTimer(int16_t x, int16_t y, int32_t handle) {
    hud_item item{};
    item.type = HUD_ITEM_TIMER;
    item.stat = 0x0001;
    item.x = x;
    item.y = y;
    item.color = 0x00112233;
    item.flags = 0x0104;
    item.alpha = 200;
    item.data.timer_handle = handle;
    item.draw = RenderHUDTimer;
    AddHUDItem(&item);
  }
  static void AddText2(int size, const char* text) {
    hud_item item{};
    item.type = HUD_ITEM_CUSTOMTEXT2;
    item.stat = 0x0001;
    item.x = -5;
    item.y = 400;
    item.color = 0x00ff8000;
    item.alpha = 255;
    item.buffer_size = size;
    AddHUDItem(&item);
    SetHUDCustomText2(text);
  }
  // The saved fields of every used item, in table order.
  static std::vector<std::string> Items() {
    std::vector<std::string> out;
    for (const hud_item& i : HUD_items) {
      if (!i.stat) continue;
      char line[400];
      snprintf(line, sizeof line, "%u %u %d %d %x %x %u %d %s %d", i.stat, i.type, i.x, i.y, i.color, i.flags, i.alpha,
               i.type == HUD_ITEM_TIMER ? i.data.timer_handle : i.buffer_size,
               i.type == HUD_ITEM_CUSTOMTEXT2 && i.data.text ? i.data.text : "-", i.draw == RenderHUDTimer);
      out.push_back(line);
    }
    return out;
  }

  ks_test::TempDir dir_{"ks-hudsave"};
};

TEST_F(HudSaveBlocks, ItemsAreWrittenByteForByteAndComeBackEqual) {
  // No script items: the end marker alone.
  EXPECT_EQ(Write(SGSHudState), std::string(2, '\0'));

  // A text item of 255 bytes holding "abc": 16 bytes of record and the text with its NUL.
  AddText2(255, "abc");
  const std::string text_item = Write(SGSHudState);
  ASSERT_EQ(text_item.size(), 16u + 4u + 2u);
  const uint16_t stat = HUD_items[0].stat;
  const std::string expected_head = std::string{char(stat & 0xff), char(stat >> 8), char(HUD_ITEM_CUSTOMTEXT2)} +
                                    std::string("\xfb\xff\x90\x01", 4) + std::string("\x00\x80\xff\x00", 4) +
                                    std::string("\x00\x00", 2) + "\xff" + std::string("\xff\x00", 2) + "abc" +
                                    std::string(3, '\0');
  EXPECT_EQ(text_item, expected_head);

  // Timers (one whose script timer is long gone) and other items the HUD file makes: only the
  // script items are written, in table order, and come back as they were.
  AddTimer(10, 20, 7);
  hud_item score{};
  score.type = 12;
  score.stat = 0x0001;
  AddHUDItem(&score);
  AddTimer(-3, 600, 0x7fff0001);
  const std::vector<std::string> before = Items();
  const std::string block = Write(SGSHudState);
  Reset();
  int end = 0;
  EXPECT_TRUE(Read<bool>(block, LGSHudState, &end));
  EXPECT_EQ(end, static_cast<int>(block.size()));
  std::vector<std::string> script_items;
  for (const std::string& line : before)
    if (line.find(" 12 ") == std::string::npos) script_items.push_back(line);
  EXPECT_EQ(Items(), script_items);
  EXPECT_EQ(Write(SGSHudState), block);
}

TEST_F(HudSaveBlocks, TheReaderStopsAtWhatItDoesNotKnow) {
  AddTimer(1, 2, 3);
  AddText2(8, "longer than eight");
  const std::string block = Write(SGSHudState);
  ASSERT_EQ(HUD_items[1].data.text, std::string("longer "));
  struct row {
    const char* name;
    std::string bytes;
    bool result;
    int items;  // items re-created
  };
  std::string other_type = block;
  other_type[2] = 12;
  std::string zero_size = block;
  zero_size[14 + 4 + 14] = 0, zero_size[14 + 4 + 15] = 0;
  const std::vector<row> rows = {
      {"whole", block, true, 2},
      {"another type first", other_type, false, 0},
      {"a text item without room for its NUL", zero_size, false, 1},
      {"cut inside the first record", block.substr(0, 9), false, 1},
      {"cut in the text", block.substr(0, block.size() - 5), false, 2},
      {"cut before the end marker", block.substr(0, block.size() - 1), false, 2},
      {"empty", "", false, 0},
  };
  for (const row& r : rows) {
    Reset();
    int end = 0;
    EXPECT_EQ(Read<bool>(r.bytes, LGSHudState, &end), r.result) << r.name;
    EXPECT_EQ(static_cast<int>(Items().size()), r.items) << r.name;
    // A cut file is left at its end, so the saved-game reader can tell it from a bad record.
    if (r.bytes.size() < block.size() && !r.result) EXPECT_EQ(end, static_cast<int>(r.bytes.size())) << r.name;
  }
}

TEST_F(HudSaveBlocks, TheMessageLogKeepsItsOrderItsLastSixtyFourAndShortTexts) {
  for (int i = 0; i < 3; i++) Game_message_log.AddMessage(("line " + std::to_string(i)).c_str());
  EXPECT_EQ(Write(SaveGameMessageLog),
            std::string("\x03\x00", 2) + "line 0" + '\0' + "line 1" + '\0' + "line 2" + '\0');

  // 64 texts come back as 64 in order; a stored list of 70 keeps its last 64; a text of 600
  // characters keeps 511; the log ends where the data end, whatever the count says.
  Game_message_log.Clear();
  for (int i = 0; i < 64; i++) Game_message_log.AddMessage(("m" + std::to_string(i)).c_str());
  const std::string full = Write(SaveGameMessageLog);
  Game_message_log.Clear();
  Game_message_log.AddMessage("from the level");
  Read<int>(full, [](CFILE* f) { return LoadGameMessageLog(f), 0; });
  ASSERT_EQ(Game_message_log.Count(), 64);
  for (int i = 0; i < 64; i++) EXPECT_STREQ(Game_message_log.GetMessage(i), ("m" + std::to_string(i)).c_str());

  std::string seventy("\x46\x00", 2);
  for (int i = 0; i < 70; i++) seventy += (i == 69 ? std::string(600, 'x') : "t" + std::to_string(i)) + '\0';
  Read<int>(seventy, [](CFILE* f) { return LoadGameMessageLog(f), 0; });
  ASSERT_EQ(Game_message_log.Count(), 64);
  EXPECT_STREQ(Game_message_log.GetMessage(0), "t6");
  EXPECT_EQ(std::string(Game_message_log.GetMessage(63)), std::string(511, 'x'));

  const std::string lying = std::string("\xff\xff", 2) + "only" + '\0' + "cut";
  Read<int>(lying, [](CFILE* f) { return LoadGameMessageLog(f), 0; });
  ASSERT_EQ(Game_message_log.Count(), 1);
  EXPECT_STREQ(Game_message_log.GetMessage(0), "only");
}

}  // namespace
