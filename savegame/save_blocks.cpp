// The level-state blocks: weather, active doorways, rooms, triggers, matcens, visual effects and
// spewers, written from the running level and read back into a freshly loaded one.
#include "savegame/save_blocks.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "files/cfile.h"
#include "objects/matcen.h"
#include "objects/spew.h"
#include "objects/vis_effect.h"
#include "platform/log.h"
#include "savegame/save_local.h"
#include "savegame/save_xlate.h"
#include "telcom/telcom.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/trigger.h"
#include "world/weather_state.h"

namespace {

// A room entry decoded apart from the room, committed when whole.
struct room_entry {
  // Kept as stored. Its RF_DOOR bit alone decides whether `door` below was filled and gets
  // committed.
  uint32_t flags;
  uint8_t pulse_time, pulse_offset;
  vector wind;
  // `value` ends up in the room's damage; the fog colour is held as three floats in the order
  // SGSRooms writes them.
  float last_render_time, fog_depth, fog_color[3], value;
  std::vector<std::pair<int, int>> faces;  // face number, running texture
  std::vector<int32_t> portal_flags;
  doorway door;
};

// Reads room r's entry (its used byte already read as 1): LGS_OK with `e` filled, or the refusal.
int read_room_entry(save_reader& in, const room& rp, room_entry& e) {
  // The fields carry no tags, so the reads must follow SGSRooms member by member; a field added
  // there without its twin here shifts everything after it. The room itself is not touched:
  // refusals can come at many points below, and only LGS_OK lets the caller commit.
  e.flags = static_cast<uint32_t>(in.i32());
  e.pulse_time = in.u8();
  e.pulse_offset = in.u8();
  e.wind = read_vector(in);
  e.last_render_time = in.f32();
  e.fog_depth = in.f32();
  for (float& c : e.fog_color) c = in.f32();
  e.value = in.f32();
  if (!finite(e.wind) || !std::isfinite(e.last_render_time) || !std::isfinite(e.fog_depth) ||
      !std::isfinite(e.fog_color[0]) || !std::isfinite(e.fog_color[1]) || !std::isfinite(e.fog_color[2]) ||
      !std::isfinite(e.value))
    return LGS_BAD_SIZE;
  // A read past the end hands back zeros, which pass the finite tests above, so the cut is asked
  // for separately before the count is used.
  const int changed = in.i16();
  if (!in.ok()) return LGS_BAD_SIZE;
  if (changed < 0 || changed > rp.num_faces) {
    LOG_WARNING("savegame: %d changed faces stored for a room of %d faces.", changed, rp.num_faces);
    return LGS_NOT_THIS_LEVEL;
  }
  // LGSRooms hands in the same entry for each room, so the faces of the room before must go; the
  // portal flags are resized and overwritten instead.
  e.faces.clear();
  for (int i = 0; i < changed; i++) {
    const int face = in.i16();
    const int texture = SaveXlate(XLATE_TEXTURES, XLATE_TEXTURES_SIZE, in.i16());
    if (!in.ok()) return LGS_BAD_SIZE;
    if (face < 0 || face >= rp.num_faces) {
      LOG_WARNING("savegame: face %d stored for a room of %d faces.", face, rp.num_faces);
      return LGS_NOT_THIS_LEVEL;
    }
    // A negative translation means this program has no such texture. The cut test comes first, so
    // the number judged here really was in the file.
    if (texture < 0) return LGS_BAD_SIZE;
    e.faces.emplace_back(face, texture);
  }
  // The file holds no portal count. The level's own number says how many values to read, which
  // stays in step only because the writer looped over the same level's rooms.
  e.portal_flags.resize(static_cast<size_t>(rp.num_portals));
  for (int32_t& p : e.portal_flags) p = in.i32();
  // The stored flag is tested, not the level's, because the writer added the door part under that
  // same flag. Without it no door bytes follow and the level's doorway is left alone.
  if (e.flags & RF_DOOR) {
    if (!rp.doorway) {
      LOG_WARNING("savegame: a door stored for a room of the level without one.");
      return LGS_NOT_THIS_LEVEL;
    }
    // Copying the level's doorway first means a member that is not read below keeps the level's
    // value.
    e.door = *rp.doorway;
    e.door.state = in.u8();
    e.door.flags = in.u8();
    e.door.keys_needed = in.u8();
    e.door.position = in.f32();
    e.door.target = in.f32();
    e.door.sound = in.i32();
    const int32_t active = in.i32();
    const int kind = SaveXlate(XLATE_DOORS, XLATE_DOORS_SIZE, in.i32());
    if (!in.ok() || !std::isfinite(e.door.position) || !std::isfinite(e.door.target)) return LGS_BAD_SIZE;
    // The index is a byte written sign-extended: none is -1, or 255 from a writer that did not.
    if (active == -1 || active == 255)
      e.door.active_index = -1;
    else if (active >= 0 && active < MAX_ACTIVE_DOORWAYS)
      e.door.active_index = static_cast<int8_t>(active);
    else
      return LGS_BAD_SIZE;
    if (kind < 0) return LGS_BAD_SIZE;
    e.door.door = kind;
  }
  return in.ok() ? LGS_OK : LGS_BAD_SIZE;
}

// Indexes without tests of its own: read_room_entry has already held the face numbers below
// num_faces, sized portal_flags to num_portals and refused a door for a room without a doorway. It
// must therefore run only on an entry that came back LGS_OK.
void commit_room_entry(room& rp, const room_entry& e) {
  rp.objects = -1;
  rp.vis_effects = -1;
  rp.flags = e.flags;
  rp.pulse_time = e.pulse_time;
  rp.pulse_offset = e.pulse_offset;
  rp.wind = e.wind;
  rp.last_render_time = e.last_render_time;
  rp.fog_depth = e.fog_depth;
  for (int c = 0; c < 3; c++) rp.fog_color[c] = e.fog_color[c];
  rp.damage = e.value;
  for (const auto& [face, texture] : e.faces) {
    rp.faces[face].texture = static_cast<int16_t>(texture);
    // Set again so that the next SGSRooms counts and writes this face; otherwise the texture
    // change would be lost on the second save.
    rp.faces[face].flags |= FF_TEXTURE_CHANGED;
  }
  for (int p = 0; p < rp.num_portals; p++) rp.portals[p].flags = e.portal_flags[static_cast<size_t>(p)];
  // The contents are copied into the doorway the room already has, so the pointer and its
  // ownership do not change.
  if (e.flags & RF_DOOR) *rp.doorway = e.door;
}

}  // namespace

void SGSWeather(CFILE* file) {
  uint8_t image[WEATHER_IMAGE_SIZE];
  WeatherPack(Weather, image);
  cf_WriteInt32(file, WEATHER_IMAGE_SIZE);
  cf_WriteBytes(image, WEATHER_IMAGE_SIZE, file);
}

// The size test also catches a cut file, since a short read yields 0. The record is unpacked into
// a local state and reaches Weather only when whole, so a refusal leaves the level's weather.
int LGSWeather(CFILE* file) {
  save_reader in{file};
  if (in.i32() != WEATHER_IMAGE_SIZE) return LGS_BAD_SIZE;
  uint8_t image[WEATHER_IMAGE_SIZE];
  weather_state w;
  if (!in.bytes(image, WEATHER_IMAGE_SIZE) || !WeatherUnpack(image, &w)) return LGS_BAD_SIZE;
  Weather = w;
  return LGS_OK;
}

// The full list goes out, not just the entries in use, with its capacity in front so that a reader
// can tell its length. With 3 doors active and a capacity of 30 that is 4 + 4 + 120 = 128 bytes.
void SGSActiveDoorways(CFILE* file) {
  cf_WriteInt32(file, MAX_ACTIVE_DOORWAYS);
  cf_WriteInt32(file, Num_active_doorways);
  for (int32_t room : Active_doorways) cf_WriteInt32(file, room);
}

int LGSActiveDoorways(CFILE* file) {
  save_reader in{file};
  const int32_t capacity = in.i32();
  const int32_t count = in.i32();
  if (!in.ok() || capacity < 0 || capacity > MAX_ACTIVE_DOORWAYS || count < 0 || count > capacity) return LGS_BAD_SIZE;
  // A local list, so that a refusal further down leaves the running count and list unchanged.
  int32_t list[MAX_ACTIVE_DOORWAYS];
  for (int i = 0; i < capacity; i++) list[i] = in.i32();
  if (!in.ok()) return LGS_BAD_SIZE;
  // Only the entries in use must name door rooms. With a capacity of 30 and a count of 2, entries
  // 0 and 1 are tested, while 2 to 29 are copied as they stand.
  for (int i = 0; i < count; i++)
    if (!RoomDoorway(list[i])) {
      LOG_WARNING("savegame: active door room %d is no door of this level.", list[i]);
      return LGS_NOT_THIS_LEVEL;
    }
  Num_active_doorways = count;
  memcpy(Active_doorways, list, sizeof list[0] * static_cast<size_t>(capacity));
  return LGS_OK;
}

// Writes the highest room and the automap, then one entry per room number up to the highest. An
// unused room takes a single 0 byte, which keeps the entries in step with the room numbers without
// storing them.
void SGSRooms(CFILE* file) {
  cf_WriteInt16(file, static_cast<int16_t>(Highest_room_index));
  cf_WriteInt16(file, AUTOMAP_ROOMS);
  cf_WriteBytes(Automap_visited, AUTOMAP_ROOMS, file);
  for (int r = 0; r <= Highest_room_index; r++) {
    const room& rp = Room_table[r];
    cf_WriteUInt8(file, rp.used ? 1 : 0);
    if (!rp.used) continue;
    cf_WriteInt32(file, static_cast<int32_t>(rp.flags));
    cf_WriteUInt8(file, rp.pulse_time);
    cf_WriteUInt8(file, rp.pulse_offset);
    write_vector(file, rp.wind);
    cf_WriteFloat32(file, rp.last_render_time);
    cf_WriteFloat32(file, rp.fog_depth);
    for (float c : rp.fog_color) cf_WriteFloat32(file, c);
    cf_WriteFloat32(file, rp.damage);
    int changed = 0;
    // The count stands before the records, so the faces are walked twice. If only faces 1 and 4
    // changed, the file gets 2, then 1 and its texture, then 4 and its texture; both walks must
    // use the same test.
    for (int f = 0; f < rp.num_faces; f++)
      if (rp.faces[f].flags & FF_TEXTURE_CHANGED) changed++;
    cf_WriteInt16(file, static_cast<int16_t>(changed));
    for (int f = 0; f < rp.num_faces; f++) {
      if (!(rp.faces[f].flags & FF_TEXTURE_CHANGED)) continue;
      cf_WriteInt16(file, static_cast<int16_t>(f));
      cf_WriteInt16(file, rp.faces[f].texture);
    }
    for (int p = 0; p < rp.num_portals; p++) cf_WriteInt32(file, rp.portals[p].flags);
    if (rp.flags & RF_DOOR) {
      // A door room always has its doorway; a stopped, closed one stands in should it lack it.
      const doorway none{0, DWS_STOPPED, 0, 0, -1, 0, 0, -1};
      const doorway& dw = rp.doorway ? *rp.doorway : none;
      cf_WriteUInt8(file, dw.state);
      cf_WriteUInt8(file, dw.flags);
      cf_WriteUInt8(file, dw.keys_needed);
      cf_WriteFloat32(file, dw.position);
      cf_WriteFloat32(file, dw.target);
      cf_WriteInt32(file, dw.sound);
      cf_WriteInt32(file, dw.active_index);
      cf_WriteInt32(file, dw.door);
    }
  }
}

// Restores room by room: each entry is read whole and then committed. If room 7 is refused, rooms
// 0 to 6 are already restored and those from 7 on are as the level load made them.
int LGSRooms(CFILE* file) {
  save_reader in{file};
  const int highest = in.i16();
  if (!in.ok()) return LGS_BAD_SIZE;
  if (highest != Highest_room_index) {
    LOG_WARNING("savegame: the highest room is %d, this level's %d.", highest, Highest_room_index);
    return LGS_NOT_THIS_LEVEL;
  }
  const int automap = in.i16();
  // A cut file gives 0 here and passes; the first used byte in the loop then notices the cut.
  if (automap < 0 || automap > AUTOMAP_ROOMS) return LGS_BAD_SIZE;
  uint8_t visited[AUTOMAP_ROOMS];
  if (!in.bytes(visited, automap)) return LGS_BAD_SIZE;
  memcpy(Automap_visited, visited, static_cast<size_t>(automap));
  // Declared outside the loop so that its vectors keep their storage from room to room.
  room_entry e;
  for (int r = 0; r <= highest; r++) {
    const uint8_t used = in.u8();
    if (!in.ok()) return LGS_BAD_SIZE;
    room& rp = Room_table[r];
    // Compared with exactly 0 or 1, so a stored byte of 2 is refused even where the level's room
    // is used.
    if (used != (rp.used ? 1 : 0)) {
      LOG_WARNING("savegame: room %d is %s in the file and %s in this level.", r, used ? "used" : "unused",
                  rp.used ? "used" : "unused");
      return LGS_NOT_THIS_LEVEL;
    }
    if (!used) continue;
    const int result = read_room_entry(in, rp, e);
    if (result != LGS_OK) return result;
    commit_room_entry(rp, e);
  }
  return LGS_OK;
}

void SGSTriggers(CFILE* file) {
  cf_WriteInt16(file, static_cast<int16_t>(Num_triggers));
  for (int t = 0; t < Num_triggers; t++) {
    cf_WriteInt16(file, static_cast<int16_t>(Triggers[t].flags));
    cf_WriteInt16(file, static_cast<int16_t>(Triggers[t].activators));
  }
}

int LGSTriggers(CFILE* file) {
  save_reader in{file};
  const int count = in.i16();
  if (!in.ok()) return LGS_BAD_SIZE;
  if (count != Num_triggers) {
    LOG_WARNING("savegame: %d triggers stored, this level has %d.", count, Num_triggers);
    return LGS_NOT_THIS_LEVEL;
  }
  // The count was just matched against Num_triggers. All pairs are collected here before the first
  // trigger changes, so the block is restored completely or not at all.
  uint16_t values[MAX_TRIGGERS][2];
  for (int t = 0; t < count; t++) {
    // The cast brings back the bits the writer stored through a signed type: flags of 0x8001 are
    // written as -32767 and return as 0x8001.
    values[t][0] = static_cast<uint16_t>(in.i16());
    values[t][1] = static_cast<uint16_t>(in.i16());
  }
  if (!in.ok()) return LGS_BAD_SIZE;
  for (int t = 0; t < count; t++) {
    Triggers[t].flags = values[t][0];
    Triggers[t].activators = values[t][1];
  }
  return LGS_OK;
}

void SGSMatcens(CFILE* file) {
  cf_WriteInt32(file, Num_matcens);
  for (int i = 0; i < Num_matcens; i++) Matcens[i]->SaveData(file);
}

// Accepts fewer matcens than the level has; those past the stored count keep the state the level
// load gave them.
int LGSMatcens(CFILE* file) {
  save_reader in{file};
  const int32_t count = in.i32();
  if (!in.ok()) return LGS_BAD_SIZE;
  if (count < 0 || count > Num_matcens) {
    LOG_WARNING("savegame: %d matcens stored, this level has %d.", count, Num_matcens);
    return LGS_NOT_THIS_LEVEL;
  }
  // The stored effect textures go through the texture range of the translation tables.
  static int16_t texture_map[XLATE_TEXTURES_SIZE];
  // LoadData takes a map of 16-bit numbers that starts at texture 0, so the texture part of the
  // shared table is copied out, shifted down by XLATE_TEXTURES.
  for (int t = 0; t < XLATE_TEXTURES_SIZE; t++) texture_map[t] = static_cast<int16_t>(save_xlate[XLATE_TEXTURES + t]);
  for (int i = 0; i < count; i++) {
    // The record reader expects a matcen just constructed, not one the level load has run.
    matcen* fresh = new matcen();
    bool loaded;
    try {
      // An exception from a short read is turned into a plain failure, so that the half-read
      // matcen is freed below and the level's own one stays in its place.
      loaded = fresh->LoadData(file, texture_map, XLATE_TEXTURES_SIZE);
    } catch (cfile_error*) {
      loaded = false;
    }
    if (!loaded) {
      delete fresh;
      return LGS_BAD_SIZE;
    }
    // The old matcen goes only now that its replacement is whole, so Matcens[i] does not point at
    // a freed or partial one after a refusal.
    delete Matcens[i];
    Matcens[i] = fresh;
  }
  return LGS_OK;
}

// Counts first, then writes the effects in use without their slot numbers; the reader gives them
// new slots. A pool that was not allocated writes a count of 0.
void SGSVisEffects(CFILE* file) {
  int count = 0;
  for (int i = 0; Vis_effects && i <= Highest_vis_effect_index; i++)
    if (Vis_effects[i].type != VIS_NONE) count++;
  cf_WriteInt16(file, static_cast<int16_t>(count));
  uint8_t image[VIS_EFFECT_IMAGE_SIZE];
  for (int i = 0; Vis_effects && i <= Highest_vis_effect_index; i++) {
    if (Vis_effects[i].type == VIS_NONE) continue;
    VisEffectPack(Vis_effects[i], image);
    cf_WriteBytes(image, VIS_EFFECT_IMAGE_SIZE, file);
  }
}

int LGSVisEffects(CFILE* file) {
  save_reader in{file};
  const int count = in.i16();
  if (!in.ok() || count < 0) return LGS_BAD_SIZE;
  uint8_t image[VIS_EFFECT_IMAGE_SIZE];
  uint8_t legacy[VIS_EFFECT_LEGACY_IMAGE_SIZE];
  for (int i = 0; i < count; i++) {
    if (!in.bytes(image, VIS_EFFECT_IMAGE_SIZE)) return LGS_BAD_SIZE;
    // The shorter image is enough to tell the two records apart. For the older one, the bytes
    // already read become its front and just the remainder is fetched, which leaves the file at
    // the next record either way.
    if (VisEffectImageIsLegacy(image)) {
      memcpy(legacy, image, VIS_EFFECT_IMAGE_SIZE);
      if (!in.bytes(legacy + VIS_EFFECT_IMAGE_SIZE, VIS_EFFECT_LEGACY_IMAGE_SIZE - VIS_EFFECT_IMAGE_SIZE))
        return LGS_BAD_SIZE;
      VisEffectLegacyToImage(legacy, image);
    }
    vis_effect v;
    if (!VisEffectUnpack(image, &v)) return LGS_BAD_SIZE;
    const int slot = VisEffectAllocate();
    // The record has been read in full by now, so skipping it when no slot is free does not
    // disturb the ones that follow.
    if (slot < 0) continue;
    const int room = v.room;
    // The effect enters its slot as unlinked, and VisEffectLink then places it in the room
    // remembered above; -1 stays unlinked.
    v.room = -1;
    Vis_effects[slot] = v;
    if (room != -1) VisEffectLink(slot, room);
  }
  return LGS_OK;
}

// Walks the entire table with a used byte per slot, so spewers return to the slots they had.
// Spew_count is stored beside it and not worked out again on reading.
void SGSSpew(CFILE* file) {
  cf_WriteInt16(file, static_cast<int16_t>(Spew_count));
  uint8_t image[SPEWER_IMAGE_SIZE];
  for (const spewer& s : Spew_table) {
    cf_WriteUInt8(file, s.in_use ? 1 : 0);
    if (!s.in_use) continue;
    SpewerPack(s, image);
    cf_WriteBytes(image, SPEWER_IMAGE_SIZE, file);
  }
}

int LGSSpew(CFILE* file) {
  save_reader in{file};
  const int count = in.i16();
  spewer table[MAX_SPEWERS];
  bool stored[MAX_SPEWERS] = {};
  uint8_t image[SPEWER_IMAGE_SIZE];
  for (int i = 0; i < MAX_SPEWERS; i++) {
    // A cut file reads as 0 and looks like a free slot; the test after the loop tells the two
    // apart. Nothing reaches Spew_table before that test.
    if (!in.u8()) continue;
    if (!in.bytes(image, SPEWER_IMAGE_SIZE) || !SpewerUnpack(image, &table[i])) return LGS_BAD_SIZE;
    stored[i] = true;
  }
  if (!in.ok()) return LGS_BAD_SIZE;
  Spew_count = count;
  for (int i = 0; i < MAX_SPEWERS; i++)
    if (stored[i]) Spew_table[i] = table[i];
  return LGS_OK;
}
