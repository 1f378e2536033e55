// Player records and the stand-ins of the players' code that the object code calls.
#include "player/player.h"

player Players[MAX_PLAYERS];
int32_t Player_num = 0;
int32_t Aux_camera_objnum = -1;
int32_t Marker_polynum = -1;
bool Control_system_ready = false;
bool Player_controls_active = false;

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

void DoWeaponControls(game_controls* controls) {
  if (g_test_calls.read_controls) g_test_calls.read_controls("weapon", controls);
}

void DoKeyboardFunctionControls(game_controls* controls) {
  if (g_test_calls.read_controls) g_test_calls.read_controls("keyboard", controls);
}

void DoControllerFunctionControls(game_controls* controls) {
  if (g_test_calls.read_controls) g_test_calls.read_controls("controller", controls);
}

void DoMovementControls(game_controls* controls) {
  if (g_test_calls.read_controls) g_test_calls.read_controls("movement", controls);
}

void FireWeaponFromPlayer(object* obj, int which, int down_count, float down_time) {
  if (g_test_calls.fire_weapon) g_test_calls.fire_weapon(obj, which, down_count, down_time);
}

bool WBIsBatteryReady(object* obj, int battery) {
  return g_test_calls.battery_ready ? g_test_calls.battery_ready(obj, battery) : false;
}

void WBFireBattery(object* obj, int battery, float value) {
  if (g_test_calls.fire_battery) g_test_calls.fire_battery(obj, battery, value);
}

void PlayerAdvanceFireMask(int battery) {
  if (g_test_calls.advance_fire_mask) g_test_calls.advance_fire_mask(battery);
}

void WeaponDoFrame(object* obj) {
  if (g_test_calls.weapon_frame) g_test_calls.weapon_frame(obj);
}

void DetonateWeapon(object* obj) {
  if (g_test_calls.detonate) g_test_calls.detonate(obj);
}

void SetAutoWaypoint(object* obj) {
  if (g_test_calls.auto_waypoint) g_test_calls.auto_waypoint(obj);
}

void PlayerGetBallPosition(vector* pos, int pnum, int ball) {
  if (!pos) return;
  *pos = vector{0, 0, 0};
  if (g_test_calls.ball_position) g_test_calls.ball_position(pos, pnum, ball);
}

void InitPlayers() {}
