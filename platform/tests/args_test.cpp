// Argument gathering and lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/args.h"

namespace {

// Feeds command lines to GatherArgs and checks the global table it fills, CommandArgs with
// TotalArgs entries, and the lookups made on it. The table outlives a test and GatherArgs appends
// to it, so this helper resets it first and returns a copy to compare. A line given as text leaves
// slot 0 empty and puts its first argument in slot 1, which lets FindArg use 0 for "not found".
std::vector<std::string> gather(const char* line) {
  ResetArgs();
  GatherArgs(line);
  std::vector<std::string> out;
  for (int i = 0; i < TotalArgs; i++) out.emplace_back(CommandArgs[i]);
  return out;
}

using Args = std::vector<std::string>;

TEST(GatherArgs, SplitsOneLine) {
  // Every single space ends an argument, so two in a row, or one at the end, give an empty one. A
  // quote counts only at an argument's start, and the space after a closing quote yields one more
  // empty entry. Tabs do not separate.
  struct Case {
    const char* line;
    Args expected;
  } cases[] = {
      {"", {"", ""}},
      {"-a -b", {"", "-a", "-b"}},
      {"-a  -b", {"", "-a", "", "-b"}},
      {"-a ", {"", "-a", ""}},
      {"\"two words\" -x", {"", "two words", "", "-x"}},
      {"\"quoted\"", {"", "quoted", ""}},
      {"a\"b c", {"", "a\"b", "c"}},
      {"tab\there", {"", "tab\there"}},
  };
  for (const auto& c : cases) EXPECT_EQ(gather(c.line), c.expected) << "line: [" << c.line << "]";
}

TEST(GatherArgs, TableNeverGrows) {
  std::string line;
  for (int i = 0; i < 40; i++) line += (i ? " a" : "a") + std::to_string(i);
  Args got = gather(line.c_str());
  // Slot 0 and a0 to a28 make 30 entries; a29 to a39 are dropped.
  ASSERT_EQ(got.size(), 30u);
  EXPECT_EQ(got[29], "a28");

  std::string long_arg(150, 'x');
  got = gather(long_arg.c_str());
  ASSERT_EQ(got.size(), 2u);
  // An argument keeps at most 99 characters.
  EXPECT_EQ(got[1], std::string(99, 'x'));
}

TEST(GatherArgs, SecondCallAppends) {
  gather("-a");
  GatherArgs("-b");
  // Slot 0, "-a" and "-b": the second call adds no empty slot of its own.
  ASSERT_EQ(TotalArgs, 3);
  EXPECT_STREQ(CommandArgs[2], "-b");
}

TEST(GatherArgs, VectorForm) {
  ResetArgs();
  char prog[] = "kestrun3", a[] = "-x";
  char* argv[] = {prog, a, nullptr};
  EXPECT_EQ(GatherArgs(argv), 2);
  EXPECT_STREQ(CommandArgs[0], "kestrun3");
  EXPECT_EQ(FindArg("-x"), 1);
}

TEST(FindArg, PrefixesAndCase) {
  gather("-NOINTRO --WINDOWED +LOGFILE LOGLEVEL - -- ++PLUS");
  // Case and one leading "-", "--" or "+" are ignored on both sides. Of "++PLUS" a plus remains,
  // so "-plus" misses it, while a bare "-" and "--" stay distinct.
  struct Case {
    const char* option;
    int index;
  } cases[] = {
      {"-nointro", 1},  {"nointro", 1}, {"--nointro", 1}, {"+nointro", 1}, {"-windowed", 2}, {"-logfile", 3},
      {"-loglevel", 4}, {"-", 5},       {"--", 6},        {"++plus", 7},   {"-plus", 0},     {"-missing", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FindArg(c.option), c.index) << c.option;
  EXPECT_EQ(FindArg(nullptr), 0);
}

TEST(FindArg, OneLetterFormsCompareExactly) {
  // The line is upper-cased before gathering, so the lower-case letters never match.
  gather("-W -M -FULLSCREEN");
  EXPECT_EQ(FindArgChar("-windowed", 'w'), 0);
  EXPECT_EQ(FindArgChar("-nogamma", 'M'), 2);
  // The letter 'f' plays no part here; the long name matches, and that comparison ignores case.
  EXPECT_EQ(FindArgChar("-fullscreen", 'f'), 3);
  gather("-w");
  EXPECT_EQ(FindArgChar("-windowed", 'w'), 1);
  gather("-wx");
  // The letter must be the whole argument after the dash.
  EXPECT_EQ(FindArgChar("-windowed", 'w'), 0);
}

TEST(GetArg, ValuesKeepTheirCaseAndNeverReadPastTheTable) {
  ResetArgs();
  // The two lines run in parallel: options are matched in the first, values are taken from the
  // second, so the path keeps its case.
  GatherArgs("-SETDIR /HOME/ME/DATA -LOGFILE", "-setdir /home/Me/Data -logfile");
  int i = FindArg("-setdir");
  ASSERT_EQ(i, 1);
  EXPECT_STREQ(GetArgValue(i), "/home/Me/Data");
  EXPECT_EQ(GetArg(0), nullptr);
  EXPECT_EQ(GetArg(TotalArgs), nullptr);
  EXPECT_EQ(GetArg(-1), nullptr);
  // An option given last has an empty value.
  EXPECT_STREQ(GetArgValue(FindArg("-logfile")), "");

  // The value slot of an option in the table's last entry lies outside the table.
  std::string line;
  // 28 fillers take slots 1 to 28, which puts "-last" in slot 29, the last of 30.
  for (int k = 0; k < 28; k++) line += (k ? " x" : "x");
  line += " -last";
  ResetArgs();
  GatherArgs(line.c_str());
  EXPECT_EQ(TotalArgs, 30);
  ASSERT_EQ(FindArg("-last"), 29);
  EXPECT_STREQ(GetArgValue(29), "");
}

}  // namespace
