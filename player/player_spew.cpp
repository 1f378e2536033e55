// What a dead ship (or a player turning observer) throws out: shield and energy orbs, its weapons,
// its items and some countermeasures, and a carried guidebot as a tumbling wreck.
#include <cstring>
#include <vector>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "game/game_calls.h"
#include "multiplayer/multi_objects.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "savegame/demo.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/weapon_battery_info.h"
#include "render/polymodel.h"
#include "scripting/script_events.h"
#include "tables/object_info.h"
#include "tables/ship.h"

namespace {

// Single powerups that have a four-pack, and that four-pack's kind name.
constexpr const char* FOUR_PACK_NAMES[][2] = {
    {"Concussion", "4packConc"},
    {"Frag", "4packFrag"},
    {"Guided", "4packGuided"},
    {"Homing", "4packHoming"},
};

constexpr float SPEW_SPEED = 40.0f;
constexpr float SPEW_LIFE_LONG = 180.0f;
constexpr float SPEW_LIFE_SHORT = 20.0f;
constexpr int MAX_SPEW_SECONDARIES = 3;
constexpr int MAX_SPEW_COUNTERMEASURE_PICKS = 3;
constexpr int MAX_SPEW_PER_COUNTERMEASURE = 2;
constexpr int GUIDEBOT_ROBOT_ID = 0;

// A draw of 0 gives -20 and a draw of 32767 gives +20, so SPEW_SPEED is the width of the range and
// each component stays within half of it.
float SpewComponent() { return (static_cast<float>(game_rand()) / 32767.0f - 0.5f) * SPEW_SPEED; }

// Only a flagged entry in a network game gets the short life. SPEW_LIFETIME_NONE makes
// SpewObjectSetup leave the object's lifetime alone.
int SpewLifetime(uint16_t entry_flags) {
  return (NetworkGame() && (entry_flags & INVF_FLAG_80)) ? SPEW_LIFETIME_SHORT : SPEW_LIFETIME_NONE;
}

// What an inventory held when the spew began, entry by entry in ring order: the walk never
// depends on the selection that removals move.
struct held_entry {
  // For an entry flagged INVF_OBJECT, type holds the handle of an existing object instead of an
  // object type.
  int32_t type, id, aux_type, aux_id, count;
  uint16_t flags;
};

std::vector<held_entry> Snapshot(const Inventory& inv) {
  std::vector<held_entry> out;
  const inven_item* n = inv.Root();
  // The entries form a ring, so the size ends the walk; waiting for a null link would not. An
  // empty inventory gives an empty list.
  for (int i = 0; n && i < inv.Size(); ++i, n = n->next)
    out.push_back({n->type, n->id, n->aux_type, n->aux_id, n->count, n->flags});
  return out;
}

// Entries flagged INVF_KEEP_DEATH stay with the player unless all_items is set. The loop reads a
// snapshot because its own Remove calls change the live inventory.
void SpewItems(object* ship, player& p, bool all_items) {
  for (const held_entry& e : Snapshot(p.inventory)) {
    if (!all_items && (e.flags & INVF_KEEP_DEATH)) continue;
    const int life = SpewLifetime(e.flags);
    if (e.flags & INVF_OBJECT) {
      const uint32_t handle = static_cast<uint32_t>(e.type);
      // The entry is removed before the handle is looked up, so one whose object no longer exists
      // still leaves the inventory.
      p.inventory.Remove(e.type, e.id);
      object* held = ObjGet(handle);
      if (!held) continue;
      // A held object comes back into the world itself instead of being created anew: it is
      // unghosted here, clients are told, and then it is moved to the ship.
      ObjUnGhostObject(OBJNUM(held));
      if (NetworkServer()) MultiSendGhostObject(held, false);
      SpewObjectSetup(held, life, ship->room, &ship->pos);
      continue;
    }
    // One object and one removal per unit, so a count of 3 throws three. The removal does not
    // depend on the result, since PlayerSpewObject also returns -1 after it has made a guidebot
    // wreck.
    for (int k = 0; k < e.count; ++k) {
      PlayerSpewObject(ship, e.type, e.id, life);
      p.inventory.Remove(e.type, e.id);
    }
  }
}

void SpewCountermeasures(object* ship, player& p) {
  const std::vector<held_entry> held = Snapshot(p.counter_measures);
  // With no more than one kind held, that kind is certain to drop. With two or more, each is
  // picked on a coin toss until three are picked, so it can happen that none drops.
  const bool always = held.size() < 2;
  int picks = 0;
  for (const held_entry& e : held) {
    if (picks >= MAX_SPEW_COUNTERMEASURE_PICKS) break;
    if (!always && !(game_rand() & 1)) continue;
    picks++;
    // A count of 5 gives 2 and a count of 1 gives 1; whatever is not thrown stays in the
    // inventory.
    const int n =
        (e.flags & INVF_OBJECT) ? 1 : (e.count < MAX_SPEW_PER_COUNTERMEASURE ? e.count : MAX_SPEW_PER_COUNTERMEASURE);
    for (int k = 0; k < n; ++k) {
      // The thrown object is built from the aux pair, while the inventory entry is found by its
      // own type and id. The two pairs are not interchangeable.
      PlayerSpewObject(ship, e.aux_type, e.aux_id, SpewLifetime(e.flags));
      p.counter_measures.Remove(e.type, e.id);
    }
  }
}

// Creates `times` powerups of a kind, each carrying `count` when count is not negative.
void SpewPowerups(object* ship, int kind, int times, int count, int life) {
  for (int k = 0; k < times; ++k) {
    const int n = PlayerSpewObject(ship, OBJ_POWERUP, kind, life);
    // PlayerSpewObject has already sent the object to clients by now, so a count set here is not
    // in that message. SpewWeapons passes -1 in network games and does not rely on it.
    if (n >= 0 && count >= 0) Objects[n].type_state.powerup.powerup_count = count;
  }
}

void SpewWeapons(object* ship, const player& p) {
  if (p.ship_index < 0 || p.ship_index >= MAX_SHIPS) return;
  const struct ship& kind = Ships[p.ship_index];
  // A network game drops just the two selected weapons, with a short life. Otherwise every owned
  // weapon that has a powerup drops and does not time out.
  if (NetworkGame()) {
    const int primary = p.weapon_state[0].current_slot, secondary = p.weapon_state[1].current_slot;
    // Primary slot 0 is left out here, and the loop over slots 1 to 9 below leaves it out too.
    if (primary > 0 && primary < MAX_PLAYER_WEAPON_SLOTS && kind.spew_powerup[primary] >= 0)
      SpewPowerups(ship, kind.spew_powerup[primary], 1, -1, SPEW_LIFETIME_SHORT);
    if (secondary >= 0 && secondary < MAX_PLAYER_WEAPON_SLOTS && kind.spew_powerup[secondary] >= 0) {
      const int ammo = p.ammo[secondary];
      // Ammo of 7 gives 3 powerups, 2 gives 2, and 0 gives none because the loop in SpewPowerups
      // does not run.
      SpewPowerups(ship, kind.spew_powerup[secondary], ammo < MAX_SPEW_SECONDARIES ? ammo : MAX_SPEW_SECONDARIES, -1,
                   SPEW_LIFETIME_SHORT);
    }
    return;
  }
  for (int slot = 1; slot < 10; ++slot)
    if ((p.weapon_flags & (1u << slot)) && kind.spew_powerup[slot] >= 0)
      SpewPowerups(ship, kind.spew_powerup[slot], 1, p.ammo[slot], SPEW_LIFETIME_NONE);
  for (int slot = 10; slot < 20; ++slot) {
    const int ammo = p.ammo[slot];
    const int single = kind.spew_powerup[slot];
    if (!(p.weapon_flags & (1u << slot)) || ammo == 0 || single < 0) continue;
    // With ammo of 6, a kind that has a four-pack drops one pack carrying 6. A kind without one
    // drops 3 singles with the count they were created with.
    const int four = GetFourPackIndex(single);
    if (four >= 0)
      SpewPowerups(ship, four, 1, ammo, SPEW_LIFETIME_NONE);
    else
      SpewPowerups(ship, single, ammo < MAX_SPEW_SECONDARIES ? ammo : MAX_SPEW_SECONDARIES, -1, SPEW_LIFETIME_NONE);
  }
}

}  // namespace

int GetFourPackIndex(int kind) {
  if (kind < 0 || kind >= MAX_OBJECT_IDS || !Object_info[kind].type) return -1;
  for (const auto& row : FOUR_PACK_NAMES) {
    if (strcasecmp(Object_info[kind].name, row[0]) != 0) continue;
    // This is negative when the tables lack the pack, and SpewWeapons then falls back to single
    // powerups.
    return FindObjectInfoByName(row[1]);
  }
  return -1;
}

void SpewObjectSetup(object* obj, int lifetime, int room, const vector* pos) {
  if (!obj || !pos) return;
  ObjSetPos(obj, pos, room, &obj->orient);
  // The three draws go to x, z and y in that order.
  obj->phys.velocity.x = SpewComponent();
  obj->phys.velocity.z = SpewComponent();
  obj->phys.velocity.y = SpewComponent();
  // The lifetime is set on the server alone, and not at all when the game's flags turn spew
  // timeouts off. life_left and OF_USES_LIFELEFT are set together.
  if (!NetworkServer()) return;
  if (!(Netgame.flags & NGF_SPEW_NO_TIMEOUT)) {
    if (lifetime == SPEW_LIFETIME_SHORT || lifetime == SPEW_LIFETIME_LONG) {
      obj->life_left = lifetime == SPEW_LIFETIME_SHORT ? SPEW_LIFE_SHORT : SPEW_LIFE_LONG;
      obj->flags |= OF_USES_LIFELEFT;
    }
  }
}

int PlayerSpewObject(object* ship, int type, int id, int lifetime) {
  if (!ship || id < 0) return -1;
  // A guidebot becomes a debris wreck, and the result is -1 although something was created.
  // Callers therefore can't read -1 as a failure.
  if (type == OBJ_ROBOT && id == GUIDEBOT_ROBOT_ID) {
    PlayerSpewGuidebot(ship);
    return -1;
  }
  const int n =
      ObjCreate(static_cast<uint8_t>(type), static_cast<uint16_t>(id), ship->room, &ship->pos, nullptr, ship->handle);
  if (n < 0) {
    LOG_DEBUG("Couldn't spew object!");
    return -1;
  }
  object* obj = &Objects[n];
  // Position, velocity and lifetime are set before the object is recorded and sent, so that both
  // carry the final values.
  SpewObjectSetup(obj, lifetime, ship->room, &ship->pos);
  if (DemoState == DS_RECORDING) DemoWriteObjLifeLeft(obj);
  if (NetworkServer()) MultiSendObject(obj);
  Daravu_InitObjectScripts(obj, true);
  return n;
}

void PlayerSpewInventory(object* ship, bool with_shield_energy, bool all_items) {
  if (!ship || ship->id >= MAX_PLAYERS) return;
  player& p = Players[ship->id];
  // This comes before the observer and client returns, so the quad flags are cleared in those
  // cases too.
  if ((ship->id == Player_num || NetworkServer()) && ship->weapon_batteries)
    for (int b = 0; b < MAX_PLAYER_WEAPONS; ++b) ship->weapon_batteries[b].flags &= ~DWBF_QUAD;
  // PlayerSwitchToObserver calls this function before it sets the type to OBJ_OBSERVER. In the
  // other order the player would drop nothing.
  if (ship->type == OBJ_OBSERVER) return;
  // A client creates no objects, since the server spews and sends them; it only resets its own
  // copies of the inventories.
  if (NetworkClient()) {
    const int mode = all_items ? INVRESET_ALL : INVRESET_DEATH;
    p.inventory.Reset(true, mode);
    p.counter_measures.Reset(true, mode);
    return;
  }
  if (with_shield_energy) {
    for (const char* name : {"Shield", "Energy"}) {
      const int kind = FindObjectInfoByName(name);
      if (kind >= 0) PlayerSpewObject(ship, OBJ_POWERUP, kind, SPEW_LIFETIME_LONG);
    }
  }
  SpewWeapons(ship, p);
  SpewItems(ship, p, all_items);
  SpewCountermeasures(ship, p);
}

void PlayerSpewGuidebot(object* ship) {
  if (!ship) return;
  int kind = GUIDEBOT_ROBOT_ID;
  if (ship->id < MAX_PLAYERS) {
    const int s = Players[ship->id].ship_index;
    if (s >= 0 && s < MAX_SHIPS && !strcasecmp(Ships[s].name, "Redir Avod") && Expansion_present()) kind = 2;
  }
  const int model = Object_info[kind].model_handle;
  if (model >= 0) PageInPolymodel(model, OBJ_ROBOT, nullptr);
  const int n = ObjCreate(OBJ_DEBRIS, 0, ship->room, &ship->pos, &ship->orient, OBJECT_HANDLE_NONE);
  // A number above Highest_object_index is treated like a failed creation, and no wreck is set up.
  if (n < 0 || n > Highest_object_index) {
    LOG_WARNING("WARNING: No object slots. Dead GB not created!");
    return;
  }
  object& wreck = Objects[n];
  wreck.model_num = static_cast<int16_t>(model);
  wreck.subobj_flags = -1;
  phys_state& ph = wreck.phys;
  ph.velocity = ship->phys.velocity + ship->orient.fvec * 30.0f;
  ph.rot_thrust = {0, 0, 0};
  wreck.size = Object_info[kind].size;
  ph.mass = 40;
  ph.drag = 0.001f;
  ph.phys_flags = 0x1084;
  ph.rot_drag = 0.25f;
  // A draw of 0 gives +120000, 16383 gives 0 and 32767 gives about -120007, so each axis can spin
  // either way.
  ph.rotvel.x = static_cast<float>(16383 - game_rand()) * 120000.0f / 16383.0f;
  ph.rotvel.y = static_cast<float>(16383 - game_rand()) * 120000.0f / 16383.0f;
  ph.rotvel.z = static_cast<float>(16383 - game_rand()) * 120000.0f / 16383.0f;
  ph.bounces_left = 5;
  wreck.control_type = CT_DEBRIS;
  wreck.movement_type = MT_PHYSICS;
  // The remainder runs from 0 to 49, which gives a life from 5.0 to 7.45 in steps of 0.05.
  wreck.life_left = 5.0f + static_cast<float>(game_rand() % 50) * 0.05f;
  wreck.flags |= OF_USES_LIFELEFT;
  if (DemoState == DS_RECORDING) DemoWriteObjLifeLeft(&wreck);
}
