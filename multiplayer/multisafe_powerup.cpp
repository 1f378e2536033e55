// Powerup pickups. Stand-in until the pickups are built: a pickup gives nothing and is not passed on.
#include "multiplayer/multisafe.h"

void msafe_DoPowerup(msafe_struct*) {}
