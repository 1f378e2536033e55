// Mission headers and keywords, the message screen and the steps around a mission level: network
// start, briefing, movies and the level's script module.
#include "game/mission_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "files/cfile.h"
#include "files/hog2.h"
#include "files/stringtable.h"
#include "platform/game_globals.h"
#include "common/game_mode.h"
#include "game/mission.h"
#include "game/mission_local.h"
#include "common/netgame.h"
#include "platform/args.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/ship.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "render/renderer.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "common/dedicated.h"
#include "sound/movie.h"
#include "telcom/telcom.h"
#include "view/screen_mode.h"

namespace {

// Compared with GameModeFlags for equality, not as a bit test, so a mode value with further bits
// set does not count as playing alone.
constexpr int SINGLE_PLAYER = 1;
constexpr int TXT_NETGAME_START = 572;
// Level events of the script modules.
constexpr int EVT_LEVELSTART = 0x104;
constexpr int EVT_LEVELEND = 0x105;
// Keywords of MissionGetKeywords: how many of each list and their length.
constexpr int MAX_KEYWORDS = 16;
constexpr int KEYWORD_LEN = 15;

// Only the first count entries of words hold text; the rest stay uninitialised, so readers must
// stop at count.
struct keyword_list {
  int count = 0;
  char words[MAX_KEYWORDS][KEYWORD_LEN + 1];
};

// Splits a comma-separated list into at most 16 keywords of at most 15 characters each.
void SplitKeywords(const char* list, keyword_list* out) {
  out->count = 0;
  const char* p = list;
  // The loop ends at the sixteenth stored keyword, and the rest of the list is ignored. Empty
  // pieces take no slot: "GOALS4,,GOALPERTEAM" gives two keywords.
  while (*p && out->count < MAX_KEYWORDS) {
    const char* end = strchr(p, ',');
    size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
    char word[KEYWORD_LEN + 1];
    // A piece is not NUL-terminated inside the list, so it goes through a temporary string cut to
    // 15 characters. Required and offered keywords are cut alike, so two long ones match when
    // their first 15 characters do.
    msn_CopyText(word, sizeof word, std::string(p, len < KEYWORD_LEN ? len : KEYWORD_LEN).c_str());
    if (word[0]) msn_CopyText(out->words[out->count++], KEYWORD_LEN + 1, word);
    if (!end) break;
    p = end + 1;
  }
}

// Game-mode test of the level script's events: alone, or the server of a network game.
bool RunsLevelScript() { return GameModeFlags == SINGLE_PLAYER || (NetworkGame() && Netgame.local_role == LR_SERVER); }

void SendLevelEvent(int event) {
  ScriptEventInfo info{};
  info.me_handle = 0xFFFFFFFFu;
  Daravu_SendLevelEvent(event, &info);
}

}  // namespace

// An archive goes through mnk_GetInfo, which calls back here with the name of the script inside;
// that name ends in ".msn", so the recursion stops after one step. The name, keywords and level
// count are written only when the script gives them, which is why the callers below pass a zeroed
// record.
bool GetMissionInfo(const char* path, MissionFileInfo* info) {
  if (IsMissionFile(path)) return mnk_GetInfo(path, info);
  cfile_guard file{cf_Open(path, "rt")};
  if (!file) {
    LOG_WARNING("Failed to open mission file %s in GetMissionInfo.", path);
    return false;
  }
  // Both permissions are granted by default, and only the value "no" withdraws one; "MULTI yes" or
  // a missing line leaves 1.
  info->multi = 1;
  info->single = 1;
  info->training = 0;
  info->author[0] = 0;
  info->description[0] = 0;
  bool in_description = false;
  try {
    while (!cf_AtEnd(file.get())) {
      char line[MSN_LINE_LEN + 1];
      cf_ReadTerminatedString(line, sizeof line, file.get());
      if (!line[0]) continue;
      msn_line l;
      msn_SplitLine(line, &l);
      const char* k = l.keyword;
      // A line without a keyword continues the description while one is open and is dropped
      // otherwise. Empty lines were skipped earlier, so they do not close the description; the
      // next keyword does.
      if (!k[0]) {
        if (in_description) {
          msn_AppendText(info->description, sizeof info->description, l.value);
          msn_AppendText(info->description, sizeof info->description, "\n");
        }
        continue;
      }
      in_description = false;
      if (!strcasecmp(k, "NAME")) {
        msn_CopyText(info->name, sizeof info->name, l.value);
      } else if (!strcasecmp(k, "MULTI")) {
        if (!strcasecmp(l.value, "no")) info->multi = 0;
      } else if (!strcasecmp(k, "SINGLE")) {
        if (!strcasecmp(l.value, "no")) info->single = 0;
      } else if (!strcasecmp(k, "TRAINER")) {
        info->training = 1;
      } else if (!strcasecmp(k, "AUTHOR")) {
        msn_CopyText(info->author, sizeof info->author, l.value);
      } else if (!strcasecmp(k, "DESCRIPTION")) {
        msn_AppendText(info->description, sizeof info->description, l.value);
        in_description = true;
      } else if (!strcasecmp(k, "NUMLEVELS")) {
        info->n_levels = static_cast<int32_t>(strtol(l.value, nullptr, 10));
      } else if (!strcasecmp(k, "KEYWORDS")) {
        msn_CopyText(info->keywords, sizeof info->keywords, l.value);
      } else if (!strcasecmp(k, "LEVEL")) {
        // The header ends at the first LEVEL, so header keywords placed after it have no effect
        // here.
        break;
      }
    }
  } catch (cfile_error*) {
    // A read error can come after some fields were already filled, so the record must not be used
    // when the result is false.
    LOG_WARNING("Failed to open mission file %s in GetMissionInfo.", path);
    return false;
  }
  return true;
}

bool mnk_GetInfo(const char* name, MissionFileInfo* info) {
  // The path operator drops the missions directory when name is an absolute path.
  const std::filesystem::path archive = std::filesystem::path(Missions_directory) / name;
  const int handle = cf_MountLibrary(archive);
  if (!handle) {
    LOG_ERROR("MISSION: MNK failed to open.");
    return false;
  }
  char script[MSN_FILENAME_LEN];
  GetMissionScriptName(name, script, sizeof script);
  // The script is read while the archive is mounted, and the nested call closes its file before
  // returning, so no file is open in the archive when it is unmounted.
  const bool read = GetMissionInfo(script, info);
  cf_UnmountLibrary(handle);
  return read;
}

const char* GetMissionName(const char* path) {
  static char name[32];
  name[0] = 0;
  MissionFileInfo info{};
  if (GetMissionInfo(path, &info))
    msn_CopyText(name, sizeof name, info.name);
  else
    LOG_WARNING("MISSION: GetMissionName failed from call to GetMissionInfo");
  return name;
}

int IsMultiplayerMission(const char* path) {
  MissionFileInfo info{};
  return GetMissionInfo(path, &info) ? info.multi : 0;
}

int IsSinglePlayerMission(const char* path) {
  MissionFileInfo info{};
  return GetMissionInfo(path, &info) ? info.single : 0;
}

// Returns -1 when the mission does not fit the requirements, otherwise the number of goals if
// GOALPERTEAM is required and 32 if not. With "GOALS4" offered, "MINGOALS2,GOALPERTEAM" gives 4,
// "MINGOALS2" alone gives 32 and "MINGOALS5" gives -1.
int MissionGetKeywords(const char* path, const char* required) {
  LOG_DEBUG("MissionGetKeywords(%s,%s)", path, required);
  MissionFileInfo info{};
  if (!GetMissionInfo(path, &info)) return -1;
  if (!required || !required[0]) return 32;
  keyword_list need, have;
  SplitKeywords(required, &need);
  SplitKeywords(info.keywords, &have);
  int goals = 0;
  for (int i = 0; i < have.count; i++)
    if (!strncasecmp(have.words[i], "GOALS", 5)) goals = atoi(have.words[i] + 5);
  int min_goals = 0;
  bool per_team = false;
  for (int i = 0; i < need.count; i++) {
    const char* word = need.words[i];
    // MINGOALS and GOALPERTEAM are conditions evaluated here and need no counterpart in the
    // mission's list; every other required word must appear there, ignoring case.
    if (!strncasecmp(word, "MINGOALS", 8)) {
      min_goals = atoi(word + 8);
    } else if (!strcasecmp(word, "GOALPERTEAM")) {
      per_team = true;
    } else {
      bool found = false;
      for (int j = 0; j < have.count && !found; j++) found = !strcasecmp(word, have.words[j]);
      if (!found) {
        LOG_WARNING("%s keyword needed in %s not found!", word, path);
        return -1;
      }
    }
  }
  const int result = per_team ? goals : 32;
  // The two tests differ only without GOALPERTEAM, where result is 32: offering 40 goals against a
  // minimum of 40 passes the second test but fails the first.
  if (result < min_goals || goals < min_goals) {
    LOG_WARNING("Not enough goals in this level!");
    return -1;
  }
  return result;
}

void ShowMessageScreen(const char* text1, const char* text2, bool present) {
  if (Dedicated_server) {
    PrintDedicatedMessage("%s\n", text1);
    if (text2) PrintDedicatedMessage("%s\n", text2);
    return;
  }
  // Nothing can be drawn before the renderer is up, so an early message is silently dropped.
  if (!OpenGL_state.initted) return;
  const int W = Max_window_w, H = Max_window_h;
  StartFrame(0, 0, W, H, true, true);
  rend_ClearScreen(0);
  grtext_Reset();
  grtext_SetFont(game_font_table[MENU_FONT]);
  grtext_SetColor(0xFFFFFF);
  grtext_SetAlpha(255);
  // Half of the leftover width goes to the left: a 200 pixel text on a 640 pixel window starts at
  // 220.
  grtext_Printf((W - grtext_GetTextWidth(text1)) / 2, H / 2, "%s", text1);
  if (text2) grtext_Printf((W - grtext_GetTextWidth(text2)) / 2, H / 2 + 2 * grtext_GetLineHeight(), "%s", text2);
  grtext_Flush();
  EndFrame();
  // Without present the finished frame stays unflipped, and showing it is left to the caller.
  if (present) rend_Flip();
}

void StartNetgameMission() {
  if (!NetworkGame()) return;
  if (Dedicated_server) PrintDedicatedMessage("%s\n", GetTableString(TXT_NETGAME_START));
  // The record pointer and the 1-based level number describe the same level and have to change
  // together: the first array element is level 1.
  Current_level = Current_mission.levels;
  Current_mission.cur_level = 1;
}

bool ShowLevelBriefing() {
  // The ships the local player may choose from: used ones that the allowed-ship mask names.
  int ships = 0;
  // Bit i of the mask stands for Ships[i]: with ships 0 to 2 in use, mask 0x5 counts two. The
  // range test on Player_num keeps Players from being indexed outside its bounds, and leaves the
  // count at 0.
  for (int i = 0; i < MAX_SHIPS; i++)
    if (Ships[i].used && Player_num >= 0 && Player_num < MAX_PLAYERS && (Players[Player_num].ship_permissions >> i & 1))
      ships++;
  const char* briefing = Current_level && Current_level->briefname ? Current_level->briefname : "";
  // A choice between two or more ships opens the terminal even when the level has no briefing
  // text.
  if (!briefing[0] && ships <= 1) return true;
  return !TelComShowMode(TCS_BRIEFING, false, true);
}

void DoMissionMovie(const char* name) {
  if (FindArg("-windowed")) {
    LOG_WARNING("Skipping movie...can't do in windowed mode!");
    return;
  }
  if (!name || !name[0]) return;
  const std::filesystem::path path = std::filesystem::path(Base_directory) / "movies" / name;
  PlayMovie(path.string().c_str());
}

void LoadLevelScript() {
  if (Current_level && Current_level->filename) {
    std::filesystem::path module(Current_level->filename);
    // Only the file name is kept and its extension replaced, so "levels/arena.abc" loads
    // "arena.dll".
    module = module.filename().replace_extension(".dll");
    Daravu_LoadLevelModule(module.string().c_str());
  }
  // The start event needs the module loaded above and goes out before the object scripts are
  // bound. A network client skips the event but still binds its object scripts, as happens when no
  // level is current.
  if (Daravu_LevelModuleRunning() && RunsLevelScript()) SendLevelEvent(EVT_LEVELSTART);
  Daravu_InitAllObjectScripts();
}

void FreeLevelScript() {
  Daravu_UnloadLevelModule();
  if (Daravu_LevelModuleRunning() && RunsLevelScript()) SendLevelEvent(EVT_LEVELEND);
}
