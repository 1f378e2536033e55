// Force feedback without a device: start-up reports that none was found, the effect table and the
// settings are kept for the code that tests them, and nothing ever plays.
#include "menus/force_feedback.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/settings.h"
#include "files/cfile.h"
#include "menus/menus.h"
#include "platform/game_globals.h"
#include "platform/log.h"

bool Force_present = false;
int Force_effect_handles[FORCE_MAX_EFFECTS];
float Force_last_jolt_time = 0;

namespace {

bool g_exit_hook = false;

}  // namespace

void ForceInit() {
  Force_present = false;
  LOG_INFO("ForceInit: Force: Force Feedback System Not Found");
  for (int& h : Force_effect_handles) h = -1;
  ForceLoadEffectsFile();
  if (!g_exit_hook) {
    g_exit_hook = true;
    atexit(ForceClose);
  }
}

void ForceClose() {}

void ForceShutdown() { ForceClose(); }

void ForceRestart() { ForceInit(); }

void ForceEnable() {
  if (Force_present) Game_settings.joystick_ff = true;
}
void ForceDisable() {
  if (Force_present) Game_settings.joystick_ff = false;
}
void ForceAutoCenterOn() {
  if (Force_present) Game_settings.ff_auto_center = true;
}
void ForceAutoCenterOff() {
  if (Force_present) Game_settings.ff_auto_center = false;
}
bool ForceIsEnabled() { return Game_settings.joystick_ff; }
bool ForceIsAutoCenter() { return Game_settings.ff_auto_center; }
float ForceGetGain() { return Game_settings.ff_gain; }

float ForceSetGain(float gain) {
  if (!std::isnan(gain)) Game_settings.ff_gain = gain < 0.0f ? 0.0f : (gain > 1.0f ? 1.0f : gain);
  return Game_settings.ff_gain;
}

void ForceLoadEffectsFile() {
  Force_last_jolt_time = 0;
  const std::filesystem::path copy = Temp_directory / FORCE_EFFECTS_FILE;
  const bool have = cf_Exists(FORCE_EFFECTS_FILE) != 0;
  if (have && !Temp_directory.empty()) cf_DuplicateFile(copy, FORCE_EFFECTS_FILE, false);
  for (int i = 0; i < FORCE_LOADED_EFFECTS; i++) Force_effect_handles[i] = 0;
  if (Temp_directory.empty()) return;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(copy, ec))) return;
  // A copy that cannot go is left behind; the game runs on without it.
  if (!std::filesystem::remove(copy, ec) || ec)
    LOG_WARNING("Force: could not remove %s: %s", copy.string().c_str(), ec.message().c_str());
}
