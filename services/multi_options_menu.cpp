// The host's game options window, the settings file dialogs and the start level choice.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/netgame.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "menus/menus.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "render/gamefont.h"
#include "services/multi_dialogs.h"
#include "services/multi_menu.h"
#include "services/multi_settings.h"
#include "ui/newui.h"
#include "ui/ui_filedialog.h"
#include "ui/ui_skin.h"
#include "ui/ui_system.h"

namespace fs = std::filesystem;

namespace {

// Character codes printed in front of a label to show its state, so a state change means building
// the label anew.
constexpr char GLYPH_SWITCH_OFF = 28, GLYPH_SWITCH_ON = 29, GLYPH_RADIO_OFF = 30, GLYPH_RADIO_ON = 31;
constexpr uint32_t SPOT_OFF_COLOR = 0x909090, SPOT_ON_COLOR = 0xFFFFFF;
constexpr int EDIT_W = 100, EDIT_H = 15, EDIT_LENGTH = 10;
// The difficulty list shows its five rows: the list's frame keeps a margin top and bottom and room
// for its down arrow below the last row it shows.
constexpr int LIST_W = 160, LIST_H = 128;
constexpr int LIMIT_MAX = 10000, PLAYERS_MAX = 32, RESPAWN_MIN = 15, RESPAWN_MAX = 300;
constexpr int DIFFICULTY_LEVELS = 5;
// The two bits are handled as one field: choosing a model clears both before setting its own, and
// client/server is the state with neither set.
constexpr uint32_t MODEL_BITS = NGF_PEER_TO_PEER | NGF_PERMISSABLE;

const char* text(int index) { return GetTableString(index); }

// atoi reads leading digits and stops: "12abc" gives 12, "abc" and an empty box give 0, "-5" stays
// negative. Range checks are left to MultiStoreGameOptions.
int number(const std::string& typed) { return atoi(typed.c_str()); }

// The folder of the last settings file saved or loaded in this run; empty before the first.
fs::path g_last_settings_folder;

// Where the settings dialogs open: where the last settings file went or came from, so that Load
// lists a file just saved wherever the player put it; else (or when that folder is gone)
// "custom/settings".
fs::path settings_folder() {
  // With the error code passed in, a folder that cannot be examined counts as gone instead of
  // throwing.
  std::error_code ec;
  if (!g_last_settings_folder.empty() && fs::is_directory(g_last_settings_folder, ec)) return g_last_settings_folder;
  return fs::path(Base_directory) / "custom" / "settings";
}

// One on/off rule of the window. The flag is toggled with exclusive or, so an entry should carry a
// single bit.
struct switch_spot {
  int id;
  uint32_t flag;
  int label;  // string-table text
  bool all_options_only;
};
// The rotation switch must stay first: the options_window constructor places SWITCHES[0] by hand
// beside the network models. The other entries appear in table order, 20 pixels apart.
constexpr switch_spot SWITCHES[] = {
    {MGO_ID_ROTATION, NGF_SEND_ROTATION, 437, true},     {MGO_ID_ACCURATE_WEAPONS, NGF_ACCURATE_WEAPONS, 440, false},
    {MGO_ID_BRIGHT_SHIPS, NGF_BRIGHT_SHIPS, 441, false}, {MGO_ID_RANDOM_RESPAWN, NGF_RANDOM_RESPAWN, 756, false},
    {MGO_ID_MOUSELOOK, NGF_MOUSELOOK, 794, false},
};

// One network model of a group in which choosing an entry replaces the previous one.
struct radio_spot {
  int id;
  uint32_t bits;  // the model's bits of NGF_PEER_TO_PEER and NGF_PERMISSABLE
  int label;
  const char* log;
};
constexpr radio_spot MODELS[] = {
    {MGO_ID_CLIENT_SERVER, 0, 434, "Using Client/Server model"},
    {MGO_ID_PEER_PEER, NGF_PEER_TO_PEER, 435, "Using Peer/Peer model"},
    {MGO_ID_PERMISSABLE, NGF_PERMISSABLE, 444, "Using Permissable model"},
};

// Builds the window from Netgame, then run() handles its results. Models and switches write to
// Netgame.flags at once and redraw their labels; edit boxes and difficulty are only collected by
// typed() on OK and passed to MultiStoreGameOptions. The controls are held through unique_ptr, so
// their addresses stay valid while the vectors grow.
class options_window {
 public:
  explicit options_window(bool all) : all_(all) {
    // y is the first row of the plain switches and d the difficulty caption. With all options the
    // rotation switch takes row 210, so the others start at 230 (230, 250, 270); without them they
    // start at 195.
    const int y = all ? 230 : 195, d = all ? 280 : 195;
    window_.Create(0, 0, 640, 480);
    window_.LoadBackground("multimain.bgf");
    caption(game_font_table[BIG_BRIEFING_FONT], text(428), 0, 30, UIF_CENTER);

    // Ids are handed out in sequence, so they shift when the players box is absent: packets per
    // second is 3 with all options and 2 without. The boxes are therefore reached through their
    // pointers, not their ids.
    int id = 0;
    // A limit that is switched off shows as 0, which MultiStoreGameOptions reads back as off, so
    // confirming untouched boxes does not turn it on.
    time_ = edit(id++, 429, 40, 160, 80, Netgame.flags & NGF_TIME_LIMIT ? Netgame.time_limit : 0u);
    kill_ = edit(id++, 430, 40, 160, 120, Netgame.flags & NGF_KILL_GOAL ? Netgame.kill_goal : 0u);
    // players_ stays null otherwise, and typed() relies on that.
    if (all) players_ = edit(id++, 439, 40, 160, 160, Netgame.max_players);
    pps_ = edit(id++, 431, 300, 460, 80, Netgame.packets_per_second);
    respawn_ = edit(id++, 436, 300, 460, 120, Netgame.respawn_time);

    if (all) {
      int model_y = 210;
      for (const radio_spot& m : MODELS) {
        spot(m.id, 40, model_y, radio_label(m));
        model_y += 20;
      }
      spot(MGO_ID_ROTATION, 300, 210, switch_label(SWITCHES[0]));
    }
    int switch_y = y;
    for (const switch_spot& s : SWITCHES) {
      // Skipped in both modes: the rotation switch was either placed above or is not offered.
      if (s.all_options_only) continue;
      spot(s.id, 300, switch_y, switch_label(s));
      switch_y += 20;
    }

    caption(-1, text(21), 40, d, 0);
    difficulty_.Create(&window_, MGO_ID_DIFFICULTY, 40, d + 15, LIST_W, LIST_H, UIF_LIST_UNSORTED);
    for (int i = 0; i < DIFFICULTY_LEVELS; i++) {
      // The items live in entries_ as long as the window object, since the list is given plain
      // pointers to them.
      entries_.push_back(std::make_unique<UITextItem>(text(22 + i)));
      difficulty_.AddItem(entries_.back().get());
    }
    // A stored difficulty outside 0 to 4 has no row, so no row is selected for it.
    if (Netgame.difficulty < DIFFICULTY_LEVELS) difficulty_.SetCurrentIndex(Netgame.difficulty);

    centred_spot(MGO_ID_BAN_SCREEN, text(432), 360);
    centred_spot(UI_ID_OK, text(142), 390);
    centred_spot(UI_ID_CANCEL, text(4), 410);
  }
  // The destructor body runs before the members go, so the window is destroyed while its controls
  // still exist. Left to member order, the controls would go first, as they are declared after
  // window_.
  ~options_window() { window_.Destroy(); }

  void run() {
    ui_AddWindow(&window_);
    for (bool open = true; open;) {
      const int result = DoUI();
      // The all_ test keeps a model id from changing the rules when the model entries were not
      // offered.
      if (const radio_spot* m = model(result); m && all_) {
        // Both model bits are cleared before the new ones are set, so going from peer/peer to
        // permissable leaves only NGF_PERMISSABLE. The refresh then also turns off the glyph of
        // the former choice.
        Netgame.flags = (Netgame.flags & ~MODEL_BITS) | m->bits;
        LOG_INFO("%s", m->log);
        refresh();
        continue;
      }
      if (const switch_spot* s = toggle(result); s && (all_ || !s->all_options_only)) {
        Netgame.flags ^= s->flag;
        refresh();
        continue;
      }
      switch (result) {
        case MGO_ID_BAN_SCREEN:
          // Taken off the screen while the ban screen runs, but not destroyed, so the same
          // controls come back afterwards.
          ui_RemoveWindow(&window_);
          MultiShipObjectBanMenu();
          ui_AddWindow(&window_);
          break;
        case UI_ID_OK:
          // The boxes must be read here, while the window and its controls still exist.
          MultiStoreGameOptions(typed(), all_);
          open = false;
          break;
        // Both ways out skip MultiStoreGameOptions and so drop the typed values and the
        // difficulty. Models and switches changed meanwhile are not put back.
        case UI_ID_CANCEL:
        case UI_RESULT_ABORTED:
          UI_abort_flag = 0;
          open = false;
          break;
        default: break;
      }
    }
    ui_RemoveWindow(&window_);
  }

 private:
  static const radio_spot* model(int id) {
    for (const radio_spot& m : MODELS)
      if (m.id == id) return &m;
    return nullptr;
  }
  static const switch_spot* toggle(int id) {
    for (const switch_spot& s : SWITCHES)
      if (s.id == id) return &s;
    return nullptr;
  }
  static std::string radio_label(const radio_spot& m) {
    char label[160];
    // Peer/peer is lit whenever its bit is set, even together with NGF_PERMISSABLE. With both bits
    // set neither other entry matches exactly, so one entry is lit in each state.
    const bool on =
        (Netgame.flags & MODEL_BITS) == m.bits || (m.bits == NGF_PEER_TO_PEER && (Netgame.flags & NGF_PEER_TO_PEER));
    snprintf(label, sizeof label, "%c %s", on ? GLYPH_RADIO_ON : GLYPH_RADIO_OFF, text(m.label));
    return label;
  }
  static std::string switch_label(const switch_spot& s) {
    char label[160];
    const char glyph = Netgame.flags & s.flag ? GLYPH_SWITCH_ON : GLYPH_SWITCH_OFF;
    // This table text is itself a format with a place for the glyph, hence TableFormat with a
    // built-in fallback; the other labels are plain words printed after the glyph.
    if (s.id == MGO_ID_ACCURATE_WEAPONS)
      snprintf(label, sizeof label, TableFormat(s.label, "d", "%c Accurate weapons"), glyph);
    else
      snprintf(label, sizeof label, "%c %s", glyph, text(s.label));
    return label;
  }

  void caption(int font, const char* words, int x, int y, int flags) {
    // A negative font selects the constructor that takes no font.
    UITextItem item = font >= 0 ? UITextItem(font, words) : UITextItem(words);
    captions_.push_back(std::make_unique<UIText>());
    captions_.back()->Create(&window_, &item, x, y, flags);
  }
  // The caption sits 10 pixels below the box's top, to its left.
  NewUIEdit* edit(int id, int label, int caption_x, int x, int y, uint32_t value) {
    caption(-1, text(label), caption_x, y + 10, 0);
    edits_.push_back(std::make_unique<NewUIEdit>());
    // The returned pointer refers to an object owned by edits_; it is valid as long as this window
    // object and must not be deleted by the caller.
    NewUIEdit* box = edits_.back().get();
    box->Create(&window_, id, x, y, EDIT_W, EDIT_H, 0);
    box->SetBufferLength(EDIT_LENGTH);
    box->SetText(std::to_string(value).c_str());
    return box;
  }
  void spot(int id, int x, int y, const std::string& label) {
    UITextItem off(label.c_str(), SPOT_OFF_COLOR), on(label.c_str(), SPOT_ON_COLOR);
    // Stored with its id so that refresh() can find the model or switch it stands for. An entry
    // added here needs an id from MODELS or SWITCHES, or refresh() would give it an empty label.
    spots_.push_back({id, std::make_unique<UIHotspot>()});
    spots_.back().second->Create(&window_, id, 0, &off, &on, x, y, 0, 0, UIF_FIT);
  }
  void centred_spot(int id, const char* label, int y) {
    UITextItem off(label, SPOT_OFF_COLOR), on(label, SPOT_ON_COLOR);
    // These entries have fixed labels and are kept apart from spots_, so refresh() leaves them
    // alone.
    fixed_.push_back(std::make_unique<UIHotspot>());
    fixed_.back()->Create(&window_, id, 0, &off, &on, 0, y, 0, 0, UIF_FIT | UIF_CENTER);
  }
  // Every radio entry and switch shows its glyph for the state Netgame is in now.
  void refresh() {
    for (auto& [id, hotspot] : spots_) {
      std::string label;
      if (const radio_spot* m = model(id))
        label = radio_label(*m);
      else if (const switch_spot* s = toggle(id))
        label = switch_label(*s);
      UITextItem off(label.c_str(), SPOT_OFF_COLOR), on(label.c_str(), SPOT_ON_COLOR);
      hotspot->SetItems(&off, &on);
    }
  }
  multi_option_texts typed() const {
    multi_option_texts t;
    t.time_limit = time_->GetBuffer();
    t.kill_goal = kill_->GetBuffer();
    // Without the box the text stays empty, and MultiStoreGameOptions ignores it because all_ is
    // false as well.
    if (players_) t.max_players = players_->GetBuffer();
    t.packets_per_second = pps_->GetBuffer();
    t.respawn_time = respawn_->GetBuffer();
    const int index = const_cast<NewUIListBox&>(difficulty_).GetCurrentIndex();
    // A negative index means no row is selected; the lowest difficulty is taken then.
    t.difficulty = index < 0 ? 0 : index;
    return t;
  }

  bool all_;
  NewUIGameWindow window_;
  std::vector<std::unique_ptr<UIText>> captions_;
  std::vector<std::unique_ptr<NewUIEdit>> edits_;
  std::vector<std::pair<int, std::unique_ptr<UIHotspot>>> spots_;
  std::vector<std::unique_ptr<UIHotspot>> fixed_;
  std::vector<std::unique_ptr<UITextItem>> entries_;
  NewUIListBox difficulty_;
  // Borrowed pointers into edits_; only players_ may still be null once the constructor is done.
  NewUIEdit *time_ = nullptr, *kill_ = nullptr, *players_ = nullptr, *pps_ = nullptr, *respawn_ = nullptr;
};

}  // namespace

void MultiStoreGameOptions(const multi_option_texts& typed, bool all_options) {
  // A limit at or below its threshold is off and stored as 0; above it, on and at most LIMIT_MAX.
  auto store_limit = [](int value, int off_at, uint32_t flag, uint32_t* field) {
    if (value <= off_at) {
      Netgame.flags &= ~flag;
      *field = 0;
    } else {
      Netgame.flags |= flag;
      *field = static_cast<uint32_t>(value > LIMIT_MAX ? LIMIT_MAX : value);
    }
  };
  // The thresholds differ: a kill goal of 1 is off and 2 is on, while a time limit of 1 is already
  // on. For either, 20000 is stored as 10000, and 0 or a negative number switches it off.
  store_limit(number(typed.kill_goal), 1, NGF_KILL_GOAL, &Netgame.kill_goal);
  store_limit(number(typed.time_limit), 0, NGF_TIME_LIMIT, &Netgame.time_limit);
  // A server sending nothing would stall every client; the settings file treats 0 alike.
  const auto pps = static_cast<uint8_t>(number(typed.packets_per_second) & 0xFF);
  // Only the low 8 bits were kept, so 300 becomes 44, while 256 becomes 0 and is then raised to 2.
  Netgame.packets_per_second = pps == 0 ? 2 : pps;
  // Without the players box its text is empty and would read as 0, so the present maximum is left
  // as it is.
  if (all_options) {
    const int players = number(typed.max_players);
    Netgame.max_players = static_cast<uint32_t>(players > PLAYERS_MAX ? PLAYERS_MAX : players);
  }
  const int respawn = number(typed.respawn_time);
  // Unlike the limits, this value has no off state: an empty box reads as 0 and gives 15, and 500
  // gives 300.
  Netgame.respawn_time = static_cast<uint32_t>(respawn < RESPAWN_MIN   ? RESPAWN_MIN
                                               : respawn > RESPAWN_MAX ? RESPAWN_MAX
                                                                       : respawn);
  // Stored without a range check, so the caller must pass a valid level; typed() gives a row index
  // of the list, or 0.
  Netgame.difficulty = static_cast<uint8_t>(typed.difficulty);
}

void MultiGameOptionsMenu(int all_options) {
  // run() returns once the window is closed, and the destructor then destroys it.
  options_window window(all_options != 0);
  window.run();
}

std::string MultiSettingsFileName(const std::string& chosen) {
  fs::path path(chosen);
  // Only the last extension is replaced: "duel.txt" and "duel" both become "duel.mps", and
  // "duel.v2.txt" becomes "duel.v2.mps".
  path.replace_extension(".mps");
  return path.string();
}

void MultiSaveSettingsDialog() {
  char path[1024];
  // The buffer serves both ways: it hands the dialog its starting folder and comes back holding
  // the chosen file.
  snprintf(path, sizeof path, "%s", settings_folder().c_str());
  // When the dialog returns false, nothing is written and the remembered folder stays.
  if (!DoPathFileDialog(true, path, sizeof path, text(372), {"*.mps"}, 0)) return;
  const std::string name = MultiSettingsFileName(path);
  char message[1400];
  try {
    // Just a result of 1 counts as saved, and only then is the folder remembered. Any other result
    // falls through to the message box.
    if (MultiWriteSettings(name) == 1) {
      g_last_settings_folder = fs::path(name).parent_path();
      return;
    }
    snprintf(message, sizeof message, "The multiplayer settings file %s could not be created.", name.c_str());
  } catch (const cfile_error* error) {
    // The error arrives as a pointer, so both it and its message are tested for null before
    // printing. snprintf cuts the message to the buffer if the name and reason are long.
    snprintf(message, sizeof message, "The multiplayer settings file %s could not be saved: %s", name.c_str(),
             error && error->message ? error->message : "");
  }
  DoMessageBox(text(134), message, MBOX_OK);
}

void MultiLoadSettingsDialog() {
  char path[1024];
  snprintf(path, sizeof path, "%s", settings_folder().c_str());
  // Loading needs a file that exists, which the flag asks of the dialog; saving passes 0 because
  // it may create a new one.
  if (!DoPathFileDialog(false, path, sizeof path, text(373), {"*.mps"}, PFDF_FILEMUSTEXIST)) return;
  // The path is used as chosen, with no change of extension. A load that does not succeed leaves
  // the remembered folder alone.
  if (MultiLoadSettingsOrTell(path)) g_last_settings_folder = fs::path(path).parent_path();
}

int MultiChooseStartLevel() {
  // A mission with one level needs no question; its current level is not touched on this path.
  if (Current_mission.num_levels <= 1) return 1;
  const int level = ShowLevelSelectDialog(Current_mission.num_levels);
  // Stored before the check, so a result below 1 must be corrected to 1 further down; otherwise
  // the mission would keep an invalid current level after the player backed out.
  Current_mission.cur_level = level;
  if (level >= 1) return level;
  Current_mission.cur_level = 1;
  return -1;
}
