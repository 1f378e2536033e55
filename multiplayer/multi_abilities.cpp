// A client's handling of the server's word that a player lost a special ability: the same removal
// the server made, applied to the named slot.
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_ranks.h"
#include "platform/log.h"
#include "player/player.h"

namespace {

void do_remove_ability(multi_reader& packet, int, const network_address*) {
  const int32_t ability = packet.i32();
  const int32_t slot = packet.i32();
  if (!packet.ok()) return;
  if (slot < 0 || slot >= MAX_PLAYERS) {
    LOG_WARNING("A special ability was taken from player %d, who does not exist.", slot);
    return;
  }
  PlayerApplyRemoveAbility(slot, ability);
}

}  // namespace

void MultiInstallAbilityHandlers() { MultiSetPacketHandler(MP_REMOVE_ABILITY, do_remove_ability); }
