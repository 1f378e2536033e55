// The controls layer: the game controller's life, the per-frame reader with its key ramp, the
// function controls and the pilot's control settings. See controls.h.
#include "player/controls.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <strings.h>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "menus/pilot.h"
#include "multiplayer/multi_objects.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "platform/args.h"
#include "platform/controller.h"
#include "platform/ddio.h"
#include "platform/error.h"
#include "platform/log.h"
#include "player/control_table.h"
#include "player/controls_link.h"
#include "player/inventory.h"
#include "player/player.h"
#include "player/weapon_select.h"
#include "sound/audio_taunt.h"
#include "gamesound/hlsound.h"
#include "view/view_objects.h"

// Turns the player's bound keys, mouse and controller inputs into one game_controls record per
// frame, and manages the controller object those readings come from. ReadPlayerControls drives a
// frame: it polls, then runs the weapon, function and movement readers in an order that matters,
// with readings taken through read_value and read_count. Key axes build up across frames in
// g_ramps, while GameInterfaceRequest and Hud_chat_typing decide which readers are skipped. Setup,
// suspension and the copying of pilot settings act on the same Controller. The tables at the end
// hold the display names of keys and work without a controller.
gameController* Controller = nullptr;
bool Control_system_ready = false;
bool Controls_active = false;
float Key_ramp_time = 0.5f;

// StoreControlConfig walks the pilot's bindings and the default table with one index, so a table
// that grew without the pilot's array would send that loop past the end.
static_assert(NUM_CONTROL_FUNCTIONS == NUM_CONTROLLER_FUNCTIONS && PILOT_CONTROL_COUNT == NUM_CONTROLLER_FUNCTIONS,
              "a pilot keeps one binding per row of the default table");

namespace {

constexpr float DEFAULT_KEY_RAMP = 0.5f;
constexpr float MAX_KEY_RAMP = 10.0f;
constexpr int TXT_NO_CONTROLLER = 83;
constexpr int TXT_ITEM_SELECTED = 242;
constexpr int TXT_HEADLIGHT = 500;
constexpr int TXT_HEADLIGHT_ON = 501;
constexpr int TXT_HEADLIGHT_OFF = 502;
constexpr int TXT_NO_HEADLIGHT = 813;
constexpr int SOUND_HEADLIGHT = 18;
constexpr int32_t REQUEST_AUTOMAP = 6;
constexpr float MAX_PITCH = 0.75f;
// A press count beyond this is not a player's: a frame acts on at most this many presses.
constexpr int MAX_PRESSES = 100;

// The six key ramp channels.
enum { RAMP_PITCH, RAMP_BANK, RAMP_HEADING, RAMP_SIDEWAYS, RAMP_VERTICAL, RAMP_FORWARD, NUM_RAMPS };
// State of one pair of opposing keys, carried from frame to frame. A channel belongs to the keys
// and not to the axis they drive, so a ramp already built up carries over when slide mode
// redirects the keys.
struct ramp_channel {
  // Signed held seconds, kept within plus or minus Key_ramp_time by ramp(); the sign gives the
  // direction.
  float accumulator;
  // The held-time difference of the previous step; its sign is how ramp() notices a reversal.
  float last_input;
};
// Cleared by InitControls. Frames in which the keyboard is not read for movement leave the
// channels as they were, so a key still held afterwards continues from its old value.
ramp_channel g_ramps[NUM_RAMPS] = {};

// Refreshed from the command line each time apply_pilot_devices runs; read by controller_movement.
bool g_invert_mouse_slide = false;
// The "Converter" object kind, per reader: -2 not looked up yet, -1 none.
int g_converter_keyboard = -2;
// Each reader hands its own cache to converter_selected. InitControls puts both back to -2, so the
// object table is searched again after a new setup.
int g_converter_controller = -2;

// Null when Player_num is outside the player table; callers then do nothing.
player* local_player() { return Player_num >= 0 && Player_num < MAX_PLAYERS ? &Players[Player_num] : nullptr; }

// A pilot's key ramp time as the layer uses it.
float sane_ramp(float t) { return std::isfinite(t) && t >= 0 && t <= MAX_KEY_RAMP ? t : DEFAULT_KEY_RAMP; }

// Every reading in the readers below comes through here, so a non-finite value becomes 0 before it
// can reach a thrust or a count. Controller must not be null: the public readers check that before
// they call down.
float read_value(int id, int format = 0, uint32_t* flags = nullptr) {
  controller_packet packet{};
  Controller->get_function_packet(id, &packet, format);
  if (flags) *flags = packet.flags;
  return std::isfinite(packet.value) ? packet.value : 0.0f;
}

// The limit must not be negative. fmax ignores a NaN operand, so a NaN would come out as -limit;
// read_value keeps such values away.
float clamp(float v, float limit) { return std::fmin(std::fmax(v, -limit), limit); }

// A count read as a float, truncated toward zero; at most MAX_PRESSES.
int read_count(int id, int format = CTF_DOWN_COUNT) {
  // Clamping comes before the cast because converting a float too large for an int is undefined. A
  // reading of 2.9 gives 2 and one of 250 gives 100; a negative count makes the callers' loops run
  // zero times.
  return static_cast<int>(clamp(read_value(id, format), static_cast<float>(MAX_PRESSES)));
}

// A value per second of this frame; 0 when the frame took no time.
float per_second(float v) { return Frametime > 0 ? v / Frametime : 0.0f; }

float sign_of(float v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }

// One step of a key ramp channel with the held-time difference x.
float ramp(int c, float x) {
  const float limit = Key_ramp_time;
  // Also keeps the division at the end away from zero. The channel is left untouched while the
  // ramp is off.
  if (limit == 0) return x;
  ramp_channel& ch = g_ramps[c];
  // On a reversal the built-up time is mirrored, so the ship does not have to unwind first. With a
  // limit of 0.5, an accumulator of 0.4 and x = -0.1 it becomes -0.4, then -0.5, and the result is
  // -1 at once.
  if (x == 0 || ch.last_input == 0 || sign_of(x) != sign_of(ch.last_input)) ch.accumulator = -ch.accumulator;
  // Released keys, or opposing keys held for equal times, drop the axis to 0 in one step; there is
  // no ramp down.
  if (x == 0)
    ch.accumulator = 0;
  else
    ch.accumulator += x;
  ch.accumulator = std::fmin(std::fmax(ch.accumulator, -limit), limit);
  ch.last_input = x;
  // The result is a deflection from -1 to 1. With a limit of 0.5 and a key held through frames of
  // 0.1 seconds it goes 0.2, 0.4, 0.6, 0.8, 1.0 and stays there.
  return ch.accumulator / limit;
}

// Adds to the record and does not clamp: DoMovementControls zeroes the axes before and limits the
// sums after. slide_mode and bank_mode must already be settled for this frame, since they choose
// the axis the pitch and heading keys drive.
void keyboard_movement(game_controls* c) {
  const float fwd = read_value(CFN_FORWARD_THRUST_KEY), rev = read_value(CFN_REVERSE_THRUST_KEY);
  const float up = read_value(CFN_UP_THRUST_KEY), down = read_value(CFN_DOWN_THRUST_KEY);
  const float right = read_value(CFN_RIGHT_THRUST_KEY), left = read_value(CFN_LEFT_THRUST_KEY);
  const float pitch_plus = read_value(CFN_PITCH_PLUS_KEY), pitch_minus = read_value(CFN_PITCH_MINUS_KEY);
  const float bank_minus = read_value(CFN_BANK_MINUS_KEY), bank_plus = read_value(CFN_BANK_PLUS_KEY);
  const float heading_plus = read_value(CFN_HEADING_PLUS_KEY), heading_minus = read_value(CFN_HEADING_MINUS_KEY);
  const float afterburner = read_value(CFN_AFTERBURNER_KEY);

  c->sideways_thrust += ramp(RAMP_SIDEWAYS, right - left);
  c->vertical_thrust += ramp(RAMP_VERTICAL, up - down);
  c->forward_thrust += ramp(RAMP_FORWARD, fwd - rev);
  // The afterburner skips the ramp. Held time over frame time gives the fraction of the frame it
  // was down: 0.01 seconds in a frame of 0.02 gives 0.5.
  c->afterburn_thrust += per_second(afterburner);

  const float pitch = pitch_plus - pitch_minus, heading = heading_plus - heading_minus, bank = bank_plus - bank_minus;
  if (!c->bank_mode) {
    // Sliding turns the rotation keys into thrust: pitch moves the ship vertically and heading
    // sideways, on top of what the thrust keys added above. Banking keeps its own keys.
    if (c->slide_mode) {
      c->vertical_thrust += ramp(RAMP_PITCH, pitch);
      c->sideways_thrust += ramp(RAMP_HEADING, heading);
    } else {
      c->pitch_thrust += ramp(RAMP_PITCH, pitch);
      c->heading_thrust += ramp(RAMP_HEADING, heading);
    }
    c->bank_thrust += ramp(RAMP_BANK, bank);
  } else if (!c->slide_mode) {
    // Bank mode alone lets the heading keys roll the ship; the pitch and bank keys have no effect
    // here and their ramp channels do not advance.
    c->bank_thrust += ramp(RAMP_HEADING, heading);
  } else {
    c->vertical_thrust += ramp(RAMP_PITCH, pitch);
    c->sideways_thrust += ramp(RAMP_HEADING, heading);
    c->bank_thrust += ramp(RAMP_HEADING, heading);
  }
}

// Runs after keyboard_movement and adds to the same axes, so keys and stick can help or oppose
// each other before the caller clamps the sum.
void controller_movement(game_controls* c) {
  const float forward_axis = read_value(CFN_FORWARD_THRUST_AXIS);
  const float vertical_axis = read_value(CFN_VERTICAL_THRUST_AXIS);
  const float sideways_axis = read_value(CFN_SIDEWAYS_THRUST_AXIS);
  // The packet's flags tell whether the pitch value came from a mouse, which decides its direction
  // while sliding.
  uint32_t pitch_flags = 0;
  const float pitch_axis = read_value(CFN_PITCH_AXIS, 0, &pitch_flags);
  const float bank_axis = read_value(CFN_BANK_AXIS);
  const float heading_axis = read_value(CFN_HEADING_AXIS);
  const float up = read_value(CFN_UP_THRUST_BUTTON), down = read_value(CFN_DOWN_THRUST_BUTTON);
  const float right = read_value(CFN_RIGHT_THRUST_BUTTON), left = read_value(CFN_LEFT_THRUST_BUTTON);
  const float fwd = read_value(CFN_FORWARD_THRUST_BUTTON), rev = read_value(CFN_REVERSE_THRUST_BUTTON);
  const float afterburner = read_value(CFN_AFTERBURNER_BUTTON);
  const float heading_minus = read_value(CFN_HEADING_MINUS_BUTTON), heading_plus = read_value(CFN_HEADING_PLUS_BUTTON);
  const float pitch_minus = read_value(CFN_PITCH_MINUS_BUTTON), pitch_plus = read_value(CFN_PITCH_PLUS_BUTTON);
  const float bank_plus = read_value(CFN_BANK_PLUS_BUTTON), bank_minus = read_value(CFN_BANK_MINUS_BUTTON);

  c->vertical_thrust -= vertical_axis;
  c->forward_thrust -= forward_axis;
  c->sideways_thrust += sideways_axis;
  // In bank mode the heading axis takes over the roll and the bank axis is ignored.
  c->bank_thrust -= c->bank_mode ? heading_axis : bank_axis;
  // With slide and bank mode both on, the heading axis slides here as well as rolling above. With
  // bank mode alone neither branch runs, so the pitch axis does nothing.
  if (c->slide_mode) {
    c->sideways_thrust += heading_axis;
    // Pushing the mouse forward slides down unless the player asked for the opposite.
    if ((pitch_flags & CTPK_MOUSE) && !g_invert_mouse_slide)
      c->vertical_thrust -= pitch_axis;
    else
      c->vertical_thrust += pitch_axis;
  } else if (!c->bank_mode) {
    c->heading_thrust += heading_axis;
    c->pitch_thrust -= pitch_axis;
  }
  // The button counts only when the afterburner key gave nothing, so the two are not summed.
  if (c->afterburn_thrust == 0) c->afterburn_thrust = per_second(afterburner);
  // Unlike the keys, these buttons do not ramp: a non-zero reading adds full deflection, however
  // short the press, and opposite buttons cancel.
  if (heading_minus != 0) c->heading_thrust -= 1;
  if (heading_plus != 0) c->heading_thrust += 1;
  if (pitch_minus != 0) c->pitch_thrust -= 1;
  if (pitch_plus != 0) c->pitch_thrust += 1;
  // Forward and reverse are scaled by the share of the frame they were held instead of jumping to
  // full deflection.
  c->forward_thrust += per_second(fwd - rev);
  if (bank_plus != 0) c->bank_thrust += 1;
  if (bank_minus != 0) c->bank_thrust -= 1;
  if (up != 0) c->vertical_thrust += 1;
  if (down != 0) c->vertical_thrust -= 1;
  if (right != 0) c->sideways_thrust += 1;
  if (left != 0) c->sideways_thrust -= 1;
}

void next_weapons(int kind, int presses) {
  for (int i = 0; i < presses; i++) SelectNextWeapon(kind);
}

// The object kind of the energy converter: the first used kind named "Converter", any case.
int find_converter() {
  for (int i = 0; i < MAX_OBJECT_IDS; i++)
    if (Object_info[i].type != 255 && strcasecmp(Object_info[i].name, "Converter") == 0) return i;
  return -1;
}

// Fills the reader's cache on first use. A table without a converter is remembered as -1, so the
// name search is not repeated every frame.
bool converter_selected(int* cache) {
  player* p = local_player();
  if (!p || !p->inventory.Selected()) return false;
  if (*cache == -2) *cache = find_converter();
  int type = 0, id = 0;
  // A true result from GetPosTypeID is treated as no usable selection.
  if (p->inventory.GetPosTypeID(&type, &id)) return false;
  // The test for a non-negative cache keeps the -1 of a missing converter from ever matching an
  // item id.
  return *cache >= 0 && type == OBJ_POWERUP && id == *cache;
}

// One inventory step; with a single entry, which a step cannot change, its name is shown.
void inventory_step(bool forward) {
  player* p = local_player();
  if (!p) return;
  if (p->inventory.Size() == 1 && p->inventory.Selected()) {
    const char* name = p->inventory.GetPosName();
    if (name && name[0]) AddHUDMessage("%s", FormatTableText(GetTableString(TXT_ITEM_SELECTED), "%s", name).c_str());
  }
  InventorySwitch(forward);
}

// The function ids one of the two function readers reads, and which of the two it is.
struct function_ids {
  int slide, bank, taunts[4];
  int countermeasure_prev, countermeasure_next, countermeasure_use;
  int inventory_prev, inventory_next, inventory_use;
  int headlight, rear_view;
  bool keyboard;
};

// Shared by the keyboard and controller readers, which run one after the other on the same record.
// Modes are only switched on here, so the second reader cannot undo the first; the caller must
// clear them at the start of a frame. A pending game-interface request does not stop these
// controls.
void function_controls(game_controls* c, const function_ids& ids, int* converter) {
  if (!c || !Controller) return;
  if (read_value(ids.slide) != 0) c->slide_mode = true;
  if (read_value(ids.bank) != 0) c->bank_mode = true;
  for (int k = 0; k < 4; k++)
    if (read_value(ids.taunts[k]) != 0 && NetworkGame() && taunt_AreEnabled()) MultiSendRequestPlayTaunt(k);
  const int cm_prev = read_count(ids.countermeasure_prev), cm_next = read_count(ids.countermeasure_next);
  // All steps back run before the steps forward, whatever order they were pressed in within the
  // frame.
  for (int i = 0; i < cm_prev; i++) CounterMeasureSwitch(false);
  for (int i = 0; i < cm_next; i++) CounterMeasureSwitch(true);
  const int cm_uses = read_count(ids.countermeasure_use);
  for (int i = 0; i < cm_uses; i++) UseCounterMeasure();
  const int inv_prev = read_count(ids.inventory_prev), inv_next = read_count(ids.inventory_next);
  for (int i = 0; i < inv_prev; i++) inventory_step(false);
  for (int i = 0; i < inv_next; i++) inventory_step(true);
  const int uses = read_count(ids.inventory_use);
  if (ids.keyboard) {
    // The converter runs every frame the use key is held; other items are used once per press.
    const bool held = read_value(ids.inventory_use, CTF_DIGITAL) != 0;
    // A press and release inside one frame gives held false but uses 1. An ordinary item is still
    // used once in that case, while the converter, which follows the held state, does not run.
    if (held || uses > 0) {
      if (converter_selected(converter)) {
        if (held) ConvertEnergyToShields();
      } else {
        for (int i = 0; i < uses; i++) UseInventoryItem();
      }
    }
  } else {
    for (int i = 0; i < uses; i++) {
      // Asked again for every press, so each one acts on the item selected at that moment and not
      // on the one selected when the frame began.
      if (converter_selected(converter))
        ConvertEnergyToShields();
      else
        UseInventoryItem();
    }
  }
  const int toggles = read_count(ids.headlight);
  // Each press plays its sound and message, so two presses in one frame leave the light as it was
  // but are both announced.
  for (int i = 0; i < toggles; i++) ToggleHeadlight();
  // Added and not assigned, because the other reader may already have counted presses this frame.
  c->rearview_down_count += read_count(ids.rear_view);
  const bool rear_held = read_value(ids.rear_view, CTF_DIGITAL) != 0;
  // The keyboard reader stores the held state; the controller reader only ever sets it.
  if (ids.keyboard || rear_held) c->rearview_down_state = rear_held;
}

// The controller's devices, sensitivities and dead zones from the current pilot.
void apply_pilot_devices() {
  Controller->mask_controllers((Current_pilot.read_controller & 1) != 0, (Current_pilot.read_controller & 2) != 0);
  Controller->set_axis_sensitivity(CTI_MOUSE_AXIS, CT_X_AXIS, Current_pilot.mouse_sensitivity[0]);
  Controller->set_axis_sensitivity(CTI_MOUSE_AXIS, CT_Y_AXIS, Current_pilot.mouse_sensitivity[1]);
  // The pilot copy in StoreControlConfig keeps two mouse sensitivities, so the third mouse axis
  // shares the X value.
  Controller->set_axis_sensitivity(CTI_MOUSE_AXIS, CT_Z_AXIS, Current_pilot.mouse_sensitivity[0]);
  // The pilot's array counts from 0 while the controller's axis ids start at 1.
  for (int a = 0; a < CT_NUM_AXES; a++)
    Controller->set_axis_sensitivity(CTI_JOY_AXIS, a + 1, Current_pilot.joy_sensitivity[a]);
  const char* options[2] = {"-deadzone0", "-deadzone1"};
  for (int j = 0; j < 2; j++) {
    const int i = FindArg(options[j]);
    const char* text = i ? GetArgValue(i) : "";
    if (!text[0]) continue;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    // end equals text when strtof found no number, and the dead zone then keeps its current value.
    // Text after a valid number is ignored.
    if (end != text) Controller->set_controller_deadzone(j, value);
  }
  g_invert_mouse_slide = FindArg("-invertmouseslide") != 0;
}

gameController* make_controller() {
  // The controller receives the address of Controls_game_link, which lives as long as the program.
  // Through it the controller asks for the mouse-look state, hands back the ship's orientation and
  // has the settings files applied.
  gameController* c = CreateGameController(Control_function_table, NUM_CONTROLLER_FUNCTIONS, &Controls_game_link);
  // The callers use the result without a null check, so they depend on this error ending the
  // program.
  if (!c) Error("%s", GetTableString(TXT_NO_CONTROLLER));
  return c;
}

}  // namespace

void InitControls() {
  if (Control_system_ready) return;
  Control_system_ready = true;
  Controller = make_controller();
  Controller->mask_controllers(false, false);
  Controller->mask_controllers(true, true);
  apply_pilot_devices();
  // Despite its name, the pilot's mouse_deadzone carries the key ramp time; ApplyControlConfig and
  // StoreControlConfig use it the same way.
  Key_ramp_time = sane_ramp(Current_pilot.mouse_deadzone);
  Controls_active = false;
  Controller->suspend();
  for (ramp_channel& ch : g_ramps) ch = ramp_channel{};
  g_converter_keyboard = g_converter_controller = -2;
  LOG_INFO("Initialized control system.");
}

void CloseControls() {
  if (!Control_system_ready) return;
  // The resume leaves Controls_active set after the controller is gone. PollControls and
  // ReadPlayerControls therefore test Controller as well as the flag.
  ResumeControls();
  DestroyGameController(Controller);
  Controller = nullptr;
  LOG_INFO("Closing control system.");
  Control_system_ready = false;
}

void SuspendControls() {
  if (!Controller) return;
  Controls_active = false;
  Controller->suspend();
}

// Everything pending is flushed before Controls_active is set, so keys, clicks and mouse motion
// from a menu do not act on the ship in the first frame.
void ResumeControls() {
  if (!Controller) return;
  Controller->resume();
  Controller->flush();
  ddio_FlushKeyboard();
  ddio_FlushMouseButtons();
  // Called only to use up the mouse motion gathered so far; the position itself is not wanted.
  ddio_GetMousePos(nullptr, nullptr);
  Controls_active = true;
  apply_pilot_devices();
}

// The key ramp time and the ramp channels are left alone. The caller has to resume the controls
// before the reader delivers anything again.
void RestartControls() {
  ResumeControls();
  DestroyGameController(Controller);
  Controller = make_controller();
  Control_system_ready = true;
  Controls_active = false;
  Controller->suspend();
  // A new controller knows nothing of the pilot's devices and sensitivities. The bindings are
  // those of the default table until ApplyControlConfig runs.
  apply_pilot_devices();
}

void PollControls() {
  if (Controls_active && Controller) Controller->poll();
}

void ReadPlayerControls(game_controls* controls) {
  if (!controls) return;
  *controls = game_controls{};
  // The record was cleared above, so leaving here hands the ship neutral controls instead of last
  // frame's.
  if (!Control_system_ready || !Controls_active || !Controller) return;
  PollControls();
  // Runs before the movement reader: an automap press sets GameInterfaceRequest here, and
  // DoMovementControls then returns zero axes in the same frame.
  DoWeaponControls(controls);
  controls->slide_mode = false;
  controls->bank_mode = false;
  controls->rearview_down_count = 0;
  controls->rearview_down_state = false;
  // Typed letters must not trigger functions, so the keyboard reader is skipped while a message is
  // written; controller buttons keep working.
  if (!Hud_chat_typing) DoKeyboardFunctionControls(controls);
  DoControllerFunctionControls(controls);
  // Has to follow the function readers, which set slide_mode and bank_mode. Run earlier it would
  // see both off and turn the ship when the player wants to slide.
  DoMovementControls(controls);
}

void DoMovementControls(game_controls* c) {
  if (!c) return;
  c->pitch_thrust = c->heading_thrust = c->bank_thrust = 0;
  c->vertical_thrust = c->sideways_thrust = c->forward_thrust = c->afterburn_thrust = 0;
  if (GameInterfaceRequest != 0 || !Controller) return;
  if (!Hud_chat_typing) keyboard_movement(c);
  controller_movement(c);
  // Limits apply to the sum of all devices, not to each one. A key at 0.6 plus a stick at 0.7
  // gives 1.3, cut to 1.0 on most axes but to 0.75 for pitch; a key at 1.0 against a stick at -0.4
  // still gives 0.6.
  c->pitch_thrust = clamp(c->pitch_thrust, MAX_PITCH);
  for (float* axis : {&c->heading_thrust, &c->bank_thrust, &c->vertical_thrust, &c->sideways_thrust, &c->forward_thrust,
                      &c->afterburn_thrust})
    *axis = clamp(*axis, 1.0f);
}

void DoWeaponControls(game_controls* c) {
  if (!c) return;
  // Cleared before the early return, so a pending game-interface request also stops the firing.
  c->fire_primary_down_count = c->fire_secondary_down_count = c->fire_flare_down_count = 0;
  c->fire_primary_down_state = c->fire_secondary_down_state = false;
  c->fire_primary_down_time = c->fire_secondary_down_time = 0;
  if (GameInterfaceRequest != 0 || !Controller) return;
  if (!Hud_chat_typing) {
    const float primary = read_value(CFN_FIRE_PRIMARY_KEY), secondary = read_value(CFN_FIRE_SECONDARY_KEY);
    const int flares = read_count(CFN_FLARE_KEY), automap = read_count(CFN_AUTOMAP_KEY);
    const int next_primary = read_count(CFN_NEXT_PRIMARY_KEY), next_secondary = read_count(CFN_NEXT_SECONDARY_KEY);
    // The key reading is held time, so a held key reports a count of 1 in every frame, not only in
    // the one where it went down.
    if (primary > 0) {
      c->fire_primary_down_time = primary;
      c->fire_primary_down_state = true;
      c->fire_primary_down_count = 1;
    }
    if (secondary > 0) {
      c->fire_secondary_down_time = secondary;
      c->fire_secondary_down_count = 1;
    }
    c->fire_flare_down_count = flares;
    if (automap != 0) GameInterfaceRequest = REQUEST_AUTOMAP;
    next_weapons(0, next_primary);
    next_weapons(1, next_secondary);
  }
  const float primary_time = read_value(CFN_FIRE_PRIMARY_BUTTON, CTF_DOWN_TIME);
  const int primary_count = read_count(CFN_FIRE_PRIMARY_BUTTON);
  const float secondary_time = read_value(CFN_FIRE_SECONDARY_BUTTON, CTF_DOWN_TIME);
  const int secondary_count = read_count(CFN_FIRE_SECONDARY_BUTTON);
  const int flares = read_count(CFN_FLARE_BUTTON), next_primary = read_count(CFN_NEXT_PRIMARY_BUTTON);
  const int next_secondary = read_count(CFN_NEXT_SECONDARY_BUTTON), automap = read_count(CFN_AUTOMAP_BUTTON);
  // A controller press replaces the key's values instead of adding to them. A key count of 1 and a
  // button count of 2 in one frame give 2; without a button press the key's values stay.
  if (primary_count > 0 || primary_time != 0) {
    c->fire_primary_down_state = true;
    c->fire_primary_down_time = primary_time;
    c->fire_primary_down_count = primary_count;
  }
  if (secondary_count > 0 || secondary_time != 0) {
    c->fire_secondary_down_time = secondary_time;
    c->fire_secondary_down_count = secondary_count;
  }
  if (flares > 0) c->fire_flare_down_count = flares;
  if (automap != 0) GameInterfaceRequest = REQUEST_AUTOMAP;
  // Weapon steps from keys have already run above, so presses on both devices add up here, unlike
  // the fire fields.
  next_weapons(0, next_primary);
  next_weapons(1, next_secondary);
}

void DoKeyboardFunctionControls(game_controls* c) {
  static const function_ids keys = {CFN_SLIDE_MODE_KEY,
                                    CFN_BANK_MODE_KEY,
                                    {CFN_TAUNT1_KEY, CFN_TAUNT2_KEY, CFN_TAUNT3_KEY, CFN_TAUNT4_KEY},
                                    CFN_COUNTERMEASURE_PREV_KEY,
                                    CFN_COUNTERMEASURE_NEXT_KEY,
                                    CFN_COUNTERMEASURE_USE_KEY,
                                    CFN_INVENTORY_PREV_KEY,
                                    CFN_INVENTORY_NEXT_KEY,
                                    CFN_INVENTORY_USE_KEY,
                                    CFN_HEADLIGHT_KEY,
                                    CFN_REAR_VIEW_KEY,
                                    true};
  function_controls(c, keys, &g_converter_keyboard);
}

void DoControllerFunctionControls(game_controls* c) {
  static const function_ids buttons = {CFN_SLIDE_MODE_BUTTON,
                                       CFN_BANK_MODE_BUTTON,
                                       {CFN_TAUNT1_BUTTON, CFN_TAUNT2_BUTTON, CFN_TAUNT3_BUTTON, CFN_TAUNT4_BUTTON},
                                       CFN_COUNTERMEASURE_PREV_BUTTON,
                                       CFN_COUNTERMEASURE_NEXT_BUTTON,
                                       CFN_COUNTERMEASURE_USE_BUTTON,
                                       CFN_INVENTORY_PREV_BUTTON,
                                       CFN_INVENTORY_NEXT_BUTTON,
                                       CFN_INVENTORY_USE_BUTTON,
                                       CFN_HEADLIGHT_BUTTON,
                                       CFN_REAR_VIEW_BUTTON,
                                       false};
  function_controls(c, buttons, &g_converter_controller);
}

void ToggleHeadlight() {
  player* p = local_player();
  if (!p) return;
  if (p->flags & PLAYER_FLAGS_HEADLIGHT_UNAVAILABLE) {
    AddHUDMessage("%s", GetTableString(TXT_NO_HEADLIGHT));
    return;
  }
  // The flag is flipped first, because the message below reads the new state.
  p->flags ^= PLAYER_FLAGS_HEADLIGHT;
  Sound_system.Play2dSound(SOUND_HEADLIGHT, 0.5f);
  const char* state = GetTableString((p->flags & PLAYER_FLAGS_HEADLIGHT) ? TXT_HEADLIGHT_ON : TXT_HEADLIGHT_OFF);
  AddHUDMessage("%s", FormatTableText(GetTableString(TXT_HEADLIGHT), "%s", state).c_str());
}

void ApplyControlConfig(const pilot* p) {
  if (!p) p = &Current_pilot;
  // Set before the controller check, so the ramp time takes effect even when there is no
  // controller yet.
  Key_ramp_time = sane_ramp(p->mouse_deadzone);
  if (!Controller) return;
  // Bindings are matched by the function id stored in each entry, not by position in the array.
  for (const pilot_binding& b : p->controls) Controller->set_function_binding(b.id, b.type, b.value, b.flags);
  Controller->set_axis_sensitivity(CTI_MOUSE_AXIS, CT_X_AXIS, p->mouse_sensitivity[0]);
  Controller->set_axis_sensitivity(CTI_MOUSE_AXIS, CT_Y_AXIS, p->mouse_sensitivity[1]);
  for (int a = 0; a < CT_NUM_AXES; a++) Controller->set_axis_sensitivity(CTI_JOY_AXIS, a + 1, p->joy_sensitivity[a]);
}

void StoreControlConfig(pilot* p) {
  if (!p) p = &Current_pilot;
  p->mouse_deadzone = Key_ramp_time;
  if (!Controller) return;
  for (int i = 0; i < NUM_CONTROL_FUNCTIONS; i++) {
    pilot_binding& b = p->controls[i];
    // The id is written from the default table on every store, so ApplyControlConfig can later
    // find the right function for each entry.
    b.id = Control_function_table[i].id;
    Controller->get_function_binding(b.id, b.type, &b.value, b.flags);
  }
  p->mouse_sensitivity[0] = Controller->get_axis_sensitivity(CTI_MOUSE_AXIS, CT_X_AXIS);
  p->mouse_sensitivity[1] = Controller->get_axis_sensitivity(CTI_MOUSE_AXIS, CT_Y_AXIS);
  for (int a = 0; a < CT_NUM_AXES; a++) p->joy_sensitivity[a] = Controller->get_axis_sensitivity(CTI_JOY_AXIS, a + 1);
}

// ---- binding names ----

const uint8_t Bindkey_codes[NUM_BINDKEY_CODES] = {0x0E, 0x0F, 0x1C, 0x1D, 0x2A, 0x36, 0x37, 0x38, 0x39, 0x3A,
                                                  0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E,
                                                  0x4F, 0x50, 0x51, 0x52, 0x53, 0x9C, 0x9D, 0xB5, 0xB8, 0xC7,
                                                  0xC8, 0xC9, 0xCB, 0xCD, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3};

namespace {

// One slot for every value of a one-byte key code; an empty slot means the key has no name. The
// slots are rewritten in place, so a pointer from GetKeyBindingName stays valid but its text can
// change after a reload or reset.
char g_key_names[256][KEY_NAME_SIZE];

struct key_name {
  uint8_t code;
  const char* name;
};
// Escape, the digit row, minus, equals and the function keys have no name of their own.
constexpr key_name kKeyNames[] = {{0x0E, "bspc"},
                                  {0x0F, "tab"},
                                  {0x10, "q"},
                                  {0x11, "w"},
                                  {0x12, "e"},
                                  {0x13, "r"},
                                  {0x14, "t"},
                                  {0x15, "y"},
                                  {0x16, "u"},
                                  {0x17, "i"},
                                  {0x18, "o"},
                                  {0x19, "p"},
                                  {0x1A, "["},
                                  {0x1B, "]"},
                                  {0x1C, "enter"},
                                  {0x1D, "lctrl"},
                                  {0x1E, "a"},
                                  {0x1F, "s"},
                                  {0x20, "d"},
                                  {0x21, "f"},
                                  {0x22, "g"},
                                  {0x23, "h"},
                                  {0x24, "j"},
                                  {0x25, "k"},
                                  {0x26, "l"},
                                  {0x27, ";"},
                                  {0x28, "'"},
                                  {0x29, "`"},
                                  {0x2A, "lshft"},
                                  {0x2B, "\\"},
                                  {0x2C, "z"},
                                  {0x2D, "x"},
                                  {0x2E, "c"},
                                  {0x2F, "v"},
                                  {0x30, "b"},
                                  {0x31, "n"},
                                  {0x32, "m"},
                                  {0x33, ","},
                                  {0x34, "."},
                                  {0x35, "/"},
                                  {0x36, "rshft"},
                                  {0x37, "pad*"},
                                  {0x38, "lalt"},
                                  {0x39, "spc"},
                                  {0x3A, "caps"},
                                  {0x45, "num"},
                                  {0x46, "sclk"},
                                  {0x47, "pad7"},
                                  {0x48, "pad8"},
                                  {0x49, "pad9"},
                                  {0x4A, "pad-"},
                                  {0x4B, "pad4"},
                                  {0x4C, "pad5"},
                                  {0x4D, "pad6"},
                                  {0x4E, "pad+"},
                                  {0x4F, "pad1"},
                                  {0x50, "pad2"},
                                  {0x51, "pad3"},
                                  {0x52, "pad0"},
                                  {0x53, "pad."},
                                  {0x9C, "pad\xEF\xBF\xBD"},
                                  {0x9D, "rctrl"},
                                  {0xB5, "pad/"},
                                  {0xB8, "ralt"},
                                  {0xC7, "home"},
                                  {0xC8, "up"},
                                  {0xC9, "pgup"},
                                  {0xCB, "left"},
                                  {0xCD, "right"},
                                  {0xCF, "end"},
                                  {0xD0, "down"},
                                  {0xD1, "pgdn"},
                                  {0xD2, "ins"},
                                  {0xD3, "del"}};

// Fills the names during static initialisation, before main. Static initialisers in other source
// files may run earlier and would still see empty names.
const bool g_key_names_ready = (ResetKeyBindingNames(), true);

// Reads a binding-name file and hands each string to store(index, text); a missing or unreadable
// file leaves the names as they are.
template <typename Store>
void read_name_file(const char* file, Store store) {
  // Both start out empty so that the cleanup in the catch block has defined values to work on if
  // the read throws before setting them.
  char** table = nullptr;
  int count = 0;
  try {
    if (!CreateStringTable(file, &table, &count)) {
      LOG_INFO("LoadControlBindingNames: no %s; the built-in names stay.", file);
      return;
    }
  } catch (cfile_error*) {
    LOG_WARNING("LoadControlBindingNames: %s cannot be read; the built-in names stay.", file);
    FreeStringTable(table, count);
    return;
  }
  // A null entry is skipped but still takes up its index, so later strings keep their places and
  // the skipped name stays as it was.
  for (int i = 0; i < count; i++)
    if (table[i]) store(i, table[i]);
  FreeStringTable(table, count);
}

}  // namespace

void ResetKeyBindingNames() {
  // Clearing the whole table first also removes names from codes that have no built-in one.
  memset(g_key_names, 0, sizeof g_key_names);
  for (const key_name& k : kKeyNames) snprintf(g_key_names[k.code], KEY_NAME_SIZE, "%s", k.name);
}

const char* GetKeyBindingName(int code) { return code >= 0 && code < 256 ? g_key_names[code] : ""; }

void LoadControlBindingNames() {
  // Language 0 returns without restoring anything; names localised earlier stay until
  // ResetKeyBindingNames is called.
  if (GetLanguage() == 0) return;
  // The string's position selects the key code: string 0 names code 0x0E and string 2 names 0x1C.
  // Changing the order of Bindkey_codes would put names on the wrong keys.
  read_name_file("bindkey.str", [](int i, const char* text) {
    if (i < NUM_BINDKEY_CODES) snprintf(g_key_names[Bindkey_codes[i]], KEY_NAME_SIZE, "%s", text);
  });
  // Strings 0 to 5 name buttons 1 to 6. Strings 6 to 8 name axes, and i - 5 turns them into the
  // one-based ids 1 to 3.
  read_name_file("bindmse.str", [](int i, const char* text) {
    if (i < 6)
      ctlr_SetBindingName(CTLR_NAMES_MOUSE_BUTTON, i + 1, text);
    else if (i < 9)
      ctlr_SetBindingName(CTLR_NAMES_MOUSE_AXIS, i - 5, text);
  });
  // Same scheme with the axes first: strings 0 to 5 are axes 1 to 6, and strings 6 to 9 become hat
  // directions 1 to 4.
  read_name_file("bindjoy.str", [](int i, const char* text) {
    if (i < 6)
      ctlr_SetBindingName(CTLR_NAMES_JOY_AXIS, i + 1, text);
    else if (i < 10)
      ctlr_SetBindingName(CTLR_NAMES_POV, i - 5, text);
  });
}
