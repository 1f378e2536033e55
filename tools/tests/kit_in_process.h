// The kit's training mission in the test program's own process: a copy of the build's kit, its
// data and tables started and the mission loaded, for the fixtures that then play or record one of
// its levels without the game's main.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "game/game_calls.h"
#include "platform/log.h"
#include "tests/support/tempdir.h"
#include "tools/kit_start.h"

namespace ks_kit_test {

// Copies the build's kit into dir's "kit", starts its data (the archive's handle in *hog), string
// table and tables and loads "training.mnk", logging only what is fatal. A step that fails fails
// the test (callers wrap it in ASSERT_NO_FATAL_FAILURE).
inline void StartKitTraining(const ks_test::TempDir& dir, int* hog) {
  Log_threshold = KS_LOG_FATAL;
  std::filesystem::copy(std::filesystem::path(KS_BINARY_DIR) / "kit", dir.file("kit"),
                        std::filesystem::copy_options::recursive);
  *hog = ks_kit::StartKitData(dir.file("kit"));
  ASSERT_GT(*hog, 0);
  ks_kit::KitStringTable();
  ASSERT_TRUE(ks_kit::LoadKitTables());
  ASSERT_TRUE(LoadMission("training.mnk"));
}

}  // namespace ks_kit_test
