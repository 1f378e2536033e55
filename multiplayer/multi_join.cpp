// The join road on both sides: a client asks by datagram, opens the reliable connection, is
// accepted into a slot, says it is ready and learns the level; the server answers each step. Also
// the mission-information exchange and the limit on answers to machines outside the game.
#include "multiplayer/multi_join.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/random.h>

#include "common/dedicated.h"
#include "files/cfile.h"
#include "files/hog2.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "multiplayer/multi_gamelist.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_position.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "menus/guidebot_menu.h"
#include "menus/pilot.h"
#include "net/networking.h"
#include "platform/args.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "platform/winmain.h"
#include "player/player.h"
#include "services/game_module.h"
#include "tables/ship.h"

// MultiAskToJoin sets this to -1 before its first ask, and do_join_response fills it from inside
// the receive loop, so the loop conditions test it again after each packet.
int Join_response_code = -1;
// The sign keeps "accepted" apart from "nothing yet": code 0 is stored as 1, and a refusal with
// code 3 as -3, which MultiWaitForLevelInfo turns back into 3.
int Level_info_result = 0;
bool Heartbeat_seen = false;
multi_mission_download Mission_download_info;
int Mission_info_received = 0;
int32_t Multi_join_cancelled = 0;
bool multi_accept_state = true;
bool Tracked_game = false;

namespace {

// "FindFreeSlot returned -1!" reaches the screen at most this often; every time is logged.
constexpr float FREE_SLOT_NOTICE_SECONDS = 10.0f;

// All pointers null means the real transport. Each wrapper below tests only its own pointer, so a
// test may replace some calls and leave the others real.
multi_join_calls g_calls{};
// Starts far in the past so that the first notice passes the interval test however early it comes.
float g_last_free_slot_notice = -1.0e9f;

// Two values mean "no connection": 0, written when a slot gives its connection up, and
// RELIABLE_NO_SOCKET, the value TryToJoinServer starts from. Test both before reading from a slot.
bool usable(uint64_t socket) { return socket != 0 && socket != RELIABLE_NO_SOCKET; }

// A peer's text read whole (up to 255 bytes), so that a name longer than its field is seen as such
// instead of silently cut.
void read_long_text(multi_reader& r, char (&out)[256]) { r.text(out, sizeof out); }

// Copies at most size - 1 bytes and then ends the text, so an 8-byte field keeps 7 characters. The
// size must be at least 1, as size - 1 would wrap around for 0.
void copy_cut(char* field, size_t size, const char* text) {
  const size_t n = strnlen(text, size - 1);
  memcpy(field, text, n);
  field[n] = 0;
}

// The connection of a fresh join was accepted and its level information is not in yet: that wait
// has the join's own limit. Waiting for the next level of a game already joined follows the
// server's heartbeats instead, as a server on its results screen may keep it waiting longer.
bool g_joining = false;
// Escape ended the last join wait.
bool g_join_cancelled = false;

// Goes out as a plain datagram that may be lost; nothing is repeated here, because the client asks
// again while it has no answer.
void send_join_response(const network_address* to, int code) {
  uint8_t data[4];
  multi_wire::put_header(data, MP_JOIN_RESPONSE, 4);
  data[3] = static_cast<uint8_t>(code);
  MultiSendDatagram(to, data, 4);
}

}  // namespace

// A guessable greeting id would let a forged greeting take a slot's datagram address.
uint32_t MultiNewGreetingId() {
  // Goes round again when the call was interrupted, came back short or produced 0, so the id
  // returned is never 0.
  for (;;) {
    uint32_t id = 0;
    const ssize_t got = getrandom(&id, sizeof id, 0);
    if (got == static_cast<ssize_t>(sizeof id) && id != 0) return id;
    if (got < 0 && errno != EINTR) {
      // No kernel randomness: the steady clock's nanoseconds still beat a counter from whole seconds.
      id = static_cast<uint32_t>(timer_GetMicroseconds() * 2654435761u);
      if (id != 0) return id;
    }
  }
}

namespace {

// Counts the whole table, slot 0 included, so the comparison with max_players takes in the
// server's own slot when it is flagged connected.
int connected_slots() {
  int n = 0;
  for (const netplayer& p : NetPlayers)
    if (p.flags & NPF_CONNECTED) n++;
  return n;
}

// A slot with a tracker flag is passed over even when nobody is connected in it, so a game below
// max_players can still have no free slot.
int first_free_slot() {
  for (int i = 0; i < MAX_NET_PLAYERS; i++)
    if (!(NetPlayers[i].flags & (NPF_CONNECTED | NPF_TRACKER_ID | NPF_TRACKER_LEFT))) return i;
  return -1;
}

// ---- Handlers ----

void do_ask_to_join(multi_reader&, int, const network_address* from) {
  // The allowance is taken before anything else because refusals are answers too. An asker over
  // the limit gets no reply at all, not even a refusal.
  if (!MultiAnswerAllowed(from->address)) return;
  if (Netgame.local_role != LR_SERVER || !multi_accept_state) {
    send_join_response(from, JOIN_ANSWER_NOT_SERVER);
    return;
  }
  // The game module may refuse the joiner: it sees a copy of the address through DLLInfo.data, and
  // any result other than 0 is a veto. The pointer is cleared afterwards because the copy goes out
  // of scope with this block.
  if (GameModuleLoaded()) {
    network_address asking = *from;
    DLLInfo.data = &asking;
    DLLInfo.int_value = 0;
    CallGameDLL(GME_JOIN_REQUEST, &DLLInfo);
    DLLInfo.data = nullptr;
    if (DLLInfo.result != 0) {
      send_join_response(from, JOIN_ANSWER_MODULE_VETO);
      return;
    }
  }
  if (connected_slots() >= static_cast<int>(Netgame.max_players)) {
    send_join_response(from, JOIN_ANSWER_FULL);
    return;
  }
  const int slot = first_free_slot();
  // Slot 0 belongs to the server's own player, so it is treated like -1. No answer is sent in this
  // case, and the client goes on asking until its attempts run out.
  if (slot <= 0) {
    LOG_WARNING("FindFreeSlot returned -1!");
    const float now = timer_GetSeconds();
    if (now - g_last_free_slot_notice >= FREE_SLOT_NOTICE_SECONDS) {
      g_last_free_slot_notice = now;
      MultiShowMessage("FindFreeSlot returned -1!");
    }
    return;
  }
  if (Players[slot].start_room == -1) {
    send_join_response(from, JOIN_ANSWER_NO_START);
    return;
  }
  LOG_DEBUG("Sending OK to join!");
  // An OK reserves nothing: the slot's flags stay as they were, and the client still has to open
  // its reliable connection.
  send_join_response(from, JOIN_ANSWER_OK);
}

void do_join_response(multi_reader& r, int, const network_address*) {
  const int code = r.u8();
  // A packet too short to hold the code leaves -1 in place, so the asking loop carries on.
  if (r.ok()) Join_response_code = code;
}

// Runs on the client inside MultiPollForConnectionAccepted. All fields are read and checked before
// any global changes, so a short packet or another version leaves the client as it was, and the
// poll runs on to its time limit.
void do_connection_accepted(multi_reader& r, int, const network_address*) {
  const int version = r.u16();
  char mission[256], name[256], module[256];
  read_long_text(r, mission);
  read_long_text(r, name);
  read_long_text(r, module);
  const int slot = r.slot();
  const int pps = r.u8();
  const uint32_t greeting = r.u32();
  const uint32_t flags = r.u32();
  if (!r.ok()) return;
  if (version != MULTI_VERSION) {
    LOG_DEBUG("Client and server code versions don't match.  Do an update!");
    return;
  }
  LOG_DEBUG("Client/server versions match.");
  // The mission becomes a file this machine opens, the module a library it loads.
  if (!MultiBareName(mission) || (module[0] && !MultiBareName(module))) {
    LOG_WARNING("The server named a mission or game module that is no bare file name; leaving");
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  copy_cut(Netgame.mission, sizeof Netgame.mission, mission);
  // A mission that does not load is only logged; the join goes on with the server's mission name
  // in Netgame.
  if (MultiJoinLoadMission(Netgame.mission))
    LOG_DEBUG("Using mission %s...", Netgame.mission);
  else
    LOG_DEBUG("We don't have this mission: %s!", Netgame.mission);
  copy_cut(Netgame.name, sizeof Netgame.name, name);
  copy_cut(Netgame.module_name, sizeof Netgame.module_name, module);
  copy_cut(Game_module_name, sizeof Game_module_name, module);

  // Until now the client kept its own data in a provisional slot, with 0 standing in for a
  // Player_num out of range. Callsign and record are copied out first, then written to the slot
  // the server assigned, which may be the same one.
  const int old = Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0;
  char callsign[sizeof Players[0].callsign];
  memcpy(callsign, Players[old].callsign, sizeof callsign);
  const netplayer record = NetPlayers[old];
  Player_num = slot;
  LOG_DEBUG("Server tells me that my player num is %d!", slot);
  memcpy(Players[slot].callsign, callsign, sizeof callsign);
  NetPlayers[slot] = record;
  // Assigned, not added, so no earlier flag survives. This is the sign that
  // MultiPollForConnectionAccepted and TryToJoinServer look for.
  NetPlayers[slot].flags = NPF_CONNECTED;
  // The connection moved with the record. If the client was in slot 0 and is given slot 3, slot 3
  // now holds it and slot 0 must not name it as well.
  if (slot != old) NetPlayers[old].reliable_socket = 0;

  Netgame.packets_per_second = static_cast<uint8_t>(pps);
  LOG_DEBUG("Server is sending %d packets per second", pps);
  LOG_DEBUG((flags & NGF_PEER_TO_PEER) ? "Using Peer/Peer model" : "Using Client/Server model");
  // The server decides the flags; smoothing alone can be added by this machine's command line.
  Netgame.flags = flags | (FindArg("-usesmoothing") ? static_cast<uint32_t>(NGF_SMOOTHING) : 0u);
  // Read and cleared by the next MultiWaitForLevelInfo, which then uses the join's shorter limit
  // once.
  g_joining = true;
  MultiSendGreetings(greeting);
}

// Answers each copy of the message, since the client repeats it until level information arrives.
// The slot named in the packet must be the one it came in on, or the packet is dropped.
void do_ready_for_level(multi_reader& r, int slot, const network_address*) {
  const int named = r.slot();
  char ship[41];
  r.text(ship, sizeof ship);
  if (!r.ok() || named != slot) return;
  const int index = FindShipName(ship);
  // The client sends the ship by name and it is looked up in this machine's table; an unknown name
  // becomes ship 0.
  Players[slot].ship_index = index < 0 ? 0 : index;
  MultiSendLevelInfo(slot);
  NetPlayers[slot].join_state = JOIN_MY_INFO;
}

void do_level_info(multi_reader& r, int, const network_address*) {
  const int code = r.u8();
  const int level = r.u8();
  const int difficulty = r.u8();
  if (!r.ok()) return;
  // A level the mission lacks is a damaged answer: nothing of it is taken, and the wait asks again.
  if (code == 0 && (level < 1 || level > Current_mission.num_levels)) {
    LOG_WARNING("Server sent level %d of %d", level, Current_mission.num_levels);
    return;
  }
  if (code == 0) {
    Current_mission.cur_level = level;
    // Difficulty runs from 0 to 4. Anything higher becomes 2, so 4 stays 4 and 7 turns into 2.
    Netgame.difficulty = static_cast<uint8_t>(difficulty > 4 ? 2 : difficulty);
  }
  Level_info_result = code == 0 ? 1 : -code;
}

// The last step of the client's join: the slot counts as playing, its position byte counts start
// from zero, and the player stands at the start position before the server is told of the entry.
void do_done_world_states(multi_reader&, int, const network_address*) {
  if (Player_num < 0 || Player_num >= MAX_NET_PLAYERS) return;
  netplayer& me = NetPlayers[Player_num];
  me.join_state = JOIN_PLAYING;
  me.position_bytes_sent = 0;
  me.position_bytes_received = 0;
  PlayerMoveToStartPos(Player_num, Players[Player_num].start_index);
  MultiSendEnteringGame();
}

void do_mission_info_request(multi_reader&, int, const network_address* from) {
  // A mission whose archive holds "clang.wav" is not to be handed out: its server keeps silent.
  if (Current_mission.hog) {
    if (CFILE* marker = cf_OpenFileInLibrary("clang.wav", Current_mission.hog)) {
      cf_Close(marker);
      return;
    }
  }
  uint8_t data[MULTI_MISSION_INFO_LIMIT];
  int pos = 0;
  MultiStartPacket(MP_MISSION_INFO, data, &pos);
  // The length counts the closing zero: a name of 5 letters is sent as length 6, the 5 letters and
  // a 0.
  const size_t n = strnlen(Netgame.mission, sizeof Netgame.mission - 1) + 1;
  data[pos++] = static_cast<uint8_t>(n);
  memcpy(data + pos, Netgame.mission, n - 1);
  data[pos + n - 1] = 0;
  pos += static_cast<int>(n);
  // The count is fixed at MULTI_MISSION_URLS. An unused address still takes its place, as length 1
  // and a lone zero.
  data[pos++] = MULTI_MISSION_URLS;
  for (const char* url : Current_mission.msn_urls) {
    const size_t len = strnlen(url, MSN_URL_LEN - 1) + 1;
    // Gives up the whole answer instead of sending part of the list. At position 400 an address of
    // 105 bytes ends at 507 and fits; one of 106 would reach 508 and nothing is sent.
    if (pos + 2 + static_cast<int>(len) >= MULTI_MISSION_INFO_LIMIT) return;
    multi_wire::put_u16(data + pos, static_cast<uint16_t>(len));
    memcpy(data + pos + 2, url, len - 1);
    data[pos + 2 + len - 1] = 0;
    pos += 2 + static_cast<int>(len);
  }
  // Charged only once the answer is complete, so a request that ends in silence above uses none of
  // the address's allowance.
  if (!MultiAnswerAllowed(from->address)) return;
  MultiEndPacket(static_cast<uint16_t>(pos), data, 0);
  MultiSendDatagram(from, data, pos);
}

void do_mission_info(multi_reader& r, int, const network_address*) {
  // Filled locally and stored only at the end, so a damaged or refused answer leaves the earlier
  // Mission_download_info whole.
  multi_mission_download info{};
  char mission[256];
  read_long_text(r, mission);
  const int count = r.u8();
  for (int i = 0; i < count && r.ok(); i++) {
    const int len = r.u16();
    // A length that points past the packet marks the reader as short, and the check after the loop
    // then drops the entire answer.
    if (len > r.left()) {
      r.short_read = true;
      break;
    }
    // Addresses beyond the fifth are stepped over but not kept. One of 400 bytes is cut to its
    // first 299 plus a zero.
    if (i < MULTI_MISSION_URLS && len > 0) {
      const int keep = len < MULTI_URL_LEN - 1 ? len : MULTI_URL_LEN - 1;
      memcpy(info.urls[i], r.data + r.pos, static_cast<size_t>(keep));
      info.urls[i][keep] = 0;
    }
    // Moves on by the length sent, not the length kept; otherwise the next address would be read
    // from the middle of a cut one.
    r.pos += len;
  }
  if (!r.ok()) return;
  // The mission-download step opens the file by this name.
  if (!MultiBareName(mission)) {
    LOG_WARNING("Mission information names no bare file name; ignored");
    return;
  }
  copy_cut(info.mission, sizeof info.mission, mission);
  Mission_download_info = info;
  Mission_info_received = 1;
}

}  // namespace

// ---- Shared within the folder ----

void MultiJoinWaitStep() {
  // A test's step replaces everything below, the sleep included, so a test can run the wait loops
  // without real delays.
  if (g_calls.wait_step) {
    g_calls.wait_step();
    return;
  }
  timer_SleepMs(5);
  ddio_PumpEvents();
  if (ks_StopRequested()) ks_Quit();
}

namespace {

// A join wait starts: an Escape pressed before it does not end it.
void start_join_wait() {
  g_join_cancelled = false;
  // Called for its effect alone: reading the count uses up the presses made so far, and the result
  // is dropped.
  ddio_GetKeyDownCount(KEY_ESC);
}

// After a wait step: true once Escape was pressed during the wait.
bool join_wait_cancelled() {
  // Once set, the flag holds until the next start_join_wait, so fail_join and
  // MultiWaitForLevelInfo can still ask about it after the wait is over.
  if (!g_join_cancelled && ddio_GetKeyDownCount(KEY_ESC) > 0) {
    LOG_DEBUG("The player cancelled the join.");
    g_join_cancelled = true;
    // The press ended the wait; left queued it would also close the box that tells of it.
    while (ddio_PeekKey() == KEY_ESC) ddio_PopKey();
  }
  return g_join_cancelled;
}

// The connection handshake's wait: the transport calls it between its rounds.
bool connect_keep_waiting() {
  MultiJoinWaitStep();
  return !join_wait_cancelled();
}

constexpr const char* JOIN_CANCELLED_TEXT = "Joining was cancelled.";

// Ends a failed join: it says why (that it was cancelled, when the player pressed Escape), on the
// screen and in the log, sets the word connection modules read, and leaves the line up a moment.
bool fail_join(const char* text) {
  // Callers pass the reason as they see it, which after an Escape would be "no response" or the
  // like; the cancel text takes its place. The result is always false, so a caller can return this
  // call directly.
  if (g_join_cancelled) text = JOIN_CANCELLED_TEXT;
  LOG_INFO("Not joined: %s", text);
  if (Dedicated_server)
    PrintDedicatedMessage("%s\n", text);
  else
    MultiShowMessage(text);
  Multi_join_cancelled = g_join_cancelled ? 1 : 0;
  timer_SleepMs(2000);
  return false;
}

}  // namespace

bool MultiJoinLoadMission(const char* name) {
  return g_calls.load_mission ? g_calls.load_mission(name) : LoadMission(name);
}

int MultiJoinCheckListen(network_address* peer) {
  return g_calls.check_listen ? g_calls.check_listen(peer) : nw_CheckListenSocket(peer);
}

bool MultiJoinSocketUp(uint64_t socket) {
  // The real check takes a 32-bit socket number, hence the cast; a test's call gets the full 64
  // bits.
  return g_calls.socket_up ? g_calls.socket_up(socket) != 0 : nw_CheckReliableSocket(static_cast<int32_t>(socket)) != 0;
}

float MultiJoinSocketSilence(uint64_t socket) {
  // Test transports keep no clock of their own: their connections are never silent.
  if (g_calls.socket_up || socket == 0 || socket == RELIABLE_NO_SOCKET) return 0;
  return nw_ReliableSilence(socket);
}

void MultiJoinCloseSocket(uint64_t socket) {
  if (g_calls.close_socket) {
    g_calls.close_socket(socket);
    return;
  }
  // Only this function's copy of the number is handed over, so the caller's variable and the slot
  // record keep the old value. Callers must clear the record themselves, as TryToJoinServer does.
  nw_CloseSocket(&socket);
}

// ---- Public ----

void MultiInstallTestJoinTransport(const multi_join_calls* calls) { g_calls = calls ? *calls : multi_join_calls{}; }

// The text is cut to fit size. An unusable buffer is left alone, and a code without a sentence of
// its own is shown by number.
void MultiJoinAnswerText(int code, char* out, int size) {
  if (!out || size < 1) return;
  const char* known = nullptr;
  switch (code) {
    case JOIN_ANSWER_NOT_SERVER: known = TableText(157, "The server is not accepting players now."); break;
    case JOIN_ANSWER_MODULE_VETO: known = TableText(158, "The game refused to let you join."); break;
    case JOIN_ANSWER_NO_START: known = TableText(159, "The level has no start position for you."); break;
    case JOIN_ANSWER_FULL: known = TableText(160, "The game is full."); break;
    default: break;
  }
  if (known)
    snprintf(out, static_cast<size_t>(size), "%s", known);
  else
    snprintf(out, static_cast<size_t>(size), "The server refused to let you join (code %d).", code);
}

bool MultiBareName(const char* name) {
  if (!name || !name[0]) return false;
  // Looks at no more than 32 bytes: a name of 31 characters passes and one of 32 is refused before
  // the searches below run over it.
  const size_t n = strnlen(name, MULTI_BARE_NAME_MAX + 1);
  if (n > MULTI_BARE_NAME_MAX) return false;
  // "level1.mn3" passes; "a/b", "c:x" and "..x" do not. Single dots are allowed because file
  // endings need them.
  return !strpbrk(name, "/\\:") && !strstr(name, "..");
}

// While this is off, do_ask_to_join gives a server's joiners the same code as a machine that is no
// server.
void MultiSetAcceptState(bool accept) {
  multi_accept_state = accept;
  LOG_DEBUG("Setting multi_accept_state to %s.", accept ? "true" : "false");
}

void MultiSetServerAddress(const network_address* server) {
  if (server) Netgame.server_address = *server;
}

void MultiStartClient(const char* module_name) {
  MultiInstallJoinHandlers();
  // Overwrites the slot records without closing anything, so connections of an earlier game must
  // be closed before this call.
  for (netplayer& p : NetPlayers) p = netplayer{};
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    Multi_additional_damage[i] = 0;
    Multi_batch_size[i] = 0;
    for (float& t : Position_timer[i]) t = 0;
  }
  MultiResetMoveHistory();
  Have_gametime = false;
  Ammo_report_timer = 0;
  Custom_files_enabled = !FindArg("-nomultibmp");
  // Player_num may still be out of range here, and slot 0 then serves as the local slot until the
  // server assigns one.
  const int me = Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0;
  char name[sizeof Players[0].callsign] = {};
  Current_pilot.get_name(name, sizeof name);
  memcpy(Players[me].callsign, name, sizeof name);
  GameModeFlags = 4;
  Netgame.local_role = LR_CLIENT;
  copy_cut(Game_module_name, sizeof Game_module_name, module_name ? module_name : "");
  // An acceptance left over from an earlier join must not give the next level wait the short join
  // limit.
  g_joining = false;
}

bool MultiAskToJoin(const network_address* server) {
  if (!server) return false;
  MultiInstallJoinHandlers();
  Netgame.server_address = *server;
  Join_response_code = -1;
  uint8_t ask[MULTI_HEADER_LEN];
  multi_wire::put_header(ask, MP_ASK_TO_JOIN, MULTI_HEADER_LEN);
  uint8_t buffer[MULTI_RECEIVE_BUFFER];
  start_join_wait();
  // Five asks with 2 s each make at most about 10 s. Datagrams can be lost either way, which is
  // why the question is repeated; the first answer of any code ends all loops.
  for (int attempt = 0; attempt < 5 && Join_response_code == -1; attempt++) {
    MultiSendDatagram(server, ask, MULTI_HEADER_LEN);
    const float start = timer_GetSeconds();
    while (Join_response_code == -1 && timer_GetSeconds() - start < 2.0f) {
      network_address from{};
      int n;
      while (Join_response_code == -1 && (n = nw_Receive(buffer, &from)) > 0) {
        const network_address sender = from;
        // The -1 says that the packet belongs to no slot. The join answer reaches
        // Join_response_code through do_join_response during this call.
        MultiProcessBigData(buffer, n, &sender, -1);
      }
      if (Join_response_code != -1) break;
      MultiJoinWaitStep();
      // Leaves Join_response_code at -1, so the caller takes its "no response" branch, where
      // fail_join puts the cancel text instead.
      if (join_wait_cancelled()) return false;
    }
  }
  return Join_response_code == JOIN_ANSWER_OK;
}

// Runs the steps in order: clear old custom files, ask, connect, wait to be accepted. Each failure
// after the null check leaves through fail_join, which shows the reason and sets
// Multi_join_cancelled.
bool TryToJoinServer(const network_address* server) {
  Multi_join_cancelled = 0;
  if (!server) return false;
  MultiShowMessage(TableText(582, "Connecting to the server..."));
  NetPlayers[0].addr = *server;
  char logo[64] = {}, t1[64] = {}, t2[64] = {}, t3[64] = {}, t4[64] = {};
  uint16_t picture = 0xFFFF;
  Current_pilot.get_multiplayer_data(logo, t1, t2, &picture, t3, t4);
  // Custom files and textures of every slot go first, so nobody in the new game appears with the
  // logo of an earlier one; the pilot's own are set afterwards.
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    netplayer& p = NetPlayers[i];
    p.transfer_state = 0;
    p.logo_file[0] = p.taunt_file1[0] = p.taunt_file2[0] = p.taunt_file3[0] = p.taunt_file4[0] = 0;
    p.next_custom_file = 0;
    PlayerSetCustomTexture(i, nullptr);
  }
  const int me = Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0;
  netplayer& local = NetPlayers[me];
  copy_cut(local.logo_file, sizeof local.logo_file, logo);
  copy_cut(local.taunt_file1, sizeof local.taunt_file1, t1);
  copy_cut(local.taunt_file2, sizeof local.taunt_file2, t2);
  copy_cut(local.taunt_file3, sizeof local.taunt_file3, t3);
  copy_cut(local.taunt_file4, sizeof local.taunt_file4, t4);
  if (local.logo_file[0]) PlayerSetCustomTexture(me, local.logo_file);

  if (!MultiAskToJoin(server)) {
    if (Join_response_code == -1) return fail_join(TableText(153, "No response from the server."));
    char text[256];
    MultiJoinAnswerText(Join_response_code, text, sizeof text);
    return fail_join(text);
  }
  LOG_DEBUG("Server says it is ok to join!");
  uint64_t socket = RELIABLE_NO_SOCKET;
  network_address target = *server;
  // Each stage starts a wait of its own, so an Escape counts only for the stage in which it is
  // pressed.
  start_join_wait();
  nw_ConnectToServerWithin(&socket, &target, MULTI_JOIN_STEP_SECONDS, connect_keep_waiting);
  if (!usable(socket)) {
    LOG_DEBUG("nw_ConnectToServer says it can't find a good socket!");
    return fail_join("The server did not open a connection.");
  }
  // Must be stored before the poll, which reads from the local slot's record and would otherwise
  // find no connection there.
  NetPlayers[me].reliable_socket = socket;
  Netgame.server_address = *server;
  LOG_DEBUG("Client mode set! Polling...");
  MultiPollForConnectionAccepted();
  // Read again because do_connection_accepted may have changed Player_num during the poll; the
  // slot in "me" can be out of date.
  const int now_me = Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0;
  if (NetPlayers[now_me].flags & NPF_CONNECTED) {
    char address[32] = "?";
    nw_FormatAddress(server, address);
    LOG_INFO("Joined the game at %s in slot %d.", address, now_me);
    return true;
  }
  LOG_DEBUG("Couldn't join game for some reason!");
  // The close does not touch the records, so both the slot used before and the current one are
  // cleared and neither names a closed connection.
  MultiJoinCloseSocket(socket);
  NetPlayers[now_me].reliable_socket = 0;
  NetPlayers[me].reliable_socket = 0;
  return fail_join("The server did not accept the connection.");
}

void MultiPollForConnectionAccepted() {
  uint8_t buffer[MULTI_RECEIVE_BUFFER];
  const float start = timer_GetSeconds();
  start_join_wait();
  while (timer_GetSeconds() - start < 10.0f) {
    // Taken afresh each round, as handling a packet can move this machine to another slot.
    const int me = Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0;
    if (NetPlayers[me].flags & NPF_CONNECTED) return;
    nw_PumpNetwork();
    int n;
    while (usable(NetPlayers[me].reliable_socket) &&
           (n = nw_ReceiveReliable(NetPlayers[me].reliable_socket, buffer)) > 0) {
      const network_address server = Netgame.server_address;
      MultiProcessBigData(buffer, n, &server, me);
      // The acceptance moved the connection to the new slot, so the old slot has nothing more to
      // read; the test below then looks at the new one.
      if (Player_num != me) break;
    }
    const int after = Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0;
    if (NetPlayers[after].flags & NPF_CONNECTED) return;
    MultiJoinWaitStep();
    if (join_wait_cancelled()) return;
  }
  LOG_DEBUG("Couldn't get a connection_accepted packet for some reason!");
}

void MultiSendReadyForLevel() {
  LOG_DEBUG("Sending ready for level!");
  char wanted[64] = {};
  Current_pilot.get_ship(wanted, sizeof wanted);
  // A pilot whose ship is unknown here flies ship 0, so a valid name is sent in any case.
  int ship = FindShipName(wanted);
  if (ship < 0) ship = 0;
  const char* name = Ships[ship].name;
  const size_t n = strnlen(name, sizeof Ships[ship].name - 1) + 1;
  // Three header bytes, slot, length and the name with its zero: 5 + n bytes at most, with room to
  // spare. A name of 4 letters gives n = 5 and a packet of 10.
  uint8_t data[8 + sizeof Ships[0].name];
  data[3] = static_cast<uint8_t>(Player_num);
  data[4] = static_cast<uint8_t>(n);
  memcpy(data + 5, name, n - 1);
  data[5 + n - 1] = 0;
  const int len = 5 + static_cast<int>(n);
  multi_wire::put_header(data, MP_READY_FOR_LEVEL, len);
  MultiSendReliable(Player_num, data, len, false);
}

void MultiSendLevelInfo(int slot) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  uint8_t data[6];
  multi_wire::put_header(data, MP_LEVEL_INFO, 6);
  // Level and difficulty are sent with a refusal too, but the client takes them only with code 0.
  data[3] = Netgame.local_role != LR_SERVER  ? JOIN_ANSWER_NOT_SERVER
            : Players[slot].start_room == -1 ? JOIN_ANSWER_NO_START
                                             : JOIN_ANSWER_OK;
  data[4] = static_cast<uint8_t>(Current_mission.cur_level);
  data[5] = Netgame.difficulty;
  LOG_DEBUG("Sending current mission level %d!", Current_mission.cur_level);
  MultiSendReliable(slot, data, 6, false);
}

bool MultiWaitForLevelInfo() {
  MultiShowMessage(TableText(154, "Waiting for the level information..."));
  const int me = Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0;
  NetPlayers[me].join_state = JOIN_LEVEL_INFO;
  Level_info_result = 0;
  Heartbeat_seen = false;
  // Taken and cleared at once, so only the first wait after an acceptance has the join's limit;
  // later waits use the heartbeat rule.
  const bool joining = g_joining;
  g_joining = false;
  start_join_wait();
  // Sent after the old result is cleared; clearing later could wipe out the answer to this very
  // message.
  MultiSendReadyForLevel();
  const float start = timer_GetSeconds();
  float last_sign = start;
  float last_ready = start;
  uint8_t buffer[MULTI_RECEIVE_BUFFER];
  int code = 0;
  for (;;) {
    const float now = timer_GetSeconds();
    // A join ends after 30 s flat. Otherwise the wait ends 60 s after the last heartbeat, or 300 s
    // after the start even if heartbeats go on: with a last one at 50 s it ends at 110 s.
    if (joining ? now - start >= MULTI_JOIN_STEP_SECONDS : now - last_sign >= 60.0f || now - start >= 300.0f) break;
    if (Level_info_result > 0) {
      Level_info_result = 0;
      return true;
    }
    if (Level_info_result < 0) {
      code = -Level_info_result;
      break;
    }
    // The server answers every repeat, so a lost or damaged answer costs one round.
    if (now - last_ready >= MULTI_READY_AGAIN_SECONDS) {
      last_ready = now;
      MultiSendReadyForLevel();
    }
    int n;
    while (usable(NetPlayers[me].reliable_socket) && MultiJoinSocketUp(NetPlayers[me].reliable_socket) &&
           (n = nw_ReceiveReliable(NetPlayers[me].reliable_socket, buffer)) > 0) {
      const network_address server = Netgame.server_address;
      MultiProcessBigData(buffer, n, &server, me);
    }
    network_address from{};
    while ((n = nw_Receive(buffer, &from)) > 0) {
      // Only heartbeats matter among the datagrams during this wait; all others are read and
      // dropped.
      if (buffer[0] != MP_HEARTBEAT) continue;
      LOG_DEBUG("Got a heart beat from the server.");
      Heartbeat_seen = true;
    }
    if (Heartbeat_seen) {
      Heartbeat_seen = false;
      last_sign = timer_GetSeconds();
    }
    // With an answer in, goes straight back to the tests at the top, without a sleep or a look at
    // Escape.
    if (Level_info_result != 0) continue;
    MultiJoinWaitStep();
    if (join_wait_cancelled()) break;
  }
  char text[256];
  // The cancel comes first because code is still 0 after an Escape and would read as a missing
  // answer.
  if (g_join_cancelled)
    snprintf(text, sizeof text, "%s", JOIN_CANCELLED_TEXT);
  else if (code == 0)
    snprintf(text, sizeof text, "%s", TableText(155, "No level information arrived from the server."));
  else
    MultiJoinAnswerText(code, text, sizeof text);
  MultiLeaveWithNotice(text);
  return false;
}

// ---- The answer limit ----

namespace {
multi_answer_limit g_info_answers(MULTI_ANSWERS_PER_ADDRESS);
}  // namespace

void multi_answer_limit::clear() {
  for (entry& a : table_) a = entry{};
  in_all_ = 0;
}

// The -1 matches no running second, so the next allow starts counting afresh.
void multi_answer_limit::reset() {
  clear();
  second_ = -1;
}

// Counts by whole clock seconds, not over a sliding span: four answers late in one second and four
// early in the next all pass. Refused requests are not counted.
bool multi_answer_limit::allow(uint32_t ip) {
  const int64_t second = timer_GetMilliseconds() / 1000;
  if (second != second_) {
    clear();
    second_ = second;
  }
  if (in_all_ >= MULTI_ANSWERS_IN_ALL) return false;
  // More addresses than the table holds cannot occur within the limit in all.
  const uint32_t h = ip * 2654435761u;
  // Searches onward from the hashed place, wrapping at the table's end. Entries are never removed
  // singly, so the first unused one proves that the address has had no answer this second.
  for (int probe = 0; probe < TABLE; probe++) {
    entry& a = table_[(h + static_cast<uint32_t>(probe)) % TABLE];
    if (!a.used) {
      a = {ip, 1, true};
      in_all_++;
      return true;
    }
    if (a.ip != ip) continue;
    // With a limit of 4 the fourth answer raises the count to 4 and the fifth is refused.
    if (a.count >= per_address_) return false;
    a.count++;
    in_all_++;
    return true;
  }
  return false;
}

void MultiResetAnswerLimit() {
  g_last_free_slot_notice = -1.0e9f;
  g_info_answers.reset();
  MultiResetPlayerListLimit();
}

bool MultiAnswerAllowed(uint32_t ip) { return g_info_answers.allow(ip); }

// ---- Handlers ----

void MultiInstallJoinHandlers() {
  // Client and server handlers are installed together whatever the role, so the code behind them
  // must check it, as do_ask_to_join and MultiSendLevelInfo do. MultiStartClient and
  // MultiAskToJoin both call this, so it has to bear repetition.
  MultiSetPacketHandler(MP_CONNECTION_ACCEPTED, do_connection_accepted);
  MultiSetPacketHandler(MP_ASK_TO_JOIN, do_ask_to_join);
  MultiSetPacketHandler(MP_JOIN_RESPONSE, do_join_response);
  MultiSetPacketHandler(MP_READY_FOR_LEVEL, do_ready_for_level);
  MultiSetPacketHandler(MP_LEVEL_INFO, do_level_info);
  MultiSetPacketHandler(MP_DONE_WORLD_STATES, do_done_world_states);
  MultiSetPacketHandler(MP_MISSION_INFO_REQUEST, do_mission_info_request);
  MultiSetPacketHandler(MP_MISSION_INFO, do_mission_info);
  MultiInstallGameListHandlers();
  MultiInstallLevelHandlers();
  MultiInstallJoinServiceHandlers();
  MultiInstallPositionHandlers();
  MultiInstallGuidebotHandlers();
}
