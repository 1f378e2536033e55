// The table of game functions handed to script modules: each slot holds the game's function,
// checked against the slot's type.
#include <bit>
#include <cstdint>

#include "files/cfile.h"
#include "game/game_calls.h"
#include "objects/object.h"
#include "multiplayer/multi_objects.h"
#include "objects/vis_effect.h"
#include "scripting/script_ai.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "scripting/script_objects.h"
#include "scripting/script_state.h"
#include "scripting/script_world.h"
#include "world/trigger.h"

// Daravu_FillApiTable fills whatever table it is given, while Daravu_ComputeApiCheckWord reads
// this one, so this table has to be filled before the word is computed.
ScriptApiTable Script_api_table;
// Starts at zero. Daravu_ComputeApiCheckWord returns its result without storing it here, so the
// assignment is left to the caller.
uint32_t Script_api_check_word = 0;

namespace {

using h = uint32_t;  // an object handle
using vec = msafe_vector;
using mat = msafe_matrix;
using cfile = void*;  // a CFILE of the file layer
using str = const char*;
using u8 = uint8_t;

// One row of the static table below: a printable name and the function with its real signature
// erased, so that functions of many different types fit in one array.
struct slot_entry {
  const char* name;
  script_api_fn function;
};

// A slot's entry: the function itself, checked against the slot's type.
template <typename Sig>
slot_entry real(const char* name, Sig* function) {
  // The cast drops the signature, so a caller must convert the pointer back to exactly the slot's
  // type before calling through it. The check happens just before this, when the argument has to
  // convert to Sig*: a function whose parameters or return type differ from the slot's fails to
  // compile.
  return {name, reinterpret_cast<script_api_fn>(function)};
}
// The number n is for the reader only, as the macro drops it. An entry's slot comes from its
// position in the table, so moving a line moves the function whatever its number says. #fn
// supplies the name, and passing sig explicitly stops the template from simply deducing whatever
// type the function has.
#define KS_REAL(n, fn, sig) real<sig>(#fn, &fn)

// Modules hold handles, while Daravu_SendObjectEvent wants the object itself, so the handle is
// resolved first. If ObjGet finds no object, nothing is sent and the module gets 0.
u8 osipf_CallObjectEvent(h handle, int32_t event, ScriptEventInfo* info) {
  object* obj = ObjGet(handle);
  return obj ? static_cast<u8>(Daravu_SendObjectEvent(obj, event, info)) : 0;
}

u8 osipf_CallTriggerEvent(int32_t trigger_num, int32_t event, ScriptEventInfo* info) {
  // Trigger numbers come straight from a module, so they are held to 0 through Num_triggers - 1
  // before use. With 5 triggers, 4 passes, while 5 and -1 return 0 and send no event.
  if (trigger_num < 0 || trigger_num >= Num_triggers) return 0;
  return static_cast<u8>(Daravu_SendTriggerEvent(trigger_num, event, info));
}

// Sparks for a module: a count beyond the pool's size makes no more sparks, only a long loop, so it
// is held at the pool's size.
void osipf_CreateRandomSparks(int32_t count, vec* pos, int32_t room, int32_t id, int32_t spread) {
  // The position is read on the next line, so a null one ends the call with no sparks made.
  if (!pos) return;
  vector at{pos->x, pos->y, pos->z};
  // Only the upper end is limited here; a zero or negative count goes on to CreateRandomSparks
  // unchanged. The spread arrives as a whole number and is converted because the game's function
  // is given a float.
  CreateRandomSparks(count < MAX_VIS_EFFECTS ? count : MAX_VIS_EFFECTS, &at, room, id, static_cast<float>(spread));
}

// Slots under a second name of one function.
int32_t osipf_FindSoundName(str name) { return osipf_SoundFindID(name); }
// A forwarding function rather than a second table entry for osipf_PathFindID, so that the slot
// carries its own name. Slots 21 and 112 therefore always give the same answer, and a change to
// osipf_PathFindID reaches both.
int32_t osipf_FindPathName(str name) { return osipf_PathFindID(name); }

// Modules pass the ABI's vector and matrix records; the game's own are copied from them.
h create_object(u8 type, int16_t id, int32_t room, vec* pos, mat* orient, h parent, vec* velocity) {
  // Position is the one required pointer, while orient and velocity may be null. Without a
  // position no object is created and the module gets the "no object" handle.
  if (!pos) return OBJECT_HANDLE_NONE;
  vector at{pos->x, pos->y, pos->z};
  // Filled only when orient is given, and its address is passed on only in that case, so the
  // matrix is never used without its values.
  matrix m;
  if (orient) {
    m.rvec = {orient->rvec.x, orient->rvec.y, orient->rvec.z};
    m.uvec = {orient->uvec.x, orient->uvec.y, orient->uvec.z};
    m.fvec = {orient->fvec.x, orient->fvec.y, orient->fvec.z};
  }
  vector v = velocity ? vector{velocity->x, velocity->y, velocity->z} : vector{};
  // A missing orient or velocity stays null instead of becoming an identity matrix or a zero
  // vector, which leaves the choice of default to osipf_ObjCreate. The copies live on this stack
  // frame and are valid only for the length of the call.
  return osipf_ObjCreate(type, id, room, &at, orient ? &m : nullptr, parent, velocity ? &v : nullptr);
}

// The module hands its request as an untyped pointer.
int32_t create_timer(void* request) { return Daravu_CreateTimer(static_cast<const ScriptTimerRequest*>(request)); }
// This wrapper and create_timer exist because the slot's type takes a plain void*. A function
// taking a typed const pointer has a different function type and would not pass the check in real,
// so the cast is done here.
void* allocate_memory(void* request) { return Daravu_AllocateMemory(static_cast<const ScriptMemoryRequest*>(request)); }

// The file functions through which modules read and write their own files. A module hands its
// CFILE as an untyped pointer; a null one gets the neutral answer. Readers take the machine's own
// byte order; writers write only to a file open for writing (but for a single byte, as the file
// layer writes it).
CFILE* as_file(cfile f) { return static_cast<CFILE*>(f); }
// Passed to the integer readers as their byte-order argument, so values stored by write_native on
// the same kind of machine read back unchanged.
constexpr bool kNativeLittle = std::endian::native == std::endian::little;

// A null name or mode gives a null file without reaching cf_Open, and the other functions here
// accept that null in turn.
cfile osipf_CFopen(str name, str mode) { return name && mode ? cf_Open(name, mode) : nullptr; }
void osipf_CFclose(cfile f) { cf_Close(as_file(f)); }
int32_t osipf_CFtell(cfile f) { return f ? cf_Tell(as_file(f)) : 0; }
// A null file counts as being at its end, so a module's loop that reads until the end stops at
// once instead of running on zeros.
bool osipf_CFeof(cfile f) { return !f || cf_AtEnd(as_file(f)); }
int32_t osipf_CFReadBytes(void* buffer, int32_t count, cfile f) {
  return f && buffer ? cf_ReadBytes(buffer, count, as_file(f)) : 0;
}
int32_t osipf_CFReadInt(cfile f) { return f ? cf_ReadInt32(as_file(f), kNativeLittle) : 0; }
int16_t osipf_CFReadShort(cfile f) { return f ? cf_ReadInt16(as_file(f), kNativeLittle) : 0; }
int8_t osipf_CFReadByte(cfile f) { return f ? static_cast<int8_t>(cf_ReadUInt8(as_file(f))) : 0; }
// Reads the four bytes as an integer to get the byte order right, then reinterprets the bits
// without converting the number: 0x3F800000 becomes 1.0f, not 1065353216.0f.
float osipf_CFReadFloat(cfile f) { return f ? std::bit_cast<float>(cf_ReadInt32(as_file(f), kNativeLittle)) : 0.0f; }
double osipf_CFReadDouble(cfile f) {
  if (!f) return 0.0;
  int64_t v = 0;
  // A read that stops short of all eight bytes gives 0.0 instead of a number built from a partly
  // filled v. The bytes are taken as they lie in the file, which is the machine's own order.
  return cf_ReadBytes(&v, sizeof v, as_file(f)) == sizeof v ? std::bit_cast<double>(v) : 0.0;
}
// A null file or buffer gives -1 here, not the 0 that the other readers return, so a caller has to
// test for a negative result.
int32_t osipf_CFReadString(char* buffer, int32_t size, cfile f) {
  return f && buffer ? cf_ReadTerminatedString(buffer, size, as_file(f)) : -1;
}
int32_t osipf_CFWriteBytes(const void* data, int32_t count, cfile f) {
  return f && data ? cf_WriteBytes(data, count, as_file(f)) : 0;
}
int32_t osipf_CFWriteString(str text, cfile f) {
  // The writing flag is tested here, before cf_WriteTerminatedString is called, so a file opened
  // for reading gives 0 and is left untouched.
  if (!f || !text || !(as_file(f)->flags & CF_WRITING)) return 0;
  return cf_WriteTerminatedString(as_file(f), text);
}
// The native bytes of a value, through the file layer's writer (nothing on a file not open for
// writing).
template <typename T>
void write_native(T value, cfile f) {
  // T fixes how many bytes go out: 2 for int16_t, 4 for int32_t and float, 8 for double. Callers
  // must therefore cast to the intended width first.
  if (f) cf_WriteBytes(&value, sizeof value, as_file(f));
}
void osipf_CFWriteInt(int32_t value, cfile f) { write_native(value, f); }
// The slot passes a 32-bit value, and the cast makes write_native put out two bytes, matching
// osipf_CFReadShort. Without it four bytes would be written and every later read would be out of
// step. Only the low 16 bits survive: 70000 is stored as 4464.
void osipf_CFWriteShort(int32_t value, cfile f) { write_native(static_cast<int16_t>(value), f); }
void osipf_CFWriteByte(int32_t value, cfile f) {
  // Keeps the low 8 bits, so 300 is written as 44 and -1 as 255; osipf_CFReadByte reads the latter
  // back as -1.
  if (f) cf_WriteUInt8(as_file(f), static_cast<uint8_t>(value));
}
void osipf_CFWriteFloat(float value, cfile f) { write_native(value, f); }
void osipf_CFWriteDouble(double value, cfile f) { write_native(value, f); }

const slot_entry* slots() {
  // Order is the contract with the modules, so a new function goes at the end and
  // SCRIPT_API_FILLED grows with it. Extra entries fail to compile, but too few would leave null
  // functions at the tail. Slots 51, 54 and 56 call real directly, because there the listed name
  // differs from that of the wrapper behind it.
  static const slot_entry table[SCRIPT_API_FILLED] = {
      KS_REAL(0, NullDebugPrintf, void(str)),
      KS_REAL(1, msafe_CallFunction, void(u8, msafe_struct*)),
      KS_REAL(2, msafe_GetValue, void(int32_t, msafe_struct*)),
      KS_REAL(3, osipf_CallObjectEvent, u8(h, int32_t, ScriptEventInfo*)),
      KS_REAL(4, osipf_CallTriggerEvent, u8(int32_t, int32_t, ScriptEventInfo*)),
      KS_REAL(5, osipf_SoundTouch, void(str)),
      KS_REAL(6, osipf_ObjectFindID, int32_t(str)),
      KS_REAL(7, osipf_WeaponFindID, int32_t(str)),
      KS_REAL(8, osipf_ObjectGetTimeLived, float(h)),
      KS_REAL(9, osipf_GetGunPos, bool(h, int32_t, vec*, vec*)),
      KS_REAL(10, osipf_RoomValue, void(int32_t, u8, u8, void*, int32_t)),
      KS_REAL(11, osipf_IsRoomValid, u8(int32_t)),
      KS_REAL(12, osipf_GetAttachParent, h(h)),
      KS_REAL(13, osipf_GetNumAttachSlots, int32_t(h)),
      KS_REAL(14, osipf_GetAttachChildHandle, h(h, u8)),
      KS_REAL(15, osipf_AttachObjectAP, bool(h, u8, h, int32_t, u8)),
      KS_REAL(16, osipf_AttachObjectRad, bool(h, u8, h, float)),
      KS_REAL(17, osipf_UnattachFromParent, bool(h)),
      KS_REAL(18, osipf_UnattachChild, void(h, u8)),
      KS_REAL(19, osipf_UnattachChildren, bool(h)),
      KS_REAL(20, osipf_RayCast, int32_t(h, vec*, vec*, int32_t, float, int32_t, ScriptRayResult*)),
      KS_REAL(21, osipf_PathFindID, int32_t(str)),
      KS_REAL(22, osipf_AIGoalFollowPathSimple, int32_t(h, int32_t, int32_t, uint32_t, int32_t)),
      KS_REAL(23, osipf_AIPowerSwitch, int32_t(h, u8)),
      KS_REAL(24, osipf_AITurnTowardsVectors, u8(h, vec*, vec*)),
      KS_REAL(25, osipf_AISetType, void(h, int32_t)),
      KS_REAL(26, osipf_AIFindHidePos, vec(h, h, float, int32_t*)),
      KS_REAL(27, osipf_AIGoalAddEnabler, int32_t(h, int32_t, int32_t, float, float, void*)),
      KS_REAL(28, osipf_AIGoalAdd, int32_t(h, int32_t, int32_t, float, int32_t, int32_t, ...)),
      KS_REAL(29, osipf_AIGoalClear, void(h, int32_t)),
      KS_REAL(30, osipf_AIValue, void(h, u8, u8, void*)),
      KS_REAL(31, osipf_AIFindObjOfType, h(h, int32_t, int32_t, u8, h)),
      KS_REAL(32, osipf_AIGetRoomPathPoint, vec(int32_t)),
      KS_REAL(33, osipf_AIFindEnergyCenter, int32_t(h)),
      KS_REAL(34, osipf_AIGetDistToObj, float(h, h)),
      KS_REAL(35, osipf_AISetGoalFlags, uint32_t(h, int32_t, uint32_t, u8)),
      KS_REAL(36, osipf_AISetGoalCircleDist, void(h, int32_t, float)),
      KS_REAL(37, osipf_CFReadBytes, int32_t(void*, int32_t, cfile)),
      KS_REAL(38, osipf_CFReadInt, int32_t(cfile)),
      KS_REAL(39, osipf_CFReadShort, int16_t(cfile)),
      KS_REAL(40, osipf_CFReadByte, int8_t(cfile)),
      KS_REAL(41, osipf_CFReadFloat, float(cfile)),
      KS_REAL(42, osipf_CFReadDouble, double(cfile)),
      KS_REAL(43, osipf_CFReadString, int32_t(char*, int32_t, cfile)),
      KS_REAL(44, osipf_CFWriteBytes, int32_t(const void*, int32_t, cfile)),
      KS_REAL(45, osipf_CFWriteString, int32_t(str, cfile)),
      KS_REAL(46, osipf_CFWriteInt, void(int32_t, cfile)),
      KS_REAL(47, osipf_CFWriteShort, void(int32_t, cfile)),
      KS_REAL(48, osipf_CFWriteByte, void(int32_t, cfile)),
      KS_REAL(49, osipf_CFWriteFloat, void(float, cfile)),
      KS_REAL(50, osipf_CFWriteDouble, void(double, cfile)),
      real<void*(void*)>("Daravu_AllocateMemory", &allocate_memory),
      KS_REAL(52, Daravu_FreeMemory, void(void*)),
      KS_REAL(53, Daravu_CancelTimer, void(int32_t)),
      real<int32_t(void*)>("Daravu_CreateTimer", &create_timer),
      KS_REAL(55, msafe_DoPowerup, void(msafe_struct*)),
      real<h(u8, int16_t, int32_t, vec*, mat*, h, vec*)>("osipf_ObjCreate", &create_object),
      KS_REAL(57, osipf_GameTime, float()),
      KS_REAL(58, osipf_FrameTime, float()),
      KS_REAL(59, osipf_ObjWBValue, void(h, int8_t, u8, u8, void*, int8_t)),
      KS_REAL(60, Daravu_TimerExists, bool(int32_t)),
      KS_REAL(61, osipf_ObjValue, void(h, u8, u8, void*, int32_t)),
      KS_REAL(62, osipf_MatcenValue, void(int32_t, u8, u8, void*, u8)),
      KS_REAL(63, osipf_MatcenReset, void(int32_t)),
      KS_REAL(64, osipf_MatcenCopy, void(int32_t, int32_t)),
      KS_REAL(65, osipf_MatcenCreate, int32_t(str)),
      KS_REAL(66, osipf_MatcenFindId, int32_t(str)),
      KS_REAL(67, osipf_MissionFlagSet, void(int32_t, u8)),
      KS_REAL(68, osipf_MissionFlagGet, int32_t(int32_t)),
      KS_REAL(69, osipf_PlayerValue, void(h, u8, u8, void*, int32_t)),
      KS_REAL(70, osipf_ObjectCustomAnim, void(h, float, float, float, u8, int16_t, u8)),
      KS_REAL(71, osipf_AddHudMessage, void(h, str)),
      KS_REAL(72, osipf_ObjGhost, void(h, u8)),
      KS_REAL(73, osipf_ObjBurning, void(h, float, float)),
      KS_REAL(74, osipf_ObjIsEffect, bool(h, int32_t)),
      KS_REAL(75, osipf_CFopen, cfile(str, str)),
      KS_REAL(76, osipf_CFclose, void(cfile)),
      KS_REAL(77, osipf_CFtell, int32_t(cfile)),
      KS_REAL(78, osipf_CFeof, bool(cfile)),
      KS_REAL(79, osipf_NullFunction, void()),
      KS_REAL(80, osipf_Play2dSound, int32_t(h, int32_t, float)),
      KS_REAL(81, osipf_Play3dSound, int32_t(h, int32_t)),
      KS_REAL(82, osipf_SoundFindID, int32_t(str)),
      KS_REAL(83, osipf_AIIsObjFriend, bool(h, h)),
      KS_REAL(84, osipf_AIIsObjEnemy, bool(h, h)),
      KS_REAL(85, osipf_AIGoalValue, void(h, u8, u8, u8, void*, u8)),
      KS_REAL(86, osipf_GetNearbyObjects, int32_t(vec*, int32_t, float, int32_t*, int32_t, u8, u8, u8, u8)),
      KS_REAL(87, osipf_AIGetCurGoalIndex, int8_t(h)),
      KS_REAL(88, Daravu_OMMS_Malloc, int32_t(uint32_t, uint32_t, str)),
      KS_REAL(89, Daravu_OMMS_Attach, void*(int32_t)),
      KS_REAL(90, Daravu_OMMS_Detach, void(int32_t)),
      KS_REAL(91, Daravu_OMMS_Free, void(int32_t)),
      KS_REAL(92, Daravu_OMMS_Find, int32_t(uint32_t, str)),
      KS_REAL(93, Daravu_OMMS_GetInfo, bool(int32_t, uint32_t*, uint32_t*, uint32_t*, uint8_t*)),
      KS_REAL(94, Cinematic_Start, bool(CinematicInfo*, str)),
      KS_REAL(95, Cinematic_Stop, void()),
      KS_REAL(96, osipf_FindSoundName, int32_t(str)),
      KS_REAL(97, osipf_FindRoomName, int32_t(str)),
      KS_REAL(98, osipf_FindTriggerName, int32_t(str)),
      KS_REAL(99, osipf_FindObjectName, h(str)),
      KS_REAL(100, osipf_GetTriggerRoom, int32_t(int32_t)),
      KS_REAL(101, osipf_GetTriggerFace, int32_t(int32_t)),
      KS_REAL(102, osipf_FindDoorName, h(str)),
      KS_REAL(103, osipf_FindTextureName, int32_t(str)),
      KS_REAL(104, osipf_CreateRandomSparks, void(int32_t, vec*, int32_t, int32_t, int32_t)),
      KS_REAL(105, Daravu_CancelTimerID, void(int32_t)),
      KS_REAL(106, osipf_GetGroundPos, bool(h, int32_t, vec*, vec*)),
      KS_REAL(107, osipf_SetShipPermission, void(str, u8)),
      KS_REAL(108, osipf_IsShipAllowed, bool(str)),
      KS_REAL(109, osipf_PathGetInformation, bool(int32_t, int32_t, vec*, int32_t*, mat*)),
      KS_REAL(110, Cinematic_StartCannedFromScript, void(const CannedCineRecord*)),
      KS_REAL(111, osipf_FindMatcenName, int32_t(str)),
      KS_REAL(112, osipf_FindPathName, int32_t(str)),
      KS_REAL(113, osipf_FindLevelGoalName, int32_t(str)),
      KS_REAL(114, osipf_ObjectFindType, int32_t(str)),
      KS_REAL(115, osipf_LGoalValue, void(u8, u8, void*, int32_t, int32_t)),
      KS_REAL(116, osipf_ObjMakeListOfType, int32_t(h, int32_t, int32_t, u8, h, int32_t, int32_t*)),
      KS_REAL(117, osipf_ObjKill, void(h, h, float, int32_t, float, float)),
      KS_REAL(118, osipf_AIIsDestReachable, bool(h, int32_t)),
      KS_REAL(119, osipf_AIIsObjReachable, bool(h, h)),
      KS_REAL(120, osipf_GameGetDiffLevel, int32_t()),
      KS_REAL(121, osipf_GetLanguage, int32_t()),
      KS_REAL(122, osipf_PathValue, void(int32_t, int32_t, u8, int32_t, void*)),
  };
  return table;
}

#undef KS_REAL

}  // namespace

// The caller must pass a valid table, as it is written without a null check. Every slot is
// overwritten, so calling this again simply restores the same contents.
void Daravu_FillApiTable(ScriptApiTable* table) {
  const slot_entry* filled = slots();
  // The test on i keeps the loop from reading past the end of the shorter static table. Slots from
  // SCRIPT_API_FILLED up are set to null, and that null is what ends the count in
  // Daravu_ComputeApiCheckWord.
  for (int i = 0; i < SCRIPT_API_SLOTS; i++) table->slots[i] = i < SCRIPT_API_FILLED ? filled[i].function : nullptr;
}

// Counts the filled slots from the front and stops at the first null, with the bound tested first
// so that a completely full table is not read past its end. A null in slot 5 would give a count of
// 5 even if later slots were filled.
uint32_t Daravu_ComputeApiCheckWord() {
  uint32_t filled = 0;
  while (filled < SCRIPT_API_SLOTS && Script_api_table.slots[filled]) filled++;
  // The word depends only on the count: with slots 0 to 122 filled it is the base plus 123. Adding
  // a function at the end changes it, while swapping two functions or altering a signature does
  // not.
  return SCRIPT_API_CHECK_BASE + filled;
}
