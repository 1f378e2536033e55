// The crash-safe user-file writer: replacing keeps the file's permission bits and leaves no
// temporary, links are followed and stay links, a new file is refused over an existing name, and a
// directory that cannot take the temporary fails before anything changes. Saves cut off by a kill
// or a size limit are tested with the pilot file (menus/tests/pilot_file_test.cpp).
#include "platform/user_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/tempdir.h"

namespace {

int entries(const std::string& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) n++;
  return n;
}

TEST(UserFile, ReplacesInPlaceKeepingTheModeAndFollowingLinks) {
  ks_test::TempDir dir;
  const std::string path = dir.write("a.cfg", std::string("old"));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(uf_WriteFile(path, "new!", 4, false), UF_OK);
  EXPECT_EQ(ks_test::read_file(path), "new!");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(dir.path()), 1);

  // A chain of two links: the file at its end is replaced, the links stay.
  std::filesystem::create_symlink("a.cfg", dir.file("b.cfg"));
  std::filesystem::create_symlink(dir.file("b.cfg"), dir.file("c.cfg"));
  EXPECT_EQ(uf_ResolvePath(dir.file("c.cfg")), path);
  ASSERT_EQ(uf_WriteFile(dir.file("c.cfg"), "linked", 6, false), UF_OK);
  EXPECT_EQ(ks_test::read_file(path), "linked");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("c.cfg")));
  EXPECT_EQ(uf_TemporaryName(path), dir.file(".a.cfg.ks-tmp"));

  // A temporary left by a killed writer is replaced by the next write.
  dir.write(".a.cfg.ks-tmp", std::string("stale"));
  ASSERT_EQ(uf_WriteFile(path, "again", 5, false), UF_OK);
  EXPECT_EQ(entries(dir.path()), 3);
  EXPECT_FALSE(ks_test::file_exists(dir.file(".a.cfg.ks-tmp")));
}

TEST(UserFile, NewFilesAndFailures) {
  ks_test::TempDir dir;
  const std::string path = dir.file("new.cfg");
  ASSERT_EQ(uf_WriteFile(path, "one", 3, true), UF_OK);
  EXPECT_EQ(uf_WriteFile(path, "two", 3, true), UF_EXISTS);
  EXPECT_EQ(ks_test::read_file(path), "one");
  // An empty file is a file too.
  ASSERT_EQ(uf_WriteFile(dir.file("empty.cfg"), "", 0, false), UF_OK);
  EXPECT_TRUE(ks_test::file_exists(dir.file("empty.cfg")));
  EXPECT_EQ(uf_WriteFile(dir.file("missing/x.cfg"), "x", 1, false), UF_CANNOT_OPEN);
  EXPECT_EQ(entries(dir.path()), 2);
}

}  // namespace
