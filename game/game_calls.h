// The calls and state of the game flow that lower tiers use: the one header of game/ that the
// simulation, the view and the services below it may include (docs/layout.md lists who). Each
// declaration is defined by the game/ module named beside it; the module's own header includes
// this one, so game/ itself sees one declaration.
#pragma once

struct object;

// game/level_triggers.cpp: fires the trigger of that face for the object when the rules allow: the
// face carries a trigger, the first trigger on it is neither disabled nor dead, a portal face fires
// only when crossed (hit false), and the object's kind is among the activators. A bad room or
// face, or a null object, does nothing.
void CheckTrigger(int roomnum, int facenum, object* obj, bool hit);
