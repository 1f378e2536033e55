// The multisafe state changes of rooms, portals, objects and players, and the goal state. Each
// operation checks its inputs first; MsafePerform answers whether the call is passed on.
#include <cstdint>
#include <cstring>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/game_calls.h"
#include "multiplayer/multisafe.h"
#include "multiplayer/multisafe_local.h"
#include "objects/damage.h"
#include "objects/glass.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "objects/spew.h"
#include "objects/viewer_shake.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "player/inventory.h"
#include "player/player.h"
#include "player/player_death.h"
#include "player/player_frame.h"
#include "tables/weapon.h"
#include "player/weapon_select.h"
#include "platform/log.h"
#include "gamesound/hlsound.h"
#include "files/texture.h"
#include "tables/page_subrecords.h"
#include "world/door_table.h"
#include "world/room.h"
#include "world/room_changes.h"

namespace {

// An ammunition count from the wire: NaN gives 0 and counts past the int range stop at its ends
// (the float does not convert to int there).
int ammo_count(float ammo) {
  // NaN fails both range comparisons below, so without this test it would reach the cast, where
  // converting it is undefined.
  if (!(ammo == ammo)) return 0;
  // 2147483648.0f is 2^31, one past INT32_MAX, which a float cannot hold exactly, hence >= here.
  // The lower bound uses < because -2^31 is itself a valid int.
  if (ammo >= 2147483648.0f) return INT32_MAX;
  if (ammo < -2147483648.0f) return INT32_MIN;
  return static_cast<int>(ammo);
}

constexpr int SOUND_REMOVE = 11;   // played at an object removed with sound, and at a given key
constexpr int SOUND_BURNING = 29;  // started at an object that begins to burn
constexpr float AI_CONTROL_SPEED = 75.0f;

vector to_vector(const msafe_vector& v) { return {v.x, v.y, v.z}; }
matrix to_matrix(const msafe_matrix& m) { return {to_vector(m.rvec), to_vector(m.uvec), to_vector(m.fvec)}; }

// Sets or clears the given bits and leaves the rest of the word alone. The outer cast in the
// clearing branch matters when T is narrower than int: for an 8-bit T and bits 0x04 the complement
// is computed as an int and narrowed back to 0xFB.
template <typename T, typename B>
void set_bits(T& word, B bits, bool on) {
  if (on)
    word |= static_cast<T>(bits);
  else
    word &= static_cast<T>(~static_cast<T>(bits));
}

// True when the kind index names something for an object of this type: a used generic kind, a used
// weapon, a player number or a door kind; other types have no kind table.
bool known_kind(int type, int id) {
  // Object ids are stored in 16 bits. With negative values gone as well, the table cases below
  // need only their upper bound.
  if (id < 0 || id > 0xFFFF) return false;
  switch (type) {
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    // The bound is tested before the table is read, so the order of the two conditions matters;
    // the weapon case works the same way.
    case OBJ_BUILDING: return id < MAX_OBJECT_IDS && Object_info[id].type != OBJ_NONE;
    case OBJ_WEAPON: return id < MAX_WEAPONS && Weapons[id].used;
    case OBJ_PLAYER:
    case OBJ_GHOSTPLAYER:
    case OBJ_OBSERVER: return id < MAX_PLAYERS;
    case OBJ_DOOR: return id < Num_doors && id < MAX_DOORS;
    default: return true;
  }
}

// True when the parent chain that starts at candidate reaches obj (which would make a cycle); the
// walk stops after MAX_OBJECTS steps.
bool chain_reaches(const object* obj, uint32_t candidate) {
  // A handle that resolves to no object ends the walk at once with false, and MSID_OBJ_PARENT then
  // stores that handle as the parent.
  const object* p = ObjGet(candidate);
  for (int steps = 0; p && steps < MAX_OBJECTS; ++steps) {
    // The test includes the candidate itself, so an object cannot become its own parent. If A is
    // already the parent of B, making B the parent of A is caught on the second step: B, then A.
    if (p == obj) return true;
    p = ObjGet(p->parent);
  }
  return false;
}

// The ships a cloak of all players covers: connected, playing slots in a network game, else the
// local ship.
template <typename F>
void for_each_player_ship(F&& f) {
  // Outside a network game the slot table is not consulted; the local ship is used if it is
  // currently of type OBJ_PLAYER.
  if (!NetworkGame()) {
    if (Player_object && Player_object->type == OBJ_PLAYER) f(Player_object);
    return;
  }
  for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
    if (!(NetPlayers[slot].flags & NPF_CONNECTED) || NetPlayers[slot].join_state != JOIN_PLAYING) continue;
    const int objnum = Players[slot].objnum;
    // The object number is range-checked before it indexes Objects, and the type test leaves out a
    // slot whose object is currently a ghost or an observer.
    if (objnum >= 0 && objnum < MAX_OBJECTS && Objects[objnum].type == OBJ_PLAYER) f(&Objects[objnum]);
  }
}

// Applies one room change. False means the call is not passed on, either because an input was
// refused or because the id is dealt with here alone. Most branches also set an RCF_ bit in the
// room's changed word, which records what kind of state was altered.
bool set_room(uint8_t id, msafe_struct* ms) {
  // Handled ahead of the common room check because the answer differs: an unknown room removes
  // nothing here but still returns true.
  if (id == MSID_ROOM_REMOVE_POWERUPS) {
    if (MsafeRoom(ms->room)) {
      const int invisible = FindObjectInfoByName("InvisiblePowerup");
      for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; ++i) {
        object& o = Objects[i];
        // Powerups of the InvisiblePowerup kind stay in the room. The others are only flagged, not
        // deleted, so the object table does not change under the loop.
        if (o.type == OBJ_POWERUP && o.room == ms->room && static_cast<int>(o.id) != invisible)
          o.flags |= OF_DEAD | OF_MP_REMOVE;
      }
    }
    return true;
  }
  room* rp = MsafeRoom(ms->room);
  if (!rp) return false;
  const bool on = ms->state != 0;
  switch (id) {
    case MSID_ROOM_FACE_TEXTURE:
      // Face and texture are both checked before ChangeRoomFaceTexture is called, so a bad index
      // neither alters the room nor gets passed on.
      if (ms->face < 0 || ms->face >= rp->num_faces) return false;
      if (ms->index < 0 || ms->index >= MAX_TEXTURES || !Textures[ms->index].in_use) return false;
      ChangeRoomFaceTexture(ms->room, ms->face, ms->index);
      return true;
    case MSID_ROOM_WIND:
      rp->wind = to_vector(ms->wind);
      rp->changed |= RCF_WIND;
      return true;
    case MSID_ROOM_FOG:
      rp->fog_color[0] = ms->red;
      rp->fog_color[1] = ms->green;
      rp->fog_color[2] = ms->blue;
      rp->fog_depth = ms->fog_depth;
      rp->changed |= RCF_FOG;
      // Giving a room fog values also switches its fog on. MSID_ROOM_FOG_ON can later clear the
      // flag without touching the stored colour and depth.
      rp->flags |= RF_FOG;
      return true;
    case MSID_ROOM_LIGHT_PULSE:
      rp->pulse_time = ms->pulse_time;
      rp->pulse_offset = ms->pulse_offset;
      rp->changed |= RCF_PROPERTIES;
      return true;
    case MSID_ROOM_PORTAL_RENDER:
    case MSID_ROOM_PORTAL_BLOCK: {
      portal* pp = MsafePortal(ms->room, ms->portal);
      if (!pp) return false;
      const bool render = id == MSID_ROOM_PORTAL_RENDER;
      // A portal's block state can be changed only if it is blocked now or marked blockable;
      // drawing has no such condition.
      if (!render && !(pp->flags & (PF_BLOCKED | PF_BLOCKABLE))) return false;
      const int32_t bit = render ? PF_FACE_DRAWN : PF_BLOCKED;
      set_bits(pp->flags, bit, on);
      pp->flags |= PF_CHANGED;
      if (render) rp->changed |= RCF_PORTAL;
      // A block applies to both sides of the opening, whereas a drawing change reaches the far
      // side only when ms->flags is nonzero. If the far portal is not found, the near side keeps
      // its change and the call still succeeds.
      if (!render || ms->flags) {
        if (portal* other = MsafePortal(pp->connect_room, pp->connect_portal)) {
          set_bits(other->flags, bit, on);
          other->flags |= PF_CHANGED;
          // Room_table is indexed by connect_room only after MsafePortal has found the portal
          // there.
          if (render) Room_table[pp->connect_room].changed |= RCF_PORTAL;
        }
      }
      return true;
    }
    case MSID_ROOM_FOG_ON:
      set_bits(rp->flags, RF_FOG, on);
      rp->changed |= RCF_FOG;
      return true;
    case MSID_ROOM_FOG_CHANGE:
      // The second argument tells the two gradual changes apart: true for fog, with the colour
      // carried in a vector, and false for wind, which passes a depth of 0. ms->time goes along in
      // both.
      StartRoomChange(ms->room, true, vector{ms->red, ms->green, ms->blue}, ms->fog_depth, ms->time);
      return true;
    case MSID_ROOM_WIND_CHANGE: StartRoomChange(ms->room, false, to_vector(ms->wind), 0, ms->time); return true;
    case MSID_ROOM_DAMAGE:
      rp->damage = ms->amount;
      rp->damage_type = static_cast<uint8_t>(ms->index);
      rp->changed |= RCF_DAMAGE;
      return true;
    case MSID_ROOM_LIGHT_FLICKER:
      set_bits(rp->flags, RF_SWITCH_B, on);
      rp->changed |= RCF_PROPERTIES;
      return true;
    case MSID_ROOM_LIGHT_STROBE:
      set_bits(rp->flags, RF_SWITCH_A, on);
      rp->changed |= RCF_PROPERTIES;
      return true;
    case MSID_ROOM_FLAG_0X1: set_bits(rp->flags, RF_ENERGY_CENTER, on); return true;
    case MSID_ROOM_BREAK_PORTAL_GLASS: {
      const portal* pp = MsafePortal(ms->room, ms->portal);
      // The portal's face number is checked against this room's face count first, because a portal
      // need not give a usable face. The answer is false whether or not glass was broken.
      if (pp && pp->face >= 0 && pp->face < rp->num_faces) BreakGlassFace(ms->room, pp->face);
      return false;
    }
    default: return true;
  }
}

// Ids 33 and 34: a particle spewer started from the record, or stopped.
bool spew(uint8_t id, msafe_struct* ms) {
  // Stopping is handled first because it works from ms->id alone and needs no subject object.
  if (id == MSID_OBJ_SPEW_STOP) {
    // A client stops the spewer it started for the server's slot; the id names the server's.
    if (NetworkClient()) {
      // The unsigned cast lets one comparison reject negative ids too: -1 becomes 4294967295, far
      // past the end of the map.
      const uint32_t server_slot = static_cast<uint32_t>(ms->id);
      if (server_slot < SPEW_SERVER_MAP_LEN && Spew_server_map[server_slot] != 0xFFFF) {
        SpewClear(Spew_server_map[server_slot], 1);
        // Resetting the entry makes a repeated stop for the same server slot do nothing, so it
        // cannot clear a spewer that has since taken over the local slot.
        Spew_server_map[server_slot] = 0xFFFF;
      }
      return true;
    }
    // The low byte of the handle is the slot and is what gets range-checked, but SpewClear
    // receives the whole handle.
    const int slot = ms->id & 0xFF;
    if (slot < MAX_SPEWERS) SpewClear(ms->id, 1);
    return true;
  }
  object* obj = VALIDATE_OBJECT(ms->subject_handle);
  if (!obj) return false;
  spew_request req{};
  // Gun points -2 and -1 mean no gun point: the spewer gets a fixed position and room copied from
  // the object now, pointing along its up vector for -2 and its forward vector for -1. Any other
  // value ties the spewer to the object by handle and gun point.
  if (ms->gunpoint == -2 || ms->gunpoint == -1) {
    req.use_obj = 0;
    req.source.pos = obj->pos;
    req.direction = ms->gunpoint == -2 ? obj->orient.uvec : obj->orient.fvec;
    req.room = obj->room;
  } else {
    req.use_obj = 1;
    req.source.obj.obj_handle = obj->handle;
    req.source.obj.gun_point = ms->gunpoint;
  }
  req.make_napalm = ms->real_obj ? 1 : 0;
  req.effect_id = ms->effect_type;
  req.phys_flags = ms->particle_phys_flags;
  req.random_flags = ms->spew_flags;
  req.mass = ms->mass;
  req.drag = ms->drag;
  req.interval = ms->time;
  req.longevity = ms->longevity;
  req.life_time = ms->lifetime;
  req.size = ms->size;
  req.speed = ms->speed;
  const int32_t handle = SpewCreate(&req);
  if (handle < 0) return false;
  // A client remembers which local slot stands for the server's: with ms->id 5 and a local handle
  // whose low byte is 3, entry 5 becomes 3, and a later stop for 5 clears slot 3. Elsewhere the
  // new handle is written into the record, so whoever reads it afterwards can name this spewer.
  if (NetworkClient()) {
    const uint32_t server_slot = static_cast<uint32_t>(ms->id);
    if (server_slot < SPEW_SERVER_MAP_LEN) Spew_server_map[server_slot] = static_cast<uint16_t>(handle & 0xFF);
  } else {
    ms->id = handle;
  }
  return true;
}

// Id 62: a key for the player who owns other_handle.
void give_key(msafe_struct* ms) {
  const int p = MsafePlayerOfObject(ms->other_handle);
  // Keys are numbered from 1 to 8 and map to bits 0 to 7, so index 3 gives 0x04. The range check
  // also keeps the shift within the byte.
  if (p < 0 || ms->index < 1 || ms->index > 8) return;
  const uint8_t bit = static_cast<uint8_t>(1u << (ms->index - 1));
  // A key already held ends the call here, so a repeated message adds no second inventory item and
  // plays no second sound.
  if (Players[p].keys & bit) return;
  Players[p].keys |= bit;
  object* key = ObjGet(ms->subject_handle);
  // The key bit has already been set by now, so the player has the key even when its object no
  // longer exists; only the sound, the inventory entry and the goal notice are lost.
  if (!key) return;
  LOG_DEBUG("Adding key from multisafe to player %d", p);
  Sound_system.Play3dSoundAtObject(SOUND_REMOVE, 3, key, 1.0f);
  // The extra byte guarantees a terminator even when the text fills the whole message field.
  char description[sizeof ms->message + 1];
  memcpy(description, ms->message, sizeof ms->message);
  description[sizeof ms->message] = '\0';
  Players[p].inventory.Add(key->type, key->id, -1, -1, 1, description);
  // Outside a network game the key object is used up. In a network game it is left in place, and
  // if it is flagged as a level goal the goals are informed instead.
  if (!NetworkGame())
    key->flags |= OF_DEAD;
  else if (key->flags & OF_LEVEL_GOAL)
    Level_goals.Inform(LIT_OBJECT, 0x400, static_cast<int>(key->handle));
}

// Id 74: every robot and AI building whose kind or handle no selector names is removed.
void remove_unlisted_robots(const msafe_struct* ms) {
  // An empty list must not count as "nothing is listed", since every robot would then be removed.
  if (!ms->list || ms->count < 1) {
    LOG_DEBUG("No robot list given; nothing removed");
    return;
  }
  const auto* list = static_cast<const msafe_robot_selector*>(ms->list);
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; ++i) {
    object& o = Objects[i];
    // Robots of kinds 0 and 2 are exempt and stay whether listed or not. Buildings are considered
    // only if they have AI.
    const bool robot = o.type == OBJ_ROBOT && o.id != 0 && o.id != 2;
    if (!robot && !(o.type == OBJ_BUILDING && o.ai)) continue;
    bool listed = false;
    // Selector kind 0 compares the object's kind index, and kind 1 compares its handle, which
    // picks out a single object. Other selector kinds match nothing. The list must hold at least
    // ms->count entries.
    for (int s = 0; s < ms->count && !listed; ++s)
      listed = list[s].kind == 0 ? list[s].index == static_cast<int32_t>(o.id)
                                 : (list[s].kind == 1 && list[s].handle == o.handle);
    if (!listed) o.flags |= OF_DEAD | OF_MP_REMOVE;
  }
}

// Id 67: an object begins or stops burning.
void burn(object* obj, const msafe_struct* ms) {
  object_effects* fx = obj->effects;
  if (!fx) return;
  // A duration of zero or less puts the fire out.
  if (ms->longevity <= 0) {
    fx->flags &= ~EF_BURNING;
    fx->burn_time = 0;
    return;
  }
  fx->flags |= EF_BURNING;
  // Burn times add up, while damage and attacker come from the latest call: an object with 3
  // seconds left that is set alight for 5 more burns for 8, credited to the new attacker.
  fx->burn_time += ms->longevity;
  fx->burn_damage = ms->time;
  // The time of the last burn damage is reset only when it is more than a second old, so setting
  // fire again to an object that is already burning does not disturb its damage timing.
  if (Game_time - fx->burn_last_damage_time > 1.0f) fx->burn_last_damage_time = 0;
  fx->burn_attacker = ms->other_handle;
  // A new sound starts only if none is playing, so repeated calls do not stack sounds. The sign
  // test comes first so that a negative handle is never queried.
  if (fx->burn_sound < 0 || !Sound_system.IsSoundPlaying(fx->burn_sound))
    fx->burn_sound = Sound_system.Play3dSoundAtObject(SOUND_BURNING, 4, obj, 1.0f);
}

// Applies one object or player change and answers whether to pass it on. False covers both refused
// input and operations that are complete once done here, such as damage, removal and giving a key;
// some ids return true even when the object is not found.
bool set_object(uint8_t id, msafe_struct* ms) {
  const bool on = ms->state != 0;
  switch (id) {
    case MSID_OBJ_SHIELDS: {
      object* obj = VALIDATE_OBJECT(ms->subject_handle);
      if (!obj) return false;
      obj->shields = ms->shields;
      obj->flags &= ~OF_IGNORE_DAMAGE;
      return true;
    }
    case MSID_OBJ_ENERGY:
    case MSID_OBJ_MOVEMENT_SCALE:
    case MSID_OBJ_RECHARGE_SCALE:
    case MSID_OBJ_WEAPON_SPEED_SCALE:
    case MSID_OBJ_DAMAGE_SCALE:
    case MSID_OBJ_ARMOR_SCALE: {
      player* pl = MsafePlayerOfShip(VALIDATE_OBJECT(ms->subject_handle));
      if (!pl) return false;
      // MsafePlayerValue yields a reference to the field that belongs to the id, so one assignment
      // serves all six. Energy travels in its own record field; the scales share ms->scalar.
      MsafePlayerValue(*pl, id) = id == MSID_OBJ_ENERGY ? ms->energy : ms->scalar;
      return true;
    }
    case MSID_OBJ_LIGHT_COLOR:
    case MSID_OBJ_LIGHT_DISTANCE: {
      // The clamp is written back to the record before the object is looked up, so a call that is
      // passed on carries the corrected distance too.
      if (id == MSID_OBJ_LIGHT_DISTANCE && ms->light_distance < 0) ms->light_distance = 0;
      object* obj = ObjGet(ms->subject_handle);
      if (!obj) return true;
      // The lighting block is created on demand. If the object still has none afterwards, nothing
      // is changed locally but the call is passed on.
      ObjCreateLocalLighting(obj);
      if (!obj->own_lighting) return true;
      obj->change_flags |= id == MSID_OBJ_LIGHT_COLOR ? OCF_LIGHT_COLOR : OCF_LIGHT_DISTANCE;
      if (id == MSID_OBJ_LIGHT_COLOR) {
        obj->own_lighting->red1 = ms->light_red;
        obj->own_lighting->green1 = ms->light_green;
        obj->own_lighting->blue1 = ms->light_blue;
      } else {
        obj->own_lighting->light_distance = ms->light_distance;
      }
      return true;
    }
    case MSID_OBJ_APPLY_DAMAGE: {
      object* obj = VALIDATE_OBJECT(ms->subject_handle);
      if (!obj) return false;
      // Damage without a known source is valid: the attacker is then null.
      object* attacker = ms->killer == OBJECT_HANDLE_NONE ? nullptr : ObjGet(ms->killer);
      if (obj->type == OBJ_PLAYER)
        ApplyDamageToPlayer(obj, attacker, ms->damage_type, ms->amount, 0, 255, true);
      else
        ApplyDamageToGeneric(obj, attacker, ms->damage_type, ms->amount, 0, 255);
      return false;
    }
    case MSID_OBJ_TYPE: {
      object* obj = ObjGet(ms->subject_handle);
      const int type = ms->type & 0xFF;
      if (!obj || !ObjectTypeKnown(type)) return false;
      obj->type = static_cast<uint8_t>(type);
      ObjTypeChanged();
      return true;
    }
    case MSID_OBJ_KIND: {
      object* obj = ObjGet(ms->subject_handle);
      const int kind = ms->id & 0xFFFF;
      // The kind is judged against the object's current type, so when both are to change,
      // MSID_OBJ_TYPE has to come first.
      if (!obj || !known_kind(obj->type, kind)) return false;
      obj->id = static_cast<uint16_t>(kind);
      return true;
    }
    case MSID_OBJ_GIVE_WEAPON: {
      object* obj = VALIDATE_OBJECT(ms->subject_handle);
      const player* pl = MsafePlayerOfShip(obj);
      if (!pl || ms->index < 0 || ms->index >= MAX_PLAYER_WEAPON_SLOTS) return false;
      AddWeaponToPlayer(obj->id, ms->index, ammo_count(ms->ammo));
      // For a ship, obj->id is the player number. The weapon is added locally in either case, but
      // the call is passed on only when the ship is not the local player's.
      return obj->id != Player_num;
    }
    case MSID_OBJ_SPEW_START:
    case MSID_OBJ_SPEW_STOP: return spew(id, ms);
    case MSID_OBJ_GHOST: {
      object* obj = VALIDATE_OBJECT(ms->subject_handle);
      if (!obj || obj->type == OBJ_GHOST || obj->type == OBJ_PLAYER || obj->type == OBJ_GHOSTPLAYER) return false;
      ObjGhostObject(OBJNUM(obj));
      return true;
    }
    case MSID_OBJ_UNGHOST: {
      object* obj = VALIDATE_OBJECT(ms->subject_handle);
      if (!obj || obj->type != OBJ_GHOST) return false;
      ObjUnGhostObject(OBJNUM(obj));
      return true;
    }
    case MSID_OBJ_REMOVE: {
      object* obj = VALIDATE_OBJECT(ms->subject_handle);
      if (!obj) return false;
      // The removal flag depends on the sound: OF_MP_REMOVE_2 with it, OF_MP_REMOVE without. The
      // object is only marked dead, so it can still be used as the sound's source on the next
      // line.
      obj->flags |= OF_DEAD | (ms->play_sound ? OF_MP_REMOVE_2 : OF_MP_REMOVE);
      if (ms->play_sound) Sound_system.Play3dSoundAtObject(SOUND_REMOVE, 3, obj, 1.0f);
      return false;
    }
    case MSID_OBJ_FLAGS: {
      object* obj = ObjGet(ms->subject_handle);
      if (!obj) return false;
      const uint32_t before = obj->flags;
      obj->flags = ms->flags;
      // The record replaces the whole flag word, so a client puts OF_SERVER_OBJECT back. The
      // comparison comes afterwards and answers true only for a real difference.
      if (NetworkClient()) obj->flags |= OF_SERVER_OBJECT;
      return obj->flags != before;
    }
    case MSID_OBJ_CONTROL_TYPE: {
      object* obj = ObjGet(ms->subject_handle);
      // A dying object keeps its control type.
      if (!obj || (obj->flags & OF_DYING)) return false;
      obj->control_type = ms->control_type;
      return true;
    }
    case MSID_OBJ_MOVEMENT_TYPE: {
      object* obj = ObjGet(ms->subject_handle);
      if (!obj) return false;
      obj->movement_type = ms->movement_type;
      return true;
    }
    case MSID_OBJ_CREATION_TIME: {
      object* obj = ObjGet(ms->subject_handle);
      if (!obj) return false;
      obj->creation_time = ms->creation_time;
      return true;
    }
    case MSID_OBJ_CLOAK_ALL_PLAYERS:
      for_each_player_ship([&](object* ship) {
        if (on)
          ObjCloak(ship, ms->lifetime, 1.0f, true);
        else
          ObjUncloak(ship);
      });
      return true;
    case MSID_OBJ_PHYSICS_FLAGS: {
      object* obj = ObjGet(ms->subject_handle);
      if (!obj) return false;
      const uint32_t before = obj->phys.phys_flags;
      obj->phys.phys_flags = ms->physics_flags;
      obj->change_flags |= OCF_PHYSICS_FLAGS;
      // OCF_PHYSICS_FLAGS is set even when the value stays the same, but only a real change is
      // passed on.
      return before != ms->physics_flags;
    }
    case MSID_OBJ_PARENT: {
      object* obj = ObjGet(ms->subject_handle);
      if (!obj || chain_reaches(obj, ms->other_handle)) return false;
      obj->parent = ms->other_handle;
      return true;
    }
    case MSID_OBJ_ROT_DRAG: {
      object* obj = ObjGet(ms->subject_handle);
      if (obj) obj->phys.rot_drag = ms->rot_drag;
      return false;
    }
    case MSID_OBJ_INVULNERABLE: {
      object* obj = VALIDATE_OBJECT(ms->subject_handle);
      if (!obj) return false;
      // Player ships use a flag with a duration. Other objects have no timer: their OF_DESTROYABLE
      // bit is cleared when on is true and set when it is false.
      if (player* pl = MsafePlayerOfShip(obj)) {
        if (on) {
          pl->flags |= PLAYER_FLAGS_INVULNERABLE;
          pl->invulnerable_time = ms->lifetime;
        } else {
          MakePlayerVulnerable(obj->id);
        }
      } else {
        set_bits(obj->flags, OF_DESTROYABLE, !on);
      }
      return true;
    }
    case MSID_OBJ_CLOAK: {
      object* obj = VALIDATE_OBJECT(ms->subject_handle);
      if (!obj) return false;
      if (on)
        ObjCloak(obj, ms->lifetime, 1.0f);
      else
        ObjUncloak(obj);
      return true;
    }
    case MSID_OBJ_PLAYER_CONTROLS: {
      player* pl = MsafePlayerOfShip(ObjGet(ms->subject_handle));
      // Only the bits in control_mask change; the player's other control bits keep their state.
      if (pl) set_bits(pl->controller_bitflags, ms->control_mask, ms->control_on != 0);
      return true;
    }
    case MSID_OBJ_HIDE: {
      object* obj = VALIDATE_OBJECT(ms->subject_handle);
      if (!obj) return false;
      obj->render_type = RT_NONE;
      obj->change_flags |= OCF_HIDDEN;
      return true;
    }
    case MSID_OBJ_DEFORM:
    case MSID_OBJ_SPARKS: {
      object* obj = ObjGet(ms->subject_handle);
      if (!obj || !obj->effects) return true;
      if (id == MSID_OBJ_DEFORM) {
        obj->effects->flags |= EF_DEFORM;
        obj->effects->deform_amount = ms->amount;
        obj->effects->deform_time = ms->lifetime;
      } else {
        obj->effects->flags |= EF_DAMAGE_BOLTS;
        // The amount is a rate, turned into an interval: 4 bolts per second gives 0.25 seconds.
        // Zero or less gives 0 and avoids the division.
        obj->effects->bolt_interval = ms->amount > 0 ? 1.0f / ms->amount : 0;
        obj->effects->bolt_timer = 0;
        obj->effects->bolt_time = ms->lifetime;
      }
      return true;
    }
    case MSID_OBJ_VIEW_SHAKE: AddToShakeMagnitude(ms->amount); return true;
    case MSID_OBJ_GIVE_KEY: give_key(ms); return false;
    case MSID_OBJ_PLAYER_AI_CONTROL: {
      const int slot = ms->slot;
      if (!MsafeAddressableShip(slot, true)) return false;
      // Flying control can be given back for whichever slot passed the check, but AI control
      // starts only for the local player.
      if (!on)
        PlayerSetFlyingControl(slot);
      else if (slot == Player_num)
        PlayerSetAIControl(slot, AI_CONTROL_SPEED);
      return false;
    }
    case MSID_OBJ_PLACE: {
      object* obj = ObjGet(ms->subject_handle);
      // -1 has to be refused before the cell test, because its top bit is set and it would
      // otherwise be taken for a terrain cell.
      if (!obj || ms->room == -1) return false;
      // A set top bit marks a terrain cell, whose number must be below 65536; otherwise the value
      // must name an existing room.
      const bool cell = (static_cast<uint32_t>(ms->room) & 0x80000000u) != 0;
      if (cell ? CELLNUM(ms->room) >= 65536 : !MsafeRoom(ms->room)) return false;
      const vector pos = to_vector(ms->pos);
      const matrix orient = to_matrix(ms->orient);
      ObjSetPos(obj, &pos, ms->room, &orient);
      return true;
    }
    case MSID_OBJ_BURN: {
      object* obj = VALIDATE_OBJECT(ms->subject_handle);
      if (!obj) return false;
      burn(obj, ms);
      return true;
    }
    case MSID_OBJ_SHAKE_NEAR: {
      object* obj = ObjGet(ms->subject_handle);
      if (obj && Viewer_object && ms->scalar > 0) {
        const float d = vm_DistanceApprox(&Viewer_object->pos, &obj->pos);
        // The shake falls off linearly with distance and ends at ms->scalar: with a range of 100,
        // an amount of 8 and a distance of 25 the viewer gets 6. The earlier test for a positive
        // range also rules out dividing by zero.
        if (d < ms->scalar) AddToShakeMagnitude((1.0f - d / ms->scalar) * ms->amount);
      }
      return true;
    }
    case MSID_OBJ_CONTROLS_PANEL:
      if (MsafePlayerOfShip(ObjGet(ms->subject_handle))) Controls_panel_flag = on;
      return true;
    case MSID_OBJ_FIRE_WEAPON: {
      object* obj = ObjGet(ms->subject_handle);
      if (obj && ms->index >= 0 && ms->index < MAX_WEAPONS && Weapons[ms->index].used)
        FireWeaponFromObject(obj, ms->index, ms->gunpoint);
      return false;
    }
    case MSID_OBJ_REMOVE_UNLISTED_ROBOTS: remove_unlisted_robots(ms); return false;
    default: return true;
  }
}

// Id 158: only a network client takes the goal's state; elsewhere the call only passes it on.
void goal_state(msafe_struct* ms) {
  if (!NetworkClient()) return;
  char name[sizeof ms->message + 1];
  memcpy(name, ms->message, sizeof ms->message);
  name[sizeof ms->message] = '\0';
  Level_goals.GoalSetName(ms->index, name);
  if (ms->index < 0 || ms->index >= Level_goals.GoalCount()) return;
  int32_t all = -1;
  int32_t flags = ms->type;
  int32_t priority = ms->count;
  // All flags are cleared first, because setting only adds bits. A goal with flags 0x5 that
  // receives 0x2 therefore ends with 0x2, not 0x7.
  Level_goals.GoalFlags(ms->index, LGO_CLEAR, &all, false);
  Level_goals.GoalFlags(ms->index, LGO_SET, &flags, false);
  Level_goals.GoalPriority(ms->index, LGO_SET, &priority);
}

}  // namespace

// Routes an id by numeric range, so the order of the MSID_ values matters: room ids come lowest,
// then the object block. The goal state does not return by itself but falls through to the level
// test, and an id that no branch claims is passed on unchanged.
bool MsafePerform(uint8_t id, msafe_struct* ms) {
  if (id <= MSID_ROOM_REMOVE_POWERUPS) return set_room(id, ms);
  if (id >= MSID_OBJ_SHIELDS && id <= MSID_OBJ_REMOVE_UNLISTED_ROBOTS) return set_object(id, ms);
  if (id == MSID_GOAL_STATE) goal_state(ms);
  if (id >= MSID_WEATHER_RAIN) return MsafePerformLevel(id, ms);
  return true;
}
