// Internals shared by the game controller's files (controller.cpp, controller_values.cpp,
// controller_settings.cpp): its clock, the smallest magnitude it counts as a value and the dead-zone
// rule. No other folder includes this.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// The controller's clock: microseconds since the timer's start point (timer_GetMicroseconds).
// Tests aim it at a clock of their own to step frames exactly.
extern int64_t (*Controller_clock)();

// Whole milliseconds of the controller's clock.
inline int64_t ctlr_NowMs() { return Controller_clock() / 1000; }
// Seconds of the controller's clock.
inline float ctlr_NowSeconds() { return static_cast<float>(static_cast<double>(Controller_clock()) / 1e6); }

// Magnitudes at or below this count as 0 (2^-23).
constexpr float CTLR_EPSILON = 1.1920929e-7f;

// Stores a dead zone clamped to 0 .. 0.9 (1 would divide by 0) and returns true; a value that is
// no finite number (which a clamp lets through) is refused: false, *out unchanged.
inline bool ctlr_CheckedDeadzone(float value, float* out) {
  if (!std::isfinite(value)) return false;
  *out = std::clamp(value, 0.0f, 0.9f);
  return true;
}
