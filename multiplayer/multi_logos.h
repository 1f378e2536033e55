// Whether players' ship logos are shown on their ships in multiplayer games.
#pragma once

// Shows (true) or hides players' ship logos; they are shown until a caller hides them.
void MultiSetLogoState(bool shown);
bool MultiGetLogoState();
