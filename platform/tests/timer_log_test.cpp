// Timer readings and the log: thresholds, severity letters and the record layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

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

// A kind of record that repeats is let through once a period, and the one let through after a
// pause hands over the count held back; a clock that went back (a new run) lets it through at once.
TEST(Log, RepeatedRecordsPassOnceAPeriodWithTheCountLeftOut) {
  log_repeat kind{1.0f, 0, 0, false, false, nullptr};
  const struct {
    float now;
    bool due;
    int left_out;  // handed over when due
  } steps[] = {{10.0f, true, 0},  {10.0f, false, 0}, {10.5f, false, 0}, {10.99f, false, 0},
               {11.0f, true, 3},  {11.2f, false, 0}, {15.0f, true, 1},  {16.5f, true, 0},
               {16.6f, false, 0}, {3.0f, true, 1},   {3.5f, false, 0}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.now);
    int left_out = -1;
    EXPECT_EQ(log_RepeatDue(&kind, s.now, &left_out), s.due);
    EXPECT_EQ(left_out, s.due ? s.left_out : -1);
  }

  // Checked every frame, the end of a burst is reported once its period is over, and that report
  // takes the period: what comes next waits for the following one.
  log_repeat burst{10.0f, 0, 0, false, false, nullptr};
  EXPECT_EQ(log_RepeatOverdue(&burst, 0.0f), 0) << "nothing was ever left out";
  EXPECT_TRUE(log_RepeatDue(&burst, 0.0f, nullptr));
  for (int i = 0; i < 98; i++) EXPECT_FALSE(log_RepeatDue(&burst, 0.1f * i, nullptr));
  EXPECT_EQ(log_RepeatOverdue(&burst, 9.9f), 0);
  EXPECT_EQ(log_RepeatOverdue(&burst, 10.0f), 98);
  EXPECT_EQ(log_RepeatOverdue(&burst, 10.1f), 0);
  EXPECT_FALSE(log_RepeatDue(&burst, 15.0f, nullptr));
  EXPECT_EQ(log_RepeatOverdue(&burst, 19.0f), 0);
  EXPECT_EQ(log_RepeatOverdue(&burst, 20.0f), 1);
}

int64_t g_log_clock_ns = 0;

// The macro's records on the log's clock: one a second from its call site, with the count; a kind
// forgotten is written again at once.
TEST(Log, AWarningEveryFrameIsWrittenOnceASecond) {
  static const timer_test_clock clock{[] { return g_log_clock_ns; }, nullptr};
  timer_InstallTestClock(&clock);
  const int saved = Log_threshold;
  Log_threshold = KS_LOG_WARNING;
  log_ForgetRepeats();
  ::testing::internal::CaptureStdout();
  // A frame every 15 ms for 2.2 seconds: a second after a record written falls between two frames.
  for (int frame = 0; frame < 150; frame++) {
    g_log_clock_ns = 7'000'000'000 + int64_t{frame} * 15'000'000;
    LOG_WARNING_EVERY(1.0f, "Too many collisions for %s!", "player");
  }
  log_ForgetRepeats();
  LOG_WARNING_EVERY(1.0f, "Too many collisions for %s!", "player");
  Log_threshold = KS_LOG_ERROR;
  g_log_clock_ns += 5'000'000'000;
  LOG_WARNING_EVERY(1.0f, "Below the threshold %d", 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  Log_threshold = saved;
  timer_InstallTestClock(nullptr);

  std::vector<std::string> messages;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    messages.push_back(line.substr(line.find("] ", line.find("] [") + 3) + 2));
  EXPECT_EQ(
      messages,
      (std::vector<std::string>{
          "Too many collisions for player!", "Too many collisions for player! (and 66 more since the last such line)",
          "Too many collisions for player! (and 66 more since the last such line)", "Too many collisions for player!"}))
      << out;
  EXPECT_TRUE(record_matches(out, "WARN", "TestBody", "Too many collisions for player!")) << out;
}

TEST(CommandLine, JoinQuotesArgumentsWithSpaces) {
  char a0[] = "kestrun3", a1[] = "-setdir", a2[] = "/data/My Games", a3[] = "-x";
  char* argv[] = {a0, a1, a2, a3};
  EXPECT_EQ(ks_JoinCommandLine(4, argv), "-setdir \"/data/My Games\" -x");
  EXPECT_EQ(ks_JoinCommandLine(1, argv), "");
}

}  // namespace
