// Fatal errors: Error reports the message and ends the program with exit status 1.
#pragma once

// Shows the formatted message (a box titled "<application> Error", or standard error when no box
// can be shown) and ends the program with status 1. Never returns.
[[noreturn]] void Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
