// The weapon-battery records as far as the model code reads them: a battery's definition in an
// object kind (static_wb_info) and an object's live battery state (dynamic_wb_info). The weapon
// code that fills them builds on these records.
#pragma once

#include <cstddef>
#include <cstdint>

// static_wb_info flag values the model code tests.
constexpr uint8_t WBF_ANIM_LOCAL = 0x02;  // the battery's submodels follow the battery's own frame
constexpr uint8_t WBF_ANIM_FULL = 0x04;   // ... unless this is set too

// A weapon battery's definition in an object kind.
struct static_wb_info {
  uint8_t flags;  // WBF_ values
};

// One object's state of one weapon battery. The model code reads the turret values (normalised 0
// to 1, in the order of the model battery's turret list) and the battery's animation frame.
struct dynamic_wb_info {
  int32_t head[2];
  float norm_turret_angle[8];
  int32_t middle[11];
  float wb_anim_frame;
};
static_assert(offsetof(dynamic_wb_info, norm_turret_angle) == 8 && offsetof(dynamic_wb_info, wb_anim_frame) == 84,
              "the turret values follow two 32-bit fields; the frame is the 22nd 32-bit field");
