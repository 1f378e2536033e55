// The command-line argument table: gathered once at start, asked by every subsystem whether an
// option was given. Matching uses the upper-cased table; option values are read with GetArg, which
// returns the argument in the case it was typed (paths are case-sensitive here).
#pragma once

constexpr int MAX_ARGS = 30;
constexpr int MAX_CHARS_PER_ARG = 100;

// The table as matched: upper-cased when gathered by WinMain. Entry 0 is the program-name slot.
extern char CommandArgs[MAX_ARGS][MAX_CHARS_PER_ARG];
// Entries in use, counting entry 0; 0 before gathering.
extern int TotalArgs;

// Splits one command line into the table, appending after the previous one-string gathering.
// Double quotes at the start of an argument group it up to the next quote; each space ends one.
void GatherArgs(const char* cmdline);
// As above, with the original-case text gathered beside it (the same split): GetArg returns it.
void GatherArgs(const char* cmdline_matched, const char* cmdline_original);
// Copies a null-terminated vector into entries 0, 1, ...; returns the new count.
int GatherArgs(char** argv);

// The index of the first argument matching the option (prefixes "-", "--", "+" ignored, case
// ignored), 0 when none or when option is null.
int FindArg(const char* option);
// The index of an argument that is exactly '-' followed by letter (case counts), else FindArg(option).
int FindArgChar(const char* option, char letter);
// The argument at index as typed, when 0 < index < TotalArgs; null otherwise.
const char* GetArg(int index);
// The argument after index (an option's value) as typed; "" when there is none, never null and
// never past the table.
const char* GetArgValue(int index);

// Empties the table (tests, and a restart of the argument gathering).
void ResetArgs();
