// The fields of an object that the model code reads to animate the object's model: type, kind,
// model slot, animation frame and weapon batteries. The object code fills one from an object
// (and its kind) before asking the model code for submodel times.
#pragma once

#include <cstdint>

struct static_wb_info;
struct dynamic_wb_info;

struct object_model_fields {
  int32_t type;                       // object type (player ship 4 and weapon 5 are treated apart)
  int32_t id;                         // index of the object's kind
  int32_t model;                      // model slot
  float anim_frame;                   // current frame of the model's animation
  const dynamic_wb_info* dynamic_wb;  // one per battery of the model; null when none
  const static_wb_info* static_wb;    // the kind's batteries; null when none
};
