// The high-level sound system on a recording low-level fake: where placed sounds are heard through
// the rooms of a small mine (round a corner, through doors, behind the listener, out of range),
// parked sounds over frames, handles, pause, master volume, settings and "-nosound".
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/args.h"
#include "platform/log.h"
#include "common/dedicated.h"
#include "sound/audio_stream.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "sound/tests/sound_test_support.h"
#include "sound/voices.h"
#include "tests/support/bsf_writer.h"
#include "tests/support/sound_fake.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
#include "world/boa.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/room.h"

namespace {

using ks_test::FakeSound;
using ks_test::FakeSoundCall;
using ks_test::KitPortal;
using ks_test::ScopedFakeSound;

constexpr int SAMPLES = 22050;             // one second
constexpr uint32_t SOURCE_HANDLE = 0x801;  // slot 1, second use

// Rooms along x: 0 (the listener's), 1, door room 2, 3; and round the corner from 0 along +z, 4,
// then 5 beside it along +x.
void MakeMine() {
  // Rebuilds everything, so a test may call it again to undo its own changes to rooms and tables.
  // A failed assertion only leaves this function; the caller goes on.
  ks_test::ClearKitRooms();
  // Each entry names a face, the room behind it and that room's portal index. Both sides must
  // point at each other: portal 1 here leads to portal 0 of room 4, whose entry names room 0,
  // portal 1.
  ASSERT_TRUE(ks_test::MakeBoxRoomWithPortals(0, {0, 0, 0}, {20, 20, 20},
                                              {{ks_test::KIT_BOX_MAX_X, 1, 0}, {ks_test::KIT_BOX_MAX_Z, 4, 0}}));
  ASSERT_TRUE(ks_test::MakeBoxRoomWithPortals(1, {20, 0, 0}, {40, 20, 20},
                                              {{ks_test::KIT_BOX_MIN_X, 0, 0}, {ks_test::KIT_BOX_MAX_X, 2, 0}}));
  ASSERT_TRUE(ks_test::MakeBoxRoomWithPortals(2, {40, 0, 0}, {44, 20, 20},
                                              {{ks_test::KIT_BOX_MIN_X, 1, 1}, {ks_test::KIT_BOX_MAX_X, 3, 0}}));
  ASSERT_TRUE(ks_test::MakeBoxRoomWithPortals(3, {44, 0, 0}, {64, 20, 20}, {{ks_test::KIT_BOX_MIN_X, 2, 1}}));
  ASSERT_TRUE(ks_test::MakeBoxRoomWithPortals(4, {0, 0, 20}, {20, 20, 40},
                                              {{ks_test::KIT_BOX_MIN_Z, 0, 1}, {ks_test::KIT_BOX_MAX_X, 5, 0}}));
  ASSERT_TRUE(ks_test::MakeBoxRoomWithPortals(5, {20, 0, 20}, {40, 20, 40}, {{ks_test::KIT_BOX_MIN_X, 4, 1}}));
  const int kind = AllocDoor();
  ASSERT_GE(kind, 0);
  // Room 2 gets a doorway, whose position the tests set from 0 (closed) to 1 (open).
  ASSERT_TRUE(DoorwayAttach(2, kind));
  BOA_mine_checksum = 0;
  ComputeAABB(true);
  // The route and cost tables are built from the finished rooms, so this comes last. Tests then
  // edit the tables directly to silence or break a way.
  MakeBOA();
}

// The order in SetUp matters: mine, objects and viewer exist, and the settings are at their
// defaults, before the fake library starts and any frame runs.
class HighLevelSound : public ks_test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    Dedicated_server = false;
    Log_threshold = KS_LOG_WARNING;
    // Arguments are global, and one test sets -nosound, which would keep the library off here.
    ResetArgs();
    angle_InitTables();
    ResetDoorTable();
    MakeMine();
    InitObjects();
    // The listener in the middle of room 0, looking along +x.
    object& viewer = Objects[0];
    viewer.type = OBJ_CAMERA;
    // A handle carries its slot in the low bits, so 0x800 belongs to slot 0 just as SOURCE_HANDLE
    // belongs to slot 1.
    viewer.handle = 0x800;
    viewer.room = 0;
    viewer.pos = {10, 10, 10};
    vm_SetIdentity(&viewer.orient);
    Viewer_object = &viewer;
    Frametime = 0.1f;
    // Starting the library reads card, quality and mixer from the settings and writes the answers
    // back, so each test needs fresh ones.
    Game_settings = game_settings{};
    fake_ = std::make_unique<ScopedFakeSound>();
    ASSERT_TRUE(fake_->started);
  }
  void TearDown() override {
    // The master volume lives in the sound system, not in the settings: back to full for the next
    // test (while the fake library still runs, so that nothing real starts).
    Sound_system.SetMasterVolume(1.0f);
    // The voices play through the sound system, so they close while the fake still exists.
    CloseVoices();
    fake_.reset();
    Viewer_object = nullptr;
    InitObjects();
    ks_test::ClearKitRooms();
    ResetDoorTable();
    ResetArgs();
    Log_threshold = KS_LOG_INFO;
    SoundTest::TearDown();
  }

  // The first star reaches the ScopedFakeSound and the second is that class's own operator, which
  // gives the FakeSound.
  FakeSound& lls() { return **fake_; }

  // Plays a two-second stream file (two buffers, so it stays in the playing state) on the
  // one-shot stream; its low-level handle, or -1.
  int PlayTune() {
    write_wav("tune.bsf", ks_test::bsf_exact_file(std::vector<int16_t>(2 * 22050, 100)));
    // PlayStreamFile answers with a stream slot, while the fake records low-level handles, so the
    // slot is translated to make the two comparable.
    return GetStreamFileSoundHandle(PlayStreamFile("tune.bsf", 1.0f));
  }

  // An object in slot 1 that sounds can follow.
  object& Source(int room, vector pos) {
    // Every call reuses slot 1: a second call moves the same object, and brings it back to life
    // after a test set its type to OBJ_NONE.
    object& o = Objects[1];
    o.type = OBJ_CLUTTER;
    o.handle = SOURCE_HANDLE;
    o.room = room;
    o.pos = pos;
    vm_SetIdentity(&o.orient);
    return o;
  }

  int PlayAt(int sound, int room, vector pos, float volume = 1.0f) {
    // The placement points at the parameter, so it is good only for the duration of the call; the
    // room is passed along because the position alone does not tell it.
    sound_placement place{&pos, nullptr, nullptr, room};
    // Priority 3 differs from the default of 2, so a test can see that the caller's value arrives
    // at the mixer.
    return Sound_system.Play3dSound(sound, 3, &place, volume);
  }

  void Frames(int n) {
    for (int i = 0; i < n; i++) {
      // With true the frame does its in-game work: it places the listener and moves, parks or
      // restarts the placed sounds. With false it would only free the ended ones.
      Sound_system.BeginSoundFrame(true);
      Sound_system.EndSoundFrame();
    }
  }

  std::unique_ptr<ScopedFakeSound> fake_;
};

// Unit vectors let a test compare where a sound comes from apart from how far away it seems.
vector Dir(vector from, vector to) {
  vector d;
  vm_SubtractVectors(&d, &to, &from);
  vm_Normalize(&d);
  return d;
}

// The listener stands at x = 10 in room 0. Each case sets the door and the listener's facing,
// plays one sound and compares the place, volume and mode the low-level system received.
TEST_F(HighLevelSound, PlacementsAreHeardThroughTheRoomsOfTheMine) {
  const int sound = ks_test::AddFakeSound("hum", SAMPLES, SPF_LISTENER_UPDATE, 256.0f);
  // The source in room 1 is 20 away, from x = 10 to 30, which is past this sound's 15 but well
  // within the 256 of the other.
  const int short_range = ks_test::AddFakeSound("tick", SAMPLES, SPF_LISTENER_UPDATE, 15.0f);
  ASSERT_GE(short_range, 0);
  enum Heard { AT_SOURCE, VIA_ROOM_1, VIA_ROOM_4, NOT_HEARD };
  struct Case {
    const char* name;
    int sound;
    int room;
    vector pos;
    float door;    // position of door room 2
    float facing;  // +1 the listener looks along +x, -1 along -x
    Heard heard;
    float volume;  // the caller asks for 0.5
    uint8_t mode;
  };
  // The door scales the caller's 0.5: open by 1, half open by 0.8 to 0.4, closed by 0.2 to 0.1.
  // Mode 4 for a closed door takes precedence over mode 1 for a sound from behind, as the last
  // door case shows.
  const Case cases[] = {
      {"same room, ahead", sound, 0, {15, 10, 10}, 1, 1, AT_SOURCE, 0.5f, 0},
      {"same room, behind the listener", sound, 0, {2, 10, 10}, 1, 1, AT_SOURCE, 0.5f, 1},
      {"next room: a straight line", sound, 1, {30, 10, 10}, 1, 1, AT_SOURCE, 0.5f, 0},
      {"round a corner", sound, 5, {30, 10, 30}, 1, 1, VIA_ROOM_4, 0.5f, 0},
      {"behind an open door", sound, 3, {54, 10, 10}, 1, 1, VIA_ROOM_1, 0.5f, 0},
      {"behind a half-open door", sound, 3, {54, 10, 10}, 0.5f, 1, VIA_ROOM_1, 0.4f, 0},
      {"behind a closed door", sound, 3, {54, 10, 10}, 0, 1, VIA_ROOM_1, 0.1f, 4},
      {"behind a half-open door, behind the listener", sound, 3, {54, 10, 10}, 0.5f, -1, VIA_ROOM_1, 0.4f, 1},
      {"behind a closed door, behind the listener", sound, 3, {54, 10, 10}, 0, -1, VIA_ROOM_1, 0.1f, 4},
      {"past max_distance", short_range, 1, {30, 10, 10}, 1, 1, NOT_HEARD, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Room_table[2].doorway->position = c.door;
    // Forward and right are flipped together, so the matrix stays a proper rotation about the
    // unchanged up vector.
    Objects[0].orient.fvec = {c.facing, 0, 0};
    Objects[0].orient.rvec = {0, 0, -c.facing};
    lls().calls.clear();
    const int handle = PlayAt(c.sound, c.room, c.pos, 0.5f);
    const std::vector<FakeSoundCall> plays = lls().Calls("play3d");
    if (c.heard == NOT_HEARD) {
      // Only one-shot sounds are refused out of range; a looping one would get a handle and wait
      // parked.
      EXPECT_EQ(handle, -1) << "a one-shot sound out of range is dropped";
      EXPECT_TRUE(plays.empty());
      continue;
    }
    ASSERT_NE(handle, -1);
    // A fatal check, because the next line reads the first entry.
    ASSERT_EQ(plays.size(), 1u);
    const FakeSoundCall& p = plays[0];
    EXPECT_EQ(p.sound, c.sound);
    EXPECT_EQ(p.priority, 3);
    EXPECT_FALSE(p.looping);
    EXPECT_NEAR(p.volume, c.volume, 1e-5f);
    EXPECT_EQ(p.mode, c.mode);
    const vector listener = Objects[0].pos;
    if (c.heard == AT_SOURCE) {
      EXPECT_NEAR(p.position.x, c.pos.x, 1e-4f);
      EXPECT_NEAR(p.position.y, c.pos.y, 1e-4f);
      EXPECT_NEAR(p.position.z, c.pos.z, 1e-4f);
    } else {
      // Heard from the room it comes through, farther away than in a straight line.
      const vector want = Dir(listener, Room_table[c.heard == VIA_ROOM_1 ? 1 : 4].path_point);
      const vector got = Dir(listener, p.position);
      EXPECT_NEAR(got.x, want.x, 1e-4f);
      EXPECT_NEAR(got.y, want.y, 1e-4f);
      EXPECT_NEAR(got.z, want.z, 1e-4f);
      // The distance given to the mixer is the length of the way through the rooms, which cannot
      // be shorter than the straight line; 1e-3 allows for rounding.
      EXPECT_GE(vm_Distance(&listener, &p.position) + 1e-3f, vm_Distance(&listener, &c.pos));
    }
    // Frees the object so that the next case starts with nothing playing.
    Sound_system.StopSoundImmediate(handle);
  }
}

TEST_F(HighLevelSound, RoundACornerThePathLengthAddsThePortalCostsAndLegs) {
  // The range of 1000 is far above the length of the way, so range cannot drop the sound.
  const int sound = ks_test::AddFakeSound("hum", SAMPLES, SPF_LISTENER_UPDATE, 1000.0f);
  const vector src{30, 10, 30}, listener = Objects[0].pos;
  ASSERT_NE(PlayAt(sound, 5, src), -1);
  ASSERT_EQ(lls().Calls("play3d").size(), 1u);
  // 5 -> 4 -> 0: room 4's portals back into 5 (1) and on into 0 (0), the leg from the source to
  // room 5's portal and the leg from room 4's portal into 0 to the listener.
  const vector p5 = Room_table[5].portals[0].path_point, p40 = Room_table[4].portals[0].path_point;
  // Four parts: two legs measured from the real positions and the two portal costs of the room
  // between. The end rooms add no portal cost of their own, since the legs stand in for it.
  const float want =
      BOA_cost_table[4][1] + vm_Distance(&src, &p5) + BOA_cost_table[4][0] + vm_Distance(&listener, &p40);
  const vector heard = lls().Calls("play3d")[0].position;
  EXPECT_NEAR(vm_Distance(&listener, &heard), want, 1e-3f);
}

// Both sources share the way from room 3 to room 0, which may be walked once for a frame, but each
// must add its own leg. The way must not outlast the frame, as the door moves between frames.
TEST_F(HighLevelSound, EachFrameHearsTheDoorsAsTheyStandAndEachSourceByItsOwnLeg) {
  const int sound = ks_test::AddFakeSound("hum", SAMPLES, SPF_LISTENER_UPDATE | SPF_LOOPED, 1000.0f);
  const vector near{46, 10, 10}, far{60, 10, 10}, listener = Objects[0].pos;
  ASSERT_NE(PlayAt(sound, 3, near), -1);
  ASSERT_NE(PlayAt(sound, 3, far), -1);
  // The door opens and closes more than once, so a volume or mode kept from an earlier frame would
  // show.
  const struct {
    float door;
    float volume;
    uint8_t mode;
  } frames[] = {{1, 1, 0}, {0, 0.2f, 4}, {0.5f, 0.8f, 0}, {0, 0.2f, 4}};
  for (const auto& f : frames) {
    SCOPED_TRACE(f.door);
    Room_table[2].doorway->position = f.door;
    lls().calls.clear();
    Frames(1);
    // The sounds are already running, so the frame moves them with adjust3d instead of starting
    // them again.
    const std::vector<FakeSoundCall> adjusts = lls().Calls("adjust3d");
    ASSERT_EQ(adjusts.size(), 2u);
    for (const FakeSoundCall& a : adjusts) {
      EXPECT_NEAR(a.volume, f.volume, 1e-6f);
      EXPECT_EQ(a.mode, f.mode);
    }
    // The portal into room 3 is at x = 44, so the legs are 46 - 44 = 2 and 60 - 44 = 16. The
    // objects are visited in table order, so the nearer sound, played first, is adjusted first.
    EXPECT_NEAR(vm_Distance(&listener, &adjusts[1].position) - vm_Distance(&listener, &adjusts[0].position), 14.0f,
                1e-3f)
        << "the same way, legs 14 apart";
  }
}

// Each case breaks the way to the listener differently. The sound must stay parked, both when
// played and over later frames, and a broken route must not hang the walk.
TEST_F(HighLevelSound, UnusableRoomsAndChainsAreNotAudible) {
  const int sound = ks_test::AddFakeSound("hum", SAMPLES, SPF_LISTENER_UPDATE | SPF_LOOPED, 1000.0f);
  struct Case {
    const char* name;
    int room;
    void (*spoil)();
  };
  // The route table is indexed by the source's room, then the listener's, and gives the next room.
  // In the looping chain room 2 points back at 3, so 3, 2, 3, 2 never arrives at 0 and the walk
  // has to give up by itself.
  const Case cases[] = {
      {"a room past the highest", 7, nullptr},
      {"a cell past the grid", static_cast<int>(0x80000000u | 70000u), nullptr},
      {"a free room", 3, [] { Room_table[3].used = 0; }},
      {"no sound way", 1, [] { BOA_next_room_table[1][0] &= static_cast<boa_entry>(~BOAF_SOUND_PROP); }},
      {"a chain that loops", 3, [] { BOA_next_room_table[2][0] = (BOA_next_room_table[2][0] & ~BOA_ROOM_MASK) | 3; }},
      {"no viewer", 1, [] { Viewer_object = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case did to the rooms and the route table.
    MakeMine();
    Viewer_object = &Objects[0];
    if (c.spoil) c.spoil();
    lls().calls.clear();
    const int handle = PlayAt(sound, c.room, {30, 10, 10});
    ASSERT_NE(handle, -1) << "a looping sound waits parked";
    EXPECT_TRUE(lls().Calls("play3d").empty());
    EXPECT_TRUE(Sound_system.SoundObject(Sound_system.SoundObjectOfHandle(handle)).flags & SOF_PARKED);
    // Parked sounds are tried again every frame, so the frame step has to refuse the broken way as
    // well as the play did.
    Frames(2);
    EXPECT_TRUE(lls().Calls("play3d").empty());
    Sound_system.StopSoundImmediate(handle);
    Room_table[3].used = 1;  // so that the rooms are freed
  }
}

TEST_F(HighLevelSound, SoundsFollowTheirObjectsAndEndWithThem) {
  const int sound = ks_test::AddFakeSound("engine", SAMPLES, SPF_LISTENER_UPDATE | SPF_FOLLOWS_OBJECT | SPF_LOOPED);
  object& src = Source(0, {15, 10, 10});
  const int handle = Sound_system.Play3dSoundAtObject(sound, 2, &src, 1.0f);
  ASSERT_NE(handle, -1);
  // The low 12 bits of a handle are the object index; 12 bits hold up to 4095, enough for the 3000
  // objects.
  EXPECT_TRUE(Sound_system.SoundObject(handle & 0xFFF).flags & SOF_LINKED);
  src.pos = {18, 12, 10};
  Frames(1);
  const std::vector<FakeSoundCall> adjusts = lls().Calls("adjust3d");
  ASSERT_EQ(adjusts.size(), 1u);
  EXPECT_EQ(adjusts[0].position.x, 18);
  EXPECT_EQ(adjusts[0].position.y, 12);
  // Out of range (the next room with sound switched off): stopped and parked; back: started again.
  src.room = 1;
  src.pos = {30, 10, 10};
  // Clearing the flag silences the way from room 1 to 0 without moving anything, and setting it
  // again makes the same sound audible.
  BOA_next_room_table[1][0] &= static_cast<boa_entry>(~BOAF_SOUND_PROP);
  Frames(1);
  EXPECT_EQ(lls().Calls("stop").size(), 1u);
  EXPECT_TRUE(Sound_system.SoundObject(handle & 0xFFF).flags & SOF_PARKED);
  BOA_next_room_table[1][0] |= BOAF_SOUND_PROP;
  Frames(1);
  // The second play3d is the restart after parking. The handle stays the same, though the
  // low-level sound is a new one.
  EXPECT_EQ(lls().Calls("play3d").size(), 2u);
  EXPECT_FALSE(Sound_system.SoundObject(handle & 0xFFF).flags & SOF_PARKED);
  // The object goes: its sound is freed at the next frame.
  src.type = OBJ_NONE;
  // The id is taken from the restarted sound, since the first one was already stopped when the
  // sound was parked.
  const int live_id = lls().Calls("play3d").back().id;
  Frames(1);
  EXPECT_EQ(Sound_system.SoundObjectOfHandle(handle), -1);
  EXPECT_FALSE(lls().IsSoundInstancePlaying(live_id)) << "its low-level sound is stopped with it";
  // StopObjectSound ends every sound of an object at once.
  Source(0, {15, 10, 10});
  // Two sounds on one object, so that the stop has to go on past the first match in the table.
  const int a = Sound_system.Play3dSoundAtObject(sound, 2, &Objects[1], 1.0f);
  const int b = Sound_system.Play3dSoundAtObject(sound, 2, &Objects[1], 1.0f);
  Sound_system.StopObjectSound(SOURCE_HANDLE);
  EXPECT_EQ(Sound_system.SoundObjectOfHandle(a), -1);
  EXPECT_EQ(Sound_system.SoundObjectOfHandle(b), -1);
}

// A frozen sound keeps the place of its play: when it is restarted from parked it uses the stored
// x = 30, not the 12 where its object is by then.
TEST_F(HighLevelSound, AFrozenLinkedSoundStaysWhereItWasPlaced) {
  // Looping, so that the silenced way parks the sound at the start instead of refusing it.
  const int sound = ks_test::AddFakeSound("shot", SAMPLES, SPF_LISTENER_UPDATE | SPF_FOLLOWS_OBJECT | SPF_LOOPED);
  object& src = Source(1, {30, 10, 10});
  BOA_next_room_table[1][0] &= static_cast<boa_entry>(~BOAF_SOUND_PROP);
  const int handle = Sound_system.Play3dSoundAtObject(sound, 2, &src, 1.0f, SOF_FROZEN);
  ASSERT_NE(handle, -1);
  EXPECT_TRUE(lls().Calls("play3d").empty()) << "parked";
  // The object flies into the listener's room; the frozen sound is heard where it was placed.
  src.room = 0;
  src.pos = {12, 10, 10};
  BOA_next_room_table[1][0] |= BOAF_SOUND_PROP;
  Frames(1);
  const std::vector<FakeSoundCall> plays = lls().Calls("play3d");
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].position.x, 30);
  Frames(1);
  EXPECT_TRUE(lls().Calls("adjust3d").empty()) << "a frozen sound is not placed again";
}

TEST_F(HighLevelSound, ParkedSoundsKeepTimeAndComeBack) {
  const int once = ks_test::AddFakeSound("voice", SAMPLES, SPF_LISTENER_UPDATE);
  const int loop = ks_test::AddFakeSound("drone", SAMPLES, SPF_LISTENER_UPDATE | SPF_LOOPED);
  // 22050 * 0.25 is 5512.5, and the fraction is dropped.
  Frametime = 0.25f;  // 5512 samples a frame
  const int h_once = PlayAt(once, 1, {30, 10, 10});
  ASSERT_NE(h_once, -1);
  // Silence room 1: the one-shot sound parks and keeps running.
  BOA_next_room_table[1][0] &= static_cast<boa_entry>(~BOAF_SOUND_PROP);
  const int h_loop = PlayAt(loop, 1, {30, 10, 10});
  ASSERT_NE(h_loop, -1) << "a looping sound out of range starts parked";
  Frames(1);
  const int i_once = Sound_system.SoundObjectOfHandle(h_once);
  ASSERT_GE(i_once, 0);
  EXPECT_TRUE(Sound_system.SoundObject(i_once).flags & SOF_PARKED);
  // The frame that parks a sound does not count its time; the next one is the first to add 5512.
  // While the sound plays, the fake leaves the position alone, so only parked frames move it here.
  EXPECT_EQ(Sound_system.SoundObject(i_once).play_info.position, 0) << "parked at this frame, not yet advanced";
  Frames(2);
  EXPECT_EQ(Sound_system.SoundObject(i_once).play_info.position, 2 * 5512);
  BOA_next_room_table[1][0] |= BOAF_SOUND_PROP;
  lls().calls.clear();
  Frames(1);
  std::vector<FakeSoundCall> plays = lls().Calls("play3d");
  ASSERT_EQ(plays.size(), 2u) << "both come back";
  // The position is advanced before the restart, so the resuming frame counts too: 3 * 5512 =
  // 16536.
  EXPECT_EQ(Sound_system.SoundObject(i_once).play_info.position, 3 * 5512) << "resumed where it would be";
  // Parked again, the one-shot sound runs past its end and is freed; the looping one waits.
  BOA_next_room_table[1][0] &= static_cast<boa_entry>(~BOAF_SOUND_PROP);
  // The first frame parks and the second adds 5512, giving 22048, which is 2 short of the 22050
  // samples, so the sound is still there.
  Frames(2);
  EXPECT_EQ(Sound_system.SoundObject(i_once).play_info.position, 4 * 5512);
  // The next step would pass the end of the sound, so its object is freed without being heard
  // again.
  Frames(1);
  EXPECT_EQ(Sound_system.SoundObjectOfHandle(h_once), -1) << "22050 samples run out in the fifth frame parked";
  Frames(5);
  EXPECT_GE(Sound_system.SoundObjectOfHandle(h_loop), 0);
}

// The play count in the upper bits tells two uses of one object apart, so an old handle cannot
// reach the sound that took its place.
TEST_F(HighLevelSound, HandlesGoStaleWhenTheirObjectIsReused) {
  const int sound = ks_test::AddFakeSound("hum", SAMPLES, SPF_LISTENER_UPDATE | SPF_LOOPED);
  const int first = PlayAt(sound, 0, {15, 10, 10});
  ASSERT_NE(first, -1);
  EXPECT_TRUE(Sound_system.IsSoundPlaying(first));
  Sound_system.StopSoundImmediate(first);
  EXPECT_FALSE(Sound_system.IsSoundPlaying(first));
  const int second = PlayAt(sound, 0, {15, 10, 10});
  ASSERT_NE(second, -1);
  EXPECT_EQ(second & 0xFFF, first & 0xFFF) << "the lowest free object again";
  EXPECT_NE(second, first);
  EXPECT_EQ(Sound_system.SoundObjectOfHandle(first), -1);
  EXPECT_FALSE(Sound_system.IsSoundPlaying(first));
  Sound_system.StopSoundImmediate(first);
  Sound_system.StopSoundLooping(first);
  EXPECT_TRUE(Sound_system.IsSoundPlaying(second)) << "a stale handle stops nothing";
  // A looping stop lets the pass play out: the object stays until the mixer reports the end.
  Sound_system.StopSoundLooping(second);
  const std::vector<FakeSoundCall> stops = lls().Calls("stop");
  // One stop for the first sound and one for the second; the two calls with the stale handle sent
  // nothing to the mixer.
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_FALSE(stops[1].immediately);
  EXPECT_GE(Sound_system.SoundObjectOfHandle(second), 0);
  // Makes the fake report the sound as ended. The object is freed by the start of the next frame,
  // not by the report.
  lls().End(stops[1].id);
  Frames(1);
  EXPECT_EQ(Sound_system.SoundObjectOfHandle(second), -1);
  // Indexes outside the table and bad handles are ignored.
  for (int bad : {-1, 3000, 4095, 1 << 20}) Sound_system.StopSound(bad, true);
  for (int bad : {-1, 0, 2999, 0x7FFFFFFF}) EXPECT_FALSE(Sound_system.IsSoundPlaying(bad));
}

TEST_F(HighLevelSound, TwoDimensionalPlaysAndTheirFlags) {
  const int plain = ks_test::AddFakeSound("click", SAMPLES, 0);
  const int once = ks_test::AddFakeSound("alarm", SAMPLES, SPF_ONCE);
  const int exclusive = ks_test::AddFakeSound("music", SAMPLES, SPF_PLAYS_EXCLUSIVELY | SPF_LOOPED);
  Sound_system.SetMasterVolume(0.5f);
  // Entry 0 is refused like -1, and MAX_SOUNDS is the first index past the table.
  for (int bad : {-1, 0, MAX_SOUNDS, 999}) EXPECT_EQ(Sound_system.Play2dSound(bad), -1) << bad;
  const int h = Sound_system.Play2dSound(plain, 0.8f, -0.5f);
  ASSERT_NE(h, -1);
  std::vector<FakeSoundCall> plays = lls().Calls("play2d");
  ASSERT_EQ(plays.size(), 1u);
  // 0.8 * 0.5 = 0.4: the master volume is multiplied in when the sound is started.
  EXPECT_FLOAT_EQ(plays[0].volume, 0.4f) << "times the master volume";
  EXPECT_FLOAT_EQ(plays[0].pan, -0.5f);
  EXPECT_EQ(plays[0].priority, 2);
  EXPECT_EQ(Sound_system.SoundObject(h & 0xFFF).flags, SOF_PLAYING_2D);
  EXPECT_NE(Sound_system.Play2dSound(once), -1);
  EXPECT_EQ(Sound_system.Play2dSound(once), -1) << "one instance at a time";
  // An exclusive sound plays again by stopping its earlier instance, where a sound with SPF_ONCE
  // refuses the new play.
  const int e1 = Sound_system.Play2dSound(exclusive);
  EXPECT_EQ(Sound_system.SoundObject(e1 & 0xFFF).flags, SOF_PLAYING_2D | SOF_LOOPING);
  const int e2 = Sound_system.Play2dSound(exclusive);
  EXPECT_EQ(Sound_system.SoundObjectOfHandle(e1), -1) << "the new play stopped the old one";
  EXPECT_GE(Sound_system.SoundObjectOfHandle(e2), 0);
  // Values out of range are clamped, not refused: 3.0 becomes 1 and -9.0 becomes -1, and the
  // handle comes back as success.
  EXPECT_EQ(Sound_system.Set2dVolumePan(h, 3.0f, -9.0f), h);
  const FakeSoundCall adjust = lls().Calls("adjust2d").at(0);
  EXPECT_EQ(adjust.volume, 1.0f);
  EXPECT_EQ(adjust.pan, -1.0f);
  lls().refuse_plays = true;
  EXPECT_EQ(Sound_system.Play2dSound(plain), -1);
}

TEST_F(HighLevelSound, PauseWithBlockHoldsBackTwoDimensionalSoundsAndParksNewOnes) {
  const int click = ks_test::AddFakeSound("click", SAMPLES, 0);
  const int hum = ks_test::AddFakeSound("hum", SAMPLES, SPF_LISTENER_UPDATE);
  const int stream = PlayTune();
  ASSERT_NE(stream, -1);
  // Collects the low-level ids for one operation, so a test can tell which sounds were paused or
  // resumed one by one.
  auto ids = [this](const char* op) {
    std::vector<int> out;
    for (const FakeSoundCall& c : lls().Calls(op)) out.push_back(c.id);
    return out;
  };
  Sound_system.PauseSounds(true);
  EXPECT_EQ(ids("pause1"), std::vector<int>{stream}) << "the playing stream pauses with the rest";
  EXPECT_EQ(lls().Calls("pause").size(), 1u);
  EXPECT_EQ(Sound_system.Play2dSound(click), -1);
  const int h = PlayAt(hum, 0, {15, 10, 10});
  ASSERT_NE(h, -1) << "a 3D sound is made, parked";
  // The block parks a new 3D sound instead of refusing it, so the caller has a handle to stop or
  // follow.
  EXPECT_TRUE(Sound_system.SoundObject(h & 0xFFF).flags & SOF_PARKED);
  EXPECT_TRUE(lls().Calls("play3d").empty());
  Frames(1);
  EXPECT_EQ(lls().Calls("play3d").size(), 1u) << "the frame starts it like any parked sound";
  Sound_system.ResumeSounds();
  EXPECT_EQ(ids("resume1"), std::vector<int>{stream});
  EXPECT_NE(Sound_system.Play2dSound(click), -1);
  // Without the block 2D sounds still play.
  Sound_system.PauseSounds(false);
  EXPECT_NE(Sound_system.Play2dSound(click), -1);
}

// Volume 0 shuts down the low-level system, the streams and the voices, while the high-level
// object lives on. Raising the volume builds a new output, and nothing that played before comes
// back.
TEST_F(HighLevelSound, MasterVolumeZeroKillsTheLibraryAndRaisingItStartsAgain) {
  const int sound = ks_test::AddFakeSound("hum", SAMPLES, SPF_LISTENER_UPDATE | SPF_LOOPED);
  const int h = PlayAt(sound, 0, {15, 10, 10});
  ASSERT_NE(h, -1);
  ASSERT_NE(PlayTune(), -1);
  ASSERT_GT(ks_test::AddFakeSound("spoken", SAMPLES, 0), 0);
  InitVoices();
  PlayVoice("spoken", VF_SOUND);
  // The voice is only queued until the update step starts it.
  UpdateVoices();
  ASSERT_TRUE(Current_voice.active);
  Sound_system.SetMasterVolume(0.0f);
  EXPECT_FALSE(Sound_system.IsRunning());
  EXPECT_EQ(ks_test::CurrentFakeSound(), nullptr);
  EXPECT_FALSE(Current_voice.active) << "the voices closed";
  // Asked for while the library is off, so it must not wait in the queue and speak after the
  // restart; the queue is checked below.
  PlayVoice("spoken", VF_SOUND);
  for (int slot = 0; slot < 4; slot++) EXPECT_EQ(GetStreamFileSoundHandle(slot), -1) << "the streams closed";
  EXPECT_EQ(PlayStreamFile("tune.bsf", 1.0f), -1) << "no stream plays without a sound output";
  EXPECT_EQ(GetStreamFileMasterVolume(), 0.0f);
  EXPECT_EQ(PlayAt(sound, 0, {15, 10, 10}), -1);
  Sound_system.SetMasterVolume(0.75f);
  EXPECT_TRUE(Sound_system.IsRunning());
  ASSERT_NE(ks_test::CurrentFakeSound(), nullptr);
  for (int slot = 0; slot < VOICE_QUEUE_SIZE; slot++)
    EXPECT_FALSE(Voice_queue.Used(slot)) << "the voices started empty";
  EXPECT_NE(PlayTune(), -1) << "the streams play on the new output";
  EXPECT_EQ(GetStreamFileMasterVolume(), 0.75f);
  EXPECT_FALSE(Sound_system.IsSoundPlaying(h)) << "what played is gone";
  ASSERT_NE(PlayAt(sound, 0, {15, 10, 10}), -1);
  // The new fake starts with an empty record, so entry 0 is this play: 1.0 * 0.75.
  EXPECT_FLOAT_EQ(ks_test::CurrentFakeSound()->Calls("play3d").at(0).volume, 0.75f);
}

TEST_F(HighLevelSound, SettingsChooseTheCardQualityAndMixerAndGetTheirAnswersBack) {
  Sound_system.KillSoundLib(false);
  // 255 and 5 are the answers for a library that does not run.
  EXPECT_EQ(Sound_system.GetSoundQuality(), 255);
  EXPECT_EQ(Sound_system.GetSoundMixer(), 5);
  std::snprintf(Game_settings.sound_card_name, sizeof Game_settings.sound_card_name, "Card B");
  // The output is asked for 7 and 3 but reports 1 and 0, and the settings then hold the reported
  // values instead of the requested ones.
  Game_settings.sound_quality = 7;
  Game_settings.sound_mixer = 3;
  ASSERT_TRUE(Sound_system.InitSoundLib(nullptr));
  EXPECT_EQ(lls().card, "Card B");
  EXPECT_EQ(lls().init_mixer, 3);
  EXPECT_EQ(Game_settings.sound_quality, 1) << "what the output reports";
  EXPECT_EQ(Game_settings.sound_mixer, 0);
  Game_settings.sound_card_name[0] = 0;
  // Starting a library that already runs opens the output anew, so the changed card name takes
  // effect.
  ASSERT_TRUE(Sound_system.InitSoundLib(nullptr));
  EXPECT_EQ(lls().card, "") << "an empty name chooses none";
  // The quantity is at most 40; a running library starts again.
  lls().calls.clear();
  FakeSound* before = ks_test::CurrentFakeSound();
  Sound_system.SetLLSoundQuantity(55);
  EXPECT_EQ(Sound_system.GetLLSoundQuantity(), 40);
  EXPECT_TRUE(Sound_system.IsRunning());
  EXPECT_NE(ks_test::CurrentFakeSound(), nullptr);
  (void)before;
  // The restart made a new output that was opened once; its record does not include calls to the
  // earlier fake.
  EXPECT_EQ(ks_test::CurrentFakeSound()->Calls("init").size(), 1u);
  // An output that cannot open leaves the library off.
  Sound_system.KillSoundLib(false);
  // The lambda captures nothing, so it converts to the plain function pointer that the maker
  // needs.
  SoundSystemSetLowLevelMaker([]() -> llsSystem* {
    auto* f = new FakeSound();
    f->init_answer = false;
    return f;
  });
  EXPECT_FALSE(Sound_system.InitSoundLib(nullptr));
  EXPECT_FALSE(Sound_system.IsRunning());
  // The maker is global, and TearDown and later tests need the working fake again.
  SoundSystemSetLowLevelMaker(ks_test::MakeFakeSound);
}

TEST_F(HighLevelSound, NoSoundAndADedicatedServerKeepTheLibraryOff) {
  const int sound = ks_test::AddFakeSound("hum", SAMPLES, SPF_LISTENER_UPDATE | SPF_LOOPED);
  for (bool dedicated : {false, true}) {
    SCOPED_TRACE(dedicated ? "dedicated" : "-nosound");
    Sound_system.KillSoundLib(false);
    // Removes -nosound before the second round, so that the dedicated server alone keeps the
    // library off there.
    ResetArgs();
    if (dedicated)
      Dedicated_server = true;
    else
      GatherArgs("kestrun3 -nosound");
    EXPECT_FALSE(Sound_system.InitSoundLib(nullptr));
    EXPECT_FALSE(Sound_system.IsRunning());
    EXPECT_EQ(ks_test::CurrentFakeSound(), nullptr);
    EXPECT_EQ(PlayAt(sound, 0, {15, 10, 10}), -1);
    EXPECT_EQ(Sound_system.Play2dSound(sound), -1);
    EXPECT_FALSE(Sound_system.IsSoundPlaying(0));
    // The game calls these every frame or on a pause whether sound runs or not, so without a
    // low-level system they must simply do nothing.
    Sound_system.BeginSoundFrame(true);
    Sound_system.PauseSounds(true);
    Sound_system.ResumeSounds();
    Sound_system.EndSoundFrame();
    // Reset right away, because TearDown does not touch this global.
    Dedicated_server = false;
  }
}

TEST_F(HighLevelSound, TheListenersRoomChoosesTheReverb) {
  Room_table[0].env_reverb = 5;
  Frames(2);
  std::vector<FakeSoundCall> reverbs = lls().Calls("reverb");
  // Two frames but one call: the reverb is sent only when the environment differs from the last
  // one set.
  ASSERT_EQ(reverbs.size(), 1u) << "only when it changes";
  EXPECT_FLOAT_EQ(reverbs[0].value[0], 0.5f);
  EXPECT_FLOAT_EQ(reverbs[0].value[1], 0.888f);
  EXPECT_FLOAT_EQ(reverbs[0].value[2], 2.309f);
  EXPECT_EQ(lls().listener_position.x, 10);
  // The high bit marks a terrain cell. Its number 5 must not be taken for a room or an
  // environment; outdoors uses environment 17.
  Objects[0].room = static_cast<int>(0x80000000u | 5u);
  Frames(2);
  reverbs = lls().Calls("reverb");
  ASSERT_EQ(reverbs.size(), 2u);
  EXPECT_FLOAT_EQ(reverbs[1].value[0], 0.194f) << "outdoors";
  EXPECT_FLOAT_EQ(reverbs[1].value[1], 0.472f);
}

// The obstruction value goes out once a frame while the output supports it. The ray is only cast
// when source and listener share a room; from another room 0 is sent.
TEST_F(HighLevelSound, ObstructionIsSentForLinkedSoundsInTheListenersRoom) {
  const int sound = ks_test::AddFakeSound("engine", SAMPLES, SPF_LISTENER_UPDATE | SPF_FOLLOWS_OBJECT | SPF_LOOPED);
  lls().obstruction = true;
  object& src = Source(0, {15, 10, 10});
  ASSERT_NE(Sound_system.Play3dSoundAtObject(sound, 2, &src, 1.0f), -1);
  Frames(1);
  std::vector<FakeSoundCall> sent = lls().Calls("obstruct");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value[0], 0.0f) << "nothing between them";
  src.room = 1;
  src.pos = {30, 10, 10};
  Frames(1);
  sent = lls().Calls("obstruct");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].value[0], 0.0f) << "another room: 0 without a ray";
  lls().obstruction = false;
  Frames(1);
  // The count stays at 2, so nothing is sent once the output says it cannot use the value.
  EXPECT_EQ(lls().Calls("obstruct").size(), 2u);
}

TEST_F(HighLevelSound, StopAllSoundsFreesEveryObject) {
  const int sound = ks_test::AddFakeSound("hum", SAMPLES, SPF_LISTENER_UPDATE | SPF_LOOPED);
  std::vector<int> handles;
  for (int i = 0; i < 5; i++) handles.push_back(PlayAt(sound, 0, {15, 10, 10}));
  Sound_system.StopAllSounds();
  // One call ends all low-level sounds together; the table's objects are then freed one by one.
  EXPECT_EQ(lls().Calls("stopall").size(), 1u);
  for (int h : handles) EXPECT_EQ(Sound_system.SoundObjectOfHandle(h), -1);
}

TEST_F(HighLevelSound, AFullTableRefusesWithAWarning) {
  const int sound = ks_test::AddFakeSound("hum", SAMPLES, SPF_LISTENER_UPDATE | SPF_LOOPED);
  // Looping sounds do not end by themselves, so all 3000 objects stay taken.
  for (int i = 0; i < MAX_SOUND_OBJECTS; i++) ASSERT_NE(PlayAt(sound, 0, {15, 10, 10}), -1) << i;
  // Capturing starts after the table is full, so the text holds only what the two refused plays
  // wrote.
  ks_test::OutputCapture log;
  EXPECT_EQ(PlayAt(sound, 0, {15, 10, 10}), -1);
  EXPECT_EQ(Sound_system.Play2dSound(sound), -1);
  const std::string text = log.text();
  EXPECT_NE(text.find("HLSOUNDLIB HOLY COW: Over 3000 sounds trying to play(beyond max) - hum"), std::string::npos);
  EXPECT_NE(text.find("Play2DSound: Max Sounds Objects used"), std::string::npos);
}

TEST_F(HighLevelSound, TheOffsetOnlyDecidesWhetherASoundStillPlays) {
  const int sound = ks_test::AddFakeSound("door", SAMPLES, SPF_LISTENER_UPDATE);
  // An offset equal to the length of one second is already too late. NaN compares false with
  // everything, so it is refused only if the check asks for a valid offset instead of looking for
  // a bad one.
  for (float offset : {1.0f, 5.0f, NAN, INFINITY})
    EXPECT_EQ(Sound_system.Play3dSoundAtObject(sound, 2, &Source(0, {15, 10, 10}), 1.0f, 0, offset), -1) << offset;
  // 0.99 s is sample 21829 of 22050, still inside the sound.
  const int h = Sound_system.Play3dSoundAtObject(sound, 2, &Source(0, {15, 10, 10}), 1.0f, 0, 0.99f);
  ASSERT_NE(h, -1);
  EXPECT_EQ(Sound_system.SoundObject(h & 0xFFF).play_info.position, 0) << "it starts at its first sample";
}

}  // namespace
