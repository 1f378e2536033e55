// Cells and backtick names of Markdown table rows.
#include "tests/support/markdown_table.h"

#include <sstream>

namespace ks_test {

// Splits a Markdown table row at its bars and picks the backticked names out of a cell. Bars have
// no escape, so one between backticks also ends the cell.
std::string trim_cell(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> split_table_row(const std::string& line) {
  std::vector<std::string> cells;
  std::string t = trim_cell(line);
  // A lone bar is too short to count as a row.
  if (t.size() < 2 || t.front() != '|') return cells;
  t = t.substr(1);
  if (!t.empty() && t.back() == '|') t.pop_back();
  std::stringstream in(t);
  std::string cell;
  while (std::getline(in, cell, '|')) cells.push_back(trim_cell(cell));
  return cells;
}

std::vector<std::string> code_tokens(const std::string& cell) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = cell.find('`', at)) != std::string::npos) {
    size_t end = cell.find('`', at + 1);
    if (end == std::string::npos) break;
    out.push_back(cell.substr(at + 1, end - at - 1));
    // Continues after the closing backtick so it cannot open the next pair: `a` x `b` gives a and
    // b.
    at = end + 1;
  }
  return out;
}

}  // namespace ks_test
