// Level data page-in and the level end's exact release of what was paged in (see page_in.h).
#include "game/page_in.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "files/bitmap.h"
#include "files/vclip.h"
#include "common/game_mode.h"
#include "game/level_load.h"
#include "game/level_progress.h"
#include "common/paging.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "player/player.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "common/dedicated.h"
#include "gamesound/hlsound.h"
#include "world/door_table.h"
#include "world/room.h"
#include "world/terrain.h"

// Loads the textures, models and sounds a level can reach and records them in three byte arrays,
// so that the level end can release them. LevelDataWalk follows the references between the tables
// and hands what it finds to the Texture, Sound and Model hooks; PageInWalk implements these by
// loading the item and setting its byte. The single-item functions set the same bytes, so whatever
// they add is released by the next FreePagedInData too. PageInLevelData clears counters and bytes
// before its walk; FreePagedInData clears each byte as it releases the item.
uint8_t Textures_to_free[MAX_TEXTURES];
uint8_t Sounds_to_free[MAX_SOUNDS];
uint8_t Models_to_free[MAX_POLY_MODELS];

namespace {

// A mask of four bits; a texture with any one of them set counts as drawn with alpha.
constexpr uint32_t TXF_DRAWN_WITH_ALPHA = 0x100001c;
constexpr uint8_t BF_OPAQUE = 0x80;  // the renderer may draw the bitmap without blending
constexpr uint32_t WF_DRAWN_AS_IMAGE = 0x2 | 0x20;
constexpr int TERRAIN_TEXTURE_SEGMENTS = TERRAIN_TILES_PER_SIDE * TERRAIN_TILES_PER_SIDE;
constexpr int ROOM_PROGRESS_STEP = 15;
constexpr int OBJECT_PROGRESS_STEP = 20;
// A destroyed form may name another destroyed form; a chain this long is a damaged table.
constexpr int MAX_DESTROYED_CHAIN = 8;

// The bar shows files paged in against the expected total: 30 of 120 gives 0.25. A total of zero
// gives 0 instead of a division by zero, and a count above the total is held at 1.
void ShowProgress() {
  const int32_t total = CountLevelPageIns();
  const float fraction = Paged_in_count > 0 && total > 0 ? static_cast<float>(Paged_in_count) / total : 0.0f;
  LoadLevelProgress(LOAD_PROGRESS_PAGING, fraction > 1.0f ? 1.0f : fraction, nullptr);
}

// The mark sits on the bitmap, not on the texture, so when two textures share a bitmap the one
// paged in last decides it.
void MarkBitmapAlpha(int bitmap, bool alpha) {
  if (bitmap < 0 || bitmap >= MAX_BITMAPS) return;
  if (alpha)
    GameBitmaps[bitmap].flags &= static_cast<uint8_t>(~BF_OPAQUE);
  else
    GameBitmaps[bitmap].flags |= BF_OPAQUE;
}

// Pages in t, then the texture it breaks into, and so on. The depth limit also ends a chain that
// loops back: depths 0 to 8 are loaded, nine textures at the most.
void PageInTextureChain(int t, int depth) {
  if (t <= 0 || t >= MAX_TEXTURES || Dedicated_server || !Textures[t].in_use) return;
  const texture& tex = Textures[t];
  const bool alpha = (tex.flags & TXF_DRAWN_WITH_ALPHA) != 0;
  if (tex.flags & TXF_ANIMATED) {
    PageInVClip(tex.image);
    // The frame list is read after PageInVClip, and a clip that still has no frames is passed
    // over.
    if (tex.image >= 0 && tex.image < MAX_VCLIPS && VClips[tex.image].frames)
      for (int f = 0; f < VClips[tex.image].frame_count; f++) MarkBitmapAlpha(VClips[tex.image].frames[f], alpha);
  } else {
    PageInTexture(t, true);
    MarkBitmapAlpha(tex.image, alpha);
  }
  if ((tex.flags & TXF_BREAKABLE) && tex.broken_texture != t && depth < MAX_DESTROYED_CHAIN)
    PageInTextureChain(tex.broken_texture, depth + 1);
  // Animated textures are marked as well; FreePagedInData counts them but leaves their frames
  // alone.
  Textures_to_free[t] = 1;
}

// The page-in: every item reached is loaded and marked for the level end.
class PageInWalk : public LevelDataWalk {
 protected:
  void Texture(int t) override { PageInLevelTexture(t); }
  void Sound(int s) override { PageInSound(s); }
  bool Model(int m, int type) override {
    // A model that fails to load stays unmarked, and false keeps the walk from reading its texture
    // list.
    if (PageInPolymodel(m, type, nullptr) < 0) return false;
    Models_to_free[m] = 1;
    return true;
  }
  void Progress() override { ShowProgress(); }
};

// The first used texture of each name (case ignored), -1 for none, in one pass over the table.
std::vector<int> FindTexturesByNames(const std::vector<std::string>& names) {
  // There is no break after a match, so a name listed twice gets the index in both places. The
  // scan stops early once left reaches 0; a single unknown name makes it run through the whole
  // table.
  std::vector<int> found(names.size(), -1);
  size_t left = names.size();
  for (int t = 0; t < MAX_TEXTURES && left > 0; t++) {
    if (!Textures[t].in_use) continue;
    for (size_t i = 0; i < names.size(); i++) {
      if (found[i] != -1 || strcasecmp(Textures[t].name, names[i].c_str()) != 0) continue;
      found[i] = t;
      left--;
    }
  }
  return found;
}

}  // namespace

// wb must point to MAX_WBS_PER_OBJ entries, or be null for an owner without batteries.
void LevelDataWalk::Batteries(const static_wb_info* wb) {
  if (!wb) return;
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
    for (int g = 0; g < MAX_WB_GUN_WEAPONS; g++) Weapon(wb[b].gun_weapon[g]);
    for (int m = 0; m < MAX_WB_FIRING_MASKS; m++) Sound(wb[b].mask_fire_sound[m]);
  }
}

void LevelDataWalk::Door(int d) {
  if (d < 0 || d >= MAX_DOORS || !Doors[d].used) return;
  const int m = Doors[d].model_handle;
  // Model has to come first in this test: the texture list is read once the hook has accepted the
  // model.
  if (m >= 0 && m < MAX_POLY_MODELS && Model(m, OBJ_DOOR))
    for (int i = 0; i < Poly_models[m].n_textures && i < MAX_MODEL_TEXTURES; i++) Texture(Poly_models[m].textures[i]);
  Sound(Doors[d].open_sound);
  Sound(Doors[d].close_sound);
}

void LevelDataWalk::Weapon(int w) {
  if (w < 0 || w >= MAX_WEAPONS || !Weapons[w].used || weapon_done_[w]) return;
  // Marked before anything it refers to is walked, since weapons and generic kinds can lead back
  // to each other; marking afterwards would let such a loop recurse without end.
  weapon_done_[w] = 1;
  const weapon& wp = Weapons[w];
  const int m = wp.fire_image;
  // fire_image is taken as a model slot only when neither image flag is set.
  if (!(wp.flags & WF_DRAWN_AS_IMAGE) && m >= 0 && m < MAX_POLY_MODELS && Model(m, OBJ_WEAPON))
    for (int i = 0; i < Poly_models[m].n_textures && i < MAX_MODEL_TEXTURES; i++) Texture(Poly_models[m].textures[i]);
  for (int image : {wp.explode_image, wp.smoke_image, wp.particle_image, wp.icon_image, wp.scorch_image})
    Texture(image);
  if (wp.spawn_count > 0) {
    if (wp.spawn_weapon != w) Weapon(wp.spawn_weapon);
    if (wp.alternate_spawn_weapon != w) Weapon(wp.alternate_spawn_weapon);
  }
  Generic(wp.robot_spawn);
  for (int s = 0; s < MAX_WEAPON_SOUNDS; s++) Sound(wp.sounds[s]);
}

void LevelDataWalk::Ship(int s) {
  if (s < 0 || s >= MAX_SHIPS || !Ships[s].used) return;
  const ship& sh = Ships[s];
  for (int m : {sh.model_handle, sh.dying_model_handle, sh.medium_model_handle, sh.low_model_handle}) {
    if (m >= 0 && m < MAX_POLY_MODELS && Model(m, OBJ_PLAYER))
      for (int i = 0; i < Poly_models[m].n_textures && i < MAX_MODEL_TEXTURES; i++) Texture(Poly_models[m].textures[i]);
    Progress();
  }
  Batteries(sh.static_wb);
  Progress();
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
    Sound(sh.firing_sound[b]);
    Sound(sh.shot_sound[b]);
    Generic(sh.spew_powerup[b]);
  }
  Progress();
}

void LevelDataWalk::Generic(int id) {
  if (id < 0 || id >= MAX_OBJECT_IDS || Object_info[id].type == 255 || generic_done_[id]) return;
  // Set before the references are followed, for the same reason as in Weapon.
  generic_done_[id] = 1;
  const object_info& info = Object_info[id];
  for (int m : {info.model_handle, info.med_model_handle, info.lo_model_handle})
    if (m >= 0 && m < MAX_POLY_MODELS && Model(m, info.type))
      for (int i = 0; i < Poly_models[m].n_textures && i < MAX_MODEL_TEXTURES; i++) Texture(Poly_models[m].textures[i]);
  Sound(info.sounds[0]);
  Sound(info.sounds[1]);
  if (info.ai)
    for (int s : info.ai->ai_sounds) Sound(s);
  Batteries(info.static_wb);
  if (info.anim)
    for (int c = 0; c < NUM_MOVEMENT_CLASSES; c++)
      for (int a = 0; a < NUM_ANIMS_PER_CLASS; a++) Sound(info.anim[c][a].sound);
  for (int i = 0; i < 2; i++)
    if (info.death_spew_count[i] > 0 && info.death_spew_object[i] != id) Generic(info.death_spew_object[i]);
  // Reached from each kind walked, but weapon_done_ lets it through once per walk.
  Weapon(0);
}

void LevelDataWalk::Level() {
  // The ship and the light flares.
  if (Player_num >= 0 && Player_num < MAX_PLAYERS) Ship(Players[Player_num].ship_index);
  Progress();
  // These two names take slots 0 and 1 of found, and the fireballs follow from slot 2; the lookups
  // below depend on that order.
  std::vector<std::string> names{"LightFlareStar", "LightFlare"};
  // The fireball images that are textures: the file name without its extension.
  for (const fireball& fb : Fireballs) {
    // The length is bounded in case the name fills its field. Four characters are dropped for the
    // dot and extension, so a name of 9 characters keeps 5; one of 4 or fewer becomes empty and is
    // skipped below.
    const size_t len = strnlen(fb.image_name, FIREBALL_IMAGE_NAME_LEN - 1);
    names.emplace_back(len < 4 ? "" : std::string(fb.image_name, len - 4));
  }
  const std::vector<int> found = FindTexturesByNames(names);
  Texture(found[0]);
  Texture(found[1]);
  Progress();
  for (size_t i = 2; i < names.size(); i++)
    if (!names[i].empty()) Texture(found[i]);
  Progress();
  // The fixed sounds.
  for (const char* name : Fixed_sound_names) Sound(FindSoundName(name));
  Progress();
  // The rooms' faces.
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++) {
    // Tested before the used check, so unused rooms advance the bar too: at rooms 0, 15, 30 and so
    // on.
    if (r % ROOM_PROGRESS_STEP == 0) Progress();
    const room& rm = Room_table[r];
    if (!rm.used) continue;
    for (int f = 0; f < rm.num_faces; f++) Texture(rm.faces[f].texture);
  }
  Progress();
  // The terrain and the sky.
  for (int i = 0; i < TERRAIN_TEXTURE_SEGMENTS; i++) Texture(Terrain_tiles[i].texture);
  Progress();
  if (Terrain_sky.textured) Texture(Terrain_sky.dome_texture);
  for (int i = 0; i < MAX_SATELLITES; i++) Texture(Terrain_sky.satellite_texture[i]);
  Progress();
  // The objects.
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    if (i % OBJECT_PROGRESS_STEP == 0) Progress();
    const object& obj = Objects[i];
    if (obj.type == OBJ_ROBOT || obj.type == OBJ_POWERUP || obj.type == OBJ_CLUTTER || obj.type == OBJ_BUILDING)
      Generic(obj.id);
    else if (obj.type == OBJ_DOOR)
      Door(obj.id);
  }
}

void PageInLevelTexture(int t) { PageInTextureChain(t, 0); }

void PageInSound(int s) {
  if (s < 0 || s >= MAX_SOUNDS || Dedicated_server || !Sound_system.IsRunning() || !Sounds[s].used) return;
  // Marked only when the sound system reports success, so the level end leaves other sounds alone.
  if (Sound_system.CheckAndForceSoundDataAlloc(s)) Sounds_to_free[s] = 1;
}

// Each of these calls starts a new walk with empty done marks, so an item paged in earlier is
// walked again in full.
void PageInDoor(int d) { PageInWalk().Door(d); }
void PageInWeapon(int w) { PageInWalk().Weapon(w); }
void PageInShip(int s) { PageInWalk().Ship(s); }
void PageInGeneric(int id) { PageInWalk().Generic(id); }

void PageInLevelData() {
  Paged_in_bytes = 0;
  Paged_in_count = 0;
  // Clearing drops the marks without releasing anything, so FreePagedInData must have run for the
  // previous level or its data loses its record.
  memset(Textures_to_free, 0, sizeof Textures_to_free);
  memset(Sounds_to_free, 0, sizeof Sounds_to_free);
  memset(Models_to_free, 0, sizeof Models_to_free);
  PageInWalk().Level();
  LoadLevelProgress(LOAD_PROGRESS_PREPARE, 1.0f, nullptr);
}

// Each mark is cleared as it is handled, so a second call in a row frees nothing and returns
// zeros.
page_in_counts FreePagedInData() {
  page_in_counts freed{0, 0, 0};
  for (int t = 0; t < MAX_TEXTURES; t++) {
    if (!Textures_to_free[t]) continue;
    Textures_to_free[t] = 0;
    freed.textures++;
    // The flags must still be those the texture had at page-in, because they decide whether image
    // is a clip or a bitmap index.
    if (Textures[t].flags & TXF_ANIMATED) continue;
    if (Textures[t].bumpmap >= 0) ReleaseTextureBumpmap(t);
    if (Textures[t].image > 0 && Textures[t].image < MAX_BITMAPS) bm_FreeBitmapPixels(Textures[t].image);
  }
  for (int m = 0; m < MAX_POLY_MODELS; m++) {
    if (!Models_to_free[m]) continue;
    Models_to_free[m] = 0;
    FreePolymodelData(m);
    freed.models++;
  }
  for (int s = 0; s < MAX_SOUNDS; s++) {
    if (!Sounds_to_free[s]) continue;
    Sounds_to_free[s] = 0;
    // A sound without a sample is still counted and loses its mark, though there is nothing to
    // free.
    if (Sounds[s].sample_index >= 0) FreeSoundData(Sounds[s].sample_index);
    freed.sounds++;
  }
  return freed;
}
