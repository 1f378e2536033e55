// The movement query's view of face textures: it reads only what is already in memory. Casts at
// faces with an animation that is not paged in and with a procedural effect open no file and leave
// the effect's state alone; once the draw path made them resident, the query's lookup gives the
// draw lookup's bitmap at every game time and the face kinds follow the frame shown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/procedural.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "common/game_detail.h"
#include "common/game_time.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "physics/fvi_local.h"
#include "platform/log.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
#include "world/room.h"

namespace {

using ks_test::KIT_BOX_MAX_X;
using ks_test::KIT_BOX_MIN_X;
using ks_test::KIT_BOX_MIN_Y;

constexpr int kFrames = 3;
constexpr int kSide = 4;

// What an evaluation of a procedural texture changes: its timing, buffers, particles, the shared
// random state and the work bitmap's pixels and flags.
struct ProceduralSnapshot {
  float last_eval_time;
  int32_t last_eval_frame;
  const void* front;
  const void* back;
  int16_t first_particle;
  uint32_t rand_seed;
  int particles_in_use;
  uint8_t work_flags;
  std::vector<uint16_t> work_pixels;

  explicit ProceduralSnapshot(int t) {
    const texture_procedural& p = *Textures[t].procedural;
    last_eval_time = p.last_eval_time;
    last_eval_frame = p.last_eval_frame;
    front = p.front_buffer;
    back = p.back_buffer;
    first_particle = p.first_particle;
    rand_seed = Proc_rand_seed;
    particles_in_use = Fire_particles_in_use;
    const bitmap& b = GameBitmaps[p.work_bitmap];
    work_flags = b.flags;
    work_pixels.assign(b.pixels, b.pixels + b.width * b.height);
  }
  bool operator==(const ProceduralSnapshot&) const = default;
};

class FviTextures : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_WARNING;
    cf_ClearSearchPaths();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    bm_InitBitmaps();
    ResetVClipTable();
    InitTextures();
    Game_time = 0.5f;
    Frame_count = 1;
    Detail_settings.procedurals = true;
    ks_test::ClearKitRooms();
    InitObjects();

    // Three 4 x 4 frames; only the middle one has a transparent pixel.
    ks_test::Bytes baf;
    baf.u8(BAF_MARKER).u8(BAF_VERSION).u8(kFrames).f32(0.07f);
    for (int k = 0; k < kFrames; k++) {
      std::vector<uint16_t> pixels(kSide * kSide, static_cast<uint16_t>(0x8000 | (k + 1)));
      if (k == 1) pixels[5] = 0;
      std::string name = "frame" + std::to_string(k) + ".bgf";
      baf.raw(ks_test::bgf_image(122, name, kSide, kSide, pixels).data());
    }
    dir_.write("anim.baf", baf.data());

    anim_ = AllocateTextureSlot();
    Textures[anim_].image = LoadVClipByName("anim.baf", 0, 0, 1);  // frames read when first drawn
    ASSERT_GE(Textures[anim_].image, 0);
    Textures[anim_].flags = TXF_ANIMATED | TXF_TRANSPARENT_PIXELS;
    Textures[anim_].cycle_time = kFrames;  // one game second per frame

    fire_ = AllocateTextureSlot();
    Textures[fire_].flags = TXF_PROCEDURAL;
    ASSERT_EQ(AllocTextureProcedural(fire_), 1);

    still_ = AllocateTextureSlot();
    Textures[still_].image = bm_AllocBitmap(kSide, kSide, 0);
    ASSERT_GT(Textures[still_].image, 0);

    // Room 0: the animation on its floor and on its drawn portal into room 1, the fire on the
    // wall opposite the portal.
    ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
    Room_table[0].faces[KIT_BOX_MIN_Y].texture = static_cast<int16_t>(anim_);
    Room_table[0].faces[KIT_BOX_MAX_X].texture = static_cast<int16_t>(anim_);
    Room_table[0].faces[KIT_BOX_MIN_X].texture = static_cast<int16_t>(fire_);
    Room_table[0].portals[0].flags = PF_FACE_DRAWN;
    AABB_mine_checksum = 0;
    memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
    ComputeAABB(true);
  }
  void TearDown() override {
    ks_test::ClearKitRooms();
    InitObjects();
    ReleaseAllTextures();
    FreeAllVClips();
    bm_ShutdownBitmaps();
    cf_ClearSearchPaths();
    Game_time = 0.0f;
    Frame_count = 0;
    Log_threshold = saved_threshold_;
  }

  struct Cast {
    const char* what;
    vector p0, p1;
    uint32_t flags;
  };
  // Where each cast stops: room and face of its first hit.
  static std::vector<std::pair<int, int>> Run(const std::vector<Cast>& casts) {
    std::vector<std::pair<int, int>> stops;
    for (const Cast& c : casts) {
      vector p0 = c.p0, p1 = c.p1;
      fvi_request req{};
      req.p0 = &p0;
      req.p1 = &p1;
      req.start_room = 0;
      req.this_object = -1;
      req.flags = c.flags;
      fvi_result res{};
      EXPECT_EQ(fvi_FindIntersection(&req, &res), HK_FACE) << c.what;
      stops.emplace_back(res.hit_room[0], res.hit_face[0]);
    }
    return stops;
  }
  int Vclip() const { return Textures[anim_].image; }

  const std::vector<Cast> casts_ = {
      {"at the fire wall", {10, 10, 10}, {-10, 10, 10}, 0},
      {"at the animated floor", {10, 10, 10}, {10, -10, 10}, 0},
      {"through the animated portal", {5, 10, 10}, {50, 10, 10}, FVIQ_SEE_THROUGH_PORTALS},
  };
  ks_test::TempDir dir_;
  int anim_ = -1, fire_ = -1, still_ = -1;

 private:
  int saved_threshold_ = KS_LOG_INFO;
};

TEST_F(FviTextures, QueriesOpenNoFileAndLeaveTheProceduralStateUntilTheDrawPathRuns) {
  const int64_t opened = cf_GetOpenCount();
  const ProceduralSnapshot before(fire_);
  for (float t : {0.5f, 1.5f, 2.5f}) {
    SCOPED_TRACE(t);
    Game_time = t;
    Frame_count++;
    // With no frame in memory the portal has no see-through bitmap: it stops the ray.
    const std::vector<std::pair<int, int>> want = {{0, KIT_BOX_MIN_X}, {0, KIT_BOX_MIN_Y}, {0, KIT_BOX_MAX_X}};
    EXPECT_EQ(Run(casts_), want);
  }
  EXPECT_EQ(cf_GetOpenCount(), opened);
  EXPECT_TRUE(VClips[Vclip()].flags & VCF_NOT_PAGED_IN);
  EXPECT_EQ(GetResidentTextureBitmap(anim_), -1);
  EXPECT_TRUE(ProceduralSnapshot(fire_) == before);

  // The draw lookups page the animation in and evaluate the fire: the witnesses above see both.
  GetCurrentTextureBitmap(anim_, false);
  EXPECT_EQ(cf_GetOpenCount(), opened + 1);
  EXPECT_FALSE(VClips[Vclip()].flags & VCF_NOT_PAGED_IN);
  GetCurrentTextureBitmap(fire_, false);
  EXPECT_FALSE(ProceduralSnapshot(fire_) == before);
}

TEST_F(FviTextures, ResidentTexturesGiveTheDrawLookupsBitmapAndTheFaceKindOfTheFrameShown) {
  GetCurrentTextureBitmap(anim_, false);
  GetCurrentTextureBitmap(fire_, false);
  ASSERT_TRUE(TextureHasTransparency(anim_));  // marks the middle frame
  const int64_t opened = cf_GetOpenCount();
  const room* rp = &Room_table[0];

  struct TimeCase {
    float game_time;
    bool back_and_forth;
    int frame;
  } times[] = {
      {0.5f, false, 0}, {1.5f, false, 1}, {2.5f, false, 2}, {3.5f, false, 0},   {-4.0f, false, 0},
      {3.5f, true, 2},  {4.5f, true, 1},  {5.5f, true, 0},  {1e12f, false, -1},
  };
  for (const TimeCase& c : times) {
    SCOPED_TRACE(testing::Message() << c.game_time << (c.back_and_forth ? " back and forth" : ""));
    Game_time = c.game_time;
    Frame_count++;
    if (c.back_and_forth)
      Textures[anim_].flags |= TXF_BACK_AND_FORTH;
    else
      Textures[anim_].flags &= ~TXF_BACK_AND_FORTH;
    const ProceduralSnapshot fire_before(fire_);

    const int shown = GetResidentTextureBitmap(anim_);
    if (c.frame >= 0) {
      EXPECT_EQ(shown, VClips[Vclip()].frames[c.frame]);
    }
    const int kind = fvi_GetFaceKind(rp, KIT_BOX_MIN_Y);
    const std::vector<std::pair<int, int>> stops = Run(casts_);
    EXPECT_TRUE(ProceduralSnapshot(fire_) == fire_before);

    // The draw lookups, asked after the query, give the same bitmaps.
    for (int t : {anim_, fire_, still_, 0, -1, MAX_TEXTURES, 2000}) {
      SCOPED_TRACE(t);
      EXPECT_EQ(GetResidentTextureBitmap(t), GetCurrentTextureBitmap(t, false));
    }
    const bool transparent = GameBitmaps[GetCurrentTextureBitmap(anim_, false)].flags & BF_TRANSPARENT;
    if (c.frame >= 0) {
      EXPECT_EQ(transparent, c.frame == 1);
    }
    EXPECT_EQ(kind, transparent ? FVI_KIND_TRANSPARENT : FVI_KIND_SOLID);
    // A resident 1-5-5-5 frame of a texture with transparent pixels lets the ray through the
    // drawn portal to room 1's far wall.
    const std::vector<std::pair<int, int>> want = {{0, KIT_BOX_MIN_X}, {0, KIT_BOX_MIN_Y}, {1, KIT_BOX_MAX_X}};
    EXPECT_EQ(stops, want);
  }
  EXPECT_EQ(cf_GetOpenCount(), opened);
}

}  // namespace
