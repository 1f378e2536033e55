// Controller settings: a "name" keyword picks the device; "axis" and "deadzone" need that match,
// the sensitivity modifiers apply to every joystick the file is offered to.
#include "platform/controller_settings.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/controller_local.h"

namespace {

enum ctl_keyword {
  CTL_NAME,
  CTL_AXIS,
  CTL_DEADZONE,
  CTL_SENSMOD_X,  // then Y, Z, R, U, V in axis order
  CTL_SENSMOD_V = CTL_SENSMOD_X + 5,
  CTL_NUM_KEYWORDS
};

constexpr const char* CTL_KEYWORDS[CTL_NUM_KEYWORDS] = {"name",     "axis",     "deadzone", "sensmodx", "sensmody",
                                                        "sensmodz", "sensmodr", "sensmodu", "sensmodv"};

// The value as a decimal number (text that is no number reads 0); false for a value that is no
// finite float, which would make every reading of the axis NaN.
bool read_number(const char* text, float* out) {
  double v = strtod(text, nullptr);
  if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) return false;
  *out = static_cast<float>(v);
  return true;
}

// Walks sign and letter pairs ("+z-r"); false (the file ends) at a sign other than '+' or '-'.
bool apply_axis(const char* value, controller_slot& slot) {
  for (size_t i = 0; value[i]; i += 2) {
    char sign = value[i];
    if (sign != '+' && sign != '-') return false;
    if (!value[i + 1]) break;  // a pair cut short selects no axis
    uint16_t bit = 0;
    switch (std::tolower(static_cast<unsigned char>(value[i + 1]))) {
      case 'x': bit = 0x01; break;
      case 'y': bit = 0x02; break;
      case 'z': bit = 0x04; break;
      case 'r': bit = 0x08; break;
      case 'u': bit = 0x10; break;
      case 'v': bit = 0x20; break;
      default: break;
    }
    if (sign == '+')
      slot.flags |= bit;
    else
      slot.flags &= static_cast<uint16_t>(~bit);
  }
  return true;
}

}  // namespace

int ctl_LookupKeyword(const char* keyword) {
  if (!keyword) return -1;
  for (int i = 0; i < CTL_NUM_KEYWORDS; i++)
    if (strcmp(keyword, CTL_KEYWORDS[i]) == 0) return i;
  return -1;
}

bool ctl_BeginSettingsFile(ctl_settings_file* file, sdlgameController* controller, int slot, const char* name) {
  if (!file) return false;
  *file = ctl_settings_file{};
  file->name = name ? name : "";
  file->slot = controller ? controller->slot_record(slot) : nullptr;
  return file->slot != nullptr;
}

bool ctl_ApplySettingsKeyword(ctl_settings_file* file, int code, const char* value) {
  if (!file || !file->slot || !value) return false;
  controller_slot& slot = *file->slot;
  float number;
  switch (code) {
    case CTL_NAME:
      if (strcmp(value, file->name) != 0) return false;
      file->matched = true;
      break;
    case CTL_AXIS:
      if (!file->matched || !apply_axis(value, slot)) return false;
      break;
    case CTL_DEADZONE:
      if (!file->matched) return false;
      if (read_number(value, &number)) ctlr_CheckedDeadzone(number, &slot.deadzone);
      break;
    default:
      if (code >= CTL_SENSMOD_X && code <= CTL_SENSMOD_V && read_number(value, &number))
        slot.sens_modifier[code - CTL_SENSMOD_X] = number;
      break;  // anything else, such as a definition, is passed over
  }
  return true;
}
