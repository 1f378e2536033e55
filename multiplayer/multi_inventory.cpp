// Countermeasures, observers and inventory items in a network game: a client only asks (52, 59,
// 64); the server checks the request against its own copy of the player, carries it out and tells
// every machine (52 relayed, 60, 65). The server's own player takes the same road without the
// network. Object kinds travel as match checksums, objects as the server's numbers.
#include <cstring>

#include "common/game_time.h"
#include "common/netgame.h"
#include "files/stringtable.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_position.h"
#include "objects/object.h"
#include "platform/log.h"
#include "player/player.h"
#include "view/view_objects.h"

using multi_wire::put_header;
using multi_wire::put_u16;
using multi_wire::put_u32;

namespace {

// The countermeasure gun of a ship.
constexpr int COUNTERMEASURE_GUN = 5;
// A held object's entry travels with this in place of a kind checksum.
constexpr uint32_t HELD_OBJECT = 0xFFFFFFFFu;
// Added to Game_time when a player stops observing: stopping at 120 sets the gate's time to 130.
constexpr float RESPAWN_GATE_SECONDS = 10.0f;
constexpr int TXT_OBSERVE_SHIELDS = 581;

bool server() { return Netgame.local_role == LR_SERVER; }

// The result may be a ship or an observer, since only OBJ_NONE is refused; callers that care must
// test the type themselves.
object* ship_object(int slot) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return nullptr;
  const int n = Players[slot].objnum;
  if (n < 0 || n >= MAX_OBJECTS || Objects[n].type == OBJ_NONE) return nullptr;
  return &Objects[n];
}

// A live object named by a handle, or null for 0, -1, a freed object or a stale handle.
object* held_object(int handle) {
  if (handle == 0 || handle == -1) return nullptr;
  return ObjGet(static_cast<uint32_t>(handle));
}

// An object number from a message of the server, as this client's number; -1 when unmapped.
int local_number(uint32_t server_number) {
  // The range test must come before the lookup, because the number comes straight from a packet
  // and indexes the map.
  if (server_number >= MULTI_MAX_OBJECTS) return -1;
  const uint16_t n = Server_object_map[server_number];
  return n == MULTI_NO_OBJECT || n >= MAX_OBJECTS ? -1 : n;
}

// Fires a countermeasure packet's weapon from its object: on the server also relayed when fired.
// sender is the client the packet came from, -1 for the server's own request.
void request_countermeasure(const uint8_t* data, int sender) {
  LOG_DEBUG("Got request for countermeasure!");
  // The fields are little-endian and start after the 3-byte header: bytes 0x2C, 0x01 give object
  // 300.
  int n = data[3] | data[4] << 8;
  const uint32_t sum = static_cast<uint32_t>(data[5] | data[6] << 8 | data[7] << 16) | static_cast<uint32_t>(data[8])
                                                                                           << 24;
  // The number is the server's, so a client translates it first and leaves the game if it has no
  // such object. On the server a bad number comes from a request and is merely dropped.
  if (!server()) {
    n = local_number(static_cast<uint32_t>(n));
    if (n < 0) {
      MultiShowErrorAndLeave(nullptr);
      return;
    }
  } else if (n >= MULTI_MAX_OBJECTS || n >= MAX_OBJECTS) {
    return;
  }
  const int weapon = MultiMatchWeapon(sum);
  if (weapon < 0) {
    LOG_WARNING("Server data doesn't match!");
    return;
  }
  // The server's own request arrives with sender -1 and skips this check, as there is no client to
  // compare with.
  if (server() && sender >= 0) {
    // A client fires only from its own ship and only a countermeasure it holds.
    if (n != Players[sender].objnum || !Players[sender].counter_measures.FindPos(OBJ_WEAPON, weapon)) return;
  }
  object* obj = &Objects[n];
  if (obj->type == OBJ_NONE) return;
  // Relayed only when a shot was really fired, so clients do not show one the server refused. The
  // packet goes out unchanged, still holding the server's object number, which each client maps
  // for itself.
  const int shot = FireWeaponFromObject(obj, weapon, COUNTERMEASURE_GUN);
  if (server() && shot >= 0) MultiSendToAllExcept(-1, data, MP_REQUEST_COUNTERMEASURE_LEN, JOIN_WAIT_PLAYERS, false);
}

// The values read here are thrown away; the reads only prove that the packet is long enough before
// request_countermeasure picks the raw bytes apart.
void do_request_countermeasure(multi_reader& packet, int slot, const network_address*) {
  packet.u16();
  packet.u32();
  if (!packet.ok()) return;
  if (server() && slot < 0) return;
  request_countermeasure(packet.data, server() ? slot : -1);
}

// The first field has two meanings. With HELD_OBJECT as the checksum it is a server object number;
// otherwise it is an object type, and the checksum picks the id within that type.
void do_client_use_item(multi_reader& packet, int slot, const network_address*) {
  const uint16_t n = packet.u16();
  const uint32_t sum = packet.u32();
  if (!packet.ok() || !server() || slot < 0 || slot >= MAX_NET_PLAYERS) return;
  player& p = Players[slot];
  int type, id;
  Inventory* inv = &p.inventory;
  if (sum == HELD_OBJECT) {
    LOG_DEBUG("Inven: use request objnum %d", n);
    LOG_DEBUG("Client is asking me to use objnum %d", n);
    if (n >= MULTI_MAX_OBJECTS || n >= MAX_OBJECTS || Objects[n].type == OBJ_NONE) return;
    // The inventory finds a held object by its handle with id -1, so the number from the packet is
    // turned into the server's own handle.
    type = static_cast<int>(Objects[n].handle);
    id = -1;
  } else {
    type = n;
    if (n == OBJ_WEAPON) {
      id = MultiMatchWeapon(sum);
      // Weapons are looked up in the countermeasure inventory, every other type in the general
      // one; do_remove_item makes the same split and must stay in step with it.
      inv = &p.counter_measures;
    } else {
      id = MultiMatchGeneric(sum);
    }
    LOG_DEBUG("Client is asking me to use T=%d ID=%d", type, id);
  }
  // An id of -1 is normal for a held object, but for a kind it means the checksum matched nothing
  // here, hence the separate test.
  if ((sum != HELD_OBJECT && id < 0) || !inv->GotoPos(type, id)) {
    LOG_DEBUG("But I couldn't find it in my copy of his inventory");
    return;
  }
  if (inv == &p.counter_measures)
    LOG_DEBUG("I found it, so I'm going to use it");
  else if (sum == HELD_OBJECT)
    LOG_DEBUG("I found it, so I'm going to use it, handle=0x%x id=%d", static_cast<unsigned>(type), id);
  else
    LOG_DEBUG("I found it, so I'm going to use it, type=%d id=%d", type, id);
  object* ship = ship_object(slot);
  // Clients are told to remove the item only after Use succeeds; without a ship nothing is used
  // and nothing is sent.
  if (ship && inv->Use(type, id, ship)) MultiSendInventoryRemoveItem(slot, type, id);
}

// The client's half of item use: it decodes the same two forms as do_client_use_item, but maps the
// object number to its own before taking the handle.
void do_remove_item(multi_reader& packet, int, const network_address*) {
  const uint16_t n = packet.u16();
  const uint32_t sum = packet.u32();
  const int slot = packet.slot();
  if (!packet.ok() || server()) return;
  player& p = Players[slot];
  int type, id;
  Inventory* inv = &p.inventory;
  if (sum == HELD_OBJECT) {
    const int local = local_number(n);
    // An unmapped object is ignored here, whereas an unmapped countermeasure or observer target
    // makes the client leave the game.
    if (local < 0) return;
    LOG_DEBUG("Server is telling me to remove objnum %d", local);
    type = static_cast<int>(Objects[local].handle);
    id = -1;
  } else {
    type = n;
    if (n == OBJ_WEAPON) {
      id = MultiMatchWeapon(sum);
      inv = &p.counter_measures;
    } else {
      id = MultiMatchGeneric(sum);
    }
    LOG_DEBUG("Server is telling me to remove T=%d ID=%d from %d", type, id, slot);
    if (id < 0) return;
  }
  inv->Remove(type, id);
}

// Both sides apply the change through this function from the same bytes: the server straight after
// sending them, a client on receiving them.
void observer_change(const uint8_t* data, int len) {
  const int slot = data[3];
  const int mode = data[4];
  const int start = data[5];
  // The cast keeps the sign: bytes 0xFF, 0xFF mean -1, not 65535.
  const int at = static_cast<int16_t>(data[6] | data[7] << 8);
  // Only free flight (0) and riding along (1) exist.
  if (slot >= MAX_NET_PLAYERS || mode > 1) return;
  int target = -1;
  if (mode == 1) {
    // The four target bytes exist only when riding along, so the length is checked before they are
    // read.
    if (len < MP_OBSERVER_CHANGE_LEN + 4) return;
    const uint32_t n = static_cast<uint32_t>(data[8] | data[9] << 8 | data[10] << 16) | static_cast<uint32_t>(data[11])
                                                                                            << 24;
    // On the server the number is already its own; a client has to map it.
    if (server()) {
      target = n < MULTI_MAX_OBJECTS && n < static_cast<uint32_t>(MAX_OBJECTS) ? static_cast<int>(n) : -1;
    } else {
      target = local_number(n);
      if (target < 0) {
        MultiShowErrorAndLeave(nullptr);
        return;
      }
    }
  }
  if (start) {
    PlayerSwitchToObserver(slot, mode, target);
    return;
  }
  // The checked index serves both the gate's room and the move below, so the gate always describes
  // the start the player is put at. Observing ends before the move.
  const int index = MultiCheckedStart(slot, at);
  Respawn_gate[slot] = respawn_gate{MultiStartRoom(index), Game_time + RESPAWN_GATE_SECONDS, 0, 1};
  PlayerStopObserving(slot);
  PlayerMoveToStartPos(slot, index);
}

// Decides on the server whether the change is allowed. The present object type must fit the
// request, so asking to start while already observing, or to stop while flying a ship, does
// nothing.
void request_to_observe(int slot, int mode, int start, uint32_t target) {
  LOG_DEBUG("Got request to observe!");
  const object* ship = ship_object(slot);
  if (!ship) return;
  const bool starts = ship->type == OBJ_PLAYER && start == 1;
  const bool stops = ship->type == OBJ_OBSERVER && start == 0;
  if ((!starts && !stops) || mode > 1) return;
  // The sender checks the shields too, but only the server's copy counts.
  if (starts && ship->shields < MULTI_OBSERVE_MIN_SHIELDS) return;
  // The target is unsigned, so a -1 passed by the server's own player becomes 0xFFFFFFFF and fails
  // the range test before Objects is indexed.
  if (mode == 1 && (target >= static_cast<uint32_t>(MULTI_MAX_OBJECTS) ||
                    target >= static_cast<uint32_t>(MAX_OBJECTS) || Objects[target].type == OBJ_NONE))
    return;
  uint8_t data[MP_OBSERVER_CHANGE_LEN + 4];
  const int len = mode == 1 ? MP_OBSERVER_CHANGE_LEN + 4 : MP_OBSERVER_CHANGE_LEN;
  put_header(data, MP_OBSERVER_CHANGE, len);
  data[3] = static_cast<uint8_t>(slot);
  data[4] = static_cast<uint8_t>(mode);
  data[5] = static_cast<uint8_t>(start);
  // The server picks the start position once and sends it, so every machine puts the player at the
  // same place. When observing begins the field is unused and goes out as 0.
  put_u16(data + 6, static_cast<uint16_t>(static_cast<int16_t>(starts ? 0 : PlayerGetRandomStartPosition(slot))));
  if (mode == 1) put_u32(data + 8, target);
  MultiSendToAllExcept(-1, data, len, JOIN_WAIT_PLAYERS, false);
  observer_change(data, len);
}

// The slot named in the packet must be the sender's own, so a client can change only its own
// state. The target is read only for mode 1, matching the two lengths MultiSendRequestToObserve
// sends.
void do_request_to_observe(multi_reader& packet, int sender, const network_address*) {
  const int slot = packet.slot();
  const uint8_t mode = packet.u8();
  const uint8_t start = packet.u8();
  const uint32_t target = mode == 1 ? packet.u32() : 0;
  if (!packet.ok() || !server() || slot != sender) return;
  request_to_observe(slot, mode, start, target);
}

// As with countermeasures, the reads only check the length. The server ignores this message
// because it has already applied the change itself.
void do_observer_change(multi_reader& packet, int, const network_address*) {
  packet.slot();
  const uint8_t mode = packet.u8();
  packet.u8();
  packet.i16();
  if (mode == 1) packet.u32();
  if (!packet.ok() || server()) return;
  observer_change(packet.data, packet.len);
}

}  // namespace

// objnum is sent untranslated and the server reads it as its own number, so a client must pass the
// server's number for its ship, not its local one.
void MultiSendRequestCountermeasure(int16_t objnum, int weapon) {
  // The hook runs before the arguments are checked, so it also sees calls that send nothing.
  if (MultiObjectTestCalls().inventory_message)
    MultiObjectTestCalls().inventory_message("countermeasure", objnum, weapon, 0);
  // The weapon's bounds protect the Weapon_match_table lookup below.
  if (weapon < 0 || weapon >= MULTI_MATCH_WEAPONS || objnum < 0) return;
  uint8_t data[MP_REQUEST_COUNTERMEASURE_LEN];
  put_header(data, MP_REQUEST_COUNTERMEASURE, MP_REQUEST_COUNTERMEASURE_LEN);
  put_u16(data + 3, static_cast<uint16_t>(objnum));
  put_u32(data + 5, Weapon_match_table[weapon]);
  if (server())
    request_countermeasure(data, -1);
  else
    MultiSendReliable(MultiLocalSlot(), data, MP_REQUEST_COUNTERMEASURE_LEN, false);
  LOG_DEBUG("Sending out request for countermeasure!");
}

// An id of -1 means that type holds an object handle. Nothing is removed here; the client's copy
// changes when the server's remove message arrives.
void MultiSendClientInventoryUseItem(int type, int id) {
  if (MultiObjectTestCalls().inventory_message) MultiObjectTestCalls().inventory_message("use item", type, id, 0);
  if (id == -1)
    LOG_DEBUG("Asking server to use objnum %d", held_object(type) ? OBJNUM(held_object(type)) : -1);
  else
    LOG_DEBUG("Asking server to use T=%d ID=%d", type, id);
  // Only a client may ask; on the server this call ends in MultiShowErrorAndLeave.
  if (server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  uint8_t data[MP_CLIENT_USE_INVENTORY_ITEM_LEN];
  put_header(data, MP_CLIENT_USE_INVENTORY_ITEM, MP_CLIENT_USE_INVENTORY_ITEM_LEN);
  if (id == -1) {
    const object* obj = held_object(type);
    if (!obj) return;
    // The server knows the object by another number: if local object 12 is the server's 40, then
    // 40 is sent. An object without a server number sends nothing.
    const uint16_t n = Local_object_map[OBJNUM(obj)];
    if (n == MULTI_NO_OBJECT) return;
    LOG_DEBUG("Inven Use: Requesting to use server objnum %d.  T=%d i=%d", n, obj->type, obj->id);
    put_u16(data + 3, n);
    put_u32(data + 5, HELD_OBJECT);
  } else {
    put_u16(data + 3, static_cast<uint16_t>(type));
    put_u32(data + 5, MultiGetMatchChecksum(type, id));
  }
  MultiSendReliable(MultiLocalSlot(), data, MP_CLIENT_USE_INVENTORY_ITEM_LEN, false);
}

// For a held object (id -1) the handle must still name a live object, because its number is what
// gets sent; otherwise the call returns without a message.
void MultiSendInventoryRemoveItem(int slot, int type, int id) {
  if (MultiObjectTestCalls().inventory_message) MultiObjectTestCalls().inventory_message("remove item", slot, type, id);
  const object* obj = nullptr;
  if (id == -1) {
    obj = held_object(type);
    LOG_DEBUG("Telling clients to remove objnum %d from %d", obj ? OBJNUM(obj) : -1, slot);
    if (!obj) return;
  } else {
    LOG_DEBUG("Telling clients to remove inven item T=%d ID=%d from %d", type, id, slot);
  }
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  uint8_t data[MP_REMOVE_INVENTORY_ITEM_LEN];
  put_header(data, MP_REMOVE_INVENTORY_ITEM, MP_REMOVE_INVENTORY_ITEM_LEN);
  // The server's own number goes out as it is, and each client translates it in do_remove_item.
  put_u16(data + 3, static_cast<uint16_t>(obj ? OBJNUM(obj) : type));
  put_u32(data + 5, obj ? HELD_OBJECT : MultiGetMatchChecksum(type, id));
  data[9] = static_cast<uint8_t>(slot);
  MultiSendToAllExcept(-1, data, MP_REMOVE_INVENTORY_ITEM_LEN, 0, true);
}

void MultiSendRequestToObserve(int mode, bool start, int target) {
  const int me = MultiLocalSlot();
  const object* ship = ship_object(me);
  if (!ship) return;
  // Checked here so the player sees the reason at once; request_to_observe repeats the test
  // without a message. Stopping needs no shields.
  if (start && ship->shields < MULTI_OBSERVE_MIN_SHIELDS) {
    AddHUDMessage("%s", TableText(TXT_OBSERVE_SHIELDS, "You need at least 50 shields to observe."));
    return;
  }
  uint32_t number = 0;
  // A client sends the target under the server's number. One it cannot translate is still sent, as
  // MULTI_NO_OBJECT, which leaves the decision to the server.
  if (mode == 1) {
    if (server())
      number = static_cast<uint32_t>(target);
    else
      number = target >= 0 && target < MULTI_MAX_OBJECTS ? Local_object_map[target] : MULTI_NO_OBJECT;
  }
  // The server's own player goes straight to the check that clients' requests reach through
  // do_request_to_observe, with no packet in between.
  if (server()) {
    request_to_observe(me, mode, start ? 1 : 0, number);
    return;
  }
  uint8_t data[MP_REQUEST_TO_OBSERVE_LEN + 4];
  const int len = mode == 1 ? MP_REQUEST_TO_OBSERVE_LEN + 4 : MP_REQUEST_TO_OBSERVE_LEN;
  put_header(data, MP_REQUEST_TO_OBSERVE, len);
  data[3] = static_cast<uint8_t>(me);
  data[4] = static_cast<uint8_t>(mode);
  data[5] = start ? 1 : 0;
  if (mode == 1) put_u32(data + 6, number);
  MultiSendReliable(me, data, len, false);
}

// The same handlers are installed on either side, so each tests server() itself: use and observe
// requests act only on the server, removals and observer changes only on a client, countermeasures
// on both.
void MultiInstallInventoryHandlers() {
  MultiSetPacketHandler(MP_REQUEST_COUNTERMEASURE, do_request_countermeasure);
  MultiSetPacketHandler(MP_CLIENT_USE_INVENTORY_ITEM, do_client_use_item);
  MultiSetPacketHandler(MP_REMOVE_INVENTORY_ITEM, do_remove_item);
  MultiSetPacketHandler(MP_REQUEST_TO_OBSERVE, do_request_to_observe);
  MultiSetPacketHandler(MP_OBSERVER_CHANGE, do_observer_change);
}
