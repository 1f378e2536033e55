// Weapon selection of the local player: the current primary and secondary slot, the number keys
// with their pair toggles, next-weapon cycling, the automatic choice after a pick-up or when the
// current weapon runs dry, and the two auto-select order lists the pilot keeps. Also gives slots to
// a player and tells which weapon a slot fires. Main thread only.
#pragma once

#include <cstdint>

struct CFILE;
struct weapon;

// Entries of an auto-select order list, and its two markers.
constexpr int AUTOSELECT_LIST_LEN = 16;
constexpr uint16_t AUTOSELECT_SEPARATOR = 0x7ffe;  // only entries after it are chosen automatically
constexpr uint16_t AUTOSELECT_END = 0x7fff;
constexpr uint16_t AUTOSELECT_NEVER = 0x8000;  // bit of an entry never chosen automatically
constexpr uint16_t AUTOSELECT_NONE = 0xffff;   // what a get past the end marker answers
// Slots a pilot's order may hold (positions 0..9 of the get and set operations).
constexpr int AUTOSELECT_PILOT_POSITIONS = 10;

// The two lists, ascending preference: the last entry before the end marker is the most wanted.
extern uint16_t Primary_autoselect_order[AUTOSELECT_LIST_LEN];
extern uint16_t Secondary_autoselect_order[AUTOSELECT_LIST_LEN];
// Bit k (keys 0-9): the last slot chosen with key k was the upper slot of its pair.
extern uint32_t Weapon_key_toggles;

// Gives a player a slot: owned, and (for a secondary or an ammunition weapon) amount more
// ammunition, never beyond the ship's maximum; the local player then auto-selects. 1, or 0 for a
// bad player or slot.
int AddWeaponToPlayer(int pnum, int slot, int amount);
// Keys 0-4 select primaries, 5-9 secondaries; only while the local object is a player ship.
void SelectWeaponByKey(int key);
void SelectPrimaryWeaponByKey(int key);
void SelectSecondaryWeaponByKey(int key);
// Makes a slot current (with its message, sound and noise) and sets the key's pair toggle.
void SwitchPrimaryWeapon(int slot, int key);
void SwitchSecondaryWeapon(int slot, int key);
// Steps kind 0 (primary) or 1 (secondary) to the next usable entry of its list; the entry at which
// the walk ended, without its never-automatic bit.
int SelectNextWeapon(int kind);
// The automatic choice of kind 0 or 1: after a pick-up of new_slot (1 when it switched), or with
// -1 when the current weapon ran dry (0).
int AutoSelectWeapon(int kind, int new_slot);
// Entry position + 1 of a list (positions from -1), AUTOSELECT_NONE at or past the end marker.
uint16_t GetAutoSelectPrimary(int position);
uint16_t GetAutoSelectSecondary(int position);
// Stores a value at position + 1. Only positions 0..9 are written, and only with a slot of the
// list's kind (bit 15 allowed): pilots' orders are outside data and never move the markers.
void SetAutoSelectPrimary(int position, uint16_t value);
void SetAutoSelectSecondary(int position, uint16_t value);
// Both lists back to their defaults.
void ResetAutoSelectOrders();
void SetWeaponKeyToggles(uint32_t toggles);
// The toggles' low 16 bits as two little-endian bytes (nothing unless the file is open for
// writing); the read stores them zero-extended (0 when fewer than two bytes are left).
void WriteWeaponKeyToggles(CFILE* file);
void ReadWeaponKeyToggles(CFILE* file);
// Slots 10-19 (and 20) are secondaries.
bool IsSecondaryWeaponSlot(int slot);
// The slot's bit is set in the ownership word and its count is non-zero.
bool WeaponSlotHeld(uint32_t weapon_flags, int slot, int count);
// Whether a player may fire a slot now (ammunition or energy as the slot's battery asks).
bool WeaponSlotUsable(int pnum, int slot);
// The weapon record a player's slot fires now (the first gun of the current mask), or null.
weapon* GetPlayerSlotWeapon(int pnum, int slot);
