// Standard output sent to a private file while the object lives and read back piece by piece, so
// that a test sees what was printed between two points of the code it drives (a dedicated server's
// lines between the steps of a start-up or a level load). Free of the test framework: failures
// throw std::runtime_error.
#pragma once

#include <string>
#include <vector>

namespace ks_test {

class ConsoleTap {
 public:
  // Flushes standard output and points it at a new temporary file.
  ConsoleTap();
  // Flushes standard output, points it back where it was and removes the file.
  ~ConsoleTap();
  ConsoleTap(const ConsoleTap&) = delete;
  ConsoleTap& operator=(const ConsoleTap&) = delete;

  // What was printed since the last call (since the tap began for the first).
  std::string take();

 private:
  int saved_ = -1;
  int file_ = -1;
  long read_ = 0;
  std::string path_;
};

// The lines a console shows for text printed to it in turn: every line feed ends a line and a run
// of backspaces erases the line before it and begins the next; empty lines are left out.
std::vector<std::string> ConsoleLines(const std::string& text);

}  // namespace ks_test
