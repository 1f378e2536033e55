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

// Recognises cheat words in the stream of typed keys and carries out their effects. CheatKeyTyped
// takes one key at a time, scrambles the last eight characters with two separate routines and
// looks both results up. A forbidden code is punished first, then the cheat table is walked and
// run_cheat acts on each match. The bucket maps are built at compile time from the same lists, so
// they follow any change to them. The cheats from the map reveal to the robot kill also go through
// mark_cheated, which sets this flag and clears the local player's score.
bool Game_cheated = false;

namespace {

constexpr int CHEAT_SOUND = 19;
constexpr float CHEAT_SOUND_VOLUME = 0.5f;
constexpr char NO_CHARACTER = static_cast<char>(255);
// Given both to the invulnerability timer and to ObjCloak. Typing the same code again is what
// switches either effect off early.
constexpr float CHEAT_LONG_TIME = 10000.0f;
constexpr uint32_t RF_UNSEEN_ON_MAP = 0x10000000;
constexpr int TXT_CHEATER_ANNOUNCE = 529;
constexpr int TXT_FORBIDDEN_CODE = 530;
constexpr int TXT_FPS_DISPLAY = 531, TXT_ON = 532, TXT_OFF = 533;
constexpr int TXT_BITMAP_ZERO_ON = 534, TXT_BITMAP_ZERO_OFF = 535;
// The on/off pairs do not share one order: here and for the cloak the "off" text comes first,
// while the two display cheats above have "on" first.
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
// Runs from 0 to 3 and is mirrored into Render_debug_outlines on each step.
int g_outline_mode = 0;

// The order carries meaning: ids up to LAST_NETWORK_CHEAT (6) also work in a network game, higher
// ones do not. A new cheat must be placed on the right side of that limit.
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
  // A scrambled result consists of printable characters, so it is never 0 and 0 can mark an empty
  // entry.
  uint64_t a;     // the first routine's code, 0 none
  uint64_t b[2];  // the second routine's codes, 0 none
};
// Rows must stay in ascending cheat order, because CheatKeyTyped stops at the first row above
// LAST_NETWORK_CHEAT in a network game. A low id placed after a high one would be unreachable
// there.
constexpr cheat_code kCodes[] = {
    {CHEAT_FPS, 0x773c636137443a38ull, {0x755538605d4b3336ull, 0x3940667957683955ull}},
    {CHEAT_BITMAP_ZERO, 0x285a2f336c453e4bull, {0x4a6b636e3a36237dull, 0x79215d784b6f4231ull}},
    {CHEAT_CHASE_VIEW, 0x7d295d2732393a48ull, {0, 0}},
    {CHEAT_SUN_SWAP, 0x24393b59274d6c2bull, {0, 0}},
    {CHEAT_OUTLINE, 0x5023627d7b757c5aull, {0, 0}},
    {CHEAT_RENDER_STATS, 0x536c485d3f60732dull, {0, 0}},
    {CHEAT_REVEAL_MAP, 0x6b505e7b664c5a7cull, {0, 0}},
    {CHEAT_WARP, 0x45624631707c6e74ull, {0, 0}},
    {CHEAT_INVULNERABLE, 0x453d613e3344632dull, {0, 0}},
    {CHEAT_CLOAK, 0x5931776230383751ull, {0, 0}},
    {CHEAT_FULL_EQUIPMENT, 0x637542642d4d4962ull, {0, 0}},
    {CHEAT_DESTROY_ROBOTS, 0x6c4b4e5f497a3745ull, {0, 0}},
    {CHEAT_SELF_DESTRUCT, 0x38677d616d476022ull, {0, 0}},
};

// The forbidden codes, in the second routine's form.
constexpr const char* kForbiddenCodes[24] = {"KHcH5y}'", "X:sHtLfh",  "/Le.,oY,", "C:T3<v}]", "['5p~Eg8",  "+K9MN4$D",
                                             "]UxXEa%T", "Z\?46Z9~$", "HHz4I2>E", "lHZWJit{", "d\"va6v~J", "}!^LD`2Y",
                                             "+/ccG[m0", "[E+'[=x0",  ".Dp.%+SL", "zK;zjX9b", "V,Z0b/.`",  "EM<m\?$z7",
                                             "FD^J[:EQ", "1A>H{DdA",  "Pm@5VCdd", "Sv+^>jps", "Hi!T6J9x",  "]xt'q*~k"};

// The same codes as words, compared with the second routine's result in one step (the result is
// always eight characters and a terminator, so equal words are equal strings).
constexpr uint64_t word_of(const char* code) {
  // The first character lands in the lowest byte, so "AB" gives 0x4241. The 64-bit codes in the
  // cheat table use this layout too, which makes their last two hex digits the first character.
  uint64_t v = 0;
  for (int i = 0; i < CHEAT_CODE_LEN && code[i]; i++) v |= uint64_t{static_cast<uint8_t>(code[i])} << (8 * i);
  return v;
}
constexpr auto kForbidden = [] {
  // The array sits in a struct because a function cannot return a plain array.
  struct words {
    uint64_t w[24];
  } out{};
  for (int i = 0; i < 24; i++) out.w[i] = word_of(kForbiddenCodes[i]);
  return out;
}();

// One bit per bucket of 1024 that holds a stored code of each routine: most keys spell no code,
// and a clear bucket says so without walking the lists.
constexpr int CODE_BUCKET_WORDS = 16;
// A clear bit proves that a code is not stored. A set bit proves nothing, since different codes
// can share a bucket, so an exact comparison has to follow.
struct code_buckets {
  uint64_t bits[CODE_BUCKET_WORDS];
  constexpr void add(uint64_t code) {
    const int n = bucket(code);
    // The upper bits of n choose the word and the lower six the bit: bucket 130 is bit 2 of word
    // 2.
    bits[n >> 6] |= uint64_t{1} << (n & 63);
  }
  constexpr bool has(uint64_t code) const {
    const int n = bucket(code);
    return (bits[n >> 6] >> (n & 63)) & 1;
  }
  // The multiplication wraps at 64 bits and the shift keeps the top 10 bits, giving 0 to 1023. The
  // shift and CODE_BUCKET_WORDS (16 words of 64 bits) must change together, or the index runs past
  // the array.
  static constexpr int bucket(uint64_t code) { return static_cast<int>((code * 0x9E3779B97F4A7C15ull) >> 54); }
};
constexpr code_buckets kBucketsA = [] {
  code_buckets m{};
  for (const cheat_code& c : kCodes)
    if (c.a) m.add(c.a);
  return m;
}();
constexpr code_buckets kBucketsB = [] {
  code_buckets m{};
  for (const cheat_code& c : kCodes)
    for (uint64_t b : c.b)
      if (b) m.add(b);
  // Forbidden codes share this map with the cheats' second-routine codes. Without them here,
  // CheatKeyTyped would skip its search of the forbidden list.
  for (uint64_t f : kForbidden.w) m.add(f);
  return m;
}();

// The self-destruct message, kept out of the program's plain strings.
constexpr uint8_t kSelfDestructText[] = {0x03, 0x35, 0x2f, 0x7a, 0x3b, 0x28, 0x3f, 0x7a,
                                         0x3e, 0x3f, 0x36, 0x3f, 0x2e, 0x3f, 0x3e, 0x74};
// Each byte of the table is combined with this key by XOR, so changing the key means rewriting the
// table.
constexpr uint8_t SELF_DESTRUCT_KEY = 0x5a;

uint64_t code_of(const char* result) { return word_of(result); }

// One matching code of the three is enough. Results of the two routines are not interchangeable: a
// is compared only with c.a, and b only with c.b.
bool matches(const cheat_code& c, uint64_t a, uint64_t b) {
  return (c.a != 0 && c.a == a) || (c.b[0] != 0 && c.b[0] == b) || (c.b[1] != 0 && c.b[1] == b);
}

void play_cheat_sound() { Sound_system.Play2dSound(CHEAT_SOUND, CHEAT_SOUND_VOLUME); }

void mark_cheated() {
  Game_cheated = true;
  // The flag is set even when there is no valid local player; only the score needs the index.
  if (Player_num >= 0 && Player_num < MAX_PLAYERS) Players[Player_num].score = 0;
}

// Does no range check of its own, so Player_num must already be a valid index.
player& me() { return Players[Player_num]; }

void show_table_text(int index) { AddHUDMessage("%s", GetTableString(index)); }

void punish_forbidden_code() {
  play_cheat_sound();
  // In a network game the use is only announced, and energy and shields stay as they are.
  if (NetworkGame()) {
    AnnounceCheatUse();
    return;
  }
  show_table_text(TXT_FORBIDDEN_CODE);
  me().energy = 1.0f;
  if (Player_object) Player_object->shields = 1.0f;
}

void toggle_fps() {
  // Read before the bit is flipped, so that the message names the new state: was_on true prints
  // the "off" text.
  const bool was_on = (HUD_stat_mask & STAT_FPS) != 0;
  HUD_stat_mask ^= STAT_FPS;
  const std::string text = FormatTableText(GetTableString(TXT_FPS_DISPLAY), "Frame rate display %s",
                                           GetTableString(was_on ? TXT_OFF : TXT_ON));
  AddHUDMessage("%s", text.c_str());
}

void swap_sun() {
  const int to = FindTextureByName("ZandSun11"), from = FindTextureByName(SWAP_SUN_FROM);
  // Both textures must exist, otherwise nothing changes. Repeating the cheat has no further
  // effect, as the image is then already the same.
  if (to < 0 || from < 0) return;
  Textures[to].image = Textures[from].image;
}

void step_outline() {
  static const char* const kModes[4] = {"Disabled", "Mine Outline Enabled", "Object Outline Enabled",
                                        "Mine and Object Outline Enabled"};
  // Steps 0, 1, 2, 3 and back to 0. The labels treat the mode as two bits: 1 for the mine, 2 for
  // objects, 3 for both.
  g_outline_mode = (g_outline_mode + 1) % 4;
  Render_debug_outlines = static_cast<uint8_t>(g_outline_mode);
  AddHUDMessage("Outline mode: %s", kModes[g_outline_mode]);
}

void reveal_map() {
  // Highest_room_index is itself a valid room, hence "<="; the other two limits keep i inside the
  // room table and the automap array. Rooms flagged RF_UNSEEN_ON_MAP stay hidden.
  for (int i = 0; i <= Highest_room_index && i < MAX_ROOMS && i < AUTOMAP_ROOMS; i++)
    if (!(Room_table[i].flags & RF_UNSEEN_ON_MAP)) Automap_visited[i] = 1;
}

void toggle_invulnerable() {
  // The player flag decides the direction. Switching off goes through MakePlayerVulnerable and
  // plays no sound.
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
  // A ship without an effects block counts as not cloaked, so the pointer is tested before its
  // flags.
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
  // An out-of-range ship index falls back to ship 0, whose ammunition limits are then used.
  const int ship_kind = p.ship_index >= 0 && p.ship_index < MAX_SHIPS ? p.ship_index : 0;
  for (int i = 0; i < MAX_PLAYER_WEAPON_SLOTS; i++) {
    const int32_t limit = Ships[ship_kind].max_ammo[i];
    // Limits are 32-bit but the ammo counters hold 16 bits, so the value is clamped first: -1
    // becomes 0 and 70000 becomes 65535 instead of wrapping to 4464.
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
  // Names are looked up once here, before the loop below makes up to 150 additions (30 rounds of
  // 5).
  int weapon[5], kind[5];
  for (int i = 0; i < 5; i++) {
    weapon[i] = FindWeaponName(kCountermeasures[i][0]);
    kind[i] = carrier_kind(kCountermeasures[i][1], kCountermeasures[i][2]);
  }
  // Each round adds one of every kind that was found, rather than thirty of one kind at a time. A
  // weapon missing from the tables is skipped.
  for (int round = 0; round < COUNTERMEASURE_ROUNDS; round++)
    for (int i = 0; i < 5; i++)
      if (weapon[i] >= 0) p.counter_measures.Add(OBJ_WEAPON, weapon[i], OBJ_POWERUP, kind[i], 0, nullptr);
}

void destroy_robots() {
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object& obj = Objects[i];
    // Buildings count only when they have AI, so plain scenery is left alone.
    const bool target = obj.type == OBJ_ROBOT || (obj.type == OBJ_BUILDING && obj.ai);
    // The object is only flagged dead here, not removed, so the object list does not change during
    // the loop. Ids 0 and 2 are spared.
    if (target && obj.id != 0 && obj.id != 2) obj.flags |= OF_DEAD;
  }
}

void self_destruct() {
  // One byte longer than the table, which has no terminator of its own.
  char text[sizeof kSelfDestructText + 1];
  for (size_t i = 0; i < sizeof kSelfDestructText; i++)
    text[i] = static_cast<char>(kSelfDestructText[i] ^ SELF_DESTRUCT_KEY);
  text[sizeof kSelfDestructText] = 0;
  AddHUDMessage("%s", text);
  if (object* ship = Player_object)
    ApplyDamageToPlayer(ship, nullptr, 1, ship->shields + 10.0f, 0, DAMAGE_NO_WEAPON, true);
}

// The toggles for invulnerability and cloak show their own text and play their own sound, so their
// cases only add mark_cheated. The other play-changing cases do all of it here.
void run_cheat(int cheat) {
  switch (cheat) {
    case CHEAT_FPS: toggle_fps(); break;
    case CHEAT_BITMAP_ZERO:
      // The message is chosen before the switch is flipped, so a set override announces "off". The
      // render statistics case below depends on the same order.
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
      // Only files a request; the warp itself is left to the code that reads GameInterfaceRequest.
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

namespace {

// The first n characters as one little-endian word (the rest zero).
uint64_t pack_code(const char* text, size_t n) {
  // n must not exceed 8, since a shift by 64 or more is undefined. Callers pass at most
  // CHEAT_CODE_LEN.
  uint64_t x = 0;
  for (size_t i = 0; i < n; i++) x |= uint64_t{static_cast<uint8_t>(text[i])} << (8 * i);
  return x;
}

// Byte i of the mixed word becomes printable character i.
void emit_code(uint64_t h, size_t n, char* out) {
  // Maps each byte to the range '!' to '~' (33 to 126), without blanks: 0xFF is 255, 255 % 94 is
  // 67, and 33 + 67 gives 'd'. Different bytes can give the same character, so the original text
  // cannot be read back directly.
  for (size_t i = 0; i < n; i++) out[i] = static_cast<char>('!' + ((h >> (8 * i)) & 0xFF) % 94);
  out[n] = 0;
}

}  // namespace

namespace {

// Multiplications wrap modulo 2^64 by design. The stored first-routine codes depend on each
// constant and shift here, so changing one invalidates them all.
uint64_t mix_a(uint64_t x) {
  uint64_t h = x ^ 0x9E3779B97F4A7C15ull;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 31;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 29;
  return h;
}

// Uses other constants and steps than mix_a, so the same text gives an unrelated second code. The
// forbidden list and the b codes depend on it.
uint64_t mix_b(uint64_t x) {
  uint64_t h = x + 0x2545F4914F6CDD1Dull;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

}  // namespace

void CheatCodeScrambleA(const char* text, char* out) {
  // Null counts as empty text and yields an empty string. Longer text is cut to its first eight
  // characters, and shorter text gives a result of its own length, so out needs room for nine
  // bytes.
  const size_t n = text ? strnlen(text, CHEAT_CODE_LEN) : 0;
  emit_code(mix_a(pack_code(text, n)), n, out);
}

void CheatCodeScrambleB(const char* text, char* out) {
  const size_t n = text ? strnlen(text, CHEAT_CODE_LEN) : 0;
  emit_code(mix_b(pack_code(text, n)), n, out);
}

void AnnounceCheatUse() {
  // An invalid player number gives an empty name instead of an index outside Players.
  const char* callsign = Player_num >= 0 && Player_num < MAX_PLAYERS ? Players[Player_num].callsign : "";
  char name[CALLSIGN_LEN];
  std::snprintf(name, sizeof name, "%s", callsign);
  char text[255];
  std::snprintf(text, sizeof text, "%s",
                FormatTableText(GetTableString(TXT_CHEATER_ANNOUNCE), "%s is cheating!", name).c_str());
  // The server sends the message out itself; a client hands the finished text to the server.
  if (NetworkServer())
    MultiSendHudMessage(0xFF0000, text, -1);
  else
    MultiSendMessageToServer(text, -1);
}

// Returns the live buffer, not a copy, so its contents shift with the next key.
const char* CheatKeyBuffer() { return g_keys_a; }

int CheatOutlineMode() { return g_outline_mode; }

void CheatKeyTyped(int key) {
  // Codes outside 0 to 126 are not translated. Such a key still enters the buffer as NO_CHARACTER,
  // so pressing one in the middle of a word breaks the word.
  const int c = key >= 0 && key < 127 ? ddio_KeyCodeToAscii(key) : 255;
  const char ch = c > 0 && c < 255 ? static_cast<char>(c) : NO_CHARACTER;
  // Drops the oldest character and leaves the final byte alone, so the terminator stays in place
  // and the second-to-last byte is free for the new character.
  std::memmove(g_keys_a, g_keys_a + 1, CHEAT_BUFFER_LEN - 2);
  std::memmove(g_keys_b, g_keys_b + 1, CHEAT_BUFFER_LEN - 2);
  g_keys_a[CHEAT_BUFFER_LEN - 2] = g_keys_b[CHEAT_BUFFER_LEN - 2] = ch;
  // The last eight characters, always all there (255 stands for a key without one).
  const char* last_a = g_keys_a + CHEAT_BUFFER_LEN - 1 - CHEAT_CODE_LEN;
  const char* last_b = g_keys_b + CHEAT_BUFFER_LEN - 1 - CHEAT_CODE_LEN;
  // Takes the same steps as CheatCodeScrambleA, but with a fixed length of eight, because the
  // window is always full.
  emit_code(mix_a(pack_code(last_a, CHEAT_CODE_LEN)), CHEAT_CODE_LEN, g_result_a);
  emit_code(mix_b(pack_code(last_b, CHEAT_CODE_LEN)), CHEAT_CODE_LEN, g_result_b);
  const uint64_t a = code_of(g_result_a), b = code_of(g_result_b);
  const bool maybe_a = kBucketsA.has(a), maybe_b = kBucketsB.has(b);
  if (!maybe_a && !maybe_b) return;
  // Runs before the cheat table and does not end the function, so the table is still searched
  // after a punishment.
  if (maybe_b)
    for (uint64_t code : kForbidden.w)
      if (code == b) punish_forbidden_code();
  for (const cheat_code& c : kCodes) {
    // Tested per row, so a network game still reaches the display cheats at the top of the table.
    if (c.cheat > LAST_NETWORK_CHEAT && NetworkGame()) break;
    if (matches(c, a, b)) run_cheat(c.cheat);
  }
}
