// File-layer speed, each measured beside its baseline in the same run: bulk and typed reads against
// 64 KiB freads of the same bytes (4-byte freads kept for reference), opening names in a large
// archive against the bisection lookup alone, CRC-32 against zlib's, extracting a large deflated
// ZIP entry against zlib's uncompress of the same stream, and loading a big string file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>
#include <zlib.h>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "files/unzip.h"
#include "platform/log.h"
#include "tests/support/bytes.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/tempdir.h"

namespace {

// 16 MiB, a whole number of 64 KiB blocks (256) and of int32s (4,194,304). The read loops step by
// full blocks and abort on a short read, so a new size must stay a multiple of 64 KiB.
constexpr size_t DATA_SIZE = 16u << 20;
constexpr int NAME_COUNT = 10000;

using ks_test::Bytes;
using ks_test::HogFile;
using ks_test::TempDir;

// Zero padding to five digits makes number order equal name order (42 gives n00042.dat). The
// bisection baseline fills its table by index and never sorts it, so it relies on this up to
// 99,999.
std::string name_of(int i) {
  char buf[32];
  snprintf(buf, sizeof buf, "n%05d.dat", i);
  return buf;
}

// The fixture files, made once in a private directory and removed at exit.
struct Fixture {
  // Declared first because members are initialised in this order: dir takes its value from temp.
  TempDir temp{"ks-bench"};
  std::string dir = temp.path();
  std::string data_path;
  int data_lib = 0;
  int names_lib = 0;

  Fixture() {
    std::vector<uint8_t> data(DATA_SIZE);
    uint32_t x = 12345;
    // A linear congruential generator with a fixed seed, so every run gets the same bytes. Bits 16
    // to 23 are taken because the lowest bits of such a generator repeat after short periods; the
    // first step gives x = 3554416254 and the byte 220.
    for (auto& b : data) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    data_path = temp.write("data.bin", data);
    // The loose file is written first, since this line moves the vector's contents into the
    // archive entry. Both copies hold the same bytes, which makes disk and archive reads
    // comparable.
    temp.write("data.hog", ks_test::hog2_bytes({HogFile("data.bin", std::move(data))}));
    std::vector<HogFile> names;
    // Four bytes per entry keep the archive small, so the open benchmark is about finding names
    // rather than about data.
    for (int i = 0; i < NAME_COUNT; i++) names.emplace_back(name_of(i), std::vector<uint8_t>{1, 2, 3, 4});
    temp.write("names.hog", ks_test::hog2_bytes(std::move(names)));
    data_lib = cf_MountLibrary(dir + "/data.hog");
    names_lib = cf_MountLibrary(dir + "/names.hog");
    if (!data_lib || !names_lib) abort();
  }
};

// Built on the first call and reused by later ones. Benchmarks call it ahead of their timed loop,
// so making and mounting the files is not measured.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// One library call per value, 4,194,304 in each iteration, so the figure is mostly the cost of the
// calls rather than of moving bytes.
void BM_fread_Int32(benchmark::State& state) {
  FILE* f = fopen(fixture().data_path.c_str(), "rb");
  for (auto _ : state) {
    rewind(f);
    // Unsigned, so the checksum wraps instead of overflowing.
    uint32_t sum = 0;
    int32_t v;
    for (size_t i = 0; i < DATA_SIZE / 4; i++) {
      if (fread(&v, 4, 1, f) != 1) abort();
      sum += static_cast<uint32_t>(v);
    }
    // Makes the sum count as used; without it the compiler could drop the additions.
    benchmark::DoNotOptimize(sum);
  }
  fclose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DATA_SIZE);
}
BENCHMARK(BM_fread_Int32)->Unit(benchmark::kMillisecond);

// Baseline of the bulk and typed reads: the same bytes in 64 KiB freads, as a user would read them.
void BM_fread_64KiB(benchmark::State& state) {
  FILE* f = fopen(fixture().data_path.c_str(), "rb");
  std::vector<uint8_t> block(64 * 1024);
  for (auto _ : state) {
    rewind(f);
    for (size_t done = 0; done < DATA_SIZE; done += block.size())
      if (fread(block.data(), 1, block.size(), f) != block.size()) abort();
    benchmark::DoNotOptimize(block.data());
  }
  fclose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DATA_SIZE);
}
BENCHMARK(BM_fread_64KiB)->Unit(benchmark::kMillisecond);

// The typed loops' work with plain reads: the same bytes in 64 KiB freads, every int32 added up,
// so the typed readers are measured against reading and using the same values.
void BM_fread_64KiB_SumInt32(benchmark::State& state) {
  FILE* f = fopen(fixture().data_path.c_str(), "rb");
  std::vector<uint8_t> block(64 * 1024);
  for (auto _ : state) {
    rewind(f);
    uint32_t sum = 0;
    for (size_t done = 0; done < DATA_SIZE; done += block.size()) {
      if (fread(block.data(), 1, block.size(), f) != block.size()) abort();
      for (size_t at = 0; at < block.size(); at += 4) {
        uint32_t v;
        // Copied rather than read through a cast pointer, which would break the aliasing rules;
        // compilers turn a fixed four-byte memcpy into a plain load.
        memcpy(&v, block.data() + at, 4);
        sum += v;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  fclose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DATA_SIZE);
}
BENCHMARK(BM_fread_64KiB_SumInt32)->Unit(benchmark::kMillisecond);

// Bulk reads of an archive entry in 64 KiB blocks.
void BM_cf_ReadBytes_64KiB_Archive(benchmark::State& state) {
  // Opened through the library's handle because data.bin also exists as a loose file in the same
  // directory.
  CFILE* f = cf_OpenFileInLibrary("data.bin", fixture().data_lib);
  std::vector<uint8_t> block(64 * 1024);
  for (auto _ : state) {
    cf_Rewind(f);
    for (size_t done = 0; done < DATA_SIZE; done += block.size())
      if (cf_ReadBytes(block.data(), static_cast<int>(block.size()), f) != static_cast<int>(block.size())) abort();
    benchmark::DoNotOptimize(block.data());
  }
  cf_Close(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DATA_SIZE);
}
BENCHMARK(BM_cf_ReadBytes_64KiB_Archive)->Unit(benchmark::kMillisecond);

// The timed loop shared by the disk and archive runs, so they differ only in where f comes from.
// The caller opens and closes f; each iteration rewinds it and makes one call per int32.
void read_int32_loop(benchmark::State& state, CFILE* f) {
  for (auto _ : state) {
    cf_Rewind(f);
    uint32_t sum = 0;
    for (size_t i = 0; i < DATA_SIZE / 4; i++) sum += static_cast<uint32_t>(cf_ReadInt32(f));
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DATA_SIZE);
}

void BM_cf_ReadInt32_Disk(benchmark::State& state) {
  CFILE* f = cf_Open(fixture().data_path, "rb");
  read_int32_loop(state, f);
  cf_Close(f);
}
BENCHMARK(BM_cf_ReadInt32_Disk)->Unit(benchmark::kMillisecond);

void BM_cf_ReadInt32_Archive(benchmark::State& state) {
  CFILE* f = cf_OpenFileInLibrary("data.bin", fixture().data_lib);
  read_int32_loop(state, f);
  cf_Close(f);
}
BENCHMARK(BM_cf_ReadInt32_Archive)->Unit(benchmark::kMillisecond);

void BM_cf_Open_10000_Names(benchmark::State& state) {
  std::vector<std::string> names;
  // 7919 shares no factor with 10,000, so the step visits every name exactly once in scattered
  // order: 0, 7919, 5838, 3757 and so on. A NAME_COUNT divisible by 7919 would repeat some names
  // and miss others.
  for (int i = 0; i < NAME_COUNT; i++) names.push_back(name_of((i * 7919) % NAME_COUNT));
  // Called for its effect alone: the loop opens bare names, which need names.hog mounted, and
  // nothing else here would trigger that. It also keeps the set-up out of the first timed
  // iteration.
  fixture();
  for (auto _ : state) {
    for (const std::string& n : names) {
      CFILE* f = cf_Open(n.c_str(), "rb");
      if (!f) abort();
      cf_Close(f);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * NAME_COUNT);
}
BENCHMARK(BM_cf_Open_10000_Names)->Unit(benchmark::kMillisecond);

// Baseline of the opens: the bisection lookup alone, over the same names sorted, compared without
// regard to case.
void BM_Bisection_10000_Names(benchmark::State& state) {
  std::vector<std::string> sorted, names;
  for (int i = 0; i < NAME_COUNT; i++) sorted.push_back(name_of(i));
  for (int i = 0; i < NAME_COUNT; i++) names.push_back(name_of((i * 7919) % NAME_COUNT));
  // The search and the equality check below both ignore case, so they agree on what counts as the
  // same name.
  const auto less = [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; };
  for (auto _ : state) {
    for (const std::string& n : names) {
      auto it = std::lower_bound(sorted.begin(), sorted.end(), n, less);
      // lower_bound gives the first name not less than n, which may be the end or a different
      // name, so a hit has to be confirmed by comparing.
      if (it == sorted.end() || strcasecmp(it->c_str(), n.c_str()) != 0) abort();
      benchmark::DoNotOptimize(&*it);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * NAME_COUNT);
}
BENCHMARK(BM_Bisection_10000_Names)->Unit(benchmark::kMillisecond);

void BM_zlib_crc32_File(benchmark::State& state) {
  FILE* f = fopen(fixture().data_path.c_str(), "rb");
  static unsigned char block[64 * 1024];
  for (auto _ : state) {
    // Besides going back to the start, rewind clears the end-of-file mark left by the last fread,
    // the one that returned 0 and ended the loop.
    rewind(f);
    // With a null buffer zlib's crc32 returns the starting value, which each block's result is
    // then chained onto.
    uLong crc = crc32(0, nullptr, 0);
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) crc = crc32(crc, block, static_cast<uInt>(n));
    benchmark::DoNotOptimize(crc);
  }
  fclose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DATA_SIZE);
}
BENCHMARK(BM_zlib_crc32_File)->Unit(benchmark::kMillisecond);

void BM_cf_ComputeCRC32(benchmark::State& state) {
  CFILE* f = cf_Open(fixture().data_path, "rb");
  for (auto _ : state) {
    cf_Rewind(f);
    benchmark::DoNotOptimize(cf_ComputeCRC32(f));
  }
  cf_Close(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DATA_SIZE);
}
BENCHMARK(BM_cf_ComputeCRC32)->Unit(benchmark::kMillisecond);

// The size has to fit the 32-bit length fields of the ZIP headers and zlib's uInt counts; the
// casts below would silently cut a larger one.
constexpr size_t ZIP_DATA_SIZE = 64u << 20;
constexpr int STRING_COUNT = 5000;

// A 64 MiB entry deflated once, kept as a ZIP archive on disk and as a zlib stream in memory.
struct ZipFixture {
  std::string zip_path;
  std::vector<uint8_t> zlib_stream;  // the same deflate data with zlib's header and trailer
  uLong crc = 0;

  ZipFixture() {
    std::vector<uint8_t> data(ZIP_DATA_SIZE);
    uint32_t x = 99;
    for (size_t i = 0; i < data.size(); i++) {
      // Text-like: runs of words with some noise, so deflate has work on both sides.
      x = x * 1103515245u + 12345u;
      // Of every 64 bytes, 48 are text and 16 are noise from x's top byte. The phrase is 20
      // characters long and indexed by i itself, so each run starts at a different point: byte 64
      // is the 'q' of "quick" (64 % 20 = 4).
      data[i] = (i % 64 < 48) ? static_cast<uint8_t>("the quick brown fox "[i % 20]) : static_cast<uint8_t>(x >> 24);
    }
    crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
    z_stream zs{};
    // Negative window bits ask for raw deflate data without zlib's header and trailer, the form a
    // ZIP entry stores. The same bytes can then serve both the archive and the stream wrapped by
    // hand below.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) abort();
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH must reach
    // the end of the stream; the buffer is cut to the real length afterwards.
    std::vector<uint8_t> raw(deflateBound(&zs, data.size()));
    zs.next_in = data.data();
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = raw.data();
    zs.avail_out = static_cast<uInt>(raw.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) abort();
    raw.resize(zs.total_out);
    deflateEnd(&zs);

    // The two-byte zlib header for deflate with a 32 KiB window at the default level. Read as one
    // big-endian number it must divide by 31: 0x789C is 30876, or 31 * 996.
    zlib_stream = {0x78, 0x9C};
    zlib_stream.insert(zlib_stream.end(), raw.begin(), raw.end());
    // The trailer is the Adler-32 of the uncompressed data, which uncompress checks; a wrong value
    // would make it fail.
    uLong adler = adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size()));
    // Highest byte first, as zlib's format requires, unlike the little-endian fields of the ZIP
    // records.
    for (int i = 3; i >= 0; i--) zlib_stream.push_back(static_cast<uint8_t>(adler >> (8 * i)));

    const std::string name = "big.bin";
    const auto size = static_cast<uint32_t>(data.size()), packed = static_cast<uint32_t>(raw.size());
    Bytes zip;
    // Flags of 0 mean that the checksum and both sizes stand in this header, not in a descriptor
    // after the data, so they must be known before it is written.
    zip.u32(0x04034b50).u16(20).u16(0).u16(8).u16(0).u16(0);  // local header: deflated
    zip.u32(static_cast<uint32_t>(crc)).u32(packed).u32(size).u16(static_cast<uint16_t>(name.size())).u16(0);
    zip.str(name).raw(raw);
    // Taken before the directory record is appended: 30 header bytes, 7 of name and the packed
    // data put it at packed + 37.
    const auto cd_offset = static_cast<uint32_t>(zip.size());
    zip.u32(0x02014b50).u16(20).u16(20).u16(0).u16(8).u16(0).u16(0);  // central directory record
    zip.u32(static_cast<uint32_t>(crc)).u32(packed).u32(size).u16(static_cast<uint16_t>(name.size()));
    // The last zero before the name is the offset of the local header, which is the archive's
    // first byte.
    zip.u16(0).u16(0).u16(0).u16(0).u32(0).u32(0).str(name);
    const auto cd_size = static_cast<uint32_t>(zip.size()) - cd_offset;
    // Counts one entry on this disk and one in total, then gives the directory's size (46 + 7 = 53
    // bytes) and its offset, by which a reader finds it from the file's end.
    zip.u32(0x06054b50).u16(0).u16(0).u16(1).u16(1).u32(cd_size).u32(cd_offset).u16(0);  // end record
    zip_path = fixture().temp.write("big.zip", zip.data());
  }
};

ZipFixture& zip_fixture() {
  static ZipFixture z;
  return z;
}

void BM_zlib_uncompress_64MiB(benchmark::State& state) {
  ZipFixture& z = zip_fixture();
  std::vector<uint8_t> out(ZIP_DATA_SIZE);
  for (auto _ : state) {
    // Capacity on the way in and decoded length on the way out, so it is set again for every call.
    uLongf len = out.size();
    if (uncompress(out.data(), &len, z.zlib_stream.data(), z.zlib_stream.size()) != Z_OK) abort();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ZIP_DATA_SIZE);
}
BENCHMARK(BM_zlib_uncompress_64MiB)->Unit(benchmark::kMillisecond);

void BM_ZipArchive_ReadEntryData_64MiB(benchmark::State& state) {
  ZipArchive zip;
  if (!zip.Open(zip_fixture().zip_path.c_str())) abort();
  zip_entry* e = zip.ReadNextEntry();
  std::vector<uint8_t> out(e->uncompressed_size);
  for (auto _ : state)
    if (zip.ReadEntryData(e, out.data()) != ZIP_OK) abort();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ZIP_DATA_SIZE);
}
BENCHMARK(BM_ZipArchive_ReadEntryData_64MiB)->Unit(benchmark::kMillisecond);

void BM_ZipArchive_ExtractEntry_64MiB(benchmark::State& state) {
  ZipArchive zip;
  if (!zip.Open(zip_fixture().zip_path.c_str())) abort();
  zip_entry* e = zip.ReadNextEntry();
  // Each iteration writes the same path, so this figure includes file output, which the uncompress
  // baseline and ReadEntryData into memory do not.
  std::string out = fixture().dir + "/extracted.bin";
  for (auto _ : state)
    if (zip.ExtractEntry(e, out.c_str()) != ZIP_OK) abort();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ZIP_DATA_SIZE);
}
BENCHMARK(BM_ZipArchive_ExtractEntry_64MiB)->Unit(benchmark::kMillisecond);

// A string file of 5,000 strings in 5 languages (one tag line each, an end mark after each string).
std::string string_file() {
  // A non-empty path marks the file as already written, so the later runs and the second language
  // reuse it.
  static std::string path;
  if (path.empty()) {
    std::string text;
    const char* tags[] = {"!=!", "!G!", "!S!", "!I!", "!F!"};
    char line[128];
    for (int i = 0; i < STRING_COUNT; i++) {
      for (int l = 0; l < 5; l++) {
        // The escapes reach the file as two characters each, a backslash with a quote or an n;
        // only the final \r\n is a real line end.
        snprintf(line, sizeof line, "%sString number %d in language %d, with a \\\"quote\\\"\\n\r\n", tags[l], i, l);
        text += line;
      }
      text += "!/!\r\n";
    }
    path = fixture().temp.write("strings.str", text);
  }
  return path;
}

void BM_CreateStringTable_5000x5(benchmark::State& state) {
  std::string path = string_file();
  Log_threshold = KS_LOG_WARNING;  // no record per load
  // The argument is 0 or 4, matching the first and the last of the five tag positions. The
  // language and the log threshold are global and stay set after the benchmark.
  SetLanguage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    char** table;
    int count;
    if (!CreateStringTable(path.c_str(), &table, &count) || count != STRING_COUNT) abort();
    // The table is new in every iteration and released here, so the measured time covers both
    // loading and freeing.
    FreeStringTable(table, count);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * STRING_COUNT);
}
BENCHMARK(BM_CreateStringTable_5000x5)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
