// The include map: docs/layout.md puts every subsystem folder in a tier and names the few headers
// that may be included from below their tier (record headers, the outbound headers, the program
// entry's); this test reads those tables and checks every #include "folder/..." line of the tree,
// so the map and the code cannot drift apart. Made-up violations, against the real map and in
// small made-up trees, show that each rule is really enforced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/markdown_table.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

struct FolderRule {
  std::string folder;  // "platform/", "tests/support/"
  std::set<std::string> public_headers;
  int tier = 0;                           // engine folders: the tier their "may include" cell states
  std::set<std::string> may_include;      // the other rows: folders listed in the cell
  bool includes_any = false;              // test code, benchmarks, tools
  std::set<std::string> private_readers;  // folders besides its own that may read its *_local.h
};

// A header of plain records (the "Record headers" table): folders of the tier named and above may
// include it.
struct RecordRule {
  std::string header;
  int from_tier = 0;
};

// A header that named folders (or files) below its own tier may include: the outbound header of
// a higher folder, or one the program entry calls up through.
struct NamedRule {
  std::string header;
  std::set<std::string> includers;  // folders ("objects/") or files ("platform/winmain.cpp")
};

struct IncludeMap {
  std::vector<FolderRule> folders;
  std::map<std::string, int> tier_of;  // engine folder -> tier, from the table of tiers
  std::map<std::string, RecordRule> records;
  std::map<std::string, NamedRule> outbound;
  std::map<std::string, NamedRule> entry;
};

using ks_test::code_tokens;
using ks_test::split_table_row;
using ks_test::trim_cell;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The number after the word "tier" (or "tiers") in a cell, 0 when there is none.
int tier_in(const std::string& cell) {
  const std::string c = lower(cell);
  size_t at = c.find("tier");
  if (at == std::string::npos) return 0;
  at += 4;
  if (at < c.size() && c[at] == 's') at++;
  while (at < c.size() && c[at] == ' ') at++;
  int n = 0;
  while (at < c.size() && std::isdigit(static_cast<unsigned char>(c[at]))) n = n * 10 + (c[at++] - '0');
  return n;
}

// Reads the tables of the page; problems with the page itself go to errors.
IncludeMap parse_map(const std::string& text, std::vector<std::string>& errors) {
  IncludeMap map;
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto error = [&](size_t r, const std::string& what) {
    errors.push_back("docs/layout.md:" + std::to_string(r + 1) + ": " + what);
  };

  for (size_t i = 0; i + 1 < lines.size(); i++) {
    std::vector<std::string> head = split_table_row(lines[i]);
    if (head.empty() || !starts_with(trim_cell(lines[i + 1]), "|---")) continue;
    std::vector<std::string> names;
    for (const auto& h : head) names.push_back(lower(trim_cell(h)));
    auto column = [&](const std::string& name) -> int {
      for (size_t c = 0; c < names.size(); c++)
        if (names[c] == name || names[c].find(name) != std::string::npos) return static_cast<int>(c);
      return -1;
    };
    enum { FOLDERS, TIERS, RECORDS, OUTBOUND, ENTRY, OTHER } kind = OTHER;
    if (column("public headers") >= 0 && column("may include") >= 0 && column("_local.h") >= 0)
      kind = FOLDERS;
    else if (names.size() == 2 && names[0] == "tier" && names[1] == "folders")
      kind = TIERS;
    else if (column("record header") >= 0 && column("included by") >= 0)
      kind = RECORDS;
    else if (column("outbound header") >= 0 && column("included by") >= 0)
      kind = OUTBOUND;
    else if (column("entry header") >= 0 && column("included by") >= 0)
      kind = ENTRY;
    const int folder_col = column("folder"), public_col = column("public headers"), may_col = column("may include"),
              private_col = column("_local.h"), by_col = column("included by");
    size_t r = i + 2;
    for (; r < lines.size(); r++) {
      std::vector<std::string> cells = split_table_row(lines[r]);
      if (cells.empty()) break;
      if (cells.size() != head.size()) {
        error(r, "row has " + std::to_string(cells.size()) + " cells, its table " + std::to_string(head.size()));
        continue;
      }
      if (kind == FOLDERS) {
        std::vector<std::string> name = code_tokens(cells[folder_col]);
        if (name.size() != 1 || name[0].back() != '/') {
          error(r, "the folder cell needs one `folder/`");
          continue;
        }
        FolderRule rule;
        rule.folder = name[0];
        for (const auto& h : code_tokens(cells[public_col])) rule.public_headers.insert(h);
        rule.includes_any = lower(trim_cell(cells[may_col])) == "any";
        rule.tier = tier_in(cells[may_col]);
        for (const auto& f : code_tokens(cells[may_col])) rule.may_include.insert(f);
        for (const auto& f : code_tokens(cells[private_col])) rule.private_readers.insert(f);
        map.folders.push_back(rule);
      } else if (kind == TIERS) {
        const int tier = tier_in("tier " + trim_cell(cells[0]));
        if (tier <= 0) {
          error(r, "a tier row needs its number");
          continue;
        }
        for (const auto& f : code_tokens(cells[1])) {
          if (map.tier_of.count(f)) error(r, f + " is in two tiers");
          map.tier_of[f] = tier;
        }
      } else if (kind == RECORDS) {
        std::vector<std::string> name = code_tokens(cells[0]);
        const int from = tier_in(cells[by_col]);
        if (name.size() != 1 || from <= 0) {
          error(r, "a record row needs one header and the tier it is open from (\"tier 5 and up\")");
          continue;
        }
        map.records[name[0]] = RecordRule{name[0], from};
      } else if (kind == OUTBOUND || kind == ENTRY) {
        std::vector<std::string> name = code_tokens(cells[0]);
        std::vector<std::string> by = code_tokens(cells[by_col]);
        if (name.size() != 1 || by.empty()) {
          error(r, "a row needs one header and who may include it");
          continue;
        }
        NamedRule rule{name[0], std::set<std::string>(by.begin(), by.end())};
        (kind == OUTBOUND ? map.outbound : map.entry)[name[0]] = rule;
      }
    }
    i = r;
  }
  // Longest folders first, so "tests/support/" wins over a shorter match.
  std::sort(map.folders.begin(), map.folders.end(),
            [](const FolderRule& a, const FolderRule& b) { return a.folder.size() > b.folder.size(); });
  return map;
}

const FolderRule* folder_of(const IncludeMap& map, const std::string& path) {
  for (const auto& f : map.folders)
    if (starts_with(path, f.folder)) return &f;
  return nullptr;
}

int tier(const IncludeMap& map, const FolderRule* f) {
  if (!f) return 0;
  auto t = map.tier_of.find(f->folder);
  return t == map.tier_of.end() ? 0 : t->second;
}

std::string tier_name(const IncludeMap& map, const FolderRule* f) {
  return f->folder + " (tier " + std::to_string(tier(map, f)) + ")";
}

// The reason an include is refused, or "" when the map allows it. file and header are paths
// relative to the tree's root.
std::string refusal(const IncludeMap& map, const std::string& file, const std::string& header, bool header_in_tree) {
  const FolderRule* from = folder_of(map, file);
  const FolderRule* to = folder_of(map, header);
  if (!to) return header_in_tree ? "its folder has no row in docs/layout.md" : "";
  const std::string name = header.substr(to->folder.size());
  if (name.size() > 8 && name.compare(name.size() - 8, 8, "_local.h") == 0) {
    if (starts_with(file, to->folder) || (from && to->private_readers.count(from->folder))) return "";
    return "private header of " + to->folder +
           " (only that folder, its tests and the folders in its "
           "\"_local.h also read by\" cell may include it)";
  }
  if (!from || from == to) return "";
  if (from->includes_any || starts_with(file, from->folder + "tests/")) return "";
  const int from_tier = tier(map, from), to_tier = tier(map, to);
  if (from_tier == 0) {
    // A folder outside the tiers (modules/) includes the folders its cell lists.
    if (!from->may_include.count(to->folder))
      return from->folder + " may not include " + to->folder + " (see its \"may include\" cell)";
  } else if (to_tier == 0) {
    return tier_name(map, from) + " may not include " + to->folder + ", which is no engine folder";
  } else if (to_tier > from_tier) {
    auto record = map.records.find(header);
    auto outbound = map.outbound.find(header);
    auto entry = map.entry.find(header);
    const bool allowed = (record != map.records.end() && from_tier >= record->second.from_tier) ||
                         (outbound != map.outbound.end() && outbound->second.includers.count(from->folder)) ||
                         (entry != map.entry.end() &&
                          (entry->second.includers.count(file) || entry->second.includers.count(from->folder)));
    if (!allowed) {
      if (outbound != map.outbound.end())
        return "outbound header of " + to->folder + ", and " + from->folder +
               " is not among the folders its row lets include it";
      return tier_name(map, from) + " may not include " + tier_name(map, to) +
             ": a folder includes its own tier and those below, record headers from their tier up and the "
             "outbound headers listed for it";
    }
  }
  if (!to->public_headers.count(name)) return "not a public header of " + to->folder;
  return "";
}

struct CheckResult {
  std::vector<std::string> failures;
  int includes_checked = 0;
};

bool is_source(const fs::path& p) {
  std::string ext = p.extension().string();
  return ext == ".cpp" || ext == ".h" || ext == ".cc" || ext == ".hpp";
}

// The page's own consistency: every engine folder has a row and a tier, a row's stated tier is its
// table tier, headers the tables name are listed public headers of their folder, one outbound
// header per folder.
void check_page(const fs::path& root, const IncludeMap& map, const std::set<std::string>& engine,
                std::vector<std::string>& failures) {
  std::set<std::string> rows;
  for (const auto& f : map.folders) rows.insert(f.folder);
  for (const auto& e : engine) {
    if (!rows.count(e)) failures.push_back(e + ": folder has no row in docs/layout.md");
    if (!map.tier_of.count(e)) failures.push_back("docs/layout.md: subsystem " + e + " is in no tier");
  }
  for (const auto& [folder, t] : map.tier_of)
    if (!engine.count(folder)) failures.push_back("docs/layout.md: " + folder + " has a tier but is no subsystem");
  for (const auto& f : map.folders) {
    auto t = map.tier_of.find(f.folder);
    if (t != map.tier_of.end() && f.tier != t->second)
      failures.push_back("docs/layout.md: the \"may include\" cell of " + f.folder + " says tier " +
                         std::to_string(f.tier) + ", the table of tiers " + std::to_string(t->second));
    for (const auto& h : f.public_headers)
      if (!fs::exists(root / (f.folder + h)))
        failures.push_back("docs/layout.md: public header " + f.folder + h + " does not exist");
  }
  auto listed = [&](const std::string& header, const char* what) {
    const FolderRule* owner = folder_of(map, header);
    if (!owner || !owner->public_headers.count(header.substr(owner->folder.size())))
      failures.push_back(std::string("docs/layout.md: ") + what + " " + header + " is not a listed public header");
    return owner;
  };
  for (const auto& [header, rule] : map.records) listed(header, "record header");
  for (const auto& [header, rule] : map.entry) listed(header, "entry header");
  std::map<std::string, std::string> outbound_of;
  for (const auto& [header, rule] : map.outbound) {
    const FolderRule* owner = listed(header, "outbound header");
    if (!owner) continue;
    auto [it, fresh] = outbound_of.emplace(owner->folder, header);
    if (!fresh)
      failures.push_back("docs/layout.md: " + owner->folder + " has two outbound headers, " + it->second + " and " +
                         header);
  }
}

// Checks the whole tree below root against the map in root/docs/layout.md; the subsystem folders
// come from the build's list.
CheckResult check_tree(const fs::path& root, const std::set<std::string>& engine) {
  CheckResult result;
  std::ifstream page(root / "docs/layout.md");
  std::stringstream text;
  text << page.rdbuf();
  IncludeMap map = parse_map(text.str(), result.failures);
  if (map.folders.empty()) {
    result.failures.push_back("docs/layout.md: no folder table found");
    return result;
  }
  check_page(root, map, engine, result.failures);

  // Every folder of the tree (and of tests/) has a row.
  std::set<std::string> rows;
  for (const auto& f : map.folders) rows.insert(f.folder);
  auto listed = [&](const std::string& folder) {
    if (!rows.count(folder)) result.failures.push_back(folder + ": folder has no row in docs/layout.md");
  };
  for (const auto& e : fs::directory_iterator(root)) {
    std::string n = e.path().filename().string();
    if (!e.is_directory() || n.empty() || n[0] == '.' || starts_with(n, "build")) continue;
    if (n == "tests") {
      for (const auto& t : fs::directory_iterator(e.path()))
        if (t.is_directory()) listed("tests/" + t.path().filename().string() + "/");
    } else if (!engine.count(n + "/")) {
      listed(n + "/");
    }
  }

  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string n = it->path().filename().string();
    if (it->is_directory() && it.depth() == 0 && (n[0] == '.' || starts_with(n, "build"))) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && is_source(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::string file = fs::relative(path, root).generic_string();
    const bool record_header = map.records.count(file) != 0;
    const bool outbound_header = map.outbound.count(file) != 0;
    std::ifstream in(path);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      number++;
      std::string t = trim_cell(line);
      if (!starts_with(t, "#")) continue;
      t = trim_cell(t.substr(1));
      if (!starts_with(t, "include")) continue;
      t = trim_cell(t.substr(7));
      if (t.empty() || t[0] != '"') continue;
      size_t end = t.find('"', 1);
      if (end == std::string::npos) continue;
      std::string header = t.substr(1, end - 1);
      if (header.find('/') == std::string::npos) continue;
      result.includes_checked++;
      const std::string at = file + ":" + std::to_string(number) + ": #include \"" + header + "\": ";
      std::string why = refusal(map, file, header, fs::exists(root / header));
      if (!why.empty()) result.failures.push_back(at + why);
      if (record_header && !starts_with(header, "platform/") && !map.records.count(header))
        result.failures.push_back(at + "a record header includes only platform/ headers and other record headers");
      if (outbound_header && !starts_with(header, "platform/") && !starts_with(header, "common/") &&
          !map.records.count(header))
        result.failures.push_back(at +
                                  "an outbound header includes only platform/ and common/ headers and record "
                                  "headers");
    }
  }
  return result;
}

// The subsystem folders, from the build's KS_SUBSYSTEMS list.
std::set<std::string> subsystems_of(const fs::path& root) {
  std::ifstream in(root / "CMakeLists.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  std::set<std::string> out;
  size_t at = s.find("set(KS_SUBSYSTEMS");
  if (at == std::string::npos) return out;
  size_t end = s.find(')', at);
  std::stringstream words(s.substr(at + 17, end - at - 17));
  for (std::string w; words >> w;) out.insert(w + "/");
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  " + l + "\n";
  return out;
}

IncludeMap real_map(std::vector<std::string>& errors) {
  std::ifstream page(fs::path(KS_SOURCE_DIR) / "docs/layout.md");
  std::stringstream text;
  text << page.rdbuf();
  return parse_map(text.str(), errors);
}

TEST(IncludeMap, EveryIncludeOfTheTreeIsAllowedByDocsLayout) {
  const fs::path root = KS_SOURCE_DIR;
  std::set<std::string> engine = subsystems_of(root);
  ASSERT_GE(engine.size(), 20u) << "KS_SUBSYSTEMS not found in CMakeLists.txt";
  CheckResult r = check_tree(root, engine);
  EXPECT_GT(r.includes_checked, 200) << "too few includes seen: is the tree where KS_SOURCE_DIR says?";
  EXPECT_TRUE(r.failures.empty()) << r.failures.size()
                                  << " include(s) or row(s) the map in docs/layout.md does not allow (fix the "
                                     "include or, when the change is intended, the map):\n"
                                  << joined(r.failures);
}

// Against the real map: from every tier, an include of a behaviour header of the tier above is
// refused with its reason, and one of the tier below is allowed.
TEST(IncludeMap, AnIncludeUpFromEveryTierIsRefused) {
  std::vector<std::string> errors;
  const IncludeMap map = real_map(errors);
  ASSERT_TRUE(errors.empty()) << joined(errors);
  std::map<int, std::vector<const FolderRule*>> by_tier;
  for (const auto& f : map.folders)
    if (map.tier_of.count(f.folder)) by_tier[map.tier_of.at(f.folder)].push_back(&f);
  ASSERT_EQ(by_tier.size(), 10u) << "the map has ten tiers";
  // A public header of a tier's folders that is neither a record, an outbound nor an entry header.
  auto behaviour_header = [&](int t) -> std::string {
    for (const FolderRule* f : by_tier.at(t))
      for (const auto& h : f->public_headers) {
        const std::string path = f->folder + h;
        if (!map.records.count(path) && !map.outbound.count(path) && !map.entry.count(path)) return path;
      }
    return "";
  };
  for (int t = 1; t < 10; t++) {
    const FolderRule* low = by_tier.at(t).front();
    const std::string up = behaviour_header(t + 1);
    ASSERT_FALSE(up.empty()) << "tier " << t + 1 << " has no behaviour header";
    const FolderRule* high = folder_of(map, up);
    const std::string file = low->folder + "made_up.cpp";
    EXPECT_EQ(refusal(map, file, up, true),
              tier_name(map, low) + " may not include " + tier_name(map, high) +
                  ": a folder includes its own tier and those below, record headers from their tier up and the "
                  "outbound headers listed for it")
        << file << " -> " << up;
    const std::string down = behaviour_header(t);
    EXPECT_EQ(refusal(map, folder_of(map, up)->folder + "made_up.cpp", down, true), "") << up << " -> " << down;
  }
  // Every outbound header, from platform/, which no row lists.
  ASSERT_FALSE(map.outbound.empty());
  for (const auto& [header, rule] : map.outbound) {
    ASSERT_FALSE(rule.includers.count("platform/")) << header;
    EXPECT_EQ(refusal(map, "platform/made_up.cpp", header, true),
              "outbound header of " + folder_of(map, header)->folder +
                  ", and platform/ is not among the folders its row lets include it");
  }
  // A record header, below the tier it is open from.
  for (const auto& [header, rule] : map.records) {
    for (const auto& [folder, t] : map.tier_of) {
      if (t >= rule.from_tier || t >= map.tier_of.at(folder_of(map, header)->folder)) continue;
      EXPECT_NE(refusal(map, folder + "made_up.cpp", header, true), "") << folder << " -> " << header;
    }
    break;
  }
}

// The page of the made-up trees: platform/ tier 1, mid/ tier 2 (with a record header and a
// private one), top/ tier 3 (with an outbound header for platform/ and an entry header), and the
// folders outside the tiers.
const char* const kMadeUpPage =
    "| tier | folders |\n"
    "|---|---|\n"
    "| 1 | `platform/` |\n"
    "| 2 | `mid/` |\n"
    "| 3 | `top/` |\n"
    "\n"
    "| folder | what | public headers | may include | `_local.h` also read by | test label |\n"
    "|---|---|---|---|---|---|\n"
    "| `platform/` | base | `p.h` | tier 1 and below | `bench/` | `platform` |\n"
    "| `mid/` | middle | `mid.h` `rec.h` `rec2.h` | tier 2 and below | `bench/` | `mid` |\n"
    "| `top/` | game | `top.h` `top_calls.h` `entry.h` | tier 3 and below | `bench/` | `top` |\n"
    "| `modules/` | modules | none | `platform/` | — | none |\n"
    "| `bench/` | benchmarks | none | any | — | none |\n"
    "| `docs/` | docs | none | nothing else | — | none |\n"
    "\n"
    "| record header | records | included by |\n"
    "|---|---|---|\n"
    "| `mid/rec.h` | mid records | tier 2 and up |\n"
    "| `mid/rec2.h` | more mid records | tier 2 and up |\n"
    "\n"
    "| outbound header | calls it lists | included by |\n"
    "|---|---|---|\n"
    "| `top/top_calls.h` | calls up | `mid/` |\n"
    "\n"
    "| entry header | why | included by |\n"
    "|---|---|---|\n"
    "| `top/entry.h` | the program entry | `platform/entry.cpp` |\n";

// Each case adds one file to the made-up tree and lists what the check must report (nothing, for
// an allowed one).
TEST(IncludeMap, EachRuleOfTheMapIsEnforced) {
  const std::string up_from_platform =
      "platform/ (tier 1) may not include top/ (tier 3): a folder includes its own tier and those below, record "
      "headers from their tier up and the outbound headers listed for it";
  const std::string private_low =
      "private header of mid/ (only that folder, its tests and the folders in its \"_local.h also read by\" cell "
      "may include it)";
  const struct Case {
    const char* what;
    const char* file;
    const char* text;
    std::vector<std::string> failures;
  } cases[] = {
      {"down the tiers, own folder, system headers, a header outside the tree",
       "top/t.cpp",
       "#include \"top/top.h\"\n#include \"mid/mid.h\"\n#include \"platform/p.h\"\n#include <mid/mid.h>\n"
       "#include \"SDL.h\"\n#include \"unmapped/x.h\"\n",
       {}},
      {"up one tier",
       "mid/m.cpp",
       "#include \"top/top.h\"\n",
       {"mid/m.cpp:1: #include \"top/top.h\": mid/ (tier 2) may not include top/ (tier 3): a folder includes its own "
        "tier and those below, record headers from their tier up and the outbound headers listed for it"}},
      {"up two tiers, spaced",
       "platform/p.cpp",
       "  #  include \"top/top.h\"  // spaced\n",
       {"platform/p.cpp:1: #include \"top/top.h\": " + up_from_platform}},
      {"an outbound header from a folder its row lists", "mid/m.cpp", "#include \"top/top_calls.h\"\n", {}},
      {"an outbound header from a folder its row does not list",
       "platform/p.cpp",
       "#include \"top/top_calls.h\"\n",
       {"platform/p.cpp:1: #include \"top/top_calls.h\": outbound header of top/, and platform/ is not among the "
        "folders its row lets include it"}},
      {"an outbound header that reaches up itself",
       "top/top_calls.h",
       "#include \"top/top.h\"\n",
       {"top/top_calls.h:1: #include \"top/top.h\": an outbound header includes only platform/ and common/ headers "
        "and record headers"}},
      {"the entry header from the entry", "platform/entry.cpp", "#include \"top/entry.h\"\n", {}},
      {"the entry header from another file",
       "platform/p.cpp",
       "#include \"top/entry.h\"\n",
       {"platform/p.cpp:1: #include \"top/entry.h\": " + up_from_platform}},
      {"a record header of platform/ and other record headers",
       "mid/rec.h",
       "#include \"platform/p.h\"\n#include \"mid/rec2.h\"\n",
       {}},
      {"a record header including a behaviour header",
       "mid/rec.h",
       "#include \"platform/p.h\"\n#include \"mid/mid.h\"\n",
       {"mid/rec.h:2: #include \"mid/mid.h\": a record header includes only platform/ headers and other record "
        "headers"}},
      {"a record header below its tier",
       "platform/p.cpp",
       "#include \"mid/rec.h\"\n",
       {"platform/p.cpp:1: #include \"mid/rec.h\": platform/ (tier 1) may not include mid/ (tier 2): a folder "
        "includes its own tier and those below, record headers from their tier up and the outbound headers listed "
        "for it"}},
      {"a header that is not public",
       "top/t.cpp",
       "#include \"mid/hidden.h\"\n",
       {"top/t.cpp:1: #include \"mid/hidden.h\": not a public header of mid/"}},
      {"a private header of another folder",
       "top/t.cpp",
       "#include \"mid/mid_local.h\"\n",
       {"top/t.cpp:1: #include \"mid/mid_local.h\": " + private_low}},
      {"tests read anything but others' private headers",
       "mid/tests/m_test.cpp",
       "#include \"top/top.h\"\n#include \"mid/mid_local.h\"\n#include \"platform/p_local.h\"\n",
       {"mid/tests/m_test.cpp:3: #include \"platform/p_local.h\": private header of platform/ (only that folder, its "
        "tests and the folders in its \"_local.h also read by\" cell may include it)"}},
      {"benchmarks read anything and private headers their rows allow",
       "bench/b.cpp",
       "#include \"top/top.h\"\n#include \"mid/mid_local.h\"\n",
       {}},
      {"an engine folder includes no benchmark",
       "top/t.cpp",
       "#include \"bench/b.h\"\n",
       {"top/t.cpp:1: #include \"bench/b.h\": top/ (tier 3) may not include bench/, which is no engine folder"}},
      {"a folder outside the tiers includes only its cell's folders",
       "modules/m.cpp",
       "#include \"platform/p.h\"\n#include \"mid/mid.h\"\n",
       {"modules/m.cpp:2: #include \"mid/mid.h\": modules/ may not include mid/ (see its \"may include\" cell)"}},
      {"a folder with no row", "stray/s.cpp", "", {"stray/: folder has no row in docs/layout.md"}},
  };
  for (const Case& c : cases) {
    ks_test::TempDir dir;
    dir.write("docs/layout.md", kMadeUpPage);
    for (const char* h :
         {"platform/p.h", "platform/p_local.h", "mid/mid.h", "mid/rec.h", "mid/rec2.h", "mid/mid_local.h",
          "mid/hidden.h", "top/top.h", "top/top_calls.h", "top/entry.h", "bench/b.h"})
      dir.write(h, "#pragma once\n");
    dir.write(c.file, c.text);
    CheckResult r = check_tree(dir.path(), {"platform/", "mid/", "top/"});
    std::vector<std::string> got = r.failures, expected = c.failures;
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << c.what << ":\n" << joined(r.failures);
  }
}

TEST(IncludeMap, BrokenMapIsReported) {
  const std::string folders =
      "| folder | what | public headers | may include | `_local.h` also read by | test label |\n"
      "|---|---|---|---|---|---|\n";
  const std::string tiers = "| tier | folders |\n|---|---|\n| 1 | `a/` |\n\n";
  const struct Case {
    std::string page;
    const char* failure;
  } cases[] = {
      {"no table here\n", "docs/layout.md: no folder table found"},
      {tiers + folders + "| `a/` | a | `gone.h` | tier 1 and below | — | a |\n",
       "docs/layout.md: public header a/gone.h does not exist"},
      {tiers + folders + "| `a/` | a | tier 1 and below | — | a |\n", "docs/layout.md:7: row has 5 cells, its table 6"},
      {tiers + folders + "| `a/` | a | none | tier 2 and below | — | a |\n",
       "docs/layout.md: the \"may include\" cell of a/ says tier 2, the table of tiers 1"},
      {folders + "| `a/` | a | none | tier 1 and below | — | a |\n", "docs/layout.md: subsystem a/ is in no tier"},
      {"| tier | folders |\n|---|---|\n| 1 | `a/` |\n| 2 | `b/` |\n\n" + folders +
           "| `a/` | a | none | tier 1 and below | — | a |\n",
       "docs/layout.md: b/ has a tier but is no subsystem"},
      {tiers + folders + "| `a/` | a | none | tier 1 and below | — | a |\n\n" +
           "| record header | records | included by |\n|---|---|---|\n| `a/a.cpp` | not a header of the row | tier 1 "
           "and up |\n",
       "docs/layout.md: record header a/a.cpp is not a listed public header"},
      {tiers + folders + "| `a/` | a | none | tier 1 and below | — | a |\n\n" +
           "| record header | records | included by |\n|---|---|---|\n| `a/a.cpp` | no tier named | every folder |\n",
       "docs/layout.md:11: a record row needs one header and the tier it is open from (\"tier 5 and up\")"},
      {tiers + folders + "| `a/` | a | `x.h` `y.h` | tier 1 and below | — | a |\n\n" +
           "| outbound header | calls it lists | included by |\n|---|---|---|\n| `a/x.h` | calls | `b/` |\n"
           "| `a/y.h` | more calls | `b/` |\n",
       "docs/layout.md: a/ has two outbound headers, a/x.h and a/y.h"},
  };
  for (const Case& c : cases) {
    ks_test::TempDir dir;
    dir.write("docs/layout.md", c.page);
    dir.write("a/a.cpp", "");
    dir.write("a/x.h", "");
    dir.write("a/y.h", "");
    CheckResult r = check_tree(dir.path(), {"a/"});
    EXPECT_NE(std::find(r.failures.begin(), r.failures.end(), c.failure), r.failures.end()) << c.failure << "\ngot:\n"
                                                                                            << joined(r.failures);
  }
}

}  // namespace
