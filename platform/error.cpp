// Fatal errors. For now the message goes to standard error; message boxes come with the
// platform-services work.
#include "platform/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void Error(const char* fmt, ...) {
  char msg[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  fprintf(stderr, "Kestrun 3 Error: %s\n", msg);
  exit(1);
}
