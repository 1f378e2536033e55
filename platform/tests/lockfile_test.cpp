// Directory locks (own, living, ended and foreign owners), temporary names, and the per-user
// temporary directory's refusals.
#include "platform/lockfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/ddio_file.h"
#include "tests/support/bytes.h"
#include "tests/support/tempdir.h"

namespace {

// Checks directory locks, temporary file names and the per-user temporary directory against real
// files, processes and environment variables. A lock is a file named .lock inside the directory,
// made of the characters LOCK and a 32-bit process id. The helper here builds that content, so a
// test can plant a lock for a chosen process or compare what acquiring wrote. A sleeping child
// process plays the living owner and, once killed and reaped, the ended one. The temporary
// directory test changes the process environment and puts it back at its end.
ks_test::Bytes lock_bytes(uint32_t pid) { return ks_test::Bytes().str("LOCK").u32(pid); }

// A child that lives until killed.
pid_t start_sleeper() {
  // The parent gets the child's id, or -1 when fork fails. Callers must check for a positive id
  // before using it, because kill with -1 would signal every process the user may signal.
  pid_t pid = fork();
  if (pid == 0) {
    pause();
    // Keeps the child from returning into the test runner if pause ever returns; _exit also skips
    // the exit handlers and stdio buffers inherited from the parent.
    _exit(0);
  }
  return pid;
}

TEST(LockFile, AcquireAndRelease) {
  ks_test::TempDir dir;
  std::string lock = dir.file(".lock");
  ASSERT_TRUE(ddio_AcquireLockFile(dir.path()));
  EXPECT_EQ(ks_test::read_file(lock), lock_bytes(ddio_GetCurrentProcessId()).as_string());
  ASSERT_TRUE(ddio_AcquireLockFile(dir.path())) << "a second time in one process";
  EXPECT_TRUE(ddio_ReleaseLockFile(dir.path()));
  EXPECT_FALSE(ks_test::file_exists(lock));
  EXPECT_TRUE(ddio_ReleaseLockFile(dir.path())) << "no lock left";
  // The trailing backslash must lead to the same lock: it is taken under one spelling and released
  // under the other.
  EXPECT_TRUE(ddio_AcquireLockFile(dir.path() + "\\"));
  EXPECT_TRUE(ddio_ReleaseLockFile(dir.path()));
}

TEST(LockFile, LivingOwnerKeepsItEndedOwnerLosesIt) {
  ks_test::TempDir dir;
  pid_t other = start_sleeper();
  ASSERT_GT(other, 0);
  dir.write(".lock", lock_bytes(static_cast<uint32_t>(other)).data());
  EXPECT_FALSE(ddio_AcquireLockFile(dir.path()));
  EXPECT_EQ(ddio_LockFileHolder(dir.path()), static_cast<uint32_t>(other)) << "named to the user";
  EXPECT_FALSE(ddio_ReleaseLockFile(dir.path())) << "not ours to release";
  EXPECT_EQ(ks_test::read_file(dir.file(".lock")), lock_bytes(static_cast<uint32_t>(other)).as_string());

  kill(other, SIGKILL);
  // Reaping matters: a killed child that has not been waited for still has its process id, so a
  // check by id could still find it.
  ASSERT_EQ(waitpid(other, nullptr, 0), other);
  EXPECT_EQ(ddio_LockFileHolder(dir.path()), 0u) << "an ended owner holds nothing";
  EXPECT_TRUE(ddio_AcquireLockFile(dir.path())) << "stale lock taken over";
  // Taking over a stale lock rewrites the file with our own id instead of leaving the ended
  // owner's.
  EXPECT_EQ(ks_test::read_file(dir.file(".lock")), lock_bytes(ddio_GetCurrentProcessId()).as_string());
  EXPECT_EQ(ddio_LockFileHolder(dir.path()), 0u) << "our own lock";
  EXPECT_TRUE(ddio_ReleaseLockFile(dir.path()));
  EXPECT_EQ(ddio_LockFileHolder(dir.path()), 0u) << "no lock";
}

// A lock file that cannot be understood blocks the directory rather than being taken as stale.
// "NOPE" plus four zero bytes has the right length of 8 but the wrong tag, while "LOCK\x01" has
// the right tag but only 5 bytes. Acquire and release both refuse and leave the content untouched.
// The holder is still 0, so a holder of 0 does not mean that the lock can be had.
TEST(LockFile, BadLockFilesAreNotTaken) {
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"foreign", "NOPE" + std::string(4, '\0')},
      {"short", "LOCK\x01"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    ks_test::TempDir dir;
    dir.write(".lock", c.content);
    EXPECT_FALSE(ddio_AcquireLockFile(dir.path())) << c.what;
    EXPECT_FALSE(ddio_ReleaseLockFile(dir.path())) << c.what;
    EXPECT_EQ(ks_test::read_file(dir.file(".lock")), c.content) << c.what;
    EXPECT_EQ(ddio_LockFileHolder(dir.path()), 0u) << c.what;
  }
  ks_test::TempDir dir;
  ASSERT_EQ(mkdir(dir.file(".lock").c_str(), 0700), 0);
  EXPECT_FALSE(ddio_AcquireLockFile(dir.path())) << "a directory";
  EXPECT_FALSE(ddio_ReleaseLockFile(dir.path())) << "a directory";
  ks_test::TempDir other;
  // The target is a valid lock with our own id, which would be accepted as a second acquire if the
  // link were followed. The refusal can therefore only come from .lock being a link.
  std::string target = other.write("target", lock_bytes(ddio_GetCurrentProcessId()).data());
  ks_test::TempDir linked;
  ASSERT_EQ(symlink(target.c_str(), linked.file(".lock").c_str()), 0);
  EXPECT_FALSE(ddio_AcquireLockFile(linked.path())) << "a link";
}

TEST(LockFile, NoDirectoryNoLock) {
  ks_test::TempDir dir;
  EXPECT_FALSE(ddio_AcquireLockFile(dir.file("missing")));
  std::string file = dir.write("file", "x");
  EXPECT_FALSE(ddio_AcquireLockFile(file));
}

TEST(TempFileName, FreshNamesOfTheRightForm) {
  ks_test::TempDir dir;
  std::set<std::string> names;
  const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const std::string start = dir.path() + "/kst";
  for (int i = 0; i < 50; i++) {
    std::filesystem::path p = ddio_MakeTempFileName(dir.path(), "kst");
    ASSERT_FALSE(p.empty());
    std::string name = p.string();
    // The 14 characters are ten random-looking ones and the four of ".tmp". The search below must
    // stop at index 10, the dot, which proves that the ten before it come from the alphabet.
    ASSERT_EQ(name.size(), start.size() + 14) << name;
    EXPECT_EQ(name.substr(0, start.size()), start);
    EXPECT_EQ(name.substr(start.size()).find_first_not_of(alphabet), 10u) << name;
    EXPECT_EQ(name.substr(start.size() + 10), ".tmp");
    EXPECT_TRUE(ks_test::file_exists(p.string())) << "created, so no one else can take it";
    struct stat st;
    ASSERT_EQ(lstat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    names.insert(p.string());
  }
  // The set drops duplicates, so 50 entries mean that no name came twice.
  EXPECT_EQ(names.size(), 50u);
  EXPECT_TRUE(ddio_MakeTempFileName(dir.file("missing"), "kst").empty());
}

TEST(UserTempDirectory, PrivateAndOurs) {
  const char* saved_runtime = getenv("XDG_RUNTIME_DIR");
  // Copied because a later setenv may invalidate the pointer getenv returned. The pointer itself
  // then only tells whether the variable was set at all.
  std::string runtime_copy = saved_runtime ? saved_runtime : "";
  const char* saved_tmp = getenv("TMPDIR");
  std::string tmp_copy = saved_tmp ? saved_tmp : "";

  ks_test::TempDir base;
  std::string own = base.file("own");
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  std::string open_dir = base.file("open");
  ASSERT_EQ(mkdir(open_dir.c_str(), 0700), 0);
  // A separate chmod is needed because the umask may strip bits from the mode given to mkdir.
  ASSERT_EQ(chmod(open_dir.c_str(), 0777), 0);
  std::string link = base.file("link");
  ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
  // A directory of another user: "/" when we are not root, else one given away.
  std::string foreign = "/";
  // Root owns "/", so for root it would not be foreign; but root may give a directory away with
  // chown.
  if (geteuid() == 0) {
    foreign = base.file("foreign");
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  std::string tmp = base.file("tmp");
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  std::string fallback = tmp + "/Kestrun3-" + std::to_string(geteuid());

  setenv("TMPDIR", tmp.c_str(), 1);
  struct Case {
    const char* what;
    std::string runtime;
    std::string expected;
  } cases[] = {
      {"runtime directory", own, own},       {"open to others", open_dir, fallback}, {"a link", link, fallback},
      {"another user's", foreign, fallback}, {"relative", "relative/dir", fallback},
  };
  // The runtime directory is used only when it is an absolute path to a real directory, owned by
  // us and closed to others. Each other case must end at the fallback under TMPDIR. The test never
  // creates that fallback, so the lstat after the loop shows that the call did.
  for (const auto& c : cases) {
    setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
    std::error_code ec;
    EXPECT_EQ(ddio_UserTempDirectory(ec).string(), c.expected) << c.what;
  }
  struct stat st;
  ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(chmod(fallback.c_str(), 0755), 0);
  unsetenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  EXPECT_EQ(ddio_UserTempDirectory(ec).string(), fallback);
  ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "our own directory is made private again";

  // Our fallback name taken by a link: refused.
  ASSERT_EQ(rmdir(fallback.c_str()), 0);
  // The link leads to a private directory of our own, so nothing but the link itself can be the
  // reason for the refusal.
  ASSERT_EQ(symlink(own.c_str(), fallback.c_str()), 0);
  EXPECT_TRUE(ddio_UserTempDirectory(ec).empty());
  EXPECT_TRUE(ec);

  if (saved_runtime)
    setenv("XDG_RUNTIME_DIR", runtime_copy.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  if (saved_tmp)
    setenv("TMPDIR", tmp_copy.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
