// The game's log: printf-style records with a severity and the name of the writing function.
// A record above the threshold costs one comparison and is never formatted. Only log.cpp knows
// the logging library behind it.
#pragma once

// Severities; a record is written when its severity is at or below the threshold (0 writes nothing).
enum ks_log_severity {
  KS_LOG_NONE = 0,
  KS_LOG_FATAL = 1,
  KS_LOG_ERROR = 2,
  KS_LOG_WARNING = 3,
  KS_LOG_INFO = 4,
  KS_LOG_DEBUG = 5,
  KS_LOG_VERBOSE = 6,
};

// The current threshold; 4 (info) until SetupLogging sets it.
extern int Log_threshold;

// Configures the log once, before any other record: the console sink always, the file
// "Kestrun3.log" in the current directory (replaced) when log_file is true. console_window has no
// effect on this platform: the console is standard output already.
void SetupLogging(int threshold, bool log_file, bool console_window);

// Records below this severity stay off the console sink (they still reach the log file); the
// default lets every record through. A dedicated server's console is the operator's: it keeps the
// warnings and worse there unless "-loglevel" asks for more.
void log_SetConsoleThreshold(int threshold);

// Writes one record unconditionally (the macros test the threshold first). func names the writer.
void log_Write(int severity, const char* func, int line, const char* fmt, ...) __attribute__((format(printf, 4, 5)));

// Flushes every sink (before the process ends without running exit handlers).
void log_Flush();

#define KS_LOG_AT(sev, ...)                                                        \
  do {                                                                             \
    if ((sev) <= Log_threshold) log_Write((sev), __func__, __LINE__, __VA_ARGS__); \
  } while (0)

#define LOG_FATAL(...) KS_LOG_AT(KS_LOG_FATAL, __VA_ARGS__)
#define LOG_ERROR(...) KS_LOG_AT(KS_LOG_ERROR, __VA_ARGS__)
#define LOG_WARNING(...) KS_LOG_AT(KS_LOG_WARNING, __VA_ARGS__)
#define LOG_INFO(...) KS_LOG_AT(KS_LOG_INFO, __VA_ARGS__)
#define LOG_DEBUG(...) KS_LOG_AT(KS_LOG_DEBUG, __VA_ARGS__)
#define LOG_VERBOSE(...) KS_LOG_AT(KS_LOG_VERBOSE, __VA_ARGS__)
