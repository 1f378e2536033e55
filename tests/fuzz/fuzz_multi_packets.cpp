// Fuzz target of the game packets' splitting step, gate and bounded reader: the first input byte
// sets the machine (bit 0 server, bits 1-4 the join state plus one, bit 5 a reliable read, bit 6
// peer to peer, bit 7 a stranger's datagram); the rest, in a buffer of exactly its size, goes to
// MultiProcessBigData with a handler on every type that reads fields of every kind.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/netgame.h"
#include "multiplayer/multi_packets.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"

namespace {

void read_everything(multi_reader& packet, int, const network_address*) {
  char text[12];
  vector pos;
  packet.slot();
  packet.objnum();
  packet.position(&pos);
  packet.finite_f32();
  packet.text(text, sizeof text);
  if (strlen(text) >= sizeof text) abort();
  packet.i16();
  packet.u32();
  uint8_t rest[32];
  packet.bytes(rest, packet.left() < 32 ? packet.left() : 32);
  if (packet.pos > packet.len) abort();
}

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int t = 1; t <= MULTI_MAX_TYPE; t++) MultiSetPacketHandler(static_cast<uint8_t>(t), read_everything);
  static const multi_transport_calls quiet{[](const network_address*, int, const uint8_t*, int, bool) {},
                                           [](const char*) {}};
  MultiInstallTestTransport(&quiet);
  static const timer_test_clock clock{steady_ns, [](int) {}};
  timer_InstallTestClock(&clock);
}

network_address address(uint16_t port) {
  network_address a{};
  a.address = 0x0100007F;
  a.port = port;
  a.connection_type = 1;
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  if (size == 0 || size > 4096) return 0;
  setup_once();
  const uint8_t mode = data[0];
  const bool server = mode & 1;
  const int state = ((mode >> 1) & 15) - 1;
  const bool reliable = mode & 0x20;
  const bool stranger = mode & 0x80;
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  Netgame.local_role = server ? LR_SERVER : LR_CLIENT;
  Netgame.server_address = address(5000);
  Netgame.flags = (mode & 0x40) ? NGF_PEER_TO_PEER : 0;
  Player_num = server ? 0 : 1;
  if (state >= 0) {
    NetPlayers[0].flags = NPF_CONNECTED | NPF_SERVER;
    NetPlayers[0].join_state = JOIN_PLAYING;
    NetPlayers[0].addr = address(5000);
    NetPlayers[1].flags = NPF_CONNECTED;
    NetPlayers[1].join_state = static_cast<uint8_t>(state);
    NetPlayers[1].reliable_socket = 1;
    NetPlayers[1].addr = address(5001);
    NetPlayers[2].flags = NPF_CONNECTED;
    NetPlayers[2].join_state = JOIN_PLAYING;
    NetPlayers[2].addr = address(5002);
  }
  const size_t len = size - 1;
  std::unique_ptr<uint8_t[]> exact(new uint8_t[len ? len : 1]);
  if (len) memcpy(exact.get(), data + 1, len);
  const network_address from = stranger ? address(6000) : server ? address(5001) : address(5000);
  MultiProcessBigData(exact.get(), static_cast<int>(len), &from, reliable ? 1 : -1);
  return 0;
}
