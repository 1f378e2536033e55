// The debug graphs: creation with the colour table and the 16-graph limit, the 128-sample ring,
// clamping of both value types, the game kinds a graph is fed and drawn in, the enabled mask, and
// what a frame draws through the counting GL stubs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "game/debug_graph.h"
#include "render/renderer.h"
#include "tests/support/gl_counting.h"
#include "view/screen_mode.h"

namespace {

class DebugGraphs : public ::testing::Test {
 protected:
  void SetUp() override {
    DebugGraph_FreeAll();
    for (int i = 0; i < MAX_DEBUG_GRAPHS; i++) DebugGraph_Disable(i);
    GameModeFlags = 1;
  }
  void TearDown() override {
    DebugGraph_FreeAll();
    for (int i = 0; i < MAX_DEBUG_GRAPHS; i++) DebugGraph_Disable(i);
    GameModeFlags = 0;
  }
  // The stored samples oldest first, as floats.
  static std::vector<float> Samples(const debug_graph& g) {
    std::vector<float> out;
    for (int n = 0, i = g.oldest_index; n < g.count; n++, i = (i + 1) % DEBUG_GRAPH_SAMPLES)
      out.push_back(g.value_type == DGV_INT ? static_cast<float>(g.samples[i].i) : g.samples[i].f);
    return out;
  }
};

// Graph n takes colour n of the table, its name cut to 37 characters; a 17th graph is refused and
// changes nothing; freeing them all lets numbering start again.
TEST_F(DebugGraphs, ColoursNamesAndTheSeventeenthRefused) {
  const uint32_t colours[MAX_DEBUG_GRAPHS] = {0x28FF28, 0xFF2828, 0x2828FF, 0xFFFF28, 0xFF28FF, 0xFFFFFF,
                                              0xB4B4B4, 0x505050, 0xFF8C05, 0xFA9393, 0x774402, 0x03147C,
                                              0x640202, 0x026409, 0x0EE5CA, 0x640468};
  const std::string long_name(60, 'x');
  for (int i = 0; i < MAX_DEBUG_GRAPHS; i++) {
    const std::string name = i == 3 ? long_name : "g" + std::to_string(i);
    ASSERT_EQ(DebugGraph_Add(0, 10, name.c_str(), DGF_SINGLEPLAYER), i);
  }
  EXPECT_EQ(DebugGraph_Add(0, 10, "one too many", DGF_SINGLEPLAYER), -1);
  EXPECT_EQ(DebugGraph_AddFVICalls(), -1);
  EXPECT_EQ(DebugGraph_Count(), MAX_DEBUG_GRAPHS);
  for (int i = 0; i < MAX_DEBUG_GRAPHS; i++) EXPECT_EQ(DebugGraph_Get(i)->color, colours[i]) << i;
  EXPECT_EQ(std::string(DebugGraph_Get(3)->name), std::string(37, 'x'));
  EXPECT_EQ(DebugGraph_Get(16), nullptr);
  EXPECT_EQ(DebugGraph_Get(-1), nullptr);
  DebugGraph_FreeAll();
  EXPECT_EQ(DebugGraph_AddFVICalls(), 0);
  const debug_graph* fvi = DebugGraph_Get(0);
  EXPECT_STREQ(fvi->name, "FVI Calls");
  EXPECT_EQ(fvi->value_type, DGV_INT);
  EXPECT_EQ(fvi->flags, DGF_SINGLEPLAYER | DGF_MULTIPLAYER);
  EXPECT_EQ(fvi->max.i, 1000);
}

// After 200 samples the graph holds the last 128, oldest first; samples outside the range are
// pinned to it, NaN to the minimum, for float and integer graphs alike.
TEST_F(DebugGraphs, RingOfTheLastSamplesAndClamping) {
  const int g = DebugGraph_Add(0, 1000, "ring", DGF_SINGLEPLAYER);
  for (int i = 0; i < 200; i++) DebugGraph_Update(g, static_cast<float>(i));
  const std::vector<float> kept = Samples(*DebugGraph_Get(g));
  ASSERT_EQ(kept.size(), 128u);
  for (int i = 0; i < 128; i++) EXPECT_EQ(kept[i], 72 + i) << i;

  struct row {
    uint8_t type;
    float sample;
    float stored;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const row rows[] = {{DGV_FLOAT, 250, 100}, {DGV_FLOAT, -3, 10},   {DGV_FLOAT, nan, 10}, {DGV_FLOAT, 55.5f, 55.5f},
                      {DGV_FLOAT, inf, 100}, {DGV_INT, 250, 100},   {DGV_INT, -3, 10},    {DGV_INT, nan, 10},
                      {DGV_INT, 55.9f, 55},  {DGV_INT, 3e10f, 100}, {DGV_INT, -inf, 10}};
  for (const row& r : rows) {
    DebugGraph_FreeAll();
    int n;
    if (r.type == DGV_FLOAT) {
      n = DebugGraph_Add(10, 100, "clamp", DGF_SINGLEPLAYER);
    } else {
      n = DebugGraph_AddFVICalls();
      DebugGraph_Get(n)->min.i = 10;
      DebugGraph_Get(n)->max.i = 100;
    }
    DebugGraph_Update(n, r.sample);
    EXPECT_EQ(Samples(*DebugGraph_Get(n)), std::vector<float>{r.stored}) << int(r.type) << " " << r.sample;
  }
}

// A graph takes samples only in the game kinds its flags name; bad numbers are ignored; the mask
// answers each change and ignores numbers beyond 15.
TEST_F(DebugGraphs, GameKindsAndTheEnabledMask) {
  const int single = DebugGraph_Add(0, 10, "single", DGF_SINGLEPLAYER);
  const int network = DebugGraph_Add(0, 10, "network", DGF_MULTIPLAYER);
  DebugGraph_Update(single, 1);
  DebugGraph_Update(network, 1);
  DebugGraph_Update(7, 1);
  DebugGraph_Update(-1, 1);
  EXPECT_TRUE(DebugGraph_IsShown(single));
  EXPECT_FALSE(DebugGraph_IsShown(network));
  EXPECT_EQ(DebugGraph_Get(single)->count, 1);
  EXPECT_EQ(DebugGraph_Get(network)->count, 0);
  GameModeFlags = NETWORK_GAME;
  DebugGraph_Update(single, 1);
  DebugGraph_Update(network, 1);
  EXPECT_FALSE(DebugGraph_IsShown(single));
  EXPECT_EQ(DebugGraph_Get(single)->count, 1);
  EXPECT_EQ(DebugGraph_Get(network)->count, 1);
  EXPECT_FALSE(DebugGraph_IsShown(5));

  EXPECT_EQ(DebugGraph_Enable(1), 0x2u);
  EXPECT_EQ(DebugGraph_Enable(15), 0x8002u);
  EXPECT_EQ(DebugGraph_Enable(16), 0x8002u);
  EXPECT_EQ(DebugGraph_Enable(-1), 0x8002u);
  EXPECT_EQ(DebugGraph_Disable(1), 0x8000u);
  EXPECT_EQ(DebugGraph_Disable(15), 0u);
}

// A frame draws the backdrop quad (constant alpha 240, no lighting, textured) and one line per
// following sample of each enabled graph shown in this game kind with two samples or more; nothing
// at all while no graph is enabled.
TEST_F(DebugGraphs, DrawsTheEnabledGraphsThroughTheRenderer) {
  ks_test::StartCountingRenderer();
  Max_window_w = 640;
  Max_window_h = 480;
  const int a = DebugGraph_Add(0, 10, "a", DGF_SINGLEPLAYER);
  const int b = DebugGraph_Add(0, 10, "b", DGF_SINGLEPLAYER);
  const int network = DebugGraph_Add(0, 10, "network only", DGF_MULTIPLAYER);
  const int one = DebugGraph_Add(0, 10, "one sample", DGF_SINGLEPLAYER);
  const int flat = DebugGraph_Add(5, 5, "flat", DGF_SINGLEPLAYER);
  for (int i = 0; i < 200; i++) {
    DebugGraph_Update(a, static_cast<float>(i % 11));
    DebugGraph_Update(flat, 5);
  }
  for (int i = 0; i < 3; i++) DebugGraph_Update(b, static_cast<float>(i));
  DebugGraph_Update(one, 1);
  std::vector<ks_test::counted_draw> drawn;
  ks_test::RecordCountedDraws(&drawn);
  DebugGraph_Render();
  EXPECT_TRUE(drawn.empty()) << "nothing while the mask is 0";
  for (int g : {a, b, network, one, flat}) DebugGraph_Enable(g);
  DebugGraph_Render();
  ks_test::RecordCountedDraws(nullptr);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn[0].alpha_type, ALPHA_TYPE_CONSTANT);
  EXPECT_EQ(drawn[0].alpha_value, 240);
  EXPECT_EQ(drawn[0].lighting, LS_NONE);
  EXPECT_NE(drawn[0].texture_type, 0);
  EXPECT_EQ(drawn.size(), 1u + 127 + 2 + 127) << "backdrop, a's 127 lines, b's 2, the flat graph's 127";
  EXPECT_EQ(ks_test::CountingGlStats().non_finite, 0) << "the flat graph's empty range draws finite lines";
  ks_test::StopCountingRenderer();
}

}  // namespace
