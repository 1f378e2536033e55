// Memory the game keeps for scripts: the auto-saved blocks of objects, triggers and the level
// script (freed with their owner or at level end), and the OMMS store of named blocks that scripts
// share and keep for the whole mission. Requests from scripts never end the program: a failed
// allocation answers null or -1.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "files/cfile.h"
#include "platform/log.h"
#include "scripting/script_state.h"
#include "scripting/scripting_local.h"

using namespace scripting_local;

// Head of a singly linked list in order of allocation. Each node owns its block, and scripts hold
// only the block's address.
ScriptMemoryNode* Script_memory = nullptr;

// ---- Auto-saved script memory ----

namespace {

// The two halves come from different allocators: the block from calloc, the node from new. Each
// must go back to its own.
void free_node(ScriptMemoryNode* node) {
  free(node->block);
  delete node;
}

// Unlinks and frees every node the test picks.
template <typename Pick>
void free_nodes(Pick pick) {
  // link is the address of the pointer that leads to the current node, at first the head itself,
  // so removing the first node needs no special case. After a removal link stays where it is,
  // because it already leads to the next node: in A, B, C, dropping B makes A's next point to C,
  // which is tested next.
  ScriptMemoryNode** link = &Script_memory;
  while (*link) {
    ScriptMemoryNode* node = *link;
    if (pick(*node)) {
      *link = node->next;
      free_node(node);
    } else {
      link = &node->next;
    }
  }
}

}  // namespace

// Returns the zeroed block, or null for a bad request or when memory runs out. The node is linked
// in only once both allocations have succeeded, so the list never holds a node without a block.
// New nodes go to the tail.
void* Daravu_AllocateMemory(const ScriptMemoryRequest* request) {
  // A node of size 0 would end the list when saved, and an unknown kind makes the block unreadable.
  if (!request || request->size <= 0 || request->kind < SCRIPT_MEMORY_OBJECT || request->kind > SCRIPT_MEMORY_LEVEL)
    return nullptr;
  ScriptMemoryNode* node = new (std::nothrow) ScriptMemoryNode{};
  if (!node) return nullptr;
  // Zeroed, so what a script never wrote saves as zeros rather than old heap contents.
  node->block = calloc(1, static_cast<size_t>(request->size));
  if (!node->block) {
    delete node;
    return nullptr;
  }
  node->kind = request->kind;
  node->owner = request->owner;
  node->id = request->id;
  node->size = request->size;
  ScriptMemoryNode** link = &Script_memory;
  while (*link) link = &(*link)->next;
  *link = node;
  return node->block;
}

void Daravu_FreeMemory(void* block) {
  if (!block) return;
  bool done = false;
  // The single = is meant: it records the hit and also makes the test true. An address that is not
  // in the list frees nothing.
  free_nodes([&](const ScriptMemoryNode& n) { return !done && n.block == block && (done = true); });
}

void Daravu_FreeOwnerMemory(int kind, int32_t owner) {
  // The level script is a single owner, so for its kind the owner number is ignored and all blocks
  // of that kind go.
  free_nodes(
      [&](const ScriptMemoryNode& n) { return n.kind == kind && (kind == SCRIPT_MEMORY_LEVEL || n.owner == owner); });
}

void Daravu_FreeAllMemory() {
  free_nodes([](const ScriptMemoryNode&) { return true; });
}

// ---- OMMS ----

namespace {

// Owners hold their blocks by value in vectors, so a pointer to an owner or block lasts only until
// its vector grows or shrinks. The data hangs on a pointer of its own, which is why addresses
// given out by Attach survive such moves.
omms_store g_omms;

std::string owner_key(const char* name) {
  return name ? std::string(name, strnlen(name, OMMS_MAX_OWNER_NAME)) : std::string();
}

// Sizes are compared first, so a name never matches a longer one that merely starts with it. Case
// is ignored.
omms_owner* find_owner(const std::string& name) {
  for (omms_owner& o : g_omms.owners)
    if (o.name.size() == name.size() && strncasecmp(o.name.c_str(), name.c_str(), name.size()) == 0) return &o;
  return nullptr;
}

omms_block* find_block_by_id(omms_owner& owner, uint32_t id) {
  for (omms_block& b : owner.blocks)
    if (b.id == id) return &b;
  return nullptr;
}

struct found_block {
  omms_owner* owner;
  omms_block* block;
};

// Undoes make_handle. An owner found without the block gives a null block, so callers must test
// block and not owner.
found_block find_by_handle(int32_t handle) {
  const uint16_t owner_id = static_cast<uint16_t>(static_cast<uint32_t>(handle) >> 16);
  const uint16_t block_handle = static_cast<uint16_t>(handle & 0xFFFF);
  for (omms_owner& o : g_omms.owners) {
    if (o.id != owner_id) continue;
    for (omms_block& b : o.blocks)
      if (b.handle == block_handle) return {&o, &b};
    return {&o, nullptr};
  }
  return {nullptr, nullptr};
}

// The owner id fills the upper 16 bits and the block's handle the lower 16: owner 3 with block 7
// gives 0x00030007, or 196615.
int32_t make_handle(const omms_owner& owner, const omms_block& block) {
  return static_cast<int32_t>(static_cast<uint32_t>(owner.id) << 16 | block.handle);
}

// Unlinks one block, keeping the order of the others.
void remove_block(omms_owner& owner, omms_block* block) {
  LOG_DEBUG("OMMS: deleting uid 0x%x", block->id);
  // The distance from the start of the vector is the block's index. The erase invalidates pointers
  // to this block and the later ones. The owner stays, even with no blocks left.
  owner.blocks.erase(owner.blocks.begin() + (block - owner.blocks.data()));
}

}  // namespace

// Finds or creates the block with this id under this owner. Asking again with the same size
// returns the same handle, which is how scripts share a block. If the first request was for 64
// bytes, a second for 128 answers -2. A size of 0 or a failed allocation answers -1.
int32_t Daravu_OMMS_Malloc(uint32_t size, uint32_t id, const char* owner_name) {
  if (size == 0) return -1;
  const std::string name = owner_key(owner_name);
  omms_owner* owner = find_owner(name);
  omms_block* block = nullptr;
  try {
    if (!owner) {
      omms_owner made;
      made.id = ++g_omms.owner_serial;
      made.name = name;
      g_omms.owners.push_back(std::move(made));
      owner = &g_omms.owners.back();
    }
    block = find_block_by_id(*owner, id);
    if (!block) {
      omms_block made;
      made.handle = ++g_omms.block_serial;
      made.id = id;
      owner->blocks.push_back(std::move(made));
      block = &owner->blocks.back();
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // Data can be missing on a new entry or on one whose earlier allocation failed. Such an entry
  // stays in the store, Find and Attach treat it as absent, and a later request fills it.
  if (!block->data) {
    block->data.reset(static_cast<uint8_t*>(calloc(1, size)));
    if (!block->data) return -1;
    block->size = size;
    block->id = id;
    LOG_DEBUG("OMMS: malloc handle (0x%x%x) size = %d", owner->id, block->handle, static_cast<int>(size));
  } else if (block->size != size) {
    return -2;
  }
  return make_handle(*owner, *block);
}

void* Daravu_OMMS_Attach(int32_t handle) {
  found_block f = find_by_handle(handle);
  if (!f.block || !f.block->data) return nullptr;
  f.block->users++;
  return f.block->data.get();
}

// A block goes only when it is marked and has no users. After two attaches and a Free, the first
// Detach leaves one user and the second removes the block. Without the Free it would stay.
void Daravu_OMMS_Detach(int32_t handle) {
  found_block f = find_by_handle(handle);
  if (!f.block || f.block->users == 0) return;
  if (--f.block->users == 0 && f.block->free_mark) remove_block(*f.owner, f.block);
}

void Daravu_OMMS_Free(int32_t handle) {
  found_block f = find_by_handle(handle);
  if (!f.block) return;
  f.block->free_mark = 1;
  if (f.block->users == 0) remove_block(*f.owner, f.block);
}

int32_t Daravu_OMMS_Find(uint32_t id, const char* owner_name) {
  omms_owner* owner = find_owner(owner_key(owner_name));
  if (!owner) return -1;
  omms_block* block = find_block_by_id(*owner, id);
  return block && block->data ? make_handle(*owner, *block) : -1;
}

bool Daravu_OMMS_GetInfo(int32_t handle, uint32_t* size, uint32_t* id, uint32_t* users, uint8_t* free_mark) {
  // The outputs are zeroed before the lookup, so a caller that ignores a false answer reads zeros.
  // Each pointer may be null.
  if (size) *size = 0;
  if (id) *id = 0;
  if (users) *users = 0;
  if (free_mark) *free_mark = 0;
  found_block f = find_by_handle(handle);
  if (!f.block) return false;
  if (size) *size = f.block->size;
  if (id) *id = f.block->id;
  if (users) *users = f.block->users;
  if (free_mark) *free_mark = f.block->free_mark;
  return true;
}

void Daravu_OMMS_RemoveNode(uint16_t owner_id, uint32_t id) {
  for (omms_owner& o : g_omms.owners) {
    if (o.id != owner_id) continue;
    if (omms_block* b = find_block_by_id(o, id)) remove_block(o, b);
    return;
  }
}

void Daravu_CloseOMMS() {
  LOG_DEBUG("DARAVU: Reseting OMMS memory");
  // The two serials are not reset, so owners and blocks made afterwards get new numbers instead of
  // starting again at those in old handles.
  g_omms.owners.clear();
}

uint16_t Daravu_OMMS_OwnerSerial() { return g_omms.owner_serial; }
uint16_t Daravu_OMMS_BlockSerial() { return g_omms.block_serial; }

namespace scripting_local {

// A byte of 1 comes before each owner and each block, and a 0 ends each list, so an empty store is
// the two serials and one 0. Ids and handles are saved as they are, which keeps the handles
// scripts hold valid after a load. ReadOMMS must read the fields in this same order.
void WriteOMMS(CFILE* file) {
  cf_WriteInt16(file, static_cast<int16_t>(g_omms.owner_serial));
  cf_WriteInt16(file, static_cast<int16_t>(g_omms.block_serial));
  for (const omms_owner& o : g_omms.owners) {
    cf_WriteUInt8(file, 1);
    cf_WriteInt16(file, static_cast<int16_t>(o.id));
    cf_WriteUInt8(file, static_cast<uint8_t>(o.name.size()));
    cf_WriteBytes(o.name.data(), static_cast<int>(o.name.size()), file);
    for (const omms_block& b : o.blocks) {
      cf_WriteUInt8(file, 1);
      cf_WriteInt16(file, static_cast<int16_t>(b.handle));
      cf_WriteUInt8(file, b.free_mark);
      cf_WriteInt16(file, static_cast<int16_t>(b.users));
      cf_WriteInt32(file, static_cast<int32_t>(b.id));
      // A block whose data is not allocated yet has nothing to save.
      const uint32_t size = b.data ? b.size : 0;
      cf_WriteInt32(file, static_cast<int32_t>(size));
      if (size) cf_WriteBytes(b.data.get(), static_cast<int>(size), file);
    }
    cf_WriteUInt8(file, 0);
  }
  cf_WriteUInt8(file, 0);
}

// Fills a separate store and leaves the live one alone. After a false answer that store may be
// half filled and must not be passed to ReplaceOMMS.
bool ReadOMMS(block_reader& in, omms_store* store) {
  *store = omms_store{};
  if (!in.u16(&store->owner_serial) || !in.u16(&store->block_serial)) return false;
  for (;;) {
    uint8_t more = 0;
    if (!in.u8(&more)) return false;
    if (more == 0) return true;
    if (more != 1) return false;
    omms_owner owner;
    uint8_t length = 0;
    if (!in.u16(&owner.id) || !in.u8(&length) || length > OMMS_MAX_OWNER_NAME || in.left() < length) return false;
    owner.name.resize(length);
    if (!in.bytes(owner.name.data(), length)) return false;
    // A name ends at its first 0, as the saved text did.
    owner.name.resize(strnlen(owner.name.c_str(), length));
    for (;;) {
      if (!in.u8(&more)) return false;
      if (more == 0) break;
      if (more != 1) return false;
      omms_block block;
      uint8_t free_mark = 0;
      if (!in.u16(&block.handle) || !in.u8(&free_mark) || !in.u16(&block.users) || !in.u32(&block.id) ||
          !in.u32(&block.size) || !in.block(block.size, &block.data))
        return false;
      block.free_mark = free_mark ? 1 : 0;
      owner.blocks.push_back(std::move(block));
    }
    store->owners.push_back(std::move(owner));
  }
}

// The old store's blocks are freed here, so addresses attached before this call are no longer
// valid.
void ReplaceOMMS(omms_store&& store) { g_omms = std::move(store); }

}  // namespace scripting_local
