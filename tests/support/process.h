// Runs a program to its end for end-to-end tests: arguments, extra environment, working
// directory and standard input in; exit status, standard output and standard error out.
#pragma once

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/types.h>
#include <string>
#include <utility>
#include <vector>

namespace ks_test {

struct ProcessResult {
  int exit_code = -1;      // the exit status, or -1 when the program did not exit normally
  int signal = 0;          // the signal that ended it, 0 when it exited
  bool timed_out = false;  // killed after the time limit
  // With a stop (stop_when_printed): seconds from the stop to the program's end, and the CPU
  // seconds it used in between; -1 when no stop was made.
  double stop_to_end_seconds = -1;
  double cpu_after_stop_seconds = -1;
  long peak_rss_kb = 0;  // the most memory the program held at once (resident, in KiB)
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::vector<std::pair<std::string, std::string>> env;  // set (or replaced) in the child
  std::string cwd;                                       // empty: the caller's
  std::string input;                                     // written to standard input, then closed
  // The run's limit: a program still running then (its outputs open or not) is killed (SIGKILL)
  // and the result marked timed_out.
  int timeout_ms = 30000;
  // When not empty: once this text has appeared on standard output or standard error, the child
  // is sent stop_signal (once), as a user ending a running program would.
  std::string stop_when_printed;
  int stop_signal = SIGTERM;
  int stop_delay_ms = 0;  // how long after the text appeared the stop is made
  // When not empty and stop_when_printed is: once the child has read this file (opened it and
  // closed it again without writing), it is sent stop_signal (after stop_delay_ms). The mark of a
  // run whose log level hides every line it could wait for: a game reads its pilot file as its main
  // menu comes up.
  std::string stop_when_read;
  // When set, the stop runs this instead of sending stop_signal (stopping the display the
  // program runs on, for instance).
  std::function<void()> stop_action;
  // Each action runs once, with the child's process id, when its text first appears on standard
  // output or standard error (input given to the program from outside, a key for instance).
  std::vector<std::pair<std::string, std::function<void(pid_t)>>> when_printed;
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// The line the main menu logs once its window is up.
inline constexpr const char* MAIN_MENU_UP = "The main menu is up.";
// A game run in base_dir that ends at the main menu as a player closing the window would (nobody
// presses a key there): a pilot written into base_dir (by the pilot builder) and named with
// "-pilot", and a termination request once the menu is up. The program then ends with status 0,
// its settings written.
void LeaveAtMainMenu(const std::string& base_dir, std::vector<std::string>* args, ProcessOptions* options);

// The environment of a game run under the offscreen driver with no sound card and no message
// boxes, its preference, data and lock directories inside home (data in home/share); leak checks
// off, as Mesa's own modules leak a little at exit.
std::vector<std::pair<std::string, std::string>> offscreen_game_env(const std::string& home);

// How long a test waits for a child process before it gives up on it: generous, as a sanitized
// child on two loaded cores can take a minute and more. A call that needs longer passes its own.
inline constexpr int CHILD_WAIT_MS = 300000;

// How a wait for a child ended.
enum class ChildWait {
  ended,     // the child ended by itself and is reaped
  killed,    // it was still running at the limit: killed (SIGKILL) and reaped
  no_child,  // pid is no child of this process
};

// Waits up to timeout_ms for the child pid to end and reaps it; its wait status goes to *status and
// its resource use to *usage (either may be null). A child still running at the limit is killed
// with SIGKILL and reaped, so no caller is ever held longer than timeout_ms and the kill.
ChildWait wait_for_child(pid_t pid, int* status, int timeout_ms = CHILD_WAIT_MS, struct rusage* usage = nullptr);

// What run_forked returns for a child that had not ended within its limit (and was killed).
inline constexpr int FORKED_CHILD_HUNG = -1000;

// Runs body in a forked child of this process (which ends with _exit and the body's result): for
// tests of what a process leaves behind when it fails or dies midway. The child's exit status,
// -signal when a signal ended it (as a kill from the parent does), FORKED_CHILD_HUNG when it was
// still running after timeout_ms (it is killed, and a line on standard error says so), -1 when no
// child could be made. Forked from a test, the child should use only what this thread set up.
int run_forked(const std::function<int()>& body, int timeout_ms = CHILD_WAIT_MS);

// A program left running beside the test: the test goes on with its own work (a relay, a server of
// its own) and reads the child's standard output a line at a time. Standard input is empty;
// standard error is collected. A child still running when the object goes is killed and reaped.
class ChildProcess {
 public:
  // Starts program with args; options.env and options.cwd apply (input and the stop fields do not).
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The next whole line of standard output without its newline, waiting up to timeout_ms (0: only
  // what has arrived); false when none came in time or the output has ended.
  bool read_line(std::string* line, int timeout_ms);
  // Whether the child has ended (reaped by this call when it has).
  bool ended();
  // Waits up to timeout_ms for the end (killing the child after it, timed_out then set), reading the
  // rest of both outputs. out holds everything written to standard output, lines read before
  // included.
  ProcessResult wait(int timeout_ms);

 private:
  // Reads what the pipes hold, waiting up to timeout_ms for something to arrive.
  void drain(int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string out_;        // all standard output so far
  size_t line_start_ = 0;  // where the next unread line begins in out_
  std::string err_;
};

// The first line of the child's output that starts with prefix, within timeout_ms (every line read
// is appended to *all with its newline); empty when none came or the output ended first.
std::string wait_for_line(ChildProcess& child, const std::string& prefix, int timeout_ms, std::string* all);

// Runs a Python 3 program given as text (python3 -c) in directory (empty: the caller's): for tests
// that check a binary layout against one written out independently with Python's struct.
ProcessResult run_python(const std::string& program, const std::string& directory = "");

}  // namespace ks_test
