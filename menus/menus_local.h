// What the menus' files share inside menus/.
#pragma once

#include <cmath>

// Tells a test's record (MenusInstallTestCalls) of the in-game screen of that name; true when the
// record takes its place (the screen then does not run).
bool MenusTestScreen(const char* name);

// A value from the settings file clamped to lo..hi before it becomes an integer (an out-of-range
// conversion is undefined); one that is no number is fallback.
inline float ClampSettingValue(float v, float lo, float hi, float fallback) {
  if (std::isnan(v)) return fallback;
  return v < lo ? lo : (v > hi ? hi : v);
}
