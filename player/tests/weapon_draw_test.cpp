// Drawing shots over the counting GL stubs, draw by draw with the state each was drawn under:
// sprites and their blending, invisible shots with their lines and rings, the odd or even quads of
// a quad ring, beams (segments by detail, "-nosatomega", the target at point-blank range, a gone
// shooter), the model's static-light record, empty vclips, and the screen flash.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "files/bitmap.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "common/game_detail.h"
#include "common/game_time.h"
#include "platform/args.h"
#include "platform/fix.h"
#include "players_fixture.h"
#include "player/weapon_draw.h"
#include "render/g3.h"
#include "render/polymodel_draw.h"
#include "render/renderer.h"
#include "tests/support/gl_counting.h"
#include "world/aabb.h"

namespace ks_test {
namespace {

// Tests here place a shot in room 0 in front of a fixed eye, call a drawing function, and judge
// the result only by the records in draws_ and a few globals. SetUp starts the counting renderer,
// fixes the clock, opens a frame and then begins recording, so draws_ holds what the test itself
// draws. The list keeps growing across calls, so a test that draws several cases clears it between
// them. Changed flags on a weapon record take effect at the next draw of a shot already made from
// it.
class WeaponDraw : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    StartCountingRenderer();
    angle_InitTables();
    BuildRayBoxes();
    // The detail settings are global and tests change them, so the copy taken here is what
    // TearDown puts back.
    saved_detail_ = Detail_settings;
    Detail_settings.weapon_coronas = true;
    Game_time = 100;
    Frametime = 0.05f;
    Frame_count = 10;
    ResetArgs();
    bitmap_ = bm_AllocBitmap(16, 8, 0);
    // A failed assertion here skips the test body but still runs TearDown, which frees the bitmap
    // only if its handle is above 0.
    ASSERT_GT(bitmap_, 0);
    // The eye at (10, 10, 0) looking along +z into room 0.
    const vector eye{10, 10, 0.5f};
    matrix m;
    vm_SetIdentity(&m);
    g3_StartFrame(&eye, &m, 1);
    RecordCountedDraws(&draws_);
  }
  void TearDown() override {
    // The recorder holds the address of draws_, a member of this fixture, so it must be let go
    // before the fixture is destroyed.
    RecordCountedDraws(nullptr);
    ResetArgs();
    if (bitmap_ > 0) bm_FreeBitmap(bitmap_);
    Detail_settings = saved_detail_;
    PlayersTest::TearDown();
    Game_time = 0;
  }

  // Replaces the whole flag word, so a weapon made here has exactly the flags passed in. The
  // bitmap is set in every case, but which kind of drawing follows depends on the flags.
  int sprite_weapon(uint32_t flags, float alpha = 0.5f) {
    const int w = weapon("Sprite");
    Weapons[w].flags = flags;
    Weapons[w].fire_image = static_cast<int16_t>(bitmap_);
    Weapons[w].alpha = alpha;
    Weapons[w].size = 1;
    Weapons[w].life_time = 2;
    return w;
  }
  // The shot is born at the current Game_time, so its age is zero when drawn. Its velocity is ten
  // times dir, which is expected to be a unit vector. Without a parent it carries the handle for
  // none, so anything that needs a shooter finds nobody.
  object& shot(int w, vector pos = {10, 10, 10}, vector dir = {0, 0, 1}, object* parent = nullptr) {
    matrix m;
    vm_MatrixFromForward(&m, &dir);
    const int n =
        ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(w), 0, &pos, &m, parent ? parent->handle : OBJECT_HANDLE_NONE);
    EXPECT_GE(n, 0);
    Objects[n].creation_time = Game_time;
    Objects[n].phys.velocity = dir * 10;
    return Objects[n];
  }
  // The shooter is player 1, which leaves slot 0 free for the local player in the beam test. Its
  // model handles are -1, so no ship model is needed to draw a line or a beam from it.
  object& shooter(vector pos = {10, 10, 3}) {
    Ships[0].model_handle = Ships[0].dying_model_handle = Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
    object& s = Objects[ship(1, 0, pos)];
    vm_SetIdentity(&s.orient);
    return s;
  }
  // Each comparison adds 1 or 0, so the result is the number of recorded draws with that alpha
  // type.
  int draws_with(int8_t alpha_type) const {
    int n = 0;
    for (const counted_draw& d : draws_) n += d.alpha_type == alpha_type;
    return n;
  }

  std::vector<counted_draw> draws_;
  detail_settings saved_detail_{};
  int bitmap_ = -1;
};

TEST_F(WeaponDraw, SpritesBlendByTheirFlags) {
  struct Case {
    uint32_t flags;
    int8_t alpha_type;
  };
  // WF_SATURATE alone moves the blend from 3 to 9; orienting or spinning the sprite leaves it at
  // 3. The alpha is cut, not rounded: 0.5 x 255 is 127.5 and arrives as 127.
  for (const Case c : {Case{WF_IMAGE_BITMAP, 3}, Case{WF_IMAGE_BITMAP | WF_SATURATE, 9},
                       Case{WF_IMAGE_BITMAP | WF_ORIENTED, 3}, Case{WF_IMAGE_BITMAP | WF_FIXED_SPIN, 3}}) {
    draws_.clear();
    object& s = shot(sprite_weapon(c.flags, 0.5f));
    DrawWeaponObject(&s);
    ASSERT_EQ(draws_.size(), 1u) << c.flags;
    EXPECT_EQ(draws_[0].alpha_type, c.alpha_type) << c.flags;
    EXPECT_EQ(draws_[0].alpha_value, 127) << "alpha 0.5 x 255";
    EXPECT_EQ(draws_[0].vertices, 4);
    EXPECT_NE(draws_[0].texture_type, 0);
  }
  EXPECT_EQ(CountingGlStats().non_finite, 0);
}

TEST_F(WeaponDraw, InvisibleShotsStillDrawTheirLinesAndRings) {
  object& from = shooter();
  // With WF_IMAGE_BITMAP the expanding ring is made of sprites; the same shot without that flag,
  // further down, gets the ring of quads.
  const int w = sprite_weapon(WF_IMAGE_BITMAP | WF_INVISIBLE | WF_PARENT_LINE | WF_EXPANDING);
  object& s = shot(w, {10, 10, 10}, {0, 0, 1}, &from);
  DrawWeaponObject(&s);
  EXPECT_EQ(draws_with(4), 1) << "the line back to the shooter";
  EXPECT_EQ(draws_with(3), 20) << "the sprite ring's twenty sprites; no sprite of the shot itself";

  draws_.clear();
  Weapons[w].flags = WF_INVISIBLE | WF_EXPANDING;  // a model weapon: the quad ring
  DrawWeaponObject(&s);
  EXPECT_EQ(draws_with(12), 10) << "every other quad of twenty";
  EXPECT_EQ(draws_.size(), 10u);

  draws_.clear();
  // WF_EXPANDING is dropped as well, so the parent line is the only thing left that could draw.
  Weapons[w].flags = WF_INVISIBLE | WF_PARENT_LINE;
  // The shot still carries the handle of the deleted ship, so the draw has to notice that it no
  // longer names a live object.
  ObjDelete(OBJNUM(&from));
  DrawWeaponObject(&s);
  EXPECT_TRUE(draws_.empty()) << "no line without a live shooter";
}

TEST_F(WeaponDraw, AQuadRingDrawsTheQuadsOfItsObjectNumbersParity) {
  const int w = sprite_weapon(WF_EXPANDING);
  Weapons[w].flags = WF_EXPANDING;
  // The ring stands across the view (its plane holds the view direction).
  object& a = shot(w, {10, 10, 10}, {1, 0, 0});
  object& b = shot(w, {10, 10, 10}, {1, 0, 0});
  // Object numbers decide which half of the quads is drawn, so the comparison below means nothing
  // unless one number is odd and the other even.
  ASSERT_NE(OBJNUM(&a) & 1, OBJNUM(&b) & 1) << "two shots made one after the other";
  // One set of depths per parity. Depths are stored in whole thousandths, so that the two rings
  // can be compared by exact lookup.
  std::set<int> depths[2];
  // Turned by 4 degrees in its plane, no two quads of the ring share a depth.
  const float tilt = 4 * static_cast<float>(M_PI) / 180;
  for (object* ring : {&a, &b}) {
    ring->size = 4;
    ring->orient.fvec = {1, 0, 0};
    // Both axes are turned by the same angle in the plane of y and z, so they stay of unit length
    // and at right angles to each other and to fvec.
    ring->orient.rvec = {0, std::sin(tilt), std::cos(tilt)};
    ring->orient.uvec = {0, std::cos(tilt), -std::sin(tilt)};
    draws_.clear();
    DrawWeaponQuadRing(ring);
    ASSERT_EQ(draws_.size(), 10u);
    for (const counted_draw& d : draws_) depths[OBJNUM(ring) & 1].insert(static_cast<int>(d.view_z * 1000));
  }
  // Without this floor the loop below would also pass on an empty set and prove nothing.
  EXPECT_GE(depths[0].size(), 5u);
  for (int z : depths[0]) EXPECT_EQ(depths[1].count(z), 0u) << "odd and even shots draw different quads";
}

TEST_F(WeaponDraw, BeamsDrawTheirTubeByDetailAndEndEachFrame) {
  object& from = shooter({10, 10, 3});
  const int w = sprite_weapon(WF_BEAM);
  struct Case {
    bool coronas;
    const char* args;
    int quads;
    int8_t alpha_type;
  };
  // Turning coronas off halves the tube from 100 quads to 50. The "-nosatomega" option keeps the
  // 100 quads but changes their blend from 9 to 1.
  for (const Case c : {Case{true, "", 100, 9}, Case{false, "", 50, 9}, Case{true, "-nosatomega", 100, 1}}) {
    // Arguments gathered for one case would otherwise still be in force in the next.
    ResetArgs();
    GatherArgs(c.args);
    Detail_settings.weapon_coronas = c.coronas;
    object& s = shot(w, {10, 10, 3}, {0, 0, 1}, &from);
    s.type_state.weapon.weapon_gun = 0xFFFF;
    s.life_left = 1;
    draws_.clear();
    DrawWeaponObject(&s);
    EXPECT_EQ(draws_with(c.alpha_type), c.quads) << c.args << " " << c.coronas;
    EXPECT_EQ(s.life_left, 0) << "a beam lives one frame";
    ObjDelete(OBJNUM(&s));
  }

  // A beam locked on the local player within half a unit ends without a draw.
  object& me = Objects[ship(0, 0, {10, 10, 3.2f})];
  // The point-blank rule concerns the local player, so Player_object must name this ship. It
  // stands at z = 3.2 and the shot at 3, a gap of 0.2 and so under the half unit.
  Player_object = &me;
  object& close = shot(w, {10, 10, 3}, {0, 0, 1}, &from);
  close.type_state.weapon.weapon_gun = 0xFFFF;
  close.type_state.weapon.weapon_track_handle = me.handle;
  close.life_left = 1;
  draws_.clear();
  DrawBeamWeapon(&close);
  EXPECT_TRUE(draws_.empty());
  EXPECT_EQ(close.life_left, 0);

  // A dying shooter fires no beam, and the shot is left alone.
  Players[1].flags |= PLAYER_FLAGS_DYING;
  // draws_ is still empty from the block above, so it needs no clearing here. The life of 1 must
  // survive, unlike the locked beam, which was ended at 0.
  object& orphan = shot(w, {10, 10, 3}, {0, 0, 1}, &from);
  orphan.life_left = 1;
  DrawBeamWeapon(&orphan);
  EXPECT_TRUE(draws_.empty());
  EXPECT_EQ(orphan.life_left, 1);
  EXPECT_EQ(CountingGlStats().non_finite, 0);
}

TEST_F(WeaponDraw, ModelShotsWithoutCoronasAskForStaticLightAndEmptyVclipsDrawNothing) {
  const int w = sprite_weapon(0);
  Weapons[w].fire_image = -1;
  object& s = shot(w);
  Detail_settings.weapon_coronas = false;
  // Starts from a cleared effect record, so a flag found in it afterwards was put there by the
  // draw.
  model_effect cleared{};
  SetPolymodelEffect(&cleared);
  DrawWeaponObject(&s);
  EXPECT_EQ(GetPolymodelEffect().flags, 0u) << "no model, nothing asked";
  s.model_num = 0;
  DrawWeaponObject(&s);
  EXPECT_EQ(GetPolymodelEffect().flags, MEF_NO_GLOW);

  // Covers a handle that names no vclip and a vclip with no frames. WF_EXPANDING is set too, so
  // the empty result shows that the ring is left out along with the sprite.
  for (int handle : {-1, 0}) {
    draws_.clear();
    const int v = sprite_weapon(WF_IMAGE_VCLIP | WF_EXPANDING);
    Weapons[v].fire_image = static_cast<int16_t>(handle);
    if (handle >= 0) VClips[handle].frame_count = 0;
    object& clip = shot(v);
    DrawWeaponObject(&clip);
    EXPECT_TRUE(draws_.empty()) << "vclip " << handle;
  }
}

TEST_F(WeaponDraw, TheScreenFlashCoversTheViewAndPutsTheDepthTestBack) {
  // An alpha of 0.25 x 255 is 63.75, which is cut to 63.
  DrawScreenFlash(1.0f, 0.5f, 0.0f, 0.25f);
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_EQ(draws_[0].alpha_value, 63);
  EXPECT_EQ(OpenGL_state.zbuffer, 1);
  // A NaN and channels outside 0 to 1 are passed on purpose; what matters is that no such value
  // gets through to GL as a non-finite number.
  DrawScreenFlash(std::nanf(""), 2.0f, -1.0f, 9.0f);
  EXPECT_EQ(CountingGlStats().non_finite, 0);
}

}  // namespace
}  // namespace ks_test
