// Shared by the fuzz targets whose readers have writers: the bytes a writer puts into a file through
// CFILE, read back, so that a target can check that what it read writes the same way twice.
// Header-only and free of any test framework, like fuzz_input.h.
#pragma once

#include <cstdlib>
#include <string>

#include "files/cfile.h"

namespace ks_fuzz {

// Calls write with a CFILE open for writing at path, then returns the file's bytes; aborts (a
// finding) when the file cannot be opened or read back whole.
template <class Write>
std::string save_through_cfile(const std::string& path, Write write) {
  CFILE* w = cf_Open(path, "wb");
  if (!w) abort();
  write(w);
  cf_Close(w);
  CFILE* r = cf_Open(path, "rb");
  if (!r) abort();
  std::string bytes(static_cast<size_t>(cf_GetLength(r)), '\0');
  if (!bytes.empty() && cf_ReadBytes(bytes.data(), static_cast<int>(bytes.size()), r) != static_cast<int>(bytes.size()))
    abort();
  cf_Close(r);
  return bytes;
}

}  // namespace ks_fuzz
