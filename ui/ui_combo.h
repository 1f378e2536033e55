// The combo box: one line showing the current one of a list of items between a left and a right
// arrow glyph; the arrows (held: at once, after 0.5 s, then every 0.1 s) and Up / Down step
// through the items. It never drops a list open and sets no UI result when stepping: every
// change goes to the change callback with the new index. The items belong to the caller.
#pragma once

#include <vector>

#include "ui/ui_window.h"

class UIComboBox : public UIGadget {
 public:
  using change_callback = void (*)(int index);

  UIComboBox() = default;
  ~UIComboBox() override = default;

  // No items, current 0, text area (1, 1, width - 1, height - 1).
  void Create(UIWindow* window, int id, int x, int y, int w, int h, int flags);
  // The pointer is kept, not copied: the item must outlive its place in the list.
  void AddItem(UIItem* item);
  // The first equal pointer goes; the current index stays as it is.
  void RemoveItem(UIItem* item);
  void RemoveAll();
  // Current = the item's index, then the callback; nothing when the item is not listed.
  void SelectItem(UIItem* item);
  // Current = index, then the callback; ignored outside [0, count).
  void SetCurrentIndex(int index);
  int GetCurrentIndex() const { return current_; }
  UIItem* GetItem(int index) const;
  int GetCount() const { return static_cast<int>(items_.size()); }
  void SetSelectChangeCallback(change_callback callback) { callback_ = callback; }

  void OnDraw() override;
  void OnKeyDown(int key) override;
  bool KeepsArrowKey(int key) const override;
  void OnMouseDown(int button) override;
  void OnMouseUp(int button) override;
  void OnDestroy() override;

 protected:
  // Steps to index when it lies in [0, count): current, then the callback.
  void step_to(int index);

  std::vector<UIItem*> items_;
  int arrow_y_ = 0, arrow_h_ = 0;
  int left_x_ = 0, left_w_ = 0;
  int right_x_ = 0, right_w_ = 0;
  int current_ = 0;
  change_callback callback_ = nullptr;
  bool left_shown_ = false, right_shown_ = false;
  float last_step_time_ = 0;
  int click_state_ = 0;  // 0 button up, 1 first step done, 2 repeating
  int area_left_ = 1, area_top_ = 1, area_right_ = 0, area_bottom_ = 0;
};
