// The reliable layer over channel 2 of the game socket: the connection records, the connect
// handshake on both sides (the server's half keeps no state until the client echoes its cookie), sending with coalescing, ordered delivery with acknowledgements and
// round-trip samples, closing, and the timer pass that flushes, resends, sends heartbeats and
// times silent connections out. Main thread only.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <sys/random.h>
#include <unistd.h>

#include "net/directplay.h"
#include "net/net_local.h"
#include "net/networking.h"
#include "platform/log.h"
#include "platform/timer.h"

int32_t Reliable_server_socket = -1;
int32_t Reliable_connect_state = 0;

namespace {

constexpr int64_t SECOND = 1000000;
constexpr int64_t TIMEOUT = 300 * SECOND;
constexpr int64_t FLUSH_WAIT = SECOND / 10;
constexpr float FAST_PING = 0.1f;
constexpr int64_t SLOW_RESEND = SECOND * 3 / 4;
constexpr int64_t FASTEST_RESEND = SECOND / 5;
constexpr float SLOW_PING = 3.0f;
// An idle connection still says it is alive this often, so that the peer can tell a dead one in
// seconds (nw_ReliableSilence) instead of waiting for the 300-second time-out.
constexpr int64_t HEARTBEAT_WAIT = 2 * SECOND;
constexpr int64_t IAMHERE_WAIT = SECOND * 3 / 4;
constexpr int64_t CONNECT_RESEND = 2 * SECOND;
// A cookie is good in the period it was made and the next one: 30 to 60 seconds.
constexpr int64_t COOKIE_PERIOD = 30 * SECOND;
// The connect answer carries the cookie after the acknowledged number; the I-am-here echoes it.
constexpr int COOKIE_ACK_SIZE = RELIABLE_HEADER_SIZE + 8;
constexpr int COOKIE_IAMHERE_SIZE = RELIABLE_HEADER_SIZE + 4;
// Round-trip samples outside 0 to this many seconds (or not numbers at all) are forged or broken.
constexpr float LONGEST_ROUND_TRIP = 300.0f;
constexpr int PING_SAMPLES = 10;
// d = (S - X) mod 65536 for a packet numbered S when X is expected: new up to NEW_LIMIT, out of the
// window above it, and delivered before in the back half. A packet is behind X only once it was
// delivered, however far behind: its acknowledgement may have been lost while the sender went on
// with 149 or more newer packets, and unacknowledged it would be resent for ever.
constexpr int NEW_LIMIT = 148;
constexpr int OLD_FROM = 32768;
constexpr int ACK_SIZE = RELIABLE_HEADER_SIZE + 4;

struct reliable_socket {
  int64_t send_time[RELIABLE_SLOTS];  // layer clock, microseconds
  int16_t send_len[RELIABLE_SLOTS];
  int16_t recv_len[RELIABLE_SLOTS];
  int64_t last_packet_received;
  int64_t last_packet_sent;
  float pings[PING_SAMPLES];
  uint32_t num_ping_samples;
  float mean_ping;
  int64_t last_flush;
  int32_t pending_slot;
  uint16_t status;
  uint16_t next_recv_seq;
  uint16_t next_send_seq;
  uint16_t recv_seq[RELIABLE_SLOTS];
  uint8_t ping_pos;
  network_address addr;
  uint32_t connection_type;
  uint8_t* recv_buffers[RELIABLE_SLOTS];
  sockaddr_in peer;
  uint8_t* send_buffers[RELIABLE_SLOTS];
  uint16_t send_seq[RELIABLE_SLOTS];
  uint8_t send_now;
  // The wire's send_time counts f32 seconds from here; intervals use the microsecond clock, as
  // f32 seconds of a long-running program move in steps too coarse for them.
  int64_t opened;
  // The handshake's client nonce (both sides) and the server's cookie (client side): a restarted
  // client at the same address and port comes with another nonce.
  uint32_t nonce;
  uint32_t cookie;
};

struct header {
  uint8_t type;
  uint16_t seq;
  uint16_t data_len;
  float send_time;
};

reliable_socket g_sockets[RELIABLE_MAX_SOCKETS];
int g_live_blocks = 0;
uint16_t g_first_seq = 0;
std::atomic<int64_t> g_clock_offset{0};
int64_t g_client_opened = 0;
int64_t g_last_iamhere = 0;
network_address g_connect_server{};
uint32_t g_connect_nonce = 0;
int g_connect_result = -1;
nw_warning_limit g_junk;
uint64_t g_cookie_key[2] = {0, 0};
bool g_cookie_key_set = false;

int64_t now_us() { return timer_GetMicroseconds() + g_clock_offset.load(std::memory_order_relaxed); }

float wire_time(const reliable_socket& r, int64_t now) { return static_cast<float>(now - r.opened) / 1e6f; }

uint8_t* new_block() {
  g_live_blocks++;
  return new uint8_t[RELIABLE_MAX_DATA];
}

void free_block(uint8_t*& block) {
  if (!block) return;
  delete[] block;
  block = nullptr;
  g_live_blocks--;
}

// Frees the record's blocks and clears it whole: a free record is all zero.
void clear_record(reliable_socket& r) {
  for (int i = 0; i < RELIABLE_SLOTS; i++) {
    free_block(r.send_buffers[i]);
    free_block(r.recv_buffers[i]);
  }
  memset(&r, 0, sizeof r);
}

void open_record(reliable_socket& r, const network_address& from, const sockaddr_in& sender, int64_t now) {
  clear_record(r);
  r.connection_type = from.connection_type;
  r.addr = from;
  r.peer = sender;
  r.status = RS_LIMBO;
  r.last_packet_received = now;
  r.last_flush = now;
  // A new connection waits a full idle time before its first heartbeat.
  r.last_packet_sent = now;
  r.opened = now;
  r.pending_slot = -1;
  r.next_send_seq = g_first_seq;
  r.next_recv_seq = g_first_seq;
}

sockaddr_in socket_address(const network_address& a) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  if (a.connection_type == CONNECTION_IP) {
    s.sin_addr.s_addr = a.address;
    s.sin_port = htons(a.port);
  }
  return s;
}

network_address destination(const sockaddr_in& peer, uint32_t connection_type) {
  network_address a{};
  a.connection_type = connection_type;
  if (connection_type == CONNECTION_IP) {
    a.address = peer.sin_addr.s_addr;
    a.port = ntohs(peer.sin_port);
  }
  return a;
}

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put_header(uint8_t* p, uint8_t type, uint16_t seq, uint16_t data_len, float send_time) {
  p[0] = type;
  p[1] = 0;
  put16(p + 2, seq);
  put16(p + 4, data_len);
  uint32_t bits = 0;
  memcpy(&bits, &send_time, 4);
  for (int i = 0; i < 4; i++) p[6 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

header read_header(const uint8_t* p) {
  header h{};
  h.type = p[0];
  h.seq = static_cast<uint16_t>(p[2] | p[3] << 8);
  h.data_len = static_cast<uint16_t>(p[4] | p[5] << 8);
  uint32_t bits = 0;
  for (int i = 0; i < 4; i++) bits |= static_cast<uint32_t>(p[6 + i]) << (8 * i);
  memcpy(&h.send_time, &bits, 4);
  return h;
}

uint32_t read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(uint64_t v[4]) {
  v[0] += v[1];
  v[1] = rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = rotl(v[0], 32);
  v[2] += v[3];
  v[3] = rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = rotl(v[2], 32);
}

// SipHash-2-4 of two 64-bit words under the layer's secret key.
uint64_t keyed_hash(uint64_t a, uint64_t b) {
  uint64_t v[4] = {g_cookie_key[0] ^ 0x736f6d6570736575ull, g_cookie_key[1] ^ 0x646f72616e646f6dull,
                   g_cookie_key[0] ^ 0x6c7967656e657261ull, g_cookie_key[1] ^ 0x7465646279746573ull};
  const uint64_t words[3] = {a, b, 16ull << 56};
  for (const uint64_t m : words) {
    v[3] ^= m;
    sip_round(v);
    sip_round(v);
    v[0] ^= m;
  }
  v[2] ^= 0xff;
  for (int i = 0; i < 4; i++) sip_round(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

// The cookie a client at from with this nonce must echo: only a host that receives the server's
// datagrams at that address can know it, so a record is opened for real peers only.
uint32_t cookie_for(const network_address& from, uint32_t nonce, int64_t period) {
  if (!g_cookie_key_set) {
    if (getrandom(g_cookie_key, sizeof g_cookie_key, 0) != static_cast<ssize_t>(sizeof g_cookie_key)) {
      // Without the system's randomness the clock still keeps the key from being known in advance.
      g_cookie_key[0] = static_cast<uint64_t>(timer_GetMicroseconds()) * 0x9E3779B97F4A7C15ull;
      g_cookie_key[1] = reinterpret_cast<uintptr_t>(&g_cookie_key) ^ static_cast<uint64_t>(getpid());
    }
    g_cookie_key_set = true;
  }
  const uint64_t a = static_cast<uint64_t>(from.address) << 32 | static_cast<uint64_t>(from.port) << 16 |
                     (from.connection_type & 0xFFFF);
  const uint64_t b = static_cast<uint64_t>(nonce) << 32 | static_cast<uint32_t>(period);
  return static_cast<uint32_t>(keyed_hash(a, b));
}

// The nonce travels as the send_time of the request and the I-am-here, which the server echoes in
// its acknowledgements: a whole number below 2^24 is a float exactly.
float nonce_time(uint32_t nonce) { return static_cast<float>(nonce); }

uint32_t time_nonce(float send_time) {
  if (!(send_time >= 0.0f && send_time < 16777216.0f)) return 0;
  return static_cast<uint32_t>(send_time);
}

// Sends a packet without data (CONNECT, CLOSE, HEARTBEAT).
void send_bare(const sockaddr_in& peer, uint32_t connection_type, uint8_t type, uint16_t seq, float send_time) {
  uint8_t packet[RELIABLE_HEADER_SIZE];
  put_header(packet, type, seq, 0, send_time);
  network_address to = destination(peer, connection_type);
  nw_SendWithID(NW_CHANNEL_RELIABLE, packet, RELIABLE_HEADER_SIZE, &to);
}

void send_slot(reliable_socket& r, int slot, int64_t now) {
  if (slot == r.pending_slot) {
    r.pending_slot = -1;
    r.last_flush = now;
  }
  uint8_t packet[RELIABLE_MAX_PACKET];
  const uint16_t length = static_cast<uint16_t>(r.send_len[slot]);
  put_header(packet, RPT_DATA, r.send_seq[slot], length, wire_time(r, now));
  memcpy(packet + RELIABLE_HEADER_SIZE, r.send_buffers[slot], length);
  network_address to = destination(r.peer, r.connection_type);
  nw_SendWithID(NW_CHANNEL_RELIABLE, packet, RELIABLE_HEADER_SIZE + length, &to);
  r.last_packet_sent = now;
  r.send_time[slot] = now;
}

// Every field of a channel-2 datagram comes from outside: a packet is taken only when its header
// is whole, an acknowledgement carries its number, and a data packet holds the bytes it claims.
bool well_formed(const uint8_t* data, uint32_t length) {
  if (length < RELIABLE_HEADER_SIZE || length > RELIABLE_MAX_PACKET) return false;
  const header h = read_header(data);
  if (h.type == RPT_ACK && length < ACK_SIZE) return false;
  if ((h.type == RPT_DATA || h.type == RPT_DATA2) &&
      (h.data_len > RELIABLE_MAX_DATA || h.data_len > length - RELIABLE_HEADER_SIZE))
    return false;
  return true;
}

bool same_peer(const network_address& a, const network_address& b) {
  return a.connection_type == b.connection_type && a.address == b.address && a.port == b.port;
}

void format_peer(const network_address* from, char* text) {
  strcpy(text, "?");
  nw_FormatAddress(from, text);
}

void take_ping_sample(reliable_socket& r, const header& h, int64_t now) {
  const float sample = wire_time(r, now) - h.send_time;
  // The peer echoes send_time: a forged or broken echo must not stall the resends.
  if (!std::isfinite(sample) || sample < 0 || sample > LONGEST_ROUND_TRIP) return;
  r.num_ping_samples++;
  r.pings[r.ping_pos] = sample;
  if (r.num_ping_samples >= PING_SAMPLES) {
    float sorted[PING_SAMPLES];
    std::copy(r.pings, r.pings + PING_SAMPLES, sorted);
    std::sort(sorted, sorted + PING_SAMPLES);
    r.mean_ping = (sorted[5] + sorted[6]) / 2;
  }
  r.ping_pos = static_cast<uint8_t>((r.ping_pos + 1) % PING_SAMPLES);
}

void handle_data(reliable_socket& r, const header& h, const uint8_t* data) {
  const int d = (h.seq - r.next_recv_seq) & 0xFFFF;
  if (d > NEW_LIMIT && d < OLD_FROM) {
    // Not acknowledged: the sender keeps it until the window reaches it.
    NW_JUNK_WARNING(g_junk, "Received reliable packet out of order!");
    return;
  }
  if (d >= OLD_FROM) {
    NW_JUNK_DEBUG(g_junk, "Received old packet with seq of %d", h.seq);
  } else {
    bool waiting = false;
    int free_slot = -1;
    for (int i = 0; i < RELIABLE_SLOTS; i++) {
      if (r.recv_buffers[i] && r.recv_seq[i] == h.seq) waiting = true;
      if (!r.recv_buffers[i] && free_slot < 0) free_slot = i;
    }
    if (waiting) {
      NW_JUNK_DEBUG(g_junk, "Received duplicate packet!");
    } else {
      // At most 149 numbers fit the window, so a slot is free; without one the packet goes
      // unacknowledged and comes again.
      if (free_slot < 0) return;
      r.recv_len[free_slot] = static_cast<int16_t>(h.data_len);
      r.recv_buffers[free_slot] = new_block();
      memcpy(r.recv_buffers[free_slot], data + RELIABLE_HEADER_SIZE, h.data_len);
      r.recv_seq[free_slot] = h.seq;
    }
  }
  nw_SendReliableAck(&r.peer, h.seq, r.connection_type, h.send_time);
}

// The lowest free record, 1 to 39 (entry 0 is never handed out); -1 when all are taken.
int free_record() {
  for (int n = 1; n < RELIABLE_MAX_SOCKETS; n++)
    if (g_sockets[n].status == RS_FREE) return n;
  return -1;
}

void send_iamhere(reliable_socket& r, int64_t now) {
  uint8_t packet[COOKIE_IAMHERE_SIZE];
  put_header(packet, RPT_IAMHERE, RELIABLE_IAMHERE_SEQ, 4, nonce_time(r.nonce));
  for (int i = 0; i < 4; i++) packet[RELIABLE_HEADER_SIZE + i] = static_cast<uint8_t>(r.cookie >> (8 * i));
  network_address to = destination(r.peer, r.connection_type);
  nw_SendWithID(NW_CHANNEL_RELIABLE, packet, COOKIE_IAMHERE_SIZE, &to);
  g_last_iamhere = now;
  r.last_packet_sent = now;
}

// A request opens nothing: it is answered with the acknowledgement of 322 followed by the cookie
// for the sender and its nonce, and only an I-am-here echoing that cookie opens a record. Spoofed
// requests from any number of addresses so cost one answer each and no record.
void handle_connect(const header& h, const network_address& from, const sockaddr_in& sender, int64_t now) {
  if (KS_LOG_DEBUG <= Log_threshold) {
    char dotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &sender.sin_addr, dotted, sizeof dotted);
    LOG_DEBUG("Connect from %s:%d", dotted, ntohs(sender.sin_port));
  }
  const uint32_t cookie = cookie_for(from, time_nonce(h.send_time), now / COOKIE_PERIOD);
  uint8_t packet[COOKIE_ACK_SIZE];
  put_header(packet, RPT_ACK, 0, 8, h.send_time);
  for (int i = 0; i < 4; i++) {
    packet[RELIABLE_HEADER_SIZE + i] = static_cast<uint8_t>(h.seq >> (8 * i));
    packet[RELIABLE_HEADER_SIZE + 4 + i] = static_cast<uint8_t>(cookie >> (8 * i));
  }
  network_address to = destination(sender, from.connection_type);
  nw_SendWithID(NW_CHANNEL_RELIABLE, packet, COOKIE_ACK_SIZE, &to);
}

// The server's side of an I-am-here from an address without a record: the echoed cookie must be
// the one made for this address and nonce in this period or the last.
void handle_first_iamhere(const header& h, const uint8_t* data, const network_address& from, const sockaddr_in& sender,
                          int64_t now) {
  const uint32_t nonce = time_nonce(h.send_time);
  const int64_t period = now / COOKIE_PERIOD;
  const uint32_t echoed = h.data_len >= 4 ? read32(data + RELIABLE_HEADER_SIZE) : 0;
  if (h.data_len < 4 || (echoed != cookie_for(from, nonce, period) && echoed != cookie_for(from, nonce, period - 1))) {
    char text[32];
    format_peer(&from, text);
    NW_JUNK_WARNING(g_junk, "Ignored an I-am-here from %s without the cookie it was sent", text);
    return;
  }
  const int n = free_record();
  if (n < 0) {
    NW_JUNK_WARNING(g_junk, "Out of incoming reliable connection sockets");
    return;
  }
  reliable_socket& r = g_sockets[n];
  open_record(r, from, sender, now);
  r.nonce = nonce;
  r.status = RS_ACCEPTED;
  nw_SendReliableAck(&r.peer, h.seq, r.connection_type, h.send_time);
  NW_JUNK_DEBUG(g_junk, "Got IAMHERE!");
}

// The server's side of an I-am-here at an address that has a record: a repeat of the one that
// opened it (its acknowledgement was lost) is acknowledged again; one with another nonce comes
// from a client restarted at the same address and port, whose old connection is over.
void handle_known_iamhere(reliable_socket& r, int n, const header& h) {
  if (time_nonce(h.send_time) == r.nonce) {
    nw_SendReliableAck(&r.peer, h.seq, r.connection_type, h.send_time);
    return;
  }
  if (r.status == RS_BROKEN) return;
  char text[32];
  format_peer(&r.addr, text);
  LOG_WARNING("A new connection from %s replaces reliable socket %d", text, n);
  r.status = RS_BROKEN;
}

}  // namespace

void nw_SendReliableAck(const sockaddr_in* peer, uint32_t seq, uint32_t connection_type, float send_time) {
  uint8_t packet[ACK_SIZE];
  put_header(packet, RPT_ACK, 0, 4, send_time);
  for (int i = 0; i < 4; i++) packet[RELIABLE_HEADER_SIZE + i] = static_cast<uint8_t>(seq >> (8 * i));
  network_address to = destination(*peer, connection_type);
  nw_SendWithID(NW_CHANNEL_RELIABLE, packet, ACK_SIZE, &to);
}

void nw_WorkReliable(uint8_t* data, uint32_t length, network_address* from) {
  const sockaddr_in sender = socket_address(*from);
  if (!well_formed(data, length)) {
    char text[32];
    format_peer(from, text);
    NW_JUNK_WARNING(g_junk, "Dropped a malformed reliable packet of %u bytes from %s", length, text);
    return;
  }
  if (Reliable_connect_state == 1) {
    nw_HandleConnectResponse(data, length, from);
    return;
  }
  int64_t now = now_us();
  if (Reliable_server_socket >= 0 && g_sockets[Reliable_server_socket].status == RS_LIMBO &&
      now - g_last_iamhere > IAMHERE_WAIT)
    send_iamhere(g_sockets[Reliable_server_socket], now);

  const header h = read_header(data);
  const bool client_side = Reliable_server_socket != -1;
  if (h.type == RPT_CONNECT) {
    handle_connect(h, *from, sender, now);
    return;
  }
  int n = 1;
  while (n < RELIABLE_MAX_SOCKETS && memcmp(&g_sockets[n].addr, from, sizeof *from) != 0) n++;
  if (n == RELIABLE_MAX_SOCKETS) {
    if (h.type == RPT_IAMHERE && !client_side) {
      handle_first_iamhere(h, data, *from, sender, now);
      return;
    }
    if (NW_JUNK_DEBUG(g_junk, "Received reliable data from unconnected client.") && KS_LOG_DEBUG <= Log_threshold) {
      char text[32];
      format_peer(from, text);
      LOG_DEBUG("Received from %s", text);
    }
    return;
  }
  reliable_socket& r = g_sockets[n];
  r.last_packet_received = now;
  if (h.type == RPT_IAMHERE && !client_side) {
    handle_known_iamhere(r, n, h);
    return;
  }

  if (r.status != RS_CONNECTED) {
    if (r.status == RS_LIMBO && h.type == RPT_ACK) {
      if (read32(data + RELIABLE_HEADER_SIZE) == RELIABLE_IAMHERE_SEQ) {
        r.status = RS_CONNECTED;
        LOG_DEBUG("Got ACK for IAMHERE!");
      }
      return;
    }
    if (!client_side || h.type != RPT_DATA) return;
    r.status = RS_CONNECTED;
  }

  switch (h.type) {
    case RPT_ACK: {
      take_ping_sample(r, h, now);
      const uint32_t acked = read32(data + RELIABLE_HEADER_SIZE);
      for (int i = 0; i < RELIABLE_SLOTS; i++) {
        // The coalescing slot was never sent: an acknowledgement naming its number is forged (or
        // 65,536 numbers old), and freeing it would leave the next send writing into a freed block.
        if (r.send_seq[i] != acked || i == r.pending_slot) continue;
        free_block(r.send_buffers[i]);
        r.send_seq[i] = 0;
      }
      r.last_packet_received = now;
      break;
    }
    case RPT_DATA:
    case RPT_DATA2: handle_data(r, h, data); break;
    default: break;
  }
}

void nw_HandleConnectResponse(uint8_t* data, uint32_t length, network_address* from) {
  if (!well_formed(data, length)) return;
  char text[32];
  if (!same_peer(*from, g_connect_server)) {
    // Any host could otherwise answer the join and become the server.
    format_peer(from, text);
    NW_JUNK_WARNING(g_junk, "Ignored a connect answer from %s, which is not the server", text);
    return;
  }
  LOG_DEBUG("Got a connect response!");
  const header h = read_header(data);
  if (h.type != RPT_ACK) {
    LOG_WARNING("Received something that isn't an ACK in nw_ConnectToServer().");
    return;
  }
  if (read32(data + RELIABLE_HEADER_SIZE) != RELIABLE_CONNECT_SEQ) {
    LOG_WARNING("Received out of sequence ACK in nw_ConnectToServer().");
    return;
  }
  // The server echoes the request's nonce: an answer forged in the server's name without seeing
  // the request does not carry it.
  if (time_nonce(h.send_time) != g_connect_nonce) {
    NW_JUNK_WARNING(g_junk, "Ignored a connect answer for another request");
    return;
  }
  const int n = free_record();
  if (n < 0) {
    LOG_WARNING("Out of reliable socket space in nw_ConnectToServer().");
    Reliable_connect_state = 3;
    return;
  }
  const int64_t now = now_us();
  reliable_socket& r = g_sockets[n];
  open_record(r, *from, socket_address(*from), now);
  r.nonce = g_connect_nonce;
  // A server that sends no cookie wants none: its I-am-here echoes 0.
  r.cookie = h.data_len >= 8 ? read32(data + RELIABLE_HEADER_SIZE + 4) : 0;
  g_connect_result = n;
  LOG_DEBUG("Successfully connected to server in nw_ConnectToServer().");
  Reliable_server_socket = n;
  g_client_opened = now;
  send_iamhere(r, now);
  Reliable_connect_state = 2;
}

void nw_ConnectToServer(uint64_t* socket, network_address* server) {
  nw_ConnectToServerWithin(socket, server, static_cast<float>(TIMEOUT / SECOND), nullptr);
}

void nw_ConnectToServerWithin(uint64_t* socket, network_address* server, float seconds, bool (*keep_waiting)()) {
  *socket = RELIABLE_NO_SOCKET;
  if (Use_DirectPlay) return;
  if (server->connection_type == CONNECTION_IP && !Socket_bound) return;
  // A fresh nonce for each join: the server tells a restarted client from a repeat by it.
  uint32_t random = 0;
  if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    random = static_cast<uint32_t>(now_us()) ^ static_cast<uint32_t>(getpid()) << 8;
  g_connect_nonce = 1 + random % 16777215u;
  uint8_t request[RELIABLE_HEADER_SIZE];
  put_header(request, RPT_CONNECT, RELIABLE_CONNECT_SEQ, 0, nonce_time(g_connect_nonce));
  g_connect_server = *server;
  g_connect_result = -1;
  Reliable_connect_state = 1;
  nw_SendWithID(NW_CHANNEL_RELIABLE, request, RELIABLE_HEADER_SIZE, server);
  const int64_t start = now_us();
  const int64_t limit =
      seconds > 0 ? std::min(TIMEOUT, static_cast<int64_t>(std::min(seconds, 300.0f) * static_cast<float>(SECOND))) : 0;
  int64_t last_request = start;
  for (;;) {
    nw_DoReceiveCallbacks();
    if (Reliable_connect_state == 2) {
      *socket = static_cast<uint64_t>(g_connect_result);
      return;
    }
    const int64_t now = now_us();
    if (now - last_request > CONNECT_RESEND) {
      LOG_DEBUG("Resending connect request.");
      nw_SendWithID(NW_CHANNEL_RELIABLE, request, RELIABLE_HEADER_SIZE, server);
      last_request = now;
    }
    bool go_on = true;
    if (keep_waiting)
      go_on = keep_waiting();
    else
      usleep(1000);
    if (!go_on || now - start >= limit) {
      // Ended: a late answer must not open a connection nobody waits for, nor keep a later
      // server's traffic going to the answer handler.
      Reliable_connect_state = 3;
      return;
    }
  }
}

int nw_CheckListenSocket(network_address* peer) {
  if (Use_DirectPlay) {
    for (uint32_t& id : DirectPlay_new_players) {
      if (id == 0xFFFFFFFFu) continue;
      network_address a{};
      a.address = id;
      a.connection_type = CONNECTION_DIRECTPLAY;
      *peer = a;
      const uint32_t taken = id;
      id = 0xFFFFFFFFu;
      LOG_DEBUG("New DirectPlay connection in nw_CheckListenSocket().");
      return static_cast<int>(taken);
    }
    return -1;
  }
  nw_DoReceiveCallbacks();
  for (int n = 1; n < RELIABLE_MAX_SOCKETS; n++) {
    reliable_socket& r = g_sockets[n];
    if (r.status != RS_ACCEPTED) continue;
    r.status = RS_CONNECTED;
    LOG_DEBUG("New reliable connection in nw_CheckListenSocket().");
    if (r.connection_type == CONNECTION_IP) *peer = destination(r.peer, CONNECTION_IP);
    if (KS_LOG_DEBUG <= Log_threshold) {
      char text[32] = "";
      if (r.connection_type == CONNECTION_IP) {
        char dotted[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &r.peer.sin_addr, dotted, sizeof dotted);
        snprintf(text, sizeof text, "IP: %s:%d", dotted, ntohs(r.peer.sin_port));
      } else {
        snprintf(text, sizeof text, "DirectPlay: 0x%x", r.addr.address);
      }
      LOG_DEBUG("Got address from: %s", text);
    }
    return n;
  }
  return -1;
}

int nw_SendReliable(uint32_t socket, const uint8_t* data, int length, uint8_t urgent) {
  if (length == 0) LOG_ERROR("Attempting to send 0 byte network packet in nw_SendReliable()");
  if (nw_NetdebugOpen())
    nw_NetdebugPrintf("nw_SendReliable packet of type %d at %f seconds.\n", length > 0 ? data[0] : 0,
                      static_cast<double>(timer_GetSeconds()));
  if (length < 0 || length > RELIABLE_MAX_DATA) {
    LOG_ERROR("Can't send a %d byte packet in nw_SendReliable(): the most is %d bytes", length, RELIABLE_MAX_DATA);
    return -1;
  }
  if (Use_DirectPlay) {
    network_address to{};
    to.address = socket;
    to.connection_type = CONNECTION_DIRECTPLAY;
    return dp_DirectPlaySend(&to, data, length, 1);
  }
  nw_DoReceiveCallbacks();
  if (socket >= RELIABLE_MAX_SOCKETS) {
    LOG_ERROR("Invalid socket id passed to nw_NewSendReliable() -- %d", static_cast<int>(socket));
    return -1;
  }
  reliable_socket& r = g_sockets[socket];
  if (r.status != RS_CONNECTED) {
    LOG_ERROR("Can't send packet because of status %d in nw_SendReliable(). socket = %d", r.status,
              static_cast<int>(socket));
    return -1;
  }
  if (urgent) r.send_now = 1;
  if (r.pending_slot >= 0) {
    const int p = r.pending_slot;
    if (r.send_len[p] + length <= RELIABLE_MAX_DATA) {
      if (length > 0) memcpy(r.send_buffers[p] + r.send_len[p], data, static_cast<size_t>(length));
      r.send_len[p] = static_cast<int16_t>(r.send_len[p] + length);
      return length;
    }
    LOG_DEBUG("Pending reliable packet buffer full, sending packet now.");
    // Sent at once; last_packet_sent and last_flush stay as they are.
    r.pending_slot = -1;
    const int64_t sent = r.last_packet_sent;
    const int64_t flushed = r.last_flush;
    send_slot(r, p, now_us());
    r.last_packet_sent = sent;
    r.last_flush = flushed;
  }
  for (int i = 0; i < RELIABLE_SLOTS; i++) {
    if (r.send_buffers[i]) continue;
    r.send_len[i] = static_cast<int16_t>(length);
    r.send_buffers[i] = new_block();
    if (length > 0) memcpy(r.send_buffers[i], data, static_cast<size_t>(length));
    r.send_seq[i] = r.next_send_seq;
    r.pending_slot = i;
    r.next_send_seq++;
    return length;
  }
  LOG_WARNING("Can't send packet because a buffer overflow nw_SendReliable(). socket = %d", static_cast<int>(socket));
  r.status = RS_BROKEN;
  for (int i = 0; i < RELIABLE_SLOTS; i++) {
    const uint8_t* b = r.send_buffers[i];
    if (b) LOG_DEBUG("Buffer %d: %d,%d,%d,%d,%d,%d", i, b[0], b[1], b[2], b[3], b[4], b[5]);
  }
  return 0;
}

int nw_ReceiveReliable(uint64_t socket, uint8_t* buffer) {
  if (Use_DirectPlay) {
    dp_DirectPlayDispatch();
    // The DirectPlay layer here never delivers a message, so its queue stays empty.
    return 0;
  }
  nw_DoReceiveCallbacks();
  if (socket >= RELIABLE_MAX_SOCKETS) {
    LOG_ERROR("Invalid socket id passed to nw_NewReceiveReliable() -- %d", static_cast<int>(socket));
    return -1;
  }
  reliable_socket& r = g_sockets[socket];
  if (r.status != RS_CONNECTED && r.status != RS_LIMBO) {
    LOG_ERROR("Can't receive packet because it isn't connected in nw_ReceiveReliable(). socket = %d",
              static_cast<int>(socket));
    return 0;
  }
  for (int i = 0; i < RELIABLE_SLOTS; i++) {
    if (!r.recv_buffers[i] || r.recv_seq[i] != r.next_recv_seq) continue;
    const int length = r.recv_len[i];
    memcpy(buffer, r.recv_buffers[i], static_cast<size_t>(length));
    free_block(r.recv_buffers[i]);
    r.recv_seq[i] = 0;
    r.next_recv_seq++;
    return length;
  }
  return 0;
}

void nw_CloseSocket(uint64_t* socket) {
  if (DirectPlay_initialized) {
    dp_DirectPlayDestroyPlayer(static_cast<uint32_t>(*socket));
    return;
  }
  if (*socket >= RELIABLE_MAX_SOCKETS) {
    LOG_WARNING("Invalid socket id passed to nw_NewCloseSocket() -- %d", static_cast<int>(*socket));
    return;
  }
  const int n = static_cast<int>(*socket);
  reliable_socket& r = g_sockets[n];
  if (r.status == RS_FREE) {
    LOG_WARNING("Trying to close an unused socket (%d) -- ignoring request.", n);
    return;
  }
  LOG_DEBUG("Closing socket %d", n);
  if (Reliable_server_socket == n) Reliable_server_socket = -1;
  send_bare(r.peer, r.connection_type, RPT_CLOSE, RELIABLE_CONNECT_SEQ, 0);
  clear_record(r);
}

int nw_CheckReliableSocket(int32_t socket) {
  if (Use_DirectPlay) return 1;
  if (socket < 0 || socket >= RELIABLE_MAX_SOCKETS) {
    LOG_WARNING("Invalid socket id passed to nw_CheckReliableSocket() -- %d", socket);
    return 0;
  }
  const uint16_t status = g_sockets[socket].status;
  return status == RS_FREE || status == RS_BROKEN || status == 3 ? 0 : 1;
}

void nw_ReliableResend() {
  nw_flush_junk_log(g_junk);
  for (int n = 0; n < RELIABLE_MAX_SOCKETS; n++) {
    reliable_socket& r = g_sockets[n];
    if (r.status == RS_FREE) continue;
    int64_t now = now_us();
    if (r.status == RS_LIMBO) {
      // Only a client's record waits in its handshake; the server opens records accepted.
      if (now - g_client_opened > TIMEOUT) {
        r.status = RS_BROKEN;
        LOG_WARNING("Reliable socket (%d) timed out in nw_WorkReliable().", n);
      } else if (n == Reliable_server_socket && now - g_last_iamhere > IAMHERE_WAIT) {
        // A lost I-am-here would otherwise leave both sides waiting: nothing else arrives to
        // prompt the next one.
        send_iamhere(r, now);
      }
      continue;
    }
    if (r.status != RS_CONNECTED) continue;

    const float p = r.mean_ping;
    int64_t interval;
    if (p == 0 || p > SLOW_PING)
      interval = SLOW_RESEND;
    else if (p < 0.2f)
      interval = FASTEST_RESEND;
    else
      interval = static_cast<int64_t>(1.25 * static_cast<double>(p) * 1e6);
    const bool flush =
        r.pending_slot >= 0 && (now - r.last_flush > FLUSH_WAIT || (p > 0 && p < FAST_PING) || r.send_now);
    for (int i = 0; i < RELIABLE_SLOTS; i++) {
      if ((i == r.pending_slot && flush) || (r.send_buffers[i] && now - r.send_time[i] >= interval)) {
        send_slot(r, i, now);
        now = now_us();
      }
    }
    r.send_now = 0;
    if (now - r.last_packet_sent > HEARTBEAT_WAIT) {
      send_bare(r.peer, r.connection_type, RPT_HEARTBEAT, 0, wire_time(r, now));
      r.last_packet_sent = now;
    }
    if (now - r.last_packet_received > TIMEOUT) {
      LOG_WARNING("Reliable Socket (%d) timed out in nw_WorkReliable().", n);
      r.status = RS_BROKEN;
    }
  }
}

float nw_ReliableSilence(uint64_t socket) {
  if (Use_DirectPlay || socket >= RELIABLE_MAX_SOCKETS || g_sockets[socket].status == RS_FREE) return 0;
  return static_cast<float>(now_us() - g_sockets[socket].last_packet_received) / 1e6f;
}

reliable_stats nw_GetReliableStats(uint64_t socket) {
  reliable_stats s{};
  if (socket >= RELIABLE_MAX_SOCKETS) return s;
  const reliable_socket& r = g_sockets[socket];
  s.status = r.status;
  for (int i = 0; i < RELIABLE_SLOTS; i++) {
    if (r.send_buffers[i]) s.send_slots_used++;
    if (r.recv_buffers[i]) s.packets_waiting++;
  }
  s.mean_ping = r.mean_ping;
  s.next_send_seq = r.next_send_seq;
  s.next_recv_seq = r.next_recv_seq;
  return s;
}

uint32_t nw_HandshakeCookie(const network_address* from, float request_time) {
  return cookie_for(*from, time_nonce(request_time), now_us() / COOKIE_PERIOD);
}

int nw_ReliableLiveBlocks() { return g_live_blocks; }

void nw_SetReliableFirstSequence(uint16_t seq) { g_first_seq = seq; }

void nw_AdvanceReliableClock(int64_t microseconds) { g_clock_offset.fetch_add(microseconds); }

void nw_ResetReliable() {
  for (reliable_socket& r : g_sockets) clear_record(r);
  Reliable_server_socket = -1;
  Reliable_connect_state = 0;
  g_connect_result = -1;
  g_connect_server = network_address{};
  g_connect_nonce = 0;
  g_junk = nw_warning_limit{};
}
