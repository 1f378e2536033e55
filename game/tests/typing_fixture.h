// A fixture for what the player types during a level: SDL's dummy video with the program's event
// filter and the device layer up, so synthetic SDL key events fill the keyboard queue as real ones
// do, which the game keys then read; a level of two kit rooms with the local player's ship; the HUD
// messages and the chat sends recorded.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "game/game_keys.h"
#include "multiplayer/multi_objects.h"
#include "objects/game_events.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/application.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "platform/winmain.h"
#include "player/controls.h"
#include "player/player.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "tests/support/scripted_controller.h"
#include "tests/support/world_kit.h"
#include "view/hud_input.h"
#include "view/view_objects.h"

namespace ks_test {

class TypingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_SetEventFilter(SDLEventFilter, nullptr);
    tLnxAppInfo info{APPFLAG_INTERACTIVE, 0, 0, 640, 480};
    app_ = std::make_unique<vkLnxApplication>(&info);
    ddio_init_info init{app_.get()};
    ASSERT_TRUE(ddio_Init(&init));
    Log_threshold = KS_LOG_FATAL;
    ClearKitRooms();
    ASSERT_TRUE(MakeTwoRoomsWithPortal(0, 1));
    InitObjectInfoTable();
    InitWeapons();
    InitShips();
    ASSERT_EQ(AllocShip(), 0);
    for (player& p : Players) p = player{};
    Player_num = 0;
    GameModeFlags = 1;
    Netgame = {};
    Num_teams = 1;
    InitObjects();
    ClearAllEvents();
    const vector pos = {10, 10, 10};
    const int ship = ObjCreate(OBJ_PLAYER, 0, 0, &pos);
    ASSERT_GE(ship, 0);
    Player_object = Viewer_object = &Objects[ship];
    Players[0].objnum = ship;
    Controller = &controller_;
    Hud_chat_typing = HUD_INPUT_OFF;
    Marker_message_pending = false;
    HUD_input_text[0] = 0;
    HUD_input_len = 0;
    messages().clear();
    sends().clear();
    static const view_object_calls view{nullptr, [](const char* text) { messages().push_back(text); }, nullptr};
    ViewObjectsInstallTestCalls(&view);
    static const multi_object_calls multi = [] {
      multi_object_calls c{};
      c.chat = [](const char* what, int target, const char* text) {
        sends().push_back(std::string(what) + " " + std::to_string(target) + (text ? std::string(" ") + text : ""));
      };
      c.chat_color = [](uint32_t color) { sends().push_back("colour " + std::to_string(color)); };
      return c;
    }();
    MultiObjectsInstallTestCalls(&multi);
    while (ddio_PopKey()) {
    }
  }
  void TearDown() override {
    Controller = nullptr;
    MultiObjectsInstallTestCalls(nullptr);
    ViewObjectsInstallTestCalls(nullptr);
    ClearAllEvents();
    Player_object = Viewer_object = nullptr;
    FreeAllObjects();
    FreeAllObjectInfo();
    InitWeapons();
    InitShips();
    ClearKitRooms();
    for (player& p : Players) p = player{};
    Hud_chat_typing = HUD_INPUT_OFF;
    Marker_message_pending = false;
    GameModeFlags = 0;
    Netgame = {};
    Num_teams = 1;
    Log_threshold = KS_LOG_WARNING;
    ddio_Close();
    SDL_SetEventFilter(nullptr, nullptr);
    app_.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  static std::vector<std::string>& messages() {
    static std::vector<std::string> m;
    return m;
  }
  static std::vector<std::string>& sends() {
    static std::vector<std::string> s;
    return s;
  }

  // One key pressed and released as SDL events (Shift held around it when shift), then the game
  // keys read the queue.
  static void Key(SDL_Keycode sym, bool shift = false) { Key(sym, shift ? SDLK_LSHIFT : SDLK_UNKNOWN); }
  // One key with a modifier key held around it (SDLK_UNKNOWN: none).
  static void Key(SDL_Keycode sym, SDL_Keycode modifier) {
    if (modifier != SDLK_UNKNOWN) push(SDL_KEYDOWN, modifier);
    push(SDL_KEYDOWN, sym);
    push(SDL_KEYUP, sym);
    if (modifier != SDLK_UNKNOWN) push(SDL_KEYUP, modifier);
    ProcessKeys();
  }
  // Types text on a US keyboard: capitals and the shifted signs used here with Shift.
  static void Type(const std::string& text) {
    static const std::string shifted = "!@#$%^&*()_+:\"<>?{}|~";
    static const std::string plain = "1234567890-=;',./[]\\`";
    for (char c : text) {
      if (std::isupper(static_cast<unsigned char>(c)))
        Key(static_cast<SDL_Keycode>(std::tolower(static_cast<unsigned char>(c))), true);
      else if (const size_t i = shifted.find(c); i != std::string::npos)
        Key(static_cast<SDL_Keycode>(plain[i]), true);
      else
        Key(static_cast<SDL_Keycode>(c));
    }
  }

 private:
  static void push(Uint32 type, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    SDL_PushEvent(&e);
  }

  std::unique_ptr<vkLnxApplication> app_;
  ScriptedController controller_;
};

}  // namespace ks_test
