// The texture page as the table-file loader leaves it in memory, and its assignment to a slot of
// the texture table (files/texture.h): the record is copied, the image or animation loaded at the
// page's size class, the destroyed form, light flag and procedural state set up.
#pragma once

#include <cstdint>

#include "files/procedural.h"
#include "files/texture.h"

struct CFILE;

constexpr int TEXPAGE_NAME_LEN = 35;  // bytes of the page's name fields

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

// Sets a page to its defaults: empty names, no elements, the procedural defaults above, and a
// record with opacity and cycle time 1.0, shine 0.5, extra factor 1.0, no sound, no bump map.
void mng_ClearTexturePage(texture_page* page);

// Fills texture slot `slot` (in use) from the page: copies the record, loads the image deferred at
// the class its size flags give (64, 32, 256 without mip levels, else 128), resolves the destroyed
// form among loaded textures (0 when none has its name), loads the named sound by name (-1 for
// none; pages later in `file` are searched), sets TXF_EMITS_LIGHT by the light colour and makes
// the procedural state. Returns 1; 0 for a bad slot, or when the image does not load
// ("Couldn't load bitmap '%s' in AssignTexPage..." logged, image 0). `file` is the table file being
// read, or null.
int mng_AssignTexPageToTexture(const texture_page* page, int slot, CFILE* file);
