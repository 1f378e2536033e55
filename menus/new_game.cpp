// The new-game menu: the training mission for a pilot who never flew it, the main mission after it,
// else the list of single-player missions with their details and, for a mission already flown, the
// level box. The level box also serves the game's level-warp request.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "menus/main_menu_local.h"
#include "menus/menus.h"
#include "platform/args.h"
#include "platform/ddio_file.h"
#include "platform/log.h"
#include "player/player.h"
#include "ui/newui_gadgets.h"
#include "ui/newui_sheet.h"
#include "ui/ui_system.h"

namespace {

constexpr int MISSION_LIST_ID = 100;
constexpr int MISSION_DETAILS_ID = 4096;
constexpr int LEVEL_EDIT_ID = 255;
// A mission archive of any case: the folder walk's filter.
constexpr const char* MISSION_PATTERN = ".*\\.[mM][nN][kK]";

const char* text(int n) { return GetTableString(n); }

// The single-player missions of the folder in walk order, each given to take (file name, mission
// name) until it answers false; the wait bar advances every second one.
void WalkMissions(const char* path, const std::function<bool(const std::string&, const char*)>& take) {
  int counted = 0;
  bool more = true;
  try {
    ddio_ForEachMatchingFile(path, MISSION_PATTERN, [&](const std::filesystem::path& file) {
      if (!more) return;
      const std::string name = file.filename().string();
      if (strcasecmp(name.c_str(), MAIN_MISSION_SEQUEL_FILE) == 0) return;
      LOG_DEBUG("Mission path: %s", file.c_str());
      MissionFileInfo info{};
      if (GetMissionInfo(name.c_str(), &info) && info.name[0] && info.single) {
        LOG_DEBUG("Name: %s", info.name);
        if (counted % 2 == 1) ShowWaitBar(true);
        counted++;
        more = take(name, info.name);
      } else {
        LOG_DEBUG("Illegal or multiplayer mission: %s", file.c_str());
      }
    });
  } catch (const std::filesystem::filesystem_error& e) {
    LOG_WARNING("The missions folder %s cannot be read: %s", path, e.what());
  }
}

bool LoadFailure() {
  DoMessageBox(text(134), text(135), MBOX_OK);
  return false;
}

// The mission is loaded and recorded in the pilot: the game starts.
bool StartMission() {
  CurrentPilotUpdateMissionStatus(true);
  GameModeFlags = 1;
  FunctionMode = 1;
  return true;
}

// The chosen mission's details in a window of their own.
void ShowMissionDetails(const char* file) {
  MissionFileInfo info{};
  if (!file || !GetMissionInfo(file, &info) || !info.name[0]) return;
  // Titled, so that over the mission list it reads as a box of its own; a row taller for the title,
  // and the lines a little below it.
  newuiTiledWindow details;
  details.Create(text(730), 0, 0, 384, 224);
  newuiSheet* sheet = details.GetSheet();
  sheet->NewGroup(text(731), 0, 12);
  sheet->AddText("%s", info.name);
  // A mission that names no author or gives no description shows no heading for it: an empty
  // field has nothing to say (the table's "Off" would be false).
  if (info.author[0]) {
    sheet->NewGroup(text(732), 0, 44);
    sheet->AddText("%s", info.author);
  }
  if (info.description[0]) {
    sheet->NewGroup(text(733), 0, 76);
    sheet->AddText("%s", info.description);
  }
  sheet->NewGroup(nullptr, 240, 130);
  sheet->AddButton(text(3), UI_ID_OK);
  ui_AddWindow(&details);
  details.DoUI();
  ui_RemoveWindow(&details);
  details.Destroy();
}

// The mission list; true when a mission was loaded and the game set to start.
bool MissionListDialog() {
  newuiTiledWindow window;
  window.Create(text(128), 0, 0, 448, 384, 0);
  newuiSheet* sheet = window.GetSheet();
  sheet->NewGroup(nullptr, 10, 0);
  newuiListBox* list = sheet->AddListBox(352, 256, MISSION_LIST_ID, 0);
  sheet->NewGroup(nullptr, 160, 280, true);
  sheet->AddButton(text(3), UI_ID_OK);
  sheet->AddButton(text(4), UI_ID_CANCEL);
  sheet->AddButton(text(730), MISSION_DETAILS_ID);

  const int count = count_missions(Missions_directory);
  if (count == 0) {
    DoMessageBox(text(134), text(339), MBOX_OK);
    ShowWaitBar(false);
    window.Destroy();
    return false;
  }
  std::vector<char*> files(static_cast<size_t>(count) + 1, nullptr);
  int stored = FillMissionList(files.data(), count, list, Missions_directory);
  bool has_main = false;
  for (int i = 0; i < stored; i++) has_main = has_main || strcasecmp(files[i], MAIN_MISSION_FILE) == 0;
  if (!has_main) {
    files[static_cast<size_t>(stored++)] = strdup(MAIN_MISSION_FILE);
    list->AddItem(text(755));
  }
  ShowWaitBar(false);

  // The entry chosen: an insertion index within the stored names, else null.
  auto selected = [&]() -> const char* {
    const int index = list->GetCurrentIndex();
    return index >= 0 && index < stored ? files[static_cast<size_t>(index)] : nullptr;
  };
  ui_AddWindow(&window);
  bool started = false;
  for (;;) {
    const int result = window.DoUI();
    if (result == UI_RESULT_ABORTED) UI_abort_flag = 0;
    if (result == MISSION_DETAILS_ID) {
      ShowMissionDetails(selected());
      continue;
    }
    if (result == UI_ID_CANCEL) break;
    if (result != UI_ID_OK && result != MISSION_LIST_ID) continue;
    const char* file = selected();
    if (!file || !LoadMission(file)) {
      LoadFailure();
      break;
    }
    CurrentPilotUpdateMissionStatus(true);
    const int record = Current_pilot.find_mission_data(Current_mission.name);
    pilot_mission_data data;
    if (record >= 0) Current_pilot.get_mission_data(record, &data);
    const int highest = record >= 0 ? data.highest_level : 0;
    const int maximum = std::min(highest + 1, static_cast<int>(Current_mission.num_levels));
    if (maximum > 1) {
      const int level = ShowLevelSelectDialog(maximum);
      if (level == -1) continue;
      Current_mission.cur_level = level;
      Players[0].ship_permissions = record >= 0 ? static_cast<uint32_t>(data.ship_permissions) : 0;
    }
    GameModeFlags = 1;
    FunctionMode = 1;
    started = true;
    break;
  }
  ui_RemoveWindow(&window);
  window.Destroy();
  for (char* f : files) free(f);
  return started;
}

}  // namespace

int count_missions(const char* path) {
  int count = 0;
  WalkMissions(path, [&](const std::string&, const char*) {
    count++;
    return true;
  });
  return count;
}

int FillMissionList(char** list, int capacity, newuiListBox* box, const char* path) {
  int stored = 0;
  WalkMissions(path, [&](const std::string& file, const char* name) {
    if (stored >= capacity) return false;
    list[stored++] = strdup(file.c_str());
    if (box) box->AddItem(name);
    return stored < capacity;
  });
  return stored;
}

bool NewGameMenu() {
  const bool mission_option = FindArg("-mission") != 0;
  if (!mission_option && !Training_continue && Current_pilot.find_mission_data(TRAINING_MISSION_NAME) < 0) {
    Training_continue = true;
    return LoadMission(TRAINING_MISSION_FILE) ? StartMission() : LoadFailure();
  }
  if (Training_continue) {
    Training_continue = false;
    return LoadMission(MAIN_MISSION_FILE) ? StartMission() : LoadFailure();
  }
  return MissionListDialog();
}

int ShowLevelSelectDialog(int max) {
  if (MenusTestLevelSelect(&max)) return max;
  const bool any = max == -1;
  if (any) max = Current_mission.num_levels;
  const int title = any ? 563 : 561;
  const char* prompt = TableFormat(any ? 564 : 562, "d", "Choose a level from 1 to %d");
  char heading[128];
  snprintf(heading, sizeof heading, prompt, max);
  newuiMessageBox box;
  box.Create(text(title), MBOX_OK_CANCEL);
  newuiSheet* sheet = box.GetSheet();
  sheet->NewGroup(heading, 0, 0);
  // The number line is being typed in from the start: its Esc is the box's Cancel, so one press
  // closes the box (it leaves its mark, 0x01, in the line).
  char* value = sheet->AddEditBox(nullptr, 4, 64, LEVEL_EDIT_ID, UIF_NUMBERS, true);
  snprintf(value, 5, "%s", "1");
  for (;;) {
    ui_AddWindow(&box);
    sheet->Realize();
    const int result = box.DoUI();
    sheet->Unrealize();
    ui_RemoveWindow(&box);
    if (result == UI_RESULT_ABORTED) UI_abort_flag = 0;
    if ((result != UI_ID_OK && result != LEVEL_EDIT_ID) || value[0] == 0x01) {
      box.Destroy();
      return -1;
    }
    const int level = atoi(value);
    if (level >= 1 && level <= max) {
      box.Destroy();
      return level;
    }
    char message[128];
    snprintf(message, sizeof message, TableFormat(566, "d", "Enter a level from 1 to %d."), max);
    DoMessageBox(text(134), message, MBOX_OK);
  }
}
