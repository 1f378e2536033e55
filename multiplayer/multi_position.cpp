// Position messages: the packed encodings, ships' positions both ways, guided missiles, robots,
// repositioned powerups, the visible-player mask, the hide list, and the checked move request
// with the correction a client replays from its thrust history.
#include "multiplayer/multi_position.h"

#include <cmath>
#include <cstring>

#include "common/game_time.h"
#include "ai/ai_record.h"
#include "common/netgame.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/physics_sim.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/player_fire.h"
#include "savegame/demo.h"
#include "world/room.h"
#include "world/terrain.h"

using multi_wire::put_f32;
using multi_wire::put_header;
using multi_wire::put_u16;
using multi_wire::put_u32;

// Game_time of the last correction sent to each slot. do_request_to_move uses it to decide when
// the next one is due.
float Last_correction_time[MAX_NET_PLAYERS];
// While a slot's gate is active, the server ignores reported positions outside the gate's room.
// The first position inside that room, or the passing of end_time, clears it.
respawn_gate Respawn_gate[MAX_NET_PLAYERS];
// A ring of the local ship's past thrusts with their times. do_move_correction finds its ends by
// comparing times, so the entries must follow each other in time order around the ring.
move_history_entry Move_history[MULTI_MOVE_HISTORY];

namespace {

// Position flag bits of MP_CLIENT_POSITION.
constexpr uint8_t POS_AFTERBURN = 0x1;
// The packed room is only 16 bits and does not itself say whether it means a terrain cell or an
// indoor room. This bit carries that difference to MultiUnpackRoom.
constexpr uint8_t POS_TERRAIN = 0x2;
constexpr uint8_t POS_DEAD = 0x4;
constexpr uint8_t POS_FIRE_PENDING = 0x8;
constexpr uint8_t POS_FIRING_1 = 0x10;
constexpr uint8_t POS_FIRING_2 = 0x20;
constexpr uint8_t POS_HEADLIGHT = 0x40;
constexpr uint8_t POS_THRUSTED = 0x80;
// A smoothed correction is one shorter than this; a longer one jumps.
constexpr float SMOOTHING_DISTANCE = 8.0f;
// A move request is answered with a correction after this long or this far off.
constexpr float CORRECTION_SECONDS = 0.15f;
constexpr float CORRECTION_DISTANCE = 5.0f;
// A move request may cover at most this much time of physics.
constexpr float MOVE_REQUEST_MAX_SECONDS = 0.5f;
// The frame time of the newest history entry when replayed.
constexpr float NEWEST_REPLAY_SECONDS = 0.1f;
// Weapons: 10 primaries (0-9), 10 secondaries (10-19).
constexpr int NUM_PRIMARIES = 10;
constexpr int NUM_SECONDARIES = 10;

bool server() { return Netgame.local_role == LR_SERVER; }

// Returns null for a bad slot, a slot without an object or an object already freed, so callers
// need only one test before using the ship.
object* ship_of(int slot) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return nullptr;
  const int objnum = Players[slot].objnum;
  if (objnum < 0 || objnum >= MAX_OBJECTS || Objects[objnum].type == OBJ_NONE) return nullptr;
  return &Objects[objnum];
}

// The local object a server object number names, or null.
object* mapped_object(int server_objnum) {
  // The range tests guard both the map lookup and the object lookup. The result may still be a
  // free object of type OBJ_NONE, so callers check the type themselves.
  if (server_objnum < 0 || server_objnum >= MULTI_MAX_OBJECTS) return nullptr;
  const uint16_t local = Server_object_map[server_objnum];
  if (local == MULTI_NO_OBJECT || local >= MAX_OBJECTS) return nullptr;
  return &Objects[local];
}

float distance(const vector& a, const vector& b) {
  const vector d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

int16_t pack_component(float value, float scale) {
  // Limits are applied before the cast because converting an out-of-range float to an integer is
  // undefined. With scale 128, 3.3 becomes 422 (the fraction is dropped), 300 saturates at 32767,
  // and NaN or infinity becomes 0.
  const float scaled = value * scale;
  if (!std::isfinite(scaled)) return 0;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<int16_t>(scaled);
}

// The shared tail of types 37 and 45 after the slot or number: position, angles, room, terrain
// byte, velocity (23 bytes).
int put_moving(const object& obj, uint8_t* p) {
  // MultiPackPosition advances the offset by the 8 bytes it writes. Angles (6), room and terrain
  // byte (3) and velocity (6) bring the total to 23. read_moving must take them in the same order.
  int at = 0;
  MultiPackPosition(&obj.pos, p, &at);
  MultiPackAngles(&obj.orient, p + at);
  at += 6;
  put_u16(p + at, MultiPackRoom(obj.room));
  p[at + 2] = ROOMNUM_OUTSIDE(obj.room) ? 1 : 0;
  at += 3;
  MultiPackVelocity(&obj.phys.velocity, p + at);
  return at + 6;
}

// Holds the decoded tail until the caller has checked the packet, so a bad message never
// half-moves an object.
struct moving_fields {
  vector pos;
  matrix orient;
  int room;
  vector velocity;
};

// Does not test the reader itself. Callers must check packet.ok() and the room before they use any
// of these values.
void read_moving(multi_reader& packet, moving_fields* out) {
  packet.position(&out->pos);
  uint8_t angles[6];
  packet.bytes(angles, 6);
  MultiUnpackAngles(&out->orient, angles);
  const uint16_t low = packet.u16();
  const bool terrain = packet.u8() != 0;
  out->room = MultiUnpackRoom(low, terrain);
  uint8_t velocity[6];
  packet.bytes(velocity, 6);
  MultiUnpackVelocity(&out->velocity, velocity);
}

}  // namespace

// ---- Encodings ----

void MultiPackVelocity(const vector* v, uint8_t* buffer) {
  // Each axis is stored in steps of 1/128, so speeds beyond about 256 units per axis are cut to
  // that limit.
  put_u16(buffer, static_cast<uint16_t>(pack_component(v->x, 128.0f)));
  put_u16(buffer + 2, static_cast<uint16_t>(pack_component(v->y, 128.0f)));
  put_u16(buffer + 4, static_cast<uint16_t>(pack_component(v->z, 128.0f)));
}

void MultiUnpackVelocity(vector* v, const uint8_t* b) {
  // The two bytes are joined low byte first, and the cast to int16_t restores the sign. Bytes 0x00
  // and 0xFF give 0xFF00, which is -256, or -2.0 after the division.
  v->x = static_cast<int16_t>(b[0] | b[1] << 8) / 128.0f;
  v->y = static_cast<int16_t>(b[2] | b[3] << 8) / 128.0f;
  v->z = static_cast<int16_t>(b[4] | b[5] << 8) / 128.0f;
}

void MultiPackAngles(const matrix* m, uint8_t* buffer) {
  euler_angles a{};
  vm_AnglesFromMatrix(&a, m);
  // The order p, h, b must match the argument order in MultiUnpackAngles. Each angle takes 16
  // bits.
  put_u16(buffer, static_cast<uint16_t>(a.p));
  put_u16(buffer + 2, static_cast<uint16_t>(a.h));
  put_u16(buffer + 4, static_cast<uint16_t>(a.b));
}

void MultiUnpackAngles(matrix* m, const uint8_t* b) {
  vm_MatrixFromAngles(m, static_cast<angle>(b[0] | b[1] << 8), static_cast<angle>(b[2] | b[3] << 8),
                      static_cast<angle>(b[4] | b[5] << 8));
}

bool MultiPacketRoomValid(int room) {
  // Terrain cells and indoor rooms have separate limits. An indoor number is range-checked before
  // Room_table is read, and the room must be in use and not external. Receivers call this before
  // handing a room to ObjSetPos.
  if (ROOMNUM_OUTSIDE(room)) return CELLNUM(room) < TERRAIN_CELL_COUNT;
  if (room < 0 || room > Highest_room_index || room >= MAX_ROOMS) return false;
  const struct room& r = Room_table[room];
  return r.used && !(r.flags & RF_EXTERNAL);
}

// ---- MP_CLIENT_POSITION ----

int MultiBuildClientPos(int slot, uint8_t* buffer) {
  const bool rotation = (Netgame.flags & NGF_SEND_ROTATION) != 0;
  // The receiver picks its layout from the same game flag, so both ends must have the same
  // Netgame.flags. The rotation form carries 8 extra bytes.
  const int len = rotation ? MP_CLIENT_POSITION_ROT_LEN : MP_CLIENT_POSITION_LEN;
  // Zeroing first means a slot without a ship sends zeros instead of whatever the caller's buffer
  // held.
  memset(buffer, 0, static_cast<size_t>(len));
  put_header(buffer, MP_CLIENT_POSITION, len);
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return len;
  buffer[3] = static_cast<uint8_t>(slot);
  const player& pl = Players[slot];
  const bool own = slot == Player_num;
  // The player's own ship is stamped with the current time. A relayed ship keeps the stamp of its
  // last accepted update, which lets the receiver recognise one older than what it has.
  put_f32(buffer + 4, own ? Game_time : NetPlayers[slot].last_position_time);
  const object* ship = ship_of(slot);
  uint8_t flags = 0;
  if (ship) {
    int at = 8;
    MultiPackPosition(&ship->pos, buffer, &at);
    MultiPackAngles(&ship->orient, buffer + 16);
    put_u16(buffer + 22, MultiPackRoom(ship->room));
    if (ROOMNUM_OUTSIDE(ship->room)) flags |= POS_TERRAIN;
    MultiPackVelocity(&ship->phys.velocity, buffer + 24);
    if (rotation) {
      const vector& r = ship->phys.rotvel;
      // Rotation needs more range than precision, so it is stored in steps of 4. A rate of 1000 is
      // sent as 250, and the receiver multiplies it back to 1000.
      put_u16(buffer + 30, static_cast<uint16_t>(pack_component(r.x, 0.25f)));
      put_u16(buffer + 32, static_cast<uint16_t>(pack_component(r.y, 0.25f)));
      put_u16(buffer + 34, static_cast<uint16_t>(pack_component(r.z, 0.25f)));
      put_u16(buffer + 36, static_cast<uint16_t>(static_cast<int16_t>(ship->phys.turn_roll)));
    }
    if (ship->weapon_fire_flags & 0x1) flags |= POS_FIRING_1;
    if (ship->weapon_fire_flags & 0x2) flags |= POS_FIRING_2;
  }
  const int tail = rotation ? 38 : 30;
  const int primary = pl.weapon_state[0].current_slot;
  const int secondary = pl.weapon_state[1].current_slot - NUM_PRIMARIES;
  // Secondary slots 10 to 19 are shifted down to 0 to 9 so each choice fits in four bits. Primary
  // 3 with secondary 12 gives 0x23.
  buffer[tail] = static_cast<uint8_t>((primary & 0xF) | (secondary & 0xF) << 4);
  const float energy = std::isfinite(pl.energy) ? pl.energy : 0;
  // Energy travels as a whole number from 0 to 255, so 99.7 arrives as 99 and larger values arrive
  // as 255.
  buffer[tail + 1] = static_cast<uint8_t>(energy < 0 ? 0 : energy > 255 ? 255 : static_cast<int>(energy));
  if (pl.flags & PLAYER_FLAGS_AFTERBURN_ON) flags |= POS_AFTERBURN;
  if (pl.flags & PLAYER_FLAGS_DEAD) flags |= POS_DEAD;
  // Fire_record describes this machine's own shot, so the bit is never set for a relayed player.
  if (own && Fire_record.pending == 1) flags |= POS_FIRE_PENDING;
  if (pl.flags & PLAYER_FLAGS_HEADLIGHT) flags |= POS_HEADLIGHT;
  if (pl.flags & PLAYER_FLAGS_THRUSTED) flags |= POS_THRUSTED;
  buffer[tail + 2] = flags;
  return len;
}

namespace {

// Applies a position in stages: weapon choice and energy first, then firing and status flags, then
// movement. A dead player or an invalid room stops before the movement stage, so the earlier
// changes still take effect.
void do_client_pos(multi_reader& packet, int, const network_address*) {
  const bool rotation = (Netgame.flags & NGF_SEND_ROTATION) != 0;
  const int slot = packet.slot();
  const float stamp = packet.finite_f32();
  vector pos;
  packet.position(&pos);
  uint8_t angles[6];
  packet.bytes(angles, 6);
  const uint16_t room_low = packet.u16();
  uint8_t velocity_bytes[6];
  packet.bytes(velocity_bytes, 6);
  uint8_t rot_bytes[6] = {};
  int16_t turn_roll = 0;
  if (rotation) {
    packet.bytes(rot_bytes, 6);
    turn_roll = packet.i16();
  }
  const uint8_t weapons = packet.u8();
  const uint8_t energy = packet.u8();
  uint8_t flags = packet.u8();
  if (!packet.ok()) return;
  const int primary = weapons & 0xF;
  const int secondary = (weapons >> 4) + NUM_PRIMARIES;
  // A client's fields are checked before anything is taken: a weapon outside the ship's tables
  // would index past them.
  if (primary >= NUM_PRIMARIES || secondary >= NUM_PRIMARIES + NUM_SECONDARIES) return;
  netplayer& np = NetPlayers[slot];
  // Counted before the time check, so a late packet that is then dropped still adds to the bytes
  // received.
  if (!server()) NetPlayers[MultiLocalSlot()].position_bytes_received += static_cast<uint32_t>(packet.len);
  // Datagrams can arrive out of order. An older one would pull the ship backwards, so it is
  // dropped, while an equal stamp is still accepted.
  if (stamp < np.last_position_time) return;
  np.last_position_time = stamp;
  object* ship = ship_of(slot);
  if (!ship) return;
  player& pl = Players[slot];
  matrix orient;
  MultiUnpackAngles(&orient, angles);
  if (rotation) {
    vector r;
    MultiUnpackVelocity(&r, rot_bytes);  // x 1/128 ...
    r = r * (128.0f * 4.0f);             // ... back to the packed value, times 4
    ship->phys.rotvel = r;
    ship->phys.turn_roll = static_cast<angle>(turn_roll);
  }
  pl.weapon_state[0].current_slot = primary;
  pl.weapon_state[1].current_slot = secondary;
  pl.energy = static_cast<float>(energy);
  if (server()) {
    // The server does not let a client fire while it has selected a primary that its weapon_flags
    // do not include. Both firing bits are removed, but the position is still used.
    if (!(pl.weapon_flags & (1u << primary))) flags &= static_cast<uint8_t>(~(POS_FIRING_1 | POS_FIRING_2));
    respawn_gate& gate = Respawn_gate[slot];
    // Expiry is checked before the gate is consulted below, so a client that never reports the
    // gate's room is held back only until end_time.
    if (gate.active && Game_time >= gate.end_time) gate.active = 0;
  }
  const bool rendered = ship->render_type != RT_NONE;
  // Only the two low bits belong to this message, and any others are kept. They are cleared first
  // so that releasing the trigger is carried over too, and a ship that is not rendered never
  // starts firing.
  ship->weapon_fire_flags &= static_cast<uint8_t>(~0x3);
  if ((flags & POS_FIRING_1) && rendered) ship->weapon_fire_flags |= 0x1;
  if ((flags & POS_FIRING_2) && rendered) ship->weapon_fire_flags |= 0x2;
  DemoWriteObjWeaponFlags(OBJNUM(ship));
  const bool dead = (flags & POS_DEAD) != 0;
  // Sets or clears the bit on every packet, so switching something off reaches the receiver as
  // well as switching it on.
  const auto set_flag = [&](uint32_t bit, bool on) { pl.flags = on ? pl.flags | bit : pl.flags & ~bit; };
  set_flag(PLAYER_FLAGS_AFTERBURN_ON, (flags & POS_AFTERBURN) && !dead && rendered);
  set_flag(PLAYER_FLAGS_THRUSTED, (flags & POS_THRUSTED) && !dead && rendered);
  set_flag(PLAYER_FLAGS_HEADLIGHT, (flags & POS_HEADLIGHT) && !dead);
  if (dead) return;
  const int room = MultiUnpackRoom(room_low, (flags & POS_TERRAIN) != 0);
  if (!MultiPacketRoomValid(room)) return;
  vector velocity;
  MultiUnpackVelocity(&velocity, velocity_bytes);
  vector target = pos;
  // Smoothing is for clients only and for small gaps. With a shot pending, the ship jumps to its
  // exact reported position instead, and a gap of 8 units or more also jumps.
  if (!server() && (Netgame.flags & NGF_SMOOTHING) && !(flags & POS_FIRE_PENDING) &&
      distance(pos, ship->pos) < SMOOTHING_DISTANCE) {
    const int pps = NetPlayers[MultiLocalSlot()].packets_per_second;
    const float interval = 1.0f / static_cast<float>(pps > 0 ? pps : 1);
    // Picks the speed that carries the ship in one interval to where the sender will be by then.
    // At 10 packets per second, with a speed of 20 and a gap of 2, it is (20 * 0.1 + 2) / 0.1 =
    // 40.
    velocity = (velocity * interval + pos - ship->pos) / interval;
    // The ship stays where it is and the velocity closes the gap, but ObjSetPos still applies the
    // new room and orientation.
    target = ship->pos;
  }
  ship->phys.velocity = velocity;
  if (server()) {
    respawn_gate& gate = Respawn_gate[slot];
    pl.multi_word = room;
    // A position from another room is counted and dropped. The first one from the gate's room
    // falls through, clears the gate and moves the ship.
    if (gate.active && room != gate.room) {
      gate.ignored++;
      return;
    }
    gate.active = 0;
  }
  ObjSetPos(ship, &target, room, &orient);
}

}  // namespace

// ---- MP_GUIDED_POSITION and MP_ROBOT_POS ----

int MultiBuildGuidedMissilePos(int slot, uint8_t* buffer) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return 0;
  const object* missile = Players[slot].guided_missile;
  // Returns 0 when the slot has no live missile, so the caller must treat 0 as nothing to send.
  if (!missile || missile->type == OBJ_NONE) return 0;
  put_header(buffer, MP_GUIDED_POSITION, MP_GUIDED_POSITION_LEN);
  buffer[3] = static_cast<uint8_t>(slot);
  // This is the release byte. A nonzero value would make do_guided_pos let go of the missile after
  // moving it.
  buffer[4] = 0;
  put_moving(*missile, buffer + 5);
  return MP_GUIDED_POSITION_LEN;
}

int MultiBuildRobotPos(int objnum, uint8_t* buffer) {
  put_header(buffer, MP_ROBOT_POS, MP_ROBOT_POS_LEN);
  put_u16(buffer + 3, static_cast<uint16_t>(objnum));
  if (objnum < 0 || objnum >= MAX_OBJECTS) {
    // A bad number still yields a full-length message, so the rest is zeroed to keep stale buffer
    // bytes out of it.
    memset(buffer + 5, 0, MP_ROBOT_POS_LEN - 5);
    return MP_ROBOT_POS_LEN;
  }
  put_moving(Objects[objnum], buffer + 5);
  return MP_ROBOT_POS_LEN;
}

namespace {

void do_guided_pos(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  const uint8_t release = packet.u8();
  moving_fields m;
  read_moving(packet, &m);
  if (!packet.ok() || !MultiPacketRoomValid(m.room)) return;
  object* missile = Players[slot].guided_missile;
  if (!missile || missile->type == OBJ_NONE) return;
  missile->phys.velocity = m.velocity;
  ObjSetPos(missile, &m.pos, m.room, &m.orient);
  // Release comes after the move, so the missile flies on from the last reported position.
  if (release != 0) ReleaseGuidedMissile(slot);
}

void do_robot_pos(multi_reader& packet, int, const network_address*) {
  const int server_objnum = packet.u16();
  moving_fields m;
  read_moving(packet, &m);
  if (!packet.ok()) return;
  object* obj = mapped_object(server_objnum);
  if (!obj || !(obj->flags & OF_SERVER_OBJECT)) {
    LOG_WARNING("Bad robotposition object number!");
    return;
  }
  if (!MultiPacketRoomValid(m.room)) return;
  obj->phys.velocity = m.velocity;
  // A position also brings back a robot that do_hide_objects had hidden, because both the hidden
  // bit and the render type are reset here.
  obj->phys.phys_flags &= ~PF_NETWORK_HIDDEN;
  obj->render_type = RT_POLYOBJ;
  if ((obj->flags & OF_DEAD) || obj->type == OBJ_NONE) return;
  ObjSetPos(obj, &m.pos, m.room, &m.orient);
}

}  // namespace

// ---- MP_OBJECT_POSITION ----

void MultiSendObjectPosition(int objnum) {
  if (!server() || objnum < 0 || objnum >= MULTI_MAX_OBJECTS) return;
  const object& obj = Objects[objnum];
  uint8_t data[MP_OBJECT_POSITION_LEN];
  put_header(data, MP_OBJECT_POSITION, MP_OBJECT_POSITION_LEN);
  put_u16(data + 3, static_cast<uint16_t>(objnum));
  // The position goes out as full floats, not in the packed form used for moving objects. The
  // fields fill bytes 3 to 19.
  put_f32(data + 5, obj.pos.x);
  put_f32(data + 9, obj.pos.y);
  put_f32(data + 13, obj.pos.z);
  put_u16(data + 17, MultiPackRoom(obj.room));
  data[19] = ROOMNUM_OUTSIDE(obj.room) ? 1 : 0;
  MultiSendToAllExcept(-1, data, MP_OBJECT_POSITION_LEN, JOIN_WAIT_OBJECTS, false);
}

namespace {

void do_object_pos(multi_reader& packet, int, const network_address*) {
  const int server_objnum = packet.u16();
  vector pos;
  pos.x = packet.finite_f32();
  pos.y = packet.finite_f32();
  pos.z = packet.finite_f32();
  const uint16_t low = packet.u16();
  const bool terrain = packet.u8() != 0;
  if (!packet.ok()) return;
  object* obj = mapped_object(server_objnum);
  if (!obj || obj->type == OBJ_NONE) return;
  // Only powerups are repositioned this way. Any other type means the client's object map no
  // longer matches the server's, so the client leaves the game.
  if (obj->type != OBJ_POWERUP) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  const int room = MultiUnpackRoom(low, terrain);
  if (!MultiPacketRoomValid(room)) return;
  // The object is placed at rest, since any old velocity would carry it away from the spot the
  // server gave.
  obj->phys.velocity = vector{0, 0, 0};
  ObjSetPos(obj, &pos, room, nullptr);
}

// ---- MP_VISIBLE_PLAYERS ----

void do_visible_players(multi_reader& packet, int, const network_address*) {
  // Bit i stands for slot i, so a mask of 0x5 shows players 0 and 2. The local player's own ship
  // is skipped whatever its bit says.
  const uint32_t mask = packet.u32();
  if (!packet.ok() || server()) return;
  const int me = MultiLocalSlot();
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    if (i == me) continue;
    const int objnum = Players[i].objnum;
    if (objnum < 0 || objnum >= MAX_OBJECTS) continue;
    object& ship = Objects[objnum];
    const bool present = (NetPlayers[i].flags & NPF_CONNECTED) && NetPlayers[i].join_state == JOIN_PLAYING;
    if ((mask & (1u << i)) && present) {
      if (ship.type == OBJ_PLAYER) {
        ship.movement_type = MT_PHYSICS;
        ship.render_type = RT_POLYOBJ;
        ship.phys.phys_flags &= ~PF_NETWORK_HIDDEN;
      }
    } else if (ship.type == OBJ_PLAYER || !present) {
      if (ship.type == OBJ_NONE) continue;
      ship.movement_type = MT_NONE;
      ship.render_type = RT_NONE;
      ship.phys.phys_flags |= PF_NETWORK_HIDDEN;
      // A hidden ship gets no further visible updates, so firing, afterburner, thrust and sounds
      // are stopped here or they would go on unseen.
      ship.weapon_fire_flags &= static_cast<uint8_t>(~0x3);
      Players[i].flags &= ~(PLAYER_FLAGS_AFTERBURN_ON | PLAYER_FLAGS_THRUSTED);
      PlayerStopSounds(i);
    }
  }
}

// ---- MP_OBJECT_CONTROL ----

// Weapon batteries an object has (a battery number past them would index past its tables).
constexpr int MAX_OBJECT_BATTERIES = 21;

void do_object_control(multi_reader& packet, int, const network_address*) {
  const int server_objnum = packet.u16();
  const uint32_t fire_flags = packet.u32();
  const uint8_t battery = packet.u8();
  if (!packet.ok() || server() || battery >= MAX_OBJECT_BATTERIES) return;
  object* obj = mapped_object(server_objnum);
  if (!obj || obj->type == OBJ_NONE) return;
  // Only the low 8 of the 32 bits sent are kept, because the object's field is one byte wide.
  obj->weapon_fire_flags = static_cast<uint8_t>(fire_flags);
  if (obj->ai) obj->ai->anim_fire_battery = static_cast<int8_t>(battery);
  DemoWriteObjWeaponFlags(OBJNUM(obj));
}

// ---- MP_HIDE_OBJECTS ----

void do_hide_objects(multi_reader& packet, int, const network_address*) {
  const int count = packet.u16();
  // The remaining length is checked for the whole list up front, so a truncated message hides
  // nothing at all.
  if (!packet.ok() || count <= 0 || count > MULTI_HIDE_PER_PACKET || packet.left() < 2 * count) return;
  for (int i = 0; i < count; i++) {
    // The number is read before any test, so skipping an unknown object still leaves the reader at
    // the next entry.
    object* obj = mapped_object(packet.u16());
    if (!obj || obj->type == OBJ_NONE || !(obj->flags & OF_SERVER_OBJECT)) continue;
    obj->render_type = RT_NONE;
    obj->phys.phys_flags |= PF_NETWORK_HIDDEN;
  }
}

}  // namespace

void MultiSendHideObjects(int slot, const uint16_t* objnums, int count) {
  // Lists that are too long are refused, not split, so callers must send them in batches of at
  // most MULTI_HIDE_PER_PACKET. A batch of 3 is 11 bytes long.
  if (count <= 0 || count > MULTI_HIDE_PER_PACKET) return;
  uint8_t data[5 + 2 * MULTI_HIDE_PER_PACKET];
  const int len = 5 + 2 * count;
  put_header(data, MP_HIDE_OBJECTS, len);
  put_u16(data + 3, static_cast<uint16_t>(count));
  for (int i = 0; i < count; i++) put_u16(data + 5 + 2 * i, objnums[i]);
  MultiSendReliable(slot, data, len, false);
}

// ---- MP_REQUEST_TO_MOVE and MP_MOVE_CORRECTION ----

int MultiBuildRequestToMove(uint8_t* buffer) {
  const int me = MultiLocalSlot();
  memset(buffer, 0, MP_REQUEST_TO_MOVE_LEN);
  put_header(buffer, MP_REQUEST_TO_MOVE, MP_REQUEST_TO_MOVE_LEN);
  buffer[3] = static_cast<uint8_t>(me);
  put_f32(buffer + 4, Game_time);
  const object* ship = ship_of(me);
  if (!ship) return MP_REQUEST_TO_MOVE_LEN;
  const vector* fields[3] = {&ship->pos, &ship->phys.thrust, &ship->phys.rot_thrust};
  // Each vector takes 12 bytes: position starts at 8, thrust at 20 and rotational thrust at 32,
  // which leaves the angles at 44.
  for (int f = 0; f < 3; f++) {
    put_f32(buffer + 8 + 12 * f, fields[f]->x);
    put_f32(buffer + 12 + 12 * f, fields[f]->y);
    put_f32(buffer + 16 + 12 * f, fields[f]->z);
  }
  MultiPackAngles(&ship->orient, buffer + 44);
  return MP_REQUEST_TO_MOVE_LEN;
}

void MultiSendMoveCorrection(int slot, float request_time) {
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  const object* ship = ship_of(slot);
  if (!ship) return;
  uint8_t data[MP_MOVE_CORRECTION_LEN];
  put_header(data, MP_MOVE_CORRECTION, MP_MOVE_CORRECTION_LEN);
  // The client's own request time is echoed back, so the client can find the matching point in its
  // thrust history and replay from there.
  put_f32(data + 3, request_time);
  put_f32(data + 7, ship->pos.x);
  put_f32(data + 11, ship->pos.y);
  put_f32(data + 15, ship->pos.z);
  put_f32(data + 19, ship->phys.velocity.x);
  put_f32(data + 23, ship->phys.velocity.y);
  put_f32(data + 27, ship->phys.velocity.z);
  // The room goes out as a full 32-bit number, so no separate terrain byte is needed and the
  // receiver can check it directly.
  put_u32(data + 31, static_cast<uint32_t>(ship->room));
  MultiSendDatagram(&NetPlayers[slot].addr, data, MP_MOVE_CORRECTION_LEN);
}

namespace {

vector read_vector(multi_reader& packet) {
  vector v;
  v.x = packet.finite_f32();
  v.y = packet.finite_f32();
  v.z = packet.finite_f32();
  return v;
}

// A thrust no stronger than the ship can give.
vector clamp_length(const vector& v, float maximum) {
  const float length = std::sqrt(v * v);
  // Written as a negated test so that a NaN maximum also gives no thrust. Otherwise a vector of
  // length 10 with a maximum of 4 is scaled by 0.4 and keeps its direction.
  if (!(maximum > 0)) return vector{0, 0, 0};
  return length > maximum ? v * (maximum / length) : v;
}

void do_request_to_move(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  const float request_time = packet.finite_f32();
  const vector pos = read_vector(packet);
  vector thrust = read_vector(packet);
  vector rot_thrust = read_vector(packet);
  uint8_t angles[6];
  packet.bytes(angles, 6);
  if (!packet.ok()) return;
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  netplayer& np = NetPlayers[slot];
  player& pl = Players[slot];
  object* ship = ship_of(slot);
  if (!ship || np.last_position_time > request_time || (pl.flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD))) return;
  // do_physics_sim takes its time step from the global Frametime. It is borrowed for this
  // simulation and must be restored before returning, or the rest of the frame would run with the
  // wrong step.
  const float saved_frametime = Frametime;
  // Must be taken before the next line overwrites the stamp, or the elapsed time would always be
  // zero.
  float elapsed = Game_time - np.last_position_time;
  np.last_position_time = Game_time;
  // Nobody's own client sends this message, so every field is taken as hostile: no more thrust
  // than the ship has and no more than half a second of flight per request.
  elapsed = elapsed < 0 ? 0 : elapsed > MOVE_REQUEST_MAX_SECONDS ? MOVE_REQUEST_MAX_SECONDS : elapsed;
  thrust = clamp_length(thrust, ship->phys.max_thrust);
  rot_thrust = clamp_length(rot_thrust, ship->phys.max_rot_thrust);
  ship->movement_type = MT_PHYSICS;
  ship->phys.phys_flags &= ~PF_FIXED_VELOCITY;
  ship->phys.phys_flags |= PF_USES_THRUST;
  ship->phys.thrust = thrust;
  ship->phys.rot_thrust = rot_thrust;
  Frametime = elapsed;
  do_physics_sim(ship);
  // The thrust is used for this request only. Left in place, it would keep pushing the ship in
  // later physics steps.
  ship->phys.thrust = vector{0, 0, 0};
  ship->phys.rot_thrust = vector{0, 0, 0};
  // The client's facing replaces whatever rotation the simulation produced, so only position is
  // compared for a correction.
  MultiUnpackAngles(&ship->orient, angles);
  const float dist = distance(pos, ship->pos);
  // Either condition is enough. After 0.2 seconds a correction goes out even with no error. At
  // 0.05 seconds an error of 6 units triggers one and an error of 3 does not.
  if (Game_time - Last_correction_time[slot] > CORRECTION_SECONDS || dist > CORRECTION_DISTANCE) {
    LOG_DEBUG("Correcting, deltatime=%f dist=%f", static_cast<double>(elapsed), static_cast<double>(dist));
    MultiSendMoveCorrection(slot, request_time);
    Last_correction_time[slot] = Game_time;
  }
  Frametime = saved_frametime;
}

void do_move_correction(multi_reader& packet, int, const network_address*) {
  const float request_time = packet.finite_f32();
  const vector pos = read_vector(packet);
  const vector velocity = read_vector(packet);
  const int room = packet.i32();
  if (!packet.ok() || server() || !MultiPacketRoomValid(room)) return;
  object* ship = ship_of(MultiLocalSlot());
  if (!ship) return;
  // The ship first goes back to the server's state, which is already old by the time it arrives.
  // The replay below then brings it forward to the present.
  ObjSetPos(ship, &pos, room, nullptr);
  ship->phys.velocity = velocity;
  int start = -1, newest = -1;
  // Looks for the two places where the ring crosses request_time. With times 5.0, 5.2, 4.7, 4.9
  // and a request at 4.8, start is index 3 (4.9 after 4.7) and newest is index 1 (5.2 before 4.7).
  for (int i = 0; i < MULTI_MOVE_HISTORY; i++) {
    const move_history_entry& e = Move_history[i];
    const move_history_entry& before = Move_history[(i + MULTI_MOVE_HISTORY - 1) % MULTI_MOVE_HISTORY];
    const move_history_entry& next = Move_history[(i + 1) % MULTI_MOVE_HISTORY];
    if (start < 0 && e.time >= request_time && before.time < request_time) start = i;
    if (newest < 0 && e.time >= request_time && next.time < request_time) newest = i;
  }
  // If no entry is recent enough, or none is older than the request, the ring has no crossing. The
  // server's position then stands without a replay.
  if (start < 0 || newest < 0) return;
  const float saved_frametime = Frametime;
  const vector saved_thrust = ship->phys.thrust, saved_rot_thrust = ship->phys.rot_thrust;
  for (int i = start, steps = 0; steps < MULTI_MOVE_HISTORY; i = (i + 1) % MULTI_MOVE_HISTORY, steps++) {
    const move_history_entry& e = Move_history[i];
    // Each thrust lasts until the next entry's time. In the example above, 4.9 runs for 0.1
    // seconds and 5.0 for 0.2. The newest has no successor, so it gets a fixed 0.1.
    Frametime = i == newest ? NEWEST_REPLAY_SECONDS : Move_history[(i + 1) % MULTI_MOVE_HISTORY].time - e.time;
    ship->phys.thrust = e.thrust;
    ship->phys.rot_thrust = e.rot_thrust;
    do_physics_sim(ship);
    if (i == newest) break;
  }
  // Puts back the current thrust, so the next normal physics step uses present input and not the
  // last replayed entry.
  ship->phys.thrust = saved_thrust;
  ship->phys.rot_thrust = saved_rot_thrust;
  Frametime = saved_frametime;
}

}  // namespace

void MultiResetMoveHistory() {
  // Clears the old times as well as the thrusts, since leftover entries could match a later
  // request and be replayed.
  for (move_history_entry& e : Move_history) e = move_history_entry{};
}

void MultiInstallPositionHandlers() {
  MultiSetPacketHandler(MP_CLIENT_POSITION, do_client_pos);
  MultiSetPacketHandler(MP_GUIDED_POSITION, do_guided_pos);
  MultiSetPacketHandler(MP_ROBOT_POS, do_robot_pos);
  MultiSetPacketHandler(MP_OBJECT_POSITION, do_object_pos);
  MultiSetPacketHandler(MP_VISIBLE_PLAYERS, do_visible_players);
  MultiSetPacketHandler(MP_HIDE_OBJECTS, do_hide_objects);
  MultiSetPacketHandler(MP_OBJECT_CONTROL, do_object_control);
  MultiSetPacketHandler(MP_REQUEST_TO_MOVE, do_request_to_move);
  MultiSetPacketHandler(MP_MOVE_CORRECTION, do_move_correction);
  // Also installs the module data handlers, so a caller needs only this one function for both
  // groups.
  MultiInstallModuleDataHandlers();
}
