// The level messages' test record and its report, the flush of everything waiting on the network,
// the way into the level-information wait and the guidebot menu's request; the messages themselves
// live with their parts of the protocol.
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_file_transfer.h"

#include <cstdio>

#include "common/netgame.h"
#include "menus/guidebot_menu.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_packets.h"
#include "net/networking.h"
#include "player/player.h"

namespace {

multi_level_calls g_test_calls{};

}  // namespace

void MultiLevelInstallTestCalls(const multi_level_calls* calls) { g_test_calls = calls ? *calls : multi_level_calls{}; }

const multi_level_calls& MultiLevelTestCalls() { return g_test_calls; }

void MultiLevelReport(const char* name) {
  if (g_test_calls.message) g_test_calls.message(name);
}

namespace {

void Message(const char* name) { MultiLevelReport(name); }

}  // namespace

void MultiFlushIncoming() {
  Message("flush");
  uint8_t buffer[MULTI_RECEIVE_BUFFER];
  network_address from{};
  while (nw_Receive(buffer, &from) > 0) {
  }
  if (Netgame.local_role != LR_SERVER) return;
  for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
    const netplayer& p = NetPlayers[slot];
    if (slot == Player_num || !(p.flags & NPF_CONNECTED) || p.reliable_socket == 0 ||
        p.reliable_socket == RELIABLE_NO_SOCKET)
      continue;
    while (nw_ReceiveReliable(p.reliable_socket, buffer) > 0) {
    }
  }
}

bool MultiPollForLevelInfo() {
  return g_test_calls.poll_level_info ? g_test_calls.poll_level_info() : MultiWaitForLevelInfo();
}

void MultiSendGuidebotMenuRequest(int command) {
  if (g_test_calls.message) {
    char what[32];
    snprintf(what, sizeof what, "guidebot %d", command);
    g_test_calls.message(what);
  }
  MultiSendGuidebotChoice({GB_ACTION_CHOSEN, static_cast<uint8_t>(command), nullptr});
}
