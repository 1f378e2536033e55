// Ending the program from outside: the stop signals (SIGHUP, SIGTERM, SIGINT), a lost display
// connection and the window's quit event all leave through one path, run once.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/appdatabase.h"
#include "platform/log.h"
#include "platform/winmain.h"

namespace {

// The signal that asked for the stop (0: none yet).
volatile sig_atomic_t g_stop_signal = 0;
// Written by the signal handler, read by the watchdog.
int g_wake_pipe[2] = {-1, -1};
// Set by whoever runs the stop first; the others leave it to that one.
std::atomic<bool> g_stopping{false};
void (*g_quit_hook)() = nullptr;

// Milliseconds the main thread has to reach its next event pump before the watchdog stops the
// program itself.
constexpr int STOP_GRACE_MS = 1500;

void OnStopSignal(int sig) {
  if (g_stop_signal != 0) {
    // A second signal while stopping: at once.
    _exit(128 + sig);
  }
  g_stop_signal = sig;
  if (g_wake_pipe[1] >= 0) {
    const char byte = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = write(g_wake_pipe[1], &byte, 1);
  }
}

// Writes what must be kept and ends the process with status, touching no window system.
[[noreturn]] void LeaveWithoutWindow(int status) {
  WriteSettingsFile();
  log_Flush();
  fflush(stdout);
  fflush(stderr);
  _exit(status);
}

// Waits for a stop signal; gives the main thread STOP_GRACE_MS to stop at its next event pump,
// then stops the program from here.
void Watchdog() {
  char byte = 0;
  while (read(g_wake_pipe[0], &byte, 1) < 0) {
  }
  const auto grace = std::chrono::milliseconds(STOP_GRACE_MS);
  std::this_thread::sleep_for(grace);
  if (g_stopping.exchange(true)) {
    // The main thread is stopping: give it as long again, then end.
    std::this_thread::sleep_for(grace);
    _exit(0);
  }
  LOG_INFO("Stopping on signal %d.", static_cast<int>(g_stop_signal));
  LeaveWithoutWindow(0);
}

// Xlib's handler of a lost connection: the display is gone, so nothing may touch it again.
int OnLostDisplay(void* /*display*/) {
  if (g_stopping.exchange(true)) _exit(1);
  const char* name = getenv("DISPLAY");
  LOG_ERROR("Lost the connection to the display %s", name && *name ? name : "(default)");
  LeaveWithoutWindow(1);
}

}  // namespace

void ks_SetQuitHook(void (*hook)()) { g_quit_hook = hook; }

void InstallStopSignals() {
  if (pipe(g_wake_pipe) == 0) {
    fcntl(g_wake_pipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(g_wake_pipe[1], F_SETFD, FD_CLOEXEC);
    std::thread(Watchdog).detach();
  }
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &sa, nullptr);
}

void InstallLostDisplayHandler() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || strcmp(driver, "x11") != 0) return;
  // SDL loaded Xlib for its X11 driver; the handler goes into that very library.
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return;
  using handler = int (*)(void*);
  using set_handler = handler (*)(handler);
  if (auto set = reinterpret_cast<set_handler>(dlsym(xlib, "XSetIOErrorHandler"))) set(OnLostDisplay);
  dlclose(xlib);
}

bool ks_StopRequested() { return g_stop_signal != 0; }

void ks_Quit() {
  if (g_stopping.exchange(true)) {
    // Another path is stopping the program; it ends the process.
    for (;;) pause();
  }
  if (g_stop_signal) LOG_INFO("Stopping on signal %d.", static_cast<int>(g_stop_signal));
  if (g_quit_hook) g_quit_hook();
  WriteSettingsFile();
  SDL_Quit();
  log_Flush();
  fflush(stdout);
  fflush(stderr);
  _exit(0);
}
