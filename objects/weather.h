// The weather: rain, snow and lightning around a viewer on the terrain, made of visual effects,
// with thunder where the player can hear it. Level scripts switch it; the sky drawing reads the
// flash state. The viewer shake is in objects/viewer_shake.h.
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

extern weather_state Weather;

// Rain on (density held to 0..1) or off.
void SetRainState(int on, float density);
// Snow on (the value is kept and saved) or off.
void SetSnowState(int on, float value);
// Lightning on (a roll every interval seconds, a flash when a draw 0..32767 is at most chance,
// held to 0..32767; the flash state cleared) or off.
void SetLightningState(int on, float interval, int chance);
// No weather (flags 0, no lightning roll yet): every level starts so.
void ResetWeather();
// The weather's per-frame step, after the visual effects moved.
void DoWeatherFrame();
