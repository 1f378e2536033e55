// The dedicated server's remote console over real TCP on 127.0.0.1: logins, refusals, the limits on
// clients, line editing, and output to consoles that come and go. The frames are run by the test,
// on the test clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/dedicated.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "services/dedicated.h"
#include "services/game_module.h"
#include "services/services_local.h"
#include "tests/support/console_tap.h"
#include "tests/support/free_port.h"
#include "tests/support/process.h"

namespace {

int64_t g_now_ns = 0;
int64_t test_now() { return g_now_ns; }
void at(double seconds) { g_now_ns = static_cast<int64_t>(seconds * 1e9); }

// One operator's TCP connection, blocking, with reads that wait a little for the server's answer.
class Operator {
 public:
  explicit Operator(int port, const char* from = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  }
  ~Operator() {
    if (fd_ >= 0) close(fd_);
  }
  Operator(const Operator&) = delete;
  Operator& operator=(const Operator&) = delete;

  bool connected() const { return connected_; }
  void type(const std::string& text) {
    ASSERT_EQ(send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
  }
  // Everything the server has sent so far; closed() tells whether it then closed the connection.
  std::string received() {
    std::string got;
    char buffer[8192];
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) {
        closed_ = n == 0 || errno == ECONNRESET;
        break;
      }
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  bool closed() const { return closed_; }
  // Whether the server has closed the connection by now, without waiting (what it sent is read and
  // dropped).
  bool gone() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) continue;
      if (n == 0 || errno == ECONNRESET) closed_ = true;
      return closed_;
    }
  }
  // Leaves at once, with a reset instead of an orderly close.
  void vanish() {
    linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

// The server echoes nothing of what is typed (the client's own terminal shows it) and sends text
// lines ended by CR LF, never a NUL.
const std::string PROMPT = "Password: ";
// The answer to the password: the console's message of the login, which every logged-in client sees.
const std::string LOGGED_IN = "Remote console 127.0.0.1 logged in.\r\n";
// A connection past its address's share of those not logged in is refused with this line.
const std::string TRY_AGAIN =
    "Too many connections from your address are waiting to log in; try again when one has closed.\r\n";
// A silent connection whose place a newer one from its address took is told so.
const std::string REPLACED =
    "Remote console 127.0.0.1 closed. (replaced: a newer connection from this address took its place)\r\n";
// A connection from an address refused after a wrong password is told so.
const std::string STILL_REFUSED = "Your address is refused for a while after a wrong password; try again later.\r\n";

class RemoteConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    static const timer_test_clock clock{test_now, nullptr};
    timer_InstallTestClock(&clock);
    at(100);
    Dedicated_server = true;
    Netgame = netgame_info{};
    port_ = ks_test::FreeTcpPort();
    Dedicated_remote_console_port = port_;
    Dedicated_allow_remote_console = 0;
    snprintf(Dedicated_console_password, sizeof Dedicated_console_password, "%s", "sesame");
    InitDedicatedSocket();
  }
  void TearDown() override {
    CloseDedicatedSocket();
    Dedicated_server = false;
    Dedicated_console_password[0] = 0;
    Dedicated_remote_console_port = 2092;
    timer_InstallTestClock(nullptr);
  }
  // One server frame's remote-console work; what the server printed meanwhile.
  std::string frame() {
    ks_test::ConsoleTap tap;
    ListenDedicatedSocket();
    ReadRemoteConsoles();
    return tap.take();
  }
  // A client taken through the password.
  void log_in(Operator& op) {
    frame();
    ASSERT_EQ(op.received(), PROMPT);
    op.type("sesame\r\n");
    frame();
    ASSERT_EQ(op.received(), LOGGED_IN);
  }
  int port_ = 0;
};

TEST_F(RemoteConsole, LoginRefusalsCommandsAndLogout) {
  Operator wrong(port_);
  const std::string accepted = frame();
  EXPECT_NE(accepted.find("Remote console connection from 127.0.0.1."), std::string::npos) << accepted;
  EXPECT_EQ(wrong.received(), PROMPT);
  wrong.type("guess\r\n");
  const std::string failed = frame();
  EXPECT_EQ(wrong.received(), "Remote console 127.0.0.1 closed. (wrong password)\r\n");
  EXPECT_TRUE(wrong.closed());
  EXPECT_NE(failed.find("Wrong remote console password from 127.0.0.1."), std::string::npos) << failed;
  EXPECT_NE(failed.find("Remote console 127.0.0.1 closed."), std::string::npos) << failed;
  EXPECT_EQ(failed.find("guess"), std::string::npos) << "a guess is never printed";

  // The address is refused for a second after a wrong password, then twice as long after the next.
  const struct {
    double time;
    bool prompted;
  } reconnects[] = {{100.5, false}, {101.0, true}};
  for (const auto& r : reconnects) {
    SCOPED_TRACE(r.time);
    at(r.time);
    Operator again(port_);
    frame();
    EXPECT_EQ(again.received(), r.prompted ? PROMPT : STILL_REFUSED);
    EXPECT_NE(again.closed(), r.prompted);
    if (r.prompted) {
      again.type("sesam\r\n");
      frame();
      EXPECT_TRUE((again.received(), again.closed()));
    }
  }
  at(102.9);
  {
    Operator early(port_);
    frame();
    EXPECT_EQ(early.received(), STILL_REFUSED) << "the second refusal lasts 2 s";
  }
  at(103.0);
  Operator op(port_);
  log_in(op);

  op.type("PPS 20\r\n");
  const std::string printed = frame();
  EXPECT_EQ(op.received(), "[127.0.0.1] PPS 20\r\nPPS cannot be set from the console.\r\n");
  EXPECT_NE(printed.find("[127.0.0.1] PPS 20\nPPS cannot be set from the console.\n"), std::string::npos) << printed;

  op.type("LogOut\r\n");
  const std::string gone = frame();
  EXPECT_EQ(op.received(), "Remote console 127.0.0.1 closed. (logout)\r\n");
  EXPECT_TRUE(op.closed());
  EXPECT_NE(gone.find("Remote console 127.0.0.1 closed."), std::string::npos) << gone;
  EXPECT_EQ(Remote_consoles, nullptr);
}

TEST_F(RemoteConsole, OtherHostsAreRefusedAndANinthOperatorWhileEightAreLoggedIn) {
  {
    Operator elsewhere(port_, "127.0.0.2");
    ASSERT_TRUE(elsewhere.connected());
    const std::string printed = frame();
    EXPECT_EQ(elsewhere.received(), "");
    EXPECT_TRUE(elsewhere.closed());
    EXPECT_NE(printed.find("Refused a remote console from 127.0.0.2."), std::string::npos) << printed;
  }
  std::vector<std::unique_ptr<Operator>> ops;
  for (int i = 0; i < REMOTE_CONSOLE_MAX_CLIENTS; i++) {
    ops.push_back(std::make_unique<Operator>(port_));
    log_in(*ops.back());
  }
  Operator ninth(port_);
  frame();
  EXPECT_EQ(ninth.received(), "");
  EXPECT_TRUE(ninth.closed());
}

// Connections that never log in cannot lock the operator out for good: one address keeps at most a
// few of them, newer ones being told to try again, and they close when their login time is over; on
// a full server the address holding the most of them gives way.
TEST_F(RemoteConsole, IdleConnectionsGiveWayToTheOperator) {
  std::vector<std::unique_ptr<Operator>> idle;
  for (int i = 0; i < 8; i++) {
    idle.push_back(std::make_unique<Operator>(port_));
    frame();
  }
  for (size_t i = 0; i < idle.size(); i++) {
    SCOPED_TRACE(i);
    const bool kept = i < REMOTE_CONSOLE_WAITING_PER_ADDRESS;
    EXPECT_EQ(idle[i]->received(), kept ? PROMPT : TRY_AGAIN);
    EXPECT_NE(idle[i]->closed(), kept) << "the earliest keep their places";
  }
  {
    Operator early(port_);
    frame();
    EXPECT_EQ(early.received(), TRY_AGAIN);
  }
  at(100 + REMOTE_CONSOLE_LOGIN_SECONDS);
  frame();
  Operator op(port_);
  log_in(op);
  for (size_t i = 0; i < REMOTE_CONSOLE_WAITING_PER_ADDRESS; i++) {
    idle[i]->received();
    EXPECT_TRUE(idle[i]->closed());
  }

  // From several addresses the idle connections fill the server; a new one still gets in.
  std::vector<std::unique_ptr<Operator>> others;
  Dedicated_allow_remote_console = 1;
  for (int i = 0; i < REMOTE_CONSOLE_MAX_CLIENTS; i++) {
    others.push_back(std::make_unique<Operator>(port_, ("127.0.0." + std::to_string(10 + i)).c_str()));
    frame();
  }
  Operator second(port_, "127.0.0.9");
  frame();
  EXPECT_EQ(second.received(), PROMPT);
  second.type("sesame\n");
  frame();
  EXPECT_EQ(second.received(), "Remote console 127.0.0.9 logged in.\r\n");
  EXPECT_EQ(op.received().find('\0'), std::string::npos);
  EXPECT_FALSE(op.closed()) << "a logged-in operator is never pushed out";
}

// The operator's telnet sends his password only when he presses Enter, so for seconds his
// connection looks as idle as any other: the connections his address opens meanwhile do not take
// his place while he is silent for less than REMOTE_CONSOLE_QUIET_SECONDS, nor ever once he types;
// the flood's own places change hands at most once every REMOTE_CONSOLE_REPLACE_SECONDS.
TEST_F(RemoteConsole, AnOperatorTypingWhileHisAddressFloodsLogsIn) {
  Operator op(port_);
  frame();
  EXPECT_EQ(op.received(), PROMPT);
  std::vector<std::unique_ptr<Operator>> flood;
  for (int i = 1; i <= 20; i++) {  // five a second for four seconds
    at(100 + 0.2 * i);
    flood.push_back(std::make_unique<Operator>(port_));
    if (i == 10) op.type("sesa");  // a client that sends keys as they are typed
    frame();
  }
  op.type("me\r\n");
  frame();
  EXPECT_EQ(op.received(), LOGGED_IN);
  EXPECT_FALSE(op.closed());
  int prompted = 0, replaced = 0;
  for (auto& f : flood) {
    const std::string got = f->received();
    if (got == PROMPT) {
      prompted++;
      EXPECT_FALSE(f->closed());
    } else if (got == PROMPT + REPLACED) {
      replaced++;
      EXPECT_TRUE(f->closed());
    } else {
      EXPECT_EQ(got, TRY_AGAIN);
      EXPECT_TRUE(f->closed());
    }
  }
  EXPECT_EQ(prompted, REMOTE_CONSOLE_WAITING_PER_ADDRESS - 1) << "the address's other places";
  EXPECT_EQ(replaced, 1) << "the flood's oldest gave way once, 2.5 s after it came";
}

// A process on the operator's address holds three connections that never log in and opens a new one
// whenever the server closes one (at their 10 s, or to make way). The operator, coming 3 s after
// the process reopened them and again 4 s after, gets in at once and logs in two seconds later; the process's refused connections
// show on the server's console, one line for each burst of them.
TEST_F(RemoteConsole, ConnectionsHeldIdleFromHisAddressLetTheOperatorIn) {
  std::vector<std::unique_ptr<Operator>> held;
  std::string printed;
  double t = 100;
  // One server frame at t; then the process reopens what the server closed.
  auto step = [&] {
    at(t);
    printed += frame();
    for (auto& h : held)
      if (h->gone()) h = std::make_unique<Operator>(port_);
  };
  for (int i = 0; i < REMOTE_CONSOLE_WAITING_PER_ADDRESS; i++) {
    held.push_back(std::make_unique<Operator>(port_));
    step();
  }
  for (const double arrival : {113.5, 125.5}) {
    SCOPED_TRACE(arrival);
    for (; t < arrival; t += 0.5) step();
    Operator op(port_);
    step();
    EXPECT_EQ(op.received(), PROMPT);
    for (const double typed = t + 2; t < typed;) {
      t += 0.5;
      step();
    }
    op.type("sesame\r\n");
    step();
    EXPECT_EQ(op.received(), LOGGED_IN);
    EXPECT_FALSE(op.closed());
    op.type("logout\r\n");
    t += 0.5;
    step();
    const std::string last = op.received();
    EXPECT_TRUE(op.closed());
    EXPECT_TRUE(last.ends_with("Remote console 127.0.0.1 closed. (logout)\r\n")) << last;
  }
  const std::string refused = "Remote console from 127.0.0.1 refused: 3 of its connections are waiting to log in";
  size_t lines = 0;
  for (size_t at = printed.find(refused); at != std::string::npos; at = printed.find(refused, at + 1)) lines++;
  EXPECT_EQ(lines, 2u) << printed;
  EXPECT_NE(printed.find(" more refused since the last such line)"), std::string::npos) << printed;
}

// Every close line says why, on the server's console and to the client, which reads it last before
// the close; only a client that left or broke reads nothing more.
TEST_F(RemoteConsole, CloseLinesNameTheirReasons) {
  std::vector<std::unique_ptr<Operator>> held;
  auto connect = [&](const char* from = "127.0.0.1") -> Operator& {
    held.push_back(std::make_unique<Operator>(port_, from));
    return *held.back();
  };
  const struct {
    const char* reason;
    // Brings one connection to its close; that connection and what the closing frame printed.
    std::function<std::pair<Operator*, std::string>()> close;
    std::string line;    // the close line, as printed
    bool told;           // the closed client receives the line
    std::string before;  // what the client reads before it
  } cases[] = {
      {"wrong password",
       [&] {
         Operator& c = connect();
         frame();
         c.received();
         c.type("guess\r\n");
         return std::make_pair(&c, frame());
       },
       "Remote console 127.0.0.1 closed. (wrong password)", true, ""},
      {"idle",
       [&] {
         Operator& c = connect();
         frame();
         c.received();
         at(100 + REMOTE_CONSOLE_LOGIN_SECONDS);
         return std::make_pair(&c, frame());
       },
       "Remote console 127.0.0.1 closed. (idle: not logged in within 10 seconds)", true, ""},
      {"evicted",
       [&] {
         // 127.0.0.2 holds the most connections waiting when 127.0.0.3 comes to the full server.
         Dedicated_allow_remote_console = 1;
         Operator& oldest = connect("127.0.0.2");
         frame();
         oldest.received();
         for (int i = 1; i < REMOTE_CONSOLE_WAITING_PER_ADDRESS; i++) {
           connect("127.0.0.2");
           frame();
         }
         while (static_cast<int>(held.size()) < REMOTE_CONSOLE_MAX_CLIENTS) log_in(connect());
         connect("127.0.0.3");
         return std::make_pair(&oldest, frame());
       },
       "Remote console 127.0.0.2 closed. (evicted: the server was full and this address had the most "
       "connections waiting)",
       true, ""},
      {"logout",
       [&] {
         Operator& c = connect();
         log_in(c);
         c.type("logout\r\n");
         return std::make_pair(&c, frame());
       },
       "Remote console 127.0.0.1 closed. (logout)", true, ""},
      {"replaced",
       [&] {
         Operator& oldest = connect();
         frame();
         oldest.received();
         for (int i = 1; i < REMOTE_CONSOLE_WAITING_PER_ADDRESS; i++) {
           connect();
           frame();
         }
         at(100 + REMOTE_CONSOLE_QUIET_SECONDS);
         connect();
         return std::make_pair(&oldest, frame());
       },
       "Remote console 127.0.0.1 closed. (replaced: a newer connection from this address took its place)", true, ""},
      {"server end",
       [&] {
         Operator& c = connect();
         log_in(c);
         ks_test::ConsoleTap tap;
         CloseDedicatedSocket();
         return std::make_pair(&c, tap.take());
       },
       "Remote console 127.0.0.1 closed. (the server is stopping)", true, ""},
      {"Quit typed at the remote console",
       [&] {
         // The server is in its game; the line closes every console, the one that typed it too.
         Operator& c = connect();
         log_in(c);
         log_in(connect());
         c.received();
         const int32_t mode = FunctionMode;
         NetPlayers[0].join_state = JOIN_PLAYING;
         c.type("Quit\r\nSay late\r\n");
         const std::string printed = frame();
         NetPlayers[0].join_state = JOIN_NONE;
         EXPECT_EQ(FunctionMode, 6) << "the program quits";
         EXPECT_EQ(Remote_consoles, nullptr);
         EXPECT_EQ(printed.find("late"), std::string::npos) << printed;
         FunctionMode = mode;
         return std::make_pair(&c, printed);
       },
       // The other console closes first; this one, still logged in, sees that line too.
       "Remote console 127.0.0.1 closed. (the server is stopping)", true,
       "[127.0.0.1] Quit\r\nRemote console 127.0.0.1 closed. (the server is stopping)\r\n"},
      {"left",
       [&] {
         connect();
         frame();
         held.back()->received();  // a close with unread data would be a reset
         held.pop_back();
         return std::make_pair(static_cast<Operator*>(nullptr), frame());
       },
       "Remote console 127.0.0.1 closed. (the client left)", false, ""},
      {"lost",
       [&] {
         Operator& c = connect();
         frame();
         c.vanish();
         return std::make_pair(static_cast<Operator*>(nullptr), frame());
       },
       "Remote console 127.0.0.1 closed. (connection lost)", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    at(100);
    const auto [closed, printed] = c.close();
    EXPECT_NE(printed.find(c.line + "\n"), std::string::npos) << printed;
    if (closed) {
      const std::string got = closed->received();
      EXPECT_TRUE(closed->closed()) << got;
      EXPECT_EQ(got, c.told ? c.before + c.line + "\r\n" : "");
    }
    CloseDedicatedSocket();
    held.clear();
    Dedicated_allow_remote_console = 0;
    InitDedicatedSocket();
  }
}

TEST_F(RemoteConsole, ClientsNotLoggedInWithinTenSecondsAreClosed) {
  Operator patient(port_);
  log_in(patient);
  std::vector<std::unique_ptr<Operator>> silent;
  for (int i = 0; i < 3; i++) {
    silent.push_back(std::make_unique<Operator>(port_));
    frame();
  }
  at(100 + 9.9);
  frame();
  for (auto& s : silent) {
    EXPECT_EQ(s->received(), PROMPT);
    EXPECT_FALSE(s->closed());
  }
  at(100 + 10);
  // Each frame's walk stops at a closed client that headed the list.
  for (int i = 0; i < 3; i++) frame();
  for (auto& s : silent) {
    s->received();
    EXPECT_TRUE(s->closed());
  }
  const std::string seen = patient.received();
  EXPECT_NE(seen.find("Remote console 127.0.0.1 closed. (idle"), std::string::npos) << seen;
  EXPECT_FALSE(patient.closed()) << "a logged-in client stays";
  ASSERT_NE(Remote_consoles, nullptr);
  EXPECT_EQ(Remote_consoles->next, nullptr);
}

// A port another program holds: the server runs without a remote console and says which port it
// could not have and the setting that gives it another.
TEST_F(RemoteConsole, APortInUseIsNamedWithTheSettingThatMovesIt) {
  CloseDedicatedSocket();
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port_));
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  ks_test::ConsoleTap tap;
  InitDedicatedSocket();
  const std::string printed = tap.take();
  EXPECT_NE(printed.find("Unable to bind listen socket for dedicated server! TCP port " + std::to_string(port_) +
                         ": Address already in use. The server runs without a remote console; give it a free port "
                         "with RemoteConsolePort in its configuration file."),
            std::string::npos)
      << printed;
  close(holder);
}

TEST_F(RemoteConsole, LinesAreEditedNotEchoedAndSharedBetweenConsoles) {
  Operator a(port_), b(port_);
  log_in(a);
  log_in(b);
  a.received();  // b's arrival and login
  b.type(std::string("\b") + "Say hk\bi\r\n");
  frame();
  const std::string said = "[127.0.0.1] Say hi\r\n";
  EXPECT_EQ(b.received(), said);
  EXPECT_EQ(a.received(), said) << "every logged-in console sees the other's line";

  // 254 characters fit; the 255th empties the line.
  a.type(std::string(254, 'x'));
  frame();
  EXPECT_EQ(a.received(), "");
  a.type("yz");
  frame();
  EXPECT_EQ(a.received(), "Command line too long\r\n");

  // The unknown name "z" ends the frame's walk; the next line waits for the next frame.
  a.type("\nconsolepassword=opensesame\r\n");
  const std::string unknown = frame();
  EXPECT_NE(unknown.find("Unknown variable or command: z"), std::string::npos) << unknown;
  const std::string printed = frame();
  EXPECT_EQ(printed.find("opensesame"), std::string::npos) << printed;
  EXPECT_NE(printed.find("[127.0.0.1] consolepassword=********"), std::string::npos) << printed;
  EXPECT_STREQ(Dedicated_console_password, "opensesame");

  // A shorter password set over a longer one: the old one's tail is no part of it.
  SetDedicatedVariable("ConsolePassword", "open", false);
  Operator c(port_);
  frame();
  EXPECT_EQ(c.received(), PROMPT);
  c.type("open\r\n");
  frame();
  EXPECT_EQ(c.received(), LOGGED_IN);
}

TEST_F(RemoteConsole, DollarLinesReachTheModuleAndEndTheFramesWalk) {
  static std::string g_text;
  static const game_module_calls module{[](int event, dllinfo* info) {
    if (event == 1555) g_text = info->text ? info->text : "";
  }};
  GameModuleInstallTestCalls(&module);
  ASSERT_EQ(LoadGameDLL("Test", 2), 1);
  Operator op(port_);
  log_in(op);
  op.type("$kick 3\r\nPPS 20\r\n");
  const std::string first = frame();
  EXPECT_EQ(g_text, "$kick 3");
  EXPECT_NE(first.find("[127.0.0.1] $kick 3"), std::string::npos) << first;
  EXPECT_EQ(first.find("PPS"), std::string::npos) << "the next line waits for the next frame";
  const std::string second = frame();
  EXPECT_NE(second.find("PPS cannot be set from the console"), std::string::npos) << second;
  FreeGameDLL();
  GameModuleInstallTestCalls(nullptr);
}

TEST_F(RemoteConsole, AClientThatVanishesWhileTheServerPrintsLeavesItRunning) {
  const int status = ks_test::run_forked([this] {
    signal(SIGPIPE, SIG_DFL);  // as the engine leaves it
    Log_threshold = KS_LOG_NONE;
    Operator op(port_);
    log_in(op);
    op.vanish();
    ks_test::ConsoleTap tap;
    for (int i = 0; i < 200; i++) PrintDedicatedMessage("%s\n", std::string(290, 'p').c_str());
    ListenDedicatedSocket();
    ReadRemoteConsoles();
    return Remote_consoles == nullptr ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "-13 is SIGPIPE; 1: the client was not closed";
}

// Every byte of both fields is read, wherever they first differ.
TEST(RemoteConsolePassword, TheCompareReadsBothWholeFieldsWhateverTheFirstDifference) {
  unsigned char password[services_local::CONSOLE_PASSWORD_FIELD] = "sesame";
  const struct {
    const char* what;
    int differing;  // index of the byte that differs, -1 none
  } cases[] = {{"equal", -1}, {"first byte", 0}, {"last byte", 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char guess[services_local::CONSOLE_PASSWORD_FIELD];
    memcpy(guess, password, sizeof guess);
    if (c.differing >= 0) guess[c.differing] ^= 0x5a;
    int reads = 0;
    EXPECT_EQ(services_local::ConsoleFieldsEqual(guess, password, [&] { reads++; }), c.differing < 0);
    EXPECT_EQ(reads, 2 * 65);
  }

  // The medians of 200,000 compares differing in the first and in the last byte, reported.
  auto median_ns = [&](int differing) {
    unsigned char guess[services_local::CONSOLE_PASSWORD_FIELD];
    memcpy(guess, password, sizeof guess);
    guess[differing] ^= 1;
    std::vector<int64_t> samples(200000);
    for (int64_t& s : samples) {
      const auto start = std::chrono::steady_clock::now();
      const bool equal = services_local::ConsoleFieldsEqual(guess, password, [] {});
      s = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
      if (equal) s = -1;
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
  };
  const int64_t first = median_ns(0), last = median_ns(64);
  printf("password compare, median of 200000: first-byte mismatch %lld ns, last-byte mismatch %lld ns\n",
         static_cast<long long>(first), static_cast<long long>(last));
  ::testing::Test::RecordProperty("first_byte_mismatch_ns", std::to_string(first));
  ::testing::Test::RecordProperty("last_byte_mismatch_ns", std::to_string(last));
}

}  // namespace
