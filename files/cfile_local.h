// Internals shared by the files of the file layer: the mounted-library records, name folding and
// the path helpers (both separators, case-insensitive lookup against cached directory listings).
// No other folder includes this.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/hog2.h"

// One entry of a mounted archive's directory.
struct library_entry {
  char name[HOG_NAME_LEN];  // NUL-terminated
  uint32_t data_offset;     // absolute offset of the data in the archive
  uint32_t length;
  uint32_t kept1;
  uint32_t kept2;
};

// One mounted archive. Shared: the library list, walks over it and open files hold references.
struct library {
  std::string path;                    // directory joined with the file name as written on disk
  uint32_t count = 0;                  // entries in the directory
  std::vector<library_entry> entries;  // in file order
  std::shared_ptr<library> next;       // the next older library
  int handle = 0;
  // The archive's one stream, opened at mount: every entry opened from it reads through it by
  // position, so an open costs no system call. Closed with the record, when the list and the last
  // open entry have let go.
  FILE* stream = nullptr;

  ~library();
};

namespace cfile_internal {

// 'A'-'Z' folded to 'a'-'z'; every other byte unchanged.
inline unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
// Byte comparison of a and b after folding (at most n bytes; stops at a NUL): <0, 0, >0.
int fold_compare(const char* a, const char* b, size_t n = SIZE_MAX);
// The text folded.
std::string folded(std::string_view s);
// The path's text with every '\' turned into '/'.
std::string slash_text(const std::filesystem::path& p);
// The extension of a final name: its text from the last '.', empty when there is no '.', the name
// is "." or "..", or its only '.' is the first character.
std::string_view name_extension(std::string_view final_name);

// Closes a stdio stream when its owner goes; release() hands the stream on instead.
struct stream_closer {
  void operator()(FILE* stream) const { fclose(stream); }
};
using stream_guard = std::unique_ptr<FILE, stream_closer>;

// Counts one disk file or archive entry opened (cf_GetOpenCount).
void count_open();

// The mounted library with that handle, or none.
std::shared_ptr<library> find_library(int handle);

// path exists as it is written (any kind of file).
bool path_exists(const std::string& path);
// path is an existing directory.
bool is_directory(const std::string& path);
// The path with each missing component replaced by a name of its directory that differs only in
// case (from a cached listing). Empty when some component cannot be found. Leaves errno alone.
std::string resolve_case(const std::string& path);
// The first name in directory (in the order the system lists it) equal to wanted after folding;
// empty when none. Uses the cached listing. Leaves errno alone.
std::string find_folded_name(const std::string& directory, const std::string& wanted);
// True when the directory's listing (cached, taken again when the directory changed) could be had
// and holds no name equal to name after folding: a bare name surely missing there. Leaves errno alone.
bool listing_lacks(const std::string& directory, const std::string& name);
// Opens path with fopen mode; when that fails because the path is missing and resolve is set,
// opens the path found by resolve_case instead. Null on failure, errno from the last open.
// *opened_path receives the path actually opened, *length its length once opened (clamped to
// 0..INT32_MAX), both from the one status call that also refuses a directory.
FILE* open_resolved(const std::string& path, const char* fmode, bool resolve, std::string* opened_path,
                    int32_t* length);

}  // namespace cfile_internal
