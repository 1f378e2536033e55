// The multisafe common flow (demo-playback gate, the replication decision), the handle and player
// helpers and the getter of values by id.
#include "multiplayer/multisafe.h"

#include <cstdio>
#include <cstring>

#include "common/game_mode.h"
#include "menus/pilot.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multisafe_local.h"
#include "common/netgame.h"
#include "objects/doorway_motion.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_model.h"
#include "player/inventory.h"
#include "player/player.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "platform/log.h"
#include "savegame/demo.h"
#include "tables/page_subrecords.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/trigger.h"

namespace {

// Raised around a replayed call, which runs during demo playback.
bool g_replaying = false;

msafe_vector to_msafe(const vector& v) { return {v.x, v.y, v.z}; }
msafe_matrix to_msafe(const matrix& m) { return {to_msafe(m.rvec), to_msafe(m.uvec), to_msafe(m.fvec)}; }
constexpr msafe_matrix kIdentity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Gates the reads of obj->phys below: an object that moves in some other way gets the same answers
// as an invalid handle, such as zero velocity and a rotational drag of 1.
bool physical(const object* obj) { return obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING; }

// The doorway of the room a door object stands in; null for an invalid handle, a terrain cell or a
// room without one.
doorway* door_of(uint32_t handle) {
  object* obj = ObjGet(handle);
  if (!obj) return nullptr;
  // The object's type is not looked at, so whatever stands in a doorway's room answers for that
  // doorway.
  room* rp = MsafeRoom(obj->room);
  return rp ? rp->doorway : nullptr;
}

// An entry's count as the inventory getters answer it: 1 for an object entry (flag 0x20).
int entry_count(const inven_item* item) { return (item->flags & 0x20) ? 1 : item->count; }

// Ids 205 and 215: the entry reached by stepping index times from the first (stopping at the last).
void inventory_at(const Inventory& inv, msafe_struct* ms) {
  const inven_item* item = inv.Root();
  // An index equal to Size() gets past this test and lands on the last entry. With three entries,
  // 0 gives the first, 2 the third, and 3 the third again, because the walk stops once next leads
  // back to Root(). An index of 4, a negative one or a list without a first entry gives type 255
  // with zero id and count.
  if (!item || ms->index < 0 || ms->index > inv.Size()) {
    ms->type = 255;
    ms->id = 0;
    ms->count = 0;
    return;
  }
  for (int i = 0; i < ms->index && item->next != inv.Root(); ++i) item = item->next;
  ms->count = entry_count(item);
  ms->type = item->type;
  ms->id = item->id;
}

// Expects a player already resolved by msafe_GetValue. Several branches break without writing, so
// the two ids that depend on a zero state have it cleared by the caller beforehand.
void get_player_value(int32_t id, player* pl, const object* ship, msafe_struct* ms) {
  switch (id) {
    case MSID_INV_HAS:
    case MSID_CM_HAS: {
      // Writing the type into the caller's struct steers the next line to the countermeasure list.
      // MSID_INV_HAS with type OBJ_WEAPON ends up in that list too; other types search the
      // ordinary inventory.
      if (id == MSID_CM_HAS) ms->type = OBJ_WEAPON;
      const Inventory& inv = ms->type == OBJ_WEAPON ? pl->counter_measures : pl->inventory;
      ms->state = MsafeFindEntry(inv, ms->type, ms->id) ? 1 : 0;
      break;
    }
    case MSID_INV_COUNT: {
      const inven_item* item = MsafeFindEntry(pl->inventory, ms->type, ms->id);
      ms->count = item ? entry_count(item) : 0;
      break;
    }
    case MSID_INV_SIZE: ms->size = static_cast<float>(pl->inventory.Size()); break;
    case MSID_CM_SIZE: ms->size = static_cast<float>(pl->counter_measures.Size()); break;
    case MSID_INV_AT: inventory_at(pl->inventory, ms); break;
    case MSID_CM_AT: inventory_at(pl->counter_measures, ms); break;
    case MSID_INV_HAS_OBJECT:
      // An entry that holds a specific object is keyed by the object's handle in the type field
      // and -1 as the id. A handle that no longer resolves skips the search and leaves the state
      // at the 0 set by the caller.
      if (ObjGet(ms->other_handle))
        ms->state = MsafeFindEntry(pl->inventory, static_cast<int32_t>(ms->other_handle), -1) ? 1 : 0;
      break;
    case MSID_CM_COUNT: {
      // The name field may be filled to its last byte with no terminator, so it is copied into a
      // buffer one byte longer and closed there before the lookup reads it as a string.
      char name[sizeof ms->name + 1];
      memcpy(name, ms->name, sizeof ms->name);
      name[sizeof ms->name] = '\0';
      const int weapon = FindWeaponName(name);
      // An unknown name gives a negative index, which skips the search and reports a count of 0,
      // the same as a known weapon the player does not carry.
      const inven_item* item = weapon >= 0 ? MsafeFindEntry(pl->counter_measures, OBJ_WEAPON, weapon) : nullptr;
      ms->count = item ? entry_count(item) : 0;
      break;
    }
    case MSID_WEAPON_STATE: {
      // A slot out of range leaves the state at 0 and the count as the caller passed it in. The
      // range test must come before the shift and the array reads below.
      if (ms->index < 0 || ms->index >= MAX_PLAYER_WEAPON_SLOTS) break;
      // One bit per weapon slot: with weapon_flags of 5 (binary 101), index 2 gives 1 and goes on
      // to the count, while index 1 gives 0 and leaves the count unwritten.
      ms->state = (pl->weapon_flags >> ms->index) & 1u;
      if (!ms->state) break;
      // A slot below MSAFE_FIRST_SECONDARY whose ship entry uses no ammo reports -1, which tells
      // it apart from a weapon that has run down to 0 rounds. The ship index is checked first
      // because it subscripts Ships.
      const bool energy = ms->index < MSAFE_FIRST_SECONDARY && pl->ship_index >= 0 && pl->ship_index < MAX_SHIPS &&
                          Ships[pl->ship_index].static_wb[ms->index].ammo_usage == 0;
      ms->count = energy ? -1 : pl->ammo[ms->index];
      break;
    }
    default: break;
  }
  (void)ship;
}

}  // namespace

// Returns the first entry matching both type and id, or null. The list is circular, so the walk
// ends on coming back to the first entry, with Size() as a second bound. The pointer refers to the
// inventory's own entry, so it must not be kept across changes to that inventory.
const inven_item* MsafeFindEntry(const Inventory& inv, int type, int id) {
  const inven_item* first = inv.Root();
  const inven_item* item = first;
  for (int i = 0; item && i < inv.Size(); ++i, item = item->next) {
    if (item->type == type && item->id == id) return item;
    if (item->next == first) break;
  }
  return nullptr;
}

// ---- Helpers ----

room* MsafeRoom(int32_t roomnum) {
  // Both limits matter: Highest_room_index bounds the rooms in the level, MAX_ROOMS bounds the
  // array itself. A slot inside them can still be unused, which also gives null.
  if (roomnum < 0 || roomnum > Highest_room_index || roomnum >= MAX_ROOMS) return nullptr;
  room* rp = &Room_table[roomnum];
  return rp->used ? rp : nullptr;
}

portal* MsafePortal(int32_t roomnum, int32_t portalnum) {
  room* rp = MsafeRoom(roomnum);
  if (!rp || portalnum < 0 || portalnum >= rp->num_portals || !rp->portals) return nullptr;
  return &rp->portals[portalnum];
}

// For a player object the id is the slot in Players. Null is accepted and an observer gives null,
// so callers can pass a lookup result straight in.
player* MsafePlayerOfShip(const object* obj) {
  if (!obj || obj->type != OBJ_PLAYER || obj->id >= MAX_PLAYERS) return nullptr;
  return &Players[obj->id];
}

// Finds the ship object of a player slot if that player can currently be addressed. In a network
// game the player must be connected and in the JOIN_PLAYING state, and an observer counts only
// when asked for. Outside one, slot 0 is the sole valid slot and allow_observer has no effect.
object* MsafeAddressableShip(int slot, bool allow_observer) {
  if (slot < 0 || slot >= MAX_PLAYERS) return nullptr;
  const int objnum = Players[slot].objnum;
  if (objnum < 0 || objnum >= MAX_OBJECTS || Objects[objnum].type == OBJ_NONE) return nullptr;
  object* ship = &Objects[objnum];
  if (NetworkGame()) {
    if (!(NetPlayers[slot].flags & NPF_CONNECTED) || NetPlayers[slot].join_state != JOIN_PLAYING) return nullptr;
    return ship->type == OBJ_OBSERVER && !allow_observer ? nullptr : ship;
  }
  return slot == 0 ? ship : nullptr;
}

// Returns a reference, so the same mapping from id to field serves reading and writing. Ids
// without a case of their own land on the armor scalar, so pass only the ids that msafe_GetValue
// groups together for this call.
float& MsafePlayerValue(player& pl, uint8_t id) {
  switch (id) {
    case MSID_OBJ_ENERGY: return pl.energy;
    case MSID_OBJ_MOVEMENT_SCALE: return pl.movement_scalar;
    case MSID_OBJ_RECHARGE_SCALE: return pl.weapon_recharge_scalar;
    case MSID_OBJ_WEAPON_SPEED_SCALE: return pl.weapon_speed_scalar;
    case MSID_OBJ_DAMAGE_SCALE: return pl.damage_scalar;
    default: return pl.armor_scalar;
  }
}

// For ids where a bad handle deserves a log line. Getters that treat an invalid handle as an
// ordinary answer call ObjGet directly. Callers still have to handle null.
object* VALIDATE_OBJECT(uint32_t handle) {
  object* obj = ObjGet(handle);
  if (!obj) LOG_WARNING("Invalid object passed to multisafe.");
  return obj;
}

// Gives the player slot behind a handle, or -1. A weapon is followed up its parents to the topmost
// one that resolves, so a shot fired by the player in slot 2 gives 2 and a robot's shot gives -1.
// Objects of other types are judged as they are, without climbing.
int MsafePlayerOfObject(uint32_t handle) {
  object* obj = ObjGet(handle);
  if (!obj) return -1;
  if (obj->type == OBJ_WEAPON) {
    // Up the parents while each resolves; a cycle cannot hang the walk.
    for (int steps = 0; steps < MAX_OBJECTS; ++steps) {
      object* parent = ObjGet(obj->parent);
      if (!parent) break;
      obj = parent;
    }
  }
  return obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS ? obj->id : -1;
}

// ---- The common flow ----

void msafe_CallFunction(uint8_t id, msafe_struct* params) {
  if (!params) return;
  // Comes before the playback gate, so calls that the gate drops are still reported here.
  WatchMsafeCall(id, params);
  // While a demo plays, the recorded calls drive the effects; a live call would apply them a
  // second time. Calls arriving through MsafeCallReplayed have the flag raised and pass.
  if (DemoState == DS_PLAYING && !g_replaying) return;
  // A targeted call addresses the player who owns the handle, through that player's ship.
  int target = -1;
  if (MsafePlayerTargeted(id)) {
    // With a nonzero state the subject may be a ship or a weapon. For a shot from player 3, target
    // becomes 3 and the handle is replaced by that of player 3's ship. If no player or live ship
    // is found, the call ends before anything is performed or sent.
    if (params->state) {
      target = MsafePlayerOfObject(params->subject_handle);
      const int objnum = target >= 0 ? Players[target].objnum : -1;
      if (objnum < 0 || objnum >= MAX_OBJECTS || Objects[objnum].type == OBJ_NONE) return;
      params->subject_handle = Objects[objnum].handle;
    }
    // With a zero state no owner is looked up, so the slot becomes -1 and the handle stays as
    // given. This and the handle are written into the caller's struct, so the perform and send
    // steps below see the same values.
    params->slot = static_cast<int8_t>(target);
  }
  // A call that was not carried out is not passed on either.
  if (!MsafePerform(id, params)) return;
  // A network client only performs what the server passed on; it never passes anything on.
  if (NetworkClient()) return;
  // The server's own player already had the effect; nobody else is to get it.
  if (NetworkGame() && target >= 0 && target == Player_num) return;
  // Recording takes this path outside network games too, so that the call can reach the demo. It
  // comes after the effect, once the client and own-player exits have been ruled out.
  if (DemoState == DS_RECORDING || NetworkGame()) MultiSendMSafeFunction(id, params);
}

void MsafeCallReplayed(uint8_t id, msafe_struct* params) {
  // The earlier value is restored instead of false, so a replayed call made inside another one
  // does not close the gate on the outer one.
  const bool was = g_replaying;
  g_replaying = true;
  msafe_CallFunction(id, params);
  g_replaying = was;
}

// ---- The getter ----

void msafe_GetValue(int32_t id, msafe_struct* ms) {
  // Works in three stages: ids with a lookup of their own, then the inventory and weapon ids that
  // need a player's ship, then ids that read one object. An id found in none of them leaves the
  // struct untouched.
  if (!ms) return;
  switch (id) {
    case MSID_ROOM_PORTAL_RENDER:
    case MSID_ROOM_PORTAL_BLOCK: {
      const portal* pp = MsafePortal(ms->room, ms->portal);
      const int32_t bit = id == MSID_ROOM_PORTAL_RENDER ? PF_FACE_DRAWN : PF_BLOCKED;
      ms->state = pp && (pp->flags & bit) ? 1 : 0;
      return;
    }
    case MSID_ROOM_FOG_ON: {
      const room* rp = MsafeRoom(ms->room);
      ms->state = rp && (rp->flags & RF_FOG) ? 1 : 0;
      return;
    }
    case MSID_ROOM_DAMAGE: {
      const room* rp = MsafeRoom(ms->room);
      ms->amount = rp ? rp->damage : 0;
      ms->index = rp ? rp->damage_type : 0;
      return;
    }
    case MSID_ROOM_HOLDS_PLAYER: {
      const room* rp = MsafeRoom(ms->room);
      // Cleared before the walk, so an invalid room and a room without a player both read 0. The
      // walk follows the room's object chain until a negative index, and the step limit ends it
      // even if the links form a loop.
      ms->state = 0;
      if (!rp) return;
      int objnum = rp->objects;
      for (int steps = 0; objnum >= 0 && objnum < MAX_OBJECTS && steps < MAX_OBJECTS; ++steps) {
        if (Objects[objnum].type == OBJ_PLAYER) {
          ms->state = 1;
          return;
        }
        objnum = Objects[objnum].next;
      }
      return;
    }
    case MSID_OBJ_SHIELDS: {
      const object* obj = ObjGet(ms->subject_handle);
      // -1 marks an invalid handle and stays distinct from an object whose shields are at 0.
      ms->shields = obj ? obj->shields : -1.0f;
      return;
    }
    case MSID_OBJ_ENERGY:
    case MSID_OBJ_MOVEMENT_SCALE:
    case MSID_OBJ_RECHARGE_SCALE:
    case MSID_OBJ_WEAPON_SPEED_SCALE:
    case MSID_OBJ_DAMAGE_SCALE:
    case MSID_OBJ_ARMOR_SCALE: {
      // Energy is answered in its own field, the others in scalar. An invalid handle is logged and
      // gives 0; a valid object that is not a player ship gives 0 without a log line.
      player* pl = MsafePlayerOfShip(VALIDATE_OBJECT(ms->subject_handle));
      (id == MSID_OBJ_ENERGY ? ms->energy : ms->scalar) = pl ? MsafePlayerValue(*pl, static_cast<uint8_t>(id)) : 0;
      return;
    }
    case MSID_OBJ_INVULNERABLE: {
      const object* obj = VALIDATE_OBJECT(ms->subject_handle);
      ms->state = 0;
      ms->lifetime = 0;
      if (!obj) return;
      if (const player* pl = MsafePlayerOfShip(obj)) {
        ms->state = (pl->flags & PLAYER_FLAGS_INVULNERABLE) ? 1 : 0;
        // The time is reported only while the flag is set, so a leftover value does not show up as
        // remaining protection.
        ms->lifetime = ms->state ? pl->invulnerable_time : 0;
      } else {
        // Objects other than player ships have no timer: they count as invulnerable when
        // OF_DESTROYABLE is clear, and the lifetime stays 0.
        ms->state = (obj->flags & OF_DESTROYABLE) ? 0 : 1;
      }
      return;
    }
    case MSID_OBJ_CLOAK: {
      const object* obj = VALIDATE_OBJECT(ms->subject_handle);
      ms->state = 0;
      ms->lifetime = 0;
      // An object may have no effects block; it then reads as not cloaked.
      if (!obj || !obj->effects) return;
      ms->state = (obj->effects->flags & EF_CLOAKED) ? 1 : 0;
      ms->lifetime = ms->state ? obj->effects->cloak_time : 0;
      return;
    }
    case MSID_OBJ_PLAYER_SHIP: {
      const object* ship = MsafeAddressableShip(ms->slot, false);
      ms->subject_handle = ship ? ship->handle : OBJECT_HANDLE_NONE;
      return;
    }
    case MSID_OBJ_PLAYER_AI_CONTROL: {
      // Observers are accepted here, unlike in the ship lookup above, so their control type is
      // examined too.
      const object* ship = MsafeAddressableShip(ms->slot, true);
      ms->state = ship && ship->control_type == CT_AI ? 1 : 0;
      return;
    }
    case MSID_OBJ_COUNT_KIND: {
      int count = 0;
      // Highest_object_index is itself a valid index, hence the inclusive bound. Both type and id
      // must match, and the scan covers the whole range on each call.
      for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; ++i)
        if (Objects[i].type == ms->type && Objects[i].id == ms->id) ++count;
      ms->count = count;
      return;
    }
    case MSID_WAYPOINT: ms->index = Current_waypoint; return;
    case MSID_SHIP_ALLOWED: {
      char name[sizeof ms->name + 1];
      memcpy(name, ms->name, sizeof ms->name);
      name[sizeof ms->name] = '\0';
      const int ship = FindShipName(name);
      // Asks about the local player, whatever the subject handle says. The limit of 32 keeps the
      // shift within a 32-bit mask: with permissions of 6 (binary 110), ship 2 gives 1 and ship 3
      // gives 0.
      ms->state = ship >= 0 && ship < 32 && Player_num >= 0 && Player_num < MAX_PLAYERS &&
                          (Players[Player_num].ship_permissions >> ship) & 1u
                      ? 1
                      : 0;
      return;
    }
    case MSID_GUIDEBOT_NAME: {
      const object* obj = ObjGet(ms->subject_handle);
      // The null test keeps an invalid handle from matching a null Player_object. Objects other
      // than the local player, and a pilot with an empty name, get the fixed fallback. The copy is
      // cut to fit the field and is terminated.
      const bool local = obj && obj == Player_object;
      const char* name = local && !Current_pilot.guidebot_name.empty() ? Current_pilot.guidebot_name.c_str() : "GB";
      snprintf(ms->name, sizeof ms->name, "%s", name);
      return;
    }
    case MSID_DOOR_LOCK: {
      const doorway* dw = door_of(ms->subject_handle);
      // A handle that leads to no doorway reads as unlocked, and in the next case as position 0.
      ms->state = dw && (dw->flags & DWF_LOCKED) ? 1 : 0;
      return;
    }
    case MSID_DOOR_POSITION: {
      const doorway* dw = door_of(ms->subject_handle);
      ms->scalar = dw ? dw->position : 0;
      return;
    }
    case MSID_DOOR_CAN_OPEN: ms->state = DoorwayCanOpen(ms->subject_handle, ms->other_handle) ? 1 : 0; return;
    case MSID_TRIGGER_ENABLE:
      // A number at or beyond the level's trigger count reads as disabled.
      ms->state =
          ms->trigger < Num_triggers && ms->trigger < MAX_TRIGGERS && !(Triggers[ms->trigger].flags & TF_DISABLED) ? 1
                                                                                                                   : 0;
      return;
    default: break;
  }

  if (id >= MSID_INV_HAS && id <= MSID_WEAPON_STATE) {
    // get_player_value can leave these two without writing a state, so they start from 0. For the
    // other ids, a subject that is not a player ship leaves the result fields as the caller filled
    // them.
    if (id == MSID_INV_HAS_OBJECT || id == MSID_WEAPON_STATE) ms->state = 0;
    // The numeric range may contain ids that are not inventory queries; those leave here with the
    // struct unchanged.
    switch (id) {
      case MSID_INV_HAS:
      case MSID_INV_COUNT:
      case MSID_INV_SIZE:
      case MSID_INV_AT:
      case MSID_INV_HAS_OBJECT:
      case MSID_CM_COUNT:
      case MSID_CM_HAS:
      case MSID_CM_SIZE:
      case MSID_CM_AT:
      case MSID_WEAPON_STATE: break;
      default: return;
    }
    object* ship = ObjGet(ms->subject_handle);
    if (player* pl = MsafePlayerOfShip(ship)) get_player_value(id, pl, ship, ms);
    return;
  }

  // The ids below read one object; an invalid handle gives each id's default.
  const object* obj = ObjGet(ms->subject_handle);
  switch (id) {
    case MSID_OBJ_TYPE: ms->type = obj ? obj->type : -1; return;
    case MSID_OBJ_KIND: ms->id = obj ? obj->id : -1; return;
    case MSID_OBJ_POSITION: ms->pos = obj ? to_msafe(obj->pos) : msafe_vector{}; return;
    // The default is the identity, not zeros, so the caller still receives a usable rotation.
    case MSID_OBJ_ORIENTATION: ms->orient = obj ? to_msafe(obj->orient) : kIdentity; return;
    case MSID_OBJ_ROOM: ms->room = obj ? obj->room : -1; return;
    case MSID_OBJ_PLACE:
      ms->pos = obj ? to_msafe(obj->pos) : msafe_vector{};
      ms->orient = obj ? to_msafe(obj->orient) : kIdentity;
      ms->room = obj ? obj->room : -1;
      return;
    case MSID_OBJ_VELOCITY: ms->velocity = obj && physical(obj) ? to_msafe(obj->phys.velocity) : msafe_vector{}; return;
    case MSID_OBJ_ROT_VELOCITY:
      ms->rot_velocity = obj && physical(obj) ? to_msafe(obj->phys.rotvel) : msafe_vector{};
      return;
    case MSID_OBJ_THRUST: ms->thrust = obj && physical(obj) ? to_msafe(obj->phys.thrust) : msafe_vector{}; return;
    case MSID_OBJ_ROT_THRUST:
      ms->rot_thrust = obj && physical(obj) ? to_msafe(obj->phys.rot_thrust) : msafe_vector{};
      return;
    case MSID_OBJ_FLAGS: ms->flags = obj ? obj->flags : 0; return;
    case MSID_OBJ_SIZE: ms->size = obj ? obj->size : 0; return;
    case MSID_OBJ_CONTROL_TYPE: ms->control_type = obj ? obj->control_type : 0; return;
    case MSID_OBJ_MOVEMENT_TYPE: ms->movement_type = obj ? obj->movement_type : 0; return;
    case MSID_OBJ_CREATION_TIME: ms->creation_time = obj ? obj->creation_time : 0; return;
    case MSID_OBJ_PHYSICS_FLAGS: ms->physics_flags = obj && physical(obj) ? obj->phys.phys_flags : 0; return;
    case MSID_OBJ_ROT_DRAG: ms->rot_drag = obj && physical(obj) ? obj->phys.rot_drag : 1.0f; return;
    case MSID_OBJ_PARENT:
      // The answer overwrites the handle that was asked about; an invalid handle is left in place.
      // The cast is needed because the lookup takes a non-const pointer.
      if (obj) ms->subject_handle = ObjGetUltimateParent(const_cast<object*>(obj))->handle;
      return;
    case MSID_OBJ_PLAYER_CONTROLS: {
      const player* pl = MsafePlayerOfShip(obj);
      ms->control_mask = pl ? static_cast<uint32_t>(pl->controller_bitflags) : 0;
      return;
    }
    case MSID_OBJ_LIGHT_DISTANCE: {
      ms->light_distance = 0;
      const light_info* li = obj ? ObjGetLightInfo(const_cast<object*>(obj)) : nullptr;
      if (li) ms->light_distance = li->light_distance;
      return;
    }
    case MSID_OBJ_WEAPON_FLAG8_CLEAR:
      // A 0 means either that the flag is set or that the subject is not a weapon, so the type has
      // to be asked separately to tell them apart.
      ms->state = obj && obj->type == OBJ_WEAPON && obj->id < MAX_WEAPONS && !(Weapons[obj->id].flags & 0x8) ? 1 : 0;
      return;
    case MSID_OBJ_WEAPON_DAMAGE:
      ms->amount = 0;
      if (obj && obj->type == OBJ_WEAPON && obj->id < MAX_WEAPONS)
        ms->amount = Weapons[obj->id].generic_damage * obj->type_state.weapon.weapon_damage_scale;
      return;
    case MSID_OBJ_KIND_HIT_POINTS: {
      // Object_info is indexed by id only for these four types, since ids of players or weapons
      // index other tables. The result is the table's hit points for that kind, not the object's
      // current shields, and -1 where there is none.
      const bool generic = obj && (obj->type == OBJ_ROBOT || obj->type == OBJ_POWERUP || obj->type == OBJ_CLUTTER ||
                                   obj->type == OBJ_BUILDING);
      ms->shields = generic && obj->id < MAX_OBJECT_IDS ? static_cast<float>(Object_info[obj->id].hit_points) : -1.0f;
      return;
    }
    // The flag is one global, so valid player ships all get the same answer.
    case MSID_OBJ_CONTROLS_PANEL: ms->state = MsafePlayerOfShip(obj) && Controls_panel_flag ? 1 : 0; return;
    default: return;
  }
}
