// The pilot record: defaults, accessors, the records of missions flown, the synchronisation with
// the game's live settings and the mission progress recorded at each level end. The file is
// menus/pilot_file.cpp.
#include "menus/pilot.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "common/dedicated.h"
#include "common/game_mode.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "platform/appdatabase.h"
#include "platform/controller.h"
#include "platform/log.h"
#include "player/control_table.h"
#include "player/controls.h"
#include "player/player.h"
#include "player/weapon_select.h"
#include "render/grtext.h"
#include "render/view_globals.h"
#include "sound/audio_taunt.h"

// Both pilots are built before main starts, so the constructor runs set_defaults that early. This
// is one reason set_defaults tests Database and Controller for null before using them.
pilot Current_pilot;
pilot Working_pilot;

namespace {

// text cut to at most max characters; "" for null.
std::string cut(const char* text, size_t max) {
  // strnlen stops at max, so text needs no NUL within its first max characters, and a longer text
  // is cut without reading past them.
  if (!text) return {};
  return std::string(text, strnlen(text, max));
}

// Writes at most size bytes and ends the result with a NUL: "Falcon" into a 5-byte buffer gives
// "Falc". The test for size 0 has to come first, because size - 1 would wrap to a huge count.
void copy_out(const std::string& text, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

// Counterpart of the primary order, which set_defaults fills with 0 to 9. The entries are stored
// as they stand, including the seventh, which is 16 with bit 15 also set.
constexpr uint16_t DEFAULT_SECONDARY_ORDER[PILOT_ORDER_COUNT] = {10, 11, 12, 13, 14, 15, 0x8010, 17, 18, 19};

}  // namespace

pilot::pilot() { set_defaults(); }

void pilot::set_defaults() {
  // set_profanity_filter below sets write_pending as a side effect. Keeping the old value and
  // restoring it at the end means that loading defaults neither marks an unchanged pilot for
  // writing nor loses a pending change.
  const bool pending = write_pending;
  name.clear();
  ship_logo.clear();
  ship_model = "Zede-DI";
  audio1_file.clear();
  audio2_file.clear();
  audio3_file.clear();
  audio4_file.clear();
  guidebot_name = "GB";
  picture_id = 0xFFFF;
  difficulty = 1;
  saved_hud_mode = 2;
  // Stays true when there is no settings database. The value then goes through the setter rather
  // than straight into the member, so the text code's word filter is switched along with it.
  bool filter = true;
  if (Database) Database->read("ProfanityPrevention", &filter);
  set_profanity_filter(filter);
  audiotaunts = !filter;
  hud_stat = 0;
  hud_graphical_stat = 0x3FFE;
  const tVideoResolution& screen = GetSelectedScreenResolution();
  game_window_w = screen.width;
  game_window_h = screen.height;
  mission_data.clear();
  for (int i = 0; i < PILOT_ORDER_COUNT; i++) {
    primary_order[i] = static_cast<uint16_t>(i);
    secondary_order[i] = DEFAULT_SECONDARY_ORDER[i];
  }
  option_flags[0] = 1;
  option_flags[1] = 0;
  option_flags[2] = 1;
  // The table text is passed as an argument, not as the format, so a percent sign in it stays
  // literal. A text longer than 59 characters is cut to fit its slot.
  for (int i = 0; i < PILOT_MACRO_COUNT; i++) snprintf(macros[i], PILOT_MACRO_SIZE, "%s", GetTableString(448 + i));
  // Without a controller the bindings are empty, but each row keeps its function's id: a row of
  // id 0 would take the place of the function whose id is 0 when the file is read back.
  for (int i = 0; i < PILOT_CONTROL_COUNT; i++) {
    pilot_binding& b = controls[i];
    b = pilot_binding{};
    b.id = Control_function_table[i].id;
    if (Controller) Controller->get_function_binding(b.id, b.type, &b.value, b.flags);
  }
  for (float& s : mouse_sensitivity) s = 1.0f;
  for (float& s : joy_sensitivity) s = 1.0f;
  mouse_deadzone = 0.35f;
  read_controller = 3;
  controller_choice = false;
  rear_view_left = rear_view_right = false;
  write_pending = pending;
}

// Numbers, switches, weapon orders, bindings and write_pending keep their values when
// apply_defaults is false. The file name stays empty either way, since set_defaults does not touch
// it, so the pilot needs a new one before it can be written.
void pilot::clean(bool apply_defaults) {
  filename.clear();
  name.clear();
  ship_model.clear();
  ship_logo.clear();
  audio1_file.clear();
  audio2_file.clear();
  audio3_file.clear();
  audio4_file.clear();
  mission_data.clear();
  guidebot_name.clear();
  if (apply_defaults) set_defaults();
}

void pilot::sync_from_game() {
  for (int i = 0; i < PILOT_ORDER_COUNT; i++) {
    primary_order[i] = GetAutoSelectPrimary(i);
    secondary_order[i] = GetAutoSelectSecondary(i);
  }
  // The live switches are the current pilot's own bytes; another pilot takes a copy of them.
  if (this != &Current_pilot) memcpy(option_flags, Current_pilot.option_flags, sizeof option_flags);
  mouse_deadzone = Key_ramp_time;
  // Moves the bit instead of copying it, so it ends up set in one mask only. From the defaults,
  // 0x3FFE becomes 0x3FBE and hud_stat goes from 0 to 0x40; a second call finds the bit clear and
  // changes nothing.
  if (hud_graphical_stat & 0x40) {
    hud_graphical_stat &= static_cast<uint16_t>(~0x40);
    hud_stat |= 0x40;
  }
}

void pilot::set_name(const char* text) {
  name = cut(text, PILOT_NAME_LEN);
  write_pending = true;
}

void pilot::get_name(char* buffer, size_t size) const { copy_out(name, buffer, size); }

void pilot::set_ship(const char* text) {
  ship_model = cut(text, PILOT_FILE_NAME_LEN);
  write_pending = true;
}

void pilot::get_ship(char* buffer, size_t size) const { copy_out(ship_model, buffer, size); }

void pilot::set_multiplayer_data(const char* logo, const char* audio1, const char* audio2, const uint16_t* picture,
                                 const char* audio3, const char* audio4) {
  // Null keeps the old value while "" empties the field, so a caller can change one decoration and
  // leave the others alone.
  if (logo) ship_logo = cut(logo, PILOT_FILE_NAME_LEN);
  if (audio1) audio1_file = cut(audio1, PILOT_FILE_NAME_LEN);
  if (audio2) audio2_file = cut(audio2, PILOT_FILE_NAME_LEN);
  if (picture) picture_id = *picture;
  if (audio3) audio3_file = cut(audio3, PILOT_FILE_NAME_LEN);
  if (audio4) audio4_file = cut(audio4, PILOT_FILE_NAME_LEN);
  write_pending = true;
}

void pilot::get_multiplayer_data(char* logo, char* audio1, char* audio2, uint16_t* picture, char* audio3,
                                 char* audio4) const {
  // The buffers come without sizes, so each non-null one must hold 35 bytes: 34 characters and the
  // NUL.
  constexpr size_t size = PILOT_FILE_NAME_LEN + 1;
  copy_out(ship_logo, logo, size);
  copy_out(audio1_file, audio1, size);
  copy_out(audio2_file, audio2, size);
  if (picture) *picture = picture_id;
  copy_out(audio3_file, audio3, size);
  copy_out(audio4_file, audio4, size);
}

void pilot::set_difficulty(uint8_t value) {
  difficulty = value;
  write_pending = true;
}

void pilot::set_profanity_filter(bool on) {
  profanity_filter_on = on;
  // The word filter is switched whichever pilot this is called on, so changing Working_pilot, or
  // giving it defaults, also affects the text the running game shows.
  grtext_SetWordFilter(on ? 1 : 0);
  write_pending = true;
}

void pilot::set_audiotaunts(bool on) {
  audiotaunts = on;
  taunt_Enable(on);
  write_pending = true;
}

// A caller that wants the new name saved must set write_pending itself, because flush writes
// nothing while it is clear. An empty text is stored as empty and reads back as "GB".
void pilot::set_guidebot_name(const char* text) { guidebot_name = text ? cut(text, PILOT_GUIDEBOT_NAME_LEN) : "GB"; }

void pilot::get_guidebot_name(char* buffer, size_t size) const {
  copy_out(guidebot_name.empty() ? std::string("GB") : guidebot_name, buffer, size);
}

void pilot::set_hud_data(const uint8_t* mode, const uint16_t* stat, const uint16_t* graphical_stat,
                         const int32_t* width, const int32_t* height) {
  if (mode) {
    // Masking out bit 1 leaves zero only for 0 and 2: mode 3 leaves 1 and is refused. A refused
    // mode does not stop the other arguments from being stored.
    if (*mode & ~2) {
      LOG_WARNING("PILOT: Trying to set hode mode to invalid mode (%d)", *mode);
    } else {
      saved_hud_mode = *mode;
      write_pending = true;
    }
  }
  if (stat) {
    hud_stat = *stat;
    write_pending = true;
  }
  if (graphical_stat) {
    hud_graphical_stat = *graphical_stat;
    write_pending = true;
  }
  if (width) {
    game_window_w = *width;
    write_pending = true;
  }
  if (height) {
    game_window_h = *height;
    write_pending = true;
  }
}

void pilot::get_hud_data(uint8_t* mode, uint16_t* stat, uint16_t* graphical_stat, int32_t* width,
                         int32_t* height) const {
  if (mode) *mode = saved_hud_mode;
  if (stat) *stat = hud_stat;
  if (graphical_stat) *graphical_stat = hud_graphical_stat;
  if (width) *width = game_window_w;
  if (height) *height = game_window_h;
}

int pilot::find_mission_data(const char* mission_name) const {
  if (!mission_name) return -1;
  // Linear search, first match wins. Records are only ever appended here, so an index stays good
  // until the list is cleared or reloaded.
  for (size_t i = 0; i < mission_data.size(); i++)
    if (strcasecmp(mission_data[i].mission_name, mission_name) == 0) return static_cast<int>(i);
  return -1;
}

void pilot::add_mission_data(const pilot_mission_data* record) {
  if (!record) return;
  // One byte longer than the name field and zero-filled, so the key ends in a NUL even if the
  // caller's record fills all 32 bytes without one.
  char key[sizeof record->mission_name + 1] = {};
  memcpy(key, record->mission_name, sizeof record->mission_name);
  if (find_mission_data(key) != -1) {
    LOG_FATAL("Mission already exists");
    return;
  }
  LOG_DEBUG("Adding new mission data for (%s)", key);
  try {
    mission_data.push_back(*record);
  } catch (const std::bad_alloc&) {
    LOG_WARNING("Out of memory");
    return;
  }
  // The stored copy gets its NUL here, since later searches run strcasecmp straight on it.
  mission_data.back().mission_name[sizeof record->mission_name - 1] = 0;
}

void pilot::get_mission_data(int index, pilot_mission_data* record) const {
  if (index < 0 || index >= num_missions_flown()) {
    LOG_FATAL("Invalid mission index");
    return;
  }
  if (record) *record = mission_data[index];
}

// Replaces the whole record, name included, and does not look for duplicates. Start from a copy
// made by get_mission_data so that the name and the counters not being changed survive.
void pilot::edit_mission_data(int index, const pilot_mission_data* record) {
  if (index < 0 || index >= num_missions_flown()) {
    LOG_FATAL("Invalid mission index");
    return;
  }
  if (!record) return;
  mission_data[index] = *record;
  mission_data[index].mission_name[sizeof record->mission_name - 1] = 0;
}

void CurrentPilotUpdateMissionStatus(bool just_add_data) {
  if (GameModeFlags & NETWORK_GAME) return;
  const char* mission = Current_mission.name;
  int index = Current_pilot.find_mission_data(mission);
  pilot_mission_data record;
  if (index == -1) {
    LOG_INFO("PILOT: New Mission being added to mission data (%s)", mission);
    snprintf(record.mission_name, sizeof record.mission_name, "%s", mission);
    record.ship_permissions = static_cast<int32_t>(Default_ship_permissions);
    Current_pilot.add_mission_data(&record);
    index = Current_pilot.find_mission_data(mission);
  } else {
    LOG_INFO("PILOT: Updating previously flown mission data (%s)", mission);
  }
  // Still -1 when the record could not be added, for example when memory ran out; there is then
  // nothing to update or save.
  if (index == -1) return;
  Current_pilot.get_mission_data(index, &record);
  if (!just_add_data) {
    const int last = MissionLastLevel();
    const int level = Current_mission.cur_level;
    // Progress only moves forward. With a last level of 15 and a highest of 3, finishing level 4
    // stores 4 and the ships held then, while replaying level 2 changes neither. Level 15 sets
    // finished and leaves the highest level as it was.
    if (level > record.highest_level && !Game_cheated && level < last) {
      // The field is one byte, so a level above 255 is stored as 255 instead of wrapping to a
      // small number.
      record.highest_level = static_cast<uint8_t>(std::min(level, 255));
      record.ship_permissions = static_cast<int32_t>(Players[0].ship_permissions);
    }
    if (level == last) record.finished = 1;
    Current_pilot.edit_mission_data(index, &record);
  }
  if (!Dedicated_server) {
    // The mission record calls do not mark the pilot changed, so without this the flush would
    // return without writing.
    Current_pilot.write_pending = true;
    Current_pilot.flush(false);
  }
}

int PilotGetHighestLevelAchieved(const char* mission_name) {
  const int index = Current_pilot.find_mission_data(mission_name);
  // A null or unknown mission name gives index -1 and so 0, the same answer as a record with no
  // level completed yet.
  return index == -1 ? 0 : Current_pilot.mission_data[index].highest_level;
}

int PilotGetShipPermissions(const char* mission_name) {
  const int index = Current_pilot.find_mission_data(mission_name);
  return index == -1 ? 0 : Current_pilot.mission_data[index].ship_permissions;
}

bool IncrementPilotRestoredGamesForMission(const char* mission_name) {
  const int index = Current_pilot.find_mission_data(mission_name);
  if (index == -1) return false;
  // Changes the stored record in place. On a dedicated server the count rises in memory only, and
  // the result is still true.
  Current_pilot.mission_data[index].num_restores++;
  if (!Dedicated_server) {
    Current_pilot.write_pending = true;
    Current_pilot.flush(false);
  }
  return true;
}

void SaveCurrentPilotAtExit() {
  // Has to come before clean, which empties the file name and the mission records that the write
  // needs. It writes only if a change is pending.
  Current_pilot.flush(false);
  Current_pilot.clean(false);
}
