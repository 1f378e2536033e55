// ConfigItem: one labelled setting on a plain UI window in a single call (a title and a row of radio
// buttons, a slider with its value text, an on/off or yes/no button, a list box, a column of radio
// buttons in an optional group box, or a check-box hot spot), keeping the setting's value. The
// window's loop hands each gadget id it returns to Update; sliders report themselves.
#pragma once

#include <memory>
#include <string>
#include <vector>

class UIWindow;
class UIGadget;
class UIText;
class UIGroup;
class UITextItem;
class UIHotspot;
class NewUISlider;
class UIRadioButton;
class NewUIButton;
class NewUIListBox;
class UIListBox;

// Kinds.
constexpr int CIT_RADIOROW = 1;
constexpr int CIT_SLIDER = 2;
constexpr int CIT_ONOFF = 3;
constexpr int CIT_LISTBOX = 4;
constexpr int CIT_YESNO = 5;
constexpr int CIT_RADIOBUTTON = 6;
constexpr int CIT_CHECKBOX = 7;
// Flags.
constexpr int CIF_PERCENT = 0x01;    // the slider's value text ends with "%"
constexpr int CIF_NODECIMAL = 0x02;  // a float slider shows "%.0f" instead of "%.2f"
constexpr int CIF_USEGROUP = 0x04;   // CIT_RADIOBUTTON: the title frames the buttons
// Value types.
constexpr int CIV_BOOL = 1;
constexpr int CIV_INT = 2;
constexpr int CIV_FLOAT = 3;

// The next gadget id of every configuration item (the first is 1).
int NextConfigItemId();

class ConfigItem {
 public:
  using float_callback = void (*)(float value);
  // List boxes also pass the list and the two values Update was given; the others null and 0.
  using int_callback = void (*)(int value, UIListBox* list, int a, int b);
  using bool_callback = void (*)(bool value);

  ConfigItem();
  ~ConfigItem();
  ConfigItem(const ConfigItem&) = delete;
  ConfigItem& operator=(const ConfigItem&) = delete;

  // The title gadget and the layout; refused, in this order, when already created or without a
  // parent, for a kind outside 1..7 (logged), without a title. Does not make the item created.
  bool Create(UIWindow* parent, int type, int flags, int x, int y, int w, int h, const char* title, int cx);
  bool CreateInt(UIWindow* parent, int type, const char* title, int x, int y, int w, int h, int initial, int flags,
                 int cx);
  bool CreateBool(UIWindow* parent, int type, const char* title, int x, int y, int w, int h, bool initial, int flags,
                  int cx);
  bool CreateFloat(UIWindow* parent, int type, const char* title, int x, int y, int w, int h, float initial, int flags,
                   int cx);
  // The gadgets, with labels for the radio kinds and the list box.
  void Add(int count, ...);
  // The reaction to one of the item's gadgets.
  void Update(int id, int a, int b);
  // False unless created and of that value type.
  bool GetCurrentValue(int* value);
  bool GetCurrentValue(bool* value);
  bool GetCurrentValue(float* value);
  bool GetInitialValue(int* value) const;
  bool GetInitialValue(bool* value) const;
  bool GetInitialValue(float* value) const;
  bool SetCurrentValue(int value, bool notify);
  bool SetCurrentValue(bool value);
  bool SetCurrentValue(float value, bool notify);
  // steps + 1 slider positions from minimum to maximum; fewer than 1 step is taken as 1.
  void SetSliderRange(int minimum, int maximum, int steps);
  void SetSliderRange(float minimum, float maximum, int steps);
  void SetCallback(float_callback callback);
  void SetCallback(int_callback callback);
  void SetCallback(bool_callback callback);
  void Destroy();

  // The gadget ids made by Add, in order.
  const std::vector<int>& GetIds() const { return ids_; }
  bool IsCreated() const { return created_; }
  // The title gadget (null when none: CIT_CHECKBOX and a grouped column show the title themselves).
  UIText* GetTitleGadget() const { return title_gadget_.get(); }
  UIGroup* GetGroup() const { return group_.get(); }
  UIText* GetValueText() const { return value_text_.get(); }

 private:
  union cell {
    int i;
    bool b;
    float f;
  };
  void add_labels(int count, const char* const* labels);
  void update_slider(int index, bool notify);
  void set_button_items(bool value);
  void set_hotspot_items(bool value);
  void select_radio(int value);
  void place_slider();
  int list_value();

  bool created_ = false;
  cell initial_{}, current_{};
  int cx_ = 0, cy_ = 0, cw_ = 0, ch_ = 0;
  int ox_ = 0, oy_ = 0;
  int flags_ = 0, type_ = 0;
  std::vector<int> ids_;
  int value_type_ = 0;
  std::unique_ptr<UIText> title_gadget_;
  std::unique_ptr<UIGroup> group_;
  int tx_ = 0, ty_ = 0;
  std::unique_ptr<UIText> value_text_;
  UIWindow* parent_ = nullptr;
  std::vector<std::unique_ptr<UITextItem>> texts_;
  std::vector<std::unique_ptr<UIHotspot>> hotspots_;
  std::vector<std::unique_ptr<NewUISlider>> sliders_;
  std::vector<std::unique_ptr<UIRadioButton>> radios_;
  std::vector<std::unique_ptr<NewUIButton>> buttons_;
  std::vector<std::unique_ptr<NewUIListBox>> lists_;
  float slider_min_ = 0.0f, slider_max_ = 100.0f, slider_step_ = 1.0f;
  std::vector<char> group_caption_;
  std::string title_text_;
  float_callback float_cb_ = nullptr;
  int_callback int_cb_ = nullptr;
  bool_callback bool_cb_ = nullptr;
};

// The change callback the item's gadgets are given: Update on a non-null item.
void ConfigItemGadgetCallback(int id, ConfigItem* item, int a, int b);
