// The gadget sheet (describe, realize, write, read back, unrealize) and the tiled window that
// carries one and runs it modally.
#include "ui/newui_sheet.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/application.h"
#include "platform/error.h"
#include "platform/log.h"
#include "render/grtext.h"
#include "render/renderer.h"
#include "ui/newui.h"
#include "ui/ui_gadgets.h"
#include "ui/ui_system.h"

namespace {

// The copy comes from new[], so whoever holds it releases it with delete[]. Null stays null, which
// keeps "no title" distinct from an empty one: Realize tests a group's title for null.
char* copy_text(const char* text) {
  if (!text) return nullptr;
  const size_t n = strlen(text) + 1;
  char* copy = new char[n];
  memcpy(copy, text, n);
  return copy;
}

bool is_check(int kind) { return kind == NEWUI_SHEET_CHECKBOX || kind == NEWUI_SHEET_LONG_CHECKBOX; }
bool is_radio(int kind) { return kind == NEWUI_SHEET_RADIO || kind == NEWUI_SHEET_LONG_RADIO; }
// A range test: it relies on the three edit kinds keeping consecutive values (10 to 12) in the
// header's enum.
bool is_edit(int kind) { return kind >= NEWUI_SHEET_EDIT && kind <= NEWUI_SHEET_NUMBER_EDIT; }
bool is_group(int kind) { return kind == NEWUI_SHEET_GROUP || kind == NEWUI_SHEET_HGROUP; }

UIButton* button_of(const newuiSheetGadget& g) { return static_cast<UIButton*>(g.gadget); }

// The caller owns the returned item and deletes it. Null text becomes an empty string.
UITextItem* green_text(const char* text) { return new UITextItem(newui_SmallFont(), text ? text : "", 0x00FF00, 255); }

// A disabled text sized to itself: group titles, texts and changeable texts.
UIText* make_text(UIWindow* window, const char* text, int x, int y) {
  UITextItem* item = green_text(text);
  auto* t = new UIText;
  t->Create(window, item, x, y, 0);
  delete item;
  return t;
}

}  // namespace

// ---- newuiSheet ----

newuiSheet::~newuiSheet() { Destroy(); }

void newuiSheet::Create(UIWindow* parent, const char* title, int capacity, int x, int y) {
  // Must run before parent_ changes: if the sheet is still realized, Destroy reads back and
  // removes its gadgets through the old parent.
  Destroy();
  parent_ = parent;
  title_ = copy_text(title);
  capacity_ = capacity > 0 ? capacity : 0;
  // The array is allocated once and does not grow, so the value pointers handed out by the Add
  // methods stay valid until Reset or Destroy.
  gadgets_ = capacity_ ? new newuiSheetGadget[capacity_] : nullptr;
  x_ = x;
  y_ = y;
  focus_id_ = -1;
  count_ = 0;
  realized_ = false;
}

// The kind decides which union member holds storage of its own, so it must still be the kind the
// entry was added with. Kinds that fall to the default hold plain numbers, and their title is all
// there is to free.
void newuiSheet::free_entry(newuiSheetGadget& g) {
  delete[] g.title;
  g.title = nullptr;
  switch (g.kind) {
    case NEWUI_SHEET_SLIDER: delete g.extra.unit; break;
    case NEWUI_SHEET_EDIT:
    case NEWUI_SHEET_PASSWORD_EDIT:
    case NEWUI_SHEET_NUMBER_EDIT: delete[] g.extra.edit_buffer; break;
    case NEWUI_SHEET_LISTBOX:
      // The sheet owns its list and combo boxes. Reset has already called Unrealize, which takes
      // them off the window, so the window does not keep a pointer to a deleted box.
      g.extra.listbox->OnDestroy();
      delete g.extra.listbox;
      break;
    case NEWUI_SHEET_COMBOBOX:
      g.extra.combobox->OnDestroy();
      delete g.extra.combobox;
      break;
    case NEWUI_SHEET_CHANGEABLE_TEXT: delete[] g.value.text; break;
    default: break;
  }
  // Back to a cleared entry, so no freed pointer is left in the slot.
  g = newuiSheetGadget{};
}

void newuiSheet::Reset() {
  // Has to come first: reading back writes into the edit buffers, and detaching needs the boxes
  // that free_entry deletes. After the loop, every pointer the Add methods returned for this sheet
  // is invalid.
  Unrealize();
  for (int i = 0; i < count_; i++) free_entry(gadgets_[i]);
  count_ = 0;
  focus_id_ = -1;
}

// Can be repeated: a second call finds no entries and null pointers. Create and the destructor
// both count on this.
void newuiSheet::Destroy() {
  Reset();
  delete[] gadgets_;
  gadgets_ = nullptr;
  capacity_ = 0;
  delete[] title_;
  title_ = nullptr;
}

newuiSheetGadget* newuiSheet::AddGadget(int id, int kind, const char* title) {
  // The array index below has no other guard, so this relies on Error not returning.
  if (count_ >= capacity_)
    Error("Internal error in newuiSheet::AddGadget (ngadgets=%d, id=%d, type=%d, title=%s)\n", count_, id, kind,
          title ? title : "NULL");
  newuiSheetGadget& g = gadgets_[count_++];
  // Clearing sets both unions to zero. The Add methods build on that: a slider without a unit
  // keeps a null unit, and a first radio button starts with choice 0.
  g = newuiSheetGadget{};
  g.kind = static_cast<uint8_t>(kind);
  g.id = static_cast<int16_t>(id);
  g.title = copy_text(title);
  return &g;
}

// The position is relative to the sheet's origin, not the window: with the sheet at (40, 50), a
// group at (10, 20) starts at (50, 70). The entry also marks where the preceding radio group ends.
void newuiSheet::NewGroup(const char* title, int x, int y, bool horizontal) {
  newuiSheetGadget* g = AddGadget(-1, horizontal ? NEWUI_SHEET_HGROUP : NEWUI_SHEET_GROUP, title);
  g->value.group.x = static_cast<int16_t>(x);
  g->value.group.y = static_cast<int16_t>(y);
}

// The formatted text is cut at 511 characters. A null format adds an empty text.
void newuiSheet::AddText(const char* format, ...) {
  char text[512] = "";
  if (format) {
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  AddGadget(-1, NEWUI_SHEET_TEXT, text);
}

void newuiSheet::AddButton(const char* title, int id, int flags) {
  // The entry keeps 16 bits of the flags. The long face is not stored here; Realize adds its flag
  // from the kind.
  AddGadget(id, NEWUI_SHEET_BUTTON, title)->value.button.flags = static_cast<int16_t>(flags);
}

void newuiSheet::AddLongButton(const char* title, int id, int flags) {
  AddGadget(id, NEWUI_SHEET_LONG_BUTTON, title)->value.button.flags = static_cast<int16_t>(flags);
}

// The returned pointer is both the storage and the key: the caller reads the state through it
// after a read back and passes the same pointer to HasChangedCheckBox.
uint8_t* newuiSheet::AddCheckBox(const char* title, bool initial) {
  newuiSheetGadget* g = AddGadget(UI_ID_SHEET_VALUE, NEWUI_SHEET_CHECKBOX, title);
  g->value.state = initial;
  return &g->value.state;
}

uint8_t* newuiSheet::AddLongCheckBox(const char* title, bool initial) {
  newuiSheetGadget* g = AddGadget(UI_ID_SHEET_VALUE, NEWUI_SHEET_LONG_CHECKBOX, title);
  g->value.state = initial;
  return &g->value.state;
}

// A choice of 0 or more marks the first button of a group and holds the selected position, counted
// from this entry. It starts at 0, the first button; the caller may store another position before
// the sheet is realized.
int* newuiSheet::AddFirstRadioButton(const char* title) {
  return &AddGadget(UI_ID_SHEET_VALUE, NEWUI_SHEET_RADIO, title)->value.choice;
}

void newuiSheet::AddRadioButton(const char* title) {
  // The -1 marks a follower, which the select, write and read passes skip because the group's
  // first entry speaks for it.
  AddGadget(UI_ID_SHEET_VALUE, NEWUI_SHEET_RADIO, title)->value.choice = -1;
}

int* newuiSheet::AddFirstLongRadioButton(const char* title) {
  return &AddGadget(UI_ID_SHEET_VALUE, NEWUI_SHEET_LONG_RADIO, title)->value.choice;
}

void newuiSheet::AddLongRadioButton(const char* title) {
  AddGadget(UI_ID_SHEET_VALUE, NEWUI_SHEET_LONG_RADIO, title)->value.choice = -1;
}

int16_t* newuiSheet::AddSlider(const char* title, int range, int position, const newui_slider_unit* unit, int id) {
  newuiSheetGadget* g = AddGadget(id, NEWUI_SHEET_SLIDER, title);
  g->value.slider.position = static_cast<int16_t>(position);
  g->value.slider.range = static_cast<int16_t>(range);
  // The sheet keeps its own copy of the unit, deleted in free_entry, so the caller's may be
  // temporary.
  if (unit) g->extra.unit = new newui_slider_unit(*unit);
  return &g->value.slider.position;
}

char* newuiSheet::AddEditBox(const char* title, int max_length, int width, int id, int flags, bool escape_cancels) {
  // With both flags given, the password kind wins.
  const int kind = (flags & NEWUI_EDIT_PASSWORD)  ? NEWUI_SHEET_PASSWORD_EDIT
                   : (flags & NEWUI_EDIT_NUMBERS) ? NEWUI_SHEET_NUMBER_EDIT
                                                  : NEWUI_SHEET_EDIT;
  if (max_length < 0) max_length = 0;
  // Read back and WriteGadgets use stack buffers of UI_EDIT_MAX_TEXT + 1 bytes, so no entry may
  // ask for more.
  if (max_length > UI_EDIT_MAX_TEXT) max_length = UI_EDIT_MAX_TEXT;
  newuiSheetGadget* g = AddGadget(id, kind, title);
  // Width and escape flag share one field: the low 12 bits hold the width, bit 12 the flag. A
  // width of 200 with escape_cancels is stored as 0xC8 | 0x1000 = 0x10C8, and Realize splits it
  // again with the same masks.
  g->value.edit.width_flags = static_cast<int16_t>((width & 0xFFF) | (escape_cancels ? 0x1000 : 0));
  g->value.edit.max_length = static_cast<int16_t>(max_length);
  // The trailing () zeroes the buffer, so it starts as an empty string. The extra byte is for the
  // terminator.
  g->extra.edit_buffer = new char[max_length + 1]();
  return g->extra.edit_buffer;
}

newuiListBox* newuiSheet::AddListBox(int width, int height, int id, int flags) {
  newuiSheetGadget* g = AddGadget(id, NEWUI_SHEET_LISTBOX, nullptr);
  auto* list = new newuiListBox;
  list->Create(parent_, id, 0, 0, width, height, flags);
  // Made detached: the caller fills it, Realize places it.
  if (parent_) parent_->RemoveGadget(list);
  // From here the sheet owns the box; the returned pointer is for filling it and dies with the
  // entry.
  g->extra.listbox = list;
  return list;
}

newuiComboBox* newuiSheet::AddComboBox(int id) {
  newuiSheetGadget* g = AddGadget(id, NEWUI_SHEET_COMBOBOX, nullptr);
  auto* combo = new newuiComboBox;
  combo->Create(parent_, id);
  if (parent_) parent_->RemoveGadget(combo);
  g->extra.combobox = combo;
  return combo;
}

void newuiSheet::AddBitmap(int bitmap) { AddGadget(-1, NEWUI_SHEET_BITMAP, nullptr)->value.bitmap = bitmap; }

// A boundary hotspot opens or closes a group depending on how many came before it in the same
// sheet group; Realize does that counting.
void newuiSheet::AddHotspot(const char* title, int width, int height, int id, bool group_boundary) {
  newuiSheetGadget* g = AddGadget(id, NEWUI_SHEET_HOTSPOT, title);
  g->value.hotspot.w = static_cast<int16_t>(width);
  g->value.hotspot.h = static_cast<int16_t>(height);
  g->extra.group_boundary = group_boundary;
}

char* newuiSheet::AddChangeableText() {
  newuiSheetGadget* g = AddGadget(-1, NEWUI_SHEET_CHANGEABLE_TEXT, nullptr);
  // Unlike an edit box, this buffer hangs in the value union, so free_entry releases it from
  // there.
  g->value.text = new char[NEWUI_CHANGEABLE_TEXT_SIZE]();
  g->extra.size = NEWUI_CHANGEABLE_TEXT_SIZE;
  return g->value.text;
}

// Walks the entries with a cursor (cx, cy) that starts at the sheet's origin, makes a gadget for
// each and moves the cursor past it: right in a horizontal group, down otherwise. Each new group
// puts the cursor at its own position. Stored radio choices and the keyboard focus are applied
// once all gadgets exist.
void newuiSheet::Realize() {
  if (realized_ || !parent_) return;
  int cx = x_, cy = y_;
  bool horizontal = false;
  newuiRadioButton* last_radio = nullptr;
  UIButton* last_check = nullptr;
  bool first_check = true;
  int boundary_hotspots = 0;
  UIGadget* focus = nullptr;
  UIEdit* first_edit = nullptr;
  // Ends the current run of check boxes, radio buttons and boundary hotspots. The last check box
  // can be flagged only now, when it is known that no other follows in the group.
  auto close_group = [&] {
    if (last_check) last_check->SetFlag(UIF_GROUP_END);
    last_check = nullptr;
    first_check = true;
    last_radio = nullptr;
    boundary_hotspots = 0;
  };
  for (int i = 0; i < count_; i++) {
    newuiSheetGadget& g = gadgets_[i];
    if (g.kind > NEWUI_SHEET_CHANGEABLE_TEXT) continue;
    if (is_group(g.kind)) {
      close_group();
      cx = x_ + g.value.group.x;
      cy = y_ + g.value.group.y;
      horizontal = g.kind == NEWUI_SHEET_HGROUP;
      // A title takes the group's corner and the contents start below it, in horizontal groups
      // too. Without a title the contents start at the corner itself.
      if (g.title) {
        UIText* t = make_text(parent_, g.title, cx, cy);
        g.gadget = t;
        cy += t->H();
      }
      g.changed = 0;
      continue;
    }
    // Default spacing: 2 pixels between neighbours in a row, none in a column. Sliders, edit, list
    // and combo boxes widen it to 4 and 2.
    int gap_x = 2, gap_y = 0;
    UIGadget* made = nullptr;
    switch (g.kind) {
      case NEWUI_SHEET_TEXT: made = make_text(parent_, g.title, cx, cy); break;
      case NEWUI_SHEET_CHANGEABLE_TEXT: made = make_text(parent_, g.value.text, cx, cy); break;
      case NEWUI_SHEET_BUTTON:
      case NEWUI_SHEET_LONG_BUTTON: {
        auto* b = new newuiButton;
        b->Create(parent_, g.id, g.title, cx, cy,
                  g.value.button.flags | (g.kind == NEWUI_SHEET_LONG_BUTTON ? UIF_NEWUI_LONG : 0));
        made = b;
        break;
      }
      case NEWUI_SHEET_CHECKBOX:
      case NEWUI_SHEET_LONG_CHECKBOX: {
        auto* b = new newuiCheckBox;
        b->Create(parent_, g.id, g.title, cx, cy, g.kind == NEWUI_SHEET_LONG_CHECKBOX);
        if (g.value.state) b->SetCheck(true);
        if (first_check) b->SetFlag(UIF_GROUP_START);
        first_check = false;
        last_check = b;
        made = b;
        break;
      }
      case NEWUI_SHEET_RADIO:
      case NEWUI_SHEET_LONG_RADIO: {
        auto* b = new newuiRadioButton;
        // Passing the previous button links this one into its group; null, after close_group,
        // starts a new group.
        b->Create(parent_, last_radio, g.id, g.title, cx, cy, g.kind == NEWUI_SHEET_LONG_RADIO);
        last_radio = b;
        made = b;
        break;
      }
      case NEWUI_SHEET_SLIDER: {
        auto* s = new newuiSlider;
        s->Create(parent_, g.id, g.title, cx, cy, g.value.slider.range);
        s->SetPos(g.value.slider.position);
        if (g.extra.unit) s->SetUnit(g.extra.unit);
        made = s;
        gap_x = 4;
        gap_y = 2;
        break;
      }
      case NEWUI_SHEET_EDIT:
      case NEWUI_SHEET_PASSWORD_EDIT:
      case NEWUI_SHEET_NUMBER_EDIT: {
        auto* e = new newuiEditBox;
        const int flags = g.kind == NEWUI_SHEET_PASSWORD_EDIT ? UIF_PASSWORD
                          : g.kind == NEWUI_SHEET_NUMBER_EDIT ? UIF_NUMBERS
                                                              : 0;
        e->Create(parent_, g.id, g.title, cx, cy, g.value.edit.width_flags & 0xFFF, flags);
        e->SetBufferLength(g.value.edit.max_length);
        e->SetText(g.extra.edit_buffer);
        if (g.value.edit.width_flags & 0x1000) e->SetEscapeCancels();
        if (!first_edit) first_edit = e;
        made = e;
        gap_x = 4;
        gap_y = 2;
        break;
      }
      case NEWUI_SHEET_LISTBOX:
      case NEWUI_SHEET_COMBOBOX: {
        // The two pointers have different types and share a union, so each is read through its own
        // member before the cast to the base.
        UIGadget* box = g.kind == NEWUI_SHEET_LISTBOX ? static_cast<UIGadget*>(g.extra.listbox)
                                                      : static_cast<UIGadget*>(g.extra.combobox);
        box->Move(cx, cy, box->W(), box->H());
        parent_->SetFocus(nullptr);
        parent_->AddGadget(box);
        made = box;
        gap_x = 4;
        gap_y = 2;
        break;
      }
      case NEWUI_SHEET_BITMAP: {
        auto* s = new UIStatic;
        UIBitmapItem item(g.value.bitmap);
        s->Create(parent_, &item, cx, cy, 10, 10, 0);
        made = s;
        break;
      }
      case NEWUI_SHEET_HOTSPOT: {
        auto* h = new newuiHotspot;
        int flags = 0;
        // Boundaries alternate: the first in a group starts a hotspot group, the second ends it,
        // the third starts another. Hotspots without the flag are not counted.
        if (g.extra.group_boundary) flags = (boundary_hotspots++ % 2 == 0) ? UIF_GROUP_START : UIF_GROUP_END;
        h->Create(parent_, g.id, g.title, cx, cy, g.value.hotspot.w, g.value.hotspot.h, flags);
        made = h;
        break;
      }
      default: break;
    }
    g.gadget = made;
    g.changed = 0;
    if (!made) continue;
    // For example, a button 60 wide at cx 40 in a horizontal group puts the next gadget at 102; a
    // slider 20 high in a column moves cy by 22.
    if (horizontal)
      cx += made->W() + gap_x;
    else
      cy += made->H() + gap_y;
    // The test for id >= 0 keeps the default focus id -1 from matching texts and bitmaps, which
    // also carry -1. When ids repeat, the first entry gets the focus.
    if (g.id >= 0 && g.id == focus_id_ && !focus) focus = made;
  }
  // No group entry follows the last group, so it is closed here.
  close_group();
  // Radio groups show their stored choice.
  for (int i = 0; i < count_; i++) {
    // This needs a pass of its own: the chosen button may come after the group's first entry and
    // did not exist yet when that one was made.
    newuiSheetGadget& g = gadgets_[i];
    if (!is_radio(g.kind) || g.value.choice < 0) continue;
    // In a run of adjacent radio entries, only the one that begins the run selects.
    if (i > 0 && is_radio(gadgets_[i - 1].kind) && gadgets_[i - 1].gadget) continue;
    if (UIRadioButton* r = radio_at(i, g.value.choice)) r->Select();
  }
  // The requested gadget wins; otherwise the first edit box gets the focus and is activated as
  // well.
  if (focus) {
    parent_->SetFocus(focus);
  } else if (first_edit) {
    parent_->SetFocus(first_edit);
    first_edit->Activate();
  }
  realized_ = true;
}

// Returns the index one past the group: the next group entry or the end of the sheet. With radios
// at entries 4 to 6 and a new group at 7, radio_group_end(4) is 7. Other kinds in between do not
// end it.
int newuiSheet::radio_group_end(int first) const {
  int end = first + 1;
  while (end < count_ && !is_group(gadgets_[end].kind)) end++;
  return end;
}

// The position counts entries, not radio buttons, so any other gadget among them takes up a
// position too. Such a position, or one outside the group, gives null, and callers then select
// nothing.
UIRadioButton* newuiSheet::radio_at(int first, int position) const {
  const int index = first + position;
  if (position < 0 || index >= radio_group_end(first)) return nullptr;
  const newuiSheetGadget& g = gadgets_[index];
  if (!is_radio(g.kind) || !g.gadget) return nullptr;
  return dynamic_cast<UIRadioButton*>(g.gadget);
}

// Reads one entry back. The first radio entry of a group reads the whole group.
void newuiSheet::read_entry(int index, bool flag_changes) {
  newuiSheetGadget& g = gadgets_[index];
  // Without a gadget there is nothing to read; the stored value and the changed flag stay as they
  // are.
  if (!g.gadget || g.kind > NEWUI_SHEET_CHANGEABLE_TEXT) return;
  bool changed = false;
  if (is_check(g.kind)) {
    // The comparison is against exactly 0 or 1, so a caller that stores some other nonzero state
    // will see a checked box reported as changed.
    const uint8_t down = button_of(g)->GetState() == UI_BTS_DOWN;
    changed = down != g.value.state;
    g.value.state = down;
  } else if (is_radio(g.kind)) {
    if (g.value.choice < 0) return;  // not the group's first: its first reads the group
    const int end = radio_group_end(index);
    for (int j = index; j < end; j++) {
      const newuiSheetGadget& r = gadgets_[j];
      // The first button found down decides: with the group starting at entry 4 and entry 6 down,
      // the choice becomes 2. If none is down, the old choice stays and counts as unchanged.
      if (is_radio(r.kind) && r.gadget && button_of(r)->GetState() == UI_BTS_DOWN) {
        changed = g.value.choice != j - index;
        g.value.choice = j - index;
        break;
      }
    }
  } else if (g.kind == NEWUI_SHEET_SLIDER) {
    const int pos = static_cast<newuiSlider*>(g.gadget)->GetPos();
    changed = pos != g.value.slider.position;
    g.value.slider.position = static_cast<int16_t>(pos);
  } else if (is_edit(g.kind)) {
    char text[UI_EDIT_MAX_TEXT + 1];
    static_cast<UIEdit*>(g.gadget)->GetText(text, sizeof text);
    const size_t max = static_cast<size_t>(g.value.edit.max_length);
    // Cuts the text to the entry's own limit, so that the strcpy below fits the buffer of
    // max_length + 1 bytes.
    if (strlen(text) > max) text[max] = 0;
    changed = strcmp(text, g.extra.edit_buffer) != 0;
    if (changed) strcpy(g.extra.edit_buffer, text);
  }
  // Unrealize passes false, so the flags from the last ReadGadgets can still be queried after the
  // gadgets are gone.
  if (flag_changes) g.changed = changed;
}

void newuiSheet::Unrealize() {
  if (!realized_) return;
  // All entries are read before any gadget is destroyed, because a radio group's first entry looks
  // at the gadgets of the entries after it.
  for (int i = 0; i < count_; i++) read_entry(i, false);
  for (int i = 0; i < count_; i++) {
    newuiSheetGadget& g = gadgets_[i];
    if (!g.gadget) continue;
    // List and combo boxes are only detached, so they keep what the caller filled in and the next
    // Realize places the same objects. The other gadgets are made anew from their stored values.
    if (g.kind == NEWUI_SHEET_LISTBOX || g.kind == NEWUI_SHEET_COMBOBOX) {
      if (g.gadget->GetWindow()) parent_->RemoveGadget(g.gadget);
    } else {
      g.gadget->Destroy();
      delete g.gadget;
    }
    g.gadget = nullptr;
  }
  realized_ = false;
}

void newuiSheet::WriteGadgets() {
  if (!realized_) return;
  for (int i = 0; i < count_; i++) {
    newuiSheetGadget& g = gadgets_[i];
    // Cleared ahead of the skip below, so entries without a gadget lose their flag too.
    g.changed = 0;
    if (!g.gadget || g.kind > NEWUI_SHEET_CHANGEABLE_TEXT) continue;
    if (is_check(g.kind)) {
      auto* b = dynamic_cast<UICheckBox*>(g.gadget);
      // Checks, radios, sliders and edits are touched only where the gadget differs from the
      // stored value.
      if (b && b->IsChecked() != (g.value.state != 0)) b->SetCheck(g.value.state != 0);
    } else if (is_radio(g.kind) && g.value.choice >= 0) {
      UIRadioButton* r = radio_at(i, g.value.choice);
      if (r && !r->IsSelected()) r->Select();
    } else if (g.kind == NEWUI_SHEET_SLIDER) {
      auto* s = static_cast<newuiSlider*>(g.gadget);
      // The stored position takes whatever SetPos returns, so a following read does not report a
      // difference the write itself caused.
      if (s->GetPos() != g.value.slider.position)
        g.value.slider.position = static_cast<int16_t>(s->SetPos(g.value.slider.position));
    } else if (is_edit(g.kind)) {
      char text[UI_EDIT_MAX_TEXT + 1];
      auto* e = static_cast<UIEdit*>(g.gadget);
      e->GetText(text, sizeof text);
      if (strcmp(text, g.extra.edit_buffer) != 0) e->SetText(g.extra.edit_buffer);
    } else if (g.kind == NEWUI_SHEET_CHANGEABLE_TEXT) {
      // The caller writes into this buffer directly, so the last byte is forced to zero before it
      // is used as a string.
      g.value.text[NEWUI_CHANGEABLE_TEXT_SIZE - 1] = 0;
      auto* t = static_cast<UIText*>(g.gadget);
      UITextItem* item = green_text(g.value.text);
      t->SetItem(item);
      delete item;
      t->OnLayout();
    }
  }
}

void newuiSheet::ReadGadgets() {
  if (!realized_) return;
  for (int i = 0; i < count_; i++) {
    newuiSheetGadget& g = gadgets_[i];
    // Kinds without a readable value, and radio followers, just have their flag cleared, so the
    // flags describe this one pass.
    if (is_check(g.kind) || (is_radio(g.kind) && g.value.choice >= 0) || g.kind == NEWUI_SHEET_SLIDER ||
        is_edit(g.kind))
      read_entry(i, true);
    else
      g.changed = 0;
  }
}

// Finds an entry by the address of its stored value, the pointer its Add method returned. The kind
// filter keeps a pointer from matching an entry of another type. An unknown pointer counts as
// unchanged.
bool newuiSheet::changed_of(int kind_a, int kind_b, const void* value) const {
  for (int i = 0; i < count_; i++) {
    const newuiSheetGadget& g = gadgets_[i];
    if (g.kind != kind_a && g.kind != kind_b) continue;
    const void* address = is_edit(g.kind)                ? static_cast<const void*>(g.extra.edit_buffer)
                          : g.kind == NEWUI_SHEET_SLIDER ? static_cast<const void*>(&g.value.slider.position)
                          : is_radio(g.kind)             ? static_cast<const void*>(&g.value.choice)
                                                         : static_cast<const void*>(&g.value.state);
    if (address == value) return g.changed != 0;
  }
  return false;
}

bool newuiSheet::HasChangedCheckBox(const uint8_t* state) const {
  return changed_of(NEWUI_SHEET_CHECKBOX, NEWUI_SHEET_LONG_CHECKBOX, state);
}
bool newuiSheet::HasChangedRadio(const int* choice) const {
  return changed_of(NEWUI_SHEET_RADIO, NEWUI_SHEET_LONG_RADIO, choice);
}
bool newuiSheet::HasChangedSlider(const int16_t* position) const {
  return changed_of(NEWUI_SHEET_SLIDER, NEWUI_SHEET_SLIDER, position);
}
bool newuiSheet::HasChangedEditBox(const char* buffer) const {
  // There are three edit kinds and changed_of takes two, hence the second call.
  return changed_of(NEWUI_SHEET_EDIT, NEWUI_SHEET_PASSWORD_EDIT, buffer) ||
         changed_of(NEWUI_SHEET_NUMBER_EDIT, NEWUI_SHEET_NUMBER_EDIT, buffer);
}

// Returns the first match. Check boxes and radio buttons all share UI_ID_SHEET_VALUE, so that id
// finds just the first of them.
UIGadget* newuiSheet::GetGadget(int id) const {
  for (int i = 0; i < count_; i++)
    if (gadgets_[i].gadget && gadgets_[i].id == id) return gadgets_[i].gadget;
  return nullptr;
}

// ---- newuiTiledWindow ----

namespace {

// Indexed by the NEWUI_TILE_ enum, so the order of names must follow it.
constexpr const char* TILE_FILES[NEWUI_NUM_TILES] = {
    "winTop32.bgf",    "winTopRight64.bgf",   "winRight32.bgf",       "winBottomRight64.bgf",
    "winBottom32.bgf", "winBottomLeft64.bgf", "winLeft32.bgf",        "winTopLeft64.bgf",
    "winCenter32.bgf", "winTitleLeft32.bgf",  "winTitleCenter32.bgf", "winTitleRight32.bgf",
};

int round_to_tiles(int size) {
  // Rounds up: 200 gives 231 / 32 = 7 tiles, or 224 pixels. The minimum of 4 leaves room for two
  // 64-pixel corners along each edge.
  int tiles = (size + NEWUI_TILE - 1) / NEWUI_TILE;
  if (tiles < 4) tiles = 4;
  return tiles * NEWUI_TILE;
}

void draw_tile(UIBitmapItem* tile, int x, int y) {
  if (tile) tile->Draw(x, y, tile->GetWidth(), tile->GetHeight());
}

}  // namespace

int newui_TopEdgeTile(int cols, int flags, int k) {
  const int bar = flags & NEWUI_WIN_TITLE_LARGE;
  // The corners take two tiles each, which leaves n tiles between them.
  const int n = cols - 4;
  if (!bar || k < 0 || k >= n) return NEWUI_TILE_TOP;
  int t = bar == NEWUI_WIN_TITLE_SMALL ? 2 : bar == NEWUI_WIN_TITLE_MEDIUM ? 4 : 6;
  // The bar's middle grows by one tile when its parity differs from n, so that it can sit exactly
  // centred. With 14 columns and the medium bar, n is 10, t 4 and s 3: the caps go to k = 2 and 7,
  // the middle to 3 to 6. With 13 columns, n is 9, t becomes 5, the caps are at 1 and 7.
  if ((t & 1) != (n & 1)) t++;
  const int s = n / 2 - t / 2;
  // In a narrow window the caps are pulled in to the ends of the edge: n = 4 with the medium bar
  // gives caps at 0 and 3 and two middle tiles.
  const int left = s - 1 > 0 ? s - 1 : 0;
  const int right = s + t < n ? s + t : n - 1;
  // With a single tile between the corners both caps would land on it, so the plain edge is drawn.
  if (left >= right) return NEWUI_TILE_TOP;
  if (k == left) return NEWUI_TILE_TITLE_LEFT;
  if (k == right) return NEWUI_TILE_TITLE_RIGHT;
  if (k > left && k < right) return NEWUI_TILE_TITLE_CENTER;
  return NEWUI_TILE_TOP;
}

newuiTiledWindow::~newuiTiledWindow() { release_tiles(); }

void newuiTiledWindow::release_tiles() {
  for (UIBitmapItem*& tile : tiles_) {
    newui_FreeBitmap(tile);
    // Nulled because Create, OnDestroy and the destructor all come through here, and a later call
    // must not free the same bitmap again.
    tile = nullptr;
  }
}

void newuiTiledWindow::Create(const char* title, int x, int y, int w, int h, int flags) {
  UIWindow::Create(x, y, round_to_tiles(w), round_to_tiles(h), flags | UIF_WINDOW_CENTER);
  title_[0] = 0;
  if (title) snprintf(title_, sizeof title_, "%s", title);
  data_ = nullptr;
  // Create clears the callbacks and the data, so they have to be set after it.
  on_start_ = on_end_ = on_draw_ = on_frame_ = nullptr;
  realized_once_ = false;
  // The sheet starts 40 pixels in, and lower when there is a title, which OnDraw puts at y 30.
  sheet_.Create(this, nullptr, NEWUI_TILED_SHEET_SIZE, 40, title ? 50 : 30);
  release_tiles();
  for (int i = 0; i < NEWUI_NUM_TILES; i++) tiles_[i] = newui_LoadBitmap(TILE_FILES[i]);
}

int newuiTiledWindow::DoUI() {
  ui_ShowCursor();
  // Runs ahead of Realize, so on the first run the callback can still add entries to the sheet.
  if (on_start_) on_start_(this, data_);
  // Only the first DoUI after Create makes the gadgets; later runs reuse them, and entries added
  // in between get none from here.
  if (!realized_once_) {
    sheet_.Realize();
    realized_once_ = true;
  }
  // Carries values the caller stored between runs into the gadgets and clears the changed flags,
  // so the flags read at the end cover this run alone.
  sheet_.WriteGadgets();
  int result = UI_RESULT_NONE;
  // The frame result starts over: a result left by an earlier loop must not end this one.
  do {
    if (App) App->defer();
    DoUIFrame();
    result = GetUIFrameResult();
    // Called after the result is taken, so the frame that ends the loop still gets its frame and
    // draw callbacks.
    if (on_frame_) on_frame_(this, data_);
    if (on_draw_) {
      // Drawn over the frame's windows, through the same scale.
      const ui_ScaledDraw scaled;
      ui_StartDraw(x_, y_, x_ + w_, y_ + h_);
      on_draw_(this, data_);
      ui_EndDraw();
      // The callback may have painted over the cursor, so it is drawn again on top.
      ui_DrawCursor();
    }
    rend_Flip();
  } while (result == UI_RESULT_NONE);
  // Has to precede the end callback, which can then see the final values and changed flags.
  sheet_.ReadGadgets();
  if (on_end_) on_end_(this, data_);
  ui_HideCursor();
  ui_ResetInput();
  return result;
}

void newuiTiledWindow::OnDraw() {
  const int cols = (w_ + NEWUI_TILE - 1) / NEWUI_TILE, rows = (h_ + NEWUI_TILE - 1) / NEWUI_TILE;
  // The centre fills everything but the outermost ring. Edges and corners come later, so the
  // 64-pixel corners cover the centre tiles beneath them.
  for (int i = 1; i <= cols - 2; i++)
    for (int j = 1; j <= rows - 2; j++) draw_tile(tiles_[NEWUI_TILE_CENTER], 32 * i, 32 * j);
  if (rows > 4)
    for (int y = 64; y < 64 + 32 * (rows - 4); y += 32) {
      draw_tile(tiles_[NEWUI_TILE_LEFT], 0, y);
      draw_tile(tiles_[NEWUI_TILE_RIGHT], 32 * cols - 32, y);
    }
  if (cols > 4)
    for (int k = 0; k <= cols - 5; k++) {
      const int x = 64 + 32 * k;
      draw_tile(tiles_[newui_TopEdgeTile(cols, flags_, k)], x, 0);
      draw_tile(tiles_[NEWUI_TILE_BOTTOM], x, 32 * rows - 32);
    }
  draw_tile(tiles_[NEWUI_TILE_TOP_LEFT], 0, 0);
  draw_tile(tiles_[NEWUI_TILE_TOP_RIGHT], 32 * cols - 64, 0);
  draw_tile(tiles_[NEWUI_TILE_BOTTOM_RIGHT], 32 * cols - 64, 32 * rows - 64);
  draw_tile(tiles_[NEWUI_TILE_BOTTOM_LEFT], 0, 32 * rows - 64);
  if (title_[0]) {
    UITextItem title(newui_LargeFont(), title_, 0x00FF00, 255);
    title.Draw(40, 30, title.GetWidth(), title.GetHeight());
  }
  // The base class draws last, over the finished skin.
  UIWindow::OnDraw();
}

void newuiTiledWindow::OnDestroy() {
  release_tiles();
  on_start_ = on_end_ = on_draw_ = on_frame_ = nullptr;
  data_ = nullptr;
  // Reads the gadgets back and then frees the entries, so pointers obtained from the sheet's Add
  // methods end here.
  sheet_.Destroy();
}

void LayoutTwoButtons(int total, int w1, int w2, int* x1, int* x2) {
  // Half the width of both buttons plus a gap of 20. With total 400 and widths 80 and 100, s is
  // 100, x1 100 and x2 200. An odd sum loses a pixel of the gap to the division.
  const int s = (w1 + w2 + 20) / 2;
  *x1 = total / 2 - s;
  *x2 = s + total / 2 - w2;
}

// Centres the row as a whole: total 400, gap 10 and widths 60, 80 and 100 span 260, giving x 70,
// 140 and 230. Nothing is clamped, so a row wider than total starts at a negative x.
void LayoutThreeButtons(int total, int gap, int w1, int w2, int w3, int* x1, int* x2, int* x3) {
  *x1 = total / 2 - (w1 + 2 * gap + w2 + w3) / 2;
  *x2 = *x1 + w1 + gap;
  *x3 = *x2 + w2 + gap;
}
