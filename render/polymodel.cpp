// The polygon-model table: 1200 slots named by file stem, shared by name with a use count, loaded
// now or on first use (paging), freed, and re-resolved against the texture table. Also the
// instance frame and the submodel offset stack that model drawing and collision share.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "files/cfile.h"
#include "common/paging.h"
#include "platform/error.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "render/polymodel_local.h"

// Keeps one shared record per model file name and moves it through three states: free (used is 0),
// named but not resident, and resident with geometry. LoadPolyModel claims or shares a slot,
// PageInPolymodel fills it on first need, usually through GetPolymodelPointer, and FreePolyModel
// drops the data with the last use. InitPolyModels has to run first, since it clears the slots and
// registers the cleanup at exit. The frame and offset stack at the end are global state, separate
// from the table.
poly_model Poly_models[MAX_POLY_MODELS];

namespace {

bool valid_slot(int slot) { return slot >= 0 && slot < MAX_POLY_MODELS; }

// Nulling the pointer makes a second release harmless, because delete[] accepts null;
// FreePolymodelData can therefore run on a slot already emptied.
template <typename T>
void release(T*& p) {
  delete[] p;
  p = nullptr;
}

// A texture handle of 0 counts as not yet resolved. The second bound keeps the scan inside the
// array if n_textures is too large.
bool has_unresolved_texture(const poly_model& pm) {
  for (int i = 0; i < pm.n_textures && i < MAX_MODEL_TEXTURES; i++)
    if (pm.textures[i] == 0) return true;
  return false;
}

// One past the highest slot a model was loaded into since the table was cleared: the name search
// stops there instead of touching every one of the 1,200 large slots.
int g_slot_limit = 0;

// Clears the slot and gives it to a new model.
int AllocPolyModelSlot() {
  for (int i = 0; i < MAX_POLY_MODELS; i++) {
    if (Poly_models[i].used == 0) {
      Poly_models[i] = poly_model{};
      // The limit only grows between calls of InitPolyModels: taking slot 5 when it is 3 makes it
      // 6, and freeing slot 5 leaves it at 6.
      if (i >= g_slot_limit) g_slot_limit = i + 1;
      return i;
    }
  }
  Error("Couldn't find a free polymodel!");
}

}  // namespace

int InitPolyModels() {
  for (poly_model& pm : Poly_models) pm = poly_model{};
  g_slot_limit = 0;
  static bool registered = false;
  // The table may be initialised again, but the exit handler must be registered only once.
  if (!registered) {
    registered = true;
    atexit(FreeAllPolyModels);
  }
  return 1;
}

void MakePolyModelName(char* out, const char* path) {
  out[0] = 0;
  if (!path) return;
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  // Searching from base ignores dots in folder names, and the last dot wins: "a.b\ship.v2.bof" has
  // the stem "ship.v2" and the extension ".bof".
  const char* dot = strrchr(base, '.');
  size_t stem = dot ? static_cast<size_t>(dot - base) : strlen(base);
  if (stem > MAX_MODEL_STEM_LEN) stem = MAX_MODEL_STEM_LEN;
  size_t ext = dot ? strlen(dot) : 0;
  // The stem has priority: the extension gives up characters so that the name and its NUL fit
  // MAX_MODEL_NAME_LEN, the size out must have.
  if (stem + ext > MAX_MODEL_NAME_LEN - 1) ext = MAX_MODEL_NAME_LEN - 1 - stem;
  memcpy(out, base, stem);
  if (ext) memcpy(out + stem, dot, ext);
  out[stem + ext] = 0;
}

// Ignores case and leaves the use count alone. Stored names have no folder, so a path must go
// through MakePolyModelName first.
int FindPolyModel(const char* name) {
  if (!name) return -1;
  // Only loading names a slot, and it goes through AllocPolyModelSlot.
  for (int i = 0; i < g_slot_limit; i++)
    if (Poly_models[i].used && strcasecmp(Poly_models[i].name, name) == 0) return i;
  return -1;
}

int LoadPolyModel(const char* filename, int pageable) {
  // No name is no model: a slot without a name could never be paged in.
  if (!filename || !filename[0]) return -1;
  char name[MAX_MODEL_NAME_LEN];
  MakePolyModelName(name, filename);
  int found = FindPolyModel(name);
  // A known name only gains a use, and each such load needs its own FreePolyModel. The slot is
  // returned as it stands, even if it is not resident and pageable is 0.
  if (found != -1) {
    Poly_models[found].used++;
    return found;
  }
  CFILE* file = nullptr;
  // Opening before a slot is claimed means a missing file costs no slot. A pageable model is not
  // looked for here, so its absence shows only when it is paged in.
  if (!pageable) {
    file = cf_Open(filename, "rb");
    if (!file) return -1;
  }
  int slot = AllocPolyModelSlot();
  poly_model& pm = Poly_models[slot];
  pm.used = 1;
  pm.flags = PMF_NOT_RESIDENT;
  if (file) {
    CountPagedIn(cf_GetLength(file));
  }
  const char* dot = strrchr(name, '.');
  pm.new_style = dot && strcasecmp(dot, ".bof") == 0;
  memcpy(pm.name, name, sizeof pm.name);
  pm.id = slot;
  int ok = 1;
  if (file) {
    ok = ReadNewModelFile(slot, file);
    cf_Close(file);
  }
  pm.id = slot;
  return ok ? slot : -1;
}

// Returns 1 when the model is resident, 0 for a bad or free slot or a failed read. An obj_type of
// -1 skips the size computation; size_out is also left untouched when a resident model already has
// its size.
int PageInPolymodel(int slot, int obj_type, float* size_out) {
  if (!valid_slot(slot) || Poly_models[slot].used == 0) return 0;
  poly_model& pm = Poly_models[slot];
  bool was_resident = !(pm.flags & PMF_NOT_RESIDENT);
  if (!was_resident) {
    // A file that failed once stays empty: reading it again on every use would only fail again.
    if (pm.read_failed) return 0;
    LOG_DEBUG("Paging in polymodel %s.", pm.name);
    CFILE* file = cf_Open(pm.name, "rb");
    if (!file) {
      // A name that still contains a backslash is tried again with only the part after the last
      // one.
      const char* slash = strrchr(pm.name, '\\');
      if (slash) file = cf_Open(slash + 1, "rb");
    }
    if (!file) Error("Failed to page in %s.", pm.name);
    CountPagedIn(cf_GetLength(file));
    int ok = ReadNewModelFile(slot, file);
    cf_Close(file);
    if (!ok || pm.used == 0) return 0;
    if (has_unresolved_texture(pm)) {
      LOG_DEBUG("Remapping model textures for model %s.", pm.name);
      RemapPolyModelTextures(slot);
    }
  }
  if (was_resident && (pm.flags & PMF_SIZE_COMPUTED)) return 1;
  if (obj_type != -1) ComputePolyModelSizeForObjType(obj_type, slot, size_out);
  return 1;
}

// The result of paging is not passed on, so a non-null pointer proves that the slot is in use, not
// that its geometry was read.
poly_model* GetPolymodelPointer(int slot) {
  if (!valid_slot(slot) || Poly_models[slot].used == 0) return nullptr;
  if (Poly_models[slot].flags & PMF_NOT_RESIDENT) PageInPolymodel(slot, -1, nullptr);
  return &Poly_models[slot];
}

// Frees the geometry but keeps the name, use count and texture handles, so a slot still in use can
// be paged in again. Pointers into the model's arrays are invalid afterwards.
void FreePolymodelData(int slot) {
  if (!valid_slot(slot)) return;
  poly_model& pm = Poly_models[slot];
  for (int i = 0; pm.submodel && i < pm.n_models; i++) {
    poly_submodel& sm = pm.submodel[i];
    release(sm.keyframe_axis);
    release(sm.keyframe_angles);
    release(sm.keyframe_pos);
    release(sm.keyframe_matrix);
    release(sm.pos_frame_to_key);
    release(sm.rot_frame_to_key);
    release(sm.verts);
    release(sm.vertnorms);
    release(sm.alpha);
    release(sm.vertnum_memory);
    release(sm.u_memory);
    release(sm.v_memory);
    release(sm.rot_key_frames);
    release(sm.pos_key_frames);
    delete sm.glow;
    sm.glow = nullptr;
    release(sm.faces);
    release(sm.face_min);
    release(sm.face_max);
  }
  release(pm.gun_slots);
  release(pm.poly_wb);
  release(pm.attach_slots);
  release(pm.ground_slots);
  release(pm.submodel);
  pm.n_guns = pm.num_wbs = pm.n_attach = pm.n_ground = 0;
  pm.flags |= PMF_NOT_RESIDENT;
  pm.n_models = 0;
}

void FreePolyModel(int slot) {
  if (!valid_slot(slot) || Poly_models[slot].used == 0) return;
  poly_model& pm = Poly_models[slot];
  // The comparison sees the count before the decrement: 2 becomes 1 and the data stays, 1 becomes
  // 0 and the data goes.
  if (pm.used-- == 1) {
    FreePolymodelData(slot);
    pm.flags |= PMF_NOT_RESIDENT;
    pm.used = 0;
    pm.read_failed = 0;
  }
}

// Ignores use counts: every slot in use is emptied, however many holders it has.
void FreeAllPolyModels() {
  for (int i = 0; i < MAX_POLY_MODELS; i++) {
    if (Poly_models[i].used) {
      Poly_models[i].used = 0;
      FreePolymodelData(i);
      Poly_models[i].flags |= PMF_NOT_RESIDENT;
      Poly_models[i].read_failed = 0;
    }
  }
}

// Reads the model file again and walks its chunks (id, length, payload) to the first TXTR, whose
// names are resolved anew. Returns 0 on failure; a file without that chunk gives 1 and changes
// nothing.
int RemapPolyModelTextures(int slot) {
  if (!valid_slot(slot) || Poly_models[slot].used == 0) return 0;
  poly_model& pm = Poly_models[slot];
  CFILE* file = cf_Open(pm.name, "rb");
  if (!file) return 0;
  size_t size = 0;
  const uint8_t* bytes = ReadRestOfModelFile(file, &size);
  cf_Close(file);
  if (!bytes) return 0;
  bof_cursor c{bytes, size};
  ReadModelFileHeader(c, pm.name);
  int result = 1;
  while (c.ok && c.remaining() > 0) {
    uint32_t id = static_cast<uint32_t>(c.i32());
    int32_t len = c.i32();
    if (!c.ok || len < 0 || static_cast<size_t>(len) > c.remaining()) {
      result = 0;  // a chunk length that points outside the file: nothing sound to find there
      break;
    }
    if (id != bof_id("TXTR")) {
      c.skip(static_cast<size_t>(len));
      continue;
    }
    int32_t count = c.i32();
    // The new list must match the loaded count, because faces refer to textures by position; the
    // second test protects the handles array.
    if (count != pm.n_textures || count > MAX_MODEL_TEXTURES) {
      result = 0;
      break;
    }
    // Handles are collected here first, so a name that cannot be read halfway leaves the model's
    // old textures whole.
    int16_t handles[MAX_MODEL_TEXTURES];
    for (int i = 0; i < count; i++) {
      char name[128];
      if (!ReadBofString(c, name, 127)) {
        result = 0;
        break;
      }
      handles[i] = ResolveModelTexture(&pm, name);
    }
    if (result) memcpy(pm.textures, handles, sizeof(int16_t) * static_cast<size_t>(count));
    break;
  }
  return result;
}

void RemapPolyModels() {
  for (int i = 0; i < MAX_POLY_MODELS; i++) {
    poly_model& pm = Poly_models[i];
    // Models that are not resident are passed over, since PageInPolymodel does this same check
    // after reading them.
    if (pm.used && !(pm.flags & PMF_NOT_RESIDENT) && has_unresolved_texture(pm)) {
      LOG_DEBUG("Remapping model textures for model %s.", pm.name);
      RemapPolyModelTextures(i);
    }
  }
}

// An invalid model or index also answers true, so a caller that skips such submodels needs no
// check of its own.
bool IsNonRenderableSubmodel(const poly_model* pm, int n) {
  if (!pm || n < 0 || n >= pm->n_models || !pm->submodel) return true;
  const poly_submodel& sm = pm->submodel[n];
  return (sm.flags & (SOF_SHELL | SOF_FRONTFACE)) || sm.num_faces == 0;
}

int CountPolyModelFaces(const poly_model* pm) {
  int count = 0;
  for (int i = 0; pm && pm->submodel && i < pm->n_models; i++)
    if (!(pm->submodel[i].flags & (SOF_SHELL | SOF_FRONTFACE))) count += pm->submodel[i].num_faces;
  return count;
}

// ---- Frames shared by drawing and collision ----

namespace {
// Starts at the origin with the identity matrix, so points pass unchanged until a caller sets a
// frame.
instance_frame g_instance_frame = {{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

instance_frame* Instance_frame() { return &g_instance_frame; }

submodel_offset_stack Submodel_offset_stack;

// Keeps the running sum in current: pushing (1,0,0) and then (0,2,0) gives (1,2,0), and one pop
// returns to (1,0,0). On false nothing was pushed, so the caller must not pop, or it would remove
// its parent's offset.
bool PushSubmodelOffset(const vector* offset) {
  submodel_offset_stack& s = Submodel_offset_stack;
  if (!offset || s.top >= MAX_SUBMODEL_OFFSET_DEPTH) return false;
  s.entries[s.top++] = *offset;
  s.current += *offset;
  return true;
}

void PopSubmodelOffset() {
  submodel_offset_stack& s = Submodel_offset_stack;
  if (s.top == 0) return;
  s.current -= s.entries[--s.top];
}

void ResetSubmodelOffsetStack() { Submodel_offset_stack = submodel_offset_stack{}; }
