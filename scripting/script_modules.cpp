// The script-module layer's calls from the mission and level code: stand-ins until the module
// manager is built.
#include "scripting/script_modules.h"

namespace {

script_module_calls g_test_calls{};

}  // namespace

void ScriptModulesInstallTestCalls(const script_module_calls* calls) {
  g_test_calls = calls ? *calls : script_module_calls{};
}

void Daravu_InitModuleLoader() {}

int Daravu_ExtractScriptsFromHog(int library_handle, bool mission) {
  return g_test_calls.extract ? g_test_calls.extract(library_handle, mission) : 0;
}

void Daravu_ClearExtractedScripts(bool mission) {
  if (g_test_calls.clear_extracted) g_test_calls.clear_extracted(mission);
}

void Daravu_CloseOMMS() {
  if (g_test_calls.close_omms) g_test_calls.close_omms();
}

bool Daravu_LoadLevelModule(const char* name) {
  return g_test_calls.load_level_module ? g_test_calls.load_level_module(name) : false;
}

void Daravu_UnloadLevelModule() {
  if (g_test_calls.unload_level_module) g_test_calls.unload_level_module();
}

void Daravu_InitAllObjectScripts() {
  if (g_test_calls.init_object_scripts) g_test_calls.init_object_scripts();
}

bool Daravu_LevelModuleRunning() {
  return g_test_calls.level_module_running ? g_test_calls.level_module_running() : false;
}
