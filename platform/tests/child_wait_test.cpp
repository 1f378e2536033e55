// The test helpers that wait for a child process (platform/tests/child_process.h,
// tests/support/process.h): each returns what the child did, and none waits past its limit for a
// child that never ends; such a child is killed, reaped, and the wait reports it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/tests/child_process.h"
#include "tests/support/process.h"

namespace {

// Never returns (nor ends by itself).
[[noreturn]] void hang() {
  for (;;) pause();
}

// Whether pid has been reaped: no child of this process by that number remains.
bool reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST(ChildWait, WaitForChildGivesTheEndOrKillsAtTheLimit) {
  struct Case {
    const char* what;
    void (*body)();
    int timeout_ms;
    ks_test::ChildWait how;
    bool exited;
    int code;  // the exit status, or the signal that ended it
  };
  const Case cases[] = {
      {"exits", [] { _exit(7); }, ks_test::CHILD_WAIT_MS, ks_test::ChildWait::ended, true, 7},
      {"dies by a signal", [] { raise(SIGABRT); }, ks_test::CHILD_WAIT_MS, ks_test::ChildWait::ended, false, SIGABRT},
      {"never ends", hang, 200, ks_test::ChildWait::killed, false, SIGKILL},
      {"never ends, no time given", hang, 0, ks_test::ChildWait::killed, false, SIGKILL},
  };
  for (const Case& c : cases) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      c.body();
      _exit(0);
    }
    int status = -1;
    EXPECT_EQ(ks_test::wait_for_child(pid, &status, c.timeout_ms), c.how) << c.what;
    if (c.exited) {
      ASSERT_TRUE(WIFEXITED(status)) << c.what;
      EXPECT_EQ(WEXITSTATUS(status), c.code) << c.what;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
      EXPECT_EQ(WTERMSIG(status), c.code) << c.what;
    }
    EXPECT_TRUE(reaped(pid)) << c.what;
  }
  // Not a child of this process (its parent's id): nothing to wait for, nothing killed.
  EXPECT_EQ(ks_test::wait_for_child(getppid(), nullptr, 100), ks_test::ChildWait::no_child);
}

ks_test::ChildResult g_hung;

TEST(ChildWait, RunInChildFailsTheTestAndKillsAChildThatNeverEnds) {
  EXPECT_NONFATAL_FAILURE(g_hung = ks_test::run_in_child(hang, 200),
                          "run_in_child: the child had not ended after 200 ms and was killed");
  EXPECT_TRUE(g_hung.timed_out);
  EXPECT_EQ(g_hung.signal, SIGKILL);

  const ks_test::ChildResult ended = ks_test::run_in_child([] { printf("done\n"); });
  EXPECT_FALSE(ended.timed_out);
  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_EQ(ended.out, "done\n");
}

TEST(ChildWait, RunForkedReportsAChildThatNeverEnds) {
  EXPECT_EQ(ks_test::run_forked([] { return 5; }), 5);
  EXPECT_EQ(ks_test::run_forked([] { return raise(SIGABRT); }), -SIGABRT);
  EXPECT_EQ(ks_test::run_forked(
                [] {
                  hang();
                  return 0;
                },
                200),
            ks_test::FORKED_CHILD_HUNG);
}

// A program that closes its outputs and runs on is still held to the run's limit.
TEST(ChildWait, ProcessRunnersEndAProgramThatClosesItsOutputsAndRunsOn) {
  const std::string script = "echo begun; exec >&- 2>&-; sleep 1000";
  ks_test::ProcessOptions options;
  options.timeout_ms = 1000;
  const ks_test::ProcessResult run = ks_test::run_process("/bin/sh", {"-c", script}, options);
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.signal, SIGKILL);

  ks_test::ChildProcess child("/bin/sh", {"-c", script});
  std::string line;
  ASSERT_TRUE(child.read_line(&line, ks_test::CHILD_WAIT_MS));
  EXPECT_EQ(line, "begun");
  const ks_test::ProcessResult end = child.wait(200);
  EXPECT_TRUE(end.timed_out);
  EXPECT_EQ(end.signal, SIGKILL);
  EXPECT_TRUE(child.ended());
}

// Set by the calling test only, never by the new run that goes through the test again.
int g_set_here = 0;

TEST(ChildWait, RunInNewProgramStartsAfresh) {
  if (!getenv(ks_test::NEW_PROGRAM_TEST_VARIABLE)) g_set_here = 1;
  const ks_test::TempDir dir("ks-new-program-test");
  const ks_test::ChildResult run = ks_test::run_in_new_program(dir.path(), [] {
    printf("pid %d, the value %d\n", static_cast<int>(getpid()), g_set_here);
    FILE* f = fopen("written", "w");
    if (f) fclose(f);
  });
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.out.find("pid " + std::to_string(getpid()) + ","), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(", the value 0\n"), std::string::npos) << "nothing of this process inherited\n" << run.out;
  EXPECT_TRUE(ks_test::file_exists(dir.file("written"))) << "relative names land in the directory given";
}

ks_test::ChildResult g_hung_run;

TEST(ChildWait, RunInNewProgramFailsTheTestAndKillsARunThatNeverEnds) {
  EXPECT_NONFATAL_FAILURE(g_hung_run = ks_test::run_in_new_program("", hang, 1000), "had not ended after 1000 ms");
  EXPECT_TRUE(g_hung_run.timed_out);
  EXPECT_EQ(g_hung_run.signal, SIGKILL);
}

}  // namespace
