// The links of the project's pages: every relative link in README.md and docs/*.md names a file or
// folder of the tree, so a page moved or renamed leaves no dead link behind. A made-up tree shows
// that each kind of link is read (and what is not a link is left alone).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

struct Link {
  int line = 0;
  std::string target;  // as written, anchor included
};

// Whether a fence line ("```" or "~~~", at most three blanks in) opens or closes a code block.
bool is_fence(const std::string& line) {
  size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos || i > 3) return false;
  return line.compare(i, 3, "```") == 0 || line.compare(i, 3, "~~~") == 0;
}

// The destination that starts at text[i] (just after "](" ): "<any text>" or a run without
// blanks whose parentheses balance; a title after it is left out.
std::string destination_at(const std::string& text, size_t i) {
  while (i < text.size() && text[i] == ' ') i++;
  if (i < text.size() && text[i] == '<') {
    size_t end = text.find('>', i + 1);
    return end == std::string::npos ? std::string() : text.substr(i + 1, end - i - 1);
  }
  int depth = 0;
  size_t start = i;
  for (; i < text.size(); i++) {
    const char c = text[i];
    if (c == ' ' || c == '\t') break;
    if (c == '(') depth++;
    if (c == ')' && depth-- == 0) break;
  }
  return text.substr(start, i - start);
}

// The link destinations of a Markdown page outside fenced code blocks and code spans: inline links
// and images "[text](target "title")", "[text](<target>)", and reference definitions
// "[label]: target".
std::vector<Link> markdown_links(const std::string& page) {
  std::vector<Link> links;
  std::istringstream in(page);
  std::string line;
  bool fenced = false;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    if (is_fence(line)) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    // The line with its code spans blanked out: a span opens with a run of backticks and closes
    // with a run of the same length; an unclosed run is plain text.
    std::string text = line;
    for (size_t i = 0; i < text.size();) {
      if (text[i] != '`') {
        i++;
        continue;
      }
      size_t run = text.find_first_not_of('`', i);
      if (run == std::string::npos) break;
      const std::string ticks = text.substr(i, run - i);
      size_t close = text.find(ticks, run);
      while (close != std::string::npos && close + ticks.size() < text.size() && text[close + ticks.size()] == '`')
        close = text.find(ticks, text.find_first_not_of('`', close));
      if (close == std::string::npos) {
        i = run;
        continue;
      }
      std::fill(text.begin() + static_cast<std::ptrdiff_t>(i),
                text.begin() + static_cast<std::ptrdiff_t>(close + ticks.size()), ' ');
      i = close + ticks.size();
    }
    const size_t first = text.find_first_not_of(' ');
    if (first != std::string::npos && first <= 3 && text[first] == '[') {
      const size_t label_end = text.find("]:", first);
      if (label_end != std::string::npos && text.find(']', first) == label_end) {
        std::string target = destination_at(text, label_end + 2);
        if (!target.empty()) links.push_back({number, target});
        continue;
      }
    }
    for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
      if (at > 0 && text[at - 1] == '\\') continue;
      std::string target = destination_at(text, at + 2);
      if (!target.empty()) links.push_back({number, target});
    }
  }
  return links;
}

// Whether a destination names something outside the tree: "http:", "https:", "mailto:" or any
// other scheme.
bool has_scheme(const std::string& target) {
  size_t colon = target.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(target[0]))) return false;
  for (size_t i = 1; i < colon; i++) {
    const char c = target[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// "%20" and the like decoded; a broken escape stays as written.
std::string percent_decoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

struct LinkReport {
  int checked = 0;                  // relative links looked up
  std::vector<std::string> broken;  // "page:line: target: why"
};

// Checks the relative links of one page (a path below root): each must name a file or folder of
// the tree, taken from the page's folder (from the root when it starts with '/'), its "#anchor"
// and "?query" left out. A link that is only an anchor points into the page itself.
void check_page(const fs::path& root, const fs::path& page, LinkReport& report) {
  std::ifstream in(root / page);
  std::stringstream text;
  text << in.rdbuf();
  for (const Link& link : markdown_links(text.str())) {
    if (has_scheme(link.target)) continue;
    std::string path = link.target.substr(0, link.target.find_first_of("#?"));
    if (path.empty()) continue;
    report.checked++;
    path = percent_decoded(path);
    const fs::path resolved =
        (path[0] == '/' ? root / path.substr(1) : root / page.parent_path() / path).lexically_normal();
    const fs::path inside = resolved.lexically_relative(root.lexically_normal());
    std::string why;
    if (inside.empty() || *inside.begin() == "..")
      why = "leaves the tree";
    else if (!fs::exists(resolved))
      why = "no such file: " + inside.generic_string();
    if (!why.empty())
      report.broken.push_back(page.generic_string() + ":" + std::to_string(link.line) + ": " + link.target + ": " +
                              why);
  }
}

// README.md and every page below docs/, in name order.
LinkReport check_tree(const fs::path& root) {
  LinkReport report;
  std::vector<fs::path> pages;
  if (fs::exists(root / "README.md")) pages.push_back("README.md");
  if (fs::is_directory(root / "docs")) {
    for (const auto& e : fs::recursive_directory_iterator(root / "docs"))
      if (e.is_regular_file() && e.path().extension() == ".md") pages.push_back(fs::relative(e.path(), root));
  }
  std::sort(pages.begin(), pages.end());
  for (const fs::path& page : pages) check_page(root, page, report);
  return report;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  " + l + "\n";
  return out;
}

TEST(DocsLinks, EveryRelativeLinkOfTheReadmeAndTheDocsNamesAFileOfTheTree) {
  const fs::path root = KS_SOURCE_DIR;
  ASSERT_TRUE(fs::exists(root / "README.md")) << "no README.md: is the tree where KS_SOURCE_DIR says?";
  const LinkReport r = check_tree(root);
  EXPECT_GT(r.checked, 20) << "too few links seen: the README links the docs pages";
  EXPECT_TRUE(r.broken.empty()) << r.broken.size()
                                << " link(s) of README.md and docs/ name no file of the tree (mend the link, or "
                                   "the page it should name):\n"
                                << joined(r.broken);
}

// A made-up tree with one page of each kind of link: the broken ones are reported, each with its
// page and line, in one list; the good ones, the outside ones and what only looks like a link are
// not.
TEST(DocsLinks, EachKindOfLinkIsCheckedAndCodeIsNot) {
  ks_test::TempDir dir("ks-docs-links");
  dir.write("tools/kit.h", "");
  dir.write("docs/tools.md", "# tools\n");
  dir.write("docs/sub/deep.md", "[up](../tools.md) [top](/README.md) [gone](../nothing.md)\n");
  dir.write("docs/my page.md", "");
  dir.write("README.md",
            "# Page\n"
            "[tools](docs/tools.md) and [anchor](docs/tools.md#the-kit) and [folder](tools/)\n"
            "![picture](docs/missing.png) [self](#two-commands) [web](https://example.org/x.md)\n"
            "[mail](mailto:someone) [angle](<docs/my page.md>) [escaped](docs/my%20page.md)\n"
            "[titled](tools/kit.h \"the kit\") [nested](docs/tools.md#a(b)) [wrong folder](tools.md)\n"
            "`[code](span.md)` and ``[two](ticks `x` .md)`` but [after](code.md)\n"
            "```\n"
            "[fenced](block.md)\n"
            "```\n"
            "| [cell](docs/gone.md) | [query](tools/kit.h?plain) |\n"
            "[ref]: docs/refs.md\n"
            "[outside](../../etc/passwd)\n");
  const LinkReport r = check_tree(dir.path());
  const std::vector<std::string> expected = {
      "README.md:3: docs/missing.png: no such file: docs/missing.png",
      "README.md:5: tools.md: no such file: tools.md",
      "README.md:6: code.md: no such file: code.md",
      "README.md:10: docs/gone.md: no such file: docs/gone.md",
      "README.md:11: docs/refs.md: no such file: docs/refs.md",
      "README.md:12: ../../etc/passwd: leaves the tree",
      "docs/sub/deep.md:1: ../nothing.md: no such file: docs/nothing.md",
  };
  EXPECT_EQ(r.broken, expected) << joined(r.broken);
  // Every relative link counted, the outside ones, the anchor-only one and the code not.
  EXPECT_EQ(r.checked, 17);
}

}  // namespace
