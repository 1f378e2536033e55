// The collision responses with recording fakes: the pair dispatch by types, the reports to level
// goals, the game module and scripts, weapon hits on objects, ships and walls by weapon flags and
// surfaces, crash sounds and damage by speed, the bounce and bump impulses against a rigid-body
// model worked out in Python, burning spread, marker texts, and hostile parent chains and model
// face numbers.
#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ai/ai_record.h"
#include "files/texture.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/level_goals.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/collide.h"
#include "physics/collide_table.h"
#include "physics/fvi.h"
#include "physics/physics_sim.h"
#include "physics/tests/fvi_test_kit.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "player/player.h"
#include "player/player_death.h"
#include "tables/weapon.h"
#include "player/weapon_fire.h"
#include "render/polymodel.h"
#include "services/game_module.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "tests/support/sound_fake.h"
#include "tests/support/output_capture.h"
#include "tests/support/process.h"
#include "tests/support/script_recorder.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "view/hud.h"
#include "view/render_mine.h"
#include "view/screen_mode.h"
#include "view/view_objects.h"
#include "world/level_file.h"
#include "world/room.h"

namespace {

using fvi_kit::PlaceObject;

// Surface flags of textures as the responses read them.
constexpr uint32_t VOLATILE = 0x1, WATER = 0x2, FORCEFIELD = 0x20, LIGHT = 0x80, GLASS = 0x100000, LAVA = 0x20000000,
                   CRUMBLING = 0x40000000;
// These three numbers differ from the fixed sounds the tests look for (5, 11, 15, 17, 29, 40, 46,
// 47 and 48), so a count of one of them can come only from a weapon made by Kind. A new number
// chosen here must keep clear of those.
constexpr int IMPACT_SOUND = 30, DAMAGE_SOUND = 31, BOUNCE_SOUND = 32;

// One placed sound as the recording output heard it. The object is looked up from the sound's
// place at the moment of play, and is null when nothing stands there, so tests that read it must
// place the object where the sound is expected.
struct SoundPlay {
  int sound, priority;
  object* obj;
  float volume;
};
// An AI notification as the notified object's scripts saw it.
struct Notice {
  object* obj;
  int kind;
  uint32_t it;  // the object it is about
};
// What the game module was handed, copied out of the dllinfo during the event. Handles are signed
// here, so tests cast the unsigned object handles before comparing; a wall hit, which has no
// second object, reports -1 in the second one.
struct ModuleEvent {
  int event;
  int32_t me, it;
  float speed;
  int32_t room, face;
};

// Everything the recorders have collected since the last reset. Tests with several cases assign an
// empty value at the top of a case; without that the counts run on from the case before. The
// object pointers lead into the object table, whose slots are reused after a reset, so they mean
// something just for the current case.
struct Seen {
  std::vector<SoundPlay> sounds;
  std::vector<Notice> notices;
  std::vector<ModuleEvent> module;
  std::vector<std::string> hud;
  std::vector<std::string> scripts;  // "<objnum> collide <it handle>"
  int Sounds(int sound) const {
    // The comparison yields 0 or 1 and is added to the count, so this counts the plays of one
    // number, whatever their volume, priority or object.
    int n = 0;
    for (const SoundPlay& s : sounds) n += s.sound == sound;
    return n;
  }
  // Crash sounds (15). A player's ship that takes damage also plays its own hit sound, which the
  // sound tables of these tests give the same number at priority 4; that one is not a crash.
  int Crashes() const {
    int n = 0;
    for (const SoundPlay& s : sounds) n += s.sound == 15 && s.priority != 4;
    return n;
  }
  // Returns the first crash in order of play, or null when there was none. Callers assert on the
  // result before they read volume or priority. The priority test is the same as in Crashes and
  // must stay so, or a ship's own hit sound would be taken for a crash.
  const SoundPlay* Crash() const {
    for (const SoundPlay& s : sounds)
      if (s.sound == 15 && s.priority != 4) return &s;
    return nullptr;
  }
  const SoundPlay* Sound(int sound) const {
    for (const SoundPlay& s : sounds)
      if (s.sound == sound) return &s;
    return nullptr;
  }
  int Notices(const object* obj, int kind) const {
    int n = 0;
    for (const Notice& s : notices) n += s.obj == obj && s.kind == kind;
    return n;
  }
  // Gives the first matching notification, so a test can also check whom it was about; null means
  // that the object's scripts were not told.
  const Notice* Notified(const object* obj, int kind) const {
    for (const Notice& s : notices)
      if (s.obj == obj && s.kind == kind) return &s;
    return nullptr;
  }
  int Events(int event) const {
    int n = 0;
    for (const ModuleEvent& e : module) n += e.event == event;
    return n;
  }
};
// Has static storage so that the recording lambdas reach it without captures. The fixture and the
// tests clear it by assignment, which leaves its members at the same addresses.
Seen g_seen;

// The common ground of the tests: a clean object table, one box room, recorders for sounds,
// notifications, module events and messages, and helpers that build the objects to collide. Much
// of the state is global to the program, so SetUp gives it known values and TearDown puts it back
// for whichever test runs next.
class Collide : public ::testing::Test {
 protected:
  // Optional so that the stage can be built late in SetUp, once rooms and objects exist, and ended
  // first in TearDown, while they still do.
  std::optional<ks_test::ScopedSoundStage> stage_;
  void SetUp() override {
    ks_test::ClearKitRooms();
    InitObjects();
    collide_init_table();
    angle_InitTables();
    InitTextures();
    InitWeapons();
    GameModeFlags = 0;
    Netgame.local_role = LR_CLIENT;
    Game_difficulty = 2;
    // Starts well above zero, since times kept in a fresh player begin at 0: a ship's first crash
    // then falls outside the tenth of a second in which a repeated one is silent.
    Game_time = 10;
    // The frame length turns damage per second into damage per hit. A beam of 10 a second takes 10
    // * 0.05 = 0.5 from a robot, and one of 6 a second takes 0.3 from a ship.
    Frametime = 0.05f;
    Player_object = Viewer_object = nullptr;
    Player_num = 0;
    // With -1 the level has no forcefield sound of its own. The hazard test relies on this: such a
    // forcefield hurts and plays sound 17, while one with a level sound plays that and does no
    // damage.
    Level_forcefield_sound = -1;
    Level_glass_break_sound = -1;
    Damage_request = 0;
    Damage_request_type = 0;
    Collide_direct_report = 0;
    for (player& p : Players) p = player{};
    g_seen = {};
    // Room 0 spans 0 to 200 on each axis, which is why the wall tests put their objects at x = 199
    // and the contact point at x = 200. An assertion that fails in SetUp keeps the test body from
    // running.
    ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {200, 200, 200}));
    ks_test::BuildKitBoxes();
    // Sounds play for real on the recording output, heard from near the walls the tests hit.
    stage_.emplace(vector{125, 50, 50}, 0, [](const ks_test::HeardSound& h) {
      if (h.op != "play3d") return;  // placed sounds; the ship's own 2D sounds are not watched here
      // A result below zero means no object at the sound's place, and is recorded as a null object
      // instead of being used as an index.
      const int at = ks_test::ObjectAtSound(h);
      g_seen.sounds.push_back({h.sound, h.priority, at >= 0 ? &Objects[at] : nullptr, h.volume});
    });
    ASSERT_TRUE(stage_->started);
    // Gives the sounds different reaches, so that a noise radius tells which sound it was taken
    // from: sound 11 carries 111, sound 15 carries 115, and a crash at volume 0.125 makes a noise
    // of 0.125 * 115 = 14.375.
    for (int i = 0; i < MAX_SOUNDS; i++) Sounds[i].max_distance = 100.0f + static_cast<float>(i);

    // The AI tells the scripts of the objects bound to this recorder what it was notified of.
    static const ks_test::script_event_calls scripts{
        [](object* obj, int event, ScriptEventInfo* info) {
          if (event == SEV_AI_NOTIFY) {
            g_seen.notices.push_back({obj, info->ai_notify.notify_type, info->ai_notify.it_handle});
          }
          return 1;
        },
        nullptr, nullptr, nullptr};
    // Objects are heard here only after a test binds them with RecordScriptsOf; notices about an
    // unbound object never reach the list. A test may install its own calls instead, and then the
    // list of notices stays empty.
    ks_test::InstallScriptRecorder(&scripts);
    static const game_module_calls module{[](int event, dllinfo* info) {
      g_seen.module.push_back(
          {event, info->subject_handle, info->other_handle, info->hit_speed, info->hit_room, info->hit_face});
    }};
    GameModuleInstallTestCalls(&module);
    static const view_object_calls view{nullptr, [](const char* text) { g_seen.hud.push_back(text); }, nullptr};
    ViewObjectsInstallTestCalls(&view);
    ResetScorches();
  }
  // The sound stage goes first and the recording calls are taken out before the game module is
  // freed, so nothing done while clearing up is recorded. The weapon table is set up afresh
  // because Kind takes a new slot on each call and returns none.
  void TearDown() override {
    stage_.reset();
    GameModuleInstallTestCalls(nullptr);
    FreeGameDLL();
    ViewObjectsInstallTestCalls(nullptr);
    ResetScorches();
    ks_test::InstallScriptRecorder(nullptr);
    fvi_kit::ResetObjects();
    ks_test::ClearKitRooms();
    InitWeapons();
    for (player& p : Players) p = player{};
    GameModeFlags = 0;
    Netgame.local_role = LR_CLIENT;
    Player_object = Viewer_object = nullptr;
    Game_time = 0;
    Collide_direct_report = 0;
  }

  // Makes this machine the server of a network game and loads the module, which the event checks
  // need. The assertion leaves just this helper when it fails; the calling test goes on and then
  // fails on its event counts.
  static void NetServer() {
    GameModeFlags = 4;
    Netgame.local_role = LR_SERVER;
    ASSERT_EQ(LoadGameDLL("kit", 1), 1);
  }

  // An object of the type moved by physics, mass 1, shields 100, destroyable.
  static object& Body(uint8_t type, vector pos, vector vel = {0, 0, 0}, float size = 2) {
    // Objects go into room 0, the one SetUp builds. The table slot may have served an earlier
    // case, so the fields the responses depend on are all written below instead of being taken as
    // zero.
    const int on = PlaceObject(type, pos, size, 0);
    EXPECT_GE(on, 0);
    object& o = Objects[on];
    // A live handle (the handle 0 of slot 0's first use reads as none).
    o.handle = static_cast<uint32_t>(on) + HANDLE_COUNT_INCREMENT;
    o.id = 1;  // robots 0 and 2 are guide robots
    o.movement_type = MT_PHYSICS;
    o.control_type = CT_NONE;
    o.phys.mass = 1;
    o.phys.velocity = vel;
    // Full restitution makes a bounce give back the whole speed along the normal, so a body that
    // comes in at 10 leaves at 10. Tests of other values overwrite it after the call.
    o.phys.restitution = 1;
    // Minus one means unlimited bounces for objects that bounce. Shot replaces it with 0, because
    // a weapon's death on a hit depends on this count.
    o.phys.bounces_left = -1;
    o.shields = 100;
    o.flags |= OF_DESTROYABLE;
    o.type_state = {};
    return o;
  }

  // A player's ship of slot `slot` whose damage lands on its shields.
  static object& Ship(int slot, vector pos, vector vel = {0, 0, 0}) {
    object& s = Body(OBJ_PLAYER, pos, vel);
    // The id of a player's object is its slot in Players, and objnum below leads back from the
    // slot to the object. Both must agree, since damage, crash times and death are kept in the
    // slot. Slot 0 is the local player here, as SetUp leaves Player_num at 0.
    s.id = static_cast<uint16_t>(slot);
    Players[slot].objnum = OBJNUM(&s);
    // Scalars of 1 leave damage unscaled, so the figures in the test tables can be compared
    // directly with the loss of shields.
    Players[slot].armor_scalar = 1;
    Players[slot].damage_scalar = 1;
    Players[slot].ship_index = -1;
    return s;
  }

  // A weapon kind with the sounds of this test and the flags; its number.
  static int Kind(uint32_t flags, float generic = 10, float player = 6) {
    // Each call takes a fresh weapon slot, so changing the kind of one case cannot touch
    // another's. The two default damages differ on purpose: a robot left with 90 shields was dealt
    // the generic damage, a ship left with 94 the player damage.
    const int k = AllocWeapon();
    EXPECT_GE(k, 0);
    weapon& w = Weapons[k];
    std::snprintf(w.name, sizeof w.name, "kit weapon %d", k);
    w.flags = flags;
    w.generic_damage = generic;
    w.player_damage = player;
    w.sounds[WSI_IMPACT] = IMPACT_SOUND;
    w.sounds[WSI_IMPACT_DAMAGE] = DAMAGE_SOUND;
    w.sounds[WSI_BOUNCE] = BOUNCE_SOUND;
    return k;
  }

  // A shot of the kind fired by parent (a handle, -1 none).
  static object& Shot(int kind, vector pos, vector vel, uint32_t parent, uint32_t phys_flags = 0) {
    // Built on Body, so a shot has mass 1 and moves by physics, but it has no bounces left and
    // therefore dies on a plain hit. The flags are assigned, not added, and a damage scale of 1
    // keeps the kind's damage as it is.
    object& w = Body(OBJ_WEAPON, pos, vel, 0.5f);
    w.id = static_cast<uint16_t>(kind);
    w.parent = parent;
    w.phys.phys_flags = phys_flags;
    w.phys.bounces_left = 0;
    w.type_state.weapon.weapon_damage_scale = 1;
    return w;
  }

  // Stands far from the places where the tests collide things, so it takes no part in the hit. It
  // is under AI control so that it can be notified of its weapon's hit; a test that wants to see
  // this must also bind it to the recorder.
  static object& Shooter() {
    object& r = Body(OBJ_ROBOT, {10, 10, 10});
    r.control_type = CT_AI;
    return r;
  }

  // Two robots right beside the maker, whose hearing brackets a noise radius r: the first hears a
  // noise of radius r, the second only a louder one. Their records are kept here, since the tests
  // reset the object table without freeing.
  struct Ears {
    object *low, *high;
    // True when the noise woke the first robot and not the second, which puts its radius between
    // 0.99 and 1.01 times the expected one. A missing noise fails on the first half, one that is
    // too loud on the second.
    bool Exactly() const { return low->ai->awareness >= AWARE_ALERT && high->ai->awareness < AWARE_ALERT; }
    bool Silent() const { return low->ai->awareness < AWARE_ALERT && high->ai->awareness < AWARE_ALERT; }
  };
  static Ears EarsBeside(const object& maker, float r) {
    // The records are shared by all calls, so a second call overwrites what an earlier Ears looks
    // at. Read a result before asking for new ears.
    static ai_record records[2];
    object* ears[2];
    for (int i = 0; i < 2; i++) {
      records[i] = ai_record{};
      // The value is the distance to the maker, 0.01, divided by the radius at which this robot
      // should begin to hear. For r = 100 the first gets 0.01 / 99 and the second 0.01 / 101, so a
      // noise of radius 100 reaches the first and falls short for the second.
      records[i].behaviour_params[7] = 0.01f / ((i ? 1.01f : 0.99f) * r);
      const int placed = PlaceObject(OBJ_ROBOT, maker.pos + vector{0.01f, 0, 0}, 0.0f, maker.room);
      if (placed < 0) abort();  // a full object table: the test cannot go on
      ears[i] = &Objects[placed];
      ears[i]->handle = static_cast<uint32_t>(OBJNUM(ears[i])) + HANDLE_COUNT_INCREMENT;
      ears[i]->control_type = CT_AI;
      ears[i]->ai = &records[i];
    }
    return {ears[0], ears[1]};
  }

  // Sends the pair through the dispatch with the contact halfway between the centres and no
  // detailed hit result. The default normal points from b back to a when b lies to the +x; it is
  // not turned round when a caller swaps the two.
  static void Meet(object& a, object& b, vector n = {-1, 0, 0}) {
    const vector point = (a.pos + b.pos) * 0.5f;
    collide_object_with_object(&a, &b, &point, &n, nullptr);
  }
};

// Compares exactly, without a tolerance, because it is used to show that a velocity or a normal
// was not touched at all.
bool Same(const vector& a, const vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// ---- The pair dispatch ----

enum Response { NOTHING, BUMP, BUMP_DAMAGE, BUMP_SOUND, HIT_OBJECT, HIT_PLAYER, MARKER };

// Runs one meeting for each row in a fresh object table and tells the responses apart by their
// traces: changed velocities, the crash sound, notification 22 to the heavy object, notification 6
// to the shooter, or a message. Most pairs stand in the table both ways round, since the response
// must find its roles whichever object comes first.
TEST_F(Collide, EachPairOfTypesGetsItsResponse) {
  struct Case {
    uint8_t a, b;
    Response response;
    bool a_is_heavy;  // for BUMP_DAMAGE: a is the heavy object (else b), for hits: a is the target
  };
  const Case cases[] = {
      {OBJ_ROBOT, OBJ_PLAYER, BUMP_DAMAGE, true},
      {OBJ_ROBOT, OBJ_WEAPON, HIT_OBJECT, true},
      {OBJ_PLAYER, OBJ_ROBOT, BUMP_DAMAGE, false},
      {OBJ_PLAYER, OBJ_CLUTTER, BUMP_DAMAGE, false},
      {OBJ_PLAYER, OBJ_BUILDING, BUMP_DAMAGE, false},
      {OBJ_PLAYER, OBJ_DOOR, BUMP_DAMAGE, false},
      {OBJ_PLAYER, OBJ_ROOM, BUMP_DAMAGE, false},
      {OBJ_PLAYER, OBJ_PLAYER, BUMP_SOUND, false},
      {OBJ_PLAYER, OBJ_WEAPON, HIT_PLAYER, true},
      {OBJ_PLAYER, OBJ_POWERUP, NOTHING, false},
      {OBJ_PLAYER, OBJ_MARKER, MARKER, true},
      {OBJ_WEAPON, OBJ_ROBOT, HIT_OBJECT, false},
      {OBJ_WEAPON, OBJ_CLUTTER, HIT_OBJECT, false},
      {OBJ_WEAPON, OBJ_BUILDING, HIT_OBJECT, false},
      {OBJ_WEAPON, OBJ_DOOR, HIT_OBJECT, false},
      {OBJ_WEAPON, OBJ_ROOM, HIT_OBJECT, false},
      {OBJ_WEAPON, OBJ_PLAYER, HIT_PLAYER, false},
      {OBJ_WEAPON, OBJ_POWERUP, NOTHING, false},
      {OBJ_VIEWER, OBJ_ROOM, BUMP_DAMAGE, false},
      {OBJ_POWERUP, OBJ_PLAYER, NOTHING, false},
      {OBJ_POWERUP, OBJ_WEAPON, NOTHING, false},
      {OBJ_CLUTTER, OBJ_PLAYER, BUMP_DAMAGE, true},
      {OBJ_DOOR, OBJ_PLAYER, BUMP_DAMAGE, true},
      {OBJ_ROOM, OBJ_PLAYER, BUMP_DAMAGE, true},
      {OBJ_BUILDING, OBJ_WEAPON, HIT_OBJECT, true},
      {OBJ_ROOM, OBJ_WEAPON, HIT_OBJECT, true},
      {OBJ_ROOM, OBJ_VIEWER, BUMP_DAMAGE, true},
      {OBJ_MARKER, OBJ_PLAYER, MARKER, false},
      {OBJ_ROBOT, OBJ_ROBOT, BUMP, false},
      {OBJ_CLUTTER, OBJ_ROBOT, BUMP, false},
      {OBJ_WEAPON, OBJ_WEAPON, BUMP, false},
      {OBJ_ROBOT, OBJ_CLUTTER, BUMP, false},
      {OBJ_POWERUP, OBJ_POWERUP, BUMP, false},
      {OBJ_DEBRIS, OBJ_ROBOT, BUMP, false},
  };
  // A kind without damage, so that a hit row is judged by its notices, sounds and the shot's death
  // and not by what the target loses.
  const int kind = Kind(0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " meets " + std::to_string(c.b));
    // The table is emptied before the record is cleared and new objects are made, so that no
    // object, noise or notice of the last row can count for this one.
    fvi_kit::ResetObjects();
    g_seen = {};
    object& shooter = Shooter();
    // a moves at 50 toward b, which rests to its +x.
    object& a = Body(c.a, {100, 50, 50}, {50, 0, 0});
    object& b = Body(c.b, {103, 50, 50});
    for (object* o : {&a, &b}) {
      // The local player's ship (0) unless the other ship of the pair is.
      if (o->type == OBJ_PLAYER) o->id = (o == &a || a.type != OBJ_PLAYER) ? 0 : 1;
      // Body knows nothing of weapons, so the fields Shot would set are filled in here. The parent
      // matters most: without it there is no shooter to be told of the hit.
      if (o->type == OBJ_WEAPON) {
        o->id = static_cast<uint16_t>(kind);
        o->parent = shooter.handle;
        o->type_state.weapon.weapon_damage_scale = 1;
      } else if (o->type != OBJ_PLAYER && o->type != OBJ_MARKER) {
        o->control_type = CT_AI;  // bumped heavy objects tell their AI
      }
      if (o->type == OBJ_MARKER) o->id = 3;
    }
    std::snprintf(Marker_messages[3], MARKER_MESSAGE_LEN, "%s", "over here");
    // Done after types, ids and control are settled. All three are bound, so a notice to the wrong
    // object of the pair would be seen too.
    for (object* o : {&a, &b, &shooter}) ks_test::RecordScriptsOf(o);
    object& light_one = c.a_is_heavy ? b : a;
    // The listeners stand beside the lighter object, which is expected to make the noise. A
    // closing speed of 50 gives a crash of volume 0.125, hence an eighth of the reach of sound 15.
    // They must be placed before the meeting, or they would miss it.
    const Ears ears = EarsBeside(light_one, 0.125f * Sounds[15].max_distance);
    // Copies taken before the meeting; the object references show the velocities as the response
    // leaves them.
    const vector va = a.phys.velocity, vb = b.phys.velocity;
    Meet(a, b);

    object& heavy = c.a_is_heavy ? a : b;
    object& light = c.a_is_heavy ? b : a;
    const bool velocities_changed = !Same(a.phys.velocity, va) || !Same(b.phys.velocity, vb);
    const bool crash_sound = g_seen.Crash() != nullptr;
    switch (c.response) {
      case NOTHING:
        EXPECT_FALSE(velocities_changed);
        EXPECT_TRUE(g_seen.sounds.empty());
        EXPECT_TRUE(g_seen.notices.empty());
        break;
      case BUMP:
        EXPECT_TRUE(velocities_changed);
        EXPECT_FALSE(crash_sound);
        // Bumps between two lesser objects still exchange momentum, but neither side's AI may be
        // told and no crash may sound. This is what sets the row apart from BUMP_DAMAGE.
        EXPECT_EQ(g_seen.Notices(&a, 22) + g_seen.Notices(&b, 22), 0);
        break;
      case BUMP_DAMAGE: {
        // The heavy object's AI hears of the bump and tells its scripts (a room has none to tell).
        const Notice* n = g_seen.Notified(&heavy, 22);
        EXPECT_EQ(n != nullptr, heavy.type != OBJ_ROOM);
        if (n) {
          EXPECT_EQ(n->it, light.handle);
        }
        ASSERT_TRUE(crash_sound);
        EXPECT_NEAR(g_seen.Crash()->volume, 0.125f, 1e-5);
        EXPECT_TRUE(ears.Exactly()) << "the ship makes a noise as far as the crash is heard";
        break;
      }
      case BUMP_SOUND:
        ASSERT_TRUE(crash_sound);
        EXPECT_NEAR(g_seen.Crash()->volume, 0.125f, 1e-5);
        EXPECT_TRUE(velocities_changed);
        break;
      case HIT_OBJECT:
      case HIT_PLAYER: {
        object& target = c.a_is_heavy ? a : b;
        object& shot = c.a_is_heavy ? b : a;
        const Notice* n = g_seen.Notified(&shooter, 6);
        ASSERT_TRUE(n) << "the shooter's AI hears its weapon hit";
        EXPECT_EQ(n->it, target.handle);
        EXPECT_TRUE(shot.flags & OF_DEAD);
        // The impact sound belongs to hits on objects. A ship that is hit must not play it, so the
        // expected count there is zero and not merely unchecked.
        EXPECT_EQ(g_seen.Sounds(IMPACT_SOUND), c.response == HIT_OBJECT ? 1 : 0);
        break;
      }
      case MARKER:
        ASSERT_EQ(g_seen.hud.size(), 1u);
        EXPECT_EQ(g_seen.hud[0], "Marker: over here");
        EXPECT_FALSE(velocities_changed);
        break;
    }
  }
}

TEST_F(Collide, MeetingsAreToldToScriptsAndInANetworkGameToTheModuleOncePerSecondForPowerups) {
  // The pointer stays good when g_seen is assigned anew below, because assignment replaces the
  // vector's contents and not the vector itself. It is static so that the lambda can use it
  // without a capture.
  static std::vector<std::string>* log = &g_seen.scripts;
  static const ks_test::script_event_calls scripts{
      [](object* obj, int event, ScriptEventInfo* info) {
        if (event == SEV_COLLIDE)
          log->push_back(std::to_string(OBJNUM(obj)) + " collide " + std::to_string(info->collide.it_handle));
        return 0x3;
      },
      nullptr, nullptr, nullptr};
  // Takes the place of the calls installed by SetUp, so this test sees collide events and no AI
  // notifications. TearDown removes whichever calls are installed last.
  ks_test::InstallScriptRecorder(&scripts);
  object& ship = Ship(0, {100, 50, 50}, {50, 0, 0});
  object& powerup = Body(OBJ_POWERUP, {103, 50, 50});
  object& robot = Body(OBJ_ROBOT, {100, 60, 50}, {50, 0, 0});
  ks_test::RecordScriptsOf(&robot);
  ks_test::RecordScriptsOf(&powerup);

  // A single-player game: the scripts of both, each told of the other; no module.
  Meet(robot, powerup);
  ASSERT_EQ(g_seen.scripts.size(), 2u);
  EXPECT_EQ(g_seen.scripts[0], std::to_string(OBJNUM(&robot)) + " collide " + std::to_string(powerup.handle));
  EXPECT_EQ(g_seen.scripts[1], std::to_string(OBJNUM(&powerup)) + " collide " + std::to_string(robot.handle));
  EXPECT_TRUE(g_seen.module.empty());

  // A network game: the module twice (each as "me"), then quiet for a second.
  NetServer();
  struct Step {
    float time;
    int events, scripts;
  };
  // (Of the two, only the powerup has scripts here.)
  const Step steps[] = {{20, 2, 1}, {20.5f, 0, 0}, {20.99f, 0, 0}, {21.01f, 2, 1}};
  // The second is counted from the last meeting that was told, not from the last one that
  // happened. After the report at 20 the meetings at 20.5 and 20.99 are silent, yet 21.01 reports
  // again although it comes just 0.02 after a silent one. The scripts fall silent together with
  // the module.
  for (const Step& s : steps) {
    g_seen = {};
    Game_time = s.time;
    Meet(ship, powerup);
    EXPECT_EQ(g_seen.Events(0x502), s.events) << s.time;
    EXPECT_EQ(static_cast<int>(g_seen.scripts.size()), s.scripts) << s.time;
    if (s.events == 2) {
      EXPECT_EQ(g_seen.module[0].me, static_cast<int32_t>(ship.handle));
      EXPECT_EQ(g_seen.module[0].it, static_cast<int32_t>(powerup.handle));
      EXPECT_EQ(g_seen.module[1].me, static_cast<int32_t>(powerup.handle));
    }
  }
  // Another object is not quiet toward the powerup.
  g_seen = {};
  // The clock still stands at 21.01, the moment at which ship 0 and the powerup were last
  // reported. Two events now show that the quiet time does not belong to the powerup alone.
  object& other = Ship(1, {100, 60, 50});
  Meet(other, powerup);
  EXPECT_EQ(g_seen.Events(0x502), 2);

  // A dying player's ship tells neither the module nor the scripts.
  g_seen = {};
  // Far beyond any quiet second, so that the silence below can come only from the dying flag.
  Game_time = 40;
  Players[0].flags |= PLAYER_FLAGS_DYING;
  Meet(ship, powerup);
  EXPECT_EQ(g_seen.Events(0x502), 0);
  EXPECT_TRUE(g_seen.scripts.empty());
}

TEST_F(Collide, APickedUpPowerupMakesANoiseAndOmegaCountsOnlyWhenReported) {
  object& ship = Ship(0, {100, 50, 50});
  object& powerup = Body(OBJ_POWERUP, {103, 50, 50});
  // Sound 11 has a reach of 111 in these tests, and the listeners are set to that radius. They are
  // placed beside the ship, as the noise is checked at its place and not at the powerup's far
  // side.
  const Ears ears = EarsBeside(ship, Sounds[11].max_distance);
  Meet(ship, powerup);
  EXPECT_TRUE(ears.Silent()) << "not picked up";
  // Setting the flag by hand stands in for a pickup, which nothing in this test performs. The
  // second meeting passes the pair in the other order, so that order is covered too.
  powerup.flags |= OF_DEAD;
  Meet(powerup, ship);
  EXPECT_TRUE(ears.Exactly()) << "heard as far as the pickup sound carries";

  // Weapon number 9 reaching a robot through a simulation is ignored.
  Weapons[9].used = 1;
  object& robot = Body(OBJ_ROBOT, {50, 50, 50});
  object& beam = Shot(9, {47, 50, 50}, {100, 0, 0}, Shooter().handle);
  g_seen = {};
  Meet(beam, robot);
  EXPECT_TRUE(g_seen.notices.empty());
  EXPECT_FALSE(beam.flags & OF_DEAD);
  EXPECT_FLOAT_EQ(robot.shields, 100);
  // The same meeting now counts, because the hit is marked as reported directly. The flag is
  // global and would let hits of this weapon through in later tests as well, so SetUp and TearDown
  // both clear it.
  Collide_direct_report = 1;
  Meet(beam, robot);
  EXPECT_TRUE(beam.flags & OF_DEAD);
}

TEST_F(Collide, LevelGoalsHearOfTouchesAndOfHitsByAPlayersWeaponsThroughTheirParents) {
  // Makes an active goal with one unfinished item that names the object, and returns the goal's
  // number. The condition says whether a touch or a hit completes it; the item is filled in
  // through pointers, and a null pointer leaves that part out, as the reader below does.
  auto goal = [](int32_t condition, uint32_t handle) {
    const int g = Level_goals.NewGoal();
    int32_t f = static_cast<int32_t>(LGF_ACTIVE) | condition;
    Level_goals.GoalFlags(g, LGO_SET, &f, false);
    const int k = Level_goals.GoalNewItem(g);
    uint8_t type = LIT_OBJECT, done = 0;
    int32_t h = static_cast<int32_t>(handle);
    Level_goals.GoalItem(g, k, LGO_SET, &type, &h, &done);
    return g;
  };
  auto done = [](int g) {
    uint8_t d = 0;
    Level_goals.GoalItem(g, 0, LGO_GET, nullptr, nullptr, &d);
    return d != 0;
  };
  object& ship = Ship(0, {100, 50, 50});
  object& robot = Body(OBJ_ROBOT, {150, 50, 50});
  const int kind = Kind(0, 0, 0);
  struct Case {
    const char* what;
    uint32_t mark;
    int32_t condition;
    int chain;         // weapons between the hit weapon and its top (-1: the ship meets itself)
    bool ship_on_top;  // the chain ends at the ship
    bool informed;
  };
  const Case cases[] = {
      {"touch mark, touched by the ship", OF_GOAL_FLAG_10, LIT_COND_OBJECT_TOUCHED, -1, true, true},
      {"hit mark, met by the ship: a hit", OF_GOAL_FLAG_20, LIT_COND_OBJECT_HIT, -1, true, true},
      {"hit mark, the ship's shot", OF_GOAL_FLAG_20, LIT_COND_OBJECT_HIT, 0, true, true},
      {"hit mark, the shot of the ship's shot's child", OF_GOAL_FLAG_20, LIT_COND_OBJECT_HIT, 3, true, true},
      {"hit mark, a robot's shot", OF_GOAL_FLAG_20, LIT_COND_OBJECT_HIT, 0, false, false},
      {"touch mark, the ship's shot", OF_GOAL_FLAG_10, LIT_COND_OBJECT_TOUCHED, 0, true, false},
      {"no mark", 0, LIT_COND_OBJECT_TOUCHED, -1, true, false},
  };
  for (const Case& c : cases) {
    Level_goals.RemoveAllGoals();
    // Both marks are removed before the row's own is set, as the same robot serves all rows and a
    // mark left over would let the wrong condition through.
    robot.flags = (robot.flags & ~(OF_GOAL_FLAG_10 | OF_GOAL_FLAG_20)) | c.mark;
    const int g = goal(c.condition, robot.handle);
    object* other = &ship;
    if (c.chain >= 0) {
      uint32_t parent = c.ship_on_top ? ship.handle : Shooter().handle;
      // Each weapon made here has the one before as its parent, starting from the ship or a robot.
      // With a chain of 3 the hitting shot is the fourth weapon, and the ship is found after
      // walking past three others; with 0 the shot's parent is the ship itself.
      for (int i = 0; i < c.chain; i++) parent = Shot(kind, {20, 20, 20}, {0, 0, 0}, parent).handle;
      other = &Shot(kind, {30, 30, 30}, {0, 0, 0}, parent);
    }
    collide_inform_goals(&robot, other);
    EXPECT_EQ(done(g), c.informed) << c.what;
  }
  Level_goals.RemoveAllGoals();

  // A parent chain that loops back on itself is walked a bounded number of steps.
  object& w1 = Shot(kind, {40, 40, 40}, {0, 0, 0}, 0);
  object& w2 = Shot(kind, {41, 40, 40}, {0, 0, 0}, w1.handle);
  w1.parent = w2.handle;
  object& self = Shot(kind, {42, 40, 40}, {0, 0, 0}, 0);
  self.parent = self.handle;
  // The mark is needed for the parents to be walked at all in the calls below, since the last row
  // left the robot without one. They have no expectation after them: what they check is that the
  // looped chains and the null objects let the call return.
  robot.flags |= OF_GOAL_FLAG_20;
  collide_inform_goals(&robot, &w2);
  collide_inform_goals(&robot, &self);
  collide_inform_goals(&robot, nullptr);
  collide_inform_goals(nullptr, &self);
}

TEST_F(Collide, MarkerTextsAreShownToTheLocalPlayerAsTextNeverAsAFormat) {
  object& ship = Ship(0, {100, 50, 50});
  object& other_ship = Ship(1, {100, 80, 50});
  object& marker = Body(OBJ_MARKER, {103, 50, 50});
  // The id picks the entry of Marker_messages that is shown, so the texts below are written to
  // entry 5.
  marker.id = 5;
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  // The longest text the message shows is 39 characters. The unterminated entry further down
  // confirms the limit from the other side: filled to its last byte, it is also cut to 39.
  const std::string full(39, 'm');
  const Case cases[] = {
      {"plain", "blue door", "Marker: blue door"},
      {"format directives", "%s%n%x", "Marker: %s%n%x"},
      {"the longest text", full, "Marker: " + full},
  };
  for (const Case& c : cases) {
    g_seen = {};
    std::snprintf(Marker_messages[5], MARKER_MESSAGE_LEN, "%s", c.text.c_str());
    collide_player_marker(&ship, &marker);
    ASSERT_EQ(g_seen.hud.size(), 1u) << c.what;
    EXPECT_EQ(g_seen.hud[0], c.shown) << c.what;
  }
  // A table entry without its terminator (a faulty peer) is cut at the entry's end.
  std::memset(Marker_messages[5], '%', MARKER_MESSAGE_LEN);
  // The entry is now full of percent signs and has no terminator, so this call checks two things
  // at once: that reading stops at the entry's end, and that the text is not taken for a format.
  g_seen = {};
  collide_player_marker(&ship, &marker);
  ASSERT_EQ(g_seen.hud.size(), 1u);
  EXPECT_EQ(g_seen.hud[0], "Marker: " + std::string(39, '%'));
  // Another player's ship, or a marker id beyond the table, shows nothing.
  g_seen = {};
  collide_player_marker(&other_ship, &marker);
  // The id is changed only after the other ship has been tried, so that first call is silent
  // because of the ship and the second, with the local ship, because of the id.
  marker.id = 5000;
  collide_player_marker(&ship, &marker);
  EXPECT_TRUE(g_seen.hud.empty());
}

// ---- Weapon hits ----

TEST_F(Collide, WeaponHitsOnObjectsByWeaponFlags) {
  // DIES sets the dead flag, FLIES_ON leaves the weapon moving by physics, and STICKS keeps it
  // alive but links it to the target. The last two are told apart by the movement type, since
  // neither is dead.
  enum Fate { DIES, FLIES_ON, STICKS };
  struct Case {
    const char* what;
    uint32_t weapon_flags;
    uint32_t phys_flags;
    uint8_t target_lighting;
    bool model_hit;
    float damage;  // taken by the target
    Fate fate;
    bool sparks_drawn;  // a game random number was drawn for the sparks
  };
  const Case cases[] = {
      {"plain shot", 0, 0, LT_NONE, false, 10, DIES, true},
      {"continuous beam: per second, no bump, lives", WF_BEAM, 0, LT_NONE, false, 10 * 0.05f, FLIES_ON, false},
      {"persistent shot passes through", 0, PF_PERSISTENT, LT_NONE, false, 10, FLIES_ON, true},
      {"persistent shot stops at a door", 0, PF_PERSISTENT, LT_LIGHTMAPS, false, 10, DIES, true},
      {"sticking shot on a model face", 0, PF_STICK, LT_NONE, true, 10, STICKS, true},
      {"sticking shot without a model-face hit dies", 0, PF_STICK, LT_NONE, false, 10, DIES, true},
  };
  for (const Case& c : cases) {
    fvi_kit::ResetObjects();
    g_seen = {};
    const int kind = Kind(c.weapon_flags);
    object& robot = Body(OBJ_ROBOT, {100, 50, 50});
    // The target remains a robot by type in the door row; the lighting type alone makes it count
    // as a door and stop the persistent shot.
    robot.lighting_type = c.target_lighting;
    robot.control_type = CT_AI;
    object& shooter = Shooter();
    object& w = Shot(kind, {97, 50, 50}, {100, 0, 0}, shooter.handle, c.phys_flags);
    ks_test::RecordScriptsOf(&robot);
    const Ears ears = EarsBeside(w, Sounds[IMPACT_SOUND].max_distance);
    // Zeroed first, then given a hit on submodel 1 with a local point and axes. These are offered
    // in every row, so the row without a model face shows that the hit kind decides whether a shot
    // may stick, not the presence of a local point.
    fvi_result res{};
    res.hit_kind[0] = c.model_hit ? HK_MODEL_FACE : HK_OBJECT;
    res.hit_submodel = 1;
    res.hit_local_point = {0.5f, 0.25f, 2};
    res.hit_local_fvec = {0, 0, 1};
    res.hit_local_uvec = {0, 1, 0};
    const vector point{98, 50, 50}, n{-1, 0, 0};
    // Comparing the seed before and after shows whether a game random number was drawn, without
    // drawing one here. It has to be read after the objects are built, just before the hit, to
    // cover the response alone.
    const int seed = Game_rand_seed;
    collide_object_hit_by_weapon(&robot, &w, &point, &n, false, &res);
    EXPECT_NEAR(robot.shields, 100 - c.damage, 1e-4) << c.what;
    EXPECT_EQ(g_seen.Sounds(IMPACT_SOUND), 1) << c.what;
    EXPECT_EQ(g_seen.Sounds(DAMAGE_SOUND), 1) << c.what;
    EXPECT_EQ(g_seen.Sound(DAMAGE_SOUND)->priority, 4) << c.what;
    EXPECT_EQ(Game_rand_seed != seed, c.sparks_drawn) << c.what;
    ASSERT_TRUE(g_seen.Notified(&robot, AIN_HIT_BY_WEAPON)) << c.what;
    EXPECT_EQ(g_seen.Notified(&robot, AIN_HIT_BY_WEAPON)->it, w.handle) << c.what;
    EXPECT_TRUE(ears.Silent()) << c.what << ": a shot's noise (activity 0) wakes nobody";
    switch (c.fate) {
      case DIES: EXPECT_TRUE(w.flags & OF_DEAD) << c.what; break;
      case FLIES_ON:
        EXPECT_FALSE(w.flags & OF_DEAD) << c.what;
        EXPECT_EQ(w.movement_type, MT_PHYSICS) << c.what;
        break;
      case STICKS:
        EXPECT_FALSE(w.flags & OF_DEAD) << c.what;
        EXPECT_EQ(w.movement_type, MT_OBJ_LINKED) << c.what;
        // The link must hold the target's handle and the submodel and local point from the hit
        // result, so that the stuck weapon keeps its place on that part of the model.
        EXPECT_EQ(w.link.parent_handle, robot.handle) << c.what;
        EXPECT_EQ(w.link.submodel, 1) << c.what;
        EXPECT_FLOAT_EQ(w.link.rel_pos.z, 2) << c.what;
        break;
    }
    // The bump: the robot is pushed along the shot's way unless the beam only burns.
    EXPECT_EQ(robot.phys.velocity.x > 0, (c.weapon_flags & WF_BEAM) == 0) << c.what;
  }
}

TEST_F(Collide, WeaponHitsOnShipsApplyThePlayersDamage) {
  struct Case {
    const char* what;
    uint32_t weapon_flags, phys_flags;
    float shields_left;
    bool dies;
  };
  const Case cases[] = {
      {"shot", 0, 0, 100 - 6, true},
      {"beam", WF_BEAM, 0, 100 - 6 * 0.05f, false},
      {"persistent shot", 0, PF_PERSISTENT, 100 - 6, false},
  };
  for (const Case& c : cases) {
    fvi_kit::ResetObjects();
    g_seen = {};
    object& ship = Ship(1, {100, 50, 50});
    // The kind keeps its defaults, so the losses in the table are the player damage of 6 and not
    // the generic 10. The beam takes 6 * 0.05 = 0.3, which leaves 99.7.
    object& w = Shot(Kind(c.weapon_flags), {97, 50, 50}, {100, 0, 0}, Shooter().handle, c.phys_flags);
    const vector point{98, 50, 50}, n{1, 0, 0};
    collide_player_hit_by_weapon(&ship, &w, &point, &n, true, nullptr);
    EXPECT_NEAR(ship.shields, c.shields_left, 1e-4) << c.what;
    EXPECT_EQ((w.flags & OF_DEAD) != 0, c.dies) << c.what;
    ASSERT_TRUE(g_seen.Sound(DAMAGE_SOUND)) << c.what;
    // A ship plays the damage sound at priority 2, where the objects of the test above play it at
    // 4.
    EXPECT_EQ(g_seen.Sound(DAMAGE_SOUND)->priority, 2) << c.what;
    EXPECT_EQ(g_seen.Sounds(IMPACT_SOUND), 0) << c.what;
  }
}

TEST_F(Collide, ADyingTargetsTimeShortensAndDoorsAndNetworkGamesLimitChildren) {
  object& robot = Body(OBJ_ROBOT, {100, 50, 50});
  robot.flags |= OF_DYING;
  // A delay of 4 seconds must come out as 4 * 0.975 = 3.9 after one hit. The dying flag is set
  // first, as it tells the response that this part of the type state is in use.
  robot.type_state.dying.death_delay = 4;
  object& w = Shot(Kind(0), {97, 50, 50}, {100, 0, 0}, 0);
  const vector point{98, 50, 50}, n{-1, 0, 0};
  collide_object_hit_by_weapon(&robot, &w, &point, &n, false, nullptr);
  EXPECT_FLOAT_EQ(robot.type_state.dying.death_delay, 4 * 0.975f);
  // Hostile weapon numbers: a shot whose kind is not in the table only bumps and dies.
  object& stray = Shot(0, {97, 50, 50}, {100, 0, 0}, 0);
  // Far beyond the weapon table, so a response that used it as an index unchecked would read
  // outside. The shot then meets a robot and a ship, which go through separate functions that each
  // need the check.
  stray.id = 60000;
  collide_object_hit_by_weapon(&robot, &stray, &point, &n, false, nullptr);
  collide_player_hit_by_weapon(&Ship(0, {50, 50, 50}), &stray, &point, &n, false, nullptr);
  EXPECT_TRUE(stray.flags & OF_DEAD);
}

// Adds a wall whose surface the tests can choose: they rewrite the flags of texture 0, which the
// box faces carry, and then hit the +x face. The flags belong to the global texture table and
// outlast a test, so they are saved and put back.
class CollideWalls : public Collide {
 protected:
  void SetUp() override {
    Collide::SetUp();
    saved_flags_ = Textures[0].flags;
  }
  void TearDown() override {
    Textures[0].flags = saved_flags_;
    // Clears the mark of a shot-out light. This and the texture flags come before the base
    // TearDown, which clears the rooms and with them the face written to here.
    Room_table[0].faces[ks_test::KIT_BOX_MAX_X].flags &= ~0x80;
    Collide::TearDown();
  }
  // A wall hit of the weapon on the box's +x face.
  static bool HitWall(object& w, float cosine = 1) {
    // The contact lies on the face at x = 200 and the normal points back into the room. The hit
    // speed is always 100, and a cosine of 1 means head on. The result is the response's own: true
    // when the simulation is to bounce or stop the weapon.
    const vector fp{200, 50, 50}, n{-1, 0, 0};
    return collide_object_with_wall(&w, 100, 0, ks_test::KIT_BOX_MAX_X, &fp, &n, cosine);
  }
  uint32_t saved_flags_ = 0;
};

TEST_F(CollideWalls, WeaponWallHitsBySurface) {
  struct Case {
    const char* what;
    uint32_t surface, weapon_flags;
    bool responds;  // the simulation bounces or stops the weapon
    bool dies;
    int sound;  // heard at the weapon, 0 none
    bool scorched;
  };
  // The rows come in contrasts. The same forcefield turns back a shot without WF_EXPLODES and lets
  // one with it burst as on a plain wall; liquids and volatile surfaces kill the shot without the
  // impact sound or a scorch. The light row must stay last, because the check after the loop needs
  // the light it has shot out.
  const Case cases[] = {
      {"plain wall", 0, 0, true, true, IMPACT_SOUND, true},
      {"forcefield turns an energy shot back", FORCEFIELD, 0, true, false, 17, false},
      {"forcefield does not stop matter", FORCEFIELD, WF_EXPLODES, true, true, IMPACT_SOUND, true},
      {"water swallows it", WATER, 0, true, true, 48, false},
      {"lava swallows it", LAVA, 0, true, true, 47, false},
      {"a volatile surface swallows it", VOLATILE, 0, true, true, 47, false},
      {"crumbling rock", CRUMBLING, 0, true, true, IMPACT_SOUND, true},
      {"glass without a portal is a wall", GLASS, WF_EXPLODES, true, true, IMPACT_SOUND, true},
      {"a light is shot out", LIGHT, 0, true, true, 5, true},
  };
  // A slot of its own lets the scorch be recognised by its texture, apart from the texture the
  // wall itself has.
  const int scorch_texture = AllocateTextureSlot();
  ASSERT_GE(scorch_texture, 0);
  for (const Case& c : cases) {
    fvi_kit::ResetObjects();
    g_seen = {};
    ResetScorches();
    face& wall = Room_table[0].faces[ks_test::KIT_BOX_MAX_X];
    // A face remembers that it is scorched apart from the ring of marks, so resetting the ring is
    // not enough; without this line a row that expects no scorch would see the flag of an earlier
    // one.
    wall.flags &= static_cast<uint16_t>(~FF_SCORCHED);
    // Removes every surface flag the rows use and adds the row's own, while the texture's
    // remaining flags are kept as they were.
    Textures[0].flags =
        (saved_flags_ & ~(VOLATILE | WATER | FORCEFIELD | LIGHT | GLASS | LAVA | CRUMBLING)) | c.surface;
    // The light row sets this flag on the face. Cleared here, it cannot make a fresh light look
    // shot out already.
    Room_table[0].faces[ks_test::KIT_BOX_MAX_X].flags &= ~0x80;
    const int kind = Kind(c.weapon_flags);
    Weapons[kind].scorch_image = static_cast<int16_t>(scorch_texture);
    Weapons[kind].scorch_size = 2;
    object& w = Shot(kind, {199, 50, 50}, {100, 0, 0}, 0);
    EXPECT_EQ(HitWall(w), c.responds) << c.what;
    EXPECT_EQ((w.flags & OF_DEAD) != 0, c.dies) << c.what;
    if (c.sound) {
      EXPECT_GE(g_seen.Sounds(c.sound), 1) << c.what;
    }
    // The mark lands in the view's ring, keyed by the face and its room, and flags the face.
    EXPECT_EQ(Scorch_newest, c.scorched ? 0 : -1) << c.what;
    EXPECT_EQ((wall.flags & FF_SCORCHED) != 0, c.scorched) << c.what;
    if (c.scorched && Scorch_newest == 0) {
      // In room 0 the key comes out as the bare face number, so it can be compared with the face
      // constant directly.
      EXPECT_EQ(Scorch_marks[0].key, ks_test::KIT_BOX_MAX_X) << c.what;
      EXPECT_EQ(Scorch_textures[Scorch_marks[0].texture_slot], scorch_texture) << c.what;
      EXPECT_NEAR(Scorch_marks[0].pos.x, 200, 1e-3f) << c.what;
    }
    if (c.surface == LIGHT) {
      EXPECT_TRUE(Room_table[0].faces[ks_test::KIT_BOX_MAX_X].flags & 0x80) << c.what << ": marked shot out";
    }
  }
  // A light already shot out makes no second glass sound.
  Textures[0].flags = (saved_flags_ & ~(VOLATILE | WATER | FORCEFIELD | GLASS | LAVA | CRUMBLING)) | LIGHT;
  g_seen = {};
  // Hits the same face whose shot-out flag the last row has just set; nothing has cleared it
  // since. The texture is still a light, so the silence comes from the face's flag.
  object& again = Shot(Kind(0), {199, 50, 50}, {100, 0, 0}, 0);
  HitWall(again);
  EXPECT_EQ(g_seen.Sounds(5), 0);
}

TEST_F(CollideWalls, AMatterShotBreaksGlassInAPortalAndFliesOn) {
  ks_test::ClearKitRooms();
  ASSERT_TRUE(
      ks_test::MakeBoxRoomWithPortals(0, {0, 0, 0}, {200, 200, 200}, {{ks_test::KIT_BOX_MAX_X, 1, 0, PF_FACE_DRAWN}}));
  ASSERT_TRUE(ks_test::MakeBoxRoomWithPortals(1, {200, 0, 0}, {400, 200, 200},
                                              {{ks_test::KIT_BOX_MIN_X, 0, 0, PF_FACE_DRAWN}}));
  ks_test::BuildKitBoxes();
  // The portal face may use a texture other than number 0, which is the one the fixture restores.
  // Its flags are therefore saved and put back by this test.
  const int tex = Room_table[0].faces[ks_test::KIT_BOX_MAX_X].texture;
  ASSERT_GE(tex, 0);
  const uint32_t saved = Textures[tex].flags;
  Textures[tex].flags |= GLASS;
  struct Case {
    const char* what;
    uint32_t weapon_flags;
    bool flies_on;
  };
  for (const Case c : {Case{"matter", WF_EXPLODES, true}, Case{"energy", 0, false}}) {
    g_seen = {};
    object& w = Shot(Kind(c.weapon_flags), {199, 50, 50}, {100, 0, 0}, 0);
    const Ears ears = EarsBeside(w, Sounds[5].max_distance);
    // A matter shot gets false, which tells the simulation to go on through the portal as if
    // nothing was hit, and it stays alive. The energy shot gets true and dies, as on a solid wall.
    EXPECT_EQ(!HitWall(w), c.flies_on) << c.what;
    EXPECT_EQ((w.flags & OF_DEAD) == 0, c.flies_on) << c.what;
    EXPECT_TRUE(ears.Silent()) << c.what << ": a shot's noise (activity 0) wakes nobody";
  }
  Textures[tex].flags = saved;
}

TEST_F(CollideWalls, AWeaponDiesOnAWallOnlyAboveItsCosineLimitAndWithoutBounces) {
  struct Case {
    const char* what;
    float limit, cosine;
    int bounces;
    uint32_t phys_flags;
    bool dies;
  };
  const Case cases[] = {
      {"head on", 0.5f, 0.9f, 0, 0, true},  {"glancing", 0.5f, 0.3f, 0, 0, false},
      {"bounces left", 0, 1, 2, 0, false},  {"unlimited bounces", 0, 1, -1, 0, true},
      {"sticks", 0, 1, 0, PF_STICK, false},
  };
  // A weapon dies when its cosine is above its limit, no positive bounce count is left and it does
  // not stick. With a limit of 0.5 a cosine of 0.9 kills it and 0.3 does not. Minus one does not
  // save a weapon that has no bounce flag. The survivors play the bounce sound instead of the
  // impact sound.
  for (const Case& c : cases) {
    g_seen = {};
    object& w = Shot(Kind(0), {199, 50, 50}, {100, 0, 0}, 0, c.phys_flags);
    w.phys.hit_dot_limit = c.limit;
    w.phys.bounces_left = c.bounces;
    EXPECT_TRUE(HitWall(w, c.cosine)) << c.what;
    EXPECT_EQ((w.flags & OF_DEAD) != 0, c.dies) << c.what;
    EXPECT_EQ(g_seen.Sounds(IMPACT_SOUND), c.dies ? 1 : 0) << c.what;
    EXPECT_EQ(g_seen.Sounds(BOUNCE_SOUND), c.dies ? 0 : 1) << c.what;
  }
}

// ---- Wall hits of objects and ships ----

TEST_F(CollideWalls, CrashSoundsAndDamageByHitSpeed) {
  struct Case {
    const char* what;
    uint8_t type;
    bool ai;
    float speed;
    float volume;  // of sound 15, 0 none
    float damage;
  };
  // The volumes follow (speed - 40) / 80, held between 0 and 1: 50 gives 0.125, 60 gives 0.25, 100
  // gives 0.75, and 200 would give 2 and is cut to 1. Damage does not grow with speed in these
  // rows: it is 0.5 at both 100 and 200, and none at 60 or below.
  const Case cases[] = {
      {"clutter at 100", OBJ_CLUTTER, false, 100, 0.75f, 0.5f}, {"clutter at 50", OBJ_CLUTTER, false, 50, 0.125f, 0},
      {"clutter at 40", OBJ_CLUTTER, false, 40, 0, 0},          {"clutter at 200", OBJ_CLUTTER, false, 200, 1, 0.5f},
      {"a robot under AI at 100", OBJ_ROBOT, true, 100, 0, 0},  {"ship at 100", OBJ_PLAYER, false, 100, 0.75f, 0.5f},
      {"ship at 60", OBJ_PLAYER, false, 60, 0.25f, 0},
  };
  for (const Case& c : cases) {
    fvi_kit::ResetObjects();
    g_seen = {};
    object& o = c.type == OBJ_PLAYER ? Ship(0, {199, 50, 50}) : Body(c.type, {199, 50, 50});
    if (c.ai) o.control_type = CT_AI;
    // The crash time is kept in the player and not in the object, so resetting the objects leaves
    // it. Without this line the second ship row would be silent, as the clock does not move
    // between the rows.
    Players[0].last_crash_time = 0;
    const vector fp{200, 50, 50}, n{-1, 0, 0};
    EXPECT_TRUE(collide_object_with_wall(&o, c.speed, 0, ks_test::KIT_BOX_MAX_X, &fp, &n, 1)) << c.what;
    const SoundPlay* s = g_seen.Crash();
    if (c.volume > 0) {
      ASSERT_TRUE(s) << c.what;
      EXPECT_NEAR(s->volume, c.volume, 1e-5) << c.what;
      EXPECT_EQ(s->priority, c.type == OBJ_PLAYER ? 2 : 1) << c.what;
    } else {
      EXPECT_FALSE(s) << c.what;
    }
    EXPECT_NEAR(o.shields, 100 - c.damage, 1e-5) << c.what;
  }
}

TEST_F(CollideWalls, AShipScrapingAWallTwiceWithinATenthOfASecondCrashesOnce) {
  object& ship = Ship(0, {199, 50, 50});
  // The speed of 80 used below gives a volume of (80 - 40) / 80 = 0.5, so the noise is expected at
  // half the reach of sound 15, which is 57.5 here.
  const Ears ears = EarsBeside(ship, 0.5f * Sounds[15].max_distance);
  const vector fp{200, 50, 50}, n{-1, 0, 0};
  const float times[] = {10, 10.05f, 10.11f, 10.15f, 10.3f};
  // Running totals, as the record is not cleared in the loop. The time is measured from the last
  // crash that sounded: 10.05 is too soon after 10, 10.11 is not, 10.15 is too soon after 10.11,
  // and 10.3 sounds again.
  const int want[] = {1, 1, 2, 2, 3};
  for (int i = 0; i < 5; i++) {
    Game_time = times[i];
    collide_object_with_wall(&ship, 80, 0, ks_test::KIT_BOX_MAX_X, &fp, &n, 1);
    EXPECT_EQ(g_seen.Crashes(), want[i]) << times[i];
  }
  EXPECT_TRUE(ears.Exactly()) << "a scrape is heard half as far as a crash";
}

TEST_F(CollideWalls, HazardsHurtByTypeAndForcefieldsBySound) {
  struct Case {
    const char* what;
    uint8_t type;
    uint32_t surface;
    int level_sound;
    float damage;
    int sound;
    bool client;  // a network client: the ship's damage is asked of the server
  };
  // A volatile surface costs 7 and a forcefield 5, but a forcefield in a level with its own sound
  // costs nothing and plays that sound. These are whole replacements for the crash: at speed 100 a
  // crash would take 0.5. The guide robot takes just that, which shows the surface was passed
  // over.
  const Case cases[] = {
      {"ship, forcefield, no level sound", OBJ_PLAYER, FORCEFIELD, -1, 5, 17, false},
      {"ship, forcefield, a level sound", OBJ_PLAYER, FORCEFIELD, 40, 0, 40, false},
      {"ship, volatile", OBJ_PLAYER, VOLATILE, -1, 7, 0, false},
      {"client ship, volatile: asked of the server", OBJ_PLAYER, VOLATILE, -1, 0, 0, true},
      {"robot, volatile", OBJ_ROBOT, VOLATILE, -1, 7, 46, false},
      {"robot, forcefield, no level sound", OBJ_ROBOT, FORCEFIELD, -1, 5, 17, false},
      {"robot, forcefield, a level sound", OBJ_ROBOT, FORCEFIELD, 40, 0, 40, false},
      {"a guide robot ignores the surface and crashes", OBJ_ROBOT, VOLATILE, -1, 0.5f, 15, false},
  };
  for (const Case& c : cases) {
    fvi_kit::ResetObjects();
    g_seen = {};
    // Damage asked of the server adds to this global, so it is cleared for each row to make the
    // client's 7 stand alone.
    Damage_request = 0;
    GameModeFlags = c.client ? 4 : 0;
    Netgame.local_role = LR_CLIENT;
    Level_forcefield_sound = c.level_sound;
    Textures[0].flags = (saved_flags_ & ~(VOLATILE | FORCEFIELD | LAVA)) | c.surface;
    object& o = c.type == OBJ_PLAYER ? Ship(0, {199, 50, 50}) : Body(c.type, {199, 50, 50});
    // Sound 15 appears in one row alone, so it serves to pick out the guide robot. Its id 2 is
    // what makes it one; it is not under AI control, or it would be expected to hit the wall in
    // silence.
    const bool guide = c.sound == 15;
    if (guide) o.id = 2;
    const vector fp{200, 50, 50}, n{-1, 0, 0};
    collide_object_with_wall(&o, 100, 0, ks_test::KIT_BOX_MAX_X, &fp, &n, 1);
    EXPECT_NEAR(o.shields, 100 - c.damage, 1e-5) << c.what;
    if (c.sound) {
      EXPECT_EQ(g_seen.Sounds(c.sound), 1) << c.what;
    }
    if (!guide) {
      EXPECT_EQ(g_seen.Crashes(), 0) << c.what << ": no crash follows a hazard";
    }
    if (c.client) {
      // On a client the ship's own shields stay at 100 and the 7 points appear here instead,
      // together with their type.
      EXPECT_FLOAT_EQ(Damage_request, 7) << c.what;
      EXPECT_EQ(Damage_request_type, 6) << c.what;
    }
  }
  Level_forcefield_sound = -1;
}

TEST_F(CollideWalls, ADyingShipsWallHitShortensItsDeathAndHandsTheViewToItsCamera) {
  object& ship = Ship(0, {199, 50, 50});
  object& camera = Body(OBJ_CAMERA, {150, 50, 50});
  ship.flags |= OF_DYING;
  Players[0].flags |= PLAYER_FLAGS_DYING;
  // These records are global and the fixture does not reset them, so the test clears its entry
  // before use and again at the end.
  PlayerDeathInfo& death = Player_death_info[0];
  death = {};
  death.duration = 5;
  death.camera_pending = 1;
  death.camera = camera.handle;
  Viewer_object = &ship;
  // The switch of view is tried in game mode. The old mode is put back right after the call and
  // before the checks, so a failed expectation cannot leave it changed.
  const int saved_screen = Screen_mode;
  Screen_mode = SM_GAME;
  const vector fp{200, 50, 50}, n{-1, 0, 0};
  collide_object_with_wall(&ship, 10, 0, ks_test::KIT_BOX_MAX_X, &fp, &n, 1);
  Screen_mode = saved_screen;
  EXPECT_FLOAT_EQ(death.duration, 4.5f);
  EXPECT_EQ(death.camera_pending, 0);
  EXPECT_EQ(Viewer_object, &camera);
  EXPECT_EQ(GetHUDMode(), HUD_MODE_LETTERBOX);
  // A camera that no longer exists leaves the viewer alone.
  death.camera_pending = 1;
  // The handle in the death record is kept while its object goes, so it now names nothing. The
  // response has to notice this and must not take whatever lies in the slot as the viewer.
  SetObjectDeadFlag(&camera);
  ObjDelete(OBJNUM(&camera));
  Viewer_object = &ship;
  collide_object_with_wall(&ship, 10, 0, ks_test::KIT_BOX_MAX_X, &fp, &n, 1);
  EXPECT_EQ(Viewer_object, &ship);
  // Each wall hit leaves nine tenths of the time: 5 becomes 4.5, and 4.5 becomes 4.05. The
  // shortening happens even when the camera is gone.
  EXPECT_FLOAT_EQ(death.duration, 4.05f);
  death = {};
  Viewer_object = nullptr;
}

TEST_F(CollideWalls, OtherTypesAndTheNetworkReport) {
  // A shard makes the glass sound with a volume that is low at this low speed: 0.1 at 10.
  object& shard = Body(OBJ_SHARD, {199, 50, 50});
  const vector fp{200, 50, 50}, n{-1, 0, 0};
  EXPECT_TRUE(collide_object_with_wall(&shard, 10, 0, ks_test::KIT_BOX_MAX_X, &fp, &n, 1));
  ASSERT_TRUE(g_seen.Sound(5));
  EXPECT_FLOAT_EQ(g_seen.Sound(5)->volume, 0.1f);
  for (uint8_t t : {OBJ_FIREBALL, OBJ_VIEWER, OBJ_POWERUP, OBJ_DEBRIS, OBJ_MARKER, OBJ_SPLINTER}) {
    object& o = Body(t, {150, 50, 50});
    EXPECT_TRUE(collide_object_with_wall(&o, 100, 0, ks_test::KIT_BOX_MAX_X, &fp, &n, 1)) << int(t);
  }
  object& odd = Body(OBJ_CAMERA, {150, 60, 50});
  {
    // The capture is confined to this block so that the log is collected for the one call that
    // should write to it. The unknown type is logged, and the result still tells the simulation to
    // respond.
    ks_test::OutputCapture log;
    EXPECT_TRUE(collide_object_with_wall(&odd, 100, 0, ks_test::KIT_BOX_MAX_X, &fp, &n, 1));
    EXPECT_NE(log.text().find("Unhandled collision of object type 9 and wall"), std::string::npos);
  }
  EXPECT_TRUE(g_seen.module.empty());

  NetServer();
  object& robot = Body(OBJ_ROBOT, {199, 80, 50});
  collide_object_with_wall(&robot, 77, 0, ks_test::KIT_BOX_MAX_X, &fp, &n, 0.5f);
  // The speed, room and face are passed on as given to the call, and the second handle is -1
  // because a wall is not an object. The check above, that nothing was reported before, was made
  // without a network game.
  ASSERT_EQ(g_seen.Events(0x513), 1);
  const ModuleEvent& e = g_seen.module.back();
  EXPECT_EQ(e.event, 0x513);
  EXPECT_EQ(e.me, static_cast<int32_t>(robot.handle));
  EXPECT_EQ(e.it, -1);
  EXPECT_FLOAT_EQ(e.speed, 77);
  EXPECT_EQ(e.room, 0);
  EXPECT_EQ(e.face, ks_test::KIT_BOX_MAX_X);
  // Bad rooms and faces read as no surface.
  for (int room : {-5, 9999, 7, static_cast<int>(0x80000000u | 70000u)})
    EXPECT_TRUE(collide_object_with_wall(&robot, 100, room, 3, &fp, &n, 1)) << room;
}

TEST_F(CollideWalls, AFreeSlotHittingAWallEndsTheProgram) {
  // An object outside the table is enough, as the type alone must stop the program. The call runs
  // in a child process, so the test program itself goes on.
  object o{};
  o.type = OBJ_NONE;
  const vector fp{200, 50, 50}, n{-1, 0, 0};
  EXPECT_DEATH(collide_object_with_wall(&o, 10, 0, 1, &fp, &n, 1), "A object of type NONE hit a wall!");
}

// ---- Bounces, bumps and burning ----

// The rigid-body formulas, worked out independently in Python: a solid sphere's bounce off a wall,
// and two spheres' bump, each with the velocity of the contact point from the spin.
const char* const RIGID_BODY_PY = R"PY(
import sys
def sub(a,b): return [a[i]-b[i] for i in range(3)]
def add(a,b): return [a[i]+b[i] for i in range(3)]
def mul(a,k): return [x*k for x in a]
def dot(a,b): return sum(a[i]*b[i] for i in range(3))
def cross(a,b): return [a[1]*b[2]-a[2]*b[1], a[2]*b[0]-a[0]*b[2], a[0]*b[1]-a[1]*b[0]]
def inertia(m,s): return max(1e-7, 0.4*m*s*s)
for line in sys.stdin:
    f = [float(x) for x in line.split()]
    if not f: continue
    if f[0] == 0:
        # wall: m s e | p(3) v(3) w(3) | c(3) n(3)
        m,s,e = f[1:4]; p=f[4:7]; v=f[7:10]; w=f[10:13]; c=f[13:16]; n=f[16:19]
        r = sub(c,p)
        u = dot(add(v, cross(w,r)), n)
        j = -(1+e)*u*m
        v2 = add(v, mul(n, j/m))
        dw = mul(cross(r,n), j/inertia(m,s))
        print(' '.join('%.9g' % x for x in v2 + add(w, dw)))
    else:
        # bump: k scaleA scaleB | mA sA pA vA wA | mB sB pB vB wB | c n
        k,ka,kb = f[1:4]
        mA,sA = f[4:6]; pA=f[6:9]; vA=f[9:12]; wA=f[12:15]
        mB,sB = f[15:17]; pB=f[17:20]; vB=f[20:23]; wB=f[23:26]
        c=f[26:29]; n=f[29:32]
        rA = sub(c,pA); rB = sub(c,pB)
        u = dot(sub(add(vA, cross(wA,rA)), add(vB, cross(wB,rB))), n)
        j = -(1+k)*u/(1/mA + 1/mB)
        vA2 = add(vA, mul(n, j/mA)); vB2 = sub(vB, mul(n, j/mB))
        wA2 = add(wA, mul(cross(rA,n), j/inertia(mA,sA)*ka))
        wB2 = add(wB, mul(cross(rB,n), j/inertia(mB,sB)*kb))
        print(' '.join('%.9g' % x for x in vA2 + wA2 + vB2 + wB2))
)PY";

// Spins are kept in units of 65536 to the full turn, and the Python model works in radians. One
// radian a second is about 10430 units.
constexpr double RAD_PER_UNIT = 2 * 3.14159265358979 / 65536;

// The object's spin in world axes, radians per second.
vector WorldSpin(const object& o) {
  vector w;
  // The physics keeps the spin in the object's own axes, while the model works in world axes.
  // Unrotating by the orientation brings the one into the other.
  vm_UnrotateVector(&w, &o.phys.rotvel, &o.orient);
  return w * static_cast<float>(RAD_PER_UNIT);
}
// Sets the spin from world axes in radians per second.
void SetWorldSpin(object& o, vector w) {
  w *= static_cast<float>(1 / RAD_PER_UNIT);
  // The product of two vectors is their dot product, so this takes the spin's share along each of
  // the object's axes, the reverse of WorldSpin. The orientation must already be set: turning the
  // object later would change the world spin.
  o.phys.rotvel = {w * o.orient.rvec, w * o.orient.uvec, w * o.orient.fvec};
}

// Writes a blank before each number, so a vector can follow directly on whatever the line holds,
// and the Python side splits at the blanks.
void Put(std::ostringstream& s, const vector& v) { s << ' ' << v.x << ' ' << v.y << ' ' << v.z; }

// Feeds the text to the model by placing it in the script as its standard input, and returns one
// row for each line, in the same order. A wall line gives six numbers, velocity then spin; a bump
// line gives twelve, the same for a and then b. Callers check the number of rows before indexing,
// as a failed script gives none.
std::vector<std::vector<double>> RunRigidBody(const std::string& input) {
  ks_test::ProcessResult r =
      ks_test::run_python(std::string("import io,sys\nsys.stdin=io.StringIO('''") + input + "''')\n" + RIGID_BODY_PY);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::vector<double>> rows;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<double> row;
    double x;
    while (ls >> x) row.push_back(x);
    rows.push_back(row);
  }
  return rows;
}

void ExpectVector(const vector& got, const std::vector<double>& row, size_t at, double tol, const std::string& what) {
  const float g[3] = {got.x, got.y, got.z};
  // The tolerance is relative for large values and absolute below 1: with 2e-3, an expected -30
  // may be off by 0.06 and an expected 0.5 by 0.002. A row that is too short makes at() throw
  // instead of reading past its end.
  for (int i = 0; i < 3; i++) {
    const double want = row.at(at + i);
    EXPECT_NEAR(g[i], want, tol * std::fmax(1.0, std::fabs(want))) << what << " [" << i << "]";
  }
}

TEST_F(Collide, WallBouncesMatchTheRigidBodyModel) {
  struct Case {
    const char* what;
    float mass, size, restitution;
    vector vel, spin;  // spin: world axes, radians per second
    vector contact, normal;
    int bank;  // the object's orientation (a bank) so its own axes differ from the world's
  };
  // The first row by hand: mass 2 comes in at -30 with restitution 1, so the impulse is 2 * 30 * 2
  // = 120 and the new velocity -30 + 120 / 2 = 30. In the last row the contact point moves along
  // the wall and not into it, so nothing may change.
  const Case cases[] = {
      {"head on, no spin", 2, 1, 1, {0, -30, 0}, {0, 0, 0}, {50, 49, 50}, {0, 1, 0}, 0},
      {"glancing off centre", 1, 2, 0.5f, {20, -10, 5}, {0, 0, 0}, {50.5f, 48, 50}, {0, 1, 0}, 0x1000},
      {"spinning onto a wall", 3, 1.5f, 0.8f, {5, 0, -12}, {1.5f, -0.5f, 2}, {50, 50, 48.5f}, {0, 0, 1}, 0x2800},
      {"spin only", 1, 1, 1, {0, 0, 0}, {0, 0, 4}, {51, 50, 50}, {-1, 0, 0}, 0},
  };
  std::ostringstream input;
  // Nine digits are enough to carry a float through text without loss.
  input.precision(9);
  for (const Case& c : cases) {
    // The leading 0 selects the wall formula in the script; the bump test writes a 1.
    input << "0 " << c.mass << ' ' << c.size << ' ' << c.restitution;
    Put(input, {50, 50, 50});
    Put(input, c.vel);
    Put(input, c.spin);
    Put(input, c.contact);
    Put(input, c.normal);
    input << '\n';
  }
  const auto rows = RunRigidBody(input.str());
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    object& o = Body(OBJ_CLUTTER, {50, 50, 50}, c.vel, c.size);
    o.phys.mass = c.mass;
    o.phys.restitution = c.restitution;
    vm_MatrixFromAngles(&o.orient, 0, 0, static_cast<angle>(c.bank));
    // Comes after the orientation is set, because it converts the world spin by the object's axes.
    SetWorldSpin(o, c.spin);
    collide_bounce_off_wall(&o, &c.contact, &c.normal);
    ExpectVector(o.phys.velocity, rows[i], 0, 2e-3, c.what);
    ExpectVector(WorldSpin(o), rows[i], 3, 2e-3, std::string(c.what) + " spin");
    SetObjectDeadFlag(&o);
  }
  // Objects that may not bounce keep their velocity.
  struct Skip {
    const char* what;
    uint8_t movement;
    float mass;
    uint32_t flags;
  };
  const Skip skips[] = {{"no mass", MT_PHYSICS, 0, 0},
                        {"not moved by physics", MT_NONE, 1, 0},
                        {"persistent", MT_PHYSICS, 1, PF_PERSISTENT},
                        {"locked", MT_PHYSICS, 1, 0x800000}};
  for (const Skip& s : skips) {
    object& o = Body(OBJ_CLUTTER, {50, 50, 50}, {0, -5, 0});
    o.movement_type = s.movement;
    o.phys.mass = s.mass;
    o.phys.phys_flags = s.flags;
    const vector c{50, 49, 50}, n{0, 1, 0};
    collide_bounce_off_wall(&o, &c, &n);
    EXPECT_FLOAT_EQ(o.phys.velocity.y, -5) << s.what;
  }
}

TEST_F(Collide, BumpsMatchTheRigidBodyModelWithTheRestitutionOfThePair) {
  struct Case {
    const char* what;
    uint8_t ta, tb;
    float k;
    vector va, vb, wa, wb;
    vector pa, pb, contact;
    float ma, mb;
  };
  // The factor k is the restitution expected for the pair of types, not taken from the objects.
  // First row by hand: the closing speed is 40, so the impulse is 1.1 * 40 / (1/2 + 1/3) = 52.8,
  // which leaves a at 30 - 26.4 = 3.6 and b at -10 + 17.6 = 7.6 along x.
  const Case cases[] = {
      {"two robots",
       OBJ_ROBOT,
       OBJ_ROBOT,
       0.1f,
       {30, 0, 0},
       {-10, 5, 0},
       {0, 0, 0},
       {0, 0, 0},
       {100, 50, 50},
       {104, 50, 50},
       {102, 50.5f, 50},
       2,
       3},
      {"two ships head on",
       OBJ_PLAYER,
       OBJ_PLAYER,
       0.015f,
       {60, 0, 0},
       {-60, 0, 0},
       {0, 0, 0},
       {0, 0, 0},
       {100, 50, 50},
       {104, 51, 50},
       {102, 50.7f, 50},
       1,
       1},
      {"ship and clutter",
       OBJ_PLAYER,
       OBJ_CLUTTER,
       0.5f,
       {40, 3, 0},
       {0, 0, 0},
       {0, 1, 0},
       {0, 0, 0},
       {100, 50, 50},
       {104, 50, 51},
       {102, 50, 50.5f},
       1,
       4},
      {"clutter and ship",
       OBJ_CLUTTER,
       OBJ_PLAYER,
       0.5f,
       {40, 3, 0},
       {0, 0, 0},
       {0, 1, 0},
       {0, 0, 0},
       {100, 50, 50},
       {104, 50, 51},
       {102, 50, 50.5f},
       4,
       1},
      {"weapon into a robot",
       OBJ_WEAPON,
       OBJ_ROBOT,
       1,
       {200, 0, 0},
       {0, 0, 0},
       {0, 0, 0},
       {2, 0, 0},
       {100, 50, 50},
       {104, 50, 50},
       {102, 50.2f, 50},
       0.5f,
       5},
      {"robot into a weapon",
       OBJ_ROBOT,
       OBJ_WEAPON,
       1,
       {20, 0, 0},
       {-50, 0, 0},
       {0, 0, 0},
       {0, 0, 0},
       {100, 50, 50},
       {104, 50, 50},
       {102, 50, 50},
       5,
       0.5f},
      {"weapon into a ship",
       OBJ_WEAPON,
       OBJ_PLAYER,
       0.1f,
       {200, 0, 0},
       {0, 0, 0},
       {0, 0, 0},
       {0, 0, 0},
       {100, 50, 50},
       {104, 50, 50},
       {102, 50.2f, 50},
       0.5f,
       1},
  };
  std::ostringstream input;
  input.precision(9);
  for (const Case& c : cases) {
    vector n = c.pa - c.pb;
    vm_Normalize(&n);
    // A ship takes 0.12 of the spin the impulse would give a sphere, other types take it whole.
    // The velocities are not scaled. The radius of 2 written below is Body's default size and must
    // change with it.
    input << "1 " << c.k << ' ' << (c.ta == OBJ_PLAYER ? 0.12f : 1) << ' ' << (c.tb == OBJ_PLAYER ? 0.12f : 1);
    input << ' ' << c.ma << ' ' << 2;
    Put(input, c.pa);
    Put(input, c.va);
    Put(input, c.wa);
    input << ' ' << c.mb << ' ' << 2;
    Put(input, c.pb);
    Put(input, c.vb);
    Put(input, c.wb);
    Put(input, c.contact);
    Put(input, n);
    input << '\n';
  }
  const auto rows = RunRigidBody(input.str());
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    fvi_kit::ResetObjects();
    object& a = Body(c.ta, c.pa, c.va);
    object& b = Body(c.tb, c.pb, c.vb);
    if (c.ta == OBJ_PLAYER) a.id = 0;
    if (c.tb == OBJ_PLAYER) b.id = 1;
    a.phys.mass = c.ma;
    b.phys.mass = c.mb;
    // Turns b so that its own axes differ from the world's; a spin answered in the wrong axes
    // would then miss the model's figures. The spins are set afterwards, since they are converted
    // by the orientation.
    vm_MatrixFromAngles(&b.orient, 0x700, 0x1200, 0);
    SetWorldSpin(a, c.wa);
    SetWorldSpin(b, c.wb);
    vector n = c.pa - c.pb;
    vm_Normalize(&n);
    const vector n_before = n;
    collide_bump_objects(&a, &b, &c.contact, &n);
    EXPECT_TRUE(Same(n, n_before)) << c.what << ": the caller's normal is left alone";
    ExpectVector(a.phys.velocity, rows[i], 0, 2e-3, std::string(c.what) + " a");
    ExpectVector(WorldSpin(a), rows[i], 3, 2e-3, std::string(c.what) + " a spin");
    ExpectVector(b.phys.velocity, rows[i], 6, 2e-3, std::string(c.what) + " b");
    ExpectVector(WorldSpin(b), rows[i], 9, 2e-3, std::string(c.what) + " b spin");
  }
}

TEST_F(Collide, WhenOnlyOneCanMoveItBouncesOrSlides) {
  struct Case {
    const char* what;
    bool a_moves, b_moves;
    uint32_t flags;  // of the one that moves
    int bounces;
    vector want;  // the mover's velocity after
    bool dies;
  };
  // The mover comes at 10 units a second straight into the other (normal along x).
  const Case cases[] = {
      {"b fixed: a bounces", true, false, PF_BOUNCE, -1, {10, 0, 0}, false},
      {"b fixed: a bounces its last time and dies", true, false, PF_BOUNCE, 0, {10, 0, 0}, true},
      {"b fixed: a slides", true, false, 0, 0, {0.01f, 0, 0}, false},
      {"a fixed: b bounces off it", false, true, PF_BOUNCE, 3, {-10, 0, 0}, false},
      {"neither can move: a answers along the negated normal", false, false, PF_BOUNCE, -1, {-10, 0, 0}, false},
  };
  // The normal points from b at x = 100 to a at x = 104, so a mover that comes in from either side
  // runs straight along it. With mass 1 and restitution 1 a bounce just turns the sign of 10; a
  // slide loses the speed into the other and keeps a remainder of 0.01 away from it.
  for (const Case& c : cases) {
    fvi_kit::ResetObjects();
    object& a = Body(OBJ_ROBOT, {104, 50, 50}, c.a_moves ? vector{-10, 0, 0} : vector{0, 0, 0});
    object& b = Body(OBJ_ROBOT, {100, 50, 50}, c.b_moves ? vector{10, 0, 0} : vector{0, 0, 0});
    // The first object answers unless b is the only one that can move, so with neither able to
    // move it is a again.
    const bool a_answers = c.a_moves || !c.b_moves;
    object& mover = a_answers ? a : b;
    object& fixed = a_answers ? b : a;
    fixed.movement_type = MT_NONE;
    if (!c.a_moves && !c.b_moves) {
      // A resting point-colliding locked object cannot move either, but still answers.
      a.phys.phys_flags = PF_POINT_COLLIDE_WALLS | 0x800000;
      a.phys.velocity = {0, 0, 0};
    }
    mover.phys.phys_flags |= c.flags;
    mover.phys.bounces_left = c.bounces;
    // Set again here because the block above has put the velocity to zero. A full bounce turns
    // this +10 into the expected -10.
    if (!c.a_moves && !c.b_moves) mover.phys.velocity = {10, 0, 0};
    const vector contact{102, 50, 50}, n{1, 0, 0};
    collide_bump_objects(&a, &b, &contact, &n);
    EXPECT_NEAR(mover.phys.velocity.x, c.want.x, 1e-4) << c.what;
    EXPECT_EQ((mover.flags & OF_DEAD) != 0, c.dies) << c.what;
    if (c.flags & PF_BOUNCE) {
      // A bounce uses up one: 3 becomes 2, and 0 becomes -1 with the object marked dead. A count
      // that was already -1 stays there and does not kill, so the two cases of -1 differ by the
      // value before the bounce.
      EXPECT_EQ(mover.phys.bounces_left, std::max(-1, c.bounces - 1)) << c.what;
    }
  }
  // Unlimited bounces never run out, off objects or walls.
  object& w = Body(OBJ_WEAPON, {104, 50, 50}, {-10, 0, 0});
  w.phys.phys_flags = PF_BOUNCE;
  w.phys.bounces_left = -1;
  object& wall_like = Body(OBJ_ROBOT, {100, 50, 50});
  wall_like.movement_type = MT_NONE;
  const vector contact{102, 50, 50}, n{1, 0, 0};
  for (int i = 0; i < 5; i++) {
    // Each bounce turns the velocity round, so it is set again to make the weapon run into the
    // object every time.
    w.phys.velocity = {-10, 0, 0};
    collide_bump_objects(&w, &wall_like, &contact, &n);
    EXPECT_EQ(w.phys.bounces_left, -1);
    EXPECT_FALSE(w.flags & OF_DEAD);
  }
}

TEST_F(Collide, BurningSpreadsToTheOtherForAThirdOfItsTime) {
  struct Case {
    const char* what;
    float burn_time;
    float want;
  };
  // A third of 9 is 3. A third of 1.5 is 0.5 and is raised to 1, and a third of 60 is 20 and is
  // cut to 10.
  const Case cases[] = {{"a third", 9, 3}, {"at least one second", 1.5f, 1}, {"at most ten", 60, 10}};
  for (const Case& c : cases) {
    fvi_kit::ResetObjects();
    g_seen = {};
    object& burner = Body(OBJ_ROBOT, {100, 50, 50}, {10, 0, 0});
    object& other = Body(OBJ_ROBOT, {104, 50, 50});
    object_effects fa{}, fb{};
    burner.effects = &fa;
    other.effects = &fb;
    fa.flags = EF_BURNING;
    fa.burn_time = c.burn_time;
    fa.burn_damage = 3;
    // A value other than zero, so that the check below can see it being reset when the fire is
    // caught.
    fb.burn_last_damage_time = 5;
    const vector contact{102, 50, 50}, n{-1, 0, 0};
    // The burner is passed as the second object, so the fire has to spread from b to a here.
    collide_bump_objects(&other, &burner, &contact, &n);
    EXPECT_TRUE(fb.flags & EF_BURNING) << c.what;
    EXPECT_FLOAT_EQ(fb.burn_time, c.want) << c.what;
    EXPECT_FLOAT_EQ(fb.burn_damage, 3) << c.what;
    EXPECT_EQ(fb.burn_last_damage_time, 0) << c.what;
    EXPECT_EQ(fb.burn_attacker, burner.handle) << c.what;
    ASSERT_TRUE(g_seen.Sound(29)) << c.what;
    EXPECT_EQ(g_seen.Sound(29)->obj, &other) << c.what;
    EXPECT_FLOAT_EQ(fa.burn_time, c.burn_time) << c.what << ": the burner burns on";
    // The effects are local variables of this pass of the loop. The pointers are dropped before
    // they go out of scope, or the object table would keep addresses that are no longer valid.
    burner.effects = other.effects = nullptr;
  }
}

TEST_F(Collide, HostileModelFaceNumbersReadNoTexture) {
  // A building hit on a model face: its texture matters (lava) only when every number is in range.
  InitPolyModels();
  ks_test::TempDir dir{"ks-collide"};
  const std::string path = dir.file("box.bof");
  ASSERT_TRUE(ks_test::WriteBofFile(path, fvi_kit::TwoCubeModel()));
  const int model = LoadPolyModel(path.c_str(), 0);
  ASSERT_GE(model, 0);
  const int tex = Poly_models[model].textures[0];
  ASSERT_GE(tex, 0);
  const uint32_t saved = Textures[tex].flags;
  // Turns the model's first texture into lava, so a splash shows that the response looked up a
  // face's texture, and plain damage shows that it did not. The flags are restored at the end,
  // since the fixture saves none for this texture.
  Textures[tex].flags |= LAVA;
  struct Case {
    const char* what;
    int kind, submodel, face;
    bool lava;
  };
  // The first row proves that the lookup works with these numbers. The others spoil one of them at
  // a time, beyond the end or below zero, and must come out as an ordinary hit with damage and no
  // splash.
  const Case cases[] = {
      {"a face of the root", HK_MODEL_FACE, 0, 2, true},          {"an object hit", HK_OBJECT, 0, 2, false},
      {"submodel beyond the model", HK_MODEL_FACE, 9, 2, false},  {"negative submodel", HK_MODEL_FACE, -3, 2, false},
      {"face beyond the submodel", HK_MODEL_FACE, 0, 600, false}, {"negative face", HK_MODEL_FACE, 1, -1, false},
  };
  const int kind = Kind(0);
  for (const Case& c : cases) {
    fvi_kit::ResetObjects();
    g_seen = {};
    object& building = Body(OBJ_BUILDING, {100, 50, 50});
    fvi_kit::GiveModel(OBJNUM(&building), model, 8);
    object& w = Shot(kind, {97, 50, 50}, {100, 0, 0}, 0);
    fvi_result res{};
    res.hit_kind[0] = c.kind;
    res.hit_submodel = c.submodel;
    res.hit_face[0] = c.face;
    const vector point{98, 50, 50}, n{-1, 0, 0};
    collide_object_hit_by_weapon(&building, &w, &point, &n, false, &res);
    EXPECT_EQ(g_seen.Sounds(47), c.lava ? 1 : 0) << c.what << ": the lava splash";
    EXPECT_EQ(building.shields < 100, !c.lava) << c.what << ": a splashed shot does no damage";
  }
  Textures[tex].flags = saved;
  FreeAllPolyModels();
}

}  // namespace

namespace {

// Counts the weapons that are still alive; dead ones keep their type until they are deleted, so
// the flag has to be checked too. The highest index is itself in use, hence the inclusive bound.
int CountWeapons() {
  int n = 0;
  for (int i = 0; i <= Highest_object_index; i++) n += Objects[i].type == OBJ_WEAPON && !(Objects[i].flags & OF_DEAD);
  return n;
}

TEST_F(CollideWalls, ImpactChildrenComeOffDoorsAndWallsButNotRobotsOrDoorsInNetworkGames) {
  // Made once outside the loop, as resetting the objects does not touch the weapon table. The
  // children's kind spawns nothing itself, so the count stays at one generation.
  const int child = Kind(0);
  struct Case {
    const char* what;
    uint8_t target;  // OBJ_NONE: the wall
    bool net;
    int children;
  };
  const Case cases[] = {
      {"a door", OBJ_DOOR, false, 3},
      {"a robot", OBJ_ROBOT, false, 0},
      {"a door in a network game", OBJ_DOOR, true, 0},
      {"the wall it dies on", OBJ_NONE, false, 3},
  };
  for (const Case& c : cases) {
    fvi_kit::ResetObjects();
    GameModeFlags = c.net ? 4 : 0;
    Netgame.local_role = LR_SERVER;
    const int kind = Kind(WF_SPAWNS_IMPACT, 0, 0);
    Weapons[kind].spawn_count = 3;
    Weapons[kind].spawn_weapon = static_cast<int16_t>(child);
    object& w = Shot(kind, {190, 50, 50}, {100, 0, 0}, 0);
    const int before = CountWeapons();
    if (c.target == OBJ_NONE) {
      HitWall(w);
    } else {
      object& t = Body(c.target, {193, 50, 50});
      const vector point{191, 50, 50}, n{-1, 0, 0};
      collide_object_hit_by_weapon(&t, &w, &point, &n, false, nullptr);
    }
    EXPECT_TRUE(w.flags & OF_DEAD) << c.what;
    // The shot is counted in before and is dead by now, so one is taken off. For the door, before
    // is 1 and three children are alive afterwards: 3 - (1 - 1) = 3.
    EXPECT_EQ(CountWeapons() - (before - 1), c.children) << c.what;
  }
  GameModeFlags = 0;
}

}  // namespace
