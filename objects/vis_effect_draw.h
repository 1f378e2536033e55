// Drawing of the visual effects of the pool (objects/vis_effect.h) with the current 3D view, by
// their fireball id: billboards and smoke, blast rings, line sparks, raindrops and puddles, bolt
// lines, sine waves, textured beams, lightning bolts, line and mass trails, falling snow. The mine
// renderer, the post-render list and the terrain renderer call it for the effects they see.
#pragma once

#include "platform/vecmat.h"

struct g3Point;
struct vis_effect;

// Draws one effect now. Callers skip free records and records with VF_DEAD; a null record, or one
// whose id no drawer knows, draws nothing. Counts taken from the record are bounded (bolt points
// 50, sine-wave steps 1000, lightning passes 8), and a life time of 0 or less counts as ended.
void DrawVisEffect(vis_effect* vis);
// The viewer-facing quad of a beam from a to b with the half width: corners a - side, a + side,
// b + side, b - side (side across the beam and the view ray to a), rotated into corners[0..3].
// False when all four corners lie outside one view plane (nothing to draw) or an argument is null.
bool BuildBeamQuad(const vector* a, const vector* b, float half_width, g3Point* corners);
