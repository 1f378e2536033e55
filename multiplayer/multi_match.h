// What a joining client needs to bring its objects in line with the server's: the match tables
// that name object kinds and weapons on the wire, the object maps between server and client
// object numbers, the destroyed buildings, the server's objects (MP_JOIN_OBJECTS) and the objects
// a network demo tracks (MP_JOIN_DEMO_OBJECTS), with the packed orientation they share and the
// game module's painting of team goal rooms.
#pragma once
#include <cstdint>

#include "common/netgame.h"
#include "multiplayer/multi_packets.h"
#include "platform/vecmat.h"

struct object;

// ---- Match tables ----
constexpr int MULTI_MATCH_GENERICS = 910;
// MULTI_MATCH_WEAPONS and Weapon_match_table are declared in multi_objects.h (robot fire reads them).
extern uint32_t Generic_match_table[MULTI_MATCH_GENERICS];

// The 32-bit match hash of a name. A name shorter than 4 characters is padded in place with 'g'
// + position ("ab" becomes "abij"), so the buffer must hold at least 5 bytes.
uint32_t MultiNameHash(char* name);
// Fills both match tables from the kinds and weapons in use (logged collisions take the next free
// value). Both machines get equal tables from equal table files.
void MultiBuildMatchTables();
// The match checksum of an object kind: generic kinds and weapons from their tables, a marker's
// its own id. Any other type is a programming error and ends the program.
uint32_t MultiGetMatchChecksum(int type, int id);
// The generic kind or weapon whose checksum equals sum, -1 when none. 0 never matches (unused).
int MultiMatchGeneric(uint32_t sum);
int MultiMatchWeapon(uint32_t sum);

// ---- Object maps ----
constexpr uint16_t MULTI_NO_OBJECT = 0xFFFF;
// Per server object number the local one, and per local object number the server's; 65535 none.
extern uint16_t Server_object_map[MULTI_MAX_OBJECTS];
extern uint16_t Local_object_map[MULTI_MAX_OBJECTS];

// ---- Buildings ----
extern uint8_t Buildings_destroyed[MULTI_MAX_OBJECTS];
extern uint16_t Num_buildings_destroyed;
constexpr uint8_t MP_BLOWUP_BUILDING = 16;
constexpr uint8_t MP_BUILDING = 19;
// MP_BLOWUP_BUILDING carries the random-number state the building dies with after the three
// numbers: 11 bytes. A 9-byte packet from an older sender kills it without reseeding.
constexpr int MP_BLOWUP_BUILDING_LEN = 11;
// Building numbers per MP_BUILDING packet: more destroyed buildings go in further packets.
constexpr int MULTI_BUILDINGS_PER_PACKET = 252;

// ---- Join objects ----
constexpr uint8_t MP_JOIN_OBJECTS = 22;
constexpr uint8_t MP_JOIN_DEMO_OBJECTS = 109;
constexpr int MULTI_JOIN_OBJECTS_MAX_LEN = 508;
constexpr int MULTI_JOIN_OBJECTS_PER_PACKET = 50;
// Object numbers per MP_JOIN_DEMO_OBJECTS packet: more go in further packets.
constexpr int MULTI_DEMO_OBJECTS_PER_PACKET = 251;
// The longest entry: a ghosted marker with its whole text.
constexpr int MULTI_JOIN_ENTRY_MAX = 83;
// A network demo tracks the objects with this flag.
constexpr uint32_t OF_DEMO_TRACKED = 0x80000000u;
// On a client: the server object numbers MP_JOIN_OBJECTS confirmed (doors and kept kinds), which
// the objects stage compares with the level objects the client kept.
extern uint16_t Join_confirmed_objects[MULTI_MAX_OBJECTS];
extern int32_t Num_join_confirmed_objects;
// On a client: MP_JOIN_DEMO_OBJECTS has arrived.
extern bool Join_demo_objects_received;

// Nine 16-bit values, the matrix's elements in memory order times 32767, truncated toward zero.
void MultiPackOrientation(int16_t packed[9], const matrix* m);
void MultiUnpackOrientation(matrix* m, const int16_t packed[9]);
// A replicated robot, clutter or building that is alive and moves: the server keeps its position,
// animation and turrets current on every client.
bool MultiObjectNeedsPositionUpdates(const object* obj);
// Writes one MP_JOIN_OBJECTS entry (at most MULTI_JOIN_ENTRY_MAX bytes); returns its length.
int MultiPackJoinObject(object* obj, uint8_t* buffer);

// Server: sends a joining client the destroyed buildings, the listed objects, then the
// demo-tracked objects.
void MultiSendBuildings(int slot);
void MultiSendJoinObjects(int slot);
void MultiSendJoinDemoObjects(int slot);
// Server: marks a building destroyed and tells every client past the buildings stage.
void MultiSendBlowupBuilding(int building, int killer, float damage);

// The per-client lists the server frame keeps current: handles of the objects whose animation, and
// whose turrets, go out at each robot update (MultiSendJoinObjects fills them for a joining client).
constexpr int MULTI_UPDATE_LIST_LEN = 700;
extern uint32_t Anim_update_list[MAX_NET_PLAYERS][MULTI_UPDATE_LIST_LEN];
extern int32_t Num_anim_updates[MAX_NET_PLAYERS];
extern uint32_t Turret_update_list[MAX_NET_PLAYERS][MULTI_UPDATE_LIST_LEN];
extern int32_t Num_turret_updates[MAX_NET_PLAYERS];
// The program-clock time of each client's last packet-count report.
extern float Last_packet_count_time[MAX_NET_PLAYERS];

// Game modules: paints each team's first goal room with textures[team] (-1 skips the team) or,
// without an array, the textures "RedBase", "BlueBase", "GreenBase" and "YellowBase".
void MultiPaintGoalRooms(const int* textures);

// ---- World states ----
constexpr uint8_t MP_WORLD_STATES = 86;
// Entries are added while a packet stays at or below this length; the end marker follows.
constexpr int MULTI_WORLD_PACKET_LIMIT = 504;
constexpr uint8_t WORLD_STATES_END = 100;
// Server: sends a joining client every change since the level started: rooms, faces, portals,
// doors, object lights and flags, attachments, spewers, weather, the waypoint, typing players,
// broken glass, guidebots and the message of the day, in packets of at most 505 bytes.
void MultiSendWorldStates(int slot);
// Appends an entry of entry_len bytes to the packet being built for slot (*len bytes so far),
// first closing and sending it when the entry would take it past the limit; *entry_len becomes 0.
void MultiStoreWorldPacket(int slot, uint8_t* packet, int* len, const uint8_t* entry, int* entry_len);
// The message of the day a dedicated server gives joining players (empty: none).
constexpr int MULTI_MOTD_LEN = 256;
extern char Multi_message_of_the_day[MULTI_MOTD_LEN];

// Clears the maps, the destroyed buildings and the join lists for a new level.
void MultiResetMatchState();
// The handlers of types 16, 19, 22, 86 and 109.
void MultiInstallMatchHandlers();
