// The match tables: object kinds and weapons named between machines (and in demos) by a hash of
// their names rather than by table index, so two programs need not number them alike.
#include <cstring>

#include "multiplayer/multi_objects.h"
#include "platform/log.h"
#include "tables/object_info.h"
#include "tables/weapon.h"

uint32_t Generic_match_table[MULTI_MATCH_GENERIC];

uint32_t MultiNameHash(const char* name) {
  // Short names hash as padded; the padding goes into a copy, because the names hashed are the
  // tables' own and must keep matching by name.
  const size_t given = name ? strlen(name) : 0;
  const size_t len = given < 4 ? 4 : given;
  unsigned char small[4];
  const unsigned char* s = reinterpret_cast<const unsigned char*>(name);
  if (given < 4) {
    for (size_t k = 0; k < 4; k++) small[k] = k < given ? s[k] : static_cast<unsigned char>(103 + k);
    s = small;
  }
  uint32_t hash = 0;
  for (size_t i = 0; i < 4; i++) {
    const uint32_t a = i == 0 ? 154u : s[i - 1];
    uint32_t sum = 0;
    for (size_t j = 0; j < len; j++) {
      const uint32_t c = s[i % (j + 1)];
      sum += ((a + static_cast<uint32_t>(j)) ^ (c * c * c) ^ (static_cast<uint32_t>(s[j]) * s[j])) & 0xff;
    }
    hash = (hash << 8) | (sum & 0xff);
  }
  return hash;
}

namespace {

// Raises v past every value the table already holds.
uint32_t unique_in(const uint32_t* table, int size, uint32_t v) {
  for (bool again = true; again;) {
    again = false;
    for (int k = 0; k < size; k++) {
      if (table[k] != v) continue;
      LOG_INFO("Match collision!");
      v++;
      again = true;
      break;
    }
  }
  return v;
}

}  // namespace

void MultiBuildMatchTables() {
  LOG_INFO("Building match tables for multiplayer.");
  memset(Generic_match_table, 0, sizeof Generic_match_table);
  memset(Weapon_match_table, 0, sizeof Weapon_match_table);
  for (int i = 0; i < MULTI_MATCH_GENERIC && i < MAX_OBJECT_IDS; i++) {
    if (Object_info[i].type == 255) continue;
    const uint32_t v = MultiNameHash(Object_info[i].name) + static_cast<uint32_t>(Object_info[i].type);
    Generic_match_table[i] = unique_in(Generic_match_table, MULTI_MATCH_GENERIC, v);
  }
  for (int i = 0; i < MULTI_MATCH_WEAPONS && i < MAX_WEAPONS; i++) {
    if (!Weapons[i].used) continue;
    Weapon_match_table[i] = unique_in(Weapon_match_table, MULTI_MATCH_WEAPONS, MultiNameHash(Weapons[i].name));
  }
}
