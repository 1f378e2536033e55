// Ship pages (type 6): each defines one kind of player ship of the ship table (tables/ship.h): its
// models, cockpit file, physics values, size and, for each of its 21 weapon batteries, the
// battery, its gun weapons, its sounds, its ammunition limit and the powerup it spews.
#pragma once

#include <cstdint>

#include "tables/ship.h"
#include "tables/manage.h"

struct CFILE;

// The version the page writer writes. Pages before version 6 hold the one-byte battery flags.
constexpr int16_t SHIP_PAGE_VERSION = 6;

// A ship page in memory: the ship as it will stand in the table, and the names it refers to
// (empty for none).
struct ship_page {
  ship ship_struct;
  char model_name[PAGENAME_LEN];
  char dying_model_name[PAGENAME_LEN];  // also "INVALID IMAGE NAME" for none
  char gun_weapon_name[MAX_WBS_PER_OBJ][MAX_WB_GUN_WEAPONS][PAGENAME_LEN];
  char fire_sound_name[MAX_WBS_PER_OBJ][MAX_WB_FIRING_MASKS][PAGENAME_LEN];
  char medium_model_name[PAGENAME_LEN];
  char low_model_name[PAGENAME_LEN];
  char firing_sound_name[MAX_WBS_PER_OBJ][PAGENAME_LEN];
  char shot_sound_name[MAX_WBS_PER_OBJ][PAGENAME_LEN];
  char spew_powerup_name[MAX_WBS_PER_OBJ][PAGENAME_LEN];
};

// The page buffer of the table tools: the reverse assign fills it and the writer writes it.
extern ship_page mng_ship_page;

// Reads a page body (after its head) into *page, cleared first, and marks the ship used. The
// ships "Zede-DI", "Raduvav" and "Rivovu-VEZ" (any case) get the fixed fire waits 0.66, 0.792 and
// 1.122 in the eight masks of battery 4. 1, or 0 when the page is cut short.
int mng_ReadNewShipPage(CFILE* file, ship_page* page);
// Writes mng_ship_page as a framed type-6 page, version 6. Raises cfile_error on failure.
void mng_WriteNewShipPage(CFILE* file);
// The older tagged layout, kept for the table tools: the reader takes the file after the type
// byte, starts from a cleared page (lod distances 75 and 120, damage scale 1, each battery one mask
// and a fire distance of 1), reads 4-byte gun numbers while no version record came, skips unknown
// records and indices outside the tables, and at the end tag 2 turns batteries flagged 0x02 into
// on/off weapons below version 5 and sets bounce count -1 and restitution 1. 1 at the end tag, 0
// when the file ends first.
int mng_ReadShipPage(CFILE* file, ship_page* page);
// Writes mng_ship_page in the tagged layout (version 6). Raises cfile_error on failure.
void mng_WriteShipPage(CFILE* file);
// Fills ship slot `slot` from the page: models registered by file name (a failure logs, leaves the
// handle -1 and returns 0), then gun weapons, sounds and spew powerups by name (failures logged and
// stored as 0, spew powerups that are not powerups as -1). `file` is the table being read, or null.
// 1 on success.
int mng_AssignShipPageToShip(const ship_page* page, int slot, CFILE* file);
// Fills mng_ship_page from slot `slot`, each handle turned back into its name (empty for none).
void mng_AssignShipToShipPage(int slot);
// AllocShip and the assignment: the slot, or -1 when the table is full or the assignment failed
// (the slot then stays in use).
int mng_AllocShipForPage(const ship_page* page, CFILE* file);
// Searches the table file being read, from byte position offset (when above 0), then "extra.gam",
// for the ship page of that name into mng_ship_page. False when there is none or the table file
// does not open ("Couldn't open table file to find ship!" logged).
bool mng_FindSpecificShipPage(const char* name, int offset);
// One page of the main table (overlay 0: a ship of the same name stays) or "extra.gam" (overlay 1:
// it replaces the ship in its slot, the old models released).
void mng_LoadNetShipPage(CFILE* file, int overlay);
// One page of the local table (replaces or adds, with a track lock) or of the add-on table being
// read (replaces or adds and is recorded in its list); a ship model with fewer than 3 attach
// points is reported as a data error.
void mng_LoadLocalShipPage(CFILE* file);
// Table-tool and add-on helpers of the page kind.
void mng_DiscardShipPage(CFILE* file);
void mng_CopyShipPage(CFILE* from, CFILE* to);
void mng_ReleaseShipPage(const char* name, bool free_slot);
int mng_RestoreShipPage(const char* name, const char* table_name, int position, int source);
bool mng_ShipPageReadable(CFILE* file);
