// Shared inside net/ only: the allowance that keeps warnings about datagrams from outside from
// flooding the log, and the "-netdebug" trace.
#pragma once

#include <cstdint>

// One junk warning's allowance: NW_WARNINGS_PER_SECOND records a second, the rest counted and
// reported as "(N more suppressed)" when the second is over, at the level of the most severe record
// left out (debug records that were left out make no warning).
struct nw_warning_limit {
  int64_t window_start = 0;
  int logged = 0;
  int suppressed = 0;
  int suppressed_severity = 0;
  const char* func = "";
  int line = 0;
};

// Logs a warning (or, with debug set, a debug line) about a datagram from outside unless this
// second's allowance is spent; true when it was within the allowance.
__attribute__((format(printf, 5, 6))) bool nw_junk_log(nw_warning_limit& limit, bool debug, const char* func, int line,
                                                       const char* fmt, ...);
#define NW_JUNK_WARNING(limit, ...) nw_junk_log((limit), false, __func__, __LINE__, __VA_ARGS__)
// The same allowance for what a sound peer sends now and then (a copy resent because an
// acknowledgement was lost, what was still on its way when a connection ended): no fault, so a
// debug line.
#define NW_JUNK_DEBUG(limit, ...) nw_junk_log((limit), true, __func__, __LINE__, __VA_ARGS__)

// Reports a finished second's suppressed count even when no further junk arrives.
void nw_flush_junk_log(nw_warning_limit& limit);

// Whether the "-netdebug" trace is open, and a line for it.
bool nw_NetdebugOpen();
__attribute__((format(printf, 1, 2))) void nw_NetdebugPrintf(const char* fmt, ...);
