// Whether players' ship logos are shown.
#include "multiplayer/multi_logos.h"

#include "platform/log.h"

namespace {

bool g_logos_shown = true;

}  // namespace

void MultiSetLogoState(bool shown) {
  g_logos_shown = shown;
  LOG_DEBUG("Setting multi_logo_state to %d", shown ? 1 : 0);
}

bool MultiGetLogoState() { return g_logos_shown; }
