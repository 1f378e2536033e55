// The TelCom terminal: start-up with the console background, the modal run with its loop by mode,
// the screen bookkeeping and the transition screen, and the game flow's answers.
#include "telcom/telcom.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/game_mode.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "gamesound/hlsound.h"
#include "platform/application.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "render/gamefont.h"
#include "render/rend_draw.h"
#include "render/view_globals.h"
#include "sound/sound_files.h"
#include "telcom/effects.h"
#include "telcom/telcom_local.h"
#include "view/screen_mode.h"

// Stays 0 until TelComInit has the console background cut into pieces. TelComShow refuses to open
// while it is 0.
uint8_t TelComInitialised = 0;
// Cleared at each TelComShow and read back at its end as the return value. A set flag also skips
// the ship selection after the loop.
uint8_t TelComAborted = 0;
// Filled twice over: TelComInit needs the map briefly to black out the windows, and each
// TelComShow loads it again for the time the TelCom is open.
HotSpotMap TelComHotspotMap;
WindowMap TelComWindowMap;

namespace {

constexpr const char* kConsoleOff = "TelComOff.BGF";
constexpr const char* kConsoleOn = "TelComOn.BGF";
constexpr const char* kTransitionImage = "TelComInit.bgf";
// The last slot, which is why TelComFreeScreens can spare it just by stopping one short.
constexpr int kTransitionScreen = TC_MAX_SCREENS - 1;
constexpr uint32_t kTitleBarColor = 0x311D96;
constexpr int kOpeningText = 173, kClosingText = 697;
constexpr double kClosingSeconds = 0.5;

// Made once by TelComInit and kept between openings, unlike the hot spot images, which are cut and
// freed with each opening.
chunked_bitmap g_background{};
// The lit look of each hot spot (entry 0 stays empty), while the TelCom is open.
std::vector<chunked_bitmap> g_hotspot_images;
// Only the pointer is kept, so the installed table has to outlive its use here. The table or any
// single entry may be null; the wrappers below then answer with nullptr or 0, or do nothing.
const telcom_game_calls* g_game = nullptr;
const telcom_test_calls* g_test = nullptr;

// Reads the map and its windows against the console bitmap, made from the console picture when the
// map file is missing. False when neither can be had.
bool LoadConsoleMap(int console) {
  // Holds the freshly converted map in memory, so the load below works even if the converter could
  // not save its file.
  std::vector<uint8_t> converted;
  if (!cf_Exists(HSM_FILE_NAME)) {
    LOG_DEBUG("Couldn't find HotSpot map, so I'm going to make one");
    if (!cf_Exists(HSM_SOURCE_IMAGE)) {
      LOG_DEBUG("Unable to find %s to extract HotSqpots...skipping TelCom System", HSM_SOURCE_IMAGE);
      return false;
    }
    // The result is not looked at: after a failed conversion the load leaves both maps empty and
    // this function still returns true. True therefore does not promise any windows, and
    // TelComShow counts them itself.
    menutga_ConvertTGAtoHSM(&converted);
  }
  menutga_LoadHotSpotMap(console, HSM_FILE_NAME, &TelComHotspotMap, &TelComWindowMap, &converted);
  return true;
}

void FreeConsoleMap() {
  FreeHotSpotMapInternals(&TelComHotspotMap);
  menutga_FreeWindowMap(&TelComWindowMap);
}

// A window record as the TelCom's screen-pixel rectangle, from its corner patches. A window drawn
// without corner markers has none to take it from, so its code pixels' extent stands in. Maps come
// with missions: the rectangle is held to the console picture.
tc_window WindowRect(const HSMWindow& w) {
  tc_window r{w.top_first_row, w.bottom_last_row, w.left_min_x, w.right_max_x};
  // One missing pair of corners is enough to drop the marker rectangle, since its top or bottom
  // row would be unset.
  if (w.top_first_row == -1 || w.bottom_first_row == -1) {
    // No code pixel was found either: the empty rectangle makes TelComInit skip the window.
    if (w.x0 < 0 || w.y0 < 0) return {0, 0, 0, 0};
    // width and height are the largest offsets, not sizes, while right and bottom are excluded,
    // hence the + 1. With x0 = 100 and width = 99 the columns are 100 to 199 and right is 200. An
    // offset of -1 counts as 0 and gives a single row or column.
    r = {w.y0, w.y0 + std::max(w.height, 0) + 1, w.x0, w.x0 + std::max(w.width, 0) + 1};
  }
  // The near edge is clamped first and then serves as the lower bound of the far one, so the
  // rectangle can become empty but not inverted: left 700 and right 650 both end up at 640.
  r.left = std::clamp(r.left, 0, HSM_MAX_WIDTH);
  r.right = std::clamp(r.right, r.left, HSM_MAX_WIDTH);
  r.top = std::clamp(r.top, 0, HSM_MAX_HEIGHT);
  r.bottom = std::clamp(r.bottom, r.top, HSM_MAX_HEIGHT);
  return r;
}

// The bounding box of a hot spot: its first run's columns, its rows.
struct box {
  int x, y, w, h;
};
// end_x is included in the run, so a first run from 10 to 19 gives a width of 10. A hot spot
// without runs gives an empty box, which CutHotspotImages passes over.
box HotspotBox(const HotSpot& h) {
  if (h.runs.empty()) return {0, 0, 0, 0};
  return {h.runs[0].start_x, h.first_scanline, h.runs[0].end_x - h.runs[0].start_x + 1, h.scanline_count};
}

// Cuts each hot spot's box out of the lit console picture. If that picture cannot be loaded the
// list stays empty, so users of TelComHotspotImages must check its size before indexing.
void CutHotspotImages() {
  g_hotspot_images.clear();
  if (TelComHotspotMap.count <= 0) return;
  const int on = bm_AllocLoadFileBitmap(kConsoleOn, 0);
  if (on <= 0) return;
  // Sized up front so that the index stays the hot spot number even when an entry is skipped; a
  // skipped entry simply has no pieces.
  g_hotspot_images.assign(static_cast<size_t>(TelComHotspotMap.count), chunked_bitmap{});
  const int ow = bm_GetWidth(on), oh = bm_GetHeight(on);
  const uint16_t* src = bm_GetPixels(on);
  for (int i = 1; i < TelComHotspotMap.count && src; i++) {
    const box b = HotspotBox(TelComHotspotMap.hotspots[static_cast<size_t>(i)]);
    if (b.w <= 0 || b.h <= 0) continue;
    const int bm = bm_AllocBitmap(b.w, b.h, 0);
    if (bm < 0) continue;
    uint16_t* dest = bm_GetPixels(bm);
    for (int y = 0; y < b.h; y++)
      for (int x = 0; x < b.w; x++) {
        const int sx = b.x + x, sy = b.y + y;
        // The box comes from the map and the picture from another file, so their sizes need not
        // agree; pixels outside the picture are not read.
        if (sx < 0 || sy < 0 || sx >= ow || sy >= oh) continue;
        const uint16_t p = src[sy * ow + sx];
        // Only pixels with the top bit set are copied, so the others keep what the new bitmap
        // started with.
        if (p & 0x8000) dest[y * b.w + x] = p;
      }
    bm_SplitIntoChunks(bm, &g_hotspot_images[static_cast<size_t>(i)]);
    bm_FreeBitmap(bm);
  }
  bm_FreeBitmap(on);
}

// Skipped entries have no pieces to free. Clearing the list makes a second call harmless, which
// matters because TelComShow calls this again after TelComDeactivate already has.
void FreeHotspotImages() {
  for (chunked_bitmap& c : g_hotspot_images)
    if (c.pieces) bm_FreeChunkedBitmap(&c);
  g_hotspot_images.clear();
}

// Screen 19 with the opening or closing text, its box right edge at right.
void BuildScreen19(int text, int right) {
  // This slot is built again for the opening and the closing text, so the effects of the earlier
  // build have to go first.
  if (TelCom_state.screen_status[kTransitionScreen] != TCSS_EMPTY) FreeScreenEffects(kTransitionScreen);
  // The slot is marked as building until all its effects exist; TelcomRenderSetScreen refuses it
  // before it is ready.
  TelCom_state.screen_status[kTransitionScreen] = TCSS_BUILDING;
  TelComBuildScreen = kTransitionScreen;
  TCBMPDESC image{};
  image.kind = 0;
  image.flags = TCBD_POSITION;
  std::snprintf(image.image, sizeof image.image, "%s", kTransitionImage);
  CreateBitmapEffect(&image, kTransitionScreen);
  TCTEXTDESC t{};
  t.kind = 2;  // fading
  t.mode = TCFT_IN;
  t.speed = 1.0f;
  t.font = BIG_BRIEFING_FONT;
  t.color = 0xFFFFFF;
  t.left = 25;
  t.right = right;
  t.top = 113;
  t.bottom = 260;
  t.flags = TCTF_SPEED | TCTF_COLOR | TCTF_FONT | TCTF_BOX;
  CreateTextEffect(&t, TelComString(text), 0, kTransitionScreen, EFFECT_NO_ID);
  TelComAddTitleBar(kTransitionScreen);
  TelCom_state.screen_status[kTransitionScreen] = TCSS_READY;
  TelComBuildScreen = -1;
}

// Runs one whole opening: set-up, the loop by mode, the closing screen and the release of screens
// and effects. The console map must be loaded and the hot spot images cut beforehand; both are
// freed by the caller.
void TelComShowLoop(bool in_game, bool ship_select) {
  TelComState& s = TelCom_state;
  TelComInitSounds();
  std::memset(s.screen_status, 0, sizeof s.screen_status);
  TelComBuildScreen = -1;
  InitEffects();
  // Records 0 and 1 are read without a check here, because TelComShow has already turned away maps
  // with fewer than two windows.
  for (int i = 0; i < 2; i++) s.windows[i] = WindowRect(TelComWindowMap.windows[static_cast<size_t>(i)]);
  TelComSetFrameCallback(nullptr);
  TelComActiveScreen = kTransitionScreen;
  TelComLoadMonitorArt();
  TelComMonitor.last_frame = TelComNow();
  // Must come after the window rectangles are set, since the title bar takes its size from window
  // 1, and before the screen is selected, which needs it ready.
  TelComBuildTransitionScreen();
  TelcomRenderSetScreen(kTransitionScreen);
  TelComStaticOff();
  TelComGlitchOff();
  TelComMonitor.first_frame = true;
  TelComClearEvents();
  std::memset(s.key_down, 0, sizeof s.key_down);
  std::memcpy(s.keys, TelComWatchedKeys, sizeof s.keys);
  s.mouse_held_time = 0;
  TelComResetEventClock();
  TelcomRenderSetScreen(kTransitionScreen);
  s.running = 1;
  BuildScreen19(kOpeningText, 280);
  TelcomStartSound(TCSND_STARTUP);
  TelcomStartSound(TCSND_RUNNING);
  TelcomStopSound(TCSND_STARTUP);
  TelComHoverButton = -1;
  // Taken before the loop because s.mode changes inside it. It records that the player started at
  // the main menu, so a screen opened from there leads back to it.
  const bool menu_return = in_game && s.mode == TCS_MAIN_MENU;

  while (s.running == 1) {
    s.key_mask = -1;
    bool screen_ran = true;
    switch (s.mode) {
      case TCSM_BRIEFING: {
        const char* name = TelComLevelBriefing();
        const std::string file = name && name[0] ? TelComBriefingFile(name) : std::string();
        // Without a briefing the mode falls back to the main menu, which the next pass handles in
        // the default case: in a game the menu runs, outside one the TelCom closes.
        if (file.empty()) {
          s.mode = TCS_MAIN_MENU;
          screen_ran = false;
        } else {
          RunBriefing(file.c_str(), &s);
        }
        break;
      }
      case TCSM_CARGO: TelComCargo(&s); break;
      case TCSM_AUTOMAP: TelComAutomap(&s); break;
      case TCSM_GOALS: TelComGoals(&s); break;
      default:
        screen_ran = false;
        if (in_game)
          TelComRunMainMenu(&s);
        else
          s.running = 0;
        break;
    }
    // Setting running back to 1 undoes a screen's own exit, so leaving a screen returns to the
    // menu instead of closing the TelCom. Once a network level has ended this is skipped and the
    // screen's exit stands.
    if (screen_ran && menu_return && !(NetworkGame() && Network_level_ended)) {
      s.mode = TCS_MAIN_MENU;
      s.running = 1;
    }
  }
  TelcomStopSound(TCSND_TYPING);
  if (ship_select && !TelComAborted) TelComSingleShipSelect(&s);
  TelcomStopSound(TCSND_STARTUP);
  TelcomStopSound(TCSND_RUNNING);
  TelcomStartSound(TCSND_SHUTDOWN);
  BuildScreen19(kClosingText, 280);
  TelcomRenderSetScreen(kTransitionScreen);
  const double until = TelComNow() + kClosingSeconds;
  // Events and frames keep going for the half second, so the closing text can fade in and the
  // program does not appear frozen.
  while (TelComNow() < until) {
    TelComHandleAllEvents(&s);
    TelComDrawFrame(false, TC_TRANSITION_OFF);
    TelComDefer();
  }
  TelcomStopSound(TCSND_SHUTDOWN);
  TelComStopAllSounds();
  TelComFreeMonitorArt();
  TelComActiveScreen = kTransitionScreen;
  for (int i = 0; i < TC_MAX_SCREENS; i++)
    if (s.screen_status[i] != TCSS_EMPTY) {
      FreeScreenEffects(i);
      s.screen_status[i] = TCSS_EMPTY;
    }
  TelComBuildScreen = -1;
  FreeAllEffects();
}

}  // namespace

void TelComInstallGameCalls(const telcom_game_calls* calls) { g_game = calls; }
void TelComInstallTestCalls(const telcom_test_calls* calls) { g_test = calls; }
void TelComNotifyDrawn() {
  if (g_test && g_test->drawn) g_test->drawn();
}

const char* TelComLevelBriefing() { return g_game && g_game->level_briefing ? g_game->level_briefing() : nullptr; }
int TelComLevelNumber() { return g_game && g_game->level_number ? g_game->level_number() : 0; }
uint32_t TelComMissionFlags() { return g_game && g_game->mission_flags ? g_game->mission_flags() : 0; }
void TelComGameFrame() {
  if (g_game && g_game->game_frame) g_game->game_frame();
}

// Tries the file for the current language first: "intro.txt" with language 2 becomes
// "intro_SPN.txt" in the same directory. Language 0, a number above 4 or a missing translation
// falls back to the plain name, and an empty string means that neither exists.
std::string TelComBriefingFile(const char* name) {
  static const char* const kSuffix[] = {"", "_GER", "_SPN", "_ITN", "_FRN"};
  const int language = GetLanguage();
  if (language >= 1 && language <= 4) {
    const std::filesystem::path p(name);
    std::string localised = p.stem().string() + kSuffix[language] + p.extension().string();
    if (p.has_parent_path()) localised = (p.parent_path() / localised).string();
    if (cf_Exists(localised)) return localised;
  }
  return cf_Exists(name) ? std::string(name) : std::string();
}

const char* TelComString(int index) { return GetTableString(index); }

void TelComDefer() {
  if (App) App->defer();
}

// Prepares the console background once, ahead of any opening. The early returns leave
// TelComInitialised at 0.
void TelComInit() {
  LOG_DEBUG("Initializing TelCom System");
  TelComInitialised = 0;
  if (!cf_Exists(kConsoleOff)) {
    LOG_WARNING("%s file not found, exiting TelCom Init", kConsoleOff);
    return;
  }
  const int console = bm_AllocLoadFileBitmap(kConsoleOff, 0);
  if (console <= 0) {
    // Missions may bring their own console picture: a bad one leaves the TelCom out rather than
    // ending the program.
    LOG_ERROR("Unable to open %s in TelCom system.", kConsoleOff);
    if (console == 0) bm_FreeBitmap(console);
    return;
  }
  // The result can be ignored: without a map there are no windows to black out and the background
  // is used as it is.
  LoadConsoleMap(console);
  const int w = bm_GetWidth(console), h = bm_GetHeight(console);
  uint16_t* px = bm_GetPixels(console);
  for (const HSMWindow& win : TelComWindowMap.windows) {
    const tc_window r = WindowRect(win);
    if (r.top >= r.bottom || r.left >= r.right || !px) continue;
    // The windows are blacked out before the bitmap is split, because the pieces are made from
    // these pixels. The bounds also follow the bitmap's real size, which may be smaller than the
    // map's largest picture.
    for (int y = std::max(0, r.top); y < std::min(h, r.bottom); y++)
      for (int x = std::max(0, r.left); x < std::min(w, r.right); x++) px[y * w + x] = 0;
  }
  FreeConsoleMap();
  // A repeated TelComInit replaces the earlier background, whose pieces would otherwise leak.
  if (g_background.pieces) bm_FreeChunkedBitmap(&g_background);
  bm_SplitIntoChunks(console, &g_background);
  bm_FreeBitmap(console);
  TelComInitialised = 1;
  TelComResetMode();
  // Page in what the TelCom draws and plays, so that opening it does not stall.
  static const char* const kSounds[] = {"Briefstartup1", "BriefStatic",  "Briefmonitoroff1", "Briefingrunning",
                                        "Briefbulb1",    "Briefingtype", "Menu Slider Click"};
  for (const char* name : kSounds) {
    const int sound = FindSoundName(name);
    if (sound >= 0 && Sound_system.IsRunning()) Sound_system.CheckAndForceSoundDataAlloc(sound);
  }
  if (g_background.pieces)
    for (int i = 0; i < g_background.pieces_across * g_background.pieces_down; i++)
      bm_MakeBitmapResident(g_background.pieces[i]);
}

const chunked_bitmap& TelComBackgroundChunks() { return g_background; }
const std::vector<chunked_bitmap>& TelComHotspotImages() { return g_hotspot_images; }

void TelComResetMode() {
  TelCom_state.mode = TCS_BRIEFING;
  TelCom_state.running = 1;
}

bool TelComShowMode(int mode, bool in_game, bool ship_select) {
  TelCom_state.mode = mode;
  return TelComShow(in_game, ship_select);
}

// Runs the mode already in TelCom_state and returns true only when the TelCom was aborted; false
// also covers an opening that never took place. Screen mode, mipping and filtering are put back on
// the way out, whether or not the loop ran.
bool TelComShow(bool in_game, bool ship_select) {
  Menu_active = true;
  TelComInGame = in_game ? 1 : 0;
  TelComAborted = 0;
  ddio_FlushKeyboard();
  const uint8_t saved_mipping = Game_preferred_state.mipping, saved_filtering = Game_preferred_state.filtering;
  if (!TelComInitialised) {
    LOG_WARNING("TELCOM SYSTEM WARNING: TelComInit() error!");
    Menu_active = false;
    return false;
  }
  const int old_mode = GetScreenMode();
  SetScreenMode(SM_MENU);
  const int console = bm_AllocLoadFileBitmap(kConsoleOff, 0);
  // The console bitmap is loaded again only for the map's corner pieces and is released right
  // after.
  bool open = LoadConsoleMap(console);
  if (console >= 0) bm_FreeBitmap(console);
  if (open && TelComWindowMap.count < 2) {
    LOG_WARNING("TelCom: the console's hot-spot map has %d monitor windows, 2 are needed.", TelComWindowMap.count);
    open = false;
  }
  if (open) {
    CutHotspotImages();
    Game_preferred_state.mipping = 0;
    Game_preferred_state.filtering = 1;
    rend_SetPreferredState(&Game_preferred_state);
    rend_SetFiltering(0);
    ddio_ResetMouse();
    ddio_SetMouseLimits(0, 0, Max_window_w, Max_window_h);
    TelComShowLoop(in_game, ship_select);
    TelComDeactivate();
  } else {
    // A map may have been loaded and then refused for its window count, and TelComDeactivate is
    // not called on this path.
    FreeConsoleMap();
  }
  FreeHotspotImages();
  ddio_FlushKeyboard();
  SetScreenMode(old_mode);
  if (!OpenGL_state.zbuffer) rend_SetZBufferState(1);
  Game_preferred_state.mipping = saved_mipping;
  Game_preferred_state.filtering = saved_filtering;
  rend_SetPreferredState(&Game_preferred_state);
  rend_SetFiltering(1);
  rend_SetWrapType(WT_WRAP);
  Menu_active = false;
  return TelComAborted != 0;
}

void TelComDeactivate() {
  LOG_DEBUG("TelCom System being deactivated");
  FreeHotspotImages();
  FreeConsoleMap();
}

// A screen that is out of range or not ready leaves the active one unchanged.
void TelcomRenderSetScreen(int n) {
  if (n >= 0 && n < TC_MAX_SCREENS && TelCom_state.screen_status[n] == TCSS_READY) {
    TelComActiveScreen = n;
    return;
  }
  LOG_DEBUG("Telcom Warning: Trying to set screen %d active when it isn't ready", n);
}

// Needs TelCom_state.windows[1], which TelComShowLoop sets. When no effect can be had the screen
// goes without its bar.
void TelComAddTitleBar(int screen) {
  const int bar = AllocEffect(TC_RECTANGLE, 1, static_cast<uint8_t>(screen), EFFECT_NO_ID, 0);
  if (bar < 0) return;
  TelComEffect& e = TCEffects[bar];
  e.x = e.y = 0;
  e.width = TelCom_state.windows[1].right - TelCom_state.windows[1].left;
  e.height = TelCom_state.windows[1].bottom - TelCom_state.windows[1].top;
  e.color = kTitleBarColor;
  e.start_delay = 0;
}

void TelComBuildTransitionScreen() { BuildScreen19(kOpeningText, 540); }

void TelComFreeScreens(bool also_19) {
  const int last = also_19 ? TC_MAX_SCREENS : TC_MAX_SCREENS - 1;
  for (int i = 0; i < last; i++)
    if (TelCom_state.screen_status[i] != TCSS_EMPTY) {
      FreeScreenEffects(i);
      TelCom_state.screen_status[i] = TCSS_EMPTY;
    }
  TelComBuildScreen = -1;
}

// Opens a slot for building and drops what it held; TelComEndScreen must follow before it can be
// shown. A number out of range changes nothing, so TelComBuildScreen keeps its earlier value.
void TelComStartScreen(int n) {
  if (n < 0 || n >= TC_MAX_SCREENS) return;
  if (TelCom_state.screen_status[n] != TCSS_EMPTY) FreeScreenEffects(n);
  TelComBuildScreen = n;
  TelCom_state.screen_status[n] = TCSS_BUILDING;
}

void TelComEndScreen() {
  // With no screen being built the index is -1, and the check keeps that from reaching the array.
  if (TelComBuildScreen >= 0 && TelComBuildScreen < TC_MAX_SCREENS)
    TelCom_state.screen_status[TelComBuildScreen] = TCSS_READY;
  TelComBuildScreen = -1;
}
