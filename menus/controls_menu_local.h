// The gadgets and sheets of the control configuration, shared by its files (controls_menu.cpp,
// controls_dialogs.cpp, weapon_order_sheet.cpp) and their tests. No other folder includes this.
#pragma once

#include <cstdint>

#include "menus/controls_menu.h"
#include "ui/newui_buttons.h"
#include "ui/newui_sheet.h"
#include "ui/ui_gadgets.h"
#include "ui/ui_window.h"

class UIBitmapItem;

// Parts of a row.
constexpr int8_t CFG_PART_SLOT0 = 0;
constexpr int8_t CFG_PART_SLOT1 = 1;
constexpr int8_t CFG_PART_HELP = 2;

// One row of a binding sheet: the "?" button, the title and the two binding buttons (or a heading).
class cfg_element : public UIGadget {
 public:
  // The row's shape, set before Create: the room its title has (cut to it), the width of each
  // binding button and the row's height (the "?" button is a square of it; the faces are drawn
  // stretched to these sizes). The defaults are the faces' own sizes and the small font's height.
  void SetShape(int title_room, int slot_width, int height);
  // title_string: the row's string-table number; function -1 makes a disabled heading.
  void Create(UIWindow* window, int title_string, int x, int y, int8_t function, int id);
  // Runs the capture box for the activated slot; true with the input to bind (and the slot in
  // *part). Called without a type, it empties both slots instead and answers false.
  bool CaptureBinding(int* type, uint8_t* controller, uint8_t* element, uint8_t* part);

  int8_t GetFunction() const { return function_; }
  int8_t GetActivatedPart() const { return activated_; }
  int8_t GetCurrentPart() const { return current_; }
  const char* GetTitle() const { return title_; }
  // The x of a part's left edge and the row's button sizes (for the tests' clicks).
  int PartX(int part) const;
  int SlotWidth() const;
  int TitleX() const { return h_ + 4; }
  static int SmallWidth();
  // The height of a row: the small font's and a pixel.
  static int TextRowHeight();
  // Elements alive now (the shared bitmaps are loaded while it is above 0).
  static int LiveCount() { return count_; }

  void OnLayout() override;
  void OnFocusLost() override;
  void OnFocusGained() override;
  void OnDraw() override;
  void OnKeyDown(int key) override;
  bool KeepsArrowKey(int key) const override;
  void OnMouseDown(int button) override;
  void OnMouseUp(int button) override;
  void OnDestroy() override;

 private:
  int hit_part(int x, int y) const;

  const char* title_ = "";
  int title_room_ = 104;
  int slot_width_ = 0;  // 0: the face's width
  int height_ = 0;      // 0: TextRowHeight()
  int8_t function_ = -1;
  uint8_t press_ = 0;
  int8_t activated_ = 0;
  int8_t current_ = -1;
  uint8_t alpha_ = 255;
  int8_t step_ = 0;
  bool counted_ = false;

  static int16_t count_;
  // SmallButton, SmallButtonLit, TinyButton, TinyButtonLit.
  static UIBitmapItem* bitmaps_[4];
};

// The box that waits for the input to bind.
class cfg_element_ui : public newuiMessageBox {
 public:
  void Create(const char* title, int type, uint8_t controller, uint8_t element);
  // Waits for the input; always UI_ID_OK.
  int DoUI();
  int GetType() const { return type_; }
  uint8_t GetController() const { return controller_; }
  uint8_t GetElement() const { return element_; }
  void OnDraw() override;

 private:
  uint8_t element_ = 0;
  uint8_t controller_ = 255;
  int8_t pulse_ = 16;
  int type_ = 0;
};

class newuiMenu;

// A page of the menu.
class cfg_screen {
 public:
  virtual ~cfg_screen() = default;
  virtual void attach_menu(newuiMenu* menu) = 0;
  virtual void detach_menu() = 0;
  virtual void build_gadgets() = 0;
  virtual void destroy_gadgets() = 0;
  virtual void process(int) {}

 protected:
  newuiSheet* sheet_ = nullptr;
  newuiMenu* menu_ = nullptr;
};

// The keyboard or controller sheet.
class binding_cfg_screen : public cfg_screen {
 public:
  struct saved_binding {
    int type[2];
    uint32_t value;
    uint8_t flags[2];
  };
  explicit binding_cfg_screen(bool keyboard) : keyboard_(keyboard) {}
  void attach_menu(newuiMenu* menu) override;
  void detach_menu() override {}
  void build_gadgets() override;
  void destroy_gadgets() override;
  void process(int result) override;

  bool IsKeyboard() const { return keyboard_; }
  int Base() const { return keyboard_ ? CFG_KEY_ID_BASE : CFG_JOY_ID_BASE; }
  int RowCount() const { return keyboard_ ? NUM_KEY_LAYOUT_ROWS : NUM_JOY_LAYOUT_ROWS; }
  const control_layout_row* Layout() const { return keyboard_ ? Key_layout : Joy_layout; }
  cfg_element* Element(int row) { return row >= 0 && row < RowCount() ? &elements_[row] : nullptr; }
  const saved_binding& Saved(int row) const { return saved_[row]; }
  bool Built() const { return built_; }

 private:
  bool keyboard_;
  bool built_ = false;
  cfg_element elements_[NUM_JOY_LAYOUT_ROWS];
  newuiButton defaults_, settings_, revert_;
  UIText texts_[2];
  saved_binding saved_[NUM_JOY_LAYOUT_ROWS] = {};
};

// The weapon auto-select order sheet.
class wpnsel_cfg_screen : public cfg_screen {
 public:
  void attach_menu(newuiMenu* menu) override;
  void detach_menu() override {}
  void build_gadgets() override;
  void destroy_gadgets() override;
  void process(int result) override;

  int PickedList() const { return picked_list_; }
  int PickedPosition() const { return picked_position_; }
  bool Built() const { return built_; }
  // A name (kind 0) or skip (kind 1) button of a list and position, null when not built.
  newuiButton* Button(int list, int kind, int position);
  bool HintShown() const { return hint_created_; }

 private:
  void rebuild();
  void pick_hint(bool show);

  UIText texts_[6];
  newuiTinyButton skip_[2][10];
  newuiButton name_[2][10];
  bool made_[2][10] = {};
  UIText hint_;
  bool hint_created_ = false;
  newuiButton defaults_;
  int picked_list_ = -1;
  int picked_position_ = -1;
  bool built_ = false;
};

// The display name of a weapon of the order lists (the format of string 122 when skipped), at most
// 64 bytes.
void WeaponOrderName(uint16_t entry, char* out, int size);
