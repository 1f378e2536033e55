// Extraction of script modules from archives: each module entry of the platform archive or of a
// mission archive in the base directory is copied from its own archive into a private directory,
// where the dynamic loader can open it; copies go at mission release and at exit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "files/cfile.h"
#include "platform/game_globals.h"
#include "platform/lockfile.h"
#include "platform/log.h"
#include "platform/module.h"
#include "scripting/script_modules.h"
#include "scripting/scripting_local.h"

namespace fs = std::filesystem;

namespace {

// Map entry flag: the copy came from a mission archive.
constexpr uint32_t EXTRACTED_FROM_MISSION = 0x02;

struct extracted_entry {
  uint32_t flags = 0;
  fs::path file;        // the copy's name within the extraction directory
  std::string archive;  // the archive it came from
};

fs::path g_directory;
std::map<std::string, extracted_entry> g_extracted;
bool g_exit_registered = false;

std::string key_of(const fs::path& entry) {
  std::string key = entry.stem().string();
  for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}

bool same_text(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool same_directory(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// Empty when native code may come from this archive: the platform archive or a mission archive,
// directly in the base directory or its missions directory.
std::string archive_refusal(const fs::path& archive, bool mission) {
  if (archive.empty()) return "not mounted";
  if (!Base_directory[0]) return "no base directory";
  const fs::path base(Base_directory);
  const std::string file = archive.filename().string();
  if (!mission && same_text(file, "ks-win.hog") && same_directory(archive.parent_path(), base)) return {};
  if (mission && same_directory(archive.parent_path(), base / "missions")) return {};
  return "not the platform archive or a mission archive of the base directory";
}

// Empty when the directory is the user's own, no symbolic link, closed to group and others.
std::string directory_refusal(const fs::path& directory) {
  if (directory.empty()) return "no temporary directory";
  struct stat st;
  if (lstat(directory.c_str(), &st) != 0) return std::string("cannot be examined: ") + strerror(errno);
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  if (st.st_uid != getuid()) return "belongs to another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "writable by group or others";
  return {};
}

// Copies the entry of the one archive into the (new, empty) temporary file; false on any failure.
bool copy_entry(const fs::path& entry, int handle, const fs::path& destination) {
  cfile_guard in{cf_OpenFileInLibrary(entry, handle)};
  if (!in) return false;
  const int fd = open(destination.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  char buffer[65536];
  for (int left = cf_GetLength(in.get()); ok && left > 0;) {
    const int n = left < static_cast<int>(sizeof buffer) ? left : static_cast<int>(sizeof buffer);
    ok = cf_ReadBytes(buffer, n, in.get()) == n;
    for (int done = 0; ok && done < n;) {
      const ssize_t w = write(fd, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      done += ok ? static_cast<int>(w) : 0;
    }
    left -= n;
  }
  return close(fd) == 0 && ok;
}

void clear_at_exit() { Daravu_ClearExtractedScripts(false); }

}  // namespace

namespace scripting_local {

std::string ExtractedOrigin(const std::string& name) {
  auto it = g_extracted.find(name);
  if (it == g_extracted.end()) return {};
  return it->second.archive + " (copy " + (g_directory / it->second.file).string() + ")";
}

}  // namespace scripting_local

const fs::path& Daravu_ExtractionDirectory() { return g_directory; }

fs::path Daravu_ExtractedCopy(const std::string& name) {
  if (g_directory.empty()) return {};
  auto it = g_extracted.find(name);
  return it == g_extracted.end() ? fs::path() : g_directory / it->second.file;
}

int Daravu_ExtractScriptsFromHog(int library_handle, bool mission) {
  if (library_handle == 0) return 0;
  LOG_INFO("DARAVU: Extracting Scripts From Hog");
  const fs::path archive = cf_GetLibraryPath(library_handle);
  if (const std::string why = archive_refusal(archive, mission); !why.empty()) {
    LOG_ERROR("DARAVU: Scripts of archive (%s) refused: %s", archive.c_str(), why.c_str());
    return 0;
  }
  const fs::path directory = g_directory.empty() ? Temp_directory : g_directory;
  if (const std::string why = directory_refusal(directory); !why.empty()) {
    LOG_ERROR("DARAVU: Extraction directory (%s) refused: %s", directory.c_str(), why.c_str());
    return 0;
  }
  g_directory = directory;
  LOG_DEBUG("Search started");
  const fs::path extension = module_GetFileName("x").extension();
  const int count = cf_ForEachLibraryFile(library_handle, extension, [&](const fs::path& entry) {
    const std::string key = key_of(entry);
    // The first archive to provide a module wins; no temporary file is made for a skipped one.
    if (g_extracted.count(key)) {
      LOG_DEBUG("Skipped %s (already extracted)", key.c_str());
      return;
    }
    fs::path temp;
    try {
      temp = ddio_MakeTempFileName(g_directory, "kss");
    } catch (const fs::filesystem_error&) {
      temp.clear();
    }
    if (temp.empty()) return;
    // A failed copy is still recorded: its load then fails and says so.
    if (!copy_entry(entry, library_handle, temp))
      LOG_ERROR("DARAVU: Unable to copy %s from %s", entry.c_str(), archive.c_str());
    g_extracted[key] = extracted_entry{mission ? EXTRACTED_FROM_MISSION : 0, temp.filename(), archive.string()};
    LOG_DEBUG("Extracted %s as %s", key.c_str(), temp.c_str());
  });
  LOG_DEBUG("Processed %d scripts", count);
  if (!g_exit_registered) {
    g_exit_registered = true;
    atexit(clear_at_exit);
  }
  return count;
}

void Daravu_ClearExtractedScripts(bool mission) {
  LOG_DEBUG("DARAVU: Removing Extracted DLLs");
  if (g_directory.empty()) return;
  for (auto it = g_extracted.begin(); it != g_extracted.end();) {
    if (mission && !(it->second.flags & EXTRACTED_FROM_MISSION)) {
      ++it;
      continue;
    }
    const fs::path file = g_directory / it->second.file;
    std::error_code ec;
    fs::remove(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      LOG_ERROR("DARAVU: Unable to remove (%s): %s", file.c_str(), ec.message().c_str());
    it = g_extracted.erase(it);
  }
  if (!mission) g_directory.clear();
}
