// Door pages: the reader and writer of the page body by version, the search of a table file for a
// named door page, the assignment of a page to a door entry (model registered for later loading,
// sounds by name) and the loaders of the table files and of add-on tables.
#include "tables/doorpage.h"

#include <cstdio>
#include <cstring>

#include "files/cfile.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "sound/sound_files.h"
#include "tables/addon.h"
#include "tables/pages_local.h"
#include "tables/soundpage.h"

door_page mng_door_page;

namespace {

constexpr const char* NO_MODEL_NAME = "INVALID IMAGE NAME";
constexpr const char* NO_SOUND_NAME = "INVALID SOUND NAME";

void copy_name(char* dest, size_t size, const char* text) {
  size_t n = strnlen(text, size - 1);
  memcpy(dest, text, n);
  dest[n] = 0;
}

bool in_table(int n) { return n >= 0 && n < MAX_DOORS; }

// Reads a page for a loader; logs and returns false when the page is cut short.
bool read_for_loader(CFILE* file, door_page* page) {
  if (mng_ReadNewDoorPage(file, page)) return true;
  LOG_ERROR("Could not load doorpage named %s!", page->door_struct.name);
  return false;
}

// Releases the model of a used entry that is about to be replaced or released.
void release_model_of(int n) {
  if (Doors[n].model_handle >= 0) FreePolyModel(Doors[n].model_handle);
  Doors[n].model_handle = -1;
}

// Makes an entry for a page; *entry receives the entry even when the assignment failed.
int alloc_door(const door_page* page, int* entry) {
  *entry = AllocDoor();
  if (*entry < 0) return -1;
  Doors[*entry].page_source = static_cast<uint8_t>(mng_CurrentPageSource());
  return mng_AssignDoorPageToDoor(page, *entry) ? *entry : -1;
}

// Tags of the older tagged layout.
enum : uint8_t {
  DOOR_TAG_NAME = 1,
  DOOR_TAG_END = 2,
  DOOR_TAG_MODEL = 3,
  DOOR_TAG_OPEN_TIME = 5,
  DOOR_TAG_CLOSE_TIME = 6,
  DOOR_TAG_WAIT_TIME = 7,
  DOOR_TAG_UNUSED = 8,
  DOOR_TAG_FLAGS = 9,
  DOOR_TAG_OPEN_SOUND = 10,
  DOOR_TAG_CLOSE_SOUND = 11,
};

void write_tag(CFILE* file, uint8_t tag, const void* data, int length) {
  cf_WriteUInt8(file, tag);
  cf_WriteUInt8(file, static_cast<uint8_t>(length));
  cf_WriteBytes(data, length, file);
}

// A name as the fixed 35 raw bytes of the tagged layout.
void write_raw_name(CFILE* file, uint8_t tag, const char* name) {
  char raw[PAGENAME_LEN] = {};
  copy_name(raw, sizeof raw, name);
  write_tag(file, tag, raw, PAGENAME_LEN);
}

void write_tagged_string(CFILE* file, uint8_t tag, const char* text) {
  write_tag(file, tag, text, static_cast<int>(strnlen(text, PAGENAME_LEN - 1)) + 1);
}

void write_tagged_float(CFILE* file, uint8_t tag, float value) {
  cf_WriteUInt8(file, tag);
  cf_WriteUInt8(file, 4);
  cf_WriteFloat32(file, value);
}

float float_of(const uint8_t* bytes, int length) {
  if (length < 4) return 0.0f;
  uint32_t bits = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

// The framed page body's fields in file order: hit points from version 3, the script name from
// version 2.
template <class IO>
bool transfer_door_page(IO& io, mng_rec<IO, door_page>& page) {
  auto& d = page.door_struct;
  int16_t version = DOOR_PAGE_VERSION;
  io.i16(version);
  io.str(d.name, sizeof d.name);
  io.str(page.image_name, sizeof page.image_name);
  io.f32(d.open_time);
  io.f32(d.close_time);
  io.f32(d.wait_time);
  io.u8(d.flags);
  if (version >= 3) io.i16(d.hit_points);
  io.str(page.open_sound_name, sizeof page.open_sound_name);
  io.str(page.close_sound_name, sizeof page.close_sound_name);
  if (version >= 2) io.str(d.script_name, sizeof d.script_name);
  return io.finish();
}

// Reads door pages from `file` until the one of that name, into *page.
int search(CFILE* file, const char* table_name, const char* name, door_page* page) {
  return mng_SearchPages(file, table_name, PAGETYPE_DOOR, name, [page](CFILE* f) -> const char* {
    return mng_ReadNewDoorPage(f, page) ? page->door_struct.name : nullptr;
  });
}

}  // namespace

int mng_ReadNewDoorPage(CFILE* file, door_page* page) {
  memset(page, 0, sizeof *page);
  door& d = page->door_struct;
  d.model_handle = d.open_sound = d.close_sound = -1;
  mng_page_reader in(file);
  if (!transfer_door_page(in, *page)) return 0;
  d.used = 1;
  return 1;
}

int mng_ReadDoorPage(CFILE* file, door_page* page) {
  memset(page, 0, sizeof *page);
  door& d = page->door_struct;
  d.model_handle = d.open_sound = d.close_sound = -1;
  copy_name(page->open_sound_name, sizeof page->open_sound_name, NO_SOUND_NAME);
  copy_name(page->close_sound_name, sizeof page->close_sound_name, NO_SOUND_NAME);
  for (;;) {
    if (mng_PageBytesLeft(file) < 2) return 0;
    uint8_t tag = cf_ReadUInt8(file);
    uint8_t length = cf_ReadUInt8(file);
    if (tag == DOOR_TAG_END) break;
    if (mng_PageBytesLeft(file) < length) return 0;
    uint8_t data[256] = {};
    if (length > 0 && cf_ReadBytes(data, length, file) != length) return 0;
    const char* text = reinterpret_cast<const char*>(data);  // NUL-terminated: data[255] stays 0
    switch (tag) {
      case DOOR_TAG_NAME: copy_name(d.name, sizeof d.name, text); break;
      case DOOR_TAG_MODEL: copy_name(page->image_name, sizeof page->image_name, text); break;
      case DOOR_TAG_OPEN_TIME: d.open_time = float_of(data, length); break;
      case DOOR_TAG_CLOSE_TIME: d.close_time = float_of(data, length); break;
      case DOOR_TAG_WAIT_TIME: d.wait_time = float_of(data, length); break;
      case DOOR_TAG_UNUSED: break;
      case DOOR_TAG_FLAGS: d.flags = data[0]; break;
      case DOOR_TAG_OPEN_SOUND: copy_name(page->open_sound_name, sizeof page->open_sound_name, text); break;
      case DOOR_TAG_CLOSE_SOUND: copy_name(page->close_sound_name, sizeof page->close_sound_name, text); break;
      default: return 0;  // an unknown record: skipped by its length, the page rejected
    }
  }
  d.used = 1;
  return 1;
}

void mng_WriteDoorPage(CFILE* file, const door_page* page) {
  const door& d = page->door_struct;
  cf_WriteUInt8(file, PAGETYPE_DOOR);
  write_raw_name(file, DOOR_TAG_NAME, d.name);
  write_raw_name(file, DOOR_TAG_MODEL, page->image_name);
  write_tagged_float(file, DOOR_TAG_OPEN_TIME, d.open_time);
  write_tagged_float(file, DOOR_TAG_CLOSE_TIME, d.close_time);
  write_tagged_float(file, DOOR_TAG_WAIT_TIME, d.wait_time);
  write_tagged_string(file, DOOR_TAG_UNUSED, "");
  write_tag(file, DOOR_TAG_FLAGS, &d.flags, 1);
  write_tagged_string(file, DOOR_TAG_OPEN_SOUND, page->open_sound_name);
  write_tagged_string(file, DOOR_TAG_CLOSE_SOUND, page->close_sound_name);
  cf_WriteUInt8(file, DOOR_TAG_END);
  cf_WriteUInt8(file, 0);
}

void mng_WriteNewDoorPage(CFILE* file, const door_page* page) {
  int length_pos = StartManagePage(file, PAGETYPE_DOOR);
  mng_page_writer out(file);
  transfer_door_page(out, *page);
  EndManagePage(file, length_pos);
}

bool mng_FindSpecificDoorPage(const char* name, int start) {
  const char* table_name;
  CFILE* file = mng_OpenSearchTable(&table_name);
  if (!file) {
    LOG_ERROR("Couldn't open table file to find door!");
    return false;
  }
  if (start > 0) cf_Seek(file, start, SEEK_SET);
  int found = search(file, table_name, name, &mng_door_page);
  cf_Close(file);
  return found != 0;
}

int mng_AssignDoorPageToDoor(const door_page* page, int n) {
  if (!in_table(n)) return 0;
  const door& from = page->door_struct;
  door& d = Doors[n];
  copy_name(d.name, sizeof d.name, from.name);
  d.used = 1;
  d.flags = from.flags;
  d.hit_points = from.hit_points;
  d.open_time = from.open_time;
  d.close_time = from.close_time;
  d.wait_time = from.wait_time;
  copy_name(d.script_name, sizeof d.script_name, from.script_name);
  // Deferred: the file is opened when the model is first needed, so a missing model file does not
  // stop the door from loading.
  int model = LoadPolyModel(page->image_name, 1);
  d.open_sound = mng_LoadSoundByName(page->open_sound_name, nullptr);
  d.close_sound = mng_LoadSoundByName(page->close_sound_name, nullptr);
  d.model_handle = model;
  if (model >= 0) return 1;
  LOG_ERROR("Couldn't load file '%s' in AssignDoorPage...", page->image_name);
  return 0;
}

int mng_AllocDoorForPage(const door_page* page) {
  int entry;
  return alloc_door(page, &entry);
}

void mng_AssignDoorToDoorPage(int n) {
  door_page* page = &mng_door_page;
  memset(page, 0, sizeof *page);
  if (!in_table(n)) return;
  const door& d = Doors[n];
  page->door_struct = d;
  int m = d.model_handle;
  copy_name(page->image_name, sizeof page->image_name,
            m >= 0 && m < MAX_POLY_MODELS && Poly_models[m].used ? Poly_models[m].name : NO_MODEL_NAME);
  auto sound_name = [](int s) { return s >= 0 && s < MAX_SOUNDS && Sounds[s].used ? Sounds[s].name : NO_SOUND_NAME; };
  copy_name(page->open_sound_name, sizeof page->open_sound_name, sound_name(d.open_sound));
  copy_name(page->close_sound_name, sizeof page->close_sound_name, sound_name(d.close_sound));
}

void mng_LoadNetDoorPage(CFILE* file, int overlay) {
  door_page page;
  if (!read_for_loader(file, &page)) return;
  int n = FindDoorByName(page.door_struct.name);
  if (n < 0) {
    mng_AllocDoorForPage(&page);  // a full table drops the page without a message
    return;
  }
  // Main table: the first page of a name wins. "extra.gam": it replaces the entry.
  if (!overlay) return;
  LOG_DEBUG("OVERLAYING DOOR %s", page.door_struct.name);
  release_model_of(n);
  mng_AssignDoorPageToDoor(&page, n);
  Doors[n].page_source = static_cast<uint8_t>(mng_CurrentPageSource());
}

void mng_LoadLocalDoorPage(CFILE* file) {
  door_page page;
  if (!read_for_loader(file, &page)) return;
  const char* name = page.door_struct.name;
  int n = FindDoorByName(name);
  if (n >= 0 && mng_current_addon_table != -1 &&
      mng_FindAddonPage(mng_current_addon_table, PAGETYPE_DOOR, name) != -1) {
    LOG_DEBUG("DoorPage: %s previously loaded", name);
    return;
  }
  if (!mng_AddonMayTake(page.image_name, page.door_struct.name)) return;
  if (n >= 0) {
    int record_source = Doors[n].page_source;
    release_model_of(n);
    mng_AssignDoorPageToDoor(&page, n);
    Doors[n].page_source = static_cast<uint8_t>(mng_CurrentPageSource());
    mng_RecordReplacingPage(PAGETYPE_DOOR, name, record_source);
    return;
  }
  int entry;
  alloc_door(&page, &entry);
  mng_RecordNewPage(PAGETYPE_DOOR, name, entry);
}

void mng_DiscardDoorPage(CFILE* file) {
  door_page scratch;
  mng_ReadNewDoorPage(file, &scratch);
}

void mng_CopyDoorPage(CFILE* from, CFILE* to) {
  if (mng_ReadNewDoorPage(from, &mng_door_page)) mng_WriteNewDoorPage(to, &mng_door_page);
}

bool mng_DoorPageReadable(CFILE* file) {
  door_page scratch;
  return mng_ReadNewDoorPage(file, &scratch) != 0;
}

void mng_ReleaseDoorPage(const char* name, bool free_slot) {
  int n = FindDoorByName(name);
  if (n < 0) return;
  release_model_of(n);
  if (free_slot) FreeDoor(n);
}

int mng_RestoreDoorPage(const char* name, const char* table_name, int position, int source) {
  int n = FindDoorByName(name);
  if (n < 0) return 0;
  CFILE* file = cf_Open(table_name, "rb");
  if (!file) return 0;
  if (position > 0) cf_Seek(file, position, SEEK_SET);
  door_page page;
  int found = search(file, table_name, name, &page);
  cf_Close(file);
  if (!found) return 0;
  // A door whose model got no slot is restored as it stood after start-up: in use, without model.
  mng_AssignDoorPageToDoor(&page, n);
  Doors[n].page_source = static_cast<uint8_t>(source);
  return 1;
}
