// The settings database: its file in the preference directory, its reads and writes, the
// secondary view that writes the version keys, the missing preference directory, and the quit
// event that writes the file before the process ends.
#include "platform/appdatabase.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/game_globals.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "tests/support/tempdir.h"

namespace {

// Runs the settings database against the real file SDL_GetPrefPath leads to, and compares what
// comes back, or the file's whole text, with what was written. The fixture deletes that file
// around each test, so every database starts from its start-up keys. Most tests build a
// vkKSLnxDatabase in an inner scope and look at the file, or open a second database, once the
// first is destroyed. Reads and writes go to the current record, which create_record and
// lookup_record change. Code that ends the process runs in a forked child.
std::string settings_file() {
  char* pref = SDL_GetPrefPath(PREF_ORGANISATION, PREF_APPLICATION);
  std::string path = std::string(pref ? pref : "") + REGISTRY_FILE_NAME;
  SDL_free(pref);
  return path;
}

// Every test starts without a settings file and without the directory variables.
class SettingsDatabase : public ::testing::Test {
 protected:
  // Base_directory is a global and the environment outlasts a test, so both are cleared here;
  // otherwise a directory set by one test would show up in the next one's start-up keys.
  void SetUp() override {
    remove(settings_file().c_str());
    unsetenv("KS_LOCAL");
    unsetenv("KS_DIR");
    Base_directory[0] = '\0';
  }
  void TearDown() override { remove(settings_file().c_str()); }
};

TEST_F(SettingsDatabase, FirstRunWritesTheStartUpKeys) {
  setenv("KS_DIR", "/net/tables", 1);
  {
    vkKSLnxDatabase db;
    EXPECT_EQ(Database, &db);
  }
  // The inner scope has destroyed the database, which resets the global pointer as well.
  EXPECT_EQ(Database, nullptr);
  // The local directory is empty because SetUp cleared both of its sources, KS_LOCAL and
  // Base_directory.
  EXPECT_EQ(ks_test::read_file(settings_file()),
            "[Version]\n[Kestrun3]\n\"local directory\"=\"\"\n\"net directory\"=\"/net/tables\"\n");
}

TEST_F(SettingsDatabase, LocalDirectoryFromTheEnvironmentElseTheBaseDirectory) {
  snprintf(Base_directory, sizeof Base_directory, "/games/ks");
  {
    vkKSLnxDatabase db;
    char buf[300];
    int len = sizeof buf;
    ASSERT_TRUE(db.read("local directory", buf, &len));
    EXPECT_STREQ(buf, "/games/ks");
  }
  // KS_LOCAL now wins over the Base_directory still set above.
  setenv("KS_LOCAL", std::string(400, 'd').c_str(), 1);
  vkKSLnxDatabase db;
  char buf[400];
  int len = sizeof buf;
  ASSERT_TRUE(db.read("local directory", buf, &len));
  // The 400 characters come back as 271 though buf has room for more, so the limit is not the
  // caller's buffer.
  EXPECT_EQ(len, 271);
}

TEST_F(SettingsDatabase, SettingsSurviveARestart) {
  {
    vkKSLnxDatabase db;
    db.write("Detail", 3);
    db.write("Pilot", "Ace", 4);
    // This makes "Other" the current record, so "flag" lands there and not beside "Detail".
    db.create_record("Other");
    db.write("flag", 1);
  }
  vkKSLnxDatabase db;  // "Kestrun3" is current again
  int detail = 0;
  ASSERT_TRUE(db.read("Detail", &detail, 4));
  EXPECT_EQ(detail, 3);
  char pilot[16];
  int len = sizeof pilot;
  ASSERT_TRUE(db.read("pilot", pilot, &len));
  EXPECT_STREQ(pilot, "Ace");
  // Names match whatever their case, and a successful lookup makes the record current; the read of
  // "flag" below depends on it.
  EXPECT_TRUE(db.lookup_record("OTHER"));
  bool flag = false;
  ASSERT_TRUE(db.read("flag", &flag));
  EXPECT_TRUE(flag);
}

TEST_F(SettingsDatabase, Reads) {
  vkKSLnxDatabase db;
  db.write("value", 0x11223344);
  db.write("text", "0123456789abcdefghij", 21);

  uint32_t out4 = 0;
  uint16_t out2 = 0;
  uint8_t out1 = 0;
  ASSERT_TRUE(db.read("value", &out4, 4));
  ASSERT_TRUE(db.read("value", &out2, 2));
  ASSERT_TRUE(db.read("value", &out1, 1));
  // Narrower reads give the low bytes: 0x11223344 read as two bytes is 0x3344, as one byte 0x44.
  EXPECT_EQ(out4, 0x11223344u);
  EXPECT_EQ(out2, 0x3344u);
  EXPECT_EQ(out1, 0x44u);
  EXPECT_FALSE(db.read("value", &out4, 3)) << "unsupported size";
  EXPECT_FALSE(db.read("value", &out4, 8));

  out4 = 77;
  EXPECT_FALSE(db.read("missing", &out4, 4));
  // A failed read leaves the caller's variable alone, so callers can set a default beforehand.
  EXPECT_EQ(out4, 77u);
  bool b = true;
  EXPECT_FALSE(db.read("missing", &b));
  EXPECT_TRUE(b);

  // A long text read with a size: its first bytes, never more than the size asked.
  uint32_t from_text = 0;
  ASSERT_TRUE(db.read("text", &from_text, 4));
  // The characters "0123" are the bytes 30 31 32 33 (hex), which a little-endian machine reads as
  // 0x33323130.
  EXPECT_EQ(from_text, 0x33323130u);

  char small[5] = "zzzz";
  int len = sizeof small;
  ASSERT_TRUE(db.read("text", small, &len));
  EXPECT_STREQ(small, "0123");
  // Four characters and the terminator fill small, yet len reports the whole stored text, 20,
  // which lets a caller notice the cut.
  EXPECT_EQ(len, 20);

  char untouched[4] = "abc";
  len = sizeof untouched;
  EXPECT_FALSE(db.read("missing", untouched, &len));
  EXPECT_STREQ(untouched, "abc");
  EXPECT_EQ(len, 4);

  char dword_text[8];
  len = sizeof dword_text;
  ASSERT_TRUE(db.read("value", dword_text, &len));
  EXPECT_EQ(len, 3);
}

TEST_F(SettingsDatabase, VersionKeysWrittenThroughASecondViewSurvive) {
  {
    vkKSLnxDatabase db;
    db.write("before", 1);
    {
      vkLnxAppDatabase view(Database);
      // The view has a current record of its own: the lookup must come before the writes, and it
      // does not move the primary's.
      ASSERT_TRUE(view.lookup_record("Version"));
      view.write("Major", 1);
      view.write("Minor", 6);
      view.write("Build", 0);
      // The view's file already holds the primary's values.
      ASSERT_TRUE(view.lookup_record("Kestrun3"));
      int before = 0;
      EXPECT_TRUE(view.read("before", &before, 4));
    }
    // The primary's own key is still the current one.
    db.write("after", 2);
  }
  // Keys from both objects end up in one file, each under its own record and in the order written.
  EXPECT_EQ(ks_test::read_file(settings_file()),
            "[Version]\n\"Major\"=dword:1\n\"Minor\"=dword:6\n\"Build\"=dword:0\n[Kestrun3]\n"
            "\"local directory\"=\"\"\n\"net directory\"=\"\"\n\"before\"=dword:1\n\"after\"=dword:2\n");
}

TEST_F(SettingsDatabase, WithoutARegistryEveryOperationFails) {
  vkLnxAppDatabase none(nullptr);
  int v = 0;
  char text[4];
  int len = sizeof text;
  bool b = false;
  EXPECT_FALSE(none.create_record("K"));
  EXPECT_FALSE(none.lookup_record("K"));
  EXPECT_FALSE(none.read("a", &v, 4));
  EXPECT_FALSE(none.read("a", text, &len));
  EXPECT_FALSE(none.read("a", &b));
  EXPECT_FALSE(none.write("a", 1));
  EXPECT_FALSE(none.write("a", "x", 2));
}

TEST_F(SettingsDatabase, UserName) {
  vkKSLnxDatabase db;
  struct passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  std::string expected = pw->pw_name;
  char buf[260];
  size_t size = sizeof buf;
  db.get_user_name(buf, &size);
  EXPECT_EQ(std::string(buf), expected);
  EXPECT_EQ(size, expected.size());

  char tiny[2];
  size = sizeof tiny;
  db.get_user_name(tiny, &size);
  EXPECT_EQ(std::string(tiny), expected.substr(0, 1));
  // Only one character fits beside the terminator, but size still reports the full length of the
  // name.
  EXPECT_EQ(size, expected.size());
}

TEST_F(SettingsDatabase, NoPreferenceDirectoryEndsTheProgramWith43) {
  auto r = ks_test::run_in_child([] {
    // /dev/null is not a directory, so no preference path can be made below it. The variable
    // changes in the child only.
    setenv("XDG_DATA_HOME", "/dev/null/none", 1);
    vkKSLnxDatabase db;
  });
  EXPECT_EQ(r.exit_code, 43);
  EXPECT_EQ(r.err, "ERROR: Couldn't find preference directory!\n");
}

TEST_F(SettingsDatabase, QuitEventWritesTheSettingsFile) {
  // ks_Quit leaves through _exit, which runs no destructors, so the file has to be written before
  // that call and cannot wait for db to go out of scope.
  auto r = ks_test::run_in_child([] {
    vkKSLnxDatabase db;
    db.write("changed", 9);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDLEventFilter(nullptr, &quit);
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(ks_test::read_file(settings_file()).find("\"changed\"=dword:9\n"), std::string::npos);
}

}  // namespace
