// Splinters: single faces of a dying object's model flying off for a short life (OBJ_SPLINTER,
// made by the death code). The object renderer draws them through DrawSplinterObject; their
// control step, SplinterDoFrame, is declared with the other control steps in objects/effect_calls.h.
#pragma once

struct object;

// Draws a splinter (render type RT_SPLINTER) in the current 3D view: the first (at most four)
// stored corners of its face, textured with the face's texture and faded by its age. Nothing for a
// null object, a model, submodel or face it does not have, a face without a texture or a texture
// outside the model's list.
void DrawSplinterObject(object* obj);
