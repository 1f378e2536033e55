// Demo records for the codec's tests, the benchmark and the fuzz target's seeds (free of the test
// framework): one record of every kind and form, with the bytes each encodes to, worked out with
// Python's struct module (`struct.pack('<Bhi3f9f', 1, 7, 3, ...)` and so on); and the header the
// running level gives, for the tests that read a recording back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "savegame/demo.h"
#include "savegame/demo_records.h"

namespace ks_demo_fixture {

// Pairs filled-in demo records with the hex of their encoding, so a test can compare both
// directions of the codec. Samples builds the list, FromHex turns a sample's hex into bytes, and
// SamplePlayer answers the decoder's player query in agreement with those bytes. HeaderNow stands
// apart: it captures what DemoWriteHeader writes for the running level, so it depends on game
// state while the samples do not.
struct sample {
  const char* name;
  demo_record rec;
  const char* hex;  // the encoded record, opcode first
};

// Record 1's player-flags field follows for object 0 (the sample player ship) only.
inline bool SamplePlayer(int objnum, void*) { return objnum == 0; }

// The header DemoWriteHeader gives for the level as it stands: a recording started now opens with
// these bytes.
inline std::vector<uint8_t> HeaderNow() {
  // open_memstream allocates and grows this buffer itself; data and size are up to date only after
  // a flush or close.
  char* data = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&data, &size);
  if (!stream) return {};
  CFILE* f = new CFILE;
  f->name = strdup("demo header");
  f->file = stream;
  f->flags = CF_WRITING;
  DemoWriteHeader(f);
  // Without the flush, data and size could miss bytes still held by the stream, and the copy below
  // would come out short.
  fflush(stream);
  std::vector<uint8_t> out(data, data + size);
  cf_Close(f);
  // The buffer belongs to the caller, and may be freed only once the stream that writes to it is
  // closed.
  free(data);
  return out;
}

// Two digits make a byte, so "0200" gives 2, 0. An odd last digit is dropped, and a pair that does
// not begin with a number makes std::stoi throw. Comparing i + 1 with the size also keeps an empty
// string out of the loop.
inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Tests rely on the order, names and layout: one takes index 1 as the player's position, others
// find samples by name and patch fixed byte offsets, and the seeded mutations pick by index.
inline std::vector<sample> Samples() {
  std::vector<sample> s;
  // The returned reference points into the vector and dies when the next push_back reallocates, so
  // each record is filled in before the next add.
  auto add = [&](const char* name, uint8_t type, const char* hex) -> demo_record& {
    s.push_back({name, demo_record{}, hex});
    s.back().rec.type = type;
    return s.back().rec;
  };
  auto set3 = [](float* f, float a, float b, float c) { f[0] = a, f[1] = b, f[2] = c; };
  // Of the nine elements, indices 0, 4 and 8 are the diagonal.
  auto identity = [](float* m) {
    for (int i = 0; i < 9; i++) m[i] = i % 4 == 0 ? 1.0f : 0.0f;
  };
  {
    // Opcode, 2-byte object, 4-byte room, 12 bytes of position and 36 of orientation make 55
    // bytes. SamplePlayer denies object 7, so no flags follow.
    auto& f = add("position of a robot", DEMO_REC_OBJ_POS,
                  "010700030000000000803f00000040000040400000803f0000000000000000000000000000803f00000000000000000000"
                  "00000000803f")
                  .obj_pos;
    f.objnum = 7, f.room = 3;
    set3(f.pos, 1, 2, 3);
    identity(f.orient);
  }
  {
    auto& f = add("position of a player ship on the terrain", DEMO_REC_OBJ_POS,
                  "010000001400800000003f000080bf000000410000803f0000000000000000000000000000803f00000000000000000000"
                  "00000000803f00040000")
                  .obj_pos;
    // The top bit makes this room negative as an int32_t, hence the cast; it is stored low byte
    // first as 00140080.
    f.objnum = 0, f.room = static_cast<int32_t>(0x80001400u);
    set3(f.pos, 0.5f, -1, 8);
    identity(f.orient);
    // The record has no byte announcing the flags: the decoder learns of them from the player
    // query, and they lengthen it from 55 to 59 bytes.
    f.has_player_flags = true, f.player_flags = 0x400;
  }
  {
    auto& f = add("end of frame", DEMO_REC_END_FRAME, "0200004841cdcccc3c").end_frame;
    f.game_time = 12.5f, f.frame_time = 0.025f;
  }
  {
    auto& f = add("weapon fired", DEMO_REC_WEAPON_FIRE,
                  "03000080400000e21899040000803f000000400000404000000000000000000000803fffff0200")
                  .weapon_fire;
    f.game_time = 4, f.objnum = 0, f.weapon_checksum = 0x049918E2;
    set3(f.pos, 1, 2, 3);
    set3(f.dir, 0, 0, 1);
    // -1 is the lowest shot accepted; the tests put -2 in its place, at byte 35, to see it
    // refused.
    f.shot = -1, f.gun = 2;
  }
  {
    auto& f = add("blinking HUD message", DEMO_REC_HUD_MESSAGE, "04000000000148692100").hud_message;
    f.blinking = 1, f.text = "Hi!";
  }
  {
    auto& f = add("sound on an object", DEMO_REC_3D_SOUND, "050c0021000000003f").sound_3d;
    f.objnum = 12, f.sound = 33, f.volume = 0.5f;
  }
  {
    // Byte 2 is has_orient, left 0 here, so the nine matrix floats are absent and the object
    // number directly follows the parent.
    auto& f = add("creation without orientation", DEMO_REC_OBJ_CREATE,
                  "0602000400090000000000803f0000004000004040ffffffff2800")
                  .obj_create;
    f.obj_type = 2, f.id = 4, f.room = 9;
    set3(f.pos, 1, 2, 3);
    f.parent = -1, f.objnum = 40;
  }
  {
    auto& f = add("creation with orientation", DEMO_REC_OBJ_CREATE,
                  "060901000002000000000080400000a0400000c040050001000000803f0000000000000000000000000000803f0000000000"
                  "000000000000000000803f2900")
                  .obj_create;
    f.obj_type = 9, f.has_orient = 1, f.id = 0, f.room = 2;
    set3(f.pos, 4, 5, 6);
    // A parent wider than 16 bits shows that all four bytes are stored: 05000100.
    f.parent = 0x10005;
    identity(f.orient);
    f.objnum = 41;
  }
  {
    auto& f =
        add("animation state", DEMO_REC_OBJ_ANIM, "070000c03f08000000a03f8003fe0a0000403f0000003f14ffff").obj_anim;
    // The negative values show the field widths: start_frame -2 takes one byte (fe), sound -1
    // takes two (ffff).
    f.game_time = 1.5f, f.objnum = 8, f.time = 1.25f, f.frame_256 = 896, f.start_frame = -2, f.end_frame = 10;
    f.anim_time = 0.75f, f.anim_value = 0.5f, f.flags = 0x14, f.sound = -1;
  }
  {
    auto& f = add("turret angles", DEMO_REC_OBJ_TURRET, "080000404008000000204002000000803e0000403f").obj_turret;
    // The count is not set separately: two angles give the 0200 at byte 11, ahead of the floats.
    f.game_time = 3, f.objnum = 8, f.time = 2.5f, f.angles = {0.25f, 0.75f};
  }
  {
    auto& f = add("object killed", DEMO_REC_KILL_OBJECT, "090800000000000c42200000000000003f3930").kill_object;
    f.objnum = 8, f.killer = 0, f.damage = 35, f.death_flags = 0x20, f.delay = 0.5f, f.seed = 12345;
  }
  {
    auto& f = add("player's death", DEMO_REC_PLAYER_DEATH, "0a000001ffffffff").player_death;
    f.objnum = 0, f.by_robot = 1, f.info = -1;
  }
  {
    auto& f = add("weapon hit a player", DEMO_REC_COLLIDE_PLAYER_WEAPON,
                  "0b000032000000803f000000400000404000000000000000000000803f01")
                  .collide;
    f.objnum = 0, f.weapon = 50, f.flag = 1;
    set3(f.point, 1, 2, 3);
    set3(f.normal, 0, 0, 1);
  }
  {
    // Shares the collide member with the previous kind; flag stays 0 and still takes the last
    // byte.
    auto& f = add("weapon hit an object", DEMO_REC_COLLIDE_GENERIC_WEAPON,
                  "0c080032000000803f0000004000004040000000000000803f0000000000")
                  .collide;
    f.objnum = 8, f.weapon = 50;
    set3(f.point, 1, 2, 3);
    set3(f.normal, 0, 1, 0);
  }
  {
    auto& f = add("attach by attach points", DEMO_REC_ATTACH, "0d08000109000001").attach;
    f.parent = 8, f.parent_ap = 1, f.child = 9, f.child_ap = 0, f.aligned = 1;
  }
  {
    auto& f = add("attach by radius", DEMO_REC_ATTACH_RAD, "0e08000109000000003f").attach_rad;
    f.parent = 8, f.parent_ap = 1, f.child = 9, f.fraction = 0.5f;
  }
  add("detach", DEMO_REC_UNATTACH, "0f0900").object.objnum = 9;
  {
    auto& f = add("weapon-firing flags", DEMO_REC_WEAPON_FIRE_FLAGS, "10000003").weapon_flags;
    f.objnum = 0, f.flags = 3;
  }
  {
    auto& f = add("local player's state", DEMO_REC_PLAYER_INFO,
                  "116400fbff00000100020003000400050006000700080009000a000b000c000d000e000f0010001100120013001400010000"
                  "000a000000030400000000a04000009042")
                  .player_info;
    f.energy = 100, f.shields = -5;
    // Each slot holds its own index, so a swapped or skipped slot shows in the bytes. The hex
    // spells out 21 slots, 0 to 0x14, and must change with DEMO_AMMO_SLOTS.
    for (int i = 0; i < DEMO_AMMO_SLOTS; i++) f.ammo[i] = static_cast<int16_t>(i);
    f.primary = 1, f.secondary = 10, f.weapon_flags = 0x403, f.afterburn = 5, f.fov = 72;
  }
  add("multisafe call", DEMO_REC_MSAFE, "120300010203").data.bytes = {1, 2, 3};
  add("empty multisafe powerup", DEMO_REC_MSAFE_POWERUP, "130000");
  add("cinematic", DEMO_REC_CINEMATICS, "140200abcd").data.bytes = {0xAB, 0xCD};
  {
    // Unlike the blinking message, this text carries a length, which counts the NUL: "Goal!" gives
    // 0600 at byte 25.
    auto& f = add("persistent HUD message", DEMO_REC_PERSISTENT_HUD_MESSAGE,
                  "15ff00ff00ffffffff280000000000404001000000ffffffff0600476f616c2100")
                  .persistent;
    f.color = 0xFF00FF, f.x = -1, f.y = 40, f.time = 3, f.flags = 1, f.sound = -1, f.text = "Goal!";
  }
  // 1499 is the highest object number accepted; the tests refuse 1500.
  add("object removed", DEMO_REC_OBJ_REMOVE, "16db05").object.objnum = 1499;
  // A count of 0 ends the record after 4 bytes, without a speed. With two balls, speed and six
  // floats follow, making 32 bytes.
  add("no rotating balls", DEMO_REC_PLAYER_BALLS, "17000000");
  {
    auto& f = add("two rotating balls", DEMO_REC_PLAYER_BALLS,
                  "17010002000080400000803f0000000000000000000000000000803f00000000")
                  .balls;
    f.slot = 1, f.count = 2, f.speed = 4;
    set3(f.ball[0], 1, 0, 0);
    set3(f.ball[1], 0, 1, 0);
  }
  {
    // The tail depends on the type and mode: type 12 ends here at 3 bytes, type 4 adds the
    // stopped_observing byte, and type 22 adds a 4-byte mode, followed by the observed object when
    // the mode is 1.
    auto& f = add("player became a ghost", DEMO_REC_PLAYER_TYPE_CHANGE, "18030c").type_change;
    f.slot = 3, f.obj_type = 12;
  }
  {
    auto& f = add("player stopped observing", DEMO_REC_PLAYER_TYPE_CHANGE, "18000401").type_change;
    f.obj_type = 4, f.stopped_observing = 1;
  }
  {
    auto& f = add("observer in free flight", DEMO_REC_PLAYER_TYPE_CHANGE, "18001600000000").type_change;
    f.obj_type = 22, f.mode = 0;
  }
  {
    auto& f = add("observer following an object", DEMO_REC_PLAYER_TYPE_CHANGE, "1800160100000008000000").type_change;
    f.obj_type = 22, f.mode = 1, f.observed = 8;
  }
  // With uses_life 0 the record stops at the flag, 4 bytes in; the next sample sets it and appends
  // the float.
  add("no limited life", DEMO_REC_OBJ_LIFE_LEFT, "19080000").life_left.objnum = 8;
  {
    auto& f = add("limited life", DEMO_REC_OBJ_LIFE_LEFT, "1908000100002040").life_left;
    f.objnum = 8, f.uses_life = 1, f.life = 2.5f;
  }
  {
    auto& f = add("sound without position", DEMO_REC_2D_SOUND, "1a0e000000403f").sound_2d;
    f.sound = 14, f.volume = 0.75f;
  }
  add("the cockpit chosen", DEMO_REC_HUD_MODE, "1b02").hud_mode.mode = 2;
  return s;
}

}  // namespace ks_demo_fixture
