// The dynamic-module loader shared by the script, game and connection module loaders: library
// file names, loading and freeing through dlopen, exported functions, and one program-wide error
// code. A library is always opened by a path that contains '/', never searched for by bare name.
#pragma once

#include <filesystem>

// A loaded library; handle is null when none is loaded.
struct module_handle {
  void* handle = nullptr;
};

// Module error codes.
constexpr int MODULE_ERR_NOERROR = 0;
constexpr int MODULE_ERR_INVALIDMOD = 1;   // not a library of this machine
constexpr int MODULE_ERR_MODNOTFOUND = 2;  // no such file
constexpr int MODULE_ERR_MODINITFAIL = 3;  // the library's start-up failed (not reported here)
constexpr int MODULE_ERR_NOMOD = 4;        // a symbol was asked of a record holding no library
constexpr int MODULE_ERR_BADMOD = 5;       // a null record was passed
constexpr int MODULE_ERR_OTHER = 255;      // anything else

// The library file name of a module path: an empty extension and ".dll", ".dylib", ".msl" (any
// case) become ".so"; every other path comes back unchanged.
std::filesystem::path module_GetFileName(const std::filesystem::path& path);
// Loads the library named by module_GetFileName(path) into mod (a bare name is taken relative to
// the current directory); false with the error code set on failure.
bool module_Load(module_handle* mod, const std::filesystem::path& path);
// Frees the library and clears the handle; false (error 5 or 255) for a null record or one that
// holds no library.
bool module_Free(module_handle* mod);
// The address of an exported function: with parm_bytes other than 255 the decorated name
// "_name@parm_bytes" is tried first, then the plain name. Null, with the error code set, on failure.
void* module_GetSymbol(module_handle* mod, const char* name, unsigned char parm_bytes);
// The module error code, which is reset to 0 (and the loader's own error text cleared).
int module_GetLastError();
