// Player records: start-up set-up, the starts of a level (copied, and made up in a network game),
// the start choice checked against a model of the game's random generator, moving to a start,
// the resets per level and per life, the level load placing player 0's ship, and the players'
// ship renumbering.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "files/texture.h"
#include "game/game_calls.h"
#include "game/level_load.h"
#include "platform/gamerand.h"
#include "platform/timer.h"
#include "player/tests/players_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_setup.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "world/level_file.h"

namespace {

using ks_test::OutputCapture;
using ks_test::PlayersTest;
using ks_test::Recorded;

// The game's generator, written out here on its own: seed * 214013 + 2531011, bits 16-30.
struct ModelRand {
  // Unsigned, so the multiplication in next() wraps modulo 2^32 by definition. The tests cast
  // Game_rand_seed to the same type before comparing it with this field.
  uint32_t seed;
  int next() {
    // The new state is stored before the result is cut from it, so the seed left after the last
    // draw also shows how many draws were made. From seed 400 the state becomes 400 * 214013 +
    // 2531011 = 88136211, and its bits 16-30 give 1344.
    seed = seed * 214013u + 2531011u;
    return static_cast<int>((seed >> 16) & 0x7fff);
  }
};

// Each position has its own x, so the tests compare x alone to tell which start a player or ship
// was given.
const vector kStartPos[3] = {{5, 5, 5}, {30, 6, 7}, {110, 8, 9}};

// The array starts is indexed by the order of making, not by slot: starts[2] is the ship of slot
// 3. Slot 2 stays without a start, and several tests below rely on that gap.
class PlayerStarts : public PlayersTest {
 protected:
  // Start objects of slots 0, 1 and 3 in rooms 0, 1 and 2.
  void MakeStarts() {
    // With slots 0, 1 and 3 the highest start slot is 3 while the number of starts is also 3, so a
    // gap in the middle has to be handled and not only the slots past the end.
    const int slots[3] = {0, 1, 3};
    for (int i = 0; i < 3; i++) starts[i] = ship(slots[i], i, kStartPos[i]);
  }
  int starts[3] = {-1, -1, -1};
};

// The expected mask 0b101 has a bit for ships 0 and 2. Ship 1 is in use without the allow flag,
// and ship 5 has the flag but was never allocated. Ship 2 carries a further flag bit, so the check
// has to test the bit and not the whole value.
TEST_F(PlayerStarts, InitPlayersSetsPermissionsAndLogoTextures) {
  InitTextures();
  ASSERT_EQ(AllocShip(), 1);
  ASSERT_EQ(AllocShip(), 2);
  Ships[0].ship_flags = SF_DEFAULT_ALLOW;
  Ships[2].ship_flags = SF_DEFAULT_ALLOW | 0x10;
  Ships[5].ship_flags = SF_DEFAULT_ALLOW;  // not in use
  // This and the team mask below start out nonzero, so the zeros expected later must come from
  // InitPlayers.
  Typing_players = 0xff;
  Players[4].start_team_mask = 6;
  InitPlayers();
  EXPECT_EQ(Default_ship_permissions, 0b101u);
  EXPECT_EQ(Typing_players, 0u);
  for (int i = 0; i < MAX_PLAYERS; i++) {
    const player& p = Players[i];
    // An assertion rather than an expectation, because the number indexes Textures on the
    // following lines and a negative one would read outside the table.
    ASSERT_GE(p.custom_texture, 0);
    EXPECT_EQ(std::string(Textures[p.custom_texture].name), "Player " + std::to_string(i) + " texture");
    EXPECT_EQ(Textures[p.custom_texture].image, 0);
    EXPECT_EQ(p.ship_permissions, 0b101u);
    EXPECT_EQ(p.start_team_mask, 0u);
  }
  InitTextures();
}

TEST_F(PlayerStarts, SinglePlayerCopiesTheStartsAndSkipsForeignSlots) {
  MakeStarts();
  // The ship is made for slot 4 and then renumbered to 40, which lies past the player table. It
  // must be named in the log, left out of the count of three, and give slot 4 no start either.
  const int stray = ship(4, 0, {1, 1, 1});
  Objects[stray].id = 40;  // a level file may name any slot
  OutputCapture out;
  FindPlayerStarts();
  const std::string log = out.text();
  EXPECT_NE(log.find("There are 3 unique start positions in this level"), std::string::npos);
  EXPECT_NE(log.find("slot 40"), std::string::npos);
  // This is the highest slot number that has a start, not a count.
  EXPECT_EQ(Highest_start_slot, 3);
  const int slots[3] = {0, 1, 3};
  for (int i = 0; i < 3; i++) {
    const player& p = Players[slots[i]];
    EXPECT_EQ(p.start_room, i);
    // The player takes over the start object as its ship, so objnum must be the very object that
    // MakeStarts made.
    EXPECT_EQ(p.objnum, starts[i]);
    EXPECT_EQ(p.start_pos.x, kStartPos[i].x);
  }
  EXPECT_EQ(Players[2].start_room, -1) << "no start, and none is made outside a network game";
  EXPECT_EQ(Players[4].start_room, -1);
}

// Each added slot copies room, position and team mask from one start picked at random. The three
// masks 1, 2 and 4 differ, so a mask copied from another source than the position would show.
TEST_F(PlayerStarts, NetworkGameGivesEverySlotAShipInTheModelsOrder) {
  MakeStarts();
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  Players[0].start_team_mask = 1;
  Players[1].start_team_mask = 2;
  Players[3].start_team_mask = 4;
  FindPlayerStarts();

  // 400 is the generator's seed when the test begins; making the start ships must not have drawn
  // from it, or the model would be out of step from the first slot.
  ModelRand r{400};
  const int real[3] = {0, 1, 3};
  std::vector<int> order;
  // Slots above the highest start are filled first, 4 to 31, and the gap at slot 2 comes last. The
  // order matters because each slot uses up one draw.
  for (int s = 4; s < MAX_PLAYERS; s++) order.push_back(s);
  order.push_back(2);
  for (int s : order) {
    SCOPED_TRACE(s);
    // The pick is made among the three level starts only, never among the slots already added. The
    // first draw from seed 400 is 1344, and 1344 % 3 = 0, so slot 4 copies slot 0.
    const int source = real[r.next() % 3];
    const player& p = Players[s];
    EXPECT_EQ(p.start_room, Players[source].start_room);
    EXPECT_EQ(p.start_pos.x, Players[source].start_pos.x);
    EXPECT_EQ(p.start_team_mask, Players[source].start_team_mask);
    ASSERT_GE(p.objnum, 0);
    EXPECT_EQ(Objects[p.objnum].type, OBJ_PLAYER);
    EXPECT_EQ(Objects[p.objnum].id, s);
    EXPECT_EQ(Objects[p.objnum].pos.x, p.start_pos.x);
  }
  EXPECT_EQ(Highest_start_slot, 31);
  // The 28 slots from 4 to 31 and slot 2 make 29 draws.
  EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), r.seed) << "one draw per added ship, no more";
}

TEST_F(PlayerStarts, NetworkGameWithoutStartsOrShipsAddsNothing) {
  // With no start to copy from, the search must stop before it draws or creates an object, even
  // though the game is a network game.
  GameModeFlags = 4;
  {
    OutputCapture out;
    FindPlayerStarts();
    EXPECT_NE(out.text().find("no player start"), std::string::npos);
    EXPECT_EQ(Highest_object_index, -1);
    EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), 400u) << "nothing drawn";
  }
  // Ships that cannot be made (no ship kind left) leave their slots without a start; each slot is
  // drawn for in both passes, as when the ships are made.
  MakeStarts();
  // Comes after MakeStarts, so the three starts exist already and only the making of further ships
  // fails.
  InitShips();
  Log_threshold = KS_LOG_ERROR;
  FindPlayerStarts();
  ModelRand r{400};
  // The first pass draws for slots 4 to 31, which is 28. As none of them got a start, the second
  // pass finds 32 - 3 = 29 slots still empty and draws for each again, 57 draws in all.
  for (int i = 0; i < (31 - 3) + 29; i++) r.next();
  EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), r.seed);
  EXPECT_EQ(Players[2].start_room, -1);
  EXPECT_EQ(Players[31].start_room, -1);
  // Failed slots must not raise the highest start slot.
  EXPECT_EQ(Highest_start_slot, 3);
}

// The non-team and team choices of the model from a seed: the pick, the generator's state, and
// whether fifteen tries found only taken starts (the game then warns and keeps the last pick).
struct Choice {
  // The slot number of the chosen start.
  int pick;
  uint32_t seed;
  bool gave_up = false;
};

// Both vectors are indexed by slot and must reach up to highest, and at least one slot must have a
// start, or the inner loop would not end. A list of team candidates takes precedence and ignores
// whether the starts are occupied.
Choice ModelChoice(uint32_t seed, int highest, const std::vector<bool>& has_start, const std::vector<bool>& occupied,
                   const std::vector<int>& team_candidates) {
  ModelRand r{seed};
  // A team choice costs exactly one draw, and the remainder indexes the candidate list, not the
  // slots: with candidates {1, 3} an odd draw gives slot 3.
  if (!team_candidates.empty())
    return {team_candidates[static_cast<size_t>(r.next()) % team_candidates.size()], r.seed, false};
  int pick = 0;
  int tries = 0;
  while (tries < 15) {
    // Draws that hit a slot without a start are repeated and do not count as tries. With highest 3
    // and no start in slot 2, a draw of 6 gives 6 % 4 = 2 and is drawn again.
    do pick = r.next() % (highest + 1);
    while (!has_start[static_cast<size_t>(pick)]);
    // Leaves before the try is counted, so a free start found on the fifteenth try ends with tries
    // at 14 and is not reported as giving up.
    if (!occupied[static_cast<size_t>(pick)]) break;
    tries++;
  }
  return {pick, r.seed, tries >= 15};
}

// The seed comes from the clock, so the exact value is unknown. The test notes the time before and
// after the call, runs the model for each millisecond in between, and accepts the one that ends in
// the same generator state.
TEST_F(PlayerStarts, TheChoiceFollowsTheModelFromTheClockSeed) {
  struct Case {
    const char* what;
    bool free_slot1;  // the ship of slot 1's start is gone, so its room is free
    int team_play, team;
    // Start team masks of slots 0 to 3, where bit n admits team n. For team 1 the masks {1, 2, 0,
    // 2} leave slots 1 and 3.
    uint32_t masks[4];
    // Empty when the model should take the non-team choice, which is also what happens when team
    // play is on but no start admits the team.
    std::vector<int> team_candidates;
    bool want_warning;  // certain to warn; otherwise only as the seed's draws fall
  } cases[] = {
      {"free start found", true, 0, 0, {0, 0, 0, 0}, {}, false},
      {"every start taken: fifteen tries", false, 0, 0, {0, 0, 0, 0}, {}, true},
      {"team starts", false, 1, 1, {1, 2, 0, 2}, {1, 3}, false},
      {"no start of the team falls back", true, 1, 2, {1, 2, 0, 2}, {}, false},
      {"team -1 reads as team 0", false, 1, -1, {1, 2, 0, 1}, {0, 3}, false},
  };
  // Each case rebuilds objects and players from nothing, since the deleted ship, masks and team of
  // one case would change the choice in the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeAllObjects();
    InitObjects();
    for (player& p : Players) p = player{};
    MakeStarts();
    FindPlayerStarts();
    // Must follow FindPlayerStarts: slot 1 keeps its recorded start while the ship that occupied
    // the room is gone. Deleted earlier, slot 1 would have no start at all.
    if (c.free_slot1) ObjDelete(starts[1]);
    for (int i = 0; i < 4; i++) Players[i].start_team_mask = c.masks[i];
    Team_play = c.team_play;
    Players[7].team = static_cast<int8_t>(c.team);

    OutputCapture out;
    // Both clock readings enclose the call tightly, which keeps the range of possible seeds short.
    const int64_t t0 = timer_GetMilliseconds();
    const int got = PlayerGetRandomStartPosition(7);
    const int64_t t1 = timer_GetMilliseconds();
    const std::string log = out.text();
    const bool warned = log.find("Stopping cuz I couldn't find a valid player position!") != std::string::npos;
    if (c.want_warning) {
      EXPECT_TRUE(warned);
    }
    bool matched = false;
    for (int64_t ms = t0; ms <= t1 && !matched; ms++) {
      // The time is cut to 32 bits, as the generator's state is. The lists give slots 0, 1 and 3 a
      // start, with slot 1 occupied unless its ship was deleted.
      Choice m = ModelChoice(static_cast<uint32_t>(static_cast<int>(ms)), 3, {true, true, false, true},
                             {true, !c.free_slot1, false, true}, c.team_candidates);
      // The state depends on seed and number of draws, so a millisecond that does not reproduce it
      // is passed over rather than reported as a failure.
      if (m.seed != static_cast<uint32_t>(Game_rand_seed)) continue;
      matched = true;
      EXPECT_EQ(got, m.pick);
      // One free start among three can still be missed fifteen times running (about 1 seed in 430).
      EXPECT_EQ(warned, m.gave_up);
    }
    EXPECT_TRUE(matched) << "the generator was seeded from the clock and drawn as the model draws";
  }
}

// A waypoint start is returned as a code below -1: room r becomes -2 - r, so room 5 gives -7 and
// room 0 gives -2. That leaves -1 free to mean that no start was found.
TEST_F(PlayerStarts, WaypointStartsAndLevelsWithoutStarts) {
  struct Case {
    // An auto-waypoint room of 0 or more wins over the current waypoint. At -1 the current
    // waypoint is returned as the slot, and a negative one such as -4 becomes 0.
    int auto_room, current;
    int want;
  } cases[] = {{5, 2, -7}, {0, 2, -2}, {1, 2, -3}, {-1, 3, 3}, {-1, -4, 0}};
  Netgame.flags = 0x4000;
  for (const Case& c : cases) {
    Game_rand_seed = 77;
    Players[2].auto_waypoint_room = c.auto_room;
    Current_waypoint = c.current;
    EXPECT_EQ(PlayerGetRandomStartPosition(2), c.want) << c.auto_room << " " << c.current;
    EXPECT_EQ(Game_rand_seed, 77) << "a waypoint start draws nothing";
  }
  // With the flag cleared the ordinary choice runs, and a level without starts must return -1
  // instead of drawing forever.
  Netgame.flags = 0;
  FindPlayerStarts();  // an empty level
  OutputCapture out;
  EXPECT_EQ(PlayerGetRandomStartPosition(0), -1);
  EXPECT_NE(out.text().find("No player start position in this level"), std::string::npos);
}

// The rows share one ship and run in order: indices 2, 40 and -1 lead to no move, so the ship is
// expected where the row for index 1 left it.
TEST_F(PlayerStarts, MovingToAStartDecodesWaypointsAndLeavesShipsWithoutAStart) {
  MakeStarts();
  FindPlayerStarts();
  const int mine = ship(6, 0, {2, 3, 4});
  Players[6].objnum = mine;
  struct Case {
    // Either a slot number or a coded waypoint room, as the start choice returns it; -4 decodes to
    // room 2.
    int index;
    int want_room;  // the ship's room afterwards
    float want_x;   // and its x
    int want_auto;  // auto_waypoint_room afterwards
  } cases[] = {
      {3, 2, kStartPos[2].x, -1},
      {1, 1, kStartPos[1].x, -1},
      {2, 1, kStartPos[1].x, -1},
      {40, 1, kStartPos[1].x, -1},
      {-1, 1, kStartPos[1].x, 9},
      // Auto-waypoints: room 2 holds one; rooms 5 and 0 none, so the current waypoint's start.
      {-4, 2, 111, 2},
      {-7, 1, kStartPos[1].x, 5},
      {-2, 1, kStartPos[1].x, 0},
  };
  // The x of 111 differs from the 110 of slot 3's start in the same room, so the row for -4 proves
  // that the waypoint's position was used.
  Waypoint_list[0].pos = {111, 5, 5};
  Waypoint_list[0].room = 2;
  vm_SetIdentity(&Waypoint_list[0].orient);
  Num_waypoints = 1;
  // Rooms 5 and 0 hold no waypoint, so their rows fall back to the start of slot 1, at x 30 in
  // room 1.
  Current_waypoint = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Players[6].auto_waypoint_room = 9;
    PlayerMoveToStartPos(6, c.index);
    EXPECT_EQ(Objects[mine].room, c.want_room);
    EXPECT_EQ(Objects[mine].pos.x, c.want_x);
    EXPECT_EQ(Players[6].auto_waypoint_room, c.want_auto == 9 && c.index >= 0 ? -1 : c.want_auto);
  }
  Num_waypoints = 0;
}

// ---- Resets ----

struct FieldCase {
  const char* field;
  // Returning a double lets one table hold integer and float fields. A double holds every 32-bit
  // integer exactly, so even 0xffffffff compares without loss.
  std::function<double(const player&)> get;
  double want;
};

// Uses expectations, so one wrong field does not hide the others, and the name is printed because
// the getter itself says nothing in a failure.
void ExpectFields(const player& p, const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) EXPECT_EQ(c.get(p), c.want) << c.field;
}

// Every field a reset may touch, set to a value no reset gives.
void Scribble(player& p) {
  // A field that still reads 9 after a reset was left alone, which is how the rows marked as kept
  // are checked.
  p.level_hits = p.level_shots = 9;
  p.positive_awards = p.negative_awards = 9;
  p.num_markers = p.level_deaths = p.deaths = 9;
  p.keys = 0xff;
  p.flags = 0xffffffff;
  p.auto_waypoint_room = 9;
  p.energy = 9;
  p.num_balls = 2;
  p.reserved_ship_byte = 9;
  p.killer_objnum = 9;
  p.light_dist = 9;
  p.multi_word = 9;
  p.afterburn_time = 9;
  p.last_thrust_time = p.last_crash_time = 9;
  p.last_afterburner_time = 9;
  p.weapon_flags = 0xffff;
  for (uint16_t& a : p.ammo) a = 9;
  p.weapon_state[0] = p.weapon_state[1] = {9, 9, 9};
  for (int32_t& w : p.multi_words) w = 9;
  p.invulnerable_time = p.damage_flash = p.energy_drain_flash = 9;
  p.lock_warning_time = 9;
  p.reserved_u16 = 9;
  p.reserved_i32 = 9;
  p.afterburner_glow = p.thrust_glow = 9;
  p.engine_sound_state = 9;
  p.afterburner_sound = p.engine_sound = 9;
  p.movement_scalar = p.damage_scalar = p.armor_scalar = p.turn_scalar = p.weapon_recharge_scalar =
      p.weapon_speed_scalar = 9;
  p.controller_bitflags = 9;
  p.score = 9;
  p.reserved_count = 9;
}

TEST_F(PlayerStarts, LevelResetAsATableOfFields) {
  // Apart from the name, only the flags set the key apart from the pill. They let it survive a
  // level change in single player, while the pill goes in both modes.
  const int key = kind(OBJ_POWERUP, "Key", OIF_INVEN_SELECTABLE | 0x20);
  const int pill = kind(OBJ_POWERUP, "Pill");
  Object_info[0].type = OBJ_ROBOT;  // the guidebot kind
  // Slot 1 uses no ammunition, so its count stays at the scribbled 9, whereas slot 2 is refilled
  // to its maximum of 5. Slot 12 is filled to 3, and the negative maximum of slot 20 must end as
  // 0.
  Ships[0].static_wb[1].ammo_usage = 0;
  Ships[0].static_wb[2].ammo_usage = 1;
  Ships[0].max_ammo[2] = 5;
  Ships[0].max_ammo[12] = 3;
  Ships[0].max_ammo[20] = -4;
  // Runs the same table as a single player game and as a network game; only the inventory results
  // differ between them.
  for (int mode_flags : {1, 4}) {
    SCOPED_TRACE(mode_flags);
    GameModeFlags = mode_flags;
    player& p = Players[2];
    Scribble(p);
    // Emptied so that the second round does not find the items that the first one kept.
    p.inventory.Reset(false, INVRESET_ALL);
    p.inventory.Add(OBJ_POWERUP, key);
    p.inventory.Add(OBJ_POWERUP, pill);
    p.counter_measures.Reset(false, INVRESET_ALL);
    Typing_players = 0xffffffff;
    const int buddy = thing(OBJ_CLUTTER, kind(OBJ_CLUTTER, "Box", 0));
    // Gives player 2 a live buddy object. In single player the reset turns it into an inventory
    // item of robot kind 0, and in a network game no such item appears.
    Buddy_handle[2] = Objects[buddy].handle;

    ResetPlayerForLevel(2);
    // Deaths and energy outlast the level reset, and of the flags only the rear view bit is
    // cleared.
    ExpectFields(p, {
                        {"level_hits", [](const player& q) { return q.level_hits; }, 0},
                        {"level_shots", [](const player& q) { return q.level_shots; }, 0},
                        {"positive_awards", [](const player& q) { return q.positive_awards; }, 0},
                        {"negative_awards", [](const player& q) { return q.negative_awards; }, 0},
                        {"num_markers", [](const player& q) { return q.num_markers; }, 0},
                        {"keys", [](const player& q) { return q.keys; }, 0},
                        {"level_deaths", [](const player& q) { return q.level_deaths; }, 0},
                        {"deaths (kept)", [](const player& q) { return q.deaths; }, 9},
                        {"flags", [](const player& q) { return q.flags; }, 0xffffffff & ~PLAYER_FLAGS_REARVIEW},
                        {"auto_waypoint_room", [](const player& q) { return q.auto_waypoint_room; }, -1},
                        {"ammo[1] (no ammo use)", [](const player& q) { return q.ammo[1]; }, 9},
                        {"ammo[2]", [](const player& q) { return q.ammo[2]; }, 5},
                        {"ammo[12]", [](const player& q) { return q.ammo[12]; }, 3},
                        {"ammo[20]", [](const player& q) { return q.ammo[20]; }, 0},
                        {"energy (kept)", [](const player& q) { return q.energy; }, 9},
                    });
    // Only the player's own bit goes, so a reset must not disturb the typing state of the others.
    EXPECT_EQ(Typing_players, ~(1u << 2));
    EXPECT_EQ(p.inventory.FindPos(OBJ_POWERUP, key), mode_flags == 1) << "kept at level change in single player";
    EXPECT_FALSE(p.inventory.FindPos(OBJ_POWERUP, pill));
    EXPECT_EQ(p.inventory.FindPos(OBJ_ROBOT, 0), mode_flags == 1) << "the guidebot comes back as an item";
  }
}

TEST_F(PlayerStarts, ShipResetAsATableOfFields) {
  const int pill = kind(OBJ_POWERUP, "Pill");
  player& p = Players[1];
  p.objnum = ship(1, 0, {5, 5, 5});
  // This field belongs to the ship object, not the player record, so it is set and checked apart
  // from the table.
  Objects[p.objnum].weapon_fire_flags = 0xff;
  Scribble(p);
  // Only the first of the two adds carries the keep flag, yet the count below is 2: units of one
  // kind share an entry, and the flag protects all of it.
  p.inventory.Add(OBJ_POWERUP, pill, -1, -1, INVAF_KEEP_DEATH);
  p.inventory.Add(OBJ_POWERUP, pill);
  ResetPlayerShip(1, INVRESET_DEATH);
  // The weapon mask 0x100401 is bits 0, 10 and 20, the slots whose ammunition is checked as well.
  // Score and keys stay at their scribbled values, because other resets deal with them.
  ExpectFields(p, {
                      {"energy", [](const player& q) { return q.energy; }, 100},
                      {"num_balls", [](const player& q) { return q.num_balls; }, 0},
                      {"reserved_ship_byte", [](const player& q) { return q.reserved_ship_byte; }, 0},
                      {"killer_objnum", [](const player& q) { return q.killer_objnum; }, -1},
                      {"light_dist", [](const player& q) { return q.light_dist; }, 0},
                      {"multi_word", [](const player& q) { return q.multi_word; }, -1},
                      {"afterburner fuel", [](const player& q) { return q.afterburn_time; }, AFTERBURN_FUEL_FULL},
                      {"last_thrust_time", [](const player& q) { return q.last_thrust_time; }, 0},
                      {"last_crash_time", [](const player& q) { return q.last_crash_time; }, 0},
                      {"last_afterburner_time", [](const player& q) { return q.last_afterburner_time; }, 0},
                      {"weapon_flags", [](const player& q) { return q.weapon_flags; }, 0x100401},
                      {"ammo[0]", [](const player& q) { return q.ammo[0]; }, 0},
                      {"ammo[10]", [](const player& q) { return q.ammo[10]; }, 7},
                      {"ammo[20]", [](const player& q) { return q.ammo[20]; }, 0},
                      {"primary slot", [](const player& q) { return q.weapon_state[0].current_slot; }, 0},
                      {"primary sound", [](const player& q) { return q.weapon_state[0].fire_sound; }, -1},
                      {"secondary slot", [](const player& q) { return q.weapon_state[1].current_slot; }, 10},
                      {"secondary time", [](const player& q) { return q.weapon_state[1].firing_time; }, 0},
                      {"multi_words[2]", [](const player& q) { return q.multi_words[2]; }, -1},
                      {"flags", [](const player& q) { return q.flags; }, 0},
                      {"invulnerable_time", [](const player& q) { return q.invulnerable_time; }, 0},
                      {"damage_flash", [](const player& q) { return q.damage_flash; }, 0},
                      {"lock_warning_time", [](const player& q) { return q.lock_warning_time; }, 0},
                      {"reserved_u16", [](const player& q) { return q.reserved_u16; }, 0},
                      {"reserved_i32", [](const player& q) { return q.reserved_i32; }, 0},
                      {"thrust_glow", [](const player& q) { return q.thrust_glow; }, 0},
                      {"engine_sound_state", [](const player& q) { return q.engine_sound_state; }, 0},
                      {"afterburner_sound", [](const player& q) { return q.afterburner_sound; }, -1},
                      {"engine_sound", [](const player& q) { return q.engine_sound; }, -1},
                      {"movement_scalar", [](const player& q) { return q.movement_scalar; }, 1},
                      {"turn_scalar", [](const player& q) { return q.turn_scalar; }, 1},
                      {"weapon_speed_scalar", [](const player& q) { return q.weapon_speed_scalar; }, 1},
                      {"controller_bitflags", [](const player& q) { return q.controller_bitflags; }, -1},
                      {"score (kept)", [](const player& q) { return q.score; }, 9},
                      {"keys (kept)", [](const player& q) { return q.keys; }, 0xff},
                  });
  EXPECT_EQ(Objects[p.objnum].weapon_fire_flags, 0);
  EXPECT_EQ(p.inventory.GetTypeIDCount(OBJ_POWERUP, pill), 2) << "kept at death by its add flag";

  ResetPlayerScore(1);
  // Bit 1 belongs to player 1; it is set just before the second call, which has to clear it.
  Typing_players = 0b10;
  ResetPlayerScore(1);
  EXPECT_EQ(p.score, 0);
  EXPECT_EQ(p.deaths, 0);
  EXPECT_EQ(p.reserved_count, 0);
  EXPECT_EQ(Typing_players, 0u);
  // A team of -1 reads as team 0, the same rule that the start choice follows.
  p.team = -1;
  EXPECT_EQ(PlayerGetTeam(1), 0);
  p.team = 3;
  EXPECT_EQ(PlayerGetTeam(1), 3);
}

TEST_F(PlayerStarts, RemotePlayerObjectsGo) {
  // The ship whose id equals Player_num is the one that stays. The clutter object shows that only
  // player objects are considered.
  Player_num = 2;
  const int a = ship(0, 0, {5, 5, 5});
  const int b = ship(2, 0, {6, 5, 5});
  const int c = ship(9, 1, {30, 5, 5});
  const int other = thing(OBJ_CLUTTER, kind(OBJ_CLUTTER, "Box", 0));
  DeleteRemotePlayerObjects();
  EXPECT_EQ(Objects[a].type, OBJ_NONE);
  EXPECT_EQ(Objects[b].type, OBJ_PLAYER);
  EXPECT_EQ(Objects[c].type, OBJ_NONE);
  EXPECT_EQ(Objects[other].type, OBJ_CLUTTER);
}

// ---- The level load ----

class LevelLoadStarts : public PlayersTest {
 protected:
  // The base set-up runs first, then its rooms and ships give way to an empty world with ship 0
  // alone, so that what the tests find comes from the loaded level.
  void SetUp() override {
    PlayersTest::SetUp();
    ks_test::ClearKitRooms();
    ks_test::StartLevelWorld();
    InitShips();
    ASSERT_EQ(AllocShip(), 0);
    Log_threshold = KS_LOG_WARNING;
  }
  // Objects are freed before the rooms that hold them, and the base tear-down comes last, as its
  // set-up came first.
  void TearDown() override {
    FreeAllObjects();
    FreeAllRooms();
    InitObjects();
    FreeTerrainTables();
    lm_ShutdownLightmaps();
    PlayersTest::TearDown();
  }
  // A two-room level whose object chunk holds two start objects: slot 0 in room 1, slot 2 in
  // room 0.
  int LoadWithStarts() {
    // Writes the level to a temporary file and loads it through LoadLevel, whose result of 1 the
    // tests take as success. The expectation on saving cannot be an assertion, since those need a
    // function that returns void.
    ks_test::LevelBuilder b(LEVEL_FILE_VERSION);
    b.NameList("TXNM", {"Unknown"});
    b.Rooms({ks_test::MakeLevelBoxRoom(0, {0, 0, 0}, {20, 20, 20}),
             ks_test::MakeLevelBoxRoom(1, {100, 0, 0}, {120, 20, 20})});
    b.Info("Starts", "Tester", "", "");
    ks_test::LevelObject first, third;
    first.handle = 0;
    first.type = third.type = OBJ_PLAYER;
    first.id = 0;
    // The room numbers run opposite to the slots, so a loader that mistook object order for room
    // number would put both players in the wrong place.
    first.room = 1;
    first.pos = {110, 5, 5};
    third.handle = 1;
    third.id = 2;
    third.room = 0;
    third.pos = {5, 5, 5};
    b.Objects({first, third});
    const std::string path = dir.file("starts.lvl");
    EXPECT_TRUE(b.Save(path));
    return LoadLevel(path.c_str());
  }
  ks_test::TempDir dir{"ks-player-level"};
};

TEST_F(LevelLoadStarts, SinglePlayerShipIsPlayerZerosStart) {
  Player_num = 5;  // so making slot 0's object does not make it the local ship by itself
  ASSERT_EQ(LoadWithStarts(), 1);
  EXPECT_EQ(Players[0].start_room, 1);
  EXPECT_EQ(Players[2].start_room, 0);
  EXPECT_EQ(Highest_start_slot, 2);
  // Stops the test here if no local ship was set, since the pointer is dereferenced below.
  ASSERT_NE(Player_object, nullptr);
  EXPECT_EQ(Player_object, &Objects[Players[0].objnum]);
  EXPECT_EQ(Player_object->pos.x, 110);
}

TEST_F(LevelLoadStarts, NetworkLoadFillsEverySlotAndSetsNoShip) {
  Player_num = 5;
  GameModeFlags = 4;
  ASSERT_EQ(LoadWithStarts(), 1);
  EXPECT_NE(Player_object, &Objects[Players[0].objnum]) << "a network game keeps its own ship";
  // The file gives starts to slots 0 and 2 only; the other thirty must have been made up during
  // the load.
  for (int s = 0; s < MAX_PLAYERS; s++) EXPECT_NE(Players[s].start_room, -1) << s;
  EXPECT_EQ(Highest_start_slot, 31);
}

}  // namespace

TEST(ShipTable, ChangeShipIndexMovesOnlyPlayerObjectsOfTheOldShip) {
  // This test has no fixture, so it clears the global object table itself, before and after, to
  // keep stray player objects out of the result.
  for (object& o : Objects) o.type = OBJ_NONE;
  Objects[10].type = OBJ_PLAYER;
  Objects[10].id = 1;
  Objects[11].type = OBJ_PLAYER;
  Objects[11].id = 2;
  Objects[12].type = OBJ_ROBOT;
  Objects[12].id = 3;
  Players[1].ship_index = 4;
  Players[2].ship_index = 5;
  Players[3].ship_index = 4;
  // Ship numbers are reached through the objects: a player object's id picks the player, whose
  // ship_index changes only if it equals the old number. Player 1 goes from 4 to 8, and player 2
  // stays at 5.
  ChangeShipIndex(4, 8);
  EXPECT_EQ(Players[1].ship_index, 8);
  EXPECT_EQ(Players[2].ship_index, 5);
  EXPECT_EQ(Players[3].ship_index, 4) << "a robot's id is no player number";
  for (object& o : Objects) o.type = OBJ_NONE;
}
