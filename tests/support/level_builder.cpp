// Level-file writer for tests, benchmarks and sample data (see level_builder.h).
#include "tests/support/level_builder.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace ks_test {

namespace {
// Length of the per-cell terrain arrays; Terrain and Sky pad or cut the caller's arrays to it
// before writing.
constexpr int CELLS = 65536;
// The face flag that makes Face write the lightmap block.
constexpr uint16_t FF_LIGHTMAP = 0x1;
// The room flag that makes Room write the door block; without it r.door is ignored.
constexpr uint32_t ROOM_DOOR = 0x2;

// Packs n values as groups of a count byte and a little-endian value, where count 0 stands for a
// single value and 2 to 250 for a repeat. A leading 1 marks groups and a leading 0 plain values.
// The bytes 5 5 5 5 9 become 1, 4 5, 0 9; but 5 5 5 9 would need four group bytes for four values,
// so it is stored plain behind a 0.
template <typename T>
std::vector<uint8_t> EncodeRuns(const T* data, int n) {
  std::vector<uint8_t> groups;
  auto put_value = [&](T v) {
    for (size_t k = 0; k < sizeof(T); k++) groups.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  for (int i = 0; i < n;) {
    // A run stops at 250, so 600 equal values make groups of 250, 250 and 100.
    int run = 1;
    while (i + run < n && run < 250 && data[i + run] == data[i]) run++;
    groups.push_back(static_cast<uint8_t>(run == 1 ? 0 : run));
    put_value(data[i]);
    i += run;
  }
  std::vector<uint8_t> out;
  // Bytes: runs when shorter than n bytes; words: when shorter (in bytes) than n words.
  if (groups.size() < static_cast<size_t>(n)) {
    out.reserve(groups.size() + 1);
    out.push_back(1);
    for (uint8_t b : groups) out.push_back(b);
  } else {
    out.push_back(0);
    for (int i = 0; i < n; i++)
      for (size_t k = 0; k < sizeof(T); k++) out.push_back(static_cast<uint8_t>(data[i] >> (8 * k)));
  }
  return out;
}
}  // namespace

std::vector<uint8_t> EncodeByteRuns(const uint8_t* data, int n) { return EncodeRuns(data, n); }
std::vector<uint8_t> EncodeWordRuns(const uint16_t* data, int n) { return EncodeRuns(data, n); }

// Bits 0, 1 and 2 of a corner's index pick max over min for x, y and z, so corner 5 is (max.x,
// min.y, max.z). The loops below index the corners by this numbering, and the faces come out as
// min x, max x, min y, max y, min z, max z.
LevelRoom MakeLevelBoxRoom(int16_t number, vector min, vector max, int16_t texture) {
  LevelRoom room;
  room.number = number;
  for (int i = 0; i < 8; i++)
    room.verts.push_back(vector{(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z});
  // Loops wound so that the normal points into the box.
  const int16_t loops[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (const auto& loop : loops) {
    LevelFace f;
    f.verts.assign(loop, loop + 4);
    f.u = {0, 1, 1, 0};
    f.v = {0, 0, 1, 1};
    f.texture = texture;
    room.faces.push_back(f);
  }
  return room;
}

// Starts the file with the magic, of which four bytes are copied, and the version. The chunk
// writers choose their layout by the same version_, so the header and the body agree.
LevelBuilder::LevelBuilder(int version, const char* magic) : version_(version) {
  Raw(magic, 4);
  I32(version);
}

bool LevelBuilder::Save(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
  // fclose comes first in the condition so that the file is closed even after a short write; a
  // failure to flush on closing also makes Save fail.
  return std::fclose(f) == 0 && ok;
}

void LevelBuilder::U8(uint8_t v) { bytes_.push_back(v); }
void LevelBuilder::I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
// Low byte first, whatever the byte order of the host.
void LevelBuilder::U16(uint16_t v) {
  bytes_.push_back(static_cast<uint8_t>(v));
  bytes_.push_back(static_cast<uint8_t>(v >> 8));
}
void LevelBuilder::I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
void LevelBuilder::U32(uint32_t v) {
  for (int k = 0; k < 4; k++) bytes_.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void LevelBuilder::F32(float v) {
  uint32_t bits;
  // Copies the bit pattern, so NaNs and negative zero reach the file unchanged.
  std::memcpy(&bits, &v, 4);
  U32(bits);
}
void LevelBuilder::Vec(const vector& v) {
  F32(v.x);
  F32(v.y);
  F32(v.z);
}
// The extra byte is the terminating zero; no length is stored.
void LevelBuilder::Str(const std::string& s) { Raw(s.c_str(), s.size() + 1); }
void LevelBuilder::Raw(const void* data, size_t n) {
  // An empty vector may hand over a null pointer, which memcpy must not be given.
  if (n == 0) return;
  // The old size is taken before the resize and the buffer address after it, since growing may
  // move the bytes. For the same reason data must not point into bytes_.
  size_t at = bytes_.size();
  bytes_.resize(at + n);
  std::memcpy(bytes_.data() + at, data, n);
}
void LevelBuilder::ByteRuns(const uint8_t* data, int n) {
  std::vector<uint8_t> b = EncodeByteRuns(data, n);
  Raw(b.data(), b.size());
}
void LevelBuilder::WordRuns(const uint16_t* data, int n) {
  std::vector<uint8_t> b = EncodeWordRuns(data, n);
  Raw(b.data(), b.size());
}

// Writes the tag and a zero size, and returns the offset of that size for EndChunk to fill in. An
// offset stays valid while bytes_ grows, and chunks can be nested as long as each mark goes back
// to its own EndChunk.
size_t LevelBuilder::BeginChunk(const char* tag) {
  Raw(tag, 4);
  size_t mark = bytes_.size();
  I32(0);
  return mark;
}
void LevelBuilder::EndChunk(size_t mark) {
  // The size counts its own four bytes but not the tag: a body of 10 bytes records 14, an empty
  // chunk 4.
  uint32_t size = static_cast<uint32_t>(bytes_.size() - mark);
  for (int k = 0; k < 4; k++) bytes_[mark + k] = static_cast<uint8_t>(size >> (8 * k));
}
void LevelBuilder::RawChunk(const char* tag, const std::vector<uint8_t>& body) {
  size_t m = BeginChunk(tag);
  Raw(body.data(), body.size());
  EndChunk(m);
}
// Writes size as given, without comparing it with the body, so a test can state a wrong one. A
// matching size is body.size() + 4, as EndChunk counts it.
void LevelBuilder::ChunkWithSize(const char* tag, int32_t size, const std::vector<uint8_t>& body) {
  Raw(tag, 4);
  I32(size);
  Raw(body.data(), body.size());
}

void LevelBuilder::NameList(const char* tag, const std::vector<std::string>& names) {
  size_t m = BeginChunk(tag);
  I32(static_cast<int32_t>(names.size()));
  for (const std::string& n : names) Str(n);
  EndChunk(m);
}

void LevelBuilder::Info(const std::string& name, const std::string& designer, const std::string& notice,
                        const std::string& notes, float gravity, bool ignore_wind, bool ceiling_mode, float ceiling) {
  size_t m = BeginChunk("INFO");
  Str(name);
  Str(designer);
  Str(notice);
  Str(notes);
  // The fields stand in file order, which is not the order of their version limits: at version 125
  // ceiling_mode directly follows gravity, and from 131 on ignore_wind comes between them.
  if (version_ >= 83) F32(gravity);
  if (version_ >= 131) I32(ignore_wind ? 1 : 0);
  if (version_ >= 122) I32(ceiling_mode ? 1 : 0);
  if (version_ >= 127) F32(ceiling);
  EndChunk(m);
}

// Writes one face in the layout of version_. Coordinate and alpha lists shorter than the vertex
// list are filled up, with 0 for u and v and 1 for alpha, so a test need not give them. The vertex
// count is a single byte, so a face can have at most 255 vertices.
void LevelBuilder::Face(const LevelFace& f) {
  const int v = version_;
  const size_t n = f.verts.size();
  U8(static_cast<uint8_t>(n));
  for (int16_t i : f.verts) I16(i);
  for (size_t i = 0; i < n; i++) {
    F32(i < f.u.size() ? f.u[i] : 0);
    F32(i < f.v.size() ? f.v[i] : 0);
    if (v <= 55) {
      for (int k = 0; k < 4; k++) F32(0);
    }
    float a = i < f.alpha.size() ? f.alpha[i] : 1.0f;
    // Alpha is a rounded byte from version 61 on (0.5 gives 128), a float from 21 to 60, and
    // absent before that. The byte form needs a value within 0 to 1.
    if (v >= 61)
      U8(static_cast<uint8_t>(std::lround(a * 255)));
    else if (v >= 21)
      F32(a);
  }
  // Up to version 26 only the low byte of the flags fits; FF_LIGHTMAP lies in it, so the lightmap
  // test below still agrees with what was written.
  if (v <= 26)
    U8(static_cast<uint8_t>(f.flags));
  else
    U16(f.flags);
  U8(f.portal);
  if (v <= 22) U8(0);
  I16(f.texture);
  if ((f.flags & FF_LIGHTMAP) && v >= 19) {
    // Versions 19 to 29 get fixed values here; f.lightmap reaches the file only from version 30
    // on.
    if (v <= 29) {
      U8(1);
      U8(1);
      U16(0);
    } else {
      U16(f.lightmap);
      if (v <= 88) U32(0);
    }
    for (size_t i = 0; i < n; i++) {
      // Per-vertex lightmap coordinates win where given; the remaining vertices share the face's
      // single pair.
      F32(i < f.lightmap_us.size() ? f.lightmap_us[i] : f.lightmap_u);
      F32(i < f.lightmap_vs.size() ? f.lightmap_vs[i] : f.lightmap_v);
    }
  }
  if (v >= 22 && v <= 29) {
    F32(0);
    F32(0);
    F32(0);
  }
  if (v >= 40 && v <= 60) {
    I16(0);
    I16(0);
  }
  if (v >= 50) U8(f.light_multiplier);
  if (v >= 71) {
    U8(f.extra ? 1 : 0);
    if (f.extra) {
      // Versions 71 to 76 take one fixed record, whatever extra_entries says. Later ones take a
      // counted list, so two entries at version 117 follow the presence byte with 3 + 2 * 14 = 31
      // bytes.
      if (v <= 76) {
        U8(1);
        Vec(vector{0, 0, 0});
        I16(0);
      } else {
        U8(1);
        U8(static_cast<uint8_t>(f.extra_entries));
        if (v >= 117) U8(0);
        for (int i = 0; i < f.extra_entries; i++) {
          // The entry's index goes into both the x value and the 16-bit value, so that entries can
          // be told apart when read back.
          Vec(vector{1.0f * i, 2, 3});
          U16(static_cast<uint16_t>(0x7C00 + i));
        }
      }
    }
  }
}

// A portal has no length of its own, so its size follows from the version alone: 4 + 2 + 4 + 4 + 2
// + 12 + 4 = 32 bytes from version 123 on.
void LevelBuilder::Portal(const LevelPortal& p) {
  const int v = version_;
  I32(p.flags);
  if (v <= 79) {
    I16(0);
    I16(0);
  }
  I16(p.face);
  I32(p.connect_room);
  I32(p.connect_portal);
  if (v >= 123) I16(-1);
  if (v >= 63) Vec(p.path_point);
  if (v >= 100) I32(0);
}

// Writes the three counts first, then the vertices, faces and portals in that order, then the
// room's own fields. Nothing separates the parts, so one field too many or too few for the version
// shifts all that follows.
void LevelBuilder::Room(const LevelRoom& r) {
  const int v = version_;
  I32(static_cast<int32_t>(r.verts.size()));
  I32(static_cast<int32_t>(r.faces.size()));
  I32(static_cast<int32_t>(r.portals.size()));
  if (v >= 96) Str(r.name);
  if (v >= 63) Vec(r.path_point);
  for (const vector& p : r.verts) {
    Vec(p);
    // Versions 52 to 67 carry two more bytes per vertex and 68 to 70 a vector and a word; the
    // others have the bare position.
    if (v >= 52 && v <= 67) {
      U8(0);
      U8(0);
    }
    if (v >= 68 && v <= 70) {
      Vec(vector{0, 0, 0});
      I16(0);
    }
  }
  for (const LevelFace& f : r.faces) Face(f);
  for (const LevelPortal& p : r.portals) Portal(p);
  U32(r.flags);
  if (v <= 28) I32(0);
  if (v >= 68) {
    U8(r.pulse_time);
    U8(r.pulse_offset);
  }
  if (v >= 79) I16(r.mirror_face);
  // The block takes 16 bytes in versions 28 to 32, 21 in 33 to 35, 22 in 36 to 105 and 10 from 106
  // on. Before 28 the flag is written without a block.
  if (r.flags & ROOM_DOOR) {
    if (v >= 28 && v <= 32) {
      I32(r.door.door);
      for (int k = 0; k < 3; k++) I32(0);
    } else if (v >= 33 && v <= 105) {
      I32(0);
      U8(r.door.flags);
      if (v >= 36) U8(r.door.keys);
      I32(r.door.door);
      for (int k = 0; k < 3; k++) I32(0);
    } else if (v >= 106) {
      U8(r.door.flags);
      U8(r.door.keys);
      I32(r.door.door);
      F32(r.door.position);
    }
  }
  if (v >= 67) {
    // All three sizes must be positive; otherwise a single 0 byte is written and the sizes are
    // left out.
    bool volume = r.volume_w > 0 && r.volume_h > 0 && r.volume_d > 0;
    U8(volume ? 1 : 0);
    if (volume) {
      I32(r.volume_w);
      I32(r.volume_h);
      I32(r.volume_d);
      // The grid holds one value throughout, so it packs well: 2 x 2 x 2 cells become the three
      // bytes 1, 8, value.
      std::vector<uint8_t> grid(static_cast<size_t>(r.volume_w) * r.volume_h * r.volume_d, r.volume_value);
      ByteRuns(grid.data(), static_cast<int>(grid.size()));
    }
  }
  if (v >= 73) {
    F32(r.fog_depth);
    F32(r.fog_r);
    F32(r.fog_g);
    F32(r.fog_b);
  }
  if (v >= 78) Str(r.ambient_sound);
  if (v >= 98) U8(r.env_reverb);
  if (v >= 108) {
    F32(r.damage);
    U8(r.damage_type);
  }
}

void LevelBuilder::Rooms(const std::vector<LevelRoom>& rooms) {
  size_t m = BeginChunk("ROOM");
  I32(static_cast<int32_t>(rooms.size()));
  // From version 85 on the totals over all rooms precede the first room, hence the separate pass.
  // Two rooms from MakeLevelBoxRoom give 16 vertices, 12 faces, 48 face vertices and 0 portals.
  if (version_ >= 85) {
    int32_t tv = 0, tf = 0, tfv = 0, tp = 0;
    for (const LevelRoom& r : rooms) {
      tv += static_cast<int32_t>(r.verts.size());
      tf += static_cast<int32_t>(r.faces.size());
      tp += static_cast<int32_t>(r.portals.size());
      for (const LevelFace& f : r.faces) tfv += static_cast<int32_t>(f.verts.size());
    }
    I32(tv);
    I32(tf);
    I32(tfv);
    I32(tp);
  }
  for (const LevelRoom& r : rooms) {
    // Before version 96 the room's number is not stored, only its place in the list.
    if (version_ >= 96) I16(r.number);
    Room(r);
  }
  EndChunk(m);
}

void LevelBuilder::Winds(const std::vector<std::pair<int16_t, vector>>& winds) {
  size_t m = BeginChunk("RWND");
  I32(static_cast<int32_t>(winds.size()));
  for (const auto& w : winds) {
    I16(w.first);
    Vec(w.second);
  }
  EndChunk(m);
}

void LevelBuilder::NewLightmaps(const std::vector<LevelLightmapPage>& pages,
                                const std::vector<LevelLightmapEntry>& entries) {
  size_t m = BeginChunk("NLMP");
  I32(static_cast<int32_t>(pages.size()));
  for (const LevelLightmapPage& p : pages) {
    I16(p.width);
    I16(p.height);
    std::vector<uint16_t> texels = p.texels;
    // WordRuns stores no length, so the texel count has to equal width * height exactly: a short
    // list is filled with 0 and a long one cut.
    texels.resize(static_cast<size_t>(p.width) * p.height, 0);
    WordRuns(texels.data(), static_cast<int>(texels.size()));
  }
  I32(static_cast<int32_t>(entries.size()));
  for (const LevelLightmapEntry& e : entries) {
    I16(e.page);
    U16(e.width);
    U16(e.height);
    U8(e.type);
    if (version_ >= 91) {
      U16(e.x);
      U16(e.y);
    }
    U8(e.x_spacing);
    U8(e.y_spacing);
    Vec(e.upper_left);
    Vec(e.normal);
  }
  EndChunk(m);
}

void LevelBuilder::OldLightmaps(const std::vector<LevelOldLightmap>& maps) {
  const int v = version_;
  size_t m = BeginChunk("LMAP");
  I32(static_cast<int32_t>(maps.size()));
  for (const LevelOldLightmap& e : maps) {
    I32(e.width);
    I32(e.height);
    U8(e.type);
    // The spacings are floats only in versions 39 to 65, and bytes before and after.
    if (v <= 38 || v >= 66) {
      U8(e.x_spacing);
      U8(e.y_spacing);
    } else {
      F32(e.x_spacing);
      F32(e.y_spacing);
    }
    Vec(e.upper_left);
    // Version 58 has neither these six floats nor the normal, which starts at 59.
    if (v <= 57) {
      for (int k = 0; k < 6; k++) F32(0);
    }
    if (v >= 59) Vec(e.normal);
    std::vector<uint16_t> texels = e.texels;
    texels.resize(static_cast<size_t>(e.width) * e.height, 0);
    if (v <= 37) {
      for (uint16_t t : texels) U16(t);
    } else {
      WordRuns(texels.data(), static_cast<int>(texels.size()));
    }
  }
  EndChunk(m);
}

// Writes the body of the TSKY sub-chunk: sky settings, satellites, then the per-cell light. The
// light's layout changes at versions 24 and 32, and the older two forms return early because
// nothing follows them.
void LevelBuilder::Sky(const LevelTerrain& t) {
  const int v = version_;
  if (v >= 88) F32(t.fog_near_fraction);
  if (v >= 87) F32(t.sun_burn);
  if (v >= 41) U8(static_cast<uint8_t>(t.textured));
  if (v >= 104) I16(t.dome_texture);
  if (v >= 41 && v <= 113) {
    // The number of zero words is 16 for versions 41 and 42, 32 for 43 to 73, 20 for 74 to 103 and
    // 16 for 104 to 113.
    int old = v <= 42 ? 16 : (v <= 73 ? 32 : (v <= 103 ? 20 : 16));
    for (int k = 0; k < old; k++) I16(0);
  }
  U32(t.sky_color);
  U32(t.horizon_color);
  U32(t.fog_color);
  U32(t.flags);
  if (v >= 69) F32(t.radius);
  if (v >= 104) F32(t.rotate_rate);
  I32(static_cast<int32_t>(t.satellites.size()));
  // From version 116 on a satellite takes 2 + 12 + 1 + 4 + 12 = 31 bytes.
  for (const LevelSatellite& s : t.satellites) {
    I16(s.texture);
    Vec(s.pos);
    if (v >= 44) U8(s.flags);
    if (v >= 116) F32(s.size);
    if (v >= 75) {
      F32(s.r);
      F32(s.g);
      F32(s.b);
    }
  }
  if (v <= 56) {
    U32(0);
    U32(0);
  }
  std::vector<uint8_t> light = t.light;
  light.resize(CELLS, 0);
  if (v <= 23) {
    Raw(light.data(), CELLS);
    return;
  }
  if (v <= 31) {
    // Versions 24 to 31 repeat each cell's value four times in a row; from 32 on the four copies
    // are whole arrays, one after the other.
    for (int i = 0; i < CELLS; i++)
      for (int k = 0; k < 4; k++) U8(light[i]);
    if (v >= 25) {
      std::vector<uint8_t> bands(CELLS, 0xFF);
      Raw(bands.data(), CELLS);
    }
    return;
  }
  // The same light array serves for all four copies, so a test cannot give them different values.
  for (int k = 0; k < 4; k++) ByteRuns(light.data(), CELLS);
  std::vector<uint8_t> bands(CELLS, 0xFF);
  ByteRuns(bands.data(), CELLS);
  if (v >= 72) {
    I32(t.occlusion_checksum);
    // 8192 equal bytes make 33 groups, 32 of 250 and one of 192, so this takes 67 bytes in the
    // file.
    std::vector<uint8_t> occlusion(8192, 0xFF);
    ByteRuns(occlusion.data(), 8192);
  }
}

void LevelBuilder::Terrain(const LevelTerrain& t) {
  const int v = version_;
  size_t m = BeginChunk("TERR");
  std::vector<uint8_t> heights = t.heights, flags = t.cell_flags;
  heights.resize(CELLS, 0);
  flags.resize(CELLS, 0);
  // t.order decides which sub-chunks appear and in what sequence. A name left out is not written,
  // a repeated one is written again, and one not handled below gives an empty sub-chunk. A name
  // needs at least four characters, as BeginChunk copies four.
  for (const std::string& sub : t.order) {
    size_t s = BeginChunk(sub.c_str());
    if (sub == "TERH") {
      if (v >= 32)
        ByteRuns(heights.data(), CELLS);
      else
        Raw(heights.data(), CELLS);
    } else if (sub == "TETM") {
      if (v >= 102) {
        std::vector<uint16_t> tiles = t.tile_textures;
        tiles.resize(1024, 0);
        WordRuns(tiles.data(), 1024);
        std::vector<uint8_t> tf = t.tile_flags;
        // Tiles without a given flag byte get 0x10, not 0.
        tf.resize(1024, 0x10);
        ByteRuns(tf.data(), 1024);
      }
      // From version 32 on the arrays are run-coded, and up to 101 the cell flags sit between two
      // word arrays and two byte arrays of zeros. From 102 on only the flags remain, after the
      // tile arrays.
      if (v >= 32) {
        std::vector<uint16_t> zero16(CELLS, 0);
        std::vector<uint8_t> zero8(CELLS, 0);
        if (v <= 101) {
          WordRuns(zero16.data(), CELLS);
          WordRuns(zero16.data(), CELLS);
        }
        ByteRuns(flags.data(), CELLS);
        if (v <= 101) {
          ByteRuns(zero8.data(), CELLS);
          ByteRuns(zero8.data(), CELLS);
        }
      } else {
        // Up to version 15 this is 12 zero bytes per cell and the flags are not stored; versions
        // 16 to 31 have 4 zero bytes, the flag and 2 more zero bytes per cell.
        std::vector<uint8_t> zero(static_cast<size_t>(CELLS) * 8, 0);
        Raw(zero.data(), static_cast<size_t>(CELLS) * 4);
        if (v <= 15) {
          Raw(zero.data(), static_cast<size_t>(CELLS) * 8);
        } else {
          Raw(flags.data(), CELLS);
          Raw(zero.data(), static_cast<size_t>(CELLS) * 2);
        }
      }
    } else if (sub == "TSKY") {
      Sky(t);
    }
    EndChunk(s);
  }
  // An empty chunk inside TERR, with a size field of 4.
  if (t.write_tend) EndChunk(BeginChunk("TEND"));
  EndChunk(m);
}

// ---- Object and gameplay chunks ----

std::vector<uint8_t> OldScriptData(int version, int params_from, const std::string& name,
                                   const std::vector<uint8_t>& param_kinds) {
  // A scratch builder gives access to the field writers, but its constructor has already put a
  // magic and a version in front; header remembers their length so that the return can cut them
  // off. At version 70 an empty name without parameters gives 1 + 2 + 1 = 4 bytes.
  LevelBuilder b(version);
  size_t header = b.bytes().size();
  if (version <= 30) {
    b.I32(0);
  } else {
    b.Str(name);
    if (version >= params_from) {
      b.I16(static_cast<int16_t>(param_kinds.size()));
      for (uint8_t kind : param_kinds) {
        b.U8(kind);
        // Kinds 0 and 2 carry an integer and kind 1 a vector; any other kind is written as its
        // kind byte alone.
        if (kind == 0 || kind == 2) b.I32(7);
        if (kind == 1) b.Vec(vector{1, 2, 3});
      }
    }
    if (version >= 70) b.U8(0);
  }
  return std::vector<uint8_t>(b.bytes().begin() + static_cast<long>(header), b.bytes().end());
}

void LevelBuilder::ObjectHandles(const std::vector<uint32_t>& handles) {
  size_t mark = BeginChunk("OHND");
  I32(static_cast<int32_t>(handles.size()));
  for (uint32_t h : handles) U32(h);
  EndChunk(mark);
}

// Writes one object record, whose length depends on the version, the type and the optional parts.
// Narrow old fields keep only the low bits: the id has 8 bits up to version 33, and the flags 16
// up to version 100.
void LevelBuilder::Object(const LevelObject& o) {
  const int v = version_;
  if (v >= 45) U32(o.handle);
  U8(o.type);
  if (v <= 33)
    U8(static_cast<uint8_t>(o.id));
  else
    I16(o.id);
  if (v >= 95) Str(o.name);
  if (v <= 100)
    U16(static_cast<uint16_t>(o.flags));
  else
    U32(o.flags);
  if (o.type == 17 && v >= 109) I16(o.shields);
  I32(o.room);
  Vec(o.pos);
  Vec(o.orient.rvec);
  Vec(o.orient.uvec);
  Vec(o.orient.fvec);
  U8(o.contains_type);
  U8(o.contains_id);
  U8(o.contains_count);
  F32(o.life_left);
  if (v >= 65 && v <= 110) I32(0);
  // No byte in the record announces the sound fields; they are simply there or not.
  if (o.sound_source) {
    if (v <= 118)
      I32(o.sound_index);
    else
      Str(o.sound_name);
    F32(o.sound_volume);
  }
  if (v >= 105) {
    auto counted = [&](const std::string& text, int length) {
      // A length of 0 or more replaces the count byte while the whole text is still written, so a
      // test can make the two disagree. The text has no terminator.
      int n = length >= 0 ? length : static_cast<int>(text.size());
      U8(static_cast<uint8_t>(n));
      Raw(text.data(), text.size());
    };
    counted(o.script_name, o.script_name_length);
    counted(o.module_name, o.module_name_length);
  }
  if (v <= 96) {
    // Without a script of its own the object gets an empty block, as the field cannot be left out;
    // parameters start at version 46 for objects and at 48 for triggers.
    std::vector<uint8_t> script = o.old_script.empty() ? OldScriptData(v, 46, "", {}) : o.old_script;
    Raw(script.data(), script.size());
    // Up to version 34 the record ends here, even when o.lightmaps is set.
    if (v <= 34) return;
  }
  U8(o.lightmaps ? 1 : 0);
  if (!o.lightmaps) return;
  U8(static_cast<uint8_t>(o.lightmap_faces.size()));
  for (const auto& faces : o.lightmap_faces) {
    I16(static_cast<int16_t>(faces.size()));
    for (const LevelObjectFaceLightmap& f : faces) {
      U16(f.lightmap);
      if (v <= 88) U32(0);
      // From version 58 on two fixed vectors follow, preceded in 58 and 59 by a zero vector.
      if (v >= 58) {
        if (v <= 59) Vec(vector{0, 0, 0});
        Vec(vector{1, 0, 0});
        Vec(vector{0, 1, 0});
      }
      // The count comes from u alone: missing v values become 0 and surplus ones are dropped.
      U8(static_cast<uint8_t>(f.u.size()));
      for (size_t k = 0; k < f.u.size(); k++) {
        F32(f.u[k]);
        F32(k < f.v.size() ? f.v[k] : 0.0f);
      }
    }
  }
}

void LevelBuilder::Objects(const std::vector<LevelObject>& objects) {
  size_t mark = BeginChunk("OBJS");
  I32(static_cast<int32_t>(objects.size()));
  for (const LevelObject& o : objects) Object(o);
  EndChunk(mark);
}

void LevelBuilder::PlayerStarts(const std::vector<int32_t>& values) {
  size_t mark = BeginChunk("PSTR");
  // Three values take 2 + 3 * 4 bytes from version 120 on. Before that the table has 32 places and
  // no count, so 29 zeros follow them, and values past the 32nd are lost.
  if (version_ >= 120) {
    I16(static_cast<int16_t>(values.size()));
    for (int32_t value : values) I32(value);
  } else {
    for (size_t i = 0; i < 32; i++) I32(i < values.size() ? values[i] : 0);
  }
  EndChunk(mark);
}

void LevelBuilder::Triggers(const std::vector<LevelTrigger>& triggers) {
  size_t mark = BeginChunk("TRIG");
  I32(static_cast<int32_t>(triggers.size()));
  for (const LevelTrigger& t : triggers) {
    if (version_ >= 99) Str(t.name);
    I16(t.room);
    I16(t.face);
    U16(t.flags);
    U16(t.activators);
    if (version_ <= 96) {
      std::vector<uint8_t> script = t.old_script.empty() ? OldScriptData(version_, 48, "", {}) : t.old_script;
      Raw(script.data(), script.size());
    }
  }
  EndChunk(mark);
}

void LevelBuilder::Paths(const std::vector<LevelPath>& paths) {
  size_t mark = BeginChunk("PATH");
  I16(static_cast<int16_t>(paths.size()));
  for (const LevelPath& p : paths) {
    Str(p.name);
    I32(static_cast<int32_t>(p.nodes.size()));
    U8(p.flags);
    for (const LevelPathNode& n : p.nodes) {
      Vec(n.pos);
      I32(n.room);
      I32(n.flags);
      // A node takes 20 bytes before version 51 and 44 from then on.
      if (version_ >= 51) {
        Vec(n.fvec);
        Vec(n.uvec);
      }
    }
  }
  EndChunk(mark);
}

void LevelBuilder::OverrideSounds(const std::string& forcefield, const std::string& glass) {
  size_t mark = BeginChunk("OSND");
  Str(forcefield);
  Str(glass);
  EndChunk(mark);
}

void LevelBuilder::ForcefieldTextures(const std::vector<std::pair<std::string, float>>& entries) {
  size_t mark = BeginChunk("FFTM");
  // The number of places follows from the version and is not stored, so surplus entries are
  // dropped and missing ones written as empty names.
  size_t n = version_ >= 132 ? 3 : 2;
  for (size_t i = 0; i < n; i++) {
    std::string name = i < entries.size() ? entries[i].first : "";
    Str(name);
    // An empty name is a lone zero byte with no float behind it. This test also keeps entries[i]
    // within the list, since a missing entry has an empty name.
    if (!name.empty()) F32(entries[i].second);
  }
  EndChunk(mark);
}

void LevelBuilder::TerrainSounds(const std::vector<LevelSoundBand>& bands) {
  size_t mark = BeginChunk("TSND");
  I32(static_cast<int32_t>(bands.size()));
  for (const LevelSoundBand& band : bands) {
    if (version_ <= 118)
      I32(band.sound_index);
    else
      Str(band.sound);
    U8(band.low);
    U8(band.high);
    F32(band.low_volume);
    F32(band.high_volume);
  }
  EndChunk(mark);
}

// count and records are written independently, so the caller must build records for the right
// version and may state a count that does not match.
void LevelBuilder::Matcens(int32_t count, const std::vector<uint8_t>& records) {
  size_t mark = BeginChunk("MTCN");
  I32(count);
  Raw(records.data(), records.size());
  EndChunk(mark);
}

// The layout depends on goal_version, not on the level's version_: the third text needs 3, the
// group byte 4 and the global flags at the end 2.
void LevelBuilder::Goals(const std::vector<LevelGoal>& goals, int16_t goal_version, uint32_t global_flags) {
  size_t mark = BeginChunk("LVLG");
  I16(goal_version);
  I16(static_cast<int16_t>(goals.size()));
  // Goal texts have a 16-bit length and no terminator, unlike Str.
  auto text = [&](const std::string& t) {
    I16(static_cast<int16_t>(t.size()));
    Raw(t.data(), t.size());
  };
  for (const LevelGoal& g : goals) {
    I32(g.flags);
    I32(g.priority);
    if (goal_version >= 4) U8(g.group);
    text(g.name);
    text(g.text1);
    text(g.text2);
    if (goal_version >= 3) text(g.text3);
    I16(static_cast<int16_t>(g.items.size()));
    for (const LevelGoalItem& item : g.items) {
      U8(item.type);
      I32(item.handle);
      U8(item.done);
    }
  }
  if (goal_version >= 2) U32(global_flags);
  EndChunk(mark);
}

// Six types are written whatever the list's length, with defaults for missing ones. The node lists
// form a second pass, after all six records, and each count is one byte, so a list holds at most
// 255 nodes.
void LevelBuilder::Life(const std::vector<LevelLifeType>& types) {
  constexpr size_t TYPES = 6;
  size_t mark = BeginChunk("LIFE");
  I32(1);
  for (size_t i = 0; i < TYPES; i++) {
    LevelLifeType t = i < types.size() ? types[i] : LevelLifeType{};
    // The length includes the terminator that Str adds, so a three-letter kind records 4.
    I16(static_cast<int16_t>(t.kind.size() + 1));
    Str(t.kind);
    U8(t.total);
    U8(t.flags);
    U8(t.min);
    U8(t.max);
    U8(t.count);
    F32(t.time);
  }
  for (size_t i = 0; i < TYPES; i++) {
    std::vector<int32_t> nodes = i < types.size() ? types[i].nodes : std::vector<int32_t>{};
    U8(static_cast<uint8_t>(nodes.size()));
    for (int32_t n : nodes) I32(n);
  }
  EndChunk(mark);
}

void LevelBuilder::Boa(const LevelBoa& boa) {
  const int v = version_;
  size_t mark = BeginChunk("CBOA");
  I32(boa.mine_checksum);
  if (v >= 76) I32(boa.vis_checksum);
  I32(boa.m);
  if (v >= 62) I32(boa.columns);
  // The tables are written only for 40 columns and an m that is not negative; with other values
  // the chunk ends after the header.
  if (v >= 110 && boa.columns == 40 && boa.m >= 0) {
    // There is one row more than m: for m = 2 the tables hold 3 * 3 = 9 words and 3 * 40 = 120
    // floats, with 0 where the test gives too few.
    size_t rows = static_cast<size_t>(boa.m) + 1;
    for (size_t i = 0; i < rows * rows; i++) U16(i < boa.next_room.size() ? boa.next_room[i] : 0);
    for (size_t i = 0; i < rows * 40; i++) F32(i < boa.costs.size() ? boa.costs[i] : 0.0f);
    I32(boa.mines);
    I32(static_cast<int32_t>(boa.regions.size()));
    if (v >= 112) {
      for (const auto& region : boa.regions) {
        I32(static_cast<int32_t>(region.size()));
        for (const auto& entrance : region) {
          I32(entrance.first);
          I32(entrance.second);
        }
      }
    }
  }
  EndChunk(mark);
}

// Writes a presence byte for each number from 0 to highest, so a highest of -1 gives none, and
// lists numbered above it are left out.
void LevelBuilder::Nodes(int16_t highest, const std::vector<LevelNodeList>& lists, bool usable) {
  size_t mark = BeginChunk("NODE");
  I16(highest);
  for (int i = 0; i <= highest; i++) {
    const LevelNodeList* list = nullptr;
    for (const LevelNodeList& l : lists)
      if (l.number == i) list = &l;
    U8(list ? 1 : 0);
    if (!list) continue;
    I16(static_cast<int16_t>(list->nodes.size()));
    for (const LevelNode& node : list->nodes) {
      Vec(node.pos);
      I16(static_cast<int16_t>(node.edges.size()));
      for (const LevelNodeEdge& e : node.edges) {
        I16(e.end_room);
        U8(e.end_node);
        if (version_ <= 124) U8(0);
        I16(e.value);
        I16(e.cost);
        F32(e.max_radius);
      }
    }
  }
  if (version_ >= 124) U8(usable ? 1 : 0);
  EndChunk(mark);
}

}  // namespace ks_test
