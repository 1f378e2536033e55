// The gravity well: a lingering fireball object that, for its life, shakes the view, throws sparks
// and lightning and pulls every movable object within twice its radius towards its centre, harder
// as it ages; at its end it blows up with a blue blast ring, a concussive blast and sparks. The
// fireball control step runs its frame and its end. Its first frame inside the mine reseeds
// game_rand from the game time, so every machine and a demo draw the same wall bolts.
#include <algorithm>

#include "files/texture.h"
#include "common/game_time.h"
#include "objects/death_local.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/shockwave.h"
#include "objects/vis_effect.h"
#include "objects/viewer_shake.h"
#include "physics/fvi.h"
#include "physics/physics_sim.h"
#include "platform/gamerand.h"
#include "tables/weapon.h"
#include "render/polymodel.h"

namespace {

// Marks a well whose first frame (glow and lightning) has run; other objects use the bit as
// OF_CLIENT_CREATED.
constexpr uint32_t OF_WELL_STARTED = OF_CLIENT_CREATED;
// The physics steers an object with this flag towards its destination.
constexpr uint32_t PF_PULLED_TO_DESTINATION = 0x400000;
constexpr uint32_t WALL_BOLT_RAY_FLAGS = FVIQ_OBJECTS | FVIQ_ONLY_DOOR_LIT_OBJECTS;
constexpr float WELL_SHAKE = 25.0f;
constexpr float MAX_PULL = 500.0f;
// Wall bolts end at least this far from the centre, until five tries in a row failed.
constexpr float MIN_WALL_BOLT = 2.0f;
constexpr int MAX_WALL_BOLT_REJECTS = 5;

// Age 0 at birth to 1 at the end; a well without a life time is at its end.
float well_age(const object* well) {
  if (!(well->life_time > 0)) return 1.0f;
  return 1.0f - well->life_left / well->life_time;
}

// Strength of the per-frame bolts: 1.15 at birth, 1.0 at age 0.1, 0 from age 0.7667 on.
float well_strength(const object* well) {
  if (!(well->life_time > 0)) return 0.0f;
  return std::max(0.0f, 1.0f - ((well->life_time - well->life_left) / well->life_time - 0.1f) * 1.5f);
}

bool pulled(const object* o, const object* well) {
  if (o == well || (o->flags & OF_DEAD) || o->movement_type != MT_PHYSICS) return false;
  switch (o->type) {
    case OBJ_ROBOT:
    case OBJ_PLAYER:
    case OBJ_POWERUP:
    case OBJ_CLUTTER: return true;
    case OBJ_WEAPON: return o->id < MAX_WEAPONS && (Weapons[o->id].flags & WF_EXPLODES);
    case OBJ_BUILDING: return o->ai != nullptr;
    default: return false;
  }
}

// A bolt effect from the well for one frame.
vis_effect* frame_bolt(object* well, int* index) {
  const int v = VisEffectCreate(VIS_FIREBALL, FB_ELECTRIC_BOLT, well->room, &well->pos);
  if (index) *index = v;
  if (v < 0) return nullptr;
  vis_effect& e = Vis_effects[v];
  e.life_left = e.life_time = Frametime;
  return &e;
}

void first_frame(object* well, float radius, float viewer_distance) {
  vector& p = well->pos;
  const int glow = VisEffectCreate(VIS_FIREBALL, FB_SUN_FLARE, well->room, &p);
  if (glow >= 0) {
    vis_effect& e = Vis_effects[glow];
    e.size = radius * 0.25f;
    e.life_left = e.life_time = well->life_time;
    e.flags = VF_USES_LIFELEFT | VF_LINE;
  }
  if (DeathOnTerrain(well->room)) {
    if (!(viewer_distance > 5)) return;
    const int v = VisEffectCreate(VIS_FIREBALL, FB_LIGHTNING_BOLT, well->room, &p);
    if (v < 0) return;
    vis_effect& e = Vis_effects[v];
    e.life_left = e.life_time = well->life_time;
    e.end_pos = p + vector{0, 700, 0};
    e.velocity = {2.0f, 1.0f, 3.0f};  // passes, scroll period, texture length
    e.custom_handle = static_cast<int16_t>(FindTextureByName("ThickLineLightning"));
    e.width = 70;
    e.variant = 0;
    e.lighting_color = 0xB25F;
    e.flags = VF_USES_LIFELEFT | VF_LINE;
    e.size = 50.0f;
    return;
  }
  game_srand(static_cast<int>(Game_time * 100));
  int rejects = 0;
  for (int bolt = 0; bolt < 3; bolt++) {
    vector hit;
    for (;;) {
      vector dir;
      dir.x = static_cast<float>(game_rand() % 100 - 50) / 50.0f + 0.1f;
      dir.y = static_cast<float>(game_rand() % 100 - 50) / 50.0f;
      dir.z = static_cast<float>(game_rand() % 100 - 50) / 50.0f;
      vm_Normalize(&dir);
      const vector end = p + dir * 1000.0f;
      fvi_request req{};
      req.p0 = &p;
      req.p1 = &end;
      req.start_room = well->room;
      req.radius = 0;
      req.this_object = static_cast<int16_t>(OBJNUM(well));
      req.flags = WALL_BOLT_RAY_FLAGS;
      fvi_result res{};
      res.hit_point = end;
      fvi_FindIntersection(&req, &res);
      hit = res.hit_point;
      if (rejects < MAX_WALL_BOLT_REJECTS && vm_DistanceApprox(&hit, &p) < MIN_WALL_BOLT) {
        rejects++;
        continue;
      }
      // Once five tries in a row failed the test stays off for the rest of the bolts.
      if (rejects < MAX_WALL_BOLT_REJECTS) rejects = 0;
      break;
    }
    const int v = VisEffectCreate(VIS_FIREBALL, FB_LIGHTNING_BOLT, well->room, &p);
    if (v < 0) continue;
    vis_effect& e = Vis_effects[v];
    e.life_left = e.life_time = well->life_time;
    e.end_pos = hit;
    e.custom_handle = static_cast<int16_t>(FindTextureByName("ThickLineLightning"));
    e.width = 25;
    e.variant = 1;
    e.velocity = {2.0f, 1.0f, 0.5f};
    e.lighting_color = 0x325F;
    e.flags = VF_USES_LIFELEFT | VF_LINE | VF_FOLLOW_VIEWER;
    e.size = 50.0f;
  }
}

}  // namespace

int CreateGravityWell(vector* pos, int room, float radius, float life, uint32_t parent_handle) {
  const int objnum = CreateFireball(pos, FB_GRAVITY_WELL, room, 1);
  if (objnum < 0) return -1;
  object& well = Objects[objnum];
  well.type_state.fireball.fireball_image = Fireballs[FB_BLAST_RING_BLUE].image;
  well.parent = parent_handle;
  well.life_time = well.life_left = life;
  well.type_state.fireball.fireball_size = radius;
  well.size = 1.0f;
  return objnum;
}

void GravityWellDoFrame(object* well) {
  if (!well) return;
  const float radius = well->type_state.fireball.fireball_size;
  vector p = well->pos;
  SetShakeMagnitude(WELL_SHAKE);
  well->size = radius;
  const float t = well_age(well);
  const float w = well_strength(well);
  const float dv = Viewer_object ? vm_DistanceApprox(&Viewer_object->pos, &p) : 0.0f;
  CreateRandomSparks(3, &p, well->room, -1, 2.0f);

  if (!(well->flags & OF_WELL_STARTED)) {
    well->flags |= OF_WELL_STARTED;
    first_frame(well, radius, dv);
  }

  if (dv > 5) {
    for (int i = 0; i < 3; i++) {
      int index = -1;
      vis_effect* e = frame_bolt(well, &index);
      if (!e) continue;
      e->end_pos.x = p.x + static_cast<float>(game_rand() % 100 - 50) / 50.0f * w * radius;
      e->end_pos.y = p.y + static_cast<float>(game_rand() % 100 - 50) / 50.0f * w * radius;
      e->end_pos.z = p.z + static_cast<float>(game_rand() % 100 - 50) / 50.0f * w * radius;
      e->custom_handle = static_cast<int16_t>(index);
      e->velocity.x = 2.0f;   // jag amplitude
      e->velocity.y = 0.25f;  // points per unit of length
      e->flags = VF_USES_LIFELEFT;
      e->size = 100.0f;
    }
  }

  // A well without a radius reaches nothing.
  if (!(radius > 0)) return;
  const float reach = 2.0f * radius;
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object* o = &Objects[i];
    if (o->type == OBJ_NONE || !pulled(o, well)) continue;
    const float d = ObjSurfaceDistance(o, p);
    if (!(d <= reach)) continue;
    const float m = std::min(MAX_PULL, (1.0f - d / reach) * t * 30.0f);
    vector dir = o->pos - p;
    vm_NormalizeApprox(&dir);
    vector force = dir * -m;
    if (o->phys.mass > 1.0f) force = force * (o->phys.mass * 5.0f);
    if (!(o->type == OBJ_POWERUP && NetworkGame())) phys_apply_force(o, &force, -1);
    if (o != Viewer_object) {
      if (vis_effect* e = frame_bolt(well, nullptr)) {
        e->end_pos = o->pos;
        e->size = d;
        e->flags = VF_USES_LIFELEFT | VF_MOVING;
        e->velocity.x = 1.0f;
        e->velocity.y = 0.25f;
        e->custom_handle = static_cast<int16_t>(i);
      }
      if ((game_rand() & 7) == 0) {
        const float size = 2.0f + static_cast<float>(game_rand() & 1);
        const int count = game_rand() % 3;
        CreateRandomSparks(count, &o->pos, o->room, -1, size);
      }
    }
    o->phys.phys_flags |= PF_PULLED_TO_DESTINATION;
    o->phys.destination = p;
  }
}

void GravityWellEndBlast(object* well) {
  if (!well) return;
  const float radius = well->type_state.fireball.fireball_size;
  if (!(radius > 0)) return;
  vector p = well->pos;
  CreateBlastRing(&p, 1.5f, DeathOnTerrain(well->room) ? radius * 3.0f : radius, well->room, 1);
  if (Player_object) {
    const float d = vm_DistanceApprox(&p, &Player_object->pos);
    const float k = d <= radius ? 1.0f - d / radius : 0.0f;
    const bool outdoors = Viewer_object && DeathOnTerrain(Viewer_object->room);
    AddToShakeMagnitude(radius * k * (outdoors ? 5.0f : 2.0f));
  }
  well->impact_time = 0;
  well->impact_size = radius;
  well->impact_force = 2.0f * radius;
  well->impact_player_damage = 3.0f * radius;
  well->impact_generic_damage = 3.0f * radius;
  DoConcussiveForce(well, well->parent, NetworkGame() ? 0.2f : 1.0f);
  CreateRandomSparks(200, &p, well->room, -1, 2.0f + static_cast<float>(game_rand() & 1));
  const int v = VisEffectCreate(VIS_FIREBALL, FB_EXPLOSION_BLK_SHRK, well->room, &p);
  if (v >= 0) Vis_effects[v].size = radius;
}
