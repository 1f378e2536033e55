// The UI items: text (and the flashing text), bitmap and filled-rectangle items. Text is drawn
// through the UI drawing layer at once; bitmaps through DrawWithAlpha.
#include "ui/ui_items.h"

#include <algorithm>
#include <cstring>

#include "files/bitmap.h"
#include "platform/error.h"
#include "platform/mem.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "ui/ui_system.h"

namespace {

// What every empty text points at; never freed.
char g_empty_text[1] = {0};
int g_default_font = 0;

}  // namespace

// ---- UIItem ----

bool UIItem::Draw(int, int, int, int) { return false; }
// An item type that leaves this alone, such as UIPrimativeItem, shows nothing in a gadget that
// draws by state; it has to be drawn through Draw with a size.
bool UIItem::DrawInState(int, int, int) { return false; }
// Zero sizes let layout code add up any item without asking what type it is.
int UIItem::GetWidth() { return 0; }
int UIItem::GetHeight() { return 0; }
int UIItem::GetReserved() { return 0; }
void UIItem::SetAlpha(uint8_t) {}
uint8_t UIItem::GetAlpha() { return 0; }
void UIItem::SetColor(uint32_t) {}
uint32_t UIItem::GetColor() { return 0; }
UIItem* UIItem::Clone() { return nullptr; }

// ---- UITextItem ----

void UITextItem::SetDefaultFont(int font) { g_default_font = font; }
// Read when an item is built and stored in font_, so a later SetDefaultFont leaves existing items
// as they are.
int UITextItem::GetDefaultFont() { return g_default_font; }

// text_ stays null here, unlike an item built from "", which points at the shared empty text.
// Drawing and measuring both test for the null.
UITextItem::UITextItem() : font_(g_default_font) {}

UITextItem::UITextItem(const char* text, uint32_t color, uint8_t alpha)
    : alpha_(alpha), color_(color), font_(g_default_font) {
  set_text(text);
}

UITextItem::UITextItem(int font, const char* text, uint32_t color, uint8_t alpha)
    : alpha_(alpha), color_(color), font_(font) {
  set_text(text);
}

// The text is duplicated because each item frees its own buffer; sharing the pointer would free it
// twice. A null text stays null in the copy.
UITextItem::UITextItem(const UITextItem& other)
    : UIItem(other), alpha_(other.alpha_), color_(other.color_), font_(other.font_) {
  if (other.text_) set_text(other.text_);
}

UITextItem& UITextItem::operator=(const UITextItem& other) {
  // Without this test, assigning an item to itself would free the text that is about to be copied.
  if (this == &other) return *this;
  free_text();
  if (other.text_) set_text(other.text_);
  color_ = other.color_;
  alpha_ = other.alpha_;
  font_ = other.font_;
  return *this;
}

UITextItem::~UITextItem() { free_text(); }

// Overwrites text_ without releasing the old buffer, so it may run only on a fresh item or after
// free_text. Null and "" both end up at the shared empty text, which needs no allocation.
void UITextItem::set_text(const char* text) {
  if (!text || !*text) {
    text_ = g_empty_text;
    return;
  }
  // Counts the terminator: "OK" takes 3 bytes, and memcpy copies it along with the letters.
  const size_t n = strlen(text) + 1;
  text_ = static_cast<char*>(mem_Alloc(static_cast<int>(n)));
  if (!text_) Error("Memory allocation failed in UITextItem.");
  memcpy(text_, text, n);
}

void UITextItem::free_text() {
  // The shared empty text is a static array, so it must not reach mem_Free. Clearing text_
  // afterwards lets set_text or the destructor follow without a second release.
  if (text_ && text_ != g_empty_text) mem_Free(text_);
  text_ = nullptr;
}

bool UITextItem::Draw(int x, int y, int, int) { return DrawInState(x, y, UI_ITEM_NORMAL); }

bool UITextItem::DrawInState(int x, int y, int state) {
  if (!text_) return true;
  grtext_SetFont(font_);
  // Font, alpha and format are state of the text layer and have to be set before the string is
  // drawn. A disabled text gets half its alpha: 255 becomes 127. alpha_ itself does not change.
  ui_SetTextAlpha(state == UI_ITEM_DISABLED ? static_cast<uint8_t>(alpha_ >> 1) : alpha_);
  ui_SetTextFormat(state == UI_ITEM_HIGHLIGHTED ? 1 : 0);
  ui_DrawString(color_, x, y, text_);
  return true;
}

int UITextItem::GetWidth() {
  if (!text_) return 0;
  grtext_SetFont(font_);
  return grtext_GetTextWidth(text_);
}

int UITextItem::GetHeight() {
  if (!text_) return 0;
  grtext_SetFont(font_);
  return grtext_GetTextHeight(text_);
}

UIItem* UITextItem::Clone() { return new UITextItem(*this); }

// ---- UISnazzyTextItem ----

UISnazzyTextItem::UISnazzyTextItem() = default;

// Overload choice hangs on the first argument's type: with three arguments a plain int selects the
// font constructor and an unsigned value such as FLASH this one. The mask keeps the caller's bits
// clear of BRIGHTENING, which is stored in the same word.
UISnazzyTextItem::UISnazzyTextItem(unsigned flags, const char* text, uint32_t color, uint8_t alpha)
    : UITextItem(text, color, alpha), flags_(flags & 0xFFFF) {
  if (flags_ & FLASH) {
    // Phase 1 with BRIGHTENING clear means the flash starts at its brightest and fades first.
    phase_ = 1.0f;
    saved_color_ = color;
  }
}

UISnazzyTextItem::UISnazzyTextItem(int font, const char* text, uint32_t color) : UITextItem(font, text, color, 255) {}

// Phase and direction are copied too, so a clone flashes in step with its source. saved_color_
// matters as well, since color_ may hold a brightened value at that moment.
UISnazzyTextItem::UISnazzyTextItem(const UISnazzyTextItem& other)
    : UITextItem(other), flags_(other.flags_), saved_color_(other.saved_color_), phase_(other.phase_) {}

UISnazzyTextItem& UISnazzyTextItem::operator=(const UISnazzyTextItem& other) {
  if (this == &other) return *this;
  UITextItem::operator=(other);
  flags_ = other.flags_;
  saved_color_ = other.saved_color_;
  phase_ = other.phase_;
  return *this;
}

// Needed although the base has a Clone: the inherited one would build a plain UITextItem and lose
// the flash.
UIItem* UISnazzyTextItem::Clone() { return new UISnazzyTextItem(*this); }

void UISnazzyTextItem::SetFlags(unsigned flags) {
  // While flashing, color_ holds the last computed shade, so the true colour must come back before
  // GetColor below takes it as the new base. A colour set during a flash is therefore lost; to
  // change it, stop the flash, call SetColor, then start again.
  if (flags_ & FLASH) {
    SetColor(saved_color_);
    phase_ = 0;
  }
  flags_ = flags & 0xFFFF;
  if (flags_ & FLASH) {
    phase_ = 1.0f;
    saved_color_ = GetColor();
  } else {
    saved_color_ = 0;
    phase_ = 0;
  }
}

bool UISnazzyTextItem::DrawInState(int x, int y, int state) {
  if (flags_ & FLASH) {
    // The phase moves once for each draw call, by 1.5 times the frame time: a frametime of 0.1
    // shifts it by 0.15. At either end it is clamped and the direction bit turned round.
    const float step = UI_input.frametime * 1.5f;
    phase_ += (flags_ & BRIGHTENING) ? step : -step;
    if (phase_ < 0) {
      phase_ = 0;
      flags_ |= BRIGHTENING;
    } else if (phase_ > 1) {
      phase_ = 1;
      flags_ &= ~BRIGHTENING;
    }
    // Blends a channel from its base value towards 96 more, capped at 255. At phase 0.5, 100 aims
    // for 196 and gives 148, while 200 aims for 255 and gives 227.
    auto channel = [this](int c) {
      const int target = std::min(c + 96, 255);
      return c + static_cast<int>(static_cast<float>(target - c) * phase_);
    };
    // Computed from saved_color_ rather than the current colour, otherwise the brightening would
    // pile up from draw to draw.
    SetColor(ui_PackColor(channel(ui_ColorRed(saved_color_)), channel(ui_ColorGreen(saved_color_)),
                          channel(ui_ColorBlue(saved_color_))));
  }
  return UITextItem::DrawInState(x, y, state);
}

// ---- UIBitmapItem ----

UIBitmapItem::UIBitmapItem(int bitmap) : has_bitmap_(true), bitmap_(bitmap) {}

// A null chunk gives an item without a bitmap, so the size and draw methods return before touching
// chunk_.
UIBitmapItem::UIBitmapItem(chunked_bitmap* chunk) : has_bitmap_(chunk != nullptr), chunked_(true), chunk_(chunk) {}

bool UIBitmapItem::Draw(int x, int y, int, int) { return DrawInState(x, y, UI_ITEM_NORMAL); }

bool UIBitmapItem::DrawInState(int x, int y, int) {
  if (has_bitmap_) DrawWithAlpha(x, y, alpha_);
  return true;
}

int UIBitmapItem::GetWidth() {
  if (!has_bitmap_) return 0;
  return chunked_ ? chunk_->width : bm_GetWidth(bitmap_, 0);
}

int UIBitmapItem::GetHeight() {
  if (!has_bitmap_) return 0;
  return chunked_ ? chunk_->height : bm_GetHeight(bitmap_, 0);
}

// The copy holds the same handle or chunk pointer, so the bitmap must outlive the item and its
// clones.
UIItem* UIBitmapItem::Clone() { return new UIBitmapItem(*this); }

namespace {

// A bitmap's quad at (x, y), w by h, showing its texture up to (s1, t1), unlit and see-through by
// alpha.
void draw_bitmap_quad(int bitmap, int x, int y, int w, int h, float s1, float t1, uint8_t alpha) {
  // Sets each state the quad depends on, as earlier drawing may have left other values; none is
  // put back afterwards. Clamping stops the texture's far edge from bleeding in at the border.
  rend_SetZBufferState(0);
  rend_SetTextureType(1);
  rend_SetLighting(LS_NONE);
  rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
  rend_SetAlphaValue(alpha);
  rend_SetWrapType(WT_CLAMP);
  ui_DrawTexturedQuad(bitmap, float(x), float(y), float(x + w), float(y + h), 0, 0, s1, t1);
}

}  // namespace

void UIBitmapItem::DrawWithAlpha(int x, int y, uint8_t alpha) {
  if (!has_bitmap_) return;
  if (chunked_) {
    rend_DrawChunkedBitmap(chunk_, x, y, alpha);
    return;
  }
  const int bw = bm_GetWidth(bitmap_, 0), bh = bm_GetHeight(bitmap_, 0);
  // Also keeps the divisions below away from a zero size.
  if (bw <= 0 || bh <= 0) return;
  // The renderer does not clip 2-D drawing: the bitmap is cut here, the relative position against
  // the region's absolute right and bottom, as the toolkit always measured it.
  int left, top, right, bottom;
  ui_GetDrawRegion(&left, &top, &right, &bottom);
  int w = bw, h = bh;
  float s1 = 1, t1 = 1;
  // The texture is cut in the same proportion as the quad, so the picture is cropped and not
  // squeezed. A 64 wide bitmap at x 100 with right at 132 is drawn 32 wide with s1 at 0.5.
  if (x + bw > right) {
    w = right - x;
    s1 = static_cast<float>(w) / static_cast<float>(bw);
  }
  if (y + bh > bottom) {
    h = bottom - y;
    t1 = static_cast<float>(h) / static_cast<float>(bh);
  }
  // Reached when the position lies at or beyond the right or bottom value, leaving nothing to
  // draw.
  if (w <= 0 || h <= 0) return;
  draw_bitmap_quad(bitmap_, x, y, w, h, s1, t1, alpha);
}

void UIBitmapItem::DrawStretched(int x, int y, int w, int h, uint8_t alpha) {
  if (!has_bitmap_ || w <= 0 || h <= 0) return;
  if (chunked_) {
    rend_DrawChunkedBitmap(chunk_, x, y, alpha);
    return;
  }
  if (bm_GetWidth(bitmap_, 0) <= 0 || bm_GetHeight(bitmap_, 0) <= 0) return;
  draw_bitmap_quad(bitmap_, x, y, w, h, 1, 1, alpha);
}

// ---- UIPrimativeItem ----

bool UIPrimativeItem::Draw(int x, int y, int w, int h) {
  // The alpha is drawing-layer state that the fill uses, so it is set first.
  ui_SetAlpha(alpha_);
  ui_FillRect(color_, x, y, x + w, y + h);
  return true;
}

UIItem* UIPrimativeItem::Clone() { return new UIPrimativeItem(color_, alpha_); }
