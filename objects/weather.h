// The weather: rain, snow and lightning around a viewer on the terrain, made of visual effects,
// with thunder where the player can hear it. Level scripts switch it; the state itself and its
// reset are the world's (world/weather_state.h), which the sky drawing reads for the flash. The
// viewer shake is in objects/viewer_shake.h.
#pragma once

#include "world/weather_state.h"

// Rain on (density held to 0..1) or off.
void SetRainState(int on, float density);
// Snow on (the value is kept and saved) or off.
void SetSnowState(int on, float value);
// Lightning on (a roll every interval seconds, a flash when a draw 0..32767 is at most chance,
// held to 0..32767; the flash state cleared) or off.
void SetLightningState(int on, float interval, int chance);
// The weather's per-frame step, after the visual effects moved.
void DoWeatherFrame();
