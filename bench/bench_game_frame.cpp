// The game frame's own cost and the CPU side of object drawing, each beside a baseline in the same
// run.
// - GameFrame over a full table of 1,500 mixed objects at rest and 5,000 visual effects, every
//   controller and effect move answered by an empty fake and the movement simulations real (an
//   object at rest ends them at once; drawn as on a dedicated server, no frame cap), against a bare
//   loop that calls the same fakes over the same slots: the difference is the frame's own overhead
//   (target: well under 1 ms). The object pass alone runs beside them.
// - RenderObject for 1,500 model objects whose model slot names no model (the drawer returns at
//   once), against a bare loop handing the same objects to the drawer with fixed light.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "ai/ai_record.h"
#include "game/cheats.h"
#include "game/debug_graph.h"
#include "platform/ddio.h"
#include "tests/support/gl_counting.h"
#include "view/screen_mode.h"
#include "bench/bench_object_world.h"
#include "game/frame_time.h"
#include "objects/game_events.h"
#include "game/game_frame.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "objects/effect_calls.h"
#include "objects/object.h"
#include "objects/object_frame.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "objects/fireball.h"
#include "objects/vis_effect.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "player/player.h"
#include "render/g3.h"
#include "render/polymodel_draw.h"
#include "common/dedicated.h"
#include "tests/support/world_kit.h"
#include "view/render_mine.h"
#include "view/render_object.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

constexpr int kEffects = 5000;

int64_t g_clock_ms = 0;
int64_t bench_now() { return g_clock_ms += 16; }
void bench_sleep(int) {}

void empty_object(object*) {}
void empty_control(const char*, object*) {}
// 5,000 still effects that neither age, move nor light: the effect pass walks them all.
void fill_effects() {
  InitVisEffects();
  for (int i = 0; i < kEffects; i++) {
    const int n = VisEffectAllocate();
    if (n < 0) break;
    vis_effect& e = Vis_effects[n];
    e = vis_effect{};
    e.type = VIS_FIREBALL;
    e.id = FB_SMOKE_PUFF;
    e.room = -1;
    e.next = e.prev = -1;
  }
}

// The effect pass as the frame runs it.
void move_effects() {
  for (int i = 0; i <= Highest_vis_effect_index; i++) VisEffectMoveOne(&Vis_effects[i]);
}

void fill_table() {
  ks_bench::SetupObjectWorld();
  static const uint8_t controls[] = {CT_NONE, CT_AI, CT_WEAPON, CT_FIREBALL, CT_DEBRIS};
  static const uint8_t movements[] = {MT_NONE, MT_PHYSICS, MT_WALKING};
  vector pos = {5, 5, 5};
  for (int i = 0; i < MAX_OBJECTS; i++) {
    const int n = ObjCreate(OBJ_CAMERA, 0, i % 2, &pos);
    if (n < 0) break;
    Objects[n].control_type = controls[i % 5];
    Objects[n].movement_type = movements[i % 3];
  }
}

void install_fakes() {
  fill_effects();
  Frame_clock_now_ms = bench_now;
  Frame_clock_sleep_ms = bench_sleep;
  Frame_cap_ms = 0;
  Dedicated_server = true;
  GameModeFlags = 1;
  FunctionMode = 1;
  InitEvents();
}

void remove_fakes() { FreeAllObjects(); }

void BM_GameFrame_1500Objects_5000Effects(benchmark::State& state) {
  fill_table();
  install_fakes();
  for (auto _ : state) {
    Game_time = 0;  // keeps the clock where the position history samples every frame
    GameFrame();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["objects"] = Highest_object_index + 1;
  remove_fakes();
}
BENCHMARK(BM_GameFrame_1500Objects_5000Effects)->Unit(benchmark::kMicrosecond);

// The object pass alone over the same table and fakes.
void BM_ObjectPassOnly_1500Objects_5000Effects(benchmark::State& state) {
  fill_table();
  install_fakes();
  for (auto _ : state) {
    Game_time = 0;
    ObjDoFrameAll();
  }
  state.SetItemsProcessed(state.iterations());
  remove_fakes();
}
BENCHMARK(BM_ObjectPassOnly_1500Objects_5000Effects)->Unit(benchmark::kMicrosecond);

// Baseline: the same fakes called over the same slots by a bare loop.
void BM_BareLoop_SameFakes(benchmark::State& state) {
  fill_table();
  install_fakes();
  void (*volatile control)(const char*, object*) = empty_control;
  void (*volatile sim)(object*) = empty_object;
  for (auto _ : state) {
    for (int i = 0; i <= Highest_object_index; i++) {
      object* obj = &Objects[i];
      if (obj->type == OBJ_NONE || (obj->flags & OF_DEAD)) continue;
      control("control", obj);
      sim(obj);
    }
    move_effects();
  }
  state.SetItemsProcessed(state.iterations());
  remove_fakes();
}
BENCHMARK(BM_BareLoop_SameFakes)->Unit(benchmark::kMicrosecond);

// 1,500 model objects in view in front of the eye, in a room, lit per vertex.
void fill_drawn_objects() {
  fill_table();
  FreeAllObjects();
  InitObjects();
  vector pos = {5, 5, 5};
  for (int i = 0; i < MAX_OBJECTS; i++) {
    const int n = ObjCreate(OBJ_CAMERA, 0, 0, &pos);
    if (n < 0) break;
    object& o = Objects[n];
    o.type = OBJ_CLUTTER;
    o.render_type = RT_POLYOBJ;
    o.lighting_type = LT_GOURAUD;
    o.model_num = -1;  // no model: the drawer returns at once
    o.size = 1;
  }
  angle_InitTables();
  const vector eye = {5, 5, -20};
  matrix m;
  vm_SetIdentity(&m);
  g3_StartFrame(&eye, &m, 1);
}

void BM_RenderObject_1500_NullModel(benchmark::State& state) {
  fill_drawn_objects();
  for (auto _ : state) {
    Num_rendered_ai = 0;
    for (int i = 0; i <= Highest_object_index; i++) {
      Objects[i].flags |= OF_IN_VIEW;
      RenderObject(&Objects[i]);
    }
  }
  state.SetItemsProcessed(state.iterations() * (Highest_object_index + 1));
  FreeAllObjects();
}
BENCHMARK(BM_RenderObject_1500_NullModel)->Unit(benchmark::kMicrosecond);

// Baseline: the same objects handed straight to the drawer.
void BM_BareDrawLoop_1500_NullModel(benchmark::State& state) {
  fill_drawn_objects();
  const vector down = {0, -1, 0};
  for (auto _ : state) {
    for (int i = 0; i <= Highest_object_index; i++) {
      object& o = Objects[i];
      DrawPolygonModelGouraud(&o.pos, &o.orient, o.model_num, nullptr, 0, &down, 1, 1, 1, -1, 0, 1);
    }
  }
  state.SetItemsProcessed(state.iterations() * (Highest_object_index + 1));
  FreeAllObjects();
}
BENCHMARK(BM_BareDrawLoop_1500_NullModel)->Unit(benchmark::kMicrosecond);

// ---- Cheat input and debug graphs ----

// 10,000 letter keys (none spelling a code) into the cheat input: the shift, two scrambles of eight
// characters and the code compares per key.
void BM_CheatKeyTyped_10000Keys(benchmark::State& state) {
  GameModeFlags = 1;
  for (auto _ : state)
    for (int i = 0; i < 10000; i++) CheatKeyTyped(KEY_Q + i % 9);
  benchmark::DoNotOptimize(CheatKeyBuffer());
}
BENCHMARK(BM_CheatKeyTyped_10000Keys)->Unit(benchmark::kMicrosecond);

// The floor: the same keys shifted into the same 15-character buffer, nothing scrambled.
void BM_ShiftBufferLoop_10000Keys(benchmark::State& state) {
  static char buffer[16] = "AAAAAAAAAAAAAAA";
  for (auto _ : state) {
    for (int i = 0; i < 10000; i++) {
      std::memmove(buffer, buffer + 1, 14);
      buffer[14] = static_cast<char>(ddio_KeyCodeToAscii(KEY_Q + i % 9));
      benchmark::ClobberMemory();
    }
  }
  benchmark::DoNotOptimize(buffer);
}
BENCHMARK(BM_ShiftBufferLoop_10000Keys)->Unit(benchmark::kMicrosecond);

// One frame's drawing of 16 enabled graphs of 128 samples each through the counting GL stubs.
void BM_DebugGraphRender_16x128(benchmark::State& state) {
  ks_test::StartCountingRenderer();
  Max_window_w = 640;
  Max_window_h = 480;
  GameModeFlags = 1;
  DebugGraph_FreeAll();
  for (int g = 0; g < MAX_DEBUG_GRAPHS; g++) {
    DebugGraph_Add(0, 100, "bench", DGF_SINGLEPLAYER);
    for (int i = 0; i < DEBUG_GRAPH_SAMPLES; i++) DebugGraph_Update(g, static_cast<float>((i * 7 + g) % 101));
    DebugGraph_Enable(g);
  }
  for (auto _ : state) DebugGraph_Render();
  for (int g = 0; g < MAX_DEBUG_GRAPHS; g++) DebugGraph_Disable(g);
  DebugGraph_FreeAll();
  ks_test::StopCountingRenderer();
}
BENCHMARK(BM_DebugGraphRender_16x128)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
