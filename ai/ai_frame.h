// The per-frame life of a robot around its goals: the think step with its short memory, fear,
// target search and vision, awareness and its decay, the alert animations and walkers' stances, the
// circle around the target, turret aiming and firing, and the fire state a server hands to its
// clients. AIRunObjectFrame (ai/ai_record.h) runs them in order; each is callable on its own.
#pragma once

#include <cstdint>

struct object;

// The think step: counts friends and enemies within 100, runs the fear test and rolls the memory.
void AIUpdateMemory(object* obj);
// Lets awareness fall (slowly while the target or the player was sensed lately); frees the path of
// a robot asleep.
void ai_decrease_awareness(object* obj);
// Requests idle, alert and variant animations by awareness.
void AIUpdateAlertAnim(object* obj);
// Starts and stops a walker's walk cycle by whether it moves.
void AIWalkerUpdateStance(object* obj);
// The circle-distance hysteresis around a target (null target: no notification); true while inside.
bool AICheckCircleDistance(object* obj, object* target, float dist, float circle, uint32_t* status);
// The circle test against the robot's own target (clears AIS_IN_CIRCLE without one).
void AIUpdateTargetCircle(object* obj);
// Sends the robot's scripts the AI-frame event; true.
bool AISendFrameEvent(object* obj);
// Once a game frame: AIN_FRAME to the robots drawn last frame (a server: to every AI object).
void AIFrameAllNotify();

// Whom to fight: replaces *best when cand is a visible enemy nearer (or, by angle, better aligned).
void AIConsiderTarget(object* me, object* cand, object** best, float* best_dot, float* best_dist);
// The periodic target search.
void AIFindTarget(object* obj);
// The vision check of the robot's target: AIS_TARGET_VISIBLE, the vectors to it, AIN_SEE_TARGET.
void AICheckTargetVis(object* obj);
// The fear response of the think step: a robot that is losing flees on a wander goal.
void AIDoFreud(object* obj);

// The weapon step: turns turrets towards the target and fires the batteries that are lined up.
void AIDoFiring(object* obj);

// Forgets the fire states last sent to the clients (a new level).
void AIResetSentFireStates();
