// Being the server: the start that takes slot 0, the listen check that turns each accepted
// reliable connection into a slot, the sweep of clients whose connection closed or went silent,
// dropping one client, and closing the network side of a game.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/dedicated.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "menus/pilot.h"
#include "multiplayer/multi_file_transfer.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_position.h"
#include "net/directplay.h"
#include "net/networking.h"
#include "objects/object.h"
#include "platform/args.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "services/game_module.h"
#include "services/server.h"
#include "sound/audio_taunt.h"
#include "tables/ship.h"
#include "ui/ui_system.h"
#include "view/view_objects.h"

namespace {

constexpr float DEFAULT_TAUNT_DELAY = 5.0f;
// Silence allowed before a client is dropped: while it is introduced or leaving, and in the game.
constexpr float JOINING_SILENCE_SECONDS = 150.0f;
constexpr float PLAYING_SILENCE_SECONDS = 10.0f;
// A client whose connection has heard nothing at all this long is gone, whatever it is doing: a
// live one sends a heartbeat every 2 s even while it loads a level or shows the results, so 12 s
// allows five lost in a row and still frees the slot before a waiting player gives up.
constexpr float DEAD_CONNECTION_SECONDS = 12.0f;
// A connected client sends something every 2 s; one silent longer that asks about the game again is
// a new process at the same address and port.
constexpr float REPLACED_SILENCE_SECONDS = 5.0f;
// Slots one address may hold: a few players behind one router, never a whole server.
constexpr int SLOTS_PER_ADDRESS = 4;

bool usable(uint64_t socket) { return socket != 0 && socket != RELIABLE_NO_SOCKET; }

void copy_cut(char* field, size_t size, const char* text) {
  const size_t n = strnlen(text, size - 1);
  memcpy(field, text, n);
  field[n] = 0;
}

// "-audiotauntdelay": the value after blanks and tabs, read without the locale; 0, a value that is
// no finite number or text that is no number gives the default.
float taunt_delay_from_args() {
  const int at = FindArg("-audiotauntdelay");
  if (!at) return DEFAULT_TAUNT_DELAY;
  const char* text = GetArgValue(at);
  while (*text == ' ' || *text == '\t') text++;
  float value = 0;
  const char* end = text + strlen(text);
  const auto result = std::from_chars(text, end, value, std::chars_format::general);
  if (result.ec != std::errc() || !std::isfinite(value) || value == 0) return DEFAULT_TAUNT_DELAY;
  return value;
}

// "Connection lost (NAME)" on the HUD and the dedicated server's console; a player who has not
// yet told its callsign is named by its address. A player in the game is not named here:
// MultiDisconnectPlayer says that it left, and one leave gets one line.
void announce_lost(int slot) {
  if (NetPlayers[slot].join_state == JOIN_PLAYING) return;
  char name[CALLSIGN_LEN + 1] = {};
  memcpy(name, Players[slot].callsign, CALLSIGN_LEN);
  char address[32] = "?";
  if (!name[0]) nw_FormatAddress(&NetPlayers[slot].addr, address);
  AddHUDMessage("%s (%s)", TableText(890, "Connection lost"), name[0] ? name : address);
}

}  // namespace

void MultiStartServer(void*, char* module_name, int teams) {
  MultiInstallJoinHandlers();
  MultiResetAnswerLimit();
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    NetPlayers[i] = netplayer{};
    NetPlayers[i].pilot_picture = 0xFFFF;
    Multi_batch_size[i] = 0;
    Multi_additional_damage[i] = 0;
    // No ship keeps a logo of an earlier game.
    PlayerSetCustomTexture(i, nullptr);
  }
  MultiResetServerFrameTables();
  char logo[64] = {}, t1[64] = {}, t2[64] = {}, t3[64] = {}, t4[64] = {};
  uint16_t picture = 0xFFFF;
  Current_pilot.get_multiplayer_data(logo, t1, t2, &picture, t3, t4);
  const int me = Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0;
  netplayer& local = NetPlayers[me];
  local.next_custom_file = 255;
  copy_cut(local.logo_file, sizeof local.logo_file, logo);
  copy_cut(local.taunt_file1, sizeof local.taunt_file1, t1);
  copy_cut(local.taunt_file2, sizeof local.taunt_file2, t2);
  copy_cut(local.taunt_file3, sizeof local.taunt_file3, t3);
  copy_cut(local.taunt_file4, sizeof local.taunt_file4, t4);
  if (local.logo_file[0]) PlayerSetCustomTexture(me, local.logo_file);
  if (me != 0) NetPlayers[0] = local;

  Player_num = 0;
  NetPlayers[0].flags = NPF_CONNECTED | NPF_SERVER;
  if (module_name) {
    const size_t n = strlen(module_name);
    if (n >= 4 && strcmp(module_name + n - 4, ".ksm") == 0) module_name[n - 4] = 0;
  }
  NetPlayers[0].join_state = JOIN_NONE;
  Netgame.local_role = LR_SERVER;
  Netgame.version = MULTI_VERSION;
  GameModeFlags = 4;

  const float delay = taunt_delay_from_args();
  if (FindArg("-audiotauntdelay")) LOG_INFO("MULTI: Setting audio taunt delay time to %.2f seconds", delay);
  taunt_SetDelay(delay);

  char name[CALLSIGN_LEN] = {};
  Current_pilot.get_name(name, sizeof name);
  memcpy(Players[0].callsign, name, sizeof name);
  NetPlayers[0].pilot_picture = picture;
  char wanted[64] = {};
  Current_pilot.get_ship(wanted, sizeof wanted);
  const int ship = FindShipName(wanted);
  Players[0].ship_index = ship < 0 ? 0 : ship;

  copy_cut(Game_module_name, sizeof Game_module_name, module_name ? module_name : "");
  Game_module_teams = teams;
  MultiFlushIncoming();

  // The game's random numbers start from the clock's whole seconds (demos and the clients replay
  // them from here); greeting ids do not come from them.
  const uint32_t t = static_cast<uint32_t>(static_cast<int32_t>(timer_GetSeconds()));
  const uint32_t s1 = t * 214013u + 2531011u;
  const uint32_t s2 = s1 * 214013u + 2531011u;
  game_srand(static_cast<int>(s2));
  // The server query hosts the game; the dedicated server's idle time counts from here; the
  // ships' values start the level digest clients are checked against.
  gspy_StartGame();
  Last_network_activity = timer_GetSeconds();
  for (int i = 0; i < MAX_SHIPS; i++)
    if (Ships[i].used) MultiAddShipToDigest(i);
}

int CheckMissionForScript(const char* mission, const char* module_name, int requested_teams) {
  const char* module = module_name ? module_name : "";
  char requirements[GAME_REQUIREMENTS_BUFFER] = {};
  if (GetDLLRequirements(module, requirements) < 0) return -1;
  const int mission_teams = MissionGetKeywords(mission, requirements);
  if (mission_teams == -1) {
    const char* text = TableText(807, "This mission cannot be played with this game type.");
    if (!Dedicated_server) {
      DoMessageBox(module, text, MBOX_OK);
      return -1;
    }
    PrintDedicatedMessage("%s\n", text);
  }
  // The module's preferred and largest team counts; a module that plays no teams plays one.
  int low = 1, high = 1;
  game_module_info info;
  if (GetDLLGameInfo(module, &info)) {
    bool team_game = false;
    low = GameModuleTeams(info, &team_game, &high);
    if (!team_game) low = high = 1;
  }
  if (low > mission_teams) {
    LOG_INFO("This multiplayer game requires more teams than the mission supports!");
    return -1;
  }
  high = std::min(high, mission_teams);
  // With no choice to make the module's own count is played (a mission without team keywords
  // counts 32 teams, more than any module plays).
  if (low == high) return low;
  if (Dedicated_server) {
    if (requested_teams >= low && requested_teams <= high) return requested_teams;
    PrintDedicatedMessage(TableFormat(754, "d", "That number of teams is not allowed; playing with %d."), low);
    PrintDedicatedMessage("\n");
    return low;
  }
  char title[128];
  snprintf(title, sizeof title, "%s %s (%d - %d)", TableText(752, "Number of teams for"), module, low, high);
  for (;;) {
    char entry[5];
    snprintf(entry, sizeof entry, "%d", low);
    if (!DoEditDialog(title, entry, 4)) return -1;
    int teams = 0;
    const char* end = entry + strlen(entry);
    const auto parsed = std::from_chars(entry, end, teams);
    if (parsed.ec == std::errc() && parsed.ptr == end && teams >= low && teams <= high) return teams;
    DoMessageBox(module, TableFormat(560, "", "That is not an allowed number of teams."), MBOX_OK);
  }
}

void MultiSendConnectionAccepted(int slot, uint64_t socket, const network_address* peer) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS || !peer) return;
  LOG_DEBUG("Sending connection accepted packet to slot %d!", slot);
  netplayer& p = NetPlayers[slot];
  p.reliable_socket = socket;
  // The transport reports the peer's port exactly as its datagrams carry it: the address is kept.
  p.addr = *peer;
  p.flags = NPF_CONNECTED;
  p.join_state = JOIN_LEVEL_INFO;
  Players[slot].flags = 0;
  Players[slot].rank_points = -1.0f;
  p.last_packet_time = timer_GetSeconds();
  p.greeting_id = MultiNewGreetingId();

  uint8_t data[MULTI_HEADER_LEN + 2 + 3 * 33 + 10];
  int pos = MULTI_HEADER_LEN;
  multi_wire::put_u16(data + pos, Netgame.version);
  pos += 2;
  const size_t m = strnlen(Netgame.mission, sizeof Netgame.mission - 1) + 1;
  LOG_DEBUG("Sending netgame mission %s with length of %d!", Netgame.mission, static_cast<int>(m));
  for (const char* text : {static_cast<const char*>(Netgame.mission), static_cast<const char*>(Netgame.name),
                           static_cast<const char*>(Netgame.module_name)}) {
    const size_t n = strnlen(text, 31) + 1;
    data[pos++] = static_cast<uint8_t>(n);
    memcpy(data + pos, text, n - 1);
    data[pos + n - 1] = 0;
    pos += static_cast<int>(n);
  }
  data[pos++] = static_cast<uint8_t>(slot);
  data[pos++] = Netgame.packets_per_second;
  multi_wire::put_u32(data + pos, p.greeting_id);
  multi_wire::put_u32(data + pos + 4, Netgame.flags);
  pos += 8;
  multi_wire::put_header(data, MP_CONNECTION_ACCEPTED, pos);
  MultiSendReliable(slot, data, pos, false);
}

void MultiCheckListen() {
  network_address peer{};
  const int socket = MultiJoinCheckListen(&peer);
  if (socket == -1) return;
  // The ask-to-join answer counts the same, but a connection need not have asked.
  int connected = 0, same_address = 0;
  for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
    const netplayer& p = NetPlayers[slot];
    if (!(p.flags & NPF_CONNECTED)) continue;
    connected++;
    if (slot != Player_num && p.addr.connection_type == peer.connection_type && p.addr.address == peer.address)
      same_address++;
  }
  if (connected >= static_cast<int>(Netgame.max_players) || same_address >= SLOTS_PER_ADDRESS) {
    LOG_INFO("Refused a connection: %s.",
             same_address >= SLOTS_PER_ADDRESS ? "its address holds enough slots" : "the game is full");
    MultiJoinCloseSocket(static_cast<uint64_t>(static_cast<uint32_t>(socket)));
    return;
  }
  for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
    if (slot == Player_num || (NetPlayers[slot].flags & NPF_CONNECTED)) continue;
    MultiSendConnectionAccepted(slot, static_cast<uint64_t>(static_cast<uint32_t>(socket)), &peer);
    return;
  }
  LOG_INFO("Got accept on my listen socket, but no free slots. Closing socket.");
  MultiJoinCloseSocket(static_cast<uint64_t>(static_cast<uint32_t>(socket)));
}

void MultiDisconnectDeadPlayers() {
  const float now = timer_GetSeconds();
  for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
    const netplayer& p = NetPlayers[slot];
    if (slot == Player_num || !(p.flags & NPF_CONNECTED)) continue;
    if (!MultiJoinSocketUp(p.reliable_socket)) {
      LOG_INFO("Disconnecting player %d because the reliable socket closed.", slot);
      announce_lost(slot);
      MultiDisconnectPlayer(slot);
      continue;
    }
    const float silent = now - p.last_packet_time;
    if (silent > DEAD_CONNECTION_SECONDS && MultiJoinSocketSilence(p.reliable_socket) > DEAD_CONNECTION_SECONDS) {
      LOG_INFO("Disconnecting player %d: nothing heard for %.0f seconds.", slot,
               static_cast<double>(DEAD_CONNECTION_SECONDS));
      announce_lost(slot);
      MultiDisconnectPlayer(slot);
      continue;
    }
    if (p.join_state < JOIN_GAME_TIME || p.join_state == JOIN_LEAVING) {
      if (silent > JOINING_SILENCE_SECONDS) {
        LOG_INFO("Too long...disconnecting player %d.  Last packet time=%f Sequence=%d", slot, silent, p.join_state);
        MultiDisconnectPlayer(slot);
      }
    } else if (silent > PLAYING_SILENCE_SECONDS) {
      LOG_INFO("8sec disconnecting player %d. Last packet time=%f Sequence=%d", slot, silent, p.join_state);
      MultiDisconnectPlayer(slot);
    }
  }
}

bool MultiDropReplacedPlayer(int slot) {
  if (slot <= 0 || slot >= MAX_NET_PLAYERS || slot == Player_num || !(NetPlayers[slot].flags & NPF_CONNECTED))
    return false;
  if (MultiJoinSocketSilence(NetPlayers[slot].reliable_socket) <= REPLACED_SILENCE_SECONDS) return false;
  LOG_INFO("Disconnecting player %d: a new game asks from its address.", slot);
  announce_lost(slot);
  MultiDisconnectPlayer(slot);
  return true;
}

void MultiDeletePlayerMarkers(int slot) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object& o = Objects[i];
    if (o.type == OBJ_MARKER && (o.id == 2 * slot || o.id == 2 * slot + 1)) o.flags |= 0x1000002;
  }
}

void MultiSendDisconnect(int slot) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  if (Tracked_game) NetPlayers[slot].flags |= NPF_TRACKER_LEFT;
  uint8_t data[4];
  multi_wire::put_header(data, MP_DISCONNECT, 4);
  data[3] = static_cast<uint8_t>(slot);
  for (int i = 0; i < MAX_NET_PLAYERS; i++)
    if (i != Player_num && i != slot && (NetPlayers[i].flags & NPF_CONNECTED)) MultiSendReliable(i, data, 4, false);
}

void MultiDisconnectPlayer(int slot) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  if (GameModuleLoaded()) {
    const int objnum = Players[slot].objnum;
    const int32_t handle = objnum >= 0 && objnum < MAX_OBJECTS ? static_cast<int32_t>(Objects[objnum].handle) : -1;
    DLLInfo.subject_handle = handle;
    DLLInfo.other_handle = handle;
    CallGameDLL(GME_PLAYER_LEFT, &DLLInfo);
  }
  netplayer& p = NetPlayers[slot];
  if (!(p.flags & NPF_CONNECTED)) {
    LOG_INFO("Trying to disconnect a non-existant player!");
    return;
  }
  char callsign[CALLSIGN_LEN + 1] = {};
  memcpy(callsign, Players[slot].callsign, CALLSIGN_LEN);
  LOG_INFO("Disconnecting player %d (%s)...", slot, callsign);
  MultiCancelFileTransfer(slot);
  if (usable(p.reliable_socket)) MultiJoinCloseSocket(p.reliable_socket);
  p.reliable_socket = 0;
  if (p.join_state == JOIN_PLAYING) {
    // Only the slot's own ship: a disconnect must never make the server leave its game, as turning
    // a ship that is not the slot's into a placeholder would.
    const int objnum = Players[slot].objnum;
    if (objnum >= 0 && objnum < MAX_OBJECTS && Objects[objnum].type == OBJ_PLAYER && Objects[objnum].id == slot) {
      PlayerSpewInventory(&Objects[objnum], true, true);
      MultiDisablePlayerObject(slot);
    }
    AddHUDMessage("%s", FormatTableText(TableText(247, nullptr), "%s has left the game.", callsign).c_str());
  }
  p.flags &= ~static_cast<uint32_t>(NPF_CONNECTED);
  p.greeting_id = 0;
  MultiClearGuidebot(slot);
  MultiDeletePlayerMarkers(slot);
  MultiSendDisconnect(slot);
  Players[slot].flags = 0;
}

namespace {
// A second of the reliable layer's own work (receive callbacks and resends), 10 ms apart.
void pump_reliable_layer() {
  for (int i = 0; i < 100; i++) {
    if (!Use_DirectPlay) {
      nw_DoReceiveCallbacks();
      nw_ReliableResend();
    }
    timer_SleepMs(10);
  }
}
}  // namespace

void MultiCloseGame() {
  LOG_DEBUG("Multi close game!");
  if (!(GameModeFlags & 0x4)) {
    LOG_DEBUG("Not network game!");
    return;
  }
  // About a second for the reliable layer to deliver what the leave sent (the server's quit, a
  // client's leave): the messages wait in the connections until the layer's resend pass sends them,
  // and closing a connection drops what it still holds.
  pump_reliable_layer();
  const int me = Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0;
  if (Netgame.local_role == LR_SERVER) {
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++)
      if (slot != me && (NetPlayers[slot].flags & NPF_CONNECTED)) MultiDisconnectPlayer(slot);
    // About a second for the reliable layer to deliver the disconnections.
    pump_reliable_layer();
    NetPlayers[me].flags &= ~static_cast<uint32_t>(NPF_CONNECTED);
    MultiFlushIncoming();
  } else if (NetPlayers[me].flags & NPF_CONNECTED) {
    MultiFlushIncoming();
    if (usable(NetPlayers[me].reliable_socket)) MultiJoinCloseSocket(NetPlayers[me].reliable_socket);
    NetPlayers[me].reliable_socket = 0;
    NetPlayers[me].flags &= ~static_cast<uint32_t>(NPF_CONNECTED);
  }
  if (Netgame.local_role != LR_SERVER) {
    // The server's slot and the other players' go with the game. Player_num becomes 0 below, the
    // server's slot on a client: left connected, it would count this machine as still in a game,
    // and every game or mission information answer (Info, the mission check) would be dropped.
    for (netplayer& p : NetPlayers) p.flags &= ~static_cast<uint32_t>(NPF_CONNECTED);
  }
  // No file of a transfer that will never end is left open or half written.
  for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) MultiDropFileTransfer(slot);
  GameModeFlags &= ~0x24;
  Player_num = 0;
}
