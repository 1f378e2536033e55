// Timer readings and the log: thresholds, severity letters and the record layout.
#include <gtest/gtest.h>

#include <string>

#include "platform/log.h"
#include "platform/timer.h"
#include "platform/winmain.h"

namespace {

// True when line reads "YYYY-MM-DD HH:MM:SS.mmm <sev> [tid] [func@line] <message>".
bool record_matches(const std::string& out, const std::string& sev, const std::string& func,
                    const std::string& message) {
  std::size_t end = out.find(message + "\n");
  if (end == std::string::npos) return false;
  std::size_t start = out.rfind('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  std::string line = out.substr(start, end - start);
  if (line.size() < 24) return false;
  const char* shape = "dddd-dd-dd dd:dd:dd.ddd ";
  for (int i = 0; i < 24; i++) {
    if (shape[i] == 'd' ? !isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
  }
  std::string rest = line.substr(24);
  std::string padded = sev + std::string(sev.size() < 5 ? 5 - sev.size() : 0, ' ') + " [";
  if (rest.compare(0, padded.size(), padded) != 0) return false;
  std::size_t tid_end = rest.find("] [", padded.size());
  if (tid_end == std::string::npos || tid_end == padded.size()) return false;
  for (std::size_t i = padded.size(); i < tid_end; i++)
    if (!isdigit(static_cast<unsigned char>(rest[i]))) return false;
  std::string tail = rest.substr(tid_end + 3);
  return tail.rfind(func + "@", 0) == 0 && tail.find("] ") != std::string::npos;
}

TEST(Timer, ReadingsAdvanceFromTheStartPoint) {
  timer_Init();
  int64_t ms0 = timer_GetMilliseconds();
  EXPECT_LT(ms0, 1000);
  timer_SleepMs(0);
  timer_SleepMs(-10);
  timer_SleepMs(20);
  int64_t us = timer_GetMicroseconds();
  EXPECT_GE(us, 20000);
  EXPECT_GE(timer_GetMilliseconds(), 20);
  float s = timer_GetSeconds();
  EXPECT_GE(s, 0.02f);
  EXPECT_LT(s, 60.0f);
}

TEST(Log, SeverityFromFirstLetter) {
  struct Case {
    const char* text;
    int level;
  } cases[] = {{"D", 5}, {"debug", 5}, {"E", 2}, {"F", 1}, {"I", 4}, {"V", 6},   {"VERBOSE", 6},
               {"v", 6}, {"W", 3},     {"X", 0}, {"", 0},  {"1", 0}, {"\xc4", 0}};
  for (const auto& c : cases) EXPECT_EQ(LogLevelFromLetter(c.text), c.level) << c.text;
  EXPECT_EQ(LogLevelFromLetter(nullptr), 0);
}

TEST(Log, ThresholdAndRecordLayout) {
  int saved = Log_threshold;
  Log_threshold = KS_LOG_WARNING;
  ::testing::internal::CaptureStdout();
  LOG_INFO("hidden %d", 1);
  LOG_WARNING("shown %s", "warning");
  LOG_FATAL("shown fatal");
  Log_threshold = KS_LOG_NONE;
  LOG_FATAL("never");
  std::string out = ::testing::internal::GetCapturedStdout();
  Log_threshold = saved;

  EXPECT_EQ(out.find("hidden"), std::string::npos);
  EXPECT_EQ(out.find("never"), std::string::npos);
  EXPECT_TRUE(record_matches(out, "WARN", "TestBody", "shown warning")) << out;
  EXPECT_TRUE(record_matches(out, "FATAL", "TestBody", "shown fatal")) << out;
  EXPECT_FALSE(record_matches(out, "INFO", "TestBody", "shown fatal")) << out;
}

TEST(Log, ArgumentsAreNotEvaluatedBelowTheThreshold) {
  int saved = Log_threshold;
  Log_threshold = KS_LOG_INFO;
  int evaluated = 0;
  LOG_DEBUG("%d", ++evaluated);
  Log_threshold = saved;
  EXPECT_EQ(evaluated, 0);
}

TEST(CommandLine, JoinQuotesArgumentsWithSpaces) {
  char a0[] = "kestrun3", a1[] = "-setdir", a2[] = "/data/My Games", a3[] = "-x";
  char* argv[] = {a0, a1, a2, a3};
  EXPECT_EQ(ks_JoinCommandLine(4, argv), "-setdir \"/data/My Games\" -x");
  EXPECT_EQ(ks_JoinCommandLine(1, argv), "");
}

}  // namespace
