// Object messages and respawn lists of the protocol: the stand-in until the protocol is built.
#include "multiplayer/multi_objects.h"

netplayer NetPlayers[MAX_NET_PLAYERS];
powerup_respawn_spot Powerup_respawn_spots[MAX_RESPAWNS];
int32_t Num_powerup_respawn_spots = 0;
powerup_respawn_entry Powerup_respawn_pending[MAX_RESPAWNS];
int32_t Num_powerup_respawn_pending = 0;
multi_object_observer Multi_object_observer{};

void MultiSendRemoveObject(object* obj, uint8_t sound) {
  if (Multi_object_observer.remove_object) Multi_object_observer.remove_object(obj, sound);
}

void MultiSendGhostObject(object* obj, bool ghost) {
  if (Multi_object_observer.ghost_object) Multi_object_observer.ghost_object(obj, ghost);
}
