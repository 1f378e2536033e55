// File-layer speed, each measured beside its baseline in the same run: typed reads against an
// fread loop, opening names in a large archive, and CRC-32 against zlib's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

#include "files/cfile.h"

namespace {

constexpr size_t DATA_SIZE = 16u << 20;
constexpr int NAME_COUNT = 10000;

void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A HOG2 archive of the given entries, names already sorted by folded name.
std::vector<uint8_t> hog2(const std::vector<std::pair<std::string, const std::vector<uint8_t>*>>& files) {
  std::vector<uint8_t> out = {'H', 'O', 'G', '2'};
  put32(out, static_cast<uint32_t>(files.size()));
  put32(out, static_cast<uint32_t>(68 + 48 * files.size()));
  out.resize(68, 0);
  for (const auto& [name, data] : files) {
    size_t at = out.size();
    out.resize(at + 36, 0);
    memcpy(out.data() + at, name.data(), std::min<size_t>(name.size(), 35));
    put32(out, 0);
    put32(out, static_cast<uint32_t>(data->size()));
    put32(out, 0);
  }
  for (const auto& f : files) out.insert(out.end(), f.second->begin(), f.second->end());
  return out;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
  fclose(f);
}

std::string name_of(int i) {
  char buf[32];
  snprintf(buf, sizeof buf, "n%05d.dat", i);
  return buf;
}

// The fixture files, made once in a private directory and removed at exit.
struct Fixture {
  std::string dir;
  std::string data_path;
  int data_lib = 0;
  int names_lib = 0;

  Fixture() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ks-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    dir = pattern;
    std::vector<uint8_t> data(DATA_SIZE);
    uint32_t x = 12345;
    for (auto& b : data) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    data_path = dir + "/data.bin";
    write_file(data_path, data);
    write_file(dir + "/data.hog", hog2({{"data.bin", &data}}));
    std::vector<uint8_t> small = {1, 2, 3, 4};
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> names;
    for (int i = 0; i < NAME_COUNT; i++) names.push_back({name_of(i), &small});
    write_file(dir + "/names.hog", hog2(names));
    data_lib = cf_MountLibrary(dir + "/data.hog");
    names_lib = cf_MountLibrary(dir + "/names.hog");
    if (!data_lib || !names_lib) abort();
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_fread_Int32(benchmark::State& state) {
  FILE* f = fopen(fixture().data_path.c_str(), "rb");
  for (auto _ : state) {
    rewind(f);
    int32_t sum = 0, v;
    for (size_t i = 0; i < DATA_SIZE / 4; i++) {
      if (fread(&v, 4, 1, f) != 1) abort();
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  fclose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DATA_SIZE);
}
BENCHMARK(BM_fread_Int32)->Unit(benchmark::kMillisecond);

void read_int32_loop(benchmark::State& state, CFILE* f) {
  for (auto _ : state) {
    cf_Rewind(f);
    int32_t sum = 0;
    for (size_t i = 0; i < DATA_SIZE / 4; i++) sum += cf_ReadInt32(f);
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
  for (int i = 0; i < NAME_COUNT; i++) names.push_back(name_of((i * 7919) % NAME_COUNT));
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

void BM_zlib_crc32_File(benchmark::State& state) {
  FILE* f = fopen(fixture().data_path.c_str(), "rb");
  unsigned char block[5000];
  for (auto _ : state) {
    rewind(f);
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

}  // namespace

BENCHMARK_MAIN();
