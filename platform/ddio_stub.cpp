// Stand-in device layer: accepts the events the filter hands over and keeps nothing.
#include "platform/ddio.h"

bool ddio_MouseGrab = true;

int ddio_SdlKeyToKeyCode(SDL_Keycode) { return 0; }
void ddio_HandleKeyEvent(const SDL_Event*) {}
void ddio_HandleMouseMotion(const SDL_Event*) {}
int ddio_HandleMouseButtonDown(const SDL_Event*) { return 0; }
int ddio_HandleMouseButtonUp(const SDL_Event*) { return 0; }
void ddio_HandleMouseWheel(const SDL_Event*) {}
void ddio_InternalClose() {}
