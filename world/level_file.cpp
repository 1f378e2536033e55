// The level-file container: header, chunk loop, name lists, level information, run decoders,
// the reset before reading and the steps after it, lightmap settling, room objects, the digest
// string, the localised level name and the page-in count. Room chunks are in level_file_rooms.cpp,
// lightmap and terrain chunks in level_file_terrain.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/room_node_lists.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/lightmap.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "game/game_frame.h"
#include "common/game_mode.h"
#include "game/level_goals.h"
#include "game/level_progress.h"
#include "game/page_in.h"
#include "objects/fireball.h"
#include "objects/matcen.h"
#include "objects/weather.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "player/player.h"
#include "common/dedicated.h"
#include "sound/sound_files.h"
#include "view/mirrors.h"
#include "view/render_mine.h"
#include "world/aabb.h"
#include "world/ambient_life.h"
#include "world/boa.h"
#include "world/bsp.h"
#include "world/door_table.h"
#include "world/game_path.h"
#include "world/level_file_local.h"
#include "world/level_md5.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/trigger.h"

level_info Level_info;
float Level_gravity = -32.2f;
bool Level_powerups_ignore_wind = false;
bool Level_ceiling_mode = false;
float Level_ceiling = 350.0f;
int32_t Level_forcefield_textures[MAX_FORCEFIELD_BOUNCE_TEXTURES] = {-1, -1, -1};
float Level_forcefield_bounce[MAX_FORCEFIELD_BOUNCE_TEXTURES] = {1.0f, 1.0f, 1.0f};
int32_t Level_forcefield_sound = -1;
int32_t Level_glass_break_sound = -1;
int16_t Level_texture_map[MAX_LEVEL_TEXTURES];
int16_t Level_generic_map[MAX_LEVEL_GENERICS];
int16_t Level_door_map[MAX_LEVEL_DOORS];
uint16_t Level_lightmap_map[LEVEL_LIGHTMAP_MAP_SIZE];
int32_t Level_lightmap_count = 0;
int32_t Level_pagein_total = 0;
level_load_state Level_load;

namespace {

constexpr int STR_LEVEL_LOADING = 560;  // the dedicated server's "loading %s" line

// Chunk tags as the four bytes read little-endian.
constexpr uint32_t Tag(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24);
}

// Pre-82 door names and the names of the door kinds that replaced them. The content that named
// its doors this way is not part of this game's data, so the table is empty: old names that are
// not door kinds any more fall back to the lowest used door kind when a room names them.
struct old_door_name {
  const char* old_name;
  const char* new_name;
};
constexpr old_door_name Old_door_names[] = {{nullptr, nullptr}};

int FindOldDoorName(const char* name) {
  for (const old_door_name& row : Old_door_names) {
    if (!row.old_name || strcasecmp(row.old_name, name) != 0) continue;
    return FindDoorByName(row.new_name);
  }
  return -1;
}

int LookupTexture(const char* name) { return FindTextureByName(name); }
int LookupGeneric(const char* name) { return FindObjectInfoByName(name); }
int LookupDoor(const char* name) { return FindDoorByName(name); }

// Version of the file being read, for the DRNM rule of old files.
int g_version = 0;

int LookupOldDoor(const char* name) {
  int n = FindDoorByName(name);
  if (n < 0 && g_version < 82) n = FindOldDoorName(name);
  return n;
}

// TXNM, GNNM, DRNM: a count and that many names; entry i the lookup of name i, -1 for an empty
// name and after the list.
void ReadNameList(level_reader& r, int (*lookup)(const char*), int16_t* table, int size) {
  int count = r.count("name count", size, 1);
  char name[LEVEL_NAME_LIST_KEEP + 1];
  for (int i = 0; i < count; i++) {
    r.string(name, LEVEL_NAME_LIST_KEEP);
    table[i] = static_cast<int16_t>(name[0] ? lookup(name) : -1);
  }
  for (int i = count; i < size; i++) table[i] = -1;
}

void ReadLevelInfoChunk(level_reader& r) {
  char name[100];
  r.string(name, 99);
  const char* local = LocalizeLevelName(name);
  std::snprintf(Level_info.name, sizeof(Level_info.name), "%.99s", local);
  r.string(Level_info.designer, 99);
  r.string(Level_info.notice, 99);
  r.string(Level_info.notes, 999);
  Level_gravity = r.version >= 83 ? r.f32() : -32.2f;
  Level_powerups_ignore_wind = r.version >= 131 ? r.i32() != 0 : false;
  Level_ceiling_mode = false;
  Level_ceiling = 350.0f;
  if (r.version >= 122) {
    Level_ceiling_mode = r.i32() != 0;
    if (r.version >= 127) {
      Level_ceiling = r.f32();
      Level_md5.update(Level_ceiling);
    }
  }
}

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

// CNBS: the stored tree replaces any tree in memory. The tree reader is shared with saved games and
// reads a CFILE: it is given the rest of the chunk's bytes as a memory file, so it reads no further
// than the chunk's end.
void ReadBSPTreeChunk(level_reader& r) {
  InitBSPTreeForRead();
  BSP_checksum = r.i32();
  const std::string name = std::string(Level_load.filename ? Level_load.filename : "") + " (BSP chunk)";
  cfile_guard f{cf_OpenMemory(r.data + r.pos, static_cast<int>(r.remaining()), name.c_str())};
  if (!f || !ReadBSPChunk(f.get(), &Mine_BSP.root)) throw level_read_error{true, "end of data inside the BSP tree"};
  r.skip(static_cast<size_t>(cf_Tell(f.get())));
}

// Reads one chunk body; the cursor ends at the chunk's end.
void ReadChunk(level_reader& r, uint32_t tag, int chunk_start, int size) {
  switch (tag) {
    case Tag("TXNM"): ReadNameList(r, LookupTexture, Level_texture_map, MAX_LEVEL_TEXTURES); break;
    case Tag("GNNM"): ReadNameList(r, LookupGeneric, Level_generic_map, MAX_LEVEL_GENERICS); break;
    case Tag("DRNM"):
      ReadNameList(r, r.version < 82 ? LookupOldDoor : LookupDoor, Level_door_map, MAX_LEVEL_DOORS);
      break;
    case Tag("ROOM"): ReadRoomChunk(r, chunk_start, size); break;
    case Tag("RWND"): ReadRoomWindChunk(r); break;
    case Tag("AABB"):
      ReadAABBChunk(r);
      Level_load.aabb_read = true;
      break;
    case Tag("LMAP"): ReadLightmapChunk(r, chunk_start, size); break;
    case Tag("NLMP"): ReadNewLightmapChunk(r, chunk_start, size); break;
    case Tag("TERR"):
      Level_load.terrain_read = true;
      ReadTerrainChunk(r);
      break;
    case Tag("INFO"): ReadLevelInfoChunk(r); break;
    case Tag("CNBS"): ReadBSPTreeChunk(r); break;
    case Tag("OHND"): ReadObjectHandlesChunk(r); break;
    case Tag("OBJS"): ReadObjectsChunk(r); break;
    case Tag("PSTR"): ReadPlayerStartsChunk(r); break;
    case Tag("TRIG"): ReadTriggersChunk(r); break;
    case Tag("PATH"): ReadGamePaths(r); break;
    case Tag("OSND"): ReadOverrideSounds(r); break;
    case Tag("FFTM"): ReadForcefieldTextures(r); break;
    case Tag("TSND"): ReadTerrainSoundChunk(r); break;
    case Tag("MTCN"): ReadMatcenChunk(r); break;
    case Tag("LVLG"): ReadGoalsChunk(r); break;
    case Tag("LIFE"): ReadLifeChunk(r); break;
    case Tag("CBOA"): ReadBOAChunk(r); break;
    case Tag("NODE"): ReadNodeChunk(r); break;
    case Tag("CODE"): break;
    default:
      LOG_WARNING("  Unknown chunk: %c%c%c%c, size=%d", static_cast<char>(tag), static_cast<char>(tag >> 8),
                  static_cast<char>(tag >> 16), static_cast<char>(tag >> 24), size);
      break;
  }
}

// Reads every chunk from the file's bytes, then builds what the chunks leave to the load (boxes,
// room objects, connectivity, settled lightmaps, mirror lists) and counts the page-ins; raises
// level_read_error.
void ReadLevelBody(const std::vector<uint8_t>& bytes, int version) {
  ResetWorldForLoad();
  LoadLevelProgress(LOAD_PROGRESS_READING, 0.01f, nullptr);

  level_reader r;
  r.data = bytes.data();
  r.version = version;
  size_t file_size = bytes.size();
  size_t pos = 8;
  while (pos < file_size) {
    if (file_size - pos < 8) throw level_read_error{true, "end of file inside a chunk header"};
    r.pos = pos;
    r.end = file_size;
    uint32_t tag = r.u32();
    int chunk_start = static_cast<int>(r.pos);
    int32_t size = r.i32();
    LOG_DEBUG("Chunk: %c%c%c%c, size=%d", static_cast<char>(tag), static_cast<char>(tag >> 8),
              static_cast<char>(tag >> 16), static_cast<char>(tag >> 24), size);
    // A size below 4 would read the same chunk again for ever; one past the end cannot be read.
    if (size < 4) LevelBadData("chunk size " + std::to_string(size) + " below 4");
    if (static_cast<size_t>(size) > file_size - chunk_start) LevelBadData("chunk reaches past the end of the file");
    r.end = static_cast<size_t>(chunk_start) + static_cast<size_t>(size);
    ReadChunk(r, tag, chunk_start, size);
    pos = r.end;
    char tagtext[5] = {static_cast<char>(tag), static_cast<char>(tag >> 8), static_cast<char>(tag >> 16),
                       static_cast<char>(tag >> 24), 0};
    LevelProgressAt(static_cast<int64_t>(pos), tagtext);
  }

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

void LevelBadData(const std::string& message) { throw level_read_error{false, message}; }

void LevelProgressAt(int64_t position, const char* tag) {
  float fraction =
      Level_load.file_size > 0 ? static_cast<float>(position) / static_cast<float>(Level_load.file_size) : 0.0f;
  LoadLevelProgress(LOAD_PROGRESS_READING, fraction, tag);
}

void FreeLevelLoadPages() {
  delete[] Level_load.pages;
  Level_load.pages = nullptr;
  Level_load.num_pages = 0;
}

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
    Level_load.filename = filename;
    Level_load.file_size = size;
    g_version = version;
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

// ---- Run decoders ----

namespace {
template <typename T>
bool ReadRuns(level_bytes* src, T* dest, int n) {
  constexpr size_t W = sizeof(T);
  auto value_at = [&](size_t p) -> T {
    if constexpr (W == 1)
      return src->data[p];
    else
      return static_cast<T>(src->data[p] | (src->data[p + 1] << 8));
  };
  if (n <= 0) return true;
  if (src->pos >= src->end) return false;
  uint8_t mode = src->data[src->pos++];
  if (mode == 0) {
    size_t bytes = static_cast<size_t>(n) * W;
    if (src->end - src->pos < bytes) return false;
    if constexpr (W == 1) {
      std::memcpy(dest, src->data + src->pos, bytes);
    } else {
      for (int i = 0; i < n; i++) dest[i] = value_at(src->pos + static_cast<size_t>(i) * 2);
    }
    src->pos += bytes;
    return true;
  }
  int done = 0;
  while (done < n) {
    if (src->pos >= src->end) return false;
    uint8_t count = src->data[src->pos++];
    if (count == 1 || count > 250) continue;  // never written: no value follows
    if (src->end - src->pos < W) return false;
    T value = value_at(src->pos);
    src->pos += W;
    int run = count == 0 ? 1 : count;
    if (run > n - done) run = n - done;  // a damaged block never writes past its n values
    if constexpr (W == 1) {
      std::memset(dest + done, value, static_cast<size_t>(run));
    } else {
      std::fill_n(dest + done, run, value);
    }
    done += run;
  }
  return true;
}
}  // namespace

bool ReadByteRuns(level_bytes* src, uint8_t* dest, int n) { return ReadRuns(src, dest, n); }
bool ReadWordRuns(level_bytes* src, uint16_t* dest, int n) { return ReadRuns(src, dest, n); }

// ---- Texts ----

const char* LocalizeLevelName(const char* name) {
  static char buffer[LEVEL_NAME_BUFFER];
  std::snprintf(buffer, sizeof(buffer), "%.111s", name);
  if (language_id == 0) return buffer;
  char** english = nullptr;
  char** local = nullptr;
  int english_count = 0, local_count = 0;
  int language = language_id;
  language_id = 0;
  bool ok = CreateStringTable("level_names.str", &english, &english_count);
  language_id = language;
  ok = CreateStringTable("level_names.str", &local, &local_count) && ok;
  if (!ok) {
    LOG_WARNING("Couldn't open level_names stringtable!");
  } else {
    for (int i = 0; i < english_count; i++) {
      if (!english[i] || strcasecmp(english[i], name) != 0) continue;
      if (i < local_count && local[i]) std::snprintf(buffer, sizeof(buffer), "%.111s", local[i]);
      break;
    }
  }
  FreeStringTable(english, english_count);
  FreeStringTable(local, local_count);
  return buffer;
}

const char* GetLevelChecksumString() {
  static char text[33];
  uint8_t digest[16];
  Level_md5.digest(digest);
  for (int i = 0; i < 16; i++) std::snprintf(text + i * 2, 3, "%.2x", digest[i]);
  return text;
}

// ---- After the chunks ----

void SettleLevelLightmaps() {
  // Once per load: the map and count stay for the rest of the level, a second settling would take
  // the chunk's use off every entry again.
  if (Level_load.lightmaps_settled || !Lightmap_entries) {
    FreeLevelLoadPages();
    return;
  }
  Level_load.lightmaps_settled = true;
  std::vector<uint16_t> marked;  // pages that entries lie on
  std::vector<int> release;
  for (int i = 0; i < Level_lightmap_count; i++) {
    int n = Level_lightmap_map[i];
    if (n >= MAX_LIGHTMAP_ENTRIES) continue;
    lightmap_entry& e = Lightmap_entries[n];
    if (e.used == 0) continue;
    if (e.used == 1)
      release.push_back(n);
    else
      e.used--;
    if (e.lightmap < MAX_LIGHTMAPS && GameLightmaps[e.lightmap].ref_count > 0) {
      GameLightmaps[e.lightmap].ref_count++;
      marked.push_back(e.lightmap);
    }
  }
  std::sort(marked.begin(), marked.end());
  marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
  for (uint16_t h : marked) lm_ReleaseLightmap(h);
  // A page no entry lies on would keep its first reference for ever.
  for (int p = 0; p < Level_load.num_pages; p++)
    if (!std::binary_search(marked.begin(), marked.end(), Level_load.pages[p])) lm_ReleaseLightmap(Level_load.pages[p]);
  for (int n : release) FreeLightmapEntry(n);
  FreeLevelLoadPages();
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
