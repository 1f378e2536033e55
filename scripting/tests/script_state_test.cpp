// The saved script state: the "DARAVU" block byte for byte against blocks assembled by hand, a round
// trip through the probe modules (which save through the table's file functions), damaged blocks,
// the auto-saved memory list and the shared OMMS store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "platform/game_globals.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "scripting/script_state.h"
#include "scripting/script_timers.h"
#include "scripting/tests/probe_world.h"
#include "tests/support/bytes.h"
#include "tests/support/tempdir.h"
#include "world/trigger.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using ks_test::Bytes;

constexpr uint32_t kRobot = 0x801;  // the handle of object slot 1

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int memory_nodes() {
  int n = 0;
  for (const ScriptMemoryNode* node = Script_memory; node; node = node->next) n++;
  return n;
}

// Bytes kept by the memory list.
int64_t kept_bytes() {
  int64_t n = 0;
  for (const ScriptMemoryNode* node = Script_memory; node; node = node->next) n += node->size;
  return n;
}

class ScriptState : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_NONE;
    DemoState = DS_NONE;
    kind_ = probe_world::Start(base_);
    ASSERT_GE(kind_, 0);
  }
  void TearDown() override {
    probe_world::End();
    Daravu_FreeAllMemory();
    Daravu_CloseOMMS();
    DemoState = DS_NONE;
    Log_threshold = saved_threshold_;
  }

  // Saves the block into a new file and answers its bytes.
  std::vector<uint8_t> Save() {
    const std::string path = base_.file("state.bin");
    CFILE* f = cf_Open(path, "wb");
    EXPECT_NE(f, nullptr);
    Daravu_SaveSystemState(f);
    EXPECT_EQ(cf_Tell(f), static_cast<int>(fs::file_size(path)) - 0) << "position at the block's end";
    cf_Close(f);
    return read_bytes(path);
  }
  // Restores from bytes held in memory; the position reached goes to *end.
  bool Restore(const std::vector<uint8_t>& bytes, int* end = nullptr) {
    CFILE* f = cf_OpenMemory(bytes.data(), static_cast<int>(bytes.size()), "state.bin");
    const bool ok = Daravu_RestoreSystemState(f);
    if (end) *end = cf_Tell(f);
    cf_Close(f);
    return ok;
  }

  object* Place(int slot, uint32_t handle) {
    object& o = Objects[slot];
    o.type = OBJ_ROBOT;
    o.saved_type = OBJ_NONE;
    o.id = static_cast<uint16_t>(kind_);
    o.handle = handle;
    o.control_type = CT_NONE;
    if (slot > Highest_object_index) Highest_object_index = slot;
    return &o;
  }

  void* Keep(int kind, int32_t owner, uint16_t id, std::vector<uint8_t> bytes) {
    const ScriptMemoryRequest request{kind, owner, id, static_cast<int32_t>(bytes.size())};
    void* block = Daravu_AllocateMemory(&request);
    EXPECT_NE(block, nullptr);
    if (block) memcpy(block, bytes.data(), bytes.size());
    return block;
  }

  // The trace lines since the last call that begin with one of the prefixes.
  Lines Trace(std::initializer_list<const char*> prefixes) {
    Lines lines;
    {
      std::ifstream in(base_.file("trace.txt"));
      for (std::string line; std::getline(in, line);)
        for (const char* p : prefixes)
          if (line.rfind(p, 0) == 0) lines.push_back(line);
    }
    fs::remove(base_.file("trace.txt"));
    return lines;
  }

  // Timers, memory of each kind, the game modules "robots" and "other" (which save nothing) and
  // one shared block; the OMMS ids are the ones the store hands out now.
  void BuildState(uint16_t* owner_id, uint16_t* block_handle) {
    ASSERT_EQ(Daravu_LoadGameModule("robots"), 0);
    ASSERT_EQ(Daravu_LoadGameModule("other"), 1);
    Script_timer_serial = 3;
    Script_timers[0] =
        ScriptTimer{STF_IN_USE | STF_REPEAT, static_cast<int32_t>(kRobot), 77, 5, -1, 0x300, 0.5f, 10.5f, 20.0f};
    Script_timers[2] = ScriptTimer{STF_IN_USE | STF_LEVEL, 0, 1, 0, -1, 0x302, 2.0f, 12.0f, 12.0f};
    Keep(SCRIPT_MEMORY_OBJECT, kRobot, 7, {1, 2, 3, 4});
    Keep(SCRIPT_MEMORY_TRIGGER, 1, 0xFFFF, {9, 8});
    Keep(SCRIPT_MEMORY_LEVEL, 0, 3, {5, 0, 0, 0});
    const int32_t handle = Daravu_OMMS_Malloc(3, 5, "Shared");
    ASSERT_GT(handle, 0);
    uint8_t* data = static_cast<uint8_t*>(Daravu_OMMS_Attach(handle));
    memset(data, 7, 3);
    *owner_id = static_cast<uint16_t>(handle >> 16);
    *block_handle = static_cast<uint16_t>(handle & 0xFFFF);
  }

  // The block of BuildState as the format lays it out; without "other" when it is not loaded, and
  // with the shared block's user count.
  static Bytes Expected(uint16_t owner_id, uint16_t block_handle, bool other = true, uint16_t users = 1) {
    Bytes b;
    b.str("DARAVU").u8(0).u8(1).u32(0).u32(3);
    for (int slot = 0; slot < MAX_SCRIPT_TIMERS; slot++) {
      if (slot == 0)
        b.u8(1).u16(0x03).i32(77).i32(5).f32(0.5f).f32(10.5f).f32(20.0f).u32(kRobot).i32(-1).u32(0x300);
      else if (slot == 2)
        b.u8(1).u16(0x09).i32(1).i32(0).f32(2.0f).f32(12.0f).f32(12.0f).i32(0).i32(-1).u32(0x302);
      else
        b.u8(0);
    }
    b.i32(4).u8(0).u32(kRobot).u32(7).raw({1, 2, 3, 4});
    b.i32(2).u8(1).i32(1).u32(0xFFFF).raw({9, 8});
    b.i32(4).u8(2).u32(3).raw({5, 0, 0, 0});
    b.i32(0);
    b.u8(other ? 2 : 1).u8(7).str("robots").u8(0).i32(0);
    if (other) b.u8(6).str("other").u8(0).i32(0);
    b.u16(owner_id).u16(block_handle);
    b.u8(1).u16(owner_id).u8(6).str("Shared");
    b.u8(1).u16(block_handle).u8(0).u16(users).u32(5).u32(3).raw({7, 7, 7}).u8(0);
    b.u8(0);
    b.patch_u32(8, static_cast<uint32_t>(b.size()));
    return b;
  }

  ks_test::TempDir base_{"ks-script-state"};
  int kind_ = -1;
  int saved_threshold_ = 0;
};

TEST_F(ScriptState, BlockOfTimersMemoryModulesAndSharedMemoryIsWrittenAsLaidOutAndReadBack) {
  uint16_t owner_id = 0, block_handle = 0;
  ASSERT_NO_FATAL_FAILURE(BuildState(&owner_id, &block_handle));
  const Bytes expected = Expected(owner_id, block_handle);
  // 16 header, 2 x 35 + 62 timers, 17 + 15 + 13 + 4 memory, 1 + 12 + 11 modules, 33 shared.
  ASSERT_EQ(expected.size(), 254u);
  const std::vector<uint8_t> saved = Save();
  ASSERT_EQ(saved, expected.data());

  // Read back into an empty state, with "other" no longer loaded: its entry is skipped.
  Daravu_FreeAllMemory();
  Daravu_CloseOMMS();
  Daravu_ClearAllTimers();
  Script_timer_serial = 0;
  Daravu_FreeModule(1);
  int end = 0;
  ASSERT_TRUE(Restore(saved, &end));
  EXPECT_EQ(end, 254);
  EXPECT_EQ(Script_timer_serial, 3u);
  EXPECT_EQ(Script_timers[0].flags, STF_IN_USE | STF_REPEAT);
  EXPECT_EQ(Script_timers[0].id, 77);
  EXPECT_EQ(Script_timers[0].next_fire_time, 10.5f);
  EXPECT_EQ(Script_timers[0].handle, 0x300u);
  EXPECT_EQ(Script_timers[2].end_time, 12.0f);
  EXPECT_EQ(Script_timers[1].flags, 0);
  ASSERT_EQ(memory_nodes(), 3);
  const ScriptMemoryNode* n = Script_memory;
  EXPECT_EQ(n->kind, SCRIPT_MEMORY_OBJECT);
  EXPECT_EQ(n->owner, static_cast<int32_t>(kRobot));
  EXPECT_EQ(n->id, 7);
  EXPECT_EQ(memcmp(n->block, "\1\2\3\4", 4), 0);
  EXPECT_EQ(n->next->id, 0xFFFF);
  EXPECT_EQ(n->next->next->kind, SCRIPT_MEMORY_LEVEL);
  const int32_t handle = Daravu_OMMS_Find(5, "shared");
  EXPECT_EQ(handle, owner_id << 16 | block_handle);
  uint32_t size = 0, id = 0, users = 0;
  ASSERT_TRUE(Daravu_OMMS_GetInfo(handle, &size, &id, &users, nullptr));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(users, 1u);
  EXPECT_EQ(memcmp(Daravu_OMMS_Attach(handle), "\7\7\7", 3), 0);

  // Saved again: the same block but for the module no longer loaded and the new user.
  EXPECT_EQ(Save(), Expected(owner_id, block_handle, false, 2).data());
}

TEST_F(ScriptState, BlockOfALevelModuleThatSavesNothingHasTheSizeOfItsParts) {
  ASSERT_GE(Daravu_LoadLevelModule("lvl"), 0);
  const std::vector<uint8_t> saved = Save();
  // 7 + 1 + 4 + 4 + 64 + 4 + 1 + (1 + 4 + 4) + 5: "lvl" and its 0 are 4 bytes.
  ASSERT_EQ(saved.size(), 99u);
  EXPECT_EQ(saved[8], 99);
  EXPECT_EQ(saved[84], 1);
  EXPECT_EQ(saved[85], 4);
  EXPECT_EQ(std::string(saved.begin() + 86, saved.begin() + 90), std::string("lvl\0", 4));
  EXPECT_TRUE(Restore(saved));
}

TEST_F(ScriptState, ModulesAndScriptsSaveThroughTheFileFunctionsAndReadBackWhatTheyWrote) {
  setenv("KS_PROBE_STATE", "42", 1);
  ASSERT_GE(Daravu_LoadLevelModule("lvl"), 0);
  object* robot = Place(1, kRobot);
  Daravu_InitObjectScripts(robot, false);
  ASSERT_NE(robot->scripts, nullptr);
  Keep(SCRIPT_MEMORY_OBJECT, kRobot, 1, {11, 0, 0, 0});
  Keep(SCRIPT_MEMORY_TRIGGER, 1, 2, {12, 0, 0, 0});
  Keep(SCRIPT_MEMORY_LEVEL, 0, 3, {13, 0, 0, 0});
  Keep(SCRIPT_MEMORY_OBJECT, 0x9999, 4, {14, 0, 0, 0});  // no such object
  Trace({});
  const std::vector<uint8_t> saved = Save();
  // The level module wrote 4 + 12 + 2 + 1 + 4 + 8 + 3 bytes from 158 on (after 80 bytes of header
  // and timers, 68 of memory, the count and 9 of its entry) but reported 4: the size field holds 34.
  EXPECT_EQ(Trace({"save"}), (Lines{"save level wrote=3 tell=192", "save game wrote=3 tell=237"}));
  const std::vector<uint8_t> lvl = {4, 'l', 'v', 'l', 0};
  const auto at = std::search(saved.begin(), saved.end(), lvl.begin(), lvl.end());
  ASSERT_NE(at, saved.end());
  EXPECT_EQ(at[5], 34);
  EXPECT_EQ(at[9], 42);  // the probe's value, first of its data

  // The memory events go to the owners (the object's custom, level and default scripts, trigger 1's
  // script 7, the level script); then each module reads its data; then the scripts read theirs:
  // level, trigger, object, each what it wrote (its script id and instance number).
  Daravu_FreeAllMemory();
  Trace({});
  ASSERT_TRUE(Restore(saved));
  EXPECT_EQ(Trace({"memory", "restore", "state"}),
            (Lines{"memory level 11 id=1 first=11", "memory level 5 id=1 first=11", "memory game 5 id=1 first=11",
                   "memory level 7 id=2 first=12", "memory level 0 id=3 first=13",
                   "restore level 42 'probe level' -2 7 1.5 -0.25 abcdef",
                   "restore game 42 'probe game' -2 7 1.5 -0.25 abcdef", "state level 0 #2 read 0 #2 eof=0",
                   "state level 7 #1 read 7 #1 eof=0", "state level 11 #4 read 11 #4 eof=0",
                   "state level 5 #3 read 5 #3 eof=0", "state game 5 #1 read 5 #1 eof=1"}));
  // The block of an object that is gone is kept without an event.
  EXPECT_EQ(memory_nodes(), 4);

  // Modules that read back less than they wrote leave the scripts' data where the scripts find it.
  setenv("KS_PROBE_STATE", "short", 1);
  Daravu_FreeAllMemory();
  Trace({});
  ASSERT_TRUE(Restore(saved));
  EXPECT_EQ(Trace({"restore", "state level 0"}),
            (Lines{"restore level 42 only", "restore game 42 only", "state level 0 #2 read 0 #2 eof=0"}));
}

TEST_F(ScriptState, ABlockLongerThanItsReaderIsSkippedByADemoAndRefusedForASavedGame) {
  uint16_t owner_id = 0, block_handle = 0;
  ASSERT_NO_FATAL_FAILURE(BuildState(&owner_id, &block_handle));
  std::vector<uint8_t> block = Save();
  // Three bytes no script reads, counted in the size, then what follows the block.
  block.insert(block.end(), {1, 2, 3, 0xEE});
  block[8] = static_cast<uint8_t>(block[8] + 3);
  const int total = block[8];
  Daravu_FreeAllMemory();
  EXPECT_FALSE(Restore(block));
  Daravu_FreeAllMemory();
  DemoState = DS_PLAYING;
  int end = 0;
  EXPECT_TRUE(Restore(block, &end));
  EXPECT_EQ(end, total);

  // A damaged block: a saved game refuses it, a demo steps over it, and neither changes anything.
  Daravu_FreeAllMemory();
  Script_timer_serial = 9;
  block[16] = 7;  // slot 0's marker
  EXPECT_TRUE(Restore(block, &end));
  EXPECT_EQ(end, total);
  DemoState = DS_NONE;
  EXPECT_FALSE(Restore(block));
  EXPECT_EQ(Script_timer_serial, 9u);
  EXPECT_EQ(memory_nodes(), 0);
}

// Every shortened copy and every single-byte change of a valid block: never a crash or a read past
// the data (the sanitizers watch) and never more kept than the bytes given. A shortened block is
// refused before it changes anything. (A changed byte can also give a whole block whose size only
// the end disagrees with, which is read and then refused, as the size check comes last.)
TEST_F(ScriptState, EveryTruncationAndEverySingleByteChangeIsSafe) {
  uint16_t owner_id = 0, block_handle = 0;
  ASSERT_NO_FATAL_FAILURE(BuildState(&owner_id, &block_handle));
  const std::vector<uint8_t> valid = Save();
  Daravu_FreeAllMemory();
  Daravu_CloseOMMS();
  for (size_t n = 0; n < valid.size(); n++) {
    const std::vector<uint8_t> cut(valid.begin(), valid.begin() + static_cast<long>(n));
    ASSERT_FALSE(Restore(cut)) << n;
    ASSERT_EQ(memory_nodes(), 0) << n;
    ASSERT_EQ(Daravu_OMMS_Find(5, "Shared"), -1) << n;
  }
  int accepted = 0;
  std::vector<uint8_t> changed = valid;
  for (size_t at = 0; at < valid.size(); at++) {
    for (int value = 0; value < 256; value++) {
      if (value == valid[at]) continue;
      changed[at] = static_cast<uint8_t>(value);
      const bool ok = Restore(changed);
      accepted += ok;
      ASSERT_LE(kept_bytes(), static_cast<int64_t>(valid.size())) << at << " " << value;
      Daravu_FreeAllMemory();
      Daravu_CloseOMMS();
    }
    changed[at] = valid[at];
  }
  // Timer fields, memory and shared data, ids and names take any value.
  EXPECT_GT(accepted, 0);
}

TEST_F(ScriptState, MemoryIsKeptPerOwnerAndFreedWithIt) {
  const ScriptMemoryRequest refused[] = {{0, 1, 1, 0}, {0, 1, 1, -4}, {3, 1, 1, 4}, {-1, 1, 1, 4}};
  for (const ScriptMemoryRequest& r : refused) EXPECT_EQ(Daravu_AllocateMemory(&r), nullptr) << r.kind << r.size;
  EXPECT_EQ(Daravu_AllocateMemory(nullptr), nullptr);
  EXPECT_EQ(memory_nodes(), 0);

  object* robot = Place(1, kRobot);
  Daravu_InitObjectScripts(robot, false);
  void* a = Keep(SCRIPT_MEMORY_OBJECT, kRobot, 1, {1});
  Keep(SCRIPT_MEMORY_OBJECT, 0x802, 1, {2});
  Keep(SCRIPT_MEMORY_TRIGGER, 1, 1, {3});
  Keep(SCRIPT_MEMORY_LEVEL, 5, 1, {4});
  Keep(SCRIPT_MEMORY_LEVEL, 6, 2, {5});
  Keep(SCRIPT_MEMORY_OBJECT, kRobot, 2, {6});
  EXPECT_EQ(*static_cast<uint8_t*>(a), 1);
  int not_kept = 0;
  Daravu_FreeMemory(&not_kept);
  Daravu_FreeMemory(nullptr);
  EXPECT_EQ(memory_nodes(), 6);
  Daravu_FreeMemory(a);
  EXPECT_EQ(memory_nodes(), 5);
  // Every level block goes, whatever its owner field.
  Daravu_FreeOwnerMemory(SCRIPT_MEMORY_LEVEL, 0);
  EXPECT_EQ(memory_nodes(), 3);
  Daravu_FreeOwnerMemory(SCRIPT_MEMORY_TRIGGER, 2);
  EXPECT_EQ(memory_nodes(), 3);
  // An object's blocks go with its scripts.
  Daravu_DetachScriptsFromObject(robot);
  ASSERT_EQ(memory_nodes(), 2);
  EXPECT_EQ(Script_memory->owner, 0x802);
  // And everything at level end.
  Daravu_UnloadLevelModule();
  EXPECT_EQ(memory_nodes(), 0);
}

TEST_F(ScriptState, SharedBlocksByOwnerAndIdWithUserCounts) {
  // The serial numbers survive closing the store, so handles are told relative to the next ones.
  Daravu_CloseOMMS();
  const int32_t o = Daravu_OMMS_OwnerSerial() + 1, b = Daravu_OMMS_BlockSerial() + 1;
  auto handle = [](int owner, int block) { return static_cast<int64_t>(static_cast<int32_t>(owner << 16 | block)); };
  const std::string long_name(200, 'x');
  const std::string cut_name(OMMS_MAX_OWNER_NAME, 'X');
  uint8_t* first = nullptr;
  struct Step {
    const char* what;
    std::function<int64_t()> call;
    int64_t expect;
  } steps[] = {
      {"new owner, new block", [&] { return Daravu_OMMS_Malloc(8, 1, "Alpha"); }, handle(o, b)},
      {"any case shares it", [&] { return Daravu_OMMS_Malloc(8, 1, "ALPHA"); }, handle(o, b)},
      {"another size clashes", [&] { return Daravu_OMMS_Malloc(16, 1, "alpha"); }, -2},
      {"size 0", [&] { return Daravu_OMMS_Malloc(0, 2, "alpha"); }, -1},
      {"second block", [&] { return Daravu_OMMS_Malloc(4, 2, "alpha"); }, handle(o, b + 1)},
      {"second owner", [&] { return Daravu_OMMS_Malloc(4, 1, "Beta"); }, handle(o + 1, b + 2)},
      {"find", [&] { return Daravu_OMMS_Find(1, "BETA"); }, handle(o + 1, b + 2)},
      {"find no id", [&] { return Daravu_OMMS_Find(9, "beta"); }, -1},
      {"find no owner", [&] { return Daravu_OMMS_Find(1, "gamma"); }, -1},
      {"long name cut", [&] { return Daravu_OMMS_Malloc(2, 1, long_name.c_str()); }, handle(o + 2, b + 3)},
      {"found by the cut name", [&] { return Daravu_OMMS_Find(1, cut_name.c_str()); }, handle(o + 2, b + 3)},
      {"attach", [&] { return (first = static_cast<uint8_t*>(Daravu_OMMS_Attach(handle(o, b)))) != nullptr; }, 1},
      {"same memory", [&] { return Daravu_OMMS_Attach(handle(o, b)) == first; }, 1},
      {"attach nothing", [&] { return Daravu_OMMS_Attach(handle(o, b + 9)) != nullptr; }, 0},
      {"free while used",
       [&] {
         Daravu_OMMS_Free(handle(o, b));
         return Daravu_OMMS_Find(1, "alpha");
       },
       handle(o, b)},
      {"one detach",
       [&] {
         Daravu_OMMS_Detach(handle(o, b));
         return Daravu_OMMS_Find(1, "alpha");
       },
       handle(o, b)},
      {"last detach frees",
       [&] {
         Daravu_OMMS_Detach(handle(o, b));
         return Daravu_OMMS_Find(1, "alpha");
       },
       -1},
      {"other block stays", [&] { return Daravu_OMMS_Find(2, "alpha"); }, handle(o, b + 1)},
      {"detach at 0 users",
       [&] {
         uint32_t users = 9;
         Daravu_OMMS_Detach(handle(o + 1, b + 2));
         Daravu_OMMS_GetInfo(handle(o + 1, b + 2), nullptr, nullptr, &users, nullptr);
         return int64_t{users};
       },
       0},
      {"free unattached",
       [&] {
         Daravu_OMMS_Free(handle(o + 1, b + 2));
         return Daravu_OMMS_Find(1, "beta");
       },
       -1},
      {"same id again is new", [&] { return Daravu_OMMS_Malloc(4, 1, "beta"); }, handle(o + 1, b + 4)},
      {"next owner id after close",
       [&] {
         Daravu_CloseOMMS();
         return Daravu_OMMS_Malloc(1, 1, "delta");
       },
       handle(o + 3, b + 5)},
  };
  for (Step& s : steps) EXPECT_EQ(s.call(), s.expect) << s.what;

  // Information: every output cleared first; the block's values when it exists.
  uint32_t size = 9, id = 9, users = 9;
  uint8_t mark = 9;
  EXPECT_FALSE(Daravu_OMMS_GetInfo(handle(o, b), &size, &id, &users, &mark));
  EXPECT_EQ(size + id + users + mark, 0u);
  const int32_t h = Daravu_OMMS_Malloc(6, 3, "delta");
  Daravu_OMMS_Attach(h);
  Daravu_OMMS_Free(h);
  EXPECT_TRUE(Daravu_OMMS_GetInfo(h, &size, &id, &users, &mark));
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(id, 3u);
  EXPECT_EQ(users, 1u);
  EXPECT_EQ(mark, 1);

  // Removing the first of three blocks leaves the other two findable.
  const int32_t r1 = Daravu_OMMS_Malloc(1, 10, "three"), r2 = Daravu_OMMS_Malloc(1, 11, "three");
  const int32_t r3 = Daravu_OMMS_Malloc(1, 12, "three");
  Daravu_OMMS_RemoveNode(static_cast<uint16_t>(r1 >> 16), 10);
  EXPECT_EQ(Daravu_OMMS_Find(10, "three"), -1);
  EXPECT_EQ(Daravu_OMMS_Find(11, "three"), r2);
  EXPECT_EQ(Daravu_OMMS_Find(12, "three"), r3);
}

// The file functions of the table on files a module opens itself.
TEST_F(ScriptState, FileFunctionsReadNativeOrderAndWriteOnlyToWritableFiles) {
  void* const* s = reinterpret_cast<void* const*>(Script_api_table.slots);
  auto open = reinterpret_cast<void* (*)(const char*, const char*)>(s[75]);
  auto close = reinterpret_cast<void (*)(void*)>(s[76]);
  auto tell = reinterpret_cast<int32_t (*)(void*)>(s[77]);
  auto eof = reinterpret_cast<bool (*)(void*)>(s[78]);
  auto write_int = reinterpret_cast<void (*)(int32_t, void*)>(s[46]);
  auto write_byte = reinterpret_cast<void (*)(int32_t, void*)>(s[48]);
  auto write_string = reinterpret_cast<int32_t (*)(const char*, void*)>(s[45]);
  auto write_bytes = reinterpret_cast<int32_t (*)(const void*, int32_t, void*)>(s[44]);
  auto read_int = reinterpret_cast<int32_t (*)(void*)>(s[38]);
  auto read_short = reinterpret_cast<int16_t (*)(void*)>(s[39]);
  auto read_string = reinterpret_cast<int32_t (*)(char*, int32_t, void*)>(s[43]);

  const std::string path = base_.file("mine.dat");
  void* f = open(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  write_int(0x01020304, f);
  EXPECT_EQ(write_string("ab", f), 3);
  EXPECT_EQ(write_bytes("\xff\x7f", 2, f), 2);
  EXPECT_EQ(tell(f), 9);
  close(f);
  EXPECT_EQ(read_bytes(path), (std::vector<uint8_t>{4, 3, 2, 1, 'a', 'b', 0, 0xff, 0x7f}));

  f = open(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Writers leave a file open for reading alone, and raise nothing.
  write_int(5, f);
  EXPECT_EQ(write_string("x", f), 0);
  EXPECT_EQ(write_bytes("x", 1, f), 0);
  EXPECT_EQ(tell(f), 0);
  EXPECT_EQ(read_int(f), 0x01020304);
  char text[8];
  EXPECT_EQ(read_string(text, sizeof text, f), 2);
  EXPECT_STREQ(text, "ab");
  EXPECT_FALSE(eof(f));
  EXPECT_EQ(read_short(f), 0x7fff);
  EXPECT_TRUE(eof(f));
  EXPECT_EQ(read_int(f), 0);  // a short read answers 0
  close(f);
  EXPECT_EQ(open(base_.file("none/x.dat").c_str(), "rb"), nullptr);

  // A newline byte in a text file moves the position by two, as the file layer counts it.
  f = open(base_.file("text.txt").c_str(), "wt");
  write_byte('\n', f);
  write_byte('a', f);
  EXPECT_EQ(tell(f), 3);
  close(f);
  EXPECT_EQ(read_bytes(base_.file("text.txt")), (std::vector<uint8_t>{'\r', '\n', 'a'}));
}

}  // namespace
