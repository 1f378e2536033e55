// The records of a demo file after its header: one opcode byte and the fields that opcode fixes,
// little-endian. The encoder appends a record's bytes; the decoder checks a record's bytes and
// reads them into the same plain record. The recorder writes through the encoder and the demo
// player reads through the decoder, so both sides share one field list per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The opcodes (DemoRecordType).
enum DemoRecordType : uint8_t {
  DEMO_REC_OBJ_POS = 1,
  DEMO_REC_END_FRAME = 2,
  DEMO_REC_WEAPON_FIRE = 3,
  DEMO_REC_HUD_MESSAGE = 4,
  DEMO_REC_3D_SOUND = 5,
  DEMO_REC_OBJ_CREATE = 6,
  DEMO_REC_OBJ_ANIM = 7,
  DEMO_REC_OBJ_TURRET = 8,
  DEMO_REC_KILL_OBJECT = 9,
  DEMO_REC_PLAYER_DEATH = 10,
  DEMO_REC_COLLIDE_PLAYER_WEAPON = 11,
  DEMO_REC_COLLIDE_GENERIC_WEAPON = 12,
  DEMO_REC_ATTACH = 13,
  DEMO_REC_ATTACH_RAD = 14,
  DEMO_REC_UNATTACH = 15,
  DEMO_REC_WEAPON_FIRE_FLAGS = 16,
  DEMO_REC_PLAYER_INFO = 17,
  DEMO_REC_MSAFE = 18,
  DEMO_REC_MSAFE_POWERUP = 19,
  DEMO_REC_CINEMATICS = 20,
  DEMO_REC_PERSISTENT_HUD_MESSAGE = 21,
  DEMO_REC_OBJ_REMOVE = 22,
  DEMO_REC_PLAYER_BALLS = 23,
  DEMO_REC_PLAYER_TYPE_CHANGE = 24,
  DEMO_REC_OBJ_LIFE_LEFT = 25,
  DEMO_REC_2D_SOUND = 26,
  DEMO_REC_HUD_MODE = 27,
};
constexpr int DEMO_REC_FIRST = DEMO_REC_OBJ_POS;
constexpr int DEMO_REC_LAST = DEMO_REC_HUD_MODE;

// Limits the decoder holds records to.
constexpr int DEMO_HUD_TEXT_KEPT = 199;      // characters of record 4's text kept; the rest is consumed
constexpr int DEMO_MAX_TURRET_ANGLES = 255;  // a model's turrets (MAX_TURRET_ANGLES)
constexpr int DEMO_MAX_BALLS = 3;            // rotating balls of a player (MAX_PLAYER_BALLS)
constexpr int DEMO_AMMO_SLOTS = 21;
constexpr int DEMO_MAX_OBJECTS = 1500;
constexpr int DEMO_MAX_PLAYERS = 32;
constexpr int DEMO_OBSERVE_PIGGYBACK = 1;  // record 24's observer mode that names an observed object

// One record, plain. `type` is the opcode; only the member that belongs to it means anything (the
// others keep their defaults). Positions are three floats, orientations nine (right, up, forward).
struct demo_record {
  uint8_t type = 0;

  struct obj_pos_t {  // 1
    int16_t objnum = 0;
    int32_t room = 0;  // a terrain cell has bit 31 set
    float pos[3] = {};
    float orient[9] = {};
    bool has_player_flags = false;  // the object is a player or an observer
    int32_t player_flags = 0;
    bool operator==(const obj_pos_t&) const = default;
  } obj_pos;
  struct end_frame_t {  // 2
    float game_time = 0, frame_time = 0;
    bool operator==(const end_frame_t&) const = default;
  } end_frame;
  struct weapon_fire_t {  // 3
    float game_time = 0;
    int16_t objnum = 0;
    uint32_t weapon_checksum = 0;
    float pos[3] = {}, dir[3] = {};
    int16_t shot = -1;  // the weapon object made, -1 none
    int16_t gun = 0;
    bool operator==(const weapon_fire_t&) const = default;
  } weapon_fire;
  struct hud_message_t {  // 4
    int32_t color = 0;    // 0 the default colour
    uint8_t blinking = 0;
    std::string text;
    bool operator==(const hud_message_t&) const = default;
  } hud_message;
  struct sound_3d_t {  // 5
    int16_t objnum = 0, sound = 0;
    float volume = 0;
    bool operator==(const sound_3d_t&) const = default;
  } sound_3d;
  struct obj_create_t {  // 6
    uint8_t obj_type = 0;
    uint8_t has_orient = 0;
    int16_t id = 0;
    int32_t room = 0;
    float pos[3] = {};
    int32_t parent = -1;  // handle, -1 none
    float orient[9] = {};
    int16_t objnum = 0;
    bool operator==(const obj_create_t&) const = default;
  } obj_create;
  struct obj_anim_t {  // 7
    float game_time = 0;
    int16_t objnum = 0;
    float time = 0;
    int16_t frame_256 = 0;
    int8_t start_frame = 0, end_frame = 0;
    float anim_time = 0, anim_value = 0;
    uint8_t flags = 0;
    int16_t sound = -1;
    bool operator==(const obj_anim_t&) const = default;
  } obj_anim;
  struct obj_turret_t {  // 8
    float game_time = 0;
    int16_t objnum = 0;
    float time = 0;
    std::vector<float> angles;
    bool operator==(const obj_turret_t&) const = default;
  } obj_turret;
  struct kill_object_t {  // 9
    int16_t objnum = 0, killer = -1;
    float damage = 0;
    int32_t death_flags = 0;
    float delay = 0;
    int16_t seed = 0;
    bool operator==(const kill_object_t&) const = default;
  } kill_object;
  struct player_death_t {  // 10
    int16_t objnum = 0;
    uint8_t by_robot = 0;
    int32_t info = -1;
    bool operator==(const player_death_t&) const = default;
  } player_death;
  struct collide_t {  // 11 and 12
    int16_t objnum = 0, weapon = 0;
    float point[3] = {}, normal[3] = {};
    uint8_t flag = 0;
    bool operator==(const collide_t&) const = default;
  } collide;
  struct attach_t {  // 13
    int16_t parent = 0;
    uint8_t parent_ap = 0;
    int16_t child = 0;
    uint8_t child_ap = 0;
    uint8_t aligned = 0;
    bool operator==(const attach_t&) const = default;
  } attach;
  struct attach_rad_t {  // 14
    int16_t parent = 0;
    uint8_t parent_ap = 0;
    int16_t child = 0;
    float fraction = 0;
    bool operator==(const attach_rad_t&) const = default;
  } attach_rad;
  struct objnum_t {  // 15 and 22
    int16_t objnum = 0;
    bool operator==(const objnum_t&) const = default;
  } object;
  struct weapon_flags_t {  // 16
    int16_t objnum = 0;
    uint8_t flags = 0;
    bool operator==(const weapon_flags_t&) const = default;
  } weapon_flags;
  struct player_info_t {  // 17
    int16_t energy = 0, shields = 0;
    int16_t ammo[DEMO_AMMO_SLOTS] = {};
    int32_t primary = 0, secondary = 0;
    int32_t weapon_flags = 0;
    float afterburn = 0, fov = 0;
    bool operator==(const player_info_t&) const = default;
  } player_info;
  struct data_t {  // 18, 19 and 20: at most 65535 bytes
    std::vector<uint8_t> bytes;
    bool operator==(const data_t&) const = default;
  } data;
  struct persistent_t {  // 21
    int32_t color = 0, x = -1, y = -1;
    float time = 0;
    int32_t flags = 0, sound = 0;
    std::string text;  // without its NUL; at most 32766 bytes and no NUL inside
    bool operator==(const persistent_t&) const = default;
  } persistent;
  struct balls_t {  // 23
    int16_t slot = 0;
    int8_t count = 0;
    float speed = 0;
    float ball[DEMO_MAX_BALLS][3] = {};
    bool operator==(const balls_t&) const = default;
  } balls;
  struct type_change_t {  // 24
    uint8_t slot = 0;
    uint8_t obj_type = 0;           // 4 player, 22 observer, 12 ghost player
    uint8_t stopped_observing = 0;  // type 4
    int32_t mode = 0;               // type 22
    int32_t observed = -1;          // type 22 with mode 1
    bool operator==(const type_change_t&) const = default;
  } type_change;
  struct life_left_t {  // 25
    int16_t objnum = 0;
    uint8_t uses_life = 0;
    float life = 0;
    bool operator==(const life_left_t&) const = default;
  } life_left;
  struct sound_2d_t {  // 26
    int16_t sound = 0;
    float volume = 0;
    bool operator==(const sound_2d_t&) const = default;
  } sound_2d;
  struct hud_mode_t {  // 27: the view the player chose, at the start and at each change
    uint8_t mode = 0;  // 0 the full-screen HUD, 2 the cockpit, 3 the HUD alone
    bool operator==(const hud_mode_t&) const = default;
  } hud_mode;

  bool operator==(const demo_record&) const = default;
};

// Appends the record's bytes (opcode first) to out. A record the decoder would refuse is written
// as it stands, cut to the format's limits (a text or block too long for its length field is cut;
// record 4's text at its first NUL).
void DemoEncodeRecord(const demo_record& rec, std::vector<uint8_t>* out);

// Whether record 1 of the recorded object objnum carries the player-flags field: true when the
// object is a player ship or an observer. The decoder cannot tell from the bytes alone.
using demo_player_flags_query = bool (*)(int objnum, void* data);

// Results of DemoDecodeRecord besides a record's length.
constexpr int DEMO_DECODE_SHORT = 0;  // the bytes end inside the record (the file's end was cut)
constexpr int DEMO_DECODE_BAD = -1;   // an unknown opcode or a field outside what the game runs

// Reads the record at data into *rec: its length (opcode included) when whole and sound, else
// DEMO_DECODE_SHORT or DEMO_DECODE_BAD (and *rec unspecified). Checked: the opcode, object numbers
// within 0..1499 (-1 where a field allows none), player numbers, a created object's type (robot,
// powerup, camera, clutter, building) and orientation byte, counts (turret angles, balls), record
// 21's text length with its closing NUL, record 24's object type, record 25's flag byte, record 27's
// mode (0, 2 or 3), and every
// position, direction, orientation and time being finite. is_player tells record 1's length (null:
// never a player).
int DemoDecodeRecord(const uint8_t* data, size_t size, demo_record* rec, demo_player_flags_query is_player,
                     void* query_data);
