// Cheat input's stand-in: no cheat is recognised yet.
#include "game/cheats.h"

#include "game/game_calls.h"

bool Game_cheated = false;

namespace {

cheat_calls g_test_calls{};

}  // namespace

void CheatInstallTestCalls(const cheat_calls* calls) { g_test_calls = calls ? *calls : cheat_calls{}; }

void CheatKeyTyped(int key) {
  if (g_test_calls.key) g_test_calls.key(key);
}
