// The searches scripts and the wander code use: the nearest reachable energy centre, the nearest
// reachable object of a kind, the rooms and regions next to a room, and a random room to wander to.
#pragma once

#include <cstdint>

struct object;
struct ai_record;
struct ai_goal;

constexpr int AI_MAX_ADJACENT_ROOMS = 408;  // neighbours a room or region can have

// The room number of the nearest energy-centre room the robot can reach, -1 when none. The second
// argument is not read.
int AIFindEnergyCenter(object* obj, int unused);
// The nearest object the robot can reach that has the type (robot: buildings too, robots only when
// AI-controlled and armed), the id (-1 any) and the parent handle (-1 any), is drawn, and (with
// skip_room) is not in the robot's room; null when none. Ties keep the lower slot.
object* AIFindObjOfType(object* obj, int type, int id, bool skip_room, int parent);
// The distinct rooms and terrain regions (BOA indices) next to a room, region or terrain cell,
// written into out (at most capacity); returns how many.
int AIGetAdjacentRooms(int room, int* out, int capacity);
// A random room of the object's group to wander to, to which the AI now has a path built for the
// goal; failing that, an adjacent room without a path, else the object's own room.
int AIFindRandomRoom(object* obj, ai_record* ai, ai_goal* goal, int avoid);
// Switches an AI-controlled object's AI on (clears AIF_DISABLED) or off, and the same for every
// AI-controlled object attached to it, down the attach points; a non-AI object attached in between
// stops the walk there.
void AIPowerSwitch(object* obj, bool on);
