// Model animation: animation frames turned into normalised submodel times, submodels posed from
// keyframes (evenly spread or timed), rotators and turrets, submodel points carried into the world,
// and the model sizes measured over the animation. Times are clamped to 0..1 and every key and
// table index is guarded, so a model with odd keys poses at its nearest key instead of reading
// outside its arrays.
#include <cmath>
#include <vector>

#include "common/game_time.h"
#include "platform/fix.h"
#include "render/object_model_fields.h"
#include "render/polymodel.h"
#include "render/polymodel_local.h"

namespace {

// A null model or one without data counts 0, so the loops below do nothing. The cap at
// MAX_SUBOBJECTS keeps indices inside the fixed times, done and transform arrays.
int submodel_count(const poly_model* pm) {
  if (!pm || !pm->submodel) return 0;
  return pm->n_models < MAX_SUBOBJECTS ? pm->n_models : MAX_SUBOBJECTS;
}

static_assert(MODEL_RECORD_TURRETS == MAX_WB_TURRETS, "a battery pose holds every turret a model battery keeps");

// The batteries an object's record fills, bounded to the record.
int battery_count(const object_model_fields* obj) {
  if (obj->num_batteries < 0) return 0;
  return obj->num_batteries < MODEL_RECORD_BATTERIES ? obj->num_batteries : MODEL_RECORD_BATTERIES;
}

float clamp01(float t) {
  if (!(t > 0)) return 0;  // NaN too
  return t < 1 ? t : 1;
}

// Time over a span of frames: 0 at or before first, 1 at or after last.
float span_time(float frame, int first, int last) {
  // These two tests also cover an empty span: with first equal to last one of them returns, so the
  // division never sees 0. Frame 15 in the span 10 to 20 gives 0.5.
  if (frame <= first) return 0;
  if (frame >= last) return 1;
  return (frame - first) / static_cast<float>(last - first);
}

// The axis a rotator or turret turns about.
const vector* rotation_axis(const poly_model* pm, const poly_submodel& sm) {
  if (pm->new_style && sm.keyframe_axis && sm.num_key_angles >= 1) return &sm.keyframe_axis[1];
  return &sm.axis;
}

// The pose is kept as Euler angles, because the code that carries points rebuilds each submodel's
// matrix from angs.
void angles_about_axis(poly_submodel& sm, const vector* axis, int a) {
  matrix m;
  MatrixFromAxisAngle(&m, static_cast<angle>(a), axis);
  vm_AnglesFromMatrix(&sm.angs, &m);
}

// A rotator's angle: one turn every 1 / rps seconds of game time.
void pose_rotator(const poly_model* pm, poly_submodel& sm, float rps) {
  double turns = static_cast<double>(Game_time) * rps;
  // Taking off the floor leaves a fraction from 0 up to 1 even for a negative rps. At Game_time
  // 2.5 and rps 0.5 there are 1.25 turns, so the fraction is 0.25 and the angle 16383.
  double frac = turns - std::floor(turns);
  angles_about_axis(sm, rotation_axis(pm, sm), static_cast<int>(frac * 65535));
}

// Walks both matrices as nine consecutive floats starting at rvec.x, so it depends on rvec, uvec
// and fvec lying back to back. The blend need not be an exact rotation; callers turn it into
// angles, from which a proper one is rebuilt.
matrix blend(const matrix& a, const matrix& b, float f) {
  matrix out;
  const float* pa = &a.rvec.x;
  const float* pb = &b.rvec.x;
  float* po = &out.rvec.x;
  for (int i = 0; i < 9; i++) po[i] = pa[i] + (pb[i] - pa[i]) * f;
  return out;
}

// Key e and the blend fraction for a normalised time over a timed span.
bool timed_key(float t, int first, int last, const uint16_t* table, const int32_t* key_frames, int n, int* e,
               float* f) {
  // With a span of 10 to 20 and t 0.5 the frame is 15 and m is 5. If table[5] names a key at frame
  // 14 and the next key is at 18, f becomes 0.25.
  float frame = first + (last - first) * t;
  int m = static_cast<int>(frame) - first;
  int k = 0;
  // The table has one entry per frame counted from first, so m must stay below last - first.
  // Without a table, or outside it, key 0 is used.
  if (table && m >= 0 && m < last - first) k = table[m];
  // On false, e and f are not written and the caller must use its last key. Past this test k + 1
  // is a valid key.
  if (k >= n - 1) return false;  // the last key, whole
  *e = k;
  double span = static_cast<double>(key_frames[k + 1]) - key_frames[k];
  *f = span > 0 ? static_cast<float>((frame - static_cast<double>(key_frames[k])) / span) : 0;
  // Written as a negation so that a NaN also becomes 0.
  if (!(*f >= 0)) *f = 0;
  if (*f > 1) *f = 1;
  return true;
}

// Carries a point of submodel s up its parent chain into model space.
vector to_model_space(const poly_model* pm, int s, vector p) {
  // The step limit ends the climb even if the parent links form a loop.
  for (int steps = 0; s != -1 && steps <= pm->n_models; steps++) {
    const poly_submodel& sm = pm->submodel[s];
    matrix m;
    vm_MatrixFromAngles(&m, sm.angs.p, sm.angs.h, sm.angs.b);
    // Rotate first, then shift: offset and mod_pos are given in the parent's frame, so adding them
    // before the rotation would turn them as well.
    p = m.rvec * p.x + m.uvec * p.y + m.fvec * p.z + sm.offset + sm.mod_pos;
    s = sm.parent;
  }
  return p;
}

// The posed transform of every submodel into model space: p' = rows^T p + origin.
struct model_transform {
  // Its rows are the submodel's axes expressed in model space.
  matrix m;
  vector origin;
};

// Fills out[s] (and its parents first) once per pose; done marks the filled ones.
void posed_transform(const poly_model* pm, int s, model_transform* out, bool* done, int depth) {
  if (done[s]) return;
  const poly_submodel& sm = pm->submodel[s];
  matrix local;
  vm_MatrixFromAngles(&local, sm.angs.p, sm.angs.h, sm.angs.b);
  vector origin = sm.offset + sm.mod_pos;
  int parent = sm.parent;
  // A parent that is out of range or the submodel itself makes this one a root. The depth limit
  // stops the recursion on a longer loop of parents.
  if (parent >= 0 && parent < submodel_count(pm) && parent != s && depth < MAX_SUBOBJECTS) {
    posed_transform(pm, parent, out, done, depth + 1);
    const model_transform& up = out[parent];
    auto carry = [&](const vector& d) { return up.m.rvec * d.x + up.m.uvec * d.y + up.m.fvec * d.z; };
    // Axes are directions and are only rotated by the parent; the origin is a point and also takes
    // the parent's origin.
    out[s].m = {carry(local.rvec), carry(local.uvec), carry(local.fvec)};
    out[s].origin = carry(origin) + up.origin;
  } else {
    out[s].m = local;
    out[s].origin = origin;
  }
  done[s] = true;
}

void posed_transforms(const poly_model* pm, model_transform* out) {
  bool done[MAX_SUBOBJECTS] = {};
  int n = submodel_count(pm);
  for (int s = 0; s < n; s++) posed_transform(pm, s, out, done, 0);
}

// Visits every vertex in model space for frames 0 to last_frame inclusive. Each frame overwrites
// the model's pose, so the model is left posed at the last one.
template <typename F>
void for_each_posed_vertex(poly_model* pm, int last_frame, F&& visit) {
  float times[MAX_SUBOBJECTS];
  model_transform xf[MAX_SUBOBJECTS];
  int n = submodel_count(pm);
  for (int frame = 0; frame <= last_frame; frame++) {
    ComputeModelSubmodelTimes(static_cast<float>(frame), times, pm);
    SetModelAnglesAndPositions(pm, times, 0xFFFFFFFFu);
    // Must follow the posing call, since it reads the angs and mod_pos just written. Building the
    // transforms once per frame saves climbing the parent chain for each vertex.
    posed_transforms(pm, xf);
    for (int s = 0; s < n; s++) {
      const poly_submodel& sm = pm->submodel[s];
      for (int v = 0; v < sm.nverts; v++) {
        const vector& p = sm.verts[v];
        visit(xf[s].m.rvec * p.x + xf[s].m.uvec * p.y + xf[s].m.fvec * p.z + xf[s].origin);
      }
    }
  }
}

bool empty_model(const poly_model* pm) { return !pm || (pm->flags & PMF_NOT_RESIDENT) || !pm->submodel; }

}  // namespace

// The axis must have unit length, or the result is not a rotation. A quarter turn about (0, 0, 1)
// has s 1, c 0 and t 1, giving rvec (0, 1, 0), uvec (-1, 0, 0) and fvec (0, 0, 1).
void MatrixFromAxisAngle(matrix* out, angle a, const vector* axis) {
  float s = angle_Sin(a), c = angle_Cos(a), t = 1 - c;
  float x = axis->x, y = axis->y, z = axis->z;
  out->rvec = {t * x * x + c, t * x * y + s * z, t * x * z - s * y};
  out->uvec = {t * x * y - s * z, t * y * y + c, t * y * z + s * x};
  out->fvec = {t * x * z + s * y, t * y * z - s * x, t * z * z + c};
}

// The result is not clamped here; the posing calls do that. Frame 5 of a model with 20 frames
// gives 0.25.
float ModelFrameToTime(int slot, float frame) {
  if (slot < 0 || slot >= MAX_POLY_MODELS || Poly_models[slot].max_keys <= 0) return 0;
  return frame / static_cast<float>(Poly_models[slot].max_keys);
}

void ComputeModelSubmodelTimes(float frame, float* times, const poly_model* pm) {
  int n = submodel_count(pm);
  if (!times || n == 0) return;
  for (int s = 0; s < n; s++) {
    const poly_submodel& sm = pm->submodel[s];
    if (pm->flags & PMF_TIMED)
      times[s] = span_time(frame, sm.rot_start_time, sm.rot_end_time);
    else
      times[s] = pm->max_keys > 0 ? frame / static_cast<float>(pm->max_keys) : 0;
  }
  // Turrets are aimed rather than animated, so this runs last and replaces the frame time written
  // above with 0.
  for (int b = 0; b < pm->num_wbs; b++)
    for (int t = 0; t < pm->poly_wb[b].num_turrets; t++)
      if (pm->poly_wb[b].turret_index[t] < n) times[pm->poly_wb[b].turret_index[t]] = 0;
}

void ComputeObjectSubmodelTimes(const object_model_fields* obj, float* times) {
  if (!obj || !times) return;
  poly_model* pm = GetPolymodelPointer(obj->model);
  int n = submodel_count(pm);
  if (n == 0) return;
  // These two types never take turret values from the record. In a timed model nothing at all is
  // written for them, so the caller must have filled times beforehand.
  bool apart = obj->type == MODEL_OBJ_PLAYER || obj->type == MODEL_OBJ_WEAPON;
  if (pm->flags & PMF_TIMED) {
    if (apart) return;
    for (int s = 0; s < n; s++) {
      const poly_submodel& sm = pm->submodel[s];
      // A turret's time comes from the battery loop below; one that no battery lists keeps the
      // caller's value.
      if (sm.flags & SOF_TURRET) continue;
      float frame = obj->anim_frame;
      if (sm.flags & SOF_WB) {
        // Flags 0x38000 hold SOF_WB and battery 3: the mask leaves 0x30000, and the shift gives 3.
        // A battery with its own frame then overrides the object's animation frame.
        int b = static_cast<int>((sm.flags & SOF_WB_MASK) >> SOF_WB_SHIFT);
        if (b < pm->num_wbs && b < battery_count(obj) && obj->battery[b].own_frame) frame = obj->battery[b].frame;
      }
      times[s] = span_time(frame, sm.rot_start_time, sm.rot_end_time);
    }
  } else {
    for (int s = 0; s < n; s++) times[s] = pm->max_keys > 0 ? obj->anim_frame / static_cast<float>(pm->max_keys) : 0;
    if (apart) return;
  }
  // Batteries the model has but the record does not fill get turret time 0.
  for (int b = 0; b < pm->num_wbs; b++) {
    const model_weapon_battery& wb = pm->poly_wb[b];
    for (int t = 0; t < wb.num_turrets; t++)
      if (wb.turret_index[t] < n) times[wb.turret_index[t]] = b < battery_count(obj) ? obj->battery[b].turret[t] : 0;
  }
}

void SetModelAngles(poly_model* pm, const float* times) {
  int n = submodel_count(pm);
  int keys = pm ? pm->num_key_angles : 0;
  bool rest = keys <= 0 || !times;
  // The keys bound keys - 1 equal intervals, so 5 keys give a step of 0.25. One key gives an
  // infinite step, which makes k 0 below and selects the last key.
  float step = rest ? 0 : static_cast<float>(1.0 / (keys - 1));
  for (int s = 0; s < n; s++) {
    poly_submodel& sm = pm->submodel[s];
    if (sm.flags & SOF_ROTATE) {
      pose_rotator(pm, sm, sm.rps);
    } else if (sm.flags & SOF_TURRET) {
      // Without times or keys a turret has no value to follow and turns once per second of game
      // time.
      if (rest)
        pose_rotator(pm, sm, 1.0f);
      else
        angles_about_axis(sm, rotation_axis(pm, sm), static_cast<int>(clamp01(times[s]) * 65535));
    } else if (rest || !sm.keyframe_matrix || sm.num_key_angles <= 0) {
      sm.angs = {0, 0, 0};
    } else {
      float t = clamp01(times[s]);
      // With step 0.25 and t 0.6, k is 2 and f is 0.4, so the pose lies 40 percent of the way from
      // key 2 to key 3.
      int k = static_cast<int>(t / step);
      int last = sm.num_key_angles - 1;
      // At t 1, k reaches the last key; blending there would read a key past the end.
      if (k >= last) {
        vm_AnglesFromMatrix(&sm.angs, &sm.keyframe_matrix[last]);
      } else {
        float f = (t - k * step) / step;
        matrix m = blend(sm.keyframe_matrix[k], sm.keyframe_matrix[k + 1], f);
        vm_AnglesFromMatrix(&sm.angs, &m);
      }
    }
  }
}

void SetModelPositions(poly_model* pm, const float* times) {
  int n = submodel_count(pm);
  int keys = pm ? pm->num_key_pos : 0;
  if (!times || keys <= 0) {
    // Clearing matters because mod_pos still holds the offset of the previous pose.
    for (int s = 0; s < n; s++) pm->submodel[s].mod_pos = {0, 0, 0};
    return;
  }
  float step = static_cast<float>(1.0 / (keys - 1));
  for (int s = 0; s < n; s++) {
    poly_submodel& sm = pm->submodel[s];
    if (!sm.keyframe_pos || sm.num_key_pos <= 0) {
      sm.mod_pos = {0, 0, 0};
      continue;
    }
    float t = clamp01(times[s]);
    int k = static_cast<int>(t / step);
    // With a single key this value is meaningless, but the branch for the last key comes first and
    // does not use it.
    float f = (t - k * step) / step;
    if (k >= sm.num_key_pos - 1)
      sm.mod_pos = sm.keyframe_pos[sm.num_key_pos - 1];
    else if (k == 0)
      sm.mod_pos = sm.keyframe_pos[1] * f;  // key 0 counts as the origin
    else
      sm.mod_pos = sm.keyframe_pos[k] + (sm.keyframe_pos[k + 1] - sm.keyframe_pos[k]) * f;
  }
}

// Submodels outside the mask keep the pose they had. Null times ignore the mask and reset
// everything, rotators and turrets included.
void SetModelTimedKeyframes(poly_model* pm, const float* times, uint32_t mask) {
  int n = submodel_count(pm);
  if (!times) {
    for (int s = 0; s < n; s++) {
      pm->submodel[s].mod_pos = {0, 0, 0};
      pm->submodel[s].angs = {0, 0, 0};
    }
    return;
  }
  for (int s = 0; s < n; s++) {
    if (!(mask & (1u << (s % 32)))) continue;
    poly_submodel& sm = pm->submodel[s];
    float t = clamp01(times[s]);
    int e = 0;
    float f = 0;
    int np = sm.keyframe_pos ? sm.num_key_pos : 0;
    // A single position key counts as no movement.
    if (np <= 1)
      sm.mod_pos = {0, 0, 0};
    else if (t >= 1 ||
             !timed_key(t, sm.pos_start_time, sm.pos_end_time, sm.pos_frame_to_key, sm.pos_key_frames, np, &e, &f))
      sm.mod_pos = sm.keyframe_pos[np - 1];
    else
      sm.mod_pos = sm.keyframe_pos[e] + (sm.keyframe_pos[e + 1] - sm.keyframe_pos[e]) * f;

    int nr = sm.keyframe_matrix ? sm.num_key_angles : 0;
    // Rotators and turrets are tested before the keys, so any rotation keys they carry do not pose
    // them.
    if (sm.flags & SOF_ROTATE) {
      pose_rotator(pm, sm, sm.rps);
    } else if (sm.flags & SOF_TURRET) {
      angles_about_axis(sm, rotation_axis(pm, sm), static_cast<int>(t * 65535));
    } else if (nr <= 1) {
      sm.angs = {0, 0, 0};
    } else if (t >= 1 ||
               !timed_key(t, sm.rot_start_time, sm.rot_end_time, sm.rot_frame_to_key, sm.rot_key_frames, nr, &e, &f)) {
      vm_AnglesFromMatrix(&sm.angs, &sm.keyframe_matrix[nr - 1]);
    } else {
      matrix m = blend(sm.keyframe_matrix[e], sm.keyframe_matrix[e + 1], f);
      vm_AnglesFromMatrix(&sm.angs, &m);
    }
  }
}

// The mask matters only for timed models; an untimed one is always posed whole.
void SetModelAnglesAndPositions(poly_model* pm, const float* times, uint32_t mask) {
  if (!pm) return;
  if (pm->flags & PMF_TIMED) {
    SetModelTimedKeyframes(pm, times, mask);
  } else {
    SetModelAngles(pm, times);
    SetModelPositions(pm, times);
  }
}

void GetSubmodelPointInWorldTimed(vector* out, poly_model* pm, const vector* pos, const matrix* orient, int sm,
                                  const float* times, const vector* point) {
  // The new pose is written into the shared model, so callers must not count on an earlier pose
  // surviving. These guards return before the pose or out is touched.
  if (!out || !pm || !pm->new_style || empty_model(pm) || sm < 0 || sm >= submodel_count(pm)) return;
  SetModelAnglesAndPositions(pm, times, 0xFFFFFFFFu);
  vector p = to_model_space(pm, sm, *point);
  *out = orient->rvec * p.x + orient->uvec * p.y + orient->fvec * p.z + *pos;
}

void GetSubmodelPointInWorld(vector* out, poly_model* pm, const vector* pos, const matrix* orient, int sm,
                             const vector* point) {
  // Zeros rather than null: null times would make the turrets of an untimed model turn with
  // Game_time, while zeros hold them at angle 0 if the model has rotation keys. Rotators turn
  // either way.
  static const float kRest[MAX_SUBOBJECTS] = {};
  GetSubmodelPointInWorldTimed(out, pm, pos, orient, sm, kRest, point);
}

float ComputePolyModelSize(int slot, float* size_out, vector* centre_out, bool all_frames) {
  poly_model* pm = GetPolymodelPointer(slot);
  if (empty_model(pm)) return 0;
  int last = all_frames ? pm->frame_max : 0;
  if (last < 0) last = 0;
  vector centre = {0, 0, 0};
  // The centre needs a full pass of its own, because distances can be measured only once the box
  // is complete.
  if (centre_out) {
    bool first = true;
    vector lo{}, hi{};
    for_each_posed_vertex(pm, last, [&](const vector& p) {
      // The first vertex seeds the box; starting from zeros would wrongly pull the origin into it.
      // A model without vertices keeps a centre of 0.
      if (first) {
        lo = hi = p;
        first = false;
        return;
      }
      lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
      hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    });
    centre = (lo + hi) * 0.5f;
    *centre_out = centre;
  }
  float radius_sq = 0;
  for_each_posed_vertex(pm, last, [&](const vector& p) {
    vector d = p - centre;
    // The product of two vectors is their dot product, here the squared distance. Comparing
    // squares leaves one square root for the end.
    float r = d * d;
    if (r > radius_sq) radius_sq = r;
  });
  float size = std::sqrt(radius_sq) + 0.01f;
  if (size_out) *size_out = size;
  return size;
}

float ComputePolyModelSizeForObjType(int obj_type, int slot, float* size_out) {
  poly_model* pm = GetPolymodelPointer(slot);
  if (empty_model(pm)) return 0;
  // Measured about the model's origin over all frames. This is the radius returned, whatever the
  // size fields receive below.
  float r = ComputePolyModelSize(slot, size_out, nullptr, true);
  if (obj_type == MODEL_OBJ_POWERUP) {
    // A powerup counts at twice its measured radius, in the result and in size_out alike: 5
    // becomes 10.
    r *= 2;
    if (size_out) *size_out *= 2;
  }
  if (obj_type == MODEL_OBJ_WEAPON || obj_type == MODEL_OBJ_POWERUP || obj_type == MODEL_OBJ_DEBRIS) {
    pm->wall_size = pm->anim_size = r;
    pm->wall_size_offset = pm->anim_size_offset = {0, 0, 0};
  } else {
    // Other types get two spheres, each about its own box centre: the wall size from frame 0
    // alone, the animation size from all frames.
    ComputePolyModelSize(slot, &pm->wall_size, &pm->wall_size_offset, false);
    ComputePolyModelSize(slot, &pm->anim_size, &pm->anim_size_offset, true);
    if (obj_type == MODEL_OBJ_PLAYER) {
      // A player's animation radius is cut to 80 percent, so 10 becomes 8. The returned radius is
      // not reduced.
      pm->anim_size *= 0.8f;
      pm->anim_size_offset = {0, 0, 0};
    }
  }
  // Set once the fields are filled, so that PageInPolymodel does not compute them again.
  pm->flags |= PMF_SIZE_COMPUTED;
  return r;
}
