// fork/exec with three pipes, read with poll until the child ends or the time limit passes.
#include "tests/support/process.h"

#include "tests/support/pilot_builder.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ks_test {

// Starts programs as child processes, gathers their output through pipes and reaps them within a
// time limit. A run to the end writes the input first, then polls both outputs and an optional
// file watch, and last hands the pid to the timed wait, which gives status and resource use. A
// child left running beside the test shares the exec step and the timed wait, but its pipes are
// read only when the caller asks for a line or for the end. The environment built here takes
// effect once it is put in the options.
std::vector<std::pair<std::string, std::string>> offscreen_game_env(const std::string& home) {
  return {{"HOME", home},
          {"XDG_DATA_HOME", home + "/share"},
          // A directory of the run's own: runs in parallel never share a lock.
          {"XDG_RUNTIME_DIR", home},
          {"SDL_VIDEODRIVER", "offscreen"},
          {"SDL_AUDIODRIVER", "dummy"},
          {"KS_NO_MESSAGEBOX", "1"},
          {"ASAN_OPTIONS", "detect_leaks=0"}};
}

namespace {

// The CPU seconds (user and system) a running process has used, from /proc; 0 when unreadable.
double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // Skips the parenthesis and the space after it, so the first word read is field 3. The search
  // from the right keeps a command name with spaces or parentheses in it from shifting the count.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; i++)
    if (i >= 14) ticks += std::stod(field);
  // Clock ticks to seconds: at 100 ticks a second, a utime of 150 and an stime of 50 give 2.0.
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// In the forked child, its standard streams already in place: the working directory and
// environment of the options, then the program; never returns.
[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& args,
                             const ProcessOptions& options) {
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
  for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
  // execv wants a null-terminated array whose first entry is the program. The pointers borrow the
  // strings of program and args, which live until the call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached only when execv failed, as success replaces the process image. _exit skips the exit
  // handlers and stdio buffers copied from the parent, which would otherwise run or be written a
  // second time.
  _exit(127);
}

// Milliseconds from now to deadline, 0 when it has passed.
int ms_until(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  // Clamped before narrowing: a deadline 5 ms past gives 0, not -5, which poll would take as no
  // limit.
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// A program whose outputs closed just before its limit gets this long to end all the same.
constexpr int END_GRACE_MS = 1000;

}  // namespace

ChildWait wait_for_child(pid_t pid, int* status, int timeout_ms, struct rusage* usage) {
  int own_status = 0;
  if (!status) status = &own_status;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  // Readable once the child has ended: the wait costs no polling and no latency. Without it (an
  // old kernel) the child is looked at every few milliseconds.
#ifdef SYS_pidfd_open
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  const int pidfd = -1;
#endif
  // Stands unless the loop finds otherwise: running out of time is the one way out that leaves it.
  ChildWait how = ChildWait::killed;
  for (int nap_ms = 1;;) {
    // Looked at before the time is checked, so a child that has already ended is reaped even with
    // a limit of 0.
    const pid_t got = wait4(pid, status, WNOHANG, usage);
    if (got == pid) {
      how = ChildWait::ended;
      break;
    }
    if (got < 0 && errno != EINTR) {
      how = ChildWait::no_child;
      break;
    }
    const int left = ms_until(deadline);
    if (left == 0) break;
    if (pidfd >= 0) {
      // The result of poll is not needed: whether the child ended, time ran out or a signal came,
      // the next wait4 decides.
      pollfd ended{pidfd, POLLIN, 0};
      poll(&ended, 1, left);
    } else {
      // The naps double up to a cap, 1, 2, 4, 8, 16, 20, 20 ms, and are cut to the time left.
      usleep(static_cast<useconds_t>(std::min(nap_ms, left)) * 1000);
      nap_ms = std::min(nap_ms * 2, 20);
    }
  }
  if (pidfd >= 0) close(pidfd);
  if (how == ChildWait::killed) {
    // An unreaped child keeps its pid, so the signal cannot hit another process even if the child
    // ended since the last look. SIGKILL cannot be caught, so the wait after it needs no limit.
    kill(pid, SIGKILL);
    while (wait4(pid, status, 0, usage) < 0 && errno == EINTR) {
    }
  }
  return how;
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  ProcessResult result;
  // Watched before the child starts, so that no read of the file can come before the watch.
  int watch_fd = -1;
  if (options.stop_when_printed.empty() && !options.stop_when_read.empty()) {
    // Non-blocking, so that the loop emptying the events further down stops when none are left.
    watch_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch_fd >= 0 && inotify_add_watch(watch_fd, options.stop_when_read.c_str(), IN_CLOSE_NOWRITE) < 0) {
      close(watch_fd);
      watch_fd = -1;
    }
  }
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipes' own descriptors out of the program. Otherwise it would hold the
  // write end of its own standard input and not see the end of it.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) return result;

  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    // The copies made by dup2 do not carry the close-on-exec flag, so streams 0, 1 and 2 survive
    // execv.
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    exec_child(program, args, options);
  }
  // The parent gives up the child's ends: an output reports its end only once every write end of
  // it is closed.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  // Feed standard input in full (small inputs only), then close it so the child sees its end.
  signal(SIGPIPE, SIG_IGN);
  size_t off = 0;
  while (off < options.input.size()) {
    ssize_t n = write(in_pipe[1], options.input.data() + off, options.input.size() - off);
    // With SIGPIPE ignored, a child that has closed its input shows up here as a failed write, and
    // the rest of the input is dropped.
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  close(in_pipe[1]);

  // The limit counts from here, after the input has been written.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
  // The child's two outputs, then the watch on the file it reads (poll skips a negative fd).
  struct pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {watch_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  // Starts out true when there is nothing to wait for, or when the watch could not be set up; both
  // triggers are then off.
  bool stop_sent = options.stop_when_printed.empty() && watch_fd < 0;
  bool stop_due = false;  // the text was seen (or the file read); the stop goes out at stop_at
  std::chrono::steady_clock::time_point stop_at;
  double stop_cpu = -1;
  std::chrono::steady_clock::time_point stop_time;
  std::vector<bool> acted(options.when_printed.size(), false);
  auto stop = [&] {
    // Sampled before the stop goes out, so the work it causes counts as after it. A value of 0 or
    // more also marks that a stop was made.
    stop_cpu = process_cpu_seconds(pid);
    stop_time = std::chrono::steady_clock::now();
    if (options.stop_action)
      options.stop_action();
    else
      kill(pid, options.stop_signal);
    stop_sent = true;
  };
  while (open_count > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (stop_due && !stop_sent && now >= stop_at) stop();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // The cast drops fractions, so 1 ms is added: with 2.7 ms to go, poll waits 3 rather than
    // waking early at 2.
    if (stop_due && !stop_sent)
      left =
          std::min<long long>(left, std::chrono::duration_cast<std::chrono::milliseconds>(stop_at - now).count() + 1);
    int r = poll(fds, 3, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    if (fds[2].fd >= 0 && (fds[2].revents & POLLIN)) {
      char events[4096];
      while (read(fds[2].fd, events, sizeof events) > 0) {
      }
      if (!stop_sent && !stop_due) {
        stop_due = true;
        stop_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.stop_delay_ms);
        if (options.stop_delay_ms <= 0) stop();
      }
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
        // Searches the whole text so far, not just the new piece, so a text split between two
        // reads is still found. The flag is set before the action runs, which holds it to one run.
        for (size_t a = 0; a < acted.size(); a++)
          if (!acted[a] && sinks[i]->find(options.when_printed[a].first) != std::string::npos) {
            acted[a] = true;
            options.when_printed[a].second(pid);
          }
        if (!stop_sent && !stop_due && !options.stop_when_printed.empty() &&
            sinks[i]->find(options.stop_when_printed) != std::string::npos) {
          stop_due = true;
          stop_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.stop_delay_ms);
          if (options.stop_delay_ms <= 0) stop();
        }
      } else {
        // End of output or a read error. The -1 makes poll skip the entry, and the loop ends once
        // both outputs are closed.
        close(fds[i].fd);
        fds[i].fd = -1;
        open_count--;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);

  int status = 0;
  struct rusage usage {};
  // Outputs closed (or the limit passed): the end is held to the limit too, for a program that
  // closes its outputs and goes on running.
  if (wait_for_child(pid, &status, std::max(ms_until(deadline), END_GRACE_MS), &usage) == ChildWait::killed)
    result.timed_out = true;
  if (stop_cpu >= 0) {
    result.stop_to_end_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stop_time).count();
    // The usage covers the child's whole life, so the sample from the stop is taken off: 3.5 s in
    // total and 3.2 s at the stop leave 0.3 s.
    const double total = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.cpu_after_stop_seconds = total - stop_cpu;
  }
  result.peak_rss_kb = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

int run_forked(const std::function<int()>& body, int timeout_ms) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  // The body works on a copy of the parent's memory, so its changes do not reach the parent. Only
  // the low 8 bits of its result come back: 256 reads as 0.
  if (pid == 0) _exit(body());
  int status = 0;
  const ChildWait how = wait_for_child(pid, &status, timeout_ms);
  if (how == ChildWait::no_child) return -1;
  if (how == ChildWait::killed) {
    std::fprintf(stderr, "run_forked: the child %d had not ended after %d ms; killed\n", static_cast<int>(pid),
                 timeout_ms);
    return FORKED_CHILD_HUNG;
  }
  // A child ended by SIGKILL, signal 9, gives -9.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const ProcessOptions& options) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC)) return;
  if (pipe2(err_pipe, O_CLOEXEC)) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return;
  }
  // When no child can be made pid_ stays below 1, which ended() reports as ended and wait()
  // answers with a default result.
  pid_ = fork();
  if (pid_ == 0) {
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    exec_child(program, args, options);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid_ < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return;
  }
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
}

ChildProcess::~ChildProcess() {
  // ended() comes first, as it reaps a child that has finished by itself; only one still running
  // is killed and waited for.
  if (pid_ > 0 && !ended()) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

// Takes at most one read of 4096 bytes from each output; what is left stays in the pipe for the
// next call.
void ChildProcess::drain(int timeout_ms) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (out_fd_ < 0 && err_fd_ < 0) return;
  if (poll(fds, 2, timeout_ms) <= 0) return;
  int* fd_of[2] = {&out_fd_, &err_fd_};
  std::string* sink[2] = {&out_, &err_};
  for (int i = 0; i < 2; i++) {
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[4096];
    const ssize_t n = read(fds[i].fd, buf, sizeof buf);
    if (n > 0) {
      sink[i]->append(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // Sets the member itself to -1, which is how read_line and wait learn that this output is
      // over.
      close(*fd_of[i]);
      *fd_of[i] = -1;
    }
  }
}

bool ChildProcess::read_line(std::string* line, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // With "ab\ncd" held, the first call returns "ab" and moves line_start_ to 3; "cd" stays back
    // until its newline arrives. The text is kept, as wait() returns all of it.
    const size_t end = out_.find('\n', line_start_);
    if (end != std::string::npos) {
      line->assign(out_, line_start_, end - line_start_);
      line_start_ = end + 1;
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (out_fd_ < 0 || left < 0) return false;
    drain(static_cast<int>(left));
    // The cast rounds toward zero, so a timeout of 0 gets here with 0 left and one drain without
    // waiting. A newline found now is taken on the next pass.
    if (left == 0) {
      const size_t again = out_.find('\n', line_start_);
      if (again == std::string::npos) return false;
    }
  }
}

bool ChildProcess::ended() {
  // Once reaped, the pid may be given to another process, so it is not asked about again.
  if (pid_ <= 0 || reaped_) return true;
  if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

ProcessResult ChildProcess::wait(int timeout_ms) {
  ProcessResult result;
  if (pid_ <= 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      result.timed_out = true;
      // Asking ended() may reap the child; reaped_ then keeps the code below from waiting for it a
      // second time.
      if (pid_ > 0 && !ended()) kill(pid_, SIGKILL);
      break;
    }
    drain(static_cast<int>(std::min<long long>(left, 100)));
  }
  if (pid_ > 0 && !reaped_) {
    if (wait_for_child(pid_, &status_, std::max(ms_until(deadline), END_GRACE_MS)) == ChildWait::killed)
      result.timed_out = true;
    reaped_ = true;
  }
  if (WIFEXITED(status_)) result.exit_code = WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
  result.out = out_;
  result.err = err_;
  return result;
}

ProcessResult run_python(const std::string& program, const std::string& directory) {
  ProcessOptions options;
  options.cwd = directory;
  // The other options keep their defaults: empty standard input and the 30-second limit.
  return run_process("/usr/bin/python3", {"-c", program}, options);
}

std::string wait_for_line(ChildProcess& child, const std::string& prefix, int timeout_ms, std::string* all) {
  std::string line;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    // Waits in slices of 100 ms, so a child that ends without the line is noticed well before the
    // limit.
    if (!child.read_line(&line, 100)) {
      if (child.ended()) break;
      continue;
    }
    *all += line + "\n";
    // Looks for the prefix at position 0 only, so a line with it further in does not match.
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return "";
}

void LeaveAtMainMenu(const std::string& base_dir, std::vector<std::string>* args, ProcessOptions* options) {
  PilotFields pilot;
  pilot.name = "Tester";
  const std::vector<uint8_t> bytes = BuildPilotFile(pilot);
  // The temporary stream closes at the end of the statement, so the pilot file is complete before
  // the game can be started.
  std::ofstream(base_dir + "/Tester.plt", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  args->insert(args->end(), {"-pilot", "Tester"});
  // Setting this text also turns off stop_when_read, which run_process heeds only when the text is
  // empty.
  options->stop_when_printed = MAIN_MENU_UP;
  options->stop_signal = SIGTERM;
}

}  // namespace ks_test
