// Polygon models: the 1200-slot model table (Poly_models), the ".bof" model file reader, submodel
// property keywords, posing from keyframes, rotators and turrets, model sizes and submodel points
// in the world; also the current instance frame and the submodel offset stack that model drawing
// and the model collision test share. No GL here: drawing models lives elsewhere.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct CFILE;
struct object_model_fields;

constexpr int MAX_POLY_MODELS = 1200;         // slots of the table
constexpr int MAX_SUBOBJECTS = 30;            // most submodels of a usable model
constexpr int MAX_MODEL_TEXTURES = 38;        // texture handles a model holds
constexpr int MAX_MODEL_NAME_LEN = 36;        // bytes of a model's or submodel's name, with its NUL
constexpr int MAX_MODEL_STEM_LEN = 30;        // characters of a file stem kept in a table name
constexpr int MAX_MODEL_CHILDREN = 32;        // children of one submodel
constexpr int MAX_MODEL_VERTICES = 2500;      // vertices of one submodel
constexpr int MAX_MODEL_FACES = 3000;         // faces of one submodel
constexpr int MAX_FACE_VERTICES = 100;        // corners of one face
constexpr int MAX_WB_GUNS = 8;                // guns kept per weapon battery
constexpr int MAX_WB_TURRETS = 8;             // turrets kept per weapon battery
constexpr int MAX_MODEL_FRAME = 4096;         // highest frame number a timed keyframe may name
constexpr int MIN_MODEL_VERSION = 1807;       // oldest ".bof" version read
constexpr int MAX_MODEL_VERSION = 2300;       // newest ".bof" version read
constexpr int OLD_MODEL_VERSION_LIMIT = 100;  // versions below it are old-style (19 for 1900)

// poly_model flags.
constexpr uint32_t PMF_FILE_2100 = 0x1;       // file version 2100 or later (faces carry 8 extra bytes)
constexpr uint32_t PMF_TIMED = 0x2;           // per-submodel keyframe timing (version 2200 or later)
constexpr uint32_t PMF_ALPHA = 0x4;           // a see-through texture or a vertex alpha below 0.99
constexpr uint32_t PMF_FACING = 0x8;          // glow, thruster or facing submodels (second pass)
constexpr uint32_t PMF_NOT_RESIDENT = 0x10;   // not paged in: no data loaded
constexpr uint32_t PMF_SIZE_COMPUTED = 0x20;  // the size fields are valid

// poly_submodel flags set by property keywords, and the weapon-battery marks.
constexpr uint32_t SOF_ROTATE = 0x1;      // "$rotate=": turns continuously
constexpr uint32_t SOF_TURRET = 0x2;      // "$fov=": turned by a normalised turret value
constexpr uint32_t SOF_SHELL = 0x4;       // "$shell": not drawn, faces not counted
constexpr uint32_t SOF_FRONTFACE = 0x8;   // "$frontface": not drawn, faces not counted
constexpr uint32_t SOF_MONITOR1 = 0x10;   // "$monitor01"; monitors 2-8 follow bit by bit
constexpr uint32_t SOF_MONITOR8 = 0x800;  // "$monitor08"
constexpr uint32_t SOF_FACING = 0x1000;   // "$facing": a camera-facing bitmap
constexpr uint32_t SOF_VIEWER = 0x2000;   // "$viewer"
constexpr uint32_t SOF_LAYER = 0x4000;    // "$layer"
constexpr uint32_t SOF_WB = 0x8000;       // member of a weapon battery
constexpr int SOF_WB_SHIFT = 16;          // battery number in flag bits 16 to 20
constexpr uint32_t SOF_WB_MASK = 0x1F0000;
constexpr uint32_t SOF_GLOW = 0x200000;      // "$glow=": a glow sprite
constexpr uint32_t SOF_CUSTOM = 0x400000;    // "$custom": drawn only with a custom texture
constexpr uint32_t SOF_THRUSTER = 0x800000;  // "$thruster=": a glow sprite or an engine trail
constexpr uint32_t SOF_JITTER = 0x1000000;   // "$jitter": vertices jitter when drawn

// A glow or thruster submodel's sprite: colour and size from its property text, and the unit
// normal of its first face.
struct model_glow {
  float r, g, b, size;
  vector normal;
};

// One face of a submodel. The corner pointers point into the submodel's shared corner blocks.
struct poly_face {
  uint8_t nverts;     // corners, at most MAX_FACE_VERTICES
  int16_t* vertnums;  // vertex index per corner
  float* u;           // texture u per corner
  float* v;           // texture v per corner
  uint32_t color;     // red << 16 | green << 8 | blue, for untextured faces
  int16_t texnum;     // index into the model's texture list; -1 untextured
  vector normal;
};

// A gun point: parent submodel, position and firing direction in that submodel's frame.
struct model_gun_point {
  int32_t parent;
  vector pnt;
  vector norm;
};

// A ground plane: parent submodel, position and normal.
struct model_ground_plane {
  int32_t parent;
  vector pnt;
  vector norm;
};

// An attach point; `up` is valid only with up_valid set.
struct model_attach_point {
  int32_t parent;
  vector pnt;
  vector norm;
  vector up;
  uint8_t up_valid;
};

// A weapon battery of the model: its gun points and turret submodels.
struct model_weapon_battery {
  uint16_t num_gps;                       // guns kept (at most MAX_WB_GUNS)
  uint8_t gp_index[MAX_WB_GUNS];          // gun-point numbers
  uint8_t num_turrets;                    // turrets kept (at most MAX_WB_TURRETS)
  uint16_t turret_index[MAX_WB_TURRETS];  // turret submodel numbers
};

// One submodel. Arrays are owned by the table and released by FreePolymodelData.
struct poly_submodel {
  char name[MAX_MODEL_NAME_LEN];
  int32_t movement_type, movement_axis;  // from the file, for callers
  int32_t file_values[2];                // from the file, for callers
  vector offset;                         // origin in the parent's frame
  vector axis;                           // rotation axis of models without the new-format flag
  vector ref_point;                      // from the file
  vector geometric_center;               // from the file
  float rad;                             // radius; for facing submodels from the first face
  vector* verts;
  vector* vertnorms;
  float* alpha;
  poly_face* faces;
  vector* face_min;  // per face: box of its corners
  vector* face_max;
  int16_t* vertnum_memory;  // the corner blocks shared by all faces
  float* u_memory;
  float* v_memory;
  int32_t nverts, num_faces;
  uint8_t children[MAX_MODEL_CHILDREN];
  int32_t parent;  // -1 for a root
  uint8_t num_children;
  vector min, max;                       // box of the vertex positions
  euler_angles angs;                     // current pose (written by the posing calls)
  vector mod_pos;                        // current keyframe position offset
  vector* keyframe_axis;                 // per rotation key
  int32_t* keyframe_angles;              // per rotation key
  vector* keyframe_pos;                  // per position key
  matrix* keyframe_matrix;               // per rotation key: the accumulated rotation
  uint16_t* pos_frame_to_key;            // timed layout: per frame of the position span
  uint16_t* rot_frame_to_key;            // timed layout: per frame of the rotation span
  int32_t* rot_key_frames;               // timed layout: frame number per rotation key
  int32_t* pos_key_frames;               // timed layout: frame number per position key
  int32_t num_key_angles, num_key_pos;   // rotation and position key counts
  uint32_t flags;                        // SOF_ flags
  int32_t rot_start_time, rot_end_time;  // timed layout: rotation frame span
  int32_t pos_start_time, pos_end_time;  // timed layout: position frame span
  float rps;                             // turns per second (rotator) or 1 / "$fov=" second value
  float fov;                             // turret field of view: first "$fov=" value / 720
  float think_interval;                  // third "$fov=" value
  model_glow* glow;                      // glow or thruster sprite; null otherwise
};

// One model slot of the table.
struct poly_model {
  int16_t used;                   // use count; 0 marks a free slot
  uint32_t flags;                 // PMF_ flags
  uint8_t new_style;              // 1 for ".bof" names and once the file is read
  int32_t id;                     // the slot's own number
  int32_t version;                // file version after the old-version fix-up
  char name[MAX_MODEL_NAME_LEN];  // table name: file stem (30 characters) and extension
  int32_t n_models;               // submodel count
  vector mins, maxs;              // box of the rest pose in model space
  float wall_size;                // radius of the rest pose about wall_size_offset
  vector wall_size_offset;
  float anim_size;  // radius over all frames about anim_size_offset
  vector anim_size_offset;
  float rad;  // radius from the file header
  int32_t n_textures;
  int16_t textures[MAX_MODEL_TEXTURES];  // texture handles; 0 for a name that did not resolve
  poly_submodel* submodel;
  int32_t num_key_angles, num_key_pos;  // untimed layout: the model's key counts
  int32_t max_keys;                     // frame count: larger of the two
  int32_t frame_min, frame_max;         // timed layout: frame range over all submodels
  int32_t n_guns;
  model_gun_point* gun_slots;
  int32_t n_ground;
  model_ground_plane* ground_slots;
  int32_t n_attach;
  model_attach_point* attach_slots;
  int32_t num_wbs;
  model_weapon_battery* poly_wb;
  uint8_t read_failed;  // the file failed to read: stays empty, is not re-read
};

// The table, indexed by slot number.
extern poly_model Poly_models[MAX_POLY_MODELS];

// ---- The table ----

// Clears every slot and registers FreeAllPolyModels at exit (once per process). Returns 1.
int InitPolyModels();
// The table name of a path: its file stem cut to 30 characters followed by its extension, into
// out (MAX_MODEL_NAME_LEN bytes). Both separators count as directory separators.
void MakePolyModelName(char* out, const char* path);
// Loads a model by file path: a name already in the table shares that slot (use count + 1);
// pageable 1 only takes and names a slot. The slot, or -1 when the file cannot be opened (no slot
// taken) or fails to read (the slot stays taken, empty, under its name). No free slot is fatal.
int LoadPolyModel(const char* filename, int pageable);
// The used slot with that table name (ignoring case), else -1; -1 for null.
int FindPolyModel(const char* name);
// Reads the model now when it is not paged in (a missing file is fatal; a file that fails to read
// leaves the model empty and is not tried again), then with obj_type != -1 computes its size
// fields once (again only while PMF_SIZE_COMPUTED is clear). size_out may be null. Returns 1, or
// 0 for a bad slot or an empty model.
int PageInPolymodel(int slot, int obj_type, float* size_out);
// The slot's record, paged in first when needed; null for a slot out of range or free.
poly_model* GetPolymodelPointer(int slot);
// Drops one use; at the last one frees the data and the slot. Bad and free slots do nothing.
void FreePolyModel(int slot);
// Frees the slot's data but keeps the slot, its name and its use count.
void FreePolymodelData(int slot);
// Frees every used slot (runs at exit).
void FreeAllPolyModels();
// Looks the texture names of a loaded model up again. 1 on success, 0 when the file cannot be
// opened, is malformed, or its texture count differs from the model's. A wrong magic is fatal.
int RemapPolyModelTextures(int slot);
// Re-resolves the textures of every loaded model that holds an unresolved (0) texture.
void RemapPolyModels();
// True when submodel n is a shell or front face or has no faces (and for a bad n).
bool IsNonRenderableSubmodel(const poly_model* pm, int n);
// Faces of the submodels that are neither shells nor front faces.
int CountPolyModelFaces(const poly_model* pm);

// ---- The ".bof" file ----

// Reads the open file, from its current position to its end, into the slot. 1 on success; 0 for a
// version out of range or a malformed file (both logged; the model is left empty, not paged in,
// with read_failed set) and for more than MAX_SUBOBJECTS submodels (the slot's use is dropped).
// A wrong magic is fatal ("Bad ID in model file!").
int ReadNewModelFile(int slot, CFILE* file);
// Reads three f32 into x, y, z.
void ReadModelVector(vector* out, CFILE* file);
// Reads an i32 length n and n bytes; keeps at most size - 1 of them, NUL-terminated. Returns the
// stored length, or -1 (out empty) for a negative length.
int ReadModelString(char* out, int size, CFILE* file);
// Applies one submodel property text ("$rotate=5", "$glow=1,1,1,2" ...) to the submodel.
void ProcessSubmodelProperties(poly_submodel* sm, const char* props);

// ---- Posing and size ----

// Rotation by angle a about the unit axis, from the table sine and cosine.
void MatrixFromAxisAngle(matrix* out, angle a, const vector* axis);
// frame / the model's frame count (0 for a bad slot or a model without frames).
float ModelFrameToTime(int slot, float frame);
// Normalised times (MAX_SUBOBJECTS floats) of every submodel for one animation frame.
void ComputeModelSubmodelTimes(float frame, float* times, const poly_model* pm);
// Normalised times of every submodel of an object's model from its animation frame and weapon
// battery poses (render/object_model_fields.h). Nothing is written for a bad model slot.
void ComputeObjectSubmodelTimes(const object_model_fields* obj, float* times);
// Pose an untimed model: angles and position offsets from the times (null: rest, with rotators
// and turrets turning by Game_time).
void SetModelAngles(poly_model* pm, const float* times);
void SetModelPositions(poly_model* pm, const float* times);
// Pose a timed model; bit n % 32 of mask selects submodel n (-1 all). Times null: all at rest.
void SetModelTimedKeyframes(poly_model* pm, const float* times, uint32_t mask);
// SetModelTimedKeyframes for timed models, else SetModelAngles and SetModelPositions.
void SetModelAnglesAndPositions(poly_model* pm, const float* times, uint32_t mask);
// World position of a point in submodel sm's frame with the model at rest; out is left alone for
// a model without the new-format flag or a bad submodel.
void GetSubmodelPointInWorld(vector* out, poly_model* pm, const vector* pos, const matrix* orient, int sm,
                             const vector* point);
// The same in the pose of the given times.
void GetSubmodelPointInWorldTimed(vector* out, poly_model* pm, const vector* pos, const matrix* orient, int sm,
                                  const float* times, const vector* point);
// Radius + 0.01 of the model about its box centre (centre_out given) or the origin, over frame 0
// or, with all_frames, frames 0 to frame_max; stored in size_out when given. An empty model
// returns 0 and writes nothing.
float ComputePolyModelSize(int slot, float* size_out, vector* centre_out, bool all_frames);
// Fills the model's size fields for an object type and sets PMF_SIZE_COMPUTED; returns the radius
// (0 for an empty model, whose fields are left alone).
float ComputePolyModelSizeForObjType(int obj_type, int slot, float* size_out);

// ---- Frames shared by model drawing and the model collision test ----

// A frame in the world: position and orientation.
struct instance_frame {
  vector pos;
  matrix orient;
};
// The current instance frame (starts at the origin with the identity). Callers save it, set it to
// an object's frame, compose submodel frames into it and put it back.
instance_frame* Instance_frame();

// The submodel offset stack: one vector per level of a submodel walk, and the current sum.
constexpr int MAX_SUBMODEL_OFFSET_DEPTH = MAX_SUBOBJECTS;
struct submodel_offset_stack {
  vector entries[MAX_SUBMODEL_OFFSET_DEPTH];
  int top;         // entries in use
  vector current;  // sum of the entries in use
};
extern submodel_offset_stack Submodel_offset_stack;
// Pushes an offset and adds it to the current sum; false (nothing changed) when the stack is full.
bool PushSubmodelOffset(const vector* offset);
// Pops the last offset and takes it off the current sum; an empty stack is left alone.
void PopSubmodelOffset();
// Empties the stack (current sum 0).
void ResetSubmodelOffsetStack();
