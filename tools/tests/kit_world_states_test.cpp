// World states on the kit's network level: the server changes its door, a room's fog and wind, a
// face's texture, a portal and starts a spewer; the packets it would send a joining client are
// applied to the level loaded afresh, as the client has it, and the rooms, the doorway and the
// spewer map are compared field by field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/netgame.h"
#include "files/texture.h"
#include "game/mission.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multisafe.h"
#include "objects/doorway_motion.h"
#include "objects/object.h"
#include "objects/spew.h"
#include "platform/log.h"
#include "player/player.h"
#include "tools/kit.h"
#include "tools/kit_start.h"
#include "world/doorway.h"
#include "world/room.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The recording transport is a captureless callback, so it reaches the packet list through this
// function. The list outlives each test, which is why SetUp empties it.
std::vector<Bytes>& Sent() {
  static std::vector<Bytes> s;
  return s;
}

// A room's state that world states carry.
struct room_state {
  vector wind;
  float fog_depth, fog[3];
  uint32_t flags;
  std::vector<int16_t> textures;
  std::vector<int32_t> portal_flags;
  // Floats are compared exactly, with no tolerance, so a value rounded on its way to the client,
  // such as the fog's 0.2, counts as a difference.
  bool operator==(const room_state& o) const {
    return wind.x == o.wind.x && wind.y == o.wind.y && wind.z == o.wind.z && fog_depth == o.fog_depth &&
           fog[0] == o.fog[0] && fog[1] == o.fog[1] && fog[2] == o.fog[2] && flags == o.flags &&
           textures == o.textures && portal_flags == o.portal_flags;
  }
};

room_state state_of(const room& r) {
  room_state s{r.wind, r.fog_depth, {r.fog_color[0], r.fog_color[1], r.fog_color[2]}, r.flags, {}, {}};
  for (int f = 0; f < r.num_faces; f++) s.textures.push_back(r.faces[f].texture);
  // Only the low byte of a portal's flags is kept, so a difference in the higher bits does not
  // fail the comparison.
  for (int p = 0; p < r.num_portals; p++) s.portal_flags.push_back(r.portals[p].flags & 0xFF);
  return s;
}

// Server and client take turns in one process and share the same global tables. load_level
// switches the role, and whatever the test needs from the server must be copied out before the
// second call.
class WorldStatesKit : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_WARNING;
    hog_ = ks_kit::StartKitData(std::string(KS_BINARY_DIR) + "/kit");
    // A failed assertion here ends SetUp and skips the test body, but TearDown still runs.
    ASSERT_GT(hog_, 0);
    ASSERT_TRUE(ks_kit::LoadKitTables());
    ASSERT_TRUE(LoadMission("arena.mnk"));
    // Static, so the table outlives SetUp while its address is installed. Each packet's bytes are
    // copied into a vector of their own.
    static const multi_transport_calls record{
        [](const network_address*, int, const uint8_t* data, int len, bool) { Sent().emplace_back(data, data + len); },
        [](const char*) {}};
    MultiInstallTestTransport(&record);
    MultiInstallLevelHandlers();
    Sent().clear();
  }
  void TearDown() override {
    MultiInstallTestTransport(nullptr);
    SpewInit();
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = netgame_info{};
    GameModeFlags = 0;
    ks_kit::StopKitData(hog_);
    Log_threshold = KS_LOG_INFO;
  }
  // Wipes every player slot, so a test fills in its slots after this call, not before.
  void load_level(int role) {
    ASSERT_TRUE(LoadMissionLevel(1));
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame.local_role = static_cast<uint8_t>(role);
    GameModeFlags = 4;
    MultiResetMatchState();
    SpewInit();
  }
  int hog_ = 0;
};

TEST_F(WorldStatesKit, ChangesOnTheServerArriveWholeOnALateClient) {
  load_level(LR_SERVER);
  NetPlayers[1].flags = NPF_CONNECTED;
  NetPlayers[1].reliable_socket = 3;
  NetPlayers[1].join_state = JOIN_WORLD;
  const object* door = ObjGet(ks_kit::KIT_DOOR_HANDLE);
  ASSERT_TRUE(door && door->type == OBJ_DOOR);
  const int door_num = OBJNUM(door);
  doorway* dw = Room_table[door->room].doorway;
  ASSERT_NE(dw, nullptr);
  DoorwayOpenByHandle(door->handle);
  // Set by hand, as no frames run here to move the door. The client is expected to get this value
  // as its door's target.
  dw->position = 0.5f;
  room& arena = Room_table[ks_kit::KIT_ARENA];
  arena.wind = {0, -2.5f, 1};
  arena.fog_depth = 250;
  arena.fog_color[1] = 0.2f;
  arena.flags |= RF_FOG;
  // The fields above are written directly, so the bits that mark them as changed are set by hand
  // too.
  arena.changed |= RCF_WIND | RCF_FOG | RCF_TEXTURE;
  ChangeRoomFaceTexture(ks_kit::KIT_ARENA, 0, FindTextureByName(ks_kit::KIT_HULL_TEXTURE));
  arena.faces[0].flags |= FF_TEXTURE_CHANGED;
  ASSERT_GT(arena.num_portals, 0);
  arena.portals[0].flags |= PF_CHANGED | PF_FACE_DRAWN;
  arena.changed |= RCF_PORTAL;
  spew_request spew{};
  spew.source.pos = {188, 0, 0};
  spew.direction = {0, 1, 0};
  spew.room = ks_kit::KIT_ARENA;
  spew.effect_id = 1;
  spew.interval = 0.5f;
  spew.size = 2;
  const int32_t handle = SpewCreate(&spew);
  ASSERT_GE(handle, 0);
  // Taken by value before the client's load, which replaces the room and doorway that arena and dw
  // refer to.
  const room_state server_arena = state_of(arena);
  const uint8_t server_state = dw->state;

  MultiSendWorldStates(1);
  ASSERT_FALSE(Sent().empty());
  const std::vector<Bytes> packets = Sent();

  // The client loads the same level afresh; its level objects keep their numbers.
  load_level(LR_CLIENT);
  Player_num = 1;
  NetPlayers[1].flags = NPF_CONNECTED;
  NetPlayers[1].join_state = JOIN_WAIT_WORLD;
  Server_object_map[door_num] = Local_object_map[door_num] = static_cast<uint16_t>(door_num);
  // Guards the test itself: if the fresh level already matched, the comparison after the packets
  // would pass even if they did nothing.
  EXPECT_FALSE(state_of(Room_table[ks_kit::KIT_ARENA]) == server_arena) << "the level file differs from the server";
  // Setting a handler returns the one it replaces, so the installed handler is read by swapping in
  // null and is put back on the next line.
  const multi_packet_handler h = MultiSetPacketHandler(MP_WORLD_STATES, nullptr);
  MultiSetPacketHandler(MP_WORLD_STATES, h);
  ASSERT_NE(h, nullptr);
  for (const Bytes& p : packets) {
    multi_reader r(p.data(), static_cast<int>(p.size()));
    h(r, 0, nullptr);
  }
  const room_state client_arena = state_of(Room_table[ks_kit::KIT_ARENA]);
  EXPECT_TRUE(client_arena == server_arena);
  EXPECT_EQ(client_arena.textures[0], FindTextureByName(ks_kit::KIT_HULL_TEXTURE));
  const doorway* cdw = Room_table[ObjGet(ks_kit::KIT_DOOR_HANDLE)->room].doorway;
  EXPECT_EQ(cdw->state, server_state);
  EXPECT_EQ(cdw->target, 0.5f);
  // The map is indexed by the low byte of the server's handle: 0x0203 would look up entry 3. The
  // result is the client's own spewer number, checked against the table's size before it is used
  // as an index.
  const int local_spewer = Spew_server_map[handle & 0xFF];
  ASSERT_LT(local_spewer, MAX_SPEWERS);
  EXPECT_EQ(Spew_table[local_spewer].effect_id, 1);
  EXPECT_EQ(Spew_table[local_spewer].room, ks_kit::KIT_ARENA);
}

}  // namespace
