// The server's powerup respawn and repositioning: taken powerups come back at the spots the level
// placed them (or at any free spot with randomised respawn), and powerups that came to rest are
// placed alike on every machine.
#include <cstring>

#include "common/game_time.h"
#include "common/netgame.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_position.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "scripting/script_events.h"
#include "tables/object_info.h"

namespace {

// The kind that is never repositioned, looked up on every check: the object kinds are read anew
// with each mission, and a number kept from another mission's table names another kind.
int invisible_kind() { return FindObjectInfoByName("InvisiblePowerup"); }

void respawn_at(int spot_index, int kind) {
  powerup_respawn_spot& spot = Powerup_respawn_spots[spot_index];
  LOG_DEBUG("Respawning powerup with id of %d.", kind);
  spot.used = 1;
  const int objnum = ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(kind), spot.room, &spot.pos);
  if (objnum >= 0) {
    object* obj = &Objects[objnum];
    MultiSendObject(obj, 1, 0);
    Daravu_InitObjectScripts(obj, true);
  }
  spot.objnum = objnum;
}

}  // namespace

void MultiCheckToRespawnPowerups() {
  const int spots = Num_powerup_respawn_spots < MAX_RESPAWNS ? Num_powerup_respawn_spots : MAX_RESPAWNS;
  const bool any_spot = (Netgame.flags & NGF_RANDOM_RESPAWN) != 0;
  int candidates[MAX_RESPAWNS];
  for (int i = 0; i < Num_powerup_respawn_pending && i < MAX_RESPAWNS;) {
    const powerup_respawn_entry entry = Powerup_respawn_pending[i];
    if (!(Game_time > entry.time)) {
      i++;
      continue;
    }
    int count = 0;
    for (int s = 0; s < spots; s++) {
      const powerup_respawn_spot& spot = Powerup_respawn_spots[s];
      if (!spot.used && (any_spot || spot.id == entry.id)) candidates[count++] = s;
    }
    if (count == 0) {
      LOG_WARNING("Couldn't find a good spot to respawn!!!");
      return;
    }
    respawn_at(candidates[game_rand() % count], entry.id);
    memmove(&Powerup_respawn_pending[i], &Powerup_respawn_pending[i + 1],
            sizeof(powerup_respawn_entry) * static_cast<size_t>(Num_powerup_respawn_pending - i - 1));
    Num_powerup_respawn_pending--;
  }
}

void MultiCheckToRepositionPowerups() {
  int invisible = -2;  // looked up at the first powerup at rest
  int sent = 0;
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    const object& obj = Objects[i];
    // The rest flag is rare, so it is read first.
    if (!(obj.flags & OF_CAME_TO_REST) || (obj.flags & OF_DEAD) || obj.type != OBJ_POWERUP) continue;
    if (invisible == -2) invisible = invisible_kind();
    if (obj.id == invisible) continue;
    MultiSendObjectPosition(i);
    sent++;
  }
  if (sent) LOG_DEBUG("Stopped=%d", sent);
}
