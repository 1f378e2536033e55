// The game's settings; see game_settings.h.
#include "game/game_settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/game_detail.h"
#include "common/game_render.h"
#include "menus/detail.h"
#include "physics/physics.h"
#include "platform/appdatabase.h"
#include "platform/args.h"
#include "gamesound/hlsound.h"
#include "sound/music.h"
#include "render/view_globals.h"

namespace {

// Size of the text a float is read from.
constexpr int FLOAT_TEXT_SIZE = 256;

// Reads a float stored as text; false (target unchanged) when the key is missing or its text is
// not a finite number.
bool read_float(const char* key, float* value) {
  char text[FLOAT_TEXT_SIZE] = "";
  // Passed by address: it tells the read how many bytes the buffer holds.
  int len = sizeof text;
  if (!Database->read(key, text, &len)) return false;
  char* end = nullptr;
  double d = strtod(text, &end);
  // end == text means no number was found, as with "abc"; "1.5x" still reads as 1.5. The size
  // limit, just under the largest float, keeps the cast below in range, so 1e39 is refused.
  if (end == text || !std::isfinite(d) || std::fabs(d) > 3.0e38) return false;
  *value = static_cast<float>(d);
  return true;
}

// Reads a one-byte value into a switch: any non-zero byte turns it on.
void read_byte_switch(const char* key, bool* value) {
  // Read into a byte first, because a bool must not hold a value other than 0 or 1.
  uint8_t byte = 0;
  if (Database->read(key, &byte, 1)) *value = byte != 0;
}

// The read's result is dropped, so callers put a usable value into the target beforehand.
void read_int(const char* key, int32_t* value) { Database->read(key, value, 4); }

void write_float(const char* key, float value) {
  char text[FLOAT_TEXT_SIZE];
  // "%f" gives six decimals: 1.5 becomes "1.500000", so n is 8 and 9 bytes are written with the
  // terminator. Even the largest float has only 39 digits before the point and fits.
  int n = snprintf(text, sizeof text, "%f", static_cast<double>(value));
  Database->write(key, text, n + 1);
}

void write_bool(const char* key, bool value) { Database->write(key, value ? 1 : 0); }

// Must run before read_keys, which overwrites only what it finds and relies on these values for
// the rest. The volumes and the sound count go straight to the sound and music code, which keeps
// them.
void set_defaults() {
  detail_settings& d = Detail_settings;
  d.specular_mapping = false;
  d.dynamic_lighting = true;
  d.fast_headlight = true;
  d.mirrored_surfaces = true;
  d.scorch_marks = true;
  d.weapon_coronas = true;
  Game_preferred_state.mipping = 1;
  Game_preferred_state.filtering = 1;
  Game_preferred_state.bit_depth = 16;
  Game_settings.bit_depth = 16;
  TerrLeveling = 2;
  RoomLeveling = 2;
  Game_preferred_state.gamma = 1.5f;
  Preferred_renderer = 2;
  Sound_system.SetLLSoundQuantity(30);
  KSMusicSetVolume(0.5f);
  d.pixel_error = 8.0f;
  Sound_system.SetMasterVolume(1.0f);
  d.terrain_render_distance = 1120.0f;
  Game_settings.joystick_ff = true;
  Game_settings.ff_auto_center = true;
  Game_video_resolution = 1;
  // Zero sides mean that no custom size has been chosen; SaveGameSettings then writes none.
  Chosen_custom_resolution = {0, 0};
  Game_settings.powerup_voices = true;
  Game_settings.all_voices = true;
  Game_settings.missile_view = 0;
  Game_preferred_state.vsync_on = 1;
  d.fog = d.coronas = d.procedurals = d.powerup_halos = true;
  d.object_complexity = 1;
  Game_settings.ff_gain = 1.0f;
  Game_settings.sound_mixer = 0;
  Game_settings.sound_quality = 0;
}

void read_keys() {
  detail_settings& d = Detail_settings;
  // Left without a value because it is used only after a read_float that succeeded and so has set
  // it.
  float f;
  read_float("RS_gamma", &Game_preferred_state.gamma);
  if (read_float("SND_mastervol", &f)) Sound_system.SetMasterVolume(f);
  if (read_float("MUS_mastervol", &f)) KSMusicSetVolume(f);
  read_float("RS_pixelerror", &d.pixel_error);
  // Stored in units of 16: the default distance of 1120 is written as 70 and multiplied back here.
  if (read_float("RS_terraindist", &f)) d.terrain_render_distance = f * 16.0f;
  read_byte_switch("Dynamic_Lighting", &d.dynamic_lighting);
  Database->read("TerrLeveling", &TerrLeveling, 1);
  Database->read("RoomLeveling", &RoomLeveling, 1);
  Database->read("Specmapping", &d.specular_mapping);
  read_int("RS_bitdepth", &Game_settings.bit_depth);
  // Goes through a local so that an index outside the resolution table never reaches the global.
  int32_t resolution = Game_video_resolution;
  read_int("RS_resolution", &resolution);
  Game_video_resolution = (resolution >= 0 && resolution < N_SCREEN_RESOLUTIONS) ? resolution : 1;
  // The custom size chosen in Options, Video; a file without it (or with a side out of range)
  // keeps entry 7 as it was. A side below the smallest listed size's is no size to play at (a
  // level drawn at 1 x 1 is black): the page never offers one, so such a value is ignored.
  int32_t custom_w = 0, custom_h = 0;
  read_int("RS_custom_width", &custom_w);
  read_int("RS_custom_height", &custom_h);
  const tVideoResolution& smallest = Screen_resolutions[0];
  // Both sides must pass or the pair is ignored. The upper limit matches the 16-bit fields: 70000
  // would otherwise be cut to 4464 by the casts below.
  if (custom_w >= smallest.width && custom_w <= 0xFFFF && custom_h >= smallest.height && custom_h <= 0xFFFF) {
    Chosen_custom_resolution = {static_cast<uint16_t>(custom_w), static_cast<uint16_t>(custom_h)};
    // The last table entry is the custom one, so an index pointing there now gives this size.
    Screen_resolutions[N_SCREEN_RESOLUTIONS - 1] = Chosen_custom_resolution;
  }
  Database->read("RS_bilear", &Game_preferred_state.filtering, 1);
  Database->read("RS_mipping", &Game_preferred_state.mipping, 1);
  read_int("RS_color_model", &Game_settings.color_model);
  read_int("RS_light", &Game_settings.light);
  Database->read("RS_texture_quality", &Game_settings.texture_quality, 1);
  Database->read("EnableJoystickFF", &Game_settings.joystick_ff);
  Database->read("ForceFeedbackAutoCenter", &Game_settings.ff_auto_center);
  uint8_t gain = 0;
  // The gain is stored as a percentage: 75 gives 0.75, and 150 is held to 100 and gives 1.0.
  if (Database->read("ForceFeedbackGain", &gain, 1)) Game_settings.ff_gain = (gain > 100 ? 100 : gain) / 100.0f;
  read_int("PreferredRenderer", &Preferred_renderer);
  read_int("MissileView", &Game_settings.missile_view);
  Database->read("FastHeadlight", &d.fast_headlight);
  Database->read("MirrorSurfaces", &d.mirrored_surfaces);
  uint8_t vsync = 0;
  if (Database->read("RS_vsync", &vsync, 1)) Game_preferred_state.vsync_on = vsync;
  Database->read("VoicePowerup", &Game_settings.powerup_voices);
  Database->read("VoiceAll", &Game_settings.all_voices);
  Database->read("DetailScorchMarks", &d.scorch_marks);
  Database->read("DetailWeaponCoronas", &d.weapon_coronas);
  Database->read("DetailFog", &d.fog);
  Database->read("DetailCoronas", &d.coronas);
  Database->read("DetailProcedurals", &d.procedurals);
  // Shared by the reads below; each one uses it only when its own read succeeded.
  int32_t value = 0;
  if (Database->read("DetailObjectComp", &value, 4)) {
    // Only the low byte counts: 2 stays 2, 3 falls back to 1, and 256 has a low byte of 0 and
    // gives 0.
    uint8_t low = static_cast<uint8_t>(value);
    d.object_complexity = low > 2 ? 1 : low;
  }
  Database->read("DetailPowerupHalos", &d.powerup_halos);
  if (Database->read("SoundMixer", &value, 4)) Game_settings.sound_mixer = static_cast<int8_t>(value);
  if (Database->read("SoundQuality", &value, 4)) Game_settings.sound_quality = static_cast<int8_t>(value);
  // A count below 1 is ignored, which leaves the default of 30 in force.
  if (Database->read("SoundQuantity", &value, 4) && value >= 1) Sound_system.SetLLSoundQuantity(value);
  // Emptied first, so a name from before this call cannot remain when the key is missing.
  Game_settings.sound_card_name[0] = '\0';
  int len = SOUND_CARD_NAME_SIZE;
  Database->read("SoundcardName", Game_settings.sound_card_name, &len);
  // Set again because the read above received len by address and may have changed it.
  len = DEFAULT_PILOT_SIZE;
  Database->read("Default_pilot", Game_settings.default_pilot, &len);
}

// A size option's value when it is a usable 16-bit size, else 0.
uint16_t size_option(int index) {
  // strtol stops at the first character that is not a digit, so "800x600" gives 800, while "abc"
  // gives 0 and is refused.
  long v = strtol(GetArgValue(index), nullptr, 10);
  return (v >= 1 && v <= 0xFFFF) ? static_cast<uint16_t>(v) : 0;
}

// Runs last in LoadGameSettings, so an option on the command line wins over the stored value and
// the detail preset.
void apply_options() {
  if (FindArg("-vsync")) Game_preferred_state.vsync_on = 1;
  // Edits the table's custom entry in place. Chosen_custom_resolution is not touched, so
  // SaveGameSettings does not store a size given here.
  tVideoResolution& custom = Screen_resolutions[N_SCREEN_RESOLUTIONS - 1];
  // Width and height are handled apart: giving only one selects the custom entry and keeps its
  // other side as it was.
  if (int i = FindArg("-Width")) {
    if (uint16_t w = size_option(i)) {
      custom.width = w;
      Game_video_resolution = N_SCREEN_RESOLUTIONS - 1;
    }
  }
  if (int i = FindArg("-Height")) {
    if (uint16_t h = size_option(i)) {
      custom.height = h;
      Game_video_resolution = N_SCREEN_RESOLUTIONS - 1;
    }
  }
  // Assigned in both cases, so these two switches depend on the command line alone and not on the
  // database.
  Game_settings.motion_blur = !FindArg("-nomotionblur");
  Game_settings.sparkles = !FindArg("-nosparkles");
}

}  // namespace

void LoadGameSettings() {
  set_defaults();
  // Stands when there is no database or no stored preset.
  int32_t preset = 1;
  if (Database) {
    read_keys();
    Database->read("PredefDetailSetting", &preset, 4);
  }
  // Follows read_keys, so whatever the preset sets replaces the value stored for it.
  ApplyDetailPreset(preset);
  apply_options();
}

void SaveGameSettings() {
  if (!Database) return;
  const detail_settings& d = Detail_settings;
  write_float("RS_gamma", Game_preferred_state.gamma);
  write_float("SND_mastervol", Sound_system.GetMasterVolume());
  write_float("MUS_mastervol", KSMusicGetVolume());
  write_float("RS_pixelerror", d.pixel_error);
  // The inverse of the factor in read_keys; the two must change together.
  write_float("RS_terraindist", d.terrain_render_distance / 16.0f);
  write_bool("Dynamic_Lighting", d.dynamic_lighting);
  Database->write("TerrLeveling", TerrLeveling);
  Database->write("RoomLeveling", RoomLeveling);
  write_bool("Specmapping", d.specular_mapping);
  write_bool("FastHeadlight", d.fast_headlight);
  write_bool("MirrorSurfaces", d.mirrored_surfaces);
  Database->write("MissileView", Game_settings.missile_view);
  Database->write("RS_vsync", Game_preferred_state.vsync_on);
  write_bool("DetailScorchMarks", d.scorch_marks);
  write_bool("DetailWeaponCoronas", d.weapon_coronas);
  write_bool("DetailFog", d.fog);
  write_bool("DetailCoronas", d.coronas);
  write_bool("DetailProcedurals", d.procedurals);
  Database->write("DetailObjectComp", d.object_complexity);
  write_bool("DetailPowerupHalos", d.powerup_halos);
  Database->write("RS_resolution", Game_video_resolution);
  // With either side zero, both keys are left as they are in the database.
  if (Chosen_custom_resolution.width && Chosen_custom_resolution.height) {
    Database->write("RS_custom_width", Chosen_custom_resolution.width);
    Database->write("RS_custom_height", Chosen_custom_resolution.height);
  }
  Database->write("RS_bitdepth", Game_settings.bit_depth);
  Database->write("RS_bilear", Game_preferred_state.filtering);
  Database->write("RS_mipping", Game_preferred_state.mipping);
  Database->write("RS_color_model", Game_settings.color_model);
  Database->write("RS_light", Game_settings.light);
  Database->write("RS_texture_quality", Game_settings.texture_quality);
  write_bool("VoicePowerup", Game_settings.powerup_voices);
  write_bool("VoiceAll", Game_settings.all_voices);
  write_bool("EnableJoystickFF", Game_settings.joystick_ff);
  write_bool("ForceFeedbackAutoCenter", Game_settings.ff_auto_center);
  // A reference, so the limits below correct the live setting as well as the written value.
  float& gain = Game_settings.ff_gain;
  // Written as a negated test so that a NaN, which fails every comparison, also becomes 0.
  if (!(gain >= 0.0f)) gain = 0.0f;
  if (gain > 1.0f) gain = 1.0f;
  // Adding 0.5 rounds to the nearest percent: 0.756 gives 76.1 and is stored as 76, where plain
  // truncation would store 75. After the limits above the result is 0 to 100, so the mask changes
  // nothing.
  Database->write("ForceFeedbackGain", static_cast<int>(gain * 100.0f + 0.5f) & 0xFF);
  Database->write("SoundQuality", Game_settings.sound_quality);
  Database->write("SoundQuantity", Sound_system.GetLLSoundQuantity());
  const char* pilot_name = Game_settings.default_pilot[0] ? Game_settings.default_pilot : " ";
  // The extra byte is the terminator; with an empty name the space and its terminator make 2
  // bytes.
  Database->write("Default_pilot", pilot_name, static_cast<int>(strlen(pilot_name)) + 1);
}
