// Object model set-up, cloak, ghosts, cycled animation, animation and turret records, object
// lightmaps and model queries.
#include "objects/object_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/ai_record.h"
#include "files/stringtable.h"
#include "common/game_time.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/weapon.h"
#include "render/polymodel.h"
#include "render/polymodel_draw.h"
#include "common/dedicated.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "tables/page_subrecords.h"
#include "view/view_objects.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

// Indices into the string table, passed to GetTableString for the local player's HUD messages.
constexpr int TXT_CLOAK_OFF = 634;
constexpr int TXT_CLOAK_ON = 642;
constexpr float CLOAK_SOUND_VOLUME = 0.5f;
constexpr int CLOAK_SOUND_PRIORITY = 2;

// Looks a model number up for the rest of the file: null for a negative number, one past the table
// or an unused slot, so callers can pass an object's model_num unchecked and test only the
// pointer.
poly_model* valid_model(int model) {
  if (model < 0 || model >= MAX_POLY_MODELS || !Poly_models[model].used) return nullptr;
  return &Poly_models[model];
}

// A live, non-weapon polygon object in a valid slot, or null.
object* anim_object(int objnum) {
  // The range test has to come before the slot is touched, since the index may be any value read
  // from a packet or demo.
  if (objnum < 0 || objnum >= MAX_OBJECTS) return nullptr;
  object* obj = &Objects[objnum];
  if (obj->type == OBJ_NONE || obj->type == OBJ_WEAPON || !(obj->flags & OF_POLYGON_OBJECT)) return nullptr;
  return obj;
}

// A float frame number as the record's 16-bit field: truncated, then kept to its low 16 bits
// (without the undefined conversion of an out-of-range float).
int16_t frame_to_i16(float f) {
  // Written as a negated range test so that NaN, which fails both comparisons, also gives 0.
  if (!(f > -2147483648.0f && f < 2147483648.0f)) return 0;
  // Going through 32 bits makes large values wrap instead of saturating: 200.5 * 256 = 51328
  // becomes 51328 - 65536 = -14208.
  return static_cast<int16_t>(static_cast<int32_t>(f));
}

// The caller's cached number starts at -2, meaning not looked up yet. The name is searched on the
// first call only, and a negative result plays nothing.
void play_cloak_sound(object* obj, const char* name, int* cached) {
  if (*cached == -2) *cached = FindSoundName(name);
  if (*cached >= 0) Sound_system.Play3dSoundAtObject(*cached, CLOAK_SOUND_PRIORITY, obj, CLOAK_SOUND_VOLUME);
}

bool is_local_player(const object* obj) { return obj->type == OBJ_PLAYER && obj->id == Player_num; }

}  // namespace

// The turret arrays are freed here, so the object's pointers must be null or heap blocks on entry.
// The model numbers and flags are stored even when the model is not valid; only the paging and the
// attach slots depend on it.
void ObjSetPolyModel(object* obj, int model, int dying_model) {
  if (!obj) return;
  obj->flags |= OF_POLYGON_OBJECT;
  obj->render_type = RT_POLYOBJ;
  obj->model_num = static_cast<int16_t>(model);
  obj->dying_model_num = static_cast<int16_t>(dying_model);
  obj->anim_frame = 0;
  // All bits set, so the submodel mask keeps every submodel.
  obj->subobj_flags = -1;
  obj->num_turrets = 0;
  free(obj->turret_angles);
  free(obj->turret_target_angles);
  obj->turret_angles = obj->turret_target_angles = nullptr;
  poly_model* pm = valid_model(model);
  if (!pm) return;
  // Paging comes before n_attach is read, so the attach slots are sized from the loaded model.
  if (pm->flags & PMF_NOT_RESIDENT) PageInPolymodel(model, -1, nullptr);
  free(obj->attach_children);
  obj->attach_children = nullptr;
  if (pm->n_attach > 0) {
    obj->attach_children = static_cast<uint32_t*>(malloc(pm->n_attach * sizeof(uint32_t)));
    // OBJECT_HANDLE_NONE marks a slot with nothing attached; malloc leaves the memory undefined,
    // so each slot must be written.
    for (int i = 0; i < pm->n_attach; i++) obj->attach_children[i] = OBJECT_HANDLE_NONE;
  }
}

// ---- Cloak ----

void ObjCloak(object* obj, float cloak_time, float fade_time, bool silent) {
  // Cloak state lives in the effects record, so an object without one cannot be cloaked. This only
  // starts the fade and stores the times; EF_CLOAKED is not set here.
  if (!obj || !obj->effects) return;
  object_effects* fx = obj->effects;
  fx->cloak_time = cloak_time;
  fx->flags |= EF_FADING_OUT;
  // fade_time is the running value and fade_total keeps the full length, which ObjUncloak uses to
  // start the fade back in.
  fx->fade_time = fx->fade_total = fade_time;
  if (obj->type != OBJ_PLAYER || silent) return;
  static int cloak_on_sound = -2;
  play_cloak_sound(obj, "Cloak on", &cloak_on_sound);
  if (is_local_player(obj)) AddHUDMessage("%s", GetTableString(TXT_CLOAK_ON));
  // Remembered for ObjUncloak, which plays the off sound and shows its message only when this bit
  // is set.
  fx->flags |= EF_CLOAK_ANNOUNCED;
}

void ObjUncloak(object* obj) {
  if (!obj || !obj->effects) return;
  object_effects* fx = obj->effects;
  fx->flags &= ~EF_CLOAKED;
  fx->flags |= EF_FADING_IN;
  fx->fade_time = fx->fade_total;
  fx->cloak_time = 0;
  if (obj->type != OBJ_PLAYER || !(fx->flags & EF_CLOAK_ANNOUNCED)) return;
  static int cloak_off_sound = -2;
  play_cloak_sound(obj, "Cloak off", &cloak_off_sound);
  if (is_local_player(obj)) AddHUDMessage("%s", GetTableString(TXT_CLOAK_OFF));
}

// ---- Ghosts ----

void ObjGhostObject(int objnum) {
  if (objnum < 0 || objnum >= MAX_OBJECTS) return;
  object* obj = &Objects[objnum];
  // Ghosting a ghost again would overwrite saved_type with OBJ_GHOST and lose the real type for
  // good.
  if (obj->type == OBJ_NONE || obj->type == OBJ_PLAYER || obj->type == OBJ_GHOSTPLAYER || obj->type == OBJ_GHOST)
    return;
  obj->saved_type = obj->type;
  obj->type = OBJ_GHOST;
  // Called once the new type is in place, here and in ObjUnGhostObject; any other code that
  // changes the type this way should keep that order.
  ObjTypeChanged();
}

void ObjUnGhostObject(int objnum) {
  if (objnum < 0 || objnum >= MAX_OBJECTS) return;
  object* obj = &Objects[objnum];
  if (obj->type != OBJ_GHOST) return;
  if (obj->flags & OF_INVENTORY_OBJECT) LOG_DEBUG("UnGhosting Object in that is currently in a player's inventory!");
  obj->type = obj->saved_type;
  obj->saved_type = OBJ_NONE;
  ObjTypeChanged();
}

// ---- Cycled animation ----

void DoCycledAnim(object* obj) {
  // The id indexes Object_info only for generic types, so the type is tested along with the id
  // range.
  if (!obj || !(obj->flags & OF_POLYGON_OBJECT) || !IsGenericType(obj->type) || obj->id >= MAX_OBJECT_IDS) return;
  const object_info& oi = Object_info[obj->id];
  if (oi.type == OBJECT_INFO_TYPE_FREE || !oi.anim) return;
  // The cycle is the first entry of the kind's animation table: from and to are frames, time is
  // the seconds for one pass.
  float start = oi.anim[0][0].from;
  float end = oi.anim[0][0].to;
  float cycle = oi.anim[0][0].time;
  if (!(cycle > 0)) return;
  // A frame outside the cycle, for instance one left from another animation, restarts at the first
  // frame.
  if (obj->anim_frame < start || obj->anim_frame > end) {
    LOG_DEBUG("NonAI-Animation: Correcting for an incorrect frame number");
    obj->anim_frame = start;
  }
  // A cycle of one frame, or a reversed one, holds its start frame; going on would give a zero or
  // negative span to divide by below.
  if (end <= start) {
    obj->anim_frame = start;
    return;
  }
  float span = end - start;
  float step = span * Frametime / cycle;
  // Drops whole cycles after a long frame, leaving a step above 0 and at most span, so the single
  // subtraction below is enough. With span 10 and step 25, ceil(2.5) - 1 = 2 cycles go and 5
  // remains.
  if (step > span) step -= span * (std::ceil(step / span) - 1);
  obj->anim_frame += step;
  if (obj->anim_frame >= end) obj->anim_frame -= span;
}

// ---- Animation and turret records ----

int ObjGetAnimUpdate(int objnum, anim_state_record* rec) {
  object* obj = anim_object(objnum);
  if (!obj || !rec) return 0;
  // Clearing first gives the unused bytes a fixed value and lets the flags below be added with |=.
  memset(rec, 0, sizeof *rec);
  rec->time = Game_time;
  // The frame is sent in 256ths, so frame 12.5 is stored as 3200; the start and end frames are
  // whole numbers.
  rec->frame_256 = frame_to_i16(obj->anim_frame * 256.0f);
  rec->start_frame = frame_to_i16(obj->anim_start_frame);
  rec->end_frame = frame_to_i16(obj->anim_end_frame);
  rec->anim_time = obj->anim_time;
  rec->anim_value = obj->anim_value;
  // Stays -1 for an object without an AI record.
  rec->next_anim_type = -1;
  if (obj->anim_flags & 1) rec->flags |= ASR_LOOPING;
  if (obj->ai) {
    rec->next_anim_type = obj->ai->next_anim_state;
    rec->flags |= ASR_AI_TYPE;
  }
  return 1;
}

void ObjSetAnimUpdate(int objnum, const anim_state_record* rec) {
  object* obj = anim_object(objnum);
  if (!obj || !rec) return;
  // The record is only parked in anim_update; the object's current frame and animation range are
  // not touched here.
  obj->anim_update = *rec;
  obj->anim_update.unused_10[0] = obj->anim_update.unused_10[1] = 0;
  obj->anim_update.unused_23 = 0;
  // The waiting and applied bits describe the receiving side, so whatever the sender had in them
  // is overridden.
  obj->anim_update.flags = static_cast<uint8_t>((obj->anim_update.flags | ASR_WAITING) & ~ASR_APPLIED);
}

int ObjGetTurretUpdate(int objnum, turret_state_record* rec) {
  object* obj = anim_object(objnum);
  if (!obj || !rec || obj->num_turrets == 0 || !obj->turret_angles) return 0;
  rec->time = Game_time;
  rec->num_turrets = obj->num_turrets;
  // The array belongs to the caller, which is why the record is not cleared here: that would wipe
  // its pointer. A null array still gets the time and the count.
  if (rec->turret_angles) memcpy(rec->turret_angles, obj->turret_angles, obj->num_turrets * sizeof(float));
  return 1;
}

void ObjSetTurretUpdate(int objnum, const turret_state_record* rec) {
  object* obj = anim_object(objnum);
  if (!obj || !rec || obj->num_turrets == 0 || !obj->turret_angles) {
    LOG_DEBUG("Woops, no turret here to update!");
    return;
  }
  obj->turret_last_update = rec->time;
  // Neither array may be overrun: a record of 6 turrets for an object with 4 copies 4 angles.
  int count = rec->num_turrets < obj->num_turrets ? rec->num_turrets : obj->num_turrets;
  if (rec->turret_angles && count > 0) memcpy(obj->turret_angles, rec->turret_angles, count * sizeof(float));
  obj->turret_update_pending = 1;
}

// ---- Object lightmaps ----

void ObjCreateLightmaps(object* obj) {
  if (!obj) return;
  // The old records must be released before the fields are zeroed below, or their memory and
  // lightmap entries would be lost.
  if (obj->lightmap_object) ObjFreeLightmaps(obj);
  poly_model* pm = valid_model(obj->model_num);
  // Set even when the model is not valid; the object then has zero submodels, which
  // ObjFreeLightmaps handles.
  obj->lightmap_object = 1;
  object& lm = *obj;  // the object's lightmap fields
  lm.lm_num_submodels = 0;
  memset(lm.lm_num_faces, 0, sizeof lm.lm_num_faces);
  memset(lm.lm_faces, 0, sizeof lm.lm_faces);
  if (!pm) return;
  int nsub = pm->n_models < MAX_OBJECT_LIGHTMAP_SUBMODELS ? pm->n_models : MAX_OBJECT_LIGHTMAP_SUBMODELS;
  lm.lm_num_submodels = static_cast<uint8_t>(nsub);
  // The first pass counts corners so that one block can hold the coordinates of all faces. Its
  // skip test must match the second pass, or the pointers handed out would run past the block.
  int total_verts = 0;
  for (int s = 0; s < nsub; s++) {
    const poly_submodel& sm = pm->submodel[s];
    if (sm.num_faces <= 0 || (sm.flags & (SOF_SHELL | SOF_FRONTFACE))) continue;
    for (int f = 0; f < sm.num_faces; f++) total_verts += sm.faces[f].nverts;
  }
  obj->lm_uv_block = total_verts > 0 ? static_cast<float*>(calloc(2 * total_verts, sizeof(float))) : nullptr;
  float* next = obj->lm_uv_block;
  for (int s = 0; s < nsub; s++) {
    const poly_submodel& sm = pm->submodel[s];
    if (sm.num_faces <= 0 || (sm.flags & (SOF_SHELL | SOF_FRONTFACE))) continue;
    // The count is kept in a signed 16-bit field, hence the limit of 32767.
    int nfaces = sm.num_faces < 32767 ? sm.num_faces : 32767;
    lm.lm_num_faces[s] = static_cast<int16_t>(nfaces);
    lm.lm_faces[s] = static_cast<lightmap_object_face*>(calloc(nfaces, sizeof(lightmap_object_face)));
    for (int f = 0; f < nfaces; f++) {
      lightmap_object_face& lf = lm.lm_faces[s][f];
      lf.num_verts = sm.faces[f].nverts;
      lf.lmi_handle = 0xffff;
      // Each face takes its u values and then its v values from the block. For faces of 4 and 3
      // corners the block has 14 floats: u at 0-3 and v at 4-7, then u at 8-10 and v at 11-13.
      lf.u2 = next;
      lf.v2 = next + lf.num_verts;
      next += 2 * lf.num_verts;
    }
  }
}

void ObjFreeLightmaps(object* obj) {
  // The flag is cleared on the first call, so a second call does nothing.
  if (!obj || obj->lightmap_object != 1) return;
  obj->lightmap_object = 0;
  // The faces' u2 and v2 point into this one block and must not be freed separately.
  free(obj->lm_uv_block);
  obj->lm_uv_block = nullptr;
  object& lm = *obj;
  for (int s = 0; s < lm.lm_num_submodels && s < MAX_OBJECT_LIGHTMAP_SUBMODELS; s++) {
    for (int f = 0; f < lm.lm_num_faces[s] && lm.lm_faces[s]; f++) {
      lightmap_object_face& lf = lm.lm_faces[s][f];
      // A dedicated server does not release lightmap entries; the face records themselves are
      // freed either way.
      if (lf.lmi_handle != 0xffff && !Dedicated_server) FreeLightmapEntry(lf.lmi_handle);
      lf.lmi_handle = 0xffff;
      lf.u2 = lf.v2 = nullptr;
    }
    free(lm.lm_faces[s]);
    lm.lm_faces[s] = nullptr;
    lm.lm_num_faces[s] = 0;
  }
}

void FreeAllObjectLightmaps(bool terrain) {
  for (int i = 0; i <= Highest_object_index; i++) {
    object* obj = &Objects[i];
    if (obj->type == OBJ_NONE || !obj->lightmap_object) continue;
    // Room -1 is tested before the terrain macro, so an object in no room is handled with the mine
    // objects.
    if ((obj->room != -1 && ROOMNUM_OUTSIDE(obj->room)) == terrain) ObjFreeLightmaps(obj);
  }
}

// ---- Light descriptions ----

light_info* ObjGetLightInfo(object* obj) {
  // Without its own copy, the object gets a pointer to the shared table record, and writing
  // through it would change the light of every object using that record. Call
  // ObjCreateLocalLighting before altering one object's light.
  if (!obj) return nullptr;
  if (obj->own_lighting) return obj->own_lighting;
  if (IsGenericType(obj->type) && obj->id < MAX_OBJECT_IDS && Object_info[obj->id].type != OBJECT_INFO_TYPE_FREE)
    return &Object_info[obj->id].light;
  if (obj->type == OBJ_WEAPON && obj->id < MAX_WEAPONS) return &Weapons[obj->id].light;
  return nullptr;
}

void ObjCreateLocalLighting(object* obj) {
  if (!obj || obj->own_lighting) return;
  // Fetched before own_lighting is set, because ObjGetLightInfo would afterwards return the new,
  // still empty copy. An object whose kind has no light keeps a zeroed description.
  light_info* kind = ObjGetLightInfo(obj);
  obj->own_lighting = static_cast<light_info*>(calloc(1, sizeof(light_info)));
  if (kind) *obj->own_lighting = *kind;
}

// ---- Model queries ----

bool ObjIsInView(const vector* pos, float radius, const object* obj) {
  // For an object already drawn the position and radius are not looked at, so a player's ball
  // lights pass whenever the ship itself was drawn.
  if (obj && (obj->flags & OF_RENDERED)) return true;
  return IsSphereInView(pos, radius);
}

void PlayerGetHeadlightSubmodel(int pnum, float* r, float* g, float* b) {
  float out[3] = {0, 0, 0};
  if (pnum >= 0 && pnum < MAX_PLAYERS) {
    // Player_object is tried first to spare the scan of the object list. Only OBJ_PLAYER counts,
    // so a player whose object has another type, such as OBJ_GHOSTPLAYER, gives zeros.
    const object* ship_obj =
        Player_object && Player_object->type == OBJ_PLAYER && Player_object->id == pnum ? Player_object : nullptr;
    for (int i = 0; !ship_obj && i <= Highest_object_index; i++)
      if (Objects[i].type == OBJ_PLAYER && Objects[i].id == pnum) ship_obj = &Objects[i];
    const poly_model* pm = ship_obj && ship_obj->render_type == RT_POLYOBJ ? valid_model(ship_obj->model_num) : nullptr;
    for (int s = 0; pm && s < pm->n_models; s++) {
      const poly_submodel& sm = pm->submodel[s];
      // The flag alone is not enough: a submodel without a glow record is passed over and the
      // search goes on.
      if (!(sm.flags & SOF_GLOW) || !sm.glow) continue;
      out[0] = sm.glow->r;
      out[1] = sm.glow->g;
      out[2] = sm.glow->b;
      break;
    }
  }
  // Each output pointer may be null, and the others are still written, with zeros for a bad player
  // number.
  if (r) *r = out[0];
  if (g) *g = out[1];
  if (b) *b = out[2];
}

void ObjDrawUnlit(const object* obj) {
  if (!obj || obj->render_type != RT_POLYOBJ || !valid_model(obj->model_num)) return;
  // Zeroed up front, then filled from the object's model fields to give the submodels their pose.
  float times[MAX_SUBOBJECTS] = {};
  object_model_fields fields = ObjGetModelFields(obj);
  ComputeObjectSubmodelTimes(&fields, times);
  // The submodels the mask keeps are drawn in place on the model's tree.
  DrawPolygonModel(&obj->pos, &obj->orient, obj->model_num, times, 1.0f, 1.0f, 1.0f, obj->subobj_flags, 0, 1);
}

// Only the model number changes; the frame, turret angles and attach slots stay as they were,
// whereas ObjSetPolyModel would reset them.
void ObjRemapModel(int old_model, int new_model) {
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type != OBJ_NONE && Objects[i].render_type == RT_POLYOBJ && Objects[i].model_num == old_model)
      Objects[i].model_num = static_cast<int16_t>(new_model);
}
