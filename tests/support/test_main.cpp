// The main of every test program. Before any test runs it selects SDL's headless drivers, keeps
// message boxes on stderr, keeps SIGINT and SIGTERM ending the program, and gives the process a
// private HOME and XDG_DATA_HOME, so that no test reads or writes the preference directory of the
// user running it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/support/tempdir.h"

namespace {

// Never destroyed: the process that made it removes it when it ends (ks_test::TempDir).
const ks_test::TempDir* g_home = nullptr;

// Runs once (SA_RESETHAND put the default back): the signal, raised again, ends the program as if
// no handler had been there.
void EndAsByDefault(int sig) { raise(sig); }

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("KS_NO_MESSAGEBOX", "1", 0);
  // SDL turns SIGINT and SIGTERM into quit events, which no test reads, once a test has started its
  // video or events, so a hung test program could be stopped only by SIGKILL. SDL installs its
  // handlers only over the default action: handlers that do the default keep it out for the whole
  // run (its hint against them would not, as SDL_Quit, which some fixtures call, forgets hints).
  // The game binaries that tests start get the default back at exec and install their own.
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction end {};
    end.sa_handler = EndAsByDefault;
    sigemptyset(&end.sa_mask);
    end.sa_flags = SA_RESETHAND;
    sigaction(sig, &end, nullptr);
  }
  // A death test's child, started again with the framework's internal flag, makes its fresh HOME
  // inside its parent's (the environment carries that one): the parent removes both, however the
  // child ends.
  bool death_test_child = false;
  for (int i = 1; i < argc; i++)
    if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) death_test_child = true;
  if (!getenv("KS_TEST_KEEP_HOME")) {
    const char* parent_home = getenv("HOME");
    const bool inside_parent = death_test_child && parent_home && std::strstr(parent_home, "/ks-test-home-");
    try {
      g_home = new ks_test::TempDir("ks-test-home", inside_parent ? parent_home : "");
      setenv("HOME", g_home->path().c_str(), 1);
      setenv("XDG_DATA_HOME", g_home->file(".local/share").c_str(), 1);
    } catch (const std::runtime_error&) {
      // No private home could be made: the tests keep the one they were given.
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
