// What the multisafe state changes and the powerup pickups share: weapon and ammunition tests, the
// pick-up selection, the difficulty factors, the energy bonus and the guidebot's texts.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "files/stringtable.h"
#include "common/game_mode.h"
#include "multiplayer/multisafe.h"
#include "multiplayer/multisafe_local.h"
#include "player/player.h"
#include "tables/ship.h"
#include "player/weapon_fire.h"
#include "player/weapon_select.h"
#include "view/hud_messages.h"

namespace {

constexpr float kEnergyFactor[NUM_DIFFICULTY_LEVELS] = {2.5f, 1.75f, 1.0f, 0.75f, 0.5f};
constexpr float kShieldFactor[NUM_DIFFICULTY_LEVELS] = {2.25f, 1.5f, 1.0f, 0.75f, 0.5f};

std::string g_guidebot_name;  // empty: "GB"

player* player_of(int pnum) { return pnum >= 0 && pnum < MAX_PLAYERS ? &Players[pnum] : nullptr; }

const ship* ship_of(const player& pl) {
  return pl.ship_index >= 0 && pl.ship_index < MAX_SHIPS ? &Ships[pl.ship_index] : nullptr;
}

// Appends text to out (size bytes) after its first `used` bytes, as far as it fits.
size_t append(char* out, size_t size, size_t used, const char* text, size_t length) {
  const size_t room = used + 1 < size ? size - used - 1 : 0;
  const size_t n = std::min(room, length);
  std::memcpy(out + used, text, n);
  out[used + n] = 0;
  return used + n;
}

size_t append_color(char* out, size_t size, size_t used, uint8_t r, uint8_t g, uint8_t b) {
  const char code[4] = {1, static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  // A colour code is never cut in half: without room for all four bytes it is left out.
  if (used + sizeof code + 1 > size) return used;
  return append(out, size, used, code, sizeof code);
}

}  // namespace

bool MsafePlayerHasWeapon(int pnum, int slot) {
  const player* pl = player_of(pnum);
  if (!pl || slot < 0 || slot >= MSAFE_WEAPON_SLOTS) return false;
  if (!(pl->weapon_flags & (1u << slot))) return false;
  return slot < MSAFE_FIRST_SECONDARY || pl->ammo[slot] > 0;
}

int32_t MsafePlayerAddAmmo(int pnum, int slot, int32_t count) {
  player* pl = player_of(pnum);
  if (!pl || slot < 0 || slot >= MSAFE_WEAPON_SLOTS || count <= 0) return 0;
  const ship* sh = ship_of(*pl);
  if (!sh) return 0;
  if (slot < MSAFE_FIRST_SECONDARY && sh->static_wb[slot].ammo_usage == 0) return 0;
  // The sum is taken in int and kept within the 16-bit count; a slot already above its maximum
  // gains nothing rather than losing ammunition.
  const int64_t room = static_cast<int64_t>(sh->max_ammo[slot]) - pl->ammo[slot];
  const int64_t added = std::clamp<int64_t>(std::min<int64_t>(count, room), 0, 65535 - pl->ammo[slot]);
  pl->ammo[slot] = static_cast<uint16_t>(pl->ammo[slot] + added);
  return static_cast<int32_t>(added);
}

void MsafeWeaponPickupSelect(int pnum, int slot) {
  if (pnum != Player_num || slot < 0 || slot >= MSAFE_WEAPON_SLOTS) return;
  if (!AutoSelectWeapon(slot >= MSAFE_FIRST_SECONDARY ? 1 : 0, slot))
    AddPlayerHUDMessage("%s", GetTableString(177 + slot));
}

float MsafeEnergyFactor() { return kEnergyFactor[WeaponDifficultyLevel()]; }
float MsafeShieldFactor() { return kShieldFactor[WeaponDifficultyLevel()]; }

bool MsafeEnergyBonus(int pnum) {
  player* pl = player_of(pnum);
  if (!pl || NetworkGame() || pl->energy >= MSAFE_MAX_ENERGY) return false;
  const player* local = player_of(Player_num);
  const float base = local ? local->energy : pl->energy;
  pl->energy = std::min(MSAFE_MAX_ENERGY, base + 10 * MsafeEnergyFactor());
  return true;
}

bool MsafeFormatGuidebotText(char* out, size_t size, const char* text) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (!text) text = "";
  static constexpr char kPrefix[] = "GUIDEBOT:";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
  bool tagged = std::strlen(text) >= kPrefixLength;
  for (size_t i = 0; tagged && i < kPrefixLength; ++i)
    tagged = std::toupper(static_cast<unsigned char>(text[i])) == kPrefix[i];
  if (!tagged) {
    append(out, size, 0, text, std::strlen(text));
    return false;
  }
  const char* rest = text + kPrefixLength;
  while (*rest == ' ') ++rest;
  if (*rest == '"') ++rest;
  const std::string& name = g_guidebot_name.empty() ? std::string("GB") : g_guidebot_name;
  size_t used = append_color(out, size, 0, 173, 173, 1);
  used = append(out, size, used, name.c_str(), name.size());
  used = append(out, size, used, ":", 1);
  used = append_color(out, size, used, 1, 173, 1);
  used = append(out, size, used, " ", 1);
  const size_t start = used;
  used = append(out, size, used, rest, std::strlen(rest));
  while (used > start && out[used - 1] == ' ') out[--used] = 0;
  if (used > start && out[used - 1] == '"') out[--used] = 0;
  return true;
}

void MsafeSetGuidebotName(const char* name) { g_guidebot_name = name ? name : ""; }
