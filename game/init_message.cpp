// The start-up message. The start-up picture with its progress bar comes with the game's screens;
// until then the text goes to the log (or a dedicated server's console).
#include "game/init_message.h"

#include "platform/console.h"
#include "platform/log.h"
#include "services/dedicated.h"

void ShowInitMessage(const char* message, float progress) {
  if (Dedicated_server) {
    console_Printf("%s\n", message);
    return;
  }
  if (progress < 0)
    LOG_DEBUG("%s", message);
  else
    LOG_DEBUG("%s (%d%%)", message, static_cast<int>(progress * 100.0f));
}
