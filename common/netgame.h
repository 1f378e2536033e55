/* The protocol's two records that game and connection modules read through their function tables:
 * the network player slots (netplayer, NetPlayers) and the game's settings (netgame_info, Netgame),
 * with their flags and join states. In C and plain data, so modules built apart read the same
 * layout; every offset is fixed below. */
#ifndef KS_NETGAME_H
#define KS_NETGAME_H

#include <stddef.h>
#include <stdint.h>

#include "common/network_address.h"

#ifdef __cplusplus
#define KS_NETGAME_ASSERT(cond, text) static_assert(cond, text)
#else
#define KS_NETGAME_ASSERT(cond, text) _Static_assert(cond, text)
#endif

enum {
  MAX_NET_PLAYERS = 32,
  NET_PATH_LEN = 260, /* room of the file-name fields (custom files, configuration file) */
};

/* netplayer::flags. A slot is free for a joining player only with none of the first, the tracker
 * id and the tracker-left bit. */
enum {
  NPF_CONNECTED = 0x1,     /* a connected player holds the slot; the server's own slot too */
  NPF_SERVER = 0x2,        /* the server's own slot */
  NPF_TRACKER_ID = 0x8,    /* tracker games: the slot's id and callsign are recorded */
  NPF_TRACKER_LEFT = 0x10, /* tracker games: the player left; the slot keeps its statistics */
  NPF_RANK_SENT = 0x40,    /* tracker games: the slot's first rank was sent */
};

/* netplayer::join_state: on a client its own slot's progress, on the server the joining client's. */
enum {
  JOIN_NONE = 0,
  JOIN_LEVEL_INFO = 1,
  JOIN_MY_INFO = 2,
  JOIN_GAME_TIME = 3,
  JOIN_WAIT_GAME_TIME = 4,
  JOIN_PLAYERS = 5,
  JOIN_WAIT_PLAYERS = 6,
  JOIN_BUILDINGS = 7,
  JOIN_WAIT_BUILDINGS = 8,
  JOIN_OBJECTS = 9,
  JOIN_WAIT_OBJECTS = 10,
  JOIN_WORLD = 11,
  JOIN_WAIT_WORLD = 12,
  JOIN_PLAYING = 13,
  JOIN_LEAVING = 14,
};

/* netgame_info::flags */
enum {
  NGF_TIME_LIMIT = 0x1,
  NGF_KILL_GOAL = 0x2,
  NGF_HUD_COUNTER = 0x4,     /* the HUD shows its counter item in a network game */
  NGF_LEAVE_REQUESTED = 0x8, /* a game module asked to leave; the next frame does */
  NGF_PEER_TO_PEER = 0x10,   /* peers send positions to each other and report their own damage */
  NGF_SEND_ROTATION = 0x20,  /* position packets carry rotational velocity */
  NGF_GUIDEBOTS = 0x40,
  NGF_PLAYERS_OWN_SIDE = 0x200, /* every player is a side of its own (team mates can hurt each other) */
  NGF_ACCURATE_WEAPONS = 0x400,
  NGF_SMOOTHING = 0x800,
  NGF_BRIGHT_SHIPS = 0x1000,
  NGF_PERMISSABLE = 0x2000, /* clients ask the server to fire */
  NGF_FIXED_START = 0x4000,
  NGF_RANDOM_RESPAWN = 0x8000,
  NGF_MOUSELOOK = 0x10000, /* mouse look is allowed */
  NGF_RANKS = 0x20000,     /* kills between players change rank points */
  NGF_SPEW_NO_TIMEOUT = 0x40000,
};

/* netgame_info::local_role */
enum {
  LR_CLIENT = 0,
  LR_SERVER = 1,
};

/* The protocol version a client accepts. */
enum {
  MULTI_VERSION = 10,
};

/* One network player slot. */
typedef struct netplayer {
  network_address addr;             /* where this slot's datagrams go and come from */
  uint32_t flags;                   /* NPF_ bits */
  uint64_t reliable_socket;         /* the reliable connection; 0 or all ones: none */
  float last_packet_time;           /* server: when data of this slot last arrived */
  float last_position_time;         /* the sender's stamp of the last position taken */
  uint32_t position_bytes_sent;     /* server: position bytes queued since the last count */
  uint32_t position_bytes_received; /* client, own slot: position bytes since the last count */
  uint32_t greeting_id;             /* server: the number that binds this slot's datagram address */
  uint32_t transfer_state;          /* custom file transfer with this slot, 0 none */
  uint32_t transfer_size;
  uint32_t transfer_pos;
  uint32_t transfer_file_id; /* 0 none, 1 logo, 2..5 taunts 1..4 */
  uint32_t transfer_slot;
  void* transfer_handle; /* the file in transfer */
  char logo_file[NET_PATH_LEN];
  char taunt_file1[NET_PATH_LEN];
  char taunt_file2[NET_PATH_LEN];
  char taunt_file3[NET_PATH_LEN];
  char taunt_file4[NET_PATH_LEN];
  uint8_t next_custom_file;   /* 0..4 next to fetch, 99 all fetched, 255 own logo shown */
  uint8_t join_state;         /* JOIN_ */
  uint8_t packets_per_second; /* what this player is sent and sends */
  void* directplay_event;     /* unused on this platform */
  uint32_t directplay_id;     /* unused on this platform */
  float ping_time;            /* last round trip in seconds */
  float last_ping_time;       /* when the last ping went out */
  uint16_t pilot_picture;     /* 0xffff none */
  float loss_percent;         /* client, own slot */
  uint8_t digest[16];         /* the level digest */
} netplayer;

KS_NETGAME_ASSERT(sizeof(void*) == 8, "the records' layout is that of a 64-bit program");
KS_NETGAME_ASSERT(offsetof(netplayer, addr) == 0, "addr at 0");
KS_NETGAME_ASSERT(offsetof(netplayer, flags) == 16, "flags at 16");
KS_NETGAME_ASSERT(offsetof(netplayer, reliable_socket) == 24, "reliable_socket at 24");
KS_NETGAME_ASSERT(offsetof(netplayer, last_packet_time) == 32, "last_packet_time at 32");
KS_NETGAME_ASSERT(offsetof(netplayer, last_position_time) == 36, "last_position_time at 36");
KS_NETGAME_ASSERT(offsetof(netplayer, position_bytes_sent) == 40, "position_bytes_sent at 40");
KS_NETGAME_ASSERT(offsetof(netplayer, position_bytes_received) == 44, "position_bytes_received at 44");
KS_NETGAME_ASSERT(offsetof(netplayer, greeting_id) == 48, "greeting_id at 48");
KS_NETGAME_ASSERT(offsetof(netplayer, transfer_state) == 52, "transfer_state at 52");
KS_NETGAME_ASSERT(offsetof(netplayer, transfer_size) == 56, "transfer_size at 56");
KS_NETGAME_ASSERT(offsetof(netplayer, transfer_pos) == 60, "transfer_pos at 60");
KS_NETGAME_ASSERT(offsetof(netplayer, transfer_file_id) == 64, "transfer_file_id at 64");
KS_NETGAME_ASSERT(offsetof(netplayer, transfer_slot) == 68, "transfer_slot at 68");
KS_NETGAME_ASSERT(offsetof(netplayer, transfer_handle) == 72, "transfer_handle at 72");
KS_NETGAME_ASSERT(offsetof(netplayer, logo_file) == 80, "logo_file at 80");
KS_NETGAME_ASSERT(offsetof(netplayer, taunt_file1) == 340, "taunt_file1 at 340");
KS_NETGAME_ASSERT(offsetof(netplayer, taunt_file2) == 600, "taunt_file2 at 600");
KS_NETGAME_ASSERT(offsetof(netplayer, taunt_file3) == 860, "taunt_file3 at 860");
KS_NETGAME_ASSERT(offsetof(netplayer, taunt_file4) == 1120, "taunt_file4 at 1120");
KS_NETGAME_ASSERT(offsetof(netplayer, next_custom_file) == 1380, "next_custom_file at 1380");
KS_NETGAME_ASSERT(offsetof(netplayer, join_state) == 1381, "join_state at 1381");
KS_NETGAME_ASSERT(offsetof(netplayer, packets_per_second) == 1382, "packets_per_second at 1382");
KS_NETGAME_ASSERT(offsetof(netplayer, directplay_event) == 1384, "directplay_event at 1384");
KS_NETGAME_ASSERT(offsetof(netplayer, directplay_id) == 1392, "directplay_id at 1392");
KS_NETGAME_ASSERT(offsetof(netplayer, ping_time) == 1396, "ping_time at 1396");
KS_NETGAME_ASSERT(offsetof(netplayer, last_ping_time) == 1400, "last_ping_time at 1400");
KS_NETGAME_ASSERT(offsetof(netplayer, pilot_picture) == 1404, "pilot_picture at 1404");
KS_NETGAME_ASSERT(offsetof(netplayer, loss_percent) == 1408, "loss_percent at 1408");
KS_NETGAME_ASSERT(offsetof(netplayer, digest) == 1412, "digest at 1412");
KS_NETGAME_ASSERT(sizeof(netplayer) == 1432, "a netplayer is 1432 bytes");

/* The settings of a multiplayer game. */
typedef struct netgame_info {
  uint16_t version; /* protocol version the server announces */
  char name[32];    /* the game's name */
  char mission[32]; /* mission file name */
  char mission_title[50];
  char module_name[32];           /* game module file */
  char config_file[NET_PATH_LEN]; /* dedicated server's configuration file, UTF-8 */
  char connection_name[36];       /* connection module */
  network_address server_address; /* client: where datagrams to the server go */
  uint8_t local_role;             /* LR_SERVER or LR_CLIENT */
  float last_server_time;         /* client: when the server's data last arrived */
  uint8_t packets_per_second;     /* what the server sends */
  uint32_t flags;                 /* NGF_ bits */
  uint32_t time_limit;
  uint32_t kill_goal;
  uint32_t respawn_time; /* seconds before a taken powerup comes back */
  uint32_t max_players;  /* the server's own player included, 2..32 */
  uint8_t difficulty;    /* 0..4 */
} netgame_info;

KS_NETGAME_ASSERT(offsetof(netgame_info, version) == 0, "version at 0");
KS_NETGAME_ASSERT(offsetof(netgame_info, name) == 2, "name at 2");
KS_NETGAME_ASSERT(offsetof(netgame_info, mission) == 34, "mission at 34");
KS_NETGAME_ASSERT(offsetof(netgame_info, mission_title) == 66, "mission_title at 66");
KS_NETGAME_ASSERT(offsetof(netgame_info, module_name) == 116, "module_name at 116");
KS_NETGAME_ASSERT(offsetof(netgame_info, config_file) == 148, "config_file at 148");
KS_NETGAME_ASSERT(offsetof(netgame_info, connection_name) == 408, "connection_name at 408");
KS_NETGAME_ASSERT(offsetof(netgame_info, server_address) == 444, "server_address at 444");
KS_NETGAME_ASSERT(offsetof(netgame_info, local_role) == 460, "local_role at 460");
KS_NETGAME_ASSERT(offsetof(netgame_info, last_server_time) == 464, "last_server_time at 464");
KS_NETGAME_ASSERT(offsetof(netgame_info, packets_per_second) == 468, "packets_per_second at 468");
KS_NETGAME_ASSERT(offsetof(netgame_info, flags) == 472, "flags at 472");
KS_NETGAME_ASSERT(offsetof(netgame_info, time_limit) == 476, "time_limit at 476");
KS_NETGAME_ASSERT(offsetof(netgame_info, kill_goal) == 480, "kill_goal at 480");
KS_NETGAME_ASSERT(offsetof(netgame_info, respawn_time) == 484, "respawn_time at 484");
KS_NETGAME_ASSERT(offsetof(netgame_info, max_players) == 488, "max_players at 488");
KS_NETGAME_ASSERT(offsetof(netgame_info, difficulty) == 492, "difficulty at 492");
KS_NETGAME_ASSERT(sizeof(netgame_info) == 496, "a netgame_info is 496 bytes");

#ifdef __cplusplus

#include "common/game_mode.h"

// The network player slots, indexed by player slot; cleared when a server or client starts.
extern netplayer NetPlayers[MAX_NET_PLAYERS];
// The current netgame; all zero outside a multiplayer game.
extern netgame_info Netgame;

// This machine's role in a network game; both false outside one.
inline bool NetworkServer() { return NetworkGame() && Netgame.local_role == LR_SERVER; }
inline bool NetworkClient() { return NetworkGame() && Netgame.local_role != LR_SERVER; }

#endif

#endif
