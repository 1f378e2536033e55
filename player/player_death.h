// A player's death and respawn: the death record of each slot, the choice of a death type, the
// tumbling death frame under the local player's death camera, the explosion, the respawn with the
// ship object rebuilt, the respawn zoom, and the hand-over of a ship to flying or AI control.
// InitiatePlayerDeath, CutPlayerDeathShort and EndPlayerDeath are declared in player/player.h.
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"
#include "player/player.h"

struct object;

// Death types: 0 instant, 1 falling, 2 breakup, 3 spinning (a short heavy tumble).
constexpr int16_t DEATH_INSTANT = 0;
constexpr int16_t DEATH_FALLING = 1;
constexpr int16_t DEATH_BREAKUP = 2;
constexpr int16_t DEATH_SPINNING = 3;

// One slot's death, rewritten by each death.
struct PlayerDeathInfo {
  uint32_t camera;        // handle of the death camera (local player only), OBJECT_HANDLE_NONE none
  uint32_t saved_viewer;  // handle of the viewer before the death
  int32_t model;          // the model the ship shows while dying, -1 none
  int16_t death_type;     // DEATH_ type
  int16_t pieces;         // pieces broken off in a breakup death
  float start_time;       // game time the death began
  float elapsed;          // seconds since start_time, renewed each death frame
  float duration;         // seconds until the ship explodes (a dying ship's wall hit scales it by 0.9)
  float last_damping_time;
  float last_piece_time;
  float spare;
  float velocity_scale;  // velocity factor of each damping step
  vector impact_dir;     // the killing blow's direction in the ship's frame
  uint8_t saved_control_type;
  uint32_t saved_phys_flags;
  float saved_drag;
  vector saved_rot_thrust;
  int32_t saved_hud_mode;  // HUD mode before the death
  int32_t saved_model;     // model before the dying model replaced it
  uint8_t camera_pending;  // 1 until the view has switched to the death camera
};

extern PlayerDeathInfo Player_death_info[MAX_PLAYERS];
// Seconds since the local player's ship exploded (0 at each death start); the HUD reads it.
extern float Death_time;

// The death type for a slot's damage (game_rand draws; a non-zero forced skips the instant and
// terrain rules); a ship without a dying model gets falling in place of breakup.
int ChoosePlayerDeathType(int slot, float damage, bool forced);
// Starts a slot's death: killer, death counts, the local death camera, the dying model and the death
// physics of the type (-1: chosen).
void StartPlayerDeath(int slot, float damage, uint8_t fate_flags, int death_type);
// One death frame of a slot (run by PlayerDoFrame while dying or dead).
void PlayerDeathFrame(int slot);
// Places the local death camera around the ship at about distance; the last try's offset goes to
// out when given. The final distance.
float PlaceDeathCamera(int slot, vector* out, float distance);
// The respawn zoom with seconds left: opens the view to a wide angle and narrows it back over 0.7 s.
void RespawnZoom(float seconds_left);
// Rebuilds a slot's ship object for a new life at its start or waypoint.
void PlayerResetShipObject(int slot);
// Hands a slot's ship back to normal flight (the local player) or network updates (others).
void PlayerSetFlyingControl(int slot);
// Hands a slot's ship to an AI driver flying at speed (cinematics); slots outside 0..31 ignored.
void PlayerSetAIControl(int slot, float speed);
// The ship's explosion at the end of its death: the game module hears of it, every piece still
// attached to the dying model flies off, a blast ring, the sound, sparks, a fireball and a
// concussive blast go off, the ship throws out its equipment and is no longer drawn (in a network
// game it becomes a placeholder), and the local player's pending input is dropped.
void PlayerShipExplode(object* ship, float magnitude);
// Breaks a submodel (and its children first) off a dying ship as a debris piece thrown with force;
// its bit leaves the ship's attached-submodel mask even when no debris could be made.
void BreakOffPiece(object* ship, int submodel, float force);
// Breaks one attached piece, picked at random, off a dying ship; a ship whose dying model has no
// piece left (or no model) has its death cut short.
void BreakOffRandomPiece(object* ship, float force);
