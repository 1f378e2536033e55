// The timed game events: slots, data copies, firing by game time, render events, cancellation by
// an object's death, and callbacks that create and free events during the walk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objects/game_events.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "objects/spew.h"
#include "platform/log.h"
#include "player/player.h"
#include "tests/support/output_capture.h"
#include "view/screen_mode.h"

namespace {

std::vector<std::string> g_fired;

// The spewers' pass is watched through one spewer that never emits: its countdown moves once a
// normal pass. An event that fires after the countdown moved would show "spew emit" before it.
float g_countdown_at_start = 0;
bool g_spew_noted = false;

void note_spewers() {
  if (!g_spew_noted && Spew_table[0].time_until_next != g_countdown_at_start) {
    g_fired.push_back("spew emit");
    g_spew_noted = true;
  }
}

void record(int eventnum, void* data) {
  note_spewers();
  g_fired.push_back(std::to_string(eventnum) + (data ? std::string(":") + static_cast<const char*>(data) : ""));
}

void normal_pass() {
  g_countdown_at_start = Spew_table[0].time_until_next;
  g_spew_noted = false;
  ProcessNormalEvents();
  note_spewers();
}

class GameEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    InitEvents();
    g_fired.clear();
    Game_time = 10.0f;
    Frame_count = 7;
    for (object& obj : Objects) obj.type = OBJ_NONE;
    Frametime = 0.25f;
    SpewInit();
    spew_request watch{};
    watch.effect_id = 7;
    watch.interval = 1e6f;
    ASSERT_EQ(SpewCreate(&watch), 0x10000);
  }
  void TearDown() override {
    ClearAllEvents();
    for (object& obj : Objects) obj.type = OBJ_NONE;
    Players[0] = player{};
    Log_threshold = KS_LOG_WARNING;
  }
  // A live object in a slot, with its handle.
  static uint32_t live_object(int slot, uint8_t type, uint16_t id = 0) {
    Objects[slot].type = type;
    Objects[slot].id = id;
    Objects[slot].handle = static_cast<uint32_t>(slot) + 3 * HANDLE_COUNT_INCREMENT;
    return Objects[slot].handle;
  }
};

// Slots are taken lowest first with the creation's time, frame and a private copy of the data; a
// null pointer with a size copies nothing; the 501st event fails with the warning.
TEST_F(GameEvents, SlotsAndDataCopies) {
  char text[8] = "abc";
  const int a = CreateNewEvent(PLAYER_EVENT, 11, 2.0f, text, sizeof text, record);
  std::strcpy(text, "xyz");
  const int b = CreateNewEvent(OBJECT_EVENT, 12, 0.5f, nullptr, 16, record);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(Num_events, 2);
  EXPECT_STREQ(static_cast<const char*>(Game_events[a].data), "abc");
  EXPECT_EQ(Game_events[b].data, nullptr);
  EXPECT_EQ(Game_events[a].objhandle, -1);
  EXPECT_FLOAT_EQ(Game_events[a].start_time, 10.0f);
  EXPECT_FLOAT_EQ(Game_events[a].end_time, 12.0f);
  EXPECT_EQ(Game_events[a].frame, 7);
  EXPECT_EQ(FindEventByID(12), b);
  EXPECT_EQ(FindEventByID(99), -1);

  FreeEvent(a);
  FreeEvent(a);  // a second free of a free slot changes nothing
  EXPECT_EQ(Num_events, 1);
  EXPECT_EQ(CreateNewEvent(PLAYER_EVENT, 13, 0, nullptr, 0, record), 0);

  for (int i = 2; i < MAX_EVENTS; i++) ASSERT_EQ(CreateNewEvent(PLAYER_EVENT, i, 1, nullptr, 0, record), i);
  Log_threshold = KS_LOG_WARNING;
  ks_test::OutputCapture out;
  EXPECT_EQ(CreateNewEvent(RENDER_EVENT, 77, 1, nullptr, 0, record), -1);
  EXPECT_NE(out.text().find("WARNING: Event (type 2, id 77) did not get allocated"), std::string::npos);
  EXPECT_EQ(Num_events, MAX_EVENTS);
  EXPECT_EQ(AllocEventSlot(), -1);
}

// Normal events fire once the game time reaches their fire time (equal counts), zero and negative
// delays at the next pass, each once; render events only in the render pass; the spewers emit after
// every normal pass.
TEST_F(GameEvents, FiringByGameTime) {
  CreateNewEvent(PLAYER_EVENT, 0, 1.0f, "late", 5, record);   // slot 0
  CreateNewEvent(PLAYER_EVENT, 0, 0.0f, "now", 4, record);    // slot 1
  CreateNewEvent(PLAYER_EVENT, 0, -3.0f, "past", 5, record);  // slot 2
  CreateNewEvent(RENDER_EVENT, 0, 0.0f, "flash", 6, record);  // slot 3
  normal_pass();
  EXPECT_EQ(g_fired, (std::vector<std::string>{"1:now", "2:past", "spew emit"}));
  g_fired.clear();
  ProcessRenderEvents();
  EXPECT_EQ(g_fired, (std::vector<std::string>{"3:flash"}));
  g_fired.clear();
  Game_time = 10.999f;
  normal_pass();
  ProcessRenderEvents();
  EXPECT_EQ(g_fired, (std::vector<std::string>{"spew emit"}));
  g_fired.clear();
  Game_time = 11.0f;
  normal_pass();
  EXPECT_EQ(g_fired, (std::vector<std::string>{"0:late", "spew emit"}));
  EXPECT_EQ(Num_events, 0);
}

// An event tied to an object never fires once the object is gone: deleted, its slot reused, a null
// handle, a departed player or a dying one. It is freed and logged at debug level.
TEST_F(GameEvents, CancelledWithItsObject) {
  struct {
    const char* what;
    void (*kill)(int slot, int32_t* handle);
  } cases[] = {
      {"deleted", [](int slot, int32_t*) { Objects[slot].type = OBJ_NONE; }},
      {"slot reused", [](int slot, int32_t*) { Objects[slot].handle += HANDLE_COUNT_INCREMENT; }},
      {"null handle", [](int, int32_t* handle) { *handle = 0; }},
      {"departed player", [](int slot, int32_t*) { Objects[slot].type = OBJ_GHOSTPLAYER; }},
      {"dying player",
       [](int slot, int32_t*) {
         Objects[slot].type = OBJ_PLAYER;
         Objects[slot].id = 0;
         Players[0].flags |= PLAYER_FLAGS_DYING;
       }},
      {"dead player",
       [](int slot, int32_t*) {
         Objects[slot].type = OBJ_PLAYER;
         Objects[slot].id = 0;
         Players[0].flags |= PLAYER_FLAGS_DEAD;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InitEvents();
    Players[0] = player{};
    g_fired.clear();
    const int32_t h = static_cast<int32_t>(live_object(40, OBJ_ROBOT));
    const int tied = CreateNewEvent(OBJECT_EVENT, 1, 0, "tied", 5, record);
    const int free_one = CreateNewEvent(OBJECT_EVENT, 2, 0, "free", 5, record);
    Game_events[tied].objhandle = h;
    c.kill(40, &Game_events[tied].objhandle);
    Log_threshold = KS_LOG_DEBUG;
    ks_test::OutputCapture out;
    normal_pass();
    const std::string log = out.text();
    Log_threshold = KS_LOG_WARNING;
    EXPECT_NE(log.find("Game Event 0 cancelled"), std::string::npos);
    EXPECT_EQ(g_fired, (std::vector<std::string>{std::to_string(free_one) + ":free", "spew emit"}));
    EXPECT_EQ(Num_events, 0);
  }
  // While the object lives the event fires as usual.
  InitEvents();
  g_fired.clear();
  const int e = CreateNewEvent(OBJECT_EVENT, 1, 0, nullptr, 0, record);
  Game_events[e].objhandle = static_cast<int32_t>(live_object(41, OBJ_ROBOT));
  normal_pass();
  EXPECT_EQ(g_fired, (std::vector<std::string>{"0", "spew emit"}));
}

// Callbacks may free events, their own included, and create new ones: a due event created in a
// later slot fires in the same pass; a due event after a freed earlier one still fires.
TEST_F(GameEvents, CallbacksCreateAndFreeEvents) {
  static int later = -1;
  later = -1;
  CreateNewEvent(PLAYER_EVENT, 1, 5.0f, "waiting", 8, record);  // slot 0, not due
  CreateNewEvent(
      PLAYER_EVENT, 2, 0, nullptr, 0, +[](int self, void*) {  // slot 1: frees slot 0 and itself
        g_fired.push_back("frees");
        FreeEvent(0);
        FreeEvent(self);
        later = CreateNewEvent(PLAYER_EVENT, 3, 0, "made", 5, record);  // takes slot 0: before us
        CreateNewEvent(PLAYER_EVENT, 4, 0, "made late", 10, record);    // takes slot 1: ours, passed
      });
  CreateNewEvent(PLAYER_EVENT, 5, 0, "after", 6, record);  // slot 2
  normal_pass();
  EXPECT_EQ(later, 0);
  EXPECT_EQ(g_fired, (std::vector<std::string>{"frees", "2:after", "spew emit"}));
  EXPECT_EQ(Num_events, 2);
  g_fired.clear();
  normal_pass();
  EXPECT_EQ(g_fired, (std::vector<std::string>{"0:made", "1:made late", "spew emit"}));

  // A due event created in a slot the walk has not reached yet fires in the same pass.
  g_fired.clear();
  InitEvents();
  CreateNewEvent(
      PLAYER_EVENT, 6, 0, nullptr, 0, +[](int, void*) {
        g_fired.push_back("first");
        CreateNewEvent(PLAYER_EVENT, 7, 0, "chained", 8, record);
      });
  normal_pass();
  EXPECT_EQ(g_fired, (std::vector<std::string>{"first", "1:chained", "spew emit"}));
  EXPECT_EQ(Num_events, 0);
}

// Clearing frees every event and its data, resets the spewers and puts the main zoom back.
TEST_F(GameEvents, ClearAllEvents) {
  CreateNewEvent(PLAYER_EVENT, 1, 1, "x", 2, record);
  CreateNewEvent(RENDER_EVENT, 2, 1, "y", 2, record);
  Render_zoom = 0.3f;
  ClearAllEvents();
  EXPECT_EQ(Num_events, 0);
  EXPECT_EQ(FindEventByID(1), -1);
  EXPECT_FLOAT_EQ(Render_zoom, 0.726f);
  EXPECT_TRUE(g_fired.empty());
  EXPECT_EQ(Spew_table[0].in_use, 0) << "the spewers are reset";
  EXPECT_EQ(Spew_count, 0);
  Game_time = 100;
  g_fired.clear();
  ProcessRenderEvents();
  EXPECT_TRUE(g_fired.empty());
}

}  // namespace
