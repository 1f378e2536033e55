// What the object code asks of the demo recorder. Until demos are built the recorder is never
// recording and writes nothing; a test may install an observer (Demo_write_observer).
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;

// The program-wide demo state: DS_NONE, DS_RECORDING or DS_PLAYING.
constexpr int DS_NONE = 0;
constexpr int DS_RECORDING = 1;
constexpr int DS_PLAYING = 2;
extern int DemoState;

// The creation record of an object; written only while recording and only for robots, powerups,
// cameras, clutter and buildings.
void DemoWriteObjCreate(uint8_t type, uint16_t id, int room, const vector* pos, const matrix* orient, uint32_t parent,
                        object* obj);

// What a test installs to see the records handed to the recorder (null: nothing).
extern void (*Demo_write_observer)(uint8_t type, uint16_t id, int room, const vector* pos, const matrix* orient,
                                   uint32_t parent, object* obj);
