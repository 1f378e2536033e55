// Fuzz target of the HOG2 archive reader: mounts the input as a library, then opens and reads
// every entry its directory names, through the file layer as the game does.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/hog2.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// The entry names of the directory as the raw record reader sees them (at most 256).
std::vector<std::string> directory_names(const std::string& path) {
  std::vector<std::string> names;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return names;
  hog_header header;
  if (cf_ReadHogHeader(f, &header) && fseek(f, HOG_HEADER_SIZE, SEEK_SET) == 0) {
    hog_entry entry;
    for (uint32_t i = 0; i < header.count && i < 256 && cf_ReadHogEntry(f, &entry); i++)
      names.emplace_back(entry.name, strnlen(entry.name, sizeof entry.name));
  }
  fclose(f);
  return names;
}

void read_all(CFILE* f) {
  char block[512];
  int left = cf_GetLength(f);
  while (left > 0) {
    int n = left < static_cast<int>(sizeof block) ? left : static_cast<int>(sizeof block);
    if (cf_ReadBytes(block, n, f) != n) break;
    left -= n;
  }
  cf_Seek(f, 0, SEEK_SET);
  while (cf_ReadChar(f) != -1) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = ks_fuzz::write_input("in.hog", data, size);
  int handle = cf_MountLibrary(path);
  if (!handle) return 0;
  for (const std::string& name : directory_names(path)) {
    try {
      if (CFILE* f = cf_OpenFileInLibrary(name, handle)) {
        read_all(f);
        cf_Close(f);
      }
    } catch (cfile_error*) {
      // A read error raised by the file layer is an answer, not a fault.
    }
  }
  for (const char* ext : {".txt", ".bgf", ""}) cf_ForEachLibraryFile(handle, ext, [](const std::filesystem::path&) {});
  cf_UnmountLibrary(handle);
  return 0;
}
