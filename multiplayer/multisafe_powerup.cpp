// Powerup pickups: what a powerup gives is decided by the name of its generic kind. Four handlers
// are offered the name in turn (shields and energy and special powerups, weapons and ammunition,
// countermeasures, inventory items); the first that knows it applies it to the player, shows the
// player's messages and says whether the powerup was taken. The pickup is then passed on, and a
// taken powerup is removed where the game state is owned (single player or the server).
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "files/stringtable.h"
#include "common/game_mode.h"
#include "multiplayer/multisafe.h"
#include "multiplayer/multisafe_local.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_model.h"
#include "player/inventory.h"
#include "player/player.h"
#include "player/player_frame.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "player/weapon_battery_info.h"
#include "player/weapon_select.h"
#include "savegame/demo.h"
#include "gamesound/hlsound.h"
#include "telcom/telcom.h"
#include "view/hud_messages.h"
#include "world/room.h"

static_assert(AUTOMAP_ROOMS == MAX_ROOMS, "the automap keeps one byte per room");

namespace {

constexpr float kMaxShields = 200;
constexpr int kSoundPowerupPickup = 11;
constexpr int kSoundPriority = 3;
constexpr float kInvulnerableTime = 30.0f;
constexpr float kCloakTime = 30.0f;
constexpr float kCloakFade = 1.0f;
// Entries of the item inventory added by the pickups (INVAF_ bits as the inventory takes them).
constexpr int kQuadLaserAddFlags = INVAF_FLAG_80 | INVAF_KEEP_LEVEL;
constexpr int kItemAddFlags = INVAF_FLAG_80;
// The per-slot flag of a ship that shows a slot's amounts in tenths.
constexpr uint8_t kAmountsInTenths = 0x8;

// String-table texts.
enum : int {
  TXT_ENERGY_FULL = 43,
  TXT_SHIELD_FULL = 635,
  TXT_SHIELD_BOOST = 636,
  TXT_ENERGY_BOOST = 637,
  TXT_QUAD_LASER = 638,
  TXT_QUAD_LASER_HELD = 639,
  TXT_INVULNERABLE_ALREADY = 641,
  TXT_CLOAKED_ALREADY = 643,
  TXT_COUNTERMEASURE_NONE = 646,
  TXT_AFTERBURNER = 657,
  TXT_AFTERBURNER_HELD = 658,
  TXT_CONVERTER = 659,
  TXT_CONVERTER_HELD = 660,
  TXT_FULL_MAP = 661,
  TXT_WEAPON_HELD = 773,
  TXT_AFTERBURNER_DESCRIPTION = 809,
  TXT_THIEF_AUTOMAP = 810,
  TXT_HEADLIGHT = 811,
  TXT_HEADLIGHT_HELD = 812,
};

// Built-in texts shown when a table text does not take the numbers shown with it.
constexpr char kShieldFallback[] = "Shields boosted to %d";
constexpr char kCountFallback[] = "%d added";
constexpr char kAmmoFallback[] = "%d.%d ammunition added";

// One pickup under way: the powerup, the ship, its player and what the handlers decided.
struct pickup {
  object* powerup;
  object* ship_obj;
  int pnum;
  player* pl;
  const ship* sh;  // the player's ship kind; null for a bad ship index
  bool taken = false;
  bool local() const { return pnum == Player_num; }
};

// Texts are shown only to the player who picks up.
void show(const pickup& pk, int text) {
  if (pk.local()) AddPlayerHUDMessage("%s", GetTableString(text));
}

void show_number(const pickup& pk, int text, const char* fallback, int number) {
  if (pk.local()) AddPlayerHUDMessage(TableFormat(text, "d", fallback), number);
}

// The ammunition count a powerup object carries; a negative count from the data gives none (it
// never takes ammunition away).
int32_t powerup_count(const object* powerup) {
  return powerup->control_type == CT_POWERUP ? std::max(powerup->type_state.powerup.powerup_count, 0) : 0;
}

// An amount shown with a slot's text: in tenths when the player's ship marks the slot so.
void ammo_message(const pickup& pk, int slot, int text, int amount) {
  if (!pk.local()) return;
  const char* format = TableFormat(text, "dd", kAmmoFallback);
  if (pk.sh && (pk.sh->battery_flags[slot] & kAmountsInTenths))
    AddPlayerHUDMessage(format, amount / 10, amount % 10);
  else
    AddPlayerHUDMessage(format, amount, 0);
}

// ---- Shields, energy and the special powerups ----

void quad_laser(pickup& pk) {
  dynamic_wb_info* wb = pk.ship_obj->weapon_batteries;
  if (!wb) return;
  if (wb[0].flags & DWBF_QUAD) {
    show(pk, TXT_QUAD_LASER_HELD);
    return;
  }
  pk.taken = true;
  show(pk, TXT_QUAD_LASER);
  wb[0].flags |= DWBF_QUAD;
  wb[5].flags |= DWBF_QUAD;
  // Looked up at each pickup, as the items are: the kind tables can change between missions.
  const int quad_kind = FindObjectInfoByName("QuadLaser");
  if (quad_kind >= 0) pk.pl->inventory.Add(OBJ_POWERUP, quad_kind, -1, -1, kQuadLaserAddFlags, nullptr);
}

void full_map(pickup& pk) {
  pk.taken = true;
  if (!pk.local()) return;
  show(pk, TXT_FULL_MAP);
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; ++r)
    if (Room_table[r].used && !(Room_table[r].flags & RF_SECRET)) Automap_visited[r] = 1;
}

bool MsafePowerupEnergyShields(const char* name, pickup& pk) {
  if (!strcasecmp(name, "Shield")) {
    const float shields = pk.ship_obj->shields;
    if (shields < kMaxShields) {
      pk.ship_obj->shields = shields + std::min(12 * MsafeShieldFactor(), kMaxShields - shields);
      pk.taken = true;
      show_number(pk, TXT_SHIELD_BOOST, kShieldFallback, static_cast<int>(pk.ship_obj->shields));
    } else {
      show(pk, TXT_SHIELD_FULL);
    }
  } else if (!strcasecmp(name, "Energy")) {
    // An energy above the maximum is brought down to it.
    const float added = std::min(12 * MsafeShieldFactor(), MSAFE_MAX_ENERGY - pk.pl->energy);
    pk.pl->energy += added;
    pk.taken = added > 0 || NetworkGame();
    show(pk, added > 0 ? TXT_ENERGY_BOOST : TXT_ENERGY_FULL);
  } else if (!strcasecmp(name, "QuadLaser")) {
    quad_laser(pk);
  } else if (!strcasecmp(name, "FullMap")) {
    full_map(pk);
  } else if (!strcasecmp(name, "ThiefAutoMap")) {
    pk.taken = true;
    show(pk, TXT_THIEF_AUTOMAP);
    PlayerRestoreSpecialAbility(pk.ship_obj->handle, PLAYER_ABILITY_FULL_MAP);
  } else if (!strcasecmp(name, "HeadlightPowerup")) {
    if (PlayerHasSpecialAbility(pk.ship_obj->handle, PLAYER_ABILITY_HEADLIGHT)) {
      show(pk, TXT_HEADLIGHT_HELD);
    } else {
      pk.taken = true;
      show(pk, TXT_HEADLIGHT);
      pk.pl->flags &= ~PLAYER_FLAGS_HEADLIGHT_UNAVAILABLE;
    }
  } else if (!strcasecmp(name, "Invulnerability")) {
    if (pk.pl->flags & PLAYER_FLAGS_INVULNERABLE) {
      show(pk, TXT_INVULNERABLE_ALREADY);
    } else {
      pk.taken = true;
      MakePlayerInvulnerable(pk.pnum, kInvulnerableTime, true);
    }
  } else if (!strcasecmp(name, "Cloak")) {
    const object_effects* fx = pk.ship_obj->effects;
    if (!fx) return true;
    if (fx->flags & (EF_FADING_OUT | EF_CLOAKED)) {
      show(pk, TXT_CLOAKED_ALREADY);
    } else {
      pk.taken = true;
      ObjCloak(pk.ship_obj, kCloakTime, kCloakFade);
    }
  } else {
    return false;
  }
  return true;
}

// ---- Weapons, missiles and ammunition ----

struct weapon_powerup {
  const char* name;
  int slot, got, ammo, full;
};
constexpr weapon_powerup kWeapons[] = {
    {"Vauss", 1, 585, 626, 627},      {"Napalm", 7, 587, 630, 631},     {"EMDlauncher", 8, 589, -1, -1},
    {"Microwave", 2, 591, -1, -1},    {"MassDriver", 6, 593, 628, 629}, {"SuperLaser", 5, 595, -1, -1},
    {"Plasmacannon", 3, 597, -1, -1}, {"Fusioncannon", 4, 599, -1, -1}, {"Omegacannon", 9, 601, -1, -1},
};

struct missile_powerup {
  const char* name;
  int slot, one, several, full;
};
constexpr missile_powerup kMissiles[] = {
    {"Frag", 15, 602, -1, 603},       {"ImpactMortar", 12, 604, -1, 605}, {"NapalmRocket", 17, 606, -1, 607},
    {"Cyclone", 18, 608, -1, 609},    {"BlackShark", 19, 610, -1, 611},   {"Concussion", 10, 612, -1, 613},
    {"Homing", 11, 614, -1, 615},     {"Smart", 13, 616, -1, 617},        {"Mega", 14, 618, -1, 619},
    {"Guided", 16, 620, -1, 621},     {"4PackHoming", 11, 614, 622, 615}, {"4PackConc", 10, 612, 623, 613},
    {"4PackFrag", 15, 602, 624, 603}, {"4PackGuided", 16, 620, 625, 621},
};

struct ammo_powerup {
  const char* name;
  int slot, ammo, full;
};
constexpr ammo_powerup kAmmo[] = {
    {"Vauss clip", 1, 626, 627},
    {"MassDriverAmmo", 6, 628, 629},
    {"NapalmTank", 7, 630, 631},
};

void weapon(pickup& pk, const weapon_powerup& w, int32_t count) {
  if (!MsafePlayerHasWeapon(pk.pnum, w.slot)) {
    pk.taken = true;
    show(pk, w.got);
    AddWeaponToPlayer(pk.pnum, w.slot, count);
  } else if (NetworkGame()) {
    show(pk, TXT_WEAPON_HELD);
  } else if (count <= 0) {
    pk.taken = MsafeEnergyBonus(pk.pnum);
  } else {
    const bool had_ammo = pk.pl->ammo[w.slot] > 0;
    const int32_t added = MsafePlayerAddAmmo(pk.pnum, w.slot, count);
    if (added > 0) {
      pk.taken = true;
      ammo_message(pk, w.slot, w.ammo, added);
      if (!had_ammo) MsafeWeaponPickupSelect(pk.pnum, w.slot);
    } else {
      show(pk, w.full);
    }
  }
}

void missiles(pickup& pk, const missile_powerup& m, int32_t count) {
  const bool held = MsafePlayerHasWeapon(pk.pnum, m.slot);
  const int32_t added = MsafePlayerAddAmmo(pk.pnum, m.slot, count);
  pk.taken = added > 0 || NetworkGame();
  if (added >= 2)
    show_number(pk, m.several, kCountFallback, added);
  else
    show(pk, added == 1 ? m.one : m.full);
  // The weapon is given when it is new, or when the local player's slot has just become usable.
  const float usage = pk.sh ? pk.sh->static_wb[m.slot].ammo_usage : 0;
  if (!held || (pk.local() && usage > 1 && usage == pk.pl->ammo[m.slot])) AddWeaponToPlayer(pk.pnum, m.slot, 0);
}

void ammunition(pickup& pk, const ammo_powerup& a, int32_t count) {
  const bool had_ammo = pk.pl->ammo[a.slot] > 0;
  const int32_t added = MsafePlayerAddAmmo(pk.pnum, a.slot, count);
  pk.taken = added > 0 || NetworkGame();
  if (added > 0)
    ammo_message(pk, a.slot, a.ammo, added);
  else
    show(pk, a.full);
  if (added > 0 && !had_ammo && MsafePlayerHasWeapon(pk.pnum, a.slot)) MsafeWeaponPickupSelect(pk.pnum, a.slot);
}

bool MsafePowerupWeapons(const char* name, pickup& pk) {
  const int32_t count = powerup_count(pk.powerup);
  bool known = false;
  for (const weapon_powerup& w : kWeapons)
    if (!strcasecmp(name, w.name)) known = true, weapon(pk, w, count);
  for (const missile_powerup& m : kMissiles)
    if (!strcasecmp(name, m.name)) known = true, missiles(pk, m, count);
  for (const ammo_powerup& a : kAmmo)
    if (!strcasecmp(name, a.name)) known = true, ammunition(pk, a, count);
  return known;
}

// ---- Countermeasures ----

struct countermeasure_powerup {
  const char* name;
  const char* weapon;
  int per_pickup, most, one, several, full;
  bool first_entry_count;  // held counts the first entry (an object entry as none)
};
constexpr countermeasure_powerup kCountermeasures[] = {
    {"Chaff", "Chaff", 4, 12, 644, 645, 647, true},
    {"Betty4Pack", "Betty", 4, 12, 648, 649, 650, true},
    {"Seeker3Pack", "SeekerMine", 3, 12, 651, 652, 653, false},
    {"GunboyPowerup", "GunBoy", 1, 4, 654, 655, 656, false},
    {"ProxMinePowerup", "ProxMine", 4, 12, 713, 714, 715, false},
};

bool MsafePowerupCountermeasures(const char* name, pickup& pk) {
  const countermeasure_powerup* c = nullptr;
  for (const countermeasure_powerup& e : kCountermeasures)
    if (!strcasecmp(name, e.name)) c = &e;
  if (!c) return false;
  const int weapon = FindWeaponName(c->weapon);
  if (weapon < 0) return true;
  Inventory& cm = pk.pl->counter_measures;
  int held;
  if (c->first_entry_count) {
    const inven_item* item = MsafeFindEntry(cm, OBJ_WEAPON, weapon);
    held = item && !(item->flags & INVF_OBJECT) ? item->count : 0;
  } else {
    held = cm.GetTypeIDCount(OBJ_WEAPON, weapon);
  }
  const int n = std::min(c->per_pickup, c->most - held);
  if (n <= 0) {
    show(pk, c->full);
    return true;
  }
  int added = 0;
  while (added < n && cm.AddCounterMeasure(weapon, pk.powerup->type, pk.powerup->id)) ++added;
  pk.taken = added > 0;
  if (added > 1)
    show_number(pk, c->several, kCountFallback, added);
  else
    show(pk, added == 1 ? c->one : TXT_COUNTERMEASURE_NONE);
  return true;
}

// ---- Inventory items ----

// Adds an item kind to the player's inventory unless one is held already. The powerup is taken
// only when the entry could be added (a full inventory leaves it in place).
void item(pickup& pk, const char* kind_name, const char* description, int got, int held_text) {
  const int kind = FindObjectInfoByName(kind_name);
  if (kind < 0) return;
  Inventory& inv = pk.pl->inventory;
  const inven_item* entry = MsafeFindEntry(inv, OBJ_POWERUP, kind);
  if (entry && (entry->count || (entry->flags & INVF_OBJECT))) {
    show(pk, held_text);
    return;
  }
  if (!inv.Add(OBJ_POWERUP, kind, -1, -1, kItemAddFlags, description)) return;
  pk.taken = true;
  show(pk, got);
}

bool MsafePowerupInventory(const char* name, pickup& pk) {
  if (!strcasecmp(name, "Afterburner"))
    item(pk, "Afterburner", GetTableString(TXT_AFTERBURNER_DESCRIPTION), TXT_AFTERBURNER, TXT_AFTERBURNER_HELD);
  else if (!strcasecmp(name, "Converter"))
    item(pk, "Converter", nullptr, TXT_CONVERTER, TXT_CONVERTER_HELD);
  else
    return false;
  return true;
}

// Raised around a replayed pickup, which runs during demo playback.
bool g_replaying = false;

}  // namespace

void msafe_DoPowerup(msafe_struct* params) {
  if (!params) return;
  // During demo playback only the recorded pickups run; the scripts' own calls are ignored.
  if (DemoState == DS_PLAYING && !g_replaying) return;
  object* powerup = ObjGet(params->subject_handle);
  object* ship_obj = ObjGet(params->other_handle);
  if (!powerup || !ship_obj) return;
  // Only a player ship takes powerups: its kind index is the player number.
  player* pl = MsafePlayerOfShip(ship_obj);
  if (!pl) return;
  char name[OBJECT_INFO_NAME_LEN + 1] = {};
  if (powerup->id < MAX_OBJECT_IDS) std::memcpy(name, Object_info[powerup->id].name, OBJECT_INFO_NAME_LEN);

  const int index = pl->ship_index;
  pickup pk{powerup, ship_obj, ship_obj->id, pl, index >= 0 && index < MAX_SHIPS ? &Ships[index] : nullptr};
  if (!MsafePowerupEnergyShields(name, pk) && !MsafePowerupWeapons(name, pk) &&
      !MsafePowerupCountermeasures(name, pk) && !MsafePowerupInventory(name, pk))
    return;

  MultiSendMSafePowerup(params);
  // Where the game state is owned the powerup goes; its removal reaches the clients from there.
  if (!pk.taken || NetworkClient()) return;
  powerup->flags |= OF_DEAD | (params->play_sound ? OF_MP_REMOVE_2 : OF_MP_REMOVE);
  Sound_system.Play3dSoundAtObject(kSoundPowerupPickup, kSoundPriority, powerup, 1.0f);
}

void MsafeDoPowerupReplayed(msafe_struct* params) {
  const bool was = g_replaying;
  g_replaying = true;
  msafe_DoPowerup(params);
  g_replaying = was;
}
