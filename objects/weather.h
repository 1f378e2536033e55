// The weather (rain, snow, lightning) and the viewer shake as the game frame and the frame renderer
// call them. Until they are built the weather does nothing and the viewer is never shaken; tests
// record the calls through WeatherInstallTestCalls.
#pragma once

// The weather's per-frame step.
void DoWeatherFrame();
// Rocks the local ship's orientation by the current shake amount (drawn frames, not while paused);
// the orientation before is kept for RestoreViewerShake.
void ApplyViewerShake();
// Puts back the orientation ApplyViewerShake changed.
void RestoreViewerShake();

// The calls above as a record, for tests.
struct weather_calls {
  void (*weather_frame)();
  void (*apply_shake)();
  void (*restore_shake)();
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void WeatherInstallTestCalls(const weather_calls* calls);
