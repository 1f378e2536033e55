// Dropped markers: a small object left at the local ship that carries a typed text, shown when it
// is touched and watched in the small views. Alone the marker is made here; in a network game the
// server makes it.
#include <cstdio>

#include "common/game_mode.h"
#include "multiplayer/multi_objects.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"

namespace {

// The marker text is the HUD input's marker text: 38 characters at most.
constexpr int MARKER_TEXT_MAX = 38;

// Of the local ship's markers, the one made first (the lowest slot on a tie); -1 when none exists.
int oldest_marker(uint32_t ship) {
  int oldest = -1;
  for (int i = 0; i <= Highest_object_index; i++) {
    const object& obj = Objects[i];
    if (obj.type != OBJ_MARKER || obj.parent != ship) continue;
    if (oldest < 0 || obj.creation_time < Objects[oldest].creation_time) oldest = i;
  }
  return oldest;
}

}  // namespace

void DropMarker(const char* text) {
  object* ship = Player_object;
  if (!ship || ship->type != OBJ_PLAYER || Player_num < 0 || Player_num >= MAX_PLAYERS) return;
  char message[MARKER_TEXT_MAX + 1];
  std::snprintf(message, sizeof message, "%s", text ? text : "");
  if (NetworkGame()) {
    MultiSendRequestMarker(message);
    return;
  }
  player& me = Players[Player_num];
  int number;
  if (me.num_markers < MAX_PLAYER_MARKERS) {
    number = me.num_markers++;
  } else {
    const int oldest = oldest_marker(ship->handle);
    // Every marker counted is gone (the level removed them): numbering starts again.
    number = oldest >= 0 ? Objects[oldest].id : 0;
    if (oldest >= 0) ObjDelete(oldest);
  }
  const int objnum =
      ObjCreate(OBJ_MARKER, static_cast<uint16_t>(number), ship->room, &ship->pos, &ship->orient, ship->handle);
  if (objnum < 0) {
    LOG_WARNING("Marker NOT created!");
    return;
  }
  LOG_DEBUG("Marker %d created!", number);
  const int entry = number + 2 * Player_num;
  if (entry >= 0 && entry < MAX_MARKER_MESSAGES)
    std::snprintf(Marker_messages[entry], MARKER_MESSAGE_LEN, "%s", message);
}
