// The weapon-order sheet of the control configuration: the two auto-select orders as columns of
// name buttons with skip marks; a weapon is moved by picking it and then the place it goes to.
#include <cstdio>
#include <string>

#include "files/stringtable.h"
#include "menus/controls_menu.h"
#include "menus/controls_menu_local.h"
#include "platform/log.h"
#include "player/weapon_select.h"
#include "ui/newui.h"
#include "ui/ui_items.h"
#include "ui/ui_system.h"

namespace {

constexpr int TXT_WEAPON_SHEET = 164;
constexpr int TXT_SHEET_TEXT1 = 381;
constexpr int TXT_MARK_LEGEND = 382;
constexpr int TXT_PRIMARY = 386;
constexpr int TXT_SECONDARY = 387;
constexpr int TXT_COLUMN = 388;
constexpr int TXT_FOOT = 389;
constexpr int TXT_PICK_HINT = 848;
constexpr int TXT_SKIPPED = 122;
// Weapon names are consecutive strings: weapon w has string 177 + w, so the 20 names take strings
// 177 to 196.
constexpr int TXT_FIRST_WEAPON_NAME = 177;
constexpr int TXT_DEFAULTS = 396;
constexpr int NUM_WEAPON_NAMES = 20;

// Each button's id is its base plus its position, and process() subtracts the base again: 4611 is
// position 3 of the primary names. The bases of a list lie 32 apart, so POSITIONS must not exceed
// 32 or name ids would run into skip ids.
constexpr int PRIMARY_NAME_ID = 4608;
constexpr int PRIMARY_SKIP_ID = 4640;
constexpr int SECONDARY_NAME_ID = 4864;
constexpr int SECONDARY_SKIP_ID = 4896;
constexpr int POSITIONS = AUTOSELECT_PILOT_POSITIONS;
constexpr int KEY_CODE_CTRL_C = 0x42E;
constexpr int ROW_GAP = 2;
constexpr int MARK_GAP = 4;

uint16_t get_entry(bool secondary, int position) {
  return secondary ? GetAutoSelectSecondary(position) : GetAutoSelectPrimary(position);
}
void set_entry(bool secondary, int position, uint16_t value) {
  if (secondary)
    SetAutoSelectSecondary(position, value);
  else
    SetAutoSelectPrimary(position, value);
}
// The skip bit is masked off before the range check, so a skipped weapon still counts as held. The
// empty marker is compared with the whole entry.
bool holds_weapon(uint16_t entry) {
  const uint16_t w = entry & ~AUTOSELECT_NEVER;
  return entry != AUTOSELECT_NONE && w < NUM_WEAPON_NAMES;
}

}  // namespace

// An index outside the name table gives an empty name, and a skipped weapon's name is wrapped by
// the skip text. The cut at 64 bytes fits the 65-byte buffer in build_gadgets().
void WeaponOrderName(uint16_t entry, char* out, int size) {
  const int w = entry & ~AUTOSELECT_NEVER;
  const char* name = w < NUM_WEAPON_NAMES ? GetTableString(TXT_FIRST_WEAPON_NAME + w) : "";
  std::string text = (entry & AUTOSELECT_NEVER) ? FormatTableText(GetTableString(TXT_SKIPPED), "(%s)", name) : name;
  if (text.size() > 64) text.resize(64);
  snprintf(out, size, "%s", text.c_str());
}

// Takes the entry out and closes the gap by shifting those between by one: A B C D moved from 0 to
// 2 becomes B C A D. The entry is saved first because the shift overwrites its place, and each
// loop runs away from the gap so that no entry is overwritten before it is copied. The skip bit
// travels with its weapon; equal positions change nothing.
void MoveAutoSelectWeapon(bool secondary, int from, int to) {
  if (from < 0 || from >= POSITIONS || to < 0 || to >= POSITIONS) return;
  const uint16_t w = get_entry(secondary, from);
  if (to > from)
    for (int p = from; p < to; p++) set_entry(secondary, p, get_entry(secondary, p + 1));
  else
    for (int p = from; p > to; p--) set_entry(secondary, p, get_entry(secondary, p - 1));
  set_entry(secondary, to, w);
}

// Must run before build_gadgets(), which does nothing without the menu and sheet kept here.
void wpnsel_cfg_screen::attach_menu(newuiMenu* menu) {
  menu_ = menu;
  sheet_ = menu->AddPageOption(CFG_OPTION_WEAPONS, GetTableString(TXT_WEAPON_SHEET));
  sheet_->NewGroup(nullptr, 0, 20);
  sheet_->AddText("%s", GetTableString(TXT_SHEET_TEXT1));
  // Every weapon has its X, skipped or not: the line says what pressing it does.
  sheet_->AddText("%s", GetTableString(TXT_MARK_LEGEND));
  picked_list_ = -1;
  picked_position_ = -1;
}

// Kind 0 is the name button, any other kind the skip mark. Null until the gadgets are built and
// for a position that holds no weapon, since no button was created there.
newuiButton* wpnsel_cfg_screen::Button(int list, int kind, int position) {
  if (!built_ || list < 0 || list > 1 || position < 0 || position >= POSITIONS || !made_[list][position])
    return nullptr;
  return kind == 0 ? &name_[list][position] : &skip_[list][position];
}

void wpnsel_cfg_screen::build_gadgets() {
  if (built_ || !menu_ || !sheet_) return;
  picked_list_ = -1;
  picked_position_ = -1;
  defaults_.Create(menu_, CFG_DEFAULTS_ID, GetTableString(TXT_DEFAULTS), sheet_->GetX(), sheet_->GetY() + 4,
                   UIF_NEWUI_LONG);
  auto text = [this](UIText& t, int string, int x, int y) {
    UITextItem item(newui_SmallFont(), GetTableString(string), 0xFFFFFF, 255);
    t.Create(menu_, &item, x, y, 0);
  };
  // A row is as high as a weapon's long button, its X mark a square of that height beside it, and
  // the rows stand a gap apart; the texts under each list follow the last row.
  UITextItem line(newui_SmallFont(), "X", 0xFFFFFF, 255);
  const int line_h = line.GetHeight();
  text(texts_[0], TXT_PRIMARY, 70, 142);
  text(texts_[1], TXT_SECONDARY, 340, 142);
  text(texts_[2], TXT_COLUMN, 70, 142 + line_h + 2);
  text(texts_[3], TXT_COLUMN, 340, 142 + line_h + 2);
  const int first_y = 142 + 2 * (line_h + 2);
  int row_h = 0;
  for (int n = 0; n < POSITIONS; n++) {
    for (int list = 0; list < 2; list++) {
      const uint16_t entry = get_entry(list == 1, n);
      made_[list][n] = holds_weapon(entry);
      if (!made_[list][n]) continue;
      const int x = list == 0 ? 70 : 340;
      char name[65];
      WeaponOrderName(entry, name, sizeof name);
      newuiButton& b = name_[list][n];
      // The button's height is known only once it exists, so it is created at 0,0 and then moved.
      // With a height of 20, a primary name goes to x = 70 + 20 + 4 = 94 and rows are 22 apart.
      b.Create(menu_, (list == 0 ? PRIMARY_NAME_ID : SECONDARY_NAME_ID) + n, name, 0, 0, UIF_NEWUI_LONG);
      row_h = b.H();
      const int y = first_y + (row_h + ROW_GAP) * n;
      b.Move(x + row_h + MARK_GAP, y, b.W(), b.H());
      skip_[list][n].Create(menu_, (list == 0 ? PRIMARY_SKIP_ID : SECONDARY_SKIP_ID) + n, x, y, row_h);
    }
  }
  // Counts every position, empty ones too, so both foot texts stand level.
  const int foot_y = first_y + (row_h + ROW_GAP) * POSITIONS;
  text(texts_[4], TXT_FOOT, 70, foot_y);
  text(texts_[5], TXT_FOOT, 340, foot_y);
  menu_->AddAcceleratorKey(KEY_CODE_CTRL_C, CFG_CLEAR_SKIP_ID);
  built_ = true;
}

// Destroys just the buttons that made_ records and clears the flags, so a later build starts
// afresh.
void wpnsel_cfg_screen::destroy_gadgets() {
  if (!built_) return;
  menu_->ResetAcceleratorKeys();
  pick_hint(false);
  for (int list = 0; list < 2; list++)
    for (int n = 0; n < POSITIONS; n++) {
      if (!made_[list][n]) continue;
      skip_[list][n].Destroy();
      name_[list][n].Destroy();
      made_[list][n] = false;
    }
  for (UIText& t : texts_) t.Destroy();
  defaults_.Destroy();
  built_ = false;
}

// Captions and the set of buttons are fixed when they are created, so any change of an order needs
// them made anew.
void wpnsel_cfg_screen::rebuild() {
  destroy_gadgets();
  build_gadgets();
}

void wpnsel_cfg_screen::pick_hint(bool show) {
  if (!show) {
    if (hint_created_) hint_.Destroy();
    hint_created_ = false;
    return;
  }
  if (hint_created_) return;
  // The focus is read before the hint is created and put back after, so showing the hint does not
  // move it.
  UIGadget* focus = menu_->GetFocus();
  UITextItem item(newui_SmallFont(), GetTableString(TXT_PICK_HINT), 0xF0F000, 255);
  hint_.Create(menu_, &item, 70, 122, 0);
  hint_created_ = true;
  if (focus) menu_->SetFocus(focus);
}

// Takes the id of the pressed gadget. The first press on a name picks it, the second in the same
// list moves it there; pressing the same name again just ends the pick. While a pick is pending,
// the defaults, the skip marks and the key are ignored.
void wpnsel_cfg_screen::process(int result) {
  LOG_DEBUG("res=%d", result);
  bool toggle = false;
  if (picked_list_ == -1) {
    if (result == CFG_DEFAULTS_ID) {
      ResetAutoSelectOrders();
      rebuild();
      return;
    }
    if (result == CFG_CLEAR_SKIP_ID) {
      UIGadget* focus = menu_->GetFocus();
      if (!focus) return;
      // The key acts on the focused row: its id replaces the result and is decoded below, where
      // toggle makes a name button flip its mark instead of being picked.
      result = focus->GetID();
      toggle = true;
    }
  }
  int list = -1, n = -1;
  bool pick = false;
  if (result >= PRIMARY_NAME_ID && result < PRIMARY_NAME_ID + POSITIONS) {
    if (picked_list_ == 1) return;
    list = 0;
    n = result - PRIMARY_NAME_ID;
    pick = !toggle;
  } else if (result >= SECONDARY_NAME_ID && result < SECONDARY_NAME_ID + POSITIONS) {
    if (picked_list_ == 0) return;
    list = 1;
    n = result - SECONDARY_NAME_ID;
    pick = !toggle;
  } else if (result >= SECONDARY_SKIP_ID && result < SECONDARY_SKIP_ID + POSITIONS && picked_list_ == -1) {
    list = 1;
    n = result - SECONDARY_SKIP_ID;
    toggle = true;
  } else if (result >= PRIMARY_SKIP_ID && result < PRIMARY_SKIP_ID + POSITIONS && picked_list_ == -1) {
    list = 0;
    n = result - PRIMARY_SKIP_ID;
    toggle = true;
  } else {
    return;
  }
  LOG_DEBUG("slot=%d", n);
  if (!pick) {
    // XOR flips the skip bit alone, so the weapon index stays and a second press restores the
    // entry.
    set_entry(list == 1, n, get_entry(list == 1, n) ^ AUTOSELECT_NEVER);
    rebuild();
    return;
  }
  if (picked_list_ == -1) {
    picked_list_ = list;
    picked_position_ = n;
    // A weapon cannot change lists, so the other column is disabled until the rebuild after the
    // move replaces its buttons.
    const int other = 1 - list;
    for (int p = 0; p < POSITIONS; p++) {
      if (!made_[other][p]) continue;
      skip_[other][p].Disable();
      name_[other][p].Disable();
    }
    pick_hint(true);
    return;
  }
  // Here list equals picked_list_, as presses in the other list returned above.
  MoveAutoSelectWeapon(list == 1, picked_position_, n);
  picked_list_ = -1;
  picked_position_ = -1;
  pick_hint(false);
  rebuild();
}
