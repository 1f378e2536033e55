// The lightmaps of an object drawn with lightmaps, as the model code reads them: per submodel of
// the object's model, one record per face naming the face's lightmap entry and its corners'
// lightmap coordinates. The object code builds them while a level is read.
#pragma once

#include <cstdint>

constexpr int MAX_OBJECT_LIGHTMAP_SUBMODELS = 30;  // submodels of a model

// The lightmap of one face of a submodel.
struct lightmap_object_face {
  uint8_t num_verts;    // corners of the model face
  uint16_t lmi_handle;  // lightmap entry (world/lightmap_info.h), 0xFFFF none
  float* u;             // lightmap u per corner, num_verts values
  float* v;             // lightmap v per corner
};

// The object's face lightmaps: lm_num_faces[n] records at lm_faces[n] for each submodel n below
// lm_num_submodels (a submodel without faces has none and a null pointer).
struct object_lightmaps {
  uint8_t lm_num_submodels;
  int16_t lm_num_faces[MAX_OBJECT_LIGHTMAP_SUBMODELS];
  lightmap_object_face* lm_faces[MAX_OBJECT_LIGHTMAP_SUBMODELS];
};
