// Cheat words typed as SDL key events through the keyboard queue and the game keys: each aid
// toggles or advances once and back, the equipment handed out, the cheated mark with the score and
// the pilot's progress, network games stopping after the sixth cheat, forbidden codes, and keys that
// break a word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "common/game_render.h"
#include "ai/ai_record.h"
#include "game/cheats.h"
#include "game/frame_render.h"
#include "game/game_calls.h"
#include "game/game_requests.h"
#include "game/tests/typing_fixture.h"
#include "player/inventory.h"
#include "tests/support/fake_string_table.h"
#include "player/player_frame.h"
#include "telcom/telcom.h"
#include "view/hud.h"
#include "view/render_mine.h"
#include "world/room.h"

namespace {

class Cheats : public ks_test::TypingTest {
 protected:
  void SetUp() override {
    ks_test::TypingTest::SetUp();
    Game_cheated = false;
    HUD_stat_mask = 0;
    Texture_override = 0;
    Chase_view_on = 0;
    Show_poly_counts = false;
    GameInterfaceRequest = 0;
  }
  void TearDown() override {
    Game_cheated = false;
    HUD_stat_mask = 0;
    Texture_override = 0;
    Chase_view_on = 0;
    Show_poly_counts = false;
    Render_debug_outlines = 0;
    GameInterfaceRequest = 0;
    ks_test::TypingTest::TearDown();
  }
};

// Each switch's word, typed once, sets it and, typed again, clears it (the outline mode advances one
// step instead); none of them marks the game as cheated. The words of the frame-rate and plain
// bitmap switches have three spellings each.
TEST_F(Cheats, SwitchesToggleAndBack) {
  struct row {
    const char* word;
    std::function<int()> state;
    int once, twice;
  };
  const std::function<int()> fps = [] { return HUD_stat_mask & STAT_FPS; };
  const std::function<int()> bitmap0 = [] { return int{Texture_override}; };
  const std::vector<row> rows = {
      {"ksshowfp", fps, STAT_FPS, 0},
      {"fpscount", fps, STAT_FPS, 0},
      {"framemtr", fps, STAT_FPS, 0},
      {"flattexs", bitmap0, 1, 0},
      {"nomapsok", bitmap0, 1, 0},
      {"plaintex", bitmap0, 1, 0},
      {"chasecam", [] { return int{Chase_view_on}; }, 1, 0},
      {"bitmount", [] { return int{Show_poly_counts}; }, 1, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.word);
    ASSERT_EQ(r.state(), 0);
    Type(r.word);
    EXPECT_EQ(r.state(), r.once);
    Type(r.word);
    EXPECT_EQ(r.state(), r.twice);
    EXPECT_FALSE(Game_cheated);
  }
  // The outline mode steps off -> mine -> objects -> both -> off, one step a word.
  const int start = CheatOutlineMode();
  for (int step = 1; step <= 4; step++) {
    Type("wireview");
    EXPECT_EQ(CheatOutlineMode(), (start + step) % 4);
    EXPECT_EQ(Render_debug_outlines, (start + step) % 4);
  }
  EXPECT_FALSE(Game_cheated);
  // A message for each switch that has one, with the outline mode's name.
  EXPECT_NE(std::find(messages().begin(), messages().end(), "Renderer Stats: On"), messages().end());
  EXPECT_NE(std::find(messages().begin(), messages().end(), "Renderer Stats: Off"), messages().end());
  bool outline_named = false;
  for (const std::string& m : messages()) outline_named = outline_named || m.rfind("Outline mode: ", 0) == 0;
  EXPECT_TRUE(outline_named);
}

// The single-player cheats: the score goes to 0 and the cheated mark is set by each but the
// self-destruct; invulnerability toggles back; the warp asks for the level choice.
TEST_F(Cheats, SinglePlayerCheatsMarkTheGame) {
  struct row {
    const char* word;
    std::function<bool()> done;
    bool cheated;
  };
  const std::vector<row> rows = {
      {"ironhide",
       [] { return (Players[0].flags & PLAYER_FLAGS_INVULNERABLE) && Players[0].invulnerable_time == 10000; }, true},
      {"warpzone", [] { return GameInterfaceRequest == GIR_LEVEL_WARP; }, true},
      {"ghostshp", [] { return Player_object->effects && Player_object->effects->cloak_time == 10000; }, true},
      {"mapitall", [] { return Automap_visited[0] == 1; }, true},
      {"fullkitz", [] { return Players[0].energy == 200; }, true},
      {"robotsgo", [] { return true; }, true},
      {"selfdstr", [] { return Player_object->shields <= 0 || (Players[0].flags & PLAYER_FLAGS_DYING); }, false},
  };
  Player_object->flags |= OF_DESTROYABLE;
  Ships[0].damage_scale = 1;
  for (const row& r : rows) {
    SCOPED_TRACE(r.word);
    Game_cheated = false;
    Players[0].flags = 0;
    Players[0].armor_scalar = 1;
    GameInterfaceRequest = 0;  // a pending request stops the keys being read
    Players[0].score = 77;
    Player_object->shields = 100;
    Type(r.word);
    EXPECT_TRUE(r.done());
    EXPECT_EQ(Game_cheated, r.cheated);
    EXPECT_EQ(Players[0].score, r.cheated ? 0 : 77);
  }
  Players[0].flags = 0;
  Type("ironhide");
  Type("ironhide");
  EXPECT_FALSE(Players[0].flags & PLAYER_FLAGS_INVULNERABLE) << "typed twice, invulnerability ends";
}

// Full equipment: every weapon, the ship's ammunition limits, energy, shields, afterburner, quad
// fire on batteries 0 and 5, the quad laser and thirty of each countermeasure whose carrier exists
// (or the stand-in carrier named for it).
TEST_F(Cheats, FullEquipmentCounts) {
  for (int i = 0; i < MAX_PLAYER_WEAPON_SLOTS; i++) Ships[0].max_ammo[i] = 10 + i;
  auto kind = [](int type, const char* name) {
    const int k = AllocObjectInfo(type, false, false, false);
    std::snprintf(Object_info[k].name, sizeof Object_info[k].name, "%s", name);
    return k;
  };
  auto weapon = [](const char* name) {
    const int w = AllocWeapon();
    std::snprintf(Weapons[w].name, sizeof Weapons[w].name, "%s", name);
    return w;
  };
  const int quad = kind(OBJ_POWERUP, "QuadLaser");
  kind(OBJ_POWERUP, "chaff");
  kind(OBJ_POWERUP, "Shield");  // stands in for the missing "Seeker3pack"
  const int chaff = weapon("Chaff"), seeker = weapon("SeekerMine");
  Type("fullkitz");
  const player& p = Players[0];
  EXPECT_EQ(p.weapon_flags, 0xFFFFFFFFu);
  for (int i = 0; i < MAX_PLAYER_WEAPON_SLOTS; i++) EXPECT_EQ(p.ammo[i], 10 + i) << i;
  EXPECT_EQ(p.energy, 200);
  EXPECT_EQ(p.afterburn_time, 5.0f);
  EXPECT_EQ(Player_object->shields, 200);
  ASSERT_NE(Player_object->weapon_batteries, nullptr);
  EXPECT_TRUE(Player_object->weapon_batteries[0].flags & 0x10);
  EXPECT_TRUE(Player_object->weapon_batteries[5].flags & 0x10);
  EXPECT_FALSE(Player_object->weapon_batteries[1].flags & 0x10);
  EXPECT_EQ(p.inventory.GetTypeIDCount(OBJ_POWERUP, quad), 1);
  EXPECT_EQ(p.counter_measures.GetTypeIDCount(OBJ_WEAPON, chaff), 30);
  EXPECT_EQ(p.counter_measures.GetTypeIDCount(OBJ_WEAPON, seeker), 30);
  EXPECT_TRUE(Game_cheated);
}

// Robots and AI buildings die, except object ids 0 and 2; the map shows every room but secret ones.
TEST_F(Cheats, RobotsDestroyedAndMapRevealed) {
  struct thing {
    uint8_t type;
    uint16_t id;
    bool ai;
    bool dies;
  };
  const thing things[] = {{OBJ_ROBOT, 5, true, true},      {OBJ_ROBOT, 0, true, false},
                          {OBJ_ROBOT, 2, true, false},     {OBJ_BUILDING, 7, true, true},
                          {OBJ_BUILDING, 8, false, false}, {OBJ_POWERUP, 9, false, false}};
  static ai_record stub{};
  std::vector<int> slots;
  for (const thing& t : things) {
    object& obj = Objects[slots.emplace_back(static_cast<int>(&t - things) + 50)];
    obj.type = t.type;
    obj.id = t.id;
    obj.flags = 0;
    obj.ai = t.ai ? reinterpret_cast<ai_record*>(&stub) : nullptr;
  }
  if (Highest_object_index < 60) Highest_object_index = 60;
  Room_table[1].flags |= RF_SECRET;
  Automap_visited[0] = Automap_visited[1] = 0;
  Type("robotsgo");
  Type("mapitall");
  for (size_t i = 0; i < slots.size(); i++) {
    EXPECT_EQ((Objects[slots[i]].flags & OF_DEAD) != 0, things[i].dies) << i;
    Objects[slots[i]].ai = nullptr;
    Objects[slots[i]].type = OBJ_NONE;
  }
  EXPECT_EQ(Automap_visited[0], 1);
  EXPECT_EQ(Automap_visited[1], 0);
  Room_table[1].flags &= ~RF_SECRET;
}

// In a network game the first six cheats work and the others do nothing; a forbidden code is
// announced (on a client, to the server) instead of punished. Alone, it costs energy and shields.
TEST_F(Cheats, NetworkGamesAndForbiddenCodes) {
  GameModeFlags = NETWORK_GAME;
  Netgame.local_role = LR_CLIENT;
  std::snprintf(Players[0].callsign, CALLSIGN_LEN, "%s", "Ace%s");
  Type("chasecam");
  EXPECT_EQ(Chase_view_on, 1);
  Type("warpzone");
  Type("fullkitz");
  EXPECT_EQ(GameInterfaceRequest, 0);
  EXPECT_NE(Players[0].energy, 200);
  EXPECT_FALSE(Game_cheated);
  sends().clear();
  Type("nopeno07");
  ASSERT_EQ(sends().size(), 1u);
  EXPECT_EQ(sends()[0].rfind("to server -1 ", 0), 0u) << sends()[0];
  EXPECT_NE(sends()[0].find("Ace%s"), std::string::npos) << "the callsign goes in as data";
  Netgame.local_role = LR_SERVER;
  sends().clear();
  Type("nopeno24");
  EXPECT_EQ(sends(), (std::vector<std::string>{"colour 16711680", "hud message -1 Ace%s is cheating!"}));

  GameModeFlags = 1;
  ks_test::FakeStringTable strings;
  Players[0].energy = 150;
  Player_object->shields = 150;
  for (const char* word : {"nopeno01", "nopeno13"}) {
    messages().clear();
    Type(word);
    EXPECT_EQ(Players[0].energy, 1.0f) << word;
    EXPECT_EQ(Player_object->shields, 1.0f) << word;
    EXPECT_EQ(std::count(messages().begin(), messages().end(), std::string("E530")), 1) << word;
    Players[0].energy = Player_object->shields = 150;
  }
  Type("nopeno25");
  EXPECT_EQ(Players[0].energy, 150) << "not one of the codes";
}

// A key of code 127 or more (a shifted letter, a function key) types character 255 and breaks the
// word; capitals do not spell the word either. The buffer keeps the last fifteen characters.
TEST_F(Cheats, KeysThatBreakAWord) {
  Type("chase");
  Key(SDLK_INSERT);
  Type("cam");
  EXPECT_EQ(Chase_view_on, 0);
  Type("chaseCam");
  EXPECT_EQ(Chase_view_on, 0);
  EXPECT_EQ(static_cast<unsigned char>(CheatKeyBuffer()[12]), 255u) << CheatKeyBuffer();
  Type("abcdefghijklmnopq");
  EXPECT_STREQ(CheatKeyBuffer(), "cdefghijklmnopq");
  EXPECT_EQ(Chase_view_on, 0);
  // Typed straight into the cheat input: the scrambles see the last eight characters only.
  for (char c : std::string("xxxchasecam")) CheatKeyTyped(ddio_AsciiToKeyCode(c));
  EXPECT_EQ(Chase_view_on, 1);
}

// The scrambles are one-way mixes of up to eight characters into as many printable ones.
TEST(CheatScramble, PrintableAndLengthKept) {
  char a[CHEAT_RESULT_LEN], b[CHEAT_RESULT_LEN];
  for (const char* text : {"", "a", "abcdefgh", "abcdefghijk", "\xff\xff\xff\xff\xff\xff\xff\xff"}) {
    CheatCodeScrambleA(text, a);
    CheatCodeScrambleB(text, b);
    const size_t n = std::min<size_t>(std::strlen(text), 8);
    EXPECT_EQ(std::strlen(a), n);
    EXPECT_EQ(std::strlen(b), n);
    for (size_t i = 0; i < n; i++) EXPECT_TRUE(a[i] >= '!' && a[i] <= '~' && b[i] >= '!' && b[i] <= '~');
  }
  CheatCodeScrambleA("abcdefgh", a);
  CheatCodeScrambleA("abcdefgi", b);
  int differ = 0;
  for (int i = 0; i < 8; i++) differ += a[i] != b[i];
  EXPECT_GE(differ, 4) << "one changed letter changes most of the code";
  CheatCodeScrambleB(nullptr, b);
  EXPECT_STREQ(b, "");
}

}  // namespace
