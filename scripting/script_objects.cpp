// The script functions that make, kill, ghost, burn and attach objects. Every handle passes the
// handle test (ObjGet) before it is used; a dead one gets the function's neutral answer.
#include "scripting/script_objects.h"
#include "scripting/scripting_local.h"

#include <cstring>

#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "common/game_time.h"
#include "gamesound/hlsound.h"
#include "multiplayer/multi_objects.h"
#include "objects/attach.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "render/polymodel.h"
#include "savegame/demo.h"
#include "scripting/script_api.h"
#include "scripting/script_events.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "world/room.h"

namespace {

constexpr int kBurningSound = 29;
constexpr int kGuidebotKind = 0;
constexpr int kRedGuidebotKind = 2;
// Not an object id: one of the two function numbers osipf_ObjGhost hands to msafe_CallFunction.
constexpr uint8_t kGhostId = 35;
constexpr uint8_t kUnghostId = 36;
constexpr int kCreationSoundPriority = 3;

// Accepts null, so callers can pass the result of ObjGet straight in and test for a dead handle
// and a missing model at once.
bool has_model(const object* obj) { return obj && (obj->flags & OF_POLYGON_OBJECT); }

// The model of an object with one; null otherwise.
poly_model* model_of(const object* obj) { return has_model(obj) ? GetPolymodelPointer(obj->model_num) : nullptr; }

// Guards the Object_info lookup in osipf_ObjCreate: only for these four types is the object's id
// used there as an index into that table.
bool generic_type(uint8_t type) {
  return type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CLUTTER || type == OBJ_BUILDING;
}

// The single player's guidebot takes the red kind for the one ship that calls for it.
void dress_guidebot(object* obj) {
  // osipf_ObjGhost calls this for whatever object it is given, so everything but the guidebot in
  // Buddy_handle[0] has to leave here unchanged.
  if (NetworkGame() || Buddy_handle[0] != obj->handle) return;
  const int pnum = Player_num >= 0 && Player_num < MAX_PLAYERS ? Player_num : 0;
  const int ship = Players[pnum].ship_index;
  const bool red = ship >= 0 && ship < MAX_SHIPS && strcasecmp(Ships[ship].name, "Redir Avod") == 0;
  const int kind = red ? kRedGuidebotKind : kGuidebotKind;
  // Tested before anything is written, so an unused kind leaves the object with its old id and
  // model.
  if (Object_info[kind].type == OBJ_NONE) return;
  // The red model is paged in before model_num is switched to it.
  if (red && Object_info[kind].model_handle >= 0) PageInPolymodel(Object_info[kind].model_handle, OBJ_ROBOT, nullptr);
  obj->id = static_cast<uint16_t>(kind);
  obj->model_num = static_cast<int16_t>(Object_info[kind].model_handle);
}

}  // namespace

uint32_t osipf_ObjCreate(uint8_t type, int16_t id, int32_t room, vector* pos, matrix* orient, uint32_t parent,
                         vector* velocity) {
  // During demo playback the demo's creation records bring what scripts made.
  if (DemoState == DS_PLAYING || static_cast<uint16_t>(id) == 0xFFFF || !pos) return OBJECT_HANDLE_NONE;
  // The bounds are tested before Room_table is indexed. A negative room skips the whole test and
  // goes to ObjCreate as it is.
  if (room >= 0 && (room > Highest_room_index || room >= MAX_ROOMS || !Room_table[room].used))
    return OBJECT_HANDLE_NONE;
  const int objnum = ObjCreate(type, static_cast<uint16_t>(id), room, pos, orient, parent);
  if (objnum < 0) return OBJECT_HANDLE_NONE;
  object* obj = &Objects[objnum];
  // Set before the object is sent and its scripts start, so both already see the velocity. For
  // other movement types the argument is dropped silently.
  if (velocity && (obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING))
    obj->phys.velocity = *velocity;
  if (NetworkServer()) MultiSendObject(obj);
  Daravu_InitObjectScripts(obj, true);
  // The created event may have removed the object again.
  if (obj->type == OBJ_NONE) return OBJECT_HANDLE_NONE;
  // The type and id are read again after the script events, and the id is bounded before it
  // indexes the table.
  if (generic_type(obj->type) && obj->id < MAX_OBJECT_IDS) {
    const int sound = Object_info[obj->id].sounds[0];
    if (sound > 0) {
      Sound_system.Play3dSoundAtObject(sound, obj, 1.0f);
      if (NetworkGame()) MultiPlay3dSound(sound, objnum, kCreationSoundPriority);
      if (DemoState == DS_RECORDING) DemoWrite3dSound(objnum, sound, 0.5f);
    }
  }
  return obj->handle;
}

float osipf_ObjectGetTimeLived(uint32_t handle) {
  const object* obj = ObjGet(handle);
  if (!obj) {
    if (KS_LOG_ERROR <= Log_threshold)
      log_Write(KS_LOG_ERROR, "osipf_ObjectGetTimeLived", __LINE__, "Illegal object passed to ObjectGetTimeLived");
    return 0.0f;
  }
  // An object made at 12.5 and asked about at 20.0 gives 7.5.
  return Game_time - obj->creation_time;
}

void osipf_ObjKill(uint32_t victim, uint32_t killer, float damage, int32_t death_flags, float min_delay,
                   float max_delay) {
  object* obj = ObjGet(victim);
  if (!obj) return;
  object* by = ObjGet(killer);
  switch (obj->type) {
    // For these types death_flags and both delays are ignored.
    case OBJ_PLAYER:
    case OBJ_GHOSTPLAYER:
    case OBJ_OBSERVER: KillPlayer(obj, by, damage, -1); return;
    case OBJ_ROBOT:
      // Only robots are tested for the guidebot ids; the types below are killed whatever their id.
      if (obj->id == kGuidebotKind || obj->id == kRedGuidebotKind) return;
      [[fallthrough]];
    case OBJ_CLUTTER:
    case OBJ_BUILDING:
    case OBJ_POWERUP:
    case OBJ_DOOR:
      if (death_flags == -1) {
        KillObject(obj, by, damage);
      } else {
        // Scales the random number to pick a point between the bounds: with 2 and 6, a draw of 0
        // gives 2, 16384 about 4 and 32767 gives 6.
        const float r = static_cast<float>(game_rand()) / 32767.0f;
        KillObject(obj, by, damage, static_cast<uint32_t>(death_flags), min_delay + r * (max_delay - min_delay));
      }
      return;
    default: return;
  }
}

void osipf_ObjGhost(uint32_t handle, uint8_t ghost) {
  object* obj = ObjGet(handle);
  if (!obj) return;
  // Done before the call below, so the guidebot already has its kind and model when the ghosting
  // or unghosting is handled.
  dress_guidebot(obj);
  msafe_struct ms;
  // Only the subject is filled in; clearing the rest keeps stack garbage out of the fields the
  // called function may read.
  memset(&ms, 0, sizeof ms);
  ms.subject_handle = handle;
  msafe_CallFunction(ghost ? kGhostId : kUnghostId, &ms);
}

void osipf_ObjBurning(uint32_t handle, float time, float damage_per_sec) {
  object* obj = ObjGet(handle);
  // An object without an effect record is left alone; none is allocated here.
  if (!obj || !obj->effects) return;
  object_effects* fx = obj->effects;
  if (time > 0) {
    fx->flags |= EF_BURNING;
    // A repeated call replaces the values instead of adding to them: 4 after an earlier 10 leaves
    // burn_time at 4.
    fx->burn_time = time;
    fx->burn_damage = damage_per_sec;
    fx->burn_last_damage_time = 0;
    // The caller passes no attacker, so the object is recorded as its own.
    fx->burn_attacker = obj->handle;
    // Starts the sound only when none is playing, so setting a burning object alight again does
    // not stack a second one. A negative handle means no sound.
    if (fx->burn_sound < 0 || !Sound_system.IsSoundPlaying(fx->burn_sound))
      fx->burn_sound = Sound_system.Play3dSoundAtObject(kBurningSound, obj, 1.0f);
  } else {
    fx->flags &= ~EF_BURNING;
    fx->burn_last_damage_time = 0;
    Sound_system.StopSoundLooping(fx->burn_sound);
    // Marks the sound as gone, so the next fire starts a new one.
    fx->burn_sound = -1;
  }
}

bool osipf_ObjIsEffect(uint32_t handle, int32_t mask) {
  const object* obj = ObjGet(handle);
  // One shared bit is enough: flags 4 with mask 6 gives true, while mask 0 always gives false.
  return obj && obj->effects && (obj->effects->flags & static_cast<uint32_t>(mask)) != 0;
}

// ---- Attaching ----

uint32_t osipf_GetAttachParent(uint32_t handle) {
  const object* obj = ObjGet(handle);
  // attach_parent counts only while OF_ATTACHED is set; without the flag the field is not trusted.
  return has_model(obj) && (obj->flags & OF_ATTACHED) ? obj->attach_parent : OBJECT_HANDLE_NONE;
}

int32_t osipf_GetNumAttachSlots(uint32_t handle) {
  const poly_model* pm = model_of(ObjGet(handle));
  return pm ? pm->n_attach : 0;
}

uint32_t osipf_GetAttachChildHandle(uint32_t handle, uint8_t point) {
  const object* obj = ObjGet(handle);
  const poly_model* pm = model_of(obj);
  // A non-null pm also proves obj is live, because model_of gives null for a null object; that is
  // why obj can be read next. With n_attach 4, points 0 to 3 pass.
  if (!pm || !obj->attach_children || point >= pm->n_attach) return OBJECT_HANDLE_NONE;
  return obj->attach_children[point];
}

bool osipf_AttachObjectAP(uint32_t parent, uint8_t parent_point, uint32_t child, int32_t child_point, uint8_t aligned) {
  object* p = ObjGet(parent);
  object* c = ObjGet(child);
  if (!has_model(p) || !has_model(c)) return false;
  // The integer child point and the aligned flag select this overload; osipf_AttachObjectRad
  // reaches the other one by passing a float fraction.
  return AttachObject(p, parent_point, c, child_point, aligned != 0);
}

bool osipf_AttachObjectRad(uint32_t parent, uint8_t parent_point, uint32_t child, float fraction) {
  object* p = ObjGet(parent);
  object* c = ObjGet(child);
  if (!has_model(p) || !has_model(c)) return false;
  return AttachObject(p, parent_point, c, fraction);
}

bool osipf_UnattachFromParent(uint32_t handle) {
  object* obj = ObjGet(handle);
  return has_model(obj) && UnattachFromParent(obj);
}

void osipf_UnattachChild(uint32_t parent, uint8_t point) {
  // The lookup does the checking of parent and point; when it finds no child, the ObjGet test
  // below ends the call without a change.
  const uint32_t child = osipf_GetAttachChildHandle(parent, point);
  if (object* c = ObjGet(child)) UnattachFromParent(c);
}

bool osipf_UnattachChildren(uint32_t handle) {
  object* obj = ObjGet(handle);
  // The model test comes first, so a dead handle answers false and UnattachChildren never receives
  // null.
  return has_model(obj) && UnattachChildren(obj);
}
