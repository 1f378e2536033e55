// Object messages, respawn lists and the server's batch buffers of the protocol; the reliable send to
// every joined slot and the batch datagram.
#include "multiplayer/multi_objects.h"

#include "multiplayer/multisafe_local.h"

#include "multiplayer/multi_local.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_position.h"
#include "platform/log.h"
#include "objects/object.h"
#include "player/player.h"

using multi_wire::put_f32;
using multi_wire::put_header;
using multi_wire::put_u16;

// Game events become small packets here: a header in the first three bytes, then fields at fixed
// offsets, with objects named by slot number. They leave by three roads. Attach, detach and ghost
// packets go through MultiSendToAllExcept to the reliable connections, robot fire collects in a
// batch per slot until MultiFlushUnreliableBuffer sends it, and object control goes straight out
// as a datagram per slot. Each road filters slots by NPF_CONNECTED, and the senders also by join
// state. The optional test callbacks run beside the real work and replace none of it.
powerup_respawn_spot Powerup_respawn_spots[MAX_RESPAWNS];
int32_t Num_powerup_respawn_spots = 0;
powerup_respawn_entry Powerup_respawn_pending[MAX_RESPAWNS];
int32_t Num_powerup_respawn_pending = 0;
uint8_t Multi_batch_buffer[MAX_NET_PLAYERS][MULTI_BATCH_LIMIT + 1];
int32_t Multi_batch_size[MAX_NET_PLAYERS];
uint32_t Weapon_match_table[MULTI_MATCH_WEAPONS];
player_fire_record Fire_record;

namespace {

multi_object_calls g_test_calls{};

// The object's index, narrowed to the 16 bits the packets carry. Callers test for null first,
// since the index is worked out from the pointer.
uint16_t slot_of(const object* obj) { return static_cast<uint16_t>(OBJNUM(obj)); }

}  // namespace

const multi_object_calls& MultiObjectTestCalls() { return g_test_calls; }

// The record is copied, so the caller's may go out of scope afterwards. Null stores an all-null
// record, which every call site tests for before calling.
void MultiObjectsInstallTestCalls(const multi_object_calls* calls) {
  g_test_calls = calls ? *calls : multi_object_calls{};
}

void WatchMsafeCall(uint8_t id, const msafe_struct* params) {
  if (g_test_calls.msafe_call) g_test_calls.msafe_call(id, params);
}

// The test callback runs before the server check, so it also sees calls made on a client and calls
// with a null object.
void MultiSendGhostObject(object* obj, bool ghost) {
  if (g_test_calls.ghost_object) g_test_calls.ghost_object(obj, ghost);
  if (!NetworkServer()) return;
  if (!obj) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  uint8_t data[MP_GHOST_OBJECT_LEN];
  put_header(data, MP_GHOST_OBJECT, MP_GHOST_OBJECT_LEN);
  put_u16(data + 3, slot_of(obj));
  data[5] = ghost ? 1 : 0;
  // A skip of -1 matches no slot, because the loop in MultiSendToAllExcept starts at 0; the local
  // slot is left out there anyway.
  MultiSendToAllExcept(-1, data, MP_GHOST_OBJECT_LEN, JOIN_WAIT_OBJECTS, false);
}

void MultiSendAttach(object* parent, int parent_ap, object* child, int child_ap, bool aligned) {
  if (!parent || !child) return;
  uint8_t data[MP_ATTACH_LEN];
  put_header(data, MP_ATTACH, MP_ATTACH_LEN);
  put_u16(data + 3, slot_of(parent));
  data[5] = static_cast<uint8_t>(parent_ap);
  put_u16(data + 6, slot_of(child));
  data[8] = static_cast<uint8_t>(child_ap);
  data[9] = aligned ? 1 : 0;
  MultiSendToAllExcept(-1, data, MP_ATTACH_LEN, JOIN_WAIT_WORLD, false);
}

// Same layout as MultiSendAttach up to the child's slot in bytes 6 and 7; the fraction then fills
// bytes 8 to 11, which gives the 12 bytes of the packet.
void MultiSendAttachRad(object* parent, int parent_ap, object* child, float fraction) {
  if (!parent || !child) return;
  uint8_t data[MP_ATTACH_RAD_LEN];
  put_header(data, MP_ATTACH_RAD, MP_ATTACH_RAD_LEN);
  put_u16(data + 3, slot_of(parent));
  data[5] = static_cast<uint8_t>(parent_ap);
  put_u16(data + 6, slot_of(child));
  put_f32(data + 8, fraction);
  MultiSendToAllExcept(-1, data, MP_ATTACH_RAD_LEN, JOIN_WAIT_WORLD, false);
}

void MultiSendUnattach(object* obj) {
  if (!obj) return;
  uint8_t data[MP_UNATTACH_LEN];
  put_header(data, MP_UNATTACH, MP_UNATTACH_LEN);
  put_u16(data + 3, slot_of(obj));
  MultiSendToAllExcept(-1, data, MP_UNATTACH_LEN, JOIN_WAIT_OBJECTS, false);
}

void MultiSendToAllExcept(int skip, const uint8_t* data, int len, int min_join, bool urgent) {
  if (g_test_calls.send_to_all) g_test_calls.send_to_all(skip, data, len, min_join, urgent);
  for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
    const netplayer& p = NetPlayers[slot];
    if (slot == skip || slot == Player_num || !(p.flags & NPF_CONNECTED)) continue;
    // JOIN_LEAVING is tested by itself, so a leaving slot is passed over whatever minimum the
    // caller gives.
    if (p.join_state < min_join || p.join_state == JOIN_LEAVING) continue;
    MultiSendReliable(slot, data, len, urgent);
  }
}

float Damage_request = 0;
int32_t Damage_request_type = 0;
float Shield_request = 0;

void MultiObjectsReport(const char* what, int a) {
  if (g_test_calls.player_message) g_test_calls.player_message(what, a, 0);
}

void MultiFlushUnreliableBuffer(int slot) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  // A reference, so each reset below empties the slot's entry in the array and the next record
  // starts at offset 0.
  int32_t& size = Multi_batch_size[slot];
  if (size <= 0) {
    size = 0;
    return;
  }
  // A client that left between queueing and sending: what was queued for it is dropped; the
  // server stays in its game.
  if (!(NetPlayers[slot].flags & NPF_CONNECTED)) {
    LOG_WARNING("Dropped %d batched bytes of slot %d, which is not connected", size, slot);
    size = 0;
    return;
  }
  // The length is capped at the limit, so a count above it cannot make the send read past the
  // slot's buffer.
  const int len = size < MULTI_BATCH_LIMIT ? size : MULTI_BATCH_LIMIT;
  if (g_test_calls.send_datagram) g_test_calls.send_datagram(slot, Multi_batch_buffer[slot], len);
  MultiSendDatagram(&NetPlayers[slot].addr, Multi_batch_buffer[slot], len);
  size = 0;
}

// The record is built once and copied into each batch. The local slot is not tested for here: a
// server has to pass its own as skip_slot, or it would queue the shot for itself.
void MultiAddRobotFire(object* obj, const vector* pos, const vector* dir, int weapon, int skip_slot) {
  if (!obj || !pos || !dir || weapon < 0 || weapon >= MULTI_MATCH_WEAPONS) return;
  uint8_t data[MP_ROBOT_FIRE_LEN];
  put_header(data, MP_ROBOT_FIRE, MP_ROBOT_FIRE_LEN);
  put_u16(data + 3, slot_of(obj));
  put_f32(data + 5, pos->x);
  put_f32(data + 9, pos->y);
  put_f32(data + 13, pos->z);
  put_f32(data + 17, dir->x);
  put_f32(data + 21, dir->y);
  put_f32(data + 25, dir->z);
  // The 32-bit checksum goes as two halves, low one first: 0x12345678 puts 0x5678 at offset 29 and
  // 0x1234 at 31, ending the record at byte 33.
  const uint32_t sum = Weapon_match_table[weapon];
  put_u16(data + 29, static_cast<uint16_t>(sum));
  put_u16(data + 31, static_cast<uint16_t>(sum >> 16));
  for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
    if (slot == skip_slot || !(NetPlayers[slot].flags & NPF_CONNECTED) || NetPlayers[slot].join_state != JOIN_PLAYING)
      continue;
    // Room is made before the copy. With robot fire alone, 15 records fill 495 bytes; a sixteenth
    // would make 528, over 507, so the batch leaves first. A negative count also goes through the
    // flush, which sets it to 0 and keeps the copy's offset inside the buffer.
    if (Multi_batch_size[slot] < 0 || Multi_batch_size[slot] + MP_ROBOT_FIRE_LEN > MULTI_BATCH_LIMIT)
      MultiFlushUnreliableBuffer(slot);
    memcpy(Multi_batch_buffer[slot] + Multi_batch_size[slot], data, MP_ROBOT_FIRE_LEN);
    Multi_batch_size[slot] += MP_ROBOT_FIRE_LEN;
  }
}

// Unlike MultiSendGhostObject, which returns quietly on a client, a call here without the server
// role ends in MultiShowErrorAndLeave. The test callback has already run by then.
void MultiAddObjAnimUpdate(int objnum) {
  if (g_test_calls.obj_anim_update) g_test_calls.obj_anim_update(objnum);
  if (!NetworkServer()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  MultiQueueObjAnimUpdate(objnum);
}

void MultiAddTurretUpdate(int objnum) {
  if (g_test_calls.turret_update) g_test_calls.turret_update(objnum);
  if (!NetworkServer()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  MultiQueueTurretUpdate(objnum);
}

// Has its own slot loop because MultiSendToAllExcept sends reliably, while this packet goes as a
// datagram. The flags take bytes 5 to 8 and the battery byte 9.
void MultiSendObjectControl(object* obj, uint8_t fire_flags, uint8_t battery) {
  if (!obj) return;
  uint8_t data[MP_OBJECT_CONTROL_LEN];
  put_header(data, MP_OBJECT_CONTROL, MP_OBJECT_CONTROL_LEN);
  put_u16(data + 3, slot_of(obj));
  multi_wire::put_u32(data + 5, fire_flags);
  data[9] = battery;
  for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
    if (slot == Player_num || !(NetPlayers[slot].flags & NPF_CONNECTED)) continue;
    const uint8_t join = NetPlayers[slot].join_state;
    if (join < JOIN_WAIT_OBJECTS || join == JOIN_LEAVING) continue;
    if (g_test_calls.object_control) g_test_calls.object_control(slot, data, MP_OBJECT_CONTROL_LEN);
    MultiSendDatagram(&NetPlayers[slot].addr, data, MP_OBJECT_CONTROL_LEN);
  }
}
