// The game keys and buttons (see game_keys.h).
#include "game/game_keys.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "ai/ai_record.h"
#include "files/stringtable.h"
#include "game/cheats.h"
#include "game/cinematic.h"
#include "game/frame_time.h"
#include "game/game_frame.h"
#include "common/game_mode.h"
#include "game/game_requests.h"
#include "common/game_time.h"
#include "game/mission_local.h"
#include "menus/guidebot_menu.h"
#include "menus/pilot.h"
#include "multiplayer/multi_level.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "platform/controller.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "player/controls.h"
#include "player/player.h"
#include "player/player_death.h"
#include "player/weapon_select.h"
#include "savegame/demo.h"
#include "savegame/gamesave.h"
#include "common/dedicated.h"
#include "services/game_module.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/hud_input.h"
#include "view/hud_messages.h"
#include "view/screen_mode.h"
#include "view/small_views.h"
#include "view/view_objects.h"
#include "ui/ui_system.h"

// Turns queued key codes and controller buttons into game actions. ProcessKeys offers each key to
// the chat line, then to the game module in a network game, and otherwise to ProcessNormalKey,
// where stage one can end the handling and a dead player's keys lead to Respawn instead of the
// later stages. Many keys only leave a value in GameInterfaceRequest, and ProcessKeys stays idle
// while one is set. The small-view functions share Small_view_modes, the last view chosen for a
// window, and the pilot's rear-view flags, which let a rear view be brought back later.
int32_t Small_view_modes[3] = {SVM_OFF, SVM_OFF, SVM_OFF};

namespace {

constexpr int MODULE_KEY_EVENT = 0x612;
constexpr int MODULE_MACRO_EVENT = 0x62b;
constexpr int CLEAR_FRAMES = 4;
constexpr uint32_t NGF_GUIDEBOT_MENU = 0x40;
constexpr int CHAT_BUFFER_SIZE = HUD_INPUT_SIZE;
constexpr float SMALL_VIEW_ZOOM = 0.726f;
constexpr int TXT_GUIDEBOT_VIEW = 769;
constexpr int TXT_MARKER_VIEW = 770;
constexpr int TXT_REAR_VIEW = 771;
// CycleSmallView stores marker m as mode m + 2, so eight markers fill modes 2 to 9. A ninth would
// collide with SVM_GUIDEBOT, which is 10.
constexpr int MARKERS_SINGLE = 8;
constexpr int MARKERS_NETWORK = 2;

player& Me() { return Players[Player_num]; }

// Covers the dying phase too, so the respawn keys work before the DEAD flag is set. ProcessButtons
// tests DEAD alone.
bool DyingOrDead() { return (Me().flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)) != 0; }

// In a network game the end of the death goes through the multiplayer code; otherwise it is
// applied here at once. The flushes drop input left from the death, including keys ProcessKeys has
// not yet popped, so that it does not act on the new ship.
void Respawn() {
  if (NetworkGame())
    MultiSendEndPlayerDeath();
  else
    EndPlayerDeath(Player_num);
  ClearPersistentHUDMessages();
  ResetPersistentHUDMessage();
  ddio_FlushKeyboard();
  if (Controller) Controller->flush();
}

// The guidebot of the local player when it exists as a robot, else null.
object* Guidebot() {
  if (Player_num < 0 || Player_num >= MAX_BUDDY_HANDLES) return nullptr;
  const uint32_t handle = Buddy_handle[Player_num];
  if (handle == 0 || handle == OBJECT_HANDLE_NONE) return nullptr;
  object* obj = ObjGet(handle);
  return obj && obj->type == OBJ_ROBOT ? obj : nullptr;
}

// n indexes the pilot's macros and is not checked here; the one caller passes 0 to 7. The game
// module receives the macro in data and the input line as the output buffer in text, and whatever
// it leaves there is sent as a chat message.
void SendMacro(int n) {
  LOG_DEBUG("Printing message %d!", n);
  // The macro goes out through the input line; a line being typed is put back afterwards.
  char saved[HUD_INPUT_SIZE];
  std::memcpy(saved, HUD_input_text, sizeof saved);
  const int saved_len = HUD_input_len, saved_state = Hud_chat_typing;
  char macro[PILOT_MACRO_SIZE + 1];
  snprintf(macro, sizeof macro, "%s", Current_pilot.macros[n]);
  // Emptied first, so a module that writes nothing leaves an empty line and not the player's
  // half-typed text.
  HUD_input_text[0] = 0;
  DLLInfo.data = macro;
  DLLInfo.text = HUD_input_text;
  DLLInfo.int_value = CHAT_BUFFER_SIZE;
  DLLInfo.result = 0;
  CallGameDLL(MODULE_MACRO_EVENT, &DLLInfo);
  // The module writes into this buffer, so the last byte is forced to zero before strlen relies on
  // a terminator.
  HUD_input_text[HUD_INPUT_SIZE - 1] = 0;
  HUD_input_len = static_cast<int>(std::strlen(HUD_input_text));
  Hud_chat_typing = HUD_INPUT_ALL;
  SendHUDInputMessage();
  std::memcpy(HUD_input_text, saved, sizeof saved);
  HUD_input_len = saved_len;
  Hud_chat_typing = saved_state;
}

void ToggleConsole(MsgListConsole& console, void (*open)()) {
  if (console.IsOpen())
    console.Close();
  else
    open();
  Clear_screen = CLEAR_FRAMES;
}

// Stage 1: every game mode. True when the key's handling ends here.
bool StageOne(int key) {
  // Returning false hands the key on to the death check and the later stages, even where a case
  // has already acted on it.
  switch (key) {
    case KEY_ESC: GameInterfaceRequest = GIR_LEAVE_LEVEL; return true;
    case KEY_MINUS:
    case KEY_MINUS | KEY_SHIFTED: ShrinkGameWindow(); return true;
    case KEY_EQUALS:
    case KEY_EQUALS | KEY_SHIFTED: GrowGameWindow(); return true;
    // A modifier pressed alone ends here; otherwise it would count as "any key" after a death and
    // respawn the player.
    case KEY_LCTRL:
    case KEY_LSHIFT:
    case KEY_RSHIFT:
    case KEY_LALT:
    case KEY_RCTRL:
    case KEY_RALT: return true;
    case KEY_SPACE:
      // For a living player Space goes on, because in demo playback stage two uses it to return
      // the view to the player's ship.
      if (!DyingOrDead()) return false;
      if (SecondsSinceDeath() >= RESPAWN_WAIT_SECONDS) Respawn();
      return true;
    case KEY_F1: GameInterfaceRequest = GIR_HELP; return true;
    case KEY_F2: GameInterfaceRequest = GIR_OPTIONS; return true;
    case KEY_F5: GameInterfaceRequest = GIR_DEMO_RECORD; return true;
    case KEY_F8:
      if (!NetworkGame()) return false;
      StartHUDMessageInput();
      return true;
    case KEY_PAUSE: GameInterfaceRequest = GIR_PAUSE; return true;
    case KEY_PRINT_SCREEN:
    case KEY_PRINT_SCREEN | KEY_SHIFTED:
      LOG_DEBUG("Doing screenshot!");
      TakeScreenshot();
      return true;
    case KEY_TAB | KEY_SHIFTED: GameInterfaceRequest = GIR_TELCOM; return true;
    case KEY_F8 | KEY_SHIFTED: ToggleConsole(Game_message_console, OpenGameMessageConsole); return false;
    case KEY_F9 | KEY_SHIFTED: ToggleConsole(HUD_message_console, OpenHUDMessageConsole); return false;
    case KEY_F3 | KEY_ALTED:
      if (Cinematic_IsRunning()) return false;
      GameInterfaceRequest = GIR_LOAD;
      return true;
    case KEY_F5 | KEY_ALTED: DemoAbort(true); return true;
    case KEY_F8 | KEY_CTRLED:
      if (!NetworkGame()) return false;
      StartTeamHUDMessageInput();
      return true;
    default:
      // Ctrl+1 to Ctrl+8 select macros 0 to 7, so Ctrl+3 sends macros[2].
      if (key >= (KEY_1 | KEY_CTRLED) && key <= (KEY_8 | KEY_CTRLED) && NetworkGame())
        SendMacro(key - (KEY_1 | KEY_CTRLED));
      return false;
  }
}

// The next object of a type after the viewer, walking the slots once round; null when none.
object* NextOfType(int type) {
  if (!Viewer_object || Highest_object_index < 0) return nullptr;
  const int start = static_cast<int>(Viewer_object - Objects);
  if (start >= Highest_object_index) return nullptr;
  // The modulo wraps past the highest used slot: with a highest index of 9 and the viewer in slot
  // 7, the order is 8, 9, 0 and so on up to 7. The last step is the viewer itself, which is
  // returned if no other object has the type.
  for (int step = 1; step <= Highest_object_index + 1; step++) {
    const int i = (start + step) % (Highest_object_index + 1);
    if (Objects[i].type == type) return &Objects[i];
  }
  return nullptr;
}

// Stage 2: demo playback keys.
void StageTwo(int key) {
  if (DemoState != DS_PLAYING) return;
  switch (key) {
    case KEY_R:
    case KEY_P:
    case KEY_C: {
      const int type = key == KEY_R ? OBJ_ROBOT : key == KEY_P ? OBJ_PLAYER : OBJ_CAMERA;
      if (object* next = NextOfType(type)) Viewer_object = next;
      break;
    }
    case KEY_SPACE: Viewer_object = Player_object; break;
    case KEY_UP:
      Game_paused = 0;
      Demo_paused = 0;
      break;
    case KEY_RIGHT: Single_step = 1; break;
    case KEY_DOWN:
      Game_paused = 1;
      Demo_paused = 1;
      break;
    case KEY_LEFT | KEY_CTRLED: {
      // DemoAbort clears the path; the main menu needs it to start the demo again.
      const std::filesystem::path path = DemoPath;
      DemoAbort(false);
      GameInterfaceRequest = GIR_DEMO_REPLAY;
      Demo_restart = true;
      DemoPath = path;
      break;
    }
    default: break;
  }
}

// The save may need the cursor, so it is shown for the duration and hidden again only if it was
// hidden before.
void QuickSave() {
  OpenInGameInterface();
  const bool was_shown = ui_ShowCursor();
  QuickSaveGame();
  if (!was_shown) ui_HideCursor();
  CloseInGameInterface();
}

// Stage 3: a living player's keys.
void StageThree(int key) {
  // ProcessNormalKey already stops a dead player's keys outside demo playback, so this test
  // matters during playback.
  if (DyingOrDead()) return;
  ProcessGuidebotKeys(key);
  const object* ship = Player_object;
  if (key >= KEY_1 && key <= KEY_5) {
    if (ship && ship->type == OBJ_PLAYER) SelectPrimaryWeaponByKey(key - KEY_1);
    return;
  }
  // The offset is still taken from KEY_1, so secondary weapons continue the numbering: 6 gives 5
  // and 0 gives 9. This relies on consecutive digit codes with 0 after 9.
  if (key >= KEY_6 && key <= KEY_0) {
    if (ship && ship->type == OBJ_PLAYER) SelectSecondaryWeaponByKey(key - KEY_1);
    return;
  }
  switch (key) {
    case KEY_F3: {
      // Only these two modes swap; in any other, such as letterbox, the key changes nothing.
      const int mode = GetHUDMode();
      if (mode == HUD_MODE_COCKPIT)
        SetHUDMode(HUD_MODE_NORMAL);
      else if (mode == HUD_MODE_NORMAL)
        SetHUDMode(HUD_MODE_COCKPIT);
      break;
    }
    case KEY_F4:
      if (!NetworkGame() || (Netgame.flags & NGF_GUIDEBOT_MENU)) GameInterfaceRequest = GIR_GUIDEBOT;
      break;
    case KEY_F9:
      if (!Cinematic_IsRunning()) QuickSave();
      break;
    case KEY_F12:
      Marker_message_pending = true;
      StartHUDMessageInput();
      break;
    case KEY_F1 | KEY_SHIFTED: CycleSmallView(SVW_LEFT); break;
    case KEY_F2 | KEY_SHIFTED: CycleSmallView(SVW_RIGHT); break;
    case KEY_F2 | KEY_ALTED:
      if (!Cinematic_IsRunning()) GameInterfaceRequest = GIR_SAVE;
      break;
    default: break;
  }
}

// Returns a reference into the current pilot, so assigning to the result changes the pilot's
// setting. Any window but the left one uses the right flag.
bool& RememberedRearView(int window) {
  return window == SVW_LEFT ? Current_pilot.rear_view_left : Current_pilot.rear_view_right;
}

void CreateRearView(int window) {
  if (Player_object)
    CreateSmallView(window, static_cast<int>(Player_object->handle), SVF_REARVIEW, 0, SMALL_VIEW_ZOOM, -1,
                    msn_TableText(TXT_REAR_VIEW, "Rear view"));
}

// Takes a size already limited by the caller and centres it: a width of 600 in a maximum of 640
// gives x = 20. The window globals are set before ResizeCockpit runs, and the pilot is marked for
// writing so that the size is kept.
void ResizeWindowTo(int w, int h) {
  Game_window_w = w;
  Game_window_h = h;
  Game_window_x = (Max_window_w - w) / 2;
  Game_window_y = (Max_window_h - h) / 2;
  Current_pilot.game_window_w = w;
  Current_pilot.game_window_h = h;
  Current_pilot.write_pending = true;
  Clear_screen = CLEAR_FRAMES;
  ResizeCockpit();
}

}  // namespace

float SecondsSinceDeath() {
  if (!DyingOrDead() || Player_num < 0 || Player_num >= MAX_PLAYERS) return 0.0f;
  return Game_time - Player_death_info[Player_num].start_time;
}

void ProcessKeys() {
  // Tested once per call: when a key raises a request, the keys already queued behind it are still
  // handled in this call.
  if (Dedicated_server || GameInterfaceRequest || Game_interface_open) return;
  for (int key = ddio_PopKey(); key; key = ddio_PopKey()) {
    // Tested for each key, because a key handled earlier in this loop may have opened the chat
    // line, and those after it are then its text.
    if (Hud_chat_typing) {
      DoHUDMessageInputKey(key);
      continue;
    }
    if (NetworkGame() && GameModuleLoaded()) {
      DLLInfo.key = key;
      DLLInfo.result = 0;
      CallGameDLL(MODULE_KEY_EVENT, &DLLInfo);
      // A nonzero result means the module took the key. The rest of the queue is dropped, and
      // neither the normal handling nor the cheat input sees this key.
      if (DLLInfo.result) {
        ddio_FlushKeyboard();
        continue;
      }
    }
    ProcessNormalKey(key);
    // Runs whatever stage ended the normal handling, so the cheat input also sees keys that were
    // commands.
    CheatKeyTyped(key);
  }
}

void ProcessNormalKey(int key) {
  if (StageOne(key)) return;
  // "Press a key to continue": after a death every key that is no command of its own continues, as
  // Space does.
  if (DyingOrDead() && DemoState != DS_PLAYING) {
    if (SecondsSinceDeath() >= RESPAWN_WAIT_SECONDS) Respawn();
    return;
  }
  // Both stages get the same key. During playback with a dead player, stage two still steers the
  // demo while stage three returns at once.
  StageTwo(key);
  StageThree(key);
}

void ProcessButtons() {
  if (!(Me().flags & PLAYER_FLAGS_DEAD)) return;
  if (!Controller) return;
  if (Controls_active) Controller->poll();
  // The mouse is asked only when no joystick button was detected.
  uint32_t pressed = Controller->detect_input(CTI_JOY_BUTTON);
  if (pressed == CTLR_NOTHING_DETECTED) pressed = Controller->detect_input(CTI_MOUSE_BUTTON);
  if (pressed == CTLR_NOTHING_DETECTED) return;
  LOG_DEBUG("here?");
  if (SecondsSinceDeath() < RESPAWN_WAIT_SECONDS) return;
  LOG_DEBUG("Respawning joystick death. Death time=%f", SecondsSinceDeath());
  Respawn();
}

void ProcessGuidebotKeys(int key) {
  if (!(key & KEY_SHIFTED)) return;
  object* bot = Guidebot();
  if (!bot) {
    LOG_DEBUG("Guidebot: mrmph mmrump..mrmph...LET ME OUT OF YOUR SHIP!");
    return;
  }
  const int base = key & ~KEY_SHIFTED;
  // Only Shift with a digit passes; adding Alt or Ctrl rules the key out. The range test also
  // keeps the table index below within 0 to 9, Shift+0 reading the last entry.
  if (key & (KEY_ALTED | KEY_CTRLED) || base < KEY_1 || base > KEY_0) return;
  const int command = GUIDEBOT_KEY_COMMANDS[base - KEY_1];
  // A network client asks the server to give the command; otherwise the robot's AI is notified
  // directly.
  if (NetworkGame() && Netgame.local_role == LR_CLIENT) {
    MultiSendGuidebotMenuRequest(command);
  } else {
    struct {
      uint8_t kind;
      uint8_t command;
      const char* text;
    } request{1, static_cast<uint8_t>(command), nullptr};
    AINotify(bot, AIN_GUIDEBOT_COMMAND, &request);
  }
}

// With a 640x480 maximum a step is 40x30 and the minimum 290x218, so 320x240 would become 280x210
// and is raised to 290x218. Only the width decides whether the minimum is already reached.
void ShrinkGameWindow() {
  if (GetHUDMode() == HUD_MODE_LETTERBOX) return;
  if (Game_window_w <= Max_window_w * 10 / 22) return;
  // Clearing the lowest bit keeps the steps even, so a step changes both margins by the same whole
  // number of pixels: a maximum height of 600 gives 37, used as 36.
  const int step_w = (Max_window_w / 16) & ~1, step_h = (Max_window_h / 16) & ~1;
  int w = Game_window_w - step_w, h = Game_window_h - step_h;
  if (w < Max_window_w * 10 / 22) w = Max_window_w * 10 / 22;
  if (h < Max_window_h * 10 / 22) h = Max_window_h * 10 / 22;
  ResizeWindowTo(w, h);
}

// Each side is capped on its own. From 290x218 in a 640x480 maximum, eight steps reach 610x458 and
// the ninth, 650x488, is cut to 640x480.
void GrowGameWindow() {
  if (GetHUDMode() == HUD_MODE_LETTERBOX) return;
  const int step_w = (Max_window_w / 16) & ~1, step_h = (Max_window_h / 16) & ~1;
  int w = Game_window_w + step_w, h = Game_window_h + step_h;
  if (w > Max_window_w) w = Max_window_w;
  if (h > Max_window_h) h = Max_window_h;
  ResizeWindowTo(w, h);
}

void CycleSmallView(int window) {
  if (window < 0 || window > 2) return;
  // The recorded mode can outlive its window, so a window that is not open counts as off and the
  // cycle starts again at the rear view.
  const int mode = SmallViewIsOpen(window) ? Small_view_modes[window] : SVM_OFF;
  if (mode > SVM_GUIDEBOT) return;
  int marker = -1;
  if (mode == SVM_OFF) {
    Small_view_modes[window] = SVM_REAR;
    CreateRearView(window);
    RememberedRearView(window) = true;
    return;
  }
  // Any step away from an open view clears the flag, so RestoreSmallViews will not bring the rear
  // view back.
  RememberedRearView(window) = false;
  if (mode == SVM_REAR) {
    if (object* bot = Guidebot()) {
      Small_view_modes[window] = SVM_GUIDEBOT;
      CreateSmallView(window, static_cast<int>(bot->handle), 0, 0, SMALL_VIEW_ZOOM, -1,
                      msn_TableText(TXT_GUIDEBOT_VIEW, "Guidebot"));
      return;
    }
    // Without a guidebot the rear view is followed directly by the first marker.
    marker = 0;
  } else {
    // Markers count from 0 here and mode is marker + 2, so the next marker is mode - 1: mode 4
    // shows marker 2 and leads to marker 3. Mode 9 gives 8, which fails the limit below and turns
    // the window off.
    marker = mode == SVM_GUIDEBOT ? 0 : mode - 1;
  }
  const int limit = NetworkGame() ? MARKERS_NETWORK : MARKERS_SINGLE;
  if (Me().num_markers > 0 && marker < limit) {
    // Marker ids are spaced two per player, matching the network limit: player 3 owns ids 6 and 7.
    const int id = marker + 2 * Player_num;
    for (int i = 0; i <= Highest_object_index; i++) {
      const object& obj = Objects[i];
      if (obj.type != OBJ_MARKER || obj.id != id) continue;
      char label[26];
      snprintf(label, sizeof label, TableFormat(TXT_MARKER_VIEW, "d", "Marker %d"), marker + 1);
      CreateSmallView(window, static_cast<int>(obj.handle), 0, 0, SMALL_VIEW_ZOOM, -1, label);
      Small_view_modes[window] = marker + SVM_FIRST_MARKER;
      return;
    }
  }
  // Reached when the player has no markers, the limit is passed or no object has the wanted id. A
  // missing marker therefore ends the cycle instead of being skipped.
  Small_view_modes[window] = SVM_OFF;
  CloseSmallView(window);
}

void InitSmallViews(bool new_game) {
  for (int w = 0; w < 3; w++) {
    // A rear view needs only the player's object, so it can be made anew. For the other modes just
    // the record is reset; no window is closed here.
    if (!new_game && Small_view_modes[w] == SVM_REAR)
      CreateRearView(w);
    else
      Small_view_modes[w] = SVM_OFF;
  }
}

void RestoreSmallViews() {
  for (int w : {SVW_LEFT, SVW_RIGHT}) {
    // A window already recorded as a rear view is left alone, so a repeated call creates nothing
    // new. Any other view in a window whose flag is set gives way to the rear view.
    if (Small_view_modes[w] == SVM_REAR || !RememberedRearView(w)) continue;
    Small_view_modes[w] = SVM_REAR;
    CreateRearView(w);
  }
}
