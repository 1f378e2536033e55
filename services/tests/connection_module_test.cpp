// The connection-module loader against real libraries built in modules/, the call codes, the
// score events with their records, and the tracker password at rest.
#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/dedicated.h"
#include "common/game_mode.h"
#include "files/cfile.h"
#include "menus/pilot.h"
#include "menus/pilot_menu.h"
#include "multiplayer/multi_join_service.h"
#include "net/networking.h"
#include "platform/appdatabase.h"
#include "platform/args.h"
#include "player/player.h"
#include "services/connection_module.h"
#include "services/services_local.h"
#include "services/module_api.h"
#include "services/tests/module_fixture.h"
#include "tests/support/udp_peer.h"
#include "ui/ui_system.h"

namespace {

namespace fs = std::filesystem;
using services_test::ModuleWorld;
using services_test::tcm_record;
using services_test::temp_copies;

// Writes a file of mode 0600 (a key file of the user's own).
int write_private(const std::string& path, const std::string& bytes) {
  // The mode counts only when open creates the file; an existing one is emptied but keeps its
  // permissions, so a caller that needs 0600 removes the old file first.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return -1;
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // close stands first in the condition so that the descriptor is released even after a failed or
  // short write.
  return close(fd) == 0 && ok ? 0 : -1;
}

// The loader works on globals, so SetUp and TearDown reset the ones these tests change: the score
// switch, the login and password, the game mode, the dedicated flag and the players' callsigns.
class ConnectionModules : public ModuleWorld {
 protected:
  static void copy_text_lobby(const char* text) { snprintf(Hosting_lobby, sizeof Hosting_lobby, "%s", text); }
  void SetUp() override {
    ModuleWorld::SetUp();
    Score_events_enabled = 0;
    Tracker_login[0] = Tracker_password[0] = 0;
    for (player& p : Players) p.callsign[0] = 0, p.level_deaths = 0, p.positive_awards = 0;
  }
  void TearDown() override {
    // The module is freed while the base class's world is still there; only then is that world
    // taken down.
    FreeMultiDLL();
    GameModeFlags = 0;
    Score_events_enabled = 0;
    Dedicated_server = false;
    for (player& p : Players) p.callsign[0] = 0;
    ModuleWorld::TearDown();
  }
};

TEST_F(ConnectionModules, LoadsCallsAndReplaces) {
  const std::string path = install("ks_conn_module_full", "online/Tessarin Online.ksc");
  // The record is fetched before the load and read through the same pointer to the end, even after
  // the module has been replaced and freed.
  tcm_record* rec = conn_record(path);
  ASSERT_NE(rec, nullptr);
  base_.write("online/ksc0123456789.tmp", std::string("left by a crash"));
  // A lobby left from before has to give way to "global" when a module loads on a game that is not
  // a dedicated server.
  copy_text_lobby("somewhere");
  ASSERT_TRUE(LoadMultiDLL("tessarin online")) << "the name is found without regard to case";
  EXPECT_TRUE(MultiDLLLoaded());
  EXPECT_EQ(rec->init_calls, 1);
  EXPECT_STREQ(Hosting_lobby, "global");
  EXPECT_FALSE(fs::exists(base_.file("online/ksc0123456789.tmp"))) << "stale copies are deleted";
  for (int code = MULTI_CALL_MENU; code <= MULTI_CALL_RETURN; code++) {
    // Set to 1 before each call, so that a 0 afterwards can only come from DLLMultiCall clearing
    // it.
    Multi_game_ready = 1;
    DLLMultiCall(code);
    // The module did not set the flag: only codes 1 and 6 clear a value left from before.
    EXPECT_EQ(Multi_game_ready, code == MULTI_CALL_MENU || code == MULTI_CALL_CONNECT ? 0 : 1) << code;
  }
  // The codes run from 1 to 8 without a gap, so entry i of the record holds i + 1.
  ASSERT_EQ(rec->calls, 8);
  for (int i = 0; i < 8; i++) EXPECT_EQ(rec->call[i], i + 1);

  // A second module (from an archive) replaces the first, which is closed first; its copy goes
  // when it is freed.
  archive("ks_conn_module_full", "online/Direct.ksc", "Direct.so");
  // Other copies may already lie in the temporary directory, so the test compares counts: one more
  // while the archive's module is loaded, the old number again after FreeMultiDLL.
  const size_t copies_before = temp_copies("ksc").size();
  ASSERT_TRUE(LoadMultiDLL("Direct"));
  EXPECT_EQ(rec->close_calls, 1);
  EXPECT_EQ(temp_copies("ksc").size(), copies_before + 1);
  FreeMultiDLL();
  EXPECT_FALSE(MultiDLLLoaded());
  EXPECT_EQ(temp_copies("ksc").size(), copies_before);
  DLLMultiCall(MULTI_CALL_MENU);
  EXPECT_EQ(rec->calls, 8) << "no module: no call";

  // A dedicated server keeps the lobby its configuration set.
  Dedicated_server = true;
  copy_text_lobby("veterans");
  // Here the name carries its extension, while the loads above leave it out; both forms must find
  // the file.
  ASSERT_TRUE(LoadMultiDLL("Tessarin Online.ksc"));
  EXPECT_STREQ(Hosting_lobby, "veterans");
}

TEST_F(ConnectionModules, RefusedNamesAndMissingExports) {
  // This file really exists one level above "online", so "../x" fails because the name is refused
  // and not because there is nothing to find.
  install("ks_conn_module_full", "x.ksc");
  for (const char* name : {"../x", "online/../x", "a:b", ""}) {
    ks_test::ConsoleTap tap;
    EXPECT_FALSE(LoadMultiDLL(name)) << name;
    EXPECT_NE(tap.take().find(std::string("You are missing the DLL ") + name + "!"), std::string::npos) << name;
  }
  // A game module has none of the connection exports.
  install("ks_game_module_full", "online/Wrong.ksc");
  ks_test::ConsoleTap tap;
  EXPECT_FALSE(LoadMultiDLL("Wrong"));
  EXPECT_NE(tap.take().find("Couldn't get a handle to the dll function DLLMultiInit!"), std::string::npos);
  EXPECT_FALSE(MultiDLLLoaded());
}

TEST_F(ConnectionModules, ScoreEventsCarryTheirRecords) {
  const std::string path = install("ks_conn_module_full", "online/Tracker.ksc");
  tcm_record* rec = conn_record(path);
  ASSERT_TRUE(LoadMultiDLL("Tracker"));
  // Outside a network game, or before the module asks, nothing is passed.
  Score_events_enabled = 1;
  // The switch is on but the game is not a network game; the second call below has it the other
  // way round. Either condition alone must keep the event from the module.
  MultiSendScoreEventKill("a", "b");
  GameModeFlags = NETWORK_GAME;
  Score_events_enabled = 0;
  MultiSendScoreEventKill("a", "b");
  EXPECT_TRUE(MultiScoreEventsDisabled());
  EXPECT_EQ(rec->scores, 0);

  Score_events_enabled = 1;
  EXPECT_FALSE(MultiScoreEventsDisabled());
  MultiSendScoreEventLevelEnd();  // nobody has a callsign yet
  MultiSendScoreEventKill("Hunter", "a callsign far longer than twenty");
  // Slots 0 and 5 are filled and those between stay without a callsign, so the table has to skip
  // the empty slots.
  snprintf(Players[0].callsign, CALLSIGN_LEN, "%s", "Hunter");
  Players[0].level_deaths = 2;
  Players[0].positive_awards = 5;
  snprintf(Players[5].callsign, CALLSIGN_LEN, "%s", "Prey");
  Players[5].level_deaths = 7;
  MultiSendScoreEventLevelEnd();
  MultiSendScoreEventEntered(5);
  MultiSendScoreEventLeft(0);
  // Slots run from 0 to 31, so 32 is one past the last and must pass nothing on.
  MultiSendScoreEventLeft(32);

  // Six calls were made since the switch went on, and the one for slot 32 does not count. The
  // level end without players does: it is sent with a count of 0.
  ASSERT_EQ(rec->scores, 5);
  EXPECT_EQ(std::vector<int>(rec->score, rec->score + 5),
            (std::vector<int>{MSE_LEVEL_END, MSE_KILL, MSE_LEVEL_END, MSE_ENTERED, MSE_LEFT}));
  score_event_level_end none;
  // The record keeps raw bytes, so each structure is copied out of them and not read through a
  // cast pointer, which would depend on alignment.
  memcpy(&none, rec->data[0], sizeof none);
  EXPECT_EQ(none.count, 0);
  score_event_kill kill;
  memcpy(&kill, rec->data[1], sizeof kill);
  EXPECT_STREQ(kill.killer, "Hunter");
  EXPECT_STREQ(kill.victim, "a callsign far long") << "cut to 19 characters and terminated";
  score_event_level_end table;
  memcpy(&table, rec->data[2], sizeof table);
  // Rows are packed: slot 0 becomes row 0 and slot 5 becomes row 1. All columns must use the same
  // row, so the 7 deaths of slot 5 appear in deaths[1].
  ASSERT_EQ(table.count, 2);
  EXPECT_STREQ(table.callsigns[0], "Hunter");
  EXPECT_STREQ(table.callsigns[1], "Prey");
  EXPECT_EQ(table.deaths[0], 2);
  EXPECT_EQ(table.deaths[1], 7);
  EXPECT_EQ(table.positive_awards[0], 5);
  EXPECT_EQ(table.positive_awards[1], 0);
  // Entered and left events carry the bare callsign of the slot as text, with no structure around
  // it.
  EXPECT_STREQ(reinterpret_cast<const char*>(rec->data[3]), "Prey");
  EXPECT_STREQ(reinterpret_cast<const char*>(rec->data[4]), "Hunter");
}

TEST_F(ConnectionModules, ModuleWithoutScoreExportHearsNothing) {
  const std::string path = install("ks_conn_module_noscore", "online/Quiet.ksc");
  GameModeFlags = NETWORK_GAME;
  // Switched on before the load, so that the 0 checked below shows that loading a module without
  // the score export turns it off.
  Score_events_enabled = 1;
  ks_test::ConsoleTap tap;
  ASSERT_TRUE(LoadMultiDLL("Quiet"));
  EXPECT_NE(tap.take().find("Couldn't get a handle to the dll function DLLMultiScoreCall!"), std::string::npos);
  EXPECT_EQ(Score_events_enabled, 0);
  EXPECT_TRUE(MultiScoreEventsDisabled());
  // Neither call may reach for the export the module lacks; the test passes by getting beyond
  // them.
  MultiSendScoreEventKill("a", "a");
  MultiSendScoreEventFrame();
}

// 9 and 10 go on the first frame of the run only (this test runs in a process of its own).
TEST_F(ConnectionModules, FirstFrameTellsTheScoreServerOnce) {
  const std::string path = install("ks_conn_module_full", "online/Tracker.ksc");
  tcm_record* rec = conn_record(path);
  ASSERT_TRUE(LoadMultiDLL("Tracker"));
  GatherArgs("-scoreserver Scores.Example:2000");
  GameModeFlags = NETWORK_GAME;
  Score_events_enabled = 1;
  MultiSendScoreEventFrame();
  MultiSendScoreEventFrame();
  ResetArgs();
  // Two frames give three events: the score server goes out ahead of the first MSE_FRAME and is
  // not repeated before the second.
  ASSERT_EQ(rec->scores, 3);
  EXPECT_EQ(std::vector<int>(rec->score, rec->score + 3), (std::vector<int>{MSE_SCORE_SERVER, MSE_FRAME, MSE_FRAME}));
  EXPECT_STREQ(reinterpret_cast<const char*>(rec->data[0]), "Scores.Example:2000") << "the value as typed";
  // A frame event comes without data, unlike the server event before it.
  EXPECT_EQ(rec->has_data[1], 0);
}

class TrackerPassword : public ::testing::Test {
 protected:
  void TearDown() override { Tracker_password[0] = 0; }
  static std::string pref_file(const char* name) {
    char* pref = SDL_GetPrefPath(PREF_ORGANISATION, PREF_APPLICATION);
    // SDL returns the folder with its separator at the end, so the name is simply appended. The
    // string belongs to the caller and goes back through SDL_free.
    std::string path = std::string(pref) + name;
    SDL_free(pref);
    return path;
  }
};

TEST_F(TrackerPassword, StoredEncryptedInPrivateFiles) {
  const std::string key = pref_file(".Kestrun3TrackerKey");
  const std::string settings = pref_file(REGISTRY_FILE_NAME);
  // Without a key file at the start, the first write has to create one, and the mode checked
  // further down is the one it was created with.
  std::remove(key.c_str());
  {
    // The inner scope ends this database before the settings file is examined and before a second
    // one reads the password back.
    vkLnxAppDatabase db;
    ASSERT_TRUE(TrackerPasswordWrite(&db, "s3cret pilot"));
    char back[TRACKER_PASSWORD_LEN] = "";
    ASSERT_TRUE(TrackerPasswordRead(&db, back, sizeof back));
    EXPECT_STREQ(back, "s3cret pilot");
    // Two writes of one password differ: the stored form says nothing of repeats.
    char first[512], second[512];
    // The length is the buffer size going in and is changed by the read, so it is set again before
    // the next one.
    int length = sizeof first;
    ASSERT_TRUE(db.read("TrackerPassword", first, &length));
    ASSERT_TRUE(TrackerPasswordWrite(&db, "s3cret pilot"));
    length = sizeof second;
    ASSERT_TRUE(db.read("TrackerPassword", second, &length));
    EXPECT_STRNE(first, second);
  }
  struct stat st;
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  // st_mode also holds the file type; the mask leaves the permission bits alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the settings file is the user's alone";
  const std::string text = ks_test::read_file(settings);
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  // The setting's name must be there, otherwise the missing "s3cret" above would prove only that
  // nothing had been written.
  EXPECT_NE(text.find("TrackerPassword"), std::string::npos);

  vkLnxAppDatabase db;
  char back[TRACKER_PASSWORD_LEN] = "";
  ASSERT_TRUE(TrackerPasswordRead(&db, back, sizeof back));
  EXPECT_STREQ(back, "s3cret pilot") << "read back after the settings file was written and read";

  // A key file others may read is not trusted; one that is not the key decrypts to nothing.
  chmod(key.c_str(), 0644);
  // Emptied so that the password from the earlier read cannot be taken for a result of this one.
  back[0] = 0;
  EXPECT_FALSE(TrackerPasswordRead(&db, back, sizeof back));
  // With the mode restored, the next refusal can come only from the key's contents.
  chmod(key.c_str(), 0600);
  // The wrong key has the right length of 32 bytes, so it is the decryption that must fail and not
  // a size check.
  const std::string other_key(services_local::TRACKER_KEY_BYTES, 'k');
  std::remove(key.c_str());
  ASSERT_EQ(write_private(key, other_key), 0);
  EXPECT_FALSE(TrackerPasswordRead(&db, back, sizeof back));
  EXPECT_STREQ(back, "");

  // A password an earlier version stored as typed reads unchanged.
  db.write("TrackerPassword", "old plain", 0);
  // The wrong key is still in place, so this also shows that a value without the protected form is
  // read without a usable key.
  ASSERT_TRUE(TrackerPasswordRead(&db, back, sizeof back));
  EXPECT_STREQ(back, "old plain");
}

// The probe module's record (modules/test_conn_module/probe_conn_module.c).
struct pcm_record {
  // This layout must match the module's own structure field for field, because the test reads the
  // library's memory through it. The lookup name, tracker id, slot and two channels are set by the
  // test before the load; the module fills in the rest.
  char lookup_name[64];
  char tracker_id[10];
  int tracker_slot;
  uint8_t channel, other_channel;
  char pilot[20];
  int pps;
  int lookup_started, lookup_result, lookup_after;
  uint32_t lookup_address;
  int channel_before, unregistered_own, unregistered_again, channel_after, other_after;
  module_tracker_player tracker_player;
  module_wait_bar wait_bar;
};

// A module that uses its table as a tracker module does: the host lookup through the worker, the
// pilot's name, the rate setting, the tracker id and table, the wait bar, and a receive callback
// that stops hearing its channel once taken off.
TEST_F(ConnectionModules, ProbeReachesLookupsPilotRateTrackerSlotsAndCallbacks) {
  const std::string path = install("ks_conn_module_probe", "online/Probe.ksc");
  auto* rec = record_of<pcm_record>(path, "ProbeConnModuleRecord");
  ASSERT_NE(rec, nullptr);
  vkLnxAppDatabase db;
  Database = &db;
  db.write("ClientPPS", 12);
  Current_pilot.set_name("Probe Pilot");
  snprintf(Players[3].callsign, sizeof Players[3].callsign, "%s", "Third");
  MultiRecordTrackerPlayer(3, "T-33");
  Wait_bar = wait_bar_state{true, 7};
  // Port 0 lets the system choose a free port, so the test does not need 2092 to itself; the usual
  // number is put back afterwards.
  Game_port = 0;
  nw_InitNetworking();
  nw_InitSockets();
  // The channel results further down need a working socket, so the test stops here if there is
  // none.
  ASSERT_TRUE(Socket_bound);
  snprintf(rec->lookup_name, sizeof rec->lookup_name, "%s", "localhost");
  snprintf(rec->tracker_id, sizeof rec->tracker_id, "%s", "T-0042");
  rec->tracker_slot = 3;
  rec->channel = 9;
  rec->other_channel = 10;

  ASSERT_TRUE(LoadMultiDLL("Probe"));
  // The module does all its work inside this one call. Networking can therefore be closed right
  // after it, and the checks read only what was recorded.
  DLLMultiCall(MULTI_CALL_MENU);
  CloseNetworking();
  Game_port = 2092;
  // Database points at a local object, so it is cleared before that object goes out of scope.
  Database = nullptr;

  EXPECT_STREQ(rec->pilot, "Probe Pilot");
  EXPECT_EQ(rec->pps, 12);
  EXPECT_EQ(rec->lookup_started, 1);
  EXPECT_EQ(rec->lookup_result, 1) << "the worker answered";
  EXPECT_EQ(rec->lookup_address, ks_test::loopback_address());
  EXPECT_EQ(rec->lookup_after, -1) << "an answer is given once";
  EXPECT_STREQ(Local_tracker_id, "T-0042");
  EXPECT_STREQ(rec->tracker_player.tracker_id, "T-33");
  EXPECT_STREQ(rec->tracker_player.callsign, "Third");
  EXPECT_EQ(rec->wait_bar.shown, 1);
  EXPECT_EQ(rec->wait_bar.step, 7);
  EXPECT_EQ(rec->channel_before, 1);
  EXPECT_EQ(rec->unregistered_own, 1) << "taking the callback off gives it back";
  EXPECT_EQ(rec->unregistered_again, 0) << "then the channel holds none";
  // The second channel still hears its message, which shows that the 0 for the first comes from
  // the removed callback and not from a packet that never arrived.
  EXPECT_EQ(rec->other_after, 1);
  EXPECT_EQ(rec->channel_after, 0) << "the channel is not heard once its callback is off";

  // An empty pilot name reads as "".
  Current_pilot.set_name(nullptr);
  // The buffer starts as "x", so a call that left it alone would fail the check. The null call
  // below only has to return.
  char name[20] = "x";
  GetCurrentPilotName(name);
  EXPECT_STREQ(name, "");
  GetCurrentPilotName(nullptr);
  // TearDown does not reset the tracker id, the tracker table or the wait bar, so the test clears
  // what it set.
  Local_tracker_id[0] = 0;
  Tracker_players[3] = multi_tracker_player{};
  Players[3].callsign[0] = 0;
  Wait_bar = wait_bar_state{};
}

// Loading a connection module stores the login and, protected, the password; an empty password
// leaves the stored one alone.
TEST_F(ConnectionModules, LoadStoresTheTrackerLogin) {
  install("ks_conn_module_full", "online/Tracker.ksc");
  vkLnxAppDatabase db;
  Database = &db;
  db.write("TrackerPassword", "kept", 0);
  // Only the login is set here; SetUp left the password empty, so the stored "kept" must outlast
  // the first load.
  snprintf(Tracker_login, sizeof Tracker_login, "%s", "pilot7");
  ASSERT_TRUE(LoadMultiDLL("Tracker"));
  char value[512];
  int length = sizeof value;
  ASSERT_TRUE(db.read("TrackerLogin", value, &length));
  EXPECT_STREQ(value, "pilot7");
  length = sizeof value;
  ASSERT_TRUE(db.read("TrackerPassword", value, &length));
  EXPECT_STREQ(value, "kept");

  snprintf(Tracker_password, sizeof Tracker_password, "%s", "hunter2");
  // Loading again replaces the module and runs the same storing step, this time with a password to
  // protect.
  ASSERT_TRUE(LoadMultiDLL("Tracker"));
  length = sizeof value;
  ASSERT_TRUE(db.read("TrackerPassword", value, &length));
  // The raw value must not show the password, while TrackerPasswordRead below must give it back.
  EXPECT_EQ(std::string(value).find("hunter2"), std::string::npos);
  ASSERT_TRUE(TrackerPasswordRead(&db, value, sizeof value));
  EXPECT_STREQ(value, "hunter2");
  Database = nullptr;
}

// The cipher is ChaCha20 as published (the block of key 00..1f, nonce 00 00 00 09 00 00 00 4a
// 00 00 00 00, counter 1).
TEST(TrackerCipher, KnownKeyStream) {
  uint8_t key[32], nonce[12] = {0, 0, 0, 9, 0, 0, 0, 0x4a, 0, 0, 0, 0};
  for (int i = 0; i < 32; i++) key[i] = static_cast<uint8_t>(i);
  // XOR with zeros leaves the key stream itself in the block, so it can be compared directly.
  uint8_t block[64] = {};
  services_local::ChaCha20Xor(key, nonce, 1, block, sizeof block);
  const uint8_t expected[16] = {0x10, 0xf1, 0xe7, 0xe4, 0xd1, 0x3b, 0x59, 0x15,
                                0x50, 0x0f, 0xdd, 0x1f, 0xa3, 0x20, 0x71, 0xc4};
  // Only the first 16 of the block's 64 bytes are compared.
  EXPECT_EQ(memcmp(block, expected, sizeof expected), 0);

  // Round trip through the stored form, and damaged forms that must not pass as passwords.
  const std::string stored = services_local::ProtectWithKey("pw", key);
  std::string plain;
  EXPECT_EQ(services_local::UnprotectWithKey(stored, key, &plain), 1);
  EXPECT_EQ(plain, "pw");
  // "zz" is not hex, a single "0" is half a byte and the last has nothing after the prefix. Each
  // counts as plain text (0), not as a failed decryption (-1).
  for (const std::string& bad : {std::string("KSP1:zz"), std::string("KSP1:0"), std::string("KSP1:")}) {
    // A 0 hands back the stored value, prefix included, so this text has to be overwritten.
    plain = "untouched";
    EXPECT_EQ(services_local::UnprotectWithKey(bad, key, &plain), 0) << bad;
    EXPECT_EQ(plain, bad) << "not the protected form: taken as typed";
  }
}

}  // namespace
