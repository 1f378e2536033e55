// The console gadget under the sanitizers: a word longer than a line's bytes, scrolling, colour
// codes, clamped sizes, and the console window by pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ui/tests/ui_fixture.h"
#include "ui/ui_console.h"

using ks_test::ProbePixel;
using ks_test::UiScript;

namespace {

class ConsoleTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    ui_test::UiTest::SetUp();
    if (HasFatalFailure()) return;
    window_.Create(0, 0, 640, 480);
  }
  void TearDown() override {
    window_.Destroy();
    ui_test::UiTest::TearDown();
  }
  UIWindow window_;
};

// A line's text with the colour codes taken out.
std::string Plain(const char* line) {
  std::string out;
  for (const char* c = line; *c; c++) {
    if (*c == 1) {
      for (int k = 0; k < 3 && c[1]; k++) c++;
      continue;
    }
    out += *c;
  }
  return out;
}

std::vector<std::string> PlainLines(const UIConsoleGadget& console) {
  std::vector<std::string> lines;
  for (int i = 0; i < console.GetRows(); i++) lines.push_back(Plain(console.GetLine(i)));
  return lines;
}

}  // namespace

// 10 columns make lines of 139 bytes: a 300-character word (never split by the wrap) fills two
// lines at 138 bytes each, the terminator in the last byte, and runs on into a third; five short
// lines after it scroll the oldest off. Every line stays terminated inside its bytes.
TEST_F(ConsoleTest, LongWordAndScrolling) {
  UIConsoleGadget console;
  console.Create(&window_, 1, 0, 0, font_, 10, 4, 0);
  ASSERT_EQ(console.GetLineLength(), 139);
  console.PutString(0xFF0000, std::string(300, 'a').c_str());
  EXPECT_EQ(PlainLines(console),
            (std::vector<std::string>{std::string(134, 'a'), std::string(138, 'a'), std::string(28, 'a'), ""}));
  EXPECT_EQ(strlen(console.GetLine(0)), 138u) << "the colour code and 134 characters";
  EXPECT_EQ(console.GetCurrentLine(), 2);
  for (int i = 0; i < 5; i++) console.PutString(0x0000FF, "short\n");
  EXPECT_EQ(PlainLines(console), (std::vector<std::string>{"short", "short", "short", ""}));
  EXPECT_EQ(console.GetCurrentLine(), 3);
  EXPECT_EQ(console.GetTopLine(), 0) << "as many rows as are shown: the lines move instead";
  for (int i = 0; i < console.GetRows(); i++)
    EXPECT_LT(strlen(console.GetLine(i)), static_cast<size_t>(console.GetLineLength())) << i;
}

// rows + 1 lines leave lines 2 .. rows + 1; a colour change inside a line keeps the line's colour
// for the first part and starts the next line in the new colour; zero components are stored as 1.
TEST_F(ConsoleTest, LinesAndColours) {
  UIConsoleGadget console;
  console.Create(&window_, 1, 0, 0, font_, 20, 3, 0);
  console.PutString(0x00FF00, "1\n2\n3\n4");
  EXPECT_EQ(PlainLines(console), (std::vector<std::string>{"2", "3", "4"}));
  console.PutString(0xFF0000, "\nab");
  console.PutString(0x0000FF, "cd\nef");
  EXPECT_EQ(PlainLines(console), (std::vector<std::string>{"4", "abcd", "ef"}));
  EXPECT_EQ(console.GetLineColor(1), 0xFF0000u);
  EXPECT_EQ(console.GetLineColor(2), 0x0000FFu) << "the next line starts in the new colour";
  EXPECT_EQ(std::string(console.GetLine(1)),
            "ab\x01\x01\x01\xFF"
            "cd")
      << "blue from the middle of the line";
  EXPECT_EQ(std::string(console.GetLine(0)), "4\x01\xFF\x01\x01") << "red, its zeros stored as 1";
  UIConsoleGadget fresh;
  fresh.Create(&window_, 2, 0, 0, font_, 20, 3, 0);
  fresh.PutString(0x00FF00, "x");
  EXPECT_EQ(std::string(fresh.GetLine(0)), "\x01\x01\xFF\x01x");
}

// Rows or columns of 0 or less (as a module may ask) are 1; the console still takes long text.
TEST_F(ConsoleTest, SizesBelowOneAreClamped) {
  struct size_case {
    int columns, rows;
  } cases[] = {{0, 4}, {10, 0}, {-5, -3}};
  for (const size_case& c : cases) {
    UIConsoleGadget console;
    console.Create(&window_, 1, 0, 0, font_, c.columns, c.rows, 0);
    EXPECT_GE(console.GetRows(), 1);
    EXPECT_GE(console.GetColumns(), 1);
    console.PutString(0xFFFFFF, std::string(400, 'x').c_str());
    console.PutString(0xFFFFFF, "one two three\nfour\n");
    for (int i = 0; i < console.GetRows(); i++) EXPECT_LT(strlen(console.GetLine(i)), 130u + console.GetColumns());
    console.Destroy();
  }
}

// The console window: black, the light green frame 3 pixels in, each line in its colour from the
// text margin (one and a half characters in, one and a half lines down).
TEST_F(ConsoleTest, ConsoleWindowByPixels) {
  UIConsole window;
  window.Create(40, 40, font_, 20, 4);
  EXPECT_EQ(window.W(), 23 * 8);
  EXPECT_EQ(window.H(), 7 * 11);
  window.PutString("green");
  window.PutString(0xFF0000, "\nred");
  ui_AddWindow(&window);
  UiScript script;
  script.Capture(1, "shot");
  script.RunPasses(2);
  const screen_image* shot = script.Captured("shot");
  ASSERT_NE(shot, nullptr);
  // Vertical lines land within a pixel of their x (the rasteriser's rule).
  EXPECT_TRUE(ProbePixel(*shot, 40 + 3, 40 + 30, 0x40FF40).empty() ||
              ProbePixel(*shot, 40 + 2, 40 + 30, 0x40FF40).empty())
      << "left edge of the frame";
  EXPECT_EQ(ProbePixel(*shot, 40 + 50, 40 + 3, 0x40FF40), "") << "top edge";
  EXPECT_EQ(ProbePixel(*shot, 40 + 1, 40 + 30, 0x000000), "") << "black outside the frame";
  EXPECT_EQ(ProbePixel(*shot, 40 + 12 + 3, 40 + 16 + 4, 0x00FF00), "") << "first line";
  EXPECT_EQ(ProbePixel(*shot, 40 + 12 + 3, 40 + 16 + 11 + 4, 0xFF0000), "") << "second line";
  EXPECT_EQ(ProbePixel(*shot, 40 + 12 + 3, 40 + 16 + 22 + 4, 0x000000), "") << "nothing on the third";
  ui_RemoveWindow(&window);
  window.Destroy();
}
