// Fuzz target of the ZIP reader: opens the input as an archive, lists its directory and reads
// every entry whose sizes are plausible into memory and to a file, as the mission-package
// extractor does.
#include <cstdint>
#include <string>
#include <vector>

#include "files/unzip.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = ks_fuzz::write_input("in.zip", data, size);
  ZipArchive zip;
  if (!zip.Open(path.c_str())) return 0;
  const zip_end_record& end = zip.EndRecord();
  unsigned sum = 0;
  for (int i = 0; i < end.comment_present; i++) sum += end.comment[i];  // every byte said present
  std::string out = ks_fuzz::work_dir() + "/out.bin";
  for (int listed = 0; listed < 256; listed++) {
    zip_entry* e = zip.ReadNextEntry();
    if (!e) break;
    sum += ZipEntryNameIsSafe(e->name) + ZipNameMatches(e->name.c_str(), "level1.d3l");
    if (!zip.EntrySizeIsPlausible(e)) continue;
    std::vector<uint8_t> buffer(e->uncompressed_size);
    sum += static_cast<unsigned>(zip.ReadEntryData(e, buffer.data()));
    sum += static_cast<unsigned>(zip.ExtractEntry(e, out.c_str()));
  }
  zip.Rewind();
  zip.ReadNextEntry();
  zip.Close();
  ks_fuzz::keep(sum);
  return 0;
}
