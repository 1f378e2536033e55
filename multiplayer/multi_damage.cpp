// Damage messages (declared in multiplayer/multi_objects.h and multi_join_service.h): a robot's
// damage and death, broken glass, and a player's damage. The server decides every player's damage
// (26, 50); clients only ask (82 damage of their own, 83 shields from energy, 93 hits seen in a
// peer-to-peer game) and report their secondary counts and viewpoints (92). The server takes each
// request as a claim and checks it against its own copy of the player.
#include <cmath>
#include <cstring>

#include "common/game_time.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "platform/log.h"
#include "player/player.h"
#include "view/small_views.h"

using multi_wire::put_f32;
using multi_wire::put_header;
using multi_wire::put_u16;
using multi_wire::put_u32;

uint16_t Broken_glass_rooms[MAX_BROKEN_GLASS];
uint16_t Broken_glass_faces[MAX_BROKEN_GLASS];
int32_t Num_broken_glass = 0;
float Multi_additional_damage[32];
int32_t Multi_additional_damage_type[32];

namespace {

uint16_t slot_or_none(const object* obj) { return obj ? static_cast<uint16_t>(OBJNUM(obj)) : 65535; }

}  // namespace

void MultiSendRobotDamage(object* obj, object* source, float amount, int weapon_id) {
  if (!obj) return;
  uint8_t data[MP_ROBOT_DAMAGE_LEN];
  put_header(data, MP_ROBOT_DAMAGE, MP_ROBOT_DAMAGE_LEN);
  put_u16(data + 3, slot_or_none(obj));
  put_u16(data + 5, slot_or_none(source));
  put_f32(data + 7, amount);
  put_u32(data + 11, static_cast<uint32_t>(weapon_id));
  MultiSendToAllExcept(-1, data, MP_ROBOT_DAMAGE_LEN, JOIN_PLAYING, false);
}

void MultiSendRobotExplode(object* obj, object* killer, float damage, uint32_t death_flags, float delay, int seed) {
  if (!obj) return;
  uint8_t data[MP_ROBOT_EXPLODE_LEN];
  put_header(data, MP_ROBOT_EXPLODE, MP_ROBOT_EXPLODE_LEN);
  put_u16(data + 3, slot_or_none(obj));
  put_u16(data + 5, slot_or_none(killer));
  put_f32(data + 7, damage);
  put_u32(data + 11, death_flags);
  put_f32(data + 15, delay);
  put_u16(data + 19, static_cast<uint16_t>(seed & 0x7fff));
  MultiSendToAllExcept(-1, data, MP_ROBOT_EXPLODE_LEN, JOIN_WAIT_OBJECTS, false);
}

void MultiSendBreakGlass(int room, int face) {
  uint8_t data[MP_BREAK_GLASS_LEN];
  put_header(data, MP_BREAK_GLASS, MP_BREAK_GLASS_LEN);
  put_u16(data + 3, static_cast<uint16_t>(room));
  put_u16(data + 5, static_cast<uint16_t>(face));
  MultiSendToAllExcept(-1, data, MP_BREAK_GLASS_LEN, JOIN_PLAYING, false);
}

namespace {

bool server() { return Netgame.local_role == LR_SERVER; }

// Damage types a receiver knows (none, energy, matter, melee, concussion, wall, volatile).
constexpr int MAX_DAMAGE_TYPE = DAMAGE_VOLATILE;
// Shields a client shows at most after a gain, and the server's cap of a gain from energy.
constexpr float CLIENT_SHIELD_LIMIT = 200.0f;
constexpr float SHIELD_GAIN_LIMIT = 100.0f;
// Shields one second of conversion gives: energy at the converter's rate, half of it kept.
constexpr float CONVERTER_RATE = 20.0f;
constexpr float CONVERTER_YIELD = 0.5f;
// Converter time a slot may claim in its first request (there is no earlier one to measure from).
constexpr float FIRST_CONVERTER_CLAIM = 1.0f;
// Weapon slots of the secondary weapons, reported by MP_WEAPON_AMMO_LIMITS.
constexpr int FIRST_SECONDARY = 10;
constexpr int SECONDARIES = 10;

// Game time of each slot's last accepted shield request (server); negative: none yet.
float g_last_shield_request[MAX_NET_PLAYERS];
bool g_shield_request_seen[MAX_NET_PLAYERS];

object* ship_of(int slot) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return nullptr;
  const int n = Players[slot].objnum;
  if (n < 0 || n >= MAX_OBJECTS || Objects[n].type != OBJ_PLAYER) return nullptr;
  return &Objects[n];
}

// A claimed amount the server applies: a finite number above 0 (a negative one would heal).
bool claimed_amount_ok(float amount) { return std::isfinite(amount) && amount > 0; }

void send_to_playing(const uint8_t* data, int len, bool urgent) {
  MultiSendToAllExcept(-1, data, len, JOIN_PLAYING, urgent);
}

void send_to_server(const uint8_t* data, int len) { MultiSendReliable(MultiLocalSlot(), data, len, false); }

// The server's number of a local object, 65535 when it has none.
uint16_t server_number(int local) {
  if (local < 0 || local >= MULTI_MAX_OBJECTS) return MULTI_NO_OBJECT;
  return Local_object_map[local];
}

// A small view's object as the server names it: none, gone or a weapon give 65535.
uint16_t small_view_object(int window) {
  const int handle = GetSmallViewObject(window);
  if (handle == -1) return MULTI_NO_OBJECT;
  const object* obj = ObjGet(static_cast<uint32_t>(handle));
  if (!obj || obj->type == OBJ_WEAPON) return MULTI_NO_OBJECT;
  return server_number(OBJNUM(obj));
}

void do_damage_player(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  const uint8_t weapon = packet.u8();
  const uint8_t type = packet.u8();
  const float amount = packet.finite_f32();
  // No server reports negative damage: such a packet is damaged and would heal without a limit.
  if (!packet.ok() || type > MAX_DAMAGE_TYPE || amount < 0) return;
  object* ship = ship_of(slot);
  if (!ship) return;
  ApplyDamageToPlayer(ship, nullptr, type, amount, 1, weapon, true);
}

void do_additional_damage(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  const uint8_t type = packet.u8();
  const float amount = packet.finite_f32();
  if (!packet.ok()) return;
  object* ship = ship_of(slot);
  if (!ship) return;
  if (amount < 0) {
    ship->shields -= amount;
    if (ship->shields > CLIENT_SHIELD_LIMIT) ship->shields = CLIENT_SHIELD_LIMIT;
    return;
  }
  if (type > MAX_DAMAGE_TYPE) return;
  ApplyDamageToPlayer(ship, nullptr, type, amount, 1, DAMAGE_NO_WEAPON, true);
}

void do_request_damage(multi_reader& packet, int sender, const network_address*) {
  const int slot = packet.slot();
  const uint8_t type = packet.u8();
  const float amount = packet.f32();
  if (!packet.ok() || !server() || slot != sender || !claimed_amount_ok(amount) || type > MAX_DAMAGE_TYPE) return;
  object* ship = ship_of(slot);
  if (!ship) return;
  ApplyDamageToPlayer(ship, ship, type, amount, 0, DAMAGE_NO_WEAPON, true);
}

void do_request_shields(multi_reader& packet, int sender, const network_address*) {
  const int slot = packet.slot();
  const uint8_t kind = packet.u8();
  const float seconds = packet.f32();
  if (!packet.ok() || !server() || slot != sender || kind != 0 || !claimed_amount_ok(seconds)) return;
  object* ship = ship_of(slot);
  if (!ship) return;
  // The converter cannot have run longer than the time since the last request was taken.
  const float now = Game_time;
  const float since = g_shield_request_seen[slot] ? now - g_last_shield_request[slot] : FIRST_CONVERTER_CLAIM;
  const float t = std::fmin(seconds, std::fmax(since, 0.0f));
  g_last_shield_request[slot] = now;
  g_shield_request_seen[slot] = true;
  float gain = t * CONVERTER_RATE * CONVERTER_YIELD;
  if (ship->shields + gain > SHIELD_GAIN_LIMIT) gain = SHIELD_GAIN_LIMIT - ship->shields;
  if (!(gain > 0)) return;
  // The server's own copy takes the gain now; the clients get it at the slot's next tick.
  ship->shields += gain;
  Multi_additional_damage[slot] = -gain;
  Multi_additional_damage_type[slot] = 0;
}

void do_weapon_ammo_limits(multi_reader& packet, int sender, const network_address*) {
  const int slot = packet.slot();
  uint8_t counts[SECONDARIES];
  packet.bytes(counts, SECONDARIES);
  int16_t views[3];
  for (int16_t& v : views) v = packet.i16();
  if (!packet.ok() || !server() || slot != sender) return;
  player& p = Players[slot];
  for (int i = 0; i < SECONDARIES; i++)
    if (counts[i] < p.ammo[FIRST_SECONDARY + i]) p.ammo[FIRST_SECONDARY + i] = counts[i];
  for (int v = 0; v < 3; v++) p.multi_words[v] = views[v] >= 0 && views[v] < MULTI_MAX_OBJECTS ? views[v] : -1;
}

void do_request_peer_damage(multi_reader& packet, int sender, const network_address*) {
  const int slot = packet.slot();
  const uint16_t killer = packet.u16();
  const uint8_t weapon = packet.u8();
  const uint8_t type = packet.u8();
  const float amount = packet.f32();
  if (!packet.ok() || !server() || slot != sender || !claimed_amount_ok(amount) || type > MAX_DAMAGE_TYPE) return;
  object* ship = ship_of(slot);
  if (!ship) return;
  object* source = ship;
  if (killer != MULTI_NO_OBJECT && killer < MULTI_MAX_OBJECTS && killer < MAX_OBJECTS &&
      Objects[killer].type != OBJ_NONE)
    source = &Objects[killer];
  ApplyDamageToPlayer(ship, source, type, amount, 1, weapon, true);
}

}  // namespace

void MultiSendDamagePlayer(int slot, int weapon_id, int damage_type, float amount) {
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  // The match table names weapons below 200; anything above is no weapon the clients know.
  if (weapon_id < 0 || weapon_id >= MULTI_MATCH_WEAPONS) weapon_id = DAMAGE_NO_WEAPON;
  uint8_t data[MP_DAMAGE_PLAYER_LEN];
  put_header(data, MP_DAMAGE_PLAYER, MP_DAMAGE_PLAYER_LEN);
  data[3] = static_cast<uint8_t>(slot);
  data[4] = static_cast<uint8_t>(weapon_id);
  data[5] = static_cast<uint8_t>(damage_type);
  put_f32(data + 6, amount);
  send_to_playing(data, MP_DAMAGE_PLAYER_LEN, true);
}

void MultiSendAdditionalDamage(int slot, int damage_type, float amount) {
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  LOG_DEBUG("Sending additional damage packet of type=%d amount=%f!", damage_type, static_cast<double>(amount));
  uint8_t data[MP_ADDITIONAL_DAMAGE_LEN];
  put_header(data, MP_ADDITIONAL_DAMAGE, MP_ADDITIONAL_DAMAGE_LEN);
  data[3] = static_cast<uint8_t>(slot);
  data[4] = static_cast<uint8_t>(damage_type);
  put_f32(data + 5, amount);
  send_to_playing(data, MP_ADDITIONAL_DAMAGE_LEN, false);
}

void MultiFlushAdditionalDamage(int slot) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  float& amount = Multi_additional_damage[slot];
  int32_t& type = Multi_additional_damage_type[slot];
  if (amount != 0 && !(Players[slot].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)))
    MultiSendAdditionalDamage(slot, type, amount);
  amount = 0;
  type = 0;
}

void MultiSendRequestDamage(int slot, int damage_type, float amount) {
  MultiJoinServiceReport("request damage", slot, damage_type, amount);
  if (server()) return;
  uint8_t data[MP_REQUEST_DAMAGE_LEN];
  put_header(data, MP_REQUEST_DAMAGE, MP_REQUEST_DAMAGE_LEN);
  data[3] = static_cast<uint8_t>(slot);
  data[4] = static_cast<uint8_t>(damage_type);
  put_f32(data + 5, amount);
  send_to_server(data, MP_REQUEST_DAMAGE_LEN);
}

void MultiSendRequestShields(int slot, float amount) {
  MultiJoinServiceReport("request shields", slot, 0, amount);
  if (server()) return;
  uint8_t data[MP_REQUEST_SHIELDS_LEN];
  put_header(data, MP_REQUEST_SHIELDS, MP_REQUEST_SHIELDS_LEN);
  data[3] = static_cast<uint8_t>(slot);
  data[4] = 0;
  put_f32(data + 5, amount);
  send_to_server(data, MP_REQUEST_SHIELDS_LEN);
}

void MultiSendRequestPeerDamage(object* source, int weapon_id, int damage_type, float amount) {
  if (server()) return;
  LOG_DEBUG("Sending request peer damage of %f", static_cast<double>(amount));
  const int me = MultiLocalSlot();
  if (me < 0) return;
  uint16_t killer = MULTI_NO_OBJECT;
  if (source && OBJNUM(source) != Players[me].objnum) killer = server_number(OBJNUM(source));
  if (weapon_id < 0 || weapon_id >= MULTI_MATCH_WEAPONS) weapon_id = DAMAGE_NO_WEAPON;
  uint8_t data[MP_REQUEST_PEER_DAMAGE_LEN];
  put_header(data, MP_REQUEST_PEER_DAMAGE, MP_REQUEST_PEER_DAMAGE_LEN);
  data[3] = static_cast<uint8_t>(me);
  put_u16(data + 4, killer);
  data[6] = static_cast<uint8_t>(weapon_id);
  data[7] = static_cast<uint8_t>(damage_type);
  put_f32(data + 8, amount);
  send_to_server(data, MP_REQUEST_PEER_DAMAGE_LEN);
}

void MultiSendWeaponAmmoLimits() {
  MultiJoinServiceReport("ammo limits", 0, 0, 0);
  const int me = MultiLocalSlot();
  if (server() || me < 0) return;
  const player& p = Players[me];
  uint8_t data[MP_WEAPON_AMMO_LIMITS_LEN];
  put_header(data, MP_WEAPON_AMMO_LIMITS, MP_WEAPON_AMMO_LIMITS_LEN);
  data[3] = static_cast<uint8_t>(me);
  for (int i = 0; i < SECONDARIES; i++) {
    const uint16_t n = p.ammo[FIRST_SECONDARY + i];
    data[4 + i] = static_cast<uint8_t>(n > 255 ? 255 : n);
  }
  put_u16(data + 14, small_view_object(0));
  put_u16(data + 16, small_view_object(2));
  put_u16(data + 18, p.multi_words[2] == -1 ? MULTI_NO_OBJECT : server_number(p.multi_words[2]));
  MultiSendDatagram(&Netgame.server_address, data, MP_WEAPON_AMMO_LIMITS_LEN);
}

void MultiResetDamageRequests() {
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    g_last_shield_request[i] = 0;
    g_shield_request_seen[i] = false;
  }
}

void MultiInstallDamageHandlers() {
  MultiSetPacketHandler(MP_DAMAGE_PLAYER, do_damage_player);
  MultiSetPacketHandler(MP_ADDITIONAL_DAMAGE, do_additional_damage);
  MultiSetPacketHandler(MP_REQUEST_DAMAGE, do_request_damage);
  MultiSetPacketHandler(MP_REQUEST_SHIELDS, do_request_shields);
  MultiSetPacketHandler(MP_WEAPON_AMMO_LIMITS, do_weapon_ammo_limits);
  MultiSetPacketHandler(MP_REQUEST_PEER_DAMAGE, do_request_peer_damage);
  MultiInstallDeathHandlers();
  MultiInstallInventoryHandlers();
}
