// Damage to player ships and to destroyable objects, and the start of their deaths: the hit
// sounds, the red and blue screen flashes, burning, deforming and slowing, the choice of a
// generic object's death and the dying state. What a death looks like once started (the dying
// frame, the explosion) is the death-explosion code's. Main thread only; every random choice draws
// game_rand in a fixed order that the server and demos replay.
#pragma once

#include <cstdint>

struct object;

// Death flags of KillObject (kept in the dying object's type_state.dying.death_flags).
constexpr uint32_t DF_DELAY_FROM_ANIM = 0x2;
constexpr uint32_t DF_DELAY_SPARKS = 0x4;
constexpr uint32_t DF_DELAY_FALLS = 0x8;
constexpr uint32_t DF_DELAY_SMOKES = 0x10;
constexpr uint32_t DF_FIREBALL = 0x20;
constexpr uint32_t DF_BREAKS_APART = 0x40;
constexpr uint32_t DF_BLAST_RING = 0x80;
constexpr uint32_t DF_REMAINS = 0x100;
constexpr uint32_t DF_FIREBALL_MEDIUM = 0x400;
constexpr uint32_t DF_FIREBALL_LARGE = 0x800;
constexpr uint32_t DF_DEBRIS_SMOKES = 0x10000;
constexpr uint32_t DF_DEBRIS_FIREBALL = 0x20000;
constexpr uint32_t DF_DEBRIS_BLAST_RING = 0x40000;
constexpr uint32_t DF_DEBRIS_REMAINS = 0x80000;
constexpr uint32_t DF_LOSES_CONTROL = 0x100000;
constexpr uint32_t DF_DELAY_FIRE = 0x200000;
constexpr uint32_t DF_FADES_WHILE_DYING = 0x400000;
constexpr uint32_t DF_FADES_AFTER = 0x800000;
constexpr uint32_t DF_SOUND_AT_START = 0x1000000;
constexpr uint32_t DF_NO_SPIN = 0x2000000;
// The default death's two flag sets: without and with the blast ring.
constexpr uint32_t DF_DEFAULT_PLAIN = 0x33060;
constexpr uint32_t DF_DEFAULT_RING = 0x330e0;
// A death entry whose flags word is all ones asks for the default death.
constexpr uint32_t DF_USE_DEFAULT = 0xffffffffu;

// Player damage types (they pick the hit sound).
constexpr int DAMAGE_ENERGY = 1;
constexpr int DAMAGE_MATTER = 2;
constexpr int DAMAGE_MELEE = 3;
constexpr int DAMAGE_CONCUSSION = 4;
constexpr int DAMAGE_WALL = 5;
constexpr int DAMAGE_VOLATILE = 6;
// Weapon id meaning "no weapon".
constexpr int DAMAGE_NO_WEAPON = 255;

// Game-module events raised here: a player killed, damage taken, a generic object killed.
constexpr int EVT_GAMEPLAYERKILLED = 1280;
constexpr int EVT_GAMEOBJECTDAMAGED = 1296;
constexpr int EVT_GAMEOBJKILLED = 1302;

// Timed-event ids of the red damage flash and the blue energy-drain flash.
constexpr int EVENT_ID_DAMAGE_FLASH = 2;
constexpr int EVENT_ID_ENERGY_FLASH = 6;

// The damage factor per difficulty level 0..4.
extern const float Difficulty_damage_scale[5];

// Damage to a player ship (OBJ_PLAYER); source may be null or a weapon (credited to its topmost
// parent). True when taken or handed on to whoever decides it, false when refused.
bool ApplyDamageToPlayer(object* obj, object* source, int damage_type, float amount, int from_server = 0,
                         int weapon_id = DAMAGE_NO_WEAPON, bool play_sound = true);
// Damage to any other destroyable object; true when taken. The object's script may change the
// amount; 0 afterwards cancels the damage and the weapon's effects.
bool ApplyDamageToGeneric(object* obj, object* source, int damage_type, float amount, int from_server = 0,
                          int weapon_id = DAMAGE_NO_WEAPON);
// Starts a player's death (scripts, demo, network; the death itself is the player code's).
void KillPlayer(object* obj, object* killer, float damage, int weapon_id);
// Chooses the death flags and delay of an object from its kind's entries or by default, then kills
// it. Nothing for a dying or dead object.
void KillObject(object* obj, object* killer, float damage);
// Kills an object with given flags and delay (clients and demo playback call it after setting the
// game seed to the received one); always 0.
int KillObject(object* obj, object* killer, float damage, uint32_t death_flags, float delay);
// Seconds the object's death animation takes (0 when it has none).
float GetDeathAnimTime(object* obj);
// The default death: flags and delay (draws game_rand).
void ChooseDefaultDeath(object* obj, uint32_t* death_flags, float* delay);
// Sets an object with an effects record burning from a weapon's hit; attacker may be null.
void SetNapalmBurn(object* obj, object* attacker, int weapon_id);
// The weapon hit effects: a wobble of the model, and a cut of the object's speed.
void DeformObject(object* obj);
void SlowObject(object* obj);
// A player's ship loses shields and the red flash grows; the local player's flash keeps running.
void DamagePlayerShields(int slot, float amount);
// A player loses energy and the blue flash grows.
void DrainPlayerEnergy(int slot, float amount);
// Timed-event callbacks of the two flashes.
void FadeDamageFlash(int eventnum, void* data);
void FadeEnergyDrainFlash(int eventnum, void* data);
// The hit sound of a player damage type at an object (none for types 0 and 3).
void PlayPlayerDamageSound(object* obj, int damage_type);
// Death physics: a free fall, and a tumbling body thrown along its up vector (spin: random turn).
void SetFallingDeathPhysics(object* obj);
void SetLoseControlDeathPhysics(object* obj, bool spin);
