// The least base directory the game starts in: the files start-up reads before its first frame.
// scripts/run prepares one (through tools/ks_make_basedir) when no game data is at hand, and the
// end-to-end tests start the game in one. Free of the test framework.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ks_test {

// Number of entries of the least "KS.STR".
constexpr int MINIMAL_STRING_COUNT = 1000;

// The text of entry index of the least "KS.STR": the start-up and game-main texts the game shows
// (file errors, font error, table and initialising messages, module and server failures), and
// "String <index>" for every other entry.
std::string minimal_string_text(int index);

// The files of the least base directory, by name relative to it: the string table "KS.STR" (the
// entries above, in language 0 only), the seven game fonts, a "Table.gam" holding the three
// object kinds the game pins to fixed slots ("GuideBot", "ChaffChunk", "GuideBotRed"), and every
// image the fireball table names (8 x 8 pictures; animations of one frame), the main menu's still
// art "mainmenu.bgf" (8 x 8), and the 35 skins the main menu loads and the 35 pieces of the legacy
// dialog set (both from the skin builder).
std::vector<std::pair<std::string, std::vector<uint8_t>>> minimal_base_files();

// Writes minimal_base_files() into dir, creating it when missing and replacing files of the same
// names; other files in dir are left alone. Throws std::runtime_error when a file cannot be
// written.
void write_minimal_base_dir(const std::string& dir);

}  // namespace ks_test
