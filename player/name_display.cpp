// The angle around the local ship within which other players' callsigns are shown.
#include <cmath>

#include "player/player.h"

float Name_display_tan = -1.0f;

void SetPlayerNameDisplayAngle(int degrees) {
  if (degrees < 0) {
    Name_display_tan = -1.0f;
    return;
  }
  Name_display_tan = std::tan(static_cast<float>(degrees / 2) * 3.14f / 180.0f);
}
