// Data errors found while reading table pages, models and add-on tables: counted, and with
// "-datacheck" written to a report.
#pragma once

// Counts one data error described by a printf-style format and its arguments; reading goes on.
void mng_ReportDataError(const char* format, ...) __attribute__((format(printf, 1, 2)));
