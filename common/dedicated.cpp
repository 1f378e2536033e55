// Dedicated-server detection and its console output.
#include "common/dedicated.h"

#include <cstdarg>
#include <cstdio>

#include "platform/args.h"

bool Dedicated_server = false;

void DetectDedicatedServer() { Dedicated_server = FindArgChar("-dedicated", 'd') != 0; }

void PrintDedicatedMessage(const char* format, ...) {
  if (!Dedicated_server) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}
