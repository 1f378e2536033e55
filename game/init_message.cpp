// The start-up message. The start-up picture with its progress bar comes with the game's screens;
// until then the text goes to the log (or a dedicated server's console).
#include "game/init_message.h"

#include "platform/console.h"
#include "platform/log.h"
#include "services/dedicated.h"

namespace {

init_message_calls g_test_calls{};

}  // namespace

void InitMessageInstallTestCalls(const init_message_calls* calls) {
  g_test_calls = calls ? *calls : init_message_calls{};
}

void ShowInitMessage(const char* message, float progress) {
  if (g_test_calls.show) {
    g_test_calls.show(message, progress);
    return;
  }
  if (Dedicated_server) {
    console_Printf("%s\n", message);
    return;
  }
  if (progress < 0)
    LOG_DEBUG("%s", message);
  else
    LOG_DEBUG("%s (%d%%)", message, static_cast<int>(progress * 100.0f));
}
