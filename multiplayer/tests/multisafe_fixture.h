// The world the multisafe tests run in: two kit rooms joined by a portal and a third apart, one
// ship kind, a clutter kind and a weapon, player 0's ship and one clutter object, single player;
// the passed-on calls are recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "game/level_goals.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multisafe.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "savegame/demo.h"
#include "tests/support/world_kit.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/trigger.h"

namespace ks_test {

struct SentCall {
  uint8_t id;
  msafe_struct record;
};

inline std::vector<SentCall>& SentCalls() {
  static std::vector<SentCall> sent;
  return sent;
}

// A record whose every byte is 0xCC, so that a field the call leaves alone shows.
inline msafe_struct FilledRecord() {
  msafe_struct ms;
  std::memset(&ms, 0xCC, sizeof ms);
  return ms;
}

class MultisafeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_WARNING;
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
    GameModeFlags = 1;
    Netgame = {};
    DemoState = DS_NONE;
    Controls_panel_flag = false;
    Num_triggers = 0;
    Viewer_object = Player_object = nullptr;
    InitObjects();
    Level_goals.RemoveAllGoals();
    for (netplayer& n : NetPlayers) n = netplayer{};

    clutter_kind = AllocObjectInfo(OBJ_CLUTTER, false, false, false);
    ASSERT_GE(clutter_kind, 0);
    std::snprintf(Object_info[clutter_kind].name, sizeof Object_info[clutter_kind].name, "crate");
    Object_info[clutter_kind].hit_points = 40;
    weapon = AllocWeapon();
    ASSERT_GE(weapon, 0);
    std::snprintf(Weapons[weapon].name, sizeof Weapons[weapon].name, "Flare");

    const vector ship_pos{5, 5, 5};
    ship_num = ObjCreate(OBJ_PLAYER, 0, 0, &ship_pos);
    ASSERT_GE(ship_num, 0);
    Players[0].objnum = ship_num;
    Player_object = Viewer_object = &Objects[ship_num];
    const vector thing_pos{10, 10, 10};
    thing_num = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(clutter_kind), 0, &thing_pos);
    ASSERT_GE(thing_num, 0);

    SentCalls().clear();
    static const multisafe_calls calls{[](uint8_t id, const msafe_struct* ms) {
                                         SentCalls().push_back({id, *ms});
                                       },
                                       nullptr, nullptr};
    MultisafeInstallSendWatch(&calls);
  }
  void TearDown() override {
    MultisafeInstallSendWatch(nullptr);
    for (player& p : Players) p = player{};
    FreeAllObjects();
    Level_goals.RemoveAllGoals();
    FreeAllObjectInfo();
    InitWeapons();
    InitShips();
    ClearKitRooms();
    Player_num = 0;
    GameModeFlags = 0;
    Netgame = {};
    DemoState = DS_NONE;
    Controls_panel_flag = false;
    Viewer_object = Player_object = nullptr;
    for (netplayer& n : NetPlayers) n = netplayer{};
    Log_threshold = KS_LOG_INFO;
  }

  object& ship() { return Objects[ship_num]; }
  object& thing() { return Objects[thing_num]; }
  // A handle that once named the clutter object's slot: its generation moved on.
  uint32_t stale_handle() const { return Objects[thing_num].handle + HANDLE_COUNT_INCREMENT; }

  int clutter_kind = -1;
  int weapon = -1;
  int ship_num = -1;
  int thing_num = -1;
};

// The warning lines of the invalid-handle check in a log text.
inline int InvalidObjectLines(const std::string& text) {
  int n = 0;
  for (size_t at = text.find("Invalid object passed to multisafe."); at != std::string::npos;
       at = text.find("Invalid object passed to multisafe.", at + 1))
    ++n;
  return n;
}

}  // namespace ks_test
