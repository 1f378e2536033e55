// Runs a piece of a test in a forked child and reports how the child ended and what it printed,
// for code that ends the process (fatal errors, crashes, the quit event).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/support/tempdir.h"

namespace ks_test {

struct ChildResult {
  int exit_code = -1;  // the exit status, -1 when the child did not exit
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

// Forks; the child runs body with standard output and error sent to files, then exits with 0.
inline ChildResult run_in_child(const std::function<void()>& body) {
  TempDir dir;
  std::string out_path = dir.file("out"), err_path = dir.file("err");
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(out_path.c_str(), "w", stdout) || !freopen(err_path.c_str(), "w", stderr)) _exit(126);
    setvbuf(stderr, nullptr, _IONBF, 0);
    body();
    fflush(stdout);
    _exit(0);
  }
  ChildResult r;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

// Occurrences of needle in text.
inline int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) n++;
  return n;
}

}  // namespace ks_test
