// Ship pages: the reader and writer of the page body, the assignment of a page to a ship slot
// (models, gun weapons, sounds and spew powerups loaded by name) and back, the search of the table
// files for a named ship page, and the loaders of the table files and add-on tables.
#include "tables/shippage.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "files/cfile.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "platform/log.h"
#include "tables/weapon.h"
#include "render/polymodel.h"
#include "sound/sound_files.h"
#include "tables/addon.h"
#include "common/datacheck.h"
#include "tables/genericpage.h"
#include "tables/pages_local.h"
#include "tables/soundpage.h"
#include "tables/weaponpage.h"

ship_page mng_ship_page;

namespace {

// The table file each ship's current page came from (a page_source), for undoing add-ons.
uint8_t g_page_source[MAX_SHIPS];

// Ships whose battery 4 fires at a fixed pace whatever their pages say.
struct fixed_fire_wait {
  const char* name;
  float wait;
};
constexpr fixed_fire_wait FIXED_FIRE_WAITS[] = {{"Zede-DI", 0.66f}, {"Raduvav", 0.792f}, {"Rivovu-VEZ", 1.122f}};
constexpr int FIXED_WAIT_BATTERY = 4;

bool in_table(int slot) { return slot >= 0 && slot < MAX_SHIPS; }

std::function<const char*(CFILE*)> reader_into(ship_page* page) {
  return [page](CFILE* f) -> const char* { return mng_ReadNewShipPage(f, page) ? page->ship_struct.name : nullptr; };
}

bool read_for_loader(CFILE* file, ship_page* page) {
  if (mng_ReadNewShipPage(file, page)) return true;
  LOG_WARNING("Could not load shippage named %s!", page->ship_struct.name);
  return false;
}

// A model the ship names: its handle; -1 for an empty name; on a failed registration the error is
// logged and *failed set.
int32_t load_model(const char* name, const char* message, bool* failed) {
  if (!name[0]) return -1;
  int h = LoadShipModel(name);
  if (h < 0) {
    LOG_ERROR(message, name);
    *failed = true;
  }
  return h;
}

// The models a ship holds are released before its slot takes another page.
void release_models_of(int slot) {
  ship& s = Ships[slot];
  for (int32_t* h : {&s.model_handle, &s.dying_model_handle, &s.medium_model_handle, &s.low_model_handle}) {
    if (*h >= 0) FreePolyModel(*h);
    *h = -1;
  }
}

// A sound by name for a battery: 0 when the lookup fails (logged), empty_value for an empty name.
int32_t battery_sound(const char* name, CFILE* file, int32_t empty_value, const char* message, const char* ship) {
  if (!name[0]) return empty_value;
  int n = mng_LoadSoundByName(name, file);
  if (n >= 0) return n;
  LOG_WARNING(message, name, ship);
  return 0;
}

// True when a page of the add-on table being read may change the ship table: its model files are
// plain names and the table's page list has room.
bool addon_may_take(const ship_page* page) {
  const char* name = page->ship_struct.name;
  if (!mng_AddonMayTake(page->model_name, name)) return false;
  if (mng_current_addon_table == -1) return true;
  for (const char* file : {page->dying_model_name, page->medium_model_name, page->low_model_name})
    if (file[0] && !mng_AddonFileNameAllowed(file, name)) return false;
  return true;
}

// A local ship's model must have the three attach points the players' code mounts things on. The
// model is paged in for the count and its data dropped again, to be read when first drawn.
void check_attach_points(int slot) {
  int h = Ships[slot].model_handle;
  if (h < 0 || h >= MAX_POLY_MODELS || !Poly_models[h].used) return;
  bool paged_here = false;
  if (Poly_models[h].flags & PMF_NOT_RESIDENT) {
    // Paging in a model whose file is missing ends the program; a local or add-on page naming one
    // is left for the model table to refuse when the ship is first drawn.
    if (!cf_Exists(Poly_models[h].name)) return;
    if (!PageInPolymodel(h, OBJ_PLAYER, nullptr)) return;
    paged_here = true;
  }
  if (Poly_models[h].n_attach < 3)
    mng_ReportDataError("Model <%s> for ship <%s> has %d attach points (must have at least 3)\n", Poly_models[h].name,
                        Ships[slot].name, Poly_models[h].n_attach);
  if (paged_here) FreePolymodelData(h);
}

const char* model_name(int h) {
  return h >= 0 && h < MAX_POLY_MODELS && Poly_models[h].used ? Poly_models[h].name : "";
}
const char* sound_name(int h) { return h >= 0 && h < MAX_SOUNDS && Sounds[h].used ? Sounds[h].name : ""; }
const char* weapon_name(int h) { return h >= 0 && h < MAX_WEAPONS && Weapons[h].used ? Weapons[h].name : ""; }

// The page body's fields in file order: the batteries in sub-record version 2 from page version 6,
// version 1 before.
template <class IO>
bool transfer_ship_page(IO& io, mng_rec<IO, ship_page>& page) {
  auto& s = page.ship_struct;
  int16_t version = SHIP_PAGE_VERSION;
  io.i16(version);
  for (auto* n : {s.name, s.cockpit_name, s.aux_name, page.model_name, page.dying_model_name, page.medium_model_name,
                  page.low_model_name})
    io.str(n, PAGENAME_LEN);
  io.f32(s.full_detail_distance);
  io.f32(s.medium_detail_distance);
  mng_TransferPhysicsInfo(io, s.phys_info);
  io.f32(s.size);
  io.f32(s.damage_scale);
  io.i32(s.ship_flags);
  int wb_version = version >= 6 ? 2 : 1;
  for (int b = 0; b < MAX_WBS_PER_OBJ && io.ok(); b++) {
    io.u8(s.battery_flags[b]);
    io.str(page.firing_sound_name[b], PAGENAME_LEN);
    io.str(page.shot_sound_name[b], PAGENAME_LEN);
    io.str(page.spew_powerup_name[b], PAGENAME_LEN);
    io.i32(s.max_ammo[b]);
    mng_TransferWeaponBatteryInfo(io, s.static_wb[b], wb_version);
    for (auto& n : page.fire_sound_name[b]) io.str(n, PAGENAME_LEN);
    for (auto& n : page.gun_weapon_name[b]) io.str(n, PAGENAME_LEN);
  }
  if (!io.finish()) return false;

  if constexpr (IO::reading) {
    s.used = 1;
    for (const fixed_fire_wait& f : FIXED_FIRE_WAITS)
      if (strcasecmp(s.name, f.name) == 0)
        for (float& w : s.static_wb[FIXED_WAIT_BATTERY].fire_wait) w = f.wait;
  }
  return true;
}

}  // namespace

int mng_ReadNewShipPage(CFILE* file, ship_page* page) {
  memset(page, 0, sizeof *page);
  mng_page_reader in(file);
  return transfer_ship_page(in, *page) ? 1 : 0;
}

void mng_WriteNewShipPage(CFILE* file) {
  int length_pos = StartManagePage(file, PAGETYPE_SHIP);
  mng_page_writer out(file);
  transfer_ship_page(out, mng_ship_page);
  EndManagePage(file, length_pos);
}

int mng_AssignShipPageToShip(const ship_page* page, int slot, CFILE* file) {
  if (!in_table(slot)) return 0;
  ship& s = Ships[slot];
  s = page->ship_struct;
  s.used = 1;
  s.model_handle = s.dying_model_handle = s.medium_model_handle = s.low_model_handle = -1;

  bool failed = false;
  s.model_handle = LoadShipModel(page->model_name);
  if (s.model_handle < 0) {
    LOG_ERROR("Couldn't load file '%s' in AssignShipPage...", page->model_name);
    return 0;
  }
  if (strcasecmp(page->dying_model_name, "INVALID IMAGE NAME") != 0)
    s.dying_model_handle = load_model(page->dying_model_name, "Couldn't load file '%s' in AssignShipPage...", &failed);
  if (failed) return 0;
  s.medium_model_handle = load_model(page->medium_model_name, "Couldn't load file '%s' in AssignShipPage...", &failed);
  if (failed) return 0;
  s.low_model_handle = load_model(page->low_model_name, "Couldn't load file '%s' in AssignGenericPage...", &failed);
  if (failed) return 0;

  for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
    for (int g = 0; g < MAX_WB_GUN_WEAPONS; g++) {
      const char* name = page->gun_weapon_name[b][g];
      int w = name[0] ? mng_LoadWeaponByName(name, file) : 0;
      if (w < 0) {
        LOG_WARNING("Couldn't load weapon file '%s' in AssignPowPage %s...", name, s.name);
        w = 0;
      }
      s.static_wb[b].gun_weapon[g] = static_cast<uint16_t>(w);
    }
  }
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++)
    for (int m = 0; m < MAX_WB_FIRING_MASKS; m++)
      s.static_wb[b].mask_fire_sound[m] = static_cast<uint16_t>(battery_sound(
          page->fire_sound_name[b][m], file, 0, "Couldn't load fire_sound file '%s' in AssignPowPage %s...", s.name));
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
    const char* message = "Couldn't load firing_sound file '%s' in AssignPowPage %s...";
    s.firing_sound[b] = battery_sound(page->firing_sound_name[b], file, -1, message, s.name);
    s.shot_sound[b] = battery_sound(page->shot_sound_name[b], file, -1, message, s.name);
    s.spew_powerup[b] = -1;
    const char* spew = page->spew_powerup_name[b];
    if (!spew[0]) continue;
    int kind = mng_LoadGenericByName(spew, file);
    if (kind >= 0 && Object_info[kind].type != OBJ_POWERUP)
      LOG_WARNING("Spew powerup is not a powerup!  Setting to none.");
    else
      s.spew_powerup[b] = kind;
  }
  return 1;
}

void mng_AssignShipToShipPage(int slot) {
  ship_page* page = &mng_ship_page;
  memset(page, 0, sizeof *page);
  if (!in_table(slot)) return;
  const ship& s = Ships[slot];
  page->ship_struct = s;
  auto set = [](char* field, const char* text) { mng_CopyPageName(field, PAGENAME_LEN, text); };
  set(page->model_name, model_name(s.model_handle));
  set(page->dying_model_name, model_name(s.dying_model_handle));
  set(page->medium_model_name, model_name(s.medium_model_handle));
  set(page->low_model_name, model_name(s.low_model_handle));
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
    for (int g = 0; g < MAX_WB_GUN_WEAPONS; g++)
      set(page->gun_weapon_name[b][g], weapon_name(s.static_wb[b].gun_weapon[g]));
    for (int m = 0; m < MAX_WB_FIRING_MASKS; m++)
      set(page->fire_sound_name[b][m], sound_name(s.static_wb[b].mask_fire_sound[m]));
    set(page->firing_sound_name[b], sound_name(s.firing_sound[b]));
    set(page->shot_sound_name[b], sound_name(s.shot_sound[b]));
    int kind = s.spew_powerup[b];
    if (kind < 0 || kind >= MAX_OBJECT_IDS || Object_info[kind].type == OBJECT_INFO_TYPE_FREE) continue;
    if (Object_info[kind].type == OBJ_POWERUP)
      set(page->spew_powerup_name[b], Object_info[kind].name);
    else
      LOG_WARNING("Spew powerup is not a powerup!  Setting to none.");
  }
}

int mng_AllocShipForPage(const ship_page* page, CFILE* file) {
  int slot = AllocShip();
  if (slot < 0) return -1;
  g_page_source[slot] = static_cast<uint8_t>(mng_CurrentPageSource());
  return mng_AssignShipPageToShip(page, slot, file) ? slot : -1;
}

bool mng_FindSpecificShipPage(const char* name, int offset) {
  const char* table_name;
  CFILE* file = mng_OpenSearchTable(&table_name);
  if (!file) {
    LOG_ERROR("Couldn't open table file to find ship!");
    return false;
  }
  if (offset > 0) cf_Seek(file, offset, SEEK_SET);
  int found = mng_SearchPages(file, table_name, PAGETYPE_SHIP, name, reader_into(&mng_ship_page));
  cf_Close(file);
  if (found) return true;
  return mng_SearchTableFile(MNG_EXTRA_TABLE_NAME, offset, PAGETYPE_SHIP, name, reader_into(&mng_ship_page)) != 0;
}

void mng_LoadNetShipPage(CFILE* file, int overlay) {
  auto page = std::make_unique<ship_page>();
  if (!read_for_loader(file, page.get())) return;
  const char* name = page->ship_struct.name;
  int slot = FindShipName(name);
  if (slot < 0) {
    mng_AllocShipForPage(page.get(), file);
    return;
  }
  // Main table: the first page of a name wins. "extra.gam": it replaces the ship in its slot.
  if (!overlay) return;
  LOG_DEBUG("OVERLAYING SHIP %s", name);
  release_models_of(slot);
  mng_AssignShipPageToShip(page.get(), slot, nullptr);
  g_page_source[slot] = static_cast<uint8_t>(mng_CurrentPageSource());
}

void mng_LoadLocalShipPage(CFILE* file) {
  auto page = std::make_unique<ship_page>();
  if (!read_for_loader(file, page.get())) return;
  const char* name = page->ship_struct.name;
  int slot = FindShipName(name);
  if (slot >= 0 && mng_current_addon_table != -1 &&
      mng_FindAddonPage(mng_current_addon_table, PAGETYPE_SHIP, name) != -1) {
    LOG_DEBUG("ShipPage: %s previously loaded", name);
    return;
  }
  if (!addon_may_take(page.get())) return;
  if (slot >= 0) {
    int record_source = g_page_source[slot];
    release_models_of(slot);
    mng_AssignShipPageToShip(page.get(), slot, nullptr);
    g_page_source[slot] = static_cast<uint8_t>(mng_CurrentPageSource());
    mng_RecordReplacingPage(PAGETYPE_SHIP, name, record_source);
  } else {
    int before = Num_ships;
    mng_AllocShipForPage(page.get(), file);
    slot = FindShipName(name);
    mng_RecordNewPage(PAGETYPE_SHIP, name, Num_ships > before ? slot : -1);
  }
  if (slot >= 0) check_attach_points(slot);
}

void mng_DiscardShipPage(CFILE* file) {
  auto scratch = std::make_unique<ship_page>();
  mng_ReadNewShipPage(file, scratch.get());
}

void mng_CopyShipPage(CFILE* from, CFILE* to) {
  if (mng_ReadNewShipPage(from, &mng_ship_page)) mng_WriteNewShipPage(to);
}

bool mng_ShipPageReadable(CFILE* file) {
  auto scratch = std::make_unique<ship_page>();
  return mng_ReadNewShipPage(file, scratch.get()) != 0;
}

void mng_ReleaseShipPage(const char* name, bool free_slot) {
  int slot = FindShipName(name);
  if (slot < 0) return;
  release_models_of(slot);
  if (free_slot) FreeShip(slot);
}

int mng_RestoreShipPage(const char* name, const char* table_name, int position, int source) {
  int slot = FindShipName(name);
  if (slot < 0) return 0;
  auto page = std::make_unique<ship_page>();
  if (!mng_SearchTableFile(table_name, position, PAGETYPE_SHIP, name, reader_into(page.get()))) return 0;
  // A ship whose model or files are missing is restored as it stood after the overlay and local
  // loaders took the same page, which keep it that way.
  mng_AssignShipPageToShip(page.get(), slot, nullptr);
  g_page_source[slot] = static_cast<uint8_t>(source);
  return 1;
}
