// The game keys' stand-ins: no key or button is handled yet.
#include "game/game_keys.h"

namespace {

game_key_calls g_test_calls{};

}  // namespace

void GameKeysInstallTestCalls(const game_key_calls* calls) { g_test_calls = calls ? *calls : game_key_calls{}; }

void ProcessKeys() {
  if (g_test_calls.keys) g_test_calls.keys();
}

void ProcessButtons() {
  if (g_test_calls.buttons) g_test_calls.buttons();
}
