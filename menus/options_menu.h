// The options menu's parts that other code and the tests reach: the gamma calibration dialog with
// its draw callback and test pattern, and the float slider helpers. OptionsMenu itself is declared
// with the other menus in menus/menus.h. Main thread only.
#pragma once

#include <cstdint>

class newuiTiledWindow;

// The option ids of the menu's buttons, in their order.
constexpr int OPTION_VIDEO = 12;
constexpr int OPTION_GENERAL = 13;
constexpr int OPTION_SOUND = 14;
constexpr int OPTION_HUD = 16;
constexpr int OPTION_CONTROLS = 17;
// The gadget ids the pages answer with.
constexpr int OPTIONS_GAMMA_BUTTON = 6;
constexpr int OPTIONS_CONTROLLER_BUTTON = 4096;
constexpr int OPTIONS_KEYBOARD_BUTTON = 4097;
// Handled as the controller button although no gadget carries it.
constexpr int OPTIONS_CONTROLLER_ALIAS = 4098;
constexpr int OPTIONS_NETWORK_BUTTON = 4099;
// The gamma dialog's apply button and slider.
constexpr int GAMMA_APPLY_BUTTON = 5;
constexpr int GAMMA_SLIDER_ID = 4096;

// Size of the gamma test pattern and its two pixels: opaque black and opaque 1/31 grey. Even rows
// start with the grey.
constexpr int GAMMA_PATTERN_SIZE = 128;
constexpr uint16_t GAMMA_PATTERN_DARK = 0x8000;
constexpr uint16_t GAMMA_PATTERN_LIGHT = 0x8421;

// The position of x on a slider of steps positions from min to max: the truncation of
// (x - min) x steps / (max - min) + 0.000001, in single precision.
unsigned SliderPosFromValue(float x, float min, float max, int steps);
// (max - min) x position / steps + 0.000001 + min, in single precision.
float SliderValueFromPos(int position, float min, float max, int steps);

// The gamma slider (100 steps over 1.0 to 3.0): a gamma that is no number shows 1.5, others are
// clamped to the slider first.
int GammaSliderPosition(float gamma);
float GammaFromSlider(int position);

// Fills GAMMA_PATTERN_SIZE squared pixels with the one-pixel checkerboard.
void FillGammaPattern(uint16_t* pixels);
// Runs the gamma dialog until OK, Cancel or an abort: Apply and OK set the gamma of
// Game_preferred_state; Cancel and an abort put back the gamma it had on entry.
void DoGammaDialog();
// The dialog's draw callback; data points at the pattern's bitmap handle.
void GammaDialogDraw(newuiTiledWindow* window, void* data);
