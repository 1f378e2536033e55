// The level-file container: the chunk loop, name lists, level information, the BSP chunk, run
// decoders, lightmap settling, the digest string and the localised level name. Room chunks are in
// level_file_rooms.cpp, lightmap and terrain chunks in level_file_terrain.cpp; the load around the
// loop, with the object and gameplay chunks, is the game's (game/level_load.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/lightmap.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "game/game_calls.h"
#include "tables/object_info.h"
#include "platform/log.h"
#include "world/bsp.h"
#include "world/door_table.h"
#include "world/level_file_local.h"
#include "world/level_md5.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"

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
level_load_state Level_load;

namespace {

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

// Reads one chunk body, the world's here and the others through the game's reader; the cursor ends
// at the chunk's end.
void ReadChunk(level_reader& r, uint32_t tag, int chunk_start, int size) {
  switch (tag) {
    case LevelChunkTag("TXNM"): ReadNameList(r, LookupTexture, Level_texture_map, MAX_LEVEL_TEXTURES); break;
    case LevelChunkTag("GNNM"): ReadNameList(r, LookupGeneric, Level_generic_map, MAX_LEVEL_GENERICS); break;
    case LevelChunkTag("DRNM"):
      ReadNameList(r, r.version < 82 ? LookupOldDoor : LookupDoor, Level_door_map, MAX_LEVEL_DOORS);
      break;
    case LevelChunkTag("ROOM"): ReadRoomChunk(r, chunk_start, size); break;
    case LevelChunkTag("RWND"): ReadRoomWindChunk(r); break;
    case LevelChunkTag("AABB"):
      ReadAABBChunk(r);
      Level_load.aabb_read = true;
      break;
    case LevelChunkTag("LMAP"): ReadLightmapChunk(r, chunk_start, size); break;
    case LevelChunkTag("NLMP"): ReadNewLightmapChunk(r, chunk_start, size); break;
    case LevelChunkTag("TERR"):
      Level_load.terrain_read = true;
      ReadTerrainChunk(r);
      break;
    case LevelChunkTag("INFO"): ReadLevelInfoChunk(r); break;
    case LevelChunkTag("CNBS"): ReadBSPTreeChunk(r); break;
    case LevelChunkTag("CODE"): break;
    default:
      if (Level_load.calls.read_chunk && Level_load.calls.read_chunk(r, tag)) break;
      LOG_WARNING("  Unknown chunk: %c%c%c%c, size=%d", static_cast<char>(tag), static_cast<char>(tag >> 8),
                  static_cast<char>(tag >> 16), static_cast<char>(tag >> 24), size);
      break;
  }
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

void ReadLevelChunks(const std::vector<uint8_t>& bytes, int version, const level_read_calls& calls) {
  g_version = version;
  Level_load.calls = calls;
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
