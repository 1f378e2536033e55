// Game packet benchmarks, each beside its baseline in the same run: a server's full batch datagram
// (18 robot positions and a heartbeat, 507 bytes) through MultiProcessBigData on a playing client
// with handlers that do nothing, against a raw walk of the same bytes by type and length that
// calls the same handler through a table. The dispatch counts every operator new in its loop.
// And a server answering 1,000 game-information requests over loopback (the transport's socket,
// decode, answer limit and answer) against a raw recvfrom/sendto echo of the same datagrams.
// And a server's level-start pass over a full object table of 1,500 robots, powerups and clutter
// against an empty scan of the same table.
// And the match tables built for 910 kinds and 200 weapons (names, hashes and the collision
// search) against the bare hash loop over the same names.
// And the world states of a level of 400 rooms with 30 changed faces each and 1,500 objects with
// changed physics flags, sent to a joining client over the recording transport, against copying
// the same packets' bytes.
// And the server's done-objects packet with 30 ships in use (the challenge, the digest of a copy of
// the level digest with every ship's values, the send to a recording transport) against one MD5
// update over the same 31,714 bytes and its digest.
// And multisafe replication: a mix of ten MP_MSAFE_FUNCTION forms encoded and decoded (objects
// mapped through the server map, a text, a checksum pair, a 58-byte placement) against memcpy of the
// same packets; items are packets.
// And the server taking a client's fire request in the permissable model (the gate, decode, the
// checks of the shooter's claims, ammunition, the fire order to the clients and the battery fired
// from the position it names) against firing the same battery directly; both delete their shots.
// And the server frame with 8, 16 and 31 playing clients (32 connected slots) on a level of 50
// rooms that all see each other and 300 moving robots, one robot update per client and frame, on
// a recording transport, against the same frame with no clients, with visibility forced true and
// with a per-client bitset in front of the robot list's duplicate search;
// and the bytes a client is sent a second at 10 and 40 packets a second (10 s of game time)
// against the budget of the protocol's rates.
// And a 32,768-byte custom file fetched from a server in another process over a loopback TCP
// stream, both sides running frames of 1 ms that read the stream, dispatch its packets and answer
// at once, against the frame-paced floor of the same frames: 73 chunks of 2 frames each.
// And a chat line from a client relayed by the server to 31 playing clients (the gate, decode, the
// sender's name check, the HUD message built and sent to each, shown on the server's HUD for a
// line to everyone) against one sendto of the relayed bytes to each of the same 31 clients (31
// plain reliable sends for reference), every send a real sendto to a client's socket on the
// loopback; once to everyone and once to a team of all 31 clients without the server's player.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/netgame.h"
#include "multiplayer/multi_chat.h"
#include "multiplayer/multi_file_transfer.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_level.h"
#include "world/level_md5.h"
#include "tables/ship.h"
#include "platform/md5.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multisafe.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "tables/object_info.h"
#include "tables/weapon.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_position.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "objects/object_table.h"
#include "platform/fix.h"
#include "world/boa.h"
#include "world/terrain.h"
#include "net/networking.h"
#include "platform/args.h"
#include "platform/game_globals.h"
#include "platform/timer.h"
#include "platform/log.h"
#include "player/player.h"
#include "bench/bench_new_count.h"
#include "bench/bench_object_world.h"
#include "files/cfile.h"
#include "objects/object_table.h"
#include "player/weapon_battery.h"
#include "render/polymodel.h"
#include "tests/support/bof_writer.h"
#include "tests/support/tempdir.h"
#include "tests/support/multi_packet_builder.h"
#include "tests/support/world_kit.h"
#include "files/texture.h"
#include "world/room.h"

namespace {

using ks_bench::g_news;
long g_handled = 0;

void no_op(multi_reader&, int, const network_address*) { g_handled++; }

network_address server_address() {
  network_address a{};
  a.address = 0x0100007F;
  a.port = 5000;
  a.connection_type = 1;
  return a;
}

// A client playing in slot 1 of a server at slot 0.
void playing_client() {
  Log_threshold = KS_LOG_FATAL;
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  Netgame.local_role = LR_CLIENT;
  Netgame.server_address = server_address();
  Player_num = 1;
  NetPlayers[0].flags = NPF_CONNECTED | NPF_SERVER;
  NetPlayers[0].join_state = JOIN_PLAYING;
  NetPlayers[0].addr = server_address();
  NetPlayers[1].flags = NPF_CONNECTED;
  NetPlayers[1].join_state = JOIN_PLAYING;
  MultiSetPacketHandler(MP_ROBOT_POS, no_op);
  MultiSetPacketHandler(MP_HEARTBEAT, no_op);
}

void BM_MultiProcessBigDataRobotBatch(benchmark::State& state) {
  playing_client();
  const std::vector<uint8_t> datagram = ks_test::mp_robot_pos_datagram();
  const network_address from = server_address();
  g_handled = 0;
  const long before = g_news.load();
  for (auto _ : state) {
    MultiProcessBigData(datagram.data(), static_cast<int>(datagram.size()), &from, -1);
    benchmark::ClobberMemory();
  }
  const long news = g_news.load() - before;
  if (g_handled != static_cast<long>(state.iterations()) * 19) state.SkipWithError("not every packet was handled");
  state.counters["allocs_per_datagram"] = static_cast<double>(news) / static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(datagram.size());
  MultiSetPacketHandler(MP_ROBOT_POS, nullptr);
  MultiSetPacketHandler(MP_HEARTBEAT, nullptr);
}

// The same bytes walked by type and length, each packet handed to the same handler through a table.
void BM_RawTypeLengthWalk(benchmark::State& state) {
  playing_client();
  const std::vector<uint8_t> datagram = ks_test::mp_robot_pos_datagram();
  const network_address from = server_address();
  multi_packet_handler table[256] = {};
  table[MP_ROBOT_POS] = no_op;
  table[MP_HEARTBEAT] = no_op;
  benchmark::DoNotOptimize(table);
  g_handled = 0;
  for (auto _ : state) {
    const uint8_t* data = datagram.data();
    const int len = static_cast<int>(datagram.size());
    for (int at = 0; at + 3 <= len;) {
      const int length = data[at + 1] | data[at + 2] << 8;
      if (length < 3 || at + length > len) break;
      if (multi_packet_handler h = table[data[at]]) {
        multi_reader reader(data + at, length);
        h(reader, 0, &from);
      }
      at += length;
    }
    benchmark::ClobberMemory();
  }
  if (g_handled != static_cast<long>(state.iterations()) * 19) state.SkipWithError("not every packet was handled");
}

// ---- Game-information requests over loopback ----

constexpr int REQUESTS = 1000;
// Requests in flight at once: what one address may be answered in a second.
constexpr int WINDOW = MULTI_ANSWERS_PER_ADDRESS;

int udp_socket_on_loopback(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  *port = ntohs(a.sin_port);
  timeval wait{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return fd;
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// The request as it travels: the game channel's byte, then the 11-byte packet.
std::vector<uint8_t> info_request_datagram() {
  std::vector<uint8_t> d = {1, 30, 11, 0};
  ks_test::mp_put_f32(d, 1.5f);
  ks_test::mp_put_u16(d, 10);
  ks_test::mp_put_u16(d, 0);
  return d;
}

// Sends REQUESTS requests from the asking socket, WINDOW at a time, serve() handling each window;
// false when an answer did not come back.
template <typename Serve>
bool exchange(int asker, uint16_t server_port, const std::vector<uint8_t>& request, Serve serve) {
  const sockaddr_in to = loopback(server_port);
  uint8_t answer[2048];
  for (int sent = 0; sent < REQUESTS; sent += WINDOW) {
    for (int i = 0; i < WINDOW; i++)
      sendto(asker, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    serve();
    for (int i = 0; i < WINDOW; i++)
      if (recv(asker, answer, sizeof answer, 0) <= 0) return false;
  }
  return true;
}

int64_t g_bench_ns = 0;

// A playing server on the transport's socket; each window of requests finds the answer limit in a
// new second (the test clock moves a second per window), so every one is answered.
void BM_ServerAnswersGameInfoRequests(benchmark::State& state) {
  Log_threshold = KS_LOG_FATAL;
  ResetArgs();
  // Answers go out through the real socket, within fresh limits, whatever ran before.
  MultiInstallTestTransport(nullptr);
  MultiInstallTestJoinTransport(nullptr);
  MultiResetAnswerLimit();
  Game_port = 0;
  nw_InitNetworking();
  nw_InitSockets();
  network_address mine{};
  nw_GetMyAddress(&mine);
  static const timer_test_clock clock{[] { return g_bench_ns; }, nullptr};
  timer_InstallTestClock(&clock);
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  char module[] = "Anarchy.ksm";
  MultiStartServer(nullptr, module, 1);
  MultiSetDefaultNetgame();
  NetPlayers[0].join_state = JOIN_PLAYING;
  uint16_t asker_port = 0;
  const int asker = udp_socket_on_loopback(&asker_port);
  const std::vector<uint8_t> request = info_request_datagram();
  for (auto _ : state) {
    if (!exchange(asker, mine.port, request, [] {
          g_bench_ns += 1000000000LL;
          MultiProcessIncoming();
        })) {
      state.SkipWithError("an answer did not come back");
      break;
    }
  }
  state.counters["requests"] = REQUESTS;
  close(asker);
  timer_InstallTestClock(nullptr);
  CloseNetworking();
  GameModeFlags = 0;
  Game_port = 2092;
}

// The same datagrams echoed by a plain socket: recvfrom, then sendto of a 83-byte answer back.
void BM_RawRecvfromSendtoEcho(benchmark::State& state) {
  uint16_t server_port = 0, asker_port = 0;
  const int server = udp_socket_on_loopback(&server_port);
  const int asker = udp_socket_on_loopback(&asker_port);
  const std::vector<uint8_t> request = info_request_datagram();
  uint8_t answer[83] = {1, 31, 82, 0};
  for (auto _ : state) {
    if (!exchange(asker, server_port, request, [&] {
          uint8_t in[2048];
          for (int i = 0; i < WINDOW; i++) {
            sockaddr_in from{};
            socklen_t n = sizeof from;
            if (recvfrom(server, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &n) <= 0) return;
            sendto(server, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), n);
          }
        })) {
      state.SkipWithError("an answer did not come back");
      break;
    }
  }
  state.counters["requests"] = REQUESTS;
  close(server);
  close(asker);
}

// ---- The level start's pass over the objects ----

// A server's level with every object slot used: robots, powerups and clutter in turn. Nothing is
// deleted (robots are kept), so every round walks the same table.
void full_object_table() {
  Log_threshold = KS_LOG_FATAL;
  InitObjectInfoTable();
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  Netgame.local_role = LR_SERVER;
  Player_num = 0;
  static const uint8_t types[] = {OBJ_ROBOT, OBJ_POWERUP, OBJ_CLUTTER};
  for (int i = 0; i < MAX_OBJECTS; i++) {
    object& o = Objects[i];
    o.type = types[i % 3];
    o.id = static_cast<uint16_t>(i % 3);
    o.ai = nullptr;
    o.room = 0;
    o.pos = {static_cast<float>(i), 0, 0};
  }
  Highest_object_index = MAX_OBJECTS - 1;
}

void clear_object_table() {
  for (object& o : Objects) o.type = OBJ_NONE;
  Highest_object_index = -1;
}

void BM_MultiMassageAllObjects(benchmark::State& state) {
  full_object_table();
  for (auto _ : state) {
    MultiMassageAllObjects(-1, false);
    benchmark::ClobberMemory();
  }
  if (Num_powerup_respawn_spots != MAX_RESPAWNS) state.SkipWithError("the powerups were not recorded");
  state.counters["objects"] = MAX_OBJECTS;
  clear_object_table();
}

// The same table walked once, each slot's type read and its flags touched.
void BM_EmptyObjectScan(benchmark::State& state) {
  full_object_table();
  for (auto _ : state) {
    for (int i = 0; i <= Highest_object_index; i++) {
      object& o = Objects[i];
      if (o.type != OBJ_NONE) o.flags |= OF_DIE_WITH_MP_REMOVE;
    }
    benchmark::ClobberMemory();
  }
  clear_object_table();
}

// The server's two powerup checks of a frame over the full table (500 powerups among 1,500
// objects, none at rest), 300 spots all held and 300 respawns pending, none due yet: what every
// frame of a busy level walks.
void fill_powerup_tables() {
  full_object_table();
  Num_powerup_respawn_spots = MAX_RESPAWNS;
  for (int i = 0; i < MAX_RESPAWNS; i++) {
    Powerup_respawn_spots[i] = powerup_respawn_spot{{static_cast<float>(i), 0, 0}, 3 * i + 1, 0, 1, 1};
    Powerup_respawn_pending[i] = powerup_respawn_entry{1, 1.0e9f};
  }
  Num_powerup_respawn_pending = MAX_RESPAWNS;
  Game_time = 100;
}

void clear_powerup_tables() {
  Num_powerup_respawn_spots = 0;
  Num_powerup_respawn_pending = 0;
  Game_time = 0;
  clear_object_table();
}

void BM_PowerupChecks_1500Objects300Spots(benchmark::State& state) {
  fill_powerup_tables();
  for (auto _ : state) {
    MultiCheckToRespawnPowerups();
    MultiCheckToRepositionPowerups();
    benchmark::ClobberMemory();
  }
  if (Num_powerup_respawn_pending != MAX_RESPAWNS) state.SkipWithError("a respawn was not due");
  clear_powerup_tables();
}

// The same tables read once each, with nothing decided: the pending times and every object's type
// and flags.
void BM_PowerupScanBaseline_1500Objects300Spots(benchmark::State& state) {
  fill_powerup_tables();
  for (auto _ : state) {
    int due = 0, resting = 0;
    for (int i = 0; i < Num_powerup_respawn_pending; i++) due += Game_time > Powerup_respawn_pending[i].time;
    for (int i = 0; i <= Highest_object_index; i++)
      resting += Objects[i].type == OBJ_POWERUP && (Objects[i].flags & OF_CAME_TO_REST);
    benchmark::DoNotOptimize(due);
    benchmark::DoNotOptimize(resting);
  }
  clear_powerup_tables();
}

// Every kind and weapon slot in use, under names of 6 to 20 characters.
void FillAllKindsAndWeapons() {
  for (int i = 0; i < MAX_OBJECT_IDS; i++) {
    Object_info[i].type = OBJ_CLUTTER + (i % 2) * (OBJ_POWERUP - OBJ_CLUTTER);
    snprintf(Object_info[i].name, sizeof Object_info[i].name, "Kind %0*d", 1 + i % 15, i);
  }
  for (int i = 0; i < MAX_WEAPONS; i++) {
    Weapons[i].used = 1;
    snprintf(Weapons[i].name, sizeof Weapons[i].name, "Weapon %0*d", 1 + i % 13, i);
  }
}

void BM_MultiBuildMatchTables(benchmark::State& state) {
  Log_threshold = KS_LOG_WARNING;
  FillAllKindsAndWeapons();
  for (auto _ : state) {
    MultiBuildMatchTables();
    benchmark::DoNotOptimize(Generic_match_table[909]);
  }
}

void BM_BareNameHashLoop(benchmark::State& state) {
  FillAllKindsAndWeapons();
  for (auto _ : state) {
    uint32_t sum = 0;
    for (int i = 0; i < MAX_OBJECT_IDS; i++) sum += MultiNameHash(Object_info[i].name);
    for (int i = 0; i < MAX_WEAPONS; i++) sum += MultiNameHash(Weapons[i].name);
    benchmark::DoNotOptimize(sum);
  }
}

// ---- World states ----

std::vector<std::vector<uint8_t>> g_world_packets;
size_t g_world_bytes = 0;

// 400 rooms of 30 faces whose textures changed, and 1,500 objects whose physics flags changed.
void changed_world() {
  static bool built = false;
  Log_threshold = KS_LOG_FATAL;
  if (!built) {
    built = true;
    ks_test::ClearKitRooms();
    for (int r = 0; r < MAX_ROOMS; r++) {
      const float x = 60.0f * static_cast<float>(r);
      ks_test::MakeGridFloorRoom(r, {x, 0, 0}, {x + 50, 50, 50}, 5, 5);
    }
  }
  const int wall = AllocateTextureSlot();
  snprintf(Textures[wall].name, sizeof Textures[wall].name, "Changed wall 12");
  for (int r = 0; r < MAX_ROOMS; r++) {
    room& rp = Room_table[r];
    rp.changed = RCF_TEXTURE;
    for (int f = 0; f < 30 && f < rp.num_faces; f++) {
      rp.faces[f].texture = static_cast<int16_t>(wall);
      rp.faces[f].flags |= FF_TEXTURE_CHANGED;
    }
  }
  full_object_table();
  for (object& o : Objects) o.change_flags = OCF_PHYSICS_FLAGS;
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame.local_role = LR_SERVER;
  NetPlayers[1].flags = NPF_CONNECTED;
  NetPlayers[1].join_state = JOIN_WORLD;
  NetPlayers[1].reliable_socket = 1;
  static const multi_transport_calls record{[](const network_address*, int, const uint8_t* data, int len, bool) {
                                              g_world_packets.emplace_back(data, data + len);
                                              g_world_bytes += static_cast<size_t>(len);
                                            },
                                            [](const char*) {}};
  MultiInstallTestTransport(&record);
}

void BM_MultiSendWorldStates(benchmark::State& state) {
  changed_world();
  for (auto _ : state) {
    g_world_packets.clear();
    g_world_bytes = 0;
    MultiSendWorldStates(1);
    benchmark::DoNotOptimize(g_world_bytes);
  }
  state.counters["packets"] = static_cast<double>(g_world_packets.size());
  state.counters["bytes"] = static_cast<double>(g_world_bytes);
  MultiInstallTestTransport(nullptr);
  clear_object_table();
}

// The same packets' bytes copied into one buffer, packet by packet.
void BM_CopyWorldStateBytes(benchmark::State& state) {
  changed_world();
  g_world_packets.clear();
  MultiSendWorldStates(1);
  MultiInstallTestTransport(nullptr);
  std::vector<uint8_t> out(1 << 20);
  for (auto _ : state) {
    size_t at = 0;
    for (const std::vector<uint8_t>& p : g_world_packets) {
      memcpy(out.data() + at, p.data(), p.size());
      at += p.size();
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  clear_object_table();
}

// A server with a joining client in slot 1 and 30 ships in use; sends go nowhere.
void thirty_ships() {
  Log_threshold = KS_LOG_FATAL;
  InitShips();
  for (int i = 0; i < MAX_SHIPS; i++) {
    const int s = AllocShip();
    Ships[s].phys_info.mass = 1.0f + static_cast<float>(i);
  }
  Level_md5 = MD5();
  Level_md5.update("KSLV", 4);
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  Netgame.local_role = LR_SERVER;
  Player_num = 0;
  NetPlayers[0].flags = NPF_CONNECTED | NPF_SERVER;
  NetPlayers[1].flags = NPF_CONNECTED;
  NetPlayers[1].reliable_socket = 5;
  static const multi_transport_calls nowhere{[](const network_address*, int, const uint8_t*, int, bool) {},
                                             [](const char*) {}};
  MultiInstallTestTransport(&nowhere);
}

void BM_MultiSendDoneObjects30Ships(benchmark::State& state) {
  thirty_ships();
  for (auto _ : state) {
    MultiSendDoneObjects(1);
    benchmark::DoNotOptimize(NetPlayers[1].digest[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (4 + MAX_SHIPS * MULTI_SHIP_DIGEST_BYTES));
  MultiInstallTestTransport(nullptr);
  InitShips();
}

void BM_Md5UpdateSameBytes(benchmark::State& state) {
  std::vector<uint8_t> bytes(4 + MAX_SHIPS * MULTI_SHIP_DIGEST_BYTES, 0x5A);
  uint8_t out[16];
  for (auto _ : state) {
    MD5 copy = Level_md5;
    copy.update(bytes.data(), bytes.size());
    copy.digest(out);
    benchmark::DoNotOptimize(out[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
// ---- The server frame ----

int64_t g_frame_now_ns = 0;
long g_frame_bytes[MAX_NET_PLAYERS];

network_address client_address(int slot) {
  network_address a{};
  a.address = 0x0200007F;
  a.port = static_cast<uint16_t>(6000 + slot);
  a.connection_type = 1;
  return a;
}

// 50 rooms in a row that all see each other, 300 moving robots six to a room, the server in slot
// 0 and `clients` clients playing at `pps`; every send counted per client at the transport.
void server_frame_world(int clients, int pps) {
  Log_threshold = KS_LOG_FATAL;
  static const multi_transport_calls counting{[](const network_address* to, int, const uint8_t*, int len, bool) {
                                                const int slot = to->port - 6000;
                                                if (slot >= 0 && slot < MAX_NET_PLAYERS) g_frame_bytes[slot] += len;
                                              },
                                              [](const char*) {}};
  MultiInstallTestTransport(&counting);
  static const timer_test_clock clock{[] { return g_frame_now_ns; }, [](int ms) { g_frame_now_ns += ms * 1000000LL; }};
  timer_InstallTestClock(&clock);
  g_frame_now_ns = 1000LL * 1000000000LL;
  static const multi_join_calls join{[] {}, [](network_address*) { return -1; }, [](uint64_t) { return 1; },
                                     [](uint64_t) {}, [](const char*) { return true; }};
  MultiInstallTestJoinTransport(&join);
  angle_InitTables();
  ks_test::ClearKitRooms();
  for (int r = 0; r < 50; r++) ks_test::MakeBoxRoom(r, {100.0f * r, 0, 0}, {100.0f * r + 100, 100, 100});
  for (terrain_cell& c : Terrain_cells) c.objects = -1;
  BOA_vis_valid = true;
  for (int a = 0; a < 50; a++)
    for (int b = 0; b < 50; b++) BOA_next_room_table[a][b] |= BOAF_VIS;
  InitObjectInfoTable();
  InitShips();
  AllocShip();
  InitObjects();
  const int robot_kind = AllocObjectInfo(OBJ_ROBOT, false, false, false);
  for (player& p : Players) p = player{};
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  MultiSetDefaultNetgame();
  Netgame.local_role = LR_SERVER;
  Netgame.flags = 0;
  GameModeFlags = 4;
  Player_num = 0;
  for (int s = 0; s < MAX_NET_PLAYERS; s++) {
    Players[s].objnum = -1;
    for (int32_t& v : Players[s].multi_words) v = -1;
    if (s > clients) continue;
    const vector pos{100.0f * (s % 50) + 50, 50, 50};
    Players[s].objnum = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(s), s % 50, &pos);
    if (Players[s].objnum < 0) abort();
    NetPlayers[s].flags = NPF_CONNECTED | (s == 0 ? uint32_t{NPF_SERVER} : 0u);
    NetPlayers[s].join_state = JOIN_PLAYING;
    NetPlayers[s].addr = client_address(s);
    NetPlayers[s].reliable_socket = static_cast<uint64_t>(100 + s);
    NetPlayers[s].packets_per_second = static_cast<uint8_t>(pps);
  }
  for (int i = 0; i < 300; i++) {
    const vector pos{100.0f * (i % 50) + 10 + (i / 50) * 12, 50, 50};
    const int objnum = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(robot_kind), i % 50, &pos);
    Objects[objnum].flags |= OF_DIE_WITH_MP_REMOVE | OF_MOVING;
    Objects[objnum].movement_type = MT_PHYSICS;
  }
  MultiResetServerFrameTables();
  for (int s = 0; s < MAX_NET_PLAYERS; s++) {
    NetPlayers[s].last_packet_time = 1000;
    NetPlayers[s].last_ping_time = 1000;
  }
  for (long& b : g_frame_bytes) b = 0;
  Game_time = 10;
}

// The clients keep talking, so the sweep keeps them.
void hear_from_clients() {
  const float now = timer_GetSeconds();
  for (netplayer& p : NetPlayers) p.last_packet_time = now;
}

void server_frame_done() {
  MultiInstallTestTransport(nullptr);
  MultiInstallTestJoinTransport(nullptr);
  timer_InstallTestClock(nullptr);
  BOA_vis_valid = false;
  Multi_force_visible = false;
  Multi_list_bitset = false;
  FreeAllObjects();
  FreeAllObjectInfo();
  InitShips();
  ks_test::ClearKitRooms();
  for (netplayer& p : NetPlayers) p = netplayer{};
  for (player& p : Players) p = player{};
  Netgame = netgame_info{};
  GameModeFlags = 0;
}

// One frame a round; every client's robot update is due (frame time above 1/pps), every robot
// moved.
void run_server_frames(benchmark::State& state, bool force_visible, bool bitset = false) {
  const int clients = static_cast<int>(state.range(0));
  server_frame_world(clients, 10);
  Multi_force_visible = force_visible;
  Multi_list_bitset = bitset;
  Frametime = 0.11f;
  for (auto _ : state) {
    g_frame_now_ns += 110000000LL;
    Game_time += Frametime;
    hear_from_clients();
    MultiDoServerFrame();
    benchmark::ClobberMemory();
  }
  long bytes = 0;
  for (long b : g_frame_bytes) bytes += b;
  state.counters["clients"] = clients;
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  server_frame_done();
}

void BM_MultiDoServerFrame(benchmark::State& state) { run_server_frames(state, false); }
void BM_MultiDoServerFrameForcedVisible(benchmark::State& state) { run_server_frames(state, true); }
void BM_MultiDoServerFrameBitsetDuplicates(benchmark::State& state) { run_server_frames(state, false, true); }

// Bytes client 1 is sent over 10 s of game time in frames of 10 ms, against the budget the rates
// give: pps x (77 per other player + 28 per visible moving robot) + the 7-byte reports every
// 0.5 s and 5 s + an 8-byte ping every 3 s.
void BM_ServerBytesPerClient(benchmark::State& state) {
  const int pps = static_cast<int>(state.range(0));
  constexpr int clients = 8;
  double per_second = 0;
  for (auto _ : state) {
    server_frame_world(clients, pps);
    Frametime = 0.01f;
    for (int f = 0; f < 1000; f++) {
      g_frame_now_ns += 10000000LL;
      Game_time += Frametime;
      hear_from_clients();
      MultiDoServerFrame();
    }
    per_second = static_cast<double>(g_frame_bytes[1]) / 10.0;
    server_frame_done();
  }
  const double budget = pps * (77.0 * clients + 28.0 * 300) + 7 / 0.5 + 7 / 5.0 + 8 / 3.0;
  state.counters["pps"] = pps;
  state.counters["bytes_per_second"] = per_second;
  state.counters["budget"] = budget;
  state.counters["share_of_budget"] = per_second / budget;
}

// ---- Multisafe replication ----

struct msafe_mix {
  std::vector<std::pair<uint8_t, msafe_struct>> calls;
  std::vector<std::vector<uint8_t>> packets;
};

// A client that knows two of the server's objects by their own numbers, and a mix of forms over
// them. Built at every benchmark's start: other benchmarks clear the rooms and objects it names.
msafe_mix& msafe_world() {
  static msafe_mix mix;
  mix = msafe_mix{};
  Log_threshold = KS_LOG_FATAL;
  ks_test::ClearKitRooms();
  ks_test::MakeTwoRoomsWithPortal(0, 1);
  InitObjectInfoTable();
  InitShips();
  AllocShip();
  InitObjects();
  const vector at{5, 5, 5};
  const int objs[2] = {ObjCreate(OBJ_PLAYER, 0, 0, &at), ObjCreate(OBJ_PLAYER, 1, 0, &at)};
  for (uint16_t& m : Server_object_map) m = MULTI_NO_OBJECT;
  for (int n = 0; n < 2; ++n) {
    Server_object_map[objs[n]] = static_cast<uint16_t>(objs[n]);
    Objects[objs[n]].flags |= OF_SERVER_OBJECT;
  }
  for (int i = 0; i < 10; ++i) Generic_match_table[i] = 0x1000u + static_cast<uint32_t>(i);
  auto add = [&](uint8_t id, auto fill) {
    msafe_struct ms{};
    ms.subject_handle = Objects[objs[0]].handle;
    fill(ms);
    mix.calls.push_back({id, ms});
  };
  add(MSID_ROOM_FOG, [](msafe_struct& m) {
    m.red = 1;
    m.green = 0.5f;
    m.fog_depth = 100;
  });
  add(MSID_OBJ_SHIELDS, [](msafe_struct& m) { m.shields = 100; });
  add(MSID_OBJ_FLAGS, [](msafe_struct& m) { m.flags = 0x1400; });
  add(MSID_OBJ_PARENT, [&](msafe_struct& m) { m.other_handle = Objects[objs[1]].handle; });
  add(MSID_OBJ_PLACE, [](msafe_struct& m) {
    m.room = 1;
    m.pos = {1, 2, 3};
    m.orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  });
  add(MSID_SOUND_2D, [](msafe_struct& m) {
    m.state = 1;
    m.volume = 1;
  });
  add(MSID_HUD_MESSAGE, [](msafe_struct& m) { snprintf(m.message, sizeof m.message, "Door opened"); });
  add(MSID_DOOR_OPEN, [](msafe_struct&) {});
  add(MSID_INV_ADD, [](msafe_struct& m) {
    m.type = OBJ_POWERUP;
    m.id = 3;
  });
  add(MSID_WEAPON_CHANGE, [](msafe_struct& m) {
    m.index = 2;
    m.count = 10;
  });
  for (const auto& c : mix.calls) {
    uint8_t buf[MSAFE_PACKET_MAX];
    const int n = MultiBuildMSafeFunction(c.first, &c.second, buf);
    mix.packets.emplace_back(buf, buf + n);
  }
  return mix;
}

void BM_MsafeEncodeDecodeMix(benchmark::State& state) {
  msafe_mix& mix = msafe_world();
  uint8_t buf[MSAFE_PACKET_MAX];
  msafe_struct out;
  uint8_t id = 0;
  int64_t bad = 0;
  for (auto _ : state) {
    for (const auto& c : mix.calls) {
      const int n = MultiBuildMSafeFunction(c.first, &c.second, buf);
      if (!MultiReadMSafeFunction(buf, n, &id, &out)) ++bad;
      benchmark::DoNotOptimize(out.subject_handle);
    }
  }
  if (bad) state.SkipWithError("a packet of the mix did not decode");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(mix.calls.size()));
}

void BM_MsafeMemcpyMix(benchmark::State& state) {
  msafe_mix& mix = msafe_world();
  uint8_t buf[MSAFE_PACKET_MAX];
  for (auto _ : state) {
    for (const auto& p : mix.packets) {
      memcpy(buf, p.data(), p.size());
      benchmark::DoNotOptimize(buf);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(mix.packets.size()));
}

// A server in slot 0 and a playing client in slot 2 whose ship's battery 0 fires one straight shot
// from each of two guns, one gun a mask.
struct FireWorld {
  ks_test::TempDir temp{"ks-bench-fire"};
  object* ship = nullptr;

  FireWorld() {
    ks_bench::SetupObjectWorld();
    ks_test::BuildKitBoxes();
    angle_InitTables();
    cf_AddSearchPath(temp.path());
    InitTextures();
    InitPolyModels();
    InitWeapons();
    InitShips();
    AllocShip();
    ks_test::BofModel m = ks_test::BoxChainModel(1);
    ks_test::BofBattery battery;
    for (int j = 0; j < 2; j++) {
      m.guns.push_back(ks_test::BofPoint{0, {0.5f * static_cast<float>(j) - 0.25f, 0, 1.5f}, {0, 0, 1}});
      battery.guns.push_back(j);
    }
    m.batteries = {battery};
    const std::string path = temp.file("guns.bof");
    ks_test::WriteBofFile(path, m);
    Ships[0].model_handle = LoadPolyModel(path.c_str(), 0);
    Ships[0].dying_model_handle = Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
    Ships[0].size = 1;
    for (int32_t& sound : Ships[0].firing_sound) sound = -1;
    const int w = AllocWeapon();
    Weapons[w].physics.velocity.z = 50;
    Weapons[w].physics.flags = PF_FIXED_VELOCITY;
    Weapons[w].physics.mass = 1;
    Weapons[w].life_time = 2;
    Weapons[w].size = 0.25f;
    static_wb_info& def = Ships[0].static_wb[0];
    for (uint16_t& g : def.gun_weapon) g = static_cast<uint16_t>(w);
    def.num_masks = 2;
    def.masks[0] = 0x1;
    def.masks[1] = 0x2;
    def.fire_wait[0] = def.fire_wait[1] = 0.25f;
    for (player& p : Players) p = player{};
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = netgame_info{};
    Netgame.local_role = LR_SERVER;
    Netgame.flags = NGF_SERVER_FIRES;
    GameModeFlags = 4;
    Player_num = 0;
    NetPlayers[0].flags = NPF_CONNECTED | NPF_SERVER;
    NetPlayers[0].join_state = JOIN_PLAYING;
    NetPlayers[2].flags = NPF_CONNECTED;
    NetPlayers[2].join_state = JOIN_PLAYING;
    NetPlayers[2].addr = server_address();
    NetPlayers[2].addr.port = 5002;
    const vector at{5, 5, 5};
    const int n = ObjCreate(OBJ_PLAYER, 2, 0, &at);
    if (n < 0) return;
    ship = &Objects[n];
    vm_SetIdentity(&ship->orient);
    Players[2].objnum = n;
    Players[2].weapon_flags = 0x1;
    Players[2].weapon_recharge_scalar = 1;
    static const multi_transport_calls quiet{[](const network_address*, int, const uint8_t*, int, bool) {},
                                             [](const char*) {}};
    MultiInstallTestTransport(&quiet);
    MultiInstallLevelHandlers();
    MultiResetFireChecks();
    Game_time = 100;
  }
  // The quiet transport goes with the world: a benchmark after it sends for real.
  ~FireWorld() { MultiInstallTestTransport(nullptr); }
  FireWorld(const FireWorld&) = delete;
  FireWorld& operator=(const FireWorld&) = delete;

  // Deletes the shots the ship fired; how many there were.
  int delete_shots() const {
    int n = 0;
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type == OBJ_WEAPON) {
        ObjDelete(i);
        n++;
      }
    return n;
  }
};

// Made at every benchmark's start (other benchmarks clear the objects, ships and transport it sets).
std::unique_ptr<FireWorld> fire_world() { return std::make_unique<FireWorld>(); }

void BM_ServerFireRequest(benchmark::State& state) {
  const std::unique_ptr<FireWorld> world = fire_world();
  FireWorld& w = *world;
  if (!w.ship) {
    state.SkipWithError("no ship");
    return;
  }
  const network_address from = NetPlayers[2].addr;
  const uint8_t request[] = {98, 7, 0, 2, 0, 0, 64};
  long shots = 0;
  for (auto _ : state) {
    Game_time += 1;  // every request comes after the battery's wait
    MultiProcessData(request, sizeof request, 2, &from, false);
    shots += w.delete_shots();
  }
  if (shots != static_cast<long>(state.iterations())) state.SkipWithError("a request was not fired");
}

void BM_DirectBatteryFire(benchmark::State& state) {
  const std::unique_ptr<FireWorld> world = fire_world();
  FireWorld& w = *world;
  if (!w.ship) {
    state.SkipWithError("no ship");
    return;
  }
  long shots = 0;
  for (auto _ : state) {
    Game_time += 1;
    WBFireBattery(w.ship, 0, 1.0f);
    shots += w.delete_shots();
  }
  if (shots != static_cast<long>(state.iterations())) state.SkipWithError("the battery did not fire");
}

// One server tick of the damage and shield flushes: each of 31 playing clients has damage or a
// shield gain waiting, and every flush goes to all 31 clients (through a transport that drops the
// bytes). Against the same loop with the flushes skipped: the accumulators filled and cleared.
void flush_world() {
  static const multi_transport_calls quiet{[](const network_address*, int, const uint8_t*, int, bool) {},
                                           [](const char*) {}};
  MultiInstallTestTransport(&quiet);
  Log_threshold = KS_LOG_ERROR;
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  Player_num = 0;
  for (int s = 0; s < MAX_NET_PLAYERS; s++) {
    NetPlayers[s] = netplayer{};
    NetPlayers[s].flags = NPF_CONNECTED | (s == 0 ? NPF_SERVER : 0);
    NetPlayers[s].join_state = JOIN_PLAYING;
    NetPlayers[s].reliable_socket = static_cast<uint64_t>(s + 1);
    Players[s].flags = 0;
  }
}

void fill_accumulators() {
  for (int s = 1; s < MAX_NET_PLAYERS; s++) {
    Multi_additional_damage[s] = (s & 1) ? 3.0f : -2.0f;
    Multi_additional_damage_type[s] = (s & 1) ? 1 : 0;
  }
}

void BM_DamageFlushTick31(benchmark::State& state) {
  flush_world();
  for (auto _ : state) {
    fill_accumulators();
    for (int s = 1; s < MAX_NET_PLAYERS; s++) MultiFlushAdditionalDamage(s);
    benchmark::DoNotOptimize(Multi_additional_damage);
  }
  MultiInstallTestTransport(nullptr);
}

void BM_DamageTickFlushesSkipped31(benchmark::State& state) {
  flush_world();
  for (auto _ : state) {
    fill_accumulators();
    for (int s = 1; s < MAX_NET_PLAYERS; s++) {
      Multi_additional_damage[s] = 0;
      Multi_additional_damage_type[s] = 0;
    }
    benchmark::DoNotOptimize(Multi_additional_damage);
  }
  MultiInstallTestTransport(nullptr);
}

// ---- A custom file between two processes ----

constexpr int64_t XFER_FRAME_NS = 1000000;
constexpr int XFER_FLOOR_FRAMES = 73 * 2;
int g_xfer_sock = -1;
std::vector<uint8_t> g_xfer_in;
int64_t g_xfer_next = 0;

int64_t mono_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// One frame: wait for its tick, read what the stream holds and dispatch every whole packet. False
// once the peer closed the stream.
bool xfer_frame(int reliable_slot, const network_address* from) {
  g_xfer_next += XFER_FRAME_NS;
  const timespec at{static_cast<time_t>(g_xfer_next / 1000000000LL), static_cast<long>(g_xfer_next % 1000000000LL)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
  uint8_t buffer[4096];
  for (;;) {
    const ssize_t got = recv(g_xfer_sock, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0) return false;
    if (got < 0) break;
    g_xfer_in.insert(g_xfer_in.end(), buffer, buffer + got);
  }
  size_t at_byte = 0;
  while (g_xfer_in.size() - at_byte >= 3) {
    const size_t len = g_xfer_in[at_byte + 1] | (g_xfer_in[at_byte + 2] << 8);
    if (len < 3 || g_xfer_in.size() - at_byte < len) break;
    MultiProcessBigData(g_xfer_in.data() + at_byte, static_cast<int>(len), from, reliable_slot);
    at_byte += len;
  }
  g_xfer_in.erase(g_xfer_in.begin(), g_xfer_in.begin() + static_cast<long>(at_byte));
  return true;
}

network_address xfer_address(uint16_t port) {
  network_address a{};
  a.address = 0x0100007F;
  a.port = port;
  a.connection_type = 1;
  return a;
}

// Both machines: a server in slot 0 and a client in slot 2, playing, their sends on the stream.
void xfer_machine(bool server, const std::string& base) {
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  Netgame.local_role = server ? LR_SERVER : LR_CLIENT;
  Netgame.server_address = xfer_address(5000);
  GameModeFlags = 4;
  Player_num = server ? 0 : 2;
  for (int s : {0, 2}) {
    NetPlayers[s].flags = NPF_CONNECTED | (s == 0 ? NPF_SERVER : 0);
    NetPlayers[s].join_state = JOIN_PLAYING;
    NetPlayers[s].reliable_socket = 1;
    NetPlayers[s].addr = xfer_address(static_cast<uint16_t>(5000 + s));
  }
  snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", base.c_str());
  static const multi_transport_calls stream{[](const network_address*, int, const uint8_t* data, int len, bool) {
                                              while (len > 0) {
                                                const ssize_t put =
                                                    send(g_xfer_sock, data, static_cast<size_t>(len), MSG_NOSIGNAL);
                                                if (put <= 0) return;
                                                data += put;
                                                len -= static_cast<int>(put);
                                              }
                                            },
                                            [](const char*) {}};
  MultiInstallTestTransport(&stream);
  MultiInstallFileTransferHandlers();
  g_xfer_next = mono_ns();
}

struct xfer_pair {
  ks_test::TempDir dir{"ks-bench-xfer"};
  std::string name;
  pid_t child = -1;
  bool ok = false;

  xfer_pair() {
    std::vector<uint8_t> file(MULTI_FILE_MAX_SIZE);
    for (size_t i = 0; i < file.size(); i++) file[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    char suffix[16];
    snprintf(suffix, sizeof suffix, "_%.8x",
             static_cast<uint32_t>(crc32(0L, file.data(), static_cast<uInt>(file.size()))));
    name = std::string("big") + suffix + ".bgf";
    mkdir((dir.path() + "/server").c_str(), 0700);
    mkdir((dir.path() + "/server/custom").c_str(), 0700);
    mkdir((dir.path() + "/server/custom/graphics").c_str(), 0700);
    mkdir((dir.path() + "/client").c_str(), 0700);
    FILE* out = fopen((dir.path() + "/server/custom/graphics/" + name).c_str(), "wb");
    if (!out) return;
    fwrite(file.data(), 1, file.size(), out);
    fclose(out);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    fflush(nullptr);
    child = fork();
    if (child == 0) {
      // The server: answers requests in its frames until the client goes.
      close(listener);
      g_xfer_sock = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(g_xfer_sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(1);
      const int one = 1;
      setsockopt(g_xfer_sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      xfer_machine(true, dir.path() + "/server");
      snprintf(NetPlayers[0].logo_file, NET_PATH_LEN, "%s", name.c_str());
      const network_address from = NetPlayers[2].addr;
      while (xfer_frame(2, &from)) {
      }
      _exit(0);
    }
    g_xfer_sock = accept(listener, nullptr, nullptr);
    close(listener);
    const int one = 1;
    setsockopt(g_xfer_sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    xfer_machine(false, dir.path() + "/client");
    ok = g_xfer_sock >= 0;
  }
  ~xfer_pair() {
    if (g_xfer_sock >= 0) close(g_xfer_sock);
    g_xfer_sock = -1;
    if (child > 0) waitpid(child, nullptr, 0);
    MultiInstallTestTransport(nullptr);
    for (netplayer& p : NetPlayers) p = netplayer{};
  }
};

void BM_CustomFile32KTwoProcesses(benchmark::State& state) {
  Log_threshold = KS_LOG_FATAL;
  xfer_pair pair;
  if (!pair.ok) {
    state.SkipWithError("no loopback stream");
    return;
  }
  const std::string cached = pair.dir.path() + "/client/custom/graphics/" + pair.name;
  const network_address from = Netgame.server_address;
  long frames = 0;
  for (auto _ : state) {
    unlink(cached.c_str());
    snprintf(NetPlayers[0].logo_file, NET_PATH_LEN, "%s", pair.name.c_str());
    NetPlayers[0].next_custom_file = 1;
    g_xfer_next = mono_ns();
    MultiAskForFile(1, 0, 0);
    int n = 0;
    while (NetPlayers[0].next_custom_file == 1 && n < 5000) {
      xfer_frame(2, &from);
      n++;
    }
    frames += n;
    struct stat st {};
    if (stat(cached.c_str(), &st) != 0 || st.st_size != static_cast<off_t>(MULTI_FILE_MAX_SIZE)) {
      state.SkipWithError("the file did not arrive whole");
      break;
    }
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

// The floor: 73 chunks of 2 frames each, the same frames with nothing arriving.
void BM_FramePacedFloor73x2(benchmark::State& state) {
  xfer_pair pair;
  if (!pair.ok) {
    state.SkipWithError("no loopback stream");
    return;
  }
  const network_address from = Netgame.server_address;
  for (auto _ : state) {
    g_xfer_next = mono_ns();
    for (int i = 0; i < XFER_FLOOR_FRAMES; i++) xfer_frame(2, &from);
  }
}

// ---- Chat relay ----

long g_chat_bytes = 0;

// The 31 clients' sockets on the loopback and the server's socket the sends go out of: every send of
// the relay and of its floor is a real sendto.
struct chat_sockets {
  int out = -1;
  std::vector<int> in;
  std::vector<uint16_t> ports;
  chat_sockets() {
    out = socket(AF_INET, SOCK_DGRAM, 0);
    for (int s = 0; s < MAX_NET_PLAYERS; s++) {
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof a;
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
          getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        abort();
      in.push_back(fd);
      ports.push_back(ntohs(a.sin_port));
    }
  }
  // Empties the clients' sockets (outside the timing), so no send meets a full buffer.
  void drain() const {
    uint8_t buf[2048];
    for (int fd : in)
      while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
      }
  }
};
const chat_sockets& chat_sinks() {
  static const chat_sockets sockets;
  return sockets;
}

network_address chat_client_address(int slot) {
  network_address a{};
  a.address = htonl(INADDR_LOOPBACK);
  a.port = chat_sinks().ports[static_cast<size_t>(slot)];
  a.connection_type = 1;
  return a;
}

long chat_sendto(const network_address* to, const uint8_t* data, int len) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = to->address;
  a.sin_port = htons(to->port);
  return sendto(chat_sinks().out, data, static_cast<size_t>(len), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// A server at slot 0 with 31 playing clients, each on a socket of its own.
void chat_server() {
  Log_threshold = KS_LOG_FATAL;
  static const multi_transport_calls real{[](const network_address* to, int, const uint8_t* data, int len, bool) {
                                            if (chat_sendto(to, data, len) == len) g_chat_bytes += len;
                                          },
                                          [](const char*) {}};
  MultiInstallTestTransport(&real);
  MultiInstallLevelHandlers();
  for (player& p : Players) p = player{};
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  Netgame.local_role = LR_SERVER;
  GameModeFlags = 4;
  Player_num = 0;
  for (int s = 0; s < MAX_NET_PLAYERS; s++) {
    NetPlayers[s].flags = NPF_CONNECTED | (s == 0 ? uint32_t{NPF_SERVER} : 0u);
    NetPlayers[s].join_state = JOIN_PLAYING;
    NetPlayers[s].addr = chat_client_address(s);
    NetPlayers[s].reliable_socket = static_cast<uint64_t>(100 + s);
    snprintf(Players[s].callsign, CALLSIGN_LEN, "Pilot%02d", s);
  }
  g_chat_bytes = 0;
  chat_sinks().drain();
}

// One line a benchmark iteration; every 64 lines the clients' sockets are emptied, outside the
// timing.
template <typename Line>
void chat_lines(benchmark::State& state, Line line) {
  int64_t lines = 0;
  for (auto _ : state) {
    line();
    if ((++lines & 63) == 0) {
      state.PauseTiming();
      chat_sinks().drain();
      state.ResumeTiming();
    }
  }
  state.counters["bytes_per_line"] = static_cast<double>(g_chat_bytes) / static_cast<double>(state.iterations());
  MultiInstallTestTransport(nullptr);
}

const char kChatLine[] = "Pilot05: meet at the reactor, bring missiles";

std::vector<uint8_t> relayed_line() {
  const uint8_t head[] = {MP_HUD_MESSAGE, 0, 0, 0xFF, 0x80, 0, 0, static_cast<uint8_t>(sizeof kChatLine)};
  std::vector<uint8_t> relayed(sizeof head + sizeof kChatLine);
  memcpy(relayed.data(), head, sizeof head);
  memcpy(relayed.data() + sizeof head, kChatLine, sizeof kChatLine);
  relayed[1] = static_cast<uint8_t>(relayed.size());
  return relayed;
}

// Destination everyone (0xFF: the server shows the line on its own HUD too) or team 1 (0xFD: all 31
// clients are on it, the server's player is not, so only the relay is measured).
void BM_RelayChatLineTo31(benchmark::State& state) {
  chat_server();
  const uint8_t destination = static_cast<uint8_t>(state.range(0));
  if (destination == 0xFD)
    for (int s = 1; s < MAX_NET_PLAYERS; s++) Players[s].team = 1;
  std::vector<uint8_t> packet{MP_MESSAGE_TO_SERVER, 0, 0, 5, destination, static_cast<uint8_t>(sizeof kChatLine)};
  packet.insert(packet.end(), kChatLine, kChatLine + sizeof kChatLine);
  packet[1] = static_cast<uint8_t>(packet.size());
  const network_address from = NetPlayers[5].addr;
  chat_lines(state, [&] { MultiProcessData(packet.data(), static_cast<int>(packet.size()), 5, &from, true); });
}

// The relayed line handed to the reliable send of each of the 31 clients (for reference).
void BM_PlainReliableSends31(benchmark::State& state) {
  chat_server();
  const std::vector<uint8_t> relayed = relayed_line();
  const bool urgent = state.range(0) == 0xFF;
  chat_lines(state, [&] {
    for (int s = 1; s < MAX_NET_PLAYERS; s++)
      MultiSendReliable(s, relayed.data(), static_cast<int>(relayed.size()), urgent);
  });
}

// The floor of the relay: one sendto of the relayed line to each of the same 31 clients' sockets.
void BM_SendtoSameSlots31(benchmark::State& state) {
  chat_server();
  const std::vector<uint8_t> relayed = relayed_line();
  chat_lines(state, [&] {
    for (int s = 1; s < MAX_NET_PLAYERS; s++)
      if (chat_sendto(&NetPlayers[s].addr, relayed.data(), static_cast<int>(relayed.size())) > 0)
        g_chat_bytes += static_cast<long>(relayed.size());
  });
}

BENCHMARK(BM_MultiProcessBigDataRobotBatch);
BENCHMARK(BM_RawTypeLengthWalk);
BENCHMARK(BM_ServerAnswersGameInfoRequests)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawRecvfromSendtoEcho)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiMassageAllObjects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyObjectScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PowerupChecks_1500Objects300Spots)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PowerupScanBaseline_1500Objects300Spots)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiBuildMatchTables)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareNameHashLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiSendWorldStates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyWorldStateBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiSendDoneObjects30Ships)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Md5UpdateSameBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiDoServerFrame)->Arg(0)->Arg(8)->Arg(16)->Arg(31)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiDoServerFrameForcedVisible)->Arg(31)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiDoServerFrameBitsetDuplicates)->Arg(31)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerBytesPerClient)->Arg(10)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsafeEncodeDecodeMix);
BENCHMARK(BM_MsafeMemcpyMix);
BENCHMARK(BM_ServerFireRequest);
BENCHMARK(BM_DirectBatteryFire);
BENCHMARK(BM_DamageFlushTick31)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DamageTickFlushesSkipped31)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CustomFile32KTwoProcesses)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FramePacedFloor73x2)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RelayChatLineTo31)->Arg(0xFF)->Arg(0xFD);
BENCHMARK(BM_PlainReliableSends31)->Arg(0xFF)->Arg(0xFD);
BENCHMARK(BM_SendtoSameSlots31);

}  // namespace

BENCHMARK_MAIN();
