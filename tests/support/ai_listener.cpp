// Listeners for the AI's noises (see ai_listener.h).
#include "tests/support/ai_listener.h"

#include "ai/ai_record.h"
#include "objects/object.h"
#include "objects/object_kinds.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"

namespace ks_test {

namespace {

// Distance of the bracket's listeners from the maker: small, so that any noise's list reaches them.
constexpr float BESIDE = 0.01f;

}  // namespace

int MakeListener(int room, const vector& pos, float hearing) {
  if (Collision_ray_row[OBJ_ROBOT] == CR_NONE) Collision_ray_row[OBJ_ROBOT] = CR_SPHERE_MODEL;
  const int n = ObjCreate(OBJ_VIEWER, 0, room, &pos);
  if (n < 0) return -1;
  object& obj = Objects[n];
  obj.type = OBJ_ROBOT;
  ObjSetControlType(&obj, CT_AI);
  if (!obj.ai) return n;
  obj.ai->behaviour_params[7] = hearing;
  obj.ai->awareness = 0;
  return n;
}

bool ListenerHeard(int slot) {
  if (slot < 0 || slot >= MAX_OBJECTS || !Objects[slot].ai) return false;
  return Objects[slot].ai->awareness >= AWARE_ALERT;
}

NoiseBracket BracketNoise(const object* maker, float r) {
  NoiseBracket b;
  if (!maker || !(r > 0)) return b;
  const vector at{maker->pos.x + BESIDE, maker->pos.y, maker->pos.z};
  b.low = MakeListener(maker->room, at, BESIDE / (0.99f * r));
  b.high = MakeListener(maker->room, at, BESIDE / (1.01f * r));
  return b;
}

}  // namespace ks_test
