// CRC file names and the logo import. Names are UTF-8 bytes throughout; separators '/' and '\'
// are both accepted in paths given to us.
#include "menus/logo_import.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "menus/logo_import_local.h"
#include "platform/game_globals.h"
#include "platform/lockfile.h"
#include "platform/log.h"
#include "tables/manage.h"

namespace {

logo_import_temp_hook Temp_hook = nullptr;

struct path_parts {
  std::string dir;   // up to and with the last separator
  std::string stem;  // the file name without its extension
  std::string ext;   // from the file name's last '.', with the dot
};

path_parts SplitPath(const std::string& path) {
  path_parts p;
  size_t slash = path.find_last_of("/\\");
  std::string file = path;
  if (slash != std::string::npos) {
    p.dir = path.substr(0, slash + 1);
    file = path.substr(slash + 1);
  }
  size_t dot = file.rfind('.');
  p.stem = dot == std::string::npos ? file : file.substr(0, dot);
  p.ext = dot == std::string::npos ? "" : file.substr(dot);
  return p;
}

// Cuts to at most CRC_NAME_BASE_CHARS bytes without splitting a UTF-8 character.
std::string CutBaseName(std::string base) {
  if (base.size() <= CRC_NAME_BASE_CHARS) return base;
  size_t n = CRC_NAME_BASE_CHARS;
  while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) n--;
  base.resize(n);
  return base;
}

// The "_%08X" suffix of a file's CRC; false when the file is not on disk.
bool CrcSuffix(const char* file, std::string* suffix) {
  if (!file || cf_Exists(file) != 1) return false;
  uint32_t crc = 0xFFFFFFFFu;
  if (cfile_guard f{cf_Open(file, "rb")}) crc = cf_ComputeCRC32(f.get());
  if (crc == 0) LOG_WARNING("CRC WARNING: A CRC of 0 HAS BEEN GENERATED!");
  char text[10];
  snprintf(text, sizeof text, "_%08X", crc);
  *suffix = text;
  return true;
}

bool CopyOut(const std::string& name, char* out, size_t out_size) {
  if (!out || name.size() + 1 > out_size) return false;
  memcpy(out, name.c_str(), name.size() + 1);
  return true;
}

// Writes the bitmap as a bgf file; false when the file cannot be made or written.
bool SaveBitmap(const std::string& path, int handle) {
  try {
    return bm_SaveFileBitmap(path.c_str(), handle) == 1;
  } catch (cfile_error*) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return false;
  }
}

std::filesystem::path TempDirectory() {
  if (!Temp_directory.empty()) return Temp_directory;
  std::error_code ec;
  return ddio_UserTempDirectory(ec);
}

std::filesystem::path MakeTempName() {
  std::filesystem::path dir = TempDirectory();
  if (dir.empty()) return {};
  try {
    return ddio_MakeTempFileName(dir, "ksi");
  } catch (const std::filesystem::filesystem_error&) {
    return {};
  }
}

void RemoveFile(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

void LogoImportSetTempHook(logo_import_temp_hook hook) { Temp_hook = hook; }

bool CreateCRCFileName(const char* source, char* out, size_t out_size) {
  std::string suffix;
  if (!source || !CrcSuffix(source, &suffix)) return false;
  path_parts p = SplitPath(StripCrcSuffix(source));
  return CopyOut(p.dir + CutBaseName(p.stem) + suffix + p.ext, out, out_size);
}

bool CreateCRCFileName(const char* crc_file, const char* name, char* out, size_t out_size) {
  std::string suffix;
  if (!name || !CrcSuffix(crc_file, &suffix)) return false;
  path_parts p = SplitPath(name);
  return CopyOut(CutBaseName(p.stem) + suffix + p.ext, out, out_size);
}

std::string StripCrcSuffix(const std::string& path) {
  path_parts p = SplitPath(path);
  size_t underscore = p.stem.rfind('_');
  if (underscore == std::string::npos) return path;
  std::string last = p.stem.substr(underscore + 1);
  if (last.size() != 8) return path;
  uint32_t value = 0;
  for (char c : last) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  if (value == 0) return path;
  return p.dir + p.stem.substr(0, underscore) + p.ext;
}

bool ImportGraphic(const char* source, char* out, size_t out_size) {
  if (!source || cf_Exists(source) != 1) {
    LOG_WARNING("'%s' not found", source ? source : "");
    return false;
  }
  // A private slot: a loaded image that shares the source's name must not be scaled with it.
  int handle = bm_AllocLoadFilePrivateBitmap(source, 0);
  if (handle <= 0) return false;
  bm_ResizeBitmap(handle, 64, 64);

  std::filesystem::path temp = MakeTempName();
  if (temp.empty()) {
    bm_FreeBitmap(handle);
    LOG_WARNING("Error creating temp filename");
    return false;
  }
  bool saved = SaveBitmap(temp.string(), handle);
  bm_FreeBitmap(handle);
  if (!saved) {
    LOG_WARNING("Error importing");
    RemoveFile(temp);
    return false;
  }
  if (Temp_hook) Temp_hook(temp, 0);

  // The CRC is the converted image's, so one picture imported twice gets one name.
  std::string base = SplitPath(StripCrcSuffix(source)).stem;
  char crc_name[260];
  if (!CreateCRCFileName(temp.string().c_str(), base.c_str(), crc_name, sizeof crc_name)) {
    LOG_WARNING("Error creating CRC File");
    RemoveFile(temp);
    return false;
  }
  if (Temp_hook) Temp_hook(temp, 1);
  std::string logo = SplitPath(crc_name).stem + ".bgf";
  std::string dir = mng_local.custom_graphics;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  logo = dir + logo;

  handle = bm_AllocLoadFilePrivateBitmap(temp.string().c_str(), 0);
  if (handle <= 0) {
    LOG_WARNING("Error reloading bitmap for rename");
    RemoveFile(temp);
    return false;
  }
  saved = SaveBitmap(logo, handle) && CopyOut(logo, out, out_size);
  bm_FreeBitmap(handle);
  RemoveFile(temp);
  if (!saved) {
    LOG_WARNING("Error importing");
    return false;
  }
  return true;
}
