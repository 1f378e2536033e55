// Fuzz target of the mission readers: the input read as a mission script into the current mission
// (and released), as a mission header, and against a game module's required keywords; then as a
// mission archive (".mnk") that the game mounts and whose first level it loads. The archive pass
// runs over the sample kit's tables (loaded once), the input standing in for the kit's
// "training.mnk": mounted, its script "training.msn" read, level 1's file loaded with its goal
// texts, and everything released again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "files/cfile.h"
#include "game/mission.h"
#include "game/mission_info.h"
#include "tests/fuzz/fuzz_input.h"
#include "tools/kit.h"
#include "tools/kit_start.h"
#include "world/room.h"

namespace {

// The kit written into the work directory, its base archive mounted and its tables loaded; the
// path the archive pass writes its input to.
const std::string& StartKit() {
  static const std::string archive = [] {
    setenv("KS_NO_MESSAGEBOX", "1", 1);
    const std::string kit = ks_fuzz::work_dir() + "/kit";
    ks_kit::WriteKit(kit);
    if (ks_kit::StartKitData(kit) <= 0 || ks_kit::KitStringTable() <= 0 || !ks_kit::LoadKitTables()) abort();
    return (std::filesystem::path(Missions_directory) / "training.mnk").string();
  }();
  return archive;
}

}  // namespace

// The kit is written and loaded before the first input, outside the time of any input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartKit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& archive = StartKit();
  const std::string path = ks_fuzz::write_input("in.msn", data, size);
  uint64_t sum = 0;
  ResetMission();
  if (CFILE* file = cf_Open(path, "rt")) {
    mission_script_error error{};
    if (ReadMissionScript(file, "in.msn", &error)) {
      const tMission& m = Current_mission;
      sum += strlen(m.name) + strlen(m.desc) + strlen(m.email) + static_cast<uint64_t>(m.num_levels);
      for (int i = 0; i < m.num_levels; i++) {
        const MissionLevel& l = m.levels[i];
        sum += l.flags + l.branch + (l.filename ? strlen(l.filename) : 0);
      }
    } else {
      sum += strlen(error.text) + static_cast<uint64_t>(error.line);
    }
    cf_Close(file);
  }
  ResetMission();
  MissionFileInfo info{};
  if (GetMissionInfo(path.c_str(), &info))
    sum += strlen(info.name) + strlen(info.description) + strlen(info.keywords) + static_cast<uint64_t>(info.n_levels);
  sum += static_cast<uint64_t>(MissionGetKeywords(path.c_str(), "GOALPERTEAM,MINGOALS2,ctf"));

  // The same bytes as the archive the game mounts.
  const std::string written = ks_fuzz::write_input("in.mnk", data, size);
  std::error_code ec;
  std::filesystem::rename(written, archive, ec);
  if (ec) abort();
  if (LoadMission("training.mnk")) {
    sum += static_cast<uint64_t>(Current_mission.num_levels);
    if (LoadMissionLevel(1)) sum += static_cast<uint64_t>(Highest_room_index + 1);
  }
  ResetMission();
  ks_fuzz::keep(sum);
  return 0;
}
