// The structure of a script module's ELF image that the dynamic loader trusts without checking:
// program headers, loaded segments, the dynamic section and everything it points at. A module
// refused here never reaches dlopen, where one damaged offset reads or writes outside the mapping.
#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "scripting/scripting_local.h"

namespace scripting_local {

namespace {

#if defined(__x86_64__)
constexpr uint32_t kRelNone = R_X86_64_NONE, kRelAbs = R_X86_64_64, kRelGlobDat = R_X86_64_GLOB_DAT,
                   kRelJumpSlot = R_X86_64_JUMP_SLOT, kRelRelative = R_X86_64_RELATIVE,
                   kRelTls[] = {R_X86_64_DTPMOD64, R_X86_64_DTPOFF64, R_X86_64_TPOFF64};
#elif defined(__aarch64__)
constexpr uint32_t kRelNone = R_AARCH64_NONE, kRelAbs = R_AARCH64_ABS64, kRelGlobDat = R_AARCH64_GLOB_DAT,
                   kRelJumpSlot = R_AARCH64_JUMP_SLOT, kRelRelative = R_AARCH64_RELATIVE,
                   kRelTls[] = {R_AARCH64_TLS_DTPMOD, R_AARCH64_TLS_DTPREL, R_AARCH64_TLS_TPREL};
#endif

// Far beyond any module; keeps every sum below from overflowing.
constexpr uint64_t kMaxSpan = uint64_t{1} << 30;
constexpr size_t kMaxCount = 1 << 20;

// The dynamic tags a module may carry; the loader acts on others in ways not checked here.
constexpr int64_t kTags[] = {DT_NEEDED,    DT_PLTRELSZ,   DT_PLTGOT,     DT_HASH,         DT_STRTAB,       DT_SYMTAB,
                             DT_RELA,      DT_RELASZ,     DT_RELAENT,    DT_STRSZ,        DT_SYMENT,       DT_INIT,
                             DT_FINI,      DT_SONAME,     DT_RPATH,      DT_SYMBOLIC,     DT_PLTREL,       DT_JMPREL,
                             DT_BIND_NOW,  DT_INIT_ARRAY, DT_FINI_ARRAY, DT_INIT_ARRAYSZ, DT_FINI_ARRAYSZ, DT_RUNPATH,
                             DT_FLAGS,     DT_GNU_HASH,   DT_VERSYM,     DT_RELACOUNT,    DT_FLAGS_1,      DT_VERDEF,
                             DT_VERDEFNUM, DT_VERNEED,    DT_VERNEEDNUM};

std::string hex(const char* what, uint64_t value) {
  char text[96];
  snprintf(text, sizeof text, "%s 0x%llx", what, static_cast<unsigned long long>(value));
  return text;
}

class module_image {
 public:
  module_image(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  std::string check();

 private:
  bool in_file(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  template <typename T>
  T at(uint64_t offset) const {
    T value;
    memcpy(&value, bytes_ + offset, sizeof value);
    return value;
  }
  // The loaded segment holding length bytes at address: in its file part, or (memory) anywhere in
  // it; null when none.
  const Elf64_Phdr* segment(uint64_t address, uint64_t length, bool memory = false) const {
    for (const Elf64_Phdr& p : loads_) {
      const uint64_t extent = memory ? p.p_memsz : p.p_filesz;
      if (address >= p.p_vaddr && address - p.p_vaddr <= extent && length <= extent - (address - p.p_vaddr)) return &p;
    }
    return nullptr;
  }
  // The file offset of length bytes at address in a segment's file part; false when not there.
  bool mapped(uint64_t address, uint64_t length, uint64_t* offset) const {
    const Elf64_Phdr* p = segment(address, length);
    if (p) *offset = p->p_offset + (address - p->p_vaddr);
    return p != nullptr;
  }
  bool writable(uint64_t address, uint64_t length) const {
    const Elf64_Phdr* p = segment(address, length, true);
    return p && (p->p_flags & PF_W);
  }
  // The read-only-after-relocation range starts in a writable segment and ends by the end of that
  // segment's last page: some linkers pad it to the page end, and the loader protects whole pages
  // only, the end rounded down.
  bool relro(uint64_t address, uint64_t length) const {
    constexpr uint64_t kPage = 4096;
    const Elf64_Phdr* p = segment(address, 0, true);
    if (!p || !(p->p_flags & PF_W) || address == p->p_vaddr + p->p_memsz) return false;
    const uint64_t page_end = (p->p_vaddr + p->p_memsz + kPage - 1) & ~(kPage - 1);
    return length <= page_end - address;
  }
  bool code(uint64_t address) const {
    const Elf64_Phdr* p = segment(address, 1);
    return p && (p->p_flags & PF_X);
  }
  bool name(uint64_t offset) const {
    return offset < strsz_ && memchr(bytes_ + strtab_ + offset, 0, strsz_ - offset) != nullptr;
  }
  // Whether a string names a library of DT_NEEDED: the loader asserts that versions come from one.
  bool needed(uint64_t offset) const {
    if (!name(offset)) return false;
    for (const Elf64_Dyn& d : dynamic_)
      if (d.d_tag == DT_NEEDED && name(d.d_un.d_val) &&
          strcmp(reinterpret_cast<const char*>(bytes_ + strtab_ + d.d_un.d_val),
                 reinterpret_cast<const char*>(bytes_ + strtab_ + offset)) == 0)
        return true;
    return false;
  }
  uint64_t tag(int64_t t) const {
    for (const Elf64_Dyn& d : dynamic_)
      if (d.d_tag == t) return d.d_un.d_val;
    return 0;
  }
  bool has(int64_t t) const {
    for (const Elf64_Dyn& d : dynamic_)
      if (d.d_tag == t) return true;
    return false;
  }
  std::string segments();
  std::string dynamic();
  std::string hashes();
  std::string symbols();
  std::string versions();
  std::string arrays();
  std::string relocations(int64_t table_tag, int64_t size_tag, const char* what);
  std::string starts();
  std::string notes(const Elf64_Phdr& p) const;

  const uint8_t* bytes_;
  size_t size_;
  Elf64_Ehdr header_;
  std::vector<Elf64_Phdr> loads_, others_;
  bool tls_ = false;
  std::vector<Elf64_Dyn> dynamic_;
  uint64_t strtab_ = 0, strsz_ = 0, symtab_ = 0, symbols_ = 0, versions_ = 1;
  // Each init and fini array slot's function once a relocation gave it one (0 until then).
  std::vector<uint64_t> init_, fini_;
};

std::string module_image::check() {
  if (!in_file(0, sizeof header_)) return "ELF header cut short";
  header_ = at<Elf64_Ehdr>(0);
  if (header_.e_ident[EI_VERSION] != EV_CURRENT || header_.e_version != EV_CURRENT ||
      header_.e_ehsize < sizeof header_ || header_.e_phentsize != sizeof(Elf64_Phdr))
    return "ELF header damaged";
  if (header_.e_phnum == 0) return "no program headers";
  if (header_.e_phnum > 256) return "too many program headers";
  if (!in_file(header_.e_phoff, uint64_t{header_.e_phnum} * sizeof(Elf64_Phdr)) || header_.e_phoff % 8)
    return "program headers outside the file";
  std::string why = segments();
  if (why.empty()) why = dynamic();
  if (why.empty()) why = hashes();
  if (why.empty()) why = symbols();
  if (why.empty()) why = versions();
  if (why.empty()) why = arrays();
  if (why.empty()) why = relocations(DT_RELA, DT_RELASZ, "relocation");
  if (why.empty()) why = relocations(DT_JMPREL, DT_PLTRELSZ, "PLT relocation");
  if (why.empty()) why = starts();
  return why;
}

std::string module_image::segments() {
  size_t dynamics = 0;
  uint64_t file_end = 0;
  for (uint16_t i = 0; i < header_.e_phnum; i++) {
    const auto p = at<Elf64_Phdr>(header_.e_phoff + i * sizeof(Elf64_Phdr));
    if (p.p_type == PT_LOAD) {
      if (!in_file(p.p_offset, p.p_filesz)) return "loaded segment outside the file";
      if (p.p_filesz > p.p_memsz) return "loaded segment larger in the file than in memory";
      if (p.p_align < 4096 || (p.p_align & (p.p_align - 1)) || (p.p_vaddr - p.p_offset) % p.p_align)
        return "loaded segment misaligned";
      // Code ends where its file part ends; a memory-only tail would run as zeros.
      if ((p.p_flags & PF_X) && p.p_filesz != p.p_memsz) return "code segment shorter in the file than in memory";
      if (p.p_vaddr >= kMaxSpan || p.p_memsz >= kMaxSpan - p.p_vaddr) return "loaded segment too large";
      // The loader maps from the first segment to the end of the last: they must come in order.
      if (!loads_.empty() && loads_.back().p_vaddr + loads_.back().p_memsz > p.p_vaddr)
        return "loaded segments overlap or are out of order";
      // A linker lays the file parts out in the same order: a part moved elsewhere in the file
      // (onto other bytes that happen to be there) would be mapped and run as the segment.
      if (p.p_filesz > 0) {
        if (p.p_offset < file_end) return "loaded segments overlap or are out of order in the file";
        file_end = p.p_offset + p.p_filesz;
      }
      loads_.push_back(p);
    } else {
      dynamics += p.p_type == PT_DYNAMIC;
      others_.push_back(p);
    }
  }
  if (loads_.empty()) return "no loaded segment";
  if (dynamics != 1) return "not one dynamic section";
  for (const Elf64_Phdr& p : others_) {
    if (p.p_type == PT_DYNAMIC) {
      uint64_t offset = 0;
      if (!writable(p.p_vaddr, p.p_filesz) || !mapped(p.p_vaddr, p.p_filesz, &offset))
        return "dynamic section outside the writable loaded data";
      for (uint64_t n = 0;; n++) {
        if ((n + 1) * sizeof(Elf64_Dyn) > p.p_filesz) return "dynamic section not terminated";
        const auto d = at<Elf64_Dyn>(offset + n * sizeof(Elf64_Dyn));
        if (d.d_tag == DT_NULL) break;
        dynamic_.push_back(d);
      }
    } else if (p.p_type == PT_NOTE || p.p_type == PT_GNU_PROPERTY) {
      if (const std::string why = notes(p); !why.empty()) return why;
    } else if (p.p_type == PT_TLS) {
      tls_ = true;
      if (p.p_filesz > p.p_memsz || p.p_memsz >= kMaxSpan || (p.p_align & (p.p_align - 1)) ||
          !segment(p.p_vaddr, p.p_filesz))
        return "thread-local segment damaged";
    } else if (p.p_type == PT_GNU_RELRO) {
      if (!relro(p.p_vaddr, p.p_memsz)) return "read-only-after-relocation range outside the writable data";
    } else if (p.p_type == PT_PHDR || p.p_type == PT_GNU_EH_FRAME) {
      if (!segment(p.p_vaddr, p.p_filesz) || !in_file(p.p_offset, p.p_filesz)) return "segment outside the loaded data";
    }
  }
  return {};
}

// Notes are read in memory by the loader (the x86 property notes).
std::string module_image::notes(const Elf64_Phdr& p) const {
  uint64_t offset = 0;
  if ((p.p_align != 4 && p.p_align != 8) || !mapped(p.p_vaddr, p.p_filesz, &offset)) return "note segment damaged";
  const uint64_t end = offset + p.p_filesz, align = p.p_align;
  while (offset < end) {
    if (end - offset < sizeof(Elf64_Nhdr)) return "note segment damaged";
    const auto n = at<Elf64_Nhdr>(offset);
    const uint64_t name = (uint64_t{n.n_namesz} + align - 1) / align * align;
    const uint64_t desc = (uint64_t{n.n_descsz} + align - 1) / align * align;
    offset += sizeof n;
    if (name > end - offset || desc > end - offset - name) return "note segment damaged";
    offset += name + desc;
  }
  return {};
}

std::string module_image::dynamic() {
  for (size_t i = 0; i < dynamic_.size(); i++) {
    const int64_t t = dynamic_[i].d_tag;
    if (std::find(std::begin(kTags), std::end(kTags), t) == std::end(kTags)) return hex("unknown dynamic tag", t);
    for (size_t j = 0; j < i && t != DT_NEEDED; j++)
      if (dynamic_[j].d_tag == t) return hex("dynamic tag repeated:", t);
  }
  strtab_ = tag(DT_STRTAB);
  strsz_ = tag(DT_STRSZ);
  if (!has(DT_STRTAB) || strsz_ == 0 || !mapped(strtab_, strsz_, &strtab_))
    return "string table outside the loaded data";
  for (const Elf64_Dyn& d : dynamic_)
    if ((d.d_tag == DT_NEEDED || d.d_tag == DT_SONAME || d.d_tag == DT_RPATH || d.d_tag == DT_RUNPATH) &&
        !name(d.d_un.d_val))
      return "library name or path outside the string table";
  if (!has(DT_SYMTAB) || tag(DT_SYMENT) != sizeof(Elf64_Sym)) return "symbol table missing or damaged";
  if (has(DT_PLTGOT) && !writable(tag(DT_PLTGOT), 3 * 8)) return "PLT table outside the writable data";
  return {};
}

// The symbol count the hash tables imply, their buckets and chains inside the loaded data.
std::string module_image::hashes() {
  if (!has(DT_HASH) && !has(DT_GNU_HASH)) return "no symbol hash table";
  uint64_t offset = 0;
  if (has(DT_HASH)) {
    if (!mapped(tag(DT_HASH), 8, &offset)) return "hash table outside the loaded data";
    const uint64_t buckets = at<uint32_t>(offset), chains = at<uint32_t>(offset + 4);
    if (buckets == 0 || buckets > kMaxCount || chains > kMaxCount ||
        !mapped(tag(DT_HASH), 8 + 4 * (buckets + chains), &offset))
      return "hash table outside the loaded data";
    // Every chain ends, or a lookup in it never would.
    std::vector<bool> seen(chains);
    for (uint64_t i = 0; i < buckets + chains; i++) {
      const uint32_t next = at<uint32_t>(offset + 8 + 4 * i);
      if (next >= chains) return "hash chain past the symbol table";
      if (next != 0 && seen[next]) return "hash chains loop";
      if (next != 0) seen[next] = true;
    }
    symbols_ = chains;
  }
  if (has(DT_GNU_HASH)) {
    const uint64_t base = tag(DT_GNU_HASH);
    if (!mapped(base, 16, &offset)) return "GNU hash table outside the loaded data";
    const uint64_t buckets = at<uint32_t>(offset), first = at<uint32_t>(offset + 4);
    const uint64_t bloom = at<uint32_t>(offset + 8), shift = at<uint32_t>(offset + 12);
    if (buckets == 0 || bloom == 0 || (bloom & (bloom - 1)) || shift >= 64 || buckets > kMaxCount ||
        bloom > kMaxCount || first > kMaxCount)
      return "GNU hash table header damaged";
    const uint64_t chains = base + 16 + 8 * bloom + 4 * buckets;
    if (!mapped(base, chains - base, &offset)) return "GNU hash table outside the loaded data";
    uint64_t last = 0;
    for (uint64_t i = 0; i < buckets; i++) {
      const uint32_t start = at<uint32_t>(offset + 16 + 8 * bloom + 4 * i);
      if (start != 0 && start < first) return "GNU hash bucket before its first symbol";
      last = std::max<uint64_t>(last, start);
    }
    uint64_t count = first;
    if (last != 0) {
      // The chains are consecutive: the last bucket's chain ends the table.
      for (uint64_t i = last;; i++) {
        uint64_t at_chain = 0;
        if (i > kMaxCount || !mapped(chains + 4 * (i - first), 4, &at_chain)) return "GNU hash chain not terminated";
        if (at<uint32_t>(at_chain) & 1) {
          count = i + 1;
          break;
        }
      }
    }
    symbols_ = std::max(symbols_, count);
  }
  if (symbols_ == 0 || !mapped(tag(DT_SYMTAB), symbols_ * sizeof(Elf64_Sym), &symtab_))
    return "symbol table outside the loaded data";
  return {};
}

std::string module_image::symbols() {
  for (uint64_t i = 0; i < symbols_; i++) {
    const auto s = at<Elf64_Sym>(symtab_ + i * sizeof(Elf64_Sym));
    if (!name(s.st_name)) return "symbol name outside the string table";
    const unsigned type = ELF64_ST_TYPE(s.st_info);
    // The loader would call an indirect function's resolver while it loads the module.
    if (type == STT_GNU_IFUNC) return "indirect function symbol";
    // An undefined symbol the loader takes as local resolves to the module's own first byte.
    if (i > 0 && s.st_shndx == SHN_UNDEF &&
        (ELF64_ST_BIND(s.st_info) == STB_LOCAL || ELF64_ST_VISIBILITY(s.st_other) != STV_DEFAULT))
      return "undefined symbol bound locally";
    if (s.st_shndx == SHN_UNDEF || s.st_shndx == SHN_ABS) continue;
    if (type == STT_FUNC && !code(s.st_value)) return "function symbol outside the module's code";
    if (type == STT_OBJECT && !segment(s.st_value, s.st_size, true)) return "data symbol outside the loaded data";
    if (type == STT_TLS && !tls_) return "thread-local symbol without a thread-local segment";
  }
  return {};
}

// The version chains, followed the way the loader follows them (by their next links).
std::string module_image::versions() {
  uint64_t offset = 0, steps = 0;
  for (const bool defined : {false, true}) {
    const int64_t table = defined ? DT_VERDEF : DT_VERNEED, number = defined ? DT_VERDEFNUM : DT_VERNEEDNUM;
    if (!has(table)) continue;
    const uint64_t count = tag(number);
    if (count == 0 || count > 4096) return "version table count damaged";
    uint64_t address = tag(table);
    for (uint64_t n = 0;; n++) {
      const size_t entry = defined ? sizeof(Elf64_Verdef) : sizeof(Elf64_Verneed);
      if (n >= count || address % 4 || !mapped(address, entry, &offset)) return "version table damaged";
      const uint16_t version = at<uint16_t>(offset);
      const uint16_t aux_count = at<uint16_t>(offset + (defined ? 6 : 2));
      const uint32_t aux = at<uint32_t>(offset + (defined ? 12 : 8)), next = at<uint32_t>(offset + (defined ? 16 : 12));
      if (version != 1 || (!defined && !needed(at<uint32_t>(offset + 4)))) return "version table damaged";
      if (defined) versions_ = std::max<uint64_t>(versions_, at<uint16_t>(offset + 4) & 0x7fff);
      if (aux_count == 0) return "version entry damaged";
      uint64_t item = address + aux;
      for (uint16_t k = 0; k < aux_count; k++) {
        const size_t size = defined ? sizeof(Elf64_Verdaux) : sizeof(Elf64_Vernaux);
        uint64_t o = 0;
        if (++steps > kMaxCount || item % 4 || !mapped(item, size, &o) || !name(at<uint32_t>(o + (defined ? 0 : 8))))
          return "version entry damaged";
        if (!defined) versions_ = std::max<uint64_t>(versions_, at<uint16_t>(o + 6) & 0x7fff);
        const uint32_t link = at<uint32_t>(o + (defined ? 4 : 12));
        // The loader follows the links to the first zero; the count must agree.
        if ((link == 0) != (k + 1 == aux_count)) return "version entry damaged";
        item += link;
      }
      if (next == 0) {
        if (n + 1 != count) return "version table count damaged";
        break;
      }
      address += next;
    }
  }
  if (has(DT_VERSYM)) {
    if (!mapped(tag(DT_VERSYM), symbols_ * 2, &offset)) return "symbol versions outside the loaded data";
    for (uint64_t i = 0; i < symbols_; i++)
      if ((at<uint16_t>(offset + 2 * i) & 0x7fff) > versions_) return "symbol version past the version tables";
  }
  return {};
}

std::string module_image::relocations(int64_t table_tag, int64_t size_tag, const char* what) {
  if (!has(table_tag) && !has(size_tag)) return {};
  const uint64_t size = tag(size_tag);
  uint64_t offset = 0;
  if (table_tag == DT_RELA ? tag(DT_RELAENT) != sizeof(Elf64_Rela) : tag(DT_PLTREL) != DT_RELA)
    return std::string(what) + " entry size damaged";
  if (!has(table_tag) || size % sizeof(Elf64_Rela) || !mapped(tag(table_tag), size, &offset))
    return std::string(what) + " table outside the loaded data";
  if (table_tag == DT_RELA && tag(DT_RELACOUNT) > size / sizeof(Elf64_Rela))
    return std::string(what) + " count past the table";
  const uint64_t init = tag(DT_INIT_ARRAY), fini = tag(DT_FINI_ARRAY);
  for (uint64_t i = 0; i < size / sizeof(Elf64_Rela); i++) {
    const auto r = at<Elf64_Rela>(offset + i * sizeof(Elf64_Rela));
    const uint32_t type = ELF64_R_TYPE(r.r_info);
    const uint64_t symbol = ELF64_R_SYM(r.r_info);
    const bool tls = std::find(std::begin(kRelTls), std::end(kRelTls), type) != std::end(kRelTls);
    if (type != kRelNone && type != kRelAbs && type != kRelGlobDat && type != kRelJumpSlot && type != kRelRelative &&
        !(tls && (tls_ || symbol != 0)))
      return hex((std::string(what) + " type").c_str(), type);
    if (type == kRelNone) continue;
    if (symbol >= symbols_) return std::string(what) + " symbol index past the symbol table";
    if ((type == kRelGlobDat || type == kRelJumpSlot) && symbol == 0) return std::string(what) + " without a symbol";
    // The loader takes the first DT_RELACOUNT relocations as relative ones unseen.
    if (table_tag == DT_RELA && i < tag(DT_RELACOUNT) && type != kRelRelative)
      return std::string(what) + " counted relative but not";
    if (!writable(r.r_offset, 8)) return std::string(what) + " target outside the writable data";
    if (r.r_offset % 8) return std::string(what) + " target misaligned";
    // The loader calls what the init and fini arrays hold once they are relocated.
    for (std::vector<uint64_t>* slots : {&init_, &fini_}) {
      const uint64_t start = slots == &init_ ? init : fini;
      if (r.r_offset < start || r.r_offset - start >= slots->size() * 8) continue;
      const auto s = at<Elf64_Sym>(symtab_ + symbol * sizeof(Elf64_Sym));
      const uint64_t target = type == kRelRelative ? r.r_addend
                              : type == kRelAbs && symbol != 0 && s.st_shndx != SHN_UNDEF && s.st_shndx != SHN_ABS
                                  ? s.st_value + r.r_addend
                                  : 0;
      if ((r.r_offset - start) % 8 || !code(target)) return "init or fini array entry outside the module's code";
      (*slots)[(r.r_offset - start) / 8] = target;
    }
  }
  return {};
}

std::string module_image::arrays() {
  for (const int64_t t : {DT_INIT_ARRAY, DT_FINI_ARRAY}) {
    const int64_t size_tag = t == DT_INIT_ARRAY ? DT_INIT_ARRAYSZ : DT_FINI_ARRAYSZ;
    const uint64_t size = tag(size_tag);
    if (has(t) != has(size_tag) || size % 8 || (has(t) && (!writable(tag(t), size) || !segment(tag(t), size))))
      return "init or fini array outside the loaded data";
    (t == DT_INIT_ARRAY ? init_ : fini_).resize(size / 8);
  }
  return {};
}

// The functions the loader calls while it loads and unloads the module.
std::string module_image::starts() {
  for (const int64_t t : {DT_INIT, DT_FINI})
    if (has(t) && !code(tag(t))) return "init or fini function outside the module's code";
  for (const std::vector<uint64_t>* slots : {&init_, &fini_})
    for (uint64_t target : *slots)
      if (target == 0) return "init or fini array entry not relocated";
  return {};
}

}  // namespace

std::string CheckModuleImage(const uint8_t* bytes, size_t size) { return module_image(bytes, size).check(); }

}  // namespace scripting_local
