// The fog set-up of a fog room: where the fog starts for the eye of the current world view. The
// fog pass and the model drawer read it for the room's faces and for the objects standing in it.
#include "common/game_detail.h"
#include "view/render_mine.h"
#include "view/render_mine_local.h"
#include "world/room.h"

room_fog_state Room_fog{FOG_NONE, -1, {0, 0, 1}, {0, 0, 0}, 0, 0};

void SetupRoomFog(int roomnum, const vector* eye, const matrix* orient, int viewer_room) {
  if (!RoomInUse(roomnum) || !(Room_table[roomnum].flags & RF_FOG)) return;
  Room_fog.roomnum = roomnum;
  Room_fog.mode = FOG_NONE;
  if (!Detail_settings.fog) return;
  if (roomnum == viewer_room) {
    // The eye is inside: the fog grows with view depth.
    Room_fog.mode = FOG_FROM_EYE;
    Room_fog.plane_normal = orient->fvec;
    Room_fog.plane_point = *eye;
    Room_fog.plane_const = -(orient->fvec * *eye);
    Room_fog.eye_distance = 0;
    return;
  }
  // Seen from another room: the fog starts at the nearest portal face the walk entered it through.
  for (int i = 0; i < Num_fogged_rooms && i < MAX_FOGGED_ROOMS; i++) {
    const fogged_room& fr = Fogged_rooms[i];
    if (fr.roomnum != roomnum) continue;
    const room& rp = Room_table[roomnum];
    const face* fp = RoomFace(roomnum, fr.facenum);
    if (!fp || fp->num_verts == 0 || fp->vert_indices[0] < 0 || fp->vert_indices[0] >= rp.num_verts) return;
    Room_fog.mode = FOG_FROM_PORTAL;
    Room_fog.plane_normal = fp->normal;
    Room_fog.plane_point = rp.verts[fp->vert_indices[0]];
    Room_fog.plane_const = -(fp->normal * Room_fog.plane_point);
    Room_fog.eye_distance = fp->normal * *eye + Room_fog.plane_const;
    return;
  }
}
