// The main of every test program. Before any test runs it selects SDL's headless drivers, keeps
// message boxes on stderr, and gives the process a private HOME and XDG_DATA_HOME, so that no test
// reads or writes the preference directory of the user running it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string g_home;

void remove_home() {
  if (!g_home.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(g_home, ec);
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("KS_NO_MESSAGEBOX", "1", 0);
  if (!getenv("KS_TEST_KEEP_HOME")) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ks-test-home-XXXXXX";
    if (mkdtemp(pattern.data())) {
      g_home = pattern;
      setenv("HOME", g_home.c_str(), 1);
      setenv("XDG_DATA_HOME", (g_home + "/.local/share").c_str(), 1);
      std::atexit(remove_home);
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
