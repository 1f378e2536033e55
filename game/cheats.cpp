// Cheat input and the cheats' effects. Only the scrambled forms of the codes are kept here; the
// words themselves are typed by players (and by the tests).
#include "game/cheats.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "common/game_mode.h"
#include "common/game_render.h"
#include "common/netgame.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "game/frame_render.h"
#include "game/game_calls.h"
#include "game/game_requests.h"
#include "gamesound/hlsound.h"
#include "multiplayer/multi_objects.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "platform/ddio.h"
#include "player/inventory.h"
#include "player/player.h"
#include "player/player_frame.h"
#include "player/weapon_battery_info.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "telcom/telcom.h"
#include "view/hud.h"
#include "view/render_mine.h"
#include "view/view_objects.h"
#include "world/room.h"

bool Game_cheated = false;

namespace {

constexpr int CHEAT_SOUND = 19;
constexpr float CHEAT_SOUND_VOLUME = 0.5f;
constexpr char NO_CHARACTER = static_cast<char>(255);
constexpr float CHEAT_LONG_TIME = 10000.0f;
constexpr uint32_t RF_UNSEEN_ON_MAP = 0x10000000;
constexpr int TXT_CHEATER_ANNOUNCE = 529;
constexpr int TXT_FORBIDDEN_CODE = 530;
constexpr int TXT_FPS_DISPLAY = 531, TXT_ON = 532, TXT_OFF = 533;
constexpr int TXT_BITMAP_ZERO_ON = 534, TXT_BITMAP_ZERO_OFF = 535;
constexpr int TXT_INVULNERABLE_OFF = 536, TXT_INVULNERABLE_ON = 537;
constexpr int TXT_CLOAK_OFF = 538, TXT_CLOAK_ON = 539;
constexpr int TXT_FULL_EQUIPMENT = 540, TXT_ROBOTS_DESTROYED = 541;
constexpr int TXT_MAP_REVEALED = 661;
constexpr int QUAD_BATTERIES[2] = {0, 5};
constexpr int COUNTERMEASURE_ROUNDS = 30;
constexpr uint16_t QUAD_LASER_FLAGS = 132;
// The second sun whose bitmap the sun swap takes.
constexpr const char* SWAP_SUN_FROM = "ZandSun2";

// Both buffers start as fifteen "A"s and always hold the same characters.
char g_keys_a[CHEAT_BUFFER_LEN] = "AAAAAAAAAAAAAAA";
char g_keys_b[CHEAT_BUFFER_LEN] = "AAAAAAAAAAAAAAA";
char g_result_a[CHEAT_RESULT_LEN];
char g_result_b[CHEAT_RESULT_LEN];
int g_outline_mode = 0;

enum cheat_id {
  CHEAT_FPS = 1,
  CHEAT_BITMAP_ZERO,
  CHEAT_CHASE_VIEW,
  CHEAT_SUN_SWAP,
  CHEAT_OUTLINE,
  CHEAT_RENDER_STATS,
  CHEAT_REVEAL_MAP,
  CHEAT_WARP,
  CHEAT_INVULNERABLE,
  CHEAT_CLOAK,
  CHEAT_FULL_EQUIPMENT,
  CHEAT_DESTROY_ROBOTS,
  CHEAT_SELF_DESTRUCT,
  LAST_NETWORK_CHEAT = CHEAT_RENDER_STATS,
};

// The scrambled codes of each cheat, as 64-bit values of the eight result characters; 0 ends a list.
struct cheat_code {
  int cheat;
  uint64_t a;     // the first routine's code, 0 none
  uint64_t b[2];  // the second routine's codes, 0 none
};
constexpr cheat_code kCodes[] = {
    {CHEAT_FPS, 0x52433f3f212d303full, {0x3f5e71486f51587cull, 0x6d6d5a6f3d6e2674ull}},
    {CHEAT_BITMAP_ZERO, 0x4c372e3a30287b5cull, {0x5637456b4c77554bull, 0x5952246424305f53ull}},
    {CHEAT_CHASE_VIEW, 0x7377215140795041ull, {0, 0}},
    {CHEAT_SUN_SWAP, 0x784b504d5924617dull, {0, 0}},
    {CHEAT_OUTLINE, 0x3b486e734f523847ull, {0, 0}},
    {CHEAT_RENDER_STATS, 0x5d634b5978784135ull, {0, 0}},
    {CHEAT_REVEAL_MAP, 0x44397e706a5c6d70ull, {0, 0}},
    {CHEAT_WARP, 0x347d652a4f447a79ull, {0, 0}},
    {CHEAT_INVULNERABLE, 0x466742604333777dull, {0, 0}},
    {CHEAT_CLOAK, 0x49584742587c226aull, {0, 0}},
    {CHEAT_FULL_EQUIPMENT, 0x787e5c44703e6e27ull, {0, 0}},
    {CHEAT_DESTROY_ROBOTS, 0x304b40755d72245eull, {0, 0}},
    {CHEAT_SELF_DESTRUCT, 0x5327755a7c774f28ull, {0, 0}},
};

// The forbidden codes, in the second routine's form.
constexpr const char* kForbidden[24] = {">*mvT*<i",  "-/8[>~Si",   "k./WX,%}",  "'cYCsK||",  "EK_Qe!_6", "QrURCW;>",
                                        "6:Pi~}g\"", "2Y|^7GLA",   "G~SYag|+",  "'pz=*6O-",  "W*'7C&s<", "Xk>w5T[z",
                                        "*kmDz6~:",  "Z]o5'7]D",   "`m4RBC[A",  "-u_:z;.}",  "e>.G]!+K", "@[|qq7N6",
                                        "QW-*5}j;",  "R*\\MI8\"O", "25\\|%6CU", "CV)!y\"|6", "jl-W-b/C", "bY{z@D7}"};

// The self-destruct message, kept out of the program's plain strings.
constexpr uint8_t kSelfDestructText[] = {0x03, 0x35, 0x2f, 0x7a, 0x3b, 0x28, 0x3f, 0x7a,
                                         0x3e, 0x3f, 0x36, 0x3f, 0x2e, 0x3f, 0x3e, 0x74};
constexpr uint8_t SELF_DESTRUCT_KEY = 0x5a;

uint64_t code_of(const char* result) {
  uint64_t v = 0;
  std::memcpy(&v, result, sizeof v);
  return v;
}

bool matches(const cheat_code& c, uint64_t a, uint64_t b) {
  return (c.a != 0 && c.a == a) || (c.b[0] != 0 && c.b[0] == b) || (c.b[1] != 0 && c.b[1] == b);
}

void play_cheat_sound() { Sound_system.Play2dSound(CHEAT_SOUND, CHEAT_SOUND_VOLUME); }

void mark_cheated() {
  Game_cheated = true;
  if (Player_num >= 0 && Player_num < MAX_PLAYERS) Players[Player_num].score = 0;
}

player& me() { return Players[Player_num]; }

void show_table_text(int index) { AddHUDMessage("%s", GetTableString(index)); }

void punish_forbidden_code() {
  play_cheat_sound();
  if (NetworkGame()) {
    AnnounceCheatUse();
    return;
  }
  show_table_text(TXT_FORBIDDEN_CODE);
  me().energy = 1.0f;
  if (Player_object) Player_object->shields = 1.0f;
}

void toggle_fps() {
  const bool was_on = (HUD_stat_mask & STAT_FPS) != 0;
  HUD_stat_mask ^= STAT_FPS;
  const std::string text = FormatTableText(GetTableString(TXT_FPS_DISPLAY), "Frame rate display %s",
                                           GetTableString(was_on ? TXT_OFF : TXT_ON));
  AddHUDMessage("%s", text.c_str());
}

void swap_sun() {
  const int to = FindTextureByName("ZandSun11"), from = FindTextureByName(SWAP_SUN_FROM);
  if (to < 0 || from < 0) return;
  Textures[to].image = Textures[from].image;
}

void step_outline() {
  static const char* const kModes[4] = {"Disabled", "Mine Outline Enabled", "Object Outline Enabled",
                                        "Mine and Object Outline Enabled"};
  g_outline_mode = (g_outline_mode + 1) % 4;
  Render_debug_outlines = static_cast<uint8_t>(g_outline_mode);
  AddHUDMessage("Outline mode: %s", kModes[g_outline_mode]);
}

void reveal_map() {
  for (int i = 0; i <= Highest_room_index && i < MAX_ROOMS && i < AUTOMAP_ROOMS; i++)
    if (!(Room_table[i].flags & RF_UNSEEN_ON_MAP)) Automap_visited[i] = 1;
}

void toggle_invulnerable() {
  if (me().flags & PLAYER_FLAGS_INVULNERABLE) {
    MakePlayerVulnerable(Player_num);
    show_table_text(TXT_INVULNERABLE_OFF);
    return;
  }
  me().flags |= PLAYER_FLAGS_INVULNERABLE;
  me().invulnerable_time = CHEAT_LONG_TIME;
  show_table_text(TXT_INVULNERABLE_ON);
  play_cheat_sound();
}

void toggle_cloak() {
  object* ship = Player_object;
  if (!ship) return;
  if (ship->effects && (ship->effects->flags & EF_CLOAKED)) {
    ObjUncloak(ship);
    show_table_text(TXT_CLOAK_OFF);
    return;
  }
  ObjCloak(ship, CHEAT_LONG_TIME, 1.0f);
  show_table_text(TXT_CLOAK_ON);
  play_cheat_sound();
}

// The powerup kind that carries a countermeasure, or the fall-back kind when that one is missing.
int carrier_kind(const char* name, const char* fallback) {
  const int kind = FindObjectInfoByName(name);
  return kind >= 0 ? kind : FindObjectInfoByName(fallback);
}

void full_equipment() {
  player& p = me();
  p.weapon_flags = 0xFFFFFFFFu;
  const int ship_kind = p.ship_index >= 0 && p.ship_index < MAX_SHIPS ? p.ship_index : 0;
  for (int i = 0; i < MAX_PLAYER_WEAPON_SLOTS; i++) {
    const int32_t limit = Ships[ship_kind].max_ammo[i];
    p.ammo[i] = static_cast<uint16_t>(limit < 0 ? 0 : (limit > 0xFFFF ? 0xFFFF : limit));
  }
  p.energy = 200.0f;
  p.afterburn_time = AFTERBURN_FUEL_FULL;
  if (object* ship = Player_object) {
    ship->shields = 200.0f;
    if (ship->weapon_batteries)
      for (int battery : QUAD_BATTERIES) ship->weapon_batteries[battery].flags |= DWBF_QUAD;
  }
  const int quad = FindObjectInfoByName("QuadLaser");
  if (quad >= 0) p.inventory.Add(OBJ_POWERUP, quad, -1, -1, QUAD_LASER_FLAGS, nullptr);
  static const char* const kCountermeasures[5][3] = {{"Chaff", "chaff", "Shield"},
                                                     {"Betty", "Betty4pack", "Energy"},
                                                     {"SeekerMine", "Seeker3pack", "Shield"},
                                                     {"Gunboy", "gunboypowerup", "Energy"},
                                                     {"ProxMine", "ProxMinepowerup", "Shield"}};
  int weapon[5], kind[5];
  for (int i = 0; i < 5; i++) {
    weapon[i] = FindWeaponName(kCountermeasures[i][0]);
    kind[i] = carrier_kind(kCountermeasures[i][1], kCountermeasures[i][2]);
  }
  for (int round = 0; round < COUNTERMEASURE_ROUNDS; round++)
    for (int i = 0; i < 5; i++)
      if (weapon[i] >= 0) p.counter_measures.Add(OBJ_WEAPON, weapon[i], OBJ_POWERUP, kind[i], 0, nullptr);
}

void destroy_robots() {
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object& obj = Objects[i];
    const bool target = obj.type == OBJ_ROBOT || (obj.type == OBJ_BUILDING && obj.ai);
    if (target && obj.id != 0 && obj.id != 2) obj.flags |= OF_DEAD;
  }
}

void self_destruct() {
  char text[sizeof kSelfDestructText + 1];
  for (size_t i = 0; i < sizeof kSelfDestructText; i++)
    text[i] = static_cast<char>(kSelfDestructText[i] ^ SELF_DESTRUCT_KEY);
  text[sizeof kSelfDestructText] = 0;
  AddHUDMessage("%s", text);
  if (object* ship = Player_object)
    ApplyDamageToPlayer(ship, nullptr, 1, ship->shields + 10.0f, 0, DAMAGE_NO_WEAPON, true);
}

void run_cheat(int cheat) {
  switch (cheat) {
    case CHEAT_FPS: toggle_fps(); break;
    case CHEAT_BITMAP_ZERO:
      AddHUDMessage("%s", GetTableString(Texture_override ? TXT_BITMAP_ZERO_OFF : TXT_BITMAP_ZERO_ON));
      Texture_override = Texture_override ? 0 : 1;
      break;
    case CHEAT_CHASE_VIEW: Chase_view_on = Chase_view_on ? 0 : 1; break;
    case CHEAT_SUN_SWAP: swap_sun(); break;
    case CHEAT_OUTLINE: step_outline(); break;
    case CHEAT_RENDER_STATS:
      AddHUDMessage("Renderer Stats: %s", Show_poly_counts ? "Off" : "On");
      Show_poly_counts = !Show_poly_counts;
      break;
    case CHEAT_REVEAL_MAP:
      reveal_map();
      show_table_text(TXT_MAP_REVEALED);
      play_cheat_sound();
      mark_cheated();
      break;
    case CHEAT_WARP:
      GameInterfaceRequest = GIR_LEVEL_WARP;
      mark_cheated();
      break;
    case CHEAT_INVULNERABLE:
      toggle_invulnerable();
      mark_cheated();
      break;
    case CHEAT_CLOAK:
      toggle_cloak();
      mark_cheated();
      break;
    case CHEAT_FULL_EQUIPMENT:
      full_equipment();
      show_table_text(TXT_FULL_EQUIPMENT);
      play_cheat_sound();
      mark_cheated();
      break;
    case CHEAT_DESTROY_ROBOTS:
      destroy_robots();
      show_table_text(TXT_ROBOTS_DESTROYED);
      play_cheat_sound();
      mark_cheated();
      break;
    case CHEAT_SELF_DESTRUCT: self_destruct(); break;
    default: break;
  }
}

}  // namespace

void CheatCodeScrambleA(const char* text, char* out) {
  const size_t n = text ? strnlen(text, CHEAT_CODE_LEN) : 0;
  for (size_t i = 0; i < n; i++) {
    uint32_t h = 0x5A17u + static_cast<uint32_t>(i) * 0x9E37u;
    for (size_t j = 0; j < n; j++) {
      h ^= static_cast<uint8_t>(text[(i + j) % n]) + static_cast<uint32_t>(j + 1) * 0x3Bu;
      h *= 0x01000193u;
      h ^= h >> 13;
    }
    out[i] = static_cast<char>('!' + h % 94);
  }
  out[n] = 0;
}

void CheatCodeScrambleB(const char* text, char* out) {
  const size_t n = text ? strnlen(text, CHEAT_CODE_LEN) : 0;
  for (size_t i = 0; i < n; i++) {
    uint32_t h = 0xC3A5u ^ (static_cast<uint32_t>(i) * 0x2F1Bu);
    for (size_t j = n; j-- > 0;) {
      h += static_cast<uint8_t>(text[(i * 3 + j) % n]) * static_cast<uint32_t>(2 * j + 5);
      h *= 0x2545F491u;
      h ^= h >> 11;
    }
    out[i] = static_cast<char>('!' + h % 94);
  }
  out[n] = 0;
}

void AnnounceCheatUse() {
  const char* callsign = Player_num >= 0 && Player_num < MAX_PLAYERS ? Players[Player_num].callsign : "";
  char name[CALLSIGN_LEN];
  std::snprintf(name, sizeof name, "%s", callsign);
  char text[255];
  std::snprintf(text, sizeof text, "%s",
                FormatTableText(GetTableString(TXT_CHEATER_ANNOUNCE), "%s is cheating!", name).c_str());
  if (NetworkServer())
    MultiSendHudMessage(0xFF0000, text, -1);
  else
    MultiSendMessageToServer(text, -1);
}

const char* CheatKeyBuffer() { return g_keys_a; }

int CheatOutlineMode() { return g_outline_mode; }

void CheatKeyTyped(int key) {
  const int c = key >= 0 && key < 127 ? ddio_KeyCodeToAscii(key) : 255;
  const char ch = c > 0 && c < 255 ? static_cast<char>(c) : NO_CHARACTER;
  std::memmove(g_keys_a, g_keys_a + 1, CHEAT_BUFFER_LEN - 2);
  std::memmove(g_keys_b, g_keys_b + 1, CHEAT_BUFFER_LEN - 2);
  g_keys_a[CHEAT_BUFFER_LEN - 2] = g_keys_b[CHEAT_BUFFER_LEN - 2] = ch;
  CheatCodeScrambleA(g_keys_a + CHEAT_BUFFER_LEN - 1 - CHEAT_CODE_LEN, g_result_a);
  CheatCodeScrambleB(g_keys_b + CHEAT_BUFFER_LEN - 1 - CHEAT_CODE_LEN, g_result_b);
  for (const char* code : kForbidden)
    if (std::strcmp(code, g_result_b) == 0) punish_forbidden_code();
  const uint64_t a = code_of(g_result_a), b = code_of(g_result_b);
  for (const cheat_code& c : kCodes) {
    if (c.cheat > LAST_NETWORK_CHEAT && NetworkGame()) break;
    if (matches(c, a, b)) run_cheat(c.cheat);
  }
}
