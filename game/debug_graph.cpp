// The debug graphs: a fixed table of 16 records in creation order, each a ring of 128 samples,
// drawn as lines of two pixels per sample over a 256 x 64 dark backdrop.
#include "game/debug_graph.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/game_mode.h"
#include "files/bitmap.h"
#include "files/stringtable.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "ui/newui_sheet.h"
#include "ui/ui_system.h"
#include "view/screen_mode.h"

namespace {

// Keeps small charts of per-frame values in one static table and draws the chosen ones on screen.
// DebugGraph_Update finds a record, converts the value to its type, clamps it to the bounds and
// stores it in the ring; DebugGraph_Render later walks each ring from its oldest sample and scales
// it to rows. A graph's number ties everything together: it is the index into the table, the
// colours and the colour names, and the bit in g_enabled. Graphs must be added before samples are
// fed, since updates to unknown numbers are dropped.
constexpr uint32_t FIRST_COLOR = 0xFF2828;
// Graph n is drawn in entry n.
constexpr uint32_t kColors[MAX_DEBUG_GRAPHS] = {0x28FF28, 0xFF2828, 0x2828FF, 0xFFFF28, 0xFF28FF, 0xFFFFFF,
                                                0xB4B4B4, 0x505050, 0xFF8C05, 0xFA9393, 0x774402, 0x03147C,
                                                0x640202, 0x026409, 0x0EE5CA, 0x640468};
// Runs parallel to kColors: entry n must name the colour of entry n, or the dialog labels a line
// wrongly.
constexpr const char* kColorNames[MAX_DEBUG_GRAPHS] = {
    "Green",  "Red",  "Blue",  "Yellow",  "Purple", "White",    "Lt.Grey",   "Dk.Grey",
    "Orange", "Pink", "Brown", "Dk.Blue", "Dk.Red", "Dk.Green", "Turquoise", "Dk.Purple"};
constexpr int TXT_DEBUG_GRAPH_DONE = 3;
constexpr int BACKDROP_SIZE = 64;
constexpr uint16_t OPAQUE_BLACK = 0x8000;
// The width of 256 is 128 samples at two pixels each, so a change to the sample count or the step
// in DebugGraph_RenderOne must be matched here.
constexpr int LEFT = 10, TOP = 50, RIGHT = 266, BOTTOM = 114;
constexpr int HEIGHT = BOTTOM - TOP;

debug_graph g_graphs[MAX_DEBUG_GRAPHS];
int g_count = 0;
uint32_t g_enabled = 0;
int g_backdrop = -1;

// Gates storing as well as drawing, so a graph hidden in the current game kind keeps its old
// samples and gains no gaps.
bool shown_now(const debug_graph& g) { return (g.flags & (NetworkGame() ? DGF_MULTIPLAYER : DGF_SINGLEPLAYER)) != 0; }

// Moves the ring on by one and answers the slot the new sample goes into.
int next_slot(debug_graph* g) {
  // The index is left at 128 after slot 127 is filled and wraps only on the next call. Sample 129
  // thus goes to slot 0, while oldest_index moves from 0 to 1.
  if (g->write_index != 0 && g->write_index % DEBUG_GRAPH_SAMPLES == 0) g->write_index = 0;
  if (g->count == DEBUG_GRAPH_SAMPLES) {
    if (++g->oldest_index == DEBUG_GRAPH_SAMPLES) g->oldest_index = 0;
  } else {
    g->count++;
  }
  return g->write_index++;
}

// The row of a sample: the bottom for the minimum, 64 rows up for the maximum. An empty range has
// no scale: its line lies on the bottom.
int sample_y(const debug_graph& g, debug_graph_value v) {
  float share;
  if (g.value_type == DGV_INT) {
    // Widened to 64 bits because the difference of two int32 bounds can overflow.
    const int64_t range = int64_t{g.max.i} - g.min.i;
    share = range == 0 ? 0.0f : static_cast<float>(int64_t{v.i} - g.min.i) / static_cast<float>(range);
  } else {
    const float range = g.max.f - g.min.f;
    // Bounds far enough apart make the float difference infinite; that is treated like an empty
    // range.
    share = range == 0 || !std::isfinite(range) ? 0.0f : (v.f - g.min.f) / range;
  }
  if (!std::isfinite(share)) share = 0;
  // With bounds 0 and 1000, a sample of 250 gives a share of 0.25, 16 rows, and so y = 98.
  return BOTTOM - static_cast<int>(share * HEIGHT);
}

bool make_backdrop() {
  if (g_backdrop >= 0) return true;
  g_backdrop = bm_AllocBitmap(BACKDROP_SIZE, BACKDROP_SIZE, 0);
  uint16_t* pixels = g_backdrop >= 0 ? bm_GetPixels(g_backdrop) : nullptr;
  // A failure leaves the handle at -1, so the next render tries again.
  if (!pixels) {
    if (g_backdrop >= 0) bm_FreeBitmap(g_backdrop);
    g_backdrop = -1;
    return false;
  }
  for (int i = 0; i < BACKDROP_SIZE * BACKDROP_SIZE; i++) pixels[i] = OPAQUE_BLACK;
  return true;
}

void draw_backdrop() {
  g3Point pts[4] = {};
  g3Point* list[4];
  const float xs[4] = {LEFT, RIGHT, RIGHT, LEFT}, ys[4] = {TOP, TOP, BOTTOM, BOTTOM};
  const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; i++) {
    pts[i].sx = xs[i];
    pts[i].sy = ys[i];
    pts[i].u = us[i];
    pts[i].v = vs[i];
    pts[i].r = pts[i].g = pts[i].b = pts[i].a = 1.0f;
    pts[i].flags = PNT_PROJECTED | PNT_UV | PNT_L;
    list[i] = &pts[i];
  }
  rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
  rend_SetAlphaValue(240);
  rend_SetLighting(LS_NONE);
  rend_SetTextureType(TEXTURED_ON);
  rend_DrawPolygon2D(g_backdrop, list);
}

}  // namespace

void DebugGraph_InitRecord(debug_graph* graph, const debug_graph_desc* desc) {
  if (!graph || !desc) return;
  *graph = debug_graph{};
  graph->color = FIRST_COLOR;
  graph->value_type = desc->value_type;
  graph->flags = desc->flags;
  graph->min = desc->min;
  graph->max = desc->max;
}

namespace {

int add_graph(const debug_graph_desc& desc, const char* name) {
  if (g_count >= MAX_DEBUG_GRAPHS) return -1;
  debug_graph* g = &g_graphs[g_count++];
  DebugGraph_InitRecord(g, &desc);
  // g_count was already raised above, hence the minus one; this replaces the colour set by
  // DebugGraph_InitRecord.
  g->color = kColors[g_count - 1];
  std::snprintf(g->name, sizeof g->name, "%s", name ? name : "");
  return g_count - 1;
}

}  // namespace

int DebugGraph_Add(float min, float max, const char* name, int flags) {
  debug_graph_desc desc{DGV_FLOAT, flags, {}, {}};
  desc.min.f = min;
  desc.max.f = max;
  return add_graph(desc, name);
}

int DebugGraph_AddFVICalls() {
  debug_graph_desc desc{DGV_INT, DGF_SINGLEPLAYER | DGF_MULTIPLAYER, {}, {}};
  desc.min.i = 0;
  desc.max.i = 1000;
  return add_graph(desc, "FVI Calls");
}

debug_graph* DebugGraph_Get(int graph) { return graph >= 0 && graph < g_count ? &g_graphs[graph] : nullptr; }

int DebugGraph_Count() { return g_count; }

void DebugGraph_AddIntSample(debug_graph* g, int32_t value) {
  if (!g || !shown_now(*g)) return;
  const int slot = next_slot(g);
  if (value < g->min.i) value = g->min.i;
  if (value > g->max.i) value = g->max.i;
  g->samples[slot].i = value;
}

void DebugGraph_AddFloatSample(debug_graph* g, float value) {
  if (!g || !shown_now(*g)) return;
  const int slot = next_slot(g);
  // NaN fails both comparisons, so without its own test it would be stored as it is.
  if (std::isnan(value) || value < g->min.f) value = g->min.f;
  if (value > g->max.f) value = g->max.f;
  g->samples[slot].f = value;
}

void DebugGraph_Update(int graph, float value) {
  debug_graph* g = DebugGraph_Get(graph);
  if (!g) return;
  if (g->value_type == DGV_FLOAT) {
    DebugGraph_AddFloatSample(g, value);
  } else {
    // Outside the integer range (and NaN) the sample is pinned to a bound before it is converted.
    int32_t v = g->min.i;
    // 2147483520 is the largest float below 2^31. Casting a float outside the int32 range is
    // undefined, so such values never reach the cast; NaN fails both tests and keeps the minimum.
    if (value >= 2147483520.0f)
      v = g->max.i;
    else if (value > -2147483520.0f)
      v = static_cast<int32_t>(value);
    DebugGraph_AddIntSample(g, v);
  }
}

bool DebugGraph_IsShown(int graph) {
  const debug_graph* g = DebugGraph_Get(graph);
  return g && shown_now(*g);
}

uint32_t DebugGraph_Enable(int graph) {
  // The bit may be set before the graph exists; rendering looks only at numbers below g_count.
  if (graph >= 0 && graph < MAX_DEBUG_GRAPHS) g_enabled |= 1u << graph;
  return g_enabled;
}

uint32_t DebugGraph_Disable(int graph) {
  if (graph >= 0 && graph < MAX_DEBUG_GRAPHS) g_enabled &= ~(1u << graph);
  return g_enabled;
}

void DebugGraph_RenderOne(const debug_graph* g) {
  if (!g || g->count < 2) return;
  rend_SetFlatColor(g->color);
  int index = g->oldest_index;
  int prev_y = sample_y(*g, g->samples[index]);
  int x = LEFT;
  // A full ring gives 127 segments, the last starting at x = 262, inside the backdrop.
  for (int n = 1; n < g->count; n++) {
    if (++index == DEBUG_GRAPH_SAMPLES) index = 0;
    const int y = sample_y(*g, g->samples[index]);
    rend_DrawLine(x, prev_y, x + 1, y);
    prev_y = y;
    x += 2;
  }
}

void DebugGraph_Render() {
  // The backdrop is made even while the mask is 0, since it is tested first.
  if (!make_backdrop() || g_enabled == 0) return;
  StartFrame(0, 0, Max_window_w, Max_window_h, false);
  // Depth testing is off so that the world's depths cannot hide the graphs, and goes back on
  // before the frame ends.
  rend_SetZBufferState(0);
  draw_backdrop();
  for (int n = 0; n < g_count; n++)
    if ((g_enabled & (1u << n)) && shown_now(g_graphs[n])) DebugGraph_RenderOne(&g_graphs[n]);
  rend_SetZBufferState(1);
  EndFrame();
}

void DebugGraph_FreeAll() {
  // Records are reset in place. As the mask survives, a graph added later under an enabled number
  // shows at once.
  for (debug_graph& g : g_graphs) g = debug_graph{};
  g_count = 0;
  if (g_backdrop > 0) bm_FreeBitmap(g_backdrop);
  g_backdrop = -1;
}

void DebugGraph_Dialog() {
  if (g_count == 0) return;
  newuiTiledWindow window;
  window.Create("Debug Graph", 0, 0, 256, 384);
  newuiSheet* sheet = window.GetSheet();
  sheet->NewGroup(nullptr, 10, 10);
  uint8_t* boxes[MAX_DEBUG_GRAPHS] = {};
  for (int n = 0; n < g_count; n++) {
    if (!shown_now(g_graphs[n])) continue;
    char title[DEBUG_GRAPH_NAME_LEN + 32];
    snprintf(title, sizeof title, "%s (%s)", g_graphs[n].name, kColorNames[n]);
    boxes[n] = sheet->AddLongCheckBox(title, (g_enabled & (1u << n)) != 0);
  }
  sheet->NewGroup(nullptr, 64, 288, true);
  sheet->AddButton(GetTableString(TXT_DEBUG_GRAPH_DONE), UI_ID_OK);
  ui_AddWindow(&window);
  int result;
  do {
    result = window.DoUI();
    // An interrupted loop closes the dialog too, leaving the choice as it was.
  } while (result != UI_ID_OK && result != UI_RESULT_ABORTED);
  if (result == UI_ID_OK) {
    for (int n = 0; n < g_count; n++) {
      // A graph without a box was hidden in this game kind, so its bit is kept.
      if (!boxes[n]) continue;
      if (*boxes[n])
        g_enabled |= 1u << n;
      else
        g_enabled &= ~(1u << n);
    }
  }
  ui_RemoveWindow(&window);
  window.Destroy();
}
