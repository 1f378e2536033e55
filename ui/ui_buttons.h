// Push buttons, check boxes and radio buttons. A button shows one item and colour per state
// (0 inactive, 1 up, 2 highlighted, 3 down) and activates when the left button is released over it
// after a press on it; check boxes and radio buttons keep their value in the state (3 = ticked or
// selected). UIButton is a virtual base so that the art-skinned buttons can combine the kinds.
#pragma once

#include "ui/ui_window.h"

constexpr int UI_BTS_INACTIVE = 0;
constexpr int UI_BTS_UP = 1;
constexpr int UI_BTS_HILITE = 2;
constexpr int UI_BTS_DOWN = 3;

class UIButton : public UIGadget {
 public:
  UIButton() = default;
  ~UIButton() override;
  int GetObjectType() override { return UIOBJ_BUTTON; }

  // Each state item becomes a clone of the title (none when null), colours 0x404040, 0x404040,
  // 0x808080, 0x808080; state up.
  void Create(UIWindow* window, int id, UIItem* title, int x, int y, int w, int h, int flags);
  // Replaces one state's item with a clone of item (null: none).
  void SetStateItem(int state, UIItem* item);
  void SetTitle(UIItem* item);
  UIItem* GetTitle() const { return items_[UI_BTS_UP]; }
  UIItem* GetStateItem(int state) const;
  void SetStateColor(int state, uint32_t color);
  int GetState() const { return state_; }
  void Disable();
  void Enable();

  void OnLayout() override;
  void OnFocusLost() override;
  void OnFocusGained() override;
  void OnDraw() override;
  void OnMouseDown(int button) override;
  void OnMouseUp(int button) override;
  void OnDestroy() override;

 protected:
  UIItem* items_[4] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t colors_[4] = {0x404040, 0x404040, 0x808080, 0x808080};
  int state_ = UI_BTS_UP;
};

class UICheckBox : public virtual UIButton {
 public:
  UICheckBox() = default;
  void Create(UIWindow* window, int id, UIItem* title, int x, int y, int w, int h, int flags);
  void SetCheck(bool ticked) { state_ = ticked ? UI_BTS_DOWN : UI_BTS_UP; }
  bool IsChecked() const { return state_ == UI_BTS_DOWN; }

  void OnLayout() override;
  void OnFocusLost() override {}
  void OnFocusGained() override {}
  void OnDraw() override;
  void OnKeyDown(int key) override;
  void OnMouseDown(int button) override;
  void OnMouseUp(int button) override;
};

class UIRadioButton : public virtual UIButton {
 public:
  UIRadioButton() = default;
  // Linked directly after previous (a new group when null); the group flags follow the links.
  void Create(UIWindow* window, UIRadioButton* previous, int id, UIItem* title, int x, int y, int w, int h, int flags);
  // Selects this button of its group (state 3, OnActivate) and puts every other at state 1.
  void Select();
  bool IsSelected() const { return state_ == UI_BTS_DOWN; }
  UIRadioButton* GetPrevRadio() const { return prev_radio_; }
  UIRadioButton* GetNextRadio() const { return next_radio_; }

  void OnLayout() override;
  void OnFocusLost() override {}
  void OnFocusGained() override {}
  void OnDraw() override;
  void OnKeyDown(int key) override;
  void OnMouseDown(int button) override;
  void OnMouseUp(int button) override;

 private:
  UIRadioButton* prev_radio_ = nullptr;
  UIRadioButton* next_radio_ = nullptr;
};
