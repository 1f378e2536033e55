// File-system utilities: paths with either separator, file times, process liveness, the current
// directory and directory walking.
#include "platform/ddio_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/game_globals.h"
#include "tests/support/tempdir.h"

namespace {

// A slash is added only where the base does not already end in a separator. A backslash counts as
// one and is kept as it is, so "data\\" gives "data\\levels/x", and an empty base adds no leading
// slash.
TEST(JoinPath, JoinsWithOneSlash) {
  struct Case {
    const char* base;
    const char* a;
    const char* b;
    const char* out;
  } cases[] = {
      {"data", "levels", "one.lvl", "data/levels/one.lvl"},
      {"data/", "levels", nullptr, "data/levels"},
      {"data\\", "levels", "x", "data\\levels/x"},
      {"", "file", nullptr, "file"},
      {"/", "etc", nullptr, "/etc"},
      {"c", nullptr, nullptr, "c"},
  };
  for (const auto& c : cases) {
    char out[DDIO_MAX_PATH];
    // The first null ends the argument list. When c.b is null the list stops there and the last
    // nullptr is not looked at.
    ASSERT_TRUE(ddio_JoinPath(out, sizeof out, c.base, c.a, c.b, nullptr)) << c.out;
    EXPECT_STREQ(out, c.out);
  }
}

TEST(JoinPath, InPlaceAndTooLong) {
  char buf[16] = "dir";
  ASSERT_TRUE(ddio_JoinPath(buf, sizeof buf, buf, "name", nullptr));
  EXPECT_STREQ(buf, "dir/name");
  // The result would need 8 + 1 + 18 characters and a NUL, 28 bytes in a buffer of 16. Failure
  // leaves an empty string, not a cut path, even though the buffer was also the input.
  EXPECT_FALSE(ddio_JoinPath(buf, sizeof buf, buf, "a-much-longer-name", nullptr));
  EXPECT_STREQ(buf, "");
  char exact[9];
  EXPECT_TRUE(ddio_JoinPath(exact, sizeof exact, "dir", "name", nullptr));  // 8 characters and the NUL
  EXPECT_FALSE(ddio_JoinPath(exact, sizeof exact, "dir", "names", nullptr));
}

// The directory part runs through the last separator of either kind, and the extension starts at
// the last dot after it. So "a\\b/c.tar.gz" splits into "a\\b/", "c.tar" and ".gz", the dot in
// "dir.d/file" is ignored, and ".hidden" is all extension with an empty name.
TEST(SplitFilePath, EitherSeparator) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"data/levels/one.lvl", "data/levels/", "one", ".lvl"},
      {".\\error1.bgf", ".\\", "error1", ".bgf"},
      {"a\\b/c.tar.gz", "a\\b/", "c.tar", ".gz"},
      {"noext", "", "noext", ""},
      {"dir.d/file", "dir.d/", "file", ""},
      {"dir/.hidden", "dir/", "", ".hidden"},
      {"dir/", "dir/", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    char dir[DDIO_MAX_PATH], name[DDIO_MAX_PATH], ext[DDIO_MAX_PATH];
    ddio_SplitFilePath(c.path, dir, name, ext);
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
  char name[DDIO_MAX_PATH];
  // A null output pointer means that the caller does not want that part.
  ddio_SplitFilePath("x/y.z", nullptr, name, nullptr);
  EXPECT_STREQ(name, "y");
  // The name must have at least DDIO_MAX_PATH - 1 characters for the cut to be tested, so 400 has
  // to grow if that constant ever passes it.
  std::string long_name(400, 'n');
  ddio_SplitFilePath(long_name.c_str(), nullptr, name, nullptr);
  EXPECT_EQ(strlen(name), static_cast<size_t>(DDIO_MAX_PATH - 1));
}

TEST(FileTimes, CopiedTimesMakeTwoCopiesEqual) {
  ks_test::TempDir dir;
  std::string a = dir.write("a.bin", "same bytes");
  std::string b = dir.write("b.bin", "same bytes");
  std::string c = dir.write("c.bin", "other bytes!");
  // The old time on a.bin makes it differ from the newly written b.bin although both hold the same
  // 10 bytes.
  struct timespec old_times[2] = {{1000000, 5}, {1000000, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, a.c_str(), old_times, 0), 0);
  EXPECT_TRUE(ddio_FilesDiffer(a.c_str(), b.c_str()));
  // The destination comes first: b.bin takes over the time of a.bin.
  ddio_CopyFileTime(b.c_str(), a.c_str());
  EXPECT_FALSE(ddio_FilesDiffer(a.c_str(), b.c_str()));
  std::string b_backslash = dir.path() + "\\b.bin";
  EXPECT_FALSE(ddio_FilesDiffer(a.c_str(), b_backslash.c_str()));
  // With the times made equal, only the sizes are left to tell the files apart: 12 bytes against
  // 10.
  ddio_CopyFileTime(c.c_str(), a.c_str());
  EXPECT_TRUE(ddio_FilesDiffer(a.c_str(), c.c_str())) << "sizes differ";
  EXPECT_TRUE(ddio_FilesDiffer(a.c_str(), dir.file("missing").c_str()));
}

TEST(FileTimes, MissingSourceGivesUp) {
  ks_test::TempDir dir;
  std::string b = dir.write("b.bin", "x");
  struct stat before;
  ASSERT_EQ(stat(b.c_str(), &before), 0);
  // The target's time must stay as it was, to the nanosecond; a fallback to the current time would
  // show up in the comparison below.
  ddio_CopyFileTime(b.c_str(), dir.file("missing").c_str());
  struct stat after;
  ASSERT_EQ(stat(b.c_str(), &after), 0);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST(Files, DeleteAndLength) {
  ks_test::TempDir dir;
  std::string f = dir.write("f", std::string(1234, 'z'));
  FILE* stream = fopen(f.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(ddio_GetFileLength(stream), 1234);
  fclose(stream);
  EXPECT_EQ(ddio_GetFileLength(nullptr), -1);
  std::string with_backslash = dir.path() + "\\f";
  EXPECT_TRUE(ddio_DeleteFile(with_backslash.c_str()));
  // The plain path now fails because the backslash spelling above already removed this same file.
  EXPECT_FALSE(ddio_DeleteFile(f.c_str()));
}

TEST(Drives, OneRoot) {
  auto roots = ddio_ListLogicalDrives();
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0], "/");
  char* drives[4] = {};
  ASSERT_EQ(ddio_GetLogicalDrives(drives, 4), 1);
  EXPECT_STREQ(drives[0], "/");
  // The strings put into the array belong to the caller, who releases them with free().
  free(drives[0]);
  // With no room in the array the count is 0, not the number of roots that exist.
  EXPECT_EQ(ddio_GetLogicalDrives(drives, 0), 0);
}

TEST(ProcessAlive, LivingEndedAndReaped) {
  EXPECT_TRUE(ddio_IsProcessAlive(ddio_GetCurrentProcessId()));
  EXPECT_EQ(ddio_GetCurrentProcessId(), static_cast<uint32_t>(getpid()));
  EXPECT_FALSE(ddio_IsProcessAlive(0));
  // As a signed pid_t this is -1, which kill() takes as every process it may signal, just as it
  // takes 0 as the caller's own group. Neither names a single process, so both must count as not
  // alive.
  EXPECT_FALSE(ddio_IsProcessAlive(0xFFFFFFFFu));

  pid_t child = fork();
  if (child == 0) {
    // The child waits here until it is killed, so the liveness check in the parent cannot come too
    // late; _exit keeps it from ever running on into the test program.
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ddio_IsProcessAlive(static_cast<uint32_t>(child)));
  kill(child, SIGKILL);
  // Ended but not reaped yet: it has ended all the same.
  siginfo_t info;
  // Waits until the child has really ended, while WNOWAIT leaves it a zombie. A zombie still
  // accepts kill(pid, 0), so a check built on that alone would call it alive.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(ddio_IsProcessAlive(static_cast<uint32_t>(child)));
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(ddio_IsProcessAlive(static_cast<uint32_t>(child)));
}

TEST(CurrentDirectory, StoredAndRestored) {
  ks_test::TempDir dir;
  char here[BASE_DIRECTORY_SIZE];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ddio_StoreCurrentDir();
  char resolved[BASE_DIRECTORY_SIZE];
  // getcwd reports a path free of symbolic links, so the temporary directory has to be resolved
  // the same way before the two are compared.
  ASSERT_NE(realpath(dir.path().c_str(), resolved), nullptr);
  EXPECT_STREQ(Base_directory, resolved);
  // Moves away first, so that the restore has a real change of directory to make.
  ASSERT_EQ(chdir(here), 0);
  EXPECT_TRUE(ddio_RestoreCurrentDir());
  char now[BASE_DIRECTORY_SIZE];
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  EXPECT_STREQ(now, resolved);
  ASSERT_EQ(chdir(here), 0);
  snprintf(Base_directory, sizeof Base_directory, "%s", dir.file("missing").c_str());
  EXPECT_FALSE(ddio_RestoreCurrentDir());
  // Base_directory is a global shared with other tests; it must not go on naming the missing
  // directory.
  Base_directory[0] = '\0';
}

// The pattern has to match the whole name, so "three.ctl.bak" is out, and case counts, so
// "TWO.CTL" is out. The directory "sub.ctl" matches by name but is neither reported nor entered.
TEST(ForEachMatchingFile, WholeNamesOfRegularFilesOnly) {
  ks_test::TempDir dir;
  dir.write("one.ctl", "");
  dir.write("TWO.CTL", "");
  dir.write("three.ctl.bak", "");
  dir.write("sub.ctl/inner.ctl", "");
  std::vector<std::string> found;
  auto collect = [&](const std::filesystem::path& p) {
    EXPECT_EQ(p.parent_path(), std::filesystem::path(dir.path()));
    found.push_back(p.filename().string());
  };
  ddio_ForEachMatchingFile(dir.path(), ".*\\.ctl", collect);
  EXPECT_EQ(found, std::vector<std::string>{"one.ctl"});

  found.clear();
  ddio_ForEachMatchingFile(dir.path(), ".*\\.[cC][tT][lL]", collect);
  // A directory walk has no fixed order, so the names are sorted; capitals come before small
  // letters.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"TWO.CTL", "one.ctl"}));

  found.clear();
  // A missing directory, a file in place of a directory and a malformed pattern each end without a
  // call to the collector and without an exception reaching the caller.
  ddio_ForEachMatchingFile(dir.file("missing"), ".*", collect);
  ddio_ForEachMatchingFile(dir.file("one.ctl"), ".*", collect);
  ddio_ForEachMatchingFile(dir.path(), "(unclosed", collect);
  EXPECT_TRUE(found.empty());

  // Patterns the game uses for its temporary files and modules.
  dir.write("kssAbCdEfGhIj.tmp", "");
  dir.write("ksq0123456789.tmp", "");
  dir.write("ks.tmp", "");
  found.clear();
  // The third character must be one of the set: the 's' of "kssAb..." is, while the 'q' of
  // "ksq..." and the '.' of "ks.tmp" are not.
  ddio_ForEachMatchingFile(dir.path(), "ks[smocti].+\\.tmp", collect);
  EXPECT_EQ(found, std::vector<std::string>{"kssAbCdEfGhIj.tmp"});
}

TEST(ForEachMatchingFile, BackslashDirectory) {
  ks_test::TempDir dir;
  dir.write("sub/a.mnk", "");
  std::vector<std::string> found;
  ddio_ForEachMatchingFile(dir.path() + "\\sub", ".+\\.mnk",
                           [&](const std::filesystem::path& p) { found.push_back(p.string()); });
  // The path handed out has forward slashes throughout: the backslash is converted before the
  // walk, since POSIX would take it for part of a file name.
  EXPECT_EQ(found, std::vector<std::string>{dir.path() + "/sub/a.mnk"});
}

}  // namespace
