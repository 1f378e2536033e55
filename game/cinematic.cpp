// The cinematics' start-up: a stand-in until the cinematics are built.
#include "game/cinematic.h"

void Cinematic_Init() {}

namespace {

cinematic_calls g_test_calls{};

}  // namespace

void CinematicInstallTestCalls(const cinematic_calls* calls) { g_test_calls = calls ? *calls : cinematic_calls{}; }

void Cinematic_Frame() {
  if (g_test_calls.frame) g_test_calls.frame();
}

void Cinematic_DrawOverlays() {
  if (g_test_calls.draw_overlays) g_test_calls.draw_overlays();
}

bool Cinematic_IsRunning() { return false; }

void Cinematic_Stop() {}
