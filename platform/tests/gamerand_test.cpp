// Game random numbers and string helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gamerand.h"

namespace {

TEST(GameRand, SequenceFromSeed) {
  game_srand(1);
  // Reference: seed = seed * 214013 + 2531011, result (seed >> 16) & 0x7fff.
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int e : expected) EXPECT_EQ(game_rand(), e);

  // Restoring the seed repeats the sequence; negative seeds wrap like any other.
  for (int seed : {0, -1, 123456789, static_cast<int>(0x80000000u)}) {
    game_srand(seed);
    int a = game_rand(), b = game_rand();
    game_srand(seed);
    EXPECT_EQ(game_rand(), a);
    EXPECT_EQ(game_rand(), b);
    EXPECT_GE(a, 0);
    EXPECT_LE(a, 32767);
  }
}

TEST(CopyTrimmed, Cases) {
  struct Case {
    const char* src;
    size_t size;
    const char* out;
    size_t result;
  } cases[] = {
      {"   ", 16, "", 1},          {"", 16, "", 1}, {"  abc  ", 16, "abc", 3}, {"  abc  ", 3, "ab", 2},
      {"\t a b \n", 16, "a b", 3}, {"x", 1, "", 0},
  };
  for (const auto& c : cases) {
    char dest[16];
    memset(dest, '#', sizeof dest);
    EXPECT_EQ(CopyTrimmed(dest, c.src, c.size), c.result) << "[" << c.src << "] size " << c.size;
    EXPECT_STREQ(dest, c.out);
  }
  // Size 0 copies nothing at all.
  char untouched[2] = {'#', 0};
  EXPECT_EQ(CopyTrimmed(untouched, "abc", 0), 0u);
  EXPECT_EQ(untouched[0], '#');
  // Bytes above 127 are not white space and do not upset the test.
  char dest[8];
  EXPECT_EQ(CopyTrimmed(dest, " \xe9t\xe9 ", sizeof dest), 3u);
  EXPECT_STREQ(dest, "\xe9t\xe9");
}

TEST(SplitJoin, Cases) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitString("a;;b", ";"), (V{"a", "", "b"}));
  EXPECT_EQ(SplitString("", ";"), (V{""}));
  EXPECT_EQ(SplitString("a;", ";"), (V{"a", ""}));
  EXPECT_EQ(SplitString("a, b, c", ", "), (V{"a", "b", "c"}));
  EXPECT_EQ(SplitString("abc", ""), (V{"abc"}));
  EXPECT_EQ(JoinStrings({}, ";"), "");
  EXPECT_EQ(JoinStrings({"one"}, ";"), "one");
  EXPECT_EQ(JoinStrings({"a", "", "b"}, ", "), "a, , b");
  V parts = {"x", "", "y z"};
  EXPECT_EQ(SplitString(JoinStrings(parts, "|"), "|"), parts);
}

}  // namespace
