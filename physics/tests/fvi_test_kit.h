// Worlds for the collision tests and benchmarks (free of the test framework): objects placed by
// hand in a room or a terrain cell, terrain shapes written into the cell table, a two-submodel
// model whose child turns, a walker's model with ground points, and plain solvers the query's
// answers are checked against.
#pragma once

#include <cmath>
#include <string>

#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "platform/vecmat.h"
#include "render/polymodel.h"
#include "tests/support/bof_writer.h"
#include "world/terrain.h"

namespace fvi_kit {

// An object of the type at pos with the size (its box the cube around it), linked into room (a
// room or a cell with bit 31). No model, no movement, identity orientation, every submodel hit.
inline int PlaceObject(uint8_t type, vector pos, float size, int room) {
  const int on = ObjAllocate();
  if (on < 0) return -1;
  object& o = Objects[on];
  o.type = type;
  o.id = 0;
  o.flags = 0;
  o.handle = static_cast<uint32_t>(on);
  // A freed slot keeps its last owner's fields: no parent and no creation time carry over.
  o.parent = OBJECT_HANDLE_NONE;
  o.creation_time = 0;
  o.pos = pos;
  vm_SetIdentity(&o.orient);
  o.size = size;
  o.aabb_min = pos - vector{size, size, size};
  o.aabb_max = pos + vector{size, size, size};
  o.movement_type = MT_NONE;
  o.lighting_type = LT_NONE;
  o.model_num = -1;
  o.model_center_rot = {0, 0, 0};
  o.model_offset_rot = {0, 0, 0};
  o.subobj_flags = -1;
  o.ai = nullptr;
  o.phys = {};
  ObjLink(on, room);
  return on;
}

// Empties the object table and the terrain cells' object lists (which the table's reset leaves).
inline void ResetObjects() {
  InitObjects();
  for (terrain_cell& c : Terrain_cells) c.objects = -1;
}

// Gives an object a model: OF_POLYGON_OBJECT, the model slot (its sizes computed for the object's
// type), and a box that holds the model's whole reach.
inline void GiveModel(int on, int model, float reach) {
  object& o = Objects[on];
  ComputePolyModelSizeForObjType(o.type, model, nullptr);
  o.flags |= OF_POLYGON_OBJECT;
  o.model_num = static_cast<int16_t>(model);
  o.aabb_min = o.pos - vector{reach, reach, reach};
  o.aabb_max = o.pos + vector{reach, reach, reach};
}

// A cube of side 2 * half around centre as six outward textured quads (texture slot 0).
inline void AddCube(ks_test::BofSubmodel& sm, float half) {
  const int base = static_cast<int>(sm.verts.size());
  for (int i = 0; i < 8; i++)
    sm.verts.push_back({(i & 1) ? half : -half, (i & 2) ? half : -half, (i & 4) ? half : -half});
  struct Quad {
    int v[4];
    ks_test::BofVec n;
  };
  // Each loop runs counter-clockwise seen from outside.
  const Quad quads[6] = {{{0, 4, 6, 2}, {-1, 0, 0}}, {{1, 3, 7, 5}, {1, 0, 0}},  {{0, 1, 5, 4}, {0, -1, 0}},
                         {{2, 6, 7, 3}, {0, 1, 0}},  {{0, 2, 3, 1}, {0, 0, -1}}, {{4, 5, 7, 6}, {0, 0, 1}}};
  for (const Quad& q : quads) {
    ks_test::BofFace f;
    f.normal = q.n;
    f.texture = 0;
    for (int k = 0; k < 4; k++) f.corners.push_back({base + q.v[k], 0, 0});
    sm.faces.push_back(f);
  }
}

// Two submodels: the root, a cube of half-size 2 at the origin; its child, a cube of half-size 1
// at offset (5, 0, 0) turning about its axis at `rps` turns a second ("$rotate=").
inline ks_test::BofModel TwoCubeModel(float rps = 0.125f) {
  ks_test::BofModel m;
  m.radius = 7;
  m.mins = {-2, -2, -2};
  m.maxs = {6, 2, 2};
  m.textures = {"kit_solid.ogf"};
  ks_test::BofSubmodel root;
  root.name = "root";
  root.radius = 4;
  AddCube(root, 2);
  ks_test::BofSubmodel child;
  child.name = "child";
  child.parent = 0;
  child.offset = {5, 0, 0};
  child.axis = {0, 0, 1};
  child.radius = 2;
  child.properties = "$rotate=" + std::to_string(rps);
  AddCube(child, 1);
  m.submodels = {root, child};
  return m;
}

// A walker's model: one small cube (half-size 0.5) with ground points a unit below its centre.
// feet: five ground points whose first three are the feet (front centre, back left, back right);
// otherwise the one ground point under the centre.
inline ks_test::BofModel WalkerModel(bool feet) {
  ks_test::BofModel m;
  m.radius = 2;
  m.mins = {-1, -1, -1};
  m.maxs = {1, 1, 1};
  m.textures = {"kit_solid.ogf"};
  ks_test::BofSubmodel root;
  root.name = "body";
  root.radius = 1.5f;
  AddCube(root, 0.5f);
  m.submodels = {root};
  if (feet)
    m.ground_planes = {{0, {0, -1, 1}, {0, -1, 0}},
                       {0, {-1, -1, -1}, {0, -1, 0}},
                       {0, {1, -1, -1}, {0, -1, 0}},
                       {0, {0, -1, 0}, {0, -1, 0}},
                       {0, {0, 1, 0}, {0, 1, 0}}};
  else
    m.ground_planes = {{0, {0, -1, 0}, {0, -1, 0}}};
  return m;
}

// Terrain shapes: heights as ypos steps of 350/255 written to every cell, then the derived
// tables (heights, block maxima, normals) rebuilt. AllocTerrainTables must have run.
enum class Shape { Flat, Slope, Ridge, Bumps };
inline int ShapeYpos(Shape s, int x, int z) {
  switch (s) {
    case Shape::Flat: return 40;
    case Shape::Slope: return std::min(255, 10 + x / 2);
    case Shape::Ridge: return std::max(0, 120 - 6 * std::abs(z - 128));
    case Shape::Bumps: return 60 + static_cast<int>(40 * std::sin(x * 0.3) * std::cos(z * 0.23));
  }
  return 0;
}
inline void BuildTerrain(Shape s) {
  for (int z = 0; z < TERRAIN_SIZE; z++)
    for (int x = 0; x < TERRAIN_SIZE; x++) {
      terrain_cell& c = Terrain_cells[x + z * TERRAIN_SIZE];
      c.ypos = static_cast<uint8_t>(ShapeYpos(s, x, z));
      c.flags = 0;
      c.objects = -1;
    }
  Terrain_checksum = -1;
  BuildMinMaxTerrain();
  ComputeTerrainNormals();
}

// Ray p0 -> p1 against the triangle (a, b, c), front side only (the side the corner order turns
// counter-clockwise toward): the fraction of the ray where it meets it, or -1.
inline double RayTriangle(const vector& p0, const vector& p1, const vector& a, const vector& b, const vector& c) {
  const double dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
  const double e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
  const double e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
  const double nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
  const double denom = nx * dx + ny * dy + nz * dz;
  if (denom >= 0) return -1;  // parallel or met from behind
  const double t = (nx * (a.x - p0.x) + ny * (a.y - p0.y) + nz * (a.z - p0.z)) / denom;
  if (t < 0 || t > 1) return -1;
  const double px = p0.x + dx * t - a.x, py = p0.y + dy * t - a.y, pz = p0.z + dz * t - a.z;
  // Barycentric coordinates of the point in the triangle's plane.
  const double d11 = e1x * e1x + e1y * e1y + e1z * e1z, d12 = e1x * e2x + e1y * e2y + e1z * e2z;
  const double d22 = e2x * e2x + e2y * e2y + e2z * e2z;
  const double dp1 = px * e1x + py * e1y + pz * e1z, dp2 = px * e2x + py * e2y + pz * e2z;
  const double det = d11 * d22 - d12 * d12;
  if (det == 0) return -1;
  const double u = (d22 * dp1 - d12 * dp2) / det, v = (d11 * dp2 - d12 * dp1) / det;
  if (u < -1e-9 || v < -1e-9 || u + v > 1 + 1e-9) return -1;
  return t;
}

// The ypos-derived height of corner (x, z); 0 beyond the grid.
inline float CornerY(int x, int z) {
  if (x < 0 || z < 0 || x >= TERRAIN_SIZE || z >= TERRAIN_SIZE) return 0;
  return Terrain_cells[x + z * TERRAIN_SIZE].height;
}

// The nearest fraction where the ray meets the terrain surface, solved over every cell of the
// ray's box (-1 when it does not), and that cell.
inline double RayTerrain(const vector& p0, const vector& p1, int* hit_cell = nullptr) {
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min(p0.x, p1.x) / 16)) - 1);
  const int x1 = std::min(TERRAIN_SIZE - 1, static_cast<int>(std::floor(std::max(p0.x, p1.x) / 16)) + 1);
  const int z0 = std::max(0, static_cast<int>(std::floor(std::min(p0.z, p1.z) / 16)) - 1);
  const int z1 = std::min(TERRAIN_SIZE - 1, static_cast<int>(std::floor(std::max(p0.z, p1.z) / 16)) + 1);
  double best = -1;
  for (int z = z0; z <= z1; z++)
    for (int x = x0; x <= x1; x++) {
      if (Terrain_cells[x + z * TERRAIN_SIZE].flags & TCF_INVISIBLE) continue;
      auto corner = [](int cx, int cz) { return vector{cx * 16.0f, CornerY(cx, cz), cz * 16.0f}; };
      const vector a = corner(x, z), b = corner(x + 1, z), c = corner(x, z + 1), d = corner(x + 1, z + 1);
      for (double t : {RayTriangle(p0, p1, a, d, b), RayTriangle(p0, p1, a, c, d)}) {
        if (t >= 0 && (best < 0 || t < best)) {
          best = t;
          if (hit_cell) *hit_cell = x + z * TERRAIN_SIZE;
        }
      }
    }
  return best;
}

}  // namespace fvi_kit
