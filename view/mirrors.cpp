// Mirror face lists built after a level is read.
#include "view/mirrors.h"

#include "platform/log.h"
#include "platform/mem.h"
#include "world/room.h"

void ConsolidateMineMirrors() {
  LOG_DEBUG("Consolidating mine mirrors!");
  for (int i = 0; i <= Highest_room_index && i < MAX_ROOMS; i++) {
    room* rp = &Room_table[i];
    if (!rp->used) continue;
    if (rp->mirror_faces) {
      mem_Free(rp->mirror_faces);
      rp->mirror_faces = nullptr;
    }
    rp->num_mirror_faces = 0;
    if (rp->mirror_face < 0) continue;
    if (rp->num_faces == 0) {
      rp->mirror_face = 0;
      continue;
    }
    if (rp->mirror_face >= rp->num_faces) continue;  // not mirrored
    int texture = rp->faces[rp->mirror_face].texture;
    int count = 0;
    for (int f = 0; f < rp->num_faces; f++) count += rp->faces[f].texture == texture;
    if (count > 255) count = 255;  // the count is a byte; faces past it are not drawn as mirror
    rp->mirror_faces = static_cast<int16_t*>(mem_Alloc(count * static_cast<int>(sizeof(int16_t))));
    if (!rp->mirror_faces) continue;
    for (int f = 0; f < rp->num_faces && rp->num_mirror_faces < count; f++)
      if (rp->faces[f].texture == texture) rp->mirror_faces[rp->num_mirror_faces++] = static_cast<int16_t>(f);
  }
}

bool In_mirror_view = false;
int Mirror_room = -1;
int16_t Mirror_rooms[MAX_ROOMS];
int Num_mirror_rooms = 0;

void RenderMirrors() {}
