// The saved-game image of an AI record: 3488 bytes packed field by field in record order. A
// scripted-move goal's parameter block is a pointer of the running program: it is packed as zeros
// and cleared on unpack. Unpack refuses counts beyond their arrays (joined path pieces, piece
// kinds, enablers) and floats that are not finite.
#pragma once

#include <cstdint>

#include "ai/ai_record.h"

constexpr int AI_RECORD_IMAGE_SIZE = 3488;

void AIRecordPack(const ai_record& ai, uint8_t out[AI_RECORD_IMAGE_SIZE]);
bool AIRecordUnpack(const uint8_t in[AI_RECORD_IMAGE_SIZE], ai_record* out);
