// The objects block (the object table with everything hung on its objects, the marker texts, the
// linked-movement queue, the AI's dynamic paths and last room route) and the player block of saved
// games and demo headers.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_path.h"
#include "ai/ai_record.h"
#include "ai/ai_record_pack.h"
#include "ai/ai_route.h"
#include "files/cfile.h"
#include "files/vclip.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "objects/object_pack.h"
#include "objects/object_table.h"
#include "platform/error.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/player_pack.h"
#include "player/weapon_battery.h"
#include "render/polymodel.h"
#include "savegame/save_blocks.h"
#include "savegame/save_local.h"
#include "savegame/save_xlate.h"
#include "scripting/script_events.h"
#include "tables/object_info.h"
#include "tables/page_subrecords.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/view_objects.h"
#include "world/object_geometry.h"
#include "world/room.h"
#include "world/terrain.h"

// restore_scope below sets this for the objects block and clears it in its destructor, so the
// early returns of LGSObjects clear it too.
bool Restore_in_progress = false;

namespace {

// Written in front of each slot's entry, free slots included. LGSObjects reads past it without
// comparing it.
constexpr int32_t ENTRY_MARKER = 0x00BADB0B;
// Keeps a name's length within its single length byte; write_name cuts longer names here.
constexpr int MAX_STORED_NAME = 127;
// Caps the battery count on both sides: write_entry stores no more records than this, and
// batteries_of allows a model no more.
constexpr int MAX_BATTERY_RECORDS = 127;
// Bytes a dynamic path takes before its nodes, and each node.
constexpr int PATH_HEAD_BYTES = 8;
// A node is three floats of position (12 bytes) and a 32-bit room number (4). The 8 bytes of the
// head are the two 16-bit counts and the 32-bit owner.
constexpr int PATH_NODE_BYTES = 16;

// A list of the kinds accepted from a file; read_entry refuses any other value. A control type
// that is added to the game must be added here, or saves holding it will not load.
bool control_known(uint8_t c) {
  switch (c) {
    case CT_NONE:
    case CT_AI:
    case CT_FIREBALL:
    case CT_FLYING:
    case CT_WEAPON:
    case CT_DEBRIS:
    case CT_POWERUP:
    case CT_IDLE_14:
    case CT_SPLINTER:
    case CT_SOUNDSOURCE:
    case CT_DYING:
    case CT_DYING_AI: return true;
    default: return false;
  }
}

// A room of the level or a terrain cell: where an object in use may be linked.
bool room_valid(int32_t room) {
  // An outside number is judged as a terrain cell before it could be used as an index into
  // Room_table, whose entry must also be in use.
  if (ROOMNUM_OUTSIDE(room)) return TerrainRoomIsValid(room);
  return room >= 0 && room <= Highest_room_index && Room_table[room].used;
}

const poly_model* used_model(int model) {
  // Gives null for -1, for a number outside the table and for an unused slot, so callers can pass
  // an object's model number unchecked and need only test the pointer.
  if (model < 0 || model >= MAX_POLY_MODELS || !Poly_models[model].used) return nullptr;
  return &Poly_models[model];
}

// Battery records an object being read keeps, as WBBatteryCount counts them for a live one: 21
// for a player ship, else the batteries of its model.
int batteries_of(const object& o) {
  // For an object being read, the type, the flags and the translated model number must already be
  // set, as all three decide the answer. An object without a model has no batteries.
  if (o.type == OBJ_PLAYER) return MAX_PLAYER_WEAPONS;
  const poly_model* pm = (o.flags & OF_POLYGON_OBJECT) ? used_model(o.model_num) : nullptr;
  return pm ? std::clamp(pm->num_wbs, 0, std::min(MAX_WBS_PER_OBJ, MAX_BATTERY_RECORDS)) : 0;
}

int model_turrets(int model) {
  const poly_model* pm = used_model(model);
  if (!pm || !pm->poly_wb) return 0;
  int turrets = 0;
  for (int b = 0; b < pm->num_wbs; b++) turrets += pm->poly_wb[b].num_turrets;
  // The total is kept in a byte of the object, hence the cap. Batteries with 3 and 4 turrets give
  // 7; a sum of 300 would give 255.
  return std::min(turrets, 255);
}

// A name as a length byte and its characters, at most 127 of them.
void write_name(CFILE* f, const char* name) {
  // A null name and an empty one are both stored as length 0, and copy_string turns that back into
  // null.
  const int n = name ? static_cast<int>(strnlen(name, MAX_STORED_NAME)) : 0;
  cf_WriteUInt8(f, static_cast<uint8_t>(n));
  if (n > 0) cf_WriteBytes(name, n, f);
}
bool read_name(save_reader& in, std::string* out, int limit) {
  // The length is one byte, so even the largest limit used, 255, fits the 256-byte buffer below.
  const int n = in.u8();
  if (!in.ok() || n > limit) return false;
  char buffer[256];
  if (!in.bytes(buffer, n)) return false;
  // The name ends at a NUL inside the stored bytes, should there be one: 6 bytes "AB", NUL, "CDE"
  // give "AB". For a length of 0 the buffer is not looked at.
  out->assign(buffer, strnlen(buffer, static_cast<size_t>(n)));
  return true;
}

char* copy_string(const std::string& s) {
  // An empty string becomes null, the form objects use for no name. Others are allocated with
  // malloc because release() and the object's other parts use the C allocator.
  if (s.empty()) return nullptr;
  char* p = static_cast<char*>(malloc(s.size() + 1));
  if (!p) Error("Out of memory");
  memcpy(p, s.c_str(), s.size() + 1);
  return p;
}
template <class T>
T* copy_block(const T* data, size_t count) {
  // Null for a count of 0, so an empty array and an absent one look the same to the object. The
  // bytes are copied raw, so T must be a plain record that owns nothing.
  if (count == 0) return nullptr;
  T* p = static_cast<T*>(malloc(sizeof(T) * count));
  if (!p) Error("Out of memory");
  memcpy(p, data, sizeof(T) * count);
  return p;
}
template <class T>
void release(T*& p) {
  // Clearing the pointer along with the memory lets a part be released twice without harm, and
  // null is accepted.
  free(p);
  p = nullptr;
}

// Translates a stored number through a range: negative stays -1, a number outside the range is -2.
int translate(int range, int size, int stored) {
  // Keeps "none" apart from "not found": a stored -1 or -7 gives -1, which callers accept as no
  // texture or model, while a number without a counterpart here gives -2, which they refuse.
  if (stored < 0) return -1;
  const int t = SaveXlate(range, size, stored);
  return t < 0 ? -2 : t;
}

// Items 50 and 51: the battery count and records. A count of 0 gives no battery state; otherwise
// the object gets one record per battery it has (`fits`): the stored ones, records beyond `fits`
// read and dropped, batteries the file lacks as never fired.
int read_batteries(save_reader& in, int fits, std::vector<dynamic_wb_info>* out) {
  const int count = in.u8();
  out->clear();
  // The whole array is made first and the stored records are laid over it. With 5 batteries and 3
  // records, 0 to 2 come from the file and 3 and 4 stay cleared; with 2 batteries and 3 records,
  // the third is dropped. If the object has no batteries, the array stays empty.
  if (count > 0) {
    dynamic_wb_info cleared{};
    cleared.last_fire_time = -1.0f;
    cleared.flags = DWBF_ENABLED;
    out->assign(static_cast<size_t>(fits), cleared);
  }
  uint8_t image[DYNAMIC_WB_IMAGE_SIZE];
  for (int b = 0; b < count; b++) {
    if (!in.bytes(image, DYNAMIC_WB_IMAGE_SIZE)) {
      LOG_WARNING("Error reading %d bytes from position %d of file <%s>; errno=%d.", DYNAMIC_WB_IMAGE_SIZE,
                  cf_Tell(in.file), in.file->name ? in.file->name : "", 0);
      return LGS_BAD_SIZE;
    }
    // Skipped only after its bytes were read, so the next field is found where the writer put it.
    if (b >= fits) continue;
    if (!DynamicWBUnpack(image, &(*out)[static_cast<size_t>(b)])) return LGS_BAD_SIZE;
  }
  return in.ok() ? LGS_OK : LGS_BAD_SIZE;
}

// One stored object entry, decoded apart from the table and committed when whole.
struct entry {
  object o;  // the record's plain fields; its pointers stay null
  // Whether the file holds a light record for this object. When it does not, a kept door goes on
  // with the lighting it has.
  bool has_light = false;
  light_info light;
  std::string name, custom_module, custom_script;
  // Object handles by attach point, taken as stored; commit_entry extends them to the model's
  // number of points.
  std::vector<uint32_t> children;
  bool has_children = false;
  bool has_ai = false;
  ai_record ai;
  std::vector<dynamic_wb_info> batteries;
  bool has_batteries = false;
  bool has_effects = false;
  object_effects effects;
  anim_state_record anim{};
  // The model numbers as the file has them, before translation. commit_entry compares them with
  // the translated ones to see whether a model must be paged in.
  int16_t stored_model = -1, stored_dying_model = -1;
};

// Reads slot `slot`'s entry after its marker and type: LGS_OK with `e` filled, or the refusal.
int read_entry(save_reader& in, int slot, int version, entry& e) {
  // Reads in exactly the order of write_entry, with the type already placed in e.o by the caller.
  // Later parts are decoded by earlier ones: the id by the type, the physics by the movement type,
  // the type state by the control type, the batteries by the model. Objects[] is not changed, so
  // any refusal here leaves the slot to the caller.
  object& o = e.o;
  o.lighting_type = in.u8();
  const uint8_t own_light = in.u8();
  if (!in.ok() || o.lighting_type > LT_LIGHTMAPS || own_light > 1) return LGS_BAD_SIZE;
  // The own-light byte does not depend on the lighting type; the light record follows whenever the
  // byte is 1.
  e.has_light = own_light == 1;
  if (e.has_light) {
    uint8_t image[OBJ_LIGHT_IMAGE_SIZE];
    if (!in.bytes(image, OBJ_LIGHT_IMAGE_SIZE) || !ObjLightUnpack(image, &e.light)) return LGS_BAD_SIZE;
  }
  o.handle = static_cast<uint32_t>(in.i32());
  if (!in.ok()) return LGS_BAD_SIZE;
  // The low bits of a handle are its slot. Other objects and the player name this one by handle,
  // so an entry standing at another slot would make those references point at the wrong object.
  if (static_cast<int>(o.handle & HANDLE_OBJNUM_MASK) != slot) return LGS_BAD_HANDLE;
  o.saved_type = in.u8();
  o.room = in.i32();
  o.pos = read_vector(in);
  o.last_pos = read_vector(in);
  o.orient.rvec = read_vector(in);
  o.orient.uvec = read_vector(in);
  o.orient.fvec = read_vector(in);
  // The room is checked here because finish_table links the object into it without asking again.
  if (!in.ok() || (o.saved_type != OBJ_NONE && !ObjectTypeKnown(o.saved_type)) || !room_valid(o.room))
    return LGS_BAD_SIZE;
  if (!finite(o.pos) || !finite(o.last_pos) || !finite(o.orient.rvec) || !finite(o.orient.uvec) ||
      !finite(o.orient.fvec))
    return LGS_BAD_SIZE;
  if (!read_name(in, &e.name, MAX_STORED_NAME)) return LGS_BAD_SIZE;

  // The id indexes the table of the object's kind (a ghost's by its real type).
  const int stored_id = static_cast<uint16_t>(in.i16());
  // A ghost keeps its real type in saved_type. Its id still means an entry of that type's table,
  // so it must be translated through that table.
  const uint8_t kind = o.type == OBJ_GHOST ? o.saved_type : o.type;
  // Kinds with no branch below keep the stored id unchanged. The id was read as unsigned, so
  // 0xFFFF is 65535 and not -1: it fails the range tests for players, fireballs and markers
  // instead of passing for "none".
  int id = stored_id;
  if (IsGenericType(kind))
    id = SaveXlate(XLATE_GENERIC, XLATE_GENERIC_SIZE, stored_id);
  else if (kind == OBJ_WEAPON)
    id = SaveXlate(XLATE_WEAPONS, XLATE_WEAPONS_SIZE, stored_id);
  else if (kind == OBJ_DOOR)
    id = SaveXlate(XLATE_DOORS, XLATE_DOORS_SIZE, stored_id);
  else if (kind == OBJ_PLAYER || kind == OBJ_GHOSTPLAYER || kind == OBJ_OBSERVER)
    id = stored_id < MAX_PLAYERS ? stored_id : -1;
  else if (kind == OBJ_FIREBALL)
    id = stored_id < NUM_FIREBALLS ? stored_id : -1;
  else if (kind == OBJ_MARKER)
    id = stored_id < MAX_MARKER_MESSAGES ? stored_id : -1;
  if (id < 0) return LGS_BAD_SIZE;
  o.id = static_cast<uint16_t>(id);

  // The server flag is added to each restored object, whatever the file says.
  o.flags = static_cast<uint32_t>(in.i32()) | OF_SERVER_OBJECT;
  o.control_type = in.u8();
  o.movement_type = in.u8();
  o.render_type = in.u8();
  if (!in.ok() || !control_known(o.control_type) || !ObjMovementTypeKnown(o.movement_type) ||
      !ObjRenderTypeKnown(o.render_type))
    return LGS_BAD_SIZE;
  o.render_frame = static_cast<uint16_t>(in.i16());
  o.size = in.f32();
  o.shields = in.f32();
  o.contains_type = in.u8();
  o.contains_id = in.u8();
  o.contains_count = in.u8();
  o.creation_time = in.f32();
  o.life_left = in.f32();
  o.life_time = in.f32();
  // The three handles are taken without a check that their objects exist; those may sit in slots
  // that have not been read yet.
  o.parent = static_cast<uint32_t>(in.i32());
  o.attach_ultimate_parent = static_cast<uint32_t>(in.i32());
  o.attach_parent = static_cast<uint32_t>(in.i32());
  const float times[] = {o.size, o.shields, o.creation_time, o.life_left, o.life_time};
  for (float t : times)
    if (!std::isfinite(t)) return LGS_BAD_SIZE;

  const int32_t attach_points = in.i32();
  // Bounds the allocation just below. The tighter limit, the model's own attach points, has to
  // wait until the model number has been read.
  if (!in.ok() || attach_points < 0 || attach_points > MAX_OBJECTS) return LGS_BAD_SIZE;
  e.has_children = false;
  e.children.clear();
  // The order of the tests decides what is consumed. With 3 attach points, a version 1 file has 3
  // handles straight after the count; a version 2 file has a presence value first, and handles
  // only if it is not 0. With 0 points neither version stores anything more.
  if (attach_points != 0 && (version < 2 || in.i32() != 0)) {
    e.has_children = true;
    e.children.resize(static_cast<size_t>(attach_points));
    for (uint32_t& c : e.children) c = static_cast<uint32_t>(in.i32());
  }
  o.attach_kind = in.u8();
  (void)in.i16();           // the short form, overwritten by the whole value
  o.attach_rad = in.f32();  // or the attach point: the same 32 bits
  o.aabb_min = read_vector(in);
  o.aabb_max = read_vector(in);
  o.impact_size = in.f32();
  o.impact_time = in.f32();
  o.impact_player_damage = in.f32();
  o.impact_generic_damage = in.f32();
  o.impact_force = in.f32();
  if (!in.ok() || o.attach_kind > 2 || !finite(o.aabb_min) || !finite(o.aabb_max)) return LGS_BAD_SIZE;
  // attach_rad is left out of the finite tests: its 32 bits may be an attach point number, which
  // need not make a proper float.
  const float impacts[] = {o.impact_size, o.impact_time, o.impact_player_damage, o.impact_generic_damage,
                           o.impact_force};
  for (float v : impacts)
    if (!std::isfinite(v)) return LGS_BAD_SIZE;
  // Accepts up to 255 characters although write_name stores at most 127.
  if (!read_name(in, &e.custom_module, 255) || !read_name(in, &e.custom_script, 255)) return LGS_BAD_SIZE;
  (void)in.i16();  // the spare value: nothing of this program keeps it

  uint8_t physics[OBJ_PHYSICS_IMAGE_SIZE];
  if (in.i16() != OBJ_PHYSICS_IMAGE_SIZE || !in.ok()) return LGS_BAD_SIZE;
  // Unpacked according to the movement type, which therefore has to be read and checked before
  // this point.
  if (!in.bytes(physics, OBJ_PHYSICS_IMAGE_SIZE) || !ObjPhysicsUnpack(physics, o.movement_type, &o))
    return LGS_BAD_SIZE;
  uint8_t type_image[OBJ_TYPE_IMAGE_SIZE];
  if (in.i16() != OBJ_TYPE_IMAGE_SIZE || !in.ok()) return LGS_BAD_SIZE;
  if (!in.bytes(type_image, OBJ_TYPE_IMAGE_SIZE) ||
      !ObjTypeStateUnpack(type_image, o.type, o.control_type, &o.type_state))
    return LGS_BAD_SIZE;
  // The fireball's image is a bitmap number and needs translating. It is taken from the raw record
  // at its fixed offset, and the translated number replaces what the unpacking left; -1 remains no
  // image.
  if (o.type == OBJ_FIREBALL) {
    int32_t image;
    memcpy(&image, type_image + OBJ_TYPE_FIREBALL_IMAGE_AT, sizeof image);
    const int t = translate(XLATE_BITMAPS, XLATE_BITMAPS_SIZE, image);
    if (t == -2) return LGS_BAD_SIZE;
    o.type_state.fireball.fireball_image = t;
  }

  const uint8_t has_ai = in.u8();
  if (!in.ok() || has_ai > 1) return LGS_BAD_SIZE;
  e.has_ai = has_ai == 1;
  if (e.has_ai) {
    if (in.i16() != AI_RECORD_IMAGE_SIZE || !in.ok()) return LGS_BAD_SIZE;
    // Static to keep the record of 3488 bytes off the stack, so this function must not run twice
    // at once.
    static uint8_t ai_image[AI_RECORD_IMAGE_SIZE];
    if (!in.bytes(ai_image, AI_RECORD_IMAGE_SIZE) || !AIRecordUnpack(ai_image, &e.ai)) return LGS_BAD_SIZE;
  }

  uint8_t render[OBJ_RENDER_IMAGE_SIZE];
  if (in.i16() != OBJ_RENDER_IMAGE_SIZE || !in.ok()) return LGS_BAD_SIZE;
  if (!in.bytes(render, OBJ_RENDER_IMAGE_SIZE) || !ObjRenderUnpack(render, o.render_type, &o)) return LGS_BAD_SIZE;
  // The size is stored twice, and this second value is the one that stands; write_entry puts the
  // same member in both places.
  o.size = in.f32();
  if (!in.ok() || !std::isfinite(o.size)) return LGS_BAD_SIZE;
  const int texture = translate(XLATE_TEXTURES, XLATE_TEXTURES_SIZE, o.texture_override);
  if (texture == -2) return LGS_BAD_SIZE;
  // The texture number came out of the render record, so the translation can only follow
  // ObjRenderUnpack. The same holds for the model numbers below.
  o.texture_override = texture;

  // Saved before the translation overwrites them.
  e.stored_model = o.model_num;
  e.stored_dying_model = o.dying_model_num;
  if (o.render_type == RT_POLYOBJ) {
    const int model = translate(XLATE_MODELS, XLATE_MODELS_SIZE, o.model_num);
    const int dying = translate(XLATE_MODELS, XLATE_MODELS_SIZE, o.dying_model_num);
    if (model == -2 || dying == -2) return LGS_BAD_SIZE;
    // A translated number can still name a slot without a model, and commit_entry indexes
    // Poly_models directly, so this is refused too. -1 is allowed for either model.
    if ((model >= 0 && !used_model(model)) || (dying >= 0 && !used_model(dying))) return LGS_BAD_SIZE;
    o.model_num = static_cast<int16_t>(model);
    o.dying_model_num = static_cast<int16_t>(dying);
    // The result is not tested here: a short read leaves zeros, which pass the finite tests, and
    // read_batteries then reports the cut.
    in.bytes(&e.anim, sizeof e.anim);
    if (!std::isfinite(e.anim.time) || !std::isfinite(e.anim.anim_time) || !std::isfinite(e.anim.anim_value))
      return LGS_BAD_SIZE;
  } else if (o.render_type == RT_SHARD) {
    const int t = translate(XLATE_TEXTURES, XLATE_TEXTURES_SIZE, o.type_state.shard.shard_tmap);
    if (t == -2) return LGS_BAD_SIZE;
    o.type_state.shard.shard_tmap = static_cast<int16_t>(t);
  }
  // Children beyond the model's attach points would be walked past the model's slots.
  const poly_model* pm = o.render_type == RT_POLYOBJ ? used_model(o.model_num) : nullptr;
  // Fewer children than attach points are accepted and filled up by commit_entry. An object that
  // is not drawn as a model may have none.
  if (attach_points > (pm ? pm->n_attach : 0)) return LGS_BAD_SIZE;

  // Has to come after the model translation, since batteries_of looks at this program's model, not
  // the file's number.
  const int result = read_batteries(in, batteries_of(o), &e.batteries);
  if (result != LGS_OK) return result;
  e.has_batteries = !e.batteries.empty();

  const uint8_t has_effects = in.u8();
  if (!in.ok() || has_effects > 1) return LGS_BAD_SIZE;
  e.has_effects = has_effects == 1;
  if (e.has_effects) {
    uint8_t image[OBJ_EFFECTS_IMAGE_SIZE];
    if (in.i16() != OBJ_EFFECTS_IMAGE_SIZE || !in.ok()) return LGS_BAD_SIZE;
    if (!in.bytes(image, OBJ_EFFECTS_IMAGE_SIZE) || !ObjEffectsUnpack(image, &e.effects)) return LGS_BAD_SIZE;
  }
  return in.ok() ? LGS_OK : LGS_BAD_SIZE;
}

// Frees what an object kept in place owns of the parts an entry replaces.
void free_replaced_parts(object& o) {
  // Leaves scripts, own lighting and lightmap data alone, as commit_entry carries those over to
  // the new object.
  release(o.effects);
  if (o.ai) {
    // Must run while the AI record is still attached; only then is the record itself freed.
    AIDestroyObj(&o);
    release(o.ai);
  }
  release(o.weapon_batteries);
  release(o.attach_children);
  release(o.name);
  release(o.custom_module_name);
  release(o.custom_script_name);
  release(o.turret_angles);
  release(o.turret_target_angles);
}

// The radius of a room about its centre: the size of the object that stands for it.
float room_radius(const room& rp) {
  // The distance from the centre to the farthest vertex: vertices at (3, 4, 0) and (0, 0, 2) from
  // the centre give 5. A room without vertices gives 0.
  vector centre;
  CalcRoomCenter(&centre, &rp);
  float radius = 0;
  for (int v = 0; v < rp.num_verts; v++) {
    const vector d = rp.verts[v] - centre;
    radius = std::max(radius, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
  }
  return radius;
}

// Pages the object's model in when the translation moved it or it is not resident, taking the
// size its kind gives.
void page_in_model(object& o, int stored_model) {
  if (o.model_num < 0) return;
  poly_model& pm = Poly_models[o.model_num];
  // With an unchanged number and a resident model there is nothing to do, and the size from the
  // file stands. In the other cases the kinds below may replace that size.
  if (o.model_num == stored_model && !(pm.flags & PMF_NOT_RESIDENT)) return;
  switch (o.type) {
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    case OBJ_BUILDING:
      // The table's size is passed by address and read back after the call, so the object gets
      // whatever value paging leaves there.
      PageInPolymodel(o.model_num, o.type, &Object_info[o.id].size);
      o.size = Object_info[o.id].size;
      break;
    case OBJ_PLAYER: {
      // Uses the ship the player table names at this moment, not one from the file. With an index
      // outside the ship table the model is still paged in, but the stored size is kept.
      const int ship = Players[o.id].ship_index;
      if (ship >= 0 && ship < MAX_SHIPS) {
        PageInPolymodel(o.model_num, OBJ_PLAYER, &Ships[ship].size);
        o.size = Ships[ship].size;
      } else {
        PageInPolymodel(o.model_num, -1, nullptr);
      }
      break;
    }
    case OBJ_WEAPON:
      if (o.id < MAX_WEAPONS) {
        PageInPolymodel(o.model_num, OBJ_WEAPON, &Weapons[o.id].size);
        o.size = Weapons[o.id].size;
      }
      break;
    case OBJ_DOOR:
      PageInPolymodel(o.model_num, -1, nullptr);
      // A door takes its size from the model itself, and the flag records on the model that this
      // has been worked out.
      o.size = ComputePolyModelSize(o.model_num, nullptr, nullptr, false);
      pm.flags |= PMF_SIZE_COMPUTED;
      break;
    case OBJ_ROOM:
      PageInPolymodel(o.model_num, -1, nullptr);
      // The object standing for a room is as large as that room, so its size comes from the
      // vertices and not from the model.
      if (o.room >= 0) o.size = room_radius(Room_table[o.room]);
      break;
    default: PageInPolymodel(o.model_num, -1, nullptr); break;
  }
}

// Puts a decoded entry into slot `slot`. A door the level placed there (lighting type 2 stored
// and in the slot) keeps its lightmaps, scripts and own lighting; any other object the slot held
// is deleted first.
void commit_entry(int slot, entry& e) {
  object& o = Objects[slot];
  // LGSObjects has already deleted everything but the lightmapped objects, so whatever is still in
  // the slot is one of those. It is kept only if the file's entry is lightmapped too; otherwise
  // the next line removes it.
  const bool keep_door = o.type != OBJ_NONE && o.lighting_type == LT_LIGHTMAPS && e.o.lighting_type == LT_LIGHTMAPS;
  if (o.type != OBJ_NONE && !keep_door) ObjDelete(slot);
  object kept{};
  if (keep_door) {
    ScriptEventInfo info{};
    Daravu_SendObjectEvent(&o, SEV_DESTROYED, &info);  // suspended: nothing is delivered
    free_replaced_parts(o);
    // Copied after the release, so `kept` holds null for the freed parts and live pointers only
    // for those carried over.
    kept = o;
  }
  // The whole struct is assigned over the slot below, so each pointer and each member that belongs
  // to the running program gets a definite value first. A pointer missed here would overwrite the
  // slot's own.
  object& n = e.o;
  // Not in any list yet; finish_table links all objects once the table is complete.
  n.next = n.prev = -1;
  n.weapon_batteries = nullptr;
  n.attach_children = nullptr;
  n.ai = nullptr;
  n.effects = nullptr;
  n.own_lighting = nullptr;
  n.scripts = nullptr;
  n.name = n.custom_module_name = n.custom_script_name = nullptr;
  n.lm_num_submodels = 0;
  n.lightmap_object = 0;
  n.frame_vis_effect = -1;
  n.weapon_fire_flags = 0;
  if (keep_door) {
    // Ownership moves back to the slot through these pointers. `kept` is a plain copy and frees
    // nothing when it goes out of scope.
    n.scripts = kept.scripts;
    n.own_lighting = kept.own_lighting;
    n.lm_num_submodels = kept.lm_num_submodels;
    memcpy(n.lm_num_faces, kept.lm_num_faces, sizeof n.lm_num_faces);
    memcpy(n.lm_faces, kept.lm_faces, sizeof n.lm_faces);
    n.lm_uv_block = kept.lm_uv_block;
    n.lightmap_object = kept.lightmap_object;
  } else {
    // Without a kept door there is no lightmap data to carry over, and the file stores none, so
    // the arrays start empty.
    memset(n.lm_faces, 0, sizeof n.lm_faces);
    memset(n.lm_num_faces, 0, sizeof n.lm_num_faces);
    n.lm_uv_block = nullptr;
  }
  const uint8_t type = n.type;
  // From here on the owned parts are allocated straight into the slot. The entry never shares
  // them, so resetting it for the next slot cannot free or alias them.
  o = n;
  if (e.has_light) {
    // A kept door may already have a lighting block, which is then filled again rather than
    // allocated anew.
    if (!o.own_lighting) o.own_lighting = static_cast<light_info*>(calloc(1, sizeof(light_info)));
    if (!o.own_lighting) Error("Out of memory");
    *o.own_lighting = e.light;
  }
  o.name = copy_string(e.name);
  o.custom_module_name = copy_string(e.custom_module);
  o.custom_script_name = copy_string(e.custom_script);
  if (e.has_children) {
    // One slot per attach point of the model, those the file leaves out empty.
    const poly_model* pm = used_model(o.model_num);
    // With 2 stored children and a model of 4 attach points, points 2 and 3 get
    // OBJECT_HANDLE_NONE. Code that walks n_attach slots would otherwise run past the array.
    e.children.resize(std::max(e.children.size(), static_cast<size_t>(pm ? pm->n_attach : 0)), OBJECT_HANDLE_NONE);
    o.attach_children = copy_block(e.children.data(), e.children.size());
  }
  if (e.has_ai) o.ai = copy_block(&e.ai, 1);
  // has_batteries is true only for a non-empty array, so an object without records keeps the null
  // set above.
  if (e.has_batteries) o.weapon_batteries = copy_block(e.batteries.data(), e.batteries.size());
  if (e.has_effects) o.effects = copy_block(&e.effects, 1);

  if (o.render_type == RT_POLYOBJ) {
    // Comes before the turret count and the animation update, which both work from the model.
    page_in_model(o, e.stored_model);
    // A player ship also needs its dying model, but only if the translation moved it. The ship's
    // size is taken once more after the paging.
    if (type == OBJ_PLAYER && o.dying_model_num >= 0 && o.dying_model_num != e.stored_dying_model) {
      const int ship = Players[o.id].ship_index;
      if (ship >= 0 && ship < MAX_SHIPS) {
        PageInPolymodel(o.dying_model_num, OBJ_PLAYER, &Ships[ship].size);
        o.size = Ships[ship].size;
      }
    }
    // The number of turrets is not stored but counted again from the model, so that the two angle
    // arrays match it. They start at zero.
    o.num_turrets = static_cast<uint8_t>(model_turrets(o.model_num));
    if (o.num_turrets > 0) {
      o.turret_angles = static_cast<float*>(calloc(o.num_turrets, sizeof(float)));
      o.turret_target_angles = static_cast<float*>(calloc(o.num_turrets, sizeof(float)));
      if (!o.turret_angles || !o.turret_target_angles) Error("Out of memory");
    }
    if (const poly_model* pm = used_model(o.model_num); pm && pm->n_attach > 0)
      LOG_DEBUG("*Object %d has %d attach points.", slot, pm->n_attach);
    // Applied to the live slot, so the object must already be in the table with its model and
    // turret arrays.
    ObjSetAnimUpdate(slot, &e.anim);
  } else if (o.render_type == RT_WEAPON && !(o.flags & OF_POLYGON_OBJECT) && o.id < MAX_WEAPONS) {
    // A weapon drawn from a video clip needs the clip in memory. Weapons drawn as a single bitmap
    // are passed over.
    const weapon& w = Weapons[o.id];
    if (!(w.flags & WF_IMAGE_BITMAP) && (w.flags & WF_IMAGE_VCLIP) && w.fire_image >= 0) PageInVClip(w.fire_image);
  }
  // A kept door brought its scripts along above and must not be given a second set; every other
  // object starts its own here.
  if (o.lighting_type != LT_LIGHTMAPS || !keep_door) Daravu_InitObjectScripts(&o, true);
  // The stored flag speaks of the big-object list at the time of saving. That list is emptied and
  // built again, so the flag must not claim a place in it.
  o.flags &= ~OF_BIG_OBJECT;
}

// Relinks every object in use into its stored room or cell, rebuilds the big-object list, the
// free slots and the position histories: the table is whole after a load, and after a refused one.
void finish_table() {
  // Relies on the stored room numbers, not on the old lists: all list heads, links and counts are
  // emptied first and then each object in use is linked once. Linking before everything is cleared
  // would chain into stale entries.
  for (room& r : Room_table) r.objects = -1;
  // Every object left its cell through ObjUnlink or ObjDelete; the cells taking objects now start
  // empty (walking all 65,536 cells on each load costs more than the rest of the block).
  for (const object& o : Objects)
    if (o.type != OBJ_NONE && TerrainRoomIsValid(o.room)) Terrain_cells[CELLNUM(o.room)].objects = -1;
  for (object& o : Objects) o.next = o.prev = -1;
  for (int32_t& c : Room_object_counts) c = 0;
  Terrain_object_count = 0;
  Num_big_objects = 0;
  for (int i = 0; i < MAX_OBJECTS; i++) {
    object& o = Objects[i];
    if (o.type == OBJ_NONE) continue;
    o.flags &= ~OF_BIG_OBJECT;
    const int32_t room = o.room;
    // Marks the object as unlinked before ObjLink gets the room as an argument.
    o.room = -1;
    ObjLink(i, room);
    ObjSetOrient(&o, &o.orient);
    if (o.type == OBJ_ROOM) {
      LOG_DEBUG("Object %d is a room and Is%s a big object. Size=%f", i, (o.flags & OF_BIG_OBJECT) ? "" : "n't",
                static_cast<double>(o.size));
      ObjSetAABB(&o);
    }
  }
  // Needs the final types of all slots, so it follows the loop.
  ResetFreeObjects();
  LOG_DEBUG("highest obj index = %d, ", Highest_object_index);
  ResetPositionHistory();
  // Histories are handed out only after the reset above, which would take them away again in the
  // other order.
  for (object& o : Objects)
    if (o.type != OBJ_NONE) ObjAssignPositionHistory(&o);
}

// Holds script events and the restore flag for the length of a block read.
struct restore_scope {
  // Three switches go on together, and the destructor undoes them in reverse order, however the
  // block read ends.
  restore_scope() {
    Restore_in_progress = true;
    Daravu_DisableEventDelivery();
    Daravu_DisableCreateEvents();
  }
  ~restore_scope() {
    Daravu_EnableCreateEvents();
    Daravu_EnableEventDelivery();
    Restore_in_progress = false;
  }
};

// The header of the block: the tables beside the objects, decoded apart.
struct block_head {
  int32_t marker_input;
  // Starts as a copy of the running texts, so markers beyond the stored count keep theirs when the
  // head is committed.
  char markers[MAX_MARKER_MESSAGES][MARKER_MESSAGE_LEN];
  int marker_count;
  // -1 when the file holds no object entries.
  int highest;
  int32_t queue_count;
  // Sized by this program's table; a smaller stored queue leaves the tail zero.
  int32_t queue[MAX_OBJECTS];
  dynamic_path paths[MAX_DYNAMIC_PATHS];
  int path_count;
  int32_t route_count;
  int32_t route[AI_MAX_ROUTE];
};

int read_head(save_reader& in, block_head& h) {
  // Fills only `h`. The running tables change in commit_head, so a refusal in here leaves the
  // level untouched.
  h.marker_input = in.i32();
  h.marker_count = in.i16();
  if (!in.ok() || h.marker_count < 0 || h.marker_count > MAX_MARKER_MESSAGES) return LGS_BAD_SIZE;
  memcpy(h.markers, Marker_messages, sizeof h.markers);
  for (int m = 0; m < h.marker_count; m++) {
    const int len = in.i16();
    // The stored length counts the NUL, so the full MARKER_MESSAGE_LEN is allowed.
    if (!in.ok() || len < 0 || len > MARKER_MESSAGE_LEN) return LGS_BAD_SIZE;
    if (!in.bytes(h.markers[m], len)) return LGS_BAD_SIZE;
    // Ends the text whatever the file holds: a length of 6 puts the NUL at index 5, and a length
    // of 0 makes the text empty.
    h.markers[m][len > 0 ? len - 1 : 0] = 0;
  }
  h.highest = in.i16();
  if (!in.ok() || h.highest < -1 || h.highest >= MAX_OBJECTS) return LGS_BAD_SIZE;
  const int32_t capacity = in.i32();
  h.queue_count = in.i32();
  if (!in.ok() || capacity < 0 || capacity > MAX_OBJECTS || h.queue_count < 0 || h.queue_count > capacity)
    return LGS_BAD_SIZE;
  memset(h.queue, 0, sizeof h.queue);
  if (!in.bytes(h.queue, capacity * 4)) return LGS_BAD_SIZE;  // little-endian, as the host
  // Only the entries in use must name object slots; the rest are carried along unread.
  for (int i = 0; i < h.queue_count; i++)
    if (h.queue[i] < 0 || h.queue[i] >= MAX_OBJECTS) return LGS_BAD_SIZE;

  const int32_t paths = in.i32();
  const int32_t nodes = in.i32();
  if (!in.ok() || paths < 0 || nodes < 0) return LGS_BAD_SIZE;
  const int64_t left = cf_GetLength(in.file) - cf_Tell(in.file);
  // The loops below are bounded by the bytes the file has left.
  if (nodes > left / PATH_NODE_BYTES) return LGS_BAD_SIZE;
  // Each path has the same stored size. With 50 nodes it is 8 + 50 * 16 = 808 bytes, so 80,800
  // bytes left allow at most 100 paths. The product is formed in 64 bits, so a huge node count
  // cannot wrap.
  if (paths > left / (PATH_HEAD_BYTES + static_cast<int64_t>(nodes) * PATH_NODE_BYTES)) return LGS_BAD_SIZE;
  h.path_count = std::min(paths, static_cast<int32_t>(MAX_DYNAMIC_PATHS));
  for (int p = 0; p < paths; p++) {
    dynamic_path scratch{};
    // Paths beyond this program's table are still decoded, into a scratch record, because the
    // route behind them is found only by reading through them all.
    dynamic_path& d = p < MAX_DYNAMIC_PATHS ? h.paths[p] : scratch;
    d = dynamic_path{};
    const int num_nodes = in.i16();
    const int use_count = in.i16();
    d.owner = in.i32();
    if (num_nodes < 0 || num_nodes > MAX_NODES_PER_DYNAMIC_PATH || use_count < 0 || use_count > 1) return LGS_BAD_SIZE;
    d.num_nodes = static_cast<uint16_t>(num_nodes);
    d.use_count = static_cast<uint16_t>(use_count);
    // The first 50 nodes are kept, the rest passed over.
    const int kept = std::min(nodes, static_cast<int32_t>(MAX_NODES_PER_DYNAMIC_PATH));
    uint8_t node_bytes[MAX_NODES_PER_DYNAMIC_PATH * PATH_NODE_BYTES];
    if (!in.bytes(node_bytes, kept * PATH_NODE_BYTES) || !in.skip(static_cast<int64_t>(nodes - kept) * PATH_NODE_BYTES))
      return LGS_BAD_SIZE;
    for (int n = 0; n < kept; n++) {
      // The 16 bytes are the position at offset 0 and the room at offset 12, laid out as
      // SGSObjects builds them.
      memcpy(&d.pos[n], node_bytes + n * PATH_NODE_BYTES, 12);
      memcpy(&d.room[n], node_bytes + n * PATH_NODE_BYTES + 12, 4);
      if (!finite(d.pos[n])) return LGS_BAD_SIZE;
    }
  }
  const int32_t route_capacity = in.i32();
  h.route_count = in.i32();
  // A larger capacity than this program's is accepted as long as the file has the bytes; the count
  // in use must still fit AI_MAX_ROUTE.
  if (!in.ok() || route_capacity < 0 ||
      static_cast<int64_t>(route_capacity) * 4 > cf_GetLength(in.file) - cf_Tell(in.file))
    return LGS_BAD_SIZE;
  if (h.route_count < 0 || h.route_count > std::min(route_capacity, static_cast<int32_t>(AI_MAX_ROUTE)))
    return LGS_BAD_SIZE;
  memset(h.route, 0, sizeof h.route);
  // As with the path nodes, the part that fits is read and the remainder passed over. A shorter
  // stored route leaves zeros behind it.
  const int route_kept = std::min(route_capacity, static_cast<int32_t>(AI_MAX_ROUTE));
  if (!in.bytes(h.route, route_kept * 4) || !in.skip(static_cast<int64_t>(route_capacity - route_kept) * 4))
    return LGS_BAD_SIZE;
  return in.ok() ? LGS_OK : LGS_BAD_SIZE;
}

void commit_head(const block_head& h) {
  // Cannot fail: read_head has bounded each count by its table.
  Marker_message_pending = h.marker_input != 0;
  memcpy(Marker_messages, h.markers, sizeof h.markers);
  Num_linked_objects = h.queue_count;
  memcpy(Linked_object_list, h.queue, sizeof h.queue);
  // The reset comes first, so paths beyond the stored ones are left in their reset state instead
  // of keeping the level's.
  AIDynamicPathsReset();
  for (int p = 0; p < h.path_count; p++) AI_dynamic_paths[p] = h.paths[p];
  AI_route_count = h.route_count;
  memcpy(AI_route, h.route, sizeof h.route);
}

void write_entry(CFILE* f, int slot) {
  // Must stay in step with read_entry. Any change of order, width or condition here needs the same
  // change there, and files written earlier must still be told apart by their version.
  const object& o = Objects[slot];
  cf_WriteInt32(f, ENTRY_MARKER);
  cf_WriteUInt8(f, o.type);
  // A free slot takes 5 bytes, the marker and the type. It cannot be left out, because the reader
  // knows a slot only by its position in the file.
  if (o.type == OBJ_NONE) return;
  cf_WriteUInt8(f, o.lighting_type);
  cf_WriteUInt8(f, o.own_lighting ? 1 : 0);
  if (o.own_lighting) {
    uint8_t image[OBJ_LIGHT_IMAGE_SIZE];
    ObjLightPack(*o.own_lighting, image);
    cf_WriteBytes(image, OBJ_LIGHT_IMAGE_SIZE, f);
  }
  cf_WriteInt32(f, static_cast<int32_t>(o.handle));
  cf_WriteUInt8(f, o.saved_type);
  cf_WriteInt32(f, o.room);
  write_vector(f, o.pos);
  write_vector(f, o.last_pos);
  write_vector(f, o.orient.rvec);
  write_vector(f, o.orient.uvec);
  write_vector(f, o.orient.fvec);
  write_name(f, o.name);
  cf_WriteInt16(f, static_cast<int16_t>(o.id));
  cf_WriteInt32(f, static_cast<int32_t>(o.flags));
  cf_WriteUInt8(f, o.control_type);
  cf_WriteUInt8(f, o.movement_type);
  cf_WriteUInt8(f, o.render_type);
  cf_WriteInt16(f, static_cast<int16_t>(o.render_frame));
  cf_WriteFloat32(f, o.size);
  cf_WriteFloat32(f, o.shields);
  cf_WriteUInt8(f, o.contains_type);
  cf_WriteUInt8(f, o.contains_id);
  cf_WriteUInt8(f, o.contains_count);
  cf_WriteFloat32(f, o.creation_time);
  cf_WriteFloat32(f, o.life_left);
  cf_WriteFloat32(f, o.life_time);
  cf_WriteInt32(f, static_cast<int32_t>(o.parent));
  cf_WriteInt32(f, static_cast<int32_t>(o.attach_ultimate_parent));
  cf_WriteInt32(f, static_cast<int32_t>(o.attach_parent));
  if (o.attach_ultimate_parent != 0 && o.attach_ultimate_parent != OBJECT_HANDLE_NONE)
    LOG_DEBUG("Object %d has an ultimate parent of %d (%d)", slot,
              static_cast<int>(o.attach_ultimate_parent & HANDLE_OBJNUM_MASK), static_cast<int>(o.attach_parent));
  if (o.attach_ultimate_parent != 0 && o.attach_parent != OBJECT_HANDLE_NONE)
    LOG_DEBUG("Object %d has a parent of %d (%d)", slot, static_cast<int>(o.attach_parent & HANDLE_OBJNUM_MASK),
              static_cast<int>(o.attach_parent));
  // The count comes from the model, not from the array of children, as the object keeps no length
  // of its own.
  const poly_model* pm = used_model(o.model_num);
  const int attach_points = pm ? pm->n_attach : 0;
  cf_WriteInt32(f, attach_points);
  if (attach_points != 0) {
    LOG_DEBUG("Object %d has %d attach points.", slot, attach_points);
    // A model with attach points may have nothing attached and no array, so the presence value
    // tells the reader whether handles follow.
    cf_WriteInt32(f, o.attach_children ? 1 : 0);
    if (o.attach_children)
      for (int a = 0; a < attach_points; a++) cf_WriteInt32(f, static_cast<int32_t>(o.attach_children[a]));
  }
  cf_WriteUInt8(f, o.attach_kind);
  uint32_t value;
  // The bits are copied, not converted, because the member serves as a float or as a number. For
  // 1.0 the bits are 0x3F800000: the short form is 0 and the full value follows it. The reader
  // uses the full value only.
  memcpy(&value, &o.attach_rad, sizeof value);
  cf_WriteInt16(f, static_cast<int16_t>(value & 0xffff));
  cf_WriteInt32(f, static_cast<int32_t>(value));
  write_vector(f, o.aabb_min);
  write_vector(f, o.aabb_max);
  cf_WriteFloat32(f, o.impact_size);
  cf_WriteFloat32(f, o.impact_time);
  cf_WriteFloat32(f, o.impact_player_damage);
  cf_WriteFloat32(f, o.impact_generic_damage);
  cf_WriteFloat32(f, o.impact_force);
  write_name(f, o.custom_module_name);
  write_name(f, o.custom_script_name);
  // The spare value, which read_entry reads past.
  cf_WriteInt16(f, 0);

  uint8_t physics[OBJ_PHYSICS_IMAGE_SIZE];
  ObjPhysicsPack(o, physics);
  cf_WriteInt16(f, OBJ_PHYSICS_IMAGE_SIZE);
  cf_WriteBytes(physics, OBJ_PHYSICS_IMAGE_SIZE, f);
  uint8_t type_image[OBJ_TYPE_IMAGE_SIZE];
  ObjTypeStatePack(o, type_image);
  cf_WriteInt16(f, OBJ_TYPE_IMAGE_SIZE);
  cf_WriteBytes(type_image, OBJ_TYPE_IMAGE_SIZE, f);
  cf_WriteUInt8(f, o.ai ? 1 : 0);
  if (o.ai) {
    static uint8_t ai_image[AI_RECORD_IMAGE_SIZE];
    AIRecordPack(*o.ai, ai_image);
    cf_WriteInt16(f, AI_RECORD_IMAGE_SIZE);
    cf_WriteBytes(ai_image, AI_RECORD_IMAGE_SIZE, f);
  }
  uint8_t render[OBJ_RENDER_IMAGE_SIZE];
  ObjRenderPack(o, render);
  cf_WriteInt16(f, OBJ_RENDER_IMAGE_SIZE);
  cf_WriteBytes(render, OBJ_RENDER_IMAGE_SIZE, f);
  // Repeats the size written earlier; on reading, this one wins.
  cf_WriteFloat32(f, o.size);
  if (o.render_type == RT_POLYOBJ) {
    anim_state_record anim{};
    // Written for model objects only, and read under the same test of the render type.
    ObjGetAnimUpdate(slot, &anim);
    cf_WriteBytes(&anim, sizeof anim, f);
  }
  // Cut so that the count fits its byte and agrees with the limit batteries_of puts on a model.
  const int batteries = std::min(WBBatteryCount(&o), MAX_BATTERY_RECORDS);
  cf_WriteUInt8(f, static_cast<uint8_t>(batteries));
  uint8_t wb_image[DYNAMIC_WB_IMAGE_SIZE];
  for (int b = 0; b < batteries; b++) {
    DynamicWBPack(o.weapon_batteries[b], wb_image);
    cf_WriteBytes(wb_image, DYNAMIC_WB_IMAGE_SIZE, f);
  }
  cf_WriteUInt8(f, o.effects ? 1 : 0);
  if (o.effects) {
    uint8_t image[OBJ_EFFECTS_IMAGE_SIZE];
    ObjEffectsPack(*o.effects, image);
    cf_WriteInt16(f, OBJ_EFFECTS_IMAGE_SIZE);
    cf_WriteBytes(image, OBJ_EFFECTS_IMAGE_SIZE, f);
  }
}

}  // namespace

// Writes the head and then one entry per slot up to the highest. The tables of the head go out at
// full capacity with that capacity in front, so a reader with other table sizes can still find the
// end of each.
void SGSObjects(CFILE* file) {
  const int start = cf_Tell(file);
  cf_WriteInt32(file, Marker_message_pending ? 1 : 0);
  cf_WriteInt16(file, MAX_MARKER_MESSAGES);
  for (const char* text : Marker_messages) {
    // Leaves room for the NUL, which is written separately and counted: "HELLO" is stored as 6,
    // five characters and a 0.
    const int len = static_cast<int>(strnlen(text, MARKER_MESSAGE_LEN - 1));
    cf_WriteInt16(file, static_cast<int16_t>(len + 1));
    cf_WriteBytes(text, len, file);
    cf_WriteUInt8(file, 0);
  }
  cf_WriteInt16(file, static_cast<int16_t>(Highest_object_index));
  cf_WriteInt32(file, MAX_OBJECTS);
  cf_WriteInt32(file, Num_linked_objects);
  cf_WriteBytes(Linked_object_list, sizeof Linked_object_list, file);  // little-endian, as the host
  cf_WriteInt32(file, MAX_DYNAMIC_PATHS);
  cf_WriteInt32(file, MAX_NODES_PER_DYNAMIC_PATH);
  for (const dynamic_path& p : AI_dynamic_paths) {
    cf_WriteInt16(file, static_cast<int16_t>(p.num_nodes));
    cf_WriteInt16(file, static_cast<int16_t>(p.use_count));
    cf_WriteInt32(file, p.owner);
    // All nodes of a path are written, used or not, so every path has the same length in the file.
    uint8_t nodes[MAX_NODES_PER_DYNAMIC_PATH * PATH_NODE_BYTES];
    for (int n = 0; n < MAX_NODES_PER_DYNAMIC_PATH; n++) {
      memcpy(nodes + n * PATH_NODE_BYTES, &p.pos[n], 12);
      memcpy(nodes + n * PATH_NODE_BYTES + 12, &p.room[n], 4);
    }
    cf_WriteBytes(nodes, sizeof nodes, file);
  }
  cf_WriteInt32(file, AI_MAX_ROUTE);
  cf_WriteInt32(file, AI_route_count);
  cf_WriteBytes(AI_route, sizeof AI_route, file);
  // Free slots are written too, since entries carry no slot number ahead of their type.
  for (int i = 0; i <= Highest_object_index; i++) write_entry(file, i);
  LOG_DEBUG("highest obj index = %d", Highest_object_index);
  LOG_DEBUG("%s = %d bytes", "Objects save", cf_Tell(file) - start);
}

int LGSObjects(CFILE* file, int version) {
  const int start = cf_Tell(file);
  // Taken before the first read, so that nothing below, the deletions included, sets off script
  // events.
  restore_scope scope;
  save_reader in{file};
  // Static because it holds whole tables, which are too large for the stack. A refused head
  // returns here before any object has been touched.
  static block_head head;
  const int head_result = read_head(in, head);
  if (head_result != LGS_OK) return head_result;

  // The level's objects go, but for its doors (lighting type 2), which stay where they are.
  Num_big_objects = 0;
  for (int i = 0; i < MAX_OBJECTS; i++) {
    object& o = Objects[i];
    if (o.type == OBJ_NONE) continue;
    if (o.lighting_type == LT_LIGHTMAPS) {
      const int32_t room = o.room;  // linked again at the end, should the file not place it
      ObjUnlink(i);
      o.room = room;
    } else {
      ObjDelete(i);
    }
  }

  // One entry serves all slots; it is set back to its defaults before each read so that nothing of
  // the object before shows through.
  static entry e;
  int result = LGS_OK;
  for (int slot = 0; slot <= head.highest && result == LGS_OK; slot++) {
    (void)in.i32();  // the entry marker
    const uint8_t type = in.u8();
    if (!in.ok()) {
      result = LGS_BAD_SIZE;
      break;
    }
    if (type == OBJ_NONE) {
      // A slot that is free in the file must be free afterwards, even if a door of the level was
      // left standing in it.
      ObjDelete(slot);
      continue;
    }
    if (!ObjectTypeKnown(type)) {
      result = LGS_BAD_SIZE;
      break;
    }
    e = entry{};
    // read_entry needs the type from the start, for the id table and the type state.
    e.o.type = type;
    result = read_entry(in, slot, version, e);
    if (result != LGS_OK) break;
    // Committed one by one. If slot 40 is refused, slots 0 to 39 are restored and the later ones
    // hold at most doors of the level.
    commit_entry(slot, e);
  }
  if (result == LGS_OK) {
    // The file ends at its highest slot, so doors of the level beyond it are gone from the saved
    // game. On a refusal they are left in place.
    for (int i = head.highest + 1; i < MAX_OBJECTS; i++)
      if (Objects[i].type != OBJ_NONE) ObjDelete(i);
    // After the deletions: an AI record deleted with its object gives its dynamic paths back.
    commit_head(head);
  }
  // A refused block still leaves a table the level end can free: every object in use is linked.
  finish_table();
  LOG_DEBUG("%s = %d bytes", "Objects load", cf_Tell(file) - start);
  return result;
}

// The object's present type, flags and model decide how many records fit. The old array is
// released only after all records were read, so a refusal leaves the object's batteries as they
// were.
int LGSWeaponBatteries(CFILE* file, object* obj) {
  save_reader in{file};
  std::vector<dynamic_wb_info> records;
  const int result = read_batteries(in, batteries_of(*obj), &records);
  if (result != LGS_OK) return result;
  release(obj->weapon_batteries);
  obj->weapon_batteries = copy_block(records.data(), records.size());
  return LGS_OK;
}

void SGSPlayers(CFILE* file) {
  player& p = Players[0];
  uint8_t image[PLAYER_IMAGE_SIZE];
  PlayerPack(p, image);
  cf_WriteInt16(file, PLAYER_IMAGE_SIZE);
  cf_WriteBytes(image, PLAYER_IMAGE_SIZE, file);
  // The handle follows only if there is a guided missile. The reader learns from the image whether
  // to expect it, so the two must agree.
  if (p.guided_missile) cf_WriteInt32(file, static_cast<int32_t>(p.guided_missile->handle));
  p.inventory.SaveInventory(file);
  p.counter_measures.SaveInventory(file);
}

int LGSPlayers(CFILE* file) {
  player& p = Players[0];
  // Emptied before anything is read, so a refused block leaves the player with empty inventories
  // rather than a mix.
  p.inventory.Reset(false, 0);
  p.counter_measures.Reset(false, 0);
  save_reader in{file};
  if (in.i16() != PLAYER_IMAGE_SIZE || !in.ok()) return LGS_BAD_SIZE;
  uint8_t image[PLAYER_IMAGE_SIZE];
  if (!in.bytes(image, PLAYER_IMAGE_SIZE)) return LGS_BAD_SIZE;
  uint32_t guided = 0, timeout = 0;
  // The missiles come out as plain numbers, not pointers; they are resolved below through the
  // object table.
  if (!PlayerUnpack(image, &p, &guided, &timeout)) return LGS_BAD_SIZE;
  // The ship is a table number like any other: the ship of the same name.
  p.ship_index = SaveXlate(XLATE_SHIPS, XLATE_SHIPS_SIZE, p.ship_index);
  // A ship that has no counterpart here becomes ship 0 instead of refusing the game.
  if (p.ship_index < 0) p.ship_index = 0;
  p.guided_missile = nullptr;
  // The two missiles differ: the guided value in the image only says that a handle follows in the
  // file, while the timeout value is the handle itself. ObjGet looks both up among the current
  // objects, so the objects block has to be restored before this one.
  if (guided != 0) p.guided_missile = ObjGet(static_cast<uint32_t>(in.i32()));
  p.timeout_missile = timeout != 0 ? ObjGet(timeout) : nullptr;
  if (!in.ok()) return LGS_BAD_SIZE;
  // The inventories read with functions that throw on a short file; the exception becomes a result
  // code like the other refusals.
  try {
    p.inventory.ReadInventory(file);
    p.counter_measures.ReadInventory(file);
  } catch (cfile_error*) {
    return LGS_BAD_SIZE;
  }
  // The player and viewer pointers move to the restored slot only if it really holds a player;
  // otherwise they stay as they are.
  if (p.objnum >= 0 && Objects[p.objnum].type == OBJ_PLAYER) Player_object = Viewer_object = &Objects[p.objnum];
  // The old images are freed before the new ones are loaded, and the cockpit is chosen by the ship
  // settled above, so this has to stay at the end.
  FreeCockpit();
  FreeHUDBitmaps();
  LoadHUDBitmaps();
  InitCockpit(p.ship_index < 0 ? 0 : p.ship_index);
  return LGS_OK;
}
