// Level start and end: the built-in mission's archive swap, the level intro, loading and starting
// a level, its end, the choice of the next level and the clean-up (see level_flow.h).
#include "game/level_flow.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>
#include <unistd.h>

#include "ai/ai_record.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "game/cinematic.h"
#include "game/frame_time.h"
#include "common/game_detail.h"
#include "objects/game_events.h"
#include "game/game_frame.h"
#include "game/game_keys.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/level_goals.h"
#include "game/level_load.h"
#include "game/level_progress.h"
#include "game/mission.h"
#include "game/mission_info.h"
#include "game/mission_local.h"
#include "game/page_in.h"
#include "menus/menus.h"
#include "menus/pilot.h"
#include "multiplayer/multi_level.h"
#include "common/netgame.h"
#include "objects/doorway_motion.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "objects/matcen.h"
#include "platform/args.h"
#include "platform/error.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "platform/mem.h"
#include "player/controls.h"
#include "player/player.h"
#include "player/player_death.h"
#include "tables/ship.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "scripting/script_timers.h"
#include "common/dedicated.h"
#include "services/game_module.h"
#include "services/server.h"
#include "multiplayer/multi_objects.h"
#include "render/renderer.h"
#include "render/view_globals.h"
#include "gamesound/ambient.h"
#include "gamesound/hlsound.h"
#include "sound/music.h"
#include "sound/sound_files.h"
#include "ui/ui_system.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/render_mine.h"
#include "view/reticle.h"
#include "view/screen_mode.h"
#include "view/small_views.h"
#include "view/view_objects.h"
#include "world/aabb.h"
#include "world/ambient_life.h"
#include "world/boa.h"
#include "world/bsp.h"
#include "world/doorway.h"
#include "world/game_path.h"
#include "world/level_file.h"
#include "world/room.h"
#include "world/room_changes.h"

// Carries the game from one level to the next. LoadAndStartLevel puts the right mission archive in
// place, loads the level and hands over to StartLevel, which sets up world, view, players and
// scripts in a fixed order. EndLevel reports the outcome, saves what the player carries over and
// calls EndLevelCleanup; SetNextLevel picks the following level and stores it through
// SetCurrentLevel. The steps share Current_mission, Current_level and Level_running, and set
// FunctionMode when the game has to leave the level sequence.
int32_t Next_level = -1;
// Set by StartLevel before the scripts start and cleared at the end of EndLevelCleanup, which does
// nothing while it is false.
bool Level_running = false;
int Levels_started = 0;
// Written by EndLevel in single player, before the clean-up frees the player's object.
float Carried_shields = 0;
float Carried_energy = 0;
waypoint_entry Waypoint_list[MAX_WAYPOINTS];
int32_t Num_waypoints = 0;

namespace {

// Compared with the whole of GameModeFlags, so the single-player branches are skipped as soon as
// any other mode bit is set.
constexpr int SINGLE_PLAYER = 1;
constexpr int TXT_ERROR_TITLE = 134;
constexpr int TXT_LEVEL_NOT_LOADED = 144;
constexpr int TXT_MISSION_RESTARTS = 572;
constexpr int TXT_SECRET_LEVEL = 849;
constexpr int LEVEL_START_EVENT = 0x104;
constexpr uint32_t OIF_DETAIL_OBJECT = 0x2000;
constexpr int DEATH_RESPAWN_JOIN_STATE = 13;

// Replaces the mission's archive name (a heap copy the mission layer frees).
void SetMissionFileName(const char* name) {
  // The copy is made before the old name is freed, so name may point into the old string, and a
  // failed allocation leaves the old name in place.
  const size_t size = strlen(name) + 1;
  char* copy = static_cast<char*>(mem_Alloc(static_cast<int>(size)));
  if (!copy) return;
  memcpy(copy, name, size);
  mem_Free(Current_mission.filename);
  Current_mission.filename = copy;
}

// The archive swap of the built-in mission. present tells whether the other archive can be used;
// nothing when no swap is due. Returns false when a swap was due but the archive is missing.
bool SwapBuiltinArchive(bool (*present)(const std::filesystem::path&)) {
  // The archive name and the level number must agree: ks.mnk serves levels below
  // BUILTIN_FIRST_PART2_LEVEL and ks_2.mnk those from it on. Missions with other archive names are
  // never swapped.
  const char* name = Current_mission.filename;
  if (!name) return true;
  const char* other = nullptr;
  if (strcasecmp(name, "ks.mnk") == 0 && Current_mission.cur_level >= BUILTIN_FIRST_PART2_LEVEL)
    other = "ks_2.mnk";
  else if (strcasecmp(name, "ks_2.mnk") == 0 && Current_mission.cur_level < BUILTIN_FIRST_PART2_LEVEL)
    other = "ks.mnk";
  if (!other) return true;
  // The current archive is closed before the other one is looked for, so after a false return the
  // old one is closed as well.
  mnk_Close();
  const std::filesystem::path path = std::filesystem::path(Missions_directory) / other;
  if (!present(path)) return false;
  // The name changes only once the new archive is open, because the next call decides from the
  // name whether a swap is due.
  if (mnk_Open(path.string().c_str())) SetMissionFileName(other);
  return true;
}

// Thins out the objects whose kind is marked as detail. Single player at complexity 2 keeps them
// all; complexity 0 and every network game remove them all, so in a network game the local setting
// makes no difference.
void RemoveDetailObjects() {
  const int complexity = Detail_settings.object_complexity;
  if (GameModeFlags == SINGLE_PLAYER && complexity == 2) return;
  const bool all = NetworkGame() || complexity == 0;
  int seen = 0;
  for (int i = 0; i <= Highest_object_index; i++) {
    const object& obj = Objects[i];
    if (!IsGenericType(obj.type) || obj.id >= MAX_OBJECT_IDS) continue;
    if (!(Object_info[obj.id].flags & OIF_DETAIL_OBJECT)) continue;
    seen++;
    // At the settings in between, every second detail object goes: of five, the 2nd and 4th are
    // deleted.
    if (all || seen % 2 == 0) ObjDelete(i);
  }
}

void StartAmbientLife() {
  for (int i = 0; i < MAX_AL_TYPES; i++) {
    const int lo = AmbientLifeTable.min[i], hi = AmbientLifeTable.max[i];
    // The upper bound is not drawn: min 3 and max 6 give 3, 4 or 5. When max is not above min, max
    // is used as it is, which also avoids a modulo by zero.
    AmbientLifeTable.count[i] = static_cast<uint8_t>(hi > lo ? lo + game_rand() % (hi - lo) : hi);
    AmbientLifeTable.num_nodes[i] = 0;
    AmbientLifeTable.time[i] = Game_time;
  }
}

// Turns the waypoint objects into list entries and deletes them. Waypoints past MAX_WAYPOINTS are
// deleted without being stored. The room flags are cleared first so that only rooms of the
// waypoints stored here carry them.
void CollectWaypoints() {
  for (int r = 0; r <= Highest_room_index; r++) Room_table[r].flags &= ~RF_AUTO_WAYPOINT;
  Num_waypoints = 0;
  for (int i = 0; i <= Highest_object_index; i++) {
    object& obj = Objects[i];
    if (obj.type != OBJ_WAYPOINT) continue;
    if (Num_waypoints < MAX_WAYPOINTS) {
      Waypoint_list[Num_waypoints++] = {obj.pos, obj.room, obj.orient};
      if (obj.room >= 0 && obj.room < MAX_ROOMS) Room_table[obj.room].flags |= RF_AUTO_WAYPOINT;
    }
    ObjDelete(i);
  }
}

// Ships: a network server flies the pilot's ship when it is allowed, else the first allowed one.
int ChooseServerShip() {
  // Bit s of ship_permissions allows ship s, so a value of 5 allows ships 0 and 2. The pilot's
  // ship is matched by name without regard to case.
  player& me = Players[Player_num];
  const char* name = Current_pilot.ship_model.c_str();
  int chosen = -1;
  for (int s = 0; s < MAX_SHIPS; s++)
    if (Ships[s].used && strcasecmp(Ships[s].name, name) == 0 && (me.ship_permissions >> s & 1)) chosen = s;
  if (chosen < 0) {
    LOG_DEBUG("Player %d wanted to use a ship (%s) which wasn't allowed.", Player_num, name);
    for (int s = 0; s < MAX_SHIPS && chosen < 0; s++)
      if (Ships[s].used && (me.ship_permissions >> s & 1)) chosen = s;
  }
  // With no allowed ship at all, the player's present ship index stays.
  return chosen < 0 ? me.ship_index : chosen;
}

void EndDeathOf(int slot, const char* line) {
  const player& p = Players[slot];
  // Players who are neither dying nor dead are left alone, so callers need not test for it.
  if (!(p.flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD))) return;
  if (line[0]) LOG_DEBUG("%s %d", line, slot);
  EndPlayerDeath(slot);
}

bool FileReadable(const std::filesystem::path& path) { return access(path.c_str(), R_OK) == 0; }

bool FileExists(const std::filesystem::path& path) {
  // With an error code passed in, a path that cannot be examined counts as missing instead of
  // throwing.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

// Levels are numbered from 1, so level 1 is entry 0 of the array. A refused number changes neither
// cur_level nor Current_level, which keeps the two in step.
bool SetCurrentLevel(int n) {
  if (n < 1 || n > Current_mission.num_levels || !Current_mission.levels) return false;
  Current_mission.cur_level = n;
  Current_level = &Current_mission.levels[n - 1];
  return true;
}

// Runs the archive swap outside a load. It asks only whether the other file exists, while
// LoadAndStartLevel asks whether it can be read.
void CheckHogfile() {
  LOG_INFO("Checking to see if we need to open another hog off of disk or CDROM");
  if (!SwapBuiltinArchive(FileExists)) FunctionMode = 5;
}

// A server has nothing to wait for. A client drops the messages already queued and then waits for
// the level information, whose result is returned. In single player the movie comes before the
// briefing, and only the briefing can return false.
bool DoLevelIntro() {
  LOG_INFO("In DoLevelIntro()");
  if (NetworkGame()) {
    if (Netgame.local_role == LR_SERVER) return true;
    MultiFlushIncoming();
    return MultiPollForLevelInfo();
  }
  if (!Current_level) return true;
  if (Current_level->flags & LVLFLAG_STARTMOVIE) DoMissionMovie(Current_level->moviename);
  if (Current_level->flags & LVLFLAG_BRIEFING) return ShowLevelBriefing();
  return true;
}

// Returns true only when the level was loaded and started. A failed load shows a message box and
// still reports the progress as done.
bool LoadAndStartLevel() {
  // A missing second half sends the player to the menu once this load attempt is over.
  if (!SwapBuiltinArchive(FileReadable)) FunctionMode = 5;
  LoadLevelProgress(LOAD_PROGRESS_START, 0, nullptr);
  const char* file = Current_level ? Current_level->filename : nullptr;
  if (file && LoadLevel(file)) {
    BOAGetMineChecksum();
    LoadLevelText(file);
    StartLevel();
    return true;
  }
  char message[128];
  // The message is cut to the buffer if the level name is long.
  snprintf(message, sizeof message, TableFormat(TXT_LEVEL_NOT_LOADED, "s", "Unable to load level %s."),
           LevelNameForMessage(file, Current_mission.cur_level).c_str());
  SetUICallback(DefaultUICallback);
  DoMessageBox(msn_TableText(TXT_ERROR_TITLE, "Error"), message, MBOX_OK);
  LoadLevelProgress(LOAD_PROGRESS_DONE, 0, nullptr);
  return false;
}

// Needs a loaded level, since it works on the object and room tables. The order matters: detail
// objects are removed before StartLevelSounds, so no sound is started for an object about to go,
// and the scripts come last, when world, players and view are in place.
void StartLevel() {
  // 1: the clock, sounds, the level's data, the room tables and the event queue.
  Game_time = 0;
  Sound_system.StopAllSounds();
  PageInLevelData();
  MakeBOA();
  ComputeAABB(true);
  ClearAllEvents();
  Cinematic_LevelInit();  // a cinematic, a pending fake or a fade of the last level ends here
  // 2: timed room changes, the marker message, scorches, waypoints reached and glows.
  ResetRoomChanges();
  Marker_message_pending = false;
  ResetScorches();
  Current_waypoint = 0;
  ResetLightGlows();
  // 3-5: every matcen reset, doors at rest, no viewers, detail objects by the complexity setting.
  ResetAllMatcens();
  DoorwayStopAll();
  ClearViewerObjects();
  RemoveDetailObjects();
  // 6-7: the AI, the player's ship object, ambient life.
  AIInitAll();
  PlayerResetShipObject(Player_num);
  // Stamps its times with Game_time, which is why the clock is zeroed at the top of StartLevel and
  // not only at the end.
  StartAmbientLife();
  // 8: sounds, held until the first played frame, and the music.
  StartLevelSounds();
  Sound_system.PauseSounds(false);
  KSMusicStart(KSMusicLevelTheme(Current_level ? Current_level->filename : nullptr).c_str());
  // 9-10: waypoints and the game screen.
  CollectWaypoints();
  SetScreenMode(SM_GAME);
  // 11: a network server flies an allowed ship.
  int ship = Players[Player_num].ship_index;
  if (NetworkGame() && Netgame.local_role == LR_SERVER) {
    // The server writes its choice back to the player entry. A client only looks up the pilot's
    // ship for the cockpit below and leaves its ship index alone.
    ship = ChooseServerShip();
    Players[Player_num].ship_index = ship;
  } else if (NetworkGame()) {
    ship = FindShipName(Current_pilot.ship_model.c_str());
  }
  // 12: HUD, cockpit, messages, reticle, small views, controls, goal targets.
  LoadHUDBitmaps();
  // A ship name that was not found gives a negative index, and the cockpit of ship 0 is used.
  InitCockpit(ship < 0 ? 0 : ship);
  if (GetHUDMode() == HUD_MODE_COCKPIT) OpenCockpit();
  ResetHUDMessages();
  FreeMessageLogs();
  UpdateReticleGunMasks();
  ResetSmallViews();
  InitSmallViews(false);
  RestoreSmallViews();
  // Applies the current mode again, now that the bitmaps, cockpit and small views it works with
  // have been set up.
  SetHUDMode(GetHUDMode());
  Render_zoom = 0.726f;
  ResumeControls();
  Level_goals.MarkGoalTargets();
  // 13: the players.
  if (NetworkGame()) {
    MultiStartNewLevel(Current_mission.cur_level);
  } else {
    // Single player keeps only the local player's object; the level's other player objects are
    // deleted before the player is reset.
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type == OBJ_PLAYER && i != Players[Player_num].objnum) ObjDelete(i);
    ResetPlayerForLevel(Player_num);
  }
  // 14: the level runs.
  Level_running = true;
  Levels_started++;
  UI_abort_flag = 0;
  Robot_keys = 0;
  Daravu_ClearAllTimers();
  Cinematic_Stop();
  // 15-17: goal texts in the default language, the level script, object scripts, texts again.
  const char* file = Current_level ? Current_level->filename : nullptr;
  if (file) {
    // The language is changed only for this one load and put back at once. The scripts below start
    // with the default texts, and the load after them brings in the player's language.
    const int language = language_id;
    language_id = 0;
    LoadLevelText(file);
    language_id = language;
  }
  bool module = false;
  if (file) {
    // The module takes the level's file name without its directory: "maps/one.lvl" gives "one.so".
    std::filesystem::path name = std::filesystem::path(file).filename().replace_extension(".so");
    module = Daravu_LoadLevelModule(name.string().c_str()) >= 0;
  }
  const bool client = NetworkGame() && Netgame.local_role != LR_SERVER;
  // The start event goes out only where the level logic runs: not on a client, not for a restored
  // level, and only when the module is loaded and running and level events are enabled.
  if (!Level_restored && module && !client && (Script_event_mask & SCRIPT_EVENTS_LEVEL) &&
      !Script_create_events_blocked && Daravu_LevelModuleRunning()) {
    ScriptEventInfo info{};
    info.me_handle = 0xFFFFFFFFu;
    Daravu_SendLevelEvent(LEVEL_START_EVENT, &info);
  }
  // Object scripts are set up after the level script has had its start event, and also where that
  // event was not sent.
  Daravu_InitAllObjectScripts();
  if (file) LoadLevelText(file);
  // 18: the clock starts.
  Game_time = 0;
  // Frame timing restarts together with the clock, so the time spent in the set-up above does not
  // count as a frame.
  InitFrameTime();
  LoadLevelProgress(LOAD_PROGRESS_DONE, 0, nullptr);
}

// Starts the level's standing sounds: those of objects, of room faces by texture and of the
// terrain. It also prepares the ambient patterns with a first delay and a percentage total of 100.
void StartLevelSounds() {
  for (int i = 0; i <= Highest_object_index; i++) {
    object& obj = Objects[i];
    if (IsGenericType(obj.type) && obj.id < MAX_OBJECT_IDS) {
      const int sound = Object_info[obj.id].sounds[1];
      // Sound 0 counts as none here, whereas the texture sounds below accept 0 and skip only
      // negative numbers.
      if (sound > 0) Sound_system.Play3dSoundAtObject(sound, 0, &obj, 1.0f);
    } else if (obj.type == OBJ_SOUNDSOURCE) {
      const int sound = obj.type_state.soundsource.sound_index;
      const float volume = obj.type_state.soundsource.sound_volume;
      // A named source stays in the level and its sound is tied to the object. An unnamed one is
      // played at a fixed place and deleted.
      if (obj.name) {
        Sound_system.Play3dSoundAtObject(sound, 2, &obj, volume);
      } else {
        sound_placement place{&obj.pos, &obj.orient, nullptr, obj.room};
        Sound_system.Play3dSound(sound, 2, &place, volume);
        // The placement points into the object, so the sound has to be started before the object
        // is deleted.
        ObjDelete(i);
      }
    }
  }
  for (int r = 0; r <= Highest_room_index; r++) {
    const room& rm = Room_table[r];
    if (!rm.used) continue;
    for (int f = 0; f < rm.num_faces; f++) {
      const face& fc = rm.faces[f];
      if (fc.texture < 0 || fc.texture >= MAX_TEXTURES) continue;
      const int sound = Textures[fc.texture].ambient_sound;
      if (sound < 0) continue;
      vector centre{0, 0, 0};
      // The sound sits at the average of the face's corners: a square from (0,0,0) to (2,2,0)
      // gives (1,1,0). The test on the next line avoids a division by zero for a face without
      // vertices.
      for (int v = 0; v < fc.num_verts; v++) centre += rm.verts[fc.vert_indices[v]];
      if (fc.num_verts) centre /= static_cast<float>(fc.num_verts);
      matrix orient;
      vm_SetIdentity(&orient);
      sound_placement place{&centre, &orient, nullptr, r};
      Sound_system.Play3dSound(sound, 0, &place, 1.0f);
    }
  }
  StartTerrainSound();
  for (int i = 0; i < Num_ambient_sound_patterns; i++) {
    ambient_sound_pattern& p = Ambient_sound_patterns[i];
    const float span = p.max_delay - p.min_delay;
    // Spreads the first delay over the pattern's range: with 2 to 10 seconds, a random value of 0
    // gives 2 and 32767 gives 10.
    p.delay = p.min_delay + span * (static_cast<float>(game_rand()) / 32767.0f);
    if (p.num_sounds <= 0 || !p.sounds) continue;
    int sum = 0;
    for (int s = 0; s < p.num_sounds; s++) sum += p.sounds[s].percent;
    // The first sound takes up the difference to 100: 30, 30, 30 becomes 40, 30, 30, and 50, 60
    // becomes 40, 60.
    p.sounds[0].percent += 100 - sum;
  }
}

// Ends the running level with the given outcome. Everything that needs the level's objects or
// players, such as messages, carried values, results and pending deaths, comes before
// EndLevelCleanup frees them.
void EndLevel(int outcome) {
  if (NetworkGame() && Netgame.local_role == LR_SERVER) {
    // Sent while Next_level still holds a requested level; SetNextLevel resets it to -1 later.
    MultiSendLevelEnded(outcome, Next_level);
    DLLInfo.result = 0;
    CallGameDLL(0x615, &DLLInfo);
    DLLMultiCall(MULTI_CALL_LEVEL_ENDED);
  }
  if (GameModeFlags == SINGLE_PLAYER) {
    CurrentPilotUpdateMissionStatus(false);
    // Shields are kept on the object and need one to exist, while energy is kept in the player
    // entry.
    if (Player_object) Carried_shields = Player_object->shields;
    Carried_energy = Players[Player_num].energy;
  } else if (NetworkGame()) {
    for (int i = 0; i < MAX_PLAYERS; i++)
      if (NetPlayers[i].flags & NPF_CONNECTED) PlayerStopSounds(i);
  }
  if (!Dedicated_server) {
    // Draws one cleared frame so that the last game picture does not stay on the screen during
    // what follows. It is skipped while the renderer is not running.
    if (OpenGL_state.initted) {
      StartFrame(Game_window_x, Game_window_y, Game_window_x + Game_window_w, Game_window_y + Game_window_h, true,
                 true);
      rend_ClearScreen(0);
      EndFrame();
      rend_Flip();
    }
    Sound_system.StopAllSounds();
  }
  // The end movie plays only after a won single-player level.
  if (outcome == LEVEL_END_WON && Current_level && (Current_level->flags & LVLFLAG_ENDMOVIE) &&
      GameModeFlags == SINGLE_PLAYER)
    DoMissionMovie(Current_level->endmovie);
  // A warp shows no results, and neither does any end reached with FunctionMode already at 4.
  if (outcome != LEVEL_END_WARP && FunctionMode != 4) ShowPostLevelResults(outcome == LEVEL_END_WON);
  if (NetworkGame()) {
    // Only connected players who have reached this join state are looked at; EndDeathOf then
    // passes over those who are alive.
    for (int i = 0; i < MAX_PLAYERS; i++)
      if ((NetPlayers[i].flags & NPF_CONNECTED) && NetPlayers[i].join_state >= DEATH_RESPAWN_JOIN_STATE)
        EndDeathOf(i, "Prematurely ending death for player");
  } else {
    const player& me = Players[Player_num];
    if (me.flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)) {
      LOG_DEBUG("Prematurely ending death for player");
      EndPlayerDeath(Player_num);
    }
  }
  EndLevelCleanup();
  if (Dedicated_server && FindArg("-quitongoal")) FunctionMode = 6;
}

// Chooses in a fixed order: a requested level in a network game, the level's branch, the end of
// the mission, a secret level, then the next number. A branch therefore wins over a final level,
// and a final level over a secret exit.
void SetNextLevel() {
  if (!Current_level) {
    FunctionMode = 5;
    return;
  }
  const MissionLevel& level = *Current_level;
  int next;
  // -1 means that no level was requested. The request is used once and then cleared; single player
  // does not look at it.
  if (NetworkGame() && Next_level != -1) {
    next = Next_level;
    Next_level = -1;
  } else if (level.flags & LVLFLAG_BRANCH) {
    LOG_INFO("Branching...");
    next = level.branch;
  } else if (Current_mission.cur_level >= Current_mission.num_levels || (level.flags & LVLFLAG_FINAL)) {
    if (!NetworkGame()) {
      FunctionMode = 5;
      return;
    }
    if (Dedicated_server)
      PrintDedicatedMessage("%s\n", msn_TableText(TXT_MISSION_RESTARTS, "The mission starts again."));
    // A network game starts again at level 1 where a single-player mission ends.
    next = 1;
  } else if ((Current_mission.game_state_flags & MISSION_SECRET_EXIT_TAKEN) && (level.flags & LVLFLAG_SPAWNSECRET)) {
    ShowMessageScreen(msn_TableText(TXT_SECRET_LEVEL, "Secret level!"), nullptr, true);
    Frame_clock_sleep_ms(1000);
    // Cleared so that one secret exit leads to only one secret level.
    Current_mission.game_state_flags &= ~MISSION_SECRET_EXIT_TAKEN;
    next = level.secret_level;
  } else {
    next = Current_mission.cur_level + 1;
  }
  // Branch, secret and requested numbers come from data and may be out of range. In a mission of
  // 10 levels a branch to 12 is refused, the current level stays and FunctionMode becomes 5.
  if (!SetCurrentLevel(next)) {
    LOG_ERROR("SetNextLevel: level %d is not a level of this mission (1 to %d); the mission ends.", next,
              Current_mission.num_levels);
    FunctionMode = 5;
  }
}

// Releases what the level set up. The check of Level_running makes a second call, or a call before
// any level started, do nothing.
void EndLevelCleanup() {
  if (!Level_running) return;
  const bool controls_active = Controls_active;
  Cinematic_Stop();
  // Stopping a cinematic can switch the controls on or off, so the state from before the call is
  // restored.
  if (Controls_active != controls_active) {
    if (controls_active)
      ResumeControls();
    else
      SuspendControls();
  }
  UI_abort_flag = 0;
  DemoAbort(false);
  FreeCockpit();
  FreeHUDBitmaps();
  KSMusicEnd();
  Daravu_CleanupLevel();
  ClearAllEvents();
  ResetAmbientLife();
  DestroyAllMatcens();
  Level_goals.RemoveAllGoals();
  Sound_system.StopAllSounds();
  // Frees the objects and the paged-in data, after the scripts, matcens, goals and sounds that
  // work with them have been shut down.
  FlushDataCache();
  ResetGamePaths();
  // A death camera still standing is dropped and the local ship is the viewer again.
  PlayerDeathInfo& death = Player_death_info[Player_num];
  if (death.camera != OBJECT_HANDLE_NONE) {
    // Looked up by handle because the camera may already have been freed with the other objects.
    if (object* camera = ObjGet(death.camera)) camera->flags |= OF_DEAD;
    death.camera = OBJECT_HANDLE_NONE;
    const int ship = Players[Player_num].objnum;
    // The viewer changes only when the ship's slot still holds an object; otherwise it is left as
    // it is.
    if (ship >= 0 && ship < MAX_OBJECTS && Objects[ship].type != OBJ_NONE) Viewer_object = &Objects[ship];
  }
  ResetHUDMessages();
  DestroyBSPTree();
  Level_running = false;
  Level_restored = false;
}

void ClearViewerObjects() {
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type == OBJ_VIEWER) {
      LOG_DEBUG("Deleting viewer object %d", i);
      ObjDelete(i);
    }
}

// Objects go first, so none is left referring to a model, texture or sound that is freed after it.
// A dedicated server has no renderer cache to reset.
void FlushDataCache() {
  FreeAllObjects();
  const page_in_counts freed = FreePagedInData();
  LOG_DEBUG("Freed %d textures, %d models, and %d sounds.", freed.textures, freed.models, freed.sounds);
  if (!Dedicated_server) rend_ResetCache();
}
