// The game controller: the keyboard, the mouse and the joysticks joined into one source of control
// values. Control functions (fire, thrust, turn ...) are bound to up to two inputs each and read
// each frame in one of four value formats; the configuration screens detect and name inputs.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

// ---- value formats, input types, elements ----

// How a function's value is read.
constexpr int CTF_ANALOG = 1;      // a float in -1 .. 1
constexpr int CTF_DIGITAL = 2;     // 0 or 1.0
constexpr int CTF_DOWN_COUNT = 3;  // presses since the last read
constexpr int CTF_DOWN_TIME = 4;   // seconds held since the last read

// Input types; 0 and anything above 9 mean no input.
constexpr int CTI_NONE = 0;
constexpr int CTI_JOY_AXIS = 1;
constexpr int CTI_JOY_POV = 2;  // first hat
constexpr int CTI_JOY_BUTTON = 3;
constexpr int CTI_KEY = 4;
constexpr int CTI_MOUSE_AXIS = 5;
constexpr int CTI_MOUSE_BUTTON = 6;
constexpr int CTI_JOY_POV2 = 7;  // second to fourth hat
constexpr int CTI_JOY_POV3 = 8;
constexpr int CTI_JOY_POV4 = 9;

// Axis elements 1 .. 6 (the mouse has X and Y only).
constexpr int CT_X_AXIS = 1;
constexpr int CT_Y_AXIS = 2;
constexpr int CT_Z_AXIS = 3;
constexpr int CT_R_AXIS = 4;
constexpr int CT_U_AXIS = 5;
constexpr int CT_V_AXIS = 6;
constexpr int CT_NUM_AXES = 6;

// Hat direction elements.
constexpr uint8_t JOYPOV_UP = 0x00;
constexpr uint8_t JOYPOV_RIGHT = 0x40;
constexpr uint8_t JOYPOV_DOWN = 0x80;
constexpr uint8_t JOYPOV_LEFT = 0xC0;

// Bit 0 of a binding's flag byte inverts the input.
constexpr uint8_t CTLR_INVERT = 0x01;

// ---- slots and bindings ----

constexpr int CTLR_MAX_SLOTS = 32;
constexpr int CTLR_KEYBOARD_SLOT = 0;
constexpr int CTLR_MOUSE_SLOT = 1;
constexpr int CTLR_FIRST_JOY_SLOT = 2;
constexpr uint8_t CTLR_NO_SLOT = 255;  // a binding's input is unbound

// Slot ids besides a joystick number (0 or more).
constexpr int CTLR_ID_KEYBOARD = -1;
constexpr int CTLR_ID_MOUSE = -2;
constexpr int CTLR_ID_ABSENT = -3;

constexpr int CTLR_MAX_FUNCTIONS = 255;  // function ids 0 .. 254
constexpr int CTLR_MAX_JOYSTATES = 16;   // joystick states, by joystick number
constexpr int CTLR_MAX_BUTTONS = 32;     // joystick buttons a slot may have
constexpr int CTLR_MAX_HATS = 4;         // hats of a joystick
constexpr int CTLR_HAT_SECTORS = 8;      // a hat direction byte / 32
constexpr uint32_t CTLR_HAT_CENTERED = 255;

// Packed binding value: byte 0 element of the first input, byte 1 of the second, byte 2 the slot
// of the first, byte 3 the slot of the second (255 no input).
constexpr uint32_t ctlr_PackBinding(uint8_t element0, uint8_t element1, uint8_t slot0, uint8_t slot1) {
  return element0 | (uint32_t(element1) << 8) | (uint32_t(slot0) << 16) | (uint32_t(slot1) << 24);
}
// Element of input i (0 or 1) of a packed value.
constexpr uint8_t ctlr_BindingElement(uint32_t value, int i) { return uint8_t(value >> (8 * i)); }
// Slot of input i (0 or 1) of a packed value.
constexpr uint8_t ctlr_BindingSlot(uint32_t value, int i) { return uint8_t(value >> (16 + 8 * i)); }
// What detect_input returns when nothing qualifies.
constexpr uint32_t CTLR_NOTHING_DETECTED = 0xFFFF0000;

// One control function of the game's table: its id, value format and two default inputs.
struct controller_function {
  int32_t id;          // 0 .. 254; others are ignored
  int32_t format;      // CTF_
  int32_t type[2];     // CTI_ of each input
  uint8_t element[2];  // axis, button number, key number or hat direction
  uint8_t flags[2];    // CTLR_INVERT
};

// Flags of a controller_packet.
constexpr uint32_t CTPK_ACTIVE = 0x1;  // the value is not 0, or a bound key is down
constexpr uint32_t CTPK_MOUSE = 0x2;   // a mouse input was consulted

// One reading of a function.
struct controller_packet {
  int32_t format;  // CTF_ it was read in
  float value;
  uint32_t flags;  // CTPK_
};

// One input device: slot 0 the keyboard, slot 1 the mouse, slots 2 .. 31 joysticks.
struct controller_slot {
  int32_t id;                        // CTLR_ID_ or the joystick number
  uint16_t flags;                    // bits 0 .. 5 axes X .. V present, bits 6 .. 9 hats 1 .. 4
  uint16_t num_buttons;              // at most CTLR_MAX_BUTTONS
  uint32_t button_mask;              // mouse buttons that may take default bindings
  float half_range[CT_NUM_AXES];     // what one full deflection of each axis represents
  float sensitivity[CT_NUM_AXES];    // 1.0 by default
  float sens_modifier[CT_NUM_AXES];  // 1.0 by default; set by ".ctl" files
  float deadzone;                    // 0 .. 0.9
};

// The binding of one function id.
struct controller_binding {
  int32_t format;
  uint8_t slot[2];  // CTLR_NO_SLOT for an unbound input
  uint8_t element[2];
  int32_t type[2];
  uint8_t flags[2];
  uint8_t enabled;
};

// What the controller keeps of one joystick between polls, to count and time presses.
struct joystick_state {
  int32_t axes[CT_NUM_AXES];  // SDL's value + 0x7FFF (centre 32767)
  uint32_t hats[CTLR_MAX_HATS];
  uint32_t last_hats[CTLR_MAX_HATS];
  float hat_down_time[CTLR_MAX_HATS][CTLR_HAT_SECTORS];
  float hat_held_time[CTLR_MAX_HATS][CTLR_HAT_SECTORS];
  uint8_t hat_down_count[CTLR_MAX_HATS][CTLR_HAT_SECTORS];
  uint32_t buttons;  // bit n while button n + 1 is down
  uint8_t button_down_count[CTLR_MAX_BUTTONS];
  float button_down_time[CTLR_MAX_BUTTONS];
  float button_held_time[CTLR_MAX_BUTTONS];
};

// The last mouse sample.
struct controller_mouse_sample {
  int32_t dx, dy, z;  // movement; z is always 0
  int32_t x, y;       // position
  uint32_t buttons;   // the flag word of ddio_GetMousePos
};

// ---- the mouse look's view of the game ----

// What the game tells the mouse look when the mouse is about to turn the ship.
struct controller_mouselook_state {
  bool enabled = false;          // the mouse-look switch of the control options
  int32_t function_mode = 0;     // the program's mode word: 1 while a game is played
  int32_t game_mode_flags = 0;   // bits 0x24 mark a multiplayer game
  uint32_t netgame_flags = 0;    // the netgame's flags: 0x10000 allows mouse look
  bool steering_guided = false;  // the local player is steering a guided missile
  int32_t controls_mask = -1;    // the local player's rotation bits: 0x40 pitch above 0, 0x80
                                 // pitch below 0, 0x100 heading below 0, 0x200 heading above 0
  bool has_ship = false;         // the local player has a ship object
  matrix ship_orient{};          // that ship's orientation
};

// ---- binding names ----

// The name tables the binding texts are made of (the built-in English names until localised ones
// are set): joystick axes by element 1..6, hat directions 1..4 (up, right, down, left), mouse axes
// 1..3 (X, Y, wheel) and mouse buttons 1..8. Joystick buttons are "btn%d" and never localised.
enum ctlr_name_table : int {
  CTLR_NAMES_JOY_AXIS,
  CTLR_NAMES_POV,
  CTLR_NAMES_MOUSE_AXIS,
  CTLR_NAMES_MOUSE_BUTTON,
  CTLR_NUM_NAME_TABLES
};
// Replaces one name, cut to its entry (15 characters for joystick names, 31 for mouse names; null
// is ""); false, changing nothing, for a table or index outside the lists above.
bool ctlr_SetBindingName(int table, int index, const char* name);
// The name of an entry, "" outside the lists.
const char* ctlr_GetBindingName(int table, int index);
// Every table back to its built-in names.
void ctlr_ResetBindingNames();

class sdlgameController;

// How the controller reaches the layers above it (the mouse look's game state and ship, and the
// controller settings files): the controls layer hands one to CreateGameController. A null mouse
// look member means the mouse never turns a ship; a null settings member, that no settings file
// is applied.
struct controller_game_link {
  // Fills the state from the game's own records.
  void (*get_mouselook_state)(controller_mouselook_state* state);
  // Gives the local player's ship its new orientation (through ObjSetOrient).
  void (*set_ship_orient)(const matrix* orient);
  // Applies the controller settings files to the joystick slot just found for the device of
  // that name (through platform/controller_settings.h's rules).
  void (*apply_settings_files)(sdlgameController* controller, int slot, const char* name);
};

// ---- the controller ----

// The controller's face. The controls layer owns the one object; everything reaches it through a
// pointer to this class.
class gameController {
 public:
  virtual ~gameController() = default;
  // Polls nothing until resume.
  virtual void suspend() {}
  // Starts a fresh frame clock: the next poll only takes the time.
  virtual void resume() {}
  // Once per game frame: measures the frame time and reads the joysticks and (every 0.05 s) the
  // mouse.
  virtual void poll() {}
  // Clears the keyboard, the mouse buttons and the joystick states.
  virtual void flush() = 0;
  // The input of this type that the user is moving or has pressed, as a packed binding value
  // with 255 as its second slot; CTLR_NOTHING_DETECTED when none (for keys: the next queued key
  // code, 0 when none).
  virtual uint32_t detect_input(int type) = 0;
  // Binds function id (ids outside 0 .. 254 are ignored) to two inputs of the given types; key
  // inputs take slot 0 whatever the value says, slots of 32 or more become no input.
  virtual void set_function_binding(int id, const int types[2], uint32_t value, const uint8_t flags[2]) = 0;
  // The binding of function id in the form set_function_binding takes (nothing for a bad id;
  // null pointers are skipped).
  virtual void get_function_binding(int id, int types[2], uint32_t* value, uint8_t flags[2]) = 0;
  // Turns reading of function id on or off.
  virtual void enable_function(int id, bool enable) = 0;
  // Reads function id in format (0: the binding's own) into *packet; always true. A bad id or a
  // disabled function reads 0.
  virtual bool get_function_packet(int id, controller_packet* packet, int format = 0) = 0;
  // Sensitivity of an axis (1 .. 6): of the first joystick slot for a joystick axis, of the mouse
  // for a mouse axis; 0 for other types or axes.
  virtual float get_axis_sensitivity(int type, int axis) = 0;
  // Sets an axis's sensitivity on every joystick slot or on the mouse; other types do nothing.
  virtual void set_axis_sensitivity(int type, int axis, float value) = 0;
  // Binds f.id to f's inputs on the first devices that have them, enabled; returns f.id.
  virtual int bind_function(const controller_function& f) = 0;
  // Turns reading of joysticks and mouse on or off; turning one off clears its state.
  virtual void mask_controllers(bool joysticks, bool mouse) = 0;
  // The display name of an input ("X-axis", "J2:btn3", "pov-U1", "mse-X" ...) in a buffer that
  // the next call reuses; "" for an unknown type, null for slot 255. Key names are not made here.
  virtual const char* get_binding_text(int type, uint8_t slot, uint8_t element) = 0;
  // The mouse sample's position and button flag word; 0 while suspended.
  virtual uint32_t get_mouse_raw(int* x, int* y) = 0;
  // The first joystick's X and Y state and buttons, for screens that follow a stick; 0 while
  // suspended.
  virtual uint32_t get_joystick_raw(int* x, int* y) = 0;
  // Dead zone of joystick index n (0 = first joystick), clamped to 0 .. 0.9; a value that is not
  // a finite number is refused.
  virtual void set_controller_deadzone(int joystick, float value) {
    (void)joystick;
    (void)value;
  }
  // No extra value on this platform: 0.
  virtual float get_extra_value() { return 0.0f; }
};

// The controller over SDL's keyboard, mouse and joystick devices (the device layer must be up).
class sdlgameController : public gameController {
 public:
  // Enumerates the devices, applies the ".ctl" files of the base directory to each joystick and
  // binds count rows of functions (may be null with count 0). link may be null (no mouse look);
  // it is copied.
  sdlgameController(const controller_function* functions, int count, const controller_game_link* link);
  ~sdlgameController() override = default;

  void suspend() override;
  void resume() override;
  void poll() override;
  void flush() override;
  uint32_t detect_input(int type) override;
  void set_function_binding(int id, const int types[2], uint32_t value, const uint8_t flags[2]) override;
  void get_function_binding(int id, int types[2], uint32_t* value, uint8_t flags[2]) override;
  void enable_function(int id, bool enable) override;
  bool get_function_packet(int id, controller_packet* packet, int format = 0) override;
  float get_axis_sensitivity(int type, int axis) override;
  void set_axis_sensitivity(int type, int axis, float value) override;
  int bind_function(const controller_function& f) override;
  void mask_controllers(bool joysticks, bool mouse) override;
  const char* get_binding_text(int type, uint8_t slot, uint8_t element) override;
  uint32_t get_mouse_raw(int* x, int* y) override;
  uint32_t get_joystick_raw(int* x, int* y) override;
  void set_controller_deadzone(int joystick, float value) override;

  // Value of axis 1 .. 6 of a slot in format, after dead zone and sensitivity; the mouse's X and Y
  // may turn the ship instead (mouse look) and then read 0. No input reads 0.
  float get_axis_value(int slot, int axis, int format, bool invert);
  // Value of button n (from 1) of a slot in format; 0 for no such button.
  float get_button_value(int slot, int format, int button);
  // Value of hat k (0 .. 3) of a slot for the direction byte in format; 0 for no such hat.
  float get_pov_value(int slot, int format, int hat, uint8_t dir);
  // Value of key number key in format (analog is not supported: 0).
  float get_key_value(int key, int format);

  // Slots in use: 2 + the joysticks found.
  int slots_in_use() const { return num_slots_; }
  // Slot n's record, null outside 0 .. 31 (for the settings files and for inspection).
  controller_slot* slot_record(int n) { return n >= 0 && n < CTLR_MAX_SLOTS ? &slots_[n] : nullptr; }
  // The last frame time in seconds.
  float frame_time() const { return frame_time_; }

 private:
  void enum_controllers();
  void update_joystick(int id, float now);
  void store_binding(int id, const controller_binding& b);
  bool valid_slot(int slot) const { return slot < CTLR_MAX_SLOTS && slots_[slot].id != CTLR_ID_ABSENT; }
  float analog_threshold(const controller_slot& s, int axis) const;
  void mouse_look(int axis, bool invert, float* value);

  int num_slots_ = 0;
  bool suspended_ = false;
  bool joy_mask_ = false;
  bool mouse_mask_ = false;
  bool in_mouselook_ = false;  // set while the mouse look reads its two blocking functions
  controller_slot slots_[CTLR_MAX_SLOTS] = {};
  controller_binding bindings_[CTLR_MAX_FUNCTIONS] = {};
  controller_mouse_sample mouse_ = {};
  joystick_state joysticks_[CTLR_MAX_JOYSTATES] = {};
  int64_t poll_stamp_ms_ = -1;
  float frame_time_ = 1.0f;
  float mouse_time_ = 0.0f;  // frame time gathered towards the next mouse sample
  float read_time_ = 0.0f;   // when the current function read started (seconds)
  controller_game_link link_ = {};
  char text_[32] = {};  // get_binding_text's buffer
};

// Functions whose value keeps the mouse from turning the ship while it is not 0 (slide mode and
// bank mode, as the controls layer numbers them).
constexpr int CTLR_SLIDE_MODE_FUNCTION = 23;
constexpr int CTLR_BANK_MODE_FUNCTION = 35;

// Creates the controller (see sdlgameController's constructor); never null.
gameController* CreateGameController(const controller_function* functions, int count, const controller_game_link* link);
// Deletes a controller made by CreateGameController; null does nothing.
void DestroyGameController(gameController* controller);
