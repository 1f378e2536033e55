// The console gadget and the console window.
#include "ui/ui_console.h"

#include <algorithm>
#include <cstring>

#include "platform/log.h"
#include "render/grtext.h"
#include "ui/ui_system.h"

namespace {

// Stores text as zero-terminated rows in one flat byte buffer and draws each visible row as a
// string. PutString wraps its text into scratch_, writes a colour code into the current line and
// feeds the wrapped characters to PutChar, which breaks lines and scrolls. current_ and write_pos_
// mark the next byte to write, so a second PutString goes on where the first stopped. After
// OnDestroy the empty buffer_ makes writing, scrolling and drawing return at once.
constexpr int SCRATCH_SIZE = 512;
constexpr char COLOR_CODE = 1;

// A colour component as a line stores it: the byte 0 would end the line, so 0 becomes 1.
char component(int c) { return static_cast<char>(c == 0 ? 1 : c); }

}  // namespace

UIConsoleGadget::~UIConsoleGadget() = default;

void UIConsoleGadget::Create(UIWindow* window, int id, int x, int y, int font, int columns, int rows, int flags) {
  if (columns < 1 || rows < 1) {
    LOG_WARNING("Console of %d columns and %d rows: taken as at least one of each", columns, rows);
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
  }
  // The font must be set before measuring, because both measures below use the current font. With
  // an 8-pixel "A", 40 columns give a width of 344 and a margin of 12, which leaves 320 pixels, or
  // 40 cells, for wrapping.
  ui_SetFont(font);
  const int cw = ui_GetTextWidth("A"), lh = ui_GetFontHeight() + 1;
  UIGadget::Create(window, id, x, y, (columns + 3) * cw, (rows + 3) * lh, flags);
  font_ = font;
  rows_ = visible_ = rows;
  columns_ = columns;
  left_margin_ = cw + cw / 2;
  top_margin_ = lh + lh / 2;
  line_height_ = lh;
  top_ = current_ = chars_in_line_ = write_pos_ = 0;
  line_length_ = columns + UI_CONSOLE_CODE_ROOM;
  color_ = UI_CONSOLE_GREEN;
  grtext_Reset();
  buffer_.assign(static_cast<size_t>(rows) * line_length_, 0);
  scratch_.assign(SCRATCH_SIZE, 0);
  line_colors_.assign(rows, UI_CONSOLE_GREEN);
  disabled_ = true;
}

const char* UIConsoleGadget::GetLine(int n) const {
  if (n < 0 || n >= rows_ || buffer_.empty()) return nullptr;
  return buffer_.data() + static_cast<size_t>(n) * line_length_;
}

uint32_t UIConsoleGadget::GetLineColor(int n) const {
  return n >= 0 && n < static_cast<int>(line_colors_.size()) ? line_colors_[n] : 0;
}

void UIConsoleGadget::PutString(uint32_t color, const char* text) {
  if (!text || buffer_.empty()) return;
  const size_t length = strlen(text);
  if (length >= scratch_.size()) scratch_.assign(length + 1, 0);
  scratch_[0] = 0;
  grtext_WrapTextToWidth(text, scratch_.data(), w_ - 2 * left_margin_, font_);
  color_ = color;
  if (chars_in_line_ == 0) line_colors_[current_] = color;
  // The code takes four bytes, and one character and the terminator must still fit behind it. In a
  // line of 209 bytes a code may start at 203 at the latest; from 204 on, the next character's
  // terminator would land in the following line.
  if (write_pos_ + 5 >= line_length_) PutChar('\n');
  char* at = line(current_) + write_pos_;
  at[0] = COLOR_CODE;
  at[1] = component(ui_ColorRed(color));
  at[2] = component(ui_ColorGreen(color));
  at[3] = component(ui_ColorBlue(color));
  at[4] = 0;
  write_pos_ += 4;
  for (const char* c = scratch_.data(); *c; c++) PutChar(*c);
}

void UIConsoleGadget::new_line() {
  chars_in_line_ = 0;
  write_pos_ = 0;
  current_++;
  // current_ can now be one past the last line, where there is no colour entry; scroll_if_full in
  // PutChar brings it back before the next write.
  if (current_ < top_ + visible_) line_colors_[current_] = color_;
}

void UIConsoleGadget::PutChar(char c) {
  if (buffer_.empty()) return;
  if (c == '\n') {
    new_line();
  } else {
    char* at = line(current_) + write_pos_;
    at[0] = c;
    at[1] = 0;
    write_pos_++;
    chars_in_line_++;
    // The terminator needs the last byte: the line breaks one short of its length.
    if (write_pos_ >= line_length_ - 1) new_line();
  }
  scroll_if_full();
}

void UIConsoleGadget::scroll_if_full() {
  if (current_ < top_ + visible_) return;
  ScrollLine();
}

void UIConsoleGadget::ScrollLine() {
  if (buffer_.empty()) return;
  if (top_ < rows_ - visible_) {
    top_++;
  } else {
    for (int i = 1; i < rows_; i++) {
      memcpy(line(i - 1), line(i), line_length_);
      memset(line(i), 0, line_length_);
      line_colors_[i - 1] = line_colors_[i];
    }
    // With a single row the loop above does not run, so the line is emptied here.
    if (rows_ == 1) memset(line(0), 0, line_length_);
    current_ = std::max(current_ - 1, 0);
  }
  line_colors_[current_] = color_;
}

void UIConsoleGadget::OnDraw() {
  if (buffer_.empty()) return;
  if (flags_ & UIF_BORDER) {
    const uint32_t green = ui_LightGreenColor();
    ui_DrawLine(green, 3, 3, w_ - 4, 3);
    ui_DrawLine(green, w_ - 4, 3, w_ - 4, h_ - 4);
    ui_DrawLine(green, 3, h_ - 4, w_ - 4, h_ - 4);
    ui_DrawLine(green, 3, 3, 3, h_ - 4);
  }
  ui_SetFont(font_);
  ui_SetTextAlpha(255);
  for (int n = 0; n < visible_ && top_ + n < rows_; n++)
    ui_DrawString(line_colors_[top_ + n], left_margin_, top_margin_ + n * line_height_, line(top_ + n));
}

void UIConsoleGadget::OnDestroy() {
  line_colors_.clear();
  buffer_.clear();
  scratch_.clear();
}

void UIConsole::Create(int x, int y, int font, int columns, int rows) {
  // The size of 10 x 10 is a placeholder: the real one is known only once the gadget has measured
  // its font.
  UIWindow::Create(x, y, 10, 10, 0);
  SetBackgroundItem(new UIPrimativeItem(0x000000, 255));
  console_.Create(this, -1, 0, 0, font, columns, rows, UIF_BORDER);
  w_ = console_.W();
  h_ = console_.H();
}
