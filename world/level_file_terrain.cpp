// Level-file lightmap chunks (LMAP, the old form with a lightmap per entry, and NLMP, shared pages
// with entries on them) and the terrain chunk TERR with its heights, tiles, cell flags, sky and
// light tables. Counts and texture numbers are checked against their tables before use.
#include <cstring>
#include <memory>
#include <vector>

#include "files/lightmap.h"
#include "platform/log.h"
#include "common/dedicated.h"
#include "world/level_file_local.h"
#include "world/level_md5.h"
#include "world/lightmap_info.h"
#include "world/sky.h"
#include "world/terrain.h"

namespace {

// Tiles are a coarser grid than the cells and carry the terrain textures.
constexpr int TILE_COUNT = TERRAIN_TILES_PER_SIDE * TERRAIN_TILES_PER_SIDE;

// Same rule as for room faces: outside the table refuses the file, unknown at run time gives
// texture 0.
int16_t MapTerrainTexture(int value) {
  if (value < 0 || value >= MAX_LEVEL_TEXTURES) LevelBadData("terrain texture number " + std::to_string(value));
  int t = Level_texture_map[value];
  return static_cast<int16_t>(t == -1 ? 0 : t);
}

// Decodes a run block at the cursor and moves the cursor behind it. The block stores no length, so
// its end is known only once n bytes have been produced.
void DecodeBytes(level_reader& r, uint8_t* dest, int n) {
  level_bytes src{r.data, r.pos, r.end};
  if (!ReadByteRuns(&src, dest, n)) throw level_read_error{true, "end of data inside a run block"};
  r.pos = src.pos;
}

void DecodeWords(level_reader& r, uint16_t* dest, int n) {
  level_bytes src{r.data, r.pos, r.end};
  if (!ReadWordRuns(&src, dest, n)) throw level_read_error{true, "end of data inside a run block"};
  r.pos = src.pos;
}

// Old 5-6-5 texels to the 1-5-5-5 form with the use bit; pure green marks a texel not in use.
uint16_t ConvertOldTexel(uint16_t t) {
  // Zero has no use bit, so the texel counts as not in use.
  if (t == 0x07E0) return 0;
  // Red and green move down one place and green loses its lowest bit, while blue stays: 0xF800
  // (pure red) becomes 0xFC00, and 0xFFFF stays 0xFFFF.
  return static_cast<uint16_t>(0x8000 | (((t >> 6) << 5) & 0x7FFF) | (t & 0x1F));
}

// Takes a lightmap entry from the pool; a pool without room refuses the file.
int TakeEntry() {
  int index = TakeLightmapEntryIndex();
  if (index < 0) LevelBadData("lightmap entry pool exhausted");
  return index;
}

// Fills only the cell heights; everything derived from them is rebuilt at the end of
// ReadTerrainChunk.
void ReadTerrainHeights(level_reader& r) {
  std::vector<uint8_t> heights(TERRAIN_CELL_COUNT);
  if (r.version >= 32) {
    DecodeBytes(r, heights.data(), TERRAIN_CELL_COUNT);
    // Only the run-coded form feeds the digest; the raw heights of files before version 32 do not.
    Level_md5.update(heights.data(), heights.size());
  } else {
    std::memcpy(heights.data(), r.take(TERRAIN_CELL_COUNT), TERRAIN_CELL_COUNT);
  }
  for (int i = 0; i < TERRAIN_CELL_COUNT; i++) Terrain_cells[i].ypos = heights[i];
}

// Reads tile textures and cell flags. Tiles are stored only from version 102 on, and for older
// files this reader leaves Terrain_tiles untouched.
void ReadTerrainTextureChunk(level_reader& r) {
  int v = r.version;
  std::vector<uint8_t> bytes(TERRAIN_CELL_COUNT);
  if (v >= 102) {
    std::vector<uint16_t> tiles(TILE_COUNT);
    DecodeWords(r, tiles.data(), TILE_COUNT);
    for (int i = 0; i < TILE_COUNT; i++) Terrain_tiles[i].texture = MapTerrainTexture(tiles[i]);
    DecodeBytes(r, bytes.data(), TILE_COUNT);
    // Values below 16 are raised by 16, so 3 becomes 19 while 16 stays 16; every tile flag read
    // ends up at 16 or more.
    for (int i = 0; i < TILE_COUNT; i++) Terrain_tiles[i].tile_flags = bytes[i] < 16 ? bytes[i] + 0x10 : bytes[i];
  }
  if (v >= 32) {
    if (v <= 101) {
      std::vector<uint16_t> words(TERRAIN_CELL_COUNT);
      // Both blocks are dropped. They have to be decoded all the same, because a run block can be
      // passed only by working through it.
      DecodeWords(r, words.data(), TERRAIN_CELL_COUNT);
      DecodeWords(r, words.data(), TERRAIN_CELL_COUNT);
    }
    DecodeBytes(r, bytes.data(), TERRAIN_CELL_COUNT);
    for (int i = 0; i < TERRAIN_CELL_COUNT; i++) Terrain_cells[i].flags = bytes[i];
    if (v <= 101) {
      std::vector<uint8_t> ignored(TERRAIN_CELL_COUNT);
      DecodeBytes(r, ignored.data(), TERRAIN_CELL_COUNT);
      DecodeBytes(r, ignored.data(), TERRAIN_CELL_COUNT);
    }
    return;
  }
  // Raw layout of files before version 32. Up to version 15 it holds no cell flags at all.
  r.skip(static_cast<size_t>(TERRAIN_CELL_COUNT) * 4);
  if (v <= 15) {
    r.skip(static_cast<size_t>(TERRAIN_CELL_COUNT) * 8);
    return;
  }
  const uint8_t* flags = r.take(TERRAIN_CELL_COUNT);
  for (int i = 0; i < TERRAIN_CELL_COUNT; i++) Terrain_cells[i].flags = flags[i];
  r.skip(static_cast<size_t>(TERRAIN_CELL_COUNT) * 2);
}

// Reads one satellite. For files before version 116 it uses sky.radius, so the sky has to be set
// up before the satellites are read.
void ReadSatellite(level_reader& r, int i) {
  int v = r.version;
  sky_info& sky = Terrain_sky;
  sky.satellite_texture[i] = MapTerrainTexture(r.i16());
  vector pos = r.vec();
  sky.satellite_flags[i] = v >= 44 ? r.u8() : 0;
  if (v >= 116) sky.satellite_size[i] = r.f32();
  if (v >= 75) {
    sky.satellite_r[i] = r.f32();
    sky.satellite_g[i] = r.f32();
    sky.satellite_b[i] = r.f32();
  }
  if (v < 116) {
    // Only the direction of an old position counts: it is moved to three sky radii, which is 7500
    // for a radius of 2500, and gets a fixed size.
    vm_Normalize(&pos);
    pos = pos * (sky.radius * 3.0f);
    sky.satellite_size[i] = 500.0f;
  }
  sky.satellite_pos[i] = pos;
}

// Reads the sky settings, then the satellites, then the light of every terrain cell in one of
// three layouts chosen by version.
void ReadTerrainSkyChunk(level_reader& r) {
  int v = r.version;
  sky_info& sky = Terrain_sky;
  if (v >= 88) sky.fog_near_fraction = r.f32();
  if (v >= 87) sky.sun_burn = r.f32();
  if (v >= 41) sky.textured = r.i8();
  if (v >= 104) sky.dome_texture = MapTerrainTexture(r.i16());
  if (v >= 41 && v <= 113) {
    // The number of 2-byte values to skip changed with the version: 16 in versions 41 and 42, 32
    // up to 73, 20 up to 103 and 16 again up to 113.
    int old = v <= 42 ? 16 : (v <= 73 ? 32 : (v <= 103 ? 20 : 16));
    r.skip(static_cast<size_t>(old) * 2);
  }
  sky.sky_color = r.u32();
  sky.horizon_color = r.u32();
  sky.fog_color = r.u32();
  sky.flags = r.u32();
  if (v >= 69) {
    float radius = r.f32();
    // Versions 69 to 73 do store a radius, which must be read, but 2500 is used in its place.
    if (v <= 73) radius = 2500.0f;
    SetupSky(radius, sky.flags);
  }
  sky.rotate_rate = v >= 104 ? r.f32() : 0.0f;
  int32_t count = r.i32();
  // Checked before the count is narrowed to a byte and before ReadSatellite uses it to index the
  // satellite arrays.
  if (count < 0 || count > MAX_SATELLITES) LevelBadData("satellite count " + std::to_string(count));
  sky.num_satellites = static_cast<uint8_t>(count);
  for (int i = 0; i < count; i++) ReadSatellite(r, i);
  if (v <= 56) r.skip(8);

  // Oldest layout: one brightness byte per cell, used for all four light values.
  if (v <= 23) {
    const uint8_t* light = r.take(TERRAIN_CELL_COUNT);
    for (int i = 0; i < TERRAIN_CELL_COUNT; i++) {
      terrain_cell& c = Terrain_cells[i];
      c.l = c.r = c.g = c.b = light[i];
    }
    return;
  }
  if (v <= 31) {
    // Versions 24 to 31 store the four light values of a cell side by side.
    const uint8_t* light = r.take(static_cast<size_t>(TERRAIN_CELL_COUNT) * 4);
    for (int i = 0; i < TERRAIN_CELL_COUNT; i++) {
      terrain_cell& c = Terrain_cells[i];
      c.l = light[i * 4];
      c.r = light[i * 4 + 1];
      c.g = light[i * 4 + 2];
      c.b = light[i * 4 + 3];
    }
    if (v >= 25) std::memcpy(Terrain_lit_bands, r.take(TERRAIN_CELL_COUNT), TERRAIN_CELL_COUNT);
    return;
  }
  std::vector<uint8_t> buf(TERRAIN_CELL_COUNT);
  // From version 32 on each light value is a run block of its own covering all cells, in the order
  // l, r, g, b.
  uint8_t terrain_cell::*fields[4] = {&terrain_cell::l, &terrain_cell::r, &terrain_cell::g, &terrain_cell::b};
  for (auto field : fields) {
    DecodeBytes(r, buf.data(), TERRAIN_CELL_COUNT);
    for (int i = 0; i < TERRAIN_CELL_COUNT; i++) Terrain_cells[i].*field = buf[i];
  }
  DecodeBytes(r, Terrain_lit_bands, TERRAIN_CELL_COUNT);
  if (v >= 72) {
    Terrain_occlusion_checksum = r.i32();
    DecodeBytes(r, &Terrain_occlusion_map[0][0], static_cast<int>(sizeof(Terrain_occlusion_map)));
  }
}

}  // namespace

// Reads the shared pages with their texels first, then the entries that cut rectangles out of
// them. Each entry number of the level is tied to its pool entry in Level_lightmap_map, where
// ReadFaceLightmap looks it up.
void ReadNewLightmapChunk(level_reader& r, int chunk_start, int chunk_size) {
  // The zero count makes ReadFaceLightmap ignore the lightmap numbers of the faces.
  if (Dedicated_server) {
    Level_lightmap_count = 0;
    return;
  }
  if (!Lightmap_entries) LevelBadData("no lightmap entry pool");
  if (Level_load.num_pages || Level_lightmap_count) LevelBadData("second lightmap chunk");
  int n = r.count("lightmap page count", MAX_LIGHTMAP_ENTRIES, 5);
  LOG_DEBUG("Reading %d unique lightmaps", n);
  // At least one element is allocated, and Level_load holds the array beyond this function.
  Level_load.pages = new uint16_t[n > 0 ? n : 1];
  // Per page its lightmap (LM_NONE when none could be made) and size.
  std::vector<uint16_t> page_handle(n, LM_NONE);
  std::vector<int> page_w(n), page_h(n);
  std::vector<uint16_t> scratch;
  for (int i = 0; i < n; i++) {
    // More than four pages are needed for n / 5 not to be zero. The pages count as the first half
    // of the chunk's progress, the entries as the second.
    if (n > 4 && i % (n / 5) == 0) LevelProgressAt(chunk_start + (i * (chunk_size / n)) / 2, "LMAP");
    int w = r.i16(), h = r.i16();
    if (w < 0 || h < 0 || w > MAX_LIGHTMAP_SIZE || h > MAX_LIGHTMAP_SIZE)
      LevelBadData("lightmap page size " + std::to_string(w) + "x" + std::to_string(h));
    uint16_t handle = lm_AllocLightmap(w, h);
    uint16_t* texels = lm_GetPixels(handle);
    if (!texels) {
      // No lightmap could be made: the texels are still read so that the rest stays in step.
      LOG_WARNING("NOT ENOUGH MEMORY FOR LIGHTMAP!");
      lm_ReleaseLightmap(handle);
      handle = LM_NONE;
      scratch.resize(static_cast<size_t>(w) * h);
      texels = scratch.data();
    } else {
      // Only pages that were really made are listed here, so num_pages can be less than n;
      // page_handle keeps the numbering of the file.
      Level_load.pages[Level_load.num_pages++] = handle;
    }
    page_handle[i] = handle;
    page_w[i] = w;
    page_h[i] = h;
    DecodeWords(r, texels, w * h);
  }
  // An entry takes 33 bytes, or 37 from version 91 on, where its x and y in the page are added.
  int count = r.count("lightmap count", LEVEL_LIGHTMAP_MAP_SIZE, r.version >= 91 ? 37 : 33);
  Level_lightmap_count = count;
  // Entries skipped below because their page is missing keep this value.
  for (int i = 0; i < count; i++) Level_lightmap_map[i] = LME_NONE;
  for (int i = 0; i < count; i++) {
    if (count >= 50 && i % (count / 50) == 0)
      LevelProgressAt(chunk_start + chunk_size / 2 + i * ((chunk_size / 2) / count), "LMAP");
    int page = r.i16();
    int w = r.u16(), h = r.u16();
    uint8_t type = r.u8();
    int x = 0, y = 0;
    if (r.version >= 91) {
      x = r.u16();
      y = r.u16();
    }
    uint8_t xs = r.u8(), ys = r.u8();
    vector ul = r.vec(), normal = r.vec();
    if (page < 0 || page >= n) LevelBadData("lightmap page number " + std::to_string(page));
    if (page_handle[page] == LM_NONE) continue;  // its page could not be made
    // Only the low byte of each value counts, as the entry's fields are bytes: 300 becomes 44. The
    // bounds test below uses the reduced values, which are the ones stored.
    w &= 0xFF;
    h &= 0xFF;
    x &= 0xFF;
    y &= 0xFF;
    if (x + w > page_w[page] || y + h > page_h[page]) LevelBadData("lightmap outside its page");
    int index = TakeEntry();
    lightmap_entry& e = Lightmap_entries[index];
    std::memset(static_cast<void*>(&e), 0, sizeof(e));
    e.lightmap = page_handle[page];
    e.width = static_cast<uint8_t>(w);
    e.height = static_cast<uint8_t>(h);
    e.type = type;
    e.x = static_cast<uint8_t>(x);
    e.y = static_cast<uint8_t>(y);
    e.x_spacing = xs;
    e.y_spacing = ys;
    e.upper_left = ul;
    e.normal = normal;
    // A nonzero count marks the entry as in use; ReadFaceLightmap passes over entries with a count
    // of 0 and adds one for each face.
    e.used = 1;
    e.dynamic = 0xFFFF;
    e.spec_map = -1;
    Level_lightmap_map[i] = static_cast<uint16_t>(index);
  }
}

// Reads the older form, in which each entry brings its own texels. It fills the same map and count
// as ReadNewLightmapChunk, and a level may use only one of the two.
void ReadLightmapChunk(level_reader& r, int chunk_start, int chunk_size) {
  if (Dedicated_server) {
    Level_lightmap_count = 0;
    return;
  }
  if (!Lightmap_entries) LevelBadData("no lightmap entry pool");
  if (Level_load.num_pages || Level_lightmap_count) LevelBadData("second lightmap chunk");
  int v = r.version;
  int count = r.count("lightmap count", LEVEL_LIGHTMAP_MAP_SIZE, 22);
  Level_lightmap_count = count;
  for (int i = 0; i < count; i++) Level_lightmap_map[i] = LME_NONE;
  std::vector<uint16_t> scratch;
  for (int i = 0; i < count; i++) {
    if (i % 10 == 0) LevelProgressAt(chunk_start + static_cast<int64_t>(i) * (chunk_size / count), "LMAP");
    int32_t w = r.i32(), h = r.i32();
    uint8_t type = r.u8();
    // Width and height are kept within a byte, which also bounds the texel count at 255 * 255.
    if (w < 0 || h < 0 || w > 255 || h > 255)
      LevelBadData("lightmap size " + std::to_string(w) + "x" + std::to_string(h));
    int index = AllocLightmapEntry(w, h, type, true);
    if (index < 0) LevelBadData("lightmap entry pool exhausted");
    Level_lightmap_map[i] = static_cast<uint16_t>(index);
    lightmap_entry& e = Lightmap_entries[index];
    // Versions 39 to 65 store the spacings as 4-byte numbers, all others as bytes.
    if (v <= 38 || v >= 66) {
      e.x_spacing = r.u8();
      e.y_spacing = r.u8();
    } else {
      e.x_spacing = static_cast<uint8_t>(r.trunc_i32());
      e.y_spacing = static_cast<uint8_t>(r.trunc_i32());
    }
    e.upper_left = r.vec();
    // This default remains for files before version 59, which give no normal that is used.
    e.normal = vector{0, 0, 1};
    if (v <= 57) r.skip(24);
    if (v >= 59) e.normal = r.vec();
    uint16_t* texels = lm_GetPixels(e.lightmap);
    if (!texels) {
      // Without a lightmap to write to, the texels go to a scratch buffer so that the next entry
      // is read from the right place.
      scratch.resize(static_cast<size_t>(w) * h);
      texels = scratch.data();
    }
    int n = w * h;
    if (v <= 37) {
      const uint8_t* raw = r.take(static_cast<size_t>(n) * 2);
      // Raw texels are put together low byte first, whatever the byte order of the machine.
      for (int k = 0; k < n; k++) texels[k] = static_cast<uint16_t>(raw[k * 2] | (raw[k * 2 + 1] << 8));
    } else {
      DecodeWords(r, texels, n);
    }
    // The conversion works in place and applies to raw and run-coded texels alike; from version 64
    // on they are already in the new form.
    if (v < 64)
      for (int k = 0; k < n; k++) texels[k] = ConvertOldTexel(texels[k]);
  }
}

// Resets the terrain, hands each sub-chunk to its reader with the cursor limited to that
// sub-chunk, and then rebuilds the derived data once.
void ReadTerrainChunk(level_reader& r) {
  // The sun light of the reset is wasted work when the sky sub-chunk brings every cell's colours:
  // it is only lit (from the heights held before this chunk, as a reset would) when none came.
  ResetTerrainUnlit();
  bool sky_read = false;
  size_t terr_end = r.end;
  // The sub-chunks end at TEND, or at the end of TERR when a damaged file has none.
  while (terr_end - r.pos >= 8) {
    r.end = terr_end;
    uint32_t tag = r.u32();
    size_t start = r.pos;
    // The size counts its own 4 bytes but not the tag. With the tag at 100, start is 104, and a
    // size of 20 puts the next sub-chunk at 124.
    int32_t size = r.i32();
    if (size < 4 || static_cast<size_t>(size) > terr_end - start)
      LevelBadData("terrain sub-chunk size " + std::to_string(size));
    size_t next = start + static_cast<size_t>(size);
    LevelProgressAt(static_cast<int64_t>(next), nullptr);
    // Narrowing the end keeps a sub-chunk reader from running into its neighbour; the loop widens
    // it again before the next tag.
    r.end = next;
    bool done = false;
    if (tag == 0x48524554u)
      ReadTerrainHeights(r);  // TERH
    else if (tag == 0x4D544554u)
      ReadTerrainTextureChunk(r);  // TETM
    else if (tag == 0x594B5354u) {
      ReadTerrainSkyChunk(r);  // TSKY
      sky_read = true;
    } else if (tag == 0x444E4554u)
      done = true;  // TEND
    // The cursor goes to the stated end however much was read, so unknown tags are skipped and
    // leftover bytes do no harm.
    r.pos = next;
    if (done) break;
  }
  // The caller gets its cursor back with the end of the whole terrain chunk.
  r.end = terr_end;
  if (!sky_read) {
    ComputeTerrainNormals();
    LightTerrainFromSun();
  }
  // These steps wait until after the loop, since they need the final heights and the sub-chunks
  // may come in any order.
  BuildMinMaxTerrain();
  ComputeTerrainNormals();
  UpdateTerrainLightmaps();
}
