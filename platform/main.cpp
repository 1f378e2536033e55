// The process entry: hands the command line, joined into one string, to WinMain.
#include "platform/winmain.h"

int main(int argc, char** argv) {
  std::string cmdline = ks_JoinCommandLine(argc, argv);
  return WinMain(cmdline.c_str());
}
