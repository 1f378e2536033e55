// Weapon pages (type 2): each defines one weapon kind of the weapon table (tables/weapon.h): its
// images or model, physics and lighting values, damage, impact and explosion effects, the children
// it spawns and its sounds. Other pages and weapon pages themselves get a weapon by name through
// mng_LoadWeaponByName.
#pragma once

#include <cstdint>

#include "tables/weapon.h"
#include "tables/manage.h"

struct CFILE;

// The version the page writer writes. Version 6 and older pages have no generic damages (they
// copy the player damages), version 7 and older no recoil force.
constexpr int16_t WEAPON_PAGE_VERSION = 8;

// The names a weapon page refers to, in the order of weapon_page::names.
enum weapon_page_name : int {
  WPN_HUD_IMAGE = 0,
  WPN_FIRE_IMAGE,
  WPN_EXPLODE_IMAGE,
  WPN_SMOKE_IMAGE,
  WPN_SCORCH_IMAGE,
  WPN_ICON_IMAGE,
  WPN_SPAWN_WEAPON,
  WPN_ALTERNATE_SPAWN_WEAPON,
  WPN_PARTICLE_IMAGE,
  WPN_ROBOT_SPAWN,
  WPN_SOUND_0,  // ... to WPN_SOUND_0 + 6
  WPN_NAME_COUNT = WPN_SOUND_0 + MAX_WEAPON_SOUNDS,
};

// A weapon page in memory: the weapon as it will stand in the table, and the names it refers to.
// A name that refers to nothing is empty or "INVALID NAME" (case ignored).
struct weapon_page {
  weapon weapon_struct;
  char names[WPN_NAME_COUNT][PAGENAME_LEN];
};

// The page buffer of the table tools: mng_AssignWeaponToWeaponPage fills it.
extern weapon_page mng_weapon_page;
// The text of the last weapon load failure and the file that caused it ("" before each assign).
extern char weapon_load_error[100];
extern char weapon_load_error_file[PAGENAME_LEN];

// Clears a page to the page defaults: all zero, alpha, scorch_size, explode_size and
// explode_time 1.0, homing_fov 0.4, the physics' impact_dot_limit 1.0, every name empty.
void mng_ClearWeaponPage(weapon_page* page);
// Reads a page body (after its head) into *page, cleared first, by the page's version, and marks
// it used; a weapon named "EMDBlob" (any case) lives 1.7 seconds whatever the page says. 1, or 0
// when the page is cut short.
int mng_ReadNewWeaponPage(CFILE* file, weapon_page* page);
// Writes *page as a framed type-2 page, version 8. Raises cfile_error on failure.
void mng_WriteNewWeaponPage(CFILE* file, const weapon_page* page);
// The older tagged layout, kept for the table tools: the reader takes the file after the type
// byte, starts from the page defaults, skips unknown records and sound slots past the seventh, and
// at the end tag 2 gives pages before version 2 (or without a version record) their blast from the
// player damage and the explosion, and empties every referring name but the HUD and fire images
// that begins with "INVALID". 1 at the end tag, 0 when the file ends first.
int mng_ReadWeaponPage(CFILE* file, weapon_page* page);
// Writes *page in the tagged layout (version 8). Raises cfile_error on failure.
void mng_WriteWeaponPage(CFILE* file, const weapon_page* page);
// Searches the table file being read (never "extra.gam" after it), from byte position start on,
// for the weapon page of that name (case ignored). True with *page filled; false when there is
// none or the file does not open ("Couldn't open table file to find weapon!" logged).
bool mng_FindSpecificWeaponPage(const char* name, weapon_page* page, int start);
// Fills weapon entry `index` from the page and loads what it names: the HUD and fire images (a
// failure returns 0 with weapon_load_error and weapon_load_error_file set, the handle -1), then
// textures, child weapons, the robot spawn and sounds by name (failures logged, the field -1 or
// for sounds 0; a missing smoke image clears WF_SMOKE). The name is set before any nested load, so
// a weapon that names itself or a weapon naming it back finds it. 1 on success.
int mng_AssignWeaponPageToWeapon(const weapon_page* page, int index, CFILE* file);
// Takes a new entry and assigns the page. The entry, or -1 ("No free weapon slots" in
// weapon_load_error when the table is full, or the assign failed: the entry then stays in use).
int mng_AddWeaponFromPage(const weapon_page* page, CFILE* file);
// The entry of a weapon by name. A weapon not in the table yet is loaded from its page, searched
// for in the table file being read after the page being read from `file` (or from the start when
// file is null). -1 when there is no page or the weapon could not be made (the data error
// "Error loading weapon <%s>: %s, file <%s>\n").
int mng_LoadWeaponByName(const char* name, CFILE* file);
// Fills mng_weapon_page from entry n for the table tools: each handle turned back into its name
// (empty for none).
void mng_AssignWeaponToWeaponPage(int n);
// One page of the main table (overlay 0: a weapon of the same name stays) or "extra.gam"
// (overlay 1: it is replaced in its entry, its old images released).
void mng_LoadNetWeaponPage(CFILE* file, int overlay);
// One page of the local table (replaces or adds, with a track lock) or of the add-on table being
// read (replaces or adds and is recorded in that table's list).
void mng_LoadLocalWeaponPage(CFILE* file);
// Table-tool and add-on helpers of the page kind.
void mng_DiscardWeaponPage(CFILE* file);
void mng_CopyWeaponPage(CFILE* from, CFILE* to);
void mng_ReleaseWeaponPage(const char* name, bool free_slot);
int mng_RestoreWeaponPage(const char* name, const char* table_name, int position, int source);
bool mng_WeaponPageReadable(CFILE* file);
