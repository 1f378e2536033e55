// The cockpit: its file (through the HUD file reader), its model and gauge images, the opening and
// closing animation, the blast shake and the drawing around the eye.
#include "view/cockpit.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "common/game_time.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "gamesound/hlsound.h"
#include "objects/object.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "player/player.h"
#include "render/g3.h"
#include "render/polymodel.h"
#include "render/polymodel_draw.h"
#include "render/renderer.h"
#include "tables/ship.h"
#include "view/hud.h"
#include "view/render_mine.h"
#include "view/reticle.h"
#include "view/view_objects.h"
#include "world/room.h"
#include "world/terrain.h"

// Loads a ship kind's cockpit and draws it around the viewer in painter's order, first the panel,
// then the gauges, then the layer over them, while keyframes open or close it and blasts jolt it.
// The functions share the one Cockpit record: InitCockpit fills it, the open, close and shake
// calls set targets in it, and RenderCockpit takes the pose from it before stepping the animation
// and the shake. The depth mask pass reads the same record without stepping it, so it must run
// before RenderCockpit to match that frame. FreeCockpit puts the record back to closed, and the
// drawing calls then return early.
cockpit_state Cockpit;
bool Cockpit_masks_world = true;

namespace {

constexpr uint32_t MONITOR_BITS = 0xFF0;  // monitors 1 to 8
constexpr uint32_t VIEWER_BIT = SOF_VIEWER;
constexpr uint32_t LAYER_BIT = SOF_LAYER;
// The shake halves every quarter second and stops once it is this weak.
constexpr float SHAKE_PERIOD = 0.25f;
constexpr float SHAKE_END = 0.04f;
constexpr int RETICLE_ELEMENTS = 16;

// Cuts a longer name to 35 characters and turns null into an empty name; for the model and the
// shield rings InitCockpit loads nothing then.
void set_name(char* field, const char* value) { snprintf(field, COCKPIT_NAME_LEN, "%s", value ? value : ""); }

// The model name has no default and stays empty, so a file without a ckptmodel key gives no
// cockpit. Ring files count from 1 but their slots and keys from 0: slot 0 gets shieldring01.bgf.
void defaults(cockpit_info* info) {
  memset(info, 0, sizeof *info);
  for (int i = 0; i < COCKPIT_SHIELD_RINGS; i++)
    snprintf(info->shield_images[i], COCKPIT_NAME_LEN, "shieldring%02d.bgf", i + 1);
  set_name(info->ship_image, "hudship.bgf");
  set_name(info->burn_image, "hudburn.bgf");
  set_name(info->energy_image, "hudenergy.bgf");
  set_name(info->invpulse_image, "shieldinv.bgf");
}

// After InitCockpit found no model, ship_index is still -1 and the name is empty, for which
// ReadCockpitInfoFile reads nothing.
const char* ship_cockpit_file() {
  const int s = Cockpit.ship_index;
  return s >= 0 && s < MAX_SHIPS ? Ships[s].cockpit_name : "";
}

// The keyframe of the fully open cockpit, 0 without a model. CockpitAnimationStep compares
// keyframes with it exactly, which works because the open and close calls store this value
// unchanged.
float last_keyframe() {
  const poly_model* pm = GetPolymodelPointer(Cockpit.model_num);
  if (!pm) return 0;
  return static_cast<float>((pm->flags & PMF_TIMED) ? pm->frame_max : pm->max_keys);
}

void play_cockpit_sound() { Sound_system.Play2dSound(COCKPIT_SOUND, 0.5f); }

// Turns an opening into a closing (or back) from where the animation stands.
void reverse_progress() {
  // Swapping the end keyframes mirrors the path, so progress is mirrored with it. An opening from
  // 0 to 10 at progress 0.5 shows keyframe 2.5; the closing from 10 to 0 goes on at 1.5 and shows
  // 10 - 10 * 0.75 = 2.5 as well. Progress 0 stays 0, so a move from rest starts at its beginning.
  if (Cockpit.progress > 0) Cockpit.progress = 2 - Cockpit.progress;
}

void free_image(int index) {
  if (HUD_images[index] > 0) bm_FreeBitmap(HUD_images[index]);
  HUD_images[index] = -1;
}

// Samples the light at the player's ship: one grey level outside, a colour in a room. Without a
// player object it stays full white, and the headlight flag, tested last, overrides the rest with
// white too.
void cockpit_light(float* r, float* g, float* b) {
  *r = *g = *b = 1;
  if (!Player_object) return;
  const object* ship = Player_object;
  if (ROOMNUM_OUTSIDE(ship->room)) {
    *r = *g = *b = GetTerrainLightFactor(&ship->pos, CELLNUM(ship->room));
  } else {
    GetRoomLightingAt(&ship->pos, ship->room, r, g, b);
  }
  float* c[3] = {r, g, b};
  // The floor comes before the scaling, so the darkest result here is 0.08. A level of 1.0 becomes
  // 0.8, which leaves room for the dynamic light added below.
  for (float* v : c) *v = std::max(0.1f, *v) * 0.8f;
  if (ship->effects) {
    const float add[3] = {ship->effects->dyn_light_r, ship->effects->dyn_light_g, ship->effects->dyn_light_b};
    for (int i = 0; i < 3; i++) *c[i] = std::min(1.0f, *c[i] + add[i]);
  }
  if (Player_num >= 0 && Player_num < MAX_PLAYERS && (Players[Player_num].flags & PLAYER_FLAGS_HEADLIGHT))
    *r = *g = *b = 1;
}

void step_shake() {
  // From the top strength of 0.75 the halvings give 0.375, 0.188, 0.094, 0.047 and 0.023, so the
  // longest shake ends after five periods, about 1.25 s.
  if (Cockpit.shake_strength > SHAKE_END) {
    Cockpit.shake_timer += Frametime;
    if (Cockpit.shake_timer > SHAKE_PERIOD) {
      Cockpit.shake_timer = 0;
      Cockpit.shake_strength *= 0.5f;
    }
    const float t = Cockpit.shake_timer;
    // A full turn is 65536, and the divisor grows from 0.125 to 0.25 with t, so the wave starts
    // fast: the half turn comes at t = 0.083, a third of the period, and the whole turn at 0.25.
    const angle a = static_cast<angle>(static_cast<int>(t * 65536.0f / (SHAKE_PERIOD - (SHAKE_PERIOD - t) * 0.5f)));
    const float v = angle_Sin(a);
    // The sine is rounded to three positions, so the cockpit jumps between its place and the two
    // extremes instead of gliding.
    Cockpit.shake_phase = v > 0.5f ? 1.0f : v < -0.5f ? -1.0f : 0.0f;
    Cockpit.animating = true;
  } else if (Cockpit.shake_strength > 0) {
    // The pose of this frame was taken before the shake ended, so the frame still counts as
    // moving.
    Cockpit.shake_strength = 0;
    Cockpit.animating = true;
  }
}

}  // namespace

// Returns true for a key it knows even when it stores nothing, and false for other keys and for
// null.
bool CockpitInfoKeyHandler(const char* key, const char* value, void* user) {
  if (!key) return false;
  cockpit_info* info = static_cast<cockpit_info*>(user);
  char* field = nullptr;
  if (!strcasecmp(key, "ckptmodel")) {
    if (info) field = info->model_name;
  } else if (!strncasecmp(key, "shieldimg", 9)) {
    const char* rest = key + 9;
    // Exactly one digit may follow the prefix: shieldimg4 fills the last ring, while shieldimg5
    // and shieldimg12 are accepted and dropped.
    if (info && rest[0] >= '0' && rest[0] < '0' + COCKPIT_SHIELD_RINGS && rest[1] == 0)
      field = info->shield_images[rest[0] - '0'];
  } else if (!strcasecmp(key, "shipimg")) {
    if (info) field = info->ship_image;
  } else if (!strcasecmp(key, "afterburnimg")) {
    if (info) field = info->burn_image;
  } else if (!strcasecmp(key, "energyimg")) {
    if (info) field = info->energy_image;
  } else if (!strcasecmp(key, "invpulseimg")) {
    if (info) field = info->invpulse_image;
  } else if (!strcasecmp(key, "fullhudinf")) {
    // Stored just when there is a record, so InitCockpit sets the name and the reads on opening,
    // which pass null, leave it alone.
    if (info) snprintf(HUD_config_file, sizeof HUD_config_file, "%s", value ? value : "");
    return true;
  } else {
    return false;
  }
  if (field) set_name(field, value);
  return true;
}

void ReadCockpitInfoFile(const char* filename, cockpit_info* info) {
  // The defaults come before the name test, so a ship without a cockpit file still gets the
  // standard images and an empty model name.
  if (info) defaults(info);
  if (!filename || !filename[0]) return;
  LoadHUDConfig(filename, CockpitInfoKeyHandler, info);
}

void InitCockpit(int ship_index) {
  LOG_INFO("Initializing cockpit.");
  // Must come first: the loads below overwrite the HUD_images slots and the record, and the old
  // handles would be lost.
  FreeCockpit();
  cockpit_info info;
  const char* file = ship_index >= 0 && ship_index < MAX_SHIPS ? Ships[ship_index].cockpit_name : "";
  ReadCockpitInfoFile(file, &info);
  for (int i = 0; i < COCKPIT_SHIELD_RINGS; i++)
    if (info.shield_images[i][0])
      HUD_images[HUD_IMG_SHIELD_RING0 + i] = bm_AllocLoadFileBitmap(info.shield_images[i], 0);
  HUD_images[HUD_IMG_SHIP] = bm_AllocLoadFileBitmap(info.ship_image, 0);
  HUD_images[HUD_IMG_ENERGY] = bm_AllocLoadFileBitmap(info.energy_image, 0);
  HUD_images[HUD_IMG_AFTERBURNER] = bm_AllocLoadFileBitmap(info.burn_image, 0);
  HUD_images[HUD_IMG_INVULNERABLE] = bm_AllocLoadFileBitmap(info.invpulse_image, 0);

  // A model that cannot be opened or read leaves the ship without a cockpit, as a file without one.
  int model = info.model_name[0] ? LoadPolyModel(info.model_name, 0) : -1;
  if (model >= 0 && !PageInPolymodel(model, -1, nullptr)) {
    FreePolyModel(model);
    model = -1;
  }
  if (model < 0) {
    Cockpit.model_num = -1;
    LOG_WARNING("No cockpit found for ship.");
    return;
  }
  Cockpit = cockpit_state{};
  Cockpit.ship_index = ship_index;
  // InitCockpitGauges looks up its monitors through model_num, so this has to be set before that
  // call.
  Cockpit.model_num = model;
  const poly_model* pm = GetPolymodelPointer(model);
  for (int i = 0; pm && i < pm->n_models; i++) {
    const uint32_t f = pm->submodel[i].flags;
    // Monitors and the viewer go into neither mask: the gauges paint the monitor faces themselves,
    // and the viewer submodel just supplies an offset. The masks hold 32 bits, so submodel 33
    // shares its bit with submodel 1.
    if (f & (MONITOR_BITS | VIEWER_BIT)) continue;
    if (f & LAYER_BIT)
      Cockpit.layer_mask |= 1u << (i % 32);
    else
      Cockpit.frame_mask |= 1u << (i % 32);
  }
  InitCockpitGauges();
  FreeReticle();
  InitReticle(RETICLE_ELEMENTS);
}

void FreeCockpit() {
  ResetCockpitGauges();
  // Freed before the reset below, which sets model_num to -1. With no model loaded the test skips
  // it, so InitCockpit can call this at any time.
  if (Cockpit.model_num >= 0) FreePolyModel(Cockpit.model_num);
  Cockpit = cockpit_state{};
  for (int i = 0; i < COCKPIT_SHIELD_RINGS; i++) free_image(HUD_IMG_SHIELD_RING0 + i);
  free_image(HUD_IMG_SHIP);
  free_image(HUD_IMG_ENERGY);
  free_image(HUD_IMG_AFTERBURNER);
  free_image(HUD_IMG_INVULNERABLE);
}

bool IsCockpitLoaded() { return Cockpit.model_num >= 0; }

void OpenCockpitAnimated() {
  const float max = last_keyframe();
  if (Cockpit.this_keyframe <= max) {
    // The state has to leave CLOSED here. In that state cockpit_place draws nothing, and
    // RenderCockpit would not reach the step that advances the move.
    Cockpit.state = COCKPIT_STATE_MOVING;
    Cockpit.this_keyframe = 0;
    Cockpit.next_keyframe = max;
    reverse_progress();
  }
  play_cockpit_sound();
  ReadCockpitInfoFile(ship_cockpit_file(), nullptr);
}

void CloseCockpitAnimated() {
  const float max = last_keyframe();
  if (Cockpit.this_keyframe >= 0) {
    Cockpit.next_keyframe = 0;
    Cockpit.this_keyframe = max;
    reverse_progress();
  }
  // The gauges go off as a closing starts, whereas an animated opening turns them on at its end,
  // in CockpitAnimationStep.
  ClearCockpitGaugesDrawn();
  play_cockpit_sound();
}

void OpenCockpit() {
  const float max = last_keyframe();
  Cockpit.progress = 0;
  Cockpit.state = COCKPIT_STATE_OPEN;
  // Equal keyframes mean no move: CockpitAnimationStep returns early and keeps the state set here.
  Cockpit.this_keyframe = Cockpit.next_keyframe = max;
  SetCockpitGaugesDrawn();
  ReadCockpitInfoFile(ship_cockpit_file(), nullptr);
}

void CloseCockpit() {
  Cockpit.progress = 0;
  Cockpit.this_keyframe = Cockpit.next_keyframe = 0;
  Cockpit.state = COCKPIT_STATE_CLOSED;
  ClearCockpitGaugesDrawn();
}

namespace {

// The keyframe the animation shows before this frame's step.
float current_keyframe() {
  // Changes nothing, so the depth mask can ask for the keyframe that RenderCockpit will show later
  // in the frame.
  const float from = Cockpit.this_keyframe, to = Cockpit.next_keyframe;
  return from + (to - from) * Cockpit.progress * 0.5f;
}

// Where the cockpit model is drawn this frame: at the viewer submodel's offset from the viewer,
// moved by the shake as it stands before this frame's step, facing back. False when no cockpit is
// drawn.
bool cockpit_place(const poly_model** model, vector* pos, matrix* orient) {
  if (Cockpit.state == COCKPIT_STATE_CLOSED || Cockpit.model_num < 0 || !Viewer_object) return false;
  const int viewer = FindCockpitSubmodel(VIEWER_BIT);
  if (viewer < 0) {
    if (!Cockpit.viewer_warned) LOG_WARNING("Cockpit missing viewer!");
    Cockpit.viewer_warned = true;
    return false;
  }
  const poly_model* pm = GetPolymodelPointer(Cockpit.model_num);
  const vector o = pm->submodel[viewer].offset;
  const vector d = Cockpit.shake_dir;
  const float s = Cockpit.shake_strength, p = Cockpit.shake_phase;
  const matrix& view = Viewer_object->orient;
  // The shake direction counts in the viewer's axes: at strength 0.5, phase 1 and direction x = 1
  // the model moves 0.5 units to the viewer's right.
  const float h = d.x * s * p + o.x, f = d.y * s * p + o.y, e = o.z - s * d.z * p * 1.1f;
  *pos = Viewer_object->pos + view.rvec * h + view.uvec * f + view.fvec * e;
  *orient = view;
  // Negating two axes makes a half turn about the up vector; negating one alone would mirror the
  // model.
  orient->rvec = -orient->rvec;
  orient->fvec = -orient->fvec;
  *model = pm;
  return true;
}

// The cockpit's view of the viewer, framed as a 4:3 screen's over the current window.
void start_cockpit_view() { g3_StartFrameFourThree(&Viewer_object->pos, &Viewer_object->orient, COCKPIT_ZOOM); }

}  // namespace

// Returns the keyframe from before the step. With a last keyframe of 10 and frames of 0.5 s, an
// opening returns 0, 2.5, 5, 7.5 and 10; the fifth call finds the end reached, turns the gauges on
// and sets the open state.
float CockpitAnimationStep() {
  const float from = Cockpit.this_keyframe, to = Cockpit.next_keyframe;
  const float k = current_keyframe();
  if (to == from) {
    Cockpit.animating = false;
    return k;
  }
  // A closing runs downwards, so the end test depends on the direction. Making both keyframes
  // equal lets the next call take the early return above.
  if ((to > from && k >= to) || (to < from && k <= to)) {
    Cockpit.this_keyframe = to;
    Cockpit.progress = 0;
  }
  Cockpit.animating = true;
  if (Cockpit.this_keyframe != Cockpit.next_keyframe) Cockpit.progress += Frametime;
  const float max = last_keyframe();
  if (Cockpit.this_keyframe == max && Cockpit.next_keyframe == max) {
    SetCockpitGaugesDrawn();
    Cockpit.state = COCKPIT_STATE_OPEN;
  } else if (Cockpit.this_keyframe == 0 && Cockpit.next_keyframe == 0) {
    Cockpit.state = COCKPIT_STATE_CLOSED;
  } else {
    Cockpit.state = COCKPIT_STATE_MOVING;
  }
  return k;
}

// A new blast replaces a running shake, even a stronger one, and restarts its wave. The watcher
// gets the magnitude before the cap, and a null direction keeps the previous one.
void StartCockpitShake(float magnitude, const vector* direction) {
  if (auto watch = ViewObjectsShakeWatcher()) watch(magnitude, direction);
  Cockpit.shake_strength = std::min(COCKPIT_MAX_SHAKE, magnitude);
  if (direction) Cockpit.shake_dir = *direction;
  Cockpit.shake_timer = 0;
  Cockpit.shake_phase = 0;
}

int FindCockpitSubmodel(uint32_t mask) {
  const poly_model* pm = GetPolymodelPointer(Cockpit.model_num);
  if (!pm || Cockpit.model_num < 0) return -1;
  for (int i = 0; i < pm->n_models; i++)
    if (pm->submodel[i].flags & mask) return i;
  return -1;
}

// Unlike RenderCockpit, this leaves the depth buffer state as it finds it.
bool RenderCockpitDepthMask() {
  const poly_model* pm = nullptr;
  vector pos;
  matrix orient;
  if (!cockpit_place(&pm, &pos, &orient)) return false;
  start_cockpit_view();
  const vector light_dir = -Viewer_object->orient.uvec;
  float r, g, b;
  cockpit_light(&r, &g, &b);
  float times[MAX_SUBOBJECTS] = {};
  ComputeModelSubmodelTimes(current_keyframe(), times, pm);
  // The panel and the layer over the gauges: what either covers whole is covered in the end.
  DrawPolygonModelGouraud(&pos, &orient, Cockpit.model_num, times, 0, &light_dir, r, g, b,
                          static_cast<int32_t>(Cockpit.frame_mask), 0, 1);
  DrawPolygonModelGouraud(&pos, &orient, Cockpit.model_num, times, 0, &light_dir, r, g, b,
                          static_cast<int32_t>(Cockpit.layer_mask), 0, 1);
  return true;
}

void RenderCockpit() {
  const poly_model* pm = nullptr;
  vector pos;
  matrix orient;
  // Returns before anything is stepped, so the animation and the shake stand still while no
  // cockpit is drawn.
  if (!cockpit_place(&pm, &pos, &orient)) return;
  start_cockpit_view();
  const vector light_dir = -Viewer_object->orient.uvec;

  float r, g, b;
  cockpit_light(&r, &g, &b);
  const float keyframe = CockpitAnimationStep();
  float times[MAX_SUBOBJECTS] = {};
  ComputeModelSubmodelTimes(keyframe, times, pm);
  // Has to follow CockpitAnimationStep, which clears the animating flag at rest; in the other
  // order a shake's flag would be lost before the gauges see it.
  step_shake();

  // With depth testing off, the order of the three draws below decides what covers what.
  rend_SetZBufferState(0);
  DrawPolygonModelGouraud(&pos, &orient, Cockpit.model_num, times, 0, &light_dir, r, g, b,
                          static_cast<int32_t>(Cockpit.frame_mask), 0, 1);
  RenderCockpitGauges(&pos, &orient, times, Cockpit.animating || Cockpit.force_redraw);
  rend_SetZBufferState(0);
  DrawPolygonModelGouraud(&pos, &orient, Cockpit.model_num, times, 0, &light_dir, r, g, b,
                          static_cast<int32_t>(Cockpit.layer_mask), 0, 1);
  // Cleared after use, so a request lasts for one drawn frame and waits through frames that return
  // early.
  Cockpit.force_redraw = false;
  g3_StartFrame(&Viewer_object->pos, &Viewer_object->orient, COCKPIT_ZOOM);
}

void ForceCockpitRedraw() { Cockpit.force_redraw = true; }

void ResizeCockpit() { ForceCockpitRedraw(); }

int GetCockpitModel() { return Cockpit.model_num; }

int GetCockpitState() { return Cockpit.state; }
