// The menus' stand-ins: the main menu answers "quit", everything else does nothing.
#include "menus/menus.h"

namespace {

menus_calls g_test_calls{};

}  // namespace

void MenusInstallTestCalls(const menus_calls* calls) { g_test_calls = calls ? *calls : menus_calls{}; }

bool MainMenu() { return g_test_calls.main_menu ? g_test_calls.main_menu() : true; }

void Credits_Display() {}

void ForceInit() {}

void ForceShutdown() {}

void ForceRestart() {}

void PPic_InitDatabase() {}

const char* GetHintKeyText(int function) {
  (void)function;
  return nullptr;
}

const char* GetHintControllerText(int function) {
  (void)function;
  return nullptr;
}
