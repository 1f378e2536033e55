// Per-object services around the polygon model: setting an object's model, cloaking and fading,
// ghosting (hiding an object from the game while a player holds it), the non-AI cycling
// animation, the animation-state and turret-state records exchanged with the network and demo
// code, the object's own face lightmaps, and a few model queries.
#pragma once

#include <cstdint>

#include "objects/object.h"
#include "render/object_model_fields.h"
#include "world/object_geometry.h"

struct light_info;

// Gives an object a model and a dying model (-1 none): polygon object drawn as a model, frame 0,
// every submodel drawn, no turrets; with a model, the model paged in and one empty attach slot per
// attach point.
void ObjSetPolyModel(object* obj, int model, int dying_model);

// Starts fading an object out for cloak_time seconds of invisibility after a fade of fade_time.
// A player's ship announces it (sound, and the HUD for the local player) unless silent.
void ObjCloak(object* obj, float cloak_time, float fade_time, bool silent = false);
// Ends the cloak: the object fades back in over its fade length.
void ObjUncloak(object* obj);

// Ghosts a live object (not a player ship, ghost player or ghost): it keeps its type in saved_type
// and becomes OBJ_GHOST. Slots outside 0..1499 are ignored.
void ObjGhostObject(int objnum);
// Gives a ghost its type back. Slots outside 0..1499 and objects that are not ghosts are ignored.
void ObjUnGhostObject(int objnum);

// Advances the animation frame of a polygon object whose kind has an animation cycle.
void DoCycledAnim(object* obj);

// Fills an animation-state record from a live, non-weapon polygon object; 1 when filled, 0
// otherwise (bad or free slot, weapon, no model).
int ObjGetAnimUpdate(int objnum, anim_state_record* rec);
// Stores a received animation-state record in such an object, marked waiting; others ignored.
// The slot comes from packets and demos: any value is safe.
void ObjSetAnimUpdate(int objnum, const anim_state_record* rec);
// Fills a turret-state record (the caller's array holds MAX_TURRET_ANGLES floats) from a live,
// non-weapon polygon object with turrets; 1 when filled, 0 otherwise.
constexpr int MAX_TURRET_ANGLES = 255;
int ObjGetTurretUpdate(int objnum, turret_state_record* rec);
// Applies a received turret-state record: the smaller of the record's and the object's turret
// counts is copied. Objects without turrets are left alone and the miss is logged. The slot and
// the count come from packets and demos: any value is safe.
void ObjSetTurretUpdate(int objnum, const turret_state_record* rec);

// Gives an object its own face lightmap records (each face's entry none for now), one array per
// submodel that has faces and is neither a shell nor a front face.
void ObjCreateLightmaps(object* obj);
// Frees an object's face lightmaps, dropping a use of each face's lightmap entry.
void ObjFreeLightmaps(object* obj);
// ObjFreeLightmaps for every object with lightmaps on the terrain (terrain set) or in a mine room.
void FreeAllObjectLightmaps(bool terrain);

// The light description of an object: its own copy, else its kind's (generic objects) or its
// weapon's; null when none.
light_info* ObjGetLightInfo(object* obj);
// Gives the object its own copy of its kind's light description (once).
void ObjCreateLocalLighting(object* obj);
// Casts the object's dynamic light for this frame into the mine or onto the terrain (nothing for
// dead objects or objects drawn as nothing). A player's fast headlight late in a level on a water
// face asks for a water stamp.
void DoObjectLight(object* obj);

// GetPolyModelVertexInWorld: world/object_geometry.h.
// True when the object is given and was drawn last frame, else whether the sphere can be in view.
bool ObjIsInView(const vector* pos, float radius, const object* obj);
// The glow values (red, green, blue) of the first glow submodel of a player's ship model; zeros
// when there is none.
void PlayerGetHeadlightSubmodel(int pnum, float* r, float* g, float* b);
// Draws a polygon-model object unlit and white with its model, pose and submodel mask.
void ObjDrawUnlit(const object* obj);
// Every polygon-model object drawn with model old_model gets new_model.
void ObjRemapModel(int old_model, int new_model);
// ObjGetModelFields: world/object_geometry.h.
