// Script timers against a schedule computed apart from the timer code, and the cases around
// owners, watched objects, handles and cancelling. Events are recorded by the in-process level
// module of tests/support/script_recorder.h.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "tests/support/output_capture.h"
#include "tests/support/script_recorder.h"
#include "world/trigger.h"

namespace {

struct Heard {
  std::string receiver;  // "level", "trigger <n>", "object <slot>"
  int event;
  int32_t word;     // timer id, or the cancelled timer's handle
  int died;         // object-died flag of a cancel, -1 otherwise
  float game_time;  // of a firing
};
std::vector<Heard> g_heard;

void Record(const std::string& receiver, int event, const ScriptEventInfo* info) {
  if (event == SEV_TIMER)
    g_heard.push_back({receiver, event, info->timer.id, -1, info->timer.game_time});
  else if (event == SEV_TIMER_CANCELLED)
    g_heard.push_back({receiver, event, info->timer_cancelled.handle, info->timer_cancelled.object_died, 0});
}

const ks_test::script_event_calls kRecorder{[](object* obj, int event, ScriptEventInfo* info) {
                                              Record("object " + std::to_string(OBJNUM(obj)), event, info);
                                              return 1;
                                            },
                                            [](int event, ScriptEventInfo* info) {
                                              Record("level", event, info);
                                              return 1;
                                            },
                                            [](int trigger, int event, ScriptEventInfo* info) {
                                              Record("trigger " + std::to_string(trigger), event, info);
                                              return 1;
                                            },
                                            nullptr};

class ScriptTimers : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_FATAL;
    GameModeFlags = 1;
    InitObjects();
    InitObjectInfoTable();
    InitTriggers();
    Num_triggers = 2;
    for (player& p : Players) p = player{};
    Daravu_ClearAllTimers();
    Daravu_EnableEventDelivery();
    ks_test::InstallScriptRecorder(&kRecorder);
    g_heard.clear();
    Game_time = 100;
  }
  void TearDown() override {
    ks_test::InstallScriptRecorder(nullptr);
    Daravu_ClearAllTimers();
    for (player& p : Players) p = player{};
    InitObjects();
    FreeAllObjectInfo();
    InitTriggers();
    GameModeFlags = 0;
    Game_time = 0;
    Log_threshold = saved_threshold_;
  }

  object* Place(int slot, uint8_t type, uint32_t handle, bool scripts = true) {
    object& o = Objects[slot];
    o.type = type;
    o.saved_type = OBJ_NONE;
    o.id = 0;
    o.handle = handle;
    if (slot > Highest_object_index) Highest_object_index = slot;
    if (scripts) ks_test::RecordScriptsOf(&o);
    return &o;
  }
  static int32_t Make(uint16_t flags, int32_t id, float interval, int32_t count = 0, int32_t owner = 0,
                      int32_t watched = 0) {
    ScriptTimerRequest r{};
    r.flags = flags;
    r.id = id;
    r.interval = interval;
    r.repeat_count = count;
    r.owner = owner;
    r.watched_object = watched;
    return Daravu_CreateTimer(&r);
  }

  int saved_threshold_ = 0;
};

// One timer of a random case: how it was asked for and when.
struct Planned {
  int32_t id;
  int mode;  // 0 one-shot, 1 repeating a given number of times, 2 repeating for ever
  int32_t count;
  float interval;
  int created;  // made after the timers of this frame were processed
  int32_t handle;
};

// The frames a timer fires in, worked out from its due times: the k-th firing is due at
// created + k * interval, a frame fires at most once, and a timer with an end (one-shot, or a
// counted repeat: created + count * interval) fires in the first frame at or past it and stops.
std::vector<int> Schedule(const Planned& p, const std::vector<float>& times, bool* ended) {
  std::vector<int> fired;
  const float t0 = times[p.created];
  const float end = p.mode == 0 ? t0 + p.interval : t0 + static_cast<float>(p.count) * p.interval;
  int k = 1;
  *ended = false;
  for (size_t j = p.created + 1; j < times.size(); j++) {
    const float now = times[j];
    if (p.mode != 2 && now >= end) {
      fired.push_back(static_cast<int>(j));
      *ended = true;
      break;
    }
    if (now >= t0 + static_cast<float>(k) * p.interval) {
      fired.push_back(static_cast<int>(j));
      k++;
    }
  }
  return fired;
}

TEST_F(ScriptTimers, FiringsFollowTheirDueTimesOverAThousandRandomCases) {
  std::mt19937 rng(54);
  // Times and intervals on a grid of 1/64 s, so every sum is exact and frames often land right on a
  // due time.
  const auto grid = [&rng](int lo, int hi) {
    return static_cast<float>(std::uniform_int_distribution<int>(lo, hi)(rng)) / 64.0f;
  };
  int firings = 0;
  for (int c = 0; c < 1000; c++) {
    SCOPED_TRACE("case " + std::to_string(c));
    Daravu_ClearAllTimers();
    g_heard.clear();
    std::vector<float> times{100.0f};
    const int frames = std::uniform_int_distribution<int>(5, 40)(rng);
    for (int f = 1; f < frames; f++) times.push_back(times.back() + grid(0, 128));
    std::vector<Planned> planned;
    const int count = std::uniform_int_distribution<int>(1, 5)(rng);
    for (int i = 0; i < count; i++) {
      Planned p{};
      p.id = 1000 + i;
      p.mode = std::uniform_int_distribution<int>(0, 2)(rng);
      p.count = p.mode == 1 ? std::uniform_int_distribution<int>(0, 6)(rng) : -1;
      const int shape = std::uniform_int_distribution<int>(0, 19)(rng);
      p.interval = shape == 0   ? -grid(1, 64)
                   : shape == 1 ? std::numeric_limits<float>::quiet_NaN()
                   : shape == 2 ? 0.0f
                                : grid(8, 256);
      p.created = std::uniform_int_distribution<int>(0, frames - 1)(rng);
      planned.push_back(p);
    }
    std::vector<std::vector<int>> heard(planned.size());
    for (int f = 0; f < frames; f++) {
      Game_time = times[f];
      g_heard.clear();
      Daravu_ProcessTimers();
      for (const Heard& h : g_heard) {
        ASSERT_EQ(h.event, SEV_TIMER);
        ASSERT_EQ(h.receiver, "level");
        EXPECT_EQ(h.game_time, times[f]);
        heard[h.word - 1000].push_back(f);
      }
      for (Planned& p : planned)
        if (p.created == f)
          p.handle = Make(TIMER_REQUEST_LEVEL | (p.mode ? TIMER_REQUEST_REPEAT : 0), p.id, p.interval, p.count);
    }
    for (size_t i = 0; i < planned.size(); i++) {
      const Planned& p = planned[i];
      SCOPED_TRACE("timer mode " + std::to_string(p.mode) + " count " + std::to_string(p.count) + " interval " +
                   std::to_string(p.interval) + " made in frame " + std::to_string(p.created));
      bool ended = false;
      EXPECT_EQ(heard[i], Schedule(p, times, &ended));
      EXPECT_EQ(Daravu_TimerExists(p.handle), !ended);
      firings += static_cast<int>(heard[i].size());
    }
  }
  EXPECT_GT(firings, 3000) << "the cases fire often enough to mean something";
}

TEST_F(ScriptTimers, HandlesIdsSlotsAndTimeLeft) {
  EXPECT_EQ(Daravu_CreateTimer(nullptr), -1);
  const uint32_t serial = Script_timer_serial;
  const int32_t first = Make(TIMER_REQUEST_LEVEL, 5, 2.0f);
  EXPECT_EQ(static_cast<uint32_t>(first), (serial + 1) << 8 | 0);
  EXPECT_EQ(Daravu_MakeTimerHandle(3), static_cast<int32_t>((serial + 1) << 8 | 3)) << "the serial is not raised";
  EXPECT_EQ(Daravu_TimerIdToHandle(5), first);
  EXPECT_EQ(Daravu_TimerIdToHandle(6), 0);
  EXPECT_FLOAT_EQ(Daravu_TimerTimeLeft(first), 2.0f);
  EXPECT_FLOAT_EQ(Daravu_TimerTimeLeft(first + 256), -1.0f);
  EXPECT_FALSE(Daravu_TimerExists(first | 0xff)) << "a slot of 64 or more is no timer";
  for (int i = 1; i < MAX_SCRIPT_TIMERS; i++) ASSERT_GE(Make(TIMER_REQUEST_LEVEL, 100 + i, 5.0f), 0);
  EXPECT_EQ(Make(TIMER_REQUEST_LEVEL, 7, 1.0f), -1) << "the 65th timer";

  // A one-shot ends; its slot goes to the next timer, and the old handle no longer cancels.
  Game_time += 2.0f;
  Daravu_ProcessTimers();
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_FALSE(Daravu_TimerExists(first));
  g_heard.clear();
  // Cancelling an ended timer whose slot was not taken again still reports.
  Daravu_CancelTimer(first);
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].event, SEV_TIMER_CANCELLED);
  EXPECT_EQ(g_heard[0].word, first);
  EXPECT_EQ(g_heard[0].died, 0);
  const int32_t second = Make(TIMER_REQUEST_LEVEL, 8, 1.0f);
  EXPECT_EQ(second & 0xff, 0);
  g_heard.clear();
  Daravu_CancelTimer(first);
  EXPECT_TRUE(g_heard.empty());
  EXPECT_TRUE(Daravu_TimerExists(second));
  Daravu_CancelTimer(0x7fffff40);
  EXPECT_TRUE(g_heard.empty()) << "a handle of slot 64 cancels nothing";
  // By id: the first timer in use with it.
  Daravu_CancelTimerID(8);
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].word, second);
  EXPECT_FALSE(Daravu_TimerExists(second));
  Daravu_ClearAllTimers();
  for (const ScriptTimer& t : Script_timers) EXPECT_EQ(t.flags, 0);
}

TEST_F(ScriptTimers, OwnersAndWatchedObjects) {
  object* robot = Place(1, OBJ_ROBOT, 0x801);
  object* ship = Place(2, OBJ_PLAYER, 0x802, false);
  ship->id = 3;
  object* other = Place(3, OBJ_ROBOT, 0x803);
  object* doomed = Place(4, OBJ_ROBOT, 0x804);

  const int32_t trigger = Make(TIMER_REQUEST_TRIGGER, 1, 1.0f, 0, 1);
  const int32_t watching =
      Make(TIMER_REQUEST_WATCH, 2, 5.0f, 0, static_cast<int32_t>(robot->handle), static_cast<int32_t>(ship->handle));
  const int32_t watching_other = Make(TIMER_REQUEST_WATCH | TIMER_REQUEST_REPEAT, 3, 1.0f, -1,
                                      static_cast<int32_t>(robot->handle), static_cast<int32_t>(other->handle));
  const int32_t orphan = Make(0, 4, 1.0f, 0, static_cast<int32_t>(doomed->handle));
  Game_time += 1.0f;
  doomed->type = OBJ_NONE;  // the owner is gone: its timer goes without a word
  Players[3].flags |= PLAYER_FLAGS_DYING;
  ks_test::OutputCapture out;
  Log_threshold = KS_LOG_DEBUG;
  Daravu_ProcessTimers();
  Log_threshold = KS_LOG_FATAL;
  const std::string log = out.text();
  ASSERT_EQ(g_heard.size(), 3u);
  EXPECT_EQ(g_heard[0].receiver, "trigger 1");
  EXPECT_EQ(g_heard[0].word, 1);
  EXPECT_EQ(g_heard[1].receiver, "object 1");
  EXPECT_EQ(g_heard[1].event, SEV_TIMER_CANCELLED);
  EXPECT_EQ(g_heard[1].word, watching);
  EXPECT_EQ(g_heard[1].died, 1);
  EXPECT_NE(log.find("DARAVU TIMER: Cancelling Timer (" + std::to_string(watching) + "/1)"), std::string::npos);
  EXPECT_EQ(g_heard[2].receiver, "object 1");
  EXPECT_EQ(g_heard[2].word, 3);
  EXPECT_FALSE(Daravu_TimerExists(trigger));
  EXPECT_FALSE(Daravu_TimerExists(watching));
  EXPECT_FALSE(Daravu_TimerExists(orphan));
  EXPECT_TRUE(Daravu_TimerExists(watching_other));

  // A watched object that turns into a ghost player, or whose slot holds another object, is gone.
  for (const auto& [what, change] : std::vector<std::pair<const char*, void (*)(object*)>>{
           {"ghost player", [](object* o) { o->type = OBJ_GHOSTPLAYER; }},
           {"slot taken again", [](object* o) { o->handle += HANDLE_COUNT_INCREMENT; }}}) {
    SCOPED_TRACE(what);
    other->type = OBJ_ROBOT;
    other->handle = 0x803;
    const int32_t h = Make(TIMER_REQUEST_WATCH, 9, 50.0f, 0, static_cast<int32_t>(robot->handle), 0x803);
    change(other);
    g_heard.clear();
    Daravu_ProcessTimers();
    EXPECT_FALSE(Daravu_TimerExists(h));
    bool cancelled = false;
    for (const Heard& e : g_heard) cancelled |= e.event == SEV_TIMER_CANCELLED && e.word == h && e.died == 1;
    EXPECT_TRUE(cancelled);
  }
}

}  // namespace
