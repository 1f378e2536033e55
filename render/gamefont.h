// The game's fonts: six fonts loaded at start-up into game_font_table, which the rest of the game
// uses by slot; the HUD font follows the screen width; the template metrics come from the low-
// resolution HUD font. Main thread only.
#pragma once

// Slots of game_font_table.
constexpr int BRIEFING_FONT = 0;      // "briefing.fnt"
constexpr int BIG_BRIEFING_FONT = 1;  // "bbriefing.fnt"
constexpr int HUD_FONT = 2;           // "lohud.fnt" below a screen width of 1024, else "hihud.fnt"
constexpr int MENU_FONT = 3;          // "newmenu.fnt"
constexpr int SMALL_UI_FONT = 4;      // "smallui.fnt"
constexpr int BIG_UI_FONT = 5;        // "largeui.fnt"
constexpr int NUM_GAME_FONTS = 6;

// Screen width from which the HUD uses "hihud.fnt".
constexpr int HUD_FONT_HIGH_WIDTH = 1024;

// Font-table indices of the game's fonts, by slot.
extern int game_font_table[NUM_GAME_FONTS];
// 0 while the HUD font is "lohud.fnt", 1 while it is "hihud.fnt" (the index into HUD_font_files).
extern int HUD_font_choice;
extern const char* const HUD_font_files[2];

// grfont_Load; a font that does not load ends the program with string-table message 91 (or a
// built-in text when that message does not take exactly one file name). Logs the font's height
// and returns its index.
int LoadFont(const char* filename);
// Sets the font table up, loads the six fonts (the HUD font at low resolution) and the template
// metrics of "lohud.fnt"; registers FreeFontTemplate at exit.
void InitGameFonts();
// After a screen-mode change: loads "hihud.fnt" into the HUD slot when the renderer's screen width
// is at least 1024, else "lohud.fnt"; nothing when the choice does not change.
void SelectHUDFont();
