// What the server's robots do, shown on the clients: their shots (46), firing sounds (56), other
// sounds at objects (54), damage (47), deaths (48), animation (51) and turret angles (58). The
// server sends; clients apply to the objects the server made, through the object map.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/netgame.h"
#include "files/stringtable.h"
#include "gamesound/hlsound.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "player/weapon_fire.h"
#include "render/polymodel.h"

using multi_wire::put_f32;
using multi_wire::put_header;
using multi_wire::put_u16;
using multi_wire::put_u32;

namespace {

constexpr int NET_SOUND_PRIORITY = 2;
// Sound indices a server may name: the sound table's slots.
constexpr int MAX_NET_SOUND = 999;
// Weapon ids of a damage message: the weapon match table's, or none.
constexpr uint32_t NO_WEAPON = 255;
// The damage kind a robot's damage is applied with on a client, and its from-server flag.
constexpr int DAMAGE_FROM_SERVER_KIND = 6;

bool server() { return Netgame.local_role == LR_SERVER; }

// The local object for a server number when it is the server's, else null.
object* server_object(int server_objnum) {
  // Both the number from the packet and the map's entry are range-checked before use as an index.
  // The flag test then rejects a local slot that holds an object the server did not make, so a
  // stale map entry cannot reach a client's own object.
  if (server_objnum < 0 || server_objnum >= MULTI_MAX_OBJECTS) return nullptr;
  const uint16_t local = Server_object_map[server_objnum];
  if (local == MULTI_NO_OBJECT || local >= MAX_OBJECTS) return nullptr;
  object* obj = &Objects[local];
  return (obj->flags & OF_SERVER_OBJECT) ? obj : nullptr;
}

// Unlike server_object this does not look at the object. A number without a local object gives the
// map's MULTI_NO_OBJECT and not -1, so callers must check the upper bound as well before indexing.
int mapped_number(int server_objnum) {
  return server_objnum >= 0 && server_objnum < MULTI_MAX_OBJECTS ? Server_object_map[server_objnum] : -1;
}

// Appends a record to every playing client's batch, first sending a batch it would overflow; with
// flush the batch leaves at once.
void batch_to_playing(const uint8_t* data, int len, bool flush) {
  for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
    const netplayer& np = NetPlayers[slot];
    // The server's own slot is skipped, since the event has already happened here, and so are
    // clients still joining, who may not have the object yet.
    if (slot == Player_num || !(np.flags & NPF_CONNECTED) || np.join_state != JOIN_PLAYING) continue;
    // A record that fills the batch exactly to the limit still goes in; one byte more sends the
    // batch first. A negative size also leads to a flush, before it could be used as an offset.
    if (Multi_batch_size[slot] < 0 || Multi_batch_size[slot] + len > MULTI_BATCH_LIMIT)
      MultiFlushUnreliableBuffer(slot);
    // The size is read again after the flush, so the record lands at the start of the emptied
    // batch and not behind the bytes just sent.
    memcpy(Multi_batch_buffer[slot] + Multi_batch_size[slot], data, static_cast<size_t>(len));
    Multi_batch_size[slot] += len;
    if (flush) MultiFlushUnreliableBuffer(slot);
  }
}

void play_at(object* obj, int sound, float volume) {
  if (Sound_system.IsRunning()) Sound_system.Play3dSoundAtObject(sound, NET_SOUND_PRIORITY, obj, volume);
}

// ---- Handlers (clients) ----

void do_robot_fire(multi_reader& packet, int, const network_address*) {
  // All fields are read before any is used. The reader remembers a failure, so the one ok() test
  // below covers the whole packet, and the other handlers here work alike.
  const int objnum = packet.u16();
  vector pos, dir;
  pos.x = packet.finite_f32();
  pos.y = packet.finite_f32();
  pos.z = packet.finite_f32();
  dir.x = packet.finite_f32();
  dir.y = packet.finite_f32();
  dir.z = packet.finite_f32();
  const uint32_t sum = packet.u32();
  if (!packet.ok() || server()) return;
  object* obj = server_object(objnum);
  if (!obj) return;
  // The shot names its weapon by a checksum, which is matched to this machine's own weapon number.
  // A negative result means no match, and the shot is dropped.
  const int weapon = MultiMatchWeapon(sum);
  if (weapon < 0 || obj->type == OBJ_NONE) return;
  CreateAndFireWeapon(&pos, &dir, obj, weapon);
}

void do_robot_fire_sound(multi_reader& packet, int, const network_address*) {
  const int objnum = packet.u16();
  const int sound = packet.i16();
  // The range test comes before ok(), so an index outside 0..999 marks the packet as refused, even
  // on a machine that would then ignore it.
  if (sound < 0 || sound > MAX_NET_SOUND) packet.refused = true;
  if (!packet.ok() || server()) return;
  object* obj = server_object(objnum);
  if (!obj) {
    LOG_WARNING("Bad server objnum(%d) in MultiDoRobotFireSound().Objnum = %d", objnum, mapped_number(objnum));
    return;
  }
  play_at(obj, sound, 1.0f);
}

void do_play_3d_sound(multi_reader& packet, int, const network_address*) {
  const int objnum = packet.u16();
  const int sound = packet.i16();
  const uint8_t volume = packet.u8();
  if (sound < 0 || sound > MAX_NET_SOUND) packet.refused = true;
  if (!packet.ok() || server()) return;
  object* obj = server_object(objnum);
  if (!obj) {
    LOG_WARNING("Bad server objnum(%d) in MultiDoPlay3dSound().", objnum);
    return;
  }
  // The volume travels as a whole number, so a byte of 1 is full volume 1.0 and there are no
  // fractions.
  play_at(obj, sound, static_cast<float>(volume));
}

bool gone(const object* obj) { return obj->type == OBJ_NONE || (obj->flags & (OF_DYING | OF_DEAD)); }

void do_robot_damage(multi_reader& packet, int, const network_address*) {
  const int hit = packet.u16();
  const int by = packet.u16();
  const float amount = packet.finite_f32();
  const uint32_t weapon = packet.u32();
  // Weapon ids are valid below MULTI_MATCH_WEAPONS, or 255 for none. The read is unsigned, so a
  // negative id shows up as a huge number and is refused too.
  if (weapon >= MULTI_MATCH_WEAPONS && weapon != NO_WEAPON) packet.refused = true;
  if (!packet.ok() || server()) return;
  object* obj = server_object(hit);
  object* attacker = server_object(by);
  if (!obj || !attacker) {
    // Logs the local numbers the map gives for the two objects, with -1 for a server number
    // outside the map.
    LOG_WARNING("Bad hit_objnum(%d) or killer_objnum(%d) in MultiDoRobotDamage()", mapped_number(hit),
                mapped_number(by));
    return;
  }
  // An object already dying is left alone, so late damage cannot interfere with a death under way.
  // The attacker must still exist too, as it is handed on to the damage code.
  if (gone(obj) || gone(attacker)) return;
  ApplyDamageToGeneric(obj, attacker, DAMAGE_FROM_SERVER_KIND, amount, 1, static_cast<int>(weapon));
}

void do_robot_explode(multi_reader& packet, int, const network_address*) {
  const int dying = packet.u16();
  const int by = packet.u16();
  const float damage = packet.finite_f32();
  const uint32_t death_flags = packet.u32();
  const float delay = packet.finite_f32();
  const uint16_t seed = packet.u16();
  if (!packet.ok() || server()) return;
  object* obj = server_object(dying);
  if (!obj) {
    LOG_WARNING("Bad hit_objnum(%d) MultiDoRobotExplode", 65535);
    return;
  }
  object* killer = nullptr;
  // 0xFFFF means that nobody killed the robot. A killer this client cannot find is logged but does
  // not stop the death, or the robot would live on here after dying on the server.
  if (by != 0xFFFF) {
    killer = server_object(by);
    if (!killer) LOG_WARNING("Bad killer_objnum(%d) in MultiDoRobotExplode()", by);
  }
  if (obj->type == OBJ_NONE || (killer && killer->type == OBJ_NONE)) return;
  obj->flags |= OF_CLIENT_CREATED;
  // Seeding with the server's number must come right before KillObject, so that what the death
  // draws from game_rand follows the seed the server chose. A draw in between would shift the
  // sequence.
  game_srand(seed);
  KillObject(obj, killer, damage, death_flags, delay);
}

// The animation frames of a record must lie within the object's model.
bool frames_fit(const object* obj, int frame_256, int start, int end) {
  const poly_model* pm = GetPolymodelPointer(obj->model_num);
  if (!pm) return false;
  // Frames on the wire are in 1/256 steps. A model whose max_keys is 10 accepts start and end up
  // to 10 and a current frame up to 10 * 256 = 2560. A negative max_keys counts as 0, so that just
  // frame 0 fits.
  const int last = std::max(pm->max_keys, 0);
  return start <= last && end <= last && frame_256 <= last * 256;
}

void do_obj_anim_update(multi_reader& packet, int, const network_address*) {
  const int objnum = packet.u16();
  anim_state_record rec{};
  rec.time = packet.finite_f32();
  const int frame_256 = packet.u16();
  const int start = packet.u8();
  const int end = packet.u8();
  rec.anim_time = packet.finite_f32();
  rec.anim_value = packet.finite_f32();
  rec.flags = packet.u8();
  rec.next_anim_type = packet.i16();
  if (!packet.ok() || server()) return;
  // ObjSetAnimUpdate takes a local object number, so the map is read directly, and the range and
  // server-object tests of server_object are repeated below.
  const int local = mapped_number(objnum);
  if (local < 0 || local >= MAX_OBJECTS) {
    LOG_WARNING("bad objnum in MultiDoObjAnimUpdate() server=%d", objnum);
    return;
  }
  const object* obj = &Objects[local];
  if (!(obj->flags & OF_SERVER_OBJECT)) {
    LOG_WARNING("bad objnum in MultiDoObjAnimUpdate() server=%d", objnum);
    return;
  }
  // Weapons and objects drawn without a polygon model take no animation. This must come before
  // frames_fit, which looks up the model by the object's model_num.
  if (obj->type == OBJ_NONE || obj->type == OBJ_WEAPON || !(obj->flags & OF_POLYGON_OBJECT)) return;
  if (!frames_fit(obj, frame_256, start, end)) return;
  rec.frame_256 = static_cast<int16_t>(frame_256);
  rec.start_frame = static_cast<int16_t>(start);
  rec.end_frame = static_cast<int16_t>(end);
  // Whatever state the sender had, the record must arrive here as waiting and not yet applied, so
  // both bits are forced and the other flags are kept.
  rec.flags = static_cast<uint8_t>((rec.flags | ASR_WAITING) & ~ASR_APPLIED);
  ObjSetAnimUpdate(local, &rec);
}

void do_turret_update(multi_reader& packet, int, const network_address*) {
  const int objnum = packet.u16();
  const float time = packet.finite_f32();
  const int count = packet.u16();
  // A count the packet cannot hold, or more than a record carries, comes from a faulty server.
  if (count > MAX_TURRET_ANGLES || packet.left() < 4 * count) {
    packet.short_read = packet.left() < 4 * count;
    packet.refused = true;
    return;
  }
  float angles[MAX_TURRET_ANGLES];
  for (int i = 0; i < count; i++) angles[i] = packet.finite_f32();
  if (!packet.ok() || server()) return;
  object* obj = server_object(objnum);
  if (!obj) {
    LOG_WARNING("Bad server objnum(%d) in MultiDoTurretUpdate().", objnum);
    return;
  }
  // The angles must not outnumber the turrets of the local object; fewer are accepted.
  if (obj->type == OBJ_NONE || count > obj->num_turrets) return;
  // The record points at the array on this stack frame, so the angles are valid just until the
  // handler returns.
  turret_state_record rec{time, static_cast<uint8_t>(count), angles};
  ObjSetTurretUpdate(OBJNUM(obj), &rec);
}

}  // namespace

// ---- Senders (server) ----

void MultiPlayRobotFireSound(int sound, int objnum) {
  // The test hook is called before the server check, so it sees the request on a client or in a
  // single-player game too.
  if (const multi_object_calls& calls = MultiObjectTestCalls(); calls.robot_fire_sound)
    calls.robot_fire_sound(sound, objnum);
  if (!NetworkServer()) return;
  uint8_t data[MP_ROBOT_FIRE_SOUND_LEN];
  put_header(data, MP_ROBOT_FIRE_SOUND, MP_ROBOT_FIRE_SOUND_LEN);
  put_u16(data + 3, static_cast<uint16_t>(objnum));
  put_u16(data + 5, static_cast<uint16_t>(sound));
  // The flush sends the sound at once, along with whatever was already waiting in the batch, so it
  // is not heard late.
  batch_to_playing(data, MP_ROBOT_FIRE_SOUND_LEN, true);
}

void MultiPlay3dSound(int sound, int objnum, int volume) {
  // Object creation on a client asks for the sound too; only the server's copy is sent.
  if (!NetworkServer()) return;
  uint8_t data[MP_PLAY_3D_SOUND_LEN];
  put_header(data, MP_PLAY_3D_SOUND, MP_PLAY_3D_SOUND_LEN);
  put_u16(data + 3, static_cast<uint16_t>(objnum));
  put_u16(data + 5, static_cast<uint16_t>(sound));
  // One byte carries the volume, so it must lie within 0..255; 256 would arrive as 0.
  data[7] = static_cast<uint8_t>(volume);
  batch_to_playing(data, MP_PLAY_3D_SOUND_LEN, true);
}

// Returns the length written, or 0 when there is nothing to send, in which case the buffer is
// untouched. The caller provides room for MP_OBJ_ANIM_UPDATE_LEN bytes. A client calling this is
// shown an error and leaves the game.
int MultiBuildObjAnimUpdate(int objnum, uint8_t* buffer) {
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return 0;
  }
  anim_state_record rec{};
  if (!buffer || !ObjGetAnimUpdate(objnum, &rec)) return 0;
  put_header(buffer, MP_OBJ_ANIM_UPDATE, MP_OBJ_ANIM_UPDATE_LEN);
  put_u16(buffer + 3, static_cast<uint16_t>(objnum));
  put_f32(buffer + 5, rec.time);
  put_u16(buffer + 9, static_cast<uint16_t>(rec.frame_256));
  // Start and end frames have one byte each, matching the reads in do_obj_anim_update, so a frame
  // above 255 would lose its high bits.
  buffer[11] = static_cast<uint8_t>(rec.start_frame);
  buffer[12] = static_cast<uint8_t>(rec.end_frame);
  put_f32(buffer + 13, rec.anim_time);
  put_f32(buffer + 17, rec.anim_value);
  buffer[21] = rec.flags;
  put_u16(buffer + 22, static_cast<uint16_t>(rec.next_anim_type));
  return MP_OBJ_ANIM_UPDATE_LEN;
}

int MultiBuildTurretUpdate(int objnum, uint8_t* buffer) {
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return 0;
  }
  float angles[MAX_TURRET_ANGLES];
  // The record does not own storage for angles: it is given the local array, which
  // ObjGetTurretUpdate fills and the loop below reads.
  turret_state_record rec{0, 0, angles};
  if (!buffer || !ObjGetTurretUpdate(objnum, &rec)) return 0;
  // The length varies with the turret count: three turrets give 11 + 4 * 3 = 23 bytes. The
  // caller's buffer must hold the largest case, MAX_TURRET_ANGLES turrets.
  const int len = MP_TURRET_UPDATE_HEADER_LEN + 4 * rec.num_turrets;
  put_header(buffer, MP_TURRET_UPDATE, len);
  put_u16(buffer + 3, static_cast<uint16_t>(objnum));
  put_f32(buffer + 5, rec.time);
  put_u16(buffer + 9, rec.num_turrets);
  for (int i = 0; i < rec.num_turrets; i++) put_f32(buffer + 11 + 4 * i, angles[i]);
  return len;
}

// Both sides can register these handlers: on a server each one reads its packet and then returns
// without touching an object.
void MultiInstallRobotEventHandlers() {
  MultiSetPacketHandler(MP_ROBOT_FIRE, do_robot_fire);
  MultiSetPacketHandler(MP_ROBOT_FIRE_SOUND, do_robot_fire_sound);
  MultiSetPacketHandler(MP_PLAY_3D_SOUND, do_play_3d_sound);
  MultiSetPacketHandler(MP_ROBOT_DAMAGE, do_robot_damage);
  MultiSetPacketHandler(MP_ROBOT_EXPLODE, do_robot_explode);
  MultiSetPacketHandler(MP_OBJ_ANIM_UPDATE, do_obj_anim_update);
  MultiSetPacketHandler(MP_TURRET_UPDATE, do_turret_update);
}
