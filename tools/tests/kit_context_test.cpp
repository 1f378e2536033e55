// The level start keeps the OpenGL context the menus drew with: the game main runs the kit's
// training level in a forked child (offscreen Mesa, SDL's dummy audio). The main menu sees the
// context and the shaders built for the menus; the level's third frame, drawn, sees the same
// context, no context made since, every program built exactly once in the run, and the start room
// on the screen.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "files/screen_image.h"
#include "game/cinematic.h"
#include "menus/menus.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "render/renderer.h"
#include "tests/support/process.h"
#include "tests/support/render_probe.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/tests/kit_launch.h"

namespace {

namespace fs = std::filesystem;

std::string g_notes_file;
void Note(const std::string& line) {
  if (FILE* f = std::fopen(g_notes_file.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

using ks_test::gl_snapshot;
gl_snapshot Snapshot() { return ks_test::GlSnapshot(); }

gl_snapshot g_at_menu;
bool g_menu_seen = false;
int g_frames_drawn = 0;

bool MainMenuSnapshot() {
  g_at_menu = Snapshot();
  g_menu_seen = true;
  Note("menu contexts " + std::to_string(g_at_menu.contexts_created) + " compiles " +
       std::to_string(g_at_menu.shader_compiles) + " programs " + std::to_string(g_at_menu.programs_built));
  return ks_kit_launch::MainMenuPressingKeys();
}

// The share of the frame that is not black, in percent.
int LitPercent() {
  screen_image* image = rend_CaptureScreen();
  if (!image) return -1;
  const size_t pixels = static_cast<size_t>(image->width) * image->height;
  size_t lit = 0;
  for (size_t i = 0; i < pixels; i++) {
    const uint8_t* p = image->pixels + i * 4;
    lit += p[0] + p[1] + p[2] > 30;
  }
  delete image;
  return pixels ? static_cast<int>(lit * 100 / pixels) : -1;
}

// Drawn, before it is shown.
void CheckFrame() {
  if (++g_frames_drawn < 3) return;
  const gl_snapshot now = Snapshot();
  Note(std::string("menu seen ") + (g_menu_seen ? "yes" : "no"));
  Note(std::string("same context ") + (now.context == g_at_menu.context ? "yes" : "no"));
  Note(std::string("current context ") + (SDL_GL_GetCurrentContext() == now.context ? "yes" : "no"));
  Note(std::string("same base program ") + (now.base_program == g_at_menu.base_program ? "yes" : "no"));
  Note("level contexts " + std::to_string(now.contexts_created) + " compiles " + std::to_string(now.shader_compiles) +
       " programs " + std::to_string(now.programs_built));
  Note("lit " + std::to_string(LitPercent()));
  std::fflush(stdout);
  _exit(0);
}

std::string Field(const std::string& notes, const std::string& key) {
  const size_t at = notes.find(key + " ");
  if (at == std::string::npos) return "";
  const size_t from = at + key.size() + 1;
  return notes.substr(from, notes.find_first_of(" \n", from) - from);
}

TEST(KitContext, TheLevelStartKeepsTheMenusContextAndShaders) {
  ks_test::TempDir home{"ks-kit-context"};
  const std::string kit = home.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  ks_kit_launch::WriteKitPilot(kit);
  // Nobody reads the training briefing here: the training without it starts the level at once.
  ks_kit::WriteTrainingWithoutBriefing(kit);
  g_notes_file = home.file("notes.txt");

  const ks_test::ChildResult r = ks_test::run_in_child([&] {
    alarm(120);
    for (const auto& [name, value] : ks_test::offscreen_game_env(home.path())) setenv(name.c_str(), value.c_str(), 1);
    static const cinematic_calls calls{nullptr, CheckFrame};
    CinematicInstallTestCalls(&calls);
    static const menus_calls menu{MainMenuSnapshot, nullptr, nullptr};
    MenusInstallTestCalls(&menu);
    WinMain(ks_kit_launch::CommandLine(ks_kit_launch::MenuArgs(kit, {"-doonelevel", "-windowed"})).c_str());
  });
  const std::string notes = ks_test::file_exists(g_notes_file) ? ks_test::read_file(g_notes_file) : "";
  ASSERT_EQ(r.exit_code, 0) << notes << r.out << r.err;
  ASSERT_EQ(Field(notes, "menu seen"), "yes") << notes;
  // The menus' set-up made the one context; the level start (a new depth) set the mode up again
  // without another.
  EXPECT_EQ(Field(notes, "menu contexts"), "1") << notes;
  EXPECT_EQ(Field(notes, "level contexts"), "1") << notes;
  EXPECT_EQ(Field(notes, "same context"), "yes") << notes;
  EXPECT_EQ(Field(notes, "current context"), "yes") << notes;
  EXPECT_EQ(Field(notes, "same base program"), "yes") << notes;
  EXPECT_NE(r.out.find("Setting up opengl mode!"), r.out.rfind("Setting up opengl mode!"))
      << "the level start sets the mode up again\n"
      << r.out;
  // Each program the run built was compiled once (two shaders each): the menus' ones were not
  // built again, and the level built only the state variants it newly needed.
  const std::string menu_programs = Field(notes, "programs"), compiles = Field(notes, "compiles");
  ASSERT_FALSE(menu_programs.empty() || compiles.empty()) << notes;
  EXPECT_EQ(std::stoi(compiles), 2 * std::stoi(menu_programs)) << "at the menu\n" << notes;
  const size_t level_at = notes.find("level contexts");
  ASSERT_NE(level_at, std::string::npos) << notes;
  const std::string level = notes.substr(level_at);
  EXPECT_EQ(std::stoi(Field(level, "compiles")), 2 * std::stoi(Field(level, "programs"))) << notes;
  // The level draws: the start room's lit walls fill the screen.
  EXPECT_GT(std::stoi(Field(notes, "lit")), 50) << notes;
}

}  // namespace
