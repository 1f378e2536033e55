// Megacell pages: the reader and writer of the page body, the search of a table file for a named
// megacell page, the filling of a megacell from a page (textures loaded by name) and back, and the
// loaders of the table files and add-on tables.
#include "tables/megapage.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "files/cfile.h"
#include "files/texture.h"
#include "platform/log.h"
#include "common/datacheck.h"
#include "tables/pages_local.h"
#include "tables/texpage.h"

megacell_page mng_megacell_page;

namespace {

bool in_table(int n) { return n >= 0 && n < MAX_MEGACELLS; }

bool read_for_loader(CFILE* file, megacell_page* page) {
  if (mng_ReadNewMegacellPage(file, page)) return true;
  LOG_ERROR("Could not load megacellpage named %s!", page->megacell_struct.name);
  return false;
}

// A cell's texture: 0 for none or for a texture that cannot be found or loaded.
int16_t cell_texture(const char* name) {
  if (!name[0] || strcasecmp(name, MEGACELL_NO_TEXTURE) == 0) return 0;
  int t = mng_LoadTextureByName(name, nullptr);
  return static_cast<int16_t>(t > 0 ? t : 0);
}

// The page body's fields in file order; every version reads alike. A reader cuts a size above
// 8 x 8 to 8 (the table holds no more cells) and reports it.
template <class IO>
bool transfer_megacell_page(IO& io, mng_rec<IO, megacell_page>& page) {
  auto& m = page.megacell_struct;
  int16_t version = MEGACELL_PAGE_VERSION;
  io.i16(version);
  io.str(m.name, sizeof m.name);
  for (auto& cell : page.texture_names) io.str(cell, PAGENAME_LEN);
  io.u8(m.width);
  io.u8(m.height);
  if constexpr (IO::reading) {
    if (io.ok() && (m.width > MAX_MEGACELL_WIDTH || m.height > MAX_MEGACELL_HEIGHT)) {
      LOG_ERROR("Megacell %s is %d x %d cells; it is cut to 8 x 8.", m.name, m.width, m.height);
      mng_ReportDataError("Megacell <%s> is %d x %d cells, more than 8 x 8\n", m.name, m.width, m.height);
      m.width = std::min<uint8_t>(m.width, MAX_MEGACELL_WIDTH);
      m.height = std::min<uint8_t>(m.height, MAX_MEGACELL_HEIGHT);
    }
  }
  return io.finish();
}

}  // namespace

int mng_ReadNewMegacellPage(CFILE* file, megacell_page* page) {
  memset(page, 0, sizeof *page);
  mng_page_reader in(file);
  if (!transfer_megacell_page(in, *page)) return 0;
  page->megacell_struct.used = 1;
  return 1;
}

void mng_WriteNewMegacellPage(CFILE* file, const megacell_page* page) {
  int length_pos = StartManagePage(file, PAGETYPE_MEGACELL);
  mng_page_writer out(file);
  transfer_megacell_page(out, *page);
  EndManagePage(file, length_pos);
}

int mng_FindSpecificMegacellPage(const char* name, megacell_page* page, int local) {
  const char* table_name = local ? mng_local_table_filename : mng_table_filename;
  CFILE* file = cf_Open(table_name, "rb");
  if (!file) {
    LOG_ERROR("Couldn't open table file to find megacell!");
    return 0;
  }
  int found = mng_SearchPages(file, table_name, PAGETYPE_MEGACELL, name, [page](CFILE* f) -> const char* {
    return mng_ReadNewMegacellPage(f, page) ? page->megacell_struct.name : nullptr;
  });
  cf_Close(file);
  return found;
}

int mng_AssignMegacellPageToMegacell(const megacell_page* page, int n) {
  if (!in_table(n)) return 0;
  megacell& m = Megacells[n];
  m = page->megacell_struct;
  mng_CopyPageName(m.name, sizeof m.name, page->megacell_struct.name);
  for (int i = 0; i < MEGACELL_CELLS; i++) {
    char cell[PAGENAME_LEN];
    mng_CopyPageName(cell, sizeof cell, page->texture_names[i]);
    Megacells[n].textures[i] = cell_texture(cell);
  }
  return 1;
}

int mng_AllocMegacellForPage(const megacell_page* page) {
  int n = AllocMegacell();
  if (n < 0) return -1;
  mng_AssignMegacellPageToMegacell(page, n);
  return n;
}

void mng_AssignMegacellToMegacellPage(int n) {
  megacell_page* page = &mng_megacell_page;
  memset(page, 0, sizeof *page);
  if (!in_table(n)) return;
  page->megacell_struct = Megacells[n];
  for (int i = 0; i < MEGACELL_CELLS; i++) {
    int t = Megacells[n].textures[i];
    const char* name = t > 0 && t < MAX_TEXTURES && Textures[t].in_use ? Textures[t].name : MEGACELL_NO_TEXTURE;
    mng_CopyPageName(page->texture_names[i], PAGENAME_LEN, name);
  }
}

void mng_LoadNetMegacellPage(CFILE* file, int /*overlay*/) {
  megacell_page page;
  if (!read_for_loader(file, &page)) return;
  mng_AllocMegacellForPage(&page);  // a full table drops the page without a message
}

void mng_LoadLocalMegacellPage(CFILE* file) {
  megacell_page page;
  if (!read_for_loader(file, &page)) return;
  int n = FindMegacellByName(page.megacell_struct.name);
  if (n >= 0)
    mng_AssignMegacellPageToMegacell(&page, n);
  else
    mng_AllocMegacellForPage(&page);
  if (mng_current_addon_table == -1) mng_AllocTrackLock(page.megacell_struct.name, PAGETYPE_MEGACELL);
}

void mng_DiscardMegacellPage(CFILE* file) {
  megacell_page scratch;
  mng_ReadNewMegacellPage(file, &scratch);
}

void mng_CopyMegacellPage(CFILE* from, CFILE* to) {
  if (mng_ReadNewMegacellPage(from, &mng_megacell_page)) mng_WriteNewMegacellPage(to, &mng_megacell_page);
}

bool mng_MegacellPageReadable(CFILE* file) {
  megacell_page scratch;
  return mng_ReadNewMegacellPage(file, &scratch) != 0;
}
