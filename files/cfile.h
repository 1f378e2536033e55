// CFILE: the file layer through which the game opens every data file it reads and every file it
// writes. A file is found by name in the search directories or inside a mounted HOG2 archive
// (files/hog2.h); once open, both kinds are read, written and positioned alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct library;

// An open file of the layer. Allocated by cf_Open and friends, freed by cf_Close.
struct CFILE {
  // Disk and memory file: the full path as opened (a memory file: the name it was given), owned.
  // Archive file: the entry's name in the archive's directory, not owned (kept readable by `lib`).
  char* name = nullptr;
  // The open stream; for an archive file, a stream on the whole archive; null for a memory file.
  FILE* file = nullptr;
  // Handle of the archive the file came from; -1 for a disk file.
  int32_t lib_handle = -1;
  // Length of the file's data: the disk file's length when opened, or the entry's length.
  int32_t size = 0;
  // Offset in the stream at which the data begin (an unsigned 32-bit value); 0 for a disk file.
  int32_t lib_offset = 0;
  // The position relative to the data while it lies outside the read buffer. While it lies
  // inside (read_end set) the position is buffer_start + buffer_length + read_from_end and this
  // field is stale: cf_Tell answers the position either way.
  int32_t parked_position = 0;
  // CF_TEXT and CF_WRITING.
  int32_t flags = 0;
  // Keeps the archive's directory (and so `name`) alive while the file is open, even after the
  // archive is unmounted. Empty for a disk file.
  std::shared_ptr<const library> lib;
  // Read buffer of a file opened for reading: bytes [buffer_start, buffer_start + buffer_length)
  // of the data, read with pread at the data's offset into `buffer_storage`, allocated on the first
  // small read. Never holds bytes past `size`; a file opened for writing never fills it. A memory
  // file's buffer is the caller's whole byte range, from the start: it is never filled.
  const unsigned char* buffer = nullptr;
  std::unique_ptr<unsigned char[]> buffer_storage;
  int32_t buffer_start = 0;
  int32_t buffer_length = 0;
  // Bytes the buffer can hold, and the size of its next fill: small at first and after a jump,
  // doubled by each fill that continues the previous one.
  int32_t buffer_capacity = 0;
  int32_t buffer_fill = 0;
  // The typed readers' cursor: while the position lies inside the buffer (its end included), the
  // buffer's end and the position's distance before it (0 or negative); null and 0 while it lies
  // outside. Only a typed read inside the buffer moves the cursor by itself; everything else goes
  // through the position.
  const unsigned char* read_end = nullptr;
  ptrdiff_t read_from_end = 0;
};

// `CFILE::flags` bits.
constexpr int32_t CF_TEXT = 1;     // text mode: CR LF, CR and LF read as '\n'; '\n' writes CR LF
constexpr int32_t CF_WRITING = 2;  // opened for writing

// The error the layer raises (as a pointer to the one static record; the next raise overwrites it).
struct cfile_error {
  int32_t kind = 0;               // CFE_READING or CFE_WRITING
  const char* message = nullptr;  // the error text (a copy kept in the layer)
  CFILE* file = nullptr;          // the file concerned
  const char* name = nullptr;     // that file's name (a copy kept in the layer: the file may be gone)
};
constexpr int32_t CFE_READING = 1;
constexpr int32_t CFE_WRITING = 2;

// ---- Opening and the search order ----

// Registers an existing directory as a search directory (absolute form). Each non-empty extension
// (with its dot, such as ".dll") also maps to the directory as given. False when the path is not an
// existing directory; a failing status query other than "missing" throws filesystem_error.
bool cf_AddSearchPath(const std::filesystem::path& directory, const std::vector<std::string>& extensions = {});
// Empties the search-path and extension tables.
void cf_ClearSearchPaths();
// Opens a data file. Mode "rb", "rt", "wb" or "wt". A name with a directory part, and every write,
// is opened as given (relative to the working directory); a bare name is searched for in the
// extension table's directories, the search directories and the archives, newest first. Reads
// find names without regard to case. Null when not found or not openable (errno as the last
// failing open left it); an allocation failure is fatal.
CFILE* cf_Open(const std::filesystem::path& name, const char* mode);
// Opens size bytes at data as a read-only file named name (copied; it appears in log lines). The
// bytes are not copied and must outlive the file. Reads, seeks and the end work as on a disk file
// of those bytes: nothing before data or past data + size is ever read. Writing raises cfile_error
// (writing) where a failed write would. Null for a negative size or null data with bytes; an
// allocation failure is fatal. Opens no file and does not count in cf_GetOpenCount.
CFILE* cf_OpenMemory(const void* data, int size, const char* name);
// Closes the file (an archive's stream may be kept by its archive for reuse) and frees the record.
// Null does nothing.
void cf_Close(CFILE* file);

// Closes a CFILE when its owner goes (also when a read error is raised through it).
struct cfile_closer {
  void operator()(CFILE* file) const { cf_Close(file); }
};
// The one owner of an open CFILE: `cfile_guard f{cf_Open(name, "rb")}`, then f.get() for the
// readers; release() hands the file on, reset() closes it early.
using cfile_guard = std::unique_ptr<CFILE, cfile_closer>;

// Disk files and archive entries opened since the program started (any mode; memory files not
// counted): lets a test state that some work opens no file.
int64_t cf_GetOpenCount();
// 0: not found; 1: on disk, or present but access denied; 2: inside an archive.
int cf_Exists(const std::filesystem::path& name);
// Opens name in directory (or the name itself when directory is empty or no longer exists).
// Null on failure; flags are 0 (cf_Open adds them).
CFILE* open_file_in_directory(const std::filesystem::path& name, const char* mode,
                              const std::filesystem::path& directory);
// The final name of directory/name as written on disk, found without regard to case; empty when
// there is none. A failing status query other than "missing" throws filesystem_error.
std::filesystem::path cf_FindRealFileName(const std::filesystem::path& name, const std::filesystem::path& directory);
// True when name is a relative path that stays below the directory it is joined to: not empty,
// not absolute (neither '/' nor '\' first), no drive letter ("C:"), no ".." component. For callers
// that take names from downloads and peers.
bool cf_IsSafeRelativePath(const std::string& name);

// ---- Reading ----

// Reads count bytes into buffer. Returns count, or 0 (logged, position unchanged) when the request
// is negative, reaches past the data or the stream delivers less. Count 0 returns 0 silently.
int cf_ReadBytes(void* buffer, int count, CFILE* file);
// Typed readers; with little_endian false the stored bytes are big-endian. A failed read returns 0
// (and is logged as cf_ReadBytes logs it). Inline: a value inside the read buffer costs no call.
int32_t cf_ReadInt32(CFILE* file, bool little_endian = true);
int16_t cf_ReadInt16(CFILE* file, bool little_endian = true);
uint8_t cf_ReadUInt8(CFILE* file);
float cf_ReadFloat32(CFILE* file);
double cf_ReadFloat64(CFILE* file);
// The next byte (0-255); in text mode CR LF, CR and LF each read as '\n'. -1 at the end of the
// data or when the stream delivers nothing.
int cf_ReadChar(CFILE* file);
// One line (text mode) or one NUL-terminated string (raw mode): stores at most size - 1 characters
// and a NUL, drops the rest, consumes the terminator. Returns the characters read before the
// terminator (dropped ones included); -1 for size 0. Raises cfile_error (reading) when the stream
// fails before the end of the data.
int cf_ReadTerminatedString(char* buffer, int size, CFILE* file);

// ---- Writing (little-endian; in text mode each '\n' goes out as CR LF) ----

// Writes count bytes; returns count. 0 and nothing written when the file is not open for writing
// or count is not positive. A short write raises cfile_error (writing).
int cf_WriteBytes(const void* data, int count, CFILE* file);
// The text and a terminator ('\n' in text mode, 0 in raw mode); returns strlen(text) + 1. The
// terminator is attempted whatever the mode; a failed write raises cfile_error (writing).
int cf_WriteTerminatedString(CFILE* file, const char* text);
// Formatted text; returns the characters formatted, -1 when the stream took less. The position
// advances by the bytes actually written. Raises nothing.
int cf_Printf(CFILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Typed writers: nothing when the file is not open for writing; a short write raises cfile_error.
void cf_WriteInt32(CFILE* file, int32_t value);
void cf_WriteInt16(CFILE* file, int16_t value);
void cf_WriteFloat32(CFILE* file, float value);
void cf_WriteFloat64(CFILE* file, double value);
// One byte, written whatever the mode; a failure raises cfile_error. Returns the new position.
int cf_WriteUInt8(CFILE* file, uint8_t value);

// ---- Position ----

// `size`.
int cf_GetLength(CFILE* file);
// The position relative to the data (from the cursor or `parked_position`, wherever it lies).
int cf_Tell(CFILE* file);
// True when the position is at or past the size (compared unsigned).
bool cf_AtEnd(CFILE* file);
// Origin 0 (SEEK_SET), 1 (SEEK_CUR) or 2 (SEEK_END), relative to the data. 0 on success; any other
// origin returns 1 and changes nothing. Targets outside the data are not refused; reads there fail.
int cf_Seek(CFILE* file, int offset, int origin);
// Back to position 0.
void cf_Rewind(CFILE* file);

// ---- Whole files and errors ----

// CRC-32 (ZIP/PNG) of the data from the position to the end; 0xFFFFFFFF when a block cannot be
// read. Leaves the position at the end.
uint32_t cf_ComputeCRC32(CFILE* file);
// CRC-32 of a whole data file found by the search order; 0xFFFFFFFF when it cannot be opened.
uint32_t cf_GetFileCRC32(const std::filesystem::path& name);
// Copies a data file found by the search order to a disk file (the destination name as given).
// Names equal without regard to case: true, nothing copied. False when either cannot be opened or
// the copy fails midway (the partial copy is removed). keep_time gives a copy of a disk file the
// source's file times.
bool cf_DuplicateFile(const std::filesystem::path& destination, const std::filesystem::path& source, bool keep_time);
// True when the two files differ in size or modification time (or either cannot be examined).
bool cf_FilesDiffer(const std::filesystem::path& a, const std::filesystem::path& b);
// Gives destination the access and modification times of source; logs a warning on failure.
void cf_CopyFileTime(const std::filesystem::path& destination, const std::filesystem::path& source);
// Fills the static cfile_error (the message is copied) and throws a pointer to it.
[[noreturn]] void cf_ThrowError(int kind, CFILE* file, const char* message);

namespace cfile_detail {

// The value's bytes in host order; reversed first when they are stored big-endian.
template <typename T>
inline T from_bytes(const unsigned char* p, bool little_endian) {
  unsigned char b[sizeof(T)];
  memcpy(b, p, sizeof(T));
  if (!little_endian)
    for (size_t i = 0; i < sizeof(T) / 2; i++) std::swap(b[i], b[sizeof(T) - 1 - i]);
  T v;
  memcpy(&v, b, sizeof(T));
  return v;
}

// A typed value that does not lie wholly inside the read buffer: through cf_ReadBytes, 0 when it
// fails. Kept out of line so the buffered path stays small.
template <typename T>
[[gnu::noinline, gnu::cold]] T read_typed_unbuffered(CFILE* f, bool little_endian) {
  unsigned char b[sizeof(T)] = {};
  if (cf_ReadBytes(b, sizeof(T), f) != static_cast<int>(sizeof(T))) return T{};
  return from_bytes<T>(b, little_endian);
}

// A typed value at the file's position: straight from the read buffer when it lies wholly inside.
// The cursor's distance alone is read, moved, checked by the sign of the sum and stored; the end
// stays in a register across a caller's loop. Outside the buffer the distance is 0, so every
// value fails the check as one past the buffer's end does.
template <typename T>
inline T read_typed(CFILE* f, bool little_endian) {
  const unsigned char* end = f->read_end;
  const ptrdiff_t next = f->read_from_end + static_cast<ptrdiff_t>(sizeof(T));
  if (next <= 0) [[likely]] {
    f->read_from_end = next;
    return from_bytes<T>(end + next - static_cast<ptrdiff_t>(sizeof(T)), little_endian);
  }
  return read_typed_unbuffered<T>(f, little_endian);
}

}  // namespace cfile_detail

inline int32_t cf_ReadInt32(CFILE* file, bool little_endian) {
  return cfile_detail::read_typed<int32_t>(file, little_endian);
}
inline int16_t cf_ReadInt16(CFILE* file, bool little_endian) {
  return cfile_detail::read_typed<int16_t>(file, little_endian);
}
inline uint8_t cf_ReadUInt8(CFILE* file) { return cfile_detail::read_typed<uint8_t>(file, true); }
inline float cf_ReadFloat32(CFILE* file) { return cfile_detail::read_typed<float>(file, true); }
inline double cf_ReadFloat64(CFILE* file) { return cfile_detail::read_typed<double>(file, true); }

#include "files/hog2.h"
