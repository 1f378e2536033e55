// HOG2 archives: mounting, the library list (newest first), lookup by bisection over the sorted
// directory, and opening entries as CFILEs. Each library reads through the one stream it opened at
// mount, shared by all its open entries.
#include "files/hog2.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>

#include "files/cfile.h"
#include "files/cfile_local.h"
#include "platform/error.h"
#include "platform/log.h"

namespace fs = std::filesystem;
using namespace cfile_internal;

static_assert(sizeof(hog_header) == 12);
static_assert(sizeof(hog_entry) == HOG_ENTRY_SIZE);

library::~library() {
  if (stream) fclose(stream);
}

namespace {

std::shared_ptr<library> g_libraries;  // the newest library; each holds the next older one
int g_last_handle = 0;
bool g_exit_registered = false;

// Empties the library list at program exit (one by one, so no destructor chain recurses).
void free_libraries() {
  std::shared_ptr<library> lib = std::move(g_libraries);
  while (lib) {
    std::shared_ptr<library> next = lib->next;
    lib->next.reset();
    lib = std::move(next);
  }
}

uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Index of the entry named name (folded comparison), or -1. The directory must be sorted.
int64_t find_entry(const library& lib, const char* name) {
  if (lib.entries.empty()) return -1;
  int64_t lo = 0;
  int64_t hi = static_cast<int64_t>(lib.entries.size()) - 1;
  int64_t mid = (lo + hi) / 2;
  for (;;) {
    int c = fold_compare(name, lib.entries[static_cast<size_t>(mid)].name);
    if (c == 0) return mid;
    if (lo >= hi) return -1;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
    mid = (lo + hi) / 2;
  }
}

CFILE* open_entry(const std::shared_ptr<library>& lib, int64_t index, const char* oom_message) {
  const library_entry& e = lib->entries[static_cast<size_t>(index)];
  CFILE* f = new (std::nothrow) CFILE;
  if (!f) Error("%s", oom_message);
  f->name = const_cast<char*>(e.name);
  f->file = lib->stream;
  f->lib_handle = lib->handle;
  f->size = static_cast<int32_t>(e.length);
  f->lib_offset = static_cast<int32_t>(e.data_offset);
  f->parked_position = 0;
  f->flags = 0;
  f->lib = lib;
  count_open();
  // The stream is not positioned: reads go by the entry's offset with pread.
  return f;
}

}  // namespace

namespace cfile_internal {

std::shared_ptr<library> find_library(int handle) {
  for (std::shared_ptr<library> lib = g_libraries; lib; lib = lib->next)
    if (lib->handle == handle) return lib;
  return nullptr;
}

}  // namespace cfile_internal

bool cf_ReadHogHeader(FILE* stream, hog_header* header) {
  unsigned char b[12];
  if (fread(b, 1, sizeof b, stream) != sizeof b) return false;
  memcpy(header->magic, b, 4);
  header->count = le32(b + 4);
  header->data_offset = le32(b + 8);
  return memcmp(header->magic, "HOG2", 4) == 0;
}

bool cf_ReadHogEntry(FILE* stream, hog_entry* entry) {
  unsigned char b[HOG_ENTRY_SIZE];
  if (fread(b, 1, sizeof b, stream) != sizeof b) return false;
  memcpy(entry->name, b, HOG_NAME_LEN);
  entry->kept1 = le32(b + 36);
  entry->length = le32(b + 40);
  entry->kept2 = le32(b + 44);
  return true;
}

int cf_MountLibrary(const fs::path& path) {
  std::string text = slash_text(path);
  size_t slash = text.rfind('/');
  std::string dir = slash == std::string::npos ? "" : text.substr(0, slash == 0 ? 1 : slash);
  std::string file = slash == std::string::npos ? text : text.substr(slash + 1);
  if (!dir.empty() && !is_directory(dir)) {
    std::string real_dir = resolve_case(dir);
    if (!real_dir.empty()) dir = real_dir;
  }
  fs::path real;
  try {
    real = cf_FindRealFileName(file, dir);
  } catch (const fs::filesystem_error&) {
    return 0;
  }
  if (real.empty()) return 0;
  std::string lib_path =
      dir.empty() ? real.string() : (dir.back() == '/' ? dir + real.string() : dir + "/" + real.string());

  // Every refusal below closes the archive through the guard; a mounted library keeps it.
  stream_guard stream(fopen(lib_path.c_str(), "rb"));
  if (!stream) return 0;
  struct stat st;
  if (fstat(fileno(stream.get()), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (!g_exit_registered) {
    atexit(free_libraries);
    g_exit_registered = true;
  }

  hog_header header;
  if (!cf_ReadHogHeader(stream.get(), &header)) return 0;
  // The count is hostile: nothing is allocated for a directory that cannot be in the file.
  uint64_t directory_end = HOG_HEADER_SIZE + static_cast<uint64_t>(header.count) * HOG_ENTRY_SIZE;
  if (directory_end > static_cast<uint64_t>(st.st_size)) {
    LOG_ERROR("HOG2 archive <%s> refused: a directory of %u entries does not fit in %lld bytes.", lib_path.c_str(),
              header.count, static_cast<long long>(st.st_size));
    return 0;
  }
  if (fseeko(stream.get(), HOG_HEADER_SIZE, SEEK_SET) != 0) return 0;

  auto lib = std::make_shared<library>();
  lib->path = lib_path;
  lib->count = header.count;
  lib->entries.resize(header.count);
  uint64_t offset = header.data_offset;
  for (uint32_t i = 0; i < header.count; i++) {
    hog_entry rec;
    if (!cf_ReadHogEntry(stream.get(), &rec)) return 0;
    if (!memchr(rec.name, 0, HOG_NAME_LEN)) {
      LOG_ERROR("HOG2 archive <%s> refused: the name of entry %u is not terminated.", lib_path.c_str(), i);
      return 0;
    }
    // Readers size their buffers from an entry's length before they read it: an entry whose data
    // would pass the end of the file refuses the archive.
    if (offset + rec.length > static_cast<uint64_t>(st.st_size)) {
      LOG_ERROR("HOG2 archive <%s> refused: entry <%s> (%u bytes at %llu) passes the end of the file (%lld bytes).",
                lib_path.c_str(), rec.name, rec.length, static_cast<unsigned long long>(offset),
                static_cast<long long>(st.st_size));
      return 0;
    }
    library_entry& e = lib->entries[i];
    memcpy(e.name, rec.name, HOG_NAME_LEN);
    // An offset beyond 32 bits (an archive over 4 GB) stays past what reads reach, so they fail.
    e.data_offset = offset > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(offset);
    e.length = rec.length;
    e.kept1 = rec.kept1;
    e.kept2 = rec.kept2;
    offset += rec.length;
  }

  lib->next = g_libraries;
  g_libraries = lib;
  lib->handle = ++g_last_handle;
  lib->stream = stream.release();
  return lib->handle;
}

void cf_UnmountLibrary(int handle) {
  std::shared_ptr<library> prev;
  for (std::shared_ptr<library> lib = g_libraries; lib; prev = lib, lib = lib->next) {
    if (lib->handle != handle) continue;
    if (prev)
      prev->next = lib->next;
    else
      g_libraries = lib->next;
    // The stream goes with the record: at once, or when the last entry open from it closes.
    return;
  }
}

CFILE* open_file_in_lib(const char* name) {
  for (std::shared_ptr<library> lib = g_libraries; lib; lib = lib->next) {
    int64_t i = find_entry(*lib, name);
    if (i >= 0) return open_entry(lib, i, "Out of memory in open_file_in_lib()");
  }
  return nullptr;
}

CFILE* cf_OpenFileInLibrary(const fs::path& name, int handle) {
  if (handle <= 0) return nullptr;
  std::shared_ptr<library> lib = find_library(handle);
  if (!lib) return nullptr;
  std::string text = slash_text(name);
  int64_t i = find_entry(*lib, text.c_str());
  if (i < 0) return nullptr;
  return open_entry(lib, i, "Out of memory in cf_OpenFileInLibrary()");
}

fs::path cf_GetLibraryPath(int handle) {
  std::shared_ptr<library> lib = find_library(handle);
  return lib ? fs::path(lib->path) : fs::path();
}

int cf_ForEachLibraryFile(int handle, const fs::path& ext, const std::function<void(const fs::path&)>& callback) {
  std::shared_ptr<library> lib = find_library(handle);
  if (!lib) return 0;
  std::string wanted = slash_text(ext);
  int count = 0;
  for (const library_entry& e : lib->entries) {
    std::string entry_ext(name_extension(e.name));
    if (fold_compare(entry_ext.c_str(), wanted.c_str()) != 0) continue;
    callback(fs::path(e.name));
    count++;
  }
  return count;
}

bool cf_LibraryContainsFile(const fs::path& name, const fs::path& archive_path) {
  std::string wanted = slash_text(archive_path);
  for (std::shared_ptr<library> lib = g_libraries; lib; lib = lib->next) {
    if (fold_compare(lib->path.c_str(), wanted.c_str()) != 0) continue;
    CFILE* f = cf_OpenFileInLibrary(name, lib->handle);
    if (f) {
      cf_Close(f);
      return true;
    }
  }
  return false;
}
