// Joysticks: up to eight SDL joysticks, each described once when opened (name, axes, hats,
// buttons, axis ranges) and read on request. No history is kept: the game controller polls
// positions every frame. "-joystick n" restricts the game to SDL joystick n.
#pragma once

#include <cstdint>

constexpr int MAX_JOYSTICKS = 8;
constexpr int JOY_MAX_AXES = 6;  // X, Y, Z, R, U, V
constexpr int JOY_MAX_HATS = 4;
constexpr int JOY_MAX_BUTTONS = 32;

// Capability bits of joystick_info::caps.
constexpr uint32_t JOY_CAP_X = 0x01;
constexpr uint32_t JOY_CAP_Y = 0x02;
constexpr uint32_t JOY_CAP_Z = 0x04;
constexpr uint32_t JOY_CAP_R = 0x08;
constexpr uint32_t JOY_CAP_U = 0x10;
constexpr uint32_t JOY_CAP_V = 0x20;
constexpr uint32_t JOY_CAP_HAT1 = 0x40;  // hat k (0..3) is JOY_CAP_HAT1 << k

// A hat's direction as 1/256 of a turn clockwise from up; JOY_HAT_CENTERED when released.
constexpr uint32_t JOY_HAT_CENTERED = 255;

// What joy_GetInfo reports of one joystick.
struct joystick_info {
  char name[128];                  // SDL's device name, at most 127 characters
  uint32_t caps;                   // JOY_CAP_ bits
  int32_t num_btns;                // buttons, at most JOY_MAX_BUTTONS
  int32_t axis_min[JOY_MAX_AXES];  // -0x7FFF for a present axis, else 0
  int32_t axis_max[JOY_MAX_AXES];  // 0x8000 for a present axis, else 0
};

// One reading of a joystick.
struct joystick_position {
  int32_t x, y, z, r, u, v;     // as SDL reports them; 0 for an absent axis
  uint32_t buttons;             // bit n while button n (0..31) is down
  uint32_t hats[JOY_MAX_HATS];  // angle bytes (joy_HatToAngle); 0 for an absent hat
};

// Closes everything, starts SDL's joystick subsystem and opens the joysticks the game may use;
// true when at least one was counted. A subsystem failure is logged and gives false.
bool joy_Init();
// Closes the eight slots and releases the joystick subsystem this service started.
void joy_Close();
// Reads "-joystick", settles the chosen joystick (-1 all) and returns how many the game uses.
int joyGetNumDevs();
// Opens SDL joystick slot into that slot and describes it; false when it cannot be opened or
// slot is outside 0..7.
bool joy_InitStick(int slot);
// Closes the slot and clears its record (nothing outside 0..7).
void joy_CloseStick(int slot);
// True when the slot is open and is the chosen joystick (or all are allowed).
bool joy_IsPresent(int slot);
// Copies the slot's record into info (a zeroed record for a slot outside 0..7); null is ignored.
void joy_GetInfo(int slot, joystick_info* info);
// Reads the slot's position into pos; all zero when the slot is closed. Null is ignored.
void joy_ReadPosition(int slot, joystick_position* pos);
// As joy_ReadPosition, then adds 0x7FFF to each of the six axis values.
void joy_ReadPositionOffset(int slot, joystick_position* pos);
// The angle byte of an SDL hat value: 255 centred, 0 up, 32 up-right ... 224 up-left; any value
// that is not one of the nine positions gives 0.
uint32_t joy_HatToAngle(int hat);
