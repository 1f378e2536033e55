// The per-frame replication of the protocol: the packed encodings of positions, angles, velocities
// and rooms, the position messages of ships, guided missiles, robots and repositioned powerups,
// the hide list and the visible-player mask, the checked move requests with their corrections,
// the server's per-client tables (batches, update lists, timers) behind MultiDoServerFrame, and
// the game modules' custom data and replicated events.
#pragma once

#include <cstdint>

#include "common/netgame.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "platform/vecmat.h"

struct object;
struct dllinfo;

// ---- Packet types and lengths (header included) ----
constexpr uint8_t MP_CUSTOM_DATA = 34;
constexpr uint8_t MP_DLL_GAME_CALL = 35;
constexpr uint8_t MP_OBJECT_POSITION = 42;
constexpr uint8_t MP_VISIBLE_PLAYERS = 66;
constexpr uint8_t MP_REQUEST_TO_MOVE = 106;
constexpr uint8_t MP_MOVE_CORRECTION = 107;
constexpr uint8_t MP_HIDE_OBJECTS = 108;
constexpr int MP_CLIENT_POSITION_LEN = 33;
constexpr int MP_CLIENT_POSITION_ROT_LEN = 41;
constexpr int MP_GUIDED_POSITION_LEN = 28;
constexpr int MP_ROBOT_POS_LEN = 28;
constexpr int MP_OBJECT_POSITION_LEN = 20;
constexpr int MP_VISIBLE_PLAYERS_LEN = 7;
constexpr int MP_REQUEST_TO_MOVE_LEN = 50;
constexpr int MP_MOVE_CORRECTION_LEN = 35;
// Object numbers per hide packet; custom data a packet may carry.
constexpr int MULTI_HIDE_PER_PACKET = 100;
constexpr int MULTI_CUSTOM_DATA_MAX = 507;
// Turret values that still fit an empty batch (11 + 4n <= 507).
constexpr int MULTI_BATCH_TURRETS_MAX = 124;
// Physics flag of an object the network layer hid (it neither draws nor collides).
constexpr uint32_t PF_NETWORK_HIDDEN = 0x10000;

// ---- Encodings (all little-endian, scaled then truncated towards zero) ----

// Velocity: three signed 16-bit values of component x 128, held to -32768..32767 (a component
// that is no number goes as 0). 6 bytes.
void MultiPackVelocity(const vector* v, uint8_t* buffer);
void MultiUnpackVelocity(vector* v, const uint8_t* buffer);
// Orientation as pitch, heading and bank, 16 bits each. 6 bytes.
void MultiPackAngles(const matrix* m, uint8_t* buffer);
void MultiUnpackAngles(matrix* m, const uint8_t* buffer);
// A room on the wire: its low 16 bits and whether it is a terrain cell; back into a room number.
inline uint16_t MultiPackRoom(int room) { return static_cast<uint16_t>(room); }
inline int MultiUnpackRoom(uint16_t low, bool terrain) {
  return terrain ? static_cast<int>(0x80000000u | low) : static_cast<int>(low);
}
// Whether a room number taken from a packet names a room a ship may be put in: a used mine room
// that is not outside, or a terrain cell of the grid.
bool MultiPacketRoomValid(int room);

// ---- Position messages ----

// Writes the slot's MP_CLIENT_POSITION (33 bytes, 41 with NGF_SEND_ROTATION); its length.
int MultiBuildClientPos(int slot, uint8_t* buffer);
// Writes the slot's guided missile's MP_GUIDED_POSITION (28); 0 when it has none.
int MultiBuildGuidedMissilePos(int slot, uint8_t* buffer);
// Writes an object's MP_ROBOT_POS (28).
int MultiBuildRobotPos(int objnum, uint8_t* buffer);
// Server: a repositioned powerup, to every client at JOIN_WAIT_OBJECTS or later (reliable).
void MultiSendObjectPosition(int objnum);
// Writes the local player's MP_REQUEST_TO_MOVE (50); its length.
int MultiBuildRequestToMove(uint8_t* buffer);
// Server: the slot's ship as the server has it, for the request stamped request_time.
void MultiSendMoveCorrection(int slot, float request_time);
// Server: one MP_HIDE_OBJECTS of at most 100 server object numbers, reliable.
void MultiSendHideObjects(int slot, const uint16_t* objnums, int count);

// Server: the game time of each slot's last correction.
extern float Last_correction_time[MAX_NET_PLAYERS];
// Server: a renewed player's positions are held in its new start room until one arrives from
// there or the end time passes.
struct respawn_gate {
  int32_t room;
  float end_time;
  int32_t ignored;  // positions not applied while active
  uint8_t active;
};
extern respawn_gate Respawn_gate[MAX_NET_PLAYERS];
// Client: the local ship's recent thrusts, in increasing time around the ring (the newest entry is
// followed by the oldest), replayed after a move correction.
struct move_history_entry {
  float time;
  vector thrust;
  vector rot_thrust;
};
constexpr int MULTI_MOVE_HISTORY = 100;
extern move_history_entry Move_history[MULTI_MOVE_HISTORY];
// Clears the history's times (a client start).
void MultiResetMoveHistory();

// ---- Server frame tables ----

// Server: where each player's pending shot (Fire_records, multi_objects.h) is going, from
// MultiComputeAimRooms.
extern int32_t Fire_aim_rooms[MAX_NET_PLAYERS];
// [client][player]: seconds since the client was sent that player's position; [client][server
// slot] is the client's robot-update timer. A client times its own sends in [own slot][0].
extern float Position_timer[MAX_NET_PLAYERS][MAX_NET_PLAYERS];
// Bit i: the client is being sent player i's position.
extern uint32_t Visible_players[MAX_NET_PLAYERS];
// Program-clock times of each client's last packet count and visibility report.
extern float Visible_report_time[MAX_NET_PLAYERS];
// The object handles whose position and weapon-battery animation go out at each client's next
// robot update (the animation and turret lists are multi_match.h's).
extern uint32_t Robot_pos_list[MAX_NET_PLAYERS][MULTI_UPDATE_LIST_LEN];
extern int32_t Num_robot_pos[MAX_NET_PLAYERS];
extern uint32_t WB_anim_update_list[MAX_NET_PLAYERS][MULTI_UPDATE_LIST_LEN];
extern int32_t Num_wb_anim_updates[MAX_NET_PLAYERS];
// Per object slot: the clients that could not be sent an update of it (stale) and the clients told
// to hide it that have not had a fresh update since (hidden). Both belong to the object that held
// the slot when they were set: a reused slot reads as clear.
uint32_t MultiObjectStaleClients(int objnum);
uint32_t MultiObjectHiddenClients(int objnum);
void MultiMarkObjectStale(int slot, int objnum);

// Every object's stale mask cleared (a level start).
void MultiClearStaleMasks();
// Empties every per-client table (a server start): batches, timers, lists, fire records, masks
// all ones, reports due now.
void MultiResetServerFrameTables();
// Steps of the server frame, for tests and benchmarks.
void MultiComputeAimRooms();
// The aim room of a ray that ended in end_room at end: a negative room as it is, a room past the
// table the highest plus one, an outside room the terrain cell under the end (-1 off the grid).
int MultiAimRoom(int end_room, const vector& end);
void MultiQueueRobotPositions(int slot);
void MultiSendClientPositions(int slot);
void MultiDoServerRobotFrame(int slot);
void MultiCheckStaleObjects(int slot);
bool MultiObjectVisibleToPlayer(int objnum, int slot);
// What MultiAddObjAnimUpdate and MultiAddTurretUpdate (multi_objects.h) do on the server: the
// handle onto every playing client's list.
void MultiQueueObjAnimUpdate(int objnum);
void MultiQueueTurretUpdate(int objnum);
// Adds an object to every playing client's weapon-battery animation list.
void MultiAddWBAnimUpdate(int objnum);
// Appends a record to a client's batch, sending the batch first when the record would take it
// past 507 bytes. A record longer than 507 bytes is not appended.
void MultiAddToBatch(int slot, const uint8_t* record, int len);

// Tests and benchmarks: visibility forced true for every viewpoint (the result is the same frame
// on a mine where everything sees everything).
extern bool Multi_force_visible;
// Tests and benchmarks: the robot-position list's duplicate search first asks a per-client bitset
// of the object slots on the list (the same lists result).
extern bool Multi_list_bitset;

// ---- Module data and events ----

// Server: module data to one client (reliable, urgent). At most 507 bytes; a client takes the
// wrong-side path.
void MultiServerSendCustomData(int slot, const void* data, int len);
// Client: module data to the server (reliable). At most 507 bytes; a server takes the wrong-side
// path.
void MultiClientSendCustomData(const void* data, int len);
// Replicates a game-module event to one client (or all, destination -1) with an optional record.
void MultiSendDLLGameCall(int event, int subject, int other, int destination, const dllinfo* info);

// ---- Parts of other messages the frame calls ----
// Server, every frame: brings back the powerups whose respawn time has passed, at a free spot of
// their kind (any free spot with NGF_RANDOM_RESPAWN, drawn with game_rand), announced to the clients
// (multi_powerups.cpp).
void MultiCheckToRespawnPowerups();
// Server, every frame after the respawns: tells the clients where each powerup that came to rest
// this frame lies (MP_OBJECT_POSITION).
void MultiCheckToRepositionPowerups();
// Server: a player's rank points to every client past the join's first stages (MP_INITIAL_RANK,
// multi_ranks.cpp). On a client the wrong-side error.
void MultiSendInitialRank(int slot);

// Registers the handlers of types 5, 34, 35, 37, 42, 45, 66, 89, 106, 107 and 108.
void MultiInstallPositionHandlers();
void MultiInstallModuleDataHandlers();
