// The current pilot's stand-in record; see pilot.h.
#include "menus/pilot.h"

#include <cstring>

#include "platform/appdatabase.h"
#include "render/grtext.h"
#include "render/view_globals.h"

pilot Current_pilot;

pilot::pilot() { set_defaults(); }

void pilot::set_defaults() {
  bool pending = write_pending;
  ship_model = "Zede-DI";
  guidebot_name = "GB";
  picture_id = 0xFFFF;
  difficulty = 1;
  saved_hud_mode = 0;
  bool filter = true;
  if (Database) Database->read("ProfanityPrevention", &filter);
  set_profanity_filter(filter);
  audiotaunts = !filter;
  hud_stat = 0;
  hud_graphical_stat = 0x3FFE;
  const tVideoResolution& screen = GetSelectedScreenResolution();
  game_window_w = screen.width;
  game_window_h = screen.height;
  option_flags[0] = 1;
  option_flags[1] = 0;
  option_flags[2] = 1;
  memset(macros, 0, sizeof macros);
  for (float& s : mouse_sensitivity) s = 1.0f;
  for (float& s : joy_sensitivity) s = 1.0f;
  mouse_deadzone = 0.35f;
  read_controller = 3;
  controller_choice = false;
  rear_view_left = rear_view_right = false;
  write_pending = pending;
}

void pilot::clean(bool apply_defaults) {
  filename.clear();
  name.clear();
  ship_model.clear();
  guidebot_name.clear();
  if (apply_defaults) set_defaults();
}

int pilot::flush(bool) { return 0; }

void pilot::set_profanity_filter(bool on) {
  profanity_filter_on = on;
  grtext_SetWordFilter(on ? 1 : 0);
  write_pending = true;
}
