// Match tables and object maps: how kinds, weapons and objects are named between machines, and the
// packed orientation of the join messages.
#include "multiplayer/multi_match.h"

#include <cmath>
#include <cstring>

#include "multiplayer/multi_objects.h"
#include "multiplayer/multisafe.h"
#include "objects/object.h"
#include "platform/error.h"
#include "platform/log.h"
#include "tables/object_info.h"
#include "tables/weapon.h"

// Gives object kinds and weapons names that two machines can agree on: each table name is hashed
// to a 32-bit value, and the receiver searches its own table for that value to find its local
// index. MultiBuildMatchTables has to run before any lookup, since an unfilled entry is 0 and 0
// matches nothing. The state that ties server object numbers to local ones is kept here too, and
// MultiResetMatchState must set it first, because a map still full of zeros would point every
// number at object 0.
uint32_t Generic_match_table[MULTI_MATCH_GENERICS];
uint16_t Server_object_map[MULTI_MAX_OBJECTS];
uint16_t Local_object_map[MULTI_MAX_OBJECTS];
uint8_t Buildings_destroyed[MULTI_MAX_OBJECTS];
uint16_t Num_buildings_destroyed = 0;
uint16_t Join_confirmed_objects[MULTI_MAX_OBJECTS];
int32_t Num_join_confirmed_objects = 0;
bool Join_demo_objects_received = false;
uint32_t Anim_update_list[MAX_NET_PLAYERS][MULTI_UPDATE_LIST_LEN];
int32_t Num_anim_updates[MAX_NET_PLAYERS];
uint32_t Turret_update_list[MAX_NET_PLAYERS][MULTI_UPDATE_LIST_LEN];
int32_t Num_turret_updates[MAX_NET_PLAYERS];
float Last_packet_count_time[MAX_NET_PLAYERS];
uint16_t Spew_server_map[SPEW_SERVER_MAP_LEN];

static_assert(MULTI_MATCH_GENERICS == MAX_OBJECT_IDS && MULTI_MATCH_WEAPONS == MAX_WEAPONS,
              "one match value per kind and per weapon");
static_assert(MULTI_MAX_OBJECTS == MAX_OBJECTS, "the maps cover every object slot");

uint32_t MultiNameHash(char* name) {
  size_t len = strlen(name);
  // Short names are padded where they lie: the tables keep the padded name, and both machines
  // hash the same four bytes.
  for (; len < 4; len++) name[len] = static_cast<char>(103 + len);
  // Padding has overwritten the old terminator, so the string is closed again; len now counts the
  // padding as well.
  name[len] = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(name);
  uint32_t result = 0;
  for (int i = 0; i < 4; i++) {
    // The first hash byte starts from 154 and each later one from the name's previous character.
    // For "abij" the first byte adds 122 + 62 + 172 + 88 = 444, of which the low eight bits, 188,
    // become the top byte of the result.
    const unsigned a = i == 0 ? 154u : s[i - 1];
    unsigned byte = 0;
    for (size_t j = 0; j < len; j++) {
      const unsigned c = s[static_cast<size_t>(i) % (j + 1)];
      byte += ((a + static_cast<unsigned>(j)) ^ (c * c * c) ^ (s[j] * s[j])) & 0xFF;
    }
    result = result << 8 | (byte & 0xFF);
  }
  return result;
}

namespace {

// Stores v in table[index], moving past values already taken.
void store_unique(uint32_t* table, int count, int index, uint32_t v) {
  // After each step the whole table is searched again, as the next value may be taken too: with 7
  // and 8 present, another 7 is stored as 9. Unfilled entries hold 0, so a value of 0 also counts
  // as taken and moves on to 1, which keeps 0 free to mean unused. The outcome depends on the
  // order of filling.
  for (;;) {
    bool taken = false;
    for (int k = 0; k < count && !taken; k++) taken = table[k] == v;
    if (!taken) break;
    LOG_INFO("Match collision!");
    v++;
  }
  table[index] = v;
}

}  // namespace

void MultiBuildMatchTables() {
  LOG_INFO("Building match tables for multiplayer.");
  // Values left from an earlier build would count as taken and shift the new ones, so both tables
  // start empty.
  memset(Generic_match_table, 0, sizeof Generic_match_table);
  memset(Weapon_match_table, 0, sizeof Weapon_match_table);
  for (int i = 0; i < MAX_OBJECT_IDS; i++) {
    object_info& kind = Object_info[i];
    if (kind.type == 255) continue;
    // The name's buffer holds at least 5 bytes, so a short name has room for its padding.
    static_assert(OBJECT_INFO_NAME_LEN >= 5);
    // The hash runs strlen on the name, so a terminator is forced within the buffer first.
    kind.name[OBJECT_INFO_NAME_LEN - 1] = 0;
    const uint32_t v = MultiNameHash(kind.name) + static_cast<uint32_t>(kind.type);
    store_unique(Generic_match_table, MULTI_MATCH_GENERICS, i, v);
  }
  for (int i = 0; i < MAX_WEAPONS; i++) {
    weapon& w = Weapons[i];
    if (!w.used) continue;
    static_assert(WEAPON_NAME_LEN >= 5);
    w.name[WEAPON_NAME_LEN - 1] = 0;
    // Uniqueness holds within one table only. A weapon and a generic kind may share a value, so a
    // receiver must know the type before it picks a lookup.
    store_unique(Weapon_match_table, MULTI_MATCH_WEAPONS, i, MultiNameHash(w.name));
  }
}

// An id that is in range but not in use gives 0, which the lookups below answer with -1.
uint32_t MultiGetMatchChecksum(int type, int id) {
  switch (type) {
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    case OBJ_BUILDING:
      if (id >= 0 && id < MULTI_MATCH_GENERICS) return Generic_match_table[id];
      break;
    case OBJ_WEAPON:
      if (id >= 0 && id < MULTI_MATCH_WEAPONS) return Weapon_match_table[id];
      break;
    case OBJ_MARKER: return static_cast<uint32_t>(id);
    default: break;
  }
  Error("Invalid type/id combo in MultiGetMatchChecksum");
}

int MultiMatchGeneric(uint32_t sum) {
  // Without this test a sum of 0 would return the first unused entry as if it were a match.
  if (sum == 0) return -1;
  for (int i = 0; i < MULTI_MATCH_GENERICS; i++)
    if (Generic_match_table[i] == sum) return i;
  return -1;
}

int MultiMatchWeapon(uint32_t sum) {
  if (sum == 0) return -1;
  for (int i = 0; i < MULTI_MATCH_WEAPONS; i++)
    if (Weapon_match_table[i] == sum) return i;
  return -1;
}

void MultiPackOrientation(int16_t packed[9], const matrix* m) {
  const float elements[9] = {m->rvec.x, m->rvec.y, m->rvec.z, m->uvec.x, m->uvec.y,
                             m->uvec.z, m->fvec.x, m->fvec.y, m->fvec.z};
  for (int i = 0; i < 9; i++) {
    // A unit matrix's elements lie in -1..1; anything else (or no number) is held to the range
    // rather than converted out of it.
    const float e = std::isfinite(elements[i]) ? std::fmax(-1.0f, std::fmin(1.0f, elements[i])) : 0.0f;
    // For example 0.5 becomes 16383, which unpacks to about 0.49998.
    packed[i] = static_cast<int16_t>(e * 32767.0f);
  }
}

void MultiUnpackOrientation(matrix* m, const int16_t packed[9]) {
  float* out[9] = {&m->rvec.x, &m->rvec.y, &m->rvec.z, &m->uvec.x, &m->uvec.y,
                   &m->uvec.z, &m->fvec.x, &m->fvec.y, &m->fvec.z};
  // The result is not made orthonormal again, so the small losses of packing stay in the matrix.
  for (int i = 0; i < 9; i++) *out[i] = static_cast<float>(packed[i]) / 32767.0f;
}

void MultiResetMatchState() {
  memset(Buildings_destroyed, 0, sizeof Buildings_destroyed);
  Num_buildings_destroyed = 0;
  // The maps cannot be cleared with memset to 0, because 0 is a valid object number.
  for (int i = 0; i < MULTI_MAX_OBJECTS; i++) Server_object_map[i] = Local_object_map[i] = MULTI_NO_OBJECT;
  Num_join_confirmed_objects = 0;
  Join_demo_objects_received = false;
  for (uint16_t& m : Spew_server_map) m = 0xFFFF;
}
