// Writer of level files for tests, benchmarks and sample data: the "KSLV" header, chunk framing,
// RLE8/RLE16 blocks as the level editor writes them, and the name-list, INFO, ROOM, RWND, AABB,
// LMAP, NLMP and TERR chunks in the layout of any version from 13 to 132. Free of any test
// framework.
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
  int16_t texture = 0;                   // level texture number
  uint16_t lightmap = 0;                 // level lightmap number (version 30 and later)
  float lightmap_u = 0, lightmap_v = 0;  // every vertex's lightmap coordinates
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

 private:
  void Room(const LevelRoom& room);
  void Face(const LevelFace& face);
  void Portal(const LevelPortal& portal);
  void Sky(const LevelTerrain& t);
  int version_;
  std::vector<uint8_t> bytes_;
};

// RLE blocks alone, as the editor writes them.
std::vector<uint8_t> EncodeByteRuns(const uint8_t* data, int n);
std::vector<uint8_t> EncodeWordRuns(const uint16_t* data, int n);

}  // namespace ks_test
