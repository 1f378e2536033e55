// The least base directory the game starts in: the files start-up reads before its first frame.
// scripts/run prepares one (through tools/ks_make_basedir) when no game data is at hand, and the
// end-to-end tests start the game in one. Free of the test framework.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ks_test {

// The files of the least base directory, by name relative to it: today a "Table.gam" of one
// empty page.
std::vector<std::pair<std::string, std::vector<uint8_t>>> minimal_base_files();

// Writes minimal_base_files() into dir, creating it when missing and replacing files of the same
// names; other files in dir are left alone. Throws std::runtime_error when a file cannot be
// written.
void write_minimal_base_dir(const std::string& dir);

}  // namespace ks_test
