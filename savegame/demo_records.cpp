// The demo records' codec. One field list per record serves both directions, so the encoder and
// the decoder cannot disagree on an order or a width; the decoder then checks what it read.
#include "savegame/demo_records.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

// Turns demo records into bytes and back. DemoEncodeRecord() appends the opcode and lets fields()
// append the rest; DemoDecodeRecord() clears the record, reads the opcode, runs the same fields()
// over the input and then has sound() check the values. Both directions share a demo_io, whose cut
// flag, once set, stays set and stops further reading. The decoder returns the number of bytes
// used, or tells input that ended too early from input that is wrong. Records carry no overall
// length, so one that cannot be read cannot be stepped over either.
static_assert(std::endian::native == std::endian::little, "demo records are written in the host's byte order");

namespace {

// The recorder stores an object's own type number, so these have to equal OBJ_PLAYER, OBJ_OBSERVER
// and OBJ_GHOSTPLAYER.
constexpr uint8_t kTypePlayer = 4, kTypeObserver = 22, kTypeGhostPlayer = 12;
// The most that the 16-bit length of a data record can express.
constexpr int kMaxData = 65535;
constexpr int kMaxPersistentText = 32766;  // its length plus the NUL fits an i16

// One direction over a record's fields: appending to `out`, or reading from in[0..size).
struct demo_io {
  // One of out and in is set, never both: out makes the methods below append, in makes reading()
  // true.
  std::vector<uint8_t>* out = nullptr;
  const uint8_t* in = nullptr;
  size_t size = 0, at = 0;
  bool cut = false;  // the bytes ended inside a field

  bool reading() const { return in != nullptr; }
  // Copies the value byte for byte, so the width in the file is that of the field's C++ type, and
  // changing a field's type changes the format. A read that would pass the end takes nothing and
  // leaves *x as it was.
  template <class T>
  void v(T* x) {
    if (out) {
      const size_t n = out->size();
      out->resize(n + sizeof(T));
      memcpy(out->data() + n, x, sizeof(T));
    } else if (!cut && size - at >= sizeof(T)) {
      memcpy(x, in + at, sizeof(T));
      at += sizeof(T);
    } else {
      cut = true;
    }
  }
  void floats(float* f, int n) {
    for (int i = 0; i < n; i++) v(&f[i]);
  }
  void bytes(uint8_t* p, size_t n) {
    // An empty vector may give a null pointer, which must not reach memcpy.
    if (n == 0) return;
    if (out) {
      out->insert(out->end(), p, p + n);
    } else if (!cut && size - at >= n) {
      memcpy(p, in + at, n);
      at += n;
    } else {
      cut = true;
    }
  }
  // A NUL-terminated string: written up to its first NUL and a NUL; read keeping `keep`
  // characters and consuming the rest.
  void cstring(std::string* s, size_t keep) {
    if (out) {
      const char* c = s->c_str();
      // strlen() stops at the first NUL, so a NUL inside the string ends the stored text there;
      // the + 1 takes the terminator along.
      out->insert(out->end(), c, c + strlen(c) + 1);
      return;
    }
    s->clear();
    for (;;) {
      if (cut || at >= size) {
        // Input that ends before the NUL counts as cut, even if enough characters were read.
        cut = true;
        return;
      }
      const char c = static_cast<char>(in[at++]);
      if (c == 0) return;
      // Characters past keep are read and dropped, so the position still ends up behind the NUL:
      // with keep at 3, "hello" gives "hel" and moves on by 6 bytes.
      if (s->size() < keep) s->push_back(c);
    }
  }
};

bool finite(const float* f, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(f[i])) return false;
  return true;
}
bool object_number(int n) { return n >= 0 && n < DEMO_MAX_OBJECTS; }
// -1 is the mark for no object, used for a missing shot or killer.
bool object_or_none(int n) { return n >= -1 && n < DEMO_MAX_OBJECTS; }
bool player_number(int n) { return n >= 0 && n < DEMO_MAX_PLAYERS; }
// These have to stay the numbers of the five types that DemoWriteObjCreate() lets through.
bool creatable(uint8_t type) { return type == 2 || type == 7 || type == 9 || type == 11 || type == 16; }

// The fields of r after its opcode, in file order; false when a count or a kind read cannot be
// carried on (the rest of the record would be read wrongly). Encoding reads r only.
bool fields(demo_io& io, demo_record& r, demo_player_flags_query is_player, void* query_data) {
  switch (r.type) {
    case DEMO_REC_OBJ_POS: {
      auto& f = r.obj_pos;
      io.v(&f.objnum);
      io.v(&f.room);
      io.floats(f.pos, 3);
      io.floats(f.orient, 9);
      // Nothing in the file says whether player flags follow, so the reader asks the caller. The
      // query is not called with a number that was cut off or is out of range, and without a query
      // the answer is no.
      if (io.reading())
        f.has_player_flags = is_player && !io.cut && object_number(f.objnum) && is_player(f.objnum, query_data);
      if (f.has_player_flags) io.v(&f.player_flags);
      return true;
    }
    case DEMO_REC_END_FRAME:
      io.v(&r.end_frame.game_time);
      io.v(&r.end_frame.frame_time);
      return true;
    case DEMO_REC_WEAPON_FIRE: {
      auto& f = r.weapon_fire;
      io.v(&f.game_time);
      io.v(&f.objnum);
      io.v(&f.weapon_checksum);
      io.floats(f.pos, 3);
      io.floats(f.dir, 3);
      io.v(&f.shot);
      io.v(&f.gun);
      return true;
    }
    case DEMO_REC_HUD_MESSAGE:
      io.v(&r.hud_message.color);
      io.v(&r.hud_message.blinking);
      io.cstring(&r.hud_message.text, DEMO_HUD_TEXT_KEPT);
      return true;
    case DEMO_REC_3D_SOUND:
      io.v(&r.sound_3d.objnum);
      io.v(&r.sound_3d.sound);
      io.v(&r.sound_3d.volume);
      return true;
    case DEMO_REC_OBJ_CREATE: {
      auto& f = r.obj_create;
      io.v(&f.obj_type);
      // A local copy serves both directions: writing turns any true value into 1, and reading
      // replaces it with the byte found.
      uint8_t orient = f.has_orient ? 1 : 0;
      io.v(&orient);
      if (io.reading()) f.has_orient = orient;
      // Any other value leaves it unknown whether a matrix follows, and with that where objnum
      // stands.
      if (orient > 1) return false;
      io.v(&f.id);
      io.v(&f.room);
      io.floats(f.pos, 3);
      io.v(&f.parent);
      if (orient) io.floats(f.orient, 9);
      io.v(&f.objnum);
      return true;
    }
    case DEMO_REC_OBJ_ANIM: {
      auto& f = r.obj_anim;
      io.v(&f.game_time);
      io.v(&f.objnum);
      io.v(&f.time);
      io.v(&f.frame_256);
      io.v(&f.start_frame);
      io.v(&f.end_frame);
      io.v(&f.anim_time);
      io.v(&f.anim_value);
      io.v(&f.flags);
      io.v(&f.sound);
      return true;
    }
    case DEMO_REC_OBJ_TURRET: {
      auto& f = r.obj_turret;
      io.v(&f.game_time);
      io.v(&f.objnum);
      io.v(&f.time);
      // Writing stores at most DEMO_MAX_TURRET_ANGLES angles; when reading, this first value is
      // overwritten by the count in the file.
      int16_t count = static_cast<int16_t>(std::min<size_t>(f.angles.size(), DEMO_MAX_TURRET_ANGLES));
      io.v(&count);
      // Checked before the vector is sized from it.
      if (count < 0 || count > DEMO_MAX_TURRET_ANGLES) return false;
      // The vector gets its size first, because floats() fills it in place.
      if (io.reading()) f.angles.assign(io.cut ? 0 : static_cast<size_t>(count), 0.0f);
      if (!io.cut) io.floats(f.angles.data(), count);
      return true;
    }
    case DEMO_REC_KILL_OBJECT: {
      auto& f = r.kill_object;
      io.v(&f.objnum);
      io.v(&f.killer);
      io.v(&f.damage);
      io.v(&f.death_flags);
      io.v(&f.delay);
      io.v(&f.seed);
      return true;
    }
    case DEMO_REC_PLAYER_DEATH:
      io.v(&r.player_death.objnum);
      io.v(&r.player_death.by_robot);
      io.v(&r.player_death.info);
      return true;
    case DEMO_REC_COLLIDE_PLAYER_WEAPON:
    case DEMO_REC_COLLIDE_GENERIC_WEAPON: {
      auto& f = r.collide;
      io.v(&f.objnum);
      io.v(&f.weapon);
      io.floats(f.point, 3);
      io.floats(f.normal, 3);
      io.v(&f.flag);
      return true;
    }
    case DEMO_REC_ATTACH: {
      auto& f = r.attach;
      io.v(&f.parent);
      io.v(&f.parent_ap);
      io.v(&f.child);
      io.v(&f.child_ap);
      io.v(&f.aligned);
      return true;
    }
    case DEMO_REC_ATTACH_RAD: {
      auto& f = r.attach_rad;
      io.v(&f.parent);
      io.v(&f.parent_ap);
      io.v(&f.child);
      io.v(&f.fraction);
      return true;
    }
    case DEMO_REC_UNATTACH:
    case DEMO_REC_OBJ_REMOVE: io.v(&r.object.objnum); return true;
    case DEMO_REC_WEAPON_FIRE_FLAGS:
      io.v(&r.weapon_flags.objnum);
      io.v(&r.weapon_flags.flags);
      return true;
    case DEMO_REC_PLAYER_INFO: {
      auto& f = r.player_info;
      io.v(&f.energy);
      io.v(&f.shields);
      for (int16_t& a : f.ammo) io.v(&a);
      io.v(&f.primary);
      io.v(&f.secondary);
      io.v(&f.weapon_flags);
      io.v(&f.afterburn);
      io.v(&f.fov);
      return true;
    }
    case DEMO_REC_MSAFE:
    case DEMO_REC_MSAFE_POWERUP:
    case DEMO_REC_CINEMATICS: {
      auto& bytes = r.data.bytes;
      // A block of 70,000 bytes is stored as its first 65,535.
      uint16_t len = static_cast<uint16_t>(std::min<size_t>(bytes.size(), kMaxData));
      io.v(&len);
      // A length greater than the input left costs at most 64 KB here; bytes() then finds the end
      // and sets cut.
      if (io.reading()) bytes.assign(io.cut ? 0 : len, 0);
      if (!io.cut) io.bytes(bytes.data(), len);
      return true;
    }
    case DEMO_REC_PERSISTENT_HUD_MESSAGE: {
      auto& f = r.persistent;
      io.v(&f.color);
      io.v(&f.x);
      io.v(&f.y);
      io.v(&f.time);
      io.v(&f.flags);
      io.v(&f.sound);
      if (!io.reading()) {
        // Stops at an inner NUL, which the reader below would reject. "Go" gives n = 2 and a
        // stored length of 3: two letters and the NUL.
        const size_t n = std::min<size_t>(strnlen(f.text.c_str(), f.text.size()), kMaxPersistentText);
        int16_t len = static_cast<int16_t>(n + 1);
        io.v(&len);
        io.bytes(reinterpret_cast<uint8_t*>(const_cast<char*>(f.text.data())), n);
        uint8_t nul = 0;
        io.v(&nul);
        return true;
      }
      int16_t len = 0;
      io.v(&len);
      // Returning true is harmless with cut set, since DemoDecodeRecord() looks at cut first and
      // reports short input, not a bad record.
      if (io.cut) return true;
      // Even an empty text has a length of 1, for its NUL.
      if (len < 1) return false;
      std::vector<uint8_t> text(static_cast<size_t>(len));
      io.bytes(text.data(), text.size());
      if (io.cut) return true;
      // The length counts one NUL, the last byte; a NUL before it would lose the text's tail.
      if (text.back() != 0 || memchr(text.data(), 0, text.size() - 1)) return false;
      f.text.assign(reinterpret_cast<const char*>(text.data()), text.size() - 1);
      return true;
    }
    case DEMO_REC_PLAYER_BALLS: {
      auto& f = r.balls;
      io.v(&f.slot);
      int8_t count = static_cast<int8_t>(std::clamp<int>(f.count, 0, DEMO_MAX_BALLS));
      io.v(&count);
      if (io.reading()) f.count = count;
      // Bounds the loop below to the rows of f.ball; the encoder's clamp above never fails this
      // test.
      if (count < 0 || count > DEMO_MAX_BALLS) return false;
      // With no balls the record ends at the count: neither speed nor colours are in the file.
      if (count) {
        io.v(&f.speed);
        for (int b = 0; b < count; b++) io.floats(f.ball[b], 3);
      }
      return true;
    }
    case DEMO_REC_PLAYER_TYPE_CHANGE: {
      auto& f = r.type_change;
      io.v(&f.slot);
      io.v(&f.obj_type);
      // The type decides which fields follow, so it is not looked at unless it was really read.
      if (io.cut) return true;
      if (f.obj_type == kTypePlayer) {
        io.v(&f.stopped_observing);
      } else if (f.obj_type == kTypeObserver) {
        io.v(&f.mode);
        // mode has just been read, and it decides whether the observed object's number is there at
        // all.
        if (f.mode == DEMO_OBSERVE_PIGGYBACK) io.v(&f.observed);
      } else if (f.obj_type != kTypeGhostPlayer) {
        // A ghost player has no further fields; for an unknown type nobody can say how many bytes
        // follow. The recorder lets only these three types through.
        return false;
      }
      return true;
    }
    case DEMO_REC_OBJ_LIFE_LEFT: {
      auto& f = r.life_left;
      io.v(&f.objnum);
      uint8_t uses = f.uses_life ? 1 : 0;
      io.v(&uses);
      if (io.reading()) f.uses_life = uses;
      if (uses > 1) return false;
      // Without the flag, life is not in the file and keeps its value from the fresh record.
      if (uses) io.v(&f.life);
      return true;
    }
    case DEMO_REC_2D_SOUND:
      io.v(&r.sound_2d.sound);
      io.v(&r.sound_2d.volume);
      return true;
    case DEMO_REC_HUD_MODE: io.v(&r.hud_mode.mode); return true;
    default: return false;
  }
}

// The checks of a record read whole.
bool sound(const demo_record& r) {
  // Runs after fields() has succeeded, so counts are already within bounds. It checks that object
  // and player numbers are in range and that the floats listed are finite; a field not named here
  // reaches the caller just as it was read.
  switch (r.type) {
    case DEMO_REC_OBJ_POS:
      return object_number(r.obj_pos.objnum) && finite(r.obj_pos.pos, 3) && finite(r.obj_pos.orient, 9);
    case DEMO_REC_END_FRAME: return std::isfinite(r.end_frame.game_time) && std::isfinite(r.end_frame.frame_time);
    case DEMO_REC_WEAPON_FIRE: {
      const auto& f = r.weapon_fire;
      return object_number(f.objnum) && object_or_none(f.shot) && finite(f.pos, 3) && finite(f.dir, 3);
    }
    // Nothing left to check: cstring() has already found the end of the text and limited its
    // length.
    case DEMO_REC_HUD_MESSAGE: return true;
    case DEMO_REC_3D_SOUND: return object_number(r.sound_3d.objnum) && std::isfinite(r.sound_3d.volume);
    case DEMO_REC_OBJ_CREATE: {
      const auto& f = r.obj_create;
      return creatable(f.obj_type) && object_number(f.objnum) && finite(f.pos, 3) &&
             (!f.has_orient || finite(f.orient, 9));
    }
    case DEMO_REC_OBJ_ANIM: {
      const auto& f = r.obj_anim;
      return object_number(f.objnum) && std::isfinite(f.time) && std::isfinite(f.anim_time) &&
             std::isfinite(f.anim_value);
    }
    case DEMO_REC_OBJ_TURRET: {
      const auto& f = r.obj_turret;
      return object_number(f.objnum) && std::isfinite(f.time) &&
             finite(f.angles.data(), static_cast<int>(f.angles.size()));
    }
    case DEMO_REC_KILL_OBJECT: {
      const auto& f = r.kill_object;
      // The recorder masks the seed to 15 bits, so a negative one did not come from it.
      return object_number(f.objnum) && object_or_none(f.killer) && std::isfinite(f.damage) && std::isfinite(f.delay) &&
             f.seed >= 0;
    }
    case DEMO_REC_PLAYER_DEATH: return object_number(r.player_death.objnum);
    case DEMO_REC_COLLIDE_PLAYER_WEAPON:
    case DEMO_REC_COLLIDE_GENERIC_WEAPON:
      return object_number(r.collide.objnum) && object_number(r.collide.weapon) && finite(r.collide.point, 3) &&
             finite(r.collide.normal, 3);
    case DEMO_REC_ATTACH: return object_number(r.attach.parent) && object_number(r.attach.child);
    case DEMO_REC_ATTACH_RAD:
      return object_number(r.attach_rad.parent) && object_number(r.attach_rad.child) &&
             std::isfinite(r.attach_rad.fraction);
    case DEMO_REC_UNATTACH:
    case DEMO_REC_OBJ_REMOVE: return object_number(r.object.objnum);
    case DEMO_REC_WEAPON_FIRE_FLAGS: return object_number(r.weapon_flags.objnum);
    case DEMO_REC_PLAYER_INFO: return std::isfinite(r.player_info.afterburn) && std::isfinite(r.player_info.fov);
    case DEMO_REC_MSAFE:
    case DEMO_REC_MSAFE_POWERUP:
    case DEMO_REC_CINEMATICS: return true;
    case DEMO_REC_PERSISTENT_HUD_MESSAGE: return std::isfinite(r.persistent.time);
    case DEMO_REC_PLAYER_BALLS:
      // Treats the rows as one run of floats: two balls make 6 values to check.
      return player_number(r.balls.slot) && std::isfinite(r.balls.speed) &&
             finite(&r.balls.ball[0][0], 3 * r.balls.count);
    case DEMO_REC_PLAYER_TYPE_CHANGE: {
      const auto& f = r.type_change;
      // The observed number is tested only when the record really carried one.
      return player_number(f.slot) &&
             (f.obj_type != kTypeObserver || f.mode != DEMO_OBSERVE_PIGGYBACK || object_number(f.observed));
    }
    case DEMO_REC_OBJ_LIFE_LEFT: return object_number(r.life_left.objnum) && std::isfinite(r.life_left.life);
    case DEMO_REC_2D_SOUND: return std::isfinite(r.sound_2d.volume);
    // The modes a player picks; the letterbox of a cinematic comes with the cinematic's own record.
    case DEMO_REC_HUD_MODE: return r.hud_mode.mode == 0 || r.hud_mode.mode == 2 || r.hud_mode.mode == 3;
    default: return false;
  }
}

}  // namespace

// Appends behind what out already holds, which lets the recorder gather a frame's records in one
// buffer. A type outside the known range adds nothing, not even its opcode.
void DemoEncodeRecord(const demo_record& rec, std::vector<uint8_t>* out) {
  if (rec.type < DEMO_REC_FIRST || rec.type > DEMO_REC_LAST) return;
  out->push_back(rec.type);
  demo_io io;
  io.out = out;
  // The field list takes the record by reference for both directions; encoding only reads it.
  fields(io, const_cast<demo_record&>(rec), nullptr, nullptr);
}

// data points at an opcode, and the result tells the caller how far to advance. A message block of
// 10 bytes gives 13: one for the opcode, two for the length and the block itself.
int DemoDecodeRecord(const uint8_t* data, size_t size, demo_record* rec, demo_player_flags_query is_player,
                     void* query_data) {
  if (size == 0) return DEMO_DECODE_SHORT;
  *rec = demo_record{};
  // The record was reset just before because fields() leaves alone what the file omits; without
  // that, values of an earlier record would show through.
  rec->type = data[0];
  if (rec->type < DEMO_REC_FIRST || rec->type > DEMO_REC_LAST) return DEMO_DECODE_BAD;
  demo_io io;
  io.in = data;
  io.size = size;
  // Starts behind the opcode, which has been read already.
  io.at = 1;
  const bool carried = fields(io, *rec, is_player, query_data);
  // Tested before the other results: values cut off in the middle prove nothing about the record,
  // which may be good once more bytes are there.
  if (io.cut) return DEMO_DECODE_SHORT;
  if (!carried || !sound(*rec)) return DEMO_DECODE_BAD;
  return static_cast<int>(io.at);
}
