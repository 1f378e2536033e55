// Standard output redirected to a file that tests read in pieces.
#include "tests/support/console_tap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace ks_test {

// Redirects the process's standard output to a temporary file and reads it back in pieces. The
// constructor keeps a duplicate of the old descriptor, which the destructor puts back. Each take
// continues where the previous one stopped.
ConsoleTap::ConsoleTap() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ks-console-XXXXXX";
  file_ = mkstemp(pattern.data());
  if (file_ < 0) throw std::runtime_error("ConsoleTap: cannot make " + pattern);
  path_ = pattern;
  // Text buffered before the tap must leave now, or it would land in the file.
  std::fflush(stdout);
  saved_ = dup(STDOUT_FILENO);
  if (saved_ < 0 || dup2(file_, STDOUT_FILENO) < 0) {
    close(file_);
    unlink(path_.c_str());
    throw std::runtime_error("ConsoleTap: cannot redirect standard output");
  }
}

ConsoleTap::~ConsoleTap() {
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  close(file_);
  unlink(path_.c_str());
}

std::string ConsoleTap::take() {
  std::fflush(stdout);
  std::string text;
  char buffer[4096];
  for (;;) {
    // pread leaves the file offset alone; standard output shares it through dup2, so a moving read
    // would shift where later prints go.
    const ssize_t n = pread(file_, buffer, sizeof buffer, read_);
    if (n < 0) throw std::runtime_error("ConsoleTap: cannot read " + path_);
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    read_ += n;
  }
  return text;
}

std::vector<std::string> ConsoleLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  auto end_line = [&] {
    if (!line.empty()) lines.push_back(line);
    line.clear();
  };
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\n') {
      end_line();
    } else if (text[i] == '\b') {
      // The text before the backspaces is kept as a line: "ab\b\bcd" gives "ab" and "cd".
      end_line();
      while (i + 1 < text.size() && text[i + 1] == '\b') i++;
    } else {
      line += text[i];
    }
  }
  end_line();
  return lines;
}

}  // namespace ks_test
