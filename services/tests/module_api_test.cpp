// The function tables of game and connection modules: a C module built apart fills and calls them,
// and the slots are compared with the functions and values modules rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/dedicated.h"
#include "common/netgame.h"
#include "files/cfile.h"
#include "files/hog2.h"
#include "files/stringtable.h"
#include "common/game_time.h"
#include "game/game_calls.h"
#include "game/game_main.h"
#include "menus/pilot_menu.h"
#include "multiplayer/multi_gamelist.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_position.h"
#include "net/networking.h"
#include "objects/object.h"
#include "objects/vis_effect.h"
#include "platform/args.h"
#include "platform/module.h"
#include "platform/timer.h"
#include "platform/vecmat.h"
#include "player/player.h"
#include "render/grtext.h"
#include "scripting/script_api.h"
#include "services/connection_module.h"
#include "services/game_module.h"
#include "services/module_api.h"
#include "services/tests/module_tables.h"
#include "services/server.h"
#include "tables/manage.h"
#include "tables/ship.h"
#include "tests/support/tempdir.h"
#include "ui/ui_system.h"
#include "view/view_objects.h"

namespace {

using tam_run = void (*)(module_api_filler, module_api_filler, const char*, char*, size_t);

using services_test::Tables;

// Function pointers don't convert to void* implicitly, so this casts them for comparison with a
// slot. F is deduced from the argument, which lets one helper take every signature in the lists
// below.
template <typename F>
void* fn(F* f) {
  return reinterpret_cast<void*>(f);
}

TEST(ModuleApi, CModuleFillsChecksAndCallsBothTables) {
  ResetArgs();
  // These are writable arrays because argv holds non-const char pointers. GatherArgs is given no
  // count, so the null entry has to mark the end.
  char program[] = "kestrun3", option[] = "-tamoption";
  char* argv[] = {program, option, nullptr};
  GatherArgs(argv);
  ks_test::TempDir dir("ks-api");
  // The module is handed only the directory's path, so both files must exist before it runs. They
  // share a name and content at two depths.
  dir.write("present.txt", std::string("here"));
  dir.write("a/b/present.txt", std::string("here"));

  module_handle mod;
  ASSERT_TRUE(module_Load(&mod, std::string(KS_BINARY_DIR) + "/modules/ks_api_module.so"));
  // The symbol comes back untyped and the compiler can't check this cast: tam_run must be kept in
  // step with the module's own declaration of TamRun by hand.
  auto run = reinterpret_cast<tam_run>(module_GetSymbol(&mod, "TamRun", 0));
  ASSERT_NE(run, nullptr);
  char report[4096];
  run(GetGameAPI, GetMultiAPI, dir.path().c_str(), report, sizeof report);
  // An empty report means success, and any text in it is printed by the failure. The array isn't
  // initialised here, so the module must write at least a terminator.
  EXPECT_STREQ(report, "");
  // The run pointer leads into the module's code and must not be called after this. The report is
  // the test's own array and doesn't depend on the module staying loaded.
  module_Free(&mod);
  ResetArgs();
}

TEST(ModuleApi, GameSlotsHoldTheirFunctionsAndRecords) {
  Tables t;
  // Arrays are listed by name and give the address of their first element, single variables need
  // &, and functions go through fn. A nullptr row demands that the slot stays empty.
  const struct {
    int slot;
    void* expected;
  } cases[] = {
      {GAME_API_OBJECTS, Objects},
      {GAME_API_PLAYERS, Players},
      {GAME_API_NETGAME, &Netgame},
      {GAME_API_NETPLAYERS, NetPlayers},
      {GAME_API_SHIPS, Ships},
      {11, fn(AddHUDMessage)},
      {12, fn(MultiSendDLLGameCall)},
      {19, fn(MultiPaintGoalRooms)},
      {20, fn(MultiServerSendCustomData)},
      {54, fn(MultiClientSendCustomData)},
      {89, fn(nw_FormatAddress)},
      {90, fn(nw_GetMyIP)},
      {100, fn(MultiMatchWeapon)},
      {101, fn(MultiGetMatchChecksum)},
      {105, fn(MultiSendRequestToObserve)},
      {108, fn(MultiMatchGeneric)},
      {39, fn(grtext_Printf)},
      {91, fn(CreateStringTable)},
      {92, fn(FreeStringTable)},
      {104, fn(cf_UnmountLibrary)},
      {197, fn(nw_InetAddr)},
      {200, nullptr},
      {201, nullptr},
      {208, fn(vm_Length)},
      {224, fn(vm_Dot)},
      {346, fn(FindArg)},
      {GAME_API_PLAYER_NUM, &Player_num},
      {GAME_API_WINDOW_W, &Game_window_w},
      {GAME_API_VIEWER_OBJECT, &Viewer_object},
      {GAME_API_COMMAND_ARGS, CommandArgs},
      {GAME_API_HIGHEST_VIS_EFFECT, &Highest_vis_effect_index},
      {GAME_API_LOCAL_TABLE_DIR, mng_local_dir},
      {GAME_API_LOCAL_OBJECT_MAP, Local_object_map},
      {GAME_API_SERVER_OBJECT_MAP, Server_object_map},
  };
  for (const auto& c : cases) EXPECT_EQ(t.game[c.slot], c.expected) << "game slot " << c.slot;
  // The pool's value, not the variable that holds it.
  EXPECT_EQ(t.game[GAME_API_VIS_EFFECTS], static_cast<void*>(Vis_effects));
  auto* script = static_cast<ScriptApiTable*>(t.game[GAME_API_SCRIPT_TABLE]);
  // A null table ends the test here, before the lines below read through it.
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->module_id, 60919);
  EXPECT_EQ(script->module_name, Netgame.module_name);
  EXPECT_EQ(script->strings, nullptr);
  // The file, path and database slots hold adapters of C types, never the program's C++ functions.
  for (int slot : {68, 69, 71, 72, 79, 86, 87, 103, 163, 167, 168, 170, 171})
    EXPECT_NE(t.game[slot], nullptr) << "game slot " << slot;
}

TEST(ModuleApi, MultiSlotsHoldBuffersFlagsAndValues) {
  // ReadPortOptions overwrites this global, so its value is kept to be put back for later tests.
  const uint16_t saved_port = Tracker_port;
  ResetArgs();
  GatherArgs("-tqrport 4000");
  ReadPortOptions();  // the start-up's reading of the ports
  ASSERT_EQ(Tracker_port, 4000);
  // The tables must be made while Tracker_port is 4000. The port slot carries the number itself,
  // cast to a pointer, so restoring the variable on the next line must not change it: the row
  // below still expects 4000.
  Tables t;
  Tracker_port = saved_port;
  ResetArgs();
  // The connection texts take consecutive slots, text i at MULTI_API_INFO_TEXT + i; the rows for 0
  // and 3 check that spacing.
  const struct {
    int slot;
    void* expected;
  } cases[] = {
      {MULTI_API_NETGAME, &Netgame},
      {MULTI_API_GAME_READY, &Multi_game_ready},
      {MULTI_API_CONNECT_ADDRESS, Connect_address},
      {MULTI_API_CONNECT_PORT, Connect_port},
      {MULTI_API_TRACKER_LOGIN, Tracker_login},
      {MULTI_API_TRACKER_PASSWORD, Tracker_password},
      {MULTI_API_INFO_TEXT, Connection_info_text[0]},
      {MULTI_API_INFO_TEXT + 3, Connection_info_text[3]},
      {MULTI_API_HOSTING_LOBBY, Hosting_lobby},
      {MULTI_API_SCORE_EVENTS, &Score_events_enabled},
      {MULTI_API_NUM_GAMES, &Num_network_games},
      {MULTI_API_GAMES, Network_games},
      {MULTI_API_TIMER_GET_SECONDS, fn(timer_GetSeconds)},
      {MULTI_API_NW_INET_ADDR, fn(nw_InetAddr)},
      {MULTI_API_NW_HOST_LOOKUP, fn(nw_LookupHostAsync)},
      {MULTI_API_GET_CLIENT_PPS, fn(nw_GetClientPPS)},
      {MULTI_API_NW_UNREGISTER_CALLBACK, fn(nw_UnRegisterCallback)},
      {MULTI_API_GET_CURRENT_PILOT_NAME, fn(GetCurrentPilotName)},
      {MULTI_API_TRACKER_ID, Local_tracker_id},
      {MULTI_API_TRACKER_PLAYERS, Tracker_players},
      {MULTI_API_WAIT_BAR, &Wait_bar},
      {MULTI_API_TRACKER_PORT, reinterpret_cast<void*>(uintptr_t{4000})},
      {211, nullptr},
      {43, nullptr},
      {50, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(t.multi[c.slot], c.expected) << "multi slot " << c.slot;
  // The address slot points to a record, which is compared byte for byte over its whole size. The
  // port slot instead holds the port number in the pointer, and is compared as a value.
  network_address mine{};
  nw_GetMyAddress(&mine);
  EXPECT_EQ(memcmp(t.multi[MULTI_API_MY_ADDRESS], &mine, sizeof mine), 0);
  EXPECT_EQ(t.multi[MULTI_API_MY_PORT], reinterpret_cast<void*>(uintptr_t{mine.port}));
}

// The frame statistics reach a game module as the words of its record, the rendered frames fifth,
// as they stand when the program calls into the module.
TEST(ModuleApi, FrameStatisticsAreTheWordsOfTheModulesRecord) {
  Tables t;
  const frame_statistics saved = Frame_stats;
  const int32_t saved_count = Frame_count;
  // Every field gets a different number, so two swapped words would fail the checks below.
  Frame_stats = frame_statistics{0.01f, 0.05f, 40, 1.25f};
  Frame_count = 1234;
  // The record is brought up to date only by this call; without it the words would still hold what
  // the globals were before the test changed them.
  ModuleTableFlagsToModule();
  const auto* words = static_cast<const module_frame_statistics*>(t.game[GAME_API_FRAME_STATS]);
  EXPECT_FLOAT_EQ(words->fastest, 0.01f);
  EXPECT_FLOAT_EQ(words->slowest, 0.05f);
  EXPECT_EQ(words->measured, 40);
  EXPECT_FLOAT_EQ(words->total, 1.25f);
  // Four words of four bytes come first, so index 4 is byte offset 16. Reading it as a plain
  // int32_t checks the position in memory, which a member name would hide.
  EXPECT_EQ(reinterpret_cast<const int32_t*>(words)[4], 1234);
  Frame_stats = saved;
  Frame_count = saved_count;
  // Restoring the globals isn't enough: the copy has to run again so that the module's record
  // drops the test's numbers too.
  ModuleTableFlagsToModule();
}

// Flags kept as bool reach a module as 32-bit words, and what a module sets comes back.
TEST(ModuleApi, ModuleWordFlagsRoundTrip) {
  Tables t;
  const bool saved = Tracked_game;
  // Starting from false means that the true expected at the end can only have come from the
  // module's word.
  Tracked_game = false;
  ModuleTableFlagsToModule();
  // The slot is read as a full 32-bit word, so all four bytes must be set, not just the one a bool
  // would fill.
  auto* word = static_cast<int32_t*>(t.multi[MULTI_API_TRACKED_GAME]);
  EXPECT_EQ(*word, 0);
  *word = 1;
  // The module's write changes its word alone; this call carries it into the bool.
  ModuleTableFlagsFromModule();
  EXPECT_TRUE(Tracked_game);
  Tracked_game = saved;
  ModuleTableFlagsToModule();
}

}  // namespace

namespace {

// The record holds plain function pointers, and a lambda that captures can't convert to one, so
// the lambdas below leave their results in these variables.
int g_frames = 0;
int g_window = -1;

// game/'s functions reach the table through the record its start-up installs.
TEST(ModuleApi, GameFunctionsComeFromTheInstalledRecord) {
  Tables t;
  using void_fn = void (*)();
  using window_fn = void (*)(int);
  using name_fn = const char* (*)(const char*);
  using mission_fn = int (*)(const char*);
  // With no record installed the slots must still be callable: the frame call does nothing, the
  // name comes back empty and the mission call gives 0.
  GameApiInstallGameCalls(nullptr);
  t.g<void_fn>(161)();
  EXPECT_STREQ(reinterpret_cast<name_fn>(t.multi[53])("arena.mnk"), "");
  EXPECT_EQ(reinterpret_cast<mission_fn>(t.multi[88])("arena.mnk"), 0);
  // The initialisers follow the order of the record's fields. The record is handed over by
  // address, and being static it stays valid for as long as it is installed.
  static const game_api_game_calls calls{[] { g_frames++; }, [](int window) { g_window = window; },
                                         [](const char*) { return "Kestrun Arena"; }, [](const char*) { return 1; }};
  GameApiInstallGameCalls(&calls);
  // The same table is used without refilling, so its slots must look up the installed record at
  // each call. A count of exactly 1 below also shows that the earlier call, made with no record,
  // reached nothing.
  t.g<void_fn>(161)();
  t.g<window_fn>(349)(2);
  EXPECT_EQ(g_frames, 1);
  EXPECT_EQ(g_window, 2);
  EXPECT_STREQ(reinterpret_cast<name_fn>(t.multi[53])("arena.mnk"), "Kestrun Arena");
  EXPECT_EQ(reinterpret_cast<mission_fn>(t.multi[88])("arena.mnk"), 1);
  // Uninstalling keeps later tests from calling into these lambdas.
  GameApiInstallGameCalls(nullptr);
}

}  // namespace

namespace {

// A module reading past a file's end, or handing a null file, gets the failure value.
TEST(ModuleApi, FileSlotsAnswerFailuresInsteadOfThrowing) {
  Tables t;
  ks_test::TempDir dir("ks-api-files");
  const std::string path = dir.write("two.bin", std::string("ab"));
  using open_fn = void* (*)(void**, const char*, const char*);
  using read_int_fn = int32_t (*)(void*, bool);
  using read_bytes_fn = int (*)(void*, int, void*);
  using read_string_fn = int (*)(char*, int, void*);
  using write_bytes_fn = int (*)(const void*, int, void*);
  using close_fn = void (*)(void*);
  using at_end_fn = bool (*)(void*);
  void* file = nullptr;
  // The open slot answers twice, by its return value and through the first argument; the calls
  // below use the handle stored there.
  ASSERT_NE(t.g<open_fn>(68)(&file, path.c_str(), "rb"), nullptr);
  ASSERT_NE(file, nullptr);
  // The failed read must not use up the two bytes either: the next read still asks for 2 and has
  // to get both.
  EXPECT_EQ(t.g<read_int_fn>(73)(file, true), 0);  // four bytes past a two-byte file
  char buffer[8] = {};
  EXPECT_EQ(t.g<read_bytes_fn>(72)(buffer, 2, file), 2);
  EXPECT_TRUE(t.g<at_end_fn>(70)(file));
  // At the end of the file the byte count is 0, not an error code.
  EXPECT_EQ(t.g<read_bytes_fn>(72)(buffer, 4, file), 0);
  t.g<close_fn>(69)(file);
  // The failure value for a null file depends on the slot: 0 for an integer or a byte count, -1
  // for a string, and true for the end test, which lets a loop that reads until the end stop.
  EXPECT_EQ(t.g<read_int_fn>(73)(nullptr, true), 0);
  EXPECT_EQ(t.g<read_string_fn>(78)(buffer, sizeof buffer, nullptr), -1);
  EXPECT_EQ(t.g<write_bytes_fn>(79)("x", 1, nullptr), 0);
  EXPECT_TRUE(t.g<at_end_fn>(70)(nullptr));
  // Closing null has no result to compare; the call only has to return.
  t.g<close_fn>(69)(nullptr);
}

}  // namespace
