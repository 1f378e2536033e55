// The server query on real loopback sockets: byte-exact replies and challenge answers, the
// heartbeat to a stand-in master, replies split over packets, the rate limits under a flood, and a
// standard query tool against an mp_node server of 32 players.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/dedicated.h"
#include "common/netgame.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/tests/node/node_processes.h"
#include "net/networking.h"
#include "platform/appdatabase.h"
#include "platform/args.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "services/server.h"
#include "tests/support/output_capture.h"
#include "tests/support/process.h"
#include "tests/support/query_players.h"
#include "tests/support/tempdir.h"
#include "tests/support/udp_peer.h"
#include "tests/support/x_server.h"
#include "view/view_objects.h"

namespace {

using Packet = std::string;  // one reply datagram, its terminating NUL included

class ServerQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    snprintf(Base_directory, sizeof Base_directory, "%s", dir_.path().c_str());
    ResetArgs();
    GatherArgs("-gamespyport 0");
    Bind_address = htonl(INADDR_LOOPBACK);
    MultiSetDefaultNetgame();
    snprintf(Netgame.name, sizeof Netgame.name, "%s", "Query Arena");
    snprintf(Netgame.mission, sizeof Netgame.mission, "%s", "arena.mnk");
    snprintf(Netgame.module_name, sizeof Netgame.module_name, "%s", "Skirmish.ksm");
    Netgame.max_players = 32;
    Netgame.flags = 0;
    Num_teams = 1;
    Tracked_game = false;
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) NetPlayers[slot].flags = 0;
  }
  void TearDown() override {
    if (Gspy_socket >= 0) close(Gspy_socket);
    Gspy_socket = -1;
    gspy_EndGame();
    Bind_address = INADDR_NONE;
    Base_directory[0] = '\0';
    ResetArgs();
    // The players filled in and the game's settings: a later test's server would find its slots
    // taken.
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
      NetPlayers[slot] = netplayer{};
      Players[slot] = player{};
      Multi_game_kills[slot] = Multi_game_deaths[slot] = 0;
    }
    Netgame = netgame_info{};
    Num_teams = 1;
    Tracked_game = false;
    Log_threshold = saved_threshold_;
  }

  // Slots 0..count-1 hold connected players (ks_test::FillQueryPlayers).
  static void fill(int count) { ks_test::FillQueryPlayers(0, count); }

  void start() {
    ASSERT_TRUE(gspy_Init());
    gspy_StartGame();
  }

  // Sends query from peer and runs query frames until a packet with "\final\" came back (or 2 s).
  static std::vector<Packet> ask(const ks_test::UdpPeer& peer, const std::string& query) {
    EXPECT_TRUE(peer.send_to(Gspy_port, query.data(), query.size()));
    std::vector<Packet> packets;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      gspy_DoFrame();
      std::vector<uint8_t> bytes;
      while (peer.receive(&bytes, nullptr, 5)) {
        packets.emplace_back(bytes.begin(), bytes.end());
        if (packets.back().find("\\final\\") != std::string::npos) return packets;
      }
    }
    return packets;
  }

  // The query number of a reply packet ("\\queryid\\Q.P" at its end); -1 when it has none.
  static long query_number(const Packet& p) {
    const size_t at = p.rfind("\\queryid\\");
    return at == std::string::npos ? -1 : strtol(p.c_str() + at + 9, nullptr, 10);
  }

  ks_test::TempDir dir_{"ks-query"};
  int saved_threshold_ = KS_LOG_INFO;
};

const std::string BASIC = "\\gamename\\kestrun3\\gamever\\Retail 1.6.0\\location\\0";

// The query numbers count from the run's first query: this test runs in a process of its own
// (services/CMakeLists.txt).
TEST_F(ServerQuery, RepliesAreByteExact) {
  start();
  ks_test::UdpPeer peer;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\basic\\", BASIC + "\\final\\queryid\\1.1"},
      {"\\echo\\abc", "\\echo\\abc\\final\\queryid\\2.1"},
      {"\\basic\\secure\\ABCDEF", BASIC + "\\validate\\0Y95+Bkb\\final\\queryid\\3.1"},
      // A query that asks for nothing still gets its closing packet.
      {"\\hello\\", "\\final\\queryid\\4.1"},
      // Keywords count in any case and inside other words; "ECHO" has no exact "\echo\".
      {"\\INFORMATION\\", "\\hostname\\Query Arena\\hostport\\" + std::to_string(Game_port) +
                              "\\mapname\\arena.mnk\\gametype\\Skirmish.ksm\\numplayers\\0\\maxplayers\\32"
                              "\\gamemode\\openplaying\\final\\queryid\\5.1"},
      {"\\ECHO\\x", "\\final\\queryid\\6.1"},
  };
  for (const auto& [query, reply] : cases) {
    SCOPED_TRACE(query);
    const std::vector<Packet> packets = ask(peer, query);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], reply + std::string(1, '\0'));
  }
}

// Query text is network input: in the log its control bytes are escapes, never raw bytes a
// terminal would act on.
TEST_F(ServerQuery, LoggedQueryTextIsEscaped) {
  start();
  ks_test::UdpPeer peer;
  Log_threshold = KS_LOG_DEBUG;
  ks_test::OutputCapture log;
  const std::vector<Packet> packets = ask(peer, "\\echo\\\x1b]2;owned\x07\\");
  const std::string text = log.text();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_NE(text.find("GSPYIN: \\echo\\\\x1b]2;owned\\x07\\"), std::string::npos) << text;
  EXPECT_NE(text.find("GSPYOUT: \\echo\\\\x1b]2;owned"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\x07'), std::string::npos);
}

TEST_F(ServerQuery, RulesFollowTheNetgame) {
  start();
  fill(1);
  Netgame.flags = NGF_TIME_LIMIT | NGF_MOUSELOOK | NGF_PERMISSABLE | NGF_RANDOM_RESPAWN;
  Netgame.time_limit = 15;
  Netgame.kill_goal = 20;  // not counted: no kill-goal flag
  Num_teams = 2;
  Tracked_game = true;
  ks_test::UdpPeer peer;
  std::vector<Packet> packets = ask(peer, "\\rules\\");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0],
            std::string("\\teamplay\\2\\timelimit\\15\\fraglimit\\0\\cl_tqrtrack\\1\\mouselook\\1\\permissable\\1"
                        "\\brightships\\0\\acccollisions\\0\\randpowerup\\1\\final\\queryid\\") +
                std::to_string(query_number(packets[0])) + ".1" + '\0');
  Netgame.flags = NGF_KILL_GOAL | NGF_BRIGHT_SHIPS | NGF_ACCURATE_WEAPONS;
  Num_teams = 1;  // a game without teams is no team play
  packets = ask(peer, "\\rules\\");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].rfind("\\teamplay\\0\\", 0), 0u) << packets[0];
  EXPECT_NE(packets[0].find("\\timelimit\\0\\fraglimit\\20\\"), std::string::npos) << packets[0];
  EXPECT_NE(packets[0].find("\\brightships\\1\\acccollisions\\1\\randpowerup\\0\\"), std::string::npos);
}

TEST_F(ServerQuery, ChallengeAnswers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ABCDEF", "0Y95+Bkb"},
      {"IXFRZB", "Dm5XcVLq"},
      {"AB", "0Y9czLnu"},          // zero-padded to six bytes
      {"ABCDEFGHIJ", "0Y95+Bkb"},  // only the first six count
  };
  for (const auto& [challenge, answer] : cases) {
    char out[9];
    gspy_ChallengeAnswer(challenge.c_str(), GSPY_DEFAULT_QUERY_KEY, out);
    EXPECT_STREQ(out, answer.c_str()) << challenge;
  }
}

// The settings key replaces the built-in query key when it holds 6 letters or digits; anything
// else leaves the built-in key.
TEST_F(ServerQuery, SettingsKeyReplacesTheQueryKey) {
  ks_test::TempDir home{"ks-query-home"};
  ks_test::ScopedEnv data_home("XDG_DATA_HOME", home.path());
  vkKSLnxDatabase db;
  const std::vector<std::pair<std::string, std::string>> cases = {{"Zq81Tx", "Zq81Tx"},
                                                                  {"short", GSPY_DEFAULT_QUERY_KEY},
                                                                  {"abc-12", GSPY_DEFAULT_QUERY_KEY},
                                                                  {"", GSPY_DEFAULT_QUERY_KEY}};
  for (const auto& [stored, used] : cases) {
    SCOPED_TRACE(stored);
    ASSERT_TRUE(Database->write(GSPY_QUERY_KEY_SETTING, stored.c_str(), static_cast<int>(stored.size()) + 1));
    ASSERT_TRUE(gspy_Init());
    EXPECT_STREQ(Gspy_query_key, used.c_str());
  }
}

// A second implementation of the cipher, written apart from ours, agrees on 1,000 random
// challenges.
TEST_F(ServerQuery, ChallengeAnswersAgreeWithASecondImplementation) {
  const std::string script = dir_.write("answers.py", R"(import base64, sys
key = sys.argv[1].encode()
for line in open(sys.argv[2]):
    data = bytearray(bytes.fromhex(line.strip()))
    s = list(range(256)); j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256; s[i], s[j] = s[j], s[i]
    x = y = 0
    for k in range(len(data)):
        x = (x + data[k] + 1) % 256; y = (y + s[x]) % 256; s[x], s[y] = s[y], s[x]
        data[k] ^= s[(s[x] + s[y]) % 256]
    print(base64.b64encode(bytes(data)).decode())
)");
  std::mt19937 random(140);
  std::string hex;
  std::vector<std::string> ours;
  for (int n = 0; n < 1000; n++) {
    char challenge[7] = {};
    for (int i = 0; i < 6; i++) challenge[i] = static_cast<char>(1 + random() % 255);
    char answer[9];
    gspy_ChallengeAnswer(challenge, GSPY_DEFAULT_QUERY_KEY, answer);
    ours.push_back(answer);
    for (int i = 0; i < 6; i++) {
      char byte[3];
      snprintf(byte, sizeof byte, "%02x", static_cast<uint8_t>(challenge[i]));
      hex += byte;
    }
    hex += '\n';
  }
  const std::string input = dir_.write("challenges.txt", hex);
  const ks_test::ProcessResult python =
      ks_test::run_process("/usr/bin/python3", {script, GSPY_DEFAULT_QUERY_KEY, input});
  ASSERT_EQ(python.exit_code, 0) << python.err;
  std::istringstream lines(python.out);
  std::string line;
  for (size_t n = 0; n < ours.size(); n++) {
    ASSERT_TRUE(std::getline(lines, line)) << n;
    ASSERT_EQ(line, ours[n]) << "challenge " << n;
  }
}

// 32 players do not fit one packet: every packet but the last goes without "\final", each keeps
// its query id and the validation, and the players are numbered from 0 in slot order.
TEST_F(ServerQuery, StatusOfThirtyTwoPlayersSpansPackets) {
  start();
  fill(MAX_NET_PLAYERS);
  NetPlayers[3].flags = 0;  // an empty slot is skipped, not numbered
  ks_test::UdpPeer peer;
  const std::vector<Packet> packets = ask(peer, "\\status\\secure\\IXFRZB");
  ASSERT_GE(packets.size(), 2u);
  std::string all;
  for (size_t i = 0; i < packets.size(); i++) {
    SCOPED_TRACE(i);
    const Packet& p = packets[i];
    EXPECT_LE(p.size(), GSPY_MAX_PACKET + 1u);
    ASSERT_EQ(p.back(), '\0');
    const std::string suffix = std::string(i + 1 == packets.size() ? "\\final" : "") + "\\queryid\\" +
                               std::to_string(query_number(packets[0])) + "." + std::to_string(i + 1) +
                               std::string(1, '\0');
    EXPECT_EQ(p.substr(p.size() - suffix.size()), suffix);
    EXPECT_EQ(p.substr(p.size() - suffix.size() - 18, 18), "\\validate\\Dm5XcVLq");
    all += p.substr(0, p.size() - suffix.size() - 18);
  }
  EXPECT_EQ(all.rfind(BASIC + "\\hostname\\Query Arena\\", 0), 0u) << all;
  EXPECT_NE(all.find("\\numplayers\\31\\maxplayers\\32\\"), std::string::npos);
  EXPECT_NE(all.find("\\player_0\\Pilot00\\frags_0\\0\\deaths_0\\0\\team_0\\0\\ping_0\\0"), std::string::npos);
  EXPECT_NE(all.find("\\player_3\\Pilot04\\frags_3\\4\\deaths_3\\2\\team_3\\0\\ping_3\\4"), std::string::npos);
  EXPECT_NE(all.find("\\player_30\\Pilot31\\frags_30\\31\\deaths_30\\15\\team_30\\1\\ping_30\\31"), std::string::npos);
  EXPECT_EQ(all.find("player_31"), std::string::npos);

  // A dedicated server's own slot only watches: neither counted nor listed, nor a place to take.
  Dedicated_server = true;
  Player_num = 0;
  std::string dedicated;
  // Asked from an address of its own: each address gets only so many answers a second.
  const ks_test::UdpPeer browser(htonl(0x7F000003));
  for (const Packet& p : ask(browser, "\\info\\players\\")) dedicated += p;
  Dedicated_server = false;
  EXPECT_NE(dedicated.find("\\numplayers\\30\\maxplayers\\31\\"), std::string::npos) << dedicated;
  EXPECT_NE(dedicated.find("\\player_0\\Pilot01\\"), std::string::npos) << dedicated;
  EXPECT_EQ(dedicated.find("Pilot00"), std::string::npos) << dedicated;
}

// The first frame after the start sends one heartbeat to each usable master of the file, and no
// more for the next 5 s; a master with a port out of range is not used.
TEST_F(ServerQuery, HeartbeatGoesToTheMastersOfTheFile) {
  ks_test::UdpPeer master, second;
  dir_.write("masters.cfg", "7\n127.0.0.1:70000\n\n127.0.0.1:" + std::to_string(master.port()) +
                                "\n-3\nlocalhost:" + std::to_string(second.port()) + "\n");
  ResetArgs();
  GatherArgs("-gamespyport 0 -gspyfile masters.cfg");
  start();
  EXPECT_EQ(Gspy_masters[0].sin_addr.s_addr, INADDR_NONE) << "port 70000 is unusable";
  EXPECT_EQ(Gspy_location, -3);
  gspy_DoFrame();
  const std::string beat = "\\heartbeat\\" + std::to_string(Gspy_port) + "\\gamename\\kestrun3" + std::string(1, '\0');
  for (const ks_test::UdpPeer* peer : {&master, &second}) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(peer->receive(&bytes, nullptr, 1000));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), beat);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    gspy_DoFrame();
    std::vector<uint8_t> bytes;
    ASSERT_FALSE(master.receive(&bytes, nullptr, 20)) << "a second heartbeat within 5 s";
  }
  // Not hosting: nothing goes out and nothing is answered.
  gspy_EndGame();
  Gspy_last_heartbeat = -1000;
  ks_test::UdpPeer querier;
  ASSERT_TRUE(querier.send_to(Gspy_port, std::string("\\basic\\").c_str(), 8));
  gspy_DoFrame();
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(master.receive(&bytes, nullptr, 100));
  EXPECT_FALSE(querier.receive(&bytes, nullptr, 100));
}

// A query port another program holds: the start-up names the port and the option that moves it,
// and the frames neither read the missing socket nor warn about it. A game hosted meanwhile tries
// the port again: a player's copy says so again and once on the HUD, a dedicated server (which
// has just said it) stays quiet. Once the holder is gone, the next hosted game answers.
TEST_F(ServerQuery, APortInUseIsNamedAndTriedAgainWhenAGameIsHosted) {
  static std::vector<std::string> shown;
  static const view_object_calls watch{nullptr, [](const char* text) { shown.emplace_back(text); }, nullptr};
  ViewObjectsInstallTestCalls(&watch);
  const struct {
    const char* who;
    bool dedicated;
    size_t logged;  // lines naming the port
    size_t on_hud;
  } cases[] = {{"a player's copy", false, 2, 1}, {"a dedicated server", true, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    auto holder = std::make_unique<ks_test::UdpPeer>();
    const std::string port = std::to_string(holder->port());
    ResetArgs();
    GatherArgs(("-gamespyport " + port).c_str());
    Dedicated_server = c.dedicated;
    shown.clear();
    ks_test::OutputCapture log;
    EXPECT_FALSE(gspy_Init());
    gspy_StartGame();
    for (int i = 0; i < 20; i++) gspy_DoFrame();
    const std::string text = log.text();
    const std::string named = "Couldn't bind gamespy socket (" + std::to_string(EADDRINUSE) + ")! UDP port " + port +
                              ": Address already in use. Game browsers get no answer from this copy; start it with "
                              "-gamespyport PORT to answer on another port.";
    size_t logged = 0;
    for (size_t at = text.find(named); at != std::string::npos; at = text.find(named, at + 1)) logged++;
    EXPECT_EQ(logged, c.logged) << text;
    EXPECT_EQ(text.find("recvfrom failed"), std::string::npos) << text;
    ASSERT_EQ(shown.size(), c.on_hud);
    if (c.on_hud) {
      EXPECT_EQ(shown[0], "Game browsers cannot see this game: UDP port " + port + " is busy. Use -gamespyport PORT.");
    }

    gspy_EndGame();
    holder.reset();
    gspy_StartGame();
    ASSERT_GE(Gspy_socket, 0);
    EXPECT_EQ(std::to_string(Gspy_port), port);
    ks_test::UdpPeer querier;
    EXPECT_FALSE(ask(querier, "\\basic\\").empty());
    EXPECT_EQ(shown.size(), c.on_hud) << "nothing more to tell";
    gspy_EndGame();
    close(Gspy_socket);
    Gspy_socket = -1;
  }
  Dedicated_server = false;
  ViewObjectsInstallTestCalls(nullptr);
}

// A -gamespyport value that is no port is refused with a warning naming it, and the default port
// is used; 0 (the system's choice) is a port. The socket is bound to an address this machine does
// not have, so the test never takes the default port from a copy of the game beside it.
TEST_F(ServerQuery, AnInvalidGamespyPortIsRefusedWithAWarning) {
  const struct {
    const char* line;
    const char* named;  // the value the warning names; null: no warning
  } cases[] = {
      {"-gamespyport abc", "abc"},     {"-gamespyport 70000", "70000"}, {"-gamespyport -1", "-1"},
      {"-gamespyport 12x", "12x"},     {"-gamespyport 65536", "65536"}, {"-gamespyport 0", nullptr},
      {"-gamespyport 27000", nullptr},
  };
  Bind_address = inet_addr("192.0.2.1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ResetArgs();
    GatherArgs(c.line);
    ks_test::OutputCapture log;
    EXPECT_FALSE(gspy_Init());
    const std::string text = log.text();
    const std::string warning = "Ignoring -gamespyport: \"" + std::string(c.named ? c.named : "") +
                                "\" is no port (0-65535); the game browser port is 20142.";
    if (c.named) {
      EXPECT_NE(text.find(warning), std::string::npos) << text;
      EXPECT_EQ(Gspy_port, 20142);
    } else {
      EXPECT_EQ(text.find("Ignoring -gamespyport"), std::string::npos) << text;
      EXPECT_EQ(Gspy_port, strtol(c.line + 13, nullptr, 10));
    }
    EXPECT_NE(text.find("Using port " + std::to_string(Gspy_port) + " for gamespy requests."), std::string::npos)
        << text;
  }
}

// The masters' file is read although the browser port is taken at start-up: once its holder is
// gone, a hosted game gets the port and its first frame sends each master its heartbeat.
TEST_F(ServerQuery, TheMastersAreReadWhenTheQueryPortIsTaken) {
  ks_test::UdpPeer master;
  auto holder = std::make_unique<ks_test::UdpPeer>();
  const std::string port = std::to_string(holder->port());
  dir_.write("gamespy.cfg", "4\n127.0.0.1:" + std::to_string(master.port()) + "\n");
  ResetArgs();
  GatherArgs(("-gamespyport " + port).c_str());
  {
    ks_test::OutputCapture log;
    EXPECT_FALSE(gspy_Init());
    const std::string text = log.text();
    EXPECT_NE(text.find("Couldn't bind gamespy socket"), std::string::npos) << text;
  }
  EXPECT_EQ(Gspy_location, 4);
  EXPECT_EQ(Gspy_masters[0].sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(ntohs(Gspy_masters[0].sin_port), master.port());
  for (int i = 1; i < GSPY_MAX_MASTERS; i++) EXPECT_EQ(Gspy_masters[i].sin_addr.s_addr, INADDR_NONE) << i;

  holder.reset();
  gspy_StartGame();
  ASSERT_GE(Gspy_socket, 0);
  gspy_DoFrame();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(master.receive(&bytes, nullptr, 2000));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "\\heartbeat\\" + port + "\\gamename\\kestrun3" + std::string(1, '\0'));
  gspy_EndGame();
}

// A flood from a second address of random, cut, oversized and NUL-holding datagrams: a query tool
// on 127.0.0.1 is still answered, the flood gets at most 10 replies a second and the log stays
// within its few lines (the frame's cost under a flood is measured in bench_services).
TEST_F(ServerQuery, FloodFromOneAddressLeavesOthersAnswered) {
  start();
  fill(8);
  ks_test::UdpPeer flooder(htonl(0x7f000002));
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::thread flood([&] {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes;
    while (!stop) {
      switch (random() % 4) {
        case 0:
          bytes.assign(1 + random() % 1400, 0);
          for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
          break;
        case 1: bytes.assign(2000, 'A'); break;  // over 1400 bytes
        case 2: {
          const std::string q = "\\status\\";
          bytes.assign(q.begin(), q.end());
          break;
        }
        default: {
          const std::string q = std::string("\\pla\0yers\\echo\\", 15) + "\\status\\secure\\AB";
          bytes.assign(q.begin(), q.end());
          break;
        }
      }
      flooder.send_to(Gspy_port, bytes);
      sent++;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  Log_threshold = KS_LOG_INFO;
  ks_test::OutputCapture log;
  // The query tool runs again whenever its last run ended; each run must list the server.
  int tool_runs = 0, tool_answers = 0;
  std::unique_ptr<ks_test::ChildProcess> tool;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    if (!tool) {
      tool = std::make_unique<ks_test::ChildProcess>(
          "/usr/bin/quakestat",
          std::vector<std::string>{"-gps", "127.0.0.1:" + std::to_string(Gspy_port), "-raw", ";"});
      tool_runs++;
    }
    gspy_DoFrame();
    if (tool->ended()) {
      tool_answers += tool->wait(1000).out.find(";Query Arena;arena.mnk;32;8;") != std::string::npos;
      tool.reset();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop = true;
  flood.join();
  if (tool) {
    // Its answer may still be due: a few more frames.
    for (int i = 0; i < 500 && !tool->ended(); i++) {
      gspy_DoFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    tool_answers += tool->wait(1000).out.find(";Query Arena;arena.mnk;32;8;") != std::string::npos;
  }
  const std::string text = log.text();
  int flood_replies = 0;
  std::vector<uint8_t> bytes;
  while (flooder.receive(&bytes, nullptr, 0))
    if (std::string(bytes.begin(), bytes.end()).find("\\final\\") != std::string::npos) flood_replies++;
  EXPECT_GT(sent.load(), 5000);
  EXPECT_GE(tool_runs, 3);
  EXPECT_EQ(tool_answers, tool_runs) << "every run of the tool lists the server";
  // The 5 s and the tool's last answer touch at most 7 whole seconds of the clock.
  EXPECT_LE(flood_replies, 7 * GSPY_REPLIES_PER_SOURCE);
  EXPECT_GT(flood_replies, 0);
  // How long a frame under a flood takes is a figure of bench/bench_services.cpp
  // (BM_QueryFrameFlood64), not a pass mark.
  std::printf("Flood: %ld datagrams, %d replies to the flooder\n", sent.load(), flood_replies);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_LE(lines, 12) << text;
}

// A standard query tool lists an mp_node server of 32 players: name, mission, counts, rules and
// every player.
class QueryTool : public mp_test::NodeProcesses {
 protected:
  QueryTool() : NodeProcesses("ks-query-tool") {}
};

TEST_F(QueryTool, ListsAServerOfThirtyTwoPlayers) {
  const std::string stop = dir_.file("stop");
  auto server = node("server", "server arena.mnk 1 32\nquery\nfill 32 ToolArena\nanswer 30 " + stop + "\n");
  std::string out;
  ASSERT_FALSE(mp_test::wait_for(*server, "server port", 15000, &out).empty()) << out;
  const std::string port_line = mp_test::wait_for(*server, "query port", 5000, &out);
  ASSERT_FALSE(port_line.empty()) << out;
  const std::string port = mp_test::server_port(port_line);
  ASSERT_FALSE(mp_test::wait_for(*server, "filled", 5000, &out).empty()) << out;
  const ks_test::ProcessResult tool =
      ks_test::run_process("/usr/bin/quakestat", {"-gps", "127.0.0.1:" + port, "-R", "-P", "-raw", ";"});
  dir_.write("stop", std::string("stop"));
  EXPECT_EQ(tool.exit_code, 0) << tool.err;
  std::istringstream lines(tool.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) rows.push_back(line);
  ASSERT_GE(rows.size(), 2u + 32u) << tool.out;
  EXPECT_NE(rows[0].find("ToolArena"), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("arena.mnk"), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find(";32;32;"), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find("timelimit=15"), std::string::npos) << rows[1];
  EXPECT_NE(rows[1].find("mouselook=1"), std::string::npos) << rows[1];
  int players = 0;
  for (size_t i = 2; i < rows.size(); i++) players += rows[i].rfind("Pilot", 0) == 0 || rows[i].rfind("Host", 0) == 0;
  EXPECT_EQ(players, 32) << tool.out;
  server->wait(10000);
}

}  // namespace
