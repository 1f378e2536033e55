// The demo player's half: a stand-in until playback is built (it reads nothing and never starts).
#include "savegame/demo.h"
#include "savegame/demo_local.h"

namespace {

demo_control_calls g_control_calls{};

}  // namespace

const demo_control_calls& DemoControlCalls() { return g_control_calls; }

void DemoFrame() {
  if (DemoWriteTestCalls().frame) DemoWriteTestCalls().frame();
}

char Demo_fname[260] = "";

void DemoControlInstallTestCalls(const demo_control_calls* calls) {
  g_control_calls = calls ? *calls : demo_control_calls{};
}
bool Demo_looping = false;
bool Demo_restart = false;

void ShowDemoEndDialog() {
  if (g_control_calls.control) g_control_calls.control("end dialog");
}

bool DemoChooseFile() { return false; }

bool DemoPlaybackFile(const char* filename) {
  return g_control_calls.playback ? g_control_calls.playback(filename ? filename : "") : false;
}
