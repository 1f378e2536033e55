// The screen as the game sees it: the screen mode (none, game, menu) with the renderer size, the 3D
// game window inside the screen, the stack of view frames through which every drawer narrows
// drawing to a rectangle, the field-of-view tangent of the 3D view, and screenshots.
#pragma once

#include "view/view_objects.h"

// Screen modes.
constexpr int SM_NULL = 0;   // renderer closed
constexpr int SM_GAME = 1;   // the selected resolution, no UI cursor
constexpr int SM_MENU = 2;   // 640x480 with the UI cursor and its per-frame callback
constexpr int SM_MOVIE = 3;  // handled exactly as SM_MENU and recorded as it

// Depth of the view-frame stack.
constexpr int MAX_FRAME_DEPTH = 8;

// String-table messages of a screenshot: none could be saved; saved, with the file's path.
constexpr int SCREENSHOT_FAILED_MESSAGE = 92;
constexpr int SCREENSHOT_SAVED_MESSAGE = 93;

// The mode last set.
extern int Screen_mode;
// The screen size the renderer reported after the last mode change.
extern int Max_window_w, Max_window_h;
// The 3D game window and the field of view are declared in view/view_objects.h.
// The low-video-memory flag read when textures are paged in; every mode change that reaches the
// running renderer clears it.
extern bool Low_vidmem;

// Switches the screen mode; force repeats the work for an unchanged mode and, in game mode, makes
// the game window the whole screen. Does nothing on a dedicated server. A renderer that cannot
// start at all ends the program with the renderer's error text; one that cannot take the selected
// resolution falls back to entry 1 (640x480) at 32 bits.
void SetScreenMode(int mode, bool force = false);
// The mode last set.
int GetScreenMode();
// Makes the game window width x height (each clamped to the screen), centred on the screen.
void SetGameWindowSize(int width, int height);
// Stores the game-mode flags word (GameModeFlags).
void SetGameMode(int flags);

// Starts drawing into x1..x2, y1..y2 (x2, y2 exclusive), pushing the frame when push is set:
// follows Render_FOV with Render_zoom, clears the depth buffer and sets the renderer's clip window
// and the text window (drawing is skipped while the renderer is closed).
void StartFrame(int x1, int y1, int x2, int y2, bool clear = true, bool push = true);
// Starts a pushed frame on the whole game window.
void StartFrame(bool clear = true);
// Pops the current frame and continues drawing in the enclosing one, if any.
void EndFrame();
// The frame stack's push and pop. A push beyond MAX_FRAME_DEPTH is refused and logged, and the
// next pop answers it with the top frame, leaving the stack as it is, so pushes and pops stay
// matched. A pop of an empty stack logs the mismatch and returns the game window with clear set.
void FramePush(int x1, int y1, int x2, int y2, bool clear);
void FramePop(int* x1, int* y1, int* x2, int* y2, bool* clear);
// The top frame's rectangle and clear flag and true; false (outputs untouched) when none.
bool GetCurrentFrame(int* x1, int* y1, int* x2, int* y2, bool* clear);
// Frames on the stack.
int GetFrameDepth();
// Pushes refused because the stack was full, since the program started.
int GetRefusedFramePushes();

// Saves the screen as the first free "ScreenshotNNN.png" (001 to 999; 999 is overwritten when all
// exist) in the base directory and says so on the HUD (not during demo playback); a screen that
// cannot be captured, encoded or written shows message 92 and logs an error. The frame clock
// stands still meanwhile.
void TakeScreenshot();
