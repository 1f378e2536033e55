// The mine renderer on the real renderer (Mesa's software rasteriser, SDL's offscreen driver):
// a room drawn from inside at half its light with a translucent pane in front of its far wall,
// read back as pixels and written as a picture, and a closed door that hides the room behind it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "files/bitmap.h"
#include "files/screen_image.h"
#include "files/texture.h"
#include "common/game_detail.h"
#include "common/game_time.h"
#include "objects/object_table.h"
#include "platform/fix.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "tests/support/gl_counting.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/world_kit.h"
#include "view/render_mine.h"
#include "render/view_globals.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/room.h"

using namespace ks_test;

namespace {

uint16_t rgb1555(int r, int g, int b) { return static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b); }

class MinePixels : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    rend_SetTextureType(1);
    rend_SetTextureType(0);
    angle_InitTables();
    rend_SetAlphaFactor(1);
    rend_SetOverlayType(0);
    rend_SetZBias(0);
    OpenGL_state.filtering = 0;
    rend_SetClipWindow(0, 0, 640, 480, 0);
    rend_SetZBufferState(1);
    rend_SetZBufferWriteMask(1);
    rend_ClearZBuffer();
    ClearKitRooms();
    InitTextures();
    InitObjects();
    saved_detail_ = Detail_settings;
    Detail_settings.mirrored_surfaces = false;
    State_limited = false;
    Frame_count = 1000;
    Game_time = 0;
    Num_postrenders = 0;
  }
  void TearDown() override {
    ClearKitRooms();
    for (int b : bitmaps_) bm_FreeBitmap(b);
    Detail_settings = saved_detail_;
    rend_SetOverlayType(0);
    rend_SetTextureType(0);
    rend_SetAlphaType(0);
    OpenGL_state.filtering = 1;
  }
  // A texture of one colour.
  int texture(uint16_t pixel, float opacity = 1) {
    const int b = bm_AllocBitmap(8, 8, 0);
    for (int i = 0; i < 64; i++) GameBitmaps[b].pixels[i] = pixel;
    bitmaps_.push_back(b);
    const int t = AllocateTextureSlot();
    Textures[t].image = b;
    Textures[t].opacity = opacity;
    return t;
  }
  // Draws the mine from room 0 as the frame renderer would: the walk and rooms, then the list.
  void draw(vector eye) {
    const vector forward = {0, 0, 1};
    matrix m;
    vm_MatrixFromForward(&m, &forward);
    g3_StartFrame(&eye, &m, 1);
    Frame_count++;
    ClearRoomRotatedFrames();
    Num_postrenders = 0;
    RenderMine(0, 0, 1);
    DrawPostRenderList(0);
  }
  // The pixel where a point shows.
  static rgba8 seen_at(vector p) {
    g3Point pt = {};
    g3_RotatePoint(&pt, &p);
    g3_ProjectPoint(&pt);
    return PixelAt(static_cast<int>(pt.sx), static_cast<int>(pt.sy));
  }

  detail_settings saved_detail_;
  std::vector<int> bitmaps_;
};

TEST_F(MinePixels, LitRoomWithATranslucentPane) {
  ASSERT_TRUE(MakeBoxWithQuad(0, {0, 0, 0}, {40, 40, 60}));
  room& rp = Room_table[0];
  const int red = texture(rgb1555(31, 0, 0));
  const int grey = texture(rgb1555(16, 16, 16));
  const int blue_glass = texture(rgb1555(0, 0, 31), 0.5f);
  for (int f = 0; f < rp.num_faces; f++) rp.faces[f].texture = static_cast<int16_t>(grey);
  rp.faces[KIT_BOX_MAX_Z].texture = static_cast<int16_t>(red);
  rp.faces[6].texture = static_cast<int16_t>(blue_glass);  // the pane across the middle
  rp.pulse_time = 100;                                     // a 2 s wave: half light at 0.5 s
  Game_time = 0.5f;

  draw({20, 20, -30});  // from behind the room, so the far wall shows around the pane

  const rgba8 wall = seen_at({2, 38, 60});   // far wall beside the pane
  const rgba8 pane = seen_at({20, 20, 60});  // far wall through the pane
  const rgba8 floor = seen_at({20, 0.5f, 20});
  EXPECT_TRUE(PixelNear(wall, {128, 0, 0, wall.a}, 12)) << "red at half light";
  EXPECT_GT(pane.b, 40) << "the blue pane over the wall";
  EXPECT_GT(pane.r, 30) << "the wall shows through the pane";
  EXPECT_LT(pane.r, wall.r) << "the pane takes half the wall's light";
  EXPECT_TRUE(PixelNear(floor, {66, 66, 66, floor.a}, 12)) << "grey floor at half light";

  SaveScreenPicture(std::filesystem::path(KS_BINARY_DIR) / "view" / "mine_room.png", "room");
}

// Two rooms in a row behind a door room: the far room's green wall shows while the door is open
// and not once it is shut (the door room's own faces are not drawn here: its walls are the
// openings, so the background shows).
TEST_F(MinePixels, AClosedDoorHidesTheRoomBehindIt) {
  ASSERT_TRUE(MakeBoxRoomWithPortals(0, {0, 0, 0}, {20, 20, 20}, {{KIT_BOX_MAX_Z, 1, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(1, {0, 0, 20}, {20, 20, 24}, {{KIT_BOX_MIN_Z, 0, 0}, {KIT_BOX_MAX_Z, 2, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(2, {0, 0, 24}, {20, 20, 44}, {{KIT_BOX_MIN_Z, 1, 1}}));
  const int grey = texture(rgb1555(16, 16, 16));
  const int green = texture(rgb1555(0, 31, 0));
  for (int r = 0; r < 3; r++)
    for (int f = 0; f < Room_table[r].num_faces; f++) Room_table[r].faces[f].texture = static_cast<int16_t>(grey);
  Room_table[2].faces[KIT_BOX_MAX_Z].texture = static_cast<int16_t>(green);
  Room_table[1].flags |= RF_DOOR;
  Room_table[1].doorway = static_cast<doorway*>(calloc(1, sizeof(doorway)));
  Doors[0].used = 1;
  Doors[0].flags = 0;

  for (float position : {1.0f, 0.0f}) {
    SCOPED_TRACE(position);
    Room_table[1].doorway->position = position;
    rend_ClearScreen(0);
    rend_ClearZBuffer();
    draw({10, 10, 2});
    const rgba8 far = seen_at({10, 10, 44});
    if (position > 0)
      EXPECT_TRUE(PixelNear(far, {0, 255, 0, far.a}, 12));
    else
      EXPECT_TRUE(PixelNear(far, {0, 0, 0, far.a}, 12));
  }
  Doors[0] = {};
}

// The walk tests of this program draw over the counting stubs, and the driver's entry points are
// resolved once per process: once the stubs stop, a real set-up draws on the driver again.
TEST_F(MinePixels, TheDriverDrawsAgainAfterTheCountingStubs) {
  StartCountingRenderer();
  rend_FillRect(0x00FF00, 0, 0, 10, 10);
  EXPECT_GT(CountingGlStats().calls, 0) << "the fill went to the stubs";
  StopCountingRenderer();
  GlTest::SetUp();
  rend_FillRect(0xFF0000, 0, 0, 10, 10);
  EXPECT_TRUE(PixelNear(PixelAt(5, 5), {255, 0, 0, 0}));
  EXPECT_TRUE(PixelNear(PixelAt(20, 20), {0, 0, 0, 0}));
}

}  // namespace
