// The per-object frame, the local ship's flying control and the player's room effects.
#include "objects/object_frame.h"

#include <cmath>

#include "ai/ai_record.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/damage.h"
#include "objects/effect_calls.h"
#include "objects/fireball.h"
#include "tables/object_info.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "objects/shockwave.h"
#include "objects/viewer_shake.h"
#include "physics/fvi.h"
#include "physics/physics_sim.h"
#include "platform/error.h"
#include "platform/fix.h"
#include "player/controls.h"
#include "player/player.h"
#include "player/player_fire.h"
#include "tables/ship.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "common/dedicated.h"
#include "services/game_module.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "view/view_objects.h"
#include "world/dynamic_lighting.h"
#include "world/room.h"
#include "world/terrain_detail.h"

namespace {

// Runs one game frame for the object table and holds the parts of that frame that belong to
// effects, the local ship and rooms. ObjDoFrameAll walks the slots and calls ObjDoFrame, which
// steers an object by control type, lets it expire, moves it, then applies its effects, room
// effects, script event and light. Linked objects are only queued during that walk and get their
// frame afterwards, and dead objects are deleted last. The global Frametime drives the countdowns
// and may be lengthened for a single object. DoFlyingControl turns input into thrust before the
// movement step of the same frame uses it.
constexpr float CLIENT_LIFE_HOLD = 0.001f;
constexpr float TERRAIN_THRUST_SCALE = 1.3f;
constexpr float AFTERBURN_THRUST = 1.6f;
constexpr float REARVIEW_HOLD_TIME = 1.0f / 16.0f;
constexpr float MAX_ENERGY = 100.0f;
constexpr float REFUEL_RATE = 25.0f;
constexpr int SOUND_REFUEL = 1;
constexpr int SOUND_HIT_FIRE = 29;
constexpr int SOUND_MESSAGE_NOTIFY = 43;
constexpr int SOUND_PRIORITY = 2;
constexpr int TXT_GOAL_ROOM = 834;
constexpr uint32_t GOAL_ROOM_COLOR = 0x80ff;
constexpr float GOAL_ROOM_MESSAGE_TIME = 5.0f;
constexpr int HUD_CENTRED = -1;
constexpr int GOAL_ROOM_MESSAGE_FLAGS = 3;
constexpr float WOBBLE_TURNS = 65535.0f * 4;

// Asked before mass, velocity or rotational thrust is used on an object whose movement type is not
// already known.
bool moves_by_physics(const object* obj) {
  return obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING;
}

// False for terrain positions, negative rooms and unused room slots, so a caller that gets true
// may index Room_table with obj->room.
bool in_mine_room(const object* obj) { return obj->room >= 0 && obj->room < MAX_ROOMS && Room_table[obj->room].used; }

// Null when the id lies beyond the player table; callers must test the result before use.
player* player_of(const object* obj) { return obj->id < MAX_PLAYERS ? &Players[obj->id] : nullptr; }

// Lengthens one object's frame by half the ping for an object just sent by the server, and puts
// the frame time back on every way out of its frame.
class FrameTimeScope {
 public:
  explicit FrameTimeScope(object* obj) : saved_(Frametime) {
    // Only a network client lengthens the frame, and clearing the flag makes it happen once per
    // object. With a ping_time of 0.2, a 0.02 frame becomes 0.12.
    if (!(obj->flags & OF_NEW_FROM_SERVER) || !NetworkClient()) return;
    obj->flags &= ~OF_NEW_FROM_SERVER;
    if (Player_num >= 0 && Player_num < MAX_NET_PLAYERS) Frametime += NetPlayers[Player_num].ping_time / 2;
  }
  ~FrameTimeScope() { Frametime = saved_; }
  FrameTimeScope(const FrameTimeScope&) = delete;
  FrameTimeScope& operator=(const FrameTimeScope&) = delete;

 private:
  float saved_;
};

void control_step(object* obj) {
  switch (obj->control_type) {
    case CT_NONE:
    case CT_POWERUP:
    case CT_IDLE_14:
    case CT_SOUNDSOURCE: break;
    case CT_AI: AIRunObjectFrame(obj); break;
    case CT_FIREBALL: FireballDoFrame(obj); break;
    case CT_FLYING: DoFlyingControl(obj); break;
    case CT_WEAPON: WeaponDoFrame(obj); break;
    case CT_DEBRIS: DebrisDoFrame(obj); break;
    case CT_SPLINTER: SplinterDoFrame(obj); break;
    case CT_DYING: DyingObjectDoFrame(obj); break;
    case CT_DYING_AI:
      // The AI runs first and the dying step second, so a dying AI object keeps acting while it
      // dies.
      AIRunObjectFrame(obj);
      DyingObjectDoFrame(obj);
      break;
    default:
      Error("Unknown control type %d in object %i, handle/type/id = %i/%i/%i", obj->control_type, OBJNUM(obj),
            static_cast<int>(obj->handle), obj->type, obj->id);
  }
}

// AI-controlled and debris objects are excluded first. For the rest, the first animation entry
// decides: an end frame of 0 means there is nothing to cycle.
bool has_cycled_anim(const object* obj) {
  if (obj->control_type == CT_AI || obj->control_type == CT_DEBRIS || obj->control_type == CT_DYING_AI) return false;
  if (!IsGenericType(obj->type) || obj->id >= MAX_OBJECT_IDS) return false;
  const object_info& oi = Object_info[obj->id];
  return oi.type != OBJECT_INFO_TYPE_FREE && oi.anim && oi.anim[0][0].to != 0;
}

void expire(object* obj) {
  // The test is strictly below zero, so an object whose life is exactly 0 lives one more frame.
  if (!(obj->flags & OF_USES_LIFELEFT) || !(obj->life_left < 0)) return;
  bool server_decides = IsGenericType(obj->type) && !(obj->flags & OF_CLIENT_CREATED);
  if (NetworkClient() && server_decides) {
    // A client does not kill a generic object that it did not create itself. Life is put back to
    // just above zero, so the object stays in the world, and the same test comes round again once
    // the countdown passes zero.
    obj->life_left = CLIENT_LIFE_HOLD;
    return;
  }
  if (NetworkServer() && IsGenericType(obj->type)) obj->flags |= OF_MP_REMOVE;
  // Detonation and the shockwave's last force run before OF_DEAD is set. ObjDoFrame then returns
  // early, so the object gets no movement, effects or script event this frame.
  if (obj->type == OBJ_WEAPON) DetonateWeapon(obj);
  if (obj->type == OBJ_SHOCKWAVE) DoConcussiveForce(obj, obj->parent, 1.0f);
  obj->flags |= OF_DEAD;
}

// Removes an object stuck to a portal once that portal's face is no longer drawn. Room and portal
// indexes are checked first, and an invalid pair leaves the object alone.
void stuck_on_portal(object* obj) {
  if (!(obj->flags & OF_STUCK_ON_PORTAL)) return;
  int r = obj->phys.stuck_room, p = obj->phys.stuck_portal;
  if (r < 0 || r >= MAX_ROOMS || !Room_table[r].used || p < 0 || p >= Room_table[r].num_portals) return;
  if (Room_table[r].portals[p].flags & PF_FACE_DRAWN) return;
  obj->flags |= OF_DEAD;
  if (IsGenericType(obj->type) && (obj->flags & OF_DIE_WITH_MP_REMOVE)) obj->flags |= OF_MP_REMOVE;
}

void movement_step(object* obj) {
  switch (obj->movement_type) {
    case MT_NONE: stuck_on_portal(obj); break;
    case MT_PHYSICS:
      do_physics_sim(obj);
      // Must follow the simulation directly: ObjCheckTriggers reads the global list of crossed
      // faces, which describes the latest move.
      ObjCheckTriggers(obj);
      break;
    case MT_WALKING:
      do_walking_sim(obj);
      ObjCheckTriggers(obj);
      break;
    case MT_SHOCKWAVE: DoConcussiveForce(obj, obj->parent, 1.0f); break;
    case MT_OBJ_LINKED:
      // Only queued here. ObjDoFrameAll resets the count before its walk and runs the queue after
      // it, when the other objects have already moved.
      if (Num_linked_objects >= 0 && Num_linked_objects < MAX_OBJECTS)
        Linked_object_list[Num_linked_objects++] = OBJNUM(obj);
      break;
    default: break;
  }
}

void view_wobble(object* obj, object_effects* fx) {
  fx->fov_wobble_time -= Frametime;
  if (fx->fov_wobble_time <= 0) {
    fx->flags &= ~EF_FOV_WOBBLE;
    // The field of view is global, so only the object being viewed from may reset or change it.
    if (obj == Viewer_object) Render_FOV = DEFAULT_FOV;
    return;
  }
  if (obj != Viewer_object) return;
  double fraction = Game_time - std::floor(static_cast<double>(Game_time));
  if (!(fraction >= 0 && fraction < 1)) fraction = 0;  // a game time that is not a number
  // The fraction of the current second is scaled so that 0.25 gives 65535, and the mask wraps
  // larger values. The angle therefore runs through its range four times a second.
  angle a = static_cast<angle>(static_cast<int32_t>(fraction * WOBBLE_TURNS) & 0xffff);
  float amount = fx->fov_wobble_amount;
  // During the last second the remaining time scales the swing, so it fades out: with 0.5 left, an
  // amount of 10 swings by at most 5 degrees.
  if (fx->fov_wobble_time < 1) amount *= fx->fov_wobble_time;
  Render_FOV = DEFAULT_FOV + angle_Sin(a) * amount;
}

void burning(object* obj, object_effects* fx) {
  // Damage comes in steps more than one second apart, not per frame, so burn_damage is the amount
  // of one step.
  if (Game_time - fx->burn_last_damage_time > 1) {
    fx->burn_last_damage_time = Game_time;
    object* attacker = ObjGet(fx->burn_attacker);
    if (obj->type == OBJ_PLAYER)
      ApplyDamageToPlayer(obj, attacker, DAMAGE_NONE, fx->burn_damage);
    else if (IsGenericType(obj->type) || obj->type == OBJ_DOOR)
      ApplyDamageToGeneric(obj, attacker, GD_BURNING, fx->burn_damage);
  }
  fx->burn_time -= Frametime;
  if (fx->burn_time <= 0) {
    fx->flags &= ~EF_BURNING;
    // Zeroing the time lets the next burn hurt on its first frame, provided the game clock is past
    // one second.
    fx->burn_last_damage_time = 0;
    if (fx->burn_sound) Sound_system.StopSoundLooping(fx->burn_sound);
    fx->burn_sound = 0;
  }
  if (fx->flags & EF_BURNING) CreateObjectSmoke(obj);
}

// Emits one burst for each interval that has elapsed. With a timer of 0.02, a frame of 0.1 and an
// interval of 0.03, the timer goes to -0.08, then -0.05, -0.02 and 0.01, giving 3 bursts.
void damage_bolts(object* obj, object_effects* fx) {
  constexpr int MAX_BURSTS = 10;
  fx->bolt_timer -= Frametime;
  int bursts = 0;
  if (fx->bolt_timer < 0) {
    // An interval of zero or less could never bring the timer back up, so it gives a single burst
    // and skips the loop.
    if (!(fx->bolt_interval > 0)) {
      bursts = 1;
      fx->bolt_timer = 0;
    }
    while (fx->bolt_timer < 0 && bursts < MAX_BURSTS) {
      fx->bolt_timer += fx->bolt_interval;
      bursts++;
    }
    // After the burst limit the remaining debt is dropped, so a long frame does not spill bursts
    // into later ones.
    if (fx->bolt_timer < 0) fx->bolt_timer = 0;
  }
  if (bursts > 0) CreateElectricalBolts(obj, bursts);
  fx->bolt_time -= Frametime;
  if (fx->bolt_time <= 0) fx->flags &= ~EF_DAMAGE_BOLTS;
}

// Clears the goal-room mark in a room and in every room joined to it by portals that has it.
void ClearGoalRoomMark(int start) {
  // Breadth-first search over portals. A room is marked seen when it is queued, so it enters at
  // most once and the queue cannot outgrow MAX_ROOMS. The start index is not checked here; the
  // caller must pass a valid room.
  static int16_t queue[MAX_ROOMS];
  bool seen[MAX_ROOMS] = {};
  int head = 0, tail = 0;
  queue[tail++] = static_cast<int16_t>(start);
  seen[start] = true;
  while (head < tail) {
    room& rm = Room_table[queue[head++]];
    rm.flags &= ~RF_SECRET;
    for (int p = 0; p < rm.num_portals && rm.portals; p++) {
      int next = rm.portals[p].connect_room;
      if (next < 0 || next >= MAX_ROOMS || seen[next] || !Room_table[next].used) continue;
      // Unmarked rooms stop the search, so a marked room reachable only through one of them keeps
      // its mark.
      if (!(Room_table[next].flags & RF_SECRET)) continue;
      seen[next] = true;
      queue[tail++] = static_cast<int16_t>(next);
    }
  }
}

void apply_control_mask(game_controls* c, int32_t mask) {
  // With every bit set all controls are allowed and nothing needs clipping.
  if (mask == -1) return;
  // Each axis has one bit per direction, so a player may be allowed to go forward but not back. A
  // forward thrust of -0.5 becomes 0 without PCBF_REVERSE, while 0.5 stays if PCBF_FORWARD is set.
  auto clip = [mask](float& axis, int32_t positive_bit, int32_t negative_bit) {
    if (axis > 0 && !(mask & positive_bit)) axis = 0;
    if (axis < 0 && !(mask & negative_bit)) axis = 0;
  };
  clip(c->forward_thrust, PCBF_FORWARD, PCBF_REVERSE);
  clip(c->sideways_thrust, PCBF_RIGHT, PCBF_LEFT);
  clip(c->vertical_thrust, PCBF_UP, PCBF_DOWN);
  clip(c->pitch_thrust, PCBF_PITCHUP, PCBF_PITCHDOWN);
  clip(c->heading_thrust, PCBF_HEADINGRIGHT, PCBF_HEADINGLEFT);
  clip(c->bank_thrust, PCBF_BANKRIGHT, PCBF_BANKLEFT);
  if (!(mask & PCBF_PRIMARY)) {
    c->fire_primary_down_count = 0;
    c->fire_primary_down_state = false;
    c->fire_primary_down_time = 0;
  }
  if (!(mask & PCBF_SECONDARY)) {
    c->fire_secondary_down_count = 0;
    c->fire_secondary_down_state = false;
    c->fire_secondary_down_time = 0;
  }
  if (!(mask & PCBF_AFTERBURNER)) c->afterburn_thrust = 0;
}

// One button works as both toggle and hold. A tap of 0.05 seconds, under the limit of 0.0625,
// leaves the view on until the next press; holding it for 0.5 seconds turns it off on release.
void rear_view(player& p, const game_controls& c) {
  if (c.rearview_down_count > 0) {
    if (p.flags & PLAYER_FLAGS_REARVIEW) {
      p.flags &= ~PLAYER_FLAGS_REARVIEW;
    } else {
      p.flags |= PLAYER_FLAGS_REARVIEW;
      p.rearview_press_time = Game_time;
      // Must be cleared on each switch-on, or a long hold from an earlier use would end a short
      // tap at once.
      p.rearview_held_long = 0;
    }
  }
  if (c.rearview_down_state) {
    if (Game_time - p.rearview_press_time > REARVIEW_HOLD_TIME) p.rearview_held_long = 1;
  } else if (p.rearview_held_long && (p.flags & PLAYER_FLAGS_REARVIEW)) {
    p.flags &= ~PLAYER_FLAGS_REARVIEW;
  }
}

}  // namespace

float AfterburnerBoost(float fuel) {
  if (fuel > 4.5f) return 1.8f;
  // Linear between the two limits: fuel of 4.25 gives 1.0 + 0.25 / 0.5 * 0.8 = 1.4.
  if (fuel > 4.0f) return 1.0f + (fuel - 4.0f) / 0.5f * 0.8f;
  return 1.0f;
}

void ObjDoFrameAll() {
  bool sample = ObjStartPositionHistorySample();
  // The queue is rebuilt every frame; movement_step appends to it during the walk below.
  Num_linked_objects = 0;
  // The upper bound is read again on each pass, so an object created during the walk in a higher
  // slot also gets its frame now.
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object* obj = &Objects[i];
    if (obj->type != OBJ_NONE && !(obj->flags & OF_DEAD)) ObjDoFrame(obj);
    if (sample && obj->type != OBJ_NONE) ObjRecordPositionHistory(obj);
  }
  for (int i = 0; i < Num_linked_objects && i < MAX_OBJECTS; i++) {
    int slot = Linked_object_list[i];
    if (slot >= 0 && slot < MAX_OBJECTS) DoPhysLinkedFrame(&Objects[slot]);
  }
  VisEffectMoveAll();
  CopyLightmapEdges();
  // Deletion waits until the end, so an object that dies during the walk keeps its slot until the
  // passes above are done.
  ObjDeleteDead();
}

void ObjDoFrame(object* obj) {
  if (!obj) return;
  obj->frame_vis_effect = -1;
  // Must stand before the life countdown, so that life, control and movement all use the same
  // lengthened time.
  FrameTimeScope frame_time(obj);
  obj->last_pos = obj->pos;
  if (obj->flags & OF_USES_LIFELEFT) obj->life_left -= Frametime;
  control_step(obj);
  if (has_cycled_anim(obj)) DoCycledAnim(obj);
  if (obj->control_type == CT_AI && (obj->type == OBJ_ROBOT || obj->type == OBJ_BUILDING) && obj->effects &&
      (obj->effects->flags & EF_SLOWED) && moves_by_physics(obj))
    obj->phys.velocity *= obj->effects->slow_scale;
  expire(obj);
  if (obj->flags & OF_DEAD) return;
  movement_step(obj);
  if (obj->effects) ObjDoEffects(obj);
  // Comes after the move, so the effects are those of the room the object has just entered.
  if (obj->type == OBJ_PLAYER) PlayerDoRoomEffects(obj);
  ScriptEventInfo info{};
  info.frame.frame_time = Frametime;
  info.frame.game_time = Game_time;
  Daravu_SendObjectEvent(obj, SEV_FRAME, &info);
  DoObjectLight(obj);
  if (obj->movement_type == MT_WALKING && (obj->flags & OF_RENDERED) && TerrainRoomIsValid(obj->room) &&
      !Dedicated_server)
    MarkTerrainCellForDetail(CELLNUM(obj->room));
  // Cleared last because the terrain detail test above still needs it; the flag has to be set
  // again before the next frame's test can pass.
  obj->flags &= ~OF_RENDERED;
}

void ObjCheckTriggers(object* obj) {
  // Clamped to the array size, so a count above the capacity cannot lead to reads past the end.
  int n = Fvi_num_crossed_faces < MAX_FVI_CROSSED_FACES ? Fvi_num_crossed_faces : MAX_FVI_CROSSED_FACES;
  for (int i = 0; i < n; i++) CheckTrigger(Fvi_crossed_faces[i].room, Fvi_crossed_faces[i].face, obj, false);
}

void ObjDoEffects(object* obj) {
  object_effects* fx = obj ? obj->effects : nullptr;
  if (!fx) return;
  const float ft = Frametime;
  if (fx->flags & EF_ROOM_CHANGED) {
    fx->room_change_time -= ft;
    if (fx->room_change_time <= 0) fx->flags &= ~EF_ROOM_CHANGED;
  }
  if (fx->flags & EF_FADING_IN) {
    fx->fade_time -= ft;
    if (fx->fade_time <= 0) fx->flags &= ~EF_FADING_IN;
  }
  if (fx->flags & EF_CLOAKED) {
    fx->cloak_time -= ft;
    if (fx->cloak_time <= 0) ObjUncloak(obj);
  }
  if (fx->flags & EF_FADING_OUT) {
    fx->fade_time -= ft;
    if (fx->fade_time <= 0) {
      // The cloak countdown sits above this block, so a cloak that starts here loses no time until
      // the next frame.
      fx->flags &= ~EF_FADING_OUT;
      fx->flags |= EF_CLOAKED;
    }
  }
  if (fx->flags & EF_FOV_WOBBLE) view_wobble(obj, fx);
  if (fx->flags & EF_DEFORM) {
    fx->deform_time -= ft;
    if (fx->deform_time <= 0) fx->flags &= ~EF_DEFORM;
  }
  if (fx->flags & EF_SLOWED) {
    // Speed returns at a third per second: a scale of 0.4 needs 1.8 seconds to reach 1, when the
    // slowing ends.
    fx->slow_scale += ft / 3;
    if (fx->slow_scale >= 1) fx->flags &= ~EF_SLOWED;
  }
  if (fx->flags & EF_BURNING) burning(obj, fx);
  if (fx->flags & EF_DAMAGE_BOLTS) damage_bolts(obj, fx);
}

void DoFlyingControl(object* obj) {
  if (!obj || Dedicated_server || DemoState == DS_PLAYING) return;
  if ((obj->type != OBJ_PLAYER && obj->type != OBJ_OBSERVER) || obj->id != Player_num) return;
  player* pp = player_of(obj);
  if (!pp) return;
  player& p = *pp;
  game_controls c{};
  ReadPlayerControls(&c);
  apply_control_mask(&c, p.controller_bitflags);
  if (NetworkGame()) {
    DLLInfo.subject_handle = static_cast<int32_t>(obj->handle);
    DLLInfo.data = &c;
    // The module receives the controls after masking, and whatever it changes is used below
    // without being masked again.
    CallGameDLL(EVT_GAMECONTROLS, &DLLInfo);
  }
  const bool ship = obj->type == OBJ_PLAYER;
  if (ship) {
    // Cleared before DoAfterburner, which may set it again; clearing it later would lose that.
    p.flags &= ~PLAYER_FLAGS_THRUSTED;
    DoAfterburner(&c, obj);
  }
  if (obj->movement_type == MT_PHYSICS) {
    object* missile = p.guided_missile;
    // The pointer must lie inside the object table and still belong to a physics-moved weapon. If
    // so, the turn axes steer the missile in place of the ship, while the thrust axes keep moving
    // the ship.
    if (missile && missile >= Objects && missile < Objects + MAX_OBJECTS && missile->type == OBJ_WEAPON &&
        moves_by_physics(missile)) {
      float k = missile->phys.max_rot_thrust;
      missile->phys.rot_thrust = {c.pitch_thrust * k, c.heading_thrust * k, c.bank_thrust * k};
    } else {
      float k = obj->phys.max_rot_thrust * p.turn_scalar;
      obj->phys.rot_thrust = {c.pitch_thrust * k, c.heading_thrust * k, c.bank_thrust * k};
    }
    if (ship && c.forward_thrust > 0) p.flags |= PLAYER_FLAGS_THRUSTED;
    float scale = obj->effects && (obj->effects->flags & EF_SLOWED) ? obj->effects->slow_scale : 1.0f;
    // Both factors multiply: a ship slowed to 0.5 over terrain gets 0.5 * 1.3 = 0.65.
    if (obj->room != -1 && ROOMNUM_OUTSIDE(obj->room)) scale *= TERRAIN_THRUST_SCALE;
    vector dir = obj->orient.fvec * c.forward_thrust + obj->orient.uvec * c.vertical_thrust +
                 obj->orient.rvec * c.sideways_thrust;
    // The direction is not normalised, so full forward and full sideways thrust together push
    // about 1.41 times as hard as one alone.
    obj->phys.thrust = dir * (obj->phys.max_thrust * p.movement_scalar * scale);
  }
  if (ship) {
    FireWeaponFromPlayer(obj, 0, c.fire_primary_down_count, c.fire_primary_down_time);
    FireWeaponFromPlayer(obj, 1, c.fire_secondary_down_count, c.fire_secondary_down_time);
    for (int i = 0; i < c.fire_flare_down_count; i++) FireFlareFromPlayer(obj);
  }
  rear_view(p, c);
}

void DoAfterburner(game_controls* controls, object* obj) {
  if (!controls || !obj) return;
  player* pp = player_of(obj);
  if (!pp) return;
  player& p = *pp;
  if (controls->afterburn_thrust > 0) {
    p.last_afterburner_time = Game_time;
    if (p.afterburn_time > 0) {
      // The exact comparison works because recharging clamps to this very value. Fuel drops below
      // it right after, so the shake comes only on the first frame of a burn from a full tank.
      if (p.afterburn_time == AFTERBURN_FUEL_FULL && moves_by_physics(obj)) AddToShakeMagnitude(0.5f * obj->phys.mass);
      // Replaces the forward input instead of adding to it. Full afterburn with fuel above 4.5
      // gives 1 * 1.6 * 1.8 = 2.88.
      controls->forward_thrust = controls->afterburn_thrust * AFTERBURN_THRUST * AfterburnerBoost(p.afterburn_time);
      p.afterburn_time = std::fmax(p.afterburn_time - Frametime, 0.0f);
      p.flags |= PLAYER_FLAGS_AFTERBURN_ON | PLAYER_FLAGS_THRUSTED;
    } else {
      p.flags &= ~PLAYER_FLAGS_AFTERBURN_ON;
      p.afterburn_time = 0;
    }
    // Returning here also when the tank is empty means fuel refills only while the control is
    // released.
    return;
  }
  p.flags &= ~PLAYER_FLAGS_AFTERBURN_ON;
  if (p.afterburn_time < AFTERBURN_FUEL_FULL && p.energy > 5) {
    // Fuel is paid for with the same amount of energy. A 0.02 frame moves 0.02, or 0.04 with the
    // item, and nothing is taken once energy is down to 5.
    float rate = p.has_afterburner_item ? 2 * Frametime : Frametime;
    p.afterburn_time = std::fmin(p.afterburn_time + rate, AFTERBURN_FUEL_FULL);
    p.energy -= rate;
  }
}

void PlayerDoRoomEffects(object* obj) {
  if (!obj || !in_mine_room(obj)) return;
  player* p = player_of(obj);
  room& rm = Room_table[obj->room];
  if ((rm.flags & RF_ENERGY_CENTER) && p) {
    // Capped at what is missing: with energy at 99.8 and a 0.02 frame, the gain is 0.2 rather than
    // 0.5. Energy already above the maximum gives a negative gain and is left alone.
    float gain = std::fmin(MAX_ENERGY - p->energy, REFUEL_RATE * Frametime);
    if (gain > 0) {
      p->energy += gain;
      Sound_system.Play3dSoundAtObject(SOUND_REFUEL, SOUND_PRIORITY, obj);
      ai_noise_info noise{1, Sounds[SOUND_REFUEL].max_distance, 0.01f, 1.0f};
      AINotify(obj, AIN_NOISE, &noise);
    }
  }
  if ((rm.flags & RF_SECRET) && obj->id == Player_num) {
    AddPersistentHUDMessage(GOAL_ROOM_COLOR, HUD_CENTRED, Game_window_h / 4, GOAL_ROOM_MESSAGE_TIME,
                            GOAL_ROOM_MESSAGE_FLAGS, SOUND_MESSAGE_NOTIFY, "%s", GetTableString(TXT_GOAL_ROOM));
    // Clearing the whole connected group keeps the message from repeating every frame and in the
    // adjoining marked rooms.
    ClearGoalRoomMark(obj->room);
  }
  object_effects* fx = obj->effects;
  // Lit again only after the previous burn has ended, so staying in the room renews it in
  // one-second lengths. ObjDoEffects has already run this frame, so the damage starts with the
  // next one.
  if (rm.damage > 0 && fx && !(fx->flags & EF_BURNING)) {
    fx->flags |= EF_BURNING;
    fx->burn_time = 1.0f;
    fx->burn_damage = rm.damage;
    if (Game_time - fx->burn_last_damage_time > 1) fx->burn_last_damage_time = 0;
    fx->burn_attacker = OBJECT_HANDLE_NONE;
    if (!fx->burn_sound) {
      int handle = Sound_system.Play3dSoundAtObject(SOUND_HIT_FIRE, SOUND_PRIORITY, obj);
      // Zero stands for no sound in the tests here and in burning, so a failed start is stored as
      // 0.
      fx->burn_sound = handle > 0 ? handle : 0;
    }
  }
  if (rm.flags & RF_AUTO_WAYPOINT) SetAutoWaypoint(obj);
}
