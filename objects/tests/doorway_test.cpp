// Doors and doorways: the door-kind table walk, attaching, opening, waiting and closing by frame
// time (0.25 s steps, exact in binary), sounds with their start offsets, script events, the
// active list and its limit, locks and keys, destruction, stopping everything at level start, and
// the connectivity code's door test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/game_time.h"
#include "objects/doorway_motion.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "render/polymodel.h"
#include "scripting/script_events.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "tests/support/script_recorder.h"
#include "tests/support/output_capture.h"
#include "tests/support/sound_fake.h"
#include "tests/support/world_kit.h"
#include "world/boa.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/room.h"

namespace {

using ks_test::OutputCapture;

// Object and event number of each recorded script call, in the order they came. SetUp empties it,
// and tests clear it again midway to look at one phase alone.
std::vector<std::pair<object*, int>> g_events;

// The door sounds the listener heard start since the last clear, in order.
std::vector<ks_test::HeardSound> Plays() {
  // Built afresh on each call, so a count taken earlier stays valid for comparison after more
  // sounds have started.
  std::vector<ks_test::HeardSound> plays;
  for (const ks_test::HeardSound& h : ks_test::Heard_sounds)
    if (h.op == "play3d") plays.push_back(h);
  return plays;
}
// The handles of the sounds stopped since the last clear, in order.
std::vector<int> Stops() {
  std::vector<int> stops;
  for (const ks_test::HeardSound& h : ks_test::Heard_sounds)
    if (h.op == "stop") stops.push_back(h.handle);
  return stops;
}
// True when the play was placed where the object stands.
bool PlayedAt(const ks_test::HeardSound& play, const object* obj) {
  // The coordinates are compared exactly, with no tolerance, so the sound must start at the
  // object's own position. A null object gives false.
  return obj && play.room == obj->room && play.position.x == obj->pos.x && play.position.y == obj->pos.y &&
         play.position.z == obj->pos.z;
}
// Makes a door sound the whole samples of `seconds` at the mixer's rate plus extra_samples long, so
// that whether it plays shows where the door's sound starts: a sound plays only while it has a
// sample left after its starting point.
void SoundLength(int sound, double seconds, int extra_samples) {
  // With extra_samples 0 the sound ends right at the given time, so a start there has nothing left
  // to play; with 1 a single sample remains. The new length overwrites the three seconds from
  // SetUp and lasts until the sound tables are cleared.
  SoundFiles[Sounds[sound].sample_index].file_samples =
      static_cast<int>(std::floor(seconds * SOUND_MIXER_RATE)) + extra_samples;
}

int RecordEvent(object* obj, int event, ScriptEventInfo*) {
  g_events.push_back({obj, event});
  return 1;
}

// Just the object event callback is filled in, so g_events holds nothing but events sent to
// objects.
const ks_test::script_event_calls kRecordObjectEvents{RecordEvent, nullptr, nullptr, nullptr};

// CLOSE_SOUND is also the upper bound of the loop in SetUp that fills the sound table, so it must
// stay the larger of the two.
constexpr int OPEN_SOUND = 7, CLOSE_SOUND = 8;

// Door table, rooms, objects, players and the active list are globals, so the fixture resets them
// before each test and clears most of them again afterwards. Its one door kind gives round numbers
// per frame: opening adds 2 s / 0.25 s = 1/8, closing takes off 1/4, and waiting lasts two frames.
class Doorways : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::ClearKitRooms();
    InitObjects();
    ResetDoorTable();
    Num_active_doorways = 0;
    Robot_keys = 0;
    for (player& p : Players) p = player{};
    g_events.clear();
    ks_test::InstallScriptRecorder(&kRecordObjectEvents);
    // The steps of 1/8 and 1/4 that follow from this are exact in binary, which is why positions
    // can be compared with EXPECT_EQ. A different frame time would change the frame counts
    // throughout the tests.
    Frametime = 0.25f;
    kind_ = AllocDoor();
    Doors[kind_].open_time = 2;
    Doors[kind_].close_time = 1;
    Doors[kind_].wait_time = 0.5f;
    Doors[kind_].open_sound = OPEN_SOUND;
    Doors[kind_].close_sound = CLOSE_SOUND;
    // The door sounds play for real, on a recording output, to a listener in room 0 (not linked
    // into it, so that it keeps no door open), three seconds long.
    ClearSoundTables();
    // The sound number must equal the loop counter, or OPEN_SOUND and CLOSE_SOUND would name other
    // entries.
    for (int s = 1; s <= CLOSE_SOUND; s++) ASSERT_EQ(ks_test::AddFakeSound("door", 3 * 22050, 0), s);
    // Sets the sound flag on the diagonal alone, from each node to itself. That covers the sound
    // checks, since those doors stand in room 0 with the listener.
    for (int i = 0; i < MAX_BOA_NODES; i++) BOA_next_room_table[i][i] |= BOAF_SOUND_PROP;
    // Slot 40 lies clear of the doors, which reach slot 31 in the largest test, and of the ships
    // and other objects in slots 20 to 24.
    Objects[40].type = OBJ_CAMERA;
    Objects[40].room = 0;
    Objects[40].pos = {10, 10, 10};
    vm_SetIdentity(&Objects[40].orient);
    Viewer_object = &Objects[40];
    sound_ = std::make_unique<ks_test::ScopedFakeSound>();
    ASSERT_TRUE(sound_->started);
    ks_test::HearSounds();
  }
  void TearDown() override {
    // The sound output goes first, while the viewer and the sound tables it worked with are still
    // in place.
    sound_.reset();
    Viewer_object = nullptr;
    ClearSoundTables();
    ks_test::InstallScriptRecorder(nullptr);
    InitObjects();
    ks_test::ClearKitRooms();
    ResetDoorTable();
    Num_active_doorways = 0;
  }

  // Room r as a door room with its door object in slot 1 + r; returns the door's handle.
  uint32_t MakeDoor(int r) {
    // EXPECT is used here because the ASSERT macros return without a value and cannot stand in a
    // function that returns a handle. Rooms are 20 wide and start 100 apart, so they do not
    // overlap: room 2 spans x 200 to 220 and its door stands at x 215.
    EXPECT_TRUE(
        ks_test::MakeBoxRoom(r, {100.0f * static_cast<float>(r), 0, 0}, {100.0f * static_cast<float>(r) + 20, 20, 20}));
    EXPECT_TRUE(DoorwayAttach(r, kind_));
    const uint32_t h = Place(1 + r, OBJ_DOOR, r);
    // In room 0 this is (15, 5, 5), away from the listener at (10, 10, 10), so PlayedAt can tell a
    // sound placed at the door from one placed at the listener.
    ObjGet(h)->pos = {100.0f * static_cast<float>(r) + 15, 5, 5};
    // The door's scripts are the recorder's.
    ks_test::RecordScriptsOf(ObjGet(h));
    return h;
  }
  // A live object of that type in the slot, linked into the room.
  uint32_t Place(int slot, uint8_t type, int r) {
    object& o = Objects[slot];
    o.type = type;
    // The handle is the slot number plus one count step, so it differs from the bare slot number.
    o.handle = static_cast<uint32_t>(slot) + HANDLE_COUNT_INCREMENT;
    o.parent = OBJECT_HANDLE_NONE;
    if (slot > Highest_object_index) Highest_object_index = slot;
    // A negative room leaves the object live but in no room's list, as the connectivity test wants
    // for its ship.
    if (r >= 0) ObjLink(slot, r);
    return o.handle;
  }
  // Each pass is one frame of Frametime seconds, so Frames(4) is one second of door time.
  void Frames(int n) {
    for (int i = 0; i < n; i++) UpdateActiveDoorways();
  }
  int kind_ = -1;
  std::unique_ptr<ks_test::ScopedFakeSound> sound_;
};

TEST_F(Doorways, DoorTableWalksUsedEntriesRoundTheTable) {
  // Entry 0 is the fixture's kind; add 5 and 59.
  for (int i = 1; i <= 59; i++) ASSERT_EQ(AllocDoor(), i);
  for (int i = 1; i <= 59; i++)
    if (i != 5 && i != 59) FreeDoor(i);
  EXPECT_EQ(Num_doors, 3);
  EXPECT_EQ(GetNextDoor(0), 5);
  EXPECT_EQ(GetNextDoor(5), 59);
  EXPECT_EQ(GetNextDoor(59), 0);
  EXPECT_EQ(GetPrevDoor(0), 59);
  EXPECT_EQ(GetPrevDoor(5), 0);
  FreeDoor(0);
  FreeDoor(59);
  EXPECT_EQ(GetNextDoor(5), 5) << "the only used entry";
  EXPECT_EQ(GetPrevDoor(5), 5);
  FreeDoor(5);
  // With no entry in use the walk has to end with -1 instead of circling the table.
  EXPECT_EQ(GetNextDoor(5), -1);
  EXPECT_EQ(GetPrevDoor(0), -1);
  EXPECT_EQ(GetDoorModel(5), -1);
}

TEST_F(Doorways, AttachMakesAStoppedAutoClosingDoorRoom) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  EXPECT_FALSE(DoorwayAttach(1, kind_)) << "room not in use";
  // MAX_DOORS is one past the last valid door kind.
  EXPECT_FALSE(DoorwayAttach(0, MAX_DOORS));
  ASSERT_TRUE(DoorwayAttach(0, kind_));
  EXPECT_TRUE(Room_table[0].flags & RF_DOOR);
  const doorway* dw = Room_table[0].doorway;
  ASSERT_NE(dw, nullptr);
  EXPECT_EQ(dw->door, kind_);
  EXPECT_EQ(dw->state, DWS_STOPPED);
  // The flags are compared whole, so auto-close must be the sole flag set. Tests that want a door
  // to stay open clear it first.
  EXPECT_EQ(dw->flags, DWF_AUTOCLOSE);
  EXPECT_EQ(dw->keys_needed, 0);
  // -1 means the doorway is not on the active list; otherwise this is its index in
  // Active_doorways.
  EXPECT_EQ(dw->active_index, -1);
  EXPECT_EQ(dw->position, 0);
  EXPECT_EQ(dw->sound, -1);
}

TEST_F(Doorways, OpenStopsExactlyAtOneAfterTwoSecondsOfFrames) {
  const uint32_t h = MakeDoor(0);
  doorway* dw = Room_table[0].doorway;
  // Without auto-close the door passes through DWS_OPENING and ends stopped, not in
  // DWS_OPENING_AUTO and then DWS_WAITING.
  dw->flags = 0;
  SoundLength(OPEN_SOUND, 0, 1);  // one sample: it plays only from its start
  DoorwayOpenByHandle(h);
  EXPECT_EQ(dw->state, DWS_OPENING);
  EXPECT_EQ(Num_active_doorways, 1);
  ASSERT_EQ(Plays().size(), 1u);
  EXPECT_EQ(Plays()[0].sound, OPEN_SOUND);
  EXPECT_EQ(Plays()[0].priority, 3);
  EXPECT_TRUE(PlayedAt(Plays()[0], ObjGet(h)));
  EXPECT_EQ(Plays()[0].handle, dw->sound);
  EXPECT_EQ(g_events, (std::vector<std::pair<object*, int>>{{ObjGet(h), SEV_DOOR_ACTIVATED}}));
  // Seven frames of 1/8 give 0.875; the eighth reaches 1 and takes the door off the list in that
  // same frame.
  Frames(7);
  EXPECT_EQ(dw->position, 0.875f);
  EXPECT_EQ(dw->state, DWS_OPENING);
  Frames(1);
  EXPECT_EQ(dw->position, 1.0f);
  EXPECT_EQ(dw->state, DWS_STOPPED);
  EXPECT_EQ(Num_active_doorways, 0);
  EXPECT_EQ(dw->active_index, -1);
}

TEST_F(Doorways, AutoCloseDoorWaitsForAnEmptyRoomThenClosesAndTellsTheScript) {
  const uint32_t h = MakeDoor(0);
  doorway* dw = Room_table[0].doorway;
  const uint32_t ship = Place(20, OBJ_PLAYER, 0);
  // The fixture's door kind has no model set up, so this test borrows model 3. With 20 as
  // max_keys, position 0.5 should give frame 10.
  Poly_models[3].used = 1;
  Poly_models[3].flags = 0;
  Poly_models[3].max_keys = 20;
  Doors[kind_].model_handle = 3;
  DoorwayOpenByHandle(h);
  EXPECT_EQ(dw->state, DWS_OPENING_AUTO);
  Frames(4);
  EXPECT_EQ(dw->position, 0.5f);
  EXPECT_EQ(ObjGet(h)->anim_frame, 10.0f) << "the model's frame follows the position";
  Frames(4);
  EXPECT_EQ(dw->state, DWS_WAITING);
  // While a door waits, target holds the seconds left and not a position: 0.5 here, then 0 after
  // two frames of 0.25.
  EXPECT_EQ(dw->target, 0.5f);
  Frames(2);
  EXPECT_EQ(dw->target, 0.0f);
  Frames(3);
  EXPECT_EQ(dw->state, DWS_WAITING) << "a ship stands in the room";
  // The ship stays alive but leaves the room's list, which is enough for the room to count as
  // empty.
  ObjUnlink(OBJNUM(ObjGet(ship)));
  ks_test::Heard_sounds.clear();
  SoundLength(CLOSE_SOUND, 0, 1);  // one sample: it plays only from its start
  Frames(1);
  EXPECT_EQ(dw->state, DWS_CLOSING);
  // Once closing begins, target is a position again, and 0 now means shut.
  EXPECT_EQ(dw->target, 0.0f);
  ASSERT_EQ(Plays().size(), 1u);
  EXPECT_EQ(Plays()[0].sound, CLOSE_SOUND);
  EXPECT_TRUE(PlayedAt(Plays()[0], ObjGet(h)));
  // Drops the activation event from the opening, so the comparison below sees what closing alone
  // sends.
  g_events.clear();
  // Three frames bring the door from 1 to 0.25, so the frame that switched it to closing did not
  // move it yet.
  Frames(3);
  EXPECT_EQ(dw->position, 0.25f);
  Frames(1);
  EXPECT_EQ(dw->position, 0.0f);
  EXPECT_EQ(dw->state, DWS_STOPPED);
  EXPECT_EQ(Num_active_doorways, 0);
  EXPECT_EQ(g_events, (std::vector<std::pair<object*, int>>{{ObjGet(h), SEV_DOOR_CLOSED}}));
  EXPECT_EQ(ObjGet(h)->anim_frame, 0.0f);
  // Neither SetUp nor TearDown resets the model table, so the borrowed entry is cleared here.
  Poly_models[3] = poly_model{};
}

TEST_F(Doorways, OpeningAClosingDoorTurnsItRoundAndItsSoundStartsPartWay) {
  const uint32_t h = MakeDoor(0);
  doorway* dw = Room_table[0].doorway;
  // Placed by hand, without moving, so the starting points are known: closing has 0.25 of its 1 s
  // behind it, opening 0.75 of its 2 s, which is 1.5 s.
  dw->position = 0.75f;
  // Each sound is just long enough to have something left after the point it starts from.
  SoundLength(CLOSE_SOUND, 0.25, 1);  // (1 - position) x close time
  SoundLength(OPEN_SOUND, 1.5, 1);    // open time x position
  DoorwayMoveToPosition(h, 0);
  EXPECT_EQ(dw->state, DWS_CLOSING);
  ASSERT_EQ(Plays().size(), 1u);
  EXPECT_EQ(Plays()[0].sound, CLOSE_SOUND);
  const int closing_sound = dw->sound;
  EXPECT_EQ(Plays()[0].handle, closing_sound);
  DoorwayOpenByHandle(h);
  EXPECT_EQ(dw->state, DWS_OPENING_AUTO);
  EXPECT_EQ(Stops(), std::vector<int>{closing_sound}) << "the old sound stops first";
  ASSERT_EQ(Plays().size(), 2u);
  EXPECT_EQ(Plays()[1].sound, OPEN_SOUND);
  EXPECT_EQ(Num_active_doorways, 1) << "still listed once";

  Frames(1);
  // The state is forced, since the door is still on its way up at 0.875. Opening it must leave
  // both the state and the number of plays alone.
  dw->state = DWS_WAITING;
  const size_t plays = Plays().size();
  DoorwayOpenByHandle(h);
  EXPECT_EQ(dw->state, DWS_WAITING) << "opening a waiting door does nothing";
  EXPECT_EQ(Plays().size(), plays);
}

// Sounds that end where the door's sounds would start from are not heard at all: the starting
// points are no earlier than a quarter second (closing from 0.75) and a second and a half (opening
// from 0.75).
TEST_F(Doorways, SoundsThatEndBeforeTheirStartingPointAreNotHeard) {
  const uint32_t h = MakeDoor(0);
  doorway* dw = Room_table[0].doorway;
  dw->position = 0.75f;
  // Same starting points as in the test before, but with no sample left after them, so neither
  // sound starts and the door keeps no sound handle.
  SoundLength(CLOSE_SOUND, 0.25, 0);
  SoundLength(OPEN_SOUND, 1.5, 0);
  DoorwayMoveToPosition(h, 0);
  EXPECT_EQ(dw->state, DWS_CLOSING);
  DoorwayOpenByHandle(h);
  EXPECT_EQ(dw->state, DWS_OPENING_AUTO);
  EXPECT_TRUE(Plays().empty());
  EXPECT_EQ(dw->sound, -1);
}

TEST_F(Doorways, MovingToTheCurrentPositionNeitherListsNorSounds) {
  const uint32_t h = MakeDoor(0);
  DoorwayMoveToPosition(h, 0);
  EXPECT_EQ(Num_active_doorways, 0);
  EXPECT_TRUE(Plays().empty());
  // The door still has its auto-close flag, yet a move to a position gives plain DWS_OPENING;
  // DoorwayOpenByHandle is what gives DWS_OPENING_AUTO.
  DoorwayMoveToPosition(h, 0.5f);
  EXPECT_EQ(Room_table[0].doorway->state, DWS_OPENING);
  Frames(2);
  EXPECT_EQ(Room_table[0].doorway->position, 0.25f);
  // Stopping halfway makes the current position the target, 2 x 1/8 = 0.25, ends the sound and
  // takes the door off the list.
  DoorwayStopByHandle(h);
  EXPECT_EQ(Room_table[0].doorway->state, DWS_STOPPED);
  EXPECT_EQ(Room_table[0].doorway->target, 0.25f);
  EXPECT_EQ(Room_table[0].doorway->sound, -1);
  EXPECT_EQ(Stops().size(), 1u);
  EXPECT_EQ(Num_active_doorways, 0);
}

TEST_F(Doorways, DoorwaysFinishingTogetherLeaveTheListInTheSameFrame) {
  const uint32_t a = MakeDoor(0), b = MakeDoor(1), c = MakeDoor(2);
  for (int r = 0; r < 3; r++) Room_table[r].doorway->flags = 0;
  // One frame moves 1/8, so the first door lands exactly on its target, the second would pass 0.1
  // and must be held there, and the third goes on.
  DoorwayMoveToPosition(a, 0.125f);
  DoorwayMoveToPosition(b, 0.1f);
  DoorwayMoveToPosition(c, 1.0f);
  EXPECT_EQ(Room_table[2].doorway->active_index, 2);
  // Two entries leave the list while it is being walked. The walk must not skip the entry that
  // takes a removed one's place, or a door would miss its step this frame.
  Frames(1);
  EXPECT_EQ(Room_table[0].doorway->state, DWS_STOPPED);
  EXPECT_EQ(Room_table[1].doorway->state, DWS_STOPPED);
  EXPECT_EQ(Room_table[1].doorway->position, 0.1f);
  EXPECT_EQ(Room_table[2].doorway->position, 0.125f) << "the third still moved this frame";
  EXPECT_EQ(Num_active_doorways, 1);
  // The list holds room numbers. Room 2 moves from index 2 to 0, and its active_index has to
  // follow.
  EXPECT_EQ(Active_doorways[0], 2);
  EXPECT_EQ(Room_table[2].doorway->active_index, 0);
}

TEST_F(Doorways, AThirtyFirstMovingDoorGoesStraightToItsTarget) {
  std::vector<uint32_t> doors;
  for (int r = 0; r < 31; r++) doors.push_back(MakeDoor(r));
  for (int r = 0; r < 30; r++) DoorwayOpenByHandle(doors[r]);
  EXPECT_EQ(Num_active_doorways, 30);
  // Lets warnings through, so that the message about the full list reaches the capture created
  // next.
  Log_threshold = KS_LOG_WARNING;
  OutputCapture out;
  DoorwayOpenByHandle(doors[30]);
  EXPECT_NE(out.text().find("More than 30 doorways in motion"), std::string::npos);
  EXPECT_EQ(Num_active_doorways, 30);
  // No frame has run, so the door got here within the call. It also stops instead of waiting,
  // although it auto-closes: off the list, nothing would count down its wait.
  EXPECT_EQ(Room_table[30].doorway->position, 1.0f);
  EXPECT_EQ(Room_table[30].doorway->state, DWS_STOPPED);
  EXPECT_EQ(Room_table[30].doorway->active_index, -1);
}

TEST_F(Doorways, ZeroTimesReachTheTargetAtOnce) {
  const uint32_t h = MakeDoor(0);
  // A time of zero or less covers the whole way in one frame. Each phase still takes a frame of
  // its own: open, then start closing, then shut.
  Doors[kind_].open_time = 0;
  Doors[kind_].close_time = -1;
  Doors[kind_].wait_time = 0;
  DoorwayOpenByHandle(h);
  Frames(1);
  EXPECT_EQ(Room_table[0].doorway->position, 1.0f);
  EXPECT_EQ(Room_table[0].doorway->state, DWS_WAITING);
  Frames(1);
  EXPECT_EQ(Room_table[0].doorway->state, DWS_CLOSING);
  Frames(1);
  EXPECT_EQ(Room_table[0].doorway->position, 0.0f);
  EXPECT_EQ(Room_table[0].doorway->state, DWS_STOPPED);
}

TEST_F(Doorways, WaitingDoorWithoutItsDoorObjectCloses) {
  const uint32_t h = MakeDoor(0);
  DoorwayOpenByHandle(h);
  Frames(8);
  ASSERT_EQ(Room_table[0].doorway->state, DWS_WAITING);
  // Slot 1 holds the door of room 0. It is unlinked before its type is cleared, so the room's list
  // does not keep a dead object; the wait of two frames must then run out without it.
  ObjUnlink(1);
  Objects[1].type = OBJ_NONE;
  Frames(2);
  EXPECT_EQ(Room_table[0].doorway->state, DWS_CLOSING);
}

TEST_F(Doorways, KeysLocksAndWhoMayOpen) {
  const uint32_t h = MakeDoor(0);
  doorway* dw = Room_table[0].doorway;
  const uint32_t ship = Place(20, OBJ_PLAYER, 0);
  // The id picks the player whose keys count, so the key checks below set Players[3].
  Objects[20].id = 3;
  const uint32_t missile = Place(21, OBJ_WEAPON, 0);
  Objects[21].parent = ship;
  const uint32_t robot = Place(22, OBJ_ROBOT, 0);
  const uint32_t building = Place(23, OBJ_BUILDING, 0);
  const uint32_t powerup = Place(24, OBJ_POWERUP, 0);

  EXPECT_TRUE(DoorwayCanOpen(h, powerup)) << "no key needed: anyone";
  EXPECT_TRUE(DoorwayCanOpen(h, OBJECT_HANDLE_NONE));
  // Two keys, bits 1 and 2, are needed. Holding 0b0100 opens the door under DWF_KEY_ANY, where one
  // match is enough, but not without it, as bit 1 is missing. The extra bit in 0b1110 does no
  // harm.
  dw->keys_needed = 0b0110;
  struct Case {
    uint8_t held;
    bool any;
    bool can;
  } cases[] = {{0b0100, false, false}, {0b0100, true, true},  {0b1110, false, true},
               {0b1110, true, true},   {0b0000, true, false}, {0b0110, false, true}};
  for (const Case& c : cases) {
    Players[3].keys = c.held;
    dw->flags = c.any ? DWF_KEY_ANY : 0;
    EXPECT_EQ(DoorwayCanOpen(h, ship), c.can) << int(c.held) << " any " << c.any;
    EXPECT_EQ(DoorwayCanOpen(h, missile), c.can) << "a missile counts as the ship that fired it";
  }
  dw->flags = 0;
  Players[3].keys = 0b0110;
  // Robots draw on the shared Robot_keys, which SetUp set to 0, and not on any player's keys.
  EXPECT_FALSE(DoorwayCanOpen(h, robot));
  Robot_keys = 0b0110;
  EXPECT_TRUE(DoorwayCanOpen(h, robot));
  EXPECT_FALSE(DoorwayCanOpen(h, building)) << "a building without AI holds no keys";
  EXPECT_FALSE(DoorwayCanOpen(h, powerup));
  EXPECT_FALSE(DoorwayCanOpen(h, OBJECT_HANDLE_NONE));

  // The ship still holds both keys, so the refusal below comes from the lock alone.
  DoorwayLockByHandle(h, true);
  EXPECT_TRUE(DoorwayLockedByHandle(h));
  EXPECT_TRUE(DoorwayLocked(0));
  EXPECT_FALSE(DoorwayCanOpen(h, ship)) << "locked: never";
  DoorwayLockByHandle(h, false);
  EXPECT_FALSE(DoorwayLocked(0));
  EXPECT_FALSE(DoorwayCanOpen(OBJECT_HANDLE_NONE, ship));
}

TEST_F(Doorways, ConnectivityDoorTestFollowsKeysLockAndPosition) {
  const uint32_t h = MakeDoor(0);
  doorway* dw = Room_table[0].doorway;
  const uint32_t ship = Place(20, OBJ_PLAYER, -1);
  EXPECT_FALSE(BOAIsDoorBlocking(ObjGet(ship), 0)) << "no key needed";
  dw->keys_needed = 1;
  // The ship holds no key, as SetUp cleared the players' keys, and the door is shut.
  EXPECT_TRUE(BOAIsDoorBlocking(ObjGet(ship), 0));
  dw->position = 0.5f;
  EXPECT_FALSE(BOAIsDoorBlocking(ObjGet(ship), 0)) << "half open lets it pass";
  dw->position = 0;
  EXPECT_FALSE(BOAIsDoorBlocking(nullptr, 0)) << "without an object only a lock blocks";
  DoorwayLockByHandle(h, true);
  EXPECT_TRUE(BOAIsDoorBlocking(nullptr, 0));
  // The lock is still on, so this shows that the door object is looked for before the lock counts.
  ObjUnlink(1);
  EXPECT_FALSE(BOAIsDoorBlocking(ObjGet(ship), 0)) << "no door object in the room";
}

TEST_F(Doorways, DestroyedDoorStaysOpenAndIgnoresOpen) {
  const uint32_t h = MakeDoor(0);
  DoorwayMoveToPosition(h, 1);
  // The door had only begun to open and no frame has run; destruction itself puts it at 1 and
  // takes it off the list.
  DoorwayDestroy(ObjGet(h));
  doorway* dw = Room_table[0].doorway;
  EXPECT_TRUE(dw->flags & DWF_DESTROYED);
  EXPECT_EQ(dw->position, 1.0f);
  EXPECT_EQ(dw->state, DWS_STOPPED);
  EXPECT_EQ(Num_active_doorways, 0);
  // Leaves the door some way to go, so that an open request would show if it were obeyed.
  dw->position = 0.5f;
  DoorwayOpenByHandle(h);
  EXPECT_EQ(dw->state, DWS_STOPPED);
  EXPECT_EQ(DoorwayStateByHandle(h), DWS_STOPPED);
  EXPECT_EQ(DoorwayPositionByHandle(h), 0.5f);
  EXPECT_EQ(DoorwayPosition(0), 0.5f);
  // Room 5 has no doorway and reads as position 0.
  EXPECT_EQ(DoorwayPosition(5), 0.0f);
  EXPECT_EQ(GetDoorwayByHandle(OBJECT_HANDLE_NONE), nullptr);
}

TEST_F(Doorways, StopAllSettlesEveryMovingDoorAndWaitingOnesStayOpen) {
  const uint32_t a = MakeDoor(0), b = MakeDoor(1), c = MakeDoor(2);
  DoorwayOpenByHandle(a);  // opening, auto-close
  Frames(8);               // a now waits, target = seconds left
  DoorwayMoveToPosition(b, 1);
  // Moves b to 1/8 and counts a's wait down to 0.25 s.
  Frames(1);
  DoorwayMoveToPosition(c, 0.5f);
  Room_table[2].doorway->flags = 0;
  // Moving doors jump to their targets, b to 1 and c to 0.5. Treating a the same way would read
  // its 0.25 s left as a position and leave it a quarter open.
  DoorwayStopAll();
  EXPECT_EQ(Num_active_doorways, 0);
  EXPECT_EQ(Room_table[0].doorway->position, 1.0f) << "a waiting door is open, whatever its seconds left";
  EXPECT_EQ(Room_table[1].doorway->position, 1.0f);
  EXPECT_EQ(Room_table[2].doorway->position, 0.5f);
  for (int r = 0; r < 3; r++) {
    EXPECT_EQ(Room_table[r].doorway->state, DWS_STOPPED);
    EXPECT_EQ(Room_table[r].doorway->active_index, -1);
    EXPECT_EQ(Room_table[r].doorway->sound, -1);
  }

  // The states are set by hand, room 2 first, yet the rebuilt list comes out in room order. Room 1
  // is stopped and stays off it.
  Room_table[2].doorway->state = DWS_CLOSING;
  Room_table[0].doorway->state = DWS_OPENING;
  DoorwayRebuildActiveList();
  EXPECT_EQ(Num_active_doorways, 2);
  EXPECT_EQ(Active_doorways[0], 0);
  EXPECT_EQ(Active_doorways[1], 2);
  EXPECT_EQ(Room_table[2].doorway->active_index, 1);
  (void)b;
  (void)c;
}

// A room freed while its door moves takes the door off the moving list: the list never names a
// room that no longer has a doorway, and the doors after it keep their places.
TEST_F(Doorways, AFreedRoomLeavesTheMovingList) {
  const uint32_t a = MakeDoor(0), b = MakeDoor(1);
  DoorwayMoveToPosition(a, 1);
  DoorwayMoveToPosition(b, 1);
  ASSERT_EQ(Num_active_doorways, 2);
  // Room 0 is first on the list, so its removal shifts room 1 from index 1 to 0, and that
  // doorway's active_index must change with it.
  FreeRoom(&Room_table[0]);
  EXPECT_EQ(Num_active_doorways, 1);
  EXPECT_EQ(Active_doorways[0], 1);
  EXPECT_EQ(Room_table[1].doorway->active_index, 0);
}

}  // namespace
