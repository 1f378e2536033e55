// The world of the player-frame and death tests: the players' world (players_fixture.h) with a
// game clock, a small string table of the messages the frame shows, and recorders of the sounds,
// HUD texts, AI notices, burns, goal clears and network messages the frame and the death send.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_record.h"
#include "files/stringtable.h"
#include "objects/game_events.h"
#include "common/game_time.h"
#include "menus/pilot.h"
#include "multiplayer/multi_objects.h"
#include "objects/effect_calls.h"
#include "objects/object_table.h"
#include "objects/vis_effect.h"
#include "player/player.h"
#include "player/player_death.h"
#include "player/player_frame.h"
#include "player/tests/players_fixture.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "tests/support/sound_fake.h"
#include "view/hud_messages.h"
#include "view/screen_mode.h"
#include "view/view_objects.h"

namespace ks_test {

// What the frame and the death told their neighbours, in order.
struct FrameCalls {
  std::vector<int> sounds;  // Play3dSoundAtObject sound numbers
  std::vector<std::string> lines;
};

inline FrameCalls& FrameSeen() {
  static FrameCalls calls;
  return calls;
}

class PlayerFrameTest : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    FrameSeen() = FrameCalls{};
    Game_time = 10.0f;
    Frametime = 0.05f;
    InitEvents();
    InitVisEffects();
    Current_pilot.option_flags[2] = 1;
    Chase_view_on = 0;
    Chase_view_camera = -1;
    Last_converter_sound_time = 0;
    Shield_request = 0;
    Death_time = 0;
    Render_FOV = 72.0f;
    Render_zoom = 0.726f;
    Terrain_sky.sun_burn = 0;
    for (PlayerDeathInfo& d : Player_death_info) d = PlayerDeathInfo{};
    for (netplayer& n : NetPlayers) n = netplayer{};

    texts_.assign(700, nullptr);
    texts_[165] = const_cast<char*>("go on");
    texts_[632] = const_cast<char*>("invulnerability off");
    texts_[640] = const_cast<char*>("invulnerability on");
    texts_[691] = const_cast<char*>("need %d energy");
    texts_[692] = const_cast<char*>("shields full");
    String_table = texts_.data();
    String_table_count = static_cast<int>(texts_.size());

    // The sounds play on a recording output; the listener is the local ship once it lives.
    sound_.emplace(vector{10, 10, 10}, 0, [](const ks_test::HeardSound& h) {
      if (h.op == "play3d") FrameSeen().sounds.push_back(h.sound);
    });
    ASSERT_TRUE(sound_->started);
    static const view_object_calls view{nullptr, [](const char* text) { line(std::string("hud ") + text); }, nullptr};
    ViewObjectsInstallTestCalls(&view);
    static multi_object_calls multi{};
    multi.player_message = [](const char* what, int a, int) { line(std::string(what) + " " + std::to_string(a)); };
    MultiObjectsInstallTestCalls(&multi);
  }
  void TearDown() override {
    ClearAllEvents();
    sound_.reset();
    ViewObjectsInstallTestCalls(nullptr);
    String_table = nullptr;
    String_table_count = 0;
    ClearPersistentHUDMessages();
    ResetHUDMessages();
    Chase_view_on = 0;
    Chase_view_camera = -1;
    Terrain_sky.sun_burn = 0;
    for (netplayer& n : NetPlayers) n = netplayer{};
    Render_zoom = 0.726f;
    PlayersTest::TearDown();
  }

  static void line(const std::string& text) { FrameSeen().lines.push_back(text); }

  // A slot's ship in a room, reset for a life, as its player's object (the local player's is also
  // the player and viewer object).
  object* life(int slot, int room = 0, vector pos = {10, 10, 10}) {
    const int n = ship(slot, room, pos);
    if (n < 0) return nullptr;
    Players[slot].objnum = n;
    ResetPlayerShip(slot, INVRESET_ALL);
    if (slot == Player_num) Player_object = Viewer_object = &Objects[n];
    return &Objects[n];
  }
  // Runs frames of a slot at the fixture's frame time, advancing the game clock.
  void frames(int slot, int count) {
    for (int i = 0; i < count; i++) {
      Game_time += Frametime;
      PlayerDoFrame(slot);
    }
  }

  std::vector<char*> texts_;
  std::optional<ks_test::ScopedSoundStage> sound_;
};

}  // namespace ks_test
