// Player records and the stand-ins of the players' code that the object code calls.
#include "player/player.h"

player Players[MAX_PLAYERS];
int32_t Player_num = 0;
int32_t Aux_camera_objnum = -1;
int32_t Marker_polynum = -1;
player_code_observer Player_code_observer{};

void WBClearInfo(object* obj) {
  if (Player_code_observer.wb_clear_info) Player_code_observer.wb_clear_info(obj);
}

void InventoryRemoveObject(uint32_t handle) {
  if (Player_code_observer.inventory_remove) Player_code_observer.inventory_remove(handle);
}
