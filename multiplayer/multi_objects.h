// What the object code asks of the multiplayer protocol: the network player records' join state,
// the server's powerup respawn lists, the object messages, the damage, death and broken-glass
// messages with the server's per-player additional damage, the logo switch the view reads and the
// multisafe entry points of the script table. The attach, robot-damage, robot-explode and
// break-glass messages and the robot-fire batches are sent for real; the other messages send
// nothing until their part of the protocol is built. Tests record them through
// MultiObjectsInstallTestCalls.
#pragma once

#include <cstdint>

#include "common/netgame.h"
#include "platform/vecmat.h"

struct object;
struct msafe_struct;

// A respawnable-powerup spot of the server.
struct powerup_respawn_spot {
  vector pos;
  int32_t objnum;  // the powerup occupying the spot, -1 none
  int32_t room;
  uint8_t used;  // 1 while the spot holds a powerup
  int16_t id;    // kind the level placed there
};
// A pending respawn: the kind and the game time it is due.
struct powerup_respawn_entry {
  int32_t id;
  float time;
};
constexpr int MAX_RESPAWNS = 300;
extern powerup_respawn_spot Powerup_respawn_spots[MAX_RESPAWNS];
extern int32_t Num_powerup_respawn_spots;
extern powerup_respawn_entry Powerup_respawn_pending[MAX_RESPAWNS];
extern int32_t Num_powerup_respawn_pending;

// Packet types and lengths (header included) of the new-object, removal and missile messages.
constexpr uint8_t MP_OBJECT = 2;
constexpr uint8_t MP_REMOVE_OBJECT = 36;
constexpr uint8_t MP_RELEASE_TIMEOUT_MISSILE = 91;
constexpr uint8_t MP_MISSILE_RELEASE = 121;
// An object with an orientation is 50 bytes; a ghost adds its real type, a marker its text.
constexpr int MP_OBJECT_LEN = 50;
constexpr int MP_OBJECT_MAX_LEN = MP_OBJECT_LEN + 1 + 1 + 40;
constexpr int MP_REMOVE_OBJECT_LEN = 7;
constexpr int MP_RELEASE_TIMEOUT_MISSILE_LEN = 4;
constexpr int MP_MISSILE_RELEASE_LEN = 4;

// Server: tells the clients (joined past the buildings, not leaving) to remove an object, with
// its removal sound when sound is set. A client takes the wrong-side guard; outside a network game
// nothing happens.
void MultiSendRemoveObject(object* obj, uint8_t sound);
// Server: tells the clients an object was ghosted (1) or un-ghosted (0): type, length, the object's
// slot (16 bits), the flag; to every slot waiting for objects or later. A client sends nothing; a
// null object is the protocol's error (MultiShowErrorAndLeave).
constexpr uint8_t MP_GHOST_OBJECT = 78;
constexpr int MP_GHOST_OBJECT_LEN = 6;
void MultiSendGhostObject(object* obj, bool ghost);
// Server: sends a newly created object to the clients (joined past the buildings, not leaving),
// reliable and urgent; the clients create it and map the server's number to theirs. Every object
// but a weapon gets OF_DIE_WITH_MP_REMOVE; with demo the object gets OF_DEMO_TRACKED and the
// packet's demo marker. With announce the spawn sound, sparks and flash show on both sides. A
// life of 255 s or more goes as 254 (warned). A client takes the wrong-side guard.
void MultiSendObject(object* obj, uint8_t announce = 0, uint8_t demo = 0);
// Packet types and lengths of the countermeasure, inventory and observer messages.
constexpr uint8_t MP_REQUEST_COUNTERMEASURE = 52;
constexpr uint8_t MP_CLIENT_USE_INVENTORY_ITEM = 59;
constexpr uint8_t MP_REMOVE_INVENTORY_ITEM = 60;
constexpr uint8_t MP_REQUEST_TO_OBSERVE = 64;
constexpr uint8_t MP_OBSERVER_CHANGE = 65;
constexpr int MP_REQUEST_COUNTERMEASURE_LEN = 9;
constexpr int MP_CLIENT_USE_INVENTORY_ITEM_LEN = 9;
constexpr int MP_REMOVE_INVENTORY_ITEM_LEN = 10;
constexpr int MP_REQUEST_TO_OBSERVE_LEN = 6;  // 10 riding along with a target
constexpr int MP_OBSERVER_CHANGE_LEN = 8;     // 12 riding along with a target
// Shields a ship needs to start observing.
constexpr float MULTI_OBSERVE_MIN_SHIELDS = 50.0f;

// Client: asks the server to use an inventory entry of this player (type and id, or an object
// handle and -1). A stale held object sends nothing; on a server the wrong-side guard.
void MultiSendClientInventoryUseItem(int type, int id);
// Server: tells every client that a player's inventory entry was used up (a stale held object sends
// nothing). A client takes the wrong-side guard.
void MultiSendInventoryRemoveItem(int slot, int type, int id);
// Multiplayer: asks for a countermeasure to be fired from an object. The server fires it at once and
// tells the clients; a client only asks and fires when the server's answer comes.
void MultiSendRequestCountermeasure(int16_t objnum, int weapon);
// Multiplayer: asks to start (start true) or stop observing, flying freely (mode 0) or riding along
// with an object (mode 1, target the local object number). Starting below 50 shields is refused
// with a HUD message.
void MultiSendRequestToObserve(int mode, bool start, int target);

// Packet types of the attach messages and their lengths (header included).
constexpr uint8_t MP_ATTACH = 87;
constexpr uint8_t MP_UNATTACH = 88;
constexpr uint8_t MP_ATTACH_RAD = 90;
constexpr int MP_ATTACH_LEN = 10;
constexpr int MP_UNATTACH_LEN = 5;
constexpr int MP_ATTACH_RAD_LEN = 12;

// Server: a child was attached by attach points (objects named by slot, little-endian). Sent to
// every connected slot in JOIN_WAIT_WORLD or later. Null objects send nothing.
void MultiSendAttach(object* parent, int parent_ap, object* child, int child_ap, bool aligned);
// Server: a child was attached by radius (fraction of its size).
void MultiSendAttachRad(object* parent, int parent_ap, object* child, float fraction);
// Server: an object was detached from its parent. Sent to slots in JOIN_WAIT_OBJECTS or later.
void MultiSendUnattach(object* obj);
// Sends bytes over the reliable connection of every connected slot but skip and the local one whose
// join state is at least min_join and not JOIN_LEAVING; urgent data leaves at once instead of being
// coalesced.
void MultiSendToAllExcept(int skip, const uint8_t* data, int len, int min_join, bool urgent);
// Local player in a game where clients ask the server to fire (NGF_SERVER_FIRES): the fire request
// for a battery (MP_REQUEST_FIRE_WEAPON, a datagram to the server; a server handles its own at once).
void MultiSendRequestFireWeapon(int battery, int mask, float damage_scale);
// A player let go of a guided missile (guided true) or set off a timeout missile: sent only for a
// connected, playing slot that still has such a missile; a client to the server, the server to
// every playing client but the owner.
void MultiSendMissileRelease(int slot, bool guided);
// The local player sets off its timeout missile (a client to the server; the server to every slot
// past the players stage).
void MultiSendReleaseTimeoutMissile();
// Asks for one of the local player's audio taunts (0-3) to be played to everybody.
void MultiSendRequestPlayTaunt(int index);
// Client: damage its own code dealt to its own ship since the last send, and the damage type of the
// last contribution; the client's position datagram carries them to the server.
extern float Damage_request;
extern int32_t Damage_request_type;
// Client: seconds its energy converter ran since the last send (the server turns them into shields).
extern float Shield_request;
// Server: strips the weapons, ammunition, energy and countermeasures of a player slot, or of every
// playing slot for -1, and tells each stripped client (MP_STRIP_PLAYER). Outside a network game it
// strips the local player. On a client it is the wrong-side error. The test record's
// player_message "strip" also watches it.
void MultiSendStripPlayer(int slot);
// Server of a guidebot game: a leaving player's guidebot dies and a new one is made at the server's
// ship, announced and told to the clients. The test record's player_message "clear guidebot" also
// watches it.
void MultiClearGuidebot(int slot);
// Adds a ship's values to the level digest a joining client is checked against. Nothing until the
// join service is built (the test record's player_message "ship digest" watches it).
void MultiAddShipToDigest(int ship);
// Turns a player's placeholder back into a live ship (demo record 24 while recording).
void MultiEnablePlayerObject(int slot);
// Turns a player's ship into a placeholder (absent, dead or gone): it neither moves, thinks nor
// draws, and its sounds stop. A ship object that is not the slot's takes the wrong-side guard.
void MultiDisablePlayerObject(int slot);

// Robot fire: the server appends this 33-byte record (type, length, firer's slot, gun position,
// direction, the weapon's match checksum) to each playing client's batch.
constexpr uint8_t MP_ROBOT_FIRE = 46;
constexpr int MP_ROBOT_FIRE_LEN = 33;
// A client's batch of unreliable records is sent before it would pass this many bytes.
constexpr int MULTI_BATCH_LIMIT = 507;
// The per-client batch buffers of the server and their fill counts.
extern uint8_t Multi_batch_buffer[MAX_NET_PLAYERS][MULTI_BATCH_LIMIT + 1];
extern int32_t Multi_batch_size[MAX_NET_PLAYERS];
// The match checksum that names each weapon number on the wire (0 until the match tables are built).
constexpr int MULTI_MATCH_WEAPONS = 200;
extern uint32_t Weapon_match_table[MULTI_MATCH_WEAPONS];
// The generic kinds' table, the hash and the building of both tables are multi_match.h's.

// Server: appends the robot-fire record of a shot to the batch of every connected, playing slot
// but skip_slot (the server's own), sending a batch first when the record would pass the limit.
// A weapon number outside the match table sends nothing.
void MultiAddRobotFire(object* obj, const vector* pos, const vector* dir, int weapon, int skip_slot);
// Server: sends a slot's batch as one datagram and empties it (nothing for an empty batch).
void MultiFlushUnreliableBuffer(int slot);
// Robot event packets and their lengths (header included); the turret record adds 4 bytes a value.
constexpr uint8_t MP_OBJ_ANIM_UPDATE = 51;
constexpr uint8_t MP_PLAY_3D_SOUND = 54;
constexpr uint8_t MP_ROBOT_FIRE_SOUND = 56;
constexpr uint8_t MP_TURRET_UPDATE = 58;
constexpr int MP_OBJ_ANIM_UPDATE_LEN = 24;
constexpr int MP_PLAY_3D_SOUND_LEN = 8;
constexpr int MP_ROBOT_FIRE_SOUND_LEN = 7;
constexpr int MP_TURRET_UPDATE_HEADER_LEN = 11;

// Server: tells every playing client that an AI object's battery fired with that sound (appended to
// each batch, which leaves at once). Elsewhere nothing.
void MultiPlayRobotFireSound(int sound, int objnum);
// Server: a 3D sound at an object for every playing client (appended and sent at once); the third
// value travels as the record's volume byte. Elsewhere nothing.
void MultiPlay3dSound(int sound, int objnum, int priority);
// Server: an object's animation-state record (24 bytes) or turret record (11 + 4 per turret) into
// buffer for a client's batch; 0 when the object has none. A client takes the wrong-side guard.
int MultiBuildObjAnimUpdate(int objnum, uint8_t* buffer);
int MultiBuildTurretUpdate(int objnum, uint8_t* buffer);
// Server: queues an AI object's animation state (its anim_update record) for every playing client.
void MultiAddObjAnimUpdate(int objnum);
// Server: queues an AI object's turret angles for every playing client.
void MultiAddTurretUpdate(int objnum);
// Server: an AI object's fire state changed. The packet (type, length, the object's slot, the fire
// flags zero-extended to 32 bits, the battery) goes as a datagram to every connected slot but the
// local one that has joined and is not leaving (the test record's `object_control` watches each).
constexpr uint8_t MP_OBJECT_CONTROL = 89;
constexpr int MP_OBJECT_CONTROL_LEN = 10;
void MultiSendObjectControl(object* obj, uint8_t fire_flags, uint8_t battery);

// The local player's pending fire record, sent with the next position datagram of a client.
struct player_fire_record {
  uint8_t pending;       // 1 while a shot waits to be sent
  uint8_t battery;       // battery, plus 0x80 with quad fire
  uint8_t mask;          // firing mask of the shot
  uint8_t damage_scale;  // damage scale x 64
  uint8_t keep_flag;     // a fired weapon must be seen (relayed even between peers)
};
extern player_fire_record Fire_record;
// Every slot's last shot as received; on the server (checked) the shots to relay with each
// shooter's next position, pending until the end of the server frame (MultiClearFireRecords).
extern player_fire_record Fire_records[MAX_NET_PLAYERS];

// Weapon fire packets and their lengths (header included).
constexpr uint8_t MP_PLAYER_FIRE_STATE = 49;
constexpr uint8_t MP_REQUEST_FIRE_WEAPON = 98;
constexpr uint8_t MP_FIRE_WEAPON = 99;
constexpr int MP_FIRE_PLAYER_WB_LEN = 8;
constexpr int MP_REQUEST_FIRE_WEAPON_LEN = 7;
constexpr int MP_FIRE_WEAPON_LEN = 28;
constexpr int MP_PLAYER_FIRE_STATE_LEN = 7;

// Writes a slot's fire record (the local player's Fire_record, else Fire_records) as an
// MP_FIRE_PLAYER_WB record; 8.
int MultiBuildFireRecord(int slot, uint8_t* buffer);
// Server, end of frame: no slot's shot is pending any more.
void MultiClearFireRecords();
// New level: forgets every slot's shots and their times.
void MultiResetFireChecks();
// Whether a slot's battery needs no ammunition or the player has some left.
bool MultiCanFireWeapon(int slot, int battery);
// Takes one shot's ammunition of a battery from a player; the count stops at 0.
void MultiUseWeaponAmmo(int slot, int battery);
// Server: sends MP_FIRE_WEAPON for a slot's filled fire record to every playing client and fires it
// here, without checks or ammunition.
void MultiSendFireWeapon(int slot);
// Server: switches a ship's firing-state flag on every playing client (MP_PLAYER_FIRE_STATE).
void MultiSendFireState(object* ship, bool on, int battery, uint8_t spare);

// ---- Damage, deaths and broken glass ----
// The robot-damage, robot-explode and break-glass packets and the player damage, death and respawn
// messages (multiplayer/multi_damage.cpp, multi_death.cpp) go through MultiSendToAllExcept.

// Packet types and lengths (header included).
constexpr uint8_t MP_ROBOT_DAMAGE = 47;
constexpr uint8_t MP_ROBOT_EXPLODE = 48;
constexpr uint8_t MP_BREAK_GLASS = 112;
constexpr int MP_ROBOT_DAMAGE_LEN = 15;
constexpr int MP_ROBOT_EXPLODE_LEN = 21;
constexpr int MP_BREAK_GLASS_LEN = 7;

// Server: an object took damage from source (null: none; slot 65535 on the wire) with a weapon id.
// Sent to slots that are playing. A null object sends nothing.
void MultiSendRobotDamage(object* obj, object* source, float amount, int weapon_id);
// Server: an object dies with these flags and delay, the receivers starting from seed (15 bits).
// Sent to slots waiting for objects or later. A null object sends nothing.
void MultiSendRobotExplode(object* obj, object* killer, float damage, uint32_t death_flags, float delay, int seed);
// Server: a window face was broken. Sent to slots that are playing.
void MultiSendBreakGlass(int room, int face);

// The server's broken windows of this level (room, face), sent to joining clients; at most 100.
constexpr int MAX_BROKEN_GLASS = 100;
extern uint16_t Broken_glass_rooms[MAX_BROKEN_GLASS];
extern uint16_t Broken_glass_faces[MAX_BROKEN_GLASS];
extern int32_t Num_broken_glass;

// Server: each player's damage not yet reported and the type of its last part; a negative amount
// is a shield gain. Flushed at each of the slot's update ticks (MultiFlushAdditionalDamage).
extern float Multi_additional_damage[32];
extern int32_t Multi_additional_damage_type[32];

// Packet types and lengths of the player damage, death and respawn messages (header included).
constexpr uint8_t MP_PLAYER_DEAD = 23;
constexpr uint8_t MP_DAMAGE_PLAYER = 26;
constexpr uint8_t MP_END_PLAYER_DEATH = 28;
constexpr uint8_t MP_RENEW_PLAYER = 29;
constexpr uint8_t MP_ADDITIONAL_DAMAGE = 50;
constexpr uint8_t MP_WEAPON_AMMO_LIMITS = 92;
constexpr uint8_t MP_REQUEST_PEER_DAMAGE = 93;
constexpr int MP_PLAYER_DEAD_LEN = 5;
constexpr int MP_DAMAGE_PLAYER_LEN = 10;
constexpr int MP_END_PLAYER_DEATH_LEN = 4;
constexpr int MP_RENEW_PLAYER_LEN = 7;
constexpr int MP_ADDITIONAL_DAMAGE_LEN = 9;
constexpr int MP_REQUEST_DAMAGE_LEN = 9;
constexpr int MP_REQUEST_SHIELDS_LEN = 9;
constexpr int MP_WEAPON_AMMO_LIMITS_LEN = 20;
constexpr int MP_REQUEST_PEER_DAMAGE_LEN = 12;

// Server: a player's ship took damage (weapon 255: none; ids 200..254 go as 255), urgent, to every
// playing client. A client takes the wrong-side guard.
void MultiSendDamagePlayer(int slot, int weapon_id, int damage_type, float amount);
// Server: a player's accumulated damage (negative: shields gained), to every playing client. A
// client takes the wrong-side guard.
void MultiSendAdditionalDamage(int slot, int damage_type, float amount);
// Server, at each update tick of a slot: sends the slot's accumulated damage unless the player is
// dying or dead, and clears it in every case.
void MultiFlushAdditionalDamage(int slot);
// Peer-to-peer client: asks the server to apply damage its own ship took (source: the damaging
// object, null none). On a server nothing.
void MultiSendRequestPeerDamage(object* source, int weapon_id, int damage_type, float amount);
// Server: a player died with a fate byte: every client from the players stage on starts the death,
// the kill statistics are kept. A client takes the wrong-side guard.
void MultiSendPlayerDead(int slot, int death_type);
// Server: a dead player comes back at a start chosen here, on every machine; its positions are held
// to the start's room for 10 s. A client takes the wrong-side guard.
void MultiSendRenewPlayer(int slot);
// A tracked game's kill, death and suicide counters per slot (the frag and death counters the
// server query reads are Multi_game_kills and Multi_game_deaths, multi_join_service.h).
extern int32_t Multi_tracked_kills[MAX_NET_PLAYERS];
extern int32_t Multi_tracked_deaths[MAX_NET_PLAYERS];
extern int32_t Multi_tracked_suicides[MAX_NET_PLAYERS];
// New level: no slot has asked for shields yet (the converter time of a first request is 1 s).
void MultiResetDamageRequests();
// Registers the handlers of the damage, death, respawn, countermeasure, observer and inventory
// messages (23, 26, 28, 29, 50, 52, 59, 60, 64, 65, 82, 83, 92, 93).
void MultiInstallDamageHandlers();
// Ranked games (multiplayer/multi_ranks.cpp). A player's rank index 0..9 from its rank points, or
// -1 outside a tracker game; with a name buffer (at least MULTI_RANK_NAME_LEN bytes) the rank's
// name is written into it (nothing is written outside a tracker game).
constexpr int MULTI_RANK_NAME_LEN = 64;
int MultiGetPlayerRank(int slot, char* name = nullptr);
// The rank points the slot's player has after a kill against an opponent (won: it made the kill;
// the same slot twice: unchanged), never below 0; points that are no finite number count as 0.
float MultiGetNewRankPoints(int slot, int opponent, bool won);
// Server: announces a player's new rank to everybody (MP_CHANGE_RANK) and here.
void MultiAnnounceRankChange(int old_rank, int slot);
// Server: tells every client in the game that a player lost a special ability (MP_REMOVE_ABILITY).
// A slot outside 0..31, or a call on a client, is the wrong-side error.
void MultiSendRemoveSpecialAbility(int slot, int ability);

// ---- Multisafe entry points (multiplayer/multisafe.h has the ids and the rest) ----
// The one road by which script and game modules change and read game state so that it is the same
// on every machine; the script table's slots 1, 2 and 55.

// Performs the state change of the id with the record's inputs and may write result fields into
// the record. During demo playback a call does nothing unless it is a replayed one. A change that
// is to be passed on goes to MultiSendMSafeFunction while a demo is recorded or on a network
// server; single player and network clients send nothing. A null record does nothing.
// The player-targeted ids (110, 112, 150, 155, 156, 160) with state on address only the player
// who owns subject_handle: the record's subject_handle becomes that player's ship and slot its
// number, the effect happens only on that player's machine, and a server passes the call on (to
// that player alone) unless the player is its own; no owner, no call. With state off slot becomes
// -1 and the call is for everyone.
void msafe_CallFunction(uint8_t id, msafe_struct* params);
// Writes the result fields of a getter id; an id it does not know, or a null record, leaves the
// record unchanged.
void msafe_GetValue(int32_t id, msafe_struct* params);
// A powerup touched by a ship: subject_handle the powerup, other_handle the ship, play_sound whether
// its removal is passed on with sound. Gives what the powerup's kind name says, shows the player's
// messages, passes the pickup on, and removes a taken powerup where the game state is owned.
void msafe_DoPowerup(msafe_struct* params);

// ---- Chat ----

// Tells the server whether the local player is typing a message (on true, off false).
void MultiSendTypeIcon(bool typing);
// Client: hands a finished chat text to the server for a target (a player slot, -1 everyone, -2 to
// -5 team 0 to 3). The text is sent as data, never as a format.
void MultiSendMessageToServer(const char* text, int target);
// Server: sends a HUD message in a colour (0x00RRGGBB) to a target as above.
void MultiSendHudMessage(uint32_t color, const char* text, int target);
// Client or server: asks for a marker with the typed text at the local ship.
void MultiSendRequestMarker(const char* text);

// ---- Ship logos ----

// Whether players' ship logos are shown on their ships in multiplayer games (MultiSetLogoState in
// multiplayer/multi_logos.h switches them).
bool MultiGetLogoState();

// The messages above as a record, for tests.
struct multi_object_calls {
  void (*remove_object)(object* obj, uint8_t sound);
  void (*ghost_object)(object* obj, bool ghost);
  // Watches MultiSendToAllExcept, which sends as well.
  void (*send_to_all)(int skip, const uint8_t* data, int len, int min_join, bool urgent);
  void (*request_fire)(int battery, int mask, float damage_scale);
  void (*send_object)(object* obj);
  // The three inventory messages: "use item" (type, id), "remove item" (slot, type, id) and
  // "countermeasure" (object number, weapon).
  void (*inventory_message)(const char* what, int a, int b, int c);
  // A batch datagram leaving for a slot (watched; MultiFlushUnreliableBuffer sends it as well).
  void (*send_datagram)(int slot, const uint8_t* data, int len);
  void (*robot_fire_sound)(int sound, int objnum);
  // The local player's messages: "missile release" (slot, guided), "timeout release" and "taunt"
  // (index), and "enable player" (slot); the server's "strip" (slot or -1).
  void (*player_message)(const char* what, int a, int b);
  // The chat sends: "type icon" (on 1 or off 0, no text), "to server" and "hud message" (the
  // target, the text), "marker" (the text). The colour of a HUD message goes to chat_color.
  void (*chat)(const char* what, int target, const char* text);
  void (*chat_color)(uint32_t color);
  // An AI object's animation update (object number).
  void (*obj_anim_update)(int objnum);
  // Watches msafe_CallFunction, which acts as well: every change asked for, as asked.
  void (*msafe_call)(uint8_t id, const msafe_struct* params);
  // An AI object's turret update (object number).
  void (*turret_update)(int objnum);
  // The fire-state packet as built, with the slot it would go to (one call per slot).
  void (*object_control)(int slot, const uint8_t* data, int len);
};
// Tests only: each message goes to the record's member (copied) when it is not null. A null
// record puts the stand-ins back. The program never installs one.
void MultiObjectsInstallTestCalls(const multi_object_calls* calls);
