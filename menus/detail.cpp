// The detail presets; see detail.h.
#include "menus/detail.h"

// Field order: distance, pixel error, specular, dynamic lighting, fast headlight, mirrors, fog,
// coronas, procedurals, halos, scorch marks, weapon coronas, render switch, preset level, object
// complexity. Every preset gives object complexity 0.
const detail_settings Detail_presets[N_DETAIL_PRESETS] = {
    {1280.0f, 25.0f, false, false, true, false, false, false, false, false, false, false, true, 0, 0},
    {1440.0f, 18.0f, false, false, true, false, true, true, false, true, true, false, true, 1, 0},
    {1600.0f, 12.0f, false, true, true, true, true, true, true, true, true, true, true, 2, 0},
    {1920.0f, 10.0f, true, true, true, true, true, true, true, true, true, true, true, 2, 0},
};

int Predef_detail_setting = 1;

void ApplyDetailPreset(int value) {
  Predef_detail_setting = value;
  if (value >= 0 && value < N_DETAIL_PRESETS) Detail_settings = Detail_presets[value];
}
