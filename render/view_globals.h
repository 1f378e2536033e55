// Game-view state that the renderer reads: the screen-resolution table with the selected entry,
// the game's preferred renderer state, and the state-limited drawing flag.
#pragma once

#include <cstdint>

#include "render/renderer.h"

struct object_model_fields;

// One entry of the screen-resolution table.
struct tVideoResolution {
  uint16_t width;
  uint16_t height;
};

// Entries of Screen_resolutions; entry 7 is the custom size of "-Width" and "-Height".
constexpr int N_SCREEN_RESOLUTIONS = 8;
// 512x384, 640x480, 800x600, 960x720, 1024x768, 1280x960, 1600x1200, custom (640x480 at start).
extern tVideoResolution Screen_resolutions[N_SCREEN_RESOLUTIONS];
// The size a player chose for entry 7 in Options, Video (the window's own size, "(screen)"): the
// "RS_custom_width" and "RS_custom_height" settings, which entry 7 starts at; 0 x 0 while none was
// chosen. "-Width" and "-Height" change entry 7 for one run and never this.
extern tVideoResolution Chosen_custom_resolution;
// The selected entry, the "RS_resolution" setting (1 at start).
extern int Game_video_resolution;
// The selected entry of Screen_resolutions; an index out of range selects entry 1.
const tVideoResolution& GetSelectedScreenResolution();

// The game's copy of the renderer's preferred state, handed to rend_Init and
// rend_SetPreferredState.
extern renderer_preferred_state Game_preferred_state;

// State-limited rendering ("-ForceStateLimited"): model faces are batched by texture while set.
extern bool State_limited;

// The model record (render/object_model_fields.h) whose face lightmaps the next lightmapped model
// draw reads: the view's object drawing fills one from the object (ObjGetModelFields) and points
// this at it before DrawPolygonModelLightmapped; null when none.
extern const object_model_fields* Current_object_lightmaps;
