// The game socket on real UDP sockets over 127.0.0.1: channels and the packet queue, sending, a
// busy port, datagrams too long for a read, a flood of random datagrams, and the "not available"
// answers of DirectPlay and dial-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

#include "net/net_local.h"
#include "net/tests/net_fixture.h"
#include "platform/appdatabase.h"
#include "platform/timer.h"
#include "tests/support/tempdir.h"

using net_test::address_of;
using net_test::count_of;

namespace {

// Reads the next game datagram, pumping for up to a second while none has arrived.
int receive_wait(uint8_t* buffer, network_address* from) {
  const int64_t end = timer_GetMilliseconds() + 1000;
  do {
    if (int n = nw_Receive(buffer, from)) return n;
  } while (timer_GetMilliseconds() < end);
  return 0;
}

std::vector<uint8_t> datagram(uint8_t channel, size_t payload, uint8_t fill = 0x5A) {
  std::vector<uint8_t> d(payload + 1, fill);
  d[0] = channel;
  return d;
}

std::vector<uint8_t> g_channel_payload;
network_address g_channel_sender{};
int g_channel_calls = 0;

void record_channel(uint8_t* data, uint32_t length, network_address* from) {
  g_channel_payload.assign(data, data + length);
  g_channel_sender = *from;
  g_channel_calls++;
}

class GameSocket : public net_test::GameSocket {};

TEST_F(GameSocket, OpensOnThePortItWasGivenAndFormatsAddresses) {
  EXPECT_TRUE(Socket_bound);
  EXPECT_NE(port_, 0);
  network_address mine{};
  memset(&mine, 0xEE, sizeof mine);
  nw_GetMyAddress(&mine);
  // Bound to any address: address 0, the port in host order, connection type 0, zeros elsewhere.
  network_address expected{};
  expected.port = port_;
  EXPECT_EQ(memcmp(&mine, &expected, sizeof mine), 0);
  EXPECT_EQ(nw_GetMyIP(), 0u);

  char text[40];
  memset(text, '#', sizeof text);
  network_address widest{};
  widest.address = 0xFFFFFFFF;
  widest.port = 65535;
  widest.connection_type = CONNECTION_IP;
  nw_FormatAddress(&widest, text);
  EXPECT_STREQ(text, "IP: 255.255.255.255:65535");
  EXPECT_EQ(text[26], '#');
  const network_address peer = address_of(peer_);
  nw_FormatAddress(&peer, text);
  EXPECT_EQ(std::string(text), "IP: 127.0.0.1:" + std::to_string(peer_.port()));
  // A DirectPlay address is text only while DirectPlay is used; other types leave the text alone.
  network_address dp{};
  dp.address = 0x2A;
  dp.connection_type = CONNECTION_DIRECTPLAY;
  strcpy(text, "unchanged");
  nw_FormatAddress(&dp, text);
  EXPECT_STREQ(text, "unchanged");
  Use_DirectPlay = 1;
  nw_FormatAddress(&dp, text);
  Use_DirectPlay = 0;
  EXPECT_STREQ(text, "DirectPlay: 0x2a");

  EXPECT_EQ(nw_InetAddr("127.0.0.1"), ks_test::loopback_address());
  EXPECT_EQ(nw_InetAddr("not an address"), 0xFFFFFFFFu);
  EXPECT_EQ(nw_InetAddr(nullptr), 0xFFFFFFFFu);
}

TEST_F(GameSocket, GameDatagramsQueueWithTheirSender) {
  uint8_t buffer[MAX_PACKET_SIZE];
  network_address from{};
  // Only the low 4 bits of the channel byte count.
  send({0x11, 'A'});
  ASSERT_EQ(receive_wait(buffer, &from), 1);
  EXPECT_EQ(buffer[0], 'A');
  const uint8_t sender[16] = {
      127, 0, 0, 1, 0, 0, static_cast<uint8_t>(peer_.port() & 0xFF), static_cast<uint8_t>(peer_.port() >> 8), 0, 0,
      0,   0, 1, 0, 0, 0};
  EXPECT_EQ(memcmp(&from, sender, 16), 0);

  // A channel nobody registered and an empty datagram give nothing; the marker behind them comes.
  send({0x03, 0x42});
  send({});
  send({0x01, 'M'});
  ASSERT_EQ(receive_wait(buffer, &from), 1);
  EXPECT_EQ(buffer[0], 'M');
  EXPECT_EQ(nw_Receive(buffer, &from), 0);

  // 512 payload bytes fit a slot, 513 do not.
  send(datagram(NW_CHANNEL_GAME, 512, 0x33));
  send(datagram(NW_CHANNEL_GAME, 513, 0x44));
  send({0x01, 'M'});
  ASSERT_EQ(receive_wait(buffer, &from), 512);
  EXPECT_EQ(buffer[511], 0x33);
  ASSERT_EQ(receive_wait(buffer, &from), 1);
  EXPECT_EQ(buffer[0], 'M');

  // A queued datagram of the channel byte alone reads as 0, like an empty queue; the one behind
  // it comes at the next read.
  send({0x01});
  send({0x01, 'N'});
  nw_DoReceiveCallbacks();
  EXPECT_EQ(nw_Receive(buffer, &from), 0);
  ASSERT_EQ(receive_wait(buffer, &from), 1);
  EXPECT_EQ(buffer[0], 'N');

  // While game datagrams wait in the queue a read leaves the socket alone; the read that finds
  // the queue empty pumps.
  g_channel_calls = 0;
  nw_RegisterCallback(record_channel, 5);
  send({0x01, 'P'});
  nw_DoReceiveCallbacks();
  send({0x05, 'Q'});
  ASSERT_EQ(nw_Receive(buffer, &from), 1);
  EXPECT_EQ(buffer[0], 'P');
  EXPECT_EQ(g_channel_calls, 0);
  EXPECT_EQ(nw_Receive(buffer, &from), 0);
  EXPECT_EQ(g_channel_calls, 1);
  nw_UnRegisterCallback(5);
}

TEST_F(GameSocket, AFullQueueDropsTheNewestAndKeepsTheOrder) {
  for (int i = 0; i < MAX_PACKET_BUFFERS + 1; i++) send({0x01, static_cast<uint8_t>(i)});
  uint8_t buffer[MAX_PACKET_SIZE];
  network_address from{};
  ks_test::OutputCapture out;
  // All 97 are queued before the first read, whatever share of them one pump call takes.
  for (int i = 0; i < 4; i++) nw_DoReceiveCallbacks();
  for (int i = 0; i < MAX_PACKET_BUFFERS; i++) {
    ASSERT_EQ(nw_Receive(buffer, &from), 1) << i;
    EXPECT_EQ(buffer[0], i);
  }
  EXPECT_EQ(nw_Receive(buffer, &from), 0);
  EXPECT_EQ(count_of(out.text(), "WARNING - Buffer overrun in psnet"), 1);
  // The emptied queue still finds the next packet: reads follow sequence numbers, not slots.
  send({0x01, 'Z'});
  ASSERT_EQ(receive_wait(buffer, &from), 1);
  EXPECT_EQ(buffer[0], 'Z');
}

TEST_F(GameSocket, ChannelsGoToTheirCallbacks) {
  g_channel_calls = 0;
  EXPECT_EQ(nw_RegisterCallback(record_channel, 5), 0);
  send({0x05, 1, 2, 3});
  send({0x25});  // channel 5 again (low bits), empty payload
  send({0x01, 'M'});
  uint8_t buffer[MAX_PACKET_SIZE];
  network_address from{};
  ASSERT_EQ(receive_wait(buffer, &from), 1);
  EXPECT_EQ(g_channel_calls, 2);
  EXPECT_TRUE(g_channel_payload.empty());
  const network_address peer = address_of(peer_);
  EXPECT_EQ(memcmp(&g_channel_sender, &peer, sizeof peer), 0);
  EXPECT_EQ(nw_UnRegisterCallback(5), record_channel);
  EXPECT_EQ(nw_UnRegisterCallback(5), nullptr);

  ks_test::OutputCapture out;
  EXPECT_EQ(nw_RegisterCallback(record_channel, 16), 0);
  EXPECT_EQ(nw_UnRegisterCallback(200), nullptr);
  const std::string log = out.text();
  EXPECT_NE(log.find("channel id 16 out of range in nw_RegisterCallback"), std::string::npos) << log;
  EXPECT_NE(log.find("channel id 200 out of range in nw_UnRegisterCallback"), std::string::npos) << log;
  send({0x05, 9});
  send({0x01, 'M'});
  ASSERT_EQ(receive_wait(buffer, &from), 1);
  EXPECT_EQ(g_channel_calls, 2);
}

TEST_F(GameSocket, SendsTheChannelByteAndThePayload) {
  network_address to = address_of(peer_);
  const uint8_t data[] = {'x', 'y', 'z'};
  std::vector<uint8_t> got;
  uint16_t from = 0;
  EXPECT_EQ(nw_Send(&to, data, 3), 1);
  ASSERT_TRUE(peer_.receive(&got, &from));
  EXPECT_EQ(got, (std::vector<uint8_t>{0x01, 'x', 'y', 'z'}));
  EXPECT_EQ(from, port_);
  EXPECT_EQ(nw_SendWithID(0xA7, data, 2, &to), 1);
  ASSERT_TRUE(peer_.receive(&got));
  EXPECT_EQ(got, (std::vector<uint8_t>{0xA7, 'x', 'y'}));
  // The longest datagram: 1499 bytes after the channel byte.
  std::vector<uint8_t> big(NW_MAX_DATAGRAM - 1, 0x61);
  EXPECT_EQ(nw_SendWithID(9, big.data(), static_cast<int>(big.size()), &to), 1);
  ASSERT_TRUE(peer_.receive(&got));
  EXPECT_EQ(got.size(), static_cast<size_t>(NW_MAX_DATAGRAM));

  struct refused {
    const char* what;
    int length;
    uint16_t port;
    uint32_t type;
    const char* message;
  };
  const refused cases[] = {
      {"zero length", 0, to.port, CONNECTION_IP, "Attempting to send 0 byte network packet in nw_Send()"},
      {"port 0", 3, 0, CONNECTION_IP, "Network ==> destination port 0 invalid in psnet_send"},
      {"DirectPlay address", 3, to.port, CONNECTION_DIRECTPLAY, "Unknown protocol type in nw_Send()"},
      {"negative length", -1, to.port, CONNECTION_IP, "packet length -1 invalid in nw_SendWithID"},
      {"too long", NW_MAX_DATAGRAM, to.port, CONNECTION_IP, "packet length 1500 invalid in nw_SendWithID"},
  };
  Log_threshold = KS_LOG_DEBUG;
  for (const refused& c : cases) {
    SCOPED_TRACE(c.what);
    network_address dest = to;
    dest.port = c.port;
    dest.connection_type = c.type;
    ks_test::OutputCapture out;
    const int result = nw_Send(&dest, big.data(), c.length);
    const std::string log = out.text();
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    // Only the zero-length send goes out: the channel byte alone.
    const bool sent = peer_.receive(&got, nullptr, c.length == 0 ? 1000 : 50);
    EXPECT_EQ(result, c.length == 0 ? 1 : 0);
    EXPECT_EQ(sent, c.length == 0);
    if (sent) {
      EXPECT_EQ(got, std::vector<uint8_t>{0x01});
    }
  }
  Log_threshold = KS_LOG_WARNING;
}

TEST_F(GameSocket, TheGamePortCannotBeShared) {
  // Even a socket that asks for address reuse cannot bind the port the game holds.
  int other = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_GE(other, 0);
  const int on = 1;
  setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port_);
  EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(errno, EADDRINUSE);
  close(other);

  // A second game on a port already taken runs without a network.
  ks_test::UdpPeer holder;
  CloseNetworking();
  Game_port = holder.port();
  ks_test::OutputCapture out;
  nw_InitSockets();
  const std::string log = out.text();
  EXPECT_NE(log.find("Couldn't bind TCP socket (" + std::to_string(EADDRINUSE) + ")! Invalidating TCP: UDP port " +
                     std::to_string(holder.port()) +
                     ": Address already in use. The game runs without a network; "
                     "start it with -useport PORT to play on another port."),
            std::string::npos)
      << log;
  EXPECT_FALSE(Socket_bound);
  network_address to = address_of(peer_);
  const uint8_t data[] = {1};
  EXPECT_EQ(nw_Send(&to, data, 1), 0);
  uint8_t buffer[MAX_PACKET_SIZE];
  EXPECT_EQ(nw_Receive(buffer, &to), 0);
  network_address mine{};
  mine.port = 1;
  nw_GetMyAddress(&mine);
  EXPECT_EQ(mine.port, 0);

  // A copy started without a port takes a free one instead, and says which.
  CloseNetworking();
  Game_port = holder.port();
  Game_port_may_move = true;
  ks_test::OutputCapture moved;
  nw_InitSockets();
  Game_port_may_move = false;
  EXPECT_TRUE(Socket_bound);
  EXPECT_NE(Game_port, holder.port());
  EXPECT_EQ(Socket_port, Game_port);
  nw_GetMyAddress(&mine);
  EXPECT_EQ(mine.port, Game_port);
  EXPECT_NE(moved.text().find("Port " + std::to_string(holder.port()) + " is in use"), std::string::npos)
      << moved.text();
}

TEST_F(GameSocket, ADatagramTooLongForTheReadIsDroppedWithAWarning) {
  ks_test::OutputCapture out;
  send(datagram(NW_CHANNEL_GAME, 1999));
  send({0x01, 'B'});
  uint8_t buffer[MAX_PACKET_SIZE];
  network_address from{};
  ASSERT_EQ(receive_wait(buffer, &from), 1);
  EXPECT_EQ(buffer[0], 'B');
  const std::string log = out.text();
  EXPECT_EQ(count_of(log, "Read error on IP socket.  Winsock error " + std::to_string(EMSGSIZE) +
                              " (2000 bytes from IP: 127.0.0.1:" + std::to_string(peer_.port()) + ")"),
            1)
      << log;
  // 1500 bytes with the channel byte is the longest datagram read.
  send(datagram(NW_CHANNEL_GAME, 1499));
  send({0x01, 'C'});
  ASSERT_EQ(receive_wait(buffer, &from), 1);
  EXPECT_EQ(buffer[0], 'C');
}

TEST_F(GameSocket, AFloodOfRandomDatagramsIsReadInBoundedSteps) {
  // Datagrams of 0 to 1600 bytes on every channel, game datagrams read only now and then so that
  // the queue overruns too; the log stays within its limit. How long a pump call takes is a figure
  // of bench/bench_net.cpp (BM_PumpAndReceive), not a pass mark.
  std::mt19937 random(77);
  g_channel_calls = 0;
  nw_RegisterCallback(record_channel, 7);
  ks_test::OutputCapture out;
  const int64_t start = timer_GetMilliseconds();
  int sent = 0;
  uint8_t buffer[MAX_PACKET_SIZE];
  network_address from{};
  std::vector<uint8_t> d;
  for (int batch = 0; sent < 10000 || timer_GetMilliseconds() - start < 1100; batch++) {
    for (int i = 0; i < 40; i++, sent++) {
      d.resize(std::uniform_int_distribution<size_t>(0, 1600)(random));
      for (uint8_t& b : d) b = static_cast<uint8_t>(random());
      // A quarter on the game channel, so that the queue fills between the reads.
      if (i % 4 == 0 && !d.empty()) d[0] = NW_CHANNEL_GAME;
      peer_.send_to(port_, d);
    }
    nw_DoReceiveCallbacks();
    if (batch % 64 == 0)
      while (nw_Receive(buffer, &from)) {
      }
  }
  nw_DoReceiveCallbacks();
  const double seconds = static_cast<double>(timer_GetMilliseconds() - start) / 1000.0;
  const std::string log = out.text();
  nw_UnRegisterCallback(7);

  EXPECT_GT(g_channel_calls, 0);
  const int limit = NW_WARNINGS_PER_SECOND * (static_cast<int>(seconds) + 2);
  const int reads = count_of(log, "Read error on IP socket.");
  const int overruns = count_of(log, "WARNING - Buffer overrun in psnet");
  EXPECT_GT(reads, 0);
  EXPECT_LE(reads, limit) << seconds << " s";
  EXPECT_GT(overruns, 0);
  EXPECT_LE(overruns, limit) << seconds << " s";
  EXPECT_GT(count_of(log, "more suppressed)"), 0);
}

// The count of the records a second's allowance left out comes at the level of the most severe of
// them: routine records kept to the debug level never turn into a warning by being many.
TEST_F(GameSocket, SuppressedRecordsAreCountedAtTheirOwnLevel) {
  const struct {
    const char* name;
    bool warning_among_them;
    int threshold;
    const char* report;  // the count's record, or null for none
  } cases[] = {
      {"debug records, warnings shown", false, KS_LOG_WARNING, nullptr},
      {"debug records, debug shown", false, KS_LOG_DEBUG, "DEBUG"},
      {"a warning among them", true, KS_LOG_WARNING, "WARN "},
      {"a warning among them, debug shown", true, KS_LOG_DEBUG, "WARN "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log_threshold = c.threshold;
    nw_warning_limit limit;
    ks_test::OutputCapture out;
    for (int i = 0; i < NW_WARNINGS_PER_SECOND + 5; i++) nw_junk_log(limit, true, "test", 1, "routine %d", i);
    if (c.warning_among_them) nw_junk_log(limit, false, "test", 1, "junk");
    // The second is over: the count is reported.
    limit.window_start -= 2000000;
    nw_flush_junk_log(limit);
    const std::string log = out.text();
    const int left_out = 5 + (c.warning_among_them ? 1 : 0);
    const std::string count = "(" + std::to_string(left_out) + " more suppressed)";
    EXPECT_EQ(count_of(log, count), c.report ? 1 : 0) << log;
    // The record's level stands before its thread: "... DEBUG [tid] [test@1] (5 more suppressed)".
    if (c.report) {
      const size_t at = log.find(count);
      const size_t line = log.rfind('\n', at) + 1;  // npos + 1 is 0: the first line
      EXPECT_NE(log.substr(line, at - line).find(std::string(" ") + c.report + " ["), std::string::npos) << log;
    }
  }
  Log_threshold = KS_LOG_WARNING;
}

void slow_channel(uint8_t*, uint32_t, network_address*) {
  g_channel_calls++;
  const int64_t end = timer_GetMicroseconds() + 200;
  while (timer_GetMicroseconds() < end) {
  }
}

// Each datagram read on channel 6 makes the peer send another: the socket never runs dry.
ks_test::UdpPeer* g_refill_peer = nullptr;
uint16_t g_refill_port = 0;

void refill_channel(uint8_t*, uint32_t, network_address*) {
  g_channel_calls++;
  const uint8_t next[] = {0x06};
  g_refill_peer->send_to(g_refill_port, next, 1);
}

TEST_F(GameSocket, APumpCallStopsAfterItsShare) {
  // An endless stream: one call reads 256 datagrams at most (fewer when 2 ms pass first) and
  // returns; the next call goes on.
  g_refill_peer = &peer_;
  g_refill_port = port_;
  nw_RegisterCallback(refill_channel, 6);
  for (int i = 0; i < 8; i++) send({0x06});
  g_channel_calls = 0;
  nw_DoReceiveCallbacks();
  const int first = g_channel_calls;
  EXPECT_GE(first, 1);
  EXPECT_LE(first, NW_PUMP_MAX_DATAGRAMS);
  nw_DoReceiveCallbacks();
  EXPECT_GT(g_channel_calls, first);
  nw_UnRegisterCallback(6);

  // Callbacks of 0.2 ms each: a call stops once 2 ms have passed.
  nw_RegisterCallback(slow_channel, 5);
  for (int i = 0; i < 50; i++) send({0x05, static_cast<uint8_t>(i)});
  g_channel_calls = 0;
  nw_DoReceiveCallbacks();
  EXPECT_GE(g_channel_calls, 1);
  EXPECT_LE(g_channel_calls, 11);
  nw_UnRegisterCallback(5);
}

TEST_F(GameSocket, NetdebugTracesEverySend) {
  ks_test::TempDir dir("ks-netdebug");
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  CloseNetworking();
  GatherArgs("-netdebug");
  nw_InitNetworking();
  nw_InitSockets();
  network_address to = address_of(peer_);
  const uint8_t packet[] = {42, 1, 2};
  EXPECT_EQ(nw_Send(&to, packet, 3), 1);
  CloseNetworking();
  ASSERT_EQ(chdir(here), 0);
  std::ifstream in(dir.file("netdebug.log"));
  std::stringstream trace;
  trace << in.rdbuf();
  const std::string text = trace.str();
  EXPECT_EQ(text.rfind("NetDebug.log opened at ", 0), 0u) << text;
  EXPECT_NE(text.find(" seconds\nnw_Send packet of type 42 at "), std::string::npos) << text;
  EXPECT_NE(text.find(" seconds.\nNetDebug.log closed at "), std::string::npos) << text;
}

// The DirectPlay layer and the dial-up status, which this platform does not have.
TEST_F(GameSocket, DirectPlayAndDialUpAreNotAvailable) {
  network_address to = address_of(peer_);
  const uint8_t data[] = {1, 2};
  uint32_t size = 0;
  struct answer {
    const char* call;
    std::function<int64_t()> run;
    int64_t result;
    std::vector<const char*> log;
  };
  const answer answers[] = {
      {"dp_InitDirectPlay", [] { return dp_InitDirectPlay("Modem Connection For DirectPlay", nullptr, 0); }, 0, {}},
      {"dp_SelectDirectPlayConnection", [] { return dp_SelectDirectPlayConnection("x"); }, 0, {}},
      {"dp_ListDirectPlayGames", [] { return int64_t{dp_ListDirectPlayGames()}; }, 0x8877005A, {}},
      {"dp_StartGame",
       [] { return dp_StartGame("Arena"); },
       0,
       {"Starting DirectPlay game: Arena", "Can't start game because DirectPlay isn't initialized!"}},
      {"dp_DirectPlayJoinGame",
       [] { return dp_DirectPlayJoinGame(nullptr); },
       0,
       {"Can't join game because DirectPlay isn't initialized!"}},
      {"dp_EndGame", [] { return dp_EndGame(), 0; }, 0, {"Ending DirectPlay game."}},
      {"dp_DirectPlayDispatch",
       [] { return dp_DirectPlayDispatch(), 0; },
       0,
       {"Can't dispatch DirectPlay message because DirectPlay isn't active!"}},
      {"dp_DirectPlaySend",
       [&] { return dp_DirectPlaySend(&to, data, 2, 0); },
       0,
       {"Can't send DirectPlay message because DirectPlay isn't active!"}},
      {"dp_DirectPlayDestroyPlayer", [] { return dp_DirectPlayDestroyPlayer(5), 0; }, 0, {}},
      {"dp_DidLobbyLaunchGame",
       [] { return int64_t{dp_DidLobbyLaunchGame()}; },
       0,
       {"IDirectPlayLobby3 CoCreateInstance() failed."}},
      {"dp_EnableLobbySession", [] { return dp_EnableLobbySession(), int64_t{Use_DirectPlay}; }, 0, {}},
      {"dp_GetModemChoices", [&] { return dp_GetModemChoices(nullptr, &size) + Num_modems; }, 0, {}},
      {"dp_RegisterLobbyApplication",
       [] { return dp_RegisterLobbyApplication("Kestrun 3", "kestrun3", "/games", "-x", "/games", "game"), 0; },
       0,
       {"Registering DirectPlay Lobby application:", "AppDesc.lpszApplicationNameA = Kestrun 3",
        "AppDesc.lpszDescriptionA = game", "IDirectPlayLobby3 CoCreateInstance() failed."}},
      {"dp_ShutdownDirectPlay",
       [] { return dp_ShutdownDirectPlay(), 0; },
       0,
       {"Freeing DirectPlay memory", "Releasing DirectPlay COM object (lpDirectPlay4A)",
        "Done shutting down DirectPlay."}},
      {"psnet_ras_status", [] { return int64_t{psnet_ras_status()}; }, 0, {}},
      // With the transport switched to DirectPlay anyway, sends and reads fail with its messages.
      {"nw_Send through DirectPlay",
       [&] {
         Use_DirectPlay = 1;
         const int r = nw_Send(&to, data, 2);
         Use_DirectPlay = 0;
         return r;
       },
       0,
       {"Can't send DirectPlay message because DirectPlay isn't active!"}},
      {"nw_Receive through DirectPlay",
       [] {
         uint8_t buffer[MAX_PACKET_SIZE];
         network_address from{};
         Use_DirectPlay = 1;
         const int r = nw_Receive(buffer, &from);
         Use_DirectPlay = 0;
         return r;
       },
       0,
       {"Can't dispatch DirectPlay message because DirectPlay isn't active!"}},
  };
  Log_threshold = KS_LOG_DEBUG;
  for (const answer& a : answers) {
    SCOPED_TRACE(a.call);
    ks_test::OutputCapture out;
    EXPECT_EQ(a.run(), a.result);
    const std::string log = out.text();
    for (const char* line : a.log) EXPECT_NE(log.find(line), std::string::npos) << log;
    if (a.log.empty()) {
      EXPECT_EQ(log, "");
    }
  }
  Log_threshold = KS_LOG_WARNING;
  EXPECT_EQ(Use_DirectPlay, 0);
  for (uint32_t id : DirectPlay_new_players) EXPECT_EQ(id, 0xFFFFFFFFu);
  std::vector<uint8_t> got;
  EXPECT_FALSE(peer_.receive(&got, nullptr, 50));
}

TEST_F(GameSocket, SettingsAndOptionsChooseTheAddress) {
  // The test main gives the program a private preference directory.
  auto db = std::make_unique<vkKSLnxDatabase>();
  EXPECT_EQ(nw_GetClientPPS(), 30);
  db->write("ClientPPS", 20);
  EXPECT_EQ(nw_GetClientPPS(), 20);

  struct start {
    const char* what;
    const char* connection;
    const char* options;
    bool dialup;
    uint32_t bound;  // the socket's local address
  };
  const start starts[] = {
      {"dial-up still binds any address", "dialup", "", true, 0},
      {"a LAN connection", "LAN", "", false, 0},
      {"-useip", "", "-useip 127.0.0.1", false, ks_test::loopback_address()},
      {"+ip", "", "+ip 127.0.0.1", false, ks_test::loopback_address()},
      {"-useip with no address", "dialup", "-useip nowhere", true, 0},
  };
  for (const start& s : starts) {
    SCOPED_TRACE(s.what);
    CloseNetworking();
    db->write("NetworkConnection", s.connection, 0);
    ResetArgs();
    GatherArgs(s.options);
    ks_test::OutputCapture quiet;
    nw_InitNetworking();
    nw_InitSockets();
    EXPECT_EQ(Dialup_mode, s.dialup);
    EXPECT_TRUE(Socket_bound);
    network_address mine{};
    nw_GetMyAddress(&mine);
    EXPECT_EQ(mine.address, s.bound);
    EXPECT_EQ(nw_GetMyIP(), s.bound);
  }
  db.reset();
}

}  // namespace
