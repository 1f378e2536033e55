// The weather's and the viewer shake's stand-ins: no weather, no shake.
#include "objects/weather.h"

namespace {

weather_calls g_test_calls{};

}  // namespace

void WeatherInstallTestCalls(const weather_calls* calls) { g_test_calls = calls ? *calls : weather_calls{}; }

void DoWeatherFrame() {
  if (g_test_calls.weather_frame) g_test_calls.weather_frame();
}

void ApplyViewerShake() {
  if (g_test_calls.apply_shake) g_test_calls.apply_shake();
}

void RestoreViewerShake() {
  if (g_test_calls.restore_shake) g_test_calls.restore_shake();
}
