// Host-name lookups: "localhost" through the system's resolver, and through a resolver of the
// test's own (no name service asked) the waits, failures, cancels, replaced lookups and the bound
// on workers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <string>
#include <thread>

#include "net/networking.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "tests/support/output_capture.h"
#include "tests/support/udp_peer.h"

namespace {

// The test resolver: "<a>.<b>.<c>.<d>.test" resolves to that address at once, "<a>.<b>.<c>.<d>.slow"
// once released; any other name fails. It counts the calls of slow names and the workers inside
// them. (A worker of an earlier test may still come by with a name that is not slow.)
std::atomic<bool> g_released{false};
std::atomic<int> g_inside{0};
std::atomic<int> g_most_inside{0};
std::atomic<int> g_calls{0};

bool test_resolver(const char* name, uint32_t* address) {
  unsigned a, b, c, d;
  char tail[8] = "";
  if (sscanf(name, "%u.%u.%u.%u.%7s", &a, &b, &c, &d, tail) != 5) return false;
  const std::string kind = tail;
  if (kind == "slow") {
    g_calls++;
    const int inside = ++g_inside;
    for (int most = g_most_inside.load(); inside > most && !g_most_inside.compare_exchange_weak(most, inside);) {
    }
    while (!g_released.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    g_inside--;
  } else if (kind != "test") {
    return false;
  }
  *address = htonl(a << 24 | b << 16 | c << 8 | d);
  return true;
}

// Polls until the lookup ends (a result other than 0), at most 5 seconds.
int poll_until_done(uint32_t* address) {
  const int64_t end = timer_GetMilliseconds() + 5000;
  int r = 0;
  while ((r = nw_LookupHostAsync(address, NW_LOOKUP_POLL, nullptr)) == 0 && timer_GetMilliseconds() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return r;
}

void wait_for_inside(int n) {
  const int64_t end = timer_GetMilliseconds() + 5000;
  while (g_inside.load() < n && timer_GetMilliseconds() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class HostLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    g_released = false;
    g_most_inside = 0;
    g_calls = 0;
    nw_InstallTestResolver(test_resolver);
    uint32_t ignored = 0;
    nw_LookupHostAsync(&ignored, NW_LOOKUP_CANCEL, nullptr);
  }
  void TearDown() override {
    g_released = true;
    uint32_t ignored = 0;
    nw_LookupHostAsync(&ignored, NW_LOOKUP_CANCEL, nullptr);
    // Let the workers leave the resolver before the next test counts them.
    const int64_t end = timer_GetMilliseconds() + 5000;
    while (g_inside.load() > 0 && timer_GetMilliseconds() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    nw_InstallTestResolver(nullptr);
  }
};

TEST_F(HostLookup, LocalhostResolvesForReal) {
  nw_InstallTestResolver(nullptr);
  uint32_t address = 0;
  EXPECT_EQ(nw_LookupHostAsync(&address, NW_LOOKUP_START, "localhost"), 1);
  EXPECT_EQ(poll_until_done(&address), 1);
  EXPECT_EQ(address, ks_test::loopback_address());
  EXPECT_EQ(nw_LookupHostAsync(&address, NW_LOOKUP_POLL, nullptr), -1);
}

TEST_F(HostLookup, APollWaitsThenGivesTheAddressOnce) {
  uint32_t address = 0;
  EXPECT_EQ(nw_LookupHostAsync(&address, NW_LOOKUP_START, "10.1.2.3.slow"), 1);
  wait_for_inside(1);
  EXPECT_EQ(nw_LookupHostAsync(&address, NW_LOOKUP_POLL, nullptr), 0);
  EXPECT_EQ(address, 0u);
  const int threshold = Log_threshold;
  Log_threshold = KS_LOG_DEBUG;
  ks_test::OutputCapture out;
  g_released = true;
  EXPECT_EQ(poll_until_done(&address), 1);
  const std::string log = out.text();
  Log_threshold = threshold;
  EXPECT_EQ(address, htonl(0x0A010203));
  EXPECT_NE(log.find("IPLOOKUP: [10.1.2.3.slow] is 10.1.2.3 ..."), std::string::npos) << log;
  EXPECT_EQ(nw_LookupHostAsync(&address, NW_LOOKUP_POLL, nullptr), -1);
}

TEST_F(HostLookup, FailuresCancelsAndOtherCommands) {
  uint32_t address = 7;
  struct step {
    const char* what;
    int command;
    const char* name;
    bool wait;  // poll until the worker ends
    int result;
  };
  // Each row runs after the rows above it; the resolver answers at once.
  g_released = true;
  const step steps[] = {
      {"poll without a lookup", NW_LOOKUP_POLL, nullptr, false, -1},
      {"cancel without a lookup", NW_LOOKUP_CANCEL, nullptr, false, -2},
      {"unknown command 5", 5, "1.2.3.4.test", false, -2},
      {"start an unknown name", NW_LOOKUP_START, "nowhere.invalid", false, 1},
      {"its failure", NW_LOOKUP_POLL, nullptr, true, -1},
      {"reported once", NW_LOOKUP_POLL, nullptr, false, -1},
      {"start a good name", NW_LOOKUP_START, "1.2.3.4.test", false, 1},
      {"cancel it", NW_LOOKUP_CANCEL, nullptr, false, -2},
      {"nothing left to poll", NW_LOOKUP_POLL, nullptr, false, -1},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.wait ? poll_until_done(&address) : nw_LookupHostAsync(&address, s.command, s.name), s.result);
  }
  EXPECT_EQ(address, 7u);

  // Names the name service cannot take fail at once, without a worker.
  const int calls = g_calls.load();
  const std::string too_long(254, 'a');
  for (const char* name : {"", static_cast<const char*>(nullptr), too_long.c_str()}) {
    EXPECT_EQ(nw_LookupHostAsync(&address, NW_LOOKUP_START, name), 1);
    EXPECT_EQ(nw_LookupHostAsync(&address, NW_LOOKUP_POLL, nullptr), -1);
  }
  EXPECT_EQ(g_calls.load(), calls);
}

TEST_F(HostLookup, ANewerLookupReplacesTheOlder) {
  uint32_t address = 0;
  nw_LookupHostAsync(&address, NW_LOOKUP_START, "10.0.0.1.slow");
  wait_for_inside(1);
  // The name is copied: the caller's text may go.
  std::string name = "10.0.0.2.slow";
  nw_LookupHostAsync(&address, NW_LOOKUP_START, name.c_str());
  name.assign(name.size(), 'x');
  wait_for_inside(2);
  g_released = true;
  EXPECT_EQ(poll_until_done(&address), 1);
  EXPECT_EQ(address, htonl(0x0A000002));
  EXPECT_EQ(nw_LookupHostAsync(&address, NW_LOOKUP_POLL, nullptr), -1);
}

TEST_F(HostLookup, AtMostFourWorkersRunAndTheNewestWaitsItsTurn) {
  uint32_t address = 0;
  // Four lookups, each inside the name service before the next starts (a worker skips a lookup
  // abandoned before it began), then two more while all four workers are busy.
  for (int i = 1; i <= 6; i++) {
    const std::string name = "10.0.0." + std::to_string(i) + ".slow";
    nw_LookupHostAsync(&address, NW_LOOKUP_START, name.c_str());
    if (i <= NW_MAX_LOOKUP_WORKERS) wait_for_inside(i);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g_most_inside.load(), NW_MAX_LOOKUP_WORKERS);
  EXPECT_EQ(nw_LookupHostAsync(&address, NW_LOOKUP_POLL, nullptr), 0);
  g_released = true;
  // The sixth waited for a worker; the fifth was abandoned before one came free.
  EXPECT_EQ(poll_until_done(&address), 1);
  EXPECT_EQ(address, htonl(0x0A000006));
  EXPECT_EQ(g_most_inside.load(), NW_MAX_LOOKUP_WORKERS);
  EXPECT_EQ(g_calls.load(), NW_MAX_LOOKUP_WORKERS + 1);
}

}  // namespace
