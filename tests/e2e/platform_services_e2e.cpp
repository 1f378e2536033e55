// The built game and its settings file: a first run writes the start-up keys, settings already in
// the file survive a run, and without a preference directory the game ends with status 43.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/base_dir.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

const std::string kSettingsDir = "/Brimlok Entertainment/Kestrun 3";

// Options that run the game in home, with the table file (one empty page) it needs to start.
ks_test::ProcessOptions options_for(const ks_test::TempDir& home) {
  ks_test::write_minimal_base_dir(home.path());
  ks_test::ProcessOptions o;
  o.env = {{"XDG_DATA_HOME", home.path()}, {"XDG_RUNTIME_DIR", home.path()}, {"KS_NO_MESSAGEBOX", "1"},
           {"SDL_VIDEODRIVER", "dummy"},   {"SDL_AUDIODRIVER", "dummy"},     {"KS_DIR", "/srv/tables"}};
  o.cwd = home.path();
  return o;
}

TEST(PlatformServices, FirstRunWritesTheSettingsFile) {
  ks_test::TempDir home;
  auto r = ks_test::run_process(KS_GAME_BINARY, {}, options_for(home));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ks_test::read_file(home.path() + kSettingsDir + "/.Kestrun3Registry"),
            "[Version]\n[Kestrun3]\n\"local directory\"=\"\"\n\"net directory\"=\"/srv/tables\"\n");
}

TEST(PlatformServices, SettingsInTheFileSurviveARun) {
  ks_test::TempDir home;
  std::string file = home.write("Brimlok Entertainment/Kestrun 3/.Kestrun3Registry",
                                "[Version]\n\"Major\"=dword:1\n[Kestrun3]\n\"Detail\"=dword:3\r\n"
                                "\"Default_pilot\"=\"ace.plt\"\n[Other]\n\"x\"=\"y\"");
  auto r = ks_test::run_process(KS_GAME_BINARY, {}, options_for(home));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ks_test::read_file(file),
            "[Version]\n\"Major\"=dword:1\n[Kestrun3]\n\"Detail\"=dword:3\n\"Default_pilot\"=\"ace.plt\"\n"
            "\"local directory\"=\"\"\n\"net directory\"=\"/srv/tables\"\n[Other]\n\"x\"=\"y\"\n");
}

TEST(PlatformServices, NoPreferenceDirectoryEndsWith43) {
  ks_test::TempDir home;
  auto o = options_for(home);
  o.env.push_back({"XDG_DATA_HOME", "/dev/null/none"});
  auto r = ks_test::run_process(KS_GAME_BINARY, {}, o);
  EXPECT_EQ(r.exit_code, 43);
  EXPECT_NE(r.err.find("ERROR: Couldn't find preference directory!\n"), std::string::npos) << r.err;
}

}  // namespace
