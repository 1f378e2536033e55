// The calls and state of the game flow that lower tiers use: the one header of game/ that the
// simulation, the view and the services below it may include (docs/layout.md lists who). Each
// declaration is defined by the game/ module named beside it; the module's own header includes
// this one, so game/ itself sees one declaration.
#pragma once

// The start-up progress display (game/init_message.cpp).
// Shows one start-up progress screen: the intro picture when loaded, and for a text the strip with
// the text and, when progress is 0 or more, a red bar to that share of the width. Draws only once
// the fonts are loaded and the renderer is up; a dedicated server prints the text instead.
void ShowInitMessage(const char* message, float progress);
