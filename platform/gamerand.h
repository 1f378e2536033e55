// The game's random numbers (one program-wide seed that demos record and replay) and the small
// string helpers used by the text readers, menus and file dialog.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The program-wide seed, 1 at start.
extern int Game_rand_seed;

// Sets the seed.
void game_srand(int seed);
// 0 .. 32767: seed = seed * 214013 + 2531011 (32-bit wrap); bits 16 to 30 of the new seed.
inline int game_rand() {
  Game_rand_seed = static_cast<int>(static_cast<unsigned>(Game_rand_seed) * 214013u + 2531011u);
  return (Game_rand_seed >> 16) & 0x7fff;
}

// Copies src without leading and trailing white space into dest (at most size - 1 characters and a
// NUL). Returns the length copied; an all-blank source gives "" and 1. Size 0 copies nothing and
// returns 0; a null dest or src copies nothing.
size_t CopyTrimmed(char* dest, const char* src, size_t size);
// Each string but the last followed by sep, then the last; "" for an empty list.
std::string JoinStrings(const std::vector<std::string>& list, const std::string& sep);
// The parts of s between occurrences of sep, the last part kept even when empty. An empty sep
// returns s whole.
std::vector<std::string> SplitString(const std::string& s, const std::string& sep);
