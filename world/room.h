// The mine: the room table with its rooms, faces and portals, the face-extra pool, the per-level
// room memory block, and the geometric helpers every other subsystem asks of rooms and faces.
// Rooms are filled by the level reader and freed when a level ends or the next one loads.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct doorway;
struct room_node;

constexpr int MAX_ROOMS = 400;                    // rooms of Room_table
constexpr int MAX_FACE_EXTRAS = 13000;            // records of the face-extra pool
constexpr int ROOM_NONE = -1;                     // "no room"
constexpr uint8_t FACE_NO_PORTAL = 255;           // face::portal when the face is no opening
constexpr uint16_t LIGHTMAP_ENTRY_NONE = 0xFFFF;  // face::lightmap_entry when the face has none

// True when a room number names a terrain cell (bit 31 set).
inline bool ROOMNUM_OUTSIDE(int roomnum) { return (static_cast<uint32_t>(roomnum) & 0x80000000u) != 0; }
// The terrain cell index of a room number with bit 31 set.
inline int CELLNUM(int roomnum) { return static_cast<int>(static_cast<uint32_t>(roomnum) & 0x7FFFFFFFu); }
// The room number that names a terrain cell.
inline int MAKE_ROOMNUM(int cellnum) { return static_cast<int>(static_cast<uint32_t>(cellnum) | 0x80000000u); }

// Room flags (room::flags).
constexpr uint32_t RF_ENERGY_CENTER = 0x1;            // refuels ships
constexpr uint32_t RF_DOOR = 0x2;                     // a door room; doorway is set
constexpr uint32_t RF_EXTERNAL = 0x4;                 // outside room standing on the terrain
constexpr uint32_t RF_GOAL_TEAM0 = 0x8;               // goal room of team 0
constexpr uint32_t RF_GOAL_TEAM1 = 0x10;              // goal room of team 1
constexpr uint32_t RF_GOAL_TEAM2 = 0x80;              // goal room of team 2
constexpr uint32_t RF_GOAL_TEAM3 = 0x100;             // goal room of team 3
constexpr uint32_t RF_FOG = 0x200;                    // fog is on
constexpr uint32_t RF_RENDERER_MARK = 0x10000;        // per-frame mark of the mine renderer
constexpr uint32_t RF_SWITCH_A = 0x40000;             // switched by a multiplayer-safe call; drawn as a flicker
constexpr uint32_t RF_SWITCH_B = 0x80000;             // switched by a multiplayer-safe call; drawn as a random strobe
constexpr uint32_t RF_MINE_MASK = 0x1F00000;          // bits 20-24: mine number from the connectivity build
constexpr int RF_MINE_SHIFT = 20;                     // shift of the mine number in the flags
constexpr uint32_t RF_INFORM_GOALS = 0x2000000;       // a player entering tells the level goals
constexpr uint32_t RF_MANUAL_PATH_POINT = 0x4000000;  // the connectivity build keeps path_point
constexpr uint32_t RF_AUTO_WAYPOINT = 0x8000000;      // entering sets the player's auto-waypoint (cleared when used)
constexpr uint32_t RF_SECRET = 0x10000000;            // secret room (cleared once found)

// Room change bits (room::changed): what differs from the level file.
constexpr uint8_t RCF_WIND = 0x1;        // wind changed
constexpr uint8_t RCF_FOG = 0x2;         // fog changed
constexpr uint8_t RCF_PROPERTIES = 0x8;  // pulse values or RF_SWITCH_A/B changed
constexpr uint8_t RCF_CHANGING = 0x10;   // a timed change is running
constexpr uint8_t RCF_TEXTURE = 0x20;    // a face texture changed
constexpr uint8_t RCF_PORTAL = 0x40;     // portal flags changed
constexpr uint8_t RCF_DAMAGE = 0x80;     // damage or damage type changed

// Face flags (face::flags). Bits not named here come from the level file and are kept.
constexpr uint16_t FF_HAS_LIGHTMAP = 0x1;     // lightmap_entry is valid
constexpr uint16_t FF_HAS_ALPHA = 0x2;        // some vertex alpha is below 255
constexpr uint16_t FF_MAY_GLOW = 0x4;         // the mine renderer may draw the face's glow
constexpr uint16_t FF_TEXTURE_CHANGED = 0x8;  // texture changed during play
constexpr uint16_t FF_HAS_TRIGGER = 0x10;     // the face carries a trigger
constexpr uint16_t FF_RESERVED_20 = 0x20;     // adds to smooth specular, not drawn (cleared for old files)
constexpr uint16_t FF_DESTROYED = 0x80;       // shows the texture's destroyed replacement
constexpr uint16_t FF_TOUCHED = 0x1000;       // listed by the collision face query (never cleared)
// Face flags read by the collision code.
constexpr uint16_t FF_NOT_SOLID = 0x40;          // never solid for collisions, never drawn
constexpr uint16_t FF_NO_COLLIDE = 0x100;        // never solid for collisions
constexpr uint16_t FF_NOT_IN_ROOM_TEST = 0x800;  // ignored by the point-in-room test

// Portal flags (portal::flags).
constexpr int32_t PF_FACE_DRAWN = 0x1;   // the opening's face is drawn (window, force field)
constexpr int32_t PF_FLY_THROUGH = 0x2;  // a drawn opening that objects may pass
constexpr int32_t PF_SMALL = 0x4;        // too small for paths
constexpr int32_t PF_CHANGED = 0x10;     // flags changed during play
constexpr int32_t PF_BLOCKED = 0x20;     // blocked
constexpr int32_t PF_BLOCKABLE = 0x40;   // can be blocked and unblocked

// Per-vertex texture coordinates of a face.
struct face_uvl {
  float u, v;                    // texture coordinates
  float lightmap_u, lightmap_v;  // lightmap coordinates
  uint8_t alpha;                 // 255 opaque
};

// A convex polygon of a room.
struct face {
  uint16_t flags;            // FF_ bits
  uint8_t num_verts;         // 3 or more
  uint8_t portal;            // portal of this room using the face as its opening, FACE_NO_PORTAL none
  int16_t* vert_indices;     // num_verts indices into the room's verts, in winding order
  face_uvl* uvls;            // one per vertex
  vector normal;             // unit normal
  int16_t texture;           // texture handle
  uint16_t lightmap_entry;   // lightmap entry index, LIGHTMAP_ENTRY_NONE none
  int16_t extra;             // face-extra index, -1 none
  uint8_t render_frame;      // low 8 bits of Frame_count when last drawn
  uint8_t light_multiplier;  // in quarters: 4 = 1.0
  vector box_min, box_max;   // bounding box of the face
};

// An opening of a room into a neighbour.
struct portal {
  int32_t flags;           // PF_ bits
  int16_t face;            // face of this room that is the opening
  int16_t connect_room;    // room on the other side
  int16_t connect_portal;  // portal number in that room
  int16_t extra_word;      // kept from the file, -1 when absent
  int32_t extra_dword;     // kept from the file
  vector path_point;       // point used by room-to-room paths
};

// One vertex of room::verts4: the vertex and a fourth float that is not set.
struct room_vert4 {
  float x, y, z, w;
};

// A room of the mine.
struct room {
  uint32_t flags;  // RF_ bits
  int32_t num_faces;
  int32_t num_portals;
  int32_t num_verts;
  face* faces;                              // num_faces faces
  portal* portals;                          // num_portals portals; null when none
  vector* verts;                            // num_verts vertices
  room_vert4* verts4;                       // the same vertices with a fourth float; always its own heap block
  struct doorway* doorway;                  // the doorway of a door room (mem_Alloc block owned by the room), else null
  char* name;                               // own heap copy (mem_Alloc), null when unnamed
  int32_t objects;                          // first object of the room's list, -1 none
  vector bbox_max, bbox_min;                // bounding box, maximum corner first
  float last_render_time;                   // game time the room was last drawn; 0 after loading
  vector sector_split_lo, sector_split_hi;  // split points of the face sectors
  int16_t num_sectors;                      // face sectors, 0 none
  int16_t** sector_faces;                   // per sector, its face numbers
  int16_t* sector_num_faces;                // per sector, the length of that list
  vector* sector_min;                       // per sector, its box
  vector* sector_max;
  uint8_t* sector_codes;                              // per sector, its 6-bit side code
  int32_t num_nodes;                                  // AI path nodes
  room_node* nodes;                                   // num_nodes nodes (mem_Alloc block), null when none
  uint8_t pulse_time;                                 // light pulse period in 1/100 s, 0 none
  uint8_t pulse_offset;                               // pulse phase offset in 1/100 s
  vector wind;                                        // wind applied to objects in the room
  int32_t ambient_sound;                              // ambient sound pattern, -1 none
  int16_t vis_effects;                                // first visual effect of the room's list, -1 none
  int16_t mirror_face;                                // face of the room's mirror, -1 none
  uint16_t num_mirror_faces;                          // faces sharing the mirror's texture (any number)
  int16_t* mirror_faces;                              // those faces (heap)
  float damage;                                       // damage per second to objects in the room
  vector path_point;                                  // path point used by room-to-room paths
  uint8_t* volume_lights;                             // volume lighting grid (heap), null when absent
  int16_t volume_width, volume_height, volume_depth;  // grid size along x, y and z
  float fog_depth;                                    // 100 by default
  float fog_color[3];                                 // r, g, b in 0..1, 1 each by default
  uint8_t env_reverb;                                 // environmental-audio preset
  uint8_t changed;                                    // RCF_ bits
  uint8_t damage_type;                                // kind of the room damage
  uint8_t used;                                       // 1 while the slot holds a room
};

// Extra per-face data drawn as specular spots.
struct face_extra_entry {
  vector pos;      // spot position
  uint16_t color;  // 16-bit colour
};
// Second array of a face extra: kept as read.
struct face_extra_extra {
  int32_t value;
  float a, b;
};
constexpr uint8_t FEF_HAS_EXTRA = 0x2;  // face_extra::flags: extra_entries exists

struct face_extra {
  uint8_t type;  // 1: specular spots; other values are stored as read
  uint8_t num_entries;
  uint8_t refcount;                 // 0: the record is free
  uint8_t flags;                    // FEF_ bits
  face_extra_entry* entries;        // num_entries entries
  face_extra_extra* extra_entries;  // null when absent
};

// Which rooms FreeAllRoomLightmaps and FreeAllRoomFaceExtras touch.
enum room_kind_select : int { ROOMS_INSIDE = 0, ROOMS_OUTSIDE = 1 };

// The room table.
extern room Room_table[MAX_ROOMS];
// The highest room number in use, -1 when none.
extern int32_t Highest_room_index;
// Stepped whenever a room's box or use may have changed (a record cleared, InitRoom, FreeRoom,
// ComputeAABB's room boxes); a cache of the rooms' boxes stays right while it is unchanged. Code
// that writes bbox_min or bbox_max itself steps it too.
extern uint32_t Room_boxes_epoch;
// The per-level room memory block, null when none; Room_memory_next is its next free byte.
extern uint8_t* Room_memory_block;
extern uint8_t* Room_memory_next;
// The face-extra pool; a face refers to a record by index.
extern face_extra Face_extras[MAX_FACE_EXTRAS];

// Start-up: every record zeroed with objects and vis_effects -1; registers the exit clean-up.
void InitRooms();
// Makes room r (0..MAX_ROOMS-1) an empty used room with those counts; raises Highest_room_index.
// False when the room number is out of range, a count is negative, or the room memory block has
// no room left for its arrays (the room is then left unused).
bool InitRoom(room* rp, int nverts, int nfaces, int nportals);
// Makes an empty face of nverts vertices (flags 0, no portal, texture 0, no lightmap, no extra,
// light multiplier 4, every alpha 255). False when nverts is outside 0..255 or the memory block
// is exhausted (the face then holds no arrays).
bool InitRoomFace(face* fp, int nverts);
// Frees everything the room owns and marks it unused; lowers Highest_room_index as needed.
void FreeRoom(room* rp);
// Releases the face's lightmap entry and face extra and frees its arrays.
void FreeRoomFace(face* fp);
// Frees every used room and the room memory block.
void FreeAllRooms();
// Sets up the room memory block for the level's totals; nothing when nverts is 0. False when
// a total is negative or the block cannot be allocated.
bool AllocRoomMemoryBlock(int nverts, int nfaces, int nfaceverts, int nportals);
// Frees the block and clears both globals.
void FreeRoomMemoryBlock();
// The lowest used room number, -1 when none.
int GetFirstUsedRoom();
// The average of the room's vertices.
void CalcRoomCenter(vector* center, const room* rp);
// The average of the face's vertices.
void CalcRoomFaceCenter(vector* center, const room* rp, int facenum);
// The centre of the portal's face.
void CalcPortalCenter(vector* center, const room* rp, int portalnum);
// The polygon normal into *normal with a precision check: false (and a warning) when the best
// cross product is shorter than 0.035; *normal is untouched when no edge pair gives a length.
bool ComputeNormal(vector* normal, int nverts, const int16_t* vertnums, const vector* verts);
// ComputeNormal into the face's normal; false with a warning naming room and face.
bool ComputeFaceNormal(room* rp, int facenum);
// The two coordinate axes (0 x, 1 y, 2 z) for 2D tests on a face with that normal, keeping winding.
void GetProjectionAxes(const vector* normal, int* a, int* b);
// The area of the face (a fan from its first vertex).
float ComputeFaceArea(const room* rp, int facenum);
// The bounding sphere of the room's vertices: centre out, radius returned (0 for no vertices).
float ComputeRoomBoundingSphere(vector* center, const room* rp);
// Texture coordinates at a point of the face, from its first three vertices; 0, 0 when the face
// has fewer than three vertices or they are degenerate in the face's projection.
void RoomFacePointUV(float* u, float* v, const vector* point, const room* rp, int facenum);
// The solver both texture-coordinate queries share: u and v at a point of the face from its first
// three vertices; false (u and v untouched) for fewer than three vertices or when a divisor of the
// face's projection is no larger than min_pivot in size.
bool RoomFacePointSolve(float* u, float* v, const vector* point, const room* rp, int facenum, float min_pivot);
// Sets a face's texture during play; false (logged) for a bad room, face or texture -1.
bool ChangeRoomFaceTexture(int roomnum, int facenum, int texture);
// Releases every face's lightmap entry of the room (or of every inside or outside room).
void FreeRoomLightmaps(room* rp);
void FreeAllRoomLightmaps(room_kind_select which);
// Releases every face extra of type 1 of the room (or of every inside or outside room).
void FreeRoomFaceExtras(room* rp);
void FreeAllRoomFaceExtras(room_kind_select which);
// Frees the room's volume-light grid (or that of every used inside room).
void FreeRoomVolumeLights(room* rp);
void FreeAllVolumeLights();
// Start-up: every face-extra record cleared, the free stack holds 0..MAX_FACE_EXTRAS-1.
void InitFaceExtras();
// Takes a face extra with refcount 1 and allocated arrays; -1 when the pool is exhausted.
int16_t AllocFaceExtra(uint8_t type, int num_entries, bool with_extra, int num_extra);
// Drops one reference; at 0 frees the arrays and returns the index; nothing for a free record or
// an index out of range.
void FreeFaceExtra(int index);
// The number of face extras taken.
int NumFaceExtrasInUse();
