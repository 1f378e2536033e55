// Fuzz target of the game's settings reader: the input is the settings file; the game reads its
// settings from it, the values must stay within their ranges, and what it saves must load again
// to the same values.
#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/game_detail.h"
#include "game/game_settings.h"
#include "menus/detail.h"
#include "platform/appdatabase.h"
#include "gamesound/hlsound.h"
#include "sound/music.h"
#include "tests/fuzz/fuzz_input.h"
#include "render/view_globals.h"

namespace {

// The settings file's path below the work directory, which becomes the data directory.
const std::string& settings_path() {
  static const std::string path = [] {
    setenv("XDG_DATA_HOME", ks_fuzz::work_dir().c_str(), 1);
    char* pref = SDL_GetPrefPath(PREF_ORGANISATION, PREF_APPLICATION);
    std::string p = std::string(pref ? pref : "") + REGISTRY_FILE_NAME;
    SDL_free(pref);
    return p;
  }();
  return path;
}

void check_ranges() {
  const detail_settings& d = Detail_settings;
  if (Game_video_resolution < 0 || Game_video_resolution >= N_SCREEN_RESOLUTIONS) abort();
  if (!(Game_settings.ff_gain >= 0.0f && Game_settings.ff_gain <= 1.0f)) abort();
  if (d.object_complexity > 2) abort();
  if (Sound_system.GetLLSoundQuantity() < 1 || Sound_system.GetLLSoundQuantity() > 40) abort();
  for (float f : {d.terrain_render_distance, d.pixel_error, Game_preferred_state.gamma, Sound_system.GetMasterVolume(),
                  KSMusicGetVolume()})
    if (!std::isfinite(f)) abort();
  if (!memchr(Game_settings.default_pilot, 0, sizeof Game_settings.default_pilot)) abort();
  if (!memchr(Game_settings.sound_card_name, 0, sizeof Game_settings.sound_card_name)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = settings_path();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ks_fuzz::write_input("in.reg", data, size);
  std::filesystem::copy_file(ks_fuzz::work_dir() + "/in.reg", path, std::filesystem::copy_options::overwrite_existing);
  Game_settings = game_settings{};
  float distance, pixel_error, gamma;
  int resolution;
  {
    vkKSLnxDatabase db;
    LoadGameSettings();
    check_ranges();
    // What is saved loads again to the same values (the preset as the options menu stores it).
    Database->write("PredefDetailSetting", Predef_detail_setting);
    SaveGameSettings();
    distance = Detail_settings.terrain_render_distance;
    pixel_error = Detail_settings.pixel_error;
    gamma = Game_preferred_state.gamma;
    resolution = Game_video_resolution;
  }
  {
    vkKSLnxDatabase db;
    LoadGameSettings();
    check_ranges();
    if (Game_video_resolution != resolution) abort();
    // Floats go through "%f" text: six decimals.
    if (std::fabs(Detail_settings.pixel_error - pixel_error) > 1e-5f * (1 + std::fabs(pixel_error))) abort();
    if (std::fabs(Game_preferred_state.gamma - gamma) > 1e-5f * (1 + std::fabs(gamma))) abort();
    if (std::fabs(Detail_settings.terrain_render_distance - distance) > 2e-5f * (16 + std::fabs(distance))) abort();
  }
  return 0;
}
