// Damage, death and broken-glass messages (declared in multiplayer/multi_objects.h): the three
// object packets are encoded for real; the player messages wait for the protocol.
#include "multiplayer/multi_objects.h"

#include "multiplayer/multi_local.h"
#include "objects/object.h"
#include "player/player.h"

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

void MultiSendDamagePlayer(int, int, int, float) {}
void MultiSendRequestPeerDamage(object*, int, int, float) {}
void MultiSendPlayerDead(int, int) {}
int MultiGetPlayerRank(int) { return 0; }
float MultiGetNewRankPoints(int slot, int, bool) {
  return slot >= 0 && slot < MAX_PLAYERS ? Players[slot].rank_points : 0;
}
void MultiAnnounceRankChange(int, int) {}
