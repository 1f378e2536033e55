// The module loader against the module the build makes for it (modules/test_module), a file
// that is not a library, a missing file, and the error codes of misuse.
#include "platform/module.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/tempdir.h"

namespace {

// Checks how script module names become file names, and loads, calls and frees a real shared
// object built for the purpose. Failures return false or null and leave a code that
// module_GetLastError hands out once and then resets. The tests therefore read the code straight
// after the call it belongs to. Loading goes through the same name mapping, so a .dll name can
// open a .so file.
const std::string kModule = std::string(KS_BINARY_DIR) + "/modules/ks_test_module.so";

TEST(ModuleFileName, ScriptModulesAreSharedObjects) {
  // Library endings are replaced by .so in either letter case, and a name without an ending gains
  // one. The dot in "dir.v2/level1" belongs to the directory and is not taken for an ending.
  // Backslashes become slashes, while .ksc and .ksm names stay as they are.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"scripts/level1.dll", "scripts/level1.so"},    {"scripts/level1.DLL", "scripts/level1.so"},
      {"scripts/level1.so", "scripts/level1.so"},     {"scripts/level1.DYLIB", "scripts/level1.so"},
      {"scripts/level1.msl", "scripts/level1.so"},    {"scripts/level1", "scripts/level1.so"},
      {"scripts\\level1.dll", "scripts/level1.so"},   {"dir.v2/level1", "dir.v2/level1.so"},
      {"online/Tessarin.ksc", "online/Tessarin.ksc"}, {"netgames/anarchy.ksm", "netgames/anarchy.ksm"},
  };
  for (const auto& c : cases) EXPECT_EQ(module_GetFileName(c.in).string(), c.out) << c.in;
}

TEST(ModuleLoader, LoadCallAndFree) {
  module_handle mod;
  ASSERT_TRUE(module_Load(&mod, kModule)) << kModule;
  EXPECT_NE(mod.handle, nullptr);
  EXPECT_EQ(module_GetLastError(), MODULE_ERR_NOERROR);

  // The decorated form does not exist in 64-bit libraries: the plain name is found after it.
  auto init = reinterpret_cast<int (*)(int)>(module_GetSymbol(&mod, "InitializeDLL", 4));
  ASSERT_NE(init, nullptr);
  // Calling through the pointer proves that the address is the real function, not merely non-null.
  EXPECT_EQ(init(41), 42);
  EXPECT_NE(module_GetSymbol(&mod, "ShutdownDLL", 255), nullptr);
  // The failed try of the decorated name must not leave an error behind once the plain name is
  // found.
  EXPECT_EQ(module_GetLastError(), MODULE_ERR_NOERROR);

  EXPECT_EQ(module_GetSymbol(&mod, "NoSuchExport", 8), nullptr);
  EXPECT_EQ(module_GetLastError(), MODULE_ERR_OTHER);
  EXPECT_EQ(module_GetLastError(), MODULE_ERR_NOERROR) << "read once, then cleared";
  EXPECT_EQ(module_GetSymbol(&mod, nullptr, 0), nullptr);
  EXPECT_EQ(module_GetLastError(), MODULE_ERR_OTHER);
  std::string long_name(300, 'n');
  EXPECT_EQ(module_GetSymbol(&mod, long_name.c_str(), 4), nullptr);
  EXPECT_EQ(module_GetLastError(), MODULE_ERR_OTHER);

  EXPECT_TRUE(module_Free(&mod));
  // Freeing clears the handle, so a later use is noticed. The codes differ: a second free gives
  // MODULE_ERR_OTHER, a symbol lookup MODULE_ERR_NOMOD.
  EXPECT_EQ(mod.handle, nullptr);
  EXPECT_FALSE(module_Free(&mod)) << "freed twice";
  EXPECT_EQ(module_GetLastError(), MODULE_ERR_OTHER);
  EXPECT_EQ(module_GetSymbol(&mod, "InitializeDLL", 4), nullptr);
  EXPECT_EQ(module_GetLastError(), MODULE_ERR_NOMOD);
}

TEST(ModuleLoader, TheDllNameOfAModuleLoadsItsSharedObject) {
  module_handle mod;
  // Drops the three characters of ".so" and puts ".dll" in their place; the load succeeds only if
  // the name is mapped back.
  std::string as_dll = kModule.substr(0, kModule.size() - 3) + ".dll";
  ASSERT_TRUE(module_Load(&mod, as_dll));
  EXPECT_TRUE(module_Free(&mod));
}

TEST(ModuleLoader, Failures) {
  ks_test::TempDir dir;
  std::string garbage = dir.write("garbage.so", "this is not a library, only some text long enough for a header....");
  std::string empty = dir.write("empty.so", "");
  struct Case {
    const char* what;
    std::string path;
    int code;
  } cases[] = {
      {"missing", dir.file("missing.so"), MODULE_ERR_MODNOTFOUND},
      {"not a library", garbage, MODULE_ERR_INVALIDMOD},
      {"empty file", empty, MODULE_ERR_INVALIDMOD},
      {"empty path", "", MODULE_ERR_OTHER},
      // A bare name is never searched along the library path.
      {"bare name", "libc.so.6", MODULE_ERR_MODNOTFOUND},
  };
  for (const auto& c : cases) {
    module_handle mod;
    // A non-null start value makes the later null check meaningful: a failed load must clear the
    // handle itself.
    mod.handle = &mod;
    EXPECT_FALSE(module_Load(&mod, c.path)) << c.what;
    EXPECT_EQ(module_GetLastError(), c.code) << c.what;
    // With an empty path only the error code is checked, not what becomes of the handle.
    if (!c.path.empty()) {
      EXPECT_EQ(mod.handle, nullptr) << c.what;
    }
  }
  // A null module pointer is reported as MODULE_ERR_BADMOD by load, free and symbol lookup alike,
  // unlike the NOMOD of a module already freed.
  EXPECT_FALSE(module_Load(nullptr, kModule));
  EXPECT_EQ(module_GetLastError(), MODULE_ERR_BADMOD);
  EXPECT_FALSE(module_Free(nullptr));
  EXPECT_EQ(module_GetLastError(), MODULE_ERR_BADMOD);
  EXPECT_EQ(module_GetSymbol(nullptr, "x", 0), nullptr);
  EXPECT_EQ(module_GetLastError(), MODULE_ERR_BADMOD);
}

}  // namespace
