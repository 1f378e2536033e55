// The weapon-battery records: a battery's definition in a ship or object kind (static_wb_info),
// filled from the table pages, and an object's live battery state (dynamic_wb_info).
#pragma once

#include <cstddef>
#include <cstdint>

// Guns and firing masks of one battery.
constexpr int MAX_WB_GUN_WEAPONS = 8;
constexpr int MAX_WB_FIRING_MASKS = 8;
// Battery definitions per ship or object kind.
constexpr int MAX_WBS_PER_OBJ = 21;

// static_wb_info flag values.
constexpr uint16_t WBF_SPRAY = 0x01;                // spray weapon
constexpr uint16_t WBF_ANIM_LOCAL = 0x02;           // the battery's submodels follow the battery's own frame
constexpr uint16_t WBF_ANIM_FULL = 0x04;            // ... unless this is set too
constexpr uint16_t WBF_RANDOM_FIRE_ORDER = 0x08;    // the next mask is picked at random
constexpr uint16_t WBF_GUIDED = 0x10;               // shots are guided missiles
constexpr uint16_t WBF_USE_CUSTOM_FOV = 0x20;       // the AI fires within aim_dot only
constexpr uint16_t WBF_ON_OFF = 0x40;               // on/off (continuous) weapon
constexpr uint16_t WBF_USE_CUSTOM_MAX_DIST = 0x80;  // the AI fires within max_fire_distance only
constexpr uint16_t WBF_USER_TIMEOUT = 0x100;        // shots are timeout missiles
constexpr uint16_t WBF_FIRE_FVEC = 0x200;           // fire along the object's forward vector
constexpr uint16_t WBF_FIRE_TARGET = 0x800;         // fire along the AI's aim

// A weapon battery's definition in a ship or object kind. Fields in the order of the page
// sub-record; the defaults are those of a cleared battery.
struct static_wb_info {
  uint16_t gun_weapon[MAX_WB_GUN_WEAPONS];        // weapon fired from each gun (0)
  uint16_t mask_fire_sound[MAX_WB_FIRING_MASKS];  // firing sound per mask (0 none)
  uint16_t aim_gun;                               // gun the AI aims from (0)
  uint8_t num_masks;                              // masks in use (1)
  uint8_t masks[MAX_WB_FIRING_MASKS];             // per mask, one bit per gun that fires (1, 0 ...)
  float fire_wait[MAX_WB_FIRING_MASKS];           // seconds between shots per mask (1.0)
  uint8_t quad_mask;                              // guns fired together in quad mode (0)
  uint8_t wb_byte;                                // kept with the definition (0)
  float aim_dot;                                  // AI firing-cone cosine (0.9)
  float max_fire_distance;                        // AI's farthest target (1000.0)
  float wb_value;                                 // kept with the definition (0.9)
  float anim_start_frame[MAX_WB_FIRING_MASKS];    // fire animation start frame per mask
  float anim_fire_frame[MAX_WB_FIRING_MASKS];     // frame at which the shot leaves
  float anim_end_frame[MAX_WB_FIRING_MASKS];      // fire animation end frame
  float anim_time[MAX_WB_FIRING_MASKS];           // seconds of the fire animation (0: at once)
  uint16_t flags;                                 // WBF_ bits
  float energy_usage;                             // energy one shot takes from a player
  float ammo_usage;                               // ammunition one shot takes from a player
};

// dynamic_wb_info flag values.
constexpr uint32_t DWBF_ENABLED = 0x01;     // the AI fires only enabled batteries
constexpr uint32_t DWBF_ANIMATING = 0x04;   // the fire animation runs
constexpr uint32_t DWBF_ANIM_FIRED = 0x08;  // the animation's shot has left
constexpr uint32_t DWBF_QUAD = 0x10;        // quad fire
// Turrets and per-gun turning states of one battery.
constexpr int MAX_WB_TURRETS_STATE = 8;

// One object's state of one weapon battery. Saved games store it byte for byte (108 bytes); the
// model code reads the turret values (normalised 0 to 1, in the order of the model battery's
// turret list) and the animation frame.
struct dynamic_wb_info {
  float last_fire_time;                          // game time of the last shot (-1.0 never)
  uint8_t cur_firing_mask;                       // mask of the next shot, 0..mask count - 1
  float turret_target[MAX_WB_TURRETS_STATE];     // per turret: its angle as a fraction of a turn
  float turret_position[MAX_WB_TURRETS_STATE];   // per turret: the AI's accumulated step value
  uint8_t turret_turning[MAX_WB_TURRETS_STATE];  // per gun: 0 still, 1 or 2 the turning sense
  uint8_t anim_mask;                             // mask whose fire animation runs
  float anim_frame;                              // frame of the fire animation
  uint32_t flags;                                // DWBF_ bits
  uint8_t reserved[16];                          // zero
};
static_assert(sizeof(dynamic_wb_info) == 108 && offsetof(dynamic_wb_info, turret_target) == 8 &&
                  offsetof(dynamic_wb_info, turret_position) == 40 && offsetof(dynamic_wb_info, turret_turning) == 72 &&
                  offsetof(dynamic_wb_info, anim_mask) == 80 && offsetof(dynamic_wb_info, anim_frame) == 84 &&
                  offsetof(dynamic_wb_info, flags) == 88,
              "saved games store the live battery record byte for byte");

// The masks a battery steps through: num_masks as the page gave it, bounded to 1..8 (pages are
// outside data; every user of the count goes through this).
inline int WBMaskCount(const static_wb_info& wb) {
  return wb.num_masks < 1 ? 1 : (wb.num_masks > MAX_WB_FIRING_MASKS ? MAX_WB_FIRING_MASKS : wb.num_masks);
}
// The gun the AI aims from: aim_gun bounded to 0..7.
inline int WBAimGun(const static_wb_info& wb) {
  return wb.aim_gun >= MAX_WB_GUN_WEAPONS ? MAX_WB_GUN_WEAPONS - 1 : wb.aim_gun;
}

// Sets each of the 21 batteries to the cleared values: num_masks 1, masks 1 then 0, fire_wait 1.0,
// aim_dot 0.9, max_fire_distance 1000.0, wb_value 0.9, every other field the clear sets to 0;
// quad_mask, energy_usage and ammo_usage stay as they are. Null does nothing.
void WBClearStaticInfo(static_wb_info* batteries);
