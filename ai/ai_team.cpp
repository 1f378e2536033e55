// Friend or foe: an object's team value from its AI team bits or its player, and the rules that
// compare two objects by team, parentage and targeting.
#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "player/player.h"
#include "player/weapon_fire.h"
#include "render/polymodel.h"

namespace {

// Gives each object one team number and judges pairs by it, as seen from the first object.
// AIIsFriendOf and AIIsEnemyOf both start with takes_part, settle the special cases (dead players,
// targeting, harmless objects, kinship), and only then compare the AIGetTeam values. The two
// answers are not opposites: both are false for an object that takes no part. Among the numbers,
// AI_TEAM_PLAYER_SIDE alone is the players' side in general, and those above it, up to
// AI_TEAM_HOSTILE, name one team or one player.
int32_t team_of_player(int pnum) {
  if (pnum < 0 || pnum >= MAX_PLAYERS) return AI_TEAM_PLAYER_SIDE + 1;
  const int team = Players[pnum].team < 0 ? 0 : Players[pnum].team;
  // Without teams the number comes from the player slot, so player 3 gets AI_TEAM_PLAYER_SIDE + 4.
  // A net game without the own-side flag uses the team value instead.
  if (Num_teams <= 1 && (!NetworkGame() || (Netgame.flags & NGF_PLAYERS_OWN_SIDE)))
    return AI_TEAM_PLAYER_SIDE + 1 + pnum;
  return AI_TEAM_PLAYER_SIDE + 1 + team;
}

bool is_player(const object* o) { return o->type == OBJ_PLAYER; }

bool dead_player(const object* o) {
  // The id is checked first because it indexes Players.
  return is_player(o) && o->id < MAX_PLAYERS && (Players[o->id].flags & PLAYER_FLAGS_DEAD);
}

bool ai_controlled(const object* o) { return o->control_type == CT_AI && o->ai; }

// An AI object that cannot move and has no guns takes no side.
bool harmless(const object* o) {
  if (!ai_controlled(o) || o->movement_type != MT_NONE) return false;
  const int m = o->model_num;
  return !(m >= 0 && m < MAX_POLY_MODELS && Poly_models[m].used && Poly_models[m].num_wbs > 0);
}

bool targets(const object* o, const object* who) { return o->ai && o->ai->target_handle == who->handle; }

bool related(const object* a, const object* b) {
  return ObjectsAreRelated(OBJNUM(a), OBJNUM(b)) || a->parent == b->handle || b->parent == a->handle;
}

// The first test both rules share: only players and objects with an AI record take sides.
bool takes_part(const object* me, const object* other) {
  if (!me || !other) return false;
  if (!is_player(other) && !other->ai) return false;
  if (!is_player(me) && (!me->ai || me->type == OBJ_GHOSTPLAYER || me->type == OBJ_POWERUP)) return false;
  // Only the asking object's flag counts, so the result can change when the arguments are swapped.
  return !(me->flags & OF_AI_FLAG_4);
}

bool player_side(int32_t t) { return t >= AI_TEAM_PLAYER_SIDE && t < AI_TEAM_HOSTILE; }

}  // namespace

int32_t AIGetTeam(object* obj) {
  if (!obj) return AI_TEAM_ROBOTS;
  if (is_player(obj)) return team_of_player(obj->id);
  if (!obj->ai) return AI_TEAM_ROBOTS;
  // Tested before the team bits, so the flag overrides whatever team they hold.
  if (obj->ai->flags & AIF_NEUTRAL_UNTIL_HIT) return AI_TEAM_NEUTRAL;
  const int32_t t = static_cast<int32_t>(obj->ai->flags & AIF_TEAM_MASK);
  // A robot on the players' side takes its living or ghost owner's number: with no teams, owner 2
  // gives AI_TEAM_PLAYER_SIDE + 3. Without such an owner it keeps the general value.
  if (t == AI_TEAM_PLAYER_SIDE) {
    const object* owner = ObjGet(obj->parent);
    if (owner && (owner->type == OBJ_PLAYER || owner->type == OBJ_GHOSTPLAYER) && owner->id < MAX_PLAYERS) {
      if (Num_teams > 1) return AI_TEAM_PLAYER_SIDE + 1 + (Players[owner->id].team < 0 ? 0 : Players[owner->id].team);
      return AI_TEAM_PLAYER_SIDE + 1 + owner->id;
    }
  }
  return t;
}

bool AIIsFriendOf(object* me, object* other) {
  if (!takes_part(me, other)) return false;
  if (harmless(other)) return false;
  if (dead_player(me)) return false;
  // Comes before the kinship test, so even a relative stops being a friend while it targets me.
  if (ai_controlled(other) && targets(other, me)) return false;
  const int32_t a = AIGetTeam(me), b = AIGetTeam(other);
  if (a == AI_TEAM_HOSTILE) return false;
  if (related(me, other)) return true;
  if (a == AI_TEAM_ROBOTS) return b == AI_TEAM_ROBOTS;
  if (a == AI_TEAM_NEUTRAL) return b == AI_TEAM_NEUTRAL;
  // The players' side befriends only its own side, never the robots or the hostile.
  if (!player_side(b)) return false;
  // The general value matches every player's number; two specific numbers must be equal.
  return a == AI_TEAM_PLAYER_SIDE || b == AI_TEAM_PLAYER_SIDE || a == b;
}

bool AIIsEnemyOf(object* me, object* other) {
  if (!takes_part(me, other) || dead_player(me)) return false;
  if (ai_controlled(other)) {
    // Must precede the harmless test: an unarmed, fixed object still counts as an enemy while it
    // targets me.
    if (targets(other, me)) return true;
    if (harmless(other)) return false;
  }
  const int32_t a = AIGetTeam(me), b = AIGetTeam(other);
  if (a != AI_TEAM_HOSTILE && b == AI_TEAM_NEUTRAL && !targets(other, me)) return false;
  // Kinship protects even from a hostile object, whose case below would otherwise return true.
  if (related(me, other)) return false;
  switch (a) {
    case AI_TEAM_ROBOTS: return b != AI_TEAM_ROBOTS;
    case AI_TEAM_HOSTILE: return true;
    case AI_TEAM_NEUTRAL: return targets(me, other);
    default: break;
  }
  if (b == AI_TEAM_ROBOTS || b == AI_TEAM_HOSTILE) return true;
  if (!player_side(b) || a == AI_TEAM_PLAYER_SIDE || b == AI_TEAM_PLAYER_SIDE || a == b) return false;
  // Here both are on the players' side with different numbers. They are enemies except in a net
  // game without teams where the own-side flag is off.
  return !(NetworkGame() && Num_teams <= 1 && !(Netgame.flags & NGF_PLAYERS_OWN_SIDE));
}
