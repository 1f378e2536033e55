// The level load: the game empties the previous level, reads a level file through the world's
// chunk loop (world/level_reader.h), reading the object and gameplay chunks itself, and finishes
// the level: player starts, boxes, room objects, connectivity, settled lightmaps, mirror lists and
// the count of what the page-in will load. Every byte of the file is treated as hostile.
#pragma once

#include <cstdint>

// Textures, sounds and models the level's page-in step will load (CountLevelPageIns).
extern int32_t Level_pagein_total;

// Reads the level file `filename` (found through the file layer). 1 on success; 0 when the file
// cannot be opened, is no level file, has a version outside 13..132 (the previous level is then
// untouched), or is damaged (logged; the world is then left empty).
int LoadLevel(const char* filename);
// Resets the marks and Level_pagein_total and counts the level's textures that are not resident.
int32_t CountLevelPageIns();
// Replaces the room objects: every OBJ_ROOM object deleted, one made for every outside room whose
// bounding-sphere centre lies over the terrain grid.
void CreateRoomObjects();
