// Whether players' ship logos are shown.
#include "multiplayer/multi_logos.h"

namespace {

bool g_logos_shown = true;

}  // namespace

void MultiSetLogoState(bool shown) { g_logos_shown = shown; }

bool MultiGetLogoState() { return g_logos_shown; }
