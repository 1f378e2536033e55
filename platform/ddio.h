// Device layer: keyboard, mouse and joystick state fed by the SDL event filter.
// Stand-ins until the input-device layer lands: the handlers accept events and keep nothing.
#pragma once

#include <SDL.h>

// Program-wide mouse-grab flag: true at start (relative mouse mode).
extern bool ddio_MouseGrab;

int ddio_SdlKeyToKeyCode(SDL_Keycode sym);
void ddio_HandleKeyEvent(const SDL_Event* event);
void ddio_HandleMouseMotion(const SDL_Event* event);
int ddio_HandleMouseButtonDown(const SDL_Event* event);
int ddio_HandleMouseButtonUp(const SDL_Event* event);
void ddio_HandleMouseWheel(const SDL_Event* event);
// Closes the internal part of the layer (forgets the application object).
void ddio_InternalClose();
