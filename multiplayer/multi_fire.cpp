// A player's weapon fire on every machine: the shot travels as the firing of the same battery, in
// the shooter's fire record (11) or, when the server fires for the clients, as a request (98) and
// the server's order to fire (99); the firing state of a ship (49). The server checks what a
// client claims against its own copy of the player before it fires or relays anything.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/game_time.h"
#include "common/netgame.h"
#include "gamesound/hlsound.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/player_fire.h"
#include "player/weapon_battery.h"
#include "savegame/demo.h"
#include "tables/ship.h"
#include "world/room.h"

using multi_wire::put_f32;
using multi_wire::put_header;
using multi_wire::put_u16;

player_fire_record Fire_records[MAX_NET_PLAYERS];

namespace {

constexpr int NET_SOUND_PRIORITY = 2;
constexpr uint8_t QUAD_BIT = 0x80;
// The damage scale byte of a shot at full strength (scale 1.0).
constexpr int SCALE_ONE = 64;
// Batteries a player ship has, and those the firing-state message may name (the primaries).
constexpr int PLAYER_BATTERIES = MAX_PLAYER_WEAPON_SLOTS;
constexpr int PRIMARY_BATTERIES = 10;
// The ship's firing-state flag the firing-state message switches.
constexpr uint8_t FIRE_STATE_FLAG = 0x2;

bool server() { return Netgame.local_role == LR_SERVER; }

// Game time of each slot's last accepted shot per battery (server).
float g_last_shot[MAX_NET_PLAYERS][PLAYER_BATTERIES];
bool g_last_shot_known[MAX_NET_PLAYERS][PLAYER_BATTERIES];

// The ship of a slot with its kind and battery records, or null.
object* ship_of(int slot) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return nullptr;
  const int n = Players[slot].objnum;
  if (n < 0 || n >= MAX_OBJECTS) return nullptr;
  object* obj = &Objects[n];
  if (obj->type != OBJ_PLAYER || !obj->weapon_batteries) return nullptr;
  const int kind = Players[slot].ship_index;
  return kind >= 0 && kind < MAX_SHIPS ? obj : nullptr;
}

const ship& ship_kind(int slot) { return Ships[Players[slot].ship_index]; }

// The battery and mask of a shot are usable on this ship.
bool battery_fits(int slot, int b, int mask) {
  if (b >= PLAYER_BATTERIES) return false;
  const static_wb_info& def = ship_kind(slot).static_wb[b];
  return mask < std::min<int>(def.num_masks, MAX_WB_FIRING_MASKS);
}

void firing_sound(int slot, int b, object* ship) {
  const int sound = ship_kind(slot).firing_sound[b];
  if (sound != -1 && Sound_system.IsRunning()) Sound_system.Play3dSoundAtObject(sound, NET_SOUND_PRIORITY, ship, 1.0f);
}

// A shot as a client claims it, after the server's checks: the battery byte, the damage scale
// byte, and whether it may fire at all.
struct checked_shot {
  uint8_t battery;
  uint8_t scale;
  bool allowed;
};

// The server's rules on a client's shot: the quad bit only with the server's own quad battery, full
// strength unless the weapon charges, and no shot sooner than half the battery's wait after the last.
checked_shot check_claim(int slot, object* ship, uint8_t battery_byte, uint8_t mask, uint8_t scale) {
  const int b = battery_byte & 0x7F;
  const dynamic_wb_info& dyn = ship->weapon_batteries[b];
  const bool quad = (battery_byte & QUAD_BIT) && (dyn.flags & DWBF_QUAD);
  checked_shot out{static_cast<uint8_t>(b | (quad ? QUAD_BIT : 0)), static_cast<uint8_t>(SCALE_ONE), true};
  if (ship_kind(slot).battery_flags[b] & SHIP_WEAPON_CHARGE) out.scale = std::max<uint8_t>(scale, SCALE_ONE);
  const static_wb_info& def = ship_kind(slot).static_wb[b];
  const float recharge = Players[slot].weapon_recharge_scalar;
  float wait = def.fire_wait[mask] * (std::isfinite(recharge) ? recharge : 1.0f);
  if (quad) wait += 0.25f * def.fire_wait[mask];
  if (g_last_shot_known[slot][b]) {
    const float since = Game_time - g_last_shot[slot][b];
    // A level start sets the clock back: an earlier last shot no longer counts.
    if (since >= 0 && since < wait / 2) out.allowed = false;
  }
  return out;
}

void note_shot(int slot, int b) {
  g_last_shot[slot][b] = Game_time;
  g_last_shot_known[slot][b] = true;
}

// ---- MP_FIRE_PLAYER_WB ----

void do_fire_player_wb(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  const uint8_t battery_byte = packet.u8();
  const uint8_t mask = packet.u8();
  const uint8_t scale = packet.u8();
  const uint8_t seen = packet.u8();
  if (!packet.ok()) return;
  object* ship = ship_of(slot);
  const int b = battery_byte & 0x7F;
  if (!ship || !battery_fits(slot, b, mask)) return;
  player_fire_record& rec = Fire_records[slot];
  checked_shot shot{battery_byte, scale, true};
  if (server()) shot = check_claim(slot, ship, battery_byte, mask, scale);
  rec.battery = shot.battery;
  rec.mask = mask;
  rec.damage_scale = shot.scale;
  rec.keep_flag = seen ? 1 : 0;
  dynamic_wb_info& dyn = ship->weapon_batteries[b];
  const uint32_t own_quad = dyn.flags & DWBF_QUAD;
  dyn.cur_firing_mask = mask;
  if (shot.battery & QUAD_BIT)
    dyn.flags |= DWBF_QUAD;
  else
    dyn.flags &= ~DWBF_QUAD;
  bool refused = !shot.allowed;
  if (server()) {
    const uint32_t flags = Players[slot].weapon_flags;
    if (!(flags & (1u << b))) {
      LOG_WARNING("Can't fire client weapon...flags=%d wb_index=%d", static_cast<int>(flags), b);
      refused = true;
    } else if (!MultiCanFireWeapon(slot, b)) {
      refused = true;
    }
  }
  if (!refused) {
    if (server()) note_shot(slot, b);
    WBFireBattery(ship, b, static_cast<float>(shot.scale) / SCALE_ONE);
    MultiUseWeaponAmmo(slot, b);
  }
  // The server's own quad state stays what its game gave the ship: a claim only narrows a shot.
  if (server()) dyn.flags = (dyn.flags & ~DWBF_QUAD) | own_quad;
  firing_sound(slot, b, ship);
  if (server() && !refused && (!(Netgame.flags & NGF_PEER_TO_PEER) || rec.keep_flag)) rec.pending = 1;
}

// ---- MP_REQUEST_FIRE_WEAPON and MP_FIRE_WEAPON ----

void build_fire_weapon(int slot, const object* ship, uint8_t* data) {
  const player_fire_record& rec = Fire_records[slot];
  put_header(data, MP_FIRE_WEAPON, MP_FIRE_WEAPON_LEN);
  data[3] = static_cast<uint8_t>(slot);
  data[4] = rec.battery;
  data[5] = rec.mask;
  data[6] = rec.damage_scale;
  put_f32(data + 7, ship->pos.x);
  put_f32(data + 11, ship->pos.y);
  put_f32(data + 15, ship->pos.z);
  euler_angles a{};
  vm_AnglesFromMatrix(&a, &ship->orient);
  put_u16(data + 19, a.p);
  put_u16(data + 21, a.h);
  put_u16(data + 23, a.b);
  put_u16(data + 25, static_cast<uint16_t>(ship->room));
  data[27] = ROOMNUM_OUTSIDE(ship->room) ? 1 : 0;
}

bool room_known(int room) {
  if (ROOMNUM_OUTSIDE(room)) return CELLNUM(room) < 256 * 256;
  return room >= 0 && room < MAX_ROOMS && room <= Highest_room_index && Room_table[room].used;
}

// Fires battery b of a slot's ship as a fire order says, from the order's place (none: where the
// ship is), then gives the ship and the battery their own state back.
void fire_as_ordered(int slot, object* ship, uint8_t battery_byte, uint8_t mask, uint8_t scale, const vector* pos,
                     int room, const matrix* orient) {
  const int b = battery_byte & 0x7F;
  player_fire_record& rec = Fire_records[slot];
  rec.battery = battery_byte;
  rec.mask = mask;
  rec.damage_scale = scale;
  dynamic_wb_info& dyn = ship->weapon_batteries[b];
  const vector old_pos = ship->pos;
  const matrix old_orient = ship->orient;
  const int old_room = ship->room;
  const uint8_t old_mask = dyn.cur_firing_mask;
  const uint32_t old_flags = dyn.flags;
  dyn.cur_firing_mask = mask;
  if (battery_byte & QUAD_BIT)
    dyn.flags |= DWBF_QUAD;
  else
    dyn.flags &= ~DWBF_QUAD;
  if (pos) ObjSetPos(ship, pos, room, orient);
  WBFireBattery(ship, b, static_cast<float>(scale) / SCALE_ONE);
  // The battery moved on to its next mask while firing: the shooter's own state stands again.
  dyn.cur_firing_mask = old_mask;
  dyn.flags = old_flags;
  if (pos) ObjSetPos(ship, &old_pos, old_room, &old_orient);
  firing_sound(slot, b, ship);
}

void fire_weapon(multi_reader& packet) {
  const int slot = packet.slot();
  const uint8_t battery_byte = packet.u8();
  const uint8_t mask = packet.u8();
  const uint8_t scale = packet.u8();
  vector pos;
  pos.x = packet.finite_f32();
  pos.y = packet.finite_f32();
  pos.z = packet.finite_f32();
  const angle p = packet.u16(), h = packet.u16(), bank = packet.u16();
  const uint16_t room16 = packet.u16();
  const uint8_t terrain = packet.u8();
  const int room = terrain ? static_cast<int>(room16 | 0x80000000u) : room16;
  if (!room_known(room)) packet.refused = true;
  if (!packet.ok()) return;
  object* ship = ship_of(slot);
  if (!ship || !battery_fits(slot, battery_byte & 0x7F, mask)) return;
  matrix orient;
  vm_MatrixFromAngles(&orient, p, h, bank);
  fire_as_ordered(slot, ship, battery_byte, mask, scale, &pos, room, &orient);
}

void do_fire_weapon(multi_reader& packet, int, const network_address*) { fire_weapon(packet); }

// Sends MP_FIRE_WEAPON for the slot's record to the playing clients and fires it here.
void send_and_fire(int slot, object* ship) {
  uint8_t data[MP_FIRE_WEAPON_LEN];
  build_fire_weapon(slot, ship, data);
  MultiSendToAllDatagram(data, MP_FIRE_WEAPON_LEN, JOIN_PLAYING);
  // The order names the ship's own place on the server: it fires where the ship is.
  const player_fire_record& rec = Fire_records[slot];
  fire_as_ordered(slot, ship, rec.battery, rec.mask, rec.damage_scale, nullptr, 0, nullptr);
}

void request_fire(int slot, uint8_t battery_byte, uint8_t mask, uint8_t scale) {
  object* ship = ship_of(slot);
  const int b = battery_byte & 0x7F;
  if (!ship || !battery_fits(slot, b, mask)) return;
  const checked_shot shot = check_claim(slot, ship, battery_byte, mask, scale);
  player_fire_record& rec = Fire_records[slot];
  rec.battery = shot.battery;
  rec.mask = mask;
  rec.damage_scale = shot.scale;
  if (!shot.allowed || !(Players[slot].weapon_flags & (1u << b)) || !MultiCanFireWeapon(slot, b)) return;
  note_shot(slot, b);
  send_and_fire(slot, ship);
  MultiUseWeaponAmmo(slot, b);
}

void do_request_fire_weapon(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  const uint8_t battery_byte = packet.u8();
  const uint8_t mask = packet.u8();
  const uint8_t scale = packet.u8();
  if (!packet.ok()) return;
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  request_fire(slot, battery_byte, mask, scale);
}

// ---- MP_PLAYER_FIRE_STATE ----

void do_fire_state(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  const uint8_t on = packet.u8();
  const uint8_t battery = packet.u8();
  packet.u8();  // spare
  if (battery >= PRIMARY_BATTERIES) packet.refused = true;
  if (!packet.ok()) return;
  object* ship = ship_of(slot);
  if (!ship) return;
  if (on) {
    ship->weapon_fire_flags |= FIRE_STATE_FLAG;
    ship->weapon_batteries[battery].cur_firing_mask = 0;
    Players[slot].weapon_state[0].current_slot = battery;
  } else {
    ship->weapon_fire_flags &= static_cast<uint8_t>(~FIRE_STATE_FLAG);
  }
  if (server()) {
    uint8_t data[MP_PLAYER_FIRE_STATE_LEN];
    put_header(data, MP_PLAYER_FIRE_STATE, MP_PLAYER_FIRE_STATE_LEN);
    data[3] = static_cast<uint8_t>(slot);
    data[4] = on;
    data[5] = battery;
    data[6] = 0;
    MultiSendToAllExcept(-1, data, MP_PLAYER_FIRE_STATE_LEN, JOIN_PLAYING, false);
  }
  if (DemoState == DS_RECORDING) DemoWriteObjWeaponFlags(OBJNUM(ship));
}

}  // namespace

int MultiBuildFireRecord(int slot, uint8_t* buffer) {
  const player_fire_record& rec = slot == Player_num ? Fire_record : Fire_records[slot];
  put_header(buffer, MP_FIRE_PLAYER_WB, MP_FIRE_PLAYER_WB_LEN);
  buffer[3] = static_cast<uint8_t>(slot);
  buffer[4] = rec.battery;
  buffer[5] = rec.mask;
  buffer[6] = rec.damage_scale;
  buffer[7] = rec.keep_flag;
  return MP_FIRE_PLAYER_WB_LEN;
}

void MultiClearFireRecords() {
  for (player_fire_record& rec : Fire_records) rec.pending = 0;
}

void MultiResetFireChecks() {
  memset(g_last_shot_known, 0, sizeof g_last_shot_known);
  for (player_fire_record& rec : Fire_records) rec = player_fire_record{};
}

bool MultiCanFireWeapon(int slot, int battery) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS || battery < 0 || battery >= PLAYER_BATTERIES) return false;
  const player& p = Players[slot];
  if (p.ship_index < 0 || p.ship_index >= MAX_SHIPS) return false;
  return !(Ships[p.ship_index].static_wb[battery].ammo_usage > 0) || p.ammo[battery] > 0;
}

void MultiUseWeaponAmmo(int slot, int battery) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS || battery < 0 || battery >= PLAYER_BATTERIES) return;
  player& p = Players[slot];
  if (p.ship_index < 0 || p.ship_index >= MAX_SHIPS) return;
  const float use = Ships[p.ship_index].static_wb[battery].ammo_usage;
  if (!(use > 0)) return;
  // The count stops at 0: a shot that takes more than is left empties it.
  p.ammo[battery] = use >= p.ammo[battery] ? 0 : static_cast<uint16_t>(p.ammo[battery] - static_cast<int>(use));
}

void MultiSendRequestFireWeapon(int battery, int mask, float damage_scale) {
  if (const multi_object_calls& calls = MultiObjectTestCalls(); calls.request_fire)
    calls.request_fire(battery, mask, damage_scale);
  if (!NetworkGame() || battery < 0 || battery >= PLAYER_BATTERIES) return;
  const int me = MultiLocalSlot();
  object* ship = ship_of(me);
  if (!ship) return;
  const bool quad = ship->weapon_batteries[battery].flags & DWBF_QUAD;
  const float scaled = std::isfinite(damage_scale) ? std::clamp(damage_scale * SCALE_ONE, 0.0f, 255.0f) : SCALE_ONE;
  const uint8_t battery_byte = static_cast<uint8_t>(battery | (quad ? QUAD_BIT : 0));
  if (server()) {
    request_fire(me, battery_byte, static_cast<uint8_t>(mask), static_cast<uint8_t>(scaled));
    return;
  }
  uint8_t data[MP_REQUEST_FIRE_WEAPON_LEN];
  put_header(data, MP_REQUEST_FIRE_WEAPON, MP_REQUEST_FIRE_WEAPON_LEN);
  data[3] = static_cast<uint8_t>(me);
  data[4] = battery_byte;
  data[5] = static_cast<uint8_t>(mask);
  data[6] = static_cast<uint8_t>(scaled);
  MultiSendDatagram(&Netgame.server_address, data, MP_REQUEST_FIRE_WEAPON_LEN);
}

void MultiSendFireWeapon(int slot) {
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  object* ship = ship_of(slot);
  if (ship) send_and_fire(slot, ship);
}

void MultiSendFireState(object* ship, bool on, int battery, uint8_t spare) {
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  if (!ship || ship->type != OBJ_PLAYER) return;
  uint8_t data[MP_PLAYER_FIRE_STATE_LEN];
  put_header(data, MP_PLAYER_FIRE_STATE, MP_PLAYER_FIRE_STATE_LEN);
  data[3] = static_cast<uint8_t>(ship->id);
  data[4] = on ? 1 : 0;
  data[5] = static_cast<uint8_t>(battery);
  data[6] = spare;
  MultiSendToAllExcept(-1, data, MP_PLAYER_FIRE_STATE_LEN, JOIN_PLAYING, false);
}

void MultiInstallFireHandlers() {
  MultiSetPacketHandler(MP_FIRE_PLAYER_WB, do_fire_player_wb);
  MultiSetPacketHandler(MP_REQUEST_FIRE_WEAPON, do_request_fire_weapon);
  MultiSetPacketHandler(MP_FIRE_WEAPON, do_fire_weapon);
  MultiSetPacketHandler(MP_PLAYER_FIRE_STATE, do_fire_state);
}
