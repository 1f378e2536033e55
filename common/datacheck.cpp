// The data check: while add-on tables load, every data error is counted and, with "-datacheck" on
// the command line, written to "datacheck.out" under a heading that names the add-on file.
#include "common/datacheck.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/args.h"
#include "platform/log.h"

namespace {

constexpr int DATACHECK_NAME_LEN = 260;
constexpr int DATACHECK_TEXT_LEN = 1024;

struct data_check_state {
  bool running = false;
  int errors = 0;
  FILE* report = nullptr;
  char file[DATACHECK_NAME_LEN] = "";   // the add-on file being read
  char named[DATACHECK_NAME_LEN] = "";  // the add-on file the report last named, "" none
};
data_check_state g_check;

void copy_text(char* dest, const char* text) {
  size_t n = text ? strnlen(text, DATACHECK_NAME_LEN - 1) : 0;
  if (n) memcpy(dest, text, n);
  dest[n] = 0;
}

}  // namespace

void mng_ReportDataError(const char* format, ...) {
  if (!g_check.running) return;
  g_check.errors++;
  if (FindArg("-datacheck") == 0) return;
  char text[DATACHECK_TEXT_LEN];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (!g_check.report) {
    g_check.report = fopen(DATACHECK_REPORT_NAME, "w");
    if (!g_check.report) {
      LOG_WARNING("Couldn't open %s to report a data error.", DATACHECK_REPORT_NAME);
      return;
    }
    g_check.named[0] = 0;
  }
  if (strcmp(g_check.file, g_check.named) != 0) {
    if (g_check.named[0]) fputs("\n\n", g_check.report);
    fprintf(g_check.report, "Errors in addon file <%s>:\n\n", g_check.file);
    copy_text(g_check.named, g_check.file);
  }
  fprintf(g_check.report, "  %s", text);
}

void mng_StartDataCheck() {
  g_check.running = true;
  g_check.errors = 0;
}

void mng_SetDataCheckFile(const char* name) { copy_text(g_check.file, name); }

void mng_EndDataCheck() {
  if (g_check.report) fprintf(g_check.report, "\nTotal errors: %d", g_check.errors);
  mng_AbandonDataCheck();
}

void mng_AbandonDataCheck() {
  if (g_check.report) {
    fclose(g_check.report);
    g_check.report = nullptr;
  }
  g_check.running = false;
}

bool mng_DataCheckRunning() { return g_check.running; }

int mng_DataErrorCount() { return g_check.errors; }
