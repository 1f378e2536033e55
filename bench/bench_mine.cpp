// Mine renderer benchmarks, each beside a baseline in the same run: RenderMine over a generated
// 20 x 20 grid of 400 rooms under the counting OpenGL stubs (target: 2 ms per view of a 16.7 ms
// frame), against rotating every vertex of the mine and drawing every face without a walk, and
// against visiting once each face of the rooms the walk lists (target: RenderMine within 4 times
// that); the portal walk alone with its calls; the post-render sort on 3,000 entries and the face
// sort on 8,000 against std::sort of the same keys; IsSphereInView over 1M spheres against a plain
// dot-product cone test; and RenderMine with the view's effects (100 light glows, 500 scorch marks,
// 8 fog rooms and a mirror in view) against the same view without them (within 1.5 times, and
// under 2 ms a view).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "files/bitmap.h"
#include "files/texture.h"
#include "common/game_time.h"
#include "objects/object_table.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/render_face_list.h"
#include "tests/support/gl_counting.h"
#include "tests/support/world_kit.h"
#include "common/game_detail.h"
#include "view/mirrors.h"
#include "view/render_mine.h"
#include "view/render_mine_local.h"
#include "view/screen_mode.h"
#include "view/view_objects.h"
#include "world/room.h"

namespace {

// The views of the grid: from a corner room looking across the diagonal (many paths, /0) and
// from the middle of one edge looking down the grid (/1).
void look(int which) {
  const vector eye = which == 0 ? vector{2, 10, 2} : vector{190, 10, 2};
  vector forward = which == 0 ? vector{1, 0, 1} : vector{0, 0, 1};
  vm_Normalize(&forward);
  matrix m;
  vm_MatrixFromForward(&m, &forward);
  g3_StartFrame(&eye, &m, 1);
}

void setup_grid() {
  static const bool done = [] {
    Log_threshold = KS_LOG_ERROR;
    ks_test::StartCountingRenderer();
    angle_InitTables();
    InitTextures();
    InitObjects();
    ks_test::ClearKitRooms();
    if (!ks_test::MakeRoomGrid(20)) abort();
    const int bm = bm_AllocBitmap(8, 8, 0);
    const int t = AllocateTextureSlot();
    Textures[t].image = bm;
    Textures[t].opacity = 1;
    for (int r = 0; r <= Highest_room_index; r++)
      for (int f = 0; f < Room_table[r].num_faces; f++) Room_table[r].faces[f].texture = static_cast<int16_t>(t);
    return true;
  }();
  (void)done;
}

void BM_RenderMine400Rooms(benchmark::State& state) {
  setup_grid();
  const int start = state.range(0) == 0 ? 0 : 9;
  for (auto _ : state) {
    ks_test::StartCountingRenderer();
    look(static_cast<int>(state.range(0)));
    Frame_count++;
    Num_postrenders = 0;
    RenderMine(start, 0, 1);
    Num_postrenders = 0;
  }
  state.counters["walk_calls"] = GetPortalWalkCalls();
  state.counters["rooms"] = GetVisibleRoomCount();
  state.counters["draws"] = static_cast<double>(ks_test::CountingGlStats().draws);
}
BENCHMARK(BM_RenderMine400Rooms)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The corner view's effects, put in place (on) or taken away (off) on the grid: the start room's
// floor a mirror; the first 8 rooms the view lists fog rooms; 5 scorch marks on the floor of each
// of the first 100 listed rooms; the ceilings of the listed rooms glowing faces, and the glow
// table full with 100 faded-in glows on them.
void set_effects(bool on) {
  static int mirror = -1, glowing = -1, scorch = -1, plain = -1;
  if (mirror < 0) {
    plain = Room_table[0].faces[0].texture;
    mirror = AllocateTextureSlot();
    glowing = AllocateTextureSlot();
    scorch = AllocateTextureSlot();
    for (int t : {mirror, glowing, scorch}) Textures[t].image = Textures[plain].image;
    Textures[mirror].flags = TXF_MIRROR;
    Textures[mirror].opacity = 0.3f;
    Textures[glowing].flags = TXF_EMITS_LIGHT;
    Textures[glowing].light_red = Textures[glowing].light_green = Textures[glowing].light_blue = 1;
  }
  Detail_settings.mirrored_surfaces = Detail_settings.fog = Detail_settings.coronas = Detail_settings.scorch_marks =
      true;
  Rendering_main_view = on;
  look(0);
  Frame_count++;
  Num_postrenders = 0;
  Room_table[0].mirror_face = -1;
  RenderMine(0, 0, 1);
  Num_postrenders = 0;
  const std::vector<int> rooms(GetVisibleRooms(), GetVisibleRooms() + GetVisibleRoomCount());
  ResetScorches();
  ResetLightGlows();
  for (int r = 0; r <= Highest_room_index; r++) {
    room& rp = Room_table[r];
    rp.flags &= ~RF_FOG;
    rp.fog_depth = 200;
    for (int f = 0; f < rp.num_faces; f++) {
      rp.faces[f].flags &= static_cast<uint16_t>(~(FF_SCORCHED | FF_MAY_GLOW | FF_HAS_LIGHTMAP));
      if (rp.faces[f].texture == glowing || rp.faces[f].texture == mirror)
        rp.faces[f].texture = static_cast<int16_t>(plain);
    }
  }
  Room_table[0].faces[ks_test::KIT_BOX_MIN_Y].texture = static_cast<int16_t>(on ? mirror : plain);
  Room_table[0].mirror_face = on ? ks_test::KIT_BOX_MIN_Y : -1;
  ConsolidateMineMirrors();
  if (!on) return;
  for (size_t i = 0; i < rooms.size() && i < 8; i++) Room_table[rooms[i]].flags |= RF_FOG;
  for (size_t i = 0; i < rooms.size() && i < 100; i++) {
    room& rp = Room_table[rooms[i]];
    const vector lo = rp.verts[0];  // the box's low corner
    for (int k = 0; k < 5; k++) {
      const vector at = {lo.x + 4 + 3 * static_cast<float>(k), lo.y, lo.z + 10};
      AddScorchMark(rooms[i], ks_test::KIT_BOX_MIN_Y, &at, scorch, 1);
    }
    face& ceiling = rp.faces[ks_test::KIT_BOX_MAX_Y];
    ceiling.texture = static_cast<int16_t>(glowing);
    ceiling.flags |= FF_MAY_GLOW | FF_HAS_LIGHTMAP;
    const vector glow_at = {lo.x + 10, lo.y + 19.75f, lo.z + 10};
    AddLightGlow(rooms[i], ks_test::KIT_BOX_MAX_Y, &glow_at, 4);
  }
  for (light_glow& g : Light_glows) g.fade = 1;
}

// RenderMine of the corner view and its post-render list with the effects (/1) and without (/0).
void BM_RenderMineWithEffects(benchmark::State& state) {
  setup_grid();
  set_effects(state.range(0) != 0);
  for (auto _ : state) {
    ks_test::StartCountingRenderer();
    ClearLightGlowSeenBits();
    look(0);
    Frame_count++;
    Num_postrenders = 0;
    Num_fogged_rooms = 0;
    RenderMine(0, 0, 1);
    DrawPostRenderList(0);
  }
  state.counters["rooms"] = GetVisibleRoomCount();
  state.counters["mirror_rooms"] = GetMirrorWalkRoomCount();
  state.counters["walk_calls"] = GetPortalWalkCalls();
  state.counters["glows"] = Num_light_glows;
  state.counters["scorches"] =
      Scorch_oldest < 0 ? 0 : (Scorch_newest - Scorch_oldest + MAX_SCORCH_MARKS) % MAX_SCORCH_MARKS + 1;
  state.counters["draws"] = static_cast<double>(ks_test::CountingGlStats().draws);
  set_effects(false);
}
BENCHMARK(BM_RenderMineWithEffects)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The walk alone (nothing drawn): the rooms it lists and its calls.
void BM_PortalWalk400Rooms(benchmark::State& state) {
  setup_grid();
  const int start = state.range(0) == 0 ? 0 : 9;
  for (auto _ : state) {
    look(static_cast<int>(state.range(0)));
    Frame_count++;
    StartMineView(start, 1);
    BuildVisibleRoomList(start);
  }
  state.counters["walk_calls"] = GetPortalWalkCalls();
  state.counters["rooms"] = GetVisibleRoomCount();
}
BENCHMARK(BM_PortalWalk400Rooms)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Baseline: each face of the rooms the walk of RenderMine lists visited once, as RenderMine's
// face pass would at the least: the room's vertices rotated and projected, every face sent to the
// stubs with its uvs.
// The baselines' drawing: a room's vertices rotated and projected into pts, then each face drawn
// once with its texture and UVs; the faces drawn.
int DrawRoomFaces(const room& rp, g3Point* pts) {
  for (int v = 0; v < rp.num_verts; v++) {
    g3_RotatePoint(&pts[v], &rp.verts[v]);
    g3_ProjectPoint(&pts[v]);
  }
  for (int f = 0; f < rp.num_faces; f++) {
    const face& fp = rp.faces[f];
    g3Point copies[8];
    g3Point* list[8];
    for (int i = 0; i < fp.num_verts && i < 8; i++) {
      copies[i] = pts[fp.vert_indices[i]];
      copies[i].u = fp.uvls[i].u;
      copies[i].v = fp.uvls[i].v;
      copies[i].r = 1;
      copies[i].flags |= PNT_UV | PNT_L;
      list[i] = &copies[i];
    }
    rend_DrawPolygon3D(GetCurrentTextureBitmap(fp.texture, false), list, fp.num_verts, MAP_TYPE_BITMAP);
  }
  return rp.num_faces;
}

void BM_VisitListedRoomFacesOnce(benchmark::State& state) {
  setup_grid();
  const int which = static_cast<int>(state.range(0));
  look(which);
  Frame_count++;
  Num_postrenders = 0;
  RenderMine(which == 0 ? 0 : 9, 0, 1);
  Num_postrenders = 0;
  const std::vector<int> rooms(GetVisibleRooms(), GetVisibleRooms() + GetVisibleRoomCount());
  static std::vector<g3Point> pts(MAX_ROTATED_POINTS);
  int faces = 0;
  for (auto _ : state) {
    ks_test::StartCountingRenderer();
    look(which);
    rend_SetAlphaType(0);
    rend_SetTextureType(2);
    faces = 0;
    for (int r : rooms) faces += DrawRoomFaces(Room_table[r], pts.data());
  }
  state.counters["rooms"] = static_cast<double>(rooms.size());
  state.counters["faces"] = faces;
  state.counters["draws"] = static_cast<double>(ks_test::CountingGlStats().draws);
}
BENCHMARK(BM_VisitListedRoomFacesOnce)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Baseline: no walk, every vertex of the mine rotated and every face drawn.
void BM_DrawEveryFaceOfTheMine(benchmark::State& state) {
  setup_grid();
  static std::vector<g3Point> pts(MAX_ROTATED_POINTS);
  for (auto _ : state) {
    ks_test::StartCountingRenderer();
    look(static_cast<int>(state.range(0)));
    int first = 0;
    rend_SetAlphaType(0);
    rend_SetTextureType(2);
    for (int r = 0; r <= Highest_room_index; r++) {
      DrawRoomFaces(Room_table[r], &pts[static_cast<size_t>(first)]);
      first += Room_table[r].num_verts;
    }
  }
  state.counters["draws"] = static_cast<double>(ks_test::CountingGlStats().draws);
}
BENCHMARK(BM_DrawEveryFaceOfTheMine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

std::vector<float> random_depths(int count) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-100, 2000);
  std::vector<float> v(static_cast<size_t>(count));
  for (float& x : v) x = d(rng);
  return v;
}

void BM_SortPostRenderList3000(benchmark::State& state) {
  const std::vector<float> depths = random_depths(MAX_POSTRENDERS);
  for (auto _ : state) {
    for (int i = 0; i < MAX_POSTRENDERS; i++)
      Postrender_list[i] = {PRT_OBJECT, static_cast<int16_t>(i), 0, depths[static_cast<size_t>(i)]};
    Num_postrenders = MAX_POSTRENDERS;
    SortPostRenderList();
    benchmark::DoNotOptimize(Postrender_list[0]);
  }
  Num_postrenders = 0;
}
BENCHMARK(BM_SortPostRenderList3000)->Unit(benchmark::kMicrosecond);

void BM_StdSortPostRender3000(benchmark::State& state) {
  const std::vector<float> depths = random_depths(MAX_POSTRENDERS);
  for (auto _ : state) {
    for (int i = 0; i < MAX_POSTRENDERS; i++)
      Postrender_list[i] = {PRT_OBJECT, static_cast<int16_t>(i), 0, depths[static_cast<size_t>(i)]};
    std::sort(Postrender_list, Postrender_list + MAX_POSTRENDERS,
              [](const postrender_entry& a, const postrender_entry& b) { return a.depth < b.depth; });
    benchmark::DoNotOptimize(Postrender_list[0]);
  }
}
BENCHMARK(BM_StdSortPostRender3000)->Unit(benchmark::kMicrosecond);

std::vector<int32_t> random_keys(int count) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> k(0, 3100 + 3100 * 200);
  std::vector<int32_t> v(static_cast<size_t>(count));
  for (int32_t& x : v) x = k(rng);
  return v;
}

void BM_SortRenderFaceList8000(benchmark::State& state) {
  const std::vector<int32_t> keys = random_keys(MAX_RENDER_FACES);
  for (auto _ : state) {
    for (int i = 0; i < MAX_RENDER_FACES; i++) Render_face_list[i] = {i, keys[static_cast<size_t>(i)]};
    SortRenderFaceList(MAX_RENDER_FACES);
    benchmark::DoNotOptimize(Render_face_list[0]);
  }
}
BENCHMARK(BM_SortRenderFaceList8000)->Unit(benchmark::kMicrosecond);

void BM_StdSortRenderFaces8000(benchmark::State& state) {
  const std::vector<int32_t> keys = random_keys(MAX_RENDER_FACES);
  for (auto _ : state) {
    for (int i = 0; i < MAX_RENDER_FACES; i++) Render_face_list[i] = {i, keys[static_cast<size_t>(i)]};
    std::sort(Render_face_list, Render_face_list + MAX_RENDER_FACES,
              [](const render_face_entry& a, const render_face_entry& b) { return a.key < b.key; });
    benchmark::DoNotOptimize(Render_face_list[0]);
  }
}
BENCHMARK(BM_StdSortRenderFaces8000)->Unit(benchmark::kMicrosecond);

constexpr int kSpheres = 1000000;

struct sphere {
  vector centre;
  float radius;
};

const std::vector<sphere>& spheres() {
  static const std::vector<sphere> s = [] {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> xy(-400, 400), z(-100, 1200), r(1, 20);
    std::vector<sphere> v(kSpheres);
    for (sphere& e : v) e = {{xy(rng), xy(rng), z(rng)}, r(rng)};
    return v;
  }();
  return s;
}

void sphere_view() {
  angle_InitTables();
  Render_FOV = 90;
  const vector eye = {0, 0, 0};
  matrix m;
  vm_SetIdentity(&m);
  g3_StartFrame(&eye, &m, 1);
  g3_SetFarClipZ(1000);
  InvalidateSphereViewFrame();
}

void BM_IsSphereInView1M(benchmark::State& state) {
  sphere_view();
  const auto& s = spheres();
  for (auto _ : state) {
    int seen = 0;
    for (const sphere& e : s) seen += IsSphereInView(&e.centre, e.radius);
    benchmark::DoNotOptimize(seen);
    state.counters["in_view"] = seen;
  }
}
BENCHMARK(BM_IsSphereInView1M)->Unit(benchmark::kMillisecond);

// Baseline: the centre in view axes by three dot products, then the near, far and four cone
// planes of a 90-degree view tested by a dot product each.
void BM_DotProductConeTest1M(benchmark::State& state) {
  const auto& s = spheres();
  const vector eye = {0, 0, 0};
  matrix m;
  vm_SetIdentity(&m);
  const float c = std::sqrt(0.5f);
  const vector planes[4] = {{c, 0, -c}, {-c, 0, -c}, {0, c, -c}, {0, -c, -c}};
  for (auto _ : state) {
    int seen = 0;
    for (const sphere& e : s) {
      const vector d = e.centre - eye;
      const vector v = {d * m.rvec, d * m.uvec, d * m.fvec};
      bool in = v.z >= -e.radius && v.z <= 1000 + e.radius;
      for (int p = 0; p < 4 && in; p++) in = v * planes[p] <= e.radius;
      seen += in;
    }
    benchmark::DoNotOptimize(seen);
    state.counters["in_view"] = seen;
  }
}
BENCHMARK(BM_DotProductConeTest1M)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
