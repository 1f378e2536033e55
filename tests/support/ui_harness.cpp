// The UI test harness (see ui_harness.h): the virtual clock behind the platform timer, the input
// script run as the deferred-work handler, and the probes and goldens of captured frames.
#include "tests/support/ui_harness.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/application.h"
#include "platform/ddio.h"
#include "platform/timer.h"
#include "platform/winmain.h"
#include "render/renderer.h"
#include "tests/support/png_reader.h"
#include "ui/ui_system.h"

namespace ks_test {

// ---- VirtualClock ----

namespace {

// The timer and the application call back through static functions that get no object, so these
// two point them at the clock and the script in use.
VirtualClock* g_clock = nullptr;
UiScript* g_script = nullptr;

}  // namespace

// Time is kept in nanoseconds: a start of 5 ms is 5,000,000. g_clock is set before the timer gets
// the callbacks, so that its first reading already finds this clock. The callback table is static
// because the timer is handed its address.
VirtualClock::VirtualClock(int64_t start_ms) : now_ns_(start_ms * 1000000) {
  g_clock = this;
  static const timer_test_clock calls{&VirtualClock::now, &VirtualClock::sleep};
  timer_InstallTestClock(&calls);
}

VirtualClock::~VirtualClock() {
  timer_InstallTestClock(nullptr);
  // A clock made later may have taken the pointer over; it is cleared only while it is still this
  // one's.
  if (g_clock == this) g_clock = nullptr;
}

void VirtualClock::Advance(int ms) { AdvanceUs(static_cast<int64_t>(ms) * 1000); }

void VirtualClock::AdvanceUs(int64_t us) {
  // Zero and negative steps are ignored, so virtual time never runs backwards.
  if (us > 0) now_ns_ += us * 1000;
}

int64_t VirtualClock::now() { return g_clock ? g_clock->now_ns_ : 0; }

// Returns at once: the request is recorded and the clock jumps ahead by it, so code that waits
// sees its time pass without a real delay.
void VirtualClock::sleep(int ms) {
  if (!g_clock) return;
  g_clock->sleeps_.push_back(ms);
  g_clock->Advance(ms);
}

// ---- Input set-up ----

void SetUpUiInput() {
  // Input is set up once per process, however many scripts are installed.
  static bool done = false;
  if (done) return;
  done = true;
  // An application that already exists is kept. The one made here is static, as App goes on
  // pointing to it after the return.
  if (!App) {
    static tLnxAppInfo info{APPFLAG_INTERACTIVE, 0, 0, 640, 480};
    static vkLnxApplication app(&info);
    App = &app;
  }
  ddio_init_info init{App};
  ddio_InternalInit(&init);
  ddio_KeyboardInit(App);
  ddio_MouseInit();
  // SDL passes pushed events through this filter too, so the script's events take the same way in
  // as real ones.
  SDL_SetEventFilter(SDLEventFilter, nullptr);
}

// ---- UiScript ----

UiScript& UiScript::At(int pass, UiAction action) {
  // Several actions may share a pass; they run in the order they were added. Key relies on this
  // for down before up, and ShiftKey to hold Shift around its key.
  steps_.emplace(pass, std::move(action));
  return *this;
}

UiScript& UiScript::KeyDown(int pass, SDL_Keycode key) { return At(pass, {UiAction::KEY_DOWN, key}); }

UiScript& UiScript::KeyUp(int pass, SDL_Keycode key) { return At(pass, {UiAction::KEY_UP, key}); }

UiScript& UiScript::Key(int pass, SDL_Keycode key) { return KeyDown(pass, key).KeyUp(pass, key); }

UiScript& UiScript::ShiftKey(int pass, SDL_Keycode key) {
  return KeyDown(pass, SDLK_LSHIFT).Key(pass, key).KeyUp(pass, SDLK_LSHIFT);
}

UiScript& UiScript::Type(int pass, const std::string& text) {
  UiAction a{UiAction::TYPE};
  a.text = text;
  return At(pass, std::move(a));
}

UiScript& UiScript::MoveTo(int pass, int x, int y) {
  UiAction a{UiAction::MOUSE_MOVE};
  a.x = x;
  a.y = y;
  return At(pass, std::move(a));
}

// The button number travels in the action's key field, where run_action reads it.
UiScript& UiScript::ButtonDown(int pass, int button) { return At(pass, {UiAction::BUTTON_DOWN, button}); }

UiScript& UiScript::ButtonUp(int pass, int button) { return At(pass, {UiAction::BUTTON_UP, button}); }

UiScript& UiScript::Abort(int pass) { return At(pass, {UiAction::ABORT}); }

UiScript& UiScript::Capture(int pass, const std::string& name) {
  UiAction a{UiAction::CAPTURE};
  a.text = name;
  return At(pass, std::move(a));
}

UiScript& UiScript::Call(int pass, std::function<void()> call) {
  UiAction a{UiAction::CALL};
  a.call = std::move(call);
  return At(pass, std::move(a));
}

// Starts again from pass 0 with no failure or results, but keeps the steps and captures, so a
// script can be run again. The input set-up comes first because it makes sure that App exists for
// the handler.
void UiScript::Install(int max_passes) {
  SetUpUiInput();
  pass_ = 0;
  max_passes_ = max_passes;
  failure_.clear();
  results_.clear();
  g_script = this;
  App->set_defer_handler(&UiScript::defer_handler);
}

void UiScript::Uninstall() {
  // A script installed since then keeps its place in g_script.
  if (g_script == this) g_script = nullptr;
  if (App) App->set_defer_handler(nullptr);
}

void UiScript::defer_handler(bool) {
  if (g_script) g_script->run_pass();
}

void UiScript::run_pass() {
  // With max_passes 3, passes 0, 1 and 2 run and the next call raises the abort flag instead.
  // Steps placed at pass 3 or later are never reached.
  if (pass_ >= max_passes_) {
    if (failure_.empty())
      failure_ = "the UI script ran out of passes (" + std::to_string(max_passes_) + ") without an end";
    UI_abort_flag = 1;
    return;
  }
  auto [first, last] = steps_.equal_range(pass_);
  for (auto it = first; it != last; ++it) run_action(it->second);
  pass_++;
}

// Each round runs the script's pass first, so that the frame after it can read the events just
// pushed, and then flips. It ends with the first result other than UI_RESULT_NONE, or with
// UI_RESULT_ABORTED once the abort flag is up, before another frame is done.
int UiScript::Run(int max_passes) {
  Install(max_passes);
  int result = UI_RESULT_ABORTED;
  for (;;) {
    App->defer();
    if (UI_abort_flag) break;
    const int r = ui_DoFrame(true);
    rend_Flip();
    if (r != UI_RESULT_NONE) {
      // The pass counter has already moved on: a result from the first frame is recorded under
      // pass 0 while pass_ is 1.
      results_.push_back({pass_ - 1, r});
      result = r;
      break;
    }
  }
  Uninstall();
  return result;
}

void UiScript::RunPasses(int passes) {
  // The limit lies one above the loop's own count: three passes give a limit of 4, so the loop
  // itself does not trigger the failure.
  Install(passes + 1);
  for (int i = 0; i < passes; i++) {
    App->defer();
    const int r = ui_DoFrame(true);
    rend_Flip();
    // Unlike Run, a result is only recorded here and the remaining passes still run.
    if (r != UI_RESULT_NONE) results_.push_back({pass_ - 1, r});
  }
  Uninstall();
}

// The script still owns the image. A later capture under the same name frees it, so the pointer
// must not be kept beyond that.
const screen_image* UiScript::Captured(const std::string& name) const {
  auto it = captures_.find(name);
  return it == captures_.end() ? nullptr : it->second.get();
}

void PushKey(SDL_Keycode sym, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
  SDL_PushEvent(&e);
}

void PushMouseButton(int button, bool down) {
  int x = 0, y = 0;
  // The event carries the current mouse position, so a click lands where the mouse was last moved.
  ddio_GetMousePos(&x, &y);
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = static_cast<Uint8>(button);
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}

void PushMouseMove(int x, int y) {
  int cx = 0, cy = 0;
  ddio_GetMousePos(&cx, &cy);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  // Relative motion is the target less the current position: from (100, 50) to (120, 40) it is
  // +20, -10.
  e.motion.xrel = x - cx;
  e.motion.yrel = y - cy;
  SDL_PushEvent(&e);
}

namespace {

// The unshifted key of a character typed with Shift on a US keyboard; 0 when it needs none.
char unshifted(char c) {
  // The two tables run in parallel: a character's index in the first finds its key in the second,
  // as '?' finds '/'. Both must be changed together.
  static const char shifted[] = "!@#$%^&*()_+{}|:\"<>?~";
  static const char plain[] = "1234567890-=[]\\;',./`";
  // strchr also finds the terminating zero, so the test of c keeps a zero character from matching.
  if (const char* p = strchr(shifted, c); p && c) return plain[p - shifted];
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return 0;
}

}  // namespace

void UiScript::run_action(const UiAction& a) {
  switch (a.kind) {
    case UiAction::KEY_DOWN: PushKey(a.key, true); break;
    case UiAction::KEY_UP: PushKey(a.key, false); break;
    case UiAction::TYPE:
      for (char c : a.text) {
        const char base = unshifted(c);
        // Shift is pressed and released around each character that needs it: "A" becomes Shift
        // down, a down, a up, Shift up, all within one pass.
        if (base) PushKey(SDLK_LSHIFT, true);
        const SDL_Keycode sym = c == '\n' ? SDLK_RETURN : static_cast<SDL_Keycode>(base ? base : c);
        PushKey(sym, true);
        PushKey(sym, false);
        if (base) PushKey(SDLK_LSHIFT, false);
      }
      break;
    case UiAction::MOUSE_MOVE: PushMouseMove(a.x, a.y); break;
    case UiAction::BUTTON_DOWN: PushMouseButton(a.key, true); break;
    case UiAction::BUTTON_UP: PushMouseButton(a.key, false); break;
    case UiAction::ABORT: UI_abort_flag = 1; break;
    // The script takes ownership of the new image; an earlier one of this name is freed.
    case UiAction::CAPTURE: captures_[a.text].reset(rend_CaptureScreen()); break;
    case UiAction::CALL:
      if (a.call) a.call();
      break;
  }
}

// ---- Probes and goldens ----

uint32_t CapturedPixel(const screen_image& image, int x, int y) {
  // A point outside the image, or an image without pixels, reads as 0, the same value as black.
  if (!image.pixels || x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
  // Such an image holds its bottom row first: at height 480, y 0 is row 479. Callers count y from
  // the top either way.
  const int row = image.flip_on_write ? image.height - 1 - y : y;
  const uint8_t* p = image.pixels + (static_cast<size_t>(row) * image.width + x) * 4;
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

std::string ProbePixel(const screen_image& image, int x, int y, uint32_t rgb, int tolerance) {
  const uint32_t got = CapturedPixel(image, x, y);
  // Red, green and blue are compared one by one, and the first too far off is reported with the
  // whole pixel. A difference equal to the tolerance still passes; an empty string means a match.
  for (int shift : {16, 8, 0}) {
    const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((rgb >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance) {
      char text[96];
      snprintf(text, sizeof text, "pixel (%d, %d) is %06X, expected %06X", x, y, got, rgb);
      return text;
    }
  }
  return {};
}

std::string CompareGolden(const screen_image& image, const std::string& path) {
  if (!image.pixels) return "the capture has no pixels";
  const char* update = getenv("KS_UPDATE_GOLDEN");
  if (update && strcmp(update, "1") == 0) {
    // The golden is written from a copy with every alpha set to 255, leaving the const capture as
    // it was. The copy keeps the flip flag, as its rows are in the same order.
    screen_image opaque;
    screen_image_Create(&opaque, image.width, image.height, SCREEN_IMAGE_RGBA, image.flip_on_write);
    memcpy(opaque.pixels, image.pixels, static_cast<size_t>(image.width) * image.height * 4);
    for (int i = 0; i < image.width * image.height; i++) opaque.pixels[i * 4 + 3] = 255;
    // A folder that cannot be made is not reported here; the save below then fails and returns the
    // message.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (!screen_image_SavePNG(&opaque, path.c_str())) return "cannot write the golden " + path;
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return "no golden " + path + " (KS_UPDATE_GOLDEN=1 writes it)";
  std::stringstream bytes;
  bytes << in.rdbuf();
  const PngImage golden = decode_png(bytes.str());
  if (!golden.error.empty()) return "golden " + path + ": " + golden.error;
  // Equal sizes are required before the loop, which uses the capture's coordinates to index the
  // golden's pixels.
  if (golden.width != image.width || golden.height != image.height)
    return "golden " + path + " is " + std::to_string(golden.width) + "x" + std::to_string(golden.height);
  int differing = 0;
  for (int y = 0; y < image.height; y++) {
    for (int x = 0; x < image.width; x++) {
      // Stepping by the golden's own channel count lets files with or without alpha be read alike;
      // only the first three bytes count.
      const uint8_t* g = golden.pixels.data() + (static_cast<size_t>(y) * golden.width + x) * golden.channels;
      const uint32_t want = static_cast<uint32_t>(g[0]) << 16 | static_cast<uint32_t>(g[1]) << 8 | g[2];
      if (!ProbePixel(image, x, y, want, 8).empty()) differing++;
    }
  }
  // One pixel in 500 may differ by more than 8 in a channel: 614 at 640x480, and none in an image
  // of fewer than 500 pixels.
  const int allowed = image.width * image.height / 500;
  if (differing > allowed)
    return std::to_string(differing) + " pixels differ from " + path + " (at most " + std::to_string(allowed) + ")";
  return {};
}

}  // namespace ks_test
