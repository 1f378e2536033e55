// Force feedback: the user's settings (enabled, auto-centre, gain, kept in Game_settings under
// "EnableJoystickFF", "ForceFeedbackAutoCenter" and "ForceFeedbackGain") and the operations the
// game calls around its effects. No force-feedback device is supported, so the layer is never
// present and no effect ever plays; ForceInit, ForceShutdown and ForceRestart are declared in
// menus/menus.h with the other start-up calls.
#pragma once

constexpr int FORCE_MAX_EFFECTS = 30;
// The effects marked loaded by ForceLoadEffectsFile (0..6); the rest stay -1.
constexpr int FORCE_LOADED_EFFECTS = 7;
// The effects file, copied to the temporary directory and removed again (never parsed).
constexpr const char* FORCE_EFFECTS_FILE = "KSForce.ifr";

// Whether a force-feedback system runs: always false.
extern bool Force_present;
// Effect handles, -1 for an effect not loaded. Effect requests test Force_present, the enabled
// setting and the handle before playing.
extern int Force_effect_handles[FORCE_MAX_EFFECTS];
// Game time of the last random jolt of the viewer shake.
extern float Force_last_jolt_time;

// Run at program exit (registered once by ForceInit); nothing to release.
void ForceClose();
// Change their setting only while force feedback is present, so they change nothing.
void ForceEnable();
void ForceDisable();
void ForceAutoCenterOn();
void ForceAutoCenterOff();
bool ForceIsEnabled();
bool ForceIsAutoCenter();
float ForceGetGain();
// Stores the gain clamped to 0..1 (a value that is no number keeps the gain); the stored gain.
float ForceSetGain(float gain);
// Copies the effects file to the temporary directory when it exists, marks effects 0..6 loaded and
// removes the copy again; a copy that cannot be removed is logged.
void ForceLoadEffectsFile();
