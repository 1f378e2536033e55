// The objects stages of a join: destroyed buildings, the server's objects with their positions and
// the demo-tracked objects; the building-destruction message; the game module's goal-room paint.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/netgame.h"
#include "files/texture.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_packets.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "tables/object_info.h"
#include "world/room.h"

using multi_wire::put_f32;
using multi_wire::put_header;
using multi_wire::put_u16;
using multi_wire::put_u32;

namespace {

// A packet buffer with room for the longest packet these stages build.
constexpr int PACKET_BUFFER = 512;
// The multiplayer setting of an object kind with which clients keep the level's objects of it.
constexpr uint8_t KIND_KEPT_ON_CLIENTS = 2;
// Object flags: replicated by the server (set at level start), and what a join-object's kind must
// carry for position updates.
constexpr uint32_t SERVER_REPLICATED = OF_DIE_WITH_MP_REMOVE;
// Face flag of the faces a goal room wants painted (when any has it, only those are).
constexpr uint16_t FF_GOAL_FACE = 0x2000;
// Texture flag of textures a goal-room paint leaves alone.
constexpr uint32_t TXF_KEEP_ON_PAINT = 0x400000;
// Life byte of an object without a limited life.
constexpr uint8_t NO_LIFE_LIMIT = 255;

// Falls back to slot 0 when Player_num is outside the table, so callers can index NetPlayers with
// the result unchecked.
int local_slot() { return Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0; }
bool server() { return Netgame.local_role == LR_SERVER; }

// MultiSendJoinObjects walks the whole object table and sends only these types, so a free entry is
// dropped by the same test. OBJ_GHOST is listed because a ghosted object shows that type until
// MultiPackJoinObject brings back its real one.
bool listed_type(int type) {
  switch (type) {
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CAMERA:
    case OBJ_CLUTTER:
    case OBJ_MARKER:
    case OBJ_BUILDING:
    case OBJ_DOOR:
    case OBJ_GHOST: return true;
    default: return false;
  }
}

// These types are matched between machines by checksum: the client turns the sent checksum into
// its own Object_info index. Markers use the same field for a message index; cameras and doors
// send no such field.
bool generic_type(int type) {
  return type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CLUTTER || type == OBJ_BUILDING;
}

// A client slot that has come far enough to be told of a destroyed building.
bool takes_blowups(int slot) {
  // The comparison relies on the join states being ordered by progress. JOIN_LEAVING is not a step
  // of that progress, so it is excluded by name.
  const netplayer& p = NetPlayers[slot];
  return slot != local_slot() && (p.flags & NPF_CONNECTED) && p.join_state >= JOIN_OBJECTS &&
         p.join_state != JOIN_LEAVING;
}

// Marking twice counts once, so a building named both in the list and in a destruction message
// leaves Num_buildings_destroyed right. Setting entries elsewhere without the counter would break
// that.
void mark_building(int objnum) {
  if (!Buildings_destroyed[objnum]) {
    Buildings_destroyed[objnum] = 1;
    Num_buildings_destroyed++;
  }
}

// Stores the object's handle, not its number. Once the count reaches MULTI_UPDATE_LIST_LEN a
// further object is left out, so the count stays within the array.
void queue_update(uint32_t* list, int32_t* count, int objnum) {
  if (*count < MULTI_UPDATE_LIST_LEN) list[(*count)++] = Objects[objnum].handle;
}

// ---- Handlers (client) ----

void do_blowup_building(multi_reader& packet, int, const network_address*) {
  // The reads follow the order in which MultiSendBlowupBuilding writes. Damage travels as a signed
  // 16-bit whole number, so 37.8 on the server arrives here as 37.
  const int building = packet.objnum();
  const int killer = packet.u16();
  const int damage = packet.i16();
  // The seed that follows the three numbers; a packet without it kills without reseeding.
  const bool seeded = packet.left() >= 2;
  const uint16_t seed = seeded ? packet.u16() : 0;
  if (!packet.ok() || server() || NetPlayers[local_slot()].join_state < JOIN_OBJECTS) return;
  object& obj = Objects[building];
  if (obj.type != OBJ_BUILDING) return;
  // Set after the checks, so a refused packet leaves this machine's generator alone, and directly
  // before the kill, so that no other draw comes between the two.
  if (seeded) Game_rand_seed = seed;
  // A killer of -1 travels as 65535. A number past the table or one naming a free entry gives a
  // kill without a killer instead of dropping the message.
  object* by = killer < MAX_OBJECTS && Objects[killer].type != OBJ_NONE ? &Objects[killer] : nullptr;
  KillObject(&obj, by, static_cast<float>(damage));
  mark_building(building);
}

void do_building(multi_reader& packet, int, const network_address*) {
  const int n = packet.u8();
  // Each entry takes two bytes. The length is checked before the loop so that a truncated packet
  // deletes nothing at all, and short_read is set by hand because no read has failed yet.
  if (packet.left() < 2 * n) {
    packet.short_read = true;
    return;
  }
  if (server()) return;
  // The count is that of the marked entries: a long list comes in several packets.
  for (int i = 0; i < n; i++) {
    const int objnum = packet.u16();
    // The range test guards the index into Objects and has to come first. A wrong entry is skipped
    // on its own; the rest of the list still applies.
    if (objnum >= MAX_OBJECTS || Objects[objnum].type != OBJ_BUILDING) {
      LOG_INFO("Error! Server says objnum %d is a building and it is not!", objnum);
      continue;
    }
    mark_building(objnum);
    // No kind of our tables carries a destroyed model, so a destroyed building leaves nothing.
    ObjDelete(objnum);
  }
}

// One entry of MP_JOIN_OBJECTS: read whole, then placed. Returns false when the packet ended.
struct join_entry {
  int server_objnum = 0;
  // The real type, also for a ghosted object; the ghost state is kept apart in ghosted.
  int type = 0;
  bool ghosted = false;
  // Match checksum of a generic object, or the message index of a marker. It stays 0 for cameras
  // and doors.
  uint32_t checksum = 0;
  matrix orient{};
  vector pos{};
  // A room index, or a terrain cell with bit 31 set.
  int room = 0;
  // Remaining life in whole units from 0 to 254; 255 means that the object's life is not limited.
  uint8_t life = NO_LIFE_LIMIT;
  char marker_text[MARKER_MESSAGE_LEN] = {};
};

// Reads the layout MultiPackJoinObject writes. Which fields follow depends on the type and no
// entry length is sent, so both functions must change together; otherwise the entries after a
// mismatch are read from the wrong offset.
bool read_join_entry(multi_reader& packet, join_entry* e) {
  e->server_objnum = packet.objnum();
  e->type = packet.u8();
  // A ghosted object sends two type bytes: OBJ_GHOST first, then the type it really has.
  if (e->type == OBJ_GHOST) {
    e->ghosted = true;
    e->type = packet.u8();
  }
  if (e->type != OBJ_CAMERA && e->type != OBJ_DOOR) e->checksum = packet.u32();
  // Powerups and doors send no orientation, so they keep this identity matrix.
  vm_SetIdentity(&e->orient);
  if (e->type != OBJ_POWERUP && e->type != OBJ_DOOR) {
    int16_t packed[9];
    for (int16_t& v : packed) v = packet.i16();
    MultiUnpackOrientation(&e->orient, packed);
  }
  if (e->type != OBJ_DOOR) {
    e->pos.x = packet.finite_f32();
    e->pos.y = packet.finite_f32();
    e->pos.z = packet.finite_f32();
    const uint16_t room = packet.u16();
    const uint8_t terrain = packet.u8();
    // The room number travels in 16 bits and its terrain bit in a byte of its own. Room 5 with a
    // terrain byte of 1 becomes 0x80000005; with 0 it stays 5.
    e->room = terrain ? static_cast<int>(room | 0x80000000u) : room;
    e->life = packet.u8();
    if (e->type == OBJ_MARKER) packet.text(e->marker_text, MARKER_MESSAGE_LEN);
  }
  return packet.ok();
}

// Whether the room number of an entry names a place this level has.
bool room_known(int room) {
  // Terrain cells run from 0 to 65535, one for each square of a 256 by 256 grid.
  if (room & 0x80000000) return (room & 0x7FFFFFFF) < 256 * 256;
  return room >= 0 && room < MAX_ROOMS && room <= Highest_room_index && Room_table[room].used;
}

// Doors and kept level objects take over the object this client already has under the server's
// number; the others are created anew under whatever number is free. Both ways end in the two
// object maps. An entry that returns early leaves the maps untouched.
void place_join_entry(const join_entry& e) {
  int id = 0;
  if (e.type == OBJ_MARKER) {
    // For a marker this field is an index into Marker_messages, so it is bounded before the text
    // is copied there.
    if (e.checksum >= MAX_MARKER_MESSAGES) return;
    id = static_cast<int>(e.checksum);
  } else if (generic_type(e.type)) {
    // The server's table index means nothing here, since the tables may be ordered differently;
    // the checksum finds this machine's index. Without a match only this entry is lost, while a
    // match of another type ends the session.
    id = MultiMatchGeneric(e.checksum);
    if (id < 0) {
      LOG_INFO("Server data doesn't match client data!");
      return;
    }
    if (Object_info[id].type != e.type) {
      MultiShowErrorAndLeave("DoJoinObjects type mismatch!");
      return;
    }
  } else if (e.type != OBJ_CAMERA && e.type != OBJ_DOOR) {
    return;  // not a type the join lists
  }
  // A door sends no place, so its room is still the default 0 and must not be tested.
  if (e.type != OBJ_DOOR && !room_known(e.room)) return;

  int local = -1;
  // The type test comes first because id is an Object_info index for generic types only; for a
  // marker it is a message number.
  const bool kept = generic_type(e.type) && Object_info[id].multi_setting == KIND_KEPT_ON_CLIENTS;
  if (e.type == OBJ_DOOR || kept) {
    object& own = Objects[e.server_objnum];
    if (own.type != e.type) return;  // the level this client loaded has no such object there
    local = e.server_objnum;
    // A door is not moved, as its entry carries no position.
    if (kept) ObjSetPos(&own, &e.pos, e.room, &e.orient);
    // do_done_objects later deletes the kept level objects that are missing from this list, so an
    // object taken over here has to be entered.
    if (Num_join_confirmed_objects < MULTI_MAX_OBJECTS)
      Join_confirmed_objects[Num_join_confirmed_objects++] = static_cast<uint16_t>(e.server_objnum);
  } else {
    local = ObjCreate(static_cast<uint8_t>(e.type), static_cast<uint16_t>(id), e.room, &e.pos, &e.orient);
    if (local < 0) {
      // The server's world does not fit this machine's object table; the rest of the join goes on.
      LOG_INFO("Ran out of objects!");
      return;
    }
    if (e.type == OBJ_MARKER) {
      memcpy(Marker_messages[id], e.marker_text, MARKER_MESSAGE_LEN);
      Marker_messages[id][MARKER_MESSAGE_LEN - 1] = 0;
    }
  }
  object& obj = Objects[local];
  // A life byte of 12 gives life_left 12.0; 255 leaves the object as it was created.
  if (e.life != NO_LIFE_LIMIT) {
    obj.flags |= OF_USES_LIFELEFT;
    obj.life_left = e.life;
  }
  // The maps are each other's inverse. If the server's object 40 was created here as 57,
  // Local_object_map[57] is 40 and Server_object_map[40] is 57.
  Local_object_map[local] = static_cast<uint16_t>(e.server_objnum);
  Server_object_map[e.server_objnum] = static_cast<uint16_t>(local);
  // Ghosting comes after creation because ObjCreate has to be given the real type.
  if (e.ghosted && obj.type != OBJ_PLAYER && obj.type != OBJ_GHOSTPLAYER && obj.type != OBJ_GHOST)
    ObjGhostObject(local);
  obj.flags |= OF_SERVER_OBJECT;
}

void do_join_objects(multi_reader& packet, int, const network_address*) {
  const int n = packet.u8();
  if (!packet.ok() || server()) return;
  for (int i = 0; i < n; i++) {
    // A fresh entry for each pass, so fields its type does not send hold their defaults and not
    // the values of the entry before.
    join_entry e;
    if (!read_join_entry(packet, &e)) {
      // An entry out of range spoils the rest of the packet's framing; a short one ends it.
      if (!packet.short_read) LOG_INFO("MP_JOIN_OBJECTS entry %d refused", i);
      return;
    }
    place_join_entry(e);
    // A type mismatch in place_join_entry may have ended the session; the remaining entries must
    // not create objects after that.
    if (NetPlayers[local_slot()].join_state == JOIN_LEAVING) return;
  }
}

void do_join_demo_objects(multi_reader& packet, int, const network_address*) {
  const int n = packet.u16();
  if (!packet.ok() || server()) return;
  if (packet.left() < 2 * n) {
    packet.short_read = true;
    return;
  }
  // Set for an empty list too, which is why the server sends a packet even when it has nothing to
  // name.
  Join_demo_objects_received = true;
  LOG_DEBUG("Processing DoJoinDemoObjects...");
  for (int i = 0; i < n; i++) {
    const int server_objnum = packet.u16();
    if (server_objnum >= MULTI_MAX_OBJECTS) continue;
    // The numbers are the server's, so they are translated through the map that place_join_entry
    // fills. An object that was refused or did not fit has no mapping and is passed over.
    const uint16_t local = Server_object_map[server_objnum];
    if (local != MULTI_NO_OBJECT && local < MAX_OBJECTS) Objects[local].flags |= OF_DEMO_TRACKED;
  }
}

}  // namespace

// The object must be of a listed type, be replicated and alive, and move by physics or walking. A
// building with another movement type gets no updates, and null gives false.
bool MultiObjectNeedsPositionUpdates(const object* obj) {
  if (!obj) return false;
  if (obj->type != OBJ_ROBOT && obj->type != OBJ_CLUTTER && obj->type != OBJ_BUILDING) return false;
  if (!(obj->flags & SERVER_REPLICATED) || (obj->flags & OF_DEAD)) return false;
  return obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING;
}

// Returns the bytes written; the buffer must hold MULTI_JOIN_ENTRY_MAX. A door takes 3 bytes
// (number 2, type 1), a powerup 23 (checksum 4, position 12, room 2, terrain 1, life 1 more), a
// robot 41 with its 18 bytes of orientation, a camera 37 without the checksum.
int MultiPackJoinObject(object* obj, uint8_t* buffer) {
  const int objnum = OBJNUM(obj);
  const bool ghosted = obj->type == OBJ_GHOST;
  // The real type and id are needed below, so the object is unghosted for the time of packing. It
  // is ghosted again just before the only return; an early return added in between would leave it
  // visible.
  if (ghosted) ObjUnGhostObject(objnum);
  const int type = obj->type;
  int at = 0;
  put_u16(buffer + at, static_cast<uint16_t>(objnum));
  at += 2;
  buffer[at++] = ghosted ? OBJ_GHOST : static_cast<uint8_t>(type);
  if (ghosted) buffer[at++] = static_cast<uint8_t>(type);
  if (type != OBJ_CAMERA && type != OBJ_DOOR) {
    put_u32(buffer + at, MultiGetMatchChecksum(type, obj->id));
    at += 4;
  }
  if (type != OBJ_POWERUP && type != OBJ_DOOR) {
    int16_t packed[9];
    MultiPackOrientation(packed, &obj->orient);
    for (int16_t v : packed) {
      put_u16(buffer + at, static_cast<uint16_t>(v));
      at += 2;
    }
  }
  if (type != OBJ_DOOR) {
    put_f32(buffer + at, obj->pos.x);
    put_f32(buffer + at + 4, obj->pos.y);
    put_f32(buffer + at + 8, obj->pos.z);
    at += 12;
    // Only the low 16 bits go here. Room 0x80001234 is sent as 0x1234 followed by a terrain byte
    // of 1.
    put_u16(buffer + at, static_cast<uint16_t>(obj->room));
    at += 2;
    buffer[at++] = (obj->room & 0x80000000) ? 1 : 0;
    // A limited life is clamped to 254 so that it cannot be taken for the unlimited 255: 12.9 is
    // sent as 12, 300 as 254, and a value that is not finite as 0.
    uint8_t life = NO_LIFE_LIMIT;
    if (obj->flags & OF_USES_LIFELEFT)
      life = static_cast<uint8_t>(std::clamp(std::isfinite(obj->life_left) ? obj->life_left : 0.0f, 0.0f, 254.0f));
    buffer[at++] = life;
    if (type == OBJ_MARKER) {
      const char* text = obj->id < MAX_MARKER_MESSAGES ? Marker_messages[obj->id] : "";
      // The length counts the closing zero: "Hi" is sent as 3, 'H', 'i', 0. A marker whose id is
      // past the table sends just 1 and a zero.
      const int len = static_cast<int>(strnlen(text, MARKER_MESSAGE_LEN - 1)) + 1;
      buffer[at++] = static_cast<uint8_t>(len);
      memcpy(buffer + at, text, static_cast<size_t>(len - 1));
      buffer[at + len - 1] = 0;
      at += len;
    }
  }
  if (ghosted && type != OBJ_PLAYER && type != OBJ_GHOSTPLAYER && type != OBJ_GHOST) ObjGhostObject(objnum);
  return at;
}

void MultiSendBlowupBuilding(int building, int killer, float damage) {
  if (!server()) {
    MultiShowErrorAndLeave("Client in SendBlowupBuilding!");
    return;
  }
  if (building < 0 || building >= MULTI_MAX_OBJECTS) return;
  // Recorded before the recipients are chosen, so a client that joins later finds the building in
  // the list from MultiSendBuildings.
  mark_building(building);
  // The receiver kills the building from the same random-number state as the server: one step of
  // the generator gives the seed, which both sides then take as their state.
  const uint16_t seed = static_cast<uint16_t>(game_rand());
  uint8_t data[MP_BLOWUP_BUILDING_LEN];
  put_header(data, MP_BLOWUP_BUILDING, MP_BLOWUP_BUILDING_LEN);
  put_u16(data + 3, static_cast<uint16_t>(building));
  put_u16(data + 5, static_cast<uint16_t>(killer));
  // Limited before the conversion because a float outside the 16-bit range has no defined integer
  // result: 40000 becomes 32767, and NaN or infinity becomes 0.
  const float d = std::isfinite(damage) ? std::clamp(damage, -32768.0f, 32767.0f) : 0.0f;
  put_u16(data + 7, static_cast<uint16_t>(static_cast<int16_t>(d)));
  put_u16(data + 9, seed);
  for (int slot = 0; slot < MAX_NET_PLAYERS; slot++)
    if (takes_blowups(slot)) MultiSendReliable(slot, data, MP_BLOWUP_BUILDING_LEN, true);
  // The last step, so no draw made while sending can move the server's state away from the seed
  // the clients were given.
  Game_rand_seed = seed;
}

void MultiSendBuildings(int slot) {
  LOG_INFO("Sending MP_BUILDING packet to player %d!", slot);
  uint8_t data[PACKET_BUFFER];
  int n = 0;
  // The lambda works on n by reference and sets it back to 0, so the loop refills the same buffer
  // from its start. Three entries make a packet of 4 + 6 = 10 bytes.
  const auto flush = [&] {
    put_header(data, MP_BUILDING, 4 + 2 * n);
    data[3] = static_cast<uint8_t>(n);
    MultiSendReliable(slot, data, 4 + 2 * n, false);
    n = 0;
  };
  bool sent = false;
  for (int i = 0; i < MULTI_MAX_OBJECTS; i++) {
    if (!Buildings_destroyed[i]) continue;
    put_u16(data + 4 + 2 * n, static_cast<uint16_t>(i));
    if (++n == MULTI_BUILDINGS_PER_PACKET) {
      flush();
      sent = true;
    }
  }
  // Sends the remainder, or one packet with count 0 when nothing is destroyed. If the marks filled
  // the last packet exactly, n is 0 and sent is true, so no empty packet follows.
  if (n > 0 || !sent) flush();
}

void MultiSendJoinDemoObjects(int slot) {
  // This first pass only serves the log line; the packets are built by the second.
  int count = 0;
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++)
    if (Objects[i].type != OBJ_NONE && (Objects[i].flags & OF_DEMO_TRACKED)) count++;
  LOG_INFO("Sending DemoJoinObjects (%d)", count);
  uint8_t data[PACKET_BUFFER];
  int n = 0;
  const auto flush = [&] {
    // The header is 5 bytes here, as the count takes two bytes and not one as in the building
    // list.
    put_header(data, MP_JOIN_DEMO_OBJECTS, 5 + 2 * n);
    put_u16(data + 3, static_cast<uint16_t>(n));
    MultiSendReliable(slot, data, 5 + 2 * n, false);
    n = 0;
  };
  bool sent = false;
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    if (Objects[i].type == OBJ_NONE || !(Objects[i].flags & OF_DEMO_TRACKED)) continue;
    put_u16(data + 5 + 2 * n, static_cast<uint16_t>(i));
    if (++n == MULTI_DEMO_OBJECTS_PER_PACKET) {
      flush();
      sent = true;
    }
  }
  if (n > 0 || !sent) flush();
}

void MultiSendJoinObjects(int slot) {
  LOG_INFO("Sending MP_JOIN_OBJECTS packet to player %d!", slot);
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  Last_packet_count_time[slot] = timer_GetSeconds();
  // Both update lists are rebuilt from the start, so a slot used before does not keep the handles
  // of its former client.
  Num_anim_updates[slot] = 0;
  Num_turret_updates[slot] = 0;
  uint8_t data[PACKET_BUFFER];
  int len = 0, entries = 0;
  // Unlike the two lists above, an empty object list sends no packet.
  const auto flush = [&] {
    if (entries == 0) return;
    put_header(data, MP_JOIN_OBJECTS, len);
    data[3] = static_cast<uint8_t>(entries);
    MultiSendReliable(slot, data, len, false);
    entries = 0;
  };
  for (int i = 0; i < MAX_OBJECTS; i++) {
    object& obj = Objects[i];
    if (!listed_type(obj.type)) continue;
    // Tested before packing, while a ghosted object still has type OBJ_GHOST, so ghosted objects
    // are not queued for updates. Turret updates are queued only for objects that also get
    // position updates.
    if (MultiObjectNeedsPositionUpdates(&obj)) {
      queue_update(Anim_update_list[slot], &Num_anim_updates[slot], i);
      if (obj.num_turrets > 0) queue_update(Turret_update_list[slot], &Num_turret_updates[slot], i);
    }
    uint8_t entry[MULTI_JOIN_ENTRY_MAX];
    const int size = MultiPackJoinObject(&obj, entry);
    // The packet goes out before an entry that would bring it to the length limit or past the
    // entry limit. The entries > 0 test keeps an empty packet from being flushed, so len is set to
    // 4, header plus count byte, for the next one.
    if (entries > 0 && (len + size >= MULTI_JOIN_OBJECTS_MAX_LEN || entries == MULTI_JOIN_OBJECTS_PER_PACKET)) flush();
    if (entries == 0) len = 4;
    memcpy(data + len, entry, static_cast<size_t>(size));
    len += size;
    entries++;
  }
  flush();
  // Must follow the last object packet: the client translates these numbers through the map that
  // the object entries fill.
  MultiSendJoinDemoObjects(slot);
}

// With null the four base textures are looked up by name; otherwise the array gives one texture
// for each team, and -1 leaves that team's faces alone.
void MultiPaintGoalRooms(const int* textures) {
  static const uint32_t goal_flags[4] = {RF_GOAL_TEAM0, RF_GOAL_TEAM1, RF_GOAL_TEAM2, RF_GOAL_TEAM3};
  static const char* const base_names[4] = {"RedBase", "BlueBase", "GreenBase", "YellowBase"};
  for (int team = 0; team < 4; team++) {
    room* rp = nullptr;
    // Stops at the first used room with the team's flag; a second room with it is not painted.
    for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS && !rp; r++)
      if (Room_table[r].used && (Room_table[r].flags & goal_flags[team])) rp = &Room_table[r];
    if (!rp) continue;
    rp->changed |= RCF_TEXTURE;
    int texture;
    if (textures) {
      texture = textures[team];
      if (texture == -1) continue;
    } else {
      // A failed lookup gives a negative number, which becomes texture 0.
      texture = std::max(0, FindTextureByName(base_names[team]));
    }
    if (texture < 0 || texture >= MAX_TEXTURES) continue;
    bool marked_only = false;
    // A first pass finds out whether any face is marked, because one marked face anywhere in the
    // room keeps all unmarked ones from being painted.
    for (int f = 0; f < rp->num_faces && !marked_only; f++) marked_only = rp->faces[f].flags & FF_GOAL_FACE;
    for (int f = 0; f < rp->num_faces; f++) {
      face& fc = rp->faces[f];
      if (marked_only && !(fc.flags & FF_GOAL_FACE)) continue;
      const int current = fc.texture;
      // Protected textures and those giving off light from 0.01 upwards in any colour stay. A face
      // whose texture number is outside the table has nothing to look up and is painted.
      if (current >= 0 && current < MAX_TEXTURES) {
        const struct texture& t = Textures[current];
        if ((t.flags & TXF_KEEP_ON_PAINT) || t.light_red >= 0.01f || t.light_green >= 0.01f || t.light_blue >= 0.01f)
          continue;
      }
      fc.texture = static_cast<int16_t>(texture);
      fc.flags |= FF_TEXTURE_CHANGED;
    }
  }
}

void MultiInstallMatchHandlers() {
  MultiSetPacketHandler(MP_BLOWUP_BUILDING, do_blowup_building);
  MultiSetPacketHandler(MP_BUILDING, do_building);
  MultiSetPacketHandler(MP_JOIN_OBJECTS, do_join_objects);
  MultiSetPacketHandler(MP_JOIN_DEMO_OBJECTS, do_join_demo_objects);
  MultiInstallWorldStatesHandler();
}
