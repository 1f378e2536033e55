// ConfigItem: a setting's title, gadgets and value on a plain UI window.
#include "menus/config_item.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "files/stringtable.h"
#include "platform/log.h"
#include "ui/ui_buttons.h"
#include "ui/ui_gadgets.h"
#include "ui/ui_items.h"
#include "ui/ui_listbox.h"
#include "ui/ui_skin.h"
#include "ui/ui_window.h"

namespace {

// Text colors. Titles and the slider value use COLOR_TITLE; the false face of an on/off or yes/no
// button uses COLOR_LABEL and the true face COLOR_TRUE.
constexpr uint32_t COLOR_TITLE = 0xCEFEF1;
constexpr uint32_t COLOR_LABEL = 0x55EA03;
constexpr uint32_t COLOR_TRUE = 0xCFF869;
constexpr uint32_t COLOR_WHITE = 0xFFFFFF;
// Indexes passed to GetTableString for the two faces of an on/off or yes/no button.
constexpr int TXT_OFF = 79, TXT_ON = 80, TXT_NO = 81, TXT_YES = 82;
// Characters of slider value text without the terminator; buffers are declared one larger, and
// snprintf cuts longer text to fit.
constexpr int VALUE_TEXT_LEN = 10;
// Characters printed in front of a checkbox title, one for each state.
constexpr char BOX_FALSE = 28, BOX_TRUE = 29;

// Last id handed out. All items share it and it is not reset by Destroy, so gadgets of different
// items on one window do not answer to the same id.
int g_next_id = 0;

// Relies on the CIT_ values running without a gap from CIT_RADIOROW to CIT_CHECKBOX; a new kind
// has to fall inside that span to be accepted.
bool valid_kind(int type) { return type >= CIT_RADIOROW && type <= CIT_CHECKBOX; }

// Takes each gadget down through its own Destroy while the object still exists, then frees the
// objects by emptying the vector.
template <typename T>
void destroy_all(std::vector<std::unique_ptr<T>>& gadgets) {
  for (auto& g : gadgets)
    if (g->IsCreated()) g->Destroy();
  gadgets.clear();
}

// Adapts the slider's callback form to the shared entry point. The data pointer is the ConfigItem
// that add_labels registered, so that item has to stay at the same address while its slider lives.
void slider_notify(int id, void* data) { ConfigItemGadgetCallback(id, static_cast<ConfigItem*>(data), 0, 0); }

}  // namespace

// Increments before returning, so the first id is 1.
int NextConfigItemId() { return ++g_next_id; }

// Routes a gadget event to its item. The values a and b matter only to list boxes, whose callback
// receives them; a null item is ignored.
void ConfigItemGadgetCallback(int id, ConfigItem* item, int a, int b) {
  if (item) item->Update(id, a, b);
}

ConfigItem::ConfigItem() = default;

// Destroy returns at once when nothing is created, so an item that was already destroyed or never
// set up is fine here.
ConfigItem::~ConfigItem() { Destroy(); }

// Shared first half of CreateInt, CreateBool and CreateFloat: checks the arguments, stores the
// layout and makes the title. It leaves created_ false; the typed caller sets that once the value
// is stored. A live item is refused, so Destroy has to come before a second creation.
bool ConfigItem::Create(UIWindow* parent, int type, int flags, int x, int y, int w, int h, const char* title, int cx) {
  if (created_ || !parent) return false;
  if (!valid_kind(type)) {
    LOG_WARNING("Bad config item type in Create");
    return false;
  }
  if (!title) return false;
  // The flag is dropped rather than rejected, so the item is still created, with an ordinary
  // title.
  if ((flags & CIF_USEGROUP) && type != CIT_RADIOBUTTON) {
    LOG_DEBUG("CONFIGITEM: Only CIT_RADIOBUTTON supports CIF_USEGROUP flag");
    flags &= ~CIF_USEGROUP;
  }
  parent_ = parent;
  title_text_ = title;
  type_ = type;
  flags_ = flags;
  UITextItem text(title, COLOR_TITLE);
  if (type == CIT_RADIOBUTTON && (flags & CIF_USEGROUP)) {
    // The + 1 copies the terminator too, so data() can be used as a C string. Even an empty title
    // leaves one element, which is why empty() later means that no group was asked for.
    group_caption_.assign(title, title + strlen(title) + 1);
  } else {
    title_gadget_ = std::make_unique<UIText>();
    // A slider title sits 7 lower, the same offset add_labels gives the value text, so both share
    // a line.
    title_gadget_->Create(parent, &text, x, type == CIT_SLIDER ? y + 7 : y, UIF_FIT);
  }
  tx_ = x;
  ty_ = y;
  cx_ = cx;
  cy_ = y;
  cw_ = w;
  ch_ = h;
  return true;
}

// The three typed creators differ only in which member of initial_ and current_ they fill.
// value_type_ records that choice, and every getter, setter and callback setter checks it.
bool ConfigItem::CreateInt(UIWindow* parent, int type, const char* title, int x, int y, int w, int h, int initial,
                           int flags, int cx) {
  if (!Create(parent, type, flags, x, y, w, h, title, cx)) return false;
  initial_.i = current_.i = initial;
  value_type_ = CIV_INT;
  created_ = true;
  return true;
}

bool ConfigItem::CreateBool(UIWindow* parent, int type, const char* title, int x, int y, int w, int h, bool initial,
                            int flags, int cx) {
  if (!Create(parent, type, flags, x, y, w, h, title, cx)) return false;
  initial_.b = current_.b = initial;
  value_type_ = CIV_BOOL;
  created_ = true;
  return true;
}

bool ConfigItem::CreateFloat(UIWindow* parent, int type, const char* title, int x, int y, int w, int h, float initial,
                             int flags, int cx) {
  if (!Create(parent, type, flags, x, y, w, h, title, cx)) return false;
  initial_.f = current_.f = initial;
  value_type_ = CIV_FLOAT;
  created_ = true;
  return true;
}

// Gathers the labels and passes them on. The count has to match the number of const char*
// arguments, since va_arg cannot detect the end. Sliders, buttons and checkboxes ignore labels, so
// a count of 0 is enough for them.
void ConfigItem::Add(int count, ...) {
  std::vector<const char*> labels;
  va_list args;
  va_start(args, count);
  for (int i = 0; i < count; i++) labels.push_back(va_arg(args, const char*));
  va_end(args);
  add_labels(count, labels.data());
}

// Second half of the setup: builds the gadgets for the stored kind and shows the initial value. It
// does nothing before a typed creator has succeeded. Each gadget's id goes into ids_, where Update
// looks it up.
void ConfigItem::add_labels(int count, const char* const* labels) {
  if (!created_) return;
  ox_ = oy_ = 0;
  // Radio buttons and lists start at this index; an item that does not hold an int starts at the
  // first entry.
  const int initial_index = value_type_ == CIV_INT ? initial_.i : 0;
  switch (type_) {
    case CIT_RADIOROW:
    case CIT_RADIOBUTTON: {
      const bool row = type_ == CIT_RADIOROW;
      int indent = 0, first_oy = 0;
      if (!row) {
        // A cx_ of 0 places the column under the title, at the title's x and 13 lower, indented by
        // 5 inside a group box. Any other cx_ places it beside the title, 8 to the right of cx_
        // and level with it.
        if (cx_ == 0) {
          cx_ = tx_;
          first_oy = 13;
          indent = (flags_ & CIF_USEGROUP) ? 5 : 0;
        } else {
          indent = 8;
        }
        oy_ = first_oy;
      }
      int widest = 0;
      UIRadioButton* previous = nullptr;
      for (int i = 0; i < count; i++) {
        const char* label = labels[i] ? labels[i] : "";
        const int id = NextConfigItemId();
        ids_.push_back(id);
        texts_.push_back(std::make_unique<UITextItem>(label, row ? COLOR_WHITE : COLOR_LABEL));
        UITextItem* item = texts_.back().get();
        auto radio = std::make_unique<UIRadioButton>();
        if (row) {
          radio->Create(parent_, previous, id, item, cx_ + ox_, cy_ + oy_, item->GetWidth(), item->GetHeight(),
                        UIF_PASSWORD | UIF_FIT | (previous ? 0 : UIF_GROUP_START | UIF_GROUP_END));
          const uint32_t colors[3] = {COLOR_LABEL, COLOR_WHITE, COLOR_WHITE};
          for (int s = 1; s <= 3; s++) {
            UITextItem state(label, colors[s - 1]);
            radio->SetStateItem(s, &state);
          }
          // The next button starts 8 past the real width of this one, so labels of different
          // lengths do not overlap.
          ox_ += radio->W() + 8;
        } else {
          radio->Create(parent_, previous, id, item, cx_ + indent + ox_, cy_ + oy_, cw_, ch_,
                        UIF_FIT | (previous ? 0 : UIF_GROUP_START | UIF_GROUP_END));
          oy_ += item->GetHeight() + 3;
          if (radio->W() > widest) widest = radio->W();
        }
        previous = radio.get();
        radios_.push_back(std::move(radio));
      }
      // The box is made after the buttons because its size depends on them. With three labels 10
      // high under the title, oy_ runs from 13 to 52, so the box is 52 - 13 + 15 = 54 high. Its
      // width is the wider of caption and widest button, plus 20.
      if (!row && (flags_ & CIF_USEGROUP) && !group_caption_.empty()) {
        UITextItem caption(group_caption_.data(), COLOR_TITLE);
        const int caption_w = caption.GetWidth();
        group_ = std::make_unique<UIGroup>();
        group_->Create(parent_, group_caption_.data(), tx_, ty_, (widest > caption_w ? widest : caption_w) + 20,
                       oy_ - first_oy + 15, COLOR_TITLE, COLOR_LABEL);
      }
      select_radio(initial_index);
      break;
    }
    case CIT_SLIDER: {
      const int id = NextConfigItemId();
      ids_.push_back(id);
      auto slider = std::make_unique<NewUISlider>();
      slider->Create(parent_, id, cx_, cy_, UIF_FIT);
      // The text shows the initial value right away, but the slider's range and position are set
      // only by SetSliderRange.
      char text[VALUE_TEXT_LEN + 1];
      if (value_type_ == CIV_INT)
        snprintf(text, sizeof text, "%d%s", initial_.i, (flags_ & CIF_PERCENT) ? "%" : "");
      else
        snprintf(text, sizeof text, (flags_ & CIF_NODECIMAL) ? "%.0f%s" : "%.2f%s", static_cast<double>(initial_.f),
                 (flags_ & CIF_PERCENT) ? "%" : "");
      UITextItem item(text, COLOR_TITLE);
      value_text_ = std::make_unique<UIText>();
      value_text_->Create(parent_, &item, cx_ + 155, cy_ + 7, UIF_FIT);
      slider->SetNotifyCallback(slider_notify, this);
      sliders_.push_back(std::move(slider));
      break;
    }
    case CIT_ONOFF:
    case CIT_YESNO: {
      const int id = NextConfigItemId();
      ids_.push_back(id);
      const bool onoff = type_ == CIT_ONOFF;
      // The false text goes in before the true text; set_button_items depends on that order.
      texts_.push_back(std::make_unique<UITextItem>(GetTableString(onoff ? TXT_OFF : TXT_NO), COLOR_LABEL));
      texts_.push_back(std::make_unique<UITextItem>(GetTableString(onoff ? TXT_ON : TXT_YES), COLOR_TRUE));
      auto button = std::make_unique<NewUIButton>();
      UITextItem* off = texts_[texts_.size() - 2].get();
      button->Create(parent_, id, off, cx_ + ox_, cy_ + oy_, off->GetWidth(), off->GetHeight(), UIF_FIT);
      buttons_.push_back(std::move(button));
      // The button is created with the false face, so the initial value is applied afterwards. An
      // item that does not hold a bool stays false.
      set_button_items(value_type_ == CIV_BOOL && initial_.b);
      break;
    }
    case CIT_LISTBOX: {
      const int id = NextConfigItemId();
      ids_.push_back(id);
      // The list starts 3 below the title's height, so the title remains visible above it.
      oy_ = (title_gadget_ ? title_gadget_->H() : 0) + 3;
      auto list = std::make_unique<NewUIListBox>();
      list->Create(parent_, id, cx_, cy_ + oy_, cw_, ch_, UIF_FIT);
      for (int i = 0; i < count; i++) {
        texts_.push_back(std::make_unique<UITextItem>(labels[i] ? labels[i] : "", COLOR_WHITE));
        list->AddItem(texts_.back().get());
      }
      list->SetCurrentIndex(initial_index);
      lists_.push_back(std::move(list));
      break;
    }
    case CIT_CHECKBOX: {
      const int id = NextConfigItemId();
      ids_.push_back(id);
      const char* title = title_text_.c_str();
      char text[512];
      const struct {
        char box;
        // Two texts per state, false pair first. set_hotspot_items picks a pair by its position,
        // so this order must not change.
        uint32_t color;
      } parts[4] = {
          {BOX_FALSE, COLOR_LABEL}, {BOX_FALSE, COLOR_WHITE}, {BOX_TRUE, COLOR_LABEL}, {BOX_TRUE, COLOR_WHITE}};
      for (const auto& p : parts) {
        snprintf(text, sizeof text, "%c %s", p.box, title);
        texts_.push_back(std::make_unique<UITextItem>(text, p.color));
      }
      UITextItem* first = texts_[texts_.size() - 4].get();
      auto hotspot = std::make_unique<UIHotspot>();
      hotspot->Create(parent_, id, 0, first, texts_[texts_.size() - 3].get(), cx_ + ox_, cy_ + oy_, first->GetWidth(),
                      first->GetHeight(), UIF_FIT);
      hotspots_.push_back(std::move(hotspot));
      set_hotspot_items(value_type_ == CIV_BOOL && initial_.b);
      // The hot spot shows the title itself.
      if (title_gadget_) {
        title_gadget_->Destroy();
        title_gadget_.reset();
      }
      break;
    }
    default: LOG_WARNING("Bad ConfigItem Type in Add"); break;
  }
}

// Clamps the index to the existing buttons: with three of them, 7 selects index 2 and -1 selects
// index 0.
void ConfigItem::select_radio(int value) {
  if (radios_.empty()) return;
  const int last = static_cast<int>(radios_.size()) - 1;
  radios_[value < 0 ? 0 : (value > last ? last : value)]->Select();
}

void ConfigItem::set_button_items(bool value) {
  if (buttons_.empty() || texts_.size() < 2) return;
  buttons_[0]->SetTitle(texts_[value ? 1 : 0].get());
}

// Counts back from the end of texts_ to the four checkbox texts: offsets 0 and 1 are the false
// pair, 2 and 3 the true pair.
void ConfigItem::set_hotspot_items(bool value) {
  if (hotspots_.empty() || texts_.size() < 4) return;
  const size_t base = texts_.size() - 4;
  hotspots_[0]->SetItems(texts_[base + (value ? 2 : 0)].get(), texts_[base + (value ? 3 : 1)].get());
}

// A missing or empty list reads as 0, the same answer as its first row.
int ConfigItem::list_value() {
  if (lists_.empty() || lists_[0]->GetCount() == 0) return 0;
  return lists_[0]->GetCurrentIndex();
}

// Handles a user action on one of the item's gadgets. Ids that are not in ids_ are ignored. In
// each case current_ is updated before the callback runs, so a callback that reads the item sees
// the new value.
void ConfigItem::Update(int id, int a, int b) {
  if (!created_) return;
  int i = 0;
  while (i < static_cast<int>(ids_.size()) && ids_[i] != id) i++;
  if (i == static_cast<int>(ids_.size())) return;
  switch (type_) {
    case CIT_RADIOROW:
    case CIT_RADIOBUTTON:
      // The position in ids_ is the value itself, because ids_ and radios_ grow together. With ids
      // 5, 6 and 7, an event from 6 gives value 1.
      current_.i = i;
      radios_[i]->Select();
      if (int_cb_) int_cb_(current_.i, nullptr, 0, 0);
      break;
    case CIT_SLIDER: update_slider(i, true); break;
    case CIT_ONOFF:
    case CIT_YESNO:
      // The new state comes from flipping current_, not from asking the gadget, so current_ and
      // the shown text have to stay in step.
      current_.b = !current_.b;
      set_button_items(current_.b);
      if (bool_cb_) bool_cb_(current_.b);
      break;
    case CIT_LISTBOX:
      current_.i = list_value();
      if (int_cb_) int_cb_(current_.i, lists_.empty() ? nullptr : lists_[0].get(), a, b);
      break;
    case CIT_CHECKBOX:
      current_.b = !current_.b;
      set_hotspot_items(current_.b);
      if (bool_cb_) bool_cb_(current_.b);
      break;
    default: LOG_WARNING("Bad ConfigItem Type in Update"); break;
  }
}

// Turns the slider position into a value, stores it, and refreshes the text beside the slider.
// With notify false the callback is skipped but the value and text still change.
void ConfigItem::update_slider(int index, bool notify) {
  if (index < 0 || index >= static_cast<int>(sliders_.size())) return;
  // With a minimum of 0 and a step of 5, position 10 gives 50.
  const float raw = sliders_[index]->GetPos() * slider_step_ + slider_min_;
  char text[VALUE_TEXT_LEN + 1];
  const char* percent = (flags_ & CIF_PERCENT) ? "%" : "";
  if (value_type_ == CIV_INT) {
    // The cast drops the fraction, so 0.5 is added first: a raw 2.5 becomes 3.
    int value = static_cast<int>(raw + 0.5f);
    // Rounding can pass a fractional maximum: 10.5 rounds to 11 and is brought back to 10.
    if (value > slider_max_) value = static_cast<int>(slider_max_);
    current_.i = value;
    snprintf(text, sizeof text, "%d%s", value, percent);
    if (notify && int_cb_) int_cb_(value, nullptr, 0, 0);
  } else {
    const float value = raw > slider_max_ ? slider_max_ : raw;
    current_.f = value;
    snprintf(text, sizeof text, (flags_ & CIF_NODECIMAL) ? "%.0f%s" : "%.2f%s", static_cast<double>(value), percent);
    if (notify && float_cb_) float_cb_(value);
  }
  if (value_text_) {
    UITextItem item(text, COLOR_TITLE);
    value_text_->SetItem(&item);
  }
}

// Each getter returns false and leaves the output untouched when the item is not created or holds
// another type.
bool ConfigItem::GetCurrentValue(int* value) {
  if (!created_ || value_type_ != CIV_INT) return false;
  // Reads the selection from the list itself, so the answer does not depend on Update having run
  // since it changed.
  if (type_ == CIT_LISTBOX) current_.i = list_value();
  *value = current_.i;
  return true;
}
bool ConfigItem::GetCurrentValue(bool* value) {
  if (!created_ || value_type_ != CIV_BOOL) return false;
  *value = current_.b;
  return true;
}
bool ConfigItem::GetCurrentValue(float* value) {
  if (!created_ || value_type_ != CIV_FLOAT) return false;
  *value = current_.f;
  return true;
}
// The initial value stays as given at creation; Update and SetCurrentValue change only current_.
bool ConfigItem::GetInitialValue(int* value) const {
  if (!created_ || value_type_ != CIV_INT) return false;
  *value = initial_.i;
  return true;
}
bool ConfigItem::GetInitialValue(bool* value) const {
  if (!created_ || value_type_ != CIV_BOOL) return false;
  *value = initial_.b;
  return true;
}
bool ConfigItem::GetInitialValue(float* value) const {
  if (!created_ || value_type_ != CIV_FLOAT) return false;
  *value = initial_.f;
  return true;
}

// The slider position of a value: clamped to the range, in whole steps, within the positions.
static int slider_position(float value, float lo, float hi, float step, int positions) {
  // NaN has to be replaced first: comparisons with it are false, so it would slip through the
  // clamp below.
  if (std::isnan(value)) value = lo;
  value = value < lo ? lo : (value > hi ? hi : value);
  // A step of zero, as when minimum and maximum are equal, gives position 0 instead of a division
  // by zero.
  float p = step != 0 ? (value - lo) / step : 0;
  // Written as a negated test so that it catches NaN as well as negative results.
  if (!(p >= 0)) p = 0;
  const int last = positions > 0 ? positions - 1 : 0;
  // The cast rounds down to a whole step: 52 in a range from 0 with step 5 gives 10.4, so position
  // 10.
  return p > last ? last : static_cast<int>(p);
}

// Sets the value from code and moves the gadget to match. The notify argument reaches only the
// slider path; radio buttons and lists do not run int_cb_ from here.
bool ConfigItem::SetCurrentValue(int value, bool notify) {
  if (!created_ || value_type_ != CIV_INT) return false;
  switch (type_) {
    case CIT_RADIOROW:
    case CIT_RADIOBUTTON: select_radio(value); break;
    case CIT_SLIDER:
      if (!sliders_.empty()) {
        sliders_[0]->SetPos(slider_position(static_cast<float>(value), slider_min_, slider_max_, slider_step_,
                                            sliders_[0]->GetRange()));
        update_slider(0, notify);
      }
      break;
    case CIT_LISTBOX:
      if (!lists_.empty()) lists_[0]->SetCurrentIndex(value);
      break;
    default: break;
  }
  current_.i = value;
  return true;
}

// Shows the new state without running bool_cb_; only a user action through Update does that.
bool ConfigItem::SetCurrentValue(bool value) {
  if (!created_ || value_type_ != CIV_BOOL) return false;
  if (type_ == CIT_ONOFF || type_ == CIT_YESNO) set_button_items(value);
  if (type_ == CIT_CHECKBOX) set_hotspot_items(value);
  current_.b = value;
  return true;
}

// The slider is moved first, and update_slider then refreshes the text and, if asked, runs
// float_cb_.
bool ConfigItem::SetCurrentValue(float value, bool notify) {
  if (!created_ || value_type_ != CIV_FLOAT) return false;
  if (type_ == CIT_SLIDER && !sliders_.empty()) {
    sliders_[0]->SetPos(slider_position(value, slider_min_, slider_max_, slider_step_, sliders_[0]->GetRange()));
    update_slider(0, notify);
  }
  current_.f = value;
  return true;
}

void ConfigItem::SetSliderRange(int minimum, int maximum, int steps) {
  SetSliderRange(static_cast<float>(minimum), static_cast<float>(maximum), steps);
}

// Needs the slider to exist, so call it after Add; the loop below finds nothing otherwise. It
// places the slider at the initial value and leaves current_ and the value text alone.
void ConfigItem::SetSliderRange(float minimum, float maximum, int steps) {
  if (!created_) return;
  // At least one step: a range of no steps has no step size.
  if (steps < 1) steps = 1;
  slider_min_ = minimum;
  slider_max_ = maximum;
  slider_step_ = (maximum - minimum) / static_cast<float>(steps);
  const float initial = value_type_ == CIV_FLOAT ? initial_.f : static_cast<float>(initial_.i);
  for (auto& s : sliders_) {
    // One more position than steps, so both ends can be reached: 0 to 100 in 20 steps has step
    // size 5 and positions 0 to 20.
    s->SetRange(steps + 1);
    s->SetPos(slider_position(initial, minimum, maximum, slider_step_, steps + 1));
  }
}

// The three overloads silently ignore a callback whose type does not match the item's value, or
// one given before the item is created.
void ConfigItem::SetCallback(float_callback callback) {
  if (created_ && value_type_ == CIV_FLOAT) float_cb_ = callback;
}
void ConfigItem::SetCallback(int_callback callback) {
  if (created_ && value_type_ == CIV_INT) int_cb_ = callback;
}
void ConfigItem::SetCallback(bool_callback callback) {
  if (created_ && value_type_ == CIV_BOOL) bool_cb_ = callback;
}

// Returns the item to a state in which it can be created again. Repeated calls are harmless
// because created_ is cleared at the end.
void ConfigItem::Destroy() {
  if (!created_) return;
  group_caption_.clear();
  destroy_all(lists_);
  destroy_all(hotspots_);
  destroy_all(sliders_);
  destroy_all(radios_);
  destroy_all(buttons_);
  if (group_ && group_->IsCreated()) group_->Destroy();
  group_.reset();
  if (value_text_ && value_text_->IsCreated()) value_text_->Destroy();
  value_text_.reset();
  if (title_gadget_ && title_gadget_->IsCreated()) title_gadget_->Destroy();
  title_gadget_.reset();
  // Cleared after the gadgets, which were handed raw pointers into these texts.
  texts_.clear();
  ids_.clear();
  created_ = false;
}
