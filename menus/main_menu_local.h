// The main menu's window and entries, shared by menus/menus.cpp and its tests.
#pragma once

#include <cstdint>

#include "files/bitmap.h"
#include "ui/ui_window.h"

struct movie_sequence;

// The result ids of the main menu's entries.
constexpr int MM_NEW_GAME = 10;
constexpr int MM_MULTIPLAYER = 11;
constexpr int MM_OPTIONS = 12;
constexpr int MM_PILOT = 13;
constexpr int MM_LOAD_GAME = 14;
constexpr int MM_DEMO = 15;
constexpr int MM_CREDITS = 16;
constexpr int MM_QUIT = 255;
constexpr int MM_MAX_ITEMS = 10;

// Pending animation events of an entry: a ring of 8 holding at most 7; a push onto a full ring is
// dropped.
struct mmEventQueue {
  int32_t events[8] = {};
  int16_t read = 0, write = 0;
  void Push(int32_t event);
  bool Pop(int32_t* event);
  void Clear() { read = write = 0; }
};

// One entry: its text in the menu font with up to two additive glow passes that brighten while it
// has the focus and dim after.
class mmItem : public UIGadget {
 public:
  ~mmItem() override;
  void Setup(UIWindow* window, int index, int id, int key, const char* text, int flags);
  void OnLayout() override;
  void OnFocusLost() override;
  void OnFocusGained() override;
  void OnDraw() override;
  void OnMouseDown(int button) override;
  void OnMouseUp(int button) override;
  void OnDestroy() override;
  void OnFrame() override {}
  void OnActivate() override;

  const char* Text() const { return text_; }
  int GlowLevel() const { return glow_level_; }
  int State() const { return state_; }
  mmEventQueue& Events() { return events_; }

 private:
  char* text_ = nullptr;
  uint8_t glow_alpha_ = 0;
  int16_t glow_level_ = 0;
  int32_t state_ = 0;
  mmEventQueue events_;
  uint32_t color_ = 0xFFFFFF;
  float interval_ = 0;
  float last_step_ = 0;
};

// The full-screen main-menu window over its background (movie or still art).
class mmInterface : public UIWindow {
 public:
  ~mmInterface() override;
  // Chooses and loads the background (a missing "mainmenu.bgf" is fatal), finds the menu sounds,
  // starts the menu theme and installs MainMenuUICallback.
  void Create();
  // False (nothing added) once 10 items exist. Kind 1 starts the keyboard group, 2 ends it.
  bool AddItem(int id, int key, const char* text, int kind);
  void OnDestroy() override;

  int ItemCount() const { return count_; }
  mmItem* Item(int i) { return i >= 0 && i < count_ ? &items_[i] : nullptr; }
  int ActivateSound() const { return activate_sound_; }
  int FocusSound() const { return focus_sound_; }
  movie_sequence* Movie() const { return movie_; }
  const chunked_bitmap& Art() const { return art_; }

 private:
  int count_ = 0;
  mmItem items_[MM_MAX_ITEMS];
  movie_sequence* movie_ = nullptr;
  chunked_bitmap art_{};
  int activate_sound_ = -1;
  int focus_sound_ = -1;
};

// The open main menu, or null.
mmInterface* MainMenuWindow();
// The command-line request's processed flag and first-entry flag put back as at start (tests).
void MainMenuResetRunState();
// The training-mission title under which a pilot's record of it is found, and the fixed files.
constexpr const char* TRAINING_MISSION_NAME = "Pilot Training";
constexpr const char* TRAINING_MISSION_FILE = "training.mnk";
constexpr const char* MAIN_MISSION_FILE = "ks.mnk";
constexpr const char* MAIN_MISSION_SEQUEL_FILE = "ks_2.mnk";
// The level box's test answer (MenusInstallTestCalls' level_select): true with *max replaced by
// the answer when a test installed one.
bool MenusTestLevelSelect(int* max);
