// The TelCom's status screens without drawing: the cargo lines, the goals list (order, headers,
// marks, status, wrapping near the bottom, hostile texts), the goals' tooltip and pulse, and the
// ship selection's choice of ships, all read back from the text queue or the game records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "game/game_calls.h"
#include "objects/object.h"
#include "platform/log.h"
#include "player/player.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "tables/ship.h"
#include "telcom/telcom_local.h"
#include "tests/support/fake_string_table.h"
#include "telcom/tests/briefing_fonts.h"
#include "tests/support/tempdir.h"
#include "tests/support/text_queue.h"
#include "world/level_file.h"

namespace {

constexpr int kSmall = 8, kBig = 16;  // font heights

class StatusScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_DEBUG;
    bm_InitBitmaps();
    ASSERT_TRUE(ks_test::LoadBriefingFonts(dir_.file("small.fnt"), dir_.file("big.fnt")));
    grtext_Reset();
    saved_player_ = Player_num;
    Player_num = 0;
    Players[0] = player{};
    ship_ = Objects[0];
    Player_object = &ship_;
    Level_goals.RemoveAllGoals();
    Level_info.name[0] = 0;
    TelCom_state.windows[0] = {100, 400, 50, 590};
  }
  void TearDown() override {
    Level_goals.RemoveAllGoals();
    Goals_list.clear();
    Goals_order.clear();
    Player_object = nullptr;
    Players[0] = player{};
    Player_num = saved_player_;
    grtext_Reset();
    for (int& slot : game_font_table) slot = -1;
    grfont_FreeAll();
    bm_ShutdownBitmaps();
    Log_threshold = saved_threshold_;
  }

  // The strings printed, as the text queue holds them.
  static std::vector<ks_test::QueuedString> Printed(const std::vector<tc_line>& lines) {
    grtext_Reset();
    TelComPrintLines(lines);
    return ks_test::ReadQueuedStrings();
  }
  static std::vector<std::string> Texts(const std::vector<ks_test::QueuedString>& q) {
    std::vector<std::string> out;
    for (const auto& s : q) out.push_back(s.text);
    return out;
  }

  // A goal with its flags, group and priority; its index.
  static int Goal(const std::string& name, uint32_t flags, int group, int priority, const char* text2 = "") {
    const int g = Level_goals.NewGoal();
    EXPECT_GE(g, 0);
    Level_goals.GoalSetName(g, name.c_str());
    Level_goals.GoalSetText2(g, text2);
    auto f = static_cast<int32_t>(flags);
    Level_goals.GoalFlags(g, LGO_SET, &f, false);
    auto grp = static_cast<uint8_t>(group);
    Level_goals.GoalGroup(g, LGO_SET, &grp);
    int32_t pri = priority;
    Level_goals.GoalPriority(g, LGO_SET, &pri);
    return g;
  }
  static std::vector<tc_line> ListLines(bool arrow, std::vector<goals_arrow>* arrows = nullptr) {
    std::vector<tc_line> lines;
    std::vector<goals_arrow> a;
    GoalsListLines(arrow, &lines, arrows ? arrows : &a);
    return lines;
  }

  ks_test::TempDir dir_{"ks-telcom-status"};
  ks_test::FakeStringTable strings_;
  object ship_{};
  int saved_player_ = 0;
  int saved_threshold_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Cargo

TEST_F(StatusScreens, CargoPrintsPercentagesAndTheWeaponsHeld) {
  struct cargo_case {
    const char* name;
    float shields, energy;
    uint32_t weapons;
    std::vector<std::string> texts;
  };
  const cargo_case cases[] = {
      {"fractions truncate, negatives are 0", 57.9f, -12.0f, 0, {"Shields", "57%", "Energy", "0%"}},
      {"above full", 150.0f, 100.0f, 0, {"Shields", "150%", "Energy", "100%"}},
      {"laser, super laser and flare",
       100.0f,
       50.0f,
       1u | 1u << 5 | 1u << 20,
       {"Shields", "100%", "Energy", "50%", "Laser", "Super Laser", "Yellow Flare"}},
      {"every weapon, bits above ignored",
       1.0f,
       1.0f,
       0xFFFFFFFFu,
       {"Shields",       "1%",      "Energy",        "1%",          "Laser",  "Vauss",   "Microwave",
        "Plasma",        "Fusion",  "Super Laser",   "Mass Driver", "Napalm", "EMD Gun", "Omega",
        "Concussion",    "Homing",  "Impact Mortar", "Smart",       "Mega",   "Frag",    "Guided",
        "Napalm Rocket", "Cyclone", "Black Shark",   "Yellow Flare"}},
  };
  for (const cargo_case& c : cases) {
    ship_.shields = c.shields;
    Players[0].energy = c.energy;
    Players[0].weapon_flags = c.weapons;
    // Counter measures and inventory print nothing whatever is held.
    const auto q = Printed(CargoLines(70, 110));
    EXPECT_EQ(Texts(q), c.texts) << c.name;
    ASSERT_GE(q.size(), 4u);
    EXPECT_EQ(q[0].x, 100);
    EXPECT_EQ(q[1].x, 470);
    EXPECT_EQ(q[0].y, 110);
    EXPECT_EQ(q[2].y, 110 + kSmall);
    for (size_t i = 4; i < q.size(); i++) {
      EXPECT_EQ(q[i].y, 110 + kSmall * static_cast<int>(i - 2)) << c.name << " line " << i;
      EXPECT_EQ(q[i].x, 100);
    }
    for (const auto& s : q) EXPECT_EQ(s.color, 0xFFFFFFu);
    // A window wide enough keeps the figures where they stand; a narrow one (its right edge at 480,
    // where 470 would put their end under the monitor's frame) pulls them in to end 20 pixels
    // inside it, still right of their names.
    EXPECT_EQ(Printed(CargoLines(70, 110, 1000))[1].x, 470) << c.name;
    const auto narrow = Printed(CargoLines(70, 110, 480));
    ASSERT_GE(narrow.size(), 4u);
    for (size_t i : {1u, 3u}) {
      grtext_SetFont(game_font_table[BRIEFING_FONT]);
      const int end = narrow[i].x + grtext_GetTextWidth(narrow[i].text.c_str());
      EXPECT_EQ(end, 460) << c.name << ": " << narrow[i].text;
      EXPECT_GT(narrow[i].x, 100 + grtext_GetTextWidth(narrow[i - 1].text.c_str())) << c.name;
      EXPECT_EQ(narrow[i].y, q[i].y);
    }
  }
  EXPECT_FALSE(CargoHasWeapon(-1));
  EXPECT_FALSE(CargoHasWeapon(CARGO_WEAPONS));
}

// ---------------------------------------------------------------------------------------------
// Goals

TEST_F(StatusScreens, GoalsAreSortedStablyByKindGroupEmphasisAndPriority) {
  constexpr uint32_t A = LGF_ACTIVE, S = LGF_SECONDARY, E = 0x10;
  struct goal_row {
    uint32_t flags;
    int group, priority;
  };
  struct sort_case {
    const char* name;
    std::vector<goal_row> goals;
    std::vector<int> order;  // goal indices in drawing order
  };
  const sort_case cases[] = {
      {"group before priority", {{A, 1, 0}, {A, 0, 9}}, {1, 0}},
      {"primary before secondary", {{A | S, 0, 0}, {A, 3, 9}}, {1, 0}},
      {"emphasised pair keeps goal order", {{A | E, 2, 9}, {A | E, 2, 1}}, {0, 1}},
      {"emphasised before plain of its group", {{A, 1, 0}, {A | E, 1, 5}}, {1, 0}},
      {"plain ones by priority, ties in goal order", {{A, 0, 5}, {A, 0, 2}, {A, 0, 5}, {A, 0, 2}}, {1, 3, 0, 2}},
      {"inactive goals are not listed", {{0, 0, 0}, {A | S, 0, 0}, {S, 0, 0}}, {1}},
      {"mixed", {{A | S, 1, 0}, {A, 2, 0}, {A | S | E, 1, 9}, {A, 0, 3}, {A | E, 0, 7}}, {4, 3, 1, 2, 0}},
  };
  for (const sort_case& c : cases) {
    Level_goals.RemoveAllGoals();
    for (const goal_row& g : c.goals) Goal("g", g.flags, g.group, g.priority);
    ASSERT_TRUE(GoalsBuildDisplayList()) << c.name;
    std::vector<int> order;
    for (int i : Goals_order) order.push_back(Goals_list[static_cast<size_t>(i)].goal);
    EXPECT_EQ(order, c.order) << c.name;
    for (size_t i = 1; i < Goals_order.size(); i++)
      EXPECT_FALSE(GoalsDisplayOrderBefore(Goals_order[i - 1], Goals_order[i])) << c.name;
  }
}

TEST_F(StatusScreens, GoalsListHeadersMarksAndStatus) {
  Goals_area[0] = 60, Goals_area[1] = 110, Goals_area[2] = 580, Goals_area[3] = 390;
  strings_.Set(10, "Level %d");
  std::snprintf(Level_info.name, sizeof Level_info.name, "%s", "Mine %s");
  const int done = Goal("Done", LGF_ACTIVE, 0, 0);
  Goal("Open", LGF_ACTIVE, 0, 1);
  Goal("Side", LGF_ACTIVE | LGF_SECONDARY | 0x10, 0, 0);
  int32_t f = LGF_COMPLETED;
  Level_goals.GoalFlags(done, LGO_SET, &f, false);
  ASSERT_TRUE(GoalsBuildDisplayList());
  // "Open" is the current primary objective, "Side" the current secondary one.
  EXPECT_EQ(Goals_list[1].current, 1);
  EXPECT_EQ(Goals_list[2].current, 1);
  EXPECT_EQ(Goals_list[0].current, 0);

  std::vector<goals_arrow> arrows;
  const auto q = Printed(ListLines(true, &arrows));
  std::vector<std::string> texts = Texts(q);
  // Dot leaders are left out of the comparison.
  std::vector<std::string> no_dots;
  for (const auto& t : texts)
    if (t.find_first_not_of('.') != std::string::npos) no_dots.push_back(t);
  const std::vector<std::string> want = {"Level 0", "Mine %s", "E12", "Done", "E57",
                                         "Open",    "E58",     "E13", "Side", "E58"};
  EXPECT_EQ(no_dots, want);
  const int h1 = kBig, h0 = kSmall;
  EXPECT_EQ(q[0].x, 580 - 15 - 16 * 7 - 6);  // right-aligned "Level 0" (16 px glyphs, spacing 1)
  int y = 110 + 15 + h1;
  EXPECT_EQ(q[2].y, y);
  y += h1 + 1;
  EXPECT_EQ(q[3].y, y);
  EXPECT_EQ(q[3].x, 60 + 45);
  EXPECT_EQ(q[3].color, 0xFFFFFFu);
  // Status colours: completed green, pending red; secondary emphasised goals yellow and further left.
  for (const auto& s : q) {
    if (s.text == "E57") EXPECT_EQ(s.color, 0x28FF28u);
    if (s.text == "E58") EXPECT_EQ(s.color, 0xFF2828u);
    if (s.text == "E57" || s.text == "E58") EXPECT_EQ(s.x, 60 + 340);
    if (s.text == "Side") {
      EXPECT_EQ(s.x, 60 + 25);
      EXPECT_EQ(s.color, 0xFFFF28u);
    }
  }
  // The secondary header follows 10 pixels further down after the primary list.
  const int open_y = y + h0 + 2;
  const auto hdr = std::find_if(q.begin(), q.end(), [](const auto& s) { return s.text == "E13"; });
  EXPECT_EQ(hdr->y, open_y + h0 + 2 + 10);
  // Arrows stand left of the current objectives' first lines.
  ASSERT_EQ(arrows.size(), 2u);
  EXPECT_EQ(arrows[0].left, 60 + 45 - h0 - 2);
  EXPECT_EQ(arrows[0].right, 60 + 45 - 2);
  EXPECT_EQ(arrows[0].top, open_y);
  EXPECT_EQ(arrows[0].bottom - arrows[0].top, h0);

  // Without the arrow image the status of a current objective pulses instead.
  Goals_pulse = 130.0f;
  const auto pulsing = Printed(ListLines(false));
  int pulsed = 0;
  for (const auto& s : pulsing)
    if (s.text == "E58") {
      EXPECT_EQ(s.alpha, 130);
      pulsed++;
    }
  EXPECT_EQ(pulsed, 2);
  Goals_pulse = 255.0f;

  // The boxes were fixed on first drawing; the mouse test includes their edges.
  EXPECT_EQ(GoalsEntryAtPoint(Goals_list[1].left, Goals_list[1].top), 1);
  EXPECT_EQ(GoalsEntryAtPoint(580, Goals_list[1].bottom), 1);
  EXPECT_EQ(GoalsEntryAtPoint(Goals_list[1].left - 1, Goals_list[1].top), -1);
}

TEST_F(StatusScreens, GoalsEdgeCasesOfTheList) {
  Goals_area[0] = 60, Goals_area[1] = 110, Goals_area[2] = 580, Goals_area[3] = 390;
  // No active goal: text 45 centred.
  ASSERT_TRUE(GoalsBuildDisplayList());
  auto q = Printed(ListLines(true));
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[1].text, "E11") << "an empty level name";
  EXPECT_EQ(q[2].text, "E45");
  EXPECT_EQ(q[2].y, 110 + (390 - 110) / 2 - kBig / 2);

  // Only secondary goals: no primary header, no gap before the secondary header.
  Goal("Side", LGF_ACTIVE | LGF_SECONDARY, 0, 0);
  ASSERT_TRUE(GoalsBuildDisplayList());
  q = Printed(ListLines(true));
  EXPECT_EQ(q[2].text, "E13");
  EXPECT_EQ(q[2].y, 110 + 15 + kBig);

  // Hostile names: formats print as they stand, and a name beyond 255 characters is cut.
  Level_goals.RemoveAllGoals();
  const std::string hostile = "%s%n%d%%" + std::string(300, 'x');
  Goal(hostile, LGF_ACTIVE, 0, 0);
  Goal("", LGF_ACTIVE | LGF_FAILED, 0, 1);
  ASSERT_TRUE(GoalsBuildDisplayList());
  q = Printed(ListLines(true));
  std::string printed;
  bool failed = false, empty_name = false;
  for (const auto& s : q) {
    if (s.text.rfind("%s%n", 0) == 0 || (s.x == 105 && s.text.find('x') != std::string::npos)) printed += s.text;
    if (s.text == "E765") {
      failed = true;
      EXPECT_EQ(s.color, 0xFFFF28u);
    }
    if (s.text.empty() && s.x == 105) empty_name = true;
  }
  EXPECT_EQ(printed, hostile.substr(0, 255));
  EXPECT_TRUE(failed);
  EXPECT_TRUE(empty_name) << "a goal without name prints an empty line";

  // A name of three lines near the bottom: printing stops once the next line would reach B.
  Level_goals.RemoveAllGoals();
  for (int i = 0; i < 22; i++) Goal("Goal " + std::to_string(i), LGF_ACTIVE, 0, i);
  const std::string words = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbbbbbbbbbbb ccccccccccccccccccccccccccccc";
  Goal(words, LGF_ACTIVE, 0, 99);
  ASSERT_TRUE(GoalsBuildDisplayList());
  q = Printed(ListLines(true));
  int last_name_y = -1, status_y = -1;
  bool c_printed = false;
  for (const auto& s : q) {
    if (s.text[0] == 'a' || s.text[0] == 'b') last_name_y = s.y;
    if (s.text[0] == 'c') c_printed = true;
  }
  status_y = q.back().y;
  EXPECT_FALSE(c_printed);
  EXPECT_EQ(status_y, last_name_y) << "the status stands on the last printed line";
  EXPECT_EQ(last_name_y, 110 + 15 + kBig + kBig + 1 + 22 * (kSmall + 2) + kSmall + 2);
}

TEST_F(StatusScreens, TooltipWrapsGrowsAndPulseTurns) {
  Goals_area[0] = 60, Goals_area[1] = 110, Goals_area[2] = 580, Goals_area[3] = 390;
  // 9 px a character (8 px glyphs, spacing 1): 56 characters are 500 px wide, 22 are 200.
  const std::string wide = std::string(27, 'w') + " " + std::string(28, 'w');
  const std::string narrow = "nnnnnnnnnn nnnnnnnnnnn";
  const std::string hostile = "  \t%s %n %d";
  Goal("A", LGF_ACTIVE, 0, 0, wide.c_str());
  Goal("B", LGF_ACTIVE, 0, 1, narrow.c_str());
  Goal("C", LGF_ACTIVE, 0, 2, " \t ");
  Goal("D", LGF_ACTIVE, 0, 3, hostile.c_str());
  ASSERT_TRUE(GoalsBuildDisplayList());
  ListLines(true);
  struct tip_case {
    int entry;
    int wrap;  // -1: no tooltip
    std::string text;
  };
  const tip_case cases[] = {{0, 255, wide}, {1, 155, narrow}, {2, -1, ""}, {3, -1 /* computed below */, "%s %n %d"}};
  for (const tip_case& c : cases) {
    const goals_entry& e = Goals_list[static_cast<size_t>(c.entry)];
    int w = -1, h = -1;
    std::vector<std::string> lines;
    GoalsTooltipTarget(e.left + 1, e.top, &w, &h, &lines);
    if (c.text.empty()) {
      EXPECT_EQ(w, 0);
      EXPECT_EQ(h, 0);
      continue;
    }
    grtext_SetFont(game_font_table[BRIEFING_FONT]);
    const int wrap = c.wrap >= 0 ? c.wrap : std::min(grtext_GetTextWidth(c.text.c_str()), 300) - 45;
    EXPECT_EQ(lines, TelComWrapLines(c.text.c_str(), wrap, BRIEFING_FONT)) << c.entry;
    int widest = 0;
    for (const auto& l : lines) widest = std::max(widest, grtext_GetTextWidth(l.c_str()));
    EXPECT_EQ(w, widest + 20);
    EXPECT_EQ(h, static_cast<int>(lines.size()) * kSmall + 10);
    EXPECT_GT(lines.size(), 1u);
  }
  int w = 1, h = 1;
  std::vector<std::string> lines{"x"};
  GoalsTooltipTarget(0, 0, &w, &h, &lines);
  EXPECT_EQ(w + h, 0);
  EXPECT_TRUE(lines.empty());

  struct approach_case {
    int size, target, step, want;
  };
  for (const approach_case& c : {approach_case{0, 100, 13, 13},
                                 {90, 100, 13, 100},
                                 {100, 40, 13, 87},
                                 {45, 40, 13, 40},
                                 {40, 40, 13, 40},
                                 {0, 0, 0, 0}})
    EXPECT_EQ(GoalsTooltipApproach(c.size, c.target, c.step), c.want) << c.size << " to " << c.target;

  struct pulse_case {
    float pulse;
    bool up;
    float step;
    float want;
    bool want_up;
  };
  for (const pulse_case& c : {pulse_case{255, false, 55, 200, false},
                              {120, false, 50, 130, true},
                              {250, true, 10, 250, false},
                              {255, false, 400, 165, false},
                              {100, true, 0, 100, true}}) {
    float p = c.pulse;
    bool up = c.up;
    GoalsPulseStep(&p, &up, c.step);
    EXPECT_FLOAT_EQ(p, c.want) << c.pulse << " by " << c.step;
    EXPECT_EQ(up, c.want_up) << c.pulse << " by " << c.step;
  }
}

// ---------------------------------------------------------------------------------------------
// Ship selection

TEST_F(StatusScreens, ShipSelectionOffersTheNamedAllowedShips) {
  ship saved[MAX_SHIPS];
  std::memcpy(static_cast<void*>(saved), static_cast<const void*>(Ships), sizeof Ships);
  for (ship& s : Ships) s.used = 0;
  auto make = [](int i, const char* name) {
    std::snprintf(Ships[i].name, sizeof Ships[i].name, "%s", name);
    Ships[i].used = 1;
  };
  make(2, "raduvav");
  make(5, "ZEDE-di");
  make(7, "Rivovu-VEZ");
  make(8, "Pyro");
  struct select_case {
    const char* name;
    uint32_t mask;
    int count;
    std::vector<int> ships;  // per slot, -1 not offered
  };
  const select_case cases[] = {
      {"all three, names without case", 0xFFFFFFFF, 3, {5, 2, 7}},
      {"one not allowed", 1u << 2 | 1u << 7 | 1u << 8, 2, {-1, 2, 7}},
      {"only an unnamed ship and one offered", 1u << 8 | 1u << 5, 1, {5, -1, -1}},
  };
  for (const select_case& c : cases) {
    Players[0].ship_permissions = c.mask;
    EXPECT_EQ(TCSSCollectInfo(), c.count) << c.name;
    for (int k = 0; k < TCSS_MAX_SLOTS; k++)
      EXPECT_EQ(Ship_select_slots[k].offered ? Ship_select_slots[k].ship : -1, c.ships[static_cast<size_t>(k)])
          << c.name << " slot " << k;
  }
  // Skipped with one ship: the lowest allowed index, which need not be the offered one.
  Players[0].ship_index = 7;
  TelCom_state.running = 1;
  TelComSingleShipSelect(&TelCom_state);
  EXPECT_EQ(Players[0].ship_index, 5);
  // A mask without any ship bit keeps a valid current ship, else ship 0.
  EXPECT_EQ(ShipSelectFirstAllowed(1u << 4 | 1u << 9), 4);
  Players[0].ship_index = 7;
  EXPECT_EQ(ShipSelectFirstAllowed(1u << 30), 7);
  Players[0].ship_index = 40;
  EXPECT_EQ(ShipSelectFirstAllowed(0), 0);
  // The turn step: about 30 degrees a second, truncated.
  EXPECT_EQ(ShipSelectTurnStep(1.0f), 5460);
  EXPECT_EQ(ShipSelectTurnStep(1.0f / 30), 182);
  EXPECT_EQ(ShipSelectTurnStep(0.0001f), 0);
  std::memcpy(static_cast<void*>(Ships), static_cast<const void*>(saved), sizeof Ships);
}

TEST_F(StatusScreens, ShipDescriptionsStopAboveTheModelViewBottom) {
  ship saved = Ships[3];
  std::snprintf(Ships[3].name, sizeof Ships[3].name, "%s", "Raduvav %s");
  Ship_select_slots[1].ship = 3;
  TelCom_state.windows[0] = {80, 440, 40, 560};
  // Text 858 runs over several lines; the texts after it start below wherever it stopped.
  std::string longer;
  for (int i = 0; i < 100; i++) longer += "word%d ";
  strings_.Set(858, longer);
  const auto q = Printed(ShipSelectTextLines(1));
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q[0].text, "Raduvav %s");
  EXPECT_EQ(q[0].y, 80 + 263 - kBig / 2);
  EXPECT_EQ(q[0].x, 40 + 375 - (16 * 10 + 9) / 2);
  // 130, 138, ... : the long text stops at the first line whose next line would start at 280 or
  // further down; then 859 to 865 one line each.
  std::vector<int> ys;
  for (size_t i = 1; i < q.size(); i++) {
    EXPECT_EQ(q[i].x, 115);
    ys.push_back(q[i].y);
  }
  const int long_lines = (280 - 130) / kSmall + 1;
  ASSERT_EQ(ys.size(), static_cast<size_t>(long_lines + 7));
  for (size_t i = 0; i < ys.size(); i++) EXPECT_EQ(ys[i], 130 + kSmall * static_cast<int>(i));
  EXPECT_EQ(q.back().text, "E865");
  // The name stays inside the monitor, 8 pixels from its sides: centred where it fits, else moved
  // left to end inside the right-hand side, and never starting left of the left-hand one.
  const int name_width = 16 * 10 + 9;
  struct {
    int right, x;
  } monitors[] = {{560, 40 + 375 - name_width / 2}, {480, 480 - 8 - name_width}, {200, 40 + 8}};
  for (const auto& m : monitors) {
    TelCom_state.windows[0] = {80, 440, 40, m.right};
    const auto named = Printed(ShipSelectTextLines(1));
    ASSERT_FALSE(named.empty());
    EXPECT_EQ(named[0].x, m.x) << "monitor's right side " << m.right;
  }
  Ships[3] = saved;
}

}  // namespace
