// The simple gadgets: a horizontal slider with a knob and a bar, statics that take no input (a
// picture or text, a text sized from its text, a titled frame around other gadgets, a fill bar),
// and the hot spot, a clickable area showing one item normally and another while it has the
// focus. Every item given is cloned; the gadget owns and deletes its copies.
#pragma once

#include "ui/ui_window.h"

class UISlider : public UIGadget {
 public:
  using change_callback = void (*)(int position);
  using notify_callback = void (*)(int id, void* user_data);

  UISlider() = default;
  ~UISlider() override;
  int GetObjectType() override { return UIOBJ_SLIDER; }

  // The given size is not used: the slider takes its bar's width and its knob's height, or
  // 5 x 5 with the grey primitives it starts with. Range 1, position 0.
  void Create(UIWindow* window, int id, int x, int y, int w, int h, int flags);
  // Clones of the items (null: a grey primitive); the size follows at the next layout.
  void SetKnobItem(UIItem* item);
  void SetBarItem(UIItem* item);
  // The number of positions; below 1 the slider has the one position 0.
  void SetRange(int range);
  int GetRange() const { return range_; }
  int GetPos() const { return position_; }
  // Clamped into the range; no callback runs.
  void SetPos(int position);
  float GetPixelsPerStep() const { return pixels_per_step_; }
  void SetSelectChangeCallback(change_callback callback) { change_callback_ = callback; }
  void SetNotifyCallback(notify_callback callback, void* user_data) {
    notify_callback_ = callback;
    user_data_ = user_data;
  }

  void OnLayout() override;
  void OnDraw() override;
  void OnKeyDown(int key) override;
  bool KeepsArrowKey(int key) const override;
  void OnMouseDown(int button) override;
  void OnMouseUp(int button) override;
  void OnDestroy() override;
  // The change callback, the notify callback, then the gadget's own activation.
  void OnActivate() override;

 protected:
  int positions() const { return range_ > 1 ? range_ : 1; }
  void update_step();

  change_callback change_callback_ = nullptr;
  notify_callback notify_callback_ = nullptr;
  void* user_data_ = nullptr;
  int position_ = 0;
  int range_ = 1;
  int track_length_ = 0;
  float pixels_per_step_ = 0;
  int knob_x_ = 0, knob_y_ = 0;
  int knob_w_ = 16, knob_h_ = 16;
  UIItem* knob_ = nullptr;
  UIItem* bar_ = nullptr;
};

class UIStatic : public UIGadget {
 public:
  UIStatic() = default;
  ~UIStatic() override;

  // Id -1, disabled (never focused), foreground a clone of item (none for null).
  void Create(UIWindow* window, UIItem* item, int x, int y, int w, int h, int flags);
  void SetBackground(UIItem* item);
  void SetItem(UIItem* item);
  UIItem* GetItem() const { return foreground_; }

  // UIF_FIT: the foreground's size (10 x 10 without one); UIF_CENTER centres.
  void OnLayout() override;
  // UIF_BORDER outline, background over the gadget, foreground at its corner.
  void OnDraw() override;
  void OnDestroy() override;

 protected:
  UIItem* background_ = nullptr;
  UIItem* foreground_ = nullptr;
};

// A static text whose size is always its text's.
class UIText : public UIStatic {
 public:
  void Create(UIWindow* window, UITextItem* text, int x, int y, int flags);
  void OnLayout() override;
};

// A frame whose top edge runs through the middle of its title line, with a gap for the title.
// The title is a UIText the group adds to its window at its first draw.
class UIGroup : public UIStatic {
 public:
  UIGroup() = default;
  ~UIGroup() override;

  // A frame colour of UI_TRANSPARENT_COLOR draws the title alone.
  void Create(UIWindow* window, const char* title, int x, int y, int w, int h, uint32_t title_color,
              uint32_t frame_color);
  const char* GetTitle() const { return title_; }
  void OnDraw() override;
  void OnDestroy() override;

 protected:
  bool title_created_ = false;
  UIText title_gadget_;
  char* title_ = nullptr;
  uint32_t title_color_ = 0xFFFFFF;
  uint32_t frame_color_ = 0xFFFFFF;
};

class UIHotspot : public UIGadget {
 public:
  UIHotspot() = default;
  ~UIHotspot() override;
  int GetObjectType() override { return UIOBJ_HOTSPOT; }

  // Clones of the items; a hot key of 0 is none.
  void Create(UIWindow* window, int id, int hot_key, UIItem* off_item, UIItem* on_item, int x, int y, int w, int h,
              int flags);
  // Replaces both items, keeping whichever of the two was showing.
  void SetItems(UIItem* off_item, UIItem* on_item);
  UIItem* GetCurrentItem() const { return current_; }

  // UIF_FIT: the size of the item showing; UIF_CENTER centres.
  void OnLayout() override;
  void OnFocusLost() override { current_ = off_; }
  void OnFocusGained() override { current_ = on_; }
  void OnDraw() override;
  // Space activates.
  void OnKeyDown(int key) override;
  void OnKeyUp(int) override {}
  // A press locks the hot spot; the release activates it while it still has the focus and the
  // mouse is over it.
  void OnMouseDown(int button) override;
  void OnMouseUp(int button) override;
  void OnDestroy() override;

 protected:
  void free_items();

  UIItem* off_ = nullptr;
  UIItem* on_ = nullptr;
  UIItem* current_ = nullptr;
};

// A framed bar filled to a fraction. Takes no input.
class UIProgressBar : public UIStatic {
 public:
  void Create(UIWindow* window, int x, int y, int w, int h, int flags);
  // Fractions outside 0 .. 1 (and NaN) are clamped.
  void SetPercent(float fraction);
  float GetPercent() const { return fraction_; }
  int GetFillWidth() const { return fill_width_; }

  void OnLayout() override { UIGadget::OnLayout(); }
  void OnDraw() override;

 protected:
  float fraction_ = 0;
  int fill_width_ = 0;
};
