// The pilot-picture database. Lookups read records straight from the index file kept open; the
// tables in memory only say where to start reading.
#include "menus/ppics.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/hog2.h"
#include "platform/ddio_file.h"
#include "platform/game_globals.h"
#include "platform/log.h"

namespace {

constexpr const char* PPIC_ARCHIVE = "PPics.Hog";
constexpr const char* PPIC_INDEX = "PPics.idx";
constexpr int PPIC_MAX_RECORDS = 65535;
// Characters of a pilot name the lookups keep.
constexpr int PPIC_NAME_CHARS = 19;
constexpr int PPIC_INITIALS = 27;

struct ppic_entry {
  int32_t offset;
  uint16_t id;
};

// One record as read from the index. usable is false for a record whose file name is not a bare
// name: such a record is never offered.
struct ppic_record {
  char name[PPIC_NAME_CHARS + 1] = {};
  int name_length = 0;
  uint16_t id = 0;
  char file[256] = {};
  bool usable = false;
};

bool Ppic_open = false;
int Ppic_library = 0;
CFILE* Ppic_index = nullptr;
std::vector<ppic_entry> Ppic_records;
std::vector<uint16_t> Ppic_id_order;
int32_t Ppic_initials[PPIC_INITIALS];
std::string Ppic_search_name;
int32_t Ppic_search_offset = -1;
// Where the counted records end: bytes after them are not records.
int32_t Ppic_end = 0;

int InitialSlot(const char* name) {
  int c = static_cast<unsigned char>(name[0]);
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return 26;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The sought name cut as the records' names are.
std::string CutName(const char* name) {
  std::string s = name ? name : "";
  if (s.size() > PPIC_NAME_CHARS) s.resize(PPIC_NAME_CHARS);
  return s;
}

bool BareFileName(const char* file) { return cf_IsSafeRelativePath(file) && !strchr(file, '/') && !strchr(file, '\\'); }

// Reads the record at the index's position; false (position unspecified) when the index ends
// inside it.
bool ReadRecord(CFILE* f, ppic_record* r) {
  uint8_t len = 0;
  if (cf_ReadBytes(&len, 1, f) != 1) return false;
  char name[256] = {};
  if (len && cf_ReadBytes(name, len, f) != len) return false;
  r->name_length = len;
  memcpy(r->name, name, std::min<int>(len, PPIC_NAME_CHARS));
  r->name[std::min<int>(len, PPIC_NAME_CHARS)] = '\0';
  uint8_t idb[2];
  if (cf_ReadBytes(idb, 2, f) != 2) return false;
  r->id = static_cast<uint16_t>(idb[0] | idb[1] << 8);
  uint8_t flen = 0;
  if (cf_ReadBytes(&flen, 1, f) != 1) return false;
  memset(r->file, 0, sizeof r->file);
  if (flen && cf_ReadBytes(r->file, flen, f) != flen) return false;
  r->usable = BareFileName(r->file);
  return true;
}

// Reads the next record that may be offered, skipping the others; false at the end.
bool ReadUsableRecord(CFILE* f, ppic_record* r) {
  while (cf_Tell(f) < Ppic_end) {
    if (!ReadRecord(f, r)) return false;
    if (r->usable) return true;
  }
  return false;
}

void FreeTables() {
  std::fill(std::begin(Ppic_initials), std::end(Ppic_initials), -1);
  Ppic_records = {};
  Ppic_id_order = {};
  Ppic_end = 0;
}

bool BuildDatabases() {
  cf_Rewind(Ppic_index);
  int32_t count = -1;
  uint8_t cb[4];
  if (cf_ReadBytes(cb, 4, Ppic_index) == 4)
    count = static_cast<int32_t>(cb[0] | cb[1] << 8 | cb[2] << 16 | static_cast<uint32_t>(cb[3]) << 24);
  if (count < 0 || count > PPIC_MAX_RECORDS) {
    LOG_FATAL("PPIC: Invalid number of pilot pictures (%d)", count);
    FreeTables();
    cf_Rewind(Ppic_index);
    return false;
  }
  FreeTables();
  Ppic_records.reserve(count);
  for (int i = 0; i < count; i++) {
    int32_t offset = cf_Tell(Ppic_index);
    ppic_record r;
    if (!ReadRecord(Ppic_index, &r)) {
      // An index that ends before its count is damaged: nothing of it is trusted.
      LOG_WARNING("PPIC: Index ends inside record %d", i);
      FreeTables();
      cf_Rewind(Ppic_index);
      return false;
    }
    if (r.name_length > PPIC_NAME_CHARS) LOG_DEBUG("PPIC: Too big: (%s)%d %d", r.name, i, r.name_length);
    if (!r.usable) {
      LOG_WARNING("PPIC: Skipping picture %u of %s: '%s' is not a bare file name", r.id, r.name, r.file);
      continue;
    }
    Ppic_records.push_back({offset, r.id});
    int slot = InitialSlot(r.name);
    if (Ppic_initials[slot] == -1) Ppic_initials[slot] = offset;
  }
  Ppic_end = cf_Tell(Ppic_index);
  Ppic_id_order.resize(Ppic_records.size());
  for (size_t i = 0; i < Ppic_id_order.size(); i++) Ppic_id_order[i] = static_cast<uint16_t>(i);
  // Largest id first; equal ids keep their file order.
  std::stable_sort(Ppic_id_order.begin(), Ppic_id_order.end(),
                   [](uint16_t a, uint16_t b) { return Ppic_records[a].id > Ppic_records[b].id; });
  cf_Rewind(Ppic_index);
  return true;
}

// Offset of the first record of the name; the index is left there. -1 when there is none.
int32_t FindNameOffset(const std::string& name) {
  if (name.empty()) return -1;
  int slot = InitialSlot(name.c_str());
  int32_t start = Ppic_initials[slot];
  if (start == -1) return -1;
  cf_Seek(Ppic_index, start, SEEK_SET);
  ppic_record r;
  for (;;) {
    int32_t offset = cf_Tell(Ppic_index);
    if (offset >= Ppic_end || !ReadRecord(Ppic_index, &r)) return -1;
    if (!r.usable) continue;
    if (strcasecmp(r.name, name.c_str()) == 0) {
      cf_Seek(Ppic_index, offset, SEEK_SET);
      return offset;
    }
    if (strcasecmp(r.name, name.c_str()) > 0) return -1;
    if (slot == 25 && !IsLetter(r.name[0])) return -1;
  }
}

// Position in the id order of a record with that id; -1 when none.
int FindIdIndex(uint16_t id) {
  int low = 0;
  int high = static_cast<int>(Ppic_id_order.size()) - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    uint16_t mid_id = Ppic_records[Ppic_id_order[middle]].id;
    if (mid_id == id) return Ppic_id_order[middle];
    // Descending order: a larger id lies to the left.
    if (id > mid_id)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return -1;
}

int32_t FindIdOffset(uint16_t id) {
  int n = FindIdIndex(id);
  return n < 0 ? -1 : Ppic_records[n].offset;
}

// Reads the record of that id, keeping the index position; false when there is none.
bool ReadRecordOfId(uint16_t id, ppic_record* r) {
  if (!Ppic_open) return false;
  int32_t offset = FindIdOffset(id);
  if (offset < 0) return false;
  int32_t kept = cf_Tell(Ppic_index);
  cf_Seek(Ppic_index, offset, SEEK_SET);
  bool ok = ReadRecord(Ppic_index, r);
  cf_Seek(Ppic_index, kept, SEEK_SET);
  return ok;
}

}  // namespace

bool PPic_InitDatabase() {
  if (Ppic_open) {
    LOG_DEBUG("PPIC: InitDatabase already called");
    return true;
  }
  char path[DDIO_MAX_PATH];
  if (!ddio_JoinPath(path, sizeof path, Base_directory, PPIC_ARCHIVE, nullptr)) path[0] = '\0';
  // A mission may leave the pictures out: pilots then have none, which is no fault.
  struct stat st;
  if (!path[0] || stat(path, &st) != 0) {
    LOG_INFO("PPIC: Error opening %s database: there is none; pilots have no pictures.", PPIC_ARCHIVE);
    return false;
  }
  Ppic_library = cf_MountLibrary(path);
  if (!Ppic_library) {
    LOG_WARNING("PPIC: Error opening %s database", PPIC_ARCHIVE);
    return false;
  }
  // The index is taken from this archive only: a stray file of that name elsewhere in the search
  // order must not describe the archive's pictures.
  Ppic_index = cf_OpenFileInLibrary(PPIC_INDEX, Ppic_library);
  if (!Ppic_index) {
    LOG_WARNING("PPIC: Error opening database index '%s'", PPIC_INDEX);
    cf_UnmountLibrary(Ppic_library);
    Ppic_library = 0;
    return false;
  }
  if (!BuildDatabases()) {
    LOG_WARNING("PPIC: Error building databases");
    cf_Close(Ppic_index);
    Ppic_index = nullptr;
    cf_UnmountLibrary(Ppic_library);
    Ppic_library = 0;
    return false;
  }
  Ppic_open = true;
  static bool exit_registered = false;
  if (!exit_registered) {
    exit_registered = true;
    atexit(PPic_CloseDatabase);
  }
  return true;
}

void PPic_CloseDatabase() {
  if (!Ppic_open) return;
  FreeTables();
  cf_Close(Ppic_index);
  Ppic_index = nullptr;
  cf_UnmountLibrary(Ppic_library);
  Ppic_library = 0;
  Ppic_search_name.clear();
  Ppic_search_offset = -1;
  Ppic_open = false;
}

uint16_t PPic_QueryPilot(const char* pilot_name) {
  if (!Ppic_open) return 0;
  std::string name = CutName(pilot_name);
  if (FindNameOffset(name) < 0) return 0;
  uint16_t count = 0;
  ppic_record r;
  while (ReadUsableRecord(Ppic_index, &r) && strcasecmp(r.name, name.c_str()) == 0 && count < PPIC_MAX_RECORDS) count++;
  return count;
}

bool PPic_FindFirst(const char* pilot_name, int* id) {
  if (!Ppic_open || !id) return false;
  *id = -1;
  std::string name = CutName(pilot_name);
  if (FindNameOffset(name) < 0) return false;
  Ppic_search_name = name;
  ppic_record r;
  if (!ReadUsableRecord(Ppic_index, &r) || strcasecmp(r.name, name.c_str()) != 0) return false;
  *id = r.id;
  Ppic_search_offset = cf_Tell(Ppic_index);
  return true;
}

bool PPic_FindNext(int* id) {
  if (!Ppic_open || !id) return false;
  *id = -1;
  if (Ppic_search_offset < 0) return false;
  cf_Seek(Ppic_index, Ppic_search_offset, SEEK_SET);
  ppic_record r;
  if (!ReadUsableRecord(Ppic_index, &r) || strcasecmp(r.name, Ppic_search_name.c_str()) != 0) return false;
  *id = r.id;
  Ppic_search_offset = cf_Tell(Ppic_index);
  return true;
}

void PPic_FindClose() {
  Ppic_search_name.clear();
  Ppic_search_offset = -1;
}

bool PPic_GetPilot(uint16_t picture_id, char* buffer, int size) {
  if (!buffer || size <= 0) return false;
  ppic_record r;
  if (!ReadRecordOfId(picture_id, &r)) return false;
  snprintf(buffer, static_cast<size_t>(size), "%s", r.name);
  return true;
}

int PPic_GetBitmapHandle(uint16_t picture_id) {
  ppic_record r;
  if (!ReadRecordOfId(picture_id, &r)) return -1;
  int handle = bm_AllocLoadFileBitmap(r.file, 0);
  return handle > 0 ? handle : 0;
}
