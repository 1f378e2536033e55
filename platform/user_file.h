// Crash-safe writing of the user's own files (pilots, settings, saved games): the new contents go
// into a temporary beside the file, reach the disk, and only then take the file's place, so a
// crash, a kill or a full disk leaves the old file or the new one, never a torn one.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A crash-safe file written in pieces over a long time (a demo being recorded): the pieces go into
// a temporary beside the file (unnamed where the file system allows), and the file takes its new
// contents only at uf_StreamCommit. A crash or a kill before that leaves the old file as it was.
struct uf_stream;
// Starts the new contents of path (symlinks followed as uf_WriteFile does); null, errno set, when no
// temporary can be made beside the file.
uf_stream* uf_StreamOpen(const std::string& path);
// Appends size bytes. All or nothing: a failed write (disk full, size limit) leaves the temporary
// as it stood before the call and answers false with errno set; the stream stays usable.
bool uf_StreamWrite(uf_stream* stream, const void* data, size_t size);
// Bytes written so far.
int64_t uf_StreamSize(const uf_stream* stream);
// Syncs the temporary and gives it the file's place (an existing file keeps its permission bits):
// UF_OK, UF_WRITE_FAILED or UF_COMMIT_FAILED (the old file untouched). Frees the stream either way.
int uf_StreamCommit(uf_stream* stream);
// Drops the new contents: the temporary is gone and the old file untouched. Frees the stream.
void uf_StreamDiscard(uf_stream* stream);
