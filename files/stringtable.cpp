// String files and tables. A file is read twice: once to count the entries of the language in use
// (falling back to language 0 when it has none), then to store them; an entry never lands past
// the count that was allocated, whatever the file holds by the second reading.
#include "files/stringtable.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/cfile.h"
#include "platform/log.h"

// Turns tagged lines of text into arrays of malloc'd C strings and hands those out by index, with
// checks on any text meant for formatting. When loading, MakeStringFileName gives the name to
// open, ClassifyStringLine decides what each line does and UnescapeString makes the text that is
// stored. language_id is shared state: both loaders may switch it to 0 for the fallback, because
// counting and reading consult it, and they put the caller's value back before they leave.
// String_table_count stays 0 until a global load has succeeded, so earlier lookups give the error
// text or the caller's fallback.
int language_id = -1;
char** String_table = nullptr;
int String_table_count = 0;

namespace {

const char* const Global_string_files[] = {"KS.STR"};

constexpr int READ_LINE_SIZE = 8192;   // 8191 characters of a line are kept while reading
constexpr int COUNT_LINE_SIZE = 1024;  // and 1023 while counting

// The position is the language number that ClassifyStringLine returns, and each tag is exactly
// three characters, which the "+ 3" skips rely on.
const char* const Language_tags[MAX_LANGUAGES] = {"!=!", "!G!", "!S!", "!I!", "!F!"};

// Set before the entries are read, while String_table_count is still 0: it bounds
// ReadGlobalStrings and lets a half-filled table be freed.
int g_allocated = 0;        // entries allocated in String_table
// Set before the attempt, so a failed load is not tried again either.
bool g_load_tried = false;  // LoadGlobalStringTable acts once per run
bool g_exit_registered = false;

CFILE* open_string_file(const char* name) { return cf_Open(MakeStringFileName(name), "rt"); }

// Lines of the file that carry the language's tag.
int count_entries(CFILE* f, int language) {
  char line[COUNT_LINE_SIZE];
  int n = 0;
  while (!cf_AtEnd(f)) {
    cf_ReadTerminatedString(line, sizeof line, f);
    if (ClassifyStringLine(line) == language) n++;
  }
  return n;
}

// Reads the language's entries into table[0 .. capacity - 1]; returns how many entries the file
// held (entries beyond the capacity are not stored).
int read_entries(CFILE* f, int language, char** table, int capacity) {
  std::vector<char> line(READ_LINE_SIZE);
  std::string entry;
  bool open = false;
  int found = 0;
  // An entry is complete only when the next tag, an end mark or the end of the file is met. With
  // nothing open this does nothing, so it can be called at each such point.
  auto store = [&] {
    if (!open) return;
    open = false;
    if (found < capacity) table[found] = strdup(entry.c_str());
    // Counts past the capacity too, so that CreateStringTable can tell that the two readings
    // differ.
    found++;
  };
  while (!cf_AtEnd(f)) {
    cf_ReadTerminatedString(line.data(), READ_LINE_SIZE, f);
    int cls = ClassifyStringLine(line.data());
    if (cls == language) {
      store();
      // The unescaping happens inside the line buffer. A code 0 cuts only this line; text lines
      // after it are still appended.
      entry = UnescapeString(line.data() + 3);
      open = true;
    } else if (cls < MAX_LANGUAGES || cls == STRLINE_END) {
      // Closing here makes the untagged lines that follow another language's tag be skipped.
      store();
    } else if (cls == STRLINE_TEXT && open) {
      // Continuation lines are joined by a newline, while empty lines match no branch and vanish:
      // "!=!One", an empty line and "two" give "One", a newline, "two" in language 0.
      entry += '\n';
      entry += UnescapeString(line.data());
    }
  }
  store();
  return found;
}

}  // namespace

void SetLanguage(int language) { language_id = language; }

int GetLanguage() { return language_id; }

namespace {

void (*g_missing_handler)(int index) = nullptr;

// A number the game reads without a text: outside the table, or holding the stand-in "String <n>"
// that a table writes where it has no words. Logged once per number, so a run's log names each.
void report_missing(int index, const char* text) {
  // Before the table is loaded (start-up's own defaults) no number has a text yet: nothing to tell.
  if (String_table_count == 0) return;
  static std::vector<bool> reported;
  // All negative numbers share slot 0, and number n uses slot n + 1, so -5 goes to 0 and 7 to 8.
  const size_t slot = index < 0 ? 0 : static_cast<size_t>(index) + 1;
  if (slot >= reported.size()) reported.resize(slot + 1, false);
  if (!reported[slot]) {
    reported[slot] = true;
    LOG_WARNING("The string table has no text for number %d (reads \"%s\").", index, text);
  }
  if (g_missing_handler) g_missing_handler(index);
}

bool is_stand_in(int index, const char* text) {
  // Asked on every read, mostly of texts that do not start so: the first letter settles those.
  if (text[0] != 'S' || strncmp(text, "String ", 7) != 0) return false;
  char* end = nullptr;
  const long n = strtol(text + 7, &end, 10);
  return end != text + 7 && *end == 0 && n == index;
}

}  // namespace

void SetMissingStringHandler(void (*handler)(int index)) { g_missing_handler = handler; }

const char* GetTableString(int index) {
  if (index < 0 || index >= String_table_count) {
    report_missing(index, "!!ERROR MISSING STRING!!");
    return "!!ERROR MISSING STRING!!";
  }
  const char* text = String_table[index] ? String_table[index] : "";
  if (is_stand_in(index, text)) report_missing(index, text);
  return text;
}

// Walks format and kinds side by side: "%-5s %.2f" takes "sf", but not "s" or "sfd". Length
// modifiers and a "*" width match no kind, so "%ld" is refused.
bool StringFormatTakes(const char* format, const char* kinds) {
  if (!format || !kinds) return false;
  for (const char* p = format; *p; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    while (*p && strchr("-+ #0", *p)) p++;
    while (isdigit(static_cast<unsigned char>(*p))) p++;
    if (*p == '.') {
      p++;
      while (isdigit(static_cast<unsigned char>(*p))) p++;
    }
    char kind;
    // The tests of *p before strchr matter: strchr also finds the closing NUL, so a format ending
    // in "%" would pass as an integer and the loop would step past its end.
    if (*p == 's')
      kind = 's';
    else if (*p && strchr("dic", *p))
      kind = 'd';
    else if (*p && strchr("fFeEgG", *p))
      kind = 'f';
    else
      return false;
    // With kinds used up this compares against its NUL, so a surplus conversion fails too.
    if (*kinds != kind) return false;
    kinds++;
  }
  return *kinds == 0;
}

const char* TableText(int index, const char* fallback) {
  if (index < 0 || index >= String_table_count || !String_table[index] || !*String_table[index]) return fallback;
  if (is_stand_in(index, String_table[index])) {
    report_missing(index, String_table[index]);
    if (fallback) return fallback;
  }
  return String_table[index];
}

const char* TableFormat(int index, const char* kinds, const char* fallback) {
  const char* text = TableText(index, nullptr);
  return text && StringFormatTakes(text, kinds) ? text : fallback;
}

std::string FormatTableText(const char* text, const char* fallback, const char* name) {
  int strings = 0;
  bool usable = text != nullptr;
  for (const char* p = text; usable && *p; p++) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      p++;
    } else if (p[1] == 's') {
      strings++;
      p++;
    } else {
      // Also reached by a lone "%" at the end, as in "100%".
      usable = false;
    }
  }
  if (!usable || strings != 1) text = fallback;
  std::string out;
  // Copies by hand, so a '%' inside name stays plain text: "Hit %s for 50%%" with "Ann" gives "Hit
  // Ann for 50%".
  for (const char* p = text; *p; p++) {
    if (*p == '%' && p[1] == '%') {
      out += '%';
      p++;
    } else if (*p == '%' && p[1] == 's') {
      out += name;
      p++;
    } else {
      out += *p;
    }
  }
  return out;
}

int CountGlobalStrings() {
  int total = 0;
  for (const char* name : Global_string_files) {
    cfile_guard g{open_string_file(name)};
    if (!g) return 0;
    total += count_entries(g.get(), language_id);
  }
  return total;
}

int ReadGlobalStrings(const char* filename, int start) {
  cfile_guard g{open_string_file(filename)};
  if (!g || start < 0) return 0;
  // Room left from start on: 10 allocated and start 4 leave 6. Without a table this is 0, so the
  // null pointer passed below is never written through.
  int capacity = start < g_allocated ? g_allocated - start : 0;
  return read_entries(g.get(), language_id, String_table ? String_table + start : nullptr, capacity);
}

void FreeGlobalStringTable() {
  if (String_table) {
    // Runs to g_allocated because String_table_count is still 0 when a load is abandoned; calloc
    // left unread entries null, which free accepts.
    for (int i = 0; i < g_allocated; i++) free(String_table[i]);
    free(String_table);
  }
  String_table = nullptr;
  String_table_count = 0;
  g_allocated = 0;
}

int LoadGlobalStringTable() {
  if (g_load_tried) return 0;
  g_load_tried = true;
  const int entry_language = language_id;
  try {
    int count = CountGlobalStrings();
    if (count == 0) {
      if (language_id == 0) return 0;
      language_id = 0;
      count = CountGlobalStrings();
      if (count == 0) {
        language_id = entry_language;
        return 0;
      }
    }
    String_table = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
    if (!String_table) {
      language_id = entry_language;
      return 0;
    }
    g_allocated = count;
    int total = 0;
    for (const char* name : Global_string_files) {
      int n = ReadGlobalStrings(name, total);
      // A smaller total than counted is accepted; the entries left null read as "".
      if (n == 0 || total + n > count) {
        language_id = entry_language;
        FreeGlobalStringTable();
        return 0;
      }
      total += n;
    }
    language_id = entry_language;
    String_table_count = count;
    if (!g_exit_registered) {
      atexit(FreeGlobalStringTable);
      g_exit_registered = true;
    }
    return count;
  } catch (...) {
    language_id = entry_language;
    FreeGlobalStringTable();
    throw;
  }
}

bool CreateStringTable(const char* filename, char*** table, int* count) {
  *table = nullptr;
  *count = 0;
  if (!filename) return false;
  const int entry_language = language_id;
  try {
    int counted;
    // At most two passes: the current language, then 0. Each opens the file anew, since counting
    // runs to its end.
    for (;;) {
      cfile_guard g{open_string_file(filename)};
      if (!g) {
        language_id = entry_language;
        return false;
      }
      counted = count_entries(g.get(), language_id);
      if (counted > 0) break;
      if (language_id == 0) {
        LOG_WARNING("Localization: Warning, 0 strings found in %s", filename);
        language_id = entry_language;
        return true;
      }
      language_id = 0;
    }
    char** t = static_cast<char**>(calloc(static_cast<size_t>(counted), sizeof(char*)));
    if (!t) {
      language_id = entry_language;
      return false;
    }
    int found;
    try {
      cfile_guard g{open_string_file(filename)};
      if (!g) {
        // No entry has been stored yet, so freeing the array alone is enough.
        free(t);
        language_id = entry_language;
        return false;
      }
      found = read_entries(g.get(), language_id, t, counted);
    } catch (...) {
      // Frees the partly filled table; the outer handler restores the language.
      FreeStringTable(t, counted);
      throw;
    }
    LOG_INFO("String Table (%s) loaded with %d strings", filename, counted);
    language_id = entry_language;
    *table = t;
    *count = counted;
    // The table is handed over even when this is false, so the caller must still free it.
    return found == counted;
  } catch (...) {
    language_id = entry_language;
    throw;
  }
}

void FreeStringTable(char** table, int count) {
  if (!table) return;
  for (int i = 0; i < count; i++) free(table[i]);
  free(table);
}

std::string MakeStringFileName(const char* name) {
  std::string s = name ? name : "";
  size_t start = 0;
  if (s.size() >= 2 && s[1] == ':' && isalpha(static_cast<unsigned char>(s[0]))) start = 2;
  size_t sep = s.find_last_of("/\\");
  size_t file_at = (sep == std::string::npos || sep < start) ? start : sep + 1;
  std::string prefix = s.substr(0, file_at);
  std::string file = s.substr(file_at);
  for (char& c : file) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (prefix.empty()) return file;
  char last = prefix.back();
  // A bare drive gets a separator: "C:KS.STR" becomes "C:/ks.str".
  return (last == '/' || last == '\\') ? prefix + file : prefix + "/" + file;
}

int ClassifyStringLine(const char* line) {
  for (int i = 0; i < MAX_LANGUAGES; i++)
    if (strncmp(line, Language_tags[i], 3) == 0) return i;
  if (strncmp(line, "!/!", 3) == 0) return STRLINE_END;
  if (!line[0]) return STRLINE_EMPTY;
  return STRLINE_TEXT;
}

const char* SkipLanguageTag(const char* line) {
  int cls = ClassifyStringLine(line);
  return (cls < MAX_LANGUAGES || cls == STRLINE_END) ? line + 3 : line;
}

// Working in place is possible because each escape reads at least two characters and writes at
// most one, so out never overtakes p.
char* UnescapeString(char* text) {
  char* out = text;
  const char* p = text;
  while (*p) {
    if (*p != '\\') {
      *out++ = *p++;
      continue;
    }
    p++;
    if (!*p) break;  // a backslash at the end ends the text
    if (isdigit(static_cast<unsigned char>(*p))) {
      // Takes every digit that follows, and reducing at each step keeps long numbers from
      // overflowing: "\300" goes 3, 30, 44 and gives a comma, while "\256" reaches 0 and ends the
      // text.
      unsigned code = 0;
      while (isdigit(static_cast<unsigned char>(*p))) code = (code * 10 + static_cast<unsigned>(*p++ - '0')) % 256;
      if (code == 0) break;  // code 0 ends the text
      *out++ = static_cast<char>(code);
      continue;
    }
    switch (*p) {
      case 'n':
      case 'N': *out++ = '\n'; break;
      case 'r':
      case 'R': *out++ = '\r'; break;
      case 't':
      case 'T': *out++ = '\t'; break;
      default: *out++ = *p; break;  // \" \\ and any other: the character itself
    }
    p++;
  }
  *out = 0;
  return text;
}
