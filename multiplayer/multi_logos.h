// Whether players' ship logos are shown on their ships in multiplayer games.
#pragma once

#include "multiplayer/multi_objects.h"

// Shows (true) or hides players' ship logos; they are shown until a caller hides them.
// MultiGetLogoState, which the view reads, is declared in multiplayer/multi_objects.h.
void MultiSetLogoState(bool shown);
