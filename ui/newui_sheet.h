// Dialogs described as sheets: a newuiSheet lists the gadgets of a page with their stored values,
// makes them on its window when realized and reads them back (with changed flags) when unrealized.
// The tiled window (32-pixel skin tiles, an optional title bar) carries one sheet and runs itself
// modally; the message-box window carries a 16-entry sheet and up to four buttons of its own; a
// menu switches between the sheets of its option buttons. Main thread only.
#pragma once

#include <cstdint>

#include "ui/newui_buttons.h"
#include "ui/newui_gadgets.h"
#include "ui/ui_system.h"

class UIBitmapItem;
struct newui_slider_unit;

// The id of check boxes and radio buttons (and the edit box of the edit dialog): their changes end
// a pass of the modal loop with this id.
constexpr int UI_ID_SHEET_VALUE = -5;

// Sheet entry kinds.
enum : uint8_t {
  NEWUI_SHEET_GROUP = 0,
  NEWUI_SHEET_HGROUP = 1,
  NEWUI_SHEET_TEXT = 2,
  NEWUI_SHEET_BUTTON = 3,
  NEWUI_SHEET_CHECKBOX = 4,
  NEWUI_SHEET_RADIO = 5,
  NEWUI_SHEET_LONG_BUTTON = 6,
  NEWUI_SHEET_LONG_CHECKBOX = 7,
  NEWUI_SHEET_LONG_RADIO = 8,
  NEWUI_SHEET_SLIDER = 9,
  NEWUI_SHEET_EDIT = 10,
  NEWUI_SHEET_PASSWORD_EDIT = 11,
  NEWUI_SHEET_NUMBER_EDIT = 12,
  NEWUI_SHEET_LISTBOX = 13,
  NEWUI_SHEET_BITMAP = 14,
  NEWUI_SHEET_COMBOBOX = 15,
  NEWUI_SHEET_HOTSPOT = 16,
  NEWUI_SHEET_CHANGEABLE_TEXT = 17,
};

// Flags of newuiSheet::AddEditBox: the password and number kinds.
constexpr int NEWUI_EDIT_PASSWORD = 0x800;
constexpr int NEWUI_EDIT_NUMBERS = 0x1000;
// Size of the buffer of a changeable text.
constexpr int NEWUI_CHANGEABLE_TEXT_SIZE = 64;
// Capacities of the tiled window's and the message box's sheets.
constexpr int NEWUI_TILED_SHEET_SIZE = 96;
constexpr int NEWUI_MESSAGEBOX_SHEET_SIZE = 16;

struct newuiSheetGadget {
  uint8_t kind = 0;
  uint8_t changed = 0;
  int16_t id = -1;
  char* title = nullptr;
  union value_t {
    struct {
      int16_t x, y;
    } group;
    struct {
      int16_t flags, unused;
    } button;
    uint8_t state;   // check boxes
    int32_t choice;  // the first radio button of a group; the others hold -1
    struct {
      int16_t position, range;
    } slider;
    struct {
      int16_t width_flags, max_length;
    } edit;
    int32_t bitmap;
    char* text;  // changeable text
    struct {
      int16_t w, h;
    } hotspot;
  } value{};
  UIGadget* gadget = nullptr;
  union extra_t {
    newui_slider_unit* unit;
    char* edit_buffer;
    newuiListBox* listbox;
    newuiComboBox* combobox;
    uint8_t group_boundary;
    int size;  // changeable text
  } extra{};
};

class newuiSheet {
 public:
  newuiSheet() = default;
  ~newuiSheet();
  newuiSheet(const newuiSheet&) = delete;
  newuiSheet& operator=(const newuiSheet&) = delete;

  // Copies the title (null: none), makes room for capacity entries, origin (x, y) in the parent.
  void Create(UIWindow* parent, const char* title, int capacity, int x, int y);
  // Reads back, then frees every entry's title and storage, the array and the title.
  void Destroy();
  // Frees every entry's title and storage; the array and the title stay.
  void Reset();
  void SetInitialFocus(int id) { focus_id_ = static_cast<int16_t>(id); }

  // A cleared entry of the kind at the end; the fatal internal error when the sheet is full.
  newuiSheetGadget* AddGadget(int id, int kind, const char* title);
  void NewGroup(const char* title, int x, int y, bool horizontal = false);
  // printf-style: outside text goes in as AddText("%s", text).
  void AddText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void AddButton(const char* title, int id, int flags = 0);
  void AddLongButton(const char* title, int id, int flags = 0);
  uint8_t* AddCheckBox(const char* title, bool initial = false);
  uint8_t* AddLongCheckBox(const char* title, bool initial = false);
  int* AddFirstRadioButton(const char* title);
  void AddRadioButton(const char* title);
  int* AddFirstLongRadioButton(const char* title);
  void AddLongRadioButton(const char* title);
  int16_t* AddSlider(const char* title, int range, int position, const newui_slider_unit* unit, int id);
  // A buffer of max_length + 1 bytes, empty. width 0 is 192; escape_cancels makes Escape store "\x01".
  char* AddEditBox(const char* title, int max_length, int width, int id, int flags = 0, bool escape_cancels = false);
  // Made at once (sizes rounded up to 32) so the caller can fill them; placed when realized.
  newuiListBox* AddListBox(int width, int height, int id, int flags = 0);
  newuiComboBox* AddComboBox(int id);
  void AddBitmap(int bitmap);
  void AddHotspot(const char* title, int width, int height, int id, bool group_boundary = false);
  // A 64-byte buffer the caller fills before the sheet is realized (written again at every WriteGadgets).
  char* AddChangeableText();

  // Makes the gadgets on the parent window and lays them out; nothing when realized.
  void Realize();
  // Reads the values back (changed flags untouched) and destroys the gadgets.
  void Unrealize();
  // Stored values into the gadgets; every changed flag is cleared.
  void WriteGadgets();
  // Gadgets into the stored values, flagging what changed.
  void ReadGadgets();

  bool HasChangedCheckBox(const uint8_t* state) const;
  bool HasChangedRadio(const int* choice) const;
  bool HasChangedSlider(const int16_t* position) const;
  bool HasChangedEditBox(const char* buffer) const;
  // The realized gadget of the id (the button part for button kinds), or null.
  UIGadget* GetGadget(int id) const;

  bool IsRealized() const { return realized_; }
  int GetCount() const { return count_; }
  int GetCapacity() const { return capacity_; }
  const char* GetTitle() const { return title_; }
  int GetX() const { return x_; }
  int GetY() const { return y_; }
  newuiSheetGadget* GetEntry(int index) { return index >= 0 && index < count_ ? &gadgets_[index] : nullptr; }
  UIWindow* GetParent() const { return parent_; }

 private:
  void free_entry(newuiSheetGadget& g);
  void read_entry(int index, bool flag_changes);
  // The radio button at a position of the group starting at entry first, or null.
  UIRadioButton* radio_at(int first, int position) const;
  int radio_group_end(int first) const;
  bool changed_of(int kind_a, int kind_b, const void* value) const;

  int x_ = 0, y_ = 0;
  int16_t focus_id_ = -1;
  newuiSheetGadget* gadgets_ = nullptr;
  UIWindow* parent_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
  bool realized_ = false;
  char* title_ = nullptr;
};

// Title-bar flags of newuiTiledWindow: a bar of 2, 4 or 6 tiles in the top edge.
constexpr int NEWUI_WIN_TITLE_SMALL = 0x100000;
constexpr int NEWUI_WIN_TITLE_MEDIUM = 0x200000;
constexpr int NEWUI_WIN_TITLE_LARGE = 0x300000;
constexpr int NEWUI_TILE = 32;
// The tiles of the frame, in load order.
enum {
  NEWUI_TILE_TOP,
  NEWUI_TILE_TOP_RIGHT,
  NEWUI_TILE_RIGHT,
  NEWUI_TILE_BOTTOM_RIGHT,
  NEWUI_TILE_BOTTOM,
  NEWUI_TILE_BOTTOM_LEFT,
  NEWUI_TILE_LEFT,
  NEWUI_TILE_TOP_LEFT,
  NEWUI_TILE_CENTER,
  NEWUI_TILE_TITLE_LEFT,
  NEWUI_TILE_TITLE_CENTER,
  NEWUI_TILE_TITLE_RIGHT,
  NEWUI_NUM_TILES
};

// The tile of the k-th top-edge tile (k = 0 .. cols - 5) of a window cols tiles wide with the
// title-bar flags of flags.
int newui_TopEdgeTile(int cols, int flags, int k);

class newuiTiledWindow : public UIWindow {
 public:
  using callback = void (*)(newuiTiledWindow* window, void* data);

  newuiTiledWindow() = default;
  ~newuiTiledWindow() override;

  // Always centred (x and y are ignored); the size is rounded up to whole tiles, at least 4 each.
  // A title over 63 characters is cut.
  void Create(const char* title, int x, int y, int w, int h, int flags = 0);
  newuiSheet* GetSheet() { return &sheet_; }
  const char* GetTitle() const { return title_; }
  void SetData(void* data) { data_ = data; }
  void SetOnStartCallback(callback cb) { on_start_ = cb; }
  void SetOnEndCallback(callback cb) { on_end_ = cb; }
  // Run every frame after the UI is drawn, drawing clipped to the window.
  void SetOnDrawCallback(callback cb) { on_draw_ = cb; }
  void SetOnFrameCallback(callback cb) { on_frame_ = cb; }
  // Runs frames until a gadget reports; the sheet stays realized (its values read back).
  int DoUI();

  void OnDraw() override;
  void OnDestroy() override;

 private:
  void release_tiles();

  UIBitmapItem* tiles_[NEWUI_NUM_TILES] = {};
  newuiSheet sheet_;
  char title_[64] = {};
  void* data_ = nullptr;
  bool realized_once_ = false;
  callback on_start_ = nullptr, on_end_ = nullptr, on_draw_ = nullptr, on_frame_ = nullptr;
};

constexpr int NEWUI_MAX_BOX_BUTTONS = 4;

class newuiMessageBox : public UIWindow {
 public:
  newuiMessageBox() = default;
  ~newuiMessageBox() override;

  // On "SmallScreen.bgf", centred; the standard buttons of the kind (MBOX_, none for other kinds).
  void Create(const char* title, int kind);
  newuiSheet* GetSheet() { return &sheet_; }
  // A framed small button of id slot at (242, 16 + 20 slot), replacing the slot's old one; a slot
  // outside 0..3 is ignored with a warning.
  // A title wider than the small face gets the long face, right-aligned with the others.
  void AddButton(const char* title, int slot, int hot_key = 0);
  // The left edge of the leftmost button (242 without buttons).
  int ButtonsLeft();
  newuiButton* GetButton(int slot) { return slot >= 0 && slot < NEWUI_MAX_BOX_BUTTONS ? &buttons_[slot] : nullptr; }
  // Realizes the sheet, runs the modal loop, unrealizes (values read back).
  int DoUI();

  void OnDraw() override;
  void OnDestroy() override;

 private:
  newuiSheet sheet_;
  newuiButton buttons_[NEWUI_MAX_BOX_BUTTONS];
  UIBitmapItem* background_ = nullptr;
};

constexpr int NEWUI_MAX_MENU_OPTIONS = 8;

class newuiMenu : public UIWindow {
 public:
  using change_callback = void (*)(newuiMenu* menu, int16_t new_id, int16_t old_id, void* data);
  using focus_callback = void (*)(newuiMenu* menu, int16_t id, void* data);

  newuiMenu() = default;
  ~newuiMenu() override;

  // On "MediumScreen.bgf" (unless a background is set), centred, options in a column.
  void Create();
  // Null when the menu holds 8 options; else the option's sheet (null without one).
  newuiSheet* AddOption(int id, const char* title, int sheet_capacity, bool has_sheet);
  void AddCommandOption(int id, const char* title) { AddOption(id, title, 0, false); }
  newuiSheet* AddPageOption(int id, const char* title) { return AddOption(id, title, 32, true); }
  // The option shown at the next DoUI.
  void SetCurrentOption(int id) { pending_id_ = static_cast<int16_t>(id); }
  // The option that takes the keyboard focus at the next DoUI, once the pending page is shown.
  void SetFocusOption(int id) { focus_id_ = static_cast<int16_t>(id); }
  int GetCurrentOption() const;
  newuiSheet* GetCurrentSheet() const { return current_sheet_; }
  int GetOptionCount() const { return count_; }
  newuiMenuOptionButton* GetOptionButton(int index) {
    return index >= 0 && index < count_ ? &options_[index] : nullptr;
  }
  void SetOnOptionChangeCallback(change_callback cb, void* data) {
    on_change_ = cb;
    change_data_ = data;
  }
  void SetOnOptionFocusCallback(focus_callback cb, void* data) {
    on_focus_ = cb;
    focus_data_ = data;
  }
  // Switches to the pending page, runs the modal loop; a page option's id makes it pending.
  int DoUI();

  void OnDraw() override;
  void OnDestroy() override;

 protected:
  void set_layout(int sheet_x, int sheet_y, int first_x, int first_y, int step_x, int step_y, int title_x, int title_y,
                  int layout);

  UIBitmapItem* background_ = nullptr;
  newuiMenuOptionButton options_[NEWUI_MAX_MENU_OPTIONS];
  newuiSheet sheets_[NEWUI_MAX_MENU_OPTIONS];
  bool has_sheet_[NEWUI_MAX_MENU_OPTIONS] = {};
  newuiSheet* current_sheet_ = nullptr;
  int count_ = 0;
  int sheet_x_ = 0, sheet_y_ = 0, step_x_ = 0, step_y_ = 0, first_x_ = 0, first_y_ = 0, title_x_ = 0, title_y_ = 0;
  int layout_ = 0;
  int16_t pending_id_ = -1;
  int16_t focus_id_ = -1;
  int16_t current_index_ = -1;
  change_callback on_change_ = nullptr;
  focus_callback on_focus_ = nullptr;
  void (*saved_callback_)() = nullptr;
  void* change_data_ = nullptr;
  void* focus_data_ = nullptr;
};

// The menu on "FullScreen.bgf" with its options in a row along the bottom.
class newuiLargeMenu : public newuiMenu {
 public:
  void Create();
  void SetLayout();
};

// The x of two buttons of widths w1 and w2 side by side in total.
void LayoutTwoButtons(int total, int w1, int w2, int* x1, int* x2);
void LayoutThreeButtons(int total, int gap, int w1, int w2, int w3, int* x1, int* x2, int* x3);
