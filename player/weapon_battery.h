// Weapon batteries at run time: an object's live battery state, the readiness test, firing a
// battery's guns by its firing masks (with quad fire, recoil, sounds, guided and timeout missiles),
// the fire animation, continuous weapons and the enable switch. The definitions are the ship's or
// the object kind's static_wb_info records; the shots leave through FireWeaponFromObject.
#pragma once

#include <cstdint>

#include "player/weapon_battery_info.h"

struct object;

// Object flag a shot gets on a client of a game where the server fires for the clients.
constexpr uint32_t SHOT_FLAG_CLIENT_PREDICTED = 0x400000;
// Netgame flag: clients ask the server to fire and the server's answer advances their batteries.
constexpr uint32_t NGF_SERVER_FIRES = 0x2000;

// The number of live battery records of an object: 21 for a player ship, else the batteries of its
// model (at most 21); 0 without records.
int WBBatteryCount(const object* obj);
// The definition of battery b of an object: its ship's for a player ship, its kind's for a generic
// object; null when there is none or b is out of range.
const static_wb_info* WBGetDefinition(const object* obj, int b);
// Whether battery b is ready: not animating and the game time strictly past its last shot plus its
// wait (scaled by a player's fire-rate multiplier) plus, in quad fire, a quarter of the plain wait.
bool WBIsBatteryReady(object* obj, const static_wb_info* def, int b);
// Fires battery b: every gun of model battery m whose bit the current mask (the quad mask in quad
// fire) sets, each shot's damage scaled by damage_scale; then sounds, missiles, the fire record,
// the battery's time and next mask. Bad numbers fire nothing.
void WBFireBattery(object* obj, const static_wb_info* def, int m, int b, float damage_scale);
// WBFireBattery with model battery b and damage scale 1.0.
void WBFireBatteryAtOnce(object* obj, const static_wb_info* def, int b);
// Starts battery b's fire animation on its current mask (firing at once when its start frame is
// its fire frame).
void WBSetupFireAnim(object* obj, const static_wb_info* def, int b);
// One frame of battery b's fire animation: fires at the fire frame and ends at the end frame; an
// animation time of 0 or less ends it in this step (firing first if it has not). The flags after.
uint32_t WBUpdateFireAnim(object* obj, const static_wb_info* def, int b);
// Fires the continuous weapon an object holds down this frame when its battery is ready.
void FireOnOffWeapon(object* obj);
// Sets or clears the enabled flag of battery b, or of every battery of the model for a negative b.
void WBEnableBattery(object* obj, int b, bool enable);
