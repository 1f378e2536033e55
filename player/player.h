// The player records as far as the object code reads them, and the players' code that object
// creation, deletion and the object frame call. The players' code grows the record to its full
// layout; until then the calls below do nothing but what is written (no battery is ready, balls
// sit at the origin); tests record them through PlayerCodeInstallTestCalls.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;

constexpr int MAX_PLAYERS = 32;
// Weapon batteries of a player ship.
constexpr int MAX_PLAYER_WEAPONS = 21;
// player::flags bits.
constexpr uint32_t PLAYER_FLAGS_DYING = 0x4;  // the death sequence is running
constexpr uint32_t PLAYER_FLAGS_DEAD = 0x8;   // the ship exploded and waits for the respawn
constexpr uint32_t PLAYER_FLAGS_HEADLIGHT = 0x2000;
constexpr uint32_t PLAYER_FLAGS_AFTERBURN_ON = 0x8000;
constexpr uint32_t PLAYER_FLAGS_THRUSTED = 0x20000;
constexpr uint32_t PLAYER_FLAGS_REARVIEW = 0x100000;

// Seconds of afterburner fuel in a full tank.
constexpr float AFTERBURN_FUEL_FULL = 5.0f;
// Rotating balls a player's ship may carry.
constexpr int MAX_PLAYER_BALLS = 3;

struct player {
  int32_t ship_index;       // index of the ship kind in Ships
  uint8_t num_low_bit;      // the player number's lowest bit (set when the ship object is made)
  object* guided_missile;   // the guided missile the player is flying, or null
  object* timeout_missile;  // the timeout missile in flight, or null
  uint32_t flags;           // PLAYER_FLAGS_ bits
  uint8_t keys;             // key bits the player holds (doors ask for them)
  int32_t objnum;           // slot of the player's ship (or observer) object
  float energy;
  float afterburn_time;            // fuel, 0 to AFTERBURN_FUEL_FULL seconds
  float last_afterburner_time;     // game time of the last afterburner use
  int32_t controller_bitflags;     // allowed controls, PCBF_ bits; -1 all
  float turn_scalar;               // scales the rotational thrust
  float movement_scalar;           // scales the thrust
  float light_dist;                // ship light radius; none at 0.5 or below
  float r, g, b;                   // ship light colour
  int32_t num_balls;               // rotating balls, 0 to MAX_PLAYER_BALLS
  float ball_r[MAX_PLAYER_BALLS];  // their colours
  float ball_g[MAX_PLAYER_BALLS];
  float ball_b[MAX_PLAYER_BALLS];
  uint8_t has_afterburner_item;  // the inventory holds the "Afterburner" powerup kind
  float rearview_press_time;     // game time the rear-view control went down
  uint8_t rearview_held_long;    // the control was held past the momentary threshold
  float last_thrust_time;        // game time the ship last thrusted (written by the flying simulation)
};

// Allowed-controls bits of player::controller_bitflags: the input each bit lets through.
constexpr int32_t PCBF_FORWARD = 0x1;
constexpr int32_t PCBF_REVERSE = 0x2;
constexpr int32_t PCBF_LEFT = 0x4;
constexpr int32_t PCBF_RIGHT = 0x8;
constexpr int32_t PCBF_UP = 0x10;
constexpr int32_t PCBF_DOWN = 0x20;
constexpr int32_t PCBF_PITCHUP = 0x40;
constexpr int32_t PCBF_PITCHDOWN = 0x80;
constexpr int32_t PCBF_HEADINGLEFT = 0x100;
constexpr int32_t PCBF_HEADINGRIGHT = 0x200;
constexpr int32_t PCBF_BANKLEFT = 0x400;
constexpr int32_t PCBF_BANKRIGHT = 0x800;
constexpr int32_t PCBF_PRIMARY = 0x1000;
constexpr int32_t PCBF_SECONDARY = 0x2000;
constexpr int32_t PCBF_AFTERBURNER = 0x4000;

// The player's control input of one frame.
struct game_controls {
  float pitch_thrust, heading_thrust, bank_thrust;
  float vertical_thrust, sideways_thrust, forward_thrust;
  float afterburn_thrust;
  int32_t fire_primary_down_count;
  bool fire_primary_down_state;
  float fire_primary_down_time;
  int32_t fire_secondary_down_count;
  bool fire_secondary_down_state;
  float fire_secondary_down_time;
  int32_t fire_flare_down_count;
  int32_t rearview_down_count;
  bool rearview_down_state;
};

extern player Players[MAX_PLAYERS];
// The local player's number.
extern int32_t Player_num;
// Slot of the auxiliary camera object, -1 none.
extern int32_t Aux_camera_objnum;
// Model of dropped markers, -1 until the markers are set up.
extern int32_t Marker_polynum;

// Clears an object's live weapon-battery state (its weapon_batteries records).
void WBClearInfo(object* obj);
// Removes an object handle from every player's inventory.
void InventoryRemoveObject(uint32_t handle);
// Sets up the 32 player records at start-up; the stand-in leaves them as they are.
void InitPlayers();

// Whether the control system is set up, and whether the player controls are active (not
// suspended); the ship reads no input otherwise.
extern bool Control_system_ready;
extern bool Player_controls_active;
// The readers that fill the control record from the bindings: weapons, keyboard functions,
// controller functions, movement.
void DoWeaponControls(game_controls* controls);
void DoKeyboardFunctionControls(game_controls* controls);
void DoControllerFunctionControls(game_controls* controls);
void DoMovementControls(game_controls* controls);
// Fires the player's primary (0) or secondary (1) weapon for this frame's presses.
void FireWeaponFromPlayer(object* obj, int which, int down_count, float down_time);
// Whether a battery of an object is ready to fire; fires it with a value.
bool WBIsBatteryReady(object* obj, int battery);
void WBFireBattery(object* obj, int battery, float value);
// Moves the local player's battery on to its next firing mask.
void PlayerAdvanceFireMask(int battery);
// The weapon control step of a CT_WEAPON object, and the detonation of a weapon at its life's end.
void WeaponDoFrame(object* obj);
void DetonateWeapon(object* obj);
// Sets the player's automatic waypoint from the room the ship entered.
void SetAutoWaypoint(object* obj);
// World position of one of a player's rotating balls.
void PlayerGetBallPosition(vector* pos, int pnum, int ball);

// The calls above as a record, for tests.
struct player_code_calls {
  void (*wb_clear_info)(object* obj);
  void (*inventory_remove)(uint32_t handle);
  void (*read_controls)(const char* which, game_controls* controls);  // the four readers
  void (*fire_weapon)(object* obj, int which, int down_count, float down_time);
  bool (*battery_ready)(object* obj, int battery);
  void (*fire_battery)(object* obj, int battery, float value);
  void (*advance_fire_mask)(int battery);
  void (*weapon_frame)(object* obj);
  void (*detonate)(object* obj);
  void (*auto_waypoint)(object* obj);
  void (*ball_position)(vector* pos, int pnum, int ball);
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void PlayerCodeInstallTestCalls(const player_code_calls* calls);
