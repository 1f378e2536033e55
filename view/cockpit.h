// The cockpit of HUD mode 2: a model drawn around the eye, opened and closed with its keyframes and
// a sound, shaken by blasts, with monitors on which the gauges (shields, energy, afterburner, the
// two weapons, the ship) and the small views appear. Each ship kind names its cockpit file.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

// The cockpit file's record: file names of 35 characters and a NUL.
constexpr int COCKPIT_NAME_LEN = 36;
constexpr int COCKPIT_SHIELD_RINGS = 5;
struct cockpit_info {
  char model_name[COCKPIT_NAME_LEN];
  char shield_images[COCKPIT_SHIELD_RINGS][COCKPIT_NAME_LEN];
  char ship_image[COCKPIT_NAME_LEN];
  char burn_image[COCKPIT_NAME_LEN];
  char energy_image[COCKPIT_NAME_LEN];
  char invpulse_image[COCKPIT_NAME_LEN];
};

// Cockpit states.
constexpr int COCKPIT_STATE_CLOSED = 0;
constexpr int COCKPIT_STATE_MOVING = 1;  // opening or closing
constexpr int COCKPIT_STATE_OPEN = 2;

// The sound of the opening and closing.
constexpr int COCKPIT_SOUND = 21;
// A blast's jolt is at most this strong.
constexpr float COCKPIT_MAX_SHAKE = 0.75f;
// The zoom of the cockpit's view (and of the HUD's 3D frame it is drawn in).
constexpr float COCKPIT_ZOOM = 0.56f;

// The cockpit's state for tests and the HUD: the loaded ship kind and model (-1 none), the
// animation's keyframes and progress (0 to 2), and the shake.
struct cockpit_state {
  int state = COCKPIT_STATE_CLOSED;
  int ship_index = -1;
  int model_num = -1;
  float this_keyframe = 0, next_keyframe = 0, progress = 0;
  bool animating = false;     // the animation or the shake moved the cockpit this frame
  bool force_redraw = false;  // ForceCockpitRedraw: the gauges redraw in full next frame
  uint32_t frame_mask = 0;    // submodels drawn before the gauges (bit n % 32)
  uint32_t layer_mask = 0;    // layer submodels drawn after them
  vector shake_dir{};
  float shake_strength = 0, shake_phase = 0, shake_timer = 0;
  bool viewer_warned = false;  // "Cockpit missing viewer!" was logged for this cockpit
};
extern cockpit_state Cockpit;

// Reads a cockpit file into info (null: the keys are taken and nothing is stored): the defaults
// first, then the file through LoadHUDConfig, whose HUD keys build the cockpit's HUD items.
void ReadCockpitInfoFile(const char* filename, cockpit_info* info);
// LoadHUDConfig's callback for the cockpit keys; user is the cockpit_info record or null.
bool CockpitInfoKeyHandler(const char* key, const char* value, void* user);

// Prepares the cockpit of a ship kind (its file, images and model) for the level; a ship whose file
// or model is missing has none ("No cockpit found for ship.").
void InitCockpit(int ship_index);
// Frees the model, the gauge images and the state at the level end.
void FreeCockpit();
// Whether a cockpit model is loaded.
bool IsCockpitLoaded();
// The four changes of HUD mode 2: open or close at once, or with the animation and the sound.
void OpenCockpit();
void OpenCockpitAnimated();
void CloseCockpit();
void CloseCockpitAnimated();
// Advances the opening or closing by the frame time (2 s for the whole move) and returns the
// keyframe to show.
float CockpitAnimationStep();
// Draws the cockpit around the viewer in HUD modes 0 and 2 while it is not closed, in the current
// frame's window. The cockpit is part of the HUD's 640 x 480 layout: its view is framed as a 4:3
// screen's whatever the window's shape (g3_StartFrameFourThree, zoom COCKPIT_ZOOM), so that it
// meets the window's edges as it does at 4:3 and the HUD's items stay on its panel. It leaves the
// plain view of the same eye and zoom (g3_StartFrame) behind.
void RenderCockpit();
// Draws the cockpit's model as RenderCockpit will draw it this frame (the same view, place,
// keyframe and shake, neither stepped), for the renderer's near-depth mask: drawn before the
// world, the panel makes the world it will cover fail the depth test. Returns whether anything
// was drawn; the world's drawing starts its own view afterwards.
bool RenderCockpitDepthMask();
// Whether the game frame masks the world by the cockpit's panel before drawing it (where the
// renderer can; the picture is the same either way). On unless a test compares the two.
extern bool Cockpit_masks_world;
// The gauges redraw in full on the next frame.
void ForceCockpitRedraw();
// Marks the cockpit for a full redraw after the 3D window changed size.
void ResizeCockpit();
int GetCockpitModel();
int GetCockpitState();
// The first submodel of the cockpit model whose flags share a bit with mask, -1 none.
int FindCockpitSubmodel(uint32_t mask);

// ---- Gauges ----

// The gauge records: their monitor submodel (-1 none), the monitor face's upright corner, whether
// they draw, and their four corners in view space for this frame.
constexpr int MAX_COCKPIT_GAUGES = 16;
constexpr uint16_t COCKPIT_GAUGE_MASK = 0x19E;
struct cockpit_gauge {
  int submodel = -1;
  int first_vert = 0;
  uint8_t draw_enabled = 0;
  uint8_t redraw = 0;
  int16_t type = 0;
  vector corners[4]{};  // world positions of the monitor's corners this frame
};
extern cockpit_gauge Cockpit_gauges[MAX_COCKPIT_GAUGES];
extern uint16_t Cockpit_gauge_mask;

void InitCockpitGauges();
void ResetCockpitGauges();
void AddCockpitGaugeTypes(uint16_t mask);
void SetCockpitGaugesDrawn();
void ClearCockpitGaugesDrawn();
// The first gauge record of a type (STAT_ bit), -1 none.
int FindCockpitGauge(int type);
// Draws every gauge of the mask onto its monitor from the cockpit's placement this frame.
void RenderCockpitGauges(const vector* pos, const matrix* orient, const float* times, bool moving);
// The screen rectangle (game-window pixels) of the monitor that hosts a small view: the primary
// weapon's for window 0, the secondary weapon's for the others. False while the cockpit moves or
// the monitor is missing.
bool GetCockpitMonitorRect(int window, int* x1, int* y1, int* x2, int* y2);
