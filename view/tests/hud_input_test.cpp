// The HUD input line's target parsing and line splitting on their own: names, prefixes, numbers,
// teams and bad targets, and the carry of a split line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/netgame.h"
#include "multiplayer/multi_objects.h"
#include "player/player.h"
#include "view/hud_input.h"

namespace {

// Fills the global player tables with four playing users in slots 0, 3, 5 and 31, the local one in
// slot 0, so both tests can address them by name, prefix or number. TearDown empties the tables
// and the input line again, because they are globals that outlive the test.
class HudInputTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    for (netplayer& n : NetPlayers) n = netplayer{};
    for (player& p : Players) p = player{};
    Player_num = 0;
    join(0, "Me");
    join(3, "Bob");
    join(5, "Bobby");
    join(31, "Zed");
  }
  void TearDown() override {
    for (netplayer& n : NetPlayers) n = netplayer{};
    for (player& p : Players) p = player{};
    HUD_input_text[0] = 0;
    HUD_input_len = 0;
  }
  // Sets the connected flag and the playing state together, since a slot lacking either one is
  // passed over when a target name is looked up.
  static void join(int slot, const char* callsign) {
    std::snprintf(Players[slot].callsign, CALLSIGN_LEN, "%s", callsign);
    NetPlayers[slot].flags = NPF_CONNECTED;
    NetPlayers[slot].join_state = JOIN_PLAYING;
  }
  // Takes the length from the buffer after the copy, so text and length agree even when the text
  // was cut to fit.
  static void set_input(const std::string& text) {
    std::snprintf(HUD_input_text, sizeof HUD_input_text, "%s", text.c_str());
    HUD_input_len = static_cast<int>(std::strlen(HUD_input_text));
  }
};

TEST_F(HudInputTargets, ParseMessageTarget) {
  struct row {
    std::string text;
    int team;
    int target;
    std::string message;
  };
  const std::string long_name(256, 'b');
  // An exact name beats a prefix: "bob" finds slot 3 although Bobby also starts with it, while
  // "bo" fits both and goes to the higher slot, 5. A number from 0 to 31 is taken as it is, so 7
  // works with nobody in that slot. A team answers -2 less its number: team 1 gives -3, and team 4
  // is out of range and gives -1.
  const row rows[] = {
      {"no colon", 0, -1, "no colon"},
      {":colon first", 0, -1, ":colon first"},
      {"bob:hi", 0, 3, "hi"},
      {"BoB:hi", 0, 3, "hi"},
      {"bo:hi", 0, 5, "hi"},
      {"bobb:hi", 0, 5, "hi"},
      {"bobbyx:hi", 0, -1, "hi"},
      {"7:hi", 0, 7, "hi"},
      {"07:hi", 0, 7, "hi"},
      {"007:hi", 0, 7, "hi"},
      {"0000000000000000000031:hi", 0, 31, "hi"},
      {"032:hi", 0, -1, "hi"},
      {"31:hi", 0, 31, "hi"},
      {"32:hi", 0, -1, "hi"},
      {"99999999999999999999:hi", 0, -1, "hi"},
      {"team:hi", 0, -2, "hi"},
      {"TEAM:hi", 1, -3, "hi"},
      {"team:hi", 3, -5, "hi"},
      {"team:hi", 4, -1, "hi"},
      {"a:b:c", 0, -1, "b:c"},
      {"bob:", 0, 3, ""},
      {long_name + ":hi", 0, -1, "hi"},
      {std::string(255, 'z') + ":hi", 0, -1, "hi"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text.substr(0, 40));
    Players[0].team = static_cast<int8_t>(r.team);
    // 99 is no possible answer, so a target that was left unwritten fails the comparison.
    int target = 99;
    EXPECT_EQ(std::string(ParseMessageTarget(r.text.c_str(), &target)), r.message);
    EXPECT_EQ(target, r.target);
  }
  // A player who is connected but still joining, or not connected, is nobody.
  NetPlayers[3].join_state = JOIN_WAIT_OBJECTS;
  // Bobby has to go as well, or "bob" would still match as a prefix of that name.
  NetPlayers[5].flags = 0;
  int target = 99;
  ParseMessageTarget("bob:hi", &target);
  EXPECT_EQ(target, -1);
  EXPECT_STREQ(ParseMessageTarget(nullptr, &target), "");
  EXPECT_EQ(target, -1);
}

TEST_F(HudInputTargets, SplitHUDInputLine) {
  struct row {
    std::string input;
    std::string kept;
    std::string carry;
  };
  // The line breaks at its last blank, which neither half keeps. A prefix that names a real player
  // is repeated in front of the carry, so the rest goes to the same person; "nobody:" finds no one
  // and is not repeated.
  const row rows[] = {
      {"one two three", "one two", "three"},
      {"bob:one two", "bob:one", "bob:two"},
      {"nobody:one two", "nobody:one", "two"},
      {"trailing ", "trailing", ""},
      {"noblank", "noblank", ""},
      {"", "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    set_input(r.input);
    char carry[160] = "unchanged";
    const int n = SplitHUDInputLine(carry, sizeof carry);
    EXPECT_EQ(std::string(HUD_input_text), r.kept);
    EXPECT_EQ(HUD_input_len, static_cast<int>(r.kept.size()));
    // Without a blank nothing is split and the carry buffer is not touched. "trailing " does hold
    // a blank, so it takes the other branch with an empty carry.
    if (r.input.find(' ') == std::string::npos) {
      EXPECT_EQ(n, 0);
      EXPECT_STREQ(carry, "unchanged");
    } else {
      EXPECT_EQ(std::string(carry), r.carry);
      EXPECT_EQ(n, static_cast<int>(r.carry.size()));
    }
  }
  // A carry longer than the room given is cut and its length kept to what was written.
  set_input("a " + std::string(60, 'w'));
  char small[8];
  EXPECT_EQ(SplitHUDInputLine(small, sizeof small), 7);
  EXPECT_STREQ(small, "wwwwwww");
}

}  // namespace
