// The information window of a listed game with its players' callsigns, and the mouse-look warning
// before a join.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/netgame.h"
#include "files/stringtable.h"
#include "multiplayer/multi_gamelist.h"
#include "multiplayer/multi_packets.h"
#include "platform/timer.h"
#include "player/controls_link.h"
#include "render/grtext.h"
#include "services/mission_download.h"
#include "services/multi_dialogs.h"
#include "services/services_local.h"
#include "ui/newui.h"
#include "ui/newui_gadgets.h"
#include "ui/newui_sheet.h"
#include "ui/ui_system.h"

namespace {

constexpr int LINE_SIZE = 200;
constexpr int MAX_LISTED_PLAYERS = 32;
constexpr int ID_PLAYER_LIST = 1000;
constexpr int STATUS_CANCEL = 99;
constexpr float RESEND_SECONDS = 2.0f;
constexpr int MAX_RESENDS = 4;
constexpr int WINDOW_SIZE = 384;
constexpr int LIST_W = 256, LIST_H = 128;
// The sheet of a tiled window starts 40 pixels in, inside the frame; the texts keep as far from the
// right edge, so each line ends within the window's frame.
constexpr int SHEET_X = 40;
constexpr int TEXT_X = 10;
constexpr int TEXT_WIDTH = WINDOW_SIZE - 2 * SHEET_X - TEXT_X;

const char* text(int index) { return GetTableString(index); }
const char* yes_no(bool on) { return text(on ? 80 : 79); }

// A text of the server's answer (fixed field, perhaps unterminated) as it may be shown: its bytes
// outside printable ASCII as '?', so a line feed cannot draw over the next line.
std::string server_text(const char* text, size_t size) {
  char copy[LINE_SIZE];
  snprintf(copy, sizeof copy, "%.*s", static_cast<int>(strnlen(text, size)), text);
  char shown[LINE_SIZE];
  msn_PrintableText(shown, sizeof shown, copy);
  return shown;
}

// A whole line of the window, its label included, cut to width in the window's font.
std::string fitted(const std::string& text, int width) {
  char copy[LINE_SIZE];
  snprintf(copy, sizeof copy, "%s", text.c_str());
  const int saved = grtext_GetFont();
  grtext_SetFont(newui_SmallFont());
  msn_ClipTextToWidth(width, copy);
  grtext_SetFont(saved);
  return copy;
}

// One line of the window: a table text used as a format with one text argument.
std::string line(int index, const char* fallback, const char* value) {
  char out[LINE_SIZE];
  snprintf(out, sizeof out, TableFormat(index, "s", fallback), value);
  return out;
}

class info_window {
 public:
  explicit info_window(const network_game& game) {
    window_.Create(text(828), 0, 0, WINDOW_SIZE, WINDOW_SIZE);
    newuiSheet* sheet = window_.GetSheet();
    texts_.push_back(server_text(game.name, sizeof game.name));
    texts_.push_back(line(827, "Mission: %s", server_text(game.mission_title, sizeof game.mission_title).c_str()));
    char players[LINE_SIZE];
    snprintf(players, sizeof players, TableFormat(826, "dd", "Players: %d/%d"), game.curr_num_players,
             game.max_num_players);
    texts_.push_back(players);
    char difficulty[LINE_SIZE];
    snprintf(difficulty, sizeof difficulty, "%s: %s", text(21),
             game.difficulty <= 4 ? text(22 + game.difficulty) : text(134));
    texts_.push_back(difficulty);
    const int model = game.flags & NGF_PEER_TO_PEER ? 435 : game.flags & NGF_PERMISSABLE ? 444 : 434;
    texts_.push_back(game.dedicated_server ? line(818, "Dedicated server: %s", text(model))
                                           : line(819, "Server: %s", text(model)));
    texts_.push_back(line(820, "Mouse look: %s", text(game.flags & NGF_MOUSELOOK ? 821 : 822)));
    char bright[LINE_SIZE];
    snprintf(bright, sizeof bright, "%s: %s", text(441), yes_no(game.flags & NGF_BRIGHT_SHIPS));
    texts_.push_back(bright);
    texts_.push_back(line(823, "Accurate weapons: %s", yes_no(game.flags & NGF_ACCURATE_WEAPONS)));
    texts_.push_back(line(824, "Rotational velocity: %s", yes_no(game.flags & NGF_SEND_ROTATION)));
    texts_.push_back(line(825, "Random respawn: %s", yes_no(game.flags & NGF_RANDOM_RESPAWN)));
    char players_title[LINE_SIZE];
    snprintf(players_title, sizeof players_title, "%s:", text(832));
    texts_.push_back(players_title);

    for (std::string& t : texts_) t = fitted(t, TEXT_WIDTH);
    sheet->NewGroup(texts_[0].c_str(), TEXT_X, 10);
    int y = 25;
    for (size_t i = 1; i < texts_.size(); i++, y += 13) sheet->NewGroup(texts_[i].c_str(), TEXT_X, y);
    list_ = sheet->AddListBox(LIST_W, LIST_H, ID_PLAYER_LIST);
    sheet->NewGroup(nullptr, 244, 289, true);
    sheet->AddButton(text(142), UI_ID_CANCEL);
  }
  ~info_window() { window_.Destroy(); }

  void add_players(const std::vector<std::string>& names) {
    for (const std::string& n : names)
      list_->AddItem(fitted(server_text(n.c_str(), n.size()), LIST_W - 2 * NEWUI_LIST_MARGIN).c_str());
  }
  void run() {
    ui_AddWindow(&window_);
    for (;;) {
      const int result = window_.DoUI();
      if (result == UI_ID_CANCEL) break;
      if (result == UI_RESULT_ABORTED) {
        UI_abort_flag = 0;
        break;
      }
    }
    ui_RemoveWindow(&window_);
  }

 private:
  newuiTiledWindow window_;
  newuiListBox* list_ = nullptr;
  std::vector<std::string> texts_;
};

// Whatever way the wait ends, the status window goes and no handler writes into a freed buffer.
struct player_list_wait {
  char buffer[MULTI_PLAYER_LIST_BUFFER] = {};
  player_list_wait() {
    Player_list_buffer = buffer;
    Player_list_arrived = false;
    services_local::ShowStatusBox(text(833), true);
  }
  ~player_list_wait() {
    services_local::HideStatusBox();
    Player_list_buffer = nullptr;
  }
};

}  // namespace

std::vector<std::string> MultiPlayerListNames(const char* buffer, size_t size) {
  std::vector<std::string> names;
  for (size_t pos = 0; buffer && pos < size && names.size() < MAX_LISTED_PLAYERS;) {
    const size_t n = strnlen(buffer + pos, size - pos);
    if (n == 0 || pos + n == size) break;  // the empty name ends the list; an unterminated one is cut off
    names.emplace_back(buffer + pos, n);
    pos += n + 1;
  }
  return names;
}

void ShowNetgameInfo(const network_game* entry) {
  if (!entry) return;
  const network_game game = *entry;
  std::vector<std::string> names;
  {
    player_list_wait wait;
    MultiSendPlayerListRequest(&game.addr);
    float last = timer_GetSeconds();
    for (int resends = 0;;) {
      MultiProcessIncoming();
      if (services_local::StatusBoxFrame() == STATUS_CANCEL) return;
      if (timer_GetSeconds() - last > RESEND_SECONDS) {
        MultiSendPlayerListRequest(&game.addr);
        last = timer_GetSeconds();
        resends++;
      }
      if (resends >= MAX_RESENDS) {
        services_local::HideStatusBox();
        DoMessageBox(text(134), text(831), MBOX_OK);
        return;
      }
      if (Player_list_arrived) break;
    }
    names = MultiPlayerListNames(wait.buffer, sizeof wait.buffer);
  }
  info_window window(game);
  window.add_players(names);
  window.run();
}

bool CheckMouselookForGame(uint32_t flags) {
  if (!Mouselook_enabled || (flags & NGF_MOUSELOOK)) return true;
  return DoMessageBox(text(795), text(796), MBOX_YES_NO);
}
