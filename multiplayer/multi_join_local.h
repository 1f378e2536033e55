// What the join road's files share inside the multiplayer folder.
#pragma once

#include <cstdint>

#include "common/network_address.h"

struct multi_level_calls;
struct multi_reader;
struct player;

// One round of a blocking wait: a short sleep, SDL's events, a stop request honoured.
void MultiJoinWaitStep();
// The transport's connection calls and the mission load, or a test's in their place.
bool MultiJoinLoadMission(const char* name);
int MultiJoinCheckListen(network_address* peer);
bool MultiJoinSocketUp(uint64_t socket);
// Seconds since the connection last heard from its peer (nw_ReliableSilence).
float MultiJoinSocketSilence(uint64_t socket);
void MultiJoinCloseSocket(uint64_t socket);
// The client's blocking wait for the level information (MultiPollForLevelInfo's real work).
bool MultiWaitForLevelInfo();
// The game list's handlers (types 30, 31 and 41).
void MultiInstallGameListHandlers();
// A greeting id from the kernel's random numbers, never 0.
uint32_t MultiNewGreetingId();
// Reports a level message by name to the test record of multi_level.h, when one is installed.
void MultiLevelReport(const char* name);
// The handlers of leaving and the level end (multi_leave.cpp).
void MultiInstallLeaveHandlers();
// A slot's custom file transfer stops: its file is closed, a partly received one deleted, and its
// file sequence starts over; a server also tells the slot (MP_FILE_CANCEL), a client sends
// nothing (multi_file_transfer.cpp).
void MultiCancelFileTransfer(int slot);
// The local player's slot (0 while none is valid).
int MultiLocalSlot();
// The level messages' test record (all members null unless a test installed one).
const multi_level_calls& MultiLevelTestCalls();
// The handlers of the game time, pings and heartbeats (multi_client.cpp) and of the join service
// and the player records (multi_join_service.cpp, multi_player_record.cpp).
void MultiInstallClientHandlers();
void MultiInstallPlayerRecordHandlers();
// Reports a stand-in's call to the join service's test record, when one is installed.
void MultiJoinServiceReport(const char* what, int a, int b, float amount);
// Copies a text from a peer into a field: at most size - 1 bytes, bytes below 32 as '?'.
void MultiCopyPeerText(char* out, int size, const char* text);
// Reports a player message to the object messages' test record (multi_objects.h), when one is
// installed.
void MultiObjectsReport(const char* what, int a);
// Reads a text from a peer's packet into a field as MultiCopyPeerText cuts it.
void MultiReadPeerText(multi_reader& packet, char* out, int size);
// A player's callsign from a peer's text (cut to the field, zero-filled).
void MultiSetCallsign(player& pl, const char* callsign);
// A player arriving in the game, or described anew: ship, score, sounds, ship object and level
// counters reset.
void MultiResetArrivingPlayer(int slot);

// Answers to machines outside the game, counted per whole second of the clock: at most per_address
// a second to one IPv4 address and MULTI_ANSWERS_IN_ALL a second in all.
class multi_answer_limit {
 public:
  explicit multi_answer_limit(int per_address) : per_address_(per_address) {}
  // True when one more answer to ip may go out now (and counts it).
  bool allow(uint32_t ip);
  void reset();

 private:
  struct entry {
    uint32_t ip;
    uint8_t count;
    bool used;
  };
  static constexpr int TABLE = 128;
  void clear();
  entry table_[TABLE] = {};
  int in_all_ = 0;
  int64_t second_ = -1;
  int per_address_;
};
// Forgets the player list's answer counts (multi_gamelist.cpp).
void MultiResetPlayerListLimit();
