// The include map: docs/layout.md's tables say which headers each folder may include; this test
// reads them and checks every #include "folder/..." line of the tree, so the map and the code
// cannot drift apart. Record headers are checked from both sides: they include only platform/
// headers and other record headers, and the folders their row names may include them. Small
// made-up trees show that each rule is really enforced.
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
  std::set<std::string> may_include;  // folders
  bool includes_all_engine = false;
  bool includes_any = false;              // test code, benchmarks, tools
  std::set<std::string> private_readers;  // folders besides its own that may read its *_local.h
};

struct UpwardRule {
  std::string header;
  bool all_engine = false;
  std::set<std::string> includers;  // folders ("platform/") or files ("platform/winmain.cpp")
};

// A header of plain records (the "Record headers" table): every engine folder but the ones named
// after "but" may include it.
struct RecordRule {
  std::string header;
  std::set<std::string> excluded;  // folders
};

struct IncludeMap {
  std::vector<FolderRule> folders;
  std::map<std::string, UpwardRule> upward;
  std::map<std::string, RecordRule> records;
  std::set<std::string> engine;  // the subsystem folders
};

using ks_test::code_tokens;
using ks_test::split_table_row;
using ks_test::trim_cell;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Reads the folder table and the table of sanctioned upward headers; problems with the page
// itself go to errors.
IncludeMap parse_map(const std::string& text, const std::set<std::string>& engine, std::vector<std::string>& errors) {
  IncludeMap map;
  map.engine = engine;
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  for (size_t i = 0; i + 1 < lines.size(); i++) {
    std::vector<std::string> head = split_table_row(lines[i]);
    if (head.empty() || !starts_with(trim_cell(lines[i + 1]), "|---")) continue;
    std::map<std::string, size_t> col;
    for (size_t c = 0; c < head.size(); c++) col[lower(head[c])] = c;
    auto column = [&](const char* name) -> int {
      for (const auto& [key, index] : col)
        if (key.find(name) != std::string::npos) return static_cast<int>(index);
      return -1;
    };
    const int folder_col = column("folder"), public_col = column("public headers"), may_col = column("may include"),
              private_col = column("_local.h"), upward_col = column("upward header"), by_col = column("included by"),
              record_col = column("record header");
    size_t r = i + 2;
    for (; r < lines.size(); r++) {
      std::vector<std::string> cells = split_table_row(lines[r]);
      if (cells.empty()) break;
      if (cells.size() != head.size()) {
        errors.push_back("docs/layout.md:" + std::to_string(r + 1) + ": row has " + std::to_string(cells.size()) +
                         " cells, its table " + std::to_string(head.size()));
        continue;
      }
      if (folder_col >= 0 && public_col >= 0 && may_col >= 0 && private_col >= 0) {
        std::vector<std::string> name = code_tokens(cells[folder_col]);
        if (name.size() != 1 || name[0].back() != '/') {
          errors.push_back("docs/layout.md:" + std::to_string(r + 1) + ": the folder cell needs one `folder/`");
          continue;
        }
        FolderRule rule;
        rule.folder = name[0];
        for (const auto& h : code_tokens(cells[public_col])) rule.public_headers.insert(h);
        std::string may = lower(cells[may_col]);
        rule.includes_any = trim_cell(may) == "any";
        rule.includes_all_engine = may.find("all engine folders") != std::string::npos;
        for (const auto& f : code_tokens(cells[may_col])) rule.may_include.insert(f);
        for (const auto& f : code_tokens(cells[private_col])) rule.private_readers.insert(f);
        map.folders.push_back(rule);
      } else if (upward_col >= 0 && by_col >= 0) {
        std::vector<std::string> name = code_tokens(cells[upward_col]);
        if (name.size() != 1) {
          errors.push_back("docs/layout.md:" + std::to_string(r + 1) + ": the upward-header cell needs one header");
          continue;
        }
        UpwardRule rule;
        rule.header = name[0];
        rule.all_engine = lower(cells[by_col]).find("all engine folders") != std::string::npos;
        for (const auto& f : code_tokens(cells[by_col])) rule.includers.insert(f);
        map.upward[rule.header] = rule;
      } else if (record_col >= 0 && by_col >= 0) {
        std::vector<std::string> name = code_tokens(cells[record_col]);
        std::string by = lower(cells[by_col]);
        size_t but = by.find("all engine folders but");
        if (name.size() != 1 || but == std::string::npos) {
          errors.push_back("docs/layout.md:" + std::to_string(r + 1) +
                           ": a record row needs one header and \"all engine folders but\" the lower layers");
          continue;
        }
        RecordRule rule;
        rule.header = name[0];
        for (const auto& f : code_tokens(cells[by_col].substr(but))) rule.excluded.insert(f);
        map.records[rule.header] = rule;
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
  if (from == to) return "";
  bool test_code = from && (from->includes_any || starts_with(file, from->folder + "tests/"));
  if (test_code) return "";
  if (!from) return "";
  auto record = map.records.find(header);
  if (record != map.records.end() && map.engine.count(from->folder) && !record->second.excluded.count(from->folder))
    return "";
  auto up = map.upward.find(header);
  if (up != map.upward.end()) {
    const UpwardRule& u = up->second;
    if ((u.all_engine && map.engine.count(from->folder)) || u.includers.count(file) || u.includers.count(from->folder))
      return "";
  }
  bool folder_allowed =
      from->may_include.count(to->folder) || (from->includes_all_engine && map.engine.count(to->folder));
  if (!folder_allowed) return from->folder + " may not include " + to->folder + " (see its \"may include\" cell)";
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

// Checks the whole tree below root against the map in root/docs/layout.md; the subsystem folders
// come from the build's list.
CheckResult check_tree(const fs::path& root, const std::set<std::string>& engine) {
  CheckResult result;
  std::ifstream page(root / "docs/layout.md");
  std::stringstream text;
  text << page.rdbuf();
  IncludeMap map = parse_map(text.str(), engine, result.failures);
  if (map.folders.empty()) {
    result.failures.push_back("docs/layout.md: no folder table found");
    return result;
  }

  // Every folder of the tree (and of tests/) has a row, and every subsystem folder too.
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
    } else {
      listed(n + "/");
    }
  }
  for (const auto& e : engine) listed(e);

  // The map's own references are real: public headers exist, sanctioned headers are public.
  for (const auto& f : map.folders)
    for (const auto& h : f.public_headers)
      if (!fs::exists(root / (f.folder + h)))
        result.failures.push_back("docs/layout.md: public header " + f.folder + h + " does not exist");
  for (const auto& [header, rule] : map.upward) {
    const FolderRule* owner = folder_of(map, header);
    if (!owner || !owner->public_headers.count(header.substr(owner->folder.size())))
      result.failures.push_back("docs/layout.md: sanctioned header " + header + " is not a listed public header");
  }
  for (const auto& [header, rule] : map.records) {
    const FolderRule* owner = folder_of(map, header);
    if (!owner || !owner->public_headers.count(header.substr(owner->folder.size())))
      result.failures.push_back("docs/layout.md: record header " + header + " is not a listed public header");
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
      std::string why = refusal(map, file, header, fs::exists(root / header));
      if (!why.empty())
        result.failures.push_back(file + ":" + std::to_string(number) + ": #include \"" + header + "\": " + why);
      if (record_header && !starts_with(header, "platform/") && !map.records.count(header))
        result.failures.push_back(file + ":" + std::to_string(number) + ": #include \"" + header +
                                  "\": a record header includes only platform/ headers and other record headers");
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

TEST(IncludeMap, EveryIncludeOfTheTreeIsAllowedByDocsLayout) {
  const fs::path root = KS_SOURCE_DIR;
  std::set<std::string> engine = subsystems_of(root);
  ASSERT_EQ(engine.size(), 22u) << "KS_SUBSYSTEMS not found in CMakeLists.txt";
  CheckResult r = check_tree(root, engine);
  EXPECT_GT(r.includes_checked, 200) << "too few includes seen: is the tree where KS_SOURCE_DIR says?";
  EXPECT_TRUE(r.failures.empty()) << r.failures.size()
                                  << " include(s) the map in docs/layout.md does not allow (fix the include or, "
                                     "when the dependency is intended, the map):\n"
                                  << joined(r.failures);
}

// A made-up tree of three layers with a map of its own: each kind of forbidden include is
// reported with its file and line, and the allowed ones are not.
TEST(IncludeMap, EachRuleOfTheMapIsEnforced) {
  ks_test::TempDir dir;
  dir.write("docs/layout.md",
            "| folder | what | public headers | may include | `_local.h` also read by | test label |\n"
            "|---|---|---|---|---|---|\n"
            "| `low/` | base | `low.h` | nothing else | `bench/` | `low` |\n"
            "| `mid/` | middle | `mid.h` | `low/` | `bench/` | `mid` |\n"
            "| `top/` | game | `top.h` `top_globals.h` `entry.h` | all engine folders | `bench/` | `top` |\n"
            "| `bench/` | benchmarks | none | any | — | none |\n"
            "| `docs/` | docs | none | nothing else | — | none |\n"
            "\n"
            "| upward header | what it holds | included by |\n"
            "|---|---|---|\n"
            "| `top/top_globals.h` | globals | all engine folders |\n"
            "| `top/entry.h` | calls up | `low/entry.cpp` |\n");
  for (const char* h : {"low/low.h", "low/low_local.h", "mid/mid.h", "mid/mid_local.h", "mid/hidden.h", "top/top.h",
                        "top/top_globals.h", "top/entry.h"})
    dir.write(h, "#pragma once\n");
  dir.write("low/entry.cpp", "#include \"low/low_local.h\"\n#include \"top/entry.h\"\n");
  dir.write("low/low.cpp",
            "#include \"low/low.h\"\n"
            "#include \"top/top_globals.h\"\n"
            "#include \"mid/mid.h\"\n"    // line 3: upward
            "#include \"top/entry.h\"\n"  // line 4: only the entry may
            "#include <mid/mid.h>\n"
            "  #  include \"top/top.h\"  // spaced\n");  // line 6
  dir.write("mid/mid.cpp",
            "#include \"low/low.h\"\n"
            "#include \"low/low_local.h\"\n"  // line 2: private
            "#include \"mid/mid_local.h\"\n"
            "#include \"unmapped/x.h\"\n"  // not in the tree: ignored
            "#include \"SDL.h\"\n");
  dir.write("mid/tests/mid_test.cpp",
            "#include \"top/top.h\"\n#include \"mid/mid_local.h\"\n#include \"low/low_local.h\"\n");  // line 3
  dir.write("top/top.cpp",
            "#include \"mid/mid.h\"\n"
            "#include \"mid/hidden.h\"\n"  // line 2: not public
            "#include \"bench/b.h\"\n");   // line 3: bench is no engine folder
  dir.write("bench/b.h", "#include \"mid/mid_local.h\"\n#include \"top/top.h\"\n");
  dir.write("stray/s.cpp", "");  // a folder with no row

  CheckResult r = check_tree(dir.path(), {"low/", "mid/", "top/"});
  std::vector<std::string> expected = {
      "stray/: folder has no row in docs/layout.md",
      "low/low.cpp:3: #include \"mid/mid.h\": low/ may not include mid/ (see its \"may include\" cell)",
      "low/low.cpp:4: #include \"top/entry.h\": low/ may not include top/ (see its \"may include\" cell)",
      "low/low.cpp:6: #include \"top/top.h\": low/ may not include top/ (see its \"may include\" cell)",
      "mid/mid.cpp:2: #include \"low/low_local.h\": private header of low/ (only that folder, its tests and the "
      "folders in its \"_local.h also read by\" cell may include it)",
      "mid/tests/mid_test.cpp:3: #include \"low/low_local.h\": private header of low/ (only that folder, its tests "
      "and the folders in its \"_local.h also read by\" cell may include it)",
      "top/top.cpp:2: #include \"mid/hidden.h\": not a public header of mid/",
      "top/top.cpp:3: #include \"bench/b.h\": top/ may not include bench/ (see its \"may include\" cell)",
  };
  std::vector<std::string> got = r.failures;
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected) << joined(r.failures);
}

// Record headers in a made-up tree: platform/ is the lower layer, mid/ and top/ name only
// platform/ in their "may include" cells, mid/rec.h and top/trec.h are record headers. Each case
// adds one file to the tree and lists what the check must report (nothing, for an allowed one).
TEST(IncludeMap, RecordHeadersAreLeavesOpenToEveryFolderAboveTheLowerLayers) {
  const std::string page =
      "| folder | what | public headers | may include | `_local.h` also read by | test label |\n"
      "|---|---|---|---|---|---|\n"
      "| `platform/` | base | `p.h` | nothing else | — | `platform` |\n"
      "| `mid/` | middle | `mid.h` `rec.h` `rec2.h` | `platform/` | — | `mid` |\n"
      "| `top/` | game | `top.h` `trec.h` | `platform/` | — | `top` |\n"
      "| `docs/` | docs | none | nothing else | — | none |\n"
      "\n"
      "| record header | records | included by |\n"
      "|---|---|---|\n"
      "| `mid/rec.h` | mid records | all engine folders but `platform/` |\n"
      "| `mid/rec2.h` | more mid records | all engine folders but `platform/` |\n"
      "| `top/trec.h` | top records | all engine folders but `platform/` |\n";
  const std::string leaf = "a record header includes only platform/ headers and other record headers";
  const struct Case {
    const char* what;
    const char* file;
    const char* text;
    std::vector<std::string> failures;
  } cases[] = {
      {"a record header of platform/ and other record headers",
       "mid/rec.h",
       "#include \"platform/p.h\"\n#include \"mid/rec2.h\"\n#include \"top/trec.h\"\n",
       {}},
      {"a record header including a behaviour header of its own folder",
       "mid/rec.h",
       "#include \"platform/p.h\"\n#include \"mid/mid.h\"\n",
       {"mid/rec.h:2: #include \"mid/mid.h\": " + leaf}},
      {"a record header including a behaviour header of another folder",
       "mid/rec.h",
       "#include \"top/top.h\"\n",
       {"mid/rec.h:1: #include \"top/top.h\": mid/ may not include top/ (see its \"may include\" cell)",
        "mid/rec.h:1: #include \"top/top.h\": " + leaf}},
      {"a folder above the lower layers reads a record", "top/t.cpp", "#include \"mid/rec.h\"\n", {}},
      {"a new folder pair not in the map",
       "top/t.cpp",
       "#include \"mid/mid.h\"\n",
       {"top/t.cpp:1: #include \"mid/mid.h\": top/ may not include mid/ (see its \"may include\" cell)"}},
      {"a lower layer reads a record",
       "platform/p.cpp",
       "#include \"mid/rec.h\"\n",
       {"platform/p.cpp:1: #include \"mid/rec.h\": platform/ may not include mid/ (see its \"may include\" cell)"}},
  };
  for (const Case& c : cases) {
    ks_test::TempDir dir;
    dir.write("docs/layout.md", page);
    for (const char* h : {"platform/p.h", "mid/mid.h", "mid/rec.h", "mid/rec2.h", "top/top.h", "top/trec.h"})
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
  const struct Case {
    const char* page;
    const char* failure;
  } cases[] = {
      {"no table here\n", "docs/layout.md: no folder table found"},
      {"| folder | what | public headers | may include | `_local.h` also read by | test label "
       "|\n|---|---|---|---|---|---|\n"
       "| `a/` | a | `gone.h` | nothing else | — | a |\n",
       "docs/layout.md: public header a/gone.h does not exist"},
      {"| folder | what | public headers | may include | `_local.h` also read by | test label "
       "|\n|---|---|---|---|---|---|\n"
       "| `a/` | a | nothing else | — | a |\n",
       "docs/layout.md:3: row has 5 cells, its table 6"},
      {"| folder | what | public headers | may include | `_local.h` also read by | test label "
       "|\n|---|---|---|---|---|---|\n"
       "| `a/` | a | none | nothing else | — | a |\n\n"
       "| record header | records | included by |\n|---|---|---|\n"
       "| `a/a.cpp` | not a header of the row | all engine folders but `a/` |\n",
       "docs/layout.md: record header a/a.cpp is not a listed public header"},
      {"| folder | what | public headers | may include | `_local.h` also read by | test label "
       "|\n|---|---|---|---|---|---|\n"
       "| `a/` | a | none | nothing else | — | a |\n\n"
       "| record header | records | included by |\n|---|---|---|\n"
       "| `a/a.cpp` | no layers named | every folder |\n",
       "docs/layout.md:7: a record row needs one header and \"all engine folders but\" the lower layers"},
  };
  for (const Case& c : cases) {
    ks_test::TempDir dir;
    dir.write("docs/layout.md", c.page);
    dir.write("a/a.cpp", "");
    CheckResult r = check_tree(dir.path(), {});
    EXPECT_NE(std::find(r.failures.begin(), r.failures.end(), c.failure), r.failures.end()) << c.failure << "\ngot:\n"
                                                                                            << joined(r.failures);
  }
}

}  // namespace
