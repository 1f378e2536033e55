// Breaking windows. The shards are a fan of triangles from the hit point to the face's edges; an
// edge longer than 3 units is halved until the rest is at most 3 long, so big windows give more
// shards. A multiplayer server tells the clients and keeps the list joining clients receive.
#include "objects/glass.h"

#include "common/game_mode.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/collide.h"
#include "gamesound/hlsound.h"
#include "world/level_file.h"
#include "world/room.h"

namespace {

constexpr int SOUND_BREAKING_GLASS = 5;
constexpr int GLASS_SOUND_PRIORITY = 3;
constexpr float MAX_SHARD_EDGE = 3.0f;

struct fan_point {
  vector pos;
  float u, v;
};

fan_point face_point(const room& r, const face& f, int i) {
  return {r.verts[f.vert_indices[i]], f.uvls[i].u, f.uvls[i].v};
}

fan_point midpoint(const fan_point& a, const fan_point& b) {
  return {(a.pos + b.pos) * 0.5f, (a.u + b.u) * 0.5f, (a.v + b.v) * 0.5f};
}

// The room (or terrain cell with bit 31) the sound and the shards of an outside room go to.
int glass_room(int roomnum, const vector& hit) {
  if (!(Room_table[roomnum].flags & RF_EXTERNAL)) return roomnum;
  const float fx = hit.x / 16.0f;
  const float fz = hit.z / 16.0f;
  // Truncated toward zero, so a point just below 0 still lies over the first column or row.
  if (!(fx > -1.0f && fx < 256.0f && fz > -1.0f && fz < 256.0f)) return -1;
  const int x = static_cast<int>(fx);
  const int z = static_cast<int>(fz);
  return static_cast<int>(0x80000000u | static_cast<uint32_t>(x + z * 256));
}

// The portal of a room's window face and the matching portal of the other room, or false.
bool window_portals(int roomnum, int facenum, portal** here, portal** there) {
  if (roomnum < 0 || roomnum >= MAX_ROOMS || roomnum > Highest_room_index || !Room_table[roomnum].used) return false;
  room& r = Room_table[roomnum];
  if (facenum < 0 || facenum >= r.num_faces) return false;
  const face& f = r.faces[facenum];
  if (f.portal == FACE_NO_PORTAL || f.portal >= r.num_portals || !r.portals) return false;
  portal& p = r.portals[f.portal];
  const int other = p.connect_room;
  if (other < 0 || other >= MAX_ROOMS || !Room_table[other].used) return false;
  room& o = Room_table[other];
  if (p.connect_portal < 0 || p.connect_portal >= o.num_portals || !o.portals) return false;
  *here = &p;
  *there = &o.portals[p.connect_portal];
  return true;
}

void make_shard(const fan_point& prev, const fan_point& cur, const fan_point& hit, int roomnum, const face& f,
                const vector& dir) {
  vector pos = (prev.pos + cur.pos + hit.pos) * (1.0f / 3.0f);
  int n = ObjCreate(OBJ_SHARD, 0, roomnum, &pos, nullptr, OBJECT_HANDLE_NONE);
  if (n < 0) return;
  object& s = Objects[n];
  const fan_point* corners[3] = {&prev, &cur, &hit};
  for (int i = 0; i < 3; i++) {
    s.type_state.shard.shard_points[i] = corners[i]->pos - pos;
    s.type_state.shard.shard_u[i] = corners[i]->u;
    s.type_state.shard.shard_v[i] = corners[i]->v;
  }
  s.type_state.shard.shard_normal = f.normal;
  s.type_state.shard.shard_tmap = f.texture;
  s.phys.velocity = dir * static_cast<float>((n % 3) * 100 + 50);
  s.phys.rotvel = vector{static_cast<float>((n % 5) * 25000), static_cast<float>((n % 2) * 25000),
                         static_cast<float>((n % 3) * 25000)};
}

}  // namespace

void BreakGlassFace(int roomnum, int facenum, const vector* hit_point, const vector* direction) {
  portal* here = nullptr;
  portal* there = nullptr;
  if (!window_portals(roomnum, facenum, &here, &there) || !(here->flags & PF_FACE_DRAWN)) return;
  room& r = Room_table[roomnum];
  const face& f = r.faces[facenum];
  vector hit;
  if (hit_point) {
    hit = *hit_point;
  } else {
    CalcRoomFaceCenter(&hit, &r, facenum);
  }
  vector dir = direction ? *direction : f.normal * -1.0f;
  const int shard_room = glass_room(roomnum, hit);
  if (Sound_system.IsRunning()) {
    matrix orient;
    vm_SetIdentity(&orient);
    vector velocity{0, 0, 0};
    sound_placement place{&hit, &orient, &velocity, shard_room};
    const int sound = Level_glass_break_sound != -1 ? Level_glass_break_sound : SOUND_BREAKING_GLASS;
    Sound_system.Play3dSound(sound, &place, nullptr, GLASS_SOUND_PRIORITY, 1.0f);
  }
  here->flags &= ~PF_FACE_DRAWN;
  there->flags &= ~PF_FACE_DRAWN;
  fan_point centre{hit, 0, 0};
  ComputeFacePointUV(&centre.u, &centre.v, &hit, roomnum, facenum);
  vm_NormalizeApprox(&dir);
  fan_point prev = face_point(r, f, f.num_verts - 1);
  for (int i = 0; i < f.num_verts;) {
    fan_point cur = face_point(r, f, i);
    if (vm_DistanceApprox(&prev.pos, &cur.pos) > MAX_SHARD_EDGE) {
      cur = midpoint(prev, cur);
    } else {
      i++;
    }
    make_shard(prev, cur, centre, shard_room, f, dir);
    prev = cur;
  }
  if (NetworkServer()) {
    MultiSendBreakGlass(roomnum, facenum);
    if (Num_broken_glass < MAX_BROKEN_GLASS) {
      Broken_glass_rooms[Num_broken_glass] = static_cast<uint16_t>(roomnum);
      Broken_glass_faces[Num_broken_glass] = static_cast<uint16_t>(facenum);
      Num_broken_glass++;
    }
  }
}
