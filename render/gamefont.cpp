// The game's fonts: loading the six game fonts and the template metrics, and the HUD font switch
// on screen-mode changes.
#include "render/gamefont.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "files/stringtable.h"
#include "platform/error.h"
#include "platform/log.h"
#include "render/grfont.h"
#include "render/renderer.h"

// Font handles by slot; -1 marks a slot that InitGameFonts has not filled yet.
int game_font_table[NUM_GAME_FONTS] = {-1, -1, -1, -1, -1, -1};
// Index into HUD_font_files of the font held in the HUD slot. The two must change together, since
// SelectHUDFont trusts this value to decide whether to reload.
int HUD_font_choice = 0;
const char* const HUD_font_files[2] = {"lohud.fnt", "hihud.fnt"};

namespace {

// String-table message of a font that does not load; it takes the file name.
constexpr int kFontLoadMessage = 91;
constexpr const char* kFontLoadFallback = "Couldn't load font file %s.";

}  // namespace

int LoadFont(const char* filename) {
  const int font = grfont_Load(filename);
  if (font < 0) Error("%s", FormatTableText(GetTableString(kFontLoadMessage), kFontLoadFallback, filename).c_str());
  LOG_INFO("Font <%s> height = %d", filename, grfont_GetHeight(font));
  return font;
}

void InitGameFonts() {
  static bool template_free_registered = false;
  grfont_Init();
  // Fonts can be initialised again, but the exit handler must be registered only once.
  if (!template_free_registered) {
    atexit(FreeFontTemplate);
    template_free_registered = true;
  }
  // Releases the template of an earlier call before a new one is loaded below.
  FreeFontTemplate();
  game_font_table[BRIEFING_FONT] = LoadFont("briefing.fnt");
  game_font_table[BIG_BRIEFING_FONT] = LoadFont("bbriefing.fnt");
  game_font_table[MENU_FONT] = LoadFont("newmenu.fnt");
  game_font_table[SMALL_UI_FONT] = LoadFont("smallui.fnt");
  game_font_table[BIG_UI_FONT] = LoadFont("largeui.fnt");
  HUD_font_choice = 0;
  game_font_table[HUD_FONT] = LoadFont(HUD_font_files[HUD_font_choice]);
  // The metrics come from the first HUD font and stay with it: SelectHUDFont swaps the font, not
  // the template.
  grfont_LoadTemplate(HUD_font_files[HUD_font_choice]);
  Font_template.loaded = true;
}

void SelectHUDFont() {
  const int choice = OpenGL_state.screen_width >= HUD_FONT_HIGH_WIDTH ? 1 : 0;
  // Without a change of choice the loaded font is kept, so repeated calls cost no file access.
  if (choice == HUD_font_choice) return;
  grfont_Free(game_font_table[HUD_FONT]);
  HUD_font_choice = choice;
  game_font_table[HUD_FONT] = LoadFont(HUD_font_files[choice]);
}
