// Damage to players and destroyable objects, and the start of their deaths. The order of the
// game_rand draws below is part of the network protocol and of demos: keep it.
#include "objects/damage.h"

#include <algorithm>

#include "ai/ai_record.h"
#include "objects/game_events.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/effect_calls.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_kinds.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/player_death.h"
#include "player/player_fire.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "player/weapon_draw.h"
#include "player/weapon_fire.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "services/game_module.h"
#include "gamesound/hlsound.h"
#include "sound/music.h"
#include "ui/ui_system.h"
#include "world/doorway.h"
#include "world/room.h"

// Indexed by difficulty level and used by ApplyDamageToGeneric: a hit of 10 becomes 27.5 at level
// 0, stays 10 at level 2 and drops to 6 at level 4.
const float Difficulty_damage_scale[5] = {2.75f, 1.5f, 1.0f, 0.8f, 0.6f};

namespace {

// Fixed sounds of the hits.
constexpr int SOUND_HIT_WALL = 15;
constexpr int SOUND_METALLIC_DOOR_HIT = 22;
constexpr int SOUND_HIT_ENERGY = 26;
constexpr int SOUND_HIT_MATTER = 27;
constexpr int SOUND_HIT_CONCUSSION = 28;
constexpr int SOUND_HIT_FIRE = 29;
constexpr int SOUND_VOLATILE_HISS = 46;
constexpr int HIT_SOUND_PRIORITY = 4;

// Weapon flags read here: a short burn, and what a hit does to its target. Beams (continuous
// weapons) report their damage to players in batches.
constexpr uint32_t WEAPON_SHORT_BURN = 0x100;
constexpr uint32_t WEAPON_HIT_DEFORMS = 0x80000;
constexpr uint32_t WEAPON_HIT_BURNS = 0x100000;
constexpr uint32_t WEAPON_HIT_SLOWS = 0x2000000;

// Player flag: the player takes no damage.
constexpr uint32_t PLAYER_INVULNERABLE = 0x1;

// Physics flags of the death physics.
constexpr uint32_t LOSE_CONTROL_PHYS_FLAGS = 0x10080;
constexpr uint32_t FALLING_PHYS_FLAGS = 0x84;
constexpr uint32_t FALLING_WALKER_PHYS_FLAGS = 0x40084;

bool peer_to_peer() { return (Netgame.flags & NGF_PEER_TO_PEER) != 0; }

bool generic_kind(const object* obj) {
  return obj->type == OBJ_ROBOT || obj->type == OBJ_POWERUP || obj->type == OBJ_CLUTTER || obj->type == OBJ_BUILDING;
}
// A building counts as a robot only while it has an AI record.
bool ai_robot(const object* obj) { return obj->type == OBJ_ROBOT || (obj->type == OBJ_BUILDING && obj->ai); }
uint32_t handle_of(const object* obj) { return obj ? obj->handle : OBJECT_HANDLE_NONE; }
bool valid_player_slot(int slot) { return slot >= 0 && slot < MAX_PLAYERS; }
// The slot must already be checked with valid_player_slot. Null when the player's object number is
// out of range or that object is free.
object* ship_of(int slot) {
  int n = Players[slot].objnum;
  return n >= 0 && n < MAX_OBJECTS && Objects[n].type != OBJ_NONE ? &Objects[n] : nullptr;
}
// The id is an index into Object_info only for the generic kinds (a player's id is its slot), so
// players, doors, bad ids and free entries give null and callers must cope with it.
const object_info* kind_of(const object* obj) {
  if (!generic_kind(obj) || obj->id >= MAX_OBJECT_IDS) return nullptr;
  const object_info& oi = Object_info[obj->id];
  return oi.type == OBJECT_INFO_TYPE_FREE ? nullptr : &oi;
}
const weapon* weapon_of(int id) {
  return id >= 0 && id < MAX_WEAPONS && id != DAMAGE_NO_WEAPON && Weapons[id].used ? &Weapons[id] : nullptr;
}

// The death animation of the object's current animation set, or null.
const anim_entry* death_anim(const object* obj) {
  const object_info* oi = kind_of(obj);
  if (!oi || !oi->anim || !obj->ai) return nullptr;
  // The movement class picks the animation row and is checked because it is used as an index. An
  // entry whose "to" frame is 0 counts as no death animation.
  int row = obj->ai->movement_class;
  if (row < 0 || row >= NUM_MOVEMENT_CLASSES) return nullptr;
  const anim_entry& e = oi->anim[row][AS_DEATH];
  return e.to != 0 ? &e : nullptr;
}

// DLLInfo is one shared record, so the fields used here are set afresh and the result cleared
// before each call. A null object is passed as OBJECT_HANDLE_NONE.
void raise_module_event(int event, object* me, object* it, float value, int64_t int_value = 0) {
  DLLInfo.subject_handle = static_cast<int32_t>(handle_of(me));
  DLLInfo.other_handle = static_cast<int32_t>(handle_of(it));
  DLLInfo.float_value = value;
  DLLInfo.int_value = int_value;
  DLLInfo.result = 0;
  CallGameDLL(event, &DLLInfo);
}

// The last argument only swaps the order of slowing and burning: the single-player path passes
// true, network games and ApplyDamageToGeneric pass false. An unknown weapon has no effects.
void apply_weapon_effects(object* obj, object* source, int weapon_id, bool slow_before_burn) {
  const weapon* w = weapon_of(weapon_id);
  if (!w) return;
  if (w->flags & WEAPON_HIT_DEFORMS) DeformObject(obj);
  if (slow_before_burn && (w->flags & WEAPON_HIT_SLOWS)) SlowObject(obj);
  if (w->flags & WEAPON_HIT_BURNS) SetNapalmBurn(obj, source, weapon_id);
  if (!slow_before_burn && (w->flags & WEAPON_HIT_SLOWS)) SlowObject(obj);
}

void local_missiles(int slot) {
  ReleaseGuidedMissile(slot);
  DetonatePlayerTimeoutMissile(slot);
}

// Queues a flash event unless one with that id is pending.
void keep_flash_running(int id, game_event_callback callback) {
  if (FindEventByID(id) < 0) CreateNewEvent(RENDER_EVENT, id, 0.0f, nullptr, 0, callback);
}

// One frame of the local player's red (damage) or blue (energy drain) flash: drawn from the
// amount, ended below 0.0001, otherwise queued again for the next frame.
void fade_flash(float red, float blue, int id, game_event_callback again) {
  if (!valid_player_slot(Player_num)) return;
  player& p = Players[Player_num];
  // A red above 0 selects the damage amount, otherwise the energy drain amount. It is a reference,
  // so ending the flash also clears the player's field.
  float& amount = red > 0 ? p.damage_flash : p.energy_drain_flash;
  // Damage of 10 gives 0.5 * 0.4 = 0.2, and 20 or more holds at 0.4. A drain of 9 gives 0.3, and
  // 18 or more holds at 0.6.
  const float alpha = red > 0 ? std::min(1.0f, amount / 20.0f) * 0.4f : std::min(1.0f, amount / 18.0f) * 0.6f;
  DrawScreenFlash(red, 0, blue, alpha);
  if (amount < 0.0001f) {
    amount = 0;
    return;
  }
  CreateNewEvent(RENDER_EVENT, id, 0.0f, nullptr, 0, again);
}

// The delayed blast rings outlive the object: they carry what the ring needs, not the record.
void queue_blast_rings(object* obj) {
  // Zero to two extra rings, 0.1 and 0.2 seconds later. The draw is made once whatever the result.
  int extra = game_rand() % 3;
  blast_ring_info info{obj->pos, obj->size, obj->room};
  for (int i = 0; i < extra; i++)
    CreateNewEvent(OBJECT_EVENT, 0, 0.1f * static_cast<float>(i) + 0.1f, &info, sizeof info, BlastRingEvent);
}

// Killing a door blows its doorway open for good.
void blow_door_open(object* obj) {
  if (obj->room < 0 || obj->room >= MAX_ROOMS) return;
  room& r = Room_table[obj->room];
  if (!r.used || !r.doorway) return;
  doorway* dw = r.doorway;
  // The position is set to its open end and the doorway stopped and taken off the active list, so
  // no movement in progress carries on. A negative active_index means it was not on that list.
  dw->flags |= DWF_DESTROYED;
  dw->position = 1.0f;
  dw->state = DWS_STOPPED;
  if (dw->active_index >= 0) RemoveActiveDoorway(dw->active_index);
}

// A ranked kill: a suicide costs half a point (not below 0); otherwise both players get their new
// points. Each player whose rank changed is announced, the killer first.
void update_ranks(int victim, int killer) {
  // The old ranks must be read before the points change, or no change could be noticed below.
  const int old_victim = MultiGetPlayerRank(victim);
  const int old_killer = MultiGetPlayerRank(killer);
  if (victim == killer) {
    Players[victim].rank_points = std::max(0.0f, Players[victim].rank_points - 0.5f);
  } else {
    // Both results are worked out before either is stored, so the killer's sum does not see the
    // victim's new points.
    const float victim_points = MultiGetNewRankPoints(victim, killer, false);
    const float killer_points = MultiGetNewRankPoints(killer, victim, true);
    Players[victim].rank_points = victim_points;
    Players[killer].rank_points = killer_points;
  }
  if (MultiGetPlayerRank(killer) != old_killer) MultiAnnounceRankChange(old_killer, killer);
  // In a suicide both slots are the same player, so the second announcement is skipped.
  if (victim != killer && MultiGetPlayerRank(victim) != old_victim) MultiAnnounceRankChange(old_victim, victim);
}

}  // namespace

// Damage types without a case here make no sound.
void PlayPlayerDamageSound(object* obj, int damage_type) {
  int sound = -1;
  switch (damage_type) {
    case DAMAGE_ENERGY: sound = SOUND_HIT_ENERGY; break;
    case DAMAGE_MATTER: sound = SOUND_HIT_MATTER; break;
    case DAMAGE_CONCUSSION: sound = SOUND_HIT_CONCUSSION; break;
    case DAMAGE_WALL: sound = SOUND_HIT_WALL; break;
    case DAMAGE_VOLATILE: sound = SOUND_VOLATILE_HISS; break;
    default: return;
  }
  if (obj && Sound_system.IsRunning()) Sound_system.Play3dSoundAtObject(sound, HIT_SOUND_PRIORITY, obj, 1.0f);
}

// Takes the amount from the ship's shields and adds it to the flash for any slot; what follows the
// slot test concerns the local player only. It does not kill: ApplyDamageToPlayer checks the
// shields afterwards.
void DamagePlayerShields(int slot, float amount) {
  if (!valid_player_slot(slot)) return;
  player& p = Players[slot];
  if (object* ship = ship_of(slot)) ship->shields -= amount;
  p.damage_flash += amount;
  if (slot != Player_num) return;
  // Further hits only add to damage_flash while the one pending event goes on drawing it.
  keep_flash_running(EVENT_ID_DAMAGE_FLASH, FadeDamageFlash);
  if (NetworkGame()) UI_abort_flag = 1;
  Music_state.player_hit = 1;
}

// The energy counterpart of DamagePlayerShields: any player's energy and flash amount change, but
// only the local player gets a flash event.
void DrainPlayerEnergy(int slot, float amount) {
  if (!valid_player_slot(slot)) return;
  player& p = Players[slot];
  p.energy -= amount;
  p.energy_drain_flash += amount;
  if (slot == Player_num) keep_flash_running(EVENT_ID_ENERGY_FLASH, FadeEnergyDrainFlash);
}

void FadeDamageFlash(int, void*) { fade_flash(1, 0, EVENT_ID_DAMAGE_FLASH, FadeDamageFlash); }

void FadeEnergyDrainFlash(int, void*) { fade_flash(0, 1, EVENT_ID_ENERGY_FLASH, FadeEnergyDrainFlash); }

// Lights an object or prolongs its burn. The latest hit decides the burn damage and the attacker,
// while the time adds up. Objects without an effects record cannot burn.
void SetNapalmBurn(object* obj, object* attacker, int weapon_id) {
  if (!obj || !obj->effects) return;
  const weapon* w = weapon_of(weapon_id);
  if (!w) return;
  object_effects* fx = obj->effects;
  fx->flags |= EF_BURNING;
  fx->burn_time += (w->flags & WEAPON_SHORT_BURN) ? 2.0f : 20.0f / 3.0f;
  // Two long burns in a row would make 13.3 seconds and are held at 10.
  fx->burn_time = std::min(fx->burn_time, 10.0f);
  fx->burn_damage = obj->type == OBJ_PLAYER ? w->player_damage : w->generic_damage;
  // When the last burn damage is more than a second old, the time is cleared so that the new burn
  // does not go on from the old one.
  if (Game_time - fx->burn_last_damage_time > 1.0f) fx->burn_last_damage_time = 0;
  fx->burn_attacker = handle_of(attacker);
  // Zero means no burn sound has been started. A sound handle, or the -1 stored while the sound
  // system is off, keeps later hits from starting another.
  if (fx->burn_sound == 0)
    fx->burn_sound =
        Sound_system.IsRunning() ? Sound_system.Play3dSoundAtObject(SOUND_HIT_FIRE, HIT_SOUND_PRIORITY, obj, 1.0f) : -1;
}

void DeformObject(object* obj) {
  if (!obj || !obj->effects) return;
  obj->effects->flags |= EF_DEFORM;
  // Set, not added: a new hit restarts the deformation instead of making it stronger.
  obj->effects->deform_time = 1.0f;
  obj->effects->deform_amount = 0.3f;
}

void SlowObject(object* obj) {
  if (!obj || !obj->effects) return;
  object_effects* fx = obj->effects;
  // A scale left from an earlier slowing must not count, so the first hit starts from 1.0.
  // Repeated hits then give 0.8, 0.6, 0.4 and 0.3, where it stays.
  if (!(fx->flags & EF_SLOWED)) fx->slow_scale = 1.0f;
  fx->flags |= EF_SLOWED;
  fx->slow_scale = std::max(0.3f, fx->slow_scale - 0.2f);
}

// Settles who is to blame, turns away dead and invulnerable players, then decides whether this
// machine may apply the hit. True does not mean that shields were lost: it is also returned when
// the hit is sent to the server or left for another machine to decide.
bool ApplyDamageToPlayer(object* obj, object* source, int damage_type, float amount, int from_server, int weapon_id,
                         bool play_sound) {
  if (!obj || obj->type != OBJ_PLAYER || obj->id >= MAX_PLAYERS) return false;
  const int slot = obj->id;
  player& p = Players[slot];
  object* weapon_obj = nullptr;
  if (source && source->type == OBJ_WEAPON) {
    weapon_obj = source;
    // From here source is whoever fired, so kills and team checks apply to the shooter; weapon_obj
    // keeps the projectile itself.
    source = ObjGetUltimateParent(source);
    // A client keeps the weapon id it was passed when the server sent the damage or the game is
    // not peer to peer. Otherwise the projectile's own id replaces it.
    bool keep_argument = NetworkClient() && (from_server || !peer_to_peer());
    if (!keep_argument) weapon_id = weapon_obj->id;
  }
  if (p.flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)) {
    PlayPlayerDamageSound(obj, damage_type);
    return false;
  }
  // The damaged ship's own flag: a server's own placeholder or observer must not shield the others.
  if ((p.flags & PLAYER_INVULNERABLE) || !(obj->flags & OF_DESTROYABLE)) {
    if (damage_type != DAMAGE_NONE && Sound_system.IsRunning())
      Sound_system.Play3dSoundAtObject(SOUND_METALLIC_DOOR_HIT, HIT_SOUND_PRIORITY, obj, 1.0f);
    // Records the strength and direction of the hit, pointing from the ship towards the
    // projectile. Hits without a projectile leave no mark.
    if (weapon_obj) {
      p.invul_hit = 1.0f;
      vector dir = weapon_obj->pos - obj->pos;
      vm_NormalizeApprox(&dir);
      p.invul_hit_dir = dir;
    }
    return false;
  }
  // A ship index out of range scales by 1. With an armor scalar of 0.5 and a ship scale of 1, a
  // hit of 10 costs 5 shields.
  const float ship_scale = p.ship_index >= 0 && p.ship_index < MAX_SHIPS ? Ships[p.ship_index].damage_scale : 1.0f;
  if (!NetworkGame()) {
    amount *= p.armor_scalar * ship_scale;
    DamagePlayerShields(slot, amount);
    if (amount > 0 && play_sound) PlayPlayerDamageSound(obj, damage_type);
    local_missiles(slot);
    apply_weapon_effects(obj, source, weapon_id, true);
  } else {
    const bool is_server = NetworkServer();
    if (!is_server) {
      // In a peer-to-peer game each client judges the hits on its own ship: it asks the server and
      // changes nothing yet. Its shields drop only in a call with from_server set.
      if (peer_to_peer() && !from_server && slot == Player_num) {
        MultiSendRequestPeerDamage(source, weapon_id, damage_type, amount);
        return true;
      }
      if (!from_server) return true;
    } else if (peer_to_peer() && !from_server && slot != Player_num) {
      return true;
    }
    if (is_server) {
      // Team mates cannot hurt each other unless NGF_PLAYERS_OWN_SIDE is set. A player's own shots
      // still count, since source != obj is required.
      if (source && source->type == OBJ_PLAYER && source != obj && source->id < MAX_PLAYERS) {
        if (PlayerGetTeam(source->id) == PlayerGetTeam(slot) && !(Netgame.flags & NGF_PLAYERS_OWN_SIDE)) return false;
      }
      // Only the server scales. The amount it sends out already includes these factors, so a
      // client that scaled again would count them twice.
      if (source && source->type == OBJ_PLAYER && source->id < MAX_PLAYERS) amount *= Players[source->id].damage_scalar;
      amount *= p.armor_scalar * ship_scale;
    }
    DamagePlayerShields(slot, amount);
    if (amount > 0 && play_sound) PlayPlayerDamageSound(obj, damage_type);
    // In a network game this can run for any player, but only the local player's missiles are
    // affected.
    if (slot == Player_num) local_missiles(slot);
    apply_weapon_effects(obj, source, weapon_id, false);
    if (!is_server) return true;
    const weapon* w = weapon_of(weapon_id);
    // Chooses how clients are told. A projectile without a usable id and ordinary weapons are sent
    // at once; damage with no known weapon, and beams, are added to the slot's running total. That
    // total holds one type, the latest, and beams count as energy.
    if (weapon_id == DAMAGE_NO_WEAPON && weapon_obj) {
      MultiSendDamagePlayer(slot, DAMAGE_NO_WEAPON, damage_type, amount);
    } else if (weapon_id == DAMAGE_NO_WEAPON || !w) {
      Multi_additional_damage[slot] += amount;
      Multi_additional_damage_type[slot] = damage_type;
    } else if (w->flags & WF_BEAM) {
      Multi_additional_damage[slot] += amount;
      Multi_additional_damage_type[slot] = DAMAGE_ENERGY;
    } else {
      MultiSendDamagePlayer(slot, weapon_id, damage_type, amount);
    }
    raise_module_event(EVT_GAMEOBJECTDAMAGED, obj, source, amount);
  }
  // Shields of exactly 0 still leave the player alive. Clients have returned by now, so only the
  // server or a single-player game gets here.
  if (obj->shields < 0) KillPlayer(obj, source, amount, weapon_id);
  return true;
}

// Damages anything but ghosts and objects set to ignore damage. The amount is scaled by
// difficulty, offered to the object's script and then taken from the shields; below 0 the object
// is killed or held at 0. False means no damage was done.
bool ApplyDamageToGeneric(object* obj, object* source, int damage_type, float amount, int from_server, int weapon_id) {
  if (!obj || obj->type == OBJ_GHOST || (obj->flags & OF_IGNORE_DAMAGE)) return false;
  const object_info* oi = kind_of(obj);
  // Damage of type 0 and kinds flagged OIF_NO_DIFF_SCALE are not scaled. Objects without a table
  // entry, such as doors, are.
  if (damage_type != 0 && !(oi && (oi->flags & OIF_NO_DIFF_SCALE)))
    amount *= Difficulty_damage_scale[WeaponDifficultyLevel()];
  // The script is given both: the shooter as "it" and the object first passed in as the weapon.
  object* passed_source = source;
  if (source && source->type == OBJ_WEAPON) {
    object* weapon_obj = source;
    source = ObjGetUltimateParent(source);
    if (!NetworkClient()) weapon_id = weapon_obj->id;
  }
  if (!(obj->flags & OF_DESTROYABLE) || (obj->flags & 0x4000)) return false;
  if (NetworkGame()) {
    // Powerups cannot be damaged in network games, and clients below wait for the server's word.
    if ((obj->flags & OF_AI_FLAG_4) || obj->type == OBJ_POWERUP) return false;
    if (NetworkClient() && !from_server) return false;
  }
  ScriptEventInfo info{};
  info.damaged.damage = amount;
  info.damaged.it_handle = handle_of(source);
  info.damaged.weapon_handle = handle_of(passed_source);
  info.damaged.damage_type = damage_type;
  Daravu_SendObjectEvent(obj, SEV_DAMAGED, &info);
  // The script may have changed the amount, and a 0 from it cancels the hit before the shields,
  // messages or weapon effects are touched.
  amount = info.damaged.damage;
  if (amount == 0) return false;
  obj->shields -= amount;
  if (NetworkGame()) {
    raise_module_event(EVT_GAMEOBJECTDAMAGED, obj, source, amount);
    if (NetworkServer()) MultiSendRobotDamage(obj, source, amount, weapon_id);
  }
  if (obj->shields < 0) {
    // Such an object stays at 0 shields, and OF_IGNORE_DAMAGE makes later calls return at the top.
    if (obj->flags & OF_ALIVE_AT_ZERO_SHIELDS) {
      obj->shields = 0;
      obj->flags |= OF_IGNORE_DAMAGE;
    } else if (!(obj->flags & OF_DYING)) {
      if (NetworkGame()) {
        // Clients raise the event too, but only the server starts the death.
        raise_module_event(EVT_GAMEOBJKILLED, obj, source, 0);
        if (NetworkServer()) KillObject(obj, source, amount);
      } else {
        // Counts for the music only when the player killed something that was aware and had that
        // player as its target.
        if (source && source->type == OBJ_PLAYER && obj->ai && obj->ai->awareness > 15 &&
            obj->ai->target_handle == source->handle)
          Music_state.kills++;
        // During playback the kill is not started here.
        if (DemoState != DS_PLAYING) KillObject(obj, source, amount);
      }
    }
  }
  if (!NetworkClient() || from_server) apply_weapon_effects(obj, source, weapon_id, false);
  return true;
}

// Clears the flashes, tells the level script, then either starts the death directly (single
// player) or, on the server, announces it and updates the ranks. A network client does no more
// than clear the flashes and note the killer.
void KillPlayer(object* obj, object* killer, float damage, int weapon_id) {
  if (!obj || obj->type != OBJ_PLAYER || obj->id >= MAX_PLAYERS) return;
  const int slot = obj->id;
  player& p = Players[slot];
  p.killer_objnum = killer ? static_cast<int16_t>(OBJNUM(killer)) : 0;
  // Zero amounts make any flash event still pending end at its next frame.
  p.damage_flash = 0;
  p.energy_drain_flash = 0;
  if (!NetworkClient() && Daravu_LevelModuleRunning()) {
    ScriptEventInfo info{};
    info.player_dies.it_handle = obj->handle;
    Daravu_SendLevelEvent(SEV_PLAYER_DIES, &info);
  }
  const bool by_robot = killer && ai_robot(killer);
  if (!NetworkGame()) {
    // Recorded before the death starts. During playback nothing is started here.
    if (DemoState == DS_RECORDING) DemoWritePlayerDeath(obj, by_robot);
    if (DemoState != DS_PLAYING) InitiatePlayerDeath(obj, by_robot ? 1 : 0, -1);
    return;
  }
  if (!NetworkServer()) return;
  raise_module_event(EVT_GAMEPLAYERKILLED, obj, killer, static_cast<float>(weapon_id), weapon_id);
  // The server picks the death type and sends it, so that the machines do not each choose their
  // own.
  int death_type = ChoosePlayerDeathType(slot, damage, false);
  MultiSendPlayerDead(slot, death_type);
  if ((Netgame.flags & NGF_RANKS) && killer && killer->type == OBJ_PLAYER && killer->id < MAX_PLAYERS)
    update_ranks(slot, killer->id);
}

// How long to wait for the death animation: its own time, a 0.25 second margin and what is left of
// the current animation. The object must still be under CT_AI, otherwise the result is 0.
float GetDeathAnimTime(object* obj) {
  if (!obj || obj->control_type != CT_AI) return 0;
  const anim_entry* e = death_anim(obj);
  if (!e) return 0;
  float extra = 0;
  // A death entry whose start and end frames agree adds no time (no run to divide).
  if (obj->anim_end_frame != obj->anim_start_frame)
    extra = (obj->anim_end_frame - obj->anim_frame) * obj->anim_time / (obj->anim_end_frame - obj->anim_start_frame);
  // On frame 15 of a run from 0 to 20 lasting 2 seconds, 5 * 2 / 20 = 0.5 is left; with a death
  // animation of 1.5 seconds the total is 2.25.
  extra = std::min(extra, 3.0f);
  LOG_DEBUG("extra_time = %2f", static_cast<double>(extra));
  return e->time + 0.25f + extra;
}

// Picks a death for objects whose table gives none. Robots may die after a delay; everything else,
// and robots that miss the chance, blows up at once with a delay of 0. The number of game_rand
// draws depends on the branch, so moving a draw shifts the ones after it.
void ChooseDefaultDeath(object* obj, uint32_t* death_flags, float* delay) {
  uint32_t flags = 0;
  float d = 0;
  if (obj && ai_robot(obj)) {
    int a = game_rand();
    const bool walker = obj->movement_type == MT_WALKING;
    // Walkers are delayed 6 times in 10, others once in 3.
    if ((walker && a % 10 <= 5) || (!walker && a % 3 == 0)) {
      // A walker hanging upside down drops, without the second draw.
      if (walker && obj->orient.uvec.y < 0) {
        flags = DF_DELAY_FALLS;
      } else {
        int b = game_rand();
        if (b & 1) {
          flags = DF_DELAY_SPARKS;
          d = 3.0f;
        } else if (obj->movement_type == MT_PHYSICS) {
          flags = 0;
        } else {
          flags = DF_DELAY_SPARKS;
          d = 3.0f;
        }
      }
      // Only deaths without sparks take their delay from the animation; sparking ones keep their 3
      // seconds.
      if (flags == 0 || flags == DF_DELAY_FALLS) {
        const object_info* oi = kind_of(obj);
        if (!oi || !oi->anim) {
          // Without an animation table the delay is 0, so the object explodes at once after all.
          d = 0;
        } else if (obj->control_type != CT_AI || !death_anim(obj)) {
          d = 2.0f;
        } else {
          float left = obj->anim_end_frame != obj->anim_start_frame
                           ? (obj->anim_end_frame - obj->anim_frame) * obj->anim_time /
                                 (obj->anim_end_frame - obj->anim_start_frame)
                           : 0.0f;
          // The same sum as in GetDeathAnimTime, so the two should change together. Walkers get 2
          // more seconds: 2.25 becomes 4.25.
          d = death_anim(obj)->time + 0.25f + std::min(3.0f, left);
          if (walker) d += 2.0f;
        }
      }
      int c = game_rand();
      // A ring comes once in 8 delayed deaths, but once in 3 of the immediate ones below.
      flags |= (c & 7) == 0 ? DF_DEFAULT_RING : DF_DEFAULT_PLAIN;
      *death_flags = flags;
      *delay = d;
      return;
    }
  }
  int c = game_rand();
  flags |= c % 3 == 0 ? DF_DEFAULT_RING : DF_DEFAULT_PLAIN;
  *death_flags = flags;
  *delay = d;
}

// Chooses how the object dies, from its table entry or by ChooseDefaultDeath, and passes the
// choice to the longer KillObject.
void KillObject(object* obj, object* killer, float damage) {
  if (!obj || (obj->flags & (OF_DEAD | OF_DYING))) return;
  uint32_t flags = 0;
  float delay = 0;
  bool chosen = false;
  if (const object_info* oi = kind_of(obj)) {
    // The draw runs from 0 to 32767, so r is 1 to 100.
    int r = ((game_rand() * 100) >> 15) + 1;
    for (int i = 0; i < MAX_DEATH_TYPES; i++) {
      // With chances 30, 50 and 20, an r of 60 fails the first, becomes 30 and takes the second.
      // If the chances add up to less than 100, the rest falls through to the default death.
      if (r <= oi->death_chances[i]) {
        const death_info& e = oi->death_types[i];
        // This draw is made even when the entry then asks for the default death and the delay is
        // replaced; skipping it would shift every later draw.
        delay =
            e.death_delay_min + static_cast<float>(game_rand()) * (e.death_delay_max - e.death_delay_min) / 32767.0f;
        LOG_DEBUG("Using %d", i);
        if (e.death_flags != DF_USE_DEFAULT) {
          flags = e.death_flags;
          chosen = true;
        }
        break;
      }
      r -= oi->death_chances[i];
    }
  }
  if (!chosen) ChooseDefaultDeath(obj, &flags, &delay);
  KillObject(obj, killer, damage, flags, delay);
}

// Carries out a chosen death: at once when the delay is 0, otherwise by switching the object to a
// dying control type with its state filled in. Every path returns 0.
int KillObject(object* obj, object* killer, float damage, uint32_t death_flags, float delay) {
  if (!obj || (obj->flags & (OF_DEAD | OF_DYING))) return 0;
  if (NetworkServer()) {
    // The seed is sent and then set here, so that the random draws of the explosion can be
    // repeated by whoever starts from the same seed. The demo branch does the same for playback.
    int s = game_rand();
    MultiSendRobotExplode(obj, killer, damage, death_flags, delay, s);
    game_srand(s);
  }
  if (DemoState == DS_RECORDING) {
    int s = game_rand();
    DemoWriteKillObject(obj, killer, damage, death_flags, delay, s);
    game_srand(s);
  }
  // Set before the explosion, so that damage coming back to this object cannot kill it again.
  obj->flags |= OF_DYING;
  if (obj->type == OBJ_DOOR) blow_door_open(obj);
  // Must come before control_type changes below, since GetDeathAnimTime gives 0 for anything not
  // under CT_AI. A result of 0 means an immediate explosion.
  if (death_flags & DF_DELAY_FROM_ANIM) delay = GetDeathAnimTime(obj);
  // Only robots, powerups, clutter and buildings earn points, and only for a player.
  const bool player_kill = killer && killer->type == OBJ_PLAYER && killer->id < MAX_PLAYERS && generic_kind(obj);
  if (delay == 0) {
    if (death_flags & DF_BLAST_RING) queue_blast_rings(obj);
    if (player_kill) {
      if (const object_info* oi = kind_of(obj)) PlayerScoreAdd(killer->id, oi->score);
    }
    DoDeathExplosion(obj, damage * 3.0f, death_flags);
    return 0;
  }
  if (obj->movement_type == MT_WALKING && obj->orient.uvec.y < 0) death_flags |= DF_DELAY_FALLS;
  // Kept because the AI test below needs the control type from before the death.
  const uint8_t old_control = obj->control_type;
  obj->control_type = CT_DYING;
  if (obj->type == OBJ_PLAYER && !obj->weapon_batteries) WBClearInfo(obj);
  auto& dying = obj->type_state.dying;
  dying.death_flags = death_flags;
  // -1 stands for "none yet", since these are times.
  dying.last_spark_time = dying.last_fireball_time = dying.last_smoke_time = -1.0f;
  // No score is added on the delayed path; the killer's slot is kept with the dying state, or -1
  // when no player earns it.
  dying.killer_player = player_kill ? killer->id : -1;
  dying.death_delay = delay;
  if (death_flags & DF_DELAY_FALLS) SetFallingDeathPhysics(obj);
  // With a death animation the AI goes on under CT_DYING_AI, and the goal added here plays it.
  // Others stay under CT_DYING.
  if (ai_robot(obj) && old_control == CT_AI && death_anim(obj)) {
    obj->control_type = CT_DYING_AI;
    const int8_t state = AS_DEATH;
    GoalAddGoal(obj, GOAL_DEATH_ANIM, &state, 100, 1.0f, 0, -1, 0);
    LOG_DEBUG("Start dying anim");
  }
  // Comes after the falling physics: when both flags are set, these values replace the falling
  // ones.
  if (death_flags & DF_LOSES_CONTROL) {
    SetLoseControlDeathPhysics(obj, !(death_flags & DF_NO_SPIN));
    if (death_flags & DF_FIREBALL) CreateDeathFireball(obj, 1.0f);
  }
  if ((death_flags & DF_FADES_WHILE_DYING) && obj->effects) {
    obj->effects->flags |= EF_FADING_OUT;
    // The fade lasts exactly as long as the delay.
    obj->effects->fade_total = obj->effects->fade_time = delay;
  }
  if (death_flags & DF_SOUND_AT_START) PlayDeathSound(obj);
  return 0;
}

// Throws a dying object into free tumbling flight. Spin is drawn first (x, y, z), then the speed;
// without spin the old rotation stays and three draws fewer are made.
void SetLoseControlDeathPhysics(object* obj, bool spin) {
  if (!obj) return;
  phys_state& ph = obj->phys;
  ph.phys_flags = LOSE_CONTROL_PHYS_FLAGS;
  ph.restitution = 0.03f;
  ph.mass = 50000.0f;
  ph.drag = 0.01f;
  ph.rot_drag = 0.01f;
  obj->movement_type = MT_PHYSICS;
  if (spin) {
    // 16383 minus a draw of 0 to 32767 runs from -16384 to 16383, so the spin reaches about 40000
    // either way, and 60000 about y.
    ph.rotvel.x = static_cast<float>(16383 - game_rand()) * 40000.0f / 16383.0f;
    ph.rotvel.y = static_cast<float>(16383 - game_rand()) * 60000.0f / 16383.0f;
    ph.rotvel.z = static_cast<float>(16383 - game_rand()) * 40000.0f / 16383.0f;
  }
  if (obj->orient.uvec.y == 1.0f) {
    // An exactly upright object is thrown straight up at 40 to 124: (0 to 14) * 3 + 20, doubled.
    // Any other tilt leaves along its own up vector at 7 to 35.
    ph.velocity = vector{0, static_cast<float>(((game_rand() % 15) * 3 + 20) * 2), 0};
  } else {
    ph.velocity = obj->orient.uvec * static_cast<float>((game_rand() % 15) * 2 + 7);
  }
}

// Lets a dying object drop. A walker is pushed off its surface and handed to the physics; anything
// else keeps its velocity and may be given a spin.
void SetFallingDeathPhysics(object* obj) {
  if (!obj) return;
  phys_state& ph = obj->phys;
  ph.phys_flags = FALLING_PHYS_FLAGS;
  ph.bounces_left = 0;
  ph.restitution = 0.03f;
  ph.mass = std::max(ph.mass, 20.0f);
  ph.drag = 0.00001f;
  ph.rot_drag = 0.00001f;
  if (obj->movement_type == MT_WALKING) {
    ph.rotvel = vector{0, 0, 0};
    ph.phys_flags = FALLING_WALKER_PHYS_FLAGS;
    const vector& up = obj->orient.uvec;
    float against = up * ph.velocity;
    // Against is the speed along the up vector. At -4 the walker is moving into its surface, and
    // this removes just that part, leaving the sideways motion.
    if (against < 0) ph.velocity -= up * against;
    // A push of 3 to 8 away from the surface, so that it comes loose before falling.
    ph.velocity += up * (static_cast<float>(game_rand()) / 32767.0f * 5.0f + 3.0f);
    obj->movement_type = MT_PHYSICS;
  } else if (vm_Length(&ph.rotvel) < 4000.0f) {
    ph.rotvel.x = static_cast<float>(16383 - game_rand()) * 60000.0f / 16383.0f;
    ph.rotvel.y = static_cast<float>(16383 - game_rand()) * 60000.0f / 16383.0f;
    ph.rotvel.z = static_cast<float>(16383 - game_rand()) * 60000.0f / 16383.0f;
  }
}
