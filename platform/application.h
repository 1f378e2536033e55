// The application object: the running program as the rest of the game sees it. It carries the
// start-up flags, runs the deferred-work handler while the game waits, sleeps on request, and opens
// and closes a dedicated server's text console. Exactly one exists, built by WinMain.
#pragma once

#include <cstdint>

// Application flags, settled by WinMain.
constexpr uint32_t APPFLAG_CONSOLE = 0x0008;      // the program runs as a dedicated server
constexpr uint32_t APPFLAG_SERVICE = 0x0100;      // dedicated server started with "-service"
constexpr uint32_t APPFLAG_NOMOUSEGRAB = 0x0400;  // "-nomousegrab"
constexpr uint32_t APPFLAG_NOSHAREDMEM = 0x0800;  // "-sharedmemory" absent
constexpr uint32_t APPFLAG_INTERACTIVE = 0x1000;  // not a dedicated server

// Flags and window rectangle, as handed out by get_info.
struct tLnxAppInfo {
  uint32_t flags;
  int32_t wnd_x, wnd_y, wnd_w, wnd_h;
};

class vkApplication {
 public:
  virtual ~vkApplication() = default;
  virtual void init() = 0;
  virtual void get_info(void* info) = 0;
  virtual uint32_t flags() const = 0;
  // Runs the deferred-work handler (and the console's key echo); true when a handler ran.
  virtual bool defer() = 0;
  virtual void delay(float secs) = 0;
  virtual void set_defer_handler(void (*func)(bool)) = 0;

  bool active = true;
};

class vkLnxApplication : public vkApplication {
 public:
  explicit vkLnxApplication(uint32_t flags);
  explicit vkLnxApplication(const tLnxAppInfo* info);
  ~vkLnxApplication() override;

  void init() override;
  // Writes a tLnxAppInfo into info (ignored when null).
  void get_info(void* info) override;
  uint32_t flags() const override { return flags_; }
  bool defer() override;
  // Sleeps secs * 1000 milliseconds, truncated; negative values do not sleep.
  void delay(float secs) override;
  void set_defer_handler(void (*func)(bool)) override { defer_func_ = func; }
  virtual const char* get_app_name();
  virtual void empty_hook();

  // Records a window of width x height at 0, 0; x and y are not used.
  void set_window_size(int x, int y, int w, int h);

  // The window rectangle: 0 when built from flags alone; the mouse reads width and height.
  int32_t wnd_x = 0, wnd_y = 0, wnd_w = 0, wnd_h = 0;

 private:
  void construct(uint32_t flags);
  void (*defer_func_)(bool) = nullptr;
  uint32_t flags_ = 0;
};

// The game's application class; its constructor also sets App.
class vkKSLnxApp : public vkLnxApplication {
 public:
  explicit vkKSLnxApp(uint32_t flags);
  ~vkKSLnxApp() override;
};

// The program-wide application object; null before WinMain builds it and after it is destroyed.
extern vkApplication* App;
