// The state of the script system that travels in saved games and demos: the memory the game keeps
// and saves for object, trigger and level scripts, the shared named blocks scripts keep across
// levels (OMMS), and the "DARAVU" block that carries them with the timers and each module's data.
#pragma once

#include <cstdint>

#include "scripting/script_api.h"

struct CFILE;

// ---- Auto-saved script memory ----

// One block kept for a script, in the list in creation order.
struct ScriptMemoryNode {
  int32_t kind;   // SCRIPT_MEMORY_OBJECT, _TRIGGER or _LEVEL
  int32_t owner;  // object handle or trigger number; not used for the level
  uint16_t id;
  int32_t size;  // bytes of block, above 0
  void* block;   // owned
  ScriptMemoryNode* next;
};
// The first node of the list; null when it is empty.
extern ScriptMemoryNode* Script_memory;

// A new zeroed block of the request's size, owned by the list (appended). Null for a null request,
// a size of 0 or less, a kind outside 0-2, or when memory runs out (then nothing is kept).
void* Daravu_AllocateMemory(const ScriptMemoryRequest* request);
// Frees the node of that block; a pointer not in the list (or null) does nothing.
void Daravu_FreeMemory(void* block);
// Frees every node of that kind and owner; for SCRIPT_MEMORY_LEVEL every level node.
void Daravu_FreeOwnerMemory(int kind, int32_t owner);
// Frees the whole list.
void Daravu_FreeAllMemory();

// ---- Shared script memory (OMMS) ----

// Owner names are cut to this many characters.
constexpr int OMMS_MAX_OWNER_NAME = 127;

// The handle (owner id << 16 | block handle) of the owner's block of that id, made when there is
// none; the owner (name compared without regard to case, null as empty) is made too. -1 for size 0
// or when memory runs out, -2 when the block exists with another size.
int32_t Daravu_OMMS_Malloc(uint32_t size, uint32_t id, const char* owner_name);
// The block's data, counting one more user; null (nothing counted) for no such block or no data.
void* Daravu_OMMS_Attach(int32_t handle);
// One user fewer (never below 0); a block marked for freeing goes when its last user detaches.
void Daravu_OMMS_Detach(int32_t handle);
// Marks the block for freeing; it goes at once when it has no users.
void Daravu_OMMS_Free(int32_t handle);
// The handle of the owner's block of that id when it has data; -1 otherwise. Never makes an owner.
int32_t Daravu_OMMS_Find(uint32_t id, const char* owner_name);
// Sets every non-null output to 0, then fills them and answers true when the block exists.
bool Daravu_OMMS_GetInfo(int32_t handle, uint32_t* size, uint32_t* id, uint32_t* users, uint8_t* free_mark);
// Unlinks and frees the first block of that id of the owner of that owner id.
void Daravu_OMMS_RemoveNode(uint16_t owner_id, uint32_t id);
// Frees every owner and block (the serial numbers stay): at mission release and at program exit.
void Daravu_CloseOMMS();
// The owner and block serial numbers: the ids the last new owner and block took.
uint16_t Daravu_OMMS_OwnerSerial();
uint16_t Daravu_OMMS_BlockSerial();

// ---- The script state block ----

// Writes the "DARAVU" block at the file's position (which ends at its end): timers, auto-saved
// memory, each loaded module's data, OMMS, then what the scripts write on SEV_SAVE_STATE. A short
// write raises cfile_error.
void Daravu_SaveSystemState(CFILE* file);
// Reads the block at the file's position. False when the tag is missing, the block is damaged (it
// is checked whole before anything changes) or the bytes read differ from its stored size; while a
// demo plays back, a damaged or mismatched block whose stored size lies inside the file is skipped
// (true, position at its end).
bool Daravu_RestoreSystemState(CFILE* file);
