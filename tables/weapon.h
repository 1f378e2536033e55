// The weapon table: every kind of projectile the game knows, one `weapon` record each, filled from
// the weapon pages of the table files. Allocation, lookup by name and by neighbourhood, the fixed
// weapon numbers and their placement after loading, renumbering of references, image helpers.
#pragma once

#include <cstdint>

#include "tables/page_subrecords.h"

constexpr int MAX_WEAPONS = 200;        // records of the table
constexpr int MAX_STATIC_WEAPONS = 21;  // fixed numbers 0-20: ten primaries, ten secondaries, flare
constexpr int WEAPON_NAME_LEN = 35;     // bytes of a weapon name with its NUL
constexpr int MAX_WEAPON_SOUNDS = 7;    // sound slots of a weapon

// Sound slots of weapon.sounds.
constexpr int WSI_IMPACT = 1;         // explodes or hits
constexpr int WSI_FIRE = 2;           // fired
constexpr int WSI_IMPACT_DAMAGE = 3;  // its hit damages an object
constexpr int WSI_BOUNCE = 4;         // bounces off a wall

// weapon.flags bits.
constexpr uint32_t WF_HUD_ANIMATED = 0x1;             // hud_image is a vclip
constexpr uint32_t WF_IMAGE_BITMAP = 0x2;             // fire_image is a bitmap (sprite)
constexpr uint32_t WF_SMOKE = 0x4;                    // leaves a smoke trail of smoke_image
constexpr uint32_t WF_EXPLODES = 0x8;                 // explodes at life end; matter weapon; pulled by gravity wells
constexpr uint32_t WF_BEAM = 0x10;                    // instant beam, damage per second, no impact effects
constexpr uint32_t WF_IMAGE_VCLIP = 0x20;             // fire_image is a vclip (tested after WF_IMAGE_BITMAP)
constexpr uint32_t WF_PARENT_LINE = 0x80;             // fading line back to the shooter
constexpr uint32_t WF_INVISIBLE = 0x100;              // the shot is not drawn
constexpr uint32_t WF_EXPANDING = 0x200;              // grows to nine times its size over its life
constexpr uint32_t WF_SATURATE = 0x400;               // sprite drawn with saturating blending
constexpr uint32_t WF_BLAST_RING = 0x800;             // explosion is the blast ring
constexpr uint32_t WF_EXPLODE_AT_HIT = 0x1000;        // explosion at the hit point, facing the normal
constexpr uint32_t WF_ORIENTED = 0x2000;              // sprite lies across the direction of flight
constexpr uint32_t WF_MISSILE_VIEW = 0x4000;          // followed by the missile camera
constexpr uint32_t WF_SPAWNS_IMPACT = 0x8000;         // children spawned at impact
constexpr uint32_t WF_DETONATE_SPAWNS = 0x10000;      // children spawned when it detonates at life end
constexpr uint32_t WF_EXPLODE_VARIANT = 0x20000;      // explosion effect gets visual-effect flag 0x20
constexpr uint32_t WF_MUZZLE_FLASH = 0x40000;         // firing shows a muzzle flash
constexpr uint32_t WF_SMOKE_VARIANT = 0x200000;       // trail puffs get visual-effect flag 0x10
constexpr uint32_t WF_IMPACT_RING = 0x400000;         // contracting ring at impact
constexpr uint32_t WF_KEEP_ACROSS_LEVELS = 0x800000;  // the shot is kept when the level changes
constexpr uint32_t WF_ROBOT_SPAWN_MASK = 0x1800000;   // both bits: a detonation releases robot_spawn
constexpr uint32_t WF_DETONATE_EXPLODES = 0x4000000;  // a detonation plays the explosion
constexpr uint32_t WF_SMOKE_SEGMENTS = 0x8000000;     // trail of linked segments instead of puffs
constexpr uint32_t WF_NO_LOCK_WARNING = 0x10000000;   // a homing shot gives no lock warning
constexpr uint32_t WF_SPAWN_AT_TARGET = 0x20000000;   // children aimed at a target instead of spread
constexpr uint32_t WF_FIXED_SPIN = 0x40000000;        // sprite angle fixed per shot
constexpr uint32_t WF_ALTERNATE_SIZE = 0x80000000;    // object size is alternate_size

// One kind of weapon projectile. A record is in use while `used` is non-zero.
struct weapon {
  char name[WEAPON_NAME_LEN];         // compared without case
  float player_damage;                // damage to a player ship hit (per second for beams)
  float generic_damage;               // damage to any other object hit
  float alpha;                        // opacity of the image, 0..1
  int16_t sounds[MAX_WEAPON_SOUNDS];  // sound-table entries, 0 none (WSI_ slots)
  int16_t hud_image;                  // bitmap, or vclip with WF_HUD_ANIMATED; -1 none
  int16_t fire_image;                 // bitmap, vclip or polygon model by the flags; -1 none
  int16_t explode_image;              // texture of the explosion; -1 none
  int16_t smoke_image;                // texture of the smoke trail; -1 none
  int16_t spawn_weapon;               // weapon of the children; -1 none
  int16_t alternate_spawn_weapon;     // alternate child weapon; -1 none
  int16_t robot_spawn;                // object kind created at impact; -1 none
  int16_t particle_image;             // texture of the trailing particles; -1 none
  int16_t icon_image;                 // texture of the inventory icon; -1 none
  int16_t scorch_image;               // texture of the scorch mark; -1 none
  uint8_t spawn_count;                // children created at impact or detonation
  uint8_t alternate_spawn_chance;     // percent chance of the alternate child weapon
  int16_t used;                       // non-zero while in use
  uint8_t particle_count;             // particles per second while flying (0 none)
  uint8_t terrain_damage_depth;       // crater depth (0 none)
  float terrain_damage_size;          // crater size; craters only above 0
  float scorch_size;                  // size of the scorch mark
  uint32_t flags;                     // WF_ bits
  float size;                         // radius of the weapon object
  float life_time;                    // seconds the object lives
  float thrust_time;                  // seconds it keeps its thrust
  float impact_size;                  // blast radius at impact
  float impact_time;                  // seconds the blast lasts
  float impact_player_damage;         // blast damage to players
  float impact_generic_damage;        // blast damage to other objects
  float impact_force;                 // force of the blast
  float explode_size;                 // size of the explosion image
  float explode_time;                 // seconds the explosion image lasts
  float particle_size;                // size of each particle
  float particle_life;                // seconds each particle lives
  float impact_ring_size;             // size of the contracting impact ring
  float impact_ring_time;             // seconds that ring lasts
  float alternate_size;               // object size with WF_ALTERNATE_SIZE
  float homing_fov;                   // cosine limit of the homing cone
  float recoil_force;                 // push on the firing player ship (only above 0)
  float smoke_color[3];               // red, green, blue 0..1 of the trail, lines and rings
  float explode_color[3];             // red, green, blue 0..1 of the blast ring
  light_info light;                   // lighting values
  physics_info physics;               // physics values
};

// The table, indexed by weapon number, and the number of records in use.
extern weapon Weapons[MAX_WEAPONS];
extern int Num_weapons;
// The names of the fixed weapon numbers 0-20.
extern const char* const Static_weapon_names[MAX_STATIC_WEAPONS];

// Marks all 200 records free (used 0, empty name); Num_weapons 0.
void InitWeapons();
// Takes the first free record from number 21 up, clears it and gives it the new-weapon defaults
// (alpha 1.0; sounds 0; spawn weapons, robot spawn, particle, icon and scorch images -1;
// particle_size, explode_size, explode_time, impact_ring_size and impact_ring_time 1.0; used 1).
// Returns its number, or -1 when 21-199 are all in use.
int AllocWeapon();
// Frees record n (used 0, empty name) and lowers Num_weapons; returns 0. A number outside the
// table or a free record changes nothing.
int FreeWeapon(int n);
// The first used record after n (n+1..199, then 0..n-1); n itself when none; -1 when the table is
// empty.
int GetNextWeapon(int n);
// The first used record before n (n-1..0, then 199..n+1); n itself when none; -1 when empty.
int GetPrevWeapon(int n);
// The lowest number of a used record of that name (case ignored), or -1.
int FindWeaponName(const char* name);
// The bitmap to draw on the HUD for weapon n: with WF_HUD_ANIMATED the vclip frame for the game
// time plus frame_offset frames, else hud_image. -1 for a bad number or image.
int GetWeaponHudImage(int n, int frame_offset);
// The bitmap of weapon n's flying image: with WF_IMAGE_VCLIP the vclip (paged in) frame for the
// game time, else fire_image. -1 for a bad number or image.
int GetWeaponFireImage(int n);
// Loads a HUD image: "baf", "ifl" or "abm" endings (any case) as a vclip (*is_vclip 1), anything
// else as a bitmap (*is_vclip 0). -1 for names shorter than 4 characters or a failed load.
int LoadWeaponHudImage(const char* filename, int* is_vclip);
// Loads a fire image: "pkf" or "bof" endings as a polygon model (*is_model 1, *is_vclip 0),
// anything else through the texture image loader without resizing (*is_vclip set by it). -1 for
// names shorter than 4 characters or a failed load. Either out flag may be null.
int LoadWeaponFireImage(const char* filename, int* is_model, int* is_vclip);
// Moves the record named `name` to number target: -1 when no record has the name, or when target's
// occupant finds no free number (logged; neither record moves); 0 when it is there already or
// target was free; else the number target's former occupant moved to.
int MoveWeaponToIndex(const char* name, int target);
// Moves every fixed weapon to its fixed number (and anything else out of 0-20), renumbering every
// reference. Run once after the table files are read.
void RemapStaticWeapons();
// Replaces weapon number old_n by new_n in weapon objects (every slot), the batteries of object
// kinds and ships, and the spawn fields of used weapons.
void RemapWeaponIndex(int old_n, int new_n);
// The weapons' sound-remap hook: replaces sound old_index by new_index in the used weapons' sounds.
void RemapWeaponSoundIndex(int old_index, int new_index);
