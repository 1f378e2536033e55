// Pieces of the dynamic lighting shared with the destroyable lights: the texel rectangle a light
// reaches on a lightmap entry, the per-light touched marks and the entry's lightmap.
#pragma once

#include "files/lightmap.h"
#include "platform/vecmat.h"
#include "world/lightmap_info.h"

// What the face step did: skipped the entry, lit it, or ran out of save room (end the operation).
enum light_step { LIGHT_SKIPPED, LIGHT_DONE, LIGHT_STOP };

// The texels of an entry within reach of a light at plane distance D: columns x1 .. x2 - 1 and
// rows y1 .. y2 - 1 after clamping, with the plane's right and up axes.
struct light_rect {
  int x1, y1, x2, y2;
  vector rt, up;
};

// Fills rect for light L of radius R at plane distance D from entry le; false when no texel of
// the entry is within reach (or the entry has no spacing).
bool LightRectOnEntry(const lightmap_entry& le, const vector& L, float D, float R, light_rect* rect);
// The lightmap of an entry in use whose rectangle lies inside it; null otherwise.
lightmap* LightEntryLightmap(const lightmap_entry& le);
// Touched marks of the running light operations.
bool LightEntryTouched(int e);
void TouchLightEntry(int e);
int LightTouchedMark();
void ClearLightTouchedTo(int mark);
// The face step on entry e (see the lighting of one lightmap entry); verts are the face's
// corners for the direction test, behind_point the plane point of the behind-the-light test.
light_step LightLightmapEntry(int e, const vector& L, float R, float red, float green, float blue, const vector* dir,
                              float cone, const vector* const* verts, int nverts, const vector& behind_point);
