// Internals the TelCom's files share: the screen bookkeeping, the frame of a TelCom screen (events
// and keys, then the monitor drawing), the main menu, the briefing builder and the monitor's state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "platform/vecmat.h"
#include "telcom/hotspot_map.h"
#include "telcom/telcom.h"
#include "telcom/telcom_state.h"

// ---- Terminal (telcom.cpp) ----

// The console's hot-spot map and windows while the TelCom is open.
extern HotSpotMap TelComHotspotMap;
extern WindowMap TelComWindowMap;

// Shows screen n when it is ready; otherwise logs and keeps the screen on show.
void TelcomRenderSetScreen(int n);
// The title bar every screen has: a filled rectangle over window 1.
void TelComAddTitleBar(int screen);
// Screen 19: the console's start picture, the opening text and the title bar.
void TelComBuildTransitionScreen();
// Frees screens 0-18 (and 19 with also_19) that hold anything; nothing is being built afterwards.
void TelComFreeScreens(bool also_19);
void TelComStartScreen(int n);
void TelComEndScreen();
// The game flow's answers (telcom_game_calls), "none" without them.
const char* TelComLevelBriefing();
int TelComLevelNumber();
uint32_t TelComMissionFlags();
void TelComGameFrame();
// The briefing's file for the current language: name with "_GER", "_SPN", "_ITN" or "_FRN" before
// its extension (nothing for English), else the name itself; empty when neither exists.
std::string TelComBriefingFile(const char* name);
// A string-table text as the TelCom shows it.
const char* TelComString(int index);
// The application's deferred work, when there is an application.
void TelComDefer();
// The console background and the hot spots' lit images (entry 0 empty; none when "TelComOn.BGF"
// did not load).
const chunked_bitmap& TelComBackgroundChunks();
const std::vector<chunked_bitmap>& TelComHotspotImages();
// Calls the installed test observer after a frame is drawn.
void TelComNotifyDrawn();

// ---- Events and keys (telcom_events.cpp) ----

// The watched key codes, in key order.
extern const int32_t TelComWatchedKeys[TC_NUM_KEYS];
// Mouse position and the button under it (-1 none).
extern int32_t TelComMouseX, TelComMouseY, TelComHoverButton;
// Key results the screens read.
extern int32_t TelComKeyF1Toggle, TelComKeyF2Request, TelComKeyF3Request, TelComMarkerKey;

// Resets the pacing clock of TelComHandleAllEvents to now.
void TelComResetEventClock();
// Pacing, queued events, Shift+Esc, watched keys, system keys, the mouse, the power button, the
// buttons of the screen on show, and from play a network game's frame and the music.
void TelComHandleAllEvents(TelComState* state);
// True when the key combination (a key number with KEY_SHIFTED/ALTED/CTRLED) is down, or was
// pressed since the last TelComHandleAllEvents took the key queue, however short the press.
bool TelComKeyHit(int combo);
void TelComHandleKeyPress(int index, bool pressed, int screen);
void TelComEnableKey(int index, bool enable);
// The system event queue and key list of the screens that give keys their own meaning.
void TelCom_SendSystemEvent(int event);
bool TelCom_GetSystemEvent(int* event);
void TelComClearSystemEvents();
void TelComAddSystemKey(int key_code, int event);
void TelComClearSystemKeys();

// ---- Monitor (telcom_monitor.cpp) ----

constexpr int TC_TRANSITION_NONE = 0;
constexpr int TC_TRANSITION_ON = 1;
constexpr int TC_TRANSITION_OFF = 2;
// Static tiles: three groups of four noise images.
constexpr int TC_STATIC_TILES = 12;
constexpr int TC_STATIC_TILE_SIZE = 32;

struct tc_monitor {
  double last_frame;  // steady-clock seconds of the previous frame
  bool first_frame;
  void (*frame_callback)();
  int* hilites[2];
  int hilite_count[2];
  int hilite_x[2], hilite_y[2];
  int scanline;  // bitmap, -1 none
  int scanline_y;
  double scanline_next;
  float scanline_interval;
  int cursor;
  chunked_bitmap corners[2][4];
  bool has_corners[2];
  int black_tile;  // -1 none
  int powerbar;    // -1 none
  float power_level;
  bool glitch_on, glitch_fired;
  float glitch_amount;
  bool static_on;
  float static_amount, static_level;
  int static_tiles[TC_STATIC_TILES];
  int bulb_state;
  float bulb_time, bulb_wait_off, bulb_wait_on;
};
extern tc_monitor TelComMonitor;

// Seconds of the steady clock (the platform timer) as a double.
double TelComNow();
void TelComLoadMonitorArt();
void TelComFreeMonitorArt();
void TelComDrawFrame(bool light_power_button, int transition);
void TelComSetFrameCallback(void (*callback)());
void TelComStaticOn(float amount);
void TelComStaticOff();
void TelComGlitchOn(float amount);
void TelComGlitchOff();
// The bulb is lit in states 10, 11 and 12.
bool TelComBulbLit();

// ---- Screens ----

// The main menu over the game (telcom_menu.cpp); true.
bool TelComRunMainMenu(TelComState* state);
// The briefing builder (briefing_build.cpp): shows the briefing file on the TelCom.
void RunBriefing(const char* filename, TelComState* state);
// The text with every hot tag ("#LEVELNUM#", "#PLEVELNUM#", "#NLEVELNUM#", any case) replaced by
// the level number; false (out untouched) when the text has none.
bool ParseForHotTags(const char* text, std::string* out);

// ---- Status screens (telcom_cargo.cpp, telcom_goals.cpp) ----

// A line of text a status screen prints this frame (always as plain text, never a format).
struct tc_line {
  int x, y;
  uint32_t color;
  uint8_t alpha;
  int font;  // slot of game_font_table
  std::string text;
};
// Text alpha 255; unlit, mono, no depth test, constant alpha 255: the state the screens print in.
void TelComTextDrawState();
// Height of a game font slot.
int TelComFontHeight(int font);
void TelComPrintLines(const std::vector<tc_line>& lines);
// A filled rectangle in the screens' colour over a whole window; a full pool leaves it out.
void TelComAddWindowFill(int screen, int window);
// A plain title text from the string table in BIG_BRIEFING_FONT, white, in the box given.
void TelComAddTitleText(int screen, int window, int text, int left, int right, int top, int bottom);
// The modal loop of a screen: a frame at a time until the player leaves (Esc, or leave answering
// true) or the mode changes.
void TelComRunScreenLoop(TelComState* state, int mode, bool (*leave)() = nullptr);
// Frees the screens but 19, shows 19 and removes the frame callback.
void TelComCloseScreen();

// The built-in weapons the cargo list names: ten primaries, ten secondaries and the flare.
constexpr int CARGO_WEAPONS = 21;
bool TelComCargo(TelComState* state);
// Whether the local player holds the weapon (its bit of the weapon flags).
bool CargoHasWeapon(int weapon);
// Appends the section's lines at y (left margin x0); the y of the next line. A percentage stands
// 400 pixels right of x0, or further left where it would end past `right` (0: no limit).
int CargoPrintSection(int kind, int y, const char* name, int x0, std::vector<tc_line>* out, int right = 0);
// Every section's lines from (x0, y0) down, none ending past `right` (0: no limit).
std::vector<tc_line> CargoLines(int x0, int y0, int right = 0);

// An active goal as the goals screen lists it.
struct goals_entry {
  uint8_t primary;                   // the goal's secondary flag is clear
  uint8_t emphasised;                // flag 0x10: further left, wider and yellow
  uint8_t current;                   // one of the current objectives
  int32_t goal;                      // index in the level goals
  int32_t left, right, top, bottom;  // box for the mouse test, -1 until first drawn
};
// A current objective's arrow square.
struct goals_arrow {
  int left, top, right, bottom;
};
// The entries in goal order, their indices in drawing order, and the list area (left, top, right,
// bottom).
extern std::vector<goals_entry> Goals_list;
extern std::vector<int> Goals_order;
extern int Goals_area[4];
// The pulse of the current objectives' marks, 100 to 255, and its direction; kept for the program.
extern float Goals_pulse;
extern bool Goals_pulse_up;

bool TelComGoals(TelComState* state);
// Text word-wrapped to width in a game font slot, one string per line (at least one).
std::vector<std::string> TelComWrapLines(const char* text, int width, int font);
// Builds the entries of the active goals and their drawing order; false when memory ran out.
bool GoalsBuildDisplayList();
// Whether entry a is drawn before entry b (primary, group, emphasised, then priority).
bool GoalsDrawnBefore(const goals_entry& a, const goals_entry& b);
// Whether entry second is drawn before entry first.
bool GoalsDisplayOrderBefore(int first, int second);
// The goal of the first entry whose box holds the point (edges included), -1 none.
int GoalsEntryAtPoint(int x, int y);
// Moves the pulse by step, turning at 255 and 100 and carrying the rest over.
void GoalsPulseStep(float* pulse, bool* up, float step);
// Size moved toward target by at most step.
int GoalsTooltipApproach(int size, int target, int step);
// The tooltip size and wrapped lines for the mouse at (mx, my): 0 by 0 off the goals or for a
// goal without description.
void GoalsTooltipTarget(int mx, int my, int* width, int* height, std::vector<std::string>* lines);
// The header, the entries in drawing order (fixing their boxes the first time) and the arrows of
// the current objectives (none when arrow_loaded is false: their status pulses instead).
void GoalsListLines(bool arrow_loaded, std::vector<tc_line>* out, std::vector<goals_arrow>* arrows);

// ---- Single-player ship selection (telcom_shipselect.cpp) ----

constexpr int TCSS_MAX_SLOTS = 3;
// One of the three ships the screen can offer ("Zede-DI", "Raduvav", "Rivovu-VEZ").
struct ship_select_slot {
  uint8_t offered;  // offered in this selection
  int32_t ship;     // index in the ship table; kept from an earlier selection when not offered
  int32_t button;   // effect of the slot's button, -1 none
};
extern ship_select_slot Ship_select_slots[TCSS_MAX_SLOTS];
// What TCSSCollectInfo last counted, and the slot on show (-1 none).
extern int Ship_select_count;
extern int Ship_select_selected;

// Runs the selection when two or three ships are offered, else takes the first allowed ship;
// writes the local player's ship index.
void TelComSingleShipSelect(TelComState* state);
// Marks the offered slots from the ship table and the allowed-ships mask; their count.
int TCSSCollectInfo();
void TCSSCreateButtons();
void TCSSButtonCallback(int effect);
// The ship of the first offered slot whose button holds the focus, else slot 0's.
int TCSSGetSelectedShip();
// The lowest ship in the mask; without one, the local player's ship when valid, else 0.
int ShipSelectFirstAllowed(uint32_t mask);
// The model's turn in angle units for a frame of that length (about 30 degrees a second).
int ShipSelectTurnStep(float frame_time);
// The slot's ship name and its eight description texts as printed beside the model.
std::vector<tc_line> ShipSelectTextLines(int slot);

// ---- Automap (telcom_automap.cpp) ----

// A room's vertices and a face's vertices the automap draws at most; larger rooms are left out.
constexpr int AUTOMAP_MAX_POINTS = 10000;
constexpr int AUTOMAP_MAX_FACE_POINTS = 64;
// Per room in use, one byte per face: 0 large, 1 area below 120, 2 area below 60; null when the
// room is not drawn.
extern uint8_t* Automap_face_class[AUTOMAP_ROOMS];
extern vector Automap_view_pos;
extern matrix Automap_view_orient;
// What a face becomes on the automap.
constexpr int AUTOMAP_FACE_SKIPPED = 0;
constexpr int AUTOMAP_FACE_FLAT = 1;         // one colour (pulsing for an opening into a room not hidden)
constexpr int AUTOMAP_FACE_LIGHTMAPPED = 2;  // its lightmap's colours

bool TelComAutomap(TelComState* state);
// The buffer of a room's rotated vertices, kept from the screen's opening to its closing; without
// it (out of memory) no room is drawn.
bool AutomapAllocPoints();
void AutomapFreePoints();
void AutomapClearVisited();
// Whether a room in use is small enough for the automap.
bool AutomapRoomDrawable(const struct room& rm);
void AutomapClassifyFaces();
void AutomapFreeFaceClasses();
// The rooms to draw: the viewer's room first when it is 1 or more, then every visited or outside
// room in room order.
std::vector<int> AutomapBuildRoomList(int viewer_room);
// The lightmap's colour at (u, v), column and row clamped; black (false) for a lightmap without
// pixels.
bool AutomapLightmapColour(const struct lightmap& lm, float u, float v, float* rgb);
// How face f is drawn with the room's nearest corner at that depth; rgb receives a flat face's
// colour (pulse: the openings' grey this frame).
int AutomapFaceKind(const struct room& rm, int f, float nearest, float pulse, float* rgb);
void AutomapDrawRoom(int room);
void AutomapResetView();
// Reads the movement controls and flies the view by them for this TelCom frame.
void AutomapMoveView();
// Moves the view by the controls over ft seconds (200 units and 16380 angle units a second at full
// deflection), the angles kept in 0 to 65536.
void AutomapMoveViewBy(const struct game_controls& controls, float ft);
float AutomapPitch();
float AutomapHeading();
// The local ship, blinking twice a second, and rings at the player's markers (the selected one
// larger and cyan).
// A ring of the automap: another player (yellowish) or one of the local player's markers (the
// selected one larger and cyan).
struct automap_ring {
  vector pos;
  float r, g, b;
  float radius;
};
// The rings of a frame at fraction t of the current second: the other connected players' ships and
// observers in a network game, then the local player's markers.
std::vector<automap_ring> AutomapRings(float t);
void AutomapDrawShips();
// The terrain from the automap's view (F1), at a fixed coarse detail and distance.
void AutomapDrawTerrain();
constexpr float AUTOMAP_TERRAIN_DISTANCE = 4800.0f;
void AutomapDrawOverlay();
// The overlay's centred lines (x 0) for window 0's rectangle.
std::vector<tc_line> AutomapOverlayLines(int left, int top, int right, int bottom);
