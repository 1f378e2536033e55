// Ship permissions, waypoints, special abilities, the score, teams and rotating balls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "common/automap.h"
#include "common/game_time.h"
#include "files/texture.h"
#include "platform/fix.h"
#include "game/game_calls.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_packets.h"
#include "player/tests/players_fixture.h"
#include "player/weapon_battery_info.h"
#include "view/view_objects.h"

namespace {

using ks_test::PlayersTest;

// Adds to the base world the globals these tests change and PlayersTest does not reset: the
// waypoint count, the score display and the cheat flag. Ship 0 gets a name because the permission
// calls look ships up by name.
class ShipChange : public PlayersTest {
 protected:
  // The base must run first: it allocates ship 0, whose name is then filled in here.
  void SetUp() override {
    PlayersTest::SetUp();
    std::snprintf(Ships[0].name, sizeof Ships[0].name, "Falcon");
    Num_waypoints = 0;
    Score_change_display = {};
    Game_cheated = false;
  }
  // The score test ends with Game_cheated still true. Left that way, it would stop PlayerScoreAdd
  // from changing the score in a later test that does not clear it.
  void TearDown() override {
    Num_waypoints = 0;
    Game_cheated = false;
    PlayersTest::TearDown();
  }
};

// The table is a sequence, not a set of independent cases: each row starts from the masks the row
// before it left, so rows cannot be reordered or removed without working out the later masks
// again.
TEST_F(ShipChange, PermissionsBySlotOrEveryoneAndRefusals) {
  // Bit n of a mask stands for ship n, so 0x1 allows ship 0. Resetting with false leaves the slots
  // with empty masks, as the first row shows: slot 0 is still 0 after slot 5 alone gains the ship.
  // Resetting with true, at the end, copies these defaults.
  Default_ship_permissions = 0x1;
  PlayerResetShipPermissions(false);
  struct Case {
    int slot;
    const char* name;
    bool allow, result;
    uint32_t slot0, slot5;  // masks afterwards
  } cases[] = {
      {5, "falcon", true, true, 0, 1},      // names match without case
      {-1, "Falcon", true, true, 1, 1},     // every slot
      {0, "Falcon", false, true, 0, 1},     // one slot only
      {32, "Falcon", true, false, 0, 1},    // bad slot: no change
      {-2, "Falcon", true, false, 0, 1},    //
      {-1, "Nothing", false, false, 0, 1},  // no such ship
      {-1, nullptr, false, false, 0, 1},    //
  };
  // Row 1 sets bit 0 for slot 5, row 2 for both slots, and row 3 clears it for slot 0 again. The
  // four refusals after that must leave the masks at 0 and 1.
  for (const Case& c : cases) {
    EXPECT_EQ(PlayerSetShipPermission(c.slot, c.name, c.allow), c.result) << c.slot;
    EXPECT_EQ(Players[0].ship_permissions, c.slot0) << c.slot;
    EXPECT_EQ(Players[5].ship_permissions, c.slot5) << c.slot;
  }
  EXPECT_EQ(Default_ship_permissions, 0x1u) << "the defaults are never touched";
  EXPECT_TRUE(PlayerIsShipAllowed(5, 0));
  EXPECT_FALSE(PlayerIsShipAllowed(-1, 0)) << "-1 is the local player (slot 0)";
  EXPECT_FALSE(PlayerIsShipAllowed(40, 0));
  // Slot 5 holds mask 1 by now, so the bit for ship 31 is clear.
  EXPECT_FALSE(PlayerIsShipAllowed(5, 31));
  EXPECT_TRUE(PlayerIsShipAllowedByName(5, "FALCON"));
  EXPECT_FALSE(PlayerIsShipAllowedByName(5, "Nothing"));
  // Slot 0 was left at 0 by the table, so the 1 found next can only have come from the defaults.
  PlayerResetShipPermissions(true);
  EXPECT_EQ(Players[0].ship_permissions, 1u);
}

// MovePlayerToWaypoint tries three places in turn: the waypoint lying in the remembered
// auto-waypoint room, then the start of the slot that Current_waypoint names, then the start of
// the ship's own slot.
TEST_F(ShipChange, WaypointsAutoWaypointsAndTheirFallbacks) {
  // Slots 0 and 2 have starts; room 1 holds an auto-waypoint.
  Players[0].start_room = 0;
  Players[0].start_pos = {5, 5, 5};
  Players[2].start_room = 1;
  Players[2].start_pos = {15, 5, 5};
  // A start room of -1 marks a slot without a start. The row with waypoint 1 depends on it to
  // reach the last fallback.
  Players[1].start_room = -1;
  // The matrix is made in place first because the next statement reads it back while it fills the
  // whole entry.
  vm_SetIdentity(&Waypoint_list[0].orient);
  Waypoint_list[0] = {{12, 6, 6}, 1, Waypoint_list[0].orient};
  Num_waypoints = 1;
  const int n = ship(0, 0, {3, 3, 3});
  object& s = Objects[n];

  // The ship's room is remembered even though room 0 holds no waypoint. Whether there is one is
  // settled later, when the ship is moved.
  SetAutoWaypoint(&s);
  EXPECT_EQ(Players[0].auto_waypoint_room, 0);
  PlayerAddWaypoint(2);
  EXPECT_EQ(Current_waypoint, 2);
  EXPECT_EQ(Players[0].auto_waypoint_room, -1) << "a new waypoint forgets the auto-waypoints";

  struct Case {
    const char* what;
    int waypoint, auto_room;
    vector want;
    int want_room;
  } cases[] = {
      {"current waypoint's start", 2, -1, {15, 5, 5}, 1},
      {"auto-waypoint of the room", 2, 1, {12, 6, 6}, 1},
      {"room without an auto-waypoint: the current start", 2, 0, {15, 5, 5}, 1},
      {"waypoint of a slot without a start: the ship's own", 1, -1, {5, 5, 5}, 0},
      {"waypoint out of range: the ship's own", 77, -1, {5, 5, 5}, 0},
  };
  for (const Case& c : cases) {
    Current_waypoint = c.waypoint;
    Players[0].auto_waypoint_room = c.auto_room;
    // Puts the ship back in room 0 through the object code, then shifts its position to a spot no
    // row expects. Without the shift, the rows that want (5, 5, 5) in room 0 would pass even if
    // nothing moved.
    ObjSetPos(&s, &Players[0].start_pos, 0);
    s.pos = {3, 3, 3};
    MovePlayerToWaypoint(&s);
    EXPECT_FLOAT_EQ(s.pos.x, c.want.x) << c.what;
    EXPECT_FLOAT_EQ(s.pos.y, c.want.y) << c.what;
    EXPECT_EQ(s.room, c.want_room) << c.what;
  }
  ResetWaypoints();
  EXPECT_EQ(Current_waypoint, 0);
  EXPECT_EQ(Players[0].auto_waypoint_room, -1);
  // The terrain never sets an auto-waypoint.
  s.room = MAKE_ROOMNUM(3);
  SetAutoWaypoint(&s);
  EXPECT_EQ(Players[0].auto_waypoint_room, -1);
}

// The abilities live in different places, so each is set up its own way: the headlight in the
// player flags, the converter and the quad in the inventory, rapid fire in the recharge scalar.
// The quad also has a flag on each weapon battery that uses it.
TEST_F(ShipChange, AbilitiesTakenTestedAndGivenBack) {
  const int n = ship(0, 0, {5, 5, 5});
  Players[0].objnum = n;
  object& s = Objects[n];
  const uint32_t h = s.handle;
  const int quad = kind(OBJ_POWERUP, "QuadLaser");
  const int conv = kind(OBJ_POWERUP, "Converter");
  player& p = Players[0];

  // The whole flag word is compared after the removal, so it shows both effects: the headlight bit
  // goes and the unavailable bit comes. Restoring has to undo the second for the ability to be
  // reported again.
  p.flags = PLAYER_FLAGS_HEADLIGHT;
  EXPECT_TRUE(PlayerHasSpecialAbility(h, PLAYER_ABILITY_HEADLIGHT));
  PlayerRemoveSpecialAbility(h, PLAYER_ABILITY_HEADLIGHT);
  EXPECT_EQ(p.flags, PLAYER_FLAGS_HEADLIGHT_UNAVAILABLE);
  EXPECT_FALSE(PlayerHasSpecialAbility(h, PLAYER_ABILITY_HEADLIGHT));
  PlayerRestoreSpecialAbility(h, PLAYER_ABILITY_HEADLIGHT);
  EXPECT_TRUE(PlayerHasSpecialAbility(h, PLAYER_ABILITY_HEADLIGHT));

  ASSERT_TRUE(p.inventory.Add(OBJ_POWERUP, conv));
  EXPECT_TRUE(PlayerHasSpecialAbility(h, PLAYER_ABILITY_CONVERTER));
  PlayerRemoveSpecialAbility(h, PLAYER_ABILITY_CONVERTER);
  EXPECT_FALSE(PlayerHasSpecialAbility(h, PLAYER_ABILITY_CONVERTER));
  PlayerRestoreSpecialAbility(h, PLAYER_ABILITY_CONVERTER);
  EXPECT_FALSE(PlayerHasSpecialAbility(h, PLAYER_ABILITY_CONVERTER)) << "abilities 3 to 7 never come back";

  // A recharge scalar below 1 is what counts as having rapid fire, and taking the ability away
  // sets the scalar back to 1.
  p.weapon_recharge_scalar = 0.5f;
  EXPECT_TRUE(PlayerHasSpecialAbility(h, PLAYER_ABILITY_RAPID_FIRE));
  PlayerRemoveSpecialAbility(h, PLAYER_ABILITY_RAPID_FIRE);
  EXPECT_FLOAT_EQ(p.weapon_recharge_scalar, 1.0f);

  ASSERT_NE(s.weapon_batteries, nullptr);
  // Two batteries that are not neighbours carry the flag, so a removal that stopped at the first
  // one would be noticed. The powerup has to leave the inventory as well.
  s.weapon_batteries[0].flags = s.weapon_batteries[5].flags = DWBF_QUAD;
  ASSERT_TRUE(p.inventory.Add(OBJ_POWERUP, quad));
  EXPECT_TRUE(PlayerHasSpecialAbility(h, PLAYER_ABILITY_QUAD));
  PlayerRemoveSpecialAbility(h, PLAYER_ABILITY_QUAD);
  EXPECT_EQ(s.weapon_batteries[0].flags & DWBF_QUAD, 0u);
  EXPECT_EQ(s.weapon_batteries[5].flags & DWBF_QUAD, 0u);
  EXPECT_FALSE(p.inventory.FindPos(OBJ_POWERUP, quad));

  EXPECT_TRUE(PlayerHasSpecialAbility(h, PLAYER_ABILITY_FULL_MAP)) << "single player";

  // A server tells the clients: type 113, length 11, then the ability and the slot as little-endian
  // 32-bit words.
  std::vector<std::vector<uint8_t>>& sent = ks_test::WatchServerSends();
  // The slot is connected before the full map is asked for, so the refusal below comes from the
  // network game and not from a missing connection.
  NetPlayers[0].flags = NPF_CONNECTED;
  PlayerRemoveSpecialAbility(h, PLAYER_ABILITY_HEADLIGHT);
  // The length covers the whole packet: 1 byte of type, 2 of length, 4 of ability and 4 of slot
  // make 11. The 2 is the headlight's number, and the last four bytes are slot 0.
  const std::vector<uint8_t> want = {113, 11, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(sent, std::vector<std::vector<uint8_t>>{want});
  EXPECT_FALSE(PlayerHasSpecialAbility(h, PLAYER_ABILITY_FULL_MAP)) << "network game";
  NetPlayers[0].flags = 0;
  EXPECT_FALSE(PlayerHasSpecialAbility(h, PLAYER_ABILITY_RAPID_FIRE)) << "not connected";
  // The headlight packet is still in the record and would make the emptiness check fail.
  sent.clear();
  PlayerRemoveSpecialAbility(OBJECT_HANDLE_NONE, PLAYER_ABILITY_HEADLIGHT);
  EXPECT_TRUE(sent.empty()) << "no packet for a handle of no player";
  // Back to single player. WatchServerSends replaced the multiplayer calls of the fixture, so
  // these are installed again too.
  GameModeFlags = 1;
  Netgame = {};
  ks_test::InstallPlayerRecorders();
  EXPECT_FALSE(PlayerHasSpecialAbility(h, 99));
  // A handle that names no player: logged and ignored, never a crash or a wait.
  const vector at{5, 5, 5};
  // A live object that is not a player: its handle is good, yet there is no slot behind it. The
  // 0xdeadbeef handle covers the other case.
  const int rock = ObjCreate(OBJ_CAMERA, 0, 0, &at);
  ASSERT_GE(rock, 0);
  PlayerRemoveSpecialAbility(Objects[rock].handle, PLAYER_ABILITY_HEADLIGHT);
  PlayerRemoveSpecialAbility(0xdeadbeef, PLAYER_ABILITY_HEADLIGHT);
  EXPECT_FALSE(PlayerHasSpecialAbility(Objects[rock].handle, PLAYER_ABILITY_HEADLIGHT));
}

// The award counters count calls, not points, and an award of 0 counts as neither kind. The
// display still shows 250 after the calls for slot 3 and for 0 points, so neither of those touches
// it.
TEST_F(ShipChange, ScoreAwardsAndTeams) {
  PlayerScoreAdd(0, 250);
  PlayerScoreAdd(3, -5);
  PlayerScoreAdd(0, 0);
  EXPECT_EQ(Players[0].score, 250);
  EXPECT_EQ(Players[0].positive_awards, 1);
  EXPECT_EQ(Score_change_display.points, 250);
  EXPECT_FLOAT_EQ(Score_change_display.time_left, 2);
  EXPECT_EQ(Players[3].score, 0) << "other players' scores come from the network";
  EXPECT_EQ(Players[3].negative_awards, 1);
  Game_cheated = true;
  // The award is still counted, from 1 to 2, while the points are dropped.
  PlayerScoreAdd(0, 10);
  EXPECT_EQ(Players[0].score, 250) << "no score after a cheat";
  EXPECT_EQ(Players[0].positive_awards, 2);
  PlayerScoreAdd(99, 10);  // ignored

  // The number of teams is held between 1 and 4, and team play is on from two teams up: 7 becomes
  // 4 with team play, -3 becomes 1 without.
  struct {
    int asked, teams, play;
  } teams[] = {{7, 4, 1}, {2, 2, 1}, {1, 1, 0}, {0, 1, 0}, {-3, 1, 0}};
  for (const auto& t : teams) {
    SetNumberOfTeams(t.asked);
    EXPECT_EQ(Num_teams, t.teams) << t.asked;
    EXPECT_EQ(Team_play, t.play) << t.asked;
  }
  // The totals are global, so they are cleared before the sums are checked. AddTeamScore returns
  // the new total, 5 and then 5 + 3 = 8, and returns 0 for a team outside 0 to 3.
  ResetTeamScores();
  EXPECT_EQ(AddTeamScore(2, 5), 5);
  EXPECT_EQ(AddTeamScore(2, 3), 8);
  EXPECT_EQ(AddTeamScore(4, 3), 0) << "no team 4";
  EXPECT_EQ(AddTeamScore(-1, 3), 0);
  Room_table[1].flags |= RF_GOAL_TEAM2;
  EXPECT_EQ(GetGoalRoomForTeam(2), 1);
  EXPECT_EQ(GetGoalRoomForTeam(0), -1);
  EXPECT_EQ(GetGoalRoomForTeam(9), -1);
  Players[4].team = 2;
  EXPECT_EQ(GetGoalRoomForPlayerTeam(4), 1);
  EXPECT_EQ(GetGoalRoomForPlayerTeam(40), -1);
}

TEST_F(ShipChange, RotatingBallsClampedAndPlaced) {
  // The fixture does not build the angle tables, and the ball positions below are worked out from
  // angles.
  angle_InitTables();
  const int n = ship(0, 0, {5, 5, 5});
  Players[0].objnum = n;
  object& s = Objects[n];
  vm_SetIdentity(&s.orient);
  s.size = 4;
  // Five balls are asked for, more than a player record holds, so the count is cut to
  // MAX_PLAYER_BALLS. The colours keep their order: ball 2 gets 3.
  const float r[5] = {1, 2, 3, 4, 5}, g[5] = {}, b[5] = {};
  PlayerSetRotatingBalls(0, 5, 0, r, g, b);
  EXPECT_EQ(Players[0].num_balls, MAX_PLAYER_BALLS);
  EXPECT_FLOAT_EQ(Players[0].ball_r[2], 3);
  Game_time = 1.5f;
  // Period 0: the balls stand still (no NaN); ball 0 sits above the ship at its size plus one.
  vector at;
  // The ship is at y 5 with size 4 and an identity orientation, so the ball is at 5 + 4 + 1 = 10.
  // The loop below checks the same distance of 5 for the other balls.
  PlayerGetBallPosition(&at, 0, 0);
  EXPECT_FLOAT_EQ(at.x, 5);
  EXPECT_FLOAT_EQ(at.y, 10);
  EXPECT_FLOAT_EQ(at.z, 5);
  for (int ball = 0; ball < MAX_PLAYER_BALLS; ++ball) {
    PlayerGetBallPosition(&at, 0, ball);
    const vector d = at - s.pos;
    EXPECT_NEAR(std::sqrt(d * d), 5, 1e-3) << ball;
  }
  PlayerGetBallPosition(&at, 0, 7);
  EXPECT_FLOAT_EQ(at.x, 0) << "a ball the record cannot hold is at the origin";
  PlayerSetModuleValues(0, 30, 0.5f, 0.25f, 1);
  EXPECT_FLOAT_EQ(Players[0].light_dist, 30);
  EXPECT_FLOAT_EQ(Players[0].g, 0.25f);
  // The fixture does not reset the clock, so it is put back here.
  Game_time = 0;
}

// A ship number that is unused or out of range gives ship 1, not ship 0, as long as ship 1 is in
// use. Ship 0 comes last: it is taken once 1 and 2 have been freed, as if the search began after
// ship 0 and wrapped round.
TEST_F(ShipChange, ChangingShipTakesTheKindOrTheFirstUsedOne) {
  const int n = ship(0, 0, {5, 5, 5});
  Players[0].objnum = n;
  Players[0].start_room = 0;
  const int second = AllocShip(), third = AllocShip();
  ASSERT_EQ(second, 1);
  ASSERT_EQ(third, 2);
  Ships[0].size = 4;
  Ships[1].size = 7;
  Ships[2].size = 9;
  Ships[2].phys_info.mass = 33;
  Ships[0].phys_info.mass = 11;
  struct Case {
    int asked, want_index;
    float want_size;
  } cases[] = {{2, 2, 9}, {0, 0, 4}, {17, 1, 7}, {30, 1, 7}, {-1, 1, 7}};
  for (const Case& c : cases) {
    ChangePlayerShip(0, c.asked);
    EXPECT_EQ(Players[0].ship_index, c.want_index) << c.asked;
    EXPECT_FLOAT_EQ(Objects[n].size, c.want_size) << c.asked;
  }
  // The last row left the player in ship 1, so this is a real change, and the mass of 33 must come
  // from ship 2's physics.
  ChangePlayerShip(0, 2);
  EXPECT_FLOAT_EQ(Objects[n].phys.mass, 33);
  FreeShip(1);
  FreeShip(2);
  ChangePlayerShip(0, 2);
  EXPECT_EQ(Players[0].ship_index, 0) << "only ship 0 is left";
  Players[0].start_room = -1;
  ChangePlayerShip(0, 0);
  // 99 is the size of no ship here, so finding it unchanged shows that the call stopped before
  // copying anything from the ship.
  Objects[n].size = 99;
  ChangePlayerShip(0, 0);
  EXPECT_FLOAT_EQ(Objects[n].size, 99) << "a slot without a start is left alone";
}

TEST_F(ShipChange, ObserverFreeFlightPiggybackAndBack) {
  const int n = ship(0, 0, {5, 5, 5});
  Players[0].objnum = n;
  Players[0].start_room = 0;
  const int item = kind(OBJ_POWERUP, "Thing");
  ASSERT_TRUE(Players[0].inventory.Add(OBJ_POWERUP, item));
  // The second argument is the mode: 0 flies freely, 1 follows the object given last. Following
  // leaves the ship without controls of its own.
  PlayerSwitchToObserver(0, 0, -1);
  EXPECT_EQ(Objects[n].type, OBJ_OBSERVER);
  EXPECT_EQ(Objects[n].render_type, RT_NONE);
  EXPECT_EQ(Objects[n].control_type, CT_FLYING);
  EXPECT_EQ(Players[0].observed_objnum, -1);
  EXPECT_FLOAT_EQ(Players[0].movement_scalar, 2);
  EXPECT_EQ(Players[0].inventory.Size(), 0) << "what it carried was thrown out";
  int thrown = 0;
  // The dropped item must turn up as a powerup object in the table, which shows it was thrown into
  // the world and not just deleted.
  for (int i = 0; i <= Highest_object_index; ++i) thrown += Objects[i].type == OBJ_POWERUP && Objects[i].id == item;
  EXPECT_EQ(thrown, 1);

  PlayerStopObserving(0);
  EXPECT_EQ(Objects[n].type, OBJ_PLAYER);
  EXPECT_EQ(Players[0].observed_objnum, -1);

  const vector at{15, 5, 5};
  const int followed = ObjCreate(OBJ_CAMERA, 0, 1, &at);
  ASSERT_GE(followed, 0);
  PlayerSwitchToObserver(0, 1, followed);
  EXPECT_EQ(Objects[n].control_type, CT_NONE);
  EXPECT_EQ(Players[0].observed_objnum, followed);
  // The handle is kept without its low 11 bits, next to the object number. The two together tell
  // the followed object from a later one in the same place.
  EXPECT_EQ(Players[0].observed_generation, Objects[followed].handle & ~0x7ffu);
  PlayerStopObserving(0);
  PlayerSwitchToObserver(0, 1, 1400);  // nothing there: free flight
  EXPECT_EQ(Players[0].observed_objnum, -1);
  EXPECT_EQ(Objects[n].control_type, CT_FLYING);
  PlayerStopObserving(0);
}

TEST_F(ShipChange, LogoReleasedAndOnlyBareNamesLoaded) {
  InitTextures();
  InitPlayers();
  player& p = Players[2];
  ASSERT_GT(p.custom_texture, 0);
  texture& tex = Textures[p.custom_texture];
  // The -1 is a marker: the 0 checked after the call shows that clearing the logo really wrote the
  // field.
  tex.image = -1;
  EXPECT_TRUE(PlayerSetCustomTexture(2, nullptr));
  EXPECT_EQ(tex.image, 0);
  EXPECT_TRUE(PlayerSetCustomTexture(2, ""));
  // The first three names carry a path separator. The last is a bare name with no file behind it,
  // so it fails in the loading.
  for (const char* bad : {"../pilot.tga", "custom/graphics/x.tga", "a\\b.tga", "no_such_logo.tga"})
    EXPECT_FALSE(PlayerSetCustomTexture(2, bad)) << bad;
  EXPECT_EQ(tex.image, 0) << "a failed load leaves the logo without an image";
  EXPECT_FALSE(PlayerSetCustomTexture(40, nullptr));
  Players[3].custom_texture = 0;  // the shared sample texture is never touched
  const int sample = Textures[0].image;
  EXPECT_TRUE(PlayerSetCustomTexture(3, nullptr));
  EXPECT_FALSE(PlayerSetCustomTexture(3, "logo.tga"));
  EXPECT_EQ(Textures[0].image, sample);
}

// The map marks have three values here: 0 for a room not seen, 1 for seen, 2 for seen but hidden.
// Removing the ability turns 1 into 2 and restoring turns 2 into 1. Room 7 starts as 2 and so
// comes back as 1, because nothing remembers which marks the removal itself changed.
TEST_F(ShipChange, FullMapTakenHidesTheLocalAutomapUntilGivenBack) {
  const int mine = ship(0, 0, {5, 5, 5}), other = ship(1, 1, {15, 5, 5});
  Players[0].objnum = mine;
  Players[1].objnum = other;
  for (uint8_t& m : Automap_visited) m = 0;
  // One low and one high index, so that a pass over just the first rooms would be caught.
  Automap_visited[3] = Automap_visited[399] = 1;
  Automap_visited[7] = 2;
  PlayerRemoveSpecialAbility(Objects[other].handle, PLAYER_ABILITY_FULL_MAP);
  EXPECT_EQ(Automap_visited[3], 1) << "another player's map is not the one shown here";
  PlayerRemoveSpecialAbility(Objects[mine].handle, PLAYER_ABILITY_FULL_MAP);
  EXPECT_EQ(Automap_visited[3], 2);
  EXPECT_EQ(Automap_visited[399], 2);
  EXPECT_EQ(Automap_visited[0], 0) << "rooms never seen stay unseen";
  PlayerRestoreSpecialAbility(Objects[mine].handle, PLAYER_ABILITY_FULL_MAP);
  EXPECT_EQ(Automap_visited[3], 1);
  EXPECT_EQ(Automap_visited[7], 1) << "every hidden room comes back";
  EXPECT_EQ(Automap_visited[0], 0);
  for (uint8_t& m : Automap_visited) m = 0;
}

// The client's side of packet 113: the server's word takes the same ability away; short packets and
// slots that do not exist change nothing. The server's bytes are read back once with Python's
// struct.
TEST_F(ShipChange, ClientTakesAwayTheAbilityTheServerNames) {
  const int n = ship(3, 0, {5, 5, 5});
  Players[3].objnum = n;
  MultiInstallAbilityHandlers();
  // Setting a handler returns the one it replaces, which is how the test gets hold of it. Type 113
  // has no handler afterwards, so the rows call this one directly.
  const multi_packet_handler handler = MultiSetPacketHandler(113, nullptr);
  ASSERT_NE(handler, nullptr);
  // Builds the packet byte by byte, lowest first: slot 3 becomes 3, 0, 0, 0 and slot -1 becomes
  // four bytes of 255. The cast to unsigned comes before the shift so that negative values give
  // these bytes.
  auto packet = [](int32_t ability, int32_t slot) {
    std::vector<uint8_t> d = {113, 11, 0};
    for (int32_t v : {ability, slot})
      for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return d;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    // The length the reader is told, which may be less than the bytes present. With 9, the header
    // and the ability take 7 and the slot is cut off after two of its four bytes.
    int len;
    bool taken;
  } cases[] = {
      {"whole", packet(PLAYER_ABILITY_HEADLIGHT, 3), 11, true},
      {"short", packet(PLAYER_ABILITY_HEADLIGHT, 3), 9, false},
      {"slot out of range", packet(PLAYER_ABILITY_HEADLIGHT, 32), 11, false},
      {"negative slot", packet(PLAYER_ABILITY_HEADLIGHT, -1), 11, false},
      {"unknown ability", packet(1234, 3), 11, false},
  };
  for (const Case& c : cases) {
    // Reset for each row, or the headlight taken by the first row would still show as taken in the
    // ones that must change nothing.
    Players[3].flags = PLAYER_FLAGS_HEADLIGHT;
    multi_reader reader(c.data.data(), c.len);
    handler(reader, 0, nullptr);
    EXPECT_EQ((Players[3].flags & PLAYER_FLAGS_HEADLIGHT_UNAVAILABLE) != 0, c.taken) << c.name;
  }

  const std::vector<std::vector<uint8_t>>& sent = ks_test::WatchServerSends();
  PlayerRemoveSpecialAbility(Objects[n].handle, PLAYER_ABILITY_QUAD);
  ASSERT_EQ(sent.size(), 1u);
  // The server's bytes equal those the client rows were built from, so the two sides agree on the
  // layout.
  ASSERT_EQ(sent[0], packet(PLAYER_ABILITY_QUAD, 3));
  // The "<" means little-endian without padding, so the fields take 1 + 2 + 4 + 4 = 11 bytes. The
  // 7 is the quad's number.
  EXPECT_EQ(ks_test::UnpackWithPython("<BHii", sent[0]), "113 11 7 3\n");
}

// Demo records 23 and 24 go to the recorder with what the record needs; nothing while not recording.
TEST_F(ShipChange, BallsAndObserverChangesAreRecordedInADemo) {
  const int n = ship(0, 0, {5, 5, 5});
  Players[0].objnum = n;
  Players[0].start_room = 0;
  const vector at{15, 5, 5};
  const int followed = ObjCreate(OBJ_CAMERA, 0, 1, &at);
  ASSERT_GE(followed, 0);
  // Static because the recorder's calls are plain function pointers, whose lambdas cannot capture
  // a local.
  static std::vector<std::string> written;
  written.clear();
  demo_write_calls rec{};
  rec.player_balls = [](int slot) {
    const player& p = Players[slot];
    char line[96];
    std::snprintf(line, sizeof line, "balls %d count %d period %g r0 %g", slot, p.num_balls, p.ball_speed,
                  p.num_balls ? p.ball_r[0] : -1.0f);
    written.push_back(line);
  };
  // The object's type is read at the moment of the call, so the line also shows the order: the
  // record is written after the ship has changed type.
  rec.player_type_change = [](int slot, bool back, int mode, int objnum) {
    written.push_back("type " + std::to_string(slot) + " " + std::to_string(back) + " " + std::to_string(mode) + " " +
                      std::to_string(objnum) + " now " + std::to_string(Objects[Players[slot].objnum].type));
  };
  DemoInstallTestCalls(&rec);
  const float r[1] = {0.5f}, g[1] = {0}, b[1] = {0};
  PlayerSetRotatingBalls(0, 1, 2, r, g, b);
  EXPECT_TRUE(written.empty()) << "not recording";
  DemoState = DS_RECORDING;
  PlayerSetRotatingBalls(0, 1, 2, r, g, b);
  // With a count of 0 the colour arrays may be null. The recorder prints -1 for r0 in that case
  // instead of a colour left from before.
  PlayerSetRotatingBalls(0, 0, 0, nullptr, nullptr, nullptr);
  PlayerSwitchToObserver(0, 1, followed);
  PlayerStopObserving(0);
  // Mode 0 is given an object but flies freely, so the record must carry -1 and not the object's
  // number.
  PlayerSwitchToObserver(0, 0, followed);
  DemoState = DS_NONE;
  // The recorder is a local handed over by address, so it is taken out before the test returns.
  DemoInstallTestCalls(nullptr);
  const std::vector<std::string> want = {
      "balls 0 count 1 period 2 r0 0.5",
      "balls 0 count 0 period 0 r0 -1",
      "type 0 0 1 " + std::to_string(followed) + " now " + std::to_string(OBJ_OBSERVER),
      "type 0 1 -1 -1 now " + std::to_string(OBJ_PLAYER),
      "type 0 0 0 -1 now " + std::to_string(OBJ_OBSERVER),
  };
  EXPECT_EQ(written, want);
  PlayerStopObserving(0);
}

}  // namespace
