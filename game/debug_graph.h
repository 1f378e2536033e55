// The debug graphs: up to 16 small line charts of per-frame values (frame rate, ping, ray queries),
// each keeping its last 128 samples, drawn over the game view while enabled. The game frame feeds
// them; the frame renderer draws them after the HUD.
#pragma once

#include <cstdint>

// Mode flags of a graph: shown in network games, shown in single-player games.
constexpr int DGF_MULTIPLAYER = 0x1;
constexpr int DGF_SINGLEPLAYER = 0x2;

constexpr int MAX_DEBUG_GRAPHS = 16;
constexpr int DEBUG_GRAPH_SAMPLES = 128;
constexpr int DEBUG_GRAPH_NAME_LEN = 38;
// Value types of a graph's bounds and samples.
constexpr uint8_t DGV_INT = 0;
constexpr uint8_t DGV_FLOAT = 1;

// A 32-bit sample or bound, read by the graph's value type.
union debug_graph_value {
  int32_t i;
  float f;
};

struct debug_graph {
  uint32_t color;  // 0x00RRGGBB
  char name[DEBUG_GRAPH_NAME_LEN];
  uint8_t value_type;  // DGV_INT or DGV_FLOAT
  int32_t flags;       // DGF_ bits
  debug_graph_value min, max;
  int32_t write_index, oldest_index, count;
  debug_graph_value samples[DEBUG_GRAPH_SAMPLES];
};

// What DebugGraph_InitRecord takes.
struct debug_graph_desc {
  uint8_t value_type;
  int32_t flags;
  debug_graph_value min, max;
};

// Creates a float graph (the name is cut to 37 characters; null reads as ""); its number 0..15, or
// -1 when 16 graphs exist.
int DebugGraph_Add(float min, float max, const char* name, int flags);
// Creates the integer graph "FVI Calls" (0 to 1000, both game kinds); its number, or -1.
int DebugGraph_AddFVICalls();
// Adds a sample to a graph (an integer graph takes it truncated); a number that names no graph is
// ignored, and so is every sample while the graph is not shown in the current game kind.
void DebugGraph_Update(int graph, float value);
// The per-record forms of the update. A NaN float sample is stored as the minimum.
void DebugGraph_AddIntSample(debug_graph* graph, int32_t value);
void DebugGraph_AddFloatSample(debug_graph* graph, float value);
// A graph by number; null for a number that names no graph.
debug_graph* DebugGraph_Get(int graph);
// Resets a record from a descriptor: colour 0xFF2828, indices and count 0, samples cleared.
void DebugGraph_InitRecord(debug_graph* graph, const debug_graph_desc* desc);
// The number of graphs made.
int DebugGraph_Count();
// Whether a graph is shown in the current game kind (false for a number that names no graph).
bool DebugGraph_IsShown(int graph);
// Sets or clears a graph's bit in the enabled mask (0 at start); each answers the new mask. Numbers
// outside 0..15 change nothing.
uint32_t DebugGraph_Enable(int graph);
uint32_t DebugGraph_Disable(int graph);
// Draws the enabled graphs shown in the current game kind over a dark backdrop at (10, 50)-(266,
// 114) of the screen; nothing while the mask is 0 or the backdrop bitmap cannot be made.
void DebugGraph_Render();
// Draws one graph's line (at least 2 samples) in its colour.
void DebugGraph_RenderOne(const debug_graph* graph);
// Frees every graph and the backdrop; the count becomes 0 (the enabled mask stays).
void DebugGraph_FreeAll();
// The "Debug Graph" dialog: a check box per graph shown in the current game kind ("name (colour)"),
// ticked when enabled; its button sets the enabled mask from them (an interrupted loop leaves it as it was).
void DebugGraph_Dialog();
