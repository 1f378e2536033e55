// The start-up message: what the game shows while its systems and data load.
#pragma once

// Shows a start-up message with a progress fraction from 0 to 1 (negative: no bar). A dedicated
// server prints the text to its console; until the start-up screen is drawn, other programs log it
// at debug severity.
void ShowInitMessage(const char* message, float progress);
