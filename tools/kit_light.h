// The look of the kit's rooms: wall-texture coordinates that lay the panels on a fixed world grid,
// and lightmaps computed from lamps under each room's ceiling, in the level writer's records (the
// NLMP pages and entries, the faces' lightmap numbers and per-vertex lightmap coordinates). Free of
// the test framework; the same bytes on every run and build (only + - * / and square roots, no
// contracted multiply-adds).
#pragma once

#include <vector>

#include "platform/vecmat.h"
#include "tests/support/level_builder.h"

namespace ks_kit {

// World feet per texel of every lightmap entry, and the side of a lightmap page (entries sit side
// by side on it, each with a one-texel margin that repeats its edge texels).
inline constexpr int KIT_LIGHTMAP_SPACING = 2;
inline constexpr int KIT_LIGHTMAP_PAGE = 128;
// World feet of one repeat of the wall texture along each of a face's axes.
inline constexpr float KIT_WALL_REPEAT = 8;

// The plane axes of a face of that normal as the game lays lightmap texels on it: right and up of
// the orientation whose forward is -normal (columns grow along right, rows along -up).
struct FaceAxes {
  vector right, up;
};
FaceAxes FaceAxesOf(const vector& normal);

// Sets the texture coordinates of every face of the rooms from its corners' world positions:
// u along the face's right axis, v down its up axis, one texture repeat per KIT_WALL_REPEAT feet,
// so panels meet across faces and rooms on one world grid. Throws std::runtime_error for a face
// without a usable normal.
void SetPanelCoordinates(std::vector<ks_test::LevelRoom>& rooms);

struct KitLightmaps {
  std::vector<ks_test::LevelLightmapPage> pages;
  std::vector<ks_test::LevelLightmapEntry> entries;
};

// Lights the rooms: every face that is not a portal gets a lightmap entry (FF_HAS_LIGHTMAP, its
// lightmap number and per-vertex lightmap coordinates) whose texels are lit by the room's lamps,
// which hang under its ceiling along the middle of its longer horizontal side; entries are packed
// into KIT_LIGHTMAP_PAGE pages in room and face order. Portal faces are left alone. Throws
// std::runtime_error for a face too large for a page or without a usable normal.
KitLightmaps LightRooms(std::vector<ks_test::LevelRoom>& rooms);

}  // namespace ks_kit
