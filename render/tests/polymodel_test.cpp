// Polygon models without GL: the table and its sharing by name, the ".bof" reader with its
// versions, chunks and refusals, property keywords, posing, sizes and submodel points, written by
// the test writer of tests/support.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/texture.h"
#include "common/game_time.h"
#include "common/paging.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "render/object_model_fields.h"
#include "render/polymodel.h"
#include "tests/support/bof_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"

using namespace ks_test;

namespace {

// A box grown plainly, point by point in order: a side moves only to a point strictly beyond it.
void grow_plain(BofVec& lo, BofVec& hi, const BofVec& p) {
  if (p.x < lo.x) lo.x = p.x;
  if (p.y < lo.y) lo.y = p.y;
  if (p.z < lo.z) lo.z = p.z;
  if (p.x > hi.x) hi.x = p.x;
  if (p.y > hi.y) hi.y = p.y;
  if (p.z > hi.z) hi.z = p.z;
}

// True when a and b hold the same bits, coordinate by coordinate.
bool same_bits(const vector& a, const BofVec& b) {
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z);
}

// The faces of sm against a plain reading of s's faces, bit for bit: every corner's vertex, u and
// v, each face's normal, texture, colour (the test faces' blue is 7) and its box, which starts at
// the first corner's vertex and grows point by point.
void expect_faces_read_plainly(const BofSubmodel& s, const poly_submodel& sm) {
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  for (int i = 0; i < sm.num_faces; i++) {
    SCOPED_TRACE(i);
    const BofFace& want = s.faces[static_cast<size_t>(i)];
    const poly_face& got = sm.faces[i];
    ASSERT_EQ(got.nverts, want.corners.size());
    EXPECT_TRUE(same_bits(got.normal, want.normal));
    EXPECT_EQ(got.texnum, want.texture);
    EXPECT_EQ(got.color, want.texture < 0 ? (uint32_t{want.rgb[0]} << 16 | uint32_t{want.rgb[1]} << 8 | 7u) : 0u);
    BofVec flo{0, 0, 0}, fhi{0, 0, 0};
    for (size_t k = 0; k < want.corners.size(); k++) {
      const BofCorner& corner = want.corners[k];
      EXPECT_EQ(got.vertnums[k], corner.vertex);
      EXPECT_EQ(bits(got.u[k]), bits(corner.u));
      EXPECT_EQ(bits(got.v[k]), bits(corner.v));
      const BofVec& p = s.verts[static_cast<size_t>(corner.vertex)];
      if (k == 0)
        flo = fhi = p;
      else
        grow_plain(flo, fhi, p);
    }
    EXPECT_TRUE(same_bits(sm.face_min[i], flo) && same_bits(sm.face_max[i], fhi));
  }
}

// A change to a valid model that must make it refused, and the reason logged; bad is a NaN.
struct Refusal {
  const char* what;
  void (*change)(BofModel&, float bad);
  const char* fault;
};

class PolyModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    angle_InitTables();
    cf_ClearSearchPaths();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    InitTextures();
    InitPolyModels();
    ResetSubmodelOffsetStack();
    Game_time = 0;
  }
  // The tests lower the log threshold to keep expected refusals quiet; later tests read the log.
  void TearDown() override {
    FreeAllPolyModels();
    cf_ClearSearchPaths();
    Log_threshold = saved_threshold_;
  }
  std::string write(const std::string& name, const BofModel& m) {
    std::string path = dir_.file(name);
    EXPECT_TRUE(WriteBofFile(path, m));
    return path;
  }
  std::string write_bytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_.file(name);
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }
  int load(const BofModel& m, const std::string& name = "m.bof") { return LoadPolyModel(write(name, m).c_str(), 0); }
  // Loads a model that must be refused and checks the logged reason.
  void expect_refused(const BofModel& m, const std::string& name, const char* fault) {
    Log_threshold = KS_LOG_ERROR;
    OutputCapture out;
    EXPECT_EQ(load(m, name), -1);
    EXPECT_NE(out.text().find("Bad model file " + name + ": " + fault + "."), std::string::npos) << out.text();
  }
  // Each change to m, loaded as prefix<n>.bof, must be refused for its reason.
  void expect_refusals(const BofModel& m, const std::string& prefix, std::initializer_list<Refusal> cases) {
    int i = 0;
    for (const Refusal& c : cases) {
      SCOPED_TRACE(c.what);
      BofModel bad = m;
      c.change(bad, std::nanf(""));
      expect_refused(bad, prefix + std::to_string(i++) + ".bof", c.fault);
    }
  }
  TempDir dir_{"ks-models"};
  int saved_threshold_ = KS_LOG_INFO;
};

void expect_vec(const vector& v, float x, float y, float z, float eps = 1e-4f) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

// The orientation the submodel's posed angles stand for.
matrix posed(const poly_submodel& sm) {
  matrix m;
  vm_MatrixFromAngles(&m, sm.angs.p, sm.angs.h, sm.angs.b);
  return m;
}

void expect_matrix(const matrix& a, const matrix& b, float eps = 2e-3f) {
  const float* pa = &a.rvec.x;
  const float* pb = &b.rvec.x;
  for (int i = 0; i < 9; i++) EXPECT_NEAR(pa[i], pb[i], eps) << "element " << i;
}

BofModel one_box(int version = 2300) {
  BofModel m = BoxChainModel(1);
  m.version = version;
  return m;
}

// ---- The table ----

TEST_F(PolyModelTest, VersionsAreFixedUpAndRangeChecked) {
  struct Case {
    int32_t file_version;
    bool loads;
    int32_t version;
  } cases[] = {{19, true, 1900}, {17, false, 0},   {1807, true, 1807}, {2300, true, 2300},
               {1806, false, 0}, {2301, false, 0}, {2100, true, 2100}};
  int i = 0;
  for (const Case& c : cases) {
    // snprintf, not string concatenation: GCC 12 release builds warn (-Wrestrict) on the latter.
    char name[32];
    snprintf(name, sizeof name, "v%d.bof", i++);
    int slot = load(one_box(c.file_version), name);
    SCOPED_TRACE(c.file_version);
    if (c.loads) {
      ASSERT_GE(slot, 0);
      EXPECT_EQ(Poly_models[slot].version, c.version);
      EXPECT_FALSE(Poly_models[slot].flags & PMF_NOT_RESIDENT);
      EXPECT_EQ(!!(Poly_models[slot].flags & PMF_FILE_2100), c.version >= 2100);
      EXPECT_EQ(!!(Poly_models[slot].flags & PMF_TIMED), c.version >= 2200);
    } else {
      EXPECT_EQ(slot, -1);
      // The slot stays taken under its name, empty, and a second load shares it.
      int kept = FindPolyModel(name);
      ASSERT_GE(kept, 0);
      EXPECT_TRUE(Poly_models[kept].flags & PMF_NOT_RESIDENT);
      EXPECT_EQ(LoadPolyModel(dir_.file(name).c_str(), 0), kept);
      EXPECT_EQ(Poly_models[kept].used, 2);
    }
  }
}

TEST_F(PolyModelTest, NamesShareSlotsWithoutDirectoryOrCase) {
  char name[MAX_MODEL_NAME_LEN];
  MakePolyModelName(name, "a\\b/ship.bof");
  EXPECT_STREQ(name, "ship.bof");
  MakePolyModelName(name, "dir/abcdefghijklmnopqrstuvwxyz0123456789.bof");
  EXPECT_STREQ(name, "abcdefghijklmnopqrstuvwxyz0123.bof");

  TempDir other{"ks-models2"};
  std::string a = write("ship.bof", one_box());
  ASSERT_TRUE(WriteBofFile(other.file("SHIP.BOF"), one_box()));
  int s = LoadPolyModel(a.c_str(), 0);
  ASSERT_GE(s, 0);
  EXPECT_EQ(LoadPolyModel(other.file("SHIP.BOF").c_str(), 0), s);
  EXPECT_EQ(Poly_models[s].used, 2);
  EXPECT_EQ(FindPolyModel("Ship.Bof"), s);
  // Stems that agree in their first 30 characters map to one slot.
  int l1 = LoadPolyModel(write("abcdefghijklmnopqrstuvwxyz0123_one.bof", one_box()).c_str(), 0);
  int l2 = LoadPolyModel(write("abcdefghijklmnopqrstuvwxyz0123_two.bof", one_box()).c_str(), 0);
  EXPECT_EQ(l1, l2);

  FreePolyModel(s);  // one use left: the data stay
  EXPECT_EQ(Poly_models[s].used, 1);
  EXPECT_FALSE(Poly_models[s].flags & PMF_NOT_RESIDENT);
  FreePolyModel(s);
  EXPECT_EQ(Poly_models[s].used, 0);
  EXPECT_EQ(FindPolyModel("ship.bof"), -1);
  EXPECT_EQ(LoadPolyModel(dir_.file("missing.bof").c_str(), 0), -1);
  EXPECT_EQ(FindPolyModel("missing.bof"), -1);
}

// The name search finds a model in whatever slot the loader gave it: past slots taken by hand, and
// again from slot 0 once the table is cleared.
TEST_F(PolyModelTest, NamesAreFoundInEverySlotTheLoaderUsed) {
  for (int i = 0; i < MAX_POLY_MODELS - 1; i++) Poly_models[i].used = 1;
  const int last = LoadPolyModel(write("last.bof", one_box()).c_str(), 0);
  EXPECT_EQ(last, MAX_POLY_MODELS - 1);
  EXPECT_EQ(FindPolyModel("LAST.bof"), last);
  EXPECT_EQ(LoadPolyModel(write("last.bof", one_box()).c_str(), 0), last) << "a second load shares the slot";
  FreePolyModel(last);
  FreePolyModel(last);
  for (int i = 0; i < MAX_POLY_MODELS - 1; i++) Poly_models[i].used = 0;
  InitPolyModels();
  const int first = LoadPolyModel(write("first.bof", one_box()).c_str(), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(FindPolyModel("first.bof"), first);
  EXPECT_EQ(FindPolyModel("last.bof"), -1);
}

TEST_F(PolyModelTest, PagingReadsOnFirstUseAndCountsTheFile) {
  std::string path = write("paged.bof", BoxChainModel(2));
  Paged_in_bytes = Paged_in_count = 0;
  int s = LoadPolyModel(path.c_str(), 1);
  ASSERT_GE(s, 0);
  EXPECT_TRUE(Poly_models[s].flags & PMF_NOT_RESIDENT);
  EXPECT_EQ(Poly_models[s].submodel, nullptr);
  EXPECT_EQ(Poly_models[s].new_style, 1);
  float size = 0;
  EXPECT_EQ(PageInPolymodel(s, -1, &size), 1);
  EXPECT_FALSE(Poly_models[s].flags & (PMF_NOT_RESIDENT | PMF_SIZE_COMPUTED));
  EXPECT_EQ(Poly_models[s].n_models, 2);
  EXPECT_EQ(Paged_in_count, 1);
  EXPECT_EQ(Paged_in_bytes, static_cast<int32_t>(WriteBof(BoxChainModel(2)).size()));
  PageInPolymodel(s, 9, &size);
  EXPECT_TRUE(Poly_models[s].flags & PMF_SIZE_COMPUTED);
  // Freeing the data goes back to named; the next use reads the file again.
  FreePolymodelData(s);
  EXPECT_TRUE(Poly_models[s].flags & PMF_NOT_RESIDENT);
  ASSERT_NE(GetPolymodelPointer(s), nullptr);
  EXPECT_EQ(Poly_models[s].n_models, 2);
}

// The counters only feed the load statistics; after more than 2 GiB paged in they wrap instead
// of overflowing.
TEST_F(PolyModelTest, PagingCountersWrapPastTwoGiB) {
  std::string path = write("wrap.bof", BoxChainModel(1));
  const int32_t length = static_cast<int32_t>(WriteBof(BoxChainModel(1)).size());
  Paged_in_bytes = INT32_MAX - 1;
  Paged_in_count = INT32_MAX;
  ASSERT_GE(LoadPolyModel(path.c_str(), 0), 0);
  EXPECT_EQ(Paged_in_bytes,
            static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX) - 1u + static_cast<uint32_t>(length)));
  EXPECT_EQ(Paged_in_count, INT32_MIN);
  Paged_in_bytes = Paged_in_count = 0;
}

TEST_F(PolyModelTest, PagingInAMissingFileIsFatal) {
  int s = LoadPolyModel(dir_.file("gone.bof").c_str(), 1);
  ASSERT_GE(s, 0);
  EXPECT_EXIT(PageInPolymodel(s, -1, nullptr), ::testing::ExitedWithCode(1), "Failed to page in gone.bof.");
}

TEST_F(PolyModelTest, AFailedPageInLeavesTheModelEmptyAndIsNotRetried) {
  std::vector<uint8_t> bad = WriteBof(one_box());
  bad.resize(bad.size() - 10);
  std::string path = write_bytes("bad.bof", bad);
  int s = LoadPolyModel(path.c_str(), 1);
  ASSERT_GE(s, 0);
  EXPECT_EQ(PageInPolymodel(s, 9, nullptr), 0);
  EXPECT_TRUE(Poly_models[s].read_failed);
  // Even once the file is mended, the empty model is not read again on every use, and sizing it
  // does nothing.
  write("bad.bof", one_box());
  Paged_in_count = 0;
  EXPECT_EQ(PageInPolymodel(s, 9, nullptr), 0);
  EXPECT_EQ(Paged_in_count, 0);
  float size = 5;
  EXPECT_EQ(ComputePolyModelSize(s, &size, nullptr, true), 0);
  EXPECT_EQ(size, 5);
}

TEST_F(PolyModelTest, WrongMagicIsFatal) {
  std::vector<uint8_t> bytes = WriteBof(one_box());
  bytes[0] = 'X';
  std::string path = write_bytes("magic.bof", bytes);
  EXPECT_EXIT(LoadPolyModel(path.c_str(), 0), ::testing::ExitedWithCode(1), "Bad ID in model file .*magic.bof!");
}

TEST_F(PolyModelTest, ThirtySubmodelsLoadAndThirtyOneReleaseTheSlot) {
  EXPECT_GE(load(BoxChainModel(30), "thirty.bof"), 0);
  EXPECT_EQ(load(BoxChainModel(31), "thirtyone.bof"), -1);
  EXPECT_EQ(FindPolyModel("thirtyone.bof"), -1);
}

// ---- The reader ----

TEST_F(PolyModelTest, BoxChainGivesExactBoundsSizesAndCentres) {
  int s = load(BoxChainModel(2));
  ASSERT_GE(s, 0);
  poly_model& pm = Poly_models[s];
  expect_vec(pm.mins, -1, -1, -1);
  expect_vec(pm.maxs, 3, 1, 1);
  EXPECT_EQ(pm.submodel[0].num_children, 1);
  EXPECT_EQ(pm.submodel[0].children[0], 1);
  EXPECT_EQ(pm.submodel[1].parent, 0);
  EXPECT_EQ(CountPolyModelFaces(&pm), 12);
  vector centre;
  float size = 0;
  EXPECT_NEAR(ComputePolyModelSize(s, &size, &centre, false), std::sqrt(6.0f) + 0.01f, 1e-4);
  EXPECT_NEAR(size, std::sqrt(6.0f) + 0.01f, 1e-4);
  expect_vec(centre, 1, 0, 0);
  EXPECT_NEAR(ComputePolyModelSize(s, nullptr, nullptr, false), std::sqrt(11.0f) + 0.01f, 1e-4);

  // Powerups: twice the radius about the origin in both size fields.
  float r = 0;
  EXPECT_NEAR(ComputePolyModelSizeForObjType(7, s, &r), 2 * (std::sqrt(11.0f) + 0.01f), 1e-4);
  EXPECT_NEAR(r, 2 * (std::sqrt(11.0f) + 0.01f), 1e-4);
  EXPECT_NEAR(pm.wall_size, r, 1e-4);
  EXPECT_NEAR(pm.anim_size, r, 1e-4);
  EXPECT_TRUE(pm.flags & PMF_SIZE_COMPUTED);
  // Player ships: the rest pose about its centre; the animated size shrunk to 0.8, about 0.
  ComputePolyModelSizeForObjType(4, s, &r);
  EXPECT_NEAR(pm.wall_size, std::sqrt(6.0f) + 0.01f, 1e-4);
  expect_vec(pm.wall_size_offset, 1, 0, 0);
  EXPECT_NEAR(pm.anim_size, 0.8f * (std::sqrt(6.0f) + 0.01f), 1e-4);
  expect_vec(pm.anim_size_offset, 0, 0, 0);
}

TEST_F(PolyModelTest, ChunksAreReadIntoTheModel) {
  BofModel m = BoxChainModel(2);
  m.version = 2100;
  m.submodels[1].parent = 1;  // names itself: a root
  m.submodels[1].name = "";
  m.submodels[0].faces[0].texture = -1;
  m.submodels[0].faces[0].rgb[0] = 0x12;
  m.submodels[0].faces[0].rgb[1] = 0x34;
  m.submodels[0].faces[0].rgb[2] = 0x56;
  m.submodels[0].faces[1].texture = 0;
  m.textures = {"nowhere"};
  m.guns = {{0, {1, 2, 3}, {0, 0, 1}}, {1, {4, 5, 6}, {1, 0, 0}}};
  m.ground_planes = {{1, {0, -1, 0}, {0, -1, 0}}};
  m.attach_points = {{0, {0, 0, 1}, {0, 0, 1}}};
  m.attach_ups = {{0, 1, 0}};
  m.batteries = {{{0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, {}}};
  m.extra_chunks = {{"ZZZZ", {1, 2, 3, 4, 5}}};
  int s = load(m);
  ASSERT_GE(s, 0);
  poly_model& pm = Poly_models[s];
  EXPECT_EQ(pm.submodel[1].parent, -1);
  EXPECT_STREQ(pm.submodel[1].name, "unknown object name");
  EXPECT_STREQ(pm.submodel[0].name, "box0");
  EXPECT_EQ(pm.submodel[0].faces[0].color, 0x123456u);
  EXPECT_EQ(pm.submodel[0].faces[0].texnum, -1);
  EXPECT_EQ(pm.submodel[0].faces[1].texnum, 0);
  EXPECT_EQ(pm.n_textures, 1);
  EXPECT_EQ(pm.textures[0], 0);  // resolves to nothing: texture 0
  ASSERT_EQ(pm.n_guns, 2);
  EXPECT_EQ(pm.gun_slots[1].parent, 1);
  expect_vec(pm.gun_slots[1].pnt, 4, 5, 6);
  ASSERT_EQ(pm.n_ground, 1);
  ASSERT_EQ(pm.n_attach, 1);
  EXPECT_EQ(pm.attach_slots[0].up_valid, 1);
  expect_vec(pm.attach_slots[0].up, 0, 1, 0);
  ASSERT_EQ(pm.num_wbs, 1);
  EXPECT_EQ(pm.poly_wb[0].num_gps, 8);  // ten listed, the first eight kept
  EXPECT_EQ(pm.poly_wb[0].gp_index[7], 1);
  // Face boxes from the corners' vertices.
  expect_vec(pm.submodel[0].face_min[0], -1, -1, -1);
  expect_vec(pm.submodel[0].face_max[0], 1, 1, -1);
  EXPECT_EQ(pm.submodel[0].faces[2].nverts, 4);
  EXPECT_EQ(pm.submodel[0].faces[2].vertnums[3], 1);
}

TEST_F(PolyModelTest, TexturesResolveByBitmapOrTextureNameAndRemapLater) {
  BofModel m = one_box();
  m.textures = {"glass", "later"};
  int glass = AllocateTextureSlot();
  snprintf(Textures[glass].name, TEXTURE_NAME_LEN, "glass");
  Textures[glass].opacity = 0.5f;
  int s = load(m);
  ASSERT_GE(s, 0);
  EXPECT_EQ(Poly_models[s].textures[0], glass);
  EXPECT_EQ(Poly_models[s].textures[1], 0);
  EXPECT_TRUE(Poly_models[s].flags & PMF_ALPHA);
  int later = AllocateTextureSlot();
  snprintf(Textures[later].name, TEXTURE_NAME_LEN, "LATER");
  RemapPolyModels();
  EXPECT_EQ(Poly_models[s].textures[1], later);
  // A file whose texture list no longer matches the model is refused.
  m.textures = {"glass"};
  write("m.bof", m);
  EXPECT_EQ(RemapPolyModelTextures(s), 0);
}

TEST_F(PolyModelTest, AttachNormalsThatDoNotMatchAreNotValid) {
  BofModel m = one_box();
  m.attach_points = {{0, {}, {}}, {0, {}, {}}};
  m.attach_ups = {{0, 1, 0}};
  int s = load(m);
  ASSERT_GE(s, 0);
  EXPECT_EQ(Poly_models[s].attach_slots[0].up_valid, 0);
  EXPECT_EQ(Poly_models[s].attach_slots[1].up_valid, 0);
}

TEST_F(PolyModelTest, VertexAlphaAndFacingSubmodels) {
  BofModel m = one_box();
  m.submodels[0].alphas = {1, 1, 0.5f};
  m.submodels[0].properties = "$facing";
  int s = load(m);
  ASSERT_GE(s, 0);
  EXPECT_TRUE(Poly_models[s].flags & PMF_ALPHA);
  EXPECT_TRUE(Poly_models[s].flags & PMF_FACING);
  EXPECT_NEAR(Poly_models[s].submodel[0].rad, 1.0f, 1e-4);  // half the root of a 2 x 2 face
  m.submodels[0].properties = "$glow=1,0,0,3";
  s = load(m, "glow.bof");
  ASSERT_GE(s, 0);
  ASSERT_NE(Poly_models[s].submodel[0].glow, nullptr);
  vector n = Poly_models[s].submodel[0].glow->normal;
  EXPECT_NEAR(std::fabs(n.z), 1.0f, 1e-4);
}

// A model is translucent when any vertex alpha is below 0.99, wherever that vertex lies in the
// block (the copy takes sixteen, then four, then one at a time); 0.99 itself is opaque.
TEST_F(PolyModelTest, TranslucencyIsFoundAtEveryVertexOfTheAlphaBlock) {
  constexpr int kVerts = 23;
  for (int at = -1; at < kVerts; at++) {
    for (float low : {0.5f, 0.99f}) {
      SCOPED_TRACE("vertex " + std::to_string(at) + " alpha " + std::to_string(low));
      BofModel m = ks_test::GridModel(kVerts, 10);
      m.submodels[0].alphas.assign(kVerts, 1.0f);
      if (at >= 0) m.submodels[0].alphas[static_cast<size_t>(at)] = low;
      int s = load(m, "a" + std::to_string(at) + (low < 0.9f ? "l" : "h") + ".bof");
      ASSERT_GE(s, 0);
      EXPECT_EQ((Poly_models[s].flags & PMF_ALPHA) != 0, at >= 0 && low < 0.99f);
      EXPECT_EQ(Poly_models[s].submodel[0].alpha[at < 0 ? 0 : at], at < 0 ? 1.0f : low);
    }
  }
}

// The reader fills its blocks whole rather than clearing them first: a submodel of no vertices
// or faces keeps its sentinel box, a file before vertex alphas gives every vertex alpha 1, and
// every face has the corner numbers and texture coordinates its file gives.
TEST_F(PolyModelTest, BlocksAreFilledWhole) {
  BofModel m = one_box();
  m.version = 2200;
  BofSubmodel empty;
  empty.name = "empty";
  m.submodels.push_back(empty);
  int s = load(m);
  ASSERT_GE(s, 0);
  const poly_submodel& box = Poly_models[s].submodel[0];
  for (int i = 0; i < box.nverts; i++) EXPECT_EQ(box.alpha[i], 1.0f) << i;
  EXPECT_FALSE(Poly_models[s].flags & PMF_ALPHA);
  const poly_submodel& none = Poly_models[s].submodel[1];
  EXPECT_EQ(none.nverts, 0);
  EXPECT_EQ(none.num_faces, 0);
  expect_vec(none.min, 90000, 90000, 90000);
  expect_vec(none.max, -90000, -90000, -90000);

  BofModel other = one_box();
  for (BofFace& f : other.submodels[0].faces) f.corners = {{0, 0.25f, 0.75f}, {1, 0.5f, 0.5f}, {2, 1, 0}};
  s = load(other, "other.bof");
  ASSERT_GE(s, 0);
  const poly_submodel& sm = Poly_models[s].submodel[0];
  for (int f = 0; f < sm.num_faces; f++) {
    SCOPED_TRACE(f);
    ASSERT_EQ(sm.faces[f].nverts, 3);
    EXPECT_EQ(sm.faces[f].vertnums[2], 2);
    EXPECT_EQ(sm.faces[f].u[0], 0.25f);
    EXPECT_EQ(sm.faces[f].v[0], 0.75f);
  }
}

// Files that must be refused, each a small change to a valid model.
TEST_F(PolyModelTest, MalformedFilesMakeTheModelBad) {
  struct Case {
    const char* what;
    void (*change)(BofModel&);
  } cases[] = {
      {"parent out of range", [](BofModel& m) { m.submodels[1].parent = 7; }},
      {"corner vertex past the end", [](BofModel& m) { m.submodels[0].faces[0].corners[0].vertex = 8; }},
      {"negative corner vertex", [](BofModel& m) { m.submodels[0].faces[0].corners[0].vertex = -1; }},
      {"too many corners", [](BofModel& m) { m.submodels[0].faces[0].corners.assign(101, BofCorner{}); }},
      {"texture past the list", [](BofModel& m) { m.submodels[0].faces[0].texture = 3; }},
      {"gun on a missing submodel",
       [](BofModel& m) {
         m.guns = {{5, {}, {}}};
       }},
      {"battery gun past the guns",
       [](BofModel& m) {
         m.batteries = {{{2}, {}}};
       }},
      {"battery turret past the submodels",
       [](BofModel& m) {
         m.batteries = {{{}, {9}}};
       }},
      {"parents in a loop",
       [](BofModel& m) {
         m.submodels[0].parent = 1;
         m.submodels[1].parent = 0;
       }},
      {"submodel name too long", [](BofModel& m) { m.submodels[0].name.assign(36, 'n'); }},
      {"too many textures", [](BofModel& m) { m.textures.assign(39, "t"); }},
      {"negative chunk length",
       [](BofModel& m) {
         m.extra_chunks = {{"ZZZZ", {}}};
       }},
      {"frame span past the limit",
       [](BofModel& m) {
         m.version = 2300;
         m.submodels[0].rot_keys = {{0, {0, 0, 1}, 0}, {10, {0, 0, 1}, 100}};
         m.submodels[0].rot_last = MAX_MODEL_FRAME + 1;
       }},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BofModel m = BoxChainModel(2);
    c.change(m);
    std::vector<uint8_t> bytes = WriteBof(m);
    if (std::string(c.what) == "negative chunk length") {
      // The unknown chunk at the end claims more bytes than the file holds, then less than none.
      bytes[bytes.size() - 4] = 0xFF;
      bytes[bytes.size() - 3] = 0xFF;
      bytes[bytes.size() - 2] = 0xFF;
      bytes[bytes.size() - 1] = 0xFF;
    }
    std::string name = "bad" + std::to_string(i++) + ".bof";
    EXPECT_EQ(LoadPolyModel(write_bytes(name, bytes).c_str(), 0), -1);
    int slot = FindPolyModel(name.c_str());
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(Poly_models[slot].flags & PMF_NOT_RESIDENT);
    EXPECT_EQ(Poly_models[slot].submodel, nullptr);
  }
}

// Each face's box spans its corners' vertices whatever their order (a face of no corners keeps
// an empty box at the origin), and the first faulty corner of a face names the fault.
TEST_F(PolyModelTest, FaceBoxesAndTheFirstFaultyCorner) {
  BofModel m;
  BofSubmodel s;
  s.verts = {{3, -1, 2}, {-4, 5, 0.5f}, {0, 0, -7}, {1, 9, 1}, {-0.0f, 0, 0}, {2, -3, 4}};
  s.faces.resize(4);
  s.faces[0].corners = {{2}, {0}, {1}};
  s.faces[1].corners = {{5}, {3}, {4}, {1}};
  s.faces[2].corners = {};
  s.faces[3].corners = {{4}, {0}, {5}, {2}, {3}};
  m.submodels.push_back(s);
  const int slot = load(m);
  ASSERT_GE(slot, 0);
  const poly_submodel& sm = Poly_models[slot].submodel[0];
  for (int f = 0; f < 4; f++) {
    SCOPED_TRACE(f);
    vector lo = {0, 0, 0}, hi = {0, 0, 0};
    for (size_t k = 0; k < s.faces[f].corners.size(); k++) {
      const BofVec& v = s.verts[static_cast<size_t>(s.faces[f].corners[k].vertex)];
      if (k == 0 || v.x < lo.x) lo.x = v.x;
      if (k == 0 || v.y < lo.y) lo.y = v.y;
      if (k == 0 || v.z < lo.z) lo.z = v.z;
      if (k == 0 || v.x > hi.x) hi.x = v.x;
      if (k == 0 || v.y > hi.y) hi.y = v.y;
      if (k == 0 || v.z > hi.z) hi.z = v.z;
    }
    expect_vec(sm.face_min[f], lo.x, lo.y, lo.z);
    expect_vec(sm.face_max[f], hi.x, hi.y, hi.z);
  }

  expect_refusals(
      m, "corner",
      {
          {"coordinate before a missing vertex",
           [](BofModel& b, float bad) {
             b.submodels[0].faces[3].corners[1].v = bad;
             b.submodels[0].faces[3].corners[3].vertex = 6;
           },
           "texture coordinate not finite"},
          {"missing vertex before a coordinate",
           [](BofModel& b, float bad) {
             b.submodels[0].faces[1].corners[0].vertex = -2;
             b.submodels[0].faces[1].corners[2].u = bad;
           },
           "face corner names a vertex that does not exist"},
          {"one bad coordinate in the last corner",
           [](BofModel& b, float bad) { b.submodels[0].faces[3].corners[4].u = bad; }, "texture coordinate not finite"},
      });
}

// The reader's blocks against a plain reading of the same faces, bit for bit: every corner's
// vertex, u and v, each face's normal, texture, colour and box, and the submodel's box. Coordinates
// come from a small set with 0 and -0 and repeated values, so that the boxes meet ties whose sign
// only the order of the comparisons decides (each side moves to a point strictly beyond it).
TEST_F(PolyModelTest, FacesAndBoxesMatchAPlainReadingBitForBit) {
  const float values[] = {0.0f, -0.0f, 1.5f, -1.5f, 3.0f, -0.0f, 0.0f, 1e-3f};
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  for (int version : {2300, 1900}) {
    SCOPED_TRACE(version);
    BofModel m;
    m.version = version;
    m.textures = {"grid.ogf"};
    BofSubmodel s;
    for (int i = 0; i < 301; i++)  // an odd count: the vectorised checks have a tail
      s.verts.push_back({values[next() % 8], values[next() % 8], values[next() % 8]});
    for (int i = 0; i < 500; i++) {
      BofFace f;
      f.normal = {values[next() % 8], 1, values[next() % 8]};
      f.texture = next() % 3 ? 0 : -1;
      f.rgb[0] = static_cast<uint8_t>(next()), f.rgb[1] = static_cast<uint8_t>(i), f.rgb[2] = 7;
      const int corners = static_cast<int>(next() % 7);  // 0 to 6
      for (int k = 0; k < corners; k++)
        f.corners.push_back({static_cast<int32_t>(next() % s.verts.size()), values[next() % 8], values[next() % 8]});
      s.faces.push_back(f);
    }
    m.submodels.push_back(s);
    const int slot = load(m, "plain" + std::to_string(version) + ".bof");
    ASSERT_GE(slot, 0);
    const poly_submodel& sm = Poly_models[slot].submodel[0];
    auto same = same_bits;
    auto grow = grow_plain;
    BofVec lo{90000, 90000, 90000}, hi{-90000, -90000, -90000};
    for (const BofVec& p : s.verts) grow(lo, hi, p);
    EXPECT_TRUE(same(sm.min, lo) && same(sm.max, hi));
    ASSERT_EQ(sm.num_faces, 500);
    expect_faces_read_plainly(s, sm);
  }
}

// Faces in runs of one layout (three or four corners, textured or coloured), the runs of every
// length and broken by faces of other shapes, a textured flag other than 1, and the last run ending
// with the file: the same records, corners and boxes as a plain reading, bit for bit. Faults inside
// a run, and in a large vertex block's groups of four and its tail, are named as before.
TEST_F(PolyModelTest, FaceRunsMatchAPlainReadingBitForBit) {
  const float values[] = {0.0f, -0.0f, 1.5f, -1.5f, 3.0f, -0.0f, 0.0f, 1e-3f};
  uint32_t seed = 4242;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  const BofVec marked_normal{0.125f, 7.0f, 0.375f};  // found in the file to change its textured flag
  BofSubmodel s;
  for (int i = 0; i < 301; i++) s.verts.push_back({values[next() % 8], values[next() % 8], values[next() % 8]});
  auto face = [&](int corners, bool textured) {
    BofFace f;
    f.normal = {values[next() % 8], 1, values[next() % 8]};
    f.texture = textured ? static_cast<int32_t>(next() % 2) : -1;
    f.rgb[0] = static_cast<uint8_t>(next()), f.rgb[1] = static_cast<uint8_t>(next()), f.rgb[2] = 7;
    for (int k = 0; k < corners; k++)
      f.corners.push_back({static_cast<int32_t>(next() % s.verts.size()), values[next() % 8], values[next() % 8]});
    return f;
  };
  const int run_lengths[] = {1, 2, 3, 7, 40, 100, 5};
  for (int round = 0; round < 3; round++)
    for (int layout = 0; layout < 4; layout++) {
      const int corners = 3 + layout % 2;
      const bool textured = layout < 2;
      for (int i = 0; i < run_lengths[(round * 4 + layout) % 7]; i++) s.faces.push_back(face(corners, textured));
      if (layout == 1) s.faces.push_back(face(static_cast<int>(next() % 3), true));  // 0 to 2 corners
      if (layout == 2) s.faces.push_back(face(5 + static_cast<int>(next() % 2), next() % 2 != 0));
    }
  s.faces[30].normal = marked_normal;
  // The last faces end with the file: a run there reads its last corners from the end of the bytes.
  for (int i = 0; i < 60; i++) s.faces.push_back(face(3, false));
  for (int version : {2300, 1900}) {
    SCOPED_TRACE(version);
    BofModel m;
    m.version = version;
    m.textures = {"grid.ogf", "grid.ogf"};
    m.submodels.push_back(s);
    std::vector<uint8_t> bytes = WriteBof(m);
    // Face 30 is textured (a run's faces all have the flag 1): it has the flag 2.
    ASSERT_GE(s.faces[30].texture, 0);
    int marked = 0;
    for (size_t at = 0; at + 20 <= bytes.size(); at++) {
      if (memcmp(&bytes[at], &marked_normal, 12) != 0) continue;
      const int32_t two = 2;
      memcpy(&bytes[at + 16], &two, 4);
      marked++;
    }
    ASSERT_EQ(marked, 1);
    const std::string name = "runs" + std::to_string(version) + ".bof";
    const int slot = LoadPolyModel(write_bytes(name, bytes).c_str(), 0);
    ASSERT_GE(slot, 0);
    const poly_submodel& sm = Poly_models[slot].submodel[0];
    BofVec lo{90000, 90000, 90000}, hi{-90000, -90000, -90000};
    for (const BofVec& p : s.verts) grow_plain(lo, hi, p);
    EXPECT_TRUE(same_bits(sm.min, lo) && same_bits(sm.max, hi));
    ASSERT_EQ(sm.num_faces, static_cast<int>(s.faces.size()));
    expect_faces_read_plainly(s, sm);

    // Faces 15 to 54 are a run of textured triangles, 55 to 154 of textured quadrilaterals.
    expect_refusals(
        m, "run" + std::to_string(version) + "_",
        {
            {"a missing vertex inside a run",
             [](BofModel& b, float) { b.submodels[0].faces[50].corners[2].vertex = 301; },
             "face corner names a vertex that does not exist"},
            {"a coordinate inside a run", [](BofModel& b, float bad) { b.submodels[0].faces[70].corners[1].v = bad; },
             "texture coordinate not finite"},
            {"a normal inside a run",
             [](BofModel& b, float bad) {
               b.submodels[0].faces[80].normal = {0, 0, bad};
             },
             "face normal not finite"},
            {"a texture past the limit inside a run",
             [](BofModel& b, float) { b.submodels[0].faces[90].texture = MAX_MODEL_TEXTURES; }, "bad face"},
            {"a bad corner, then a bad normal further on",
             [](BofModel& b, float bad) {
               b.submodels[0].faces[20].corners[0].vertex = -1;
               b.submodels[0].faces[95].normal = {bad, 0, 0};
             },
             "face normal not finite"},
            {"a vertex in the block's groups of four",
             [](BofModel& b, float bad) { b.submodels[0].verts[150].y = bad; }, "vertex not finite"},
            {"a vertex in the block's tail", [](BofModel& b, float bad) { b.submodels[0].verts[300].z = bad; },
             "vertex not finite"},
            {"a bad corner in the last face of the file",
             [](BofModel& b, float) { b.submodels[0].faces.back().corners[2].vertex = 400; },
             "face corner names a vertex that does not exist"},
        });
  }
}

// Boxes whose sides end at 0: which of 0 and -0 a side keeps is decided by the order of the
// points (the first point at 0 moves it there; none moves it on), in submodels of a few points and
// of many, and with the zero signs in every order.
TEST_F(PolyModelTest, BoxSidesEndingAtZeroKeepTheSignOfTheFirstPointThere) {
  const float nonneg[] = {0.0f, -0.0f, 1.5f, 0.25f}, nonpos[] = {-0.0f, 0.0f, -2.0f, -0.5f};
  uint32_t seed = 777;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  int n = 0;
  for (int count : {3, 8, 9, 64, 301}) {
    for (int round = 0; round < 4; round++) {
      SCOPED_TRACE(testing::Message() << count << " points, round " << round);
      BofModel m;
      BofSubmodel s;
      // x at or above 0, y at or below 0, z at 0 alone; one round puts the first zero late.
      for (int i = 0; i < count; i++) {
        BofVec p{nonneg[next() % 4], nonpos[next() % 4], next() % 2 ? 0.0f : -0.0f};
        if (round == 3 && i < count - 1) p = {1.5f, -2.0f, 1.0f};
        s.verts.push_back(p);
      }
      BofFace f;
      f.corners = {{0}, {count - 1}, {count / 2}};
      s.faces.push_back(f);
      m.submodels.push_back(s);
      const int slot = load(m, "zero" + std::to_string(n++) + ".bof");
      ASSERT_GE(slot, 0);
      BofVec lo{90000, 90000, 90000}, hi{-90000, -90000, -90000};
      for (const BofVec& p : s.verts) grow_plain(lo, hi, p);
      const poly_submodel& sm = Poly_models[slot].submodel[0];
      EXPECT_TRUE(same_bits(sm.min, lo)) << sm.min.x << " " << sm.min.y << " " << sm.min.z;
      EXPECT_TRUE(same_bits(sm.max, hi)) << sm.max.x << " " << sm.max.y << " " << sm.max.z;
    }
  }
}

// Faces are named by the first fault in the order of the reading: every face's head before any
// face's corners, so a bad head after a bad corner is the one named. Faces that run past the end
// their chunk's header gives (the bytes are there) are read all the same, to the same records.
TEST_F(PolyModelTest, FaceFaultsAreNamedInOrderAndFacesPastTheirChunkStillRead) {
  BofModel m;
  m.textures = {"grid.ogf"};
  BofSubmodel s;
  for (int i = 0; i < 12; i++) s.verts.push_back({static_cast<float>(i), static_cast<float>(i % 3), -1.0f * i});
  for (int i = 0; i < 40; i++) {
    BofFace f;
    f.texture = i % 3 ? 0 : -1;
    f.rgb[0] = static_cast<uint8_t>(i);
    for (int k = 0; k < 3 + i % 4; k++) f.corners.push_back({(i + k * 5) % 12, 0.5f * k, -0.25f * i});
    s.faces.push_back(f);
  }
  m.submodels.push_back(s);
  m.submodels.push_back(s);
  m.submodels[1].parent = 0;

  expect_refusals(m, "order",
                  {
                      {"bad corner, then a bad corner count",
                       [](BofModel& b, float) {
                         b.submodels[0].faces[2].corners[1].vertex = 12;
                         b.submodels[0].faces[30].corners.assign(101, BofCorner{});
                       },
                       "bad face"},
                      {"bad coordinate, then a normal not finite",
                       [](BofModel& b, float bad) {
                         b.submodels[0].faces[0].corners[0].u = bad;
                         b.submodels[0].faces[39].normal = {0, bad, 1};
                       },
                       "face normal not finite"},
                      {"bad texture in the second submodel after a bad corner in the first",
                       [](BofModel& b, float) {
                         b.submodels[0].faces[5].corners[0].vertex = -1;
                         b.submodels[1].faces[7].texture = MAX_MODEL_TEXTURES;
                       },
                       "face corner names a vertex that does not exist"},
                      {"a bad corner in the last face",
                       [](BofModel& b, float) { b.submodels[1].faces[39].corners.back().vertex = 40; },
                       "face corner names a vertex that does not exist"},
                  });

  // The same model with each submodel chunk's length cut short by 30 bytes.
  const int whole = load(m, "whole.bof");
  ASSERT_GE(whole, 0);
  std::vector<uint8_t> bytes = WriteBof(m);
  int cut = 0;
  for (size_t at = 0; at + 8 <= bytes.size(); at++) {
    if (memcmp(&bytes[at], "SOBJ", 4) != 0) continue;
    int32_t len;
    memcpy(&len, &bytes[at + 4], 4);
    len -= 30;
    memcpy(&bytes[at + 4], &len, 4);
    cut++;
  }
  ASSERT_EQ(cut, 2);
  const int short_chunks = LoadPolyModel(write_bytes("short.bof", bytes).c_str(), 0);
  ASSERT_GE(short_chunks, 0);
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  for (int sub = 0; sub < 2; sub++) {
    const poly_submodel& a = Poly_models[whole].submodel[sub];
    const poly_submodel& b = Poly_models[short_chunks].submodel[sub];
    ASSERT_EQ(a.num_faces, b.num_faces);
    for (int f = 0; f < a.num_faces; f++) {
      SCOPED_TRACE(f);
      const poly_face &fa = a.faces[f], &fb = b.faces[f];
      ASSERT_EQ(fa.nverts, fb.nverts);
      EXPECT_EQ(fa.texnum, fb.texnum);
      EXPECT_EQ(fa.color, fb.color);
      EXPECT_EQ(bits(a.face_min[f].x), bits(b.face_min[f].x));
      EXPECT_EQ(bits(a.face_max[f].z), bits(b.face_max[f].z));
      for (int k = 0; k < fa.nverts; k++) {
        EXPECT_EQ(fa.vertnums[k], fb.vertnums[k]);
        EXPECT_EQ(bits(fa.u[k]), bits(fb.u[k]));
        EXPECT_EQ(bits(fa.v[k]), bits(fb.v[k]));
      }
    }
  }
}

TEST_F(PolyModelTest, NonFiniteGeometryRefusesTheModelNamingTheField) {
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    const char* field;  // as the refusal names it
    void (*change)(BofModel&, float nan, float inf);
  } cases[] = {
      {"model radius", [](BofModel& m, float nan, float) { m.radius = nan; }},
      {"submodel radius", [](BofModel& m, float, float inf) { m.submodels[1].radius = inf; }},
      {"submodel offset",
       [](BofModel& m, float, float inf) {
         m.submodels[1].offset = {0, inf, 0};
       }},
      {"submodel rotation axis",
       [](BofModel& m, float nan, float) {
         m.submodels[0].axis = {nan, 0, 1};
       }},
      {"vertex",
       [](BofModel& m, float nan, float inf) {
         m.submodels[1].verts[3] = {nan, inf, -inf};
       }},
      {"vertex normal",
       [](BofModel& m, float, float inf) {
         m.submodels[0].normals.assign(m.submodels[0].verts.size(), {0, 0, 1});
         m.submodels[0].normals[5] = {-inf, 0, 0};
       }},
      {"face normal",
       [](BofModel& m, float nan, float) {
         m.submodels[0].faces[2].normal = {nan, nan, nan};
       }},
      {"texture coordinate", [](BofModel& m, float nan, float) { m.submodels[1].faces[4].corners[2].u = nan; }},
      {"rotation key axis",
       [](BofModel& m, float nan, float) {
         m.submodels[1].rot_keys = {{0, {0, 0, 1}, 0}, {10, {0, nan, 1}, 0x4000}};
         m.submodels[1].rot_last = 10;
       }},
      {"position key",
       [](BofModel& m, float, float inf) {
         m.submodels[0].pos_keys = {{0, {}}, {10, {inf, 0, 0}}};
         m.submodels[0].pos_last = 10;
       }},
  };
  Log_threshold = KS_LOG_ERROR;
  int i = 0;
  for (int version : {2300, 1900}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.field) + " version " + std::to_string(version));
      BofModel m = BoxChainModel(2);
      m.version = version;
      c.change(m, nan, inf);
      const std::string name = "nonfinite" + std::to_string(i++) + ".bof";
      OutputCapture out;
      EXPECT_EQ(load(m, name), -1);
      EXPECT_NE(out.text().find("Bad model file " + name + ": " + c.field + " not finite."), std::string::npos)
          << out.text();
      int slot = FindPolyModel(name.c_str());
      ASSERT_GE(slot, 0);
      EXPECT_TRUE(Poly_models[slot].flags & PMF_NOT_RESIDENT);
      EXPECT_EQ(Poly_models[slot].submodel, nullptr);
    }
  }
  // Vertex alphas, stored from version 2300 on.
  BofModel alpha = BoxChainModel(2);
  alpha.submodels[1].alphas.assign(alpha.submodels[1].verts.size(), 1.0f);
  alpha.submodels[1].alphas[6] = inf;
  {
    OutputCapture out;
    EXPECT_EQ(load(alpha, "alpha.bof"), -1);
    EXPECT_NE(out.text().find("Bad model file alpha.bof: vertex alpha not finite."), std::string::npos) << out.text();
  }
  // A facing submodel sized from its first face: finite corners whose area passes the float range.
  BofModel facing = BoxChainModel(2);
  facing.submodels[1].properties = "$facing";
  for (BofVec& v : facing.submodels[1].verts) v = {v.x * 3e19f, v.y * 3e19f, v.z * 3e19f};
  {
    OutputCapture out;
    EXPECT_EQ(load(facing, "facing.bof"), -1);
    EXPECT_NE(out.text().find("Bad model file facing.bof: facing submodel size not finite."), std::string::npos)
        << out.text();
  }
  // The same numbers finite load.
  BofModel fine = BoxChainModel(2);
  fine.submodels[1].rot_keys = {{0, {0, 0, 1}, 0}, {10, {0, 1, 1}, 0x4000}};
  fine.submodels[1].rot_last = 10;
  EXPECT_GE(load(fine, "finite.bof"), 0);
}

TEST_F(PolyModelTest, SubmodelBeforeHeaderIsRefused) {
  BofModel m = one_box();
  std::vector<uint8_t> bytes = WriteBof(m);
  // Swap the header chunk's id with a name no reader knows: the submodel then comes first.
  bytes[8] = 'X';
  EXPECT_EQ(LoadPolyModel(write_bytes("order.bof", bytes).c_str(), 0), -1);
}

// ---- Property keywords ----

TEST(SubmodelProperties, KeywordsSetFlagsAndValues) {
  struct Case {
    const char* text;
    uint32_t flags;
    float rps, fov, third;
  } cases[] = {
      {"$rotate=5", SOF_ROTATE, 0.2f, 0, 0},
      {"$rotate=20", SOF_ROTATE, 0.05f, 0, 0},
      {"$rotate=0", 0, 0, 0, 0},
      {"$rotate=-1", 0, 0, 0, 0},
      {"$rotate=25", 0, 0, 0, 0},
      {"$rotate=4 $shell", SOF_ROTATE, 0.25f, 0, 0},
      {"$SHELL", SOF_SHELL, 0, 0, 0},
      {"$shellfish", SOF_SHELL, 0, 0, 0},
      {"$jitter=3", SOF_JITTER, 0, 0, 0},
      {"$facing", SOF_FACING, 0, 0, 0},
      {"$frontface", SOF_FRONTFACE, 0, 0, 0},
      {"$fov=90,2,3", SOF_TURRET, 0.5f, 0.125f, 3},
      {"$fov=400,70,20", SOF_TURRET, 1, 1 / 720.0f, 10},
      {"$fov=90,0,3", SOF_TURRET, 1, 0.125f, 3},  // a zero turn time counts as 1
      {"$fov=", SOF_TURRET, 1, 0, 0},
      {"$monitor01", 0x10, 0, 0, 0},
      {"$Monitor08", 0x800, 0, 0, 0},
      {"$monitor09", 0, 0, 0, 0},
      {"$viewer", SOF_VIEWER, 0, 0, 0},
      {"$viewers", 0, 0, 0, 0},
      {"$layer", SOF_LAYER, 0, 0, 0},
      {"$custom", SOF_CUSTOM, 0, 0, 0},
      {"$x", 0, 0, 0, 0},
      {"$unknown", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    poly_submodel sm{};
    ProcessSubmodelProperties(&sm, c.text);
    EXPECT_EQ(sm.flags, c.flags);
    EXPECT_NEAR(sm.rps, c.rps, 1e-6);
    EXPECT_NEAR(sm.fov, c.fov, 1e-6);
    EXPECT_NEAR(sm.think_interval, c.third, 1e-6);
  }
  poly_submodel sm{};
  ProcessSubmodelProperties(&sm, "$glow=1, 0.5, 0, 4");
  ASSERT_NE(sm.glow, nullptr);
  EXPECT_EQ(sm.flags, SOF_GLOW);
  EXPECT_FLOAT_EQ(sm.glow->r, 1);
  EXPECT_FLOAT_EQ(sm.glow->g, 0.5f);
  EXPECT_FLOAT_EQ(sm.glow->b, 0);
  EXPECT_FLOAT_EQ(sm.glow->size, 4);
  ProcessSubmodelProperties(&sm, "$thruster=0.25");  // the same record; missing numbers are 0
  EXPECT_EQ(sm.flags, SOF_GLOW | SOF_THRUSTER);
  EXPECT_FLOAT_EQ(sm.glow->r, 0.25f);
  EXPECT_FLOAT_EQ(sm.glow->size, 0);
  delete sm.glow;
}

// ---- Posing ----

// One submodel with three rotation keys about z (0, a quarter, a quarter: 0, 90 and 180 degrees
// accumulated) and three position keys along x.
BofModel keyed_model(int version) {
  BofModel m = BoxChainModel(1);
  m.version = version;
  BofSubmodel& s = m.submodels[0];
  s.rot_keys = {{0, {0, 0, 1}, 0}, {10, {0, 0, 1}, 0x4000}, {20, {0, 0, 1}, 0x4000}};
  s.pos_keys = {{0, {0, 0, 0}}, {10, {10, 0, 0}}, {20, {30, 0, 0}}};
  s.rot_first = s.pos_first = 0;
  s.rot_last = s.pos_last = 20;
  return m;
}

TEST_F(PolyModelTest, UntimedKeysPoseAtChosenTimes) {
  int s = load(keyed_model(2100));
  ASSERT_GE(s, 0);
  poly_model& pm = Poly_models[s];
  EXPECT_EQ(pm.max_keys, 3);
  EXPECT_FLOAT_EQ(ModelFrameToTime(s, 1.5f), 0.5f);
  matrix quarter, half;
  vector z{0, 0, 1};
  MatrixFromAxisAngle(&quarter, 0x4000, &z);
  MatrixFromAxisAngle(&half, 0x8000, &z);
  struct Case {
    float t;
    float x;            // position offset
    const matrix* rot;  // null: identity
  } cases[] = {{0, 0, nullptr},      {0.25f, 5, nullptr}, {0.5f, 10, &quarter},
               {0.75f, 20, nullptr}, {1, 30, &half},      {7, 30, &half}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    float times[MAX_SUBOBJECTS] = {c.t};
    SetModelAnglesAndPositions(&pm, times, 0xFFFFFFFFu);
    expect_vec(pm.submodel[0].mod_pos, c.x, 0, 0);
    if (c.rot) expect_matrix(posed(pm.submodel[0]), *c.rot);
  }
  // No times: the rest pose.
  SetModelAnglesAndPositions(&pm, nullptr, 0xFFFFFFFFu);
  expect_vec(pm.submodel[0].mod_pos, 0, 0, 0);
  EXPECT_EQ(pm.submodel[0].angs.b, 0);
}

TEST_F(PolyModelTest, TimedKeysPoseByFrame) {
  int s = load(keyed_model(2300));
  ASSERT_GE(s, 0);
  poly_model& pm = Poly_models[s];
  EXPECT_EQ(pm.frame_max, 20);
  struct Case {
    float frame;
    float x;
  } cases[] = {{-5, 0}, {0, 0}, {5, 5}, {10, 10}, {15, 20}, {20, 30}, {99, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    float times[MAX_SUBOBJECTS];
    ComputeModelSubmodelTimes(c.frame, times, &pm);
    SetModelAnglesAndPositions(&pm, times, 0xFFFFFFFFu);
    expect_vec(pm.submodel[0].mod_pos, c.x, 0, 0);
  }
  // A frame exactly on a key takes that key without blending.
  matrix quarter;
  vector z{0, 0, 1};
  MatrixFromAxisAngle(&quarter, 0x4000, &z);
  float times[MAX_SUBOBJECTS] = {0.5f};
  SetModelTimedKeyframes(&pm, times, 0xFFFFFFFFu);
  expect_matrix(posed(pm.submodel[0]), quarter);
  // A submodel outside the mask keeps its pose.
  pm.submodel[0].mod_pos = {7, 7, 7};
  SetModelTimedKeyframes(&pm, times, 0xFFFFFFFEu);
  expect_vec(pm.submodel[0].mod_pos, 7, 7, 7);
  // Sizes over all frames reach the farthest key.
  EXPECT_NEAR(ComputePolyModelSize(s, nullptr, nullptr, true), std::sqrt(31.0f * 31 + 2) + 0.01f, 1e-3);
}

TEST_F(PolyModelTest, RotatorsTurnWithGameTimeAndTurretsWithTheirTime) {
  BofModel m = BoxChainModel(3);
  m.version = 2100;
  for (BofSubmodel& s : m.submodels) s.rot_keys = {{0, {0, 0, 1}, 0}, {0, {0, 1, 0}, 0}};
  m.submodels[1].properties = "$rotate=2";
  m.submodels[2].properties = "$fov=90,1,1";
  int s = load(m);
  ASSERT_GE(s, 0);
  poly_model& pm = Poly_models[s];
  ASSERT_TRUE(pm.submodel[1].flags & SOF_ROTATE);
  ASSERT_TRUE(pm.submodel[2].flags & SOF_TURRET);
  vector y{0, 1, 0};
  matrix expected;
  Game_time = 0.5f;
  SetModelAngles(&pm, nullptr);
  MatrixFromAxisAngle(&expected, 16383, &y);  // a quarter turn about the second key's axis
  expect_matrix(posed(pm.submodel[1]), expected);
  MatrixFromAxisAngle(&expected, 32767, &y);  // turrets at rest turn once a second
  expect_matrix(posed(pm.submodel[2]), expected);
  float times[MAX_SUBOBJECTS] = {0, 0, 0.5f};
  SetModelAngles(&pm, times);
  expect_matrix(posed(pm.submodel[2]), expected);
  Game_time = 0;
}

TEST_F(PolyModelTest, SubmodelPointsInTheWorld) {
  BofModel m = BoxChainModel(2);
  m.version = 2100;
  m.submodels[1].rot_keys = {{0, {0, 0, 1}, 0}, {0, {0, 0, 1}, 0x4000}};
  m.submodels[0].rot_keys = {{0, {0, 0, 1}, 0}, {0, {0, 0, 1}, 0}};
  int s = load(m);
  ASSERT_GE(s, 0);
  poly_model& pm = Poly_models[s];
  vector pos{10, 0, 0}, point{1, 0, 0}, out{};
  matrix ident;
  vm_SetIdentity(&ident);
  GetSubmodelPointInWorld(&out, &pm, &pos, &ident, 1, &point);
  expect_vec(out, 13, 0, 0);
  // Posed with submodel 1 a quarter turn about z: its x axis becomes the parent's y.
  float times[MAX_SUBOBJECTS] = {1, 1};
  GetSubmodelPointInWorldTimed(&out, &pm, &pos, &ident, 1, times, &point);
  expect_vec(out, 12, 1, 0, 2e-3f);
  // An object turned a quarter about z carries it along.
  matrix turned;
  vector z{0, 0, 1};
  MatrixFromAxisAngle(&turned, 0x4000, &z);
  GetSubmodelPointInWorld(&out, &pm, &pos, &turned, 1, &point);
  vector expect = turned.rvec * 3.0f + pos;
  expect_vec(out, expect.x, expect.y, expect.z, 2e-3f);
  // Without the new-format flag the output is left alone.
  pm.new_style = 0;
  out = {5, 5, 5};
  GetSubmodelPointInWorld(&out, &pm, &pos, &ident, 1, &point);
  expect_vec(out, 5, 5, 5);
}

TEST_F(PolyModelTest, ObjectTimesFollowBatteriesAndTurrets) {
  BofModel m = BoxChainModel(3);
  m.version = 2300;
  for (BofSubmodel& s : m.submodels) {
    s.rot_keys = {{0, {0, 0, 1}, 0}, {10, {0, 0, 1}, 0x1000}};
    s.rot_last = 10;
  }
  m.submodels[1].properties = "$fov=90,1,1";
  m.guns = {{0, {}, {}}};
  m.batteries = {{{0}, {1}}};
  int s = load(m);
  ASSERT_GE(s, 0);
  poly_model& pm = Poly_models[s];
  // The turret and its child are battery members.
  EXPECT_TRUE(pm.submodel[1].flags & SOF_WB);
  EXPECT_TRUE(pm.submodel[2].flags & SOF_WB);
  EXPECT_FALSE(pm.submodel[0].flags & SOF_WB);
  float times[MAX_SUBOBJECTS];
  ComputeModelSubmodelTimes(5, times, &pm);
  EXPECT_FLOAT_EQ(times[0], 0.5f);
  EXPECT_FLOAT_EQ(times[1], 0);  // turrets named by a battery

  // The battery's pose: its own frame (or the object's), its turret angle; a battery past the
  // record's count poses with neither.
  const struct {
    const char* what;
    int32_t batteries;
    model_battery_pose pose;
    float turret, member;
  } cases[] = {
      {"own frame", 1, {true, 2, {0.75f}}, 0.75f, 0.2f},
      {"object's frame", 1, {false, 2, {0.75f}}, 0.75f, 0.5f},
      {"beyond the count", 0, {true, 2, {0.75f}}, 0, 0.5f},
      {"bad count", -3, {true, 2, {0.75f}}, 0, 0.5f},
  };
  for (const auto& c : cases) {
    object_model_fields obj{};
    obj.type = 9;
    obj.model = s;
    obj.anim_frame = 5;
    obj.num_batteries = c.batteries;
    obj.battery[0] = c.pose;
    ComputeObjectSubmodelTimes(&obj, times);
    EXPECT_FLOAT_EQ(times[0], 0.5f) << c.what;
    EXPECT_FLOAT_EQ(times[1], c.turret) << c.what;
    EXPECT_FLOAT_EQ(times[2], c.member) << c.what;
  }
  object_model_fields obj{};
  obj.model = s;
  obj.anim_frame = 5;
  // Player ships get no times in the timed layout.
  times[0] = 42;
  obj.type = 4;
  ComputeObjectSubmodelTimes(&obj, times);
  EXPECT_EQ(times[0], 42);
}

// ---- Hostile files ----

// A model that exercises every chunk kind.
BofModel full_model() {
  BofModel m = keyed_model(2300);
  BofModel chain = BoxChainModel(3);
  for (size_t i = 1; i < chain.submodels.size(); i++) m.submodels.push_back(chain.submodels[i]);
  m.submodels[1].properties = "$fov=90,2,3";
  m.submodels[1].rot_keys = {{0, {0, 1, 0}, 0}, {4, {0, 1, 0}, 0x100}};
  m.submodels[1].rot_last = 4;
  m.submodels[2].properties = "$glow=1,1,1,2";
  m.textures = {"a", "b"};
  m.submodels[0].faces[0].texture = 1;
  m.guns = {{0, {0, 0, 1}, {0, 0, 1}}, {1, {}, {}}};
  m.ground_planes = {{0, {}, {}}};
  m.attach_points = {{2, {}, {}}};
  m.attach_ups = {{0, 1, 0}};
  m.batteries = {{{0, 1}, {1}}};
  m.extra_chunks = {{"JUNK", {9, 9, 9}}};
  return m;
}

TEST_F(PolyModelTest, MutatedFilesNeverCrashOrHang) {
  Log_threshold = KS_LOG_FATAL;
  std::vector<uint8_t> good = WriteBof(full_model());
  ASSERT_GE(load(full_model(), "good.bof"), 0);
  auto exercise = [&](const std::vector<uint8_t>& bytes, int n) {
    std::string name = "mut" + std::to_string(n % 50) + ".bof";
    std::string path = write_bytes(name, bytes);
    int slot = LoadPolyModel(path.c_str(), 0);
    if (slot >= 0) {
      poly_model* pm = &Poly_models[slot];
      float times[MAX_SUBOBJECTS];
      ComputeModelSubmodelTimes(static_cast<float>(n % 25), times, pm);
      SetModelAnglesAndPositions(pm, times, 0xFFFFFFFFu);
      vector c;
      ComputePolyModelSize(slot, nullptr, &c, pm->frame_max <= 40);
      CountPolyModelFaces(pm);
    }
    int named = FindPolyModel(name.c_str());
    while (named >= 0 && Poly_models[named].used) FreePolyModel(named);
  };
  int n = 0;
  // Every byte after the magic flipped (by one of three patterns), then truncations.
  for (size_t at = 4; at < good.size(); at++) {
    static const uint8_t kFlips[] = {0x01, 0x80, 0xFF};
    std::vector<uint8_t> bytes = good;
    bytes[at] ^= kFlips[at % 3];
    exercise(bytes, n++);
  }
  for (size_t len = 4; len < good.size(); len += 5) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(len));
    exercise(bytes, n++);
  }
  Log_threshold = KS_LOG_INFO;
  SUCCEED() << n << " variants";
}

// ---- Shared frames ----

TEST(SubmodelOffsetStack, PushesAndPopsSum) {
  ResetSubmodelOffsetStack();
  vector a{1, 2, 3}, b{10, 0, 0};
  EXPECT_TRUE(PushSubmodelOffset(&a));
  EXPECT_TRUE(PushSubmodelOffset(&b));
  expect_vec(Submodel_offset_stack.current, 11, 2, 3);
  PopSubmodelOffset();
  expect_vec(Submodel_offset_stack.current, 1, 2, 3);
  PopSubmodelOffset();
  PopSubmodelOffset();  // empty: left alone
  EXPECT_EQ(Submodel_offset_stack.top, 0);
  for (int i = 0; i < MAX_SUBMODEL_OFFSET_DEPTH; i++) EXPECT_TRUE(PushSubmodelOffset(&a));
  EXPECT_FALSE(PushSubmodelOffset(&a));
  ResetSubmodelOffsetStack();
  expect_vec(Submodel_offset_stack.current, 0, 0, 0);

  instance_frame saved = *Instance_frame();
  EXPECT_FLOAT_EQ(saved.orient.rvec.x, 1);
  Instance_frame()->pos = {4, 5, 6};
  expect_vec(Instance_frame()->pos, 4, 5, 6);
  *Instance_frame() = saved;
}

}  // namespace
