// The meeting of two objects: the level goals, the game module and both objects' scripts are told,
// then the pair's response runs (a weapon hit, a bump, a marker touched, or nothing). Also the
// helpers the responses of this folder share.
#include "physics/collide.h"

#include <cstdio>
#include <cstring>

#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/game_calls.h"
#include "common/netgame.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/collide_local.h"
#include "physics/fvi.h"
#include "player/player.h"
#include "tables/weapon.h"
#include "render/polymodel.h"
#include "files/texture.h"
#include "scripting/script_events.h"
#include "services/game_module.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "view/view_objects.h"

uint8_t Collide_direct_report = 0;

namespace {

// The built-in weapon whose hits count only when the weapon update reports them itself.
constexpr int OMEGA_WEAPON = 9;
constexpr int EVT_GAMECOLLIDE = 0x502;
// Seconds a powerup stays quiet towards the object it last reported meeting.
constexpr float POWERUP_QUIET_TIME = 1.0f;
// Steps of the walk up a weapon's parents.
constexpr int MAX_PARENT_STEPS = 1500;
constexpr size_t MARKER_HUD_TEXT = 100;

// What each powerup slot reported last: the powerup's handle (a reused slot starts afresh), the
// other object's number and the game time.
struct powerup_report {
  uint32_t handle;
  int other;
  float time;
};
powerup_report g_powerup_reports[MAX_OBJECTS];

bool is_omega(const object* o) { return o->type == OBJ_WEAPON && o->id == OMEGA_WEAPON; }

// A player's ship whose player is dying or dead.
bool ship_down(const object* o) {
  return CollideIsShip(o) && o->id < MAX_PLAYERS && (Players[o->id].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD));
}

bool reports_to_module(const object* o) {
  switch (o->type) {
    case OBJ_ROBOT:
    case OBJ_WEAPON:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    case OBJ_BUILDING:
    case OBJ_DOOR: return true;
    case OBJ_PLAYER: return !ship_down(o);
    default: return false;
  }
}

// A powerup that reported meeting the other object less than a second ago.
bool powerup_quiet(const object* p, const object* other) {
  if (p->type != OBJ_POWERUP) return false;
  const powerup_report& r = g_powerup_reports[OBJNUM(p)];
  return r.handle == p->handle && r.other == OBJNUM(other) && Game_time - r.time < POWERUP_QUIET_TIME;
}

void remember_report(const object* p, const object* other) {
  if (p->type != OBJ_POWERUP) return;
  g_powerup_reports[OBJNUM(p)] = {p->handle, OBJNUM(other), Game_time};
}

void tell_module(object* me, object* it, const vector* point, const vector* normal) {
  std::memset(&DLLInfo, 0, sizeof DLLInfo);
  DLLInfo.subject_handle = static_cast<int32_t>(me->handle);
  DLLInfo.other_handle = static_cast<int32_t>(it->handle);
  DLLInfo.hit_point = *point;
  DLLInfo.hit_normal = *normal;
  CallGameDLL(EVT_GAMECOLLIDE, &DLLInfo);
}

void tell_script(object* me, object* it) {
  ScriptEventInfo info{};
  info.collide.it_handle = it->handle;
  Daravu_SendObjectEvent(me, SEV_COLLIDE, &info);
}

bool heavy_type(uint8_t t) { return t == OBJ_CLUTTER || t == OBJ_BUILDING || t == OBJ_DOOR || t == OBJ_ROOM; }

void respond(object* a, object* b, uint8_t ta, uint8_t tb, const vector& point, const vector& normal,
             const fvi_result* result) {
  switch (ta) {
    case OBJ_ROBOT:
      if (tb == OBJ_PLAYER) return collide_bump_with_damage(a, b, &point, &normal, false, result);
      if (tb == OBJ_WEAPON) return collide_object_hit_by_weapon(a, b, &point, &normal, false, result);
      break;
    case OBJ_PLAYER:
      if (tb == OBJ_ROBOT || heavy_type(tb)) return collide_bump_with_damage(b, a, &point, &normal, true, result);
      if (tb == OBJ_PLAYER) return collide_bump_with_sound(a, b, &point, &normal);
      if (tb == OBJ_WEAPON) return collide_player_hit_by_weapon(a, b, &point, &normal, false, result);
      if (tb == OBJ_POWERUP) return;
      if (tb == OBJ_MARKER) return collide_player_marker(a, b);
      break;
    case OBJ_WEAPON:
      if (tb == OBJ_ROBOT || heavy_type(tb)) return collide_object_hit_by_weapon(b, a, &point, &normal, true, result);
      if (tb == OBJ_PLAYER) return collide_player_hit_by_weapon(b, a, &point, &normal, true, result);
      if (tb == OBJ_POWERUP) return;
      break;
    case OBJ_VIEWER:
      if (tb == OBJ_ROOM) return collide_bump_with_damage(b, a, &point, &normal, true, result);
      break;
    case OBJ_POWERUP:
      if (tb == OBJ_PLAYER || tb == OBJ_WEAPON) return;
      break;
    case OBJ_MARKER:
      if (tb == OBJ_PLAYER) return collide_player_marker(b, a);
      break;
    default:
      if (heavy_type(ta)) {
        if (tb == OBJ_PLAYER) return collide_bump_with_damage(a, b, &point, &normal, false, result);
        if (tb == OBJ_WEAPON) return collide_object_hit_by_weapon(a, b, &point, &normal, false, result);
        if (ta == OBJ_ROOM && tb == OBJ_VIEWER) return collide_bump_with_damage(a, b, &point, &normal, false, result);
      }
      break;
  }
  collide_bump_objects(a, b, &point, &normal);
}

}  // namespace

bool CollideIsShip(const object* obj) { return obj && obj->type == OBJ_PLAYER; }

float CollideSoundReach(int sound) {
  if (sound < 0 || sound >= MAX_SOUNDS) return 0;
  return Sounds[sound].max_distance;
}

void CollideNoise(object* obj, uint8_t activity, float radius, float a, float b) {
  ai_noise_info noise{activity, radius, a, b};
  AINotify(obj, AIN_NOISE, &noise);
}

void CollidePlayAt(object* obj, int sound, int priority, float volume) {
  if (sound < 1) return;
  Sound_system.Play3dSoundAtObject(sound, priority, obj, volume);
}

void CollidePlayAtPoint(int sound, int priority, const vector* point, const matrix* orient, int room, float volume) {
  vector pos = *point;
  matrix m = *orient;
  vector still{0, 0, 0};
  const sound_placement place{&pos, &m, &still, room};
  Sound_system.Play3dSound(sound, priority, &place, volume);
}

uint32_t CollideModelFaceFlags(object* obj, const fvi_result* result, int* texture) {
  *texture = -1;
  if (!result || result->hit_kind[0] != HK_MODEL_FACE) return 0;
  if (obj->model_num < 0 || obj->model_num >= MAX_POLY_MODELS) return 0;
  PageInPolymodel(obj->model_num, obj->type, nullptr);
  const poly_model& pm = Poly_models[obj->model_num];
  const int sm = result->hit_submodel, face = result->hit_face[0];
  if (pm.used <= 0 || !pm.submodel || sm < 0 || sm >= pm.n_models) return 0;
  const poly_submodel& sub = pm.submodel[sm];
  if (!sub.faces || face < 0 || face >= sub.num_faces) return 0;
  const int slot = sub.faces[face].texnum;
  if (slot < 0 || slot >= pm.n_textures || slot >= MAX_MODEL_TEXTURES) return 0;
  const int tex = pm.textures[slot];
  if (tex < 0 || tex >= MAX_TEXTURES) return 0;
  *texture = tex;
  return Textures[tex].flags;
}

void CollideNapalm(object* obj, object* attacker) {
  const int napalm = FindWeaponName("NapalmBlob");
  if (napalm >= 0) SetNapalmBurn(obj, attacker, napalm);
}

void collide_inform_goals(object* x, object* y) {
  if (!x || !y) return;
  const bool hit_mark = (x->flags & OF_GOAL_FLAG_20) != 0;
  if ((x->flags & (OF_GOAL_FLAG_10 | OF_GOAL_FLAG_20)) && CollideIsShip(y))
    Level_goals.Inform(LIT_OBJECT, hit_mark ? LIT_COND_OBJECT_HIT : LIT_COND_OBJECT_TOUCHED,
                       static_cast<int>(x->handle));
  if (hit_mark && y->type == OBJ_WEAPON) {
    // Parent chains come from outside (levels, saved games, the network): the walk is bounded.
    const object* top = y;
    for (int steps = 0; steps < MAX_PARENT_STEPS; steps++) {
      const object* parent = ObjGet(top->parent);
      if (!parent) break;
      top = parent;
    }
    if (CollideIsShip(top)) Level_goals.Inform(LIT_OBJECT, LIT_COND_OBJECT_HIT, static_cast<int>(x->handle));
  }
}

void collide_player_marker(object* ship, object* marker) {
  if (!ship || !marker || ship->id != Player_num) return;
  if (marker->id >= MAX_MARKER_MESSAGES) return;
  // The text comes from another player: it is an argument, never a format, and the line is cut.
  char text[MARKER_MESSAGE_LEN];
  std::memcpy(text, Marker_messages[marker->id], sizeof text);
  text[sizeof text - 1] = '\0';
  char line[MARKER_HUD_TEXT + 1];
  std::snprintf(line, sizeof line, "Marker: %s", text);
  AddHUDMessage("%s", line);
}

void collide_object_with_object(object* a, object* b, const vector* point, const vector* normal,
                                const fvi_result* result) {
  if (!a || !b || !point || !normal || a == b) return;
  if (a->type == OBJ_NONE || b->type == OBJ_NONE) return;
  if ((is_omega(a) || is_omega(b)) && !Collide_direct_report) return;
  // The pair is dispatched on the types it had when it met, whatever the scripts do meanwhile.
  const uint8_t ta = a->type, tb = b->type;

  collide_inform_goals(a, b);
  collide_inform_goals(b, a);

  const bool net = NetworkGame();
  bool quiet = false;
  if (net && reports_to_module(a) && reports_to_module(b)) {
    quiet = powerup_quiet(a, b) || powerup_quiet(b, a);
    if (!quiet) {
      tell_module(a, b, point, normal);
      tell_module(b, a, point, normal);
      remember_report(a, b);
      remember_report(b, a);
    }
  }
  if (!ship_down(a) && !ship_down(b) && !quiet) {
    tell_script(a, b);
    tell_script(b, a);
  }

  respond(a, b, ta, tb, *point, *normal, result);

  // A powerup picked up by a ship makes a noise the AI hears.
  object* ship = CollideIsShip(a) ? a : (CollideIsShip(b) ? b : nullptr);
  const object* other = ship == a ? b : a;
  if (ship && other->type == OBJ_POWERUP && (other->flags & OF_DEAD))
    CollideNoise(ship, 1, CollideSoundReach(SOUND_POWERUP_PICKUP), 0.05f, 1.0f);
}
