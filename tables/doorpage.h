// Door pages (type 5): each defines one door kind of the door table (world/door_table.h): its
// name, polygon model, opening, closing and waiting times, flags, hit points, sounds and script.
#pragma once

#include <cstdint>

#include "tables/manage.h"
#include "world/door_table.h"

struct CFILE;

// The version the page writer writes. Version 1 pages have no hit points and no script name,
// version 2 pages no hit points.
constexpr int16_t DOOR_PAGE_VERSION = 3;

// A door page in memory: the door as it will stand in the table, and the names the page refers to.
struct door_page {
  door door_struct;
  char image_name[PAGENAME_LEN];       // the model file
  char open_sound_name[PAGENAME_LEN];  // "" or a sound page's name
  char close_sound_name[PAGENAME_LEN];
};

// The page buffer of the table tools and of the door-page search.
extern door_page mng_door_page;

// Reads a page body (after its head) into *page, cleared first, by the page's version, and marks
// it used. 1, or 0 when the page is cut short.
int mng_ReadNewDoorPage(CFILE* file, door_page* page);
// Writes *page as a framed type-5 page, version 3. Raises cfile_error on failure.
void mng_WriteNewDoorPage(CFILE* file, const door_page* page);
// The older tagged layout (type byte, then tag, length and data records up to the end tag; no hit
// points, no script name), kept for the table tools. The reader takes the file after the type
// byte; 1 at the end tag, 0 at an unknown tag (its record skipped) or when the file ends first.
int mng_ReadDoorPage(CFILE* file, door_page* page);
// Writes *page in the tagged layout. Raises cfile_error on failure.
void mng_WriteDoorPage(CFILE* file, const door_page* page);
// Searches the table file being read, from byte position start on, for the door page of that name
// (case ignored), reading every door page met into mng_door_page. True when it holds the match;
// false when there is none or the file does not open.
bool mng_FindSpecificDoorPage(const char* name, int start);
// Copies the page's values into door entry n, registers its model for loading when first needed
// and looks its sounds up by name (-1 for a sound without a page). 1; 0 when the model got no slot
// (model_handle -1, logged) or n is outside the table.
int mng_AssignDoorPageToDoor(const door_page* page, int n);
// Takes the first free door entry and assigns the page. The entry, or -1 when none is free or the
// assignment failed (the entry then stays in use).
int mng_AllocDoorForPage(const door_page* page);
// Fills mng_door_page from entry n for the table tools: the model's name ("INVALID IMAGE NAME"
// without a model) and the sounds' names ("INVALID SOUND NAME" without a sound).
void mng_AssignDoorToDoorPage(int n);
// One page of the main table (overlay 0: an entry of the same name stays) or "extra.gam"
// (overlay 1: it is replaced in its slot, its old model released).
void mng_LoadNetDoorPage(CFILE* file, int overlay);
// One page of the local table (replaces or adds, with a track lock) or of the add-on table being
// read (replaces or adds and is recorded in that table's list).
void mng_LoadLocalDoorPage(CFILE* file);
// Table-tool and add-on helpers of the page kind.
void mng_DiscardDoorPage(CFILE* file);
void mng_CopyDoorPage(CFILE* from, CFILE* to);
void mng_ReleaseDoorPage(const char* name, bool free_slot);
int mng_RestoreDoorPage(const char* name, const char* table_name, int position, int source);
bool mng_DoorPageReadable(CFILE* file);
