// An object's place in the world's geometry: its bounding box, the model offsets that follow its
// orientation, where a vertex of its model stands, and the record the model code reads of it. They
// read only the object, kind, room, model and lightmap records, so the world's boxes, BSP tree and
// lighting use them here, and the object code through objects/object_table.h and
// objects/object_model.h.
#pragma once

#include "objects/object.h"
#include "render/object_model_fields.h"

// Sets the orientation and the model offsets that follow it.
void ObjSetOrient(object* obj, const matrix* orient);
// Recomputes the bounding box.
void ObjSetAABB(object* obj);
// The bounding box with the object at pos (its position): creation passes the caller's position
// rather than the record's copy written just before, which would wait for its stores when read
// back at once.
void ObjSetAABB(object* obj, const vector& pos);

// World position of a vertex of a submodel with the model at animation time 0; result is left
// alone when the model, submodel or vertex does not exist.
void GetPolyModelVertexInWorld(vector* result, const object* obj, int submodel, int vertex);

// The record the model code reads of an object: its type, kind, model and frame, the poses of its
// model's batteries, and its face lightmaps with the lightmap-entry pool. All zero for null.
object_model_fields ObjGetModelFields(const object* obj);
