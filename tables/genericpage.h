// Generic object pages (type 10): each defines one kind of generic object (robot, powerup, clutter
// or building) of the object-kind table (tables/object_info.h): its values, animation table, 21
// weapon batteries, AI settings and the names of what it uses (models, sounds, gun weapons, the
// kinds thrown out at death). Other pages get a kind by name through mng_LoadGenericByName.
#pragma once

#include <cstdint>

#include "tables/object_info.h"
#include "tables/manage.h"

struct CFILE;

// The version the page writer writes and the newest the reader knows.
constexpr int16_t GENERIC_PAGE_VERSION = 27;
// The longest description kept (the reader's buffer holds one more byte for the NUL).
constexpr int GENERIC_DESCRIPTION_LEN = 1023;
// notify_flags bits every kind has: set by the reader, left out by the writer.
constexpr uint32_t GENERIC_NOTIFY_ALWAYS = 0x01E30EA2;

// A generic page in memory: the kind's record with its sub-records held inline, and the names it
// refers to (empty for none; most may also hold "INVALID NAME"). The record's description, when
// set, is owned by the page until an assign hands it to an entry.
struct generic_page {
  object_info objinfo_struct;  // its ai, static_wb and anim pointers are unused here
  anim_entry anim[NUM_MOVEMENT_CLASSES][NUM_ANIMS_PER_CLASS];
  static_wb_info static_wb[MAX_WBS_PER_OBJ];
  ai_info ai;
  char image_name[PAGENAME_LEN];  // full-detail model
  char med_image_name[PAGENAME_LEN];
  char lo_image_name[PAGENAME_LEN];
  char sound_name[2][PAGENAME_LEN];
  char ai_sound_name[5][PAGENAME_LEN];
  char weapon_name[MAX_WBS_PER_OBJ][MAX_WB_GUN_WEAPONS][PAGENAME_LEN];
  char fire_sound_name[MAX_WBS_PER_OBJ][MAX_WB_FIRING_MASKS][PAGENAME_LEN];
  char anim_sound_name[NUM_MOVEMENT_CLASSES][NUM_ANIMS_PER_CLASS][PAGENAME_LEN];
  char death_spew_name[2][PAGENAME_LEN];
};

// The scratch page of the table tools: mng_AssignObjInfoToGenericPage fills it.
extern generic_page mng_generic_page;

// Clears a page to the page defaults (everything zero, names empty, no description; then the lod
// distances 75 and 120, respawn scalar 1, the physics' impact_dot_limit 1 and the AI tuning
// defaults). Does not free a description the page holds.
void mng_ClearGenericPage(generic_page* page);
// Reads a page body (after its head) of any version up to 27 into *page, cleared first, applying
// the rules that give older versions their values. Death entries past the fourth are read and
// dropped; the description is cut to 1023 characters. 1, or 0 when the page is cut short, of a
// version above 27 or of a type that is no object type (nothing is then owned by the page).
int mng_ReadNewGenericPage(CFILE* file, generic_page* page);
// Writes *page as a framed type-10 page, version 27. Raises cfile_error on failure.
void mng_WriteNewGenericPage(CFILE* file, const generic_page* page);
// The older tagged layout, kept for the table tools: the reader takes the file after the type
// byte, starts from the page defaults (a description already held is not freed), reads each
// handled record by the version of tag 4 (not by its length byte) and skips the others; at the end
// tag 2 a page below version 16 gets its tuning_b 0 from tuning_a 7 and the AI flag 0x2000000, and
// every referring name but the models' and the guns' that begins with "INVALID" is emptied. 1 at
// the end tag (the page then owns its description), 0 when the file ends first.
int mng_ReadGenericPage(CFILE* file, generic_page* page);
// Writes *page in the tagged layout (version 27). Raises cfile_error on failure.
void mng_WriteGenericPage(CFILE* file, const generic_page* page);
// The ammunition a powerup page older than version 25 gives, by the powerup's name.
void mng_SetPowerupAmmoDefault(generic_page* page);
// Takes an entry with the sub-records the page needs and assigns the page. The entry, or -1 when
// the table is full or the assign failed (the entry then stays in use under its name).
int mng_AddObjInfoFromPage(generic_page* page, CFILE* file);
// Fills entry `index` from the page: the entry gains the sub-records the page needs (those it has
// stay), takes over the page's description (freeing its own) and loads the models (a failed
// registration logs, leaves -1 and returns 0), sounds, death-spew kinds, gun weapons and animation
// sounds by name (failures logged and stored as 0). 1 on success.
int mng_AssignGenericPageToObjInfo(generic_page* page, int index, CFILE* file);
// Searches the table file being read, from byte position start (when above 0), then "extra.gam",
// for the generic page of that name. True with *page filled (and owning its description); false
// when there is none or the table file does not open ("Couldn't open table file to find
// generic!" logged).
bool mng_FindSpecificGenericPage(const char* name, generic_page* page, int start);
// The entry of a kind by name. A kind not in the table yet is loaded from its page, searched for in
// the table file being read after the page being read from `file` (or from the start when file is
// null). -1 when there is no page or the kind could not be made.
int mng_LoadGenericByName(const char* name, CFILE* file);
// Fills mng_generic_page from entry `index`, each handle turned back into its name.
void mng_AssignObjInfoToGenericPage(int index);
// One page of the main table (overlay 0: a kind of the same name stays) or "extra.gam" (overlay 1:
// it replaces the kind in its entry, the old models released).
void mng_LoadNetGenericPage(CFILE* file, int overlay);
// One page of the local table (replaces or adds, with a track lock) or of the add-on table being
// read (replaces or adds and is recorded in its list).
void mng_LoadLocalGenericPage(CFILE* file);
// Table-tool and add-on helpers of the page kind.
void mng_DiscardGenericPage(CFILE* file);
void mng_CopyGenericPage(CFILE* from, CFILE* to);
void mng_ReleaseGenericPage(const char* name, bool free_slot);
int mng_RestoreGenericPage(const char* name, const char* table_name, int position, int source);
bool mng_GenericPageReadable(CFILE* file);
