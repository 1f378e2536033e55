// The level file: a "KSLV" header and tagged chunks that bring in a whole level (name lists,
// level information, rooms, winds, boxes, lightmaps, terrain and sky), and the level's values they
// set. The game's LoadLevel (game/level_load.h) empties the world, reads the chunks in file order
// through the chunk loop (world/level_reader.h), then finishes the world (boxes, room objects,
// lightmap references); the world's chunks feed the level digest Level_md5 on the way. Every byte
// is treated as hostile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vecmat.h"

constexpr int LEVEL_FILE_VERSION = 132;        // newest version read
constexpr int LEVEL_FILE_OLDEST_VERSION = 13;  // oldest version read
constexpr int LEVEL_NAME_LIST_KEEP = 34;       // characters kept of a listed name

constexpr int MAX_LEVEL_TEXTURES = 3100;  // entries of Level_texture_map
constexpr int MAX_LEVEL_GENERICS = 910;   // entries of Level_generic_map
constexpr int MAX_LEVEL_DOORS = 60;       // entries of Level_door_map
constexpr int LEVEL_LIGHTMAP_MAP_SIZE = 65536;
constexpr int LEVEL_NAME_BUFFER = 112;  // the buffer LocalizeLevelName returns

// The level's descriptive texts (INFO chunk).
struct level_info {
  char name[100];
  char designer[100];
  char notice[100];  // the level's rights notice
  char notes[1000];
};

extern level_info Level_info;
// Downward acceleration used by physics and effects; -32.2 for files before version 83.
extern float Level_gravity;
// When set, room wind does not push powerups.
extern bool Level_powerups_ignore_wind;
// Selects how ray casts test the terrain ceiling; Level_ceiling is its height.
extern bool Level_ceiling_mode;
extern float Level_ceiling;
// Forcefield textures that bounce with their own factor (-1 none) and those factors (1.0), the
// forcefield and glass-break sounds (-1 none); every level load resets them.
constexpr int MAX_FORCEFIELD_BOUNCE_TEXTURES = 3;
extern int32_t Level_forcefield_textures[MAX_FORCEFIELD_BOUNCE_TEXTURES];
extern float Level_forcefield_bounce[MAX_FORCEFIELD_BOUNCE_TEXTURES];
extern int32_t Level_forcefield_sound;
extern int32_t Level_glass_break_sound;

// Run-time index for the level's own texture, generic-kind and door numbers; -1 unknown.
extern int16_t Level_texture_map[MAX_LEVEL_TEXTURES];
extern int16_t Level_generic_map[MAX_LEVEL_GENERICS];
extern int16_t Level_door_map[MAX_LEVEL_DOORS];

// Lightmap entry made for each lightmap number of the level (entries 0 .. count-1 valid; 0xFFFF
// where none could be made), and how many numbers the level's lightmap chunk defined.
extern uint16_t Level_lightmap_map[LEVEL_LIGHTMAP_MAP_SIZE];
extern int32_t Level_lightmap_count;

// A source of level bytes for the run decoders: the bytes from `pos` to `end` of `data`.
struct level_bytes {
  const uint8_t* data;
  size_t pos;
  size_t end;
};
// Decodes an RLE8 block of n bytes into dest (n bytes). Runs are clipped at n. False when the
// data end first (dest then partly written).
bool ReadByteRuns(level_bytes* src, uint8_t* dest, int n);
// Decodes an RLE16 block of n words into dest (n words); as ReadByteRuns.
bool ReadWordRuns(level_bytes* src, uint16_t* dest, int n);

// The level name in the current language from "level_names.str"; the name itself for English, an
// unknown name or a missing table. The text lives in one buffer that the next call overwrites.
const char* LocalizeLevelName(const char* name);
// The digest of Level_md5 so far as 32 lowercase hexadecimal digits (one buffer, overwritten).
const char* GetLevelChecksumString();
// Makes every lightmap entry the lightmap chunk listed hold exactly the references of the faces
// and objects that name it, releasing unused entries and pages (once per load). Level_lightmap_map
// and Level_lightmap_count keep their values until the next load.
void SettleLevelLightmaps();
