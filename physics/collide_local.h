// What the collision responses of this folder share: the fixed sound numbers they play, surface
// flags, the network tests, sounds with their AI noise, and the texture of a model face hit.
#pragma once

#include <cstdint>

#include "common/game_mode.h"
#include "platform/vecmat.h"

struct object;
struct fvi_result;

// Sounds of the sound table the responses play by number.
constexpr int SOUND_GLASS_BREAK = 5;      // also a shard's wall hit
constexpr int SOUND_POWERUP_PICKUP = 11;  // its reach is the pick-up noise's
constexpr int SOUND_CRASH = 15;           // ships and objects hitting walls and each other
constexpr int SOUND_FORCEFIELD = 17;      // a forcefield without a sound of the level's own
constexpr int SOUND_BURNING = 29;
constexpr int SOUND_VOLATILE_HIT = 46;
constexpr int SOUND_LAVA_SPLASH = 47;
constexpr int SOUND_WATER_SPLASH = 48;

// Surface flags of a texture hit (files/texture.h names the ones other code reads too).
constexpr uint32_t SURF_VOLATILE = 0x1;
constexpr uint32_t SURF_WATER = 0x2;
constexpr uint32_t SURF_FORCEFIELD = 0x20;
constexpr uint32_t SURF_LIGHT = 0x80;  // a light that can be shot out
constexpr uint32_t SURF_GLASS = 0x100000;
constexpr uint32_t SURF_LAVA = 0x20000000;
constexpr uint32_t SURF_CRUMBLING = 0x40000000;
// A room face whose light was shot out.
constexpr uint16_t FACE_LIGHT_SHOT_OUT = 0x80;

// The reach of a sound of the table (0 for a number outside it).
float CollideSoundReach(int sound);
// AINotify noise of obj: activity, radius, the two sender values.
void CollideNoise(object* obj, uint8_t activity, float radius, float a, float b);
// Plays a sound at an object (nothing for sound numbers below 1).
void CollidePlayAt(object* obj, int sound, int priority, float volume);
// Plays a sound at a point with an orientation and a room.
void CollidePlayAtPoint(int sound, int priority, const vector* point, const matrix* orient, int room, float volume);
// Texture flags of the model face a query result says was hit on obj: only for a model-face hit
// whose submodel, face and texture numbers lie in range (the model paged in first); 0 otherwise,
// and then *texture is -1.
uint32_t CollideModelFaceFlags(object* obj, const fvi_result* result, int* texture);
// Sets an object burning with the weapon "NapalmBlob" (when that weapon exists).
void CollideNapalm(object* obj, object* attacker);
// Whether the object is a player's ship.
bool CollideIsShip(const object* obj);
