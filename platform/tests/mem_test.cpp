// The memory manager: the mode chosen for a machine's memory, the wrappers, and the options of
// the first start-up step that set and clear the modes.
#include "platform/mem.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/game_globals.h"
#include "game/game_main.h"
#include "platform/args.h"
#include "platform/tests/child_process.h"

namespace {

// Checks how the memory mode follows from the machine's memory and from the start-up options, then
// how the allocation wrappers treat ordinary and odd arguments. Mode selection is fed made-up
// status values, so its limits can be tested on any machine. Work that changes start-up state or
// ends the process runs through run_in_child, and the test judges its output and exit code.
constexpr uint64_t MiB = 1024 * 1024;

TEST(MemoryMode, ChosenFromTheMachinesMemory) {
  // The rows sit on both sides of each limit: 62 MiB of total memory or more is normal, 46 up to
  // 62 is low, less is super low. Separately, available physical and virtual memory together must
  // reach 50 MiB: 25 + 25 passes, and one byte less is too little even with 8 GiB in total.
  struct Case {
    uint64_t total_phys, avail_phys, avail_virtual;
    mem_mode mode;
  } cases[] = {
      {64ull * 1024 * MiB, 8ull * 1024 * MiB, 16ull * 1024 * MiB, MEM_MODE_NORMAL},  // beyond 32 bits
      {62 * MiB, 30 * MiB, 30 * MiB, MEM_MODE_NORMAL},
      {62 * MiB - 1, 30 * MiB, 30 * MiB, MEM_MODE_LOW},
      {60 * MiB, 30 * MiB, 30 * MiB, MEM_MODE_LOW},
      {46 * MiB, 30 * MiB, 30 * MiB, MEM_MODE_LOW},
      {46 * MiB - 1, 30 * MiB, 30 * MiB, MEM_MODE_SUPER_LOW},
      {40 * MiB, 30 * MiB, 30 * MiB, MEM_MODE_SUPER_LOW},
      {8ull * 1024 * MiB, 25 * MiB, 25 * MiB, MEM_MODE_NORMAL},  // exactly 50 MiB available
      {8ull * 1024 * MiB, 25 * MiB, 25 * MiB - 1, MEM_MODE_TOO_LITTLE},
  };
  for (const auto& c : cases) {
    mem_status s;
    s.total_phys = c.total_phys;
    s.avail_phys = c.avail_phys;
    s.avail_virtual = c.avail_virtual;
    EXPECT_EQ(mem_ChooseMode(s), c.mode) << c.total_phys << " " << c.avail_phys << " " << c.avail_virtual;
  }
}

TEST(MemoryMode, ThisMachineHasItsMemoryMeasured) {
  mem_status s = mem_GetStatus();
  EXPECT_GT(s.total_phys, 0u);
  EXPECT_GT(s.avail_phys, 0u);
  EXPECT_LE(s.avail_phys, s.total_phys);
  EXPECT_LE(s.memory_load, 100u);
}

TEST(MemoryMode, StartUpOptions) {
  // Super low implies low, and -himem after either low-memory option clears both flags.
  struct Case {
    const char* args;
    bool low, super_low;
  } cases[] = {
      {"", false, false},
      {"-lowmem", true, false},
      {"-superlowmem", true, true},
      {"-dedicated", true, false},
      {"-superlowmem -himem", false, false},
      {"-dedicated -himem", false, false},
  };
  for (const auto& c : cases) {
    auto r = ks_test::run_in_child([&] {
      ResetArgs();
      GatherArgs(c.args);
      // Both flags start cleared, so what is printed comes from the options alone.
      Low_memory_mode = Super_low_memory_mode = false;
      PreInitKSSystems();
      printf("modes %d %d\n", Low_memory_mode, Super_low_memory_mode);
    });
    EXPECT_EQ(r.exit_code, 0) << c.args;
    std::string expected = "modes " + std::to_string(c.low) + " " + std::to_string(c.super_low) + "\n";
    // Searched for rather than compared whole, so other start-up output does not matter.
    EXPECT_NE(r.out.find(expected), std::string::npos) << c.args << ": " << r.out;
  }
}

TEST(Memory, StrdupNeedsTheManager) {
  // Puts the manager in a known state first, whatever ran earlier.
  mem_shutdown();
  EXPECT_EQ(mem_Strdup("text"), nullptr);
  mem_Init();
  char* copy = mem_Strdup("text");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "text");
  EXPECT_EQ(mem_Strdup(nullptr), nullptr);
  mem_Free(copy);
  mem_shutdown();
  EXPECT_EQ(mem_Strdup("text"), nullptr);
}

TEST(Memory, Wrappers) {
  EXPECT_EQ(mem_Alloc(-1), nullptr);
  char* p = static_cast<char*>(mem_Alloc(10));
  ASSERT_NE(p, nullptr);
  EXPECT_GE(mem_Size(p), 10u);
  // Ten bytes are the nine digits and the terminator, which the string comparison after the move
  // to a larger block relies on.
  memcpy(p, "123456789", 10);
  p = static_cast<char*>(mem_Realloc(p, 4000));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "123456789");
  EXPECT_GE(mem_Size(p), 4000u);
  // The reported total is 0 although a block of at least 4000 bytes is live here, so callers
  // cannot use it to measure usage.
  EXPECT_EQ(mem_GetTotalMemoryUsed(), 0);

  // Once freeing is disabled a block stays allocated.
  mem_FreeingDisabled = true;
  mem_Free(p);
  EXPECT_STREQ(p, "123456789");
  mem_FreeingDisabled = false;
  // The earlier call left the block allocated, so this is its first real free.
  mem_Free(p);
  mem_Free(nullptr);
}

TEST(Memory, AllocationFailureIsFatal) {
  auto r = ks_test::run_in_child([] { mem_ReportAllocFailure(4096, "bitmap.cpp", 77); });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Error: Attempt to allocate 4096 bytes of memory in bitmap.cpp line 77 failed."),
            std::string::npos);
}

}  // namespace
