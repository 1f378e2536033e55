// The level load: empties the previous level, reads the level file through the world's chunk loop
// (world/level_reader.h) with the object and gameplay chunks read here (level_file_objects.cpp,
// level_file_gameplay.cpp), then finishes the level (player starts, boxes, room objects,
// connectivity, lightmaps, mirrors) and counts the page-ins; a damaged file leaves nothing built.
#include "game/level_load.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ai/room_node_lists.h"
#include "common/automap.h"
#include "common/dedicated.h"
#include "common/game_mode.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "game/game_frame.h"
#include "game/level_goals.h"
#include "game/level_load_local.h"
#include "game/level_progress.h"
#include "game/page_in.h"
#include "objects/matcen.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "render/polymodel.h"
#include "gamesound/ambient.h"
#include "sound/sound_files.h"
#include "view/mirrors.h"
#include "view/render_mine.h"
#include "world/aabb.h"
#include "world/ambient_life.h"
#include "world/boa.h"
#include "world/bsp.h"
#include "world/game_path.h"
#include "world/level_md5.h"
#include "world/level_reader.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/trigger.h"
#include "world/weather_state.h"

int32_t Level_pagein_total = 0;

namespace {

constexpr int STR_LEVEL_LOADING = 560;  // the dedicated server's "loading %s" line

// The object and gameplay chunks the world's chunk loop hands on; false for a tag none of them is.
bool ReadGameChunk(level_reader& r, uint32_t tag) {
  switch (tag) {
    case LevelChunkTag("OHND"): ReadObjectHandlesChunk(r); return true;
    case LevelChunkTag("OBJS"): ReadObjectsChunk(r); return true;
    case LevelChunkTag("PSTR"): ReadPlayerStartsChunk(r); return true;
    case LevelChunkTag("TRIG"): ReadTriggersChunk(r); return true;
    case LevelChunkTag("PATH"): ReadGamePaths(r); return true;
    case LevelChunkTag("OSND"): ReadOverrideSounds(r); return true;
    case LevelChunkTag("FFTM"): ReadForcefieldTextures(r); return true;
    case LevelChunkTag("TSND"): ReadTerrainSoundChunk(r); return true;
    case LevelChunkTag("MTCN"): ReadMatcenChunk(r); return true;
    case LevelChunkTag("LVLG"): ReadGoalsChunk(r); return true;
    case LevelChunkTag("LIFE"): ReadLifeChunk(r); return true;
    case LevelChunkTag("CBOA"): ReadBOAChunk(r); return true;
    case LevelChunkTag("NODE"): ReadNodeChunk(r); return true;
    default: return false;
  }
}

const level_read_calls kGameLevelCalls{ReadGameChunk, FindAmbientSoundPattern};

// Everything of the previous level goes before the chunks are read.
void ResetWorldForLoad() {
  FreeAllRooms();
  DestroyAllMatcens();
  ResetWeather();
  ResetLightGlows();
  ResetAmbientLife();
  FreeAllObjects();
  InitObjects();
  Num_triggers = 0;
  Level_goals.RemoveAllGoals();
  ResetGamePaths();
  ClearTerrainSound();
  std::snprintf(Level_info.name, sizeof(Level_info.name), "Unnamed");
  std::snprintf(Level_info.designer, sizeof(Level_info.designer), "Anonymous");
  Level_info.notice[0] = 0;
  Level_info.notes[0] = 0;
  for (int32_t& c : AABB_room_checksums) c = 0;
  BOA_mine_checksum = 0;
  BOA_vis_checksum = 0;
  FreeAllRoomNodes();
  Level_ceiling_mode = false;
  Level_powerups_ignore_wind = false;
  for (int i = 0; i < MAX_FORCEFIELD_BOUNCE_TEXTURES; i++) {
    Level_forcefield_textures[i] = -1;
    Level_forcefield_bounce[i] = 1.0f;
  }
  Level_forcefield_sound = -1;
  Level_glass_break_sound = -1;
  // Lightmap numbers and remap tables of the previous level name records that went with it.
  Level_lightmap_count = 0;
  for (int16_t& t : Level_texture_map) t = -1;
  for (int16_t& t : Level_generic_map) t = -1;
  for (int16_t& t : Level_door_map) t = -1;
}

// A damaged file leaves no half-built world: what the chunks made is released again.
void FreePartialLevel() {
  SettleLevelLightmaps();
  FreeAllRooms();
  DestroyAllMatcens();
  FreeAllObjects();
  InitObjects();
  Num_triggers = 0;
  ResetGamePaths();
  ResetAmbientLife();
  Level_goals.RemoveAllGoals();
  ClearTerrainSound();
  FreeAllRoomNodes();
  if (Level_load.terrain_read) {
    ResetTerrain();
    for (terrain_cell& c : Terrain_cells) c.ypos = 0;
    BuildMinMaxTerrain();
  }
  for (int32_t& c : AABB_room_checksums) c = 0;
  BOA_mine_checksum = 0;
  BOA_vis_checksum = 0;
  DestroyBSPTree();
}

void LogChecksum() {
  if (Log_threshold >= KS_LOG_INFO) LOG_INFO("End of load level checksum = %s", GetLevelChecksumString());
}

// Reads every chunk from the file's bytes, then builds what the chunks leave to the load (boxes,
// room objects, connectivity, settled lightmaps, mirror lists) and counts the page-ins; raises
// level_read_error.
void ReadLevelBody(const std::vector<uint8_t>& bytes, int version) {
  ResetWorldForLoad();
  LoadLevelProgress(LOAD_PROGRESS_READING, 0.01f, nullptr);

  ReadLevelChunks(bytes, version, kGameLevelCalls);

  FindPlayerStarts();
  // Outside a network game the local ship is player 0's start object, when the level has one.
  if (!Player_object && !(GameModeFlags & 0x24) && Players[0].start_room != -1)
    Player_object = &Objects[Players[0].objnum];
  LoadLevelProgress(LOAD_PROGRESS_READING, 1.0f, nullptr);
  ComputeAABB(!Level_load.aabb_read);
  CreateRoomObjects();
  MakeBOA();
  // Files before version 34 are settled too: otherwise every entry of their lightmap chunk would
  // keep the chunk's use for ever and the pool would run dry over a few loads.
  if (!Dedicated_server) SettleLevelLightmaps();
  ConsolidateMineMirrors();
  LoadLevelProgress(LOAD_PROGRESS_PAGING, 0.0f, nullptr);
  CountLevelPageIns();
}

}  // namespace

int LoadLevel(const char* filename) {
  if (Dedicated_server) {
    // The line comes from a data file: used as a format only when it takes just the one name.
    const char* line = GetTableString(STR_LEVEL_LOADING);
    const char* first = std::strchr(line, '%');
    bool one_name = first && first[1] == 's' && !std::strchr(first + 2, '%');
    if (one_name)
      PrintDedicatedMessage(line, filename);
    else
      PrintDedicatedMessage("%s %s\n", line, filename);
  }
  Level_md5 = MD5();
  int result = 0;
  // The whole file is read at once; every chunk is read from these bytes.
  std::vector<uint8_t> bytes;
  int size = 0;
  bool read_ok = false;
  if (cfile_guard file{cf_Open(filename, "rb")}) {
    size = cf_GetLength(file.get());
    bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
    read_ok = size >= 8 && cf_ReadBytes(bytes.data(), size, file.get()) == size;
  }
  int32_t version = 0;
  if (read_ok) std::memcpy(&version, &bytes[4], 4);
  if (read_ok && std::memcmp(bytes.data(), "KSLV", 4) == 0 && version <= LEVEL_FILE_VERSION &&
      version >= LEVEL_FILE_OLDEST_VERSION) {
    Level_load = level_load_state{};
    // A new level: no room of it has been seen yet.
    std::memset(Automap_visited, 0, sizeof Automap_visited);
    Level_load.filename = filename;
    Level_load.file_size = size;
    try {
      ReadLevelBody(bytes, version);
      result = 1;
    } catch (const level_read_error& e) {
      if (e.short_read)
        LOG_ERROR("Error reading: file = <%s>, error = \"%s\"", filename, e.message.c_str());
      else
        LOG_ERROR("Level file <%s> is damaged: %s", filename, e.message.c_str());
      FreePartialLevel();
    }
    FreeLevelLoadPages();
    if (!Level_load.node_read) {
      for (int i = 0; i <= Highest_room_index && i < MAX_ROOMS; i++) {
        if (!Room_table[i].used) continue;
        Room_table[i].num_nodes = 0;
        Room_table[i].nodes = nullptr;
      }
    }
  }
  LogChecksum();
  return result;
}

void CreateRoomObjects() {
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++)
    if (Objects[i].type == OBJ_ROOM) ObjDelete(i);
  for (int rn = 0; rn <= Highest_room_index && rn < MAX_ROOMS; rn++) {
    room* rp = &Room_table[rn];
    if (!rp->used || !(rp->flags & RF_EXTERNAL)) continue;
    vector center;
    float radius = ComputeRoomBoundingSphere(&center, rp);
    float fx = center.x * 0.0625f, fz = center.z * 0.0625f;
    if (!(fx >= 0 && fx < 256 && fz >= 0 && fz < 256)) continue;
    int cell = static_cast<int>(fx) + static_cast<int>(fz) * TERRAIN_SIZE;
    int objnum = ObjCreate(OBJ_ROOM, static_cast<uint16_t>(rn), MAKE_ROOMNUM(cell), &center);
    if (objnum < 0) continue;
    object* obj = &Objects[objnum];
    obj->size = radius;
    obj->model_offset_rot = vector{0, 0, 0};
    obj->model_center_rot = vector{0, 0, 0};
    if (radius >= 16.0f && !(obj->flags & OF_BIG_OBJECT) && Num_big_objects < MAX_BIG_OBJECTS) {
      Big_object_list[Num_big_objects++] = static_cast<int16_t>(objnum);
      obj->flags |= OF_BIG_OBJECT;
    }
    ObjSetAABB(obj);
  }
}

namespace {

constexpr int PAGEIN_TEXTURE_MARKS = 5000;
constexpr int PAGEIN_SOUND_MARKS = 1000;
constexpr int PAGEIN_MODEL_MARKS = 1200;

// The page-in walk, counting: a texture whose bitmap is not resident, a sound whose data is not
// loaded and a model not paged in count once each.
class PageInCount : public LevelDataWalk {
 public:
  int32_t total = 0;

 protected:
  void Texture(int t) override {
    // Destroyed-replacement chains are followed; the marks stop a loop in a damaged table.
    while (t > 0 && t < MAX_TEXTURES && t < PAGEIN_TEXTURE_MARKS && !texture_marks_[t]) {
      texture_marks_[t] = 1;
      const texture& tex = Textures[t];
      if (!tex.in_use) return;
      if (!(tex.flags & TXF_ANIMATED) && tex.image >= 0 && tex.image < MAX_BITMAPS &&
          (GameBitmaps[tex.image].flags & BF_NOT_RESIDENT))
        total++;
      if (!(tex.flags & TXF_BREAKABLE)) return;
      t = tex.broken_texture;
    }
  }
  void Sound(int s) override {
    if (s < 0 || s >= MAX_SOUNDS || s >= PAGEIN_SOUND_MARKS || !Sounds[s].used || sound_marks_[s]) return;
    sound_marks_[s] = 1;
    const int file = Sounds[s].sample_index;
    const bool loaded = file >= 0 && file < MAX_SOUND_FILES && SoundFiles[file].used &&
                        (SoundFiles[file].sample_8bit || SoundFiles[file].sample_16bit);
    if (!loaded) total++;
  }
  bool Model(int m, int /*type*/) override {
    if (m >= PAGEIN_MODEL_MARKS || !Poly_models[m].used || model_marks_[m]) return false;
    model_marks_[m] = 1;
    if (Poly_models[m].flags & PMF_NOT_RESIDENT) total++;
    return true;
  }

 private:
  uint8_t texture_marks_[PAGEIN_TEXTURE_MARKS] = {};
  uint8_t sound_marks_[PAGEIN_SOUND_MARKS] = {};
  uint8_t model_marks_[PAGEIN_MODEL_MARKS] = {};
};

}  // namespace

int32_t CountLevelPageIns() {
  PageInCount count;
  count.Level();
  Level_pagein_total = count.total;
  return Level_pagein_total;
}
