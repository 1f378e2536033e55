// Shots drawn by the real renderer on the offscreen driver and read back: a beam across the view
// stopped by a wall, and the quad ring of an expanding shot with only its own parity's quads lit.
#include <gtest/gtest.h>

#include <cmath>

#include "files/bitmap.h"
#include "common/game_detail.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/args.h"
#include "platform/fix.h"
#include "player/player.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "player/weapon_draw.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
#include "world/room.h"

namespace ks_test {
namespace {

// Builds a one-room world with a white test bitmap and starts a frame with the eye at the origin,
// looking along +z. Tests place their shots at z = 20, draw them and read pixels back.
class WeaponPixels : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    angle_InitTables();
    ClearKitRooms();
    // The box holds the eye and everything drawn, and its side at x = 20 is the wall that stops
    // the beam.
    ASSERT_TRUE(MakeBoxRoom(0, {-20, -20, -1}, {20, 20, 60}));
    AABB_mine_checksum = 0;
    memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
    ComputeAABB(true);
    InitObjectInfoTable();
    InitWeapons();
    InitShips();
    ASSERT_EQ(AllocShip(), 0);
    Ships[0].model_handle = Ships[0].dying_model_handle = Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
    for (player& p : Players) p = player{};
    InitObjects();
    Viewer_object = Player_object = nullptr;
    GameModeFlags = 1;
    ResetArgs();
    // Kept so that TearDown can undo the corona setting forced on the next line.
    saved_detail_ = Detail_settings;
    Detail_settings.weapon_coronas = true;
    Game_time = 10;
    Frame_count = 3;
    white_ = bm_AllocBitmap(8, 8, 0);
    ASSERT_GT(white_, 0);
    // All 64 pixels are white, so any tint seen on screen comes from the weapon's own colour.
    for (int i = 0; i < 64; i++) GameBitmaps[white_].pixels[i] = 0xFFFF;
    rend_ClearScreen(0);
    rend_SetClipWindow(0, 0, 640, 480, 1);
    const vector eye{0, 0, 0};
    matrix m;
    vm_SetIdentity(&m);
    g3_StartFrame(&eye, &m, 1);
    g3_SetTransformMode(0);
    // With depth testing off, nothing already in the depth buffer can hide a shot.
    rend_SetZBufferState(0);
  }
  void TearDown() override {
    bm_FreeBitmap(white_);
    FreeAllObjects();
    ClearKitRooms();
    for (player& p : Players) p = player{};
    Detail_settings = saved_detail_;
    GameModeFlags = 0;
    Game_time = 0;
    rend_SetAlphaType(0);
    rend_SetTextureType(0);
  }

  // Gives a weapon the smallest set of values the drawing needs; tests override the rest. It
  // checks with EXPECT because ASSERT needs a function that returns void.
  int weapon_of(uint32_t flags) {
    const int w = AllocWeapon();
    EXPECT_GE(w, 0);
    Weapons[w].flags = flags;
    Weapons[w].fire_image = static_cast<int16_t>(white_);
    Weapons[w].life_time = 2;
    Weapons[w].size = 1;
    return w;
  }
  // Creates a shot whose forward vector is dir. Pass the shooter's handle as parent for a beam,
  // which starts from its shooter.
  object& shot(int w, vector pos, vector dir, uint32_t parent = OBJECT_HANDLE_NONE) {
    matrix m;
    vm_MatrixFromForward(&m, &dir);
    const int n = ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(w), 0, &pos, &m, parent);
    EXPECT_GE(n, 0);
    // Gives the shot an age of 0 at the current game time.
    Objects[n].creation_time = Game_time;
    return Objects[n];
  }
  // The pixel a world point lands on.
  static bool project(const vector& p, int* x, int* y) {
    // A point behind the eye has no place on the screen, so it is refused before the projection
    // divides by depth.
    g3Point pt{};
    if (g3_RotatePoint(&pt, &p) & CC_BEHIND) return false;
    g3_ProjectPoint(&pt);
    *x = static_cast<int>(pt.sx);
    *y = static_cast<int>(pt.sy);
    return true;
  }

  detail_settings saved_detail_{};
  int white_ = -1;
};

TEST_F(WeaponPixels, ABeamCrossesTheViewUpToTheWall) {
  // The beam runs along +x from x = -10, straight across the view at a depth of 20.
  const vector from{-10, 0, 20};
  object& shooter = Objects[ObjCreate(OBJ_PLAYER, 1, 0, &from)];
  vm_SetIdentity(&shooter.orient);
  object& beam = shot(weapon_of(WF_BEAM), from, {1, 0, 0}, shooter.handle);
  beam.type_state.weapon.weapon_gun = 0xFFFF;  // from the shooter's centre
  beam.life_left = 1;
  DrawWeaponObject(&beam);
  // Drawing a beam uses up the life it had left, which was 1.
  EXPECT_EQ(beam.life_left, 0);

  // Columns over the beam's length show it near the middle row; the wall at x = 20 stops it
  // before its 50 units are out.
  for (float x : {-5.0f, 0.0f, 10.0f, 18.0f}) {
    int sx, sy;
    ASSERT_TRUE(project({x, 0, 20}, &sx, &sy));
    int lit = 0;
    // Adds one for every bright pixel in the 41 rows around the beam's line, so its exact width
    // and row do not matter.
    for (int y = sy - 20; y <= sy + 20; y++) lit += PixelAt(sx, y).r > 128;
    EXPECT_GT(lit, 0) << "beam at x " << x;
  }
  int sx, sy;
  // An unstopped beam of 50 units would reach x = 40, so x = 30 is dark only because of the wall
  // at 20.
  ASSERT_TRUE(project({30, 0, 20}, &sx, &sy));
  int lit = 0;
  // The limit is far lower than the 128 above, so even a faint trace past the wall counts.
  for (int y = sy - 20; y <= sy + 20; y++) lit += PixelAt(sx, y).r > 20;
  EXPECT_EQ(lit, 0) << "nothing beyond the wall";
  ASSERT_TRUE(project({0, 8, 20}, &sx, &sy));
  EXPECT_LT(PixelAt(sx, sy).r, 10) << "well above the beam";
}

TEST_F(WeaponPixels, AQuadRingLightsItsOwnParitysQuadsInTheSmokeColour) {
  const int w = weapon_of(WF_EXPANDING);
  // Only red is set, so green and blue in a drawn quad would mean the smoke colour was not used.
  Weapons[w].smoke_color[0] = 1.0f;
  object& ring = shot(w, {0, 0, 20}, {0, 0, -1});
  ring.size = 6;
  ring.life_left = ring.life_time;  // fresh: full alpha
  DrawWeaponQuadRing(&ring);
  // Which half of the quads is drawn follows from the object's number, so the test takes the
  // parity from the object and does not assume one.
  const int parity = OBJNUM(&ring) & 1;
  auto pixel_of_quad = [&](int quad) {
    // The ring has 20 quads of 18 degrees each, and adding 9 aims at the middle of one: quad 0 at
    // 9 degrees, quad 19 at 351.
    const float e = (18.0f * static_cast<float>(quad) + 9.0f) * static_cast<float>(M_PI) / 180.0f;
    // At 0.9 of the size of 6, the point lies 5.4 from the centre, inside the band and clear of
    // its outer edge.
    const vector p = ring.pos + (ring.orient.rvec * std::cos(e) + ring.orient.uvec * std::sin(e)) * (0.9f * ring.size);
    int x = 0, y = 0;
    EXPECT_TRUE(project(p, &x, &y));
    return PixelAt(x, y);
  };
  for (int quad = 0; quad < 20; quad++) {
    const rgba8 px = pixel_of_quad(quad);
    if ((quad & 1) == parity) {
      EXPECT_GT(px.r, 25) << "quad " << quad << " drawn";
      EXPECT_LT(px.g + px.b, 10) << "red smoke colour";
    } else {
      EXPECT_LT(px.r, 8) << "quad " << quad << " left out";
    }
  }
  int cx, cy;
  ASSERT_TRUE(project(ring.pos, &cx, &cy));
  EXPECT_LT(PixelAt(cx, cy).r, 8) << "the ring is hollow";
}

TEST_F(WeaponPixels, ASpriteWithoutSpinTurnsOnceASecond) {
  // Left half red, right half green.
  const int split = bm_AllocBitmap(8, 8, 0);
  ASSERT_GT(split, 0);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) GameBitmaps[split].pixels[y * 8 + x] = x < 4 ? 0xFC00 : 0x83E0;
  const int w = weapon_of(WF_IMAGE_BITMAP);
  Weapons[w].fire_image = static_cast<int16_t>(split);
  Weapons[w].alpha = 1;
  object& s = shot(w, {0, 0, 20}, {0, 0, 1});
  s.size = 4;
  // Without filtering the red and green halves meet in a hard edge and do not blend; it is turned
  // back on at the end.
  OpenGL_state.filtering = 0;
  int cx, cy;
  ASSERT_TRUE(project(s.pos, &cx, &cy));
  struct Case {
    float time;
    bool left_red;  // else the halves lie above and below, or swapped
    bool turned;    // a quarter or three quarters: halves above and below
  };
  // At 0.25 s the sprite has made a quarter turn, at 0.5 s the halves have changed sides, and at 1
  // s and 7 s whole turns bring it back to where it was at 0.
  for (const Case c : {Case{0.0f, true, false}, Case{0.25f, false, true}, Case{0.5f, false, false},
                       Case{1.0f, true, false}, Case{7.0f, true, false}}) {
    // Wipes the previous time's sprite, which would otherwise still be in the pixels read back.
    rend_ClearScreen(0);
    Game_time = c.time;
    DrawWeaponObject(&s);
    const rgba8 left = PixelAt(cx - 30, cy), right = PixelAt(cx + 30, cy);
    const rgba8 up = PixelAt(cx, cy - 30), down = PixelAt(cx, cy + 30);
    if (c.turned) {
      // Only asks that the two differ, so the direction of the turn is left open.
      EXPECT_NE(up.r > 128, down.r > 128) << "time " << c.time << ": the halves lie above and below";
      // After a quarter turn both side points lie along the line between the halves and so show
      // the same colour.
      EXPECT_EQ(left.r > 128, right.r > 128) << "time " << c.time;
    } else {
      EXPECT_EQ(left.r > 128, c.left_red) << "time " << c.time;
      // At half a turn left_red is false: the left is green, and the right is red with little
      // green in it.
      EXPECT_EQ(right.g > 128, c.left_red) << "time " << c.time;
    }
  }
  OpenGL_state.filtering = 1;
  bm_FreeBitmap(split);
}

}  // namespace
}  // namespace ks_test
