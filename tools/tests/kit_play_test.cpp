// The kit's first level played end to end, headless (offscreen Mesa, SDL's dummy audio).
// - By a player: the game main runs in a forked child of the test program on a copy of the build's
//   kit, and the only input it gets is key and mouse events pushed through SDL, one step after
//   another, each step waiting on the ship's state (never on the clock): open and close the cockpit
//   (F3), turn away with the mouse, turn back with the arrows, fly into the door, brake in the
//   arena, aim and fire at the robot (which sees the ship, wakes and fires back) until it dies in an
//   explosion at its place to its death sound, scoring (pictured a few frames on), fly over the
//   "Shield", open the automap with Tab (pictured) and leave it, into the exit room. One picture per
//   step.
// - The robot's hunt: the same child flies into the arena, stops and leaves the ship idle for 10 s of
//   game time; the robot closes in along its path and hits the ship; then, the robot alive, on into
//   the exit room, where the level goes on and the HUD says why (pictures in kit_play_hunt).
// - The controls' rates: the same child, holding the right arrow, the thrust key, then nothing.
// The binary's own run with the steering build is in x11_kit_binary_test.cpp.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ai/ai_record.h"
#include "common/game_detail.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "files/screen_image.h"
#include "game/cinematic.h"
#include "game/frame_render.h"
#include "game/game_main.h"
#include "game/level_goals.h"
#include "menus/menus.h"
#include "menus/options_menu.h"
#include "menus/pilot.h"
#include "gamesound/hlsound.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/vis_effect.h"
#include "platform/application.h"
#include "platform/timer.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "player/controls.h"
#include "player/player.h"
#include "render/renderer.h"
#include "tables/object_info.h"
#include "telcom/telcom.h"
#include "telcom/telcom_state.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/x_server.h"
#include "tests/support/tempdir.h"
#include "tests/support/ui_harness.h"
#include "tools/kit.h"
#include "tools/tests/kit_launch.h"
#include "tools/tests/kit_log_check.h"
#include "tools/kit_movie.h"
#include "ui/newui_sheet.h"
#include "ui/ui_system.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/hud_input.h"
#include "view/hud_messages.h"
#include "view/view_objects.h"
#include "world/doorway.h"
#include "world/room.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSteeringModule = ks_kit_launch::SteeringModule();
const fs::path kPictureDir = fs::path(KS_BINARY_DIR) / "kit_play";
const fs::path kPicture = fs::path(KS_BINARY_DIR) / "kit_first_level.png";

constexpr float kPi = 3.14159265f;
float Degrees(float radians) { return radians * 180 / kPi; }

// The kit's first level: the points the player flies to.
const vector kDoorPoint{124, 0, 0};
const vector kExitPoint{268, 0, 0};

// The level is reached through the main menu (New game starts the new pilot's training).
std::vector<std::string> GameArgs(const std::string& kit) {
  return ks_kit_launch::MenuArgs(kit, {"-doonelevel", "-windowed"});
}

// What the child saw, one line per event, appended to a file the parent reads.
std::string g_watch_file;
void Note(const std::string& line) {
  if (FILE* f = std::fopen(g_watch_file.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// ---------------------------------------------------------------------------------------------
// Input as a player gives it: key and mouse events pushed through SDL, read by the game's next
// frame.

struct held_keys {
  bool right = false, left = false, up = false, down = false, thrust = false, brake = false, fire = false;
};
held_keys g_held;

// Presses and releases keys so that exactly the wanted ones are held.
void Hold(const held_keys& want) {
  const struct {
    bool held_keys::*member;
    SDL_Keycode sym;
  } keys[] = {{&held_keys::right, SDLK_RIGHT}, {&held_keys::left, SDLK_LEFT}, {&held_keys::up, SDLK_UP},
              {&held_keys::down, SDLK_DOWN},   {&held_keys::thrust, SDLK_a},  {&held_keys::brake, SDLK_z},
              {&held_keys::fire, SDLK_LCTRL}};
  for (const auto& k : keys)
    if (g_held.*k.member != want.*k.member) {
      ks_test::PushKey(k.sym, want.*k.member);
      g_held.*k.member = want.*k.member;
    }
}

// Types lower-case text and spaces as key presses, for the game's next frame to read.
void TypeKeys(const std::string& text) {
  for (char c : text) {
    ks_test::PushKey(static_cast<SDL_Keycode>(c), true);
    ks_test::PushKey(static_cast<SDL_Keycode>(c), false);
  }
}

void MoveMouse(int dx, int dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  SDL_PushEvent(&e);
}

// ---------------------------------------------------------------------------------------------
// The ship as the driver sees it.

float Speed() { return std::sqrt(Player_object->phys.velocity * Player_object->phys.velocity); }
// Heading rate in degrees a second (positive turning right).
float HeadingRate() { return Player_object->phys.rotvel.y * 360.0f / 65536.0f; }

// The angles (radians) from the ship's nose to a direction: right of it (yaw) and above it (pitch).
void AnglesTo(const vector& dir, float* yaw, float* pitch) {
  const matrix& m = Player_object->orient;
  const float f = dir * m.fvec, r = dir * m.rvec, u = dir * m.uvec;
  *yaw = std::atan2(r, f);
  *pitch = std::atan2(u, std::sqrt(f * f + r * r));
}

// One frame of aiming at a point with the arrows: a key is held while the angle left, less how far
// the present turn will still carry the ship once the key is let go, is above the tolerance. True
// once the nose points within the tolerance (degrees).
bool AimAt(const vector& target, float tolerance, held_keys* keys) {
  vector dir = target - Player_object->pos;
  float yaw, pitch;
  AnglesTo(dir, &yaw, &pitch);
  const float yaw_deg = Degrees(yaw), pitch_deg = Degrees(pitch);
  // The turn goes on for about a third of a second after a key is let go.
  const float coast = 0.35f;
  const float yaw_left = yaw_deg - HeadingRate() * coast;
  const float pitch_rate = -Player_object->phys.rotvel.x * 360.0f / 65536.0f;
  const float pitch_left = pitch_deg - pitch_rate * coast;
  keys->right = yaw_left > tolerance / 2;
  keys->left = yaw_left < -tolerance / 2;
  keys->down = pitch_left > tolerance / 2;
  keys->up = pitch_left < -tolerance / 2;
  return std::fabs(yaw_deg) < tolerance && std::fabs(pitch_deg) < tolerance;
}

// ---------------------------------------------------------------------------------------------
// The options menu runs a UI loop of its own, without game frames: its input is pushed from the
// application's deferred work, which every UI frame runs, one action a frame, each action waiting
// on what the menu shows.

// Done once the action has been taken (false: try again next frame).
std::vector<std::function<bool()>> g_ui_actions;
size_t g_ui_action = 0;

newuiMenu* OptionsOnTop() { return dynamic_cast<newuiMenu*>(ui_GetTopWindow()); }

// Actions that click what find answers once it is there.
void AddClick(std::function<UIGadget*()> find) {
  g_ui_actions.push_back([find] {
    UIGadget* g = find();
    if (g) ks_test::PushMouseMove(g->GetWindow()->X() + g->X() + 4, g->GetWindow()->Y() + g->Y() + 3);
    return g != nullptr;
  });
  g_ui_actions.push_back([] { return ks_test::PushMouseButton(SDL_BUTTON_LEFT, true), true; });
  g_ui_actions.push_back([] { return ks_test::PushMouseButton(SDL_BUTTON_LEFT, false), true; });
}

void UiDriver(bool active) {
  GameDeferHandler(active);
  if (g_ui_action < g_ui_actions.size() && g_ui_actions[g_ui_action]()) g_ui_action++;
}

// The player's way through the options: the HUD page, the ship-status row switched off, Escape.
void OptionsActions() {
  g_ui_actions.clear();
  g_ui_action = 0;
  auto on_page = [](int id) {
    newuiMenu* m = OptionsOnTop();
    return m && m->GetCurrentOption() == id && m->GetCurrentSheet();
  };
  g_ui_actions.push_back([on_page] {
    if (!on_page(OPTION_VIDEO)) return false;
    Note("options open");
    return true;
  });
  AddClick([]() -> UIGadget* {
    newuiMenu* m = OptionsOnTop();
    for (int i = 0; m && i < m->GetOptionCount(); i++)
      if (m->GetOptionButton(i)->GetID() == OPTION_HUD) return m->GetOptionButton(i);
    return nullptr;
  });
  AddClick([on_page]() -> UIGadget* {
    // The first row's "Off".
    return on_page(OPTION_HUD) ? OptionsOnTop()->GetCurrentSheet()->GetEntry(1)->gadget : nullptr;
  });
  g_ui_actions.push_back([on_page] {
    if (!on_page(OPTION_HUD) || OptionsOnTop()->GetCurrentSheet()->GetEntry(1)->value.choice != 0) return false;
    Note("options row off");
    return true;
  });
  // Escape a few frames later: a key pushed while the menu takes the click's result would be
  // flushed with the UI's input when its loop starts again.
  g_ui_actions.push_back([] {
    static int frames = 0;
    if (++frames < 10) return false;
    ks_test::PushKey(SDLK_ESCAPE, true);
    ks_test::PushKey(SDLK_ESCAPE, false);
    return true;
  });
}

// ---------------------------------------------------------------------------------------------
// A run of steps: each frame the current step looks at the game and says which keys it holds and
// whether it is done; a done step asks for a picture of the next frame drawn. A step that takes
// more than its frames ends the run (the parent reports it).

struct step {
  const char* name;
  int max_frames;
  std::function<bool(held_keys*)> frame;  // true: done
};

std::vector<step> g_steps;
fs::path g_picture_dir = kPictureDir;
size_t g_step = 0;
int g_step_frames = 0;
std::string g_pending_picture;

void RunSteps() {
  if (!Player_object || g_step >= g_steps.size()) return;
  step& s = g_steps[g_step];
  if (++g_step_frames > s.max_frames) {
    Note(std::string("step timed out: ") + s.name);
    Hold({});
    g_step = g_steps.size();
    _exit(3);
  }
  held_keys keys;
  const bool done = s.frame(&keys);
  if (done) {
    Note(std::string("step done: ") + s.name);
    g_pending_picture = std::to_string(g_step + 1) + "-" + s.name;
    g_step++;
    g_step_frames = 0;
    keys = {};
  }
  Hold(keys);
}

// ---------------------------------------------------------------------------------------------
// The level as the frames go by: the robot's shields as they fall and its end, the "Shield" gone
// with the ship's shields raised, the door's position leaving 0, the goal completed and the
// sequencer's level-won state.

struct watch_state {
  float robot_shields = -1;
  bool robot_seen = false, robot_gone = false, robot_alert = false, robot_guarding = false, robot_strayed = false;
  bool robot_dying = false;
  int explosion_frames = 0;
  vector robot_pos{0, 0, 0};
  int32_t score_before = 0;
  float ship_shields_seen = -1;
  float ship_shields = -1;
  bool shield_seen = false, shield_gone = false;
  bool door_moved = false, won = false, picture = false, opening = false, early_exit = false;
  bool goal_done[2] = {false, false};
};

// The robot's explosion where it died: the explosion fireballs (the blast ring's among them) within
// a few of its sizes of its last place, and whether its kind's death sound plays.
int ExplosionsNear(const vector& at, float size) {
  int n = 0;
  for (int i = 0; i <= Highest_vis_effect_index; i++) {
    const vis_effect& e = Vis_effects[i];
    const vector d = e.pos - at;
    if (e.type == VIS_FIREBALL && (e.id <= FB_EXPLOSION_G || e.id == FB_BLAST_RING_ORANGE) && d * d < 9 * size * size)
      n++;
  }
  return n;
}
bool SoundPlaying(int sound) {
  for (int i = 0; i < MAX_SOUND_OBJECTS; i++) {
    const sound_object& so = Sound_system.SoundObject(i);
    if (so.handle != 0xFFFFFFFFu && so.sound == sound) return true;
  }
  return false;
}
watch_state g_watch;

void WatchFrame() {
  watch_state& w = g_watch;
  const object* robot = ObjGet(ks_kit::KIT_ROBOT_HANDLE);
  if (robot) {
    if (w.robot_seen && robot->shields < w.robot_shields) Note("robot hit " + std::to_string(int(robot->shields)));
    w.robot_seen = true;
    w.robot_shields = robot->shields;
    if (!w.robot_alert && robot->ai && robot->ai->awareness > 60) {
      w.robot_alert = true;
      Note("robot alert");
    }
    // Sent to guard the arena at the level start: it keeps to it until it has seen the ship.
    if (!w.robot_guarding && robot->ai) {
      for (const ai_goal& g : robot->ai->goals)
        if (g.used && g.type == AIG_GUARD_AREA) {
          w.robot_guarding = true;
          Note("robot guards");
        }
    }
    if (!w.robot_alert && robot->room != ks_kit::KIT_ARENA && !w.robot_strayed) {
      w.robot_strayed = true;
      Note("robot left the arena unprovoked");
    }
    w.robot_pos = robot->pos;
    if (!(robot->flags & (OF_DYING | OF_DEAD))) w.score_before = Players[Player_num].score;
  }
  // Killed: its explosion and death sound are there at its place in the frame it dies (or the first
  // one without it), and the score has risen.
  if (w.robot_seen && !w.robot_dying && (!robot || (robot->flags & (OF_DYING | OF_DEAD)))) {
    w.robot_dying = true;
    const object_info& kind = Object_info[FindObjectInfoByName(ks_kit::KIT_ROBOT)];
    Note("robot explodes " + std::to_string(ExplosionsNear(w.robot_pos, kind.size)) + " death sound " +
         std::to_string(kind.sounds[1] > 0 && SoundPlaying(kind.sounds[1])));
  }
  // A picture of the explosion a few frames on, as it spreads.
  if (w.robot_dying && w.explosion_frames >= 0 && ++w.explosion_frames == 6) {
    w.explosion_frames = -1;
    g_pending_picture = "robot-explosion";
  }
  if (!robot && w.robot_seen && !w.robot_gone) {
    w.robot_gone = true;
    Note("robot gone");
    Note("score " + std::to_string(w.score_before) + " to " + std::to_string(Players[Player_num].score) + " by " +
         std::to_string(Object_info[FindObjectInfoByName(ks_kit::KIT_ROBOT)].score));
  }
  const float ship = Player_object ? Player_object->shields : -1;
  // A drop of the ship's shields while the robot lives: nothing else in the level hurts it.
  if (w.robot_seen && !w.robot_gone && w.ship_shields_seen >= 0 && ship < w.ship_shields_seen)
    Note("ship hit " + std::to_string(int(ship)));
  w.ship_shields_seen = ship;
  if (ObjGet(ks_kit::KIT_SHIELD_HANDLE)) {
    w.shield_seen = true;
    w.ship_shields = ship;
  } else if (w.shield_seen && !w.shield_gone) {
    w.shield_gone = true;
    Note(std::string(ship > w.ship_shields ? "shield taken" : "shield gone, ship shields not raised") + ": " +
         std::to_string(int(w.ship_shields)) + " to " + std::to_string(int(ship)));
  }
  const doorway* dw = Room_table[ks_kit::KIT_DOOR_ROOM].doorway;
  if (!w.door_moved && dw && dw->position > 0) {
    w.door_moved = true;
    Note("door opens");
  }
  // The training level's goals: the arena's drone (0), then the exit (1).
  for (int goal = 0; goal < 2; goal++) {
    int32_t flags = 0;
    if (!w.goal_done[goal] && Level_goals.GoalCount() > goal && Level_goals.GoalFlags(goal, LGO_GET, &flags, false) &&
        (flags & static_cast<int32_t>(LGF_COMPLETED))) {
      w.goal_done[goal] = true;
      Note("goal " + std::to_string(goal) + " complete");
    }
  }
  if (!w.won && SequencerState == 6) {
    w.won = true;
    Note("level won");
  }
  // The level module's opening message and its message of an exit reached too early in the HUD
  // message list, wrapped over lines as the window's width needs (so compared without the blanks the
  // wrap may take).
  auto no_blanks = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
  };
  std::string lines;
  for (int i = 0; i < HUD_messages.count && i < HUD_MESSAGE_LINES; i++) lines += HUD_messages.text[i];
  lines = no_blanks(lines);
  if (!w.opening && lines.find(no_blanks(ks_kit::KIT_OPENING_MESSAGE)) != std::string::npos) {
    w.opening = true;
    Note("opening message");
  }
  if (!w.early_exit && lines.find(no_blanks(ks_kit::KIT_EARLY_EXIT_MESSAGE)) != std::string::npos) {
    w.early_exit = true;
    Note("early exit message");
  }
}

bool SavePicture(const fs::path& path) {
  screen_image* image = rend_CaptureScreen();
  const bool saved = image && screen_image_SavePNG(image, path.c_str());
  delete image;
  return saved;
}

// Set when the ship has faced the robot long enough without coming to rest (the robot's hits keep
// it drifting): the arena's picture is taken at once.
bool g_arena_picture_now = false;

// Drawn, before it is shown: the picture a finished step asked for, and once the ship is in the
// arena facing the robot, the arena's.
void TakePictures() {
  if (!g_pending_picture.empty()) {
    if (SavePicture(g_picture_dir / (g_pending_picture + ".png"))) Note("picture " + g_pending_picture);
    g_pending_picture.clear();
  }
  if (g_watch.picture || !Player_object || Player_object->room != ks_kit::KIT_ARENA || g_watch.robot_gone ||
      (Speed() > 1 && !g_arena_picture_now))
    return;
  g_watch.picture = true;
  if (SavePicture(kPicture)) Note("picture");
}

// The training level's briefing on the TelCom before the level: once the monitor has powered on, a
// picture of its first screen, then Space (pushed through SDL) pages on at each screen until the
// briefing ends; a press that did not page is given again.
const fs::path kBriefingPicture = kPictureDir / "0-briefing.png";
// After the briefing, the ship selection: Right shows the second ship, pictured, then Left brings
// back the first, the one the rest of the play flies, and Enter takes it.
const fs::path kShipSelectPicture = kPictureDir / "0-shipselect.png";
void SavePictureOpaque(const fs::path& path, const std::string& note) {
  // The monitor windows are holes in the console picture, cleared with alpha 0: opaque for a person.
  screen_image* image = rend_CaptureScreen();
  if (!image) return;
  for (int i = 0; i < image->width * image->height; i++) image->pixels[i * 4 + 3] = 255;
  if (screen_image_SavePNG(image, path.c_str())) Note(note);
  delete image;
}
void ShipSelectFrame() {
  static int frames = 0;
  if (frames == 0) Note("ship selection");
  const SDL_Keycode keys[] = {SDLK_RIGHT, SDLK_LEFT, SDLK_RETURN};
  if (++frames == 40) SavePictureOpaque(kShipSelectPicture, "picture ship selection");
  if (frames % 20 == 0 && frames / 20 <= 3) {
    ks_test::PushKey(keys[frames / 20 - 1], true);
    ks_test::PushKey(keys[frames / 20 - 1], false);
  }
}
// The automap, opened by Tab in the level: its window noted, its 20th frame pictured, Tab leaves it.
const fs::path kAutomapPicture = kPictureDir / "automap.png";
bool g_automap_left = false;
void AutomapFrame() {
  static int frames = 0;
  if (frames++ == 0) {
    const tc_window& w = TelCom_state.windows[0];
    Note("automap window " + std::to_string(w.left) + " " + std::to_string(w.top) + " " + std::to_string(w.right) +
         " " + std::to_string(w.bottom));
  }
  if (frames == 20) SavePictureOpaque(kAutomapPicture, "picture automap");
  if (frames == 25) {
    g_automap_left = true;
    ks_test::PushKey(SDLK_TAB, true);
    ks_test::PushKey(SDLK_TAB, false);
  }
}
void BriefingFrame() {
  static int screen = -1, frames = 0;
  static bool picture = false;
  if (TelCom_state.mode == TCSM_AUTOMAP) {
    AutomapFrame();
    return;
  }
  if (TelCom_state.mode == TCSM_SHIP_SELECT) {
    ShipSelectFrame();
    return;
  }
  if (TelComActiveScreen != screen) {
    screen = TelComActiveScreen;
    frames = 0;
    Note("briefing screen " + std::to_string(screen));
  }
  if (screen < 0 || screen >= TC_MAX_SCREENS - 1) return;
  if (++frames == 25 && screen == 0 && !picture) {
    picture = true;
    SavePictureOpaque(kBriefingPicture, "picture briefing");
  }
  if (frames % 25 == 0) {
    ks_test::PushKey(SDLK_SPACE, true);
    ks_test::PushKey(SDLK_SPACE, false);
  }
}

// The results screen after the level takes keys from 2 s on: the player leaves it with Escape a
// little after, and the game goes on as before.
void ResultsDriver(bool active) {
  GameDeferHandler(active);
  static float start = -1;
  if (start < 0) start = timer_GetSeconds();
  if (timer_GetSeconds() - start < 2.5f) return;
  ks_test::PushKey(SDLK_ESCAPE, true);
  ks_test::PushKey(SDLK_ESCAPE, false);
  Note("results escape");
  App->set_defer_handler(GameDeferHandler);
}

void ChildFrame() {
  // The player has chosen mirrored surfaces (the default detail level leaves them off), so the
  // pictures show the arena's mirror.
  Detail_settings.mirrored_surfaces = true;
  WatchFrame();
  RunSteps();
}

// The game main in the child, as the program runs it (it ends the child with status 0 when the
// game is over), with the frame and overlay calls watching and driving.
ks_test::ChildResult PlayInChild(const ks_test::TempDir& home, const std::string& kit) {
  return ks_test::run_in_child([&] {
    // A level that is never won ends the child instead of the test run.
    alarm(180);
    for (const auto& [name, value] : ks_test::offscreen_game_env(home.path())) setenv(name.c_str(), value.c_str(), 1);
    static const cinematic_calls watch{ChildFrame, TakePictures};
    CinematicInstallTestCalls(&watch);
    static const telcom_test_calls briefing{BriefingFrame};
    TelComInstallTestCalls(&briefing);
    static const menus_calls screens{nullptr,
                                     [](const char* name) {
                                       Note(std::string("screen ") + name);
                                       if (strncmp(name, "results", 7) == 0) App->set_defer_handler(ResultsDriver);
                                     },
                                     nullptr, true, true};
    ks_kit_launch::InstallMenuNewGame(screens);
    WinMain(ks_kit_launch::CommandLine(GameArgs(kit)).c_str());
  });
}

// How far the ship's centre is from the robot's (-1 without either).
float DistanceToRobot() {
  const object* robot = ObjGet(ks_kit::KIT_ROBOT_HANDLE);
  if (!robot || !Player_object) return -1;
  const vector d = robot->pos - Player_object->pos;
  return std::sqrt(d * d);
}

// The steps a player takes through the first level.
std::vector<step> PlayerSteps() {
  return {
      // F12 and a marker's text: the HUD shows the line being typed.
      {"marker-typed", 300,
       [](held_keys*) {
         static bool typed = false;
         if (!typed) {
           typed = true;
           ks_test::PushKey(SDLK_F12, true);
           ks_test::PushKey(SDLK_F12, false);
           TypeKeys("robot ahead");
         }
         return Hud_chat_typing && Marker_message_pending && std::string(HUD_input_text) == "robot ahead";
       }},
      // Enter drops the marker at the ship with its text.
      {"marker-dropped", 300,
       [](held_keys*) {
         static bool entered = false;
         if (!entered) {
           entered = true;
           ks_test::PushKey(SDLK_RETURN, true);
           ks_test::PushKey(SDLK_RETURN, false);
         }
         bool marker = false;
         for (int i = 0; i <= Highest_object_index; i++) marker = marker || Objects[i].type == OBJ_MARKER;
         return marker && !Hud_chat_typing && std::string(Marker_messages[0]) == "robot ahead";
       }},
      // A cheat word (of letters no control uses) switches the renderer's statistics on.
      {"cheat-word", 300,
       [](held_keys*) {
         static bool typed = false;
         if (!typed) {
           typed = true;
           TypeKeys("bitmount");
         }
         return Show_poly_counts;
       }},
      // Typed again, it switches them off.
      {"cheat-word-again", 300,
       [](held_keys*) {
         static bool typed = false;
         if (!typed) {
           typed = true;
           TypeKeys("bitmount");
         }
         return !Show_poly_counts;
       }},
      // F3 opens the ship's cockpit: its opening runs to the end and its gauges draw. A new pilot
      // flies in the cockpit, so the first F3 gives the normal HUD and the second, once the cockpit
      // has closed, opens it again.
      {"cockpit-open", 900,
       [](held_keys*) {
         static int presses = 0;
         const auto press = [] {
           ks_test::PushKey(SDLK_F3, true);
           ks_test::PushKey(SDLK_F3, false);
         };
         if (presses == 0) {
           presses = GetHUDMode() == HUD_MODE_COCKPIT ? 1 : 2;
           press();
         } else if (presses == 1 && GetHUDMode() == HUD_MODE_NORMAL && GetCockpitState() == COCKPIT_STATE_CLOSED) {
           presses = 2;
           press();
         }
         return presses == 2 && GetHUDMode() == HUD_MODE_COCKPIT && GetCockpitState() == COCKPIT_STATE_OPEN;
       }},
      // F3 again closes it back to the normal HUD, the cockpit's closing run to its end.
      {"cockpit-closed", 600,
       [](held_keys*) {
         static bool pressed = false;
         if (!pressed) {
           pressed = true;
           ks_test::PushKey(SDLK_F3, true);
           ks_test::PushKey(SDLK_F3, false);
         }
         return GetHUDMode() == HUD_MODE_NORMAL && GetCockpitState() == COCKPIT_STATE_CLOSED;
       }},
      // F2 opens the options over the game; the player switches the HUD's ship status off there
      // and leaves with Escape: the HUD shows it at once and the pilot keeps it.
      {"options-hud-row-off", 600,
       [](held_keys*) {
         static bool pressed = false;
         if (!pressed) {
           pressed = true;
           OptionsActions();
           App->set_defer_handler(UiDriver);
           ks_test::PushKey(SDLK_F2, true);
           ks_test::PushKey(SDLK_F2, false);
         }
         if (g_ui_action < g_ui_actions.size() || OptionsOnTop()) return false;
         App->set_defer_handler(GameDeferHandler);
         return !(HUD_stat_mask & STAT_SHIP) && !(Current_pilot.hud_stat & STAT_SHIP) &&
                !(Current_pilot.hud_graphical_stat & STAT_SHIP);
       }},
      // The mouse turns the ship away from the corridor, to the right, a quarter turn.
      {"mouse-right", 2000,
       [](held_keys*) {
         const vector f = Player_object->orient.fvec;
         MoveMouse(12, 0);
         return f * vector{1, 0, 0} < 0.2f && f * vector{0, 0, -1} > 0;
       }},
      // The arrows turn it back until it faces the corridor again.
      {"face-corridor", 2000,
       [](held_keys* k) {
         return AimAt(Player_object->pos + vector{100, 0, 0}, 2, k) && std::fabs(HeadingRate()) < 5;
       }},
      // Thrust into the door until it opens.
      {"door-opens", 3000,
       [](held_keys* k) {
         AimAt(kDoorPoint, 2, k);
         k->thrust = true;
         const doorway* dw = Room_table[ks_kit::KIT_DOOR_ROOM].doorway;
         return dw && dw->position > 0;
       }},
      // On through the door into the arena.
      {"in-arena", 3000,
       [](held_keys* k) {
         AimAt(vector{188, 0, 0}, 2, k);
         k->thrust = true;
         return Player_object->room == ks_kit::KIT_ARENA;
       }},
      // Brake to a stop short of the robot.
      {"stopped", 2000,
       [](held_keys* k) {
         // Reverse thrust while the ship still moves forwards; drag takes the rest.
         k->brake = Player_object->phys.velocity * Player_object->orient.fvec > 1;
         return Speed() < 3;
       }},
      // Aim at the robot and fire while it is under the crosshair (it moves now), until it is gone.
      {"robot-destroyed", 6000,
       [](held_keys* k) {
         const object* robot = ObjGet(ks_kit::KIT_ROBOT_HANDLE);
         if (!robot) return true;
         const float half_width = Degrees(std::atan2(robot->size * 0.7f, DistanceToRobot()));
         const bool aimed = AimAt(robot->pos, std::fmax(2.0f, half_width), k);
         // The arena's picture wants the ship at rest with the robot ahead and still there: the
         // first two seconds brake and hold fire until it is taken, so that a loaded machine
         // cannot end the fight before the drift has died down. When the robot's hits keep the
         // ship drifting that long, it is taken as soon as the robot is aimed at; the ship fights
         // back either way.
         static float waited = 0;
         const bool wait = !g_watch.picture && waited < 2;
         if (wait) waited += Frametime;
         if (!wait && !g_watch.picture && aimed) g_arena_picture_now = true;
         k->brake = wait && Player_object->phys.velocity * Player_object->orient.fvec > 0.5f;
         k->fire = aimed && !wait;
         return false;
       }},
      // Fly over the "Shield" until it is taken.
      {"shield-taken", 4000,
       [](held_keys* k) {
         const object* shield = ObjGet(ks_kit::KIT_SHIELD_HANDLE);
         if (!shield) return true;
         const bool aimed = AimAt(shield->pos, 4, k);
         k->thrust = aimed && Speed() < 15;
         k->brake = Speed() > 20;
         return false;
       }},
      // Tab opens the automap of the rooms seen so far; back from it, the level goes on.
      {"automap", 600,
       [](held_keys*) {
         static bool pressed = false;
         if (!pressed) {
           pressed = true;
           Note("tab in the level");
           ks_test::PushKey(SDLK_TAB, true);
           ks_test::PushKey(SDLK_TAB, false);
         }
         return g_automap_left;
       }},
      // Into the exit room.
      {"in-exit", 4000,
       [](held_keys* k) {
         AimAt(kExitPoint, 3, k);
         k->thrust = true;
         return Player_object->room == ks_kit::KIT_EXIT_ROOM;
       }},
  };
}

TEST(KitPlay, APlayerWinsTheFirstLevelWithKeysAndMouse) {
  ks_test::TempDir home{"ks-kit-play"};
  const std::string kit = home.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  ks_kit_launch::WriteKitPilot(kit);
  g_watch_file = home.file("watch.txt");
  std::error_code ec;
  fs::remove_all(kPictureDir, ec);
  fs::create_directories(kPictureDir);
  fs::remove(kPicture, ec);
  g_steps = PlayerSteps();
  g_picture_dir = kPictureDir;

  const ks_test::ChildResult r = PlayInChild(home, kit);
  const std::string seen = ks_test::file_exists(g_watch_file) ? ks_test::read_file(g_watch_file) : "";
  EXPECT_EQ(r.exit_code, 0) << seen << r.out << r.err;
  EXPECT_EQ(ks_kit_log::Faults(r.out + r.err, kit), "");
  int number = 0;
  for (const step& s : PlayerSteps()) {
    EXPECT_NE(seen.find(std::string("step done: ") + s.name + "\n"), std::string::npos) << s.name << "\n" << seen;
    const std::string picture = "picture " + std::to_string(++number) + "-" + s.name + "\n";
    EXPECT_NE(seen.find(picture), std::string::npos) << picture << seen;
  }
  // The robot lost a bolt's damage at a time (nothing else hurts it) until it died; it woke, fought
  // back and its bolts lowered the ship's shields.
  EXPECT_NE(seen.find("robot hit 30\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("robot alert\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("robot guards\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("robot left the arena unprovoked"), std::string::npos) << seen;
  EXPECT_NE(seen.find("ship hit "), std::string::npos) << seen;
  EXPECT_LT(seen.find("ship hit "), seen.find("robot gone")) << seen;
  EXPECT_NE(seen.find("robot gone\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("shield taken: "), std::string::npos) << seen;
  EXPECT_NE(seen.find("door opens\n"), std::string::npos) << seen;
  // It died in an explosion at its place, to its kind's death sound, and its score was added.
  const size_t explodes = seen.find("robot explodes ");
  ASSERT_NE(explodes, std::string::npos) << seen;
  int explosions = 0, death_sound = 0;
  std::string word;
  std::istringstream(seen.substr(explodes + 15)) >> explosions >> word >> word >> death_sound;
  EXPECT_GT(explosions, 0) << seen;
  EXPECT_EQ(death_sound, 1) << seen;
  const size_t score_at = seen.find("score ");
  ASSERT_NE(score_at, std::string::npos) << seen;
  int before = -1, after = -1, worth = -1;
  std::istringstream(seen.substr(score_at + 6)) >> before >> word >> after >> word >> worth;
  EXPECT_GT(worth, 0) << seen;
  EXPECT_EQ(after, before + worth) << seen;
  // The arena's goal completed with the drone's end, the exit's when the ship came in.
  EXPECT_NE(seen.find("goal 0 complete\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("goal 1 complete\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("early exit message"), std::string::npos) << seen;
  EXPECT_NE(seen.find("level won\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("screen results won\n"), std::string::npos) << seen;
  ASSERT_NE(seen.find("results escape\n"), std::string::npos) << seen;
  EXPECT_LT(seen.find("screen results won\n"), seen.find("results escape\n")) << seen;
  EXPECT_NE(seen.find("options open\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("options row off\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("opening message\n"), std::string::npos) << seen;
  // The briefing came first: its two screens paged through, its first one pictured.
  const size_t first = seen.find("briefing screen 0\n"), second = seen.find("briefing screen 1\n");
  ASSERT_NE(second, std::string::npos) << seen;
  EXPECT_LT(first, seen.find("picture briefing\n")) << seen;
  EXPECT_LT(seen.find("picture briefing\n"), second) << seen;
  // Then the ship selection, pictured, before the level.
  EXPECT_LT(second, seen.find("ship selection\n")) << seen;
  EXPECT_NE(seen.find("picture ship selection\n"), std::string::npos) << seen;
  EXPECT_LT(second, seen.find("step done: ")) << seen;
  // In the order the level is played.
  EXPECT_LT(seen.find("door opens"), seen.find("robot gone")) << seen;
  EXPECT_LT(seen.find("robot explodes"), seen.find("robot gone")) << seen;
  EXPECT_LT(seen.find("robot gone"), seen.find("goal 0 complete")) << seen;
  EXPECT_LT(seen.find("robot gone"), seen.find("shield taken")) << seen;
  EXPECT_LT(seen.find("shield taken"), seen.find("goal 1 complete")) << seen;
  EXPECT_LT(seen.find("goal 1 complete"), seen.find("level won")) << seen;
  std::printf("The steps' pictures: %s\n", kPictureDir.c_str());
  for (size_t at = seen.find("ship hit "); at != std::string::npos; at = seen.find("ship hit ", at + 1))
    std::printf("%s\n", seen.substr(at, seen.find('\n', at) - at).c_str());

  // The picture of the arena, the ship at rest facing the robot.
  ASSERT_NE(seen.find("picture\n"), std::string::npos) << seen;
  const ks_test::PngImage png = ks_test::decode_png(ks_test::read_file(kPicture.string()));
  ASSERT_TRUE(png.error.empty()) << png.error;
  ASSERT_EQ(png.width, 640);
  ASSERT_EQ(png.height, 480);
  // Mostly the arena's grey walls, with the robot's orange hull ahead. The lamps shade them: the
  // grey spreads over several bands of brightness (a flat grey room fills one or two).
  size_t grey = 0, hull = 0;
  size_t bands[8] = {};
  for (size_t i = 0; i + size_t(png.channels) <= png.pixels.size(); i += size_t(png.channels)) {
    const int r = png.pixels[i], g = png.pixels[i + 1], b = png.pixels[i + 2];
    if (std::abs(r - g) < 16 && std::abs(g - b) < 16) {
      bands[r / 32]++;
      if (r > 60) grey++;
    }
    if (r > 150 && r > g + 40 && g > b + 40) hull++;
  }
  EXPECT_GT(grey, size_t(640 * 480 / 3)) << grey;
  EXPECT_GT(hull, size_t(100)) << hull;
  std::string spread;
  int wide_bands = 0;
  for (size_t n : bands) {
    spread += " " + std::to_string(n);
    // A band counts from a thirtieth of the frame: where the ship stops when the picture is taken
    // varies a little with the robot's hits, and with it how much of each band is in view.
    wide_bands += n > size_t(640 * 480 / 30);
  }
  EXPECT_GE(wide_bands, 4) << "grey pixels per band of 32 levels:" << spread;
  std::printf("The first level's picture: %s\n", kPicture.c_str());

  // The automap: the seen rooms drawn in window 0, pixels that are neither its black nor the
  // screen's fill.
  EXPECT_LT(seen.find("tab in the level\n"), seen.find("picture automap\n")) << seen;
  int left = 0, top = 0, right = 0, bottom = 0;
  const size_t window_at = seen.find("automap window ");
  ASSERT_NE(window_at, std::string::npos) << seen;
  std::istringstream(seen.substr(window_at + 15)) >> left >> top >> right >> bottom;
  const ks_test::PngImage map = ks_test::decode_png(ks_test::read_file(kAutomapPicture.string()));
  ASSERT_EQ(map.error, "") << kAutomapPicture;
  int lit = 0;
  for (int y = std::max(top, 0); y < bottom && y < map.height; y++)
    for (int x = std::max(left, 0); x < right && x < map.width; x++) {
      const uint8_t* px = &map.pixels[(static_cast<size_t>(y) * map.width + x) * map.channels];
      const uint32_t p = static_cast<uint32_t>(px[0]) << 16 | px[1] << 8 | px[2];
      if (p != 0 && p != 0x311D96) lit++;
    }
  EXPECT_GT(lit, 200) << "the rooms in window " << left << "," << top << " - " << right << "," << bottom;
  std::printf("The automap's picture: %s (%d lit pixels)\n", kAutomapPicture.c_str(), lit);
}

// ---------------------------------------------------------------------------------------------
// The robot's hunt: the ship flies into the arena as the player's does, stops and is left alone
// for 10 s of game time; the robot closes in and hits it.

struct hunt_record {
  float idle = 0, start_distance = -1, nearest = 1e9f, shields = -1;
  bool path = false, hit = false;
};
hunt_record g_hunt;

std::vector<step> ControlSteps();

// The controls' steps first (they leave the ship at rest in the corridor, facing it), then the hunt.
std::vector<step> HuntSteps() {
  std::vector<step> steps = ControlSteps();
  for (const step& s : PlayerSteps())
    for (const char* name : {"face-corridor", "door-opens", "in-arena", "stopped"})
      if (std::string(s.name) == name) steps.push_back(s);
  steps.push_back({"idle", 6000, [](held_keys*) {
                     hunt_record& h = g_hunt;
                     const object* robot = ObjGet(ks_kit::KIT_ROBOT_HANDLE);
                     if (!robot) return true;
                     const float d = DistanceToRobot();
                     if (h.start_distance < 0) {
                       h.start_distance = d;
                       h.shields = Player_object->shields;
                     }
                     if (g_step_frames > 1) h.idle += Frametime;
                     h.nearest = std::fmin(h.nearest, d);
                     h.path = h.path || (robot->ai && robot->ai->path.num_paths > 0);
                     h.hit = h.hit || Player_object->shields < h.shields;
                     return h.idle >= 10;
                   }});
  // With the robot alive, on into the exit room: the level goes on, the exit goal stays off and the
  // HUD says why, for two seconds of game time there.
  steps.push_back({"exit-too-early", 4000, [](held_keys* k) {
                     AimAt(kExitPoint, 3, k);
                     k->thrust = true;
                     return Player_object->room == ks_kit::KIT_EXIT_ROOM;
                   }});
  steps.push_back({"exit-waits", 4000, [](held_keys* k) {
                     static float waited = 0;
                     if (g_step_frames > 1) waited += Frametime;
                     k->brake = Player_object->phys.velocity * Player_object->orient.fvec > 1;
                     if (waited < 2) return false;
                     int32_t exit_flags = 0;
                     Level_goals.GoalFlags(1, LGO_GET, &exit_flags, false);
                     Note(std::string("waited in the exit: robot ") +
                          (ObjGet(ks_kit::KIT_ROBOT_HANDLE) ? "alive" : "gone") + ", exit goal " +
                          std::to_string(exit_flags & static_cast<int32_t>(LGF_ACTIVE | LGF_COMPLETED)) +
                          ", sequencer " + std::to_string(SequencerState));
                     return true;
                   }});
  steps.push_back({"report", 10, [](held_keys*) {
                     const hunt_record& h = g_hunt;
                     Note("hunt start " + std::to_string(h.start_distance) + " nearest " + std::to_string(h.nearest) +
                          " path " + std::to_string(h.path) + " hit " + std::to_string(h.hit) + " idle " +
                          std::to_string(h.idle));
                     _exit(0);
                     return true;
                   }});
  return steps;
}

// ---------------------------------------------------------------------------------------------
// The controls' rates, from the kit's tuning (tools/kit.cpp): a held key ramps to full over the
// pilot's key ramp time (Key_ramp_time, reported by the child); turning approaches 13600 angle
// units a second (about 75 degrees) with the time constant 0.25 s; speed approaches 60 ft/s with
// the time constant 0.8 s. The model below steps that law over the frame times the game took.

constexpr float kTurnRate = 13600.0f * 360.0f / 65536.0f;  // degrees a second
constexpr float kTurnTau = 0.25f;
constexpr float kTopSpeed = 60.0f;
constexpr float kSpeedTau = 0.8f;

// What a key held over frames of the given lengths gives: the rate approached with time constant
// tau under the ramped input; the sum of rate x frame (angle or distance) and the last rate.
void Model(const std::vector<float>& frames, float ramp, float full, float tau, float* sum, float* last) {
  float held = 0, rate = 0;
  *sum = 0;
  for (float t : frames) {
    held = std::fmin(held + t, ramp);
    const float target = ramp > 0 ? full * held / ramp : full;
    const float next = target + (rate - target) * std::exp(-t / tau);
    *sum += (rate + next) / 2 * t;
    rate = next;
  }
  *last = rate;
}

struct controls_record {
  std::vector<float> turn_frames, thrust_frames;
  float turned = 0, speed_after_second = 0, rest_time = -1;
};
controls_record g_controls;

std::vector<step> ControlSteps() {
  static vector last_fvec;
  static float coast = 0;
  return {
      // Settle: the level's first frames.
      {"settle", 100, [](held_keys*) { return g_step_frames > 10; }},
      // The right arrow held for 60 frames.
      {"hold-right", 100,
       [](held_keys* k) {
         const vector f = Player_object->orient.fvec;
         if (g_step_frames > 1) {
           g_controls.turn_frames.push_back(Frametime);
           g_controls.turned += Degrees(std::atan2((last_fvec ^ f) * Player_object->orient.uvec, last_fvec * f));
         }
         last_fvec = f;
         k->right = g_step_frames <= 60;
         return g_step_frames > 60;
       }},
      // Back to face the corridor, still.
      {"face-corridor", 2000,
       [](held_keys* k) {
         return AimAt(Player_object->pos + vector{100, 0, 0}, 1, k) && std::fabs(HeadingRate()) < 0.5f &&
                Speed() < 0.1f;
       }},
      // The thrust key held for a second of game time.
      {"hold-thrust", 1000,
       [](held_keys* k) {
         float total = 0;
         for (float t : g_controls.thrust_frames) total += t;
         if (g_step_frames > 1) g_controls.thrust_frames.push_back(Frametime);
         if (total >= 1.0f) {
           g_controls.speed_after_second = Speed();
           return true;
         }
         k->thrust = true;
         return false;
       }},
      // Nothing held until the ship is at rest.
      {"coast", 1000,
       [](held_keys*) {
         if (g_step_frames > 1) coast += Frametime;
         if (Speed() >= 1) return false;
         g_controls.rest_time = coast;
         return true;
       }},
      {"rates", 10,
       [](held_keys*) {
         std::ostringstream out;
         out << "turned " << g_controls.turned << " frames";
         for (float t : g_controls.turn_frames) out << " " << t;
         out << "\nthrust speed " << g_controls.speed_after_second << " frames";
         for (float t : g_controls.thrust_frames) out << " " << t;
         out << "\nrest " << g_controls.rest_time << "\nramp " << Key_ramp_time;
         Note(out.str());
         return true;
       }},
  };
}

// Reads "<key> <value> frames t1 t2 ..." from the child's notes.
bool ReadSeries(const std::string& seen, const std::string& key, float* value, std::vector<float>* frames) {
  const size_t at = seen.find(key + " ");
  if (at == std::string::npos) return false;
  std::istringstream in(seen.substr(at + key.size() + 1, seen.find('\n', at) - at - key.size() - 1));
  std::string word;
  in >> *value >> word;
  for (float t; in >> t;) frames->push_back(t);
  return !frames->empty();
}

// One run for both: the controls' rates from the level's start, then the hunt in the arena.
TEST(KitPlay, TheShipKeepsTheKitsRatesAndTheRobotClosesInOnItIdleAndHitsIt) {
  ks_test::TempDir home{"ks-kit-hunt"};
  const std::string kit = home.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  ks_kit_launch::WriteKitPilot(kit);
  g_watch_file = home.file("watch.txt");
  g_steps = HuntSteps();
  // Its pictures apart from the player's; the arena's picture is the player's run's.
  g_picture_dir = fs::path(KS_BINARY_DIR) / "kit_play_hunt";
  std::error_code ec;
  fs::remove_all(g_picture_dir, ec);
  fs::create_directories(g_picture_dir);
  g_watch.picture = true;
  const ks_test::ChildResult r = PlayInChild(home, kit);
  // The other runs (in any order) start from the player's settings.
  const fs::path pictures = g_picture_dir;
  g_picture_dir = kPictureDir;
  g_watch = watch_state{};
  const std::string seen = ks_test::file_exists(g_watch_file) ? ks_test::read_file(g_watch_file) : "";
  ASSERT_EQ(r.exit_code, 0) << seen << r.out << r.err;

  // The controls' rates, from the kit's tuning.
  float turned = 0, speed = 0;
  std::vector<float> turn_frames, thrust_frames;
  ASSERT_TRUE(ReadSeries(seen, "turned", &turned, &turn_frames)) << seen;
  ASSERT_TRUE(ReadSeries(seen, "thrust speed", &speed, &thrust_frames)) << seen;
  const size_t ramp_at = seen.find("ramp ");
  ASSERT_NE(ramp_at, std::string::npos) << seen;
  const float ramp = std::stof(seen.substr(ramp_at + 5));
  float expected_turn = 0, rate = 0;
  // The key goes down in the frame before the first one counted and is read by the next frame.
  Model(std::vector<float>(turn_frames.begin(), turn_frames.end() - 1), ramp, kTurnRate, kTurnTau, &expected_turn,
        &rate);
  EXPECT_GT(turned, 0) << "the right arrow turns the ship right";
  EXPECT_NEAR(turned, expected_turn, expected_turn * 0.1f) << seen;
  float distance = 0, expected_speed = 0;
  Model(thrust_frames, ramp, kTopSpeed, kSpeedTau, &distance, &expected_speed);
  EXPECT_NEAR(speed, expected_speed, expected_speed * 0.1f) << seen;
  // Left alone, the ship slows below 1 ft/s within ln(speed) time constants, and not at once.
  const size_t rest_at = seen.find("rest ");
  ASSERT_NE(rest_at, std::string::npos) << seen;
  const float rest = std::stof(seen.substr(rest_at + 5));
  EXPECT_LT(rest, kSpeedTau * std::log(speed) * 1.2f) << seen;
  EXPECT_GT(rest, kSpeedTau * std::log(speed) * 0.7f) << seen;

  // The hunt: the robot closed in on the idle ship along a path of its own and hit it.
  const size_t at = seen.find("hunt start ");
  ASSERT_NE(at, std::string::npos) << seen;
  std::istringstream in(seen.substr(at));
  std::string word;
  float start = 0, nearest = 0, idle = 0;
  int path = 0, hit = 0;
  in >> word >> word >> start >> word >> nearest >> word >> path >> word >> hit >> word >> idle;
  EXPECT_GE(idle, 10.0f) << seen;
  EXPECT_LT(nearest, start - 5) << "the robot closed in\n" << seen;
  EXPECT_EQ(path, 1) << "along a path of its own\n" << seen;
  EXPECT_EQ(hit, 1) << "its bolts met the ship\n" << seen;
  // The exit reached with the robot alive: the level went on, told why.
  EXPECT_NE(seen.find("waited in the exit: robot alive, exit goal 0, sequencer 4\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("early exit message\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("level won"), std::string::npos) << seen;
  std::printf("The robot closed in from %.1f to %.1f feet; the hunt's pictures: %s\n", start, nearest,
              pictures.c_str());
}

}  // namespace
