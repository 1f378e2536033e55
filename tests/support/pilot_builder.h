// Pilot files of any version assembled byte by byte from a plain field list, written apart from
// the game's own pilot writer so that tests can check that writer and the readers against it.
// Every count has an override, so hostile files (negative, absurd, surplus counts) are one field
// away. Free of the test framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ks_test {

struct PilotMission {
  uint8_t highest_level = 0;
  uint8_t finished = 0;
  std::string name;
  int32_t num_restores = 0;      // from version 34
  int32_t num_saves = 0;         // from version 34
  int32_t ship_permissions = 0;  // from version 42
};

struct PilotBindingRecord {
  int32_t id = 0;
  int32_t type[2] = {0, 0};
  uint32_t value = 0;
  uint8_t flags[2] = {0, 0};
};

// One field per item of the file. A count of -1 writes the size of its list; any other value is
// written as it is (the list is written whatever the count says).
struct PilotFields {
  int32_t version = 43;
  std::string name = "Ace";
  std::string ship = "Zede-DI";
  std::string logo;
  std::string audio[4];  // 3 and 4 from version 34
  uint16_t picture_id = 0xFFFF;
  uint8_t difficulty = 1;
  uint8_t profanity_filter = 1;  // from version 35
  uint8_t audiotaunts = 0;       // from version 40
  uint8_t hud_mode = 2;
  uint16_t hud_stat = 0;
  uint16_t hud_graphical_stat = 0x3FFE;
  int32_t window_w = 640;
  int32_t window_h = 480;
  uint8_t rear_view[2] = {0, 0};  // from version 43
  std::vector<PilotMission> missions;
  int64_t mission_count = -1;
  std::vector<std::string> macros = std::vector<std::string>(8);
  int macro_count = -1;
  std::vector<uint16_t> primary_order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};  // from version 33
  std::vector<uint16_t> secondary_order = {10, 11, 12, 13, 14, 15, 0x8010, 17, 18, 19};
  int primary_count = -1;
  int secondary_count = -1;
  std::vector<uint8_t> options = {0, 1, 1};  // as stored: option_flags [1], [0], [2]; from version 36
  int option_count = -1;
  bool has_guidebot = true;  // from version 38
  std::string guidebot = "GB";
  uint8_t read_controller = 3;
  std::vector<PilotBindingRecord> bindings;
  int binding_count = -1;
  std::vector<float> mouse_sensitivity = {1.0f, 1.0f};
  int mouse_count = -1;
  std::vector<float> joy_sensitivity = std::vector<float>(6, 1.0f);
  int joy_count = -1;
  float deadzone = 0.35f;         // from version 41
  uint8_t controller_choice = 0;  // from version 37

  // Version 18 only: the two skipped numbers and the old mission list (byte, byte, text).
  int32_t old_numbers[2] = {0, 0};
  std::vector<std::string> old_missions;
};

// The file's bytes for fields.version: 18 in the old layout, anything else in the current one with
// its version gates applied.
std::vector<uint8_t> BuildPilotFile(const PilotFields& fields);

}  // namespace ks_test
