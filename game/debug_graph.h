// The debug graphs as the game frame and the frame renderer use them. Until they are built no graph
// can be made (creation answers -1), updates are ignored and nothing is drawn; tests record the
// calls through DebugGraphInstallTestCalls.
#pragma once

// Mode flags of a graph: shown in single-player games, shown in network games.
constexpr int DGF_SINGLEPLAYER = 0x1;
constexpr int DGF_MULTIPLAYER = 0x2;

// Creates a float graph; its number, or -1.
int DebugGraph_Add(float min, float max, const char* name, int flags);
// Creates the integer graph "FVI Calls" (0 to 1000, both game kinds); its number, or -1.
int DebugGraph_AddFVICalls();
// Adds a sample to a graph; a number that names no graph is ignored.
void DebugGraph_Update(int graph, float value);
// Whether a graph is shown in the current game kind (false for a number that names no graph).
bool DebugGraph_IsShown(int graph);
// Draws the enabled graphs.
void DebugGraph_Render();
// The dialog that chooses the graphs shown (nothing to choose until the graphs are built).
void DebugGraph_Dialog();

// The calls above as a record, for tests.
struct debug_graph_calls {
  void (*add)(const char* name);
  void (*update)(int graph, float value);
  void (*render)();
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void DebugGraphInstallTestCalls(const debug_graph_calls* calls);
