// String files and tables: line classes, escapes, entries per language with the fallback to
// language 0, the three kinds of line end, and the global table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "files/stringtable.h"
#include "files/tests/files_fixture.h"

namespace {

std::string join_lines(const std::vector<std::string>& lines, const std::string& eol) {
  std::string s;
  for (const std::string& l : lines) s += l + eol;
  return s;
}

std::vector<std::string> table_texts(char** table, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; i++) out.push_back(table[i] ? table[i] : "<null>");
  return out;
}

}  // namespace

class StringTableTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    saved_language_ = GetLanguage();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
  }
  void TearDown() override {
    SetLanguage(saved_language_);
    FilesTest::TearDown();
  }
  // Loads a file into a table; the texts, or {"<false>"} when CreateStringTable failed.
  std::vector<std::string> load(const char* name) {
    char** table = nullptr;
    int count = -1;
    bool ok = CreateStringTable(name, &table, &count);
    std::vector<std::string> texts = table_texts(table, count);
    FreeStringTable(table, count);
    if (!ok) texts.insert(texts.begin(), "<false>");
    return texts;
  }

 private:
  int saved_language_ = -1;
};

TEST(StringLines, ClassesAndTags) {
  struct Case {
    const char* line;
    int cls;
    const char* after_tag;
  } cases[] = {
      {"!=!Hello", 0, "Hello"},   {"!G!Hallo", 1, "Hallo"},       {"!S!Hola", 2, "Hola"},
      {"!I!Ciao", 3, "Ciao"},     {"!F!Salut", 4, "Salut"},       {"!/!", STRLINE_END, ""},
      {"", STRLINE_EMPTY, ""},    {" ", STRLINE_TEXT, " "},       {"!g!lower", STRLINE_TEXT, "!g!lower"},
      {"!=", STRLINE_TEXT, "!="}, {"text", STRLINE_TEXT, "text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ClassifyStringLine(c.line), c.cls);
    EXPECT_STREQ(SkipLanguageTag(c.line), c.after_tag);
  }
}

TEST(StringLines, Escapes) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},        {R"(say \"hi\")", "say \"hi\""},    {R"(a\nb\Nc)", "a\nb\nc"},
      {R"(a\rb\Rc)", "a\rb\rc"}, {R"(a\tb\Tc)", "a\tb\tc"},          {R"(back\\slash)", "back\\slash"},
      {R"(\65\66)", "AB"},       {R"(\321x)", std::string("\x41x")},  // 321 mod 256 = 65
      {R"(\0065)", "A"},                                              // every digit is consumed
      {R"(cut\0here)", "cut"},                                        // code 0 ends the text
      {R"(cut\256here)", "cut"},                                      // 256 mod 256 = 0
      {"end\\", "end"},                                               // a backslash at the end
      {R"(\q\%)", "q%"},                                              // unknown escapes give the character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::vector<char> buf(c.in.begin(), c.in.end());
    buf.push_back(0);
    EXPECT_EQ(std::string(UnescapeString(buf.data())), c.out);
  }
}

TEST(StringLines, FileNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"KS.STR", "ks.str"},
      {"Level_Names.Str", "level_names.str"},
      {"Data\\Missions\\PACK.STR", "Data\\Missions\\pack.str"},
      {"Data/Sub/X.STR", "Data/Sub/x.str"},
      {"C:KS.STR", "C:/ks.str"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeStringFileName(c.in), c.out) << c.in;
}

TEST_F(StringTableTest, EntriesOfEachLanguageInEveryLineEnd) {
  std::vector<std::string> lines = {
      "; a comment before the first tag",
      "!=!Hello",
      "World",
      "",
      " ",
      "!G!Hallo",
      "Welt",
      "!/!",
      "outside any entry",
      "!=!Second",
      "!G!Zweite",
      "!=!Third\\tend",
      "!/!",
      "!=!",
  };
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(eol)));
    dir_.write("Strings.STR", join_lines(lines, eol));
    SetLanguage(0);
    EXPECT_EQ(load("strings.str"), (std::vector<std::string>{"Hello\nWorld\n ", "Second", "Third\tend", ""}));
    SetLanguage(1);
    EXPECT_EQ(load("STRINGS.STR"), (std::vector<std::string>{"Hallo\nWelt", "Zweite"}));
    EXPECT_EQ(GetLanguage(), 1);
  }
}

TEST_F(StringTableTest, MissingLanguageFallsBackToLanguageZeroForThatFileOnly) {
  dir_.write("only0.str", "!=!One\n!=!Two\n");
  SetLanguage(3);
  OutputCapture out;
  EXPECT_EQ(load("only0.str"), (std::vector<std::string>{"One", "Two"}));
  EXPECT_NE(out.text().find("String Table (only0.str) loaded with 2 strings"), std::string::npos);
  EXPECT_EQ(GetLanguage(), 3);
}

TEST_F(StringTableTest, FilesWithoutEntriesOrMissing) {
  dir_.write("none.str", "just text\n!G!only language one\n");
  SetLanguage(0);
  {
    OutputCapture out;
    EXPECT_EQ(load("none.str"), std::vector<std::string>{});
    EXPECT_NE(out.text().find("Localization: Warning, 0 strings found in none.str"), std::string::npos);
  }
  SetLanguage(2);
  EXPECT_EQ(load("none.str"), std::vector<std::string>{});  // language 2 has none, nor has 0
  EXPECT_EQ(GetLanguage(), 2);

  char** table = reinterpret_cast<char**>(1);
  int count = 7;
  EXPECT_FALSE(CreateStringTable("missing.str", &table, &count));
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(CreateStringTable(nullptr, &table, &count));
  FreeStringTable(nullptr, 3);
}

TEST_F(StringTableTest, OverLongLinesAreCut) {
  std::string long_text(9000, 'x');
  dir_.write("long.str", "!=!" + long_text + "\n!=!" + std::string(1100, 'y') + "\n!=!short\n");
  SetLanguage(0);
  std::vector<std::string> texts = load("long.str");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], std::string(8191 - 3, 'x'));
  EXPECT_EQ(texts[1], std::string(1100, 'y'));
  EXPECT_EQ(texts[2], "short");
}

TEST_F(StringTableTest, ReadErrorRaisesAndLeaksNothing) {
  ASSERT_NE(mount_then_cut("s.hog", {ks_test::hog_text("broken.str", std::string(40, 'x'))}, 68 + 48), 0);
  char** table = nullptr;
  int count = 0;
  SetLanguage(0);
  EXPECT_THROW(CreateStringTable("broken.str", &table, &count), cfile_error*);
  EXPECT_EQ(GetLanguage(), 0);
}

TEST_F(StringTableTest, GlobalTableLoadsOnce) {
  // The global table loads once per process: a repeated run of this test finds it loaded.
  bool first_run = String_table_count == 0;
  dir_.write("KS.STR", "!=!Zero\n!S!Cero\n!/!\n!=!\n!S!\n!=!Two\n!S!Dos\n");
  SetLanguage(2);
  EXPECT_EQ(CountGlobalStrings(), 3);
  if (first_run) {
    EXPECT_STREQ(GetTableString(0), "!!ERROR MISSING STRING!!");
    EXPECT_EQ(LoadGlobalStringTable(), 3);
  }
  EXPECT_EQ(GetLanguage(), 2);
  EXPECT_STREQ(GetTableString(0), "Cero");
  EXPECT_STREQ(GetTableString(1), "");
  EXPECT_STREQ(GetTableString(2), "Dos");
  EXPECT_STREQ(GetTableString(3), "!!ERROR MISSING STRING!!");
  EXPECT_STREQ(GetTableString(-1), "!!ERROR MISSING STRING!!");
  // Messages that must read well without the table take their built-in words where it has none.
  EXPECT_STREQ(TableText(0, "built in"), "Cero");
  for (int missing : {1, 3, -1, 1000}) EXPECT_STREQ(TableText(missing, "built in"), "built in") << missing;
  dir_.write("KS.STR", "!=!Changed\n");
  EXPECT_EQ(LoadGlobalStringTable(), 0);
  EXPECT_STREQ(GetTableString(0), "Cero");
  EXPECT_EQ(String_table_count, 3);
}

static int g_missing_calls = 0;
static int g_missing_last = -2;

// A number the code reads without a text (outside the table, or the stand-in "String <n>" a table
// writes where it has no words) is logged once per number, naming it, and goes to the handler every
// time; a built-in fallback takes the stand-in's place. Texts of their own, empty ones included,
// are no fault.
TEST_F(StringTableTest, NumbersWithoutATextAreReportedOnceAndGoToTheHandler) {
  // The same global table as GlobalTableLoadsOnce, whichever of the two runs first.
  SetLanguage(2);
  if (String_table_count == 0) {
    dir_.write("KS.STR", "!=!Zero\n!S!Cero\n!/!\n!=!\n!S!\n!=!Two\n!S!Dos\n");
    ASSERT_EQ(LoadGlobalStringTable(), 3);
  }
  ASSERT_GE(String_table_count, 3);
  char* kept = String_table[1];
  String_table[1] = strdup("String 1");
  g_missing_calls = 0;
  SetMissingStringHandler([](int index) {
    g_missing_calls++;
    g_missing_last = index;
  });
  {
    OutputCapture out;
    EXPECT_STREQ(GetTableString(0), "Cero");
    EXPECT_STREQ(GetTableString(1), "String 1");
    EXPECT_STREQ(GetTableString(1), "String 1");
    EXPECT_STREQ(TableText(1, "built in"), "built in");
    EXPECT_EQ(g_missing_calls, 3);
    EXPECT_EQ(g_missing_last, 1);
    EXPECT_STREQ(GetTableString(String_table_count + 5), "!!ERROR MISSING STRING!!");
    EXPECT_EQ(g_missing_last, String_table_count + 5);
    const std::string log = out.text();
    const std::string line = "The string table has no text for number 1 (reads \"String 1\")";
    // Once per process: a repeated run of this test finds number 1 told already.
    static bool told_before = false;
    const size_t first = log.find(line);
    if (!told_before) EXPECT_NE(first, std::string::npos) << log;
    if (first != std::string::npos) EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once: " << log;
    told_before = true;
    EXPECT_EQ(log.find("number 0 "), std::string::npos) << log;
  }
  SetMissingStringHandler(nullptr);
  free(String_table[1]);
  String_table[1] = kept;
  // A text that merely starts with the word, or names another number, is a text.
  for (const char* text : {"String theory", "String 2", "String 1 and more"}) {
    String_table[1] = strdup(text);
    g_missing_calls = 0;
    SetMissingStringHandler([](int) { g_missing_calls++; });
    EXPECT_STREQ(GetTableString(1), text);
    EXPECT_EQ(g_missing_calls, 0) << text;
    SetMissingStringHandler(nullptr);
    free(String_table[1]);
  }
  String_table[1] = kept;
}

// A table text takes the name only where its one "%s" stands; any other shape is never used as a
// format and gives way to the fallback.
TEST(FormatTableText, OnlyOneStringConversion) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Saved %s.", "Saved a.png."},       {"100%% of %s", "100% of a.png"}, {"%s", "a.png"},
      {"no conversion", "Fallback a.png"}, {"%s and %s", "Fallback a.png"},  {"%d items in %s", "Fallback a.png"},
      {"%n%s", "Fallback a.png"},          {"trailing %", "Fallback a.png"}, {nullptr, "Fallback a.png"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatTableText(c.text, "Fallback %s", "a.png"), c.expected) << (c.text ? c.text : "null");
}

// A table text is a format only when its conversions are exactly the kinds the caller passes, in
// order; TableFormat gives the fallback otherwise, also for a number outside the table.
TEST(StringFormatTakes, ConversionsMustMatchTheArguments) {
  struct Case {
    const char* format;
    const char* kinds;
    bool takes;
  } cases[] = {
      {"%d shields", "d", true}, {"%d.%d", "dd", true}, {"%05.1f %s", "fs", true}, {"100%% %i", "d", true},
      {"no numbers", "", true},  {"%s", "d", false},    {"%d %d", "d", false},     {"%d", "dd", false},
      {"%d%n", "d", false},      {"%ld", "d", false},   {"%x", "d", false},        {"trailing %", "", false},
      {"%.*d", "d", false},      {nullptr, "d", false}, {"%d", nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringFormatTakes(c.format, c.kinds), c.takes) << (c.format ? c.format : "null");

  // A table of its own for a moment; the global one (when loaded) is put back.
  char one[] = "Got %d";
  char two[] = "Got %s";
  char* table[] = {one, two};
  char** const saved = String_table;
  const int saved_count = String_table_count;
  String_table = table;
  String_table_count = 2;
  EXPECT_STREQ(TableFormat(0, "d", "fallback %d"), "Got %d");
  EXPECT_STREQ(TableFormat(1, "d", "fallback %d"), "fallback %d");
  EXPECT_STREQ(TableFormat(2, "d", "fallback %d"), "fallback %d");
  String_table = saved;
  String_table_count = saved_count;
}
