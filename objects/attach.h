// Detaching objects from their attach parents and children. The attach operations proper come
// with the attached-objects code; what exists so far is what deletion needs: both calls clear the
// links on both sides and report whether anything was attached.
#pragma once

struct object;

// Detaches an object from its parent: the parent's child slot is emptied and the object loses
// OF_ATTACHED. False when it was not attached (or is null).
bool UnattachFromParent(object* obj);
// Detaches every child of an object. False when it had none (or is null).
bool UnattachChildren(object* obj);
