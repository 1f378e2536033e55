// Menu speed, each beside its baseline in the same run: saving a 1,477-byte pilot (pilot::flush,
// crash-safe) against fwrite and fsync of the same bytes into the same directory, reading it
// (pilot::read) against an fread of the file, and building and taking down the 43-row controller
// sheet of the control configuration against realising and unrealising a 43-entry sheet of plain
// buttons (every OpenGL entry point aimed at a counting stub; goal at most 3 times the buttons).
// The pilot-picture database over 65,535 records (PPic_QueryPilot and PPic_GetPilot) against a
// std::multimap of the same records (goal at most 1 ms a query), and the logo import of a
// 1024 x 1024 TGA against loading that TGA (goal at most 200 ms and 4 times the load). On the
// same stubs, the options menu from its call to its first drawn frame against opening a tiled window
// with an empty sheet up to its first drawn frame (goal at most 5 times; the first frame of a screen
// is cold, so both figures count). Refilling the pilot list of 100 pilots, each read for display
// (NewPltUpdate), against fread of the same files (goal at most 50 ms and 3 times the reads).
// Reading a full guidebot menu packet with every check against a loop copying the same fields
// unchecked (goal at most 3 times), and a frame of the credits' text on the stubs against the same
// grtext_ calls issued directly (goal at most 1.5 times). The multiplayer menu's list of a folder
// of 200 connection modules (ListConnectionModules) against a bare walk of the same folder with the
// same expression (goal at most 2 times).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_gl_stub.h"
#include "bench/bench_ui_start.h"
#include "common/dedicated.h"
#include "files/bitmap.h"
#include "menus/controls_menu_local.h"
#include "menus/guidebot_menu.h"
#include "menus/menus_local.h"
#include "menus/logo_import.h"
#include "menus/menus.h"
#include "menus/pilot.h"
#include "menus/pilot_menu.h"
#include "menus/ppics.h"
#include "platform/ddio_file.h"
#include "platform/game_globals.h"
#include "services/multi_menu.h"
#include "ui/newui_sheet.h"
#include "ui/ui_system.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "tables/manage.h"
#include "tests/support/pilot_builder.h"
#include "tests/support/ppics_builder.h"
#include "tests/support/tempdir.h"
#include "tests/support/tga_builder.h"

namespace {

constexpr size_t PILOT_SIZE = 1477;

// A pilot in a private directory, its guidebot name padded so that its file has PILOT_SIZE bytes.
struct Fixture {
  ks_test::TempDir temp{"ks-bench-pilot"};
  pilot p;
  std::vector<uint8_t> bytes;

  Fixture() {
    Log_threshold = KS_LOG_NONE;
    snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", temp.path().c_str());
    p.filename = "bench.plt";
    p.name = "Bencher";
    p.guidebot_name.clear();
    for (auto& macro : p.macros) macro[0] = 0;
    p.write_pending = true;
    if (p.flush(false) != PLTW_OK) abort();
    // The guidebot name's flag byte is written either way; its text adds its length and a NUL.
    const size_t bare = read_back().size();
    if (bare + 2 > PILOT_SIZE) abort();
    p.guidebot_name.assign(PILOT_SIZE - bare - 1, 'g');
    p.write_pending = true;
    if (p.flush(false) != PLTW_OK) abort();
    bytes = read_back();
    if (bytes.size() != PILOT_SIZE) abort();
  }
  std::vector<uint8_t> read_back() const {
    const std::string s = ks_test::read_file(temp.file("bench.plt"));
    return std::vector<uint8_t>(s.begin(), s.end());
  }
};

// The pilot list benchmarks aim the base directory at their own: it is set again at every start.
Fixture& fixture() {
  static Fixture f;
  snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", f.temp.path().c_str());
  return f;
}

void BM_PilotFlush(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    f.p.write_pending = true;
    if (f.p.flush(false) != PLTW_OK) state.SkipWithError("flush failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PILOT_SIZE));
}
BENCHMARK(BM_PilotFlush);

// The floor of a durable save: the same bytes written over a file of the same directory and synced.
void BM_FwriteFsync(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string path = f.temp.file("plain.plt");
  for (auto _ : state) {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out || fwrite(f.bytes.data(), 1, f.bytes.size(), out) != f.bytes.size() || fflush(out) != 0 ||
        fsync(fileno(out)) != 0)
      state.SkipWithError("write failed");
    if (out) fclose(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PILOT_SIZE));
}
BENCHMARK(BM_FwriteFsync);

void BM_PilotRead(benchmark::State& state) {
  fixture();
  pilot reader;
  reader.filename = "bench.plt";
  for (auto _ : state)
    if (reader.read(true) != PLTR_OK) state.SkipWithError("read failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PILOT_SIZE));
}
BENCHMARK(BM_PilotRead);

void BM_FreadPilotFile(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string path = f.temp.file("bench.plt");
  std::vector<uint8_t> buffer(PILOT_SIZE);
  for (auto _ : state) {
    FILE* in = fopen(path.c_str(), "rb");
    if (!in || fread(buffer.data(), 1, buffer.size(), in) != buffer.size()) state.SkipWithError("read failed");
    if (in) fclose(in);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PILOT_SIZE));
}
BENCHMARK(BM_FreadPilotFile);

// The renderer, a font for both UI slots, the skins, a large menu holding the controller sheet and
// a tiled window whose sheet holds 43 plain buttons.
struct sheet_scene {
  newuiLargeMenu menu;
  binding_cfg_screen controller{false};
  newuiTiledWindow buttons;
};

sheet_scene* scene() {
  static sheet_scene* s = []() -> sheet_scene* {
    static ks_test::TempDir dir("ks-bench-controls");
    if (!ks_bench::StartSkinnedUi640(dir.path())) return nullptr;
    auto* scene = new sheet_scene;
    scene->menu.Create();
    scene->controller.attach_menu(&scene->menu);
    scene->buttons.Create("Buttons", 0, 0, 640, 480);
    newuiSheet* sheet = scene->buttons.GetSheet();
    sheet->NewGroup(nullptr, 0, 0);
    for (int i = 0; i < NUM_JOY_LAYOUT_ROWS; i++) sheet->AddButton("Button", 100 + i);
    return scene;
  }();
  return s;
}

void BM_ControllerSheetBuild_43(benchmark::State& state) {
  sheet_scene* s = scene();
  if (!s) return state.SkipWithError("the renderer, the font or the skins did not start");
  ks_bench::CountingEntryPoints stubs;
  for (auto _ : state) {
    s->controller.build_gadgets();
    s->controller.destroy_gadgets();
  }
}
BENCHMARK(BM_ControllerSheetBuild_43)->Unit(benchmark::kMicrosecond);

// The baseline: a sheet of 43 buttons (in one group) realised and unrealised.
void BM_PlainButtonSheet_43(benchmark::State& state) {
  sheet_scene* s = scene();
  if (!s) return state.SkipWithError("the renderer, the font or the skins did not start");
  ks_bench::CountingEntryPoints stubs;
  newuiSheet* sheet = s->buttons.GetSheet();
  for (auto _ : state) {
    sheet->Realize();
    sheet->Unrealize();
  }
}
BENCHMARK(BM_PlainButtonSheet_43)->Unit(benchmark::kMicrosecond);

// ---- The pilot list ----

constexpr int LIST_PILOTS = 100;

// 100 pilot files of the builder's layout in a private directory, listed as the pilot menu lists
// them.
struct PilotListFixture {
  ks_test::TempDir temp{"ks-bench-pilots"};
  std::vector<std::string> files;
  size_t bytes = 0;

  PilotListFixture() {
    Log_threshold = KS_LOG_NONE;
    for (int i = 0; i < LIST_PILOTS; i++) {
      char name[16];
      snprintf(name, sizeof name, "Pilot%03d", i);
      ks_test::PilotFields fields;
      fields.name = name;
      const std::vector<uint8_t> file = ks_test::BuildPilotFile(fields);
      bytes += file.size();
      temp.write(std::string(name) + ".plt", file);
      files.push_back(std::string(name) + ".plt");
    }
  }
};

PilotListFixture& pilot_list() {
  static PilotListFixture f;
  snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", f.temp.path().c_str());
  return f;
}

// Refilling the list box of 100 pilots, each read for display.
void BM_NewPltUpdate_100(benchmark::State& state) {
  if (!scene()) return state.SkipWithError("the renderer, the font or the skins did not start");
  PilotListFixture& f = pilot_list();
  newuiListBox list;
  list.Create(nullptr, 1, 0, 0, 232, 168, 0);
  for (auto _ : state) {
    Pilot_file_list = f.files;
    Num_pilots = LIST_PILOTS;
    NewPltUpdate(&list, 0, "");
    if (list.GetNumItems() != LIST_PILOTS) state.SkipWithError("pilots missing from the list");
  }
  ClearPilotList();
}
BENCHMARK(BM_NewPltUpdate_100)->Unit(benchmark::kMillisecond);

// The baseline: the same 100 files read whole with fread.
void BM_Fread100PilotFiles(benchmark::State& state) {
  PilotListFixture& f = pilot_list();
  std::vector<uint8_t> buffer(64 * 1024);
  for (auto _ : state) {
    size_t total = 0;
    for (const std::string& name : f.files) {
      FILE* in = fopen(f.temp.file(name).c_str(), "rb");
      if (!in) return state.SkipWithError("read failed");
      total += fread(buffer.data(), 1, buffer.size(), in);
      fclose(in);
    }
    if (total != f.bytes) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_Fread100PilotFiles)->Unit(benchmark::kMillisecond);

// ---- Pilot pictures ----

constexpr int PPIC_RECORDS = 65535;

// 65,535 records of 21,845 names (three pictures each), sorted as the index is, spread over the
// 26 initials; the same records in two multimaps (folded name to id, id to name).
struct PpicFixture {
  ks_test::TempDir temp{"ks-bench-ppics"};
  std::vector<std::string> names;
  std::multimap<std::string, uint16_t> by_name;
  std::multimap<uint16_t, std::string> by_id;

  PpicFixture() {
    Log_threshold = KS_LOG_NONE;
    bm_InitBitmaps();
    std::vector<ks_test::PpicRecord> records;
    for (int i = 0; i < PPIC_RECORDS; i++) {
      int n = i / 3;
      char name[16];
      snprintf(name, sizeof name, "%c%05d", 'A' + n * 26 / (PPIC_RECORDS / 3), n);
      if (i % 3 == 0) names.push_back(name);
      auto id = static_cast<uint16_t>((i * 7919) % PPIC_RECORDS + 1);
      records.push_back({name, id, "p.bgf"});
      std::string folded = name;
      for (char& c : folded) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      by_name.emplace(folded, id);
      by_id.emplace(id, name);
    }
    temp.write("PPics.Hog", ks_test::ppics_archive_bytes(ks_test::ppics_index_bytes(records)));
    snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", temp.path().c_str());
    if (!PPic_InitDatabase()) abort();
  }
};

PpicFixture& Ppics() {
  static PpicFixture f;
  return f;
}

// Every 97th name, so the queries land all over each initial's run of records.
void BM_PPicQueryPilot(benchmark::State& state) {
  PpicFixture& f = Ppics();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PPic_QueryPilot(f.names[i].c_str()));
    i = (i + 97) % f.names.size();
  }
}
BENCHMARK(BM_PPicQueryPilot)->Unit(benchmark::kMicrosecond);

void BM_MultimapQueryPilot(benchmark::State& state) {
  PpicFixture& f = Ppics();
  size_t i = 0;
  for (auto _ : state) {
    std::string folded = f.names[i];
    for (char& c : folded) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    benchmark::DoNotOptimize(f.by_name.count(folded));
    i = (i + 97) % f.names.size();
  }
}
BENCHMARK(BM_MultimapQueryPilot)->Unit(benchmark::kMicrosecond);

void BM_PPicGetPilot(benchmark::State& state) {
  Ppics();
  char name[20];
  uint32_t id = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PPic_GetPilot(static_cast<uint16_t>(id), name, sizeof name));
    id = id % PPIC_RECORDS + 101;
  }
}
BENCHMARK(BM_PPicGetPilot)->Unit(benchmark::kMicrosecond);

void BM_MultimapGetPilot(benchmark::State& state) {
  PpicFixture& f = Ppics();
  char name[20];
  uint32_t id = 1;
  for (auto _ : state) {
    auto it = f.by_id.find(static_cast<uint16_t>(id));
    if (it != f.by_id.end()) snprintf(name, sizeof name, "%s", it->second.c_str());
    benchmark::DoNotOptimize(name);
    id = id % PPIC_RECORDS + 101;
  }
}
BENCHMARK(BM_MultimapGetPilot)->Unit(benchmark::kMicrosecond);

// ---- Logo import ----

struct ImportFixture {
  ks_test::TempDir temp{"ks-bench-logo"};
  std::string source;

  ImportFixture() {
    Log_threshold = KS_LOG_NONE;
    bm_InitBitmaps();
    std::vector<uint32_t> argb(1024 * 1024);
    for (int i = 0; i < 1024 * 1024; i++) argb[i] = 0xFF000000u | ks_test::tga_test_rgb(i % 1024, i / 1024);
    source = temp.write("big.tga", ks_test::tga_image(1024, 1024, argb, false).data());
    std::filesystem::create_directories(temp.file("graphics"));
    std::filesystem::create_directories(temp.file("tmp"));
    snprintf(mng_local.custom_graphics, sizeof mng_local.custom_graphics, "%s", temp.file("graphics").c_str());
    Temp_directory = temp.file("tmp");
  }
};

ImportFixture& Import() {
  static ImportFixture f;
  return f;
}

void BM_ImportGraphic_1024(benchmark::State& state) {
  ImportFixture& f = Import();
  char out[260];
  for (auto _ : state)
    if (!ImportGraphic(f.source.c_str(), out, sizeof out)) state.SkipWithError("import failed");
}
BENCHMARK(BM_ImportGraphic_1024)->Unit(benchmark::kMillisecond);

void BM_LoadTga_1024(benchmark::State& state) {
  ImportFixture& f = Import();
  for (auto _ : state) {
    int h = bm_AllocLoadFileBitmap(f.source.c_str(), 0);
    if (h <= 0) state.SkipWithError("load failed");
    bm_FreeBitmap(h);
  }
}
BENCHMARK(BM_LoadTga_1024)->Unit(benchmark::kMillisecond);

// The first drawn frame: the UI frame callback runs before each frame is drawn, so its second run
// comes after the first frame was drawn and shown; it takes the time and ends the screen.
std::chrono::steady_clock::time_point g_opened;
double g_first_frame_seconds = 0;
int g_frames = 0;

void first_frame_callback() {
  if (++g_frames != 2) return;
  g_first_frame_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_opened).count();
  UI_abort_flag = 1;
}

template <typename F>
void time_first_frames(benchmark::State& state, F open) {
  if (!scene()) return state.SkipWithError("the renderer, the font or the skins did not start");
  ks_bench::CountingEntryPoints stubs;
  // Nothing is written when the menu closes: no pilot file, no settings database.
  Dedicated_server = true;
  SetUICallback(first_frame_callback);
  for (auto _ : state) {
    g_frames = 0;
    g_opened = std::chrono::steady_clock::now();
    open();
    UI_abort_flag = 0;
    state.SetIterationTime(g_first_frame_seconds);
  }
  SetUICallback(nullptr);
  Dedicated_server = false;
}

void BM_OptionsMenuFirstFrame(benchmark::State& state) {
  time_first_frames(state, [] { OptionsMenu(); });
}
BENCHMARK(BM_OptionsMenuFirstFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The baseline: a tiled window with an empty sheet opened and run to its first drawn frame.
void BM_EmptyTiledWindowFirstFrame(benchmark::State& state) {
  time_first_frames(state, [] {
    newuiTiledWindow window;
    window.Create("Empty", 0, 0, 416, 320);
    ui_AddWindow(&window);
    window.DoUI();
    ui_RemoveWindow(&window);
    window.Destroy();
  });
}
BENCHMARK(BM_EmptyTiledWindowFirstFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- Guidebot menu packet ----

// A menu packet filled to its 600-byte limit with items of 20 characters and short prompts.
const std::vector<uint8_t>& full_menu_packet() {
  static const std::vector<uint8_t> packet = [] {
    static guidebot_menu m{};
    snprintf(m.title, sizeof m.title, "Guidebot commands");
    m.num_items = GUIDEBOT_MAX_ITEMS;
    for (int k = 0; k < GUIDEBOT_MAX_ITEMS; k++) {
      snprintf(m.items[k], sizeof m.items[k], "Command number %05d", k);
      m.commands[k] = static_cast<uint8_t>(k);
      snprintf(m.prompts[k], sizeof m.prompts[k], "P%d", k);
    }
    Log_threshold = KS_LOG_NONE;
    std::vector<uint8_t> out(GUIDEBOT_MAX_PACKET);
    out.resize(GuidebotEncodeMenu(m, out.data()));
    return out;
  }();
  return packet;
}

void BM_GuidebotDecodeMenu_Full(benchmark::State& state) {
  const std::vector<uint8_t>& p = full_menu_packet();
  static guidebot_menu menu;
  for (auto _ : state) {
    if (!GuidebotDecodeMenu(p.data(), static_cast<int>(p.size()), &menu)) abort();
    benchmark::DoNotOptimize(menu.num_items);
  }
  state.counters["items"] = menu.num_items;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.size()));
}
BENCHMARK(BM_GuidebotDecodeMenu_Full);

// Baseline: the same fields copied as the lengths say, nothing checked.
void BM_GuidebotCopyUnchecked_Full(benchmark::State& state) {
  const std::vector<uint8_t>& p = full_menu_packet();
  static guidebot_menu menu;
  for (auto _ : state) {
    const uint8_t* at = p.data() + 3;
    auto text = [&at](char* out) {
      const int n = at[0] | at[1] << 8;
      memcpy(out, at + 2, n);
      at += 2 + n;
    };
    text(menu.title);
    menu.num_items = at[0] | at[1] << 8;
    at += 2;
    for (int k = 0; k < menu.num_items; k++) {
      text(menu.items[k]);
      menu.commands[k] = *at++;
      menu.needs_text[k] = *at++;
      text(menu.prompts[k]);
    }
    benchmark::DoNotOptimize(menu.num_items);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.size()));
}
BENCHMARK(BM_GuidebotCopyUnchecked_Full);

// ---- Credits ----

// A credits list as the screen shows it mid-scroll: a screenful of text and header lines.
const std::vector<credit_line>& credit_lines() {
  static const std::vector<credit_line> lines = [] {
    std::string file;
    for (int i = 0; i < 60; i++)
      file += (i % 5 == 0 ? "!Header line " : "Somebody Who Made It ") + std::to_string(i) + "\n";
    std::vector<credit_line> out;
    Credits_ParseText(file.data(), file.size(), &out);
    return out;
  }();
  return lines;
}

template <typename F>
void credits_frames(benchmark::State& state, F draw) {
  if (!scene()) return state.SkipWithError("the renderer, the font or the skins did not start");
  game_font_table[BIG_BRIEFING_FONT] = game_font_table[SMALL_UI_FONT];
  grtext_SetClipWindow(0, 0, 640, 480);
  ks_bench::CountingEntryPoints stubs;
  for (auto _ : state) draw();
}

void BM_CreditsDrawText_StubGL(benchmark::State& state) {
  credits_frames(state, [] { Credits_DrawText(credit_lines(), 27, 7.5f); });
}
BENCHMARK(BM_CreditsDrawText_StubGL)->Unit(benchmark::kMicrosecond);

// Baseline: the same lines' grtext_ calls issued directly, alphas worked out beforehand.
void BM_CreditsDirectGrtext_StubGL(benchmark::State& state) {
  const std::vector<credit_line>& lines = credit_lines();
  credits_frames(state, [&lines] {
    const int step = Credits_LineStep();
    grtext_Reset();
    grtext_SetFont(game_font_table[BIG_BRIEFING_FONT]);
    int y = -7;
    for (size_t i = 27; i < lines.size() && y < 480 + step; i++, y += step) {
      if (lines[i].kind == CREDIT_END) break;
      grtext_SetColor(static_cast<int32_t>(lines[i].color));
      grtext_SetAlpha(y < 0 ? 76 : 255);
      grtext_CenteredPrintf(0, y, "%s", lines[i].text.c_str());
    }
    grtext_Flush();
  });
}
BENCHMARK(BM_CreditsDirectGrtext_StubGL)->Unit(benchmark::kMicrosecond);

// ---- The connection list of the multiplayer menu ----

// A base directory whose "online" holds 200 module files (empty: only their names are read),
// removed at exit (kept in plain storage, which outlives the exit handlers).
const char* module_folder() {
  static char dir[] = "/tmp/ks-bench-online-XXXXXX";
  static const bool made = [] {
    if (!mkdtemp(dir)) return false;
    const std::string base = dir;
    std::filesystem::create_directories(base + "/online");
    for (int i = 0; i < 200; i++) {
      const std::string name = i == 150 ? "Tessarin Online" : "Module~" + std::to_string(i);
      if (FILE* f = std::fopen((base + "/online/" + name + ".ksc").c_str(), "wb")) std::fclose(f);
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    return true;
  }();
  return made ? dir : "";
}

void BM_ListConnectionModules_200(benchmark::State& state) {
  snprintf(Base_directory, sizeof Base_directory, "%s", module_folder());
  for (auto _ : state) {
    std::vector<std::string> names = ListConnectionModules();
    if (names.size() != 200) state.SkipWithError("not every module listed");
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK(BM_ListConnectionModules_200)->Unit(benchmark::kMicrosecond);

void BM_BareWalkOfModules_200(benchmark::State& state) {
  const std::filesystem::path online = std::filesystem::path(module_folder()) / "online";
  for (auto _ : state) {
    size_t count = 0;
    ddio_ForEachMatchingFile(online, ".+\\.[kK][sS][cC]", [&](const std::filesystem::path&) { count++; });
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_BareWalkOfModules_200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return ks_bench::RunRenderBenchmarks(argc, argv); }
