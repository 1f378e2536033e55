// The ship table: allocation, lookup and stepping through the loaded ships.
#include "tables/ship.h"

#include <strings.h>

#include <cstring>

#include "platform/slot_scan.h"
#include "render/polymodel.h"

// Ships live in a fixed array and are named by slot index, with -1 for no slot. AllocShip and
// FreeShip keep Num_ships equal to the number of used slots, which the stepping functions rely on.
ship Ships[MAX_SHIPS];
int Num_ships;

namespace {

bool in_table(int slot) { return slot >= 0 && slot < MAX_SHIPS; }

}  // namespace

void InitShips() {
  memset(Ships, 0, sizeof Ships);
  Num_ships = 0;
}

int AllocShip() {
  for (int i = 0; i < MAX_SHIPS; i++) {
    if (Ships[i].used) continue;
    ship& s = Ships[i];
    // FreeShip clears just the used mark and the name, so the previous ship's other fields go
    // here.
    memset(&s, 0, sizeof s);
    s.used = 1;
    s.size = 4.0f;
    s.phys_info.impact_dot_limit = -1.0f;
    s.model_handle = s.dying_model_handle = s.medium_model_handle = s.low_model_handle = -1;
    s.full_detail_distance = 75.0f;
    s.medium_detail_distance = 120.0f;
    WBClearStaticInfo(s.static_wb);
    for (int b = 0; b < MAX_WBS_PER_OBJ; b++) s.firing_sound[b] = -1;
    s.damage_scale = 1.0f;
    Num_ships++;
    return i;
  }
  return -1;
}

void FreeShip(int slot) {
  // The used test keeps a second free of the same slot from lowering Num_ships again.
  if (!in_table(slot) || !Ships[slot].used) return;
  Num_ships--;
  Ships[slot].used = 0;
  Ships[slot].name[0] = 0;
}

int GetNextShip() {
  if (Num_ships <= 0) return -1;
  // Slot 0 comes last: with slots 0 and 5 used the answer is 5.
  for (int i = 1; i < MAX_SHIPS; i++)
    if (Ships[i].used) return i;
  return 0;
}

int GetPrevShip(int n) {
  if (Num_ships <= 0) return -1;
  if (n > MAX_SHIPS) n = MAX_SHIPS;
  return PrevUsedSlot(n, MAX_SHIPS, [](int i) { return Ships[i].used != 0; });
}

// Case is ignored, and the lowest slot wins among equal names.
int FindShipName(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < MAX_SHIPS; i++)
    if (Ships[i].used && strcasecmp(Ships[i].name, name) == 0) return i;
  return -1;
}

int LoadShipModel(const char* name) { return LoadPolyModel(name, 1); }

int GetShipModel(int slot) { return in_table(slot) ? Ships[slot].model_handle : -1; }
