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
        ended_ = n == 0;
        break;
      }
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  bool closed() const { return closed_; }
  // Whether the connection ended in an orderly close: received() read the end of the stream, and
  // neither poll nor the socket reports an error (a server that closes with bytes of ours unread
  // resets the connection, and a client such as netcat then drops the lines it had not shown).
  bool ended_in_order() const {
    pollfd p{fd_, POLLIN, 0};
    poll(&p, 1, 0);
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
    return ended_ && !(p.revents & POLLERR) && error == 0;
  }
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
  bool ended_ = false;
};

// The server echoes nothing of what is typed (the client's own terminal shows it) and sends text
// lines ended by CR LF, never a NUL.
const std::string PROMPT = "Password: ";
// The answer to the password: the console's message of the login, which every logged-in client sees.
const std::string LOGGED_IN = "Remote console 127.0.0.1 logged in.\r\n";
// A newcomer to a full server that makes room for nobody is refused with this line.
const std::string FULL = "All places of the remote console are taken; try again when one has closed.\r\n";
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
  EXPECT_TRUE(wrong.ended_in_order());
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
  EXPECT_TRUE(op.ended_in_order());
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
  EXPECT_EQ(ninth.received(), FULL);
  EXPECT_TRUE(ninth.closed());
}

// Connections that never log in cannot lock the operator out for good: they close when their login
// time is over, and on a full server the address holding the most of them gives way.
TEST_F(RemoteConsole, IdleConnectionsGiveWayToTheOperator) {
  std::vector<std::unique_ptr<Operator>> idle;
  for (int i = 0; i < REMOTE_CONSOLE_MAX_CLIENTS; i++) {
    idle.push_back(std::make_unique<Operator>(port_));
    frame();
  }
  for (auto& i : idle) {
    EXPECT_EQ(i->received(), PROMPT);
    EXPECT_FALSE(i->closed());
  }
  {
    Operator early(port_);
    frame();
    EXPECT_EQ(early.received(), FULL) << "the earliest keep their places";
    EXPECT_TRUE(early.closed());
  }
  at(100 + REMOTE_CONSOLE_LOGIN_SECONDS);
  // Each frame's walk stops at a closed client that headed the list.
  for (size_t i = 0; i < idle.size(); i++) frame();
  Operator op(port_);
  log_in(op);
  for (auto& i : idle) {
    i->received();
    EXPECT_TRUE(i->closed());
    EXPECT_TRUE(i->ended_in_order());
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

// The operator's telnet or netcat sends his password only when he presses Enter, so for the seconds
// he types his connection looks as idle as any other, and other processes of his address may open
// connections all the time or hold some and reopen each as it closes. Whatever they do short of
// holding every place, he gets in, typing for 4 s; a console logged in and a client that sends each
// key as it is typed keep their places throughout.
TEST_F(RemoteConsole, TheOperatorLogsInPastTheOtherConnectionsOfHisAddress) {
  const struct {
    const char* what;
    double per_second;  // new connections a second, held; 0: `held` held, each reopened as it closes
    int held;
    std::string first;  // what each sends when it opens
    double operator_at;
  } neighbours[] = {
      {"one a second, held", 1, 0, "", 102.5},
      {"five a second, held", 5, 0, "", 100.5},
      {"three idle, just reopened at their login time", 0, 3, "", 110.2},
      {"three idle, reopened at each close", 0, 3, "", 104},
      {"three that sent one byte, just reopened", 0, 3, "x", 110.2},
      {"three that sent one byte, reopened at each close", 0, 3, "x", 113.5},
  };
  const std::string password = "sesame\r\n";
  for (const auto& n : neighbours) {
    SCOPED_TRACE(n.what);
    CloseDedicatedSocket();
    InitDedicatedSocket();
    at(95);
    Operator console(port_);
    log_in(console);

    std::vector<std::unique_ptr<Operator>> theirs;
    std::unique_ptr<Operator> op, typist;
    // Every new connection gets a frame of its own: the server takes one a frame, and its backlog
    // holds few.
    auto open = [&](std::unique_ptr<Operator>& slot, const std::string& first) {
      slot = std::make_unique<Operator>(port_);
      if (!first.empty()) slot->type(first);
      frame();
    };
    double next_open = 100;
    size_t typed = 0;
    bool entered = false;
    int most = 0;  // clients at once while the operator types
    for (int step = 0;; step++) {
      const double t = 99.0 + 0.1 * step;
      if (t > n.operator_at + 4.5) break;
      at(t);
      if (n.per_second > 0 && t >= next_open - 1e-6) {
        open(theirs.emplace_back(), n.first);
        next_open += 1 / n.per_second;
      }
      if (n.per_second == 0 && t >= 100 - 1e-6) {
        if (theirs.empty()) theirs.resize(n.held);
        for (auto& h : theirs)
          if (!h || h->gone()) open(h, n.first);
      }
      // The typist sends a key every half second from a second before the operator comes.
      if (!typist && t >= n.operator_at - 1 - 1e-6) open(typist, "");
      if (typist && typed < password.size() && t >= n.operator_at - 0.5 + 0.5 * typed - 1e-6)
        typist->type(password.substr(typed++, 1));
      if (!op && t >= n.operator_at - 1e-6) open(op, "");
      if (op && !entered && t >= n.operator_at + 4 - 1e-6) {
        op->type(password);
        entered = true;
      }
      frame();
      if (op)
        most = std::max(most, static_cast<int>(std::count_if(theirs.begin(), theirs.end(),
                                                             [](auto& h) { return h && !h->gone(); })));
    }
    ASSERT_TRUE(op && typist);
    EXPECT_TRUE(op->received().starts_with(PROMPT + LOGGED_IN)) << "the operator";
    EXPECT_FALSE(op->closed());
    EXPECT_TRUE(typist->received().starts_with(PROMPT + LOGGED_IN)) << "the typist";
    EXPECT_FALSE(typist->closed());
    EXPECT_FALSE(console.gone()) << "the console logged in all along";
    // The other process held what it could: with the three of ours, every place.
    EXPECT_EQ(most, n.per_second > 0 ? REMOTE_CONSOLE_MAX_CLIENTS - 3 : n.held);
  }
}

// A full server makes room at the cost of the busiest address, but never of a logged-in console
// nor of a connection whose keys are arriving as they are typed: the busiest address's oldest
// connection that is not typing goes.
TEST_F(RemoteConsole, AFullServerEvictsNeitherALoggedInConsoleNorATypist) {
  Dedicated_allow_remote_console = 1;
  std::vector<std::unique_ptr<Operator>> ops;
  for (int i = 0; i < REMOTE_CONSOLE_MAX_CLIENTS - 3; i++) {
    ops.push_back(std::make_unique<Operator>(port_));
    log_in(*ops.back());
  }
  // One connection a frame: the server takes one a frame, and its backlog holds few.
  Operator typist(port_, "127.0.0.2");
  frame();
  Operator idle(port_, "127.0.0.2");
  frame();
  Operator newer(port_, "127.0.0.2");
  frame();
  typist.type("ses");
  frame();
  at(101);
  Operator comer(port_, "127.0.0.3");
  frame();
  EXPECT_EQ(comer.received(), PROMPT);
  idle.received();
  EXPECT_TRUE(idle.closed()) << "the oldest that is not typing";
  EXPECT_EQ(typist.received(), PROMPT);
  EXPECT_FALSE(typist.closed());
  typist.type("ame\r\n");
  frame();
  EXPECT_EQ(typist.received(), "Remote console 127.0.0.2 logged in.\r\n");
  for (auto& op : ops) EXPECT_FALSE(op->gone());
}

// The lines of connections that do not log in reach the console (and, those of the connection shown,
// the logged-in consoles) a few a minute, whatever their number: the first of a period's, then one
// that counts the others.
TEST_F(RemoteConsole, StrangersPutAFewLinesAMinuteOnTheConsoles) {
  const struct {
    const char* what;
    const char* from;
    int connections;
    std::vector<std::string> shown;  // what the console shows of the burst
    std::string counted;             // the line that counts the rest
  } bursts[] = {
      {"refused: another host",
       "127.0.0.2",
       100,
       {"Rejecting connection from remote host!", "Refused a remote console from 127.0.0.2."},
       "Remote console: 99 more refused connections from 127.0.0.2 not shown."},
      {"let in, and leaving at once",
       "127.0.0.1",
       100,
       {"Remote console connection from 127.0.0.1.", "Remote console 127.0.0.1 closed. (the client left)"},
       // Past 30 in a minute, the logged-in console's among them, the address is refused.
       "Remote console: 28 more connections and 71 more refused connections from 127.0.0.1 not shown."},
      {"refused twice",
       "127.0.0.2",
       2,
       {"Rejecting connection from remote host!", "Refused a remote console from 127.0.0.2."},
       "Remote console: 1 more refused connection from 127.0.0.2 not shown."},
  };
  for (const auto& b : bursts) {
    SCOPED_TRACE(b.what);
    CloseDedicatedSocket();
    InitDedicatedSocket();
    at(80);
    Operator console(port_);
    log_in(console);
    console.received();
    std::string printed;
    for (int i = 0; i < b.connections; i++) {
      at(100 + 0.1 * i);
      {
        Operator stranger(port_, b.from);
        printed += frame();
        stranger.gone();  // read what came, so that its close is no reset
      }
      printed += frame();
    }
    EXPECT_EQ(ks_test::ConsoleLines(printed).size(), b.shown.size()) << printed;
    for (const std::string& line : b.shown) EXPECT_NE(printed.find(line + "\n"), std::string::npos) << printed;
    const std::string seen = console.received();
    EXPECT_LE(std::count(seen.begin(), seen.end(), '\n'), 2) << seen;
    at(100 + REMOTE_CONSOLE_STRANGER_LOG_SECONDS - 0.1);
    EXPECT_EQ(frame(), "");
    at(100 + REMOTE_CONSOLE_STRANGER_LOG_SECONDS);
    const std::string count = frame();
    EXPECT_NE(count.find(b.counted + "\n"), std::string::npos) << count;
    EXPECT_EQ(ks_test::ConsoleLines(count).size(), 1u) << count;
  }
}

// One address opens at most 30 connections in any minute: the 31st is refused, and one a minute after
// the first is let in again.
TEST_F(RemoteConsole, TheThirtyFirstConnectionOfAMinuteIsRefused) {
  const std::string too_many = "Too many new connections from your address in the last minute; try again later.\r\n";
  const struct {
    double at;
    std::string told;
  } connections[] = {{130, too_many}, {159.9, too_many}, {160, PROMPT}};
  for (int i = 0; i < REMOTE_CONSOLE_NEW_PER_MINUTE; i++) {
    at(100 + i);
    Operator c(port_);
    frame();
    ASSERT_EQ(c.received(), PROMPT) << i;
    frame();
  }
  for (const auto& c : connections) {
    SCOPED_TRACE(c.at);
    at(c.at);
    Operator late(port_);
    frame();
    EXPECT_EQ(late.received(), c.told);
    frame();
  }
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
         for (int i = 1; i < 3; i++) {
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
      EXPECT_TRUE(closed->ended_in_order()) << "a close, not a reset";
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
  EXPECT_EQ(seen.find("Remote console 127.0.0.1 closed. (idle"), std::string::npos)
      << "connections that never logged in are no news to the console: " << seen;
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
