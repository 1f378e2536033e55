// Writer of ".bof" polygon-model files for tests, benchmarks and the sample-data generator.
#include "tests/support/bof_writer.h"

#include <algorithm>
#include <cstdio>

#include "tests/support/bytes.h"

namespace ks_test {

namespace {

// The three helpers below append to a buffer the caller owns: a vector is its x, y and z as
// floats, with no count or padding.
void vec(Bytes& b, const BofVec& v) { b.f32(v.x).f32(v.y).f32(v.z); }
// The length counts the characters alone, and no terminator follows; an empty string is just the
// length 0.
void str(Bytes& b, const std::string& s) { b.i32(static_cast<int32_t>(s.size())).str(s); }
// Exactly four characters are taken from id, so it must point to at least four. The length in
// front covers only the body, not id or length, which is why callers finish a body in its own
// buffer before passing it here.
void chunk(Bytes& out, const char* id, const Bytes& body) {
  out.str(std::string(id, 4)).i32(static_cast<int32_t>(body.size())).raw(body.data());
}

// The body of one submodel's chunk. index must be a valid position in m.submodels, and it is also
// written as the submodel's own number. Arrays follow their counts, and m.version decides which
// optional fields appear.
Bytes submodel_chunk(const BofModel& m, int index) {
  const BofSubmodel& s = m.submodels[static_cast<size_t>(index)];
  Bytes b;
  b.i32(index).i32(s.parent);
  vec(b, s.axis);
  b.f32(0);
  vec(b, s.ref_point);
  vec(b, s.offset);
  b.f32(s.radius).i32(s.values[0]).i32(s.values[1]);
  vec(b, s.geometric_center);
  str(b, s.name);
  str(b, s.properties);
  b.i32(s.movement_type).i32(s.movement_axis).i32(0);
  b.i32(static_cast<int32_t>(s.verts.size()));
  for (const BofVec& v : s.verts) vec(b, v);
  // The normals have no count of their own, so exactly one a vertex must go out: missing ones
  // become +z and surplus ones are dropped.
  for (size_t i = 0; i < s.verts.size(); i++) vec(b, i < s.normals.size() ? s.normals[i] : BofVec{0, 0, 1});
  // Alphas are padded the same way, with 1.0, and exist only from version 2300 on.
  if (m.version >= 2300)
    for (size_t i = 0; i < s.verts.size(); i++) b.f32(i < s.alphas.size() ? s.alphas[i] : 1.0f);
  b.i32(static_cast<int32_t>(s.faces.size()));
  for (const BofFace& f : s.faces) {
    vec(b, f.normal);
    b.i32(static_cast<int32_t>(f.corners.size()));
    // The flag tells the two layouts apart: 1 is followed by a four-byte texture index, 0 by three
    // colour bytes. Texture 0 is a valid index; only a negative one selects the colour.
    if (f.texture >= 0)
      b.i32(1).i32(f.texture);
    else
      b.i32(0).u8(f.rgb[0]).u8(f.rgb[1]).u8(f.rgb[2]);
    for (const BofCorner& c : f.corners) b.i32(c.vertex).f32(c.u).f32(c.v);
    if (m.version >= 2100) b.zeros(8);
  }
  return b;
}

// With with_parent false the points' parent values are left out of the file altogether, so each
// record is one int shorter.
void points(Bytes& out, const char* id, const std::vector<BofPoint>& pts, bool with_parent) {
  Bytes b;
  b.i32(static_cast<int32_t>(pts.size()));
  for (const BofPoint& p : pts) {
    if (with_parent) b.i32(p.parent);
    vec(b, p.pos);
    vec(b, p.normal);
  }
  chunk(out, id, b);
}

}  // namespace

// Builds the whole file in memory. Optional chunks are left out when their lists are empty, while
// the header chunk is always written.
std::vector<uint8_t> WriteBof(const BofModel& m) {
  Bytes out;
  out.str("GMDL").i32(m.version);
  Bytes hdr;
  hdr.i32(static_cast<int32_t>(m.submodels.size())).f32(m.radius);
  vec(hdr, m.mins);
  vec(hdr, m.maxs);
  hdr.i32(0);
  chunk(out, "OHDR", hdr);
  if (!m.textures.empty()) {
    Bytes t;
    t.i32(static_cast<int32_t>(m.textures.size()));
    for (const std::string& s : m.textures) str(t, s);
    chunk(out, "TXTR", t);
  }
  for (size_t i = 0; i < m.submodels.size(); i++) chunk(out, "SOBJ", submodel_chunk(m, static_cast<int>(i)));
  // Only gun points depend on the version here: before 1908 they carry no parent, while the ground
  // and attach points always do.
  if (!m.guns.empty()) points(out, "GPNT", m.guns, m.version >= 1908);
  if (!m.ground_planes.empty()) points(out, "GRND", m.ground_planes, true);
  if (!m.attach_points.empty()) points(out, "ATCH", m.attach_points, true);
  if (!m.attach_ups.empty()) {
    Bytes b;
    b.i32(static_cast<int32_t>(m.attach_ups.size()));
    for (const BofVec& up : m.attach_ups) {
      b.i32(0);
      vec(b, BofVec{});
      vec(b, up);
    }
    chunk(out, "NATH", b);
  }
  // From version 2200 each submodel has its own key count and frame range, and each key its frame.
  // Older files hold one count for all submodels. With 3 and 1 keys, an old file says 3 once and
  // pads the second submodel with two default keys; a timed one writes 3 and 1.
  bool timed = m.version >= 2200;
  size_t rot_keys = 0, pos_keys = 0;
  // The longest key lists serve as the shared counts of untimed files, and in both formats a
  // maximum of 0 leaves that animation chunk out.
  for (const BofSubmodel& s : m.submodels) {
    rot_keys = std::max(rot_keys, s.rot_keys.size());
    pos_keys = std::max(pos_keys, s.pos_keys.size());
  }
  if (pos_keys) {
    Bytes b;
    if (!timed) b.i32(static_cast<int32_t>(pos_keys));
    for (const BofSubmodel& s : m.submodels) {
      if (timed) b.i32(static_cast<int32_t>(s.pos_keys.size())).i32(s.pos_first).i32(s.pos_last);
      size_t n = timed ? s.pos_keys.size() : pos_keys;
      for (size_t k = 0; k < n; k++) {
        // The default key is reached only in untimed files, since n is otherwise this submodel's
        // own key count.
        BofPosKey key = k < s.pos_keys.size() ? s.pos_keys[k] : BofPosKey{};
        if (timed) b.i32(key.frame);
        vec(b, key.pos);
      }
    }
    chunk(out, "PANI", b);
  }
  if (rot_keys) {
    Bytes b;
    if (!timed) b.i32(static_cast<int32_t>(rot_keys));
    for (const BofSubmodel& s : m.submodels) {
      if (timed) b.i32(static_cast<int32_t>(s.rot_keys.size())).i32(s.rot_first).i32(s.rot_last);
      size_t n = timed ? s.rot_keys.size() : rot_keys;
      for (size_t k = 0; k < n; k++) {
        BofRotKey key = k < s.rot_keys.size() ? s.rot_keys[k] : BofRotKey{};
        if (timed) b.i32(key.frame);
        vec(b, key.axis);
        b.i32(key.angle);
      }
    }
    // The body is the same under either id; only the name of the chunk changes.
    chunk(out, m.rotation_as_anim ? "ANIM" : "RANI", b);
  }
  if (!m.batteries.empty()) {
    Bytes b;
    b.i32(static_cast<int32_t>(m.batteries.size()));
    for (const BofBattery& wb : m.batteries) {
      b.i32(static_cast<int32_t>(wb.guns.size()));
      for (int32_t g : wb.guns) b.i32(g);
      b.i32(static_cast<int32_t>(wb.turrets.size()));
      for (int32_t t : wb.turrets) b.i32(t);
    }
    chunk(out, "WBAT", b);
  }
  for (const BofChunk& c : m.extra_chunks) {
    Bytes body;
    body.raw(c.body);
    std::string id = c.id;
    // chunk() reads four characters, so a shorter id is padded with spaces ("AB" becomes "AB" and
    // two spaces) and a longer one is cut.
    id.resize(4, ' ');
    chunk(out, id.c_str(), body);
  }
  return out.data();
}

// Returns false when opening, writing or closing fails; a failed write can leave a partial file
// behind.
bool WriteBofFile(const std::string& path, const BofModel& model) {
  std::vector<uint8_t> bytes = WriteBof(model);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the expression so that the file is closed even after a short write. Its
  // result counts too, because buffered bytes may reach the disk only then.
  return fclose(f) == 0 && ok;
}

BofModel BoxChainModel(int boxes) {
  BofModel m;
  for (int i = 0; i < boxes; i++) {
    BofSubmodel s;
    // The first box gets parent -1 and is the root; each later one hangs on the box before it.
    s.parent = i - 1;
    s.name = "box" + std::to_string(i);
    if (i > 0) s.offset = {2, 0, 0};
    // The bits of v choose the signs of x, y and z: corner 5 (binary 101) is (1, -1, 1). The quads
    // below index the corners by this numbering.
    for (int v = 0; v < 8; v++)
      s.verts.push_back({(v & 1) ? 1.0f : -1.0f, (v & 2) ? 1.0f : -1.0f, (v & 4) ? 1.0f : -1.0f});
    static const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& q : quads) {
      BofFace f;
      for (int k = 0; k < 4; k++) f.corners.push_back({q[k], static_cast<float>(k & 1), static_cast<float>(k >> 1)});
      s.faces.push_back(f);
    }
    m.submodels.push_back(s);
  }
  return m;
}

// Box 0 is the body and the remaining boxes are the turrets, numbered battery by battery. With 2
// batteries of 3 turrets there are 7 boxes, and the second battery owns 4, 5 and 6.
BofModel RobotModel(int batteries, int guns, int turrets, float radius) {
  BofModel m = BoxChainModel(1 + batteries * turrets);
  m.radius = radius;
  for (int b = 0; b < batteries; b++) {
    BofBattery battery;
    for (int g = 0; g < guns; g++) {
      const float x = 0.25f * static_cast<float>(b * guns + g) - 0.5f;
      // Taken before the push, the size is the index the new gun is about to get.
      battery.guns.push_back(static_cast<int32_t>(m.guns.size()));
      m.guns.push_back(BofPoint{0, {x, 0, 1.5f}, {0, 0, 1}});
    }
    for (int t = 0; t < turrets; t++) battery.turrets.push_back(1 + b * turrets + t);
    m.batteries.push_back(battery);
  }
  return m;
}

// With faces above 0, verts must be at least 4: at 3 the modulus used for the faces, verts - side
// - 1, is 0.
BofModel GridModel(int verts, int faces) {
  BofModel m;
  BofSubmodel s;
  s.name = "grid";
  // side becomes the square root of verts rounded up, so 10 vertices give rows of 4 with the last
  // one partly filled.
  int side = 1;
  while (side * side < verts) side++;
  for (int i = 0; i < verts; i++) s.verts.push_back({static_cast<float>(i % side), static_cast<float>(i / side), 0});
  for (int i = 0; i < faces; i++) {
    BofFace f;
    // Two successive faces share a and form the two halves of one quad. The modulus keeps the
    // largest index, a + side + 1, below verts. With 9 vertices side is 3 and a runs from 0 to 4,
    // so from the eleventh face on the triangles repeat.
    int a = (i / 2) % (verts - side - 1);
    if (i % 2 == 0)
      f.corners = {{a, 0, 0}, {a + 1, 1, 0}, {a + side, 0, 1}};
    else
      f.corners = {{a + 1, 1, 0}, {a + side + 1, 1, 1}, {a + side, 0, 1}};
    s.faces.push_back(f);
  }
  m.submodels.push_back(s);
  return m;
}

// The frame must be added first, because every other submodel names it as parent 0.
BofModel CockpitModel() {
  // Faces are given in view terms (x right, y up, z ahead), corners from the upper left clockwise,
  // and written with x and z negated.
  struct Corner {
    float x, y;
  };
  const auto face = [](BofSubmodel& sm, const Corner(&c)[4], float z, uint8_t r, uint8_t g, uint8_t b) {
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    BofFace f;
    f.normal = {0, 0, 1};
    f.rgb[0] = r;
    f.rgb[1] = g;
    f.rgb[2] = b;
    for (int i = 0; i < 4; i++) {
      // The index is read before the vertex is pushed, so it names that new vertex. Faces share no
      // vertices, which lets each be added without regard to the others.
      f.corners.push_back({static_cast<int32_t>(sm.verts.size()), uv[i][0], uv[i][1]});
      // A view corner (-2.4, -0.84) at z 3.1 is stored as (2.4, -0.84, -3.1); the normal +z then
      // points back towards the origin.
      sm.verts.push_back({-c[i].x, c[i].y, -z});
    }
    sm.faces.push_back(f);
  };
  const auto quad = [&face](const char* name, const char* props, float x0, float x1, float y0, float y1, float z,
                            uint8_t r, uint8_t g, uint8_t b) {
    BofSubmodel sm;
    sm.name = name;
    sm.properties = props;
    sm.parent = 0;
    // y1 is the upper edge, so the corners keep the clockwise order from the upper left that face
    // expects.
    face(sm, {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}}, z, r, g, b);
    sm.radius = 4;
    return sm;
  };
  BofModel m;
  m.radius = 4.5f;
  // The frame: a low panel across the bottom fifth of the view with a raised middle for the
  // afterburner, and two struts rising from its ends and leaning out of the view's sides below its
  // middle. The cockpit is drawn over the HUD's lines: so the struts leave the left edge open (a
  // level script's custom line lies there at mid-height), and the top corners (the score) and the
  // top (the messages) too, at 4:3 as on wider screens, whose view shows less height.
  BofSubmodel frame;
  frame.name = "frame";
  // Large enough for the farthest strut corner, (2.6, 1.5, 3.1), which is about 4.32 from the
  // origin.
  frame.radius = 4.5f;
  const float z = 3.1f;
  face(frame, {{-2.4f, -0.84f}, {2.4f, -0.84f}, {2.4f, -1.5f}, {-2.4f, -1.5f}}, z, 60, 64, 72);
  face(frame, {{-0.62f, -0.64f}, {0.62f, -0.64f}, {0.78f, -0.86f}, {-0.78f, -0.86f}}, z, 66, 70, 80);
  face(frame, {{-2.6f, 1.5f}, {-2.3f, 1.5f}, {-1.62f, -0.86f}, {-1.9f, -0.86f}}, z, 44, 46, 52);
  face(frame, {{2.3f, 1.5f}, {2.6f, 1.5f}, {1.9f, -0.86f}, {1.62f, -0.86f}}, z, 44, 46, 52);
  frame.parent = -1;
  // The frame rises into place while the cockpit opens.
  frame.pos_keys = {{0, {0, -1.5f, 0}}, {10, {0, 0, 0}}};
  frame.pos_first = 0;
  frame.pos_last = 10;
  // Both angles are 0, so the frame slides up without turning.
  frame.rot_keys = {{0, {1, 0, 0}, 0}, {10, {1, 0, 0}, 0}};
  frame.rot_first = 0;
  frame.rot_last = 10;
  m.submodels.push_back(frame);
  BofSubmodel viewer;
  viewer.name = "viewer";
  viewer.properties = "$viewer";
  viewer.parent = 0;
  // The viewer has no vertices or faces; it only carries its property.
  m.submodels.push_back(viewer);
  // The monitors sit in one row on the panel: the shield ring and the ship square in the middle
  // (a gap between them for a figure), the energy bars beside them, the weapons outside; the
  // afterburner lies on the raised middle.
  const float top = -0.87f, bottom = -1.27f, mz = 3.0f;
  // The monitors lie at depth 3.0, just in front of the panel at 3.1, and their height range stays
  // inside the panel's -1.5 to -0.84.
  m.submodels.push_back(quad("primary", "$monitor01", -1.42f, -0.78f, bottom, top, mz, 0, 0, 0));
  m.submodels.push_back(quad("energyleft", "$monitor04", -0.68f, -0.58f, bottom, top, mz, 0, 0, 0));
  m.submodels.push_back(quad("shields", "$monitor06", -0.52f, -0.12f, bottom, top, mz, 0, 0, 0));
  m.submodels.push_back(quad("ship", "$monitor02", 0.12f, 0.52f, bottom, top, mz, 0, 0, 0));
  m.submodels.push_back(quad("energyright", "$monitor05", 0.58f, 0.68f, bottom, top, mz, 0, 0, 0));
  m.submodels.push_back(quad("secondary", "$monitor03", 0.78f, 1.42f, bottom, top, mz, 0, 0, 0));
  m.submodels.push_back(quad("afterburner", "$monitor07", -0.42f, 0.42f, -0.8f, -0.72f, mz, 0, 0, 0));
  // The trim along the panel's edge, drawn over everything.
  m.submodels.push_back(quad("rim", "$layer", -2.4f, 2.4f, -0.86f, -0.83f, z, 140, 150, 160));
  // The children have no keys, so their range is the single frame 0. The frame, with parent -1, is
  // passed over and keeps its range of 0 to 10.
  for (BofSubmodel& sm : m.submodels)
    if (sm.parent == 0) sm.rot_first = sm.rot_last = sm.pos_first = sm.pos_last = 0;
  return m;
}

}  // namespace ks_test
