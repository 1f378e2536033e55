// Fuzz target of the level file's BSP chunk reader: the input is the chunk body (checksum, then the
// tree in preorder). A tree that reads is written back, read again and must write the same bytes.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "tests/fuzz/fuzz_input.h"
#include "world/bsp.h"

namespace {

std::vector<uint8_t> WriteTree(const std::string& path, const bsp_node* root) {
  CFILE* w = cf_Open(path, "wb");
  if (!w) abort();
  WriteBSPChunk(w, root);
  cf_Close(w);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ks_fuzz::write_input("bsp.bin", data, size);
  CFILE* f = cf_Open(path, "rb");
  if (!f) abort();
  BSP_checksum = cf_ReadInt32(f);
  InitBSPTreeForRead();
  const bool ok = ReadBSPChunk(f, &Mine_BSP.root);
  cf_Close(f);
  if (ok != (Mine_BSP.root != nullptr)) abort();
  if (ok) {
    const std::string out = ks_fuzz::work_dir() + "/bsp-out.bin";
    const std::vector<uint8_t> first = WriteTree(out, Mine_BSP.root);
    CFILE* again = cf_Open(out, "rb");
    if (!again) abort();
    bsp_node* copy = nullptr;
    if (!ReadBSPChunk(again, &copy)) abort();
    cf_Close(again);
    if (WriteTree(out, copy) != first) abort();
    FreeBSPNode(copy);
    const vector a{0, 0, 0}, b{100, 100, 100};
    ks_fuzz::keep(BSPRayHitsFace(&a, &b, Mine_BSP.root));
  }
  DestroyBSPTree();
  return 0;
}
