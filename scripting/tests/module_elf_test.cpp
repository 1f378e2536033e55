// The structural check of a module's ELF image against damaged copies of modules the build makes:
// each damaged field is refused with its reason, and no copy the check lets through makes the
// dynamic loader die.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "scripting/script_modules.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string kGameModule = std::string(KS_BINARY_DIR) + "/modules/kit/ksgame.so";
const std::string kLevelProbe = std::string(KS_BINARY_DIR) + "/modules/ks_probe_level.so";
// Linked by lld: its read-only-after-relocation range runs past its segment to the page end.
const std::string kLldProbe = std::string(KS_BINARY_DIR) + "/modules/ks_probe_lld.so";

// A copy of a module with the places of its structures, found through its section headers.
struct module_copy {
  std::vector<uint8_t> b;

  explicit module_copy(const std::string& path) : b(read_bytes(path)) {}
  template <typename T>
  T get(uint64_t offset) const {
    T v;
    memcpy(&v, b.data() + offset, sizeof v);
    return v;
  }
  template <typename T>
  void put(uint64_t offset, T v) {
    memcpy(b.data() + offset, &v, sizeof v);
  }
  Elf64_Ehdr header() const { return get<Elf64_Ehdr>(0); }
  // The file offset of the program header of a type (the n-th of it).
  uint64_t phdr(uint32_t type, int n = 0) const {
    const Elf64_Ehdr h = header();
    for (int i = 0; i < h.e_phnum; i++) {
      const uint64_t at = h.e_phoff + i * sizeof(Elf64_Phdr);
      if (get<Elf64_Phdr>(at).p_type == type && n-- == 0) return at;
    }
    ADD_FAILURE() << "no program header of type " << type;
    return 0;
  }
  Elf64_Shdr section(const std::string& name) const {
    Elf64_Shdr s{};
    if (!find(name, &s)) ADD_FAILURE() << "no section " << name;
    return s;
  }
  bool find(const std::string& name, Elf64_Shdr* out) const {
    const Elf64_Ehdr h = header();
    const auto names = get<Elf64_Shdr>(h.e_shoff + h.e_shstrndx * sizeof(Elf64_Shdr));
    for (int i = 0; i < h.e_shnum; i++) {
      const auto s = get<Elf64_Shdr>(h.e_shoff + i * sizeof(Elf64_Shdr));
      if (name == reinterpret_cast<const char*>(b.data() + names.sh_offset + s.sh_name)) return (*out = s, true);
    }
    return false;
  }
  bool has(int64_t tag) const {
    const Elf64_Shdr d = section(".dynamic");
    for (uint64_t at = d.sh_offset; at < d.sh_offset + d.sh_size; at += sizeof(Elf64_Dyn))
      if (get<int64_t>(at) == tag) return true;
    return false;
  }
  // The file offset of the value of the first dynamic entry of a tag.
  uint64_t dyn(int64_t tag) const {
    const Elf64_Shdr d = section(".dynamic");
    for (uint64_t at = d.sh_offset; at < d.sh_offset + d.sh_size; at += sizeof(Elf64_Dyn))
      if (get<int64_t>(at) == tag) return at + 8;
    ADD_FAILURE() << "no dynamic tag " << tag;
    return 0;
  }
  // The file offset of relocation i of .rela.dyn.
  uint64_t rela(int i) const { return section(".rela.dyn").sh_offset + i * sizeof(Elf64_Rela); }
  uint64_t gnu_hash_bucket(int i) const {
    const uint64_t at = section(".gnu.hash").sh_offset;
    return at + 16 + 8 * get<uint32_t>(at + 8) + 4 * i;
  }
};

struct Damage {
  const char* what;
  const std::string* module;
  std::function<void(module_copy&)> damage;
  const char* why;
};

TEST(ModuleElf, EachDamagedStructureIsRefusedWithItsReason) {
  ks_test::TempDir dir("ks-elf");
  using M = module_copy;
  const Damage cases[] = {
      {"program headers past the end", &kGameModule, [](M& m) { m.put<uint64_t>(32, m.b.size() - 8); },
       "program headers outside the file"},
      {"program header size", &kGameModule, [](M& m) { m.put<uint16_t>(54, 32); }, "ELF header damaged"},
      {"no program headers", &kGameModule, [](M& m) { m.put<uint16_t>(56, 0); }, "no program headers"},
      {"too many program headers", &kGameModule, [](M& m) { m.put<uint16_t>(56, 300); }, "too many program headers"},
      {"a loaded segment past the end", &kGameModule,
       [](M& m) { m.put<uint64_t>(m.phdr(PT_LOAD, 3) + 8, m.b.size() - 0x10); }, "loaded segment outside the file"},
      {"file size over memory size", &kGameModule,
       [](M& m) { m.put<uint64_t>(m.phdr(PT_LOAD) + 32, m.get<uint64_t>(m.phdr(PT_LOAD) + 40) + 8); },
       "loaded segment larger in the file than in memory"},
      {"alignment", &kGameModule, [](M& m) { m.put<uint64_t>(m.phdr(PT_LOAD, 2) + 48, 0x1800); },
       "loaded segment misaligned"},
      {"segments out of order", &kGameModule, [](M& m) { m.put<uint64_t>(m.phdr(PT_LOAD, 2) + 16, 0x1000); },
       "loaded segments overlap or are out of order"},
      {"code cut short in the file", &kGameModule,
       [](M& m) { m.put<uint64_t>(m.phdr(PT_LOAD, 1) + 32, m.get<uint64_t>(m.phdr(PT_LOAD, 1) + 40) - 1); },
       "code segment shorter in the file than in memory"},
      {"a huge segment", &kGameModule, [](M& m) { m.put<uint64_t>(m.phdr(PT_LOAD, 3) + 40, uint64_t{1} << 40); },
       "loaded segment too large"},
      {"no dynamic section", &kGameModule, [](M& m) { m.put<uint32_t>(m.phdr(PT_DYNAMIC), PT_NULL); },
       "not one dynamic section"},
      {"dynamic section read-only", &kGameModule, [](M& m) { m.put<uint64_t>(m.phdr(PT_DYNAMIC) + 16, 0x238); },
       "dynamic section outside the writable loaded data"},
      {"DT_NULL missing", &kGameModule,
       [](M& m) { m.put<uint64_t>(m.phdr(PT_DYNAMIC) + 32, m.dyn(DT_NULL) - 8 - m.section(".dynamic").sh_offset); },
       "dynamic section not terminated"},
      {"unknown tag", &kGameModule, [](M& m) { m.put<int64_t>(m.dyn(DT_RELACOUNT) - 8, DT_TEXTREL); },
       "unknown dynamic tag 0x16"},
      {"repeated tag", &kGameModule, [](M& m) { m.put<int64_t>(m.dyn(DT_RELACOUNT) - 8, DT_STRTAB); },
       "dynamic tag repeated: 0x5"},
      {"DT_STRTAB outside", &kGameModule, [](M& m) { m.b[m.dyn(DT_STRTAB) + 2] ^= 0xff; },
       "string table outside the loaded data"},
      {"DT_STRSZ too large", &kGameModule, [](M& m) { m.put<uint64_t>(m.dyn(DT_STRSZ), 0x10000); },
       "string table outside the loaded data"},
      {"DT_NEEDED name outside", &kLevelProbe,
       [](M& m) { m.put<uint64_t>(m.dyn(DT_NEEDED), m.get<uint64_t>(m.dyn(DT_STRSZ))); },
       "library name or path outside the string table"},
      {"DT_SYMENT", &kGameModule, [](M& m) { m.put<uint64_t>(m.dyn(DT_SYMENT), 16); },
       "symbol table missing or damaged"},
      {"no hash table", &kGameModule,
       [](M& m) {
         m.put<int64_t>(m.dyn(DT_GNU_HASH) - 8, DT_SYMBOLIC);
         if (m.has(DT_HASH)) m.put<int64_t>(m.dyn(DT_HASH) - 8, DT_BIND_NOW);
       },
       "no symbol hash table"},
      {"GNU hash without buckets", &kGameModule, [](M& m) { m.put<uint32_t>(m.section(".gnu.hash").sh_offset, 0); },
       "GNU hash table header damaged"},
      {"GNU hash bloom size", &kGameModule, [](M& m) { m.put<uint32_t>(m.section(".gnu.hash").sh_offset + 8, 3); },
       "GNU hash table header damaged"},
      {"GNU hash bucket too large", &kGameModule, [](M& m) { m.put<uint32_t>(m.gnu_hash_bucket(0), 0x10000); },
       "GNU hash chain not terminated"},
      {"GNU hash bucket too small", &kGameModule, [](M& m) { m.put<uint32_t>(m.gnu_hash_bucket(0), 1); },
       "GNU hash bucket before its first symbol"},
      {"symbol table outside", &kGameModule,
       [](M& m) {
         const Elf64_Phdr first = m.get<Elf64_Phdr>(m.phdr(PT_LOAD));
         m.put<uint64_t>(m.dyn(DT_SYMTAB), first.p_vaddr + first.p_filesz - 24);
       },
       "symbol table outside the loaded data"},
      {"symbol name outside", &kGameModule,
       [](M& m) { m.put<uint32_t>(m.section(".dynsym").sh_offset + 24 * 2, m.get<uint32_t>(m.dyn(DT_STRSZ))); },
       "symbol name outside the string table"},
      {"indirect function", &kGameModule,
       [](M& m) { m.b[m.section(".dynsym").sh_offset + 24 * 6 + 4] = ELF64_ST_INFO(STB_GLOBAL, STT_GNU_IFUNC); },
       "indirect function symbol"},
      {"undefined symbol made hidden", &kGameModule,
       [](M& m) { m.b[m.section(".dynsym").sh_offset + 24 + 5] = STV_HIDDEN; }, "undefined symbol bound locally"},
      {"exported function outside the code", &kGameModule,
       [](M& m) {
         const Elf64_Shdr s = m.section(".dynsym");
         for (uint64_t at = s.sh_offset; at < s.sh_offset + s.sh_size; at += 24)
           if (ELF64_ST_TYPE(m.get<Elf64_Sym>(at).st_info) == STT_FUNC && m.get<Elf64_Sym>(at).st_shndx)
             m.put<uint64_t>(at + 8, m.get<uint64_t>(m.dyn(DT_STRTAB)));
       },
       "function symbol outside the module's code"},
      {"relocation offset outside", &kGameModule,
       [](M& m) { m.put<uint64_t>(m.rela(0), m.get<uint64_t>(m.dyn(DT_STRTAB))); },
       "relocation target outside the writable data"},
      {"relocation past the bss", &kGameModule,
       [](M& m) {
         const Elf64_Phdr data = m.get<Elf64_Phdr>(m.phdr(PT_LOAD, 3));
         m.put<uint64_t>(m.rela(0), (data.p_vaddr + data.p_memsz + 7) / 8 * 8);
       },
       "relocation target outside the writable data"},
      {"relocation symbol index too large", &kGameModule,
       [](M& m) { m.put<uint64_t>(m.rela(4) + 8, ELF64_R_INFO(0x1234, R_X86_64_GLOB_DAT)); },
       "relocation symbol index past the symbol table"},
      {"symbol relocation without a symbol", &kGameModule,
       [](M& m) { m.put<uint64_t>(m.rela(4) + 8, ELF64_R_INFO(0, R_X86_64_GLOB_DAT)); }, "relocation without a symbol"},
      {"relocation target misaligned", &kGameModule, [](M& m) { m.b[m.rela(4)] ^= 1; }, "relocation target misaligned"},
      {"relative count too large", &kGameModule,
       [](M& m) { m.put<uint64_t>(m.dyn(DT_RELACOUNT), m.get<uint64_t>(m.dyn(DT_RELACOUNT)) + 1); },
       "relocation counted relative but not"},
      {"relative count past the table", &kGameModule,
       [](M& m) { m.put<uint64_t>(m.dyn(DT_RELACOUNT), m.get<uint64_t>(m.dyn(DT_RELASZ)) / 24 + 1); },
       "relocation count past the table"},
      {"indirect relocation", &kGameModule,
       [](M& m) { m.put<uint64_t>(m.rela(0) + 8, ELF64_R_INFO(0, R_X86_64_IRELATIVE)); }, "relocation type 0x25"},
      {"relocation table size", &kGameModule, [](M& m) { m.put<uint64_t>(m.dyn(DT_RELASZ), 100); },
       "relocation table outside the loaded data"},
      {"relocation entry size", &kGameModule, [](M& m) { m.put<uint64_t>(m.dyn(DT_RELAENT), 16); },
       "relocation entry size damaged"},
      {"PLT relocations of another kind", &kLevelProbe, [](M& m) { m.put<uint64_t>(m.dyn(DT_PLTREL), DT_REL); },
       "PLT relocation entry size damaged"},
      {"PLT relocations outside", &kLevelProbe, [](M& m) { m.put<uint64_t>(m.dyn(DT_JMPREL), 0x7fff0); },
       "PLT relocation table outside the loaded data"},
      {"init array entry into data", &kGameModule,
       [](M& m) { m.put<uint64_t>(m.rela(0) + 16, m.get<uint64_t>(m.dyn(DT_STRTAB))); },
       "init or fini array entry outside the module's code"},
      {"init array entry not relocated", &kGameModule,
       [](M& m) { m.put<uint64_t>(m.rela(0) + 8, ELF64_R_INFO(0, R_X86_64_NONE)); },
       "init or fini array entry not relocated"},
      {"init array past its segment", &kGameModule, [](M& m) { m.put<uint64_t>(m.dyn(DT_INIT_ARRAYSZ), 0x100000); },
       "init or fini array outside the loaded data"},
      {"DT_INIT into data", &kGameModule,
       [](M& m) { m.put<uint64_t>(m.dyn(DT_INIT), m.get<uint64_t>(m.dyn(DT_STRTAB))); },
       "init or fini function outside the module's code"},
      {"DT_FINI outside", &kGameModule, [](M& m) { m.put<uint64_t>(m.dyn(DT_FINI), 0x91524); },
       "init or fini function outside the module's code"},
      {"version count", &kLevelProbe,
       [](M& m) { m.put<uint64_t>(m.dyn(DT_VERNEEDNUM), m.get<uint64_t>(m.dyn(DT_VERNEEDNUM)) + 1); },
       "version table count damaged"},
      {"version table outside", &kLevelProbe, [](M& m) { m.put<uint64_t>(m.dyn(DT_VERNEED), 0x7ffff0); },
       "version table damaged"},
      {"versions from a library not needed", &kLevelProbe,
       [](M& m) { m.put<uint32_t>(m.section(".gnu.version_r").sh_offset + 4, 1); }, "version table damaged"},
      {"version entry name", &kLevelProbe,
       [](M& m) {
         const uint64_t need = m.section(".gnu.version_r").sh_offset;
         m.put<uint32_t>(need + m.get<uint32_t>(need + 8) + 8, m.get<uint32_t>(m.dyn(DT_STRSZ)));
       },
       "version entry damaged"},
      {"symbol version index", &kLevelProbe,
       [](M& m) { m.put<uint16_t>(m.section(".gnu.version").sh_offset + 2, 0x7fff); },
       "symbol version past the version tables"},
      {"note past its segment", &kGameModule, [](M& m) { m.put<uint64_t>(m.phdr(PT_NOTE) + 32, 0x100000); },
       "note segment damaged"},
      {"note entry too long", &kGameModule,
       [](M& m) { m.put<uint32_t>(m.section(".note.gnu.build-id").sh_offset + 4, 0x40); }, "note segment damaged"},
      {"RELRO outside the data", &kGameModule, [](M& m) { m.put<uint64_t>(m.phdr(PT_GNU_RELRO) + 16, 0x1000); },
       "read-only-after-relocation range outside the writable data"},
      {"RELRO past its segment's last page", &kLldProbe,
       [](M& m) {
         const auto relro = m.get<Elf64_Phdr>(m.phdr(PT_GNU_RELRO));
         m.put<uint64_t>(m.phdr(PT_GNU_RELRO) + 40,
                         ((relro.p_vaddr + relro.p_memsz + 0xfff) & ~0xfffull) + 1 - relro.p_vaddr);
       },
       "read-only-after-relocation range outside the writable data"},
  };
  for (const std::string* module : {&kGameModule, &kLevelProbe, &kLldProbe})
    EXPECT_EQ(Daravu_CheckModuleFile(*module, false), "") << *module;
  for (const Damage& c : cases) {
    module_copy m(*c.module);
    ASSERT_FALSE(m.b.empty()) << *c.module;
    c.damage(m);
    EXPECT_EQ(Daravu_CheckModuleFile(dir.write("damaged.so", m.b), false), c.why) << c.what;
  }
  // A file far larger than any module is not read.
  const std::string big = dir.file("big.so");
  ASSERT_EQ(truncate(dir.write("big.so", read_bytes(kGameModule)).c_str(), off_t{40} << 20), 0);
  EXPECT_EQ(Daravu_CheckModuleFile(big, false), "too large (41943040 bytes)");
}

// lld ends the read-only-after-relocation range at a page end, past its writable segment; the
// loader protects whole pages only, so the module is sound and loads.
TEST(ModuleElf, AModuleLinkedByLldIsTakenAndLoads) {
  const module_copy m(kLldProbe);
  ASSERT_FALSE(m.b.empty());
  const auto relro = m.get<Elf64_Phdr>(m.phdr(PT_GNU_RELRO));
  uint64_t segment_end = 0;
  for (int n = 0; n < m.header().e_phnum; n++) {
    const auto p = m.get<Elf64_Phdr>(m.header().e_phoff + n * sizeof(Elf64_Phdr));
    if (p.p_type == PT_LOAD && relro.p_vaddr >= p.p_vaddr && relro.p_vaddr < p.p_vaddr + p.p_memsz)
      segment_end = p.p_vaddr + p.p_memsz;
  }
  EXPECT_GT(relro.p_vaddr + relro.p_memsz, segment_end) << "lld no longer pads the range: this test shows nothing";
  EXPECT_EQ(Daravu_CheckModuleFile(kLldProbe, false), "");
  void* handle = dlopen(kLldProbe.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  dlclose(handle);
}

// The reproducer of the fuzz corpus: one byte of the game module's dynamic section.
TEST(ModuleElf, TheDamagedDynamicEntryOfTheCorpusIsRefused) {
  const std::string repro = std::string(KS_SOURCE_DIR) + "/tests/fuzz/corpus/module_file/repro-dynamic-strtab";
  EXPECT_EQ(Daravu_CheckModuleFile(repro, false), "string table outside the loaded data");
}

// One byte flipped at a place of a module.
struct flip {
  uint64_t at;
  uint8_t mask;
  bool load;  // whether the loader must survive the copy when the check accepts it
};

// Checks each copy in one child process and loads those the check accepts (and the flip asks to),
// the child reporting a copy before it loads it: a child that dies by a signal (or by its alarm,
// for a hang) or exits on its own names the copy that killed it, and the next child goes on after
// it. A copy that stays loaded after dlclose ends its child, so no later copy is mistaken for it.
// Answers the flips whose copies killed the loader, counting those accepted and refused.
constexpr int kChildFailed = 99;

std::vector<flip> deadly_copies(const module_copy& original, const std::vector<flip>& flips, const std::string& dir,
                                size_t* accepted, size_t* refused) {
  std::vector<flip> deadly;
  *accepted = *refused = 0;
  for (size_t next = 0; next < flips.size();) {
    int channel[2];
    if (pipe(channel) != 0) {
      ADD_FAILURE() << "pipe: " << strerror(errno);
      return deadly;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(channel[0]);
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      module_copy m = original;
      for (size_t i = next; i < flips.size(); i++) {
        // A hang is a copy's own: each copy gets the whole allowance, however long the ones before
        // it took on a loaded machine.
        alarm(30);
        m.b[flips[i].at] ^= flips[i].mask;
        const std::string path = dir + "/copy" + std::to_string(i) + ".so";
        FILE* f = fopen(path.c_str(), "wb");
        if (!f || fwrite(m.b.data(), 1, m.b.size(), f) != m.b.size() || fclose(f) != 0) _exit(kChildFailed);
        m.b[flips[i].at] ^= flips[i].mask;
        const bool accept = Daravu_CheckModuleFile(path, false).empty();
        const bool load = accept && flips[i].load;
        const uint32_t record = static_cast<uint32_t>(i) << 1 | accept;
        if (write(channel[1], &record, sizeof record) != sizeof record) _exit(kChildFailed);
        bool stays = false;
        if (void* h = load ? dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr) {
          dlclose(h);
          if (void* again = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) stays = (dlclose(again), true);
        }
        unlink(path.c_str());
        if (stays) _exit(0);
      }
      _exit(0);
    }
    close(channel[1]);
    uint32_t record = 0, last = UINT32_MAX;
    while (read(channel[0], &record, sizeof record) == sizeof record) {
      last = record;
      (record & 1 ? *accepted : *refused)++;
    }
    close(channel[0]);
    int status = 0;
    if (ks_test::wait_for_child(child, &status) != ks_test::ChildWait::ended) {
      ADD_FAILURE() << "the loading child had not ended after " << ks_test::CHILD_WAIT_MS
                    << " ms with its output closed; killed";
      return deadly;
    }
    if (last == UINT32_MAX || (WIFEXITED(status) && WEXITSTATUS(status) == kChildFailed)) {
      ADD_FAILURE() << "the loading child failed with status " << status;
      return deadly;
    }
    // The loader ends the process on what it takes for its own inconsistency, too.
    if (WIFSIGNALED(status) || WEXITSTATUS(status) != 0) deadly.push_back(flips[last >> 1]);
    next = (last >> 1) + 1;
  }
  return deadly;
}

// Bytes of what the loader reads (the ELF header, program headers, dynamic section, symbols, names,
// hash, version and relocation tables), every thirteenth of them flipped two ways: the check refuses
// the copy, or the loader takes it without dying. Where a relocation writes and what it writes (an
// address inside the module) may still change to another well-formed place, and so may DT_INIT and
// DT_FINI, a relocation's symbol index (to another of the module's symbols) or a symbol's name
// (to another name the loader binds): only running the module's code tells (its init functions,
// and the sanitizer's own registration of the module's globals in the sanitizer build), so those
// copies are checked but not loaded.
TEST(ModuleElf, NoCopyTheCheckAcceptsKillsTheLoader) {
  constexpr size_t kStride = 13;  // prime to the sizes of the entries, so every field is met
  ks_test::TempDir dir("ks-elf");
  for (const std::string* module : {&kGameModule, &kLevelProbe, &kLldProbe}) {
    const module_copy original(*module);
    ASSERT_FALSE(original.b.empty()) << *module;
    std::vector<std::pair<uint64_t, uint64_t>> ranges = {
        {0, sizeof(Elf64_Ehdr)}, {original.header().e_phoff, original.header().e_phnum * sizeof(Elf64_Phdr)}};
    std::vector<std::pair<uint64_t, uint64_t>> tables;  // the relocation tables
    for (const char* name : {".dynamic", ".dynsym", ".dynstr", ".hash", ".gnu.hash", ".gnu.version", ".gnu.version_d",
                             ".gnu.version_r", ".rela.dyn", ".rela.plt"}) {
      Elf64_Shdr s;
      if (!original.find(name, &s)) continue;
      ranges.emplace_back(s.sh_offset, s.sh_size);
      if (s.sh_type == SHT_RELA) tables.emplace_back(s.sh_offset, s.sh_size);
    }
    std::vector<bool> unjudged(original.b.size());
    for (const int64_t tag : {DT_INIT, DT_FINI})
      for (int i = 0; i < 8; i++) unjudged[original.dyn(tag) + i] = true;
    for (const auto& [start, length] : tables)
      for (uint64_t at = start; at < start + length; at++)
        unjudged[at] = (at - start) % 24 < 8 || (at - start) % 24 >= 16;
    const uint64_t symbols = original.section(".dynsym").sh_size / sizeof(Elf64_Sym);
    auto other_symbol = [&](uint64_t at, uint8_t mask) {
      for (const auto& [start, length] : tables) {
        if (at < start || at >= start + length || (at - start) % 24 < 12) continue;
        module_copy m = original;
        const uint64_t entry = at - (at - start) % 24;
        m.b[at] ^= mask;
        return ELF64_R_SYM(m.get<uint64_t>(entry + 8)) < symbols;
      }
      return false;
    };
    // A symbol's name moved onto another name the loader can bind (a tail of a longer name often
    // is one, as "memcpy" of "__asan_memcpy"): the module then calls something else, and only
    // running it tells.
    const Elf64_Shdr dynsym = original.section(".dynsym"), dynstr = original.section(".dynstr");
    auto other_name = [&](uint64_t at, uint8_t mask) {
      if (at < dynsym.sh_offset || at >= dynsym.sh_offset + dynsym.sh_size || (at - dynsym.sh_offset) % 24 >= 4)
        return false;
      module_copy m = original;
      m.b[at] ^= mask;
      const uint32_t name = m.get<uint32_t>(at - (at - dynsym.sh_offset) % 24);
      if (name >= dynstr.sh_size) return false;
      const char* text = reinterpret_cast<const char*>(m.b.data() + dynstr.sh_offset + name);
      if (!*text || !memchr(text, 0, dynstr.sh_size - name)) return false;
      for (uint64_t i = 1; i < symbols; i++) {
        const auto other = original.get<Elf64_Sym>(dynsym.sh_offset + i * sizeof(Elf64_Sym));
        if (other.st_name < dynstr.sh_size &&
            !strcmp(text, reinterpret_cast<const char*>(original.b.data() + dynstr.sh_offset + other.st_name)))
          return true;
      }
      return dlsym(RTLD_DEFAULT, text) != nullptr;
    };
    std::vector<flip> flips;
    size_t n = 0;
    for (const auto& [start, length] : ranges)
      for (uint64_t at = start; at < start + length; at++)
        if (n++ % kStride == 0)
          for (const uint8_t mask : {0xff, 0x01})
            flips.push_back({at, mask, !unjudged[at] && !other_symbol(at, mask) && !other_name(at, mask)});

    size_t accepted = 0, refused = 0;
    for (const flip& f : deadly_copies(original, flips, dir.path(), &accepted, &refused))
      ADD_FAILURE() << *module << ": byte 0x" << std::hex << f.at << " ^ 0x" << int{f.mask}
                    << " passes the check and kills the loader";
    EXPECT_EQ(accepted + refused, flips.size()) << *module;
    EXPECT_GT(refused, flips.size() / 4) << *module;
    EXPECT_GT(accepted, 0u) << *module;
  }
}

}  // namespace
