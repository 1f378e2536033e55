// Writer of ".bof" polygon-model files for tests, benchmarks and the sample-data generator: a
// plain description of a model (submodels with vertices and faces, textures, points, keyframes,
// batteries) turned into the file's bytes. Free of any test framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ks_test {

struct BofVec {
  float x = 0, y = 0, z = 0;
};

struct BofCorner {
  int32_t vertex = 0;
  float u = 0, v = 0;
};

struct BofFace {
  BofVec normal{0, 0, 1};
  int32_t texture = -1;  // -1: untextured, drawn in `rgb`
  uint8_t rgb[3] = {255, 255, 255};
  std::vector<BofCorner> corners;
};

// A rotation key: axis and angle (the angle's low 16 bits are an `angle`); `frame` for timed files.
struct BofRotKey {
  int32_t frame = 0;
  BofVec axis{0, 0, 1};
  int32_t angle = 0;
};
struct BofPosKey {
  int32_t frame = 0;
  BofVec pos;
};

struct BofSubmodel {
  int32_t parent = -1;
  BofVec axis{0, 0, 1};
  BofVec ref_point, offset, geometric_center;
  float radius = 1;
  int32_t values[2] = {0, 0};
  std::string name = "sub";
  std::string properties;
  int32_t movement_type = 0, movement_axis = 0;
  std::vector<BofVec> verts;
  std::vector<BofVec> normals;  // padded with (0, 0, 1) when shorter than verts
  std::vector<float> alphas;    // version 2300 and later; padded with 1
  std::vector<BofFace> faces;
  // Keys: untimed files write the model's key counts for every submodel (missing keys are
  // written as zero keys); timed files write each submodel's own keys and span.
  std::vector<BofRotKey> rot_keys;
  std::vector<BofPosKey> pos_keys;
  int32_t rot_first = 0, rot_last = 0, pos_first = 0, pos_last = 0;
};

struct BofPoint {
  int32_t parent = 0;
  BofVec pos, normal{0, 0, 1};
};

struct BofBattery {
  std::vector<int32_t> guns;
  std::vector<int32_t> turrets;
};

// A raw chunk written as given, after the others (for unknown ids and hostile files).
struct BofChunk {
  std::string id;
  std::vector<uint8_t> body;
};

struct BofModel {
  int32_t version = 2300;
  float radius = 1;
  BofVec mins, maxs;
  std::vector<BofSubmodel> submodels;
  std::vector<std::string> textures;
  std::vector<BofPoint> guns, ground_planes, attach_points;
  std::vector<BofVec> attach_ups;  // written as an "NATH" chunk when not empty
  std::vector<BofBattery> batteries;
  bool rotation_as_anim = false;  // write rotation keys under "ANIM" instead of "RANI"
  std::vector<BofChunk> extra_chunks;
};

// The file's bytes.
std::vector<uint8_t> WriteBof(const BofModel& model);
// Writes the file; false when it cannot be written.
bool WriteBofFile(const std::string& path, const BofModel& model);

// A closed box of `boxes` submodels in a chain, each a cube of side 2 around its origin, offset by
// (2, 0, 0) from its parent: 8 vertices and 6 quads per submodel.
BofModel BoxChainModel(int boxes);
// A robot: a box hull (submodel 0) with `batteries` batteries, each of `guns` gun points on the hull's
// front (z = 1.5, facing +z) and `turrets` turret boxes of their own (submodels after the hull, in
// battery order); the header radius is `radius`.
BofModel RobotModel(int batteries, int guns, int turrets, float radius = 1);
// One submodel with about `verts` vertices on a grid and `faces` triangles over them (for speed).
BofModel GridModel(int verts, int faces);
// A cockpit: a frame (a low panel across the bottom of the view and two struts leaning out of its
// sides from the panel's ends, all one submodel) with an opening animation of 10 frames, the viewer
// point, seven flat monitors in a row on the panel (primary weapon 0x10, ship 0x20, secondary weapon
// 0x40, energy 0x80 and 0x100, shields 0x200, afterburner 0x400; texture u and v 0 to 1 from the
// upper left corner) and a layer strip. Laid out in model axes, which the cockpit turns round
// (right and forward negated): the monitors lie about 3 units ahead of the eye, below its line of
// sight.
BofModel CockpitModel();

}  // namespace ks_test
