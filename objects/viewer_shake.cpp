// The viewer shake. The game_rand draws happen every frame, shaken or not, because demos and
// network games replay the seed.
#include "objects/viewer_shake.h"

#include <algorithm>

#include "common/game_time.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/fix.h"
#include "platform/gamerand.h"

// Rocks the local ship for one drawn frame, then undoes it. Callers change the magnitude between
// frames, and ApplyViewerShake turns that into a random rotation. RestoreViewerShake must follow
// each apply, or the next one saves the rocked orientation and the turns pile up.
float Shake_magnitude = 0;
matrix Shake_saved_orient{};
float Shake_last_draw_time = 0;

namespace {

constexpr float SHAKE_MAX = 120.0f;
constexpr float SHAKE_DECAY_PER_SECOND = 40.0f;
constexpr float SHAKE_CLOCK_STEP = 0.2f;

// Maps a draw to -2..2 times the magnitude: draw 9 at magnitude 50 gives (4 - 2) * 50 = 100.
angle shake_angle(int draw, float magnitude) {
  return static_cast<angle>(static_cast<int>((draw % 5 - 2) * magnitude));
}

}  // namespace

float AddToShakeMagnitude(float amount) {
  Shake_magnitude += amount;
  return amount;
}

float SetShakeMagnitude(float amount) {
  Shake_magnitude = amount;
  return amount;
}

void ApplyViewerShake() {
  if (!Player_object) return;
  Shake_magnitude = std::min(Shake_magnitude, SHAKE_MAX);
  // Separate statements fix the draw order, which function arguments would not.
  const int a = game_rand();
  const int b = game_rand();
  const int c = game_rand();
  // Saved before the early return, so a restore after an unshaken frame does not apply a stale
  // orientation.
  Shake_saved_orient = Player_object->orient;
  if (Shake_magnitude < 0.00001f) return;
  matrix shake;
  vm_MatrixFromAngles(&shake, shake_angle(a, Shake_magnitude), shake_angle(c, Shake_magnitude),
                      shake_angle(b, Shake_magnitude));
  // Also true when the clock stands still or has gone back.
  if (Game_time >= Shake_last_draw_time + SHAKE_CLOCK_STEP || Game_time <= Shake_last_draw_time) {
    Shake_last_draw_time = Game_time;
    game_rand();
    game_rand();
    game_rand();
  }
  // From the cap of 120, the shake fades out in 3 seconds.
  Shake_magnitude = std::max(0.0f, Shake_magnitude - Frametime * SHAKE_DECAY_PER_SECOND);
  matrix turned = shake * Shake_saved_orient;
  ObjSetOrient(Player_object, &turned);
}

void RestoreViewerShake() {
  if (Player_object) ObjSetOrient(Player_object, &Shake_saved_orient);
}
