// Text console drivers of a dedicated server. A server has no window, so the line driver reads the
// operator's typing from standard input (non-canonical when it is a terminal) and applies the line
// editing rules itself: a line is at most width - 2 characters, Backspace erases, Enter hands the
// line over, other keys are ignored.
#include "platform/console.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/application.h"

int console_DriverIndex = CONSOLE_LINE;
bool console_IsOpen = false;
uint32_t console_AppFlags = 0;

namespace {

bool g_exit_handler_registered = false;
bool g_console_closed = false;

// ---- quiet driver ----

bool quiet_open() {
  fputs("Kestrun 3 Dedicated Server\n", stdout);
  fputs("Running in quiet mode.\n", stdout);
  fputs("To Administer, you must telnet in to the dedicated server.\n", stdout);
  fflush(stdout);
  return true;
}
void quiet_close() {}
void quiet_defer() {}
bool quiet_get_input(char* buf, int size) {
  if (buf && size > 0) buf[0] = 0;
  return false;
}
void quiet_puts(const char*) {}

// ---- line driver ----

int g_line_width = 0;
char* g_input_line = nullptr;
char* g_command_buffer = nullptr;
int g_cursor = 0;
int g_escape_state = 0;  // 0 none, 1 after ESC, 2 inside a CSI sequence
bool g_tty_changed = false;
struct termios g_saved_tty;
int g_saved_stdin_flags = -1;

void echo(const char* s) {
  fputs(s, stdout);
  fflush(stdout);
}

void line_backspace() {
  if (g_cursor <= 0) return;
  g_cursor--;
  if (g_cursor < g_line_width) memmove(g_input_line + g_cursor, g_input_line + g_cursor + 1, g_line_width - g_cursor);
  echo("\b \b");
}

void line_enter() {
  memcpy(g_command_buffer, g_input_line, g_line_width + 4);
  echo("\n");
  memset(g_input_line, 0, g_line_width + 4);
  g_cursor = 0;
}

void line_char(char c) {
  if (g_cursor >= g_line_width - 2) return;
  g_input_line[g_cursor++] = c;
  g_input_line[g_cursor] = 0;
  char s[2] = {c, 0};
  echo(s);
}

bool line_open() {
  g_line_width = 80;
  g_input_line = static_cast<char*>(calloc(g_line_width + 4, 1));
  g_command_buffer = static_cast<char*>(calloc(g_line_width + 4, 1));
  g_cursor = 0;
  g_escape_state = 0;
  // Typed keys arrive one at a time and are echoed by the driver, not by the terminal.
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved_tty) == 0) {
    struct termios raw = g_saved_tty;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    g_tty_changed = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  g_saved_stdin_flags = fcntl(STDIN_FILENO, F_GETFL);
  if (g_saved_stdin_flags != -1) fcntl(STDIN_FILENO, F_SETFL, g_saved_stdin_flags | O_NONBLOCK);
  return g_input_line && g_command_buffer;
}

void line_close() {
  free(g_input_line);
  free(g_command_buffer);
  g_input_line = g_command_buffer = nullptr;
  g_line_width = 0;
  if (g_tty_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tty);
  g_tty_changed = false;
  if (g_saved_stdin_flags != -1) fcntl(STDIN_FILENO, F_SETFL, g_saved_stdin_flags);
  g_saved_stdin_flags = -1;
}

void line_defer() {
  if (!g_input_line) return;
  char buf[256];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    console_LineFeedBytes(buf, static_cast<int>(n));
  }
}

bool line_get_input(char* buf, int size) {
  if (!buf || size <= 0) return false;
  if (!g_command_buffer) {
    buf[0] = 0;
    return false;
  }
  if (!g_command_buffer[0]) return false;
  snprintf(buf, static_cast<size_t>(size), "%s", g_command_buffer);
  g_command_buffer[0] = 0;
  return true;
}

void line_puts(const char* text) { echo(text); }

void close_at_exit() { console_CloseOnce(); }

}  // namespace

console_driver console_Drivers[2] = {
    {quiet_open, quiet_close, quiet_defer, quiet_get_input, quiet_puts},
    {line_open, line_close, line_defer, line_get_input, line_puts},
};

void console_LineFeedBytes(const char* bytes, int count) {
  if (!g_input_line) return;
  for (int i = 0; i < count; i++) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Arrow and function keys arrive as escape sequences; like the cursor keys of a window
    // console, they are ignored.
    if (g_escape_state == 1) {
      g_escape_state = (c == '[' || c == 'O') ? 2 : 0;
      continue;
    }
    if (g_escape_state == 2) {
      if (c >= 0x40 && c <= 0x7e) g_escape_state = 0;
      continue;
    }
    if (c == 27) {
      g_escape_state = 1;
    } else if (c == '\n' || c == '\r') {
      line_enter();
    } else if (c == 8 || c == 127) {
      line_backspace();
    } else if (c >= 32 && c < 127) {
      line_char(static_cast<char>(c));
    }
  }
}

void console_StripText(char* text) {
  char* out = text;
  for (const char* in = text; *in;) {
    unsigned char c = static_cast<unsigned char>(*in);
    if (c == 1) {
      // A colour code: the marker and up to three colour bytes, never past the end of the text.
      in++;
      for (int k = 0; k < 3 && *in; k++) in++;
      continue;
    }
    // Carriage return and backspace are dropped too: text from players must not be able to
    // overwrite what the console already shows.
    if (std::isalnum(c) || std::ispunct(c) || c == ' ' || c == '\n') *out++ = static_cast<char>(c);
    in++;
  }
  *out = 0;
}

void console_Printf(const char* fmt, ...) {
  if (!console_IsOpen) return;
  char msg[769];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  console_StripText(msg);
  console_Drivers[console_DriverIndex].puts(msg);
}

void console_OpenForFlags(uint32_t flags) {
  if (flags & APPFLAG_CONSOLE) {
    g_console_closed = false;
    console_DriverIndex = (flags & APPFLAG_SERVICE) ? CONSOLE_QUIET : CONSOLE_LINE;
    console_IsOpen = console_Drivers[console_DriverIndex].open();
  }
  console_AppFlags = flags;
  if (!g_exit_handler_registered) {
    g_exit_handler_registered = true;
    atexit(close_at_exit);
  }
}

void console_CloseOnce() {
  if (g_console_closed) return;
  g_console_closed = true;
  if (console_AppFlags & APPFLAG_CONSOLE) console_Drivers[console_DriverIndex].close();
  console_IsOpen = false;
}
