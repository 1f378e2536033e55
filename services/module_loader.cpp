// The common path of the game-module and connection-module loaders. Modules are trusted local code,
// so the one thing guarded here is where that code comes from: a name a server sent never leaves
// its folder, and a library inside an archive is copied out of that very archive, never found
// through the search order (which also looks in the folders peers upload into).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "files/cfile.h"
#include "files/hog2.h"
#include "platform/game_globals.h"
#include "platform/lockfile.h"
#include "platform/log.h"
#include "scripting/script_modules.h"
#include "services/services_local.h"

namespace fs = std::filesystem;

namespace {

// Far beyond any module; the module check refuses larger files anyway.
constexpr int kMaxLibraryBytes = 32 << 20;

// The name without its extension (a leading dot is part of the name).
std::string stem_of(const char* name) {
  std::string text = name;
  const size_t dot = text.rfind('.');
  if (dot != std::string::npos && dot > 0) text.resize(dot);
  return text;
}

// The entry as written on disk below directory, found without regard to case; directory/entry
// when there is none.
fs::path real_path(const fs::path& directory, const std::string& entry) {
  try {
    fs::path found = cf_FindRealFileName(entry, directory);
    if (!found.empty()) return found.is_absolute() ? found : directory / found;
  } catch (const fs::filesystem_error&) {
  }
  return directory / entry;
}

// Writes the entry of the one archive into the new, empty temporary file.
bool copy_from_archive(const fs::path& entry, int archive, const fs::path& destination) {
  cfile_guard in{cf_OpenFileInLibrary(entry, archive)};
  if (!in) return false;
  const int length = cf_GetLength(in.get());
  if (length < 0 || length > kMaxLibraryBytes) return false;
  std::vector<char> bytes(static_cast<size_t>(length));
  if (length > 0 && cf_ReadBytes(bytes.data(), length, in.get()) != length) return false;
  const int fd = open(destination.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && done == bytes.size();
}

// Whether the file starts as a HOG2 archive; a plain library is not offered to the archive layer,
// which would log every load of one as a damaged archive.
bool looks_like_archive(const fs::path& file) {
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) return false;
  hog_header header;
  const bool archive = cf_ReadHogHeader(f, &header);
  fclose(f);
  return archive;
}

void remove_copy(const fs::path& copy) {
  if (copy.empty()) return;
  std::error_code ec;
  if (!fs::remove(copy, ec) && fs::exists(fs::symlink_status(copy, ec))) LOG_WARNING("Couldn't delete the tmp dll");
}

}  // namespace

namespace services_local {

bool ModuleNameIsSafe(const char* name) {
  if (!name || !name[0]) return false;
  return strpbrk(name, "/\\:") == nullptr && strstr(name, "..") == nullptr;
}

bool OpenModuleLibrary(const char* name, const char* folder, const char* extension, const char* temp_prefix,
                       game_module_library* out) {
  *out = game_module_library{};
  const char* shown = name ? name : "";
  if (!ModuleNameIsSafe(name) || !Base_directory[0]) {
    LOG_WARNING("You are missing the DLL %s!", shown);
    return false;
  }
  const std::string stem = stem_of(name);
  const fs::path file = real_path(real_path(Base_directory, folder), stem + extension);
  std::error_code ec;
  const bool present = fs::is_regular_file(file, ec);
  game_module_library lib;
  lib.archive = present && looks_like_archive(file) ? cf_MountLibrary(file) : 0;
  fs::path library_file = file;
  if (lib.archive) {
    const fs::path inner = module_GetFileName(stem + ".dll");
    fs::path temp;
    if (cf_LibraryContainsFile(inner, cf_GetLibraryPath(lib.archive))) {
      const fs::path directory = ddio_UserTempDirectory(ec);
      try {
        if (!directory.empty()) temp = ddio_MakeTempFileName(directory, temp_prefix);
      } catch (const fs::filesystem_error&) {
        temp.clear();
      }
    }
    if (temp.empty() || !copy_from_archive(inner, lib.archive, temp)) {
      LOG_WARNING("DLL copy failed!");
      if (!temp.empty()) fs::remove(temp, ec);
      cf_UnmountLibrary(lib.archive);
      return false;
    }
    lib.temp_copy = library_file = temp;
  }
  // A file that is not there needs no reason beyond the warning.
  if (present) {
    if (const std::string why = Daravu_CheckModuleFile(library_file, lib.archive == 0); !why.empty())
      LOG_ERROR("Module %s refused: %s", file.c_str(), why.c_str());
    else
      module_Load(&lib.library, library_file);
  }
  if (!lib.library.handle) {
    LOG_WARNING("You are missing the DLL %s!", shown);
    CloseModuleLibrary(&lib);
    return false;
  }
  *out = std::move(lib);
  return true;
}

void CloseModuleLibrary(game_module_library* lib) {
  if (lib->library.handle) module_Free(&lib->library);
  if (lib->archive) cf_UnmountLibrary(lib->archive);
  remove_copy(lib->temp_copy);
  *lib = game_module_library{};
}

}  // namespace services_local
