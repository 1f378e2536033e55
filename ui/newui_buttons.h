// The skinned buttons: an unlit face in every state but down, the lit face when down, and a title
// centred on it that flashes while the button has the focus. Tiny close buttons, menu option
// buttons, the repeating arrow steppers of the skinned slider, list and combo boxes, and check
// boxes and radio buttons (one UIButton base object under both halves) share the look.
#pragma once

#include "ui/ui_buttons.h"

class UIBitmapItem;
class UISnazzyTextItem;

// Kinds of newuiArrowButton (kept in the gadget's datum).
constexpr int NEWUI_ARROW_MINUS = 1;
constexpr int NEWUI_ARROW_PLUS = 2;
constexpr int NEWUI_ARROW_UP = 3;
constexpr int NEWUI_ARROW_DOWN = 4;
constexpr int NEWUI_ARROW_ALT_UP = 5;
constexpr int NEWUI_ARROW_ALT_DOWN = 6;

// The title colour while a skinned button has the focus.
constexpr uint32_t NEWUI_FOCUS_TITLE_COLOR = 0xC0C000;

class newuiButton : public virtual UIButton {
 public:
  newuiButton() = default;
  ~newuiButton() override;

  // A button sized from its faces: flag UIF_NEWUI_ART picks the framed small faces, with
  // UIF_NEWUI_LONG the long ones. Faces set before stay.
  void Create(UIWindow* window, int id, const char* title, int x, int y, int flags = 0);
  // Loads the default faces where none is set, makes the title item, sets the state items.
  void SetupFaces(const char* title, bool long_faces);

  UIBitmapItem* GetUnlitFace() const { return unlit_; }
  UIBitmapItem* GetLitFace() const { return lit_; }
  UISnazzyTextItem* GetTitleItem() const { return title_; }

  void OnLayout() override;
  void OnFocusLost() override;
  void OnFocusGained() override;
  void OnDraw() override;
  void OnDestroy() override;

 protected:
  // Loads a face unless one is set (the layer's own files always load; a full cache leaves it null).
  void load_faces(const char* unlit, const char* lit);
  void release_faces();

  UIBitmapItem* unlit_ = nullptr;
  UIBitmapItem* lit_ = nullptr;
  UISnazzyTextItem* title_ = nullptr;
};

// The small "X" button of a window's corner. With a side above 0 its face is drawn stretched to a
// square of that side (a mark beside rows closer together than the face is high), else at the
// face's own size.
class newuiTinyButton : public newuiButton {
 public:
  void Create(UIWindow* window, int id, int x, int y, int side = 0);

  void OnLayout() override;
  void OnDraw() override;

 private:
  int side_ = 0;
};

// A menu's option: large title; an option with a sheet switches pages on the press. The options of
// a menu are chained, and the arrow keys walk the chain.
class newuiMenuOptionButton : public newuiButton {
 public:
  void Create(UIWindow* window, newuiMenuOptionButton* previous, int id, const char* title, int x, int y,
              bool has_sheet);
  newuiMenuOptionButton* GetPrevOption() const { return prev_option_; }
  newuiMenuOptionButton* GetNextOption() const { return next_option_; }
  bool HasSheet() const { return has_sheet_; }

  void OnKeyDown(int key) override;
  bool KeepsArrowKey(int) const override { return true; }
  void OnKeyUp(int) override {}
  void OnMouseDown(int button) override;
  void OnMouseUp(int button) override;

 private:
  bool has_sheet_ = false;
  newuiMenuOptionButton* prev_option_ = nullptr;
  newuiMenuOptionButton* next_option_ = nullptr;
};

// A slave stepper: activates on the press, again after 0.5 s held, then every 0.05 s.
class newuiArrowButton : public newuiButton {
 public:
  static constexpr float FIRST_REPEAT = 0.5f;
  static constexpr float NEXT_REPEAT = 0.05f;

  void Create(UIWindow* window, int kind, int x, int y);
  void SetVisible(bool visible) { hidden_ = !visible; }
  bool IsVisible() const { return !hidden_; }

  void OnDraw() override;
  void OnMouseDown(int button) override;
  void OnMouseUp(int button) override;

 private:
  float timer_ = 0;
  float interval_ = 0;
  bool hidden_ = false;
};

class newuiCheckBox : public newuiButton, public UICheckBox {
 public:
  // Small faces, or the long red face with long; unticked.
  void Create(UIWindow* window, int id, const char* title, int x, int y, bool long_faces = false);

  void OnLayout() override { newuiButton::OnLayout(); }
  void OnFocusLost() override { newuiButton::OnFocusLost(); }
  void OnFocusGained() override { newuiButton::OnFocusGained(); }
  void OnDraw() override { newuiButton::OnDraw(); }
  void OnDestroy() override { newuiButton::OnDestroy(); }
  void OnKeyDown(int key) override { UICheckBox::OnKeyDown(key); }
  void OnKeyUp(int) override {}
  void OnMouseDown(int button) override { UICheckBox::OnMouseDown(button); }
  void OnMouseUp(int button) override { UICheckBox::OnMouseUp(button); }
};

class newuiRadioButton : public newuiButton, public UIRadioButton {
 public:
  // Linked after previous (a new group when null), as UIRadioButton links.
  void Create(UIWindow* window, newuiRadioButton* previous, int id, const char* title, int x, int y,
              bool long_faces = false);

  void OnLayout() override { newuiButton::OnLayout(); }
  void OnFocusLost() override { newuiButton::OnFocusLost(); }
  void OnFocusGained() override { newuiButton::OnFocusGained(); }
  void OnDraw() override { newuiButton::OnDraw(); }
  void OnDestroy() override { newuiButton::OnDestroy(); }
  void OnKeyDown(int key) override { UIRadioButton::OnKeyDown(key); }
  void OnKeyUp(int) override {}
  void OnMouseDown(int button) override { UIRadioButton::OnMouseDown(button); }
  void OnMouseUp(int button) override { UIRadioButton::OnMouseUp(button); }
};
