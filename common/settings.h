// The game settings record: the settings that no subsystem keeps as its own state, which the sound
// system, the view and the game read. game/ reads and writes them (game/game_settings.h); the record
// and the one live copy sit here so that the tiers below the game can read it.
#pragma once

#include <cstdint>

// Sizes of the text settings with their NUL.
constexpr int SOUND_CARD_NAME_SIZE = 256;
constexpr int DEFAULT_PILOT_SIZE = 260;

// The settings that no subsystem keeps as its own state.
struct game_settings {
  int32_t bit_depth = 16;                           // "RS_bitdepth"
  int32_t color_model = 0;                          // "RS_color_model": read and written back only
  int32_t light = 0;                                // "RS_light": read and written back only
  int8_t texture_quality = 0;                       // "RS_texture_quality": read and written back only
  int32_t missile_view = 0;                         // "MissileView"
  int8_t sound_mixer = 0;                           // "SoundMixer": read only
  int8_t sound_quality = 0;                         // "SoundQuality"
  char sound_card_name[SOUND_CARD_NAME_SIZE] = "";  // "SoundcardName": read only
  bool joystick_ff = true;                          // "EnableJoystickFF"
  bool ff_auto_center = true;                       // "ForceFeedbackAutoCenter"
  float ff_gain = 1.0f;                             // "ForceFeedbackGain" / 100, 0 to 1
  bool powerup_voices = true;                       // "VoicePowerup"
  bool all_voices = true;                           // "VoiceAll"
  char default_pilot[DEFAULT_PILOT_SIZE] = "";      // "Default_pilot": the default pilot's file name
  bool motion_blur = true;                          // off with "-nomotionblur"; not stored
  bool sparkles = true;                             // off with "-nosparkles"; not stored
};

// The program's settings of the record above.
extern game_settings Game_settings;
