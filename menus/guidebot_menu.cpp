// The guidebot's command menu and its two packets. A client has no guidebot to ask: it fetches the
// menu from the server and sends the choice back, and the server hands a client's choice to that
// player's guidebot only when the menu it sent offered it (or a fixed command key names it).
#include "menus/guidebot_menu.h"

#include <bitset>
#include <cstdio>
#include <cstring>

#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "files/stringtable.h"
#include "menus/menus.h"
#include "menus/menus_local.h"
#include "multiplayer/multi_packets.h"
#include "net/networking.h"
#include "objects/object.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "player/player.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "ui/newui.h"
#include "ui/newui_sheet.h"
#include "ui/ui_system.h"
#include "view/view_objects.h"

// Carries one menu and one pick between the player and the guidebot through guidebot_menu_request
// records. In single play and on a server the record goes straight to notify_guidebot. A client's
// ask and choice cross the network instead, and the server replays them on the guidebot of the
// sending slot. On the client, g_receive_state and UI_abort_flag tie the packet's arrival to the
// loop of the waiting window. Both routes leave the menu in Guidebot_menu, which the window and
// DoGuidebotMenuCommand read by item index. g_offered is rewritten with each menu sent, so a
// command outside the fixed keys needs a menu request before it.
guidebot_menu Guidebot_menu;

namespace {

constexpr int TXT_GB_NO_ITEMS = 47;
constexpr int TXT_GB_CANCEL = 48;
constexpr int TXT_GB_WAIT_TITLE = 837;
constexpr int TXT_GB_WAIT_LINE1 = 838;
constexpr int TXT_GB_WAIT_LINE2 = 839;
// Item k reports ITEM_ID_BASE + k as its window result, so 259 means item 3. A result below the
// base becomes a negative index, which DoGuidebotMenuCommand refuses.
constexpr int ITEM_ID_BASE = 256;
constexpr int ITEM_WIDTH = 226;
constexpr int MAX_ACCELERATED_ITEMS = 47;
// Longer than the 255 characters a record text can hold, so the precision in item_label does not
// shorten a terminated item.
constexpr int MAX_LABEL = 287;

guidebot_menu_calls g_test_calls{};
// A client's wait for packet 111: 0 waiting, 1 arrived, -1 given up.
int g_receive_state = 0;
// Server: the commands of the menu last sent to each slot.
std::bitset<256> g_offered[MAX_NET_PLAYERS];

// The test hook comes before the slot check, so a test sees the slot exactly as given. A client
// passes its own Player_num and sends on the reliable socket kept in its own entry.
void send_reliable(int slot, const uint8_t* data, int len) {
  if (g_test_calls.send) {
    g_test_calls.send(slot, data, len);
    return;
  }
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  const uint64_t socket = NetPlayers[slot].reliable_socket;
  // Without a connection the message is dropped silently. A client's ask lost this way leaves its
  // waiting window up until the player cancels or the UI aborts.
  if (socket == 0 || socket == RELIABLE_NO_SOCKET) return;
  nw_SendReliable(static_cast<uint32_t>(socket), data, len, 0);
}

// AIN_GUIDEBOT_COMMAND to the guidebot of slot; false when it has none.
bool notify_guidebot(int slot, guidebot_menu_request* request) {
  if (g_test_calls.notify) return g_test_calls.notify(slot, request);
  if (slot < 0 || slot >= MAX_BUDDY_HANDLES) return false;
  // The handle is resolved on each call and the result tested, because the slot may have no
  // guidebot object. The callers ignore the false and rely on having zeroed the menu beforehand.
  object* bot = ObjGet(Buddy_handle[slot]);
  if (!bot) return false;
  AINotify(bot, AIN_GUIDEBOT_COMMAND, request);
  return true;
}

bool is_client() { return NetworkGame() && Netgame.local_role == LR_CLIENT; }

// Low byte first, and only the low 16 bits are kept: 300 is stored as 44, 1.
void put_u16(uint8_t* at, int value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
// Shifting the unsigned copy gives plain two's complement bytes for negative values: -2 is stored
// as FE FF FF FF.
void put_i32(uint8_t* at, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; i++) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
int get_u16(const uint8_t* at) { return at[0] | at[1] << 8; }
int32_t get_i32(const uint8_t* at) {
  // Each byte is widened to unsigned before its shift, because a top byte of 128 or more shifted
  // by 24 would not fit a signed int.
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                              static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}

// Length of a record text as sent: at most 255 characters and its zero.
int wire_length(const char* text) { return static_cast<int>(strnlen(text, GUIDEBOT_TEXT_LEN - 1)) + 1; }
// The stored length counts the zero, so "Go" becomes 3, 0, 'G', 'o', 0 and the call returns 5. The
// zero is written separately because a text cut at 255 characters has none at that place.
int put_text(uint8_t* at, const char* text) {
  const int n = wire_length(text);
  put_u16(at, n);
  memcpy(at + 2, text, n - 1);
  at[2 + n - 1] = 0;
  return 2 + n;
}

// The bounded reading of packet 111's body.
struct body_reader {
  const uint8_t* data;
  // pos never passes len, since each read checks the bytes left before moving. Once failed is set
  // nothing clears it, so a caller can read several fields and test it once at the end.
  int len, pos;
  bool failed = false;
  int u16() {
    if (len - pos < 2) {
      failed = true;
      return 0;
    }
    pos += 2;
    return get_u16(data + pos - 2);
  }
  int u8() {
    if (len - pos < 1) {
      failed = true;
      return 0;
    }
    return data[pos++];
  }
  // A u16 length, then that many bytes; copied up to the first zero, cut to size - 1.
  void text(char* out, int size) {
    const int n = u16();
    if (failed || n > len - pos) {
      failed = true;
      out[0] = 0;
      return;
    }
    // With a sent length of 300 and a size of 256, at most 255 characters are kept, which leaves
    // room for the zero.
    const int keep = static_cast<int>(strnlen(reinterpret_cast<const char*>(data + pos), n < size - 1 ? n : size - 1));
    memcpy(out, data + pos, keep);
    out[keep] = 0;
    // Moves by the sent length, not by what was kept, so the next field is still read from its
    // right place after a cut or an early zero.
    pos += n;
  }
};

// The packet's length field agrees with the bytes given.
bool framed(const uint8_t* packet, int len, uint8_t type) {
  // The pointer and the length are tested first, because the type and length field may only be
  // read once the header is known to be there.
  return packet && len >= MULTI_HEADER_LEN && packet[0] == type && get_u16(packet + 1) == len;
}

// The waiting window of a client: runs until packet 111 arrives or the player gives up.
void wait_for_menu() {
  newuiTiledWindow window;
  window.Create(GetTableString(TXT_GB_WAIT_TITLE), 0, 0, 288, 128);
  newuiSheet* sheet = window.GetSheet();
  sheet->NewGroup(nullptr, 5, 10);
  sheet->AddText("%s", GetTableString(TXT_GB_WAIT_LINE1));
  sheet->NewGroup(nullptr, 40, 30);
  sheet->AddText("%s", GetTableString(TXT_GB_WAIT_LINE2));
  window.AddAcceleratorKey(KEY_ESC, UI_ID_CANCEL);
  ui_AddWindow(&window);
  // The state changes when MultiDoGuidebotMenuData accepts a packet, which also raises
  // UI_abort_flag so that DoUI returns. Results other than an abort, OK or cancel go round again.
  while (g_receive_state != 1) {
    const int result = window.DoUI();
    if (result == UI_RESULT_ABORTED || result == UI_ID_OK || result == UI_ID_CANCEL) {
      // State 1 means the abort came from the arriving menu, so the flag is cleared before the
      // menu window opens. Otherwise the wait was given up, and an abort raised elsewhere keeps
      // its flag.
      if (g_receive_state == 1)
        UI_abort_flag = 0;
      else
        g_receive_state = -1;
      break;
    }
  }
  ui_RemoveWindow(&window);
  window.Destroy();
}

// The label of item k: "1." to "9.", then "A." on.
void item_label(int k, char* out, int size) {
  // Item 8 is labelled "9.", item 9 "A." and item 10 "B.". ShowGuidebotMenu derives the
  // accelerator keys from the same split at 9, so the two must change together.
  if (k < 9)
    snprintf(out, size, "%d. %.*s", k + 1, MAX_LABEL, Guidebot_menu.items[k]);
  else
    snprintf(out, size, "%c. %.*s", 'A' + (k - 9), MAX_LABEL, Guidebot_menu.items[k]);
}

// Pixel height of a label wrapped to the item width in the small UI font.
int item_height(const char* label) {
  const int font = game_font_table[SMALL_UI_FONT];
  char wrapped[MAX_LABEL + 16];
  snprintf(wrapped, sizeof wrapped, "%s", label);
  grtext_WrapTextToWidth(label, wrapped, ITEM_WIDTH, font);
  // Starts at 1 because the last line has no newline after it. Two newlines in a font 10 pixels
  // high give 3 x 11 = 33 pixels.
  int lines = 1;
  for (const char* c = wrapped; *c; c++) lines += *c == '\n';
  return lines * (grfont_GetHeight(font) + 1);
}

}  // namespace

void GuidebotMenuInstallTestCalls(const guidebot_menu_calls* calls) {
  g_test_calls = calls ? *calls : guidebot_menu_calls{};
  g_receive_state = 0;
  // Offers made before the switch are forgotten, so a choice afterwards needs a new menu or a
  // fixed key.
  for (auto& offered : g_offered) offered.reset();
}

// ---- Packets ----

int GuidebotEncodeMenuAsk(uint8_t* buffer) {
  buffer[0] = MP_GUIDEBOT_MENU_REQUEST;
  put_u16(buffer + 1, 4);
  buffer[3] = GB_REQUEST_MENU;
  return 4;
}

// Layout: type at 0, packet length at 1, sub-type at 3, action at 4, command at 8, text length at
// 12, text from 14. The text "abc" gives a text length of 4 and a packet of 18 bytes.
int GuidebotEncodeChoice(const guidebot_menu_request& request, uint8_t* buffer) {
  buffer[0] = MP_GUIDEBOT_MENU_REQUEST;
  buffer[3] = GB_REQUEST_CHOICE;
  put_i32(buffer + 4, request.action);
  // The command travels sign-extended: 200 is sent as -56, and the server's cast back to a byte
  // restores 200.
  put_i32(buffer + 8, static_cast<int8_t>(request.command));
  int text_len = 0;
  if (request.data) {
    const char* text = static_cast<const char*>(request.data);
    const int n = static_cast<int>(strnlen(text, GUIDEBOT_COMMAND_TEXT_LEN));
    memcpy(buffer + 14, text, n);
    buffer[14 + n] = 0;
    text_len = n + 1;
  }
  // Null data gives length 0 while an empty text gives 1 for its zero, so the server can tell no
  // text from an empty one.
  put_u16(buffer + 12, text_len);
  put_u16(buffer + 1, 14 + text_len);
  return 14 + text_len;
}

int GuidebotEncodeMenu(const guidebot_menu& menu, uint8_t* buffer, int* sent) {
  int pos = MULTI_HEADER_LEN;
  buffer[0] = MP_GUIDEBOT_MENU_DATA;
  pos += put_text(buffer + pos, menu.title);
  // The count's place is reserved here and filled after the loop, when it is known how many items
  // fitted.
  const int count_at = pos;
  pos += 2;
  const int count =
      menu.num_items < 0 ? 0 : (menu.num_items > GUIDEBOT_MAX_ITEMS ? GUIDEBOT_MAX_ITEMS : menu.num_items);
  int k = 0;
  for (; k < count; k++) {
    // Two length fields, the two texts with their zeros, and the command and needs_text bytes.
    // Item "Go" with an empty prompt takes 2 + 3 + 2 + 2 + 1 = 10.
    const int size = 2 + wire_length(menu.items[k]) + 2 + 2 + wire_length(menu.prompts[k]);
    // The test comes before any byte of the item is written, so the buffer is not overrun and no
    // item is sent in part. Stopping at the first misfit keeps the sent items a prefix of the
    // menu, with unchanged indices.
    if (pos + size >= GUIDEBOT_MAX_PACKET) {
      LOG_WARNING("Guidebot menu: only %d of %d items fit in one packet.", k, count);
      break;
    }
    pos += put_text(buffer + pos, menu.items[k]);
    buffer[pos++] = menu.commands[k];
    buffer[pos++] = menu.needs_text[k];
    pos += put_text(buffer + pos, menu.prompts[k]);
  }
  put_u16(buffer + count_at, k);
  put_u16(buffer + 1, pos);
  if (sent) *sent = k;
  return pos;
}

bool GuidebotDecodeRequest(const uint8_t* packet, int len, guidebot_request_packet* out) {
  *out = guidebot_request_packet{};
  if (!framed(packet, len, MP_GUIDEBOT_MENU_REQUEST) || len < 4) {
    LOG_WARNING("Guidebot request: a malformed packet of %d bytes dropped.", len);
    return false;
  }
  out->sub_type = packet[3];
  // Other sub-types succeed with only sub_type set; MultiDoGuidebotMenuRequest decides what to do
  // with them.
  if (out->sub_type != GB_REQUEST_CHOICE) return true;
  if (len < 14) {
    LOG_WARNING("Guidebot request: a choice of %d bytes dropped.", len);
    return false;
  }
  out->action = get_i32(packet + 4);
  out->command = get_i32(packet + 8);
  const int text_len = get_u16(packet + 12);
  if (text_len > len - 14) {
    LOG_WARNING("Guidebot request: a text of %d bytes past the end dropped.", text_len);
    return false;
  }
  if (text_len > 0) {
    // A text length of 20 is limited to 7 characters, which with the zero exactly fill the 8 bytes
    // of out->text.
    const int limit = text_len < GUIDEBOT_COMMAND_TEXT_LEN ? text_len : GUIDEBOT_COMMAND_TEXT_LEN;
    const int n = static_cast<int>(strnlen(reinterpret_cast<const char*>(packet + 14), limit));
    memcpy(out->text, packet + 14, n);
    out->text[n] = 0;
    out->has_text = true;
  }
  return true;
}

bool GuidebotDecodeMenu(const uint8_t* packet, int len, guidebot_menu* menu) {
  // Cleared before any check, so a refused packet leaves no items from an earlier menu.
  menu->title[0] = 0;
  menu->num_items = 0;
  if (!framed(packet, len, MP_GUIDEBOT_MENU_DATA)) {
    LOG_WARNING("Guidebot menu: a malformed packet of %d bytes dropped.", len);
    return false;
  }
  body_reader in{packet, len, MULTI_HEADER_LEN};
  in.text(menu->title, GUIDEBOT_TEXT_LEN);
  int count = in.u16();
  // Items past the record's 60 are dropped; a count the bytes left cannot hold (each item takes at
  // least 6: two lengths and two bytes) marks the packet short before anything is read.
  if (count > GUIDEBOT_MAX_ITEMS) count = GUIDEBOT_MAX_ITEMS;
  // With 30 bytes left, a count of 5 passes and a count of 6 fails.
  if (count > (len - in.pos) / 6) in.failed = true;
  for (int k = 0; k < count && !in.failed; k++) {
    in.text(menu->items[k], GUIDEBOT_TEXT_LEN);
    menu->commands[k] = static_cast<uint8_t>(in.u8());
    menu->needs_text[k] = static_cast<uint8_t>(in.u8());
    in.text(menu->prompts[k], GUIDEBOT_TEXT_LEN);
  }
  if (in.failed) {
    LOG_WARNING("Guidebot menu: a packet of %d bytes ends inside its items; dropped.", len);
    menu->title[0] = 0;
    return false;
  }
  // Stored only after every item was read, so a packet that breaks off never shows some of its
  // items.
  menu->num_items = count;
  return true;
}

// ---- Network ----

void MultiSendGuidebotChoice(const guidebot_menu_request& request) {
  if (!is_client()) return;
  uint8_t buffer[14 + GUIDEBOT_COMMAND_TEXT_LEN + 1];
  send_reliable(Player_num, buffer, GuidebotEncodeChoice(request, buffer));
}

void MultiAskGuidebotMenu() {
  uint8_t buffer[4];
  send_reliable(Player_num, buffer, GuidebotEncodeMenuAsk(buffer));
}

void MultiDoGuidebotMenuRequest(const uint8_t* packet, int len, int slot) {
  if (!NetworkGame() || Netgame.local_role == LR_CLIENT || slot < 0 || slot >= MAX_NET_PLAYERS) return;
  guidebot_request_packet request;
  if (!GuidebotDecodeRequest(packet, len, &request)) return;
  if (request.sub_type == GB_REQUEST_MENU) {
    // The record takes over 30 KB, so it is static rather than on the stack. It is zeroed for each
    // request because it still holds the menu of the last player who asked.
    static guidebot_menu menu;
    memset(&menu, 0, sizeof menu);
    guidebot_menu_request fill{GB_ACTION_FILL_MENU, 0, &menu};
    // Without a guidebot the menu stays empty but is still sent, which ends the client's wait with
    // the "no items" message.
    notify_guidebot(slot, &fill);
    uint8_t buffer[GUIDEBOT_MAX_PACKET];
    int sent = 0;
    const int n = GuidebotEncodeMenu(menu, buffer, &sent);
    // The new offer replaces the old one and covers only the items that went into the packet, so a
    // command cut for space is not accepted.
    g_offered[slot].reset();
    for (int k = 0; k < sent; k++) g_offered[slot].set(menu.commands[k]);
    send_reliable(slot, buffer, n);
    return;
  }
  if (request.sub_type != GB_REQUEST_CHOICE) return;
  // Only a choice is taken from a client: action 0 would have the guidebot write a menu through
  // the client's text.
  const auto command = static_cast<uint8_t>(request.command);
  bool fixed = false;
  for (int key : GUIDEBOT_KEY_COMMANDS) fixed = fixed || key == command;
  if (static_cast<uint8_t>(request.action) != GB_ACTION_CHOSEN || !(fixed || g_offered[slot].test(command))) {
    LOG_WARNING("Guidebot request: command %d of slot %d was not offered; ignored.", command, slot);
    return;
  }
  // The record is rebuilt with a constant action, and its text points into the local request, so
  // both last only until this handler returns.
  guidebot_menu_request chosen{GB_ACTION_CHOSEN, command, request.has_text ? request.text : nullptr};
  notify_guidebot(slot, &chosen);
}

void MultiDoGuidebotMenuData(const uint8_t* packet, int len) {
  if (!is_client()) return;
  // A malformed packet leaves the state at waiting, so the window stays open for a later one.
  if (!GuidebotDecodeMenu(packet, len, &Guidebot_menu)) return;
  g_receive_state = 1;
  UI_abort_flag = 1;
  LOG_DEBUG("Received Guidebot data from server");
}

void MultiInstallGuidebotHandlers() {
  MultiSetPacketHandler(MP_GUIDEBOT_MENU_REQUEST, [](multi_reader& packet, int slot, const network_address*) {
    MultiDoGuidebotMenuRequest(packet.data, packet.len, slot);
    // The handler reads the packet from its start, header included, so the reader is moved to the
    // end to mark everything consumed.
    packet.pos = packet.len;
  });
  MultiSetPacketHandler(MP_GUIDEBOT_MENU_DATA, [](multi_reader& packet, int, const network_address*) {
    MultiDoGuidebotMenuData(packet.data, packet.len);
    packet.pos = packet.len;
  });
}

// ---- The menu ----

int GetGuidebotMenuData() {
  if (is_client()) {
    // Must come before the ask: a 1 left from an earlier menu would end the wait at once and show
    // old data.
    g_receive_state = 0;
    Guidebot_menu.num_items = 0;
    MultiAskGuidebotMenu();
    wait_for_menu();
    if (g_receive_state != 1) return 0;
    if (Guidebot_menu.num_items == 0) {
      AddHUDMessage("%s", GetTableString(TXT_GB_NO_ITEMS));
      return 255;
    }
    return 1;
  }
  // If no guidebot answers, the zeroed record reads as a menu without items and leads to the HUD
  // message below.
  memset(&Guidebot_menu, 0, sizeof Guidebot_menu);
  guidebot_menu_request fill{GB_ACTION_FILL_MENU, 0, &Guidebot_menu};
  notify_guidebot(Player_num, &fill);
  // The guidebot's script fills the record: its count and texts are held to the record's bounds.
  if (Guidebot_menu.num_items < 0 || Guidebot_menu.num_items > GUIDEBOT_MAX_ITEMS) Guidebot_menu.num_items = 0;
  Guidebot_menu.title[GUIDEBOT_TEXT_LEN - 1] = 0;
  for (int k = 0; k < GUIDEBOT_MAX_ITEMS; k++)
    Guidebot_menu.items[k][GUIDEBOT_TEXT_LEN - 1] = Guidebot_menu.prompts[k][GUIDEBOT_TEXT_LEN - 1] = 0;
  if (Guidebot_menu.num_items != 0) return 1;
  AddHUDMessage("%s", GetTableString(TXT_GB_NO_ITEMS));
  return -1;
}

void DoGuidebotMenuCommand(int k) {
  // Also filters window results: ShowGuidebotMenu passes whatever DoUI returned less the base,
  // which may be negative or too large.
  if (k < 0 || k >= Guidebot_menu.num_items || k >= GUIDEBOT_MAX_ITEMS) return;
  char text[GUIDEBOT_COMMAND_TEXT_LEN + 1] = {};
  guidebot_menu_request request{GB_ACTION_CHOSEN, Guidebot_menu.commands[k], nullptr};
  if (Guidebot_menu.needs_text[k]) {
    // A cancelled entry still sends the choice, with an empty text.
    if (!DoEditDialog(Guidebot_menu.prompts[k], text, GUIDEBOT_COMMAND_TEXT_LEN)) text[0] = 0;
    request.data = text;
  }
  if (is_client())
    MultiSendGuidebotChoice(request);
  else
    notify_guidebot(Player_num, &request);
}

void ShowGuidebotMenu() {
  if (MenusTestScreen("guidebot")) return;
  if (NetworkGame() && !(Netgame.flags & NGF_GUIDEBOTS)) return;
  if (GetGuidebotMenuData() != 1) return;

  newuiTiledWindow window;
  window.Create(Guidebot_menu.title, 0, 0, 320, 384);
  window.AddAcceleratorKey(KEY_F4, UI_ID_CANCEL);
  newuiSheet* sheet = window.GetSheet();
  sheet->NewGroup(nullptr, 10, 10);
  const int count = Guidebot_menu.num_items;
  for (int k = 0; k < count; k++) {
    char label[MAX_LABEL + 8];
    item_label(k, label, sizeof label);
    sheet->AddHotspot(label, ITEM_WIDTH, item_height(label), ITEM_ID_BASE + k, k == 0 || k == count - 1);
    // The limit counts all the window's accelerators, F4 included. An item without a key can still
    // be clicked.
    if (k < MAX_ACCELERATED_ITEMS && window.GetAcceleratorCount() < UI_MAX_ACCELERATORS) {
      // Item 8 gets '9' and item 9 gets 'a'. Item 39 reaches 127, the last ASCII code, so items
      // from 40 on get no key.
      const int c = k < 9 ? '1' + k : 'a' + (k - 9);
      const int key = c <= 127 ? ddio_AsciiToKeyCode(c) : 0;
      if (key) window.AddAcceleratorKey(key, ITEM_ID_BASE + k);
    }
  }
  sheet->NewGroup(nullptr, 80, 288, true);
  sheet->AddLongButton(GetTableString(TXT_GB_CANCEL), UI_ID_CANCEL);
  window.AddAcceleratorKey(KEY_ESC, UI_ID_OK);
  ddio_FlushMouseButtons();
  ui_AddWindow(&window);
  const int result = window.DoUI();
  // Only results naming an item choose it; anything else (Escape, F4, the button, an abort)
  // names no item and chooses nothing.
  DoGuidebotMenuCommand(result - ITEM_ID_BASE);
  // The window is removed only after the command has run, so a text entry opens while the menu is
  // still in the UI.
  ui_RemoveWindow(&window);
  window.Destroy();
}
