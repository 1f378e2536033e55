// Multisafe replication: the packets that carry a performed multisafe call (MP_MSAFE_FUNCTION) and
// a powerup pickup (MP_MSAFE_POWERUP) from a server to its clients and into a recorded demo, and
// their readers, which perform the same change on the receiving copy of the game. One field list
// per id serves both directions, so the encoder and the decoder cannot drift apart.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "files/texture.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multisafe.h"
#include "multiplayer/multisafe_local.h"
#include "objects/object.h"
#include "platform/log.h"
#include "platform/vecmat.h"
#include "player/player.h"
#include "savegame/demo.h"

namespace {

// The wire's "no parent" object number (id 52).
constexpr uint16_t kNoParent = 2047;

// A script may hand over any float; the conversion to an integer must not be undefined for a value
// beyond int's range or for one that is no number.
int32_t truncated(float v) {
  // Tested first, so an infinity gives 0 as well, not the nearest limit.
  if (!std::isfinite(v)) return 0;
  // As a float this constant is 2147483648, one above INT32_MAX, so the test has to be >=. The
  // next smaller float, 2147483520, fits and reaches the cast.
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Only the object number travels. The rest of the handle belongs to this machine, and the receiver
// finds its own handle with MsafeServerObjHandle.
uint16_t objnum_of(uint32_t handle) { return static_cast<uint16_t>(handle & HANDLE_OBJNUM_MASK); }

// Whether a checksum pair can be formed: MultiGetMatchChecksum ends the program for any other type
// and reads past its tables for an index out of range.
bool checksum_pair_valid(int32_t type, int32_t id) {
  // The four generic kinds share one table size, weapons have their own, and a marker passes with
  // any id.
  switch (type) {
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    case OBJ_BUILDING: return id >= 0 && id < MULTI_MATCH_GENERICS;
    case OBJ_WEAPON: return id >= 0 && id < MULTI_MATCH_WEAPONS;
    case OBJ_MARKER: return true;
    default: return false;
  }
}

// ---- The two directions of one field list ----

struct msafe_writer {
  // No method checks the space left, so the buffer must hold the longest form of any id.
  // MultiSendMSafeFunction provides MSAFE_PACKET_MAX bytes for that.
  uint8_t* p;
  // Fields start after the three header bytes and the id byte. MultiBuildMSafeFunction fills those
  // four last, once the length is known. The shared helpers set their own position instead.
  int pos = 4;
  // Cleared when a field cannot be expressed on the wire; the builder then returns 0 and the bytes
  // written so far are never sent.
  bool ok = true;

  void u8(uint8_t v) { p[pos++] = v; }
  void u16(uint16_t v) {
    multi_wire::put_u16(p + pos, v);
    pos += 2;
  }
  void u32(uint32_t v) {
    multi_wire::put_u32(p + pos, v);
    pos += 4;
  }

  // The field methods take non-const references because msafe_fields is compiled for the reader
  // too, which assigns through the same arguments. Each name and signature here needs its twin in
  // msafe_reader.
  void byte(uint8_t& v) { u8(v); }
  void sbyte(int8_t& v) { u8(static_cast<uint8_t>(v)); }
  // Keeps the low eight bits, and the reader widens them without a sign: 300 arrives as 44 and -1
  // as 255.
  void low_byte(int32_t& v) { u8(static_cast<uint8_t>(v)); }
  // Collapses the word to 0 or 1 instead of cutting it, so a flag held above the low byte, such as
  // 0x100, still arrives as set.
  void flag_byte(uint32_t& v) { u8(v ? 1 : 0); }
  void bool_byte(uint8_t& v) { u8(v); }
  void i16(int16_t& v) { u16(static_cast<uint16_t>(v)); }
  void low16(int32_t& v) { u16(static_cast<uint16_t>(v)); }
  void color16(uint32_t& v) { u16(static_cast<uint16_t>(v)); }
  void word(uint32_t& v) { u32(v); }
  void sword(int32_t& v) { u32(static_cast<uint32_t>(v)); }
  void f32(float& v) {
    multi_wire::put_f32(p + pos, v);
    pos += 4;
  }
  void vec(msafe_vector& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }
  // Room -1 goes out as 0xFFFF, and the reader's signed 16-bit read turns it back into -1.
  void room16(int32_t& r) { u16(static_cast<uint16_t>(r)); }
  // Expects a channel between 0 and 1, since just the low byte of the product is kept. 1.0 gives
  // 255; 0.5 gives 127.5, cut to 127, which the reader returns as about 0.498.
  void colour(float& c) { u8(static_cast<uint8_t>(truncated(c * 255))); }
  // Drops the fraction, so 87.6 arrives as 87. The reader takes it as signed, which limits the
  // useful range to -32768 through 32767.
  void short_value(float& v) { u16(static_cast<uint16_t>(truncated(v))); }
  void int_byte(float& v) { u8(static_cast<uint8_t>(truncated(v))); }
  void obj(uint32_t& h) { u16(objnum_of(h)); }
  // The number is written whatever the state byte says, which keeps the field two bytes wide; the
  // reader decides from the state whether to use it.
  void targeted_obj(uint8_t, uint32_t& h) { obj(h); }
  // A zero handle and OBJECT_HANDLE_NONE both mean no parent. The difference is lost on the way:
  // the reader returns OBJECT_HANDLE_NONE for either.
  void parent_obj(uint32_t& h) { u16(h == 0 || h == OBJECT_HANDLE_NONE ? kNoParent : objnum_of(h)); }
  // Id 67: a flag byte, then the second object only when there is one.
  void optional_obj(uint32_t& h) {
    const bool present = h != OBJECT_HANDLE_NONE;
    u8(present ? 1 : 0);
    if (present) obj(h);
  }
  // A string field: its text up to the field's end when it carries no terminator, at most what one
  // length byte can count.
  void text(const char* field, int size) {
    // One more than the field leaves a place for the terminator, so a 32-byte field filled to its
    // end gets a room of 33.
    const int room = size < 255 ? size + 1 : 255;
    // Up to 256 characters are copied before the terminator is added, hence 257 bytes.
    char copy[257];
    const size_t n = strnlen(field, static_cast<size_t>(size < 256 ? size : 256));
    memcpy(copy, field, n);
    copy[n] = 0;
    pos = multi_wire::put_text(p, pos, copy, room);
  }
  void texture_name(int32_t index) {
    // Texture indices are local to each machine, so the name is sent. An index out of range or not
    // in use sends the zeroed buffer, and the range tests must come before Textures is read.
    const bool known = index >= 0 && index < MAX_TEXTURES && Textures[index].in_use;
    char name[TEXTURE_NAME_LEN + 1] = {};
    if (known) memcpy(name, Textures[index].name, TEXTURE_NAME_LEN);
    text(name, TEXTURE_NAME_LEN);
  }
  void texture_index(int32_t& index) { texture_name(index); }
  void texture16(int16_t& texture) { texture_name(texture); }
  void checksum(int32_t& type, int32_t& id) {
    // Checked before anything is written, because MultiGetMatchChecksum must not be called with a
    // pair it cannot handle.
    if (!checksum_pair_valid(type, id)) {
      ok = false;
      return;
    }
    // The id itself is not sent. The receiver looks up its own index from the type and the 32-bit
    // sum, so the two tables need not be in the same order.
    u8(static_cast<uint8_t>(type));
    u32(MultiGetMatchChecksum(type, id));
  }
};

struct msafe_reader {
  // Reading goes on after a failed field; the verdict falls once, at the end of
  // MultiReadMSafeFunction, which requires both r.ok() and a clear drop flag. Malformed data shows
  // in r, while a well-formed packet about an unknown object shows in drop.
  multi_reader r;
  bool drop = false;  // an object that the maps do not know

  // Skips the header and the id byte, matching the writer's starting position.
  explicit msafe_reader(const uint8_t* packet, int len) : r(packet, len) { r.pos = 4; }

  void byte(uint8_t& v) { v = r.u8(); }
  void sbyte(int8_t& v) { v = static_cast<int8_t>(r.u8()); }
  void low_byte(int32_t& v) { v = r.u8(); }
  void flag_byte(uint32_t& v) { v = r.u8(); }
  // Any nonzero byte becomes 1 here; the writer sends the byte as it is.
  void bool_byte(uint8_t& v) { v = r.u8() ? 1 : 0; }
  void i16(int16_t& v) { v = r.i16(); }
  void low16(int32_t& v) { v = r.u16(); }
  void color16(uint32_t& v) { v = r.u16(); }
  void word(uint32_t& v) { v = r.u32(); }
  void sword(int32_t& v) { v = r.i32(); }
  void f32(float& v) { v = r.finite_f32(); }
  void vec(msafe_vector& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }
  void room16(int32_t& room) { room = r.i16(); }
  void colour(float& c) { c = r.u8() / 255.0f; }
  void short_value(float& v) { v = r.i16(); }
  void int_byte(float& v) { v = r.u8(); }
  void obj(uint32_t& h) {
    // When the read fails, the handle keeps the zero that MultiReadMSafeFunction put there and
    // drop stays clear, as the failure is already recorded in r.
    const int n = r.objnum();
    if (!r.ok()) return;
    // The lookup reports an unknown object as -1, and the cast makes that all ones, which the next
    // line compares with OBJECT_HANDLE_NONE.
    h = static_cast<uint32_t>(MsafeServerObjHandle(n));
    if (h == OBJECT_HANDLE_NONE) drop = true;
  }
  // A call aimed at one player names the object only when it is on; an unknown one leaves the call
  // without a target, which then does nothing.
  void targeted_obj(uint8_t state, uint32_t& h) {
    // Read even when the state is 0, otherwise the fields after it would be taken from the wrong
    // place. In that case the handle stays zero.
    const int n = r.objnum();
    if (r.ok() && state) h = static_cast<uint32_t>(MsafeServerObjHandle(n));
  }
  void parent_obj(uint32_t& h) {
    // Read as a plain number, not through objnum(), so that the "no parent" value is recognised
    // before the range test below.
    const uint16_t n = r.u16();
    if (!r.ok()) return;
    if (n == kNoParent) {
      h = OBJECT_HANDLE_NONE;
      return;
    }
    // An impossible number refuses the packet as malformed; a possible one with no object behind
    // it merely sets drop further down.
    if (n >= MULTI_MAX_OBJECTS) {
      r.refused = true;
      return;
    }
    h = static_cast<uint32_t>(MsafeServerObjHandle(n));
    if (h == OBJECT_HANDLE_NONE) drop = true;
  }
  void optional_obj(uint32_t& h) {
    // Exactly 1 announces an object number; for any other value no number is read. If the
    // announced object is unknown, the whole call is dropped.
    if (r.u8() == 1)
      obj(h);
    else
      h = OBJECT_HANDLE_NONE;
  }
  void text(char* field, int size) { r.text(field, size); }
  // A name that matches no texture here gives texture 0.
  int32_t texture_lookup() {
    // Holds the 255 characters one length byte can count, plus the terminator.
    char name[256];
    r.text(name, sizeof name);
    if (!r.ok()) return 0;
    const int found = FindTextureByName(name);
    return found >= 0 ? found : 0;
  }
  void texture_index(int32_t& index) { index = texture_lookup(); }
  void texture16(int16_t& texture) { texture = static_cast<int16_t>(texture_lookup()); }
  void checksum(int32_t& type, int32_t& id) {
    // The type has to be read first, as it selects the table in which the sum is looked up.
    type = r.u8();
    const uint32_t sum = r.u32();
    id = MsafeGetTypeByChecksum(type, sum);
  }
};

// The data of an id after its byte; false for an id without a form.
template <class IO>
bool msafe_fields(IO& io, uint8_t id, msafe_struct& m) {
  // The order of calls in each case is the wire format, and recorded demos hold the same bytes, so
  // reordering, widening or inserting a field changes what both mean. A new id needs a case here;
  // without one the builder returns 0 and the sender logs a fatal error.
  switch (id) {
    case MSID_ROOM_FACE_TEXTURE:
      io.room16(m.room);
      io.i16(m.face);
      io.texture_index(m.index);
      return true;
    case MSID_ROOM_WIND:
      io.room16(m.room);
      io.vec(m.wind);
      return true;
    case MSID_ROOM_FOG:
    case MSID_ROOM_FOG_CHANGE:
      io.room16(m.room);
      io.colour(m.red);
      io.colour(m.green);
      io.colour(m.blue);
      io.f32(m.fog_depth);
      // The two fog ids differ only in this trailing time. With the 4 leading bytes, 2 for the
      // room, 3 for the colours and 4 for the depth, plain fog takes 13 bytes and the change 17.
      if (id == MSID_ROOM_FOG_CHANGE) io.f32(m.time);
      return true;
    case MSID_ROOM_LIGHT_PULSE:
      io.room16(m.room);
      io.byte(m.pulse_time);
      io.byte(m.pulse_offset);
      return true;
    case MSID_ROOM_PORTAL_RENDER:
    case MSID_ROOM_PORTAL_BLOCK:
      io.room16(m.room);
      io.i16(m.portal);
      io.byte(m.state);
      io.flag_byte(m.flags);
      return true;
    case MSID_ROOM_FOG_ON:
    case MSID_ROOM_LIGHT_FLICKER:
    case MSID_ROOM_LIGHT_STROBE:
    case MSID_ROOM_FLAG_0X1:
      io.room16(m.room);
      io.byte(m.state);
      return true;
    case MSID_ROOM_WIND_CHANGE:
      io.room16(m.room);
      io.vec(m.wind);
      io.f32(m.time);
      return true;
    case MSID_ROOM_DAMAGE:
      io.room16(m.room);
      io.f32(m.amount);
      io.low_byte(m.index);
      return true;
    case MSID_OBJ_SHIELDS:
      io.obj(m.subject_handle);
      io.short_value(m.shields);
      return true;
    case MSID_OBJ_ENERGY:
      io.obj(m.subject_handle);
      io.short_value(m.energy);
      return true;
    case MSID_OBJ_LIGHT_COLOR:
      io.obj(m.subject_handle);
      io.f32(m.light_red);
      io.f32(m.light_green);
      io.f32(m.light_blue);
      return true;
    case MSID_OBJ_MOVEMENT_SCALE:
    case MSID_OBJ_RECHARGE_SCALE:
    case MSID_OBJ_WEAPON_SPEED_SCALE:
    case MSID_OBJ_DAMAGE_SCALE:
    case MSID_OBJ_ARMOR_SCALE:
    case MSID_OBJ_SHAKE_NEAR:
    case MSID_DOOR_POSITION:
      io.obj(m.subject_handle);
      io.f32(m.scalar);
      return true;
    case MSID_OBJ_TYPE: {
      io.obj(m.subject_handle);
      // The wire holds one byte while the field is wider, so the value passes through a local.
      // Reading needs the assignment back; writing alters just the builder's copy.
      uint8_t type = static_cast<uint8_t>(m.type);
      io.byte(type);
      m.type = type;
      return true;
    }
    case MSID_OBJ_KIND: {
      io.obj(m.subject_handle);
      // The same detour through a local as for the type, but signed and 16 bits wide, so a kind of
      // -1 survives the trip.
      int16_t kind = static_cast<int16_t>(m.id);
      io.i16(kind);
      m.id = kind;
      return true;
    }
    case MSID_OBJ_GIVE_WEAPON:
      io.obj(m.subject_handle);
      io.low_byte(m.index);
      io.f32(m.ammo);
      return true;
    case MSID_OBJ_SPEW_START:
      // Start and stop both cut the id to its low byte, so they still name the same spew on the
      // client. The form is fixed at 40 bytes: 4 leading, 8 of small fields and seven floats.
      io.low_byte(m.id);
      io.obj(m.subject_handle);
      io.byte(m.spew_flags);
      io.byte(m.real_obj);
      io.sbyte(m.gunpoint);
      io.byte(m.effect_type);
      io.byte(m.particle_phys_flags);
      io.f32(m.mass);
      io.f32(m.drag);
      io.f32(m.time);
      io.f32(m.longevity);
      io.f32(m.lifetime);
      io.f32(m.size);
      io.f32(m.speed);
      return true;
    case MSID_OBJ_SPEW_STOP: io.low_byte(m.id); return true;
    case MSID_OBJ_GHOST:
    case MSID_OBJ_UNGHOST:
    case MSID_OBJ_HIDE:
    case MSID_SOUND_STOP_OBJECT:
    case MSID_DOOR_OPEN:
    case MSID_DOOR_STOP: io.obj(m.subject_handle); return true;
    case MSID_OBJ_REMOVE:
      io.obj(m.subject_handle);
      io.byte(m.play_sound);
      return true;
    case MSID_OBJ_FLAGS:
      io.obj(m.subject_handle);
      io.word(m.flags);
      return true;
    case MSID_OBJ_CONTROL_TYPE:
      io.obj(m.subject_handle);
      io.byte(m.control_type);
      return true;
    case MSID_OBJ_MOVEMENT_TYPE:
      io.obj(m.subject_handle);
      io.byte(m.movement_type);
      return true;
    case MSID_OBJ_CREATION_TIME:
      io.obj(m.subject_handle);
      io.f32(m.creation_time);
      return true;
    case MSID_OBJ_CLOAK_ALL_PLAYERS:
      io.byte(m.state);
      io.f32(m.lifetime);
      return true;
    case MSID_OBJ_PHYSICS_FLAGS:
      io.obj(m.subject_handle);
      io.word(m.physics_flags);
      return true;
    case MSID_OBJ_PARENT:
      io.obj(m.subject_handle);
      io.parent_obj(m.other_handle);
      return true;
    case MSID_OBJ_ROT_DRAG:
      io.obj(m.subject_handle);
      io.f32(m.rot_drag);
      return true;
    case MSID_OBJ_INVULNERABLE:
    case MSID_OBJ_CLOAK:
      io.obj(m.subject_handle);
      io.byte(m.state);
      io.f32(m.lifetime);
      return true;
    case MSID_OBJ_PLAYER_CONTROLS:
      io.obj(m.subject_handle);
      io.word(m.control_mask);
      io.byte(m.control_on);
      return true;
    case MSID_OBJ_LIGHT_DISTANCE:
      io.obj(m.subject_handle);
      io.f32(m.light_distance);
      return true;
    case MSID_OBJ_DEFORM:
    case MSID_OBJ_SPARKS:
      io.obj(m.subject_handle);
      io.f32(m.amount);
      io.f32(m.lifetime);
      return true;
    case MSID_OBJ_VIEW_SHAKE: io.f32(m.amount); return true;
    case MSID_OBJ_PLAYER_AI_CONTROL:
      io.sbyte(m.slot);
      io.byte(m.state);
      return true;
    case MSID_OBJ_PLACE:
      io.obj(m.subject_handle);
      // Sent as a full 32-bit value, unlike the room16 used by the room calls. With the position
      // and the three orientation vectors the packet comes to 58 bytes.
      io.sword(m.room);
      io.vec(m.pos);
      io.vec(m.orient.fvec);
      io.vec(m.orient.rvec);
      io.vec(m.orient.uvec);
      return true;
    case MSID_OBJ_BURN:
      io.obj(m.subject_handle);
      io.optional_obj(m.other_handle);
      io.f32(m.longevity);
      io.f32(m.time);
      return true;
    case MSID_OBJ_CONTROLS_PANEL:
      io.obj(m.subject_handle);
      io.byte(m.state);
      return true;
    case MSID_WEATHER_RAIN:
    case MSID_WEATHER_DROPS:
      io.byte(m.state);
      io.f32(m.scalar);
      return true;
    case MSID_WEATHER_LIGHTNING:
      io.byte(m.state);
      io.low_byte(m.chance);
      io.f32(m.scalar);
      return true;
    case MSID_WEATHER_BOLT:
      io.sword(m.room);
      io.obj(m.subject_handle);
      io.vec(m.pos);
      io.f32(m.lifetime);
      io.vec(m.end_pos);
      io.texture16(m.texture);
      io.color16(m.color);
      io.int_byte(m.size);
      io.byte(m.state);
      io.low_byte(m.count);
      io.f32(m.time);
      io.low_byte(m.index);
      // Must precede the branch: the reader chooses the layout from the flag it has just read.
      // Set, two 16-bit values follow (4 bytes); clear, one object number does (2 bytes).
      io.flag_byte(m.flags);
      if (m.flags) {
        io.short_value(m.light_green);
        io.short_value(m.gunpoint2);
      } else {
        io.obj(m.other_handle);
      }
      return true;
    case MSID_SOUND_2D:
      io.byte(m.state);
      // The state has to be transferred before this call, because the reader passes in the value
      // it has just received to decide whether the object counts.
      io.targeted_obj(m.state, m.subject_handle);
      io.f32(m.volume);
      io.sword(m.index);
      return true;
    case MSID_SOUND_OBJECT:
      io.obj(m.subject_handle);
      io.sword(m.index);
      return true;
    case MSID_SOUND_STREAM:
      io.byte(m.state);
      io.targeted_obj(m.state, m.subject_handle);
      io.f32(m.volume);
      io.text(m.name, sizeof m.name);
      return true;
    case MSID_SOUND_OBJECT_VOLUME:
      io.obj(m.subject_handle);
      io.f32(m.volume);
      return true;
    case MSID_HUD_MESSAGE:
    case MSID_PLAYER_HUD_MESSAGE:
      io.byte(m.state);
      io.targeted_obj(m.state, m.subject_handle);
      io.word(m.color);
      io.text(m.message, sizeof m.message);
      return true;
    case MSID_WAYPOINT: io.low_byte(m.index); return true;
    case MSID_POPUP_VIEW:
      io.obj(m.subject_handle);
      io.f32(m.time);
      io.f32(m.scalar);
      io.sbyte(m.gunpoint);
      return true;
    case MSID_POPUP_CLOSE: return true;
    case MSID_GAME_MESSAGE:
      io.byte(m.state);
      io.targeted_obj(m.state, m.subject_handle);
      io.word(m.color);
      // Each text carries its own length, so the second one starts wherever the first ended and
      // neither is padded to its field size.
      io.text(m.message, sizeof m.message);
      io.text(m.message2, sizeof m.message2);
      return true;
    case MSID_MUSIC_REGION:
      io.byte(m.state);
      io.targeted_obj(m.state, m.subject_handle);
      io.sword(m.index);
      return true;
    case MSID_SHIP_ALLOWED:
      io.bool_byte(m.state);
      io.text(m.name, sizeof m.name);
      return true;
    case MSID_GOAL_STATE:
      io.text(m.message, sizeof m.message);
      io.sword(m.index);
      io.sword(m.type);
      io.sword(m.count);
      return true;
    case MSID_GUIDEBOT_NAME:
      io.obj(m.subject_handle);
      io.text(m.name, sizeof m.name);
      return true;
    case MSID_HUD_CUSTOM_TEXT:
      io.word(m.color);
      io.text(m.message, sizeof m.message);
      return true;
    case MSID_DOOR_LOCK:
      io.byte(m.state);
      io.obj(m.subject_handle);
      return true;
    case MSID_INV_ADD:
      io.obj(m.subject_handle);
      // A type and id with no checksum make the builder give up on the whole call, so neither the
      // clients nor the demo receive it.
      io.checksum(m.type, m.id);
      io.word(m.flags);
      return true;
    case MSID_INV_REMOVE:
    case MSID_CM_REMOVE:
      io.obj(m.subject_handle);
      io.checksum(m.type, m.id);
      return true;
    case MSID_INV_ADD_OBJECT:
      io.word(m.flags);
      io.text(m.message, sizeof m.message);
      io.obj(m.subject_handle);
      io.obj(m.other_handle);
      return true;
    case MSID_INV_REMOVE_OBJECT:
      io.obj(m.subject_handle);
      io.obj(m.other_handle);
      return true;
    case MSID_CM_ADD:
      // Here the inventory's owner is named by slot, not by object as in the other inventory and
      // countermeasure calls.
      io.sbyte(m.slot);
      io.text(m.name, sizeof m.name);
      io.low_byte(m.count);
      io.checksum(m.type, m.id);
      return true;
    case MSID_WEAPON_CHANGE:
      io.obj(m.subject_handle);
      io.sword(m.index);
      io.bool_byte(m.state);
      io.sword(m.count);
      return true;
    default: return false;
  }
}

// The ids whose receivers get them from a lower join state when the object is a player ship.
bool player_ship_lowers_state(uint8_t id) {
  // MsafeMinJoinState asks this before min_state_of. For these ids the object's type decides:
  // JOIN_WAIT_PLAYERS for a player ship, JOIN_WAIT_OBJECTS for anything else or for an object that
  // is gone.
  switch (id) {
    case MSID_OBJ_SHIELDS:
    case MSID_OBJ_TYPE:
    case MSID_OBJ_KIND:
    case MSID_OBJ_FLAGS:
    case MSID_OBJ_CONTROL_TYPE:
    case MSID_OBJ_MOVEMENT_TYPE:
    case MSID_OBJ_CREATION_TIME:
    case MSID_OBJ_PHYSICS_FLAGS:
    case MSID_OBJ_PARENT:
    case MSID_OBJ_ROT_DRAG: return true;
    default: return false;
  }
}

int min_state_of(uint8_t id) {
  // Rooms and portals: a joining client takes them from the world states instead.
  if (id <= MSID_ROOM_REMOVE_POWERUPS) return JOIN_WAIT_WORLD;
  // An id without a case falls to JOIN_WAIT_OBJECTS. The first test of this function relies on the
  // room and portal ids being numbered up to MSID_ROOM_REMOVE_POWERUPS, so an id added in that
  // range never reaches the switch.
  switch (id) {
    case MSID_OBJ_ENERGY:
    case MSID_OBJ_MOVEMENT_SCALE:
    case MSID_OBJ_RECHARGE_SCALE:
    case MSID_OBJ_WEAPON_SPEED_SCALE:
    case MSID_OBJ_DAMAGE_SCALE:
    case MSID_OBJ_ARMOR_SCALE:
    case MSID_OBJ_GIVE_WEAPON:
    case MSID_OBJ_PLAYER_CONTROLS:
    case MSID_OBJ_CONTROLS_PANEL:
    case MSID_SHIP_ALLOWED:
    case MSID_INV_ADD:
    case MSID_INV_REMOVE:
    case MSID_INV_ADD_OBJECT:
    case MSID_INV_REMOVE_OBJECT:
    case MSID_CM_ADD:
    case MSID_CM_REMOVE:
    case MSID_WEAPON_CHANGE: return JOIN_WAIT_PLAYERS;
    case MSID_OBJ_SPEW_START:
    case MSID_OBJ_SPEW_STOP:
    case MSID_WEATHER_RAIN:
    case MSID_WEATHER_DROPS:
    case MSID_WEATHER_LIGHTNING:
    case MSID_WEATHER_BOLT:
    case MSID_WAYPOINT:
    case MSID_GOAL_STATE:
    case MSID_DOOR_LOCK: return JOIN_WAIT_WORLD;
    case MSID_OBJ_SPARKS:
    case MSID_OBJ_SHAKE_NEAR:
    case MSID_SOUND_2D:
    case MSID_SOUND_STREAM:
    case MSID_SOUND_STOP_OBJECT:
    case MSID_SOUND_OBJECT_VOLUME:
    case MSID_HUD_MESSAGE:
    case MSID_POPUP_VIEW:
    case MSID_POPUP_CLOSE:
    case MSID_GAME_MESSAGE:
    case MSID_MUSIC_REGION:
    case MSID_GUIDEBOT_NAME:
    case MSID_PLAYER_HUD_MESSAGE:
    case MSID_HUD_CUSTOM_TEXT:
    case MSID_DOOR_OPEN:
    case MSID_DOOR_POSITION:
    case MSID_DOOR_STOP: return JOIN_PLAYING;
    default: return JOIN_WAIT_OBJECTS;
  }
}

void send_reliable_at_least(int slot, const uint8_t* data, int len, int min_state) {
  // The range test protects the NetPlayers access below, and the local player is skipped because
  // the change has already been made here.
  if (slot < 0 || slot >= MAX_NET_PLAYERS || slot == Player_num) return;
  const netplayer& np = NetPlayers[slot];
  // Leaving is tested apart from the minimum, so a departing player gets nothing however low the
  // minimum is.
  if (!(np.flags & NPF_CONNECTED) || np.join_state < min_state || np.join_state == JOIN_LEAVING) return;
  MultiSendReliable(slot, data, len, false);
}

// Id 68 shakes only the players whose ships stand within the radius.
void send_to_nearby_players(const msafe_struct& ms, const uint8_t* data, int len, int min_state) {
  // Without the centre object there is no distance to measure, and nobody is sent the shake.
  const object* centre = ObjGet(ms.subject_handle);
  if (!centre) return;
  for (int p = 1; p < MAX_NET_PLAYERS; p++) {
    const int objnum = Players[p].objnum;
    // A slot may have no ship, or one whose object is gone; its position must not be read.
    if (objnum < 0 || objnum >= MAX_OBJECTS || Objects[objnum].type == OBJ_NONE) continue;
    // The comparison is strict and uses an approximate distance: a ship measured exactly at the
    // radius is left out, and a radius of 0 reaches nobody.
    if (vm_DistanceApprox(&Objects[objnum].pos, &centre->pos) < ms.scalar)
      send_reliable_at_least(p, data, len, min_state);
  }
}

// Starts with every callback null, which is why each sender tests its own before calling it.
multisafe_calls g_watch{};

}  // namespace

// ---- Shared helpers ----

int MsafePutString(uint8_t* packet, int pos, const char* text, int field_size) {
  msafe_writer w{packet};
  w.pos = pos;
  // A null text is written as an empty one with size 0, so field_size is ignored then. Otherwise
  // it bounds the scan, and the text needs no terminator within it.
  w.text(text ? text : "", text ? field_size : 0);
  return w.pos;
}

int MsafePutTypeChecksum(uint8_t* packet, int pos, int32_t type, int32_t id) {
  // Tested up front so that -1 reports the failure. The writer alone would only clear its ok flag
  // and leave the position unchanged, which the caller could not tell from success.
  if (!checksum_pair_valid(type, id)) return -1;
  msafe_writer w{packet};
  w.pos = pos;
  w.checksum(type, id);
  return w.pos;
}

int32_t MsafeGetTypeByChecksum(int32_t type, uint32_t sum) {
  // Every type but a weapon is looked up among the generics.
  return type == OBJ_WEAPON ? MultiMatchWeapon(sum) : MultiMatchGeneric(sum);
}

int32_t MsafeServerObjHandle(int objnum) {
  if (objnum < 0 || objnum >= MULTI_MAX_OBJECTS) return -1;
  // The server's object numbers differ from the local ones; this map leads from one to the other.
  const uint16_t local = Server_object_map[objnum];
  if (local == MULTI_NO_OBJECT || local >= MAX_OBJECTS) return -1;
  const object& obj = Objects[local];
  // A map entry can outlive its object. Requiring a live object that carries the server flag keeps
  // a reused slot from being mistaken for the server's object.
  if (obj.type == OBJ_NONE || !(obj.flags & OF_SERVER_OBJECT)) return -1;
  return static_cast<int32_t>(obj.handle);
}

int MsafeMinJoinState(uint8_t id, const msafe_struct* params) {
  // With no parameters there is no object to examine, so the id alone decides.
  if (params && player_ship_lowers_state(id)) {
    const object* obj = ObjGet(params->subject_handle);
    return obj && obj->type == OBJ_PLAYER ? JOIN_WAIT_PLAYERS : JOIN_WAIT_OBJECTS;
  }
  return min_state_of(id);
}

int MultiBuildMSafeFunction(uint8_t id, const msafe_struct* params, uint8_t* packet) {
  if (!params || !packet) return 0;
  // The field list takes writable references and some cases store a narrowed value back, so it
  // works on a copy and the caller's parameters stay intact.
  msafe_struct copy = *params;
  msafe_writer w{packet};
  // A return of 0 covers both an id without a form and a checksum that could not be made.
  if (!msafe_fields(w, id, copy) || !w.ok) return 0;
  // Written last because the length is known only now. It counts the header and the id: a rain
  // call is 4 + 1 + 4 = 9 bytes.
  multi_wire::put_header(packet, MP_MSAFE_FUNCTION, w.pos);
  packet[3] = id;
  return w.pos;
}

int MultiBuildMSafePowerup(const msafe_struct* params, uint8_t* packet) {
  if (!params || !packet) return 0;
  multi_wire::put_header(packet, MP_MSAFE_POWERUP, MP_MSAFE_POWERUP_LEN);
  // There is no id byte in this packet, so the two object numbers follow the three-byte header
  // directly.
  multi_wire::put_u16(packet + 3, objnum_of(params->subject_handle));
  multi_wire::put_u16(packet + 5, objnum_of(params->other_handle));
  return MP_MSAFE_POWERUP_LEN;
}

bool MultiReadMSafeFunction(const uint8_t* packet, int len, uint8_t* id, msafe_struct* params) {
  // The length is tested before packet[0], and it guarantees the four bytes read unconditionally
  // below.
  if (!packet || !id || !params || len < MULTI_HEADER_LEN + 1 || packet[0] != MP_MSAFE_FUNCTION) return false;
  // The low byte comes first: 0x2C, 0x01 gives 300.
  const int stated = packet[1] | (packet[2] << 8);
  // The packet's own length bounds every read, and it may not claim more than was received.
  if (stated < MULTI_HEADER_LEN + 1 || stated > len) return false;
  // Fields that the id does not carry read as zero. From here on the output is overwritten even if
  // the call returns false, so it must not be used then.
  memset(params, 0, sizeof *params);
  *id = packet[3];
  // Bounded by the stated length, so bytes received beyond it are ignored.
  msafe_reader rd(packet, stated);
  if (!msafe_fields(rd, *id, *params)) return false;
  return rd.r.ok() && !rd.drop;
}

// ---- Senders ----

void MultiSendMSafeFunction(uint8_t id, const msafe_struct* params) {
  if (!params) return;
  // The watch runs before the packet is built and so also sees calls that turn out to have no form
  // or no receiver.
  if (g_watch.send_function) g_watch.send_function(id, params);
  uint8_t packet[MSAFE_PACKET_MAX];
  const int len = MultiBuildMSafeFunction(id, params, packet);
  if (len == 0) {
    LOG_FATAL("Type %d is not handled in multisafe server...fix me!!", id);
    return;
  }
  // Recording comes before the server test, so a demo made without being a network server still
  // contains the call.
  if (DemoState == DS_RECORDING) DemoWriteMSafe(packet, len);
  if (!NetworkServer()) return;
  const int min_state = MsafeMinJoinState(id, params);
  // A slot of -1 means no single player is aimed at, and the call continues to the branches below.
  if (MsafePlayerTargeted(id) && params->slot != -1) {
    send_reliable_at_least(params->slot, packet, len, min_state);
  } else if (id == MSID_OBJ_SHAKE_NEAR) {
    send_to_nearby_players(*params, packet, len, min_state);
  } else if (id == MSID_OBJ_GIVE_WEAPON) {
    // A weapon given to a ship concerns its own player only.
    const object* ship = ObjGet(params->subject_handle);
    // For a player ship the object's id is the player slot. A weapon given to any other object is
    // recorded in a demo but sent to no client.
    if (ship && ship->type == OBJ_PLAYER) send_reliable_at_least(ship->id, packet, len, min_state);
  } else {
    MultiSendToAllExcept(Player_num, packet, len, min_state, false);
  }
}

void MultiSendMSafePowerup(const msafe_struct* params) {
  if (!params) return;
  if (g_watch.send_powerup) g_watch.send_powerup(params);
  uint8_t packet[MP_MSAFE_POWERUP_LEN];
  LOG_DEBUG("Sending powerup objnum of %d", objnum_of(params->subject_handle));
  MultiBuildMSafePowerup(params, packet);
  // As with the functions, a demo gets the pickup whether or not this machine is a server.
  if (DemoState == DS_RECORDING) DemoWriteMSafePowerup(packet, MP_MSAFE_POWERUP_LEN);
  if (NetworkServer()) MultiSendToAllExcept(Player_num, packet, MP_MSAFE_POWERUP_LEN, JOIN_WAIT_OBJECTS, false);
}

void MultiSendReliableToPlayer(int slot, const uint8_t* data, int length, bool urgent) {
  // Called before the arguments are checked, so the watch also sees sends that are then discarded.
  if (g_watch.send_reliable) g_watch.send_reliable(slot, data, length, urgent);
  if (slot < 0 || slot >= MAX_NET_PLAYERS || !data || length <= 0) return;
  MultiSendReliable(slot, data, length, urgent);
}

// The table is copied, so the caller need not keep it; null removes the watch.
void MultisafeInstallSendWatch(const multisafe_calls* calls) { g_watch = calls ? *calls : multisafe_calls{}; }

// ---- Readers ----

bool MultiDoMSafeFunction(const uint8_t* packet, int len) {
  uint8_t id = 0;
  msafe_struct ms;
  // ms is uninitialised until this call clears and fills it, so it may be used only after a true
  // result.
  if (!MultiReadMSafeFunction(packet, len, &id, &ms)) return false;
  if (id == MSID_OBJ_SPEW_START) LOG_DEBUG("Got a START SPEW.  Index=%d", ms.id);
  if (id == MSID_OBJ_SPEW_STOP) LOG_DEBUG("Got STOP SPEW. index=%d", ms.id);
  MsafeCallReplayed(id, &ms);
  return true;
}

bool MultiDoMSafePowerup(const uint8_t* packet, int len) {
  if (!packet || len < MP_MSAFE_POWERUP_LEN || packet[0] != MP_MSAFE_POWERUP) return false;
  const int stated = packet[1] | (packet[2] << 8);
  // The same two-sided test as for functions: the stated length must cover both object numbers and
  // must not exceed what was received.
  if (stated < MP_MSAFE_POWERUP_LEN || stated > len) return false;
  const int powerup = packet[3] | (packet[4] << 8);
  const int ship = packet[5] | (packet[6] << 8);
  const int32_t powerup_handle = MsafeServerObjHandle(powerup);
  const int32_t ship_handle = MsafeServerObjHandle(ship);
  // Both objects must be known here, and the powerup's handle must also resolve through ObjGet;
  // otherwise the pickup is refused before any state changes.
  if (powerup_handle == -1 || ship_handle == -1 || !ObjGet(static_cast<uint32_t>(powerup_handle))) return false;
  msafe_struct ms;
  // The packet carries just the two objects, so the remaining fields, play_sound among them, are
  // zero for a replayed pickup.
  memset(&ms, 0, sizeof ms);
  ms.subject_handle = static_cast<uint32_t>(powerup_handle);
  ms.other_handle = static_cast<uint32_t>(ship_handle);
  MsafeDoPowerupReplayed(&ms);
  return true;
}

bool MultiDoMSafeDemoRecord(const uint8_t* record, int len) {
  // A record is an opcode, a two-byte length with the low byte first, and then the complete
  // packet. A 9-byte packet makes a 12-byte record.
  if (!record || len < 3) return false;
  const uint8_t opcode = record[0];
  const int n = record[1] | (record[2] << 8);
  // A record that claims more than the buffer holds is refused, not read past its end.
  if (n > len - 3) return false;
  // The packet's own header is checked again by the reader, this time against the record's length
  // n.
  if (opcode == MSAFE_DEMO_FUNCTION) return MultiDoMSafeFunction(record + 3, n);
  if (opcode == MSAFE_DEMO_POWERUP) return MultiDoMSafePowerup(record + 3, n);
  return false;
}

namespace {
void do_msafe_function(multi_reader& packet, int, const network_address*) {
  // The whole packet is handed over from its first byte, because the reader checks the header
  // itself and does not use packet.pos.
  MultiDoMSafeFunction(packet.data, packet.len);
  // Marks everything as consumed even when the call was refused, so no remainder is left to be
  // taken for another packet.
  packet.pos = packet.len;
}
void do_msafe_powerup(multi_reader& packet, int, const network_address*) {
  MultiDoMSafePowerup(packet.data, packet.len);
  // Consumed in full here too, whether or not the pickup could be performed.
  packet.pos = packet.len;
}
}  // namespace

void MultiInstallMsafeHandlers() {
  // Network packets reach the readers through these two entries. Demo playback does not depend on
  // them, since MultiDoMSafeDemoRecord calls the readers directly.
  MultiSetPacketHandler(MP_MSAFE_FUNCTION, do_msafe_function);
  MultiSetPacketHandler(MP_MSAFE_POWERUP, do_msafe_powerup);
}
