// Ranks of tracker games, the ship a joining client is told to fly, ability removal, the strip of a
// player's weapons, broken glass and the guidebot that replaces a leaving player's.
#include "multiplayer/multi_ranks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "files/stringtable.h"
#include "gamesound/hlsound.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_position.h"
#include "objects/glass.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/weapon_battery_info.h"
#include "scripting/script_events.h"
#include "sound/sound_files.h"
#include "tables/ship.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/view_objects.h"
#include "world/room.h"

using multi_wire::put_f32;
using multi_wire::put_header;
using multi_wire::put_u16;
using multi_wire::put_u32;

namespace {

// The world-state entry that names a player's guidebot, and the list's end.
constexpr uint8_t WS_GUIDEBOT_ENTRY = 16;
constexpr uint8_t WS_END_ENTRY = 100;
// Three header bytes, the entry type, the player's slot, two bytes of object number and the end
// entry: 3 + 1 + 1 + 2 + 1 = 8.
constexpr int GUIDEBOT_STATE_LEN = 8;
// The default weapons a strip leaves: the laser, the concussion missile and the flare.
constexpr uint32_t STRIPPED_WEAPONS = 0x100401;
// A strip makes this the current secondary slot. Bit 10 is set in STRIPPED_WEAPONS, so the
// selected secondary is one the player still has.
constexpr int FIRST_SECONDARY_SLOT = 10;

bool server() { return Netgame.local_role == LR_SERVER; }

bool valid_slot(int slot) { return slot >= 0 && slot < MAX_NET_PLAYERS; }

// Points come from packets and from the players' records, so NaN and infinity become 0 here before
// they can spread into rank arithmetic or be stored again.
float usable_points(float points) { return std::isfinite(points) ? points : 0.0f; }

const char* rank_name(int index) {
  // The built-in names are the fallbacks for string table entries 700 to 709. The index is not
  // checked, so callers pass a result of MultiRankIndex, which stays within 0..9.
  static const char* const names[10] = {"Recruit", "Cadet", "Ensign",  "Lieutenant", "Commander",
                                        "Captain", "Major", "Colonel", "Commodore",  "Admiral"};
  return TableText(700 + index, names[index]);
}

// ---- Ranks ----

void do_change_rank(multi_reader& r, int, const network_address*) {
  // The fields are read in the order MultiSendChangeRank writes them, and nothing is shown or
  // stored until the whole packet has been read without error. The server runs this handler too,
  // on its own copy of the packet.
  const int slot = r.slot();
  char text[MULTI_RANK_TEXT_MAX + 1];
  r.text(text, sizeof text);
  const bool promoted = r.u8() != 0;
  const float points = r.f32();
  if (!r.ok()) return;
  AddBlinkingHUDMessage("%s", text);
  const int sound = FindSoundName(promoted ? "CTFScore1" : "CTFLostFlag1");
  if (sound > 0) Sound_system.Play2dSound(sound, 0.5f);
  Players[slot].rank_points = usable_points(points);
}

void do_initial_rank(multi_reader& r, int, const network_address*) {
  const int slot = r.slot();
  const float points = r.f32();
  if (!r.ok()) return;
  LOG_DEBUG("Got initial rank for player %d (%f)", slot, static_cast<double>(points));
  Players[slot].rank_points = usable_points(points);
}

// ---- Ship, abilities, strip ----

void do_bash_player_ship(multi_reader& r, int, const network_address*) {
  // The name and its zero follow the header with no length byte; a name without its zero within
  // the packet is refused (a longer one is cut to the field).
  const int left = r.left();
  const uint8_t* at = r.data + r.pos;
  // The name takes up the rest of the packet, so the reader is moved to the end before the check.
  // Anything behind the name's zero is skipped.
  r.pos = r.len;
  if (left < 1 || !memchr(at, 0, static_cast<size_t>(left))) {
    r.short_read = true;
    return;
  }
  char name[SHIP_NAME_LEN];
  snprintf(name, sizeof name, "%s", reinterpret_cast<const char*>(at));
  const int me = Player_num;
  if (!valid_slot(me)) return;
  int ship = FindShipName(name);
  // A ship name this machine does not know falls back to ship 0, which must still pass the allowed
  // check below.
  if (ship < 0) ship = 0;
  if (!PlayerIsShipAllowed(me, ship)) {
    LOG_ERROR("Server told us to fly the %s, which we may not fly", name);
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  // Read before ChangePlayerShip, so that the message can still name the ship being given up.
  const int old_ship = Players[me].ship_index;
  AddHUDMessage("%s not allowed", old_ship >= 0 && old_ship < MAX_SHIPS ? Ships[old_ship].name : "");
  AddHUDMessage("Switching to %s", Ships[ship].name);
  ChangePlayerShip(me, ship);
  LOG_INFO("Server told us to switch ships to the %s", Ships[ship].name);
  // The cockpit and HUD bitmaps belong to the ship flown, so the old ones are freed before those
  // of the new ship are loaded.
  FreeCockpit();
  FreeHUDBitmaps();
  LoadHUDBitmaps();
  InitCockpit(ship);
  // Setting the current mode again applies it to the newly loaded cockpit. Other HUD modes are
  // left as they are.
  const int mode = GetHUDMode();
  if (mode == HUD_MODE_NORMAL || mode == HUD_MODE_COCKPIT) SetHUDMode(mode);
}

void strip_player(int slot) {
  LOG_INFO("I'm stripping %d bare! (of weapons)", slot);
  player& p = Players[slot];
  // A player without a valid object still loses weapons, ammunition and energy; just the quad
  // check is skipped.
  const object* ship = p.objnum >= 0 && p.objnum < MAX_OBJECTS ? &Objects[p.objnum] : nullptr;
  // Quad fire is a flag on the ship's batteries 0 and 5, not a bit of weapon_flags, so clearing
  // the weapons would not remove it. Either battery having it is enough.
  if (ship && ship->weapon_batteries &&
      ((ship->weapon_batteries[0].flags | ship->weapon_batteries[5].flags) & DWBF_QUAD))
    PlayerApplyRemoveAbility(slot, PLAYER_ABILITY_QUAD);
  p.weapon_flags = STRIPPED_WEAPONS;
  std::fill(std::begin(p.ammo), std::end(p.ammo), uint16_t{0});
  p.weapon_state[0].current_slot = 0;
  p.weapon_state[1].current_slot = FIRST_SECONDARY_SLOT;
  p.weapon_state[0].firing_time = p.weapon_state[1].firing_time = 0;
  p.energy = 0;
  p.counter_measures.Reset(true, INVRESET_DEATH);
}

// A strip order names its player; a client takes it only from the server and only for itself.
void do_strip_player(multi_reader& r, int sender, const network_address*) {
  const int slot = r.slot();
  if (!r.ok() || sender != 0) return;
  // A client drops an order for another slot. The server, or a game without a network, strips
  // whichever slot is named.
  if (NetworkGame() && !server() && slot != Player_num) return;
  strip_player(slot);
}

// The server strips its own copy of the player first, then orders that one client to do the same.
// The other clients get no packet, and the server's own player needs none.
void send_strip(int slot) {
  strip_player(slot);
  if (slot == Player_num) return;
  uint8_t data[MP_STRIP_PLAYER_LEN];
  put_header(data, MP_STRIP_PLAYER, MP_STRIP_PLAYER_LEN);
  data[3] = static_cast<uint8_t>(slot);
  MultiSendReliable(slot, data, MP_STRIP_PLAYER_LEN, false);
}

// ---- Glass ----

void do_break_glass(multi_reader& r, int, const network_address*) {
  const int roomnum = r.u16();
  const int face = r.u16();
  if (!r.ok()) return;
  // The tests run from left to right: the room number is checked against the table before the
  // room's entry is read, and the face count is read only from a room in use.
  if (roomnum > Highest_room_index || roomnum >= MAX_ROOMS || !Room_table[roomnum].used ||
      face >= Room_table[roomnum].num_faces) {
    LOG_WARNING("Broken glass in room %d face %d, which this level does not have", roomnum, face);
    return;
  }
  BreakGlassFace(roomnum, face);
}

}  // namespace

// ---- Ranks ----

int MultiRankIndex(float points) {
  // Counts the bands reached, which works because they rise: 1250 points pass 600, 900 and 1200,
  // giving index 3, Lieutenant. NaN fails each comparison and gives 0.
  int index = 0;
  for (float band : MULTI_RANK_BANDS)
    if (points >= band) index++;
  return index;
}

int MultiGetRankTier(float points) { return MultiRankIndex(std::trunc(usable_points(points))) + 1; }

int MultiGetPlayerRank(int slot, char* name) {
  // Returns -1 outside tracker games, which MultiAnnounceRankChange takes as a sign to announce
  // nothing. A caller that wants just the index may leave name null.
  if (!Tracked_game || !valid_slot(slot)) return -1;
  const int index = MultiRankIndex(usable_points(Players[slot].rank_points));
  if (name) snprintf(name, MULTI_RANK_NAME_LEN, "%s", rank_name(index));
  return index;
}

// Returns the new total without storing it. Beating a higher tier earns more: 1250 points (tier 4)
// against 2000 (tier 6) gives 1250 + 0.52 + 0.052 * 2 = 1250.624. Losing to a lower tier costs
// more: the 2000 player drops by 0.5 + 0.05 * 2 to 1999.4. Even nine tiers apart, a win still adds
// 0.052 and a loss still takes 0.05.
float MultiGetNewRankPoints(int slot, int opponent, bool won) {
  if (!valid_slot(slot) || !valid_slot(opponent)) return 0;
  const float p = usable_points(Players[slot].rank_points);
  // A win credited against oneself changes nothing, while a loss to oneself costs the even-tier
  // 0.5.
  if (won && slot == opponent) return p;
  const float a = static_cast<float>(MultiGetRankTier(p));
  const float b = static_cast<float>(MultiGetRankTier(Players[opponent].rank_points));
  const float points = won ? p + 0.52f + 0.052f * (b - a) : p - (0.5f + 0.05f * (a - b));
  return std::max(0.0f, points);
}

// The new rank is computed from the stored points, so store them first and pass the index from
// before the change. Call it when the index differs: a rank that is not above old_rank is worded
// as a fall.
void MultiAnnounceRankChange(int old_rank, int slot) {
  if (!valid_slot(slot)) return;
  const int rank = MultiGetPlayerRank(slot);
  if (rank < 0) return;
  const bool promoted = rank > old_rank;
  char text[MULTI_RANK_TEXT_MAX + 1];
  snprintf(text, sizeof text, "%s %s %s %s!", Players[slot].callsign, TableText(710, "has"),
           promoted ? TableText(711, "risen to") : TableText(712, "fallen to"), rank_name(rank));
  MultiSendChangeRank(slot, text, promoted);
}

void MultiSendChangeRank(int slot, const char* text, bool promoted) {
  if (!valid_slot(slot) || !text) return;
  LOG_DEBUG("Sending change rank!");
  uint8_t data[MULTI_HEADER_LEN + 2 + MULTI_RANK_TEXT_MAX + 1 + 1 + 4];
  data[3] = static_cast<uint8_t>(slot);
  int pos = multi_wire::put_text(data, 4, text, MULTI_RANK_TEXT_MAX + 1);
  data[pos++] = promoted ? 1 : 0;
  put_f32(data + pos, Players[slot].rank_points);
  pos += 4;
  // The header holds the packet's length, which is known only once the text has been written, so
  // it goes in last.
  put_header(data, MP_CHANGE_RANK, pos);
  MultiSendToAllExcept(-1, data, pos, JOIN_PLAYING, false);
  // The send does not show the message on this machine, so the finished packet is read back
  // through the client handler, which shows the text and plays the sound here as well.
  multi_reader here(data, pos);
  do_change_rank(here, Player_num, nullptr);
}

void MultiSendInitialRank(int slot) {
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  if (!valid_slot(slot)) return;
  LOG_DEBUG("Sending initial rank for player %d", slot);
  uint8_t data[MP_INITIAL_RANK_LEN];
  put_header(data, MP_INITIAL_RANK, MP_INITIAL_RANK_LEN);
  data[3] = static_cast<uint8_t>(slot);
  put_f32(data + 4, Players[slot].rank_points);
  // No slot is numbered -1, so no client is left out. The join state is lower than the one for
  // object messages, because the points refer to a player and not to an object.
  MultiSendToAllExcept(-1, data, MP_INITIAL_RANK_LEN, JOIN_WAIT_PLAYERS, false);
}

// ---- Ship, abilities, strip ----

void MultiSendBashPlayerShip(int slot, const char* ship_name) {
  if (!valid_slot(slot) || !ship_name) return;
  uint8_t data[MULTI_HEADER_LEN + SHIP_NAME_LEN];
  // Cuts the name to leave room for its zero in the buffer. A four-letter name makes a packet of 3
  // + 4 + 1 = 8 bytes.
  const size_t n = strnlen(ship_name, SHIP_NAME_LEN - 1);
  memcpy(data + MULTI_HEADER_LEN, ship_name, n);
  data[MULTI_HEADER_LEN + n] = 0;
  const int len = MULTI_HEADER_LEN + static_cast<int>(n) + 1;
  put_header(data, MP_BASH_PLAYER_SHIP, len);
  MultiSendReliable(slot, data, len, true);
}

void MultiSendRemoveSpecialAbility(int slot, int ability) {
  if (!server() || !valid_slot(slot)) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  uint8_t data[MP_REMOVE_ABILITY_LEN];
  put_header(data, MP_REMOVE_ABILITY, MP_REMOVE_ABILITY_LEN);
  put_u32(data + 3, static_cast<uint32_t>(ability));
  put_u32(data + 7, static_cast<uint32_t>(slot));
  MultiSendToAllExcept(-1, data, MP_REMOVE_ABILITY_LEN, JOIN_WAIT_OBJECTS, false);
}

void MultiSendStripPlayer(int slot) {
  MultiObjectsReport("strip", slot);
  // Without a network the strip is applied directly, and -1 means the local player. On a server -1
  // means everyone who is playing.
  if (!NetworkGame()) {
    const int me = slot == -1 ? Player_num : slot;
    if (me >= 0 && me < MAX_PLAYERS) strip_player(me);
    return;
  }
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  if (slot != -1) {
    if (valid_slot(slot)) send_strip(slot);
    return;
  }
  for (int i = 0; i < MAX_NET_PLAYERS; i++)
    if ((NetPlayers[i].flags & NPF_CONNECTED) && NetPlayers[i].join_state == JOIN_PLAYING) send_strip(i);
}

// ---- Guidebot ----

void MultiClearGuidebot(int slot) {
  MultiObjectsReport("clear guidebot", slot);
  if (!NetworkGame() || !server() || !(Netgame.flags & NGF_GUIDEBOTS) || !valid_slot(slot) || !Player_object) return;
  // The old guidebot is marked dead, not freed here, and its handle is dropped right after. If
  // creating the new one fails, the slot is left with no guidebot and nothing is sent.
  if (object* old = ObjGet(Buddy_handle[slot]); old && !(old->flags & OF_DEAD)) old->flags |= OF_DEAD | OF_MP_REMOVE;
  Buddy_handle[slot] = OBJECT_HANDLE_NONE;
  const int ship = Players[slot].objnum;
  // The leaving player's ship may already be gone; the new guidebot then has no parent.
  const uint32_t parent =
      ship >= 0 && ship < MAX_OBJECTS && Objects[ship].type != OBJ_NONE ? Objects[ship].handle : OBJECT_HANDLE_NONE;
  // The replacement is created where the server's own player is, then ghosted.
  const int objnum = ObjCreate(OBJ_ROBOT, 0, Player_object->room, &Player_object->pos, nullptr, parent);
  if (objnum < 0) return;
  object* bot = &Objects[objnum];
  // The order matters: clients must have the object before the ghost message and the world-state
  // entry can refer to it.
  MultiSendObject(bot, 0, 0);
  Daravu_InitObjectScripts(bot, true);
  Buddy_handle[slot] = bot->handle;
  ObjGhostObject(objnum);
  MultiSendGhostObject(bot, true);
  LOG_DEBUG("Sending Buddy_handle update to clients for Buddy#%d", slot);
  uint8_t data[GUIDEBOT_STATE_LEN];
  put_header(data, MP_WORLD_STATES, GUIDEBOT_STATE_LEN);
  data[3] = WS_GUIDEBOT_ENTRY;
  data[4] = static_cast<uint8_t>(slot);
  // The low 11 bits of the handle are the object number: handle 0x1805 goes out as 5. Clients find
  // their own copy through that server number.
  put_u16(data + 5, static_cast<uint16_t>(bot->handle & 0x7ff));
  data[7] = WS_END_ENTRY;
  MultiSendToAllExcept(-1, data, GUIDEBOT_STATE_LEN, JOIN_WAIT_OBJECTS, false);
}

void MultiInstallRankHandlers() {
  MultiSetPacketHandler(MP_BREAK_GLASS, do_break_glass);
  MultiSetPacketHandler(MP_CHANGE_RANK, do_change_rank);
  MultiSetPacketHandler(MP_INITIAL_RANK, do_initial_rank);
  MultiSetPacketHandler(MP_BASH_PLAYER_SHIP, do_bash_player_ship);
  MultiSetPacketHandler(MP_STRIP_PLAYER, do_strip_player);
}
