// The game list: requests for game information, the server's answers and the browsing client's
// list of up to 100 servers, refreshed by their answers and pruned when they fall silent.
#include "multiplayer/multi_gamelist.h"

#include <cmath>
#include <cstring>

#include "common/dedicated.h"
#include "game/game_calls.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_packets.h"
#include "net/networking.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"

// Keeps the browsing client's table of servers and answers other machines that ask about the game
// run here. A request carries the asker's clock; the server echoes those bytes beside its game
// details, and the asker turns them into a ping and adds or refreshes an entry. Answers are
// handled while ask drains the waiting datagrams, so the table can change during a poll. Entries
// below Num_network_games are live, and their order is not stable, so a reader should follow an
// entry by its handle. Player lists take a separate path: a request records the address asked, and
// an answer is copied only while a buffer is set and the sender matches.
network_game Network_games[MAX_NETWORK_GAMES];
int Num_network_games = 0;
bool Game_list_changed = false;
uint32_t Game_list_handle_counter = 1;
char* Player_list_buffer = nullptr;
bool Player_list_arrived = false;

namespace {

// The answer's four texts: name, mission, mission title, module.
constexpr int GAME_INFO_TEXTS = 4;

// The length byte counts the terminator: "Ace" goes out as 4, A, c, e, 0 and moves pos by 5. A
// text that fills its field is cut to field - 1 characters, so the receiver's equal-sized field
// can hold it.
void put_text(uint8_t* data, int* pos, const char* text, size_t field) {
  const size_t n = strnlen(text, field - 1) + 1;
  data[(*pos)++] = static_cast<uint8_t>(n);
  memcpy(data + *pos, text, n - 1);
  data[*pos + static_cast<int>(n) - 1] = 0;
  *pos += static_cast<int>(n);
}

// The MP_GAME_INFO answer; count_all counts every connected slot, else only those with a callsign.
void send_game_info(const uint8_t echoed_time[4], const network_address* to, bool count_all) {
  if (!MultiAnswerAllowed(to->address)) return;
  // Sized for the worst case: 16 bytes of address, the four text fields at full size, and 20 more
  // for their four length bytes plus the 16 bytes of fixed fields at the end.
  uint8_t data[MULTI_HEADER_LEN + 16 + 32 + 32 + 50 + 32 + 20];
  int pos = MULTI_HEADER_LEN;
  network_address mine{};
  nw_GetMyAddress(&mine);
  memcpy(data + pos, &mine, sizeof mine);
  pos += sizeof mine;
  put_text(data, &pos, Netgame.name, sizeof Netgame.name);
  put_text(data, &pos, Netgame.mission, sizeof Netgame.mission);
  put_text(data, &pos, Netgame.mission_title, sizeof Netgame.mission_title);
  put_text(data, &pos, Netgame.module_name, sizeof Netgame.module_name);
  int players = 0;
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    if (!(NetPlayers[i].flags & NPF_CONNECTED)) continue;
    // A dedicated server's own slot is not counted, and the advertised maximum below drops by one
    // to match: max_players of 9 is sent as 8.
    if (Dedicated_server && i == Player_num) continue;
    if (count_all || Players[i].callsign[0]) players++;
  }
  multi_wire::put_u16(data + pos, static_cast<uint16_t>(Current_mission.cur_level));
  multi_wire::put_u16(data + pos + 2, static_cast<uint16_t>(players));
  multi_wire::put_u16(data + pos + 4, static_cast<uint16_t>(Netgame.max_players - (Dedicated_server ? 1 : 0)));
  // The asker's clock goes back byte for byte, so the ping needs no agreement between the two
  // machines' clocks.
  memcpy(data + pos + 6, echoed_time, 4);
  multi_wire::put_u32(data + pos + 10, Netgame.flags);
  data[pos + 14] = Dedicated_server ? 1 : 0;
  data[pos + 15] = Netgame.difficulty;
  pos += 16;
  // The header holds the total length, which is known only once the texts have been packed.
  multi_wire::put_header(data, MP_GAME_INFO, pos);
  MultiSendDatagram(to, data, pos);
}

bool running_server() { return Netgame.local_role == LR_SERVER && (GameModeFlags & 0x4); }

// Answers only while the game is untracked and accepting players; a tracked game answers the
// tracker's request instead. The reads come first because ok() is tested once for all of them.
void do_game_info_request(multi_reader& r, int, const network_address* from) {
  uint8_t time[4];
  r.bytes(time, 4);
  const uint32_t version = r.u32();
  if (!r.ok() || version != MP_GAME_INFO_VERSION || Tracked_game || !multi_accept_state || !running_server()) return;
  send_game_info(time, from, false);
}

// Unlike the direct request, this ignores multi_accept_state and counts connected slots that have
// no callsign yet.
void do_tracker_game_info_request(multi_reader& r, int, const network_address* from) {
  uint8_t time[4];
  r.bytes(time, 4);
  const uint32_t version = r.u32();
  if (!r.ok() || version != MP_GAME_INFO_VERSION || !Tracked_game || !running_server()) return;
  send_game_info(time, from, true);
}

// The address inside the answer is read only to step past it; the entry is keyed by the address
// the datagram came from.
void do_game_info(multi_reader& r, int, const network_address* from) {
  network_address inside;
  r.bytes(&inside, sizeof inside);
  network_game g{};
  char* texts[GAME_INFO_TEXTS] = {g.name, g.mission, g.mission_title, g.module_name};
  const int sizes[GAME_INFO_TEXTS] = {sizeof g.name, sizeof g.mission, sizeof g.mission_title, sizeof g.module_name};
  for (int i = 0; i < GAME_INFO_TEXTS; i++) {
    // The byte tested is the length prefix. put_text sends 1 for an empty string, because the
    // terminator counts, so a prefix of 0 does not come from it.
    if (r.left() >= 1 && r.data[r.pos] == 0) return;  // an empty text makes the answer invalid
    r.text(texts[i], sizes[i]);
  }
  g.curr_level = r.u16();
  g.curr_num_players = r.u16();
  g.max_num_players = r.u16();
  const float sent = r.f32();
  g.flags = r.u32();
  g.dedicated_server = r.u8() ? 1 : 0;
  g.difficulty = r.u8();
  if (!r.ok()) return;
  const float now = timer_GetSeconds();
  // Sent at 12.50 and answered at 12.58 gives 0.08 s. The float comes off the wire, so a NaN or
  // infinity is turned into a ping of 0.
  const float ping = std::isfinite(sent) && std::isfinite(now - sent) ? now - sent : 0.0f;
  g.addr = *from;
  g.ping = ping;
  g.last_update = now;
  // A server restarted at the same address may play another mission under another name: the
  // entry takes the whole answer and keeps only its handle, which the list's readers hold on to.
  for (int i = 0; i < Num_network_games; i++) {
    network_game& e = Network_games[i];
    // Compares the whole address structure, not just address and port as same_peer does.
    if (memcmp(&e.addr, from, sizeof *from) != 0) continue;
    // The handle must be saved before the assignment below overwrites the entry, since g starts
    // with handle 0.
    g.handle = e.handle;
    e = g;
    Game_list_changed = true;
    return;
  }
  // A full list turns away new servers only; known ones were already refreshed in the loop above.
  if (Num_network_games >= MAX_NETWORK_GAMES) return;
  g.handle = Game_list_handle_counter++;
  Network_games[Num_network_games++] = g;
  Game_list_changed = true;
}

// A player list is far longer than its 3-byte request, from any address: one answer a second each.
multi_answer_limit g_player_list_answers(1);
// Where the last player-list request went; answers from elsewhere are not taken.
network_address g_player_list_asked{};
bool g_player_list_pending = false;

void do_player_list_request(multi_reader& r, int slot, const network_address* from) {
  if (!r.ok() || slot >= 0 || !running_server()) return;
  MultiSendPlayerList(from);
}

bool same_peer(const network_address& a, const network_address& b) {
  return a.address == b.address && a.port == b.port;
}

void do_player_list(multi_reader& r, int, const network_address* from) { DoPlayerListData(r.data, r.len, from); }

// With ip 0 nothing is sent and only the waiting datagrams are handled, so a caller can poll
// without asking again. The 11 bytes are a 3-byte header, the clock and the version.
int ask(uint8_t type, uint32_t ip, uint16_t port) {
  MultiInstallJoinHandlers();
  if (ip != 0) {
    uint8_t data[11];
    multi_wire::put_header(data, type, 11);
    multi_wire::put_f32(data + 3, timer_GetSeconds());
    multi_wire::put_u32(data + 7, MP_GAME_INFO_VERSION);
    network_address to{};
    to.address = ip;
    to.port = port;  // addresses carry the port in host order; the transport converts it
    to.connection_type = CONNECTION_IP;
    MultiSendDatagram(&to, data, 11);
  }
  uint8_t buffer[MULTI_RECEIVE_BUFFER];
  network_address from{};
  int n;
  while ((n = nw_Receive(buffer, &from)) > 0) {
    const network_address sender = from;
    MultiProcessBigData(buffer, n, &sender, -1);
  }
  return Num_network_games;
}

}  // namespace

void MultiInstallGameListHandlers() {
  MultiSetPacketHandler(MP_GAME_INFO_REQUEST, do_game_info_request);
  MultiSetPacketHandler(MP_TRACKER_GAME_INFO_REQUEST, do_tracker_game_info_request);
  MultiSetPacketHandler(MP_GAME_INFO, do_game_info);
  MultiSetPacketHandler(MP_PLAYER_LIST_REQUEST, do_player_list_request);
  MultiSetPacketHandler(MP_PLAYER_LIST, do_player_list);
}

int MultiAskForGameInfo(uint32_t ip, uint16_t port) { return ask(MP_GAME_INFO_REQUEST, ip, port); }

int MultiAskForTrackedGameInfo(uint32_t ip, uint16_t port) { return ask(MP_TRACKER_GAME_INFO_REQUEST, ip, port); }

int MultiPruneGameList() {
  const float now = timer_GetSeconds();
  for (int i = 0; i < Num_network_games;) {
    if (now - Network_games[i].last_update > GAME_LIST_STALE_SECONDS) {
      // The last entry fills the gap, so the scan must look at this index again; it restarts from
      // 0. With five entries and index 1 stale, entry 4 moves to 1 and four remain.
      Network_games[i] = Network_games[Num_network_games - 1];
      Num_network_games--;
      Game_list_changed = true;
      i = 0;
      continue;
    }
    i++;
  }
  return Num_network_games;
}

// ---- Player lists ----

void MultiResetPlayerListLimit() { g_player_list_answers.reset(); }

void MultiSendPlayerListRequest(const network_address* to) {
  if (!to) return;
  MultiInstallJoinHandlers();
  // The address and flag are set before sending so that the answer can be matched; a second
  // request replaces the first address.
  g_player_list_asked = *to;
  g_player_list_pending = true;
  uint8_t data[MULTI_HEADER_LEN];
  multi_wire::put_header(data, MP_PLAYER_LIST_REQUEST, MULTI_HEADER_LEN);
  MultiSendDatagram(to, data, MULTI_HEADER_LEN);
}

// The payload is a run of zero-terminated names closed by an empty one: Ann and Bo take 4 + 3 + 1
// = 8 bytes.
void MultiSendPlayerList(const network_address* to) {
  if (!to || !g_player_list_answers.allow(to->address)) return;
  uint8_t data[MULTI_PLAYER_LIST_MAX];
  int pos = MULTI_HEADER_LEN;
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    if (!(NetPlayers[i].flags & NPF_CONNECTED) || !Players[i].callsign[0]) continue;
    if (Dedicated_server && i == Player_num) continue;
    const int n = static_cast<int>(strnlen(Players[i].callsign, sizeof Players[i].callsign - 1)) + 1;
    // The list's closing zero must still fit after this name.
    if (pos + n + 1 > MULTI_PLAYER_LIST_MAX) continue;
    memcpy(data + pos, Players[i].callsign, n - 1);
    data[pos + n - 1] = 0;
    pos += n;
  }
  data[pos++] = 0;
  multi_wire::put_header(data, MP_PLAYER_LIST, pos);
  MultiSendDatagram(to, data, pos);
}

void DoPlayerListData(const uint8_t* packet, int len, const network_address* from) {
  if (!Player_list_buffer) {
    LOG_DEBUG("Received a player list packet when we weren't expecting one. Ignoring.");
    return;
  }
  if (!packet || !from || len < MULTI_HEADER_LEN) return;
  if (!g_player_list_pending || !same_peer(*from, g_player_list_asked)) return;
  // An answer of header length alone copies nothing but still sets Player_list_arrived.
  int payload = len - MULTI_HEADER_LEN;
  if (payload > MULTI_PLAYER_LIST_BUFFER) payload = MULTI_PLAYER_LIST_BUFFER;
  memcpy(Player_list_buffer, packet + MULTI_HEADER_LEN, static_cast<size_t>(payload));
  Player_list_arrived = true;
}
