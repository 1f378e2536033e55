// Fuzz target of the position messages, the hide list, the visible-player mask, the move request
// and correction and the module data and events, through the splitting step and the gate with
// the real handlers, in a world of three rooms with three player ships and four moving robots;
// a server frame follows each input on a server. The first input byte sets the machine (bit 0
// server, bit 1 a reliable read, bit 2 rotation in positions, bit 3 smoothing); the rest, in a
// buffer of exactly its size, is one datagram or reliable read of slot 1 (on a server) or of the
// server (on a client).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_position.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tests/support/join_fuzz.h"
#include "tests/support/world_kit.h"
#include "world/terrain.h"

namespace {

int64_t& g_now_ns = ks_test::Fuzz_now_ns;
int g_robot_kind = 0;

network_address address(uint16_t port) {
  network_address a{};
  a.address = 0x0100007F;
  a.port = port;
  a.connection_type = 1;
  return a;
}

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  static const multi_join_calls join{[] { g_now_ns += 5000000; }, [](network_address*) { return -1; },
                                     [](uint64_t) { return 1; }, [](uint64_t) {}, [](const char*) { return true; }};
  ks_test::InstallQuietJoinService(&join);
  angle_InitTables();
}

void fresh_world() {
  ks_test::ClearKitRooms();
  for (int r = 0; r < 3; r++) ks_test::MakeBoxRoom(r, {100.0f * r, 0, 0}, {100.0f * r + 100, 100, 100});
  for (terrain_cell& c : Terrain_cells) c.objects = -1;
  InitObjectInfoTable();
  InitShips();
  AllocShip();
  InitObjects();
  g_robot_kind = AllocObjectInfo(OBJ_ROBOT, false, false, false);
  for (player& p : Players) p = player{};
  for (int s = 3; s < MAX_NET_PLAYERS; s++) Players[s].objnum = -1;
  for (int s = 0; s < 3; s++) {
    const vector pos{10.0f + 10 * s, 50, 50};
    Players[s].objnum = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(s), 0, &pos);
    Players[s].weapon_flags = 0xFFFFF;
    Objects[Players[s].objnum].render_type = RT_POLYOBJ;
    for (int32_t& v : Players[s].multi_words) v = -1;
  }
  for (int i = 0; i < 4; i++) {
    const vector pos{60.0f + 80 * i, 50, 50};
    const int objnum = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(g_robot_kind), i < 3 ? i : 2, &pos);
    Objects[objnum].flags |= OF_DIE_WITH_MP_REMOVE | OF_MOVING | OF_SERVER_OBJECT;
    Objects[objnum].movement_type = MT_PHYSICS;
  }
  Players[1].guided_missile = &Objects[4];
  for (int i = 0; i < MULTI_MAX_OBJECTS; i++)
    Server_object_map[i] = i < MAX_OBJECTS ? static_cast<uint16_t>(i) : 0xFFFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  if (size == 0 || size > 4096) return 0;
  setup_once();
  g_now_ns += 2000000000LL;
  const uint8_t mode = data[0];
  const bool server = mode & 1;
  const bool reliable = mode & 2;
  fresh_world();
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  MultiSetDefaultNetgame();
  Netgame.local_role = server ? LR_SERVER : LR_CLIENT;
  Netgame.server_address = address(5000);
  Netgame.flags = (mode & 4 ? uint32_t{NGF_SEND_ROTATION} : 0u) | (mode & 8 ? uint32_t{NGF_SMOOTHING} : 0u);
  Netgame.last_server_time = timer_GetSeconds();
  GameModeFlags = 4;
  Game_time = 10;
  Frametime = 0.11f;
  const float now = timer_GetSeconds();
  network_address from = address(5000);
  for (int s = 0; s < 3; s++) {
    NetPlayers[s].flags = NPF_CONNECTED | (s == 0 ? uint32_t{NPF_SERVER} : 0u);
    NetPlayers[s].join_state = JOIN_PLAYING;
    NetPlayers[s].reliable_socket = static_cast<uint64_t>(s + 1);
    NetPlayers[s].addr = address(static_cast<uint16_t>(5000 + s));
    NetPlayers[s].packets_per_second = 10;
    NetPlayers[s].last_packet_time = now;
    NetPlayers[s].last_ping_time = now;
  }
  if (server) {
    Player_num = 0;
    MultiResetServerFrameTables();
    from = address(5001);
  } else {
    Player_num = 1;
  }
  const size_t len = size - 1;
  std::unique_ptr<uint8_t[]> exact(new uint8_t[len ? len : 1]);
  if (len) memcpy(exact.get(), data + 1, len);
  MultiProcessBigData(exact.get(), static_cast<int>(len), &from, reliable ? (server ? 1 : Player_num) : -1);
  if (NetworkGame() && server) MultiDoServerFrame();
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    if (Multi_batch_size[i] < 0 || Multi_batch_size[i] > MULTI_BATCH_LIMIT) abort();
    if (Players[i].weapon_state[0].current_slot >= 10 || Players[i].weapon_state[1].current_slot >= 20) abort();
  }
  for (int i = 0; i <= Highest_object_index; i++) {
    const object& obj = Objects[i];
    if (obj.type == OBJ_NONE) continue;
    if (!std::isfinite(obj.pos.x) || !std::isfinite(obj.pos.y) || !std::isfinite(obj.pos.z)) abort();
    if (obj.room >= 0 && obj.room >= MAX_ROOMS) abort();
  }
  FreeAllObjects();
  return 0;
}
