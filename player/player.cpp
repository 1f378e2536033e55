// Player records and the stand-ins of the players' code that the object code calls.
#include "player/player.h"

player Players[MAX_PLAYERS];
int32_t Player_num = 0;
int32_t Aux_camera_objnum = -1;
int32_t Marker_polynum = -1;

namespace {

player_code_calls g_test_calls{};

}  // namespace

void PlayerCodeInstallTestCalls(const player_code_calls* calls) { g_test_calls = calls ? *calls : player_code_calls{}; }

void WBClearInfo(object* obj) {
  if (g_test_calls.wb_clear_info) g_test_calls.wb_clear_info(obj);
}

void InventoryRemoveObject(uint32_t handle) {
  if (g_test_calls.inventory_remove) g_test_calls.inventory_remove(handle);
}
