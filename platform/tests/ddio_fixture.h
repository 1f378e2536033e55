// Shared set-up of the device-layer tests: SDL video (the dummy driver unless the test program
// sets another) with the program's event filter installed, an application object with a 640 x 480
// window, and the device layer up. Helpers push synthetic SDL events, which pass through the
// filter as real ones do.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <vector>

#include "platform/application.h"
#include "platform/ddio.h"
#include "platform/winmain.h"

class DdioTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_video());
    ASSERT_NO_FATAL_FAILURE(start_device_layer(kWidth, kHeight));
  }

  void TearDown() override {
    stop_device_layer();
    quit_video();
  }

  // The steps of SetUp and TearDown, for fixtures that put a step of their own in between (a
  // window of their own between start_video and start_device_layer, for instance).
  // SDL's video up, with the program's event filter installed.
  void start_video() {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_SetEventFilter(SDLEventFilter, nullptr);
  }
  // An interactive application object of width x height and the device layer up on it; the mouse
  // grab is kept for stop_device_layer to put back.
  void start_device_layer(int width, int height) {
    tLnxAppInfo info{APPFLAG_INTERACTIVE, 0, 0, width, height};
    app_ = std::make_unique<vkLnxApplication>(&info);
    ddio_init_info init{app_.get()};
    ASSERT_TRUE(ddio_Init(&init));
    saved_grab_ = ddio_MouseGrab;
  }
  // The device layer closed, the mouse grab put back and the event filter removed.
  void stop_device_layer() {
    ddio_Close();
    ddio_MouseGrab = saved_grab_;
    SDL_SetEventFilter(nullptr, nullptr);
  }
  // The application object gone and SDL shut down.
  void quit_video() {
    app_.reset();
    SDL_Quit();
  }

  // Pushes a key event; returns SDL_PushEvent's result (0: the filter dropped it, 1: queued).
  static int push_key(Uint32 type, SDL_Keycode sym, Uint16 mod = KMOD_NONE, Uint8 repeat = 0, Uint32 window_id = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.windowID = window_id;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return SDL_PushEvent(&e);
  }
  static int press(SDL_Keycode sym, Uint16 mod = KMOD_NONE) { return push_key(SDL_KEYDOWN, sym, mod); }
  static int release(SDL_Keycode sym, Uint16 mod = KMOD_NONE) { return push_key(SDL_KEYUP, sym, mod); }

  static int push_motion(int x, int y, int xrel, int yrel) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = xrel;
    e.motion.yrel = yrel;
    return SDL_PushEvent(&e);
  }
  static int push_button(Uint32 type, int button) {
    SDL_Event e{};
    e.type = type;
    e.button.button = static_cast<Uint8>(button);
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return SDL_PushEvent(&e);
  }
  static int push_wheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    return SDL_PushEvent(&e);
  }
  static int push_ball(int xrel, int yrel) {
    SDL_Event e{};
    e.type = SDL_JOYBALLMOTION;
    e.jball.xrel = static_cast<Sint16>(xrel);
    e.jball.yrel = static_cast<Sint16>(yrel);
    return SDL_PushEvent(&e);
  }

  // Every queued key code, oldest first; empties the queue.
  static std::vector<int> drain_keys() {
    std::vector<int> keys;
    while (int k = ddio_PopKey()) keys.push_back(k);
    return keys;
  }
  // Every queued mouse event, oldest first; empties the queue.
  static std::vector<int> drain_mouse_events() {
    std::vector<int> events;
    int e;
    while (ddio_PopMouseEvent(&e)) events.push_back(e);
    return events;
  }

  std::unique_ptr<vkLnxApplication> app_;
  bool saved_grab_ = true;
};
