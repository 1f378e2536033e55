// The UI test harness: a virtual clock that runs UI frames in no wall time, a script of input
// (keys, typed text, mouse moves and buttons, the abort flag, captures, callbacks) that runs as the
// application's deferred-work handler and reaches the device layer through SDL_PushEvent, and
// pixel probes and golden pictures of captured frames. Free of the test framework: failures come
// back as texts, so menus, benchmarks and tools reuse it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/screen_image.h"

namespace ks_test {

// Replaces the platform timer for the process while it lives: time stands still except when the
// UI sleeps (a sleep of n ms moves the clock n ms on) or a test advances it. A UI pass therefore
// lasts exactly 50 ms of UI time. UI time is a float, so tests of the 0.5 s and 0.1 s repeat gates
// look at frames a whole frame away from each threshold, never at the frame on it.
class VirtualClock {
 public:
  // Starts at start_ms (not 0: a zero time looks like "never" to some readers).
  explicit VirtualClock(int64_t start_ms = 1000);
  ~VirtualClock();
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  // Moves the clock on, as work taking that long would.
  void Advance(int ms);
  void AdvanceUs(int64_t us);
  int64_t NowMs() const { return now_ns_ / 1000000; }
  // The sleeps asked of timer_SleepMs, in order (0 and negative ones too).
  const std::vector<int>& Sleeps() const { return sleeps_; }
  void ClearSleeps() { sleeps_.clear(); }

 private:
  static int64_t now();
  static void sleep(int ms);
  int64_t now_ns_;
  std::vector<int> sleeps_;
};

// One step of a UI script.
struct UiAction {
  enum Kind {
    KEY_DOWN,     // an SDL key goes down (key)
    KEY_UP,       // and up
    TYPE,         // text typed as presses and releases (Shift for capitals and shifted signs)
    MOUSE_MOVE,   // the mouse moves to (x, y), frame-buffer pixels
    BUTTON_DOWN,  // an SDL mouse button (button) goes down
    BUTTON_UP,
    ABORT,    // sets UI_abort_flag
    CAPTURE,  // keeps rend_CaptureScreen under name: the frame the pass before drew
    CALL,     // runs call
  };
  UiAction(Kind kind, int key = 0) : kind(kind), key(key) {}
  Kind kind;
  int key = 0;  // SDL_Keycode for keys, SDL button for buttons
  int x = 0, y = 0;
  std::string text;  // typed text, or the capture's name
  std::function<void()> call;
};

// The input of a UI test as {pass, action} steps. Installed as the deferred-work handler of the
// application object (made if there is none, with a 640 x 480 window), it runs the steps of pass n
// when the UI loop defers before its frame n; each call is one pass. After max_passes passes it
// sets UI_abort_flag and records a failure, so no loop hangs.
class UiScript {
 public:
  static constexpr int MAX_PASSES = 400;

  UiScript& At(int pass, UiAction action);
  UiScript& KeyDown(int pass, SDL_Keycode key);
  UiScript& KeyUp(int pass, SDL_Keycode key);
  // Down and up in the same pass: the UI sees a key pressed and released (state 3).
  UiScript& Key(int pass, SDL_Keycode key);
  // Shift held around the key.
  UiScript& ShiftKey(int pass, SDL_Keycode key);
  UiScript& Type(int pass, const std::string& text);
  UiScript& MoveTo(int pass, int x, int y);
  UiScript& ButtonDown(int pass, int button = SDL_BUTTON_LEFT);
  UiScript& ButtonUp(int pass, int button = SDL_BUTTON_LEFT);
  UiScript& Abort(int pass);
  UiScript& Capture(int pass, const std::string& name);
  UiScript& Call(int pass, std::function<void()> call);

  // Makes the script the deferred-work handler (and sets the device layer and the SDL event filter
  // up for pushed events). Loops of the code under test then drive it.
  void Install(int max_passes = MAX_PASSES);
  // Puts the handler back as it was.
  void Uninstall();

  // Installs the script and runs ui_DoFrame (with a flip) until a frame gives a result, the abort
  // flag is set or the passes run out; returns the result (UI_RESULT_ABORTED for the last two).
  int Run(int max_passes = MAX_PASSES);
  // Runs exactly `passes` passes whatever the frames return; the results other than
  // UI_RESULT_NONE are kept with their pass (Results()).
  void RunPasses(int passes);
  struct pass_result {
    int pass, result;
  };
  const std::vector<pass_result>& Results() const { return results_; }

  // Passes run so far.
  int Passes() const { return pass_; }
  // Empty unless the script ran out of passes.
  const std::string& Failure() const { return failure_; }
  // A kept capture, or null.
  const screen_image* Captured(const std::string& name) const;

 private:
  static void defer_handler(bool);
  void run_pass();
  void run_action(const UiAction& a);

  std::multimap<int, UiAction> steps_;
  int pass_ = 0;
  int max_passes_ = MAX_PASSES;
  std::string failure_;
  std::vector<pass_result> results_;
  std::map<std::string, std::unique_ptr<screen_image>> captures_;
};

// Sets up what UI frames read, once per process: the application object (640 x 480) when there is
// none, the device layer's keyboard and mouse, and the SDL event filter, so pushed events land in
// the device layer at once.
void SetUpUiInput();

// Pushes a key press or release of sym (with its scan code) through SDL_PushEvent.
void PushKey(SDL_Keycode sym, bool down);
// Pushes a press or release of the mouse button (SDL_BUTTON_) where the mouse is.
void PushMouseButton(int button, bool down);
// Pushes a move to (x, y) that lands there whether the device layer takes the motion as relative
// (the grab) or absolute.
void PushMouseMove(int x, int y);

// A pixel of a capture (x, y from the top left) as 0xRRGGBB; 0 outside.
uint32_t CapturedPixel(const screen_image& image, int x, int y);
// Empty when the pixel's channels lie within tolerance of rgb (0xRRGGBB), else what differed.
std::string ProbePixel(const screen_image& image, int x, int y, uint32_t rgb, int tolerance = 8);
// Compares a capture with the golden PNG at path: a pixel differs when a channel differs by more
// than 8, and at most 0.2% of the pixels may differ. Empty when it matches, else why not. With the
// environment variable KS_UPDATE_GOLDEN=1 the golden is written from the capture instead.
std::string CompareGolden(const screen_image& image, const std::string& path);

}  // namespace ks_test
