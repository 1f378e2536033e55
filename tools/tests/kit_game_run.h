// The game main run as a player starts it, in a forked child of a kit test program: the launch
// arguments a kit run needs, the child with the offscreen environment and the frame observers, the
// notes the child leaves for the parent and its pictures.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/screen_image.h"
#include "game/cinematic.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "render/renderer.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace kit_run {

// A copy of the build's kit in the run's home ("kit"), its path.
inline std::string CopyKit(const ks_test::TempDir& home) {
  const std::string kit = home.file("kit");
  std::filesystem::copy(std::filesystem::path(KS_BINARY_DIR) / "kit", kit, std::filesystem::copy_options::recursive);
  return kit;
}

// A mission of the kit from its first level, without the start-up movies, in a window; the
// program ends once the level is won.
inline std::vector<std::string> LaunchArgs(const std::string& kit, const char* mission) {
  return {"-setdir", kit, "-mission", mission, "-doonelevel", "-nointro", "-windowed"};
}

// The game main in a forked child on the kit copy, its frames watched through calls; an alarm ends a
// run that hangs. With message_boxes the stock dialogs are shown (a run that answers them), else
// only logged.
inline ks_test::ChildResult RunGame(const ks_test::TempDir& home, const std::string& kit, const char* mission,
                                    const cinematic_calls* calls, bool message_boxes = false) {
  return ks_test::run_in_child([&] {
    alarm(60);
    for (const auto& [name, value] : ks_test::offscreen_game_env(home.path())) setenv(name.c_str(), value.c_str(), 1);
    if (message_boxes) unsetenv("KS_NO_MESSAGEBOX");
    CinematicInstallTestCalls(calls);
    std::string line;
    for (const std::string& a : LaunchArgs(kit, mission)) line += (line.empty() ? "" : " ") + a;
    WinMain(line.c_str());
  });
}

// A line appended to the notes file the parent reads.
inline void Note(const std::string& file, const std::string& line) {
  if (FILE* f = std::fopen(file.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// The frame buffer as a PNG, opaque for a person (windows and dialogs leave alpha 0 where they clear).
inline bool SavePicture(const std::filesystem::path& path) {
  screen_image* image = rend_CaptureScreen();
  if (!image) return false;
  for (int i = 0; i < image->width * image->height; i++) image->pixels[i * 4 + 3] = 255;
  const bool saved = screen_image_SavePNG(image, path.c_str());
  delete image;
  return saved;
}

}  // namespace kit_run
