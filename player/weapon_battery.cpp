// Weapon batteries at run time: readiness, firing by mask, fire animations, continuous weapons.
#include "physics/physics_sim.h"
#include "player/weapon_battery.h"

#include <algorithm>

#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/player_fire.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "player/weapon_calls.h"
#include "render/polymodel.h"
#include "savegame/demo.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"

namespace {

// Physics flags a guided missile's shot gets (homing and guided).
constexpr uint32_t GUIDED_SHOT_FLAGS = 0x180000;
// Weapon flag carried in the fire record.
constexpr uint32_t WF_FIRE_RECORD_FLAG = 0x800000;
// Small view of a guided missile.
constexpr int GUIDED_VIEW_FLAGS = 19;
constexpr float GUIDED_VIEW_ZOOM = 0.726f;
constexpr int GUIDED_VIEW_LABEL = 547;

// The id bound matters as much as the type test: callers index Players with obj->id only after
// this passes.
bool is_player_ship(const object* obj) { return obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS; }
bool is_local_ship(const object* obj) { return is_player_ship(obj) && obj->id == Player_num; }

// The model battery of an object's model, or null.
const model_weapon_battery* model_battery(const object* obj, int m) {
  // A negative index or a non-polygon object has no model battery. Callers then see zero guns, so
  // a battery without a model fires nothing.
  if (m < 0 || !(obj->flags & OF_POLYGON_OBJECT)) return nullptr;
  const poly_model* pm = GetPolymodelPointer(obj->model_num);
  if (!pm || !pm->poly_wb || m >= pm->num_wbs) return nullptr;
  return &pm->poly_wb[m];
}

// Guns of a model battery, bounded to the eight a definition names.
int gun_count(const model_weapon_battery* mb) { return mb ? std::min<int>(mb->num_gps, MAX_WB_GUN_WEAPONS) : 0; }

// Bounds the stored mask index before it indexes the per-mask arrays. With three masks in the
// definition and a stored index of 5, the result is 2.
int current_mask(const dynamic_wb_info& dyn, const static_wb_info& def) {
  return std::min<int>(dyn.cur_firing_mask, WBMaskCount(def) - 1);
}

bool weapon_in_use(int w) { return w >= 0 && w < MAX_WEAPONS && Weapons[w].used; }

// How fast a weapon's shot flies, for the AI's leading of targets.
float shot_speed(int w) {
  // An unusable weapon and one with neither kind of motion both give 0. A thrust weapon gives the
  // speed at which linear drag balances thrust: max_thrust 100 with drag 2 gives 50. The drag test
  // also keeps the division from meeting zero.
  if (!weapon_in_use(w)) return 0;
  const physics_info& ph = Weapons[w].physics;
  if (ph.flags & PF_FIXED_VELOCITY) return ph.velocity.z;
  if ((ph.flags & PF_USES_THRUST) && ph.drag > 0) return ph.max_thrust / ph.drag;
  return 0;
}

// Sends one firing sound to four listeners that do not depend on each other: the clients (AI
// shooters on a server), the demo being recorded, the local sound system, and the AI. The AI hears
// player ships even when no sound system runs.
void play_fire_sound(object* obj, const vector& pos, int sound) {
  if (NetworkServer() && obj->control_type == CT_AI) MultiPlayRobotFireSound(sound, OBJNUM(obj));
  if (DemoState == DS_RECORDING) DemoWrite3dSound(OBJNUM(obj), sound, 0.5f);
  if (Sound_system.IsRunning()) {
    // The placement record holds pointers, so position, orientation and velocity need locals that
    // live through the call.
    vector at = pos;
    matrix orient = obj->orient;
    vector still{0, 0, 0};
    sound_placement place{&at, &orient, &still, obj->room};
    Sound_system.Play3dSound(sound, 4, &place, 1.0f, obj == Viewer_object ? SOF_FROZEN : 0);
  }
  if (is_player_ship(obj)) {
    // The sound's own range is passed with the noise; a number outside the sound table, or sound
    // 0, passes 0 instead.
    ai_noise_info noise{1, sound > 0 && sound < MAX_SOUNDS ? Sounds[sound].max_distance : 0.0f, 1.0f, 0.0f};
    AINotify(obj, AIN_NOISE, &noise);
  }
}

}  // namespace

// Doubles as the validity test for the other functions. It is 0 for a null object or one without
// records, so a check of b against it must come before weapon_batteries is touched.
int WBBatteryCount(const object* obj) {
  if (!obj || !obj->weapon_batteries) return 0;
  if (obj->type == OBJ_PLAYER) return MAX_PLAYER_WEAPONS;
  const poly_model* pm = (obj->flags & OF_POLYGON_OBJECT) ? GetPolymodelPointer(obj->model_num) : nullptr;
  return pm ? std::clamp(pm->num_wbs, 0, MAX_WBS_PER_OBJ) : 0;
}

// Checks b against the size of the definition array, not against the object's live count. A
// non-null result therefore does not prove that the object has a live record b; callers test
// WBBatteryCount as well.
const static_wb_info* WBGetDefinition(const object* obj, int b) {
  if (!obj || b < 0 || b >= MAX_WBS_PER_OBJ) return nullptr;
  if (obj->type == OBJ_PLAYER) {
    if (obj->id >= MAX_PLAYERS) return nullptr;
    const int s = Players[obj->id].ship_index;
    return s >= 0 && s < MAX_SHIPS && Ships[s].used ? &Ships[s].static_wb[b] : nullptr;
  }
  if (obj->id >= MAX_OBJECT_IDS || Object_info[obj->id].type == OBJECT_INFO_TYPE_FREE) return nullptr;
  const static_wb_info* list = Object_info[obj->id].static_wb;
  return list ? &list[b] : nullptr;
}

void WBClearInfo(object* obj) {
  const int n = WBBatteryCount(obj);
  for (int b = 0; b < n; b++) {
    dynamic_wb_info& d = obj->weapon_batteries[b];
    d = dynamic_wb_info{};
    // A time before the game's start lets a short wait be over at once: at game time 0 a wait of
    // 0.5 falls due at -0.5.
    d.last_fire_time = -1.0f;
    d.flags = DWBF_ENABLED | 0x2;
  }
}

bool WBIsBatteryReady(object* obj, const static_wb_info* def, int b) {
  if (!def || b < 0 || b >= WBBatteryCount(obj)) return false;
  const dynamic_wb_info& dyn = obj->weapon_batteries[b];
  if (dyn.flags & DWBF_ANIMATING) return false;
  const float scale = is_player_ship(obj) ? Players[obj->id].weapon_recharge_scalar : 1.0f;
  // The wait belongs to the mask about to fire, because firing has already moved cur_firing_mask
  // on.
  const float wait = def->fire_wait[current_mask(dyn, *def)];
  // With a wait of 0.4, a scalar of 0.5 and a last shot at 10.0, the battery is due at 10.2. Quad
  // fire adds a quarter of the unscaled wait, 0.1, making it 10.3.
  float due = scale * wait + dyn.last_fire_time;
  if (dyn.flags & DWBF_QUAD) due += 0.25f * wait;
  return Game_time > due;
}

bool WBIsBatteryReady(object* obj, int battery) {
  return WBIsBatteryReady(obj, WBGetDefinition(obj, battery), battery);
}

void WBFireBattery(object* obj, int battery, float value) {
  if (!obj) return;
  // All of a player ship's batteries share model battery 0 for their gun points; the definition
  // decides which guns fire and what they shoot.
  WBFireBattery(obj, WBGetDefinition(obj, battery), obj->type == OBJ_PLAYER ? 0 : battery, battery, value);
}

// Fires without testing readiness, so callers ask WBIsBatteryReady first where a wait must hold.
// The index cur is read once and kept, since the sound, the fire record and the step to the next
// mask all need the value from before the advance.
void WBFireBattery(object* obj, const static_wb_info* def, int m, int b, float damage_scale) {
  if (!def || b < 0 || b >= WBBatteryCount(obj)) return;
  dynamic_wb_info& dyn = obj->weapon_batteries[b];
  const bool quad = dyn.flags & DWBF_QUAD;
  const int cur = current_mask(dyn, *def);
  // Quad fire swaps only the set of guns. The sound and the mask sequence still follow cur.
  const uint8_t mask = quad ? def->quad_mask : def->masks[cur];
  const model_weapon_battery* mb = model_battery(obj, m);
  const int guns = gun_count(mb);

  int count = 0, last_shot = -1, last_weapon = 0;
  bool keep_flag = false, recoil_done = false;
  vector sum{0, 0, 0};
  for (int j = 0; j < guns; j++) {
    // Bit j stands for gun j, so a mask of 0x05 fires guns 0 and 2. The model's gp_index then
    // turns the gun number into a gun point.
    if (!(mask & (1u << j))) continue;
    const int w = def->gun_weapon[j];
    last_weapon = w;
    const int n =
        FireWeaponFromObject(obj, w, mb->gp_index[j], def->flags & WBF_FIRE_FVEC, def->flags & WBF_FIRE_TARGET);
    // Recoil is applied once per call, for the first gun in the mask, however many guns fire. It
    // comes before the test of n, so a shot that could not be created still pushes the local ship.
    if (!recoil_done) {
      recoil_done = true;
      if (is_local_ship(obj) && weapon_in_use(w) && Weapons[w].recoil_force > 0) {
        const vector push = obj->orient.fvec * -Weapons[w].recoil_force;
        phys_apply_force(obj, &push, -1);
      }
    }
    if (n < 0) continue;
    object* shot = &Objects[n];
    count++;
    sum += shot->pos;
    last_shot = n;
    shot->type_state.weapon.weapon_damage_scale = damage_scale;
    if (NetworkClient() && (Netgame.flags & NGF_SERVER_FIRES)) shot->flags |= SHOT_FLAG_CLIENT_PREDICTED;
    if (Weapons[w].flags & WF_FIRE_RECORD_FLAG) keep_flag = true;
  }

  if (count > 0) {
    // One sound is played at the mean position of the shots: shots at x = -2 and x = 4 sound from
    // x = 1. The count test above keeps this division from meeting zero.
    play_fire_sound(obj, sum / static_cast<float>(count), def->mask_fire_sound[cur]);
    if (is_player_ship(obj)) {
      player& p = Players[obj->id];
      if ((def->flags & WBF_GUIDED)) {
        // A player steers one guided missile at a time, so the earlier one is released before its
        // pointer is overwritten. When several guns fire, the last shot becomes the guided one.
        if (p.guided_missile) ReleaseGuidedMissile(obj->id);
        object* missile = &Objects[last_shot];
        missile->phys.phys_flags |= GUIDED_SHOT_FLAGS;
        p.guided_missile = missile;
        if (is_local_ship(obj))
          WeaponCreateSmallView(-1, missile->handle, GUIDED_VIEW_FLAGS, GUIDED_VIEW_ZOOM, GUIDED_VIEW_LABEL);
      }
      if (def->flags & WBF_USER_TIMEOUT) {
        // The same rule holds for timeout missiles: the old one is detonated before the new one
        // takes its place.
        if (p.timeout_missile) DetonatePlayerTimeoutMissile(obj->id);
        p.timeout_missile = &Objects[last_shot];
      }
    }
    if (is_local_ship(obj) && NetworkGame() && !(Netgame.flags & NGF_SERVER_FIRES) && !(def->flags & WBF_ON_OFF)) {
      // The damage scale travels as a byte in 64ths: 1.0 becomes 64, and values of 4.0 and above
      // stop at 255.
      const float scaled = std::clamp(damage_scale * 64.0f, 0.0f, 255.0f);
      // Battery numbers stay below 21, which leaves the top bit free for quad fire: battery 3 in
      // quad fire is sent as 0x83.
      Fire_record = {1, static_cast<uint8_t>(b | (quad ? 0x80 : 0)), static_cast<uint8_t>(cur),
                     static_cast<uint8_t>(scaled), static_cast<uint8_t>(keep_flag ? 1 : 0)};
    }
  }

  // When the server fires for the clients, the local ship's battery time and mask must stay
  // untouched here. Otherwise they advance even if no shot was created, while the player's own
  // last_fire_time needs at least one shot.
  if (!(is_local_ship(obj) && NetworkGame() && (Netgame.flags & NGF_SERVER_FIRES))) {
    dyn.last_fire_time = Game_time;
    if (is_player_ship(obj) && count > 0) Players[obj->id].last_fire_time = Game_time;
    const int masks = WBMaskCount(*def);
    int next;
    if (def->flags & WBF_RANDOM_FIRE_ORDER)
      next = static_cast<int>(static_cast<float>(game_rand()) / 32767.0f * static_cast<float>(masks));
    else
      next = cur + 1;
    // The random pick can equal the mask count when the generator returns 32767, so the wrap to 0
    // serves both branches: with four masks, 4 becomes 0.
    dyn.cur_firing_mask = static_cast<uint8_t>(next >= masks ? 0 : next);
  }

  if (obj->ai) {
    // Read after the advance, so the AI gets the speed of its next shot, taken from the first gun
    // in that mask.
    const uint8_t next_mask = def->masks[current_mask(dyn, *def)];
    for (int j = 0; j < guns; j++) {
      if (!(next_mask & (1u << j))) continue;
      obj->ai->weapon_speed = shot_speed(def->gun_weapon[j]);
      break;
    }
  }

  // The guide robot fires along with its player's primaries 0-6 and 8.
  if (!NetworkClient() && is_player_ship(obj) && ((b >= 0 && b <= 6) || b == 8)) {
    object* buddy = ObjGet(Buddy_handle[obj->id]);
    if (buddy && !(buddy->flags & OF_DEAD) && buddy->type == OBJ_ROBOT && buddy->control_type == CT_AI && buddy->ai &&
        (buddy->ai->flags & AIF_FIRE_WITH_PLAYER))
      FireWeaponFromObject(buddy, last_weapon, 0, true, false);
  }
}

void WBFireBatteryAtOnce(object* obj, const static_wb_info* def, int b) { WBFireBattery(obj, def, b, b, 1.0f); }

void WBSetupFireAnim(object* obj, const static_wb_info* def, int b) {
  if (!def || b < 0 || b >= WBBatteryCount(obj)) return;
  dynamic_wb_info& dyn = obj->weapon_batteries[b];
  const int mask = current_mask(dyn, *def);
  // The mask is kept for the whole animation, because firing partway through moves cur_firing_mask
  // on and the remaining frames must still use this mask's timings.
  dyn.anim_mask = static_cast<uint8_t>(mask);
  dyn.flags |= DWBF_ANIMATING;
  dyn.anim_frame = def->anim_start_frame[mask];
  if (def->anim_start_frame[mask] == def->anim_fire_frame[mask]) {
    WBFireBatteryAtOnce(obj, def, b);
    // Marks the shot as gone so that WBUpdateFireAnim does not fire it a second time.
    dyn.flags |= DWBF_ANIM_FIRED;
  }
}

uint32_t WBUpdateFireAnim(object* obj, const static_wb_info* def, int b) {
  if (!def || b < 0 || b >= WBBatteryCount(obj)) return 0;
  dynamic_wb_info& dyn = obj->weapon_batteries[b];
  if (!(dyn.flags & DWBF_ANIMATING)) return dyn.flags;
  const int mask = std::min<int>(dyn.anim_mask, MAX_WB_FIRING_MASKS - 1);
  const float time = def->anim_time[mask];
  if (!(time > 0)) {
    // No length to divide by: the animation ends in this step, with its shot.
    if (!(dyn.flags & DWBF_ANIM_FIRED)) WBFireBatteryAtOnce(obj, def, b);
    dyn.anim_frame = 0;
    dyn.flags &= ~(DWBF_ANIMATING | DWBF_ANIM_FIRED);
    return dyn.flags;
  }
  // Frames per second times the frame's length: 20 frames in 0.5 seconds with a Frametime of 0.05
  // advance the animation by 2.
  dyn.anim_frame += (def->anim_end_frame[mask] - def->anim_start_frame[mask]) / time * Frametime;
  // Tested before the end frame, so a long step that passes both still fires its shot.
  if (!(dyn.flags & DWBF_ANIM_FIRED) && dyn.anim_frame >= def->anim_fire_frame[mask]) {
    WBFireBatteryAtOnce(obj, def, b);
    dyn.flags |= DWBF_ANIM_FIRED;
  }
  if (dyn.anim_frame >= def->anim_end_frame[mask]) {
    dyn.anim_frame = 0;
    // Both bits go together. WBSetupFireAnim does not clear the fired bit, and one left over would
    // swallow the next animation's shot.
    dyn.flags &= ~(DWBF_ANIMATING | DWBF_ANIM_FIRED);
  }
  return dyn.flags;
}

void FireOnOffWeapon(object* obj) {
  if (!obj) return;
  int b;
  if (is_player_ship(obj)) {
    b = Players[obj->id].weapon_state[0].current_slot;
  } else {
    if (!obj->ai) return;
    b = obj->ai->anim_fire_battery;
    if (b < 0 || b >= MAX_WBS_PER_OBJ) {
      LOG_WARNING("FireOnOffWeapon wb_index %d > MAX_WBS_PER_OBJ", b);
      return;
    }
  }
  const static_wb_info* def = WBGetDefinition(obj, b);
  if (WBIsBatteryReady(obj, def, b)) WBFireBattery(obj, def, 0, b, 1.0f);
}

void WBEnableBattery(object* obj, int b, bool enable) {
  // A null object counts 0 batteries, so neither branch below reaches the records.
  const int count = WBBatteryCount(obj);
  auto set = [&](int i) {
    if (enable)
      obj->weapon_batteries[i].flags |= DWBF_ENABLED;
    else
      obj->weapon_batteries[i].flags &= ~DWBF_ENABLED;
  };
  if (b < 0) {
    const poly_model* pm = (obj && (obj->flags & OF_POLYGON_OBJECT)) ? GetPolymodelPointer(obj->model_num) : nullptr;
    const int model_batteries = pm ? std::min(pm->num_wbs, count) : 0;
    for (int i = 0; i < model_batteries; i++) set(i);
    return;
  }
  if (b < count) set(b);
}
