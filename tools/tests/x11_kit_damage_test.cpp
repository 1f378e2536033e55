// The game on damaged copies of the build's kit, as a player meets a bad download or a failing
// disk: a file the game reads cut in half, twenty bytes flipped at fixed places, or zeroed, each
// damage once for every type of file (and every file damaged once at least). The
// binary must either play (it is then stopped from outside, as a player quits) or end with a clear
// error that names the damaged file and a non-zero status; never by a signal, a sanitizer report,
// a hang or a run on memory. Each run reaches the level through the main menu (New game pressed
// by xdotool on a private X server, one server for each of the three workers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/kit_movie.h"
#include "tools/tests/kit_launch.h"

namespace fs = std::filesystem;

namespace {

// The engine under test is sanitized in the build whose test code says KS_SANITIZED_BUILD.
#if defined(KS_SANITIZED_BUILD) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr long kMemoryLimitKb = 256 * 1024;

enum class Damage { Cut, Flip, Zero };

const char* DamageName(Damage d) {
  switch (d) {
    case Damage::Cut: return "cut in half";
    case Damage::Flip: return "20 bytes flipped";
    case Damage::Zero: return "zeroed";
  }
  return "";
}

std::vector<char> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t U32At(const std::vector<char>& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

// The spans of an archive that hold native script modules ("*.so" entries of a HOG2 archive), in
// order. The game checks a module's structure before it loads it but then runs its code and data as
// they are: a byte flipped in there is a fault of the module's own program (an instrumented module's
// sanitizer reports it), not bad input the game could refuse.
std::vector<std::pair<size_t, size_t>> ModuleSpans(const std::vector<char>& b) {
  std::vector<std::pair<size_t, size_t>> spans;
  if (b.size() < 68 || std::string(b.data(), 4) != "HOG2") return spans;
  const uint32_t count = U32At(b, 4);
  size_t at = U32At(b, 8);
  for (uint32_t i = 0; i < count && 68 + 48 * (size_t{i} + 1) <= b.size(); i++) {
    const size_t entry = 68 + 48 * size_t{i};
    const std::string name(b.data() + entry, strnlen(b.data() + entry, 36));
    const size_t length = U32At(b, entry + 40);
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) spans.emplace_back(at, at + length);
    at += length;
  }
  return spans;
}

void Spoil(const fs::path& p, Damage d) {
  std::vector<char> bytes = ReadAll(p);
  const size_t n = bytes.size();
  switch (d) {
    case Damage::Cut: bytes.resize(n / 2); break;
    case Damage::Zero: std::fill(bytes.begin(), bytes.end(), 0); break;
    case Damage::Flip: {
      // Twenty bytes spread evenly over what the game reads, leaving out the modules it runs.
      const std::vector<std::pair<size_t, size_t>> run = ModuleSpans(bytes);
      size_t readable = n;
      for (const auto& [from, to] : run) readable -= std::min(to, n) - std::min(from, n);
      for (size_t i = 1; i <= 20 && readable > 0; i++) {
        size_t at = i * readable / 21;
        for (const auto& [from, to] : run)
          if (at >= from) at += std::min(to, n) - std::min(from, n);
        bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
      }
      break;
    }
  }
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// True when a line reporting an error (error or fatal severity, or the error box's text) names the
// file.
bool AnErrorNames(const std::string& output, const std::string& name) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if ((line.find("ERROR") != std::string::npos || line.find("FATAL") != std::string::npos ||
         line.find("Error") != std::string::npos) &&
        line.find(name) != std::string::npos)
      return true;
  return false;
}

struct DamagedRun {
  std::string file;  // the damaged file, relative to the kit
  Damage damage;
  ks_test::ProcessResult result;
};

// The runs: every kind of damage once per file type, and every file damaged at least once. Files
// of one type go through one reader (the three mission archives, the music themes, the streams), so
// their damage is shared out among them. An archive is a type of its own: what it holds differs
// (the base data, the native modules), and so do the readers its damage reaches.
std::vector<DamagedRun> DamagedRuns(const std::vector<std::string>& files) {
  constexpr Damage kDamages[] = {Damage::Cut, Damage::Flip, Damage::Zero};
  std::map<std::string, std::vector<std::string>> types;
  for (const std::string& f : files) {
    const fs::path p(f);
    types[p.extension() == ".hog" ? f : p.extension().string()].push_back(f);
  }
  std::vector<DamagedRun> runs;
  for (const auto& [type, of_type] : types) {
    const size_t n = std::max(of_type.size(), std::size(kDamages));
    for (size_t i = 0; i < n; i++) runs.push_back({of_type[i % of_type.size()], kDamages[i % std::size(kDamages)], {}});
  }
  return runs;
}

// One damaged copy played: the level's start is awaited, two seconds of play, then the stop a
// player's quit makes; a copy that cannot play must end by itself.
ks_test::ProcessResult Play(const std::string& file, Damage damage, const ks_test::PrivateXServer& x) {
  ks_test::TempDir home{"ks-kit-damage"};
  const fs::path kit = home.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  // Nobody reads the training briefing here: the training without it starts the level at once.
  ks_kit::WriteTrainingWithoutBriefing(kit.string());
  ks_kit_launch::WriteKitPilot(kit.string());
  Spoil(kit / file, damage);
  ks_test::ProcessOptions o;
  o.env = ks_test::offscreen_game_env(home.path());
  ks_kit_launch::UseXServer(x, &o);
  // An allocation past the limit is a sanitizer report of its own in the sanitizer build.
  o.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0:max_allocation_size_mb=256:allocator_may_return_null=0");
  // A hang detector: a run ends in seconds, but a loaded machine's Mesa start alone can take ten.
  o.timeout_ms = 90000;
  o.stop_when_printed = "Initializing Spew System";
  o.stop_delay_ms = 2000;
  // Fifteen frames a second: damage shows in what the level loads and draws, not in how many
  // frames the software renderer draws each second.
  return ks_test::run_process(
      KS_GAME_BINARY, ks_kit_launch::MenuArgs(kit.string(), {"-windowed", "-framecap", "15", "-doonelevel"}), o);
}

TEST(KitDamage, EachDamageOfEachFileTypePlaysOrEndsWithTheFilesName) {
  const fs::path kit = fs::path(KS_BINARY_DIR) / "kit";
  // Files a single-player run never opens would show nothing damaged: the intro movie and its
  // subtitles ("-nointro"), the multiplayer modules (loaded by the multiplayer menu and network
  // games only; their structure check has a fuzz target and tests of its own) and the dedicated
  // server's settings (its reader has a fuzz target).
  const fs::path intro = fs::path("movies") / ks_kit::KIT_INTRO_MOVIE;
  std::vector<std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(kit)) {
    const fs::path rel = fs::relative(e.path(), kit);
    const std::string top = rel.begin()->string();
    if (e.is_regular_file() && e.path().filename() != "manifest.txt" &&
        rel.parent_path() / rel.stem() != intro.parent_path() / intro.stem() && top != "netgames" && top != "online" &&
        rel != ks_kit::KIT_SERVER_CONFIG)
      files.push_back(rel.generic_string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 4u);

  std::vector<DamagedRun> runs = DamagedRuns(files);
  // Three runs at a time, each worker taking the next as soon as its own ends: a run waits on its
  // level most of the time, and runs end at very different times (a zeroed archive at once).
  std::atomic<size_t> next{0};
  ks_test::PrivateXServer servers[3];
  for (ks_test::PrivateXServer& x : servers) {
    std::string error;
    ASSERT_TRUE(x.start(&error)) << error;
  }
  auto worker = [&](const ks_test::PrivateXServer* x) {
    for (size_t i; (i = next.fetch_add(1)) < runs.size();) runs[i].result = Play(runs[i].file, runs[i].damage, *x);
  };
  std::vector<std::future<void>> workers;
  for (int w = 0; w < 3; w++) workers.push_back(std::async(std::launch::async, worker, &servers[w]));
  for (std::future<void>& w : workers) w.get();

  for (const DamagedRun& run : runs) {
    const ks_test::ProcessResult& r = run.result;
    SCOPED_TRACE(run.file + " " + DamageName(run.damage));
    const std::string all = r.out + r.err;
    EXPECT_FALSE(r.timed_out) << all.substr(all.size() > 4000 ? all.size() - 4000 : 0);
    EXPECT_EQ(r.signal, 0) << all.substr(all.size() > 4000 ? all.size() - 4000 : 0);
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
      EXPECT_EQ(all.find(report), std::string::npos) << all;
    if (!kSanitized) {
      EXPECT_LE(r.peak_rss_kb, kMemoryLimitKb);
    }
    if (r.exit_code == 0) {
      // Played until the player quit (the level never ends by itself): what went wrong was no
      // reason to stop the game.
      EXPECT_GE(r.stop_to_end_seconds, 0) << "ended with status 0 before the level played\n" << all;
      EXPECT_EQ(all.find("FATAL"), std::string::npos) << all;
    } else {
      EXPECT_GT(r.exit_code, 0);
      EXPECT_TRUE(AnErrorNames(all, fs::path(run.file).filename().string())) << all;
    }
  }
}

}  // namespace
