// What a model object throws off when it explodes: debris (one submodel of its model each, flying
// under physics until it explodes, fades or comes to rest), splinters (single faces thrown outwards
// and spinning) and the objects its kind spews at death. The debris control step (DebrisDoFrame)
// is declared with the other control steps in objects/effect_calls.h.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;

// One debris object showing submodel `submodel` of obj's model, thrown along direction at speed,
// carrying the death flags; null (logged) when the piece cannot be made, the model is not usable
// or the submodel is not one of the first 32 of the model.
object* CreateSubobjectDebrisDirected(object* obj, int submodel, const vector* direction, float speed,
                                      uint32_t death_flags);
// One piece thrown in a random, upward-biased direction (four game_rand draws before the piece's own).
object* CreateRandomDebris(object* obj, int submodel, float speed, uint32_t death_flags);
// One piece per submodel after the first; the object keeps submodel 0 and takes its radius as size.
void BreakIntoDebris(object* obj, float speed, uint32_t death_flags);
// Splinters from the faces of submodel 0, living about `life` seconds (life <= 0 makes none).
void CreateSplintersFromBody(object* obj, float life);
// The objects the dying object's kind spews out (nothing for an object without a usable kind).
void DoDeathSpew(object* obj);
// A black-smoke particle spewer at the object's position.
void CreateSmokeSpewer(object* obj);
