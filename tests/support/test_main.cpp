// The main of every test program. Before any test runs it selects SDL's headless drivers, keeps
// message boxes on stderr, and gives the process a private HOME and XDG_DATA_HOME, so that no test
// reads or writes the preference directory of the user running it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

std::string g_home;
pid_t g_home_owner = 0;

// Only by the process that made it: a child forked from it that ends by exit() leaves it alone.
void remove_home() {
  if (!g_home.empty() && getpid() == g_home_owner) {
    std::error_code ec;
    std::filesystem::remove_all(g_home, ec);
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("KS_NO_MESSAGEBOX", "1", 0);
  // A death test's child, started again with the framework's internal flag, makes its fresh HOME
  // inside its parent's (the environment carries that one): the parent removes both, however the
  // child ends.
  bool death_test_child = false;
  for (int i = 1; i < argc; i++)
    if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) death_test_child = true;
  if (!getenv("KS_TEST_KEEP_HOME")) {
    const char* tmp = getenv("TMPDIR");
    const char* parent_home = getenv("HOME");
    const bool inside_parent = death_test_child && parent_home && std::strstr(parent_home, "/ks-test-home-");
    std::string pattern =
        std::string(inside_parent ? parent_home : (tmp && *tmp ? tmp : "/tmp")) + "/ks-test-home-XXXXXX";
    if (mkdtemp(pattern.data())) {
      g_home = pattern;
      g_home_owner = getpid();
      setenv("HOME", g_home.c_str(), 1);
      setenv("XDG_DATA_HOME", (g_home + "/.local/share").c_str(), 1);
      std::atexit(remove_home);
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
