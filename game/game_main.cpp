// Stand-in game main: no game systems exist yet, so it reports that and returns.
#include "game/game_main.h"

#include "platform/log.h"

void PreInitKSSystems() {}

void Kestrun3() { LOG_INFO("Kestrun3: no game systems are built yet; leaving."); }
