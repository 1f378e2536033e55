// Fuzz target of the inventory block reader: the input is the block. Whatever it holds, the
// inventory keeps its limit and a selection inside its ring, survives stepping, listing and the
// resets, and what it read writes a block that reads back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/cfile.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "player/inventory.h"
#include "tables/weapon.h"
#include "tests/fuzz/fuzz_cfile.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/world_kit.h"

namespace {

// One room with one live object (slot 0), generic kinds 3 (powerup, selectable) and 4 (clutter),
// and the weapons 21 and 22.
void SetUpWorld() {
  static bool done = false;
  if (done) return;
  done = true;
  ks_fuzz::work_dir();
  ks_test::ClearKitRooms();
  if (!ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20})) abort();
  InitObjects();
  vector at{5, 5, 5};
  if (ObjCreate(OBJ_VIEWER, 0, 0, &at) != 0) abort();
  InitObjectInfoTable();
  Object_info[3].type = OBJ_POWERUP;
  Object_info[3].flags = OIF_INVEN_SELECTABLE;
  Object_info[4].type = OBJ_CLUTTER;
  InitWeapons();
  if (AllocWeapon() != 21 || AllocWeapon() != 22) abort();
}

int Read(Inventory& inv, const void* data, size_t size) {
  static const uint8_t none = 0;
  CFILE* f = cf_OpenMemory(size ? data : &none, static_cast<int>(size), "inventory");
  if (!f) abort();
  int n = 0;
  try {
    n = inv.ReadInventory(f);
  } catch (cfile_error*) {
  }
  cf_Close(f);
  return n;
}

std::string Save(Inventory& inv) {
  return ks_fuzz::save_through_cfile(ks_fuzz::work_dir() + "/inventory-out.bin",
                                     [&inv](CFILE* w) { inv.SaveInventory(w); });
}

// The selection must be null or an entry met within one turn of the ring, both ways round.
void CheckRing(const Inventory& inv) {
  if (inv.Size() < 0 || inv.Size() > MAX_UNIQUE_INVEN_ITEMS) abort();
  const inven_item* root = inv.Root();
  if ((root == nullptr) != (inv.Size() == 0)) abort();
  bool selection_seen = inv.Selected() == nullptr;
  const inven_item* n = root;
  for (int i = 0; root && i < inv.Size(); i++, n = n->next) {
    if (n->next->prev != n || n->prev->next != n) abort();
    if (n == inv.Selected()) selection_seen = true;
  }
  if (n != root || !selection_seen) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  SetUpWorld();
  Inventory inv;
  if (Read(inv, data, size) > static_cast<int>(size)) abort();
  CheckRing(inv);

  const std::string saved = Save(inv);
  Inventory again;
  if (Read(again, saved.data(), saved.size()) != static_cast<int>(saved.size())) abort();
  if (Save(again) != saved) abort();

  tInvenList list[MAX_UNIQUE_INVEN_ITEMS];
  int selected = 0;
  for (int step = 0; step < 12; step++) {
    if (step % 3 == 2)
      inv.PrevPos(false);
    else
      inv.NextPos(step % 2 == 0);
    CheckRing(inv);
    if (inv.GetAuxItemList(list, MAX_UNIQUE_INVEN_ITEMS, &selected) != inv.Size()) abort();
    if (selected >= inv.Size()) abort();
  }
  if (inv.GetPosIndex() >= MAX_UNIQUE_INVEN_ITEMS) abort();
  CheckRing(inv);
  inv.Remove(OBJ_POWERUP, 3);
  inv.Add(OBJ_WEAPON, 22);
  CheckRing(inv);
  for (int mode : {INVRESET_LEVEL, INVRESET_DEATH, INVRESET_ALL}) {
    inv.Reset(true, mode);
    CheckRing(inv);
  }
  if (inv.Size() != 0) abort();
  Objects[0].flags &= ~OF_INVENTORY_OBJECT;
  return 0;
}
