// The start-up a level load needs, for the level tests, the level fuzz target and the level
// benchmark: header-only and free of any test framework, which the fuzz programs do not link.
#pragma once

#include "files/lightmap.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "objects/object_table.h"
#include "platform/fix.h"
#include "world/door_table.h"
#include "world/dynamic_lighting.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"

namespace ks_test {

// English, the trig tables, lightmaps and the entry pool, dynamic lighting, face extras, rooms,
// objects, textures, doors and the terrain tables, each set up afresh (the terrain's lightmaps
// are freed before the lightmap table is emptied under them).
inline void StartLevelWorld() {
  language_id = 0;
  angle_InitTables();
  FreeTerrainTables();
  lm_InitLightmaps();
  InitLightmapEntryPool();
  InitDynamicLighting();
  InitFaceExtras();
  InitRooms();
  InitObjects();
  InitTextures();
  InitDoors();
  AllocTerrainTables();
}

}  // namespace ks_test
