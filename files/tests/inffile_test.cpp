// The keyword-file reader: tokenising, codes, definitions, headers, over-long lines and the three
// kinds of line end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "files/inffile.h"
#include "files/tests/files_fixture.h"

namespace {

// Stands in for a caller's keyword table. The code is the keyword's index in known, so "speed"
// gives 0 and "key" gives 4, and -1 means unknown. The expected results below are written with
// these indices, so reordering the table changes them all.
int lookup(const char* keyword) {
  static const char* const known[] = {"speed", "color", "a", "b", "key"};
  for (int i = 0; i < 5; i++)
    if (strcmp(keyword, known[i]) == 0) return i;
  // Returning the length makes the code show how many characters of an over-long keyword reached
  // the lookup.
  if (strncmp(keyword, "long", 4) == 0) return static_cast<int>(strlen(keyword));
  return -1;
}

// Every (code, value) that ParseKeyword gives for one line, up to the first negative code or 1024.
std::vector<std::pair<int, std::string>> parse_line(InfFile& inf) {
  std::vector<std::pair<int, std::string>> out;
  for (;;) {
    char value[INFFILE_VALUELEN];
    memset(value, 0, sizeof value);
    int code = inf.ParseKeyword(value);
    // An empty result carries no value worth comparing, so it is recorded as "" whatever the
    // buffer holds.
    out.emplace_back(code, code == INFFILE_EMPTY ? "" : value);
    if (code < 0 || code == INFFILE_SYMBOL) return out;
  }
}

using Results = std::vector<std::pair<int, std::string>>;

}  // namespace

// Each open() overwrites the same test.inf, so a test that needs two readers at once writes its
// own files instead.
class InfFileTest : public FilesTest {
 protected:
  // Writes the lines with the given line end and opens them.
  bool open(InfFile& inf, const std::vector<std::string>& lines, const std::string& eol = "\n",
            const char* header = nullptr, InfKeywordLookup fn = lookup) {
    std::string text;
    for (const std::string& l : lines) text += l + eol;
    dir_.write("test.inf", text);
    return inf.Open("./test.inf", header, fn);
  }
};

// All cases go into one file and are read back by one reader, one line per case, so their order
// matters: "#RED 255" must come before the line that uses #RED. An undefined name gives
// INFFILE_ERROR with the raw text, hash included, as the value.
TEST_F(InfFileTest, LinesGiveTheirCodesAndValues) {
  struct Case {
    std::string line;
    Results results;
  } cases[] = {
      {"", {{INFFILE_EMPTY, ""}}},
      {"   \t ", {{INFFILE_EMPTY, ""}}},
      {"=", {{INFFILE_EMPTY, ""}}},
      {"speed=5", {{0, "5"}, {INFFILE_EMPTY, ""}}},
      {"speed: 5", {{0, "5"}, {INFFILE_EMPTY, ""}}},
      {"speed 5", {{0, "5"}, {INFFILE_EMPTY, ""}}},
      {"speed:5", {{0, "5"}, {INFFILE_EMPTY, ""}}},
      {"key = value",
       {{4, "= value"}, {INFFILE_EMPTY, ""}}},  // one separator ends the keyword; the value starts after it
      {"a=1, b=2", {{2, "1"}, {3, "2"}, {INFFILE_EMPTY, ""}}},
      {"a=1;b=2;", {{2, "1"}, {3, "2"}, {INFFILE_EMPTY, ""}}},
      {"speed", {{0, ""}, {INFFILE_EMPTY, ""}}},
      {"unknown=1", {{-1, "1"}}},
      {"@include other", {{INFFILE_COMMAND, "other"}}},
      {"#RED 255", {{INFFILE_SYMBOL, "255"}}},
      {"color=#RED", {{1, "255"}, {INFFILE_EMPTY, ""}}},
      {"color=#BLUE", {{INFFILE_ERROR, "#BLUE"}}},
      {"color=#red", {{INFFILE_ERROR, "#red"}}},  // definitions compare exactly
  };
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(c.line);
  InfFile inf;
  ASSERT_TRUE(open(inf, lines));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A blank line still counts as a line: GetLine returns true for it, and only the end of the
    // file gives false.
    ASSERT_TRUE(inf.GetLine());
    EXPECT_EQ(parse_line(inf), c.results);
  }
  EXPECT_FALSE(inf.GetLine());
  EXPECT_EQ(inf.line_count, static_cast<int>(std::size(cases)));
}

// The blank line in the middle tells the line ends apart. If "\r\n" were taken as two ends, extra
// empty lines would appear and line_count would pass 3.
TEST_F(InfFileTest, EveryLineEndReadsAlike) {
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(eol)));
    InfFile inf;
    ASSERT_TRUE(open(inf, {"[controller settings]", "speed=1", "", "a=2, b=3"}, eol, "[controller settings]"));
    ASSERT_TRUE(inf.GetLine());
    EXPECT_EQ(parse_line(inf), (Results{{0, "1"}, {INFFILE_EMPTY, ""}}));
    ASSERT_TRUE(inf.GetLine());
    EXPECT_EQ(parse_line(inf), (Results{{INFFILE_EMPTY, ""}}));
    ASSERT_TRUE(inf.GetLine());
    EXPECT_EQ(parse_line(inf), (Results{{2, "2"}, {3, "3"}, {INFFILE_EMPTY, ""}}));
    EXPECT_FALSE(inf.GetLine());
    EXPECT_EQ(inf.line_count, 3);  // the header is not counted
  }
}

TEST_F(InfFileTest, HeadersAndOpening) {
  InfFile inf;
  EXPECT_FALSE(open(inf, {"[theme file]", "a=1"}, "\n", "[server config file]"));
  // A refused header leaves no file open, which lets the same object be opened again in the
  // following steps.
  EXPECT_EQ(inf.file, nullptr);
  EXPECT_FALSE(open(inf, {"[Theme File]"}, "\n", "[theme file]"));  // case matters
  EXPECT_FALSE(open(inf, {}, "\n", "[theme file]"));                // empty file
  EXPECT_FALSE(inf.Open("./missing.inf", nullptr, lookup));
  ASSERT_TRUE(open(inf, {"[theme file]", "a=1"}, "\n", "[theme file]"));
  EXPECT_FALSE(inf.Open("./test.inf", nullptr, lookup));  // already open
  // The refused second Open must not disturb the first: reading goes on after the header with
  // "a=1". Had the file been reopened without a header, "[theme file]" would come first.
  ASSERT_TRUE(inf.GetLine());
  EXPECT_EQ(parse_line(inf), (Results{{2, "1"}, {INFFILE_EMPTY, ""}}));
  inf.CloseFile();
  EXPECT_EQ(inf.file, nullptr);
  // Closing twice is allowed, and reading after a close reports the end instead of failing.
  inf.CloseFile();
  EXPECT_FALSE(inf.GetLine());
}

// Definitions and commands are recognised by their first character without asking the lookup, so
// they keep their own codes when it is null. An ordinary keyword still delivers its value.
TEST_F(InfFileTest, WithoutLookupEveryKeywordGivesNoLookup) {
  InfFile inf;
  ASSERT_TRUE(open(inf, {"speed=5", "#X 1", "@cmd"}, "\n", nullptr, nullptr));
  ASSERT_TRUE(inf.GetLine());
  EXPECT_EQ(parse_line(inf), (Results{{INFFILE_NO_LOOKUP, "5"}}));
  ASSERT_TRUE(inf.GetLine());
  EXPECT_EQ(parse_line(inf), (Results{{INFFILE_SYMBOL, "1"}}));
  ASSERT_TRUE(inf.GetLine());
  EXPECT_EQ(parse_line(inf), (Results{{INFFILE_COMMAND, ""}}));
}

// A value is expanded when its definition is read, so "#C #B" already reports "2". A repeated "#A
// 9" reports its own value as a symbol, yet later uses of #A still give the first one, "1".
TEST_F(InfFileTest, DefinitionsMadeAfterALookupAreKept) {
  InfFile inf;
  ASSERT_TRUE(open(inf, {"#A 1", "a=#A", "#B 2", "b=#B", "a=#A", "#C #B", "b=#C", "#A 9", "a=#A"}));
  Results got;
  while (inf.GetLine())
    for (const auto& r : parse_line(inf))
      if (r.first != INFFILE_EMPTY) got.push_back(r);
  EXPECT_EQ(got, (Results{{INFFILE_SYMBOL, "1"},
                          {2, "1"},
                          {INFFILE_SYMBOL, "2"},
                          {3, "2"},
                          {2, "1"},
                          {INFFILE_SYMBOL, "2"},
                          {3, "2"},
                          {INFFILE_SYMBOL, "9"},
                          {2, "1"}}));
  EXPECT_STREQ(inf.FindDefine("B"), "2");
  EXPECT_EQ(inf.FindDefine("D"), nullptr);
  inf.FreeDefines();
  EXPECT_EQ(inf.FindDefine("A"), nullptr);
}

// A hostile file with tens of thousands of definitions and uses must not stall the reader:
// lookups take near-constant time, and the first definition of a name still wins.
TEST_F(InfFileTest, ManyDefinitionsAndUsesStayFast) {
  // The uses run through the names backwards, from D49999 down to D0, so the order of definition
  // gives a search no help.
  constexpr int N = 50000;
  std::vector<std::string> lines;
  for (int i = 0; i < N; i++) lines.push_back("#D" + std::to_string(i) + " " + std::to_string(i));
  lines.push_back("#D7 changed");
  for (int i = 0; i < N; i++) lines.push_back("a=#D" + std::to_string(N - 1 - i));
  InfFile inf;
  ASSERT_TRUE(open(inf, lines));
  int symbols = 0, uses = 0;
  bool values_right = true;
  while (inf.GetLine()) {
    char value[INFFILE_VALUELEN];
    int code = inf.ParseKeyword(value);
    if (code == INFFILE_SYMBOL) symbols++;
    // The counter moves on with each use, so the first expects "49999" and the last "0", matching
    // the order in which the lines were added.
    if (code == 2) values_right &= std::to_string(N - 1 - uses++) == value;
  }
  // The repeated D7 is reported as a symbol too, hence one more than N, although its value stays
  // "7".
  EXPECT_EQ(symbols, N + 1);
  EXPECT_EQ(uses, N);
  EXPECT_TRUE(values_right);
  EXPECT_STREQ(inf.FindDefine("D7"), "7");
}

TEST_F(InfFileTest, OverLongLinesKeywordsAndValuesAreCut) {
  std::string long_line = "a=" + std::string(298, 'x');  // 300 characters
  std::string long_keyword = "long" + std::string(40, 'k') + "=1";
  std::string long_define = "#" + std::string(40, 'D') + " 7";
  InfFile inf;
  // The 253 y's make a line of exactly 255 characters, the longest that survives whole, beside the
  // 300-character line that does not.
  ASSERT_TRUE(open(inf, {long_line, "speed=2", long_keyword, "a=" + std::string(253, 'y'), long_define,
                         "a=#" + std::string(30, 'D')}));
  ASSERT_TRUE(inf.GetLine());
  // Of 300 characters 255 are kept: "a=" and 253 x's. The other 45 are dropped, not handed out as
  // a line of their own, so the next GetLine gives "speed=2".
  EXPECT_EQ(strlen(inf.line), 255u);
  EXPECT_EQ(parse_line(inf), (Results{{2, std::string(253, 'x')}, {INFFILE_EMPTY, ""}}));
  ASSERT_TRUE(inf.GetLine());
  EXPECT_EQ(parse_line(inf), (Results{{0, "2"}, {INFFILE_EMPTY, ""}}));
  ASSERT_TRUE(inf.GetLine());
  EXPECT_EQ(parse_line(inf), (Results{{31, "1"}, {INFFILE_EMPTY, ""}}));  // the lookup saw 31 characters
  ASSERT_TRUE(inf.GetLine());
  EXPECT_EQ(parse_line(inf), (Results{{2, std::string(253, 'y')}, {INFFILE_EMPTY, ""}}));
  ASSERT_TRUE(inf.GetLine());
  EXPECT_EQ(parse_line(inf), (Results{{INFFILE_SYMBOL, "7"}}));
  ASSERT_TRUE(inf.GetLine());
  EXPECT_EQ(parse_line(inf), (Results{{2, "7"}, {INFFILE_EMPTY, ""}}));  // the name was cut to 30 characters
  EXPECT_FALSE(inf.GetLine());
}

// The calls on the two readers alternate in the middle of a line, so each object must keep its own
// position. State shared between them would make one reader continue in the other's line.
TEST_F(InfFileTest, LastLineWithoutLineEndAndTwoReadersAtOnce) {
  dir_.write("one.inf", "a=1, b=2\nspeed=3");
  dir_.write("two.inf", "color=4, key=5");
  InfFile one, two;
  ASSERT_TRUE(one.Open("./one.inf", nullptr, lookup));
  ASSERT_TRUE(two.Open("./two.inf", nullptr, lookup));
  ASSERT_TRUE(one.GetLine());
  ASSERT_TRUE(two.GetLine());
  char v1[INFFILE_VALUELEN], v2[INFFILE_VALUELEN];
  EXPECT_EQ(one.ParseKeyword(v1), 2);
  EXPECT_EQ(two.ParseKeyword(v2), 1);
  EXPECT_EQ(one.ParseKeyword(v1), 3);
  EXPECT_STREQ(v1, "2");
  EXPECT_EQ(two.ParseKeyword(v2), 4);
  EXPECT_STREQ(v2, "5");
  ASSERT_TRUE(one.GetLine());
  EXPECT_EQ(one.ParseKeyword(v1), 0);
  EXPECT_STREQ(v1, "3");
  EXPECT_FALSE(one.GetLine());
}

TEST_F(InfFileTest, FailingStreamRaises) {
  // The archive is cut before the entry's data after it was mounted: the stream fails before the end.
  ASSERT_NE(mount_then_cut("b.hog", {ks_test::hog_text("broken.inf", std::string(50, 'x'))}, 68 + 48), 0);
  InfFile inf;
  ASSERT_TRUE(inf.Open("broken.inf", nullptr, lookup));
  // The error is thrown as a pointer, so a handler must catch cfile_error*, not a reference. A
  // plain false here would look like a normal end of file.
  EXPECT_THROW(inf.GetLine(), cfile_error*);
}
