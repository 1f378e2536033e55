// File-system utilities of the device layer: building and splitting paths, comparing and copying
// file times, deleting files, drives, process liveness, the current directory and walking a
// directory for files whose names match a regular expression. Paths may use '/' or '\' as the
// separator; paths built here use '/'.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

// Size of a path buffer, with its NUL.
constexpr int DDIO_MAX_PATH = 260;

// Writes base, first and the further names (the list ends with a null) into dest, joined by single
// '/' separators; a name is not given a separator after a text that already ends in one, and an
// empty base adds none. dest may be the base buffer. Returns false, with dest emptied, when the
// result needs more than dest_size bytes.
bool ddio_JoinPath(char* dest, size_t dest_size, const char* base, const char* first, ...);
// Splits a path into directory (up to and with its last separator), file name and extension (from
// the name's last '.', with the dot). Each out pointer may be null and must hold DDIO_MAX_PATH
// bytes; longer parts are cut.
void ddio_SplitFilePath(const char* path, char* dir, char* name, char* ext);
// True when the two files differ in size or modification time, or when either cannot be examined.
bool ddio_FilesDiffer(const char* a, const char* b);
// Gives dest the access and modification times of src; tries twice, 500 ms apart, logging a
// warning for each failure.
void ddio_CopyFileTime(const char* dest, const char* src);
// Deletes the file; true on success.
bool ddio_DeleteFile(const char* name);
// Length in bytes of an open stream; -1 for a null stream or one that cannot be examined.
int ddio_GetFileLength(FILE* stream);
// The roots to browse from: one entry, "/".
std::vector<std::filesystem::path> ddio_ListLogicalDrives();
// The same roots as texts in new buffers (release each with mem_Free), at most max; the count.
int ddio_GetLogicalDrives(char** drives, int max);
// True when a process of that id exists, has not ended (a zombie has) and may be signalled by us.
bool ddio_IsProcessAlive(uint32_t pid);
// This process's id.
uint32_t ddio_GetCurrentProcessId();
// Copies the current directory into Base_directory (unchanged when it does not fit).
void ddio_StoreCurrentDir();
// Makes Base_directory the current directory; true on success.
bool ddio_RestoreCurrentDir();
// Calls back with the full path of each regular file directly in dir whose whole name matches the
// regular expression (POSIX extended syntax, case-sensitive unless the expression allows both
// cases, e.g. ".+\\.[pP][lL][tT]"), one level, in listing order. A path that is not a directory, or an
// expression that does not compile (logged), gives no calls; a status failure other than
// "not found" throws std::filesystem::filesystem_error.
void ddio_ForEachMatchingFile(const std::filesystem::path& dir, const char* pattern,
                              const std::function<void(const std::filesystem::path&)>& callback);

// The path with every '\' turned into '/'.
std::string ddio_NormalizePath(const char* path);
