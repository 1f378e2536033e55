// The saved-game image of the weather state: 44 bytes packed field by field in record order, and
// the unpack that refuses floats that are not finite.
#include <cmath>
#include <cstring>

#include "world/weather_state.h"
#include "platform/byte_image.h"

using namespace byte_image;

void WeatherPack(const weather_state& w, uint8_t out[WEATHER_IMAGE_SIZE]) {
  put(out, 0, w.flags);
  put(out, 4, w.snow_value);
  put(out, 8, w.rain_density);
  memcpy(out + 12, w.reserved, sizeof w.reserved);
  out[24] = w.flash_state;
  memcpy(out + 25, w.pad, sizeof w.pad);
  put(out, 28, w.last_lightning_time);
  put(out, 32, w.lightning_interval);
  put(out, 36, w.lightning_chance);
  put(out, 40, w.snow_count);
}

bool WeatherUnpack(const uint8_t in[WEATHER_IMAGE_SIZE], weather_state* out) {
  weather_state w{};
  get(in, 0, &w.flags);
  get(in, 4, &w.snow_value);
  get(in, 8, &w.rain_density);
  memcpy(w.reserved, in + 12, sizeof w.reserved);
  w.flash_state = in[24];
  memcpy(w.pad, in + 25, sizeof w.pad);
  get(in, 28, &w.last_lightning_time);
  get(in, 32, &w.lightning_interval);
  get(in, 36, &w.lightning_chance);
  get(in, 40, &w.snow_count);
  if (!std::isfinite(w.snow_value) || !std::isfinite(w.rain_density) || !std::isfinite(w.last_lightning_time) ||
      !std::isfinite(w.lightning_interval))
    return false;
  *out = w;
  return true;
}
