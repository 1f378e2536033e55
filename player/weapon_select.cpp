// Weapon selection of the local player; see weapon_select.h.
#include "player/weapon_select.h"

#include <algorithm>

#include "ai/ai_record.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "player/player.h"
#include "player/player_fire.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "render/polymodel.h"
#include "gamesound/hlsound.h"
#include "view/view_objects.h"

namespace {

// Works out which weapon slot the local player should have current and carries out the change. Key
// presses, cycling and the automatic choice each pick a slot from ownership and the ammunition or
// energy left; the last two also walk an order list. A change then goes through switch_common,
// which updates the key's pair toggle, the current slot, the HUD, sound, AI noise and the reticle.
// The lists and the toggle word are globals shared with the pilot's get, set, read and write
// functions. Ownership must be set before the automatic choice runs, because it skips slots that
// are not owned.
constexpr int NUM_PRIMARY_SLOTS = 10;
constexpr int NUM_SELECTABLE_SLOTS = 20;
constexpr int TXT_DONT_HAVE_IT = 240;
constexpr int TXT_WEAPON_SELECTED = 242;
constexpr int TXT_FIRST_WEAPON_NAME = 177;
constexpr int SOUND_DONT_HAVE_IT = 12;
constexpr int SOUND_CHANGE_PRIMARY = 13;
constexpr int SOUND_CHANGE_SECONDARY = 14;

// The end marker sits at index 11 and the zeros after it are padding. Since 0 is also a real
// primary slot, a reader has to stop at the marker.
constexpr uint16_t DEFAULT_PRIMARY[AUTOSELECT_LIST_LEN] = {AUTOSELECT_SEPARATOR, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                           AUTOSELECT_END,       0, 0, 0, 0};
constexpr uint16_t DEFAULT_SECONDARY[AUTOSELECT_LIST_LEN] = {
    AUTOSELECT_SEPARATOR, 10, 11, 12, 13, 14, 15, AUTOSELECT_NEVER | 16, 17, 18, 19, AUTOSELECT_END, 0, 0, 0, 0};

player* local_player() { return Player_num >= 0 && Player_num < MAX_PLAYERS ? &Players[Player_num] : nullptr; }

const ship* ship_of(const player& p) {
  return p.ship_index >= 0 && p.ship_index < MAX_SHIPS ? &Ships[p.ship_index] : nullptr;
}

// The player's ship object, or null.
object* ship_object(const player& p) {
  // An objnum in range whose object is not of type OBJ_PLAYER also gives null, so callers then
  // skip the steps that need a ship.
  if (p.objnum < 0 || p.objnum >= MAX_OBJECTS) return nullptr;
  object* obj = &Objects[p.objnum];
  return obj->type == OBJ_PLAYER ? obj : nullptr;
}

bool valid_slot(int slot) { return slot >= 0 && slot < NUM_SELECTABLE_SLOTS; }
// valid_slot comes first so that the shift stays in range; a slot of -1 is simply not owned.
bool owned(const player& p, int slot) { return valid_slot(slot) && (p.weapon_flags & (1u << slot)); }

uint16_t* list_of(int kind) { return kind ? Secondary_autoselect_order : Primary_autoselect_order; }

// The slot of a list entry, or -1 for a marker or a value that names no slot of the kind.
int entry_slot(uint16_t entry, int kind) {
  // Dropping the never bit first lets 0x8010 come out as slot 16, while both markers stay far
  // above the slot range and give -1.
  const int slot = entry & ~AUTOSELECT_NEVER;
  const int lo = kind ? NUM_PRIMARY_SLOTS : 0;
  return slot >= lo && slot < lo + NUM_PRIMARY_SLOTS ? slot : -1;
}

// Two slots five apart share a key: slots 2 and 7 give key 2, slots 12 and 17 give key 7.
int key_of(int slot) { return slot < NUM_PRIMARY_SLOTS ? slot % 5 : (slot - NUM_PRIMARY_SLOTS) % 5 + 5; }

void switch_to(int kind, int slot) {
  if (kind)
    SwitchSecondaryWeapon(slot, key_of(slot));
  else
    SwitchPrimaryWeapon(slot, key_of(slot));
}

void make_noise(float a, float b) {
  if (!Player_object) return;
  ai_noise_info noise{1, 60.0f, a, b};
  AINotify(Player_object, AIN_NOISE, &noise);
}

void refuse() {
  AddHUDMessage("%s", GetTableString(TXT_DONT_HAVE_IT));
  Sound_system.Play2dSound(SOUND_DONT_HAVE_IT, 0.5f);
  make_noise(0.1f, 0.5f);
}

void set_toggle(int key, bool upper) {
  if (upper)
    Weapon_key_toggles |= 1u << key;
  else
    Weapon_key_toggles &= ~(1u << key);
}

// Position of the end marker, or the list's length when it has none.
int end_position(const uint16_t* list) {
  for (int i = 0; i < AUTOSELECT_LIST_LEN; i++)
    if (list[i] == AUTOSELECT_END) return i;
  return AUTOSELECT_LIST_LEN;
}

// The common path of both kinds; the callers have checked only one end of the slot range, so
// valid_slot here covers the other.
void switch_common(int kind, int slot, int key) {
  player* p = local_player();
  if (!p || !valid_slot(slot)) return;
  const int base = kind ? NUM_PRIMARY_SLOTS : 0;
  // Set before the test for an unchanged slot, so choosing the current slot again still records
  // its half of the pair. Slot 17 has base 10 and 17 >= 15, so its key's bit is set; slot 12
  // clears it.
  set_toggle(key, slot >= base + 5);
  object* ship = ship_object(*p);
  // Secondary fire is released even when the slot turns out to be current already; primary fire
  // only on a real change, while the old slot is still current.
  if (kind && ship) ReleaseWeaponFire(ship, 1);
  if (p->weapon_state[kind].current_slot == slot) return;
  if (!kind && ship) ReleaseWeaponFire(ship, 0);
  p->weapon_state[kind].current_slot = slot;
  // The weapon names are consecutive table strings in slot order, so slot 3 takes its name from
  // entry 180.
  AddHUDMessage(
      "%s",
      FormatTableText(GetTableString(TXT_WEAPON_SELECTED), "%s", GetTableString(TXT_FIRST_WEAPON_NAME + slot)).c_str());
  Sound_system.Play2dSound(kind ? SOUND_CHANGE_SECONDARY : SOUND_CHANGE_PRIMARY, 0.5f);
  if (kind)
    make_noise(0.1f, 0.3f);
  else
    make_noise(0.2f, 0.5f);
  // Released a second time now that current_slot names the new weapon.
  if (kind && ship) ReleaseWeaponFire(ship, 1);
  if (ship && ship->weapon_batteries) ship->weapon_batteries[slot].last_fire_time = Game_time;
  // The reticle marks the guns of the weapon now selected.
  UpdateReticleGunMasks();
}

bool set_entry(uint16_t* list, int kind, int position, uint16_t value) {
  // Only list indices 1 to 10 can be written, and entry_slot turns markers away as values, so the
  // separator at index 0 and the end marker at index 11 stay put. Duplicate slots are accepted.
  if (position < 0 || position >= AUTOSELECT_PILOT_POSITIONS || entry_slot(value, kind) < 0) return false;
  list[position + 1] = value;
  return true;
}

uint16_t get_entry(const uint16_t* list, int position) {
  if (position < -1 || position + 1 >= AUTOSELECT_LIST_LEN) return AUTOSELECT_NONE;
  // An end marker at or before the wanted index hides everything behind it, so padding is not
  // handed out as slot 0.
  for (int i = 0; i <= position + 1; i++)
    if (list[i] == AUTOSELECT_END) return AUTOSELECT_NONE;
  return list[position + 1];
}

}  // namespace

// Starts with the same content as DEFAULT_PRIMARY; a change of the defaults has to be made in both
// places, and likewise for the secondary list.
uint16_t Primary_autoselect_order[AUTOSELECT_LIST_LEN] = {AUTOSELECT_SEPARATOR, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                          AUTOSELECT_END,       0, 0, 0, 0};
uint16_t Secondary_autoselect_order[AUTOSELECT_LIST_LEN] = {
    AUTOSELECT_SEPARATOR, 10, 11, 12, 13, 14, 15, AUTOSELECT_NEVER | 16, 17, 18, 19, AUTOSELECT_END, 0, 0, 0, 0};
uint32_t Weapon_key_toggles = 0;

bool IsSecondaryWeaponSlot(int slot) { return slot > 9; }

bool WeaponSlotHeld(uint32_t weapon_flags, int slot, int count) {
  return slot >= 0 && slot < 32 && (weapon_flags & (1u << slot)) && count != 0;
}

// Looks only at supplies, not at ownership, so callers that need both test owned as well.
bool WeaponSlotUsable(int pnum, int slot) {
  if (pnum < 0 || pnum >= MAX_PLAYERS || slot < 0 || slot >= MAX_PLAYER_WEAPON_SLOTS) return false;
  const player& p = Players[pnum];
  const ship* s = ship_of(p);
  if (!s) return false;
  const static_wb_info& b = s->static_wb[slot];
  // A slot that uses no ammunition is judged by energy. An ammunition primary needs only a
  // non-zero count, while a secondary needs enough for a whole use.
  if (b.ammo_usage == 0) return p.energy >= b.energy_usage;
  if (slot < NUM_PRIMARY_SLOTS) return p.ammo[slot] != 0;
  return p.ammo[slot] >= b.ammo_usage;
}

int AddWeaponToPlayer(int pnum, int slot, int amount) {
  if (pnum < 0 || pnum >= MAX_PLAYERS || !valid_slot(slot)) return 0;
  player& p = Players[pnum];
  // Set before AutoSelectWeapon below, which passes over slots the player does not own.
  p.weapon_flags |= 1u << slot;
  const ship* s = ship_of(p);
  if (s && (slot >= NUM_PRIMARY_SLOTS || s->static_wb[slot].ammo_usage != 0)) {
    // The sum is formed in 64 bits, so a large amount cannot overflow before it is clamped. With 5
    // rounds, 10 more and a maximum of 12, the player ends at 12; a negative amount stops at 0.
    const int64_t most = std::clamp<int64_t>(s->max_ammo[slot], 0, UINT16_MAX);
    const int64_t now = std::clamp<int64_t>(int64_t(p.ammo[slot]) + amount, 0, UINT16_MAX);
    p.ammo[slot] = static_cast<uint16_t>(std::min(now, most));
  }
  if (pnum == Player_num) AutoSelectWeapon(slot >= NUM_PRIMARY_SLOTS ? 1 : 0, slot);
  return 1;
}

void SelectWeaponByKey(int key) {
  if (!Player_object || Player_object->type != OBJ_PLAYER) return;
  if (key >= 0 && key < 5)
    SelectPrimaryWeaponByKey(key);
  else if (key >= 5 && key < 10)
    SelectSecondaryWeaponByKey(key);
}

void SelectPrimaryWeaponByKey(int key) {
  player* p = local_player();
  if (!p || key < 0 || key >= 5) return;
  const int c = p->weapon_state[0].current_slot;
  // When the current slot already belongs to the key, the press means the other half of the pair:
  // 2 goes to 7 and 7 to 2. If that one is not owned the press is refused and the current slot
  // stays.
  if (valid_slot(c) && c < NUM_PRIMARY_SLOTS && c % 5 == key) {
    const int other = (c + 5) % NUM_PRIMARY_SLOTS;
    if (owned(*p, other))
      SwitchPrimaryWeapon(other, key);
    else
      refuse();
    return;
  }
  const int lo = key, hi = key + 5;
  // Coming from another key, the half used last is tried first and the other is the fallback.
  // Primaries need only be owned here, even without ammunition or energy.
  const bool upper_first = Weapon_key_toggles & (1u << key);
  for (int slot : {upper_first ? hi : lo, upper_first ? lo : hi}) {
    if (owned(*p, slot)) {
      SwitchPrimaryWeapon(slot, key);
      return;
    }
  }
  refuse();
}

void SelectSecondaryWeaponByKey(int key) {
  player* p = local_player();
  if (!p || key < 5 || key >= 10) return;
  const int lo = key + 5, hi = key + 10;
  // Any ammunition at all is enough for a key press, a looser test than WeaponSlotUsable, which
  // wants enough for a whole use.
  auto held = [p](int slot) { return owned(*p, slot) && p->ammo[slot] != 0; };
  const int c = p->weapon_state[1].current_slot;
  if (c == lo || c == hi) {
    const int other = c == lo ? hi : lo;
    if (held(other))
      SwitchSecondaryWeapon(other, key);
    else
      refuse();
    return;
  }
  const bool upper_first = Weapon_key_toggles & (1u << key);
  for (int slot : {upper_first ? hi : lo, upper_first ? lo : hi}) {
    if (held(slot)) {
      SwitchSecondaryWeapon(slot, key);
      return;
    }
  }
  refuse();
}

void SwitchPrimaryWeapon(int slot, int key) {
  if (slot < NUM_PRIMARY_SLOTS && key >= 0 && key < 10) switch_common(0, slot, key);
}

void SwitchSecondaryWeapon(int slot, int key) {
  if (slot >= NUM_PRIMARY_SLOTS && key >= 0 && key < 10) switch_common(1, slot, key);
}

int SelectNextWeapon(int kind) {
  player* p = local_player();
  if (!p || (kind != 0 && kind != 1)) return 0;
  const uint16_t* list = list_of(kind);
  const int c = p->weapon_state[kind].current_slot;
  int found = -1;
  for (int i = 0; i < AUTOSELECT_LIST_LEN && list[i] != AUTOSELECT_END && found < 0; i++)
    if ((list[i] & ~AUTOSELECT_NEVER) == c) found = i;
  // The walk starts one past the current slot's entry and ends on coming back to it. If the
  // current slot is not in the list, it starts at index 2 and ends at index 1.
  const int stop = found < 0 ? 1 : found;
  int pos = found < 0 ? 2 : found + 1;
  // The step limit is needed because stop may be out of reach: with the end marker at index 1, pos
  // is reset to 0 before it can equal a stop of 1.
  for (int step = 0; step <= AUTOSELECT_LIST_LEN; step++) {
    if (pos >= AUTOSELECT_LIST_LEN || list[pos] == AUTOSELECT_END) pos = 0;
    if (pos == stop) break;
    const uint16_t e = list[pos];
    const int slot = entry_slot(e, kind);
    // The separator has no slot and is just stepped over, so cycling also reaches entries in front
    // of it, unlike the automatic choice.
    if (!(e & AUTOSELECT_NEVER) && slot >= 0 && owned(*p, slot) && WeaponSlotUsable(Player_num, slot)) {
      switch_to(kind, slot);
      return slot;
    }
    pos++;
  }
  return list[pos] & ~AUTOSELECT_NEVER;
}

int AutoSelectWeapon(int kind, int new_slot) {
  player* p = local_player();
  if (!p || (kind != 0 && kind != 1)) return 0;
  const uint16_t* list = list_of(kind);
  const int c = p->weapon_state[kind].current_slot;
  const int last = end_position(list) - 1;
  // A current slot missing from the list counts as index 0, the least wanted place.
  int cpos = 0;
  for (int i = 0; i <= last; i++)
    if ((list[i] & ~AUTOSELECT_NEVER) == c) cpos = i;
  int start = last;
  if (new_slot >= 0) {
    int npos = last;
    // Looks for the new slot from the most wanted end. Meeting the separator first leaves npos on
    // it, and the walk below then returns 0 without switching.
    for (; npos > 0; npos--) {
      const int e = list[npos] & ~AUTOSELECT_NEVER;
      if (e == AUTOSELECT_SEPARATOR || e == new_slot) break;
    }
    if (npos < 0 || (list[npos] & AUTOSELECT_NEVER)) return 0;
    // A usable current weapon that ranks at least as high is kept. With the default primaries,
    // picking up slot 6 (index 7) replaces slot 3 (index 4) but not a usable slot 8 (index 9).
    if (cpos >= npos && WeaponSlotUsable(Player_num, c)) return 0;
    start = npos;
  }
  const ship* s = ship_of(*p);
  // Walks towards less wanted entries, from the new slot after a pick-up or from the end of the
  // list when the weapon ran dry.
  for (int pos = start; pos >= 0; pos--) {
    const uint16_t e = list[pos];
    if (e == AUTOSELECT_SEPARATOR || e == AUTOSELECT_END) return 0;
    const int slot = entry_slot(e, kind);
    if ((e & AUTOSELECT_NEVER) || slot < 0 || !owned(*p, slot)) continue;
    if (new_slot < 0) {
      if (!WeaponSlotUsable(Player_num, slot)) continue;
      switch_to(kind, slot);
      return 0;
    }
    if (kind) {
      // After a pick-up only secondaries have their ammunition checked; one with too little for a
      // use is passed over for the next entry down.
      const float use = s ? s->static_wb[slot].ammo_usage : 0;
      if (use != 0 && p->ammo[slot] < use) continue;
    }
    switch_to(kind, slot);
    return 1;
  }
  return 0;
}

uint16_t GetAutoSelectPrimary(int position) { return get_entry(Primary_autoselect_order, position); }
uint16_t GetAutoSelectSecondary(int position) { return get_entry(Secondary_autoselect_order, position); }
void SetAutoSelectPrimary(int position, uint16_t value) { set_entry(Primary_autoselect_order, 0, position, value); }
void SetAutoSelectSecondary(int position, uint16_t value) { set_entry(Secondary_autoselect_order, 1, position, value); }

void ResetAutoSelectOrders() {
  std::copy(std::begin(DEFAULT_PRIMARY), std::end(DEFAULT_PRIMARY), Primary_autoselect_order);
  std::copy(std::begin(DEFAULT_SECONDARY), std::end(DEFAULT_SECONDARY), Secondary_autoselect_order);
}

void SetWeaponKeyToggles(uint32_t toggles) { Weapon_key_toggles = toggles; }

void WriteWeaponKeyToggles(CFILE* file) {
  if (file) cf_WriteInt16(file, static_cast<int16_t>(Weapon_key_toggles & 0xffff));
}

void ReadWeaponKeyToggles(CFILE* file) {
  // The cast to uint16_t keeps a set bit 15 from being sign-extended into the upper half of the
  // word.
  if (file) Weapon_key_toggles = static_cast<uint16_t>(cf_ReadInt16(file));
}

weapon* GetPlayerSlotWeapon(int pnum, int slot) {
  if (pnum < 0 || pnum >= MAX_PLAYERS || slot < 0 || slot >= MAX_PLAYER_WEAPON_SLOTS) return nullptr;
  const player& p = Players[pnum];
  const ship* s = ship_of(p);
  object* obj = ship_object(p);
  if (!s || !obj || !obj->weapon_batteries || !(obj->flags & OF_POLYGON_OBJECT)) return nullptr;
  const poly_model* pm = GetPolymodelPointer(obj->model_num);
  if (!pm || !pm->poly_wb || pm->num_wbs < 1) return nullptr;
  const int guns = std::min<int>(pm->poly_wb[0].num_gps, MAX_WB_GUN_WEAPONS);
  const static_wb_info& b = s->static_wb[slot];
  // The firing mask index is cut to the last mask the battery has before it indexes masks.
  const int mask = std::min<int>(obj->weapon_batteries[slot].cur_firing_mask, WBMaskCount(b) - 1);
  for (int i = 0; i < guns; i++) {
    // The lowest gun in the mask decides: a mask of binary 0110 gives gun 1. If that gun's weapon
    // number is out of range the answer is null, and later guns are not tried.
    if (!(b.masks[mask] & (1u << i))) continue;
    const int w = b.gun_weapon[i];
    return w >= 0 && w < MAX_WEAPONS ? &Weapons[w] : nullptr;
  }
  return nullptr;
}
