// The value functions of objects, rooms and players: one entry point per kind of thing reads or
// writes one value chosen by opcode. Opcode numbers and value layouts are the contract with every
// compiled module, so a get writes exactly its width and nothing else of the caller's storage.
#include <cstring>

#include "ai/ai_record.h"
#include "multiplayer/multi_objects.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "scripting/script_api.h"
#include "scripting/script_objects.h"
#include "scripting/scripting_local.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "world/room.h"

namespace {

using namespace scripting_local;

// Multisafe ids these functions pass changes through (multiplayer/multisafe.h owns the list).
enum : uint8_t {
  ID_SHIELDS = 20,
  ID_TYPE = 30,
  ID_KIND = 31,
  ID_FLAGS = 45,
  ID_CONTROL_TYPE = 47,
  ID_MOVEMENT_TYPE = 48,
  ID_CREATION_TIME = 49,
  ID_PHYSICS_FLAGS = 51,
  ID_PARENT = 52,
  ID_ROT_DRAG = 53,
  ID_GUIDEBOT_NAME = 159,
  // Reading a weapon and changing one use separate ids: 250 goes to msafe_GetValue and 251 to
  // msafe_CallFunction, while the name id 159 serves both directions.
  ID_WEAPON_STATE = 250,
  ID_WEAPON_CHANGE = 251,
};

// Weapon indexes run 0-19. Those below kFirstSecondary are reported as owned or not, those from 10
// up as a count.
constexpr int kWeaponSlots = 20;
constexpr int kFirstSecondary = 10;
constexpr int kMarkerTextSize = 40;

// Starts from all zero bytes, so a field the caller does not fill goes out as 0 rather than as
// stack contents.
msafe_struct record_for(uint32_t handle) {
  msafe_struct ms;
  memset(&ms, 0, sizeof ms);
  ms.subject_handle = handle;
  return ms;
}

// Movement state lives in a union with the link and shockwave records: only physics and walking
// objects have one to read or write.
bool physical(const object* obj) { return obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING; }

// Callers must have checked physical() first and pass only opcodes 6-9; every other number lands
// on rot_thrust.
vector* movement_vector(object* obj, int opcode) {
  switch (opcode) {
    case 6: return &obj->phys.velocity;
    case 7: return &obj->phys.rotvel;
    case 8: return &obj->phys.thrust;
    default: return &obj->phys.rot_thrust;
  }
}

// The entry of the AI object's animation row that opcodes 21-23 address; null for anything else.
anim_entry* anim_of(const object* obj, int32_t index) {
  // The index picks the column and the AI's movement_class the row. Each bound is tested before
  // the array access that depends on it, so keep the id test ahead of Object_info and the row test
  // ahead of the final lookup.
  if (obj->control_type != CT_AI || !obj->ai || index < 0 || index >= NUM_ANIMS_PER_CLASS) return nullptr;
  if (obj->id >= MAX_OBJECT_IDS || !Object_info[obj->id].anim) return nullptr;
  const int row = obj->ai->movement_class;
  if (row >= NUM_MOVEMENT_CLASSES) return nullptr;
  return &Object_info[obj->id].anim[row][index];
}

// A frame number from a script's float: truncated, held to the 16 bits it is kept in (no number: 0).
int16_t to_frame(float f) {
  // Only a NaN differs from itself. The limits are tested before the cast because converting an
  // out-of-range float to an integer is undefined in C++. So 12.9 gives 12, -3.7 gives -3 and
  // 40000 gives 32767.
  if (!(f == f)) return 0;
  if (f <= -32768.0f) return -32768;
  if (f >= 32767.0f) return 32767;
  return static_cast<int16_t>(f);
}

// One list for the whole script system, not one per object. Entries count only up to the first
// OBJECT_HANDLE_NONE; what lies behind it may be left from an earlier, longer list.
uint32_t g_ignore_list[SCRIPT_IGNORE_LIST_SIZE];
bool g_ignore_list_on = false;

// Opcode 28: a list longer than the buffer keeps its first entries and the -1.
void set_ignore_list(const void* value) {
  // Null switches the list off by the flag alone; the old entries stay in the buffer but
  // ScriptRayIgnoreList no longer hands them out.
  if (!value) {
    g_ignore_list_on = false;
    return;
  }
  int n = 0;
  // Stops one entry short of the buffer so that the end mark always fits. The script's list must
  // hold its own end mark unless it has at least SCRIPT_IGNORE_LIST_SIZE - 1 entries, since
  // reading goes on until one of the two limits is met.
  for (; n < SCRIPT_IGNORE_LIST_SIZE - 1; n++) {
    const uint32_t h = load<uint32_t>(static_cast<const uint8_t*>(value) + n * sizeof(uint32_t));
    if (h == OBJECT_HANDLE_NONE) break;
    g_ignore_list[n] = h;
  }
  g_ignore_list[n] = OBJECT_HANDLE_NONE;
  g_ignore_list_on = true;
}

// Shared by opcodes 3, 4 and 5, each of which replaces one of position, orientation and room and
// passes the object's present values or a null orientation for the rest. The flag changes mark the
// object as moving again after it had come to rest.
void move_object(object* obj, const vector& pos, int32_t room, const matrix* orient) {
  ObjSetPos(obj, &pos, room, orient);
  obj->flags |= OF_MOVING;
  obj->flags &= ~OF_CAME_TO_REST;
}

// Needs a live object and a non-null value, both checked by osipf_ObjValue. Gets read the object
// directly; sets either write it directly or go through a multisafe call. An opcode or operation
// with no branch here does nothing, and on a get leaves the caller's storage as it was.
void obj_value(object* obj, uint8_t op, int opcode, void* value, int32_t index) {
  const bool get = op == OP_GET;
  const bool set = op == OP_SET;
  // The multisafe record is 928 bytes: made only for a change.
  const auto send = [obj](uint8_t id, auto fill) {
    // The subject is already filled in, so fill adds just the field that this id carries. It runs
    // before send returns, which is why the callers' lambdas may capture by reference.
    msafe_struct ms = record_for(obj->handle);
    fill(ms);
    msafe_CallFunction(id, &ms);
  };
  switch (opcode) {
    case 0:
      if (get) store(value, obj->shields);
      if (set) {
        send(ID_SHIELDS, [&](msafe_struct& ms) { ms.shields = load<float>(value); });
      }
      return;
    case 1:
      if (get) store<int32_t>(value, obj->type);
      if (set) {
        send(ID_TYPE, [&](msafe_struct& ms) { ms.type = load<int32_t>(value); });
      }
      return;
    case 2:
      // Type is exchanged as 32 bits but id as 16; widening this store would overwrite two bytes
      // of the script's memory beyond its variable.
      if (get) store<int16_t>(value, static_cast<int16_t>(obj->id));
      if (set) {
        send(ID_KIND, [&](msafe_struct& ms) { ms.id = load<int16_t>(value); });
      }
      return;
    case 3:
      if (get) store_vec(value, obj->pos);
      // Passes the room the object is in now; a script that wants another room sets opcode 5 as
      // well.
      if (set) move_object(obj, load_vec(value), obj->room, nullptr);
      return;
    case 4:
      if (get) store_mat(value, obj->orient);
      if (set) {
        const matrix m = load_mat(value);
        move_object(obj, obj->pos, obj->room, &m);
      }
      return;
    case 5:
      if (get) store<int32_t>(value, obj->room);
      if (set) move_object(obj, obj->pos, load<int32_t>(value), nullptr);
      return;
    case 6:
    case 7:
    case 8:
    case 9:
      // For other movement types a get writes nothing, unlike opcodes 15 and 16, which answer 0.
      if (!physical(obj)) return;
      if (get) store_vec(value, *movement_vector(obj, opcode));
      if (set) *movement_vector(obj, opcode) = load_vec(value);
      return;
    case 10:
      if (get) {
        store(value, obj->flags);
        return;
      }
      // Reached by every operation but get. new_flags works out the complete new word from the
      // current flags, the operation and the script's bits, and that whole word is sent, not just
      // the changed bits.
      send(ID_FLAGS, [&](msafe_struct& ms) { ms.flags = new_flags(op, obj->flags, load<uint32_t>(value)); });
      return;
    case 11:
      if (get) store(value, obj->size);
      return;
    case 12:
      if (get) store(value, obj->control_type);
      if (set) {
        send(ID_CONTROL_TYPE, [&](msafe_struct& ms) { ms.control_type = load<uint8_t>(value); });
      }
      return;
    case 13:
      if (get) store(value, obj->movement_type);
      if (set) {
        send(ID_MOVEMENT_TYPE, [&](msafe_struct& ms) { ms.movement_type = load<uint8_t>(value); });
      }
      return;
    case 14:
      if (get) store(value, obj->creation_time);
      if (set) {
        send(ID_CREATION_TIME, [&](msafe_struct& ms) { ms.creation_time = load<float>(value); });
      }
      return;
    case 15:
      // Without physics or walking movement the union holds another record, so its bytes must not
      // be read as drag; 0 is reported instead.
      if (get) store(value, physical(obj) ? obj->phys.rot_drag : 0.0f);
      if (set) {
        send(ID_ROT_DRAG, [&](msafe_struct& ms) { ms.rot_drag = load<float>(value); });
      }
      return;
    case 16:
      if (get) {
        store(value, physical(obj) ? obj->phys.phys_flags : 0u);
        return;
      }
      send(ID_PHYSICS_FLAGS, [&](msafe_struct& ms) {
        ms.physics_flags = new_flags(op, physical(obj) ? obj->phys.phys_flags : 0u, load<uint32_t>(value));
      });
      return;
    case 17:
      if (get) store(value, obj->parent);
      if (set) {
        send(ID_PARENT, [&](msafe_struct& ms) { ms.other_handle = load<uint32_t>(value); });
      }
      return;
    case 18:
      if (get) store(value, obj->anim_frame);
      return;
    case 19:
      if (!get) return;
      // For these three types the id is a player number, not an index into Object_info, so a fixed
      // 200 is reported rather than some unrelated entry's hit points.
      if (obj->type == OBJ_PLAYER || obj->type == OBJ_GHOSTPLAYER || obj->type == OBJ_OBSERVER)
        store(value, 200.0f);
      else
        store(value, obj->id < MAX_OBJECT_IDS ? static_cast<float>(Object_info[obj->id].hit_points) : 0.0f);
      return;
    case 20:
      if (!get) return;
      // Anything but a marker with a valid message number yields an empty string, so a get still
      // leaves readable text.
      if (obj->type == OBJ_MARKER && obj->id < MAX_MARKER_MESSAGES)
        store_text(value, Marker_messages[obj->id], kMarkerTextSize);
      else
        store_text(value, "", 1);
      return;
    case 21:
    case 22:
    case 23: {
      // The entry belongs to Object_info, not to this object: a set changes it for all objects
      // with the same id and movement class.
      anim_entry* a = anim_of(obj, index);
      if (!a) return;
      if (opcode == 23) {
        if (get) store(value, a->time);
        if (set) a->time = load<float>(value);
        return;
      }
      // Frames are kept as 16-bit integers but exchanged as floats, so a script that sets 7.8
      // reads back 7.
      int16_t& frame = opcode == 21 ? a->from : a->to;
      if (get) store(value, static_cast<float>(frame));
      if (set) frame = to_frame(load<float>(value));
      return;
    }
    case 24:
      if (get) store_text(value, obj->name ? obj->name : "", 0);
      return;
    case 25:
    case 26:
    case 27: {
      // Opcode 25 maps to bit 0x10000, 26 to 0x8000 and 27 to 0x1. The first two can be read and
      // set, the last only read.
      const uint32_t bit = opcode == 25 ? 0x10000u : opcode == 26 ? 0x8000u : 0x1u;
      if (!obj->effects) {
        // With no effects record, opcode 27 answers 0, while 25 and 26 leave the caller's byte
        // unwritten. A set does not create the record.
        if (get && opcode == 27) store<uint8_t>(value, 0);
        return;
      }
      if (get) store<uint8_t>(value, (obj->effects->flags & bit) ? 1 : 0);
      if (set && opcode != 27) {
        // The script passes one byte: nonzero turns the bit on, zero turns it off, and the other
        // effect bits stay.
        if (load<uint8_t>(value))
          obj->effects->flags |= bit;
        else
          obj->effects->flags &= ~bit;
      }
      return;
    }
    default: return;
  }
}

// Logs under the name of the script function given. The text goes in as an argument of "%s", so a
// percent sign in it is printed as it stands.
void log_as(const char* function, const char* text) {
  if (KS_LOG_ERROR <= Log_threshold) log_Write(KS_LOG_ERROR, function, __LINE__, "%s", text);
}

// Needs a room in use, checked by osipf_RoomValue. The index means a face or a portal number
// depending on the opcode and is ignored by the rest. Changes are written straight into the room,
// with no multisafe call.
void room_value(room& rp, uint8_t op, int opcode, void* value, int32_t index) {
  const bool get = op == OP_GET;
  const bool set = op == OP_SET;
  // Both tests are made up front, so a case that uses faces or portals must ask face_ok or
  // portal_ok before it touches the array.
  const bool face_ok = index >= 0 && index < rp.num_faces && rp.faces;
  const bool portal_ok = index >= 0 && index < rp.num_portals && rp.portals;
  switch (opcode) {
    case 0:
      if (get)
        store(value, rp.flags);
      else
        rp.flags = new_flags(op, rp.flags, load<uint32_t>(value));
      return;
    case 1:
      if (get) store_vec(value, rp.wind);
      if (set) rp.wind = load_vec(value);
      return;
    case 2:
      // Rooms not in use were already answered with 0 by osipf_RoomValue, so any room that gets
      // here is valid.
      if (get) store<uint8_t>(value, 1);
      return;
    case 3:
      if (get) store<int32_t>(value, 1);
      return;
    case 4:
      if (get) store_vec(value, rp.path_point);
      if (set) rp.path_point = load_vec(value);
      return;
    case 5:
      if (get) store<int32_t>(value, rp.num_faces);
      return;
    case 6:
      if (!face_ok) return;
      if (get) store<int32_t>(value, rp.faces[index].texture);
      if (set) rp.faces[index].texture = static_cast<int16_t>(load<int32_t>(value));
      return;
    case 7: {
      if (!face_ok) return;
      uint16_t& flags = rp.faces[index].flags;
      if (get)
        store<int32_t>(value, flags);
      else if (op <= OP_CLEAR_BITS)
        flags = static_cast<uint16_t>(new_flags(op, flags, load<int32_t>(value) & 0xFFFF));
      return;
    }
    case 8:
      if (face_ok && get) store_vec(value, rp.faces[index].normal);
      return;
    case 9:
      if (get) store<int32_t>(value, rp.num_portals);
      return;
    case 10:
      if (!portal_ok) return;
      if (get) store_vec(value, rp.portals[index].path_point);
      if (set) rp.portals[index].path_point = load_vec(value);
      return;
    case 11:
      if (portal_ok && get) store<int32_t>(value, rp.portals[index].connect_room);
      return;
    case 12:
      if (portal_ok && get) store<int32_t>(value, rp.portals[index].connect_portal);
      return;
    case 13:
      if (portal_ok && get) store<int32_t>(value, rp.portals[index].face);
      return;
    case 14: {
      if (!get) return;
      // The centre of a face, as the plain average of its corners: (0,0,0), (6,0,0) and (0,3,0)
      // give (2,1,0). A bad index or a face without vertex data answers the room's path point, so
      // a get always writes a vector.
      const face* f = face_ok ? &rp.faces[index] : nullptr;
      if (!f || f->num_verts == 0 || !f->vert_indices || !rp.verts) {
        store_vec(value, rp.path_point);
        return;
      }
      vector sum{0, 0, 0};
      int counted = 0;
      for (int i = 0; i < f->num_verts; i++) {
        const int v = f->vert_indices[i];
        // Vertex numbers outside the room's table are left out of both the sum and the count, so
        // the average covers only the corners really read.
        if (v < 0 || v >= rp.num_verts) continue;
        sum += rp.verts[v];
        counted++;
      }
      // When no corner was usable the path point is stored, which also avoids dividing by zero.
      store_vec(value, counted ? sum / static_cast<float>(counted) : rp.path_point);
      return;
    }
    case 16:
      if (get) store(value, rp.damage);
      return;
    default: return;
  }
}

// The player of a live player ship, ghost player or observer; null otherwise.
player* player_of(uint32_t handle) {
  object* obj = ObjGet(handle);
  if (!obj || (obj->type != OBJ_PLAYER && obj->type != OBJ_GHOSTPLAYER && obj->type != OBJ_OBSERVER)) return nullptr;
  // All three types carry the player number in id; it is tested here because callers index Players
  // and Buddy_handle with it.
  if (obj->id >= MAX_PLAYERS) return nullptr;
  return &Players[obj->id];
}

// Returns a reference so that the same choice serves both get and set. Meant for opcodes 1-5; 5 is
// the default branch.
float& scalar_of(player& pl, int opcode) {
  switch (opcode) {
    case 1: return pl.movement_scalar;
    case 2: return pl.weapon_recharge_scalar;
    case 3: return pl.weapon_speed_scalar;
    case 4: return pl.damage_scalar;
    default: return pl.armor_scalar;
  }
}

// handle, pl and pnum all name the same player: the handle goes to the multisafe and ability
// calls, pnum to per-player arrays and the strip message.
void player_value(uint32_t handle, player& pl, int pnum, uint8_t op, int opcode, void* value, int32_t index) {
  const bool get = op == OP_GET;
  const bool set = op == OP_SET;
  switch (opcode) {
    case 0:
      if (get) store(value, pl.energy);
      if (set) pl.energy = load<float>(value);
      return;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      if (get) store(value, scalar_of(pl, opcode));
      if (set) scalar_of(pl, opcode) = load<float>(value);
      return;
    case 6:
      if (get) store(value, Buddy_handle[pnum]);
      return;
    case 7: {
      if (index < 0 || index >= kWeaponSlots) return;
      msafe_struct ms = record_for(handle);
      ms.index = index;
      if (get) {
        msafe_GetValue(ID_WEAPON_STATE, &ms);
        // A zero state gives 0. Otherwise a slot below 10 gives 1 and a higher one its count: slot
        // 3 reads 1, slot 12 with a count of 5 reads 5.
        store<int32_t>(value, !ms.state ? 0 : index < kFirstSecondary ? 1 : ms.count);
      }
      if (set) {
        // The script's number travels in count for both kinds of slot; state is 1 only for slots
        // below 10.
        ms.state = index < kFirstSecondary ? 1 : 0;
        ms.count = load<int32_t>(value);
        msafe_CallFunction(ID_WEAPON_CHANGE, &ms);
      }
      return;
    }
    case 8:
      // Only the first ten slots are read from ammo; other indexes leave the caller's storage
      // alone.
      if (get && index >= 0 && index < kFirstSecondary) store<int32_t>(value, pl.ammo[index]);
      return;
    case 9:
      if (!get || index < 0 || index >= kWeaponSlots) return;
      // A player without a valid ship index gets -1, and Ships is not touched.
      store<int16_t>(value, pl.ship_index >= 0 && pl.ship_index < MAX_SHIPS
                                ? static_cast<int16_t>(Ships[pl.ship_index].spew_powerup[index])
                                : static_cast<int16_t>(-1));
      return;
    case 11: {
      msafe_struct ms = record_for(handle);
      if (get) {
        msafe_GetValue(ID_GUIDEBOT_NAME, &ms);
        store_text(value, ms.name, sizeof ms.name);
      }
      if (set) {
        // Cuts the script's text to the size of the record's name field and always ends it with a
        // zero byte.
        snprintf(ms.name, sizeof ms.name, "%s", static_cast<const char*>(value));
        msafe_CallFunction(ID_GUIDEBOT_NAME, &ms);
      }
      return;
    }
    case 12:
      if (get) store<uint8_t>(value, PlayerHasSpecialAbility(handle, index) ? 1 : 0);
      return;
    case 13:
      // The ability comes from index and the value is not read, yet it must be non-null, because
      // osipf_PlayerValue returns early on null.
      if (set) PlayerRemoveSpecialAbility(handle, index);
      return;
    case 14:
      if (get) store(value, pl.flags);
      return;
    case 15:
      if (set) MultiSendStripPlayer(load<int32_t>(value) == -1 ? -1 : pnum);
      return;
    default: return;
  }
}

}  // namespace

// Hands out the live buffer, not a copy: the next opcode 28 set changes what the pointer shows.
// Null means no list is in force.
const uint32_t* ScriptRayIgnoreList() { return g_ignore_list_on ? g_ignore_list : nullptr; }

void osipf_ObjValue(uint32_t handle, uint8_t op, uint8_t opcode, void* value, int32_t index) {
  // The opcode byte is read as signed, so 200 becomes -56, matches no case and is ignored.
  const int code = static_cast<int8_t>(opcode);
  object* obj = ObjGet(handle);
  if (!obj) {
    // A dead handle still answers the type query with OBJ_NONE, which lets a script test whether
    // an object exists. Every other request on it does nothing.
    if (value && op == OP_GET && code == 1) store<int32_t>(value, OBJ_NONE);
    return;
  }
  // A null list is how a script removes the one in force.
  if (code == 28) {
    // The list is shared by all scripts, but the call still needs a handle that resolves, though
    // the object itself is not used.
    if (op == OP_SET) set_ignore_list(value);
    return;
  }
  if (!value) return;
  obj_value(obj, op, code, value, index);
}

void osipf_RoomValue(int32_t roomnum, uint8_t op, uint8_t opcode, void* value, int32_t index) {
  if (!value) return;
  const int code = static_cast<int8_t>(opcode);
  // The range tests must come before the table lookup. Opcode 2 asks whether a room is valid, so a
  // bad number is an ordinary answer of 0 there and is logged only for other opcodes.
  if (roomnum < 0 || roomnum > Highest_room_index || roomnum >= MAX_ROOMS || !Room_table[roomnum].used) {
    if (code == 2) {
      if (op == OP_GET) store<uint8_t>(value, 0);
    } else {
      log_as("osipf_RoomValue", "RoomValue: Illegal Room Passed");
    }
    return;
  }
  room_value(Room_table[roomnum], op, code, value, index);
}

void osipf_PlayerValue(uint32_t handle, uint8_t op, uint8_t opcode, void* value, int32_t index) {
  if (!value) return;
  const int code = static_cast<int8_t>(opcode);
  // Stripping every player (opcode 15 with -1) needs no handle.
  if (code == 15 && op == OP_SET && load<int32_t>(value) == -1) {
    MultiSendStripPlayer(-1);
    return;
  }
  player* pl = player_of(handle);
  if (!pl) {
    log_as("osipf_PlayerValue", "Player Value: Illegal Object Passed");
    return;
  }
  // Subtracting the array start from the pointer gives the player number back: a pointer to the
  // fourth element yields 3.
  player_value(handle, *pl, static_cast<int>(pl - Players), op, code, value, index);
}
