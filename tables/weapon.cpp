// The weapon table: allocation, lookup, the fixed weapon numbers and their placement after the
// table files are read, renumbering of references, and the image helpers.
#include "tables/weapon.h"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "files/bitmap.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "platform/log.h"
#include "platform/slot_scan.h"
#include "tables/ship.h"
#include "player/weapon_battery_info.h"
#include "render/polymodel.h"

// Keeps the weapon records in a fixed array where a record's position is its number, so moving a
// record means rewriting the numbers stored elsewhere. AllocWeapon hands out numbers from 21 up
// and leaves 0-20 to the named fixed weapons. Once the pages are loaded, RemapStaticWeapons puts
// those names in place through MoveWeaponToIndex and calls RemapWeaponIndex after each move, so
// objects, batteries and spawn fields follow. Num_weapons has to match the number of used records
// throughout. The image helpers turn a weapon's stored handle into a bitmap, picking a vclip frame
// by game time.
weapon Weapons[MAX_WEAPONS];
int Num_weapons = 0;

// Order matters: a name's position is its fixed number, so "Fusion" is 4 and "Yellow Flare" is 20.
const char* const Static_weapon_names[MAX_STATIC_WEAPONS] = {
    "Laser",  "Vauss",   "Microwave", "Plasma",        "Fusion",  "Super Laser",   "Mass Driver",
    "Napalm", "EMD Gun", "Omega",     "Concussion",    "Homing",  "Impact Mortar", "Smart",
    "Mega",   "Frag",    "Guided",    "Napalm Rocket", "Cyclone", "Black Shark",   "Yellow Flare",
};

namespace {

bool valid_number(int n) { return n >= 0 && n < MAX_WEAPONS; }

void clear_record(int n) {
  Weapons[n].used = 0;
  Weapons[n].name[0] = '\0';
}

// The fixed number of a name, or -1.
int static_index_of(const char* name) {
  for (int i = 0; i < MAX_STATIC_WEAPONS; i++)
    if (strcasecmp(Static_weapon_names[i], name) == 0) return i;
  return -1;
}

// True when the name ends in one of the three-letter extensions (case ignored).
bool has_extension(const char* name, const char* const* extensions, int count) {
  size_t len = strlen(name);
  // Just the last three characters are compared, with no check for a dot.
  if (len < 3) return false;
  for (int i = 0; i < count; i++)
    if (strcasecmp(name + len - 3, extensions[i]) == 0) return true;
  return false;
}

// The frame of vclip v after `steps` whole frame times; -1 for a bad or empty vclip.
int vclip_frame(int v, int steps) {
  if (v < 0 || v >= MAX_VCLIPS || VClips[v].ref_count == 0) return -1;
  const vclip& vc = VClips[v];
  if (vc.frame_count <= 0 || !vc.frames) return -1;
  int f = steps % vc.frame_count;
  // A negative offset leaves a negative remainder: -1 step in an 8-frame clip gives -1, then frame
  // 7.
  if (f < 0) f += vc.frame_count;
  return vc.frames[f];
}

// Whole frame times of vclip v elapsed in game time.
int elapsed_frames(int v) {
  // Indexes VClips unchecked, so callers test the range of v first.
  float ft = VClips[v].frame_time;
  if (!(ft > 0.0f)) return 0;
  double steps = std::floor(static_cast<double>(Game_time) / ft);
  // The cap keeps the cast to int defined and leaves room for the caller to add a frame offset.
  if (!(steps >= 0.0) || steps > 1e9) return 0;
  return static_cast<int>(steps);
}

// Moves record n out of the fixed numbers to a new number; returns it (-1 when the table is full,
// the record then stays where it is).
int move_out_of_fixed(int n) {
  // AllocWeapon starts at 21, so the new number is sure to lie outside the fixed range.
  int m = AllocWeapon();
  if (m < 0) {
    LOG_ERROR("No free weapon number to move weapon %d (%s) out of the fixed numbers; it stays", n, Weapons[n].name);
    return -1;
  }
  Weapons[m] = Weapons[n];
  // AllocWeapon counted a new record, but this is a move, so the count goes back down.
  Num_weapons--;
  clear_record(n);
  return m;
}

}  // namespace

void InitWeapons() {
  // Other fields keep their old contents; AllocWeapon wipes them when it takes the record.
  for (weapon& w : Weapons) {
    w.used = 0;
    w.name[0] = '\0';
  }
  Num_weapons = 0;
}

int AllocWeapon() {
  for (int n = MAX_STATIC_WEAPONS; n < MAX_WEAPONS; n++) {
    if (Weapons[n].used) continue;
    weapon& w = Weapons[n];
    memset(&w, 0, sizeof w);
    w.alpha = 1.0f;
    w.spawn_weapon = w.alternate_spawn_weapon = w.robot_spawn = -1;
    w.particle_image = w.icon_image = w.scorch_image = -1;
    w.particle_size = 1.0f;
    w.explode_size = w.explode_time = 1.0f;
    w.impact_ring_size = w.impact_ring_time = 1.0f;
    w.used = 1;
    Num_weapons++;
    return n;
  }
  return -1;
}

// Numbers held by objects, batteries or other weapons are not touched here.
int FreeWeapon(int n) {
  if (!valid_number(n) || !Weapons[n].used) return 0;
  Num_weapons--;
  clear_record(n);
  return 0;
}

int GetNextWeapon(int n) {
  if (Num_weapons == 0) return -1;
  // A bad number becomes 199, so the wrapping search begins at 0.
  if (!valid_number(n)) n = MAX_WEAPONS - 1;
  return NextUsedSlot(n, MAX_WEAPONS, [](int i) { return Weapons[i].used != 0; });
}

int GetPrevWeapon(int n) {
  if (Num_weapons == 0) return -1;
  // A bad number becomes 0, so the search begins at 199 and runs down.
  if (!valid_number(n)) n = 0;
  return PrevUsedSlot(n, MAX_WEAPONS, [](int i) { return Weapons[i].used != 0; });
}

int FindWeaponName(const char* name) {
  if (!name) return -1;
  for (int n = 0; n < MAX_WEAPONS; n++)
    if (Weapons[n].used && strcasecmp(Weapons[n].name, name) == 0) return n;
  return -1;
}

int GetWeaponHudImage(int n, int frame_offset) {
  if (!valid_number(n)) return -1;
  const weapon& w = Weapons[n];
  if (!(w.flags & WF_HUD_ANIMATED)) return w.hud_image;
  int v = w.hud_image;
  if (v < 0 || v >= MAX_VCLIPS) return -1;
  return vclip_frame(v, frame_offset + elapsed_frames(v));
}

int GetWeaponFireImage(int n) {
  if (!valid_number(n)) return -1;
  const weapon& w = Weapons[n];
  if (!(w.flags & WF_IMAGE_VCLIP)) return w.fire_image;
  int v = w.fire_image;
  if (v < 0 || v >= MAX_VCLIPS) return -1;
  // Paging comes before the lookup, since vclip_frame returns -1 while the clip has no frame list.
  PageInVClip(v);
  return vclip_frame(v, elapsed_frames(v));
}

int LoadWeaponHudImage(const char* filename, int* is_vclip) {
  static const char* const anim_ext[] = {"baf", "ifl", "abm"};
  // Set before the early return, so the caller's flag is defined even for a rejected name.
  if (is_vclip) *is_vclip = 0;
  if (!filename || strlen(filename) < 4) return -1;
  if (has_extension(filename, anim_ext, 3)) {
    // The flag follows the name's ending and stays 1 even if the load then fails.
    if (is_vclip) *is_vclip = 1;
    return LoadVClipByName(filename, 0, 0, 0);
  }
  return bm_AllocLoadFileBitmap(filename, 0, 0);
}

int LoadWeaponFireImage(const char* filename, int* is_model, int* is_vclip) {
  static const char* const model_ext[] = {"pkf", "bof"};
  if (is_model) *is_model = 0;
  if (is_vclip) *is_vclip = 0;
  if (!filename || strlen(filename) < 4) return -1;
  if (has_extension(filename, model_ext, 2)) {
    if (is_model) *is_model = 1;
    return LoadPolyModel(filename, 1);
  }
  return LoadTextureImage(filename, is_vclip, 0, 0, 0);
}

int MoveWeaponToIndex(const char* name, int target) {
  int s = FindWeaponName(name);
  if (s < 0) return -1;
  if (s == target || !valid_number(target)) return 0;
  if (Weapons[target].used) {
    // The occupant needs a record of its own first; without one neither record moves.
    int n = AllocWeapon();
    if (n < 0) {
      LOG_ERROR("No free weapon number for %s, which stands on number %d wanted by %s; neither moves",
                Weapons[target].name, target, Weapons[s].name);
      return -1;
    }
    // The occupant must be copied out before its place is overwritten. Two records moved and none
    // was added, so the count AllocWeapon raised is lowered again.
    Weapons[n] = Weapons[target];
    Weapons[target] = Weapons[s];
    Num_weapons--;
    clear_record(s);
    // At least 21 here, so a positive result tells the caller that the occupant's references need
    // renumbering too.
    return n;
  }
  Weapons[target] = Weapons[s];
  clear_record(s);
  return 0;
}

// Example: "Vauss" stands on 0 and "Laser" on 1, with 21 free. The first pass sends Laser to 21
// and Vauss to 1, renumbering 1 to 21, then 0 to 1. The second pass finds Laser on 21 and moves it
// to 0, renumbering 21 to 0.
void RemapStaticWeapons() {
  for (int i = 0; i < MAX_STATIC_WEAPONS; i++) {
    if (!Weapons[i].used) continue;
    int j = static_index_of(Weapons[i].name);
    if (j < 0) {
      int n = move_out_of_fixed(i);
      if (n >= 0) RemapWeaponIndex(i, n);
    } else if (j != i) {
      char name[WEAPON_NAME_LEN];
      memcpy(name, Weapons[i].name, sizeof name);
      int m = MoveWeaponToIndex(name, j);
      // Nothing moved, so references must stay as they are.
      if (m < 0) continue;
      // The occupant's references go first. In the other order, references just changed from i to
      // j would be carried on to m with the occupant's.
      if (m > 0) RemapWeaponIndex(j, m);
      RemapWeaponIndex(i, j);
    }
  }
  // Picks up fixed weapons loaded at 21 or above, and those the first pass pushed out of another
  // weapon's place.
  for (int j = MAX_STATIC_WEAPONS; j < MAX_WEAPONS; j++) {
    if (!Weapons[j].used) continue;
    int k = static_index_of(Weapons[j].name);
    if (k < 0) continue;
    char name[WEAPON_NAME_LEN];
    memcpy(name, Weapons[j].name, sizeof name);
    int m = MoveWeaponToIndex(name, k);
    if (m < 0) continue;
    if (m > 0) RemapWeaponIndex(k, m);
    RemapWeaponIndex(j, k);
  }
}

namespace {

void remap_gun_weapons(static_wb_info* batteries, int old_n, int new_n) {
  if (!batteries) return;
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++)
    for (uint16_t& w : batteries[b].gun_weapon)
      if (w == old_n) w = static_cast<uint16_t>(new_n);
}

}  // namespace

// Rewrites references without moving records, so it belongs after the move. Once done, references
// to old_n and any earlier ones to new_n can't be told apart.
void RemapWeaponIndex(int old_n, int new_n) {
  if (!valid_number(old_n) || !valid_number(new_n)) return;
  // Every slot, used or not: a free slot keeps its last type and id.
  for (object& obj : Objects)
    if (obj.type == OBJ_WEAPON && obj.id == old_n) obj.id = static_cast<uint16_t>(new_n);
  for (object_info& oi : Object_info)
    if (oi.type != OBJECT_INFO_TYPE_FREE) remap_gun_weapons(oi.static_wb, old_n, new_n);
  for (ship& sp : Ships) remap_gun_weapons(sp.static_wb, old_n, new_n);
  for (weapon& w : Weapons) {
    if (!w.used) continue;
    // An empty spawn field holds -1 and can't match, as old_n was checked to be in range.
    // robot_spawn is left alone because it holds an object kind, not a weapon number.
    if (w.spawn_weapon == old_n) w.spawn_weapon = static_cast<int16_t>(new_n);
    if (w.alternate_spawn_weapon == old_n) w.alternate_spawn_weapon = static_cast<int16_t>(new_n);
  }
}

void RemapWeaponSoundIndex(int old_index, int new_index) {
  for (weapon& w : Weapons) {
    if (!w.used) continue;
    for (int16_t& snd : w.sounds)
      if (snd == old_index) snd = static_cast<int16_t>(new_index);
  }
}
