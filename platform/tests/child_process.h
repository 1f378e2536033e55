// Runs a piece of a test in a child process and reports how the child ended and what it printed:
// in a forked child, for code that ends the process (fatal errors, crashes, the quit event), or in
// a new run of the test program, for code that must not inherit what this process has set up.
// Neither waits for ever: a child still running at the limit is killed and the test fails.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace ks_test {

struct ChildResult {
  int exit_code = -1;      // the exit status, -1 when the child did not exit
  int signal = 0;          // the signal that ended it, 0 when it exited
  bool timed_out = false;  // still running at the limit, so killed
  std::string out;
  std::string err;
};

// Fails the calling test for a child (named by what) that was still running at the limit and was
// killed, with what it had printed.
inline void fail_as_hung(const std::string& what, int timeout_ms, const ChildResult& r) {
  ADD_FAILURE() << what << " had not ended after " << timeout_ms << " ms and was killed; its output:\n"
                << r.out << "its errors:\n"
                << r.err;
}

// Forks; the child runs body with standard output and error sent to files, then exits with 0. The
// parent waits up to timeout_ms: a child still running then is killed (SIGKILL) and reaped, its
// result marked timed_out, and the calling test fails with what the child had printed.
inline ChildResult run_in_child(const std::function<void()>& body, int timeout_ms = CHILD_WAIT_MS) {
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
  if (pid < 0) {
    ADD_FAILURE() << "run_in_child: fork failed";
    return r;
  }
  int status = 0;
  const ChildWait how = wait_for_child(pid, &status, timeout_ms);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  if (how == ChildWait::no_child) {
    ADD_FAILURE() << "run_in_child: the child " << pid << " could not be waited for";
    return r;
  }
  r.timed_out = how == ChildWait::killed;
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  if (r.timed_out) fail_as_hung("run_in_child: the child", timeout_ms, r);
  return r;
}

// Set in the environment of a new run of the test program to the test it runs (run_in_new_program).
inline constexpr const char* NEW_PROGRAM_TEST_VARIABLE = "KS_TEST_NEW_PROGRAM";

// Runs body in a new run of this test program (fork and exec), started for the calling test alone
// in work_dir (empty: the caller's working directory): for code that must not inherit this
// process's state. Mesa's software rasteriser is such state: SDL keeps its EGL display, and with it
// the rasteriser's threads, from the first OpenGL set-up to the end of the process; a forked child
// inherits the display but not its threads, and its first draw waits for them for ever. The new run
// goes through the calling test again up to this call, so what the test does before it must do no
// harm twice, and a test makes one such call; there the call runs body and ends that run with
// status 0. Files that body writes by relative name land in work_dir; the run's $TMPDIR is a
// directory of this process, removed after it. The result, the limit and the failure are
// run_in_child's; standard output also holds the framework's own lines.
inline ChildResult run_in_new_program(const std::string& work_dir, const std::function<void()>& body,
                                      int timeout_ms = CHILD_WAIT_MS) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = std::string(info->test_suite_name()) + "." + info->name();
  const char* running = getenv(NEW_PROGRAM_TEST_VARIABLE);
  if (running && test == running) {
    body();
    fflush(stdout);
    fflush(stderr);
    _exit(0);
  }
  // The run's temporary directories (its private HOME among them) go inside one of this process,
  // so that nothing stays behind however the run ends.
  const TempDir scratch("ks-new-program");
  ProcessOptions options;
  options.cwd = work_dir;
  options.timeout_ms = timeout_ms;
  options.env = {{NEW_PROGRAM_TEST_VARIABLE, test}, {"TMPDIR", scratch.path()}};
  const ProcessResult p = run_process("/proc/self/exe", {"--gtest_filter=" + test}, options);
  ChildResult r;
  r.exit_code = p.exit_code;
  r.signal = p.signal;
  r.timed_out = p.timed_out;
  r.out = p.out;
  r.err = p.err;
  if (r.timed_out) fail_as_hung("run_in_new_program: the run of " + test, timeout_ms, r);
  return r;
}

// Occurrences of needle in text.
inline int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) n++;
  return n;
}

}  // namespace ks_test
