// Saving and restoring by keys in the game as a player plays it: the game main in a forked child on
// a copy of the build's kit, driven only by key events pushed through SDL. The run flies the ship
// down the corridor, stops, saves with Alt+F2 (Enter on the first slot, a typed description,
// Enter), flies back towards the start, then opens the load dialog with Alt+F3 and takes the first
// slot with Enter: the ship comes back where it was saved. Pictures of the description being typed
// over the save dialog and of the restored view ("Game loaded.") for a person to look at, in
// <build>/kit_save_play/.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "game/cinematic.h"
#include "game/game_main.h"
#include "objects/object.h"
#include "platform/application.h"
#include "player/player.h"
#include "savegame/gamesave.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/ui_harness.h"
#include "tools/kit.h"
#include "tools/tests/kit_game_run.h"
#include "tools/tests/kit_log_check.h"
#include "ui/newui_sheet.h"
#include "ui/ui_edit.h"
#include "ui/ui_system.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPictures = fs::path(KS_BINARY_DIR) / "kit_save_play";
constexpr const char* kDescription = "corridor";

std::string g_notes;
void Note(const std::string& line) { kit_run::Note(g_notes, line); }

void Press(SDL_Keycode sym) {
  ks_test::PushKey(sym, true);
  ks_test::PushKey(sym, false);
}

// Alt held over the key, as a player presses it.
void PressAlted(SDL_Keycode sym) {
  ks_test::PushKey(SDLK_LALT, true);
  Press(sym);
  ks_test::PushKey(SDLK_LALT, false);
}

void Picture(const char* name) {
  if (kit_run::SavePicture(kPictures / name)) Note(std::string("picture ") + name);
}

std::string Position() {
  char text[96];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", Player_object->pos.x, Player_object->pos.y, Player_object->pos.z);
  return text;
}

float Speed() { return std::sqrt(Player_object->phys.velocity * Player_object->phys.velocity); }

// ---- The dialogs: their UI loops run no game frames; their input comes from the deferred work
// every UI frame runs, one action a frame, each waiting on what the dialog shows.

int g_ui_step = 0, g_ui_frames = 0;

// The window on top while the game ran, before the key that opens a dialog.
UIWindow* g_game_top = nullptr;
// The dialog's window, once it is on top (the handler also runs between game frames).
bool DialogOnTop() {
  UIWindow* top = ui_GetTopWindow();
  return top && top != g_game_top && dynamic_cast<newuiTiledWindow*>(top);
}

// The save dialog: Enter on the first slot (it has the focus), the description typed into the
// edit dialog, Enter.
void SaveStep() {
  g_ui_frames = DialogOnTop() || UIEdit::GetActiveEdit() ? g_ui_frames + 1 : 0;
  switch (g_ui_step) {
    case 0:
      if (g_ui_frames < 10) return;
      Press(SDLK_RETURN);
      break;
    case 1:
      if (!UIEdit::GetActiveEdit()) return;
      for (const char c : std::string(kDescription)) Press(static_cast<SDL_Keycode>(c));
      break;
    case 2:
      if (!UIEdit::GetActiveEdit() || g_ui_frames < 30) return;
      Picture("1-description.png");
      Press(SDLK_RETURN);
      break;
    default: return;
  }
  g_ui_step++;
  g_ui_frames = 0;
}
void SaveDriver(bool active) {
  SaveStep();
  GameDeferHandler(active);
}

// The load dialog: once it has shown the first slot's picture, Enter takes that slot.
void LoadDriver(bool active) {
  g_ui_frames = DialogOnTop() ? g_ui_frames + 1 : 0;
  if (g_ui_step == 0 && g_ui_frames >= 10) {
    Press(SDLK_RETURN);
    g_ui_step++;
  }
  GameDeferHandler(active);
}

// ---- The game frames of the run.

int g_frames = 0, g_stage = 0;
bool g_thrust = false;
float g_saved_x = 0;

void PlayFrame() {
  if (!Player_object) return;
  g_frames++;
  switch (g_stage) {
    case 0:  // the level's first frames, then thrust down the corridor
      if (g_frames < 10) return;
      Note("started at " + Position());
      ks_test::PushKey(SDLK_a, true);
      g_thrust = true;
      g_stage++;
      return;
    case 1:  // well into the corridor: let go and coast to rest
      if (Player_object->pos.x < 50) return;
      ks_test::PushKey(SDLK_a, false);
      g_thrust = false;
      g_stage++;
      return;
    case 2:
      if (Speed() > 0.05f) return;
      Note("saved at " + Position());
      g_saved_x = Player_object->pos.x;
      g_game_top = ui_GetTopWindow();
      App->set_defer_handler(SaveDriver);
      PressAlted(SDLK_F2);
      g_stage++;
      return;
    case 3: {  // back in the game once the dialog is gone
      char path[SAVE_PATH_LEN];
      if (g_ui_step < 3 || DialogOnTop() || !SaveGameSlotPath(0, path, sizeof path)) return;
      App->set_defer_handler(GameDeferHandler);
      char description[SAVE_DESCRIPTION_LEN] = {};
      if (GetSaveGameInfo(path, description, nullptr)) Note(std::string("slot 0 holds ") + description);
      Note("now at " + Position());
      // Reverse thrust back towards the start room, away from where the game was saved.
      ks_test::PushKey(SDLK_z, true);
      g_stage++;
      return;
    }
    case 4:
      if (Player_object->pos.x > g_saved_x - 20) return;
      ks_test::PushKey(SDLK_z, false);
      Note("flew back to " + Position());
      g_ui_step = 0;
      g_ui_frames = 0;
      g_game_top = ui_GetTopWindow();
      App->set_defer_handler(LoadDriver);
      PressAlted(SDLK_F3);
      g_stage++;
      g_frames = 0;
      return;
    case 5:  // the restored level's frames: a few, so that the view is drawn
      if (g_ui_step < 1 || DialogOnTop()) return;
      App->set_defer_handler(GameDeferHandler);
      g_stage++;
      g_frames = 0;
      return;
    case 6:
      if (g_frames < 5) return;
      Note("restored at " + Position());
      g_stage++;
      return;
    default: return;
  }
}

// The restored view, drawn before it is shown.
void PlayDraw() {
  if (g_stage == 7) {
    Picture("2-restored.png");
    _exit(0);
  }
}

// The three numbers after a note's text.
bool ReadPosition(const std::string& notes, const std::string& key, vector* pos) {
  const size_t at = notes.find(key + " ");
  if (at == std::string::npos) return false;
  std::istringstream in(notes.substr(at + key.size() + 1));
  return static_cast<bool>(in >> pos->x >> pos->y >> pos->z);
}

TEST(KitSavePlay, AltF2SavesInTheCorridorAndAltF3BringsTheShipBackThere) {
  ks_test::TempDir home{"ks-kit-saveplay"};
  const std::string kit = kit_run::CopyKit(home);
  // Nobody pages through the briefing here: the training without it.
  ks_kit::WriteTrainingWithoutBriefing(kit);
  std::error_code ec;
  fs::remove_all(kPictures, ec);
  fs::create_directories(kPictures);
  g_notes = home.file("notes.txt");

  static const cinematic_calls run{PlayFrame, PlayDraw};
  const ks_test::ChildResult played = kit_run::RunGame(home, kit, "training.mnk", &run, true);
  const std::string notes = ks_test::file_exists(g_notes) ? ks_test::read_file(g_notes) : "";
  ASSERT_EQ(played.exit_code, 0) << notes << played.err;
  EXPECT_NE(notes.find(std::string("slot 0 holds ") + kDescription), std::string::npos) << notes;
  vector started{}, at_save{}, after_save{}, flown{}, restored{};
  ASSERT_TRUE(ReadPosition(notes, "started at", &started)) << notes;
  ASSERT_TRUE(ReadPosition(notes, "saved at", &at_save)) << notes;
  ASSERT_TRUE(ReadPosition(notes, "now at", &after_save)) << notes;
  EXPECT_LT(started.x, 30) << "the game starts in the start room";
  EXPECT_GT(at_save.x, 50) << "down the corridor";
  EXPECT_TRUE(fs::exists(fs::path(kit) / "savegame" / "saveg000"));
  ASSERT_TRUE(ReadPosition(notes, "flew back to", &flown)) << notes;
  ASSERT_TRUE(ReadPosition(notes, "restored at", &restored)) << notes;
  EXPECT_LT(flown.x, at_save.x - 19) << notes;
  EXPECT_NEAR(restored.x, at_save.x, 1.0f) << notes;
  EXPECT_NEAR(restored.z, at_save.z, 1.0f) << notes;
  for (const char* picture : {"1-description.png", "2-restored.png"})
    EXPECT_NE(notes.find(std::string("picture ") + picture), std::string::npos) << notes;
  EXPECT_EQ(ks_kit_log::Faults(played.out + played.err, kit), "");
  std::printf("The save and restore pictures: %s\n", kPictures.c_str());
}

}  // namespace
