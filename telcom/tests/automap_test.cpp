// The automap's pieces without drawing: which rooms are listed, the faces' size classes, which faces
// are drawn and how (openings, detail by distance), the lightmap colours with the edge at u = v = 1,
// rooms too large to draw, and the overlay's lines read back from the text queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/lightmap.h"
#include "objects/object.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "platform/vecmat.h"
#include "player/player.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "telcom/telcom_local.h"
#include "tests/support/fake_string_table.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_counting.h"
#include "tests/support/tempdir.h"
#include "tests/support/text_queue.h"
#include "world/level_file.h"
#include "world/room.h"

namespace {

class Automap : public ::testing::Test {
 protected:
  void SetUp() override {
    angle_InitTables();
    InitRooms();
    FreeAllRooms();
    AutomapClearVisited();
    bm_InitBitmaps();
    ASSERT_TRUE(ks_test::WriteFontFile(dir_.file("small.fnt"), ks_test::FontDesc{}));
    for (int f : {BRIEFING_FONT, HUD_FONT}) game_font_table[f] = grfont_Load(dir_.file("small.fnt").c_str());
    grtext_Reset();
  }
  void TearDown() override {
    AutomapFreeFaceClasses();
    FreeAllRooms();
    AutomapClearVisited();
    grtext_Reset();
    for (int& slot : game_font_table) slot = -1;
    grfont_FreeAll();
    bm_ShutdownBitmaps();
  }
  // A room of square faces of the given sides (a face of side s has area s * s), all in one plane
  // for simplicity; the portals lead to the rooms given.
  static room& Room(int r, const std::vector<float>& sides, const std::vector<int>& portals_to = {}, uint32_t flags = 0,
                    float z = 0) {
    room& rm = Room_table[r];
    EXPECT_TRUE(InitRoom(&rm, static_cast<int>(sides.size()) * 4, static_cast<int>(sides.size()),
                         static_cast<int>(portals_to.size())));
    rm.flags = flags;
    for (size_t f = 0; f < sides.size(); f++) {
      const float s = sides[f];
      const auto base = static_cast<int>(f * 4);
      rm.verts[base] = {-s / 2, -s / 2, z};
      rm.verts[base + 1] = {s / 2, -s / 2, z};
      rm.verts[base + 2] = {s / 2, s / 2, z};
      rm.verts[base + 3] = {-s / 2, s / 2, z};
      face& fc = rm.faces[f];
      EXPECT_TRUE(InitRoomFace(&fc, 4));
      for (int v = 0; v < 4; v++) fc.vert_indices[v] = static_cast<int16_t>(base + v);
      fc.normal = {0, 0, -1};
    }
    rm.bbox_min = {-20, -20, z - 1};
    rm.bbox_max = {20, 20, z + 1};
    for (size_t p = 0; p < portals_to.size(); p++) {
      rm.portals[p].connect_room = static_cast<int16_t>(portals_to[p]);
      rm.portals[p].face = static_cast<int16_t>(p);
      rm.faces[p].portal = static_cast<uint8_t>(p);
    }
    return rm;
  }

  ks_test::TempDir dir_{"ks-automap"};
  ks_test::FakeStringTable strings_;
};

TEST_F(Automap, RoomListTakesVisitedAndOutsideRoomsWithTheViewerFirst) {
  for (int r = 0; r < 6; r++) Room(r, {20});
  Room_table[4].flags = RF_EXTERNAL;
  Automap_visited[0] = Automap_visited[2] = Automap_visited[5] = 1;
  Automap_visited[3] = 2;  // hidden while the full map is taken away
  struct list_case {
    int viewer;
    std::vector<int> want;
  };
  for (const list_case& c :
       {list_case{3, {3, 0, 2, 4, 5}}, {0, {0, 2, 4, 5}}, {5, {5, 0, 2, 4}}, {-7, {0, 2, 4, 5}}, {399, {0, 2, 4, 5}}})
    EXPECT_EQ(AutomapBuildRoomList(c.viewer), c.want) << "viewer " << c.viewer;
  AutomapClearVisited();
  EXPECT_EQ(AutomapBuildRoomList(1), (std::vector<int>{1, 4}));
}

TEST_F(Automap, FacesAreClassedBySizeAndThinnedWithDistance) {
  // Areas 400, 119 (just small), 100, 59 (just tiny), 16.
  Room(0, {20, 10.909f, 10, 7.68f, 4});
  AutomapClassifyFaces();
  ASSERT_NE(Automap_face_class[0], nullptr);
  EXPECT_EQ(std::vector<int>(Automap_face_class[0], Automap_face_class[0] + 5), (std::vector<int>{0, 1, 1, 2, 2}));
  struct detail_case {
    float nearest;
    std::vector<int> drawn;  // faces not skipped
  };
  for (const detail_case& c :
       {detail_case{100, {0, 1, 2, 3, 4}}, {300, {0, 1, 2, 3, 4}}, {300.5f, {0, 1, 2}}, {600, {0, 1, 2}}, {601, {0}}}) {
    std::vector<int> drawn;
    for (int f = 0; f < 5; f++) {
      float rgb[3];
      if (AutomapFaceKind(Room_table[0], f, c.nearest, 0.5f, rgb) != AUTOMAP_FACE_SKIPPED) drawn.push_back(f);
    }
    EXPECT_EQ(drawn, c.drawn) << "nearest " << c.nearest;
  }
}

TEST_F(Automap, OpeningsStayOpenPulseOrStayBlack) {
  Room(1, {20});
  Room(2, {20}, {}, RF_SECRET);
  Room(3, {20});
  room& rm = Room(0, {20, 20, 20, 20}, {1, 2, 3});
  rm.faces[3].flags = FF_HAS_LIGHTMAP;
  Automap_visited[3] = 1;
  AutomapClassifyFaces();
  struct face_case {
    int face;
    int kind;
    float grey;
  };
  // Into an unvisited room: pulsing; into a hidden one: black; between visited rooms: left open;
  // a plain lightmapped face takes its lightmap.
  for (const face_case& c : {face_case{0, AUTOMAP_FACE_FLAT, 0.25f},
                             {1, AUTOMAP_FACE_FLAT, 0.0f},
                             {2, AUTOMAP_FACE_SKIPPED, -1},
                             {3, AUTOMAP_FACE_LIGHTMAPPED, -1}}) {
    float rgb[3] = {-1, -1, -1};
    EXPECT_EQ(AutomapFaceKind(rm, c.face, 10, 0.25f, rgb), c.kind) << "face " << c.face;
    if (c.kind == AUTOMAP_FACE_FLAT) EXPECT_EQ(std::vector<float>(rgb, rgb + 3), std::vector<float>(3, c.grey));
  }
  // A flat face that is no opening is black.
  rm.faces[3].flags = 0;
  float rgb[3] = {-1, -1, -1};
  EXPECT_EQ(AutomapFaceKind(rm, 3, 10, 0.25f, rgb), AUTOMAP_FACE_FLAT);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0.0f);
}

TEST_F(Automap, LightmapColoursClampAtTheFarEdge) {
  // A 4 x 4 lightmap whose pixel (c, r) holds red c * 8, green r * 8, blue 31.
  uint16_t pixels[16];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) pixels[r * 4 + c] = static_cast<uint16_t>(0x8000 | (c * 8) << 10 | (r * 8) << 5 | 31);
  lightmap lm{};
  lm.width = lm.height = 4;
  lm.pixels = pixels;
  lm.ref_count = 1;
  struct colour_case {
    float u, v;
    int col, row;
  };
  for (const colour_case& c : {colour_case{0, 0, 0, 0},
                               {0.5f, 0.25f, 2, 1},
                               {0.99f, 0.99f, 3, 3},
                               {1, 1, 3, 3},
                               {1, 0, 3, 0},
                               {-0.5f, 2, 0, 3}}) {
    float rgb[3];
    EXPECT_TRUE(AutomapLightmapColour(lm, c.u, c.v, rgb));
    EXPECT_FLOAT_EQ(rgb[0], c.col * 8 / 31.0f) << c.u << "," << c.v;
    EXPECT_FLOAT_EQ(rgb[1], c.row * 8 / 31.0f) << c.u << "," << c.v;
    EXPECT_FLOAT_EQ(rgb[2], 1.0f);
  }
  // A lightmap without pixels gives black and reads nothing.
  for (lightmap empty : {lightmap{}, [&] {
                           lightmap l = lm;
                           l.ref_count = 0;
                           return l;
                         }()}) {
    float rgb[3] = {1, 1, 1};
    EXPECT_FALSE(AutomapLightmapColour(empty, 1, 1, rgb));
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0.0f);
  }
}

TEST_F(Automap, RoomsTooLargeAreLeftOut) {
  Room(0, {20});
  room& big = Room(1, {20});
  big.num_verts = AUTOMAP_MAX_POINTS + 1;  // only the count is read
  room& wide = Room(2, {20});
  wide.faces[0].num_verts = AUTOMAP_MAX_FACE_POINTS + 1;
  AutomapClassifyFaces();
  EXPECT_NE(Automap_face_class[0], nullptr);
  EXPECT_EQ(Automap_face_class[1], nullptr);
  EXPECT_EQ(Automap_face_class[2], nullptr);
  big.num_verts = 4;
  wide.faces[0].num_verts = 4;
  EXPECT_TRUE(AutomapRoomDrawable(big));
}

// Rooms drawn on the counting stubs from the origin looking along +z: back faces, rooms behind the
// eye and openings between visited rooms draw nothing; the others draw one polygon a face in
// their colours.
TEST_F(Automap, RoomsDrawTheirVisibleFacesInTheirColours) {
  ks_test::StartCountingRenderer();
  ASSERT_TRUE(AutomapAllocPoints());
  Automap_view_pos = {0, 0, 0};
  Room(0, {20}, {}, 0, 50);               // facing the eye
  room& back = Room(1, {20}, {}, 0, 50);  // turned away
  back.faces[0].normal = {0, 0, 1};
  Room(2, {20}, {}, 0, -50);         // behind the eye
  Room(3, {20, 20}, {4, 5}, 0, 60);  // an opening into an unvisited room, one between visited ones
  Room(4, {20});
  Room(5, {20});
  Automap_visited[5] = 1;
  AutomapClassifyFaces();
  struct draw_case {
    int room;
    int draws;
  };
  std::vector<ks_test::counted_draw> draws;
  ks_test::RecordCountedDraws(&draws);
  for (const draw_case& c : {draw_case{0, 1}, {1, 0}, {2, 0}, {3, 1}}) {
    draws.clear();
    AutomapDrawRoom(c.room);
    EXPECT_EQ(static_cast<int>(draws.size()), c.draws) << "room " << c.room;
    for (const auto& d : draws) EXPECT_EQ(d.vertices, 4);
  }
  // The player's markers are rings; the selected one is the larger.
  object player{};
  player.type = OBJ_PLAYER;
  player.handle = 77;
  object* saved_player = Player_object;
  Player_object = &player;
  const object saved_marker = Objects[3];
  Objects[3] = object{};
  Objects[3].type = OBJ_MARKER;
  Objects[3].parent = 77;
  Objects[3].pos = {0, 0, 40};
  const int saved_highest = Highest_object_index;
  Highest_object_index = std::max(Highest_object_index, 3);
  draws.clear();
  AutomapDrawShips();
  EXPECT_FALSE(draws.empty()) << "the marker's ring";
  Objects[3].parent = 78;
  draws.clear();
  AutomapDrawShips();
  EXPECT_TRUE(draws.empty()) << "another object's marker and no ship model";
  Objects[3] = saved_marker;
  Highest_object_index = saved_highest;
  Player_object = saved_player;

  // A room without face classes (too large, or out of memory) draws nothing.
  AutomapFreeFaceClasses();
  draws.clear();
  AutomapDrawRoom(0);
  EXPECT_TRUE(draws.empty());
  ks_test::RecordCountedDraws(nullptr);
  EXPECT_EQ(ks_test::CountingGlStats().outside_ring, 0);
  EXPECT_EQ(ks_test::CountingGlStats().non_finite, 0);
  AutomapFreePoints();
  ks_test::StopCountingRenderer();
}

// The view flies by the movement controls: 200 units a second along its own axes, 16380 angle units
// a second of turn, the angles wrapped once into 0 to 65536.
TEST_F(Automap, ViewFliesByTheControls) {
  struct move_case {
    const char* name;
    game_controls c;
    float ft;
    vector pos;
    float pitch, heading;
  };
  game_controls forward{}, up{}, turn{}, back_turn{};
  forward.forward_thrust = 1;
  up.vertical_thrust = -0.5f;
  turn.heading_thrust = 1;
  turn.pitch_thrust = 0.5f;
  back_turn.heading_thrust = -1;
  const move_case cases[] = {
      {"forward a second", forward, 1, {0, 0, 200}, 0, 0},
      {"down half speed", up, 0.5f, {0, -50, 0}, 0, 0},
      {"turn", turn, 1, {0, 0, 0}, 8190, 16380},
      {"heading wraps below 0", back_turn, 0.25f, {0, 0, 0}, 0, 65536 - 4095},
  };
  for (const move_case& c : cases) {
    Automap_view_pos = {0, 0, 0};
    vm_MatrixFromAngles(&Automap_view_orient, 0, 0, 0);
    // Start from a level view facing +z.
    AutomapMoveViewBy(game_controls{}, 0);
    const float p0 = AutomapPitch(), h0 = AutomapHeading();
    game_controls back{};
    back.pitch_thrust = -p0 / 16380.0f;
    back.heading_thrust = -h0 / 16380.0f;
    AutomapMoveViewBy(back, 1);
    ASSERT_NEAR(AutomapPitch(), 0, 0.5f);
    ASSERT_NEAR(AutomapHeading(), 0, 0.5f);
    AutomapMoveViewBy(c.c, c.ft);
    EXPECT_NEAR(Automap_view_pos.x, c.pos.x, 0.01f) << c.name;
    EXPECT_NEAR(Automap_view_pos.y, c.pos.y, 0.01f) << c.name;
    EXPECT_NEAR(Automap_view_pos.z, c.pos.z, 0.01f) << c.name;
    EXPECT_NEAR(AutomapPitch(), c.pitch, 0.5f) << c.name;
    EXPECT_NEAR(AutomapHeading(), c.heading, 0.5f) << c.name;
  }
}

TEST_F(Automap, OverlayNamesTheTerrainStateAndTheLevel) {
  strings_.Set(698, "F1: terrain %s");
  std::snprintf(Level_info.name, sizeof Level_info.name, "%s", "Mine %n%s");
  for (const int terrain : {0, 1}) {
    TelComKeyF1Toggle = terrain;
    grtext_Reset();
    TelComPrintLines(AutomapOverlayLines(40, 80, 560, 440));
    const auto q = ks_test::ReadQueuedStrings();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].text, terrain ? "F1: terrain E502" : "F1: terrain E501");
    EXPECT_EQ(q[0].y, 440 - 3 * 8 + 4);
    EXPECT_EQ(q[1].text, "E699");
    EXPECT_EQ(q[1].y, 440 - 2 * 8 + 4);
    EXPECT_EQ(q[2].text, "Mine %n%s");
    EXPECT_EQ(q[2].color, 0x00FF00u);
  }
  TelComKeyF1Toggle = 0;
  Level_info.name[0] = 0;
}

}  // namespace
