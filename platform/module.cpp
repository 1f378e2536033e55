// The module loader over dlopen. The loader's error text does not say in a stable form why a file
// was refused, so the error code is taken from the file itself: missing, not a shared library of
// this machine, or some other failure (a missing dependency, an unresolved symbol).
#include "platform/module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ddio_file.h"
#include "platform/log.h"

namespace fs = std::filesystem;

namespace {

int g_module_error = MODULE_ERR_NOERROR;

// Longest decorated name, with its NUL.
constexpr size_t DECORATED_NAME_SIZE = 256;

#if defined(__x86_64__)
constexpr int OWN_MACHINE = EM_X86_64;
#elif defined(__aarch64__)
constexpr int OWN_MACHINE = EM_AARCH64;
#elif defined(__i386__)
constexpr int OWN_MACHINE = EM_386;
#else
constexpr int OWN_MACHINE = -1;  // not checked
#endif

// Why a library file could not be loaded.
int classify_failure(const std::string& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? MODULE_ERR_MODNOTFOUND : MODULE_ERR_OTHER;
  ElfW(Ehdr) eh;
  ssize_t n = read(fd, &eh, sizeof eh);
  close(fd);
  if (n != static_cast<ssize_t>(sizeof eh) || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return MODULE_ERR_INVALIDMOD;
  if (eh.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) || eh.e_type != ET_DYN ||
      (OWN_MACHINE >= 0 && eh.e_machine != OWN_MACHINE))
    return MODULE_ERR_INVALIDMOD;
  return MODULE_ERR_OTHER;
}

}  // namespace

fs::path module_GetFileName(const fs::path& path_in) {
  fs::path path = ddio_NormalizePath(path_in.string().c_str());
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext.empty() || ext == ".dll" || ext == ".dylib" || ext == ".msl") return fs::path(path).replace_extension(".so");
  return path;
}

bool module_Load(module_handle* mod, const fs::path& path) {
  if (path.empty()) {
    g_module_error = MODULE_ERR_OTHER;
    return false;
  }
  if (!mod) {
    g_module_error = MODULE_ERR_BADMOD;
    return false;
  }
  mod->handle = nullptr;
  std::string file = module_GetFileName(path).string();
  // A name without '/' would be searched for along the library path; keep it to this directory.
  if (file.find('/') == std::string::npos) file = "./" + file;
  void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    LOG_DEBUG("dlopen %s: %s", file.c_str(), why ? why : "");
    g_module_error = classify_failure(file);
    return false;
  }
  mod->handle = h;
  return true;
}

bool module_Free(module_handle* mod) {
  if (!mod) {
    g_module_error = MODULE_ERR_BADMOD;
    return false;
  }
  if (!mod->handle) {
    g_module_error = MODULE_ERR_OTHER;
    return false;
  }
  bool ok = dlclose(mod->handle) == 0;
  mod->handle = nullptr;
  if (!ok) g_module_error = MODULE_ERR_OTHER;
  return ok;
}

void* module_GetSymbol(module_handle* mod, const char* name, unsigned char parm_bytes) {
  if (!mod) {
    g_module_error = MODULE_ERR_BADMOD;
    return nullptr;
  }
  if (!name) {
    g_module_error = MODULE_ERR_OTHER;
    return nullptr;
  }
  if (!mod->handle) {
    g_module_error = MODULE_ERR_NOMOD;
    return nullptr;
  }
  dlerror();
  void* sym = nullptr;
  if (parm_bytes != 255) {
    char decorated[DECORATED_NAME_SIZE];
    int len = snprintf(decorated, sizeof decorated, "_%s@%d", name, parm_bytes);
    // A decorated name that does not fit is not looked up rather than looked up cut.
    if (len > 0 && static_cast<size_t>(len) < sizeof decorated) sym = dlsym(mod->handle, decorated);
  }
  if (!sym) sym = dlsym(mod->handle, name);
  if (!sym) g_module_error = MODULE_ERR_OTHER;
  return sym;
}

int module_GetLastError() {
  int code = g_module_error;
  g_module_error = MODULE_ERR_NOERROR;
  dlerror();
  return code;
}
