// The cinematics' start-up: a stand-in until the cinematics are built.
#include "game/cinematic.h"

void Cinematic_Init() {}
