// Fuzz target of the HUD message texts that arrive from peers and scripts: the first byte picks the
// game window's width, the rest is split at zero bytes into messages. Every text goes through the
// formatted, blinking and persistent messages, wrapping and cutting, the list's frames and a log
// console composed from it; no line may be longer than 199 characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/game_time.h"
#include "tests/fuzz/fuzz_hud.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/screen_mode.h"

namespace {

void CheckLines() {
  for (int i = 0; i < HUD_messages.count; i++) {
    if (strnlen(HUD_messages.text[i], HUD_MESSAGE_LENGTH) > HUD_MESSAGE_LENGTH - 1) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ks_fuzz::set_up_hud();
  if (size == 0) return 0;
  SetGameWindowSize(64 + data[0] * 4, 480);
  InitHUD();
  SetHUDStatMask(STAT_MESSAGES, 0);
  Game_time = 1.0f;
  Frametime = 0.05f;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t start = 0;
  int n = 0;
  while (start <= input.size() && n < 64) {
    size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    const std::string text = input.substr(start, end - start);
    switch (n++ % 4) {
      case 0: AddHUDMessage("%s", text.c_str()); break;
      case 1: AddColoredHUDMessage(0x102030, "%s", text.c_str()); break;
      case 2: AddBlinkingHUDMessage("%s", text.c_str()); break;
      default:
        AddPersistentHUDMessage(0xFFFFFF, -1, -1, 0.2f, PERSISTENT_TYPE | PERSISTENT_FADE, 0, "%s", text.c_str());
    }
    CheckLines();
    RenderHUDFrame();
    RenderHUDOutsideWindow();
    Game_time += 0.7f;
    start = end + 1;
  }
  OpenHUDMessageConsole();
  HUD_message_console.Draw();
  for (int i = 0; i < 4; i++) HUD_message_console.ScrollBy(i < 2 ? -0.2f : 0.2f);
  CloseHUD();
  return 0;
}
