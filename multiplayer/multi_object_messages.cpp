// The server's new objects and removals (types 2 and 36) and the two missile releases (91, 121):
// the client creates what the server announces under the server's number, and forgets it again.
#include <cmath>
#include <cstring>

#include "common/netgame.h"
#include "files/stringtable.h"
#include "gamesound/hlsound.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "objects/vis_effect.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/player_fire.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "tables/object_info.h"
#include "world/room.h"

using multi_wire::put_f32;
using multi_wire::put_header;
using multi_wire::put_u16;
using multi_wire::put_u32;

namespace {

// Fixed sounds: the spawn of an announced object and the removal of one with sound.
constexpr int SOUND_SPAWN = 23;
constexpr int SOUND_REMOVE = 11;
constexpr int NET_SOUND_PRIORITY = 2;
constexpr int SPAWN_SPARKS = 20;
constexpr float SPAWN_FLASH_LIFE = 0.7f;
// The byte that marks an object the server's demo tracks.
constexpr uint8_t DEMO_MARKER = 190;
// Since this value means "no limit", the longest life the sender can state is 254 seconds.
constexpr uint8_t NO_LIFE_LIMIT = 255;
constexpr uint16_t NO_PARENT = 0xFFFF;
// Bit of the missile-release slot byte that means a guided missile.
constexpr uint8_t RELEASE_GUIDED = 0x80;

bool server() { return Netgame.local_role == LR_SERVER; }

// Null when the local player has no valid object number, so callers test it before reading the
// handle.
object* local_ship() {
  const int slot = MultiLocalSlot();
  const int n = Players[slot].objnum;
  return n >= 0 && n < MAX_OBJECTS ? &Objects[n] : nullptr;
}

// A server object number as this machine's live object, or null.
object* mapped(int server_objnum) {
  if (server_objnum < 0 || server_objnum >= MULTI_MAX_OBJECTS) return nullptr;
  const uint16_t local = Server_object_map[server_objnum];
  // A map entry alone is not enough: the local slot must still hold an object.
  if (local == MULTI_NO_OBJECT || local >= MAX_OBJECTS || Objects[local].type == OBJ_NONE) return nullptr;
  return &Objects[local];
}

bool room_known(int room) {
  if (ROOMNUM_OUTSIDE(room)) return CELLNUM(room) < 256 * 256;
  return room >= 0 && room < MAX_ROOMS && room <= Highest_room_index && Room_table[room].used;
}

// The types a client can create from MP_OBJECT: the generic kinds, weapons and markers.
bool sendable_type(int type) {
  return type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CLUTTER || type == OBJ_BUILDING ||
         type == OBJ_WEAPON || type == OBJ_MARKER;
}

// Runs on both sides: the server calls it as it sends an announced object, and a client calls it
// once it has created its own copy.
void spawn_effects(object* obj) {
  Sound_system.Play3dSoundAtObject(SOUND_SPAWN, NET_SOUND_PRIORITY, obj, 1.0f);
  vector at = obj->pos;
  CreateRandomSparks(SPAWN_SPARKS, &at, obj->room, -1, 1.0f);
  MultiCreateSpawnEffect(obj, obj->size * 3, SPAWN_FLASH_LIFE);
}

void send_to_joined(const uint8_t* data, int len, bool urgent) {
  MultiSendToAllExcept(-1, data, len, JOIN_WAIT_OBJECTS, urgent);
}

// ---- MP_OBJECT ----

struct new_object {
  int server_objnum = 0;
  int parent = NO_PARENT;
  int type = 0;
  // For a ghost, type stays OBJ_GHOST and real_type is the type beneath it; for other objects the
  // two are equal.
  int real_type = 0;
  uint32_t checksum = 0;
  vector pos{}, velocity{};
  angle p = 0, h = 0, b = 0;
  bool has_orient = false;
  int movement = 0;
  int room = 0;
  uint8_t life = NO_LIFE_LIMIT;
  int render = 0;
  char marker_text[MARKER_MESSAGE_LEN] = {};
  uint8_t demo = 0;
};

// Reads the whole packet; false when it is short or refused.
bool read_new_object(multi_reader& packet, new_object* o, uint8_t* announce) {
  *announce = packet.u8();
  // The fields are read in exactly the order MultiSendObject writes them, so a change to one side
  // needs the same change to the other. Success is tested once, at the end, so after a false
  // return the contents of o must not be used.
  o->server_objnum = packet.objnum();
  o->parent = packet.u16();
  o->type = packet.u8();
  o->checksum = packet.u32();
  o->real_type = o->type;
  if (o->type == OBJ_GHOST) o->real_type = packet.u8();
  o->pos.x = packet.finite_f32();
  o->pos.y = packet.finite_f32();
  o->pos.z = packet.finite_f32();
  o->velocity.x = packet.finite_f32();
  o->velocity.y = packet.finite_f32();
  o->velocity.z = packet.finite_f32();
  // Powerups and ghosts travel without angles; the sender leaves out the six bytes under the same
  // condition.
  o->has_orient = o->type != OBJ_POWERUP && o->type != OBJ_GHOST;
  if (o->has_orient) {
    o->p = packet.u16();
    o->h = packet.u16();
    o->b = packet.u16();
  }
  o->movement = packet.u8();
  const uint16_t room = packet.u16();
  const uint8_t terrain = packet.u8();
  // The wire carries the low 16 bits of the room and a separate outside byte. Room 5 with that
  // byte set becomes 0x80000005, an outside room number.
  o->room = terrain ? static_cast<int>(room | 0x80000000u) : room;
  o->life = packet.u8();
  o->render = packet.u8();
  if (o->type == OBJ_MARKER) {
    const int n = packet.u8();
    // A marker text longer than its table entry comes only from a faulty server.
    if (n > MARKER_MESSAGE_LEN) packet.refused = true;
    // An overlong count copies nothing, so marker_text is never overrun even though the packet is
    // already refused.
    packet.bytes(o->marker_text, n > MARKER_MESSAGE_LEN ? 0 : n);
    o->marker_text[MARKER_MESSAGE_LEN - 1] = 0;
  }
  o->demo = packet.u8();
  // These values later serve as types and indexes. A marker's checksum is its message number, so
  // it is bounded here, before do_object uses it to index Marker_messages.
  if (o->type >= MAX_OBJECT_TYPES || !ObjMovementTypeKnown(o->movement) || !ObjRenderTypeKnown(o->render) ||
      !room_known(o->room) || (o->type == OBJ_MARKER && o->checksum >= MAX_MARKER_MESSAGES))
    packet.refused = true;
  return packet.ok();
}

// Works in three steps: resolve the parent and the kind to local values, create the object, then
// lay the sent state over what ObjCreate set up. Every refusal comes before the creation, so a
// rejected packet leaves no half-made object behind.
void do_object(multi_reader& packet, int, const network_address*) {
  new_object o;
  uint8_t announce = 0;
  if (!read_new_object(packet, &o, &announce) || server()) return;
  uint32_t parent_handle = OBJECT_HANDLE_NONE;
  // An object that names itself, or 0xFFFF, has no parent. If a real parent is not known on this
  // machine, the new object is dropped rather than created without one.
  if (o.parent != o.server_objnum && o.parent != NO_PARENT) {
    const object* parent = mapped(o.parent);
    if (!parent) return;
    parent_handle = parent->handle;
  }
  int id = 0;
  // The checksum is read according to type: weapons and generic kinds are searched for in their
  // match tables, while a marker's checksum is already its id.
  if (o.type == OBJ_WEAPON) {
    id = MultiMatchWeapon(o.checksum);
  } else if (o.type == OBJ_MARKER) {
    id = static_cast<int>(o.checksum);
  } else {
    id = MultiMatchGeneric(o.checksum);
  }
  // No local entry has this value, so the two machines' tables differ and the client leaves the
  // game instead of guessing a kind.
  if (id < 0) {
    LOG_ERROR("Server data doesn't match!");
    MultiShowErrorAndLeave("Server data doesn't match!");
    return;
  }
  if (o.type != OBJ_WEAPON && o.type != OBJ_MARKER && Object_info[id].type != o.type) {
    MultiShowErrorAndLeave(TableText(580, "Server data doesn't match!"));
    return;
  }
  int create_type = o.type;
  if (o.type == OBJ_GHOST) {
    if (o.real_type == OBJ_NONE || o.real_type == OBJ_GHOST || o.real_type >= MAX_OBJECT_TYPES) {
      MultiShowErrorAndLeave(nullptr);
      return;
    }
    create_type = o.real_type;
  }
  matrix orient;
  if (o.has_orient) vm_MatrixFromAngles(&orient, o.p, o.h, o.b);
  // Without sent angles orient is uninitialised, so a null pointer is passed in its place.
  const int local = ObjCreate(static_cast<uint8_t>(create_type), static_cast<uint16_t>(id), o.room, &o.pos,
                              o.has_orient ? &orient : nullptr, parent_handle);
  if (local < 0) {
    LOG_FATAL("Ran out of objects!");
    return;
  }
  if (o.type == OBJ_GHOST) ObjGhostObject(local);
  object& obj = Objects[local];
  // do_remove_object expects this flag on whatever it removes. Weapons get neither the flag nor
  // map entries here.
  if (o.type != OBJ_WEAPON) obj.flags |= OF_SERVER_OBJECT;
  // The linked and shockwave movements keep state a new object does not have: they are taken only
  // when the object already moves that way.
  const bool special = o.movement == MT_SHOCKWAVE || o.movement == MT_OBJ_LINKED;
  if (!special || obj.movement_type == o.movement) obj.movement_type = static_cast<uint8_t>(o.movement);
  // The test looks at the movement the object ended up with, not the one sent, because a linked or
  // shockwave movement may have been turned down just above.
  if (obj.movement_type == MT_PHYSICS || obj.movement_type == MT_WALKING) obj.phys.velocity = o.velocity;
  // A value of 255 leaves the life that ObjCreate gave the object. Any other value is in whole
  // seconds, so 12.7 on the server arrives as 12.
  if (o.life != NO_LIFE_LIMIT) {
    obj.flags |= OF_USES_LIFELEFT;
    obj.life_left = o.life;
  }
  if (DemoState == DS_RECORDING) DemoWriteObjLifeLeft(&obj);
  // A model-drawn render type needs a model to draw.
  if (o.render != RT_POLYOBJ || (obj.flags & OF_POLYGON_OBJECT)) obj.render_type = static_cast<uint8_t>(o.render);
  if (o.type == OBJ_MARKER) memcpy(Marker_messages[id], o.marker_text, MARKER_MESSAGE_LEN);
  // Both directions are filled together: later messages name the object by the server's number,
  // and mapped() turns that into the local slot.
  if (o.type != OBJ_WEAPON) {
    Local_object_map[local] = static_cast<uint16_t>(o.server_objnum);
    Server_object_map[o.server_objnum] = static_cast<uint16_t>(local);
  }
  if (announce) spawn_effects(&obj);
  // Scripts start only after movement, life, render type and maps are set, so they do not meet a
  // half-filled object.
  Daravu_InitObjectScripts(&obj, true);
  const object* ship = local_ship();
  // Only markers dropped by this machine's own ship are counted; do_remove_object takes them off
  // again under the same test.
  if (o.type == OBJ_MARKER && ship && parent_handle == ship->handle) Players[MultiLocalSlot()].num_markers++;
  // The demo byte is heeded only once the server's list of demo-tracked objects has arrived.
  if (o.demo == DEMO_MARKER && Join_demo_objects_received) {
    obj.flags |= OF_DEMO_TRACKED;
    if (DemoState == DS_RECORDING) LOG_DEBUG("Recording object created on server");
  }
}

// ---- MP_REMOVE_OBJECT ----

void do_remove_object(multi_reader& packet, int, const network_address*) {
  // The number is read raw; mapped() checks its range and answers null for one outside the map.
  const int server_objnum = packet.u16();
  packet.u8();  // the type: the map names the object
  const uint8_t sound = packet.u8();
  if (!packet.ok() || server()) return;
  object* obj = mapped(server_objnum);
  if (!obj) {
    LOG_WARNING("Client/Server object lists don't match. Something is wrong!");
    return;
  }
  if (!(obj->flags & OF_SERVER_OBJECT)) {
    LOG_FATAL("Client/Server object lists don't match. Something is wrong!");
    // An object without the flag is logged but still removed, with the flag set as on any other
    // server object.
    obj->flags |= OF_SERVER_OBJECT;
  }
  if (sound) Sound_system.Play3dSoundAtObject(SOUND_REMOVE, NET_SOUND_PRIORITY, obj, 1.0f);
  // The removal is recorded before the object is marked dead below.
  if ((obj->flags & OF_DEMO_TRACKED) && DemoState == DS_RECORDING) {
    LOG_DEBUG("Recording object deleted on server");
    DemoWriteObjRemove(obj);
  }
  // The object is only marked here, not freed, so its type and parent can still be read for the
  // marker count further down.
  obj->flags |= OF_CLIENT_CREATED | OF_DEAD;
  const int local = OBJNUM(obj);
  // Both maps are cleared at once, so a later packet with the same server number cannot find the
  // dying object, and its local slot no longer points back to the server's.
  Local_object_map[local] = MULTI_NO_OBJECT;
  Server_object_map[server_objnum] = MULTI_NO_OBJECT;
  const object* ship = local_ship();
  if (obj->type == OBJ_MARKER && ship && obj->parent == ship->handle) {
    uint16_t& markers = Players[MultiLocalSlot()].num_markers;
    // The count is unsigned 16-bit: taking one from 0 would wrap to 65535.
    if (markers > 0) markers--;
  }
}

// ---- Missile releases ----

void send_timeout_release(int slot, bool pass_on) {
  uint8_t data[MP_RELEASE_TIMEOUT_MISSILE_LEN];
  put_header(data, MP_RELEASE_TIMEOUT_MISSILE, MP_RELEASE_TIMEOUT_MISSILE_LEN);
  data[3] = static_cast<uint8_t>(slot);
  // A client reports to the server, and the server tells the clients. pass_on separates a release
  // the server relays from one it starts itself, and the two use different join stages.
  if (!server()) {
    MultiSendReliable(MultiLocalSlot(), data, MP_RELEASE_TIMEOUT_MISSILE_LEN, false);
  } else {
    MultiSendToAllExcept(-1, data, MP_RELEASE_TIMEOUT_MISSILE_LEN, pass_on ? JOIN_PLAYING : JOIN_BUILDINGS, true);
  }
}

void do_release_timeout_missile(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  if (!packet.ok()) return;
  player& p = Players[slot];
  if (p.timeout_missile) {
    // This has to come before the pointer is cleared, because MultiSendMissileRelease sends
    // nothing once timeout_missile is null.
    if (NetworkGame() && slot == Player_num) MultiSendMissileRelease(slot, false);
    object* missile = p.timeout_missile;
    if (missile) {
      DetonateWeapon(missile);
      missile->flags |= OF_DEAD;
    }
    // With the pointer cleared, a repeated packet finds no missile and does not detonate anything
    // twice.
    p.timeout_missile = nullptr;
  }
  // The server relays the message even when it held no missile for that slot.
  if (server()) send_timeout_release(slot, true);
}

void do_missile_release(multi_reader& packet, int sender, const network_address*) {
  const uint8_t byte = packet.u8();
  if (!packet.ok()) return;
  // The top bit gives the kind and the low seven bits the slot: 0x83 is a guided missile of slot
  // 3, and 0x03 a timeout missile of the same slot.
  const bool guided = byte & RELEASE_GUIDED;
  const int owner = byte & 0x7F;
  const char* kind = guided ? "Guided" : "Timeout";
  if (owner >= MAX_NET_PLAYERS) return;
  if (server()) {
    // The server accepts a release only from the player it concerns, so one client cannot let go
    // of another's missile.
    if (owner != sender) {
      LOG_DEBUG("%s Release: Packet pnum does not match real pnum", kind);
      return;
    }
    // Relayed before the local release below, since MultiSendMissileRelease sends only while the
    // player's missile pointer is still set.
    MultiSendMissileRelease(owner, guided);
  } else if (sender != 0) {
    LOG_WARNING("%s Release: got packet from non-server!?!", kind);
    return;
  }
  if (guided)
    ReleaseGuidedMissile(owner);
  else
    DetonatePlayerTimeoutMissile(owner);
}

}  // namespace

// ---- Senders ----

void MultiSendObject(object* obj, uint8_t announce, uint8_t demo) {
  // The test record is told before any check, so a test sees the call even when no packet goes
  // out. The other senders do the same.
  if (const multi_object_calls& calls = MultiObjectTestCalls(); calls.send_object) calls.send_object(obj);
  // Only a server may announce objects. A client that gets here in a network game leaves it;
  // outside a network game the call does nothing.
  if (!NetworkServer()) {
    if (NetworkGame()) MultiShowErrorAndLeave(nullptr);
    return;
  }
  if (!obj || obj->type == OBJ_NONE) return;
  // A ghost is judged by the type it had before, as that is what its checksum will name.
  const int kind_type = obj->type == OBJ_GHOST ? obj->saved_type : obj->type;
  if (!sendable_type(kind_type)) {
    // A script may create any type; the wire names only kinds, weapons and markers.
    LOG_WARNING("MultiSendObject: an object of type %d has no form on the wire", kind_type);
    return;
  }
  // Weapons are left out here, just as the client gives them no map entry.
  if (obj->type != OBJ_WEAPON) obj->flags |= OF_DIE_WITH_MP_REMOVE;
  if (demo) obj->flags |= OF_DEMO_TRACKED;
  uint8_t data[MP_OBJECT_MAX_LEN];
  // The first three bytes are kept for the header, which is written last, when the length is
  // known.
  int at = 3;
  const int type = obj->type;
  const int real_type = type == OBJ_GHOST ? obj->saved_type : type;
  data[at++] = announce ? 1 : 0;
  put_u16(data + at, static_cast<uint16_t>(OBJNUM(obj)));
  at += 2;
  uint16_t parent = NO_PARENT;
  if (obj->parent != OBJECT_HANDLE_NONE) {
    // The low bits of the handle give the slot, but the whole handle must match too. If the slot
    // has since gone to another object, the comparison fails and the packet says "no parent".
    const int n = static_cast<int>(obj->parent & HANDLE_OBJNUM_MASK);
    if (n < MAX_OBJECTS && Objects[n].handle == obj->parent && Objects[n].type != OBJ_NONE)
      parent = static_cast<uint16_t>(n);
  }
  put_u16(data + at, parent);
  at += 2;
  data[at++] = static_cast<uint8_t>(type);
  // Needs the real type: MultiGetMatchChecksum ends the program for a type such as OBJ_GHOST. The
  // sendable_type test above has already turned away the types it does not know.
  put_u32(data + at, MultiGetMatchChecksum(real_type, obj->id));
  at += 4;
  if (type == OBJ_GHOST) data[at++] = static_cast<uint8_t>(real_type);
  for (float v : {obj->pos.x, obj->pos.y, obj->pos.z}) {
    put_f32(data + at, v);
    at += 4;
  }
  const bool moves = obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING;
  // Objects that move in another way send three zeros, so the velocity always takes the same 12
  // bytes.
  const vector velocity = moves ? obj->phys.velocity : vector{0, 0, 0};
  for (float v : {velocity.x, velocity.y, velocity.z}) {
    put_f32(data + at, v);
    at += 4;
  }
  // Must stay the same condition as has_orient in read_new_object, or every field after it would
  // be read from the wrong place.
  if (type != OBJ_POWERUP && type != OBJ_GHOST) {
    euler_angles a{};
    vm_AnglesFromMatrix(&a, &obj->orient);
    put_u16(data + at, a.p);
    put_u16(data + at + 2, a.h);
    put_u16(data + at + 4, a.b);
    at += 6;
  }
  data[at++] = obj->movement_type;
  // Only the low 16 bits fit, so the outside mark goes in the next byte: 0x80000102 is sent as
  // 0x0102 followed by 1.
  put_u16(data + at, static_cast<uint16_t>(obj->room));
  at += 2;
  data[at++] = ROOMNUM_OUTSIDE(obj->room) ? 1 : 0;
  uint8_t life = NO_LIFE_LIMIT;
  if (obj->flags & OF_USES_LIFELEFT) {
    // The byte has no room for 255 s or more: such an object goes with the longest life it can say.
    const float left = std::isfinite(obj->life_left) ? obj->life_left : 0.0f;
    if (left >= 255.0f) LOG_WARNING("MultiSendObject: %.1f s of life sent as 254", static_cast<double>(left));
    // Thus 12.7 is sent as 12, 300 as 254, and a negative or non-finite life as 0.
    life = left >= 255.0f ? 254 : left <= 0 ? 0 : static_cast<uint8_t>(left);
  }
  data[at++] = life;
  data[at++] = obj->render_type;
  if (type == OBJ_MARKER) {
    const char* text = obj->id < MAX_MARKER_MESSAGES ? Marker_messages[obj->id] : "";
    // The text "Hi" goes as 3, 'H', 'i', 0. The count includes the zero, so the reader copies the
    // terminator along with the text.
    at = multi_wire::put_text(data, at, text, MARKER_MESSAGE_LEN);
  }
  data[at++] = demo ? DEMO_MARKER : 0;
  // Now at is the full packet length, header included.
  put_header(data, MP_OBJECT, at);
  if (announce) spawn_effects(obj);
  send_to_joined(data, at, true);
}

// Only sends the message and leaves obj as it is. The number and type are read from obj, so call
// this while it still holds both.
void MultiSendRemoveObject(object* obj, uint8_t sound) {
  if (const multi_object_calls& calls = MultiObjectTestCalls(); calls.remove_object) calls.remove_object(obj, sound);
  if (!NetworkServer()) {
    if (NetworkGame()) MultiShowErrorAndLeave(nullptr);
    return;
  }
  if (!obj) return;
  uint8_t data[MP_REMOVE_OBJECT_LEN];
  put_header(data, MP_REMOVE_OBJECT, MP_REMOVE_OBJECT_LEN);
  put_u16(data + 3, static_cast<uint16_t>(OBJNUM(obj)));
  data[5] = obj->type;
  data[6] = sound;
  send_to_joined(data, MP_REMOVE_OBJECT_LEN, false);
}

// Sends the news only; the missile itself is not touched here.
void MultiSendReleaseTimeoutMissile() {
  if (const multi_object_calls& calls = MultiObjectTestCalls(); calls.player_message)
    calls.player_message("timeout release", 0, 0);
  if (!NetworkGame()) return;
  LOG_DEBUG("Sending timeout weapon packet!");
  send_timeout_release(MultiLocalSlot(), false);
}

// Call this while the player's missile pointer is still set: a null pointer means there is nothing
// to release and no packet is sent. The player must also be connected and playing.
void MultiSendMissileRelease(int slot, bool guided) {
  if (const multi_object_calls& calls = MultiObjectTestCalls(); calls.player_message)
    calls.player_message("missile release", slot, guided ? 1 : 0);
  if (!NetworkGame() || slot < 0 || slot >= MAX_NET_PLAYERS) return;
  const netplayer& np = NetPlayers[slot];
  if (!(np.flags & NPF_CONNECTED) || np.join_state != JOIN_PLAYING) return;
  const player& p = Players[slot];
  if (guided ? !p.guided_missile : !p.timeout_missile) return;
  uint8_t data[MP_MISSILE_RELEASE_LEN];
  put_header(data, MP_MISSILE_RELEASE, MP_MISSILE_RELEASE_LEN);
  // Slot 3 with a guided missile gives 0x83, which do_missile_release splits again.
  data[3] = static_cast<uint8_t>(slot | (guided ? RELEASE_GUIDED : 0));
  // The server leaves out the slot the missile belongs to; a client sends to the server, which
  // passes it on to the others.
  if (server())
    MultiSendToAllExcept(slot, data, MP_MISSILE_RELEASE_LEN, JOIN_PLAYING, true);
  else
    MultiSendReliable(MultiLocalSlot(), data, MP_MISSILE_RELEASE_LEN, true);
}

void MultiInstallObjectMessageHandlers() {
  MultiSetPacketHandler(MP_OBJECT, do_object);
  MultiSetPacketHandler(MP_REMOVE_OBJECT, do_remove_object);
  MultiSetPacketHandler(MP_RELEASE_TIMEOUT_MISSILE, do_release_timeout_missile);
  MultiSetPacketHandler(MP_MISSILE_RELEASE, do_missile_release);
}
