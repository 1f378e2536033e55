// The ".bof" model file reader: the header and its old-version fix-up, the tagged chunks
// (submodels with their faces, textures, gun, attach and ground points, keyframes, weapon
// batteries), the data derived after reading, and the submodel property keywords. Model files come
// with downloaded missions, so every count, index and length is checked before it is used; a file
// that fails a check leaves its model empty.
#include <strings.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "files/cfile.h"
#include "files/texture.h"
#include "platform/error.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "render/polymodel_local.h"
#include "common/datacheck.h"

namespace {

constexpr int MAX_SUBMODEL_NAME = 35;
constexpr int MAX_SUBMODEL_PROPS = 367;
constexpr int MAX_TEXTURE_NAME = 127;
constexpr int MAX_KEYS = 65535;               // frame-to-key entries are 16-bit
constexpr int MAX_SUBMODELS_IN_FILE = 256;    // far above any usable model; bounds the allocation
constexpr int MAX_SPECIAL_FACE_CORNERS = 30;  // first face of a facing, glow or thruster submodel

// What has been read so far, to refuse a chunk that comes twice or a submodel given twice.
struct read_state {
  std::vector<uint8_t> submodel_seen;
  bool header = false, textures = false, guns = false, ground = false, attach = false, batteries = false;
  bool pos_keys = false, rot_keys = false;
  size_t chunk_end = 0;  // where the chunk being read ends, as its header gives it
  // The highest texture number of the faces read so far (-1: none), or MAX_MODEL_TEXTURES once a
  // submodel's faces were read without following it.
  int max_texnum = -1;
  const char* fault = nullptr;  // why the file was refused
};

bool fail(read_state& st, const char* why) {
  if (!st.fault) st.fault = why;
  return false;
}

// Numbers that place, size, turn or colour geometry must be finite: a NaN or an infinity would
// reach the vertex stream, the culling by size and the pose matrices.
bool finite(float f) { return std::isfinite(f); }
bool finite(const vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool read_header(poly_model& pm, bof_cursor& c, read_state& st) {
  if (st.header) return fail(st, "a second model header");
  st.header = true;
  int32_t n = c.i32();
  if (!c.ok || n < 0 || n > MAX_SUBMODELS_IN_FILE) return fail(st, "bad submodel count");
  pm.n_models = n;
  pm.submodel = new poly_submodel[n ? n : 1]();
  st.submodel_seen.assign(static_cast<size_t>(n), 0);
  pm.rad = c.f32();
  if (c.ok && !finite(pm.rad)) return fail(st, "model radius not finite");
  pm.mins = c.vec();
  pm.maxs = c.vec();
  int32_t extra = c.i32();
  if (!c.fits(extra, 4)) return fail(st, "bad header extra count");
  c.skip(static_cast<size_t>(extra) * 4);
  return c.ok || fail(st, "truncated header");
}

// One face's fields after its normal: corner count, texture or colour. False when malformed.
bool read_face_head(bof_cursor& c, int* corners, int16_t* texnum, uint32_t* color) {
  int32_t n = c.i32();
  if (n < 0 || n > MAX_FACE_VERTICES) return false;
  *corners = n;
  if (c.i32()) {
    int32_t t = c.i32();
    if (t < 0 || t >= MAX_MODEL_TEXTURES) return false;
    *texnum = static_cast<int16_t>(t);
    *color = 0;
  } else {
    uint8_t rgb[3];
    c.take(rgb, 3);
    *color = static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
    *texnum = -1;
  }
  return c.ok;
}

// Where each face's corners start in the file, as the first pass over the faces found them.
std::vector<size_t> g_corner_pos;

// True when the float's bits are finite (not an infinity or NaN).
inline bool finite_bits(uint32_t bits) { return (bits & 0x7f800000u) != 0x7f800000u; }

// The longest face head as it lies in the file (normal, corner count, textured flag, then the
// texture number or the red, green and blue bytes), read from 24 bytes known to be there.
struct face_head {
  uint32_t nx, ny, nz;
  int32_t corners, textured, texture;

  explicit face_head(const uint8_t* raw) {
    memcpy(&nx, raw, 4);
    memcpy(&ny, raw + 4, 4);
    memcpy(&nz, raw + 8, 4);
    memcpy(&corners, raw + 12, 4);
    memcpy(&textured, raw + 16, 4);
    memcpy(&texture, raw + 20, 4);
  }
  // The normal is checked on its bits as loaded, not read back from the record it is stored in.
  bool normal_finite() const { return finite_bits(nx) && finite_bits(ny) && finite_bits(nz); }
  vector normal() const { return {std::bit_cast<float>(nx), std::bit_cast<float>(ny), std::bit_cast<float>(nz)}; }
  // An untextured face's colour, red << 16 | green << 8 | blue (the texture number's fourth byte is
  // not the face's).
  uint32_t color() const { return __builtin_bswap32(static_cast<uint32_t>(texture)) >> 8; }
};

// Copies the n 32-bit floats at p to out and tells whether they are all finite: one branch-free
// pass that checks the bits it moves, sixteen at a time where SSE2 is there. With kBelow it also
// sets *below when any value is below limit (meaningful when all are finite), in the same pass.
template <bool kBelow>
bool copy_finite_checked(void* out, const uint8_t* p, size_t n, float limit, bool* below) {
  uint32_t bad = 0;
  bool low = false;
  size_t i = 0;
  auto* o = static_cast<uint8_t*>(out);
#if defined(__SSE2__)
  const __m128i exponent = _mm_set1_epi32(0x7f800000);
  const __m128 l4 = _mm_set1_ps(limit);
  __m128i any = _mm_setzero_si128();
  __m128 any_low = _mm_setzero_ps();
  auto step = [&](size_t at) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + at * 4), w);
    any = _mm_or_si128(any, _mm_cmpeq_epi32(_mm_and_si128(w, exponent), exponent));
    if constexpr (kBelow) any_low = _mm_or_ps(any_low, _mm_cmplt_ps(_mm_castsi128_ps(w), l4));
  };
  for (; i + 16 <= n; i += 16) step(i), step(i + 4), step(i + 8), step(i + 12);
  for (; i + 4 <= n; i += 4) step(i);
  bad = static_cast<uint32_t>(_mm_movemask_epi8(any));
  if constexpr (kBelow) low = _mm_movemask_ps(any_low) != 0;
#endif
  for (; i < n; i++) {
    uint32_t u;
    memcpy(&u, p + i * 4, 4);
    memcpy(o + i * 4, &u, 4);
    bad |= static_cast<uint32_t>((u & 0x7f800000u) == 0x7f800000u);
    if constexpr (kBelow) low |= std::bit_cast<float>(u) < limit;
  }
  if constexpr (kBelow) *below = low;
  return bad == 0;
}

bool copy_finite(void* out, const uint8_t* p, size_t n) { return copy_finite_checked<false>(out, p, n, 0, nullptr); }

#if defined(__SSE2__)
// A point's x, y, z in the low three lanes (the fourth 0), read without touching the bytes after z.
inline __m128 load_point(const vector& p) {
  const __m128 xy = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&p.x)));
  return _mm_movelh_ps(xy, _mm_load_ss(&p.z));
}
inline vector point_of(__m128 v) {
  alignas(16) float f[4];
  _mm_store_ps(f, v);
  return {f[0], f[1], f[2]};
}
#endif

// A box grown point by point: each side moves to a point strictly beyond it, one point after
// another in order, so that a tie between 0 and -0 keeps the side reached first.
struct point_box {
#if defined(__SSE2__)
  // _mm_min_ps(a, b) is a < b ? a : b lane by lane, and _mm_max_ps(a, b) a > b ? a : b: the same
  // selects as the plain form below, three lanes at once.
  __m128 lo, hi;
  point_box(const vector& l, const vector& h) : lo(load_point(l)), hi(load_point(h)) {}
  void add(const vector& p) {
    const __m128 v = load_point(p);
    lo = _mm_min_ps(v, lo);
    hi = _mm_max_ps(v, hi);
  }
  void store(vector* l, vector* h) const { *l = point_of(lo), *h = point_of(hi); }
#else
  vector lo, hi;
  point_box(const vector& l, const vector& h) : lo(l), hi(h) {}
  void add(const vector& p) {
    lo.x = p.x < lo.x ? p.x : lo.x;
    lo.y = p.y < lo.y ? p.y : lo.y;
    lo.z = p.z < lo.z ? p.z : lo.z;
    hi.x = p.x > hi.x ? p.x : hi.x;
    hi.y = p.y > hi.y ? p.y : hi.y;
    hi.z = p.z > hi.z ? p.z : hi.z;
  }
  void store(vector* l, vector* h) const { *l = lo, *h = hi; }
#endif
};

// The value a side of a box grown point by point ends at when it ends at 0 (of either sign),
// along axis (0 to 2) from start: no point moves it past 0, so it keeps start if start is 0, else it
// takes the first point at 0.
float first_zero(const vector* points, int n, int axis, float start) {
  if (start == 0) return start;
  for (int i = 0; i < n; i++) {
    const float v = (&points[i].x)[axis];
    if (v == 0) return v;
  }
  return start;
}

// Copies n points (three floats each) from p to out and tells whether all their numbers are
// finite; when they are, grows lo, hi over them in order, as point_box does one point after
// another. Four points at a time are three 16-byte loads (x0 y0 z0 x1, y1 z1 x2 y2, z2 x3 y3 z3)
// whose lanes each keep their own bounds, joined per axis at the end: the copy, the check and the
// box in one pass over the block. Values of equal bits may come from any point, so the join
// differs from the walk in order only where a side ends at 0 (0 and -0 compare equal): such a side
// takes the bits of the point the walk would have kept.
bool copy_points_box(vector* out, const uint8_t* p, int n, vector* lo, vector* hi) {
#if defined(__SSE2__)
  if (n >= 8) {
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    __m128i any = _mm_setzero_si128();
    const vector from_lo = *lo, from_hi = *hi;
    __m128 la = _mm_setr_ps(lo->x, lo->y, lo->z, lo->x), lb = _mm_setr_ps(lo->y, lo->z, lo->x, lo->y),
           lc = _mm_setr_ps(lo->z, lo->x, lo->y, lo->z);
    __m128 ha = _mm_setr_ps(hi->x, hi->y, hi->z, hi->x), hb = _mm_setr_ps(hi->y, hi->z, hi->x, hi->y),
           hc = _mm_setr_ps(hi->z, hi->x, hi->y, hi->z);
    auto* o = reinterpret_cast<uint8_t*>(out);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      const size_t at = static_cast<size_t>(i) * 12;
      const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(p + at));
      const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(p + at + 16));
      const __m128 c = _mm_loadu_ps(reinterpret_cast<const float*>(p + at + 32));
      _mm_storeu_ps(reinterpret_cast<float*>(o + at), a);
      _mm_storeu_ps(reinterpret_cast<float*>(o + at + 16), b);
      _mm_storeu_ps(reinterpret_cast<float*>(o + at + 32), c);
      any = _mm_or_si128(any, _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(a), exponent), exponent));
      any = _mm_or_si128(any, _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(b), exponent), exponent));
      any = _mm_or_si128(any, _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(c), exponent), exponent));
      la = _mm_min_ps(a, la), lb = _mm_min_ps(b, lb), lc = _mm_min_ps(c, lc);
      ha = _mm_max_ps(a, ha), hb = _mm_max_ps(b, hb), hc = _mm_max_ps(c, hc);
    }
    const int tail = n - i;
    const bool tail_finite =
        copy_finite(o + static_cast<size_t>(i) * 12, p + static_cast<size_t>(i) * 12, static_cast<size_t>(tail) * 3);
    if (_mm_movemask_epi8(any) != 0 || !tail_finite) return false;
    alignas(16) float l[3][4], h[3][4];
    _mm_store_ps(l[0], la), _mm_store_ps(l[1], lb), _mm_store_ps(l[2], lc);
    _mm_store_ps(h[0], ha), _mm_store_ps(h[1], hb), _mm_store_ps(h[2], hc);
    // Where each axis lies in the three loads' lanes.
    static constexpr int kAxisLanes[3][4][2] = {
        {{0, 0}, {0, 3}, {1, 2}, {2, 1}}, {{0, 1}, {1, 0}, {1, 3}, {2, 2}}, {{0, 2}, {1, 1}, {2, 0}, {2, 3}}};
    float side_lo[3], side_hi[3];
    for (int a = 0; a < 3; a++) {
      float sl = l[kAxisLanes[a][0][0]][kAxisLanes[a][0][1]], sh = h[kAxisLanes[a][0][0]][kAxisLanes[a][0][1]];
      for (int k = 1; k < 4; k++) {
        const float vl = l[kAxisLanes[a][k][0]][kAxisLanes[a][k][1]];
        const float vh = h[kAxisLanes[a][k][0]][kAxisLanes[a][k][1]];
        sl = vl < sl ? vl : sl;
        sh = vh > sh ? vh : sh;
      }
      for (int t = i; t < n; t++) {
        const float v = (&out[t].x)[a];
        sl = v < sl ? v : sl;
        sh = v > sh ? v : sh;
      }
      // Equal values may come from any point: only a side at 0 needs the sign the walk keeps.
      if (sl == 0) sl = first_zero(out, n, a, (&from_lo.x)[a]);
      if (sh == 0) sh = first_zero(out, n, a, (&from_hi.x)[a]);
      side_lo[a] = sl, side_hi[a] = sh;
    }
    *lo = {side_lo[0], side_lo[1], side_lo[2]};
    *hi = {side_hi[0], side_hi[1], side_hi[2]};
    return true;
  }
#endif
  if (!copy_finite(out, p, static_cast<size_t>(n) * 3)) return false;
  point_box box(*lo, *hi);
  for (int i = 0; i < n; i++) box.add(out[i]);
  box.store(lo, hi);
  return true;
}

// Copies n corners (12 bytes each in the file: vertex number, u, v) from raw into the face's
// blocks; nonzero when a corner names no vertex below nverts or has a coordinate not finite.
// Values are moved as typed loads and stores (bit casts); the checks of every corner are gathered
// into one flag.
uint32_t copy_corners(const uint8_t* raw, int n, uint32_t nverts, int16_t* vertnums, float* us, float* vs) {
  uint32_t bad = 0;
  for (int k = 0; k < n; k++) {
    uint32_t vb, ub, wb;
    memcpy(&vb, raw + k * 12, 4);
    memcpy(&ub, raw + k * 12 + 4, 4);
    memcpy(&wb, raw + k * 12 + 8, 4);
    bad |= static_cast<uint32_t>(vb >= nverts) | !finite_bits(ub) | !finite_bits(wb);
    vertnums[k] = static_cast<int16_t>(vb);
    us[k] = std::bit_cast<float>(ub);
    vs[k] = std::bit_cast<float>(wb);
  }
  return bad;
}

#if defined(__SSE2__)
// The lanes of a group of four corners that belong to the face, by the corners left (0 to 4).
alignas(16) constexpr int32_t kCornerLanes[5][4] = {
    {0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}, {-1, -1, -1, -1}};

// The 48 bytes of four corners (v0 u0 w0 v1 u1 w1 v2 u2 w2 v3 u3 w3: v the vertex number, u and w
// the coordinates) split by shuffles into their vertex numbers, u and w.
struct corner_lanes {
  __m128i v;
  __m128 u, w;

  explicit corner_lanes(const uint8_t* raw) {
    // a = v0 u0 w0 v1, b = u1 w1 v2 u2, c = w2 v3 u3 w3.
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(raw));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(raw + 16));
    const __m128 c = _mm_loadu_ps(reinterpret_cast<const float*>(raw + 32));
    const __m128 v01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 2, 3, 0));  // v0 v1 v2 v2
    const __m128 v23 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2));  // v2 v2 v3 v3
    const __m128 u01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1));  // u0 u0 u1 u1
    const __m128 u23 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3));  // u2 u2 u3 u3
    const __m128 w01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2));  // w0 w0 w1 w1
    const __m128 w23 = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0));  // w2 w2 w3 w3
    v = _mm_castps_si128(_mm_shuffle_ps(v01, v23, _MM_SHUFFLE(2, 0, 1, 0)));
    u = _mm_shuffle_ps(u01, u23, _MM_SHUFFLE(2, 0, 2, 0));
    w = _mm_shuffle_ps(w01, w23, _MM_SHUFFLE(2, 0, 2, 0));
  }
  // All ones in each lane whose corner is bad: a vertex number is good from 0 to nverts - 1
  // (nverts is below 2^31, so signed compares give the unsigned test); a coordinate is bad with
  // all its exponent bits set. last_vertex holds nverts - 1 in every lane.
  __m128i bad(__m128i last_vertex) const {
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    const __m128i bad_v = _mm_or_si128(_mm_cmplt_epi32(v, _mm_setzero_si128()), _mm_cmpgt_epi32(v, last_vertex));
    const __m128i bad_u = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(u), exponent), exponent);
    const __m128i bad_w = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(w), exponent), exponent);
    return _mm_or_si128(bad_v, _mm_or_si128(bad_u, bad_w));
  }
  // The four vertex numbers in 16 bits each (low 64 bits). Good vertex numbers are below
  // MAX_MODEL_VERTICES, so the saturating pack keeps them whole.
  __m128i packed() const { return _mm_packs_epi32(v, v); }
  // Stores the four corners whole into the blocks.
  void store(int16_t* vertnums, float* us, float* vs) const {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(vertnums), packed());
    _mm_storeu_ps(us, u);
    _mm_storeu_ps(vs, w);
  }
};

// copy_corners four corners at a time, checked lane by lane and stored whole. It reads up to
// 48 * ceil(n / 4) bytes from raw and writes up to three entries past n into each block: the
// caller makes sure both are there. last_vertex holds nverts - 1 in every lane.
uint32_t copy_corners4(const uint8_t* raw, int n, __m128i last_vertex, int16_t* vertnums, float* us, float* vs) {
  __m128i bad = _mm_setzero_si128();
  for (int k = 0; k < n; k += 4, raw += 48) {
    const corner_lanes corners(raw);
    const __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(kCornerLanes[n - k < 4 ? n - k : 4]));
    bad = _mm_or_si128(bad, _mm_and_si128(lanes, corners.bad(last_vertex)));
    corners.store(vertnums + k, us + k, vs + k);
  }
  return static_cast<uint32_t>(_mm_movemask_epi8(bad));
}
static_assert(MAX_MODEL_VERTICES <= 32767, "vertex numbers are packed into 16 bits");
#endif

#if defined(__SSE2__)
// face_box's sides in the low three lanes of l and h.
inline void face_box_lanes(const uint8_t* raw, int n, const vector* verts, __m128* l, __m128* h) {
  uint32_t vb;
  memcpy(&vb, raw, 4);
  __m128 lo = _mm_loadu_ps(&verts[vb].x), hi = lo;
  for (int k = 1; k < n; k++) {
    memcpy(&vb, raw + k * 12, 4);
    const __m128 v = _mm_loadu_ps(&verts[vb].x);
    lo = _mm_min_ps(v, lo);
    hi = _mm_max_ps(v, hi);
  }
  *l = lo, *h = hi;
}
#endif

// A face's box over its corners' vertices (n >= 1, every corner naming a vertex): it starts at
// the first corner's vertex and takes the rest in order, as point_box does. The vertex block has a
// spare vector after its last vertex, so each vertex is one 16-byte load; its fourth lane (the next
// vertex's x, or the spare's 0) is never stored.
void face_box(const uint8_t* raw, int n, const vector* verts, vector* lo, vector* hi) {
#if defined(__SSE2__)
  __m128 l, h;
  face_box_lanes(raw, n, verts, &l, &h);
  _mm_storel_pi(reinterpret_cast<__m64*>(&lo->x), l);
  _mm_store_ss(&lo->z, _mm_movehl_ps(l, l));
  _mm_storel_pi(reinterpret_cast<__m64*>(&hi->x), h);
  _mm_store_ss(&hi->z, _mm_movehl_ps(h, h));
#else
  uint32_t first;
  memcpy(&first, raw, 4);
  point_box box(verts[first], verts[first]);
  for (int k = 1; k < n; k++) {
    uint32_t vb;
    memcpy(&vb, raw + k * 12, 4);
    box.add(verts[vb]);
  }
  box.store(lo, hi);
#endif
}

#if defined(__SSE2__)
// The face record as read_face_run writes it: the corner count (its padding cleared) with the
// vertex-number pointer, the u and v pointers, colour and texture number (padding cleared) in 8
// bytes, then the normal with the corner count in the padding after it.
static_assert(offsetof(poly_face, nverts) == 0 && offsetof(poly_face, vertnums) == 8 && offsetof(poly_face, u) == 16 &&
                  offsetof(poly_face, v) == 24 && offsetof(poly_face, color) == 32 &&
                  offsetof(poly_face, texnum) == 36 && offsetof(poly_face, normal) == 40 && sizeof(poly_face) == 56 &&
                  sizeof(void*) == 8,
              "the face record's layout");

// A run of faces laid out like the one just read: N corners (3 or 4), textured (flag 1) or
// coloured, so that every face is len bytes long. Reads up to count faces from raw as the one-pass
// reading reads them (the same records, corners and boxes, bit for bit) with the layout known
// ahead: no walk by lengths, the corners split by fixed shuffles, the box over a fixed number of
// vertices. Stops before the first face of another layout or with a fault, for the one-pass
// reading to take it, and returns the faces read. The caller makes sure count faces fit in the
// chunk, that 48 bytes are there from the last face's corners, and that the corner blocks hold
// count * N entries and three more.
template <int N, bool kTextured>
__attribute__((noinline)) int read_face_run(const uint8_t* raw, size_t len, int count, int32_t nverts,
                                            const vector* verts, poly_face* faces, vector* face_min, vector* face_max,
                                            int16_t* vertnums, float* us, float* vs, int* top_texnum) {
  static_assert(N == 3 || N == 4, "a run's corners are one group of four");
  constexpr size_t head = kTextured ? 24 : 23;
  // The corner count and the textured flag as one 64-bit number (little-endian).
  constexpr uint64_t layout = static_cast<uint64_t>(N) | (kTextured ? uint64_t{1} << 32 : 0);
  const __m128i exponent = _mm_set1_epi32(0x7f800000);
  // Vertex numbers compared as unsigned numbers (the sign bit flipped, then a signed compare): bad
  // above nverts - 1. A triangle's fourth lane repeats its third vertex.
  const __m128i sign = _mm_set1_epi32(INT32_MIN);
  const __m128i last_vertex = _mm_set1_epi32((nverts - 1) ^ INT32_MIN);
  __m128i count_and_vertnums = _mm_set_epi64x(reinterpret_cast<int64_t>(vertnums), N);
  __m128i us_and_vs = _mm_set_epi64x(reinterpret_cast<int64_t>(vs), reinterpret_cast<int64_t>(us));
  const __m128i vertnums_step = _mm_set_epi64x(N * sizeof(int16_t), 0);
  const __m128i uv_step = _mm_set1_epi64x(N * sizeof(float));
  int top = *top_texnum;
  int i = 0;
  for (; i < count; i++, raw += len) {
    uint64_t at_layout;
    memcpy(&at_layout, raw + 12, 8);
    // x y z and the corner count, which as a float's bits (3 or 4) is finite.
    const __m128i normal = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
    int32_t texture;
    memcpy(&texture, raw + 20, 4);
    __m128i v;
    __m128 u, w;
    if constexpr (N == 3) {
      // a = v0 u0 w0 v1, b = u1 w1 v2 u2, c = w2 (and the next face's bytes).
      const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(raw + head));
      const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(raw + head + 16));
      const __m128 c = _mm_load_ss(reinterpret_cast<const float*>(raw + head + 32));
      v = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 2, 3, 0)));  // v0 v1 v2 v2
      const __m128 u01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 0, 1, 1));     // u0 u0 u1 u2
      u = _mm_shuffle_ps(u01, u01, _MM_SHUFFLE(3, 3, 2, 0));                // u0 u1 u2 u2
      const __m128 w01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2));     // w0 w0 w1 w1
      w = _mm_shuffle_ps(w01, c, _MM_SHUFFLE(0, 0, 2, 0));                  // w0 w1 w2 w2
    } else {
      const corner_lanes corners(raw + head);
      v = corners.v, u = corners.u, w = corners.w;
    }
    // A number is bad with all its exponent bits set; a triangle's fourth lanes repeat its third
    // corner.
    const __m128i bad_vertex = _mm_cmpgt_epi32(_mm_xor_si128(v, sign), last_vertex);
    const __m128i bad_normal = _mm_cmpeq_epi32(_mm_and_si128(normal, exponent), exponent);
    const __m128i bad_u = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(u), exponent), exponent);
    const __m128i bad_w = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(w), exponent), exponent);
    const __m128i bad = _mm_or_si128(_mm_or_si128(bad_vertex, bad_normal), _mm_or_si128(bad_u, bad_w));
    const bool bad_texture = kTextured && static_cast<uint32_t>(texture) >= static_cast<uint32_t>(MAX_MODEL_TEXTURES);
    if ((at_layout != layout) | bad_texture | (_mm_movemask_epi8(bad) != 0)) break;
    // A texture number below MAX_MODEL_TEXTURES fills the 16-bit field and leaves the padding 0.
    const uint64_t color_texnum = kTextured
                                      ? static_cast<uint64_t>(texture) << 32
                                      : uint64_t{0xffff} << 32 | __builtin_bswap32(static_cast<uint32_t>(texture)) >> 8;
    auto* out = reinterpret_cast<uint8_t*>(faces + i);
    // The records are the widest stream written: their lines are fetched eight faces ahead.
    __builtin_prefetch(out + 8 * sizeof(poly_face), 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), count_and_vertnums);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), us_and_vs);
    memcpy(out + 32, &color_texnum, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 40), normal);
    count_and_vertnums = _mm_add_epi64(count_and_vertnums, vertnums_step);
    us_and_vs = _mm_add_epi64(us_and_vs, uv_step);
    if (kTextured) top = texture > top ? texture : top;
    // Good vertex numbers are below MAX_MODEL_VERTICES, so the saturating pack keeps them whole.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(vertnums + i * N), _mm_packs_epi32(v, v));
    _mm_storeu_ps(us + i * N, u);
    _mm_storeu_ps(vs + i * N, w);
    // Each side is stored whole; its fourth lane lands on the next face's box, written after
    // this one (the box blocks have a spare entry after the last face).
    __m128 lo, hi;
    face_box_lanes(raw + head, N, verts, &lo, &hi);
    _mm_storeu_ps(&face_min[i].x, lo);
    _mm_storeu_ps(&face_max[i].x, hi);
  }
  *top_texnum = top;
  return i;
}
#endif

// The faces in two passes with every check in its order: the first pass checks the heads of all
// faces, the second their corners, so a file's first fault is named as it comes in that order.
bool read_faces_checked(poly_model& pm, poly_submodel& sm, bof_cursor& c, read_state& st, int nfaces) {
  const size_t extra = pm.version >= 2100 ? 8 : 0;
  st.max_texnum = MAX_MODEL_TEXTURES;
  // First pass: check the faces' heads into the face records and count the corners, so one block
  // of each corner field serves every face; where each face's corners start is kept for the
  // second pass. Every field of every face, box and corner is written before the model can be
  // used (a face that fails its checks fails the whole file), so the blocks are not cleared first.
  sm.faces = new poly_face[static_cast<size_t>(nfaces)];
  if (g_corner_pos.size() < static_cast<size_t>(nfaces)) g_corner_pos.resize(static_cast<size_t>(nfaces));
  int64_t total = 0;
  for (int i = 0; i < nfaces; i++) {
    poly_face& f = sm.faces[i];
    int corners;
    if (c.ok && c.remaining() >= 24) {
      // The longest head (normal, corner count, textured flag and texture) is there: its fields
      // are read without a check each, with the same checks of their values.
      const face_head h(c.data + c.pos);
      corners = h.corners;
      if (!h.normal_finite()) return fail(st, "face normal not finite");
      f.normal = h.normal();
      if (corners < 0 || corners > MAX_FACE_VERTICES) return fail(st, "bad face");
      if (h.textured) {
        if (h.texture < 0 || h.texture >= MAX_MODEL_TEXTURES) return fail(st, "bad face");
        f.texnum = static_cast<int16_t>(h.texture);
        f.color = 0;
        c.pos += 24;
      } else {
        f.color = h.color();
        f.texnum = -1;
        c.pos += 23;
      }
    } else {
      f.normal = c.vec();
      if (c.ok && !finite(f.normal)) return fail(st, "face normal not finite");
      if (!read_face_head(c, &corners, &f.texnum, &f.color)) return fail(st, "bad face");
    }
    f.nverts = static_cast<uint8_t>(corners);
    g_corner_pos[static_cast<size_t>(i)] = c.pos;
    c.skip(static_cast<size_t>(corners) * 12 + extra);
    if (!c.ok) return fail(st, "truncated face");
    total += corners;
  }
  const size_t end = c.pos;
  sm.num_faces = nfaces;
  // Only the spare entry of an empty corner block is set ahead.
  sm.face_min = new vector[static_cast<size_t>(nfaces)];
  sm.face_max = new vector[static_cast<size_t>(nfaces)];
  sm.vertnum_memory = new int16_t[static_cast<size_t>(total ? total : 1)];
  sm.u_memory = new float[static_cast<size_t>(total ? total : 1)];
  sm.v_memory = new float[static_cast<size_t>(total ? total : 1)];
  if (total == 0) sm.vertnum_memory[0] = 0, sm.u_memory[0] = sm.v_memory[0] = 0;
  size_t at = 0;
  const uint32_t nverts = static_cast<uint32_t>(sm.nverts);
  for (int i = 0; i < nfaces; i++) {
    poly_face& f = sm.faces[i];
    const int corners = f.nverts;
    f.vertnums = sm.vertnum_memory + at;
    f.u = sm.u_memory + at;
    f.v = sm.v_memory + at;
    at += static_cast<size_t>(corners);
    if (corners == 0) {
      sm.face_min[i] = sm.face_max[i] = {0, 0, 0};
      continue;
    }
    // The first pass proved the corners are all there: read them without a check per field.
    const uint8_t* raw = c.data + g_corner_pos[static_cast<size_t>(i)];
    if (copy_corners(raw, corners, nverts, f.vertnums, f.u, f.v)) {
      // The first fault of the face, as the corner-by-corner checks name it.
      const uint8_t* q = raw;
      for (int k = 0; k < corners; k++, q += 12) {
        int32_t v;
        uint32_t ub, vb;
        memcpy(&v, q, 4);
        memcpy(&ub, q + 4, 4);
        memcpy(&vb, q + 8, 4);
        if (static_cast<uint32_t>(v) >= nverts) return fail(st, "face corner names a vertex that does not exist");
        if (!finite_bits(ub) || !finite_bits(vb)) return fail(st, "texture coordinate not finite");
      }
    }
    face_box(raw, corners, sm.verts, &sm.face_min[i], &sm.face_max[i]);
  }
  c.pos = end;
  return c.ok || fail(st, "truncated face");
}

// The faces of a well-formed submodel in one pass: each face's head, corners and box at once, the
// corner blocks sized by the most corners the rest of the chunk can hold (each face takes at least
// 23 bytes of head and the version's extra bytes besides its corners, so for a chunk that ends with
// its faces the blocks are a few corners over the count at most). Results are the checked
// reading's, bit for bit. False, with nothing counted as read, at the first thing it does not take
// (a fault of any kind, a head cut short, faces running past the chunk's end), for the checked
// reading to read the faces again and name the fault in its order.
bool read_faces_one_pass(poly_model& pm, poly_submodel& sm, bof_cursor& c, read_state& st, int nfaces) {
  const size_t extra = pm.version >= 2100 ? 8 : 0;
  const size_t end = st.chunk_end < c.size ? st.chunk_end : c.size;
  if (!c.ok || c.pos > end) return false;
  const size_t heads = static_cast<size_t>(nfaces) * (23 + extra);
  if (heads > end - c.pos) return false;
  // No more than every face at its most corners: a chunk that claims the rest of the file for a
  // few faces must not size the blocks by it.
  const size_t room = std::min((end - c.pos - heads) / 12, static_cast<size_t>(nfaces) * MAX_FACE_VERTICES);
  sm.faces = new poly_face[static_cast<size_t>(nfaces)];
  // A spare entry each: a run of faces stores the boxes' sides 16 bytes at a time.
  sm.face_min = new vector[static_cast<size_t>(nfaces) + 1];
  sm.face_max = new vector[static_cast<size_t>(nfaces) + 1];
  // Three spare entries: the corners are stored four at a time.
  sm.vertnum_memory = new int16_t[room + 4];
  sm.u_memory = new float[room + 4];
  sm.v_memory = new float[room + 4];
  // Everything the loop reads is held in locals: the face records' byte-sized corner count may
  // alias any memory, and the cursor and blocks would be loaded again after every store.
  const uint32_t nverts = static_cast<uint32_t>(sm.nverts);
#if defined(__SSE2__)
  const __m128i last_vertex = _mm_set1_epi32(sm.nverts - 1);
#endif
  const vector* const verts = sm.verts;
  const uint8_t* const data = c.data;
  const size_t size = c.size;
  poly_face* const faces = sm.faces;
  vector* const face_min = sm.face_min;
  vector* const face_max = sm.face_max;
  int16_t* const vertnum_memory = sm.vertnum_memory;
  float* const u_memory = sm.u_memory;
  float* const v_memory = sm.v_memory;
  size_t pos = c.pos, at = 0;
  // The walk from face to face waits on each face's corner count. Faces of a model mostly share
  // their length in bytes, so the walk steps on by the last face's length and takes a new one
  // only when it differs: that is a foreseen branch, not a wait for this face's loads, and the
  // next face's loads start at once (a compare folded into a select would wait again).
  size_t step = 0;
  int top_texnum = -1;
  for (int i = 0; i < nfaces; i++) {
    if (size - pos < 24) return false;
    poly_face& f = faces[i];
    const uint8_t* raw = data + pos;
    const face_head h(raw);
    const int32_t corners = h.corners;
    // A count outside 0 to MAX_FACE_VERTICES is above it as an unsigned number.
    if (!h.normal_finite() | (static_cast<uint32_t>(corners) > static_cast<uint32_t>(MAX_FACE_VERTICES))) return false;
    f.normal = h.normal();
    size_t head;
    if (h.textured) {
      const int32_t t = h.texture;
      if (static_cast<uint32_t>(t) >= static_cast<uint32_t>(MAX_MODEL_TEXTURES)) return false;
      f.texnum = static_cast<int16_t>(t);
      f.color = 0;
      top_texnum = t > top_texnum ? t : top_texnum;
      head = 24;
    } else {
      f.color = h.color();
      f.texnum = -1;
      head = 23;
    }
    f.nverts = static_cast<uint8_t>(corners);
    const size_t bytes = static_cast<size_t>(corners) * 12 + extra;
    if ((head + bytes > end - pos) | (at + static_cast<size_t>(corners) > room)) return false;
    f.vertnums = vertnum_memory + at;
    f.u = u_memory + at;
    f.v = v_memory + at;
    raw += head;
    if (head + bytes != step) {
      asm volatile("");  // keeps the branch a branch
      step = head + bytes;
    }
    pos += step;
    at += static_cast<size_t>(corners);
    if (corners == 0) {
      face_min[i] = face_max[i] = {0, 0, 0};
      continue;
    }
    uint32_t bad;
#if defined(__SSE2__)
    if (static_cast<size_t>(data + size - raw) >= static_cast<size_t>(corners + 3) / 4 * 48)
      bad = copy_corners4(raw, corners, last_vertex, f.vertnums, f.u, f.v);
    else
#endif
      bad = copy_corners(raw, corners, nverts, f.vertnums, f.u, f.v);
    if (bad) return false;
    face_box(raw, corners, verts, &face_min[i], &face_max[i]);
#if defined(__SSE2__)
    // Faces of three or four corners mostly come in runs of one layout: the run is read with that
    // layout known, as far as it goes.
    if ((corners == 3) | (corners == 4) && static_cast<uint32_t>(h.textured) <= 1) {
      size_t count = std::min({static_cast<size_t>(nfaces - i - 1), (end - pos) / step, (room - at) / corners});
      while (count > 0 && pos + (count - 1) * step + head + 48 > size) count--;
      if (count > 0) {
        const int n = static_cast<int>(count);
        poly_face* const f = faces + i + 1;
        vector* const lo = face_min + i + 1;
        vector* const hi = face_max + i + 1;
        int16_t* const vn = vertnum_memory + at;
        float* const u = u_memory + at;
        float* const v = v_memory + at;
        const uint8_t* const next = data + pos;
        const int32_t nv = sm.nverts;
        int got;
        if (corners == 3)
          got = h.textured ? read_face_run<3, true>(next, step, n, nv, verts, f, lo, hi, vn, u, v, &top_texnum)
                           : read_face_run<3, false>(next, step, n, nv, verts, f, lo, hi, vn, u, v, &top_texnum);
        else
          got = h.textured ? read_face_run<4, true>(next, step, n, nv, verts, f, lo, hi, vn, u, v, &top_texnum)
                           : read_face_run<4, false>(next, step, n, nv, verts, f, lo, hi, vn, u, v, &top_texnum);
        i += got;
        pos += static_cast<size_t>(got) * step;
        at += static_cast<size_t>(got) * static_cast<size_t>(corners);
      }
    }
#endif
  }
  if (at == 0) sm.vertnum_memory[0] = 0, sm.u_memory[0] = sm.v_memory[0] = 0;
  if (top_texnum > st.max_texnum) st.max_texnum = top_texnum;
  sm.num_faces = nfaces;
  c.pos = pos;
  return true;
}

bool read_faces(poly_model& pm, poly_submodel& sm, bof_cursor& c, read_state& st) {
  int32_t nfaces = c.i32();
  if (!c.ok || nfaces < 0 || nfaces > MAX_MODEL_FACES) return fail(st, "bad face count");
  if (nfaces == 0) {
    sm.num_faces = 0;
    return true;
  }
  const size_t start = c.pos;
  if (read_faces_one_pass(pm, sm, c, st, nfaces)) return true;
  delete[] sm.faces;
  delete[] sm.face_min;
  delete[] sm.face_max;
  delete[] sm.vertnum_memory;
  delete[] sm.u_memory;
  delete[] sm.v_memory;
  sm.faces = nullptr;
  sm.face_min = sm.face_max = nullptr;
  sm.vertnum_memory = nullptr;
  sm.u_memory = sm.v_memory = nullptr;
  c.pos = start;
  return read_faces_checked(pm, sm, c, st, nfaces);
}

bool read_submodel(poly_model& pm, bof_cursor& c, read_state& st) {
  if (!st.header) return fail(st, "submodel before the model header");
  int32_t idx = c.i32();
  if (!c.ok || idx < 0 || idx >= pm.n_models) return fail(st, "bad submodel number");
  if (st.submodel_seen[static_cast<size_t>(idx)]) return fail(st, "submodel given twice");
  st.submodel_seen[static_cast<size_t>(idx)] = 1;
  poly_submodel& sm = pm.submodel[idx];
  int32_t parent = c.i32();
  if (parent < -1 || parent >= pm.n_models) return fail(st, "bad parent submodel");
  sm.parent = parent;
  sm.axis = c.vec();
  c.f32();  // plane distance, unused
  sm.ref_point = c.vec();
  sm.offset = c.vec();
  sm.rad = c.f32();
  if (c.ok && !finite(sm.axis)) return fail(st, "submodel rotation axis not finite");
  if (c.ok && !finite(sm.offset)) return fail(st, "submodel offset not finite");
  if (c.ok && !finite(sm.rad)) return fail(st, "submodel radius not finite");
  sm.file_values[0] = c.i32();
  sm.file_values[1] = c.i32();
  sm.geometric_center = c.vec();
  char name[MAX_SUBMODEL_NAME + 1];
  if (!ReadBofString(c, name, MAX_SUBMODEL_NAME)) return fail(st, "bad submodel name");
  snprintf(sm.name, sizeof sm.name, "%s", name[0] ? name : "unknown object name");
  char props[MAX_SUBMODEL_PROPS + 1];
  if (!ReadBofString(c, props, MAX_SUBMODEL_PROPS)) return fail(st, "bad property text");
  ProcessSubmodelProperties(&sm, props);
  sm.movement_type = c.i32();
  sm.movement_axis = c.i32();
  int32_t extra = c.i32();
  if (!c.fits(extra, 4)) return fail(st, "bad submodel extra count");
  c.skip(static_cast<size_t>(extra) * 4);
  int32_t nverts = c.i32();
  const size_t per_vertex = pm.version >= 2300 ? 28 : 24;
  if (nverts < 0 || nverts > MAX_MODEL_VERTICES || !c.fits(nverts, per_vertex)) return fail(st, "bad vertex count");
  sm.nverts = nverts;
  sm.min = {90000, 90000, 90000};
  sm.max = {-90000, -90000, -90000};
  size_t nv = static_cast<size_t>(nverts ? nverts : 1);
  // Filled whole below (the copies, or the alphas' default); only an empty model's spare entry is
  // set here.
  sm.verts = new vector[nv + 1];  // a spare vector after the last: see face_box
  sm.verts[nv] = {0, 0, 0};
  sm.vertnorms = new vector[nv];
  sm.alpha = new float[nv];
  if (nverts == 0) sm.verts[0] = sm.vertnorms[0] = {0, 0, 0}, sm.alpha[0] = 0;
  // The count was checked against the bytes left: the blocks are copied whole, and the copy
  // finds whether any number is not finite (the vertices' copy grows their box on the way); only
  // then are they walked vertex by vertex for the first fault's name.
  const size_t floats = static_cast<size_t>(nverts) * 3;
  // Both copies run whatever the first finds.
  const bool points_finite = copy_points_box(sm.verts, c.data + c.pos, nverts, &sm.min, &sm.max);
  const bool normals_finite = copy_finite(sm.vertnorms, c.data + c.pos + floats * 4, floats);
  const bool vertices_finite = points_finite && normals_finite;
  c.pos += static_cast<size_t>(nverts) * 24;
  if (!vertices_finite) {
    for (int i = 0; i < nverts; i++) {
      if (!finite(sm.verts[i])) return fail(st, "vertex not finite");
      if (!finite(sm.vertnorms[i])) return fail(st, "vertex normal not finite");
    }
  }
  if (pm.version >= 2300) {
    // The count was checked against the bytes left (28 bytes a vertex): the alphas are all there.
    // Translucency is found in the copy's pass; it counts only once every alpha is finite.
    bool translucent = false;
    const bool alphas_finite =
        copy_finite_checked<true>(sm.alpha, c.data + c.pos, static_cast<size_t>(nverts), 0.99f, &translucent);
    c.pos += static_cast<size_t>(nverts) * 4;
    if (!alphas_finite) return fail(st, "vertex alpha not finite");
    if (translucent) pm.flags |= PMF_ALPHA;
  } else {
    for (int i = 0; i < nverts; i++) sm.alpha[i] = 1.0f;
  }
  sm.angs = {0, 0, 0};
  return read_faces(pm, sm, c, st);
}

bool read_textures(poly_model& pm, bof_cursor& c, read_state& st) {
  if (st.textures) return fail(st, "a second texture list");
  st.textures = true;
  int32_t count = c.i32();
  if (!c.ok || count < 0 || count > MAX_MODEL_TEXTURES) return fail(st, "bad texture count");
  pm.n_textures = count;
  for (int i = 0; i < count; i++) {
    char name[MAX_TEXTURE_NAME + 1];
    if (!ReadBofString(c, name, MAX_TEXTURE_NAME)) return fail(st, "bad texture name");
    pm.textures[i] = ResolveModelTexture(&pm, name);
  }
  return true;
}

// Gun points, ground planes and attach points: a count, then parent, position and normal each.
template <typename T>
bool read_points(bof_cursor& c, read_state& st, bool& seen, T*& out, int32_t& n, bool with_parent) {
  if (seen) return fail(st, "a point list given twice");
  seen = true;
  int32_t count = c.i32();
  if (!c.fits(count, with_parent ? 28 : 24)) return fail(st, "bad point count");
  n = count;
  if (count == 0) return true;
  out = new T[static_cast<size_t>(count)]();
  for (int i = 0; i < count; i++) {
    out[i].parent = with_parent ? c.i32() : 0;
    out[i].pnt = c.vec();
    out[i].norm = c.vec();
  }
  return c.ok || fail(st, "truncated point list");
}

bool read_attach_ups(poly_model& pm, bof_cursor& c, read_state& st) {
  int32_t count = c.i32();
  if (!c.fits(count, 28)) return fail(st, "bad attach normal count");
  if (count == 0) return true;
  bool match = count == pm.n_attach;
  if (!match) {
    LOG_WARNING("Ingoring ATTACH normals - total number doesn't match number of attach points");
    mng_ReportDataError("Model <%s> specifies %d attach points but only contains %d attach normals\n", pm.name,
                        pm.n_attach, count);
  }
  for (int i = 0; i < count; i++) {
    c.i32();
    c.vec();
    vector up = c.vec();
    if (i < pm.n_attach) {
      pm.attach_slots[i].up = up;
      pm.attach_slots[i].up_valid = match ? 1 : 0;
    }
  }
  return c.ok || fail(st, "truncated attach normals");
}

void normalise_axis(vector* v) {
  if (vm_Length(v) > 0) vm_Normalize(v);
}

// Reads one submodel's timed key span and sizes its frame-to-key table.
bool read_span(poly_model& pm, bof_cursor& c, read_state& st, int32_t* keys, int32_t* first, int32_t* last,
               uint16_t** table, size_t per_key) {
  *keys = c.i32();
  *first = c.i32();
  *last = c.i32();
  if (!c.ok || *keys < 0 || *keys > MAX_KEYS || !c.fits(*keys, per_key)) return fail(st, "bad key count");
  if (*first < 0 || *first > MAX_MODEL_FRAME || *last < 0 || *last > MAX_MODEL_FRAME)
    return fail(st, "key frame span out of range");
  if (*first < pm.frame_min) pm.frame_min = *first;
  if (*last > pm.frame_max) pm.frame_max = *last;
  if (*last > *first) *table = new uint16_t[static_cast<size_t>(*last - *first)]();
  return true;
}

bool read_position_keys(poly_model& pm, bof_cursor& c, read_state& st) {
  if (st.pos_keys) return fail(st, "position keys given twice");
  st.pos_keys = true;
  if (pm.flags & PMF_TIMED) {
    for (int s = 0; s < pm.n_models; s++) {
      poly_submodel& sm = pm.submodel[s];
      if (!read_span(pm, c, st, &sm.num_key_pos, &sm.pos_start_time, &sm.pos_end_time, &sm.pos_frame_to_key, 16))
        return false;
      sm.keyframe_pos = new vector[static_cast<size_t>(sm.num_key_pos) + 1]();
      sm.pos_key_frames = new int32_t[static_cast<size_t>(sm.num_key_pos) + 1]();
      for (int k = 0; k < sm.num_key_pos; k++) {
        sm.pos_key_frames[k] = c.i32();
        sm.keyframe_pos[k] = c.vec();
        if (c.ok && !finite(sm.keyframe_pos[k])) return fail(st, "position key not finite");
      }
    }
    return c.ok || fail(st, "truncated position keys");
  }
  int32_t keys = c.i32();
  if (!c.fits(static_cast<int64_t>(keys) * pm.n_models, 12) || keys > MAX_KEYS) return fail(st, "bad key count");
  pm.num_key_pos = keys;
  for (int s = 0; s < pm.n_models; s++) {
    poly_submodel& sm = pm.submodel[s];
    sm.num_key_pos = keys;
    sm.keyframe_pos = new vector[static_cast<size_t>(keys) + 1]();
    for (int k = 0; k < keys; k++) {
      sm.keyframe_pos[k] = c.vec();
      if (c.ok && !finite(sm.keyframe_pos[k])) return fail(st, "position key not finite");
    }
  }
  return c.ok || fail(st, "truncated position keys");
}

bool read_rotation_keys(poly_model& pm, bof_cursor& c, read_state& st) {
  if (st.rot_keys) return fail(st, "rotation keys given twice");
  st.rot_keys = true;
  bool timed = pm.flags & PMF_TIMED;
  int32_t keys = 0;
  if (!timed) {
    keys = c.i32();
    if (!c.fits(static_cast<int64_t>(keys) * pm.n_models, 16) || keys > MAX_KEYS) return fail(st, "bad key count");
    pm.num_key_angles = keys;
  }
  for (int s = 0; s < pm.n_models; s++) {
    poly_submodel& sm = pm.submodel[s];
    if (timed) {
      if (!read_span(pm, c, st, &keys, &sm.rot_start_time, &sm.rot_end_time, &sm.rot_frame_to_key, 20)) return false;
      sm.rot_key_frames = new int32_t[static_cast<size_t>(keys) + 1]();
    }
    sm.num_key_angles = keys;
    sm.keyframe_axis = new vector[static_cast<size_t>(keys) + 1]();
    sm.keyframe_angles = new int32_t[static_cast<size_t>(keys) + 1]();
    for (int k = 0; k < keys; k++) {
      if (timed) sm.rot_key_frames[k] = c.i32();
      sm.keyframe_axis[k] = c.vec();
      if (c.ok && !finite(sm.keyframe_axis[k])) return fail(st, "rotation key axis not finite");
      normalise_axis(&sm.keyframe_axis[k]);
      sm.keyframe_angles[k] = c.i32();
    }
  }
  return c.ok || fail(st, "truncated rotation keys");
}

// A battery's list: an i32 count, then that many i32 numbers of which the first `keep` are stored
// (each 0 to max_value) and the rest read and dropped. *kept gets the number stored.
template <typename T>
bool read_index_list(bof_cursor& c, T* out, int keep, int32_t max_value, int* kept) {
  int32_t count = c.i32();
  if (!c.fits(count, 4)) return false;
  *kept = count > keep ? keep : count;
  for (int i = 0; i < count; i++) {
    int32_t value = c.i32();
    if (i >= keep) continue;
    if (value < 0 || value > max_value) return false;
    out[i] = static_cast<T>(value);
  }
  return true;
}

bool read_batteries(poly_model& pm, bof_cursor& c, read_state& st) {
  if (st.batteries) return fail(st, "weapon batteries given twice");
  st.batteries = true;
  int32_t count = c.i32();
  if (!c.fits(count, 8)) return fail(st, "bad battery count");
  pm.num_wbs = count;
  if (count == 0) return true;
  pm.poly_wb = new model_weapon_battery[static_cast<size_t>(count)]();
  for (int b = 0; b < count; b++) {
    model_weapon_battery& wb = pm.poly_wb[b];
    int kept = 0;
    if (!read_index_list(c, wb.gp_index, MAX_WB_GUNS, 0xFF, &kept)) return fail(st, "bad battery gun list");
    wb.num_gps = static_cast<uint16_t>(kept);
    if (!read_index_list(c, wb.turret_index, MAX_WB_TURRETS, 0xFFFF, &kept)) return fail(st, "bad battery turret list");
    wb.num_turrets = static_cast<uint8_t>(kept);
  }
  return c.ok || fail(st, "truncated batteries");
}

// Indices that name other records, checked once every chunk is in.
bool check_references(const poly_model& pm, read_state& st) {
  for (int s = 0; s < pm.n_models; s++) {
    const poly_submodel& sm = pm.submodel[s];
    // The faces are walked only when one of them may name a texture past the list.
    for (int f = 0; st.max_texnum >= pm.n_textures && f < sm.num_faces; f++)
      if (sm.faces[f].texnum >= pm.n_textures) return fail(st, "face names a texture the model lacks");
    // Every parent chain must end at a root, or walking up from a submodel would never stop.
    int at = s, steps = 0;
    while (at != -1 && pm.submodel[at].parent != at) {
      at = pm.submodel[at].parent;
      if (++steps > pm.n_models) return fail(st, "submodel parents form a loop");
    }
  }
  for (int i = 0; i < pm.n_guns; i++)
    if (pm.gun_slots[i].parent < 0 || pm.gun_slots[i].parent >= pm.n_models) return fail(st, "bad gun parent");
  for (int i = 0; i < pm.n_ground; i++)
    if (pm.ground_slots[i].parent < 0 || pm.ground_slots[i].parent >= pm.n_models)
      return fail(st, "bad ground plane parent");
  for (int i = 0; i < pm.n_attach; i++)
    if (pm.attach_slots[i].parent < 0 || pm.attach_slots[i].parent >= pm.n_models)
      return fail(st, "bad attach point parent");
  for (int b = 0; b < pm.num_wbs; b++) {
    const model_weapon_battery& wb = pm.poly_wb[b];
    for (int g = 0; g < wb.num_gps; g++)
      if (wb.gp_index[g] >= pm.n_guns) return fail(st, "battery names a gun the model lacks");
    for (int t = 0; t < wb.num_turrets; t++)
      if (wb.turret_index[t] >= pm.n_models) return fail(st, "battery names a submodel the model lacks");
  }
  return true;
}

void build_key_matrices(poly_submodel& sm) {
  if (sm.num_key_angles <= 0) return;
  sm.keyframe_matrix = new matrix[static_cast<size_t>(sm.num_key_angles) + 1]();
  matrix prev;
  vm_SetIdentity(&prev);
  for (int k = 0; k < sm.num_key_angles; k++) {
    matrix rot;
    MatrixFromAxisAngle(&rot, static_cast<angle>(sm.keyframe_angles[k] & 0xFFFF), &sm.keyframe_axis[k]);
    const float* a = &prev.rvec.x;
    const float* b = &rot.rvec.x;
    matrix out;
    float* o = &out.rvec.x;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) o[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    sm.keyframe_matrix[k] = out;
    prev = out;
  }
}

// Entry m of a frame-to-key table: the last key at or before frame first + m.
void build_frame_table(const poly_model& pm, uint16_t* table, int first, int last, const int32_t* key_frames,
                       int keys) {
  if (!table || keys <= 1) return;
  for (int m = 0; m < last - first; m++) {
    int k = keys - 1;
    while (k >= 0 && key_frames[k] > first + m) k--;
    if (k < 0)
      LOG_ERROR("Couldn't get a good keyframe! (model %s)", pm.name);
    else
      table[m] = static_cast<uint16_t>(k);
  }
}

void accumulate_bounds(poly_model& pm, int s, const vector& offset, int depth) {
  const poly_submodel& sm = pm.submodel[s];
  vector at = offset + sm.offset;
  if (sm.nverts > 0) {
    vector lo = sm.min + at, hi = sm.max + at;
    if (lo.x < pm.mins.x) pm.mins.x = lo.x;
    if (lo.y < pm.mins.y) pm.mins.y = lo.y;
    if (lo.z < pm.mins.z) pm.mins.z = lo.z;
    if (hi.x > pm.maxs.x) pm.maxs.x = hi.x;
    if (hi.y > pm.maxs.y) pm.maxs.y = hi.y;
    if (hi.z > pm.maxs.z) pm.maxs.z = hi.z;
  }
  if (depth > pm.n_models) return;
  for (int i = 0; i < sm.num_children; i++) accumulate_bounds(pm, sm.children[i], at, depth + 1);
}

void mark_battery_submodel(poly_model& pm, int s, int battery, int depth) {
  poly_submodel& sm = pm.submodel[s];
  sm.flags = (sm.flags & ~SOF_WB_MASK) | SOF_WB | (static_cast<uint32_t>(battery) << SOF_WB_SHIFT & SOF_WB_MASK);
  if (depth > pm.n_models) return;
  for (int i = 0; i < sm.num_children; i++) mark_battery_submodel(pm, sm.children[i], battery, depth + 1);
}

bool finish_model(poly_model& pm, read_state& st) {
  if (!check_references(pm, st)) return false;
  pm.max_keys = pm.num_key_angles > pm.num_key_pos ? pm.num_key_angles : pm.num_key_pos;
  for (int s = 0; s < pm.n_models; s++) {
    poly_submodel& sm = pm.submodel[s];
    build_key_matrices(sm);
    if (sm.parent == s) sm.parent = -1;
    if (sm.parent != -1) {
      poly_submodel& parent = pm.submodel[sm.parent];
      if (parent.num_children >= MAX_MODEL_CHILDREN) return fail(st, "too many children");
      parent.children[parent.num_children++] = static_cast<uint8_t>(s);
    }
    if (sm.num_key_angles == 0) {
      if (sm.flags & SOF_ROTATE) {
        LOG_WARNING("You have a rotator that has no keyframe on model %s.", pm.name);
        sm.flags &= ~SOF_ROTATE;
      } else if (sm.flags & SOF_TURRET) {
        LOG_WARNING("You have a turret that has no keyframe on model %s.", pm.name);
        sm.flags &= ~SOF_TURRET;
      }
    }
    if (sm.flags & (SOF_FACING | SOF_GLOW | SOF_THRUSTER)) {
      pm.flags |= PMF_FACING;
      if (sm.num_faces > 0) {
        const poly_face& f = sm.faces[0];
        if (f.nverts > MAX_SPECIAL_FACE_CORNERS) return fail(st, "first face of a sprite submodel too large");
        vector pts[MAX_SPECIAL_FACE_CORNERS];
        for (int k = 0; k < f.nverts; k++) pts[k] = sm.verts[f.vertnums[k]];
        if (sm.flags & SOF_FACING) {
          vector centre;
          float area = f.nverts >= 3 ? vm_PolygonCentroid(&centre, pts, f.nverts) : 0.0f;
          sm.rad = std::sqrt(area) / 2;
          // Finite corners far apart can still make an area beyond the float range.
          if (!finite(sm.rad)) return fail(st, "facing submodel size not finite");
        }
        if ((sm.flags & (SOF_GLOW | SOF_THRUSTER)) && sm.glow && f.nverts >= 3)
          vm_TriangleNormal(&sm.glow->normal, &pts[0], &pts[1], &pts[2]);
      }
    }
    if (pm.flags & PMF_TIMED) {
      build_frame_table(pm, sm.pos_frame_to_key, sm.pos_start_time, sm.pos_end_time, sm.pos_key_frames, sm.num_key_pos);
      build_frame_table(pm, sm.rot_frame_to_key, sm.rot_start_time, sm.rot_end_time, sm.rot_key_frames,
                        sm.num_key_angles);
    }
  }
  pm.flags &= ~PMF_NOT_RESIDENT;
  pm.mins = {90000, 90000, 90000};
  pm.maxs = {-90000, -90000, -90000};
  for (int s = 0; s < pm.n_models; s++)
    if (pm.submodel[s].parent == -1) accumulate_bounds(pm, s, vector{0, 0, 0}, 0);
  for (int s = 0; s < pm.n_models; s++) {
    if (!(pm.submodel[s].flags & SOF_TURRET)) continue;
    for (int b = 0; b < pm.num_wbs; b++) {
      const model_weapon_battery& wb = pm.poly_wb[b];
      bool listed = false;
      for (int t = 0; t < wb.num_turrets; t++) listed |= wb.turret_index[t] == s;
      if (listed) {
        mark_battery_submodel(pm, s, b, 0);
        break;
      }
    }
  }
  pm.new_style = 1;
  return true;
}

bool read_chunks(poly_model& pm, bof_cursor& c, read_state& st) {
  while (c.remaining() > 0) {
    uint32_t id = static_cast<uint32_t>(c.i32());
    int32_t len = c.i32();
    if (!c.ok) return fail(st, "truncated chunk header");
    if (len < 0 || static_cast<size_t>(len) > c.remaining()) return fail(st, "chunk length outside the file");
    bool ok = true;
    st.chunk_end = c.pos + static_cast<size_t>(len);
    if (id == bof_id("OHDR"))
      ok = read_header(pm, c, st);
    else if (id == bof_id("SOBJ"))
      ok = read_submodel(pm, c, st);
    else if (id == bof_id("TXTR"))
      ok = read_textures(pm, c, st);
    else if (id == bof_id("GPNT"))
      ok = read_points(c, st, st.guns, pm.gun_slots, pm.n_guns, pm.version >= 1908);
    else if (id == bof_id("GRND"))
      ok = read_points(c, st, st.ground, pm.ground_slots, pm.n_ground, true);
    else if (id == bof_id("ATCH"))
      ok = read_points(c, st, st.attach, pm.attach_slots, pm.n_attach, true);
    else if (id == bof_id("NATH"))
      ok = read_attach_ups(pm, c, st);
    else if (id == bof_id("PANI"))
      ok = read_position_keys(pm, c, st);
    else if (id == bof_id("RANI") || id == bof_id("ANIM"))
      ok = read_rotation_keys(pm, c, st);
    else if (id == bof_id("WBAT"))
      ok = read_batteries(pm, c, st);
    else
      c.skip(static_cast<size_t>(len));
    if (!ok) return false;
    if (!c.ok) return fail(st, "truncated chunk");
  }
  return true;
}

}  // namespace

const uint8_t* ReadRestOfModelFile(CFILE* file, size_t* size) {
  // One buffer serves every read: model files are read one at a time on the main thread, and
  // reusing the memory spares the fresh pages a large new block costs on every load.
  static std::vector<uint8_t> buffer;
  *size = 0;
  int length = cf_GetLength(file) - cf_Tell(file);
  if (length <= 0) return nullptr;
  if (buffer.size() < static_cast<size_t>(length)) buffer.resize(static_cast<size_t>(length));
  int got = 0;
  try {
    got = cf_ReadBytes(buffer.data(), length, file);
  } catch (cfile_error*) {
    got = 0;
  }
  if (got != length) return nullptr;
  *size = static_cast<size_t>(length);
  return buffer.data();
}

int32_t ReadModelFileHeader(bof_cursor& c, const char* name) {
  if (c.remaining() >= 4 && memcmp(c.data + c.pos, "GMDL", 4) != 0) Error("Bad ID in model file %s!", name);
  c.skip(4);
  return c.i32();
}

bool ReadBofString(bof_cursor& c, char* out, int max) {
  out[0] = 0;
  int32_t n = c.i32();
  if (!c.ok || n < 0 || n > max || static_cast<size_t>(n) > c.remaining()) return false;
  c.take(out, static_cast<size_t>(n));
  out[n] = 0;
  return true;
}

int16_t ResolveModelTexture(poly_model* pm, const char* name) {
  char bitmap_name[MAX_TEXTURE_NAME + 8];
  snprintf(bitmap_name, sizeof bitmap_name, "%s.BGF", name);
  int t = FindTextureByBitmapName(bitmap_name);
  if (t == -1) t = FindTextureByName(name);
  if (t < 0 || t >= MAX_TEXTURES) t = 0;
  if (Textures[t].opacity < 0.99f) pm->flags |= PMF_ALPHA;
  return static_cast<int16_t>(t);
}

void MarkPolyModelBad(int slot) {
  FreePolymodelData(slot);
  Poly_models[slot].flags |= PMF_NOT_RESIDENT;
  Poly_models[slot].read_failed = 1;
}

int ReadNewModelFile(int slot, CFILE* file) {
  if (slot < 0 || slot >= MAX_POLY_MODELS || !file) return 0;
  poly_model& pm = Poly_models[slot];
  size_t size = 0;
  const uint8_t* bytes = ReadRestOfModelFile(file, &size);
  if (!bytes || size < 8) {
    LOG_ERROR("Model file %s is too short.", pm.name);
    MarkPolyModelBad(slot);
    return 0;
  }
  bof_cursor c{bytes, size};
  int64_t version = ReadModelFileHeader(c, pm.name);
  // Old files store the version over 100 (19 for 1900).
  if (version < OLD_MODEL_VERSION_LIMIT) {
    int64_t fixed = version * 100;
    LOG_WARNING("Old PKF Version of %lld fixed up to %lld", static_cast<long long>(version),
                static_cast<long long>(fixed));
    version = fixed;
  }
  if (version < MIN_MODEL_VERSION || version > MAX_MODEL_VERSION) {
    LOG_ERROR("Bad version (%lld) in model file!", static_cast<long long>(version));
    pm.read_failed = 1;
    return 0;
  }
  FreePolymodelData(slot);  // a model read again starts from nothing
  pm.version = static_cast<int32_t>(version);
  pm.flags &= ~(PMF_FILE_2100 | PMF_TIMED | PMF_ALPHA | PMF_FACING);
  if (version >= 2100) pm.flags |= PMF_FILE_2100;
  if (version >= 2200) {
    pm.flags |= PMF_TIMED;
    pm.frame_min = pm.frame_max = 0;
  }
  pm.n_attach = 0;
  pm.n_textures = 0;
  pm.num_key_angles = pm.num_key_pos = pm.max_keys = 0;
  read_state st;
  bool ok = read_chunks(pm, c, st) && finish_model(pm, st);
  if (!ok) {
    LOG_ERROR("Bad model file %s: %s.", pm.name, st.fault ? st.fault : "malformed");
    MarkPolyModelBad(slot);
    return 0;
  }
  pm.read_failed = 0;
  if (pm.n_models > MAX_SUBOBJECTS) {
    LOG_ERROR("This model has more than the max number of subobjects! (%d)", MAX_SUBOBJECTS);
    FreePolyModel(slot);
    return 0;
  }
  return 1;
}

void ReadModelVector(vector* out, CFILE* file) {
  out->x = cf_ReadFloat32(file);
  out->y = cf_ReadFloat32(file);
  out->z = cf_ReadFloat32(file);
}

int ReadModelString(char* out, int size, CFILE* file) {
  if (size <= 0) return -1;
  out[0] = 0;
  int32_t n = cf_ReadInt32(file);
  if (n < 0) return -1;
  int kept = n < size - 1 ? n : size - 1;
  if (kept > 0 && cf_ReadBytes(out, kept, file) != kept) kept = 0;
  out[kept] = 0;
  if (n > kept) cf_Seek(file, n - kept, SEEK_CUR);
  return kept;
}

// ---- Property keywords ----

namespace {

// Reads up to `count` numbers separated by commas; numbers missing count as 0.
void scan_numbers(const char* text, float* out, int count) {
  for (int i = 0; i < count; i++) out[i] = 0;
  if (count == 3)
    sscanf(text, " %f, %f, %f", &out[0], &out[1], &out[2]);
  else
    sscanf(text, " %f, %f, %f, %f", &out[0], &out[1], &out[2], &out[3]);
}

void set_glow(poly_submodel* sm, const char* value, uint32_t flag) {
  float v[4];
  scan_numbers(value, v, 4);
  sm->flags |= flag;
  if (!sm->glow) sm->glow = new model_glow();
  sm->glow->r = v[0];
  sm->glow->g = v[1];
  sm->glow->b = v[2];
  sm->glow->size = v[3];
}

}  // namespace

void ProcessSubmodelProperties(poly_submodel* sm, const char* props) {
  if (!sm || !props || strlen(props) < 3) return;
  constexpr size_t kPart = 199;
  char keyword[kPart + 1], value[kPart + 1];
  const char* eq = strchr(props, '=');
  size_t klen = eq ? static_cast<size_t>(eq - props) + 1 : strlen(props);
  if (klen > kPart) klen = kPart;
  memcpy(keyword, props, klen);
  keyword[klen] = 0;
  const char* rest = eq ? eq + 1 : "";
  size_t vlen = strlen(rest);
  if (vlen > kPart) vlen = kPart;
  memcpy(value, rest, vlen);
  value[vlen] = 0;

  if (strcasecmp(keyword, "$rotate=") == 0) {
    float v = static_cast<float>(atof(value));
    if (v > 0 && v <= 20) {
      sm->flags |= SOF_ROTATE;
      sm->rps = 1.0f / v;
    }
  } else if (strncasecmp(keyword, "$jitter", 7) == 0) {
    sm->flags |= SOF_JITTER;
  } else if (strncasecmp(keyword, "$shell", 6) == 0) {
    sm->flags |= SOF_SHELL;
  } else if (strncasecmp(keyword, "$facing", 7) == 0) {
    sm->flags |= SOF_FACING;
  } else if (strncasecmp(keyword, "$frontface", 10) == 0) {
    sm->flags |= SOF_FRONTFACE;
  } else if (strcasecmp(keyword, "$glow=") == 0) {
    set_glow(sm, value, SOF_GLOW);
  } else if (strcasecmp(keyword, "$thruster=") == 0) {
    set_glow(sm, value, SOF_THRUSTER);
  } else if (strcasecmp(keyword, "$fov=") == 0) {
    float v[3];
    scan_numbers(value, v, 3);
    if (!(v[0] >= 0 && v[0] <= 360)) v[0] = 1;
    if (!(v[1] >= 0 && v[1] <= 60)) v[1] = 1;
    if (!(v[2] >= 0 && v[2] <= 10)) v[2] = 10;
    // A turn time of 0 would make the turret infinitely fast: it counts as 1 second.
    if (v[1] == 0) v[1] = 1;
    sm->flags |= SOF_TURRET;
    sm->fov = v[0] / 720.0f;
    sm->rps = 1.0f / v[1];
    sm->think_interval = v[2];
  } else {
    static const struct {
      const char* word;
      uint32_t flag;
    } kMarks[] = {{"$monitor01", 0x10},    {"$monitor02", 0x20},  {"$monitor03", 0x40},   {"$monitor04", 0x80},
                  {"$monitor05", 0x100},   {"$monitor06", 0x200}, {"$monitor07", 0x400},  {"$monitor08", SOF_MONITOR8},
                  {"$viewer", SOF_VIEWER}, {"$layer", SOF_LAYER}, {"$custom", SOF_CUSTOM}};
    for (const auto& m : kMarks)
      if (strcasecmp(keyword, m.word) == 0) {
        sm->flags |= m.flag;
        break;
      }
  }
}
