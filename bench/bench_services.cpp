// The module paths: raising an event into a loaded module (CallGameDLL: the checks, the cleared
// answer, the call through the looked-up export) beside calling that same export directly with the
// same record, a module's file check through its table slot beside the direct call, and the
// dedicated server's console and remote-console frames beside an empty call, and a query frame under
// a flood beside an idle one, each in the same run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <cstring>
#include <vector>
#include <filesystem>
#include <string>

#include "common/netgame.h"
#include "multiplayer/multi_join_service.h"
#include "net/networking.h"
#include "platform/game_globals.h"
#include "player/player.h"
#include "platform/args.h"
#include "platform/log.h"
#include "files/cfile.h"
#include "services/game_module.h"
#include "services/mission_download.h"
#include "files/unzip.h"
#include "tests/support/zip_writer.h"
#include "services/module_api.h"
#include "services/server.h"
#include "platform/console.h"
#include "platform/timer.h"
#include "common/dedicated.h"
#include "services/dedicated.h"
#include "tests/support/free_port.h"
#include "tests/support/query_players.h"
#include "tests/support/tempdir.h"
#include "tests/support/udp_peer.h"

namespace fs = std::filesystem;

namespace {

fs::path ModulesDirectory() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "modules"; }

// A base directory whose "netgames" holds the test game module as a loose library.
class GameScene {
 public:
  GameScene() {
    Log_threshold = KS_LOG_WARNING;
    snprintf(Base_directory, sizeof Base_directory, "%s", base_.path().c_str());
    fs::create_directories(base_.file("netgames"));
    fs::copy_file(ModulesDirectory() / "ks_game_module_full.so", base_.file("netgames/Bench.ksm"),
                  fs::copy_options::overwrite_existing);
    loaded_ = LoadGameDLL("Bench", 2) == 1;
    // The same library again, for its export: the loader's own handle is not shared.
    handle_ = dlopen(base_.file("netgames/Bench.ksm").c_str(), RTLD_NOW | RTLD_LOCAL);
    call_ = handle_ ? reinterpret_cast<void (*)(int, dllinfo*)>(dlsym(handle_, "DLLGameCall")) : nullptr;
  }
  ~GameScene() {
    FreeGameDLL();
    if (handle_) dlclose(handle_);
    Base_directory[0] = 0;
  }
  bool ready() const { return loaded_ && call_; }
  void (*call_)(int, dllinfo*) = nullptr;

 private:
  ks_test::TempDir base_{"ks-bench-services"};
  bool loaded_ = false;
  void* handle_ = nullptr;
};

void BM_RaiseEvent(benchmark::State& state) {
  GameScene scene;
  if (!scene.ready()) {
    state.SkipWithError("the test game module did not load");
    return;
  }
  for (auto _ : state) {
    DLLInfo.subject_handle = 3;
    CallGameDLL(GME_FRAME, &DLLInfo);
    benchmark::DoNotOptimize(DLLInfo.result);
  }
}
BENCHMARK(BM_RaiseEvent);

void BM_DirectExportCall(benchmark::State& state) {
  GameScene scene;
  if (!scene.ready()) {
    state.SkipWithError("the test game module did not load");
    return;
  }
  void (*volatile call)(int, dllinfo*) = scene.call_;
  for (auto _ : state) {
    DLLInfo.subject_handle = 3;
    DLLInfo.result = 0;
    call(GME_FRAME, &DLLInfo);
    benchmark::DoNotOptimize(DLLInfo.result);
  }
}
BENCHMARK(BM_DirectExportCall);

}  // namespace

namespace {

// A dedicated server's frame with nothing typed (the line driver reading an empty pipe, the idle
// check armed) beside an empty call through a function pointer, in the same run.
class IdleConsole {
 public:
  IdleConsole() {
    Dedicated_server = true;
    Dedicated_timeout = 30;
    Last_network_activity = timer_GetSeconds();
    saved_stdin_ = dup(STDIN_FILENO);
    if (pipe(pipe_) == 0) dup2(pipe_[0], STDIN_FILENO);
    console_DriverIndex = CONSOLE_LINE;
    console_IsOpen = console_Drivers[CONSOLE_LINE].open();
  }
  ~IdleConsole() {
    console_Drivers[CONSOLE_LINE].close();
    console_IsOpen = false;
    dup2(saved_stdin_, STDIN_FILENO);
    close(saved_stdin_);
    close(pipe_[0]);
    close(pipe_[1]);
    Dedicated_server = false;
    Dedicated_timeout = 0;
  }

 private:
  int saved_stdin_ = -1;
  int pipe_[2] = {-1, -1};
};

void BM_DedicatedFrameNoInput(benchmark::State& state) {
  IdleConsole console;
  for (auto _ : state) DoDedicatedServerFrame();
}
BENCHMARK(BM_DedicatedFrameNoInput);

// The remote console's per-frame work (one accept attempt and one poll over the clients) with eight
// logged-in operators who type nothing, beside the empty call below, in the same run.
class IdleOperators {
 public:
  IdleOperators() {
    Log_threshold = KS_LOG_WARNING;
    Dedicated_remote_console_port = ks_test::FreeTcpPort();
    snprintf(Dedicated_console_password, sizeof Dedicated_console_password, "%s", "bench");
    InitDedicatedSocket();
    for (int& fd : fds_) {
      fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in server{};
      server.sin_family = AF_INET;
      server.sin_port = htons(static_cast<uint16_t>(Dedicated_remote_console_port));
      server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) continue;
      ListenDedicatedSocket();
      send(fd, "bench\r\n", 7, MSG_NOSIGNAL);
      ReadRemoteConsoles();
    }
    for (const remote_console* c = Remote_consoles; c; c = c->next) logged_in_ += c->logged_in;
  }
  ~IdleOperators() {
    CloseDedicatedSocket();
    for (int fd : fds_) close(fd);
    Dedicated_console_password[0] = 0;
  }
  int logged_in() const { return logged_in_; }

 private:
  int fds_[REMOTE_CONSOLE_MAX_CLIENTS] = {};
  int logged_in_ = 0;
};

void BM_RemoteConsoleFrame8Idle(benchmark::State& state) {
  IdleOperators operators;
  if (operators.logged_in() != REMOTE_CONSOLE_MAX_CLIENTS) {
    state.SkipWithError("the operators did not all log in");
    return;
  }
  for (auto _ : state) {
    ListenDedicatedSocket();
    ReadRemoteConsoles();
  }
}
BENCHMARK(BM_RemoteConsoleFrame8Idle);

void EmptyFrame() { benchmark::ClobberMemory(); }
void (*volatile g_empty_frame)() = EmptyFrame;

void BM_EmptyFrameCall(benchmark::State& state) {
  for (auto _ : state) g_empty_frame();
}
BENCHMARK(BM_EmptyFrameCall);

}  // namespace

BENCHMARK_MAIN();

// A module's file check through its table slot (the adapter from a C text to the file layer's
// path, with its exception guard) beside the file layer's own call, in the same run.
namespace {

class FileScene {
 public:
  FileScene() {
    Log_threshold = KS_LOG_WARNING;
    base_.write("present.dat", std::string("here"));
    path_ = base_.file("present.dat");
    GetGameAPI(table_);
  }
  const char* path() const { return path_.c_str(); }
  void* slot(int n) const { return table_[n]; }

 private:
  ks_test::TempDir base_{"ks-bench-files"};
  std::string path_;
  void* table_[GAME_API_SLOTS] = {};
};

void BM_ExistsThroughTableSlot(benchmark::State& state) {
  FileScene scene;
  int (*volatile exists)(const char*) = reinterpret_cast<int (*)(const char*)>(scene.slot(GAME_API_CF_EXISTS));
  for (auto _ : state) benchmark::DoNotOptimize(exists(scene.path()));
}
BENCHMARK(BM_ExistsThroughTableSlot);

void BM_ExistsDirect(benchmark::State& state) {
  FileScene scene;
  for (auto _ : state) benchmark::DoNotOptimize(cf_Exists(scene.path()));
}
BENCHMARK(BM_ExistsDirect);

}  // namespace

// Unpacking a 20 MB stored entry of a mission package (a fresh temporary file, its CRC-32 read
// back, the rename over the file the last round left, after the question) beside copying the
// same bytes with the file layer, in the same run. The window's console and frame are left out:
// the view here only answers, so the figure is the file work alone.
namespace {

constexpr size_t PACKAGE_BYTES = 20u << 20;

class PackageScene {
 public:
  PackageScene() {
    Log_threshold = KS_LOG_WARNING;
    snprintf(Base_directory, sizeof Base_directory, "%s", base_.path().c_str());
    std::vector<uint8_t> data(PACKAGE_BYTES);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    zip_ = base_.write("download/pack.zip", ks_test::BuildZip({{"level.lvl", data}}));
    plain_ = base_.write("download/level.lvl", data);
    copy_ = base_.file("copy.lvl");
    fs::create_directories(base_.file("missions"));
  }
  ~PackageScene() { Base_directory[0] = 0; }
  const std::string zip_path() const { return zip_; }
  const std::string& plain() const { return plain_; }
  const std::string& copy() const { return copy_; }

 private:
  ks_test::TempDir base_{"ks-bench-package"};
  std::string zip_, plain_, copy_;
};

// Overwrites the earlier round's file; keeps the archive.
struct overwrite_view : msn_unpack_view {
  void put(const char*) override {}
  void frame() override {}
  bool ask(const char* question) override { return strstr(question, "Overwrite?") != nullptr; }
};

void BM_UnpackStoredEntry(benchmark::State& state) {
  PackageScene scene;
  overwrite_view view;
  for (auto _ : state) {
    ZipArchive zip;
    if (!zip.Open(scene.zip_path().c_str()) || !msn_UnpackZip(zip, scene.zip_path().c_str(), "level.lvl", view)) {
      state.SkipWithError("the package did not unpack");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(PACKAGE_BYTES));
}
BENCHMARK(BM_UnpackStoredEntry)->Unit(benchmark::kMillisecond);

void BM_DuplicateSameBytes(benchmark::State& state) {
  PackageScene scene;
  for (auto _ : state) {
    if (!cf_DuplicateFile(scene.copy(), scene.plain(), false)) {
      state.SkipWithError("the copy failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(PACKAGE_BYTES));
}
BENCHMARK(BM_DuplicateSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

// A status reply for 32 players (the four replies' pairs, split over packets, each sent to a
// loopback socket nobody reads) beside snprintf of the same pairs into a buffer, in the same run.
namespace {

class QueryScene {
 public:
  QueryScene() {
    Log_threshold = KS_LOG_WARNING;
    snprintf(Netgame.name, sizeof Netgame.name, "%s", "Bench Arena");
    snprintf(Netgame.mission, sizeof Netgame.mission, "%s", "arena.mnk");
    snprintf(Netgame.module_name, sizeof Netgame.module_name, "%s", "Skirmish.ksm");
    Netgame.max_players = 32;
    ks_test::FillQueryPlayers(0, MAX_NET_PLAYERS);
  }
  const sockaddr_in* to() const { return sink_.to(); }

 private:
  // Nobody reads the sink: a full buffer drops the packets after the send, as a lost reply would.
  ks_test::QuerySink sink_{4096};
};

void BM_StatusReply32(benchmark::State& state) {
  QueryScene scene;
  for (auto _ : state) gspy_ParseReq("\\status\\", scene.to());
}
BENCHMARK(BM_StatusReply32);

void BM_StatusTextSnprintf32(benchmark::State& state) {
  QueryScene scene;
  char buffer[4096];
  for (auto _ : state) {
    int at = snprintf(buffer, sizeof buffer,
                      "\\gamename\\%s\\gamever\\%s %.1d.%.1d.%.1d\\location\\%d\\hostname\\%s\\hostport\\%d"
                      "\\mapname\\%s\\gametype\\%s\\numplayers\\%d\\maxplayers\\%d\\gamemode\\%s\\teamplay\\%d"
                      "\\timelimit\\%d\\fraglimit\\%d\\cl_tqrtrack\\%d\\mouselook\\%d\\permissable\\%d"
                      "\\brightships\\%d\\acccollisions\\%d\\randpowerup\\%d",
                      GSPY_GAME_NAME, "Retail", 1, 6, 0, 0, Netgame.name, 2092, Netgame.mission, Netgame.module_name,
                      32, 32, "openplaying", 1, 0, 0, 0, 0, 0, 0, 0, 0);
    for (int n = 0; n < MAX_NET_PLAYERS; n++)
      at += snprintf(buffer + at, sizeof buffer - at,
                     "\\player_%d\\%s\\frags_%d\\%d\\deaths_%d\\%d\\team_%d\\%d\\ping_%d\\%.0f", n, Players[n].callsign,
                     n, Multi_game_kills[n], n, Multi_game_deaths[n], n, Players[n].team, n,
                     NetPlayers[n].ping_time * 1000.0);
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StatusTextSnprintf32);

// A query frame that finds a flood from one address waiting (64 datagrams by turns: status
// queries, a cut-up players query, random bytes and oversize ones), beside a frame that finds
// nothing, in the same run: the query test's flood asserts what the flood must not do; this is
// how long a frame under it takes.
class FloodScene {
 public:
  FloodScene() {
    Log_threshold = KS_LOG_ERROR;
    ResetArgs();
    GatherArgs("-gamespyport 0");
    Bind_address = htonl(INADDR_LOOPBACK);
    ready_ = gspy_Init();
    gspy_StartGame();
    std::mt19937 random(7);
    for (int i = 0; i < 4; i++) {
      std::vector<uint8_t> bytes(1 + random() % 1400);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
      kinds_.push_back(bytes);
    }
    const std::string status = "\\status\\", players = std::string("\\pla\0yers\\echo\\", 15) + "\\status\\secure\\AB";
    kinds_.emplace_back(status.begin(), status.end());
    kinds_.emplace_back(players.begin(), players.end());
    kinds_.emplace_back(2000, 'A');
  }
  ~FloodScene() {
    if (Gspy_socket >= 0) close(Gspy_socket);
    Gspy_socket = -1;
    gspy_EndGame();
    Bind_address = INADDR_NONE;
    ResetArgs();
  }
  bool ready() const { return ready_; }
  void flood(int datagrams) {
    for (int i = 0; i < datagrams; i++) flooder_.send_to(Gspy_port, kinds_[next_++ % kinds_.size()]);
  }

 private:
  ks_test::UdpPeer flooder_{htonl(0x7f000002)};
  std::vector<std::vector<uint8_t>> kinds_;
  size_t next_ = 0;
  bool ready_ = false;
};

void BM_QueryFrameFlood64(benchmark::State& state) {
  FloodScene scene;
  if (!scene.ready()) {
    state.SkipWithError("the query socket did not open");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    scene.flood(64);
    state.ResumeTiming();
    gspy_DoFrame();
  }
}
BENCHMARK(BM_QueryFrameFlood64);

void BM_QueryFrameIdle(benchmark::State& state) {
  FloodScene scene;
  if (!scene.ready()) {
    state.SkipWithError("the query socket did not open");
    return;
  }
  for (auto _ : state) gspy_DoFrame();
}
BENCHMARK(BM_QueryFrameIdle);

}  // namespace
