// Firing a weapon from an object's gun: the gun point, the AI's scatter, the shot's creation with
// its speed and thrust, the instant hit of beams, and the related-objects test.
#include "player/weapon_fire.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "ai/ai_record.h"
#include "files/texture.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "physics/fvi.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/weapon.h"
#include "player/weapon_calls.h"
#include "render/polymodel.h"
#include "savegame/demo.h"
#include "services/game_module.h"
#include "gamesound/hlsound.h"
#include "world/doorway.h"

// Indexed by difficulty level and applied by speed_factor to shots that belong to neither a live
// player nor an AI on the player's team. A weapon speed of 100 gives 50 at level 0, 100 at level 2
// and 140 at level 4.
const float Robot_shot_speed_scale[NUM_DIFFICULTY_LEVELS] = {0.5f, 0.75f, 1.0f, 1.2f, 1.4f};
// Lowest scatter, as a share of the angle scale in WeaponAISpread. From level 2 up it is zero, so
// a robot whose own spread is zero then fires exactly along its aim.
const float Robot_min_spread_factor[NUM_DIFFICULTY_LEVELS] = {0.3f, 0.15f, 0.0f, 0.0f, 0.0f};
// Used outside network games. WeaponDifficultyLevel clamps it before it serves as an index, so
// read it through that function.
uint8_t Game_difficulty = 2;

namespace {

// Shot physics flags the movement records do not name: the shot adds its parent's velocity, it is
// a guided missile, and two shots of one parent may hit each other.
constexpr uint32_t SHOT_INHERITS_VELOCITY = 0x400;
constexpr uint32_t SHOT_GUIDED = 0x100000;
constexpr uint32_t SHOT_HITS_SIBLINGS = 0x4000;
// Game-module events of a shot and of a beam's shield drain.
constexpr int EVT_GAMEWEAPONFIRED = 0x620;
constexpr int EVT_GAMEOBJCHANGESHIELDS = 0x510;
// Visual effects of a shot.
constexpr int VIS_MUZZLE_FLASH = 20;
constexpr int VIS_SMOKE_PUFF = 7;
constexpr int VIS_MASS_DRIVER_TRAIL = 48;
constexpr int VIS_BOSS_TRAIL = 52;
// Walks up parent and attach chains stop after this many steps, so a damaged chain cannot hang.
constexpr int MAX_CHAIN_STEPS = 1500;
// A beam's reach and auto-target cone.
constexpr float BEAM_REACH = 50.0f;
// The cosine of about 37 degrees, so a target must lie within roughly that angle of the beam's
// forward vector.
constexpr float BEAM_TARGET_DOT = 0.8f;
// Small-view flags and zoom of the missile camera.
constexpr int MISSILE_VIEW_FLAGS = 3;
constexpr float MISSILE_VIEW_ZOOM = 0.726f;

// The range is tested before the slot is read, so a negative or too large number never indexes
// Objects.
bool valid_objnum(int n) { return n >= 0 && n < MAX_OBJECTS && Objects[n].type != OBJ_NONE; }

uint32_t team_of(const object* obj) { return obj->ai ? (obj->ai->flags & AIF_TEAM_MASK) : 0; }

// The object's position and forward vector: the fallback of every gun query.
void centre_and_forward(vector* pos, vector* dir, const object* obj) {
  if (pos) *pos = obj->pos;
  if (dir) *dir = obj->orient.fvec;
}

// Gives 0 for an object without a polygon model, a model that can't be found, missing gun slots or
// a negative count. FireWeaponFromObject then finds no gun number in range and fires from the
// centre.
int model_gun_count(const object* obj) {
  if (!(obj->flags & OF_POLYGON_OBJECT)) return 0;
  const poly_model* pm = GetPolymodelPointer(obj->model_num);
  return pm && pm->gun_slots ? std::max(pm->n_guns, 0) : 0;
}

// The top object of an attach chain (the object itself when it is not attached).
object* top_attach_parent(object* obj) {
  if (!(obj->flags & OF_ATTACHED)) return obj;
  object* top = ObjGet(obj->attach_ultimate_parent);
  // When the handle no longer resolves, the object stands as its own top, so callers get a usable
  // object.
  return top ? top : obj;
}

// Whether a and b hang in the same attach tree (one the top of the other, or a shared top).
bool attach_related(object* a, object* b) {
  object* at = (a->flags & OF_ATTACHED) ? ObjGet(a->attach_ultimate_parent) : nullptr;
  object* bt = (b->flags & OF_ATTACHED) ? ObjGet(b->attach_ultimate_parent) : nullptr;
  // The null tests matter: without the one before the last comparison, two unattached objects
  // would both give null and count as related.
  return (at && at == b) || (bt && bt == a) || (at && at == bt);
}

bool is_weapon(const object* obj) { return obj->type == OBJ_WEAPON; }

// An object's physics flags; none while its movement record is a link or a shockwave's hit mask.
uint32_t phys_flags_of(const object* obj) {
  return obj->movement_type == MT_OBJ_LINKED || obj->movement_type == MT_SHOCKWAVE ? 0 : obj->phys.phys_flags;
}

// The rules that hold for a weapon a against another object b.
bool weapon_related_to(object* a, object* b) {
  if (!is_weapon(a)) return false;
  // Once a persistent shot has hit b, the two stay related until the shot's last hit names another
  // object, so it can pass through b without hitting it again straight away.
  if (a->movement_type == MT_PHYSICS && (a->phys.phys_flags & PF_PERSISTENT) &&
      ObjGet(a->type_state.weapon.weapon_last_hit) == b)
    return true;
  // This flag shields the whole attach tree of the parent as well as the parent itself, so a shot
  // does not strike a turret or part hung on its own shooter.
  if (phys_flags_of(a) & PF_NO_PARENT_COLLIDE) {
    object* parent = ObjGet(a->parent);
    if (parent == b || (parent && attach_related(parent, b))) return true;
  }
  return false;
}

bool door_fully_open(object* door_obj) {
  const doorway* dw = GetDoorwayByHandle(door_obj->handle);
  // Fully open means a position of 1.0 or more. A door object without a doorway record counts as
  // not open.
  return dw && dw->position >= 1.0f;
}

bool pair_is(const object* a, const object* b, uint8_t ta, uint8_t tb) {
  return (a->type == ta && b->type == tb) || (a->type == tb && b->type == ta);
}

// Stays -1 while no mass driver is known. Weapon numbers are checked to be at least 0 before they
// are compared with it, so -1 matches no shot.
int mass_driver_weapon = -1;
int cloak_ring_texture = -1;
bool names_looked_up = false;

// The mass driver's number and the trail's texture, looked up on the first mass driver shot and
// again whenever the kept number no longer names the mass driver (tables loaded later, or moved
// records). A shot of any other weapon needs neither, so it skips the search of the whole table.
void look_up_names(int fired) {
  const bool kept = mass_driver_weapon >= 0 && Weapons[mass_driver_weapon].used &&
                    strcasecmp(Weapons[mass_driver_weapon].name, "Mass Driver") == 0;
  if (names_looked_up && kept) return;
  const char first = Weapons[fired].name[0];
  // The first letter is compared before the whole name, which keeps the cost for nearly all other
  // weapons to one character test.
  if ((first != 'M' && first != 'm') || strcasecmp(Weapons[fired].name, "Mass Driver") != 0) {
    mass_driver_weapon = -1;  // the stale number may now name the weapon being fired
    return;
  }
  names_looked_up = true;
  mass_driver_weapon = FindWeaponName("Mass Driver");
  cloak_ring_texture = FindTextureByName("CloakRing.tga1");
}

void muzzle_flash(object* obj, const vector& pos, const vector& dir) {
  weapon_vis_effect fx{};
  fx.id = VIS_MUZZLE_FLASH;
  fx.room = obj->room;
  // The flash sits ahead of the gun point along the shot: one unit for the local player's object,
  // half a unit for others.
  fx.pos = pos + dir * (obj == Player_object ? 1.0f : 0.5f);
  fx.velocity = obj->movement_type == MT_PHYSICS ? obj->phys.velocity : vector{0, 0, 0};
  fx.life = 0.08f;
  fx.size = 1.0f;
  fx.image = -1;
  // The smoke puff reuses the same record with a few fields changed, and is skipped when the flash
  // could not be made. It keeps the flash's position, size and image, and gains 10 units of upward
  // speed.
  if (!WeaponCreateVisEffect(&fx)) return;
  fx.id = VIS_SMOKE_PUFF;
  fx.velocity.y += 10.0f;
  fx.life = 0.3f;
  WeaponCreateVisEffect(&fx);
}

// Casts its own ray of 5000 units from the gun to find where the trail ends. It does not use the
// shot object, which is why WeaponFireEffects can call it without creating a shot.
void mass_driver_trail(object* obj, const vector& pos, const vector& dir) {
  const vector far = pos + dir * 5000.0f;
  fvi_request req{};
  req.p0 = &pos;
  req.p1 = &far;
  req.start_room = obj->room;
  req.this_object = -1;
  req.flags = FVIQ_OBJECTS | FVIQ_SKIP_POWERUPS | FVIQ_SKIP_TRANSIENTS;
  fvi_result res{};
  fvi_FindIntersection(&req, &res);
  // The id is checked against MAX_OBJECT_IDS before it indexes Object_info. The match picks both
  // the trail effect and its colour below.
  const bool boss = obj->type == OBJ_BUILDING && obj->id < MAX_OBJECT_IDS &&
                    strcasecmp(Object_info[obj->id].name, "FinalbossLITTLETIT") == 0;
  weapon_vis_effect fx{};
  fx.id = boss ? VIS_BOSS_TRAIL : VIS_MASS_DRIVER_TRAIL;
  fx.room = obj->room;
  fx.pos = pos;
  fx.end = res.hit_point;
  fx.has_end = true;
  fx.life = 1.5f;
  // The length is measured from the object's centre, while the trail itself starts at the gun
  // point, so the two differ slightly.
  fx.size = vm_DistanceApprox(&obj->pos, &res.hit_point);
  fx.image = cloak_ring_texture;
  fx.color = boss ? 0x7821 : 0x3195;
  fx.flags = 0x120;
  WeaponCreateVisEffect(&fx);
}

void missile_camera(object* obj, object* shot, int weapon) {
  if (obj != Player_object || !WeaponMissileViewReserved() || !(Weapons[weapon].flags & WF_MISSILE_VIEW)) return;
  const object* shown = ObjGet(WeaponMissileViewObject());
  // A view that still shows a live weapon is kept, so a second missile fired meanwhile does not
  // take the camera over.
  if (shown && shown->type == OBJ_WEAPON && !(shown->flags & OF_DEAD)) return;
  WeaponCreateSmallView(-1, shot->handle, MISSILE_VIEW_FLAGS, MISSILE_VIEW_ZOOM, -1);
}

// The distance from a beam to a candidate target, less its size (at least 0).
float beam_target_distance(const object* shot, const object* cand) {
  float d;
  // Polygon objects are measured from the turned centre of their model with the model's radius.
  // Weapons, powerups and debris use their position and size even when they have a model.
  if ((cand->flags & OF_POLYGON_OBJECT) && cand->type != OBJ_WEAPON && cand->type != OBJ_POWERUP &&
      cand->type != OBJ_DEBRIS) {
    const poly_model* pm = GetPolymodelPointer(cand->model_num);
    const float rad = pm ? pm->rad : cand->size;
    const vector centre = cand->pos + cand->model_center_rot;
    d = vm_DistanceApprox(&centre, &shot->pos) - rad;
  } else {
    d = vm_DistanceApprox(&cand->pos, &shot->pos) - cand->size;
  }
  // A beam that starts inside the target's radius would give a negative distance: 12 units away
  // with a radius of 15 gives -3, returned as 0.
  return std::max(d, 0.0f);
}

// Walks the object table and keeps the nearest candidate, measured to its surface, that lies in
// the beam's cone and within its reach. Returns null when there is none, and beam_hit then casts a
// plain ray.
object* beam_auto_target(object* shot) {
  object* best = nullptr;
  float best_dist = BEAM_REACH;
  const int shot_num = OBJNUM(shot);
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object* c = &Objects[i];
    if (c->type == OBJ_NONE || c->render_type == RT_NONE || i == shot_num || (c->flags & OF_DEAD)) continue;
    const bool kind = c->type == OBJ_ROBOT || c->type == OBJ_PLAYER || (c->type == OBJ_BUILDING && c->ai);
    // Buildings qualify only when they have an AI record. Robots with id 0 or 2 are never chosen.
    if (!kind || (c->type == OBJ_ROBOT && (c->id == 0 || c->id == 2))) continue;
    if (ObjectsAreRelated(shot_num, i)) continue;
    vector to = c->pos - shot->pos;
    const float len = vm_LengthApprox(&to);
    // Guards the division below: a candidate exactly at the shot's position has no direction.
    // Written this way, the test rejects a NaN length too.
    if (!(len > 0)) continue;
    to /= len;
    if (to * shot->orient.fvec < BEAM_TARGET_DOT) continue;
    const float d = beam_target_distance(shot, c);
    if (d > BEAM_REACH) continue;
    // The comparison includes equality, so a target exactly at the 50 unit limit can be chosen,
    // and of two equally near targets the one later in the table wins.
    if (d <= best_dist) {
      best_dist = d;
      best = c;
    }
  }
  return best;
}

// Returns a tenth of the shields the target lost to the shooter, never lifting it above 100. A
// target falling from 80 to 50 yields 3, but a shooter at 98 gets just 2. No loss, a missing or
// dead shooter, or one already at 100 gives nothing.
void drain_shields(object* shot, float before, float after) {
  object* shooter = ObjGet(shot->parent);
  if (!shooter || (shooter->flags & OF_DEAD) || !(shooter->shields < 100.0f)) return;
  float gain = 0.1f * (before - after);
  if (!(gain > 0)) return;
  gain = std::min(gain, 100.0f - shooter->shields);
  if (!NetworkGame()) {
    shooter->shields += gain;
    return;
  }
  // In a network game only the server changes the shields, and it then tells the game module the
  // amount gained.
  if (!NetworkServer()) return;
  shooter->shields += gain;
  DLLInfo.subject_handle = static_cast<int32_t>(shooter->handle);
  DLLInfo.other_handle = -1;
  DLLInfo.float_value = gain;
  CallGameDLL(EVT_GAMEOBJCHANGESHIELDS, &DLLInfo);
}

// Settles a beam's hit at once, while the shot is being created. A homing beam strikes its
// automatic target directly; otherwise a ray of BEAM_REACH units looks for a wall or object. The
// shot is moved to the point of impact for the collision call and then put back.
void beam_hit(object* shot) {
  const vector home = shot->pos;
  object* target = (shot->phys.phys_flags & PF_HOMING) ? beam_auto_target(shot) : nullptr;
  if (target) {
    if (target != Viewer_object && target->effects) {
      target->effects->flags |= EF_DEFORM;
      target->effects->deform_time = 1.0f;
      target->effects->deform_amount = 0.03f;
    }
    shot->type_state.weapon.weapon_track_handle = target->handle;
    // The shields are read before the collision because drain_shields works from the difference
    // the collision makes.
    const float before = target->shields;
    shot->pos = target->pos;
    const vector up{0, 1, 0};
    WeaponCollideObjects(shot, target, &target->pos, &up);
    shot->pos = home;
    drain_shields(shot, before, target->shields);
    return;
  }
  // Clears the tracked target, so the beam does not keep a handle when this branch finds its own
  // hit by ray.
  shot->type_state.weapon.weapon_track_handle = OBJECT_HANDLE_NONE;
  const vector far = shot->pos + shot->orient.fvec * BEAM_REACH;
  fvi_request req{};
  req.p0 = &shot->pos;
  req.p1 = &far;
  req.start_room = shot->room;
  req.radius = 0.0001f;
  req.this_object = static_cast<int16_t>(OBJNUM(shot));
  req.flags = FVIQ_OBJECTS | FVIQ_SKIP_POWERUPS | FVIQ_SKIP_TRANSIENTS;
  fvi_result res{};
  const int kind = fvi_FindIntersection(&req, &res);
  if (kind == HK_FACE || kind == HK_TERRAIN) {
    shot->pos = res.hit_point;
    WeaponCollideWall(shot, res.hit_room[0], res.hit_face[0], &res.hit_point, &res.hit_normal[0]);
  } else if ((kind == HK_OBJECT || kind == HK_MODEL_FACE) && valid_objnum(res.hit_object[0])) {
    object* hit = &Objects[res.hit_object[0]];
    // The type is checked against the table's size before it is used as an index. A pair marked
    // CR_NONE has no collision, so the beam has no effect on that object.
    if (hit->type < COLLISION_TYPES && Collision_table[shot->type][hit->type] != CR_NONE) {
      shot->pos = res.hit_point;
      WeaponCollideObjects(shot, hit, &res.face_point[0], &res.hit_normal[0]);
    }
  }
  // The collision handlers may mark the shot dead. The mark is removed because the shot must live
  // on until DrawBeamWeapon has drawn it and ended its life.
  shot->flags &= ~OF_DEAD;
  shot->pos = home;
}

// The shot's final parent: the shooter, or its top attach parent, with weapon parents replaced by
// their own parents.
object* final_parent(object* parent) {
  object* p = top_attach_parent(parent);
  // A bomblet released by a missile is credited to the ship that fired the missile. The walk stops
  // at the first parent that is not a live weapon, or at the last weapon whose own parent can't be
  // found.
  for (int steps = 0; p && p->type == OBJ_WEAPON && !(p->flags & OF_DEAD) && steps < MAX_CHAIN_STEPS; steps++) {
    object* up = ObjGet(p->parent);
    if (!up) break;
    p = up;
  }
  return p;
}

// Live players and AI objects on the player's team fire at full speed; everything else, a dead
// player included, uses the difficulty scale.
float speed_factor(const object* parent) {
  if (parent->type == OBJ_PLAYER && !(parent->flags & OF_DEAD)) return 1.0f;
  if (parent->control_type == CT_AI && team_of(parent) == AIF_TEAM_PLAYER) return 1.0f;
  return Robot_shot_speed_scale[WeaponDifficultyLevel()];
}

// Stores the wall a straight-flying shot will reach within its life, so that its flight tests only
// objects each frame.
void store_wall_impact(object* shot) {
  // The ray covers the whole flight: a speed of 200 with 3 seconds of life tests 600 units. This
  // holds only while the velocity stays constant, which the caller checks.
  const vector end = shot->pos + shot->phys.velocity * shot->life_left;
  fvi_request req{};
  req.p0 = &shot->pos;
  req.p1 = &end;
  req.start_room = shot->room;
  req.radius = shot->size;
  req.this_object = static_cast<int16_t>(OBJNUM(shot));
  fvi_result res{};
  const int kind = fvi_FindIntersection(&req, &res);
  auto& w = shot->type_state.weapon;
  // State 1 records that no wall lies within the shot's life, and state 2 that weapon_impact holds
  // the wall. In state 1 the impact fields are not filled in.
  if (kind == HK_NONE || kind == HK_OUTSIDE_TERRAIN) {
    w.weapon_state = 1;
    return;
  }
  w.weapon_impact.stop_pos = res.hit_point;
  w.weapon_impact.hit_pnt = res.face_point[0];
  w.weapon_impact.hit_wallnorm = res.hit_normal[0];
  w.weapon_impact.stop_room = res.end_room;
  w.weapon_impact.hit_room = res.hit_room[0];
  w.weapon_impact.hit_face = static_cast<int16_t>(res.hit_face[0]);
  w.weapon_state = 2;
}

}  // namespace

// Splits the shooter's velocity along its own axes and keeps all of the forward part, a tenth of
// the sideways and vertical parts, and nothing of a backward part. Moving 40 forward and 20 right
// adds 40 and 2; backing away at 40 does not slow the shot.
vector WeaponInheritedVelocity(const object* shooter) {
  const vector v = shooter->movement_type == MT_PHYSICS || shooter->movement_type == MT_WALKING ? shooter->phys.velocity
                                                                                                : vector{0, 0, 0};
  const matrix& po = shooter->orient;
  const float ahead = po.fvec * v;
  vector out = po.rvec * (0.1f * (po.rvec * v)) + po.uvec * (0.1f * (po.uvec * v));
  if (ahead > 0) out += po.fvec * ahead;
  return out;
}

int WeaponDifficultyLevel() {
  const int level = NetworkGame() ? Netgame.difficulty : Game_difficulty;
  // The clamp keeps the result valid as an index into the difficulty tables, whatever the settings
  // hold.
  return std::clamp(level, 0, NUM_DIFFICULTY_LEVELS - 1);
}

// Turns a spread setting into a width in angle units, which FireWeaponFromObject centres on zero.
// A setting of 0.5 gives 8384 at level 2 but 2500 at the highest level. At level 0 a setting of 0
// still gives 5030, unless the shooter is on the player's team.
int WeaponAISpread(float fire_spread, int difficulty, bool player_team) {
  difficulty = std::clamp(difficulty, 0, NUM_DIFFICULTY_LEVELS - 1);
  const float scale = difficulty == NUM_DIFFICULTY_LEVELS - 1 ? 5000.0f : 16768.0f;
  const float floor_factor = Robot_min_spread_factor[difficulty];
  if (fire_spread == 0 && floor_factor == 0) return 0;
  // Page values are outside data: the product is kept inside the 16-bit range before it is cut.
  float raw = fire_spread * scale;
  // NaN is handled first because clamp would pass it through, and converting it to an integer is
  // undefined.
  raw = std::isnan(raw) ? 0.0f : std::clamp(raw, -32768.0f, 32767.0f);
  int spread = static_cast<int16_t>(raw);
  if (!player_team) spread = std::max(spread, static_cast<int>(scale * floor_factor));
  // Can be negative for a negative setting on the player's team, so callers must test for a value
  // above zero before using it as a divisor.
  return spread;
}

// Returns true when the real gun point was found. On false the outputs hold the object's centre
// and forward vector, except for a null object, which leaves them untouched. Either output pointer
// may be null.
bool WeaponCalcGun(vector* pos, vector* dir, object* obj, int gun) {
  if (!obj) return false;
  if (!(obj->flags & OF_POLYGON_OBJECT)) {
    centre_and_forward(pos, dir, obj);
    return false;
  }
  poly_model* pm = GetPolymodelPointer(obj->model_num);
  if (!pm || pm->n_guns <= 0 || !pm->gun_slots) {
    LOG_WARNING("WARNING: Object with no weapons is firing.");
    centre_and_forward(pos, dir, obj);
    return false;
  }
  float times[MAX_SUBOBJECTS] = {};
  const object_model_fields fields = ObjGetModelFields(obj);
  ComputeObjectSubmodelTimes(&fields, times);
  // Writes this object's current pose into the model's submodels. It must run before the walk
  // below, which reads those angles and offsets; otherwise the gun would follow whatever pose was
  // set last.
  SetModelAnglesAndPositions(pm, times, 0xFFFFFFFFu);
  if (gun < 0 || gun >= pm->n_guns) {
    LOG_WARNING("WARNING: Bashing gun num %d to 0.", gun);
    centre_and_forward(pos, dir, obj);
    return false;
  }
  const model_gun_point& gp = pm->gun_slots[gun];
  vector p = gp.pnt, n = gp.norm;
  int s = gp.parent;
  // Carries the gun from its submodel's space up through each parent to the model's space. The
  // point is turned before the offset is added, while the normal is only turned. The step limit
  // ends the walk if the parent links form a loop.
  for (int steps = 0; s >= 0 && s < pm->n_models && steps <= pm->n_models; steps++) {
    const poly_submodel& sm = pm->submodel[s];
    // A submodel at rest turns nothing; most guns sit on such submodels.
    if (sm.angs.p != 0 || sm.angs.h != 0 || sm.angs.b != 0) {
      matrix m;
      vm_MatrixFromAngles(&m, sm.angs.p, sm.angs.h, sm.angs.b);
      p = m.rvec * p.x + m.uvec * p.y + m.fvec * p.z;
      n = m.rvec * n.x + m.uvec * n.y + m.fvec * n.z;
    }
    p += sm.offset + sm.mod_pos;
    s = sm.parent;
  }
  const matrix& o = obj->orient;
  // Last step, from model to world space. With a submodel at rest and offset (1,0,0), a gun at
  // (0,0,2) becomes (1,0,2); an unturned object at (10,0,0) then puts it at (11,0,2).
  if (pos) *pos = o.rvec * p.x + o.uvec * p.y + o.fvec * p.z + obj->pos;
  if (dir) *dir = o.rvec * n.x + o.uvec * n.y + o.fvec * n.z;
  return true;
}

// Shows the flash and trail of a shot without creating one, for a gun point and direction the
// caller already has. FireWeaponFromObject makes the same effects itself, so calling both for one
// shot would double them.
void WeaponFireEffects(object* obj, int weapon_num, const vector* pos, const vector* dir) {
  if (!obj || !pos || !dir || weapon_num < 0 || weapon_num >= MAX_WEAPONS || !Weapons[weapon_num].used) return;
  look_up_names(weapon_num);
  if (Weapons[weapon_num].flags & WF_MUZZLE_FLASH) muzzle_flash(obj, *pos, *dir);
  if (weapon_num == mass_driver_weapon) mass_driver_trail(obj, *pos, *dir);
}

// Picks the gun point and direction, scatters an AI's aim, creates the shot, then reports it and
// adds its effects. Returns the shot's object number, or -1 when nothing was created. A bad gun
// number still fires, from the centre.
int FireWeaponFromObject(object* obj, int weapon_num, int gun, bool along_forward, bool along_ai_aim) {
  if (!obj) return -1;
  if (weapon_num < 0 || weapon_num >= MAX_WEAPONS || !Weapons[weapon_num].used) {
    LOG_WARNING("Object %d fires weapon %d, which is not in use; nothing fires", OBJNUM(obj), weapon_num);
    return -1;
  }
  look_up_names(weapon_num);

  vector pos, dir;
  if (gun == GUN_CENTER) {
    centre_and_forward(&pos, &dir, obj);
  } else if (gun < 0 || gun >= model_gun_count(obj)) {
    LOG_WARNING("Trying to fire from gun %d...we don't have that gun!", gun);
    centre_and_forward(&pos, &dir, obj);
  } else {
    WeaponCalcGun(&pos, &dir, obj, gun);
    if (along_forward) dir = obj->orient.fvec;
    // Runs after the forward option, so the AI's aim wins when both are asked for. A zero aim
    // vector has no direction and leaves the earlier one in place.
    if (along_ai_aim && obj->ai) {
      const vector aim = obj->ai->vec_to_target;
      if (aim.x != 0 || aim.y != 0 || aim.z != 0) dir = aim;
    }
  }

  if (obj->control_type == CT_AI && obj->ai) {
    const int spread =
        WeaponAISpread(obj->ai->behaviour_params[0], WeaponDifficultyLevel(), team_of(obj) == AIF_TEAM_PLAYER);
    // Also protects the remainder below from a zero divisor. With a spread of 5000, a remainder of
    // 0 to 4999 becomes an angle from -2500 to 2499 on each of the three axes.
    if (spread > 0) {
      int r[3];
      for (int& v : r) v = game_rand() % spread - spread / 2;
      matrix m;
      vm_MatrixFromAngles(&m, static_cast<angle>(r[0]), static_cast<angle>(r[1]), static_cast<angle>(r[2]));
      vector turned;
      vm_RotateVector(&turned, &dir, &m);
      dir = turned;
    }
  }

  const int n = CreateAndFireWeapon(&pos, &dir, obj, weapon_num);

  // The position and direction sent are those after the scatter, so receivers need not repeat the
  // random turn. This call and the demo record come before the test of n, so they also cover
  // attempts that created no shot.
  if (NetworkServer() && obj->control_type == CT_AI) MultiAddRobotFire(obj, &pos, &dir, weapon_num, Player_num);
  if (DemoState == DS_RECORDING) DemoWriteWeaponFire(OBJNUM(obj), &pos, &dir, weapon_num, n, gun);
  if (n < 0) return -1;

  object* shot = &Objects[n];
  shot->type_state.weapon.weapon_gun = static_cast<uint16_t>(gun);
  AINotify(shot, AIN_WEAPON_FIRED, obj);
  missile_camera(obj, shot, weapon_num);

  const weapon& w = Weapons[weapon_num];
  if (w.sounds[WSI_FIRE] != 0) Sound_system.Play3dSoundAtObject(w.sounds[WSI_FIRE], 4, shot, 1.0f);
  if (w.flags & WF_MUZZLE_FLASH) muzzle_flash(obj, pos, dir);
  if (weapon_num == mass_driver_weapon) mass_driver_trail(obj, pos, dir);

  if (NetworkGame()) {
    DLLInfo.subject_handle = static_cast<int32_t>(shot->handle);
    DLLInfo.other_handle = static_cast<int32_t>(obj->handle);
    CallGameDLL(EVT_GAMEWEAPONFIRED, &DLLInfo);
  }
  return n;
}

// Creates the shot object, assigns its final parent, orients it, and sets its speed and thrust.
// Beams are resolved before it returns. Returns -1 when the parent is dead, the gun point is
// blocked or no object slot is free.
int CreateAndFireWeapon(const vector* pos, const vector* dir, object* parent, int weapon_num) {
  if (!pos || !parent || (parent->flags & OF_DEAD)) return -1;
  if (weapon_num < 0 || weapon_num >= MAX_WEAPONS || !Weapons[weapon_num].used) return -1;

  // The gun point must be reachable from the shooter's centre.
  fvi_request req{};
  req.p0 = &parent->pos;
  req.p1 = pos;
  req.start_room = parent->room;
  req.this_object = static_cast<int16_t>(OBJNUM(parent));
  // Buildings test with no object flags, so objects do not block their guns. Other shooters are
  // also stopped by the objects these flags select.
  req.flags = parent->type == OBJ_BUILDING
                  ? 0
                  : (FVIQ_OBJECTS | FVIQ_ONLY_DOOR_LIT_OBJECTS | FVIQ_SKIP_TRANSIENTS | FVIQ_SKIP_POWERUPS);
  fvi_result res{};
  if (fvi_FindIntersection(&req, &res) != HK_NONE) {
    // A ship held against a wall meets this on every shot: play, not a fault.
    LOG_DEBUG("Warning: Laser from parent=%d weapon point is in a wall or object, didn't fire!", OBJNUM(parent));
    return -1;
  }

  // The shot is placed in the room where the test ray ended, because a gun can reach through into
  // a different room from its shooter's centre.
  const int n = ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(weapon_num), res.end_room, pos, nullptr, parent->handle);
  if (n < 0) {
    LOG_WARNING("Can't create laser - Out of objects!");
    return -1;
  }
  object* shot = &Objects[n];
  const weapon& w = Weapons[weapon_num];
  auto& ws = shot->type_state.weapon;
  ws.weapon_damage_scale = 1.0f;

  object* top = final_parent(parent);
  // Replaces the parent given at creation, so credit goes to the top shooter. Orientation,
  // inherited velocity and the player's speed scalar below still come from the direct parent.
  shot->parent = top->handle;
  ws.weapon_parent_type = top->type;

  if (dir) {
    vector fwd = *dir;
    vm_MatrixFromForward(&shot->orient, &fwd, &parent->orient.uvec);
  } else {
    // Without a direction, the shot's up vector becomes the parent's up vector, and its forward is
    // taken at right angles to that. The parent's forward vector plays no part. The minus sign
    // keeps the three axes in the same handedness.
    matrix m;
    vm_MatrixFromForward(&m, &parent->orient.uvec);
    shot->orient.rvec = m.rvec;
    shot->orient.uvec = m.fvec;
    shot->orient.fvec = -m.uvec;
  }
  const vector d = shot->orient.fvec;

  const float f = speed_factor(top);
  float player_scale = 1.0f;
  if (parent->type == OBJ_PLAYER && parent->id < MAX_PLAYERS) player_scale = Players[parent->id].weapon_speed_scalar;
  phys_state& ph = shot->phys;
  if (ph.phys_flags & PF_USES_THRUST) {
    ph.thrust = d * (f * w.physics.max_thrust * player_scale);
  } else {
    ph.thrust = vector{0, 0, 0};
    ph.rot_thrust = vector{0, 0, 0};
  }
  ph.velocity = d * (f * w.physics.velocity.z * player_scale);

  // A shot released by another weapon does not take on that weapon's velocity, even with the flag
  // set.
  if ((ph.phys_flags & SHOT_INHERITS_VELOCITY) && parent->type != OBJ_WEAPON)
    ph.velocity += WeaponInheritedVelocity(parent);

  if (w.flags & WF_BEAM) {
    beam_hit(shot);
  } else if (shot->movement_type == MT_PHYSICS && (ph.phys_flags & PF_FIXED_VELOCITY) &&
             (ph.phys_flags & (PF_USES_THRUST | SHOT_INHERITS_VELOCITY)) != (PF_USES_THRUST | SHOT_INHERITS_VELOCITY) &&
             !(ph.phys_flags & (PF_WIGGLE | PF_GRAVITY | PF_REVERSE_GRAVITY | PF_HOMING | SHOT_GUIDED))) {
    store_wall_impact(shot);
  }

  // The tail starts half the shot's size behind it. It is computed after beam_hit, which moves the
  // shot for a while and then restores it.
  ws.weapon_tail = shot->pos - shot->orient.fvec * (shot->size / 2);
  ws.weapon_lights = 1;
  return n;
}

// True means the pair should not collide or be targeted; beam_auto_target uses it to pass over
// candidates. The order of the arguments does not matter, and an invalid or empty slot gives
// false.
bool ObjectsAreRelated(int an, int bn) {
  if (!valid_objnum(an) || !valid_objnum(bn)) return false;
  object* a = &Objects[an];
  object* b = &Objects[bn];
  if (a->movement_type == MT_OBJ_LINKED || b->movement_type == MT_OBJ_LINKED) return true;
  auto no_collide = [](const object* o) { return o->type != OBJ_SHOCKWAVE && (phys_flags_of(o) & PF_NO_COLLIDE); };
  if (no_collide(a) || no_collide(b)) return true;
  if ((a->type == OBJ_PLAYER && b->type == OBJ_ROBOT && b->id == 1) ||
      (b->type == OBJ_PLAYER && a->type == OBJ_ROBOT && a->id == 1))
    return true;
  if ((a->type == OBJ_BUILDING && a->movement_type != MT_NONE && b->type == OBJ_POWERUP) ||
      (b->type == OBJ_BUILDING && b->movement_type != MT_NONE && a->type == OBJ_POWERUP))
    return true;
  if (pair_is(a, b, OBJ_DOOR, OBJ_ROBOT) && door_fully_open(a->type == OBJ_DOOR ? a : b)) return true;
  if (attach_related(a, b)) return true;
  if (weapon_related_to(a, b) || weapon_related_to(b, a)) return true;
  if (is_weapon(a) && is_weapon(b)) {
    // Shots with different parents are settled here, so the sibling flag matters only between
    // shots of one parent, where a single shot carrying it is enough to make the pair unrelated.
    if (a->parent != b->parent) return true;
    return !((phys_flags_of(a) | phys_flags_of(b)) & SHOT_HITS_SIBLINGS);
  }
  if (!is_weapon(a) && !is_weapon(b)) {
    // A new object and its parent ignore each other for three seconds, which gives them time to
    // separate: created at time 10, it can meet its parent from 13 on. Weapons are excluded, as
    // their parent rule is in weapon_related_to.
    if (Game_time - a->creation_time < 3.0f && ObjGet(a->parent) == b) return true;
    if (Game_time - b->creation_time < 3.0f && ObjGet(b->parent) == a) return true;
  }
  return false;
}
