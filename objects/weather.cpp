// The weather's stand-in: no weather.
#include "objects/weather.h"

weather_state Weather{};

namespace {

weather_calls g_test_calls{};

}  // namespace

void WeatherInstallTestCalls(const weather_calls* calls) { g_test_calls = calls ? *calls : weather_calls{}; }

void DoWeatherFrame() {
  if (g_test_calls.weather_frame) g_test_calls.weather_frame();
}
