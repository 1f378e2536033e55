// The debug graphs' stand-ins: no graph is made, so every update is ignored.
#include "game/debug_graph.h"

namespace {

debug_graph_calls g_test_calls{};

}  // namespace

void DebugGraphInstallTestCalls(const debug_graph_calls* calls) { g_test_calls = calls ? *calls : debug_graph_calls{}; }

int DebugGraph_Add(float min, float max, const char* name, int flags) {
  (void)min;
  (void)max;
  (void)flags;
  if (g_test_calls.add) g_test_calls.add(name);
  return -1;
}

int DebugGraph_AddFVICalls() { return DebugGraph_Add(0, 1000, "FVI Calls", DGF_SINGLEPLAYER | DGF_MULTIPLAYER); }

void DebugGraph_Update(int graph, float value) {
  if (g_test_calls.update) g_test_calls.update(graph, value);
}

bool DebugGraph_IsShown(int graph) {
  (void)graph;
  return false;
}

void DebugGraph_Dialog() {}

void DebugGraph_Render() {
  if (g_test_calls.render) g_test_calls.render();
}
