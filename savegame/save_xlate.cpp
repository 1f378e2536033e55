// The translation tables: writing the running program's table names and turning stored names
// back into running entry numbers.
#include "savegame/save_xlate.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "objects/object.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "savegame/save_local.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "world/door_table.h"

uint16_t save_xlate[SAVE_XLATE_SIZE];

namespace {

// Names kept of each stored name; the rest up to its NUL is skipped.
constexpr int XLATE_NAME_KEEP = 63;

// One of the six name tables, in file order.
struct name_table {
  int range;
  int size;
  bool (*used)(int i);
  const char* (*name)(int i);
};

const name_table k_tables[] = {
    {XLATE_GENERIC, XLATE_GENERIC_SIZE, [](int i) { return Object_info[i].type != 255; },
     [](int i) -> const char* { return Object_info[i].name; }},
    {XLATE_MODELS, XLATE_MODELS_SIZE, [](int i) { return Poly_models[i].used != 0; },
     [](int i) -> const char* { return Poly_models[i].name; }},
    {XLATE_DOORS, XLATE_DOORS_SIZE, [](int i) { return Doors[i].used != 0; },
     [](int i) -> const char* { return Doors[i].name; }},
    {XLATE_SHIPS, XLATE_SHIPS_SIZE, [](int i) { return Ships[i].used != 0; },
     [](int i) -> const char* { return Ships[i].name; }},
    {XLATE_WEAPONS, XLATE_WEAPONS_SIZE, [](int i) { return Weapons[i].used != 0; },
     [](int i) -> const char* { return Weapons[i].name; }},
    {XLATE_TEXTURES, XLATE_TEXTURES_SIZE, [](int i) { return Textures[i].in_use != 0; },
     [](int i) -> const char* { return Textures[i].name; }},
};

std::string folded(const char* s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

// The first used entry of each name (compared without case): one pass per table, so a load looks
// every stored name up at once instead of scanning the table per name.
std::unordered_map<std::string, int> first_entries(const name_table& t) {
  std::unordered_map<std::string, int> map;
  map.reserve(static_cast<size_t>(t.size));
  for (int i = 0; i < t.size; i++)
    if (t.used(i)) map.emplace(folded(t.name(i)), i);
  return map;
}

}  // namespace

int SaveXlate(int range, int size, int stored) {
  if (stored < 0 || stored >= size) return -1;
  return save_xlate[range + stored];
}

void SGSXlateTables(CFILE* file) {
  const int start = cf_Tell(file);
  for (const name_table& t : k_tables) {
    int highest = -1;
    for (int i = 0; i < t.size; i++)
      if (t.used(i)) highest = i;
    cf_WriteInt16(file, static_cast<int16_t>(highest + 1));
    for (int i = 0; i <= highest; i++) cf_WriteTerminatedString(file, t.used(i) ? t.name(i) : "");
  }
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    const object& obj = Objects[i];
    if (obj.type != OBJ_FIREBALL) continue;
    const int32_t image = obj.type_state.fireball.fireball_image;
    if (image < 0 || image >= MAX_BITMAPS) continue;
    cf_WriteInt16(file, static_cast<int16_t>(image));
    cf_WriteTerminatedString(file, GameBitmaps[image].name);
  }
  cf_WriteInt16(file, -1);
  cf_WriteTerminatedString(file, "");
  LOG_DEBUG("%s = %d bytes", "Xlate save", cf_Tell(file) - start);
}

int LGSXlateTables(CFILE* file) {
  const int start = cf_Tell(file);
  save_reader in{file};
  // Decoded apart and committed whole: a refused file leaves the array as it was.
  static uint16_t scratch[SAVE_XLATE_SIZE];
  memset(scratch, 0, sizeof scratch);
  char name[XLATE_NAME_KEEP + 1];
  for (const name_table& t : k_tables) {
    const int count = in.i16();
    if (!in.ok() || count > t.size) return LGS_BAD_SIZE;
    if (count < 1) continue;
    const auto entries = first_entries(t);
    for (int i = 0; i < count; i++) {
      if (!in.string(name, sizeof name)) return LGS_BAD_SIZE;
      if (!name[0]) continue;
      const auto found = entries.find(folded(name));
      if (found != entries.end()) scratch[t.range + i] = static_cast<uint16_t>(found->second);
    }
  }
  for (;;) {
    const int handle = in.i16();
    if (!in.string(name, sizeof name)) return LGS_BAD_SIZE;
    if (handle == -1) {
      if (!name[0]) break;
      continue;
    }
    if (handle < 0 || handle >= XLATE_BITMAPS_SIZE) return LGS_BAD_SIZE;
    const int running = bm_FindBitmapByName(name);
    scratch[XLATE_BITMAPS + handle] = static_cast<uint16_t>(running < 0 ? 0 : running);
  }
  memcpy(save_xlate, scratch, sizeof scratch);
  LOG_DEBUG("%s = %d bytes", "Xlate load", cf_Tell(file) - start);
  return LGS_OK;
}
