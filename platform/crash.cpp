// The crash handler. The dump path and every text it may print are prepared at installation;
// inside the handler only open, write, close, backtrace into a fixed array, and the signal calls
// are used, since the crashed program may hold any lock (the allocator's among them).
#include "platform/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/error.h"
#include "platform/lockfile.h"
#include "platform/winmain.h"

namespace {

constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int BACKTRACE_DEPTH = 64;
constexpr size_t ALT_STACK_SIZE = 128 * 1024;

alignas(16) char Alt_stack[ALT_STACK_SIZE];
char g_dump_path[4096] = "";
// Why no dump directory was found, when that is so.
char g_dir_error[256] = "";
volatile sig_atomic_t g_crash_guard = 0;

// A small writer into a fixed buffer: texts and numbers only, no allocation, no locale.
struct Text {
  char buf[1024];
  size_t len = 0;
  Text& put(const char* s) {
    while (s && *s && len < sizeof buf - 1) buf[len++] = *s++;
    buf[len] = '\0';
    return *this;
  }
  Text& num(uintptr_t v, int base) {
    char digits[32];
    int n = 0;
    do {
      unsigned d = static_cast<unsigned>(v % static_cast<unsigned>(base));
      digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
      v /= static_cast<unsigned>(base);
    } while (v && n < 32);
    while (n > 0 && len < sizeof buf - 1) buf[len++] = digits[--n];
    buf[len] = '\0';
    return *this;
  }
};

void write_all(int fd, const char* data, size_t len, bool* ok) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *ok = false;
      return;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
}

// The stderr form of a message box under the caption the crash handler sets.
void say(const Text& message) {
  Text t;
  t.put(Message_caption).put(": ").put(message.buf).put("\n");
  bool ok = true;
  write_all(STDERR_FILENO, t.buf, t.len, &ok);
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void set_caption(const char* text) {
  size_t i = 0;
  for (; text[i] && i < sizeof Message_caption - 1; i++) Message_caption[i] = text[i];
  Message_caption[i] = '\0';
}

// Ends the process by the signal with the system's own action.
void pass_on(int sig) {
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void InstallCrashHandler() {
  std::error_code ec;
  std::string dir = ddio_UserTempDirectory(ec).string();
  g_dump_path[0] = '\0';
  g_dir_error[0] = '\0';
  if (dir.empty() || dir.size() + strlen(CRASH_DUMP_NAME) + 2 > sizeof g_dump_path) {
    std::string why = ec ? ec.message() : std::string("path too long");
    strncpy(g_dir_error, why.c_str(), sizeof g_dir_error - 1);
  } else {
    std::string path = dir + "/" + CRASH_DUMP_NAME;
    memcpy(g_dump_path, path.c_str(), path.size() + 1);
  }

  // The first backtrace call loads the unwinder; done here so the handler never has to.
  void* frames[2];
  backtrace(frames, 2);

  stack_t ss{};
  ss.ss_sp = Alt_stack;
  ss.ss_size = sizeof Alt_stack;
  sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_sigaction = CrashHandler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : CRASH_SIGNALS) sigaction(sig, &sa, nullptr);
}

void CrashHandler(int sig, siginfo_t* info, void*) {
  if (g_crash_guard) {
    pass_on(sig);
    return;
  }
  g_crash_guard = 1;
  set_caption("Unexpected error");

  if (!g_dump_path[0]) {
    Text t;
    t.put("Could not find temporary directory to write crash dump file into: ").put(g_dir_error);
    say(t);
    _exit(1);
  }
  int fd = open(g_dump_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    Text t;
    t.put("Could not create crash dump file, error code: ").num(static_cast<uintptr_t>(errno), 16);
    say(t);
    _exit(1);
  }
  fchmod(fd, 0600);

  Text head;
  head.put("Kestrun 3 crash dump\nversion: ")
      .num(KS_VERSION_MAJOR, 10)
      .put(".")
      .num(KS_VERSION_MINOR, 10)
      .put(".")
      .num(KS_VERSION_BUILD, 10)
      .put(" ")
      .put(ks_BuildId())
      .put("\nsignal: ")
      .num(static_cast<uintptr_t>(sig), 10)
      .put(" (")
      .put(signal_name(sig))
      .put(")")
      .put("\ncode: ")
      .num(static_cast<uintptr_t>(info ? static_cast<unsigned>(info->si_code) : 0u), 10)
      .put("\naddress: 0x")
      .num(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16)
      .put("\nprocess: ")
      .num(static_cast<uintptr_t>(getpid()), 10)
      .put("\nbacktrace:\n");
  bool ok = true;
  write_all(fd, head.buf, head.len, &ok);
  void* frames[BACKTRACE_DEPTH];
  int depth = backtrace(frames, BACKTRACE_DEPTH);
  backtrace_symbols_fd(frames, depth, fd);
  if (close(fd) != 0) ok = false;
  if (!ok) {
    Text t;
    t.put("Could not write crash dump file, error code: ").num(static_cast<uintptr_t>(errno), 16);
    say(t);
    _exit(1);
  }

  Text t;
  t.put("Crash dump file written to: ").put(g_dump_path).put("\nYou can attach it to a bug report.");
  say(t);
  g_crash_guard = 0;
  pass_on(sig);
}
