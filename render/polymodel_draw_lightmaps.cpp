// Model drawing: the lightmap of a face of a lightmapped object, from the object's model record the
// view named for the draw (Current_object_lightmaps) and the lightmap-entry pool that record points
// at. Every count and index is checked, so a record that does not match the model draws the face
// without a lightmap.
#include "render/lightmap_entry.h"
#include "render/object_model_fields.h"
#include "render/polymodel_draw_local.h"
#include "render/view_globals.h"

bool ModelFaceLightmap(const poly_model* pm, int sm, int face, int* lightmap, const float** u, const float** v) {
  const object_model_fields* rec = Current_object_lightmaps;
  if (!rec || !rec->lightmap_pool || !rec->lm_num_faces || !rec->lm_faces || sm < 0 || sm >= rec->lm_num_submodels ||
      sm >= MAX_OBJECT_LIGHTMAP_SUBMODELS)
    return false;
  if (face < 0 || face >= rec->lm_num_faces[sm] || !rec->lm_faces[sm]) return false;
  const lightmap_object_face& f = rec->lm_faces[sm][face];
  if (f.lmi_handle >= MAX_LIGHTMAP_ENTRIES || !f.u2 || !f.v2) return false;
  if (f.num_verts != pm->submodel[sm].faces[face].nverts) return false;
  const lightmap_entry& entry = rec->lightmap_pool[f.lmi_handle];
  if (entry.used == 0) return false;
  *lightmap = entry.lightmap;
  *u = f.u2;
  *v = f.v2;
  return true;
}
