// Dedicated-server detection and its console output.
#include "common/dedicated.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/args.h"
#include "platform/console.h"

bool Dedicated_server = false;
void (*Dedicated_remote_output)(const char* text, int length) = nullptr;

void DetectDedicatedServer() { Dedicated_server = FindArgChar("-dedicated", 'd') != 0; }

void PrintDedicatedMessage(const char* format, ...) {
  if (!Dedicated_server) return;
  char text[DEDICATED_MESSAGE_LEN + 1];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (console_IsOpen) {
    console_Printf("%s", text);
  } else {
    // Before the console opens (and in tests) the text goes to standard output as it is.
    fputs(text, stdout);
    fflush(stdout);
  }
  if (!Dedicated_remote_output) return;
  char remote[DEDICATED_REMOTE_LEN + 1];
  int n = 0;
  for (const char* p = text; *p && n < DEDICATED_REMOTE_LEN; p++) {
    if (*p == '\n') {
      if (n + 2 > DEDICATED_REMOTE_LEN) break;
      remote[n++] = '\r';
    }
    remote[n++] = *p;
  }
  remote[n] = 0;
  Dedicated_remote_output(remote, n);
}
