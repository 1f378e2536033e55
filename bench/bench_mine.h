// The synthetic mine the physics benchmarks share: 50 rooms in a row, each joined to the next by a
// portal and lined with 4 x 4 grids of wall, floor and ceiling quads.
#pragma once

#include <vector>

#include "platform/vecmat.h"
#include "tests/support/world_kit.h"

namespace bench_mine {

constexpr int kRooms = 50;
constexpr float kLen = 40, kHigh = 30, kWide = 40;  // room size along x, y, z
constexpr int kGrid = 4;

// One room: x from x0 to x0 + kLen; floor, ceiling and the two z walls split into kGrid^2 quads,
// the x walls whole (portal faces where a neighbour is).
inline bool make_room(int r) {
  float x0 = r * kLen;
  std::vector<vector> v;
  std::vector<ks_test::KitFace> f;
  // A grid on the plane where axis `fixed` has value c, spanning the other two axes.
  auto grid = [&](int fixed, float c, vector facing) {
    int a = fixed == 1 ? 0 : (fixed == 2 ? 0 : 1), b = fixed == 1 ? 2 : (fixed == 2 ? 1 : 2);
    float lo[3] = {x0, 0, 0}, hi[3] = {x0 + kLen, kHigh, kWide};
    int base = static_cast<int>(v.size());
    for (int j = 0; j <= kGrid; j++)
      for (int i = 0; i <= kGrid; i++) {
        float p[3];
        p[fixed] = c;
        p[a] = lo[a] + (hi[a] - lo[a]) * i / kGrid;
        p[b] = lo[b] + (hi[b] - lo[b]) * j / kGrid;
        v.push_back({p[0], p[1], p[2]});
      }
    for (int j = 0; j < kGrid; j++)
      for (int i = 0; i < kGrid; i++) {
        int k = base + j * (kGrid + 1) + i;
        f.push_back({{k, k + 1, k + kGrid + 2, k + kGrid + 1}, facing});
      }
  };
  grid(1, 0, {0, 1, 0});
  grid(1, kHigh, {0, -1, 0});
  grid(2, 0, {0, 0, 1});
  grid(2, kWide, {0, 0, -1});
  // The x walls use the grid corners already made (floor grid row ends).
  int c = static_cast<int>(v.size());
  for (float x : {x0, x0 + kLen})
    for (float y : {0.0f, kHigh})
      for (float z : {0.0f, kWide}) v.push_back({x, y, z});
  f.push_back({{c + 0, c + 1, c + 3, c + 2}, {1, 0, 0}});   // min x
  f.push_back({{c + 4, c + 5, c + 7, c + 6}, {-1, 0, 0}});  // max x
  int min_x = static_cast<int>(f.size()) - 2, max_x = min_x + 1;
  std::vector<ks_test::KitPortal> portals;
  if (r > 0) portals.push_back({min_x, r - 1, r - 1 > 0 ? 1 : 0});
  if (r < kRooms - 1) portals.push_back({max_x, r + 1, 0});
  return ks_test::BuildKitRoom(r, v, f, portals);
}

}  // namespace bench_mine
