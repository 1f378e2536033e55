// Leaving a network game and ending a level for everybody: the one leave routine of both sides,
// the messages that tell the others (a client's leave, the server's quit, a dropped slot), the
// server's level end that moves the clients on and cancels the joins still running, and the
// handlers of those messages.
#include <cstring>
#include <string>
#include <utility>
#include <unistd.h>

#include "common/dedicated.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "multiplayer/multi_file_transfer.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "net/directplay.h"
#include "net/networking.h"
#include "objects/object.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "services/connection_module.h"
#include "services/game_module.h"
#include "services/server.h"
#include "ui/ui_system.h"
#include "view/view_objects.h"

namespace {

// The sequencer states a level end leads to.
constexpr int SEQUENCER_LEVEL_WON = 6;
constexpr int SEQUENCER_RESTART_LEVEL = 7;
constexpr int FUNCTION_MAIN_MENU = 5;
constexpr int PUMP_ROUNDS = 10;
constexpr int PUMP_STEP_MS = 100;

// Set while MultiLeaveGame runs: a leave that a packet read inside it would start does nothing.
bool g_leaving = false;
// What the main menu tells the player about the game just left (empty: nothing).
std::string g_leave_notice;

int local_slot() { return Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0; }

bool usable(uint64_t socket) { return socket != 0 && socket != RELIABLE_NO_SOCKET; }

std::string callsign_of(int slot) {
  char name[CALLSIGN_LEN + 1] = {};
  memcpy(name, Players[slot].callsign, CALLSIGN_LEN);
  return name;
}

void send_header_only(int slot, uint8_t type, bool urgent) {
  uint8_t data[MULTI_HEADER_LEN];
  multi_wire::put_header(data, type, MULTI_HEADER_LEN);
  MultiSendReliable(slot, data, MULTI_HEADER_LEN, urgent);
}

// The reliable layer's work while the main thread waits for the level-end messages to leave.
void pump_network() {
  for (int i = 0; i < PUMP_ROUNDS; i++) {
    if (!Use_DirectPlay) {
      nw_DoReceiveCallbacks();
      nw_ReliableResend();
    }
    timer_SleepMs(PUMP_STEP_MS);
  }
}

void raise_event(int event) {
  if (!GameModuleLoaded()) return;
  DLLInfo.result = 0;
  CallGameDLL(event, &DLLInfo);
}

void score_event_left(int slot) {
  if (NetworkGame() && !MultiScoreEventsDisabled()) MultiSendScoreEventLeft(slot);
}

// A player who leaves or was dropped: announced in game, the ship a placeholder, the slot free.
void player_gone(int slot, int text, const char* fallback) {
  netplayer& p = NetPlayers[slot];
  if (p.join_state == JOIN_PLAYING) {
    AddHUDMessage("%s", FormatTableText(TableText(text, nullptr), fallback, callsign_of(slot).c_str()).c_str());
    MultiDisablePlayerObject(slot);
  }
  p.flags &= ~static_cast<uint32_t>(NPF_CONNECTED);
  p.greeting_id = 0;
}

// MP_DISCONNECT: the server dropped a player.
void do_disconnect(multi_reader& packet, int, const network_address*) {
  const int s = packet.slot();
  if (!packet.ok() || Netgame.local_role == LR_SERVER) return;
  if (NetPlayers[s].flags & NPF_CONNECTED) {
    MultiDropFileTransfer(s);
    player_gone(s, 149, "%s has been disconnected.");
  } else {
    LOG_DEBUG("Got a disconnect from a non-connected player!");
  }
  score_event_left(s);
}

// MP_SERVER_QUIT: the server closes the game.
void do_server_quit(multi_reader&, int, const network_address*) {
  if (Netgame.local_role == LR_SERVER) return;
  for (int i = 0; i < MAX_NET_PLAYERS; i++) MultiDropFileTransfer(i);
  LOG_DEBUG("Server quitting!");
  MultiLeaveWithNotice(TableText(148, "The server has quit."));
}

// MP_LEAVE_GAME: a client leaves (on the server from that client, on a client relayed).
void do_leave_game(multi_reader& packet, int sender, const network_address*) {
  LOG_DEBUG("In MultiDoLeaveGame!");
  const int s = packet.slot();
  if (!packet.ok()) return;
  const bool server = Netgame.local_role == LR_SERVER;
  // A client speaks only for itself.
  if (server && s != sender) return;
  netplayer& p = NetPlayers[s];
  const bool was_playing = (p.flags & NPF_CONNECTED) && p.join_state == JOIN_PLAYING;
  if (p.flags & NPF_CONNECTED) {
    if (p.join_state == JOIN_PLAYING) Players[s].flags = 0;
    player_gone(s, 147, "%s has left the game.");
  } else {
    LOG_DEBUG("Got a leave game from a non-connected player!");
  }
  MultiCancelFileTransfer(s);
  if (server) {
    MultiClearGuidebot(s);
    MultiDeletePlayerMarkers(s);
    const int objnum = Players[s].objnum;
    const int32_t handle = objnum >= 0 && objnum < MAX_OBJECTS ? static_cast<int32_t>(Objects[objnum].handle) : -1;
    DLLInfo.subject_handle = handle;
    DLLInfo.other_handle = handle;
    raise_event(GME_PLAYER_LEFT);
    if (was_playing && objnum >= 0 && objnum < MAX_OBJECTS && Objects[objnum].type != OBJ_NONE)
      PlayerSpewInventory(&Objects[objnum], true, true);
    uint8_t relay[4];
    multi_wire::put_header(relay, MP_LEAVE_GAME, 4);
    relay[3] = static_cast<uint8_t>(s);
    MultiSendToAllExcept(s, relay, 4, JOIN_BUILDINGS, true);
    if (usable(p.reliable_socket)) MultiJoinCloseSocket(p.reliable_socket);
    p.reliable_socket = 0;
    if (Tracked_game) p.flags |= NPF_TRACKER_LEFT;
  }
  score_event_left(s);
}

// MP_LEVEL_ENDED: the server ended the level; this client follows.
void do_level_ended(multi_reader& packet, int, const network_address*) {
  const int success = packet.u8();
  int next = packet.u8();
  if (!packet.ok() || Netgame.local_role == LR_SERVER) return;
  if (next == 0 || next > Current_mission.num_levels) next = -1;
  Next_level = next;
  LOG_DEBUG("Doing level ended!  Next level=%d", Next_level);
  SetSequencerState(success ? SEQUENCER_LEVEL_WON : SEQUENCER_RESTART_LEVEL);
  NetPlayers[local_slot()].join_state = JOIN_LEAVING;
  UI_abort_flag = 1;
  Network_level_ended = true;
  raise_event(GME_LEVEL_ENDED);
  DLLMultiCall(MULTI_CALL_LEVEL_ENDED);
  MultiSendScoreEventLevelEnd();
}

// MP_JOIN_CANCELLED: the level ended while this client was still joining.
void do_join_cancelled(multi_reader&, int, const network_address*) {
  if (Netgame.local_role == LR_SERVER) return;
  MultiShowMessage(TableText(577, "The server has cancelled your join."));
  MultiShowMessage(TableText(578, "The level ended before you could enter it."));
  timer_SleepMs(3000);
  MultiLeaveGame();
  SetFunctionMode(FUNCTION_MAIN_MENU);
}

}  // namespace

void MultiSendLeaveGame() {
  LOG_DEBUG("Sending leave game!");
  const int me = local_slot();
  if (Netgame.local_role == LR_SERVER) {
    MultiShowMessage(TableText(146, "The server is closing the game."));
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
      const netplayer& p = NetPlayers[i];
      if (i == me || !(p.flags & NPF_CONNECTED) || p.join_state < JOIN_BUILDINGS || p.join_state == JOIN_LEAVING)
        continue;
      send_header_only(i, MP_SERVER_QUIT, true);
    }
    return;
  }
  uint8_t data[4];
  multi_wire::put_header(data, MP_LEAVE_GAME, 4);
  data[3] = static_cast<uint8_t>(me);
  MultiSendReliable(me, data, 4, false);
}

void MultiLeaveGame() {
  MultiLevelReport("leave");
  // A quit and a leave request can arrive in one read: the second finds the game already left.
  if (g_leaving || !NetworkGame()) return;
  g_leaving = true;
  LOG_DEBUG("I'm leaving the netgame!");
  raise_event(GME_LEAVING);
  const int me = local_slot();
  const bool server = Netgame.local_role == LR_SERVER;
  if (Players[me].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)) EndPlayerDeath(me);
  UI_abort_flag = 1;
  MultiSendLeaveGame();
  DLLMultiCall(MULTI_CALL_LEVEL_ENDED);
  // The final scores go before the close: once the game is closed, score events are off.
  MultiSendScoreEventLevelEnd();
  MultiCloseGame();
  SetFunctionMode(FUNCTION_MAIN_MENU);
  // Heartbeats and query answers stop with the hosted game.
  if (server) gspy_EndGame();
  NetPlayers[me].flags &= ~static_cast<uint32_t>(NPF_CONNECTED);
  g_leaving = false;
}

void MultiLeaveWithNotice(const char* text) {
  const char* shown = text ? text : "";
  LOG_INFO("Leaving the game: %s", shown);
  MultiShowMessage(shown);
  MultiLeaveGame();
  // The player reads the text in the main menu's box, so nothing waits here; and a game that the
  // server ended is not one to go back to through the connection's dialog.
  g_leave_notice = shown;
  Multi_game_ready = 0;
}

std::string MultiTakeLeaveNotice() { return std::exchange(g_leave_notice, std::string()); }

void MultiEndLevel() {
  MultiLevelReport("end level");
  if (Netgame.local_role != LR_SERVER) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  SetSequencerState(SEQUENCER_LEVEL_WON);
  PrintDedicatedMessage("%s\n", TableText(579, "The level has ended."));
  UI_abort_flag = 1;
}

void MultiSendLevelEnded(int outcome, int next_level) {
  MultiLevelReport("level ended");
  if (Netgame.local_role != LR_SERVER) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  LOG_DEBUG("Sending level ended!");
  const int me = local_slot();
  uint8_t ended[5];
  multi_wire::put_header(ended, MP_LEVEL_ENDED, 5);
  ended[3] = static_cast<uint8_t>(outcome);
  ended[4] = static_cast<uint8_t>(next_level);
  // The slots told to move on: they, and only they, wait for the next level.
  bool moved_on[MAX_NET_PLAYERS] = {};
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    const netplayer& p = NetPlayers[i];
    if (i == me || !(p.flags & NPF_CONNECTED) || p.join_state < JOIN_WAIT_OBJECTS || p.join_state == JOIN_LEAVING)
      continue;
    MultiSendReliable(i, ended, 5, true);
    moved_on[i] = true;
  }
  bool cancelled = false;
  for (int i = 1; i < MAX_NET_PLAYERS; i++) {
    const netplayer& p = NetPlayers[i];
    if (i == me || !(p.flags & NPF_CONNECTED) || p.join_state >= JOIN_WAIT_OBJECTS) continue;
    send_header_only(i, MP_JOIN_CANCELLED, true);
    cancelled = true;
  }
  if (cancelled) pump_network();
  for (int i = 1; i < MAX_NET_PLAYERS; i++) {
    netplayer& p = NetPlayers[i];
    if (i == me || !(p.flags & NPF_CONNECTED) || p.join_state >= JOIN_WAIT_OBJECTS) continue;
    if (usable(p.reliable_socket)) MultiJoinCloseSocket(p.reliable_socket);
    p.reliable_socket = 0;
    p.flags &= ~static_cast<uint32_t>(NPF_CONNECTED);
  }
  NetPlayers[me].join_state = JOIN_LEAVING;
  SetSequencerState(outcome ? SEQUENCER_LEVEL_WON : SEQUENCER_RESTART_LEVEL);
  for (int i = 0; i < MAX_NET_PLAYERS; i++)
    if (moved_on[i] && (NetPlayers[i].flags & NPF_CONNECTED)) NetPlayers[i].join_state = JOIN_LEVEL_INFO;
  pump_network();
}

void MultiInstallLeaveHandlers() {
  MultiSetPacketHandler(MP_DISCONNECT, do_disconnect);
  MultiSetPacketHandler(MP_SERVER_QUIT, do_server_quit);
  MultiSetPacketHandler(MP_LEAVE_GAME, do_leave_game);
  MultiSetPacketHandler(MP_LEVEL_ENDED, do_level_ended);
  MultiSetPacketHandler(MP_JOIN_CANCELLED, do_join_cancelled);
}
