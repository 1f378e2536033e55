// The level file's object chunks: OHND (the handles stored in the object slots) and OBJS (the
// objects themselves with their names, scripts and own lightmaps), for every version.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/lightmap.h"
#include "game/level_load_local.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "tables/weapon.h"
#include "render/polymodel.h"
#include "common/dedicated.h"
#include "sound/sound_files.h"
#include "world/door_table.h"
#include "world/level_md5.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

bool ModelLoaded(int model) { return model >= 0 && model < MAX_POLY_MODELS && Poly_models[model].used; }

constexpr uint32_t OBJECT_FILE_FLAG_KEPT = OF_FROM_LEVEL;  // the one flag bit a record carries over
constexpr int OBJECT_NAME_KEEP = 19;
constexpr int SOUND_NAME_KEEP = 34;

// Types ObjInit has a set-up for; a record of any other type cannot be placed.
bool ObjectTypeHasSetUp(uint8_t type) {
  return ObjectTypeKnown(type) && type != OBJ_GHOSTPLAYER && type != OBJ_GHOST && type != OBJ_OBSERVER;
}

// The object slot of a handle; a slot beyond the table fails the load.
int SlotOfHandle(uint32_t handle) {
  int slot = static_cast<int>(handle & HANDLE_OBJNUM_MASK);
  if (slot >= MAX_OBJECTS) LevelBadData("object slot " + std::to_string(slot));
  return slot;
}

// The level's kind number mapped to the run-time kind; -1 (unknown) becomes the first kind of the
// type (for doors the lowest used door kind).
int MapObjectId(uint8_t type, int id) {
  int mapped = id;
  if (IsGenericType(type)) {
    mapped = id >= 0 && id < MAX_LEVEL_GENERICS ? Level_generic_map[id] : -1;
    if (mapped < 0) mapped = FindObjectInfoOfType(type);
  } else if (type == OBJ_DOOR) {
    mapped = id >= 0 && id < MAX_LEVEL_DOORS ? Level_door_map[id] : -1;
    if (mapped < 0) {
      for (int d = 0; d < MAX_DOORS; d++) {
        if (Doors[d].used) {
          mapped = d;
          break;
        }
      }
    }
  }
  return mapped;
}

// Script data of files before version 97: read and dropped. Parameters start at version
// params_from (46 in objects, 48 in triggers).
void SkipOldScriptData(level_reader& r, int params_from) {
  if (r.version <= 30) {
    r.skip(4);
    return;
  }
  char name[LEVEL_NAME_LIST_KEEP + 1];
  r.string(name, LEVEL_NAME_LIST_KEEP);
  if (r.version >= params_from) {
    int count = r.i16();
    if (count < 0) LevelBadData("script parameter count " + std::to_string(count));
    for (int i = 0; i < count; i++) {
      int kind = r.u8();
      if (kind == 0 || kind == 2)
        r.skip(4);
      else if (kind == 1)
        r.skip(12);
    }
  }
  if (r.version >= 70) r.skip(1);
}

// A counted name: a length byte read as signed (0 or less: no name, nothing follows), then the
// bytes; a heap copy or null.
char* ReadCountedName(level_reader& r) {
  int len = r.i8();
  if (len <= 0) return nullptr;
  const uint8_t* p = r.take(static_cast<size_t>(len));
  char* s = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
  if (!s) return nullptr;
  std::memcpy(s, p, static_cast<size_t>(len));
  s[len] = 0;
  return s;
}

// The submodel count of the object's model, -1 when it has none.
int ModelSubmodelCount(const object* obj) {
  if (obj->model_num < 0 || obj->model_num >= MAX_POLY_MODELS) return -1;
  const poly_model& pm = Poly_models[obj->model_num];
  return pm.used ? pm.n_models : -1;
}

const char* ModelName(const object* obj) {
  if (obj->model_num < 0 || obj->model_num >= MAX_POLY_MODELS || !Poly_models[obj->model_num].used) return "";
  return Poly_models[obj->model_num].name;
}

// One face entry; fills the record when there is one whose vertex count matches. False when
// anything of it was ignored.
bool ReadObjectFaceLightmap(level_reader& r, lightmap_object_face* lf) {
  int number = r.u16();
  if (r.version <= 88) r.skip(4);
  if (r.version >= 58) {
    if (r.version <= 59) r.skip(12);
    r.skip(24);  // the lightmap's u and v axes on the face
  }
  int k = r.u8();
  if (!lf || k != lf->num_verts) {
    r.skip(static_cast<size_t>(k) * 8);
    return false;
  }
  for (int i = 0; i < k; i++) {
    lf->u2[i] = r.f32();
    lf->v2[i] = r.f32();
  }
  if (!Dedicated_server && Level_lightmap_count > 0) {
    if (number >= Level_lightmap_count) LevelBadData("object lightmap number " + std::to_string(number));
    uint16_t entry = Level_lightmap_map[number];
    if (entry < MAX_LIGHTMAP_ENTRIES && Lightmap_entries && Lightmap_entries[entry].used) {
      lf->lmi_handle = entry;
      Lightmap_entries[entry].used++;
    }
  }
  return true;
}

// The object's own lightmaps: created when the model still has the submodels it was lit with,
// freed again when any face no longer fits.
void ReadObjectLightmaps(level_reader& r, object* obj) {
  if (r.u8() == 0) return;
  int nsub = r.u8();
  bool fits = nsub == ModelSubmodelCount(obj);
  if (fits) {
    ObjCreateLightmaps(obj);
  } else {
    LOG_DEBUG("Polymodel %s has changed since this level was lit!", ModelName(obj));
  }
  bool ignored = !fits;
  for (int s = 0; s < nsub; s++) {
    int nfaces = r.i16();
    // A submodel without face records (a shell, or no faces) fits a count of 0.
    bool faces_fit = fits && s < obj->lm_num_submodels && nfaces == obj->lm_num_faces[s];
    if (!faces_fit) ignored = true;
    for (int f = 0; f < nfaces; f++)
      if (!ReadObjectFaceLightmap(r, faces_fit ? &obj->lm_faces[s][f] : nullptr)) ignored = true;
  }
  if (ignored && fits) {
    LOG_DEBUG("Freeing lightmaps because model %s  has changed since this level was saved!\n", ModelName(obj));
    ObjFreeLightmaps(obj);
  }
}

// Sets OF_POLYGON_OBJECT where files before version 37 left it to the reader.
void MarkOldPolygonObject(object* obj) {
  bool polygon = false;
  switch (obj->type) {
    case OBJ_ROBOT:
    case OBJ_PLAYER:
    case OBJ_POWERUP:
    case OBJ_BUILDING:
    case OBJ_DOOR:
    case OBJ_DEBRIS: polygon = true; break;
    case OBJ_WEAPON:
      polygon = obj->id < MAX_WEAPONS && !(Weapons[obj->id].flags & (WF_IMAGE_BITMAP | WF_IMAGE_VCLIP));
      break;
    default: break;
  }
  if (polygon) obj->flags |= OF_POLYGON_OBJECT;
}

// One object record into its slot. The room read is returned through *room (the object is left
// unlinked). False when the type's set-up refused the object (the record is still read whole).
bool ReadObject(level_reader& r, object* obj, uint32_t handle, int* room) {
  const int v = r.version;
  uint8_t type = r.u8();
  int id = v <= 33 ? r.u8() : r.i16();
  if (!ObjectTypeHasSetUp(type)) LevelBadData("object type " + std::to_string(type));
  id = MapObjectId(type, id);
  char name[OBJECT_NAME_KEEP + 1] = {};
  if (v >= 95) r.string(name, OBJECT_NAME_KEEP);
  uint32_t flags = v <= 100 ? r.u16() : r.u32();
  int shields = 0;
  if (type == OBJ_DOOR && v >= 109) shields = r.i16();
  int32_t roomnum = r.i32();
  if (v <= 48 && (flags & 0x100)) roomnum = MAKE_ROOMNUM(roomnum);
  if (ROOMNUM_OUTSIDE(roomnum) && CELLNUM(roomnum) >= TERRAIN_CELL_COUNT)
    LevelBadData("object terrain cell " + std::to_string(CELLNUM(roomnum)));
  vector pos = r.vec();
  bool accepted = ObjInit(obj, type, static_cast<uint16_t>(id), handle, &pos, 0.0f) != 0;
  obj->flags |= flags & OBJECT_FILE_FLAG_KEPT;
  if (type == OBJ_DOOR && v >= 109) obj->shields = static_cast<float>(shields);
  if (v <= 36) MarkOldPolygonObject(obj);
  matrix orient;
  orient.rvec = r.vec();
  orient.uvec = r.vec();
  orient.fvec = r.vec();
  vm_Reorthogonalize(&orient);
  ObjSetOrient(obj, &orient);
  ObjSetAABB(obj);
  if (name[0] && obj->type != OBJ_PLAYER) obj->name = strdup(name);
  Level_md5.update(pos.x);
  Level_md5.update(pos.y);
  Level_md5.update(pos.z);
  obj->contains_type = r.u8();
  obj->contains_id = r.u8();
  obj->contains_count = r.u8();
  obj->life_left = r.f32();
  if (v >= 65 && v <= 110) r.skip(4);
  if (obj->control_type == CT_SOUNDSOURCE) {
    int sound = -1;
    if (v <= 118) {
      sound = r.i32();
    } else {
      char sname[SOUND_NAME_KEEP + 1];
      r.string(sname, SOUND_NAME_KEEP);
      sound = sname[0] ? FindSoundName(sname) : -1;
    }
    obj->type_state.soundsource.sound_index = sound;
    obj->type_state.soundsource.sound_volume = r.f32();
  }
  if (v >= 105) {
    obj->custom_script_name = ReadCountedName(r);
    obj->custom_module_name = ReadCountedName(r);
  }
  if (v <= 96) {
    SkipOldScriptData(r, 46);
    if (v <= 34) {
      *room = roomnum;
      return accepted;
    }
  }
  ReadObjectLightmaps(r, obj);
  *room = roomnum;
  return accepted;
}

// Where an object of the file goes: its room, the first inside room for an inside object placed
// in an outside room, or -1 (dropped).
int PlaceObject(int slot, const object* obj, int roomnum) {
  if (ROOMNUM_OUTSIDE(roomnum)) return roomnum;
  if (roomnum > Highest_room_index || !Room_table[roomnum].used) return -1;
  if (!(Room_table[roomnum].flags & RF_EXTERNAL)) return roomnum;
  LOG_ERROR("Internal object %d linked to external room %d (type = %d)!!!", slot, roomnum, obj->type);
  if (obj->type == OBJ_VIEWER) return -1;
  for (int rn = 0; rn <= Highest_room_index && rn < MAX_ROOMS; rn++)
    if (Room_table[rn].used && !(Room_table[rn].flags & RF_EXTERNAL)) return rn;
  return -1;
}

}  // namespace

uint32_t ConvertOldObjectHandle(uint32_t old) { return ((old * 2) & ~HANDLE_OBJNUM_MASK) | (old & 0x3ff); }

void ReadObjectHandlesChunk(level_reader& r) {
  int count = r.count("object handle count", INT32_MAX, 4);
  for (int i = 0; i < count; i++) {
    uint32_t handle = r.u32();
    if (r.version < 94) handle = ConvertOldObjectHandle(handle);
    Objects[SlotOfHandle(handle)].handle = handle;
  }
}

void ReadObjectsChunk(level_reader& r) {
  int count = r.count("object count", INT32_MAX, 1);
  std::vector<int> dropped;
  try {
    for (int i = 0; i < count; i++) {
      uint32_t handle;
      int slot;
      if (r.version >= 45) {
        handle = r.u32();
        if (r.version <= 93) handle = ConvertOldObjectHandle(handle);
        slot = SlotOfHandle(handle);
      } else {
        slot = i;
        if (slot >= MAX_OBJECTS) LevelBadData("object slot " + std::to_string(slot));
        handle = static_cast<uint32_t>(i) + HANDLE_COUNT_INCREMENT;
      }
      object* obj = &Objects[slot];
      if (obj->type != OBJ_NONE) LevelBadData("object slot " + std::to_string(slot) + " used twice");
      int roomnum = -1;
      if (!ReadObject(r, obj, handle, &roomnum)) {
        LOG_WARNING("Level object %d (type %d, id %d) could not be set up; dropped", slot, obj->type, obj->id);
        dropped.push_back(slot);
        continue;
      }
      // A kind whose model did not load (or that names none) cannot be drawn, hit or sized.
      if (IsGenericType(obj->type) && !ModelLoaded(Object_info[obj->id].model_handle)) {
        LOG_WARNING("Level <%s>: object %d is of kind %d (%s), which has no model; dropped",
                    Level_load.filename ? Level_load.filename : "", i, obj->id, Object_info[obj->id].name);
        dropped.push_back(slot);
        continue;
      }
      obj->room = -1;
      int place = PlaceObject(slot, obj, roomnum);
      if (place == -1) {
        dropped.push_back(slot);
        continue;
      }
      ObjLink(slot, place);
      ObjAssignPositionHistory(obj);
    }
  } catch (...) {
    // The objects read so far (the one cut short too) belong to the table, so that the clean-up
    // of a failed load deletes them with everything they own.
    ResetFreeObjects();
    throw;
  }
  ResetFreeObjects();
  for (int slot : dropped) ObjDelete(slot);
  // Rebuilt once more so that the dropped slots, like every free slot, go out lowest first.
  ResetFreeObjects();
}
