// SDL virtual joysticks for the joystick and controller tests: a description of the stick and
// attaching one with a handle of the test's own to move it.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

struct VirtualStick {
  int axes = 2, buttons = 4, hats = 0;
  std::string name = "test stick";
};

// Attaches the stick and opens a handle to it (the caller closes it); *index receives SDL's
// joystick index. Failures are test failures and give null.
inline SDL_Joystick* AttachVirtualStick(const VirtualStick& v, int* index = nullptr) {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = static_cast<Uint16>(v.axes);
  desc.nbuttons = static_cast<Uint16>(v.buttons);
  desc.nhats = static_cast<Uint16>(v.hats);
  desc.name = v.name.c_str();
  int i = SDL_JoystickAttachVirtualEx(&desc);
  EXPECT_GE(i, 0) << SDL_GetError();
  if (index) *index = i;
  SDL_Joystick* j = SDL_JoystickOpen(i);
  EXPECT_NE(j, nullptr) << SDL_GetError();
  return j;
}
