// The script-module table: finding, checking, loading, counting and unloading script modules, and
// binding the level module's trigger and custom scripts.
#include "scripting/script_modules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "platform/game_globals.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "platform/log.h"
#include "platform/md5.h"
#include "scripting/scripting_local.h"
#include "world/trigger.h"

namespace fs = std::filesystem;

// A slot's index is the module's number for the rest of the game. The entry counts only while
// SMF_IN_USE is set.
ScriptModule Script_modules[MAX_SCRIPT_MODULES];
level_module_state Level_module;
bool Mission_module_loaded = false;
int16_t Mission_module_slot = -1;

namespace {

bool g_exit_registered = false;

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

int free_slot() {
  for (int i = 0; i < MAX_SCRIPT_MODULES; i++)
    if (!(Script_modules[i].flags & SMF_IN_USE)) return i;
  return -1;
}

// Only forgets what the slot held: it neither frees the string table nor closes the library, so
// callers do that first where it is needed. The generation is counted up instead of cleared, so it
// differs each time the slot is used again.
void clear_slot(ScriptModule& m) {
  m.flags = 0;
  m.references = 0;
  m.InitializeDLL = nullptr;
  m.ShutdownDLL = nullptr;
  m.GetGOScriptID = nullptr;
  m.CreateInstance = nullptr;
  m.DestroyInstance = nullptr;
  m.CallInstanceEvent = nullptr;
  m.GetTriggerScriptID = nullptr;
  m.GetCOScriptList = nullptr;
  m.SaveRestoreState = nullptr;
  m.strings = nullptr;
  m.string_count = 0;
  m.name.clear();
  m.name.shrink_to_fit();
  m.generation++;
}

void free_strings(ScriptModule& m) {
  FreeStringTable(m.strings, m.string_count);
  m.strings = nullptr;
  m.string_count = 0;
}

template <typename F>
F symbol(module_handle* library, const char* name, unsigned char bytes) {
  return reinterpret_cast<F>(module_GetSymbol(library, name, bytes));
}

// Resolves the exports every module has; GetTriggerScriptID and GetCOScriptList only with level.
bool resolve(ScriptModule& m, bool level) {
  module_handle* l = &m.library;
  m.InitializeDLL = symbol<script_InitializeDLL>(l, "InitializeDLL", 4);
  m.ShutdownDLL = symbol<script_ShutdownDLL>(l, "ShutdownDLL", 0);
  m.GetGOScriptID = symbol<script_GetGOScriptID>(l, "GetGOScriptID", 8);
  m.CreateInstance = symbol<script_CreateInstance>(l, "CreateInstance", 4);
  m.DestroyInstance = symbol<script_DestroyInstance>(l, "DestroyInstance", 8);
  m.CallInstanceEvent = symbol<script_CallInstanceEvent>(l, "CallInstanceEvent", 16);
  m.SaveRestoreState = symbol<script_SaveRestoreState>(l, "SaveRestoreState", 8);
  bool ok = m.InitializeDLL && m.ShutdownDLL && m.GetGOScriptID && m.CreateInstance && m.DestroyInstance &&
            m.CallInstanceEvent && m.SaveRestoreState;
  if (level) {
    m.GetTriggerScriptID = symbol<script_GetTriggerScriptID>(l, "GetTriggerScriptID", 8);
    m.GetCOScriptList = symbol<script_GetCOScriptList>(l, "GetCOScriptList", 8);
    ok = ok && m.GetTriggerScriptID && m.GetCOScriptList;
  }
  return ok;
}

// The hex MD5 of a file's bytes; empty when it cannot be read.
std::string file_md5(const fs::path& file) {
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) return {};
  MD5 md5;
  unsigned char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) md5.update(buffer, n);
  fclose(f);
  std::string text;
  char hex[3];
  for (uint8_t b : md5.digest()) {
    // Two digits per byte with a leading zero, so byte 10 adds "0a". The third char of hex is for
    // the NUL.
    snprintf(hex, sizeof hex, "%02x", b);
    text += hex;
  }
  return text;
}

// The common load of a level or game module into a free slot; the slot, or the negative code.
int load_module(const char* path, bool level) {
  const char* loader = level ? "Daravu_LoadLevelModule" : "Daravu_LoadGameModule";
  const int slot = free_slot();
  if (slot < 0) {
    if (level)
      LOG_ERROR("DARAVU: Daravu_LoadLevelModule(%s): No available slots\n", path);
    else
      LOG_ERROR("DARAVU: Daravu_LoadGameModule(%s): No available slots", path);
    return -4;
  }
  ScriptModule& m = Script_modules[slot];
  m.flags = 0;

  fs::path file;
  std::string name;
  // Of the three answers -1 is not an error: it means a file in the base directory. 0 is an
  // extracted copy and -2 is nothing found.
  const int found = Daravu_FindModuleFile(path, &file, &name);
  if (found == -2) {
    if (level)
      LOG_ERROR("DARAVU: Daravu_LoadLevelModule(%s): Module doesn't exist", path);
    else
      LOG_WARNING("DARAVU: Daravu_LoadLevelModule(%s): Module doesn't exist", path);
    return -1;
  }
  uint8_t extracted = 0;
  if (found == 0) {
    if (level)
      LOG_DEBUG("DARAVU: Found module (%s) in a temp file (%s)", name.c_str(), file.c_str());
    else
      LOG_INFO("DARAVU: Found module (%s) in a temp file", name.c_str());
    extracted = SMF_EXTRACTED;
  }

  const std::string origin = found == 0 ? scripting_local::ExtractedOrigin(name) : file.string();
  // A damaged or untrusted file is as good as none: the caller runs on without it.
  if (const std::string refused = Daravu_CheckModuleFile(file, found == -1); !refused.empty()) {
    LOG_ERROR("DARAVU: Module (%s) from %s refused: %s", name.c_str(), origin.c_str(), refused.c_str());
    clear_slot(m);
    // The module exists; what cannot be loaded answers as a library that fails to load.
    return -3;
  }
  if (!module_Load(&m.library, module_GetFileName(file))) {
    if (level)
      LOG_ERROR("DARAVU: Daravu_LoadLevelModule(%s): Unable to load module", path);
    else
      LOG_ERROR("DARAVU: Daravu_LoadGameModule(%s): Unable to load module", path);
    clear_slot(m);
    return -3;
  }
  LOG_INFO("DARAVU: Module (%s) loaded from %s, MD5 %s", name.c_str(), origin.c_str(), file_md5(file).c_str());

  const bool resolved = resolve(m, level);
  // The slot counts as in use from here on, so each failure below has to clear it again.
  m.flags = static_cast<uint8_t>(SMF_IN_USE | (level ? SMF_LEVEL : 0) | extracted);
  m.name = name;
  m.references = 1;
  if (!resolved) {
    if (level)
      LOG_ERROR("DARAVU: Daravu_LoadLevelModule(%s) couldn't import function.", path);
    else
      LOG_WARNING("DARAVU: Daravu_LoadGameModule(%s) couldn't import function.", path);
    module_Free(&m.library);
    clear_slot(m);
    return -3;
  }

  const std::string table = name + ".str";
  // The string table is optional. If it is absent, or cannot be read, the module still starts,
  // with no strings.
  if (cf_Exists(table) != 0) {
    bool ok = false;
    try {
      ok = CreateStringTable(table.c_str(), &m.strings, &m.string_count);
    } catch (cfile_error*) {
      ok = false;
    }
    if (!ok) {
      free_strings(m);
      if (level)
        LOG_ERROR("DARAVU: Unable to load string table (%s) for (%s)", table.c_str(), name.c_str());
      else
        LOG_ERROR("DARAVU: Unable to load string table (%s) for (%s)", table.c_str(), name.c_str());
    }
  }

  // One API table serves all modules, so the fields that belong to this one must be filled in
  // before InitializeDLL sees them. static_request is zeroed so that a value found there
  // afterwards comes from this module. module_name points into the slot's own string and lasts
  // only as long as that name.
  Script_api_table.strings = m.strings;
  Script_api_table.string_count = m.string_count;
  Script_api_table.module_id = slot;
  Script_api_table.static_request = 0;
  Script_api_table.module_name = m.name.c_str();
  // A module that fails to start is closed without calling its ShutdownDLL.
  if (!m.InitializeDLL(&Script_api_table)) {
    LOG_ERROR("DARAVU: %s(%s) error initializing module.", loader, path);
    free_strings(m);
    module_Free(&m.library);
    clear_slot(m);
    return -2;
  }
  return slot;
}

}  // namespace

// Either of the two mode bits in 0x24 is enough, and a server never counts as a client.
bool Daravu_IsScriptingClient() { return (GameModeFlags & 0x24) && Netgame.local_role != LR_SERVER; }

// All three are needed: the instance may be null when the module could not create one, and active
// goes off at the start of an unload, while the module is still loaded.
bool Daravu_LevelModuleRunning() { return Level_module.loaded && Level_module.active && Level_module.instance; }

void Daravu_InitModuleLoader() {
  LOG_DEBUG("DARAVU: Initializing module manager");
  for (ScriptModule& m : Script_modules) {
    // A second start finds modules left from the first; they are freed properly before the slot is
    // cleared, as clear_slot alone would leave their libraries open.
    if (m.flags & SMF_IN_USE) Daravu_FreeModule(static_cast<int>(&m - Script_modules));
    clear_slot(m);
  }
  Daravu_FillApiTable(&Script_api_table);
  Script_api_check_word = Daravu_ComputeApiCheckWord();
  Script_api_table.check_word = Script_api_check_word;
  Level_module = level_module_state{};
  Mission_module_loaded = false;
  Mission_module_slot = -1;
  // Copies of an earlier start go with their directory.
  Daravu_ClearExtractedScripts(false);
  Daravu_FreeAllMemory();
  Daravu_CloseOMMS();
  // Start may run more than once, but the exit handlers must be registered once. atexit runs them
  // in reverse: OMMS first, then the auto-saved memory, then the modules.
  if (!g_exit_registered) {
    g_exit_registered = true;
    atexit(Daravu_ShutdownModuleLoader);
    atexit(Daravu_FreeAllMemory);
    atexit(Daravu_CloseOMMS);
  }
}

void Daravu_ShutdownModuleLoader() {
  LOG_DEBUG("DARAVU: Shutting down module manager");
  for (int i = 0; i < MAX_SCRIPT_MODULES; i++) Daravu_FreeModule(i);
}

// Answers -1 for a file in the base directory, 0 for an extracted copy and -2 for none; the base
// directory is tried first. "Level1.DLL" gives the name "level1", while "missions/level1.dll" is
// refused for its directory. name is filled in even when the answer is -2, unless the path has no
// file name.
int Daravu_FindModuleFile(const char* path, fs::path* file, std::string* name) {
  file->clear();
  name->clear();
  const std::string text = path ? path : "";
  const size_t cut = text.find_last_of("/\\");
  const std::string directory = cut == std::string::npos ? "" : text.substr(0, cut + 1);
  const std::string file_name = lower(cut == std::string::npos ? text : text.substr(cut + 1));
  *name = fs::path(file_name).stem().string();
  // Names come from data: only a bare name of bounded length names a module.
  if (!directory.empty() || name->empty() || name->size() > MAX_SCRIPT_MODULE_NAME || file_name == "." ||
      file_name == "..")
    return -2;
  const fs::path library_name = module_GetFileName(file_name);
  if (Base_directory[0]) {
    fs::path real;
    try {
      real = cf_FindRealFileName(library_name, Base_directory);
    } catch (const fs::filesystem_error&) {
      // An error while searching counts as not found, so the extracted copy is still tried.
      real.clear();
    }
    if (!real.empty()) {
      *file = fs::path(Base_directory) / real;
      return -1;
    }
  }
  *file = Daravu_ExtractedCopy(*name);
  return file->empty() ? -2 : 0;
}

std::string Daravu_CheckModuleHeader(const uint8_t* bytes, size_t size) {
  // The fields read below end at byte 19, so 20 bytes are the least that can be judged.
  if (size < 20 || memcmp(bytes,
                          "\x7f"
                          "ELF",
                          4) != 0)
    return "not an ELF file";
  if (bytes[4] != 2) return "not a 64-bit object";
  if (bytes[5] != 1) return "not a little-endian object";
  // Both numbers are stored low byte first, so bytes 3 and 0 make 3, the ELF type of a shared
  // object. The byte order was checked just before, which is what allows reading them this way.
  const unsigned type = bytes[16] | bytes[17] << 8;
  const unsigned machine = bytes[18] | bytes[19] << 8;
  if (type != 3) return "not a shared object";
#if defined(__x86_64__)
  constexpr unsigned kMachine = 62;
#elif defined(__aarch64__)
  constexpr unsigned kMachine = 183;
#else
#error "the machine number of this architecture's shared objects is not known here"
#endif
  if (machine != kMachine) return "built for another machine";
  return {};
}

// Returns an empty string when the file passes and the reason when it does not. loose means the
// file lies in the base directory; only then do its owner and write permission matter.
std::string Daravu_CheckModuleFile(const fs::path& file, bool loose) {
  // Far beyond any module; a larger file is not read into memory.
  constexpr off_t kMaxModuleBytes = 32 << 20;
  if (file.empty()) return "no file";
  // O_NOFOLLOW refuses a path whose last part is a symbolic link, and O_NONBLOCK keeps the open
  // from hanging on a named pipe. All later questions go to this descriptor, so they concern the
  // file opened here even if the path changes meanwhile.
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be opened: ") + strerror(errno);
  std::string why;
  struct stat st;
  std::vector<uint8_t> bytes;
  if (fstat(fd, &st) != 0)
    why = "cannot be examined";
  else if (!S_ISREG(st.st_mode))
    why = "not a regular file";
  else if (loose && st.st_uid != getuid() && st.st_uid != 0)
    why = "belongs to another user";
  else if (loose && (st.st_mode & S_IWOTH))
    why = "writable by others";
  else if (st.st_size > kMaxModuleBytes)
    why = "too large (" + std::to_string(st.st_size) + " bytes)";
  else {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // pread may return fewer bytes than asked, so the loop goes on from what it has. It also ends
    // at end of file or on an error, and got then stays below the expected size.
    for (ssize_t n; got < bytes.size() && (n = pread(fd, bytes.data() + got, bytes.size() - got, got)) > 0;)
      got += static_cast<size_t>(n);
    // The header is judged on whatever was read, so a file of the wrong kind is named as such. The
    // full image check runs only when all bytes have arrived.
    why = Daravu_CheckModuleHeader(bytes.data(), got);
    if (why.empty() && got != bytes.size()) why = "cannot be read";
    if (why.empty()) why = scripting_local::CheckModuleImage(bytes.data(), got);
  }
  close(fd);
  return why;
}

// Unlike Daravu_FindModuleFile, this drops a directory instead of refusing it, then compares the
// lower-case name without extension: "x/Level1.dll" finds the loaded "level1".
int Daravu_FindLoadedModule(const char* path) {
  std::string text = path ? path : "";
  const size_t cut = text.find_last_of("/\\");
  if (cut != std::string::npos) text = text.substr(cut + 1);
  const std::string name = lower(fs::path(text).stem().string());
  for (int i = 0; i < MAX_SCRIPT_MODULES; i++)
    if ((Script_modules[i].flags & SMF_IN_USE) && Script_modules[i].name == name) return i;
  return -1;
}

int Daravu_LoadLevelModule(const char* path) {
  if (Daravu_IsScriptingClient()) return -2;
  if (Level_module.loaded) {
    LOG_DEBUG("DARAVU: Trying to load a level dll, when one has already been loaded");
    // The same slot is returned without adding a reference, so repeated loads of a level module
    // need no matching unloads.
    return Level_module.slot;
  }
  if (const int loaded = Daravu_FindLoadedModule(path); loaded >= 0) {
    Script_modules[loaded].references++;
    return loaded;
  }
  const int slot = load_module(path, true);
  if (slot < 0) return slot;
  ScriptModule& m = Script_modules[slot];
  for (int i = 0; i < Num_triggers; i++) {
    trigger& t = Triggers[i];
    t.script_module = -1;
    t.script_instance = nullptr;
    // -1 means this trigger has no script. Others get an instance, and one that cannot be created
    // leaves the trigger unbound while the load goes on.
    const int32_t id = m.GetTriggerScriptID(t.room, t.face);
    if (id == -1) continue;
    if (void* instance = m.CreateInstance(id)) {
      // Despite its name, this field holds the script id and not a module slot.
      // Daravu_UnloadLevelModule passes it back to DestroyInstance.
      t.script_module = id;
      t.script_instance = instance;
    } else {
      LOG_ERROR("DARAVU: Unable to create instance for trigger script (%d)", i);
    }
  }
  Level_module.loaded = true;
  Level_module.slot = static_cast<int16_t>(slot);
  Level_module.custom_count = m.GetCOScriptList(&Level_module.custom_handles, &Level_module.custom_ids);
  // A negative count or a missing list is no list.
  if (Level_module.custom_count < 0 || !Level_module.custom_handles || !Level_module.custom_ids)
    Level_module.custom_count = 0;
  // Id 0 stands for the level script itself, and the same 0 is given to DestroyInstance at unload.
  Level_module.instance = m.CreateInstance(0);
  LOG_INFO("DARAVU: Level Module (%s) loaded successfully (%d custom handles)", m.name.c_str(),
           Level_module.custom_count);
  Level_module.active = true;
  return slot;
}

// A module already loaded just gains a reference, so each successful load should be matched by one
// Daravu_UnloadModule.
int Daravu_LoadGameModule(const char* path) {
  if (!path || !path[0]) return -1;
  if (const int loaded = Daravu_FindLoadedModule(path); loaded >= 0) {
    Script_modules[loaded].references++;
    return loaded;
  }
  const int slot = load_module(path, false);
  if (slot < 0) return slot;
  ScriptModule& m = Script_modules[slot];
  // A module sets this during its InitializeDLL. It must be read before another module is loaded,
  // since load_module zeroes it.
  if (Script_api_table.static_request) {
    LOG_DEBUG("DARAVU: Module (%s) is requesting to be static", m.name.c_str());
    m.flags |= SMF_STATIC;
  }
  LOG_INFO("DARAVU: Game Module (%s) loaded successfully", m.name.c_str());
  return slot;
}

// Binds a library that the caller has already opened and still owns. Only the five exports for
// objects and saving are looked up; InitializeDLL and ShutdownDLL are not called for it.
// SMF_BORROWED marks the slot so that freeing it leaves the library open.
int Daravu_LoadMissionModule(const char* name, const module_handle* library) {
  if (Daravu_IsScriptingClient()) return -1;
  const char* text = name ? name : "";
  const int slot = free_slot();
  if (slot < 0) {
    LOG_ERROR("DARAVU: Daravu_LoadMissionModule(%s): No available slots", text);
    return -4;
  }
  if (!library || !library->handle) {
    LOG_ERROR("DARAVU: Daravu_LoadMissionModule(%s): Module doesn't exist", text);
    return -1;
  }
  ScriptModule& m = Script_modules[slot];
  clear_slot(m);
  m.library = *library;
  module_handle* l = &m.library;
  m.GetGOScriptID = symbol<script_GetGOScriptID>(l, "GetGOScriptID", 8);
  m.CreateInstance = symbol<script_CreateInstance>(l, "CreateInstance", 4);
  m.DestroyInstance = symbol<script_DestroyInstance>(l, "DestroyInstance", 8);
  m.CallInstanceEvent = symbol<script_CallInstanceEvent>(l, "CallInstanceEvent", 16);
  m.SaveRestoreState = symbol<script_SaveRestoreState>(l, "SaveRestoreState", 8);
  m.flags = SMF_IN_USE | SMF_BORROWED;
  m.name = text;
  m.references = 1;
  if (!m.GetGOScriptID || !m.CreateInstance || !m.DestroyInstance || !m.CallInstanceEvent || !m.SaveRestoreState) {
    LOG_DEBUG("DARAVU: Daravu_LoadMissionModule(%s) couldn't import function.", text);
    // The handle is only forgotten, not closed, because it belongs to the caller.
    m.library = module_handle{};
    clear_slot(m);
    Mission_module_loaded = false;
    Mission_module_slot = -1;
    return -3;
  }
  Mission_module_loaded = true;
  Mission_module_slot = static_cast<int16_t>(slot);
  return slot;
}

// Gives up one reference and frees the module at zero: after two loads the first unload leaves one
// reference, and the second frees it. A static module stays with zero references until the level
// ends.
void Daravu_UnloadModule(int slot) {
  if (slot < 0 || slot >= MAX_SCRIPT_MODULES) return;
  ScriptModule& m = Script_modules[slot];
  if (!(m.flags & SMF_IN_USE)) {
    LOG_ERROR("DARAVU: Trying to unload a module (%d) that is not in use!", slot);
    return;
  }
  if (m.references > 0) m.references--;
  if (m.references != 0) return;
  if (m.flags & SMF_STATIC) {
    LOG_VERBOSE("DARAVU: Module (%s) staying in memory due to static flag", m.name.c_str());
    return;
  }
  Daravu_FreeModule(slot);
}

// Frees the slot whatever its reference count is. A slot that is out of range or not in use is
// ignored, so callers may run this over the whole table.
void Daravu_FreeModule(int slot) {
  if (slot < 0 || slot >= MAX_SCRIPT_MODULES) return;
  ScriptModule& m = Script_modules[slot];
  if (!(m.flags & SMF_IN_USE)) return;
  if (Level_module.loaded && Level_module.slot == slot) {
    // Everything about the level module is forgotten except active, which is carried over the
    // reset.
    const bool active = Level_module.active;
    Level_module = level_module_state{};
    Level_module.active = active;
  }
  if (!(m.flags & SMF_BORROWED)) {
    // ShutdownDLL lives in the library, so it has to run before module_Free unloads that code.
    if (m.ShutdownDLL) m.ShutdownDLL();
    free_strings(m);
    module_Free(&m.library);
  }
  m.library = module_handle{};
  if (Mission_module_loaded && Mission_module_slot == slot) {
    Mission_module_loaded = false;
    Mission_module_slot = -1;
  }
  clear_slot(m);
}

void Daravu_UnloadLevelModule() {
  // Switched off before the client test, so it happens on clients too, and before any instance is
  // destroyed, so Daravu_LevelModuleRunning already answers false during the rest.
  Level_module.active = false;
  if (Daravu_IsScriptingClient()) return;
  Daravu_FreeAllMemory();
  if (Level_module.loaded) {
    ScriptModule& m = Script_modules[Level_module.slot];
    for (int i = 0; i < Num_triggers; i++) {
      trigger& t = Triggers[i];
      // Instances must be destroyed while the module is still loaded, by its own function and with
      // the id they were created with.
      if (t.script_instance && m.DestroyInstance) m.DestroyInstance(t.script_module, t.script_instance);
      t.script_module = -1;
      t.script_instance = nullptr;
    }
    // The level script's instance goes too, or every level would leak one.
    if (Level_module.instance && m.DestroyInstance) m.DestroyInstance(0, Level_module.instance);
    Level_module.instance = nullptr;
    Daravu_UnloadModule(Level_module.slot);
  }
  for (int i = 0; i < MAX_SCRIPT_MODULES; i++) {
    ScriptModule& m = Script_modules[i];
    if ((m.flags & SMF_IN_USE) && (m.flags & SMF_STATIC)) {
      LOG_DEBUG("DARAVU: Unloading static module (%s) due to level end\n", m.name.c_str());
      Daravu_FreeModule(i);
    }
    // A static module freed just above has lost its flags, so it is not freed twice. Together the
    // two tests release all modules, whatever their references, except a borrowed one: the mission
    // module outlasts the level.
    if ((m.flags & SMF_IN_USE) && !(m.flags & SMF_BORROWED)) Daravu_FreeModule(i);
  }
}

void Daravu_UnloadMissionModule() {
  if (Daravu_IsScriptingClient()) return;
  if (Mission_module_loaded) Daravu_FreeModule(Mission_module_slot);
}
