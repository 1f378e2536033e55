// Screen modes, view frames and screenshots; see screen_mode.h.
#include "view/screen_mode.h"

int Screen_mode = SM_NULL;
int Max_window_w = 0, Max_window_h = 0;
int Game_window_x = 0, Game_window_y = 0, Game_window_w = 0, Game_window_h = 0;
float Render_FOV = 72.0f;
float Render_zoom = 0.726f;

void SetScreenMode(int mode, bool /*force*/) { Screen_mode = mode == SM_MOVIE ? SM_MENU : mode; }
int GetScreenMode() { return Screen_mode; }
void SetGameWindowSize(int width, int height) {
  Game_window_w = width < Max_window_w ? width : Max_window_w;
  Game_window_h = height < Max_window_h ? height : Max_window_h;
  Game_window_x = (Max_window_w - Game_window_w) / 2;
  Game_window_y = (Max_window_h - Game_window_h) / 2;
}
void StartFrame(int, int, int, int, bool, bool) {}
void StartFrame(bool) {}
void EndFrame() {}
void FramePush(int, int, int, int, bool) {}
void FramePop(int* x1, int* y1, int* x2, int* y2, bool* clear) {
  *x1 = Game_window_x;
  *y1 = Game_window_y;
  *x2 = Game_window_x + Game_window_w;
  *y2 = Game_window_y + Game_window_h;
  *clear = true;
}
bool GetCurrentFrame(int*, int*, int*, int*, bool*) { return false; }
void TakeScreenshot() {}
