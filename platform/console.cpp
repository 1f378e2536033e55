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

int Console_driver_index = CONSOLE_LINE;
bool Console_open = false;
uint32_t Console_app_flags = 0;

namespace {

bool Exit_handler_registered = false;
bool Console_closed = false;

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

int Line_width = 0;
char* Input_line = nullptr;
char* Command_buffer = nullptr;
int Cursor = 0;
int Escape_state = 0;  // 0 none, 1 after ESC, 2 inside a CSI sequence
bool Tty_changed = false;
struct termios Saved_tty;
int Saved_stdin_flags = -1;

void echo(const char* s) {
  fputs(s, stdout);
  fflush(stdout);
}

void line_backspace() {
  if (Cursor <= 0) return;
  Cursor--;
  if (Cursor < Line_width) memmove(Input_line + Cursor, Input_line + Cursor + 1, Line_width - Cursor);
  echo("\b \b");
}

void line_enter() {
  memcpy(Command_buffer, Input_line, Line_width + 4);
  echo("\n");
  memset(Input_line, 0, Line_width + 4);
  Cursor = 0;
}

void line_char(char c) {
  if (Cursor >= Line_width - 2) return;
  Input_line[Cursor++] = c;
  Input_line[Cursor] = 0;
  char s[2] = {c, 0};
  echo(s);
}

bool line_open() {
  Line_width = 80;
  Input_line = static_cast<char*>(calloc(Line_width + 4, 1));
  Command_buffer = static_cast<char*>(calloc(Line_width + 4, 1));
  Cursor = 0;
  Escape_state = 0;
  // Typed keys arrive one at a time and are echoed by the driver, not by the terminal.
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &Saved_tty) == 0) {
    struct termios raw = Saved_tty;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    Tty_changed = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  Saved_stdin_flags = fcntl(STDIN_FILENO, F_GETFL);
  if (Saved_stdin_flags != -1) fcntl(STDIN_FILENO, F_SETFL, Saved_stdin_flags | O_NONBLOCK);
  return Input_line && Command_buffer;
}

void line_close() {
  free(Input_line);
  free(Command_buffer);
  Input_line = Command_buffer = nullptr;
  Line_width = 0;
  if (Tty_changed) tcsetattr(STDIN_FILENO, TCSANOW, &Saved_tty);
  Tty_changed = false;
  if (Saved_stdin_flags != -1) fcntl(STDIN_FILENO, F_SETFL, Saved_stdin_flags);
  Saved_stdin_flags = -1;
}

void line_defer() {
  if (!Input_line) return;
  char buf[256];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    console_LineFeedBytes(buf, static_cast<int>(n));
  }
}

bool line_get_input(char* buf, int size) {
  if (!buf || size <= 0) return false;
  if (!Command_buffer) {
    buf[0] = 0;
    return false;
  }
  if (!Command_buffer[0]) return false;
  snprintf(buf, static_cast<size_t>(size), "%s", Command_buffer);
  Command_buffer[0] = 0;
  return true;
}

void line_puts(const char* text) { echo(text); }

void close_at_exit() { console_CloseOnce(); }

}  // namespace

console_driver Console_drivers[2] = {
    {quiet_open, quiet_close, quiet_defer, quiet_get_input, quiet_puts},
    {line_open, line_close, line_defer, line_get_input, line_puts},
};

void console_LineFeedBytes(const char* bytes, int count) {
  if (!Input_line) return;
  for (int i = 0; i < count; i++) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Arrow and function keys arrive as escape sequences; like the cursor keys of a window
    // console, they are ignored.
    if (Escape_state == 1) {
      Escape_state = (c == '[' || c == 'O') ? 2 : 0;
      continue;
    }
    if (Escape_state == 2) {
      if (c >= 0x40 && c <= 0x7e) Escape_state = 0;
      continue;
    }
    if (c == 27) {
      Escape_state = 1;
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
  if (!Console_open) return;
  char msg[769];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  console_StripText(msg);
  Console_drivers[Console_driver_index].puts(msg);
}

void console_OpenForFlags(uint32_t flags) {
  if (flags & APPFLAG_CONSOLE) {
    Console_closed = false;
    Console_driver_index = (flags & APPFLAG_SERVICE) ? CONSOLE_QUIET : CONSOLE_LINE;
    Console_open = Console_drivers[Console_driver_index].open();
  }
  Console_app_flags = flags;
  if (!Exit_handler_registered) {
    Exit_handler_registered = true;
    atexit(close_at_exit);
  }
}

void console_CloseOnce() {
  if (Console_closed) return;
  Console_closed = true;
  if (Console_app_flags & APPFLAG_CONSOLE) Console_drivers[Console_driver_index].close();
  Console_open = false;
}
