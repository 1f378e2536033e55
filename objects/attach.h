// Attached objects: a child fastened to an attach point of its parent's model, point to point
// (its own attach point placed on the parent's, turned to face it) or by radius (centred along the
// point's normal). Children follow their parents, parents carry their children's mass, and attach
// and detach reach network clients and demos.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;

// Steps any walk up attach_parent takes at most (a damaged chain cannot hang it).
constexpr int MAX_ATTACH_WALK = 1500;
// attach_kind values.
constexpr uint8_t AT_RAD = 0;
constexpr uint8_t AT_UNALIGNED = 1;
constexpr uint8_t AT_ALIGNED = 2;

// World position of an attach point of an object's posed model (and, when want_normal, its normal
// and, when the model gives one, its up vector with *up_given set). False, with a warning, when the
// object or its model has no such point.
bool AttachPointPos(object* obj, int ap, vector* pos, bool want_normal = false, vector* normal = nullptr,
                    bool* up_given = nullptr, vector* up = nullptr);
// Where the child (or, with parent_moves, the parent) goes so that the two attach points meet with
// opposed normals and agreeing up vectors. With apply the object is moved there (a terrain position
// off the grid kills it and fails). False when either point is missing.
bool AttachComputeAPPlacement(object* parent, int parent_ap, object* child, int child_ap, bool parent_moves, bool apply,
                              vector* pos_out = nullptr, matrix* orient_out = nullptr);
// Attaches child's attach point child_ap to parent's parent_ap. False, logged, for a bad point, a
// child already attached, a child that is the parent or one of its ancestors, or a failed placement.
bool AttachObject(object* parent, int parent_ap, object* child, int child_ap, bool aligned);
// Attaches child by radius: centred fraction x its size along the normal of parent_ap. False, logged,
// for a bad point, an attached child, an ancestor of the parent or a negative fraction.
bool AttachObject(object* parent, int parent_ap, object* child, float fraction);
// Moves the whole subtree of children to follow obj; the children take its velocities.
void AttachUpdateChildren(object* obj);
// Detaches an object from its parent: masses up the chain shrink (never below 0), the parent's slot
// empties, clients and the demo are told. False when it was not attached (or is null).
bool UnattachFromParent(object* obj);
// Detaches the child at one attach point of a parent; false when there is none.
bool UnattachChild(object* parent, int ap);
// Detaches every child of an object. False when it has no child array (or is null).
bool UnattachChildren(object* obj);
// Stores in obj the topmost attached ancestor's handle (the walk stops at MAX_ATTACH_WALK steps).
void AttachUpdateUltimateParent(object* obj);
// Gives every descendant of obj the ultimate-parent handle.
void AttachSetUltimateParent(object* obj, uint32_t handle);
// Walks up from obj: each parent's mass grows (add) or shrinks, never below 0, by the kind mass of
// the object just below it.
void AttachAdjustParentMass(object* obj, bool add);
