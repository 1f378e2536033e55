// The script-module layer as the mission and level code calls it: extracting the script libraries
// of an archive, loading and unloading the level's module and binding object scripts. Until the
// module manager is built these calls do nothing; tests record them through
// ScriptModulesInstallTestCalls.
#pragma once

// Extracts the script libraries of a mounted archive to temporary files (mission marks a mission
// archive); the number extracted.
// Start-up of the script-module loader.
void Daravu_InitModuleLoader();
int Daravu_ExtractScriptsFromHog(int library_handle, bool mission);
// Deletes the temporary files of extracted script libraries (with mission set: a mission
// archive's).
void Daravu_ClearExtractedScripts(bool mission);
// Frees every memory block the scripts allocated.
void Daravu_CloseOMMS();
// Loads the level's script module by file name; true when loaded.
bool Daravu_LoadLevelModule(const char* name);
// Unloads the modules that live only for the level.
void Daravu_UnloadLevelModule();
// Binds scripts to every live object that has none and sends them their start events.
void Daravu_InitAllObjectScripts();
// True while a level module is loaded, running and has an instance that takes level events.
bool Daravu_LevelModuleRunning();

// The calls above as a record, for tests.
struct script_module_calls {
  int (*extract)(int library_handle, bool mission);
  void (*clear_extracted)(bool mission);
  void (*close_omms)();
  bool (*load_level_module)(const char* name);
  void (*unload_level_module)();
  void (*init_object_scripts)();
  bool (*level_module_running)();
};
// Tests only: each call goes to the record's member (copied) when it is not null, and its answer
// is the answer. A null record puts the stand-ins back. The program never installs one.
void ScriptModulesInstallTestCalls(const script_module_calls* calls);
