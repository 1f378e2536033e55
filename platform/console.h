// Text console of a dedicated server: a quiet driver that only announces itself (run as a
// service) and a line driver that reads what the operator types on standard input and hands
// finished lines to the server.
#pragma once

#include <cstdint>

struct console_driver {
  bool (*open)();
  void (*close)();
  void (*defer)();
  bool (*get_input)(char* buf, int size);
  void (*puts)(const char* text);
};

constexpr int CONSOLE_QUIET = 0;
constexpr int CONSOLE_LINE = 1;

// The two drivers, by index.
extern console_driver console_Drivers[2];
// The active driver index and whether its open succeeded (set by the application object).
extern int console_DriverIndex;
extern bool console_IsOpen;
// Copy of the application flags, for the close at exit.
extern uint32_t console_AppFlags;

// Formats a message (at most 768 characters) and, when the console is open, passes it to the
// active driver with colour codes (byte 1 and the three bytes after it) and unprintable
// characters removed. Does nothing while the console is closed.
void console_Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Opens the driver chosen by the flags (quiet with APPFLAG_SERVICE, else the line driver) when
// APPFLAG_CONSOLE is set; registers the once-only close at exit.
void console_OpenForFlags(uint32_t flags);
// Closes the active driver once, when the flags named a console.
void console_CloseOnce();

// Line driver internals, open to tests: feeds typed bytes through the editing rules (Enter ends
// the line, Backspace and Delete erase, escape sequences are ignored, printable characters are
// typed), as the standard-input reader does.
void console_LineFeedBytes(const char* bytes, int count);
// Removes characters that must not reach a terminal from text, in place.
void console_StripText(char* text);
