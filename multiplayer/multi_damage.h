// The damage, death and broken-glass messages of the protocol that the object code sends, and the
// server's per-player additional damage. The robot-damage, robot-explode and break-glass packets
// are encoded here and handed to MultiSendToAllExcept (multiplayer/multi_objects.h); the player
// messages send nothing until the protocol is built.
#pragma once

#include <cstdint>

struct object;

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

// Server: each player's damage not yet reported and the type of its last part.
extern float Multi_additional_damage[32];
extern int32_t Multi_additional_damage_type[32];

// Server: a player's ship took damage (weapon 255: none). Nothing is sent until the protocol is built.
void MultiSendDamagePlayer(int slot, int weapon_id, int damage_type, float amount);
// Peer-to-peer client: asks for damage to its own ship. Nothing is sent until the protocol is built.
void MultiSendRequestPeerDamage(object* source, int weapon_id, int damage_type, float amount);
// Server: a player died with a death type. Nothing is sent until the protocol is built.
void MultiSendPlayerDead(int slot, int death_type);
// Ranked games: a player's rank from its rank points (0 until ranks are built), the rank points a
// player has after a kill against an opponent (won: it made the kill; unchanged until ranks are
// built), and the announcement of a player's new rank (nothing until built).
int MultiGetPlayerRank(int slot);
float MultiGetNewRankPoints(int slot, int opponent, bool won);
void MultiAnnounceRankChange(int old_rank, int slot);
