// Lock files and temporary files. A directory is locked by a ".lock" file holding "LOCK" and the
// owner's process id (32-bit little-endian), so two instances never share a temporary directory.
// Temporary files get unpredictable names and are created on the spot, so no one else can take a
// name between its choice and its use. The per-user temporary directory is found here too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

// True when this process holds the directory's lock afterwards: a lock of its own is kept, a lock
// of an ended process is replaced, a lock of a living process or a foreign, short or unreadable
// ".lock" gives false, and so does a lock that cannot be written. A status failure other than
// "not found" throws std::filesystem::filesystem_error.
bool ddio_AcquireLockFile(const std::filesystem::path& dir);
// The process id of the living process other than this one whose lock the directory holds; 0 when
// none does (no lock, a stale or foreign one, or this process's own).
uint32_t ddio_LockFileHolder(const std::filesystem::path& dir);
// True when no lock of this process remains in the directory (none was there, or it was deleted);
// false for a lock that is not this process's, or one that cannot be read or deleted.
bool ddio_ReleaseLockFile(const std::filesystem::path& dir);
// Creates an empty file (mode 0600) named dir/prefix + 10 random characters of 0-9A-Za-z + ".tmp"
// and returns its path; empty after 20 names that were taken, or when dir does not exist. Other
// failures throw std::filesystem::filesystem_error.
std::filesystem::path ddio_MakeTempFileName(const std::filesystem::path& dir, const char* prefix);

// The per-user temporary directory: $XDG_RUNTIME_DIR when it is usable, else
// ($TMPDIR or /tmp)/Kestrun3-<uid>, created with mode 0700 (and tightened to it). A directory that
// is a symbolic link, belongs to another user or is open to others is refused. Empty, with ec set, when none is
// usable.
std::filesystem::path ddio_UserTempDirectory(std::error_code& ec);
