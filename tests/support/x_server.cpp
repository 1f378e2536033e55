// A private Xvfb for X11 tests; see x_server.h.
#include "tests/support/x_server.h"

#include "tests/support/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <unistd.h>

namespace ks_test {

namespace {
constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr int kStopWaitMs = 30000;
}  // namespace

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* old = getenv(name)) old_ = old;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_, old_->c_str(), 1);
  else
    unsetenv(name_);
}

PrivateXServer::~PrivateXServer() { stop(); }

void PrivateXServer::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // A server that does not go on SIGTERM is killed once the wait is over.
    if (wait_for_child(pid_, nullptr, kStopWaitMs) == ChildWait::killed)
      std::fprintf(stderr, "Xvfb %s did not end on SIGTERM within %d s; killed\n", display_.c_str(),
                   kStopWaitMs / 1000);
    pid_ = -1;
  }
}

bool PrivateXServer::start(std::string* error, const std::string& screen) {
  authority_ = dir_.file("Xauthority");
  if (!write_authority(error)) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    int fd = dup(fds[1]);  // without close-on-exec, for the server to write its number to
    std::string fd_text = std::to_string(fd);
    execl(kXvfb, kXvfb, "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-auth",
          authority_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    *error = "fork failed";
    return false;
  }
  std::string number;
  struct pollfd p = {fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos) {
    int r = poll(&p, 1, 15000);
    if (r < 0 && errno == EINTR) continue;
    char buf[16];
    ssize_t n = r > 0 ? read(fds[0], buf, sizeof buf) : 0;
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.empty() || number.find('\n') == std::string::npos) {
    *error = "Xvfb did not report a display";
    return false;
  }
  char name[32];
  snprintf(name, sizeof name, ":%d", atoi(number.c_str()));
  display_ = name;
  return true;
}

// One entry of the X authority format: family "wild" and no display number, so it matches
// whatever number the server picks; the name and a 16-byte random cookie.
bool PrivateXServer::write_authority(std::string* error) {
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::string cookie(16, '\0');
  if (!random.read(cookie.data(), 16)) {
    *error = "no random cookie";
    return false;
  }
  auto field = [](std::string& out, const std::string& bytes) {
    out += static_cast<char>(bytes.size() >> 8);
    out += static_cast<char>(bytes.size() & 0xff);
    out += bytes;
  };
  std::string entry = "\xff\xff";  // FamilyWild
  field(entry, "");
  field(entry, "");
  field(entry, "MIT-MAGIC-COOKIE-1");
  field(entry, cookie);
  dir_.write("Xauthority", entry);
  return true;
}

}  // namespace ks_test
