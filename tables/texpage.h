// Texture pages (type 1): each defines one game texture of the texture table (files/texture.h):
// its image or animation, light colour, opacity, animation and sliding rates, alternate texture,
// sound and, for procedural textures, the palette and elements of a fire or water effect. Other
// page kinds get a texture by name through mng_LoadTextureByName.
#pragma once

#include <cstdint>

#include "files/procedural.h"
#include "files/texture.h"
#include "tables/manage.h"

struct CFILE;

constexpr int TEXPAGE_NAME_LEN = PAGENAME_LEN;  // bytes of the page's name fields
// The version the page writer writes; every version from 1 up is read.
constexpr int16_t TEXTURE_PAGE_VERSION = 7;

struct texture_page {
  char image_name[TEXPAGE_NAME_LEN];      // bitmap or animation ("baf", "ifl", "abm") file
  char alternate_name[TEXPAGE_NAME_LEN];  // texture a breakable face turns into; empty none
  char sound_name[TEXPAGE_NAME_LEN];      // sound the faces play; empty none
  texture tex;                            // the record as it will stand in the table
  int32_t element_count;                  // procedural elements, at most 8000
  uint8_t heat;                           // fire: heat (200)
  uint8_t thickness;                      // water: light shift (1)
  uint8_t water_light;                    // water: damping low (4)
  uint8_t swing_level;                    // water: damping high (8)
  float eval_interval;                    // seconds between evaluations
  float swing_time;                       // water: damping period; 0 none
  // The elements, one column per element byte.
  uint8_t element_kind[MAX_PROC_ELEMENTS], element_frequency[MAX_PROC_ELEMENTS], element_speed[MAX_PROC_ELEMENTS],
      element_size[MAX_PROC_ELEMENTS], element_x1[MAX_PROC_ELEMENTS], element_y1[MAX_PROC_ELEMENTS],
      element_x2[MAX_PROC_ELEMENTS], element_y2[MAX_PROC_ELEMENTS];
  uint16_t palette[PROC_PALETTE_SIZE];  // the file holds entries 0-254
};

// The page buffer of the table tools: mng_AssignTextureToTexPage fills it.
extern texture_page& mng_texture_page;

// Sets a page to its defaults: empty names, no elements, the procedural defaults above, and a
// record with opacity and cycle time 1.0, shine 0.5, extra factor 1.0, no sound, no bump map.
void mng_ClearTexturePage(texture_page* page);
// Reads a page body (after its head) into *page, cleared first, by the page's version, and marks
// it used. More than 8000 elements log "Warning! Too many procedural elements!" and the rest are
// read and dropped; a negative count reads none. A procedural page without elements loses its
// procedural flag; an alternate name beginning with "INVALID" becomes empty. 1, or 0 when the
// page is cut short.
int mng_ReadNewTexturePage(CFILE* file, texture_page* page);
// Writes *page as a framed type-1 page, version 7. Raises cfile_error on failure.
void mng_WriteNewTexturePage(CFILE* file, const texture_page* page);
// The older tagged layout, kept for the table tools (no sound, sound value or water swing): the
// reader takes the file after the type byte, starts from the page defaults, skips unknown records,
// and at the end tag 3 sets the blended flag by the opacity (below 0.9999), counts the elements
// (clearing the procedural flag when there are none) and empties an "INVALID" alternate name. 1 at
// the end tag, 0 when the file ends first.
int mng_ReadTexturePage(CFILE* file, texture_page* page);
// Writes *page in the tagged layout. Raises cfile_error on failure.
void mng_WriteTexturePage(CFILE* file, const texture_page* page);
// Searches the table file being read for the texture page of that name (case ignored), from
// byte position `offset` on when it is non-zero, then "extra.gam" (from its start, or from
// `offset` when "extra.gam" was the first file searched). True with *page filled.
bool mng_FindSpecificTexPage(const char* name, texture_page* page, int offset);

// Fills texture slot `slot` (in use) from the page: copies the record, loads the image deferred at
// the class its size flags give (64, 32, 256 without mip levels, else 128), loads the alternate
// texture by name (0 when it cannot; an alternate of the texture's own name clears TXF_BREAKABLE),
// loads the named sound by name (-1 for none), sets TXF_EMITS_LIGHT by the light colour and makes
// the procedural state. Returns 1; 0 for a bad slot, or when the image does not load
// ("Couldn't load bitmap '%s' in AssignTexPage..." logged, image 0). `file` is the table file being
// read, or null; loads by name search it after the page being read.
int mng_AssignTexPageToTexture(const texture_page* page, int slot, CFILE* file);
// Takes a free texture slot and assigns the page to it. The slot, or -1 when none is free or the
// assignment failed (the slot then stays in use).
int mng_AllocTextureForPage(const texture_page* page, CFILE* file);
// Fills mng_texture_page from slot n for the table tools: the record, the image's file name, the
// alternate's and the sound's names (empty for none) and the procedural values.
void mng_AssignTextureToTexPage(int n);
// The slot of a texture by name. A texture not in the table yet is loaded from its page, searched
// for in the table file being read after the page being read from `file` (or from the start when
// file is null). -1 when there is no page or the texture could not be made (a data error
// "Cannot load texture <%s>, bitmap name <%s>\n").
int mng_LoadTextureByName(const char* name, CFILE* file);
// One page of the main table (overlay 0: a texture of the same name stays) or "extra.gam"
// (overlay 1: it is replaced in its slot, its old image released).
void mng_LoadNetTexturePage(CFILE* file, int overlay);
// One page of the local table (replaces or adds, with a track lock) or of the add-on table being
// read (replaces or adds and is recorded in that table's list).
void mng_LoadLocalTexturePage(CFILE* file);
// Table-tool and add-on helpers of the page kind.
void mng_DiscardTexturePage(CFILE* file);
void mng_CopyTexturePage(CFILE* from, CFILE* to);
void mng_ReleaseTexturePage(const char* name, bool free_slot);
int mng_RestoreTexturePage(const char* name, const char* table_name, int position, int source);
bool mng_TexturePageReadable(CFILE* file);
