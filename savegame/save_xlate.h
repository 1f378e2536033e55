// The translation tables of saved games and demo headers: the names of the running program's
// table entries written beside the state, and the array that maps stored table numbers back to
// the entries of the same names when the state is read into a program whose tables lie otherwise.
#pragma once

#include <cstdint>

struct CFILE;

// Ranges of save_xlate: each maps the stored numbers of one table.
constexpr int XLATE_MODELS = 0;  // polygon models, 1200
constexpr int XLATE_MODELS_SIZE = 1200;
constexpr int XLATE_GENERIC = 1200;  // generic object kinds, 910
constexpr int XLATE_GENERIC_SIZE = 910;
constexpr int XLATE_BITMAPS = 2110;  // bitmaps (fireball images), 5000
constexpr int XLATE_BITMAPS_SIZE = 5000;
constexpr int XLATE_TEXTURES = 7110;  // textures, 3100
constexpr int XLATE_TEXTURES_SIZE = 3100;
constexpr int XLATE_DOORS = 10210;  // door kinds, 60
constexpr int XLATE_DOORS_SIZE = 60;
constexpr int XLATE_SHIPS = 10270;  // ships, 30
constexpr int XLATE_SHIPS_SIZE = 30;
constexpr int XLATE_WEAPONS = 10300;  // weapons, 200
constexpr int XLATE_WEAPONS_SIZE = 200;
constexpr int SAVE_XLATE_SIZE = 10500;

// The translation array of the load in progress: an entry that no stored name filled is 0, so an
// unmatched number turns into entry 0 of its table.
extern uint16_t save_xlate[SAVE_XLATE_SIZE];

// Result codes of the block readers.
constexpr int LGS_OK = 0;
constexpr int LGS_BAD_SIZE = 2;        // a stored size or count outside the format, or a cut block
constexpr int LGS_BAD_HANDLE = 5;      // an object entry's handle names another slot
constexpr int LGS_NOT_THIS_LEVEL = 6;  // the block does not match the level just loaded

// Writes the six name tables (object kinds, models, doors, ships, weapons, textures) and the
// fireball image list. Throws cfile_error when a write falls short.
void SGSXlateTables(CFILE* file);
// Reads them into save_xlate: LGS_OK, or LGS_BAD_SIZE (save_xlate unchanged) for a table count
// above its table's size, a bitmap handle outside the bitmap table (the pair -1 with a name is
// skipped) or a file that ends inside the tables.
int LGSXlateTables(CFILE* file);
// The running entry for stored number `stored` of the range that starts at `range` and holds
// `size` entries; -1 for a stored number outside the range.
int SaveXlate(int range, int size, int stored);
