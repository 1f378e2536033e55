// The saved-game images of an object's parts: its own lighting (52 bytes), its movement part
// (188: physics, the link to another object or a shockwave's hit mask, by movement type), its
// type-specific part (96: the member of the current kind), its render part (104) and its timed
// effects (164). Each is packed field by field at fixed offsets; an unpack refuses what the object
// code cannot run (floats that are not finite, counts beyond their arrays) and leaves memory
// references empty: the reader rebuilds them.
#pragma once

#include <cstdint>

#include "objects/object.h"

constexpr int OBJ_LIGHT_IMAGE_SIZE = 52;
constexpr int OBJ_PHYSICS_IMAGE_SIZE = 188;
constexpr int OBJ_TYPE_IMAGE_SIZE = 96;
constexpr int OBJ_RENDER_IMAGE_SIZE = 104;
constexpr int OBJ_EFFECTS_IMAGE_SIZE = 164;

// Offsets of the render image that the saved-game reader translates or rebuilds.
constexpr int OBJ_RENDER_TEXTURE_AT = 100;       // i32 texture override, -1 none
constexpr int OBJ_RENDER_SHARD_TEXTURE_AT = 72;  // i16 texture of a shard (render type RT_SHARD)
constexpr int OBJ_TYPE_FIREBALL_IMAGE_AT = 4;    // i32 image handle of a fireball

struct light_info;

void ObjLightPack(const light_info& light, uint8_t out[OBJ_LIGHT_IMAGE_SIZE]);
bool ObjLightUnpack(const uint8_t in[OBJ_LIGHT_IMAGE_SIZE], light_info* out);

// The member follows the object's movement type: MT_OBJ_LINKED the link, MT_SHOCKWAVE the hit
// mask, any other the physics state.
void ObjPhysicsPack(const object& obj, uint8_t out[OBJ_PHYSICS_IMAGE_SIZE]);
bool ObjPhysicsUnpack(const uint8_t in[OBJ_PHYSICS_IMAGE_SIZE], uint8_t movement_type, object* obj);

// The member follows the object's type and control type (dying, debris, fireball, splinter,
// weapon, shard, sound source, powerup); an object of none of these kinds packs zeros.
void ObjTypeStatePack(const object& obj, uint8_t out[OBJ_TYPE_IMAGE_SIZE]);
bool ObjTypeStateUnpack(const uint8_t in[OBJ_TYPE_IMAGE_SIZE], uint8_t type, uint8_t control_type,
                        object_type_state* out);

// Model numbers, animation state and its pending update, turret time, submodel flags, texture
// override; a shard's texture at OBJ_RENDER_SHARD_TEXTURE_AT. Unpack writes those fields of *obj
// (a shard's texture into its type-specific part) and leaves the turret arrays empty.
void ObjRenderPack(const object& obj, uint8_t out[OBJ_RENDER_IMAGE_SIZE]);
bool ObjRenderUnpack(const uint8_t in[OBJ_RENDER_IMAGE_SIZE], uint8_t render_type, object* obj);

// The dynamic-light listing is not carried: a loaded record is listed again when it lights.
void ObjEffectsPack(const object_effects& e, uint8_t out[OBJ_EFFECTS_IMAGE_SIZE]);
bool ObjEffectsUnpack(const uint8_t in[OBJ_EFFECTS_IMAGE_SIZE], object_effects* out);
