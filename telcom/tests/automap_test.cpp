// The automap's pieces without drawing: which rooms are listed, the faces' size classes, which faces
// are drawn and how (openings, detail by distance), the lightmap colours with the edge at u = v = 1,
// rooms too large to draw, the other players' and the markers' rings, the terrain's search, and the
// overlay's lines read back from the text queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "common/game_detail.h"
#include "common/game_mode.h"
#include "common/netgame.h"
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
#include "world/terrain.h"
#include "view/terrain_search.h"
#include "render/g3.h"

namespace {

class Automap : public ::testing::Test {
 protected:
  void SetUp() override {
    angle_InitTables();
    InitRooms();
    FreeAllRooms();
    AutomapClearVisited();
    TelComMarkerKey = -1;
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

// Rings, with player records filled by hand: in a network game every other connected player flying a
// ship or observing is a yellowish ring, the local player's markers are numbered from twice its
// player number and the selected one is the larger cyan ring; outside one only the markers count.
TEST_F(Automap, OtherPlayersAndMarkersAreRings) {
  const int saved_mode = GameModeFlags, saved_num = Player_num, saved_highest = Highest_object_index;
  object* const saved_player = Player_object;
  const object saved_objects[8] = {Objects[10], Objects[11], Objects[12], Objects[13],
                                   Objects[14], Objects[15], Objects[16], Objects[17]};
  int32_t saved_objnums[5];
  netplayer saved_net[5];
  for (int i = 0; i < 5; i++) saved_objnums[i] = Players[i].objnum, saved_net[i] = NetPlayers[i];
  auto put = [](int objnum, uint8_t type, uint8_t render, vector pos) {
    Objects[objnum] = object{};
    Objects[objnum].type = type;
    Objects[objnum].render_type = render;
    Objects[objnum].pos = pos;
    Objects[objnum].handle = objnum;
  };
  // Slots: 0 a ship, 1 an observer, 2 the local player, 3 a connected robot (no ring), 4 gone.
  put(10, OBJ_PLAYER, RT_POLYOBJ, {1, 0, 0});
  put(11, OBJ_OBSERVER, 0, {2, 0, 0});
  put(12, OBJ_PLAYER, RT_POLYOBJ, {0, 0, 0});
  put(13, OBJ_ROBOT, RT_POLYOBJ, {4, 0, 0});
  put(14, OBJ_PLAYER, RT_POLYOBJ, {5, 0, 0});
  for (int slot = 0; slot < 5; slot++) {
    Players[slot].objnum = 10 + slot;
    NetPlayers[slot].flags = slot == 4 ? 0 : NPF_CONNECTED;
  }
  // The local player's markers: ids 4 and 5 (numbers 0 and 1 for player 2), and another's.
  put(15, OBJ_MARKER, 0, {0, 0, 40});
  Objects[15].id = 4;
  put(16, OBJ_MARKER, 0, {0, 0, 50});
  Objects[16].id = 5;
  put(17, OBJ_MARKER, 0, {0, 0, 60});
  Objects[17].id = 5;
  Objects[15].parent = Objects[16].parent = 12;
  Objects[17].parent = 10;
  Highest_object_index = std::max(Highest_object_index, 17);
  Player_object = &Objects[12];
  Player_num = 2;

  struct ring_case {
    const char* name;
    int32_t mode;
    int marker_key;
    std::vector<std::vector<float>> rings;  // x, z, r, g, b, radius
  };
  const float t = 0.5f;
  const ring_case cases[] = {
      {"network, nothing selected",
       NETWORK_GAME,
       -1,
       {{1, 0, 1, 1, 0.5f, 3}, {2, 0, 1, 1, 0.5f, 3}, {0, 40, 1, 0, 1, 3.75f}, {0, 50, 1, 0, 1, 3.75f}}},
      {"network, marker 1 selected (key 2)",
       NETWORK_GAME,
       1,
       {{1, 0, 1, 1, 0.5f, 3}, {2, 0, 1, 1, 0.5f, 3}, {0, 40, 1, 0, 1, 3.75f}, {0, 50, 0, 1, 1, 13.5f}}},
      {"single player: ids are numbers", 1, 4, {{0, 40, 0, 1, 1, 13.5f}, {0, 50, 1, 0, 1, 3.75f}}},
  };
  for (const ring_case& c : cases) {
    GameModeFlags = c.mode;
    TelComMarkerKey = c.marker_key;
    std::vector<std::vector<float>> got;
    for (const automap_ring& r : AutomapRings(t)) got.push_back({r.pos.x, r.pos.z, r.r, r.g, r.b, r.radius});
    EXPECT_EQ(got, c.rings) << c.name;
  }

  // The selected marker's line under the level name: text 770 takes the number, the message is text.
  strings_.Set(770, "Marker %d");
  std::snprintf(Marker_messages[5], MARKER_MESSAGE_LEN, "%s", "Reactor %n%s");
  GameModeFlags = NETWORK_GAME;
  TelComMarkerKey = 1;
  for (const char* table : {"Marker %d", "Marker %s"}) {
    strings_.Set(770, table);
    grtext_Reset();
    TelComPrintLines(AutomapOverlayLines(40, 80, 560, 440));
    const auto q = ks_test::ReadQueuedStrings();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[3].text, "Marker 2: Reactor %n%s") << table;
    EXPECT_EQ(q[3].y, 80 + 8 + 4);
  }
  Marker_messages[5][0] = 0;
  TelComMarkerKey = -1;

  for (int i = 0; i < 8; i++) Objects[10 + i] = saved_objects[i];
  for (int i = 0; i < 5; i++) Players[i].objnum = saved_objnums[i], NetPlayers[i] = saved_net[i];
  GameModeFlags = saved_mode;
  Player_num = saved_num;
  Highest_object_index = saved_highest;
  Player_object = saved_player;
}

// F1's terrain: searched from the automap's own view at the coarse detail and the long distance,
// drawn as lightmaps, with the player's detail settings and the level's occlusion map put back.
TEST_F(Automap, TerrainIsSearchedFromTheMapViewAndTheSettingsPutBack) {
  ks_test::StartCountingRenderer();
  lm_InitLightmaps();
  AllocTerrainTables();
  for (terrain_cell& c : Terrain_cells) c = terrain_cell{};
  BuildMinMaxTerrain();
  ComputeTerrainNormals();
  const detail_settings saved = Detail_settings;
  Detail_settings.pixel_error = 4;
  Detail_settings.terrain_render_distance = 900;
  Terrain_occlusion_checksum = 1234;
  const vector eye{16 * 128, 300, 16 * 100};
  const vector down{0, -1, 0.3f};
  matrix m;
  vm_MatrixFromForward(&m, &down);
  g3_StartFrame(&eye, &m, 0.726f);
  g3_SetFarClipZ(777);
  AutomapDrawTerrain();
  EXPECT_EQ(Terrain_search_viewer_pos.x, eye.x);
  EXPECT_EQ(Terrain_search_viewer_pos.z, eye.z);
  EXPECT_NEAR(Terrain_fog_end, 0.726f * AUTOMAP_TERRAIN_DISTANCE, 0.01f);
  EXPECT_GT(ks_test::CountingGlStats().draws, 0) << "the terrain's lightmaps";
  EXPECT_EQ(Detail_settings.pixel_error, 4);
  EXPECT_EQ(Detail_settings.terrain_render_distance, 900);
  EXPECT_EQ(Terrain_occlusion_checksum, 1234);
  EXPECT_EQ(g3_GetFarClipZ(), 777);
  EXPECT_EQ(ks_test::CountingGlStats().non_finite, 0);
  Detail_settings = saved;
  Terrain_occlusion_checksum = -1;
  FreeTerrainTables();
  lm_ShutdownLightmaps();
  ks_test::StopCountingRenderer();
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
