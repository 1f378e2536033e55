// The guidebot's command menu: the menu record the guidebot fills, the request record handed back
// to it, and the two network packets a client uses to fetch the menu from the server and send its
// choice (MP_GUIDEBOT_MENU_REQUEST, MP_GUIDEBOT_MENU_DATA). The window itself is ShowGuidebotMenu
// (menus/menus.h). Main thread only.
#pragma once

#include <cstdint>

struct multi_reader;
struct network_address;

constexpr uint8_t MP_GUIDEBOT_MENU_REQUEST = 110;
constexpr uint8_t MP_GUIDEBOT_MENU_DATA = 111;

constexpr int GUIDEBOT_MAX_ITEMS = 60;
constexpr int GUIDEBOT_TEXT_LEN = 256;  // every text of the record, its zero included
// The longest text of a chosen item (the edit dialog's limit).
constexpr int GUIDEBOT_COMMAND_TEXT_LEN = 7;
// Sub-types of MP_GUIDEBOT_MENU_REQUEST.
constexpr uint8_t GB_REQUEST_MENU = 1;
constexpr uint8_t GB_REQUEST_CHOICE = 2;
// Actions of guidebot_menu_request.
constexpr uint8_t GB_ACTION_FILL_MENU = 0;
constexpr uint8_t GB_ACTION_CHOSEN = 1;
// The commands the shifted number keys 1..9, 0 give the guidebot (they need no menu).
constexpr int GUIDEBOT_KEY_COMMANDS[10] = {3, 19, 20, 21, 35, 36, 37, 39, 40, 43};
// Packet 111 stops adding items before it reaches this length (the reliable layer's limit).
constexpr int GUIDEBOT_MAX_PACKET = 600;

// The menu the guidebot fills (action 0 of AIN_GUIDEBOT_COMMAND).
struct guidebot_menu {
  char title[GUIDEBOT_TEXT_LEN];
  int32_t num_items;
  char items[GUIDEBOT_MAX_ITEMS][GUIDEBOT_TEXT_LEN];
  uint8_t commands[GUIDEBOT_MAX_ITEMS];
  uint8_t needs_text[GUIDEBOT_MAX_ITEMS];  // 1: choosing the item asks for a text
  char prompts[GUIDEBOT_MAX_ITEMS][GUIDEBOT_TEXT_LEN];
};

// The record passed with AIN_GUIDEBOT_COMMAND: action 0 fills the menu data points at; action 1
// tells of a chosen command, data the entered text or null.
struct guidebot_menu_request {
  uint8_t action;
  uint8_t command;
  void* data;
};

// The menu of the last showing (and of a client's last MP_GUIDEBOT_MENU_DATA).
extern guidebot_menu Guidebot_menu;

// 1 when Guidebot_menu holds a menu with items; 0 when a network client's wait was cancelled (or
// the answer never came); another value when the guidebot has no items (the HUD says so).
int GetGuidebotMenuData();
// Performs the choice of item k of Guidebot_menu (asks for its text when it needs one) and sends it;
// a k that names no item chooses nothing.
void DoGuidebotMenuCommand(int k);

// ---- Packets ----

// Packet 110 sub-type 1 into buffer (at least 4 bytes); its length.
int GuidebotEncodeMenuAsk(uint8_t* buffer);
// Packet 110 sub-type 2 of a chosen command into buffer (at least 14 + 8 bytes); its length. The
// text is cut to GUIDEBOT_COMMAND_TEXT_LEN characters; null gives text length 0.
int GuidebotEncodeChoice(const guidebot_menu_request& request, uint8_t* buffer);
// Packet 111 of a menu into buffer (at least GUIDEBOT_MAX_PACKET bytes); its length. Items that
// would take the packet to GUIDEBOT_MAX_PACKET bytes or more are left out (logged); *sent, when
// given, gets the number of items it holds.
int GuidebotEncodeMenu(const guidebot_menu& menu, uint8_t* buffer, int* sent = nullptr);

// A decoded packet 110.
struct guidebot_request_packet {
  uint8_t sub_type;
  int32_t action, command;  // sub-type 2
  bool has_text;
  char text[GUIDEBOT_COMMAND_TEXT_LEN + 1];
};
// Reads a whole packet 110 (header included) of len bytes: false, logged, for a wrong type, a
// length field that disagrees, a packet too short for its sub-type or a text length past the end.
// The text is cut to GUIDEBOT_COMMAND_TEXT_LEN characters and terminated.
bool GuidebotDecodeRequest(const uint8_t* packet, int len, guidebot_request_packet* out);
// Reads a whole packet 111 into menu: false, logged, for a wrong type or length field, or a field
// past the end (menu then holds no items). At most GUIDEBOT_MAX_ITEMS items and 255 characters per
// text are kept; the count is also limited by what the bytes left can hold.
bool GuidebotDecodeMenu(const uint8_t* packet, int len, guidebot_menu* menu);

// ---- Network ----

// Client only: sends the chosen command (packet 110 sub-type 2) to the server.
void MultiSendGuidebotChoice(const guidebot_menu_request& request);
// Client only: asks the server for the guidebot's menu (packet 110 sub-type 1).
void MultiAskGuidebotMenu();
// Server: a client's packet 110 (whole, header included) from slot. A menu request fills that
// player's guidebot's menu and answers with packet 111; a choice reaches the guidebot only when
// its command was in the menu last sent to that slot or is one of GUIDEBOT_KEY_COMMANDS, and only
// as action 1.
void MultiDoGuidebotMenuRequest(const uint8_t* packet, int len, int slot);
// Client: the server's packet 111; stores the menu, ends the wait (UI_abort_flag).
void MultiDoGuidebotMenuData(const uint8_t* packet, int len);
// Puts the two handlers above into the packet dispatcher's table.
void MultiInstallGuidebotHandlers();

// Tests only: the sends and the guidebot notifications go to the record's members (copied) when
// they are not null. A null record puts the real calls back. The program never installs one.
struct guidebot_menu_calls {
  // A reliable send to slot's connection.
  void (*send)(int slot, const uint8_t* data, int len);
  // AIN_GUIDEBOT_COMMAND to slot's guidebot; its answer (false: no guidebot).
  bool (*notify)(int slot, guidebot_menu_request* request);
};
void GuidebotMenuInstallTestCalls(const guidebot_menu_calls* calls);
