// Internals of text output shared with the render folder's tests: the glyph drawer the replay
// calls, the queue's bytes and the filter's word list.
#pragma once

#include <cstdint>

// Words of the word filter, each in a 10-byte slot with its NUL.
constexpr int GRTEXT_FILTER_WORDS = 10;
constexpr int GRTEXT_FILTER_SLOT = 10;

// The glyph drawer of the replay: rend_DrawFontCharacter unless a test aims it elsewhere.
extern void (*grtext_DrawGlyph)(int bitmap, int x1, int y1, int x2, int y2, float u, float v, float du, float dv);
// The queue's bytes; *size receives the write offset.
const uint8_t* grtext_QueueBytes(int* size);
// Word i of the filter list, as it is now stored (scrambled before grtext_UnscrambleWordList).
const char* grtext_FilterWord(int i);
