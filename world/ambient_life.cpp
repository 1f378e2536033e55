// The ambient-life table: reset, the LIFE chunk reader and writer, and the random draw of counts.
#include "world/ambient_life.h"

#include <cstring>

#include "files/cfile.h"
#include "common/game_time.h"
#include "tables/object_info.h"
#include "platform/gamerand.h"

// Keeps a six-slot table of ambient creature settings and moves it to and from a level file. A
// static initializer empties the table at startup, after which a chunk read or the setter fills
// it. Setting a field clamps the slot's limits and redraws its count, while a full randomize also
// drops node lists and restamps times. Files identify creatures by name, so the numbers in the
// table are looked up afresh on each read.
ambient_life AmbientLifeTable;

namespace {

// Empty at program start.
const bool g_table_reset = (ResetAmbientLife(), true);

bool ValidSlot(int slot) { return slot >= 0 && slot < MAX_AL_TYPES; }

// The name of an object-info record in use, "" when the number names none.
const char* AmbientKindName(int type) {
  if (type < 0 || type >= MAX_OBJECT_IDS || Object_info[type].type == OBJECT_INFO_TYPE_FREE) return "";
  return Object_info[type].name;
}

}  // namespace

void ResetAmbientLife() {
  ambient_life& t = AmbientLifeTable;
  std::memset(static_cast<void*>(&t), 0, sizeof(t));
  // Zero passes the range check for an object-info number, so an empty slot needs -1.
  for (int32_t& type : t.type) type = -1;
}

void RandomizeAmbientLifeSlot(int slot) {
  if (!ValidSlot(slot)) return;
  ambient_life& t = AmbientLifeTable;
  auto spread = static_cast<int8_t>(t.max[slot] - t.min[slot]);
  // The remainder stays below the spread: min 2 and max 5 give 2 to 4, never 5. Equal limits give
  // max and avoid a modulo by zero.
  if (spread > 0)
    t.count[slot] = static_cast<uint8_t>(t.min[slot] + game_rand() % spread);
  else
    t.count[slot] = t.max[slot];
}

void RandomizeAmbientLife() {
  for (int i = 0; i < MAX_AL_TYPES; i++) {
    RandomizeAmbientLifeSlot(i);
    AmbientLifeTable.num_nodes[i] = 0;
    AmbientLifeTable.time[i] = Game_time;
  }
}

int32_t GetAmbientLifeValue(int slot, int selector) {
  if (!ValidSlot(slot)) return 0;
  const ambient_life& t = AmbientLifeTable;
  switch (selector) {
    case ALI_TYPE: return t.type[slot];
    case ALI_TOTAL: return t.total[slot];
    case ALI_MAX: return t.max[slot];
    case ALI_MIN: return t.min[slot];
    case ALI_FLAGS: return t.flags[slot];
    default: return 0;
  }
}

void SetAmbientLifeValue(int slot, int selector, int32_t value) {
  if (!ValidSlot(slot)) return;
  ambient_life& t = AmbientLifeTable;
  // Only the low byte survives, before any clamp: 300 becomes 44. The type alone keeps all 32
  // bits.
  auto byte = static_cast<uint8_t>(value);
  switch (selector) {
    case ALI_TYPE: t.type[slot] = value; break;
    case ALI_TOTAL: t.total[slot] = byte; break;
    case ALI_MAX: t.max[slot] = byte; break;
    case ALI_MIN: t.min[slot] = byte; break;
    case ALI_FLAGS: t.flags[slot] = byte; break;
    default: return;
  }
  // Order matters, as each limit is cut to the one just settled. With max 8 and min 6, setting
  // total to 4 pulls both down to 4.
  if (t.total[slot] > MAX_AL_NODES) t.total[slot] = MAX_AL_NODES;
  if (t.max[slot] > t.total[slot]) t.max[slot] = t.total[slot];
  if (t.min[slot] > t.max[slot]) t.min[slot] = t.max[slot];
  RandomizeAmbientLifeSlot(slot);
}

void ReadAmbientLifeChunk(CFILE* file) {
  ambient_life& t = AmbientLifeTable;
  // A leading value below 1 leaves the table as it was, not emptied.
  if (cf_ReadInt32(file) < 1) return;
  for (int i = 0; i < MAX_AL_TYPES; i++) {
    int len = cf_ReadInt16(file);
    char name[AL_NAME_BUFFER];
    int kept = 0;
    for (int n = 0; n < len; n++) {
      int c = cf_ReadChar(file);
      if (c < 0) break;
      // Surplus bytes are still consumed, so the fields after the name stay aligned.
      if (kept < AL_NAME_BUFFER - 1) name[kept++] = static_cast<char>(c);
    }
    name[kept] = '\0';
    t.type[i] = FindObjectInfoByName(name);
    t.total[i] = cf_ReadUInt8(file);
    t.flags[i] = cf_ReadUInt8(file);
    t.min[i] = cf_ReadUInt8(file);
    t.max[i] = cf_ReadUInt8(file);
    t.count[i] = cf_ReadUInt8(file);
    t.time[i] = cf_ReadFloat32(file);
  }
  for (int i = 0; i < MAX_AL_TYPES; i++) {
    int n = cf_ReadUInt8(file);
    t.num_nodes[i] = static_cast<uint8_t>(n < MAX_AL_NODES ? n : MAX_AL_NODES);
    // Runs to the stored count, not the clamped one: of 140 nodes, 130 are kept and 10 skipped.
    for (int k = 0; k < n; k++) {
      int32_t node = cf_ReadInt32(file);
      if (k < MAX_AL_NODES) t.nodes[i][k] = node;
    }
  }
}

void SaveAmbientLife(CFILE* file) {
  const ambient_life& t = AmbientLifeTable;
  cf_WriteInt32(file, 1);
  for (int i = 0; i < MAX_AL_TYPES; i++) {
    const char* name = AmbientKindName(t.type[i]);
    // At most 255 bytes plus the zero, which fills the reader's buffer exactly.
    size_t len = strnlen(name, AL_NAME_BUFFER - 1);
    cf_WriteInt16(file, static_cast<int16_t>(len + 1));
    if (len) cf_WriteBytes(name, static_cast<int>(len), file);
    cf_WriteUInt8(file, 0);
    cf_WriteUInt8(file, t.total[i]);
    cf_WriteUInt8(file, t.flags[i]);
    cf_WriteUInt8(file, t.min[i]);
    cf_WriteUInt8(file, t.max[i]);
    cf_WriteUInt8(file, t.count[i]);
    cf_WriteFloat32(file, t.time[i]);
  }
  for (int i = 0; i < MAX_AL_TYPES; i++) {
    int n = t.num_nodes[i] < MAX_AL_NODES ? t.num_nodes[i] : MAX_AL_NODES;
    cf_WriteUInt8(file, static_cast<uint8_t>(n));
    for (int k = 0; k < n; k++) cf_WriteInt32(file, t.nodes[i][k]);
  }
}
