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

// One kind of record that can come every frame (a physics note, a stranger's connections): written
// at most once every `every` seconds, the next one written carrying the count of those left out
// meanwhile, so a burst costs a line a period. Zero past `every`; one thread uses it; static storage
// when log_WriteRepeat writes it (it lists it for log_ForgetRepeats).
struct log_repeat {
  float every;       // least seconds between two records written
  float written_at;  // when the last one was written
  int left_out;      // records held back since then
  bool written;      // one was written since the last reset
  bool listed;       // linked into the list log_ForgetRepeats walks
  log_repeat* next;
};

// Whether a record of this kind may be written at `now` (seconds of any steady clock): the first
// always, then once `every` seconds have passed since the last one written, or the clock went back
// (a new run). True also hands the number held back since (to left_out, when not null) and starts
// counting anew; false counts the record as left out.
bool log_RepeatDue(log_repeat* kind, float now, int* left_out);
// The number left out when the period after the last record written is over, and then counts that
// report as the period's record: a caller that checks every frame prints the end of a burst
// promptly. 0 (nothing changes) while the period runs or when nothing was left out.
int log_RepeatOverdue(log_repeat* kind, float now);
// Writes a record of this kind when due at timer_GetSeconds(), followed by " (and N more since the
// last such line)" when N were left out. The macros below test the threshold first.
void log_WriteRepeat(log_repeat* kind, int severity, const char* func, int line, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
// Forgets when each kind log_WriteRepeat wrote was last written, and its count (tests; a new run).
void log_ForgetRepeats();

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

// A record written at most once every `seconds` from this call site (see log_repeat).
#define KS_LOG_REPEAT_AT(sev, seconds, ...)                                                           \
  do {                                                                                                \
    static log_repeat ks_repeat_{(seconds), 0, 0, false, false, nullptr};                             \
    if ((sev) <= Log_threshold) log_WriteRepeat(&ks_repeat_, (sev), __func__, __LINE__, __VA_ARGS__); \
  } while (0)

#define LOG_WARNING_EVERY(seconds, ...) KS_LOG_REPEAT_AT(KS_LOG_WARNING, (seconds), __VA_ARGS__)
