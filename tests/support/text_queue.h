// Reads back the text queue of render/grtext.h as its commands, so that a test sees which strings
// were queued where, in which font, colour and alpha, without drawing them. Free of the test
// framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ks_test {

// One queued command: its code (GRTEXT_CMD_), the position and text of strings and characters, and
// the value of the others (colour, font, alpha, flags; a scale's float bits).
struct QueuedText {
  uint8_t code = 0;
  int x = 0, y = 0;
  std::string text;
  uint32_t value = 0;
};

// Every command in the queue now, in order.
std::vector<QueuedText> ReadTextQueue();

// The strings queued, each with the font, colour and alpha in force when it was queued.
struct QueuedString {
  int x = 0, y = 0;
  std::string text;
  int font = -1;
  uint32_t color = 0;
  int alpha = 255;
};
// The strings of the queue now; font, colour and alpha start as the queue's reset leaves them (font
// -1 until one is queued, colour 0, alpha 255).
std::vector<QueuedString> ReadQueuedStrings();

}  // namespace ks_test
