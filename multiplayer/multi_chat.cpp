// Chat lines, audio taunts, dropped markers and typing icons: the sends, the server's relays and
// the handlers. Every text that arrives is data: it reaches the HUD and the log only as the
// argument of "%s".
#include "multiplayer/multi_chat.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/dedicated.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "files/stringtable.h"
#include "gamesound/hlsound.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/ddio_file.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "player/player.h"
#include "sound/audio_taunt.h"
#include "sound/sound_files.h"
#include "view/hud_messages.h"

using multi_wire::put_f32;
using multi_wire::put_header;
using multi_wire::put_u32;

// Game time of the local player's last taunt request, for the check made before sending; the
// server keeps its own times per slot.
float Last_taunt_time = 0;

namespace {

constexpr float DEFAULT_TAUNT_DELAY = 5.0f;
constexpr int TAUNTS = 4;
// The chat format of the string table: the sender's callsign and the message.
constexpr int TXT_CHAT_FORMAT = 117;
constexpr int PLAYER_MARKERS = 2;
// Type, length, colour, text length and the longest text with its terminator.
constexpr int HUD_MESSAGE_MAX = 8 + MULTI_CHAT_TEXT_MAX + 1;
// Three bytes of type and length, then one each for the slot, the destination and the text length,
// then the text with its terminator.
constexpr int TO_SERVER_MAX = 6 + MULTI_CHAT_TEXT_MAX + 1;
// One less than a stored message, so a buffer of MARKER_TEXT_MAX + 1 bytes matches an entry of
// Marker_messages.
constexpr int MARKER_TEXT_MAX = MARKER_MESSAGE_LEN - 1;

// The server's game time of each slot's last relayed taunt; a client's request inside the delay is
// dropped whatever the client itself checked.
float g_slot_taunt_time[MAX_NET_PLAYERS];
// Tells "no taunt yet" from "taunted at time 0". Without it, a first request at time 2 with a
// delay of 5 would be dropped.
bool g_slot_taunted[MAX_NET_PLAYERS];

// Tests both limits because a slot indexes NetPlayers as well as Players.
bool valid_slot(int slot) { return slot >= 0 && slot < MAX_NET_PLAYERS && slot < MAX_PLAYERS; }

bool playing(int slot) {
  return valid_slot(slot) && (NetPlayers[slot].flags & NPF_CONNECTED) && NetPlayers[slot].join_state == JOIN_PLAYING;
}

// A delay that is no number or negative means the default.
float sane_delay(float delay) { return std::isfinite(delay) && delay >= 0 ? delay : DEFAULT_TAUNT_DELAY; }

// A callsign as a terminated string (the record's field may fill its whole size).
void callsign_of(int slot, char* out, size_t size) {
  const size_t n = strnlen(Players[slot].callsign, CALLSIGN_LEN);
  std::snprintf(out, size, "%.*s", static_cast<int>(n), Players[slot].callsign);
}

// Sends to the server over the own connection, or handles at once on the server.
void to_server(const uint8_t* data, int len, void (*handle_here)(const uint8_t*, int)) {
  // The server's own requests skip the network. The local handler gets the whole message, header
  // included, so it reads its fields from byte 3 on, where the sender put them.
  if (NetworkServer()) {
    handle_here(data, len);
    return;
  }
  MultiSendReliable(Player_num, data, len, false);
}

// ---- HUD messages ----

void show_hud_message(uint32_t color, const char* text) {
  // The tables are loaded before any game, so one look-up serves the whole run.
  static const int sound = FindSoundName("Hudmessage");
  // A missing sound costs just the sound; the line is still shown.
  if (sound >= 0) Sound_system.Play2dSound(sound, 0.5f);
  AddColoredHUDMessage(color, "%s", text);
}

void do_hud_message(multi_reader& packet, int, const network_address*) {
  const uint32_t color = packet.u32();
  char text[MULTI_CHAT_TEXT_MAX + 1];
  packet.text(text, sizeof text);
  if (!packet.ok()) return;
  show_hud_message(color, text);
}

// A chat line must name its real sender: the sender's chat input puts the callsign first as the
// chat format gives it (text 117, "name says: "), or as "name:", "[name]:" or "<name>:"; anything
// else gets the callsign in front.
void with_sender(int slot, const char* text, char* out, size_t size) {
  // For the sender Bob, "Bob: hi" and "[Bob]: hi" pass unchanged, "hi" becomes "Bob: hi", and
  // "Ann: hi" becomes "Bob: Ann: hi". The name may lack a terminator, so it is compared and copied
  // by its length n.
  const char* name = Players[slot].callsign;
  const size_t n = strnlen(name, CALLSIGN_LEN);
  char sender[CALLSIGN_LEN];
  callsign_of(slot, sender, sizeof sender);
  // Formatting with an empty message leaves just what the chat format puts before the text, for
  // example "Bob says: ".
  char chat_prefix[HUD_MESSAGE_MAX];
  snprintf(chat_prefix, sizeof chat_prefix, TableFormat(TXT_CHAT_FORMAT, "ss", "%s: %s"), sender, "");
  const size_t prefix_length = strlen(chat_prefix);
  // Compares the callsign at the given place, then the closing bracket if there is one, then the
  // colon. A match of n characters proves the text is at least that long, so stepping over them
  // stays inside the string.
  const auto names = [&](const char* at, char close) {
    if (strncmp(at, name, n) != 0) return false;
    at += n;
    if (close) {
      if (*at != close) return false;
      at++;
    }
    return *at == ':';
  };
  // An empty callsign would match any text, so it counts as not named. The chat prefix must be
  // longer than the callsign, or the bare name would be enough and "Bobby" would pass for Bob.
  const bool named = n > 0 && (names(text, 0) || (text[0] == '[' && names(text + 1, ']')) ||
                               (text[0] == '<' && names(text + 1, '>')) ||
                               (prefix_length > n && strncmp(text, chat_prefix, prefix_length) == 0));
  size_t at = 0;
  const auto append = [&](const char* from, size_t count) {
    // One byte is kept back for the terminator, so a long line loses its end while the sender in
    // front survives. With a size of 10 and "Bob: " written, 4 more characters fit.
    const size_t room = size - 1 - at;
    if (count > room) count = room;
    memcpy(out + at, from, count);
    at += count;
  };
  if (!named) {
    append(name, n);
    append(": ", 2);
  }
  append(text, strlen(text));
  out[at] = 0;
}

void do_message_to_server(multi_reader& packet, int slot, const network_address*) {
  // The slot written in the message is read just to step over it; the sender is the slot passed to
  // the handler, so a message cannot speak under another player's number.
  packet.slot();
  // Destinations for all and for teams can be negative; the signed cast brings them back from one
  // byte, 0xFE as -2.
  const int destination = static_cast<int8_t>(packet.u8());
  char text[MULTI_CHAT_TEXT_MAX + 1];
  packet.text(text, sizeof text);
  if (!packet.ok() || !valid_slot(slot)) return;
  char line[MULTI_CHAT_TEXT_MAX + 1];
  with_sender(slot, text, line, sizeof line);
  MultiSendHudMessage(MULTI_CHAT_COLOR, line, destination);
}

// ---- Taunts ----

void handle_request_play_taunt(int slot, int index) {
  // Shared by the packet handler and the server's own requests, so both obey the same delay.
  if (!NetworkServer() || !valid_slot(slot) || index < 0 || index >= TAUNTS) return;
  const float delay = sane_delay(taunt_GetDelay());
  // With a delay of 5 and a taunt relayed at time 100, a request at 104 is dropped and one at 105
  // passes. A dropped request leaves the stored time alone, so repeated tries do not lengthen the
  // wait.
  if (g_slot_taunted[slot] && Game_time - g_slot_taunt_time[slot] < delay) return;
  g_slot_taunted[slot] = true;
  g_slot_taunt_time[slot] = Game_time;
  MultiSendPlayTaunt(slot, index);
}

void request_play_taunt_here(const uint8_t* data, int) { handle_request_play_taunt(data[3], data[4]); }

void do_request_play_taunt(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  const int index = packet.u8();
  if (packet.ok()) handle_request_play_taunt(slot, index);
}

void do_play_taunt(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  const int index = packet.u8();
  // The index comes from an unsigned byte, so the upper limit is enough. A dedicated server plays
  // no taunts.
  if (!packet.ok() || index >= TAUNTS || Dedicated_server) return;
  taunt_PlayPlayerTaunt(slot, index);
}

void do_audio_taunt_delay(multi_reader& packet, int, const network_address*) {
  // Read as it comes, even if it is no finite number; sane_delay then turns such a value into the
  // default of 5 seconds.
  const float delay = packet.f32();
  if (packet.ok()) taunt_SetDelay(sane_delay(delay));
}

// The default case stands for index 3; callers check the range first, as any other index would
// also get the fourth file.
const char* taunt_file(const netplayer& p, int index) {
  switch (index) {
    case 0: return p.taunt_file1;
    case 1: return p.taunt_file2;
    case 2: return p.taunt_file3;
    default: return p.taunt_file4;
  }
}

// What taunt_PlayPlayerTaunt asks about a player: its taunt file name and ship, while it plays.
bool taunt_player(int pnum, int index, char* file, size_t size, int32_t* ship_handle) {
  // On false the outputs are left untouched. On success the file name is cut to the given size,
  // and the ship handle is -1 when the player has no valid object number.
  if (!playing(pnum) || index < 0 || index >= TAUNTS) return false;
  const char* name = taunt_file(NetPlayers[pnum], index);
  std::snprintf(file, size, "%.*s", static_cast<int>(strnlen(name, NET_PATH_LEN)), name);
  const int objnum = Players[pnum].objnum;
  *ship_handle = objnum >= 0 && objnum < MAX_OBJECTS ? static_cast<int32_t>(Objects[objnum].handle) : -1;
  return true;
}

// ---- Markers ----

// The ship's oldest marker that is not already on its way out, -1 when none.
int oldest_marker(uint32_t ship) {
  // Walks the objects whose parent is this ship's handle. Markers flagged dead still sit in the
  // list until they are removed, so they are skipped, or the same one could be replaced twice. On
  // equal creation times the lower index wins.
  int oldest = -1;
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    const object& obj = Objects[i];
    if (obj.type != OBJ_MARKER || obj.parent != ship || (obj.flags & OF_DEAD)) continue;
    if (oldest < 0 || obj.creation_time < Objects[oldest].creation_time) oldest = i;
  }
  return oldest;
}

void handle_request_marker(int slot, const char* text) {
  if (!NetworkServer() || !valid_slot(slot)) return;
  char message[MARKER_TEXT_MAX + 1];
  std::snprintf(message, sizeof message, "%s", text);
  const int shipnum = Players[slot].objnum;
  // A marker is dropped from the ship's place and room, so a slot whose object is not a player
  // ship at the moment gets none.
  if (shipnum < 0 || shipnum >= MAX_OBJECTS || Objects[shipnum].type != OBJ_PLAYER) return;
  object* ship = &Objects[shipnum];
  player& owner = Players[slot];
  int id;
  // Each slot owns two marker ids: slot 3 has 6 and 7. The first two markers take them in turn;
  // from then on the count stays at 2 and a new marker takes over the id of the oldest.
  if (owner.num_markers < PLAYER_MARKERS) {
    id = 2 * slot + owner.num_markers++;
  } else {
    const int oldest = oldest_marker(ship->handle);
    if (oldest >= 0) {
      // The old marker is only flagged here, so its id can still be read on the next line.
      Objects[oldest].flags |= OF_DEAD | OF_MP_REMOVE;
      id = Objects[oldest].id;
    } else {
      // The counted markers are gone (the level removed them): the pair starts again.
      id = 2 * slot;
    }
  }
  const int objnum =
      ObjCreate(OBJ_MARKER, static_cast<uint16_t>(id), ship->room, &ship->pos, &ship->orient, ship->handle);
  if (objnum < 0) {
    LOG_WARNING("Marker NOT created!");
    return;
  }
  // Texts are stored by marker id, so a replacement overwrites the text of the marker whose id it
  // took.
  if (id >= 0 && id < MAX_MARKER_MESSAGES) std::snprintf(Marker_messages[id], MARKER_MESSAGE_LEN, "%s", message);
  MultiSendObject(&Objects[objnum], 0, 0);
}

void request_marker_here(const uint8_t* data, int) {
  char text[MARKER_TEXT_MAX + 1];
  // Byte 4 is the text length with its terminator and the text starts at byte 5: a length of 6
  // copies 5 characters. A length of 0 gives an empty text instead of a negative precision, which
  // would lift the limit.
  std::snprintf(text, sizeof text, "%.*s", data[4] > 0 ? data[4] - 1 : 0, reinterpret_cast<const char*>(data + 5));
  handle_request_marker(data[3], text);
}

void do_request_marker(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  char text[MARKER_TEXT_MAX + 1];
  packet.text(text, sizeof text);
  if (packet.ok()) handle_request_marker(slot, text);
}

// ---- Typing icons ----

void apply_type_icon(int slot, bool typing) {
  // Typing_players holds one bit per slot: slot 3 sets or clears 0x8 and leaves the others as they
  // are. The server gets here through the relay, the clients through the relayed message.
  if (!valid_slot(slot)) return;
  char name[CALLSIGN_LEN + 1];
  callsign_of(slot, name, sizeof name);
  if (typing) {
    LOG_INFO("%s is typing", name);
    Typing_players |= 1u << slot;
  } else {
    LOG_INFO("%s is done typing", name);
    Typing_players &= ~(1u << slot);
  }
}

void request_type_icon_here(const uint8_t* data, int) {
  if (NetworkServer() && valid_slot(data[3])) MultiRelayTypeIcon(data[3], data[4] != 0);
}

void do_request_type_icon(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  const int typing = packet.u8();
  if (packet.ok() && NetworkServer()) MultiRelayTypeIcon(slot, typing != 0);
}

void do_type_icon(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  const int typing = packet.u8();
  if (packet.ok()) apply_type_icon(slot, typing != 0);
}

}  // namespace

// ---- Sends ----

void MultiSendHudMessage(uint32_t color, const char* text, int target) {
  // The test hooks run before the network checks, so tests see the call even outside a network
  // game.
  const multi_object_calls& watch = MultiObjectTestCalls();
  if (watch.chat_color) watch.chat_color(color);
  if (watch.chat) watch.chat("hud message", target, text);
  if (!NetworkGame()) return;
  if (!NetworkServer()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  uint8_t data[HUD_MESSAGE_MAX];
  // The payload is written first and the header last, because the header needs the total length
  // that put_text returns.
  put_u32(data + 3, color);
  const int len = multi_wire::put_text(data, 7, text ? text : "", MULTI_CHAT_TEXT_MAX + 1);
  put_header(data, MP_HUD_MESSAGE, len);
  // Points past the text length byte at 7. The server's own HUD shows this copy, so its player
  // reads the same text as the clients, cut at the same place.
  const char* shown = reinterpret_cast<const char*>(data + 8);
  if (target == MULTI_TO_ALL) {
    MultiSendToAllExcept(Player_num, data, len, 0, true);
    show_hud_message(color, shown);
  } else if (target <= MULTI_TO_TEAM0 && target >= MULTI_TO_TEAM0 - 3) {
    // Team codes count down from MULTI_TO_TEAM0, so MULTI_TO_TEAM0 - 2 means team 2; the test
    // above lets through teams 0 to 3.
    const int team = MULTI_TO_TEAM0 - target;
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++)
      if (slot != Player_num && playing(slot) && PlayerGetTeam(slot) == team) MultiSendReliable(slot, data, len, false);
    // The loop leaves out the server's own slot, so its player is shown the line here if on that
    // team.
    if (valid_slot(Player_num) && PlayerGetTeam(Player_num) == team) show_hud_message(color, shown);
  } else if (playing(target)) {
    if (target == Player_num)
      show_hud_message(color, shown);
    else
      MultiSendReliable(target, data, len, false);
  }
}

void MultiSendMessageToServer(const char* text, int target) {
  const multi_object_calls& watch = MultiObjectTestCalls();
  if (watch.chat) watch.chat("to server", target, text);
  // Clients only: a server sends its lines with MultiSendHudMessage. The text goes out as given,
  // and the server adds the callsign if it is missing.
  if (!NetworkGame() || NetworkServer() || !valid_slot(Player_num)) return;
  uint8_t data[TO_SERVER_MAX];
  data[3] = static_cast<uint8_t>(Player_num);
  // Keeps the sign of the destination in a single byte; do_message_to_server undoes it with the
  // matching cast.
  data[4] = static_cast<uint8_t>(static_cast<int8_t>(target));
  const int len = multi_wire::put_text(data, 5, text ? text : "", MULTI_CHAT_TEXT_MAX + 1);
  put_header(data, MP_MESSAGE_TO_SERVER, len);
  MultiSendReliable(Player_num, data, len, false);
}

void MultiSetAudioTauntTime(float seconds, int slot) {
  MultiJoinServiceReport("taunt time", 0, slot, seconds);
  if (!NetworkServer()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  const float delay = sane_delay(seconds);
  // The server takes the new delay for itself even when the message goes to one player, because
  // its own check on requests uses the same value.
  taunt_SetDelay(delay);
  uint8_t data[MP_AUDIO_TAUNT_DELAY_LEN];
  put_header(data, MP_AUDIO_TAUNT_DELAY, MP_AUDIO_TAUNT_DELAY_LEN);
  put_f32(data + 3, delay);
  if (slot == -1) {
    MultiSendToAllExcept(Player_num, data, MP_AUDIO_TAUNT_DELAY_LEN, 0, true);
  } else if (playing(slot)) {
    MultiSendReliable(slot, data, MP_AUDIO_TAUNT_DELAY_LEN, false);
  } else {
    MultiShowErrorAndLeave(nullptr);
  }
}

void MultiSendRequestPlayTaunt(int index) {
  MultiObjectsReport("taunt", index);
  if (!NetworkGame() || index < 0 || index >= TAUNTS || !taunt_AreEnabled() || !valid_slot(Player_num)) return;
  const char* name = taunt_file(NetPlayers[Player_num], index);
  char path[DDIO_MAX_PATH * 2];
  std::error_code error;
  // The taunt must exist as a file under custom/sounds before anything is asked of the server. The
  // error argument makes a failed file query return false instead of throwing.
  if (!name[0] || !ddio_JoinPath(path, sizeof path, Base_directory, "custom", "sounds", name, nullptr) ||
      !std::filesystem::is_regular_file(path, error)) {
    LOG_INFO("Ignoring request to play audio taunt...it does not exist");
    return;
  }
  // Spares the server requests it would drop; the server repeats the check with its own clock. The
  // time is noted when the request goes out, without waiting for an answer.
  const float delay = sane_delay(taunt_GetDelay());
  if (Game_time - Last_taunt_time < delay) return;
  Last_taunt_time = Game_time;
  uint8_t data[MP_TAUNT_LEN];
  put_header(data, MP_REQUEST_PLAY_TAUNT, MP_TAUNT_LEN);
  data[3] = static_cast<uint8_t>(Player_num);
  data[4] = static_cast<uint8_t>(index);
  to_server(data, MP_TAUNT_LEN, request_play_taunt_here);
}

void MultiSendPlayTaunt(int slot, int index) {
  if (!valid_slot(slot) || index < 0 || index >= TAUNTS) return;
  uint8_t data[MP_TAUNT_LEN];
  put_header(data, MP_PLAY_TAUNT, MP_TAUNT_LEN);
  data[3] = static_cast<uint8_t>(slot);
  data[4] = static_cast<uint8_t>(index);
  MultiSendToAllExcept(Player_num, data, MP_TAUNT_LEN, JOIN_WAIT_PLAYERS, false);
  // The broadcast leaves out the server's own slot, so the server plays the taunt for its player
  // itself.
  if (!Dedicated_server) taunt_PlayPlayerTaunt(slot, index);
}

void MultiSendRequestMarker(const char* text) {
  const multi_object_calls& watch = MultiObjectTestCalls();
  if (watch.chat) watch.chat("marker", 0, text);
  if (!NetworkGame() || !valid_slot(Player_num)) return;
  // Three header bytes, the slot, the text length, then up to MARKER_MESSAGE_LEN bytes of text
  // with its terminator.
  uint8_t data[5 + MARKER_MESSAGE_LEN];
  data[3] = static_cast<uint8_t>(Player_num);
  const int len = multi_wire::put_text(data, 4, text ? text : "", MARKER_MESSAGE_LEN);
  put_header(data, MP_REQUEST_MARKER, len);
  to_server(data, len, request_marker_here);
}

void MultiSendTypeIcon(bool typing) {
  const multi_object_calls& watch = MultiObjectTestCalls();
  if (watch.chat) watch.chat("type icon", typing ? 1 : 0, nullptr);
  if (!NetworkGame() || !valid_slot(Player_num)) return;
  // A repeated "is typing" is not sent again while the bit is set. The bit comes from the server's
  // relay, so several requests can leave before the first comes back. "Done typing" is sent each
  // time.
  if (typing && (Typing_players & (1u << Player_num))) return;
  uint8_t data[MP_TYPE_ICON_LEN];
  put_header(data, MP_REQUEST_TYPE_ICON, MP_TYPE_ICON_LEN);
  data[3] = static_cast<uint8_t>(Player_num);
  data[4] = typing ? 1 : 0;
  to_server(data, MP_TYPE_ICON_LEN, request_type_icon_here);
}

void MultiRelayTypeIcon(int slot, bool typing) {
  if (!valid_slot(slot)) return;
  uint8_t data[MP_TYPE_ICON_LEN];
  put_header(data, MP_TYPE_ICON, MP_TYPE_ICON_LEN);
  data[3] = static_cast<uint8_t>(slot);
  data[4] = typing ? 1 : 0;
  MultiSendToAllExcept(Player_num, data, MP_TYPE_ICON_LEN, JOIN_WAIT_PLAYERS, false);
  // Applied here as well, since the broadcast skips the server's own slot and its Typing_players
  // would otherwise stay behind.
  apply_type_icon(slot, typing);
}

void MultiResetChatState() {
  // Times kept from a game with a later clock would block taunts: with 900 stored and the clock at
  // 10, the difference is -890, below any delay.
  Last_taunt_time = 0;
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    g_slot_taunted[i] = false;
    g_slot_taunt_time[i] = 0;
  }
}

void MultiInstallChatHandlers() {
  MultiSetPacketHandler(MP_HUD_MESSAGE, do_hud_message);
  MultiSetPacketHandler(MP_MESSAGE_TO_SERVER, do_message_to_server);
  MultiSetPacketHandler(MP_REQUEST_PLAY_TAUNT, do_request_play_taunt);
  MultiSetPacketHandler(MP_PLAY_TAUNT, do_play_taunt);
  MultiSetPacketHandler(MP_REQUEST_MARKER, do_request_marker);
  MultiSetPacketHandler(MP_REQUEST_TYPE_ICON, do_request_type_icon);
  MultiSetPacketHandler(MP_TYPE_ICON, do_type_icon);
  MultiSetPacketHandler(MP_AUDIO_TAUNT_DELAY, do_audio_taunt_delay);
  // Static because the taunt code is handed its address, which must stay valid after this function
  // returns.
  static const taunt_player_calls lookup{taunt_player};
  TauntInstallPlayerCalls(&lookup);
  MultiInstallAttachHandlers();
}
