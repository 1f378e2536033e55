// Weapon pages: the reader and writer of the page body by version, the search of the table file
// for a named weapon page, the assignment of a page to a weapon entry (images, model, textures,
// child weapons, robot spawn and sounds loaded by name) and back, the loaders of the table files
// and add-on tables, and the load by name.
#include "tables/weaponpage.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "sound/sound_files.h"
#include "tables/addon.h"
#include "common/datacheck.h"
#include "tables/genericpage.h"
#include "tables/pages_local.h"
#include "tables/soundpage.h"
#include "tables/texpage.h"

// Turns weapon pages read from table files into live entries of Weapons, and entries back into
// pages. One field walk serves both reading and writing. A page carries names, which the assign
// step swaps for handles by loading images, textures, sounds and, recursively, other weapons. The
// loaders differ in what they do when the weapon's name is already in the table: keep it, or
// replace it in its entry, with a record for the add-on where one is being read. g_page_source
// keeps beside each entry where its page came from, and the two error buffers carry the reason for
// a failed assign to the report.
weapon_page mng_weapon_page;
char weapon_load_error[100];
char weapon_load_error_file[PAGENAME_LEN];

namespace {

// The table file each weapon's current page came from (a page_source), for undoing add-ons.
uint8_t g_page_source[MAX_WEAPONS];

constexpr const char* NO_FREE_SLOTS = "No free weapon slots";

bool in_table(int n) { return n >= 0 && n < MAX_WEAPONS; }

// Text and file are set together, so a report does not pair a new reason with an old file name.
void set_error(const char* text, const char* file) {
  mng_CopyPageName(weapon_load_error, sizeof weapon_load_error, text);
  mng_CopyPageName(weapon_load_error_file, sizeof weapon_load_error_file, file);
}

// True for a name the assign step skips: empty or "INVALID NAME".
bool skipped(const char* name) { return !name[0] || strcasecmp(name, "INVALID NAME") == 0; }

// The page reader of the searches: reads a weapon page into *page and gives its name.
std::function<const char*(CFILE*)> reader_into(weapon_page* page) {
  // The lambda holds just the pointer, so the page must outlive the search. Each page tried is
  // read into the same buffer; after a search without a match the buffer may hold some other
  // weapon's page.
  return
      [page](CFILE* f) -> const char* { return mng_ReadNewWeaponPage(f, page) ? page->weapon_struct.name : nullptr; };
}

int search(CFILE* file, const char* table_name, const char* name, weapon_page* page) {
  return mng_SearchPages(file, table_name, PAGETYPE_WEAPON, name, reader_into(page));
}

bool read_for_loader(CFILE* file, weapon_page* page) {
  if (mng_ReadNewWeaponPage(file, page)) return true;
  LOG_WARNING("Could not load weaponpage named %s!", page->weapon_struct.name);
  return false;
}

// The HUD and fire images a weapon holds are released before its entry is replaced or freed.
void release_images_of(int n) {
  weapon& w = Weapons[n];
  // The flags that chose the loader in the assign step choose the release here, so this must run
  // while the entry still has its old flags and handles.
  if (w.hud_image >= 0) {
    if (w.flags & WF_HUD_ANIMATED)
      ReleaseVClip(w.hud_image);
    else
      bm_FreeBitmap(w.hud_image);
  }
  // The bitmap flag is tested before the vclip flag, as in the assign step, so an entry with both
  // set is a bitmap in both places; with neither it is a model.
  if (w.fire_image >= 0) {
    if (w.flags & WF_IMAGE_BITMAP)
      bm_FreeBitmap(w.fire_image);
    else if (w.flags & WF_IMAGE_VCLIP)
      ReleaseVClip(w.fire_image);
    else
      FreePolyModel(w.fire_image);
  }
  // With both handles at -1 a second release of the same entry does nothing.
  w.hud_image = w.fire_image = -1;
}

// A texture the weapon names: -1 when skipped or when it does not load (logged at `severity`).
int16_t load_texture(const weapon_page* page, int which, CFILE* file, int severity, const char* message) {
  const char* name = page->names[which];
  if (skipped(name)) return -1;
  int t = mng_LoadTextureByName(name, file);
  if (t >= 0) return static_cast<int16_t>(t);
  // The message must hold exactly one %s, which takes the name.
  KS_LOG_AT(severity, message, name);
  return -1;
}

int16_t load_weapon(const weapon_page* page, int which, CFILE* file, const char* message) {
  const char* name = page->names[which];
  if (skipped(name)) return -1;
  int w = mng_LoadWeaponByName(name, file);
  if (w >= 0) return static_cast<int16_t>(w);
  LOG_ERROR(message, name);
  return -1;
}

// Must run before another assign, because each assign starts by emptying the two buffers printed
// here.
void report_load_error(const char* name) {
  mng_ReportDataError("Error loading weapon <%s>: %s, file <%s>\n", name, weapon_load_error, weapon_load_error_file);
}

// Takes an entry and assigns the page; *entry receives the entry even when the assign failed.
int add_weapon(const weapon_page* page, CFILE* file, int* entry) {
  *entry = AllocWeapon();
  if (*entry < 0) {
    set_error(NO_FREE_SLOTS, "");
    return -1;
  }
  // Noted before the assign, so an entry whose images fail to load, and which stays in use, still
  // has its source.
  g_page_source[*entry] = static_cast<uint8_t>(mng_CurrentPageSource());
  return mng_AssignWeaponPageToWeapon(page, *entry, file) ? *entry : -1;
}

// True when a page of the add-on table being read may change the weapon table: its image files
// are plain names and the table's page list has room.
bool addon_may_take(const weapon_page* page) {
  const char* name = page->weapon_struct.name;
  if (!mng_AddonMayTake(page->names[WPN_HUD_IMAGE], name)) return false;
  // With no add-on table being read (-1) the fire image's name goes untested; the HUD image's name
  // goes through mng_AddonMayTake either way.
  return mng_current_addon_table == -1 || mng_AddonFileNameAllowed(page->names[WPN_FIRE_IMAGE], name);
}

// A handle of -1, one past the table or one whose slot is not in use gives the empty name, which
// the assign step skips when the page is loaded again.
const char* texture_name(int t) { return t >= 0 && t < MAX_TEXTURES && Textures[t].in_use ? Textures[t].name : ""; }

// The page body's fields in file order. Pages before version 7 have no generic damages (a reader
// copies the player damages), pages before version 8 no recoil force.
template <class IO>
bool transfer_weapon_page(IO& io, mng_rec<IO, weapon_page>& page) {
  auto& w = page.weapon_struct;
  // The calls below follow the file's order, which is not that of the weapon_page_name values.
  // Moving one breaks every existing table file, while the enum can be reordered freely as long as
  // the sounds stay together at the end.
  auto name = [&io, &page](int which) { io.str(page.names[which], PAGENAME_LEN); };
  // A writer sends this value, so its version tests below all pass; a reader overwrites it with
  // the page's own version, and the tests then pick the fields present.
  int16_t version = WEAPON_PAGE_VERSION;
  io.i16(version);
  io.str(w.name, sizeof w.name);
  name(WPN_HUD_IMAGE);
  name(WPN_FIRE_IMAGE);
  name(WPN_PARTICLE_IMAGE);
  io.u8(w.particle_count);
  io.f32(w.particle_life);
  io.f32(w.particle_size);
  io.u32(w.flags);
  name(WPN_SPAWN_WEAPON);
  io.u8(w.spawn_count);
  name(WPN_ROBOT_SPAWN);
  name(WPN_ALTERNATE_SPAWN_WEAPON);
  io.u8(w.alternate_spawn_chance);
  io.f32(w.impact_ring_time);
  io.f32(w.impact_ring_size);
  io.f32(w.homing_fov);
  io.f32(w.alternate_size);
  io.f32(w.size);
  io.f32(w.thrust_time);
  mng_TransferPhysicsInfo(io, w.physics);
  io.f32(w.terrain_damage_size);
  io.u8(w.terrain_damage_depth);
  io.f32(w.alpha);
  name(WPN_EXPLODE_IMAGE);
  io.f32(w.explode_time);
  io.f32(w.explode_size);
  io.f32(w.player_damage);
  // A version 6 page with a player damage of 20 has no field here and gets a generic damage of 20
  // as well.
  if (version >= 7) {
    io.f32(w.generic_damage);
  } else {
    // The page is const for a writer, so the assignment has to be compiled out there and not
    // merely skipped at run time.
    if constexpr (IO::reading) w.generic_damage = w.player_damage;
  }
  io.f32(w.impact_size);
  io.f32(w.impact_time);
  io.f32(w.impact_player_damage);
  if (version >= 7) {
    io.f32(w.impact_generic_damage);
  } else {
    if constexpr (IO::reading) w.impact_generic_damage = w.impact_player_damage;
  }
  io.f32(w.impact_force);
  io.f32(w.life_time);
  mng_TransferLightInfo(io, w.light);
  // A reader of a version 7 page leaves the force at the zero that mng_ClearWeaponPage put there.
  if (version >= 8) io.f32(w.recoil_force);
  // The names follow each other without a count, so MAX_WEAPON_SOUNDS is part of the file format.
  for (int s = 0; s < MAX_WEAPON_SOUNDS; s++) name(WPN_SOUND_0 + s);
  name(WPN_SMOKE_IMAGE);
  name(WPN_SCORCH_IMAGE);
  io.f32(w.scorch_size);
  name(WPN_ICON_IMAGE);
  // No transfer above is checked by itself; finish() alone decides whether the page counts. On
  // false the page may be partly filled, and the loaders drop it.
  if (!io.finish()) return false;

  if constexpr (IO::reading) {
    w.used = 1;
    // Comes after the walk so that it overrides the life time just read. Since mng_CopyWeaponPage
    // reads and then writes, a copied page of this weapon carries 1.7 in the new file.
    if (strcasecmp(w.name, "EMDBlob") == 0) w.life_time = 1.7f;
  }
  return true;
}

}  // namespace

void mng_ClearWeaponPage(weapon_page* page) {
  memset(page, 0, sizeof *page);
  weapon& w = page->weapon_struct;
  w.alpha = 1.0f;
  w.scorch_size = 1.0f;
  w.explode_size = 1.0f;
  w.explode_time = 1.0f;
  w.homing_fov = 0.4f;
  w.physics.impact_dot_limit = 1.0f;
}

int mng_ReadNewWeaponPage(CFILE* file, weapon_page* page) {
  mng_ClearWeaponPage(page);
  mng_page_reader in(file);
  return transfer_weapon_page(in, *page) ? 1 : 0;
}

void mng_WriteNewWeaponPage(CFILE* file, const weapon_page* page) {
  // The value returned here has to reach EndManagePage once the body is written.
  int length_pos = StartManagePage(file, PAGETYPE_WEAPON);
  mng_page_writer out(file);
  transfer_weapon_page(out, *page);
  EndManagePage(file, length_pos);
}

bool mng_FindSpecificWeaponPage(const char* name, weapon_page* page, int start) {
  const char* table_name;
  CFILE* file = mng_OpenSearchTable(&table_name);
  if (!file) {
    LOG_ERROR("Couldn't open table file to find weapon!");
    return false;
  }
  // The start comes from mng_PageEndOf when a page is being read, so just the pages behind that
  // one are tried; 0 leaves the file where it was opened.
  if (start > 0) cf_Seek(file, start, SEEK_SET);
  int found = search(file, table_name, name, page);
  cf_Close(file);
  return found != 0;
}

// The HUD and fire images are loaded first because they alone can fail the assign once the index
// is accepted; whatever fails later leaves its field at the value for none. Handles the entry held
// before are overwritten without being released, which is why the loaders call release_images_of
// before they replace a weapon.
int mng_AssignWeaponPageToWeapon(const weapon_page* page, int index, CFILE* file) {
  // Nested weapon loads clear and set the same buffers, so their text means something for this
  // weapon only after a return of 0.
  set_error("", "");
  if (!in_table(index)) return 0;
  weapon& w = Weapons[index];
  // The copy brings in the page's flags, which choose the image loaders below.
  w = page->weapon_struct;
  mng_CopyPageName(w.name, sizeof w.name, page->weapon_struct.name);
  w.used = 1;

  const char* hud = page->names[WPN_HUD_IMAGE];
  int handle = (w.flags & WF_HUD_ANIMATED) ? LoadVClipByName(hud, 0, 0, 0) : bm_AllocLoadFileBitmap(hud, 0, 0);
  if (handle < 0) {
    LOG_ERROR("Couldn't load bitmap '%s' in AssignWeaponPage...", hud);
    w.hud_image = -1;
    set_error("Can't load HUD image", hud);
    return 0;
  }
  w.hud_image = static_cast<int16_t>(handle);

  const char* fire = page->names[WPN_FIRE_IMAGE];
  if (w.flags & WF_IMAGE_BITMAP)
    handle = bm_AllocLoadFileBitmap(fire, 0, 0);
  else if (w.flags & WF_IMAGE_VCLIP)
    handle = LoadVClipByName(fire, 0, 0, 0);
  else
    handle = LoadPolyModel(fire, 1);  // registered now, read when first drawn
  if (handle < 0) {
    LOG_ERROR("Couldn't load bitmap/model '%s' in AssignWeaponPage...", fire);
    w.fire_image = -1;
    set_error("Can't load fire image", fire);
    return 0;
  }
  w.fire_image = static_cast<int16_t>(handle);

  const char* model_message = "Couldn't load bitmap/model '%s' in AssignWeaponPage...";
  w.explode_image = load_texture(page, WPN_EXPLODE_IMAGE, file, KS_LOG_ERROR, model_message);
  w.particle_image = load_texture(page, WPN_PARTICLE_IMAGE, file, KS_LOG_ERROR, model_message);
  // Say A spawns B and B spawns A. The assign of A loads B here, the assign of B asks for A, finds
  // its entry by name and stores the number, and B is finished before A goes on.
  w.spawn_weapon = load_weapon(page, WPN_SPAWN_WEAPON, file, "Couldn't load spawn weapon '%s' in AssignWeaponPage...");
  w.alternate_spawn_weapon = load_weapon(page, WPN_ALTERNATE_SPAWN_WEAPON, file,
                                         "Couldn't load alternate spawn weapon '%s' in AssignWeaponPage...");
  // 0 is a usable number in Object_info, so none has to be -1.
  w.robot_spawn = -1;
  const char* robot = page->names[WPN_ROBOT_SPAWN];
  if (!skipped(robot)) {
    int kind = mng_LoadGenericByName(robot, file);
    if (kind >= 0)
      w.robot_spawn = static_cast<int16_t>(kind);
    else
      LOG_WARNING("Couldn't load robot spawn weapon '%s' in AssignWeaponPage...", robot);
  }
  w.smoke_image = load_texture(page, WPN_SMOKE_IMAGE, file, KS_LOG_WARNING,
                               "Couldn't load smoke trail file '%s' in AssignWeaponPage...");
  // This also applies when the page names no smoke image, as a skipped name gives -1 too. The flag
  // is left standing only with a texture behind it.
  if (w.smoke_image < 0) w.flags &= ~WF_SMOKE;
  w.scorch_image = load_texture(page, WPN_SCORCH_IMAGE, file, KS_LOG_WARNING,
                                "Couldn't load scorch file '%s' in AssignWeaponPage...");
  w.icon_image =
      load_texture(page, WPN_ICON_IMAGE, file, KS_LOG_WARNING, "Couldn't load icon file '%s' in AssignWeaponPage...");

  for (int s = 0; s < MAX_WEAPON_SOUNDS; s++) {
    const char* sound = page->names[WPN_SOUND_0 + s];
    // For sounds 0 means none, unlike the -1 of the other handles; mng_AssignWeaponToWeaponPage
    // accordingly takes only handles above 0.
    w.sounds[s] = 0;
    // Names of three characters or fewer count as none: "abc" is passed over, "abcd" is looked up.
    if (strlen(sound) <= 3 || strcasecmp(sound, "INVALID NAME") == 0) continue;
    int n = mng_LoadSoundByName(sound, nullptr);
    if (n >= 0) {
      w.sounds[s] = static_cast<int16_t>(n);
    } else {
      LOG_WARNING("Couldn't load sound file '%s' in AssignWeaponPage. Weapon=%s", sound, w.name);
    }
  }
  return 1;
}

int mng_AddWeaponFromPage(const weapon_page* page, CFILE* file) {
  int entry;
  return add_weapon(page, file, &entry);
}

int mng_LoadWeaponByName(const char* name, CFILE* file) {
  // This lookup ends the recursion through child weapons, since an entry has its name before its
  // children are loaded.
  int n = FindWeaponName(name);
  if (n >= 0) return n;
  // Each level of a chain of child weapons needs its own page while the children load, so the
  // shared mng_weapon_page cannot serve here, and the heap keeps the pages off the stack.
  auto page = std::make_unique<weapon_page>();
  if (!mng_FindSpecificWeaponPage(name, page.get(), file ? mng_PageEndOf(file) : 0)) return -1;
  if (!addon_may_take(page.get())) return -1;
  int entry;
  n = add_weapon(page.get(), file, &entry);
  if (n < 0) report_load_error(name);
  // The test is on entry and not on n: a weapon whose assign failed still holds its slot, so the
  // add-on's list has to include it.
  if (mng_current_addon_table != -1 && entry >= 0)
    mng_PushAddonPage(PAGETYPE_WEAPON, page->weapon_struct.name, ADDON_OVERLAY_NEW);
  return n;
}

void mng_AssignWeaponToWeaponPage(int n) {
  weapon_page* page = &mng_weapon_page;
  mng_ClearWeaponPage(page);
  // The page is cleared before this test, so a number out of range leaves the page defaults and
  // not the previous weapon.
  if (!in_table(n)) return;
  const weapon& w = Weapons[n];
  page->weapon_struct = w;
  auto set = [page](int which, const char* text) { mng_CopyPageName(page->names[which], PAGENAME_LEN, text); };
  // A slot whose reference count is 0 may still hold an old name, so it gives the empty one; the
  // lambdas below test their tables likewise.
  auto bitmap_name = [](int h) {
    return h >= 0 && h < MAX_BITMAPS && GameBitmaps[h].ref_count ? GameBitmaps[h].name : "";
  };
  auto vclip_name = [](int h) { return h >= 0 && h < MAX_VCLIPS && VClips[h].ref_count ? VClips[h].name : ""; };
  auto weapon_name = [](int h) { return h >= 0 && h < MAX_WEAPONS && Weapons[h].used ? Weapons[h].name : ""; };

  set(WPN_HUD_IMAGE, (w.flags & WF_HUD_ANIMATED) ? vclip_name(w.hud_image) : bitmap_name(w.hud_image));
  const char* fire;
  // The flags are tested in the order used by the assign step, so the handle is looked up in the
  // table it was loaded into.
  if (w.flags & WF_IMAGE_BITMAP)
    fire = bitmap_name(w.fire_image);
  else if (w.flags & WF_IMAGE_VCLIP)
    fire = vclip_name(w.fire_image);
  else
    fire = w.fire_image >= 0 && w.fire_image < MAX_POLY_MODELS && Poly_models[w.fire_image].used
               ? Poly_models[w.fire_image].name
               : "";
  set(WPN_FIRE_IMAGE, fire);
  set(WPN_EXPLODE_IMAGE, texture_name(w.explode_image));
  set(WPN_PARTICLE_IMAGE, texture_name(w.particle_image));
  set(WPN_SMOKE_IMAGE, (w.flags & WF_SMOKE) ? texture_name(w.smoke_image) : "");
  set(WPN_SCORCH_IMAGE, texture_name(w.scorch_image));
  set(WPN_ICON_IMAGE, texture_name(w.icon_image));
  set(WPN_SPAWN_WEAPON, weapon_name(w.spawn_weapon));
  set(WPN_ALTERNATE_SPAWN_WEAPON, weapon_name(w.alternate_spawn_weapon));
  const int r = w.robot_spawn;
  set(WPN_ROBOT_SPAWN, r >= 0 && r < MAX_OBJECT_IDS && Object_info[r].type != OBJ_NONE ? Object_info[r].name : "");
  for (int s = 0; s < MAX_WEAPON_SOUNDS; s++) {
    int h = w.sounds[s];
    set(WPN_SOUND_0 + s, h > 0 && h < MAX_SOUNDS && Sounds[h].used ? Sounds[h].name : "");
  }
}

void mng_LoadNetWeaponPage(CFILE* file, int overlay) {
  auto page = std::make_unique<weapon_page>();
  if (!read_for_loader(file, page.get())) return;
  const char* name = page->weapon_struct.name;
  int n = FindWeaponName(name);
  if (n < 0) {
    int entry;
    // Passing file makes child weapons be searched for behind this page.
    if (add_weapon(page.get(), file, &entry) < 0) {
      LOG_ERROR("Error loading weapon %s: %s, file %s", name, weapon_load_error, weapon_load_error_file);
      report_load_error(name);
    }
    return;
  }
  // Main table: the first page of a name wins. "extra.gam": it replaces the weapon in its entry.
  if (!overlay) return;
  LOG_DEBUG("OVERLAYING WEAPON %s", name);
  // Has to come before the assign, which overwrites the old flags and handles.
  release_images_of(n);
  // With null for file, child weapons not yet in the table are searched for from its start, not
  // just behind this page.
  mng_AssignWeaponPageToWeapon(page.get(), n, nullptr);
  g_page_source[n] = static_cast<uint8_t>(mng_CurrentPageSource());
}

void mng_LoadLocalWeaponPage(CFILE* file) {
  auto page = std::make_unique<weapon_page>();
  if (!read_for_loader(file, page.get())) return;
  const char* name = page->weapon_struct.name;
  int n = FindWeaponName(name);
  // The weapon can already be in this table's list because an earlier page named it as a child and
  // mng_LoadWeaponByName loaded and listed it. Its own page is then passed over.
  if (n >= 0 && mng_current_addon_table != -1 &&
      mng_FindAddonPage(mng_current_addon_table, PAGETYPE_WEAPON, name) != -1) {
    LOG_DEBUG("WeaponPage: %s previously loaded", name);
    return;
  }
  // Tested before anything is released, so a refused page leaves the present weapon as it was.
  if (!addon_may_take(page.get())) return;
  if (n >= 0) {
    // Fetched before the entry's source is overwritten below, because the record needs the source
    // of the page that is replaced. If that was 0 and the current source is 2, the record gets 0
    // and the entry 2.
    int record_source = g_page_source[n];
    release_images_of(n);
    mng_AssignWeaponPageToWeapon(page.get(), n, nullptr);
    g_page_source[n] = static_cast<uint8_t>(mng_CurrentPageSource());
    mng_RecordReplacingPage(PAGETYPE_WEAPON, name, record_source);
    return;
  }
  int entry;
  if (add_weapon(page.get(), file, &entry) < 0) report_load_error(name);
  // Also runs after a failed assign, as the entry stays in use then.
  mng_RecordNewPage(PAGETYPE_WEAPON, name, entry);
}

void mng_DiscardWeaponPage(CFILE* file) {
  auto scratch = std::make_unique<weapon_page>();
  // Read just to move the file past the page body; the scratch page leaves mng_weapon_page
  // untouched.
  mng_ReadNewWeaponPage(file, scratch.get());
}

void mng_CopyWeaponPage(CFILE* from, CFILE* to) {
  // The copy is written as version 8 whatever version was read, with the older page's missing
  // fields filled in. A page cut short writes nothing, and the shared page buffer is overwritten
  // in either case.
  if (mng_ReadNewWeaponPage(from, &mng_weapon_page)) mng_WriteNewWeaponPage(to, &mng_weapon_page);
}

bool mng_WeaponPageReadable(CFILE* file) {
  auto scratch = std::make_unique<weapon_page>();
  // The test consumes the page body, so a caller that wants the page afterwards has to seek back.
  return mng_ReadNewWeaponPage(file, scratch.get()) != 0;
}

void mng_ReleaseWeaponPage(const char* name, bool free_slot) {
  int n = FindWeaponName(name);
  if (n < 0) return;
  release_images_of(n);
  // Without free_slot the entry keeps its name and its place, which mng_RestoreWeaponPage needs to
  // find it again.
  if (free_slot) FreeWeapon(n);
}

int mng_RestoreWeaponPage(const char* name, const char* table_name, int position, int source) {
  int n = FindWeaponName(name);
  if (n < 0) return 0;
  auto page = std::make_unique<weapon_page>();
  // The entry is changed only after its page was found, so a failed search leaves it as it is.
  if (!mng_SearchTableFile(table_name, position, PAGETYPE_WEAPON, name, reader_into(page.get()))) return 0;
  // A weapon whose images are missing is restored as it stood after start-up: in use, image -1.
  mng_AssignWeaponPageToWeapon(page.get(), n, nullptr);
  // The source comes from the caller, because the page was read from the named table and not from
  // the one being loaded at present.
  g_page_source[n] = static_cast<uint8_t>(source);
  return 1;
}
