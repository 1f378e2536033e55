// Fixed table slots of the built-in object kinds, weapons and sounds.
#pragma once

// Run after the table files are read: moves the pinned object kinds (0 "GuideBot", 1 "ChaffChunk",
// 2 "GuideBotRed"), the fixed weapons 0 to 20 and the fixed sounds 0 to 48 to their indices by
// name, rewrites every reference to a moved slot (objects, kinds, ships, weapons), then re-resolves
// the models' textures. A pinned kind missing from the tables is a fatal error.
void RemapStaticIDs();
