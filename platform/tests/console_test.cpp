// Dedicated-server console: the quiet driver, the line driver's editing rules and the text filter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/application.h"
#include "platform/console.h"

namespace {

// Tests the console's text filter and its drivers without a terminal: typed bytes go straight into
// console_LineFeedBytes, and finished lines come out through the driver's get_input. The filter
// shortens the text in place, so this helper returns only what stands before the new terminator.
// The line tests open and close the driver around each test, and the closed-console test relies on
// that. Standard output is captured because the drivers echo and announce themselves there.
std::string strip(std::string s) {
  console_StripText(s.data());
  return s.c_str();
}

TEST(ConsoleText, DropsColourCodesAndControlCharacters) {
  // A colour code is 0x01 and the three bytes after it; one cut short by the end of the text must
  // not carry the filter past the terminator. Newlines stay, other control characters go. Of an
  // escape sequence only the escape byte is dropped, and both bytes of the UTF-8 e-acute vanish.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text.", "plain text."},
      {"a\tb", "ab"},
      {std::string("red\x01\xff\x10\x10word"), "redword"},
      {std::string("cut\x01\x20"), "cut"},  // colour code at the very end
      {std::string("cut\x01"), "cut"},
      {"line\nnext", "line\nnext"},
      {"over\rwrite\b", "overwrite"},
      {"\x1b[2Jclear", "[2Jclear"},
      {"caf\xc3\xa9", "caf"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip(c.in), c.out);
}

class LineConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(console_Drivers[CONSOLE_LINE].open());
    console_DriverIndex = CONSOLE_LINE;
  }
  void TearDown() override { console_Drivers[CONSOLE_LINE].close(); }
  void type(const std::string& s) { console_LineFeedBytes(s.data(), static_cast<int>(s.size())); }
  std::string line() {
    char buf[256];
    return console_Drivers[CONSOLE_LINE].get_input(buf, sizeof buf) ? std::string(buf) : std::string("<none>");
  }
};

TEST_F(LineConsole, EditsAndDeliversLines) {
  ::testing::internal::CaptureStdout();
  type("say hi\n");
  EXPECT_EQ(line(), "say hi");
  EXPECT_EQ(line(), "<none>");  // a line is delivered once

  // Two backspaces take d and c away, then x follows: "abx".
  type("abcd\b\bx\n");
  EXPECT_EQ(line(), "abx");
  type("\x7f\x7fok\r");  // backspace on an empty line does nothing
  EXPECT_EQ(line(), "ok");

  type("\n");  // an empty line delivers nothing
  EXPECT_EQ(line(), "<none>");

  type("first\nsecond\n");  // a second line before the first was read replaces it
  EXPECT_EQ(line(), "second");

  // Both forms, escape with "[" and escape with "O", are swallowed with their final letter, so
  // neither A nor B reaches the line.
  type("up\x1b[Aarrow\x1bOB!\n");  // cursor keys are ignored
  EXPECT_EQ(line(), "uparrow!");

  type(std::string(100, 'k') + "\n");  // at most 78 characters
  EXPECT_EQ(line(), std::string(78, 'k'));
  std::string echoed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(echoed.find("say hi\n"), std::string::npos);
  // Erasing is echoed as back, space, back, which blanks the character on the screen.
  EXPECT_NE(echoed.find("\b \b"), std::string::npos);
}

TEST_F(LineConsole, SmallCallerBufferIsCut) {
  ::testing::internal::CaptureStdout();
  type("abcdef\n");
  char buf[4];
  EXPECT_TRUE(console_Drivers[CONSOLE_LINE].get_input(buf, sizeof buf));
  // Three characters and the terminator fill the four bytes.
  EXPECT_STREQ(buf, "abc");
  ::testing::internal::GetCapturedStdout();
}

TEST(QuietConsole, AnnouncesItselfAndTakesNoInput) {
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(console_Drivers[CONSOLE_QUIET].open());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Kestrun 3 Dedicated Server\nRunning in quiet mode.\n"
            "To Administer, you must telnet in to the dedicated server.\n");
  // The old contents show that get_input empties the buffer even when it has no line to give.
  char buf[8] = "junk";
  EXPECT_FALSE(console_Drivers[CONSOLE_QUIET].get_input(buf, sizeof buf));
  EXPECT_STREQ(buf, "");
}

TEST(ClosedConsole, GetInputEmptiesTheBuffer) {
  char buf[8] = "junk";
  EXPECT_FALSE(console_Drivers[CONSOLE_LINE].get_input(buf, sizeof buf));
  EXPECT_STREQ(buf, "");
}

}  // namespace
