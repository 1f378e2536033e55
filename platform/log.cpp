// Log set-up over spdlog. Each record is laid out here, as
//   "YYYY-MM-DD HH:MM:SS.mmm SEVER [tid] [function@line] message"
// and handed to a colour console sink (coloured only when standard output is a terminal) and,
// with "-logfile", to a file sink on "Kestrun3.log" that never rolls over.
#include "platform/log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/timer.h"

int Log_threshold = KS_LOG_INFO;

namespace {

std::shared_ptr<spdlog::logger> g_logger;
// Every kind of repeated record used so far, for log_ForgetRepeats.
log_repeat* g_repeats = nullptr;
std::shared_ptr<spdlog::sinks::stdout_color_sink_mt> g_console;

const char* severity_name(int severity) {
  switch (severity) {
    case KS_LOG_FATAL: return "FATAL";
    case KS_LOG_ERROR: return "ERROR";
    case KS_LOG_WARNING: return "WARN";
    case KS_LOG_INFO: return "INFO";
    case KS_LOG_DEBUG: return "DEBUG";
    case KS_LOG_VERBOSE: return "VERB";
    default: return "NONE";
  }
}

spdlog::level::level_enum spd_level(int severity) {
  switch (severity) {
    case KS_LOG_FATAL: return spdlog::level::critical;
    case KS_LOG_ERROR: return spdlog::level::err;
    case KS_LOG_WARNING: return spdlog::level::warn;
    case KS_LOG_INFO: return spdlog::level::info;
    case KS_LOG_DEBUG: return spdlog::level::debug;
    default: return spdlog::level::trace;
  }
}

// The logger used before SetupLogging runs (tests, early failures): console only.
spdlog::logger& logger() {
  if (!g_logger) {
    g_console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    g_console->set_pattern("%^%v%$");
    g_logger = std::make_shared<spdlog::logger>("ks", g_console);
    g_logger->set_level(spdlog::level::trace);
    g_logger->flush_on(spdlog::level::trace);
  }
  return *g_logger;
}

}  // namespace

void SetupLogging(int threshold, bool log_file, bool console_window) {
  (void)console_window;
  spdlog::logger& lg = logger();
  Log_threshold = threshold;
  if (log_file) {
    struct stat st;
    if (lstat("Kestrun3.log", &st) == 0 && S_ISREG(st.st_mode)) unlink("Kestrun3.log");
    try {
      auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>("Kestrun3.log", true);
      file->set_pattern("%v");
      lg.sinks().push_back(file);
    } catch (const spdlog::spdlog_ex& e) {
      // The game goes on without its log file.
      fprintf(stderr, "Kestrun3.log cannot be opened: %s\n", e.what());
    }
  }
}

void log_SetConsoleThreshold(int threshold) {
  logger();
  g_console->set_level(threshold <= KS_LOG_NONE ? spdlog::level::off : spd_level(threshold));
}

void log_Write(int severity, const char* func, int line, const char* fmt, ...) {
  char message[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(message, sizeof message, fmt, ap);
  va_end(ap);

  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  localtime_r(&tv.tv_sec, &tm);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);

  char record[2400];
  snprintf(record, sizeof record, "%s.%03d %-5s [%ld] [%s@%d] %s", stamp, static_cast<int>(tv.tv_usec / 1000),
           severity_name(severity), static_cast<long>(syscall(SYS_gettid)), func ? func : "", line, message);
  logger().log(spd_level(severity), record);
}

void log_Flush() {
  if (g_logger) g_logger->flush();
}

bool log_RepeatDue(log_repeat* kind, float now, int* left_out) {
  if (kind->written && now >= kind->written_at && now - kind->written_at < kind->every) {
    kind->left_out++;
    return false;
  }
  if (left_out) *left_out = kind->left_out;
  kind->left_out = 0;
  kind->written = true;
  kind->written_at = now;
  return true;
}

int log_RepeatOverdue(log_repeat* kind, float now) {
  if (kind->left_out == 0 || (now >= kind->written_at && now - kind->written_at < kind->every)) return 0;
  int left_out = 0;
  log_RepeatDue(kind, now, &left_out);
  return left_out;
}

void log_WriteRepeat(log_repeat* kind, int severity, const char* func, int line, const char* fmt, ...) {
  // Only the macros' kinds, which live as long as the program, are listed.
  if (!kind->listed) {
    kind->listed = true;
    kind->next = g_repeats;
    g_repeats = kind;
  }
  int left_out = 0;
  if (!log_RepeatDue(kind, timer_GetSeconds(), &left_out)) return;
  char message[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(message, sizeof message, fmt, ap);
  va_end(ap);
  if (left_out)
    log_Write(severity, func, line, "%s (and %d more since the last such line)", message, left_out);
  else
    log_Write(severity, func, line, "%s", message);
}

void log_ForgetRepeats() {
  for (log_repeat* kind = g_repeats; kind; kind = kind->next) {
    kind->written = false;
    kind->left_out = 0;
  }
}
