// The per-object frame: once per game frame every live object counts down its life, is steered by
// its control type and moved by its movement type, fires the triggers it crossed, runs its timed
// effects, hears the frame event and casts its light; the pass then runs the linked frames, the
// visual-effect moves, the lightmap edges and the removal of dead objects. Also the local ship's
// flying control with the afterburner and the player's room effects.
#pragma once

#include "objects/object.h"

struct game_controls;

// Field of view (degrees) the view wobble swings about.
constexpr float DEFAULT_FOV = 72.0f;
// Game module event of the local controls (the module may change the record).
constexpr int EVT_GAMECONTROLS = 1298;

// The whole per-object pass of one game frame.
void ObjDoFrameAll();
// One object's frame. An unknown control type is a fatal error.
void ObjDoFrame(object* obj);
// Fires the triggers of the faces the object's last move crossed.
void ObjCheckTriggers(object* obj);
// Counts down the object's timed effects (room change, fades, cloak, wobble, deform, slow,
// burning, damage bolts).
void ObjDoEffects(object* obj);
// The controller of the local player's ship or observer: input, allowed controls, game module,
// afterburner, thrust, firing, flares and the rear view.
void DoFlyingControl(object* obj);
// The afterburner of a player ship for this frame's controls: fuel, boost and recharge.
void DoAfterburner(game_controls* controls, object* obj);
// Refuelling, goal-room message, room damage and auto-waypoint of a player object in a mine room.
void PlayerDoRoomEffects(object* obj);
// The afterburner's thrust factor at a fuel level: 1.0 up to 4 s, rising to 1.8 at 4.5 s and above.
float AfterburnerBoost(float fuel);
