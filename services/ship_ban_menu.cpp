// The host's ship and powerup ban screen: two pairs of lists whose moves take effect at once on
// every player's ship mask and on the powerup kinds, undone by Cancel.
#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "files/stringtable.h"
#include "objects/object.h"
#include "player/player.h"
#include "services/multi_menu.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "ui/newui.h"
#include "ui/ui_skin.h"
#include "ui/ui_system.h"

namespace {

constexpr int LIST_W = 160, LIST_H = 160;
constexpr int ID_ALLOWED_SHIPS = 2, ID_BANNED_SHIPS = 3, ID_ALLOWED_POWERUPS = 4, ID_BANNED_POWERUPS = 5;
constexpr int ID_ALLOW_SHIP = 10, ID_BAN_SHIP = 11, ID_ALLOW_POWERUP = 12, ID_BAN_POWERUP = 13;
constexpr char GLYPH_UP_ARROW = 24, GLYPH_DOWN_ARROW = 26;

// The kind the game looks up by this name to mark what is never moved or removed; no player sees it.
constexpr const char* INTERNAL_POWERUP = "InvisiblePowerup";

// Every player's mask alike: the screen shows player 0's, and a move makes all 32 agree.
void set_ship_allowed(const char* name, bool allow) {
  const int slot = FindShipName(name);
  if (slot < 0 || slot >= MAX_SHIPS) return;
  const uint32_t bit = 1u << slot;
  for (player& p : Players) p.ship_permissions = allow ? p.ship_permissions | bit : p.ship_permissions & ~bit;
}

// Records of the same name: the first in use is the one that counts.
object_info* find_kind(const char* name) {
  for (object_info& info : Object_info)
    if (info.type != 255 && strcasecmp(info.name, name) == 0) return &info;
  return nullptr;
}

bool any_ship_allowed() {
  for (int s = 0; s < MAX_SHIPS; s++)
    if (Ships[s].used && (Players[0].ship_permissions >> s & 1u)) return true;
  return false;
}

class ban_screen {
 public:
  ban_screen() {
    window_.Create(0, 0, 640, 480);
    window_.LoadBackground("multimain.bgf");
    lists_[0].Create(&window_, ID_ALLOWED_SHIPS, 110, 50, LIST_W, LIST_H, 0);
    lists_[1].Create(&window_, ID_BANNED_SHIPS, 374, 50, LIST_W, LIST_H, 0);
    lists_[2].Create(&window_, ID_ALLOWED_POWERUPS, 110, 250, LIST_W, LIST_H, 0);
    lists_[3].Create(&window_, ID_BANNED_POWERUPS, 374, 250, LIST_W, LIST_H, 0);
    caption(376, 110, 35);
    caption(377, 374, 35);
    caption(374, 110, 235);
    caption(375, 374, 235);
    const std::string to_allowed = std::string(1, GLYPH_UP_ARROW) + " " + GetTableString(378);
    const std::string to_banned = std::string(GetTableString(379)) + " " + std::string(1, GLYPH_DOWN_ARROW);
    hotspot(ID_ALLOW_SHIP, to_allowed.c_str(), 105);
    hotspot(ID_BAN_SHIP, to_banned.c_str(), 125);
    hotspot(ID_ALLOW_POWERUP, to_allowed.c_str(), 305);
    hotspot(ID_BAN_POWERUP, to_banned.c_str(), 325);
    hotspot(UI_ID_OK, GetTableString(142), 420);
    hotspot(UI_ID_CANCEL, GetTableString(4), 445);

    saved_kinds_.assign(MAX_OBJECT_IDS, 0);
    for (int i = 0; i < MAX_OBJECT_IDS; i++) {
      const object_info& info = Object_info[i];
      if (info.type != OBJ_POWERUP) continue;
      saved_kinds_[i] = info.allowed ? 1 : 0;
      // The game's own marker kind is no powerup a player meets: its name is internal.
      if (strcasecmp(info.name, INTERNAL_POWERUP) != 0) add(info.allowed ? 2 : 3, info.name);
    }
    saved_ships_.assign(MAX_SHIPS, 0);
    for (int s = 0; s < MAX_SHIPS; s++) {
      if (!Ships[s].used) continue;
      saved_ships_[s] = (Players[0].ship_permissions >> s & 1u) ? 1 : 0;
      add(saved_ships_[s] ? 0 : 1, Ships[s].name);
    }
  }
  ~ban_screen() { window_.Destroy(); }

  void run() {
    ui_AddWindow(&window_);
    for (bool open = true; open;) {
      switch (const int result = DoUI()) {
        case ID_ALLOW_SHIP: move_ship(1, 0, true); break;
        case ID_BAN_SHIP: move_ship(0, 1, false); break;
        case ID_ALLOW_POWERUP: move_kind(3, 2, 1); break;
        case ID_BAN_POWERUP: move_kind(2, 3, 0); break;
        case UI_ID_OK:
          if (any_ship_allowed())
            open = false;
          else
            DoMessageBox(GetTableString(131), "You must have at least one allowed ship.", MBOX_OK);
          break;
        case UI_ID_CANCEL:
          restore();
          open = false;
          break;
        default:
          if (result == UI_RESULT_ABORTED) UI_abort_flag = 0;
          break;
      }
    }
    ui_RemoveWindow(&window_);
  }

 private:
  void caption(int index, int list_x, int y) {
    UITextItem item(GetTableString(index));
    const int w = item.GetWidth();
    captions_.push_back(std::make_unique<UIText>());
    captions_.back()->Create(&window_, &item, list_x + (LIST_W - w) / 2, y, 0);
  }
  void hotspot(int id, const char* label, int y) {
    UITextItem off(label, 0x909090), on(label, 0xFFFFFF);
    hotspots_.push_back(std::make_unique<UIHotspot>());
    hotspots_.back()->Create(&window_, id, 0, &off, &on, 0, y, 0, 0, UIF_FIT | UIF_CENTER);
  }
  void add(int list, const char* name) {
    entries_.push_back(std::make_unique<UITextItem>(name));
    lists_[list].AddItem(entries_.back().get());
  }
  // The selected entry of a list (null when none), moved to the other list of its pair.
  const char* move(int from, int to) {
    UIListBox& source = lists_[from];
    auto* item = static_cast<UITextItem*>(source.GetItem(source.GetCurrentIndex()));
    if (!item) return nullptr;
    source.RemoveItem(item);
    lists_[to].AddItem(item);
    return item->GetBuffer();
  }
  void move_ship(int from, int to, bool allow) {
    if (const char* name = move(from, to)) set_ship_allowed(name, allow);
  }
  void move_kind(int from, int to, uint8_t allowed) {
    if (const char* name = move(from, to))
      if (object_info* info = find_kind(name)) info->allowed = allowed;
  }
  void restore() {
    for (int i = 0; i < MAX_OBJECT_IDS; i++)
      if (Object_info[i].type == OBJ_POWERUP) Object_info[i].allowed = saved_kinds_[i];
    for (int s = 0; s < MAX_SHIPS; s++)
      if (Ships[s].used) set_ship_allowed(Ships[s].name, saved_ships_[s] != 0);
  }

  NewUIGameWindow window_;
  NewUIListBox lists_[4];
  std::vector<std::unique_ptr<UIText>> captions_;
  std::vector<std::unique_ptr<UIHotspot>> hotspots_;
  std::vector<std::unique_ptr<UITextItem>> entries_;
  std::vector<uint8_t> saved_kinds_, saved_ships_;
};

}  // namespace

void MultiShipObjectBanMenu() {
  ban_screen screen;
  screen.run();
}
