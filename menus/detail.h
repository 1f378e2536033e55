// The detail presets and the options menu's details page: four fixed detail records, the preset
// choice applied to the live detail record by the settings and by the page, and the page itself.
#pragma once

#include <cstdint>

#include "common/game_detail.h"

class newuiMenu;
class newuiSheet;

// Number of detail presets (0 low to 3 highest).
constexpr int N_DETAIL_PRESETS = 4;
// The preset choice that keeps the individual detail settings.
constexpr int DETAIL_PRESET_CUSTOM = 4;
// The details page's option id.
constexpr int OPTION_DETAILS = 15;
// Switches of the details page, in the order of its check boxes.
constexpr int N_DETAIL_SWITCHES = 10;

// The four presets in the order of the choice.
extern const detail_settings Detail_presets[N_DETAIL_PRESETS];
// The current preset choice, the "PredefDetailSetting" setting: 0 to 3 a preset, 4 custom (1 at
// start).
extern int Predef_detail_setting;

// Stores value as the preset choice; for 0 to 3 copies that preset over Detail_settings (every
// field), any other value changes nothing else.
void ApplyDetailPreset(int value);

// Slider positions of the page (0..24 and 0..60). The stored values come from the settings file:
// a value that is no number shows preset 1's (18.0, 1440.0), others are clamped to the slider.
int DetailPixelErrorPosition(float pixel_error);
int DetailDistancePosition(float distance);
// The values a position stores: 24 - position, and (2 position + 80) x 16.
float DetailPixelErrorFromPosition(int position);
float DetailDistanceFromPosition(int position);

// The details page of the options menu for one opening of the menu: pointers to the sheet's stored
// values, which reach Detail_settings only through finish.
struct details_menu {
  newuiSheet* sheet = nullptr;
  newuiMenu* menu = nullptr;
  int* preset = nullptr;
  int* object_complexity = nullptr;
  // Specular mapping, fast headlight, mirrors, dynamic lighting, fog, coronas, procedurals, powerup
  // halos, scorch marks, weapon coronas.
  uint8_t* switches[N_DETAIL_SWITCHES] = {};
  int16_t* pixel_error = nullptr;
  int16_t* distance = nullptr;

  // Adds the page to the menu from Detail_settings and the stored "PredefDetailSetting".
  void setup(newuiMenu* menu);
  // After a UI result on this page: a manual change makes the choice custom; else a newly chosen
  // preset is loaded into the page.
  void process(int result);
  // Copies the page into Detail_settings and stores the preset choice (also in the database).
  void finish();
  // Loads preset 0 to 3 into the page's stored values; other values do nothing.
  void set_preset(int preset);
};
