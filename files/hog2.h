// HOG2 archives (libraries): one file holding a directory of named entries, sorted by folded name,
// followed by the entries' data. Mounted archives are searched by cf_Open after the search
// directories, the newest first. Archives arrive inside downloaded missions: every field is
// checked against the file before it is trusted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

struct CFILE;

// The first 12 bytes of a HOG2 file (the reader seeks from there straight to byte 68).
struct hog_header {
  char magic[4];         // "HOG2"
  uint32_t count;        // number of directory records
  uint32_t data_offset;  // file offset of the first entry's data
};

// One 48-byte directory record.
struct hog_entry {
  char name[36];    // NUL-terminated within the 36 bytes
  uint32_t kept1;   // kept with the entry, never interpreted
  uint32_t length;  // length of the entry's data
  uint32_t kept2;   // kept with the entry, never interpreted
};

constexpr uint32_t HOG_HEADER_SIZE = 68;  // header bytes before the directory
constexpr uint32_t HOG_ENTRY_SIZE = 48;   // bytes of one directory record
constexpr int HOG_NAME_LEN = 36;          // bytes of a record's name field

// Mounts the archive as the newest library; its handle (1, 2, 3 ... never reused in a run), or 0
// when the file is missing, unreadable, not HOG2, short, or its directory does not fit in it.
int cf_MountLibrary(const std::filesystem::path& path);
// Removes the library with that handle from the search; files already open from it keep working.
// Nothing when no library has that handle.
void cf_UnmountLibrary(int handle);
// Opens name (a bare name) from the first library, newest first, that holds it; null when none
// does or the archive cannot be opened (logged).
CFILE* open_file_in_lib(const char* name);
// The same in the one library with that handle; null for a handle not mounted.
CFILE* cf_OpenFileInLibrary(const std::filesystem::path& name, int handle);
// The path of the mounted library with that handle, as it was mounted; empty for a handle not
// mounted.
std::filesystem::path cf_GetLibraryPath(int handle);
// Calls callback with the name of every entry of that library whose extension (with its dot)
// equals ext without regard to case, in directory order; returns how many. 0 when not mounted.
int cf_ForEachLibraryFile(int handle, const std::filesystem::path& ext,
                          const std::function<void(const std::filesystem::path&)>& callback);
// True when a mounted library whose path equals archive_path (without regard to case) holds name.
// Note the order: the file name first, the archive's path second.
bool cf_LibraryContainsFile(const std::filesystem::path& name, const std::filesystem::path& archive_path);
// Reads the 12 header bytes; false unless the magic is "HOG2" and both numbers were read.
bool cf_ReadHogHeader(FILE* stream, hog_header* header);
// Reads one 48-byte directory record; false on a short read.
bool cf_ReadHogEntry(FILE* stream, hog_entry* entry);
