// The terrain view drawn for real on the offscreen driver (Mesa): an untextured sky fill, the
// coloured dome's gradient towards the horizon, and a flat quarter under its lightmap, each read
// back with a tolerance and the saved pictures checked with ImageMagick's compare; one picture of a
// hilly terrain view is kept for a person to look at. Each view is drawn in a new run of the
// program, with terrain tables of its own and a renderer no earlier test of this process set up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "files/bitmap.h"
#include "files/lightmap.h"
#include "files/screen_image.h"
#include "files/texture.h"
#include "common/game_detail.h"
#include "objects/object.h"
#include "platform/fix.h"
#include "platform/tests/child_process.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "tests/support/draw_state.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "view/screen_mode.h"
#include "world/dynamic_lighting.h"
#include "world/sky.h"
#include "world/terrain.h"
#include "view/terrain_render.h"
#include "view/terrain_search.h"

using namespace ks_test;

namespace {

// Start of every run: the renderer over the offscreen driver and the terrain tables.
bool StartTerrainRenderer() {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (!StartRenderer(640, 480)) return false;
  angle_InitTables();
  ResetInstanceStack();
  lm_InitLightmaps();
  InitDynamicLighting();
  InitTextures();
  AllocTerrainTables();
  Render_zoom = 0.726f;
  Detail_settings.pixel_error = 8.0f;
  Detail_settings.terrain_render_distance = 1120.0f;
  Terrain_occlusion_checksum = -1;
  Viewer_object = nullptr;
  // The renderer's recorded texture and alpha types after a set-up need not match what OpenGL was
  // left with (texturing undecided, blending of an earlier draw); a frame of the game has always set
  // both before the terrain draws, so the child does the same.
  rend_SetTextureType(1);
  rend_SetTextureType(0);
  rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
  rend_SetAlphaType(ALPHA_TYPE_OPAQUE);
  rend_SetClipWindow(0, 0, 640, 480, 0);
  rend_ClearScreen(0);
  return true;
}

// Every cell at ypos y, coloured r, g, b, with its lightmaps rewritten; hole cells when asked.
void MakeTerrain(int y, int r, int g, int b, bool holes = false) {
  for (terrain_cell& c : Terrain_cells) {
    c.ypos = static_cast<uint8_t>(y);
    c.flags = holes ? TCF_INVISIBLE : 0;
    c.r = static_cast<uint8_t>(r), c.g = static_cast<uint8_t>(g), c.b = static_cast<uint8_t>(b);
  }
  Terrain_checksum = -1;
  BuildMinMaxTerrain();
  ComputeTerrainNormals();
  UpdateTerrainLightmaps();
}

// A white 8 x 8 tile texture on every tile.
void WhiteTiles() {
  const int bm = bm_AllocBitmap(8, 8, 0);
  for (int i = 0; i < 64; i++) GameBitmaps[bm].pixels[i] = 0xFFFF;
  const int t = AllocateTextureSlot();
  Textures[t].image = bm;
  Textures[t].flags = 0;
  Textures[t].opacity = 1.0f;
  for (terrain_tile& tile : Terrain_tiles) tile = {0x10, 0, static_cast<int16_t>(t)};
}

void DrawView(vector eye, vector forward) {
  matrix m;
  vm_MatrixFromForward(&m, &forward);
  g3_StartFrame(&eye, &m, Render_zoom);
  object viewer{};
  viewer.pos = eye;
  viewer.orient = m;
  Viewer_object = &viewer;
  DrawTerrain(0, -1, -1, -1, -1);
  Viewer_object = nullptr;
}

// The screen row of a world point in the current view.
int RowOf(vector at) {
  g3Point p{};
  g3_RotatePoint(&p, &at);
  g3_ProjectPoint(&p);
  return static_cast<int>(std::lround(p.sy));
}

void Print(const char* what, int x, int y) {
  const rgba8 p = PixelAt(x, y);
  printf("%s %d %d %d\n", what, p.r, p.g, p.b);
}

void Save(const std::string& path) {
  screen_image* shot = rend_CaptureScreen();
  if (!shot) _exit(5);
  for (int i = 0; i < shot->width * shot->height; i++) shot->pixels[i * 4 + 3] = 255;
  const bool ok = screen_image_SavePNG(shot, path.c_str());
  delete shot;
  if (!ok) _exit(6);
}

struct rgb {
  int r = -1, g = -1, b = -1;
};
// The values printed for what by the run, on a line of their own (the run's output also holds the
// framework's and the log's lines).
rgb Read(const std::string& out, const std::string& what) {
  rgb v;
  const std::string line = "\n" + what + " ";
  const size_t at = ("\n" + out).find(line);
  if (at != std::string::npos) sscanf(out.c_str() + at + line.size() - 1, "%d %d %d", &v.r, &v.g, &v.b);
  return v;
}

// Pixels that differ by more than 2% between two pictures, by ImageMagick.
long ImageMagickDifference(const std::string& a, const std::string& b, const std::string& crop = "") {
  const std::string cmd = crop.empty()
                              ? "compare -metric AE -fuzz 2% '" + a + "' '" + b + "' null: 2>&1"
                              : "convert '" + a + "' -crop " + crop + " +repage a.png && convert '" + b + "' -crop " +
                                    crop + " +repage b.png && compare -metric AE -fuzz 2% a.png b.png null: 2>&1";
  ProcessOptions options;
  options.cwd = std::filesystem::path(a).parent_path().string();
  const auto r = run_process("/bin/sh", {"-c", cmd}, options);
  try {
    return std::stol(r.out);
  } catch (...) {
    ADD_FAILURE() << cmd << ": " << r.out << r.err;
    return -1;
  }
}

// A picture of one colour, made by ImageMagick.
std::string SolidPicture(const TempDir& dir, const char* name, const char* colour) {
  const std::string path = dir.file(name);
  const auto r =
      run_process("/bin/sh", {"-c", std::string("convert -size 640x480 xc:'") + colour + "' '" + path + "'"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return path;
}

TEST(TerrainPixels, UntexturedSkyFillsTheWindow) {
  TempDir dir("ks-terrain-pixels");
  const ChildResult r = run_in_new_program(dir.path(), [] {
    if (!StartTerrainRenderer()) _exit(3);
    MakeTerrain(0, 0, 0, 0, true);
    Terrain_sky.textured = 0;
    Terrain_sky.sky_color = Terrain_sky.horizon_color = 0x3060A0;
    Terrain_sky.flags = 0;
    DrawView({2048, 200, 2048}, {0, 1, 0.2f});
    Print("centre", 320, 240);
    Print("corner", 2, 2);
    Save("sky.png");
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* what : {"centre", "corner"}) {
    const rgb v = Read(r.out, what);
    EXPECT_NEAR(v.r, 0x30, 3) << what;
    EXPECT_NEAR(v.g, 0x60, 3) << what;
    EXPECT_NEAR(v.b, 0xA0, 3) << what;
  }
  EXPECT_EQ(ImageMagickDifference(dir.file("sky.png"), SolidPicture(dir, "want.png", "#3060A0")), 0);
}

// Looking at the horizon: above the dome's lowest band the sky colour, then the band blends it
// into the horizon colour.
TEST(TerrainPixels, ColouredDomeBlendsIntoTheHorizon) {
  const ChildResult r = run_in_new_program("", [] {
    if (!StartTerrainRenderer()) _exit(3);
    MakeTerrain(0, 0, 0, 0, true);
    Terrain_sky.textured = 0;
    Terrain_sky.sky_color = 0x0000FF;
    Terrain_sky.horizon_color = 0xFF0000;
    Terrain_sky.flags = 0;
    DrawView({2048, 0, 2048}, {0, 0, 1});
    // Ring 4 stands about 36 units above eye level 1189 ahead, ring 5 350 below 1250 ahead.
    const int ring4 = RowOf({2048, 36, 2048 + 1189}), ring5 = RowOf({2048, -350, 2048 + 1250});
    printf("rows %d %d 0\n", ring4, ring5);
    Print("above", 320, ring4 - 20);
    Print("upper", 320, ring4 + (ring5 - ring4) / 5);
    Print("lower", 320, ring5 - (ring5 - ring4) / 5);
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const rgb rows = Read(r.out, "rows");
  ASSERT_LT(rows.r + 10, rows.g) << r.out;
  const rgb above = Read(r.out, "above"), upper = Read(r.out, "upper"), lower = Read(r.out, "lower");
  EXPECT_LT(above.r, 5);
  EXPECT_GT(above.b, 250);
  EXPECT_GT(upper.b, upper.r) << "near ring 4 the sky colour leads";
  EXPECT_GT(lower.r, lower.b) << "near ring 5 the horizon colour leads";
  EXPECT_GT(lower.r, upper.r);
}

// A flat quarter under a white tile shows its lightmap colour; the kept picture shows hills.
TEST(TerrainPixels, FlatQuarterShowsItsLightmap) {
  TempDir dir("ks-terrain-pixels");
  const std::string kept = (std::filesystem::path(KS_BINARY_DIR) / "world" / "terrain_view.png").string();
  const ChildResult r = run_in_new_program(dir.path(), [&] {
    if (!StartTerrainRenderer()) _exit(3);
    WhiteTiles();
    MakeTerrain(30, 200, 120, 40);
    Terrain_sky.textured = 0;
    Terrain_sky.sky_color = Terrain_sky.horizon_color = 0x000000;
    Terrain_sky.flags = 0;
    // Straight down from 300 units over the middle of the first quarter: only ground in view.
    DrawView({1024, 300, 1024}, {0, -1, 0.001f});
    Print("centre", 320, 240);
    Print("side", 40, 400);
    Save("flat.png");

    // Hills lit by the sun, seen over their slopes, for a person to look at.
    for (int z = 0; z < 256; z++)
      for (int x = 0; x < 256; x++)
        Terrain_cells[z * 256 + x].ypos = static_cast<uint8_t>(100 + 90 * std::sin(x / 7.0) * std::cos(z / 11.0));
    Terrain_checksum = -1;
    BuildMinMaxTerrain();
    ComputeTerrainNormals();
    LightTerrainFromSun();
    Terrain_sky.sky_color = 0x203080;
    Terrain_sky.horizon_color = 0xC08040;
    Terrain_sky.flags = SKYF_STARS | SKYF_FOG;
    Terrain_sky.fog_color = 0xC08040;
    rend_ClearScreen(0);
    DrawView({2048, 420, 1200}, {0, -0.35f, 1});
    std::filesystem::create_directories(std::filesystem::path(kept).parent_path());
    Save(kept);
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* what : {"centre", "side"}) {
    const rgb v = Read(r.out, what);
    EXPECT_NEAR(v.r, 200, 10) << what;
    EXPECT_NEAR(v.g, 120, 10) << what;
    EXPECT_NEAR(v.b, 40, 10) << what;
  }
  // The middle 400 x 300 of the view against the colour, by ImageMagick.
  EXPECT_EQ(ImageMagickDifference(dir.file("flat.png"), SolidPicture(dir, "want.png", "#C87828"), "400x300+120+90"), 0);
  EXPECT_GT(std::filesystem::file_size(kept), 10000u);
  printf("terrain view kept at %s\n", kept.c_str());
}

}  // namespace
