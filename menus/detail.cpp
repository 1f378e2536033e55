// The detail presets and the details page; see detail.h.
#include "menus/detail.h"

#include <cmath>

#include "files/stringtable.h"
#include "menus/menus_local.h"
#include "platform/appdatabase.h"
#include "ui/newui_sheet.h"

// Field order: distance, pixel error, specular, dynamic lighting, fast headlight, mirrors, fog,
// coronas, procedurals, halos, scorch marks, weapon coronas, render switch, preset level, object
// complexity. The object detail follows the preset's name: Low, Medium, High, and High again for
// Very high (the page's object detail has no higher choice).
const detail_settings Detail_presets[N_DETAIL_PRESETS] = {
    {1280.0f, 25.0f, false, false, true, false, false, false, false, false, false, false, true, 0, 0},
    {1440.0f, 18.0f, false, false, true, false, true, true, false, true, true, false, true, 1, 1},
    {1600.0f, 12.0f, false, true, true, true, true, true, true, true, true, true, true, 2, 2},
    {1920.0f, 10.0f, true, true, true, true, true, true, true, true, true, true, true, 2, 2},
};

// Index into Detail_presets, starting at Medium. A value outside the table, as the page stores for
// hand-made choices, names no row.
int Predef_detail_setting = 1;

// The number is stored even when it lies outside the table. In that case Detail_settings keeps its
// values, so custom settings survive; otherwise the whole record is replaced, including the fields
// the page has no gadget for.
void ApplyDetailPreset(int value) {
  Predef_detail_setting = value;
  if (value >= 0 && value < N_DETAIL_PRESETS) Detail_settings = Detail_presets[value];
}

namespace {

// One step per unit of the slider's label range, 4 to 28. The conversions below rely on this
// count.
constexpr int PIXEL_ERROR_STEPS = 24;
// One step per unit of the label range 40 to 100. A step is 32 units of distance, so 60 steps run
// from 1280 to 3200.
constexpr int DISTANCE_STEPS = 60;

// The detail record's switch of each check box, in the page's order.
bool detail_settings::*const Switch_fields[N_DETAIL_SWITCHES] = {&detail_settings::specular_mapping,
                                                                 &detail_settings::fast_headlight,
                                                                 &detail_settings::mirrored_surfaces,
                                                                 &detail_settings::dynamic_lighting,
                                                                 &detail_settings::fog,
                                                                 &detail_settings::coronas,
                                                                 &detail_settings::procedurals,
                                                                 &detail_settings::powerup_halos,
                                                                 &detail_settings::scorch_marks,
                                                                 &detail_settings::weapon_coronas};
// String-table numbers, parallel to Switch_fields: both lists must change together, or a box would
// show one name and set another switch.
const int Switch_texts[N_DETAIL_SWITCHES] = {307, 343, 344, 62, 489, 490, 491, 492, 493, 494};

}  // namespace

// The slider runs against the error, so further right means finer detail: Medium's 18 gives 28 -
// 18 - 4 = 6. Errors above 24 share position 0, as Low's 25 does, and fractions are cut off.
int DetailPixelErrorPosition(float pixel_error) {
  const float e = ClampSettingValue(pixel_error, 0.0f, 28.0f, Detail_presets[1].pixel_error);
  const int p = static_cast<int>(28.0f - e - 4.0f);
  return p < 0 ? 0 : p;
}

// Counts 16-unit steps beyond 1280 and halves them: 1440 gives 90 - 80 = 10, position 5. Shorter
// distances land on 0, and values between two positions drop to the lower one.
int DetailDistancePosition(float distance) {
  const float d = ClampSettingValue(distance, 0.0f, 3200.0f, Detail_presets[1].terrain_render_distance);
  const int p = static_cast<int>(d * 0.0625f - 80.0f);
  return (p < 0 ? 0 : p) / 2;
}

// Inverse of DetailPixelErrorPosition for whole errors from 0 to 24: position 6 gives 18 again.
float DetailPixelErrorFromPosition(int position) { return static_cast<float>(PIXEL_ERROR_STEPS - position); }

// Inverse of DetailDistancePosition on multiples of 32 from 1280 to 3200: position 5 gives 90 * 16
// = 1440.
float DetailDistanceFromPosition(int position) { return static_cast<float>(position * 2 + 80) * 16.0f; }

// Keeps the pointers the sheet hands out for its gadgets' values; process, set_preset and finish
// work through them, so this has to run first.
void details_menu::setup(newuiMenu* m) {
  menu = m;
  sheet = m->AddOption(OPTION_DETAILS, GetTableString(141), 32, true);
  if (Database) {
    int32_t value = Predef_detail_setting;
    // Without a database or a stored entry, the current preset number stays.
    if (Database->read("PredefDetailSetting", &value, 4)) Predef_detail_setting = value;
  }
  const detail_settings& d = Detail_settings;
  sheet->NewGroup(GetTableString(484), 0, 0);
  preset = sheet->AddFirstRadioButton(GetTableString(485));
  // Button order is the preset index, with the custom choice last, because the radio value is used
  // directly as an index into Detail_presets.
  for (int text : {478, 499, 486, 487}) sheet->AddRadioButton(GetTableString(text));
  *preset = Predef_detail_setting;
  // The switches and the object detail start below the presets' five buttons and the sliders.
  sheet->NewGroup(GetTableString(718), 0, 110);
  for (int i = 0; i < N_DETAIL_SWITCHES; i++)
    switches[i] = sheet->AddLongCheckBox(GetTableString(Switch_texts[i]), d.*Switch_fields[i]);
  sheet->NewGroup(GetTableString(719), 90, 0);
  newui_slider_unit unit{};
  unit.type = NEWUI_UNIT_INTEGER;
  unit.min.i = 4;
  unit.max.i = 28;
  pixel_error = sheet->AddSlider(GetTableString(76), PIXEL_ERROR_STEPS, DetailPixelErrorPosition(d.pixel_error), &unit,
                                 UI_ID_SHEET_VALUE);
  unit.min.i = 40;
  unit.max.i = 100;
  distance = sheet->AddSlider(GetTableString(77), DISTANCE_STEPS, DetailDistancePosition(d.terrain_render_distance),
                              &unit, UI_ID_SHEET_VALUE);
  sheet->NewGroup(GetTableString(488), 174, 110);
  object_complexity = sheet->AddFirstRadioButton(GetTableString(485));
  for (int text : {478, 499}) sheet->AddRadioButton(GetTableString(text));
  *object_complexity = d.object_complexity;
}

void details_menu::process(int) {
  // Manual changes are tested before the preset, so if both are reported in one pass the player's
  // own value wins and no preset overwrites it.
  bool manual = sheet->HasChangedRadio(object_complexity) || sheet->HasChangedSlider(pixel_error) ||
                sheet->HasChangedSlider(distance);
  for (uint8_t* s : switches) manual = manual || sheet->HasChangedCheckBox(s);
  if (manual) {
    *preset = DETAIL_PRESET_CUSTOM;
    return;
  }
  if (sheet->HasChangedRadio(preset)) set_preset(*preset);
}

// Moves only the gadgets; Detail_settings stays as it is until finish. The custom choice has no
// row and leaves the gadgets alone.
void details_menu::set_preset(int p) {
  if (p < 0 || p >= N_DETAIL_PRESETS) return;
  const detail_settings& d = Detail_presets[p];
  *pixel_error = static_cast<int16_t>(DetailPixelErrorPosition(d.pixel_error));
  *distance = static_cast<int16_t>(DetailDistancePosition(d.terrain_render_distance));
  *object_complexity = d.object_complexity;
  for (int i = 0; i < N_DETAIL_SWITCHES; i++) *switches[i] = d.*Switch_fields[i] ? 1 : 0;
}

// Reads the values back from the gadgets rather than from the preset table, so slider rounding
// applies: Low's pixel error of 25 is stored as 24. Fields without a gadget, such as the render
// switch, keep their values.
void details_menu::finish() {
  detail_settings& d = Detail_settings;
  for (int i = 0; i < N_DETAIL_SWITCHES; i++) d.*Switch_fields[i] = *switches[i] != 0;
  d.object_complexity = static_cast<uint8_t>(*object_complexity);
  d.pixel_error = DetailPixelErrorFromPosition(*pixel_error);
  d.terrain_render_distance = DetailDistanceFromPosition(*distance);
  Predef_detail_setting = *preset;
  if (Database) Database->write("PredefDetailSetting", Predef_detail_setting);
}
