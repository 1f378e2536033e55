// Internals the TelCom's files share: the screen bookkeeping, the frame of a TelCom screen (events
// and keys, then the monitor drawing), the main menu, the briefing builder and the monitor's state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/bitmap.h"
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
