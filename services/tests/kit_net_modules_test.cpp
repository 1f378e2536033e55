// The kit's multiplayer modules: loaded from the built kit through the real loaders, and the
// deathmatch module driven through a recording table.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/netgame.h"
#include "platform/game_globals.h"
#include "scripting/script_api.h"
#include "services/connection_module.h"
#include "services/game_module.h"
#include "services/module_api.h"

namespace {

const std::string kKit = std::string(KS_BINARY_DIR) + "/kit";

class KitNetModules : public ::testing::Test {
 protected:
  void SetUp() override { snprintf(Base_directory, sizeof Base_directory, "%s", kKit.c_str()); }
  void TearDown() override {
    FreeMultiDLL();
    Base_directory[0] = '\0';
  }
};

TEST_F(KitNetModules, LoadFromTheKitAndDescribeThemselves) {
  game_module_info info{};
  ASSERT_TRUE(GetDLLGameInfo("Skirmish", &info));
  bool teams = true;
  EXPECT_EQ(GameModuleTeams(info, &teams), 1);
  EXPECT_FALSE(teams);

  ASSERT_TRUE(LoadMultiDLL("Direct TCP~IP"));
  DLLMultiCall(MULTI_CALL_CONNECTION_INFO);
  EXPECT_STREQ(Connection_info_text[0], "Direct TCP/IP");
  EXPECT_NE(std::string(Connection_info_text[2]).find("-directip"), std::string::npos);
  // An address that is none joins nothing, at once.
  snprintf(Connect_address, sizeof Connect_address, "%s", "not an address");
  Connect_port[0] = '\0';
  DLLMultiCall(MULTI_CALL_CONNECT);
  EXPECT_EQ(Multi_game_ready, 0);
}

// ---- The recording table of the deathmatch module ----

std::vector<std::string> g_hud;
int g_level_ends = 0;
int32_t g_player_num = 0;
netgame_info g_netgame;
netplayer g_netplayers[MAX_NET_PLAYERS];
ScriptApiTable g_script;
int32_t g_dedicated = 0;
// The player records as the table hands them over: only the callsigns matter here.
alignas(8) char g_players[MAX_NET_PLAYERS][GAME_API_PLAYER_SIZE];
void name_player(int slot, const char* callsign) {
  snprintf(g_players[slot] + GAME_API_PLAYER_CALLSIGN, GAME_API_CALLSIGN_LEN, "%s", callsign);
}

std::string formatted(const char* format, va_list args) {
  char text[128];
  vsnprintf(text, sizeof text, format, args);
  return text;
}
void record_hud(uint32_t /*color*/, uint8_t /*alpha*/, int /*glow*/, int /*x*/, int /*y*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_hud.push_back(formatted(format, args));
  va_end(args);
}
void record_end_level() { g_level_ends++; }
std::vector<std::string> g_messages;
int record_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_messages.push_back(formatted(format, args));
  va_end(args);
  return 1;
}
// Each relayed event as "event subject other slot".
std::vector<std::string> g_relayed;
void record_relay(int event, int subject, int other, int slot, const module_dllinfo* info) {
  g_relayed.push_back(std::to_string(event) + " " + std::to_string(subject) + " " + std::to_string(other) + " " +
                      std::to_string(slot) + (info ? "" : " without values"));
}
int g_flushes = 0;
void record_flush() { g_flushes++; }
// Handles 0x800 | n are player n's ship; 0x900 | n a robot.
void object_value(uint32_t handle, uint8_t /*op*/, uint8_t opcode, void* value, int32_t /*index*/) {
  if (opcode == 1) *static_cast<int32_t*>(value) = (handle & 0xf00) == 0x800 ? 4 : 2;
  if (opcode == 2) *static_cast<int16_t*>(value) = static_cast<int16_t>(handle & 0xff);
}
void fill_recording(void** table) {
  table[GAME_API_NETGAME] = &g_netgame;
  table[GAME_API_PLAYERS] = g_players;
  table[GAME_API_DEDICATED] = &g_dedicated;
  table[GAME_API_NETPLAYERS] = g_netplayers;
  table[59] = reinterpret_cast<void*>(&record_hud);
  table[GAME_API_MULTI_END_LEVEL] = reinterpret_cast<void*>(&record_end_level);
  table[GAME_API_ADD_HUD_MESSAGE] = reinterpret_cast<void*>(&record_message);
  table[GAME_API_MULTI_SEND_DLL_GAME_CALL] = reinterpret_cast<void*>(&record_relay);
  table[40] = reinterpret_cast<void*>(&record_flush);
  table[GAME_API_PLAYER_NUM] = &g_player_num;
  g_script.slots[61] = reinterpret_cast<script_api_fn>(&object_value);
  table[GAME_API_SCRIPT_TABLE] = &g_script;
}

struct Skirmish {
  void* lib = dlopen((std::string(KS_BINARY_DIR) + "/modules/kit/Skirmish.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void (*init)(module_api_filler, bool*, int) = nullptr;
  void (*call)(int, module_dllinfo*) = nullptr;
  Skirmish() {
    if (!lib) return;
    init = reinterpret_cast<decltype(init)>(dlsym(lib, "DLLGameInit"));
    call = reinterpret_cast<decltype(call)>(dlsym(lib, "DLLGameCall"));
  }
  ~Skirmish() {
    if (lib) dlclose(lib);
  }
  void kill(uint32_t victim, uint32_t killer) {
    module_dllinfo info{};
    info.subject_handle = static_cast<int32_t>(victim);
    info.other_handle = static_cast<int32_t>(killer);
    call(MODULE_EVT_PLAYER_KILLED, &info);
  }
  std::string hud() {
    g_hud.clear();
    module_dllinfo info{};
    call(MODULE_EVT_HUD_FRAME, &info);
    return g_hud.empty() ? "" : g_hud.back();
  }
};

TEST(KitSkirmish, KillsShowOnTheHudAndTheKillGoalEndsTheLevel) {
  Skirmish module;
  ASSERT_NE(module.lib, nullptr) << dlerror();
  ASSERT_NE(module.init, nullptr);
  ASSERT_NE(module.call, nullptr);
  g_netgame = netgame_info{};
  g_netgame.local_role = LR_SERVER;
  g_netgame.flags = NGF_KILL_GOAL;
  g_netgame.kill_goal = 3;
  g_level_ends = 0;
  g_messages.clear();
  g_relayed.clear();
  name_player(0, "Server");
  name_player(1, "Alpha");
  name_player(2, "Bravo");
  bool ok = false;
  module.init(fill_recording, &ok, 1);
  EXPECT_TRUE(ok);
  // Everybody is on the one team: without every player a side of its own, the server would refuse
  // all damage between players and nobody could be killed.
  EXPECT_EQ(g_netgame.flags, NGF_KILL_GOAL | NGF_PLAYERS_OWN_SIDE);

  g_player_num = 1;
  g_flushes = 0;
  EXPECT_EQ(module.hud(), "Kills 0  Deaths 0");
  EXPECT_EQ(g_flushes, 1);            // the queued line is drawn
  module.kill(0x800 | 2, 0x800 | 1);  // player 1 kills player 2
  module.kill(0x800 | 1, 0x900 | 5);  // a robot kills player 1
  module.kill(0x800 | 1, 0x800 | 1);  // player 1 kills himself: a death, no kill
  module.kill(0x800 | 1, 0xffffffffu);
  EXPECT_EQ(module.hud(), "Kills 1  Deaths 3");
  // Each kill is announced on the HUD and passed on to every client by object numbers.
  EXPECT_EQ(g_messages, (std::vector<std::string>{"Alpha killed Bravo.", "Alpha died.", "Alpha destroyed his own ship.",
                                                  "Alpha died."}));
  EXPECT_EQ(g_relayed, (std::vector<std::string>{"1280 2 1 -1", "1280 1 261 -1", "1280 1 1 -1", "1280 1 -1 -1"}));
  g_player_num = 2;
  EXPECT_EQ(module.hud(), "Kills 0  Deaths 1");
  EXPECT_EQ(g_level_ends, 0);

  module.kill(0x800 | 2, 0x800 | 1);
  EXPECT_EQ(g_level_ends, 0);
  module.kill(0x800 | 2, 0x800 | 1);  // the third kill reaches the goal
  EXPECT_EQ(g_level_ends, 1);
  module.kill(0x800 | 2, 0x800 | 1);  // once per level
  EXPECT_EQ(g_level_ends, 1);

  // A client counts and shows the kills the server passes on, but passes nothing on and never ends
  // the level: that is the server's.
  module_dllinfo start{};
  module.call(MODULE_EVT_LEVEL_STARTED, &start);
  g_netgame.local_role = LR_CLIENT;
  g_relayed.clear();
  g_messages.clear();
  for (int i = 0; i < 4; i++) module.kill(0x800 | 2, 0x800 | 1);
  EXPECT_TRUE(g_relayed.empty());
  EXPECT_EQ(g_messages.size(), 4u);
  EXPECT_EQ(g_level_ends, 1);
  g_player_num = 1;
  EXPECT_EQ(module.hud(), "Kills 4  Deaths 0");
  g_netgame.local_role = LR_SERVER;

  // The results list every connected player by callsign, the server too while it plays.
  g_netplayers[0].flags = NPF_CONNECTED | NPF_SERVER;
  g_netplayers[1].flags = NPF_CONNECTED;
  g_netplayers[2].flags = NPF_CONNECTED;
  module_dllinfo info{};
  const auto results = [&] {
    g_hud.clear();
    module.call(MODULE_EVT_RESULTS_FRAME, &info);
    return g_hud;
  };
  g_player_num = 0;
  std::vector<std::string> table = results();
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[1].rfind("Server ", 0), 0u) << table[1];
  EXPECT_EQ(table[2].rfind("Alpha ", 0), 0u) << table[2];
  EXPECT_NE(table[2].find(" 4 "), std::string::npos) << table[2];
  // A dedicated server only watches: its results leave it out, and each client that enters is told
  // which slot watches, so that its results leave it out too.
  g_dedicated = 1;
  EXPECT_EQ(results().size(), 3u);
  g_relayed.clear();
  module_dllinfo entered{};
  entered.subject_handle = 0x800 | 2;
  module.call(MODULE_EVT_PLAYER_ENTERED, &entered);
  EXPECT_EQ(g_relayed, (std::vector<std::string>{std::to_string(0xF101) + " -1 -1 2"}));
  g_dedicated = 0;
  g_netgame.local_role = LR_CLIENT;
  g_player_num = 2;
  EXPECT_EQ(results().size(), 4u) << "before the server says it watches";
  module_dllinfo watches{};
  watches.int_value = 0;
  module.call(0xF101, &watches);
  table = results();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1].rfind("Alpha ", 0), 0u) << table[1];
  EXPECT_EQ(table[2].rfind("Bravo ", 0), 0u) << table[2];
  g_netgame.local_role = LR_SERVER;
  g_player_num = 1;

  // A new level starts from nothing, players still sides of their own.
  g_netgame.flags = NGF_KILL_GOAL;
  module.call(MODULE_EVT_LEVEL_STARTED, &info);
  EXPECT_EQ(g_netgame.flags, NGF_KILL_GOAL | NGF_PLAYERS_OWN_SIDE);
  g_player_num = 1;
  EXPECT_EQ(module.hud(), "Kills 0  Deaths 0");
}

// ---- The Direct TCP/IP module's mission check before a join, through a recording table ----

namespace direct_ip {

constexpr uint32_t SERVER = 0x0100007f;  // 127.0.0.1 in network order
constexpr uint16_t PORT = 2092;
constexpr size_t ENTRY = 188, ENTRY_MISSION = 48, ENTRY_LAST_UPDATE = 176;
// The module dialog's Join and Cancel.
constexpr int ID_JOIN_BUTTON = 1, ID_CANCEL_BUTTON = 239;

std::vector<std::string> g_calls;
float g_now = 0;
int32_t g_num_games = 0;
alignas(8) uint8_t g_games[2][ENTRY];
int32_t g_ready = 0;
char g_address[MULTI_CONNECT_ADDRESS_LEN] = "127.0.0.1";
char g_port[MULTI_CONNECT_PORT_LEN] = "";
const char* g_answer = nullptr;  // the mission the server's game information names; null: silent
int g_have = 1;                  // what the mission check answers

// Each reading moves the clock on, so a silent server's wait ends without real time passing.
float now() { return g_now += 0.05f; }
void put_entry(int slot, const char* mission, float answered) {
  uint8_t* entry = g_games[slot];
  memset(entry, 0, ENTRY);
  network_address at{};
  at.address = SERVER;
  at.port = PORT;
  at.connection_type = 1;
  memcpy(entry, &at, sizeof at);
  snprintf(reinterpret_cast<char*>(entry + ENTRY_MISSION), 32, "%s", mission);
  memcpy(entry + ENTRY_LAST_UPDATE, &answered, sizeof answered);
}
int g_asked = 0;  // requests sent to a server
int ask(uint32_t ip, uint16_t port) {
  if (ip != 0) g_asked++;
  if (ip == SERVER && port == PORT && g_answer) {
    put_entry(0, g_answer, g_now);
    g_num_games = 1;
  }
  return g_num_games;
}
int check(const network_address* server, const char* mission) {
  g_calls.push_back(std::string("check ") + mission + (server->address == SERVER ? " at the server" : " elsewhere"));
  return g_have;
}
// The dialog's results in turn (its buttons' ids), then none (-1); a dialog that is still open
// long after its script ran out is closed (Cancel) and noted, so a fault ends the test, not hangs it.
std::vector<int> g_frames;
int g_idle_frames = 0;
bool g_script_ran_out = false;
int frame() {
  if (g_frames.empty() && ++g_idle_frames > 100000) {
    g_idle_frames = 0;
    g_script_ran_out = true;
    return ID_CANCEL_BUTTON;
  }
  if (g_frames.empty()) return -1;
  g_idle_frames = 0;
  const int result = g_frames.front();
  g_frames.erase(g_frames.begin());
  return result;
}
// Only the server's dotted address reads; anything else is no address.
uint32_t inet(const char* text) { return strcmp(text, "127.0.0.1") == 0 ? SERVER : 0xFFFFFFFFu; }
void start_client(const char*) { g_calls.push_back("start client"); }
int g_join_result = 1;
int32_t g_join_cancelled = 0;
uint16_t g_joined_port = 0;
int try_join(network_address* server) {
  g_joined_port = server->port;
  g_calls.push_back(server->port == PORT ? "join" : "join elsewhere");
  return g_join_result;
}
// The dialog's windows and gadgets: one placeholder object; its boxes are recorded.
int g_gadget = 0;
void* create_window(int, int, int, int, int) { return &g_gadget; }
void* create_text_item(const char*, uint32_t, int) { return &g_gadget; }
void* create_text(void*, void*, int, int, int) { return &g_gadget; }
void* create_edit(void*, int, int, int, int, int, int) { return &g_gadget; }
void* create_button(void*, int, void*, int, int, int, int, int) { return &g_gadget; }
void no_op(void*) {}
// What the dialog's address line was given, and what the player typed into it.
std::string g_edit_shown;
std::string g_edit_typed = "127.0.0.1";
void edit_set(void*, const char* text) { g_edit_shown = text; }
void edit_get(void*, char* buffer, int length) {
  snprintf(buffer, static_cast<size_t>(length), "%s", g_edit_typed.c_str());
}
std::vector<std::string> g_boxes;
bool box(const char* title, const char* text, int) {
  g_boxes.push_back(std::string(title) + ": " + text);
  return true;
}
int g_games_shown = 0;
void show_game(const void*) { g_games_shown++; }
void fill_dialog(void** table) {
  table[MULTI_API_CREATE_WINDOW] = reinterpret_cast<void*>(&create_window);
  table[MULTI_API_CREATE_TEXT_ITEM] = reinterpret_cast<void*>(&create_text_item);
  table[MULTI_API_CREATE_TEXT] = reinterpret_cast<void*>(&create_text);
  table[MULTI_API_CREATE_EDIT] = reinterpret_cast<void*>(&create_edit);
  table[MULTI_API_CREATE_BUTTON] = reinterpret_cast<void*>(&create_button);
  for (int slot : {MULTI_API_OPEN_WINDOW, MULTI_API_CLOSE_WINDOW, MULTI_API_DESTROY_WINDOW, MULTI_API_DELETE_OBJECT,
                   MULTI_API_DELETE_ITEM})
    table[slot] = reinterpret_cast<void*>(&no_op);
  table[MULTI_API_EDIT_SET_TEXT] = reinterpret_cast<void*>(&edit_set);
  table[MULTI_API_EDIT_GET_TEXT] = reinterpret_cast<void*>(&edit_get);
  table[MULTI_API_DO_MESSAGE_BOX] = reinterpret_cast<void*>(&box);
  table[MULTI_API_SHOW_NETGAME_INFO] = reinterpret_cast<void*>(&show_game);
}
void fill(void** table) {
  table[MULTI_API_TIMER_GET_SECONDS] = reinterpret_cast<void*>(&now);
  table[MULTI_API_ASK_FOR_GAME_INFO] = reinterpret_cast<void*>(&ask);
  table[MULTI_API_CHECK_GET_MISSION] = reinterpret_cast<void*>(&check);
  table[MULTI_API_DO_UI_FRAME] = reinterpret_cast<void*>(&frame);
  table[MULTI_API_NW_INET_ADDR] = reinterpret_cast<void*>(&inet);
  table[MULTI_API_MULTI_START_CLIENT] = reinterpret_cast<void*>(&start_client);
  table[MULTI_API_TRY_TO_JOIN_SERVER] = reinterpret_cast<void*>(&try_join);
  table[MULTI_API_NUM_GAMES] = &g_num_games;
  table[MULTI_API_GAMES] = g_games;
  table[MULTI_API_GAME_READY] = &g_ready;
  table[MULTI_API_CONNECT_ADDRESS] = g_address;
  table[MULTI_API_CONNECT_PORT] = g_port;
  table[MULTI_API_JOIN_CANCELLED] = &g_join_cancelled;
  fill_dialog(table);
}
// A program that gives no cancelled-join word (an older one).
void fill_without_cancel_word(void** table) {
  fill(table);
  table[MULTI_API_JOIN_CANCELLED] = nullptr;
}

// The kit's Direct TCP/IP module, opened from the build, with its two entry points; closed with it.
struct Module {
  void* lib = nullptr;
  void (*init)(module_api_filler) = nullptr;
  void (*call)(int) = nullptr;
  void open() {
    lib = dlopen((std::string(KS_BINARY_DIR) + "/modules/kit/Direct TCP~IP.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    init = reinterpret_cast<void (*)(module_api_filler)>(dlsym(lib, "DLLMultiInit"));
    call = reinterpret_cast<void (*)(int)>(dlsym(lib, "DLLMultiCall"));
    ASSERT_TRUE(init && call);
  }
  ~Module() {
    if (lib) dlclose(lib);
  }
};

}  // namespace direct_ip

// A player without the server's mission is stopped before the join and told by the program's
// mission check (which asks the server where to get it); with the mission, or when the server does
// not say which it plays, the join goes on.
TEST(KitDirectIP, AJoinFirstChecksForTheServersMission) {
  using namespace direct_ip;
  Module module;
  ASSERT_NO_FATAL_FAILURE(module.open());
  const auto init = module.init;
  const auto call = module.call;
  init(&fill);
  const struct {
    const char* what;
    const char* answer;
    bool stale;  // the list holds an answer from before this join
    int have;
    std::vector<std::string> calls;
  } cases[] = {
      {"mission here", "arena.mnk", false, 1, {"check arena.mnk at the server", "start client", "join"}},
      {"mission missing", "gone.mnk", false, 0, {"check gone.mnk at the server"}},
      {"server silent", nullptr, false, 0, {"start client", "join"}},
      {"only an older answer", nullptr, true, 0, {"start client", "join"}},
      {"no mission named", "", false, 0, {"start client", "join"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls.clear();
    g_num_games = 0;
    if (c.stale) {
      put_entry(0, "gone.mnk", g_now);
      g_num_games = 1;
      g_now += 10;
    }
    g_answer = c.answer;
    g_have = c.have;
    g_ready = 0;
    call(MULTI_CODE_CONNECT);
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(g_ready, c.calls.back() == "join" ? 1 : 0);
  }
}

// Join in the dialog, then Cancel: a join the server refused ends in the dialog's box; one the
// player cancelled was told of by the program once, and the dialog adds no box. A program without
// the cancelled-join word gets the box as before.
TEST(KitDirectIP, ACancelledJoinIsNotReportedAgainAsAFailure) {
  using namespace direct_ip;
  Module module;
  ASSERT_NO_FATAL_FAILURE(module.open());
  const auto init = module.init;
  const auto call = module.call;
  const std::string refused = "Direct TCP/IP: Could not join a game at that address.";
  const struct {
    const char* what;
    module_api_filler filler;
    int32_t cancelled;
    int joined;
    std::vector<std::string> boxes;
  } cases[] = {
      {"joined", &fill, 0, 1, {}},
      {"refused", &fill, 0, 0, {refused}},
      {"cancelled", &fill, 1, 0, {}},
      {"cancelled, an older program", &fill_without_cancel_word, 1, 0, {refused}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    init(c.filler);
    g_calls.clear();
    g_boxes.clear();
    g_num_games = 0;
    g_answer = "arena.mnk";
    g_have = 1;
    g_join_result = c.joined;
    g_join_cancelled = c.cancelled;
    // Join; after a join that failed, Cancel closes the dialog.
    g_frames = {ID_JOIN_BUTTON, ID_CANCEL_BUTTON};
    call(MULTI_CODE_MENU);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"check arena.mnk at the server", "start client", "join"}));
    EXPECT_EQ(g_boxes, c.boxes);
    EXPECT_EQ(g_ready, c.joined);
  }
  g_frames.clear();
  g_join_result = 1;
  g_join_cancelled = 0;
}

// The dialog shows the whole address the program keeps, port included: the one -directip gave, or
// the one typed at the last Join, on the way back from that game (code 8) and at the next visit.
TEST(KitDirectIP, TheDialogKeepsTheWholeAddressItLastUsed) {
  using namespace direct_ip;
  Module module;
  ASSERT_NO_FATAL_FAILURE(module.open());
  module.init(&fill);
  g_answer = "arena.mnk";
  g_have = 1;
  g_join_result = 1;
  g_join_cancelled = 0;
  const struct {
    const char* what;
    const char* host;  // what the program keeps before the dialog opens
    const char* port;
    const char* shown;
  } given[] = {
      {"-directip with a port", "127.0.0.1", "27811", "127.0.0.1:27811"},
      {"-directip without one", "127.0.0.1", "", "127.0.0.1"},
      {"nothing yet", "", "", ""},
  };
  for (const auto& c : given) {
    SCOPED_TRACE(c.what);
    snprintf(g_address, sizeof g_address, "%s", c.host);
    snprintf(g_port, sizeof g_port, "%s", c.port);
    g_edit_shown = "<unset>";
    g_frames = {ID_CANCEL_BUTTON};
    g_script_ran_out = false;
    module.call(MULTI_CODE_MENU);
    EXPECT_EQ(g_edit_shown, c.shown);
    EXPECT_FALSE(g_script_ran_out);
  }
  // Joined from the dialog at a port of its own, then back from the game and at the next visit.
  const std::string typed = "127.0.0.1:" + std::to_string(PORT + 1);
  g_edit_typed = typed;
  g_address[0] = g_port[0] = '\0';
  g_frames = {ID_JOIN_BUTTON};
  g_joined_port = 0;
  module.call(MULTI_CODE_MENU);
  EXPECT_EQ(g_joined_port, PORT + 1);
  EXPECT_EQ(g_ready, 1);
  EXPECT_STREQ(g_address, "127.0.0.1");
  EXPECT_EQ(std::string(g_port), std::to_string(PORT + 1));
  for (const int code : {MULTI_CODE_RETURN, MULTI_CODE_MENU}) {
    SCOPED_TRACE(code);
    g_edit_shown = "<unset>";
    g_edit_typed = typed;  // Join again with what the line shows
    g_frames = {ID_JOIN_BUTTON};
    g_joined_port = 0;
    module.call(code);
    EXPECT_EQ(g_edit_shown, typed);
    EXPECT_EQ(g_joined_port, PORT + 1);
  }
  g_edit_typed = "127.0.0.1";
  snprintf(g_address, sizeof g_address, "127.0.0.1");
  g_port[0] = '\0';
  g_frames.clear();
}

// Info with an address it cannot read says so at once, as Join does, and asks no one; a readable
// one asks the server and shows its game.
TEST(KitDirectIP, InfoWithAnUnreadableAddressSaysSoAtOnce) {
  using namespace direct_ip;
  Module module;
  ASSERT_NO_FATAL_FAILURE(module.open());
  module.init(&fill);
  constexpr int ID_INFO_BUTTON = 8;
  const std::string unreadable = "Direct TCP/IP: Could not read that address. Type HOST or HOST:PORT.";
  const struct {
    const char* typed;
    std::vector<std::string> boxes;
    int shown;
  } cases[] = {
      {"", {unreadable}, 0},
      {"127.0.0.1127.0.0.1:27821", {unreadable}, 0},
      {"127.0.0.1:27x", {unreadable}, 0},
      {"127.0.0.1:0", {unreadable}, 0},
      {"127.0.0.1:70000", {unreadable}, 0},
      {":2092", {unreadable}, 0},
      {"127.0.0.1:2092", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    g_boxes.clear();
    g_num_games = 0;
    g_asked = 0;
    g_games_shown = 0;
    g_answer = "arena.mnk";
    g_edit_typed = c.typed;
    const float before = g_now;
    g_frames = {ID_INFO_BUTTON, ID_CANCEL_BUTTON};
    g_script_ran_out = false;
    module.call(MULTI_CODE_MENU);
    EXPECT_FALSE(g_script_ran_out) << "the dialog did not close when asked";
    EXPECT_EQ(g_boxes, c.boxes);
    EXPECT_EQ(g_games_shown, c.shown);
    if (!c.shown) {
      EXPECT_EQ(g_asked, 0);
      EXPECT_EQ(g_now, before) << "no wait for an answer";
    }
  }
  g_edit_typed = "127.0.0.1";
  snprintf(g_address, sizeof g_address, "127.0.0.1");
  g_port[0] = '\0';
  g_frames.clear();
}

}  // namespace
