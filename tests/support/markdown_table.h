// Reading the tables of the project's Markdown docs (docs/layout.md): the tests that hold the
// folder map and the register of seams against the tree split rows into cells and take the
// names written between backticks. Free of the test framework.
#pragma once

#include <string>
#include <vector>

namespace ks_test {

// s without leading blanks and tabs and without trailing blanks, tabs and carriage returns.
std::string trim_cell(const std::string& s);
// The trimmed cells of a table row "| a | b |"; empty when the line is no table row.
std::vector<std::string> split_table_row(const std::string& line);
// The texts between pairs of backticks in a cell, in order; an unpaired backtick ends the list.
std::vector<std::string> code_tokens(const std::string& cell);

}  // namespace ks_test
