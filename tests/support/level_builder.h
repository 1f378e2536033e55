// Writer of level files for tests, benchmarks and sample data: the "KSLV" header, chunk framing,
// RLE8/RLE16 blocks as the level editor writes them, and the name-list, INFO, ROOM, RWND, AABB,
// LMAP, NLMP and TERR chunks and the object and gameplay chunks (OHND, OBJS, PSTR, TRIG, PATH,
// OSND, FFTM, TSND, MTCN, LVLG, LIFE, CBOA, NODE) in the layout of any version from 13 to 132.
// Free of any test framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vecmat.h"

namespace ks_test {

// One face as the file stores it.
struct LevelFace {
  std::vector<int16_t> verts;  // indices into the room's vertices
  std::vector<float> u, v;     // per vertex; 0 when missing
  std::vector<float> alpha;    // per vertex, 0..1 (1 opaque); 1 when missing
  uint16_t flags = 0;          // FF_ bits (FF_HAS_LIGHTMAP writes the lightmap data)
  uint8_t portal = 255;
  int16_t texture = 0;                          // level texture number
  uint16_t lightmap = 0;                        // level lightmap number (version 30 and later)
  std::vector<float> lightmap_us, lightmap_vs;  // per vertex lightmap coordinates (over the page)
  float lightmap_u = 0, lightmap_v = 0;         // those of the vertices the lists do not reach
  uint8_t light_multiplier = 4;
  bool extra = false;  // writes face-extra data with extra_entries spots
  int extra_entries = 1;
};

struct LevelPortal {
  int32_t flags = 0;
  int16_t face = 0;
  int32_t connect_room = 0;
  int32_t connect_portal = 0;
  vector path_point{0, 0, 0};
};

// Door bytes of an RF_DOOR room.
struct LevelDoor {
  uint8_t flags = 0;
  uint8_t keys = 0;
  int32_t door = 0;  // level door number
  float position = 0;
};

struct LevelRoom {
  int16_t number = 0;  // written from version 96; older files use the record index
  std::string name;
  vector path_point{0, 0, 0};
  std::vector<vector> verts;
  std::vector<LevelFace> faces;
  std::vector<LevelPortal> portals;
  uint32_t flags = 0;
  uint8_t pulse_time = 0, pulse_offset = 0;
  int16_t mirror_face = -1;
  LevelDoor door;
  int volume_w = 0, volume_h = 0, volume_d = 0;  // volume data written when all three are > 0
  uint8_t volume_value = 0;
  float fog_depth = 100, fog_r = 1, fog_g = 1, fog_b = 1;
  std::string ambient_sound;
  uint8_t env_reverb = 0;
  float damage = 0;
  uint8_t damage_type = 0;
};

// An axis-aligned box room: 8 vertices (bit 0 of the index max x, bit 1 max y, bit 2 max z) and
// six inward-facing quads in the order -x, +x, -y, +y, -z, +z.
LevelRoom MakeLevelBoxRoom(int16_t number, vector min, vector max, int16_t texture = 0);

// One entry of NLMP: a rectangle on a page.
struct LevelLightmapEntry {
  int16_t page = 0;
  uint16_t width = 1, height = 1;
  uint8_t type = 0;
  uint16_t x = 0, y = 0;
  uint8_t x_spacing = 1, y_spacing = 1;
  vector upper_left{0, 0, 0};
  vector normal{0, 0, 1};
};
struct LevelLightmapPage {
  int16_t width = 1, height = 1;
  std::vector<uint16_t> texels;  // width x height
};
// One entry of the old LMAP chunk with its own texels.
struct LevelOldLightmap {
  int32_t width = 1, height = 1;
  uint8_t type = 0;
  uint8_t x_spacing = 1, y_spacing = 1;
  vector upper_left{0, 0, 0};
  vector normal{0, 0, 1};
  std::vector<uint16_t> texels;  // as stored (5-6-5 before version 64)
};

struct LevelSatellite {
  int16_t texture = 0;
  vector pos{0, 0, 1};
  uint8_t flags = 0;
  float size = 500;
  float r = 1, g = 1, b = 1;
};

// The terrain chunk. Heights, flags and light are per cell (65536 each, empty = all 0).
struct LevelTerrain {
  std::vector<uint8_t> heights, cell_flags, light;
  std::vector<uint16_t> tile_textures;  // 1024 level texture numbers (empty = all 0)
  std::vector<uint8_t> tile_flags;      // 1024 (empty = all 0x10)
  float fog_near_fraction = 0.5f, sun_burn = 0;
  int8_t textured = 0;
  int16_t dome_texture = 0;
  uint32_t sky_color = 0x102030, horizon_color = 0x405060, fog_color = 0x708090, flags = 0x3;
  float radius = 2500, rotate_rate = 0;
  std::vector<LevelSatellite> satellites;
  int32_t occlusion_checksum = 0;
  bool write_tend = true;
  std::vector<std::string> order{"TERH", "TETM", "TSKY"};  // sub-chunks before TEND
};

// One object record of OBJS (the slot part included).
struct LevelObjectFaceLightmap {
  uint16_t lightmap = 0;    // level lightmap number
  std::vector<float> u, v;  // one pair per vertex (their count is the written vertex count)
};
struct LevelObject {
  uint32_t handle = 0;  // written from version 45 (before, the record index gives the slot)
  uint8_t type = 0;
  int16_t id = 0;    // level kind number (a byte before version 34)
  std::string name;  // version 95 and later
  uint32_t flags = 0;
  int16_t shields = 0;  // door objects, version 109 and later
  int32_t room = 0;
  vector pos{0, 0, 0};
  matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  uint8_t contains_type = 255, contains_id = 0, contains_count = 0;
  float life_left = 0;
  bool sound_source = false;  // writes the sound-source data (objects whose kind is a sound source)
  std::string sound_name;     // version 119 and later
  int32_t sound_index = -1;   // before version 119
  float sound_volume = 1;
  int script_name_length = -1;  // counted-string lengths (version 105 and later); -1: from the text
  int module_name_length = -1;
  std::string script_name, module_name;
  // Versions 96 and older: written as given; empty writes an empty name without parameters.
  std::vector<uint8_t> old_script;
  bool lightmaps = false;  // version 35 and later: the present byte
  // Per submodel, its face entries.
  std::vector<std::vector<LevelObjectFaceLightmap>> lightmap_faces;
};
// Old script data as files before version 97 hold it: name, parameters and the byte of version 70
// on (parameters from params_from: 46 for objects, 48 for triggers). Before version 31, one int.
std::vector<uint8_t> OldScriptData(int version, int params_from, const std::string& name,
                                   const std::vector<uint8_t>& param_kinds);

struct LevelTrigger {
  std::string name;  // version 99 and later
  int16_t room = 0, face = 0;
  uint16_t flags = 0, activators = 0;
  std::vector<uint8_t> old_script;  // versions 96 and older, as for LevelObject
};

struct LevelPathNode {
  vector pos{0, 0, 0};
  int32_t room = 0;
  int32_t flags = 0;
  vector fvec{0, 0, 1}, uvec{0, 1, 0};  // version 51 and later
};
struct LevelPath {
  std::string name;
  uint8_t flags = 0;
  std::vector<LevelPathNode> nodes;
};

struct LevelSoundBand {
  std::string sound;         // version 119 and later
  int32_t sound_index = -1;  // before
  uint8_t low = 0, high = 0;
  float low_volume = 0, high_volume = 0;
};

struct LevelGoalItem {
  uint8_t type = 2;
  int32_t handle = -1;
  uint8_t done = 0;
};
struct LevelGoal {
  int32_t flags = 0, priority = 0;
  uint8_t group = 0;  // goal block version 4
  std::string name, text1, text2, text3;
  std::vector<LevelGoalItem> items;
};

struct LevelNodeEdge {
  int16_t end_room = 0;
  uint8_t end_node = 0;
  int16_t value = 0, cost = 1;
  float max_radius = 0;
};
struct LevelNode {
  vector pos{0, 0, 0};
  std::vector<LevelNodeEdge> edges;
};
// One node list of NODE: the list number (room, then the terrain regions after the rooms).
struct LevelNodeList {
  int number = 0;
  std::vector<LevelNode> nodes;
};

// The CBOA chunk. The tables are written only for version 110 and later with 40 columns.
struct LevelBoa {
  int32_t mine_checksum = 0, vis_checksum = 0;
  int32_t m = 0;  // highest node stored
  int32_t columns = 40;
  std::vector<uint16_t> next_room;  // (m + 1) x (m + 1), row = from; empty: all 0
  std::vector<float> costs;         // (m + 1) x 40; empty: all 0
  int32_t mines = 1;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> regions;  // entrances (room, portal)
};

// One LIFE type.
struct LevelLifeType {
  std::string kind;  // object kind name
  uint8_t total = 0, flags = 0, min = 0, max = 0, count = 0;
  float time = 0;
  std::vector<int32_t> nodes;
};

class LevelBuilder {
 public:
  explicit LevelBuilder(int version, const char* magic = "KSLV");

  int version() const { return version_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Writes the bytes to a file; false on failure.
  bool Save(const std::string& path) const;

  // Values, little-endian.
  void U8(uint8_t v);
  void I16(int16_t v);
  void U16(uint16_t v);
  void I32(int32_t v);
  void U32(uint32_t v);
  void F32(float v);
  void Vec(const vector& v);
  void Str(const std::string& s);  // with its NUL
  void Raw(const void* data, size_t n);
  // RLE blocks as the editor writes them (runs only when shorter than the raw form).
  void ByteRuns(const uint8_t* data, int n);
  void WordRuns(const uint16_t* data, int n);

  // Chunk framing: Begin writes the tag and a size to patch; End patches it.
  size_t BeginChunk(const char* tag);
  void EndChunk(size_t mark);
  // A chunk with the given raw body (any tag, for unknown chunks) and an explicit size field.
  void RawChunk(const char* tag, const std::vector<uint8_t>& body);
  void ChunkWithSize(const char* tag, int32_t size, const std::vector<uint8_t>& body);

  // Chunks in the layout of the builder's version.
  void NameList(const char* tag, const std::vector<std::string>& names);
  void Info(const std::string& name, const std::string& designer, const std::string& notice, const std::string& notes,
            float gravity = -32.2f, bool ignore_wind = false, bool ceiling_mode = false, float ceiling = 350.0f);
  void Rooms(const std::vector<LevelRoom>& rooms);
  void Winds(const std::vector<std::pair<int16_t, vector>>& winds);
  void NewLightmaps(const std::vector<LevelLightmapPage>& pages, const std::vector<LevelLightmapEntry>& entries);
  void OldLightmaps(const std::vector<LevelOldLightmap>& maps);
  void Terrain(const LevelTerrain& terrain);
  // Object and gameplay chunks.
  void ObjectHandles(const std::vector<uint32_t>& handles);
  void Objects(const std::vector<LevelObject>& objects);
  void PlayerStarts(const std::vector<int32_t>& values);  // before version 120: 32 values, no count
  void Triggers(const std::vector<LevelTrigger>& triggers);
  void Paths(const std::vector<LevelPath>& paths);
  void OverrideSounds(const std::string& forcefield, const std::string& glass);
  // Per entry: name and bounce (the bounce is written only for a non-empty name); 2 entries before
  // version 132, 3 from it.
  void ForcefieldTextures(const std::vector<std::pair<std::string, float>>& entries);
  void TerrainSounds(const std::vector<LevelSoundBand>& bands);
  // MTCN with the count and the records' bytes as given.
  void Matcens(int32_t count, const std::vector<uint8_t>& records);
  void Goals(const std::vector<LevelGoal>& goals, int16_t goal_version = 4, uint32_t global_flags = 0);
  void Life(const std::vector<LevelLifeType>& types);  // the 6 types of the table (missing: empty)
  void Boa(const LevelBoa& boa);
  // NODE with lists 0..highest (those not given are absent); usable written from version 124.
  void Nodes(int16_t highest, const std::vector<LevelNodeList>& lists, bool usable);

 private:
  void Room(const LevelRoom& room);
  void Face(const LevelFace& face);
  void Portal(const LevelPortal& portal);
  void Sky(const LevelTerrain& t);
  void Object(const LevelObject& o);
  int version_;
  std::vector<uint8_t> bytes_;
};

// RLE blocks alone, as the editor writes them.
std::vector<uint8_t> EncodeByteRuns(const uint8_t* data, int n);
std::vector<uint8_t> EncodeWordRuns(const uint16_t* data, int n);

}  // namespace ks_test
