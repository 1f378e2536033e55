// Blast rings: the expanding rings of big explosions, fireball objects drawn by the fireball code.
// An orange ring lies flat or turns blue; a second, blue ring may stand upright or face the viewer.
// A ring the viewer can see flashes the screen white. The draws of game_rand follow the order below
// (demos and network clients replay explosions from a pinned seed).
#include <cstring>

#include "objects/game_events.h"
#include "objects/death_explosion.h"
#include "objects/death_local.h"
#include "objects/effect_calls.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "platform/gamerand.h"
#include "platform/log.h"

namespace {

constexpr uint32_t FLASH_RAY_FLAGS = FVIQ_NO_END_ROOM;

bool ring_slot(int ring) { return ring >= 0 && ring < MAX_OBJECTS && Objects[ring].type == OBJ_FIREBALL; }

}  // namespace

int CreateBlastRing(vector* pos, float life, float size, int room, int force_blue) {
  if (!pos || !Viewer_object) return -1;
  fvi_request req{};
  req.p0 = &Viewer_object->pos;
  req.p1 = pos;
  req.start_room = Viewer_object->room;
  req.radius = 0.01f;
  req.this_object = -1;
  req.flags = FLASH_RAY_FLAGS;
  fvi_result res{};
  if (fvi_FindIntersection(&req, &res) == HK_NONE) {
    const screen_flash white{1.0f, 1.0f, 1.0f, 0.8f};
    CreateNewEvent(RENDER_EVENT, 0, 0, &white, sizeof white, DoScreenFlashEvent);
  }
  const int objnum = ObjCreate(OBJ_FIREBALL, FB_BLAST_RING_ORANGE, room, pos, nullptr, OBJECT_HANDLE_NONE);
  if (objnum < 0) {
    LOG_WARNING("Couldn't create blast object!");
    return -1;
  }
  object& ring = Objects[objnum];
  ring.size = size;
  ring.flags |= OF_USES_LIFELEFT;
  ring.life_left = ring.life_time = life;
  ring.type_state.fireball.fireball_size = size;
  ring.type_state.fireball.fireball_image = Fireballs[FB_BLAST_RING_ORANGE].image;

  if (game_rand() & 1) {
    matrix flat;
    vm_SetIdentity(&flat);
    ObjSetOrient(&ring, &flat);
    const bool second = game_rand() % 3 == 0;
    if (second || force_blue) CreateBlueBlastRing(pos, FB_BLAST_RING_ORANGE, life, size, room, -1, force_blue);
  } else {
    CreateBlueBlastRing(pos, FB_BLAST_RING_ORANGE, life, size, room, objnum, force_blue);
  }
  return objnum;
}

void CreateBlueBlastRing(vector* pos, int id, float life, float size, int room, int ring, int flat) {
  if (!pos || !Viewer_object) return;
  if (ring == -1) {
    ring = ObjCreate(OBJ_FIREBALL, static_cast<uint16_t>(id), room, pos, nullptr, OBJECT_HANDLE_NONE);
    if (ring < 0) {
      LOG_WARNING("Couldn't create blast object!");
      return;
    }
    Objects[ring].size = 1.0f;
    Objects[ring].flags |= OF_USES_LIFELEFT;
    Objects[ring].type_state.fireball.fireball_size = size;
  } else if (!ring_slot(ring)) {
    return;
  }
  object& obj = Objects[ring];
  // The life comes first: a ring facing a viewer who stands at its centre keeps its orientation
  // but must still end.
  obj.life_left = obj.life_time = life * 0.5f;
  matrix orient;
  const bool odd = game_rand() & 1;
  if (odd || flat) {
    orient.rvec = {1, 0, 0};
    orient.uvec = {0, 0, -1};
    orient.fvec = {0, 1, 0};
  } else {
    vector to_viewer = Viewer_object->pos - obj.pos;
    if (vm_NormalizeApprox(&to_viewer) < 0.5f) return;
    vm_MatrixFromForward(&orient, &to_viewer);
  }
  ObjSetOrient(&obj, &orient);
  obj.type_state.fireball.fireball_image = Fireballs[FB_BLAST_RING_BLUE].image;
}

void CreateBlastRingAtObject(object* obj) {
  if (!obj) return;
  CreateBlastRing(&obj->pos, 1.5f, DeathOnTerrain(obj->room) ? obj->size * 3.0f : obj->size, obj->room, 0);
}

void BlastRingEvent(int, void* data) {
  if (!data) return;
  blast_ring_info info;
  memcpy(&info, data, sizeof info);
  CreateBlastRing(&info.pos, 1.5f, DeathOnTerrain(info.room) ? info.size * 3.0f : info.size, info.room, 0);
}
