// Data errors found while reading add-on tables, table pages and models: counted during an add-on
// load, and with "-datacheck" written to the report "datacheck.out" under a heading per add-on file.
#pragma once

// The report file the data check writes with "-datacheck", in the working directory.
constexpr const char* DATACHECK_REPORT_NAME = "datacheck.out";

// Counts one data error described by a printf-style format and its arguments (the text is cut at
// 1023 characters) and, with "-datacheck", writes it indented by two spaces to the report, opening
// the report at the first error. Does nothing while no data check runs; reading always goes on.
void mng_ReportDataError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Starts a data check: errors are counted from 0 from now on.
void mng_StartDataCheck();
// Names the add-on file being read; the report writes a heading when the name changes.
void mng_SetDataCheckFile(const char* name);
// Ends the data check: an open report gets "\nTotal errors: %d" and is closed (a later check opens
// it anew); errors are no longer counted.
void mng_EndDataCheck();
// Ends the data check of a load that stopped early: an open report is closed as it stands,
// without the total, and errors are no longer counted.
void mng_AbandonDataCheck();
// True while a data check runs.
bool mng_DataCheckRunning();
// Errors counted by the running or the last data check.
int mng_DataErrorCount();
