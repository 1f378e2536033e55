// The matcen record of level files and saved games, and the block of records they hold. Records
// come from downloaded levels and saved games: every count and length is checked before it is
// used, entries past the matcen's arrays are read and dropped, and a record that ends early raises
// the file layer's read error.
#include <algorithm>
#include <cstring>
#include <memory>

#include "files/cfile.h"
#include "objects/matcen.h"
#include "tables/object_info.h"
#include "platform/log.h"
#include "sound/sound_files.h"
#include "world/level_file.h"

namespace {

// Reads exactly n bytes or raises the read error.
void read_exact(void* buffer, int n, CFILE* file) {
  if (n <= 0) return;
  if (cf_ReadBytes(buffer, n, file) != n) cf_ThrowError(CFE_READING, file, "Matcen record cut short");
}

// The raw bytes land straight in the value, so T must be a plain type whose size and byte order
// match the record.
template <class T>
T read_value(CFILE* file) {
  T v{};
  read_exact(&v, sizeof v, file);
  return v;
}

int32_t read_i32(CFILE* file) { return read_value<int32_t>(file); }
int16_t read_i16(CFILE* file) { return read_value<int16_t>(file); }
uint8_t read_u8(CFILE* file) { return read_value<uint8_t>(file); }
float read_f32(CFILE* file) { return read_value<float>(file); }
uint32_t read_u32(CFILE* file) { return read_value<uint32_t>(file); }

vector read_vector(CFILE* file) {
  vector v;
  v.x = read_f32(file);
  v.y = read_f32(file);
  v.z = read_f32(file);
  return v;
}

void write_vector(CFILE* file, const vector& v) {
  cf_WriteFloat32(file, v.x);
  cf_WriteFloat32(file, v.y);
  cf_WriteFloat32(file, v.z);
}

// Skips n bytes by reading them (the file may be a stream without seeking).
void skip_bytes(int n, CFILE* file) {
  char scrap[256];
  while (n > 0) {
    const int piece = std::min(n, static_cast<int>(sizeof scrap));
    read_exact(scrap, piece, file);
    n -= piece;
  }
}

// Reads a name of `length` bytes; keeps at most size - 1 characters, always terminated.
void read_name(char* dest, int size, int length, CFILE* file) {
  // All `length` bytes are consumed however few fit, so the next field is read from the right
  // place. For the matcen's 32-byte name, a stored length of 41 keeps 31 bytes, puts the zero at
  // index 31 and skips 10.
  const int keep = std::min(length, size - 1);
  read_exact(dest, keep, file);
  dest[std::max(keep, 0)] = 0;
  skip_bytes(length - keep, file);
}

// A name written with its length (the terminating zero included).
void write_name(CFILE* file, const char* text) {
  // Because the zero is counted, an empty text is stored as length 1, not 0; LoadData has to
  // accept both forms for a slot without a kind.
  const int len = static_cast<int>(strlen(text)) + 1;
  cf_WriteInt16(file, static_cast<int16_t>(len));
  cf_WriteBytes(text, len, file);
}

bool kind_used(int id) { return id >= 0 && id < MAX_OBJECT_IDS && Object_info[id].type != 255; }
bool sound_used(int s) { return s >= 0 && s < MAX_SOUNDS && Sounds[s].used; }

}  // namespace

bool matcen::LoadData(CFILE* file) { return LoadData(file, Level_texture_map, MAX_LEVEL_TEXTURES); }

bool matcen::LoadData(CFILE* file, const int16_t* texture_map, int map_size) {
  if (!file) return false;
  // The version decides which fields follow: the effect texture is present from version 2 and
  // run_sound from version 3. A field the record lacks keeps the value it had before the call.
  const int32_t version = read_i32(file);
  if (version < 1 || version > MATCEN_RECORD_VERSION) return false;
  // These stored counts, not the array sizes, drive the loops below, so a record written with
  // other array sizes is still read to its end. When it has fewer entries, the remaining array
  // elements stay untouched.
  const int spawn_entries = read_i16(file);
  const int slot_entries = read_i16(file);
  const int sound_entries = read_i16(file);
  const int name_length = read_i16(file);
  if (spawn_entries < 0 || slot_entries < 0 || sound_entries < 0 || name_length < 0) return false;
  read_name(name, MATCEN_NAME_LEN, name_length, file);

  // The byte is taken as signed before clamping, so 255 counts as -1 and becomes 0, while 12
  // becomes 8.
  num_prod_types = static_cast<int8_t>(std::clamp<int>(static_cast<int8_t>(read_u8(file)), 0, MAX_PROD_TYPES));
  activation = read_u8(file);
  if (activation > MACT_PLAYER_VISIBLE_LATCH) activation = MACT_SCRIPT;
  attach_type = read_u8(file);
  if (attach_type > MATTACH_NONE) attach_type = MATTACH_NONE;
  effect_type = read_u8(file);
  if (effect_type > MEFFECT_NONE) effect_type = MEFFECT_NONE;
  if (version >= 2) {
    const int stored = read_i16(file);
    const int16_t mapped = (texture_map && stored >= 0 && stored < map_size) ? texture_map[stored] : 0;
    effect_texture = mapped < 0 ? 0 : mapped;
  }
  num_spawn_points = std::clamp(read_i32(file), 0, MAX_SPAWN_PNTS);
  attach = read_i32(file);
  create_point = read_vector(file);
  create_room = read_i32(file);
  for (int i = 0; i < spawn_entries; i++) {
    // All three values are read before the index test; skipping an entry first would leave the
    // file position inside it.
    const int32_t point = read_i32(file);
    const vector centre = read_vector(file);
    const vector normal = read_vector(file);
    if (i >= MAX_SPAWN_PNTS) continue;
    spawn_points[i] = point;
    spawn_centres[i] = centre;
    spawn_normals[i] = normal;
  }
  max_produced = read_i32(file);
  if (max_produced < -1) max_produced = -1;
  for (int i = 0; i < slot_entries; i++) {
    const int length = read_i16(file);
    // A refusal this late leaves the matcen partly filled, so the caller has to discard it, as
    // ReadMatcenBlock does.
    if (length < 0) return false;
    char kind[OBJECT_INFO_NAME_LEN];
    read_name(kind, OBJECT_INFO_NAME_LEN, length, file);
    const float time = read_f32(file);
    const int32_t weight = read_i32(file);
    const int32_t max = read_i32(file);
    if (i >= MAX_PROD_TYPES) continue;
    // Kinds are stored by name and looked up again here, so an object table in a different order
    // still yields the same kind. An empty name marks a slot without one.
    prod_id[i] = kind[0] ? FindObjectInfoByName(kind) : -1;
    prod_time[i] = time;
    prod_weight[i] = weight;
    prod_max[i] = max;
  }
  const int stored_max_alive = read_i16(file);
  // The old array is freed and the pointer cleared before the reads below can return or throw, so
  // an early exit leaves no pointer to freed memory.
  delete[] alive_handles;
  alive_handles = nullptr;
  num_alive = 0;
  max_alive = static_cast<int16_t>(std::clamp(stored_max_alive, -1, MAX_MATCEN_ALIVE));
  // The handle count is present only when the stored limit is above 0, the same condition SaveData
  // uses. A limit of 50 is held to 32, so of 40 stored handles the last 8 are read and dropped.
  if (stored_max_alive > 0) {
    const int count = read_i16(file);
    if (count < 0) return false;
    alive_handles = new int32_t[max_alive]();
    for (int i = 0; i < count; i++) {
      const int32_t handle = read_i32(file);
      if (i < max_alive) alive_handles[num_alive++] = handle;
    }
  }
  pre_prod_time = read_f32(file);
  post_prod_time = read_f32(file);
  for (int i = 0; i < sound_entries; i++) {
    const int length = read_i16(file);
    if (length < 0) return false;
    char sound[SOUND_NAME_LEN];
    read_name(sound, SOUND_NAME_LEN, length, file);
    if (i >= MAX_MATCEN_SOUNDS) continue;
    sounds[i] = length == 0 ? -1 : FindSoundName(sound);
  }
  script_scale = read_f32(file);
  phase = read_u8(file);
  if (phase > MPHASE_POST) phase = MPHASE_IDLE;
  phase_timer = read_f32(file);
  status = read_u32(file);
  num_produced = read_i32(file);
  last_prod_slot = read_i32(file);
  // The slot numbers index the prod_ arrays, so a value outside -1..7 becomes -1 (no slot) instead
  // of reaching past their ends.
  if (last_prod_slot < -1 || last_prod_slot >= MAX_PROD_TYPES) last_prod_slot = -1;
  script_time = read_f32(file);
  cur_prod_slot = read_i32(file);
  if (cur_prod_slot < -1 || cur_prod_slot >= MAX_PROD_TYPES) cur_prod_slot = -1;
  next_prod_time = read_f32(file);
  next_activation_check = read_f32(file);
  was_active = read_u8(file) != 0 ? 1 : 0;
  last_prod_handle = read_i32(file);
  for (int i = 0; i < slot_entries; i++) {
    const int32_t count = read_i32(file);
    if (i < MAX_PROD_TYPES) prod_count[i] = count;
  }
  if (version >= 3) run_sound = read_i32(file);
  return true;
}

// The record carries no field tags, so the order of writes must mirror the reads in LoadData
// exactly. A new field needs a higher MATCEN_RECORD_VERSION and a version test on the reading
// side.
bool matcen::SaveData(CFILE* file) {
  cf_WriteInt32(file, MATCEN_RECORD_VERSION);
  cf_WriteInt16(file, MAX_SPAWN_PNTS);
  cf_WriteInt16(file, MAX_PROD_TYPES);
  cf_WriteInt16(file, MAX_MATCEN_SOUNDS);
  write_name(file, name);
  cf_WriteUInt8(file, static_cast<uint8_t>(num_prod_types));
  cf_WriteUInt8(file, activation);
  cf_WriteUInt8(file, attach_type);
  cf_WriteUInt8(file, effect_type);
  cf_WriteInt16(file, effect_texture);
  cf_WriteInt32(file, num_spawn_points);
  cf_WriteInt32(file, attach);
  write_vector(file, create_point);
  cf_WriteInt32(file, create_room);
  for (int i = 0; i < MAX_SPAWN_PNTS; i++) {
    cf_WriteInt32(file, spawn_points[i]);
    write_vector(file, spawn_centres[i]);
    write_vector(file, spawn_normals[i]);
  }
  cf_WriteInt32(file, max_produced);
  for (int i = 0; i < MAX_PROD_TYPES; i++) {
    write_name(file, kind_used(prod_id[i]) ? Object_info[prod_id[i]].name : "");
    cf_WriteFloat32(file, prod_time[i]);
    cf_WriteInt32(file, prod_weight[i]);
    cf_WriteInt32(file, prod_max[i]);
  }
  cf_WriteInt16(file, max_alive);
  if (max_alive > 0) {
    // A missing array still writes a count of 0, since LoadData expects a count whenever max_alive
    // is above 0.
    const int count = alive_handles ? std::clamp<int>(num_alive, 0, max_alive) : 0;
    cf_WriteInt16(file, static_cast<int16_t>(count));
    for (int i = 0; i < count; i++) cf_WriteInt32(file, alive_handles[i]);
  }
  cf_WriteFloat32(file, pre_prod_time);
  cf_WriteFloat32(file, post_prod_time);
  for (int i = 0; i < MAX_MATCEN_SOUNDS; i++) {
    if (sound_used(sounds[i]))
      write_name(file, Sounds[sounds[i]].name);
    else
      cf_WriteInt16(file, 0);
  }
  cf_WriteFloat32(file, script_scale);
  cf_WriteUInt8(file, phase);
  cf_WriteFloat32(file, phase_timer);
  cf_WriteInt32(file, static_cast<int32_t>(status));
  cf_WriteInt32(file, num_produced);
  cf_WriteInt32(file, last_prod_slot);
  cf_WriteFloat32(file, script_time);
  cf_WriteInt32(file, cur_prod_slot);
  cf_WriteFloat32(file, next_prod_time);
  cf_WriteFloat32(file, next_activation_check);
  cf_WriteUInt8(file, was_active);
  cf_WriteInt32(file, last_prod_handle);
  for (int i = 0; i < MAX_PROD_TYPES; i++) cf_WriteInt32(file, prod_count[i]);
  cf_WriteInt32(file, run_sound);
  return true;
}

bool ReadMatcenBlock(CFILE* file, const int16_t* texture_map, int map_size) {
  // Emptying the table first lets the records fill it from index 0, and means that a null file or
  // a negative count returns with it already empty.
  DestroyAllMatcens();
  if (!file) return false;
  try {
    const int32_t count = read_i32(file);
    if (count < 0) return false;
    if (count > MAX_MATCENS)
      LOG_WARNING("%d matcens stated; only %d (the limit) are kept, the rest are dropped", count, MAX_MATCENS);
    for (int32_t i = 0; i < count; i++) {
      // The unique_ptr owns the matcen until release() hands it to the table, so a refused record,
      // a thrown error or a matcen past the limit is freed. With a count of 62 the last two are
      // read and freed, which leaves the file just past the block.
      auto m = std::make_unique<matcen>();
      if (!m->LoadData(file, texture_map, map_size)) {
        DestroyAllMatcens();
        return false;
      }
      if (Num_matcens < MAX_MATCENS) Matcens[Num_matcens++] = m.release();
    }
  } catch (cfile_error*) {
    // The rethrow passes the same error pointer on undeleted, so whoever catches it next still has
    // a valid object.
    DestroyAllMatcens();
    throw;
  }
  return true;
}

void WriteMatcenBlock(CFILE* file) {
  cf_WriteInt32(file, Num_matcens);
  for (int i = 0; i < Num_matcens; i++) Matcens[i]->SaveData(file);
}
