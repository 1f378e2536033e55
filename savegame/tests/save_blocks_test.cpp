// The saved-game blocks of the level state: the translation tables, weather, active doorways,
// rooms, triggers, matcens, visual effects and spewers written from a played level and read into
// a fresh one, in the same and in a rotated table order; golden bytes of the tables; the refusals
// of damaged blocks; and a seeded mutation run per reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "objects/object.h"
#include "savegame/save_blocks.h"
#include "savegame/save_xlate.h"
#include "savegame/tests/save_level_fixture.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

using namespace ks_save_fixture;

using Writer = void (*)(CFILE*);
using Reader = int (*)(CFILE*);

struct Block {
  const char* name;
  Writer write;
  Reader read;
};
const Block k_blocks[] = {
    {"xlate", SGSXlateTables, LGSXlateTables},
    {"weather", SGSWeather, LGSWeather},
    {"doorways", SGSActiveDoorways, LGSActiveDoorways},
    {"rooms", SGSRooms, LGSRooms},
    {"triggers", SGSTriggers, LGSTriggers},
    {"matcens", SGSMatcens, LGSMatcens},
    {"vis", SGSVisEffects, LGSVisEffects},
    {"spew", SGSSpew, LGSSpew},
};

// The level's state with table numbers as names, so states under two table orders compare.
struct RoomState {
  uint32_t flags;
  int pulse_time, pulse_offset;
  float wind[3], last_render, fog_depth, fog[3], value;
  std::vector<std::string> face_textures;
  std::vector<int> face_flags, portal_flags;
  int door_state = -1, door_flags = -1, keys = -1, active = -2, sound = 0;
  float position = -1, target = -1;
  std::string door_kind;
  bool operator==(const RoomState&) const = default;
};
struct LevelState {
  std::vector<uint8_t> automap;
  std::vector<RoomState> rooms;
  std::vector<std::pair<int, int>> triggers;
  std::vector<int> active;
  std::vector<uint8_t> weather;
  std::vector<std::string> effects;  // images with the room links cleared, sorted
  std::vector<std::string> spewers;  // slot number and image
  std::string matcens;               // the records as written
  bool operator==(const LevelState&) const = default;
};

LevelState Capture(const ks_test::TempDir& dir) {
  LevelState s;
  s.automap.assign(Automap_visited, Automap_visited + AUTOMAP_ROOMS);
  for (int r = 0; r <= Highest_room_index; r++) {
    const room& rp = Room_table[r];
    RoomState rs{};
    if (rp.used) {
      rs.flags = rp.flags;
      rs.pulse_time = rp.pulse_time;
      rs.pulse_offset = rp.pulse_offset;
      rs.wind[0] = rp.wind.x, rs.wind[1] = rp.wind.y, rs.wind[2] = rp.wind.z;
      rs.last_render = rp.last_render_time;
      rs.fog_depth = rp.fog_depth;
      for (int c = 0; c < 3; c++) rs.fog[c] = rp.fog_color[c];
      rs.value = rp.damage;
      for (int f = 0; f < rp.num_faces; f++) {
        rs.face_textures.push_back(Textures[rp.faces[f].texture].name);
        rs.face_flags.push_back(rp.faces[f].flags);
      }
      for (int p = 0; p < rp.num_portals; p++) rs.portal_flags.push_back(rp.portals[p].flags);
      if (const doorway* dw = rp.doorway) {
        rs.door_state = dw->state, rs.door_flags = dw->flags, rs.keys = dw->keys_needed;
        rs.active = dw->active_index, rs.sound = dw->sound, rs.position = dw->position, rs.target = dw->target;
        rs.door_kind = Doors[dw->door].name;
      }
    }
    s.rooms.push_back(rs);
  }
  for (int t = 0; t < Num_triggers; t++) s.triggers.emplace_back(Triggers[t].flags, Triggers[t].activators);
  s.active.assign(Active_doorways, Active_doorways + Num_active_doorways);
  uint8_t w[WEATHER_IMAGE_SIZE];
  WeatherPack(Weather, w);
  s.weather.assign(w, w + sizeof w);
  for (int i = 0; i <= Highest_vis_effect_index; i++) {
    if (Vis_effects[i].type == VIS_NONE) continue;
    uint8_t image[VIS_EFFECT_IMAGE_SIZE];
    VisEffectPack(Vis_effects[i], image);
    memset(image + 74, 0, 4);
    s.effects.emplace_back(reinterpret_cast<char*>(image), sizeof image);
  }
  std::sort(s.effects.begin(), s.effects.end());
  for (int i = 0; i < MAX_SPEWERS; i++) {
    if (!Spew_table[i].in_use) continue;
    uint8_t image[SPEWER_IMAGE_SIZE];
    SpewerPack(Spew_table[i], image);
    s.spewers.push_back(std::to_string(i) + std::string(reinterpret_cast<char*>(image), sizeof image));
  }
  s.matcens = WriteBytes(dir.file("block.bin"), SGSMatcens);
  return s;
}

// Every effect in a room's list is in that room, and every effect in a mine room is in its list.
void ExpectEffectListsWhole() {
  int listed = 0, in_rooms = 0;
  for (int r = 0; r <= Highest_room_index; r++) {
    int prev = -1;
    for (int v = Room_table[r].vis_effects; v != -1; v = Vis_effects[v].next) {
      ASSERT_EQ(Vis_effects[v].room, r);
      ASSERT_EQ(Vis_effects[v].prev, prev);
      prev = v;
      listed++;
    }
  }
  for (int i = 0; i <= Highest_vis_effect_index; i++)
    if (Vis_effects[i].type != VIS_NONE && Vis_effects[i].room >= 0) in_rooms++;
  EXPECT_EQ(listed, in_rooms);
}

class SaveBlocks : public ::testing::Test {
 protected:
  void TearDown() override {
    VisEffectDeleteAll();
    SpewInit();
    DestroyAllMatcens();
    InitTriggers();
    ResetWeather();
    Num_active_doorways = 0;
    ks_test::ClearKitRooms();
    ClearTables();
    memset(Automap_visited, 0, sizeof Automap_visited);
  }

  // All blocks of the played level in file order.
  std::string SaveAll() {
    return WriteBytes(dir_.file("block.bin"), [](CFILE* f) {
      for (const Block& b : k_blocks) b.write(f);
    });
  }
  // Reads them all in order; the first refusal, or 0.
  static int LoadAll(const std::string& bytes) {
    static const char none = 0;
    CFILE* f = cf_OpenMemory(bytes.empty() ? &none : bytes.data(), static_cast<int>(bytes.size()), "save");
    int result = 0;
    for (const Block& b : k_blocks)
      if ((result = b.read(f)) != 0) break;
    const bool at_end = cf_AtEnd(f);
    cf_Close(f);
    EXPECT_TRUE(result != 0 || at_end);
    return result;
  }

  ks_test::TempDir dir_;
};

// The played level comes back whole into a fresh level, in the table order it was saved with and
// in a rotated one (a reordered add-on table): every texture, door kind and matcen texture keeps
// its name.
TEST_F(SaveBlocks, RoundTripInSameAndRotatedTableOrder) {
  for (int rotate : {0, 3}) {
    SCOPED_TRACE(rotate);
    ASSERT_TRUE(BuildLevel(0));
    PlayLevel(0);
    const std::string saved = SaveAll();
    const LevelState played = Capture(dir_);
    ASSERT_EQ(played.effects.size(), 4u);
    ASSERT_EQ(played.rooms[DOOR_ROOM].door_kind, "Hatch 2");

    ASSERT_TRUE(BuildLevel(rotate));
    Matcens[0]->SetMaxProduced(9);  // what the fresh level's own matcens hold must not leak through
    const LevelState fresh = Capture(dir_);
    ASSERT_FALSE(fresh == played);
    ASSERT_EQ(LoadAll(saved), 0);
    const LevelState loaded = Capture(dir_);
    EXPECT_EQ(loaded.automap, played.automap);
    for (size_t r = 0; r < played.rooms.size(); r++) EXPECT_EQ(loaded.rooms[r], played.rooms[r]) << "room " << r;
    EXPECT_EQ(loaded.triggers, played.triggers);
    EXPECT_EQ(loaded.active, played.active);
    EXPECT_EQ(loaded.weather, played.weather);
    EXPECT_EQ(loaded.effects, played.effects);
    EXPECT_EQ(loaded.spewers, played.spewers);
    EXPECT_EQ(Spew_count, 1);
    ExpectEffectListsWhole();
    // The matcen texture went through the texture range: same name, rotated slot.
    EXPECT_EQ(Matcens[1]->GetEffectTexture(), Slot(6, rotate));
    EXPECT_EQ(Matcens[1]->GetMaxProduced(), 5);
    EXPECT_EQ(Matcens[0]->GetMaxProduced(), 0);
    // The door room's kind, by number, is the rotated slot of its name.
    EXPECT_EQ(Room_table[DOOR_ROOM].doorway->door, Slot(2, rotate));
    // Saving the loaded level again gives the same bytes when the order is the saved one.
    if (rotate == 0) EXPECT_EQ(SaveAll(), saved);
  }
}

// The translation array: each range maps stored numbers to the running entries of the same names;
// numbers past a stored table's count and unknown names give 0; fireball images go by name.
TEST_F(SaveBlocks, TranslationArrayMapsByName) {
  ASSERT_TRUE(BuildLevel(0));
  const std::string saved = WriteBytes(dir_.file("block.bin"), SGSXlateTables);
  InstallTables(5);
  snprintf(Textures[Slot(4, 5)].name, sizeof Textures[0].name, "Renamed");
  memset(save_xlate, 0xff, sizeof save_xlate);
  ASSERT_EQ(ReadBytes(saved, LGSXlateTables), 0);
  const struct {
    int range, size;
  } ranges[] = {{XLATE_GENERIC, XLATE_GENERIC_SIZE}, {XLATE_MODELS, XLATE_MODELS_SIZE},
                {XLATE_DOORS, XLATE_DOORS_SIZE},     {XLATE_SHIPS, XLATE_SHIPS_SIZE},
                {XLATE_WEAPONS, XLATE_WEAPONS_SIZE}, {XLATE_TEXTURES, XLATE_TEXTURES_SIZE}};
  for (const auto& r : ranges) {
    for (int i = 0; i < NAMED; i++) {
      const int want = r.range == XLATE_TEXTURES && i == 4 ? 0 : Slot(i, 5);
      EXPECT_EQ(SaveXlate(r.range, r.size, Slot(i, 0)), want) << r.range << " " << i;
    }
    EXPECT_EQ(SaveXlate(r.range, r.size, NAMED + 2), 0);
    EXPECT_EQ(SaveXlate(r.range, r.size, -1), -1);
    EXPECT_EQ(SaveXlate(r.range, r.size, r.size), -1);
  }
  for (int b = 0; b < XLATE_BITMAPS_SIZE; b++) ASSERT_EQ(save_xlate[XLATE_BITMAPS + b], 0);
}

// The bytes of the tables for a small set of entries, checked against Python's struct packing of
// the format: six counts with their names (a free entry below the highest as an empty name), the
// fireball list and its end.
TEST_F(SaveBlocks, XlateTablesGoldenBytes) {
  ClearTables();
  Object_info[0].type = 2;
  strcpy(Object_info[0].name, "Drone");
  Object_info[2].type = 7;
  strcpy(Object_info[2].name, "Shield");
  Poly_models[1].used = 1;
  strcpy(Poly_models[1].name, "drone.oof");
  Ships[0].used = 1;
  strcpy(Ships[0].name, "Zede-DI");
  Weapons[0].used = 1;
  strcpy(Weapons[0].name, "Laser");
  Textures[3].in_use = 1;
  strcpy(Textures[3].name, "Rock");
  const std::string bytes = WriteBytes(dir_.file("block.bin"), SGSXlateTables);
  const std::string path = dir_.file("golden.bin");
  dir_.write("golden.bin", bytes);
  const std::string program = R"(
import struct, sys
def s(t): return t.encode() + b'\0'
want = (struct.pack('<h', 3) + s('Drone') + s('') + s('Shield')
        + struct.pack('<h', 2) + s('') + s('drone.oof')
        + struct.pack('<h', 0)
        + struct.pack('<h', 1) + s('Zede-DI')
        + struct.pack('<h', 1) + s('Laser')
        + struct.pack('<h', 4) + s('') + s('') + s('') + s('Rock')
        + struct.pack('<h', -1) + b'\0')
got = open(sys.argv[1] if len(sys.argv) > 1 else 'golden.bin', 'rb').read()
sys.exit(0 if got == want else 1)
)";
  const ks_test::ProcessResult result = ks_test::run_python(program, dir_.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

// Little-endian bytes for hand-made blocks.
struct B {
  std::string s;
  B& u8(int v) { return s.push_back(static_cast<char>(v)), *this; }
  B& i16(int v) { return raw(static_cast<int16_t>(v)); }
  B& i32(int64_t v) { return raw(static_cast<int32_t>(v)); }
  B& f32(float v) { return raw(v); }
  B& str(const char* t) { return s.append(t, strlen(t) + 1), *this; }
  B& zeros(int n) { return s.append(static_cast<size_t>(n), '\0'), *this; }
  B& bytes(const uint8_t* p, int n) {
    return s.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n)), *this;
  }
  template <class T>
  B& raw(T v) {
    return s.append(reinterpret_cast<const char*>(&v), sizeof v), *this;
  }
};

// The older 108-byte effect record is told apart by its type byte and room, and its fields land
// where the 104-byte record keeps them.
TEST_F(SaveBlocks, LegacyVisEffectRecord) {
  ASSERT_TRUE(BuildLevel(0));
  uint8_t old[VIS_EFFECT_LEGACY_IMAGE_SIZE] = {};
  auto put = [&](int at, auto v) { memcpy(old + at, &v, sizeof v); };
  old[0] = VIS_FIREBALL;
  old[1] = 12;                                                 // id
  put(4, 10.0f), put(8, 11.0f), put(12, 12.0f);                // position
  put(16, 1.0f), put(20, 2.0f), put(24, 3.0f);                 // velocity
  put(28, 4.0f), put(32, 0.5f), put(36, 6.0f), put(40, 7.0f);  // mass, drag, size, life left
  put(44, 8.0f), put(48, 9.0f);                                // life time, creation time
  put(52, int32_t{3});                                         // room
  put(56, uint16_t{0x20});                                     // flags
  put(60, uint32_t{0x1234});                                   // physics flags
  old[64] = 1;                                                 // movement kind
  put(66, int16_t{77}), put(68, uint16_t{0x8001});             // custom handle, lighting colour
  put(72, uint32_t{5}), put(76, uint32_t{6});                  // attach handles
  put(80, uint16_t{8}), put(82, uint16_t{9}), put(84, uint16_t{10});
  old[86] = 2, old[87] = 0, old[88] = 4, old[90] = 1;  // submodel, -, width, variant
  put(92, 20.0f), put(96, 21.0f), put(100, 22.0f);     // end point
  const std::string block = B().i16(1).bytes(old, sizeof old).s;
  ASSERT_EQ(ReadBytes(block, LGSVisEffects), 0);
  ASSERT_EQ(Num_vis_effects, 1);
  const vis_effect& v = Vis_effects[Room_table[3].vis_effects];
  EXPECT_EQ(v.type, VIS_FIREBALL);
  EXPECT_EQ(v.id, 12);
  EXPECT_EQ(v.pos.x, 10);
  EXPECT_EQ(v.pos.z, 12);
  EXPECT_EQ(v.velocity.y, 2);
  EXPECT_EQ(v.mass, 4);
  EXPECT_EQ(v.drag, 0.5f);
  EXPECT_EQ(v.size, 6);
  EXPECT_EQ(v.life_left, 7);
  EXPECT_EQ(v.life_time, 8);
  EXPECT_EQ(v.creation_time, 9);
  EXPECT_EQ(v.room, 3);
  EXPECT_EQ(v.flags, 0x20);
  EXPECT_EQ(v.phys_flags, 0x1234u);
  EXPECT_EQ(v.movement_type, 1);
  EXPECT_EQ(v.custom_handle, 77);
  EXPECT_EQ(v.lighting_color, 0x8001);
  EXPECT_EQ(v.attach_handle, 5u);
  EXPECT_EQ(v.attach_handle2, 6u);
  EXPECT_EQ(v.attach_model, 8);
  EXPECT_EQ(v.attach_vert_a, 9);
  EXPECT_EQ(v.attach_vert_b, 10);
  EXPECT_EQ(v.attach_submodel, 2);
  EXPECT_EQ(v.width, 4);
  EXPECT_EQ(v.variant, 1);
  EXPECT_EQ(v.end_pos.x, 20);
  EXPECT_EQ(v.end_pos.z, 22);
  // A 104-byte record followed by an older one: each read at its own length.
  uint8_t image[VIS_EFFECT_IMAGE_SIZE];
  VisEffectPack(v, image);
  const std::string both = B().i16(2).bytes(image, sizeof image).bytes(old, sizeof old).s;
  ASSERT_EQ(ReadBytes(both, LGSVisEffects), 0);
  EXPECT_EQ(Num_vis_effects, 3);
  ExpectEffectListsWhole();
}

// A valid rooms block of the fixture level (rotate 0), with the faults a case asks for.
struct RoomsSpec {
  int highest = 3, automap = AUTOMAP_ROOMS, room2_used = 0, room0_flags = 0, changed = 1, face = 2, texture = 1;
  float wind = 0;
  int64_t active = -1;
  int door_kind = 2;
  int door_flag_on_room0 = 0;
};
std::string RoomsBlock(const RoomsSpec& p) {
  B b;
  b.i16(p.highest).i16(p.automap).zeros(std::max(0, std::min(p.automap, 2000)));
  auto entry = [&](int r) {
    const room& rp = Room_table[r];
    b.u8(1).i32(r == 0 ? p.room0_flags | p.door_flag_on_room0 : static_cast<int32_t>(rp.flags)).u8(0).u8(0);
    b.f32(p.wind).f32(0).f32(0).f32(0).f32(100).f32(1).f32(1).f32(1).f32(0);
    if (r == 0) {
      b.i16(p.changed);
      for (int i = 0; i < std::min(p.changed, 8); i++) b.i16(p.face).i16(p.texture);
    } else {
      b.i16(0);
    }
    for (int i = 0; i < rp.num_portals; i++) b.i32(0);
    if ((r == 0 && p.door_flag_on_room0) || (r != 0 && (rp.flags & RF_DOOR)))
      b.u8(0).u8(0).u8(0).f32(0).f32(0).i32(-1).i32(p.active).i32(p.door_kind);
  };
  entry(0);
  entry(1);
  b.u8(p.room2_used);
  entry(3);
  return b.s;
}

// Damaged and hostile blocks, one reader each: the result code, and the table state afterwards
// (a refused translation or weather block changes nothing).
TEST_F(SaveBlocks, HostileLimitsAreRefused) {
  ASSERT_TRUE(BuildLevel(0));
  const std::string xlate_ok = WriteBytes(dir_.file("block.bin"), SGSXlateTables);
  ASSERT_EQ(ReadBytes(xlate_ok, LGSXlateTables), 0);
  const B six_empty = B().i16(0).i16(0).i16(0).i16(0).i16(0).i16(0);
  uint8_t weather[WEATHER_IMAGE_SIZE] = {};
  uint8_t nan_weather[WEATHER_IMAGE_SIZE] = {};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  memcpy(nan_weather + 8, &nan, 4);
  uint8_t effect[VIS_EFFECT_IMAGE_SIZE];
  ASSERT_GE(AddEffect(0, 3, 1), 0);
  VisEffectPack(Vis_effects[Room_table[0].vis_effects], effect);
  VisEffectDeleteAll();
  Room_table[0].vis_effects = -1;
  auto effect_with = [&](int at, auto v) {
    uint8_t e[VIS_EFFECT_IMAGE_SIZE];
    memcpy(e, effect, sizeof e);
    memcpy(e + at, &v, sizeof v);
    return B().i16(1).bytes(e, sizeof e).s;
  };
  uint8_t spew[SPEWER_IMAGE_SIZE] = {};
  auto spew_with = [&](int at, auto v) {
    uint8_t e[SPEWER_IMAGE_SIZE];
    memcpy(e, spew, sizeof e);
    memcpy(e + at, &v, sizeof v);
    B b;
    b.i16(1).u8(1).bytes(e, sizeof e);
    for (int i = 1; i < MAX_SPEWERS; i++) b.u8(0);
    return b.s;
  };
  auto rooms = [](auto change) {
    RoomsSpec p;
    change(p);
    return RoomsBlock(p);
  };
  const std::string matcens_ok = WriteBytes(dir_.file("block.bin"), SGSMatcens);

  const struct {
    const char* what;
    Reader read;
    std::string bytes;
    int want;
  } cases[] = {
      {"object kinds above 910", LGSXlateTables, B().i16(911).s, 2},
      {"textures above 3100", LGSXlateTables, B().i16(0).i16(0).i16(0).i16(0).i16(0).i16(3101).s, 2},
      {"bitmap handle 5000", LGSXlateTables, B(six_empty).i16(5000).str("fire").i16(-1).str("").s, 2},
      {"bitmap handle -2", LGSXlateTables, B(six_empty).i16(-2).str("fire").i16(-1).str("").s, 2},
      {"pair -1 with a name skipped", LGSXlateTables, B(six_empty).i16(-1).str("x").i16(-1).str("").s, 0},
      {"no list terminator", LGSXlateTables, B(six_empty).i16(4).str("fire").s, 2},
      {"name without its NUL", LGSXlateTables, B().i16(1).u8('D').u8('r').s, 2},
      {"table count cut", LGSXlateTables, B().u8(1).s, 2},
      {"long names kept to 63", LGSXlateTables,
       B(six_empty).i16(0).str(std::string(300, 'n').c_str()).i16(-1).str("").s, 0},
      {"weather size 40", LGSWeather, B().i32(40).bytes(weather, 40).s, 2},
      {"weather not finite", LGSWeather, B().i32(44).bytes(nan_weather, 44).s, 2},
      {"weather cut", LGSWeather, B().i32(44).bytes(weather, 30).s, 2},
      {"doorway capacity 31", LGSActiveDoorways, B().i32(31).i32(0).zeros(31 * 4).s, 2},
      {"doorway count 31", LGSActiveDoorways, B().i32(30).i32(31).zeros(30 * 4).s, 2},
      {"doorway count above capacity", LGSActiveDoorways, B().i32(1).i32(2).i32(1).s, 2},
      {"doorway count negative", LGSActiveDoorways, B().i32(30).i32(-1).zeros(30 * 4).s, 2},
      {"active room not a door room", LGSActiveDoorways, B().i32(1).i32(1).i32(0).s, 6},
      {"active room out of the table", LGSActiveDoorways, B().i32(1).i32(1).i32(5000).s, 6},
      {"doorway list cut", LGSActiveDoorways, B().i32(30).i32(1).i32(1).s, 2},
      {"rooms as saved", LGSRooms, RoomsBlock({}), 0},
      {"highest room differs", LGSRooms, rooms([](RoomsSpec& p) { p.highest = 4; }), 6},
      {"automap above 400", LGSRooms, rooms([](RoomsSpec& p) { p.automap = 401; }), 2},
      {"automap negative", LGSRooms, rooms([](RoomsSpec& p) { p.automap = -1; }), 2},
      {"unused room stored used", LGSRooms, rooms([](RoomsSpec& p) { p.room2_used = 1; }), 6},
      {"used byte 2", LGSRooms, rooms([](RoomsSpec& p) { p.room2_used = 2; }), 6},
      {"changed faces above the room's", LGSRooms, rooms([](RoomsSpec& p) { p.changed = 7; }), 6},
      {"changed faces negative", LGSRooms, rooms([](RoomsSpec& p) { p.changed = -1; }), 6},
      {"face beyond the room's", LGSRooms, rooms([](RoomsSpec& p) { p.face = 6; }), 6},
      {"texture beyond the table", LGSRooms, rooms([](RoomsSpec& p) { p.texture = 3100; }), 2},
      {"door flag without a doorway", LGSRooms, rooms([](RoomsSpec& p) { p.door_flag_on_room0 = RF_DOOR; }), 6},
      {"active index 30", LGSRooms, rooms([](RoomsSpec& p) { p.active = 30; }), 2},
      {"active index 255", LGSRooms, rooms([](RoomsSpec& p) { p.active = 255; }), 0},
      {"active index 29", LGSRooms, rooms([](RoomsSpec& p) { p.active = 29; }), 0},
      {"active index -2", LGSRooms, rooms([](RoomsSpec& p) { p.active = -2; }), 2},
      {"door kind beyond the table", LGSRooms, rooms([](RoomsSpec& p) { p.door_kind = 60; }), 2},
      {"wind not finite", LGSRooms, rooms([](RoomsSpec& p) { p.wind = std::numeric_limits<float>::infinity(); }), 2},
      {"rooms cut", LGSRooms, RoomsBlock({}).substr(0, RoomsBlock({}).size() - 10), 2},
      {"trigger count differs", LGSTriggers, B().i16(2).zeros(8).s, 6},
      {"triggers cut", LGSTriggers, B().i16(3).zeros(8).s, 2},
      {"matcen count above the level's", LGSMatcens, B().i32(3).s, 6},
      {"matcen count negative", LGSMatcens, B().i32(-1).s, 6},
      {"matcen record version 0", LGSMatcens, B().i32(1).i32(0).zeros(64).s, 2},
      {"matcen record cut", LGSMatcens, matcens_ok.substr(0, matcens_ok.size() - 3), 2},
      {"effect count negative", LGSVisEffects, B().i16(-1).s, 2},
      {"effect id above the kinds", LGSVisEffects, effect_with(101, uint8_t{53}), 2},
      {"effect position not finite", LGSVisEffects, effect_with(0, nan), 2},
      {"effect in an unused room", LGSVisEffects, effect_with(60, int32_t{2}), 2},
      {"effect cut", LGSVisEffects, effect_with(0, 1.0f).substr(0, 50), 2},
      {"effects beyond the pool are skipped", LGSVisEffects, B().i16(0).s, 0},
      {"spewer effect id 52", LGSSpew, spew_with(32, int32_t{52}), 2},
      {"spewer effect id negative", LGSSpew, spew_with(32, int32_t{-1}), 2},
      {"spewer speed not finite", LGSSpew, spew_with(72, nan), 2},
      {"spew slots cut", LGSSpew, B().i16(0).zeros(20).s, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(BuildLevel(0));
    memset(save_xlate, 0, sizeof save_xlate);
    save_xlate[XLATE_TEXTURES + 1] = 1;
    save_xlate[XLATE_DOORS + 2] = 2;
    const uint16_t sentinel = save_xlate[XLATE_TEXTURES + 1];
    const weather_state before = Weather;
    EXPECT_EQ(ReadBytes(c.bytes, c.read), c.want);
    if (c.want != 0 && c.read == LGSXlateTables) EXPECT_EQ(save_xlate[XLATE_TEXTURES + 1], sentinel);
    if (c.want != 0 && c.read == LGSWeather) EXPECT_EQ(memcmp(&before, &Weather, sizeof before), 0);
    if (c.want != 0 && c.read == LGSVisEffects) EXPECT_EQ(Num_vis_effects, 0);
    if (c.want != 0 && c.read == LGSSpew) EXPECT_FALSE(Spew_table[0].in_use);
    if (c.want != 0 && c.read == LGSTriggers) EXPECT_EQ(Triggers[0].activators, 1);
    if (c.want != 0 && c.read == LGSActiveDoorways) EXPECT_EQ(Num_active_doorways, 0);
    ExpectEffectListsWhole();
  }
}

// A played level's blocks, each mutated 10,000 times (bytes flipped, set to edge values, cut,
// repeated) and read into the level: every reader answers one of its codes and leaves the tables
// within their limits. Under the sanitizer build this is the memory check of every reader.
TEST_F(SaveBlocks, SeededMutationsPerReader) {
  ASSERT_TRUE(BuildLevel(0));
  PlayLevel(0);
  std::vector<std::string> valid;
  for (const Block& b : k_blocks) valid.push_back(WriteBytes(dir_.file("block.bin"), b.write));
  std::mt19937 rng(20261216);
  for (size_t k = 0; k < std::size(k_blocks); k++) {
    SCOPED_TRACE(k_blocks[k].name);
    int accepted = 0;
    for (int n = 0; n < 10000; n++) {
      std::string bytes = valid[k];
      MutateBytes(bytes, rng);
      const int result = ReadBytes(bytes, k_blocks[k].read);
      ASSERT_TRUE(result == 0 || result == 2 || result == 6) << result;
      accepted += result == 0;
      ASSERT_LE(Num_active_doorways, MAX_ACTIVE_DOORWAYS);
      ASSERT_GE(Num_active_doorways, 0);
      ASSERT_LE(Num_matcens, MATCENS);
      if (Num_vis_effects > 1000 || k_blocks[k].read == LGSRooms) {
        VisEffectDeleteAll();
        for (int r = 0; r < MAX_ROOMS; r++) Room_table[r].vis_effects = -1;
      }
    }
    EXPECT_GT(accepted, 0);
    // The rooms reader empties the effect lists for the effects reader that follows it.
    if (k_blocks[k].read == LGSVisEffects) ExpectEffectListsWhole();
    for (int r = 0; r <= Highest_room_index; r++) {
      const room& rp = Room_table[r];
      if (!rp.used) continue;
      for (int f = 0; f < rp.num_faces; f++) ASSERT_LT(static_cast<uint16_t>(rp.faces[f].texture), XLATE_TEXTURES_SIZE);
      if (rp.doorway) ASSERT_LT(static_cast<unsigned>(rp.doorway->door), static_cast<unsigned>(MAX_DOORS));
    }
  }
}

}  // namespace
