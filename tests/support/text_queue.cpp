// The text queue read back command by command from its bytes (layout in render/grtext.h).
#include "tests/support/text_queue.h"

#include <cstring>

#include "render/grtext.h"
#include "render/grtext_local.h"

namespace ks_test {

namespace {

// Low byte first. The cast to int16_t brings the sign back: FE FF reads as -2, so a position left
// of or above the origin stays negative.
int Get16(const uint8_t* at) { return static_cast<int16_t>(at[0] | at[1] << 8); }
// The top byte is widened before its shift, so that 128 or more never lands in the sign bit of an
// int.
uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

// Each command's code decides its length. A command cut off by the end of the queue stops the
// walk, and those read before it are still returned.
std::vector<QueuedText> ReadTextQueue() {
  int size = 0;
  const uint8_t* q = grtext_QueueBytes(&size);
  std::vector<QueuedText> out;
  int at = 0;
  while (at < size) {
    QueuedText t;
    t.code = q[at];
    switch (t.code) {
      case GRTEXT_CMD_STRING: {
        if (at + 6 > size) return out;
        t.x = Get16(q + at + 2);
        t.y = Get16(q + at + 4);
        const char* s = reinterpret_cast<const char*>(q + at + 6);
        // The search for the terminator stops at the end of the queue. "AB" takes 6 + 2 + 1 = 9
        // bytes.
        const size_t n = strnlen(s, static_cast<size_t>(size - at - 6));
        t.text.assign(s, n);
        at += 6 + static_cast<int>(n) + 1;
        break;
      }
      case GRTEXT_CMD_CHAR:
        if (at + 8 > size) return out;
        t.x = Get16(q + at + 2);
        t.y = Get16(q + at + 4);
        t.text.assign(1, static_cast<char>(q[at + 6]));
        at += 8;
        break;
      case GRTEXT_CMD_ALPHA:
        if (at + 2 > size) return out;
        t.value = q[at + 1];
        at += 2;
        break;
      // Any other code is stepped over as 8 bytes, with its value in the last four.
      default:
        if (at + 8 > size) return out;
        t.value = Get32(q + at + 4);
        at += 8;
        break;
    }
    out.push_back(t);
  }
  return out;
}

std::vector<QueuedString> ReadQueuedStrings() {
  std::vector<QueuedString> out;
  int font = -1, alpha = 255;
  uint32_t color = 0;
  for (const QueuedText& t : ReadTextQueue()) {
    switch (t.code) {
      case GRTEXT_CMD_FONT: font = static_cast<int>(t.value); break;
      case GRTEXT_CMD_COLOR: color = t.value; break;
      case GRTEXT_CMD_ALPHA: alpha = static_cast<int>(t.value); break;
      // The state is copied into the string here, so a later font, colour or alpha command leaves
      // it unchanged.
      case GRTEXT_CMD_STRING: out.push_back({t.x, t.y, t.text, font, color, alpha}); break;
      default: break;
    }
  }
  return out;
}

}  // namespace ks_test
