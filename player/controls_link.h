// The controls layer's side of the game controller: the mouse-look switch of the control options
// and the link through which the controller's mouse look reads the game and turns the local ship,
// and through which it has the controller settings files applied.
#pragma once

#include <cstdint>

#include "platform/controller.h"

// The mouse-look switch (0 off, 1 on); the control options set it.
extern uint8_t Mouselook_enabled;

// What the controls layer hands to CreateGameController. It reports the mouse-look switch, the
// program's mode, the game-mode flags, the netgame's flags and the local player's ship (its
// orientation, guided missile and allowed controls), and turns that ship with ObjSetOrient. It
// applies the controller settings files of the base directory to each joystick found.
extern const controller_game_link Controls_game_link;
