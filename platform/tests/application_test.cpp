// The application object: flags, deferred work, delay, window rectangle and the console it opens.
#include <gtest/gtest.h>

#include <string>

#include "platform/application.h"
#include "platform/console.h"
#include "platform/timer.h"

namespace {

// Checks the application object through its public calls and the globals it sets: App,
// console_IsOpen and console_DriverIndex. The handler below records its calls in two globals,
// since defer takes a plain function pointer. The console tests create the object in an inner
// scope, so that its destruction closes the console before the checks that follow, and capture
// standard output to see what was printed.
int g_handler_calls = 0;
bool g_handler_arg = false;
void handler(bool active) {
  g_handler_calls++;
  g_handler_arg = active;
}

TEST(Application, DeferRunsTheHandler) {
  vkKSLnxApp app(APPFLAG_INTERACTIVE | APPFLAG_NOSHAREDMEM);
  EXPECT_EQ(App, &app);
  EXPECT_TRUE(app.active);
  EXPECT_EQ(app.flags(), APPFLAG_INTERACTIVE | APPFLAG_NOSHAREDMEM);
  EXPECT_FALSE(app.defer());
  g_handler_calls = 0;
  app.set_defer_handler(handler);
  EXPECT_TRUE(app.defer());
  EXPECT_EQ(g_handler_calls, 1);
  EXPECT_TRUE(g_handler_arg);
  app.set_defer_handler(nullptr);
  EXPECT_FALSE(app.defer());
  EXPECT_STREQ(app.get_app_name(), "Kestrun 3");
  EXPECT_FALSE(console_IsOpen);
}

TEST(Application, InfoAndWindowSize) {
  tLnxAppInfo in{APPFLAG_INTERACTIVE, 10, 20, 640, 480};
  vkLnxApplication app(&in);
  tLnxAppInfo out{};
  app.get_info(&out);
  EXPECT_EQ(out.flags, APPFLAG_INTERACTIVE);
  EXPECT_EQ(out.wnd_x, 10);
  EXPECT_EQ(out.wnd_h, 480);
  app.set_window_size(99, 99, 1024, 768);
  app.get_info(&out);
  // The size is taken over, but the position asked for, 99 and 99, is reported as 0 and 0.
  EXPECT_EQ(out.wnd_x, 0);
  EXPECT_EQ(out.wnd_y, 0);
  EXPECT_EQ(out.wnd_w, 1024);
  EXPECT_EQ(out.wnd_h, 768);
  // A null target must be tolerated; getting past this call is the whole check.
  app.get_info(nullptr);
}

TEST(Application, DelayTruncatesToMilliseconds) {
  vkLnxApplication app(0u);
  timer_Init();
  int64_t t0 = timer_GetMicroseconds();
  app.delay(-5.0f);
  app.delay(0.0005f);  // below a millisecond: no sleep
  int64_t t1 = timer_GetMicroseconds();
  app.delay(0.0015f);  // one millisecond
  int64_t t2 = timer_GetMicroseconds();
  // 0.0015 s is 1.5 ms, cut to 1 ms, hence at least 1000 microseconds. No upper bound is tested,
  // as a sleep may overrun on a busy machine.
  EXPECT_GE(t2 - t1, 1000);
  EXPECT_LT(t1 - t0, 1000000);  // a negative delay never blocks
}

TEST(Application, ServiceConsoleOpensQuietDriverAndClosesOnce) {
  ::testing::internal::CaptureStdout();
  {
    // With APPFLAG_SERVICE added the quiet driver is chosen; APPFLAG_CONSOLE alone gives the line
    // driver, as the next test shows.
    vkKSLnxApp app(APPFLAG_CONSOLE | APPFLAG_SERVICE);
    EXPECT_EQ(console_DriverIndex, CONSOLE_QUIET);
    EXPECT_TRUE(console_IsOpen);
    EXPECT_FALSE(app.defer());
  }
  EXPECT_FALSE(console_IsOpen);
  EXPECT_EQ(App, nullptr);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Running in quiet mode."), std::string::npos);
  // Messages to a closed console go nowhere.
  ::testing::internal::CaptureStdout();
  console_Printf("after close %d", 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(Application, LineConsolePrintsFilteredMessages) {
  ::testing::internal::CaptureStdout();
  {
    vkKSLnxApp app(APPFLAG_CONSOLE);
    EXPECT_EQ(console_DriverIndex, CONSOLE_LINE);
    ASSERT_TRUE(console_IsOpen);
    // The byte 0x01 starts a colour code and takes the three bytes after it along, so "Pilot" is
    // followed directly by X. The tab and carriage return are dropped too, leaving the one space
    // before "the".
    console_Printf("%s joined\t\r the game", "Pilot\x01\x10\x20\x30X");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "PilotX joined the game");
}

}  // namespace
