// The record model code reads of one object: type, kind, model slot and animation frame, the pose
// of each weapon battery (its own animation frame and turret angles), and the object's face
// lightmaps with the lightmap-entry pool they name. The object code fills one from an object before
// asking for submodel times or a lightmapped draw; the model code reads nothing else of objects.
#pragma once

#include <cstdint>

struct lightmap_entry;

// ---- Face lightmaps ----

// One face of an object's own lightmaps: the u and v arrays point into a block the object shares
// among all its faces.
struct lightmap_object_face {
  uint8_t num_verts;
  uint16_t lmi_handle;  // lightmap-entry index, 0xffff none
  float* u2;            // per-vertex lightmap u
  float* v2;            // per-vertex lightmap v
};
// Submodels covered by an object's own lightmap arrays.
constexpr int MAX_OBJECT_LIGHTMAP_SUBMODELS = 30;

// ---- Weapon batteries ----

// Batteries of one object the record carries; batteries of a model beyond them pose as if the
// object had no battery state.
constexpr int MODEL_RECORD_BATTERIES = 21;
// Turrets of one battery.
constexpr int MODEL_RECORD_TURRETS = 8;

// How one battery of the object poses its submodels.
struct model_battery_pose {
  bool own_frame;                      // its submodels follow `frame`, not the object's frame
  float frame;                         // the battery's own animation frame
  float turret[MODEL_RECORD_TURRETS];  // normalised turret angles, in the model battery's turret order
};

// ---- The record ----

struct object_model_fields {
  int32_t type;      // object type (player ship 4 and weapon 5 are treated apart)
  int32_t id;        // index of the object's kind
  int32_t model;     // model slot
  float anim_frame;  // current frame of the model's animation
  // Batteries 0 .. num_batteries - 1 are filled; the others pose with no own frame and turrets 0.
  int32_t num_batteries;
  model_battery_pose battery[MODEL_RECORD_BATTERIES];
  // The object's face lightmaps: per submodel below lm_num_submodels a count and a face list (a
  // null list or count array: none), and the pool their entry indices name (null: none).
  uint8_t lm_num_submodels;
  const int16_t* lm_num_faces;
  const lightmap_object_face* const* lm_faces;
  const lightmap_entry* lightmap_pool;
};
