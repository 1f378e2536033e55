// What the demo recorder and the demo player share inside savegame/.
#pragma once

#include "savegame/demo.h"

// The test records installed (empty members when none).
const demo_write_calls& DemoWriteTestCalls();
const demo_control_calls& DemoControlCalls();

// Whether the frame's demo step keeps the position of objects of this type: robots, players,
// powerups, cameras, clutter, buildings and observers.
bool DemoKeepsPosition(int type);

// The part of DemoAbort that ends playback (savegame/demo.cpp): the file and its records let go,
// the file removed from the disk when delete_file is set; nothing unless a demo plays.
void DemoStopPlayback(bool delete_file);
