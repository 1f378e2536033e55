// The kit's training mission in the test program's own process: a copy of the build's kit, its
// data and tables started and the mission loaded, for the fixtures that then play or record one of
// its levels without the game's main; and what a fixture that started a level leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "game/game_calls.h"
#include "platform/log.h"
#include "tests/support/tempdir.h"
#include "tools/kit_start.h"
#include "view/screen_mode.h"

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

// Closes the game screen a level's start opened (the screen mode, and with it the renderer): a
// later test in the process finds the screen as a level only loaded leaves it, and records no
// view of it in its demos. Fixtures that start a level call it in their TearDown.
inline void LeaveTheGameScreen() { SetScreenMode(SM_NULL); }

}  // namespace ks_kit_test
