// Destroyable lights: the queue and the permanent darkening of the lightmaps around a light face.
#include "world/destroyable_lights.h"

#include <algorithm>
#include <cmath>

#include "files/texture.h"
#include "platform/log.h"
#include "common/dedicated.h"
#include "world/dynamic_lighting.h"
#include "world/dynamic_lighting_local.h"
#include "world/room.h"
#include "world/world_fvi.h"

// Takes the light of destroyed light faces out of the static lightmaps. Faces wait in the two
// parallel arrays until ProcessDestroyableLights hands them one by one to DestroyLight, which
// turns the face's light values and area into a radius, lists the faces near its centre and lets
// DarkenEntry subtract light from their texels. The pixels are changed in place with no saved
// copy. RestoreDynamicLightmaps writes saved pixels back over dynamically lit entries, so
// darkening done between that lighting and its restore is lost.
int32_t Destroyable_light_rooms[MAX_DESTROYABLE_LIGHTS];
int32_t Destroyable_light_faces[MAX_DESTROYABLE_LIGHTS];
int32_t Num_destroyable_lights = 0;

namespace {

constexpr int kMaxListed = 2000;
fvi_face_room g_list[kMaxListed];

// Darkens the texels of entry e within reach of the light at q; false when the entry is skipped.
void DarkenEntry(int e, const vector& q, float rad, const float colour[3]) {
  lightmap_entry& le = Lightmap_entries[e];
  lightmap* lm = LightEntryLightmap(le);
  if (!lm) return;
  vector to_light = q - le.upper_left;
  // Signed distance of the light from the entry's plane. A negative value means the light is
  // behind the surface, and such an entry keeps its brightness.
  float s = to_light * le.normal;
  if (s < 0 || s > rad) return;
  light_rect rc;
  if (!LightRectOnEntry(le, q, s, rad, &rc)) return;
  // The darkened area reaches one texel further right and down than a dynamic light's.
  int x2 = std::min<int>(rc.x2 + 1, le.width), y2 = std::min<int>(rc.y2 + 1, le.height);
  int w = x2 - rc.x1 == 0 ? 1 : x2 - rc.x1;
  int h = y2 - rc.y1 == 0 ? 1 : y2 - rc.y1;
  MarkLightmapChangedRect(le.lightmap, le.x + rc.x1, le.y + rc.y1, le.x + rc.x1 + w, le.y + rc.y1 + h);
  TouchLightEntry(e);
  const vector col_step = rc.rt * static_cast<float>(le.x_spacing);
  const vector row_step = rc.up * -static_cast<float>(le.y_spacing);
  // Starts at the centre of the first texel, hence the half steps. The row step is negated because
  // rows run down while rc.up points up.
  vector row_start = le.upper_left + col_step * (rc.x1 + 0.5f) + row_step * (rc.y1 + 0.5f);
  for (int j = rc.y1; j < rc.y1 + h; j++, row_start += row_step) {
    uint16_t* row = lm->pixels + (le.y + j) * lm->width + le.x;
    vector t = row_start;
    for (int i = rc.x1; i < rc.x1 + w; i++, t += col_step) {
      uint16_t texel = row[i];
      if (!(texel & LM_TEXEL_USED)) continue;
      // The loss fades linearly with distance. Halfway out (y = 0.5) a channel of 20 under colour
      // 1 drops by 15.5 to 4.5 and is stored as 4.
      double y = 1.0 - static_cast<double>(vm_DistanceApprox(&q, &t)) / rad;
      if (y <= 0) continue;
      int ch[3] = {(texel >> 10) & 31, (texel >> 5) & 31, texel & 31};
      for (int k = 0; k < 3; k++)
        if (ch[k] != 0) ch[k] = static_cast<int>(std::max(0.0, ch[k] - y * colour[k] * 31));
      row[i] = static_cast<uint16_t>(0x8000 | (ch[0] << 10) | (ch[1] << 5) | ch[2]);
    }
  }
  CopyLightmapEntryEdges(e);
}

}  // namespace

// Neither argument is checked here; DestroyLight does that when the queue is processed. A face
// queued twice is darkened twice.
void AddToDestroyableLightList(int room, int face) {
  if (Num_destroyable_lights < MAX_DESTROYABLE_LIGHTS) {
    LOG_INFO("Destroying light.  Room=%d face=%d", room, face);
    Destroyable_light_rooms[Num_destroyable_lights] = room;
    Destroyable_light_faces[Num_destroyable_lights] = face;
    Num_destroyable_lights++;
  } else {
    LOG_WARNING("Ran out of destroyable light slots!");
  }
}

void DestroyLight(int roomnum, int facenum) {
  if (Dedicated_server || !Lightmap_entries) return;
  if (roomnum < 0 || roomnum > Highest_room_index || !Room_table[roomnum].used) return;
  room& rm = Room_table[roomnum];
  if (facenum < 0 || facenum >= rm.num_faces) return;
  const face& lf = rm.faces[facenum];
  if (lf.texture < 0 || lf.texture >= MAX_TEXTURES) return;
  const texture& tex = Textures[lf.texture];
  float m = lf.light_multiplier * 0.25f;
  float c[3] = {m * tex.light_red, m * tex.light_green, m * tex.light_blue};
  float a = std::max({c[0], c[1], c[2]});
  // A light without strength has nothing to take away.
  if (!(a > 0)) return;
  // Scaled so the strongest channel is 1: the strength a goes into the radius, the colour only
  // into the tint.
  float colour[3] = {c[0] / a, c[1] / a, c[2] / a};
  LOG_DEBUG("r=%f g=%f b=%f", static_cast<double>(colour[0]), static_cast<double>(colour[1]),
            static_cast<double>(colour[2]));

  vector pts[256];
  int n = 0;
  for (int k = 0; k < lf.num_verts; k++) {
    int vi = lf.vert_indices[k];
    if (vi >= 0 && vi < rm.num_verts) pts[n++] = rm.verts[vi];
  }
  if (n < 3) return;
  vector q;
  float area = vm_PolygonCentroid(&q, pts, n);
  // Works out to area * (5a / 3.14 - 1), so a must exceed about 0.628 to reach anything. With a =
  // 1 and area = 100 this is about 59.2 and the radius about 7.7. The negated test below also
  // drops NaN.
  float under_root = (1.0f / (0.2f / (a * area))) / 3.14f - area;
  if (!(under_root > 0) || !std::isfinite(under_root)) return;
  float rad = std::sqrt(under_root);

  int count = World_collision_queries.list_faces_near_point(roomnum, &q, rad, g_list, kMaxListed);
  if (count <= 0) return;
  int mark = LightTouchedMark();
  for (int i = 0; i < count; i++) {
    int rn = g_list[i].room, fn = g_list[i].face;
    if (rn > Highest_room_index || !Room_table[rn].used || fn >= Room_table[rn].num_faces) continue;
    const face& fc = Room_table[rn].faces[fn];
    if (!(fc.flags & FF_HAS_LIGHTMAP)) continue;
    if (fc.texture >= 0 && fc.texture < MAX_TEXTURES && (Textures[fc.texture].flags & TXF_EMITS_LIGHT)) continue;
    int e = fc.lightmap_entry;
    // Faces can share an entry; the touched bit keeps it from being darkened once per face.
    if (e >= MAX_LIGHTMAP_ENTRIES || LightEntryTouched(e)) continue;
    DarkenEntry(e, q, rad, colour);
  }
  ClearLightTouchedTo(mark);
}

void ProcessDestroyableLights() {
  for (int i = 0; i < Num_destroyable_lights; i++) DestroyLight(Destroyable_light_rooms[i], Destroyable_light_faces[i]);
  Num_destroyable_lights = 0;
}
