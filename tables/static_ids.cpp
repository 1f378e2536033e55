// Moving the built-in kinds to their fixed slots once the table files are read: the pinned object
// kinds, the fixed weapons 0 to 20 and the fixed sounds 0 to 48, each with every reference to a
// moved slot rewritten.
#include "tables/static_ids.h"

#include <cstring>

#include "files/texture.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "tables/weapon.h"
#include "render/polymodel.h"
#include "tables/ship.h"
#include "sound/sound_files.h"
#include "world/door_table.h"

namespace {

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

void remap_door_sounds(int old_index, int new_index) {
  for (door& d : Doors) {
    if (!d.used) continue;
    if (d.open_sound == old_index) d.open_sound = new_index;
    if (d.close_sound == old_index) d.close_sound = new_index;
  }
}

void remap_texture_sounds(int old_index, int new_index) {
  for (texture& t : Textures)
    if (t.in_use && t.ambient_sound == old_index) t.ambient_sound = new_index;
}

}  // namespace

void RemapStaticIDs() {
  RemapStaticObjectInfo();

  // Weapon references (objects, batteries, spawn fields) follow each move as it is made.
  RemapStaticWeapons();

  SetSoundRemapHook(SOUND_REMAP_WEAPONS, RemapWeaponSoundIndex);
  SetSoundRemapHook(SOUND_REMAP_OBJECT_INFO, RemapObjectInfoSoundIndex);
  SetSoundRemapHook(SOUND_REMAP_SHIPS, remap_ship_sounds);
  SetSoundRemapHook(SOUND_REMAP_DOORS, remap_door_sounds);
  SetSoundRemapHook(SOUND_REMAP_TEXTURES, remap_texture_sounds);
  RemapFixedSounds();

  RemapPolyModels();
}
