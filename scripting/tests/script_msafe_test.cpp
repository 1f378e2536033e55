// A C module reads and changes game state through the multisafe slots of the script table, by
// slot number: the probe module reads an object's shields through slot 2, raises them through
// slot 1 and reads them back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "savegame/demo.h"
#include "scripting/script_modules.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "world/terrain.h"

namespace {

TEST(ScriptMsafe, AModuleCallsSlotsOneAndTwoByNumber) {
  ks_test::TempDir dir;
  const std::string trace_file = dir.file("trace.txt");
  ks_test::ClearKitRooms();
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  for (terrain_cell& c : Terrain_cells) c.objects = -1;
  InitObjects();
  GameModeFlags = 1;
  Netgame = {};
  DemoState = DS_NONE;
  const vector pos{5, 5, 5};
  const int cam = ObjCreate(OBJ_CAMERA, 0, 0, &pos);
  ASSERT_GE(cam, 0);
  Objects[cam].shields = 10;

  ScriptApiTable table{};
  Daravu_FillApiTable(&table);
  const std::string path = std::string(KS_BINARY_DIR) + "/modules/ks_probe_game.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto init = reinterpret_cast<int32_t (*)(ScriptApiTable*)>(dlsym(lib, "InitializeDLL"));
  ASSERT_NE(init, nullptr);
  setenv("KS_PROBE_TRACE", trace_file.c_str(), 1);
  setenv("KS_PROBE_MSAFE", std::to_string(Objects[cam].handle).c_str(), 1);
  EXPECT_EQ(init(&table), 1);
  // A stale handle: the getter answers -1 and the setter changes nothing.
  setenv("KS_PROBE_MSAFE", std::to_string(Objects[cam].handle + HANDLE_COUNT_INCREMENT).c_str(), 1);
  EXPECT_EQ(init(&table), 1);
  unsetenv("KS_PROBE_MSAFE");
  unsetenv("KS_PROBE_TRACE");
  dlclose(lib);

  EXPECT_EQ(Objects[cam].shields, 35);
  std::ifstream in(trace_file);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("msafe shields 10 then 35"), std::string::npos) << all;
  EXPECT_NE(all.find("msafe shields -1 then -1"), std::string::npos) << all;

  FreeAllObjects();
  ks_test::ClearKitRooms();
  GameModeFlags = 0;
}

}  // namespace
