// The inventory ring: adding, selecting, using and removing entries, the reset modes, the saved-game
// block, and the local player's switch and use helpers.
#include "player/inventory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ai/ai_record.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "common/game_mode.h"
#include "game/game_calls.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/player_fire.h"
#include "tables/weapon.h"
#include "scripting/script_events.h"
#include "gamesound/hlsound.h"
#include "view/view_objects.h"

namespace {

// Object-kind flags the inventory reads (the kind's flag byte).
constexpr int32_t OIF_INVEN_KEEP_LEVEL = 0x20;
constexpr int32_t OIF_INVEN_NO_REMOVE = 0x40;
constexpr int32_t OIF_INVEN_KEEP_TYPES = 0x80;

constexpr int OBJECT_WEAPON_TYPE = OBJ_WEAPON;
constexpr int STR_CHANGED_COUNTERMEASURE = 242;
constexpr int SOUND_CHANGE_COUNTERMEASURE = 44;
constexpr int SOUND_CHANGE_INVENTORY = 45;

// Takes null, so a caller can pass the result of Find or the selection straight in.
bool selectable(const inven_item* n) { return n && (n->flags & INVF_SELECTABLE); }

// The generic kind of that number, or null when the number names no used kind.
const object_info* kind_of(int id) {
  // The range test must come first, as it guards the table index in the same condition.
  if (id < 0 || id >= MAX_OBJECT_IDS || Object_info[id].type == OBJECT_INFO_TYPE_FREE) return nullptr;
  return &Object_info[id];
}

bool weapon_in_use(int id) { return id >= 0 && id < MAX_WEAPONS && Weapons[id].used; }

// A kind entry's type and id must name a used generic kind of that type, or a used weapon.
bool kind_entry_valid(int type, int id) {
  // Weapons are numbered in their own table, so a weapon id is never looked up among the generic
  // kinds.
  if (type == OBJECT_WEAPON_TYPE) return weapon_in_use(id);
  const object_info* k = kind_of(id);
  // The id alone is not enough: a robot's id given with the powerup type is refused, because the
  // kind's own type has to agree.
  return type >= 0 && type != OBJ_NONE && k && k->type == type;
}

uint16_t flags_from_kind(const object_info* k) {
  if (!k) return 0;
  uint16_t f = 0;
  // One kind flag sets both entry bits, which keeps the rule that INVF_SELECTABLE and INVF_USEABLE
  // go together.
  if (k->flags & OIF_INVEN_SELECTABLE) f |= INVF_SELECTABLE | INVF_USEABLE;
  if (k->flags & OIF_INVEN_KEEP_LEVEL) f |= INVF_KEEP_LEVEL;
  if (k->flags & OIF_INVEN_NO_REMOVE) f |= INVF_NO_REMOVE_ON_USE;
  if (k->flags & OIF_INVEN_KEEP_TYPES) f |= INVF_KEEP_TYPES;
  return f;
}

// The add flags have other bit values than the entry flags, so they are translated one by one and
// cannot be stored directly. For example add = 5 (keep death 1 and keep level 4) becomes 0x40 |
// 0x4 = 0x44.
uint16_t flags_from_add(int add) {
  uint16_t f = 0;
  if (add & INVAF_KEEP_LEVEL) f |= INVF_KEEP_LEVEL;
  if (add & INVAF_KEEP_DEATH) f |= INVF_KEEP_DEATH;
  if (add & INVAF_FLAG_80) f |= INVF_FLAG_80;
  return f;
}

// A name from the caller wins over the kind's name. A missing description becomes an empty text,
// since a std::string must not be assigned a null pointer.
void set_texts(inven_item* n, const object_info* k, const char* name) {
  n->description = k && k->description ? k->description : "";
  n->icon_name = k ? k->icon_name : "";
  n->name = name ? name : (k ? k->name : "");
}

std::string read_text(CFILE* file) {
  char buffer[INVEN_TEXT_LEN + 1];
  // A failed read yields an empty text, so the buffer is never returned uninitialised.
  if (cf_ReadTerminatedString(buffer, sizeof buffer, file) < 0) buffer[0] = 0;
  return buffer;
}

// ReadInventory asks this before its fixed-size reads, so that a truncated block ends the reading
// early.
int remaining(CFILE* file) { return cf_GetLength(file) - cf_Tell(file); }

// A count read from a block may be anything: it stops at the largest value instead of wrapping.
void count_up(inven_item* n) {
  if (n->count < INT32_MAX) n->count++;
}

}  // namespace

// The ring's nodes stay where they are and only the three members change hands. The source must be
// blanked, or both destructors would free the same nodes.
Inventory::Inventory(Inventory&& other) noexcept : root_(other.root_), count_(other.count_), sel_(other.sel_) {
  other.root_ = other.sel_ = nullptr;
  other.count_ = 0;
}

Inventory& Inventory::operator=(Inventory&& other) noexcept {
  // Without this test a self-move would free the ring and then take over the dangling pointers.
  if (this != &other) {
    FreeAll();
    root_ = other.root_;
    count_ = other.count_;
    sel_ = other.sel_;
    other.root_ = other.sel_ = nullptr;
    other.count_ = 0;
  }
  return *this;
}

// Every entry is freed, not only those a reset would remove: entries that survive a death would
// otherwise outlive the record.
Inventory::~Inventory() { FreeAll(); }

// Frees from the root until RemoveNode leaves it null. Held objects keep their OF_INVENTORY_OBJECT
// flag here; Remove and Reset are the ones that clear it.
void Inventory::FreeAll() {
  while (root_) RemoveNode(root_);
  sel_ = nullptr;
  count_ = 0;
}

// The ring has no null end, so the walk is bounded by count_. An object entry is found by its
// handle as type and -1 as id, a kind entry by its type and kind number.
inven_item* Inventory::Find(int type, int id) const {
  inven_item* n = root_;
  for (int i = 0; n && i < count_; i++, n = n->next)
    if (n->type == type && n->id == id) return n;
  return nullptr;
}

// Links a zeroed entry in just before the root, which is the end of the ring, so ring order is the
// order of adding. The limit of MAX_UNIQUE_INVEN_ITEMS is not tested here; callers test it first.
inven_item* Inventory::Append() {
  inven_item* n = new inven_item{};
  if (!root_) {
    root_ = n->next = n->prev = n;
  } else {
    n->next = root_;
    n->prev = root_->prev;
    root_->prev->next = n;
    root_->prev = n;
  }
  count_++;
  return n;
}

// Leaves a null or selectable selection alone. Otherwise it steps in the given direction until a
// selectable entry turns up, and drops the selection when a full turn of count_ steps finds none.
void Inventory::MoveSelectable(bool forward) {
  if (!sel_ || selectable(sel_)) return;
  inven_item* n = sel_;
  for (int i = 0; i < count_; i++) {
    n = forward ? n->next : n->prev;
    if (selectable(n)) {
      sel_ = n;
      return;
    }
  }
  sel_ = nullptr;
}

bool Inventory::Add(int type, int id, int aux_type, int aux_id, int flags, const char* name) {
  if (type == OBJECT_WEAPON_TYPE) return AddCounterMeasure(id, aux_type, aux_id, name);
  if (type < 0 || type == OBJ_NONE || !kind_entry_valid(type, id)) {
    LOG_WARNING("Invalid type on add to inventory");
    return false;
  }
  if (count_ >= MAX_UNIQUE_INVEN_ITEMS) {
    LOG_WARNING("Max unique count hit on add to inventory");
    return false;
  }
  // A kind already present only gains one in its count: its flags, texts and auxiliary numbers
  // stay as first stored, and the selection does not move.
  if (inven_item* n = Find(type, id)) {
    count_up(n);
    return true;
  }
  const object_info* k = kind_of(id);
  inven_item* n = Append();
  n->type = type;
  n->id = id;
  // An auxiliary value of -1 means not given and falls back to the entry's own type or id.
  n->aux_type = aux_type == -1 ? type : aux_type;
  n->aux_id = aux_id == -1 ? id : aux_id;
  n->count = 1;
  n->flags = flags_from_kind(k) | flags_from_add(flags);
  set_texts(n, k, name);
  // A newly made entry takes over the selection, but only if it can be selected, so the selection
  // does not land on an entry that cannot be used.
  if (selectable(n)) Select(n);
  return true;
}

bool Inventory::AddCounterMeasure(int id, int aux_type, int aux_id, const char* name) {
  if (!weapon_in_use(id)) {
    LOG_WARNING("Invalid type on add to inventory");
    return false;
  }
  if (count_ >= MAX_UNIQUE_INVEN_ITEMS) {
    LOG_WARNING("Hit max unique in counter measure add");
    return false;
  }
  inven_item* n = Find(OBJECT_WEAPON_TYPE, id);
  if (n) {
    count_up(n);
  } else {
    const weapon& w = Weapons[id];
    n = Append();
    n->type = OBJECT_WEAPON_TYPE;
    n->id = id;
    // Unlike in Add, an auxiliary value of -1 is stored as it is, and it then means that no
    // generic kind supplies the description.
    n->aux_type = aux_type;
    n->aux_id = aux_id;
    n->count = 1;
    n->flags = INVF_SELECTABLE | INVF_USEABLE | INVF_KEEP_LEVEL | INVF_FLAG_80;
    const object_info* k = aux_type != -1 && aux_id != -1 ? kind_of(aux_id) : nullptr;
    // The auxiliary kind's description is used only when it has some text; otherwise the weapon's
    // name stands in for it.
    n->description = k && k->description && k->description[0] ? k->description : w.name;
    n->icon_name = w.icon_image >= 0 && w.icon_image < MAX_TEXTURES ? Textures[w.icon_image].name : "";
    n->name = name ? name : w.name;
  }
  // The countermeasure is selected even when it was only counted up, whereas Add selects new
  // entries only.
  Select(n);
  return true;
}

bool Inventory::AddObject(uint32_t handle, int flags, const char* name) {
  object* obj = ObjGet(handle);
  if (!obj) {
    LOG_DEBUG("INVEN: Invalid object trying to be added");
    return false;
  }
  if (count_ >= MAX_UNIQUE_INVEN_ITEMS) {
    LOG_DEBUG("Max unique count hit on add to inventory");
    return false;
  }
  if (obj->flags & OF_LEVEL_GOAL) Level_goals.Inform(LIT_OBJECT, LIT_COND_OBJECT_GONE, static_cast<int>(handle));
  const int objnum = OBJNUM(obj);
  // A ghost has to be restored before its type is read below, since while ghosted its type is
  // OBJ_GHOST and neither the kind lookup nor aux_type would get the real one.
  const bool was_ghost = obj->type == OBJ_GHOST;
  if (was_ghost) ObjUnGhostObject(objnum);

  // For these four types the object's id is a generic kind number. For other types it is not
  // looked up, so the entry gets no kind flags and has empty texts unless a name was passed.
  const object_info* k =
      obj->type == OBJ_ROBOT || obj->type == OBJ_POWERUP || obj->type == OBJ_CLUTTER || obj->type == OBJ_BUILDING
          ? kind_of(obj->id)
          : nullptr;
  inven_item* n = Append();
  // The handle is stored in the type field and id is -1. This pair is the key by which Use, Remove
  // and FindPos reach an object entry, and INVF_OBJECT marks it.
  n->type = static_cast<int32_t>(handle);
  n->aux_type = obj->type;
  n->id = -1;
  n->aux_id = obj->id;
  n->count = 1;
  n->flags = INVF_OBJECT | flags_from_kind(k) | flags_from_add(flags);
  set_texts(n, k, name);

  // InventoryRemoveObject relies on this flag to tell whether an object is held at all.
  obj->flags |= OF_INVENTORY_OBJECT;
  // A network client does not ghost an object by itself; it only puts back one that was a ghost on
  // entry. Players and their ghosts are left as they are.
  if ((was_ghost || !NetworkGame() || NetworkServer()) && obj->type != OBJ_PLAYER && obj->type != OBJ_GHOSTPLAYER &&
      obj->type != OBJ_GHOST) {
    // This must follow the storing of aux_type above, because ghosting replaces the object's type.
    ObjGhostObject(objnum);
    if (NetworkServer()) MultiSendGhostObject(obj, true);
  }
  if (selectable(n)) Select(n);
  return true;
}

// Three paths lead on from here: a client only sends a request, a countermeasure is fired and
// counted down, and anything else gets a SEV_USE script event on the held object or on one created
// for the purpose. The script's answer decides whether the entry is used up.
bool Inventory::Use(int type, int id, object* user) {
  inven_item* n = Find(type, id);
  // This also covers an absent entry, for which Find returned null.
  if (!selectable(n)) return false;
  // The server carries out the use, so a client reports false even though the request may have
  // been sent.
  if (NetworkClient()) {
    SendRequestToServerToUse(type, id);
    return false;
  }
  if (!user) return false;

  // An object entry's type is a handle, which could happen to equal the weapon type number, so the
  // flag is tested as well before the entry is treated as a countermeasure.
  const bool held_object = n->flags & INVF_OBJECT;
  if (type == OBJECT_WEAPON_TYPE && !held_object) {
    LOG_DEBUG("CounterMeasures: Use");
    FireCountermeasure(user, id);
    Remove(type, id);
    return true;
  }

  LOG_DEBUG("Inventory: Use");
  // Copied because Remove may free the entry before the flags are read for the last time below.
  const uint16_t entry_flags = n->flags;
  object* obj = nullptr;
  if (held_object) {
    obj = ObjGet(static_cast<uint32_t>(type));
    if (!obj) return false;
    // The flag is cleared before the script runs, so during the event the object no longer counts
    // as held. A refusal sets it again.
    obj->flags &= ~OF_INVENTORY_OBJECT;
    if (entry_flags & INVF_KEEP_TYPES) {
      ObjUnGhostObject(OBJNUM(obj));
      if (NetworkServer()) MultiSendGhostObject(obj, false);
    }
  } else {
    const int objnum =
        ObjCreate(static_cast<uint8_t>(type), static_cast<uint16_t>(id), user->room, &user->pos, nullptr, user->handle);
    if (objnum < 0) return false;
    obj = &Objects[objnum];
    // Without INVF_KEEP_TYPES the created object is only a carrier for the script event: it
    // neither moves nor is drawn. AI control is the one setting left in place.
    if (!(entry_flags & INVF_KEEP_TYPES)) {
      if (obj->control_type != CT_AI) {
        obj->control_type = CT_NONE;
        if (obj->type == OBJ_PLAYER && !obj->weapon_batteries)
          obj->weapon_batteries = static_cast<dynamic_wb_info*>(calloc(MAX_PLAYER_WEAPONS, sizeof(dynamic_wb_info)));
      }
      obj->movement_type = MT_NONE;
      obj->render_type = RT_NONE;
    }
    // The flags are replaced as a whole, not merged, and before the object is sent, so that the
    // clients receive its final state.
    obj->flags = static_cast<uint32_t>(n->created_object_flags);
    if (NetworkServer()) MultiSendObject(obj);
    // The object made for the use answers it through its own scripts.
    Daravu_BindScriptsToObject(obj);
  }

  ScriptEventInfo info{};
  info.use.it_handle = user->handle;
  info.me_handle = obj->handle;
  // Bit 0 of the event's result is the script's acceptance.
  const bool accepted = Daravu_SendObjectEvent(obj, SEV_USE, &info) & 1;
  if (accepted) {
    // The entry is looked up again by its key, so the pointer from before the script event is not
    // used after it.
    Remove(type, id);
    if (!(entry_flags & INVF_NO_REMOVE_ON_USE)) obj->flags |= OF_DEAD | OF_MP_REMOVE;
    return true;
  }
  // A refused use keeps the item: a held object goes back into the inventory, and an object made
  // only for the use goes away again.
  if (held_object)
    obj->flags |= OF_INVENTORY_OBJECT;
  else
    obj->flags |= OF_DEAD;
  return false;
}

bool Inventory::UseCurrent(object* user) {
  if (!sel_) return false;
  return Use(sel_->type, sel_->id, user);
}

// A handle as type with id -1 is the key of an object entry.
bool Inventory::UseObject(uint32_t handle, object* user) { return Use(static_cast<int>(handle), -1, user); }

void Inventory::SendRequestToServerToUse(int type, int id) {
  if (Find(type, id))
    MultiSendClientInventoryUseItem(type, id);
  else
    LOG_DEBUG("Sorry couldn't find it in your inventory");
}

// A kind entry with a count of 3 drops to 2 and stays; with a count of 1 it drops to 0 and is
// unlinked. An object entry goes at once, whatever its count, and its object loses the held flag
// if it still exists.
bool Inventory::Remove(int type, int id) {
  inven_item* n = Find(type, id);
  if (!n) return false;
  if (!(n->flags & INVF_OBJECT)) {
    n->count--;
    LOG_DEBUG("Inventory System: Remove");
    if (n->count > 0) return true;
  } else if (object* obj = ObjGet(static_cast<uint32_t>(n->type))) {
    obj->flags &= ~OF_INVENTORY_OBJECT;
  }
  RemoveNode(n);
  return true;
}

void Inventory::RemoveAll() {
  while (root_) RemoveNode(root_);
}

void Inventory::RemoveNode(inven_item* node) {
  if (!node || !root_) return;
  // The walk confirms that the node belongs to this ring before anything is changed or freed.
  inven_item* n = root_;
  int i = 0;
  while (i < count_ && n != node) n = n->next, i++;
  if (n != node) return;

  // Taken before any relinking, since a ring of one points at itself. Root and selection then
  // become null instead of pointing at the freed node.
  const bool alone = node->next == node;
  if (root_ == node) root_ = alone ? nullptr : node->next;
  const bool was_selected = sel_ == node;
  if (was_selected) sel_ = alone ? nullptr : node->next;
  node->prev->next = node->next;
  node->next->prev = node->prev;
  delete node;
  count_--;
  // The selection already moved to the next entry, which may be unselectable. The search runs only
  // now, when the ring and count_ no longer include the removed node.
  if (was_selected) MoveSelectable(true);
}

void Inventory::Reset(bool clear_object_flag, int mode) {
  // The entries are gathered first because RemoveNode frees nodes and shifts the root, which would
  // break a walk over the live ring.
  std::vector<inven_item*> entries;
  inven_item* n = root_;
  for (int i = 0; n && i < count_; i++, n = n->next) entries.push_back(n);
  for (inven_item* e : entries) {
    const bool object_entry = e->flags & INVF_OBJECT;
    bool keep;
    if (mode == INVRESET_ALL)
      keep = false;
    else if (mode == INVRESET_LEVEL)
      keep = !object_entry && (e->flags & INVF_KEEP_LEVEL);
    else
      keep = e->flags & INVF_KEEP_DEATH;
    if (keep) continue;
    // Must come before RemoveNode, which frees the entry that holds the handle.
    if (clear_object_flag && object_entry)
      if (object* obj = ObjGet(static_cast<uint32_t>(e->type))) obj->flags &= ~OF_INVENTORY_OBJECT;
    RemoveNode(e);
  }
  MoveSelectable(true);
}

// The root is taken even if it is unselectable; ValidatePos can then move the selection on.
void Inventory::ResetPos() { sel_ = root_; }

void Inventory::NextPos(bool skip_check) {
  // Without a selection the step lands on the root itself. With skip_check the selection may rest
  // on an unselectable entry.
  inven_item* next = sel_ ? sel_->next : root_;
  if (!next) return;
  sel_ = next;
  if (!skip_check) MoveSelectable(true);
}

void Inventory::PrevPos(bool skip_check) {
  // Without a selection this also begins at the root, not at the last entry.
  inven_item* prev = sel_ ? sel_->prev : root_;
  if (!prev) return;
  sel_ = prev;
  if (!skip_check) MoveSelectable(false);
}

void Inventory::ValidatePos(bool forward) { MoveSelectable(forward); }

// With no selection both AtBeginning and AtEnd are true, so a loop that runs until either of them
// stops at once.
bool Inventory::AtBeginning() const { return !sel_ || sel_ == root_; }

bool Inventory::AtEnd() const { return !sel_ || sel_->next == root_; }

bool Inventory::GotoPos(int type, int id) {
  inven_item* n = Find(type, id);
  if (!n) return false;
  sel_ = n;
  return true;
}

bool Inventory::FindPos(int type, int id) const { return Find(type, id) != nullptr; }

void Inventory::GotoPosIndex(int n) {
  sel_ = root_;
  // Steps past the end wrap round: with three entries, n = 4 selects the second one. Zero or a
  // negative n selects the root.
  for (int i = 0; sel_ && i < n; i++) sel_ = sel_->next;
}

// Finds the place by remembering the selection's key, going back to the root and stepping forward
// with NextPos until the key matches, which is why it is not const. Unselectable entries are not
// counted: with A, an unselectable B, and C selected, the first step goes from A to C and the
// result is 1.
int Inventory::GetPosIndex() {
  if (!root_) return -1;
  int type = 0, id = 0;
  const bool object_entry = GetPosTypeID(&type, &id);
  auto matches = [&](const inven_item* n) {
    return n->type == type && n->id == id && static_cast<bool>(n->flags & INVF_OBJECT) == object_entry;
  };
  sel_ = root_;
  if (count_ == 1) return 0;
  if (matches(sel_)) return 0;
  // Bounded by the ring's size: when the root is unselectable the walk never lands on it again.
  for (int steps = 1; steps <= count_; steps++) {
    NextPos(false);
    if (!sel_ || sel_ == root_) return 0;
    if (matches(sel_)) return steps;
  }
  return 0;
}

// The result tells the caller how to read *type: as an object handle when true, as an object type
// otherwise.
bool Inventory::GetPosTypeID(int* type, int* id) const {
  *type = sel_ ? sel_->type : 0;
  *id = sel_ ? sel_->id : 0;
  return sel_ && (sel_->flags & INVF_OBJECT);
}

bool Inventory::GetAuxPosTypeID(int* aux_type, int* aux_id) const {
  *aux_type = sel_ ? sel_->aux_type : 0;
  *aux_id = sel_ ? sel_->aux_id : 0;
  return sel_ && (sel_->flags & INVF_OBJECT);
}

bool Inventory::GetPosInfo(uint16_t* flags, int* created_object_flags) const {
  *flags = sel_ ? sel_->flags : 0;
  *created_object_flags = sel_ ? sel_->created_object_flags : 0;
  return sel_ && (sel_->flags & INVF_OBJECT);
}

// These three pointers lead into the entry's own strings, so they must not be kept after the entry
// is removed.
const char* Inventory::GetPosName() const { return sel_ ? sel_->name.c_str() : nullptr; }
const char* Inventory::GetPosDescription() const { return sel_ ? sel_->description.c_str() : nullptr; }
const char* Inventory::GetPosIconName() const { return sel_ ? sel_->icon_name.c_str() : nullptr; }

int Inventory::GetPosCount() const {
  if (!sel_) return 0;
  // An object entry is one object by definition, and its stored count is not corrected when a
  // block is read, so 1 is reported without looking at it.
  return (sel_->flags & INVF_OBJECT) ? 1 : sel_->count;
}

int Inventory::GetTypeIDCount(int type, int id) const {
  const inven_item* n = Find(type, id);
  if (!n) return 0;
  return (n->flags & INVF_OBJECT) ? 1 : n->count;
}

bool Inventory::IsSelectable() const { return selectable(sel_); }
bool Inventory::IsUsable() const { return selectable(sel_); }

// Returns the size of the whole inventory, not the number of records filled: with n = 4 and seven
// entries it fills four and returns 7. A selection beyond the first n leaves *selected at -1.
int Inventory::GetAuxItemList(tInvenList* list, int n, int* selected) const {
  if (selected) *selected = -1;
  if (n <= 0 || !root_ || !list) return 0;
  const inven_item* e = root_;
  for (int i = 0; i < n && i < count_; i++, e = e->next) {
    list[i].selectable = selectable(e) ? 1 : 0;
    list[i].name = e->name.c_str();
    list[i].count = e->count;
    if (e == sel_ && selected) *selected = i;
  }
  return count_;
}

int Inventory::SaveInventory(CFILE* file) {
  // Entries whose object is gone are left out, and the count is written ahead of the entries, so
  // the survivors are gathered first.
  std::vector<const inven_item*> written;
  const inven_item* n = root_;
  for (int i = 0; n && i < count_; i++, n = n->next) {
    if ((n->flags & INVF_OBJECT) && !ObjGet(static_cast<uint32_t>(n->type))) {
      LOG_DEBUG("Invalid object saving inventory");
      continue;
    }
    written.push_back(n);
  }
  int bytes = 4;
  int32_t position = 0;
  cf_WriteInt32(file, static_cast<int32_t>(written.size()));
  for (size_t i = 0; i < written.size(); i++) {
    const inven_item* e = written[i];
    // The position counts written entries only. It stays 0 when nothing is selected or the
    // selected entry was left out.
    if (e == sel_) position = static_cast<int32_t>(i);
    // ReadInventory reads these six numbers in the same order, so the two lists must change
    // together.
    for (int32_t v : {e->type, e->aux_type, e->id, e->aux_id, e->created_object_flags, e->count})
      cf_WriteInt32(file, v);
    bytes += 24;
    bytes += cf_WriteTerminatedString(file, e->description.c_str());
    bytes += cf_WriteTerminatedString(file, e->icon_name.c_str());
    bytes += cf_WriteTerminatedString(file, e->name.c_str());
    cf_WriteInt32(file, e->flags);
    bytes += 4;
  }
  cf_WriteInt32(file, position);
  return bytes + 4;
}

// The smallest entry: six numbers, three empty texts and the flags.
constexpr int MIN_STORED_ENTRY = 6 * 4 + 3 + 4;

int Inventory::ReadInventory(CFILE* file) {
  FreeAll();
  const int start = cf_Tell(file);
  if (remaining(file) < 4) return 0;
  const int32_t stored = cf_ReadInt32(file);
  // The stored count comes from the file and may be far too large; the bytes left also bound the
  // loop.
  for (int32_t i = 0; i < stored && remaining(file) >= MIN_STORED_ENTRY; i++) {
    inven_item e{};
    e.type = cf_ReadInt32(file);
    e.aux_type = cf_ReadInt32(file);
    e.id = cf_ReadInt32(file);
    e.aux_id = cf_ReadInt32(file);
    e.created_object_flags = cf_ReadInt32(file);
    e.count = cf_ReadInt32(file);
    e.description = read_text(file);
    e.icon_name = read_text(file);
    e.name = read_text(file);
    if (remaining(file) < 4) break;  // the block ends inside this entry
    e.flags = static_cast<uint16_t>(cf_ReadInt32(file));

    // An id of -1 marks an object entry. INVF_OBJECT is set or cleared from the id and not taken
    // from the stored flags, so that a type is never read as a handle by mistake.
    if (e.id == -1) {
      if (!ObjGet(static_cast<uint32_t>(e.type))) {
        LOG_WARNING("Invalid object restoring inventory");
        continue;
      }
      e.flags |= INVF_OBJECT;
    } else if (!kind_entry_valid(e.type, e.id)) {
      LOG_WARNING("Invalid type on add to inventory");
      continue;
    } else {
      e.flags &= static_cast<uint16_t>(~INVF_OBJECT);
      if (e.count < 1) e.count = 1;  // an entry holds at least one
    }
    // Entries beyond the limit are still read and then dropped, because the position number behind
    // the last entry can only be reached by reading through them.
    if (count_ >= MAX_UNIQUE_INVEN_ITEMS) continue;
    inven_item* n = Append();
    // The move assignment below overwrites the links with the null ones of e, so the links made by
    // Append are kept aside and put back.
    inven_item* next = n->next;
    inven_item* prev = n->prev;
    *n = std::move(e);
    n->next = next;
    n->prev = prev;
  }
  int32_t position = remaining(file) >= 4 ? cf_ReadInt32(file) : 0;
  if (count_ > 0) {
    // Dropped entries can leave the position outside the ring, so it is wrapped: position 7 with
    // three entries selects index 1. A negative one selects the root.
    GotoPosIndex(position < 0 ? 0 : position % count_);
    MoveSelectable(true);
  }
  return cf_Tell(file) - start;
}

// ---- The local player's helpers ----

namespace {

void switch_selection(Inventory& inv, bool forward, bool countermeasure) {
  int type = 0, id = 0;
  inv.GetPosTypeID(&type, &id);
  // GetPosTypeID gives type 0 when nothing is selected, and then there is nothing to step from.
  if (!inv.Selected() || type == 0) return;
  if (forward)
    inv.NextPos(false);
  else
    inv.PrevPos(false);
  int new_type = 0, new_id = 0;
  inv.GetPosTypeID(&new_type, &new_id);
  // With a single selectable entry the step wraps round to the same one. Nothing changed, so there
  // is no message, sound or noise.
  if (inv.Selected() && new_type == type && new_id == id) return;
  if (countermeasure) {
    const char* name = inv.GetPosName();
    // The line comes from a data file: used as a format only when it takes just the one name.
    const char* line = GetTableString(STR_CHANGED_COUNTERMEASURE);
    // Only a line whose first percent sign starts %s and which has no further one is used as the
    // format; any other line is printed as plain text followed by the name.
    const char* first = std::strchr(line, '%');
    if (first && first[1] == 's' && !std::strchr(first + 2, '%'))
      AddHUDMessage(line, name ? name : "");
    else
      AddHUDMessage("%s %s", line, name ? name : "");
  }
  Sound_system.Play2dSound(countermeasure ? SOUND_CHANGE_COUNTERMEASURE : SOUND_CHANGE_INVENTORY, 0.5f);
  if (Player_object) {
    // Changing the selection is audible in the game world too: the AI is notified of a noise at
    // the local player's object.
    ai_noise_info noise{1, 60.0f, 0.0f, 0.0f};
    AINotify(Player_object, AIN_NOISE, &noise);
  }
}

bool use_selected(Inventory& inv) {
  int type = 0, id = 0;
  if (!inv.Selected()) return false;
  // The key is copied out because Use may free the selected entry, and the server's message still
  // needs it afterwards.
  inv.GetPosTypeID(&type, &id);
  if (type == 0 && id == 0) return false;
  if (inv.Use(type, id, Player_object) && NetworkServer()) MultiSendInventoryRemoveItem(Player_num, type, id);
  // True means that a selected entry was tried, not that the use was accepted; a client's request
  // also ends here.
  return true;
}

}  // namespace

void InventorySwitch(bool forward) { switch_selection(Players[Player_num].inventory, forward, false); }

void CounterMeasureSwitch(bool forward) { switch_selection(Players[Player_num].counter_measures, forward, true); }

bool UseInventoryItem() { return use_selected(Players[Player_num].inventory); }

bool UseCounterMeasure() { return use_selected(Players[Player_num].counter_measures); }

// The flag test spares the search for objects that are not held. The search stops at the first
// player whose item inventory has the handle; countermeasure inventories hold weapon numbers and
// are not searched.
void InventoryRemoveObject(uint32_t handle) {
  object* obj = ObjGet(handle);
  if (!obj || !(obj->flags & OF_INVENTORY_OBJECT)) return;
  for (int p = 0; p < MAX_PLAYERS; p++) {
    if (!Players[p].inventory.FindPos(static_cast<int>(handle), -1)) continue;
    LOG_DEBUG("INVEN: Removing dead object from %d", p);
    Players[p].inventory.Remove(static_cast<int>(handle), -1);
    return;
  }
}
