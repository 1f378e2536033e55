// The multisafe interface: the one road by which script and game modules read and change game state
// so that the change is the same on every machine and lands in a recorded demo. msafe_CallFunction
// performs a state change named by an id and then decides whether it is passed on; msafe_GetValue
// reads a value by id. Both take one msafe_struct (scripting/script_api.h) that carries every input
// and receives every result. Bad input never fails a call: an invalid handle, room, portal, player
// or number makes the call do nothing, or answer the id's default.
#pragma once

#include <cstddef>
#include <cstdint>

#include "multiplayer/multi_objects.h"
#include "scripting/script_api.h"

struct object;

// Multisafe ids: rooms and portals.
enum : uint8_t {
  MSID_ROOM_FACE_TEXTURE = 0,
  MSID_ROOM_WIND = 1,
  MSID_ROOM_FOG = 2,
  MSID_ROOM_LIGHT_PULSE = 3,
  MSID_ROOM_PORTAL_RENDER = 4,
  MSID_ROOM_FOG_ON = 5,
  MSID_ROOM_FOG_CHANGE = 6,
  MSID_ROOM_WIND_CHANGE = 7,
  MSID_ROOM_DAMAGE = 8,
  MSID_ROOM_LIGHT_FLICKER = 9,
  MSID_ROOM_LIGHT_STROBE = 10,
  MSID_ROOM_FLAG_0X1 = 11,
  MSID_ROOM_HOLDS_PLAYER = 12,
  MSID_ROOM_BREAK_PORTAL_GLASS = 13,
  MSID_ROOM_PORTAL_BLOCK = 14,
  MSID_ROOM_REMOVE_POWERUPS = 15,
};

// Multisafe ids: objects and players.
enum : uint8_t {
  MSID_OBJ_SHIELDS = 20,
  MSID_OBJ_ENERGY = 21,
  MSID_OBJ_LIGHT_COLOR = 23,
  MSID_OBJ_MOVEMENT_SCALE = 24,
  MSID_OBJ_RECHARGE_SCALE = 25,
  MSID_OBJ_WEAPON_SPEED_SCALE = 26,
  MSID_OBJ_DAMAGE_SCALE = 27,
  MSID_OBJ_ARMOR_SCALE = 28,
  MSID_OBJ_APPLY_DAMAGE = 29,
  MSID_OBJ_TYPE = 30,
  MSID_OBJ_KIND = 31,
  MSID_OBJ_GIVE_WEAPON = 32,
  MSID_OBJ_SPEW_START = 33,
  MSID_OBJ_SPEW_STOP = 34,
  MSID_OBJ_GHOST = 35,
  MSID_OBJ_UNGHOST = 36,
  MSID_OBJ_REMOVE = 37,
  MSID_OBJ_POSITION = 38,
  MSID_OBJ_ORIENTATION = 39,
  MSID_OBJ_ROOM = 40,
  MSID_OBJ_VELOCITY = 41,
  MSID_OBJ_ROT_VELOCITY = 42,
  MSID_OBJ_THRUST = 43,
  MSID_OBJ_ROT_THRUST = 44,
  MSID_OBJ_FLAGS = 45,
  MSID_OBJ_SIZE = 46,
  MSID_OBJ_CONTROL_TYPE = 47,
  MSID_OBJ_MOVEMENT_TYPE = 48,
  MSID_OBJ_CREATION_TIME = 49,
  MSID_OBJ_CLOAK_ALL_PLAYERS = 50,
  MSID_OBJ_PHYSICS_FLAGS = 51,
  MSID_OBJ_PARENT = 52,
  MSID_OBJ_ROT_DRAG = 53,
  MSID_OBJ_INVULNERABLE = 54,
  MSID_OBJ_CLOAK = 55,
  MSID_OBJ_PLAYER_SHIP = 56,
  MSID_OBJ_PLAYER_CONTROLS = 57,
  MSID_OBJ_HIDE = 58,
  MSID_OBJ_LIGHT_DISTANCE = 59,
  MSID_OBJ_DEFORM = 60,
  MSID_OBJ_VIEW_SHAKE = 61,
  MSID_OBJ_GIVE_KEY = 62,
  MSID_OBJ_PLAYER_AI_CONTROL = 63,
  MSID_OBJ_PLACE = 64,
  MSID_OBJ_COUNT_KIND = 65,
  MSID_OBJ_SPARKS = 66,
  MSID_OBJ_BURN = 67,
  MSID_OBJ_SHAKE_NEAR = 68,
  MSID_OBJ_WEAPON_FLAG8_CLEAR = 69,
  MSID_OBJ_WEAPON_DAMAGE = 70,
  MSID_OBJ_KIND_HIT_POINTS = 71,
  MSID_OBJ_CONTROLS_PANEL = 72,
  MSID_OBJ_FIRE_WEAPON = 73,
  MSID_OBJ_REMOVE_UNLISTED_ROBOTS = 74,
};

// Multisafe ids: weather and sounds.
enum : uint8_t {
  MSID_WEATHER_RAIN = 100,
  MSID_WEATHER_DROPS = 101,
  MSID_WEATHER_LIGHTNING = 102,
  MSID_WEATHER_BOLT = 103,
  MSID_SOUND_2D = 110,
  MSID_SOUND_OBJECT = 111,
  MSID_SOUND_STREAM = 112,
  MSID_SOUND_IGNORED = 113,
  MSID_SOUND_STOP_OBJECT = 114,
  MSID_SOUND_OBJECT_VOLUME = 115,
};

// Multisafe ids: HUD, messages, level, doors, triggers, inventories and weapons.
enum : uint8_t {
  MSID_HUD_MESSAGE = 150,
  MSID_WAYPOINT = 151,
  MSID_END_LEVEL = 152,
  MSID_POPUP_VIEW = 153,
  MSID_POPUP_CLOSE = 154,
  MSID_GAME_MESSAGE = 155,
  MSID_MUSIC_REGION = 156,
  MSID_SHIP_ALLOWED = 157,
  MSID_GOAL_STATE = 158,
  MSID_GUIDEBOT_NAME = 159,
  MSID_PLAYER_HUD_MESSAGE = 160,
  MSID_HUD_TIMER = 161,
  MSID_HUD_CUSTOM_TEXT = 163,
  MSID_DOOR_LOCK = 170,
  MSID_DOOR_OPEN = 171,
  MSID_DOOR_POSITION = 172,
  MSID_DOOR_STOP = 173,
  MSID_DOOR_CAN_OPEN = 174,
  MSID_TRIGGER_ENABLE = 190,
  MSID_INV_ADD = 200,
  MSID_INV_HAS = 201,
  MSID_INV_COUNT = 202,
  MSID_INV_REMOVE = 203,
  MSID_INV_SIZE = 204,
  MSID_INV_AT = 205,
  MSID_INV_ADD_OBJECT = 206,
  MSID_INV_HAS_OBJECT = 207,
  MSID_INV_REMOVE_OBJECT = 208,
  MSID_CM_ADD = 210,
  MSID_CM_COUNT = 211,
  MSID_CM_HAS = 212,
  MSID_CM_REMOVE = 213,
  MSID_CM_SIZE = 214,
  MSID_CM_AT = 215,
  MSID_WEAPON_STATE = 250,
  MSID_WEAPON_CHANGE = 251,
};

// The level goals' name for the goal-state id: one goal's index, name, flags and priority.
constexpr uint8_t MSAFE_GOAL_STATE = MSID_GOAL_STATE;

// One selector of id 74's list: kind 0 matches an object's kind index, kind 1 its handle.
struct msafe_robot_selector {
  uint8_t kind;
  int32_t index;
  uint32_t handle;
};
static_assert(sizeof(msafe_robot_selector) == 12, "a robot selector is 12 bytes");

// msafe_CallFunction, msafe_GetValue and msafe_DoPowerup, the entry points of the script table, are
// declared in multiplayer/multi_objects.h.

// The call as the demo player and the packet reader perform a recorded or received change: it runs
// even during demo playback.
void MsafeCallReplayed(uint8_t id, msafe_struct* params);

// The live object of a handle; for an invalid one logs "Invalid object passed to multisafe." at
// warning severity and answers null.
object* VALIDATE_OBJECT(uint32_t handle);
// The player number a handle belongs to: the player whose ship it is, or for a weapon the player
// at the top of its parent chain; -1 for 0, -1, an invalid handle or any other object.
int MsafePlayerOfObject(uint32_t handle);

// ---- What the state changes and the powerup pickups share ----

// Whether player pnum holds weapon slot (0..19): its weapon-flags bit is set and, for a secondary
// (10..19), its ammunition is above 0. False for a bad player or slot.
bool MsafePlayerHasWeapon(int pnum, int slot);
// Adds ammunition to a slot of player pnum, never beyond its ship's maximum: 0 for an energy weapon
// (a primary whose ammunition use per shot is 0), for a bad player or slot and when nothing fits;
// else the amount added.
int32_t MsafePlayerAddAmmo(int pnum, int slot, int32_t count);
// After a weapon or its ammunition was added: for the local player only, auto-selects the slot and,
// when that selects nothing, shows the slot's weapon name (string-table text 177 + slot).
void MsafeWeaponPickupSelect(int pnum, int slot);
// Energy factor of the current difficulty (2.5, 1.75, 1.0, 0.75, 0.5 for 0..4).
float MsafeEnergyFactor();
// Shield factor of the current difficulty (2.25, 1.5, 1.0, 0.75, 0.5 for 0..4).
float MsafeShieldFactor();
// Single player only: when player pnum's energy is below 200, sets it to the local player's energy
// plus ten times the energy factor (at most 200) and answers true; else false.
bool MsafeEnergyBonus(int pnum);
// A text that starts (case ignored) with "GUIDEBOT:" becomes the guidebot's coloured name, a colon
// and the rest of the text in green (leading spaces, one leading and one trailing quote and
// trailing spaces dropped): true. Any other text is copied unchanged: false. out (size bytes,
// at least 1) always ends with a NUL; a null text counts as empty.
bool MsafeFormatGuidebotText(char* out, size_t size, const char* text);
// The guidebot name MsafeFormatGuidebotText shows ("GB" until one is set; null or "" puts it back).
void MsafeSetGuidebotName(const char* name);

// The pickup as the demo player and the packet reader perform a recorded or received one: it runs
// even during demo playback, when the scripts' own pickups are ignored.
void MsafeDoPowerupReplayed(msafe_struct* params);
// On a network client: per server spewer slot the client's own spewer slot, 65535 none (65535 at
// level start; started spewers from calls and world states fill it).
constexpr int SPEW_SERVER_MAP_LEN = 50;
extern uint16_t Spew_server_map[SPEW_SERVER_MAP_LEN];

// ---- Replication: packets 94 and 95, demo records 18 and 19 ----

constexpr uint8_t MP_MSAFE_FUNCTION = 94;
constexpr uint8_t MP_MSAFE_POWERUP = 95;
constexpr int MP_MSAFE_POWERUP_LEN = 7;
// The longest MP_MSAFE_FUNCTION: id 155 with two strings of 255 bytes each.
constexpr int MSAFE_PACKET_MAX = 13 + 255 + 255;
// The demo records that carry the packets: opcode, a u16 length n, then the n packet bytes.
constexpr uint8_t MSAFE_DEMO_FUNCTION = 18;
constexpr uint8_t MSAFE_DEMO_POWERUP = 19;

// Passes a performed change on: builds its MP_MSAFE_FUNCTION, writes demo record 18 while recording
// and, on a network server, sends it to the id's receivers at their minimum join state. An id
// without a packet form, or a checksum pair of a type and kind that has none, is logged at fatal
// severity and nothing is written or sent.
void MultiSendMSafeFunction(uint8_t id, const msafe_struct* params);
// The same for a powerup pickup: the 7-byte MP_MSAFE_POWERUP and demo record 19.
void MultiSendMSafePowerup(const msafe_struct* params);
// Queues a packet on a player slot's reliable connection (urgent: ahead of waiting data); nothing
// for a slot out of range.
void MultiSendReliableToPlayer(int slot, const uint8_t* data, int length, bool urgent);

// The encoder: the packet of an id into packet (MSAFE_PACKET_MAX bytes); its length, 0 when the id
// has no form or its checksum pair cannot be formed. Objects go as the low 11 bits of their handles.
int MultiBuildMSafeFunction(uint8_t id, const msafe_struct* params, uint8_t* packet);
// The 7-byte pickup packet: the powerup's and the ship's object numbers.
int MultiBuildMSafePowerup(const msafe_struct* params, uint8_t* packet);
// The decoder without the call: params is zeroed, then filled from the packet (len bytes received;
// its own length field may not exceed len, and nothing past it is read). False for a packet that is
// not type 94, is short, names an id without a form, an object of 1500 or more or one that the maps
// do not know, or carries a float that is no finite number.
bool MultiReadMSafeFunction(const uint8_t* packet, int len, uint8_t* id, msafe_struct* params);
// The readers of a received packet or a replayed demo record: decode and perform through the
// replayed forms (MsafeCallReplayed, MsafeDoPowerupReplayed), so they run during demo playback too.
// False, with nothing changed, for a packet they refuse.
bool MultiDoMSafeFunction(const uint8_t* packet, int len);
bool MultiDoMSafePowerup(const uint8_t* packet, int len);
// The demo player's entry for records 18 and 19: record is the opcode, the u16 length and the
// packet, len bytes in all. A record whose length exceeds what the buffer holds is refused.
bool MultiDoMSafeDemoRecord(const uint8_t* record, int len);
// The handlers of types 94 and 95.
void MultiInstallMsafeHandlers();

// The minimum join state of an id's receivers (6, 10, 12 or 13; ids whose object may be a player
// ship take 6 for a ship and 10 otherwise).
int MsafeMinJoinState(uint8_t id, const msafe_struct* params);
// A string as one length byte that counts the zero and the text with its zero, the text taken up
// to field_size bytes (at most 254); the position after it.
int MsafePutString(uint8_t* packet, int pos, const char* text, int field_size);
// A checksum pair at pos (type byte, match checksum); the position after it, or -1 when the type
// and kind have none (MultiGetMatchChecksum would end the program or read past its tables).
int MsafePutTypeChecksum(uint8_t* packet, int pos, int32_t type, int32_t id);
// The local kind of a checksum pair: the weapons for type 5, the generic kinds otherwise; -1 none.
int32_t MsafeGetTypeByChecksum(int32_t type, uint32_t sum);
// The local handle of a server object number, -1 when the map has none or the local object is not
// one the server knows (object flag 0x200000).
int32_t MsafeServerObjHandle(int objnum);

// Watches of the real senders, for tests of the replication decision: no stand-in, the senders
// build, record and send whether or not a watch is installed.
struct multisafe_calls {
  void (*send_function)(uint8_t id, const msafe_struct* params);
  void (*send_reliable)(int slot, const uint8_t* data, int length, bool urgent);
  void (*send_powerup)(const msafe_struct* params);
};
// Tests only: each sender also calls the record's member (copied) when it is not null, before it
// builds and sends. A null record stops the watching. The program never installs one.
void MultisafeInstallSendWatch(const multisafe_calls* calls);
