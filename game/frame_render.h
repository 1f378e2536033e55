// Drawing one frame of the running game: screen clears, the 3D window with the world, the small
// views, the HUD, cinematic overlays, debug graphs and counters, the UI on top and the present.
// RenderWorld draws the world from one viewer for the main view and other callers. Main thread only.
#pragma once

#include "game/game_calls.h"
#include "platform/vecmat.h"

struct object;

// Render_30hz_phase, which object drawing reads, is declared in game/game_calls.h.
// Set by a cheat: the polygon, vertex and upload counts are printed over the 3D window.
extern bool Show_poly_counts;

// Draws and presents one frame of the game (a dedicated server only empties the per-frame lists).
void GameRenderFrame();
// RenderWorld, which the small views also call, is declared in game/game_calls.h.
// Draws the 3D window: the world from the viewer (or the guided missile), the timed room changes,
// the matcens' effects and the due render events.
void RenderGameView();
// Draws the HUD in the 3D window, its items outside the window and the message consoles.
void RenderGameHUD();
