// Level data page-in: at level start every texture, model and sound the level can show or play is
// loaded and marked used, so that the level end frees exactly what the level paged in.
#pragma once

#include <cstdint>

#include "files/texture.h"
#include "tables/object_info.h"
#include "tables/weapon.h"
#include "render/polymodel.h"
#include "sound/sound_files.h"

struct static_wb_info;

// One byte per slot: 1 when the level paged the item in.
extern uint8_t Textures_to_free[MAX_TEXTURES];
extern uint8_t Sounds_to_free[MAX_SOUNDS];
extern uint8_t Models_to_free[MAX_POLY_MODELS];

// Each takes a table index; -1 (and 0 for textures) is ignored, as is any index outside its table.
// A texture (its animation's frames or its bitmap, its destroyed form) with its alpha mark.
void PageInLevelTexture(int t);
// A sound's data, when the sound system runs (never on a dedicated server).
void PageInSound(int s);
// A door's model, the model's textures and the door's open and close sounds.
void PageInDoor(int d);
// A weapon's model or images, the weapons and object kind it spawns, its sounds.
void PageInWeapon(int w);
// A ship's models, the weapons of its batteries, its sounds and the kinds its batteries name.
void PageInShip(int s);
// A generic object kind's models, sounds, weapons and the kinds it spawns at death.
void PageInGeneric(int id);
// Pages in everything the current level can show or play, advancing the loading screen.
void PageInLevelData();

// The walk over everything a level pages in, in page-in order: the local player's ship kind, the
// light flares, the fireball images that are textures, the fixed sounds, the rooms' faces, the
// terrain tiles, the sky, then every generic object's kind and every door object's door with all
// they refer to. What happens to each texture, sound and model reached is the subclass's: the
// page-in loads them, the level load's CountLevelPageIns counts them. Each generic kind and
// weapon is walked once per walk object.
class LevelDataWalk {
 public:
  virtual ~LevelDataWalk() = default;
  // The whole level.
  void Level();
  // One item and what it refers to; bad and unused indices are ignored.
  void Door(int d);
  void Weapon(int w);
  void Ship(int s);
  void Generic(int id);

 protected:
  // A texture handle as a table names it (0, -1 and bad handles reach here too).
  virtual void Texture(int t) = 0;
  // A sound index (-1 and bad indices reach here too).
  virtual void Sound(int s) = 0;
  // A model slot in range; true when the model's textures are to be walked.
  virtual bool Model(int m, int type) = 0;
  // Called between the steps of Level (the loading screen advances there).
  virtual void Progress() {}

 private:
  void Batteries(const static_wb_info* wb);
  uint8_t generic_done_[MAX_OBJECT_IDS] = {};
  uint8_t weapon_done_[MAX_WEAPONS] = {};
};

// What FreePagedInData freed.
struct page_in_counts {
  int textures, models, sounds;
};
// Frees the data of every marked texture (bitmap pixels and bump map, not for animations), model
// and sound, and clears the marks.
page_in_counts FreePagedInData();
