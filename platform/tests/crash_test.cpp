// The crash handler in children that crash: the dump it leaves, the message, and the signal the
// child still dies by; and the two ways it cannot write a dump.
#include "platform/crash.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "platform/tests/child_process.h"
#include "tests/support/tempdir.h"

namespace {

using ks_test::run_in_child;

// A write to a page that allows no access: a real fault, with a known address.
void fault_on(volatile char* page) { page[0] = 1; }

// Each way of dying gets its own child, because a crash ends the process it happens in. The parent
// then checks what is left: the signal, the stderr text and the dump.
TEST(CrashHandler, LeavesADumpAndDiesByTheSignal) {
  struct Case {
    const char* what;
    int sig;
    void (*crash)();
  } cases[] = {
      {"raised SIGSEGV", SIGSEGV, [] { raise(SIGSEGV); }}, {"abort", SIGABRT, [] { abort(); }},
      {"raised SIGFPE", SIGFPE, [] { raise(SIGFPE); }},    {"raised SIGBUS", SIGBUS, [] { raise(SIGBUS); }},
      {"raised SIGILL", SIGILL, [] { raise(SIGILL); }},
  };
  for (const auto& c : cases) {
    // A fresh directory per case keeps the dump of an earlier crash from passing for this one's.
    ks_test::TempDir dir;
    std::string dump = dir.file("ks-crash.dmp");
    auto r = run_in_child([&] {
      setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
      InstallCrashHandler();
      c.crash();
    });
    EXPECT_EQ(r.signal, c.sig) << c.what;
    EXPECT_EQ(r.err, "Unexpected error: Crash dump file written to: " + dump + "\nYou can attach it to a bug report.\n")
        << c.what;
    std::string text = ks_test::read_file(dump);
    // The " (" after the number makes it match whole: signal 6 would not be found in "signal: 60
    // (".
    EXPECT_NE(text.find("signal: " + std::to_string(c.sig) + " ("), std::string::npos) << c.what;
    EXPECT_NE(text.find("backtrace:\n"), std::string::npos) << c.what;
    struct stat st;
    ASSERT_EQ(stat(dump.c_str(), &st), 0) << c.what;
    // The mask drops the file-type bits of st_mode; what remains must be read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
  }
}

TEST(CrashHandler, RealFaultRecordsItsAddress) {
  ks_test::TempDir dir;
  // Mapped before the child starts, so the child faults at the same address that the parent later
  // prints into the expected line.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  auto r = run_in_child([&] {
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    InstallCrashHandler();
    fault_on(static_cast<volatile char*>(page));
  });
  munmap(page, 4096);
  EXPECT_EQ(r.signal, SIGSEGV);
  char address[32];
  snprintf(address, sizeof address, "address: %p\n", page);
  EXPECT_NE(ks_test::read_file(dir.file("ks-crash.dmp")).find(address), std::string::npos);
}

TEST(CrashHandler, DumpPathThatIsALinkIsRefused) {
  ks_test::TempDir dir;
  std::string target = dir.file("elsewhere");
  // The link dangles. Opening it for creation would make the target, so the target's absence below
  // shows that the link was not followed.
  ASSERT_EQ(symlink(target.c_str(), dir.file("ks-crash.dmp").c_str()), 0);
  auto r = run_in_child([&] {
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    InstallCrashHandler();
    raise(SIGSEGV);
  });
  // Without a dump the child ends with exit code 1, not by the signal it raised.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Unexpected error: Could not create crash dump file, error code: 28\n");  // ELOOP
  EXPECT_FALSE(ks_test::file_exists(target));
}

TEST(CrashHandler, NoUsableDirectory) {
  ks_test::TempDir dir;
  std::string file = dir.write("plain-file", "x");
  auto r = run_in_child([&] {
    // With this variable gone the handler turns to TMPDIR, which names a plain file; a path below
    // that fails with ENOTDIR, whose text ends the expected message.
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", file.c_str(), 1);  // nothing can be made below a file
    InstallCrashHandler();
    raise(SIGSEGV);
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "Unexpected error: Could not find temporary directory to write crash dump file into: Not a directory\n");
}

}  // namespace
