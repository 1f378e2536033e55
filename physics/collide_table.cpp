// The collision table: the stand-in until the collision responses are built.
#include "physics/collide_table.h"

namespace {

collide_table_calls g_test_calls{};

}  // namespace

void CollideTableInstallTestCalls(const collide_table_calls* calls) {
  g_test_calls = calls ? *calls : collide_table_calls{};
}

void collide_init_table() {
  if (g_test_calls.init_table) g_test_calls.init_table();
}
