// Internals the mission reader and the mission-information reader share: the split of a script
// line into keyword and value, the bounded text copies and the check of string-table formats.
#pragma once

#include <cstddef>

// Characters kept of a script line, a keyword and a value (without the NUL).
constexpr int MSN_LINE_LEN = 127;
constexpr int MSN_KEYWORD_LEN = 31;

// A script line split into its keyword (first token) and its value (the rest, trimmed).
struct msn_line {
  char keyword[MSN_KEYWORD_LEN + 1];
  char value[96];
};
// Splits line (already cut to MSN_LINE_LEN) into keyword and value as the mission readers do.
void msn_SplitLine(const char* line, msn_line* out);
// Copies src into dest of size bytes, cut to fit, always terminated (size >= 1).
void msn_CopyText(char* dest, size_t size, const char* src);
// Appends src to the text in dest of size bytes, cut to fit; the text never leaves dest.
void msn_AppendText(char* dest, size_t size, const char* src);
// String-table entry index, or the built-in fallback when the table has no such entry.
const char* msn_TableText(int index, const char* fallback);
