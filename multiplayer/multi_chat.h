// Chat lines through the server, audio taunts, dropped markers and typing icons. The client-side
// sends the HUD input and the controls call (MultiSendMessageToServer, MultiSendHudMessage,
// MultiSendTypeIcon, MultiSendRequestMarker, MultiSendRequestPlayTaunt) are declared in
// multi_objects.h; the server's push of the taunt delay (MultiSetAudioTauntTime) in
// multi_join_service.h.
#pragma once

#include <cstdint>

// Packet types and fixed lengths (header included).
constexpr uint8_t MP_HUD_MESSAGE = 27;
constexpr uint8_t MP_MESSAGE_TO_SERVER = 33;
constexpr uint8_t MP_REQUEST_PLAY_TAUNT = 101;
constexpr uint8_t MP_PLAY_TAUNT = 102;
constexpr uint8_t MP_REQUEST_MARKER = 103;
constexpr uint8_t MP_REQUEST_TYPE_ICON = 104;
constexpr uint8_t MP_TYPE_ICON = 105;
constexpr uint8_t MP_AUDIO_TAUNT_DELAY = 116;
constexpr int MP_TAUNT_LEN = 5;
constexpr int MP_TYPE_ICON_LEN = 5;
constexpr int MP_AUDIO_TAUNT_DELAY_LEN = 7;
// A chat text on the wire: at most this many characters before its terminator.
constexpr int MULTI_CHAT_TEXT_MAX = 254;
// The colour of a relayed chat line (0x00RRGGBB).
constexpr uint32_t MULTI_CHAT_COLOR = 0x0080FF;
// Destinations: a player slot 0..31, everyone, or team t as MULTI_TO_TEAM0 - t.
constexpr int MULTI_TO_ALL = -1;
constexpr int MULTI_TO_TEAM0 = -2;

// Game time of the local player's last accepted taunt request. The typing players' mask, which
// the typing icons set, is Typing_players (player/player.h).
extern float Last_taunt_time;

// Server: relays a taunt to every slot past the players stage and plays it here (not on a
// dedicated server).
void MultiSendPlayTaunt(int slot, int index);
// Server: relays a player's typing state and applies it here.
void MultiRelayTypeIcon(int slot, bool typing);
// New level: the local player's and every slot's last taunt go back to 0.
void MultiResetChatState();
// Installs the handlers of 27, 33, 78, 87, 88, 90, 101-105 and 116 and the taunt player lookup.
void MultiInstallChatHandlers();
