// A dedicated server played end to end by three processes: the built game run as
//   kestrun3 -setdir <kit> -dedicated arena-server.cfg -useport P
// (SDL's dummy drivers) with a pipe on its standard input, and two clients
//   kestrun3 -setdir <kit copy> -pilot Kit -nointro -windowed -useport Q -directip 127.0.0.1:P
// under Mesa and SDL's dummy audio, each on a private X server of its own where xdotool presses the
// keys a player would (Print Screen for a picture, F8 to chat, Space to fly again after a death,
// Escape to leave). The operator's lines go in through the pipe; "Quit" ends the server, and the
// clients, back at their main menus, are closed as a player closes them. Every kit holds the
// watching build of the deathmatch module, which prints what its machine counts and sees (the HUD
// messages of the module among them). A second run has two copies on the default port in a
// network of its own: the server and a player's copy started without a port, through a level change.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <future>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/free_port.h"
#include "tests/support/multi_packet_builder.h"
#include "tests/support/pilot_builder.h"
#include "tests/support/process.h"
#include "tests/support/png_reader.h"
#include "tests/support/tempdir.h"
#include "tests/support/udp_peer.h"
#include "tests/support/x_server.h"
#include "tools/kit.h"
#include "tools/tests/kit_launch.h"

#ifdef KS_GAME_BINARY

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The two players' callsigns, A's and B's.
constexpr const char* kAlpha = "Alpha";
constexpr const char* kBravo = "Bravo";
// The watching deathmatch module's line on each machine when its player plays a level's first frame.
constexpr const char* kFirstFrame = "Watch: first frame played in the level at ";

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A copy of the kit whose deathmatch module is the watching build, with a pilot file of that name
// (none: null).
std::string CopyKit(const ks_test::TempDir& home, const std::string& name, const char* pilot) {
  const std::string kit = home.file(name);
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  for (const ks_kit::KitFile& f : ks_kit::ModuleArchives({KS_SKIRMISH_WATCH_MODULE}))
    WriteFile(fs::path(kit) / f.path, f.bytes);
  if (pilot) {
    ks_test::PilotFields p;
    p.name = pilot;
    p.ship = ks_kit::KIT_SHIP;
    WriteFile(fs::path(kit) / (std::string(pilot) + ".plt"), ks_test::BuildPilotFile(p));
  }
  return kit;
}

// A copy of the kit for the server whose module archive holds the duel build of the arena level
// module in place of the kit's own: once both clients fly, A's lasers fire at B until B dies.
std::string CopyKitWithDuel(const ks_test::TempDir& home, const std::string& name) {
  const std::string kit = CopyKit(home, name, nullptr);
  const fs::path duel = KS_DUEL_MODULE;
  std::vector<std::string> modules{duel.string()};
  for (const fs::directory_entry& e : fs::directory_iterator(KS_KIT_MODULE_DIR))
    if (e.path().extension() == ".so" && e.path().filename() != duel.filename()) modules.push_back(e.path().string());
  const ks_kit::KitFile archive = ks_kit::ModuleArchive(modules);
  WriteFile(fs::path(kit) / archive.path, archive.bytes);
  return kit;
}

// Seconds of CPU (user and system) a running process has used.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close_paren + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; i++)
    if (i >= 14) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Resident memory in KiB and open descriptors of a running process.
long RssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}
int OpenDescriptors(pid_t pid) {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec))
    n++;
  return n;
}

// Polls a process's output file until it holds text count times after from (or the time is up).
bool WaitFor(const std::string& file, const std::string& text, int timeout_ms, size_t count = 1) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    const std::string all = ks_test::read_file(file);
    size_t found = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) found++;
    if (found >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < end);
  return false;
}

// The operator at the dedicated server's console: the write end of the fifo the server reads as its
// standard input (opening it waits for the server to open its end), a line typed with its newline.
class OperatorConsole {
 public:
  explicit OperatorConsole(const std::string& fifo) : fd_(open(fifo.c_str(), O_WRONLY)) { signal(SIGPIPE, SIG_IGN); }
  ~OperatorConsole() { close(); }
  OperatorConsole(const OperatorConsole&) = delete;
  OperatorConsole& operator=(const OperatorConsole&) = delete;
  bool is_open() const { return fd_ >= 0; }
  void type(const std::string& line) const {
    const std::string text = line + "\n";
    EXPECT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The console's end: the server reads the end of its input.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Starts the game with its standard output and error in out_file (the test reads the file: a pipe
// nobody reads during the flood would stop the program), its standard input from in_file. With
// message_boxes its questions show as boxes a player answers with keys.
std::unique_ptr<ks_test::ChildProcess> StartGame(const std::vector<std::string>& args, const std::string& home,
                                                 const std::string& in_file, const std::string& out_file,
                                                 bool dummy_video,
                                                 const std::vector<std::pair<std::string, std::string>>& env = {},
                                                 bool message_boxes = false) {
  ks_test::ProcessOptions o;
  o.env = ks_test::offscreen_game_env(home);
  for (const auto& e : env) o.env.push_back(e);
  if (dummy_video) o.env.emplace_back("SDL_VIDEODRIVER", "dummy");
  o.env.emplace_back("KS_IN", in_file);
  o.env.emplace_back("KS_OUT", out_file);
  if (message_boxes) {
    std::erase_if(o.env, [](const auto& e) { return e.first == "KS_NO_MESSAGEBOX"; });
    unsetenv("KS_NO_MESSAGEBOX");
  }
  std::vector<std::string> argv{"-c", "exec \"$0\" \"$@\" < \"$KS_IN\" > \"$KS_OUT\" 2>&1", KS_GAME_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = std::make_unique<ks_test::ChildProcess>("/bin/sh", argv, o);
  if (message_boxes) setenv("KS_NO_MESSAGEBOX", "1", 1);
  return child;
}

// Whether a console's text holds a record of the log below a warning ("... INFO  [tid] ...").
bool HoldsQuietLogRecords(const std::string& text) {
  static const std::regex record(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (INFO|DEBUG|VERB) )");
  return std::regex_search(text, record);
}

// The log records of warning level and worse in a console's text other than those of the datagrams
// dropped from the flooding host (each names its sender, or counts those a second's allowance left
// out), and those that come at most once a second from their writer (with the count of the others
// after the first of a burst): B's dying ship falls under gravity in its death roll and, once it lies
// on the floor, can meet the floor on every pass of every frame, which the physics notes once a
// second. A record of one writer within a second of its last is returned. What is left would be a
// fault an operator has to act on, or a log flooded by one.
std::vector<std::string> WarningsBesidesTheFlood(const std::string& text) {
  static const std::regex record(
      R"(\d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d)\.(\d{3}) (WARN|ERROR|FATAL) +\[\d+\] \[([^\]]*)\] (.*))");
  std::vector<std::string> found;
  // The last time of each writer's repeated record, in milliseconds of the day.
  std::vector<std::pair<std::string, long>> last;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, record)) continue;
    if (line.find("from IP: 127.0.0.2:") != std::string::npos || line.ends_with(" more suppressed)") ||
        line.ends_with(" more corrupted packets were dropped without a line."))
      continue;
    std::string message = m[7];
    if (message.starts_with("PHYSICS NOTE: ")) message.erase(0, 14);
    if (message == "Too many collisions for player!" || (message.starts_with("Too many collisions for player! (and ") &&
                                                         message.ends_with(" more since the last such line)"))) {
      const long ms = ((std::stol(m[1]) * 60 + std::stol(m[2])) * 60 + std::stol(m[3])) * 1000 + std::stol(m[4]);
      auto writer = std::find_if(last.begin(), last.end(), [&](const auto& w) { return w.first == m[6]; });
      // The stamps are wall-clock time and the log's period runs on the game's clock: a few
      // milliseconds between them are no second record.
      const bool early = writer != last.end() && ms >= writer->second && ms - writer->second < 950;
      if (writer == last.end())
        last.emplace_back(m[6], ms);
      else
        writer->second = ms;
      if (!early) continue;
    }
    found.push_back(line);
  }
  return found;
}

// The values of the lines of a log text that begin with prefix, read as numbers.
std::vector<double> ValuesAfter(const std::string& text, const std::string& prefix) {
  std::vector<double> values;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
    values.push_back(std::strtod(text.c_str() + at + prefix.size(), nullptr));
  return values;
}

// Waits for the numbered screenshot the game saves in its base directory ("Screenshot%.3d.png").
std::string WaitForScreenshot(const std::string& kit, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "Screenshot%.3d.png", number);
  const std::string path = (fs::path(kit) / name).string();
  // The file appears as it is written: it is there once it reads as a whole picture.
  for (int i = 0; i < 200; i++) {
    if (fs::exists(path) && ks_test::decode_png(ks_test::read_file(path)).error.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return path;
}

// The last n characters of a log, for a failure's message.
std::string Tail(const std::string& text, size_t n) { return text.size() > n ? text.substr(text.size() - n) : text; }

// Pixels of the operator's message colour (0x0080FF, drawn at three quarters over the view) in the
// HUD's message band, the top 24 rows of a picture: blue well above red and green.
int MessageBluePixels(const ks_test::PngImage& picture) {
  int n = 0;
  for (int y = 0; y < std::min(24, picture.height); y++)
    for (int x = 0; x < picture.width; x++) {
      const uint8_t* p = &picture.pixels[(static_cast<size_t>(y) * picture.width + x) * picture.channels];
      n += p[2] > p[0] + 100 && p[2] > p[1] + 50;
    }
  return n;
}

// A picture the game saved in its base directory (its screenshot number), kept in the build tree.
bool KeepPicture(const std::string& kit, const std::string& name, int number) {
  const fs::path from = WaitForScreenshot(kit, number);
  const fs::path to = fs::path(KS_BINARY_DIR) / name;
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  const ks_test::PngImage picture = ks_test::decode_png(ks_test::read_file(to.string()));
  std::printf("A client's view after the kill: %s\n", to.c_str());
  return picture.error.empty() && picture.width > 0;
}

// Datagrams of every kind a hostile host may send, from 64 ports of 127.0.0.2, for seconds: random
// bytes of 0-1600, headers with lying lengths, and truncated and bent copies of the game's packets.
void Flood(int port, double seconds) {
  std::vector<int> sockets;
  for (int i = 0; i < 64; i++) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0)
      sockets.push_back(s);
    else if (s >= 0)
      close(s);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::mt19937 rng(1234);
  std::vector<uint8_t> buf(1600);
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  // The game's own packets, in the names of the players' slots, to be cut short or bent.
  std::vector<std::vector<uint8_t>> samples;
  for (uint8_t slot = 0; slot < 3; slot++)
    for (auto& p : ks_test::mp_sample_packets(slot)) samples.push_back(std::move(p));
  for (size_t n = 0; Clock::now() < end && !sockets.empty(); n++) {
    size_t size = rng() % 1601;
    for (auto& b : buf) b = static_cast<uint8_t>(rng());
    if (n % 4 == 0 && size >= 4) {
      // A header whose length lies: a type, and a length far beyond the data.
      buf[0] = static_cast<uint8_t>(1 + rng() % 255);
      buf[1] = 0xff;
      buf[2] = 0x7f;
    } else if (n % 4 == 1 && !samples.empty()) {
      // A game packet cut short.
      const auto& p = samples[rng() % samples.size()];
      size = p.empty() ? 0 : rng() % p.size();
      std::copy(p.begin(), p.begin() + static_cast<long>(size), buf.begin());
    } else if (n % 4 == 2 && !samples.empty()) {
      // A game packet with one byte bent.
      const auto& p = samples[rng() % samples.size()];
      size = p.size();
      std::copy(p.begin(), p.end(), buf.begin());
      if (size) buf[rng() % size] ^= static_cast<uint8_t>(1 + rng() % 255);
    }
    sendto(sockets[n % sockets.size()], buf.data(), size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (n % 64 == 63) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int s : sockets) close(s);
}

TEST(DedicatedPlay, TwoClientsPlayOnTheServerAndLeaveWhenItQuits) {
  ks_test::TempDir home{"ks-dedicated"};
  const std::string server_kit = CopyKitWithDuel(home, "server-kit");
  const std::string kit_a = CopyKit(home, "kit-a", kAlpha);
  const std::string kit_b = CopyKit(home, "kit-b", kBravo);
  // Each process's home is its runtime directory too (its own lock and cache): private, as the
  // game asks of one.
  for (const char* h : {"home-s", "home-a", "home-b"}) {
    fs::create_directories(home.file(h));
    fs::permissions(home.file(h), fs::perms::owner_all, fs::perm_options::replace);
  }
  const std::string fifo = home.file("console");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // Every port the run opens is a free one, so that a server already on the machine's default ports
  // (a developer's own game) takes nothing from it: the game's and the query's, the players' own
  // below, and the remote console's, which the configuration names.
  const int port = ks_test::FreeUdpPort();
  const int query_port = ks_test::FreeUdpPort();
  std::ofstream(fs::path(server_kit) / ks_kit::KIT_SERVER_CONFIG, std::ios::app)
      << "RemoteConsolePort: " << ks_test::FreeTcpPort() << "\n";
  const std::string server_log = home.file("server.txt"), a_log = home.file("a.txt"), b_log = home.file("b.txt");
  auto server = StartGame({"-setdir", server_kit, "-dedicated", "arena-server.cfg", "-useport", std::to_string(port),
                           "-gamespyport", std::to_string(query_port)},
                          home.file("home-s"), fifo, server_log, true, {{"KS_DUEL_DELAY", "11"}});
  OperatorConsole console(fifo);
  ASSERT_TRUE(console.is_open());
  auto log_of = [](const std::string& file) { return ks_test::read_file(file); };
  ASSERT_TRUE(WaitFor(server_log, "Loaded the mission arena.mnk.", 30000)) << log_of(server_log);

  // The idle server's share of one core before anybody joins.
  {
    const double cpu0 = CpuSeconds(server->pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double share = (CpuSeconds(server->pid()) - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("Idle dedicated server CPU share: %.1f %% of one core\n", share * 100);
    EXPECT_LE(share, 0.25) << "an idle server must not spin";
  }

  // Each client has an X server of its own, so its window has the keyboard. The clients draw 20
  // frames a second ("-framecap"): their views are looked at in a few pictures, and the frames
  // they would draw beyond that are CPU the other tests of a loaded machine wait for.
  ks_test::PrivateXServer x_a, x_b;
  std::string x_error;
  ASSERT_TRUE(x_a.start(&x_error, "800x600x24") && x_b.start(&x_error, "800x600x24")) << x_error;
  auto client = [&](const std::string& kit, const char* pilot, const std::string& client_home, const std::string& out,
                    const ks_test::PrivateXServer& x, bool message_boxes) {
    auto c =
        StartGame({"-setdir", kit, "-pilot", pilot, "-nointro", "-windowed", "-framecap", "20", "-useport",
                   std::to_string(ks_test::FreeUdpPort()), "-directip", "127.0.0.1:" + std::to_string(port)},
                  client_home, "/dev/null", out, false,
                  {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", x.display()}, {"XAUTHORITY", x.authority()}}, message_boxes);
    ks_kit_launch::PressKeys(x, c->pid(), {}, 0);
    return c;
  };
  // The operator's console names each player who joins, with the address.
  auto a = client(kit_a, kAlpha, home.file("home-a"), a_log, x_a, false);
  const bool a_joined = WaitFor(server_log, "Alpha joined from 127.0.0.1:", 45000);
  // B leaves the game as a player does, through the question its box asks.
  auto b = client(kit_b, kBravo, home.file("home-b"), b_log, x_b, true);
  const bool b_joined = WaitFor(server_log, "Bravo joined from 127.0.0.1:", 45000);
  ASSERT_TRUE(a_joined && b_joined) << log_of(server_log) << "\nA:\n" << log_of(a_log) << "\nB:\n" << log_of(b_log);
  // A join is named once the connection is made; each player then still loads the level. What
  // follows (a message on the HUD, the duel) needs both in the level, flying.
  for (const std::string& file : {a_log, b_log})
    ASSERT_TRUE(WaitFor(file, kFirstFrame, 45000)) << file << ":\n" << log_of(file);

  // A standard query tool lists the server with its two players, by name, and not the server.
  {
    const ks_test::ProcessResult tool = ks_test::run_process(
        "/usr/bin/quakestat", {"-gps", "127.0.0.1:" + std::to_string(query_port), "-P", "-R", "-raw", ";"});
    std::istringstream rows(tool.out);
    std::vector<std::string> players;
    std::string server_row;
    for (std::string row; std::getline(rows, row);) {
      if (row.rfind("GPS;", 0) == 0) server_row = row;
      for (const char* name : {kAlpha, kBravo, "Server"})
        if (row.rfind(std::string(name) + ";", 0) == 0) players.push_back(name);
    }
    std::sort(players.begin(), players.end());
    EXPECT_EQ(players, (std::vector<std::string>{kAlpha, kBravo})) << tool.out;
    EXPECT_NE(server_row.find(";arena.mnk;7;2;"), std::string::npos) << tool.out;
    EXPECT_NE(tool.out.find("teamplay=0"), std::string::npos) << tool.out;
  }

  // Idle share of the server with two players in the game.
  const double cpu0 = CpuSeconds(server->pid());
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double share = (CpuSeconds(server->pid()) - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("Dedicated server CPU share with two players: %.1f %% of one core\n", share * 100);

  // The operator's commands: one refused, one unknown, a message to everybody.
  console.type("PPS 5");
  EXPECT_TRUE(WaitFor(server_log, "PPS cannot be set from the console.", 10000)) << log_of(server_log);
  console.type("Bogus 1");
  EXPECT_TRUE(WaitFor(server_log, "Unknown variable or command: Bogus", 10000)) << log_of(server_log);
  console.type("Say hi");
  // The operator's message on a player's HUD, in its colour: a picture of A's view.
  EXPECT_TRUE(WaitFor(server_log, "says: hi", 5000)) << log_of(server_log);
  // The message travels to A and is drawn in A's next frames: on a loaded machine that can take
  // longer than the first picture waits, so A's view is taken again until it shows (the message
  // stays on the HUD for seconds).
  int a_shots = 0;
  {
    int blue = 0;
    for (int shot = 0; shot < 4 && blue < 30; shot++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      ks_kit_launch::PressKeys(x_a, a->pid(), {"Print"}, 0);
      const ks_test::PngImage said = ks_test::decode_png(ks_test::read_file(WaitForScreenshot(kit_a, ++a_shots)));
      ASSERT_TRUE(said.error.empty()) << said.error << "\n" << log_of(a_log);
      blue = MessageBluePixels(said);
    }
    std::printf("The operator's message on A's HUD: %d pixels of its colour in picture %d\n", blue, a_shots);
    EXPECT_GE(blue, 30) << "no operator message on A's HUD\nserver:\n"
                        << Tail(log_of(server_log), 4000) << "\nA:\n"
                        << Tail(log_of(a_log), 4000);
  }

  // A flood from another host while the game runs: the server keeps its memory and descriptors
  // and goes on serving its players.
  const size_t log_before = log_of(server_log).size();
  const size_t b_log_before = log_of(b_log).size();
  const long rss_before = RssKb(server->pid());
  const int fds_before = OpenDescriptors(server->pid());
  std::future<void> flood = std::async(std::launch::async, Flood, port, 10.0);

  // The server's level module (the duel build) fires A's lasers at B under the flood until B's
  // ship dies: the server keeps running its level, its collisions and its damage.
  EXPECT_TRUE(WaitFor(server_log, "Duel: A fires at B", 20000)) << log_of(server_log);
  EXPECT_TRUE(WaitFor(server_log, "Duel: B's ship is down.", 20000)) << log_of(server_log);
  const auto died = Clock::now();
  // The kill by callsign on the server's console (its HUD messages) and on both players' HUDs, and
  // the same count on all three machines.
  EXPECT_TRUE(WaitFor(server_log, "*Alpha killed Bravo.", 5000)) << log_of(server_log);
  for (const std::string& file : {a_log, b_log})
    EXPECT_TRUE(WaitFor(file, "Watch: HUD Alpha killed Bravo.", 5000)) << file << ":\n" << log_of(file);
  for (const std::string& file : {server_log, a_log, b_log})
    EXPECT_TRUE(WaitFor(file, "Watch: kills/deaths A 1/0, B 0/1.", 5000)) << file << ":\n" << log_of(file);
  // A picture of each client while the kill shows on its HUD.
  {
    std::thread shot_a([&] { ks_kit_launch::PressKeys(x_a, a->pid(), {"Print"}, 0); });
    ks_kit_launch::PressKeys(x_b, b->pid(), {"Print"}, 0);
    shot_a.join();
  }
  flood.get();
  const std::string during_flood = log_of(server_log).substr(log_before);
  EXPECT_NE(during_flood.find("Duel: A fires at B"), std::string::npos) << "the duel began after the flood";
  std::printf("Under the flood B's ship %s\n",
              during_flood.find("Duel: B's ship is down.") != std::string::npos ? "died" : "did not die");
  // B kept taking A's positions through the flood: the stamps of the last one it took, printed
  // once a second, kept growing.
  {
    const std::vector<double> stamps = ValuesAfter(log_of(b_log).substr(b_log_before), "Watch: A's position stamp ");
    int grew = 0;
    for (size_t i = 1; i < stamps.size(); i++) grew += stamps[i] > stamps[i - 1];
    std::printf("During the flood B took A's positions with %d newer stamps in %zu seconds\n", grew, stamps.size());
    EXPECT_GE(grew, 5) << log_of(b_log).substr(b_log_before);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long rss_after = RssKb(server->pid());
  const int fds_after = OpenDescriptors(server->pid());
  EXPECT_FALSE(server->ended()) << log_of(server_log);
  EXPECT_LE(rss_after - rss_before, 4096) << "RSS " << rss_before << " KiB -> " << rss_after << " KiB";
  EXPECT_EQ(fds_after, fds_before);
  const size_t log_growth = log_of(server_log).size() - log_before;
  std::printf("Flood: server RSS %ld -> %ld KiB, descriptors %d -> %d, log +%zu bytes\n", rss_before, rss_after,
              fds_before, fds_after, log_growth);
  std::ofstream(std::string(KS_BINARY_DIR) + "/dedicated_flood_log.txt") << log_of(server_log).substr(log_before);
  // Ten seconds of garbage must not turn into a line per datagram.
  EXPECT_LT(log_growth, 64u * 1024) << log_of(server_log).substr(log_before, 4000);
  EXPECT_TRUE(KeepPicture(kit_a, "dedicated_play_a.png", a_shots + 1)) << log_of(a_log);
  EXPECT_TRUE(KeepPicture(kit_b, "dedicated_play_b.png", 1)) << log_of(b_log);
  // B flies again as a player asks: Space, once three seconds of its death have passed (a press
  // that comes too early on a slow machine does nothing, so it is repeated).
  std::this_thread::sleep_until(died + std::chrono::milliseconds(3500));
  bool back = false;
  for (int press = 0; press < 3 && !back; press++) {
    ks_kit_launch::PressKeys(x_b, b->pid(), {"space"}, 0);
    back = WaitFor(server_log, "Duel: B's ship is back.", 3000);
  }
  EXPECT_TRUE(back) << log_of(server_log);
  // B's ship flies again on A and on B: the death changed its physics flags there, and the new
  // life put back those it flew with before the kill.
  for (const std::string& file : {a_log, b_log}) {
    const std::string kill = "Watch: kills/deaths";
    const std::string flags = "Watch: B's ship physics flags ";
    const auto flying_again = [&] {
      const std::string all = log_of(file);
      const size_t at = all.find(kill);
      if (at == std::string::npos) return false;
      const std::vector<double> before = ValuesAfter(all.substr(0, at), flags);
      const std::vector<double> after = ValuesAfter(all.substr(at), flags);
      return !before.empty() && after.size() >= 2 && after.back() == before.back();
    };
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!flying_again() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(flying_again()) << file << ":\n" << log_of(file);
  }

  // Two commands that cannot be done say why: nothing goes to any player, no level ends.
  console.type("Say Nobody: psst");
  EXPECT_TRUE(WaitFor(server_log, "Say: no player is called Nobody; nothing was sent.", 10000)) << log_of(server_log);
  console.type("SetLevel 9");
  EXPECT_TRUE(WaitFor(server_log, "SetLevel 9: the mission arena.mnk has 1 level; nothing was changed.", 10000))
      << log_of(server_log);
  // A's chat line, typed as a player types it: the console shows it once, with its sender once.
  ks_kit_launch::PressKeys(x_a, a->pid(), {"F8", "h", "e", "y", "Return"}, 0);
  EXPECT_TRUE(WaitFor(server_log, "*Alpha says: hey", 10000)) << log_of(server_log);
  // B leaves the game (Escape, and yes to the question): the console names who left.
  ks_kit_launch::PressKeys(x_b, b->pid(), {"Escape", "y"}, 0);
  EXPECT_TRUE(WaitFor(server_log, "*Bravo has left the game.", 10000)) << log_of(server_log) << "\nB:\n"
                                                                       << log_of(b_log);

  console.type("Quit");
  console.close();
  const ks_test::ProcessResult server_end = server->wait(20000);
  EXPECT_EQ(server_end.exit_code, 0) << log_of(server_log);
  EXPECT_NE(log_of(server_log).find("The server is closing the game."), std::string::npos) << log_of(server_log);
  // The chat line showed its sender once, and the refused commands reached nobody.
  const std::string console_text = log_of(server_log);
  EXPECT_EQ(console_text.find("Alpha: Alpha"), std::string::npos) << console_text;
  EXPECT_EQ(console_text.find("says: psst"), std::string::npos) << console_text;
  EXPECT_EQ(console_text.find("Setting SetLevel to 9"), std::string::npos) << console_text;
  // At the default log level the operator's console held no log record below a warning all along,
  // and of the warnings only those of the flood's dropped datagrams and the death roll's physics
  // note once a second: nothing the platform lacks by design (DirectPlay, network tables, force feedback) nor a
  // module's missing optional entry points shows as a fault, and the server's own observer mode is
  // no news to its operator.
  EXPECT_FALSE(HoldsQuietLogRecords(console_text)) << console_text;
  EXPECT_EQ(WarningsBesidesTheFlood(console_text), std::vector<std::string>{}) << console_text;
  EXPECT_EQ(console_text.find("You are now an observer."), std::string::npos) << console_text;
  // Its progress came in whole lines, none rewritten in place.
  EXPECT_EQ(console_text.find('\b'), std::string::npos) << console_text;
  EXPECT_NE(console_text.find("Paging data: Kestrun Arena level 1, 100%\n"), std::string::npos) << console_text;

  // Each client is back at its main menu within 10 s of leaving or of the server's end (the second
  // time its menu comes up), then closed as a player closes its window.
  for (const auto& [c, file] : {std::pair{a.get(), a_log}, std::pair{b.get(), b_log}}) {
    const bool at_menu = WaitFor(file, ks_test::MAIN_MENU_UP, 10000, 2);
    kill(c->pid(), SIGTERM);
    const ks_test::ProcessResult end = c->wait(15000);
    EXPECT_TRUE(at_menu) << log_of(file);
    EXPECT_EQ(end.exit_code, 0) << log_of(file);
  }
  // In the sanitizer build the flood and the game leave no report.
  for (const std::string& file : {server_log, a_log, b_log})
    for (const char* report : {"runtime error:", "AddressSanitizer", "LeakSanitizer"})
      EXPECT_EQ(log_of(file).find(report), std::string::npos) << file << ":\n" << log_of(file);
}

// This thread, and the processes it starts meanwhile, in a network of their own for the object's
// life (a new network namespace with its loopback up): the game's default port is then free for
// the test whatever else runs on the machine. The thread goes back to the machine's network at the
// end, so that the suite's other tests run there. No X server may be started in it: an Xvfb there
// does not see the abstract sockets of the machine's X servers, takes the number of a display in
// use and unlinks that display's socket file under /tmp/.X11-unix (the run here uses the offscreen
// driver).
class PrivateNetwork {
 public:
  PrivateNetwork() : machine_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    if (machine_ < 0 || unshare(CLONE_NEWNET) != 0) {
      error_ = std::string("no network namespace of the test's own: ") + std::strerror(errno);
      return;
    }
    entered_ = true;
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &loopback) == 0;
    if (up) {
      loopback.ifr_flags |= IFF_UP | IFF_RUNNING;
      up = ioctl(s, SIOCSIFFLAGS, &loopback) == 0;
    }
    if (!up) {
      error_ = std::string("the new network's loopback stays down: ") + std::strerror(errno);
      setns(machine_, CLONE_NEWNET);
      entered_ = false;
    }
    if (s >= 0) close(s);
  }
  ~PrivateNetwork() {
    if (entered_) setns(machine_, CLONE_NEWNET);
    if (machine_ >= 0) close(machine_);
  }
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;
  // Empty when the network is up, else why not (the thread is then on the machine's network).
  const std::string& error() const { return error_; }

 private:
  int machine_;
  bool entered_ = false;
  std::string error_;
};

// Whether the game's default port is free for UDP and TCP on the network this thread is on.
bool DefaultPortFree() {
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const int s = socket(AF_INET, type, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(2092);
    const bool bound = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (s >= 0) close(s);
    if (!bound) return false;
  }
  return true;
}

// The number that follows the first line of text in a log, -1 without one.
int NumberAfter(const std::string& text, const std::string& prefix) {
  const size_t at = text.find(prefix);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + prefix.size());
}

// Two copies of the game on one machine, neither told a port: the dedicated server keeps the
// default port 2092, and a player's copy started as a player starts it,
//   kestrun3 -setdir <kit> -pilot Alpha -nointro -windowed -directip 127.0.0.1
// finds 2092 taken, takes a free port, says which in its log, joins the server at its default port
// and plays (offscreen Mesa). The operator's EndLevel then sends the player to the results and
// brings it back into the level: the arena's one level starts again and the player joins it as
// after the first load (the benchmark bench_level_change times the same change). The run has a
// network of its own so that 2092 is the server's.
TEST(DedicatedPlay, ASecondCopyWithoutAPortPlaysAndComesBackAfterTheLevelEnds) {
  const PrivateNetwork network;
  // Where no network of its own can be made (a container without the right to), the machine's
  // serves as long as nothing holds the default port there.
  if (!network.error().empty())
    ASSERT_TRUE(DefaultPortFree()) << network.error() << "; and port 2092 is taken on the machine's network";
  ks_test::TempDir home{"ks-dedicated-two"};
  const std::string server_kit = CopyKit(home, "server-kit", nullptr);
  const std::string kit_a = CopyKit(home, "kit-a", kAlpha);
  for (const char* h : {"home-s", "home-a"}) {
    fs::create_directories(home.file(h));
    fs::permissions(home.file(h), fs::perms::owner_all, fs::perm_options::replace);
  }
  const std::string fifo = home.file("console");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string server_log = home.file("server.txt"), a_log = home.file("a.txt");
  auto log_of = [](const std::string& file) { return ks_test::read_file(file); };
  auto both = [&] { return "server:\n" + log_of(server_log) + "\nA:\n" + log_of(a_log); };

  auto server =
      StartGame({"-setdir", server_kit, "-dedicated", "arena-server.cfg"}, home.file("home-s"), fifo, server_log, true);
  OperatorConsole console(fifo);
  ASSERT_TRUE(console.is_open());
  ASSERT_TRUE(WaitFor(server_log, "Loaded the mission arena.mnk.", 30000)) << both();
  EXPECT_EQ(log_of(server_log).find("Couldn't bind"), std::string::npos) << both();

  auto a = StartGame(
      {"-setdir", kit_a, "-pilot", kAlpha, "-nointro", "-windowed", "-framecap", "20", "-directip", "127.0.0.1"},
      home.file("home-a"), "/dev/null", a_log, false);
  const std::string moved = "Port 2092 is in use (another copy of the game?): this one uses port ";
  ASSERT_TRUE(WaitFor(a_log, moved, 30000)) << both();
  const int a_port = NumberAfter(log_of(a_log), moved);
  EXPECT_GT(a_port, 0) << both();
  EXPECT_NE(a_port, 2092) << both();
  // The server names the player at the port it moved to; the player's frames run in the level.
  const std::string joined = "Alpha joined from 127.0.0.1:" + std::to_string(a_port) + ".";
  ASSERT_TRUE(WaitFor(server_log, joined, 60000)) << both();
  EXPECT_TRUE(WaitFor(a_log, kFirstFrame, 10000)) << both();

  // The operator ends the level: the player's results come (the module's level end), and then the
  // player is back in the level: the server names it joining a second time and its module sees the
  // first frame of the level again.
  console.type("EndLevel");
  EXPECT_TRUE(WaitFor(server_log, "The level has ended.", 10000)) << both();
  EXPECT_TRUE(WaitFor(a_log, "Watch: level ended at ", 10000)) << both();
  EXPECT_TRUE(WaitFor(server_log, joined, 60000, 2)) << both();
  EXPECT_TRUE(WaitFor(a_log, kFirstFrame, 10000, 2)) << both();
  EXPECT_NE(log_of(server_log).find("The mission starts at its first level."), std::string::npos) << both();

  console.type("Quit");
  console.close();
  EXPECT_EQ(server->wait(20000).exit_code, 0) << both();
  // The player is back at its main menu (the second time it comes up), closed as a player closes it.
  const bool at_menu = WaitFor(a_log, ks_test::MAIN_MENU_UP, 15000, 2);
  kill(a->pid(), SIGTERM);
  EXPECT_EQ(a->wait(15000).exit_code, 0) << both();
  EXPECT_TRUE(at_menu) << both();
  for (const std::string& file : {server_log, a_log})
    for (const char* report : {"runtime error:", "AddressSanitizer", "LeakSanitizer"})
      EXPECT_EQ(log_of(file).find(report), std::string::npos) << file << ":\n" << log_of(file);
}

// A configuration that cannot be used ends the server at once with the fatal error and status 1.
TEST(DedicatedPlay, ABadConfigurationIsFatal) {
  ks_test::TempDir home{"ks-dedicated-bad"};
  const std::string kit = CopyKit(home, "kit", nullptr);
  std::ofstream(kit + "/bad-header.cfg") << "[Server Config File]\nPPS: 10\n";
  std::ofstream(kit + "/bad-mission.cfg") << "[server config file]\nMissionName: nosuch.mnk\n";
  fs::create_directories(home.file("home"));
  fs::permissions(home.file("home"), fs::perms::owner_all, fs::perm_options::replace);
  const struct {
    const char* file;
    const char* text;
  } cases[] = {
      {"absent.cfg", "Cannot read the server configuration file absent.cfg."},
      {"bad-header.cfg", "Cannot read the server configuration file bad-header.cfg."},
      {"bad-mission.cfg", "The mission nosuch.mnk could not be loaded."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ks_test::ProcessOptions o;
    o.env = ks_test::offscreen_game_env(home.file("home"));
    o.env.emplace_back("SDL_VIDEODRIVER", "dummy");
    o.timeout_ms = 60000;
    const ks_test::ProcessResult r = ks_test::run_process(
        KS_GAME_BINARY, {"-setdir", kit, "-dedicated", c.file, "-useport", std::to_string(ks_test::FreeUdpPort())}, o);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
    EXPECT_NE((r.out + r.err).find("Cannot load Dedicated Server config file."), std::string::npos) << r.out << r.err;
  }
}

// An operator logs in to the running server over its remote console, says hi to the players and
// quits it. No client joins (the run above covers play): the Say's HUD line is checked on the
// server's side, where the server shows it and copies it to every logged-in console.
TEST(DedicatedPlay, ARemoteConsoleLoginSaysHiAndQuits) {
  ks_test::TempDir home{"ks-dedicated-remote"};
  const std::string kit = CopyKit(home, "kit", nullptr);
  const int console_port = ks_test::FreeTcpPort();
  std::ofstream(kit + "/remote.cfg") << ks_kit::ServerConfigText() << "ConsolePassword: open sesame\n"
                                     << "RemoteConsolePort: " << console_port << "\n";
  fs::create_directories(home.file("home"));
  fs::permissions(home.file("home"), fs::perms::owner_all, fs::perm_options::replace);
  const std::string log = home.file("server.txt");
  // Another program holds the game-browser port: the server says which and how to move it.
  const ks_test::UdpPeer browser_port_holder;
  const std::string held = std::to_string(browser_port_holder.port());
  auto server = StartGame({"-setdir", kit, "-dedicated", "remote.cfg", "-useport",
                           std::to_string(ks_test::FreeUdpPort()), "-gamespyport", held},
                          home.file("home"), "/dev/null", log, true);
  ASSERT_TRUE(WaitFor(log, "Loaded the mission arena.mnk.", 30000)) << ks_test::read_file(log);
  EXPECT_NE(ks_test::read_file(log).find("Couldn't bind gamespy socket (" + std::to_string(EADDRINUSE) +
                                         ")! UDP port " + held +
                                         ": Address already in use. Game browsers get no answer from this "
                                         "copy; start it with -gamespyport PORT to answer on another port."),
            std::string::npos)
      << ks_test::read_file(log);

  // The listen socket opens once the server has started; connect until it answers.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(console_port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = false;
  for (auto end = Clock::now() + std::chrono::seconds(30); !connected && Clock::now() < end;) {
    connected = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(connected) << ks_test::read_file(log);
  timeval wait{0, 100000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string seen;
  auto until = [&](const std::string& text) {
    for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
      if (seen.find(text) != std::string::npos) return true;
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n == 0) break;
      if (n > 0) seen.append(buffer, static_cast<size_t>(n));
    }
    return seen.find(text) != std::string::npos;
  };
  auto type = [&](const std::string& text) { send(fd, text.data(), text.size(), MSG_NOSIGNAL); };
  EXPECT_TRUE(until("Password: ")) << seen;
  type("open sesame\r\n");
  EXPECT_TRUE(until("Remote console 127.0.0.1 logged in.")) << seen;
  type("Say hi\r\n");
  EXPECT_TRUE(until("[127.0.0.1] Say hi\r\n")) << seen;
  EXPECT_TRUE(until("says: hi\r\n")) << seen;
  // Plain text lines: nothing typed comes back (the password least of all) and no NUL is sent.
  EXPECT_EQ(seen.find("open sesame"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Say hi\r\n"), seen.find("[127.0.0.1] Say hi\r\n") + 12) << seen;
  EXPECT_EQ(seen.find('\0'), std::string::npos) << seen;
  // The console reads the game's end, then its own close line, and then the connection closes.
  type("Quit\r\n");
  const std::string closed = "Remote console 127.0.0.1 closed. (the server is stopping)";
  EXPECT_TRUE(until(closed + "\r\n")) << seen;
  EXPECT_LT(seen.find("The server is closing the game.\r\n"), seen.find(closed)) << seen;
  const ks_test::ProcessResult end = server->wait(20000);
  close(fd);
  EXPECT_EQ(end.exit_code, 0) << ks_test::read_file(log);
  const std::string printed = ks_test::read_file(log);
  EXPECT_NE(printed.find(closed), std::string::npos) << printed;
  EXPECT_NE(printed.find("[127.0.0.1] Say hi"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("open sesame"), std::string::npos) << "the password is never printed";
}

}  // namespace

#endif
