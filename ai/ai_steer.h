// The motion primitives the AI's movement, path following, goals and scripts move and turn a robot
// with: steering the velocity under the robot's acceleration limit, moving onto a point, placing a
// robot beside an object, turning under the turn rate, dodging shots and keeping off walls and lava.
#pragma once

#include "platform/vecmat.h"

struct object;

// Steers the velocity towards dir x max_velocity x f, changing it by at most
// frame time x max_delta_velocity x max(1, f). dir is a unit vector.
void AIMoveTowardsDir(object* obj, const vector* dir, float f);
// Moves towards point p at max_velocity x f. With arrive the robot brakes as it nears p and is
// stopped within 0.2 of it (the result is then true). *done true: the step set the velocity
// itself; false: steer along *dir (with AIMoveTowardsDir).
bool AIMoveToPos(object* obj, const vector* p, float f, bool arrive, vector* dir, bool* done);
// Moves to the point `dist` beyond target's surface along -d (d with opposite); a robot on d's side
// of the target first goes round it. True when the robot is within its own size of that point.
bool AIMoveRelativeObject(object* obj, const vector* d, object* target, float dist, float f, bool opposite, vector* dir,
                          bool* done);
// The unit direction from `from` to the target (*done false).
void AIDirToObject(const object* target, const vector* from, vector* dir, bool* done);

// Adds to *m the push out of the path of a moving shot; false when the shot misses by more than
// the margin or flies away. Keeps the strongest push of the dodge period in dodge_push.
bool AIDodge(vector* m, object* robot, const object* shot);
// One frame of the dodge goal in slot `slot`: dodges its shot; ends the goal complete when no
// dodge is needed any more, failed when the shot is gone.
void GoalDoDodge(object* obj, int slot);
// Adds to *m a push away from the walls (and much more from dangerous surfaces) within reach of a
// moving robot; false when none is near.
bool goal_do_avoid_walls(object* obj, vector* m);

// (AITurnToDirection: ai/ai_record.h.)
// Turns towards a position at the robot's max_turn_rate; nothing within 0.1 of it.
void AITurnTowardsPosition(object* obj, const vector* p);
// Turns the whole orientation towards goal by at most rate x frame time (angle units); true when
// it got there.
bool AITurnTowardsVectors(object* obj, float rate, const matrix* goal);
