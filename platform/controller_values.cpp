// Reading the game controller: a function's value from its bound key, mouse or joystick input in
// the asked format, with dead zones and sensitivities; and the mouse look, which turns the local
// ship by the mouse's X and Y instead of handing their values on.
#include <cmath>

#include "platform/controller.h"
#include "platform/controller_local.h"
#include "platform/ddio.h"
#include "platform/joystick.h"
#include "platform/log.h"

namespace {

// A floor for joystick axes only: a slot dead zone below 0.05 is raised to this, while mouse axes
// use no dead zone.
constexpr float JOY_DEADZONE_FLOOR = 0.05f;
constexpr float MOUSE_FRAME_TIME_FLOOR = 0.005f;
// Angle units per unit of axis value: 65535/40 (not 65536/40).
constexpr float MOUSELOOK_SCALE = 1638.375f;

// What the game's words mean to the mouse look.
constexpr int32_t FUNCTION_MODE_GAME = 1;
constexpr int32_t MULTIPLAYER_GAME_BITS = 0x24;
constexpr uint32_t NETGAME_MOUSELOOK = 0x10000;
constexpr int32_t PITCH_ABOVE_0 = 0x40;
constexpr int32_t PITCH_BELOW_0 = 0x80;
constexpr int32_t HEADING_BELOW_0 = 0x100;
constexpr int32_t HEADING_ABOVE_0 = 0x200;

// A NaN compares false here, so it counts as no value.
bool significant(float v) { return std::fabs(v) > CTLR_EPSILON; }

}  // namespace

// Tries the two bindings in order and keeps the first significant value; the second is then not
// read, so its counts and held times stay for a later call. Format 0 takes the binding's own
// format. A bad id still returns true, with value 0 and no flags. With a null packet the inputs
// are read all the same, which uses up counts and held times.
bool sdlgameController::get_function_packet(int id, controller_packet* packet, int format) {
  controller_packet scratch;
  controller_packet& p = packet ? *packet : scratch;
  p.flags = 0;
  p.value = 0.0f;
  if (id < 0 || id >= CTLR_MAX_FUNCTIONS) {
    p.format = format;
    return true;
  }
  const controller_binding& b = bindings_[id];
  if (format == 0) format = b.format;
  p.format = format;
  // One time stamp serves both bindings; the held-time branches below subtract from it and store
  // it back.
  read_time_ = ctlr_NowSeconds();

  float v = 0.0f;
  for (int i = 0; b.enabled && i < 2; i++) {
    uint8_t slot = b.slot[i];
    if (slot == CTLR_NO_SLOT || !valid_slot(slot)) continue;
    uint8_t element = b.element[i];
    bool invert = b.flags[i] & CTLR_INVERT;
    switch (b.type[i]) {
      case CTI_MOUSE_AXIS: p.flags |= CTPK_MOUSE; [[fallthrough]];
      case CTI_JOY_AXIS:
        // The inversion flag is passed along because a mouse look uses the value up inside this
        // call, before the inversion below could reach it.
        v = get_axis_value(slot, element, format, invert);
        if (invert) {
          // An inverted digital axis is on exactly when the plain one reads off.
          if (format == CTF_DIGITAL)
            v = significant(v) ? 0.0f : 1.0f;
          else if (format == CTF_ANALOG)
            v = -v;
        }
        break;
      case CTI_MOUSE_BUTTON: p.flags |= CTPK_MOUSE; [[fallthrough]];
      case CTI_JOY_BUTTON: v = get_button_value(slot, format, element); break;
      case CTI_JOY_POV:
      case CTI_JOY_POV2:
      case CTI_JOY_POV3:
      // Subtracting 6 gives hats 1 to 3 only while the types POV2 to POV4 have the values 7 to 9,
      // so the enum and this line must change together.
      case CTI_JOY_POV4: v = get_pov_value(slot, format, b.type[i] == CTI_JOY_POV ? 0 : b.type[i] - 6, element); break;
      case CTI_KEY:
        if (element) {
          v = get_key_value(element, format);
          // A key that is down marks the packet active even when its value is 0, as when a down
          // count was already taken by an earlier read.
          if (ddio_CheckKeyCombo(element)) p.flags |= CTPK_ACTIVE;
        }
        break;
      default: v = 0.0f; break;
    }
    if (significant(v)) break;
  }
  p.value = v;
  if (significant(v)) p.flags |= CTPK_ACTIVE;
  return true;
}

// Scales the raw reading to a signed fraction, cuts out the dead zone, applies both sensitivities
// and clamps. Axis numbers start at 1, flag bits and arrays at 0. An axis whose flag is off reads
// 0.
float sdlgameController::get_axis_value(int slot, int axis, int format, bool invert) {
  if (slot < 0 || !valid_slot(slot) || axis < CT_X_AXIS || axis > CT_NUM_AXES) return 0.0f;
  const controller_slot& s = slots_[slot];
  if (!(s.flags & (1u << (axis - 1)))) return 0.0f;
  int a = axis - 1;

  float u, z;
  if (s.id == CTLR_ID_MOUSE) {
    // The mouse gives a rate: movement over the frame time.
    const int32_t raw[CT_NUM_AXES] = {mouse_.dx, mouse_.dy, mouse_.z, 0, 0, 0};
    // The floor is written back to the member, so later readings use the raised frame time too. It
    // keeps a very short frame from blowing up the rate.
    if (frame_time_ < MOUSE_FRAME_TIME_FLOOR) frame_time_ = MOUSE_FRAME_TIME_FLOOR;
    float d = frame_time_ * s.half_range[a];
    // An axis without a range (a ".ctl" file can mark one present) is no input.
    if (!(d > 0.0f)) return 0.0f;
    u = static_cast<float>(raw[a]) / d;
    z = 0.0f;
  } else if (s.id >= 0 && s.id < CTLR_MAX_JOYSTATES) {
    float d = s.half_range[a];
    if (!(d > 0.0f)) return 0.0f;
    // Raw joystick values run from 0 to twice the half range: with a half range of 100, a raw 150
    // gives 0.5 and a raw 100 gives 0.
    u = static_cast<float>(joysticks_[s.id].axes[a]) / d - 1.0f;
    z = std::max(JOY_DEADZONE_FLOOR, s.deadzone);
  } else {
    return 0.0f;
  }

  // Rescales what lies beyond the dead zone so that the value starts from 0 at its edge and still
  // reaches 1: with z = 0.2, u = 0.6 becomes 0.4 / 0.8 = 0.5.
  if (u > z)
    u = (u - z) / (1.0f - z);
  else if (u < -z)
    u = (u + z) / (1.0f - z);
  else
    u = 0.0f;
  // Centred on 1, so the clamp limits the scaled value to -1 .. 1; a fast mouse movement, whose
  // rate can exceed 1, is capped here.
  float m = std::clamp(s.sens_modifier[a] * s.sensitivity[a] * u + 1.0f, 0.0f, 2.0f);

  float value;
  if (format == CTF_ANALOG) {
    value = m - 1.0f;
  } else if (format == CTF_DIGITAL) {
    value = m >= 0.5f ? 1.0f : 0.0f;
  } else {
    LOG_WARNING("gameController::axis unsupported format for function.");
    value = 0.0f;
  }
  if (s.id == CTLR_ID_MOUSE) mouse_look(axis, invert, &value);
  return value;
}

// Either returns with *value untouched, leaving the movement to the bound function, or turns the
// ship and sets *value to 0 so that the same movement is not used twice.
void sdlgameController::mouse_look(int axis, bool invert, float* value) {
  if (in_mouselook_ || (axis != CT_X_AXIS && axis != CT_Y_AXIS) || !significant(*value)) return;
  if (!link_.get_mouselook_state || !link_.set_ship_orient) return;
  controller_mouselook_state game;
  link_.get_mouselook_state(&game);
  if (!game.enabled || game.function_mode != FUNCTION_MODE_GAME || game.steering_guided || !game.has_ship) return;
  if ((game.game_mode_flags & MULTIPLAYER_GAME_BITS) && !(game.netgame_flags & NETGAME_MOUSELOOK)) return;

  // Slide mode and bank mode leave the mouse to the functions it is bound to. They are read last,
  // when nothing else stops the turn, since a read uses up their counts and held times.
  in_mouselook_ = true;
  // The nested reads below overwrite read_time_; in_mouselook_ stops them from coming back here if
  // those functions are themselves bound to a mouse axis. The time is restored because the outer
  // call may still go on to its second binding.
  float outer_read_time = read_time_;
  controller_packet slide, bank;
  get_function_packet(CTLR_SLIDE_MODE_FUNCTION, &slide);
  get_function_packet(CTLR_BANK_MODE_FUNCTION, &bank);
  read_time_ = outer_read_time;
  in_mouselook_ = false;
  if (slide.value != 0.0f || bank.value != 0.0f) return;

  float v = *value;
  int32_t allowed = game.controls_mask;
  if (axis == CT_X_AXIS) {
    // A barred direction only zeroes the turn; the movement still counts as used and *value ends
    // at 0.
    if ((v < 0 && !(allowed & HEADING_BELOW_0)) || (v > 0 && !(allowed & HEADING_ABOVE_0))) v = 0.0f;
  } else {
    if ((v > 0 && !(allowed & PITCH_ABOVE_0)) || (v < 0 && !(allowed & PITCH_BELOW_0))) v = 0.0f;
  }
  if (invert) v = -v;
  // The fraction is cut off toward zero: v = 0.5 gives 819 units, v = -0.5 gives -819.
  angle turn = static_cast<angle>(static_cast<int>(v * MOUSELOOK_SCALE));
  matrix r;
  if (axis == CT_X_AXIS)
    vm_MatrixFromAngles(&r, 0, turn, 0);
  else
    vm_MatrixFromAngles(&r, turn, 0, 0);
  matrix o = game.ship_orient * r;
  // Each turn builds on the orientation left by the one before, so rounding errors would add up
  // without this.
  vm_Reorthogonalize(&o);
  link_.set_ship_orient(&o);
  *value = 0.0f;
}

float sdlgameController::get_button_value(int slot, int format, int button) {
  if (slot < 0 || !valid_slot(slot) || button < 1 || button - 1 >= slots_[slot].num_buttons) return 0.0f;
  int i = button - 1;
  const controller_slot& s = slots_[slot];
  bool mouse = s.id == CTLR_ID_MOUSE;
  if (!mouse && (s.id < 0 || s.id >= CTLR_MAX_JOYSTATES)) return 0.0f;
  joystick_state* js = mouse ? nullptr : &joysticks_[s.id];

  switch (format) {
    case CTF_DIGITAL: return ((mouse ? mouse_.buttons : js->buttons) & (1u << i)) ? 1.0f : 0.0f;
    case CTF_DOWN_COUNT: {
      if (mouse) return i < N_MSEBTNS ? static_cast<float>(ddio_GetMouseButtonDownCount(i)) : 0.0f;
      float count = js->button_down_count[i];
      // Reading clears the count, so a second function bound to the same button gets 0 until the
      // next press.
      js->button_down_count[i] = 0;
      return count;
    }
    case CTF_DOWN_TIME: {
      if (mouse) return ddio_GetMouseButtonHeldTime(i);
      float value;
      // While the button is down, each read returns the time since the last one and restarts the
      // stamp, so the reads add up to the whole hold: pressed at 10.0, reads at 10.1 and 10.25
      // give 0.1 and 0.15. Once it is up, the stored held time is handed out once.
      if (js->buttons & (1u << i)) {
        value = read_time_ - js->button_down_time[i];
        js->button_down_time[i] = read_time_;
      } else {
        value = js->button_held_time[i];
        js->button_down_time[i] = 0.0f;
      }
      js->button_held_time[i] = 0.0f;
      return value;
    }
    default: LOG_WARNING("gameController::button unsupported format for function"); return 0.0f;
  }
}

float sdlgameController::get_pov_value(int slot, int format, int hat, uint8_t dir) {
  if (slot < 0 || !valid_slot(slot) || hat < 0 || hat >= CTLR_MAX_HATS) return 0.0f;
  const controller_slot& s = slots_[slot];
  if (!(s.flags & (JOY_CAP_HAT1 << hat)) || s.id < 0 || s.id >= CTLR_MAX_JOYSTATES) return 0.0f;
  joystick_state& js = joysticks_[s.id];
  uint32_t h = js.hats[hat];
  bool centred = h == CTLR_HAT_CENTERED;
  uint32_t g = h / 32;  // the sector the hat points into
  // The direction is cut into sectors of 32 just like the hat position, so q indexes the same
  // eight sectors as g.
  uint32_t q = dir / 32u;

  switch (format) {
    case CTF_DIGITAL: {
      if (centred) return 0.0f;
      // A diagonal counts for both of its neighbours.
      bool on = (dir == JOYPOV_UP && (g == 0 || g == 1 || g == 7)) || (dir == JOYPOV_RIGHT && g >= 1 && g <= 3) ||
                (dir == JOYPOV_DOWN && g >= 3 && g <= 5) || (dir == JOYPOV_LEFT && g >= 5 && g <= 7);
      return on ? 1.0f : 0.0f;
    }
    case CTF_DOWN_COUNT: {
      // Counts and times belong to one exact sector; unlike the digital format, a diagonal adds
      // nothing to its neighbours here.
      float count = js.hat_down_count[hat][q];
      js.hat_down_count[hat][q] = 0;
      return count;
    }
    case CTF_DOWN_TIME: {
      float value;
      if (!centred && g == q) {
        value = read_time_ - js.hat_down_time[hat][q];
        js.hat_down_time[hat][q] = read_time_;
      } else {
        value = js.hat_held_time[hat][q];
        js.hat_down_time[hat][q] = 0.0f;
      }
      js.hat_held_time[hat][q] = 0.0f;
      return value;
    }
    default: LOG_WARNING("gameController::pov unsupported format for function"); return 0.0f;
  }
}

float sdlgameController::get_key_value(int key, int format) {
  key &= 0xFF;
  switch (format) {
    // Key 0 stands for no key and reads as up without asking ddio.
    case CTF_DIGITAL: return key && ddio_CheckKeyCombo(key) ? 1.0f : 0.0f;
    case CTF_DOWN_COUNT: return static_cast<float>(ddio_GetKeyDownCount(key));
    case CTF_DOWN_TIME: return ddio_GetKeyHeldTime(key);
    default: LOG_WARNING("gameController::key unsupported format for function"); return 0.0f;
  }
}
