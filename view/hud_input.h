// The HUD input line: a chat message typed on the HUD (to everyone, the own team, or one player
// named by name or number before a colon; "$" lines go to the game module), or the text of a marker
// being dropped. The game keys start it and hand it every key while it is active; the HUD message
// list draws it. The typing state (Hud_chat_typing) and the marker-text flag
// (Marker_message_pending) live in view/view_objects.h, where the controls read them.
#pragma once

#include <cstddef>

// The input text with its terminator: 79 typed characters at most; 38 for a marker text.
constexpr int HUD_INPUT_SIZE = 80;
constexpr int HUD_MARKER_TEXT_MAX = 38;
// Values of Hud_chat_typing.
constexpr int HUD_INPUT_OFF = 0;
constexpr int HUD_INPUT_ALL = 1;   // everyone, or the player the text names
constexpr int HUD_INPUT_TEAM = 2;  // the own team
// Message targets: 0..31 a player slot, -1 everyone, -2 - t team t (0..3).
constexpr int MSG_TARGET_ALL = -1;
constexpr int MsgTargetTeam(int team) { return -2 - team; }

extern char HUD_input_text[HUD_INPUT_SIZE];
extern int HUD_input_len;

// Empties the input, starts typing to everyone, suspends the ship controls and tells the others the
// player is typing.
void StartHUDMessageInput();
// With fewer than 2 teams the same as StartHUDMessageInput; else starts typing to the own team
// (without a typing notice).
void StartTeamHUDMessageInput();
// The message part of text and its target in *target (either may be null; a null text reads as
// ""): the name or slot number before the first colon picks a playing player (equal callsigns
// first, else the last one in slot order that begins with it, any case), "team" the local team;
// anything else, a colon first or no colon, everyone.
const char* ParseMessageTarget(const char* text, int* target);
// Sends the typed line (network games only; a "$" line goes to the game module) and ends the input:
// keyboard flushed, controls resumed, typing notice off. Nothing while not typing.
void SendHUDInputMessage();
// Cuts the last word off the input and writes it into out (size bytes), with "name:" in front when
// the line has a target; the carry's length, or 0 (nothing changed) when the input has no blank.
int SplitHUDInputLine(char* out, size_t size);
// Handles one key code while typing (F8 also starts a new line): Esc, Backspace/Delete, Enter
// (drops the marker in marker mode, else sends), printable characters; a full line sends itself
// and continues with its last word.
void DoHUDMessageInputKey(int key);
// Draws the prompt and the input in green under the view's centre (the HUD message list calls it
// while typing).
void RenderHUDInputLine();
