// The crash handler. Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) run it on an
// alternate stack: it writes a text dump "ks-crash.dmp" (signal, fault address, backtrace) into the
// per-user temporary directory, says where it is, and re-raises the signal so the process still
// ends by it. Everything it does after installation is async-signal-safe.
#pragma once

#include <csignal>

// File name of the crash dump.
constexpr const char* CRASH_DUMP_NAME = "ks-crash.dmp";

// Finds the dump directory, sets up the alternate stack of the calling thread and installs the
// handler for the fatal signals. May be called again (after the environment changed, in tests).
void InstallCrashHandler();
// The signal handler. A crash while it runs is passed on to the system. When the dump cannot be
// written it says why on standard error and ends the process with status 1.
void CrashHandler(int sig, siginfo_t* info, void* context);
