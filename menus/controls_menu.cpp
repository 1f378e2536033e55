// The control configuration menu: the two binding sheets with their rows and capture box, the
// binding helpers and texts, the key hints of the HUD and the menu loop. The settings dialogs are in
// controls_dialogs.cpp, the weapon-order sheet in weapon_order_sheet.cpp.
#include "menus/controls_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/dedicated.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "files/stringtable.h"
#include "gamesound/hlsound.h"
#include "menus/controls_menu_local.h"
#include "menus/pilot.h"
#include "platform/application.h"
#include "platform/controller.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "player/control_table.h"
#include "player/controls.h"
#include "render/renderer.h"
#include "ui/newui.h"
#include "ui/ui_items.h"
#include "ui/ui_system.h"
#include "view/screen_mode.h"

// Lets the player view and change the two input slots of each function on a keyboard page and a
// controller page. The layout tables decide which functions a page shows; build_gadgets turns
// their rows into cfg_element gadgets, whose ids come back from the menu's DoUI and lead process
// to the function dialog or to a capture. A captured input goes through AssignControlBinding,
// which first takes it away from other rows of the same layout. Bindings live in Controller and
// are read afresh for each draw or edit, so the gadgets hold no copy. Only the page being shown
// has gadgets, and the configuration is stored when the menu closes.
const control_layout_row Key_layout[NUM_KEY_LAYOUT_ROWS] = {
    {-1, 722, 0, 20},  {19, 258, 0, 0}, {22, 259, 0, 0},    {25, 274, 0, 0}, {59, 392, 0, 0}, {61, 393, 0, 0},
    {-1, 723, 0, 160}, {50, 353, 0, 0}, {63, 728, 0, 0},    {43, 283, 0, 0}, {44, 345, 0, 0}, {45, 346, 0, 0},
    {46, 347, 0, 0},   {47, 348, 0, 0}, {48, 349, 0, 0},    {49, 350, 0, 0}, {65, 726, 0, 0}, {67, 727, 0, 0},
    {69, 749, 0, 0},   {71, 750, 0, 0}, {-1, 724, 295, 20}, {1, 260, 0, 0},  {2, 261, 0, 0},  {31, 282, 0, 0},
    {23, 275, 0, 0},   {8, 263, 0, 0},  {7, 264, 0, 0},     {4, 266, 0, 0},  {5, 267, 0, 0},  {-1, 725, 295, 160},
    {11, 270, 0, 0},   {10, 271, 0, 0}, {17, 272, 0, 0},    {16, 273, 0, 0}, {35, 276, 0, 0}, {14, 268, 0, 0},
    {13, 269, 0, 0}};

// Same rules as the table above: function -1 makes a heading, and the rows after it belong to its
// column, the first when the heading's x is 0 and the second otherwise. build_gadgets uses y only
// from the first heading of each column and stacks the rest, so the order of the rows sets the
// order on screen.
const control_layout_row Joy_layout[NUM_JOY_LAYOUT_ROWS] = {
    {-1, 722, 0, 20},  {18, 258, 0, 0}, {21, 259, 0, 0},     {26, 274, 0, 0}, {60, 392, 0, 0}, {62, 393, 0, 0},
    {-1, 723, 0, 160}, {51, 353, 0, 0}, {64, 728, 0, 0},     {52, 283, 0, 0}, {53, 345, 0, 0}, {54, 346, 0, 0},
    {55, 347, 0, 0},   {56, 348, 0, 0}, {57, 349, 0, 0},     {58, 350, 0, 0}, {66, 726, 0, 0}, {68, 727, 0, 0},
    {70, 749, 0, 0},   {72, 750, 0, 0}, {-1, 724, 295, 20},  {0, 280, 0, 0},  {33, 260, 0, 0}, {34, 261, 0, 0},
    {32, 282, 0, 0},   {3, 265, 0, 0},  {6, 262, 0, 0},      {24, 275, 0, 0}, {27, 266, 0, 0}, {28, 267, 0, 0},
    {29, 263, 0, 0},   {30, 264, 0, 0}, {-1, 725, 295, 200}, {9, 278, 0, 0},  {39, 270, 0, 0}, {40, 271, 0, 0},
    {15, 277, 0, 0},   {37, 272, 0, 0}, {38, 273, 0, 0},     {12, 281, 0, 0}, {36, 276, 0, 0}, {41, 268, 0, 0},
    {42, 269, 0, 0}};

namespace {

// String-table texts.
constexpr int TXT_KEY_SHEET = 136;
constexpr int TXT_JOY_SHEET = 137;
constexpr int TXT_DONE = 427;
constexpr int TXT_DEFAULTS = 396;
constexpr int TXT_SETTINGS = 89;
constexpr int TXT_REVERT = 801;
constexpr int TXT_KEY_HELP = 842;
constexpr int TXT_JOY_HELP = 843;
constexpr int TXT_CLEAR_HELP = 841;
constexpr int TXT_PROMPT_KEY = 774;
constexpr int TXT_PROMPT_BUTTON = 775;
constexpr int TXT_PROMPT_BUTTON2 = 776;
constexpr int TXT_PROMPT_AXIS = 777;
constexpr int TXT_PROMPT_AXIS2 = 778;

// Key codes the rows and the capture read (with the modifier bits of the device layer).
constexpr int KEY_CODE_ESCAPE = 0x01;
constexpr int KEY_CODE_LEFT = 0xCB;
constexpr int KEY_CODE_RIGHT = 0xCD;
constexpr int KEY_CODE_CTRL_C = 0x42E;
constexpr int KEY_CODE_QUESTION = 0x135;

constexpr int MENU_SCREEN_MODE = 2;
constexpr uint32_t GREEN = 0x00FF00;
constexpr uint8_t NO_CONTROLLER = 255;

// Starts with null callbacks, so each one is tested before it is called.
controls_menu_game_calls g_game_calls{};

// Works as a range test, so the CTI types must stay contiguous between these two ends.
bool valid_type(int type) { return type >= CTI_JOY_AXIS && type <= CTI_JOY_POV4; }

// The count and the pointer belong together, as the two tables differ in length.
const control_layout_row* layout_of(bool keyboard, int* rows) {
  *rows = keyboard ? NUM_KEY_LAYOUT_ROWS : NUM_JOY_LAYOUT_ROWS;
  return keyboard ? Key_layout : Joy_layout;
}

// The binding of a function as the controller keeps it.
struct binding {
  int type[2] = {0, 0};
  uint32_t value = 0;
  uint8_t flags[2] = {0, 0};
  uint8_t b[4] = {0, 0, NO_CONTROLLER, NO_CONTROLLER};  // unpacked: elements, controllers

  // Uses Controller without a check, so callers test it before they construct a binding.
  explicit binding(int function) {
    Controller->get_function_binding(function, type, &value, flags);
    UnpackBindingValue(b, type[0], type[1], value);
  }
  void write(int function) {
    // The packed value is rebuilt from b, so edits must go to b; a change made to value alone is
    // lost here.
    value = PackBindingValue(b);
    Controller->set_function_binding(function, type, value, flags);
  }
  // Changes the copy only, until write is called. The type stays, because CaptureBinding refuses a
  // slot without a valid one.
  void empty(int slot) {
    b[slot] = 0;
    b[slot + 2] = NO_CONTROLLER;
  }
};

// The text of a function's first bound input among the rows of one layout; null when it has none.
const char* hint_text(int function, bool keyboard) {
  // A function that the chosen layout doesn't list gets no hint, even if it has a binding.
  if (!Controller || FindControlLayoutRow(function, keyboard) < 0) return nullptr;
  // The HUD keeps up to three of these texts of one line at once.
  static char ring[4][32];
  // A returned text stays intact through the next three calls that find one; the fourth overwrites
  // it.
  static int next = 0;
  const binding bd(function);
  for (int slot = 0; slot < 2; slot++) {
    const char* text = GetControlBindingText(bd.type[slot], bd.b[slot + 2], bd.b[slot]);
    // An empty first slot falls through to the second, so a function bound only there still gets
    // its hint.
    if (!text || !*text) continue;
    char* out = ring[next];
    next = (next + 1) % 4;
    // The copy is cut to 31 characters.
    snprintf(out, sizeof ring[0], "%s", text);
    return out;
  }
  return nullptr;
}

}  // namespace

void ControlsMenuInstallGameCalls(const controls_menu_game_calls* calls) {
  // The table is copied, so the caller's need not outlive the call; null goes back to no
  // callbacks.
  g_game_calls = calls ? *calls : controls_menu_game_calls{};
}

const controls_menu_game_calls& ControlsMenuGetGameCalls() { return g_game_calls; }

// ---- packed bindings ----

uint16_t MakeBindingPair(uint8_t high, uint8_t low) { return static_cast<uint16_t>(high << 8 | low); }

// Within each pair the low byte is slot 0 and the high byte slot 1. Controllers 0x0100 with
// elements 0x051E give 0x0100051E, which unpacks to element 0x1E on controller 0 and element 5 on
// controller 1.
uint32_t MakeBindingValue(uint16_t controllers, uint16_t elements) { return uint32_t(controllers) << 16 | elements; }

uint32_t PackBindingValue(const uint8_t bytes[4]) {
  // The casts matter: a byte is promoted to int, and 255 shifted by 24 would not fit a signed one.
  // Bytes 30, 5, 0, 255 give 0xFF00051E.
  return bytes[0] | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void UnpackBindingValue(uint8_t out[4], int type0, int type1, uint32_t value) {
  // A slot without a valid type gets element 0, but its controller byte is unpacked as it stands.
  out[0] = valid_type(type0) ? uint8_t(value) : 0;
  out[1] = valid_type(type1) ? uint8_t(value >> 8) : 0;
  out[2] = uint8_t(value >> 16);
  out[3] = uint8_t(value >> 24);
}

const char* GetControlBindingText(int type, uint8_t controller, uint8_t element) {
  // The results differ: null for an empty slot, an empty string for an unknown type. Callers treat
  // both as nothing to show.
  if (controller == NO_CONTROLLER) return nullptr;
  if (!valid_type(type)) return "";
  // Keys are named before Controller is needed, so they have a text even without one.
  if (type == CTI_KEY) return GetKeyBindingName(element);
  return Controller ? Controller->get_binding_text(type, controller, element) : nullptr;
}

int FindControlLayoutRow(int function, bool keyboard) {
  int rows = 0;
  const control_layout_row* layout = layout_of(keyboard, &rows);
  // Headings hold -1 as their function, so a negative number would otherwise match one of them.
  if (function < 0) return -1;
  for (int r = 0; r < rows; r++)
    if (layout[r].function == function) return r;
  return -1;
}

void AssignControlBinding(int16_t function, int type, uint8_t controller, uint8_t element, uint8_t slot) {
  // The slot test also refuses 255, the part value CaptureBinding sets when nothing was captured.
  if (function == -1 || controller == NO_CONTROLLER || type == 0 || !Controller || slot > 1) return;
  int rows = 0;
  // Only the layout of the same kind is searched: a new key is removed from keyboard rows and
  // leaves the controller rows alone.
  const control_layout_row* layout = layout_of(type == CTI_KEY, &rows);
  for (int r = 0; r < rows; r++) {
    if (layout[r].function < 0) continue;
    binding bd(layout[r].function);
    bool changed = false;
    for (int s = 0; s < 2; s++) {
      // An input counts as the same only when type, element and controller all match, so button 3
      // of two different controllers can serve two functions.
      if (bd.type[s] == type && bd.b[s] == element && bd.b[s + 2] == controller) {
        bd.empty(s);
        changed = true;
      }
    }
    // Rows that didn't hold the input are not written.
    if (changed) bd.write(layout[r].function);
  }
  // Read after the loop on purpose, since the loop may have emptied a slot of this very function.
  // Moving an input from slot 0 to slot 1 would otherwise bring the old copy back in slot 0.
  binding bd(function);
  bd.type[slot] = type;
  // Flags of the previous input, such as inversion, don't carry over to the new one.
  bd.flags[slot] = 0;
  bd.b[slot] = element;
  bd.b[slot + 2] = controller;
  bd.write(function);
}

// ---- key hints of the HUD ----

const char* GetHintKeyText(int function) { return hint_text(function, true); }

const char* GetHintControllerText(int function) { return hint_text(function, false); }

// ---- cfg_element ----

int16_t cfg_element::count_ = 0;
// Faces shared by all rows: 0 and 1 are the binding button plain and lit, 2 and 3 the "?" button
// plain and lit. The first Create loads them and the last OnDestroy frees them, by count_.
UIBitmapItem* cfg_element::bitmaps_[4] = {};

namespace {
// A missing bitmap counts as width 0.
int item_width(UIBitmapItem* item) { return item ? item->GetWidth() : 0; }
void draw_face(UIBitmapItem* item, int x, int y, int w, int h, uint8_t alpha = 255) {
  // Without its bitmap a button has no face, but its text is still drawn over the place.
  if (item) item->DrawStretched(x, y, w, h, alpha);
}
void draw_text(const char* text, uint32_t color, uint8_t alpha, int x, int y) {
  UITextItem t(newui_SmallFont(), text, color, alpha);
  t.Draw(x, y, t.GetWidth(), t.GetHeight());
}
// Centred in the box (x, y, w, h) and cut to it.
void draw_text_in(const char* text, uint32_t color, uint8_t alpha, int x, int y, int w, int h) {
  UITextItem t(newui_SmallFont(), text, color, alpha);
  // The clip edges are inclusive, hence the - 1. A text 60 wide in a box 40 wide starts 10 to the
  // left of it and loses both ends equally.
  ui_SetTextClip(x, y, x + w - 1, y + h - 1);
  t.Draw(x + (w - t.GetWidth()) / 2, y + (h - t.GetHeight()) / 2, t.GetWidth(), t.GetHeight());
  // Without the reset, whatever is drawn next would be cut to this box too.
  ui_ResetTextClip();
}
int text_width(const char* text) {
  UITextItem t(newui_SmallFont(), text ? text : "", GREEN, 255);
  return t.GetWidth();
}
// The gaps beside the title and between the binding buttons.
constexpr int TITLE_GAP = 4;
constexpr int SLOT_GAP = 2;
}  // namespace

// Gives 0 until a first row has loaded the shared faces, which is why build_gadgets measures the
// bitmap itself.
int cfg_element::SmallWidth() { return item_width(bitmaps_[0]); }
int cfg_element::TextRowHeight() {
  UITextItem t(newui_SmallFont(), "?", GREEN, 255);
  return t.GetHeight() + 1;
}
// A width set by SetShape wins over the bitmap's own.
int cfg_element::SlotWidth() const { return slot_width_ > 0 ? slot_width_ : SmallWidth(); }
int cfg_element::PartX(int part) const {
  // The x values are relative to the row. OnDraw passes the slot numbers 0 and 1 as parts, so the
  // two slot constants must keep those values.
  const int slot0 = TitleX() + title_room_ + TITLE_GAP;
  switch (part) {
    case CFG_PART_HELP: return 0;
    case CFG_PART_SLOT0: return slot0;
    default: return slot0 + SlotWidth() + SLOT_GAP;
  }
}

void cfg_element::SetShape(int title_room, int slot_width, int height) {
  // Zero or less means unset: SlotWidth then falls back to the bitmap and OnLayout to the text
  // height. build_gadgets calls this before Create so that the sizes are known at layout.
  title_room_ = title_room > 0 ? title_room : 0;
  slot_width_ = slot_width > 0 ? slot_width : 0;
  height_ = height > 0 ? height : 0;
}

void cfg_element::Create(UIWindow* window, int title_string, int x, int y, int8_t function, int id) {
  title_ = GetTableString(title_string);
  function_ = function;
  activated_ = 0;
  current_ = -1;
  alpha_ = 255;
  step_ = 0;
  press_ = 0;
  // Only the first row in existence loads the faces; later ones just add to the count.
  if (count_ <= 0) {
    static const char* const files[4] = {"SmallButton.bgf", "SmallButtonLit.bgf", "TinyButton.bgf",
                                         "TinyButtonLit.bgf"};
    for (int i = 0; i < 4; i++) bitmaps_[i] = newui_LoadBitmap(files[i]);
    count_ = 0;
  }
  count_++;
  // Remembers that this row is in the count, so a repeated OnDestroy can't take it out twice.
  counted_ = true;
  // Size 0 by 0 is a placeholder; OnLayout sets the real one.
  UIGadget::Create(window, id, x, y, 0, 0, 0);
  // A heading is no control, so it is disabled.
  if (function_ == -1) disabled_ = true;
}

void cfg_element::OnLayout() {
  h_ = height_ > 0 ? height_ : TextRowHeight();
  // A heading is its title; a row ends with its second binding button.
  w_ = function_ == -1 ? text_width(title_) : PartX(CFG_PART_SLOT1) + SlotWidth();
}

void cfg_element::OnFocusGained() {
  // Starts the pulse at its upper end, going down, with the first slot selected.
  alpha_ = 250;
  step_ = -25;
  current_ = 0;
}

void cfg_element::OnFocusLost() {
  // The pulse no longer shows from here on, because OnDraw uses 255 for a row without focus.
  alpha_ = 250;
  step_ = 0;
}

void cfg_element::OnDraw() {
  if (function_ == -1) {
    draw_text(title_, GREEN, 255, 0, (h_ - UITextItem(newui_SmallFont(), title_, GREEN, 255).GetHeight()) / 2);
    return;
  }
  // In press_ bit 2 means a press is being held and bit 1 that the pointer is still over the
  // pressed part, so a button is lit only while both apply.
  const bool over = (press_ & 1) != 0;
  // The faces are drawn as high as the row (a pixel of it left between rows) and the texts cut to
  // their own room: the "?", the title and the bindings never lie over one another.
  const int face_h = h_ > 2 ? h_ - 1 : h_;
  draw_face(bitmaps_[(current_ == CFG_PART_HELP && over) ? 3 : 2], 0, 0, face_h, face_h);
  draw_text_in("?", 0x000000, 255, 0, 0, face_h, face_h);
  const int title_x = TitleX();
  UITextItem title(newui_SmallFont(), title_, GREEN, has_focus_ ? alpha_ : 255);
  ui_SetTextClip(title_x, 0, title_x + title_room_ - 1, h_ - 1);
  title.Draw(title_x, (face_h - title.GetHeight()) / 2, title.GetWidth(), title.GetHeight());
  ui_ResetTextClip();
  if (Controller) {
    // Read anew on each draw, so a binding changed by a capture, defaults or revert shows up
    // without any notice to the row.
    const binding bd(function_);
    for (int s = 0; s < 2; s++) {
      const int x = PartX(s);
      draw_face(bitmaps_[(over && current_ == s) ? 1 : 0], x, 0, SlotWidth(), face_h);
      const char* text = GetControlBindingText(bd.type[s], bd.b[s + 2], bd.b[s]);
      if (!text || !*text) continue;
      draw_text_in(text, 0x000000, (has_focus_ && current_ == s) ? alpha_ : 255, x, 0, SlotWidth(), face_h);
    }
  }
  // The ends are tested for equality, so start, step and ends must all be multiples of 25: 250
  // falls to 25 in nine draws, then climbs back.
  alpha_ = static_cast<uint8_t>(alpha_ + step_);
  if (alpha_ == 25) step_ = 25;
  if (alpha_ == 250) step_ = -25;
}

// Left and right choose between the row's two slots in OnKeyDown, so the row claims them.
bool cfg_element::KeepsArrowKey(int key) const { return key == KEY_CODE_LEFT || key == KEY_CODE_RIGHT; }

void cfg_element::OnKeyDown(int key) {
  switch (key) {
    case KEY_CODE_RIGHT:
      if (current_ < 1) current_++;
      break;
    case KEY_CODE_LEFT:
      if (current_ > 0) current_--;
      break;
    case KEY_CODE_CTRL_C:
      if (Controller && function_ >= 0) {
        binding bd(function_);
        // After a press on the "?" current_ may be neither slot; then nothing is emptied and the
        // binding is written back as it was.
        if (current_ == 0 || current_ == 1) bd.empty(current_);
        bd.write(function_);
      }
      break;
    case KEY_CODE_QUESTION:
      // The part is set before OnActivate because process asks for it when the row's id comes back
      // from the menu.
      activated_ = CFG_PART_HELP;
      OnActivate();
      break;
    default: break;
  }
}

int cfg_element::hit_part(int x, int y) const {
  if (y < 0 || y >= h_) return -1;
  // The "?" is a square, so the row's height also serves as its width.
  if (x >= 0 && x < h_) return CFG_PART_HELP;
  for (int part : {CFG_PART_SLOT0, CFG_PART_SLOT1})
    if (x >= PartX(part) && x < PartX(part) + SlotWidth()) return part;
  // The title and the gaps between the buttons belong to no part.
  return -1;
}

void cfg_element::OnMouseDown(int button) {
  if (button != 1) return;
  const int part = hit_part(GadgetX(UI_input.mx), GadgetY(UI_input.my));
  // A press is taken up once, on the part under the pointer; a press beside the parts leaves the
  // row idle. Focus stays locked until OnMouseUp releases it.
  if (!(press_ & 2)) {
    activated_ = -1;
    if (part >= 0) {
      press_ |= 2;
      LockFocus();
      current_ = static_cast<int8_t>(part);
    }
  }
  if (press_ & 2) {
    // While a press is held, moving off the part unlights it and moving back lights it again;
    // current_ doesn't change.
    if (part == current_)
      press_ |= 1;
    else
      press_ &= ~1;
  }
}

void cfg_element::OnMouseUp(int button) {
  // A release without a press begun on this row is ignored.
  if (button != 1 || !(press_ & 2)) return;
  UnlockFocus();
  const bool over = (press_ & 1) != 0;
  // Read into over first, then cleared, so the row is already at rest when OnActivate runs.
  press_ = 0;
  if (over) {
    activated_ = current_;
    OnActivate();
  } else {
    // Letting go outside the pressed part cancels the click.
    activated_ = -1;
  }
}

void cfg_element::OnDestroy() {
  // Covers a row that was never created or is already out of the count.
  if (!counted_) return;
  counted_ = false;
  // The last row frees the shared faces and nulls them, so the next Create loads them again.
  if (count_ <= 1) {
    count_ = 0;
    for (UIBitmapItem*& b : bitmaps_) {
      newui_FreeBitmap(b);
      b = nullptr;
    }
  } else {
    count_--;
  }
}

bool cfg_element::CaptureBinding(int* type, uint8_t* controller, uint8_t* element, uint8_t* part) {
  if (function_ == -1 || !Controller) return false;
  binding bd(function_);
  // A null type pointer is a request to clear: both slots and their flags are emptied, and false
  // tells the caller there is nothing to assign.
  if (!type) {
    bd.empty(0);
    bd.empty(1);
    bd.flags[0] = bd.flags[1] = 0;
    bd.write(function_);
    return false;
  }
  *type = 0;
  // The outputs first get values that AssignControlBinding refuses, so an early return can't leave
  // a usable binding in them.
  if (controller) *controller = NO_CONTROLLER;
  if (element) *element = 0;
  if (part) *part = 255;
  // Only the two slots can be captured; the help part and a cancelled click stop here.
  if (activated_ != 0 && activated_ != 1) return false;
  const int slot = activated_;
  const int slot_type = bd.type[slot];
  // The slot's present type decides the prompt and the inputs the box listens for, so a slot
  // without one can't be captured.
  if (!valid_type(slot_type)) return false;

  cfg_element_ui box;
  box.Create(title_, slot_type, bd.b[slot + 2], bd.b[slot]);
  newuiSheet* sheet = box.GetSheet();
  sheet->NewGroup(nullptr, 0, 0);
  if (slot_type == CTI_KEY) {
    sheet->AddText("%s", GetTableString(TXT_PROMPT_KEY));
  } else if (slot_type == CTI_JOY_AXIS || slot_type == CTI_MOUSE_AXIS) {
    sheet->AddText("%s", GetTableString(TXT_PROMPT_AXIS));
    sheet->AddText("%s", GetTableString(TXT_PROMPT_AXIS2));
  } else {
    sheet->AddText("%s", GetTableString(TXT_PROMPT_BUTTON));
    sheet->AddText("%s", GetTableString(TXT_PROMPT_BUTTON2));
  }
  ui_AddWindow(&box);
  bool result = false;
  // The box returns UI_ID_OK even after Escape, and its getters then give what Create was handed,
  // the slot's old binding. A slot that was empty gives NO_CONTROLLER, which AssignControlBinding
  // refuses.
  if (box.DoUI() == UI_ID_OK) {
    *type = box.GetType();
    if (controller) *controller = box.GetController();
    if (element) *element = box.GetElement();
    if (part) *part = static_cast<uint8_t>(activated_);
    result = true;
  }
  ui_RemoveWindow(&box);
  box.Destroy();
  return result;
}

// ---- the capture box ----

void cfg_element_ui::Create(const char* title, int type, uint8_t controller, uint8_t element) {
  newuiMessageBox::Create(title, 0);
  // These double as the result when the loop ends without a capture.
  type_ = type;
  controller_ = controller;
  element_ = element;
  pulse_ = 16;
}

int cfg_element_ui::DoUI() {
  pulse_ = 16;
  int direction = -1;
  // The click or key that opened the box must be up before inputs count.
  if (App) App->delay(0.3f);
  // Paired with SuspendControls after the loop, so no path may leave this function in between.
  ResumeControls();
  Controls_active = false;
  GetSheet()->Realize();
  bool done = false, end_next = false;
  while (!done) {
    // Once a button is found the loop runs one more frame before it ends.
    if (end_next) done = true;
    if (App) App->defer();
    const int key = ddio_PopKey();
    // Escape leaves an axis or button capture. For a key slot it is a key like any other and is
    // taken as the input.
    if (key == KEY_CODE_ESCAPE && type_ != CTI_KEY) done = true;
    // With no usable type there is nothing to wait for, so the box closes after one frame.
    if (type_ == 0 || type_ > CTI_JOY_POV4) {
      done = true;
    } else if (type_ == CTI_KEY) {
      if (key) {
        // Drops the modifier bits above the low byte: 0x42E is kept as 0x2E.
        element_ = static_cast<uint8_t>(key & 0xFF);
        done = true;
      }
    } else if (!done && !end_next && Controller) {
      // The device state is refreshed before the detection calls below look at it.
      Controller->poll();
      auto found = [this](int type) {
        // The answer packs the controller in bits 16 to 23 and the element in the low byte:
        // 0x00020005 is element 5 on controller 2. A controller byte of 255 means no input of this
        // type.
        const uint32_t r = Controller->detect_input(type);
        const uint8_t slot = uint8_t(r >> 16);
        if (slot == NO_CONTROLLER) return false;
        // The type is replaced as well, so a slot that held a joystick axis can end up with a
        // mouse axis.
        type_ = type;
        controller_ = slot;
        element_ = uint8_t(r);
        return true;
      };
      if (type_ == CTI_JOY_AXIS || type_ == CTI_MOUSE_AXIS) {
        // The joystick is asked first, and the mouse only if it gave nothing.
        if (found(CTI_JOY_AXIS) || found(CTI_MOUSE_AXIS)) done = true;
      } else {
        // The first type in this order with an input wins the frame, so mouse buttons go before
        // POV directions, and joystick buttons come last.
        static const int order[] = {CTI_MOUSE_BUTTON, CTI_JOY_POV,  CTI_JOY_POV2,
                                    CTI_JOY_POV3,     CTI_JOY_POV4, CTI_JOY_BUTTON};
        for (int t : order)
          if (found(t)) {
            end_next = true;
            break;
          }
      }
    }
    DoUIFrameWithoutInput();
    rend_Flip();
    if (GetUIFrameResult() == UI_RESULT_ABORTED) done = true;
    // Moves one step per frame and turns at the ends, so pulse_ stays within -15 to 16.
    pulse_ = static_cast<int8_t>(pulse_ + direction);
    if (pulse_ < -15) {
      pulse_ = -15;
      direction = 1;
    } else if (pulse_ > 16) {
      pulse_ = 16;
      direction = -1;
    }
  }
  GetSheet()->Unrealize();
  SuspendControls();
  // Clears out leftover mouse and UI input, so that the click just captured doesn't also press
  // something in the menu.
  ddio_FlushMouseButtons();
  ddio_GetMousePos(nullptr, nullptr);
  ui_ResetInput();
  return UI_ID_OK;
}

void cfg_element_ui::OnDraw() {
  newuiMessageBox::OnDraw();
  // The limits of pulse_ keep this within a byte: 16 gives 255 and -15 gives 7, while 17 would
  // wrap round.
  draw_text("?", GREEN, static_cast<uint8_t>(127 + 8 * pulse_), 16, 60);
}

// ---- the binding sheets ----

void binding_cfg_screen::attach_menu(newuiMenu* menu) {
  menu_ = menu;
  sheet_ = keyboard_ ? menu->AddPageOption(CFG_OPTION_KEYBOARD, GetTableString(TXT_KEY_SHEET))
                     : menu->AddPageOption(CFG_OPTION_CONTROLLER, GetTableString(TXT_JOY_SHEET));
  for (int r = 0; r < RowCount(); r++) {
    // A snapshot of each row's binding as the menu opens, for the revert button. Without a
    // controller it stays blank, and process then returns before it could be written back.
    saved_binding& s = saved_[r];
    s = saved_binding{};
    if (Layout()[r].function >= 0 && Controller)
      Controller->get_function_binding(Layout()[r].function, s.type, &s.value, s.flags);
  }
}

namespace {
// The sheet's room on the large menu: its rows end above the menu's page buttons, with a gap, and
// inside the menu's right edge.
constexpr int SHEET_BOTTOM_GAP = 4;
constexpr int SHEET_RIGHT_MARGIN = 16;
constexpr int COLUMN_GAP = 12;
constexpr int GROUP_GAP = 4;
// The narrowest binding button the sheet shrinks them to where two columns would not fit.
constexpr int MIN_SLOT_WIDTH = 40;
}  // namespace

void binding_cfg_screen::build_gadgets() {
  // Safe to call again while the gadgets exist, and does nothing before attach_menu has supplied
  // the menu and its sheet.
  if (built_ || !menu_ || !sheet_) return;
  // The gadgets are children of the menu, not of the sheet, so the sheet's origin is added to each
  // position.
  const int sx = sheet_->GetX(), sy = sheet_->GetY();
  const int flags = UIF_NEWUI_LONG;
  defaults_.Create(menu_, CFG_DEFAULTS_ID, GetTableString(TXT_DEFAULTS), sx, sy + 4, flags);
  settings_.Create(menu_, CFG_SETTINGS_ID, GetTableString(TXT_SETTINGS), sx + 160, sy + 4, flags);
  revert_.Create(menu_, CFG_REVERT_ID, GetTableString(TXT_REVERT), sx + 320, sy + 4, flags);
  // The two help lines stand one under the other above the sheet's buttons.
  UITextItem help(newui_SmallFont(), GetTableString(keyboard_ ? TXT_KEY_HELP : TXT_JOY_HELP), GREEN, 255);
  UITextItem clear(newui_SmallFont(), GetTableString(TXT_CLEAR_HELP), GREEN, 255);
  const int help_y = sy + 4 - help.GetHeight() - clear.GetHeight() - 1;
  texts_[0].Create(menu_, &help, 280, help_y, 0);
  texts_[1].Create(menu_, &clear, 280, help_y + help.GetHeight(), 0);

  // Each column is as wide as its longest title needs; the rows are as high as the small font,
  // less where a column would otherwise reach the page buttons.
  auto column_of = [this](int r) {
    int column = 0;
    // The last heading at or before the row decides, and the row's own x is ignored: row 21 of
    // Key_layout has x 0 but follows the heading at 295, so it is in column 1.
    for (int k = 0; k <= r; k++)
      if (Layout()[k].function < 0) column = Layout()[k].x == 0 ? 0 : 1;
    return column;
  };
  int title_room[2] = {0, 0}, rows[2] = {0, 0}, groups[2] = {0, 0};
  for (int r = 0; r < RowCount(); r++) {
    const int c = column_of(r);
    // Headings count as rows too, since they take up the same height.
    rows[c]++;
    if (Layout()[r].function < 0)
      groups[c]++;
    else
      title_room[c] = std::max(title_room[c], text_width(GetTableString(Layout()[r].string)));
  }
  // Used when a column has no heading to give its start.
  int first_y[2] = {20, 20};
  for (int r = 0; r < RowCount(); r++)
    if (Layout()[r].function < 0 && r == 0) first_y[0] = Layout()[r].y;
  for (int r = 0; r < RowCount(); r++)
    if (Layout()[r].function < 0 && column_of(r) == 1) {
      first_y[1] = Layout()[r].y;
      break;
    }
  // The rows must end above the first page button; 365 serves when the menu has none.
  const int bottom = menu_->GetOptionButton(0) ? menu_->GetOptionButton(0)->Y() - sy - SHEET_BOTTOM_GAP : 365;
  int row_h = cfg_element::TextRowHeight() + 1;
  for (int c = 0; c < 2; c++)
    if (rows[c] > 0) {
      // Each group after the first costs one gap. With bottom at 365, the 20 rows and two groups
      // of Key_layout's first column give (365 - 20 - 4) / 20 = 17. The smaller result of both
      // columns is used, so their rows stay level.
      const int fit = (bottom - first_y[c] - GROUP_GAP * (groups[c] - 1)) / rows[c];
      row_h = std::min(row_h, fit);
    }
  const int room = menu_->W() - sx - SHEET_RIGHT_MARGIN;
  auto column_width = [&](int c, int slot) {
    // Adds up the same pieces as PartX, with row_h for the square "?" button; the two must agree
    // or the columns overlap.
    return row_h + TITLE_GAP + title_room[c] + TITLE_GAP + 2 * slot + SLOT_GAP;
  };
  // The binding buttons' face, measured before any row holds it.
  UIBitmapItem* small_face = newui_LoadBitmap("SmallButton.bgf");
  // The loop below narrows the button a pixel at a time, which saves four pixels over both
  // columns, until they fit the room or the button is down to MIN_SLOT_WIDTH.
  int slot = item_width(small_face);
  newui_FreeBitmap(small_face);
  while (slot > MIN_SLOT_WIDTH && column_width(0, slot) + COLUMN_GAP + column_width(1, slot) > room) slot--;
  const int column_x[2] = {0, column_width(0, slot) + COLUMN_GAP};

  int y[2] = {first_y[0], first_y[1]};
  bool started[2] = {false, false};
  for (int r = 0; r < RowCount(); r++) {
    const control_layout_row& row = Layout()[r];
    const int c = column_of(r);
    // A column's first heading gets no gap, which matches the groups[c] - 1 in the height
    // calculation.
    if (row.function < 0 && started[c]) y[c] += GROUP_GAP;
    started[c] = true;
    cfg_element& e = elements_[r];
    e.SetShape(title_room[c], slot, row_h);
    // The id is the sheet's base plus the function, and process subtracts the base to get the
    // function back. Headings share -1 and are never matched there. The function must fit in eight
    // signed bits; the tables go up to 72.
    e.Create(menu_, row.string, sx + column_x[c], sy + y[c], static_cast<int8_t>(row.function),
             row.function < 0 ? -1 : Base() + row.function);
    y[c] += row_h;
  }
  built_ = true;
}

// Removes the gadgets only. The menu, the sheet and the saved bindings stay, so build_gadgets can
// run again when the player returns to this page.
void binding_cfg_screen::destroy_gadgets() {
  if (!built_) return;
  for (UIText& t : texts_) t.Destroy();
  defaults_.Destroy();
  settings_.Destroy();
  revert_.Destroy();
  for (int r = 0; r < RowCount(); r++) elements_[r].Destroy();
  built_ = false;
}

void binding_cfg_screen::process(int result) {
  if (!Controller) return;
  for (int r = 0; r < RowCount() && built_; r++) {
    cfg_element& e = elements_[r];
    // Headings are passed over before the ids are compared.
    if (e.GetFunction() < 0 || e.GetID() != result) continue;
    const int function = result - Base();
    if (e.GetActivatedPart() == CFG_PART_HELP) {
      ControlFunctionDialog(static_cast<int16_t>(function));
    } else {
      int type = 0;
      uint8_t controller = NO_CONTROLLER, element = 0, part = 255;
      // Nothing is assigned unless the capture reports a result; part tells which slot it was made
      // for.
      if (e.CaptureBinding(&type, &controller, &element, &part))
        AssignControlBinding(static_cast<int16_t>(function), type, controller, element, part);
    }
    break;
  }
  switch (result) {
    case CFG_DEFAULTS_ID:
      // The kind of a function's first default type decides its sheet, so restoring one page
      // leaves the other's functions alone.
      for (const controller_function& f : Control_function_table)
        if ((f.type[0] == CTI_KEY) == keyboard_) Controller->bind_function(f);
      break;
    case CFG_SETTINGS_ID:
      if (keyboard_)
        KeyboardSettingsDialog();
      else
        ControllerSettingsDialog();
      break;
    case CFG_REVERT_ID:
      // Goes back to the bindings held when the menu opened, not to the defaults. This also undoes
      // changes made in the function dialog, but not sensitivities or the key ramp, which the
      // snapshot doesn't hold.
      for (int r = 0; r < RowCount(); r++) {
        if (Layout()[r].function < 0) continue;
        saved_binding& s = saved_[r];
        Controller->set_function_binding(Layout()[r].function, s.type, s.value, s.flags);
      }
      break;
    default: break;
  }
}

// ---- the menu ----

namespace {

// Lives on the stack of ControlConfigMenu and is handed to the option callback as its data, so it
// must outlast the menu's loop.
struct sheet_record {
  cfg_screen* joy;
  cfg_screen* key;
  cfg_screen* weapons;
  cfg_screen* current;
};

void LargeMenuOptionCallback(newuiMenu*, int16_t new_id, int16_t, void* data) {
  sheet_record* rec = static_cast<sheet_record*>(data);
  // The old page's gadgets go before the new page's are made, so two pages never have gadgets on
  // the menu together.
  if (rec->current) rec->current->destroy_gadgets();
  switch (new_id) {
    case CFG_OPTION_KEYBOARD: rec->current = rec->key; break;
    case CFG_OPTION_CONTROLLER: rec->current = rec->joy; break;
    case CFG_OPTION_WEAPONS: rec->current = rec->weapons; break;
    // An option without a sheet leaves no current page, and the final cleanup then has nothing to
    // destroy.
    default: rec->current = nullptr; break;
  }
  if (rec->current) rec->current->build_gadgets();
}

void ControlConfigFrameCallback() {
  if (GameModeFlags & 0x24) {
    // Set only around the game's frame, so that code can tell a menu is open over it.
    Menu_active = true;
    if (g_game_calls.game_frame) g_game_calls.game_frame();
    Menu_active = false;
  } else if (FunctionMode == 1) {
    // The sound and music calls run on the UI's frame time, and the game's own value is put back
    // afterwards.
    const float saved = Frametime;
    Frametime = UI_input.frametime;
    Sound_system.BeginSoundFrame(true);
    if (g_game_calls.music_frame) g_game_calls.music_frame();
    if (Sound_system.IsRunning()) Sound_system.EndSoundFrame();
    Frametime = saved;
  }
}

}  // namespace

void ControlConfigMenu(int start_with_controller) {
  newuiLargeMenu menu;
  binding_cfg_screen joy(false), key(true);
  wpnsel_cfg_screen weapons;
  // The callback and screen mode are saved before they are changed and restored at the very end.
  const ui_frame_callback saved_callback = GetUICallback();
  const int saved_mode = GetScreenMode();
  SetScreenMode(MENU_SCREEN_MODE);
  // Comes before the attach_menu calls, whose snapshots for revert should hold the applied
  // configuration.
  ApplyControlConfig(nullptr);

  menu.Create();
  joy.attach_menu(&menu);
  key.attach_menu(&menu);
  weapons.attach_menu(&menu);
  menu.AddCommandOption(UI_ID_CANCEL, GetTableString(TXT_DONE));
  menu.SetCurrentOption(start_with_controller == 1 ? CFG_OPTION_CONTROLLER : CFG_OPTION_KEYBOARD);
  // No page is current yet; the option callback fills this in and builds the gadgets.
  sheet_record record{&joy, &key, &weapons, nullptr};
  menu.SetOnOptionChangeCallback(LargeMenuOptionCallback, &record);
  SetUICallback(ControlConfigFrameCallback);
  ui_AddWindow(&menu);

  for (;;) {
    const int result = menu.DoUI();
    // Done carries UI_ID_CANCEL, so it and an abort leave the same way and both keep the changes.
    if (result == UI_ID_CANCEL || result == UI_RESULT_ABORTED) break;
    // A result goes only to the page in view, the one whose gadgets exist.
    switch (menu.GetCurrentOption()) {
      case CFG_OPTION_KEYBOARD: key.process(result); break;
      case CFG_OPTION_CONTROLLER: joy.process(result); break;
      case CFG_OPTION_WEAPONS: weapons.process(result); break;
      default: break;
    }
  }

  Menu_active = false;
  // Must come before the flush below, so that the pilot is written with the new configuration.
  StoreControlConfig(nullptr);
  if (!Dedicated_server) {
    // Marks the pilot as changed before flush is asked to write it; a dedicated server skips this.
    Current_pilot.write_pending = true;
    Current_pilot.flush(false);
  }
  // The page's gadgets were created on the menu, so they are destroyed while it still exists.
  if (record.current) record.current->destroy_gadgets();
  ui_RemoveWindow(&menu);
  menu.Destroy();
  SetScreenMode(saved_mode);
  SetUICallback(saved_callback);
}
