// What the object code asks of the demo recorder. Until demos are built the recorder is never
// recording and writes nothing; a test may install an observer (Demo_write_observer).
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;

// Demo state: none, recording, playing back.
constexpr int DF_NONE = 0;
constexpr int DF_RECORDING = 1;
constexpr int DF_PLAYBACK = 2;
extern int Demo_flags;

// The creation record of an object; written only while recording and only for robots, powerups,
// cameras, clutter and buildings.
void DemoWriteObjCreate(uint8_t type, uint16_t id, int room, const vector* pos, const matrix* orient, uint32_t parent,
                        object* obj);

// What a test installs to see the records handed to the recorder (null: nothing).
extern void (*Demo_write_observer)(uint8_t type, uint16_t id, int room, const vector* pos, const matrix* orient,
                                   uint32_t parent, object* obj);
