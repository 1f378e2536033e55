// The start-up progress display: a text strip with a red progress bar over the intro picture while
// the systems start (a dedicated server prints the texts instead), and the intro picture itself.
#pragma once

#include "game/game_calls.h"  // ShowInitMessage, which the table manager calls too

// Starts a progress step: the previous step's share is added to the total, then text and share
// become the current message and share.
void SetInitMessageStep(const char* message, float share);
// Shows the current message at total + share x fraction.
void ShowInitMessageProgress(float fraction);
// The current message of the progress steps (null before the first).
const char* InitMessageText();
// Marks the fonts as loaded: from now on ShowInitMessage draws.
void SetInitMessageScreenReady();
// Loads "oemmenu.bgf" as the intro picture and shows it bare; a missing picture is a warning, a
// picture that cannot be cut into chunks is fatal.
void IntroScreen();
// True while the intro picture is loaded.
bool IntroPictureLoaded();
// Frees the intro picture (nothing when none is loaded).
void FreeIntroPicture();
// Tests only: forgets the progress total, share and message, the screen-ready flag and the picture.
void ResetInitMessageState();
