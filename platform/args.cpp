// Command-line argument table.
#include "platform/args.h"

#include <cstring>
#include <strings.h>

#include "platform/log.h"

// Keeps the command line in two parallel tables, one for matching and one for the typed spelling,
// so an index found in the first also fits the second. One-string gathering splits text from a
// remembered slot onward, while the vector form fills from entry 0. The lookups see only what has
// been gathered before them.
char CommandArgs[MAX_ARGS][MAX_CHARS_PER_ARG];
int TotalArgs = 0;

namespace {

// The same arguments in their typed case, filled beside CommandArgs.
char g_original_args[MAX_ARGS][MAX_CHARS_PER_ARG];
// Starts at 1 because splitting leaves entry 0 to the program name.
int g_next_slot = 1;

void log_table() {
  for (int i = 0; i < TotalArgs; i++) LOG_DEBUG("GatherArgs: Arg (%d) is [%s].", i, CommandArgs[i]);
}

// Splits text into table, from slot start; returns the count (slot after the last one closed).
int split(const char* text, char (*table)[MAX_CHARS_PER_ARG], int start) {
  int i = start;
  int p = 0;
  bool quoted = false;
  for (const char* s = text; *s && i < MAX_ARGS; s++) {
    char c = *s;
    bool ends = false;
    // Only a leading quote groups; in a"b it is an ordinary character. From slot 1, the text -a "b
    // c" puts -a in 1 and b c in 2.
    if (p == 0 && c == '"') {
      quoted = true;
      continue;
    }
    if (quoted) {
      ends = c == '"';
    } else {
      ends = c == ' ';
    }
    if (ends) {
      table[i][p] = 0;
      i++;
      p = 0;
      quoted = false;
      continue;
    }
    // Characters past the 99th are dropped, but the scan goes on to the argument's end, so the
    // next one still starts correctly.
    if (p < MAX_CHARS_PER_ARG - 1) table[i][p++] = c;
  }
  if (i >= MAX_ARGS) return MAX_ARGS;  // the table is full: the rest of the line is dropped
  table[i][p] = 0;
  return i + 1;
}

// The option name without its prefix: "--x" -> "x", "-x" -> "x", "+x" -> "x"; others whole.
const char* strip_prefix(const char* s) {
  size_t n = strlen(s);
  // The length tests keep a bare "-", "--" or "+" whole; stripped to nothing, it would match an
  // empty entry.
  if (n >= 3 && s[0] == '-' && s[1] == '-') return s + 2;
  if (n >= 2 && s[0] == '-' && s[1] != '-') return s + 1;
  if (n >= 2 && s[0] == '+' && s[1] != '+') return s + 1;
  return s;
}

}  // namespace

void GatherArgs(const char* cmdline) { GatherArgs(cmdline, cmdline); }

void GatherArgs(const char* cmdline_matched, const char* cmdline_original) {
  if (!cmdline_matched) cmdline_matched = "";
  if (!cmdline_original) cmdline_original = cmdline_matched;
  int start = g_next_slot;
  int count = split(cmdline_matched, CommandArgs, start);
  // Only the first split's count is kept, so both texts need their spaces and quotes in the same
  // places.
  split(cmdline_original, g_original_args, start);
  TotalArgs = count;
  g_next_slot = count;
  log_table();
}

int GatherArgs(char** argv) {
  int n = 0;
  for (; argv && argv[n] && n < MAX_ARGS; n++) {
    strncpy(CommandArgs[n], argv[n], MAX_CHARS_PER_ARG - 1);
    CommandArgs[n][MAX_CHARS_PER_ARG - 1] = 0;
    memcpy(g_original_args[n], CommandArgs[n], MAX_CHARS_PER_ARG);
  }
  TotalArgs = n;
  log_table();
  return n;
}

int FindArg(const char* option) {
  if (!option) return 0;
  const char* want = strip_prefix(option);
  // Entry 0 is skipped, which frees index 0 to mean "not found".
  for (int i = 1; i < TotalArgs; i++) {
    if (strcasecmp(want, strip_prefix(CommandArgs[i])) == 0) {
      LOG_INFO("FindArg: Found [%s] at argument index (%d).", option, i);
      return i;
    }
  }
  LOG_VERBOSE("FindArg: Did not find [%s] on command line.", option);
  return 0;
}

int FindArgChar(const char* option, char letter) {
  for (int i = 1; i < TotalArgs; i++) {
    const char* a = CommandArgs[i];
    if (a[0] == '-' && a[1] == letter && a[1] != 0 && a[2] == 0) {
      LOG_INFO("FindArg: Found [-%c] at argument index (%d).", letter, i);
      return i;
    }
  }
  return FindArg(option);
}

const char* GetArg(int index) {
  if (index <= 0 || index >= TotalArgs) return nullptr;
  return g_original_args[index];
}

const char* GetArgValue(int index) {
  // The check applies to index + 1, so a failed search's 0 would return entry 1; callers must test
  // for 0 first.
  const char* v = GetArg(index + 1);
  return v ? v : "";
}

void ResetArgs() {
  memset(CommandArgs, 0, sizeof CommandArgs);
  memset(g_original_args, 0, sizeof g_original_args);
  TotalArgs = 0;
  g_next_slot = 1;
}
