// The mine BSP tree: reading, writing and freeing the level file's tree, its checksum, the builder
// (polygon gathering, splitter choice, polygon splitting, node building), the segment query and
// the small pointer list the builder keeps its polygons in.
#include "world/bsp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "files/cfile.h"
#include "objects/object.h"
#include "platform/log.h"
#include "platform/mem.h"
#include "render/polymodel.h"
#include "world/object_geometry.h"
#include "world/room.h"
#include "world/world_fvi.h"
#include "world/world_local.h"

bsp_tree Mine_BSP = {nullptr, nullptr};
bool BSP_tree_built = false;
int32_t BSP_checksum = -1;
int32_t Num_convex_subspaces = 0;
bool Use_BSP = false;

namespace {

constexpr float BSP_CHECKSUM_SCALE = 10003.0f;
constexpr size_t NODE_BYTES = 4 * 4 + 2 + 2 + 1;  // plane, room, face, submodel

bool g_exit_registered = false;

void RegisterExitDestroy() {
  if (g_exit_registered) return;
  g_exit_registered = true;
  atexit(DestroyBSPTree);
}

float PlaneValue(const vector* normal, float d, const vector& p) { return *normal * p + d; }

// Whether an object's model gives polygons to the tree and the checksum.
const poly_model* LightmappedModel(const object& obj) {
  if (obj.type == OBJ_NONE || obj.room < 0 || ROOMNUM_OUTSIDE(obj.room)) return nullptr;
  if (obj.lighting_type != LT_LIGHTMAPS) return nullptr;
  if (obj.model_num < 0 || obj.model_num >= MAX_POLY_MODELS) return nullptr;
  const poly_model& pm = Poly_models[obj.model_num];
  if (!pm.used || !pm.new_style || pm.n_models < 1 || !pm.submodel) return nullptr;
  return &pm;
}

bool SubmodelGivesFaces(const poly_submodel& sm) {
  return !(sm.flags & (SOF_SHELL | SOF_FRONTFACE)) && sm.num_faces > 0 && sm.faces;
}

bool RoomGivesFaces(int r) { return Room_table[r].used && !(Room_table[r].flags & RF_EXTERNAL); }

// A room face goes into the tree unless it is a portal's opening into another room.
bool FaceGoesIntoTree(const room& r, const face& f) {
  if (f.portal == FACE_NO_PORTAL || f.portal >= r.num_portals) return true;
  return r.portals[f.portal].connect_room < 0;
}

// Appends to Mine_BSP.polys during the gathering in constant time: the polygons are new, so no
// duplicate can arise, and the tail is kept here instead of being searched for.
list_node* g_gather_tail = nullptr;

// Appends a new polygon to the gathered list; a polygon that cannot be listed is freed.
void GatherPolygon(bsp_polygon* poly) {
  list_node* node = NewListNode();
  if (!node) {
    LOG_FATAL("There was a problem mallocing list node memory!");
    FreeBSPPolygon(poly);
    return;
  }
  node->item = poly;
  node->prev = g_gather_tail;
  if (g_gather_tail)
    g_gather_tail->next = node;
  else
    Mine_BSP.polys = node;
  g_gather_tail = node;
}

bsp_polygon* ObjectFacePolygon(const object& obj, int objnum, const poly_model& pm, int s, int k) {
  const poly_face& pf = pm.submodel[s].faces[k];
  bsp_polygon* poly = NewPolygon(objnum, k, pf.nverts);
  if (!poly) return nullptr;
  for (int v = 0; v < pf.nverts; v++) GetPolyModelVertexInWorld(&poly->verts[v], &obj, s, pf.vertnums[v]);
  if (pf.nverts >= 3) {
    vector a = poly->verts[1] - poly->verts[0], b = poly->verts[2] - poly->verts[1];
    poly->normal = a ^ b;
    vm_Normalize(&poly->normal);
  }
  SetBSPPlaneDistance(poly);
  poly->subnum = static_cast<uint8_t>(s);
  return poly;
}

bsp_polygon* RoomFacePolygon(int r, int i) {
  const room& rp = Room_table[r];
  const face& f = rp.faces[i];
  bsp_polygon* poly = NewPolygon(r, i, f.num_verts);
  if (!poly) return nullptr;
  for (int v = 0; v < f.num_verts; v++) poly->verts[v] = rp.verts[f.vert_indices[v]];
  poly->normal = f.normal;
  SetBSPPlaneDistance(poly);
  poly->subnum = BSP_ROOM_FACE;
  return poly;
}

// Adds the qualifying faces of one object to the builder's list; false when a polygon could not be
// made (the build ends).
bool AddObjectPolygons(int objnum) {
  const object& obj = Objects[objnum];
  const poly_model* pm = LightmappedModel(obj);
  if (!pm) return true;
  for (int s = 0; s < pm->n_models; s++) {
    if (!SubmodelGivesFaces(pm->submodel[s])) continue;
    for (int k = 0; k < pm->submodel[s].num_faces; k++) {
      bsp_polygon* poly = ObjectFacePolygon(obj, objnum, *pm, s, k);
      if (!poly) return false;
      GatherPolygon(poly);
    }
  }
  return true;
}

bool AddRoomPolygons(int r) {
  const room& rp = Room_table[r];
  for (int i = 0; i < rp.num_faces; i++) {
    if (!FaceGoesIntoTree(rp, rp.faces[i])) continue;
    bsp_polygon* poly = RoomFacePolygon(r, i);
    if (!poly) return false;
    GatherPolygon(poly);
  }
  return true;
}

// Starts a build: replaces any tree with a fresh root.
void StartBuild() {
  if (BSP_tree_built)
    DestroyBSPTree();
  else
    RegisterExitDestroy();
  DestroyList(&Mine_BSP.polys);
  g_gather_tail = nullptr;
  BSP_tree_built = true;
  Mine_BSP.root = NewBSPNode();
}

void FreeGathered() {
  for (list_node* n = Mine_BSP.polys; n; n = n->next) FreeBSPPolygon(static_cast<bsp_polygon*>(n->item));
  DestroyList(&Mine_BSP.polys);
  g_gather_tail = nullptr;
}

// Builds from the gathered polygons. BuildBSPNode takes them (it frees each one by the time it
// returns), so only the list's nodes are left here, and the tree keeps no reference.
void FinishBuild() {
  Num_convex_subspaces = 0;
  LOG_DEBUG("%d polygons added, starting node building...", CountListItems(&Mine_BSP.polys));
  if (Mine_BSP.root)
    BuildBSPNode(Mine_BSP.root, &Mine_BSP.polys);
  else
    FreeGathered();
  DestroyList(&Mine_BSP.polys);
  g_gather_tail = nullptr;
  LOG_DEBUG("Total number of convex subspaces=%d", Num_convex_subspaces);
  LOG_DEBUG("Total number of convex polys=%d", 0);
  LOG_DEBUG("Solid=%d Empty=%d", 0, 0);
}

void FailBuild() {
  LOG_FATAL("Couldn't get a new polygon!");
  FreeGathered();
}

// ---- Node building ----
//
// Each list of the build owns the polygons in it, and every polygon is in exactly one list: the
// partition moves each one to the front or the back list, a split frees the polygon and hands
// its pieces to the two sides, and a leaf frees what its list still holds. A polygon with a
// non-finite vertex, normal or plane distance is never a splitter and counts as in front of
// every plane, so it goes to the front side whole (its plane values would make it span any
// plane, its own included).
//
// The tree is the one the plain recursive algorithm makes; what makes it fast is that a list
// handed unchanged to the front child (every polygon in front of or on the splitter's plane, the
// usual case for the coplanar faces of a floor) keeps the classes already computed against each
// plane, so that a chain of coplanar splitters costs a constant per node instead of a pass over
// the list, and that the nodes are built from a stack of pending sides instead of by recursion.

// Classes of every polygon of a list against one plane, and how many are in front, behind and
// spanning.
struct PlaneClasses {
  vector normal;
  float d;
  std::vector<uint8_t> cls;
  int front, back, spanning;
};

// Planes whose classes a list keeps; more only while a list holds the few planes of a room.
constexpr size_t MAX_CACHED_PLANES = 8;

struct BuildList {
  std::vector<bsp_polygon*> polys;
  std::vector<uint8_t> finite;  // per polygon: vertices and plane finite (may split)
  size_t first_open = 0;        // every polygon before it is used or non-finite
  std::vector<PlaneClasses> planes;
  size_t next_replaced = 0;
  size_t last_hit = 0;
};

bool FinitePolygon(const bsp_polygon* p) {
  if (!std::isfinite(p->normal.x) || !std::isfinite(p->normal.y) || !std::isfinite(p->normal.z) || !std::isfinite(p->d))
    return false;
  for (int i = 0; i < p->num_verts; i++)
    if (!std::isfinite(p->verts[i].x) || !std::isfinite(p->verts[i].y) || !std::isfinite(p->verts[i].z)) return false;
  return true;
}

void Append(BuildList& list, bsp_polygon* p, bool finite) {
  list.polys.push_back(p);
  list.finite.push_back(finite ? 1 : 0);
}

void FreeListPolygons(BuildList& list) {
  for (bsp_polygon* p : list.polys) FreeBSPPolygon(p);
  list.polys.clear();
  list.finite.clear();
}

// Equal components differ at most in the sign of a zero, which changes no class.
bool SamePlane(const PlaneClasses& c, const vector& n, float d) {
  return c.normal.x == n.x && c.normal.y == n.y && c.normal.z == n.z && c.d == d;
}

// The classes of the list's polygons against the plane: kept ones, or computed now and kept.
const PlaneClasses& ClassesFor(BuildList& list, const vector& n, float d) {
  if (list.last_hit < list.planes.size() && SamePlane(list.planes[list.last_hit], n, d))
    return list.planes[list.last_hit];
  for (size_t i = 0; i < list.planes.size(); i++)
    if (SamePlane(list.planes[i], n, d)) {
      list.last_hit = i;
      return list.planes[i];
    }
  size_t slot = list.planes.size();
  if (slot < MAX_CACHED_PLANES) {
    list.planes.emplace_back();
  } else {
    slot = list.next_replaced;
    list.next_replaced = (list.next_replaced + 1) % MAX_CACHED_PLANES;
  }
  PlaneClasses& c = list.planes[slot];
  c.normal = n;
  c.d = d;
  c.front = c.back = c.spanning = 0;
  c.cls.resize(list.polys.size());
  for (size_t i = 0; i < list.polys.size(); i++) {
    const int k = list.finite[i] ? ClassifyBSPPolygon(&n, d, list.polys[i]) : BSP_IN_FRONT;
    c.cls[i] = static_cast<uint8_t>(k);
    c.front += k == BSP_IN_FRONT;
    c.back += k == BSP_BEHIND;
    c.spanning += k == BSP_SPANNING;
  }
  list.last_hit = slot;
  return c;
}

// The splitter rule of SelectBSPSplitter over a build list: its position, or -1 for none.
long SelectSplitter(BuildList& list) {
  const size_t n = list.polys.size();
  while (list.first_open < n && (list.polys[list.first_open]->used || !list.finite[list.first_open])) list.first_open++;
  long best = -1;
  int best_score = 9999999;
  int candidates = 0;
  for (size_t i = list.first_open; i < n; i++) {
    const bsp_polygon* p = list.polys[i];
    if (p->used || !list.finite[i]) continue;
    if (candidates >= MAX_BSP_SPLITTER_CANDIDATES) break;
    const PlaneClasses& c = ClassesFor(list, p->normal, p->d);
    const int front = c.front - (c.cls[i] == BSP_IN_FRONT);
    const int back = c.back - (c.cls[i] == BSP_BEHIND);
    const int score = std::abs(front - back);
    candidates++;
    if (score == 0) return static_cast<long>(i);
    if (score < best_score) {
      best_score = score;
      best = static_cast<long>(i);
    }
  }
  return best;
}

// Moves the list's polygons to the two sides of the plane, splitting those that span it.
void Partition(BuildList& list, const vector& n, float d, BuildList& front, BuildList& back) {
  const PlaneClasses& c = ClassesFor(list, n, d);
  if (c.back == 0 && c.spanning == 0) {
    // Everything stays on the front side in the same order: the list, and what it knows, moves.
    front = std::move(list);
    list = BuildList{};
    return;
  }
  const std::vector<uint8_t>& cls = c.cls;
  for (size_t i = 0; i < list.polys.size(); i++) {
    bsp_polygon* p = list.polys[i];
    if (cls[i] == BSP_IN_FRONT || cls[i] == BSP_COINCIDENT) {
      Append(front, p, list.finite[i]);
    } else if (cls[i] == BSP_BEHIND) {
      Append(back, p, list.finite[i]);
    } else {
      bsp_polygon *fp, *bp;
      if (SplitBSPPolygon(&n, d, p, &fp, &bp)) {
        FreeBSPPolygon(p);
        Append(front, fp, FinitePolygon(fp));
        Append(back, bp, FinitePolygon(bp));
      } else {
        // Too many vertices to split: kept whole on the front side.
        Append(front, p, list.finite[i]);
      }
    }
  }
  list = BuildList{};
}

// A side still to build: the parent node, which side, and the polygons for it.
struct PendingSide {
  bsp_node* parent;
  bool back;
  size_t parent_index;  // the parent's entry in the lineage
  BuildList list;
};

// Where each inner node hangs: its parent's entry and the side; the root's parent is none.
struct Lineage {
  size_t parent;
  bool back;
};
constexpr size_t NO_PARENT = static_cast<size_t>(-1);

// Makes node an inner node on a splitter of the list, or a leaf when there is none. Returns
// false when it became a leaf (its polygons freed).
bool SplitNode(bsp_node* node, BuildList& list, BuildList& front, BuildList& back) {
  const long si = SelectSplitter(list);
  if (si < 0) {
    node->type = BSP_EMPTY_LEAF;
    Num_convex_subspaces++;
    FreeListPolygons(list);
    return false;
  }
  bsp_polygon* s = list.polys[static_cast<size_t>(si)];
  node->type = BSP_NODE;
  node->face = s->face;
  node->room = s->room;
  node->subnum = s->subnum;
  node->normal = s->normal;
  node->d = s->d;
  s->used = 1;
  // The plane is copied: a splitter that spans its own plane is split and freed like any other.
  const vector normal = s->normal;
  const float d = s->d;
  Partition(list, normal, d, front, back);
  return true;
}

// After a failure below the node of that lineage entry: each ancestor reports the side that
// failed, as the recursive builder's return path does.
void ReportFailedSides(const std::vector<Lineage>& lineage, size_t index) {
  while (index != NO_PARENT && lineage[index].parent != NO_PARENT) {
    LOG_ERROR(lineage[index].back ? "BuildBSPNode: Error building back node"
                                  : "BuildBSPNode: Error building front node");
    index = lineage[index].parent;
  }
}

}  // namespace

// ---- Pointer list ----

list_node* NewListNode() {
  list_node* n = static_cast<list_node*>(malloc(sizeof(list_node)));
  if (!n) {
    LOG_FATAL("Not enough memory for a new listnode!");
    return nullptr;
  }
  n->item = nullptr;
  n->next = n->prev = nullptr;
  return n;
}

int AddListItem(list_node** list, void* item) {
  list_node* tail = nullptr;
  for (list_node* n = *list; n; n = n->next) {
    if (n->item == item) return 0;
    tail = n;
  }
  list_node* node = NewListNode();
  if (!node) {
    LOG_FATAL("There was a problem mallocing list node memory!");
    return 0;
  }
  node->item = item;
  node->prev = tail;
  if (tail)
    tail->next = node;
  else
    *list = node;
  return 1;
}

int RemoveListItem(list_node** list, void* item) {
  for (list_node* n = *list; n; n = n->next) {
    if (n->item != item) continue;
    if (n->prev)
      n->prev->next = n->next;
    else
      *list = n->next;
    if (n->next) n->next->prev = n->prev;
    free(n);
    return 1;
  }
  LOG_WARNING("RemoveItem: Warning, item not found in list");
  return 0;
}

void DestroyList(list_node** list) {
  list_node* n = *list;
  while (n) {
    list_node* next = n->next;
    free(n);
    n = next;
  }
  *list = nullptr;
}

int CountListItems(list_node* const* list) {
  int count = 0;
  for (const list_node* n = *list; n; n = n->next) count++;
  return count;
}

void* GetListItem(list_node* const* list, int position) {
  if (position < 0) return nullptr;
  for (const list_node* n = *list; n; n = n->next, position--)
    if (position == 0) return n->item;
  return nullptr;
}

int GetListItemIndex(list_node* const* list, const void* item) {
  int i = 0;
  for (const list_node* n = *list; n; n = n->next, i++)
    if (n->item == item) return i;
  return -1;
}

// ---- Nodes and polygons ----

bsp_node* NewBSPNode() {
  bsp_node* node = static_cast<bsp_node*>(malloc(sizeof(bsp_node)));
  if (node) memset(node, 0, sizeof *node);
  return node;
}

void FreeBSPNode(bsp_node* node) {
  // Iterative, so that a deep tree read from a file cannot exhaust the stack.
  std::vector<bsp_node*> stack;
  if (node) stack.push_back(node);
  while (!stack.empty()) {
    bsp_node* n = stack.back();
    stack.pop_back();
    if (n->front) stack.push_back(n->front);
    if (n->back) stack.push_back(n->back);
    for (list_node* l = n->polys; l; l = l->next) FreeBSPPolygon(static_cast<bsp_polygon*>(l->item));
    DestroyList(&n->polys);
    free(n);
  }
}

bsp_polygon* NewPolygon(int roomnum, int facenum, int nverts) {
  bsp_polygon* poly = static_cast<bsp_polygon*>(malloc(sizeof(bsp_polygon)));
  vector* verts = nverts > 0 ? static_cast<vector*>(malloc(static_cast<size_t>(nverts) * sizeof(vector))) : nullptr;
  if (!poly || (nverts > 0 && !verts)) {
    free(poly);
    free(verts);
    LOG_ERROR("NewPolygon: Couldn't allocate polygon");
    return nullptr;
  }
  memset(poly, 0, sizeof *poly);
  poly->verts = verts;
  poly->num_verts = nverts;
  poly->room = static_cast<int16_t>(roomnum);
  poly->face = static_cast<int16_t>(facenum);
  return poly;
}

void FreeBSPPolygon(bsp_polygon* poly) {
  if (!poly) return;
  if (poly->num_verts > 0) free(poly->verts);
  free(poly);
}

void SetBSPPlaneDistance(bsp_polygon* poly) { poly->d = poly->num_verts > 0 ? -(poly->normal * poly->verts[0]) : 0.0f; }

int ClassifyBSPPoint(const vector* normal, float d, const vector* point) {
  const float v = PlaneValue(normal, d, *point);
  if (v > BSP_PLANE_EPSILON) return BSP_IN_FRONT;
  if (v < -BSP_PLANE_EPSILON) return BSP_BEHIND;
  return BSP_ON_PLANE;
}

int ClassifyBSPPolygon(const vector* normal, float d, const bsp_polygon* poly) {
  int f = 0, b = 0, o = 0;
  for (int i = 0; i < poly->num_verts; i++) {
    const float v = PlaneValue(normal, d, poly->verts[i]);
    const bool on = v >= -BSP_PLANE_EPSILON && v <= BSP_PLANE_EPSILON;
    if (v > BSP_PLANE_EPSILON || on) f++;
    if (v <= BSP_PLANE_EPSILON) b++;
    if (on) o++;
  }
  const int n = poly->num_verts;
  if (o == n) return BSP_COINCIDENT;
  if (f == n) return BSP_IN_FRONT;
  if (b == n) return BSP_BEHIND;
  return BSP_SPANNING;
}

int SplitBSPPolygon(const vector* normal, float d, const bsp_polygon* poly, bsp_polygon** front, bsp_polygon** back) {
  *front = *back = nullptr;
  const int n = poly->num_verts;
  if (n > MAX_BSP_SPLIT_VERTS || n < 1) return 0;
  int cls[MAX_BSP_SPLIT_VERTS];
  float val[MAX_BSP_SPLIT_VERTS];
  for (int i = 0; i < n; i++) {
    cls[i] = ClassifyBSPPoint(normal, d, &poly->verts[i]);
    val[i] = PlaneValue(normal, d, poly->verts[i]);
  }
  // Each vertex gives at most one vertex and one crossing point to each piece.
  vector fv[2 * MAX_BSP_SPLIT_VERTS], bv[2 * MAX_BSP_SPLIT_VERTS];
  int nf = 0, nb = 0;
  for (int i = 0; i < n; i++) {
    const int j = (i + 1) % n;
    const vector& vi = poly->verts[i];
    if (cls[i] == BSP_ON_PLANE) {
      fv[nf++] = vi;
      bv[nb++] = vi;
      continue;
    }
    if (cls[i] == BSP_IN_FRONT)
      fv[nf++] = vi;
    else
      bv[nb++] = vi;
    // A crossing point only between vertices strictly on opposite sides: a neighbour on the plane
    // is already in both pieces.
    const bool opposite =
        (cls[i] == BSP_IN_FRONT && cls[j] == BSP_BEHIND) || (cls[i] == BSP_BEHIND && cls[j] == BSP_IN_FRONT);
    if (!opposite) continue;
    const float t = val[i] / (val[i] - val[j]);
    const vector m = vi + (poly->verts[j] - vi) * t;
    fv[nf++] = m;
    bv[nb++] = m;
  }
  bsp_polygon* fp = NewPolygon(poly->room, poly->face, nf);
  bsp_polygon* bp = NewPolygon(poly->room, poly->face, nb);
  if (!fp || !bp) {
    FreeBSPPolygon(fp);
    FreeBSPPolygon(bp);
    return 0;
  }
  for (bsp_polygon* piece : {fp, bp}) {
    piece->normal = poly->normal;
    piece->d = poly->d;
    piece->used = poly->used;
    piece->subnum = poly->subnum;
  }
  if (nf) memcpy(fp->verts, fv, static_cast<size_t>(nf) * sizeof(vector));
  if (nb) memcpy(bp->verts, bv, static_cast<size_t>(nb) * sizeof(vector));
  *front = fp;
  *back = bp;
  return 1;
}

// ---- Builder ----

bsp_polygon* SelectBSPSplitter(list_node** polys) {
  BuildList list;
  for (list_node* n = *polys; n; n = n->next) {
    bsp_polygon* p = static_cast<bsp_polygon*>(n->item);
    Append(list, p, FinitePolygon(p));
  }
  const long i = SelectSplitter(list);
  return i < 0 ? nullptr : list.polys[static_cast<size_t>(i)];
}

int BuildBSPNode(bsp_node* node, list_node** polys) {
  // The list's polygons become the build's (each listed once).
  BuildList root_list;
  {
    std::unordered_set<bsp_polygon*> seen;
    for (list_node* n = *polys; n; n = n->next) {
      bsp_polygon* p = static_cast<bsp_polygon*>(n->item);
      if (p && seen.insert(p).second) Append(root_list, p, FinitePolygon(p));
    }
  }
  DestroyList(polys);

  std::vector<Lineage> lineage;
  std::vector<PendingSide> pending;
  BuildList front, back;
  if (!SplitNode(node, root_list, front, back)) return 1;
  lineage.push_back({NO_PARENT, false});
  pending.push_back({node, true, 0, std::move(back)});
  pending.push_back({node, false, 0, std::move(front)});
  while (!pending.empty()) {
    PendingSide side = std::move(pending.back());
    pending.pop_back();
    bsp_node* child = NewBSPNode();
    (side.back ? side.parent->back : side.parent->front) = child;
    if (!child) {
      if (!side.back) LOG_ERROR("BuildBSPNode: Error, can't allocate front node");
      ReportFailedSides(lineage, side.parent_index);
      FreeListPolygons(side.list);
      for (PendingSide& p : pending) FreeListPolygons(p.list);
      return 0;
    }
    if (side.list.polys.empty()) {
      child->type = side.back ? BSP_SOLID_LEAF : BSP_EMPTY_LEAF;
      continue;
    }
    BuildList child_front, child_back;
    if (!SplitNode(child, side.list, child_front, child_back)) continue;
    const size_t index = lineage.size();
    lineage.push_back({side.parent_index, side.back});
    pending.push_back({child, true, index, std::move(child_back)});
    pending.push_back({child, false, index, std::move(child_front)});
  }
  return 1;
}

int32_t GetBSPChecksum() {
  float s = 0;
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++) {
    if (!RoomGivesFaces(r)) continue;
    const room& rp = Room_table[r];
    for (int i = 0; i < rp.num_faces; i++)
      for (int v = 0; v < rp.faces[i].num_verts; v++) {
        const vector& p = rp.verts[rp.faces[i].vert_indices[v]];
        s = s + p.x;
        s = s + p.y;
        s = s + p.z;
      }
  }
  for (int o = 0; o <= Highest_object_index && o < MAX_OBJECTS; o++) {
    const poly_model* pm = LightmappedModel(Objects[o]);
    if (!pm) continue;
    for (int sm = 0; sm < pm->n_models; sm++) {
      if (!SubmodelGivesFaces(pm->submodel[sm])) continue;
      for (int k = 0; k < pm->submodel[sm].num_faces; k++) {
        const poly_face& pf = pm->submodel[sm].faces[k];
        for (int v = 0; v < pf.nverts; v++) {
          vector p{0, 0, 0};
          GetPolyModelVertexInWorld(&p, &Objects[o], sm, pf.vertnums[v]);
          s = s + p.x;
          s = s + p.y;
          s = s + p.z;
        }
      }
    }
  }
  return world_TruncToInt32(s * BSP_CHECKSUM_SCALE);
}

void BuildBSPTree() {
  if (!Use_BSP) return;
  const int32_t c = GetBSPChecksum();
  if (c == BSP_checksum) {
    LOG_INFO("BSP tree already built!");
    return;
  }
  BSP_checksum = c;
  StartBuild();
  LOG_INFO("Building BSP Tree...");
  LOG_DEBUG("Adding polygons to tree");
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++) {
    if (!RoomGivesFaces(r)) continue;
    int steps = 0;
    for (int o = Room_table[r].objects; o >= 0 && o < MAX_OBJECTS && steps < MAX_OBJECTS; o = Objects[o].next, steps++)
      if (!AddObjectPolygons(o)) return FailBuild();
    if (!AddRoomPolygons(r)) return FailBuild();
  }
  FinishBuild();
}

void BuildSingleBSPTree(int roomnum) {
  if (!Use_BSP) return;
  if (roomnum < 0 || roomnum >= MAX_ROOMS || !Room_table[roomnum].used) return;
  StartBuild();
  LOG_INFO("Building BSP Tree...");
  for (int o = 0; o <= Highest_object_index && o < MAX_OBJECTS; o++)
    if (Objects[o].type != OBJ_NONE && Objects[o].room == roomnum && !AddObjectPolygons(o)) return FailBuild();
  if (!AddRoomPolygons(roomnum)) return FailBuild();
  FinishBuild();
  BSP_checksum = -1;
}

// ---- Reading, writing, freeing ----

void InitBSPTreeForRead() {
  if (BSP_tree_built)
    DestroyBSPTree();
  else
    RegisterExitDestroy();
  BSP_tree_built = true;
  DestroyList(&Mine_BSP.polys);
}

bool ReadBSPChunk(CFILE* file, bsp_node** place) {
  *place = nullptr;
  // Slots still to be filled, in file order: the tree is read in preorder without recursion.
  std::vector<bsp_node**> slots{place};
  while (!slots.empty()) {
    bsp_node** slot = slots.back();
    slots.pop_back();
    uint8_t type;
    uint8_t body[NODE_BYTES];
    bsp_node* node = nullptr;
    if (cf_ReadBytes(&type, 1, file) == 1 && (node = NewBSPNode()) != nullptr) {
      if (type == BSP_EMPTY_LEAF || type == BSP_SOLID_LEAF) {
        node->type = type;
      } else if (cf_ReadBytes(body, static_cast<int>(NODE_BYTES), file) == static_cast<int>(NODE_BYTES)) {
        float plane[4];
        memcpy(plane, body, sizeof plane);
        node->type = BSP_NODE;
        node->normal = {plane[0], plane[1], plane[2]};
        node->d = plane[3];
        node->room = static_cast<int16_t>(body[16] | body[17] << 8);
        node->face = static_cast<int16_t>(body[18] | body[19] << 8);
        node->subnum = body[20];
        slots.push_back(&node->back);
        slots.push_back(&node->front);
      } else {
        free(node);
        node = nullptr;
      }
    }
    if (!node) {
      LOG_ERROR("The BSP chunk ends inside its tree");
      FreeBSPNode(*place);
      *place = nullptr;
      return false;
    }
    *slot = node;
  }
  return true;
}

void WriteBSPChunk(CFILE* file, const bsp_node* node) {
  std::vector<const bsp_node*> stack{node};
  while (!stack.empty()) {
    const bsp_node* n = stack.back();
    stack.pop_back();
    if (!n || n->type == BSP_EMPTY_LEAF || n->type == BSP_SOLID_LEAF) {
      cf_WriteUInt8(file, n ? n->type : BSP_EMPTY_LEAF);
      continue;
    }
    cf_WriteUInt8(file, BSP_NODE);
    cf_WriteFloat32(file, n->normal.x);
    cf_WriteFloat32(file, n->normal.y);
    cf_WriteFloat32(file, n->normal.z);
    cf_WriteFloat32(file, n->d);
    cf_WriteInt16(file, n->room);
    cf_WriteInt16(file, n->face);
    cf_WriteUInt8(file, n->subnum);
    stack.push_back(n->back);
    stack.push_back(n->front);
  }
}

void DestroyBSPTree() {
  if (!BSP_tree_built) return;
  LOG_INFO("Destroying bsptree!");
  FreeBSPNode(Mine_BSP.root);
  Mine_BSP.root = nullptr;
  BSP_tree_built = false;
}

// ---- Segment query ----

bool PointInBox(const vector* p, const vector* mn, const vector* mx) {
  return p->x >= mn->x && p->x <= mx->x && p->y >= mn->y && p->y <= mx->y && p->z >= mn->z && p->z <= mx->z;
}

bool PointInBSPNodeFace(const vector* point, const bsp_node* node) {
  vector verts[MAX_BSP_SPLIT_VERTS];
  if (node->subnum >= 128) {
    const int r = node->room;
    if (r < 0 || r >= MAX_ROOMS || !Room_table[r].used) return false;
    const room& rp = Room_table[r];
    if (node->face < 0 || node->face >= rp.num_faces) return false;
    const face& f = rp.faces[node->face];
    if (!PointInBox(point, &f.box_min, &f.box_max)) return false;
    for (int v = 0; v < f.num_verts; v++) verts[v] = rp.verts[f.vert_indices[v]];
    return World_collision_queries.point_edge_mask(point, &f.normal, f.num_verts, verts) == 0;
  }
  const int o = node->room;
  if (o < 0 || o >= MAX_OBJECTS || Objects[o].type == OBJ_NONE) return false;
  const object& obj = Objects[o];
  if (!PointInBox(point, &obj.aabb_min, &obj.aabb_max)) return false;
  if (obj.model_num < 0 || obj.model_num >= MAX_POLY_MODELS) return false;
  const poly_model& pm = Poly_models[obj.model_num];
  if (!pm.submodel || node->subnum >= pm.n_models) return false;
  const poly_submodel& sm = pm.submodel[node->subnum];
  if (node->face < 0 || node->face >= sm.num_faces) return false;
  const poly_face& pf = sm.faces[node->face];
  for (int v = 0; v < pf.nverts && v < MAX_BSP_SPLIT_VERTS; v++) {
    verts[v] = {0, 0, 0};
    GetPolyModelVertexInWorld(&verts[v], &obj, node->subnum, pf.vertnums[v]);
  }
  return World_collision_queries.point_edge_mask(point, &node->normal, pf.nverts, verts) == 0;
}

bool BSPRayHitsFace(const vector* a, const vector* b, const bsp_node* start) {
  struct Entry {
    vector p, q;
    const bsp_node* node;
  };
  static Entry stack[MAX_BSP_RAY_STACK];
  int top = 0;
  stack[top++] = {*a, *b, start};
  while (top > 0) {
    Entry e = stack[--top];
    const bsp_node* n = e.node;
    while (n && n->type != BSP_EMPTY_LEAF && n->type != BSP_SOLID_LEAF) {
      const float pv = n->normal * e.p + n->d, qv = n->normal * e.q + n->d;
      if (pv >= 0 && qv >= 0) {
        n = n->front;
      } else if (pv < 0 && qv < 0) {
        n = n->back;
      } else {
        const vector m = e.p + (e.q - e.p) * (pv / (pv - qv));
        if (PointInBSPNodeFace(&m, n)) return true;
        // The near side first: the far side waits below it. A full stack drops the far side.
        if (top + 2 <= MAX_BSP_RAY_STACK) stack[top++] = {m, e.q, pv >= 0 ? n->back : n->front};
        if (top + 1 <= MAX_BSP_RAY_STACK) stack[top++] = {e.p, m, pv >= 0 ? n->front : n->back};
        break;
      }
    }
  }
  return false;
}
