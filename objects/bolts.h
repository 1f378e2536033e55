// Electrical bolts and coloured shapes: the jagged points of a bolt between two points, and the
// single-colour glow and sphere drawn inside a frame being rendered. CreateElectricalBolts is
// declared in objects/effect_calls.h and the coloured rings in objects/fireball.h.
#pragma once

#include "platform/vecmat.h"

// Most points a bolt line is drawn with.
constexpr int MAX_BOLT_POINTS = 50;

// Fills points[0..n-1]: the two ends and n - 2 points evenly spaced between them (by a 1/n step,
// so the last segment is twice as long), each pushed sideways by up to jitter along the right and
// up axes of the segment's frame, two game_rand draws per inner point (right first). n below 1 or
// null pointers write nothing; n of 1 writes start only; a zero-length segment puts every point
// at start and draws nothing.
void MakeBoltPoints(const vector* start, const vector* end, vector* points, int n, float jitter);
// A tinted fireball glow image of that size at centre (colour channels 0..1).
void DrawColoredGlow(const vector* centre, float r, float g, float b, float size);
// A sphere of 16 x 16 quads facing the viewer, in a flat colour (texture -1) or textured with the
// texture's current bitmap at the alpha (0..1). Nothing for a negative radius.
void DrawColoredSphere(const vector* centre, float r, float g, float b, float alpha, float radius, int texture);
