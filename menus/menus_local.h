// What the menus' files share inside menus/.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// Tells a test's record (MenusInstallTestCalls) of the in-game screen of that name; true when the
// record takes its place (the screen then does not run).
bool MenusTestScreen(const char* name);

// A value from the settings file clamped to lo..hi before it becomes an integer (an out-of-range
// conversion is undefined); one that is no number is fallback.
inline float ClampSettingValue(float v, float lo, float hi, float fallback) {
  if (std::isnan(v)) return fallback;
  return v < lo ? lo : (v > hi ? hi : v);
}

// ---- The results screen after a level (menus/results.cpp) ----

constexpr int PLR_LINES = 20;
constexpr int PLR_TEXT_LEN = 100;
struct plr_line {
  char label[PLR_TEXT_LEN];
  char value[PLR_TEXT_LEN];
  bool value_shown;
  int typed;    // where the label is cut this frame
  char hidden;  // the character the cut hides (0: none)
};
// The single player's text: the lines, the title and level name, the start of the typing and the
// player's figures.
struct plr_text {
  plr_line lines[PLR_LINES];
  char title[PLR_TEXT_LEN];
  char level_name[PLR_TEXT_LEN];
  float start_time;
  int32_t minutes, seconds;
  float shields, energy;
};
extern plr_text PLR_text;
// Fills the lines from the local player, the level and its goals; starts the paint-in sound.
void InitPLRSinglePlayerText();
// Draws the text as typed by now (the labels are cut until the next call).
void PaintPLRSinglePlayerText();
// The characters of a label shown by the last paint.
int PLRShownLength(int line);

// ---- The credits (menus/credits.cpp) ----

constexpr int CREDIT_LINE_LEN = 199;  // longer lines are cut
enum credit_kind : uint8_t { CREDIT_HEADER = 0, CREDIT_TEXT = 1, CREDIT_END = 2, CREDIT_BLANK = 3 };
// One shown line of the credits file.
struct credit_line {
  uint32_t color = 0;  // 0xRRGGBB
  uint8_t kind = CREDIT_BLANK;
  std::string text;
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // the movement setting of a header
  float time = 0;
};
// The settings the colour and movement lines change while a file is read.
struct credits_reader {
  credits_reader();
  uint32_t text_color, header_color;
  int16_t x1, y1, x2, y2;
  float time;
};
// One line of the file (without its end): 1 when it filled out (blank, header or text), 0 for a
// comment or a setting (bad settings are logged and change nothing).
int Credits_ParseLine(const char* line, credit_line* out, credits_reader* state);
// The whole file's bytes into lines: 27 blanks first, then a record per shown line up to the end
// of the data or an "END" line, then the end record.
void Credits_ParseText(const char* data, size_t size, std::vector<credit_line>* lines);
// Reads "GameCredits.txt" through the file layer; false when it does not open.
bool Credits_LoadCredits(std::vector<credit_line>* lines);
// The pixel step between lines (the big briefing font's height).
int Credits_LineStep();
// The alpha of a line at y of step pixels: fading out above the top, in below 480.
float Credits_LineAlpha(int y, int step);
// Draws the lines from top on, moved up by offset pixels, fading at the top and the bottom.
void Credits_DrawText(const std::vector<credit_line>& lines, size_t top, float offset);
// Takes one key from the queue; true when there was one.
bool Credits_KeyPressed();
