// The main menu (its window, entries, background, music and version text) and the command-line
// connection requests it looks at on its first entry.
#include "menus/menus.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/game_mode.h"
#include "common/settings.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "gamesound/hlsound.h"
#include "menus/main_menu_local.h"
#include "menus/menus_local.h"
#include "menus/pilot_menu.h"
#include "multiplayer/multi_level.h"
#include "net/networking.h"
#include "platform/args.h"
#include "platform/ddio.h"
#include "platform/error.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "platform/mem.h"
#include "platform/timer.h"
#include "platform/winmain.h"
#include "player/player.h"
#include "render/gamefont.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "savegame/demo.h"
#include "savegame/gamesave.h"
#include "services/connection_module.h"
#include "services/server.h"
#include "sound/movie.h"
#include "sound/music.h"
#include "sound/sound_files.h"
#include "tables/ship.h"
#include "ui/newui.h"
#include "ui/ui_system.h"
#include "view/screen_mode.h"

namespace {

// Runs the main menu from its opening to the choice that leaves it, and turns command-line
// connection requests into network games. MainMenu keeps an mmInterface on its stack, fills it
// from kEntries and alternates DoUI with Dispatch until a choice is carried through. The
// background callback and the entries' sounds reach that window through g_active_menu, which
// Create sets and OnDestroy clears. Focus changes only queue events, and drawing an entry plays
// them. MainMenuUICallback has to be installed again before anything is shown over the menu,
// because ProcessCommandLine puts the default callback in its place.
menus_calls g_test_calls{};
mmInterface* g_active_menu = nullptr;
bool g_first_entry = true;
// Set as soon as a request is taken up, even if connecting then fails, so that coming back to the
// menu does not try it again.
bool g_command_line_processed = false;

// The entries in the order they are added: string, result id, hot key, kind.
struct menu_entry {
  int text, id, key, kind;
};
// The order here is the order on screen: the first entry is drawn at y 175 and the eighth, Quit,
// at 175 + 20 * 7 = 315.
constexpr menu_entry kEntries[] = {
    {128, MM_NEW_GAME, KEY_N, 1}, {340, MM_LOAD_GAME, KEY_L, 0}, {399, MM_DEMO, KEY_D, 0},
    {129, MM_OPTIONS, KEY_O, 0},  {130, MM_PILOT, KEY_P, 0},     {131, MM_MULTIPLAYER, KEY_M, 0},
    {394, MM_CREDITS, KEY_C, 0},  {132, MM_QUIT, KEY_Q, 2},
};

// The sound-table index of a sound by name, -1 when absent.
int MenuSound(const char* name) { return FindSoundName(name); }

// Copies text into a buffer of size bytes; a longer text is cut and the cut logged.
void CopyBounded(char* to, size_t size, const char* text, const char* what) {
  const size_t n = strlen(text);
  // One byte goes to the terminator: a buffer of 16 keeps 15 characters, which is the number
  // logged.
  if (n >= size) LOG_WARNING("%s \"%s\" is longer than %zu characters; cut.", what, text, size - 1);
  snprintf(to, size, "%s", text);
}

}  // namespace

// The table is copied, so the caller's may go away afterwards; null clears every hook.
void MenusInstallTestCalls(const menus_calls* calls) { g_test_calls = calls ? *calls : menus_calls{}; }

// True tells the caller to skip its screen. The hook hears of the screen either way, but "options"
// and names starting with "results" still run when their own hook is installed, since that hook
// answers further in.
bool MenusTestScreen(const char* name) {
  if (!g_test_calls.screen) return false;
  g_test_calls.screen(name);
  if (g_test_calls.show_options && strcmp(name, "options") == 0) return false;
  return !(g_test_calls.show_results && strncmp(name, "results", 7) == 0);
}

bool MenusTestLevelSelect(int* max) {
  if (!g_test_calls.level_select) return false;
  *max = g_test_calls.level_select(*max);
  return true;
}

bool Training_continue = false;
bool Return_to_multiplayer_menu = false;
// Tells which background the open menu holds: drawing and OnDestroy use art_ when it is true and
// movie_ when it is false.
bool MenuStillArtInUse = false;

mmInterface* MainMenuWindow() { return g_active_menu; }

void MainMenuResetRunState() {
  g_first_entry = true;
  g_command_line_processed = false;
}

// ---- Event queue and entries ----

void mmEventQueue::Push(int32_t event) {
  // One slot stays empty so that read == write can only mean an empty ring. With read 0 and write
  // 7, next is 0 and the event is dropped.
  const int16_t next = static_cast<int16_t>((write + 1) % 8);
  if (next == read) return;
  events[write] = event;
  write = next;
}

bool mmEventQueue::Pop(int32_t* event) {
  if (read == write) return false;
  *event = events[read];
  read = static_cast<int16_t>((read + 1) % 8);
  return true;
}

// OnDestroy may have freed the text already; it leaves null behind, so this second free does
// nothing.
mmItem::~mmItem() {
  free(text_);
  text_ = nullptr;
}

void mmItem::Setup(UIWindow* window, int index, int id, int key, const char* text, int flags) {
  free(text_);
  text_ = text ? strdup(text) : nullptr;
  events_.Clear();
  // Event 1 sets the glow's starting values. The first draw takes it from the queue and the second
  // carries it out.
  events_.Push(1);
  color_ = 0xFFFFFF;
  last_step_ = timer_GetSeconds();
  state_ = 0;
  interval_ = 0;
  glow_level_ = 0;
  // Three fifths across the screen: x is 384 at a width of 640. The size is passed as 0 because
  // OnLayout measures the text of a UIF_FIT entry.
  const int x = ui_GetScreenWidth() * 3 / 5;
  const int y = 175 + 20 * index;
  UIGadget::Create(window, id, x, y, 0, 0, flags);
  SetHotKey(key);
}

void mmItem::OnLayout() {
  if (flags_ & UIF_FIT) {
    if (text_) {
      // The current font is put back after measuring, so layout does not change what others draw
      // with.
      const int font = ui_GetFont();
      ui_SetFont(game_font_table[MENU_FONT]);
      w_ = ui_GetTextWidth(text_);
      h_ = ui_GetTextHeight(text_);
      ui_SetFont(font);
    } else {
      w_ = h_ = 0;
    }
  }
  // Comes after the measuring because it needs the final width: in a window 640 wide, a text of
  // 100 starts at 320 - 50 = 270.
  if ((flags_ & UIF_CENTER) && window_) x_ = window_->W() / 2 - w_ / 2;
}

void mmItem::OnFocusGained() {
  // Event 2 brightens the entry and event 3, from OnFocusLost, dims it. Both wait in the queue
  // until a draw takes them.
  events_.Push(2);
  if (g_active_menu) MenuPlaySound(g_active_menu->FocusSound(), false);
}

void mmItem::OnFocusLost() { events_.Push(3); }

void mmItem::OnMouseDown(int button) {
  if (button == 1) LockFocus();
}

void mmItem::OnMouseUp(int button) {
  // The entry's position is relative to its window and the mouse's is not, so the window's origin
  // is added. Releasing the button outside the entry cancels the click.
  if (button == 1 && window_ && HasFocus() &&
      ui_PointInRect(UI_input.mx, UI_input.my, window_->X() + x_, window_->Y() + y_, w_, h_))
    OnActivate();
  // Runs for any button and whether or not the entry was activated, so the lock from OnMouseDown
  // does not outlast the press.
  UnlockFocus();
}

void mmItem::OnDestroy() {
  free(text_);
  text_ = nullptr;
}

void mmItem::OnActivate() {
  // Waits for the sound, for up to five seconds, before the base class acts on the choice.
  if (g_active_menu) MenuPlaySound(g_active_menu->ActivateSound(), true);
  UIGadget::OnActivate();
}

// Draws the text once at full strength, then once more per glow level, and afterwards advances the
// animation by at most one step. The animation therefore moves only while the entry is being
// drawn.
void mmItem::OnDraw() {
  if (text_) {
    ui_SetFont(game_font_table[MENU_FONT]);
    ui_SetTextAlpha(255);
    ui_SetTextFormat(0);
    ui_DrawString(color_, 0, 0, text_);
    ui_SetTextFormat(1);
    ui_SetTextAlpha(glow_alpha_);
    for (int i = 0; i < glow_level_; i++) ui_DrawString(color_, 0, 0, text_);
    ui_SetTextFormat(0);
    ui_SetTextAlpha(255);
  }
  const float now = timer_GetSeconds();
  // Steps are spaced by interval_: 0.075 seconds while glowing, 0 when the next step may come with
  // the next draw.
  if (now - last_step_ < interval_) return;
  switch (state_) {
    case 1:
      glow_alpha_ = 192;
      glow_level_ = 0;
      state_ = 0;
      interval_ = 0;
      break;
    case 2:
      interval_ = 0.075f;
      // From level 0 the glow takes two steps, to 1 and then 2, and ends. An event 2 that arrives
      // at level 2 goes to 3 for one step, and this branch brings it back.
      if (glow_level_ > 2) {
        glow_level_ = 2;
        state_ = 0;
      } else if (++glow_level_ == 2) {
        state_ = 0;
      }
      break;
    case 3:
      interval_ = 0.075f;
      // The mirror of the case above: dimming from level 0 reaches -1, which draws no glow pass,
      // and the next step returns it to 0.
      if (glow_level_ < 0) {
        glow_level_ = 0;
        state_ = 0;
      } else if (--glow_level_ == 0) {
        state_ = 0;
      }
      break;
    default: break;
  }
  // The next event is taken only when the running one has ended, so a quick gain and loss of focus
  // play in order. The zero interval lets the new one start at the next draw.
  if (state_ == 0) {
    int32_t next;
    if (events_.Pop(&next)) {
      state_ = next;
      interval_ = 0;
    }
  }
  last_step_ = now;
}

// ---- The window ----

mmInterface::~mmInterface() {
  // Frees the entries' texts only; music, movie and art are released in OnDestroy.
  for (mmItem& item : items_) item.OnDestroy();
  if (g_active_menu == this) g_active_menu = nullptr;
}

namespace {

// Loads still art into the menu's chunks; a failed load is fatal.
void LoadStillArt(const char* file, chunked_bitmap* art) {
  const int handle = bm_AllocLoadFileBitmap(file, 0);
  if (handle < 0 || !bm_SplitIntoChunks(handle, art)) Error("Unable to load main menu art %s.", file);
  // The chunks are what gets drawn, so the whole bitmap is no longer needed once it is split.
  bm_FreeBitmap(handle);
  MenuStillArtInUse = true;
}

// Whether a data file is there for the menu: it opens, or fails only for lack of permission.
bool DataFilePresent(const char* file) {
  // Cleared first so that an EACCES left by an earlier call is not taken for this file's.
  errno = 0;
  if (CFILE* f = cf_Open(file, "rb")) {
    cf_Close(f);
    return true;
  }
  // A file that exists but may not be read counts as present: the caller then tries to load it and
  // fails loudly instead of quietly showing another background.
  return errno == EACCES;
}

}  // namespace

// The background is the first that is there: the override picture, the movie, then mainmenu.bgf.
// Movie and art are reset here without being released, so an earlier Create must have been ended
// by OnDestroy.
void mmInterface::Create() {
  g_active_menu = this;
  UIWindow::Create(0, 0, ui_GetScreenWidth(), ui_GetScreenHeight(), 0);
  MenuStillArtInUse = false;
  movie_ = nullptr;
  art_ = {};
  if (DataFilePresent("mainmenuoverride.bgf")) {
    LoadStillArt("mainmenuoverride.bgf", &art_);
  } else {
    const std::string movie = std::string(Base_directory) + "/movies/mainmenu";
    // A mission may give the menu a picture in place of the movie: no fault, told once.
    std::error_code ec;
    if (std::filesystem::exists(movie + ".mve", ec)) {
      movie_ = StartMovieSequence(movie.c_str(), true);
    } else {
      // Static, so the message appears once per run although the menu is created each time it
      // opens.
      static bool told = false;
      if (!told) LOG_INFO("The main menu has no movie (%s.mve): its picture shows.", movie.c_str());
      told = true;
    }
    // Also catches a movie that exists but does not start. After this point there is either a
    // movie or still art.
    if (!movie_) LoadStillArt("mainmenu.bgf", &art_);
  }
  activate_sound_ = MenuSound("MenuBeepEnter");
  focus_sound_ = MenuSound("MenuBeepSelect");
  KSMusicStart("mainmenu.bmf");
  if (KSMusicGetPlayingRegion() != 0) KSMusicRequestRegion(0, false);
  SetUICallback(MainMenuUICallback);
  count_ = 0;
}

bool mmInterface::AddItem(int id, int key, const char* text, int kind) {
  if (count_ >= MM_MAX_ITEMS) return false;
  const int flags = kind == 1 ? (UIF_FIT | UIF_GROUP_START) : kind == 2 ? (UIF_FIT | UIF_GROUP_END) : UIF_FIT;
  // count_ is both the slot and the row on screen, so it is raised only after Setup has used it.
  items_[count_].Setup(this, count_, id, key, text, flags);
  count_++;
  return true;
}

void mmInterface::OnDestroy() {
  KSMusicEnd();
  Sound_system.StopAllSounds();
  if (MenuStillArtInUse) {
    bm_FreeChunkedBitmap(&art_);
    art_ = {};
  } else if (movie_) {
    EndMovieSequence(movie_);
  }
  movie_ = nullptr;
  MenuStillArtInUse = false;
  g_active_menu = nullptr;
  // The menu's callback draws nothing once g_active_menu is null, so the default one takes over.
  SetUICallback(DefaultUICallback);
}

// ---- Drawing, sound and music ----

namespace {

void MainMenuDrawVersion() {
  char text[64];
  const char* prefix = (Program_version.flags & 0x02) ? "Beta " : "";
  const char* kind = Program_version.kind == 1 ? "Dev" : Program_version.kind == 2 ? "Ver" : "";
  // Kind 1 with flag 0x02 gives "Beta Dev " followed by the three version numbers and the build
  // id; a longer text is cut at 63 characters.
  snprintf(text, sizeof text, "%s%s %d.%d.%d %s", prefix, kind, KS_VERSION_MAJOR, KS_VERSION_MINOR, KS_VERSION_BUILD,
           ks_BuildId());
  const int w = ui_GetScreenWidth(), h = ui_GetScreenHeight();
  ui_StartDraw(0, 0, w, h);
  ui_SetFont(game_font_table[BRIEFING_FONT]);
  ui_SetTextAlpha(192);
  ui_SetTextFormat(0);
  // Placed from the bottom right corner: at 640 x 480 the text starts at 476, 451.
  ui_DrawString(0xFF2020, w - 164, h - 29, text);
  ui_SetTextFormat(2);
  ui_DrawString(0xFF2020, w - 164, h - 29, text);
  ui_SetTextFormat(0);
  ui_EndDraw();
}

}  // namespace

void MainMenuUICallback() {
  mmInterface* menu = g_active_menu;
  // Nothing to draw when no menu is open, for example after OnDestroy.
  if (!menu) return;
  StartFrame(0, 0, ui_GetScreenWidth(), ui_GetScreenHeight(), true, true);
  if (MenuStillArtInUse)
    rend_DrawChunkedBitmap(&menu->Art(), 0, 0, 255);
  else
    DrawMovieSequenceFrame(menu->Movie(), -1, -1);
  // Drawn after the background, which would otherwise cover it.
  MainMenuDrawVersion();
  EndFrame();
}

// Plays a sound and, with wait, returns only when it has ended or five seconds have passed. A
// sound that was not found (-1) is passed over silently.
void MenuPlaySound(int sound, bool wait) {
  if (sound < 0) return;
  Sound_system.BeginSoundFrame(false);
  const int handle = Sound_system.Play2dSound(sound, 1.0f);
  if (Sound_system.IsRunning()) Sound_system.EndSoundFrame();
  if (!wait || handle < 0) return;
  // The limit keeps a sound that never reports its end from hanging the menu.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end && Sound_system.IsSoundPlaying(handle)) {
    Sound_system.BeginSoundFrame(false);
    // System events are still handled during the wait, so the program keeps responding.
    ddio_PumpEvents();
    Sound_system.EndSoundFrame();
    timer_SleepMs(5);
  }
}

// Region -1 restarts the menu theme from the beginning and then counts as region 0. A region that
// already plays is not requested again.
void MainMenuSetMusicRegion(int region) {
  if (region == -1) {
    KSMusicEnd();
    KSMusicStart("mainmenu.bmf");
    region = 0;
  }
  if (KSMusicGetPlayingRegion() != region) KSMusicRequestRegion(region, false);
}

// ---- Command-line connection requests ----

namespace {

// Loads the named connection module and asks it to connect to the host and port texts.
bool ConnectThroughModule(const char* module, bool info_level) {
  if (!LoadMultiDLL(module)) {
    LOG_WARNING("Couldn't load DLL.");
    return false;
  }
  DLLMultiCall(MULTI_CALL_CONNECT);
  // The module reports success through this global, not through the call's return.
  if (Multi_game_ready) {
    if (info_level)
      LOG_INFO("Successfully connected to server at specified url.");
    else
      LOG_DEBUG("Successfully connected to server at specified url.");
    return true;
  }
  if (info_level)
    LOG_WARNING("Couldn't connect to server at specified url.");
  else
    LOG_DEBUG("Couldn't connect to server at specified url.");
  return false;
}

// Takes the first request present, in the order -url, -tqr, -directip, -heat, +connect, and
// ignores the rest. True means that a network game is ready to start.
bool ProcessCommandLineSteps() {
  if (g_command_line_processed) return false;
  // FindArg gives 0 for an absent argument. Without a bound socket -url is passed over and not
  // marked as processed, so the other arguments are looked at and a later entry can still take it
  // up.
  if (int i = FindArg("-url"); i && Socket_bound) {
    g_command_line_processed = true;
    const char* link = GetArgValue(i);
    if (strncasecmp(link, "kestrun3:/", 10) == 0) LOG_DEBUG("Got a url passed: %s", strlen(link) > 11 ? link + 11 : "");
    // From the twelfth character on: kind "/" address.
    std::string rest = strlen(link) > 11 ? link + 11 : "";
    const size_t slash = rest.find('/');
    const std::string kind = rest.substr(0, slash);
    const std::string address =
        slash == std::string::npos ? "" : rest.substr(slash + 1, rest.find('/', slash + 1) - slash - 1);
    if (strcasecmp(kind.c_str(), "ip") == 0 || strcasecmp(kind.c_str(), "tqr") == 0) {
      // The port is emptied because the address text keeps any port it carries.
      Connect_port[0] = 0;
      CopyBounded(Connect_address, sizeof Connect_address, address.c_str(), "The host");
      return strcasecmp(kind.c_str(), "ip") == 0 ? ConnectThroughModule(DIRECT_IP_MODULE_NAME, false)
                                                 : ConnectThroughModule(TRACKER_MODULE_NAME, true);
    }
    // A link of another kind connects to nothing but still counts as processed.
    return false;
  }
  if (FindArg("-tqr")) {
    g_command_line_processed = true;
    return LoadTrackerConnectionFromArgs() != 0;
  }
  if (FindArg("-directip")) {
    g_command_line_processed = true;
    return LoadDirectIPConnectionFromArgs() != 0;
  }
  if (int i = FindArg("-heat")) {
    g_command_line_processed = true;
    // Cleared so that the result below speaks only for this attempt; it stays 0 when the module
    // does not load.
    Multi_game_ready = 0;
    // A separate "ip" argument takes precedence over the value of -heat itself.
    if (int ip = FindArg("ip")) {
      CopyBounded(Connect_address, sizeof Connect_address, GetArgValue(ip), "The host");
      if (int port = FindArg("port"))
        CopyBounded(Connect_port, sizeof Connect_port, GetArgValue(port), "The port");
      else
        Connect_port[0] = 0;
    } else {
      std::string host = GetArgValue(i);
      // "host:2092" is split at the first colon: the port becomes "2092" and the host is shortened
      // to "host".
      if (const size_t colon = host.find(':'); colon != std::string::npos) {
        CopyBounded(Connect_port, sizeof Connect_port, host.c_str() + colon + 1, "The port");
        host.resize(colon);
      }
      CopyBounded(Connect_address, sizeof Connect_address, host.c_str(), "The host");
    }
    if (LoadMultiDLL(THIRD_SERVICE_MODULE_NAME)) DLLMultiCall(MULTI_CALL_CONNECT);
    return Multi_game_ready != 0;
  }
  if (int i = FindArg("+connect")) {
    g_command_line_processed = true;
    std::string host = GetArgValue(i);
    if (const size_t colon = host.find(':'); colon != std::string::npos) {
      CopyBounded(Connect_port, sizeof Connect_port, host.c_str() + colon + 1, "The port");
      host.resize(colon);
    }
    CopyBounded(Connect_address, sizeof Connect_address, host.c_str(), "The host");
    const int track = FindArg("+cl_tqrtrack");
    // Without +cl_tqrtrack the address is only stored, and the menu opens as usual.
    if (!track) return false;
    // The value "1" connects through the tracker, anything else directly.
    return strcmp(GetArgValue(track), "1") == 0 ? LoadTrackerConnectionFromArgs() != 0
                                                : LoadDirectIPConnectionFromArgs() != 0;
  }
  // A DirectPlay lobby never starts this program: nothing more to take over.
  return false;
}

}  // namespace

bool ProcessCommandLine() {
  const bool starting = ProcessCommandLineSteps();
  // Mode 1 is also what Dispatch sets for a network game chosen in the menu.
  if (starting) FunctionMode = 1;
  SetUICallback(DefaultUICallback);
  return starting;
}

// ---- The main menu ----

namespace {

// On the first entry only: the pilot "+name" or "-pilot" names.
void ReadCommandLinePilot() {
  if (!g_first_entry) return;
  // Cleared before the arguments are read, so a later return to the menu keeps the pilot the
  // player has chosen since.
  g_first_entry = false;
  // "+name" wins when both are given. The value "ace" reads "ace.plt".
  int i = FindArg("+name");
  if (!i) i = FindArg("-pilot");
  if (!i) return;
  Current_pilot.filename = std::string(GetArgValue(i)) + ".plt";
  const int result = PltReadFile(&Current_pilot, true);
  if (result == PLT_NOT_FOUND) {
    // A mistyped name must not play as a nameless pilot: the pilot menu opens instead.
    LOG_WARNING("The pilot file %s was not found.", Current_pilot.filename.c_str());
    // An empty file name tells MainMenu that no pilot is loaded; it then tries the last pilot and
    // after that the pilot screen.
    Current_pilot.filename.clear();
  } else if (result != PLT_LOADED) {
    PltShowReadFileError(result, Current_pilot.filename.c_str());
    Current_pilot.filename.clear();
  } else {
    // The pilot flies now: the next start opens the menu with it.
    snprintf(Game_settings.default_pilot, DEFAULT_PILOT_SIZE, "%s", Current_pilot.filename.c_str());
  }
}

// The pilot the settings record as the last one flown, when its file still reads: a later start
// opens the main menu with it instead of the pilot screen. False when there is none.
bool ReadLastPilot() {
  // A single space in the settings counts as no pilot, just like an empty name.
  if (!Game_settings.default_pilot[0] || !strcmp(Game_settings.default_pilot, " ")) return false;
  Current_pilot.filename = Game_settings.default_pilot;
  const int result = PltReadFile(&Current_pilot, true);
  if (result == PLT_LOADED) {
    LOG_INFO("Flying the last pilot, %s.", Current_pilot.filename.c_str());
    return true;
  }
  LOG_INFO("The last pilot, %s, cannot be read (%d); choosing a pilot.", Current_pilot.filename.c_str(), result);
  Current_pilot.filename.clear();
  return false;
}

// Every ship in use may be flown by every player (a network game offers them all).
void AllowAllShips() {
  for (int s = 0; s < MAX_SHIPS; s++) {
    if (!Ships[s].used) continue;
    const int index = FindShipName(Ships[s].name);
    // The permissions are used as 32 bits, one per ship index: index 5 sets 0x20. An index of 32
    // or more has no bit, and shifting by it would be undefined.
    if (index < 0 || index >= 32) continue;
    for (player& p : Players) p.ship_permissions |= 1u << index;
  }
}

// Carries out a result; true when the menu leaves (set quit when the player confirmed quitting).
bool Dispatch(int result, bool* quit) {
  switch (result) {
    case MM_NEW_GAME:
      // Each submenu has its own music region; MainMenu's loop goes back to region 0 before the
      // menu shows again.
      MainMenuSetMusicRegion(1);
      ShowWaitBar(true);
      Game_cheated = false;
      Level_restored = false;
      PlayerResetShipPermissions(true);
      if (NewGameMenu()) {
        // Puts up one more frame of the plain background before the menu leaves.
        MainMenuUICallback();
        rend_Flip();
        return true;
      }
      return false;
    case MM_MULTIPLAYER:
      Game_cheated = false;
      MainMenuSetMusicRegion(3);
      LOG_DEBUG("Multiplayer!");
      LOG_DEBUG("Making all ships available");
      // Done before the multiplayer menu opens, so the permissions are in place for a game started
      // from it.
      AllowAllShips();
      if (MainMultiplayerMenu()) {
        FunctionMode = 1;
        return true;
      }
      return false;
    case MM_OPTIONS:
      MainMenuSetMusicRegion(2);
      OptionsMenu();
      return false;
    case MM_PILOT:
      MainMenuSetMusicRegion(2);
      ShowWaitBar(true);
      PilotSelect();
      return false;
    case MM_LOAD_GAME:
      // Cleared first so that a cancelled dialog leaves 0; only a loaded game sets it to 1.
      GameModeFlags = 0;
      if (LoadGameDialog()) {
        FunctionMode = 2;
        GameModeFlags = 1;
        return true;
      }
      return false;
    case MM_DEMO:
      if (DemoChooseFile()) {
        // The same mode and flags that MainMenu sets to replay a looping or restarted demo.
        FunctionMode = 7;
        GameModeFlags = 1;
        return true;
      }
      return false;
    case MM_CREDITS: FunctionMode = 9; return true;
    case MM_QUIT:
      // Answering no returns false, and the menu simply carries on.
      if (DoMessageBox(GetTableString(132), GetTableString(840), MBOX_YES_NO)) {
        // The program ends now: nothing is worth freeing any more.
        mem_FreeingDisabled = true;
        *quit = true;
        return true;
      }
      return false;
    default: return false;
  }
}

}  // namespace

// Shows the menu until a choice leaves it. True means that the player confirmed quitting; false
// means that the program goes on, with what the choice has set up.
bool MainMenu() {
  if (g_test_calls.main_menu) return g_test_calls.main_menu();
  // A late packet may have left the abort flag set; it would end every frame of the menu at once.
  UI_abort_flag = 0;
  Level_restored = false;
  const bool demo_pending = (Demo_loop || Demo_restart) && !DemoPath.empty();
  // Continued training skips the menu altogether when NewGameMenu accepts, before any window
  // exists. A pending demo or a live network game goes first.
  if (!demo_pending && !Multi_game_ready && Training_continue && NewGameMenu()) return false;

  SetScreenMode(SM_MENU);
  mmInterface menu;
  // Must come before AddItem, since Create sets the entry count to 0.
  menu.Create();
  for (const menu_entry& e : kEntries) menu.AddItem(e.id, e.key, GetTableString(e.text), e.kind);
  newui_LoadSkinBitmaps();
  ReadCommandLinePilot();
  // The pilot is looked for on the command line, then in the settings, and only then asked for.
  if (Current_pilot.filename.empty() && !ReadLastPilot()) PilotSelect();
  GameModeFlags = 0;
  ui_AddWindow(&menu);
  LOG_INFO("The main menu is up.");

  bool quit = false;
  bool leave = ProcessCommandLine();
  // A network game that its server ended says why, in a box over the main menu.
  if (const std::string notice = MultiTakeLeaveNotice(); !notice.empty() && !leave) {
    // ProcessCommandLine has just installed the default callback, so the menu's must be put back
    // for the box to have the menu behind it.
    SetUICallback(MainMenuUICallback);
    DoMessageBox(GetTableString(161), notice.c_str(), MBOX_OK);
  }
  while (!leave) {
    // A demo that loops (until the program quits) or was restarted plays again at once.
    if (demo_pending) {
      // A restart is used up by one replay, while Demo_loop stays set and replays on the next
      // return too.
      Demo_restart = false;
      FunctionMode = 7;
      GameModeFlags = 1;
      break;
    }
    if (Multi_game_ready) {
      LOG_DEBUG("Returning to Multiplayer!");
      MultiFlushIncoming();
      // The connection's dialog opens over the whole main menu, not over the game's last frame.
      SetUICallback(MainMenuUICallback);
      if (MultiDLLLoaded()) DLLMultiCall(MULTI_CALL_RETURN);
      // Tested again because the module's dialog may have given up the connection; the menu then
      // shows as usual.
      if (Multi_game_ready) {
        FunctionMode = 1;
        break;
      }
    }
    // Continued training skips DoUI and goes on as if New Game had been chosen.
    int result = MM_NEW_GAME;
    if (!Training_continue) {
      if (KSMusicGetPlayingRegion() != 0) MainMenuSetMusicRegion(0);
      SetUICallback(MainMenuUICallback);
      result = DoUI();
      // Left set, the flag would end the next DoUI at once as well.
      if (result == UI_RESULT_ABORTED) UI_abort_flag = 0;
    }
    // Only results from 10 to 255 can be entries; anything else shows the menu again.
    if (result < MM_NEW_GAME || result > MM_QUIT) continue;
    leave = Dispatch(result, &quit);
  }

  // Every way out of the loop comes through here: the window is on this stack frame and must leave
  // the UI before it goes.
  ui_RemoveWindow(&menu);
  menu.Destroy();
  newui_FreeSkinBitmaps();
  return quit;
}
