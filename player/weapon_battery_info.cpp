// Clearing the battery definitions of a ship or object kind.
#include "player/weapon_battery_info.h"

#include <cstring>

// Gives every entry of a definition array a state that can already be stepped through: one mask
// whose single bit selects gun 0, with a wait of one second. The pointer must address all
// MAX_WBS_PER_OBJ entries, since each is written without a further check.
void WBClearStaticInfo(static_wb_info* batteries) {
  if (!batteries) return;
  for (int i = 0; i < MAX_WBS_PER_OBJ; i++) {
    static_wb_info& b = batteries[i];
    memset(b.gun_weapon, 0, sizeof b.gun_weapon);
    memset(b.mask_fire_sound, 0, sizeof b.mask_fire_sound);
    b.aim_gun = 0;
    b.num_masks = 1;
    memset(b.masks, 0, sizeof b.masks);
    b.masks[0] = 1;
    for (float& w : b.fire_wait) w = 1.0f;
    b.wb_byte = 0;
    b.aim_dot = 0.9f;
    b.max_fire_distance = 1000.0f;
    b.wb_value = 0.9f;
    memset(b.anim_start_frame, 0, sizeof b.anim_start_frame);
    memset(b.anim_fire_frame, 0, sizeof b.anim_fire_frame);
    memset(b.anim_end_frame, 0, sizeof b.anim_end_frame);
    memset(b.anim_time, 0, sizeof b.anim_time);
    b.flags = 0;
  }
}
