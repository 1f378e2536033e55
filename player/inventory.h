// A player's inventories: the item inventory (object kinds and held objects picked up in the level)
// and the countermeasure inventory (weapons by number). Each is a ring of at most ten entries with
// a current selection, used through the held object's scripts, and stored as a block in saved games.
#pragma once

#include <cstdint>
#include <string>

struct CFILE;
struct object;

// Unique entries an inventory holds.
constexpr int MAX_UNIQUE_INVEN_ITEMS = 10;
// Longest text an entry keeps when read from a block.
constexpr int INVEN_TEXT_LEN = 511;

// inven_item::flags.
constexpr uint16_t INVF_SELECTABLE = 0x1;        // always set and tested with INVF_USEABLE
constexpr uint16_t INVF_USEABLE = 0x2;           //
constexpr uint16_t INVF_KEEP_LEVEL = 0x4;        // a kind entry survives reset mode INVRESET_LEVEL
constexpr uint16_t INVF_NO_REMOVE_ON_USE = 0x8;  // the used object is not deleted after use
constexpr uint16_t INVF_KEEP_TYPES = 0x10;       // un-ghost a held object / keep a created one's types
constexpr uint16_t INVF_OBJECT = 0x20;           // `type` holds an object handle
constexpr uint16_t INVF_KEEP_DEATH = 0x40;       // survives reset mode INVRESET_DEATH
constexpr uint16_t INVF_FLAG_80 = 0x80;          // only reported by GetPosInfo

// Add flags of Inventory::Add and Inventory::AddObject.
constexpr int INVAF_KEEP_DEATH = 1;  // gives INVF_KEEP_DEATH
constexpr int INVAF_FLAG_80 = 2;     // gives INVF_FLAG_80
constexpr int INVAF_KEEP_LEVEL = 4;  // gives INVF_KEEP_LEVEL

// Modes of Inventory::Reset.
constexpr int INVRESET_ALL = 0;    // nothing survives
constexpr int INVRESET_LEVEL = 1;  // kind entries with INVF_KEEP_LEVEL survive
constexpr int INVRESET_DEATH = 2;  // entries with INVF_KEEP_DEATH survive (any other mode too)

// One entry of an inventory ring.
struct inven_item {
  int32_t type;                  // object type of the kind (5 weapon for countermeasures), or an object handle
  int32_t aux_type;              // object entry: the object's type; kind entry: the caller's auxiliary type
  int32_t id;                    // kind id or weapon number; -1 for an object entry
  int32_t aux_id;                // object entry: the object's id; kind entry: the auxiliary id
  int32_t created_object_flags;  // object flags of an object created when the entry is used
  int32_t count;                 // how many are held (1 for an object entry)
  std::string description;
  std::string icon_name;  // empty when there is none
  std::string name;
  uint16_t flags;  // INVF_ bits
  inven_item* next;
  inven_item* prev;
};

// A display record of Inventory::GetAuxItemList.
struct tInvenList {
  uint8_t selectable;
  const char* name;  // the entry's name, valid until the entry goes
  int32_t count;
};

// One inventory. Not copyable (it owns its ring); moving hands the ring over.
class Inventory {
 public:
  Inventory() = default;
  Inventory(const Inventory&) = delete;
  Inventory& operator=(const Inventory&) = delete;
  // Frees this ring and takes the other's; the other is left empty.
  Inventory(Inventory&& other) noexcept;
  Inventory& operator=(Inventory&& other) noexcept;
  // Frees every entry (no object flags are touched).
  ~Inventory();

  // Type 5 goes to AddCounterMeasure; another type of 0..254 adds or counts up a kind entry. Fails
  // (logged) for a type out of range, a type and id that name no used kind, or a full inventory.
  bool Add(int type, int id, int aux_type = -1, int aux_id = -1, int flags = 0, const char* name = nullptr);
  // Adds or counts up a countermeasure entry of a used weapon and selects it; false when full or
  // the weapon is not in use.
  bool AddCounterMeasure(int id, int aux_type = -1, int aux_id = -1, const char* name = nullptr);
  // Adds an entry for a live object (ghosting it where it is held); false for a dead handle or a
  // full inventory.
  bool AddObject(uint32_t handle, int flags = 0, const char* name = nullptr);

  // Uses an entry by the user object (through the scripts, or by firing a countermeasure); true
  // when it was used.
  bool Use(int type, int id, object* user);
  // Use of the selected entry; false without a selection.
  bool UseCurrent(object* user);
  // Use of an object entry.
  bool UseObject(uint32_t handle, object* user);
  // Network client: asks the server to use an entry that is present.
  void SendRequestToServerToUse(int type, int id);
  // Takes one of an entry away (the entry goes with its last one); false when absent.
  bool Remove(int type, int id);
  // Unlinks and frees an entry of this ring, keeping the root and the selection valid. Null or an
  // entry of another ring does nothing.
  void RemoveNode(inven_item* node);
  // Removes every entry, one at a time through RemoveNode (the program's leave path).
  void RemoveAll();
  // Removes every entry that does not survive the mode; with clear_object_flag, a removed held
  // object loses OF_INVENTORY_OBJECT.
  void Reset(bool clear_object_flag, int mode);

  // Selection: the selection is always an entry of this ring or null.
  void ResetPos();
  void NextPos(bool skip_check = false);
  void PrevPos(bool skip_check = false);
  // An unselectable selection moves to the nearest selectable entry in the direction, or null.
  void ValidatePos(bool forward = true);
  bool AtBeginning() const;
  bool AtEnd() const;
  // Selects the entry when present; the selection stays otherwise.
  bool GotoPos(int type, int id);
  bool FindPos(int type, int id) const;
  // Selection = root, then n steps forward.
  void GotoPosIndex(int n);
  // The selection's place counted in selectable steps from the root; -1 when empty.
  int GetPosIndex();
  // The selection's type and id (0, 0 without one); true for an object entry.
  bool GetPosTypeID(int* type, int* id) const;
  bool GetAuxPosTypeID(int* aux_type, int* aux_id) const;
  // The selection's flags and created-object flags; true for an object entry.
  bool GetPosInfo(uint16_t* flags, int* created_object_flags) const;
  // The selection's texts; null without a selection.
  const char* GetPosName() const;
  const char* GetPosDescription() const;
  const char* GetPosIconName() const;
  int GetPosCount() const;
  int GetTypeIDCount(int type, int id) const;
  bool IsSelectable() const;
  bool IsUsable() const;
  int Size() const { return count_; }
  // Fills up to n display records in ring order; *selected = the selection's place or -1. Returns
  // the count (0 for n <= 0 or an empty inventory).
  int GetAuxItemList(tInvenList* list, int n, int* selected) const;

  // Writes the block; returns the bytes written. A short write raises cfile_error.
  int SaveInventory(CFILE* file);
  // Reads a block into this (empty) inventory, never past the file's end; returns the bytes read.
  int ReadInventory(CFILE* file);

  // The entry at the root, null when empty (the ring is walked with next).
  const inven_item* Root() const { return root_; }
  const inven_item* Selected() const { return sel_; }

 private:
  inven_item* Find(int type, int id) const;
  inven_item* Append();
  void Select(inven_item* node) { sel_ = node; }
  void MoveSelectable(bool forward);
  void FreeAll();

  inven_item* root_ = nullptr;
  int count_ = 0;
  inven_item* sel_ = nullptr;
};

// Steps the local player's item / countermeasure selection (with its sound, HUD line and noise).
void InventorySwitch(bool forward);
void CounterMeasureSwitch(bool forward);
// Uses the local player's selected item / countermeasure from its ship; false when nothing is
// selected.
bool UseInventoryItem();
bool UseCounterMeasure();
