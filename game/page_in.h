// Level data page-in: at level start every texture, model and sound the level can show or play is
// loaded and marked used, so that the level end frees exactly what the level paged in.
#pragma once

#include <cstdint>

#include "files/texture.h"
#include "render/polymodel.h"
#include "sound/sound_files.h"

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

// What FreePagedInData freed.
struct page_in_counts {
  int textures, models, sounds;
};
// Frees the data of every marked texture (bitmap pixels and bump map, not for animations), model
// and sound, and clears the marks.
page_in_counts FreePagedInData();
