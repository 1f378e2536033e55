// The look of the kit's rooms: panel texture coordinates and lightmaps lit by lamps.
#include "tools/kit_light.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "world/room.h"

namespace ks_kit {

namespace {

using ks_test::LevelFace;
using ks_test::LevelRoom;

// The light: a dim level everywhere, so that no face goes black, and per lamp a gain on its
// cosine term, halved at LAMP_REACH feet.
constexpr double AMBIENT = 0.15;
constexpr double LAMP_GAIN = 1.4;
constexpr double LAMP_REACH = 20;

// Lamps hang this far under a room's ceiling, along the middle of its longer horizontal side, one
// per LAMP_SPACING feet of that side (at least one), each in the middle of its share.
constexpr float LAMP_DROP = 6;
constexpr float LAMP_SPACING = 40;

// Largest entry side on a page: the page less the margins.
constexpr int MAX_ENTRY_SIDE = KIT_LIGHTMAP_PAGE - 2;

// The unit normal of a face of the room (from its corners, as the game computes it).
vector FaceNormal(const LevelRoom& room, const LevelFace& face) {
  vector n{0, 0, 0};
  for (int16_t v : face.verts)
    if (v < 0 || size_t(v) >= room.verts.size())
      throw std::runtime_error("a face of room " + std::to_string(room.number) + " names a missing vertex");
  if (face.verts.size() < 3 ||
      !ComputeNormal(&n, static_cast<int>(face.verts.size()), face.verts.data(), room.verts.data()))
    throw std::runtime_error("a face of room " + std::to_string(room.number) + " has no normal");
  return n;
}

// A face laid out on its plane: the axes, the extent of its corners along them and the entry's
// size in texels.
struct FaceLayout {
  vector normal;
  FaceAxes axes;
  float min_right, max_up;
  int width, height;
};

FaceLayout LayOut(const LevelRoom& room, const LevelFace& face) {
  FaceLayout l;
  l.normal = FaceNormal(room, face);
  l.axes = FaceAxesOf(l.normal);
  float max_right = 0, min_up = 0;
  for (size_t i = 0; i < face.verts.size(); i++) {
    const vector& p = room.verts[size_t(face.verts[i])];
    const float r = p * l.axes.right, u = p * l.axes.up;
    if (i == 0 || r < l.min_right) l.min_right = r;
    if (i == 0 || r > max_right) max_right = r;
    if (i == 0 || u > l.max_up) l.max_up = u;
    if (i == 0 || u < min_up) min_up = u;
  }
  const float s = KIT_LIGHTMAP_SPACING;
  l.width = std::max(1, static_cast<int>(std::ceil((max_right - l.min_right) / s)));
  l.height = std::max(1, static_cast<int>(std::ceil((l.max_up - min_up) / s)));
  if (l.width > MAX_ENTRY_SIDE || l.height > MAX_ENTRY_SIDE)
    throw std::runtime_error("a face of room " + std::to_string(room.number) + " is too large for a lightmap page");
  return l;
}

// Places blocks of texels on pages in rows (shelves), left to right, top to bottom.
class PagePacker {
 public:
  // The page and the block's top-left corner.
  void Place(int w, int h, int* page, int* x, int* y) {
    if (pages_ == 0 || x_ + w > KIT_LIGHTMAP_PAGE) {
      x_ = 0;
      y_ += shelf_;
      shelf_ = 0;
    }
    if (pages_ == 0 || y_ + h > KIT_LIGHTMAP_PAGE) {
      pages_++;
      x_ = y_ = shelf_ = 0;
    }
    *page = pages_ - 1;
    *x = x_;
    *y = y_;
    x_ += w;
    shelf_ = std::max(shelf_, h);
  }
  int pages() const { return pages_; }

 private:
  int pages_ = 0, x_ = 0, y_ = 0, shelf_ = 0;
};

// The lamps of a room: points under its ceiling as LAMP_DROP and LAMP_SPACING say.
std::vector<vector> RoomLamps(const LevelRoom& room) {
  if (room.verts.empty()) return {};
  vector lo = room.verts[0], hi = room.verts[0];
  for (const vector& p : room.verts) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const bool along_x = hi.x - lo.x >= hi.z - lo.z;
  const float length = along_x ? hi.x - lo.x : hi.z - lo.z;
  const int count = std::max(1, static_cast<int>(length / LAMP_SPACING + 0.5f));
  const float y = hi.y - std::min(LAMP_DROP, (hi.y - lo.y) / 2);
  std::vector<vector> lamps;
  for (int i = 0; i < count; i++) {
    const float along = length * (2 * i + 1) / (2 * count);
    lamps.push_back(along_x ? vector{lo.x + along, y, (lo.z + hi.z) / 2} : vector{(lo.x + hi.x) / 2, y, lo.z + along});
  }
  return lamps;
}

// The light of a texel centre at p on a plane of unit normal n in a room with those lamps, before it
// is packed: the ambient level plus, per lamp in front of the plane, the cosine of its angle to the
// normal, falling off over the distance d as LAMP_REACH^2 / (LAMP_REACH^2 + d^2).
double TexelLight(const vector& p, const vector& n, const std::vector<vector>& lamps) {
  double level = AMBIENT;
  for (const vector& lamp : lamps) {
    const double dx = double(lamp.x) - p.x, dy = double(lamp.y) - p.y, dz = double(lamp.z) - p.z;
    const double facing = dx * n.x + dy * n.y + dz * n.z;
    if (facing <= 0) continue;
    const double d2 = dx * dx + dy * dy + dz * dz;
    const double cosine = facing / std::sqrt(d2);
    level += LAMP_GAIN * cosine * (LAMP_REACH * LAMP_REACH) / (LAMP_REACH * LAMP_REACH + d2);
  }
  return level;
}

// A light level (1 is full light, clamped) as a used grey lightmap texel (1-5-5-5, high bit set).
uint16_t LightTexel(double level) {
  const double scaled = level * 31 + 0.5;
  const int c = scaled <= 0 ? 0 : (scaled >= 31 ? 31 : static_cast<int>(scaled));
  return static_cast<uint16_t>(0x8000 | (c << 10) | (c << 5) | c);
}

}  // namespace

FaceAxes FaceAxesOf(const vector& normal) {
  matrix m;
  const vector back = -normal;
  vm_MatrixFromForward(&m, &back);
  return {m.rvec, m.uvec};
}

void SetPanelCoordinates(std::vector<LevelRoom>& rooms) {
  for (LevelRoom& room : rooms)
    for (LevelFace& face : room.faces) {
      const FaceAxes a = FaceAxesOf(FaceNormal(room, face));
      face.u.clear();
      face.v.clear();
      for (int16_t i : face.verts) {
        const vector& p = room.verts[size_t(i)];
        face.u.push_back((p * a.right) / KIT_WALL_REPEAT);
        face.v.push_back(-(p * a.up) / KIT_WALL_REPEAT);
      }
    }
}

KitLightmaps LightRooms(std::vector<LevelRoom>& rooms) {
  KitLightmaps out;
  PagePacker packer;
  const float s = KIT_LIGHTMAP_SPACING;
  const float page_side = KIT_LIGHTMAP_PAGE;
  for (LevelRoom& room : rooms) {
    const std::vector<vector> lamps = RoomLamps(room);
    for (LevelFace& face : room.faces) {
      if (face.portal != FACE_NO_PORTAL) continue;
      const FaceLayout l = LayOut(room, face);
      int page = 0, bx = 0, by = 0;
      packer.Place(l.width + 2, l.height + 2, &page, &bx, &by);
      if (page >= static_cast<int>(out.pages.size())) {
        ks_test::LevelLightmapPage p;
        p.width = p.height = KIT_LIGHTMAP_PAGE;
        p.texels.assign(size_t(KIT_LIGHTMAP_PAGE) * KIT_LIGHTMAP_PAGE, 0);
        out.pages.push_back(std::move(p));
      }
      ks_test::LevelLightmapEntry e;
      e.page = static_cast<int16_t>(page);
      e.width = static_cast<uint16_t>(l.width);
      e.height = static_cast<uint16_t>(l.height);
      e.x = static_cast<uint16_t>(bx + 1);
      e.y = static_cast<uint16_t>(by + 1);
      e.x_spacing = e.y_spacing = KIT_LIGHTMAP_SPACING;
      const float depth = room.verts[size_t(face.verts[0])] * l.normal;
      e.upper_left = l.axes.right * l.min_right + l.axes.up * l.max_up + l.normal * depth;
      e.normal = l.normal;

      // The texels at their centres, then the margin: each border texel repeats its nearest edge
      // texel of the entry, as the game's dynamic lighting restores it.
      std::vector<uint16_t>& px = out.pages[size_t(page)].texels;
      const auto at = [&](int i, int j) -> uint16_t& {
        return px[size_t(e.y + j) * KIT_LIGHTMAP_PAGE + size_t(e.x + i)];
      };
      for (int j = 0; j < l.height; j++)
        for (int i = 0; i < l.width; i++) {
          const vector c = e.upper_left + l.axes.right * (s * (i + 0.5f)) - l.axes.up * (s * (j + 0.5f));
          at(i, j) = LightTexel(TexelLight(c, l.normal, lamps));
        }
      for (int j = -1; j <= l.height; j++)
        for (int i = -1; i <= l.width; i++)
          if (i < 0 || j < 0 || i == l.width || j == l.height)
            at(i, j) = at(std::clamp(i, 0, l.width - 1), std::clamp(j, 0, l.height - 1));

      // Each corner's lightmap coordinates: its place on the entry, over the page.
      face.flags |= FF_HAS_LIGHTMAP;
      face.lightmap = static_cast<uint16_t>(out.entries.size());
      face.lightmap_us.clear();
      face.lightmap_vs.clear();
      for (int16_t v : face.verts) {
        const vector& p = room.verts[size_t(v)];
        face.lightmap_us.push_back((e.x + (p * l.axes.right - l.min_right) / s) / page_side);
        face.lightmap_vs.push_back((e.y + (l.max_up - p * l.axes.up) / s) / page_side);
      }
      out.entries.push_back(e);
    }
  }
  return out;
}

}  // namespace ks_kit
