// The process entry: hands the command line, joined into one string, to WinMain, and reports
// through Error whatever escapes it.
#include "platform/winmain.h"

int main(int argc, char** argv) {
  std::string cmdline = ks_JoinCommandLine(argc, argv);
  return ks_RunGuarded([&] { return WinMain(cmdline.c_str()); });
}
