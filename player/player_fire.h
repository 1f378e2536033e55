// The local player's fire control: whether the current primary or secondary may fire (energy,
// ammunition, readiness), firing its battery or asking the server to, charge and zoom weapons
// that fire on release, continuous weapons, the flare, countermeasures, and letting go of guided
// and timeout missiles. Main thread only.
#pragma once

#include <cstdint>

struct object;
struct player_weapon_state;
struct static_wb_info;

// The flare's slot.
constexpr int FLARE_SLOT = 20;
// object.weapon_fire_flags bits: a spraying battery fires; a continuous (on/off) weapon fires.
constexpr uint8_t WFF_SPRAY = 0x1;
constexpr uint8_t WFF_ON_OFF = 0x2;
// Per-slot weapon flags of a ship (ship::battery_flags): fire on release after a charge, or zoom.
constexpr uint8_t SHIP_WEAPON_CHARGE = 0x1;
constexpr uint8_t SHIP_WEAPON_ZOOM = 0x4;
// Player flags of the zoom: a target is in the zoom's sight; the view is zoomed in.
constexpr uint32_t PLAYER_FLAGS_ZOOM_TARGET = 0x40000;
constexpr uint32_t PLAYER_FLAGS_ZOOMED = 0x80000;
// Fields of view of the zoom, in degrees.
constexpr float ZOOM_FOV_NORMAL = 72.0f;
constexpr float ZOOM_FOV_ZOOMED = 18.0f;

// Seconds the zoomed view lingers after a zoom shot.
extern float Zoom_timer;
// Game time of the last charge over-heat damage that played its hit sound.
extern float Last_charge_damage_time;

// One frame of a ship's fire control of kind 0 (primary) or 1 (secondary): presses this frame and
// seconds held this frame (0 and 0: released).
void FireWeaponFromPlayer(object* ship, int kind, int down_count, float down_time);
// Ends the firing of a kind (also when a weapon is switched and when the player dies).
void ReleaseWeaponFire(object* ship, int kind);
// The stop used inside firing: the continuous bit, the spray bit of a spraying battery and, with a
// state record, its sound and firing time.
void StopWeaponFire(object* ship, player_weapon_state* state, const static_wb_info* battery);
// The local player's battery of a slot steps to its next firing mask (after a fire request).
void PlayerAdvanceFireMask(int slot);
// Fires the flare when the player has the energy (else a message) and its battery is ready.
void FireFlareFromPlayer(object* ship);
// Fires a countermeasure weapon from an object (through the server in a multiplayer game).
void FireCountermeasure(object* obj, int weapon);
// Lets go of a player's guided missile; sets off a player's timeout missile.
void ReleaseGuidedMissile(int slot);
void DetonatePlayerTimeoutMissile(int slot);
// A continuous weapon starts (mask 0) or stops firing.
void StartOnOffFire(object* ship, int slot);
void StopOnOffFire(object* ship);
// The shake and over-heat of a charge weapon held this frame.
void DoChargeWeaponEffects(object* ship, int kind);
// The zoom of the local player's zoom weapon for its state record (released: the trigger was let
// go); UpdateZoomTimer counts the lingering zoomed view down alone.
void UpdateZoomWeapon(player_weapon_state* state, bool released);
void UpdateZoomTimer();
