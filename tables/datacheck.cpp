// Data-error reporting. For now each error is counted and logged; the "-datacheck" report file
// and the add-on headings come with the add-on tables.
#include "tables/datacheck.h"

#include <cstdarg>
#include <cstdio>

#include "platform/log.h"

namespace {
int g_data_errors = 0;
}

void mng_ReportDataError(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_data_errors++;
  LOG_WARNING("Data error: %s", text);
}
