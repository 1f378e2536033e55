// The toolkit's object model: UIObject, the gadget base UIGadget (slaves, focus, activation, key
// repeat) and the window base UIWindow (its gadget list, focus walks, accelerators, one input
// step and drawing), plus UITitledWindow. Windows and gadgets belong to whoever made them; the UI
// system (ui/ui_system.h) only lists open windows.
#pragma once

#include <cstdint>

#include "ui/ui_items.h"

// Object types of GetObjectType.
constexpr int UIOBJ_OBJECT = 0;
constexpr int UIOBJ_WINDOW = 1;
constexpr int UIOBJ_TITLEDWINDOW = 2;
constexpr int UIOBJ_GADGET = 3;
constexpr int UIOBJ_HOTSPOT = 4;
constexpr int UIOBJ_BUTTON = 5;
constexpr int UIOBJ_EDIT = 6;
constexpr int UIOBJ_SLIDER = 8;
constexpr int UIOBJ_LISTBOX = 10;

// Gadget flags.
constexpr int UIF_CENTER = 0x01;         // centred horizontally on the window (OnLayout)
constexpr int UIF_FIT = 0x02;            // sized from the gadget's item
constexpr int UIF_BORDER = 0x04;         // framed (edit, combo, console, static)
constexpr int UIF_SLAVE = 0x10;          // a slave: never the window's focus
constexpr int UIF_NOTIFY_MASTER = 0x20;  // activation goes to the master's OnChildActivated
constexpr int UIF_GROUP_START = 0x80;
constexpr int UIF_GROUP_END = 0x100;
constexpr int UIF_NEWUI_ART = 0x200;
constexpr int UIF_NEWUI_LONG = 0x400;
constexpr int UIF_PASSWORD = 0x800;  // edit box; on a radio button: no glyph
constexpr int UIF_NUMBERS = 0x1000;
constexpr int UIF_ACTIVATE_WHEN_FULL = 0x2000;  // edit box; list and combo boxes: keep insertion order
constexpr int UIF_LIST_COMPARE = 0x4000;

// Window flags.
constexpr int UIF_WINDOW_CENTER = 0x01;  // centred on the UI screen

// Most accelerator keys of a window.
constexpr int UI_MAX_ACCELERATORS = 48;

class UIWindow;

class UIObject {
 public:
  virtual ~UIObject() = default;
  virtual int GetObjectType() { return UIOBJ_OBJECT; }

  void Create(int x, int y, int w, int h);
  // Sets the rectangle (debug log "new [%d,%d]").
  void Move(int x, int y, int w, int h);
  int X() const { return x_; }
  int Y() const { return y_; }
  int W() const { return w_; }
  int H() const { return h_; }
  bool IsCreated() const { return created_; }
  void Destroyed() { created_ = false; }
  // Coordinates relative to the object.
  int ObjectX(int x) const { return x - x_; }
  int ObjectY(int y) const { return y - y_; }

 protected:
  bool created_ = false;
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

class UIGadget : public UIObject {
  friend class UIWindow;

 public:
  // Takes the gadget off its window and its master when still attached.
  ~UIGadget() override;
  int GetObjectType() override { return UIOBJ_GADGET; }

  // Stores the fields, lays the gadget out and adds it to the window.
  void Create(UIWindow* window, int id, int x, int y, int w, int h, int flags);
  // Leaves the slaves on the window, removes the gadget from it and runs OnDestroy.
  void Destroy();

  int GetID() const { return id_; }
  UIWindow* GetWindow() const { return window_; }
  UIGadget* GetPrev() const { return prev_; }
  UIGadget* GetNext() const { return next_; }
  uint16_t GetDatum() const { return datum_; }
  void SetDatum(uint16_t datum) { datum_ = datum; }
  void SetHotKey(int key) { hot_key_ = static_cast<uint16_t>(key); }
  int GetHotKey() const { return hot_key_; }
  void SetFlag(int bits) { flags_ |= bits; }
  void ClearGroupEnd() { flags_ &= ~UIF_GROUP_END; }
  int GetFlags() const { return flags_; }
  bool IsDisabled() const { return disabled_; }
  bool HasFocus() const { return has_focus_; }
  void Enable() { disabled_ = false; }
  UIGadget* GetMaster() const { return master_; }
  UIGadget* GetFocusedSlave() const { return focused_slave_; }
  // Screen coordinates relative to the gadget.
  int GadgetX(int x) const;
  int GadgetY(int y) const;

  // The window's locked gadget: it takes all input while set.
  void LockFocus();
  void UnlockFocus();
  bool IsLocked() const;

  // Slaves are gadgets of the same window that belong to this one (flag UIF_SLAVE while attached).
  void AttachSlaveGadget(UIGadget* slave);
  void DetachSlaveGadget(UIGadget* slave);
  // The slave under (x, y) (screen pixels) takes the slave focus; none hit clears it.
  void HitTestSlaves(int x, int y);

  void GainFocus();
  void LoseFocus();
  // The nearest gadget before / after this one that is not disabled, or null.
  UIGadget* PrevEnabledGadget();
  UIGadget* NextEnabledGadget();

  // One input step with the UI input state (called by UIWindow::Process).
  void Process(bool keys, bool mouse);
  // The gadgets' shared key-repeat gate.
  static bool CheckKeyRepeat(int key);
  static void ResetKeyRepeat(int key);

  virtual void OnLayout();
  virtual void OnFocusLost() {}
  virtual void OnFocusGained() {}
  virtual void OnAttach() {}
  virtual void OnDetach() {}
  virtual void OnDraw() {}
  virtual void OnKeyDown(int) {}
  virtual void OnKeyUp(int) {}
  virtual void OnMouseDown(int) {}
  virtual void OnMouseUp(int) {}
  virtual void OnDestroy() {}
  virtual void OnFrame() {}
  virtual void OnChildActivated(UIGadget*) {}
  // True when the gadget uses this arrow key (Up, Down, Left, Right) itself; the others walk the
  // window's focus as Tab and Shift-Tab do.
  virtual bool KeepsArrowKey(int) const { return false; }
  // Notifies the master (UIF_NOTIFY_MASTER with a master), else reports the id as the UI result.
  virtual void OnActivate();

 protected:
  UIGadget* prev_ = nullptr;
  UIGadget* next_ = nullptr;
  UIGadget* master_ = nullptr;
  UIGadget* focused_slave_ = nullptr;
  UIGadget* first_slave_ = nullptr;
  UIGadget* prev_slave_ = nullptr;
  UIGadget* next_slave_ = nullptr;
  int id_ = -1;
  uint16_t datum_ = 0;
  uint16_t hot_key_ = 0;
  int created_w_ = 0, created_h_ = 0;
  bool disabled_ = false;
  UIWindow* window_ = nullptr;
  int flags_ = 0;
  bool has_focus_ = false;
};

class UIWindow : public UIObject {
  friend class UIGadget;

 public:
  UIWindow() = default;
  UIWindow(const UIWindow&) = delete;
  UIWindow& operator=(const UIWindow&) = delete;
  // Destroys the window when gadgets are still attached.
  ~UIWindow() override;
  int GetObjectType() override { return UIOBJ_WINDOW; }

  // A window with the transparent primitive background; UIF_WINDOW_CENTER centres it on the UI screen.
  void Create(int x, int y, int w, int h, int flags = 0);
  // OnDestroy, then every gadget is taken off (last first) and destroyed; the background goes.
  void Destroy();
  void AddGadget(UIGadget* gadget);
  // Nothing for null; the gadget is not checked to be on this window.
  void RemoveGadget(UIGadget* gadget);

  // The old focus (even the same gadget) loses the focus; the new one, when not null, gains it.
  void SetFocus(UIGadget* gadget);
  UIGadget* GetFocus() const { return focus_; }
  UIGadget* GetFirstGadget() const { return first_; }
  UIGadget* GetLastGadget() const { return last_; }
  void LockFocus(UIGadget* gadget) { locked_ = gadget; }
  void UnlockFocus() { locked_ = nullptr; }
  UIGadget* GetLockedGadget() const { return locked_; }
  // While the keyboard is locked (an edit box is active) hot keys, Escape and accelerators are ignored.
  void LockKeyboard() { edit_active_ = true; }
  void UnlockKeyboard() { edit_active_ = false; }
  bool IsInGroup() const { return in_group_; }
  void SetFont(int font) { font_ = font; }
  int GetFont() const { return font_; }
  // Replaces the background item (the window owns it; null for none).
  void SetBackgroundItem(UIItem* item);
  UIItem* GetBackgroundItem() const { return background_; }
  int GetFlags() const { return flags_; }

  // Appends (key, id) while fewer than 48 are stored; a further key is ignored.
  void AddAcceleratorKey(int key, int id);
  void ResetAcceleratorKeys() { accel_count_ = 0; }
  int GetAcceleratorCount() const { return accel_count_; }

  // True when (x, y) (screen pixels) lies on the gadget.
  bool PointInGadget(const UIGadget* gadget, int x, int y) const;

  // The window's key-repeat gate.
  bool CheckKeyRepeat(int key);
  void ResetKeyRepeat(int key);

  // One input step; returns the UI result.
  virtual int Process();
  // Draws the window and its gadgets (a gadget that leaves the UI screen is not drawn).
  void Render();

  virtual void OnDraw();
  virtual void OnFrame() {}
  virtual void OnDestroy() {}
  // Tab and Shift-Tab walks, the arrows (in a group, or walking as Tab does), Escape, hot keys and
  // accelerators.
  virtual void OnKeyDown(int key);
  virtual void OnKeyUp(int) {}

 protected:
  // LoseFocus on the old focus when it differs, then the new one gains it.
  void change_focus(UIGadget* gadget);
  void lose_focus_of_focus();
  // The Tab (forward) or Shift-Tab walk from the focus.
  void walk_focus(bool forward);

  UIGadget* first_ = nullptr;
  UIGadget* last_ = nullptr;
  UIGadget* focus_ = nullptr;
  UIGadget* locked_ = nullptr;
  UIItem* background_ = nullptr;
  int font_ = 0;
  int repeat_key_ = 0, repeat_count_ = 0;
  float repeat_time_ = 0;
  bool edit_active_ = false;
  bool focus_pending_ = false;
  bool in_group_ = false;
  int arrow_walked_ = 0;  // the arrow that walked the focus, held still: not a key for the gadgets
  struct accelerator {
    int key, id;
  };
  accelerator accel_[UI_MAX_ACCELERATORS]{};
  int accel_count_ = 0;
  int flags_ = 0;
};

// A window with a black frame, a title bar and a centred title. No screen of the game uses one.
class UITitledWindow : public UIWindow {
 public:
  int GetObjectType() override { return UIOBJ_TITLEDWINDOW; }
  // Copies the title; frame width 2, title bar 0x404040, background 0xC0C0C0.
  void Create(const UITextItem& title, int x, int y, int w, int h);
  void OnDraw() override;

 private:
  UITextItem title_;
  int title_color_ = 0x404040;
  int frame_width_ = 2;
};
