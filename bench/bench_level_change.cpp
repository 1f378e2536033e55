// A level change of a network game on the kit, timed with the game's own marks: the built game runs
// as the kit's dedicated server and as a player's copy joined to it (offscreen Mesa, SDL's dummy
// audio), both at log level D and on copies of the kit holding the watching build of the deathmatch
// module (modules/kit_e2e), which stamps the level's end and start and its first frame with the wall
// clock. Once the player plays, "EndLevel" goes in on the server's console; the run ends at the
// player's first frame of the next level. Printed per run: each mark's time after the order, and
// the total less the results screen's hold on the player's machine (the players are to be back
// within 5 s plus that hold).
//   bench_level_change [runs] [-v]   (default 1 run; -v prints every line between the order and
//                                     the first frame with its time)
// Every line is timed by its own stamp (the log's records, the watch's lines) or, without one, by
// when it arrived in the output file (read every 2 ms).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/free_port.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/tests/kit_launch.h"

namespace {

namespace fs = std::filesystem;

// The results screen's hold on a player's machine in a network game (menus/results.cpp).
constexpr double kClientHoldSeconds = 15.0;

double WallNow() {
  timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

// The wall clock's time a line carries: a log record's "YYYY-MM-DD HH:MM:SS.mmm" at its start (local
// time), or the watch's "... at SECONDS.MICROS."; -1 without one.
double StampOf(const std::string& line) {
  int y, mo, d, h, mi, s, ms;
  if (std::sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d", &y, &mo, &d, &h, &mi, &s, &ms) == 7) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm)) + ms / 1000.0;
  }
  if (line.rfind("Watch: ", 0) == 0) {
    const size_t at = line.rfind(" at ");
    if (at != std::string::npos) return std::strtod(line.c_str() + at + 4, nullptr);
  }
  return -1;
}

// The lines of a process's output file with their times, read as they arrive.
struct Output {
  std::string file;
  size_t read = 0;
  std::string partial;
  std::vector<std::pair<double, std::string>> lines;

  void Poll() {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(read));
    std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    read += more.size();
    const double now = WallNow();
    partial += more;
    for (size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
      std::string line = partial.substr(0, nl);
      partial.erase(0, nl + 1);
      const double stamp = StampOf(line);
      lines.emplace_back(stamp >= 0 ? stamp : now, std::move(line));
    }
  }
  // The time of the first line holding text from line index from on, -1 when none did yet.
  double Find(const std::string& text, size_t from = 0, size_t* index = nullptr) const {
    for (size_t i = from; i < lines.size(); i++)
      if (lines[i].second.find(text) != std::string::npos) {
        if (index) *index = i;
        return lines[i].first;
      }
    return -1;
  }
};

// Polls both outputs until text shows in out from line index from on (or the time is up).
double WaitFor(Output& out, Output& other, const std::string& text, double seconds, size_t from = 0,
               size_t* index = nullptr) {
  const double end = WallNow() + seconds;
  for (;;) {
    out.Poll();
    other.Poll();
    const double t = out.Find(text, from, index);
    if (t >= 0 || WallNow() > end) return t;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Polls both outputs for the given seconds, keeping their lines' times true while the run waits.
void PollFor(Output& a, Output& b, double seconds) {
  const double end = WallNow() + seconds;
  while (WallNow() < end) {
    a.Poll();
    b.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The built game with standard input from in_file and both outputs to out_file, in home.
pid_t StartGame(const std::vector<std::string>& args, const std::string& home, const std::string& in_file,
                const std::string& out_file, bool dummy_video) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
  setenv("SDL_VIDEODRIVER", dummy_video ? "dummy" : "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("KS_NO_MESSAGEBOX", "1", 1);
  const int in = open(in_file.c_str(), O_RDONLY);
  const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  std::vector<char*> argv{const_cast<char*>(KS_GAME_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(KS_GAME_BINARY, argv.data());
  _exit(127);
}

// One level change; 0 when it ran to the first frame of the next level.
int RunOnce(int run, bool verbose) {
  ks_test::TempDir home{"ks-bench-level-change"};
  const std::string server_kit = home.file("server-kit"), kit = home.file("kit");
  for (const std::string& k : {server_kit, kit}) {
    fs::copy(fs::path(KS_KIT_DIR), k, fs::copy_options::recursive);
    for (const ks_kit::KitFile& f : ks_kit::ModuleArchives({KS_SKIRMISH_WATCH_MODULE}))
      WriteFile(fs::path(k) / f.path, f.bytes);
  }
  ks_kit_launch::WriteKitPilot(kit, "Alpha");
  for (const char* h : {"home-s", "home-a"}) {
    fs::create_directories(home.file(h));
    fs::permissions(home.file(h), fs::perms::owner_all, fs::perm_options::replace);
  }
  const std::string fifo = home.file("console");
  if (mkfifo(fifo.c_str(), 0600) != 0) return 1;
  const std::string port = std::to_string(ks_test::FreeUdpPort());
  Output server, client;
  server.file = home.file("server.txt");
  client.file = home.file("a.txt");
  const pid_t server_pid = StartGame({"-setdir", server_kit, "-dedicated", "arena-server.cfg", "-useport", port,
                                      "-gamespyport", std::to_string(ks_test::FreeUdpPort()), "-loglevel", "D"},
                                     home.file("home-s"), fifo, server.file, true);
  const int console = open(fifo.c_str(), O_WRONLY);
  int failed = 1;
  pid_t client_pid = -1;
  // What a process printed last, for a run that fails.
  const auto tail = [](const Output& out) {
    std::string text;
    for (size_t i = out.lines.size() > 30 ? out.lines.size() - 30 : 0; i < out.lines.size(); i++)
      text += "    " + out.lines[i].second + "\n";
    return text;
  };
  do {
    if (console < 0 || WaitFor(server, client, "Loaded the mission arena.mnk.", 60) < 0) {
      std::fprintf(stderr, "run %d: the server did not load its mission:\n%s", run, tail(server).c_str());
      break;
    }
    client_pid = StartGame({"-setdir", kit, "-pilot", "Alpha", "-nointro", "-windowed", "-useport",
                            std::to_string(ks_test::FreeUdpPort()), "-directip", "127.0.0.1:" + port, "-loglevel", "D"},
                           home.file("home-a"), "/dev/null", client.file, false);
    if (WaitFor(client, server, "Watch: first frame played in the level at ", 90) < 0) {
      std::fprintf(stderr, "run %d: the player did not join:\n%s%s", run, tail(server).c_str(), tail(client).c_str());
      break;
    }
    // A moment of play before the change.
    PollFor(server, client, 2);
    const size_t server_from = server.lines.size(), client_from = client.lines.size();
    const double order = WallNow();
    if (write(console, "EndLevel\n", 9) != 9) break;
    size_t first_frame_line = 0;
    const double first_frame =
        WaitFor(client, server, "Watch: first frame played in the level at ", 90, client_from, &first_frame_line);
    if (first_frame < 0) {
      std::fprintf(stderr, "run %d: the player did not come back into the level:\n%s%s", run, tail(server).c_str(),
                   tail(client).c_str());
      break;
    }
    // A moment for the server's last lines of the join.
    PollFor(server, client, 1);
    struct Mark {
      const char* what;
      Output* out;
      const char* text;
    };
    const Mark marks[] = {
        {"server: level ended", &server, "The level has ended."},
        {"server: next level's load begins", &server, "In DoLevelIntro()"},
        {"server: next level started", &server, "Watch: level started at "},
        {"player: told of the level's end", &client, "Watch: level ended at "},
        {"player: results over, next level asked for", &client, "In DoLevelIntro()"},
        {"player: ready for the level", &client, "Sending ready for level!"},
        {"server: level information sent", &server, "Sending current mission level"},
        {"player: load done, level started", &client, "Watch: level started at "},
        {"player: game time asked for", &client, "Requesting gametime from server"},
        {"server: game time request answered", &server, "Processing request for gametime"},
        {"player: world states asked for", &client, "Sending request for world states"},
        {"player: first world state in", &client, "Got a world state packet!"},
        {"server: player entering", &server, "entering game."},
        {"player: first frame played in the level", &client, "Watch: first frame played in the level at "},
    };
    std::printf("run %d: times after the EndLevel order (s)\n", run);
    for (const Mark& m : marks) {
      const double t = m.out->Find(m.text, m.out == &server ? server_from : client_from);
      if (t < 0)
        std::printf("  %-44s  -\n", m.what);
      else
        std::printf("  %-44s %7.3f\n", m.what, t - order);
    }
    const double total = first_frame - order;
    std::printf("  total %.3f s; less the player's results hold of %.0f s: %.3f s (goal: within 5 s)\n", total,
                kClientHoldSeconds, total - kClientHoldSeconds);
    if (verbose) {
      std::printf("  lines after the order:\n");
      for (const auto& [out, from, name] :
           {std::tuple{&server, server_from, "S"}, std::tuple{&client, client_from, "A"}})
        for (size_t i = from; i < out->lines.size(); i++)
          if (out->lines[i].first <= first_frame + 0.5)
            std::printf("  %s %8.3f %s\n", name, out->lines[i].first - order, out->lines[i].second.c_str());
    }
    std::fflush(stdout);
    failed = 0;
  } while (false);
  if (console >= 0) {
    if (write(console, "Quit\n", 5) != 5) kill(server_pid, SIGTERM);
    close(console);
  }
  for (const pid_t pid : {client_pid, server_pid}) {
    if (pid <= 0) continue;
    if (pid == client_pid) kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 1;
  bool verbose = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-v") == 0)
      verbose = true;
    else
      runs = std::max(1, std::atoi(argv[i]));
  }
  signal(SIGPIPE, SIG_IGN);
  int failed = 0;
  for (int run = 1; run <= runs; run++) failed += RunOnce(run, verbose);
  return failed ? 1 : 0;
}
