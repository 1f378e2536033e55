// A player's death and respawn: death types with pinned seeds, the death physics, the death frame
// under the death camera and without one, the explosion time, the respawn and the respawn zoom,
// the rebuilt ship object, and the hand-over to an AI driver and back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/gamerand.h"
#include "player/weapon_battery.h"
#include "player/tests/player_frame_fixture.h"
#include "render/polymodel.h"
#include "scripting/script_api.h"
#include "tests/support/script_recorder.h"

namespace {

using ks_test::FrameSeen;
using ks_test::Recorded;

// The open room the death camera has space in: 400 units wide, the ship in its middle.
constexpr int OPEN_ROOM = 3;
// 200 units from each wall, so a camera 80 away fits in every direction.
const vector OPEN_MIDDLE{400, 200, 200};

// Fixture for the death tests. It adds a large room and a script recorder to the frame fixture. A
// test usually starts a death with InitiatePlayerDeath, lets frames() run the slot's death, and
// ends it with EndPlayerDeath. The recorder writes its respawn line into the same log as the HUD
// and player lines, so one comparison covers both what happened and in which order.
class PlayerDeath : public ks_test::PlayerFrameTest {
 protected:
  void SetUp() override {
    PlayerFrameTest::SetUp();
    ASSERT_TRUE(ks_test::MakeBoxRoom(OPEN_ROOM, {200, 0, 0}, {600, 400, 400}));
    ks_test::BuildRayBoxes();
    // Static because the recorder is handed the table's address, and the table has to outlive
    // SetUp.
    static const ks_test::script_event_calls scripts{
        nullptr,
        [](int event, ScriptEventInfo* info) {
          // Other events are answered with 1 but leave no line, so they can't upset the exact log
          // comparisons.
          if (event == SEV_PLAYER_RESPAWNED) line("respawned handle " + std::to_string(info->collide.it_handle));
          return 1;
        },
        nullptr, nullptr};
    ks_test::InstallScriptRecorder(&scripts);
  }

  // The local ship in the open room, at 0 shields less the damage.
  object* doomed(float damage = 150) {
    // May be null when no ship could be made, which is why the callers assert on the result. The
    // default leaves the shields at -150, which counts as heavy damage when the death type is
    // chosen.
    object* ship = life(0, OPEN_ROOM, OPEN_MIDDLE);
    if (ship) ship->shields = -damage;
    return ship;
  }
  // Frames of the slot until it has exploded (at most 10 s); the elapsed time of that frame.
  float until_exploded(int slot) {
    // The time is measured from the start of the death, not from this call, so frames run earlier
    // count as well. A player who never explodes uses up all 200 frames, and the result then
    // breaks the caller's upper bound.
    for (int i = 0; i < 200 && !(Players[slot].flags & PLAYER_FLAGS_DEAD); i++) frames(slot, 1);
    return Game_time - Player_death_info[slot].start_time;
  }
};

TEST_F(PlayerDeath, DeathTypeWithPinnedSeeds) {
  // First draws: seed 1 gives 41 (bit 1 clear, low bits 01), seed 4 gives 51 (bit 1 set, 11),
  // seed 5 gives 54 (bit 1 set, 10).
  object* ship = life(0);
  ASSERT_TRUE(ship);
  // The last model slot is borrowed as the dying model. Only its used mark is set, and it is
  // cleared again at the end of the test.
  constexpr int DYING_MODEL = MAX_POLY_MODELS - 1;
  struct Case {
    const char* what;
    float damage;
    bool moving, terrain, forced, dying_model;
    int seed, type, draws;
  };
  // One draw serves both decisions. Bit 1 picks the breakup, but only for light damage, a moving
  // ship, terrain and a usable dying model. Otherwise the low two bits decide: 51 ends in 11 and
  // gives falling, 41 ends in 01 and 54 ends in 10, and both give spinning. No row draws 00.
  const Case cases[] = {
      {"heavy damage: instant, no draw", 150, true, true, false, false, 4, DEATH_INSTANT, 0},
      {"heavy but forced, 11", 150, true, true, true, false, 4, DEATH_FALLING, 1},
      {"heavy but forced, 01", 150, true, true, true, false, 1, DEATH_SPINNING, 1},
      {"light, moving on terrain, bit 1", 30, true, true, false, true, 4, DEATH_BREAKUP, 1},
      {"light, moving on terrain, bit 1, no dying model", 30, true, true, false, false, 4, DEATH_FALLING, 1},
      {"light, moving on terrain, no bit 1", 30, true, true, false, true, 1, DEATH_SPINNING, 1},
      {"light, at rest on terrain, 11", 30, false, true, false, true, 4, DEATH_FALLING, 1},
      {"light, at rest on terrain, 10", 30, false, true, false, true, 5, DEATH_SPINNING, 1},
      {"light, moving in a room", 30, true, false, false, true, 4, DEATH_FALLING, 1},
      {"between, 11", 70, true, true, false, true, 4, DEATH_FALLING, 1},
  };
  const int room = ship->room;
  for (const Case& c : cases) {
    ship->phys.velocity = c.moving ? vector{0, 0, 5} : vector{};
    // The set top bit marks a terrain cell, here cell 7. Only the field is written and the ship
    // isn't moved, so the real room number has to be put back after the loop.
    ship->room = c.terrain ? static_cast<int>(0x80000000u | 7u) : room;
    Poly_models[DYING_MODEL].used = c.dying_model ? 1 : 0;
    ship->dying_model_num = c.dying_model ? DYING_MODEL : -1;
    game_srand(c.seed);
    EXPECT_EQ(ChoosePlayerDeathType(0, c.damage, c.forced), c.type) << c.what;
    // The number of draws is checked through the generator's state: seed, draw as often as the row
    // says, and keep the state. The same seed followed by the real call must end in that same
    // state. With 0 draws, that is the state straight after seeding.
    game_srand(c.seed);
    for (int i = 0; i < c.draws; i++) game_rand();
    const int expected_seed = Game_rand_seed;
    game_srand(c.seed);
    ChoosePlayerDeathType(0, c.damage, c.forced);
    EXPECT_EQ(Game_rand_seed, expected_seed) << c.what;
  }
  ship->room = room;
  Poly_models[DYING_MODEL].used = 0;
  ship->dying_model_num = -1;
}

TEST_F(PlayerDeath, EachTypeSetsItsPhysicsAndTime) {
  struct Case {
    int type;
    float duration, velocity_scale;
    uint32_t phys_flags;
    int bounces_left;
    float rot_drag, mass, drag;
  };
  // Instant and falling differ only in how long they last. Breakup is the one type that keeps its
  // full velocity (scale 1) and has almost no drag.
  const Case cases[] = {
      {DEATH_INSTANT, 2.5f, 0.96f, 0x1080, 0, 0.03f, 2500, 50},
      {DEATH_FALLING, 3.0f, 0.96f, 0x1080, 0, 0.03f, 2500, 50},
      {DEATH_BREAKUP, 4.0f, 1.0f, 0x1000, -1, 0.3f, 3000, 0.005f},
      {DEATH_SPINNING, 2.0f, 0.96f, 0x1000, -1, 0.3f, 3000, 50},
  };
  for (const Case& c : cases) {
    object* ship = life(1, 0, {5, 5, 5});
    ASSERT_TRUE(ship);
    // Set to -1 beforehand, so the 0 expected for instant and falling must have been written by
    // the call, while breakup and spinning have to leave -1.
    ship->phys.bounces_left = -1;
    InitiatePlayerDeath(ship, 0, c.type);
    const PlayerDeathInfo& d = Player_death_info[1];
    EXPECT_EQ(d.death_type, c.type);
    EXPECT_FLOAT_EQ(d.duration, c.duration) << c.type;
    EXPECT_FLOAT_EQ(d.velocity_scale, c.velocity_scale) << c.type;
    EXPECT_EQ(ship->phys.phys_flags, c.phys_flags) << c.type;
    EXPECT_EQ(ship->phys.bounces_left, c.bounces_left) << c.type;
    EXPECT_FLOAT_EQ(ship->phys.rot_drag, c.rot_drag) << c.type;
    EXPECT_FLOAT_EQ(ship->phys.mass, c.mass) << c.type;
    EXPECT_FLOAT_EQ(ship->phys.drag, c.drag) << c.type;
    // Every type starts with this spin. The damping checks in the later tests divide the same
    // 32768.
    EXPECT_FLOAT_EQ(ship->phys.rotvel.y, 32768) << c.type;
    EXPECT_EQ(ship->control_type, CT_NONE);
    EXPECT_EQ(ship->subobj_flags, -1);
    EXPECT_EQ(d.camera, OBJECT_HANDLE_NONE) << "only the local player gets a death camera";
    // The slot is wiped for the next row, because a player who is already dying ignores a second
    // InitiatePlayerDeath.
    ObjDelete(OBJNUM(ship));
    Players[1] = player{};
  }
}

// Follows one death through all its stages: the start, a repeated call, the frame that switches
// the view, the frame that places the camera, the explosion, and the prompt to go on.
TEST_F(PlayerDeath, InstantDeathUnderTheCameraExplodesAfterTwoAndAHalfSeconds) {
  object* ship = doomed(150);
  ASSERT_TRUE(ship);
  ship->phys.velocity = {0, 0, 10};
  Players[0].killer_objnum = -1;
  // With -1 the death type is chosen instead of given, and shields of -150 lead to the instant
  // death.
  InitiatePlayerDeath(ship, 0, -1);
  // A reference to the live record, so the checks further down see what later calls and frames
  // have changed.
  const PlayerDeathInfo& d = Player_death_info[0];
  EXPECT_EQ(d.death_type, DEATH_INSTANT);
  EXPECT_EQ(Players[0].flags, PLAYER_FLAGS_DYING);
  EXPECT_EQ(Players[0].deaths, 1);
  EXPECT_EQ(Players[0].level_deaths, 1);
  EXPECT_FLOAT_EQ(d.impact_dir.z, -1) << "no killer: from behind, in the ship's frame";
  object* camera = ObjGet(d.camera);
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->type, OBJ_CAMERA);
  EXPECT_EQ(d.saved_viewer, ship->handle);
  EXPECT_EQ(d.camera_pending, 1);
  EXPECT_EQ(Viewer_object, ship) << "the view switches in the first death frame";

  // A second death changes nothing.
  const float start = d.start_time;
  // The clock is moved so that a rewritten start time would show. It is moved back afterwards, or
  // the elapsed time measured below would be a second too long.
  Game_time += 1;
  InitiatePlayerDeath(ship, 0, DEATH_BREAKUP);
  EXPECT_EQ(d.death_type, DEATH_INSTANT);
  EXPECT_FLOAT_EQ(d.start_time, start);
  EXPECT_EQ(Players[0].deaths, 1);
  Game_time -= 1;

  // One frame divides the spin once, 32768 / 1.1 = 29789 for x and 32768 / 1.05 = 31208 for y, and
  // scales the velocity by 0.96, from 10 to 9.6.
  frames(0, 1);
  EXPECT_EQ(d.camera_pending, 0);
  EXPECT_EQ(Viewer_object, camera);
  EXPECT_NEAR(ship->phys.rotvel.x, 32768 / 1.1f, 0.01f) << "instant death damps x by 1.1, y by 1.05";
  EXPECT_NEAR(ship->phys.rotvel.y, 32768 / 1.05f, 0.01f);
  EXPECT_FLOAT_EQ(ship->phys.rotvel.z, 32768);
  EXPECT_NEAR(ship->phys.velocity.z, 9.6f, 1e-4);

  // The camera, still on the wreck, is put 80 away and turned to face it.
  frames(0, 1);
  EXPECT_NEAR(vm_Distance(&camera->pos, &ship->pos), 80, 0.5f);
  vector to_ship = ship->pos - camera->pos;
  vm_Normalize(&to_ship);
  // Both vectors have length 1, so a product of 1 means the camera looks straight at the ship.
  EXPECT_NEAR(to_ship * camera->orient.fvec, 1, 1e-4);

  // The explosion comes in the first frame at or after 2.5 s, so it can be late by one frame at
  // most. The extra 0.001 allows for rounding in the summed frame times.
  const float elapsed = until_exploded(0);
  EXPECT_GE(elapsed, 2.5f);
  EXPECT_LT(elapsed, 2.5f + Frametime + 1e-3f);
  EXPECT_EQ(Players[0].flags, PLAYER_FLAGS_DEAD);
  EXPECT_EQ(ship->render_type, RT_NONE) << "the wreck is gone from view";

  // Past 3 s the player is asked to go on.
  FrameSeen().lines.clear();
  // With frames of 0.05 s, eight of them reach about 2.9 s and show nothing. Four more reach about
  // 3.1 s, past the limit.
  frames(0, 8);
  EXPECT_TRUE(FrameSeen().lines.empty());
  frames(0, 4);
  ASSERT_FALSE(FrameSeen().lines.empty());
  EXPECT_EQ(FrameSeen().lines[0], "hud go on");
  EXPECT_GT(Death_time, 3);
}

TEST_F(PlayerDeath, CameraPlacementWithAPinnedSeed) {
  object* ship = doomed(150);
  ASSERT_TRUE(ship);
  InitiatePlayerDeath(ship, 0, DEATH_FALLING);
  frames(0, 1);
  // Replays the seed's draws: the start entry and the two jitters of its direction.
  const vector table[18] = {{0, 1, 0},  {0, 1, -1}, {0, 0, -1}, {0, -1, -1}, {0, -1, 0},  {0, -1, 1},
                            {0, 0, 1},  {0, 1, 1},  {1, 0, 0},  {1, 0, -1},  {-1, 0, -1}, {-1, 0, 0},
                            {-1, 0, 1}, {1, 0, 1},  {1, 1, 0},  {1, -1, 0},  {-1, -1, 0}, {-1, 1, 0}};
  // Several seeds, so that the match doesn't hang on a single table entry and jitter.
  for (int seed : {3, 17, 1234}) {
    object* camera = ObjGet(Player_death_info[0].camera);
    ASSERT_TRUE(camera);
    // The camera is placed only while it still sits on the wreck, so it is put back there for each
    // seed.
    ObjSetPos(camera, &ship->pos, ship->room);
    game_srand(seed);
    vector dir = table[game_rand() % 18];
    // Each jitter is one of -0.2, -0.1, 0, 0.1 or 0.2. The entry {0, 1, 0} with 0.2 and -0.1
    // becomes {0.2, 0.9, 0} before it is scaled to length 1. The order of the draws matters:
    // entry, then x, then y. A jitter can't cancel a whole 1, so the direction never becomes zero.
    dir.x += static_cast<float>(game_rand() % 5 - 2) * 0.1f;
    dir.y += static_cast<float>(game_rand() % 5 - 2) * 0.1f;
    vm_Normalize(&dir);
    const vector expected = ship->pos + dir * 80;
    // Seeded again because the replay above used up the draws that the frame has to repeat.
    game_srand(seed);
    frames(0, 1);
    EXPECT_NEAR(camera->pos.x, expected.x, 1e-3) << seed;
    EXPECT_NEAR(camera->pos.y, expected.y, 1e-3) << seed;
    EXPECT_NEAR(camera->pos.z, expected.z, 1e-3) << seed;
  }
}

TEST_F(PlayerDeath, CameraInATightRoomStaysWhenEveryWayIsShort) {
  object* ship = life(0, 0, {10, 10, 10});
  ASSERT_TRUE(ship);
  InitiatePlayerDeath(ship, 0, DEATH_FALLING);
  // The first frame gives the camera the view, and the second tries to place it.
  frames(0, 2);
  object* camera = ObjGet(Player_death_info[0].camera);
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->room, 0);
  EXPECT_NEAR(vm_Distance(&camera->pos, &ship->pos), 0, 1e-3) << "every wall is nearer than 80";
  EXPECT_EQ(PlaceDeathCamera(0, nullptr, 80), 80) << "the first hit nearer than the distance ends the search";
}

// The breakup death with its pieces: player/tests/ship_breakup_test.cpp.

TEST_F(PlayerDeath, OneLongFrameDoesNotStopTheDampingForTheRestOfTheDeath) {
  object* ship = life(1, 0, {5, 5, 5});
  ASSERT_TRUE(ship);
  InitiatePlayerDeath(ship, 0, DEATH_SPINNING);
  // 0.3 s and then 0.05 s stay well below the 2 s of a spinning death, so the ship is still dying
  // in both frames.
  Frametime = 0.3f;
  frames(1, 1);
  EXPECT_FLOAT_EQ(ship->phys.rotvel.x, 32768) << "a frame longer than 0.1 s is not damped";
  Frametime = 0.05f;
  frames(1, 1);
  // A spinning death damps x and z and leaves y alone, where the instant death damps x and y and
  // leaves z. One step takes x from 32768 to 28494.
  EXPECT_NEAR(ship->phys.rotvel.x, 32768 / 1.15f, 0.01f) << "the next one is";
  EXPECT_NEAR(ship->phys.rotvel.z, 32768 / 1.05f, 0.01f);
  EXPECT_FLOAT_EQ(ship->phys.rotvel.y, 32768);
}

TEST_F(PlayerDeath, WallHitShortensTheDyingTimeAndCutShortExplodesNextFrame) {
  object* ship = life(1, 0, {5, 5, 5});
  ASSERT_TRUE(ship);
  InitiatePlayerDeath(ship, 0, DEATH_INSTANT);
  // 2.5 s x 0.9 = 2.25 s. The frames read the duration from the record each time, so a change in
  // the middle of a death takes effect.
  Player_death_info[1].duration *= 0.9f;  // what the ship's wall hit does to a dying ship
  const float elapsed = until_exploded(1);
  EXPECT_GE(elapsed, 2.25f);
  EXPECT_LT(elapsed, 2.25f + Frametime + 1e-3f);

  // The local player: cut short, the camera takes the view at once, the next frame explodes.
  object* mine = doomed(150);
  ASSERT_TRUE(mine);
  InitiatePlayerDeath(mine, 0, DEATH_FALLING);
  // A falling death would last 3 s. After the cut, a single frame is enough to explode, and the
  // view no longer waits for the first death frame.
  CutPlayerDeathShort(0);
  EXPECT_EQ(Player_death_info[0].camera_pending, 0);
  EXPECT_EQ(Viewer_object, ObjGet(Player_death_info[0].camera));
  frames(0, 1);
  EXPECT_EQ(Players[0].flags, PLAYER_FLAGS_DEAD);
}

TEST_F(PlayerDeath, LocalDeathWithoutACameraStillExplodes) {
  object* ship = doomed(150);
  ASSERT_TRUE(ship);
  const vector at = ship->pos;
  // Creates cameras until ObjCreate fails, so the death that follows can't get one of its own. The
  // work is done in the condition, so the body is empty.
  while (ObjCreate(OBJ_CAMERA, 0, OPEN_ROOM, &at) >= 0) {
  }
  InitiatePlayerDeath(ship, 0, -1);
  EXPECT_EQ(Player_death_info[0].camera, OBJECT_HANDLE_NONE);
  const float elapsed = until_exploded(0);
  EXPECT_GE(elapsed, 2.5f);
  EXPECT_LT(elapsed, 2.5f + Frametime + 1e-3f);
  EXPECT_EQ(Viewer_object, ship) << "no camera took the view";
  // Ending the death has to work with no camera to delete and still give the single player the
  // invulnerable time.
  EndPlayerDeath(0);
  EXPECT_EQ(Players[0].flags, PLAYER_FLAGS_INVULNERABLE);
}

TEST_F(PlayerDeath, RespawnInSinglePlayer) {
  object* ship = doomed(150);
  ASSERT_TRUE(ship);
  Ships[0].size = 4;
  InitiatePlayerDeath(ship, 0, -1);
  until_exploded(0);
  // The handle is kept from before the respawn, so the check afterwards can show that it no longer
  // leads to an object.
  const uint32_t camera = Player_death_info[0].camera;
  ASSERT_TRUE(ObjGet(camera));
  // Both logs are emptied here, so what they hold below comes from the respawn alone and not from
  // the death or the explosion.
  FrameSeen().lines.clear();
  Recorded().lines.clear();
  EndPlayerDeath(0);
  EXPECT_EQ(ObjGet(camera), nullptr) << "the death camera is deleted";
  EXPECT_EQ(Viewer_object, ship);
  EXPECT_EQ(Player_object, ship);
  EXPECT_EQ(Players[0].flags, PLAYER_FLAGS_INVULNERABLE) << "two seconds, without sound";
  EXPECT_FLOAT_EQ(Players[0].invulnerable_time, 2);
  EXPECT_FLOAT_EQ(Players[0].energy, 100);
  EXPECT_FLOAT_EQ(ship->shields, 100);
  EXPECT_EQ(ship->render_type, RT_POLYOBJ);
  EXPECT_EQ(ship->control_type, CT_FLYING);
  EXPECT_TRUE(Recorded().lines.empty());
  EXPECT_EQ(FrameSeen().lines, (std::vector<std::string>{"respawned handle " + std::to_string(ship->handle)}));
  // The respawn zoom opens the view to 85 degrees and queues its next step.
  EXPECT_NEAR(Render_zoom, std::tan(85 * 3.14f / 180), 1e-3);
  // The explosion's blast ring flashed the screen; the zoom's step follows it.
  ASSERT_EQ(Num_events, 2);
  EXPECT_EQ(Game_events[0].type, RENDER_EVENT);
  EXPECT_EQ(Game_events[1].type, PLAYER_EVENT);
  EXPECT_EQ(Game_events[1].id, 5);
}

TEST_F(PlayerDeath, RespawnInANetworkGame) {
  struct Case {
    const char* what;
    uint8_t role;
    bool event;
  };
  // Both roles put the player back at the start and enable the slot. Only the server also raises
  // the respawn event for the scripts.
  const Case cases[] = {{"server", LR_SERVER, true}, {"client", LR_CLIENT, false}};
  for (const Case& c : cases) {
    object* ship = doomed(150);
    ASSERT_TRUE(ship);
    GameModeFlags = 4;
    Netgame.local_role = c.role;
    // The ship dies at x 400 and its start is at x 300, so the position check shows that it was
    // really moved.
    Players[0].start_pos = {300, 100, 100};
    Players[0].start_room = OPEN_ROOM;
    Players[0].start_orient = ship->orient;
    InitiatePlayerDeath(ship, 0, -1);
    until_exploded(0);
    FrameSeen().lines.clear();
    EndPlayerDeath(0);
    EXPECT_EQ(Players[0].flags, 0u) << c.what << ": no invulnerability in a network game";
    EXPECT_FLOAT_EQ(ship->pos.x, 300) << c.what << ": back at the slot's own start";
    // The order counts: the player is enabled before the scripts hear of the respawn.
    std::vector<std::string> expected{"enable player 0"};
    if (c.event) expected.push_back("respawned handle " + std::to_string(ship->handle));
    EXPECT_EQ(FrameSeen().lines, expected) << c.what;
    ObjDelete(OBJNUM(ship));
    // Drops what the explosion and the zoom have queued, so the next role starts with an empty
    // event list.
    ClearAllEvents();
    GameModeFlags = 1;
    Netgame = {};
  }
}

TEST_F(PlayerDeath, RespawnZoomNarrowsBackOverSevenTenths) {
  // Each step: tan((t / 0.7) x (85 - v / 2) + v / 2 degrees) with v = 72, then the next step is
  // queued with a frame less.
  Frametime = 0.1f;
  RespawnZoom(0.7f);
  // The factor 3.14 has to be the same as in the code under test. So close to 90 degrees the
  // tangent is steep: 3.14 gives about 11.33 and a full pi about 11.43, far outside the tolerance.
  EXPECT_NEAR(Render_zoom, std::tan(85 * 3.14f / 180), 1e-4);
  ASSERT_EQ(Num_events, 1);
  EXPECT_EQ(Game_events[0].type, PLAYER_EVENT);
  float left;
  // The event carries the remaining time as raw bytes. Copying them out avoids reading a float
  // through a pointer of another type.
  std::memcpy(&left, Game_events[0].data, sizeof left);
  EXPECT_NEAR(left, 0.6f, 1e-6);
  ClearAllEvents();
  // 0.6 / 0.7 x (85 - 36) + 36 = 42 + 36 = 78 degrees.
  RespawnZoom(0.6f);
  EXPECT_NEAR(Render_zoom, std::tan(78 * 3.14f / 180), 1e-3);
  ClearAllEvents();
  // Less than one frame is left, so the zoom finishes here and queues nothing. The normal 0.726 is
  // close to the tangent of 36 degrees, half of v.
  RespawnZoom(0.05f);
  EXPECT_FLOAT_EQ(Render_zoom, 0.726f) << "the last step puts the normal zoom back";
  EXPECT_EQ(Num_events, 0);

  // Run through the timed events, the zoom ends at the normal value.
  RespawnZoom(0.7f);
  // 0.7 s takes seven steps of 0.1 s, so ten rounds leave some to spare. The clock moves before
  // the events are processed, because each step is queued for a later time.
  for (int i = 0; i < 10; i++) {
    Game_time += Frametime;
    ProcessNormalEvents();
  }
  EXPECT_FLOAT_EQ(Render_zoom, 0.726f);
  EXPECT_EQ(Num_events, 0);
}

TEST_F(PlayerDeath, ShipObjectAfterARespawn) {
  struct Case {
    const char* what;
    int slot, mode, role, demo;
    uint32_t flags;
    uint8_t control;
    uint32_t phys_flags;
  };
  // The ship type's own flags, which the rows compare with: single player and demo playback get
  // them whole, a network game drops the wiggle from the own ship, and another player's ship gets
  // only the fixed velocity.
  Ships[0].phys_info.flags = PF_TURN_ROLL | PF_WIGGLE | PF_USES_THRUST;
  const Case cases[] = {
      {"single player", 0, 1, 0, DS_NONE, 0x1400, CT_FLYING, PF_TURN_ROLL | PF_WIGGLE | PF_USES_THRUST},
      {"demo playback", 0, 1, 0, DS_PLAYING, 0x201400, CT_FLYING, PF_TURN_ROLL | PF_WIGGLE | PF_USES_THRUST},
      {"server, own ship", 0, 4, LR_SERVER, DS_NONE, 0x81400, CT_FLYING, PF_TURN_ROLL | PF_USES_THRUST},
      {"server, another ship", 1, 4, LR_SERVER, DS_NONE, 0x81400, CT_NONE, PF_FIXED_VELOCITY},
      {"client", 0, 4, LR_CLIENT, DS_NONE, 0x201400, CT_FLYING, PF_TURN_ROLL | PF_USES_THRUST},
  };
  for (const Case& c : cases) {
    object* ship = life(c.slot, OPEN_ROOM, OPEN_MIDDLE);
    ASSERT_TRUE(ship);
    GameModeFlags = c.mode;
    Netgame.local_role = static_cast<uint8_t>(c.role);
    Netgame.flags = NGF_SERVER_FIRES;
    Players[c.slot].start_pos = OPEN_MIDDLE;
    Players[c.slot].start_room = OPEN_ROOM;
    Players[c.slot].start_orient = ship->orient;
    DemoState = c.demo;
    // From here on every field is given a value the reset must not leave behind. A field that
    // PlayerResetShipObject skipped would then fail its check instead of passing by luck.
    Players[c.slot].energy = 3;
    ship->shields = 4;
    ship->flags |= OF_DEAD;
    ship->render_type = RT_NONE;
    ship->subobj_flags = 0;
    ship->texture_override = 7;
    ship->anim_flags = 1;
    ship->phys.velocity = ship->phys.rotvel = {1, 2, 3};
    ship->phys.turn_roll = 9;
    ship->control_type = CT_AI;
    ship->weapon_batteries[3].flags |= 0x10;
    // The effect flags are compared as a whole below, so burning and cloaking both have to be
    // gone. For the weapon battery only the quad fire bit is checked.
    ship->effects->flags = EF_BURNING | EF_CLOAKED;
    PlayerResetShipObject(c.slot);
    EXPECT_FLOAT_EQ(Players[c.slot].energy, 100) << c.what;
    EXPECT_FLOAT_EQ(ship->shields, 100) << c.what;
    EXPECT_EQ(ship->flags, c.flags) << c.what;
    EXPECT_EQ(ship->render_type, RT_POLYOBJ) << c.what;
    EXPECT_EQ(ship->lighting_type, LT_GOURAUD) << c.what;
    EXPECT_EQ(ship->subobj_flags, -1) << c.what;
    EXPECT_EQ(ship->texture_override, -1) << c.what;
    EXPECT_EQ(ship->anim_flags, 0u) << c.what;
    EXPECT_FLOAT_EQ(ship->phys.velocity.y, 0) << c.what;
    EXPECT_FLOAT_EQ(ship->phys.rotvel.z, 0) << c.what;
    EXPECT_EQ(ship->phys.turn_roll, 0) << c.what;
    EXPECT_EQ(ship->control_type, c.control) << c.what;
    EXPECT_EQ(ship->movement_type, MT_PHYSICS) << c.what;
    EXPECT_EQ(ship->phys.phys_flags, c.phys_flags) << c.what;
    EXPECT_EQ(ship->weapon_batteries[3].flags & 0x10, 0u) << c.what << ": quad fire ends";
    EXPECT_EQ(ship->effects->flags, EF_TRACK_ROOM_CHANGE) << c.what;
    ObjDelete(OBJNUM(ship));
    // The slot, game mode, network state and demo state are global, so each row puts them back
    // before the next one sets its own.
    Players[c.slot] = player{};
    GameModeFlags = 1;
    Netgame = {};
    DemoState = DS_NONE;
  }
}

TEST_F(PlayerDeath, AiDriverTakesTheShipAndGivesItBack) {
  object* ship = life(0);
  ASSERT_TRUE(ship);
  // Mass and drag values the test can recognise: the AI driver sets its own drag of 0.1, so
  // finding 0.25 later shows that the ship type's values came back.
  Ships[0].phys_info.mass = 7;
  Ships[0].phys_info.drag = 0.25f;
  Ships[0].phys_info.flags = PF_TURN_ROLL | PF_LEVELING | PF_USES_THRUST;
  ship->phys.phys_flags = PF_TURN_ROLL | PF_LEVELING | PF_USES_THRUST;
  ship->phys.velocity = ship->phys.thrust = {1, 1, 1};
  // A clock other than 0 separates the timers that start at the current time from the fields that
  // are just cleared.
  Game_time = 20;
  PlayerSetAIControl(0, 55);
  EXPECT_EQ(ship->control_type, CT_AI);
  EXPECT_EQ(ship->phys.phys_flags, PF_TURN_ROLL) << "no levelling, no thrust";
  EXPECT_FLOAT_EQ(ship->phys.drag, 0.1f);
  EXPECT_FLOAT_EQ(ship->phys.velocity.x, 0);
  ASSERT_TRUE(ship->ai);
  const ai_record& ai = *ship->ai;
  EXPECT_EQ(ai.ai_class, 0);
  EXPECT_EQ(ai.ai_type, 5);
  EXPECT_EQ(ai.flags, 0x1880040u);
  // The speed passed to PlayerSetAIControl becomes the driver's top speed. The limits below it
  // don't come from the call.
  EXPECT_FLOAT_EQ(ai.max_velocity, 55);
  EXPECT_FLOAT_EQ(ai.max_delta_velocity, 40);
  EXPECT_FLOAT_EQ(ai.max_turn_rate, 14000);
  EXPECT_FLOAT_EQ(ai.awareness, 60);
  EXPECT_EQ(ai.movement_class, 1);
  EXPECT_EQ(ai.script_byte, 255);
  EXPECT_EQ(ai.anim_sound, -1);
  EXPECT_EQ(ai.target_handle, OBJECT_HANDLE_NONE);
  EXPECT_FLOAT_EQ(ai.last_seen_by_player_time, -1);
  for (float t :
       {ai.next_melee_time, ai.next_flinch_time, ai.next_vis_check_time, ai.last_see_target_time, ai.target_hold_time})
    EXPECT_FLOAT_EQ(t, 20);
  EXPECT_EQ(ai.notify_flags, 0x1e30ea2u);
  EXPECT_FLOAT_EQ(ai.speed_fraction_1, 1);
  EXPECT_FLOAT_EQ(ai.speed_fraction_2, 0);
  EXPECT_FLOAT_EQ(ai.speed_fraction_3, 1);
  EXPECT_FLOAT_EQ(ai.circle_distance, 10);
  EXPECT_FLOAT_EQ(ai.behaviour_params[0], 0) << "everything else is cleared";
  for (const ai_goal& g : ai.goals) EXPECT_FALSE(g.used);
  EXPECT_EQ(ai.path.goal_uid, -1) << "clearing the goals let go of the path they owned";

  // Handing the ship back restores the type's physics and clears the leftover thrust, so the ship
  // doesn't go on pushing with the 1, 1, 1 set above.
  PlayerSetFlyingControl(0);
  EXPECT_EQ(ship->control_type, CT_FLYING);
  EXPECT_EQ(ship->movement_type, MT_PHYSICS);
  EXPECT_FLOAT_EQ(ship->phys.mass, 7);
  EXPECT_FLOAT_EQ(ship->phys.drag, 0.25f);
  EXPECT_EQ(ship->phys.phys_flags, PF_TURN_ROLL | PF_LEVELING | PF_USES_THRUST);
  EXPECT_FLOAT_EQ(ship->phys.thrust.y, 0);

  object* other = life(1, 0, {5, 5, 5});
  ASSERT_TRUE(other);
  // Slot 1 isn't the local player, so the same call gives its ship no control type of its own.
  PlayerSetFlyingControl(1);
  EXPECT_EQ(other->control_type, CT_NONE) << "others move by network updates";
  EXPECT_EQ(other->phys.phys_flags, PF_FIXED_VELOCITY);
  PlayerSetAIControl(40, 10);  // no such slot: nothing
}

}  // namespace
