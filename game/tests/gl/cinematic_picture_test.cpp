// A letterboxed, captioned cinematic frame drawn on the offscreen renderer, read back and saved as
// a picture for a person to look at: the caption's lines in white in the lower bar, centred.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/cinematic.h"
#include "game/tests/gl/game_screen_fixture.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "player/player.h"
#include "render/renderer.h"
#include "tests/support/world_kit.h"
#include "view/view_objects.h"

namespace {

class CinematicPicture : public GameScreenTest {
 protected:
  void SetUp() override {
    GameScreenTest::SetUp();
    ks_test::ClearKitRooms();
    ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
    InitObjects();
    for (player& p : Players) p = player{};
    Player_num = 0;
    GameModeFlags = 1;
    Game_time = 10;
    const vector at{10, 10, 10};
    const int ship = ObjCreate(OBJ_VIEWER, 0, 0, &at);
    ASSERT_GE(ship, 0);
    Player_object = Viewer_object = &Objects[ship];
    Cinematic_LevelInit();
  }
  void TearDown() override {
    Cinematic_Stop();
    Cinematic_LevelInit();
    FreeAllObjects();
    Player_object = Viewer_object = nullptr;
    ks_test::ClearKitRooms();
    GameScreenTest::TearDown();
  }
};

TEST_F(CinematicPicture, LetterboxedCaptionInTheLowerBar) {
  CinematicInfo info{};
  info.flags = CINE_FIXED_CAMERA;  // plain caption at the bottom
  info.target_handle = OBJECT_HANDLE_NONE;
  info.pos[0] = info.pos[1] = info.pos[2] = 5;
  info.total_time = 4;
  info.caption_window[1] = info.camera_window[1] = 1;
  info.look_window[0] = info.look_window[1] = 1;
  info.controls_window[0] = info.controls_window[1] = 1;
  info.key_abort_window[0] = info.key_abort_window[1] = 1;
  ASSERT_TRUE(Cinematic_Start(&info, "THE STATION|IS UNDER ATTACK"));
  // The world as a grey field between two black bars a sixth of the screen high each.
  rend_ClearScreen(0);
  rend_FillRect(0x404860, 0, 80, 640, 400);
  Cinematic_DrawOverlays();
  // Two lines of 10-pixel rows end at the bottom: white pixels in the lower bar, centred.
  int white = 0, left = 640, right = 0;
  for (int y = 400; y < 480; y++)
    for (int x = 0; x < 640; x += 1) {
      const ks_test::rgba8 p = ks_test::PixelAt(x, y);
      if (p.r > 200 && p.g > 200 && p.b > 200) {
        white++;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  EXPECT_GT(white, 100);
  EXPECT_NEAR((left + right) / 2, 320, 8);
  ks_test::SaveScreenPicture(std::filesystem::path(KS_BINARY_DIR) / "game" / "pictures" / "cinematic_caption.png",
                             "a letterboxed cinematic caption");
}

}  // namespace
