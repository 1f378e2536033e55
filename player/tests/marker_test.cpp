// Dropped markers: numbering, the ninth replacing the oldest, the message table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/game_time.h"
#include "player/tests/players_fixture.h"

namespace {

using ks_test::PlayersTest;

// Fixture for the marker tests: player 0 owns a live ship that is also Player_object, and the
// message table starts out zeroed, so a text found in it later was written by the test's own
// drops.
class Markers : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    ship_ = ship(0, 0, {5, 5, 5});
    Players[0].objnum = ship_;
    Player_object = &Objects[ship_];
    std::memset(Marker_messages, 0, sizeof Marker_messages);
  }
  void TearDown() override {
    Player_object = nullptr;
    PlayersTest::TearDown();
  }
  // Marker objects of the ship by id.
  std::vector<int> Ids() const {
    // The result is in object index order, not drop order. The match is on the parent's handle, so
    // markers of another ship are left out.
    std::vector<int> out;
    for (int i = 0; i <= Highest_object_index; ++i)
      if (Objects[i].type == OBJ_MARKER && Objects[i].parent == Objects[ship_].handle) out.push_back(Objects[i].id);
    return out;
  }
  int ship_;
};

TEST_F(Markers, NinthReplacesTheFirstAndTextsAreCut) {
  for (int m = 0; m < MAX_PLAYER_MARKERS; ++m) {
    // Each marker gets its own time, 0 to 7, so "oldest" has one clear answer.
    Game_time = static_cast<float>(m);
    DropMarker(("marker " + std::to_string(m)).c_str());
  }
  EXPECT_EQ(Players[0].num_markers, MAX_PLAYER_MARKERS);
  EXPECT_EQ(Ids().size(), 8u);
  EXPECT_STREQ(Marker_messages[3], "marker 3");
  // Marker 0 is remade at time 20. The oldest left is then marker 1, made at time 1, which the
  // null drop below replaces.
  Game_time = 20;
  DropMarker(std::string(60, 'x').c_str());
  EXPECT_EQ(Players[0].num_markers, MAX_PLAYER_MARKERS) << "the count stays 8";
  EXPECT_EQ(Ids().size(), 8u) << "the first one made gave its place";
  EXPECT_EQ(std::strlen(Marker_messages[0]), 38u) << "the ninth took number 0, its text cut to 38";
  DropMarker(nullptr);
  EXPECT_STREQ(Marker_messages[1], "") << "null reads as empty; the next oldest (1) is replaced";

  // Every counted marker gone: numbering starts again at 0.
  for (int i = 0; i <= Highest_object_index; ++i)
    if (Objects[i].type == OBJ_MARKER) ObjDelete(i);
  DropMarker("again");
  EXPECT_EQ(Ids(), std::vector<int>{0});
  EXPECT_STREQ(Marker_messages[0], "again");
  Game_time = 0;
}

TEST_F(Markers, OnlyAShipDropsAndANetworkGameAsksTheServer) {
  // The type is changed for one call only, and the later drop is made as a ship again.
  Objects[ship_].type = OBJ_OBSERVER;
  DropMarker("no");
  Objects[ship_].type = OBJ_PLAYER;
  EXPECT_TRUE(Ids().empty());
  GameModeFlags = NETWORK_GAME;
  Netgame.local_role = LR_CLIENT;
  DropMarker("to the server");
  EXPECT_TRUE(Ids().empty()) << "a client makes no marker";
  EXPECT_EQ(Players[0].num_markers, 0);
}

}  // namespace
