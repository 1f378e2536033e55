// Game-flow state that the renderer reads: the renderer choice from the settings and the
// texture-override cheat.
#pragma once

#include <cstdint>

// The "PreferredRenderer" setting (2 by default); rend_Init hands it to rend_SetRendererType.
extern int Preferred_renderer;
// Set by the cheat input: while it is set, every bitmap is drawn as bitmap 0.
extern uint8_t Texture_override;
