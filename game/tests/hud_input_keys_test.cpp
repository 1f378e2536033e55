// The HUD input line typed as SDL key events through the keyboard queue and the game keys: a marker
// text and its drop, chat lines to every kind of target with what each send carries, backspace,
// escape, the game module's "$" lines and a full line wrapping onto the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "game/tests/typing_fixture.h"
#include "services/game_module.h"

namespace {

class HudInputKeys : public ks_test::TypingTest {
 protected:
  void SetUp() override {
    ks_test::TypingTest::SetUp();
    for (netplayer& n : NetPlayers) n = netplayer{};
    name(0, "Me");
    Players[0].team = 1;
  }
  void TearDown() override {
    for (netplayer& n : NetPlayers) n = netplayer{};
    ks_test::TypingTest::TearDown();
  }
  static void name(int slot, const char* callsign) {
    std::snprintf(Players[slot].callsign, CALLSIGN_LEN, "%s", callsign);
    NetPlayers[slot].flags = NPF_CONNECTED;
    NetPlayers[slot].join_state = JOIN_PLAYING;
  }
  static void network(uint8_t role) {
    GameModeFlags = NETWORK_GAME;
    Netgame.local_role = role;
  }
};

// F12 starts a marker text; Backspace takes the last character (and nothing from an empty line);
// the text stops at 38 characters; Enter drops the marker with it and gives the controls back.
TEST_F(HudInputKeys, MarkerTextAndDrop) {
  Key(SDLK_F8);
  EXPECT_EQ(Hud_chat_typing, HUD_INPUT_OFF) << "no chat alone";
  Key(SDLK_F12);
  EXPECT_EQ(Hud_chat_typing, HUD_INPUT_ALL);
  EXPECT_TRUE(Marker_message_pending);
  EXPECT_FALSE(Controls_active) << "the ship's controls rest while typing";
  Key(SDLK_BACKSPACE);
  EXPECT_STREQ(HUD_input_text, "");
  Type("Reactor here!x");
  Key(SDLK_BACKSPACE);
  EXPECT_STREQ(HUD_input_text, "Reactor here!");
  Type(" and then a very long tail of words");
  EXPECT_EQ(HUD_input_len, HUD_MARKER_TEXT_MAX);
  EXPECT_STREQ(HUD_input_text, "Reactor here! and then a very long tai");
  Key(SDLK_RETURN);
  EXPECT_EQ(Hud_chat_typing, HUD_INPUT_OFF);
  EXPECT_FALSE(Marker_message_pending);
  EXPECT_TRUE(Controls_active);
  EXPECT_EQ(Players[0].num_markers, 1);
  int markers = 0;
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type == OBJ_MARKER && Objects[i].parent == Player_object->handle) markers++;
  EXPECT_EQ(markers, 1);
  EXPECT_STREQ(Marker_messages[0], "Reactor here! and then a very long tai");
  EXPECT_TRUE(sends().empty() || sends() == (std::vector<std::string>{"type icon 1", "type icon 0"}));
}

// Escape leaves the line unsent; the typing notice goes on and off.
TEST_F(HudInputKeys, EscapeSendsNothing) {
  network(LR_CLIENT);
  Key(SDLK_F8);
  Type("never mind");
  Key(SDLK_ESCAPE);
  EXPECT_EQ(Hud_chat_typing, HUD_INPUT_OFF);
  EXPECT_STREQ(HUD_input_text, "");
  EXPECT_EQ(sends(), (std::vector<std::string>{"type icon 1", "type icon 0"}));
  EXPECT_EQ(GameInterfaceRequest, 0) << "Esc while typing leaves the level alone";
}

// Each line typed after F8 on a client goes to the server with its target and text; a private line
// also says so on the HUD. Bob in slot 3 and Bobby in slot 5 play; Ann in slot 4 is connected but
// not playing.
TEST_F(HudInputKeys, ChatTargets) {
  network(LR_CLIENT);
  name(3, "Bob");
  name(4, "Ann");
  NetPlayers[4].join_state = JOIN_WAIT_OBJECTS;
  name(5, "Bobby");
  struct row {
    const char* typed;
    const char* sent;
    const char* hud;  // null: no HUD message
  };
  const row rows[] = {
      {"hello all", "to server -1 Me: hello all", nullptr},
      {"bo:hi", "to server 5 <Me>:hi", "Sent private message to Bobby"},
      {"bob:hi", "to server 3 <Me>:hi", "Sent private message to Bob"},
      {"BOB:hi", "to server 3 <Me>:hi", "Sent private message to Bob"},
      {"7:hi", "to server 7 <Me>:hi", "Sent private message to "},
      {"007:hi", "to server 7 <Me>:hi", "Sent private message to "},
      {"40:hi", "to server -1 Me: 40:hi", nullptr},
      {"team:go", "to server -3 [Me]: go", nullptr},
      {":hi", "to server -1 Me: :hi", nullptr},
      {"ann:hi", "to server -1 Me: ann:hi", nullptr},
      {"%s%n:x", "to server -1 Me: %s%n:x", nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.typed);
    sends().clear();
    messages().clear();
    Key(SDLK_F8);
    Type(r.typed);
    Key(SDLK_RETURN);
    EXPECT_EQ(sends(), (std::vector<std::string>{"type icon 1", r.sent, "type icon 0"}));
    EXPECT_EQ(messages(), r.hud ? std::vector<std::string>{r.hud} : std::vector<std::string>{});
    EXPECT_EQ(Hud_chat_typing, HUD_INPUT_OFF);
  }
  // Ctrl+F8 with teams: the line goes to the own team, without a typing notice.
  Num_teams = 2;
  sends().clear();
  Key(SDLK_F8, SDLK_LCTRL);
  EXPECT_EQ(Hud_chat_typing, HUD_INPUT_TEAM);
  Type("regroup");
  Key(SDLK_RETURN);
  EXPECT_EQ(sends(), (std::vector<std::string>{"to server -3 [Me]: regroup", "type icon 0"}));
  // The server sends a HUD message in the chat colour itself.
  network(LR_SERVER);
  sends().clear();
  Key(SDLK_F8);
  Type("bob:ready");
  Key(SDLK_RETURN);
  EXPECT_EQ(sends(),
            (std::vector<std::string>{"type icon 1", "colour 33023", "hud message 3 <Me>:ready", "type icon 0"}));
}

// A "$" line goes to the game module (event 1555 with the line), never to the players; without a
// module it does nothing.
TEST_F(HudInputKeys, DollarLinesGoToTheGameModule) {
  network(LR_CLIENT);
  static std::vector<std::string> module_lines;
  module_lines.clear();
  static const game_module_calls module{[](int event, dllinfo* info) {
    if (event == 1555) module_lines.push_back(info->text ? info->text : "(null)");
  }};
  GameModuleInstallTestCalls(&module);
  Key(SDLK_F8);
  Type("$kick 3");
  Key(SDLK_RETURN);
  EXPECT_TRUE(module_lines.empty()) << "no module loaded";
  ASSERT_GE(LoadGameDLL("anarchy", 1), 0);
  Key(SDLK_F8);
  Type("$kick 3");
  sends().clear();
  Key(SDLK_RETURN);
  FreeGameDLL();
  GameModuleInstallTestCalls(nullptr);
  EXPECT_EQ(module_lines, std::vector<std::string>{"$kick 3"});
  EXPECT_EQ(sends(), std::vector<std::string>{"type icon 0"});
}

// A full line of 79 characters sends itself up to its last blank and carries the last word into a
// new line, with the target in front when the line had one.
TEST_F(HudInputKeys, FullLineWraps) {
  network(LR_CLIENT);
  name(3, "Bob");
  struct row {
    std::string prefix;
    int target;
    const char* carry;
  };
  const row rows[] = {{"", -1, "zzz"}, {"bob:", 3, "bob:zzz"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.carry);
    sends().clear();
    std::string line = r.prefix;
    while (line.size() < 75) line += "word ";
    line.resize(76, 'w');
    line += " zz";  // 79 characters: the last one wraps the line
    ASSERT_EQ(line.size(), 79u);
    Key(SDLK_F8);
    Type(line);
    const std::string sent_part = line.substr(r.prefix.size(), 76 - r.prefix.size());
    ASSERT_GE(sends().size(), 3u);
    EXPECT_EQ(sends()[1], "to server " + std::to_string(r.target) + " " +
                              (r.target < 0 ? "Me: " + line.substr(0, 76) : "<Me>:" + sent_part));
    EXPECT_EQ(Hud_chat_typing, HUD_INPUT_ALL) << "a new line goes on";
    EXPECT_EQ(std::string(HUD_input_text), std::string(r.carry).substr(0, std::string(r.carry).size() - 1));
    Type("z");
    EXPECT_STREQ(HUD_input_text, r.carry);
    Key(SDLK_ESCAPE);
  }
}

}  // namespace
