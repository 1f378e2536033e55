// What the death-explosion, debris, blast-ring and gravity-well code of objects/ share: the usable
// model of an object, its generic kind, the game mode tests, and the surface distance of blasts.
#pragma once

#include <cstdint>

#include "common/game_mode.h"
#include "platform/vecmat.h"

struct object;
struct object_info;
struct poly_model;

// The model in that slot, paged in, when it has submodels; null for a bad or free slot or an
// empty model.
poly_model* DeathUsableModel(int model_num);
// The used object-info record of a robot, powerup, clutter or building; null for other types, an
// id of 910 or more, or an unused record.
object_info* DeathGenericKind(const object* obj);
// Distance from centre to the object's surface, at least 0: a model object (not a shot, powerup or
// debris) by its model's radius about its model centre, anything else by its size.
float ObjSurfaceDistance(const object* obj, const vector& centre);
// Whether a room number is on the terrain (bit 31 set).
inline bool DeathOnTerrain(int32_t room) { return room < 0; }
