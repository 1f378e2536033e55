// Fuzz target of the saved-game block readers (the translation tables, the level-state blocks, the
// objects and the player): the first byte picks the reader, the rest is its block, read into a
// small level built in code with its objects.
// A reader answers one of its codes; a block it accepts leaves the level within its limits, and
// the level then writes a block that reads back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/cfile.h"
#include "savegame/save_blocks.h"
#include "savegame/save_xlate.h"
#include "savegame/tests/save_level_fixture.h"
#include "tests/fuzz/fuzz_cfile.h"
#include "tests/fuzz/fuzz_input.h"
#include "world/terrain.h"

namespace {

struct block {
  void (*write)(CFILE*);
  int (*read)(CFILE*);
};
const block k_blocks[] = {
    {SGSXlateTables, LGSXlateTables},
    {SGSWeather, LGSWeather},
    {SGSActiveDoorways, LGSActiveDoorways},
    {SGSRooms, LGSRooms},
    {SGSTriggers, LGSTriggers},
    {SGSMatcens, LGSMatcens},
    {SGSVisEffects, LGSVisEffects},
    {SGSSpew, LGSSpew},
    {SGSObjects, [](CFILE* f) { return LGSObjects(f, 2); }},
    {SGSPlayers, LGSPlayers},
};

// Every object in use lies in the list of its room or cell, with kinds the table runs.
void check_objects() {
  int listed = 0, in_use = 0;
  auto walk = [&](int head, int32_t room) {
    for (int i = head, n = 0; i != -1; i = Objects[i].next, n++) {
      if (i < 0 || i >= MAX_OBJECTS || n > MAX_OBJECTS || Objects[i].room != room) abort();
      listed++;
    }
  };
  for (int r = 0; r < MAX_ROOMS; r++) walk(Room_table[r].objects, r);
  for (const object& o : Objects) {
    if (o.type == OBJ_NONE) continue;
    in_use++;
    if (ROOMNUM_OUTSIDE(o.room)) {
      // Count each cell's list once, from its first object.
      if (Terrain_cells[CELLNUM(o.room)].objects == &o - Objects) walk(&o - Objects, o.room);
    } else if (o.room < 0 || o.room > Highest_room_index || !Room_table[o.room].used) {
      abort();
    }
    if (o.render_type == RT_POLYOBJ && o.model_num >= MAX_POLY_MODELS) abort();
  }
  if (listed != in_use) abort();
}

int Read(const block& b, const void* data, size_t size) {
  static const uint8_t none = 0;
  CFILE* f = cf_OpenMemory(size ? data : &none, static_cast<int>(size), "block");
  if (!f) abort();
  const int result = b.read(f);
  cf_Close(f);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::string& dir = ks_fuzz::work_dir();
  const block& b = k_blocks[data[0] % std::size(k_blocks)];
  if (!ks_save_fixture::BuildLevel(0)) abort();
  ks_save_fixture::BuildObjects(0);
  // Stored numbers as they stand, so translated values are the stored ones.
  for (int i = 0; i < SAVE_XLATE_SIZE; i++) save_xlate[i] = 0;
  for (int i = 0; i < ks_save_fixture::TABLE_SLOTS; i++)
    for (int range : {XLATE_TEXTURES, XLATE_DOORS, XLATE_GENERIC, XLATE_MODELS, XLATE_SHIPS, XLATE_WEAPONS})
      save_xlate[range + i] = static_cast<uint16_t>(i);
  const int result = Read(b, data + 1, size - 1);
  if (result != 0 && result != 2 && result != 5 && result != 6) abort();
  if (Restore_in_progress) abort();
  // The rooms reader empties the object lists for the objects reader that follows it.
  if (b.write == SGSObjects || b.write == SGSPlayers) check_objects();
  if (Num_active_doorways < 0 || Num_active_doorways > MAX_ACTIVE_DOORWAYS) abort();
  for (int r = 0; r <= Highest_room_index; r++) {
    const room& rp = Room_table[r];
    if (!rp.used) continue;
    for (int f = 0; f < rp.num_faces; f++)
      if (rp.faces[f].texture < 0 || rp.faces[f].texture >= MAX_TEXTURES) abort();
    if (rp.doorway && (rp.doorway->door < 0 || rp.doorway->door >= MAX_DOORS)) abort();
    if ((rp.flags & RF_DOOR) && !rp.doorway) abort();
  }
  for (int i = 0; i <= Highest_vis_effect_index; i++) {
    const vis_effect& v = Vis_effects[i];
    if (v.type != VIS_NONE && (v.id > FB_MASS_TRAIL_LARGE || (v.room != -1 && !VisEffectRoomValid(v.room)))) abort();
  }
  if (result == 0 && b.read != LGSXlateTables) {
    // What was taken writes a block that the same level takes again.
    const std::string saved = ks_fuzz::save_through_cfile(dir + "/block-out.bin", b.write);
    if (b.read == LGSVisEffects) VisEffectDeleteAll();
    if (Read(b, saved.data(), saved.size()) != 0) abort();
  }
  VisEffectDeleteAll();
  return 0;
}
