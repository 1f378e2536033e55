// Detaching objects (the part that deletion needs).
#include "objects/attach.h"

#include "objects/object.h"
#include "render/polymodel.h"

namespace {

// Attach points of an object's model, 0 when it has none.
int attach_point_count(const object* obj) {
  if (!obj->attach_children || obj->model_num < 0 || obj->model_num >= MAX_POLY_MODELS) return 0;
  return Poly_models[obj->model_num].n_attach;
}

}  // namespace

bool UnattachFromParent(object* obj) {
  if (!obj || !(obj->flags & OF_ATTACHED)) return false;
  object* parent = ObjGet(obj->attach_parent);
  if (parent) {
    int n = attach_point_count(parent);
    for (int i = 0; i < n; i++)
      if (parent->attach_children[i] == obj->handle) parent->attach_children[i] = OBJECT_HANDLE_NONE;
  }
  obj->flags &= ~OF_ATTACHED;
  obj->attach_parent = OBJECT_HANDLE_NONE;
  obj->attach_ultimate_parent = OBJECT_HANDLE_NONE;
  return true;
}

bool UnattachChildren(object* obj) {
  if (!obj) return false;
  bool any = false;
  int n = attach_point_count(obj);
  for (int i = 0; i < n; i++) {
    object* child = ObjGet(obj->attach_children[i]);
    if (child && UnattachFromParent(child)) any = true;
    obj->attach_children[i] = OBJECT_HANDLE_NONE;
  }
  return any;
}
