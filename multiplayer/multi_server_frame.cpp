// The server's frame: connections, reads, aim rooms and the join stages, then for each playing
// client its pings, packet counts, visibility reports, the other players' positions and the robot
// update that drains its update lists into 507-byte batches and hides what went stale; and the
// game modules' custom data and replicated events on both sides.
#include <cmath>
#include <cstring>

#include "common/dedicated.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_file_transfer.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_position.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "physics/fvi.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "services/connection_module.h"
#include "services/game_module.h"
#include "services/server.h"
#include "world/boa.h"
#include "world/room.h"
#include "world/terrain.h"

using multi_wire::put_f32;
using multi_wire::put_header;
using multi_wire::put_u16;
using multi_wire::put_u32;

// Runs the server's side of a frame and keeps the per-client tables that decide what each player
// is sent. MultiDoServerFrame admits and drops connections, reads packets, advances joins and then
// serves the playing clients one after another. Object handles wait on per-client lists until that
// client's send interval has passed; MultiDoServerRobotFrame then drains them into its batch. An
// update the client cannot see only leaves a stale mark, which MultiCheckStaleObjects turns into a
// hide message and new list entries. MultiResetServerFrameTables must run before a game so that no
// list, timer or mask of the last one is used. The last part carries game-module data and events
// between machines.
int32_t Fire_aim_rooms[MAX_NET_PLAYERS];
// Seconds since the row's client was last sent the column's player. The server's own column also
// paces that client's robot frame, and the server's diagonal entry paces its own damage flush.
float Position_timer[MAX_NET_PLAYERS][MAX_NET_PLAYERS];
// Row c has bit i set while client c is being sent player i's position.
uint32_t Visible_players[MAX_NET_PLAYERS];
float Visible_report_time[MAX_NET_PLAYERS];
uint32_t Robot_pos_list[MAX_NET_PLAYERS][MULTI_UPDATE_LIST_LEN];
int32_t Num_robot_pos[MAX_NET_PLAYERS];
uint32_t WB_anim_update_list[MAX_NET_PLAYERS][MULTI_UPDATE_LIST_LEN];
int32_t Num_wb_anim_updates[MAX_NET_PLAYERS];
bool Multi_force_visible = false;
// Turns on the shortcut in queue_robot_pos. The slot bits are kept up to date even while this is
// false, so it can be switched on in the middle of a game.
bool Multi_list_bitset = false;

namespace {

// Per object slot the handle its masks were set for, and the masks.
uint32_t g_mask_handle[MAX_OBJECTS];
// Bit c is set when an update for client c was dropped because the object was out of its sight.
// MultiCheckStaleObjects takes the bit up and clears it.
uint32_t g_stale[MAX_OBJECTS];
// Bit c is set once client c was told to hide the object, and is cleared when an update for it is
// next handled in sight. It keeps an object that stays out of sight from being hidden again on
// every robot frame.
uint32_t g_hidden[MAX_OBJECTS];

constexpr float PING_SECONDS = 3.0f;
constexpr float PACKET_COUNT_SECONDS = 5.0f;
constexpr float VISIBILITY_SECONDS = 0.5f;
constexpr float OWN_DAMAGE_SECONDS = 1.0f / 12.0f;
constexpr float AIM_RAY_LENGTH = 50000.0f;
constexpr float AIM_RAY_RADIUS = 0.05f;
constexpr uint32_t AIM_RAY_FLAGS = 0x201;
constexpr int FUNCTION_MAIN_MENU = 5;
// next_custom_file: every file of the slot was fetched.
constexpr uint8_t CUSTOM_FILES_ALL_FETCHED = 99;
// Connection-module call codes of the first frame and of every tracked frame.
constexpr int MULTI_CALL_SERVER_STARTED = 2;
constexpr int MULTI_CALL_TRACKED_FRAME = 3;

bool server() { return Netgame.local_role == LR_SERVER; }

bool playing(int slot) {
  return (NetPlayers[slot].flags & NPF_CONNECTED) && NetPlayers[slot].join_state == JOIN_PLAYING;
}

// The masks of the object now in the slot: cleared when another object took the slot.
void own_masks(int objnum) {
  if (g_mask_handle[objnum] != Objects[objnum].handle) {
    g_mask_handle[objnum] = Objects[objnum].handle;
    g_stale[objnum] = 0;
    g_hidden[objnum] = 0;
  }
}

// Goes through own_masks first, as otherwise the bit would be added to masks left by an earlier
// object in the slot. The masks have 32 bits, so a player slot must be below 32.
void set_bit(uint32_t* masks, int objnum, int slot) {
  own_masks(objnum);
  masks[objnum] |= 1u << slot;
}

void clear_bit(uint32_t* masks, int objnum, int slot) {
  own_masks(objnum);
  masks[objnum] &= ~(1u << slot);
}

// Adds a handle to a list unless it is there or the list is full.
void queue_handle(uint32_t* list, int32_t* count, uint32_t handle) {
  for (int i = 0; i < *count; i++)
    if (list[i] == handle) return;
  if (*count < MULTI_UPDATE_LIST_LEN) list[(*count)++] = handle;
}

// The object slots that may stand on each client's robot-position list: a clear bit means the
// slot is not there, so only a set bit needs the linear search.
constexpr int SLOT_WORDS = (MAX_OBJECTS + 31) / 32;
uint32_t g_robot_pos_slots[MAX_NET_PLAYERS][SLOT_WORDS];

void queue_robot_pos(int c, uint32_t handle) {
  // The low 11 bits of a handle are its object slot. Slot 70, for example, is bit 6 of word 2.
  const int slot = static_cast<int>(handle & 0x7FF);
  uint32_t& word = g_robot_pos_slots[c][slot < MAX_OBJECTS ? slot >> 5 : 0];
  // A slot beyond the table sets all of word 0. That only forces later handles of that word into
  // the linear search, which still gives the right answer.
  const uint32_t bit = slot < MAX_OBJECTS ? 1u << (slot & 31) : 0xFFFFFFFFu;
  if (Multi_list_bitset && !(word & bit)) {
    if (Num_robot_pos[c] < MULTI_UPDATE_LIST_LEN) Robot_pos_list[c][Num_robot_pos[c]++] = handle;
  } else {
    queue_handle(Robot_pos_list[c], &Num_robot_pos[c], handle);
  }
  // Set even when the list was full and nothing was added: a set bit means only that the slot may
  // be listed. The reverse must hold strictly, so the bits may be cleared only when the list is
  // emptied.
  word |= bit;
}

// Seconds between two sends to a client, such as 0.1 for 10 packets per second. A rate of 0 or
// less counts as 1, which avoids a division by zero.
float pps_interval(int slot) {
  const int pps = NetPlayers[slot].packets_per_second;
  return 1.0f / static_cast<float>(pps > 0 ? pps : 1);
}

// The rooms client c watches from: its ship, its guided missile and its three further viewpoints.
// Viewpoints that died or are gone are forgotten; the first two also when they are weapons.
int viewpoint_rooms(int c, int rooms[5]) {
  int n = 0;
  player& pl = Players[c];
  if (pl.objnum >= 0 && pl.objnum < MAX_OBJECTS && Objects[pl.objnum].type != OBJ_NONE)
    rooms[n++] = Objects[pl.objnum].room;
  if (pl.guided_missile && pl.guided_missile->type != OBJ_NONE) rooms[n++] = pl.guided_missile->room;
  for (int v = 0; v < 3; v++) {
    int32_t& field = pl.multi_words[v];
    if (field == -1) continue;
    // A client names its third viewpoint itself: only an object of the table that is alive.
    if (field < 0 || field >= MULTI_MAX_OBJECTS || field >= MAX_OBJECTS) {
      field = -1;
      continue;
    }
    const object& obj = Objects[field];
    if (obj.type == OBJ_NONE || (obj.flags & OF_DEAD) || (v < 2 && obj.type == OBJ_WEAPON)) {
      field = -1;
      continue;
    }
    rooms[n++] = obj.room;
  }
  return n;
}

bool room_seen(int room, const int* rooms, int n) {
  // The switch works even for a client with no viewpoint at all, which would otherwise see
  // nothing.
  if (Multi_force_visible) return true;
  for (int i = 0; i < n; i++)
    if (BOACanSeeRoom(room, rooms[i])) return true;
  return false;
}

void first_frame(int me) {
  MultiFlushIncoming();
  // MultiDoServerFrame calls this only while the server's own slot is at JOIN_NONE, the state
  // MultiStartServer leaves it in, so this line is what makes it run once per game.
  NetPlayers[me].join_state = JOIN_PLAYING;
  Multi_join_time[me] = static_cast<int32_t>(timer_GetSeconds());
  const int start = PlayerGetRandomStartPosition(me);
  PlayerMoveToStartPos(me, start);
  if (MultiDLLLoaded()) DLLMultiCall(MULTI_CALL_SERVER_STARTED);
  if (Tracked_game) {
    MultiRecordTrackerPlayer(me, Local_tracker_id);
    NetPlayers[me].flags |= NPF_TRACKER_ID;
    NetPlayers[me].flags &= ~static_cast<uint32_t>(NPF_RANK_SENT);
  }
  // Comes after the move to a start position, so the dedicated server's slot has been placed like
  // any other before it turns observer.
  if (Dedicated_server) PlayerSwitchToObserver(me, 0, -1);
  for (uint32_t& mask : Visible_players) mask = 0xFFFFFFFFu;
}

void send_visible_players(int slot, int me) {
  // The server's own bit is set for every report, whatever MultiSendClientPositions decided about
  // the other players.
  Visible_players[slot] |= 1u << me;
  uint8_t data[MP_VISIBLE_PLAYERS_LEN];
  put_header(data, MP_VISIBLE_PLAYERS, MP_VISIBLE_PLAYERS_LEN);
  put_u32(data + 3, Visible_players[slot]);
  MultiSendDatagram(&NetPlayers[slot].addr, data, MP_VISIBLE_PLAYERS_LEN);
  Visible_report_time[slot] = timer_GetSeconds();
}

void playing_client(int slot, int me) {
  netplayer& np = NetPlayers[slot];
  const float now = timer_GetSeconds();
  if (!(Netgame.flags & NGF_PEER_TO_PEER) && now - np.last_ping_time > PING_SECONDS) MultiSendPing(slot);
  // Asks for a file only when no transfer is under way for this slot, so a client's files come one
  // at a time. The values 0 and 99 both mean there is nothing to ask for.
  if (Custom_files_enabled && np.next_custom_file != 0 && np.next_custom_file != CUSTOM_FILES_ALL_FETCHED &&
      np.transfer_state == 0)
    MultiAskForFile(np.next_custom_file, slot, me);
  if (now - Last_packet_count_time[slot] > PACKET_COUNT_SECONDS) MultiSendPacketCount(slot);
  if (now - Visible_report_time[slot] > VISIBILITY_SECONDS) send_visible_players(slot, me);
  MultiQueueRobotPositions(slot);
  // MultiSendClientPositions advances the timers of the other players but only reads the server's
  // own, so that one must be advanced here before the call and reset here after it. Resetting it
  // earlier would keep the server's ship from ever coming due.
  Position_timer[slot][me] += Frametime;
  const float t = Position_timer[slot][me];
  MultiSendClientPositions(slot);
  // Between two robot frames the lists just grow, and duplicates are refused, so an object that
  // moves for several frames is still sent once with the state it has at the drain.
  if (t > pps_interval(slot)) {
    MultiDoServerRobotFrame(slot);
    MultiFlushAdditionalDamage(slot);
    Position_timer[slot][me] = 0;
  }
}

}  // namespace

uint32_t MultiObjectStaleClients(int objnum) {
  if (objnum < 0 || objnum >= MAX_OBJECTS) return 0;
  own_masks(objnum);
  return g_stale[objnum];
}

uint32_t MultiObjectHiddenClients(int objnum) {
  if (objnum < 0 || objnum >= MAX_OBJECTS) return 0;
  own_masks(objnum);
  return g_hidden[objnum];
}

// Lets other code ask for an object to be hidden and queued again for one client. The mark takes
// effect at the end of that client's next robot frame.
void MultiMarkObjectStale(int slot, int objnum) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS || objnum < 0 || objnum >= MAX_OBJECTS) return;
  set_bit(g_stale, objnum, slot);
}

// Drops the marks of every object for all clients. The hidden masks stay, so a client already told
// to hide an object is still known to have been told.
void MultiClearStaleMasks() {
  for (uint32_t& mask : g_stale) mask = 0;
}

void MultiResetServerFrameTables() {
  const float now = timer_GetSeconds();
  for (int s = 0; s < MAX_NET_PLAYERS; s++) {
    Multi_batch_size[s] = 0;
    for (float& t : Position_timer[s]) t = 0;
    // The four counts are the whole state of the lists: old handles stay in the arrays but are not
    // read past the count.
    Num_robot_pos[s] = Num_wb_anim_updates[s] = Num_anim_updates[s] = Num_turret_updates[s] = 0;
    Fire_records[s] = player_fire_record{};
    Fire_aim_rooms[s] = -1;
    Visible_players[s] = 0xFFFFFFFFu;
    Visible_report_time[s] = 0;
    Last_packet_count_time[s] = now;
    Last_correction_time[s] = 0;
    Respawn_gate[s] = respawn_gate{};
  }
  // The all-ones handle marks each entry as set for no present object, so own_masks zeroes both
  // masks the first time a slot is used. That is why the masks need no clearing here.
  memset(g_mask_handle, 0xFF, sizeof g_mask_handle);
  // Must go together with the zeroed robot-position counts above. A leftover bit would cost only a
  // search, but bits and lists are meant to start empty together.
  memset(g_robot_pos_slots, 0, sizeof g_robot_pos_slots);
}

// ---- The frame ----

void MultiDoServerFrame() {
  // A test hook, when installed, replaces the whole frame, including the leave request and the
  // role check.
  if (MultiLevelTestCalls().server_frame) {
    MultiLevelTestCalls().server_frame();
    return;
  }
  if (!server()) return;
  if (Netgame.flags & NGF_LEAVE_REQUESTED) {
    // The request is cleared before leaving, so it is acted on once and cannot end the next game
    // as well.
    Netgame.flags &= ~static_cast<uint32_t>(NGF_LEAVE_REQUESTED);
    MultiLeaveGame();
    SetFunctionMode(FUNCTION_MAIN_MENU);
    return;
  }
  const int me = MultiLocalSlot();
  if (NetPlayers[me].join_state == JOIN_NONE) first_frame(me);
  if (Tracked_game && MultiDLLLoaded()) DLLMultiCall(MULTI_CALL_TRACKED_FRAME);
  // A client accepted here has its last packet time set to now, so the silence check that follows
  // does not drop it in the same frame.
  MultiCheckListen();
  MultiDisconnectDeadPlayers();
  MultiCheckToRespawnPowerups();
  MultiCheckToRepositionPowerups();
  MultiProcessIncoming();
  // A packet handled just above may have ended the game or changed the role, so both are tested
  // again before anything is sent.
  if (!NetworkGame() || !server()) return;
  // Has to come after the reads and before the clients are served, since MultiSendClientPositions
  // uses these rooms to decide who sees a shot.
  MultiComputeAimRooms();
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    const bool connected = (NetPlayers[i].flags & NPF_CONNECTED) != 0;
    // A new connection starts with rank points of -1, meaning not known yet, so the rank goes out
    // on the first frame after a real value arrives, and the flag keeps it from being sent again.
    if (Tracked_game && connected && Players[i].rank_points != -1.0f && !(NetPlayers[i].flags & NPF_RANK_SENT)) {
      MultiSendInitialRank(i);
      NetPlayers[i].flags |= NPF_RANK_SENT;
    }
    // The server's own slot never passes through playing_client, so its additional damage is
    // flushed here, about twelve times a second.
    if (i == me) {
      Position_timer[i][i] += Frametime;
      if (Position_timer[i][i] > OWN_DAMAGE_SECONDS) {
        MultiFlushAdditionalDamage(i);
        Position_timer[i][i] = 0;
      }
    }
  }
  // The join stages: one step per joining client and frame.
  MultiServeJoiningClients();
  // Playing clients' logos and taunts, one file each at a time.
  MultiServerFileFrame();
  for (int i = 0; i < MAX_NET_PLAYERS; i++)
    if (i != me && playing(i)) playing_client(i, me);
  // Only after the last client is served: each client's pass reads the same records, and clearing
  // them sooner would hide the shot from the later slots.
  MultiClearFireRecords();
  if (Dedicated_server) DoDedicatedServerFrame();
}

// Traces a ray along the nose of each ship with a pending shot and notes the room it ends in. The
// server's own ship is included. A slot that is skipped keeps its former room, which matters only
// while a shot is pending.
void MultiComputeAimRooms() {
  for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
    if (!playing(slot) || Fire_records[slot].pending == 0) continue;
    const int objnum = Players[slot].objnum;
    if (objnum < 0 || objnum >= MAX_OBJECTS || Objects[objnum].type == OBJ_NONE) continue;
    const object& ship = Objects[objnum];
    // The request holds pointers to this point and to the ship's position, so both must live until
    // the search returns.
    const vector end = ship.pos + ship.orient.fvec * AIM_RAY_LENGTH;
    fvi_request req{};
    fvi_result res{};
    req.p0 = &ship.pos;
    req.p1 = &end;
    req.start_room = ship.room;
    req.radius = AIM_RAY_RADIUS;
    req.this_object = -1;
    req.flags = AIM_RAY_FLAGS;
    fvi_FindIntersection(&req, &res);
    Fire_aim_rooms[slot] = MultiAimRoom(res.end_room, res.hit_point);
  }
}

// Turns the end of a ray into a room number for the visibility test. Negative numbers pass
// through, and numbers above the room table become one past the highest room. An external room is
// replaced by the terrain cell under the point: column 3 of row 2 gives cell 3 + 2 * TERRAIN_SIZE.
int MultiAimRoom(int end_room, const vector& end) {
  if (end_room < 0) return end_room;
  if (end_room > Highest_room_index || end_room >= MAX_ROOMS) return Highest_room_index + 1;
  if (!(Room_table[end_room].flags & RF_EXTERNAL)) return end_room;
  // Rounds down rather than toward zero: a point half a cell left of the grid gives -1 and is
  // rejected, where a plain cast would give cell 0. The negated test below also rejects a
  // coordinate that is not a number.
  const float fx = std::floor(end.x / TERRAIN_CELL_SIZE);
  const float fz = std::floor(end.z / TERRAIN_CELL_SIZE);
  // The cell under the point, only when the point lies over the grid: a point at x < 0 would
  // otherwise name cell -1 with the terrain bit.
  if (!(fx >= 0 && fz >= 0 && fx < TERRAIN_SIZE && fz < TERRAIN_SIZE)) return -1;
  return MAKE_ROOMNUM(static_cast<int>(fx) + TERRAIN_SIZE * static_cast<int>(fz));
}

// Runs for each playing client on every frame and ignores visibility, which is judged only when
// the list is drained. An object refused by a full list gets another chance next frame if it is
// still moving.
void MultiQueueRobotPositions(int slot) {
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    const object& obj = Objects[i];
    if (!(obj.flags & OF_MOVING) || !MultiObjectNeedsPositionUpdates(&obj)) continue;
    queue_robot_pos(slot, obj.handle);
  }
}

bool MultiObjectVisibleToPlayer(int objnum, int slot) {
  if (objnum < 0 || objnum >= MAX_OBJECTS || slot < 0 || slot >= MAX_NET_PLAYERS) return false;
  int rooms[5];
  const int n = viewpoint_rooms(slot, rooms);
  return room_seen(Objects[objnum].room, rooms, n);
}

// Sends client c the players that are due and in sight, one datagram each. Without a shot, a
// player is due when its timer passes the client's interval. A pending shot makes it due at once,
// so that the shot does not wait for the next regular position.
void MultiSendClientPositions(int c) {
  const int me = MultiLocalSlot();
  int rooms[5];
  int n_rooms = -1;
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    // In a peer-to-peer game the server sends only its own position and leaves the other players
    // out.
    if ((Netgame.flags & NGF_PEER_TO_PEER) && i != me) continue;
    if (i == me && Dedicated_server) continue;
    const int objnum = Players[i].objnum;
    if (objnum < 0 || objnum >= MAX_OBJECTS || Objects[objnum].type != OBJ_PLAYER) continue;
    if (i != me) Position_timer[c][i] += Frametime;
    if (i == c) continue;
    if (!playing(i)) {
      // Sight is withdrawn in both directions, so neither report still names the pair while this
      // player is out of the game.
      Visible_players[i] &= ~(1u << c);
      Visible_players[c] &= ~(1u << i);
      continue;
    }
    const player_fire_record& fire = Fire_records[i];
    bool due = static_cast<double>(Position_timer[c][i]) >
               1.0 / static_cast<double>(NetPlayers[c].packets_per_second > 0 ? NetPlayers[c].packets_per_second : 1);
    // The rooms are worked out only when the first candidate needs them and then reused; -1 means
    // not yet done.
    if (n_rooms < 0) n_rooms = viewpoint_rooms(c, rooms);
    bool visible = i == me || room_seen(Objects[objnum].room, rooms, n_rooms);
    if (fire.pending != 0) {
      due = true;
      if (fire.battery < 10) {
        // For a battery below 10, a client that cannot see the shooter still gets the shot if it
        // can see the room aimed at. Higher numbers go to every client.
        for (int r = 0; r < n_rooms && !visible; r++) visible = BOACanSeeRoom(Fire_aim_rooms[i], rooms[r]);
      } else {
        visible = true;
      }
    }
    if (!due) continue;
    // Reset even when the player turns out not to be visible, so one who is out of sight is tested
    // again after a full interval and not on every frame. The server's own timer is left to
    // playing_client.
    if (i != me) Position_timer[c][i] = 0;
    if (!visible) {
      Visible_players[c] &= ~(1u << i);
      continue;
    }
    Visible_players[c] |= 1u << i;
    // Room for the three records at their largest: position, shot and guided missile. The last two
    // are added only when there is something to send.
    uint8_t data[MP_CLIENT_POSITION_ROT_LEN + MP_FIRE_PLAYER_WB_LEN + MP_GUIDED_POSITION_LEN];
    int len = MultiBuildClientPos(i, data);
    NetPlayers[c].position_bytes_sent += static_cast<uint32_t>(len);
    // Any pending value other than 0 hurries the position, but only the value 1 adds a fire record
    // behind it.
    if (fire.pending == 1) len += MultiBuildFireRecord(i, data + len);
    len += MultiBuildGuidedMissilePos(i, data + len);
    MultiSendDatagram(&NetPlayers[c].addr, data, len);
  }
}

// Keeps records whole: if the new one does not fit, the batch goes out first. With a limit of 507
// and 500 bytes waiting, a 20-byte record would make 520, so it starts the next batch. The copy
// relies on the flush having set the size back to 0.
void MultiAddToBatch(int slot, const uint8_t* record, int len) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS || len <= 0 || len > MULTI_BATCH_LIMIT) return;
  if (Multi_batch_size[slot] < 0 || Multi_batch_size[slot] + len > MULTI_BATCH_LIMIT) MultiFlushUnreliableBuffer(slot);
  memcpy(Multi_batch_buffer[slot] + Multi_batch_size[slot], record, static_cast<size_t>(len));
  Multi_batch_size[slot] += len;
}

namespace {

// One of the four lists of a robot update: each live entry that the client can see is sent (by
// send, which may add nothing) and loses its hidden mark; the others go stale. The list empties.
template <typename Send>
void drain_list(int c, uint32_t* list, int32_t* count, const char* problem, Send send) {
  for (int k = 0; k < *count; k++) {
    const uint32_t handle = list[k];
    const int objnum = static_cast<int>(handle & 0x7FF);
    // The object may have gone since it was queued. Comparing the full handle keeps an update from
    // being built for a newcomer in the same slot.
    if (objnum >= MAX_OBJECTS || Objects[objnum].handle != handle) {
      LOG_WARNING("%s", problem);
      continue;
    }
    if (MultiObjectVisibleToPlayer(objnum, c)) {
      send(objnum);
      clear_bit(g_hidden, objnum, c);
    } else {
      set_bit(g_stale, objnum, c);
    }
  }
  *count = 0;
}

// Turret records longer than a batch can never go out; each such object is logged once.
uint32_t g_oversize_logged[MAX_OBJECTS];

}  // namespace

// Drains the four lists, flushes what remains in the batch and only then looks at stale objects.
// That order matters: the drains set the stale marks, and the check puts handles back on the
// lists, which must already be empty.
void MultiDoServerRobotFrame(int c) {
  uint8_t record[11 + 4 * 256];
  drain_list(c, Robot_pos_list[c], &Num_robot_pos[c], "Caught handle objnum problem!",
             [&](int objnum) { MultiAddToBatch(c, record, MultiBuildRobotPos(objnum, record)); });
  // The list has just been emptied, so its bits go too. This must precede MultiCheckStaleObjects,
  // which sets bits again for the handles it queues.
  memset(g_robot_pos_slots[c], 0, sizeof g_robot_pos_slots[c]);
  drain_list(c, Anim_update_list[c], &Num_anim_updates[c], "Caught anim handle objnum problem!", [&](int objnum) {
    const int len = MultiBuildObjAnimUpdate(objnum, record);
    if (len > 0) MultiAddToBatch(c, record, len);
  });
  drain_list(c, Turret_update_list[c], &Num_turret_updates[c], "Caught turret handle objnum problem!", [&](int objnum) {
    const int len = MultiBuildTurretUpdate(objnum, record);
    if (len > MULTI_BATCH_LIMIT) {
      // Remembers the handle rather than a yes or no, so a different object that later takes the
      // slot is logged in its turn.
      if (g_oversize_logged[objnum] != Objects[objnum].handle) {
        g_oversize_logged[objnum] = Objects[objnum].handle;
        LOG_WARNING("Turret update of object %d (%d bytes) does not fit a batch", objnum, len);
      }
      return;
    }
    if (len > 0) MultiAddToBatch(c, record, len);
  });
  // Nothing is sent for this list. Draining it still matters, as it updates the stale and hidden
  // marks of its objects.
  drain_list(c, WB_anim_update_list[c], &Num_wb_anim_updates[c], "Caught wb anim handle objnum problem!", [](int) {});
  if (Multi_batch_size[c] >= 1) MultiFlushUnreliableBuffer(c);
  MultiCheckStaleObjects(c);
}

// Handles the objects whose updates client c missed. Say object 40 goes out of sight: the first
// pass hides it and queues it again. While it stays unseen, each drain marks it stale, but the
// hidden bit prevents a second message. Once it is seen, the drain sends its state and clears the
// hidden bit.
void MultiCheckStaleObjects(int c) {
  uint16_t hide[MAX_OBJECTS];
  int n = 0;
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    const object& obj = Objects[i];
    if (obj.type == OBJ_NONE) continue;
    // The masks are read directly below, so they must first be made to belong to the object now in
    // the slot.
    own_masks(i);
    if (!(g_stale[i] & (1u << c))) continue;
    if (MultiObjectNeedsPositionUpdates(&obj)) {
      if (!(g_hidden[i] & (1u << c))) {
        hide[n++] = static_cast<uint16_t>(i);
        g_hidden[i] |= 1u << c;
      }
      queue_robot_pos(c, obj.handle);
      // All the lists are refilled, not just the one that was missed, so that an object coming
      // back into view brings its animation and turret state along with its position.
      queue_handle(Anim_update_list[c], &Num_anim_updates[c], obj.handle);
      queue_handle(Turret_update_list[c], &Num_turret_updates[c], obj.handle);
      queue_handle(WB_anim_update_list[c], &Num_wb_anim_updates[c], obj.handle);
    }
    // Also cleared for an object that needs no position updates: it is neither hidden nor queued,
    // and its mark simply ends here.
    g_stale[i] &= ~(1u << c);
  }
  for (int at = 0; at < n; at += MULTI_HIDE_PER_PACKET)
    MultiSendHideObjects(c, hide + at, n - at < MULTI_HIDE_PER_PACKET ? n - at : MULTI_HIDE_PER_PACKET);
}

// ---- Queueing from the simulation ----

namespace {

template <typename Each>
void each_playing_client(Each each) {
  const int me = MultiLocalSlot();
  for (int s = 0; s < MAX_NET_PLAYERS; s++)
    if (s != me && playing(s)) each(s);
}

}  // namespace

void MultiQueueObjAnimUpdate(int objnum) {
  if (objnum < 0 || objnum >= MAX_OBJECTS) return;
  const uint32_t handle = Objects[objnum].handle;
  each_playing_client([&](int s) { queue_handle(Anim_update_list[s], &Num_anim_updates[s], handle); });
}

void MultiQueueTurretUpdate(int objnum) {
  if (objnum < 0 || objnum >= MAX_OBJECTS) return;
  const uint32_t handle = Objects[objnum].handle;
  each_playing_client([&](int s) { queue_handle(Turret_update_list[s], &Num_turret_updates[s], handle); });
}

void MultiAddWBAnimUpdate(int objnum) {
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  if (objnum < 0 || objnum >= MAX_OBJECTS) return;
  const uint32_t handle = Objects[objnum].handle;
  each_playing_client([&](int s) { queue_handle(WB_anim_update_list[s], &Num_wb_anim_updates[s], handle); });
}

// ---- MP_CUSTOM_DATA and MP_DLL_GAME_CALL ----

namespace {

// Packs a 3-byte header, a 4-byte length and the data, so 12 bytes of data make a 19-byte packet.
// A bad length or missing data sends nothing and tells the caller nothing.
void send_custom_data(int slot, const void* data, int len, bool urgent) {
  if (len < 0 || len > MULTI_CUSTOM_DATA_MAX || (len > 0 && !data)) return;
  uint8_t packet[7 + MULTI_CUSTOM_DATA_MAX];
  put_header(packet, MP_CUSTOM_DATA, len + 7);
  put_u32(packet + 3, static_cast<uint32_t>(len));
  if (len > 0) memcpy(packet + 7, data, static_cast<size_t>(len));
  MultiSendReliable(slot, packet, len + 7, urgent);
}

void do_custom_data(multi_reader& packet, int, const network_address*) {
  const int32_t len = packet.i32();
  if (!packet.ok()) return;
  // The length must be the rest of the packet exactly: a mismatch is a damaged or forged packet.
  if (len < 0 || len > MULTI_CUSTOM_DATA_MAX || len != packet.left()) return;
  uint8_t copy[MULTI_CUSTOM_DATA_MAX];
  packet.bytes(copy, len);
  if (!packet.ok() || !GameModuleLoaded()) return;
  DLLInfo.data = copy;
  DLLInfo.result = 0;
  CallGameDLL(GME_CUSTOM_DATA, &DLLInfo);
  // The data lies in a local buffer, so the module may use it only during the call. The pointer is
  // cleared before the buffer goes out of scope.
  DLLInfo.data = nullptr;
}

// Event codes whose packets carry values beyond the record's two numbers.
int event_extra_bytes(int event) {
  // Both the sender and the receiver take their layout from these sizes: 24 is a hit point and
  // normal, 40 adds speed, dot, room and face, and 8 is a new and an old room. A new size needs
  // code on both sides.
  switch (event) {
    case 1282:
    case 1546: return 24;
    case 1283:
    case 1300:
    case 1547:
    case 1575: return 8;
    case 1299:
    case 1574: return 40;
    default: return 0;
  }
}

// Object numbers differ between machines, so the server's number is looked up in the map and the
// local object's handle is returned. An unmapped number or an empty slot gives -1, which the
// module receives as no object.
int mapped_handle(int server_objnum) {
  if (server_objnum < 0 || server_objnum >= MULTI_MAX_OBJECTS) return -1;
  const uint16_t local = Server_object_map[server_objnum];
  if (local == MULTI_NO_OBJECT || local >= MAX_OBJECTS || Objects[local].type == OBJ_NONE) return -1;
  return static_cast<int>(Objects[local].handle);
}

void do_dll_game_call(multi_reader& packet, int, const network_address*) {
  const int event = packet.u16();
  const int subject = packet.i16();
  const int other = packet.i16();
  const uint8_t has_values = packet.u8();
  float float_value = 0;
  int32_t int_value = 0;
  // Ten values hold the largest tail, 40 bytes.
  float values[10] = {};
  const int extra = has_values ? event_extra_bytes(event) : 0;
  if (has_values) {
    float_value = packet.f32();
    int_value = packet.i32();
    for (int i = 0; i < extra / 4; i++) values[i] = packet.f32();
  }
  // Everything is read into locals first, so a packet that is too short or too long leaves DLLInfo
  // as it was.
  if (!packet.ok()) return;
  // The tail must be what the event carries, no more.
  if (packet.left() != 0 || has_values > 1) return;
  dllinfo& info = DLLInfo;
  info.subject_handle = mapped_handle(subject);
  info.other_handle = mapped_handle(other);
  info.float_value = float_value;
  info.int_value = int_value;
  // Rooms and faces travel as integers but were read as floats with the rest of the tail. Copying
  // the bytes recovers the integer, where a cast would convert the number.
  const auto as_int = [&](int i) {
    int32_t v;
    memcpy(&v, &values[i], 4);
    return v;
  };
  if (extra == 24 || extra == 40) {
    info.hit_point = vector{values[0], values[1], values[2]};
    info.hit_normal = vector{values[3], values[4], values[5]};
  }
  if (extra == 40) {
    info.hit_speed = values[6];
    info.hit_dot = values[7];
    info.hit_room = as_int(8);
    info.hit_face = as_int(9);
  }
  if (extra == 8) {
    info.new_room = as_int(0);
    info.old_room = as_int(1);
  }
  if (!GameModuleLoaded()) return;
  info.result = 0;
  CallGameDLL(event, &info);
}

}  // namespace

void MultiServerSendCustomData(int slot, const void* data, int len) {
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  // The module's data goes out as urgent from the server, while the client's own sends do not.
  send_custom_data(slot, data, len, true);
}

void MultiClientSendCustomData(const void* data, int len) {
  if (server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  // A client passes its own slot, since that slot holds its connection to the server.
  send_custom_data(MultiLocalSlot(), data, len, false);
}

// Sends a module event to one slot, or to all with -1; the own slot is refused. Without info the
// packet has 10 bytes and with it 18, to which the event's tail adds 8, 24 or 40.
void MultiSendDLLGameCall(int event, int subject, int other, int destination, const dllinfo* info) {
  const int me = MultiLocalSlot();
  if (destination == me || destination < -1 || destination >= MAX_NET_PLAYERS) return;
  // Exactly the largest packet: 10 fixed bytes, 8 for the two numbers and a 40-byte tail. A longer
  // tail in event_extra_bytes would need a larger buffer.
  uint8_t data[58];
  put_u16(data + 3, static_cast<uint16_t>(event));
  put_u16(data + 5, static_cast<uint16_t>(static_cast<int16_t>(subject)));
  put_u16(data + 7, static_cast<uint16_t>(static_cast<int16_t>(other)));
  int len = 10;
  data[9] = info ? 1 : 0;
  if (info) {
    put_f32(data + 10, info->float_value);
    put_u32(data + 14, static_cast<uint32_t>(info->int_value));
    len = 18;
    const int extra = event_extra_bytes(event);
    if (extra == 24 || extra == 40) {
      const float v[6] = {info->hit_point.x,  info->hit_point.y,  info->hit_point.z,
                          info->hit_normal.x, info->hit_normal.y, info->hit_normal.z};
      for (float f : v) {
        put_f32(data + len, f);
        len += 4;
      }
    }
    if (extra == 40) {
      put_f32(data + len, info->hit_speed);
      put_f32(data + len + 4, info->hit_dot);
      put_u32(data + len + 8, static_cast<uint32_t>(info->hit_room));
      put_u32(data + len + 12, static_cast<uint32_t>(info->hit_face));
      len += 16;
    }
    if (extra == 8) {
      put_u32(data + len, static_cast<uint32_t>(info->new_room));
      put_u32(data + len + 4, static_cast<uint32_t>(info->old_room));
      len += 8;
    }
  }
  // Written last because the header holds the full length, which is known only after the tail.
  put_header(data, MP_DLL_GAME_CALL, len);
  if (destination == -1)
    MultiSendToAllExcept(-1, data, len, JOIN_WAIT_OBJECTS, false);
  else
    MultiSendReliable(destination, data, len, false);
}

// Must be called before such packets can reach their handlers. Neither handler tests the role, so
// the same pair serves a server and a client.
void MultiInstallModuleDataHandlers() {
  MultiSetPacketHandler(MP_CUSTOM_DATA, do_custom_data);
  MultiSetPacketHandler(MP_DLL_GAME_CALL, do_dll_game_call);
}
