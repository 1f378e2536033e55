// Both module function tables as a module receives them, filled by the program, and a slot taken
// as the function type a module casts it to.
#pragma once

#include "services/connection_module.h"
#include "services/game_module.h"
#include "services/module_api.h"

namespace services_test {

struct Tables {
  void* game[GAME_API_SLOTS] = {};
  void* multi[MULTI_API_SLOTS] = {};
  Tables() {
    GetGameAPI(game);
    GetMultiAPI(multi);
  }
  template <typename F>
  F g(int slot) const {
    return reinterpret_cast<F>(game[slot]);
  }
};

}  // namespace services_test
