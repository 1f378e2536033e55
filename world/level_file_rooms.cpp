// Level-file room chunks: ROOM (rooms with their faces, portals and doors), RWND (room winds) and
// AABB (stored face boxes and face sectors), for every file version. Every count, index and room
// number is checked against its table and against the bytes left in the chunk before use.
#include <cstring>

#include "platform/log.h"
#include "platform/mem.h"
#include "common/dedicated.h"
#include "world/aabb.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/dynamic_lighting.h"
#include "world/level_file_local.h"
#include "world/level_md5.h"
#include "world/lightmap_info.h"
#include "world/room.h"

namespace {

// Least bytes a record of each kind takes in the file, to bound counts by the chunk's size.
constexpr size_t MIN_VERTEX_BYTES = 12;
// A lower bound only: a real face adds at least three vertices of MIN_FACE_VERT_BYTES each.
// Raising a bound above what the oldest layout stores would refuse valid files.
constexpr size_t MIN_FACE_BYTES = 5;
// A 2-byte vertex index plus two 4-byte texture coordinates.
constexpr size_t MIN_FACE_VERT_BYTES = 10;
// Flags (4), face number (2) and the connected room and portal (4 each).
constexpr size_t MIN_PORTAL_BYTES = 14;
// Three 4-byte counts and the 4-byte flags, which every version stores.
constexpr size_t MIN_ROOM_BYTES = 16;
constexpr int MAX_ROOM_VERTS = 32768;  // vertex indices are signed 16-bit
constexpr int MAX_ROOM_FACES = 32768;  // face numbers are signed 16-bit
constexpr int MAX_ROOM_PORTALS = 255;  // a face names its portal in a byte; 255 is "none"

// Turns a texture number of the file into a run-time index. A number outside the table refuses the
// file; a texture unknown at run time (-1) falls back to index 0, so a face never ends up with a
// negative texture.
int16_t MapTexture(int value) {
  if (value < 0 || value >= MAX_LEVEL_TEXTURES) LevelBadData("texture number " + std::to_string(value));
  int t = Level_texture_map[value];
  return static_cast<int16_t>(t == -1 ? 0 : t);
}

// Fallback of ReadRoomDoor for a level door without a run-time counterpart; -1 when the door table
// is empty.
int LowestUsedDoor() {
  for (int i = 0; i < MAX_DOORS; i++)
    if (Doors[i].used) return i;
  return -1;
}

// Gives the face its lightmap entry and lightmap coordinates. The entry comes through
// Level_lightmap_map, so the lightmap chunk has to be read before the rooms for the number to have
// an effect.
void ReadFaceLightmap(level_reader& r, face* fp) {
  int v = r.version;
  if (v <= 29) {
    // Files up to version 29 hold the texels inside the face: two size bytes, then 2 bytes per
    // texel. They are passed over and the flag is cleared, but the coordinates below are still in
    // the file and must be read.
    int w = r.u8(), h = r.u8();
    r.skip(static_cast<size_t>(w) * h * 2);
    fp->flags &= static_cast<uint16_t>(~FF_HAS_LIGHTMAP);
  } else {
    int number = r.u16();
    // With no lightmaps loaded the number is ignored, not refused, because there is no count to
    // check it against.
    if (!Dedicated_server && Level_lightmap_count > 0) {
      if (number >= Level_lightmap_count) LevelBadData("face lightmap number " + std::to_string(number));
      uint16_t entry = Level_lightmap_map[number];
      if (entry < MAX_LIGHTMAP_ENTRIES && Lightmap_entries && Lightmap_entries[entry].used) {
        fp->lightmap_entry = entry;
        // Each face that names an entry adds one reference to those the lightmap chunk gave it.
        Lightmap_entries[entry].used++;
      }
    }
    if (v <= 88) r.skip(4);
  }
  for (int i = 0; i < fp->num_verts; i++) {
    float lu = r.f32(), lv = r.f32();
    // Coordinates are clamped to 0..1, so 1.02 becomes 1 and -0.1 becomes 0.
    fp->uvls[i].lightmap_u = lu < 0 ? 0 : (lu > 1 ? 1 : lu);
    fp->uvls[i].lightmap_v = lv < 0 ? 0 : (lv > 1 ? 1 : lv);
  }
}

// Reads the optional extra record of a face. When AllocFaceExtra has no record to give, fp->extra
// becomes negative and the entries are still read, which keeps the cursor in step with the file.
void ReadFaceExtra(level_reader& r, face* fp) {
  if (r.version <= 76) {
    r.skip(1 + 12 + 2);
    return;
  }
  uint8_t type = r.u8();
  int n = r.u8();
  bool has_extra = false;
  int m = 0;
  if (r.version >= 117) {
    has_extra = r.u8() != 0;
    if (has_extra) m = r.u8();
  }
  // An entry takes 14 bytes: a 12-byte position and a 2-byte colour.
  r.CheckCount("face extra entries", n, 255, 14);
  int16_t index = AllocFaceExtra(type, n, has_extra, m);
  face_extra* fe = index >= 0 ? &Face_extras[index] : nullptr;
  for (int i = 0; i < n; i++) {
    vector pos = r.vec();
    uint16_t color = r.u16();
    if (fe && fe->entries) {
      fe->entries[i].pos = pos;
      fe->entries[i].color = color;
    }
  }
  for (int i = 0; i < m; i++) {
    int32_t value = r.i32();
    float a = r.f32(), b = r.f32();
    if (fe && fe->extra_entries) fe->extra_entries[i] = face_extra_extra{value, a, b};
  }
  fp->extra = index;
}

// Reads one face in the field order of its version. InitRoom must have set rp->num_verts before,
// because the vertex indices are checked against it.
void ReadFace(level_reader& r, room* rp, face* fp) {
  int v = r.version;
  int nverts = r.u8();
  if (nverts < 3) LevelBadData("face of " + std::to_string(nverts) + " vertices");
  // Checks that the vertex data can be there before InitRoomFace sets up storage for it.
  r.need(static_cast<size_t>(nverts) * MIN_FACE_VERT_BYTES);
  if (!InitRoomFace(fp, nverts)) LevelBadData("room memory block too small for a face");
  for (int i = 0; i < nverts; i++) {
    int16_t index = r.i16();
    // ReadRoom uses these indices right afterwards for the face normal, so a bad one has to stop
    // here.
    if (index < 0 || index >= rp->num_verts) LevelBadData("vertex index " + std::to_string(index));
    fp->vert_indices[i] = index;
  }
  bool has_alpha = false;
  for (int i = 0; i < nverts; i++) {
    fp->uvls[i].u = r.f32();
    fp->uvls[i].v = r.f32();
    if (v <= 55) r.skip(16);
    uint8_t alpha = 255;
    // Alpha is a byte from version 61 on and a float in versions 21 to 60; older files have none,
    // and the vertex stays opaque at 255.
    if (v >= 61)
      alpha = r.u8();
    else if (v >= 21)
      alpha = Float_to_ubyte(r.f32());
    fp->uvls[i].alpha = alpha;
    has_alpha |= alpha < 255;
  }
  uint16_t flags = v <= 26 ? r.u8() : r.u16();
  if (v <= 102) flags &= static_cast<uint16_t>(~FF_RESERVED_20);
  // FF_HAS_ALPHA follows the vertex alphas, whatever the file's flag says: one vertex at 254 sets
  // it, all at 255 clear it.
  flags = static_cast<uint16_t>(has_alpha ? (flags | FF_HAS_ALPHA) : (flags & ~FF_HAS_ALPHA));
  fp->flags = flags;
  // The portal number is only stored here; ReadRoom checks it after the portals are read.
  if (v <= 22) {
    fp->portal = r.u8();
    r.skip(1);
  } else {
    fp->portal = r.u8();
  }
  fp->texture = MapTexture(r.i16());
  // Before version 19 a face may carry the flag without any lightmap bytes, so the version is
  // tested too.
  if ((fp->flags & FF_HAS_LIGHTMAP) && v >= 19) ReadFaceLightmap(r, fp);
  if (v >= 22 && v <= 29) r.skip(12);
  if (v >= 40 && v <= 60) r.skip(4);
  if (v >= 50) {
    int mult = r.u8();
    // The test for 186 comes first, so that value gives 4 in every version. Otherwise files up to
    // version 52 are scaled: 8 becomes 32 in version 51 but stays 8 in version 60.
    if (mult == 186)
      mult = 4;
    else if (v <= 52)
      mult *= 4;
    fp->light_multiplier = static_cast<uint8_t>(mult);
  }
  // The marker byte exists only from version 71 on; the order of the two tests keeps older files
  // from losing a byte here.
  if (v >= 71 && r.u8() != 0) ReadFaceExtra(r, fp);
}

// Reads one portal and checks its numbers against fixed limits only. Whether the connected room
// and portal exist is checked by ReadRoomChunk at its end, because a portal may lead to a room
// that comes later in the file.
void ReadPortal(level_reader& r, room* rp, portal* pp) {
  int v = r.version;
  pp->flags = r.i32();
  if (v <= 102) pp->flags &= ~PF_SMALL;
  if (v <= 79) {
    // Old portals list their own vertices: a count, that many 2-byte values and 2 more bytes. A
    // count of 4 skips 10 bytes.
    int count = r.i16();
    if (count < 0) LevelBadData("old portal vertex count " + std::to_string(count));
    r.skip(static_cast<size_t>(count) * 2 + 2);
  }
  pp->face = r.i16();
  if (pp->face < 0 || pp->face >= rp->num_faces) LevelBadData("portal face " + std::to_string(pp->face));
  int32_t connect_room = r.i32();
  int32_t connect_portal = r.i32();
  // The range is tested on the 32-bit values, before the narrowing below could turn 65536 into
  // room 0.
  if (connect_room < 0 || connect_room >= MAX_ROOMS) LevelBadData("portal to room " + std::to_string(connect_room));
  if (connect_portal < 0 || connect_portal >= MAX_ROOM_PORTALS)
    LevelBadData("portal to portal " + std::to_string(connect_portal));
  pp->connect_room = static_cast<int16_t>(connect_room);
  pp->connect_portal = static_cast<int16_t>(connect_portal);
  pp->extra_word = v >= 123 ? r.i16() : -1;
  if (v >= 63) pp->path_point = r.vec();
  pp->extra_dword = v >= 100 ? r.i32() : 0;
}

// The door bytes of a door room; the doorway record itself is made by the door code.
void ReadRoomDoor(level_reader& r, room* rp) {
  int v = r.version;
  uint8_t flags = 0, keys = 0;
  int door = 0;
  float position = 0;
  bool mapped = false;
  // Four layouts by version. Before version 28 nothing is stored, and door 0 is used directly as a
  // run-time index without going through Level_door_map.
  if (v >= 28 && v <= 32) {
    door = r.i32();
    r.skip(12);
    mapped = true;
  } else if (v >= 33 && v <= 105) {
    r.skip(4);
    flags = r.u8();
    keys = v >= 36 ? r.u8() : 0;
    door = r.i32();
    r.skip(12);
    mapped = true;
  } else if (v >= 106) {
    flags = r.u8();
    keys = r.u8();
    door = r.i32();
    position = static_cast<float>(r.trunc_i32());
    mapped = true;
  }
  if (mapped) {
    if (door < 0 || door >= MAX_LEVEL_DOORS) LevelBadData("door number " + std::to_string(door));
    // From here on the number is a run-time door index. It can still be -1 when no door is in use
    // at all, which the test below handles.
    door = Level_door_map[door];
    if (door == -1) door = LowestUsedDoor();
  }
  // rp must point into Room_table, since the room number is taken from its place there.
  int roomnum = static_cast<int>(rp - Room_table);
  // Without any door kind the room cannot be a door: it stays an ordinary room.
  if (door < 0 || !DoorwayAttach(roomnum, door)) {
    LOG_WARNING("Room %d is a door but no door kind is defined", roomnum);
    rp->flags &= ~RF_DOOR;
    return;
  }
  doorway* dp = rp->doorway;
  if (!dp) return;
  dp->state = DWS_STOPPED;
  // Doors of versions 33 to 105 get DWF_AUTOCLOSE whatever their stored flags say; other versions
  // keep the flags as read.
  dp->flags = v >= 33 && v <= 105 ? static_cast<uint8_t>(flags | DWF_AUTOCLOSE) : flags;
  dp->keys_needed = keys;
  dp->active_index = -1;
  // Position and target are set equal, so the stopped door has no movement pending.
  dp->position = dp->target = position;
  dp->sound = -1;
}

// Reads one room in file order: counts, name, vertices, faces, portals, then the flags and the
// optional parts. Each version test stands for bytes that are or are not in the file, so moving or
// dropping one shifts everything read after it.
void ReadRoom(level_reader& r, room* rp, int roomnum) {
  int v = r.version;
  int nverts = r.i32(), nfaces = r.i32(), nportals = r.i32();
  if (nverts < 0 || nverts > MAX_ROOM_VERTS || nfaces < 0 || nfaces > MAX_ROOM_FACES || nportals < 0 ||
      nportals > MAX_ROOM_PORTALS || nportals > nfaces)
    LevelBadData("room counts " + std::to_string(nverts) + "/" + std::to_string(nfaces) + "/" +
                 std::to_string(nportals));
  // The smallest possible size is checked before anything is set up. For 8 vertices, 6 faces and 2
  // portals that is 96 + 30 + 28 = 154 bytes.
  r.need(static_cast<size_t>(nverts) * MIN_VERTEX_BYTES + static_cast<size_t>(nfaces) * MIN_FACE_BYTES +
         static_cast<size_t>(nportals) * MIN_PORTAL_BYTES);
  if (!InitRoom(rp, nverts, nfaces, nportals))
    LevelBadData("room memory block too small for room " + std::to_string(roomnum));
  // Faces not read yet hold nothing, so that freeing a room cut short releases only what it took.
  for (int i = 0; i < nfaces; i++) {
    rp->faces[i].lightmap_entry = LIGHTMAP_ENTRY_NONE;
    rp->faces[i].extra = -1;
  }
  if (v >= 96) {
    char name[20];
    // At most 19 characters are kept, which leaves room for the terminator; an empty name
    // allocates nothing.
    r.string(name, 19);
    if (name[0]) {
      size_t len = std::strlen(name) + 1;
      rp->name = static_cast<char*>(mem_Alloc(static_cast<int>(len)));
      if (rp->name) std::memcpy(rp->name, name, len);
    }
  }
  if (v >= 63) rp->path_point = r.vec();
  for (int i = 0; i < nverts; i++) {
    vector p = r.vec();
    rp->verts[i] = p;
    // The digest depends on order: first all vertex positions of the room, then for each face its
    // vertex indices and its texture. Changing this order changes the checksum of every level.
    Level_md5.update(p.x);
    Level_md5.update(p.y);
    Level_md5.update(p.z);
    // Versions 52 to 67 store 2 more bytes per vertex and versions 68 to 70 store 14; other
    // versions store none.
    if (v >= 52 && v <= 67) r.skip(2);
    if (v >= 68 && v <= 70) r.skip(14);
  }
  for (int i = 0; i < nfaces; i++) {
    face* fp = &rp->faces[i];
    ReadFace(r, rp, fp);
    for (int k = 0; k < fp->num_verts; k++) Level_md5.update(static_cast<short>(fp->vert_indices[k]));
    // This is the run-time index from MapTexture, not the number in the file.
    Level_md5.update(static_cast<short>(fp->texture));
    // A face without a usable normal is only logged; the level still loads.
    if (!ComputeFaceNormal(rp, i)) LOG_WARNING("WARNING:  Room %d face %d has bad normal!", roomnum, i);
  }
  for (int i = 0; i < nportals; i++) ReadPortal(r, rp, &rp->portals[i]);
  // After this loop a face's portal is either FACE_NO_PORTAL or a valid index into rp->portals.
  for (int i = 0; i < nfaces; i++) {
    uint8_t p = rp->faces[i].portal;
    if (p != FACE_NO_PORTAL && p >= nportals) LevelBadData("face portal " + std::to_string(p));
  }
  // The flags have to be read before the door part, since RF_DOOR decides whether door bytes
  // follow.
  rp->flags = r.u32();
  if (v <= 28) r.skip(4);
  if (v >= 68) {
    rp->pulse_time = r.u8();
    rp->pulse_offset = r.u8();
  }
  rp->mirror_face = v >= 79 ? r.i16() : -1;
  // -1 means no mirror face; anything else must be a face of this room.
  if (rp->mirror_face < -1 || rp->mirror_face >= nfaces) LevelBadData("mirror face " + std::to_string(rp->mirror_face));
  if (rp->flags & RF_DOOR) ReadRoomDoor(r, rp);
  if (v >= 67 && r.u8() == 1) {
    // Each side is held to the 16-bit range of the room's fields, which also keeps the 64-bit
    // product below from overflowing.
    int32_t w = r.i32(), h = r.i32(), d = r.i32();
    if (w < 0 || h < 0 || d < 0 || w > INT16_MAX || h > INT16_MAX || d > INT16_MAX) LevelBadData("volume size");
    int64_t n = static_cast<int64_t>(w) * h * d;
    // An RLE8 block yields at most 250 bytes per two bytes of data.
    if (n > static_cast<int64_t>(r.remaining()) * 125 + 1) throw level_read_error{true, "volume larger than the chunk"};
    rp->volume_width = static_cast<int16_t>(w);
    rp->volume_height = static_cast<int16_t>(h);
    rp->volume_depth = static_cast<int16_t>(d);
    // An empty volume has no run block in the file, so neither memory nor data is touched.
    if (n > 0) {
      rp->volume_lights = static_cast<uint8_t*>(mem_Alloc(static_cast<int>(n)));
      // The decoder works on its own cursor. The reader's position is moved on only after success,
      // and without that step the fog values would be read out of the run data.
      level_bytes src{r.data, r.pos, r.end};
      if (!rp->volume_lights || !ReadByteRuns(&src, rp->volume_lights, static_cast<int>(n)))
        throw level_read_error{true, "end of data inside the volume lights"};
      r.pos = src.pos;
    }
  }
  if (v >= 73) {
    rp->fog_depth = r.f32();
    rp->fog_color[0] = r.f32();
    rp->fog_color[1] = r.f32();
    rp->fog_color[2] = r.f32();
  }
  if (v >= 78) {
    char sound[LEVEL_NAME_LIST_KEEP + 1];
    r.string(sound, LEVEL_NAME_LIST_KEEP);
    // The patterns are the game's sounds: looked up through what the game gave the chunk loop.
    rp->ambient_sound = Level_load.calls.find_ambient_pattern ? Level_load.calls.find_ambient_pattern(sound) : -1;
  }
  if (v >= 98) rp->env_reverb = r.u8();
  if (v >= 108) {
    rp->damage = r.f32();
    rp->damage_type = r.u8();
  }
  for (int i = 0; i < nverts; i++) {
    rp->verts4[i].x = rp->verts[i].x;
    rp->verts4[i].y = rp->verts[i].y;
    rp->verts4[i].z = rp->verts[i].z;
  }
}

}  // namespace

// Reads all rooms and then checks what needs the whole set: the highest index and the portal
// links. The order matters for other chunks too, since winds and boxes are accepted only for rooms
// that are already in use.
void ReadRoomChunk(level_reader& r, int chunk_start, int chunk_size) {
  // The room memory block of a second room chunk would replace the one the first one's rooms use.
  if (Level_load.rooms_read) LevelBadData("second room chunk");
  Level_load.rooms_read = true;
  int num_rooms = r.count("room count", MAX_ROOMS, MIN_ROOM_BYTES);
  if (r.version >= 85) {
    int32_t tv = r.i32(), tf = r.i32(), tfv = r.i32(), tp = r.i32();
    if (tv < 0 || tf < 0 || tfv < 0 || tp < 0) LevelBadData("negative room totals");
    // The sums are made in 64 bits because the totals come straight from the file and could
    // overflow 32 bits. Totals the remaining bytes cannot hold are refused before the block is
    // allocated.
    uint64_t least = static_cast<uint64_t>(tv) * MIN_VERTEX_BYTES + static_cast<uint64_t>(tf) * MIN_FACE_BYTES +
                     static_cast<uint64_t>(tfv) * MIN_FACE_VERT_BYTES + static_cast<uint64_t>(tp) * MIN_PORTAL_BYTES;
    if (least > r.remaining()) throw level_read_error{true, "room totals larger than the chunk"};
    if (tv != 0 && !AllocRoomMemoryBlock(tv, tf, tfv, tp)) LevelBadData("room memory block not allocated");
  }
  int last = -1;
  for (int i = 0; i < num_rooms; i++) {
    // Progress is reported every tenth room as if all were equally large: with 30 rooms in 1000
    // bytes, room 20 counts as 33 * 20 = 660 bytes in.
    if (num_rooms > 0 && i % 10 == 0)
      LevelProgressAt(static_cast<int64_t>(chunk_start) + static_cast<int64_t>(chunk_size / num_rooms) * i, "ROOM");
    // Before version 96 rooms are numbered by their place in the file; later files give each room
    // its own number, possibly with gaps.
    int roomnum = r.version >= 96 ? r.i16() : i;
    if (roomnum < 0 || roomnum >= MAX_ROOMS) LevelBadData("room number " + std::to_string(roomnum));
    // Reading into a used room would overwrite the pointers to what it already holds.
    if (Room_table[roomnum].used) LevelBadData("room " + std::to_string(roomnum) + " given twice");
    ReadRoom(r, &Room_table[roomnum], roomnum);
    last = roomnum;
  }
  // The highest room read, also when a file lists its rooms out of order: every walk over the rooms
  // (and their freeing) stops at Highest_room_index.
  if (last >= 0) {
    int highest = -1;
    for (int rn = 0; rn < MAX_ROOMS; rn++)
      if (Room_table[rn].used) highest = rn;
    Highest_room_index = highest;
  }
  // Portals must lead to a room of the level and a portal of it.
  for (int rn = 0; rn < MAX_ROOMS; rn++) {
    const room& rm = Room_table[rn];
    if (!rm.used) continue;
    for (int p = 0; p < rm.num_portals; p++) {
      const portal& pt = rm.portals[p];
      // ReadPortal has kept connect_room inside the table, so the lookup is in range even when
      // that room is not in use.
      const room& other = Room_table[pt.connect_room];
      if (!other.used || pt.connect_portal >= other.num_portals)
        LevelBadData("room " + std::to_string(rn) + " portal " + std::to_string(p) + " leads nowhere");
    }
  }
}

// Stores one wind per record of 14 bytes, a 2-byte room number and a vector. When a room is listed
// twice the last wind stays.
void ReadRoomWindChunk(level_reader& r) {
  int count = r.count("wind count", MAX_ROOMS, 14);
  for (int i = 0; i < count; i++) {
    int roomnum = r.i16();
    vector wind = r.vec();
    if (roomnum < 0 || roomnum >= MAX_ROOMS || !Room_table[roomnum].used)
      LevelBadData("wind for room " + std::to_string(roomnum));
    Room_table[roomnum].wind = wind;
  }
}

// Reads the stored face boxes and sectors. It walks the rooms up to Highest_room_index, so the
// room chunk has to come first.
void ReadAABBChunk(level_reader& r) {
  // This is the highest index, not a count: 4 is followed by five checksums and -1 by none.
  int32_t k = r.i32();
  if (k < -1 || k >= MAX_ROOMS) LevelBadData("box checksum count " + std::to_string(k));
  for (int i = 0; i <= k; i++) AABB_room_checksums[i] = r.i32();
  for (int rn = 0; rn <= Highest_room_index && rn < MAX_ROOMS; rn++) {
    // Every room number up to the highest has a marker, unused ones included. Zero means no boxes
    // follow, and the checksum read above is cleared.
    if (r.i32() == 0) {
      AABB_room_checksums[rn] = 0;
      continue;
    }
    room* rp = &Room_table[rn];
    if (!rp->used) LevelBadData("boxes for unused room " + std::to_string(rn));
    r.skip(4);
    // Two vectors of 12 bytes per face.
    r.need(static_cast<size_t>(rp->num_faces) * 24);
    for (int f = 0; f < rp->num_faces; f++) {
      rp->faces[f].box_min = r.vec();
      rp->faces[f].box_max = r.vec();
    }
    AABB_room_checksums[rn] = r.i32();
    rp->sector_split_lo = r.vec();
    rp->sector_split_hi = r.vec();
    int s = r.i16();
    if (s < 0 || s > MAX_ROOM_SECTORS) LevelBadData("sector count " + std::to_string(s));
    // Per sector a 2-byte face count, two vectors and a code byte, not counting the face lists.
    r.need(static_cast<size_t>(s) * (2 + 25));
    // A second AABB chunk replaces the sectors of the first.
    if (rp->num_sectors) {
      for (int i = 0; i < rp->num_sectors; i++) mem_Free(rp->sector_faces[i]);
      mem_Free(rp->sector_faces);
      mem_Free(rp->sector_num_faces);
      mem_Free(rp->sector_min);
      mem_Free(rp->sector_max);
      mem_Free(rp->sector_codes);
      // Cleared before the new arrays are made, so that a refusal below does not leave a count
      // that refers to freed memory.
      rp->num_sectors = 0;
    }
    if (s == 0) continue;
    rp->sector_faces = static_cast<int16_t**>(mem_Alloc(s * static_cast<int>(sizeof(int16_t*))));
    rp->sector_num_faces = static_cast<int16_t*>(mem_Alloc(s * static_cast<int>(sizeof(int16_t))));
    rp->sector_min = static_cast<vector*>(mem_Alloc(s * static_cast<int>(sizeof(vector))));
    rp->sector_max = static_cast<vector*>(mem_Alloc(s * static_cast<int>(sizeof(vector))));
    rp->sector_codes = static_cast<uint8_t*>(mem_Alloc(s));
    if (!rp->sector_faces || !rp->sector_num_faces || !rp->sector_min || !rp->sector_max || !rp->sector_codes) {
      LevelBadData("out of memory for sectors");
    }
    // The lists are set to null before num_sectors counts them, so a load that stops halfway
    // leaves no undefined pointers among them.
    for (int i = 0; i < s; i++) rp->sector_faces[i] = nullptr;
    rp->num_sectors = static_cast<int16_t>(s);
    for (int i = 0; i < s; i++) {
      // All face counts come first in the file; the lists, boxes and codes follow sector by
      // sector.
      int16_t n = r.i16();
      if (n < 0 || n > rp->num_faces) LevelBadData("sector face count " + std::to_string(n));
      rp->sector_num_faces[i] = n;
    }
    for (int i = 0; i < s; i++) {
      int n = rp->sector_num_faces[i];
      r.need(static_cast<size_t>(n) * 2 + 25);
      // A sector without faces keeps its null list.
      if (n > 0) {
        rp->sector_faces[i] = static_cast<int16_t*>(mem_Alloc(n * static_cast<int>(sizeof(int16_t))));
        if (!rp->sector_faces[i]) LevelBadData("out of memory for sectors");
      }
      for (int j = 0; j < n; j++) {
        int16_t f = r.i16();
        if (f < 0 || f >= rp->num_faces) LevelBadData("sector face " + std::to_string(f));
        rp->sector_faces[i][j] = f;
      }
      rp->sector_min[i] = r.vec();
      rp->sector_max[i] = r.vec();
      rp->sector_codes[i] = r.u8();
    }
  }
}
