// The multisafe state changes of the weather, sounds, HUD and messages, level flow, doors,
// triggers, inventories and weapons: each id's effect, stop rule and replication over records
// prefilled with 0xCC, the player-targeted calls on a single-player machine, a server and a client,
// and the calls into owners that are not built yet.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/tests/multisafe_fixture.h"
#include "objects/doorway_motion.h"
#include "objects/fireball.h"
#include "objects/vis_effect.h"
#include "objects/weather.h"
#include "player/inventory.h"
#include "player/weapon_select.h"
#include "scripting/script_timers.h"
#include "sound/audio_stream.h"
#include "gamesound/hlsound.h"
#include "sound/music.h"
#include "sound/sound_files.h"
#include "files/cfile.h"
#include "tests/support/bsf_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "tests/support/sound_fake.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/small_views.h"
#include "view/view_objects.h"
#include "world/door_table.h"
#include "world/doorway.h"

namespace {

using ks_test::FilledRecord;
using ks_test::InvalidObjectLines;
using ks_test::OutputCapture;
using ks_test::SentCalls;

// The prefill read back as one 32-bit word. A field that still equals it after a call was not
// written by the handler, which a plain zero could not prove. Signed fields have to be cast to
// unsigned before the comparison.
constexpr uint32_t kCC = 0xCCCCCCCCu;

// What the owners that are not built yet were asked, and what the HUD was told, in order.
std::vector<std::string>& Seams() {
  // Static because the hooks installed in SetUp are captureless lambdas, which can reach only
  // global or static data. The list is shared by the whole program run, so tests clear it before
  // each step whose entries they compare exactly.
  static std::vector<std::string> seen;
  return seen;
}

// The volumes of the stream sounds the current fake started, in order.
std::vector<float> StreamPlays() {
  // Reads whichever fake is current and does not check for none, so a sound stage must have been
  // started first. With no stream started the result is an empty vector.
  std::vector<float> volumes;
  for (const ks_test::FakeSoundCall& c : ks_test::CurrentFakeSound()->Calls("stream")) volumes.push_back(c.volume);
  return volumes;
}

// Puts the weather, HUD, log, timer and sequencer globals into a known state around each test and
// routes the watched calls into Seams(). A test fills a record, passes it through Call, then
// checks three things: the global state, the fields written back into the record, and the number
// of calls passed on.
class MultisafeLevelTest : public ks_test::MultisafeTest {
 protected:
  void SetUp() override {
    MultisafeTest::SetUp();
    ResetWeather();
    ResetHUDMessages();
    ClearPersistentHUDMessages();
    Game_message_log.Clear();
    Daravu_ClearAllTimers();
    SequencerState = 4;
    Seams().clear();
    // The table is static because only its address is handed over, and it must still exist when a
    // test body runs after SetUp has returned.
    static const multi_level_calls multi{nullptr, nullptr, nullptr, [](const char* what) { Seams().push_back(what); },
                                         nullptr};
    MultiLevelInstallTestCalls(&multi);
    // HUD lines go into the same list as the entries above, with "hud " in front so the two kinds
    // stay distinguishable and their order relative to each other is kept.
    static const view_object_calls view{
        nullptr, [](const char* text) { Seams().push_back(std::string("hud ") + text); }, nullptr};
    ViewObjectsInstallTestCalls(&view);
  }
  void TearDown() override {
    // The hooks come out before the resets below, so nothing those resets do is recorded. The base
    // class goes last, the reverse of SetUp.
    MultiLevelInstallTestCalls(nullptr);
    ViewObjectsInstallTestCalls(nullptr);
    ResetSmallViews();
    ResetWeather();
    ClearLevelHUDItems();
    ResetHUDMessages();
    ClearPersistentHUDMessages();
    Game_message_log.Clear();
    Daravu_ClearAllTimers();
    // The guidebot's name is global and one test changes it to "Sparky"; without this call the
    // name would carry over into tests that look for the default one.
    MsafeSetGuidebotName(nullptr);
    SequencerState = 0;
    MultisafeTest::TearDown();
  }

  // A record whose every byte is 0xCC but the subject handle (the local ship unless given).
  msafe_struct Record(uint32_t subject) {
    // A test has to set each field its id reads. One left out arrives as garbage, not as zero: a
    // state byte reads 204 and a float about -1.07e8, so a handler depending on a forgotten field
    // tends to show up.
    msafe_struct ms = FilledRecord();
    ms.subject_handle = subject;
    return ms;
  }
  // Calls an id and answers how many calls were passed on by it.
  size_t Call(uint8_t id, msafe_struct& ms) {
    // The difference is taken, not the total, so calls passed on earlier in the same test do not
    // matter. The record goes in by reference, which lets the caller inspect what the handler
    // wrote back. Whether anything is passed on depends on DemoState and the network role set
    // beforehand.
    const size_t before = SentCalls().size();
    msafe_CallFunction(id, &ms);
    return SentCalls().size() - before;
  }
  // A second player's ship (player 1) beside the local one.
  object& SecondShip() {
    // Created on first use and reused afterwards, so a loop may ask for it repeatedly without
    // filling the object list. The assignment to Players[1].objnum ties the ship to player 1; the
    // targeted calls are then expected to report slot 1 for its handle.
    if (second_ship < 0) {
      const vector pos{15, 5, 5};
      second_ship = ObjCreate(OBJ_PLAYER, 1, 0, &pos);
      EXPECT_GE(second_ship, 0);
      Players[1].objnum = second_ship;
    }
    return Objects[second_ship];
  }
  // Player 0's ship kind: ten energy primaries, ten secondaries of one missile a shot, at most 20
  // of each; energy for every primary.
  void ArmShip() {
    Players[0].ship_index = 0;
    Players[0].energy = 100;
    // Slots 0 to 9 are the primaries and 10 to 19 the secondaries. Zero ammunition use marks a
    // primary that runs on energy, and zero energy use lets each primary fire on the 100 units
    // given above.
    for (int slot = 0; slot < 20; ++slot) {
      Ships[0].static_wb[slot].ammo_usage = slot >= 10 ? 1.0f : 0.0f;
      Ships[0].static_wb[slot].energy_usage = 0;
      Ships[0].max_ammo[slot] = 20;
    }
  }
  // Both assignments are needed: the client part of the sound test uses the same mode value 4, and
  // only the role differs. A test that goes on in single player afterwards has to set the mode
  // back to 1 and clear Netgame itself.
  void BeServer() {
    GameModeFlags = 4;
    Netgame.local_role = LR_SERVER;
  }

  // -1 means not created yet. Zero would not do as the marker, since it is a valid object number.
  int second_ship = -1;
};

TEST_F(MultisafeLevelTest, WeatherSwitchesOnAndOffAndIsPassedOn) {
  // The check is a function because each weather kind keeps its values in different fields, while
  // the flag test and the switching off are common to the three.
  struct Case {
    uint8_t id;
    uint32_t flag;
    std::function<void()> check_on;
  };
  const Case cases[] = {
      {MSID_WEATHER_RAIN, WEATHER_FLAGS_RAIN, [] { EXPECT_FLOAT_EQ(Weather.rain_density, 0.5f); }},
      {MSID_WEATHER_DROPS, WEATHER_FLAGS_SNOW, [] { EXPECT_FLOAT_EQ(Weather.snow_value, 0.5f); }},
      {MSID_WEATHER_LIGHTNING, WEATHER_FLAGS_LIGHTNING,
       [] {
         EXPECT_FLOAT_EQ(Weather.lightning_interval, 0.5f);
         EXPECT_EQ(Weather.lightning_chance, 900);
         EXPECT_EQ(Weather.flash_state, 0) << "a bolt in progress is forgotten";
       }},
  };
  // Recording a demo makes a single-player machine pass calls on, so the expected count of 1 below
  // can be observed without a network game.
  DemoState = DS_RECORDING;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.id));
    ResetWeather();
    // Set before the call so that the lightning case can prove it is cleared; after ResetWeather
    // alone a zero there would say nothing.
    Weather.flash_state = 1;
    msafe_struct ms = Record(ship().handle);
    ms.state = 1;
    ms.scalar = 0.5f;
    ms.chance = 900;
    EXPECT_EQ(Call(c.id, ms), 1u);
    EXPECT_EQ(Weather.flags, c.flag) << "only its own flag";
    c.check_on();
    ms.state = 0;
    EXPECT_EQ(Call(c.id, ms), 1u);
    EXPECT_EQ(Weather.flags, 0u);
  }
}

// The last lightning bolt of the effect pool, -1 when none.
int LastBolt() {
  // Keeps the last match, and the upper bound is inclusive because the global holds an index, not
  // a count. The bolt test deletes each bolt once checked, so the result is the one just made.
  int n = -1;
  for (int i = 0; i <= Highest_vis_effect_index; ++i)
    if (Vis_effects[i].type != VIS_NONE && Vis_effects[i].id == FB_LIGHTNING_BOLT) n = i;
  return n;
}

TEST_F(MultisafeLevelTest, LightningBoltsBetweenGunPointsOrObjects) {
  InitVisEffects();
  // Marks room 0 as rendered right now, so that effects can be made in it. Room 3, used at the end
  // of this test, gets no such mark and no effect appears there.
  Room_table[0].last_render_time = Game_time;
  DemoState = DS_RECORDING;
  // Builds a complete, valid request whose numbers differ from one another as far as possible, so
  // a value landing in the wrong effect field is noticed. Each case then spoils only what it is
  // about.
  const auto bolt = [&](uint32_t flags) {
    msafe_struct ms = Record(ship().handle);
    ms.other_handle = thing().handle;
    ms.flags = flags;
    ms.texture = 12;
    ms.room = 0;
    ms.pos = {1, 2, 3};
    ms.end_pos = {4, 5, 6};
    ms.lifetime = 1.5f;
    ms.color = 0x12345678;
    ms.size = 300.7f;
    ms.state = 1;
    ms.count = 3;
    ms.time = 0.25f;
    ms.index = 4;
    // These two floats carry the gun point numbers and are truncated, not rounded: 2.7 becomes gun
    // point 2 for the first end and 1.2 becomes gun point 1 for the second, as the gun point case
    // checks.
    ms.light_green = 2.7f;
    ms.gunpoint2 = 1.2f;
    return ms;
  };
  const auto created = [](int before) { return Num_vis_effects - before; };

  // Between two objects: the end sits on the second object, and both are followed.
  int before = Num_vis_effects;
  msafe_struct ms = bolt(0);
  EXPECT_EQ(Call(MSID_WEATHER_BOLT, ms), 1u);
  ASSERT_EQ(created(before), 1);
  int n = LastBolt();
  ASSERT_GE(n, 0);
  {
    const vis_effect& e = Vis_effects[n];
    // Differs from the 0x143 of the gun point case by the bit 0x08 alone, which is present when
    // the bolt runs between two objects.
    EXPECT_EQ(e.flags, 0x14b);
    EXPECT_EQ(e.attach_handle, ship().handle);
    EXPECT_EQ(e.attach_handle2, thing().handle);
    EXPECT_EQ(e.pos.x, 1);
    // The end position in the record (4, 5, 6) is overridden by the second object's position,
    // while the start keeps the record's value of 1.
    EXPECT_EQ(e.end_pos.x, thing().pos.x);
    EXPECT_FLOAT_EQ(e.size, vm_DistanceApprox(&e.pos, &e.end_pos)) << "the bolt's length";
    EXPECT_EQ(e.life_left, 1.5f);
    EXPECT_EQ(e.life_time, 1.5f);
    EXPECT_EQ(e.custom_handle, 12);
    // The effect holds a 16-bit colour, so of 0x12345678 only the low half 0x5678 remains.
    EXPECT_EQ(e.lighting_color, 0x5678);
    // 300.7 is truncated to 300, and 300 - 256 leaves 44 in the byte.
    EXPECT_EQ(e.width, static_cast<uint8_t>(300)) << "the low byte of the truncated size";
    EXPECT_EQ(e.variant, 1);
    // The velocity of a bolt is not a movement here: its three components carry the record's count
    // (3), time (0.25) and index (4).
    EXPECT_EQ(e.velocity.x, 3.0f);
    EXPECT_EQ(e.velocity.y, 0.25f);
    EXPECT_EQ(e.velocity.z, 4.0f);
  }
  VisEffectDelete(n);

  // Between two gun points of one object: the second handle is not needed.
  before = Num_vis_effects;
  ms = bolt(1);
  ms.other_handle = stale_handle();
  EXPECT_EQ(Call(MSID_WEATHER_BOLT, ms), 1u);
  ASSERT_EQ(created(before), 1);
  n = LastBolt();
  ASSERT_GE(n, 0);
  {
    const vis_effect& e = Vis_effects[n];
    EXPECT_EQ(e.flags, 0x143);
    EXPECT_EQ(e.attach_handle, ship().handle);
    EXPECT_EQ(e.attach_model, static_cast<uint16_t>(ship().model_num));
    EXPECT_EQ(e.attach_vert_a, 2);
    EXPECT_EQ(e.attach_vert_b, 1);
    // A ship without gun points: both ends at the ship.
    EXPECT_EQ(e.pos.x, ship().pos.x);
    EXPECT_EQ(e.end_pos.x, ship().pos.x);
  }
  VisEffectDelete(n);

  // Stops: a texture of -1 (logged under the function's name) and bad handles.
  struct Stop {
    const char* name;
    uint32_t flags;
    int16_t texture;
    bool bad_subject, bad_other;
    const char* log;
  };
  // The bad first handle is tried with flags 1 and the bad second one with flags 0, because
  // between gun points the second handle is not looked at and would not stop the call.
  const Stop stops[] = {
      {"no texture", 0, -1, false, false, "Failing bolt because texnum is -1"},
      {"no second object", 0, 12, false, true, "Invalid object passed to multisafe."},
      {"no first object", 1, 12, true, false, "Invalid object passed to multisafe."},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.name);
    before = Num_vis_effects;
    ms = bolt(s.flags);
    ms.texture = s.texture;
    if (s.bad_subject) ms.subject_handle = stale_handle();
    if (s.bad_other) ms.other_handle = stale_handle();
    OutputCapture out;
    EXPECT_EQ(Call(MSID_WEATHER_BOLT, ms), 0u);
    const std::string log = out.text();
    EXPECT_NE(log.find(s.log), std::string::npos) << log;
    // The texture stop has its own message. Both handles are good in that case, so a line about an
    // invalid object would mean the wrong check had fired.
    if (s.texture == -1) {
      EXPECT_NE(log.find("msafe_CallFunction"), std::string::npos) << log;
      EXPECT_EQ(InvalidObjectLines(log), 0);
    }
    EXPECT_EQ(created(before), 0);
  }

  // No effect could be made (a room nobody uses): still passed on.
  before = Num_vis_effects;
  ms = bolt(0);
  ms.room = 3;
  EXPECT_EQ(Call(MSID_WEATHER_BOLT, ms), 1u);
  EXPECT_EQ(created(before), 0);
}

TEST_F(MultisafeLevelTest, TargetedSoundsPlayOnlyOnTheAddressedPlayersMachine) {
  ks_test::ScopedSoundStage stage;
  ASSERT_TRUE(stage.started);
  const uint32_t client_ship = SecondShip().handle;
  enum Target { EVERYONE, LOCAL_SHIP, CLIENT_SHIP, NOBODY };
  struct Case {
    const char* name;
    bool server;
    int demo;
    Target target;
    bool plays;
    int8_t slot;
    size_t sent;
  };
  // A single-player machine passes a call on only while recording. A server passes it on unless
  // the target is its own ship, where playing it locally is enough. The slot answered is -1 for
  // everyone, otherwise the player number, and a sound meant for the client's ship is not heard on
  // the server.
  const Case cases[] = {
      {"single player, everyone", false, DS_NONE, EVERYONE, true, -1, 0},
      {"single player recording, everyone", false, DS_RECORDING, EVERYONE, true, -1, 1},
      {"single player, the local ship", false, DS_NONE, LOCAL_SHIP, true, 0, 0},
      {"single player recording, the local ship", false, DS_RECORDING, LOCAL_SHIP, true, 0, 1},
      {"server, everyone", true, DS_NONE, EVERYONE, true, -1, 1},
      {"server, a client's ship", true, DS_NONE, CLIENT_SHIP, false, 1, 1},
      {"server, its own ship", true, DS_NONE, LOCAL_SHIP, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.server) BeServer();
    DemoState = c.demo;
    ks_test::Heard_sounds.clear();
    // A weapon of the addressed player would do as well as the ship; the call carries the ship.
    msafe_struct ms = Record(c.target == CLIENT_SHIP ? client_ship : c.target == LOCAL_SHIP ? ship().handle : 0u);
    // State 0 means everyone and leaves the subject handle unused, which is why handle 0 is
    // acceptable there; state 1 addresses the player owning the subject.
    ms.state = c.target == EVERYONE ? 0 : 1;
    ms.index = 1;
    ms.volume = 0.5f;
    const size_t sent = Call(MSID_SOUND_2D, ms);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(ms.slot, c.slot);
    if (c.plays) {
      EXPECT_GE(ms.sound_handle, 0);
      ASSERT_EQ(ks_test::Heard_sounds.size(), 1u);
      EXPECT_EQ(ks_test::Heard_sounds[0].op, "play2d");
      EXPECT_EQ(ks_test::Heard_sounds[0].sound, 1);
    } else {
      EXPECT_EQ(ms.sound_handle, -1);
      EXPECT_TRUE(ks_test::Heard_sounds.empty());
    }
    if (sent) {
      EXPECT_EQ(SentCalls().back().record.slot, c.slot) << "the packet goes to this player alone";
      if (c.target == CLIENT_SHIP) {
        EXPECT_EQ(SentCalls().back().record.subject_handle, client_ship);
      }
    }
    // Back to single player, since the next case calls BeServer only when it asks for it.
    GameModeFlags = 1;
    Netgame = {};
  }

  // No player owns the handle: nothing happens and nothing is sent, even while recording.
  DemoState = DS_RECORDING;
  ks_test::Heard_sounds.clear();
  for (uint32_t handle : {thing().handle, stale_handle(), 0u}) {
    msafe_struct ms = Record(handle);
    ms.state = 1;
    ms.index = 1;
    ms.volume = 1;
    EXPECT_EQ(Call(MSID_SOUND_2D, ms), 0u);
    // The fill is still there, so the handler stopped before writing its answers. That differs
    // from a call addressed to another player's machine, where the sound handle is set to -1 and
    // the slot is filled in.
    EXPECT_EQ(static_cast<uint32_t>(ms.sound_handle), kCC);
    EXPECT_EQ(static_cast<uint8_t>(ms.slot), 0xCC);
  }
  EXPECT_TRUE(ks_test::Heard_sounds.empty());

  // On a client the call the server sent to it plays; the client passes nothing on.
  SentCalls().clear();
  GameModeFlags = 4;
  Netgame.local_role = LR_CLIENT;
  // Makes player 1 the local player, so the same ship handle that was remote in the server case
  // now belongs to this machine.
  Player_num = 1;
  msafe_struct ms = Record(client_ship);
  ms.state = 1;
  ms.index = 1;
  ms.volume = 1;
  // Goes in as a received call, not through msafe_CallFunction. Recording is still switched on
  // from the step above, so the empty list below also shows that a received call is not passed on
  // again for the demo's sake.
  MsafeCallReplayed(MSID_SOUND_2D, &ms);
  EXPECT_GE(ms.sound_handle, 0);
  EXPECT_EQ(ms.slot, 1);
  EXPECT_EQ(ks_test::Heard_sounds.size(), 1u);
  EXPECT_TRUE(SentCalls().empty());
}

TEST_F(MultisafeLevelTest, SoundsAtObjectsStopAndChangeVolume) {
  ks_test::ScopedSoundStage stage;
  ASSERT_TRUE(stage.started);
  // Looped, so the sound does not run out by itself before the volume and stop calls further down
  // reach it.
  const int hum = ks_test::AddFakeSound("Hum", 22050, SPF_FOLLOWS_OBJECT | SPF_LISTENER_UPDATE | SPF_LOOPED);
  ASSERT_GT(hum, 0);
  DemoState = DS_RECORDING;

  msafe_struct ms = Record(thing().handle);
  ms.index = hum;
  EXPECT_EQ(Call(MSID_SOUND_OBJECT, ms), 1u);
  ASSERT_GE(ms.sound_handle, 0);
  // The script's handle is turned into the index of the sound object once; the same index is read
  // again after the volume change, to show that the running sound was altered and no new one
  // started.
  const int index = Sound_system.SoundObjectOfHandle(ms.sound_handle);
  ASSERT_GE(index, 0);
  EXPECT_EQ(Sound_system.SoundObject(index).sound, hum);

  // The record is built afresh, so its sound handle is only fill. The volume call, like the stop
  // after it, has to find the sound through the object's handle.
  ms = Record(thing().handle);
  ms.volume = 0.25f;
  EXPECT_EQ(Call(MSID_SOUND_OBJECT_VOLUME, ms), 1u);
  EXPECT_EQ(Sound_system.SoundObject(index).volume, 0.25f);

  ks_test::Heard_sounds.clear();
  ms = Record(thing().handle);
  EXPECT_EQ(Call(MSID_SOUND_STOP_OBJECT, ms), 1u);
  ASSERT_EQ(ks_test::Heard_sounds.size(), 1u);
  EXPECT_EQ(ks_test::Heard_sounds[0].op, "stop");

  // A bad object is a logged stop for the play; the stop and the volume are passed on anyway.
  ms = Record(stale_handle());
  ms.index = hum;
  OutputCapture out;
  EXPECT_EQ(Call(MSID_SOUND_OBJECT, ms), 0u);
  EXPECT_EQ(InvalidObjectLines(out.text()), 1);
  EXPECT_EQ(static_cast<uint32_t>(ms.sound_handle), kCC);
  ms = Record(stale_handle());
  EXPECT_EQ(Call(MSID_SOUND_STOP_OBJECT, ms), 1u);
  EXPECT_EQ(Call(MSID_SOUND_OBJECT_VOLUME, ms), 1u);

  // The ignored sound id does nothing and is not passed on.
  const msafe_struct filled = FilledRecord();
  // Comparing the whole record, not single fields, catches a write anywhere in it.
  ms = FilledRecord();
  EXPECT_EQ(Call(MSID_SOUND_IGNORED, ms), 0u);
  EXPECT_EQ(std::memcmp(&ms, &filled, sizeof ms), 0);
}

// A stream name comes from the record and ends up as a file to open, so only a bare name is
// accepted. An empty name, "..", either kind of slash and a drive colon are refused: nothing
// plays, nothing is passed on and the sound handle becomes -1.
TEST_F(MultisafeLevelTest, StreamsPlayOnlyBareFileNames) {
  ks_test::ScopedSoundStage stage;
  ASSERT_TRUE(stage.started);
  ks_test::TempDir data;
  ASSERT_TRUE(cf_AddSearchPath(data.path()));
  const std::vector<uint8_t> wind = ks_test::bsf_exact_file(std::vector<int16_t>(2 * 22050, 300));
  data.write("Wind.osf", wind);
  DemoState = DS_RECORDING;
  struct Case {
    const char* name;
    bool plays;
  };
  const Case cases[] = {
      {"Wind.osf", true},     {"", false},   {"../Wind.osf", false}, {"music/Wind.osf", false}, {"c:Wind", false},
      {"a\\Wind.osf", false}, {"..", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake keeps its calls across cases, and both StreamPlays and the at(0) below assume that
    // only this case's stream is listed.
    stage->calls.clear();
    msafe_struct ms = Record(ship().handle);
    ms.state = 0;
    ms.volume = 0.75f;
    std::snprintf(ms.name, sizeof ms.name, "%s", c.name);
    EXPECT_EQ(Call(MSID_SOUND_STREAM, ms), c.plays ? 1u : 0u);
    EXPECT_EQ(StreamPlays(), c.plays ? std::vector<float>{0.75f} : std::vector<float>{});
    if (c.plays) {
      EXPECT_EQ(ms.sound_handle, stage->Calls("stream").at(0).id) << "the script gets the stream's sound";
    } else {
      EXPECT_EQ(ms.sound_handle, -1);
    }
  }

  // A name that fills its field without a terminator is read up to the field's end.
  stage->calls.clear();
  msafe_struct ms = Record(ship().handle);
  ms.state = 0;
  ms.volume = 1;
  std::memset(ms.name, 'w', sizeof ms.name);
  // The file's name is exactly as long as the field. Reading one byte past the field's end, or
  // dropping its last character, would ask for a different name and no stream would start.
  data.write(std::string(sizeof ms.name, 'w'), wind);
  EXPECT_EQ(Call(MSID_SOUND_STREAM, ms), 1u);
  EXPECT_EQ(StreamPlays(), std::vector<float>{1.0f});

  // For a client's ship the server plays nothing and sends the call.
  BeServer();
  // Recording is switched off so that the one call passed on can be due only to the server role.
  DemoState = DS_NONE;
  stage->calls.clear();
  ms = Record(SecondShip().handle);
  ms.state = 1;
  ms.volume = 1;
  std::snprintf(ms.name, sizeof ms.name, "Wind.osf");
  EXPECT_EQ(Call(MSID_SOUND_STREAM, ms), 1u);
  EXPECT_EQ(ms.sound_handle, -1);
  EXPECT_TRUE(StreamPlays().empty());
  // The search path is global and would otherwise still point at this test's directory in later
  // tests.
  cf_ClearSearchPaths();
}

TEST_F(MultisafeLevelTest, HudMessagesAreDataAndGreetOnceForTheGuidebot) {
  ks_test::ScopedSoundStage stage;
  ASSERT_TRUE(stage.started);
  const int greet = ks_test::AddFakeSound("GBotGreetB1", 22050, 0);
  ASSERT_GT(greet, 0);
  // Counts only the greeting sound played in 2D, so other sounds a message may cause do not
  // disturb the numbers. The count runs on through one pass of the loop and starts again when
  // Heard_sounds is cleared.
  const auto greetings = [&] {
    int n = 0;
    for (const ks_test::HeardSound& h : ks_test::Heard_sounds) n += h.op == "play2d" && h.sound == greet;
    return n;
  };
  // Both message ids must behave alike, so the whole sequence runs once for each. The second pass
  // depends on the resets at its top and on the return to single player at its bottom.
  for (uint8_t id : {MSID_HUD_MESSAGE, MSID_PLAYER_HUD_MESSAGE}) {
    SCOPED_TRACE(static_cast<int>(id));
    ResetHUDMessages();
    ks_test::Heard_sounds.clear();
    Seams().clear();
    DemoState = DS_RECORDING;
    msafe_struct ms = Record(ship().handle);
    ms.state = 0;
    ms.color = 0x00FF00;
    std::snprintf(ms.message, sizeof ms.message, "GUIDEBOT: Hello");
    EXPECT_EQ(Call(id, ms), 1u);
    ASSERT_EQ(Seams().size(), 1u);
    EXPECT_NE(Seams()[0].find("GB:"), std::string::npos) << "the guidebot's coloured name";
    EXPECT_NE(Seams()[0].find("Hello"), std::string::npos);
    EXPECT_EQ(greetings(), 1);
    // The same line again is not added, so it does not greet again.
    EXPECT_EQ(Call(id, ms), 1u);
    EXPECT_EQ(greetings(), 1);

    // Not the guidebot's: no greeting; conversions in the text are shown as they are.
    Seams().clear();
    // The doubled signs are for snprintf here; the record holds "Hello %s %n %d". Finding that
    // text unchanged proves it was not used as a format, where %s and %n would fetch arguments
    // nobody passed.
    std::snprintf(ms.message, sizeof ms.message, "Hello %%s %%n %%d");
    EXPECT_EQ(Call(id, ms), 1u);
    EXPECT_EQ(Seams(), std::vector<std::string>{"hud Hello %s %n %d"});
    EXPECT_EQ(greetings(), 1);

    // Addressed to a client's ship on a server: nothing shown here, sent to that client.
    BeServer();
    DemoState = DS_NONE;
    Seams().clear();
    ms = Record(SecondShip().handle);
    ms.state = 1;
    std::snprintf(ms.message, sizeof ms.message, "GUIDEBOT: Later");
    EXPECT_EQ(Call(id, ms), 1u);
    EXPECT_TRUE(Seams().empty());
    // Still 1 although the text starts with the guidebot's name: the greeting belongs to the
    // machine that shows the line.
    EXPECT_EQ(greetings(), 1);
    GameModeFlags = 1;
    Netgame = {};
  }
}

TEST_F(MultisafeLevelTest, GameMessagesGoToTheLogAndThePersistentLine) {
  DemoState = DS_RECORDING;
  msafe_struct ms = Record(ship().handle);
  ms.state = 0;
  ms.color = 0xFFFFFF;
  // One record feeds two places: message goes to the log and message2 to the persistent HUD line.
  // The log text again contains a raw %s that has to survive.
  std::snprintf(ms.message, sizeof ms.message, "Reactor %%s online");
  std::snprintf(ms.message2, sizeof ms.message2, "GUIDEBOT: Follow me");
  EXPECT_EQ(Call(MSID_GAME_MESSAGE, ms), 1u);
  ASSERT_EQ(Game_message_log.Count(), 1);
  EXPECT_NE(std::string(Game_message_log.GetMessage(0)).find("Reactor %s online"), std::string::npos);
  EXPECT_TRUE(PersistentHUDMessageShowing());
  ASSERT_FALSE(Seams().empty());
  EXPECT_NE(Seams().back().find("GB:"), std::string::npos);
  EXPECT_NE(Seams().back().find("Follow me"), std::string::npos);

  // A replayed call during playback logs the line; the persistent line comes from its own record.
  ClearPersistentHUDMessages();
  DemoState = DS_PLAYING;
  MsafeCallReplayed(MSID_GAME_MESSAGE, &ms);
  EXPECT_EQ(Game_message_log.Count(), 2);
  EXPECT_FALSE(PersistentHUDMessageShowing());
}

TEST_F(MultisafeLevelTest, TheLevelEndsWonOrRestartsWithoutBeingPassedOn) {
  DemoState = DS_RECORDING;
  msafe_struct ms = Record(ship().handle);
  // In single player the state picks the outcome: 1 takes the sequencer to 6, the won level, and 0
  // takes it to 7, the restart. Neither is passed on, even while recording.
  ms.state = 1;
  EXPECT_EQ(Call(MSID_END_LEVEL, ms), 0u);
  EXPECT_EQ(SequencerState, 6);
  ms.state = 0;
  EXPECT_EQ(Call(MSID_END_LEVEL, ms), 0u);
  EXPECT_EQ(SequencerState, 7);
  EXPECT_TRUE(Seams().empty());

  // In a network game the protocol ends it: the server's level is won whatever the state asked,
  // and the sequencer's level end then tells the clients.
  BeServer();
  // Put back to the value SetUp gives, since the 7 left by the restart would blur what the next
  // call did. State 0, which restarted the level in single player, now leads to 6.
  SequencerState = 4;
  ms.state = 0;
  EXPECT_EQ(Call(MSID_END_LEVEL, ms), 0u);
  EXPECT_EQ(SequencerState, 6);
  EXPECT_EQ(Seams(), std::vector<std::string>{"end level"});
}

TEST_F(MultisafeLevelTest, WaypointsShipsMusicAndPopupViewsReachTheirOwners) {
  struct Case {
    const char* name;
    uint8_t id;
    std::function<void(msafe_struct&)> fill;
    // For these cases the expected entries are not written by the installed hooks. The loop below
    // compares the state of each owner before and after the call and adds a line itself for what
    // changed.
    std::vector<std::string> seams;
  };
  const Case cases[] = {
      {"waypoint", MSID_WAYPOINT, [](msafe_struct& m) { m.index = 3; }, {"waypoint 3"}},
      {"ship allowed",
       MSID_SHIP_ALLOWED,
       [](msafe_struct& m) {
         m.state = 1;
         std::snprintf(m.name, sizeof m.name, "Falcon");
       },
       {"ship -1 Falcon allowed"}},
      {"ship forbidden",
       MSID_SHIP_ALLOWED,
       [](msafe_struct& m) {
         m.state = 0;
         std::snprintf(m.name, sizeof m.name, "Falcon");
       },
       {"ship -1 Falcon forbidden"}},
      {"music region",
       MSID_MUSIC_REGION,
       [](msafe_struct& m) {
         m.state = 0;
         // Only the low part of the index counts as the region: 0x30002 loses its 0x30000 and
         // leaves region 2.
         m.index = 0x30002;
       },
       {"region 2"}},
  };
  // The kind's index is also its bit number in ship_permissions, so it has to be known before the
  // loop. The kind is allocated only if the table does not have it already.
  int falcon = FindShipName("Falcon");
  if (falcon < 0) {
    falcon = AllocShip();
    ASSERT_GE(falcon, 0);
    std::snprintf(Ships[falcon].name, sizeof Ships[falcon].name, "Falcon");
  }
  DemoState = DS_RECORDING;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seams().clear();
    Current_waypoint = 0;
    // Half the players start with the permission and half without. Allowing and forbidding
    // therefore both have something to change, and in the cases not about ships the sum is neither
    // full nor zero, so no ship line is added.
    for (int p = 0; p < MAX_PLAYERS; ++p) Players[p].ship_permissions = p % 2 ? 1u << falcon : 0;
    msafe_struct ms = Record(ship().handle);
    c.fill(ms);
    // The music is seen through its pending region.
    KSMusicStart(nullptr);
    const int region = KSMusicGetPendingRegion();
    EXPECT_EQ(Call(c.id, ms), 1u);
    // The entry appears only on a change, so a region that was already pending before the call
    // would go unnoticed here.
    if (KSMusicGetPendingRegion() != region) Seams().push_back("region " + std::to_string(KSMusicGetPendingRegion()));
    if (Current_waypoint != 0) Seams().push_back("waypoint " + std::to_string(Current_waypoint));
    int allowed = 0;
    for (const player& pl : Players) allowed += (pl.ship_permissions >> falcon) & 1u;
    if (allowed == MAX_PLAYERS) Seams().push_back("ship -1 Falcon allowed");
    if (allowed == 0) Seams().push_back("ship -1 Falcon forbidden");
    EXPECT_EQ(Seams(), c.seams);
  }

  // The pop-up view opens a temporary, timed view of the subject in the left window, with the zoom
  // divided by the scalar (none for a scalar that is not a number), and closes it again.
  {
    ResetSmallViews();
    msafe_struct ms = Record(ship().handle);
    ms.time = 4;
    ms.scalar = 2;
    ms.gunpoint = 1;
    EXPECT_EQ(Call(MSID_POPUP_VIEW, ms), 1u);
    EXPECT_EQ(Small_views[0].objhandle, static_cast<int>(ship().handle));
    EXPECT_EQ(Small_views[0].flags, SVF_POPUP | SVF_BIGGER | SVF_TIMED);
    EXPECT_FLOAT_EQ(Small_views[0].timer, 4);
    EXPECT_FLOAT_EQ(Small_views[0].zoom, 0.726f / 2);
    EXPECT_EQ(Small_views[0].gun_num, 1);
    // Dividing by this would make the zoom NaN as well; the expected result is the undivided
    // 0.726, against 0.363 for the scalar 2 above. The view is still open at this point, and the
    // new request takes over the same window.
    ms.scalar = NAN;
    ms.gunpoint = -1;
    EXPECT_EQ(Call(MSID_POPUP_VIEW, ms), 1u);
    EXPECT_FLOAT_EQ(Small_views[0].zoom, 0.726f);
    EXPECT_EQ(Call(MSID_POPUP_CLOSE, ms), 1u);
    EXPECT_FALSE(SmallViewIsOpen(0));
    EXPECT_EQ(Call(MSID_POPUP_CLOSE, ms), 1u) << "none open";
    EXPECT_FALSE(SmallViewIsOpen(0));
  }

  // A music region addressed to a client's ship is not asked for on the server.
  BeServer();
  DemoState = DS_NONE;
  Seams().clear();
  msafe_struct ms = Record(SecondShip().handle);
  ms.state = 1;
  ms.index = 5;
  // Compared with its value before the call, because the cases above leave a region pending.
  const int region = KSMusicGetPendingRegion();
  EXPECT_EQ(Call(MSID_MUSIC_REGION, ms), 1u);
  EXPECT_TRUE(Seams().empty());
  EXPECT_EQ(KSMusicGetPendingRegion(), region);
}

TEST_F(MultisafeLevelTest, TheGuidebotNameChangesOnlyForTheLocalShip) {
  DemoState = DS_RECORDING;
  const auto shown = [] {
    char out[128];
    MsafeFormatGuidebotText(out, sizeof out, "GUIDEBOT: hi");
    return std::string(out);
  };
  // The local ship comes last on purpose. Once it has renamed the guidebot the name stays, and the
  // two handles that must not change it could no longer be told apart from one that does.
  for (uint32_t handle : {thing().handle, stale_handle(), ship().handle}) {
    msafe_struct ms = Record(handle);
    std::snprintf(ms.name, sizeof ms.name, "Sparky");
    EXPECT_EQ(Call(MSID_GUIDEBOT_NAME, ms), 1u) << "passed on in every case";
    EXPECT_EQ(shown().find("Sparky") != std::string::npos, handle == ship().handle);
  }
}

TEST_F(MultisafeLevelTest, HudTimerAndCustomTextItems) {
  ScriptTimerRequest request{};
  // This is the script's own id, which the HUD record carries in its index. The handle returned by
  // Daravu_CreateTimer is a separate number, and that is what the HUD item stores.
  request.id = 7;
  request.owner = -1;
  request.watched_object = -1;
  request.interval = 30;
  request.flags = TIMER_REQUEST_LEVEL;
  const int32_t timer = Daravu_CreateTimer(&request);
  ASSERT_GT(timer, 0);
  // A zero stat marks a free entry, so those are skipped. The pointers lead into HUD_items itself,
  // not to copies, and show the item's current contents.
  const auto items_of = [](uint8_t type) {
    std::vector<const hud_item*> found;
    for (const hud_item& item : HUD_items)
      if (item.stat && item.type == type) found.push_back(&item);
    return found;
  };

  DemoState = DS_RECORDING;
  msafe_struct ms = FilledRecord();
  ms.index = 8;
  ms.color = 0xFF8800;
  EXPECT_EQ(Call(MSID_HUD_TIMER, ms), 0u);
  EXPECT_TRUE(items_of(HUD_ITEM_TIMER).empty()) << "no timer with that id";
  ms.index = 7;
  EXPECT_EQ(Call(MSID_HUD_TIMER, ms), 0u) << "never passed on";
  auto timers = items_of(HUD_ITEM_TIMER);
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0]->data.timer_handle, timer);
  EXPECT_EQ(timers[0]->color, 0xFF8800u);
  EXPECT_EQ(timers[0]->alpha, 192);
  EXPECT_EQ(timers[0]->stat, STAT_CUSTOM);
  EXPECT_EQ(timers[0]->flags, HUD_FLAG_LEVEL);
  EXPECT_EQ(timers[0]->draw, &RenderHUDTimer);

  ms = FilledRecord();
  ms.color = 0x00FF00;
  std::snprintf(ms.message, sizeof ms.message, "Crates: 1 %%s");
  EXPECT_EQ(Call(MSID_HUD_CUSTOM_TEXT, ms), 1u);
  // The second call replaces the text of the existing item instead of adding another. With no
  // terminator in the field the copy has to stop by itself, and 254 characters are kept.
  std::memset(ms.message, 'a', sizeof ms.message);  // no terminator
  EXPECT_EQ(Call(MSID_HUD_CUSTOM_TEXT, ms), 1u);
  const auto texts = items_of(HUD_ITEM_CUSTOMTEXT2);
  ASSERT_EQ(texts.size(), 1u) << "the item is added once";
  EXPECT_EQ(texts[0]->flags, HUD_FLAG_LEVEL);
  EXPECT_EQ(texts[0]->color, 0x00FF00u);
  EXPECT_EQ(std::string(texts[0]->data.text), std::string(254, 'a'));
}

TEST_F(MultisafeLevelTest, DoorsLockOpenMoveAndStop) {
  ResetDoorTable();
  const int kind = AllocDoor();
  ASSERT_GE(kind, 0);
  // No sound for opening or closing, as this test starts no sound stage.
  Doors[kind].open_sound = Doors[kind].close_sound = -1;
  Doors[kind].open_time = 1;
  ASSERT_TRUE(DoorwayAttach(2, kind));
  const vector pos{110, 10, 10};
  // The door is addressed by an ordinary clutter object placed in room 2. What makes its handle
  // count as a door is the doorway attached to that room, not the object's type.
  const int door_num = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(clutter_kind), 2, &pos);
  ASSERT_GE(door_num, 0);
  const uint32_t door = Objects[door_num].handle;
  doorway& dw = *Room_table[2].doorway;
  DemoState = DS_RECORDING;

  msafe_struct ms = Record(door);
  ms.state = 1;
  EXPECT_EQ(Call(MSID_DOOR_LOCK, ms), 1u);
  EXPECT_TRUE(dw.flags & DWF_LOCKED);
  ms.state = 0;
  EXPECT_EQ(Call(MSID_DOOR_LOCK, ms), 1u);
  EXPECT_FALSE(dw.flags & DWF_LOCKED);

  ms = Record(door);
  EXPECT_EQ(Call(MSID_DOOR_OPEN, ms), 1u);
  EXPECT_TRUE(dw.state == DWS_OPENING || dw.state == DWS_OPENING_AUTO);
  // An index other than -1 means the doorway is in the list of moving ones. The stop below has to
  // take it out again, and the target is then set to wherever the door stands, so it does not move
  // on.
  EXPECT_NE(dw.active_index, -1);

  ms = Record(door);
  EXPECT_EQ(Call(MSID_DOOR_STOP, ms), 1u);
  EXPECT_EQ(dw.state, DWS_STOPPED);
  EXPECT_EQ(dw.target, dw.position);
  EXPECT_EQ(dw.active_index, -1);
  EXPECT_EQ(Num_active_doorways, 0);

  // Positions stay between closed and open; one that is no number is a stop.
  for (auto [asked, target, sent] : {std::tuple{0.5f, 0.5f, 1u}, {2.0f, 1.0f, 1u}, {-1.0f, 0.0f, 1u}}) {
    ms = Record(door);
    ms.scalar = asked;
    EXPECT_EQ(Call(MSID_DOOR_POSITION, ms), sent);
    EXPECT_EQ(dw.target, target);
  }
  ms = Record(door);
  ms.scalar = NAN;
  EXPECT_EQ(Call(MSID_DOOR_POSITION, ms), 0u);
  // The 0.0 is what the -1.0 request left behind, so the refused NaN did not touch the target.
  EXPECT_EQ(dw.target, 0.0f);
  // The position requests may have left the doorway moving; stopping it makes the zero count of
  // active doorways below speak for the bad handles alone.
  DoorwayStopByHandle(door);

  // Without a doorway: lock and stop are passed on anyway, open and move are stops.
  for (uint32_t bad : {thing().handle, stale_handle()}) {
    ms = Record(bad);
    ms.state = 1;
    ms.scalar = 0.5f;
    EXPECT_EQ(Call(MSID_DOOR_LOCK, ms), 1u);
    EXPECT_EQ(Call(MSID_DOOR_STOP, ms), 1u);
    EXPECT_EQ(Call(MSID_DOOR_OPEN, ms), 0u);
    EXPECT_EQ(Call(MSID_DOOR_POSITION, ms), 0u);
  }
  EXPECT_EQ(Num_active_doorways, 0);
  ResetDoorTable();
}

TEST_F(MultisafeLevelTest, TriggersBeyondTheLevelStayAlone) {
  // The level has two triggers, but the array goes on behind them. Triggers[2] is watched to catch
  // a range check that lets the index 2 through.
  Num_triggers = 2;
  Triggers[0].flags = 0;
  Triggers[1].flags = TF_DISABLED;
  Triggers[2].flags = 0;
  DemoState = DS_RECORDING;
  struct Case {
    uint8_t trigger;
    uint8_t state;
    uint16_t flags0, flags1, flags2;
  };
  // The cases build on one another, so their order matters: the first disables trigger 0, the
  // second enables trigger 1, the third enables trigger 0 again. The last two name triggers
  // outside the level and must leave the flags as the third left them.
  const Case cases[] = {
      {0, 0, TF_DISABLED, TF_DISABLED, 0},
      {1, 1, TF_DISABLED, 0, 0},
      {0, 1, 0, 0, 0},
      {2, 0, 0, 0, 0},
      {255, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.trigger));
    msafe_struct ms = FilledRecord();
    ms.trigger = c.trigger;
    ms.state = c.state;
    EXPECT_EQ(Call(MSID_TRIGGER_ENABLE, ms), 0u) << "never passed on";
    EXPECT_EQ(Triggers[0].flags, c.flags0);
    EXPECT_EQ(Triggers[1].flags, c.flags1);
    EXPECT_EQ(Triggers[2].flags, c.flags2);
  }
}

TEST_F(MultisafeLevelTest, InventoriesOfAPlayerShip) {
  DemoState = DS_RECORDING;
  Inventory& items = Players[0].inventory;
  Inventory& cms = Players[0].counter_measures;
  // Holds valid values for all the inventory ids at once, so each step changes only the field it
  // tests. Handlers write into the record, so most steps start from a new one.
  const auto record = [&](uint32_t subject) {
    msafe_struct ms = Record(subject);
    ms.type = OBJ_CLUTTER;
    ms.id = clutter_kind;
    ms.flags = 0;
    ms.other_handle = thing().handle;
    std::snprintf(ms.message, sizeof ms.message, "A crate");
    std::snprintf(ms.name, sizeof ms.name, "Flare");
    ms.from_type = OBJ_CLUTTER;
    ms.from_id = clutter_kind;
    return ms;
  };

  msafe_struct ms = record(ship().handle);
  EXPECT_EQ(Call(MSID_INV_ADD, ms), 1u);
  EXPECT_EQ(Call(MSID_INV_ADD, ms), 1u);
  // The same item added twice is one entry with a count of two, which is why the first removal
  // below leaves the size at 1.
  EXPECT_EQ(items.Size(), 1);
  ms.type = OBJ_WEAPON;
  ms.id = weapon;
  EXPECT_EQ(Call(MSID_INV_ADD, ms), 1u);
  EXPECT_EQ(cms.Size(), 1) << "type 5 goes to the countermeasures";
  EXPECT_EQ(items.Size(), 1);

  ms = record(ship().handle);
  EXPECT_EQ(Call(MSID_INV_REMOVE, ms), 1u);
  EXPECT_EQ(items.Size(), 1) << "one of two taken";
  EXPECT_EQ(Call(MSID_INV_REMOVE, ms), 1u);
  EXPECT_EQ(items.Size(), 0);
  EXPECT_EQ(Call(MSID_INV_REMOVE, ms), 1u) << "passed on even when absent";

  ms = record(ship().handle);
  ms.id = weapon;
  EXPECT_EQ(Call(MSID_CM_REMOVE, ms), 1u);
  EXPECT_EQ(ms.type, OBJ_WEAPON) << "the type is forced first";
  EXPECT_EQ(cms.Size(), 0);

  // Countermeasures by name: count becomes what was added; an unknown name adds nothing.
  ms = record(ship().handle);
  ms.count = 3;
  EXPECT_EQ(Call(MSID_CM_ADD, ms), 1u);
  EXPECT_EQ(ms.count, 3);
  ASSERT_EQ(cms.Size(), 1);
  EXPECT_EQ(cms.Root()->count, 3);
  EXPECT_EQ(cms.Root()->aux_type, OBJ_CLUTTER);
  // Each of these sets count to 0 and passes nothing on. For -4 this also means that a negative
  // count is not a way to remove countermeasures.
  for (auto [name, count] : {std::pair{"Nothing", 3}, {"Flare", 0}, {"Flare", -4}}) {
    SCOPED_TRACE(name);
    ms = record(ship().handle);
    std::snprintf(ms.name, sizeof ms.name, "%s", name);
    ms.count = count;
    EXPECT_EQ(Call(MSID_CM_ADD, ms), 0u);
    EXPECT_EQ(ms.count, 0);
  }
  EXPECT_EQ(cms.Root()->count, 3);
  // A huge count stops at 255 additions.
  ms = record(ship().handle);
  // The count is answered as 255, the number really added. On top of the 3 from before the entry
  // now holds 258, which is checked at the end of the test.
  ms.count = 1000000;
  EXPECT_EQ(Call(MSID_CM_ADD, ms), 1u);
  EXPECT_EQ(ms.count, 255);

  // Objects: added and removed only with both handles valid; passed on only when it happened.
  ms = record(ship().handle);
  ms.other_handle = stale_handle();
  EXPECT_EQ(Call(MSID_INV_ADD_OBJECT, ms), 0u);
  EXPECT_EQ(Call(MSID_INV_REMOVE_OBJECT, ms), 0u);
  EXPECT_EQ(ms.state, 0);
  ms = record(ship().handle);
  EXPECT_EQ(Call(MSID_INV_REMOVE_OBJECT, ms), 0u) << "not in the inventory";
  EXPECT_EQ(ms.state, 0);
  EXPECT_EQ(Call(MSID_INV_ADD_OBJECT, ms), 1u);
  ASSERT_EQ(items.Size(), 1);
  // For an object entry the type field holds the object's handle instead of an object type.
  EXPECT_EQ(items.Root()->type, static_cast<int>(thing().handle));
  EXPECT_EQ(items.Root()->name, "A crate") << "the entry's name";
  ms = record(ship().handle);
  EXPECT_EQ(Call(MSID_INV_REMOVE_OBJECT, ms), 1u);
  // The removal reports its result in state, 1 for done and 0 for not; in a fresh record the field
  // would otherwise still hold the fill.
  EXPECT_EQ(ms.state, 1);
  EXPECT_EQ(items.Size(), 0);

  // Not a player ship: nothing changes; the passing on is the id's own.
  struct NotShip {
    uint8_t id;
    size_t sent;
  };
  for (NotShip c : {NotShip{MSID_INV_ADD, 1},
                    {MSID_INV_REMOVE, 1},
                    {MSID_CM_REMOVE, 1},
                    {MSID_CM_ADD, 1},
                    {MSID_INV_ADD_OBJECT, 0},
                    {MSID_INV_REMOVE_OBJECT, 0},
                    {MSID_WEAPON_CHANGE, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.id));
    for (uint32_t handle : {thing().handle, stale_handle()}) {
      ms = record(handle);
      ms.count = 2;
      // Slot 10 is within range and the count is positive, so for the weapon change it is the
      // handle alone that stops the call.
      ms.index = 10;
      EXPECT_EQ(Call(c.id, ms), c.sent);
      if (c.id == MSID_CM_ADD) {
        // An unknown name sets count to 0, but a subject that is no player ship leaves the record
        // as it came, and it is passed on like that.
        EXPECT_EQ(ms.count, 2) << "passed on unchanged";
      }
    }
  }
  EXPECT_EQ(items.Size(), 0);
  // 3 + 255 from the valid calls; the attempts on the wrong handles added nothing.
  EXPECT_EQ(cms.Root()->count, 258);
  EXPECT_EQ(Players[0].weapon_flags, 0u);
}

TEST_F(MultisafeLevelTest, WeaponChangesGiveFillAndTakeAway) {
  ArmShip();
  DemoState = DS_RECORDING;
  player& pl = Players[0];
  struct Case {
    const char* name;
    int slot;
    uint32_t flags_before;
    uint16_t ammo_before;
    int count;
    uint8_t state;
    size_t sent;
    bool has_after;
    bool owned_after;  // the slot's weapon-flags bit
    uint16_t ammo_after;
  };
  // Giving a slot the player does not own is not passed on, while a change to an owned slot is,
  // even if a full slot takes nothing. Ammunition is held between 0 and the maximum: 2 + 100 ends
  // at 20, and 2 - 50 ends at 0 without wrapping the unsigned field. State 1 lets an emptied
  // secondary or a primary be taken away; state 0 keeps its bit.
  const Case cases[] = {
      {"new secondary", 12, 0, 0, 4, 0, 0, true, true, 4},
      {"new energy primary: no ammunition", 1, 0, 0, 4, 0, 0, true, true, 0},
      {"more missiles", 12, 1u << 12, 2, 3, 0, 1, true, true, 5},
      {"missiles beyond the maximum", 12, 1u << 12, 2, 100, 0, 1, true, true, 20},
      {"a full slot takes nothing: passed on", 12, 1u << 12, 20, 3, 0, 1, true, true, 20},
      {"owned energy primary", 1, 1u << 1, 0, 4, 0, 1, true, true, 0},
      {"take from a slot not owned", 12, 0, 0, -2, 1, 0, false, false, 0},
      {"two missiles fewer", 12, 1u << 12, 5, -2, 1, 1, true, true, 3},
      {"last missile, state 1: the slot goes", 12, 1u << 12, 1, -1, 1, 1, false, false, 0},
      {"last missile, state 0: the slot stays owned", 12, 1u << 12, 1, -1, 0, 1, false, true, 0},
      {"more missiles taken than held: at 0", 12, 1u << 12, 2, -50, 1, 1, false, false, 0},
      {"primary, state 0: kept", 1, 1u << 1, 0, 0, 0, 1, true, true, 0},
      {"primary, state 1: taken", 1, 1u << 1, 0, 0, 1, 1, false, false, 0},
      {"slot out of range", 20, 0, 0, 4, 0, 0, false, false, 0},
      {"negative slot", -1, 0, 0, 4, 0, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pl.weapon_flags = c.flags_before;
    // The slots 20 and -1 cannot be used to index the arrays here, so slot 12 is inspected in
    // their place and must stay empty.
    const int slot = c.slot >= 0 && c.slot < 20 ? c.slot : 12;
    pl.ammo[slot] = c.ammo_before;
    msafe_struct ms = Record(ship().handle);
    ms.index = c.slot;
    ms.count = c.count;
    ms.state = c.state;
    EXPECT_EQ(Call(MSID_WEAPON_CHANGE, ms), c.sent);
    // Having a weapon and owning its slot are checked apart. A secondary whose last missile went
    // with state 0 keeps its bit in weapon_flags, yet does not count as a weapon the player has.
    EXPECT_EQ(MsafePlayerHasWeapon(0, slot), c.has_after);
    EXPECT_EQ(pl.ammo[slot], c.ammo_after);
    EXPECT_EQ((pl.weapon_flags >> slot) & 1u, c.owned_after ? 1u : 0u);
  }
  pl.weapon_flags = 0;
}

TEST_F(MultisafeLevelTest, TheLastMissileAutoSelectsAnotherForTheLocalPlayer) {
  ArmShip();
  player& pl = Players[0];
  // Two secondaries are owned and slot 12 is selected with a single missile. Taking that one
  // empties the slot and removes it, and slot 11 with its 3 missiles is the only one left to
  // select.
  pl.weapon_flags = (1u << 12) | (1u << 11);
  pl.ammo[12] = 1;
  pl.ammo[11] = 3;
  pl.weapon_state[1].current_slot = 12;
  msafe_struct ms = Record(ship().handle);
  ms.index = 12;
  ms.count = -1;
  ms.state = 1;
  // Called directly, because this test looks at the selection and not at what is passed on.
  msafe_CallFunction(MSID_WEAPON_CHANGE, &ms);
  EXPECT_FALSE(pl.weapon_flags & (1u << 12));
  EXPECT_EQ(pl.weapon_state[1].current_slot, 11) << "the other secondary that has missiles";

  // A primary taken away likewise.
  pl.weapon_flags |= (1u << 0) | (1u << 1);
  pl.weapon_state[0].current_slot = 1;
  ms = Record(ship().handle);
  ms.index = 1;
  // A primary has no missiles to count down, so the count stays 0 and state 1 alone takes it away.
  ms.count = 0;
  ms.state = 1;
  msafe_CallFunction(MSID_WEAPON_CHANGE, &ms);
  EXPECT_FALSE(pl.weapon_flags & (1u << 1));
  EXPECT_EQ(pl.weapon_state[0].current_slot, 0);
  pl.weapon_flags = 0;
}

// An id without a handler still reaches the other machines and the demo, unlike the ignored sound
// id, which is dropped. The record must go through byte for byte, as the comparison with a fresh
// filled one shows.
TEST_F(MultisafeLevelTest, IdsNobodyHandlesArePassedOnUnchanged) {
  DemoState = DS_RECORDING;
  for (uint8_t id : {104, 116, 149, 162, 175, 199, 209, 216, 249, 252}) {
    SCOPED_TRACE(static_cast<int>(id));
    msafe_struct ms = FilledRecord();
    EXPECT_EQ(Call(id, ms), 1u);
    const msafe_struct filled = FilledRecord();
    EXPECT_EQ(std::memcmp(&ms, &filled, sizeof ms), 0);
  }
}

}  // namespace
