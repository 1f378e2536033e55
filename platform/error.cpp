// Fatal errors, message boxes and the clipboard over SDL. A box that cannot be shown (no display,
// or KS_NO_MESSAGEBOX set) prints to standard error instead, so nothing ever waits for a click
// that cannot come.
#include "platform/error.h"

#include <SDL.h>
#include <strings.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/log.h"

char Message_caption[80] = "Message";

namespace {

// 2000 characters and the NUL.
constexpr size_t ERROR_TEXT_SIZE = 2001;
constexpr size_t MESSAGE_SIZE = 1024;

char g_error_text[ERROR_TEXT_SIZE] = "";
char g_error_title[64] = "";
char g_app_name[32] = "";
bool g_error_registered = false;
bool g_exit_handler_added = false;
bool g_in_error = false;

bool box_possible() {
  if (getenv("KS_NO_MESSAGEBOX")) return false;
  const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : getenv("SDL_VIDEODRIVER");
  if (driver && (strcasecmp(driver, "dummy") == 0 || strcasecmp(driver, "offscreen") == 0)) return false;
  return getenv("DISPLAY") || getenv("WAYLAND_DISPLAY");
}

// Texts written with Windows line ends are shown with plain line feeds.
std::string plain_lines(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; p++)
    if (!(p[0] == '\r' && p[1] == '\n')) out += *p;
  return out;
}

struct BoxButton {
  int id;
  const char* label;
};

// The buttons of a box type; two-part boxes add type 5, OK/Cancel.
std::vector<BoxButton> buttons_of(int type, bool two_part) {
  switch (type) {
    case MSGBOX_YESNO: return {{MSGBOX_IDYES, "Yes"}, {MSGBOX_IDNO, "No"}};
    case MSGBOX_YESNOCANCEL: return {{MSGBOX_IDYES, "Yes"}, {MSGBOX_IDNO, "No"}, {MSGBOX_IDCANCEL, "Cancel"}};
    case MSGBOX_ABORTRETRYIGNORE:
      return {{MSGBOX_IDABORT, "Abort"}, {MSGBOX_IDRETRY, "Retry"}, {MSGBOX_IDIGNORE, "Ignore"}};
    case MSGBOX_OKCANCEL:
      if (two_part) return {{MSGBOX_IDOK, "OK"}, {MSGBOX_IDCANCEL, "Cancel"}};
      return {{MSGBOX_IDOK, "OK"}};
    default: return {{MSGBOX_IDOK, "OK"}};
  }
}

// Shows one box and returns the button chosen; false in *shown when it went to standard error.
int show_box(const char* caption, const char* text, const std::vector<BoxButton>& buttons, Uint32 kind,
             bool* shown = nullptr) {
  std::string body = plain_lines(text);
  std::string title = plain_lines(caption);
  int fallback = buttons.back().id;
  if (box_possible()) {
    std::vector<SDL_MessageBoxButtonData> data;
    for (const auto& b : buttons) data.push_back({0, b.id, b.label});
    data.front().flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    data.back().flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    SDL_MessageBoxData box{kind,        nullptr, title.c_str(), body.c_str(), static_cast<int>(data.size()),
                           data.data(), nullptr};
    bool video = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (video) SDL_ShowCursor(SDL_ENABLE);
    int pressed = -1;
    int result = SDL_ShowMessageBox(&box, &pressed);
    if (video) SDL_ShowCursor(SDL_DISABLE);
    if (result == 0) {
      if (shown) *shown = true;
      return pressed < 0 ? fallback : pressed;
    }
  }
  fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
  fflush(stderr);
  if (shown) *shown = false;
  return fallback;
}

// Formats into the message buffer; a text that did not fit is announced by a box of its own.
int show_formatted(int type, const char* fmt, va_list ap) {
  char msg[MESSAGE_SIZE];
  int needed = vsnprintf(msg, sizeof msg, fmt, ap);
  if (needed >= static_cast<int>(sizeof msg))
    show_box(Message_caption, "The dialog that follows this one overflowed its text buffer.  The program may crash.",
             buttons_of(MSGBOX_OK, false), SDL_MESSAGEBOX_WARNING);
  return show_box(Message_caption, msg, buttons_of(type, false), SDL_MESSAGEBOX_INFORMATION);
}

}  // namespace

void InitErrorReporting() {
  g_error_registered = true;
  g_error_text[0] = '\0';
  snprintf(g_app_name, sizeof g_app_name, "%s", "Kestrun 3");
  snprintf(g_error_title, sizeof g_error_title, "%s", "Kestrun 3");
  if (!g_exit_handler_added) {
    g_exit_handler_added = true;
    atexit(ShowPendingError);
  }
}

void Error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (g_in_error) {
    // An Error while the program is already ending from one (an exit handler failed): show both
    // now; calling exit a second time is not allowed.
    char second[ERROR_TEXT_SIZE];
    vsnprintf(second, sizeof second, fmt, ap);
    va_end(ap);
    ShowPendingError();
    fprintf(stderr, "Error: %s\n", second);
    LOG_FATAL("Error: %s", second);
    log_Flush();
    _exit(EXIT_FATAL_ERROR);
  }
  g_in_error = true;
  static const char prefix[] = "Error: ";
  memcpy(g_error_text, prefix, sizeof prefix);
  vsnprintf(g_error_text + sizeof prefix - 1, sizeof g_error_text - (sizeof prefix - 1), fmt, ap);
  va_end(ap);
  snprintf(g_error_title, sizeof g_error_title, "%s Error", g_app_name);
  if (!g_error_registered) ShowPendingError();
  exit(EXIT_FATAL_ERROR);
}

void ShowPendingError() {
  if (!g_error_text[0]) return;
  bool shown = false;
  show_box(g_error_title, g_error_text, buttons_of(MSGBOX_OK, false), SDL_MESSAGEBOX_ERROR, &shown);
  if (!shown) {
    LOG_FATAL("%s", g_error_text);
    log_Flush();
  }
  // Shown once, whichever path comes first.
  g_error_text[0] = '\0';
}

void ShowMessage(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  show_formatted(MSGBOX_OK, fmt, ap);
  va_end(ap);
}

int ShowTypedMessage(int type, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int pressed = show_formatted(type, fmt, ap);
  va_end(ap);
  return pressed;
}

int ShowCaptionedMessageBox(int type, const char* caption, const char* text) {
  return show_box(caption ? caption : "", text ? text : "", buttons_of(type, false), SDL_MESSAGEBOX_INFORMATION);
}

int ShowTwoPartMessageBox(int type, const char* caption, const char* text, const char* detail) {
  std::string whole = std::string(text ? text : "") + "\r\n\r\n" + (detail ? detail : "");
  return show_box(caption ? caption : "", whole.c_str(), buttons_of(type, true), SDL_MESSAGEBOX_INFORMATION);
}

void CopyTextToClipboard(const char* text) {
  if (!text) return;
  std::string out;
  for (const char* p = text; *p; p++) {
    if (*p == '\n' && (p == text || p[-1] != '\r')) out += '\r';
    out += *p;
  }
  SDL_SetClipboardText(out.c_str());
}

void DebugHookNoOp() {}
