// A detail record as one line of text, so that tests compare whole records and show every field
// when they differ. Free of the test framework.
#pragma once

#include <cstdio>
#include <string>

#include "common/game_detail.h"

namespace ks_test {

// "<terrain distance> <pixel error> <ten switches as digits> <render switch> <preset> <complexity>".
inline std::string detail_text(const detail_settings& d) {
  char buf[160];
  snprintf(buf, sizeof buf, "%.1f %.1f %d%d%d%d%d%d%d%d%d%d %d %d %d", d.terrain_render_distance, d.pixel_error,
           d.specular_mapping, d.dynamic_lighting, d.fast_headlight, d.mirrored_surfaces, d.fog, d.coronas,
           d.procedurals, d.powerup_halos, d.scorch_marks, d.weapon_coronas, d.render_switch, d.preset_level,
           d.object_complexity);
  return buf;
}

}  // namespace ks_test
