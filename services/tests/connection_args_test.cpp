// The command-line shortcuts that load a fixed connection module and connect at once.
#include <gtest/gtest.h>

#include <string>

#include "platform/args.h"
#include "services/connection_module.h"
#include "services/tests/module_fixture.h"

namespace {

using services_test::ModuleWorld;

// Both tests set a command line with args(), call a shortcut and read the globals it leaves:
// Connect_address, Connect_port and Multi_game_ready.
class ConnectionShortcuts : public ModuleWorld {
 protected:
  void TearDown() override {
    // The module and the arguments are dropped before the base class takes its world down, so a
    // loaded library or an option such as -directip does not carry over into the next test.
    FreeMultiDLL();
    ResetArgs();
    ModuleWorld::TearDown();
  }
  void args(const char* line) {
    ResetArgs();
    GatherArgs(line, line);
  }
};

TEST_F(ConnectionShortcuts, CopyHostAndPortAndAskTheirModuleToConnect) {
  // One library is installed under three file names. conn_record takes a path, so the call count
  // shows which of the three a shortcut loaded.
  const std::string modules[] = {install("ks_conn_module_full", "online/Tessarin Online.ksc"),
                                 install("ks_conn_module_full", "online/Direct TCP~IP.ksc"),
                                 install("ks_conn_module_full", "online/Orvale Online.ksc")};
  const struct {
    const char* line;
    int (*shortcut)();
    int module;  // index into modules
    const char* host;
    const char* port;
  } cases[] = {
      {"kestrun3 -tqr 10.0.0.7:3000", LoadTrackerConnectionFromArgs, 0, "10.0.0.7", "3000"},
      {"kestrun3 -tqr 10.0.0.7 -port 3000", LoadTrackerConnectionFromArgs, 0, "10.0.0.7", "3000"},
      {"kestrun3 -tqr 10.0.0.7", LoadTrackerConnectionFromArgs, 0, "10.0.0.7", ""},
      {"kestrun3 -directip 10.0.0.5:2092", LoadDirectIPConnectionFromArgs, 1, "10.0.0.5", "2092"},
      {"kestrun3 -directip Host.Example", LoadDirectIPConnectionFromArgs, 1, "Host.Example", ""},
      {"kestrun3 -directip 10.0.0.5:2092 +ip 10.1.1.1 --port 7", LoadDirectIPConnectionFromArgs, 1, "10.1.1.1", "7"},
      {"kestrun3 -heat 10.0.0.9:99", LoadThirdServiceConnectionFromArgs, 2, "10.0.0.9", "99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    args(c.line);
    auto* record = conn_record(modules[c.module]);
    ASSERT_NE(record, nullptr);
    // Several cases share a module, so only the increase by one is checked, not the total.
    const int calls_before = record->calls;
    // A value left from before must not come back as the answer: 5 goes in and 0 is expected.
    Multi_game_ready = 5;
    EXPECT_EQ(c.shortcut(), 0);  // the test module joins nothing
    EXPECT_STREQ(Connect_address, c.host);
    EXPECT_STREQ(Connect_port, c.port);
    ASSERT_EQ(record->calls, calls_before + 1);
    EXPECT_EQ(record->call[record->calls - 1], MULTI_CALL_CONNECT);
  }
}

TEST_F(ConnectionShortcuts, AbsentOptionOrMissingModuleAnswersZero) {
  args("kestrun3 -mission arena.mnk");
  Multi_game_ready = 3;
  EXPECT_EQ(LoadDirectIPConnectionFromArgs(), 0);
  // The 3 set above is cleared even though the option is absent and no module is called.
  EXPECT_EQ(Multi_game_ready, 0);
  EXPECT_EQ(LoadTrackerConnectionFromArgs(), 0);
  EXPECT_FALSE(MultiDLLLoaded());
  // No module file in "online": nothing is loaded, and values too long are cut to their buffers
  // and logged.
  args(("kestrun3 -directip " + std::string(70, 'h') + ":1").c_str());
  ks_test::ConsoleTap tap;
  EXPECT_EQ(LoadDirectIPConnectionFromArgs(), 0);
  EXPECT_NE(tap.take().find("A connection value of 70 characters was cut to 63."), std::string::npos);
  EXPECT_FALSE(MultiDLLLoaded());
  // The value is split at the colon before it is cut: 70 letters shrink to the 63 that fit beside
  // the terminator, and the port "1" behind them survives.
  EXPECT_EQ(std::string(Connect_address), std::string(CONNECT_ADDRESS_LEN - 1, 'h'));
  EXPECT_STREQ(Connect_port, "1");
  args(("kestrun3 -directip h:" + std::string(80, '9')).c_str());
  EXPECT_EQ(LoadDirectIPConnectionFromArgs(), 0);
  EXPECT_STREQ(Connect_address, "h");
  EXPECT_EQ(std::string(Connect_port), std::string(CONNECT_PORT_LEN - 1, '9'));
  EXPECT_NE(tap.take().find("A connection value of 80 characters was cut to 55."), std::string::npos);
}

}  // namespace
