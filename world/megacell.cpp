// The terrain megacell table: slot allocation, lookup by name and by neighbourhood.
#include "world/megacell.h"

#include <strings.h>

#include <cstring>

#include "platform/slot_scan.h"

// Hands out slots of a fixed table by linear scan, so a slot's index stays its handle until it is
// freed. Each slot's used flag and Num_megacells change together, because the neighbour searches
// trust the count to detect an empty table.
megacell Megacells[MAX_MEGACELLS];
int Num_megacells = 0;

void InitMegacells() {
  for (megacell& m : Megacells) {
    m.used = 0;
    m.name[0] = '\0';
  }
  Num_megacells = 0;
}

int AllocMegacell() {
  for (int n = 0; n < MAX_MEGACELLS; n++) {
    if (Megacells[n].used) continue;
    // Freeing resets just the flag and name, so this wipes the previous holder's textures.
    memset(&Megacells[n], 0, sizeof(megacell));
    Megacells[n].used = 1;
    Megacells[n].width = MAX_MEGACELL_WIDTH;
    Megacells[n].height = MAX_MEGACELL_HEIGHT;
    Num_megacells++;
    return n;
  }
  return -1;
}

void FreeMegacell(int n) {
  // Freeing a free slot would make the count wrong.
  if (n < 0 || n >= MAX_MEGACELLS || !Megacells[n].used) return;
  Megacells[n].used = 0;
  Megacells[n].name[0] = '\0';
  Num_megacells--;
}

int GetNextMegacell(int n) {
  if (Num_megacells == 0) return 0;
  // A bad index such as -1 becomes 99, so the wrapping search begins at slot 0.
  if (n < 0 || n >= MAX_MEGACELLS) n = MAX_MEGACELLS - 1;
  return NextUsedSlot(n, MAX_MEGACELLS, [](int i) { return Megacells[i].used != 0; });
}

int GetPrevMegacell(int n) {
  if (Num_megacells == 0) return 0;
  // Here 0 makes the backward search begin at slot 99.
  if (n < 0 || n >= MAX_MEGACELLS) n = 0;
  return PrevUsedSlot(n, MAX_MEGACELLS, [](int i) { return Megacells[i].used != 0; });
}

int FindMegacellByName(const char* name) {
  if (!name) return -1;
  for (int n = 0; n < MAX_MEGACELLS; n++)
    if (Megacells[n].used && strcasecmp(Megacells[n].name, name) == 0) return n;
  return -1;
}
