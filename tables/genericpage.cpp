// Generic object pages: the reader of every page version up to 27 and the version-27 writer, the
// assignment of a page to an object-kind entry (sub-records chosen, models, sounds, gun weapons,
// animation sounds and death-spew kinds loaded by name) and back, the search of the table files
// for a named generic page, the load by name and the loaders of the table files and add-ons.
#include "tables/genericpage.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "files/cfile.h"
#include "objects/object.h"
#include "platform/log.h"
#include "tables/weapon.h"
#include "render/polymodel.h"
#include "sound/sound_files.h"
#include "tables/addon.h"
#include "tables/pages_local.h"
#include "tables/soundpage.h"
#include "tables/weaponpage.h"

generic_page mng_generic_page;

namespace {

// The table file each kind's current page came from (a page_source), by kind name: the built-in
// kinds change entries after loading, their names stay.
std::map<std::string, uint8_t> g_page_source;

std::string source_key(const char* name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}
void set_source(const char* name, int source) { g_page_source[source_key(name)] = static_cast<uint8_t>(source); }
int source_of(const char* name) {
  auto it = g_page_source.find(source_key(name));
  return it == g_page_source.end() ? static_cast<int>(PAGESRC_MAIN) : it->second;
}

bool in_table(int index) { return index >= 0 && index < MAX_OBJECT_IDS; }

// True for a name the assign step skips: empty or "INVALID NAME".
bool skipped(const char* name) { return !name[0] || strcasecmp(name, "INVALID NAME") == 0; }

void drop_description(generic_page* page) {
  free(page->objinfo_struct.description);
  page->objinfo_struct.description = nullptr;
}

// The page reader of the searches: a page that does not match drops its description.
std::function<const char*(CFILE*)> reader_into(generic_page* page) {
  return [page](CFILE* f) -> const char* {
    drop_description(page);
    return mng_ReadNewGenericPage(f, page) ? page->objinfo_struct.name : nullptr;
  };
}

bool read_for_loader(CFILE* file, generic_page* page) {
  if (mng_ReadNewGenericPage(file, page)) return true;
  LOG_ERROR("Could not load genericpage named %s!", page->objinfo_struct.name);
  return false;
}

// Built-in ammunition of powerups whose pages predate the stored amount.
struct ammo_default {
  const char* name;
  int16_t ammo;
};
constexpr ammo_default AMMO_DEFAULTS[] = {
    {"Vauss", 5000},     {"Napalm", 500},    {"MassDriver", 20},   {"Frag", 1},           {"ImpactMortar", 1},
    {"NapalmRocket", 1}, {"Cyclone", 1},     {"BlackShark", 1},    {"Concussion", 1},     {"Homing", 1},
    {"Smart", 1},        {"Mega", 1},        {"Guided", 1},        {"4PackHoming", 4},    {"4PackConc", 4},
    {"4PackFrag", 4},    {"4PackGuided", 4}, {"Vauss clip", 1250}, {"MassDriverAmmo", 5}, {"NapalmTank", 100},
};

// Which sub-records a page's kind needs.
struct subrecord_needs {
  bool anim, weapons, ai;
};
subrecord_needs needs_of(const generic_page* page) {
  const object_info& oi = page->objinfo_struct;
  if (oi.flags & OIF_CONTROL_AI) return {true, true, true};
  subrecord_needs need{false, false, false};
  if (oi.type == OBJ_ROBOT || oi.type == OBJ_BUILDING) {
    need.anim = true;
  } else if (oi.type == OBJ_POWERUP || oi.type == OBJ_CLUTTER) {
    for (const auto& row : page->anim)
      for (const anim_entry& a : row)
        if (a.from || a.to) need.anim = true;
  }
  for (const static_wb_info& wb : page->static_wb)
    for (int m = 0; m < WBMaskCount(wb); m++)
      if (wb.masks[m]) need.weapons = true;
  return need;
}

// Gives an entry the sub-records it lacks of those asked for; the ones it has stay.
void add_subrecords(object_info* oi, subrecord_needs need) {
  if (need.ai && !oi->ai) oi->ai = static_cast<ai_info*>(calloc(1, sizeof(ai_info)));
  if (need.weapons && !oi->static_wb) {
    oi->static_wb = static_cast<static_wb_info*>(calloc(MAX_WBS_PER_OBJ, sizeof(static_wb_info)));
    WBClearStaticInfo(oi->static_wb);
  }
  if (need.anim && !oi->anim)
    oi->anim = static_cast<anim_entry(*)[NUM_ANIMS_PER_CLASS]>(
        calloc(NUM_MOVEMENT_CLASSES, sizeof(anim_entry[NUM_ANIMS_PER_CLASS])));
}

// The models an entry holds are released before it takes another page.
void release_models_of(int index) {
  object_info& oi = Object_info[index];
  for (int32_t* h : {&oi.model_handle, &oi.med_model_handle, &oi.lo_model_handle}) {
    if (*h >= 0) FreePolyModel(*h);
    *h = -1;
  }
}

// A sound by name: 0 when skipped or when it does not load (logged at `severity`).
int sound_by_name(const char* name, int severity, const char* message, const char* kind) {
  if (skipped(name)) return 0;
  int n = mng_LoadSoundByName(name, nullptr);
  if (n >= 0) return n;
  KS_LOG_AT(severity, message, name, kind);
  return 0;
}

// True when a page of the add-on table being read may change the kind table: its model files are
// plain names and the table's page list has room.
bool addon_may_take(const generic_page* page) {
  const char* name = page->objinfo_struct.name;
  if (!mng_AddonMayTake(page->image_name, name)) return false;
  if (mng_current_addon_table == -1) return true;
  for (const char* file : {page->med_image_name, page->lo_image_name})
    if (!skipped(file) && !mng_AddonFileNameAllowed(file, name)) return false;
  return true;
}

// Replaces a loaded kind's entry with the page (its old models released).
void overlay_entry(generic_page* page, int index) {
  release_models_of(index);
  mng_AssignGenericPageToObjInfo(page, index, nullptr);
  set_source(page->objinfo_struct.name, mng_CurrentPageSource());
}

const char* model_name(int h) {
  return h >= 0 && h < MAX_POLY_MODELS && Poly_models[h].used ? Poly_models[h].name : "";
}
const char* sound_name(int h) { return h > 0 && h < MAX_SOUNDS && Sounds[h].used ? Sounds[h].name : ""; }
const char* weapon_name(int h) { return h >= 0 && h < MAX_WEAPONS && Weapons[h].used ? Weapons[h].name : ""; }

// The page body's fields in file order, for every version up to 27. What a reader adds: the fields
// that older versions lack get the values those versions meant; notify_flags always holds
// GENERIC_NOTIFY_ALWAYS, which the writer leaves out; death entries past the fourth are read and
// dropped; a type that is no object type or a version above 27 rejects the page.
template <class IO>
bool transfer_generic_page(IO& io, mng_rec<IO, generic_page>& page) {
  auto& oi = page.objinfo_struct;
  auto& ai = page.ai;
  auto name = [&io](auto* field) { io.str(field, PAGENAME_LEN); };
  char dropped[PAGENAME_LEN] = "";  // strings the page holds and the record does not

  int16_t version = GENERIC_PAGE_VERSION;
  io.i16(version);
  mng_TransferAs<int8_t>(io, oi.type);
  name(oi.name);
  name(page.image_name);
  name(page.med_image_name);
  name(page.lo_image_name);
  io.f32(oi.impact_size);
  io.f32(oi.impact_time);
  io.f32(oi.impact_damage);
  if (version >= 24)
    mng_TransferAs<int16_t>(io, oi.score);
  else
    mng_TransferAs<int8_t>(io, oi.score);
  if (oi.type == OBJ_POWERUP && version >= 25) mng_TransferAs<int16_t>(io, oi.ammo_count);
  name(dropped);
  if (version >= 18) io.str(oi.module_name, OBJECT_INFO_MODULE_LEN);
  if (version >= 19) name(oi.script_name);
  char description[GENERIC_DESCRIPTION_LEN + 1] = "";
  uint8_t has_description = oi.description ? 1 : 0;
  io.u8(has_description);
  if (has_description) {
    if constexpr (!IO::reading) mng_CopyPageName(description, sizeof description, oi.description);
    io.str(description, sizeof description);
  }
  name(oi.icon_name);
  io.f32(oi.med_lod_distance);
  io.f32(oi.lo_lod_distance);
  mng_TransferPhysicsInfo(io, oi.physics);
  io.f32(oi.size);
  mng_TransferLightInfo(io, oi.light);
  io.i32(oi.hit_points);
  io.i32(oi.flags);
  io.u32(ai.ai_flags);
  io.u8(ai.ai_class);
  io.u8(ai.ai_type);
  io.u8(ai.movement_class);
  io.u8(ai.ai_byte_2);
  io.f32(ai.field_of_view);
  for (int i : {0, 1, 2}) io.f32(ai.tuning_a[i]);
  uint32_t notify = ai.notify_flags & ~GENERIC_NOTIFY_ALWAYS;
  io.u32(notify);
  if constexpr (IO::reading) ai.notify_flags = notify | GENERIC_NOTIFY_ALWAYS;
  for (int i : {3, 7, 4, 8, 6, 5, 9, 10, 11, 12}) io.f32(ai.tuning_a[i]);
  io.f32(ai.tuning_b[2]);
  for (int i : {1, 2, 3, 4, 0, 5, 6}) io.f32(ai.tuning_c[i]);
  io.f32(ai.tuning_b[4]);
  io.f32(ai.tuning_c[7]);
  io.f32(ai.tuning_b[1]);
  io.f32(ai.tuning_c[8]);
  io.f32(ai.tuning_b[3]);
  if (version >= 16) io.f32(ai.tuning_b[0]);
  if (version >= 17)
    for (auto& t : ai.terrain_values) io.f32(t);
  for (int e = 0; e < 2; e++) {
    io.u8(oi.death_spew_flags);  // stored with each entry; the later value wins
    io.f32(oi.death_spew_chance[e]);
    io.i16(oi.death_spew_count[e]);
    name(page.death_spew_name[e]);
  }
  for (auto& row : page.anim) {
    for (auto& a : row) {
      if (version >= 20) {
        io.i16(a.from);
        io.i16(a.to);
      } else {
        mng_TransferAs<int8_t>(io, a.from);
        mng_TransferAs<int8_t>(io, a.to);
      }
      io.f32(a.time);
    }
  }
  int wb_version = version >= 15 ? 2 : 1;
  for (auto& wb : page.static_wb) mng_TransferWeaponBatteryInfo(io, wb, wb_version);
  for (auto& battery : page.weapon_name)
    for (auto& n : battery) name(n);
  for (auto& n : page.sound_name) name(n);
  if (version < 26) name(dropped);
  for (auto& n : page.ai_sound_name) name(n);
  for (auto& battery : page.fire_sound_name)
    for (auto& n : battery) name(n);
  for (auto& row : page.anim_sound_name)
    for (auto& n : row) name(n);
  if (version >= 21) io.f32(oi.respawn_scalar);
  if (version >= 22) {
    // A damaged page may claim more entries than the record holds: those are read and dropped.
    int16_t count = MAX_DEATH_TYPES;
    io.i16(count);
    for (int e = 0; e < count && io.ok(); e++) {
      death_info d{};
      uint8_t chance = 0;
      if constexpr (!IO::reading) {
        d = oi.death_types[e];
        chance = oi.death_chances[e];
      }
      io.u32(d.death_flags);
      io.f32(d.death_delay_min);
      io.f32(d.death_delay_max);
      io.u8(chance);
      if constexpr (IO::reading) {
        if (e >= MAX_DEATH_TYPES) continue;
        if (version < 27 && (d.death_flags & 3) != 1) d.death_delay_min = d.death_delay_max = 0;
        oi.death_types[e] = d;
        oi.death_chances[e] = chance;
      }
    }
  }
  if (!io.finish()) return false;

  if constexpr (IO::reading) {
    // A type outside the object types would index past the per-type tables; such a page is
    // damaged, as is one of a version whose layout is not known.
    if (oi.type < 0 || oi.type >= MAX_OBJECT_TYPES || version > GENERIC_PAGE_VERSION) return false;
    if (version < 16) {
      if (ai.tuning_a[0] > 0) {
        ai.tuning_b[0] = std::max(ai.tuning_a[7] / 10.0f, 4.0f);
        ai.ai_flags |= 0x2000000;
      } else {
        ai.tuning_b[0] = 4.0f;
      }
    }
    if (version <= 16) {
      ai.terrain_values[0] = 0.5f;
      ai.terrain_values[1] = 10.0f;
      ai.terrain_values[2] = 50.0f;
    }
    if (version < 21) oi.respawn_scalar = 1.0f;
    if (version < 24 && (oi.type == OBJ_ROBOT || (oi.type == OBJ_BUILDING && (oi.flags & OIF_CONTROL_AI))) &&
        (oi.flags & OIF_DESTROYABLE))
      oi.score = 3 * oi.hit_points;
    if (oi.type == OBJ_POWERUP && version < 25) mng_SetPowerupAmmoDefault(&page);
    if (has_description) oi.description = strdup(description);
  }
  return true;
}

}  // namespace

void mng_ClearGenericPage(generic_page* page) {
  memset(page, 0, sizeof *page);
  object_info& oi = page->objinfo_struct;
  oi.med_lod_distance = 75.0f;
  oi.lo_lod_distance = 120.0f;
  oi.respawn_scalar = 1.0f;
  oi.physics.impact_dot_limit = 1.0f;
  ai_info& ai = page->ai;
  ai.tuning_b[1] = ai.tuning_b[2] = 0.5f;
  ai.tuning_b[4] = 0.5f;
  ai.tuning_c[1] = ai.tuning_c[2] = 0.7f;
  ai.tuning_c[3] = 1.0f;
  ai.tuning_c[5] = 0.15f;
  ai.tuning_c[6] = 0.8f;
  ai.tuning_c[7] = 1.0f;
  ai.tuning_c[8] = 0.5f;
}

int mng_ReadNewGenericPage(CFILE* file, generic_page* page) {
  mng_ClearGenericPage(page);
  mng_page_reader in(file);
  return transfer_generic_page(in, *page) ? 1 : 0;
}

void mng_WriteNewGenericPage(CFILE* file, const generic_page* page) {
  int length_pos = StartManagePage(file, PAGETYPE_GENERIC);
  mng_page_writer out(file);
  transfer_generic_page(out, *page);
  EndManagePage(file, length_pos);
}

void mng_SetPowerupAmmoDefault(generic_page* page) {
  object_info& oi = page->objinfo_struct;
  oi.ammo_count = 0;
  for (const ammo_default& a : AMMO_DEFAULTS)
    if (strcasecmp(oi.name, a.name) == 0) oi.ammo_count = a.ammo;
}

int mng_AddObjInfoFromPage(generic_page* page, CFILE* file) {
  subrecord_needs need = needs_of(page);
  int index = AllocObjectInfo(page->objinfo_struct.type, need.anim, need.weapons, need.ai);
  if (index < 0) return -1;
  set_source(page->objinfo_struct.name, mng_CurrentPageSource());
  return mng_AssignGenericPageToObjInfo(page, index, file) ? index : -1;
}

int mng_AssignGenericPageToObjInfo(generic_page* page, int index, CFILE* file) {
  if (!in_table(index)) return 0;
  object_info& oi = Object_info[index];
  const object_info& from = page->objinfo_struct;
  if (!(from.type >= 0 && from.type < MAX_OBJECT_TYPES)) return 0;

  // A kind that a later page turns into an AI kind, or gives batteries or animation, needs those
  // records now: the AI and firing code read them through the entry.
  add_subrecords(&oi, needs_of(page));
  if (oi.type != from.type) {
    if (oi.type >= 0 && oi.type < MAX_OBJECT_TYPES && Num_object_info_of_type[oi.type] > 0)
      Num_object_info_of_type[oi.type]--;
    Num_object_info_of_type[from.type]++;
  }
  ai_info* ai = oi.ai;
  static_wb_info* wb = oi.static_wb;
  anim_entry(*anim)[NUM_ANIMS_PER_CLASS] = oi.anim;
  free(oi.description);
  oi = from;
  oi.ai = ai;
  oi.static_wb = wb;
  oi.anim = anim;
  mng_CopyPageName(oi.name, sizeof oi.name, from.name);
  page->objinfo_struct.description = nullptr;  // the entry owns it now
  if (ai) *ai = page->ai;
  if (wb) memcpy(wb, page->static_wb, sizeof page->static_wb);
  if (anim) memcpy(anim, page->anim, sizeof page->anim);
  oi.allowed = 1;
  oi.model_handle = oi.med_model_handle = oi.lo_model_handle = -1;

  oi.model_handle = LoadPolyModel(page->image_name, 1);
  if (oi.model_handle < 0) {
    LOG_ERROR("Couldn't load file '%s' in AssignGenericPage...", page->image_name);
    return 0;
  }
  int32_t* lods[] = {&oi.med_model_handle, &oi.lo_model_handle};
  const char* lod_names[] = {page->med_image_name, page->lo_image_name};
  for (int i = 0; i < 2; i++) {
    if (skipped(lod_names[i])) continue;
    *lods[i] = LoadPolyModel(lod_names[i], 1);
    if (*lods[i] < 0) {
      LOG_ERROR("Couldn't load file '%s' in AssignGenericPage...", lod_names[i]);
      return 0;
    }
  }

  for (int s = 0; s < 2; s++)
    oi.sounds[s] = static_cast<int16_t>(sound_by_name(page->sound_name[s], KS_LOG_WARNING,
                                                      "Couldn't load sound file '%s' in AssignPowPage %s...", oi.name));

  for (int e = 0; e < 2; e++) {
    const char* spew = page->death_spew_name[e];
    int kind = spew[0] ? mng_LoadGenericByName(spew, file) : -1;
    if (kind >= 0) {
      oi.death_spew_object[e] = static_cast<int16_t>(kind);
      continue;
    }
    oi.death_spew_object[e] = static_cast<int16_t>(spew[0] ? 0 : -1);
    oi.death_spew_count[e] = 0;
    oi.death_spew_chance[e] = 0;
  }

  if (oi.ai)
    for (int s = 0; s < 5; s++)
      oi.ai->ai_sounds[s] = sound_by_name(page->ai_sound_name[s], KS_LOG_ERROR,
                                          "Couldn't load ai sound file '%s' in AssignPowPage %s...", oi.name);

  if (oi.static_wb) {
    // Gun weapons, then fire sounds, battery by battery: a name that does not load gives 0.
    auto by_name = [&oi](const char* name, int (*load)(const char*, CFILE*), const char* message) {
      int n = name[0] ? load(name, nullptr) : 0;
      if (n >= 0) return static_cast<uint16_t>(n);
      LOG_ERROR(message, name, oi.name);
      return static_cast<uint16_t>(0);
    };
    for (int b = 0; b < MAX_WBS_PER_OBJ; b++)
      for (int g = 0; g < MAX_WB_GUN_WEAPONS; g++)
        oi.static_wb[b].gun_weapon[g] = by_name(page->weapon_name[b][g], mng_LoadWeaponByName,
                                                "Couldn't load weapon file '%s' in AssignPowPage %s...");
    for (int b = 0; b < MAX_WBS_PER_OBJ; b++)
      for (int m = 0; m < MAX_WB_FIRING_MASKS; m++)
        oi.static_wb[b].mask_fire_sound[m] = by_name(page->fire_sound_name[b][m], mng_LoadSoundByName,
                                                     "Couldn't load fire sound file '%s' in AssignPowPage %s...");
  }

  if (oi.anim)
    for (int row = 0; row < NUM_MOVEMENT_CLASSES; row++)
      for (int st = 0; st < NUM_ANIMS_PER_CLASS; st++)
        oi.anim[row][st].sound = sound_by_name(page->anim_sound_name[row][st], KS_LOG_ERROR,
                                               "Couldn't load anim sound file '%s' in AssignPowPage %s...", oi.name);
  return 1;
}

bool mng_FindSpecificGenericPage(const char* name, generic_page* page, int start) {
  const char* table_name;
  CFILE* file = mng_OpenSearchTable(&table_name);
  if (!file) {
    LOG_ERROR("Couldn't open table file to find generic!");
    return false;
  }
  if (start > 0) cf_Seek(file, start, SEEK_SET);
  int found = mng_SearchPages(file, table_name, PAGETYPE_GENERIC, name, reader_into(page));
  cf_Close(file);
  if (!found) found = mng_SearchTableFile(MNG_EXTRA_TABLE_NAME, start, PAGETYPE_GENERIC, name, reader_into(page));
  if (!found) drop_description(page);
  return found != 0;
}

int mng_LoadGenericByName(const char* name, CFILE* file) {
  if (!name) return -1;
  int n = FindObjectInfoByName(name);
  if (n >= 0) return n;
  auto page = std::make_unique<generic_page>();
  memset(page.get(), 0, sizeof *page);
  if (!mng_FindSpecificGenericPage(name, page.get(), file ? mng_PageEndOf(file) : 0)) return -1;
  if (!addon_may_take(page.get())) {
    drop_description(page.get());
    return -1;
  }
  n = mng_AddObjInfoFromPage(page.get(), nullptr);
  drop_description(page.get());
  const char* kind = page->objinfo_struct.name;
  if (mng_current_addon_table != -1 && FindObjectInfoByName(kind) >= 0 &&
      mng_FindAddonPage(mng_current_addon_table, PAGETYPE_GENERIC, kind) == -1)
    mng_PushAddonPage(PAGETYPE_GENERIC, kind, ADDON_OVERLAY_NEW);
  return n;
}

void mng_AssignObjInfoToGenericPage(int index) {
  generic_page* page = &mng_generic_page;
  drop_description(page);
  if (!in_table(index)) return;
  const object_info& oi = Object_info[index];
  page->objinfo_struct = oi;
  page->objinfo_struct.ai = nullptr;
  page->objinfo_struct.static_wb = nullptr;
  page->objinfo_struct.anim = nullptr;
  page->objinfo_struct.description = oi.description ? strdup(oi.description) : nullptr;
  if (oi.ai) page->ai = *oi.ai;
  if (oi.static_wb) memcpy(page->static_wb, oi.static_wb, sizeof page->static_wb);
  if (oi.anim) memcpy(page->anim, oi.anim, sizeof page->anim);
  auto set = [](char* field, const char* text) { mng_CopyPageName(field, PAGENAME_LEN, text); };
  set(page->image_name, model_name(oi.model_handle));
  set(page->med_image_name, model_name(oi.med_model_handle));
  set(page->lo_image_name, model_name(oi.lo_model_handle));
  for (int s = 0; s < 2; s++) set(page->sound_name[s], sound_name(oi.sounds[s]));
  for (int e = 0; e < 2; e++) {
    int kind = oi.death_spew_object[e];
    bool named = in_table(kind) && Object_info[kind].type != OBJECT_INFO_TYPE_FREE;
    set(page->death_spew_name[e], named ? Object_info[kind].name : "");
  }
  for (int s = 0; s < 5; s++) set(page->ai_sound_name[s], oi.ai ? sound_name(oi.ai->ai_sounds[s]) : "");
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
    for (int m = 0; m < MAX_WB_FIRING_MASKS; m++)
      set(page->fire_sound_name[b][m], oi.static_wb ? sound_name(oi.static_wb[b].mask_fire_sound[m]) : "");
    for (int g = 0; g < MAX_WB_GUN_WEAPONS; g++)
      set(page->weapon_name[b][g], oi.static_wb ? weapon_name(oi.static_wb[b].gun_weapon[g]) : "Laser");
  }
  for (int row = 0; row < NUM_MOVEMENT_CLASSES; row++)
    for (int st = 0; st < NUM_ANIMS_PER_CLASS; st++)
      set(page->anim_sound_name[row][st], oi.anim ? sound_name(oi.anim[row][st].sound) : "");
}

void mng_LoadNetGenericPage(CFILE* file, int overlay) {
  auto page = std::make_unique<generic_page>();
  if (!read_for_loader(file, page.get())) return;
  int n = FindObjectInfoByName(page->objinfo_struct.name);
  if (n < 0) {
    mng_AddObjInfoFromPage(page.get(), file);
  } else if (overlay) {
    // "extra.gam" replaces the kind in its entry; the main table's first page of a name wins.
    LOG_DEBUG("OVERLAYING GENERIC %s", page->objinfo_struct.name);
    overlay_entry(page.get(), n);
  }
  drop_description(page.get());
}

void mng_LoadLocalGenericPage(CFILE* file) {
  auto page = std::make_unique<generic_page>();
  if (!read_for_loader(file, page.get())) return;
  const char* name = page->objinfo_struct.name;
  int n = FindObjectInfoByName(name);
  if (n >= 0 && mng_current_addon_table != -1 &&
      mng_FindAddonPage(mng_current_addon_table, PAGETYPE_GENERIC, name) != -1) {
    LOG_DEBUG("GenericPage: %s previously loaded", name);
  } else if (addon_may_take(page.get())) {
    if (n >= 0) {
      int record_source = source_of(name);
      overlay_entry(page.get(), n);
      mng_RecordReplacingPage(PAGETYPE_GENERIC, name, record_source);
    } else {
      mng_AddObjInfoFromPage(page.get(), nullptr);
      mng_RecordNewPage(PAGETYPE_GENERIC, name, FindObjectInfoByName(name));
    }
  }
  drop_description(page.get());
}

void mng_DiscardGenericPage(CFILE* file) {
  auto scratch = std::make_unique<generic_page>();
  mng_ReadNewGenericPage(file, scratch.get());
  drop_description(scratch.get());
}

void mng_CopyGenericPage(CFILE* from, CFILE* to) {
  auto scratch = std::make_unique<generic_page>();
  if (mng_ReadNewGenericPage(from, scratch.get())) mng_WriteNewGenericPage(to, scratch.get());
  drop_description(scratch.get());
}

bool mng_GenericPageReadable(CFILE* file) {
  auto scratch = std::make_unique<generic_page>();
  bool ok = mng_ReadNewGenericPage(file, scratch.get()) != 0;
  drop_description(scratch.get());
  return ok;
}

void mng_ReleaseGenericPage(const char* name, bool free_slot) {
  int n = FindObjectInfoByName(name);
  if (n < 0) return;
  release_models_of(n);
  if (free_slot) FreeObjectInfo(n);
}

int mng_RestoreGenericPage(const char* name, const char* table_name, int position, int source) {
  int n = FindObjectInfoByName(name);
  if (n < 0) return 0;
  auto page = std::make_unique<generic_page>();
  memset(page.get(), 0, sizeof *page);
  if (!mng_SearchTableFile(table_name, position, PAGETYPE_GENERIC, name, reader_into(page.get()))) {
    drop_description(page.get());
    return 0;
  }
  // A kind whose model is missing is restored as it stood after start-up, whose loaders take it
  // the same way: in use, without model.
  mng_AssignGenericPageToObjInfo(page.get(), n, nullptr);
  drop_description(page.get());
  set_source(name, source);
  return 1;
}
