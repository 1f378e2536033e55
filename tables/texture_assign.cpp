// Assigning a texture page to a slot of the texture table.
#include "tables/texture_assign.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/log.h"
#include "tables/soundpage.h"

namespace {

// A page's name field as a terminated string (the field may fill all its bytes).
void page_name(const char* field, char out[TEXPAGE_NAME_LEN + 1]) {
  memcpy(out, field, TEXPAGE_NAME_LEN);
  out[TEXPAGE_NAME_LEN] = '\0';
}

}  // namespace

void mng_ClearTexturePage(texture_page* page) {
  memset(page, 0, sizeof(texture_page));
  page->heat = 200;
  page->thickness = 1;
  page->water_light = 4;
  page->swing_level = 8;
  texture& t = page->tex;
  t.image = 0;
  t.broken_texture = 0;
  t.shine = 0.5f;
  t.opacity = 1.0f;
  t.cycle_time = 1.0f;
  t.ambient_sound = -1;
  t.extra_factor = 1.0f;
  t.bumpmap = -1;
  t.in_use = 1;
}

int mng_AssignTexPageToTexture(const texture_page* page, int slot, CFILE* file) {
  if (!page || slot < 0 || slot >= MAX_TEXTURES || !Textures[slot].in_use) return 0;
  texture& tex = Textures[slot];
  FreeTextureProcedural(slot);
  // The copy would lose the slot's bump map handle: give it back first.
  ReleaseTextureBumpmap(slot);
  tex = page->tex;
  tex.name[TEXTURE_NAME_LEN - 1] = '\0';
  tex.procedural = nullptr;
  tex.bumpmap = -1;
  tex.in_use = 1;

  int size_class = TEXTURE_CLASS_128, mipped = 1;
  if (tex.flags & TXF_SIZE_64) {
    size_class = TEXTURE_CLASS_64;
  } else if (tex.flags & TXF_SIZE_32) {
    size_class = TEXTURE_CLASS_32;
  } else if (tex.flags & TXF_SIZE_256) {
    size_class = TEXTURE_CLASS_256;
    mipped = 0;
  }
  char image_name[TEXPAGE_NAME_LEN + 1];
  page_name(page->image_name, image_name);
  int image = LoadTextureImage(image_name, nullptr, size_class, mipped, 1);
  if (image < 0) {
    LOG_ERROR("Couldn't load bitmap '%s' in AssignTexPage...", image_name);
    tex.image = 0;
    return 0;
  }
  tex.image = image;

  if (tex.flags & TXF_BREAKABLE) {
    char alternate[TEXPAGE_NAME_LEN + 1];
    page_name(page->alternate_name, alternate);
    if (strcasecmp(alternate, tex.name) == 0) {
      tex.flags &= ~TXF_BREAKABLE;
      tex.broken_texture = -1;
    } else {
      // Loading a texture's page from the table file by name is the table loader's; a destroyed
      // form that is not loaded yet falls back to texture 0.
      int broken = FindTextureByName(alternate);
      tex.broken_texture = broken >= 0 ? broken : 0;
    }
  }
  // The sound is loaded by name; a sound page later in the table file is found from `file` on.
  char sound[TEXPAGE_NAME_LEN + 1];
  page_name(page->sound_name, sound);
  tex.ambient_sound = sound[0] ? mng_LoadSoundByName(sound, file) : -1;

  if (tex.light_red > 0.0f || tex.light_green > 0.0f || tex.light_blue > 0.0f)
    tex.flags |= TXF_EMITS_LIGHT;
  else
    tex.flags &= ~TXF_EMITS_LIGHT;

  if (tex.flags & TXF_PROCEDURAL) {
    int count = std::min(page->element_count, MAX_PROC_ELEMENTS);
    if (count <= 0) {
      tex.flags &= ~TXF_PROCEDURAL;
      return 1;
    }
    if (!AllocTextureProcedural(slot)) return 1;
    if (!AllocProceduralElementArray(slot, count)) {
      FreeTextureProcedural(slot);
      return 1;
    }
    texture_procedural& p = *tex.procedural;
    p.element_count = static_cast<uint16_t>(count);
    p.heat = page->heat;
    p.light_shift = page->thickness;
    p.damp_low = page->water_light;
    p.eval_interval = page->eval_interval;
    p.damp_period = page->swing_time;
    p.damp_high = page->swing_level;
    memcpy(p.palette, page->palette, sizeof page->palette);
    p.palette[PROC_PALETTE_SIZE - 1] = p.palette[PROC_PALETTE_SIZE - 2];
    for (int i = 0; i < count; i++) {
      procedural_element& e = p.elements[i];
      e.kind = page->element_kind[i];
      e.frequency = page->element_frequency[i];
      e.speed = page->element_speed[i];
      e.size = page->element_size[i];
      e.x1 = page->element_x1[i];
      e.y1 = page->element_y1[i];
      e.x2 = page->element_x2[i];
      e.y2 = page->element_y2[i];
    }
  }
  return 1;
}
