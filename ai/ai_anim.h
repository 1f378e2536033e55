// The robots' animation state machine (states, transitions, sounds, the fire animation's shot),
// the per-frame animation step with the replay of received animation records and turret smoothing
// on clients, and the melee decision and strike that the animation drives.
#pragma once

struct object;

// Switches to next_anim_state (on clients and in demo playback: applies the waiting received
// record instead). The end of a melee attack lands its strike; leaving the fire state fires.
void AIUpdateAnim(object* obj);
// The animation step of one frame of `frame_time` seconds: replays received records and smooths
// turret angles on clients, runs the batteries' fire animations and advances the model's frame,
// raising AIN_ANIM_COMPLETE (info: the float seconds left in the frame) when an animation ends.
void ai_do_animation(object* obj, float frame_time);
// Decides on a melee attack; true when one was requested.
bool AITryMelee(object* obj);
// Whether a melee attack started now would reach the target.
bool AIMeleeCanReach(object* obj);
// The strike at the end of attack state 6 or 8: damage, or an energy drain for a damage of 0.
void AIMeleeStrike(object* obj);
// Fires the battery fire_battery at once and clears AIS_FIRE_PENDING.
void AIAnimFireBattery(object* obj);
