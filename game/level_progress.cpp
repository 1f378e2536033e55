// Level-load progress reports: the stand-in until the loading screen is drawn.
#include "game/level_progress.h"

#include "platform/log.h"

namespace {

level_progress_calls g_test_calls{};

}  // namespace

void LevelProgressInstallTestCalls(const level_progress_calls* calls) {
  g_test_calls = calls ? *calls : level_progress_calls{};
}

void LoadLevelProgress(int step, float fraction, const char* tag) {
  if (step != LOAD_PROGRESS_READING && step != LOAD_PROGRESS_PAGING) {
    LOG_WARNING("Unknown step in LoadLevelProgress()");
    return;
  }
  if (g_test_calls.progress) g_test_calls.progress(step, fraction, tag);
}
