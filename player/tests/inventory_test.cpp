// The inventory: random operations against a plain list model, the limits and selection rules,
// use through the scripts, the reset modes, the saved block against hand-built bytes (every
// truncation and hostile counts included) and the removal of dying held objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "objects/object_model.h"
#include "player/inventory.h"
#include "player/tests/players_fixture.h"
#include "tests/support/bytes.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"

namespace {

using ks_test::Bytes;
using ks_test::PlayersTest;
using ks_test::Recorded;

// ---- The model: the ring as a plain vector and the selection as an index (-1 none) ----

struct ModelEntry {
  // The pair of type and id is the key: add raises the count of an entry that has the same pair,
  // so no pair stands in the list twice. The count stays at one or more, because remove erases the
  // entry when its last unit goes.
  int type, id, count;
  uint16_t flags;
};

// The entries keep the order in which they were added. Between operations the selection is -1 or a
// valid index, so every change of the list has to correct it too.
struct Model {
  std::vector<ModelEntry> list;
  int sel = -1;

  // The index must be valid; settle tests for -1 before it asks.
  bool selectable(int i) const { return list[static_cast<size_t>(i)].flags & INVF_SELECTABLE; }
  int find(int type, int id) const {
    for (size_t i = 0; i < list.size(); i++)
      if (list[i].type == type && list[i].id == id) return static_cast<int>(i);
    return -1;
  }
  // From a position already moved to: the first selectable entry within one turn in the
  // direction, starting with the position itself.
  void settle(int dir) {
    // An entry that can be selected stays where it is, and no selection stays none. The rest runs
    // just for a selection that has landed on an unselectable entry.
    if (sel < 0 || selectable(sel)) return;
    const int n = static_cast<int>(list.size());
    for (int k = 1; k <= n; k++) {
      // The second remainder is needed because % keeps the sign in C++. With n = 5, sel = 1, dir =
      // -1 and k = 3, (1 - 3) % 5 is -2, then -2 + 5 = 3, so the search goes on at index 3 instead
      // of reading before the list.
      int i = ((sel + dir * k) % n + n) % n;
      if (selectable(i)) {
        sel = i;
        return;
      }
    }
    // A whole turn found nothing selectable, so the model ends without a selection although the
    // list has entries.
    sel = -1;
  }
  bool add(int type, int id, uint16_t flags, bool countermeasure) {
    // The limit is tested before the search for an existing entry. A full list therefore refuses
    // even a kind it already holds, whose count could have gone up without a new entry.
    if (list.size() >= MAX_UNIQUE_INVEN_ITEMS) return false;
    int i = find(type, id);
    if (i >= 0) {
      list[static_cast<size_t>(i)].count++;
      // Another unit of a countermeasure moves the selection to its entry; another unit of any
      // other kind leaves the selection alone.
      if (countermeasure) sel = i;
      return true;
    }
    list.push_back({type, id, 1, flags});
    // A new entry takes the selection if it can be selected. A new countermeasure takes it in any
    // case.
    if (countermeasure || (flags & INVF_SELECTABLE)) sel = static_cast<int>(list.size()) - 1;
    return true;
  }
  // Three cases keep the selection right: the selected entry itself goes, an entry before it goes,
  // or one after it goes, which needs no correction. Whether it was the selected one is noted
  // first, since the indices shift with the erase.
  void erase(int i) {
    const bool was_sel = sel == i;
    list.erase(list.begin() + i);
    if (list.empty()) {
      sel = -1;
      return;
    }
    if (was_sel) {
      // After the erase, index i already names the successor. If the last of four entries went, i
      // = 3 and the size is 3, so 3 % 3 = 0 wraps to the root. The successor may be unselectable,
      // so settle then searches forward from it.
      sel = i % static_cast<int>(list.size());
      settle(+1);
    } else if (sel > i) {
      // The selected entry moved down one place. With sel = 3 and entry 1 erased, the same entry
      // now stands at 2.
      sel--;
    }
  }
  bool remove(int type, int id) {
    int i = find(type, id);
    if (i < 0) return false;
    // Units go one at a time, and the entry with its place in the list stays until the count
    // reaches zero.
    if (--list[static_cast<size_t>(i)].count > 0) return true;
    erase(i);
    return true;
  }
  void step(int dir) {
    if (list.empty()) return;
    const int n = static_cast<int>(list.size());
    // Without a selection a step in either direction starts at the root. Otherwise it wraps: from
    // 0 backwards in a list of four gives (-1 % 4 + 4) % 4 = 3.
    sel = sel < 0 ? 0 : ((sel + dir) % n + n) % n;
    settle(dir);
  }
  void reset(int mode) {
    // The walk goes over a copy, because erase shortens the list itself. For the same reason each
    // entry to drop is looked up again by its key and not by its old index.
    std::vector<ModelEntry> walk = list;
    for (const ModelEntry& e : walk) {
      // A mode that is neither the full reset nor the level change is treated as a death, which is
      // also what the reset test expects of mode 7.
      bool keep = mode == INVRESET_ALL     ? false
                  : mode == INVRESET_LEVEL ? (e.flags & INVF_KEEP_LEVEL) != 0
                                           : (e.flags & INVF_KEEP_DEATH) != 0;
      if (!keep) erase(find(e.type, e.id));
    }
    // A jump to an entry may have left the selection on an unselectable one. If that entry
    // survives the reset, the selection still has to move on to one that can be selected.
    settle(+1);
  }
};

// Writes each entry as type/id, count and flags, with a star at the selected one, for instance
// 7/12x2:3*. The links form a ring, so the walk is bounded by Size() and does not wait for a null
// pointer.
std::string describe(const Inventory& inv) {
  std::string s;
  const inven_item* n = inv.Root();
  for (int i = 0; n && i < inv.Size(); i++, n = n->next) {
    s += std::to_string(n->type) + "/" + std::to_string(n->id) + "x" + std::to_string(n->count) + ":" +
         std::to_string(n->flags) + (n == inv.Selected() ? "*" : "") + " ";
  }
  return s;
}

// Must give exactly the format of the overload for the real inventory, as the random test compares
// the two strings. One comparison thus covers order, counts, flags and selection, and a failure
// prints both lists.
std::string describe(const Model& m) {
  std::string s;
  for (size_t i = 0; i < m.list.size(); i++) {
    const ModelEntry& e = m.list[i];
    s += std::to_string(e.type) + "/" + std::to_string(e.id) + "x" + std::to_string(e.count) + ":" +
         std::to_string(e.flags) + (static_cast<int>(i) == m.sel ? "*" : "") + " ";
  }
  return s;
}

class InventoryTest : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    // Kinds: selectable, unselectable, kept at level change, not removed on use.
    pill = kind(OBJ_POWERUP, "Pill", OIF_INVEN_SELECTABLE, "A pill");
    rock = kind(OBJ_CLUTTER, "Rock", 0);
    // The raw flag bits of this kind and the next come back as entry flags: the table of the
    // random test expects INVF_KEEP_LEVEL on the key, and INVF_NO_REMOVE_ON_USE with
    // INVF_KEEP_TYPES on the lamp.
    key = kind(OBJ_POWERUP, "Key", OIF_INVEN_SELECTABLE | 0x20);
    lamp = kind(OBJ_POWERUP, "Lamp", OIF_INVEN_SELECTABLE | 0x40 | 0x80);
    flare = weapon("Flare gun");
    mine = weapon("Mine");
    // The mine's icon is a texture index, so slot 0 gets a name that the icon query can return.
    Textures[0].in_use = 1;
    std::snprintf(Textures[0].name, sizeof Textures[0].name, "mineicon");
    Weapons[mine].icon_image = 0;
  }
  void TearDown() override {
    // The texture table is global, so the borrowed slot is cleared before the base fixture is
    // taken down.
    std::memset(&Textures[0], 0, sizeof Textures[0]);
    PlayersTest::TearDown();
  }
  int pill = -1, rock = -1, key = -1, lamp = -1, flare = -1, mine = -1;
};

// Applies the same random operation to the inventory and to the model, then compares their whole
// state. The seeds are fixed, so the seed and step printed by a failure lead back to the same
// sequence.
TEST_F(InventoryTest, RandomOperationsMatchAListModel) {
  struct Kind {
    int type, id;
    uint16_t flags;
    bool cm;
  };
  const Kind kinds[] = {
      {OBJ_POWERUP, pill, INVF_SELECTABLE | INVF_USEABLE, false},
      {OBJ_CLUTTER, rock, 0, false},
      {OBJ_POWERUP, key, INVF_SELECTABLE | INVF_USEABLE | INVF_KEEP_LEVEL, false},
      {OBJ_POWERUP, lamp, INVF_SELECTABLE | INVF_USEABLE | INVF_NO_REMOVE_ON_USE | INVF_KEEP_TYPES, false},
      {OBJ_WEAPON, flare, 0x87, true},
      {OBJ_WEAPON, mine, 0x87, true},
  };
  // More kinds than the limit: six of the table plus ids of further generic kinds.
  std::vector<Kind> all(std::begin(kinds), std::end(kinds));
  for (int i = 0; i < 8; i++) {
    // Extras 0, 3 and 6 cannot be selected, so steps and erasures meet runs of entries that settle
    // has to pass over.
    const bool sel = i % 3 != 0;
    int k = kind(OBJ_POWERUP, ("Extra" + std::to_string(i)).c_str(), sel ? OIF_INVEN_SELECTABLE : 0);
    all.push_back({OBJ_POWERUP, k, static_cast<uint16_t>(sel ? 3 : 0), false});
  }
  Log_threshold = KS_LOG_ERROR;
  for (unsigned seed = 1; seed <= 20; seed++) {
    std::mt19937 rng(seed);
    Inventory inv;
    Model model;
    for (int step = 0; step < 400; step++) {
      const Kind& k = all[rng() % all.size()];
      std::string op;
      // Three of the nine values add, against one that removes, so the ring grows to its limit and
      // refusals occur as well.
      switch (rng() % 9) {
        case 0:
        case 1:
        case 2: {
          int add_flags = static_cast<int>(rng() % 8);
          uint16_t extra = (add_flags & INVAF_KEEP_LEVEL ? INVF_KEEP_LEVEL : 0) |
                           (add_flags & INVAF_KEEP_DEATH ? INVF_KEEP_DEATH : 0) |
                           (add_flags & INVAF_FLAG_80 ? INVF_FLAG_80 : 0);
          op = "add " + std::to_string(k.id) + " flags " + std::to_string(add_flags);
          // Countermeasures carry fixed flags. The model therefore gets them without the extra
          // bits, and the call below passes no add flags for them. For the other kinds the extra
          // bits count just when the entry is new, as a repeated add only raises the count.
          bool want = model.add(k.type, k.id, k.cm ? k.flags : static_cast<uint16_t>(k.flags | extra), k.cm);
          ASSERT_EQ(inv.Add(k.type, k.id, -1, -1, k.cm ? 0 : add_flags), want) << op;
          break;
        }
        case 3:
          op = "remove " + std::to_string(k.id);
          ASSERT_EQ(inv.Remove(k.type, k.id), model.remove(k.type, k.id)) << op;
          break;
        case 4:
          op = "next";
          inv.NextPos(false);
          model.step(+1);
          break;
        case 5:
          op = "prev";
          inv.PrevPos(false);
          model.step(-1);
          break;
        case 6: {
          op = "goto " + std::to_string(k.id);
          int i = model.find(k.type, k.id);
          ASSERT_EQ(inv.GotoPos(k.type, k.id), i >= 0) << op;
          // A jump selects the entry even if it is unselectable, so settle is not called here. A
          // jump to something not held leaves the selection where it was.
          if (i >= 0) model.sel = i;
          break;
        }
        case 7:
          // Three of four resets are skipped, which leaves about one in 36 steps to empty or thin
          // the ring. The continue belongs to the step loop and passes over the comparisons too,
          // which is harmless as nothing has changed.
          if (rng() % 4) continue;
          op = "reset";
          {
            int mode = static_cast<int>(rng() % 3);
            op += " " + std::to_string(mode);
            inv.Reset(true, mode);
            model.reset(mode);
          }
          break;
        case 8: {
          op = "count";
          int i = model.find(k.type, k.id);
          ASSERT_EQ(inv.GetTypeIDCount(k.type, k.id), i < 0 ? 0 : model.list[static_cast<size_t>(i)].count);
          break;
        }
      }
      ASSERT_EQ(describe(inv), describe(model)) << "seed " << seed << " step " << step << " after " << op;
      ASSERT_EQ(inv.Size(), static_cast<int>(model.list.size()));
      ASSERT_EQ(inv.GetPosCount(), model.sel < 0 ? 0 : model.list[static_cast<size_t>(model.sel)].count);
      // Without a selection the inventory reports being at the beginning and at the end at once.
      ASSERT_EQ(inv.AtBeginning(), model.sel <= 0);
      ASSERT_EQ(inv.AtEnd(), model.sel < 0 || model.sel == static_cast<int>(model.list.size()) - 1);
    }
  }
}

// The leave path empties a full ring entry by entry: nothing is left held or selected, and the
// ring takes entries again afterwards.
TEST_F(InventoryTest, RemoveAllEmptiesTheRing) {
  Inventory inv;
  for (int i = 0; i < MAX_UNIQUE_INVEN_ITEMS - 1; i++)
    ASSERT_TRUE(inv.Add(OBJ_POWERUP, kind(OBJ_POWERUP, ("R" + std::to_string(i)).c_str())));
  ASSERT_TRUE(inv.Add(OBJ_WEAPON, mine, OBJ_POWERUP, pill));
  // Makes sure there is a selection for RemoveAll to clear; the weapon added last has taken it.
  ASSERT_NE(inv.Selected(), nullptr);
  inv.RemoveAll();
  EXPECT_EQ(inv.Size(), 0);
  EXPECT_EQ(inv.Root(), nullptr);
  EXPECT_EQ(inv.Selected(), nullptr);
  // Emptying an empty ring must change nothing.
  inv.RemoveAll();
  EXPECT_EQ(inv.Size(), 0);
  EXPECT_TRUE(inv.Add(OBJ_POWERUP, pill));
  EXPECT_EQ(inv.Size(), 1);
}

TEST_F(InventoryTest, LimitsSelectionAndTexts) {
  Inventory inv;
  // Two places are left free for the pill and the mine, which bring the ring exactly to its limit.
  for (int i = 0; i < MAX_UNIQUE_INVEN_ITEMS - 2; i++)
    ASSERT_TRUE(inv.Add(OBJ_POWERUP, kind(OBJ_POWERUP, ("K" + std::to_string(i)).c_str())));
  ASSERT_TRUE(inv.Add(OBJ_POWERUP, pill, 7, 8, 0, "Given name"));
  ASSERT_TRUE(inv.Add(OBJ_WEAPON, mine, OBJ_POWERUP, pill));
  ASSERT_EQ(inv.Size(), MAX_UNIQUE_INVEN_ITEMS);

  ks_test::OutputCapture out;
  EXPECT_FALSE(inv.Add(OBJ_POWERUP, pill)) << "full, even for a kind already held";
  EXPECT_FALSE(inv.AddCounterMeasure(mine));
  const std::string log = out.text();
  EXPECT_NE(log.find("Max unique count hit on add to inventory"), std::string::npos);
  EXPECT_NE(log.find("Hit max unique in counter measure add"), std::string::npos);
  EXPECT_EQ(inv.GetTypeIDCount(OBJ_POWERUP, pill), 1);
  EXPECT_EQ(inv.GetTypeIDCount(OBJ_WEAPON, mine), 1);

  // The countermeasure was added last and is selected; its description comes from the kind
  // named by its aux values, its icon from the weapon's icon texture.
  int type = 0, id = 0;
  // The result tells whether the entry is a held object. It is false for this kind entry, while
  // type and id are filled in all the same.
  EXPECT_FALSE(inv.GetPosTypeID(&type, &id));
  EXPECT_EQ(type, OBJ_WEAPON);
  EXPECT_EQ(id, mine);
  EXPECT_STREQ(inv.GetPosDescription(), "A pill");
  EXPECT_STREQ(inv.GetPosIconName(), "mineicon");
  EXPECT_STREQ(inv.GetPosName(), "Mine");
  uint16_t flags = 0;
  int created = -1;
  inv.GetPosInfo(&flags, &created);
  EXPECT_EQ(flags, 0x87);
  EXPECT_EQ(created, 0);

  ASSERT_TRUE(inv.GotoPos(OBJ_POWERUP, pill));
  // The name given at the add replaces the kind's name, but the icon still comes from the kind.
  EXPECT_STREQ(inv.GetPosName(), "Given name");
  EXPECT_STREQ(inv.GetPosIconName(), "Pill.ogf");
  int aux_type = 0, aux_id = 0;
  inv.GetAuxPosTypeID(&aux_type, &aux_id);
  EXPECT_EQ(aux_type, 7);
  EXPECT_EQ(aux_id, 8);

  tInvenList list[4];
  int selected = 0;
  // The return value is the number of entries in the ring, not the number of records filled, so it
  // may exceed the array. The pill is selected at index MAX_UNIQUE_INVEN_ITEMS - 2, past the four
  // records.
  EXPECT_EQ(inv.GetAuxItemList(list, 4, &selected), MAX_UNIQUE_INVEN_ITEMS);
  EXPECT_EQ(selected, -1) << "the selection lies beyond the four records";
  EXPECT_STREQ(list[0].name, "K0");
  EXPECT_EQ(inv.GetAuxItemList(list, 0, &selected), 0);

  // Removing everything leaves root and selection null.
  Inventory one;
  one.Add(OBJ_POWERUP, pill);
  one.Remove(OBJ_POWERUP, pill);
  EXPECT_EQ(one.Root(), nullptr);
  EXPECT_EQ(one.Selected(), nullptr);
  EXPECT_EQ(one.GetPosName(), nullptr);
  EXPECT_EQ(one.GetPosIndex(), -1);
}

TEST_F(InventoryTest, AddRefusesTypesAndIdsThatNameNothing) {
  struct Case {
    const char* what;
    int type, id;
  } cases[] = {
      {"negative type", -3, 0},
      {"type 255", 255, 0},
      {"id past the kind table", OBJ_POWERUP, MAX_OBJECT_IDS},
      {"negative id", OBJ_POWERUP, -1},
      {"unused kind", OBJ_POWERUP, MAX_OBJECT_IDS - 1},
      {"kind of another type", OBJ_ROBOT, 0},
      {"unused weapon", OBJ_WEAPON, 150},
      {"weapon past the table", OBJ_WEAPON, MAX_WEAPONS},
  };
  for (const Case& c : cases) {
    Inventory inv;
    // The id in the table row is a placeholder. The pill is a registered powerup, so asking for it
    // as a robot fails on the type alone.
    int id = std::string(c.what) == "kind of another type" ? pill : c.id;
    ks_test::OutputCapture out;
    EXPECT_FALSE(inv.Add(c.type, id)) << c.what;
    EXPECT_NE(out.text().find("Invalid type on add to inventory"), std::string::npos) << c.what;
    EXPECT_EQ(inv.Size(), 0) << c.what;
  }
}

TEST_F(InventoryTest, GetPosIndexCountsSelectableSteps) {
  Inventory inv;
  inv.Add(OBJ_POWERUP, pill);
  inv.Add(OBJ_CLUTTER, rock);  // unselectable: not counted
  inv.Add(OBJ_POWERUP, key);
  inv.Add(OBJ_POWERUP, lamp);
  ASSERT_TRUE(inv.GotoPos(OBJ_POWERUP, lamp));
  // Counted from the root: the pill is 0, the key 1 and the lamp 2, since the rock between them is
  // passed over.
  EXPECT_EQ(inv.GetPosIndex(), 2);
  // The query must leave the selection as it found it.
  EXPECT_EQ(inv.Selected()->id, lamp);
  // An unselectable root never comes round again: the walk stops after one turn.
  Inventory odd;
  odd.Add(OBJ_CLUTTER, rock);
  odd.Add(OBJ_POWERUP, pill);
  odd.GotoPos(OBJ_CLUTTER, rock);
  EXPECT_EQ(odd.GetPosIndex(), 0);
}

TEST_F(InventoryTest, HeldObjectsAreGhostedAndTheLevelGoalsTold) {
  int obj = thing(OBJ_POWERUP, pill);
  const uint32_t h = Objects[obj].handle;
  Objects[obj].flags |= OF_LEVEL_GOAL;
  Inventory inv;
  EXPECT_FALSE(inv.AddObject(0));
  EXPECT_FALSE(inv.AddObject(OBJECT_HANDLE_NONE));
  ASSERT_TRUE(inv.AddObject(h, INVAF_KEEP_DEATH, "Held"));
  EXPECT_EQ(Objects[obj].type, OBJ_GHOST);
  EXPECT_TRUE(Objects[obj].flags & OF_INVENTORY_OBJECT);
  int type = 0, id = 0;
  EXPECT_TRUE(inv.GetPosTypeID(&type, &id));
  // An entry for a held object stores the object's handle in place of the type, with -1 as its id.
  // Later calls address it by that pair.
  EXPECT_EQ(static_cast<uint32_t>(type), h);
  EXPECT_EQ(id, -1);
  uint16_t flags = 0;
  int created = 0;
  inv.GetPosInfo(&flags, &created);
  EXPECT_EQ(flags, INVF_OBJECT | INVF_SELECTABLE | INVF_USEABLE | INVF_KEEP_DEATH);

  // A network client does not ghost what it picks up; the server ghosts and tells the clients.
  GameModeFlags = 4;
  Netgame.local_role = LR_CLIENT;
  int other = thing(OBJ_POWERUP, pill);
  ASSERT_TRUE(inv.AddObject(Objects[other].handle));
  EXPECT_EQ(Objects[other].type, OBJ_POWERUP);
  Netgame.local_role = LR_SERVER;
  int third = thing(OBJ_POWERUP, pill);
  // Drops what the earlier pickups recorded, so that the comparison sees the messages of the third
  // one alone.
  Recorded().lines.clear();
  ASSERT_TRUE(inv.AddObject(Objects[third].handle));
  EXPECT_EQ(Objects[third].type, OBJ_GHOST);
  EXPECT_EQ(Recorded().lines, std::vector<std::string>{"mp ghost slot " + std::to_string(third) + " 1"});
}

TEST_F(InventoryTest, UseGoesThroughTheScripts) {
  struct Case {
    const char* what;
    bool object_entry;
    int kind_id_of;  // 0 pill, 1 lamp (not removed on use, keeps its types)
    int answer;
    // For a kind entry the dead flag is checked on the object made for the use, not on the item. A
    // refused kind therefore keeps its item while that object still ends up dead.
    bool want_used, want_kept, want_dead;
  } cases[] = {
      {"object accepted", true, 0, 1, true, false, true},
      {"object refused stays held", true, 0, 0, false, true, false},
      {"object kept alive after use", true, 1, 1, true, false, false},
      {"kind accepted", false, 0, 1, true, false, true},
      {"kind refused keeps the item", false, 0, 0, false, true, true},
      {"kind kept alive after use", false, 1, 1, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int k = c.kind_id_of == 0 ? pill : lamp;
    const int user = ship(0, 0, {2, 2, 2});
    Inventory inv;
    int type = OBJ_POWERUP, id = k, held = -1;
    if (c.object_entry) {
      held = thing(OBJ_POWERUP, k);
      ASSERT_TRUE(inv.AddObject(Objects[held].handle));
      type = static_cast<int>(Objects[held].handle);
      id = -1;
    } else {
      ASSERT_TRUE(inv.Add(OBJ_POWERUP, k));
    }
    // Sets what the recorded script call answers, which decides whether the use is accepted.
    Recorded().use_answer = c.answer;
    Recorded().lines.clear();
    EXPECT_EQ(inv.Use(type, id, &Objects[user]), c.want_used);
    EXPECT_EQ(inv.FindPos(type, id), c.want_kept);
    ASSERT_EQ(Recorded().lines.size(), 1u);
    // A kind entry has no object until it is used, so the slot is taken from the recorded line.
    // The prefix "use slot " is nine characters long, and stoi stops at the space after the
    // number: "use slot 12 by 3" gives 12.
    const int used = c.object_entry ? held : std::stoi(Recorded().lines[0].substr(9));
    EXPECT_EQ(Recorded().lines[0], "use slot " + std::to_string(used) + " by " + std::to_string(user));
    EXPECT_EQ((Objects[used].flags & OF_DEAD) != 0, c.want_dead);
    if (c.object_entry) {
      EXPECT_EQ((Objects[used].flags & OF_INVENTORY_OBJECT) != 0, c.want_kept);
      EXPECT_EQ(Objects[used].type, c.kind_id_of == 1 ? OBJ_POWERUP : OBJ_GHOST) << "flag 0x10 un-ghosts";
    } else {
      EXPECT_EQ(Objects[used].parent, Objects[user].handle);
      // The lamp keeps its types, so these two are checked for the pill alone.
      if (c.kind_id_of == 0) {
        EXPECT_EQ(Objects[used].movement_type, MT_NONE);
        EXPECT_EQ(Objects[used].render_type, RT_NONE);
      }
    }
    FreeAllObjects();
    InitObjects();
  }
}

TEST_F(InventoryTest, UseByClientsCountermeasuresAndNoUser) {
  const int user = ship(0, 0, {2, 2, 2});
  Inventory inv;
  inv.Add(OBJ_POWERUP, pill);
  inv.Add(OBJ_CLUTTER, rock);
  EXPECT_FALSE(inv.Use(OBJ_CLUTTER, rock, &Objects[user])) << "unselectable";
  EXPECT_FALSE(inv.Use(OBJ_POWERUP, pill, nullptr));
  EXPECT_TRUE(Recorded().lines.empty());

  ASSERT_TRUE(inv.AddCounterMeasure(mine));
  ASSERT_TRUE(inv.AddCounterMeasure(mine));
  EXPECT_TRUE(inv.UseCurrent(&Objects[user]));
  // The mine was added twice and is selected, so one use takes the count from 2 to 1 and the entry
  // stays.
  EXPECT_EQ(inv.GetTypeIDCount(OBJ_WEAPON, mine), 1);
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  // This uses the last unit, so the entry goes. In a network game the server announces the
  // countermeasure, and the shot count below shows that it creates no weapon here.
  EXPECT_TRUE(inv.Use(OBJ_WEAPON, mine, &Objects[user]));
  EXPECT_FALSE(inv.FindPos(OBJ_WEAPON, mine));
  Netgame.local_role = LR_CLIENT;
  EXPECT_FALSE(inv.Use(OBJ_POWERUP, pill, &Objects[user]));
  EXPECT_EQ(inv.GetTypeIDCount(OBJ_POWERUP, pill), 1) << "a client only asks";
  const std::vector<std::string> want = {
      "mp countermeasure " + std::to_string(user) + " " + std::to_string(mine) + " 0",
      "mp use item " + std::to_string(OBJ_POWERUP) + " " + std::to_string(pill) + " 0",
  };
  EXPECT_EQ(Recorded().lines, want);
  // Only the single-player use fired: the ship has no gun 5, so the shot leaves its centre.
  int shots = 0;
  for (const object& o : Objects) {
    if (o.type != OBJ_WEAPON) continue;
    shots++;
    EXPECT_EQ(o.id, mine);
    EXPECT_EQ(o.parent, Objects[user].handle);
    EXPECT_FLOAT_EQ(o.pos.x, 2.0f);
  }
  EXPECT_EQ(shots, 1);
}

TEST_F(InventoryTest, ResetModesKeepWhatTheirFlagsSay) {
  struct Case {
    int mode;
    std::vector<int> kept;  // ids of the kind entries kept; -1 the object entry
  } cases[] = {
      {INVRESET_ALL, {}},
      {INVRESET_LEVEL, {key}},
      {INVRESET_DEATH, {pill, -1}},
      {7, {pill, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    int held = thing(OBJ_POWERUP, key);
    Inventory inv;
    inv.Add(OBJ_POWERUP, pill, -1, -1, INVAF_KEEP_DEATH);
    inv.Add(OBJ_POWERUP, key);
    inv.AddObject(Objects[held].handle, INVAF_KEEP_DEATH);  // a kept key kind, but an object entry
    inv.Add(OBJ_CLUTTER, rock);
    // The level reset drops the pill, so selecting it first forces the selection to move to the
    // surviving key.
    inv.GotoPos(OBJ_POWERUP, pill);
    inv.Reset(true, c.mode);
    std::vector<int> ids;
    for (const inven_item* n = inv.Root(); n && ids.size() < static_cast<size_t>(inv.Size()); n = n->next)
      ids.push_back(n->id);
    EXPECT_EQ(ids, c.kept);
    const bool object_kept = std::find(c.kept.begin(), c.kept.end(), -1) != c.kept.end();
    // An object whose entry is dropped must also lose its inventory mark; one that is kept retains
    // it.
    EXPECT_EQ((Objects[held].flags & OF_INVENTORY_OBJECT) != 0, object_kept);
    if (!c.kept.empty()) {
      ASSERT_NE(inv.Selected(), nullptr);
    }
    FreeAllObjects();
    InitObjects();
  }
}

// ---- The saved block ----

class InventoryBlock : public InventoryTest {
 protected:
  // Returns the bytes that SaveInventory puts into a file, and leaves the length it reported in
  // the fixture, so a test can check one against the other.
  std::string Save(Inventory& inv) {
    const std::string path = dir.file("inv.bin");
    CFILE* f = cf_Open(path, "wb");
    EXPECT_NE(f, nullptr);
    written = inv.SaveInventory(f);
    cf_Close(f);
    CFILE* r = cf_Open(path, "rb");
    std::string bytes(static_cast<size_t>(cf_GetLength(r)), '\0');
    cf_ReadBytes(bytes.data(), static_cast<int>(bytes.size()), r);
    cf_Close(r);
    return bytes;
  }
  // Reads a block from memory and returns the number of bytes ReadInventory says it used. An empty
  // string is opened as a valid pointer with length zero.
  int Read(Inventory& inv, const std::string& bytes) {
    static const char none = 0;
    CFILE* f = cf_OpenMemory(bytes.empty() ? &none : bytes.data(), static_cast<int>(bytes.size()), "inv");
    int n = inv.ReadInventory(f);
    cf_Close(f);
    return n;
  }
  // Appends one entry as the block stores it: six 32-bit numbers, three texts each ended by a zero
  // byte, then the flags as 32 bits. The order of the fields is the format under test, so it must
  // not be rearranged for convenience.
  static Bytes& entry(Bytes& b, int type, int aux_type, int id, int aux_id, int cof, int count, const char* d,
                      const char* icon, const char* name, int flags) {
    b.i32(type).i32(aux_type).i32(id).i32(aux_id).i32(cof).i32(count);
    b.str(d).u8(0).str(icon).u8(0).str(name).u8(0).i32(flags);
    return b;
  }
  ks_test::TempDir dir{"ks-inventory"};
  int written = 0;
};

TEST_F(InventoryBlock, WritesTheBlockLayoutAndSkipsDeadObjects) {
  int held = thing(OBJ_POWERUP, key);
  int gone = thing(OBJ_POWERUP, key);
  const uint32_t h = Objects[held].handle;
  Inventory inv;
  inv.Add(OBJ_POWERUP, pill, -1, -1, INVAF_KEEP_DEATH);
  inv.AddObject(Objects[gone].handle);
  inv.AddObject(h);
  inv.Add(OBJ_CLUTTER, rock);
  // This inventory belongs to no player, so the deletion leaves its entry in the ring, now naming
  // no live object. Saving has to leave it out: three entries are written of four, and the
  // selected key, third in the ring, gets position 1.
  ObjDelete(gone);
  inv.GotoPos(static_cast<int>(h), -1);

  Bytes want;
  want.i32(3);
  entry(want, OBJ_POWERUP, OBJ_POWERUP, pill, pill, 0, 1, "A pill", "Pill.ogf", "Pill", 0x43);
  entry(want, static_cast<int>(h), OBJ_POWERUP, -1, key, 0, 1, "", "Key.ogf", "Key", 0x27);
  entry(want, OBJ_CLUTTER, OBJ_CLUTTER, rock, rock, 0, 1, "", "Rock.ogf", "Rock", 0);
  want.i32(1);  // the held key, second of the entries written
  EXPECT_EQ(Save(inv), want.as_string());
  EXPECT_EQ(written, static_cast<int>(want.size()));

  Inventory back;
  // The held key is still alive, so its stored handle finds it again and its entry survives the
  // round trip.
  EXPECT_EQ(Read(back, want.as_string()), static_cast<int>(want.size()));
  EXPECT_EQ(Save(back), want.as_string()) << "what was read writes the same block";
}

TEST_F(InventoryBlock, ReadsDeadObjectsAwayAndWrapsThePosition) {
  struct Case {
    const char* what;
    int32_t position;
    int want_selected_id;
  } cases[] = {
      {"in range", 1, -2},  // -2: the key kind below
      {"beyond the ring wraps", 5, -2},
      {"negative gives the root", -7, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b;
    b.i32(3);
    entry(b, OBJ_POWERUP, OBJ_POWERUP, pill, pill, 0, 2, "d", "i", "Pill", 3);
    entry(b, 0x7ff, OBJ_POWERUP, -1, key, 0, 1, "", "", "Dead", 3);  // names no live object
    entry(b, OBJ_POWERUP, OBJ_POWERUP, key, key, 0, 4, "", "", "Key", 3);
    b.i32(c.position);
    Inventory inv;
    ks_test::OutputCapture out;
    // The entry of the dead object is dropped, but its bytes are still consumed, otherwise the
    // next entry would be read from the wrong place.
    EXPECT_EQ(Read(inv, b.as_string()), static_cast<int>(b.size()));
    EXPECT_NE(out.text().find("Invalid object restoring inventory"), std::string::npos);
    ASSERT_EQ(inv.Size(), 2);
    EXPECT_EQ(inv.GetTypeIDCount(OBJ_POWERUP, key), 4);
    ASSERT_NE(inv.Selected(), nullptr);
    // Positions count in the ring that is left, pill then key. Position 1 is the key, and 5 wraps
    // round two entries to the key as well.
    EXPECT_EQ(inv.Selected()->id, c.want_selected_id == -2 ? key : pill);
  }
}

TEST_F(InventoryBlock, EveryTruncationAndHostileCountStaysInsideTheBytes) {
  Bytes full;
  full.i32(2);
  entry(full, OBJ_POWERUP, OBJ_POWERUP, pill, pill, 0, 2, "desc", "icon", "Pill", 3);
  entry(full, OBJ_WEAPON, -1, mine, -1, 0, 1, "", "", "Mine", 0x87);
  full.i32(1);
  const std::string bytes = full.as_string();
  Log_threshold = KS_LOG_ERROR;
  // Cuts the block at every length from nothing to the whole, so the end of the data falls once
  // inside each number, text and terminator. The reader must not report more bytes than it was
  // given, and the uncut block must bring back both entries.
  for (size_t n = 0; n <= bytes.size(); n++) {
    Inventory inv;
    const int read = Read(inv, bytes.substr(0, n));
    EXPECT_LE(read, static_cast<int>(n));
    EXPECT_LE(inv.Size(), 2);
    if (n == bytes.size()) {
      EXPECT_EQ(inv.Size(), 2);
    }
  }

  struct Hostile {
    const char* what;
    int32_t count;
    // The number of entries really present in the bytes, which the stored count may contradict.
    int entries;
    int want;
  } hostile[] = {
      {"count far beyond the data", 0x7fffffff, 2, 2},
      {"negative count", -5, 2, 0},
      {"more than ten entries", 14, 14, MAX_UNIQUE_INVEN_ITEMS},
  };
  for (const Hostile& c : hostile) {
    SCOPED_TRACE(c.what);
    std::vector<int> ids;
    for (int i = 0; i < c.entries; i++) ids.push_back(kind(OBJ_POWERUP, ("H" + std::to_string(i)).c_str()));
    Bytes b;
    b.i32(c.count);
    for (int id : ids) entry(b, OBJ_POWERUP, OBJ_POWERUP, id, id, 0, 1, "", "", "H", 3);
    b.i32(0);
    Inventory inv;
    Read(inv, b.as_string());
    EXPECT_EQ(inv.Size(), c.want);
    // Frees the kinds of this case, so that they do not pile up in the kind table over the cases.
    for (int id : ids) FreeObjectInfo(id);
  }

  // Hostile entries: a kind entry that names nothing, and an object bit on a kind entry.
  Bytes odd;
  odd.i32(2);
  entry(odd, 200, 200, 5, 5, 0, 1, "", "", "Nothing", 3);
  entry(odd, OBJ_POWERUP, OBJ_POWERUP, pill, pill, 0, 1, "", "", "Pill", 0x23);
  odd.i32(0);
  Inventory inv;
  Read(inv, odd.as_string());
  ASSERT_EQ(inv.Size(), 1);
  EXPECT_EQ(inv.Root()->flags, 3) << "the object bit follows the id, not the stored flags";

  // Stored counts out of range: none below one, and counting up stops at the largest value.
  Bytes counts;
  counts.i32(2);
  entry(counts, OBJ_POWERUP, OBJ_POWERUP, pill, pill, 0, -4, "", "", "Pill", 3);
  entry(counts, OBJ_WEAPON, -1, mine, -1, 0, 0x7fffffff, "", "", "Mine", 0x87);
  counts.i32(0);
  Inventory most;
  Read(most, counts.as_string());
  EXPECT_EQ(most.GetTypeIDCount(OBJ_POWERUP, pill), 1);
  // The add still succeeds at the largest count. The count stays there, as one more would overflow
  // the int.
  EXPECT_TRUE(most.Add(OBJ_WEAPON, mine));
  EXPECT_EQ(most.GetTypeIDCount(OBJ_WEAPON, mine), 0x7fffffff);

  // Texts longer than 511 characters are cut.
  Bytes longer;
  longer.i32(1);
  const std::string text(700, 'x');
  entry(longer, OBJ_POWERUP, OBJ_POWERUP, pill, pill, 0, 1, text.c_str(), "", "", 3);
  longer.i32(0);
  Inventory cut;
  // The text is cut in memory but read to its end, so the icon, name and flags after it are still
  // found in their places.
  EXPECT_EQ(Read(cut, longer.as_string()), static_cast<int>(longer.size()));
  ASSERT_EQ(cut.Size(), 1);
  EXPECT_EQ(cut.Root()->description.size(), static_cast<size_t>(INVEN_TEXT_LEN));
}

// ---- Dying held objects and the local player's helpers ----

TEST_F(InventoryTest, ObjectDeletionTakesADeadObjectOutOfTheFirstInventoryHoldingIt) {
  int held = thing(OBJ_POWERUP, pill);
  const uint32_t h = Objects[held].handle;
  ASSERT_TRUE(Players[3].inventory.AddObject(h));
  // An entry of the same kind that is no held object; it must outlive the removal of the object.
  ASSERT_TRUE(Players[3].inventory.Add(OBJ_POWERUP, pill));
  Objects[held].flags |= OF_DEAD;
  ObjDeleteDead();
  EXPECT_FALSE(Players[3].inventory.FindPos(static_cast<int>(h), -1));
  EXPECT_EQ(Players[3].inventory.Size(), 1);
  EXPECT_EQ(Objects[held].type, OBJ_NONE);

  // Without the inventory flag nothing is searched.
  int other = thing(OBJ_POWERUP, pill);
  ASSERT_TRUE(Players[5].inventory.AddObject(Objects[other].handle));
  Objects[other].flags &= ~OF_INVENTORY_OBJECT;
  InventoryRemoveObject(Objects[other].handle);
  EXPECT_EQ(Players[5].inventory.Size(), 1);
}

TEST_F(InventoryTest, LocalSwitchAndUse) {
  const int me = ship(0, 0, {2, 2, 2});
  Player_object = &Objects[me];
  Inventory& inv = Players[0].inventory;
  EXPECT_FALSE(UseInventoryItem()) << "nothing selected";
  inv.Add(OBJ_POWERUP, pill);
  inv.Add(OBJ_CLUTTER, rock);
  inv.Add(OBJ_POWERUP, key);
  // The key was added last and so is selected here; the switch leaves it for the pill.
  InventorySwitch(true);
  EXPECT_EQ(inv.Selected()->id, pill) << "the unselectable rock is stepped over";
  InventorySwitch(false);
  EXPECT_EQ(inv.Selected()->id, key);
  Recorded().lines.clear();
  EXPECT_TRUE(UseInventoryItem());
  EXPECT_EQ(Recorded().lines.size(), 1u);
  EXPECT_FALSE(inv.FindPos(OBJ_POWERUP, key));

  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  // Countermeasures have an inventory of their own, apart from the one used above.
  Players[0].counter_measures.AddCounterMeasure(flare);
  Recorded().lines.clear();
  EXPECT_TRUE(UseCounterMeasure());
  // The announcement comes first, then the removal. A direct Use on the server records just the
  // first line, so the second comes from the local player's helper.
  const std::vector<std::string> want = {
      "mp countermeasure " + std::to_string(me) + " " + std::to_string(flare) + " 0",
      "mp remove item 0 " + std::to_string(OBJ_WEAPON) + " " + std::to_string(flare),
  };
  EXPECT_EQ(Recorded().lines, want);
}

}  // namespace
