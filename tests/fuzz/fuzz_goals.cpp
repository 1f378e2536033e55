// Fuzz target of the level goal block reader: the input is the block. A block that loads must keep
// the table's limits, survive the per-frame check and informed events, and write a block that reads
// back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "game/level_goals.h"
#include "tests/fuzz/fuzz_cfile.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

std::string Save(const std::string& path) {
  return ks_fuzz::save_through_cfile(path, [](CFILE* w) { Level_goals.SaveGoals(w); });
}

bool Load(const void* data, size_t size) {
  static const uint8_t none = 0;
  CFILE* f = cf_OpenMemory(size ? data : &none, static_cast<int>(size), "goals");
  if (!f) abort();
  const bool ok = Level_goals.LoadGoals(f);
  cf_Close(f);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!Load(data, size)) {
    if (Level_goals.GoalCount() != 0) abort();
    return 0;
  }
  if (Level_goals.GoalCount() > MAX_LEVEL_GOALS) abort();
  std::vector<char> text(4096);
  for (int g = 0; g < Level_goals.GoalCount(); g++) {
    if (Level_goals.GoalGetNumItems(g) > MAX_GOAL_ITEMS) abort();
    if (Level_goals.GoalName(g, text.data(), static_cast<int>(text.size())) > GOAL_NAME_MAX) abort();
    if (Level_goals.GoalGetText2(g, text.data(), static_cast<int>(text.size())) > GOAL_TEXT23_MAX) abort();
    if (Level_goals.GoalGetText3(g, text.data(), static_cast<int>(text.size())) > GOAL_TEXT23_MAX) abort();
  }
  const std::string path = ks_fuzz::work_dir() + "/goals-out.bin";
  const std::string saved = Save(path);
  Level_goals.BuildSecondaryList();
  Level_goals.CheckCompletion();
  for (int type = 0; type <= 4; type++) Level_goals.Inform(type, 0x400, 1);
  // What loaded writes and reads back unchanged (saved before the check changed anything).
  if (!Load(saved.data(), saved.size()) || Save(path) != saved) abort();
  return 0;
}
