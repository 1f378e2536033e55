// Fuzz target of the mission-script readers: the input read as a mission script into the current
// mission (and released), as a mission header, and against a game module's required keywords.
#include <cstdint>
#include <cstring>
#include <string>

#include "files/cfile.h"
#include "game/mission.h"
#include "game/mission_info.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
  ks_fuzz::keep(sum);
  return 0;
}
