// The "DARAVU" block of saved games and demos: the timer serial and the 64 timers, the auto-saved
// script memory, each loaded module's own data, the OMMS store, then whatever the scripts write
// when told to save. The reader treats the block as hostile: it checks the whole structure (every
// size, count and name length against the bytes left) before it changes anything, so a damaged
// block leaves the script state as it was.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "files/cfile.h"
#include "objects/object.h"
#include "platform/log.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "scripting/script_state.h"
#include "scripting/script_timers.h"
#include "scripting/scripting_local.h"
#include "world/trigger.h"

using namespace scripting_local;

namespace scripting_local {

block_reader::block_reader(CFILE* file) : file_(file) {}

int64_t block_reader::left() const {
  const int64_t n = static_cast<int64_t>(cf_GetLength(file_)) - cf_Tell(file_);
  return n > 0 ? n : 0;
}

bool block_reader::bytes(void* out, int64_t count) {
  if (!ok_ || count < 0 || count > left()) return ok_ = false;
  if (count > 0 && cf_ReadBytes(out, static_cast<int>(count), file_) != count) ok_ = false;
  return ok_;
}

bool block_reader::skip(int64_t count) {
  if (!ok_ || count < 0 || count > left()) return ok_ = false;
  return ok_ = cf_Seek(file_, static_cast<int>(count), SEEK_CUR) == 0;
}

bool block_reader::u16(uint16_t* out) {
  uint8_t b[2];
  if (!bytes(b, 2)) return false;
  *out = static_cast<uint16_t>(b[0] | b[1] << 8);
  return true;
}

bool block_reader::u32(uint32_t* out) {
  uint8_t b[4];
  if (!bytes(b, 4)) return false;
  *out = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool block_reader::i32(int32_t* out) {
  uint32_t v;
  if (!u32(&v)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool block_reader::f32(float* out) {
  uint32_t v;
  if (!u32(&v)) return false;
  *out = std::bit_cast<float>(v);
  return true;
}

bool block_reader::block(int64_t count, malloc_bytes* out) {
  out->reset();
  // Checked before allocating: a size read from the file never asks for more than the file holds.
  if (!ok_ || count < 0 || count > left()) return ok_ = false;
  if (count == 0) return true;
  out->reset(static_cast<uint8_t*>(malloc(static_cast<size_t>(count))));
  if (!*out) {
    LOG_ERROR("DARAVU: Out of memory for a restored block of %lld bytes", static_cast<long long>(count));
    return ok_ = false;
  }
  return bytes(out->get(), count);
}

}  // namespace scripting_local

namespace {

constexpr char kTag[] = "DARAVU";
constexpr int kMaxStoredModules = 128;  // a count byte of 128 or more is damage
constexpr int kMaxStoredName = MAX_SCRIPT_MODULE_NAME + 1;

int modules_in_use() {
  int n = 0;
  for (const ScriptModule& m : Script_modules)
    if (m.flags & SMF_IN_USE) n++;
  return n;
}

// SEV_SAVE_STATE or SEV_RESTORE_STATE with the file: the level script, the trigger scripts in
// trigger order, then every scripted object in slot order.
void send_state_event(int event, CFILE* file) {
  ScriptEventInfo info{};
  info.save_state.file = file;
  Daravu_SendLevelEvent(event, &info);
  for (int t = 0; t < Num_triggers && t < MAX_TRIGGERS; t++) {
    info = ScriptEventInfo{};
    info.save_state.file = file;
    Daravu_SendTriggerEvent(t, event, &info);
  }
  for (object& o : Objects) {
    if (o.type == OBJ_NONE || !o.scripts) continue;
    info = ScriptEventInfo{};
    info.save_state.file = file;
    Daravu_SendObjectEvent(&o, event, &info);
  }
}

void write_timer(CFILE* file, const ScriptTimer& t) {
  if (!(t.flags & STF_IN_USE)) {
    cf_WriteUInt8(file, 0);
    return;
  }
  cf_WriteUInt8(file, 1);
  cf_WriteInt16(file, static_cast<int16_t>(t.flags));
  cf_WriteInt32(file, t.id);
  cf_WriteInt32(file, t.repeat_count);
  cf_WriteFloat32(file, t.interval);
  cf_WriteFloat32(file, t.next_fire_time);
  cf_WriteFloat32(file, t.end_time);
  cf_WriteInt32(file, t.owner);
  cf_WriteInt32(file, t.watched_object);
  cf_WriteInt32(file, static_cast<int32_t>(t.handle));
}

void write_module(CFILE* file, const ScriptModule& m) {
  const size_t length = std::min<size_t>(m.name.size(), MAX_SCRIPT_MODULE_NAME);
  cf_WriteUInt8(file, static_cast<uint8_t>(length + 1));
  cf_WriteBytes(m.name.data(), static_cast<int>(length), file);
  cf_WriteUInt8(file, 0);
  const int size_at = cf_Tell(file);
  cf_WriteInt32(file, 0);
  const int32_t reported = m.SaveRestoreState ? m.SaveRestoreState(file, 1) : 0;
  const int end = cf_Tell(file);
  // The stored size is what the module really wrote: the reader skips exactly that much, so a
  // module that reports less (or more) cannot make everything after it misread.
  const int32_t written = end - size_at - 4;
  if (written != reported)
    LOG_WARNING("DARAVU: Module (%s) reported %d bytes of saved state but wrote %d", m.name.c_str(), reported, written);
  cf_Seek(file, size_at, SEEK_SET);
  cf_WriteInt32(file, written);
  cf_Seek(file, end, SEEK_SET);
}

// What the reader takes from a block before it changes anything.
struct stored_memory {
  int32_t kind = 0;
  int32_t owner = 0;
  uint16_t id = 0;
  int32_t size = 0;
  malloc_bytes data;
};
struct stored_module {
  std::string name;
  int data_at = 0;
  int32_t size = 0;
};
struct stored_state {
  int32_t total = 0;
  uint32_t serial = 0;
  bool timer_used[MAX_SCRIPT_TIMERS] = {};
  ScriptTimer timers[MAX_SCRIPT_TIMERS] = {};
  std::vector<stored_memory> memory;
  std::vector<stored_module> modules;
  omms_store omms;
  int end_of_omms = 0;
};

// Reads parts 2 to 9 (the tag is read); empty when they are whole, else what is wrong.
const char* read_stored(block_reader& in, stored_state* s) {
  uint8_t format = 0;
  if (!in.u8(&format) || !in.i32(&s->total) || !in.u32(&s->serial)) return "truncated header";
  for (int i = 0; i < MAX_SCRIPT_TIMERS; i++) {
    uint8_t used = 0;
    if (!in.u8(&used)) return "truncated timers";
    if (used > 1) return "bad timer marker";
    s->timer_used[i] = used;
    if (!used) continue;
    ScriptTimer& t = s->timers[i];
    uint16_t flags = 0;
    uint32_t handle = 0;
    if (!in.u16(&flags) || !in.i32(&t.id) || !in.i32(&t.repeat_count) || !in.f32(&t.interval) ||
        !in.f32(&t.next_fire_time) || !in.f32(&t.end_time) || !in.i32(&t.owner) || !in.i32(&t.watched_object) ||
        !in.u32(&handle))
      return "truncated timers";
    t.flags = flags;
    t.handle = handle;
  }
  for (;;) {
    stored_memory m;
    if (!in.i32(&m.size)) return "truncated memory list";
    if (m.size == 0) break;
    if (m.size < 0) return "bad memory size";
    uint8_t kind = 0;
    uint32_t id = 0;
    if (!in.u8(&kind)) return "truncated memory list";
    if (kind > SCRIPT_MEMORY_LEVEL) return "bad memory kind";
    m.kind = kind;
    if (kind != SCRIPT_MEMORY_LEVEL && !in.i32(&m.owner)) return "truncated memory list";
    if (!in.u32(&id) || !in.block(m.size, &m.data)) return "truncated memory list";
    m.id = static_cast<uint16_t>(id);
    s->memory.push_back(std::move(m));
  }
  uint8_t count = 0;
  if (!in.u8(&count)) return "truncated module count";
  if (count >= kMaxStoredModules) return "bad module count";
  for (int i = 0; i < count; i++) {
    stored_module m;
    uint8_t n = 0;
    char name[kMaxStoredName] = {};
    if (!in.u8(&n)) return "truncated module";
    if (n == 0 || n > kMaxStoredName) return "bad module name length";
    if (!in.bytes(name, n) || !in.i32(&m.size)) return "truncated module";
    name[n - 1] = 0;
    m.name = name;
    m.data_at = cf_Tell(in.file());
    if (m.size < 0 || !in.skip(m.size)) return "bad module data size";
    s->modules.push_back(std::move(m));
  }
  if (!ReadOMMS(in, &s->omms)) return "damaged OMMS store";
  s->end_of_omms = cf_Tell(in.file());
  return nullptr;
}

// A block that cannot be used: a playing demo moves past it when its stored size lies inside the
// file; a saved game fails.
bool skip_or_fail(CFILE* file, int start, int32_t total) {
  if (DemoState == DS_PLAYING && total > 0 && static_cast<int64_t>(start) + total <= cf_GetLength(file)) {
    cf_Seek(file, start + total, SEEK_SET);
    return true;
  }
  return false;
}

void send_memory_restored(const ScriptMemoryNode& node) {
  ScriptEventInfo info{};
  info.memory_restored.id = node.id;
  info.memory_restored.block = node.block;
  switch (node.kind) {
    case SCRIPT_MEMORY_OBJECT:
      if (object* obj = ObjGet(static_cast<uint32_t>(node.owner)))
        Daravu_SendObjectEvent(obj, SEV_MEMORY_RESTORED, &info);
      break;
    case SCRIPT_MEMORY_TRIGGER: Daravu_SendTriggerEvent(node.owner, SEV_MEMORY_RESTORED, &info); break;
    default: Daravu_SendLevelEvent(SEV_MEMORY_RESTORED, &info); break;
  }
}

}  // namespace

void Daravu_SaveSystemState(CFILE* file) {
  const int start = cf_Tell(file);
  cf_WriteTerminatedString(file, kTag);
  cf_WriteUInt8(file, 1);
  const int total_at = cf_Tell(file);
  cf_WriteInt32(file, 0);
  cf_WriteInt32(file, static_cast<int32_t>(Script_timer_serial));
  for (const ScriptTimer& t : Script_timers) write_timer(file, t);
  for (const ScriptMemoryNode* n = Script_memory; n; n = n->next) {
    cf_WriteInt32(file, n->size);
    cf_WriteUInt8(file, static_cast<uint8_t>(n->kind));
    if (n->kind != SCRIPT_MEMORY_LEVEL) cf_WriteInt32(file, n->owner);
    cf_WriteInt32(file, n->id);
    cf_WriteBytes(n->block, n->size, file);
  }
  cf_WriteInt32(file, 0);
  cf_WriteUInt8(file, static_cast<uint8_t>(modules_in_use()));
  for (const ScriptModule& m : Script_modules)
    if (m.flags & SMF_IN_USE) write_module(file, m);
  WriteOMMS(file);
  send_state_event(SEV_SAVE_STATE, file);
  const int end = cf_Tell(file);
  const int total = end - start;
  LOG_INFO("Daravu: Save state, %d bytes written", total);
  cf_Seek(file, total_at, SEEK_SET);
  cf_WriteInt32(file, total);
  cf_Seek(file, end, SEEK_SET);
}

bool Daravu_RestoreSystemState(CFILE* file) {
  const int start = cf_Tell(file);
  // The tag is read as a terminated string; only "DARAVU" and its 0 match.
  char tag[256] = {};
  {
    int n = 0;
    const int c0 = cf_ReadChar(file);
    for (int c = c0; c > 0; c = cf_ReadChar(file))
      if (n < 255) tag[n++] = static_cast<char>(c);
    if (c0 < 0 || memcmp(tag, kTag, sizeof kTag) != 0) {
      LOG_ERROR("Missing DARAVU tag");
      return false;
    }
  }
  block_reader in(file);
  stored_state s;
  if (const char* why = read_stored(in, &s)) {
    LOG_ERROR("DARAVU: Script state block refused: %s", why);
    return skip_or_fail(file, start, s.total);
  }
  if (s.total < s.end_of_omms - start || static_cast<int64_t>(start) + s.total > cf_GetLength(file)) {
    LOG_ERROR("DARAVU: Script state block refused: bad total size %d", s.total);
    return skip_or_fail(file, start, s.total);
  }

  Script_timer_serial = s.serial;
  for (int i = 0; i < MAX_SCRIPT_TIMERS; i++) {
    if (s.timer_used[i])
      Script_timers[i] = s.timers[i];
    else
      Script_timers[i].flags = 0;
  }

  for (stored_memory& m : s.memory) {
    ScriptMemoryNode* node = new (std::nothrow) ScriptMemoryNode{};
    if (!node) {
      LOG_ERROR("DARAVU: Out of memory restoring script memory");
      continue;
    }
    *node = ScriptMemoryNode{m.kind, m.owner, m.id, m.size, m.data.release(), nullptr};
    // Found again each time: the previous owner's handler may have freed nodes.
    ScriptMemoryNode** tail = &Script_memory;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    send_memory_restored(*node);
  }

  const int in_use = modules_in_use();
  if (in_use != static_cast<int>(s.modules.size()))
    LOG_ERROR(
        "DARAVU: Restoring global state, the number of loaded modules is not the same as the restored count (%d vs. "
        "%d)",
        in_use, static_cast<int>(s.modules.size()));
  for (const stored_module& m : s.modules) {
    const int slot = Daravu_FindLoadedModule(m.name.c_str());
    if (slot < 0) {
      LOG_ERROR("DARAVU: The module (%s) was not found while trying to restore the state", m.name.c_str());
      continue;
    }
    cf_Seek(file, m.data_at, SEEK_SET);
    if (Script_modules[slot].SaveRestoreState) Script_modules[slot].SaveRestoreState(file, 0);
  }

  ReplaceOMMS(std::move(s.omms));
  cf_Seek(file, s.end_of_omms, SEEK_SET);
  send_state_event(SEV_RESTORE_STATE, file);

  const int read = cf_Tell(file) - start;
  LOG_INFO("Daravu: Restore state, %d bytes read", read);
  if (read != s.total) return skip_or_fail(file, start, s.total);
  return true;
}
