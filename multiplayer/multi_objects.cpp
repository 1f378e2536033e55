// Object messages and respawn lists of the protocol: the stand-in until the protocol is built.
#include "multiplayer/multi_objects.h"

netplayer NetPlayers[MAX_NET_PLAYERS];
powerup_respawn_spot Powerup_respawn_spots[MAX_RESPAWNS];
int32_t Num_powerup_respawn_spots = 0;
powerup_respawn_entry Powerup_respawn_pending[MAX_RESPAWNS];
int32_t Num_powerup_respawn_pending = 0;

namespace {

multi_object_calls g_test_calls{};

}  // namespace

void MultiObjectsInstallTestCalls(const multi_object_calls* calls) {
  g_test_calls = calls ? *calls : multi_object_calls{};
}

void MultiSendRemoveObject(object* obj, uint8_t sound) {
  if (g_test_calls.remove_object) g_test_calls.remove_object(obj, sound);
}

void MultiSendGhostObject(object* obj, bool ghost) {
  if (g_test_calls.ghost_object) g_test_calls.ghost_object(obj, ghost);
}
