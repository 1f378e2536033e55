// Model drawing: the lightmap of a face of a lightmapped object, from the record the view named
// for the draw (Current_object_lightmaps) and the lightmap-entry pool. Every count and index is
// checked, so a record that does not match the model draws the face without a lightmap.
#include "objects/object.h"
#include "render/polymodel_draw_local.h"
#include "view/view_globals.h"
#include "world/lightmap_info.h"

bool ModelFaceLightmap(const poly_model* pm, int sm, int face, int* lightmap, const float** u, const float** v) {
  const object* rec = Current_object_lightmaps;
  if (!rec || !Lightmap_entries || sm < 0 || sm >= rec->lm_object.lm_num_submodels ||
      sm >= MAX_OBJECT_LIGHTMAP_SUBMODELS)
    return false;
  if (face < 0 || face >= rec->lm_object.lm_num_faces[sm] || !rec->lm_object.lm_faces[sm]) return false;
  const lightmap_object_face& f = rec->lm_object.lm_faces[sm][face];
  if (f.lmi_handle >= MAX_LIGHTMAP_ENTRIES || !f.u || !f.v) return false;
  if (f.num_verts != pm->submodel[sm].faces[face].nverts) return false;
  const lightmap_entry& entry = Lightmap_entries[f.lmi_handle];
  if (entry.used == 0) return false;
  *lightmap = entry.lightmap;
  *u = f.u;
  *v = f.v;
  return true;
}
