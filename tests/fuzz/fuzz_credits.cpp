// Fuzz target of the credits file reader: the input is a "GameCredits.txt". What it reads starts
// with the 27 blank lines and ends with one end record, and every line is cut to 199 characters.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "menus/menus_local.h"
#include "platform/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  std::vector<credit_line> lines;
  Credits_ParseText(reinterpret_cast<const char*>(data), size, &lines);
  if (lines.size() < 28 || lines.back().kind != CREDIT_END) abort();
  for (size_t i = 0; i + 1 < lines.size(); i++) {
    const credit_line& l = lines[i];
    if (i < 27 && l.kind != CREDIT_BLANK) abort();
    if (l.kind == CREDIT_END || l.text.size() > CREDIT_LINE_LEN) abort();
    if (l.kind == CREDIT_BLANK && !l.text.empty()) abort();
  }
  return 0;
}
