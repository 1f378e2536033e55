// The kit's global string table "KS.STR": the game reads every text it shows by number from it
// (files/stringtable.h). The kit's table holds the least base directory's entries (tests/support
// base_dir.h: the start-up texts, "String <index>" for the rest) with English texts in place for
// every number the game's code reads. Free of the test framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ks_kit {

inline constexpr const char* KIT_STRING_FILE = "KS.STR";
// Entries of the kit's table: as many as the least table's, and past every number the game reads.
inline constexpr int KIT_STRING_COUNT = 1000;

// The text of entry index as the game reads it (escapes undone): the game's own text where its code
// reads the number, the least table's start-up text where that has one, else "String <index>".
std::string KitStringText(int index);

// The bytes of "KS.STR": KIT_STRING_COUNT lines "!=!<text>" (language 0), each text escaped so that
// it reads back as KitStringText gives it (backslashes, line breaks). The same bytes on every call.
std::vector<uint8_t> KitStringFile();

// The binding-name files "bindkey.str", "bindmse.str" and "bindjoy.str" with the English names the
// controls show without them (language 0 lines): the keys of the key-name list, the mouse buttons
// 1..6 and axes, the joystick axes and hat directions. Read only in other languages.
std::vector<uint8_t> KitBindKeyFile();
std::vector<uint8_t> KitBindMouseFile();
std::vector<uint8_t> KitBindJoyFile();

}  // namespace ks_kit
