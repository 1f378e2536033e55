// Dynamic lighting: lights of one frame written straight into the static lightmaps of the room
// faces and lightmapped object faces they reach (after saving the static texels), into terrain cell
// colours, and into the lighting fields of objects without lightmaps; everything is written back
// by RestoreDynamicLightmaps after the frame is drawn. Also the start-up tables (Float_to_ubyte,
// the specular tables) and the room volume-grid size.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;
struct poly_model;

constexpr int MAX_DYNAMIC_LIGHTMAPS = 2000;  // save slots per frame
constexpr int MAX_DYNAMIC_FACES = 2000;      // entries saved per frame
constexpr int MAX_DYNAMIC_LIT_OBJECTS = 500;
constexpr int MAX_DYNAMIC_CELLS = 1500;
constexpr int MAX_LIGHT_INSTANCE_DEPTH = 30;
constexpr int DYNAMIC_LIGHTMAP_MEMORY_SIZE = 1000000;
constexpr int DYNAMIC_LIGHTMAP_MEMORY_SIZE_LOW = 500000;

// Where the static texels of lit entries are held during a frame (null on a dedicated server).
extern uint16_t* Dynamic_lightmap_memory;
extern int32_t Dynamic_lightmap_memory_size;  // bytes
extern int32_t Dynamic_lightmap_memory_used;  // bytes taken this frame
// Save slots, each pointing into Dynamic_lightmap_memory.
extern uint16_t* Dynamic_lightmaps[MAX_DYNAMIC_LIGHTMAPS];
extern int32_t Num_dynamic_lightmaps;
// Entries saved this frame, in saving order; entries whose borders CopyLightmapEdges refreshes.
extern uint16_t Dynamic_face_list[MAX_DYNAMIC_FACES];
extern int32_t Num_dynamic_faces;
extern uint16_t Edge_lightmap_list[MAX_DYNAMIC_FACES];
extern int32_t Num_edge_lightmaps;

// An object whose lighting fields were set this frame.
struct dynamic_lit_object {
  int32_t objnum;
  uint32_t handle;
};
extern dynamic_lit_object Dynamic_lit_objects[MAX_DYNAMIC_LIT_OBJECTS];
extern int32_t Num_dynamic_lit_objects;

// A terrain cell whose colour a light changed this frame, with its static colour.
struct dynamic_cell {
  int32_t cell;
  uint8_t r, g, b;
};
extern dynamic_cell Dynamic_cell_list[MAX_DYNAMIC_CELLS];
extern int32_t Num_dynamic_cells;

// One bit per lightmap entry: set while the current light's operation has lit the entry.
extern uint8_t Lightmap_entry_touched[(65536 + 7) / 8];

// The light while object submodels are lit, in the current submodel's frame.
extern vector Light_pos;
extern vector Light_dir;
extern bool Light_has_dir;

// Start-up: clears the touched bits, allocates the save memory (not on a dedicated server), fills
// the Float_to_ubyte table, builds the specular tables and registers CloseDynamicLighting at exit.
void InitDynamicLighting();
// Frees the save memory.
void CloseDynamicLighting();
// One light inside the mine: the objects near it, then the drawn lightmapped faces within R.
// dir is null for a light without direction. Nothing on a dedicated server.
void ApplyLightingToRooms(const vector* pos, int room, float rad, float r, float g, float b, const vector* dir,
                          float cone);
// One light on the terrain (cell without bit 31): objects, then cell colours and terrain texels.
void ApplyLightingToTerrain(const vector* pos, int cell, float rad, float r, float g, float b, const vector* dir,
                            float cone);
// The objects near the light (room, or a cell with bit 31).
void ApplyLightingToObjects(const vector* pos, int room, float rad, float r, float g, float b, const vector* dir,
                            float cone);
// The drawn faces of one outside room whose boxes reach the light's box.
void ApplyLightingToExternalRoom(const vector* pos, int room, float rad, float r, float g, float b, const vector* dir,
                                 float cone);
// Submodel sn of obj's model and its children, with the light in Light_pos / Light_dir.
void ApplyLightingToSubmodel(object* obj, poly_model* pm, int sn, float rad, float r, float g, float b, float cone);
// An object without lightmaps: its strongest light and (with EF_TRACK_ROOM_CHANGE) its colour.
void ApplyLightingToGouraudObject(const vector* pos, object* obj, float rad, float r, float g, float b,
                                  const vector* dir, float cone);
// Enters a sub-frame: Light_pos (and Light_dir) expressed relative to origin and orient. False,
// with nothing changed, when MAX_LIGHT_INSTANCE_DEPTH frames are already entered.
bool StartLightInstance(const vector* origin, const matrix* orient);
// Leaves the sub-frame entered last.
void DoneLightInstance();
// A save slot for width x height texels, or -1 (slots or memory used up).
int GetFreeDynamicLightmap(int width, int height);
// Copies the outer texels of every entry in Edge_lightmap_list one texel outwards.
void CopyLightmapEdges();
// The same for one entry.
void CopyLightmapEntryEdges(int entry);
// Writes every saved texel, cell colour and object field of the frame back; empties the frame.
void RestoreDynamicLightmaps();
// The first i in 0..255 with i / 255 > x (255 when none); 0 with a warning for x outside 0..1.
uint8_t Float_to_ubyte(float x);
// Cells of 10 units covering the room's box along each axis (outputs may be null); the product.
int GetRoomVolumeGridSize(int room, int* w, int* h, int* d);
// Marks lightmap h changed over columns x1 .. x2 - 1 and rows y1 .. y2 - 1 (widening a pending
// rectangle; a pending whole upload stays whole).
void MarkLightmapChangedRect(uint16_t h, int x1, int y1, int x2, int y2);
