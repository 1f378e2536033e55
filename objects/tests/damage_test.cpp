// Damage to players and generic objects, the choice of deaths (checked against an independent model
// of the game random generator), the dying state, the weapon hit effects and the robot-damage and
// robot-explode packets (decoded with Python's struct).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "objects/game_events.h"
#include "multiplayer/multi_objects.h"
#include "objects/damage.h"
#include "objects/fireball.h"
#include "objects_fixture.h"
#include "player/weapon_fire.h"
#include "gamesound/hlsound.h"
#include "sound/music.h"
#include "sound/sound_files.h"
#include "render/renderer.h"
#include "tests/support/draw_state.h"
#include "tests/support/gl_fake.h"
#include "tests/support/process.h"
#include "tests/support/sound_fake.h"
#include "ui/ui_system.h"
#include "world/door_table.h"
#include "world/doorway.h"

namespace ks_test {
namespace {

// Drives the damage and death code through real objects and checks shields, flags, sounds, events
// and packets. The helpers build a generic object, a player ship or a weapon record with plain
// values, so each expected number follows from the test's own input. Where the code draws random
// numbers, a test seeds ModelRand and the game generator alike, repeats the draws in the same
// order and compares the outcomes, so an added or reordered draw in the game code breaks these
// tests. Network tests switch the local role and read the recorded send lines.
class Damage : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // Difficulty is global and outlives a test, so TearDown puts back the value found here.
    saved_difficulty_ = Game_difficulty;
    // At difficulty 2 damage to generic objects is not scaled, so tests that don't set a
    // difficulty can use round numbers.
    Game_difficulty = 2;
    ClearAllEvents();
  }
  void TearDown() override {
    Game_difficulty = saved_difficulty_;
    ClearAllEvents();
    Music_state = music_frame_info{};
    ObjectsTest::TearDown();
  }
  // A destroyable generic object of a new kind of that type, with 100 shields.
  object& generic(uint8_t type, vector pos = {5, 5, 5}, bool ai = false) {
    int k = kind(type, "Thing", ai, false, ai);
    // An AI kind needs this flag besides the arguments passed to kind.
    if (ai) Object_info[k].flags |= OIF_CONTROL_AI;
    int n = ObjCreate(type, static_cast<uint16_t>(k), 0, &pos);
    EXPECT_GE(n, 0);
    object& obj = Objects[n];
    obj.flags |= OF_DESTROYABLE;
    obj.shields = 100;
    return obj;
  }
  // The local player's ship (slot 0) with 100 shields, destroyable, every scale 1.
  object& ship(int slot = 0, vector pos = {5, 5, 5}) {
    // Every slot flies Ships[0], so a second call, as for a team mate, also resets changes made to
    // this record, such as its damage_scale.
    Ships[0].used = 1;
    Ships[0].model_handle = Ships[0].dying_model_handle = -1;
    Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
    Ships[0].size = 4;
    Ships[0].damage_scale = 1;
    player& p = Players[slot];
    p.ship_index = 0;
    int n = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(slot), 0, &pos);
    EXPECT_GE(n, 0);
    object& obj = Objects[n];
    obj.flags |= OF_DESTROYABLE;
    obj.shields = 100;
    p.objnum = n;
    p.armor_scalar = p.damage_scalar = 1;
    // Only the local player's slot moves Player_object; a ship made for another slot leaves it
    // alone.
    if (slot == Player_num) Player_object = &obj;
    return obj;
  }
  // A used weapon record with the given flags and damages.
  int weapon(uint32_t flags, float player_damage = 7, float generic_damage = 9) {
    int w = AllocWeapon();
    EXPECT_GE(w, 0);
    // Damage to players and to generic objects differ by default, 7 and 9, so a mix-up of the two
    // shows.
    Weapons[w].flags = flags;
    Weapons[w].player_damage = player_damage;
    Weapons[w].generic_damage = generic_damage;
    return w;
  }
  std::vector<std::string> lines(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : Calls().lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // Blast rings standing in the world: orange fireball objects of that size (a second, blue ring
  // is made with size 1).
  static int rings_of_size(float size) {
    int n = 0;
    // The size tells the rings apart. Tests give the dying object a size other than 1, so the blue
    // ring of size 1 is not counted.
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type == OBJ_FIREBALL && Objects[i].id == FB_BLAST_RING_ORANGE && Objects[i].size == size) n++;
    return n;
  }
  // A camera to see explosions from (blast rings are made only with a viewer), in room 0.
  void camera_viewer() {
    vector at{5, 5, 5};
    const int n = ObjCreate(OBJ_CAMERA, 0, 0, &at);
    ASSERT_GE(n, 0);
    Viewer_object = &Objects[n];
  }
  uint8_t saved_difficulty_ = 0;
};

// ---- Damage to generic objects ----

TEST_F(Damage, GenericDamageByTypeAndDifficulty) {
  // Damage type 1 follows the difficulty: a hit of 10 takes 27.5, 15, 10, 8 and 6 at levels 0 to
  // 4. Type 0 takes 10 at both ends of the range, and so does a kind with OIF_NO_DIFF_SCALE
  // whatever the type.
  struct Case {
    int difficulty;
    int damage_type;
    bool no_diff_scale;  // the kind's flag
    float taken;         // of 10
  } cases[] = {
      {0, 1, false, 27.5f}, {1, 1, false, 15}, {2, 1, false, 10}, {3, 1, false, 8}, {4, 1, false, 6},
      {0, 0, false, 10},    {4, 0, false, 10}, {0, 2, true, 10},  {4, 7, true, 10},
  };
  // Each case uses a new object, because the damage taken is measured from a full 100.
  for (const Case& c : cases) {
    Game_difficulty = static_cast<uint8_t>(c.difficulty);
    object& obj = generic(OBJ_ROBOT);
    if (c.no_diff_scale) Object_info[obj.id].flags |= OIF_NO_DIFF_SCALE;
    EXPECT_TRUE(ApplyDamageToGeneric(&obj, nullptr, c.damage_type, 10));
    EXPECT_NEAR(100 - obj.shields, c.taken, 1e-4) << c.difficulty << " type " << c.damage_type;
    ObjDelete(OBJNUM(&obj));
  }
}

TEST_F(Damage, GenericRefusalsAndTheLastHit) {
  object& obj = generic(OBJ_CLUTTER);
  // Refused: not destroyable, damage ignored, a ghost, flag 0x4000.
  obj.flags &= ~OF_DESTROYABLE;
  EXPECT_FALSE(ApplyDamageToGeneric(&obj, nullptr, 1, 10));
  // OF_DESTROYABLE goes back on together with the next obstacle, so each refusal has a single
  // cause.
  obj.flags |= OF_DESTROYABLE | OF_IGNORE_DAMAGE;
  EXPECT_FALSE(ApplyDamageToGeneric(&obj, nullptr, 1, 10));
  obj.flags &= ~OF_IGNORE_DAMAGE;
  obj.flags |= 0x4000;
  EXPECT_FALSE(ApplyDamageToGeneric(&obj, nullptr, 1, 10));
  obj.flags &= ~0x4000u;
  EXPECT_FLOAT_EQ(obj.shields, 100);
  EXPECT_FALSE(ApplyDamageToGeneric(nullptr, nullptr, 1, 10));

  // Exactly 0 shields is alive; below 0 dies once (one explosion sound); later damage still lowers
  // shields.
  ScopedSoundStage stage;
  ASSERT_TRUE(stage.started);
  // Counts the 3D sounds of priority 3, the priority by which these tests recognise an explosion.
  const auto explosions = [] {
    int n = 0;
    for (const HeardSound& h : Heard_sounds) n += h.op == "play3d" && h.priority == 3;
    return n;
  };
  EXPECT_TRUE(ApplyDamageToGeneric(&obj, nullptr, 1, 100));
  EXPECT_FLOAT_EQ(obj.shields, 0);
  EXPECT_FALSE(obj.flags & OF_DYING);
  EXPECT_TRUE(ApplyDamageToGeneric(&obj, nullptr, 1, 1));
  EXPECT_TRUE(obj.flags & OF_DYING);
  EXPECT_TRUE(obj.flags & OF_DEAD) << "the default death of clutter has no delay";
  EXPECT_EQ(explosions(), 1);
  // The object is already dying, yet the hit still counts: 0 - 1 - 5 = -6, with no second
  // explosion.
  EXPECT_TRUE(ApplyDamageToGeneric(&obj, nullptr, 1, 5));
  EXPECT_FLOAT_EQ(obj.shields, -6);
  EXPECT_EQ(explosions(), 1) << "killed once";

  // Alive at zero shields: held at 0, and every later hit is ignored.
  object& tough = generic(OBJ_BUILDING);
  tough.flags |= OF_ALIVE_AT_ZERO_SHIELDS;
  // 100 - 150 would be -50. The shields are held at 0 and the object gets OF_IGNORE_DAMAGE, which
  // is what refuses the later hit.
  EXPECT_TRUE(ApplyDamageToGeneric(&tough, nullptr, 1, 150));
  EXPECT_FLOAT_EQ(tough.shields, 0);
  EXPECT_TRUE(tough.flags & OF_IGNORE_DAMAGE);
  EXPECT_FALSE(tough.flags & OF_DYING);
  EXPECT_FALSE(ApplyDamageToGeneric(&tough, nullptr, 1, 10));
}

// The object's script may change the damage; 0 cancels it and every weapon effect.
TEST_F(Damage, ScriptChangesOrCancelsTheDamage) {
  // These are static because the callback is a plain function pointer: its lambda can capture
  // nothing, but it can reach statics.
  static float script_damage = 0;
  static ScriptEventInfo seen{};
  static const script_event_calls calls{[](object*, int event, ScriptEventInfo* info) {
                                          if (event == SEV_DAMAGED) {
                                            // Copied before the damage is overwritten, so seen
                                            // keeps the amount the script was offered, 10, and not
                                            // its answer.
                                            seen = *info;
                                            info->damaged.damage = script_damage;
                                          }
                                          return 1;
                                        },
                                        nullptr, nullptr, nullptr};
  InstallScriptRecorder(&calls);
  object& shooter = generic(OBJ_ROBOT, {2, 2, 2});
  object& obj = generic(OBJ_ROBOT);
  RecordScriptsOf(&obj);
  // Between them these two flags ask for the deform and slow effects checked below.
  const int w = weapon(0x80000 | 0x2000000);
  // The shot is created with the shooter as its parent, which lets the damage be credited to the
  // robot and not to the projectile.
  int n = ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(w), 0, &obj.pos, nullptr, shooter.handle);
  ASSERT_GE(n, 0);
  object& shot = Objects[n];

  script_damage = 0;
  // The script's 0 makes the call return false, as if the hit had been refused.
  EXPECT_FALSE(ApplyDamageToGeneric(&obj, &shot, 2, 10, 0, w));
  EXPECT_FLOAT_EQ(obj.shields, 100);
  EXPECT_FALSE(obj.effects->flags & (EF_DEFORM | EF_SLOWED)) << "no weapon effect either";
  EXPECT_FLOAT_EQ(seen.damaged.damage, 10);
  EXPECT_EQ(seen.damaged.it_handle, shooter.handle) << "credited to the shot's parent";
  EXPECT_EQ(seen.damaged.weapon_handle, shot.handle);
  EXPECT_EQ(seen.damaged.damage_type, 2);

  script_damage = 4;
  EXPECT_TRUE(ApplyDamageToGeneric(&obj, &shot, 2, 10, 0, w));
  EXPECT_FLOAT_EQ(obj.shields, 96);
  EXPECT_TRUE(obj.effects->flags & EF_DEFORM);
  EXPECT_TRUE(obj.effects->flags & EF_SLOWED);
  // Takes the callback out again, so that later tests run without it.
  InstallScriptRecorder(nullptr);
}

TEST_F(Damage, MultiplayerGenericDamage) {
  GameModeFlags = 4;
  Netgame.difficulty = 2;
  Netgame.local_role = LR_CLIENT;
  object& obj = generic(OBJ_ROBOT);
  EXPECT_FALSE(ApplyDamageToGeneric(&obj, nullptr, 1, 10)) << "a client waits for the server's word";
  EXPECT_FLOAT_EQ(obj.shields, 100);
  // The trailing 1 marks damage that came from the server, and only then does the client lower the
  // shields: 100 - 10 = 90.
  EXPECT_TRUE(ApplyDamageToGeneric(&obj, nullptr, 1, 10, 1));
  EXPECT_FLOAT_EQ(obj.shields, 90);
  // Sent with the same server mark as the accepted hit above, so the refusal comes from the object
  // type alone.
  object& powerup = generic(OBJ_POWERUP);
  EXPECT_FALSE(ApplyDamageToGeneric(&powerup, nullptr, 1, 10, 1)) << "powerups are not damaged in network games";

  // The server tells the module and the clients.
  Netgame.local_role = LR_SERVER;
  // Clears what the earlier calls recorded, since the counts below must cover this one hit.
  Calls().lines.clear();
  EXPECT_TRUE(ApplyDamageToGeneric(&obj, nullptr, 1, 10));
  EXPECT_EQ(lines("dll").size(), 1u);
  EXPECT_EQ(lines("dll")[0].rfind("dll 1296 " + hex(obj.handle) + " ffffffff", 0), 0u);
  ASSERT_EQ(lines("mp send").size(), 1u);
  // 2f is the packet type, 47, and f 0 is the length 15 with its low byte first. The struct test
  // further down decodes the whole packet.
  EXPECT_NE(lines("mp send")[0].find("join 13 bytes 2f f 0"), std::string::npos) << lines("mp send")[0];
}

// ---- Damage to players ----

TEST_F(Damage, PlayerDamageScalesAndRefusals) {
  object& pl = ship();
  player& p = Players[0];
  p.armor_scalar = 0.5f;
  Ships[0].damage_scale = 2;
  EXPECT_TRUE(ApplyDamageToPlayer(&pl, nullptr, DAMAGE_MATTER, 10));
  EXPECT_FLOAT_EQ(pl.shields, 90) << "10 x 0.5 x 2";
  EXPECT_FLOAT_EQ(p.damage_flash, 10);
  EXPECT_GE(FindEventByID(EVENT_ID_DAMAGE_FLASH), 0) << "the red flash runs";
  EXPECT_EQ(Music_state.player_hit, 1);

  // Not a player ship.
  object& crate = generic(OBJ_CLUTTER);
  EXPECT_FALSE(ApplyDamageToPlayer(&crate, nullptr, 1, 10));
  EXPECT_FALSE(ApplyDamageToPlayer(nullptr, nullptr, 1, 10));

  // Invulnerable: shields kept; a weapon hit marks the hit and its direction.
  p.flags |= 0x1;
  const int w = weapon(0);
  // The weapon is 4 in front of the ship along z and level with it on the other axes, so the unit
  // direction to it is (0, 0, 1).
  vector at = {5, 5, 9};
  int n = ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(w), 0, &at, nullptr, crate.handle);
  ASSERT_GE(n, 0);
  // False means that no shields were lost, but the call still has an effect: it records the hit
  // and its direction.
  EXPECT_FALSE(ApplyDamageToPlayer(&pl, &Objects[n], DAMAGE_ENERGY, 10, 0, w));
  EXPECT_FLOAT_EQ(pl.shields, 90);
  EXPECT_FLOAT_EQ(p.invul_hit, 1.0f);
  EXPECT_NEAR(p.invul_hit_dir.z, 1.0f, 1e-5);
  // Each obstacle is removed before the next is tried, so that one refusal cannot hide another.
  p.flags &= ~0x1u;

  // Dying: refused.
  p.flags |= PLAYER_FLAGS_DYING;
  EXPECT_FALSE(ApplyDamageToPlayer(&pl, nullptr, DAMAGE_ENERGY, 10));
  EXPECT_FLOAT_EQ(pl.shields, 90);
  p.flags &= ~PLAYER_FLAGS_DYING;

  // The local ship not destroyable: nobody takes damage.
  pl.flags &= ~OF_DESTROYABLE;
  EXPECT_FALSE(ApplyDamageToPlayer(&pl, nullptr, DAMAGE_ENERGY, 10));
  pl.flags |= OF_DESTROYABLE;

  // A weapon's flags act on the player: deform, slow, burn.
  const int napalm = weapon(0x80000 | 0x2000000 | 0x100000, 3, 4);
  n = ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(napalm), 0, &at, nullptr, crate.handle);
  ASSERT_GE(n, 0);
  EXPECT_TRUE(ApplyDamageToPlayer(&pl, &Objects[n], DAMAGE_ENERGY, 1, 0, napalm));
  EXPECT_EQ(pl.effects->flags & (EF_DEFORM | EF_SLOWED | EF_BURNING), EF_DEFORM | EF_SLOWED | EF_BURNING);
  EXPECT_FLOAT_EQ(pl.effects->burn_damage, 3) << "the weapon's damage to players";
  EXPECT_EQ(pl.effects->burn_attacker, crate.handle) << "credited to the shooter";
}

// In a network game the server scales and filters team damage; clients wait for it.
TEST_F(Damage, PlayerDamageInNetworkGames) {
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  object& victim = ship(0);
  object& mate = ship(1, {8, 5, 5});
  // Both players are on one team, so without the 0x200 flag set further down the hit is dropped
  // and the shields stay at 100.
  Players[0].team = Players[1].team = 1;
  EXPECT_FALSE(ApplyDamageToPlayer(&victim, &mate, DAMAGE_MATTER, 10)) << "no team damage";
  EXPECT_FLOAT_EQ(victim.shields, 100);
  Netgame.flags |= 0x200;
  Players[1].damage_scalar = 2;
  // The mate's damage_scalar of 2 doubles the 10: 100 - 20 = 80.
  EXPECT_TRUE(ApplyDamageToPlayer(&victim, &mate, DAMAGE_MATTER, 10));
  EXPECT_FLOAT_EQ(victim.shields, 80) << "the shooter's damage-given scale";
  EXPECT_FLOAT_EQ(Multi_additional_damage[0], 20) << "damage without a weapon waits in the batch";
  EXPECT_EQ(Multi_additional_damage_type[0], DAMAGE_MATTER);
  // Empties the batch by hand, since nothing in this test sends it.
  Multi_additional_damage[0] = 0;

  // A client applies only what the server sent, unscaled.
  Netgame.local_role = LR_CLIENT;
  // Unlike ApplyDamageToGeneric, which returns false on a client, this returns true although the
  // shields stay at 80. The result alone does not say that damage was applied.
  EXPECT_TRUE(ApplyDamageToPlayer(&victim, nullptr, DAMAGE_MATTER, 10));
  EXPECT_FLOAT_EQ(victim.shields, 80);
  // With the server mark the hit lands: 80 - 10 = 70.
  EXPECT_TRUE(ApplyDamageToPlayer(&victim, nullptr, DAMAGE_MATTER, 10, 1));
  EXPECT_FLOAT_EQ(victim.shields, 70);
  EXPECT_EQ(UI_abort_flag, 1) << "a hit closes the local player's menu in a network game";
  UI_abort_flag = 0;
}

TEST_F(Damage, ShieldsBelowZeroKillThePlayerOnce) {
  object& pl = ship();
  // The flash serves as a witness. KillPlayer clears it, so a value other than 0 after the first
  // hit shows that the player was not killed.
  Players[0].damage_flash = 3;
  EXPECT_TRUE(ApplyDamageToPlayer(&pl, nullptr, DAMAGE_MATTER, 100));
  EXPECT_FLOAT_EQ(pl.shields, 0);
  EXPECT_NE(Players[0].damage_flash, 0) << "exactly 0 is alive";
  object& robot = generic(OBJ_ROBOT, {9, 9, 9});
  // One more point takes the shields from 0 to -1, which kills and names the robot as the killer.
  EXPECT_TRUE(ApplyDamageToPlayer(&pl, &robot, DAMAGE_MATTER, 1));
  EXPECT_EQ(Players[0].killer_objnum, OBJNUM(&robot));
  EXPECT_EQ(Players[0].damage_flash, 0) << "KillPlayer clears the flashes";
}

// Each damage type's fixed hit sound at the ship (none for types 0 and 3); an invulnerable ship
// rings with "Metallic Door Hit" unless the damage type is 0.
TEST_F(Damage, HitSoundsByDamageType) {
  ScopedSoundStage stage;
  ASSERT_TRUE(stage.started);
  // The sounds heard since the last clear.
  const auto played = [] {
    std::vector<int> sounds;
    for (const HeardSound& h : Heard_sounds)
      if (h.op == "play3d") sounds.push_back(h.sound);
    return sounds;
  };
  object& pl = ship();
  // Eight calls give only five sounds, because some types are silent. The sounds come in call
  // order, so the list of names below follows rising type numbers.
  for (int type = 0; type <= 7; type++) PlayPlayerDamageSound(&pl, type);
  const std::vector<int> names = played();
  ASSERT_EQ(names.size(), 5u);
  const char* want[] = {"HitEnergy", "HitMatter", "HitConcussion", "HitWall", "VolatileHiss"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(Fixed_sound_names[names[i]], want[i]);
  Heard_sounds.clear();
  // The last argument asks for the hit sound. This call asks for it with no damage, and the next
  // does damage without asking; both must stay silent.
  EXPECT_TRUE(ApplyDamageToPlayer(&pl, nullptr, DAMAGE_MATTER, 0, 0, DAMAGE_NO_WEAPON, true));
  EXPECT_TRUE(played().empty()) << "no sound for no damage";
  EXPECT_TRUE(ApplyDamageToPlayer(&pl, nullptr, DAMAGE_MATTER, 1, 0, DAMAGE_NO_WEAPON, false));
  EXPECT_TRUE(played().empty()) << "sound not asked for";
  Players[0].flags |= 0x1;
  // DAMAGE_NONE is the one type that does not ring on an invulnerable ship, so the silence here
  // and the sound after the next call belong together.
  ApplyDamageToPlayer(&pl, nullptr, DAMAGE_NONE, 5);
  EXPECT_TRUE(played().empty());
  ApplyDamageToPlayer(&pl, nullptr, DAMAGE_ENERGY, 5);
  ASSERT_EQ(played().size(), 1u);
  EXPECT_STREQ(Fixed_sound_names[played()[0]], "Metallic Door Hit");
}

// A ranked server: a suicide costs half a rank point, never below 0.
TEST_F(Damage, RankedSuicideCostsHalfAPoint) {
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  Netgame.flags = 0x20000;
  object& pl = ship();
  Players[0].rank_points = 0.75f;
  // Victim and killer are the same object, which makes it a suicide: 0.75 - 0.5 = 0.25.
  KillPlayer(&pl, &pl, 10, DAMAGE_NO_WEAPON);
  EXPECT_FLOAT_EQ(Players[0].rank_points, 0.25f);
  // 0.25 - 0.5 would be -0.25, so the points stop at 0.
  KillPlayer(&pl, &pl, 10, DAMAGE_NO_WEAPON);
  EXPECT_FLOAT_EQ(Players[0].rank_points, 0);
  // Unranked: nothing changes.
  Netgame.flags = 0;
  Players[0].rank_points = 3;
  KillPlayer(&pl, &pl, 10, DAMAGE_NO_WEAPON);
  EXPECT_FLOAT_EQ(Players[0].rank_points, 3);
}

// ---- Flashes and effects ----

TEST_F(Damage, FlashesFadeAndEnd) {
  object& pl = ship();
  (void)pl;
  // Two hits in a row: the second finds the flash event already running and must not add another.
  DamagePlayerShields(0, 5);
  DamagePlayerShields(0, 5);
  int events = 0;
  for (const GameEvent& e : Game_events) events += e.used && e.id == EVENT_ID_DAMAGE_FLASH;
  EXPECT_EQ(events, 1) << "one flash event at a time";
  DrainPlayerEnergy(0, 4);
  EXPECT_FLOAT_EQ(Players[0].energy_drain_flash, 4);
  EXPECT_GE(FindEventByID(EVENT_ID_ENERGY_FLASH), 0);
  // The flash draws over the fake GL and ends once the amount has fallen away.
  rend_Close();
  std::optional<GlFake> gl;
  gl.emplace();
  ResetDrawingState(640, 480);
  // The hits above left a flash event behind; without this the check that no event remains would
  // find the old one.
  ClearAllEvents();
  // So small that a single call brings it to 0, and FadeDamageFlash then leaves no event behind.
  // The 30 further down outlasts one call, so the event has to be there again.
  Players[0].damage_flash = 0.00001f;
  FadeDamageFlash(0, nullptr);
  EXPECT_EQ(Players[0].damage_flash, 0);
  EXPECT_LT(FindEventByID(EVENT_ID_DAMAGE_FLASH), 0);
  Players[0].damage_flash = 30;
  FadeDamageFlash(0, nullptr);
  EXPECT_GE(FindEventByID(EVENT_ID_DAMAGE_FLASH), 0) << "still running";
  EXPECT_GT(gl->calls().size(), 0u) << "the red flash was drawn";
  ReleaseDrawingState();
  gl.reset();
}

TEST_F(Damage, BurningSlowingAndDeforming) {
  object& obj = generic(OBJ_ROBOT);
  // The two weapons differ only in flag 0x100, which shortens the burn: the first adds about 6.67
  // s and the second 2 s.
  const int long_burn = weapon(0x100000, 3, 4);
  const int short_burn = weapon(0x100000 | 0x100, 3, 4);
  Game_time = 50;
  SetNapalmBurn(&obj, nullptr, long_burn);
  EXPECT_NEAR(obj.effects->burn_time, 6.6666665f, 1e-5);
  // The target is a robot, so the weapon's generic damage of 4 is used and not the 3 for players.
  EXPECT_FLOAT_EQ(obj.effects->burn_damage, 4);
  EXPECT_EQ(obj.effects->burn_attacker, OBJECT_HANDLE_NONE);
  const int32_t sound = obj.effects->burn_sound;
  SetNapalmBurn(&obj, nullptr, short_burn);
  EXPECT_NEAR(obj.effects->burn_time, 8.6666665f, 1e-5);
  // 8.67 + 6.67 would be 15.33 s, so the time is cut to 10.
  SetNapalmBurn(&obj, nullptr, long_burn);
  EXPECT_FLOAT_EQ(obj.effects->burn_time, 10) << "capped";
  EXPECT_EQ(obj.effects->burn_sound, sound) << "no second burning sound";

  SlowObject(&obj);
  EXPECT_FLOAT_EQ(obj.effects->slow_scale, 0.8f);
  SlowObject(&obj);
  EXPECT_FLOAT_EQ(obj.effects->slow_scale, 0.6f);
  // Each hit takes off 0.2, as 0.8 and 0.6 show. The next gives 0.4, and after that the scale is
  // held at 0.3.
  for (int i = 0; i < 5; i++) SlowObject(&obj);
  EXPECT_FLOAT_EQ(obj.effects->slow_scale, 0.3f);

  DeformObject(&obj);
  EXPECT_TRUE(obj.effects->flags & EF_DEFORM);
  EXPECT_FLOAT_EQ(obj.effects->deform_time, 1.0f);
  EXPECT_FLOAT_EQ(obj.effects->deform_amount, 0.3f);

  // No effects record: nothing, and no crash.
  object& bare = generic(OBJ_CLUTTER);
  // The record is freed before its pointer is cleared, so the memory is not lost while the object
  // looks like one without effects.
  free(bare.effects);
  bare.effects = nullptr;
  SetNapalmBurn(&bare, nullptr, long_burn);
  SlowObject(&bare);
  DeformObject(&bare);
  // Weapon numbers that name no usable record; the two calls only have to return.
  SetNapalmBurn(&obj, nullptr, 255);
  SetNapalmBurn(&obj, nullptr, -7);
}

// ---- Death choices ----

// The choice of KillObject from a pinned seed, against the model of the generator.
TEST_F(Damage, DeathChoicesFollowTheDrawsFromAPinnedSeed) {
  // One row of a kind's death table: what happens, the range of the delay in seconds and the
  // chance in percent.
  struct Entry {
    uint32_t flags;
    float min, max;
    uint8_t chance;
  };
  struct Case {
    const char* name;
    Entry entries[4];
    int seed;
  } cases[] = {
      {"entry 0 always", {{DF_DELAY_SMOKES, 1, 3, 100}, {}, {}, {}}, 11},
      {"entry 2 by chance",
       {{DF_DELAY_SPARKS, 1, 2, 10}, {DF_DELAY_SMOKES, 2, 2, 10}, {DF_DELAY_FIRE, 4, 8, 80}, {}},
       5},
      {"no chances: default", {{DF_DELAY_SMOKES, 1, 3, 0}, {}, {}, {}}, 7},
      {"all-ones flags: default", {{DF_USE_DEFAULT, 1, 3, 100}, {}, {}, {}}, 3},
  };
  camera_viewer();
  for (const Case& c : cases) {
    // Six seeds in a row per case, so that one lucky draw cannot decide it.
    for (int seed = c.seed; seed < c.seed + 6; seed++) {
      object& obj = generic(OBJ_CLUTTER);
      // A size other than 1 lets rings_of_size tell this object's ring from the blue one.
      obj.size = 3;
      object_info& oi = Object_info[obj.id];
      for (int i = 0; i < 4; i++) {
        oi.death_types[i] = {c.entries[i].flags, c.entries[i].min, c.entries[i].max};
        oi.death_chances[i] = c.entries[i].chance;
      }
      // The model: the entry draw, the delay draw of a chosen entry, then the default's draw.
      ModelRand r{static_cast<uint32_t>(seed)};
      // The draw runs from 0 to 32767, so pick runs from 1 to 100. Starting at 1 matters: an entry
      // with chance 0 can then not be chosen.
      int pick = ((r.next() * 100) >> 15) + 1;
      uint32_t want_flags = 0;
      float want_delay = 0;
      bool chosen = false;
      for (int i = 0; i < 4; i++) {
        if (pick <= c.entries[i].chance) {
          // The delay draw is made even for an entry that turns out to be DF_USE_DEFAULT. Leaving
          // it out would shift the default's own draw by one.
          float d = c.entries[i].min + static_cast<float>(r.next()) * (c.entries[i].max - c.entries[i].min) / 32767.0f;
          if (c.entries[i].flags != DF_USE_DEFAULT) {
            want_flags = c.entries[i].flags;
            want_delay = d;
            chosen = true;
          }
          break;
        }
        // Takes off the chance just passed, so each entry is compared with its own share. With
        // chances 10, 10 and 80 a draw of 16384 gives pick 51, then 41, then 31, and 31 is within
        // 80, so entry 2 is chosen.
        pick -= c.entries[i].chance;
      }
      // The two sets of flags differ only in bit 0x80; one draw in three that is divisible by 3
      // selects the larger.
      if (!chosen) want_flags = r.next() % 3 == 0 ? 0x330e0 : 0x33060;
      // Seeded after the object is made, so that only KillObject's own draws count from here.
      game_srand(seed);
      Calls().lines.clear();
      KillObject(&obj, nullptr, 10);
      ASSERT_TRUE(obj.flags & OF_DYING) << c.name;
      // A delay leaves the object in the dying state with the choice stored in it; with no delay
      // the choice can only be seen from its effects.
      if (want_delay > 0) {
        EXPECT_EQ(obj.control_type, CT_DYING) << c.name;
        EXPECT_EQ(obj.type_state.dying.death_flags, want_flags) << c.name;
        EXPECT_FLOAT_EQ(obj.type_state.dying.death_delay, want_delay) << c.name;
      } else {
        // Immediate: the explosion runs now, by the flags (a ring only with DF_BLAST_RING).
        EXPECT_TRUE(obj.flags & OF_DEAD) << c.name << " seed " << seed;
        EXPECT_EQ(rings_of_size(3) > 0, bool(want_flags & DF_BLAST_RING)) << c.name << " seed " << seed;
      }
      ObjDelete(OBJNUM(&obj));
      // Fireballs and shockwaves are cleared after each seed, or a ring from an earlier death
      // would be counted for the next.
      for (int i = 0; i <= Highest_object_index; i++)
        if (Objects[i].type == OBJ_FIREBALL || Objects[i].type == OBJ_SHOCKWAVE) ObjDelete(i);
    }
  }
}

// The default death of robots: special and plain paths from the draws, against the model.
TEST_F(Damage, DefaultDeathOfRobots) {
  for (int seed = 1; seed < 40; seed++) {
    for (uint8_t movement : {MT_PHYSICS, MT_WALKING, MT_NONE}) {
      object& obj = generic(OBJ_ROBOT);
      obj.movement_type = movement;
      obj.control_type = CT_NONE;
      ModelRand r{static_cast<uint32_t>(seed)};
      uint32_t flags = 0;
      float delay = 0;
      const int a = r.next();
      // Walkers take the special path when the last digit of the draw is 0 to 5, six in ten; other
      // movement types take it one time in three.
      const bool special = movement == MT_WALKING ? a % 10 <= 5 : a % 3 == 0;
      if (special) {
        const int b = r.next();
        // Half of the physics robots try a death animation instead of sparks. The other movement
        // types get sparks whatever the draw, but the draw is still made.
        if ((b & 1) || movement != MT_PHYSICS) {
          flags = DF_DELAY_SPARKS;
          delay = 3;
        } else {
          delay = 0;  // the kind has no animation table
        }
        // On the special path the larger set of flags comes up one time in eight, against one in
        // three on the plain path below.
        flags |= (r.next() & 7) == 0 ? 0x330e0 : 0x33060;
      } else {
        flags = r.next() % 3 == 0 ? 0x330e0 : 0x33060;
      }
      game_srand(seed);
      uint32_t got_flags = 0;
      // Starts at -1, a value the model does not produce, so a delay left unwritten would show.
      float got_delay = -1;
      ChooseDefaultDeath(&obj, &got_flags, &got_delay);
      EXPECT_EQ(got_flags, flags) << "seed " << seed << " movement " << int(movement);
      EXPECT_FLOAT_EQ(got_delay, delay) << "seed " << seed;
      // Equal results could still hide an extra draw; equal seeds prove that both sides drew
      // equally often.
      EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), r.seed) << "as many draws as the model";
      ObjDelete(OBJNUM(&obj));
    }
  }
  // An upside-down walker falls without a second draw.
  object& walker = generic(OBJ_ROBOT);
  walker.movement_type = MT_WALKING;
  walker.orient.uvec = {0, -1, 0};
  for (int seed = 1; seed < 20; seed++) {
    ModelRand r{static_cast<uint32_t>(seed)};
    // Seeds that lead to the plain path are skipped, since the fall belongs to the special path.
    if (r.next() % 10 > 5) continue;
    game_srand(seed);
    uint32_t flags = 0;
    float delay = -1;
    ChooseDefaultDeath(&walker, &flags, &delay);
    EXPECT_EQ(flags & (DF_DELAY_FALLS | DF_DELAY_SPARKS), DF_DELAY_FALLS) << seed;
    EXPECT_FLOAT_EQ(delay, 0) << "no animation table";
  }
}

TEST_F(Damage, DeathAnimationTime) {
  object& obj = generic(OBJ_ROBOT, {5, 5, 5}, true);
  ASSERT_NE(Object_info[obj.id].anim, nullptr);
  ASSERT_NE(obj.ai, nullptr);
  obj.control_type = CT_AI;
  // Picks row 1 of the animation table, the row that gets its death entry below.
  obj.ai->movement_class = 1;
  EXPECT_FLOAT_EQ(GetDeathAnimTime(&obj), 0) << "no death animation in the row";
  Object_info[obj.id].anim[1][AS_DEATH] = {0, 10, 2.0f, 0, 0};
  obj.anim_start_frame = 0;
  obj.anim_end_frame = 10;
  obj.anim_frame = 5;
  obj.anim_time = 4;
  // The death animation's 2 s, a fixed 0.25 s, and what is left of the current animation: frame 5
  // of 0 to 10 leaves half of its 4 s, which is 2 s.
  EXPECT_FLOAT_EQ(GetDeathAnimTime(&obj), 2.0f + 0.25f + 2.0f);
  // Half of 40 s would be 20 s, so the limit of 3 s applies.
  obj.anim_time = 40;
  EXPECT_FLOAT_EQ(GetDeathAnimTime(&obj), 2.0f + 0.25f + 3.0f) << "at most 3 s more";
  // A range of no frames has no share left to work out, so only 2 + 0.25 remains.
  obj.anim_start_frame = obj.anim_end_frame = 10;
  EXPECT_FLOAT_EQ(GetDeathAnimTime(&obj), 2.25f) << "equal start and end frames add nothing";
  obj.control_type = CT_NONE;
  EXPECT_FLOAT_EQ(GetDeathAnimTime(&obj), 0);

  // A dying AI robot with a death animation plays it.
  obj.control_type = CT_AI;
  // The control type becomes CT_DYING_AI here, where objects without a death animation get
  // CT_DYING.
  KillObject(&obj, nullptr, 5, DF_DELAY_SMOKES, 2.0f);
  EXPECT_EQ(obj.control_type, CT_DYING_AI);
}

// ---- The dying state ----

TEST_F(Damage, DyingStateForEachFlag) {
  struct Case {
    uint32_t flags;
    uint32_t phys_flags;  // 0: unchanged
    bool fading;
    const char* call;  // a death effect made now ("death sound", "death fireball"), or null
  } cases[] = {
      {DF_DELAY_SPARKS, 0, false, nullptr},        {DF_DELAY_FALLS, 0x84, false, nullptr},
      {DF_LOSES_CONTROL, 0x10080, false, nullptr}, {DF_LOSES_CONTROL | DF_FIREBALL, 0x10080, false, "death fireball"},
      {DF_FADES_WHILE_DYING, 0, true, nullptr},    {DF_SOUND_AT_START, 0, false, "death sound"},
  };
  ScopedSoundStage stage;
  ASSERT_TRUE(stage.started);
  for (const Case& c : cases) {
    object& killer = ship();
    object& obj = generic(OBJ_ROBOT, {8, 5, 5});  // apart from the killer, so a sound names one of them
    obj.size = 4;
    // Sounds and visual effects are cleared just before the kill, so what is counted afterwards
    // was made by the kill itself.
    Heard_sounds.clear();
    VisEffectDeleteAll();
    obj.movement_type = MT_PHYSICS;
    // A starting value that shows whether the flags were replaced: 0x84 and 0x10080 do not contain
    // 0x1, and the cases marked 0 must keep it.
    obj.phys.phys_flags = 0x1;
    vm_SetIdentity(&obj.orient);
    Calls().lines.clear();
    EXPECT_EQ(KillObject(&obj, &killer, 5, c.flags, 2.5f), 0);
    EXPECT_EQ(obj.control_type, CT_DYING) << hex(c.flags);
    EXPECT_EQ(obj.type_state.dying.death_flags, c.flags);
    EXPECT_FLOAT_EQ(obj.type_state.dying.death_delay, 2.5f);
    EXPECT_EQ(obj.type_state.dying.killer_player, 0) << "killed by player 0";
    EXPECT_FLOAT_EQ(obj.type_state.dying.last_spark_time, -1);
    EXPECT_FLOAT_EQ(obj.type_state.dying.last_smoke_time, -1);
    EXPECT_EQ(obj.phys.phys_flags, c.phys_flags ? c.phys_flags : 0x1u) << hex(c.flags);
    EXPECT_EQ(bool(obj.effects->flags & EF_FADING_OUT), c.fading) << hex(c.flags);
    if (c.fading) {
      EXPECT_FLOAT_EQ(obj.effects->fade_total, 2.5f);
    }
    std::vector<std::string> made;
    // The sound is traced back to the object at its position. That works because the killer and
    // the victim stand 3 apart.
    for (const HeardSound& h : Heard_sounds)
      if (h.op == "play3d" && h.priority == 3) made.push_back("death sound slot " + std::to_string(ObjectAtSound(h)));
    if (Num_vis_effects > 0) made.push_back("death fireball slot " + slot_of(&obj));
    if (c.call) {
      EXPECT_EQ(made, std::vector<std::string>{std::string(c.call) + " slot " + slot_of(&obj)});
    } else {
      EXPECT_TRUE(made.empty()) << hex(c.flags);
    }
    EXPECT_FALSE(obj.flags & OF_DEAD) << "the explosion waits for the delay";
    // A second kill changes nothing.
    KillObject(&obj, nullptr, 5, DF_FIREBALL, 0);
    EXPECT_EQ(obj.type_state.dying.death_flags, c.flags);
    ObjDelete(OBJNUM(&obj));
    ObjDelete(OBJNUM(&killer));
  }
}

TEST_F(Damage, LosingControlThrowsAndSpinsFromTheDraws) {
  object& obj = generic(OBJ_ROBOT);
  vm_SetIdentity(&obj.orient);
  game_srand(21);
  ModelRand r{21};
  // The draws must come in the order x, y, z and then the upward speed. 16383 minus a draw runs
  // from 16383 to -16384, so x and z turn at up to about 40000 either way and y at up to about
  // 60000.
  float rx = (16383 - r.next()) * 40000.0f / 16383.0f;
  float ry = (16383 - r.next()) * 60000.0f / 16383.0f;
  float rz = (16383 - r.next()) * 40000.0f / 16383.0f;
  // The remainder is 0 to 14, so the speed runs from (0 + 20) x 2 = 40 to (42 + 20) x 2 = 124.
  float up = static_cast<float>(((r.next() % 15) * 3 + 20) * 2);
  SetLoseControlDeathPhysics(&obj, true);
  EXPECT_FLOAT_EQ(obj.phys.rotvel.x, rx);
  EXPECT_FLOAT_EQ(obj.phys.rotvel.y, ry);
  EXPECT_FLOAT_EQ(obj.phys.rotvel.z, rz);
  EXPECT_FLOAT_EQ(obj.phys.velocity.y, up);
  EXPECT_GE(up, 40);
  EXPECT_LE(up, 124);
  EXPECT_FLOAT_EQ(obj.phys.mass, 50000);
  EXPECT_EQ(obj.movement_type, MT_PHYSICS);

  // A walker that falls stops turning, loses its speed into the ground and is pushed off it.
  object& walker = generic(OBJ_ROBOT);
  vm_SetIdentity(&walker.orient);
  walker.movement_type = MT_WALKING;
  walker.phys.velocity = {1, -5, 0};
  walker.phys.rotvel = {100, 100, 100};
  walker.phys.mass = 3;
  game_srand(4);
  ModelRand w{4};
  // Between 3 and 8.
  float push = w.next() / 32767.0f * 5.0f + 3.0f;
  SetFallingDeathPhysics(&walker);
  EXPECT_EQ(walker.phys.phys_flags, 0x40084u);
  // The old speed of -5 is dropped before the push and not added to it, while the sideways speed
  // of 1 is kept.
  EXPECT_FLOAT_EQ(walker.phys.velocity.y, push);
  EXPECT_FLOAT_EQ(walker.phys.velocity.x, 1);
  EXPECT_FLOAT_EQ(walker.phys.rotvel.x, 0);
  // Raised from the 3 set above.
  EXPECT_FLOAT_EQ(walker.phys.mass, 20);
  EXPECT_EQ(walker.movement_type, MT_PHYSICS);
}

// Without a delay, a blast-ring death queues 0 to 2 more rings 0.1 s apart; a player's kill scores.
TEST_F(Damage, ImmediateDeathWithBlastRings) {
  int seen_counts[3] = {};
  camera_viewer();
  for (int seed = 1; seed < 30; seed++) {
    // Events and fireballs from the previous seed are removed, since both are counted below.
    ClearAllEvents();
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type == OBJ_FIREBALL || Objects[i].type == OBJ_SHOCKWAVE) ObjDelete(i);
    object& obj = generic(OBJ_CLUTTER);
    obj.size = 7;
    ModelRand r{static_cast<uint32_t>(seed)};
    // With the flags and the delay given, the first draw of the kill is the number of extra rings.
    const int extra = r.next() % 3;
    seen_counts[extra]++;
    game_srand(seed);
    Calls().lines.clear();
    KillObject(&obj, nullptr, 4, DF_BLAST_RING | DF_FIREBALL, 0);
    std::vector<float> delays;
    // Other events may be waiting as well, so only those that call BlastRingEvent are taken.
    for (const GameEvent& e : Game_events)
      if (e.used && e.type == OBJECT_EVENT && e.callback == BlastRingEvent) delays.push_back(e.end_time - e.start_time);
    ASSERT_EQ(static_cast<int>(delays.size()), extra) << seed;
    // The first ring is due after 0.1 s and the second after 0.2 s.
    for (int i = 0; i < extra; i++) EXPECT_NEAR(delays[i], 0.1f * i + 0.1f, 1e-5);
    EXPECT_TRUE(obj.flags & OF_DEAD) << "exploded at once";
    EXPECT_EQ(rings_of_size(7), 1) << "the explosion's own ring";
    // The rings fire from their own copy after the object is gone.
    ObjDelete(OBJNUM(&obj));
    // One second is past the longest delay of 0.2 s, so a single pass fires every ring still
    // waiting.
    Game_time += 1;
    ProcessNormalEvents();
    EXPECT_EQ(rings_of_size(7), 1 + extra) << seed;
  }
  // The product is above 0 only when each of the three counts is, so the seeds have covered 0, 1
  // and 2 extra rings.
  EXPECT_GT(seen_counts[0] * seen_counts[1] * seen_counts[2], 0) << "every count comes up";
}

TEST_F(Damage, KilledDoorStaysOpen) {
  ClearKitRooms();
  ASSERT_TRUE(MakeDoorRoom(0, 1));
  InitDoors();
  const int d = AllocDoor();
  ASSERT_GE(d, 0);
  // A flag of the door table. The DF_FIREBALL passed to KillObject below is a death flag, although
  // the prefix is the same.
  Doors[d].flags = DF_DESTROYABLE;
  Doors[d].hit_points = 50;
  Doors[d].model_handle = -1;
  ASSERT_TRUE(DoorwayAttach(1, d));
  // The doorway has to be on the active list first, or the check at the end that the list is empty
  // would prove nothing.
  ASSERT_TRUE(AddActiveDoorway(1));
  vector pos = {22, 10, 10};
  int n = ObjCreate(OBJ_DOOR, static_cast<uint16_t>(d), 1, &pos);
  ASSERT_GE(n, 0);
  // The door's number picks the door record, but it is the object's room, 1, that leads to the
  // doorway being changed.
  KillObject(&Objects[n], nullptr, 10, DF_FIREBALL, 0);
  const doorway* dw = Room_table[1].doorway;
  EXPECT_TRUE(dw->flags & DWF_DESTROYED);
  EXPECT_FLOAT_EQ(dw->position, 1.0f);
  EXPECT_EQ(dw->state, DWS_STOPPED);
  EXPECT_EQ(Num_active_doorways, 0) << "off the active list";
}

// ---- Packets ----

// The bytes of the last "mp send" line.
std::string sent_bytes(const std::vector<std::string>& sends) {
  // Nothing sent gives an empty string, which the caller's ASSERT_FALSE turns into a clear
  // failure.
  if (sends.empty()) return "";
  const std::string& l = sends.back();
  // The 6 skips the word "bytes" and the space after it, leaving the hex bytes alone.
  return l.substr(l.find("bytes ") + 6);
}

TEST_F(Damage, RobotDamageAndExplodePacketsDecodeWithStruct) {
  GameModeFlags = 4;
  Netgame.difficulty = 2;
  Netgame.local_role = LR_SERVER;
  object& shooter = ship();
  object& obj = generic(OBJ_ROBOT, {9, 9, 9});
  Calls().lines.clear();
  const int w = weapon(0);
  // 12.5, like the 3.5 and 1.25 used below, is exact in binary, so Python prints the same digits.
  ASSERT_TRUE(ApplyDamageToGeneric(&obj, &shooter, 1, 12.5f, 0, w));
  const std::string damage = sent_bytes(lines("mp send"));
  game_srand(77);
  ModelRand r{77};
  // The server draws one number, sends it and goes on from it as its new seed. A receiver that
  // seeds with it can make the same draws.
  const int seed = r.next();
  Calls().lines.clear();
  KillObject(&obj, &shooter, 3.5f, DF_FIREBALL | DF_BREAKS_APART, 1.25f);
  EXPECT_EQ(Game_rand_seed, seed) << "the game continues from the seed it sent";
  const std::string explode = sent_bytes(lines("mp send"));
  ASSERT_FALSE(damage.empty());
  ASSERT_FALSE(explode.empty());
  // The leading < means low byte first and no padding, so the formats cover 1+2+2+2+4+4 = 15 and
  // 1+2+2+2+4+4+4+2 = 21 bytes. struct.unpack raises an error for any other size, and the exit
  // code then fails the test.
  const std::string program =
      "import struct\n"
      "def b(s): return bytes(int(x, 16) for x in s.split())\n"
      "d = b('" +
      damage +
      "')\n"
      "print(len(d), *struct.unpack('<BHHHfi', d))\n"
      "e = b('" +
      explode +
      "')\n"
      "print(len(e), *struct.unpack('<BHHHfIfH', e))\n";
  ProcessResult res = run_python(program);
  ASSERT_EQ(res.exit_code, 0) << res.err;
  char want[256];
  // Each line starts with the byte count, followed by the packet type, 47 or 48, and the length
  // stored in the packet. Count and stored length must agree.
  snprintf(want, sizeof want, "15 47 15 %d %d 12.5 %d\n21 48 21 %d %d 3.5 %u 1.25 %d\n", OBJNUM(&obj), OBJNUM(&shooter),
           w, OBJNUM(&obj), OBJNUM(&shooter), DF_FIREBALL | DF_BREAKS_APART, seed);
  EXPECT_EQ(res.out, want);
}

// ---- Hostile values ----

TEST_F(Damage, HostileObjectsAndWeaponIds) {
  EXPECT_FALSE(ApplyDamageToGeneric(nullptr, nullptr, 1, 1));
  EXPECT_FALSE(ApplyDamageToPlayer(nullptr, nullptr, 1, 1));
  KillObject(nullptr, nullptr, 1);
  EXPECT_EQ(KillObject(nullptr, nullptr, 1, 0, 0), 0);
  KillPlayer(nullptr, nullptr, 1, 255);
  EXPECT_FLOAT_EQ(GetDeathAnimTime(nullptr), 0);
  DamagePlayerShields(-1, 5);
  // MAX_PLAYERS is the first number past the end, where a check that is off by one would let it
  // through.
  DamagePlayerShields(MAX_PLAYERS, 5);
  DrainPlayerEnergy(99, 5);
  object& obj = generic(OBJ_ROBOT);
  // A bad weapon number does not cancel the hit: each of the four still returns true, and at 1
  // point apiece the robot stays well alive.
  for (int id : {-1, 200, 255, 100000}) EXPECT_TRUE(ApplyDamageToGeneric(&obj, nullptr, 1, 1, 0, id));
  object& pl = ship();
  pl.id = MAX_PLAYERS + 3;  // a ship naming a slot that does not exist
  EXPECT_FALSE(ApplyDamageToPlayer(&pl, nullptr, 1, 1));
}

}  // namespace
}  // namespace ks_test
