// The reliable layer on the wire: a raw UDP peer on 127.0.0.1 sends exact bytes to the game socket
// and reads what comes back. The handshake on both sides, ordering and the window, resends and
// their timer, and datagrams built to break the layer (short headers, lying lengths, forged
// acknowledgements and answers, poisoned round trips, a full connection table).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/tests/net_fixture.h"
#include "platform/timer.h"

using net_test::address_of;
using net_test::count_of;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The level word of the first log record that holds text ("WARN", "DEBUG" ...), or "" for none.
std::string level_of(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  if (at == std::string::npos) return "";
  const size_t line = log.rfind('\n', at) + 1;  // npos + 1 is 0: the first line
  std::istringstream fields(log.substr(line, at - line));
  std::string date, time, level;
  fields >> date >> time >> level;
  return level;
}

// A channel-2 datagram: the channel byte, the 10-byte header, then data.
std::vector<uint8_t> packet(uint8_t type, uint16_t seq, uint16_t data_len, float send_time,
                            const std::vector<uint8_t>& data = {}) {
  std::vector<uint8_t> p = {NW_CHANNEL_RELIABLE,
                            type,
                            0,
                            static_cast<uint8_t>(seq),
                            static_cast<uint8_t>(seq >> 8),
                            static_cast<uint8_t>(data_len),
                            static_cast<uint8_t>(data_len >> 8)};
  uint32_t bits = 0;
  memcpy(&bits, &send_time, 4);
  for (int i = 0; i < 4; i++) p.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

std::vector<uint8_t> ack(uint32_t seq, float send_time = 0) {
  return packet(RPT_ACK, 0, 4, send_time,
                {static_cast<uint8_t>(seq), static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq >> 16),
                 static_cast<uint8_t>(seq >> 24)});
}

std::vector<uint8_t> data_packet(uint16_t seq, const std::vector<uint8_t>& data, float send_time = 1.5f) {
  return packet(RPT_DATA, seq, static_cast<uint16_t>(data.size()), send_time, data);
}

struct wire {
  uint8_t type = 0;
  uint16_t seq = 0;
  uint16_t data_len = 0;
  float send_time = 0;
  uint32_t acked = 0;  // an acknowledgement's number
  std::vector<uint8_t> bytes;
};

// A connect answer's cookie, after the acknowledged number.
uint32_t cookie_of(const wire& w) {
  if (w.bytes.size() < 19) return 0;
  const auto& d = w.bytes;
  return static_cast<uint32_t>(d[15] | d[16] << 8 | d[17] << 16) | static_cast<uint32_t>(d[18]) << 24;
}

std::vector<uint8_t> iamhere(uint32_t cookie, float nonce) {
  return packet(RPT_IAMHERE, RELIABLE_IAMHERE_SEQ, 4, nonce,
                {static_cast<uint8_t>(cookie), static_cast<uint8_t>(cookie >> 8), static_cast<uint8_t>(cookie >> 16),
                 static_cast<uint8_t>(cookie >> 24)});
}

wire parse(const std::vector<uint8_t>& d) {
  wire w;
  w.bytes = d;
  if (d.size() < 11) return w;
  w.type = d[1];
  w.seq = static_cast<uint16_t>(d[3] | d[4] << 8);
  w.data_len = static_cast<uint16_t>(d[5] | d[6] << 8);
  uint32_t bits = static_cast<uint32_t>(d[7] | d[8] << 8 | d[9] << 16) | static_cast<uint32_t>(d[10]) << 24;
  memcpy(&w.send_time, &bits, 4);
  if (d.size() >= 15)
    w.acked = static_cast<uint32_t>(d[11] | d[12] << 8 | d[13] << 16) | static_cast<uint32_t>(d[14]) << 24;
  return w;
}

// Pumps the layer for ms milliseconds.
void pump_for(int ms) {
  const int64_t end = timer_GetMicroseconds() + ms * 1000;
  do {
    nw_PumpNetwork();
  } while (timer_GetMicroseconds() < end);
}

// The next datagram the peer gets, pumping the layer meanwhile; type 0 when none came in ms.
wire next_from_layer(const ks_test::UdpPeer& peer, int ms = 500) {
  const int64_t end = timer_GetMicroseconds() + ms * 1000;
  std::vector<uint8_t> bytes;
  do {
    nw_PumpNetwork();
    if (peer.receive(&bytes, nullptr, 1)) return parse(bytes);
  } while (timer_GetMicroseconds() < end);
  return {};
}

// The next datagram of a type, skipping others (heartbeats, resends).
wire next_of_type(const ks_test::UdpPeer& peer, uint8_t type, int ms = 500) {
  const int64_t end = timer_GetMicroseconds() + ms * 1000;
  while (timer_GetMicroseconds() < end) {
    wire w = next_from_layer(peer, 50);
    if (w.type == type) return w;
  }
  return {};
}

class Reliable : public net_test::GameSocket {
 protected:
  void TearDown() override {
    nw_SetReliableFirstSequence(0);
    net_test::GameSocket::TearDown();
  }

  // The peer asks to connect with this nonce and returns the cookie the layer answers with.
  uint32_t request_cookie(const ks_test::UdpPeer& peer, float nonce) {
    peer.send_to(port_, packet(RPT_CONNECT, RELIABLE_CONNECT_SEQ, 0, nonce));
    const wire answer = next_from_layer(peer);
    EXPECT_EQ(answer.acked, RELIABLE_CONNECT_SEQ);
    EXPECT_EQ(answer.send_time, nonce);
    return cookie_of(answer);
  }

  // The peer opens a connection to the layer (the server side) and the layer hands it out.
  int connect_peer(const ks_test::UdpPeer& peer, float nonce = 77.0f) {
    peer.send_to(port_, iamhere(request_cookie(peer, nonce), nonce));
    EXPECT_EQ(next_from_layer(peer).acked, RELIABLE_IAMHERE_SEQ);
    network_address from{};
    return nw_CheckListenSocket(&from);
  }

  network_address layer_address() const {
    network_address a{};
    a.address = ks_test::loopback_address();
    a.port = port_;
    a.connection_type = CONNECTION_IP;
    return a;
  }
};

// The server side keeps nothing for a request: it answers with a cookie for the sender's address
// and nonce, and only an I-am-here echoing that cookie opens a record, already accepted.
TEST_F(Reliable, ServerHandshakeOnTheWire) {
  Log_threshold = KS_LOG_DEBUG;
  ks_test::OutputCapture out;
  network_address peer_address{};
  EXPECT_EQ(nw_CheckListenSocket(&peer_address), -1);

  send(packet(RPT_CONNECT, RELIABLE_CONNECT_SEQ, 0, 4242.0f));
  wire answer = next_from_layer(peer_);
  ASSERT_EQ(answer.bytes.size(), 19u);
  EXPECT_EQ(std::vector<uint8_t>(answer.bytes.begin(), answer.bytes.begin() + 7),
            (std::vector<uint8_t>{2, 1, 0, 0, 0, 8, 0}));
  EXPECT_EQ(answer.send_time, 4242.0f);
  EXPECT_EQ(answer.acked, RELIABLE_CONNECT_SEQ);
  const uint32_t cookie = cookie_of(answer);
  const network_address me = address_of(peer_);
  EXPECT_EQ(cookie, nw_HandshakeCookie(&me, 4242.0f));
  for (int n = 0; n < RELIABLE_MAX_SOCKETS; n++) EXPECT_EQ(nw_GetReliableStats(n).status, RS_FREE) << n;

  // A second request gets the same cookie; another nonce, another cookie.
  send(packet(RPT_CONNECT, RELIABLE_CONNECT_SEQ, 0, 4242.0f));
  EXPECT_EQ(cookie_of(next_from_layer(peer_)), cookie);
  send(packet(RPT_CONNECT, RELIABLE_CONNECT_SEQ, 0, 9.0f));
  EXPECT_NE(cookie_of(next_from_layer(peer_)), cookie);

  // I-am-heres without the cookie, with another one, or with another nonce open nothing.
  std::vector<std::vector<uint8_t>> blind = {packet(RPT_IAMHERE, RELIABLE_IAMHERE_SEQ, 0, 4242.0f),
                                             iamhere(cookie ^ 1, 4242.0f), iamhere(cookie, 4243.0f)};
  for (const auto& p : blind) send(p);
  EXPECT_EQ(next_from_layer(peer_, 150).type, 0);
  EXPECT_EQ(nw_GetReliableStats(1).status, RS_FREE);

  send(iamhere(cookie, 4242.0f));
  answer = next_from_layer(peer_);
  EXPECT_EQ(answer.type, RPT_ACK);
  EXPECT_EQ(answer.acked, RELIABLE_IAMHERE_SEQ);
  EXPECT_EQ(answer.send_time, 4242.0f);
  EXPECT_EQ(nw_GetReliableStats(1).status, RS_ACCEPTED);
  // Its repeat (the acknowledgement was lost) is acknowledged again from the same record.
  send(iamhere(cookie, 4242.0f));
  EXPECT_EQ(next_from_layer(peer_).acked, RELIABLE_IAMHERE_SEQ);
  EXPECT_EQ(nw_GetReliableStats(2).status, RS_FREE);

  memset(&peer_address, 0xEE, sizeof peer_address);
  EXPECT_EQ(nw_CheckListenSocket(&peer_address), 1);
  const network_address expected_peer = address_of(peer_);
  EXPECT_EQ(memcmp(&peer_address, &expected_peer, sizeof peer_address), 0);
  EXPECT_EQ(nw_GetReliableStats(1).status, RS_CONNECTED);
  EXPECT_EQ(nw_CheckListenSocket(&peer_address), -1);

  // Entry 0 is never handed out; numbers outside the table are refused.
  EXPECT_EQ(nw_CheckReliableSocket(0), 0);
  EXPECT_EQ(nw_CheckReliableSocket(40), 0);
  EXPECT_EQ(nw_CheckReliableSocket(-1), 0);
  uint8_t buffer[RELIABLE_MAX_DATA];
  EXPECT_EQ(nw_ReceiveReliable(40, buffer), -1);
  EXPECT_EQ(nw_SendReliable(40, buffer, 1, 0), -1);

  // Closing sends RPT_CLOSE (322) and frees the record; closing again is refused.
  uint64_t number = 1;
  nw_CloseSocket(&number);
  EXPECT_EQ(number, 1u);
  const wire close = next_of_type(peer_, RPT_CLOSE);
  EXPECT_EQ(close.seq, RELIABLE_CONNECT_SEQ);
  EXPECT_EQ(nw_GetReliableStats(1).status, RS_FREE);
  nw_CloseSocket(&number);
  const std::string log = out.text();
  EXPECT_EQ(count_of(log, "without the cookie it was sent"), 3);
  // An accepted connection is routine: the game names the player who joins.
  EXPECT_EQ(count_of(log, "Got IAMHERE!"), 1);
  EXPECT_EQ(level_of(log, "Got IAMHERE!"), "DEBUG");
  EXPECT_EQ(count_of(log, "Trying to close an unused socket (1) -- ignoring request."), 1);
  EXPECT_EQ(count_of(log, "Invalid socket id passed to nw_CheckReliableSocket() -- 40"), 1);
}

TEST_F(Reliable, DeliversInOrderWithinTheWindow) {
  Log_threshold = KS_LOG_DEBUG;
  ks_test::OutputCapture out;
  const int n = connect_peer(peer_);
  ASSERT_EQ(n, 1);
  uint8_t buffer[RELIABLE_MAX_DATA];
  // Each step: the packet sent, whether the layer acknowledges it, what reads deliver after it.
  struct step {
    uint16_t seq;
    bool acknowledged;
    std::vector<int> delivered;  // first data byte of each packet delivered, in order
  };
  const step steps[] = {
      {1, true, {}},      // ahead of 0: waits
      {1, true, {}},      // a second copy of a waiting packet
      {0, true, {0, 1}},  // the gap filled: both, in order
      {0, true, {}},      // delivered before
      {2, true, {2}},     //
      {151, true, {}},    // 148 ahead of 3: stored, not delivered
      {152, false, {}},   // 149 ahead: out of the window, not acknowledged
      {3, true, {3}},     // 4 .. 150 still missing, so 151 waits
  };
  for (const step& s : steps) {
    SCOPED_TRACE("seq " + std::to_string(s.seq));
    send(data_packet(s.seq, {static_cast<uint8_t>(s.seq), 7, 7}, 4.5f));
    const wire w = next_from_layer(peer_, s.acknowledged ? 500 : 150);
    if (s.acknowledged) {
      EXPECT_EQ(w.type, RPT_ACK);
      EXPECT_EQ(w.acked, s.seq);
      EXPECT_EQ(w.send_time, 4.5f);
    } else {
      EXPECT_EQ(w.type, 0);
    }
    for (int first : s.delivered) {
      ASSERT_EQ(nw_ReceiveReliable(n, buffer), 3);
      EXPECT_EQ(buffer[0], static_cast<uint8_t>(first));
    }
    EXPECT_EQ(nw_ReceiveReliable(n, buffer), 0);
  }
  EXPECT_EQ(nw_GetReliableStats(n).packets_waiting, 1);
  const std::string log = out.text();
  EXPECT_EQ(count_of(log, "Received duplicate packet!"), 1);
  EXPECT_EQ(count_of(log, "Received old packet with seq of 0"), 1);
  EXPECT_EQ(count_of(log, "Received reliable packet out of order!"), 1);
  // A copy resent because an acknowledgement was lost is routine; a packet beyond the window is not.
  EXPECT_EQ(level_of(log, "Received duplicate packet!"), "DEBUG");
  EXPECT_EQ(level_of(log, "Received old packet with seq of 0"), "DEBUG");
  EXPECT_EQ(level_of(log, "Received reliable packet out of order!"), "WARN");
}

TEST_F(Reliable, SequenceNumbersWrap) {
  nw_SetReliableFirstSequence(65534);
  const int n = connect_peer(peer_);
  ASSERT_EQ(n, 1);
  uint8_t buffer[RELIABLE_MAX_DATA];
  // New numbers across the wrap wait for the gap, then come in order.
  for (uint16_t seq : {uint16_t{1}, uint16_t{0}, uint16_t{65535}}) {
    send(data_packet(seq, {static_cast<uint8_t>(seq)}));
    EXPECT_EQ(next_from_layer(peer_).acked, seq);
  }
  EXPECT_EQ(nw_ReceiveReliable(n, buffer), 0);
  send(data_packet(65534, {0xEE}));
  EXPECT_EQ(next_from_layer(peer_).acked, 65534u);
  for (int first : {0xEE, 0xFF, 0, 1}) {
    ASSERT_EQ(nw_ReceiveReliable(n, buffer), 1);
    EXPECT_EQ(buffer[0], first);
  }
  EXPECT_EQ(nw_GetReliableStats(n).next_recv_seq, 2);
  // Packets delivered before, across the wrap and however long ago, are acknowledged so that
  // their sender stops; numbers more than 148 ahead are out of the window.
  struct edge {
    uint16_t seq;
    bool acknowledged;
  };
  for (const edge& e : {edge{65534, true}, edge{65389, true}, edge{32770, true}, edge{150, true}, edge{151, false},
                        edge{32769, false}}) {
    SCOPED_TRACE(e.seq);
    send(data_packet(e.seq, {1}));
    const wire w = next_from_layer(peer_, e.acknowledged ? 500 : 150);
    EXPECT_EQ(w.type, e.acknowledged ? RPT_ACK : 0);
  }

  // The sender's numbers wrap too.
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(nw_SendReliable(n, buffer, 1, 1), 1);
    const wire w = next_of_type(peer_, RPT_DATA);
    EXPECT_EQ(w.seq, static_cast<uint16_t>(65534 + i));
    send(ack(w.seq, w.send_time));
  }
}

TEST_F(Reliable, SendsCoalesceAndResendUntilAcknowledged) {
  const int n = connect_peer(peer_);
  ASSERT_EQ(n, 1);
  std::vector<uint8_t> bytes(RELIABLE_MAX_DATA, 0x61);
  // 400 waits for more; 400 more do not fit, so the first goes at once under its own number.
  ASSERT_EQ(nw_SendReliable(n, bytes.data(), 400, 0), 400);
  ASSERT_EQ(nw_SendReliable(n, bytes.data(), 400, 0), 400);
  wire first = next_of_type(peer_, RPT_DATA);
  wire second = next_of_type(peer_, RPT_DATA);
  EXPECT_EQ(first.seq, 0);
  EXPECT_EQ(first.data_len, 400);
  EXPECT_EQ(first.bytes.size(), 411u);
  EXPECT_EQ(second.seq, 1);
  send(ack(0, first.send_time));
  send(ack(1, second.send_time));
  pump_for(20);
  EXPECT_EQ(nw_GetReliableStats(n).send_slots_used, 0);

  // Appending up to exactly 600 still coalesces.
  ASSERT_EQ(nw_SendReliable(n, bytes.data(), 300, 0), 300);
  ASSERT_EQ(nw_SendReliable(n, bytes.data(), 300, 0), 300);
  wire full = next_of_type(peer_, RPT_DATA);
  EXPECT_EQ(full.seq, 2);
  EXPECT_EQ(full.data_len, 600);
  send(ack(2, full.send_time));

  // More than 600 bytes is refused; nothing is queued.
  ks_test::OutputCapture out;
  EXPECT_EQ(nw_SendReliable(n, bytes.data(), 601, 0), -1);
  EXPECT_NE(out.text().find("Can't send a 601 byte packet"), std::string::npos);
  pump_for(20);
  EXPECT_EQ(nw_GetReliableStats(n).send_slots_used, 0);

  // Unacknowledged, a packet goes again every 0.75 s while fewer than ten round trips are known:
  // never sooner, and at the first pass once its time has come. The layer's clock is moved on
  // rather than waited for; a loaded machine only adds real time, which may bring a copy along
  // the way but never before its time.
  const uint8_t message[] = {9, 8, 7, 6, 5};
  ASSERT_EQ(nw_SendReliable(n, message, 5, 0), 5);
  std::vector<wire> copies{next_of_type(peer_, RPT_DATA, 5000)};
  ASSERT_EQ(copies[0].type, RPT_DATA);
  for (int i = 1; i < 3; i++) {
    SCOPED_TRACE(i);
    nw_AdvanceReliableClock(500000);
    wire w = next_of_type(peer_, RPT_DATA, 30);
    if (w.type != RPT_DATA) {
      nw_AdvanceReliableClock(260000);
      w = next_from_layer(peer_, 0);
      ASSERT_EQ(w.type, RPT_DATA) << "the copy is due 0.75 s after the last";
    }
    EXPECT_GE(w.send_time - copies.back().send_time, 0.74f) << "a copy came before its time";
    copies.push_back(w);
  }
  for (size_t i = 1; i < copies.size(); i++) {
    std::vector<uint8_t> a = copies[0].bytes, b = copies[i].bytes;
    std::fill(a.begin() + 7, a.begin() + 11, 0);
    std::fill(b.begin() + 7, b.begin() + 11, 0);
    EXPECT_EQ(a, b);
  }
  send(ack(copies[0].seq, copies.back().send_time));
  pump_for(20);
  EXPECT_EQ(nw_GetReliableStats(n).send_slots_used, 0);
}

TEST_F(Reliable, RoundTripSamplesSetTheResendInterval) {
  const int n = connect_peer(peer_);
  ASSERT_EQ(n, 1);
  const network_address from = address_of(peer_);
  auto feed = [&](const std::vector<uint8_t>& datagram) {
    std::vector<uint8_t> payload(datagram.begin() + 1, datagram.end());
    network_address sender = from;
    nw_WorkReliable(payload.data(), static_cast<uint32_t>(payload.size()), &sender);
  };
  // Echoes that are no round trip: not numbers, in the future, older than 300 s.
  const float poisoned[] = {kNaN, std::numeric_limits<float>::infinity(), 1e9f, -5e3f, kNaN, kNaN, kNaN, kNaN, kNaN,
                            kNaN};
  for (float t : poisoned) feed(ack(999, t));
  EXPECT_EQ(nw_GetReliableStats(n).mean_ping, 0.0f);

  // Ten genuine samples: the estimate is the mean of the sixth and seventh smallest.
  uint8_t byte = 1;
  ASSERT_EQ(nw_SendReliable(n, &byte, 1, 1), 1);
  const wire sent = next_of_type(peer_, RPT_DATA);
  for (int i = 0; i < 9; i++) feed(ack(999, sent.send_time));
  EXPECT_EQ(nw_GetReliableStats(n).mean_ping, 0.0f);
  feed(ack(999, sent.send_time));
  const float ping = nw_GetReliableStats(n).mean_ping;
  EXPECT_GT(ping, 0.0f);
  EXPECT_LT(ping, 1.0f);

  // With a short round trip the packet comes again after 0.2 s, not 0.75 s; the clock is moved
  // forward instead of waited for.
  nw_AdvanceReliableClock(250000);
  const wire again = next_from_layer(peer_, 100);
  EXPECT_EQ(again.type, RPT_DATA);
  EXPECT_EQ(again.seq, sent.seq);
}

TEST_F(Reliable, HeartbeatsAndTimeOuts) {
  const int n = connect_peer(peer_);
  ASSERT_EQ(n, 1);
  ks_test::OutputCapture out;
  // Idle for 2 s: one heartbeat, not one a pass; the peer's silence is counted meanwhile.
  nw_AdvanceReliableClock(2100000);
  EXPECT_GE(nw_ReliableSilence(n), 2.0f);
  const wire beat = next_from_layer(peer_);
  EXPECT_EQ(beat.type, RPT_HEARTBEAT);
  EXPECT_EQ(beat.bytes.size(), 11u);
  EXPECT_EQ(next_from_layer(peer_, 100).type, 0);
  send(packet(RPT_HEARTBEAT, 0, 0, 0));
  pump_for(10);
  EXPECT_LT(nw_ReliableSilence(n), 1.0f);
  EXPECT_EQ(nw_ReliableSilence(2), 0.0f);
  // A connected peer silent for 300 s breaks its connection.
  nw_AdvanceReliableClock(301000000);
  pump_for(10);
  EXPECT_EQ(nw_GetReliableStats(n).status, RS_BROKEN);
  EXPECT_EQ(nw_CheckReliableSocket(n), 0);
  uint8_t byte = 1;
  EXPECT_EQ(nw_SendReliable(n, &byte, 1, 0), -1);
  EXPECT_EQ(count_of(out.text(), "Reliable Socket (1) timed out in nw_WorkReliable()."), 1);
}

// Datagrams that are not whole packets never reach a record: nothing acknowledged, stored,
// delivered or freed by them.
TEST_F(Reliable, MalformedDatagramsAreDropped) {
  const int n = connect_peer(peer_);
  ASSERT_EQ(n, 1);
  uint8_t byte = 0x77;
  ASSERT_EQ(nw_SendReliable(n, &byte, 1, 1), 1);
  const wire sent = next_of_type(peer_, RPT_DATA);
  send(data_packet(0, {1, 2, 3}));
  EXPECT_EQ(next_of_type(peer_, RPT_ACK).acked, 0u);

  std::vector<uint8_t> lying = data_packet(1, {1, 2, 3});
  lying[5] = 4;  // claims a fourth byte
  std::vector<uint8_t> too_long = data_packet(1, std::vector<uint8_t>(601, 1));
  std::vector<uint8_t> over_600 = data_packet(1, std::vector<uint8_t>(600, 1));
  over_600[5] = 0x59;  // claims 601 of the 600 bytes present
  std::vector<uint8_t> nine_bytes = data_packet(1, {});
  nine_bytes.pop_back();
  std::vector<uint8_t> short_ack = ack(sent.seq);
  short_ack.pop_back();
  const std::vector<std::vector<uint8_t>> cases = {
      {2},            // the channel byte alone
      {2, RPT_DATA},  // one byte of a header
      nine_bytes,    lying, too_long, over_600, short_ack,
  };
  ks_test::OutputCapture out;
  for (const auto& datagram : cases) send(datagram);
  EXPECT_EQ(next_from_layer(peer_, 200).type, 0);
  uint8_t buffer[RELIABLE_MAX_DATA];
  EXPECT_EQ(nw_ReceiveReliable(n, buffer), 3);
  EXPECT_EQ(nw_ReceiveReliable(n, buffer), 0);
  EXPECT_EQ(nw_GetReliableStats(n).send_slots_used, 1);
  EXPECT_EQ(count_of(out.text(), "Dropped a malformed reliable packet"), static_cast<int>(cases.size()));
}

// An acknowledgement naming the number of the slot still collecting data must not free it: the
// block is sent, and a send appends to it, after the forgery.
TEST_F(Reliable, AForgedAckKeepsTheCollectingSlot) {
  const int n = connect_peer(peer_);
  ASSERT_EQ(n, 1);
  const uint8_t a[] = {1, 2, 3};
  const uint8_t b[] = {4, 5};
  // Slot 0 used and acknowledged once, so that its next use is recent and waits to be flushed.
  ASSERT_EQ(nw_SendReliable(n, a, 3, 0), 3);
  send(ack(next_of_type(peer_, RPT_DATA).seq));
  pump_for(10);
  ASSERT_EQ(nw_GetReliableStats(n).send_slots_used, 0);

  ASSERT_EQ(nw_SendReliable(n, a, 3, 0), 3);
  std::vector<uint8_t> forged = ack(1);
  network_address from = address_of(peer_);
  nw_WorkReliable(forged.data() + 1, static_cast<uint32_t>(forged.size() - 1), &from);
  EXPECT_EQ(nw_GetReliableStats(n).send_slots_used, 1);
  ASSERT_EQ(nw_SendReliable(n, b, 2, 1), 2);
  // Coalesced into packet 1, or (on a slow machine, after its 0.1 s) sent as 1 and 2.
  std::vector<uint8_t> payload;
  for (uint16_t expected = 1; payload.size() < 5; expected++) {
    const wire w = next_of_type(peer_, RPT_DATA);
    ASSERT_EQ(w.seq, expected);
    payload.insert(payload.end(), w.bytes.begin() + 11, w.bytes.end());
  }
  EXPECT_EQ(payload, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

// Requests and blind I-am-heres from 60 ports open no record, so a real client still gets the
// first one; a cookie is good only for its own address and nonce, and only for 30 to 60 s.
TEST_F(Reliable, BlindHandshakesTakeNoRecord) {
  std::vector<std::unique_ptr<ks_test::UdpPeer>> blind;
  for (int i = 0; i < 60; i++) {
    blind.push_back(std::make_unique<ks_test::UdpPeer>());
    blind.back()->send_to(port_, packet(RPT_CONNECT, RELIABLE_CONNECT_SEQ, 0, 5.0f));
    blind.back()->send_to(port_, packet(RPT_IAMHERE, RELIABLE_IAMHERE_SEQ, 0, 5.0f));
    blind.back()->send_to(port_, iamhere(static_cast<uint32_t>(i) * 2654435761u, 5.0f));
  }
  pump_for(50);
  for (int n = 0; n < RELIABLE_MAX_SOCKETS; n++) ASSERT_EQ(nw_GetReliableStats(n).status, RS_FREE) << n;

  // Another port's cookie does not open a record for this one.
  ks_test::UdpPeer other;
  const uint32_t others = request_cookie(other, 5.0f);
  send(iamhere(others, 5.0f));
  pump_for(20);
  EXPECT_EQ(nw_GetReliableStats(1).status, RS_FREE);
  EXPECT_EQ(connect_peer(peer_, 5.0f), 1);

  // A cookie kept past its time is refused; a fresh one is taken.
  const uint32_t old = request_cookie(other, 6.0f);
  nw_AdvanceReliableClock(61000000);
  other.send_to(port_, iamhere(old, 6.0f));
  pump_for(20);
  EXPECT_EQ(nw_GetReliableStats(2).status, RS_FREE);
  EXPECT_EQ(connect_peer(other, 6.0f), 2);
  EXPECT_EQ(nw_ReliableLiveBlocks(), 0);
}

// A client restarted at the same address and port comes with another nonce: its I-am-here breaks
// the old connection (so that the game drops it) and, once that is closed, opens a new one.
TEST_F(Reliable, ARestartedClientReplacesItsOldConnection) {
  ks_test::OutputCapture out;
  const int old = connect_peer(peer_, 11.0f);
  ASSERT_EQ(old, 1);
  const uint32_t cookie = request_cookie(peer_, 12.0f);
  send(iamhere(cookie, 12.0f));
  pump_for(20);
  EXPECT_EQ(nw_GetReliableStats(old).status, RS_BROKEN);
  EXPECT_EQ(nw_CheckReliableSocket(old), 0);
  EXPECT_EQ(next_of_type(peer_, RPT_ACK, 100).type, 0);
  uint64_t number = static_cast<uint64_t>(old);
  nw_CloseSocket(&number);
  send(iamhere(cookie, 12.0f));
  EXPECT_EQ(next_of_type(peer_, RPT_ACK).acked, RELIABLE_IAMHERE_SEQ);
  network_address who{};
  EXPECT_EQ(nw_CheckListenSocket(&who), 1);
  EXPECT_EQ(who.port, peer_.port());
  EXPECT_EQ(count_of(out.text(), "replaces reliable socket 1"), 1);
}

// The client side: the layer joins a raw peer acting as the server.
TEST_F(Reliable, ClientJoinsOnlyTheServerItAskedFor) {
  ks_test::UdpPeer foreign;
  const uint16_t layer_port = port_;
  std::atomic<bool> answered{false};
  std::thread server([&] {
    std::vector<uint8_t> request;
    uint16_t from = 0;
    if (!peer_.receive(&request, &from, 3000) || parse(request).type != RPT_CONNECT) return;
    const float nonce = parse(request).send_time;
    // Another host answers first, then the server's address without the request's nonce; then
    // the real answer, with a cookie.
    foreign.send_to(layer_port, ack(RELIABLE_CONNECT_SEQ, nonce));
    peer_.send_to(layer_port, ack(RELIABLE_CONNECT_SEQ, nonce + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<uint8_t> answer = ack(RELIABLE_CONNECT_SEQ, nonce);
    answer[5] = 8;
    for (uint8_t b : {0xC1, 0xC2, 0xC3, 0xC4}) answer.push_back(b);
    peer_.send_to(layer_port, answer);
    answered = true;
  });
  Log_threshold = KS_LOG_DEBUG;
  ks_test::OutputCapture out;
  uint64_t number = 0;
  network_address server_address = address_of(peer_);
  nw_ConnectToServer(&number, &server_address);
  server.join();
  ASSERT_TRUE(answered);
  ASSERT_EQ(number, 1u);
  EXPECT_EQ(Reliable_connect_state, 2);
  EXPECT_EQ(Reliable_server_socket, 1);
  EXPECT_EQ(nw_GetReliableStats(2).status, RS_FREE);

  // The I-am-here goes to the server with the cookie and the nonce, and again while it stays
  // unanswered.
  const wire first = next_from_layer(peer_);
  EXPECT_EQ(first.type, RPT_IAMHERE);
  EXPECT_EQ(first.seq, RELIABLE_IAMHERE_SEQ);
  EXPECT_EQ(first.acked, 0xC4C3C2C1u);
  EXPECT_GE(first.send_time, 1.0f);
  EXPECT_EQ(next_from_layer(peer_, 100).type, 0);
  nw_AdvanceReliableClock(800000);
  EXPECT_EQ(next_from_layer(peer_).type, RPT_IAMHERE);
  EXPECT_EQ(nw_GetReliableStats(1).status, RS_LIMBO);
  send(ack(RELIABLE_IAMHERE_SEQ));
  pump_for(20);
  EXPECT_EQ(nw_GetReliableStats(1).status, RS_CONNECTED);

  const uint8_t hello[] = {'h', 'i'};
  ASSERT_EQ(nw_SendReliable(1, hello, 2, 1), 2);
  const wire w = next_of_type(peer_, RPT_DATA);
  EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin() + 11, w.bytes.end()), (std::vector<uint8_t>{'h', 'i'}));
  // The foreign host's datagrams count for nothing afterwards either.
  foreign.send_to(port_, ack(w.seq));
  pump_for(20);
  EXPECT_EQ(nw_GetReliableStats(1).send_slots_used, 1);
  uint64_t closing = 1;
  nw_CloseSocket(&closing);
  EXPECT_EQ(Reliable_server_socket, -1);
  const std::string log = out.text();
  EXPECT_EQ(count_of(log, "which is not the server"), 1);
  EXPECT_EQ(count_of(log, "Ignored a connect answer for another request"), 1);
  EXPECT_EQ(count_of(log, "Got ACK for IAMHERE!"), 1);
  EXPECT_EQ(count_of(log, "Received reliable data from unconnected client."), 1);
  EXPECT_EQ(level_of(log, "Got ACK for IAMHERE!"), "DEBUG");
  EXPECT_EQ(level_of(log, "Received reliable data from unconnected client."), "DEBUG");
}

// A join nobody answers ends after 300 s (the clock moved forward from another thread) with no
// number, and a late answer afterwards opens nothing.
TEST_F(Reliable, AJoinThatTimesOutEndsTheWait) {
  std::thread clock([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    nw_AdvanceReliableClock(301000000);
  });
  Log_threshold = KS_LOG_DEBUG;
  ks_test::OutputCapture out;
  uint64_t number = 0;
  network_address server_address = address_of(peer_);
  nw_ConnectToServer(&number, &server_address);
  clock.join();
  EXPECT_EQ(number, RELIABLE_NO_SOCKET);
  EXPECT_EQ(Reliable_connect_state, 3);
  std::vector<uint8_t> request;
  ASSERT_TRUE(peer_.receive(&request, nullptr, 100));
  EXPECT_EQ(parse(request).type, RPT_CONNECT);
  send(ack(RELIABLE_CONNECT_SEQ));
  pump_for(20);
  EXPECT_EQ(nw_GetReliableStats(1).status, RS_FREE);
  EXPECT_EQ(count_of(out.text(), "Received reliable data from unconnected client."), 1);
}

}  // namespace
