// The script-module manager: the table of 64 loaded script modules (level, game and mission
// modules), finding a module's file (a loose file in the base directory or a checked copy
// extracted from an archive), loading, binding the level's trigger and custom scripts, reference
// counts and unloading; the extraction of modules from archives; the table of game functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/module.h"
#include "scripting/script_api.h"
#include "scripting/script_state.h"  // Daravu_CloseOMMS, which the mission release calls

// Slots of the module table; a slot number is the module id.
constexpr int MAX_SCRIPT_MODULES = 64;
// Module names (file name without directory and extension) are at most this long.
constexpr int MAX_SCRIPT_MODULE_NAME = 126;

// ScriptModule::flags bits.
constexpr uint8_t SMF_IN_USE = 0x01;
constexpr uint8_t SMF_LEVEL = 0x02;
constexpr uint8_t SMF_BORROWED = 0x04;   // the library is the game module's: never shut down or freed
constexpr uint8_t SMF_EXTRACTED = 0x08;  // loaded from an extracted copy
constexpr uint8_t SMF_STATIC = 0x10;     // stays loaded when its count reaches 0 (until level end)

// One slot of the module table.
struct ScriptModule {
  uint8_t flags = 0;
  uint16_t references = 0;
  script_InitializeDLL InitializeDLL = nullptr;
  script_ShutdownDLL ShutdownDLL = nullptr;
  script_GetGOScriptID GetGOScriptID = nullptr;
  script_CreateInstance CreateInstance = nullptr;
  script_DestroyInstance DestroyInstance = nullptr;
  script_CallInstanceEvent CallInstanceEvent = nullptr;
  script_GetTriggerScriptID GetTriggerScriptID = nullptr;  // level modules only
  script_GetCOScriptList GetCOScriptList = nullptr;        // level modules only
  script_SaveRestoreState SaveRestoreState = nullptr;
  module_handle library;
  std::string name;          // lower-cased file name without directory and extension
  char** strings = nullptr;  // the module's string table (malloc'd), null when none
  int32_t string_count = 0;
  // Raised each time the slot is cleared, so a binding can tell its module from a later one.
  uint32_t generation = 0;
};

// The module table.
extern ScriptModule Script_modules[MAX_SCRIPT_MODULES];

// The level module's state; all clear when none is loaded.
struct level_module_state {
  bool loaded = false;
  int16_t slot = -1;
  int16_t custom_count = 0;           // entries of the two lists
  int32_t* custom_handles = nullptr;  // owned by the module
  int32_t* custom_ids = nullptr;      // owned by the module; entry i pairs with handle i
  void* instance = nullptr;           // the level script's instance (script id 0), may be null
  bool active = false;                // set by a successful load, cleared at level end
};
extern level_module_state Level_module;

// The mission module: the game module's script entry points.
extern bool Mission_module_loaded;
extern int16_t Mission_module_slot;

// The table handed to every module's InitializeDLL, and its check word as computed at start-up.
extern ScriptApiTable Script_api_table;
extern uint32_t Script_api_check_word;

// Start-up: clears the module table, fills the table of game functions and its check word, clears
// the level and mission state, forgets extracted copies, empties the script memory list and the OMMS
// store; registers the shutdown and their freeing at exit.
void Daravu_InitModuleLoader();
// Program exit: frees every slot.
void Daravu_ShutdownModuleLoader();
// Loads the level's module; its slot, or -1 no such module, -2 refused on a network client or
// InitializeDLL failed, -3 refused file or failed load or missing export, -4 no free slot.
int Daravu_LoadLevelModule(const char* path);
// Loads a game module; its slot, or -1 (empty or no such module), -2, -3, -4 as above.
int Daravu_LoadGameModule(const char* path);
// Makes the game module's library (library, null or empty when none is loaded) the mission module
// named name; its slot, -1 (network client, or no game module), -3 (missing export), -4.
int Daravu_LoadMissionModule(const char* name, const module_handle* library);
// Releases one reference to a slot (a static module stays loaded at 0).
void Daravu_UnloadModule(int slot);
// Level end: frees the auto-saved script memory, destroys the trigger instances, releases the level
// module and frees every module that is not borrowed.
void Daravu_UnloadLevelModule();
// Frees the mission module's slot when one is loaded (not on a network client).
void Daravu_UnloadMissionModule();
// Frees a slot at once, whatever its count.
void Daravu_FreeModule(int slot);
// The slot of the loaded module named like the path's file name without extension (any case), -1.
int Daravu_FindLoadedModule(const char* path);
// Finds a module's file: 0 an extracted copy, -1 a loose file in the base directory, -2 none (also
// for a name with a directory part or longer than MAX_SCRIPT_MODULE_NAME). file receives the path
// (empty for -2), name the lower-cased module name.
int Daravu_FindModuleFile(const char* path, std::filesystem::path* file, std::string* name);
// True in a network game when this machine is not the server: no script runs here then.
bool Daravu_IsScriptingClient();
// True while a level module is loaded and active and its level script has an instance.
bool Daravu_LevelModuleRunning();

// Empty when the first bytes of a file (size of them) may be a shared object of this program's
// class and machine; else why not.
std::string Daravu_CheckModuleHeader(const uint8_t* bytes, size_t size);
// Empty when the file may be given to the dynamic loader: a regular file (no symbolic link) of at
// most 32 MB with an acceptable header and an ELF structure the loader can trust
// (scripting/module_elf.cpp); a loose file must also belong to the user or root and not be
// writable by others. Else why not.
std::string Daravu_CheckModuleFile(const std::filesystem::path& file, bool loose);

// Writes the game functions into slots 0 to 122 and nulls the rest; the trailing fields stay. The
// stubs of functions not built yet log again on their next first call.
void Daravu_FillApiTable(ScriptApiTable* table);
// The check word of Script_api_table: the base plus the slots filled from 0 up to the first null.
uint32_t Daravu_ComputeApiCheckWord();

// Copies the script modules of a mounted archive (the platform archive or a mission archive of
// the base directory; mission marks the latter) into the private extraction directory; the number
// of module entries found, 0 for handle 0 or a refused archive or directory.
int Daravu_ExtractScriptsFromHog(int library_handle, bool mission);
// Deletes extracted copies and forgets them (with mission set: only a mission archive's); a failed
// deletion is logged.
void Daravu_ClearExtractedScripts(bool mission);
// The extraction directory; empty before the first extraction and after everything is removed.
const std::filesystem::path& Daravu_ExtractionDirectory();
// The copy of a module (by lower-cased name) in the extraction directory; empty when none.
std::filesystem::path Daravu_ExtractedCopy(const std::string& name);

// Binds scripts to every live object that has none and sends them their start events (defined
// with the event delivery, scripting/script_events.cpp).
void Daravu_InitAllObjectScripts();
