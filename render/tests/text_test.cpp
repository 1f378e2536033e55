// Text output without drawing: the bytes of queued commands and of the reset queue, the queue's
// limit, the formatting calls, text widths and heights in the current font and with the template
// metrics (codes, tabs, kerning, scale, cut codes), word wrapping, and the word filter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/grfont.h"
#include "render/grfont_local.h"
#include "render/grtext.h"
#include "render/grtext_local.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/tempdir.h"

using ks_test::FontDesc;

namespace {

std::vector<uint8_t> queue() {
  int size = 0;
  const uint8_t* bytes = grtext_QueueBytes(&size);
  return std::vector<uint8_t>(bytes, bytes + size);
}

// The queue after the reset commands.
std::vector<uint8_t> queued() {
  std::vector<uint8_t> q = queue();
  return std::vector<uint8_t>(q.begin() + 16, q.end());
}

// A proportional font of ' '..'z' whose character c is 3 + c % 4 wide (space 3, 'A' 4, 'B' 5,
// 'V' 5), 10 high, with the pairs (A, V) -2 and (T, o) -1.
FontDesc metrics_spec() {
  FontDesc s;
  s.flags = 2 | 4;
  s.first = ' ';
  s.last = 'z';
  s.height = 10;
  for (int c = s.first; c <= s.last; c++) s.widths.push_back(static_cast<int16_t>(3 + c % 4));
  s.kerning = {{'A', 'V', 0xFE}, {'T', 'o', 0xFF}};
  return s;
}

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::InitBitmapsOnce();
    grfont_Init();
    grtext_Reset();
    grtext_SetClipWindow(0, 0, 640, 480);
    grtext_SetWordFilter(0);
    font_ = load(metrics_spec(), "metrics.fnt");
    ASSERT_GE(font_, 0);
    grtext_SetFont(font_);
    grtext_Reset();
  }
  void TearDown() override {
    grtext_Reset();
    grtext_SetWordFilter(0);
    grfont_FreeAll();
  }
  int load(const FontDesc& desc, const std::string& name) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(ks_test::WriteFontFile(path, desc));
    return grfont_Load(path.c_str());
  }
  ks_test::TempDir dir_;
  int font_ = -1;
};

TEST_F(TextTest, ResetQueueHoldsFlagsAndColour) {
  grtext_SetColor(0x112233);
  grtext_SetAlpha(7);
  grtext_SetScale(3);
  grtext_Puts(1, 2, "text");
  grtext_Reset();
  EXPECT_EQ(queue(), (std::vector<uint8_t>{7, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(grtext_GetColor(), 0);
  EXPECT_EQ(grtext_GetAlpha(), 255);
  EXPECT_EQ(grtext_GetLineHeight(), 10);  // scale 1 again
  EXPECT_EQ(grtext_GetFont(), font_);     // the font stays
  int left, right;
  grtext_GetClipWindow(&left, nullptr, &right, nullptr);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 640);
}

TEST_F(TextTest, CommandBytes) {
  grtext_SetColor(0x123456);
  grtext_QueueColor(0xABCDEF);
  grtext_SetFont(3);
  grtext_SetAlpha(0x80);
  grtext_PutChar(-5, 300, 'Z');
  grtext_SetFlags(3);
  grtext_SetScale(1.5f);
  const int offset = grtext_Puts(100, -2, "Hi");
  const std::vector<uint8_t> want = {2, 0,    0,    0,    0x56, 0x34, 0x12, 0,         // colour
                                     3, 0,    0,    0,    0xEF, 0xCD, 0xAB, 0,         // colour, current unchanged
                                     4, 0,    0,    0,    3,    0,    0,    0,         // font
                                     5, 0x80,                                          // alpha
                                     6, 0,    0xFB, 0xFF, 0x2C, 0x01, 'Z',  0,         // character
                                     7, 0,    0,    0,    3,    0,    0,    0,         // flags
                                     8, 0,    0,    0,    0,    0,    0xC0, 0x3F,      // scale 1.5
                                     1, 0,    100,  0,    0xFE, 0xFF, 'H',  'i',  0};  // string
  EXPECT_EQ(queued(), want);
  EXPECT_EQ(offset, 16 + static_cast<int>(want.size()));
  EXPECT_EQ(grtext_GetColor(), 0x123456);
  EXPECT_EQ(grtext_GetAlpha(), 0x80);
  EXPECT_EQ(grtext_GetFont(), 3);
}

// A command that does not fit is dropped whole; the queue never grows past its size, and a
// command that fills it exactly still goes in.
TEST_F(TextTest, QueueLimit) {
  const std::string line(993, 'x');  // 1000 bytes a command
  int last = 16;
  for (int i = 0; i < 16; i++) last = grtext_Puts(0, 0, line.c_str());
  EXPECT_EQ(last, 16016);
  const std::string rest(16384 - 16016 - 7, 'y');
  EXPECT_EQ(grtext_Puts(0, 0, (rest + "z").c_str()), 16016);  // one byte too many
  EXPECT_EQ(grtext_Puts(0, 0, rest.c_str()), GRTEXT_QUEUE_SIZE);
  grtext_SetAlpha(1);
  grtext_SetColor(0x00FF00);
  grtext_PutChar(0, 0, 'a');
  EXPECT_EQ(queue().size(), static_cast<size_t>(GRTEXT_QUEUE_SIZE));
  EXPECT_EQ(grtext_GetColor(), 0x00FF00);  // the current values still change
  grtext_Reset();
  EXPECT_EQ(grtext_Puts(0, 0, "again"), 16 + 12);
}

TEST_F(TextTest, PrintfFormatsAndCentres) {
  grtext_Printf(5, 6, "%d-%s", 42, "x");
  EXPECT_EQ(queued(), (std::vector<uint8_t>{1, 0, 5, 0, 6, 0, '4', '2', '-', 'x', 0}));
  grtext_Reset();
  const std::string longer(600, 'w');
  grtext_Printf(0, 0, "%s", longer.c_str());
  EXPECT_EQ(queued().size(), 6u + GRTEXT_FORMAT_SIZE);  // 511 characters and the NUL
  grtext_Reset();

  // "AB" is 10 wide: its centre lands on the clip window's centre.
  grtext_SetClipWindow(100, 0, 301, 480);
  grtext_CenteredPrintf(0, 7, "%s", "AB");
  grtext_CenteredPrintf(-3, 7, "AB");
  const std::vector<uint8_t> q = queued();
  EXPECT_EQ(q[2] | q[3] << 8, 100 + 100 - 5);
  EXPECT_EQ(q[11] | q[12] << 8, 100 + 100 - 5 - 3);
}

TEST_F(TextTest, TextWidth) {
  struct Case {
    const char* text;
    int width;
  } cases[] = {
      {"", 0},
      {"A", 4},
      {"AB", 10},  // 4 + 1 + 5
      {"AV", 8},   // kerning -2
      {"\x01\x10\x20\x30"
       "A",
       4},            // a colour code takes no room
      {"A\nBB", 11},  // the widest line
      {"\x02\x05"
       "A",
       24},              // position 4 x 5
      {"\tA", 20},       // tab stop at 4 x (3 + 1)
      {"A\x01\x10", 4},  // a cut colour code ends the text
      {"A\x02", 4},      // so does a position code at the end
      {"A\x7f", 5},      // outside the font: 0 wide, the spacing still counts
      {"a", 4},          // inside the font: its own width
  };
  for (const Case& c : cases) EXPECT_EQ(grtext_GetTextWidth(c.text), c.width) << c.text;
  EXPECT_EQ(grtext_GetTextWidth(nullptr), 0);
  EXPECT_EQ(grtext_GetCharWidth('B'), 5);

  grtext_SetScale(2);
  EXPECT_EQ(grtext_GetTextWidth("AB"), 19);  // 8 + 1 + 10; spacing and kerning unscaled
  EXPECT_EQ(grtext_GetTextWidth("AV"), 17);
  EXPECT_EQ(grtext_GetCharWidth('B'), 10);
  grtext_SetScale(1);

  grtext_SetFont(-1);
  EXPECT_EQ(grtext_GetTextWidth("AB"), 0);
  EXPECT_EQ(grtext_GetLineHeight(), 0);
}

// Tracking -1 leaves no spacing; at a small scale the space is 0 wide, so tab stops are 0 apart:
// a tab then moves nothing instead of dividing by zero.
TEST_F(TextTest, ZeroTabWidthMovesNothing) {
  FontDesc s = metrics_spec();
  s.flags |= 0x20;
  s.tracking = -1;
  const int f = load(s, "tight.fnt");
  ASSERT_GE(f, 0);
  grtext_SetFont(f);
  grtext_SetScale(0.2f);
  EXPECT_EQ(grtext_GetTextWidth("\t\tA"), 0);
  grtext_SetScale(1);
  EXPECT_EQ(grtext_GetTextWidth("\tA"), 12 + 4 - 0);  // stops every 3 x 4 pixels, no spacing
}

TEST_F(TextTest, TextHeight) {
  struct Case {
    const char* text;
    int height;
  } cases[] = {
      {"", 11},
      {"A", 11},
      {"A\nB", 22},
      {"A\n", 22},
      {"\n\n", 33},
      {"\x01\x0a\x0a\x0a"
       "A",
       11},  // colour bytes of 10 do not start lines
  };
  for (const Case& c : cases) EXPECT_EQ(grtext_GetTextHeight(c.text), c.height) << c.text;
  grtext_SetScale(1.5f);
  EXPECT_EQ(grtext_GetTextHeight("A\nB"), 32);
  EXPECT_EQ(grtext_GetLineHeight(), 15);
}

TEST_F(TextTest, TemplateMetrics) {
  FontDesc s = metrics_spec();
  s.last = 'Z';  // upper case only
  s.widths.resize('Z' - ' ' + 1);
  s.kerning = {{'A', 'V', 0xFD}};
  const std::string path = dir_.file("hud.fnt");
  ASSERT_TRUE(ks_test::WriteFontFile(path, s));
  ASSERT_TRUE(grfont_LoadTemplate(path.c_str()));
  grtext_SetScale(3);  // the template is never scaled
  struct Case {
    const char* text;
    int width;
  } cases[] = {{"AV", 7}, {"av", 7}, {"a\x7f", 5}, {"\tA", 20}, {"A\nAB", 10}};
  for (const Case& c : cases) EXPECT_EQ(grtext_GetTextWidthTemplate(c.text), c.width) << c.text;
  EXPECT_EQ(grtext_GetTextHeightTemplate("A\nB"), 22);
  Font_template.loaded = true;
  FreeFontTemplate();
}

TEST_F(TextTest, WrapToWidth) {
  FontDesc s;
  s.width = 5;  // 6 pixels a character with the spacing
  s.first = 1;
  s.last = 126;
  const int f = load(s, "fixed.fnt");
  ASSERT_GE(f, 0);
  struct Case {
    const char* text;
    int width;
    const char* wrapped;
  } cases[] = {
      {"aaa bbb ccc", 40, "aaa\nbbb\nccc"},
      {"aaa bbb ccc", 48, "aaa bbb\nccc"},
      {"aaaaaaaaaa", 20, "aaaaaaaaaa"},  // a word wider than the width stays whole
      {"aaaaaaaaaa b", 20, "aaaaaaaaaa\nb"},
      {"aa bb", 100, "aa bb"},
      {"a b c", 0, "a\nb\nc"},
      {"aaa\nbbb ccc", 40, "aaa\nbbb\nccc"},
      {"\x01   aaa bbb", 30, "\x01   aaa\nbbb"},  // spaces inside a colour code are colour
  };
  for (const Case& c : cases) {
    std::vector<char> out(strlen(c.text) + 1, '?');
    grtext_WrapTextToWidth(c.text, out.data(), c.width, f);
    EXPECT_STREQ(out.data(), c.wrapped) << c.text << " at " << c.width;
  }
  char untouched[4] = "abc";
  grtext_WrapTextToWidth("", untouched, 10, f);
  grtext_WrapTextToWidth(nullptr, untouched, 10, f);
  grtext_WrapTextToWidth("x", nullptr, 10, f);
  EXPECT_STREQ(untouched, "abc");
}

TEST_F(TextTest, WordFilter) {
  grtext_UnscrambleWordList();
  const std::string first = grtext_FilterWord(0);
  grtext_UnscrambleWordList();  // a second call changes nothing
  EXPECT_EQ(first, grtext_FilterWord(0));
  for (int i = 0; i < GRTEXT_FILTER_WORDS; i++) {
    const std::string w = grtext_FilterWord(i);
    EXPECT_FALSE(w.empty());
    for (char c : w) EXPECT_TRUE(c >= 'a' && c <= 'z') << w;
  }
  EXPECT_EQ(first, "fuck");

  const char text[] = "What the FuCk, fuck!";
  auto queued_text = [] {
    const std::vector<uint8_t> q = queued();
    return std::string(q.begin() + 6, q.end() - 1);
  };
  grtext_Puts(0, 0, text);
  EXPECT_EQ(queued_text(), text);  // filter off
  grtext_Reset();
  grtext_SetWordFilter(1);
  grtext_Puts(0, 0, text);
  // Each masked character becomes "#!&@&#%*"[its code & 7]: 'F' and 'f' give '%', 'u' '#', 'C',
  // 'c' and 'k' '@'.
  EXPECT_EQ(queued_text(), "What the %#@@, %#@@!");
  EXPECT_STREQ(text, "What the FuCk, fuck!");

  grtext_Reset();
  const std::string far = std::string(125, '.') + "fuck";  // starts inside the 127, ends outside
  grtext_Puts(0, 0, far.c_str());
  EXPECT_EQ(queued_text(), far);
  grtext_Reset();
  const std::string near = std::string(123, '.') + "fuck";
  grtext_Puts(0, 0, near.c_str());
  EXPECT_EQ(queued_text(), std::string(123, '.') + "%#@@");
}

// A word whose characters mask to themselves ('!' & 7 picks '!') must not keep the filter busy.
TEST_F(TextTest, WordFilterEndsOnSelfMaskingWords) {
  grtext_UnscrambleWordList();
  char* slot = const_cast<char*>(grtext_FilterWord(9));
  char saved[GRTEXT_FILTER_SLOT];
  memcpy(saved, slot, sizeof saved);
  memcpy(slot, "!!\0", 3);
  grtext_SetWordFilter(1);
  grtext_Puts(0, 0, "wow!!!!");
  const std::vector<uint8_t> q = queued();
  EXPECT_EQ(std::string(q.begin() + 6, q.end() - 1), "wow!!!!");
  memcpy(slot, saved, sizeof saved);
}

// The masks one word leaves are searched by the words after it: a word made of mask characters
// is found where an earlier word was masked into it, though the text never held it.
TEST_F(TextTest, WordFilterSearchesTheMasksItWrote) {
  grtext_UnscrambleWordList();
  char* slot = const_cast<char*>(grtext_FilterWord(9));
  char saved[GRTEXT_FILTER_SLOT];
  memcpy(saved, slot, sizeof saved);
  memcpy(slot, "%#\0", 3);
  grtext_SetWordFilter(1);
  grtext_Puts(0, 0, "a fuck");
  const std::vector<uint8_t> q = queued();
  // "fuck" becomes "%#@@", whose "%#" becomes "#@" ('%' & 7 is 5, '#' & 7 is 3).
  EXPECT_EQ(std::string(q.begin() + 6, q.end() - 1), "a #@@@");
  memcpy(slot, saved, sizeof saved);
}

}  // namespace
