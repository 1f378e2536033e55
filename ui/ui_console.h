// The read-only text console: a fixed number of lines of a fixed number of columns in one font,
// each line starting in its own colour, word-wrapped appends with colour changes inside a line,
// the oldest line dropped when the last one overflows; and UIConsole, a window holding nothing but
// one framed console. The mission archive extraction screen and connection modules write to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/ui_window.h"

constexpr int UIOBJ_CONSOLE = 3;
// Bytes of a line beyond its columns, for the colour codes.
constexpr int UI_CONSOLE_CODE_ROOM = 129;
// The colour every line starts in.
constexpr uint32_t UI_CONSOLE_GREEN = 0x00FF00;

class UIConsoleGadget : public UIGadget {
 public:
  ~UIConsoleGadget() override;
  // Sized (columns + 3) x (rows + 3) character cells of the font; every line empty and green;
  // disabled (never focused). Rows or columns below 1 are taken as 1 (logged).
  void Create(UIWindow* window, int id, int x, int y, int font, int columns, int rows, int flags);
  // Appends text (null: nothing) in colour, wrapped to the gadget's width at spaces; a word wider
  // than the width is broken only where the line's bytes run out.
  void PutString(uint32_t color, const char* text);
  // One character; '\n' starts a new line.
  void PutChar(char c);
  // Moves the view one line on (or every line up when full).
  void ScrollLine();

  int GetRows() const { return rows_; }
  int GetColumns() const { return columns_; }
  int GetTopLine() const { return top_; }
  int GetCurrentLine() const { return current_; }
  int GetLineLength() const { return line_length_; }
  // The bytes of a line (colour codes included), or null outside 0 .. rows - 1.
  const char* GetLine(int line) const;
  uint32_t GetLineColor(int line) const;

  int GetObjectType() override { return UIOBJ_CONSOLE; }
  void OnDraw() override;
  void OnDestroy() override;
  void OnFrame() override {}

 private:
  void new_line();
  void scroll_if_full();
  char* line(int n) { return buffer_.data() + static_cast<size_t>(n) * line_length_; }

  int font_ = 0;
  std::vector<uint32_t> line_colors_;
  std::vector<char> buffer_;
  int rows_ = 0, columns_ = 0, visible_ = 0;
  int top_ = 0, current_ = 0, chars_in_line_ = 0;
  int left_margin_ = 0, top_margin_ = 0, line_height_ = 0;
  int line_length_ = 0;
  uint32_t color_ = UI_CONSOLE_GREEN;
  int write_pos_ = 0;
  std::vector<char> scratch_;
};

// A window that is one framed console gadget on black. No screen of the game creates one.
class UIConsole : public UIWindow {
 public:
  void Create(int x, int y, int font, int columns, int rows);
  void Destroy() { UIWindow::Destroy(); }
  void PutString(const char* text) { console_.PutString(UI_CONSOLE_GREEN, text); }
  void PutString(uint32_t color, const char* text) { console_.PutString(color, text); }
  UIConsoleGadget& Gadget() { return console_; }

 private:
  UIConsoleGadget console_;
};
