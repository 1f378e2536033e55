// The terrain's weather state and its reset; the weather's frame lives with the objects it makes
// (objects/weather.cpp).
#include "world/weather_state.h"

weather_state Weather{};

void ResetWeather() {
  Weather.flags = 0;
  Weather.last_lightning_time = 0;
}
