// The world the player tests run in: three kit rooms (0 and 1 joined, 2 apart), an empty object
// table, one ship kind, a few generic kinds and weapons, fresh player records, single player; and
// a recorder of what the inventory and start code sends to scripts, the network and the weapons.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_record.h"
#include "files/texture.h"
#include "objects/game_events.h"
#include "common/game_mode.h"
#include "game/level_goals.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "tests/support/process.h"
#include "tests/support/script_recorder.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
#include "world/room.h"
#include "world/terrain.h"

namespace ks_test {

struct PlayerCalls {
  std::vector<std::string> lines;
  int use_answer = 1;  // what an object's scripts answer to the use event
};

inline PlayerCalls& Recorded() {
  static PlayerCalls calls;
  return calls;
}

inline void InstallPlayerRecorders() {
  static const ks_test::script_event_calls scripts{
      [](object* obj, int event, ScriptEventInfo* info) {
        if (event != SEV_USE) return 1;
        Recorded().lines.push_back("use slot " + std::to_string(OBJNUM(obj)) + " by " +
                                   std::to_string(info->use.it_handle & HANDLE_OBJNUM_MASK));
        return Recorded().use_answer;
      },
      nullptr, nullptr, nullptr};
  static const multi_object_calls multi{
      nullptr,
      [](object* obj, bool ghost) {
        Recorded().lines.push_back("mp ghost slot " + std::to_string(OBJNUM(obj)) + " " + std::to_string(ghost));
      },
      nullptr,
      nullptr,
      [](object* obj) { Recorded().lines.push_back("mp object slot " + std::to_string(OBJNUM(obj))); },
      [](const char* what, int a, int b, int c) {
        Recorded().lines.push_back(std::string("mp ") + what + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                                   std::to_string(c));
      },
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  ks_test::InstallScriptRecorder(&scripts);
  MultiObjectsInstallTestCalls(&multi);
}

inline void RemovePlayerRecorders() {
  ks_test::InstallScriptRecorder(nullptr);
  MultiObjectsInstallTestCalls(nullptr);
}

// Makes this machine a network server and records every packet sent to all clients from then on
// (the players' recorders come back with InstallPlayerRecorders). The record, emptied.
inline std::vector<std::vector<uint8_t>>& WatchServerSends() {
  static std::vector<std::vector<uint8_t>> sent;
  sent.clear();
  static multi_object_calls watch{};
  watch.send_to_all = [](int, const uint8_t* data, int len, int, bool) { sent.emplace_back(data, data + len); };
  MultiObjectsInstallTestCalls(&watch);
  GameModeFlags = NETWORK_GAME;
  Netgame.local_role = LR_SERVER;
  return sent;
}

// A packet's bytes read back by Python's struct with a format: the values printed as Python prints
// them, or the error.
inline std::string UnpackWithPython(const std::string& format, const std::vector<uint8_t>& bytes) {
  std::string list;
  for (uint8_t b : bytes) list += std::to_string(b) + ",";
  const ProcessResult py =
      run_python("import struct\nprint(*struct.unpack('" + format + "', bytes([" + list + "])))\n");
  return py.exit_code == 0 ? py.out : "python failed: " + py.err;
}

// The rooms' boxes, which the ray queries walk (an earlier test's identical rooms must not let the
// stored checksums skip them).
inline void BuildRayBoxes() {
  AABB_mine_checksum = 0;
  memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
  ComputeAABB(true);
}

class PlayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_DEBUG;
    ClearKitRooms();
    ASSERT_TRUE(MakeTwoRoomsWithPortal(0, 1));
    ASSERT_TRUE(MakeBoxRoom(2, {100, 0, 0}, {120, 20, 20}));
    for (terrain_cell& c : Terrain_cells) c.objects = -1;
    InitObjectInfoTable();
    InitWeapons();
    InitShips();
    ASSERT_EQ(AllocShip(), 0);
    for (player& p : Players) p = player{};
    Player_num = 0;
    for (uint32_t& h : Buddy_handle) h = OBJECT_HANDLE_NONE;
    GameModeFlags = 1;
    Netgame = {};
    DemoState = DS_NONE;
    Team_play = 0;
    Num_teams = 1;
    Current_waypoint = 0;
    Highest_start_slot = 0;
    Typing_players = 0;
    Viewer_object = Player_object = nullptr;
    InitObjects();
    ClearAllEvents();
    Level_goals.RemoveAllGoals();
    Recorded() = PlayerCalls{};
    InstallPlayerRecorders();
  }
  void TearDown() override {
    // Firing, charging and dying queue timed events (screen flashes, the zoom): none outlives the
    // test.
    ClearAllEvents();
    for (player& p : Players) p = player{};
    FreeAllObjects();
    Level_goals.RemoveAllGoals();
    RemovePlayerRecorders();
    FreeAllObjectInfo();
    InitShips();
    ClearKitRooms();
    Player_num = 0;
    GameModeFlags = 0;
    Netgame = {};
    Log_threshold = KS_LOG_INFO;
  }

  // A used generic kind of that type, name and kind flags.
  int kind(int type, const char* name, int32_t flags = OIF_INVEN_SELECTABLE, const char* description = nullptr) {
    int k = AllocObjectInfo(type, false, false, false);
    EXPECT_GE(k, 0);
    if (k < 0) return k;
    std::snprintf(Object_info[k].name, sizeof Object_info[k].name, "%s", name);
    std::snprintf(Object_info[k].icon_name, sizeof Object_info[k].icon_name, "%s.ogf", name);
    Object_info[k].flags = flags;
    if (description) {
      Object_info[k].description = static_cast<char*>(std::malloc(std::strlen(description) + 1));
      std::strcpy(Object_info[k].description, description);
    }
    return k;
  }
  // A used weapon of that name.
  int weapon(const char* name) {
    int w = AllocWeapon();
    EXPECT_GE(w, 0);
    if (w >= 0) std::snprintf(Weapons[w].name, sizeof Weapons[w].name, "%s", name);
    return w;
  }
  // A player-type object of a slot in a room at a position.
  int ship(int slot, int room, vector pos) {
    int n = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(slot), room, &pos);
    EXPECT_GE(n, 0);
    return n;
  }
  // An object of a kind in room 0.
  int thing(int type, int id, vector pos = {5, 5, 5}) {
    int n = ObjCreate(static_cast<uint8_t>(type), static_cast<uint16_t>(id), 0, &pos);
    EXPECT_GE(n, 0);
    // Its scripts are the recorder's.
    if (n >= 0) RecordScriptsOf(&Objects[n]);
    return n;
  }
};

}  // namespace ks_test
