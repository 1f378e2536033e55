// The weather (rain, snow, lightning) as the game frame calls it. Until it is built the weather
// does nothing; tests record the call through WeatherInstallTestCalls. The viewer shake is in
// objects/viewer_shake.h.
#pragma once

// The weather's per-frame step.
void DoWeatherFrame();

// The call above as a record, for tests.
struct weather_calls {
  void (*weather_frame)();
};
// Tests only: the call goes to the record's member (copied) when it is not null. A null record
// puts the stand-in back. The program never installs one.
void WeatherInstallTestCalls(const weather_calls* calls);
