// The terrain's weather state: which of rain, snow and lightning are on, their settings and the
// lightning flash the sky drawing steps through. The world resets it with the terrain; the weather's
// frame (objects/weather.h) makes the rain, snow and lightning from it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t WEATHER_FLAGS_RAIN = 0x1;
constexpr uint32_t WEATHER_FLAGS_LIGHTNING = 0x2;
constexpr uint32_t WEATHER_FLAGS_SNOW = 0x4;

// The weather state. Saved games write it byte for byte and joining clients receive it, so the
// layout is fixed: 44 bytes, little-endian.
struct weather_state {
  uint32_t flags;        // WEATHER_FLAGS_*
  float snow_value;      // kept, saved and sent; the frame does not use it
  float rain_density;    // 0..1
  uint8_t reserved[12];  // zero
  // 0 none; 1 a lightning flash is due; 2 the sky flashed and the bolt is due. The sky drawing moves
  // it 1 -> 2 -> 0.
  uint8_t flash_state;
  uint8_t pad[3];
  float last_lightning_time;
  float lightning_interval;
  int32_t lightning_chance;  // a flash happens when a draw (0..32767) is at most this
  int32_t snow_count;        // snowflakes moved this frame
};
static_assert(sizeof(weather_state) == 44, "the weather record is 44 bytes");
static_assert(offsetof(weather_state, flash_state) == 24 && offsetof(weather_state, snow_count) == 40,
              "weather record offsets");

// The saved-game image (weather_pack.cpp): 44 bytes in record order. Unpack refuses floats that
// are not finite.
constexpr int WEATHER_IMAGE_SIZE = 44;
void WeatherPack(const weather_state& w, uint8_t out[WEATHER_IMAGE_SIZE]);
bool WeatherUnpack(const uint8_t in[WEATHER_IMAGE_SIZE], weather_state* out);

extern weather_state Weather;

// No weather (flags 0, no lightning roll yet): every level starts so.
void ResetWeather();
