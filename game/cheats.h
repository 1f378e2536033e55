// Cheat input: every key the game keys read is also typed into a 15-character buffer; the last
// eight characters are scrambled two ways and compared with stored scrambled codes, which switch
// play and debugging aids, hand out equipment, or punish forbidden codes. Most single-player cheats
// set the cheated mark (Game_cheated, game/game_calls.h).
#pragma once

#include <cstdint>

// Characters a cheat code is made of, and the scrambled codes' buffers.
constexpr int CHEAT_CODE_LEN = 8;
constexpr int CHEAT_BUFFER_LEN = 16;
constexpr int CHEAT_RESULT_LEN = 20;

// Takes one key code (low byte the key, 0x100 shifted) after the game keys handled it. Codes of 127
// and above type character 255, which no code holds.
void CheatKeyTyped(int key);
// Scramble up to the first eight characters of text into as many printable characters and a
// terminator in out (room for 9). A null text gives "".
void CheatCodeScrambleA(const char* text, char* out);
void CheatCodeScrambleB(const char* text, char* out);
// Tells everyone that the local player typed a forbidden code: the server sends the text in red to
// all, a client hands it to the server.
void AnnounceCheatUse();
// The last 15 characters typed (oldest first), for tests and the benchmark.
const char* CheatKeyBuffer();
// The outline mode the cheat input last set (0 off, 1 mine, 2 objects, 3 both).
int CheatOutlineMode();
