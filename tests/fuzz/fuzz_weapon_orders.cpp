// Fuzz target of the weapon selection's outside data: the auto-select orders and current slots a
// pilot file or saved game brings, and the key toggles' two bytes. Input: ownership word (4
// bytes), 20 ammunition counts, energy, the two current slots, the toggles (2 bytes), then
// (position, value low, value high) triples for the primary list, a 0xff byte, and triples for the
// secondary list. Whatever it holds, every walk ends, the markers stay where they are and the
// selection stays on a slot of its kind.
#include <cstdint>
#include <cstdlib>

#include "files/cfile.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "player/player.h"
#include "tables/ship.h"
#include "player/weapon_select.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/world_kit.h"

namespace {

// One room with the local player's ship in it, flying ship kind 0 whose slots use energy (even
// slots) or ammunition (odd slots, two a shot for the secondaries).
void SetUpWorld() {
  static bool done = false;
  if (done) return;
  done = true;
  ks_fuzz::work_dir();
  ks_test::ClearKitRooms();
  if (!ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20})) abort();
  InitObjects();
  InitShips();
  if (AllocShip() != 0) abort();
  for (int s = 0; s < 20; s++) {
    Ships[0].static_wb[s].energy_usage = s % 2 ? 0.0f : 1.0f;
    Ships[0].static_wb[s].ammo_usage = s % 2 ? (s >= 10 ? 2.0f : 1.0f) : 0.0f;
    Ships[0].max_ammo[s] = 200;
  }
  vector at{5, 5, 5};
  const int n = ObjCreate(OBJ_PLAYER, 0, 0, &at);
  if (n < 0) abort();
  Player_num = 0;
  Players[0].objnum = n;
  Players[0].ship_index = 0;
  Player_object = &Objects[n];
}

bool kind_ok(int kind, int slot) { return kind ? slot >= 10 && slot < 20 : slot >= 0 && slot < 10; }

void CheckLists() {
  for (const uint16_t* list : {Primary_autoselect_order, Secondary_autoselect_order})
    if (list[0] != AUTOSELECT_SEPARATOR || list[11] != AUTOSELECT_END) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpWorld();
  if (size < 29) return 0;
  ResetAutoSelectOrders();
  player& p = Players[0];
  p.weapon_flags = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t(data[3]) << 24);
  for (int s = 0; s < 20; s++) p.ammo[s] = data[4 + s];
  p.energy = data[24];
  // Saved games carry the current slots as they are: out-of-range values must not be trusted.
  p.weapon_state[0].current_slot = static_cast<int8_t>(data[25]);
  p.weapon_state[1].current_slot = static_cast<int8_t>(data[26]);
  const bool primary_ok = kind_ok(0, p.weapon_state[0].current_slot);
  const bool secondary_ok = kind_ok(1, p.weapon_state[1].current_slot);
  CFILE* f = cf_OpenMemory(data + 27, 2, "toggles");
  if (!f) abort();
  ReadWeaponKeyToggles(f);
  ReadWeaponKeyToggles(f);  // past the end: reads 0
  cf_Close(f);
  int kind = 0;
  for (size_t i = 29; i < size;) {
    if (data[i] == 0xff) {
      kind = 1;
      i++;
      continue;
    }
    if (i + 3 > size) break;
    const int position = static_cast<int8_t>(data[i]);
    const uint16_t value = static_cast<uint16_t>(data[i + 1] | (data[i + 2] << 8));
    if (kind)
      SetAutoSelectSecondary(position, value);
    else
      SetAutoSelectPrimary(position, value);
    i += 3;
  }
  CheckLists();
  for (int pos = -3; pos < 20; pos++) {
    GetAutoSelectPrimary(pos);
    GetAutoSelectSecondary(pos);
  }
  for (int k = 0; k < 2; k++) {
    SelectNextWeapon(k);
    AutoSelectWeapon(k, -1);
    for (int slot = k * 10; slot < k * 10 + 10; slot++) AutoSelectWeapon(k, slot);
  }
  for (int key = -1; key <= 10; key++) SelectWeaponByKey(key);
  GetPlayerSlotWeapon(0, p.weapon_state[0].current_slot);
  CheckLists();
  if (primary_ok && !kind_ok(0, p.weapon_state[0].current_slot)) abort();
  if (secondary_ok && !kind_ok(1, p.weapon_state[1].current_slot)) abort();
  return 0;
}
