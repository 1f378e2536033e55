// A reference copy of the mine renderer's portal walk as it followed every path: depth first in
// portal order, leaving out only the rooms of the current path, with no call budget. The tests
// compare the walk of BuildVisibleRoomList with it. Free of the test framework.
#pragma once

#include <cstdint>
#include <vector>

namespace ks_test {

struct ReferenceWalk {
  std::vector<int> rooms;  // the visible-room list, in the order first reached (at most 100)
  int64_t calls = 0;       // rooms entered, the start room included
};

// Runs the reference walk from start for the view StartMineView copied, with the same effects as
// BuildVisibleRoomList: face, object and mirror bits, the rotated points, the fog portals, the
// outside rooms and the terrain window; returns the list and the calls. With max_calls the walk
// stops entering rooms after that many, as the old budget made it.
ReferenceWalk ReferencePortalWalk(int start, int64_t max_calls = INT64_MAX);

}  // namespace ks_test
