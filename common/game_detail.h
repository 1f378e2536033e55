// The detail record of the game's settings: one state that the renderers, the lighting and the
// texture code read, filled by the settings and the detail presets.
#pragma once

#include <cstdint>

// The detail settings, in their stored order. Each switch names its settings key.
struct detail_settings {
  float terrain_render_distance;  // "RS_terraindist" times 16, in world units
  float pixel_error;              // "RS_pixelerror": terrain level-of-detail error, lower is finer
  bool specular_mapping;          // "Specmapping": objects lit per vertex get a specular highlight
  bool dynamic_lighting;          // "Dynamic_Lighting"
  bool fast_headlight;            // "FastHeadlight"
  bool mirrored_surfaces;         // "MirrorSurfaces"
  bool fog;                       // "DetailFog"
  bool coronas;                   // "DetailCoronas"
  // "DetailProcedurals": while off, a procedural texture is evaluated at most every 10 seconds
  // unless forced.
  bool procedurals;
  bool powerup_halos;         // "DetailPowerupHalos"
  bool scorch_marks;          // "DetailScorchMarks"
  bool weapon_coronas;        // "DetailWeaponCoronas"
  bool render_switch;         // set by the presets, cleared at every level start; no key
  uint8_t preset_level;       // set by the presets (0, 1, 2, 2); nothing reads it; no key
  uint8_t object_complexity;  // "DetailObjectComp": 0, 1 or 2
};

// The live detail settings; detail preset 1 until the settings are read.
extern detail_settings Detail_settings;
