// The script functions that look things up by name, play sounds, show HUD messages and read or
// set the game's state (time, difficulty, language, mission flags, ship permissions).
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "game/game_calls.h"
#include "gamesound/hlsound.h"
#include "multiplayer/multi_objects.h"
#include "objects/object.h"
#include "platform/log.h"
#include "player/weapon_fire.h"
#include "scripting/script_api.h"
#include "scripting/script_objects.h"
#include "scripting/scripting_local.h"
#include "sound/sound_files.h"
#include "tables/object_info.h"
#include "tables/weapon.h"
#include "world/game_path.h"
#include "world/room.h"
#include "world/trigger.h"

namespace {

// These ids pick the operation that msafe_CallFunction carries out on a filled record;
// kShipAllowedId also serves msafe_GetValue, so setting and reading a ship permission share one
// id.
constexpr uint8_t kSound2dId = 110;
constexpr uint8_t kSoundObjectId = 111;
constexpr uint8_t kHudMessageId = 150;
constexpr uint8_t kShipAllowedId = 157;
constexpr uint32_t kHudGreen = 0x00FF00;
// Bytes of text kept, without the terminator, so the record's message field must hold at least 255
// bytes.
constexpr size_t kHudTextMax = 254;

// Ignores case, and a null on either side is no match, so the searches below can pass the name of
// an unnamed object or room straight in.
bool same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Zeroing the whole record means a field the caller leaves alone reaches the msafe call as 0,
// never as stack garbage.
msafe_struct record_for(uint32_t handle) {
  msafe_struct ms;
  memset(&ms, 0, sizeof ms);
  ms.subject_handle = handle;
  return ms;
}

// The first live object of slots 0..1499 (of the type, unless any) whose name matches.
uint32_t find_named_object(const char* name, bool doors_only) {
  if (!name) return OBJECT_HANDLE_NONE;
  // Slots are scanned upwards, so when two objects share a name the lower slot wins.
  for (int i = 0; i < MAX_OBJECTS; i++) {
    const object& o = Objects[i];
    if (o.type == OBJ_NONE || (doors_only && o.type != OBJ_DOOR)) continue;
    if (same(o.name, name)) return o.handle;
  }
  return OBJECT_HANDLE_NONE;
}

// The player whose ship the handle names may be addressed alone; anyone else's message or sound
// goes to every player.
void address(msafe_struct* ms, uint32_t handle) {
  const object* obj = ObjGet(handle);
  ms->state = obj && obj->type == OBJ_PLAYER ? 1 : 0;
}

}  // namespace

// ---- Lookups ----

int32_t osipf_ObjectFindID(const char* name) { return name ? FindObjectInfoByName(name) : -1; }

// A null or unknown name gives 255 instead of -1, because the result is a type and not an index.
int32_t osipf_ObjectFindType(const char* name) {
  const int kind = osipf_ObjectFindID(name);
  return kind >= 0 && kind < MAX_OBJECT_IDS ? Object_info[kind].type : 255;
}

int32_t osipf_WeaponFindID(const char* name) { return name ? FindWeaponName(name) : -1; }
int32_t osipf_SoundFindID(const char* name) { return name ? FindSoundName(name) : -1; }
int32_t osipf_PathFindID(const char* name) { return name ? FindGamePathByName(name) : -1; }
int32_t osipf_FindTextureName(const char* name) { return name ? FindTextureByName(name) : -1; }

// The name test sits in the loop condition, so a null name skips the loop and falls through to -1.
int32_t osipf_FindRoomName(const char* name) {
  for (int r = 0; name && r <= Highest_room_index && r < MAX_ROOMS; r++)
    if (Room_table[r].used && same(Room_table[r].name, name)) return r;
  return -1;
}

int32_t osipf_FindTriggerName(const char* name) {
  for (int t = 0; name && t < Num_triggers && t < MAX_TRIGGERS; t++) {
    // The stored name may fill all TRIG_NAME_LEN bytes with no terminator, so it is compared
    // through a copy one byte longer that always ends in a null.
    char own[TRIG_NAME_LEN + 1];
    memcpy(own, Triggers[t].name, TRIG_NAME_LEN);
    own[TRIG_NAME_LEN] = '\0';
    if (same(own, name)) return t;
  }
  return -1;
}

uint32_t osipf_FindObjectName(const char* name) { return find_named_object(name, false); }
uint32_t osipf_FindDoorName(const char* name) { return find_named_object(name, true); }

// ---- Rooms and triggers ----

uint8_t osipf_IsRoomValid(int32_t room) {
  if (room == -1) return 0;
  // The answer tells the two kinds of place apart: 1 for an outside cell numbered below 65536, 2
  // for a room in use, 0 for neither.
  if (ROOMNUM_OUTSIDE(room)) return CELLNUM(room) < 65536 ? 1 : 0;
  return room <= Highest_room_index && room < MAX_ROOMS && Room_table[room].used ? 2 : 0;
}

int32_t osipf_GetTriggerRoom(int32_t trigger) {
  return trigger >= 0 && trigger < Num_triggers && trigger < MAX_TRIGGERS ? Triggers[trigger].room : -1;
}

int32_t osipf_GetTriggerFace(int32_t trigger) {
  return trigger >= 0 && trigger < Num_triggers && trigger < MAX_TRIGGERS ? Triggers[trigger].face : -1;
}

// ---- Sounds and messages ----

void osipf_SoundTouch(const char* name) {
  const int sound = name ? FindSoundName(name) : -1;
  if (sound < 0) {
    if (KS_LOG_FATAL <= Log_threshold)
      log_Write(KS_LOG_FATAL, "osipf_SoundTouch", __LINE__, "Sound %s was not found. Unable to touch.",
                name ? name : "(null)");
    return;
  }
  Sound_system.CheckAndForceSoundDataAlloc(sound);
}

int32_t osipf_Play2dSound(uint32_t listener, int32_t sound, float volume) {
  msafe_struct ms = record_for(listener);
  ms.index = sound;
  ms.volume = volume;
  // Preset so that the caller gets -1 if the call stores no handle in the record.
  ms.sound_handle = -1;
  if (listener != OBJECT_HANDLE_NONE) ms.state = 1;
  msafe_CallFunction(kSound2dId, &ms);
  return ms.sound_handle;
}

int32_t osipf_Play3dSound(uint32_t source, int32_t sound) {
  msafe_struct ms = record_for(source);
  ms.index = sound;
  ms.volume = 1.0f;
  ms.sound_handle = -1;
  msafe_CallFunction(kSoundObjectId, &ms);
  return ms.sound_handle;
}

void osipf_AddHudMessage(uint32_t handle, const char* text) {
  if (!text) return;
  msafe_struct ms = record_for(handle);
  // The text travels as data: the message record is shown through "%s", never read as a format.
  const size_t n = strnlen(text, kHudTextMax);
  // A 300-byte text is cut to its first 254 bytes, with the terminator at index 254.
  memcpy(ms.message, text, n);
  ms.message[n] = '\0';
  ms.color = kHudGreen;
  address(&ms, handle);
  msafe_CallFunction(kHudMessageId, &ms);
}

// ---- Game state ----

float osipf_GameTime() { return Game_time; }
float osipf_FrameTime() { return Frametime; }

void osipf_MissionFlagSet(int32_t n, uint8_t set) {
  if (n < 1 || n > 32) return;
  // Flags count from 1 while bits count from 0: flag 3 is 1u << 2, or 4, and flag 32 is the top
  // bit, which is why the constant is unsigned. The range check keeps the shift within 0 to 31.
  const uint32_t bit = 1u << (n - 1);
  if (set)
    Current_mission.game_state_flags |= bit;
  else
    Current_mission.game_state_flags &= ~bit;
}

int32_t osipf_MissionFlagGet(int32_t n) {
  if (n < 1 || n > 32) return 0;
  return (Current_mission.game_state_flags >> (n - 1)) & 1u;
}

void osipf_SetShipPermission(const char* ship_name, uint8_t allowed) {
  if (!ship_name) return;
  msafe_struct ms = record_for(OBJECT_HANDLE_NONE);
  // A name longer than the field is cut but still terminated. The reading function below copies it
  // the same way, so both ask about the same text.
  snprintf(ms.name, sizeof ms.name, "%s", ship_name);
  ms.state = allowed ? 1 : 0;
  msafe_CallFunction(kShipAllowedId, &ms);
}

bool osipf_IsShipAllowed(const char* ship_name) {
  if (!ship_name) return false;
  msafe_struct ms = record_for(OBJECT_HANDLE_NONE);
  snprintf(ms.name, sizeof ms.name, "%s", ship_name);
  msafe_GetValue(kShipAllowedId, &ms);
  // The state starts at 0 from record_for, so a query that writes nothing reads as not allowed.
  return ms.state != 0;
}

// In a network game the difficulty comes from the shared game settings, and the local one is
// ignored.
int32_t osipf_GameGetDiffLevel() { return NetworkGame() ? Netgame.difficulty : Game_difficulty; }
int32_t osipf_GetLanguage() { return GetLanguage(); }

void osipf_NullFunction() {}
void NullDebugPrintf(const char*) {}
