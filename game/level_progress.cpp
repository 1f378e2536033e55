// Level-load progress reports.
#include "game/level_progress.h"

#include "platform/log.h"

void (*Level_progress_observer)(int step, float fraction, const char* tag) = nullptr;

void LoadLevelProgress(int step, float fraction, const char* tag) {
  if (step != LOAD_PROGRESS_READING && step != LOAD_PROGRESS_PAGING) {
    LOG_WARNING("Unknown step in LoadLevelProgress()");
    return;
  }
  if (Level_progress_observer) Level_progress_observer(step, fraction, tag);
}
