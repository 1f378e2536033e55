// The generic object kinds: robots, powerups, clutter and buildings are instances of an
// `object_info` record of the table Object_info (910 records), which the generic pages fill.
// Records 0, 1 and 2 are pinned to the kinds "GuideBot", "ChaffChunk" and "GuideBotRed".
#pragma once

#include <cstdint>

#include "player/weapon_battery_info.h"
#include "tables/page_subrecords.h"

constexpr int MAX_OBJECT_IDS = 910;
constexpr int NUM_STATIC_OBJECT_IDS = 3;  // the pinned kinds 0 to 2
constexpr int OBJECT_INFO_NAME_LEN = 35;
constexpr int OBJECT_INFO_MODULE_LEN = 32;
constexpr int OBJECT_INFO_TYPE_FREE = 255;  // type of an unused record

// Kind flag bits.
constexpr int32_t OIF_CONTROL_AI = 0x1;    // AI-controlled
constexpr int32_t OIF_USES_PHYSICS = 0x2;  // moves by physics
constexpr int32_t OIF_DESTROYABLE = 0x4;
constexpr int32_t OIF_INVEN_SELECTABLE = 0x8;  // set on new records; read by the inventory
constexpr int32_t OIF_NO_SPECULAR = 0x40;      // no dynamic specular light
constexpr int32_t OIF_ALIVE_AT_ZERO = 0x100;   // passed to new objects as object flag 0x40
constexpr int32_t OIF_CEILING_STOP = 0x200;    // passed to new objects as object flag 0x1
constexpr int32_t OIF_NO_DIFF_SCALE = 0x800;   // damage ignores the difficulty scale

// Animation table: one row per AI movement class, 24 states per row.
constexpr int NUM_MOVEMENT_CLASSES = 5;
constexpr int NUM_ANIMS_PER_CLASS = 24;
struct anim_entry {
  int16_t from;    // first model frame
  int16_t to;      // last model frame
  float time;      // seconds for the run
  int32_t sound;   // sound-table entry, 0 none
  uint32_t value;  // left 0 by the pages
};

// A kind's AI settings.
struct ai_info {
  uint8_t ai_class;
  uint8_t ai_type;
  float tuning_a[13];  // [0] maximum speed, [1] maximum change of speed, [2] maximum turn rate
  int32_t ai_sounds[5];
  uint8_t movement_class;  // row of the animation table
  uint8_t ai_byte_2;
  uint32_t ai_flags;
  uint32_t notify_flags;
  float field_of_view;
  float tuning_b[5];
  float tuning_c[9];
  float terrain_values[3];
};

// One death of a kind: flags (all ones: the default death) and the range its delay is drawn from.
struct death_info {
  uint32_t death_flags;
  float death_delay_min;
  float death_delay_max;
};
constexpr int MAX_DEATH_TYPES = 4;

// A generic object kind. The record owns its description and its three sub-records.
struct object_info {
  char name[OBJECT_INFO_NAME_LEN];  // compared without case
  int32_t type;                     // OBJ_ROBOT, OBJ_POWERUP, OBJ_CLUTTER or OBJ_BUILDING; 255 unused
  float size;
  int32_t flags;  // OIF_ bits
  int32_t model_handle;
  int32_t med_model_handle;  // -1 none
  int32_t lo_model_handle;   // -1 none
  float med_lod_distance;
  float lo_lod_distance;
  int32_t score;
  int32_t hit_points;
  float impact_damage;
  float impact_size;
  float impact_time;
  int32_t ammo_count;  // powerups: the amount given
  char* description;   // owned; null when none
  char icon_name[OBJECT_INFO_NAME_LEN];
  int16_t sounds[2];             // 0 none; slot 0 plays when an object of the kind is created
  int16_t death_spew_object[2];  // kinds thrown out at death, -1 none
  float death_spew_chance[2];
  int16_t death_spew_count[2];
  uint8_t death_spew_flags;
  physics_info physics;
  light_info light;  // light.lighting_type is the lighting type of new objects
  float respawn_scalar;
  uint8_t allowed;        // 1 when the kind may be used
  uint8_t multi_setting;  // 2: network clients keep the level's objects of the kind
  char module_name[OBJECT_INFO_MODULE_LEN];
  char script_name[OBJECT_INFO_NAME_LEN];
  death_info death_types[MAX_DEATH_TYPES];
  uint8_t death_chances[MAX_DEATH_TYPES];
  ai_info* ai;                              // null when the kind has none
  static_wb_info* static_wb;                // MAX_WBS_PER_OBJ records, or null
  anim_entry (*anim)[NUM_ANIMS_PER_CLASS];  // NUM_MOVEMENT_CLASSES rows, or null
};

extern object_info Object_info[MAX_OBJECT_IDS];
// Used records per object type.
extern int32_t Num_object_info_of_type[26];
// The names of the pinned kinds 0 to 2.
extern const char* const Static_object_names[NUM_STATIC_OBJECT_IDS];

// Every record unused (type 255, empty names, allowed 1), counts 0; FreeAllObjectInfo runs at exit.
void InitObjectInfoTable();
// Takes the first unused record from index 3, clears it, allocates the asked-for sub-records and
// gives it the new-kind defaults. The index, or -1 when 3..909 are all in use or the type is not
// an object type.
int AllocObjectInfo(int type, bool want_anim, bool want_weapons, bool want_ai);
// Frees a used record (its description and sub-records) and marks it unused; other indices are
// ignored.
void FreeObjectInfo(int index);
void FreeAllObjectInfo();
// Index of the used record with that name (case ignored), or -1 (also for null).
int FindObjectInfoByName(const char* name);
// Index of the first used record of that type, or -1.
int FindObjectInfoOfType(int type);
// The record's model, or -1 for an unused record or a bad index.
int GetObjectInfoModel(int index);
// Objects of record new_index's type with id old_index get id new_index; every used record's two
// death-spew references, the ships' spew powerups and the weapons' robot spawns follow likewise.
void RemapObjectInfoIndex(int old_index, int new_index);
// Moves the pinned kinds to indices 0 to 2 (the displaced kinds to new records) and renumbers
// every reference. A pinned kind missing from the table is a fatal error.
void RemapStaticObjectInfo();
// Replaces the sound index old_index by new_index in every used record (own sounds, AI sounds,
// battery fire sounds, animation sounds).
void RemapObjectInfoSoundIndex(int old_index, int new_index);
