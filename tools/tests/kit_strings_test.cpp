// The kit's string table as the game loads it from a copy of the build's kit: every entry reads back
// as written, the start-up texts of the least table kept, words wherever the HUD and the first level
// show a text, and every text the code uses as a format taking exactly what its callers pass.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/dedicated.h"
#include "common/game_mode.h"
#include "files/cfile.h"
#include "files/hog2.h"
#include "files/stringtable.h"
#include "game/game_keys.h"
#include "game/game_requests.h"
#include "game/mission.h"
#include "menus/menus.h"
#include "objects/object_table.h"
#include "platform/controller.h"
#include "platform/ddio.h"
#include "platform/game_globals.h"
#include "player/controls.h"
#include "platform/log.h"
#include "player/player.h"
#include "render/polymodel.h"
#include "sound/sound_files.h"
#include "tables/object_info.h"
#include "tests/support/base_dir.h"
#include "tests/support/tempdir.h"
#include "tools/kit_start.h"
#include "tools/kit_strings.h"
#include "view/view_objects.h"
#include "world/room.h"

namespace {

namespace fs = std::filesystem;

// The global string table loaded from a copy of the build's kit, once for the suite.
class KitStrings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Log_threshold = KS_LOG_ERROR;
    dir_ = std::make_unique<ks_test::TempDir>("ks-kit-strings");
    fs::copy(fs::path(KS_BINARY_DIR) / "kit", dir_->file("kit"), fs::copy_options::recursive);
    const int hog = ks_kit::StartKitData(dir_->file("kit"));
    count_ = ks_kit::KitStringTable();
    ks_kit::StopKitData(hog);
    Log_threshold = KS_LOG_INFO;
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { ASSERT_EQ(count_, ks_kit::KIT_STRING_COUNT) << "the kit's KS.STR did not load"; }

  static std::string Text(int index) { return GetTableString(index); }

  static inline std::unique_ptr<ks_test::TempDir> dir_;
  static inline int count_ = 0;
};

// True when the text is the least table's stand-in for an entry without a text of its own.
bool Placeholder(const std::string& text) { return text.rfind("String ", 0) == 0; }

// Every entry reads back through the game's loader as the kit gives it (line breaks and all), and
// the start-up texts the least table has stay at their numbers.
TEST_F(KitStrings, EveryEntryReadsBackAndTheStartUpTextsStay) {
  for (int i = 0; i < ks_kit::KIT_STRING_COUNT; i++) {
    EXPECT_EQ(Text(i), ks_kit::KitStringText(i)) << i;
    const std::string minimal = ks_test::minimal_string_text(i);
    if (!Placeholder(minimal)) {
      EXPECT_EQ(Text(i), minimal) << i;
    }
  }
  EXPECT_EQ(Text(560).back(), '\n') << "the dedicated server's loading line ends its line";
  EXPECT_EQ(Text(ks_kit::KIT_STRING_COUNT), "!!ERROR MISSING STRING!!");
}

// The texts a player meets on the way through the first level: words, not stand-ins.
TEST_F(KitStrings, TheHudAndTheFirstLevelShowWords) {
  const std::map<std::string, std::vector<int>> shown{
      {"loading screen", {97, 142, 568, 569, 570, 571, 573, 574, 772}},
      {"HUD counters and the score", {550, 551, 552, 766}},
      {"weapon names",
       {177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197}},
      {"weapon monitors' first lines",
       {198, 200, 202, 204, 206, 208, 210, 212, 214, 216, 218, 220, 222, 224, 226, 228, 230, 232, 234, 236, 238}},
      {"ship marks and warnings", {120, 121, 312, 313, 553, 554}},
      {"firing and selecting", {240, 242, 243, 244, 245, 246}},
      {"goals and rooms", {285, 834}},
      {"shield and energy pickups", {43, 635, 636, 637}},
      {"invulnerability and cloak", {632, 634, 640, 642}},
      {"headlight", {500, 501, 502, 813}},
      {"views", {546, 547, 548, 549, 769, 770, 771}},
      {"message consoles", {557, 779}},
      {"death", {165}},
      {"screenshots", {92, 93}},
      {"pausing and leaving", {3, 4, 109, 542, 543, 544, 545, 797, 798, 799, 800, 830}},
      {"message boxes", {81, 82, 123, 134}},
      {"main menu and new game", {3,   4,   128, 129, 130, 131, 132, 133, 134, 135, 339, 340, 394,
                                  399, 561, 562, 563, 564, 566, 730, 731, 732, 733, 755, 840}},
      {"menus' other texts",
       {18,  19,  33,  35,  36,  37,  122, 139, 142, 308, 309, 329, 330, 331, 332, 369, 370, 448, 449,
        450, 451, 452, 453, 454, 455, 662, 676, 677, 678, 717, 721, 747, 748, 762, 764, 829, 830}},
      {"key hints", {874, 875, 876, 877, 878, 879, 880, 881, 882, 883, 884, 885, 886, 887, 888, 889}},
  };
  for (const auto& [what, ids] : shown)
    for (int id : ids) {
      const std::string text = Text(id);
      EXPECT_FALSE(text.empty() || Placeholder(text) || text == "!!ERROR MISSING STRING!!")
          << what << ": " << id << " reads \"" << text << "\"";
    }
  // A weapon monitor's second line may be empty (a one-word name), never a stand-in.
  for (int id = 199; id <= 239; id += 2) EXPECT_FALSE(Placeholder(Text(id))) << id << " reads \"" << Text(id) << "\"";
}

// The conversions of a text, in order, each as written ("%.1f", "%%" included).
std::string Conversions(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '%') continue;
    const size_t end = text.find_first_not_of("-+ #0123456789.", i + 1);
    if (end == std::string::npos) return out + text.substr(i);
    out += text.substr(i, end - i + 1);
    i = end;
  }
  return out;
}

// Texts the code uses as formats hold exactly the conversions its calls pass, in their order, and
// the game's own check takes them (else it shows its built-in text); every other text holds none.
TEST_F(KitStrings, FormatsTakeExactlyWhatTheirCallersPass) {
  struct format {
    const char* conversions;  // as written in the text
    const char* kinds;        // what the callers pass: s text, d integer, f double
  };
  const std::map<int, format> formats{
      {19, {"%s", "s"}},          // pilot, logo or taunt to delete
      {117, {"%s%s", "ss"}},      // Say: the server's callsign, the message
      {118, {"%s", "s"}},         // the HUD's message prompt: what is typed so far
      {555, {"%s", "s"}},         // the team message prompt
      {556, {"%s", "s"}},         // the marker message prompt
      {247, {"%s", "s"}},         // callsign of a player who left
      {409, {"%.1f", "f"}},       // slowest frame rate of a demo
      {410, {"%.1f", "f"}},       // fastest frame rate
      {411, {"%.1f", "f"}},       // average frame rate
      {529, {"%s", "s"}},         // callsign of a cheater
      {531, {"%s", "s"}},         // frame rate display "on" or "off"
      {688, {"%s", "s"}},         // callsign of a new observer
      {690, {"%s", "s"}},         // callsign of an observer no longer
      {763, {"%s", "s"}},         // pilot file too old
      {505, {"%s", "s"}},         // connection module that cannot host
      {507, {"%s", "s"}},         // connection module that does not load
      {508, {"%s", "s"}},         // mission file that does not load
      {509, {"%s", "s"}},         // mission file loaded
      {513, {"%s", "s"}},         // server configuration file
      {516, {"%s", "s"}},         // object kind disallowed
      {517, {"%s", "s"}},         // object kind allowed
      {518, {"%s%s", "ss"}},      // variable and value
      {519, {"%s", "s"}},         // unknown console name
      {521, {"%s", "s"}},         // remote console peer refused
      {522, {"%s", "s"}},         // remote console peer connected
      {523, {"%s", "s"}},         // remote console peer closed
      {524, {"%s", "s"}},         // remote console peer logged in
      {525, {"%s", "s"}},         // remote console peer with a wrong password
      {753, {"%s", "s"}},         // variable the console may not set
      {86, {"%s%s%s", "sss"}},    // file error: kind, file, message
      {10, {"%d", "d"}},          // the goals screen's level line
      {91, {"%s", "s"}},          // font file
      {122, {"%s", "s"}},         // weapon name, not chosen by itself
      {93, {"%s", "s"}},          // screenshot path
      {144, {"%s", "s"}},         // level file
      {147, {"%s", "s"}},         // callsign of a player who left
      {149, {"%s", "s"}},         // callsign of a player disconnected
      {242, {"%s", "s"}},         // weapon, item or countermeasure name
      {365, {"%s", "s"}},         // the connection made the default
      {308, {"%s", "s"}},         // a function's first binding
      {309, {"%s", "s"}},         // a function's second binding
      {500, {"%s", "s"}},         // "on" or "off"
      {549, {"%.1f", "f"}},       // zoom range
      {560, {"%s", "s"}},         // level file
      {562, {"%d", "d"}},         // the highest level offered
      {564, {"%d", "d"}},         // the mission's level count
      {566, {"%d", "d"}},         // the highest level offered
      {568, {"%s%.0f%%", "sf"}},  // mission and level, percentage
      {622, {"%d", "d"}},         // homing missiles added
      {623, {"%d", "d"}},         // concussion missiles added
      {624, {"%d", "d"}},         // frag missiles added
      {625, {"%d", "d"}},         // guided missiles added
      {626, {"%d%d", "dd"}},      // Vauss ammunition, whole and tenths
      {628, {"%d%d", "dd"}},      // Mass Driver ammunition, whole and tenths
      {630, {"%d%d", "dd"}},      // napalm fuel, whole and tenths
      {636, {"%d", "d"}},         // shields
      {645, {"%d", "d"}},         // chaff added
      {649, {"%d", "d"}},         // Bouncing Betties added
      {652, {"%d", "d"}},         // seeker mines added
      {655, {"%d", "d"}},         // Gunboys added
      {678, {"%d", "d"}},         // size limit of imported logos and taunts, in KB
      {691, {"%d", "d"}},         // energy the converter needs
      {698, {"%s", "s"}},         // the automap's terrain switch word
      {714, {"%d", "d"}},         // proximity mines added
      {721, {"%s", "s"}},         // axis letter
      {754, {"%d", "d"}},         // the lowest team count
      {770, {"%d", "d"}},         // marker number
      {762, {"%s", "s"}},         // damaged pilot file
      {764, {"%s", "s"}},         // pilot file of an old format
      {786, {"%s", "s"}},         // unknown mission keyword
      {829, {"%s", "s"}},         // pilot file of a newer version
      {424, {"%d", "d"}},         // hours of a duration
      {425, {"%d", "d"}},         // minutes
      {426, {"%d", "d"}},         // seconds
      {440, {"%c", "d"}},         // the accurate-weapons switch's glyph
      {818, {"%s", "s"}},         // a dedicated server's network model
      {819, {"%s", "s"}},         // a player's server's network model
      {820, {"%s", "s"}},         // mouse look allowed or not
      {823, {"%s", "s"}},         // accurate weapons on or off
      {824, {"%s", "s"}},         // rotation sent or not
      {825, {"%s", "s"}},         // random respawn on or off
      {826, {"%d%d", "dd"}},      // players and the most players
      {827, {"%s", "s"}},         // the mission's title
  };
  for (int i = 0; i < ks_kit::KIT_STRING_COUNT; i++) {
    const std::string text = Text(i);
    const auto f = formats.find(i);
    if (f == formats.end()) {
      EXPECT_EQ(Conversions(text), "") << i << ": \"" << text << "\" is shown as it stands";
      continue;
    }
    EXPECT_EQ(Conversions(text), f->second.conversions) << i << ": \"" << text << "\"";
    EXPECT_TRUE(StringFormatTakes(text.c_str(), f->second.kinds)) << i << ": \"" << text << "\"";
  }
}

// The keys a help text names, with their modifiers: "Shift+F1", "Print Screen", "- and =", "Shift+1
// to 0" (both ends). Empty when a part names no key of the keyboard.
std::vector<int> HelpKeys(const std::string& text) {
  static const std::map<std::string, int> names = [] {
    std::map<std::string, int> m{{"Esc", KEY_ESC}, {"Tab", KEY_TAB},  {"Pause", KEY_PAUSE},
                                 {"-", KEY_MINUS}, {"=", KEY_EQUALS}, {"Print Screen", KEY_PRINT_SCREEN},
                                 {"F11", KEY_F11}, {"F12", KEY_F12},  {"0", KEY_0}};
    for (int i = 1; i <= 10; i++) m["F" + std::to_string(i)] = KEY_F1 + i - 1;
    for (int i = 1; i <= 9; i++) m[std::to_string(i)] = KEY_1 + i - 1;
    return m;
  }();
  std::vector<int> keys;
  std::string rest = text;
  int modifiers = 0;
  for (const auto& [prefix, bit] :
       {std::pair<std::string, int>{"Shift+", KEY_SHIFTED}, {"Alt+", KEY_ALTED}, {"Ctrl+", KEY_CTRLED}})
    if (rest.rfind(prefix, 0) == 0) {
      modifiers |= bit;
      rest = rest.substr(prefix.size());
    }
  for (const char* joint : {" and ", " to "}) {
    const size_t at = rest.find(joint);
    if (at == std::string::npos) continue;
    const auto first = names.find(rest.substr(0, at)), second = names.find(rest.substr(at + strlen(joint)));
    if (first == names.end() || second == names.end()) return {};
    return {first->second | modifiers, second->second | modifiers};
  }
  const auto key = names.find(rest);
  if (key == names.end()) return {};
  return {key->second | modifiers};
}

// Every key the F1 help lists is a key of the keyboard, written as the README writes it; and each
// the game answers with a screen or a box, pushed through the game's key handling, opens the one
// the help's text says.
TEST_F(KitStrings, TheHelpNamesRealKeysAndWhatTheGameDoesWithThem) {
  const std::map<int, int> request_of_text{{106, GIR_HELP},     {355, GIR_OPTIONS},     {357, GIR_LEAVE_LEVEL},
                                           {102, GIR_GUIDEBOT}, {359, GIR_DEMO_RECORD}, {391, GIR_LOAD},
                                           {363, GIR_SAVE},     {739, GIR_TELCOM},      {110, GIR_PAUSE}};
  const bool saved_dedicated = Dedicated_server;
  const int saved_mode = GameModeFlags, saved_player = Player_num;
  const auto saved_flags = Players[0].flags;
  const int saved_typing = Hud_chat_typing;
  Hud_chat_typing = 0;  // a message being typed would take every key
  Dedicated_server = false;
  GameModeFlags = 1;  // single player
  Player_num = 0;
  Players[0].flags = 0;
  int checked = 0;
  for (int i = 0; Help_text_table[i] > 0 && Help_text_table[i + 1] > 0; i += 2) {
    const std::string key = Text(Help_text_table[i]), says = Text(Help_text_table[i + 1]);
    SCOPED_TRACE(key + " - " + says);
    const std::vector<int> codes = HelpKeys(key);
    EXPECT_FALSE(codes.empty()) << "not a key";
    const auto wanted = request_of_text.find(Help_text_table[i + 1]);
    if (wanted == request_of_text.end() || codes.empty()) continue;
    GameInterfaceRequest = 0;
    Game_interface_open = false;
    while (ddio_PopKey()) {
    }
    ddio_PushKey(codes[0]);
    ProcessKeys();
    EXPECT_EQ(GameInterfaceRequest, wanted->second);
    checked++;
  }
  EXPECT_EQ(checked, static_cast<int>(request_of_text.size())) << "each screen's key is listed";
  GameInterfaceRequest = 0;
  while (ddio_PopKey()) {
  }
  Dedicated_server = saved_dedicated;
  GameModeFlags = saved_mode;
  Player_num = saved_player;
  Players[0].flags = saved_flags;
  Hud_chat_typing = saved_typing;
  // The README's words for Alt+F5: it stops a recording and throws it away, not only stops it.
  for (int i = 0; Help_text_table[i] > 0; i += 2) {
    if (Text(Help_text_table[i]) == "Alt+F5") {
      EXPECT_NE(Text(Help_text_table[i + 1]).find("discard"), std::string::npos);
    }
  }
}

// The binding-name files read back through the game's string-file reader with the names the
// controls show in English, one per entry and in the order the loader hands them out.
TEST(KitBindingNames, FilesReadBackAsTheBuiltInNames) {
  ks_test::TempDir dir("ks-kit-bind");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", dir.file("kit"), fs::copy_options::recursive);
  const int hog = ks_kit::StartKitData(dir.file("kit"));
  ResetKeyBindingNames();
  ctlr_ResetBindingNames();
  std::vector<std::string> keys, mouse, joy;
  for (int i = 0; i < NUM_BINDKEY_CODES; i++) keys.push_back(GetKeyBindingName(Bindkey_codes[i]));
  for (int b = 1; b <= 6; b++) mouse.push_back(ctlr_GetBindingName(CTLR_NAMES_MOUSE_BUTTON, b));
  for (int a = 1; a <= 3; a++) mouse.push_back(ctlr_GetBindingName(CTLR_NAMES_MOUSE_AXIS, a));
  for (int a = 1; a <= 6; a++) joy.push_back(ctlr_GetBindingName(CTLR_NAMES_JOY_AXIS, a));
  for (int d = 1; d <= 4; d++) joy.push_back(ctlr_GetBindingName(CTLR_NAMES_POV, d));
  for (const auto& [file, want] : std::vector<std::pair<const char*, std::vector<std::string>>>{
           {"bindkey.str", keys}, {"bindmse.str", mouse}, {"bindjoy.str", joy}}) {
    char** table = nullptr;
    int count = 0;
    ASSERT_TRUE(CreateStringTable(file, &table, &count)) << file;
    std::vector<std::string> got(table, table + count);
    FreeStringTable(table, count);
    EXPECT_EQ(got, want) << file;
  }
  ks_kit::StopKitData(hog);
}

}  // namespace
