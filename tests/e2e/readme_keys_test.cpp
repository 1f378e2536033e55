// The README's table of keys and mouse against the code: every row's keys and mouse inputs are the
// default bindings of its control functions (player/control_table.cpp), or, for the game's fixed
// keys, the key does what the row says when the game handles it (game/game_keys.cpp). Every
// control function with a default key has its row, so a key changed or added in the code without
// the README fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/dedicated.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/game_keys.h"
#include "game/game_requests.h"
#include "objects/object.h"
#include "platform/controller.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "player/control_table.h"
#include "player/controls.h"
#include "player/player.h"
#include "render/view_globals.h"
#include "savegame/demo.h"
#include "tests/support/console_tap.h"
#include "tests/support/markdown_table.h"
#include "view/hud_input.h"
#include "view/hud_messages.h"
#include "view/view_objects.h"
#include "view/screen_mode.h"

namespace {

namespace fs = std::filesystem;

// One row of the README's table: the action, then per alternative (comma-separated) the keys of
// each direction (slash-separated), and the mouse inputs of each direction.
struct key_row {
  std::string action;
  std::vector<std::vector<std::string>> keys;
  std::vector<std::string> mouse;
};

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> Split(const std::string& s, const std::string& by) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t next; (next = s.find(by, at)) != std::string::npos; at = next + by.size())
    parts.push_back(Trim(s.substr(at, next - at)));
  parts.push_back(Trim(s.substr(at)));
  return parts;
}

// The rows of the table under the heading "Keys and mouse".
std::vector<key_row> ReadmeKeyTable(std::string* error) {
  std::ifstream in(fs::path(KS_SOURCE_DIR) / "README.md");
  std::string line;
  bool in_section = false;
  std::vector<key_row> rows;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0) {
      if (in_section && !rows.empty()) break;
      in_section = line.find("Keys and mouse") != std::string::npos;
      continue;
    }
    if (!in_section || line.rfind("|", 0) != 0) continue;
    const std::vector<std::string> cells = ks_test::split_table_row(line);
    if (cells.size() != 3) {
      *error = "a row without three cells: " + line;
      return {};
    }
    if (cells[0] == "Action" || cells[0].find("---") != std::string::npos) continue;
    key_row r{cells[0], {}, {}};
    for (const std::string& alternative : Split(cells[1], ", ")) r.keys.push_back(Split(alternative, " / "));
    if (!cells[2].empty()) r.mouse = Split(cells[2], " / ");
    rows.push_back(r);
  }
  if (rows.empty()) *error = "README.md has no table under a heading \"Keys and mouse\"";
  return rows;
}

// The README's names of keys.
const std::map<std::string, int>& KeyNames() {
  static const std::map<std::string, int> names = {
      {"Left arrow", KEY_LEFT},
      {"Right arrow", KEY_RIGHT},
      {"Up arrow", KEY_UP},
      {"Down arrow", KEY_DOWN},
      {"Keypad 1", KEY_PAD1},
      {"Keypad 2", KEY_PAD2},
      {"Keypad 3", KEY_PAD3},
      {"Keypad 4", KEY_PAD4},
      {"Keypad 6", KEY_PAD6},
      {"Keypad 7", KEY_PAD7},
      {"Keypad 8", KEY_PAD8},
      {"Keypad 9", KEY_PAD9},
      {"Keypad -", KEY_PADMINUS},
      {"Keypad +", KEY_PADPLUS},
      {"Left Alt", KEY_LALT},
      {"Left Ctrl", KEY_LCTRL},
      {"Right Ctrl", KEY_RCTRL},
      {"Space", KEY_SPACE},
      {"Enter", KEY_ENTER},
      {"Tab", KEY_TAB},
      {"Esc", KEY_ESC},
      {"Pause", KEY_PAUSE},
      {"Print Screen", KEY_PRINT_SCREEN},
      {"F1", KEY_F1},
      {"F8", KEY_F8},
      {"F12", KEY_F12},
      {"F2", KEY_F2},
      {"Comma", KEY_COMMA},
      {"Period", KEY_PERIOD},
      {"[", KEY_LBRACKET},
      {"]", KEY_RBRACKET},
      {"\\", KEY_BACKSLASH},
      {";", KEY_SEMICOLON},
      {"'", KEY_APOSTROPHE},
      {"-", KEY_MINUS},
      {"=", KEY_EQUALS},
      {"A", KEY_A},
      {"E", KEY_E},
      {"F", KEY_F},
      {"H", KEY_H},
      {"Q", KEY_Q},
      {"R", KEY_R},
      {"S", KEY_S},
      {"Z", KEY_Z},
      {"1", KEY_1},
      {"2", KEY_2},
      {"3", KEY_3},
      {"4", KEY_4},
      {"5", KEY_5},
      {"6", KEY_6},
      {"7", KEY_7},
      {"8", KEY_8},
      {"9", KEY_9},
      {"0", KEY_0},
  };
  return names;
}

// A mouse input as the control table holds it.
struct mouse_input {
  int type;
  int element;
};
const std::map<std::string, mouse_input>& MouseNames() {
  static const std::map<std::string, mouse_input> names = {
      {"move left", {CTI_MOUSE_AXIS, CT_X_AXIS}},     {"right", {CTI_MOUSE_AXIS, CT_X_AXIS}},
      {"move forwards", {CTI_MOUSE_AXIS, CT_Y_AXIS}}, {"back", {CTI_MOUSE_AXIS, CT_Y_AXIS}},
      {"left button", {CTI_MOUSE_BUTTON, 1}},         {"middle button", {CTI_MOUSE_BUTTON, 2}},
      {"right button", {CTI_MOUSE_BUTTON, 3}},        {"wheel up", {CTI_MOUSE_BUTTON, 5}},
      {"wheel down", {CTI_MOUSE_BUTTON, 6}},
  };
  return names;
}

// A row bound through control functions: the function of each direction's keys and of each
// direction's mouse input (one function may serve both directions of an axis).
struct bound_action {
  std::vector<int> key_functions;
  std::vector<int> mouse_functions;
};
const std::map<std::string, bound_action>& BoundActions() {
  static const std::map<std::string, bound_action> actions = {
      {"Turn left / right", {{CFN_HEADING_MINUS_KEY, CFN_HEADING_PLUS_KEY}, {CFN_HEADING_AXIS, CFN_HEADING_AXIS}}},
      {"Pitch the nose down / up", {{CFN_PITCH_PLUS_KEY, CFN_PITCH_MINUS_KEY}, {CFN_PITCH_AXIS, CFN_PITCH_AXIS}}},
      {"Bank left / right", {{CFN_BANK_PLUS_KEY, CFN_BANK_MINUS_KEY}, {}}},
      {"Thrust forwards / backwards", {{CFN_FORWARD_THRUST_KEY, CFN_REVERSE_THRUST_KEY}, {}}},
      {"Slide left / right", {{CFN_LEFT_THRUST_KEY, CFN_RIGHT_THRUST_KEY}, {}}},
      {"Slide up / down", {{CFN_UP_THRUST_KEY, CFN_DOWN_THRUST_KEY}, {}}},
      {"Slide with the turning keys (held)", {{CFN_SLIDE_MODE_KEY}, {}}},
      {"Afterburner", {{CFN_AFTERBURNER_KEY}, {}}},
      {"Fire the primary weapon", {{CFN_FIRE_PRIMARY_KEY}, {CFN_FIRE_PRIMARY_BUTTON}}},
      {"Fire the secondary weapon", {{CFN_FIRE_SECONDARY_KEY}, {CFN_FIRE_SECONDARY_BUTTON}}},
      {"Drop a flare", {{CFN_FLARE_KEY}, {CFN_FLARE_BUTTON}}},
      {"Next primary / secondary weapon",
       {{CFN_NEXT_PRIMARY_KEY, CFN_NEXT_SECONDARY_KEY}, {CFN_NEXT_PRIMARY_BUTTON, CFN_NEXT_SECONDARY_BUTTON}}},
      {"Headlight", {{CFN_HEADLIGHT_KEY}, {}}},
      {"Rear view", {{CFN_REAR_VIEW_KEY}, {}}},
      {"Automap", {{CFN_AUTOMAP_KEY}, {}}},
      {"Inventory: previous / next / use",
       {{CFN_INVENTORY_PREV_KEY, CFN_INVENTORY_NEXT_KEY, CFN_INVENTORY_USE_KEY}, {}}},
      {"Countermeasure: previous / next / use",
       {{CFN_COUNTERMEASURE_PREV_KEY, CFN_COUNTERMEASURE_NEXT_KEY, CFN_COUNTERMEASURE_USE_KEY}, {}}},
  };
  return actions;
}

const controller_function* Function(int id) {
  for (const controller_function& f : Control_function_table)
    if (f.id == id) return &f;
  return nullptr;
}

std::set<int> BoundKeys(int id) {
  std::set<int> keys;
  if (const controller_function* f = Function(id))
    for (int i = 0; i < 2; i++)
      if (f->type[i] == CTI_KEY && f->element[i] != 0) keys.insert(f->element[i]);
  return keys;
}

// The game's fixed keys: what the key does when the game handles it, checked on a player in a
// level (alive, no demo, a ship of the player's kind).
class FixedKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_ERROR;
    Dedicated_server = false;
    GameModeFlags = 1;
    DemoState = DS_NONE;
    Hud_chat_typing = false;
    Player_num = 0;
    Players[0] = player{};
    Game_time = 100;
    saved_ = Objects[0];
    Objects[0].type = OBJ_PLAYER;
    Player_object = &Objects[0];
    Max_window_w = 640;
    Max_window_h = 480;
    Game_window_w = 480;
    Game_window_h = 360;
    ResetHUDMessages();
  }
  void TearDown() override {
    Objects[0] = saved_;
    Player_object = nullptr;
    GameInterfaceRequest = 0;
    GameModeFlags = 0;
    ResetHUDMessages();
    Log_threshold = KS_LOG_WARNING;
  }
  // Whether handling the key does what the row says.
  bool Does(const std::string& action, int key, std::string* seen) {
    GameInterfaceRequest = 0;
    // The HUD drops a line equal to the last one: every key starts from an empty list.
    ResetHUDMessages();
    const int messages = HUD_messages.count;
    const int width = Game_window_w;
    ks_test::ConsoleTap tap;
    ProcessNormalKey(key);
    const std::string printed = tap.take();
    *seen = "request " + std::to_string(GameInterfaceRequest) + ", HUD lines " + std::to_string(messages) + " -> " +
            std::to_string(HUD_messages.count) + ", window width " + std::to_string(width) + " -> " +
            std::to_string(Game_window_w);
    // A weapon the player does not have is refused on the HUD: the key asked for it.
    if (action == "Select a primary weapon" || action == "Select a secondary weapon")
      return HUD_messages.count == messages + 1 && GameInterfaceRequest == 0;
    if (action == "Help") return GameInterfaceRequest == GIR_HELP;
    if (action == "Options") return GameInterfaceRequest == GIR_OPTIONS;
    if (action == "Pause") return GameInterfaceRequest == GIR_PAUSE;
    if (action == "Leave the level") return GameInterfaceRequest == GIR_LEAVE_LEVEL;
    if (action == "Drop a marker with a typed text" || action == "Type a chat message in a network game") {
      // The line starts (alone only in marker mode); it is given up again for the next key.
      const bool marker = action[0] == 'D';
      if (!marker) {
        GameModeFlags = NETWORK_GAME;
        ProcessNormalKey(key);
        GameModeFlags = 1;
      }
      const bool started = Hud_chat_typing == HUD_INPUT_ALL && Marker_message_pending == marker;
      DoHUDMessageInputKey(KEY_ESC);
      return started;
    }
    if (action == "Screenshot")
      return printed.find("Screenshot: the screen could not be captured") != std::string::npos;
    return false;
  }
  object saved_{};
};

TEST(ReadmeKeys, EveryBoundRowIsTheControlTablesDefault) {
  std::string error;
  const std::vector<key_row> rows = ReadmeKeyTable(&error);
  ASSERT_TRUE(error.empty()) << error;
  std::set<int> described;
  for (const key_row& r : rows) {
    const auto bound = BoundActions().find(r.action);
    if (bound == BoundActions().end()) continue;
    const bound_action& a = bound->second;
    for (int f : a.key_functions) described.insert(f);
    // Per direction: the keys the README lists across its alternatives are the function's keys.
    for (size_t d = 0; d < a.key_functions.size(); d++) {
      std::set<int> listed;
      for (const std::vector<std::string>& alternative : r.keys) {
        ASSERT_EQ(alternative.size(), a.key_functions.size()) << r.action << ": one key per direction";
        const auto key = KeyNames().find(alternative[d]);
        ASSERT_NE(key, KeyNames().end()) << r.action << ": unknown key name \"" << alternative[d] << "\"";
        listed.insert(key->second);
      }
      EXPECT_EQ(listed, BoundKeys(a.key_functions[d])) << r.action << ", direction " << d;
    }
    // The mouse: each direction's input is the function's mouse input.
    ASSERT_EQ(r.mouse.size(), a.mouse_functions.size()) << r.action << ": mouse inputs";
    for (size_t d = 0; d < r.mouse.size(); d++) {
      const auto input = MouseNames().find(r.mouse[d]);
      ASSERT_NE(input, MouseNames().end()) << r.action << ": unknown mouse input \"" << r.mouse[d] << "\"";
      const controller_function* f = Function(a.mouse_functions[d]);
      ASSERT_NE(f, nullptr);
      bool found = false;
      for (int i = 0; i < 2; i++) found |= f->type[i] == input->second.type && f->element[i] == input->second.element;
      EXPECT_TRUE(found) << r.action << ": \"" << r.mouse[d] << "\" is not a default input of its function";
    }
  }
  // Every function with a default key is in the table.
  for (const controller_function& f : Control_function_table) {
    if (!BoundKeys(f.id).empty()) {
      EXPECT_TRUE(described.count(f.id)) << "control function " << f.id << " has a default key the README omits";
    }
  }
}

TEST_F(FixedKeys, EveryOtherRowIsAKeyTheGameHandles) {
  std::string error;
  const std::vector<key_row> rows = ReadmeKeyTable(&error);
  ASSERT_TRUE(error.empty()) << error;
  const std::set<std::string> fixed = {"Select a primary weapon",
                                       "Select a secondary weapon",
                                       "Help",
                                       "Options",
                                       "Pause",
                                       "Screenshot",
                                       "Leave the level",
                                       "Shrink / grow the view",
                                       "Drop a marker with a typed text",
                                       "Type a chat message in a network game"};
  std::set<std::string> seen_actions;
  for (const key_row& r : rows) {
    seen_actions.insert(r.action);
    if (BoundActions().count(r.action)) continue;
    ASSERT_TRUE(fixed.count(r.action)) << "a row the test does not know: \"" << r.action << "\"";
    EXPECT_TRUE(r.mouse.empty()) << r.action;
    for (const std::vector<std::string>& alternative : r.keys) {
      std::vector<int> keys;
      for (const std::string& name : alternative) {
        const auto key = KeyNames().find(name);
        ASSERT_NE(key, KeyNames().end()) << r.action << ": unknown key name \"" << name << "\"";
        keys.push_back(key->second);
        // A fixed key is no control function's default as well.
        for (const controller_function& f : Control_function_table)
          EXPECT_FALSE(BoundKeys(f.id).count(key->second)) << name << " is also control function " << f.id;
      }
      if (r.action == "Shrink / grow the view") {
        ASSERT_EQ(keys.size(), 2u);
        std::string seen;
        const int before = Game_window_w;
        ProcessNormalKey(keys[0]);
        EXPECT_LT(Game_window_w, before) << "shrink";
        ProcessNormalKey(keys[1]);
        EXPECT_EQ(Game_window_w, before) << "grow";
        continue;
      }
      for (size_t i = 0; i < keys.size(); i++) {
        std::string seen;
        EXPECT_TRUE(Does(r.action, keys[i], &seen)) << r.action << ": " << alternative[i] << " (" << seen << ")";
      }
    }
  }
  for (const auto& [action, bound] : BoundActions()) EXPECT_TRUE(seen_actions.count(action)) << action;
  for (const std::string& action : fixed) EXPECT_TRUE(seen_actions.count(action)) << action;
}

}  // namespace
