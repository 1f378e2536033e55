// The polygon and line clipper: cuts lines and convex polygons of g3Points against the view planes
// they cross, taking the new points from a fixed pool of temporary points. Nothing is allocated:
// the pool and the two output lists are static, and a polygon that would overflow either is
// dropped rather than written past their ends.
#include <utility>

#include "platform/log.h"
#include "render/g3_local.h"

namespace {

g3Point g_temp_points[G3_MAX_TEMP_POINTS];
g3Point* g_free_temp_points[G3_MAX_TEMP_POINTS];
int g_temp_in_use = 0;

g3Point* g_clip_list_a[G3_MAX_POINTS_IN_POLY];
g3Point* g_clip_list_b[G3_MAX_POINTS_IN_POLY];

// The pool is usable before the first frame starts.
const bool g_pool_ready = [] {
  g3_InitTempPoints();
  return true;
}();

constexpr uint8_t Clip_planes[] = {CC_OFF_LEFT, CC_OFF_RIGHT, CC_OFF_BOT, CC_OFF_TOP, CC_OFF_FAR, CC_OFF_CUSTOM};

inline float lerp(float on, float off, float t) { return on + (off - on) * t; }

// Signed distance term of the custom plane, measured in unscaled view space.
inline float custom_term(const vector& d) {
  const vector& n = g3_View.custom_normal;
  const vector& s = g3_View.scale;
  return (d.x / s.x) * n.x + (d.y / s.y) * n.y + (d.z / s.z) * n.z;
}

// Parameter along on -> off where the edge meets the plane, and the new point's view position.
float clip_position(uint8_t plane, const g3Point* on, const g3Point* off, vector* pos) {
  const vector& a = on->view_pos;
  const vector& b = off->view_pos;
  float t;
  if (plane == CC_OFF_FAR || plane == CC_OFF_CUSTOM) {
    if (plane == CC_OFF_FAR) {
      t = 1 - (b.z - g3_View.far_z) / (b.z - a.z);
    } else if (g3_View.custom_on) {
      const float e = -custom_term(b - a);
      t = e == 0 ? 1 : custom_term(a - g3_View.custom_point) / e;
    } else {
      t = 1;  // the plane was switched off after the points were coded: keep the edge as it is
    }
    *pos = {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t)};
    return t;
  }
  const bool on_x = plane == CC_OFF_LEFT || plane == CC_OFF_RIGHT;
  const bool negated = plane == CC_OFF_LEFT || plane == CC_OFF_BOT;
  const float k_on = (on_x ? a.x : a.y) * (negated ? -1.0f : 1.0f);
  const float k_off = (on_x ? b.x : b.y) * (negated ? -1.0f : 1.0f);
  const float d = k_on - a.z;
  t = d / (d - k_off + b.z);
  pos->x = lerp(a.x, b.x, t);
  pos->y = lerp(a.y, b.y, t);
  // z is taken from the clipped coordinate so that the point lies exactly on the plane.
  pos->z = (on_x ? pos->x : pos->y) * (negated ? -1.0f : 1.0f);
  return t;
}

}  // namespace

void g3_InitTempPoints() {
  for (int i = 0; i < G3_MAX_TEMP_POINTS; i++) g_free_temp_points[i] = &g_temp_points[i];
  g_temp_in_use = 0;
}

int g3_TempPointsInUse() { return g_temp_in_use; }

g3Point* g3_GetTempPoint() {
  if (g_temp_in_use >= G3_MAX_TEMP_POINTS) {
    LOG_ERROR("clipper: out of temp points");
    return nullptr;
  }
  g3Point* p = g_free_temp_points[g_temp_in_use++];
  p->flags = PNT_TEMP;
  return p;
}

void FreeTempPoint(g3Point* p) {
  if (g_temp_in_use == 0) {
    // Freed twice, or never taken. Storing it in the table would list one pool point twice and
    // hand it out to two users at once, so only the flag is cleared.
    LOG_FATAL("clipper: no temp points to free");
  } else {
    g_free_temp_points[--g_temp_in_use] = p;
  }
  p->flags &= ~PNT_TEMP;
}

void g3_FreeTempPoints(g3Point** points, int count) {
  for (int i = 0; i < count; i++) {
    if (points[i]->flags & PNT_TEMP) FreeTempPoint(points[i]);
  }
}

g3Point* g3_ClipEdge(uint8_t plane, g3Point* on, g3Point* off) {
  g3Point* n = g3_GetTempPoint();
  if (!n) return nullptr;
  const float t = clip_position(plane, on, off, &n->view_pos);

  const uint8_t f = on->flags;
  if (f & PNT_UV) {
    n->u = lerp(on->u, off->u, t);
    n->v = lerp(on->v, off->v, t);
    n->flags |= PNT_UV;
  }
  if (f & PNT_LMUV) {
    n->lightmap_u = lerp(on->lightmap_u, off->lightmap_u, t);
    n->lightmap_v = lerp(on->lightmap_v, off->lightmap_v, t);
    n->flags |= PNT_LMUV;
  }
  if (f & PNT_L) {
    n->r = lerp(on->r, off->r, t);
    n->flags |= PNT_L;
  }
  if (f & PNT_RGBA) {
    n->r = lerp(on->r, off->r, t);
    n->g = lerp(on->g, off->g, t);
    n->b = lerp(on->b, off->b, t);
    n->a = lerp(on->a, off->a, t);
    n->flags |= PNT_RGBA;
  }
  g3_CodePoint(n);
  return n;
}

bool g3_ClipLine(g3Point** p0, g3Point** p1, uint8_t codes_or) {
  auto give_back = [&] {
    if ((*p0)->flags & PNT_TEMP) FreeTempPoint(*p0);
    if ((*p1)->flags & PNT_TEMP) FreeTempPoint(*p1);
  };
  for (uint8_t plane : Clip_planes) {
    if (!(codes_or & plane)) continue;
    if ((*p0)->codes & plane) std::swap(*p0, *p1);
    g3Point* old = *p1;
    g3Point* n = g3_ClipEdge(plane, *p0, old);
    if (!n) {
      give_back();
      return false;
    }
    *p1 = n;
    if (old->flags & PNT_TEMP) FreeTempPoint(old);
    // Ends that now share a plane mean the rest of the line lies wholly outside it; cutting on
    // would run outside to outside and make a stray segment.
    if ((*p0)->codes & n->codes) {
      give_back();
      return false;
    }
    codes_or = (*p0)->codes | n->codes;
  }
  return true;
}

g3Point** g3_ClipPolygon(g3Point** points, int* count, g3_codes* cc) {
  if (g_temp_in_use != 0) {
    LOG_FATAL("clipper: leftover temp point");
    g_temp_in_use = 0;
  }
  g3Point** src = points;
  int n = *count;
  g3Point** dst = g_clip_list_a;

  for (uint8_t plane : Clip_planes) {
    if (!(cc->cc_or & plane)) continue;
    // The first plane writes list a, each next one the other list; a caller handing in list a
    // itself starts with list b, so its input is never overwritten.
    dst = src == g_clip_list_a ? g_clip_list_b : g_clip_list_a;
    cc->cc_or = 0;
    cc->cc_and = 0xFF;
    int out = 0;
    bool overflow = false;
    auto append = [&](g3Point* p) {
      if (!p || out >= G3_MAX_POINTS_IN_POLY) {
        overflow = true;
        return;
      }
      dst[out++] = p;
      cc->cc_or |= p->codes;
      cc->cc_and &= p->codes;
    };
    // Point 0 is looked at again as the last point's neighbour, so a temporary point 0 that lies
    // outside is returned to the pool only after the pass: freed earlier, its record could be
    // reused for a new point before that second look and read as an inside point.
    g3Point* free_after_pass = nullptr;

    for (int i = 0; i < n && !overflow; i++) {
      g3Point* p = src[i];
      if (!(p->codes & plane)) {
        append(p);
        continue;
      }
      g3Point* prev = src[i == 0 ? n - 1 : i - 1];
      g3Point* next = src[i == n - 1 ? 0 : i + 1];
      if (!(prev->codes & plane)) append(g3_ClipEdge(plane, prev, p));
      if (!overflow && !(next->codes & plane)) append(g3_ClipEdge(plane, next, p));
      if (p->flags & PNT_TEMP) {
        if (i == 0) {
          free_after_pass = p;
        } else {
          FreeTempPoint(p);
        }
      }
    }
    if (free_after_pass) FreeTempPoint(free_after_pass);

    if (overflow) {
      LOG_ERROR("clipper: polygon needs more than %d points, dropped", G3_MAX_POINTS_IN_POLY);
      // Everything taken from the pool belongs to this polygon (leftovers were dropped above).
      for (int i = 0; i < G3_MAX_TEMP_POINTS; i++) g_temp_points[i].flags &= ~PNT_TEMP;
      g3_InitTempPoints();
      *count = 0;
      cc->cc_or = 0;
      cc->cc_and = 0xFF;
      return dst;
    }
    src = dst;
    n = out;
    if (cc->cc_and) break;
  }
  *count = n;
  return src;
}
