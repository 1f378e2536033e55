// Opening files: the search order over the extension table, the search directories and the
// archives; names found without regard to case; both separators; cf_Exists and the name helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "files/tests/files_fixture.h"

using ks_test::hog_text;

namespace {

std::string content(CFILE* f) { return read_chars(f); }

}  // namespace

class CfileOpen : public FilesTest {};

TEST_F(CfileOpen, DirectoryPartOpensOnlyRelativeToWorkingDirectory) {
  dir_.write("search/abc.bgf", "from search");
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("search")));
  ASSERT_NE(mount("a.hog", {hog_text("abc.bgf", "from archive")}), 0);

  EXPECT_EQ(cf_Open("textures/abc.bgf", "rb"), nullptr);
  dir_.write("textures/abc.bgf", "from cwd");
  for (const char* name : {"textures/abc.bgf", "textures\\abc.bgf", "TEXTURES\\ABC.BGF"}) {
    SCOPED_TRACE(name);
    CFILE* f = cf_Open(name, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(content(f), "from cwd");
    EXPECT_EQ(f->lib_handle, -1);
    cf_Close(f);
  }
}

TEST_F(CfileOpen, SearchDirectoriesRunInPathOrderNotRegistrationOrder) {
  // Element by element, ".../x/y" sorts before ".../x-y" (a plain text comparison would not).
  dir_.write("game/x-y/t.tga", "x-y");
  dir_.write("game/x/y/t.tga", "x/y");
  dir_.write("game/b/t.tga", "b");
  dir_.write("game/b/u.tga", "b");
  dir_.write("game/a/u.tga", "a");
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("game/x-y")));
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("game/x/y")));
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("game/b")));
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("game\\a")));

  // Sorted, the directories are a, b, x/y, x-y; as plain text x-y would precede x/y, because '-'
  // has a lower code than '/'. So u.tga is taken from a, and t.tga from b until it is deleted
  // there, then from x/y.
  CFILE* u = cf_Open("u.tga", "rb");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(content(u), "a");
  cf_Close(u);
  CFILE* t = cf_Open("t.tga", "rb");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(content(t), "b");
  cf_Close(t);
  std::remove(dir_.file("game/b/t.tga").c_str());
  t = cf_Open("t.tga", "rb");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(content(t), "x/y");
  cf_Close(t);
}

TEST_F(CfileOpen, DiskHidesArchiveAndExistsTellsWhichOne) {
  dir_.write("data/table.gam", "disk");
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("data")));
  ASSERT_NE(mount("a.hog", {hog_text("table.gam", "archive"), hog_text("only.gam", "x")}), 0);

  CFILE* f = cf_Open("table.gam", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->lib_handle, -1);
  EXPECT_EQ(f->lib_offset, 0);
  EXPECT_EQ(content(f), "disk");
  cf_Close(f);
  // The result is 1 for a file on disk, which wins when an archive holds the name too, 2 for an
  // archive entry and 0 for neither.
  EXPECT_EQ(cf_Exists("table.gam"), 1);
  EXPECT_EQ(cf_Exists("ONLY.GAM"), 2);
  EXPECT_EQ(cf_Exists("none.gam"), 0);

  std::remove(dir_.file("data/table.gam").c_str());
  f = cf_Open("table.gam", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_NE(f->lib_handle, -1);
  EXPECT_EQ(content(f), "archive");
  cf_Close(f);
}

TEST_F(CfileOpen, WritesGoToTheWorkingDirectoryInTheCallersCase) {
  dir_.write("data/Out.txt", "old");
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("data")));
  // Opening for writing does not search for an existing file: a match without regard to case would
  // have hit data/Out.txt and overwritten it.
  CFILE* f = cf_Open("Out.TXT", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->flags, CF_WRITING);
  cf_WriteBytes("new", 3, f);
  cf_Close(f);
  EXPECT_EQ(ks_test::read_file(dir_.file("Out.TXT")), "new");
  EXPECT_EQ(ks_test::read_file(dir_.file("data/Out.txt")), "old");
}

TEST_F(CfileOpen, ModeFlags) {
  dir_.write("data/f.txt", "x");
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("data")));
  ASSERT_NE(mount("a.hog", {hog_text("e.txt", "y")}), 0);
  struct Case {
    const char* name;
    const char* mode;
    int flags;
  } cases[] = {
      {"f.txt", "rb", 0}, {"f.txt", "rt", CF_TEXT},    {"e.txt", "rt", CF_TEXT},
      {"e.txt", "rb", 0}, {"w.txt", "wb", CF_WRITING}, {"w.txt", "wt", CF_WRITING | CF_TEXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.mode);
    CFILE* f = cf_Open(c.name, c.mode);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->flags, c.flags);
    cf_Close(f);
  }
  // The file exists, so the failure comes from the mode alone.
  EXPECT_EQ(cf_Open("f.txt", ""), nullptr);
  EXPECT_EQ(cf_Open("f.txt", nullptr), nullptr);
}

TEST_F(CfileOpen, DeletedSearchDirectoryFallsBackToWorkingDirectory) {
  dir_.write("gone/f.txt", "in gone");
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("gone")));
  // The directory is removed only after registration, because cf_AddSearchPath refuses one that
  // does not exist.
  std::filesystem::remove_all(dir_.file("gone"));
  dir_.write("f.txt", "in cwd");
  CFILE* f = cf_Open("f.txt", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(content(f), "in cwd");
  cf_Close(f);
}

TEST_F(CfileOpen, RegisteringOneDirectoryTwiceKeepsOneEntry) {
  dir_.write("d/a.txt", "a");
  dir_.write("d/m.dll", "m");
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("d")));
  // The same directory, written differently, now registered with extensions: it no longer takes
  // part in the plain search, which a second entry would.
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("d") + "//", {".dll"}));
  // The second registration replaced the first instead of adding to it: a.txt is on disk, but its
  // directory now serves .dll names.
  EXPECT_EQ(cf_Open("a.txt", "rb"), nullptr);
  CFILE* f = cf_Open("M.DLL", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(content(f), "m");
  cf_Close(f);

  EXPECT_FALSE(cf_AddSearchPath(dir_.file("missing")));
  EXPECT_FALSE(cf_AddSearchPath(dir_.file("d/a.txt")));
}

TEST_F(CfileOpen, ExtensionTableComesFirst) {
  dir_.write("plain/m.dll", "plain");
  dir_.write("mods/m.dll", "mods");
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("plain")));
  // Extensions are compared without case, so .DLL covers m.dll and sends its lookup to mods ahead
  // of the plain directories.
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("mods"), {".DLL", ""}));
  CFILE* f = cf_Open("m.dll", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(content(f), "mods");
  cf_Close(f);
}

TEST_F(CfileOpen, BareNamesResolveWithoutRegardToCase) {
  dir_.write("Data/Level1.D3L", "level");
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("data")));  // the directory itself differs in case
  for (const char* name : {"level1.d3l", "LEVEL1.D3L", "Level1.D3L"}) {
    SCOPED_TRACE(name);
    CFILE* f = cf_Open(name, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(cf_GetLength(f), 5);  // the length of the file found, not of the name asked for
    EXPECT_EQ(content(f), "level");
    // The name stored in the file is the path as spelled on disk, with Data rather than the data
    // that was registered.
    EXPECT_EQ(std::string(f->name), dir_.file("Data/Level1.D3L"));
    cf_Close(f);
  }
  // A file created after the directory was listed is still found.
  EXPECT_EQ(cf_Open("later.txt", "rb"), nullptr);
  dir_.write("Data/LATER.TXT", "later");
  CFILE* f = cf_Open("later.txt", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(content(f), "later");
  cf_Close(f);
}

TEST_F(CfileOpen, DirectoryIsNotAFile) {
  ASSERT_TRUE(std::filesystem::create_directories(dir_.file("data/sub")));
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("data")));
  // The name does exist in the search directory, so rejecting it takes a check of what kind of
  // entry it is.
  EXPECT_EQ(cf_Open("sub", "rb"), nullptr);
  EXPECT_EQ(cf_Exists("sub"), 0);
}

TEST_F(CfileOpen, ExistsReportsAccessDeniedAsPresent) {
  dir_.write("data/locked.txt", "x");
  // Both directories must be open to other users, or the lookup would be stopped before it reaches
  // the file with mode 0.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir_.file("data").c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir_.file("data/locked.txt").c_str(), 0), 0);
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("data")));
  // Root reads everything: take an ordinary user's rights for the two lookups.
  bool dropped = geteuid() == 0;
  if (dropped) {
    ASSERT_EQ(seteuid(65534), 0);
  }
  // The answers are stored and checked later, so that root rights are back before a check can
  // fail. seteuid changes only the effective id, which lets the process return to 0.
  int locked = cf_Exists("locked.txt");
  int missing = cf_Exists("missing.txt");
  if (dropped) {
    ASSERT_EQ(seteuid(0), 0);
  }
  EXPECT_EQ(locked, 1);
  EXPECT_EQ(missing, 0);
}

TEST_F(CfileOpen, MissAnsweredFromTheListingStillSeesFilesAddedLater) {
  dir_.write("data/a.txt", "a");
  ASSERT_TRUE(cf_AddSearchPath(dir_.file("data")));
  // A wrong starting value shows whether the failed open sets errno itself; a miss answered from a
  // listing need not make a system call that does.
  errno = EACCES;
  EXPECT_EQ(cf_Open("b.txt", "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  // The case differs from the name asked for, so trying the exact path is not enough; the listing
  // used for the earlier miss has to be renewed.
  dir_.write("data/B.TXT", "b");
  CFILE* f = cf_Open("b.txt", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(cf_ReadChar(f), 'b');
  cf_Close(f);
}

TEST_F(CfileOpen, FindRealFileName) {
  dir_.write("d/Sub/MixedCase.Txt", "x");
  struct Case {
    const char* name;
    const char* directory;
    const char* expected;
  } cases[] = {
      {"Sub/MixedCase.Txt", "d", "MixedCase.Txt"},  // exists as written: returned unchanged
      {"Sub/mixedcase.txt", "d", "MixedCase.Txt"},
      {"MIXEDCASE.TXT", "d/Sub", "MixedCase.Txt"},
      {"nothing.txt", "d/Sub", ""},
      {"mixedcase.txt", "d/none", ""},
      {"sub/mixedcase.txt", "d", ""},  // the parent part is not resolved
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.directory);
    // The result is the last element only, without the directory part, and an empty path when
    // nothing matches or the directory is missing.
    EXPECT_EQ(cf_FindRealFileName(c.name, dir_.file(c.directory)).string(), c.expected);
  }
}

TEST(CfileSafePath, RefusesNamesThatLeaveTheirDirectory) {
  // Both separators count. A name is refused when it is empty or absolute, starts with a drive
  // letter, or has an element that is exactly two dots. So ..foo passes, while a/.. is refused
  // even though it does not climb above its start.
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {
      {"level1.d3l", true}, {"missions/a.mn3", true}, {"a\\b.txt", true},   {"..foo", true},     {"foo..", true},
      {"", false},          {"/etc/passwd", false},   {"\\windows", false}, {"C:evil", false},   {"c:\\evil", false},
      {"..", false},        {"../x", false},          {"a/../../x", false}, {"a\\..\\x", false}, {"a/..", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cf_IsSafeRelativePath(c.name), c.safe);
  }
  // The length 7 keeps the NUL inside the string; built from the literal alone it would end after
  // the first letter, and the two dots would go unseen.
  EXPECT_FALSE(cf_IsSafeRelativePath(std::string("a\0/../b", 7)));
}
