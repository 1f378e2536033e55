// Texture pages: the reader and writer of the page body by version, the search of the table files
// for a named texture page, the assignment of a page to a texture slot (image, alternate, sound,
// light flag, procedural state) and back, the loaders of the table files and add-on tables, and
// the load by name that other page kinds use.
#include "tables/texpage.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/vclip.h"
#include "platform/log.h"
#include "sound/sound_files.h"
#include "tables/addon.h"
#include "common/datacheck.h"
#include "tables/pages_local.h"
#include "tables/soundpage.h"

namespace {

// The loaders' page buffer and the table tools' one: each is 65 KB, too big for the stack of a
// nested load.
texture_page& loader_page() {
  static const std::unique_ptr<texture_page> page = std::make_unique<texture_page>();
  return *page;
}
texture_page& tools_page() {
  static const std::unique_ptr<texture_page> page = std::make_unique<texture_page>();
  return *page;
}

// The table file each texture's current page came from (a page_source), for undoing add-ons.
uint8_t g_page_source[MAX_TEXTURES];

// Bytes of one procedural element.
constexpr int TEXPAGE_ELEMENT = 8;

bool in_table(int n) { return n >= 0 && n < MAX_TEXTURES; }

// A page's name field as a terminated string (the field may fill all its bytes).
void page_name(const char* field, char out[TEXPAGE_NAME_LEN + 1]) {
  memcpy(out, field, TEXPAGE_NAME_LEN);
  out[TEXPAGE_NAME_LEN] = '\0';
}

// The page reader of the searches: reads a texture page into *page and gives its name.
std::function<const char*(CFILE*)> reader_into(texture_page* page) {
  return [page](CFILE* f) -> const char* { return mng_ReadNewTexturePage(f, page) ? page->tex.name : nullptr; };
}

int search(CFILE* file, const char* table_name, const char* name, texture_page* page) {
  return mng_SearchPages(file, table_name, PAGETYPE_TEXTURE, name, reader_into(page));
}

// Reads a page for a loader; logs and returns false when the page is cut short.
bool read_for_loader(CFILE* file, texture_page* page) {
  if (mng_ReadNewTexturePage(file, page)) return true;
  LOG_WARNING("Could not load texpage named %s!", page->tex.name);
  return false;
}

// Releases the image a texture holds (its own only: an alternate is another live texture).
void release_image_of(int n) {
  texture& t = Textures[n];
  if (t.flags & TXF_ANIMATED) {
    if (t.image >= 0) ReleaseVClip(t.image);
  } else if (t.image > 0) {
    bm_FreeBitmap(t.image);
  }
  t.image = 0;
}

// Takes a slot and assigns the page; *slot receives the slot even when the assignment failed.
int alloc_texture(const texture_page* page, CFILE* file, int* slot) {
  *slot = AllocateTextureSlot();
  if (*slot < 0) return -1;
  g_page_source[*slot] = static_cast<uint8_t>(mng_CurrentPageSource());
  return mng_AssignTexPageToTexture(page, *slot, file) ? *slot : -1;
}

void report_failed(const texture_page* page) {
  mng_ReportDataError("Cannot load texture <%s>, bitmap name <%s>\n", page->tex.name, page->image_name);
}

// The page body's fields in file order: for a procedural texture (flag 0x1000000) the palette, the
// effect values and the elements, the swing values from version 6; from version 7 the sound name,
// in versions 5 and 6 an old sound number the reader drops; from version 5 the extra factor.
template <class IO>
bool transfer_texture_page(IO& io, mng_rec<IO, texture_page>& page) {
  auto& t = page.tex;
  int16_t version = TEXTURE_PAGE_VERSION;
  io.i16(version);
  io.str(t.name, PAGENAME_LEN);
  io.str(page.image_name, sizeof page.image_name);
  io.str(page.alternate_name, sizeof page.alternate_name);
  io.f32(t.light_red);
  io.f32(t.light_green);
  io.f32(t.light_blue);
  io.f32(t.opacity);
  io.f32(t.cycle_time);
  io.f32(t.scroll_u_period);
  io.f32(t.scroll_v_period);
  io.f32(t.shine);
  io.u8(t.corona_kind);
  io.i32(t.misc_value);
  io.u32(t.flags);

  if (t.flags & TXF_PROCEDURAL) {
    for (int i = 0; i < PROC_PALETTE_SIZE - 1; i++) io.u16(page.palette[i]);
    io.u8(page.heat);
    io.u8(page.thickness);
    io.u8(page.water_light);
    io.f32(page.eval_interval);
    if (version >= 6) {
      io.f32(page.swing_time);
      io.u8(page.swing_level);
    }
    int16_t count = static_cast<int16_t>(std::clamp(page.element_count, 0, MAX_PROC_ELEMENTS));
    io.i16(count);
    int kept = count;
    if constexpr (IO::reading) {
      // A negative count reads none; a count the page cannot hold rejects the page; past 8000 the
      // elements are read and dropped, which keeps the fields after them in step.
      if (count > MAX_PROC_ELEMENTS) LOG_ERROR("Warning! Too many procedural elements!");
      kept = std::clamp<int>(count, 0, MAX_PROC_ELEMENTS);
      io.has(std::max<int>(count, 0) * TEXPAGE_ELEMENT);
    }
    for (int i = 0; i < kept && io.ok(); i++)
      for (auto* column : {page.element_kind, page.element_frequency, page.element_speed, page.element_size,
                           page.element_x1, page.element_y1, page.element_x2, page.element_y2})
        io.u8(column[i]);
    if constexpr (IO::reading) {
      io.skip((std::max<int>(count, 0) - kept) * TEXPAGE_ELEMENT);
      page.element_count = kept;
    }
  }

  if (version >= 7) {
    io.str(page.sound_name, sizeof page.sound_name);
  } else if (version >= 5) {
    int32_t old_sound = 0;  // the sound stays none
    io.i32(old_sound);
  }
  if (version >= 5) io.f32(t.extra_factor);
  if (!io.finish()) return false;

  if constexpr (IO::reading) {
    if ((t.flags & TXF_PROCEDURAL) && page.element_count == 0) t.flags &= ~TXF_PROCEDURAL;
    if (strncasecmp(page.alternate_name, "INVALID", 7) == 0) page.alternate_name[0] = '\0';
    t.in_use = 1;
  }
  return true;
}

}  // namespace

texture_page& mng_texture_page = tools_page();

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

int mng_ReadNewTexturePage(CFILE* file, texture_page* page) {
  mng_ClearTexturePage(page);
  mng_page_reader in(file);
  return transfer_texture_page(in, *page) ? 1 : 0;
}

void mng_WriteNewTexturePage(CFILE* file, const texture_page* page) {
  int length_pos = StartManagePage(file, PAGETYPE_TEXTURE);
  mng_page_writer out(file);
  transfer_texture_page(out, *page);
  EndManagePage(file, length_pos);
}

bool mng_FindSpecificTexPage(const char* name, texture_page* page, int offset) {
  const char* table_name;
  CFILE* file = mng_OpenSearchTable(&table_name);
  if (!file) {
    LOG_ERROR("Couldn't open table file to find texture!");
    return false;
  }
  // An offset into another file means nothing in "extra.gam": that search starts at its start.
  bool first_is_extra = strcasecmp(table_name, MNG_EXTRA_TABLE_NAME) == 0;
  if (offset > 0) cf_Seek(file, offset, SEEK_SET);
  int found = search(file, table_name, name, page);
  cf_Close(file);
  if (found) return true;
  CFILE* extra = cf_Open(MNG_EXTRA_TABLE_NAME, "rb");
  if (!extra) return false;
  if (first_is_extra && offset > 0) cf_Seek(extra, offset, SEEK_SET);
  found = search(extra, MNG_EXTRA_TABLE_NAME, name, page);
  cf_Close(extra);
  return found != 0;
}

int mng_AssignTexPageToTexture(const texture_page* page, int slot, CFILE* file) {
  if (!page || !in_table(slot) || !Textures[slot].in_use) return 0;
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
      // The slot's name is set above, so an alternate that names this texture back finds it.
      int broken = alternate[0] ? mng_LoadTextureByName(alternate, file) : -1;
      Textures[slot].broken_texture = broken >= 0 ? broken : 0;
    }
  }
  char sound[TEXPAGE_NAME_LEN + 1];
  page_name(page->sound_name, sound);
  int ambient = sound[0] ? mng_LoadSoundByName(sound, file) : -1;
  Textures[slot].ambient_sound = ambient;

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

int mng_AllocTextureForPage(const texture_page* page, CFILE* file) {
  int slot;
  return alloc_texture(page, file, &slot);
}

void mng_AssignTextureToTexPage(int n) {
  texture_page* page = &tools_page();
  mng_ClearTexturePage(page);
  if (!in_table(n) || !Textures[n].in_use) return;
  const texture& t = Textures[n];
  page->tex = t;
  page->tex.procedural = nullptr;
  if (t.flags & TXF_ANIMATED) {
    if (t.image >= 0 && t.image < MAX_VCLIPS && VClips[t.image].ref_count)
      mng_CopyPageName(page->image_name, sizeof page->image_name, VClips[t.image].name);
  } else if (t.image > 0 && t.image < MAX_BITMAPS && GameBitmaps[t.image].ref_count) {
    mng_CopyPageName(page->image_name, sizeof page->image_name, GameBitmaps[t.image].name);
  }
  if (t.broken_texture >= 0 && in_table(t.broken_texture) && Textures[t.broken_texture].in_use)
    mng_CopyPageName(page->alternate_name, sizeof page->alternate_name, Textures[t.broken_texture].name);
  if (t.ambient_sound >= 0 && t.ambient_sound < MAX_SOUNDS && Sounds[t.ambient_sound].used)
    mng_CopyPageName(page->sound_name, sizeof page->sound_name, Sounds[t.ambient_sound].name);
  if ((t.flags & TXF_PROCEDURAL) && t.procedural) {
    const texture_procedural& p = *t.procedural;
    memcpy(page->palette, p.palette, sizeof page->palette);
    page->heat = p.heat;
    page->thickness = p.light_shift;
    page->water_light = p.damp_low;
    page->eval_interval = p.eval_interval;
    page->swing_time = p.damp_period;
    page->swing_level = p.damp_high;
    int count = std::min<int>(p.element_count, MAX_PROC_ELEMENTS);
    page->element_count = count;
    for (int i = 0; i < count; i++) {
      const procedural_element& e = p.elements[i];
      page->element_kind[i] = e.kind;
      page->element_frequency[i] = e.frequency;
      page->element_speed[i] = e.speed;
      page->element_size[i] = e.size;
      page->element_x1[i] = e.x1;
      page->element_y1[i] = e.y1;
      page->element_x2[i] = e.x2;
      page->element_y2[i] = e.y2;
    }
  }
}

int mng_LoadTextureByName(const char* name, CFILE* file) {
  int n = FindTextureByName(name);
  if (n >= 0) return n;
  auto page = std::make_unique<texture_page>();
  if (!mng_FindSpecificTexPage(name, page.get(), file ? mng_PageEndOf(file) : 0)) return -1;
  if (!mng_AddonMayTake(page->image_name, page->tex.name)) return -1;
  int slot;
  n = alloc_texture(page.get(), file, &slot);
  if (n < 0) report_failed(page.get());
  if (mng_current_addon_table != -1 && slot >= 0)
    mng_PushAddonPage(PAGETYPE_TEXTURE, page->tex.name, ADDON_OVERLAY_NEW);
  return n;
}

void mng_LoadNetTexturePage(CFILE* file, int overlay) {
  texture_page& page = loader_page();
  if (!read_for_loader(file, &page)) return;
  int n = FindTextureByName(page.tex.name);
  if (n < 0) {
    int slot;
    alloc_texture(&page, file, &slot);  // a full table drops the page without a message
    return;
  }
  // Main table: the first page of a name wins. "extra.gam": it replaces the texture in its slot.
  if (!overlay) return;
  LOG_DEBUG("OVERLAYING TEXTURE %s", page.tex.name);
  release_image_of(n);
  mng_AssignTexPageToTexture(&page, n, nullptr);
  g_page_source[n] = static_cast<uint8_t>(mng_CurrentPageSource());
}

void mng_LoadLocalTexturePage(CFILE* file) {
  texture_page& page = loader_page();
  if (!read_for_loader(file, &page)) return;
  const char* name = page.tex.name;
  int n = FindTextureByName(name);
  if (n >= 0 && mng_current_addon_table != -1 &&
      mng_FindAddonPage(mng_current_addon_table, PAGETYPE_TEXTURE, name) != -1) {
    LOG_DEBUG("TexturePage: %s previously loaded", name);
    return;
  }
  if (!mng_AddonMayTake(page.image_name, name)) return;
  if (n >= 0) {
    int record_source = g_page_source[n];
    release_image_of(n);
    mng_AssignTexPageToTexture(&page, n, nullptr);
    g_page_source[n] = static_cast<uint8_t>(mng_CurrentPageSource());
    mng_RecordReplacingPage(PAGETYPE_TEXTURE, name, record_source);
    return;
  }
  int slot;
  if (alloc_texture(&page, file, &slot) < 0) report_failed(&page);
  mng_RecordNewPage(PAGETYPE_TEXTURE, name, slot);
}

void mng_DiscardTexturePage(CFILE* file) {
  auto scratch = std::make_unique<texture_page>();
  mng_ReadNewTexturePage(file, scratch.get());
}

void mng_CopyTexturePage(CFILE* from, CFILE* to) {
  texture_page& page = tools_page();
  if (mng_ReadNewTexturePage(from, &page)) mng_WriteNewTexturePage(to, &page);
}

bool mng_TexturePageReadable(CFILE* file) {
  auto scratch = std::make_unique<texture_page>();
  return mng_ReadNewTexturePage(file, scratch.get()) != 0;
}

void mng_ReleaseTexturePage(const char* name, bool free_slot) {
  int n = FindTextureByName(name);
  if (n <= 0) return;  // slot 0 is the table's own fallback texture
  release_image_of(n);
  if (free_slot) FreeTextureSlot(n);
}

int mng_RestoreTexturePage(const char* name, const char* table_name, int position, int source) {
  int n = FindTextureByName(name);
  if (n < 0) return 0;
  auto page = std::make_unique<texture_page>();
  if (!mng_SearchTableFile(table_name, position, PAGETYPE_TEXTURE, name, reader_into(page.get()))) return 0;
  // A texture whose image is missing is restored as it stood after start-up: in use, image 0.
  mng_AssignTexPageToTexture(page.get(), n, nullptr);
  g_page_source[n] = static_cast<uint8_t>(source);
  return 1;
}
