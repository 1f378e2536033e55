// UI items: the drawable contents of gadgets and windows (a text, a flashing text, a bitmap, a
// filled rectangle). Gadgets hold items, draw them at a position in a state (0 normal, 1
// highlighted, 2 disabled) and size themselves from them; a gadget keeps a Clone of what it is
// given. Items never own bitmaps.
#pragma once

#include <cstdint>

struct chunked_bitmap;

// Drawing states of DrawInState.
constexpr int UI_ITEM_NORMAL = 0;
constexpr int UI_ITEM_HIGHLIGHTED = 1;
constexpr int UI_ITEM_DISABLED = 2;

// Item types of GetItemType.
constexpr int UI_ITEM_TYPE_TEXT = 1;
constexpr int UI_ITEM_TYPE_BITMAP = 2;

class UIItem {
 public:
  virtual ~UIItem() = default;
  // Draws over (x, y, w, h); false when the item draws nothing this way.
  virtual bool Draw(int x, int y, int w, int h);
  // Draws at (x, y) in a drawing state; false when the item draws nothing this way.
  virtual bool DrawInState(int x, int y, int state);
  virtual int GetWidth();
  virtual int GetHeight();
  virtual int GetReserved();
  virtual void SetAlpha(uint8_t alpha);
  virtual uint8_t GetAlpha();
  virtual void SetColor(uint32_t color);
  virtual uint32_t GetColor();
  // A new item equal to this one (the caller owns it), or null.
  virtual UIItem* Clone();
};

// A text in a colour, alpha and font. A non-empty text is copied; an empty one shares one static
// empty string, which is never freed.
class UITextItem : public UIItem {
 public:
  UITextItem();
  UITextItem(const char* text, uint32_t color = 0xFFFFFF, uint8_t alpha = 255);
  UITextItem(int font, const char* text, uint32_t color = 0xFFFFFF, uint8_t alpha = 255);
  UITextItem(const UITextItem& other);
  UITextItem& operator=(const UITextItem& other);
  ~UITextItem() override;

  bool Draw(int x, int y, int w, int h) override;
  bool DrawInState(int x, int y, int state) override;
  // Make the item's font current (a queued change later text calls also see), then measure; 0
  // without a text.
  int GetWidth() override;
  int GetHeight() override;
  void SetAlpha(uint8_t alpha) override { alpha_ = alpha; }
  uint8_t GetAlpha() override { return alpha_; }
  void SetColor(uint32_t color) override { color_ = color; }
  uint32_t GetColor() override { return color_; }
  UIItem* Clone() override;
  virtual int GetItemType() { return UI_ITEM_TYPE_TEXT; }

  const char* GetBuffer() const { return text_; }
  int GetFont() const { return font_; }
  void SetFont(int font) { font_ = font; }
  // Sets the default UI font that text items built without a font take.
  static void SetDefaultFont(int font);
  static int GetDefaultFont();

 protected:
  void set_text(const char* text);
  void free_text();

  uint8_t alpha_ = 255;
  uint32_t color_ = 0xFFFFFF;
  int font_;
  char* text_ = nullptr;
};

// A text item whose colour swings between its colour and a brighter one while flag bit 0 is set.
class UISnazzyTextItem : public UITextItem {
 public:
  static constexpr uint32_t FLASH = 0x1;
  UISnazzyTextItem();
  UISnazzyTextItem(unsigned flags, const char* text, uint32_t color = 0xFFFFFF, uint8_t alpha = 255);
  UISnazzyTextItem(int font, const char* text, uint32_t color);
  UISnazzyTextItem(const UISnazzyTextItem& other);
  UISnazzyTextItem& operator=(const UISnazzyTextItem& other);

  bool DrawInState(int x, int y, int state) override;
  UIItem* Clone() override;
  // Puts a flashing item's colour back, then starts or stops the flash (bit 0).
  void SetFlags(unsigned flags);
  unsigned GetFlags() const { return flags_; }
  float GetPhase() const { return phase_; }

 private:
  static constexpr uint32_t BRIGHTENING = 0x80000000u;
  uint32_t flags_ = 0;
  uint32_t saved_color_ = 0;
  float phase_ = 0;
};

// A bitmap (a handle of the bitmap table) or a chunked bitmap, drawn at an alpha. The bitmap is
// shared, never owned.
class UIBitmapItem : public UIItem {
 public:
  UIBitmapItem() = default;
  explicit UIBitmapItem(int bitmap);
  explicit UIBitmapItem(chunked_bitmap* chunk);

  bool Draw(int x, int y, int w, int h) override;
  // Draws at the item's alpha; the state is ignored.
  bool DrawInState(int x, int y, int state) override;
  int GetWidth() override;
  int GetHeight() override;
  void SetAlpha(uint8_t alpha) override { alpha_ = alpha; }
  uint8_t GetAlpha() override { return alpha_; }
  UIItem* Clone() override;
  virtual int GetItemType() { return UI_ITEM_TYPE_BITMAP; }

  bool IsChunked() const { return chunked_; }
  int GetBitmap() const { return chunked_ ? -1 : bitmap_; }
  chunked_bitmap* GetChunkedBitmap() const { return chunked_ ? chunk_ : nullptr; }
  // Draws the bitmap with its top-left corner at (x, y) of the draw region, cut at the region's
  // right and bottom values.
  void DrawWithAlpha(int x, int y, uint8_t alpha);
  // Draws the whole bitmap stretched (or shrunk) to w x h at (x, y), at alpha; a chunked bitmap,
  // whose pieces cannot be stretched, is drawn as DrawWithAlpha draws it.
  void DrawStretched(int x, int y, int w, int h, uint8_t alpha);

 private:
  bool has_bitmap_ = false;
  bool chunked_ = false;
  int bitmap_ = 0;
  chunked_bitmap* chunk_ = nullptr;
  uint8_t alpha_ = 255;
};

// A filled rectangle; UI_TRANSPARENT_COLOR draws nothing.
class UIPrimativeItem : public UIItem {
 public:
  UIPrimativeItem(uint32_t color, uint8_t alpha) : color_(color), alpha_(alpha) {}
  // Fills (x, y)-(x + w, y + h) at the item's alpha.
  bool Draw(int x, int y, int w, int h) override;
  void SetColor(uint32_t color) override { color_ = color; }
  uint32_t GetColor() override { return color_; }
  void SetAlpha(uint8_t alpha) override { alpha_ = alpha; }
  uint8_t GetAlpha() override { return alpha_; }
  UIItem* Clone() override;

 private:
  uint32_t color_;
  uint8_t alpha_;
};
