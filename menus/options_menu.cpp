// The options menu: the video, sound, general and HUD pages (the details page is in detail.cpp),
// the menu loop that applies them, and the gamma calibration dialog.
#include "menus/options_menu.h"

#include <cmath>
#include <string>

#include "common/dedicated.h"
#include "common/game_mode.h"
#include "common/game_render.h"
#include "common/settings.h"
#include "files/bitmap.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "gamesound/hlsound.h"
#include "menus/controls_menu.h"
#include "menus/detail.h"
#include "menus/menus.h"
#include "menus/menus_local.h"
#include "menus/pilot.h"
#include "physics/physics.h"
#include "platform/log.h"
#include "player/controls.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "render/view_globals.h"
#include "sound/music.h"
#include "sound/sound_files.h"
#include "ui/newui_sheet.h"
#include "ui/ui_system.h"
#include "view/hud.h"
#include "view/screen_mode.h"

unsigned SliderPosFromValue(float x, float min, float max, int steps) {
  return static_cast<unsigned>((x - min) * static_cast<float>(steps) / (max - min) + 0.000001f);
}

// The way back from SliderPosFromValue: position 25 of 100 in 1..3 gives 2 * 25 / 100 + 1, about
// 1.5. The small constant keeps the result from landing just under the step, where truncating it
// again would lose one position.
float SliderValueFromPos(int position, float min, float max, int steps) {
  return (max - min) * static_cast<float>(position) / static_cast<float>(steps) + 0.000001f + min;
}

namespace {

// Shares the cancel id, so the "done" entry and a cancelled menu end the loop in options_pass
// through the same test, and both keep the edits.
constexpr int OPTION_DONE = UI_ID_CANCEL;
constexpr int PAGE_CAPACITY = 32;
constexpr int GAMMA_STEPS = 100;
constexpr int VOLUME_STEPS = 10;
constexpr int QUANTITY_STEPS = 20;
// The quantity slider counts from here: position 0 stands for 20 sounds and position 20 for 40.
constexpr int MIN_SOUND_QUANTITY = 20;

// A volume's slider position (truncation of volume x 10); a volume that is no number shows full.
int16_t volume_position(float volume) {
  // Clamping comes first so that the cast to a small integer is always defined. A volume of 0.75
  // becomes 7.5 and shows as position 7.
  return static_cast<int16_t>(ClampSettingValue(volume, 0.0f, 1.0f, 1.0f) * VOLUME_STEPS);
}

// While this holds, the sound page leaves out quality and quantity, and the HUD page also changes
// the HUD being shown.
bool game_running() { return FunctionMode == 1 || FunctionMode == 4; }

const char* text(int n) { return GetTableString(n); }

// ---- video ----

struct video_menu {
  newuiSheet* sheet = nullptr;
  // These pointers come from the sheet's gadgets and hold what the player has set so far. finish
  // reads through them, so it has to run before the menu is destroyed.
  uint8_t* filtering = nullptr;
  uint8_t* mipmapping = nullptr;
  uint8_t* vsync = nullptr;
  // Stays null when setup offers no colour depth choice; finish then leaves the stored depth
  // alone.
  int* bit_depth = nullptr;
  int* resolution = nullptr;
  int chosen = 1;         // the size the game draws at, as an index of the table
  int marked = 1;         // its entry, marked at the start
  int window_entry = -1;  // the entry of a window size the list lacks, or -1
  // Filled only together with window_entry, and read only when that entry is the one chosen.
  tVideoResolution window_size{};

  // The entry of a listed size, or -1.
  static int listed(int w, int h) {
    // The table's last entry is left out: it is the slot for a custom size, which finish may
    // overwrite.
    for (int i = 0; i < N_SCREEN_RESOLUTIONS - 1; i++)
      if (Screen_resolutions[i].width == w && Screen_resolutions[i].height == h) return i;
    return -1;
  }
  static std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

  void setup(newuiMenu* menu) {
    sheet = menu->AddOption(OPTION_VIDEO, text(138), PAGE_CAPACITY, true);
    sheet->NewGroup(text(56), 0, 0);
    // The page marks the size the game draws at. The window's size (the desktop's when full
    // screen) is one of the choices too, named "(screen)"; a size the list lacks gets a button of
    // its own: the custom size of "-Width"/"-Height" (entry 7) when the game draws at it, and the
    // window's, which chosen becomes the custom size. A value that names no entry at all is 640x480.
    const int r = Game_video_resolution;
    chosen = (r >= 0 && r < N_SCREEN_RESOLUTIONS) ? r : 1;
    // A copy of the size rather than the index, because a custom size can equal a listed one and
    // is then marked at the listed entry.
    const tVideoResolution drawn = Screen_resolutions[chosen];
    int window_w = 0, window_h = 0;
    const bool has_window = rend_GetWindowSize(&window_w, &window_h);
    auto title = [&](int w, int h) {
      const std::string size = size_text(w, h);
      return has_window && w == window_w && h == window_h ? size + " (screen)" : size;
    };
    // Buttons are added in table order so that the number of the chosen button is also the table
    // index. Reordering them would make finish select the wrong size.
    resolution =
        sheet->AddFirstLongRadioButton(title(Screen_resolutions[0].width, Screen_resolutions[0].height).c_str());
    for (int i = 1; i < N_SCREEN_RESOLUTIONS - 1; i++)
      sheet->AddLongRadioButton(title(Screen_resolutions[i].width, Screen_resolutions[i].height).c_str());
    // Extra buttons take the next free numbers. With seven listed sizes (0 to 6), a custom drawn
    // size gets 7 and a differing window size 8; if the drawn size is listed, the window gets 7. A
    // button number past the list is therefore not a table index, and finish compares it with
    // marked and window_entry first.
    int entries = N_SCREEN_RESOLUTIONS - 1;
    marked = listed(drawn.width, drawn.height);
    if (marked < 0) {
      sheet->AddLongRadioButton(title(drawn.width, drawn.height).c_str());
      marked = entries++;
    }
    window_entry = -1;
    // The window gets a button only if neither the list nor the button just added for the drawn
    // size already shows it, so no size appears twice.
    if (has_window && listed(window_w, window_h) < 0 && (window_w != drawn.width || window_h != drawn.height)) {
      window_size = {static_cast<uint16_t>(window_w), static_cast<uint16_t>(window_h)};
      sheet->AddLongRadioButton(title(window_w, window_h).c_str());
      window_entry = entries++;
    }
    *resolution = marked;
    // The groups below make room for the extra buttons.
    const int below = (entries - (N_SCREEN_RESOLUTIONS - 1)) * 14;
    const int depth = Game_settings.bit_depth;
    // A stored depth other than 16 or 32 has no button to mark, so the group is left out for it as
    // well as for other renderers.
    if ((Preferred_renderer == 2 || Preferred_renderer == 3) && (depth == 16 || depth == 32)) {
      sheet->NewGroup(text(473), 200, 0);
      bit_depth = sheet->AddFirstRadioButton(text(474));
      sheet->AddRadioButton(text(475));
      *bit_depth = depth == 32 ? 1 : 0;
    }
    // Each extra size button pushes this group and the next down by 14: with two of them they
    // start at 148 and 208 instead of 120 and 180.
    sheet->NewGroup(text(718), 0, 120 + below);
    filtering = sheet->AddLongCheckBox(text(60), Game_preferred_state.filtering != 0);
    mipmapping = sheet->AddLongCheckBox(text(61), Game_preferred_state.mipping != 0);
    sheet->NewGroup(text(720), 0, 180 + below);
    vsync = sheet->AddLongCheckBox(text(476), Game_preferred_state.vsync_on != 0);
    sheet->AddText("%s", "");
    sheet->AddLongButton(text(445), OPTIONS_GAMMA_BUTTON);
  }
  void process(int result) {
    // The gamma dialog stores and applies its own value, so finish has nothing to do for it.
    if (result == OPTIONS_GAMMA_BUTTON) DoGammaDialog();
  }
  // Stores the page's choices, and touches the renderer and the screen mode only when the game
  // screen is up. Otherwise the values just wait in the settings.
  void finish() {
    Game_preferred_state.filtering = *filtering ? 1 : 0;
    Game_preferred_state.mipping = *mipmapping ? 1 : 0;
    Game_preferred_state.vsync_on = *vsync ? 1 : 0;
    if (bit_depth) Game_settings.bit_depth = *bit_depth == 1 ? 32 : 16;
    const bool in_game_screen = Screen_mode == SM_GAME;
    if (in_game_screen) {
      Game_preferred_state.bit_depth = static_cast<uint8_t>(Game_settings.bit_depth);
      rend_SetPreferredState(&Game_preferred_state);
    }
    // Leaving the mark where it was keeps the size the game draws at.
    int wanted = chosen;
    // Needed when the game already draws at the custom entry and the player picks a new window
    // size: the index stays the same while the size behind it changes, so comparing indices alone
    // would miss it.
    bool resized = false;
    if (*resolution != marked) {
      if (*resolution == window_entry) {
        // The window size has no table entry of its own, so it replaces the custom one and is then
        // selected by that index.
        Screen_resolutions[N_SCREEN_RESOLUTIONS - 1] = window_size;
        Chosen_custom_resolution = window_size;  // the size of the next start too
        wanted = N_SCREEN_RESOLUTIONS - 1;
        resized = true;
      } else if (*resolution >= 0 && *resolution < N_SCREEN_RESOLUTIONS - 1) {
        wanted = *resolution;
      }
    }
    if (wanted != Game_video_resolution || resized) {
      // The new index is stored before the game screen is dropped and entered again, and before
      // the selected size is read for the pilot.
      Game_video_resolution = wanted;
      if (in_game_screen) {
        SetScreenMode(SM_NULL, false);
        SetScreenMode(SM_GAME, true);
      }
      const tVideoResolution& size = GetSelectedScreenResolution();
      const int32_t w = size.width, h = size.height;
      Current_pilot.set_hud_data(nullptr, nullptr, nullptr, &w, &h);
    }
  }
};

// ---- sound ----

struct sound_menu {
  newuiSheet* sheet = nullptr;
  // The handle of the last click played, or -1 while there has been none to stop.
  int click_handle = -1;
  int click_sound = -1;
  int16_t* master = nullptr;
  int16_t* music = nullptr;
  // This and quality stay null while a game runs, because setup returns before making their
  // gadgets. finish uses the null as the sign to leave both settings alone.
  int16_t* quantity = nullptr;
  int* quality = nullptr;
  int16_t quantity_at_setup = 0;

  void setup(newuiMenu* menu) {
    click_sound = FindSoundName("Menu Slider Click");
    click_handle = -1;
    sheet = menu->AddOption(OPTION_SOUND, text(139), PAGE_CAPACITY, true);
    sheet->NewGroup(nullptr, 0, 0);
    newui_slider_unit percent{};
    percent.type = NEWUI_UNIT_PERCENT;
    master = sheet->AddSlider(text(66), VOLUME_STEPS, volume_position(Sound_system.GetMasterVolume()), &percent,
                              UI_ID_SHEET_VALUE);
    music = sheet->AddSlider(text(286), VOLUME_STEPS, volume_position(KSMusicGetVolume()), &percent, UI_ID_SHEET_VALUE);
    // The volumes can change during a game; the quality and quantity gadgets below are not even
    // created then.
    if (game_running()) return;
    sheet->NewGroup(text(292), 0, 97);
    quality = sheet->AddFirstRadioButton(text(294));
    sheet->AddRadioButton(text(293));
    // 255 stands for a quality that could not be read because the sound system is not running; it
    // marks the first button, like every value but 1.
    uint8_t q = 255;
    if (Sound_system.IsRunning()) {
      q = Sound_system.GetSoundQuality();
      Game_settings.sound_quality = static_cast<int8_t>(q);
    }
    *quality = q == 1 ? 1 : 0;
    newui_slider_unit count{};
    count.type = NEWUI_UNIT_INTEGER;
    count.min.i = MIN_SOUND_QUANTITY;
    count.max.i = MIN_SOUND_QUANTITY + QUANTITY_STEPS;
    int p = Sound_system.GetLLSoundQuantity() - MIN_SOUND_QUANTITY;
    // A quantity outside 20..40 is shown at the nearer end: 50 gives 30, cut to position 20. The
    // real setting stays at 50 unless the slider is moved, since finish writes only a changed
    // position.
    p = p < 0 ? 0 : (p > QUANTITY_STEPS ? QUANTITY_STEPS : p);
    quantity = sheet->AddSlider(text(817), QUANTITY_STEPS, p, &count, UI_ID_SHEET_VALUE);
    quantity_at_setup = *quantity;
  }
  // Lets the player hear volume changes while the menu is still open; quality and quantity wait
  // for finish.
  void process(int) {
    if (sheet->HasChangedSlider(master)) {
      // The volume is set before the click is played, so the click is heard at the new level.
      // Position 7 becomes 0.7.
      Sound_system.SetMasterVolume(*master / 10.0f);
      Sound_system.BeginSoundFrame(false);
      // Each change clicks once, cutting the click before it short.
      if (Sound_system.IsRunning() && click_handle != -1) Sound_system.StopSoundImmediate(click_handle);
      if (click_sound >= 0) click_handle = Sound_system.Play2dSound(click_sound, 0.5f);
      Sound_system.EndSoundFrame();
    }
    if (sheet->HasChangedSlider(music)) KSMusicSetVolume(*music / 10.0f);
  }
  // Both volumes are written again in tenths whether or not they were changed, while the quantity
  // is written only when its position differs from the one at setup.
  void finish() {
    Sound_system.SetMasterVolume(*master / 10.0f);
    KSMusicSetVolume(*music / 10.0f);
    if (quantity) {
      LOG_DEBUG("oldquant %d newquant %d", quantity_at_setup, *quantity);
      if (*quantity != quantity_at_setup) Sound_system.SetLLSoundQuantity(*quantity + MIN_SOUND_QUANTITY);
    }
    if (quality && Sound_system.IsRunning()) {
      Sound_system.SetSoundQuality(*quality == 1 ? 1 : 0);
      // The setting records the quality the sound system reports after the request, not the one
      // requested.
      Game_settings.sound_quality = static_cast<int8_t>(Sound_system.GetSoundQuality());
    }
  }
};

// ---- general ----

struct general_menu {
  newuiSheet* sheet = nullptr;
  int* terrain = nullptr;
  int* room = nullptr;
  int* missile_view = nullptr;
  uint8_t* joystick = nullptr;
  uint8_t* mouse = nullptr;
  uint8_t* switches[3] = {};

  void setup(newuiMenu* menu) {
    sheet = menu->AddOption(OPTION_GENERAL, text(140), PAGE_CAPACITY, true);
    sheet->NewGroup(text(68), 0, 0);
    terrain = leveling_group();
    *terrain = TerrLeveling;
    sheet->NewGroup(text(69), 0, 70);
    room = leveling_group();
    *room = RoomLeveling;
    // The window names need the long buttons; the groups beside the titles of the left column
    // start below them, and the control buttons below the missile view.
    sheet->NewGroup(text(74), 0, 140);
    missile_view = sheet->AddFirstLongRadioButton(text(71));
    sheet->AddLongRadioButton(text(70));
    sheet->AddLongRadioButton(text(73));
    // The button order differs from the stored values: 0 shows as button 1, 2 as button 2, and
    // everything else as button 0. finish turns them back into 0, 2 and -1, so the two mappings
    // must be changed together.
    const int view = Game_settings.missile_view;
    *missile_view = view == 0 ? 1 : (view == 2 ? 2 : 0);
    sheet->NewGroup(text(744), 110, 14);
    // In read_controller, bit 1 is the joystick and bit 2 the mouse; both boxes ticked make 3.
    joystick = sheet->AddLongCheckBox(text(504), (Current_pilot.read_controller & 1) != 0);
    mouse = sheet->AddLongCheckBox(text(479), (Current_pilot.read_controller & 2) != 0);
    sheet->NewGroup(text(718), 110, 84);
    // The texts are listed in the order of option_flags, not in number order. Entry i here must
    // describe flag i, because finish writes the boxes back by the same index.
    const int switch_texts[3] = {815, 814, 816};
    for (int i = 0; i < 3; i++)
      switches[i] = sheet->AddLongCheckBox(text(switch_texts[i]), Current_pilot.option_flags[i] != 0);
    sheet->NewGroup(text(845), 0, 205);
    sheet->AddLongButton(text(846), OPTIONS_CONTROLLER_BUTTON);
    sheet->AddLongButton(text(847), OPTIONS_KEYBOARD_BUTTON);
    sheet->NewGroup("Misc", 0, 250);
    sheet->AddLongButton("Network Settings", OPTIONS_NETWORK_BUTTON);
  }
  // Adds the three buttons shared by the terrain and room groups and returns the group's choice.
  // The button number is the levelling value itself, so setup and finish copy it without a
  // mapping. The caller must have opened the group first.
  int* leveling_group() {
    int* choice = sheet->AddFirstRadioButton(text(71));
    sheet->AddRadioButton(text(478));
    sheet->AddRadioButton(text(499));
    return choice;
  }
  void process(int result) {
    switch (result) {
      case OPTIONS_CONTROLLER_BUTTON:
      case OPTIONS_CONTROLLER_ALIAS:
        // Both device dialogs run between ApplyControlConfig and StoreControlConfig, in that
        // order; the network dialog needs neither.
        ApplyControlConfig(nullptr);
        ControllerSettingsDialog();
        StoreControlConfig(nullptr);
        break;
      case OPTIONS_KEYBOARD_BUTTON:
        ApplyControlConfig(nullptr);
        KeyboardSettingsDialog();
        StoreControlConfig(nullptr);
        break;
      case OPTIONS_NETWORK_BUTTON: net_settings_dialog(); break;
      default: break;
    }
  }
  void finish() {
    TerrLeveling = static_cast<uint8_t>(*terrain);
    RoomLeveling = static_cast<uint8_t>(*room);
    Game_settings.missile_view = *missile_view == 1 ? 0 : (*missile_view == 2 ? 2 : -1);
    // The value is rebuilt from the two boxes alone, so no other bit of it survives leaving the
    // menu.
    Current_pilot.read_controller = static_cast<uint8_t>((*joystick ? 1 : 0) | (*mouse ? 2 : 0));
    for (int i = 0; i < 3; i++) Current_pilot.option_flags[i] = *switches[i] ? 1 : 0;
  }
};

// ---- HUD ----

struct hud_row {
  int text;
  // The bits a row stands for, used in either of the two HUD masks. Where a row has several, as
  // 0x06 does, one of them being set is enough to show it as on, and choosing it sets them all.
  uint16_t bits;
  // False for a row with two buttons, which exists in the first mask only.
  bool three_way;
};
constexpr int N_HUD_ROWS = 7;
constexpr hud_row Hud_rows[N_HUD_ROWS] = {{299, 0x80, true},  {300, 0x06, true},  {301, 0x18, true},
                                          {302, 0x100, true}, {729, 0x200, true}, {311, 0x2000, true},
                                          {305, 0x40, false}};
// Always shown in the first mask.
constexpr uint16_t HUD_ALWAYS = 0x1020;

// Each row's choice is 0 for neither mask, 1 for the first mask (hud_stat) and 2 for the second
// (hud_graphical_stat). setup derives the choices from the pilot's masks and finish builds both
// masks anew from them.
struct hud_menu {
  newuiSheet* sheet = nullptr;
  int* rows[N_HUD_ROWS] = {};

  // Adds one row at height y, marks its initial choice and returns the height of the next row, 29
  // further down. The seven rows thus start at 0, 29 and so on to 174.
  int add_stat_row(int title, int** choice, int y, int initial, bool three_way) {
    sheet->NewGroup(text(title), 0, y, true);
    *choice = sheet->AddFirstRadioButton(text(79));
    if (three_way) {
      sheet->AddRadioButton(text(297));
      sheet->AddRadioButton(text(298));
    } else {
      sheet->AddRadioButton(text(80));
    }
    **choice = initial;
    return y + 29;
  }
  void setup(newuiMenu* menu) {
    sheet = menu->AddOption(OPTION_HUD, text(295), PAGE_CAPACITY, true);
    const uint16_t first = Current_pilot.hud_stat, second = Current_pilot.hud_graphical_stat;
    int y = 0;
    for (int i = 0; i < N_HUD_ROWS; i++) {
      const hud_row& row = Hud_rows[i];
      // When a row's bits are in both masks the first mask wins, so the row shows 1 and finish
      // then clears the bits from the second.
      int initial = 0;
      if (!row.three_way)
        initial = (first & row.bits) ? 1 : 0;
      else if (first & row.bits)
        initial = 1;
      else if (second & row.bits)
        initial = 2;
      y = add_stat_row(row.text, &rows[i], y, initial, row.three_way);
    }
  }
  void finish() {
    // Starting from fixed values drops every bit that is in neither the table nor HUD_ALWAYS. With
    // only row 301 set to 1, first becomes 0x1020 | 0x18 = 0x1038 and second stays 0.
    uint16_t first = HUD_ALWAYS, second = 0;
    for (int i = 0; i < N_HUD_ROWS; i++) {
      if (*rows[i] == 1) first |= Hud_rows[i].bits;
      if (*rows[i] == 2 && Hud_rows[i].three_way) second |= Hud_rows[i].bits;
    }
    Current_pilot.set_hud_data(nullptr, &first, &second, nullptr, nullptr);
    // The running HUD gets the choices at once, but only in its normal mode. Its mask also keeps
    // its own lowest bit and adds 0x800, neither of which goes into the pilot's: 0x1038 there
    // becomes 0x1838 here, plus the lowest bit if it was set.
    if (game_running() && GetHUDMode() == HUD_MODE_NORMAL)
      SetHUDStatMask(static_cast<uint16_t>(first | (HUD_stat_mask & 1) | 0x800), second);
  }
};

// One pass of the menu: builds the pages, runs the menu until it is left and applies the pages.
// True when the player chose the control configuration.
bool options_pass(newuiMenu& menu) {
  ShowWaitBar(true);
  menu.Create();
  ui_AddWindow(&menu);
  // The pages live for one pass only. All of them are set up before the menu runs, because every
  // finish reads through pointers its setup stored, even if the player never opened that page.
  video_menu video;
  details_menu details;
  sound_menu sound;
  general_menu general;
  hud_menu hud;
  video.setup(&menu);
  details.setup(&menu);
  sound.setup(&menu);
  general.setup(&menu);
  hud.setup(&menu);
  // This entry and the next have no page behind them; choosing one only returns its id, which ends
  // the loop below.
  menu.AddOption(OPTION_CONTROLS, text(717), 0, false);
  menu.AddOption(OPTION_DONE, text(142), 0, false);
  menu.SetCurrentOption(OPTION_VIDEO);
  ShowWaitBar(false);

  bool controls = false;
  for (int r = menu.DoUI();; r = menu.DoUI()) {
    if (r == OPTION_DONE || r == UI_RESULT_ABORTED) break;
    if (r == OPTION_CONTROLS) {
      controls = true;
      break;
    }
    // A result goes only to the page that is open. The HUD page has nothing to do until it is
    // finished, so it has no case.
    switch (menu.GetCurrentOption()) {
      case OPTION_VIDEO: video.process(r); break;
      case OPTION_GENERAL: general.process(r); break;
      case OPTION_SOUND: sound.process(r); break;
      case OPTION_DETAILS: details.process(r); break;
      default: break;
    }
  }
  // Every way out keeps the edits.
  hud.finish();
  general.finish();
  sound.finish();
  details.finish();
  video.finish();
  if (!Dedicated_server) {
    // Saving has to follow the finish calls, since the HUD, general and video pages all write into
    // the pilot. A dedicated server skips it.
    Current_pilot.write_pending = true;
    Current_pilot.flush(false);
  }
  // The gadgets go away here, so nothing may read the pages' pointers after this.
  ui_RemoveWindow(&menu);
  menu.Destroy();
  return controls;
}

}  // namespace

void OptionsMenu() {
  if (MenusTestScreen("options")) return;
  newuiMenu menu;
  // The control configuration runs only after the pass has applied its pages and destroyed the
  // menu. The next pass builds the menu again from the stored settings and opens it on the video
  // page.
  while (options_pass(menu)) {
    LOG_DEBUG("CONTROLLER CONFIG MENU HERE!");
    ControlConfigMenu(0);
  }
  // Runs once, after the last pass, so a detour through the control configuration does not write
  // the settings file by itself.
  SaveGameSettings();
}

// ---- gamma ----

int GammaSliderPosition(float gamma) {
  // Gamma 1 to 3 covers positions 0 to 100, one step being 0.02: 1.5 gives 25 and 2.0 gives 50.
  // The clamp keeps a bad stored value from giving a position off the slider.
  const float g = ClampSettingValue(gamma, 1.0f, 3.0f, 1.5f);
  return static_cast<int>((g - 1.0f) * 100.0f * 0.5f + 0.000001f);
}

// The inverse of GammaSliderPosition for 0 to 100: position 25 gives about 1.5. A gamma between
// two steps does not survive the round trip; 2.21 shows as 60 and comes back as 2.2.
float GammaFromSlider(int position) { return static_cast<float>(position) * 2.0f / 100.0f + 0.000001f + 1.0f; }

// Fills a checkerboard: neighbours across and down differ in the parity of x + y and so get
// different shades. The buffer must hold GAMMA_PATTERN_SIZE squared pixels.
void FillGammaPattern(uint16_t* pixels) {
  for (int y = 0; y < GAMMA_PATTERN_SIZE; y++)
    for (int x = 0; x < GAMMA_PATTERN_SIZE; x++)
      pixels[y * GAMMA_PATTERN_SIZE + x] = ((x + y) & 1) ? GAMMA_PATTERN_DARK : GAMMA_PATTERN_LIGHT;
}

// The window's draw callback; data points at the bitmap number DoGammaDialog holds, and a null
// pointer means bitmap 0.
void GammaDialogDraw(newuiTiledWindow*, void* data) {
  const int bitmap = data ? *static_cast<const int*>(data) : 0;
  rend_SetColorModel(CM_RGB);
  rend_SetAlphaType(ALPHA_TYPE_OPAQUE);
  rend_SetTextureType(1);
  rend_SetLighting(LS_NONE);
  rend_SetOverlayType(0);
  rend_SetWrapType(WT_WRAP);
  rend_SetZBufferState(0);
  // The area is 256 by 128 while the texture runs 0 to 2 across and 0 to 1 down, so the pattern
  // appears twice side by side as squares of 128. The second copy depends on the wrap mode set
  // above.
  ui_DrawTexturedQuad(bitmap, 80, 64, 336, 192, 0, 0, 2, 1);
  rend_SetFlatColor(0x080808);
  rend_SetTextureType(0);
  // A flat, untextured dark box, 128 by 64, centred on the pattern so that the two can be compared
  // by eye.
  ui_DrawTexturedQuad(0, 144, 96, 272, 160, 0, 0, 0, 0);
  // Wrapping and the depth buffer are switched back for whatever is drawn after the dialog.
  rend_SetWrapType(WT_CLAMP);
  rend_SetZBufferState(1);
}

void DoGammaDialog() {
  int bitmap = bm_AllocBitmap(GAMMA_PATTERN_SIZE, GAMMA_PATTERN_SIZE, 0);
  // A failed allocation falls back to bitmap 0, which is drawn but neither filled here nor freed
  // at the end.
  if (bitmap < 0) bitmap = 0;
  if (bitmap > 0) {
    if (uint16_t* pixels = bm_GetPixels(bitmap)) FillGammaPattern(pixels);
  }
  newuiTiledWindow window;
  window.Create(text(445), 0, 0, 416, 320, 0);
  window.SetOnDrawCallback(GammaDialogDraw);
  // The window keeps the address of this local variable, so the variable must stay in place until
  // the window is destroyed.
  window.SetData(&bitmap);
  newuiSheet* sheet = window.GetSheet();
  sheet->NewGroup(nullptr, 130, 224, true);
  sheet->AddButton(text(50), GAMMA_APPLY_BUTTON);
  sheet->AddText("%s", " ");
  sheet->AddButton(text(3), UI_ID_OK);
  sheet->AddButton(text(4), UI_ID_CANCEL);
  sheet->NewGroup(nullptr, 0, 145);
  sheet->AddText("%s", text(471));
  sheet->AddText("%s", text(472));
  sheet->NewGroup(nullptr, 0, 175);
  newui_slider_unit unit{};
  unit.type = NEWUI_UNIT_REAL;
  unit.min.f = 1.0f;
  unit.max.f = 3.0f;
  // Kept so that cancelling brings back the gamma from before the dialog, even after one or more
  // presses of the apply button.
  const float entry_gamma = Game_preferred_state.gamma;
  int16_t* slider = sheet->AddSlider(text(51), GAMMA_STEPS, GammaSliderPosition(entry_gamma), &unit, GAMMA_SLIDER_ID);
  sheet->SetInitialFocus(GAMMA_SLIDER_ID);
  ui_AddWindow(&window);
  for (bool done = false; !done;) {
    switch (window.DoUI()) {
      // Applying shows the new gamma at once and leaves the dialog open; the other ways out only
      // store a value and leave sending it to the call after the loop.
      case GAMMA_APPLY_BUTTON:
        Game_preferred_state.gamma = GammaFromSlider(*slider);
        rend_SetPreferredState(&Game_preferred_state);
        break;
      case UI_ID_OK:
        Game_preferred_state.gamma = GammaFromSlider(*slider);
        done = true;
        break;
      case UI_ID_CANCEL:
      case UI_RESULT_ABORTED:
        Game_preferred_state.gamma = entry_gamma;
        done = true;
        break;
      default: break;
    }
  }
  // Serves both endings: it sends the accepted gamma, or takes back an applied one after a cancel.
  rend_SetPreferredState(&Game_preferred_state);
  ui_RemoveWindow(&window);
  window.Destroy();
  if (bitmap > 0) bm_FreeBitmap(bitmap);
}
