// The player frame at fixed frame times: flashes, glows, engine and afterburner sounds,
// invulnerability, sunlight, the converter, who runs a frame, and the chase view's ring and camera.
#include <gtest/gtest.h>

#include <cmath>

#include "player/tests/player_frame_fixture.h"
#include "tests/support/ai_listener.h"

namespace {

using ks_test::FrameSeen;
using Strings = std::vector<std::string>;

// Adds nothing to the shared fixture; it gives the tests below their suite name.
class PlayerFrame : public ks_test::PlayerFrameTest {};

TEST_F(PlayerFrame, FlashesDecayTwiceAsFastForTheLocalPlayer) {
  // After t seconds: bump 1.5 - 2t, damage 15 - 20 m t, drain 15 - 18 m t, at least 0; m = 2 for
  // the local player, 1 for others.
  struct Case {
    int slot;
    int count;  // frames of 0.05 s
    float bump, damage, drain;
  };
  // Worked for the first row: 4 frames are 0.2 s, so bump is 1.5 - 0.4 = 1.1, damage 15 - 20 * 2 *
  // 0.2 = 7 and drain 15 - 18 * 2 * 0.2 = 7.8. In the second row damage would reach -5 and stops
  // at 0. The bump flash fades at the same rate for both slots.
  const Case cases[] = {
      {0, 4, 1.1f, 7.0f, 7.8f},  {0, 10, 0.5f, 0.0f, 0.0f}, {1, 4, 1.1f, 11.0f, 11.4f},
      {1, 10, 0.5f, 5.0f, 6.0f}, {1, 40, 0.0f, 0.0f, 0.0f},
  };
  ASSERT_TRUE(life(0));
  ASSERT_TRUE(life(1, 0, {5, 5, 5}));
  for (const Case& c : cases) {
    player& p = Players[c.slot];
    // Refilled for each row, since the rows of one slot share its player.
    p.bump_flash = 1.5f;
    p.damage_flash = p.energy_drain_flash = 15.0f;
    frames(c.slot, c.count);
    EXPECT_NEAR(p.bump_flash, c.bump, 1e-4) << "slot " << c.slot << " frames " << c.count;
    EXPECT_NEAR(p.damage_flash, c.damage, 1e-4) << "slot " << c.slot << " frames " << c.count;
    EXPECT_NEAR(p.energy_drain_flash, c.drain, 1e-4) << "slot " << c.slot << " frames " << c.count;
  }
}

// Both glows move by 2 a second, or 0.1 a frame: 5 frames give 0.5, and 6 more would give 1.1 and
// stop at 1. Going down, 4 frames leave 0.6 and 7 more would pass 0. The extra frame each way
// makes sure the limit itself is tested.
TEST_F(PlayerFrame, GlowsReachFullInHalfASecondAndFallBackAsFast) {
  ASSERT_TRUE(life(1, 0, {5, 5, 5}));
  player& p = Players[1];
  p.flags |= PLAYER_FLAGS_THRUSTED | PLAYER_FLAGS_AFTERBURN_ON;
  frames(1, 5);
  EXPECT_NEAR(p.thrust_glow, 0.5f, 1e-5);
  EXPECT_NEAR(p.afterburner_glow, 0.5f, 1e-5);
  frames(1, 6);
  EXPECT_FLOAT_EQ(p.thrust_glow, 1.0f);
  EXPECT_FLOAT_EQ(p.afterburner_glow, 1.0f);
  p.flags &= ~(PLAYER_FLAGS_THRUSTED | PLAYER_FLAGS_AFTERBURN_ON);
  frames(1, 4);
  EXPECT_NEAR(p.thrust_glow, 0.6f, 1e-5);
  EXPECT_NEAR(p.afterburner_glow, 0.6f, 1e-5);
  frames(1, 7);
  EXPECT_FLOAT_EQ(p.thrust_glow, 0.0f);
  EXPECT_FLOAT_EQ(p.afterburner_glow, 0.0f);
  // The afterburner's start (8) and tail (16) only.
  for (int sound : FrameSeen().sounds)
    EXPECT_TRUE(sound == 8 || sound == 16) << "another player's frame never plays the engine";
}

TEST_F(PlayerFrame, EngineSoundsFollowTheThrustOfTheLocalShip) {
  // The output refuses every sound: each play is tried and none gets a handle.
  ks_test::CurrentFakeSound()->refuse_plays = true;
  ASSERT_TRUE(life(0));
  player& p = Players[0];
  p.flags |= PLAYER_FLAGS_THRUSTED;
  frames(0, 2);
  // The thrust sound follows the change of engine_sound_state and not its handle, so it is not
  // tried again on the second frame even though the play was refused. The idle sound further down
  // follows its handle and is retried.
  EXPECT_EQ(FrameSeen().sounds, std::vector<int>{39}) << "the thrust sound starts once";
  EXPECT_EQ(p.engine_sound_state, 1);
  p.flags &= ~PLAYER_FLAGS_THRUSTED;
  FrameSeen().sounds.clear();
  frames(0, 1);
  EXPECT_EQ(FrameSeen().sounds, (std::vector<int>{40, 38})) << "release, then idle";
  EXPECT_EQ(p.engine_sound_state, 0);

  // Without sound the idle sound's handle stays -1, so the next frame tries again.
  FrameSeen().sounds.clear();
  frames(0, 1);
  EXPECT_EQ(FrameSeen().sounds, std::vector<int>{38});

  // Thrust is switched on and off again with the option cleared, so the start, release and idle
  // sounds all get their chance to play.
  Current_pilot.option_flags[2] = 0;
  FrameSeen().sounds.clear();
  p.flags |= PLAYER_FLAGS_THRUSTED;
  frames(0, 1);
  p.flags &= ~PLAYER_FLAGS_THRUSTED;
  frames(0, 2);
  EXPECT_TRUE(FrameSeen().sounds.empty()) << "the ship-sound option off silences the engine";
}

TEST_F(PlayerFrame, AfterburnerSoundStartsWhileBurningAndEndsWithItsTail) {
  ASSERT_TRUE(life(1, 0, {5, 5, 5}));
  player& p = Players[1];
  p.flags |= PLAYER_FLAGS_AFTERBURN_ON;
  frames(1, 1);
  EXPECT_EQ(FrameSeen().sounds, std::vector<int>{8});
  // An invented handle; what counts is that it is not -1, which means no sound.
  p.afterburner_sound = 777;  // a playing afterburner
  p.flags &= ~PLAYER_FLAGS_AFTERBURN_ON;
  FrameSeen().sounds.clear();
  frames(1, 1);
  EXPECT_EQ(FrameSeen().sounds, std::vector<int>{16});
  EXPECT_EQ(p.afterburner_sound, -1);

  // A dying ship keeps it stopped though its burning flag is still set.
  p.afterburner_sound = 777;
  p.flags |= PLAYER_FLAGS_AFTERBURN_ON | PLAYER_FLAGS_DYING;
  Player_death_info[1].start_time = Game_time;
  // Long enough that the three frames below cannot finish the death, which would change what is
  // being tested.
  Player_death_info[1].duration = 100;
  FrameSeen().sounds.clear();
  frames(1, 3);
  // Three frames give one tail: once the handle is -1 there is nothing left to stop, and the
  // burning flag does not start sound 8 again while the ship is dying.
  EXPECT_EQ(FrameSeen().sounds, std::vector<int>{16});
  EXPECT_EQ(p.afterburner_sound, -1);
}

TEST_F(PlayerFrame, InvulnerabilityRunsOutWithSoundOnlyAfterASoundingStart) {
  ASSERT_TRUE(life(0));
  player& p = Players[0];
  // A sixteenth of a second is exact in binary, so four frames add up to exactly 0.25 and two to
  // 0.125. With 0.05 the rounding could move the end by a frame.
  Frametime = 0.0625f;
  MakePlayerInvulnerable(0, 0.25f, false);
  EXPECT_TRUE(p.flags & PLAYER_FLAGS_INVULNERABLE);
  frames(0, 3);
  EXPECT_TRUE(p.flags & PLAYER_FLAGS_INVULNERABLE) << "a frame's time left";
  frames(0, 1);
  EXPECT_FALSE(p.flags & PLAYER_FLAGS_INVULNERABLE);
  EXPECT_FLOAT_EQ(p.invulnerable_time, 0.0f);
  EXPECT_TRUE(FrameSeen().lines.empty()) << "a silent invulnerability ends silently";

  MakePlayerInvulnerable(0, 0.125f, true);
  frames(0, 2);
  // The silent start shows no "on" text of its own, but its end still shows "off", because the
  // earlier sounding start is remembered until the ship is reset.
  MakePlayerInvulnerable(0, 0.125f, false);
  frames(0, 2);
  EXPECT_EQ(FrameSeen().lines,
            (Strings{"hud invulnerability on", "hud invulnerability off", "hud invulnerability off"}))
      << "after a sounding start every end of the life sounds";

  ResetPlayerShip(0, INVRESET_ALL);
  FrameSeen().lines.clear();
  MakePlayerInvulnerable(0, 0.125f, false);
  frames(0, 2);
  EXPECT_TRUE(FrameSeen().lines.empty()) << "the ship reset ends the sounding life";

  // Another player's start and end show no message.
  ASSERT_TRUE(life(1, 0, {5, 5, 5}));
  MakePlayerInvulnerable(1, 0.125f, true);
  frames(1, 2);
  EXPECT_FALSE(Players[1].flags & PLAYER_FLAGS_INVULNERABLE);
  EXPECT_TRUE(FrameSeen().lines.empty());
}

TEST_F(PlayerFrame, ConverterTurnsTwoEnergyIntoAShieldPointUpToTheLimits) {
  object* ship = life(0);
  ASSERT_TRUE(ship);
  player& p = Players[0];
  struct Case {
    float frame_time, energy, shields;
    float energy_after, shields_after;
  };
  // At 20 energy a second, two energy make one shield point. In the third row 1 s would take 20
  // energy, but only 10 lie above 100, giving 5 points. In the last row 0.5 s would take 10, but
  // the shields have room for 0.5, which costs 1.
  const Case cases[] = {
      {0.1f, 150, 100, 148, 101},  // 20 energy a second
      {1.0f, 150, 190, 130, 200},  // never more than the shields can take
      {1.0f, 110, 100, 100, 105},  // never below 100 energy
      {0.5f, 300, 199.5f, 299, 200},
  };
  for (const Case& c : cases) {
    Frametime = c.frame_time;
    p.energy = c.energy;
    ship->shields = c.shields;
    ConvertEnergyToShields();
    EXPECT_FLOAT_EQ(p.energy, c.energy_after) << c.energy << " " << c.shields;
    EXPECT_FLOAT_EQ(ship->shields, c.shields_after) << c.energy << " " << c.shields;
  }
  FrameSeen().lines.clear();
  // Exactly 100 energy already counts as too little, and the limit is filled into the message.
  // With full shields the second call is refused too, and the energy stays at 150.
  p.energy = 100;
  ConvertEnergyToShields();
  ship->shields = 200;
  p.energy = 150;
  ConvertEnergyToShields();
  EXPECT_EQ(FrameSeen().lines, (Strings{"hud need 100 energy", "hud shields full"}));
  EXPECT_FLOAT_EQ(p.energy, 150);
}

TEST_F(PlayerFrame, ConverterSoundsTwiceASecondAndAClientAsksItsServer) {
  object* ship = life(0);
  ASSERT_TRUE(ship);
  Sounds[20].max_distance = 120;
  Players[0].energy = 200;
  Frametime = 0.1f;
  // Robots beside the ship hear each sounding of the converter, as far as half its sound carries.
  const ks_test::NoiseBracket ears = ks_test::BracketNoise(ship, 60);
  int heard = 0;
  for (int i = 0; i < 8; i++) {
    // Awareness is cleared before each call, so a hearing left from an earlier sounding cannot
    // count again in a silent pass.
    for (int n : {ears.low, ears.high}) Objects[n].ai->awareness = 0;
    ConvertEnergyToShields();
    heard += ears.Exactly();
    EXPECT_TRUE(ears.Exactly() || ears.Silent()) << i;
    Game_time += Frametime;
  }
  EXPECT_EQ(FrameSeen().sounds, (std::vector<int>{20, 20})) << "at 10.0 s and once 0.5 s have passed";
  EXPECT_EQ(heard, 2);
  EXPECT_TRUE(FrameSeen().lines.empty());

  // A time in the future makes the time passed negative; taken at face value it would keep the
  // converter silent for more than 100 s. The sound plays at once and the stored time comes back
  // to the present.
  Last_converter_sound_time = Game_time + 100;  // a time of the last level
  FrameSeen().sounds.clear();
  ConvertEnergyToShields();
  EXPECT_EQ(FrameSeen().sounds, std::vector<int>{20});
  EXPECT_FLOAT_EQ(Last_converter_sound_time, Game_time);

  GameModeFlags = 4;
  Netgame.local_role = LR_CLIENT;
  ship->shields = 100;
  Players[0].energy = 150;
  ConvertEnergyToShields();
  EXPECT_FLOAT_EQ(Players[0].energy, 148);
  EXPECT_FLOAT_EQ(ship->shields, 100) << "the server raises a client's shields";
  // The request counts seconds of converting, here the one frame of 0.1 s, and not shield points,
  // which would be 1. The energy is still paid on the client.
  EXPECT_FLOAT_EQ(Shield_request, 0.1f);
  Sounds[20].max_distance = 0;
}

TEST_F(PlayerFrame, WhoRunsAFrame) {
  ASSERT_TRUE(life(0));
  ASSERT_TRUE(life(1, 0, {5, 5, 5}));
  ASSERT_TRUE(life(2, 0, {15, 5, 5}));
  struct Case {
    const char* what;
    int mode, demo;
    uint32_t connected;  // network slots with a connected player
    uint32_t run;        // slots whose frame ran
  };
  // Bit n of both masks stands for slot n. Single player runs slot 0 whatever the connections say,
  // and the network modes run exactly the connected slots. Demo playback ignores connections and
  // looks at the ships, so slots 0 and 1 run with none connected.
  const Case cases[] = {
      {"single player", 1, DS_NONE, 0x6, 0x1},  {"server", 4, DS_NONE, 0x5, 0x5},
      {"client", 4, DS_NONE, 0x2, 0x2},         {"dedicated server", 0x24, DS_NONE, 0x6, 0x6},
      {"demo playback", 1, DS_PLAYING, 0, 0x3},
  };
  for (const Case& c : cases) {
    GameModeFlags = c.mode;
    DemoState = c.demo;
    for (int s = 0; s < MAX_NET_PLAYERS; s++) NetPlayers[s].flags = (c.connected >> s) & 1 ? NPF_CONNECTED : 0;
    // In the demo, slot 2's ship is another player's.
    Objects[Players[2].objnum].id = c.demo == DS_PLAYING ? 1 : 2;
    // Cleared and then compared with a Game_time one second on, so a stamp from an earlier row
    // cannot pass for a frame of this one.
    for (player& p : Players) p.last_frame_time = -1;
    Game_time += 1;
    DoAllPlayerFrames();
    uint32_t ran = 0;
    for (int s = 0; s < MAX_PLAYERS; s++)
      if (Players[s].last_frame_time == Game_time) ran |= 1u << s;
    EXPECT_EQ(ran, c.run) << c.what;
  }
  // The last row gave this ship another player's id; it gets its own back before the ghost check.
  Objects[Players[2].objnum].id = 2;
  DemoState = DS_NONE;

  // A ghost ship of the demo has no frame.
  DemoState = DS_PLAYING;
  Objects[Players[1].objnum].type = OBJ_GHOSTPLAYER;
  Players[1].last_frame_time = -1;
  DoAllPlayerFrames();
  EXPECT_EQ(Players[1].last_frame_time, -1);
  Objects[Players[1].objnum].type = OBJ_PLAYER;
  DemoState = DS_NONE;
}

TEST_F(PlayerFrame, DemoPlaybackRunsNoDeathFrame) {
  ASSERT_TRUE(life(1, 0, {5, 5, 5}));
  Players[1].flags |= PLAYER_FLAGS_DYING;
  Player_death_info[1].start_time = Game_time;
  // The death is over as soon as it is looked at, so one frame would be enough to finish it. The
  // first frame, in playback, must leave it alone; the second, with the same state outside a demo,
  // completes it.
  Player_death_info[1].duration = 0;
  DemoState = DS_PLAYING;
  frames(1, 1);
  EXPECT_EQ(Players[1].flags & PLAYER_FLAGS_DEAD, 0u);
  DemoState = DS_NONE;
  frames(1, 1);
  EXPECT_NE(Players[1].flags & PLAYER_FLAGS_DEAD, 0u);
}

TEST_F(PlayerFrame, ObserverTakesTheFollowedObjectsPlaceAndMovement) {
  object* watcher = life(1, 0, {5, 5, 5});
  ASSERT_TRUE(watcher);
  watcher->type = OBJ_OBSERVER;
  const int target = thing(OBJ_CAMERA, 0, {15, 12, 8});
  Objects[target].phys.velocity = {1, 2, 3};
  Objects[target].phys.rotvel = {4, 5, 6};
  Objects[target].phys.phys_flags = PF_GRAVITY;
  Players[1].observed_objnum = target;
  frames(1, 1);
  EXPECT_FLOAT_EQ(watcher->pos.y, 12);
  EXPECT_FLOAT_EQ(watcher->phys.velocity.z, 3);
  EXPECT_FLOAT_EQ(watcher->phys.rotvel.x, 4);
  EXPECT_EQ(watcher->phys.phys_flags, PF_GRAVITY);
  Players[1].observed_objnum = -1;
  // The target moves away so that following and standing still differ: a watcher that still
  // followed would drop to y 1, while one left alone stays at 12.
  Objects[target].pos = {1, 1, 1};
  frames(1, 1);
  EXPECT_FLOAT_EQ(watcher->pos.y, 12) << "-1 follows nobody";
  watcher->type = OBJ_PLAYER;
}

TEST_F(PlayerFrame, StrongSunlightOnTheTerrainSetsTheShipBurning) {
  const int weapon_slot = weapon("Napalm");
  object* ship = life(0);
  ASSERT_TRUE(ship);
  ASSERT_TRUE(ship->effects);
  Terrain_sky.sun_burn = 1;
  frames(0, 1);
  EXPECT_TRUE(FrameSeen().lines.empty()) << "inside a room the sun does not reach";
  EXPECT_EQ(Num_events, 0);

  // The same ship on a terrain cell whose corners are lit at every height.
  const int corners[] = {5, 6, 5 + TERRAIN_SIZE, 6 + TERRAIN_SIZE};
  for (int c : corners) Terrain_lit_bands[c] = 0xff;
  const int room = ship->room;
  // The high bit marks a terrain cell, here cell 5, instead of a room. Only the number changes,
  // for a single frame; the ship is not moved.
  ship->room = static_cast<int>(0x80000000u | 5u);
  frames(0, 1);
  // Ship and lights are put back before the checks, because a failing ASSERT leaves the test at
  // once and would skip the restoring.
  ship->room = room;
  for (int c : corners) Terrain_lit_bands[c] = 0;
  ASSERT_GE(weapon_slot, 0);
  EXPECT_TRUE(ship->effects->flags & EF_BURNING) << "napalm burning from the sun";
  EXPECT_EQ(ship->effects->burn_attacker, OBJECT_HANDLE_NONE) << "nobody is credited";
  EXPECT_FLOAT_EQ(ship->effects->burn_time, 1.0f);
  EXPECT_FLOAT_EQ(ship->effects->burn_damage, 2.0f);
  ASSERT_EQ(Num_events, 1) << "the local player's screen flashes";
  EXPECT_EQ(Game_events[0].type, RENDER_EVENT);
}

TEST_F(PlayerFrame, ChaseRingRecordsEveryTwoThousandthOfASecond) {
  object* ship = life(0, 0, {10, 10, 10});
  ASSERT_TRUE(ship);
  Chase_view_on = 1;
  // A frame of no length creates the camera and sets up the ring without recording a sample. The
  // read index trails the write index by 50 samples of 0.002 s, a lag of 0.1 s.
  Frametime = 0;
  UpdateChaseView();
  ASSERT_GE(Chase_view_camera, 0);
  EXPECT_EQ(Objects[Chase_view_camera].type, OBJ_CAMERA);
  EXPECT_EQ(Viewer_object, &Objects[Chase_view_camera]) << "the camera takes the view from the ship";
  EXPECT_EQ(Chase_write_index, 50);
  EXPECT_EQ(Chase_read_index, 0);

  // A frame of 0.0051 s records two samples, the last at the ship, and keeps 0.0011 s.
  ship->pos = {10, 10, 14};
  Frametime = 0.0051f;
  UpdateChaseView();
  EXPECT_EQ(Chase_write_index, 52);
  EXPECT_NEAR(Chase_write_time, 0.0011f, 1e-6);
  // The ship's move from z 10 to 14 is spread evenly over the frame's two samples: 12 after the
  // first and 14 after the second.
  EXPECT_FLOAT_EQ(Chase_ring[51].pos.z, 12);
  EXPECT_FLOAT_EQ(Chase_ring[52].pos.z, 14);
  EXPECT_FLOAT_EQ(Chase_ring[53].pos.z, 10) << "older samples stay";
  EXPECT_EQ(Chase_read_index, 2);

  // After the ring's lag the camera trails the ship's pose: 3 sizes back, half a size up.
  Frametime = 0.1f;
  UpdateChaseView();
  UpdateChaseView();
  // Taken while the index is valid. It becomes -1 when the view is switched off, but the object
  // stays in the table, marked dead, and its flag can still be read.
  const object& camera = Objects[Chase_view_camera];
  EXPECT_NEAR(camera.pos.z, 14 - 3 * ship->size, 1e-3);
  EXPECT_NEAR(camera.pos.y, 10 + 0.5f * ship->size, 1e-3);
  EXPECT_FLOAT_EQ(camera.orient.fvec.z, 1);

  Chase_view_on = 0;
  UpdateChaseView();
  EXPECT_EQ(Chase_view_camera, -1);
  EXPECT_TRUE(camera.flags & OF_DEAD) << "removed at the end of the frame";
  EXPECT_EQ(Viewer_object, ship);
}

TEST_F(PlayerFrame, ChaseViewRunsInTheLocalFrameAndGivesUpWithoutACamera) {
  ASSERT_TRUE(life(0));
  ASSERT_TRUE(life(1, 0, {5, 5, 5}));
  Chase_view_on = 1;
  frames(1, 1);
  EXPECT_EQ(Chase_view_camera, -1) << "another player's frame leaves the chase view alone";
  frames(0, 1);
  EXPECT_GE(Chase_view_camera, 0);
  Chase_view_on = 0;
  frames(0, 1);
  EXPECT_EQ(Chase_view_camera, -1);
  ObjDeleteDead();

  // A new level forgets the local player's camera (the level's objects are gone).
  Chase_view_camera = 7;
  ResetPlayerForLevel(1);
  EXPECT_EQ(Chase_view_camera, 7);
  ResetPlayerForLevel(0);
  EXPECT_EQ(Chase_view_camera, -1);

  // A full table: the chase view switches itself off.
  while (ObjCreate(OBJ_CAMERA, 0, 0, &Objects[Players[0].objnum].pos) >= 0) {
  }
  Chase_view_on = 1;
  frames(0, 1);
  EXPECT_EQ(Chase_view_on, 0);
  EXPECT_EQ(Chase_view_camera, -1);
}

}  // namespace
