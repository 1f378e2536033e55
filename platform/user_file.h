// Crash-safe writing of the user's own files (pilots, settings, saved games): the new contents go
// into a temporary beside the file, reach the disk, and only then take the file's place, so a
// crash, a kill or a full disk leaves the old file or the new one, never a torn one.
#pragma once

#include <cstddef>
#include <string>

// Results of uf_WriteFile.
constexpr int UF_OK = 0;
constexpr int UF_EXISTS = 2;         // a new file was asked for and the name exists (or cannot be probed)
constexpr int UF_CANNOT_OPEN = 3;    // no temporary can be made beside the file
constexpr int UF_WRITE_FAILED = 4;   // writing or syncing the temporary failed (disk full, size limit)
constexpr int UF_COMMIT_FAILED = 5;  // the finished temporary cannot take the file's place

// Writes size bytes as the whole new contents of path. A symlink is followed to the file it names,
// which is replaced (the link stays); an existing file keeps its permission bits, a new one gets
// 0666 less the umask. With create_new the write fails with UF_EXISTS when the name exists
// (checked atomically at the commit), or when probing it is refused (EACCES). On any failure the
// old file is untouched, no temporary is left and errno tells why. A temporary that a killed
// writer left behind (uf_TemporaryName) is replaced by the next write of the same file.
int uf_WriteFile(const std::string& path, const void* data, size_t size, bool create_new);

// The file path names after following symlinks (at most 40 of them); path itself when it names no
// link, or when a link cannot be read.
std::string uf_ResolvePath(const std::string& path);

// The name of the temporary that holds the new contents of path (already resolved) for the instant
// between being named and taking the file's place: ".<name>.ks-tmp" in the same directory.
std::string uf_TemporaryName(const std::string& resolved_path);
