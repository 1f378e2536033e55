// Fuzz target of the guidebot menu's packets. The first byte chooses the reader: bit 0 clear reads
// the rest as a client's MP_GUIDEBOT_MENU_REQUEST, handled by a server whose last menu to that
// slot is known; set reads it as the server's MP_GUIDEBOT_MENU_DATA. A menu read must stay within
// its record, and encoding it again must read back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "menus/guidebot_menu.h"
#include "platform/log.h"

namespace {

void check(const guidebot_menu& m) {
  if (m.num_items < 0 || m.num_items > GUIDEBOT_MAX_ITEMS) abort();
  if (!memchr(m.title, 0, sizeof m.title)) abort();
  for (int k = 0; k < m.num_items; k++)
    if (!memchr(m.items[k], 0, GUIDEBOT_TEXT_LEN) || !memchr(m.prompts[k], 0, GUIDEBOT_TEXT_LEN)) abort();
}

// The server's guidebot answers with a fixed menu and takes any choice.
bool notify(int, guidebot_menu_request* r) {
  if (r->action == GB_ACTION_FILL_MENU) {
    auto* m = static_cast<guidebot_menu*>(r->data);
    snprintf(m->title, sizeof m->title, "GB");
    m->num_items = 1;
    snprintf(m->items[0], sizeof m->items[0], "Find");
    m->commands[0] = 7;
  } else if (r->action != GB_ACTION_CHOSEN ||
             (r->data && strlen(static_cast<const char*>(r->data)) > GUIDEBOT_COMMAND_TEXT_LEN)) {
    abort();
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  if (size < 1 || size > 4096) return 0;
  const uint8_t mode = data[0];
  const uint8_t* packet = data + 1;
  const int len = static_cast<int>(size - 1);
  if (mode & 1) {
    static guidebot_menu menu;
    if (GuidebotDecodeMenu(packet, len, &menu)) {
      check(menu);
      static uint8_t buffer[GUIDEBOT_MAX_PACKET];
      int sent = 0;
      const int n = GuidebotEncodeMenu(menu, buffer, &sent);
      static guidebot_menu back;
      if (n >= GUIDEBOT_MAX_PACKET || !GuidebotDecodeMenu(buffer, n, &back) || back.num_items != sent) abort();
      for (int k = 0; k < sent; k++)
        if (strcmp(back.items[k], menu.items[k]) != 0 || back.commands[k] != menu.commands[k]) abort();
    } else if (menu.num_items != 0) {
      abort();
    }
    return 0;
  }
  static const guidebot_menu_calls calls{[](int, const uint8_t*, int len) {
                                           if (len > GUIDEBOT_MAX_PACKET) abort();
                                         },
                                         notify};
  GuidebotMenuInstallTestCalls(&calls);
  GameModeFlags = NETWORK_GAME;
  Netgame.local_role = LR_SERVER;
  // The slot was offered the fixed menu first.
  uint8_t ask[4];
  GuidebotEncodeMenuAsk(ask);
  MultiDoGuidebotMenuRequest(ask, 4, 1);
  guidebot_request_packet request;
  if (GuidebotDecodeRequest(packet, len, &request) && request.has_text &&
      strlen(request.text) > GUIDEBOT_COMMAND_TEXT_LEN)
    abort();
  MultiDoGuidebotMenuRequest(packet, len, 1);
  GuidebotMenuInstallTestCalls(nullptr);
  return 0;
}
