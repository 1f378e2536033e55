// The function tables handed to game modules (game_api, 512 slots) and connection modules
// (multi_api, 240 slots). A module is C built apart: every slot holds a function of C types, so
// where the program's function takes C++ types (paths, std::function, members, overloads) the slot
// holds a small adapter, and no C++ exception crosses into a module.
#include <cstdarg>
#include <iterator>
#include <cstring>
#include <type_traits>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "game/game_calls.h"
#include "platform/appdatabase.h"
#include "platform/application.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "scripting/script_api.h"
#include "scripting/script_modules.h"
#include "services/connection_module.h"
#include "services/game_module.h"
#include "services/module_api.h"
#include "services/services_local.h"
#include "gamesound/hlsound.h"
#include "savegame/demo.h"
#include "world/level_file.h"
#include "world/terrain.h"
#include "render/gamefont.h"
#include "render/polymodel.h"
#include "services/mission_download.h"
#include "services/multi_dialogs.h"
#include "services/multi_menu.h"
#include "services/multi_settings.h"
#include "services/server.h"
#include "common/dedicated.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/hog2.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "menus/pilot_menu.h"
#include "menus/ppics.h"
#include "multiplayer/multi_gamelist.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_logos.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_position.h"
#include "net/networking.h"
#include "objects/damage.h"
#include "objects/object_table.h"
#include "objects/spew.h"
#include "objects/vis_effect.h"
#include "physics/fvi.h"
#include "physics/fvi_list.h"
#include "physics/physics_sim.h"
#include "platform/args.h"
#include "platform/ddio_file.h"
#include "platform/error.h"
#include "platform/mem.h"
#include "platform/module.h"
#include "platform/timer.h"
#include "platform/vecmat.h"
#include "player/controls.h"
#include "player/player.h"
#include "player/weapon_fire.h"
#include "render/g3.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "scripting/script_events.h"
#include "scripting/script_objects.h"
#include "services/game_module.h"
#include "sound/audio_taunt.h"
#include "sound/sound_files.h"
#include "tables/addon.h"
#include "tables/manage.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "ui/newui.h"
#include "ui/ui_system.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/render_mine.h"
#include "view/screen_mode.h"
#include "view/view_objects.h"
#include "world/room.h"
#include "files/vclip.h"
#include "view/cockpit.h"
#include "ui/ui_console.h"
#include "player/inventory.h"
#include "objects/attach.h"
#include "platform/ddio.h"
#include "ui/ui_window.h"
#include "ui/ui_items.h"
#include "ui/ui_listbox.h"
#include "ui/ui_edit.h"
#include "ui/ui_buttons.h"
#include "ui/ui_gadgets.h"
#include "ui/ui_skin.h"

namespace {

// Types a C module can pass and receive.
template <typename T>
constexpr bool c_type = std::is_void_v<T> || std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> ||
                        (std::is_class_v<T> && std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>) ||
                        (std::is_lvalue_reference_v<T> && std::is_standard_layout_v<std::remove_reference_t<T>>);

// Turns a function pointer into the untyped value a slot holds and checks its return and parameter
// types while it still has them. Deduction needs one exact function, so an overloaded name cannot
// be passed; that is why AttachObject, for example, reaches the tables through two separately
// named adapters. A function with no parameters passes the parameter check, since a fold with &&
// over nothing is true.
template <typename R, typename... A>
void* c_slot(R (*f)(A...)) {
  // Stops the build when, say, a std::function or a path passed by value slips into a signature.
  // After the cast to void* the types are gone and nothing could notice the mismatch at run time.
  static_assert(c_type<R> && (c_type<A> && ...), "a module slot takes and returns C types only");
  return reinterpret_cast<void*>(f);
}
// The same for functions ending in an ellipsis, such as NullDebugPrintf and JoinPath. The trailing
// "..." is part of the function's type, so the first form does not match them. Just the named
// parameters can be checked; what a module passes after them is outside the compiler's sight.
template <typename R, typename... A>
void* c_slot(R (*f)(A..., ...)) {
  static_assert(c_type<R> && (c_type<A> && ...), "a module slot takes and returns C types only");
  return reinterpret_cast<void*>(f);
}

// One line of a function table: the slot number travels with the function, so the order of the
// lines does not matter and skipped numbers need no placeholder. If a number appeared twice,
// write_functions would leave the later line's function in the slot.
struct slot_entry {
  int slot;
  void* value;
};

// For a program function that already has C types and goes into the slot as it is. KS_FN(16,
// CalcRoomCenter) becomes slot 16 with the checked address of CalcRoomCenter.
#define KS_FN(n, fn) \
  slot_entry { n, c_slot(&fn) }
// For a function from the adapters namespace. The qualified name matters where the program has a
// function of the same name: KS_AD with DoUIFrame takes the adapter, while KS_FN would take the
// program's global one.
#define KS_AD(n, fn) \
  slot_entry { n, c_slot(&adapters::fn) }

}  // namespace

namespace {

// Functions of game/, which sits above services/: installed by the game's start-up.
game_api_game_calls g_game_calls;

namespace adapters {

constexpr size_t kModulePath = 260;  // the path buffers modules hand in

// Accepts any format and arguments and drops them. The slot must still hold a real function,
// because a module calls through it without asking and a null pointer there would crash.
void NullDebugPrintf(const char* /*format*/, ...) {}
void Nothing() {}
// Fills a slot whose caller expects an answer; the module is told false and carries on.
bool ReturnFalseStub() { return false; }
void EmptyEntry() {}

// The file layer throws cfile_error on a name it refuses; a module sees the failure value instead.
template <typename F, typename R>
R guarded(F f, R failure) {
  // Runs f and gives back its result, or the failure value if anything was thrown. The return type
  // comes from the failure argument, so callers spell it exactly: int16_t{0} rather than 0 keeps a
  // 16-bit result. Callers place the whole call inside the lambda, so an exception raised while
  // its arguments are converted is caught as well.
  try {
    return f();
  } catch (const cfile_error*) {  // the file layer throws a pointer to its error record
    return failure;
  } catch (...) {
    // Catches whatever else may come up, standard library exceptions included. The module is built
    // apart as C and has no handler, so an exception leaving here could not be dealt with above.
    return failure;
  }
}

// The file functions of the table: a null file gets the failure value, and a failed read or
// write (which the file layer raises) is answered, not thrown.
void Close(CFILE* f) {
  if (f) cf_Close(f);
}
// A null file counts as being at its end, so a module loop of the form "until at end, read" stops
// at once instead of running forever on a file that did not open.
bool AtEnd(CFILE* f) { return !f || cf_AtEnd(f); }
int ReadBytes(void* buffer, int count, CFILE* f) {
  // When the read raises, the answer is 0 whatever may already have reached the buffer, so the
  // module should not use the buffer's content after a 0.
  return f && buffer ? guarded([&] { return cf_ReadBytes(buffer, count, f); }, 0) : 0;
}
// The failure value 0 is also a value a file can hold, here and in the other number reads. A
// module that must tell the two apart has to test the file or its end itself.
int32_t ReadInt32(CFILE* f, bool little) {
  return f ? guarded([&] { return cf_ReadInt32(f, little); }, 0) : 0;
}
int16_t ReadInt16(CFILE* f, bool little) {
  return f ? guarded([&] { return cf_ReadInt16(f, little); }, int16_t{0}) : int16_t{0};
}
uint8_t ReadUInt8(CFILE* f) {
  return f ? guarded([&] { return cf_ReadUInt8(f); }, uint8_t{0}) : uint8_t{0};
}
float ReadFloat32(CFILE* f) {
  return f ? guarded([&] { return cf_ReadFloat32(f); }, 0.0f) : 0.0f;
}
double ReadFloat64(CFILE* f) {
  return f ? guarded([&] { return cf_ReadFloat64(f); }, 0.0) : 0.0;
}
int ReadTerminatedString(char* buffer, int size, CFILE* f) {
  // Failure is -1 here, unlike the 0 of the other reads. The same value answers a null file and a
  // null buffer.
  return f && buffer ? guarded([&] { return cf_ReadTerminatedString(buffer, size, f); }, -1) : -1;
}
int WriteBytes(const void* data, int count, CFILE* f) {
  return f && data ? guarded([&] { return cf_WriteBytes(data, count, f); }, 0) : 0;
}
// The file comes first here and last in WriteBytes. Both orders are part of what modules were
// built against, so they must not be made alike.
int WriteTerminatedString(CFILE* f, const char* text) {
  return f && text ? guarded([&] { return cf_WriteTerminatedString(f, text); }, 0) : 0;
}
// Common body of the number writers whose cf_ function returns nothing. Write is a template
// argument, so each instance calls its function directly.
template <typename T, void (*Write)(CFILE*, T)>
void write_value(CFILE* f, T value) {
  // The comma expression runs the write and then yields true, since guarded needs a value to
  // return. That value is dropped: a module gets no word of a failed number write through these
  // slots.
  if (f) guarded([&] { return Write(f, value), true; }, false);
}
void WriteInt32(CFILE* f, int32_t value) { write_value<int32_t, cf_WriteInt32>(f, value); }
void WriteInt16(CFILE* f, int16_t value) { write_value<int16_t, cf_WriteInt16>(f, value); }
void WriteFloat32(CFILE* f, float value) { write_value<float, cf_WriteFloat32>(f, value); }
void WriteFloat64(CFILE* f, double value) { write_value<double, cf_WriteFloat64>(f, value); }
int WriteUInt8(CFILE* f, uint8_t value) {
  // cf_WriteUInt8 returns a value of its own, so this one does not go through write_value and can
  // pass the answer on, with 0 for a null file or a raised error.
  return f ? guarded([&] { return cf_WriteUInt8(f, value); }, 0) : 0;
}

CFILE* OpenFile(CFILE** out, const char* name, const char* mode) {
  // The cast gives guarded the type CFILE* to return; a bare nullptr would make its return type
  // nullptr_t and the opened file could not be returned.
  CFILE* f = name && mode ? guarded([&] { return cf_Open(name, mode); }, static_cast<CFILE*>(nullptr)) : nullptr;
  // Written on failure too, so the module's variable becomes null and does not keep an older
  // pointer. The same file goes out through the parameter and as the return value; it is one open
  // file and must be closed once.
  if (out) *out = f;
  return f;
}
int LoadSettings(const char* path) {
  return path ? guarded([&] { return MultiLoadSettings(path); }, 0) : 0;
}
int Exists(const char* name) {
  return name ? guarded([&] { return cf_Exists(name); }, 0) : 0;
}
bool DuplicateFile(const char* to, const char* from, bool keep_time) {
  return to && from && guarded([&] { return cf_DuplicateFile(to, from, keep_time); }, false);
}
bool FilesDiffer(const char* a, const char* b) {
  // A missing name or a comparison that fails counts as "they differ", so a module never takes two
  // files for equal when they could not be compared.
  return !a || !b || guarded([&] { return cf_FilesDiffer(a, b); }, true);
}
int MountLibrary(const char* path) {
  return path ? guarded([&] { return cf_MountLibrary(path); }, 0) : 0;
}
bool ModuleLoad(module_handle* mod, const char* path) {
  return mod && path && guarded([&] { return module_Load(mod, path); }, false);
}
// Calls back with each matching file's full path, as text.
void ForEachMatchingFile(const char* dir, const char* pattern, void (*callback)(const char* path)) {
  if (!dir || !pattern || !callback) return;
  // The text passed to the callback belongs to the path of the current step, so a module that
  // wants to keep a name must copy it before returning. If something is thrown midway the listing
  // just stops: files already reported stay reported, and the module is not told that the rest is
  // missing.
  guarded(
      [&] {
        ddio_ForEachMatchingFile(dir, pattern, [&](const std::filesystem::path& p) { callback(p.c_str()); });
        return true;
      },
      false);
}

// Modules call (dest, base, names..., NULL) with a path buffer of kModulePath bytes.
bool JoinPath(char* dest, const char* base, ...) {
  if (!dest) return false;
  // The path is built here and reaches dest at the very end. A module may therefore pass its own
  // dest as the base or as one of the names; writing to dest earlier would destroy text still to
  // be read.
  char joined[kModulePath];
  snprintf(joined, sizeof joined, "%s", base ? base : "");
  va_list names;
  va_start(names, base);
  // snprintf cuts a long base silently, so its real length is checked here. With 260 bytes a base
  // of 259 characters just fits beside its NUL, and one of 260 makes the call fail.
  bool ok = strlen(base ? base : "") < sizeof joined;
  // Appends one name per turn and stops at the closing NULL or at the first join that fails. The
  // NULL is required: without it va_arg would read arguments that were never passed. Here joined
  // is both the destination and the base of each step, so ddio_JoinPath has to accept the two
  // being the same buffer.
  for (const char* name = va_arg(names, const char*); ok && name; name = va_arg(names, const char*))
    ok = ddio_JoinPath(joined, sizeof joined, joined, name, nullptr);
  va_end(names);
  if (!ok) {
    // A failed join leaves an empty string, not a shortened path that might name some other file.
    dest[0] = '\0';
    return false;
  }
  memcpy(dest, joined, strlen(joined) + 1);
  return true;
}

// The settings database; "TrackerPassword" goes through its protected form.
bool DatabaseReadString(const char* key, char* buffer, int* length) {
  // length works both ways: on entry it holds the size of the buffer, so a value of 0 or less is
  // refused before anything is written.
  if (!Database || !key || !buffer || !length || *length <= 0) return false;
  if (strcmp(key, "TrackerPassword") == 0) {
    // On success the length becomes the text's size with its NUL: a text of six characters gives
    // 7. On failure the module's length is left as it was.
    if (!TrackerPasswordRead(Database, buffer, *length)) return false;
    *length = static_cast<int>(strlen(buffer)) + 1;
    return true;
  }
  return Database->read(key, buffer, length);
}
bool DatabaseReadInt(const char* key, void* value, int size) {
  // value is untyped and size says how many bytes the module's variable has, so a wrong size would
  // write past it. Sizes other than 1, 2 and 4 are refused, as are a null key and a database that
  // does not exist.
  if (!Database || !key || !value || (size != 1 && size != 2 && size != 4)) return false;
  return Database->read(key, value, size);
}
bool DatabaseReadFlag(const char* key, bool* value) { return Database && key && value && Database->read(key, value); }
bool DatabaseWriteString(const char* key, const char* text, int length) {
  if (!Database || !key || !text) return false;
  // The length argument is not used for this key, so the text must end in a NUL. For other keys
  // the length goes to the database with the text.
  if (strcmp(key, "TrackerPassword") == 0) return TrackerPasswordWrite(Database, text);
  return Database->write(key, text, length);
}
bool DatabaseWriteInt(const char* key, int value) { return Database && key && Database->write(key, value); }
// The connection table's logging pair.
bool DatabaseReadInt4(const char* key, int* value) {
  // The size is fixed at 4 because the module passes an int. The result is kept while the line is
  // logged; after a failed read the log shows whatever the module's variable held.
  bool ok = DatabaseReadInt(key, value, 4);
  LOG_DEBUG("Read int: %s:%d", key ? key : "", value ? *value : 0);
  return ok;
}
bool DatabaseWriteInt4(const char* key, int value) {
  // Logged before the write and regardless of its outcome, so a line in the log does not prove
  // that the value was stored.
  LOG_DEBUG("Writing int: %s:%d", key ? key : "", value);
  return DatabaseWriteInt(key, value);
}

void ZeroVector(vector* v) {
  if (v) *v = vector{};
}
void ZeroAngles(euler_angles* a) {
  if (a) *a = euler_angles{};
}
bool GetObject(uint32_t handle, object** out) {
  // Looks the handle up and answers twice: the object through out and whether there is one as the
  // return value. An unknown handle sets out to null, so no stale pointer remains.
  object* obj = ObjGet(handle);
  if (out) *out = obj;
  return obj != nullptr;
}
uint32_t GetUltimateParent(object* child, object** out) {
  // A null child gives a null object and OBJECT_HANDLE_NONE, so a module can use whichever of the
  // two answers it prefers and both agree.
  object* top = child ? ObjGetUltimateParent(child) : nullptr;
  if (out) *out = top;
  return top ? top->handle : OBJECT_HANDLE_NONE;
}
// The block must come from the program's own allocator, for instance from mem_Alloc in slot 56 of
// the connection table. A block from the module's own C library does not belong here.
void Free(void* block) { mem_Free(block); }
void Defer() {
  if (App) App->defer();
}
void SetTauntsEnabled(bool enabled) { taunt_Enable(enabled); }
void Play3dSound(int sound, object* obj, float volume, int flags) {
  if (!obj) return;
  // The placement holds pointers into the object, not copies of its position and orientation, so
  // the object must exist for the whole call. The record itself lives on the stack and ends with
  // this function.
  sound_placement place{&obj->pos, &obj->orient, nullptr, obj->room};
  Sound_system.Play3dSound(sound, &place, obj, 2, volume, static_cast<uint32_t>(flags));
  // The demo stores the object's number, not its pointer, since a pointer means nothing when the
  // demo is played back. The flags are not recorded.
  if (DemoState == DS_RECORDING) DemoWrite3dSound(OBJNUM(obj), sound, volume);
}
// Loads the sound's samples when the sound library runs (the library answers false otherwise).
void EnsureSoundLoaded(int sound) { Sound_system.CheckAndForceSoundDataAlloc(sound); }
void Play2dSound(int sound, float volume) {
  Sound_system.Play2dSound(sound, volume);
  // Recorded after the sound is started, so a demo being written gets the sounds that modules play
  // as well.
  if (DemoState == DS_RECORDING) DemoWrite2dSound(sound, volume);
}

// ---- UI: modules hold gadgets, windows and items as untyped pointers ----

UIWindow* as_window(void* p) { return static_cast<UIWindow*>(p); }
// These casts check nothing and do not shift the pointer. A module's void* was made from the
// derived class, such as NewUIListBox, and is read here as UIListBox. That works only while the
// base lies at the very start of the derived object; a second base placed in front of it would
// break the slots that use these helpers.
UIListBox* as_list(void* p) { return static_cast<UIListBox*>(p); }
UIEdit* as_edit(void* p) { return static_cast<UIEdit*>(p); }
constexpr uint32_t kListTextColor = 0xCFF869;

// Copies into the item's own text, never past the text it holds.
void TextItemSetText(void* item, const char* text, uint32_t color) {
  auto* t = static_cast<UITextItem*>(item);
  if (!t) return;
  // The colour is set before the text is looked at, so a module can recolour an item by passing a
  // null text.
  t->SetColor(color);
  auto* buffer = const_cast<char*>(t->GetBuffer());
  if (!buffer || !text) return;
  // The room is the length of the text now in the item, not the size of its memory. Over "hello"
  // the text "welcome" becomes "welco", while "hi" leaves "hi" and just two characters of room for
  // the next call. A module that will change a text should create the item with its longest form.
  const size_t room = strlen(buffer);
  const size_t n = strnlen(text, room);
  memcpy(buffer, text, n);
  buffer[n] = '\0';
}
// The usual order for a module is create the window, add gadgets, open it, run DoUIFrame until it
// answers, close, destroy, then delete the objects. The window comes back as an untyped pointer
// that the other window slots take.
void* CreateWindow(int x, int y, int w, int h, int flags) {
  auto* window = new NewUIWindow;
  window->Create(x, y, w, h, flags);
  window->SetBackgroundItem(new UIPrimativeItem(0, UI_window_alpha));
  return window;
}
void DestroyWindow(void* window) {
  // Runs the window's own shutdown but does not free its memory; that takes DeleteObject.
  if (window) as_window(window)->Destroy();
}
void OpenWindow(void* window) {
  if (window) ui_AddWindow(as_window(window));
}
void CloseWindow(void* window) {
  if (window) ui_RemoveWindow(as_window(window));
}
void* CreateText(void* window, void* item, int x, int y, int flags) {
  // A text gadget needs both its window and the item it shows, so either one being null gives
  // null. The other create functions here ask for the window alone.
  if (!window || !item) return nullptr;
  auto* text = new UIText;
  text->Create(as_window(window), static_cast<UITextItem*>(item), x, y, flags);
  return text;
}
void* CreateEdit(void* window, int id, int x, int y, int w, int h, int flags) {
  if (!window) return nullptr;
  auto* edit = new NewUIEdit;
  edit->Create(as_window(window), id, x, y, w, h, flags);
  return edit;
}
void* OldCreateEdit(void* window, int id, int x, int y, int w, int h, int flags) {
  if (!window) return nullptr;
  // Builds the plain UIEdit, where CreateEdit builds a NewUIEdit. The text, length and focus
  // functions treat both as UIEdit, which lets the tables use one set of adapters for both kinds.
  auto* edit = new UIEdit;
  edit->Create(as_window(window), id, x, y, w, h, flags);
  return edit;
}
void* CreateButton(void* window, int id, void* title, int x, int y, int w, int h, int flags) {
  if (!window) return nullptr;
  auto* button = new UIButton;
  button->Create(as_window(window), id, static_cast<UIItem*>(title), x, y, w, h, flags);
  return button;
}
// Shared by the two list slots, which differ just in the class they create. The list type needs
// the Create signature and the two colour setters used below.
template <typename List>
void* create_list(void* window, int id, int x, int y, int w, int h, int flags) {
  if (!window) return nullptr;
  auto* list = new List;
  list->Create(as_window(window), id, x, y, w, h, flags);
  // Selected and highlighted lines get the same colour, so both setters must change together if
  // that look is to be kept.
  list->SetSelectedColor(kListTextColor);
  list->SetHiliteColor(kListTextColor);
  return list;
}
void* CreateListBox(void* window, int id, int x, int y, int w, int h, int flags) {
  return create_list<NewUIListBox>(window, id, x, y, w, h, flags);
}
void* OldCreateListBox(void* window, int id, int x, int y, int w, int h, int flags) {
  return create_list<UIListBox>(window, id, x, y, w, h, flags);
}
// Deletes through the UIObject base, so UIObject needs a virtual destructor for the derived part
// to be destroyed as well. Items are a different family and go to DeleteItem; handing one kind to
// the other's function would delete it through the wrong class. Null is harmless, as delete
// ignores it.
void DeleteObject(void* object) { delete static_cast<UIObject*>(object); }
void ListAddItem(void* list, void* item) {
  if (list && item) as_list(list)->AddItem(static_cast<UIItem*>(item));
}
void ListRemoveItem(void* list, void* item) {
  if (list && item) as_list(list)->RemoveItem(static_cast<UIItem*>(item));
}
void ListSelectItem(void* list, void* item) {
  if (list && item) as_list(list)->SelectItem(static_cast<UIItem*>(item));
}
const char* ListGetItem(void* list, int index) {
  UIListBox* l = as_list(list);
  // The index is checked against the count first, so a negative one or one equal to the count
  // never reaches the list. With three items, 0 to 2 are looked up and 3 gives the empty string.
  UIItem* item = l && index >= 0 && index < l->GetCount() ? l->GetItem(index) : nullptr;
  // A list can hold items without text, such as bitmaps, so the type is tested at run time.
  // dynamic_cast also turns a null item into a null result, and the one check below covers a bad
  // index, a wrong type and a missing text.
  auto* text = dynamic_cast<UITextItem*>(item);
  if (!text || !text->GetBuffer()) {
    LOG_WARNING("No listbox item found for index %d", index);
    // Never null, so a module can copy or compare the result without a test. A successful answer
    // points to the item's own text and lasts no longer than that.
    return "";
  }
  return text->GetBuffer();
}
int ListGetSelectedIndex(void* list) {
  UIListBox* l = as_list(list);
  // An empty list answers 0, the same as a list with its first line selected. ListGetItem with
  // that index tells them apart, since on an empty list it returns an empty string.
  return l && l->GetCount() > 0 ? l->GetCurrentIndex() : 0;
}
void ListSetSelectedIndex(void* list, int index) {
  if (list) as_list(list)->SetCurrentIndex(index);
}
void EditSetText(void* edit, const char* text) {
  if (edit) as_edit(edit)->SetText(text ? text : "");
}
// At most length - 1 characters and the NUL.
void EditGetText(void* edit, char* buffer, int length) {
  if (!buffer || length <= 0) return;
  // Emptied first so that a null edit still leaves a valid empty string. The last byte is set
  // after the copy as well, which ends the text even when it fills the buffer: with a length of 8
  // the module gets at most 7 characters.
  buffer[0] = '\0';
  if (edit) as_edit(edit)->GetText(buffer, length);
  buffer[length - 1] = '\0';
}
void EditSetBufferLength(void* edit, int length) {
  if (edit && length > 0) as_edit(edit)->SetBufferLength(length);
}
void EditSetFocus(void* edit) {
  auto* gadget = static_cast<UIGadget*>(edit);
  // Focus is set through the window that holds the gadget, so a gadget not attached to a window is
  // ignored.
  if (gadget && gadget->GetWindow()) gadget->GetWindow()->SetFocus(gadget);
}
void* CreateGameWindow(int x, int y, int w, int h, int flags) {
  auto* window = new NewUIGameWindow;
  window->Create(x, y, w, h, flags);
  return window;
}
void GameWindowLoadBackground(void* window, const char* file) {
  if (window) static_cast<NewUIGameWindow*>(window)->LoadBackground(file);
}
void* CreateHotspot(void* window, int id, int key, void* off, void* on, int x, int y, int w, int h, int flags) {
  if (!window) return nullptr;
  auto* spot = new UIHotspot;
  spot->Create(as_window(window), id, key, static_cast<UIItem*>(off), static_cast<UIItem*>(on), x, y, w, h, flags);
  return spot;
}
void HotspotSetItems(void* spot, void* on, void* off) {
  // The module passes "on" before "off", while SetItems takes them the other way round, as
  // CreateHotspot does. Tidying the order away here would swap the two pictures.
  if (spot) static_cast<UIHotspot*>(spot)->SetItems(static_cast<UIItem*>(off), static_cast<UIItem*>(on));
}
// A module's own window loop: frames at least 0.033 s apart. The program's screen before it (the
// multiplayer menu) hides the cursor when it ends, and a hidden cursor takes no clicks: the
// module's dialogs would answer only keys.
bool g_ui_frame_running = false;
// A negative time means that no frame has run yet, so the first call does not wait.
float g_last_ui_frame = -1.0f;
int DoUIFrame() {
  g_ui_frame_running = true;
  ui_ShowCursor();
  const float now = timer_GetSeconds();
  if (g_last_ui_frame >= 0.0f && now - g_last_ui_frame < 0.033f && now >= g_last_ui_frame)
    timer_SleepMs(static_cast<int>((now - g_last_ui_frame) * 1000.0f));
  g_last_ui_frame = timer_GetSeconds();
  // Gives the system its turn before the frame is drawn. The next call needs its leading "::"
  // because the adapter has the same name: without it this function would call itself without end.
  if (App) App->defer();
  ::DoUIFrame();
  rend_Flip();
  const int result = GetUIFrameResult();
  // -1 means nothing was chosen and the module should call again. Any other result ends the
  // dialog, so waiting input is thrown away: otherwise the key or click that closed it could also
  // act on the next screen.
  if (result != -1) {
    g_ui_frame_running = false;
    ui_ResetInput();
    ddio_FlushKeyboard();
  }
  return result;
}
void DeleteItem(void* item) { delete static_cast<UIItem*>(item); }
void* CreateTextItem(const char* text, uint32_t color, int font) {
  // Font 2 picks the second game font, -1 the interface's default font, and any other number the
  // first game font, so an unknown number still gives a usable font.
  const int chosen = font == 2 ? game_font_table[1] : font == -1 ? ui_GetDefaultFont() : game_font_table[0];
  return new UITextItem(chosen, text ? text : "", color, 255);
}
void* CreateBitmapItem(int bitmap, uint8_t alpha) {
  auto* item = new UIBitmapItem(bitmap);
  item->SetAlpha(alpha);
  return item;
}
int ItemGetWidth(void* item) { return item ? static_cast<UIItem*>(item)->GetWidth() : 0; }
int ItemGetHeight(void* item) { return item ? static_cast<UIItem*>(item)->GetHeight() : 0; }
void* CreateCheckBox(void* window, int id, void* title, int x, int y, int w, int h, int flags) {
  if (!window) return nullptr;
  auto* box = new UICheckBox;
  box->Create(as_window(window), id, static_cast<UIItem*>(title), x, y, w, h, flags);
  return box;
}
void CheckBoxSetCheck(void* box, bool checked) {
  if (box) static_cast<UICheckBox*>(box)->SetCheck(checked);
}
// A checkbox has no separate flag for being checked: it is checked while its button state is
// "down". A null box reads as unchecked.
bool CheckBoxIsChecked(void* box) { return box && static_cast<UICheckBox*>(box)->GetState() == UI_BTS_DOWN; }
void GetGadgetRect(void* gadget, int* x, int* y, int* w, int* h) {
  auto* g = static_cast<UIObject*>(gadget);
  // With a null gadget the four outputs keep their old values, unlike the object and inventory
  // functions, which overwrite theirs. A module should set them beforehand if the gadget may be
  // missing. Each output can be left out by passing null.
  if (!g) return;
  if (x) *x = g->X();
  if (y) *y = g->Y();
  if (w) *w = g->W();
  if (h) *h = g->H();
}
// The gadget's memory stays allocated; the module still has to pass the pointer to DeleteObject.
void RemoveGadget(void* gadget) {
  // Off its window, its destroy step run, marked not created.
  if (auto* g = static_cast<UIGadget*>(gadget)) g->Destroy();
}
// A saved value of 1 stands for the default callback.
ui_frame_callback g_saved_ui_callback = nullptr;
void EnableUICallback(bool enable) {
  if (!enable) {
    // A second disable in a row does nothing. Without this test it would find no callback set,
    // save that in place of the real one, and the next enable would restore the wrong callback.
    // Calls are therefore not counted: two disables are undone by a single enable.
    if (!g_saved_ui_callback) {
      ui_frame_callback current = GetUICallback();
      // A null callback is stored as 1 because null in the saved variable already means "not
      // disabled". The enable step hands that 1 to SetUICallback unchanged.
      g_saved_ui_callback = current ? current : reinterpret_cast<ui_frame_callback>(1);
      SetUICallback(nullptr);
    }
  } else if (g_saved_ui_callback) {
    SetUICallback(g_saved_ui_callback);
    // Cleared so that another enable without a disable before it changes nothing and leaves alone
    // a callback set in the meantime.
    g_saved_ui_callback = nullptr;
  }
}
ui_frame_callback GetUICallbackOut(ui_frame_callback* out) {
  ui_frame_callback current = GetUICallback();
  if (out) *out = current;
  return current;
}

// ---- Objects ----

void ObjMarkDead(object* obj, bool tell_clients, bool second_form) {
  if (!obj) return;
  obj->flags |= OF_DEAD;
  // Only marks the object; nothing is freed here, so the pointer is still good when this returns.
  // The second form chooses which of the two flags tells the clients, and has no effect when they
  // are not to be told.
  if (tell_clients) obj->flags |= second_form ? OF_MP_REMOVE_2 : OF_MP_REMOVE;
}
void MarkObjectDead(object* obj, bool tell_clients, bool second_form) {
  ObjMarkDead(obj, tell_clients, second_form);
  // The difference from ObjMarkDead: slot 97 holds the plain marking and slot 293 this one, which
  // also writes the removal into a running demo.
  if (obj && DemoState == DS_RECORDING) DemoWriteObjRemove(obj);
}
void SetObjectPosition(object* obj, const vector* pos, int room, const matrix* orient) {
  if (!obj || !pos) return;
  ObjSetPos(obj, pos, room, orient);
  // Written after the move so the demo gets the new position. Slot 23 holds ObjSetPos itself,
  // which has neither the null checks nor the recording done here.
  if (DemoState == DS_RECORDING) DemoWriteObjPos(obj);
}
// AttachObject has two overloads, and a slot holds just one function, so each gets a name. This
// one joins an attach point on the parent to one on the child; the next gives a fraction in place
// of the child's point.
bool AttachObjectAP(object* parent, int parent_ap, object* child, int child_ap, bool aligned) {
  return parent && child && AttachObject(parent, parent_ap, child, child_ap, aligned);
}
bool AttachObjectRad(object* parent, int parent_ap, object* child, float fraction) {
  return parent && child && AttachObject(parent, parent_ap, child, fraction);
}
bool UnattachChildrenOf(object* obj) { return obj && UnattachChildren(obj); }
bool UnattachChildAt(object* parent, int ap) { return parent && UnattachChild(parent, ap); }
bool UnattachFromItsParent(object* obj) { return obj && UnattachFromParent(obj); }

// ---- Inventories: player p's item inventory, or one the module points at ----

Inventory* player_items(int p) { return p >= 0 && p < MAX_PLAYERS ? &Players[p].inventory : nullptr; }

bool PlayerHasItem(int p, int type, int id) {
  // player_items gives null for a number outside 0 to MAX_PLAYERS - 1, and the player functions
  // here then answer false or 0 without touching the player array.
  Inventory* inv = player_items(p);
  return inv && inv->FindPos(type, id);
}
bool PlayerAddItem(int p, int type, int id, int aux_type, int aux_id, int flags, const char* description) {
  Inventory* inv = player_items(p);
  return inv && inv->Add(type, id, aux_type, aux_id, flags, description);
}
bool PlayerRemoveItem(int p, int type, int id) {
  Inventory* inv = player_items(p);
  return inv && inv->Remove(type, id);
}
int PlayerItemCount(int p, int type, int id) {
  Inventory* inv = player_items(p);
  return inv ? inv->GetTypeIDCount(type, id) : 0;
}
void PlayerResetInventory(int p, bool remove_all) {
  // The module's yes or no selects one of two reset modes: everything, or what a player's death
  // clears. The first argument is the clear_object_flag that InventoryReset lets a module choose;
  // here it stays off.
  if (Inventory* inv = player_items(p)) inv->Reset(false, remove_all ? INVRESET_ALL : INVRESET_DEATH);
}
bool InventoryAdd(Inventory* inv, int type, int id, int aux_type, int aux_id, int flags, const char* description) {
  // From here on the module supplies the inventory pointer itself. It is tested for null and
  // nothing more, so it must point to a living inventory.
  return inv && inv->Add(type, id, aux_type, aux_id, flags, description);
}
bool InventoryAddObject(Inventory* inv, uint32_t handle, int flags, const char* description) {
  return inv && inv->AddObject(handle, flags, description);
}
bool InventoryAddCounterMeasure(Inventory* inv, int id, int aux_type, int aux_id, const char* description) {
  return inv && inv->AddCounterMeasure(id, aux_type, aux_id, description);
}
bool InventoryRemove(Inventory* inv, int type, int id) { return inv && inv->Remove(type, id); }
bool InventoryUse(Inventory* inv, int type, int id, object* user) { return inv && inv->Use(type, id, user); }
bool InventoryUseObject(Inventory* inv, uint32_t handle, object* user) { return inv && inv->UseObject(handle, user); }
int InventorySize(Inventory* inv) { return inv ? inv->Size() : 0; }
bool InventoryHasItem(Inventory* inv, int type, int id) { return inv && inv->FindPos(type, id); }
void InventoryReset(Inventory* inv, bool clear_object_flag, int mode) {
  if (inv) inv->Reset(clear_object_flag, mode);
}
void InventorySelectFirst(Inventory* inv) {
  if (inv) inv->ResetPos();
}
void InventorySelectNext(Inventory* inv, bool any) {
  if (inv) inv->NextPos(any);
}
void InventorySelectPrevious(Inventory* inv, bool any) {
  if (inv) inv->PrevPos(any);
}
bool InventoryGetSelectedTypeID(Inventory* inv, int* type, int* id) {
  // Both values start at 0 and are copied out whatever the call answers, so with a null inventory
  // the module reads zeros and not leftovers. The auxiliary and info versions below work the same
  // way.
  int t = 0, i = 0;
  const bool object_entry = inv && inv->GetPosTypeID(&t, &i);
  if (type) *type = t;
  if (id) *id = i;
  return object_entry;
}
bool InventoryGetSelectedAuxTypeID(Inventory* inv, int* type, int* id) {
  int t = 0, i = 0;
  const bool object_entry = inv && inv->GetAuxPosTypeID(&t, &i);
  if (type) *type = t;
  if (id) *id = i;
  return object_entry;
}
// A null inventory gives a null text here and in the next two functions, not an empty string as
// ListGetItem does, so the module has to test the pointer before using it.
const char* InventoryGetSelectedDescription(Inventory* inv) { return inv ? inv->GetPosDescription() : nullptr; }
const char* InventoryGetSelectedIconName(Inventory* inv) { return inv ? inv->GetPosIconName() : nullptr; }
const char* InventoryGetSelectedName(Inventory* inv) { return inv ? inv->GetPosName() : nullptr; }
bool InventoryGetSelectedInfo(Inventory* inv, uint16_t* flags, int* object_flags) {
  uint16_t f = 0;
  int o = 0;
  const bool object_entry = inv && inv->GetPosInfo(&f, &o);
  if (flags) *flags = f;
  if (object_flags) *object_flags = o;
  return object_entry;
}
int InventoryGetSelectedCount(Inventory* inv) { return inv ? inv->GetPosCount() : 0; }
// A missing inventory is at its start and at its end at once. A module's walk, select first and
// then select next until at the end, therefore finishes without a step.
bool InventoryAtStart(Inventory* inv) { return !inv || inv->AtBeginning(); }
bool InventoryAtEnd(Inventory* inv) { return !inv || inv->AtEnd(); }
void InventorySelectIndex(Inventory* inv, int n) {
  if (inv) inv->GotoPosIndex(n);
}
bool InventorySelectItem(Inventory* inv, int type, int id) { return inv && inv->GotoPos(type, id); }
// Selected is asked first, so UseCurrent runs only when an entry is selected.
// InventoryIsSelectedUsable applies the same guard before it asks about the entry.
bool InventoryUseSelected(Inventory* inv, object* user) { return inv && inv->Selected() && inv->UseCurrent(user); }
// -1 for a missing inventory, because 0 is a valid index.
int InventoryGetSelectedIndex(Inventory* inv) { return inv ? inv->GetPosIndex() : -1; }
void InventoryValidateSelection(Inventory* inv, bool forward) {
  if (inv) inv->ValidatePos(forward);
}
// Slots 376 and 377 both hold this function, so a change to its answer reaches modules through
// either one.
bool InventoryIsSelectedUsable(Inventory* inv) { return inv && inv->Selected() && inv->IsSelectable(); }
int InventoryGetTypeIDCount(Inventory* inv, int type, int id) { return inv ? inv->GetTypeIDCount(type, id) : 0; }
bool InventoryGotoPos(Inventory* inv, int type, int id) { return inv && inv->GotoPos(type, id); }
int InventoryGetAuxItemList(Inventory* inv, tInvenList* list, int n, int* selected) {
  if (!inv || !list) return 0;
  // Starts at -1 so that "no selected entry" can be told from index 0 if the inventory does not
  // set it. The module's variable is written only after the null checks above, so it keeps its old
  // value when the inventory or the list is missing.
  int sel = -1;
  const int count = inv->GetAuxItemList(list, n, &sel);
  if (selected) *selected = sel;
  return count;
}

// ---- Consoles, sliders, text gadgets, drawing ----

void* CreateConsole(void* window, int id, int x, int y, int columns, int rows, int flags) {
  if (!window) return nullptr;
  auto* console = new UIConsoleGadget;
  // The size is given in columns and rows of text, not pixels, and the font is fixed to the first
  // game font.
  console->Create(as_window(window), id, x, y, game_font_table[0], columns, rows, flags);
  return console;
}
// A text whose first byte is 1 carries its colour in the next three bytes.
void ConsolePutText(void* console, const char* text) {
  if (!console || !text) return;
  uint32_t color = 0x00E600;
  if (text[0] == 1) {
    // The colour bytes sit inside a string, so a zero among them is the end of the text; reading
    // on would leave the module's memory. Such a text is dropped. A sender who wants a colour part
    // of 0 has to use at least 1.
    for (int i = 1; i <= 3; i++)
      if (!text[i]) return;
    // The bytes 1, 0x10, 0x20, 0x30 give the colour 0x102030. Each byte passes through uint8_t
    // first because char may be signed: 0xF0 would otherwise widen to a negative number and fill
    // the higher bits.
    color = (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
            (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) | static_cast<uint8_t>(text[3]);
    // Steps over the marker and the three colour bytes so they are not printed.
    text += 4;
  }
  static_cast<UIConsoleGadget*>(console)->PutString(color, text);
}
void* CreateSlider(void* window, int id, int x, int y, int flags) {
  if (!window) return nullptr;
  auto* slider = new NewUISlider;
  slider->Create(as_window(window), id, x, y, flags);
  return slider;
}
UISlider* as_slider(void* p) { return static_cast<UISlider*>(p); }
void SliderSetRange(void* slider, int range) {
  if (slider) as_slider(slider)->SetRange(range);
}
int SliderGetRange(void* slider) { return slider ? as_slider(slider)->GetRange() : 0; }
void SliderSetPos(void* slider, int pos) {
  if (!slider) return;
  const int range = as_slider(slider)->GetRange();
  // Keeps the position between 0 and range - 1: with a range of 10, a position of 12 becomes 9 and
  // -3 becomes 0.
  as_slider(slider)->SetPos(pos < 0 ? 0 : pos >= range ? range - 1 : pos);
}
int SliderGetPos(void* slider) { return slider ? as_slider(slider)->GetPos() : 0; }
void SliderSetSelectCallback(void* slider, void (*callback)(int)) {
  if (slider) as_slider(slider)->SetSelectChangeCallback(callback);
}
void SliderSetCallbacks(void* slider, void (*select)(int), void (*notify)(int, void*), void* user) {
  if (!slider) return;
  // Both callbacks are replaced together, so a null for either one is passed on as well. A module
  // that wants to change just the selection callback has SliderSetSelectCallback.
  as_slider(slider)->SetSelectChangeCallback(select);
  as_slider(slider)->SetNotifyCallback(notify, user);
}
void TextSetItem(void* text, void* item) {
  if (text) static_cast<UIStatic*>(text)->SetItem(static_cast<UIItem*>(item));
}
// Supplies the sixth argument of StartFrame, which module callers do not have, as a fixed true.
void StartFrameAt(int x1, int y1, int x2, int y2, bool clear) { StartFrame(x1, y1, x2, y2, clear, true); }
// The unnamed parameter must stay although it is not used: modules pass a value there, and without
// it their colour and alphas would arrive one place too early.
void DrawScaledBitmap(int x1, int y1, int x2, int y2, int bitmap, float s0, float t0, float s1, float t1,
                      int /*ignored*/, int32_t color, const float* alphas) {
  rend_DrawScaledBitmap(x1, y1, x2, y2, bitmap, s0, t0, s1, t1, color, alphas);
}

// ---- Ships ----

// Nothing for a slot without a start, a kind outside 0..29 or a kind not in use; the local
// player's cockpit and HUD images are let go first and taken up again for the new ship.
void ChangePlayerShipChecked(int p, int ship) {
  // The tests run in this order on purpose: the player and ship numbers are checked against their
  // limits before either one is used as an index.
  if (p < 0 || p >= MAX_PLAYERS || Players[p].start_room == -1 || ship < 0 || ship >= MAX_SHIPS || !Ships[ship].used)
    return;
  const bool local = p == Player_num;
  if (local) {
    // Done while the old ship is still in place, since these images belong to it. For another
    // player nothing on this screen changes, so both blocks are skipped.
    FreeCockpit();
    FreeHUDBitmaps();
  }
  ChangePlayerShip(p, ship);
  // The player's object still carries values set up for the old ship, so its type-specific part is
  // initialised again, after the ship has been changed.
  ObjInitTypeSpecific(&Objects[Players[p].objnum], false);
  if (local) {
    LoadHUDBitmaps();
    InitCockpit(ship);
    // Setting the mode it already has makes the normal and cockpit views take up the newly loaded
    // images. Other modes are left alone.
    const int mode = GetHUDMode();
    if (mode == HUD_MODE_NORMAL || mode == HUD_MODE_COCKPIT) SetHUDMode(mode);
  }
}

// ---- The connection table's status box ----

constexpr int kStatusHotspot = 99;
constexpr int kStatusCancelText = 4;
// Doubles as the sign that the box is up: showing does nothing while it is set, and hiding does
// nothing while it is null. The other pointers here are valid only along with it.
NewUIGameWindow* g_status_window = nullptr;
UITextItem* g_status_text = nullptr;
UIText* g_status_gadget = nullptr;
UITextItem* g_status_off = nullptr;
UITextItem* g_status_on = nullptr;
UIHotspot* g_status_spot = nullptr;

void HideStatusBox() {
  if (!g_status_window) return;
  // The window leaves the screen list before anything is freed, so the interface cannot draw it
  // half gone. The gadgets go next, then the window, and the items last, because the gadgets were
  // created with pointers to them.
  ui_RemoveWindow(g_status_window);
  g_status_window->Destroy();
  // Null when the box was shown without a cancel choice, as are the two cancel items; delete
  // accepts that.
  delete g_status_spot;
  delete g_status_gadget;
  delete g_status_window;
  delete g_status_text;
  delete g_status_off;
  delete g_status_on;
  // All six pointers return to null, so a second hide is harmless and the next show starts afresh.
  g_status_window = nullptr;
  g_status_text = g_status_off = g_status_on = nullptr;
  g_status_gadget = nullptr;
  g_status_spot = nullptr;
}
void ShowStatusBox(const char* text, bool cancel) {
  // A box already on screen stays as it is, with its old text. To change the message, hide the box
  // and show it again.
  if (g_status_window) return;
  g_status_window = new NewUIGameWindow;
  g_status_window->Create(0, 0, 384, 128, 0x41);
  g_status_text = new UITextItem(text ? text : "");
  g_status_gadget = new UIText;
  g_status_gadget->Create(g_status_window, g_status_text, 20, 50, 0);
  if (cancel) {
    // The string table may be shorter than this index or have an empty entry, for instance before
    // its texts are loaded; the label is then blank, but the hotspot is still made.
    const char* label = kStatusCancelText < String_table_count && String_table[kStatusCancelText]
                            ? String_table[kStatusCancelText]
                            : "";
    // The same label is made twice in two colours, one for the hotspot's resting state and one for
    // when it is lit.
    g_status_off = new UITextItem(label, 0x55EA03);
    g_status_on = new UITextItem(label, 0xFFFFFF);
    g_status_spot = new UIHotspot;
    g_status_spot->Create(g_status_window, kStatusHotspot, 0, g_status_off, g_status_on, 1, 75, 100, 15, 0);
  }
  // Added last, so the window first appears with its text and cancel choice already in place.
  ui_AddWindow(g_status_window);
}

// game/'s functions, through the record its start-up installs (nothing before that).
void GameFrame() {
  if (g_game_calls.game_frame) g_game_calls.game_frame();
}
void CycleSmallView(int window) {
  if (g_game_calls.cycle_small_view) g_game_calls.cycle_small_view(window);
}
const char* GetMissionName(const char* path) {
  // Without the installed function or a path the module gets an empty string, which it can print
  // or compare without a test.
  return g_game_calls.get_mission_name && path ? g_game_calls.get_mission_name(path) : "";
}
int IsMultiplayerMission(const char* path) {
  return g_game_calls.is_multiplayer_mission && path ? g_game_calls.is_multiplayer_mission(path) : 0;
}

}  // namespace adapters

// Player colours as modules read them (32-bit RGB).
uint32_t g_player_colors[MAX_NET_PLAYERS] = {0xFF0000, 0x0020FF, 0x00FF00, 0xFFFF00};
// The script table of game modules: one process-wide block.
ScriptApiTable g_game_script_table;
// Slot 483 receives the pool's value at fill time.
void* g_vis_effect_pool_at_fill = nullptr;

// Flags the program keeps as bool and modules read (and set) as 32-bit words: the module's word is
// taken back after each call into the module.
int32_t g_tracked_game_word = 0;
// Goes one way: it is refreshed from Dedicated_server, and ModuleTableFlagsFromModule does not
// read it back. A module that writes here changes nothing in the program, and the next refresh
// overwrites its value.
int32_t g_dedicated_word = 0;
// Goes both ways, like the tracked-game word: a module may clear or set it, and the program takes
// the change over.
int32_t g_game_list_changed_word = 0;
// One way, from Socket_bound to the module, like the dedicated word.
int32_t g_network_up_word = 0;
// Filled by GetMultiAPI and not touched by the flag refresh, so modules see the address as it was
// when the connection table was last filled.
network_address g_my_address{};
// The frame-statistics words as modules read them, brought up to date before each call into a module.
module_frame_statistics g_frame_statistics{};

}  // namespace

namespace {

// Gives the list of functions for game modules and its length. The numbers are the contract with
// modules already built: a function may be replaced by one of the same signature, but it must not
// move to another slot. A number that does not appear stays null, because GetGameAPI clears the
// range first.
const slot_entry* game_functions(size_t* count) {
  // Static, so the list is built on the first call and the returned pointer stays valid
  // afterwards.
  static const slot_entry table[] = {
      KS_FN(11, AddHUDMessage),
      KS_FN(12, MultiSendDLLGameCall),
      KS_FN(13, FindObjectInfoByName),
      KS_FN(14, GetGoalRoomForTeam),
      KS_FN(15, SetNumberOfTeams),
      KS_FN(16, CalcRoomCenter),
      KS_FN(17, ObjCreate),
      KS_FN(18, MultiSendObject),
      KS_FN(19, MultiPaintGoalRooms),
      KS_FN(20, MultiServerSendCustomData),
      KS_FN(21, AddTeamScore),
      KS_AD(22, NullDebugPrintf),
      KS_FN(23, ObjSetPos),
      KS_AD(24, PlayerHasItem),
      KS_AD(25, PlayerAddItem),
      KS_AD(26, PlayerRemoveItem),
      KS_FN(27, PlayerSetModuleValues),
      KS_FN(28, FindShipName),
      KS_FN(29, PlayerSetRotatingBalls),
      KS_AD(30, ChangePlayerShipChecked),
      KS_AD(31, PlayerItemCount),
      KS_AD(32, Play3dSound),
      KS_FN(33, FindSoundName),
      KS_FN(34, SpewCreate),
      KS_FN(35, SpewClear),
      KS_FN(36, bm_AllocLoadFileBitmap),
      KS_FN(37, bm_FreeBitmap),
      KS_AD(38, DrawScaledBitmap),
      KS_FN(39, grtext_Printf),
      KS_FN(40, grtext_Flush),
      KS_FN(41, grtext_SetColor),
      KS_FN(42, grtext_QueueColor),
      KS_FN(43, grtext_SetAlpha),
      KS_FN(44, grtext_GetAlpha),
      KS_FN(45, grtext_SetFont),
      KS_FN(46, grtext_GetFont),
      KS_FN(47, grtext_GetTextWidth),
      KS_FN(48, grfont_GetHeight),
      KS_FN(49, grtext_CenteredPrintf),
      KS_FN(50, AddColoredHUDMessage),
      KS_FN(51, bm_GetWidth),
      KS_FN(52, bm_GetHeight),
      KS_FN(53, rend_DrawBitmap),
      KS_FN(54, MultiClientSendCustomData),
      KS_FN(55, AddBlinkingHUDMessage),
      KS_AD(56, PlayerResetInventory),
      KS_FN(57, AddHUDItem),
      KS_FN(58, RenderHUDQuad),
      KS_FN(59, RenderHUDText),
      KS_FN(60, MultiEndLevel),
      KS_FN(61, bm_GetPixels),
      KS_FN(62, bm_AllocBitmap),
      KS_FN(63, rend_FillRect),
      KS_FN(64, bm_SplitIntoChunks),
      KS_FN(65, bm_FreeChunkedBitmap),
      KS_FN(66, rend_DrawChunkedBitmap),
      KS_FN(67, rend_DrawScaledChunkedBitmap),
      KS_AD(68, OpenFile),
      KS_AD(69, Close),
      KS_AD(70, AtEnd),
      KS_AD(71, Exists),
      KS_AD(72, ReadBytes),
      KS_AD(73, ReadInt32),
      KS_AD(74, ReadInt16),
      KS_AD(75, ReadUInt8),
      KS_AD(76, ReadFloat32),
      KS_AD(77, ReadFloat64),
      KS_AD(78, ReadTerminatedString),
      KS_AD(79, WriteBytes),
      KS_AD(80, WriteTerminatedString),
      KS_AD(81, WriteInt32),
      KS_AD(82, WriteInt16),
      KS_AD(83, WriteUInt8),
      KS_AD(84, WriteFloat32),
      KS_AD(85, WriteFloat64),
      KS_AD(86, DuplicateFile),
      KS_AD(87, FilesDiffer),
      KS_FN(88, MultiDisconnectPlayer),
      KS_FN(89, nw_FormatAddress),
      KS_FN(90, nw_GetMyIP),
      KS_FN(91, CreateStringTable),
      KS_FN(92, FreeStringTable),
      KS_FN(93, RenderHUDTextFlags),
      KS_FN(94, PlayerSpewInventory),
      KS_FN(95, SetPlayerNameDisplayAngle),
      KS_AD(96, GetUltimateParent),
      KS_AD(97, ObjMarkDead),
      KS_FN(98, DLLFatalError),
      KS_AD(99, Nothing),
      KS_FN(100, MultiMatchWeapon),
      KS_FN(101, MultiGetMatchChecksum),
      KS_FN(102, FindWeaponName),
      KS_AD(103, MountLibrary),
      KS_FN(104, cf_UnmountLibrary),
      KS_FN(105, MultiSendRequestToObserve),
      KS_FN(106, FindTextureByName),
      KS_FN(107, ApplyDamageToPlayer),
      KS_FN(108, MultiMatchGeneric),
      KS_AD(109, TextItemSetText),
      KS_AD(110, CreateWindow),
      KS_AD(111, DestroyWindow),
      KS_AD(112, OpenWindow),
      KS_AD(113, CloseWindow),
      KS_AD(114, CreateText),
      KS_AD(115, CreateEdit),
      KS_AD(116, CreateButton),
      KS_AD(117, CreateListBox),
      KS_AD(118, DeleteObject),
      KS_AD(119, ListAddItem),
      KS_AD(120, ListRemoveItem),
      KS_AD(121, ListSelectItem),
      KS_AD(122, ListGetItem),
      KS_AD(123, ListGetSelectedIndex),
      KS_AD(124, EditSetText),
      KS_AD(125, EditGetText),
      KS_FN(126, DoUI),
      KS_FN(127, DoMessageBox),
      KS_AD(128, Defer),
      KS_AD(129, CreateGameWindow),
      KS_AD(130, DestroyWindow),
      KS_AD(131, OpenWindow),
      KS_AD(132, CloseWindow),
      KS_AD(133, CreateHotspot),
      KS_AD(134, DoUIFrame),
      KS_AD(135, DeleteItem),
      KS_AD(136, CreateTextItem),
      KS_AD(137, CreateConsole),
      KS_AD(138, ConsolePutText),
      KS_AD(139, EditSetFocus),
      KS_AD(140, OldCreateEdit),
      KS_AD(141, OldCreateListBox),
      KS_AD(142, DeleteObject),
      KS_AD(143, ListAddItem),
      KS_AD(144, ListRemoveItem),
      KS_AD(145, ListSelectItem),
      KS_AD(146, ListGetItem),
      KS_AD(147, ListGetSelectedIndex),
      KS_AD(148, EditSetText),
      KS_AD(149, EditGetText),
      KS_AD(150, EnableUICallback),
      KS_AD(151, EditSetBufferLength),
      KS_AD(152, GameWindowLoadBackground),
      KS_AD(153, Free),
      KS_AD(154, HotspotSetItems),
      KS_FN(155, SetUICallback),
      KS_AD(156, GetUICallbackOut),
      KS_FN(157, SuspendControls),
      KS_FN(158, ResumeControls),
      KS_FN(159, ui_ShowCursor),
      KS_FN(160, ui_HideCursor),
      KS_AD(161, GameFrame),
      KS_FN(162, PrintDedicatedMessage),
      KS_AD(163, JoinPath),
      KS_FN(164, ddio_SplitFilePath),
      KS_AD(165, Play2dSound),
      KS_AD(166, EnsureSoundLoaded),
      KS_AD(167, DatabaseReadString),
      KS_AD(168, DatabaseReadInt),
      KS_AD(169, DatabaseReadFlag),
      KS_AD(170, DatabaseWriteString),
      KS_AD(171, DatabaseWriteInt),
      KS_AD(172, AttachObjectAP),
      KS_AD(173, GetObject),
      KS_AD(174, ListSetSelectedIndex),
      KS_AD(175, DeleteItem),
      KS_AD(176, CreateBitmapItem),
      KS_AD(177, ItemGetWidth),
      KS_AD(178, ItemGetHeight),
      KS_AD(179, CreateSlider),
      KS_AD(180, SliderSetRange),
      KS_AD(181, SliderGetRange),
      KS_AD(182, SliderSetPos),
      KS_AD(183, SliderGetPos),
      KS_AD(184, SliderSetSelectCallback),
      KS_AD(185, SliderSetCallbacks),
      KS_AD(186, TextSetItem),
      KS_FN(187, PPic_GetPilot),
      KS_FN(188, PPic_GetBitmapHandle),
      KS_FN(189, rend_DrawLine),
      KS_FN(190, rend_SetFlatColor),
      KS_FN(191, MultiSetLogoState),
      KS_FN(192, PlayerGetRandomStartPosition),
      KS_FN(193, ResetPlayerShip),
      KS_AD(194, CreateCheckBox),
      KS_AD(195, CheckBoxSetCheck),
      KS_AD(196, CheckBoxIsChecked),
      KS_FN(197, nw_InetAddr),
      KS_FN(198, mng_FreeAddonTables),
      KS_FN(199, mng_AddAddonTable),
      // 200: null
      KS_FN(202, DebugHookNoOp),
      KS_AD(203, GetGadgetRect),
      KS_AD(204, AttachObjectRad),
      KS_AD(205, UnattachChildrenOf),
      KS_AD(206, UnattachChildAt),
      KS_AD(207, UnattachFromItsParent),
      KS_FN(208, vm_Length),
      KS_FN(209, vm_RotateVector),
      KS_FN(210, phys_apply_force),
      KS_FN(211, phys_null_op),
      KS_FN(212, vm_TransposeInPlace),
      KS_FN(213, vm_Cross),
      KS_FN(214, vm_Normalize),
      KS_FN(215, PhysRotVelToAxisAngle),
      KS_FN(216, PhysAxisAngleToRotVel),
      KS_FN(217, vm_LengthApprox),
      KS_FN(218, vm_SetIdentity),
      KS_AD(219, ZeroVector),
      KS_AD(220, ZeroAngles),
      KS_FN(221, vm_UnrotateVector),
      KS_FN(222, vm_MultiplyMatrices),
      KS_FN(223, vm_MultiplyByTransposed),
      KS_FN(224, vm_Dot),
      KS_FN(225, vm_SubtractVectors),
      KS_FN(226, vm_SumVectors),
      KS_FN(227, vm_DivideByCount),
      KS_FN(228, vm_Scale),
      KS_FN(229, vm_AddScaled),
      KS_FN(230, vm_DivideVector),
      KS_FN(231, vm_NormalizeApprox),
      KS_FN(232, vm_ZeroMatrix),
      KS_FN(233, vm_MatrixFromAngles),
      KS_FN(234, vm_Reorthogonalize),
      KS_FN(235, vm_MatrixFromAnyAxis),
      KS_FN(236, vm_MatrixFromForwardBank),
      KS_FN(237, vm_AngleSinCos),
      KS_FN(238, vm_Slope),
      KS_FN(239, vm_TrianglePerp),
      KS_FN(240, vm_TriangleNormal),
      KS_FN(241, vm_Distance),
      KS_FN(242, vm_DistanceApprox),
      KS_FN(243, vm_DirectionTo),
      KS_FN(244, vm_DirectionToApprox),
      KS_FN(245, vm_AnglesFromMatrix),
      KS_FN(246, vm_AngleBetween),
      KS_FN(247, vm_AngleBetweenNormals),
      KS_FN(248, vm_PlaneDistance),
      KS_FN(249, vm_MatrixDeterminant),
      KS_FN(250, vm_SetNegIdentity),
      KS_FN(251, vm_MatrixFromSinCos),
      KS_FN(252, vm_PolygonCentroid),
      KS_FN(253, vm_RandomVector),
      KS_FN(254, vm_BoundingSphere),
      KS_FN(255, vm_PolygonCentroidApprox),
      KS_FN(256, RenderHUDGetTextWidth),
      KS_FN(257, RenderHUDGetTextHeight),
      KS_AD(258, StartFrameAt),
      KS_FN(259, EndFrame),
      KS_FN(260, ClearRoomRotatedFrames),
      KS_FN(261, RenderWorld),
      KS_AD(262, ReturnFalseStub),
      KS_FN(263, rend_SetZBufferState),
      KS_FN(264, rend_SetLighting),
      KS_FN(265, rend_SetColorModel),
      KS_FN(266, rend_SetTextureType),
      KS_FN(267, rend_DrawPolygon3D),
      KS_FN(268, rend_EmptyEntry1),
      KS_FN(269, rend_SetFogEnabled),
      KS_FN(270, rend_SetFiltering),
      KS_FN(271, rend_SetOverlayMap),
      KS_FN(272, rend_SetOverlayType),
      KS_FN(273, rend_ClearScreen),
      KS_FN(274, rend_SetPixel),
      KS_FN(275, rend_GetPixel),
      KS_AD(276, EmptyEntry),
      KS_AD(277, EmptyEntry),
      KS_FN(278, rend_SetAlphaType),
      KS_FN(279, rend_SetAlphaValue),
      KS_FN(280, rend_SetWrapType),
      KS_FN(281, rend_SetZBias),
      KS_FN(282, rend_SetZBufferWriteMask),
      KS_AD(283, EmptyEntry),
      KS_AD(284, EmptyEntry),
      KS_AD(285, EmptyEntry),
      KS_FN(286, rend_DrawShadedLine),
      KS_FN(287, fvi_FindIntersection),
      KS_FN(288, fvi_ListFacesNearPoint),
      KS_FN(289, fvi_ListCellsNearPoint),
      KS_FN(290, fvi_ListObjectsNearPoint),
      KS_FN(291, fvi_IsPointInRoom),
      KS_AD(292, SetObjectPosition),
      KS_AD(293, MarkObjectDead),
      KS_FN(294, taunt_AreEnabled),
      KS_AD(295, SetTauntsEnabled),
      KS_FN(296, MultiGetPlayerRank),
      KS_FN(297, VisEffectAllocate),
      KS_FN(298, VisEffectFree),
      KS_FN(299, VisEffectInitType),
      KS_FN(300, VisEffectCreate),
      KS_FN(301, VisEffectLink),
      KS_FN(302, VisEffectUnlink),
      KS_FN(303, VisEffectRelink),
      KS_FN(304, VisEffectDelete),
      KS_FN(305, CreateRandomSparks),
      KS_FN(306, CreateRandomLineSparks),
      KS_FN(307, CreateMovingVisEffect),
      KS_FN(308, CreateRandomParticles),
      KS_FN(309, CreateObjectSmoke),
      KS_FN(310, Daravu_InitObjectScripts),
      KS_FN(311, g3_StartFrame),
      KS_FN(312, g3_EmptyEntry1),
      KS_FN(313, g3_GetViewPosition),
      KS_FN(314, g3_GetViewMatrix),
      KS_FN(315, g3_GetUnscaledMatrix),
      KS_FN(316, g3_PushInstanceMatrix),
      KS_FN(317, g3_PushInstanceAngles),
      KS_FN(318, g3_PopInstance),
      KS_FN(319, g3_CheckNormalFacing),
      KS_FN(320, g3_RotatePoint),
      KS_FN(321, g3_ProjectPoint),
      KS_FN(322, g3_CalcPointDepth),
      KS_FN(323, g3_ScreenToWorldDirection),
      KS_FN(324, g3_CodePoint),
      KS_FN(325, g3_RotateDeltaX),
      KS_FN(326, g3_RotateDeltaY),
      KS_FN(327, g3_RotateDeltaZ),
      KS_FN(328, g3_RotateDeltaVec),
      KS_FN(329, g3_AddDeltaVec),
      KS_FN(330, g3_DrawPoly),
      KS_FN(331, g3_ProjectPointIfVisible),
      KS_FN(332, g3_DrawPolyIfFacing),
      KS_FN(333, g3_DrawLine),
      KS_FN(334, g3_DrawBitmap),
      KS_FN(335, g3_DrawRotatedBitmap),
      KS_FN(336, g3_DrawBox),
      KS_FN(337, g3_SetCustomClipPlane),
      KS_FN(338, g3_SetFarClipZ),
      KS_FN(339, g3_ClipPolygon),
      KS_FN(340, g3_FreeTempPoints),
      KS_FN(341, g3_GetMatrixScale),
      KS_FN(342, g3_EmptyEntry2),
      KS_FN(343, g3_DrawShadedLine),
      KS_FN(344, g3_DrawPlanarRotatedBitmap),
      KS_FN(345, PlayerStopSounds),
      KS_FN(346, FindArg),
      KS_FN(347, FireWeaponFromObject),
      KS_FN(348, CreateAndFireWeapon),
      KS_AD(349, CycleSmallView),
      KS_AD(350, InventoryAdd),
      KS_AD(351, InventoryAddObject),
      KS_AD(352, InventoryAddCounterMeasure),
      KS_AD(353, InventoryRemove),
      KS_AD(354, InventoryUse),
      KS_AD(355, InventoryUseObject),
      KS_AD(356, InventorySize),
      KS_AD(357, InventoryHasItem),
      KS_AD(358, InventoryReset),
      KS_AD(359, InventorySelectFirst),
      KS_AD(360, InventorySelectNext),
      KS_AD(361, InventorySelectPrevious),
      KS_AD(362, InventoryGetSelectedTypeID),
      KS_AD(363, InventoryGetSelectedAuxTypeID),
      KS_AD(364, InventoryGetSelectedDescription),
      KS_AD(365, InventoryGetSelectedIconName),
      KS_AD(366, InventoryGetSelectedName),
      KS_AD(367, InventoryGetSelectedInfo),
      KS_AD(368, InventoryGetSelectedCount),
      KS_AD(369, InventoryAtStart),
      KS_AD(370, InventoryAtEnd),
      KS_AD(371, InventorySelectIndex),
      KS_AD(372, InventorySelectItem),
      KS_AD(373, InventoryUseSelected),
      KS_AD(374, InventoryGetSelectedIndex),
      KS_AD(375, InventoryValidateSelection),
      KS_AD(376, InventoryIsSelectedUsable),
      KS_AD(377, InventoryIsSelectedUsable),
      KS_AD(378, InventoryGetTypeIDCount),
      KS_AD(379, InventoryGotoPos),
      KS_AD(380, InventoryGetAuxItemList),

  };
  *count = std::size(table);
  return table;
}

// The same for connection modules, whose numbering is separate: CreateWindow is slot 110 for a
// game module and slot 8 here. Many adapters serve both lists, so a changed signature must suit
// both kinds of module.
const slot_entry* multi_functions(size_t* count) {
  static const slot_entry table[] = {
      KS_AD(7, TextItemSetText),
      KS_AD(8, CreateWindow),
      KS_AD(9, DestroyWindow),
      KS_AD(10, OpenWindow),
      KS_AD(11, CloseWindow),
      KS_AD(12, CreateText),
      KS_AD(13, CreateEdit),
      KS_AD(14, CreateButton),
      KS_AD(15, CreateListBox),
      KS_AD(16, DeleteObject),
      KS_AD(17, ListAddItem),
      KS_AD(18, ListRemoveItem),
      KS_AD(19, ListSelectItem),
      KS_AD(20, ListGetItem),
      KS_AD(21, ListGetSelectedIndex),
      KS_AD(22, EditSetText),
      KS_AD(23, EditGetText),
      KS_AD(24, DatabaseWriteString),
      KS_AD(25, DatabaseReadString),
      KS_FN(26, DoUI),
      KS_FN(27, DoMessageBox),
      KS_AD(28, Defer),
      KS_AD(29, NullDebugPrintf),
      KS_FN(30, FreeStringTable),
      KS_FN(31, CreateStringTable),
      KS_AD(32, CreateGameWindow),
      KS_AD(33, DestroyWindow),
      KS_AD(34, OpenWindow),
      KS_AD(35, CloseWindow),
      KS_FN(36, SetScreenMode),
      KS_FN(37, timer_GetSeconds),
      KS_FN(38, TryToJoinServer),
      KS_FN(39, MultiStartClient),
      KS_FN(40, rend_GetRenderState),
      KS_FN(41, LoadMission),
      KS_AD(42, JoinPath),
      // 43: null
      // 44: null
      // 45: null
      KS_FN(46, MultiStartServer),
      KS_FN(47, ShowMessageScreen),
      KS_FN(48, MultiAskForGameInfo),
      KS_FN(49, nw_InetAddr),
      // 50: null
      KS_AD(51, CreateHotspot),
      KS_AD(52, DoUIFrame),
      KS_AD(53, GetMissionName),
      KS_AD(54, DeleteItem),
      KS_AD(55, CreateTextItem),
      KS_FN(56, mem_Alloc),
      KS_FN(57, mem_Free),
      KS_AD(58, ShowStatusBox),
      KS_AD(59, HideStatusBox),
      KS_AD(60, CreateConsole),
      KS_AD(61, ConsolePutText),
      KS_AD(62, EditSetFocus),
      KS_AD(63, OldCreateEdit),
      KS_AD(64, OldCreateListBox),
      KS_AD(65, DeleteObject),
      KS_AD(66, ListAddItem),
      KS_AD(67, ListRemoveItem),
      KS_AD(68, ListSelectItem),
      KS_AD(69, ListGetItem),
      KS_AD(70, ListGetSelectedIndex),
      KS_AD(71, EditSetText),
      KS_AD(72, EditGetText),
      KS_AD(73, EnableUICallback),
      KS_FN(74, MultiAskForTrackedGameInfo),
      KS_AD(75, EditSetBufferLength),
      KS_AD(76, GameWindowLoadBackground),
      KS_AD(77, Free),
      // 78: null
      KS_AD(79, HotspotSetItems),
      KS_FN(80, PlayerSetShipPermission),
      KS_FN(81, PlayerIsShipAllowed),
      // 82: null
      // 83: null
      // 84: null
      KS_AD(85, DatabaseReadInt4),
      KS_AD(86, DatabaseWriteInt4),
      KS_FN(87, TakeScreenshot),
      KS_AD(88, IsMultiplayerMission),
      KS_FN(89, grtext_GetTextWidth),
      KS_AD(90, RemoveGadget),
      // 91: null
      // 92: null
      KS_FN(93, nw_LookupHostAsync),
      KS_FN(94, PrintDedicatedMessage),
      KS_FN(95, nw_GetClientPPS),
      KS_FN(96, MultiShipObjectBanMenu),
      KS_FN(97, MultiSaveSettingsDialog),
      KS_FN(98, MultiLoadSettingsDialog),
      KS_AD(99, LoadSettings),
      KS_FN(100, nw_DoReceiveCallbacks),
      KS_FN(101, nw_SendWithID),
      KS_FN(102, nw_UnRegisterCallback),
      KS_FN(103, nw_RegisterCallback),
      KS_FN(104, msn_CheckGetMission),
      KS_FN(105, MultiGameOptionsMenu),
      KS_FN(106, module_Free),
      KS_FN(107, module_GetLastError),
      KS_FN(108, module_GetSymbol),
      KS_AD(109, ModuleLoad),
      KS_FN(110, GetCurrentPilotName),
      KS_FN(111, MultiPruneGameList),
      KS_FN(112, MultiChooseStartLevel),
      KS_FN(113, CheckMouselookForGame),
      KS_FN(114, CheckMissionForScript),
      KS_FN(115, ShowNetgameInfo),
      KS_FN(116, MultiGetPlayerRank),
      KS_FN(117, CheckGetKSM),
      KS_AD(118, ForEachMatchingFile),

  };
  *count = std::size(table);
  return table;
}

void write_functions(void** table, const slot_entry* entries, size_t count) {
  // There is no range check: the slot numbers in the lists must lie inside the table the module
  // hands in.
  for (size_t i = 0; i < count; i++) table[entries[i].slot] = entries[i].value;
}

}  // namespace

void GameApiInstallGameCalls(const game_api_game_calls* calls) {
  // The record is copied, so the caller's need not outlive the call. Passing null empties it, and
  // the wrappers above go back to doing nothing or giving their default answers.
  g_game_calls = calls ? *calls : game_api_game_calls{};
}

const char* services_local::GameMissionName(const char* path) { return adapters::GetMissionName(path); }

// Fills a game module's table in three steps: the program's data, the functions, then the
// addresses of single variables and the script table. The module supplies the memory for the
// slots. Most variables are shared by address, so the module sees later changes without a new
// fill.
void GetGameAPI(void** table) {
  if (!table) return;
  // The position in this list is the slot number: Objects is 0, Players is 3 and VClips is 10,
  // just before the first function at 11. Inserting an entry would shift those after it under
  // modules that are already built.
  void* data[] = {Objects, Room_table, Terrain_cells,    Players,  &Netgame, NetPlayers,
                  Ships,   Weapons,    &Current_mission, Textures, VClips};
  for (int i = 0; i <= GAME_API_VCLIPS; i++) table[i] = data[i];
  // Cleared before the functions go in, so a slot without one holds null and not whatever was in
  // the module's memory. In the other order this would wipe the functions.
  for (int i = GAME_API_FIRST_FUNCTION; i <= GAME_API_LAST_FUNCTION; i++) table[i] = nullptr;
  size_t count = 0;
  const slot_entry* entries = game_functions(&count);
  write_functions(table, entries, count);

  // Brings the words up to date before their addresses go out, so the module's first read is
  // already right.
  ModuleTableFlagsToModule();
  g_vis_effect_pool_at_fill = Vis_effects;
  // Again the order is the layout: entry i goes to slot GAME_API_PLAYER_NUM + i. The effect pool
  // is entry 22 and belongs in slot 483, which puts Player_num in slot 461. The size check below
  // catches a missing or extra entry, but not two that have changed places.
  void* vars[] = {&Player_num,
                  &Highest_room_index,
                  &Game_window_w,
                  &Game_window_h,
                  game_font_table,
                  &Frametime,
                  &Game_time,
                  Multi_additional_damage,
                  &GameInterfaceRequest,
                  mng_local_dir,
                  &g_tracked_game_word,
                  Local_object_map,
                  Server_object_map,
                  &g_dedicated_word,
                  g_player_colors,
                  &HUD_scale_x,
                  &HUD_scale_y,
                  &Viewer_object,
                  &Render_zoom,
                  &Game_window_x,
                  &Game_window_y,
                  Poly_models,
                  g_vis_effect_pool_at_fill,
                  &Highest_vis_effect_index,
                  &Next_level,
                  Level_info.name,
                  CommandArgs,
                  &g_frame_statistics,
                  Object_info};
  static_assert(std::size(vars) == GAME_API_OBJECT_INFO - GAME_API_PLAYER_NUM + 1);
  // Modules find a player's callsign in the records of slot 3 by these numbers.
  static_assert(sizeof(player) == GAME_API_PLAYER_SIZE && sizeof Players[0].callsign == GAME_API_CALLSIGN_LEN);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static_assert(offsetof(player, callsign) == GAME_API_PLAYER_CALLSIGN);
#pragma GCC diagnostic pop
  for (size_t i = 0; i < std::size(vars); i++) table[GAME_API_PLAYER_NUM + i] = vars[i];

  // The general fill comes first and the lines below then set the fields particular to game
  // modules; swapping the order could undo them. The block is shared by the whole process, so
  // filling a table again also resets these fields for a module that already holds its address.
  Daravu_FillApiTable(&g_game_script_table);
  g_game_script_table.strings = nullptr;
  g_game_script_table.string_count = 0;
  g_game_script_table.module_id = GAME_API_SCRIPT_MODULE_ID;
  g_game_script_table.static_request = 0;
  g_game_script_table.module_name = Netgame.module_name;
  g_game_script_table.check_word = Script_api_check_word;
  table[GAME_API_SCRIPT_TABLE] = &g_game_script_table;
}

// The connection module's counterpart of GetGameAPI, with a shorter data part: slots 0 to 6, and
// functions from 7 on.
void GetMultiAPI(void** table) {
  if (!table) return;
  void* data[] = {Objects, Room_table, Terrain_cells, Players, &Netgame, NetPlayers, Ships};
  for (int i = 0; i <= MULTI_API_SHIPS; i++) table[i] = data[i];
  for (int i = MULTI_API_FIRST_FUNCTION; i <= MULTI_API_LAST_FUNCTION; i++) table[i] = nullptr;
  size_t count = 0;
  const slot_entry* entries = multi_functions(&count);
  write_functions(table, entries, count);

  ModuleTableFlagsToModule();
  // Must run before the slots below are set, because the port slot takes its number from this
  // address.
  nw_GetMyAddress(&g_my_address);
  // The variable slots are cleared first and then set by name, so numbers between them that have
  // no variable read as null.
  for (int i = MULTI_API_LOCAL_PLAYER; i < MULTI_API_SLOTS; i++) table[i] = nullptr;
  table[MULTI_API_LOCAL_PLAYER] = &Player_num;
  table[MULTI_API_TRACKER_ID] = Local_tracker_id;
  table[MULTI_API_TRACKED_GAME] = &g_tracked_game_word;
  table[MULTI_API_GAME_MODE] = &GameModeFlags;
  table[MULTI_API_BASE_DIR] = Base_directory;
  table[MULTI_API_GAME_READY] = &Multi_game_ready;
  table[MULTI_API_TRACKER_PLAYERS] = Tracker_players;
  table[MULTI_API_NUM_GAMES] = &Num_network_games;
  table[MULTI_API_GAMES] = Network_games;
  table[MULTI_API_WINDOW_ALPHA] = &UI_window_alpha;
  // The texts take consecutive slots starting at MULTI_API_INFO_TEXT, one for each of the
  // CONNECTION_INFO_TEXTS buffers, so those slots must stay free of other entries.
  for (int i = 0; i < CONNECTION_INFO_TEXTS; i++) table[MULTI_API_INFO_TEXT + i] = Connection_info_text[i];
  table[MULTI_API_TRACKER_LOGIN] = Tracker_login;
  table[MULTI_API_TRACKER_PASSWORD] = Tracker_password;
  table[MULTI_API_CONNECT_ADDRESS] = Connect_address;
  table[MULTI_API_CONNECT_PORT] = Connect_port;
  table[MULTI_API_JOIN_CANCELLED] = &Multi_join_cancelled;
  table[MULTI_API_WAIT_BAR] = &Wait_bar;
  table[MULTI_API_DEDICATED] = &g_dedicated_word;
  table[MULTI_API_NETWORK_UP] = &g_network_up_word;
  table[MULTI_API_MY_ADDRESS] = &g_my_address;
  // This slot holds the number itself, not an address: port 4000 is stored as a pointer with the
  // value 4000, which the module converts back and must not follow. It is fixed at fill time, so a
  // later change of port does not show. The tracker port below is passed the same way.
  table[MULTI_API_MY_PORT] = reinterpret_cast<void*>(static_cast<uintptr_t>(g_my_address.port));
  table[MULTI_API_GAME_LIST_CHANGED] = &g_game_list_changed_word;
  table[MULTI_API_HOSTING_LOBBY] = Hosting_lobby;
  table[MULTI_API_SCORE_EVENTS] = &Score_events_enabled;
  table[MULTI_API_TRACKER_PORT] = reinterpret_cast<void*>(static_cast<uintptr_t>(Tracker_port));
}

// Copies the program's state into the words that modules read. It runs while a table is being
// filled and has to run before each call into a module. A bool becomes 0 or 1 in a full 32-bit
// word, because a module reading four bytes at a bool's address would take in its neighbours.
void ModuleTableFlagsToModule() {
  g_tracked_game_word = Tracked_game;
  g_dedicated_word = Dedicated_server;
  g_game_list_changed_word = Game_list_changed;
  g_network_up_word = Socket_bound;
  // Replaced as a whole, so modules work on a copy and cannot disturb the program's own frame
  // statistics.
  g_frame_statistics = module_frame_statistics{Frame_stats.fastest, Frame_stats.slowest, Frame_stats.count,
                                               Frame_stats.sum, Frame_count};
}

// Takes back the two flags a module may set, and has to run after the call into the module and
// before the next ModuleTableFlagsToModule, which would overwrite the module's change. Any value
// but 0 counts as true, so a module writing 2 sets the flag.
void ModuleTableFlagsFromModule() {
  Tracked_game = g_tracked_game_word != 0;
  Game_list_changed = g_game_list_changed_word != 0;
}

// Lets the other services use the same status box as the modules. Both share one window, so
// whichever shows it first keeps it until it is hidden.
void services_local::ShowStatusBox(const char* text, bool cancel) { adapters::ShowStatusBox(text, cancel); }
// Runs one frame for the box: -1 means nothing was chosen yet, and any other result that the wait
// is over. The caller repeats it between showing and hiding the box.
int services_local::StatusBoxFrame() { return adapters::DoUIFrame(); }
void services_local::HideStatusBox() { adapters::HideStatusBox(); }
