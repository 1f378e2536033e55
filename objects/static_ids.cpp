// Moving the built-in kinds to their fixed slots once the table files are read: the pinned object
// kinds, the fixed weapons 0 to 20 and the fixed sounds 0 to 48, each with every reference to a
// moved slot rewritten.
#include "objects/static_ids.h"

#include <cstring>

#include "objects/object.h"
#include "objects/object_info.h"
#include "player/weapon.h"
#include "render/polymodel.h"
#include "sound/sound_files.h"
#include "player/ship.h"

namespace {

// Where each weapon record went: new_index[old] (-1 when it did not move or cannot be told).
void weapon_moves(const char (&before)[MAX_WEAPONS][WEAPON_NAME_LEN], const bool (&used_before)[MAX_WEAPONS],
                  int (&new_index)[MAX_WEAPONS]) {
  for (int i = 0; i < MAX_WEAPONS; i++) {
    new_index[i] = -1;
    if (!used_before[i]) continue;
    int found = -1, count = 0;
    for (int j = 0; j < MAX_WEAPONS; j++) {
      if (Weapons[j].used && strcmp(Weapons[j].name, before[i]) == 0) {
        found = j;
        count++;
      }
    }
    // A name shared by two records cannot say which went where: such references stay.
    if (count == 1 && found != i) new_index[i] = found;
  }
}

void remap_gun_weapons(static_wb_info* batteries, const int (&new_index)[MAX_WEAPONS]) {
  if (!batteries) return;
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++)
    for (uint16_t& w : batteries[b].gun_weapon)
      if (w < MAX_WEAPONS && new_index[w] >= 0) w = static_cast<uint16_t>(new_index[w]);
}

// The references to weapon numbers outside the weapon table: weapon objects and the batteries of
// object kinds and ships. All moves apply at once, so a chain of moves cannot hit a slot twice.
void remap_weapon_references(const int (&new_index)[MAX_WEAPONS]) {
  for (object& obj : Objects)
    if (obj.type == OBJ_WEAPON && obj.id < MAX_WEAPONS && new_index[obj.id] >= 0)
      obj.id = static_cast<uint16_t>(new_index[obj.id]);
  for (object_info& oi : Object_info)
    if (oi.type != OBJECT_INFO_TYPE_FREE) remap_gun_weapons(oi.static_wb, new_index);
  for (ship& s : Ships)
    if (s.used) remap_gun_weapons(s.static_wb, new_index);
}

void remap_ship_sounds(int old_index, int new_index) {
  for (ship& s : Ships) {
    if (!s.used) continue;
    for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
      for (uint16_t& snd : s.static_wb[b].mask_fire_sound)
        if (snd == static_cast<uint16_t>(old_index)) snd = static_cast<uint16_t>(new_index);
      if (s.firing_sound[b] == old_index) s.firing_sound[b] = new_index;
      if (s.shot_sound[b] == old_index) s.shot_sound[b] = new_index;
    }
  }
}

}  // namespace

void RemapStaticIDs() {
  RemapStaticObjectInfo();

  static char names_before[MAX_WEAPONS][WEAPON_NAME_LEN];
  static bool used_before[MAX_WEAPONS];
  for (int i = 0; i < MAX_WEAPONS; i++) {
    used_before[i] = Weapons[i].used != 0;
    memcpy(names_before[i], Weapons[i].name, WEAPON_NAME_LEN);
  }
  RemapStaticWeapons();
  int new_index[MAX_WEAPONS];
  weapon_moves(names_before, used_before, new_index);
  remap_weapon_references(new_index);

  SetSoundRemapHook(SOUND_REMAP_OBJECT_INFO, RemapObjectInfoSoundIndex);
  SetSoundRemapHook(SOUND_REMAP_SHIPS, remap_ship_sounds);
  RemapFixedSounds();

  RemapPolyModels();
}
