// Fuzz target of the mission package unpacking: the input as a downloaded ZIP archive unpacked into
// the missions folder of a private base directory (without the window: every question answers No), then
// checked: nothing beside the archive and the missions folder, no temporary file left, only plain
// files under bare names inside it; and the player-list walk over the same bytes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/unzip.h"
#include "platform/game_globals.h"
#include "services/mission_download.h"
#include "services/multi_dialogs.h"
#include "tests/fuzz/fuzz_input.h"

namespace fs = std::filesystem;

namespace {

// The window's part without a screen: lines counted, every question answered No.
struct answers_no : msn_unpack_view {
  uint64_t lines = 0;
  void put(const char* text) override { lines += text && *text; }
  void frame() override {}
  bool ask(const char*) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path base = fs::path(ks_fuzz::work_dir()) / "base";
  fs::remove_all(base);
  fs::create_directories(base / "missions");
  snprintf(Base_directory, sizeof Base_directory, "%s", base.c_str());
  const std::string zip = (base / "pack.zip").string();
  {
    FILE* f = fopen(zip.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
  }
  uint64_t sum = 0;
  ZipArchive archive;
  if (archive.Open(zip.c_str())) {
    answers_no view;
    sum += msn_UnpackZip(archive, zip.c_str(), "pit.mnk", view) ? 1 : 0;
    sum += view.lines;
  }
  for (const auto& e : fs::directory_iterator(base)) {
    const std::string name = e.path().filename().string();
    if (name != "missions" && name != "pack.zip") abort();
  }
  for (const auto& e : fs::directory_iterator(base / "missions")) {
    const std::string name = e.path().filename().string();
    if (!msn_IsBareFileName(name.c_str()) || !e.is_regular_file() || e.is_symlink()) abort();
    sum += e.file_size();
  }
  // The same bytes as a player-list answer: names inside the bytes, none empty, at most 32.
  const size_t kept = size < 641 ? size : 641;
  std::string answer(reinterpret_cast<const char*>(data), kept);
  for (const std::string& n : MultiPlayerListNames(answer.data(), answer.size())) {
    if (n.empty() || n.find('\0') != std::string::npos) abort();
    sum += n.size();
  }
  ks_fuzz::keep(sum);
  return 0;
}
