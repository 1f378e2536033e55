// Every number the game's code reads from the global string table has a text of its own in the kit's
// table. The numbers come from the code itself: the test reads the sources and takes each lookup's
// argument (a number, a named constant, either side of a choice, an array of numbers); lookups whose
// number is computed are listed below with the numbers they can reach, and a lookup the test cannot
// resolve and does not list fails it, so the list stays current as the code grows.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kit_strings.h"

namespace {

namespace fs = std::filesystem;

// Lookups whose argument the scan cannot resolve: a computed number (ids: every number it reaches),
// or a parameter or field that carries a number given elsewhere (forwarded: its callers' named
// constants and numbers are scanned where they stand).
struct indirect {
  const char* file;
  const char* expression;
  std::vector<int> ids;
};

std::vector<int> Range(int first, int count, int step = 1) {
  std::vector<int> ids;
  for (int i = 0; i < count; i++) ids.push_back(first + i * step);
  return ids;
}

const std::vector<indirect>& Indirect() {
  static const std::vector<indirect> list{
      // Difficulty names, by the difficulty 0-4.
      {"menus/results.cpp", "TXT_DIFFICULTY_NAMES + difficulty", Range(22, 5)},
      {"services/multi_options_menu.cpp", "22 + i", Range(22, 5)},
      {"services/netgame_info.cpp", "22 + game.difficulty", Range(22, 5)},
      // Weapon names and the cockpit's weapon monitors, by the weapon slot 0-20.
      {"menus/weapon_order_sheet.cpp", "TXT_FIRST_WEAPON_NAME + w", Range(177, 21)},
      {"player/weapon_select.cpp", "TXT_FIRST_WEAPON_NAME + slot", Range(177, 21)},
      {"view/hud_items.cpp", "TXT_FIRST_WEAPON_NAME + slot", Range(177, 21)},
      {"multiplayer/multisafe_share.cpp", "177 + slot", Range(177, 21)},
      {"view/cockpit_gauges.cpp", "TXT_FIRST_GAUGE_WEAPON + 2 * slot", Range(198, 21, 2)},
      {"view/cockpit_gauges.cpp", "TXT_FIRST_GAUGE_WEAPON + 1 + 2 * slot", Range(199, 21, 2)},
      // The pilot's default macros, the key hints' labels, the ranks, the taunts.
      {"menus/pilot.cpp", "448 + i", Range(448, 8)},
      {"view/hud_render.cpp", "TXT_HINT_FIRST_LABEL + bit", Range(875, 15)},
      {"multiplayer/multi_ranks.cpp", "700 + index", Range(700, 10)},
      {"sound/audio_taunt.cpp", "TAUNT_TEXT_FIRST + code - 1", Range(456, 14)},
      // Tables of records.
      {"menus/menus.cpp", "e.text", {128, 340, 399, 129, 130, 131, 394, 132}},
      {"game/level_progress.cpp", "t.text", {}},  // kTags: named constants
      {"services/multi_options_menu.cpp", "s.label", {}},
      {"services/multi_options_menu.cpp", "m.label", {}},
      // Parameters and fields that carry a caller's number.
      {"files/stringtable.cpp", "index", {}},
      {"game/cheats.cpp", "index", {}},
      {"game/level_progress.cpp", "index", {}},
      {"game/mission.cpp", "index", {}},
      {"game/mission.cpp", "failure", {}},
      {"menus/controls_menu.cpp", "title_string", {}},
      {"menus/controls_menu.cpp", "Layout()[r].string", {}},  // the rows' titles, as title_string
      {"menus/detail.cpp", "text", {}},
      {"menus/new_game.cpp", "n", {}},
      {"menus/new_game.cpp", "title", {}},
      {"menus/options_menu.cpp", "n", {}},
      {"menus/options_menu.cpp", "title", {}},
      {"menus/pilot_menu.cpp", "n", {}},
      {"menus/ship_config.cpp", "message", {}},
      {"menus/ship_config.cpp", "n", {}},
      {"menus/weapon_order_sheet.cpp", "string", {}},
      {"multiplayer/multi_leave.cpp", "text", {}},
      {"multiplayer/multisafe_powerup.cpp", "text", {}},
      {"player/player_frame.cpp", "text_index", {}},
      {"player/weapon_calls.cpp", "label", {}},
      {"savegame/demo.cpp", "n", {}},
      {"savegame/gamesave.cpp", "index", {}},
      {"services/mission_download.cpp", "index", {}},
      {"services/multi_menu.cpp", "index", {}},
      {"services/multi_options_menu.cpp", "index", {}},
      {"services/multi_options_menu.cpp", "label", {}},
      {"services/netgame_info.cpp", "index", {}},
      {"services/netgame_info.cpp", "model", {}},
      {"services/services_local.h", "index", {}},
      {"services/ship_ban_menu.cpp", "index", {}},
      {"telcom/telcom.cpp", "index", {}},
      {"ui/newui_dialogs.cpp", "first", {}},
      {"ui/newui_dialogs.cpp", "second", {}},
      {"ui/ui_filedialog.cpp", "text", {}},
      {"view/hud_render.cpp", "text", {}},
      {"view/msg_list.cpp", "title", {}},
  };
  return list;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\n");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\n");
  return s.substr(a, b - a + 1);
}

// The program's sources: every C and C++ file outside the tests, tools and benchmarks.
std::vector<fs::path> Sources(const fs::path& root) {
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      if (name == "tests" || name == "tools" || name == "bench" || name == "build" || name[0] == '.')
        it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (ext == ".cpp" || ext == ".h" || ext == ".c") files.push_back(it->path());
  }
  return files;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct scan {
  std::map<int, std::set<std::string>> ids;  // number -> where
  std::vector<std::string> unresolved;       // "file: expression"
};

scan ScanSources() {
  const fs::path root = KS_SOURCE_DIR;
  const std::regex uses("GetTableString\\(|TableText\\(|TableFormat\\(");
  const std::regex constant("\\b([A-Za-z_]\\w*)\\s*=\\s*(\\d+)\\b");
  const std::regex named("^(TXT|STR)_[A-Z0-9_]+$");
  const std::regex number("^\\d+$");
  const std::regex identifier("^[A-Za-z_]\\w*$");
  const std::regex element("^([A-Za-z_]\\w*)\\[\\w+\\]$");

  std::map<std::string, std::string> texts;
  std::map<std::string, std::set<int>> global;  // constants of every file, by name
  const std::regex named_constant("\\b((TXT|STR)_[A-Z0-9_]+|[A-Z][A-Z0-9_]*_MESSAGE)\\s*=\\s*(\\d+)\\b");
  for (const fs::path& p : Sources(root)) {
    const std::string text = Read(p);
    // Headers name some of the numbers that other files look up.
    if (text.find("TXT_") != std::string::npos || text.find("STR_") != std::string::npos ||
        text.find("_MESSAGE") != std::string::npos)
      for (std::sregex_iterator m(text.begin(), text.end(), named_constant), end; m != end; ++m)
        global[(*m)[1]].insert(std::stoi((*m)[3]));
    if (!std::regex_search(text, uses)) continue;
    const std::string rel = fs::relative(p, root).generic_string();
    texts[rel] = text;
    for (std::sregex_iterator m(text.begin(), text.end(), constant), end; m != end; ++m)
      global[(*m)[1]].insert(std::stoi((*m)[2]));
  }

  scan out;
  for (const auto& [file, text] : texts) {
    std::map<std::string, int> local;
    for (std::sregex_iterator m(text.begin(), text.end(), constant), end; m != end; ++m) {
      local[(*m)[1]] = std::stoi((*m)[2]);
      // Named string numbers count wherever they are defined: parameters carry them to the lookup.
      if (std::regex_match((*m)[1].str(), named)) out.ids[std::stoi((*m)[2])].insert(file + ": " + (*m)[1].str());
    }
    auto resolve = [&](const std::string& e, int* id) {
      if (std::regex_match(e, number)) return *id = std::stoi(e), true;
      if (!std::regex_match(e, identifier)) return false;
      if (const auto l = local.find(e); l != local.end()) return *id = l->second, true;
      if (const auto g = global.find(e); g != global.end() && g->second.size() == 1)
        return *id = *g->second.begin(), true;
      return false;
    };
    // The lookups: the table's functions, and a file's own one-number wrapper "text(int ...)".
    std::string functions = "GetTableString|TableText|TableFormat|msn_TableText|show_table_text";
    for (const char* wrapper : {"text", "Text"})
      if (std::regex_search(text, std::regex(std::string("\\b") + wrapper + "\\(int \\w+(\\)|, const char)")))
        functions += std::string("|") + wrapper;
    const std::regex call("(^|[^\\w.>])(" + functions + ")\\(");
    for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
      size_t at = static_cast<size_t>(m->position(0) + m->length(0));
      int depth = 0;
      std::string arg;
      for (; at < text.size(); at++) {
        const char c = text[at];
        if (depth == 0 && (c == ',' || c == ')')) break;
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        arg += c;
      }
      arg = Trim(arg);
      if (arg.empty() || arg.rfind("int ", 0) == 0 || arg.rfind("const ", 0) == 0) continue;  // a declaration
      // A choice reads either side; its condition is no number.
      std::string choices = arg;
      const size_t q = arg.find('?');
      if (q != std::string::npos) choices = arg.substr(q + 1);
      std::vector<std::string> alternatives;
      std::stringstream split(choices);
      for (std::string part; std::getline(split, part, ':');) alternatives.push_back(Trim(part));
      bool listed = false;
      for (const indirect& i : Indirect())
        if (file == i.file && arg == i.expression) {
          listed = true;
          for (int id : i.ids) out.ids[id].insert(file + ": " + arg);
        }
      if (listed) continue;
      for (const std::string& a : alternatives) {
        int id = 0;
        std::smatch array;
        if (resolve(a, &id)) {
          out.ids[id].insert(file + ": " + a);
        } else if (std::regex_match(a, array, element)) {
          // An array of numbers defined in the file: each of its elements.
          const std::regex init("\\b" + array[1].str() + "\\s*\\[[^\\]]*\\]\\s*=\\s*\\{([^}]*)\\}");
          std::smatch body;
          if (!std::regex_search(text, body, init)) {
            out.unresolved.push_back(file + ": " + arg);
            continue;
          }
          std::stringstream items(body[1].str());
          for (std::string item; std::getline(items, item, ',');) {
            // A 0 ends a list of numbers; no lookup reads it.
            if (Trim(item).empty() || Trim(item) == "0") continue;
            if (resolve(Trim(item), &id))
              out.ids[id].insert(file + ": " + a);
            else
              out.unresolved.push_back(file + ": " + arg + " element " + Trim(item));
          }
        } else {
          out.unresolved.push_back(file + ": " + arg);
        }
      }
    }
  }
  return out;
}

bool Placeholder(const std::string& text) { return text.rfind("String ", 0) == 0; }

TEST(KitStringIds, EveryNumberTheCodeReadsHasAText) {
  const scan s = ScanSources();
  for (const std::string& u : s.unresolved)
    ADD_FAILURE() << u << ": a lookup the scan cannot resolve; list the numbers it reaches in this test";
  // The scan finds the texts of the main menu and the results screen, so it reads the code at all.
  for (int id : {128, 134, 255, 803}) EXPECT_TRUE(s.ids.count(id)) << id;
  EXPECT_GT(s.ids.size(), 300u);
  for (const auto& [id, where] : s.ids) {
    ASSERT_GE(id, 0) << *where.begin();
    ASSERT_LT(id, ks_kit::KIT_STRING_COUNT) << *where.begin();
    const std::string text = ks_kit::KitStringText(id);
    // A weapon monitor's second line is empty under a one-word name.
    const bool may_be_empty = id >= 199 && id <= 239 && id % 2 == 1;
    EXPECT_FALSE((text.empty() && !may_be_empty) || Placeholder(text))
        << id << " (" << *where.begin() << ") reads \"" << text << "\"";
  }
}

// Each listed lookup still stands in the code as written: a list entry whose lookup has gone would
// give numbers nobody reads.
TEST(KitStringIds, EveryListedLookupIsInTheCode) {
  for (const indirect& i : Indirect()) {
    const std::string text = Read(fs::path(KS_SOURCE_DIR) / i.file);
    EXPECT_NE(text.find(std::string("(") + i.expression), std::string::npos) << i.file << ": " << i.expression;
  }
}

}  // namespace
