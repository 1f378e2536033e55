// The mine BSP tree: reading, writing and freeing the level file's tree, its checksum, the builder
// (polygon gathering, splitter choice, polygon splitting, node building), the segment query and
// the small pointer list the builder keeps its polygons in.
#include "world/bsp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "files/cfile.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "platform/log.h"
#include "platform/mem.h"
#include "render/polymodel.h"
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
      AddListItem(&Mine_BSP.polys, poly);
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
    AddListItem(&Mine_BSP.polys, poly);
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
  BSP_tree_built = true;
  Mine_BSP.root = NewBSPNode();
}

// Builds from the gathered polygons, then lets go of them: the tree keeps no reference.
void FinishBuild() {
  Num_convex_subspaces = 0;
  LOG_DEBUG("%d polygons added, starting node building...", CountListItems(&Mine_BSP.polys));
  if (Mine_BSP.root) BuildBSPNode(Mine_BSP.root, &Mine_BSP.polys);
  for (list_node* n = Mine_BSP.polys; n; n = n->next) FreeBSPPolygon(static_cast<bsp_polygon*>(n->item));
  DestroyList(&Mine_BSP.polys);
  LOG_DEBUG("Total number of convex subspaces=%d", Num_convex_subspaces);
  LOG_DEBUG("Total number of convex polys=%d", 0);
  LOG_DEBUG("Solid=%d Empty=%d", 0, 0);
}

void FailBuild() {
  LOG_FATAL("Couldn't get a new polygon!");
  for (list_node* n = Mine_BSP.polys; n; n = n->next) FreeBSPPolygon(static_cast<bsp_polygon*>(n->item));
  DestroyList(&Mine_BSP.polys);
}

// Frees the polygons of a child's list that were made by splits at this level.
void FreePieces(list_node** list, const std::unordered_set<bsp_polygon*>& pieces) {
  for (list_node* n = *list; n; n = n->next) {
    bsp_polygon* poly = static_cast<bsp_polygon*>(n->item);
    if (pieces.count(poly)) FreeBSPPolygon(poly);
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
  bsp_polygon* best = nullptr;
  int best_score = 9999999;
  int candidates = 0;
  for (list_node* pn = *polys; pn; pn = pn->next) {
    bsp_polygon* p = static_cast<bsp_polygon*>(pn->item);
    if (p->used) continue;
    if (candidates >= MAX_BSP_SPLITTER_CANDIDATES) break;
    int front = 0, back = 0;
    for (list_node* qn = *polys; qn; qn = qn->next) {
      if (qn == pn) continue;
      const int c = ClassifyBSPPolygon(&p->normal, p->d, static_cast<bsp_polygon*>(qn->item));
      if (c == BSP_IN_FRONT) front++;
      if (c == BSP_BEHIND) back++;
    }
    const int score = std::abs(front - back);
    candidates++;
    if (score == 0) return p;
    if (score < best_score) {
      best_score = score;
      best = p;
    }
  }
  return best;
}

int BuildBSPNode(bsp_node* node, list_node** polys) {
  bsp_polygon* s = SelectBSPSplitter(polys);
  if (!s) {
    node->type = BSP_EMPTY_LEAF;
    Num_convex_subspaces++;
    return 1;
  }
  node->type = BSP_NODE;
  node->face = s->face;
  node->room = s->room;
  node->subnum = s->subnum;
  node->normal = s->normal;
  node->d = s->d;
  s->used = 1;

  list_node* front_list = nullptr;
  list_node* back_list = nullptr;
  std::unordered_set<bsp_polygon*> pieces;
  list_node* n = *polys;
  while (n) {
    list_node* next = n->next;
    bsp_polygon* p = static_cast<bsp_polygon*>(n->item);
    const int c = ClassifyBSPPolygon(&s->normal, s->d, p);
    if (c == BSP_IN_FRONT || c == BSP_COINCIDENT) {
      AddListItem(&front_list, p);
    } else if (c == BSP_BEHIND) {
      AddListItem(&back_list, p);
    } else {
      bsp_polygon *fp, *bp;
      if (SplitBSPPolygon(&s->normal, s->d, p, &fp, &bp)) {
        AddListItem(&front_list, fp);
        AddListItem(&back_list, bp);
        pieces.insert(fp);
        pieces.insert(bp);
        RemoveListItem(polys, p);
        FreeBSPPolygon(p);
      } else {
        // Too many vertices to split: keep it whole on the front side.
        AddListItem(&front_list, p);
      }
    }
    n = next;
  }

  bool ok = true;
  if (!front_list) {
    node->front = NewBSPNode();
    if (node->front) node->front->type = BSP_EMPTY_LEAF;
  } else {
    node->front = NewBSPNode();
    if (node->front && !BuildBSPNode(node->front, &front_list)) {
      LOG_ERROR("BuildBSPNode: Error building front node");
      ok = false;
    }
  }
  if (!node->front) {
    LOG_ERROR("BuildBSPNode: Error, can't allocate front node");
    ok = false;
  }
  FreePieces(&front_list, pieces);
  DestroyList(&front_list);
  if (ok) {
    if (!back_list) {
      node->back = NewBSPNode();
      if (node->back) node->back->type = BSP_SOLID_LEAF;
      ok = node->back != nullptr;
    } else {
      node->back = NewBSPNode();
      if (!node->back) {
        ok = false;
      } else if (!BuildBSPNode(node->back, &back_list)) {
        LOG_ERROR("BuildBSPNode: Error building back node");
        ok = false;
      }
    }
  }
  FreePieces(&back_list, pieces);
  DestroyList(&back_list);
  return ok ? 1 : 0;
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
