// The HUD input line: typing, wrapping and sending a chat line, the marker text, and drawing the
// prompt. Typed text reaches the formats only as "%s" arguments.
#include "view/hud_input.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "files/stringtable.h"
#include "multiplayer/multi_objects.h"
#include "platform/ddio.h"
#include "player/controls.h"
#include "player/player.h"
#include "render/grtext.h"
#include "services/game_module.h"
#include "view/hud.h"
#include "view/hud_local.h"
#include "view/screen_mode.h"
#include "view/view_objects.h"

// Collects typed characters in one shared buffer and hands the finished text to chat, the game
// module or a marker. A start function empties the buffer, sets the mode and suspends the
// controls; DoHUDMessageInputKey then edits the buffer until Enter, Esc or a full line ends the
// input. Sending reads the mode and the text before it resets both, so a caller that needs either
// afterwards saves it first. The functions here keep the terminator at HUD_input_len.
int Hud_chat_typing = HUD_INPUT_OFF;
bool Marker_message_pending = false;
char HUD_input_text[HUD_INPUT_SIZE] = {};
int HUD_input_len = 0;

namespace {

constexpr int EVT_CLIENT_INPUT_STRING = 1555;
constexpr uint32_t CHAT_COLOR = 0x0080FF;
constexpr int CHAT_TEXT_SIZE = 256;
// A name part this long or longer names nobody.
constexpr size_t NAME_PART_LIMIT = 256;
constexpr int CARRY_NAME_MAX = 63;
constexpr int TXT_CHAT_DEFAULT = 117;
constexpr int TXT_PROMPT = 118;
constexpr int TXT_PROMPT_TEAM = 555;
constexpr int TXT_PROMPT_MARKER = 556;

void clear_input() {
  HUD_input_text[0] = 0;
  HUD_input_len = 0;
}

const char* my_callsign() { return Player_num >= 0 && Player_num < MAX_PLAYERS ? Players[Player_num].callsign : ""; }

// The local player's team as a message target; everyone for a team beyond the four.
int own_team_target() {
  // An out-of-range player number counts as team 0, so the target is then -2 and not everyone.
  const int team = Player_num >= 0 && Player_num < MAX_PLAYERS ? PlayerGetTeam(Player_num) : 0;
  return team >= 0 && team <= 3 ? MsgTargetTeam(team) : MSG_TARGET_ALL;
}

bool playing(int slot) {
  return (NetPlayers[slot].flags & NPF_CONNECTED) && NetPlayers[slot].join_state == JOIN_PLAYING;
}

// The slot a name part picks by callsign, -1 when none.
int find_by_callsign(const char* name, size_t len) {
  // A prefix match is only remembered, and a later one replaces it, while a full match returns at
  // once: for "al", slots holding "Alice" and then "Alan" give Alan's slot, but a slot holding
  // "AL" wins over both.
  int candidate = -1;
  for (int i = 0; i < MAX_NET_PLAYERS && i < MAX_PLAYERS; i++) {
    if (!playing(i)) continue;
    const char* callsign = Players[i].callsign;
    const size_t n = strnlen(callsign, CALLSIGN_LEN);
    if (n < len || strncasecmp(callsign, name, len) != 0) continue;
    if (n == len) return i;
    candidate = i;
  }
  return candidate;
}

void end_input() {
  Hud_chat_typing = HUD_INPUT_OFF;
  MultiSendTypeIcon(false);
  Marker_message_pending = false;
  clear_input();
  ResumeControls();
}

void append(const char* text) {
  for (; *text && HUD_input_len < HUD_INPUT_SIZE - 1; text++) HUD_input_text[HUD_input_len++] = *text;
  HUD_input_text[HUD_input_len] = 0;
}

bool typeable(int c) {
  // Zero has to be refused here, since strchr finds the list's own terminator when asked for 0 and
  // would accept it.
  return c > 0 && c < 128 &&
         ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
          std::strchr(" \t!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", c));
}

}  // namespace

void StartHUDMessageInput() {
  clear_input();
  Hud_chat_typing = HUD_INPUT_ALL;
  SuspendControls();
  MultiSendTypeIcon(true);
}

void StartTeamHUDMessageInput() {
  if (Num_teams < 2) {
    StartHUDMessageInput();
    return;
  }
  clear_input();
  Hud_chat_typing = HUD_INPUT_TEAM;
  SuspendControls();
}

const char* ParseMessageTarget(const char* text, int* target) {
  int dummy;
  if (!target) target = &dummy;
  *target = MSG_TARGET_ALL;
  if (!text) return "";
  const char* colon = std::strchr(text, ':');
  if (!colon || colon == text) return text;
  const size_t len = static_cast<size_t>(colon - text);
  const char* message = colon + 1;
  if (len >= NAME_PART_LIMIT) return message;
  bool digits = true;
  for (size_t i = 0; i < len; i++) digits = digits && text[i] >= '0' && text[i] <= '9';
  if (digits) {
    // Leading zeros count for nothing ("007" is slot 7); the value stops growing once it is past
    // the slots, so a long run of digits cannot overflow.
    int value = 0;
    // With 32 slots "999" stops at 99 after two digits, already out of range.
    for (size_t i = 0; i < len && value < MAX_NET_PLAYERS; i++) value = value * 10 + (text[i] - '0');
    if (value < MAX_NET_PLAYERS) {
      *target = value;
      return message;
    }
  } else {
    const int slot = find_by_callsign(text, len);
    if (slot >= 0) {
      *target = slot;
      return message;
    }
  }
  // Reached when no slot was picked, so a playing callsign that begins with "team" wins over the
  // word itself. A number past the slots also ends up here and goes to everyone; it is not tried
  // as a callsign.
  if (len == 4 && strncasecmp(text, "team", 4) == 0) *target = own_team_target();
  return message;
}

void SendHUDInputMessage() {
  if (Hud_chat_typing == HUD_INPUT_OFF) return;
  if (NetworkGame()) {
    if (HUD_input_text[0] == '$') {
      if (GameModuleLoaded()) {
        // The module gets a pointer to the input buffer itself, so the call has to come before
        // clear_input below.
        DLLInfo.text = HUD_input_text;
        DLLInfo.result = 0;
        CallGameDLL(EVT_CLIENT_INPUT_STRING, &DLLInfo);
      }
    } else {
      const char* me = my_callsign();
      char text[CHAT_TEXT_SIZE];
      // The fallback text, with the whole input in it; it stays when the target is everyone, so an
      // unknown name before a colon is still shown.
      std::snprintf(text, sizeof text, TableFormat(TXT_CHAT_DEFAULT, "ss", "%s: %s"), me, HUD_input_text);
      int target = MSG_TARGET_ALL;
      if (Hud_chat_typing == HUD_INPUT_ALL) {
        const char* message = ParseMessageTarget(HUD_input_text, &target);
        // Team targets run down from -2 to -5, so this catches all four, while everyone (-1)
        // passes both tests and keeps the fallback.
        if (target <= MsgTargetTeam(0)) {
          std::snprintf(text, sizeof text, "[%s]: %s", me, message);
        } else if (target >= 0) {
          std::snprintf(text, sizeof text, "<%s>:%s", me, message);
          AddHUDMessage("Sent private message to %s", Players[target].callsign);
        }
      } else {
        target = own_team_target();
        if (target != MSG_TARGET_ALL) std::snprintf(text, sizeof text, "[%s]: %s", me, HUD_input_text);
      }
      if (NetworkServer())
        MultiSendHudMessage(CHAT_COLOR, text, target);
      else
        MultiSendMessageToServer(text, target);
    }
  }
  clear_input();
  ddio_FlushKeyboard();
  ResumeControls();
  Hud_chat_typing = HUD_INPUT_OFF;
  MultiSendTypeIcon(false);
}

// With bob playing, "bob: hello wor" leaves "bob: hello" as the input and puts "bob:wor" in out,
// so the rest goes to the same player.
int SplitHUDInputLine(char* out, size_t size) {
  const char* blank = std::strrchr(HUD_input_text, ' ');
  if (!blank || !out || size == 0) return 0;
  const char* word = blank + 1;
  int target;
  ParseMessageTarget(HUD_input_text, &target);
  int n;
  if (target != MSG_TARGET_ALL) {
    const char* colon = std::strchr(HUD_input_text, ':');
    // The colon exists here: ParseMessageTarget gives a target other than everyone only when it
    // found one.
    const int name_len = static_cast<int>(colon - HUD_input_text);
    n = std::snprintf(out, size, "%.*s:%s", name_len < CARRY_NAME_MAX ? name_len : CARRY_NAME_MAX, HUD_input_text,
                      word);
  } else {
    n = std::snprintf(out, size, "%s", word);
  }
  HUD_input_len = static_cast<int>(blank - HUD_input_text);
  HUD_input_text[HUD_input_len] = 0;
  if (n < 0) return 0;
  // snprintf returns the length the full text would have had, so a cut carry reports size - 1.
  return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}

void DoHUDMessageInputKey(int key) {
  if (key == KEY_F8) {
    StartHUDMessageInput();
    return;
  }
  if (Hud_chat_typing == HUD_INPUT_OFF) return;
  switch (key) {
    case KEY_ESC: end_input(); return;
    case KEY_BACKSPACE:
    case KEY_DELETE:
      if (HUD_input_len > 0) HUD_input_text[--HUD_input_len] = 0;
      return;
    case KEY_ENTER:
      if (Marker_message_pending) {
        DropMarker(HUD_input_text);
        end_input();
      } else {
        SendHUDInputMessage();
      }
      return;
    default: break;
  }
  const int c = ddio_KeyCodeToAscii(key);
  if (!typeable(c)) return;
  if (Marker_message_pending && HUD_input_len >= HUD_MARKER_TEXT_MAX) return;
  const char ch[2] = {static_cast<char>(c), 0};
  append(ch);
  if (Marker_message_pending || HUD_input_len < HUD_INPUT_SIZE - 1) return;
  char carry[HUD_INPUT_SIZE + CARRY_NAME_MAX + 2] = "";
  // Has to run before the send, which empties the input. Without a blank the carry stays empty and
  // the whole line is sent.
  SplitHUDInputLine(carry, sizeof carry);
  // Saved because sending sets the mode to off.
  const int kind = Hud_chat_typing;
  SendHUDInputMessage();
  if (kind == HUD_INPUT_TEAM)
    StartTeamHUDMessageInput();
  else
    StartHUDMessageInput();
  // Comes after the restart, which clears the buffer.
  append(carry);
}

void RenderHUDInputLine() {
  hud_set_text_color(0x00FF00);
  const char* prompt = Hud_chat_typing == HUD_INPUT_TEAM ? TableFormat(TXT_PROMPT_TEAM, "s", "Team: %s")
                       : Marker_message_pending          ? TableFormat(TXT_PROMPT_MARKER, "s", "Marker: %s")
                                                         : TableFormat(TXT_PROMPT, "s", "Say: %s");
  char line[CHAT_TEXT_SIZE];
  std::snprintf(line, sizeof line, prompt, HUD_input_text);
  hud_set_text_alpha(192);
  hud_set_text_flags(0);
  const int w = grtext_GetTextWidth(line);
  const int x = (Game_window_w - w) / 2;
  int y;
  if (HUD_small_window) {
    y = Max_window_h - static_cast<int>(static_cast<float>(Max_window_h) / 480.0f * 40.0f);
    SetHUDRect(&hud_input_rects()->rect[0], x, y, x + w, y + hud_font_height());
  } else {
    y = Game_window_h * 3 / 5 + Game_window_y;
  }
  hud_puts(x, y, line);
}
