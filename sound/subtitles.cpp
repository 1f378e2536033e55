// Movie subtitles: the ".msb" reader and the drawing of a frame's lines.
#include "sound/subtitles.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "files/cfile.h"
#include "platform/args.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "render/gamefont.h"
#include "render/grtext.h"

namespace {

// Longest line kept, without the terminating zero; a buffer handed to ReadLine needs one char
// more.
constexpr int kLineChars = 299;
constexpr int kLineHeight = 15;

// The first g_count entries are in use, and each owns its text, a strdup copy released by
// SubtFreeSubtitles.
subtitle g_table[MAX_SUBTITLES];
int g_count = 0;

// What the drawing carries from one frame to the next: active holds indices into g_table, and next
// is the first entry not yet taken up. Entries before next are never looked at again, so frame
// numbers are expected to rise until a reset.
struct draw_state {
  int active[MAX_ACTIVE_SUBTITLES];
  int active_count = 0;
  int next = 0;
  int line_height = kLineHeight;
  bool reset = true;
} g_draw;

// One line of the file without its end, at most kLineChars characters kept; false at the end of
// the file with nothing read.
bool ReadLine(CFILE* file, char* line) {
  int kept = 0, read = 0;
  for (;;) {
    const int c = cf_ReadChar(file);
    if (c < 0) break;
    read++;
    if (c == '\n') break;
    // Characters past the limit are still read and dropped, so the next call starts at a real line
    // start.
    if (kept < kLineChars) line[kept++] = static_cast<char>(c);
  }
  line[kept] = 0;
  // Counts the newline too, so a blank line gives true with an empty string.
  return read > 0;
}

// A frame number at *p after white space: an optional '-' and digits, followed by the end, white
// space or ','. Moves *p past it.
bool ParseFrame(const char** p, int* value) {
  const char* s = *p;
  while (*s && isspace(static_cast<unsigned char>(*s))) s++;
  const char* start = s;
  if (*s == '-') s++;
  if (!isdigit(static_cast<unsigned char>(*s))) return false;
  long v = 0;
  while (isdigit(static_cast<unsigned char>(*s))) {
    if (v < 1000000000) v = v * 10 + (*s - '0');
    s++;
  }
  if (*s && !isspace(static_cast<unsigned char>(*s)) && *s != ',') return false;
  *value = static_cast<int>(*start == '-' ? -v : v);
  *p = s;
  return true;
}

void ParseError(const char* what) {
  if (what) LOG_WARNING("%s", what);
  LOG_WARNING("Error Parsing SubTitle File!");
  SubtFreeSubtitles();
}

}  // namespace

int SubtGetCount() { return g_count; }
const subtitle* SubtGetEntry(int i) { return i >= 0 && i < g_count ? &g_table[i] : nullptr; }

void SubtFreeSubtitles() {
  for (int i = 0; i < g_count; i++) free(g_table[i].text);
  g_count = 0;
  // The active indices point into the table just emptied, so the next draw must start afresh.
  g_draw.reset = true;
}

void SubtParseSubtitles(CFILE* file) {
  SubtFreeSubtitles();
  char line[kLineChars + 1];
  try {
    for (;;) {
      bool more;
      // Skips blank lines. At the end of the file the line stays empty and fails to parse below,
      // so a file without "#End" loses all its subtitles.
      do {
        more = ReadLine(file, line);
      } while (!line[0] && more);
      if (strncasecmp(line, "#End", 4) == 0) return;
      const char* p = line;
      subtitle s{};
      if (!ParseFrame(&p, &s.first_frame)) return ParseError("Couldn't parse first_frame");
      if (!ParseFrame(&p, &s.last_frame)) return ParseError("Couldn't parse last_frame");
      while (*p && isspace(static_cast<unsigned char>(*p))) p++;
      if (g_count == MAX_SUBTITLES) {
        LOG_WARNING("Movie: more than %d subtitles; the rest are dropped.", MAX_SUBTITLES);
        return;
      }
      s.text = strdup(p);
      if (!s.text) return ParseError(nullptr);
      // Counted only once its text exists, so freeing never meets a half-filled entry.
      g_table[g_count++] = s;
    }
  } catch (cfile_error*) {
    ParseError(nullptr);
  }
}

void SubtInitSubtitles(const char* movie_path) {
  SubtFreeSubtitles();
  if (!FindArg("-subtitles")) return;
  std::filesystem::path path = std::filesystem::path(Base_directory) / "data" / "art" / "movies" /
                               std::filesystem::path(movie_path ? movie_path : "");
  path.replace_extension(".msb");
  LOG_DEBUG("Looking for the subtitle file %s", path.string().c_str());
  cfile_guard file{cf_Open(path, "rt")};
  if (!file) {
    LOG_WARNING("Movie: Couldn't find subtitle file %s", path.string().c_str());
    return;
  }
  SubtParseSubtitles(file.get());
}

void SubtRenderSubtitles(int frame, int bottom) {
  draw_state& d = g_draw;
  if (d.reset) {
    d.active_count = 0;
    d.next = 0;
    d.line_height = kLineHeight;
    d.reset = false;
  }
  int kept = 0;
  // Drops ended lines by compacting in place; the rest keep their order and move up a row.
  for (int i = 0; i < d.active_count; i++)
    if (g_table[d.active[i]].last_frame >= frame) d.active[kept++] = d.active[i];
  d.active_count = kept;
  // Stops at the first entry still to come, so an early line listed behind a later one waits for
  // it.
  while (d.next < g_count && frame >= g_table[d.next].first_frame) {
    if (d.active_count == MAX_ACTIVE_SUBTITLES) {
      // Three lines fill the movie's bottom; a fourth would cover the picture.
      LOG_WARNING("Too many active subtitles! Skipping the line from frame %d.", g_table[d.next].first_frame);
    } else {
      d.active[d.active_count++] = d.next;
    }
    // Also passes a skipped line, which therefore warns once and is not retried when a row frees
    // up.
    d.next++;
  }
  // With bottom 480 and height 15 this is 480 - 5 - 45 = 430; the rows are then 430, 446 and 462.
  int y = bottom - 5 - MAX_ACTIVE_SUBTITLES * d.line_height;
  for (int i = 0; i < d.active_count; i++) {
    const subtitle& s = g_table[d.active[i]];
    grtext_SetFont(game_font_table[BRIEFING_FONT]);
    // Grey marks a line taken up after its end: one for frames 5 to 6 first met at frame 8 is
    // drawn once in grey, then dropped by the next later frame.
    grtext_SetColor(s.first_frame <= frame && frame <= s.last_frame ? 0xFFFFFF : 0x808080);
    grtext_SetAlpha(255);
    grtext_SetFlags(GRTEXT_FLAG_SHADOW);
    grtext_CenteredPrintf(0, y, "%s", s.text);
    grtext_Flush();
    y += d.line_height + 1;
  }
}
