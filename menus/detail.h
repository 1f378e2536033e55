// The detail presets of the options menu's details page: four fixed detail records and the preset
// choice, applied to the live detail record by the settings and by the page.
#pragma once

#include "common/game_detail.h"

// Number of detail presets (0 low to 3 highest).
constexpr int N_DETAIL_PRESETS = 4;
// The preset choice that keeps the individual detail settings.
constexpr int DETAIL_PRESET_CUSTOM = 4;

// The four presets in the order of the choice.
extern const detail_settings Detail_presets[N_DETAIL_PRESETS];
// The current preset choice, the "PredefDetailSetting" setting: 0 to 3 a preset, 4 custom (1 at
// start).
extern int Predef_detail_setting;

// Stores value as the preset choice; for 0 to 3 copies that preset over Detail_settings (every
// field), any other value changes nothing else.
void ApplyDetailPreset(int value);
