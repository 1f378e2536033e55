// The HUD item renderers: each statistic of the local player (weapons, shields, energy,
// afterburner, inventory, ship status, warnings, countermeasures) in its graphical, special or
// labelled text form, the custom texts, the built-in score with its change display and the script
// countdown timers. Everything is drawn in HUD units through the HUD primitives.
#include <cmath>
#include <cstdio>

#include "files/bitmap.h"
#include "files/stringtable.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "platform/fix.h"
#include "player/inventory.h"
#include "player/player.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "scripting/script_events.h"
#include "view/hud.h"
#include "view/hud_local.h"
#include "view/screen_mode.h"

// Turns the local player's state into HUD texts and pictures. RenderHUDItem sets the text state
// and picks a renderer by item type; the statistic renderers fetch the player, draw nothing
// without one, and lay the value out by the form that form_of reads from the item's flags. The
// score and the timers have renderers of their own that RenderHUDItem does not call. Drawing
// mostly just reads game state, with two exceptions: RenderHUDScore runs down the time left in
// Score_change_display, and RenderHUDTimer releases its item once the timer has ended.
score_change Score_change_display = {0, 0.0f};

namespace {

// String-table texts of the item renderers.
constexpr int TXT_FIRST_WEAPON_NAME = 177;  // + weapon slot 0..20
constexpr int TXT_INVULNERABLE_ICON = 120;
constexpr int TXT_CLOAKED_ICON = 121;
constexpr int TXT_MISSILE_LOCK = 313;
constexpr int TXT_ANTIGRAVITY = 312;
constexpr int TXT_SHIELDS = 550;
constexpr int TXT_ENERGY = 551;
constexpr int TXT_AFTERBURNER = 552;
constexpr int TXT_INVULNERABLE = 553;
constexpr int TXT_CLOAKED = 554;
constexpr int TXT_SCORE = 766;
// What weapon_name gives for a slot outside the weapon table, so that the renderers have a text to
// measure and draw.
constexpr const char* kMissingString = "!!ERROR MISSING STRING!!";

constexpr uint8_t SHIP_BATTERY_AMMO_TENTHS = 0x08;  // the ship's battery shows its ammunition in tenths
constexpr uint32_t PF_ANTIGRAVITY_WARNING = 0x80;
constexpr uint32_t NETGAME_SHOW_SCORE = 0x4;
constexpr int32_t GAME_MODE_NETWORK_MASK = 0x24;
// Inventory entries the HUD looks at, and the flags of entries it does not list.
constexpr int kListedEntries = 10;
// An entry with either bit is left out of the inventory list, but it still shows on the selection
// line, because shown_selection does not look at flags.
constexpr uint16_t kUnlistedFlags = 0x3;
// Script timers the timer items can name (a handle's low 8 bits).
constexpr int kScriptTimers = 64;

// Sizes and offsets computed from pictures and scales, in pixels or HUD units, bounded far beyond
// any screen so that hostile scales from HUD files and game modules cannot overflow the sums the
// renderers make with them.
constexpr double kMaxUnits = 1 << 20;
// The limit is 1048576 either way: a picture 256 pixels wide at a scale of 1e9 comes out as
// 1048576, and adding item positions and small offsets to that still fits an int.
int to_int(double v) { return hud_to_int(v > kMaxUnits ? kMaxUnits : v < -kMaxUnits ? -kMaxUnits : v); }

player* local_player() { return Player_num >= 0 && Player_num < MAX_PLAYERS ? &Players[Player_num] : nullptr; }

// Null when the player's object number is out of range or its entry is unused; the callers then go
// on without a ship instead of giving up.
object* player_ship(const player& p) {
  if (p.objnum < 0 || p.objnum >= MAX_OBJECTS || Objects[p.objnum].type == OBJ_NONE) return nullptr;
  return &Objects[p.objnum];
}

// A HUD text put together from texts and decimal numbers, cut at 127 characters like every HUD
// text: the renderers' numbers need no format string.
class text_line {
 public:
  text_line() { buf_[0] = '\0'; }
  // A null text adds nothing. What does not fit is dropped, and the terminator is written again
  // after each addition, so the buffer can be read at any point of a chain.
  text_line& text(const char* s) {
    while (s && *s && n_ < kMax) buf_[n_++] = *s++;
    buf_[n_] = '\0';
    return *this;
  }
  // The value in decimal, zero-padded to width characters with its sign (as "%0*d" writes it).
  text_line& number(int value, int width = 0) {
    // An int has at most ten decimal digits, so twelve places are enough; the sign and the padding
    // go straight to the line.
    char digits[12];
    int d = 0;
    // The wider type lets the smallest int be negated without overflow.
    long long v = value;
    const bool negative = v < 0;
    if (negative) v = -v;
    // The digits come out last first, 137 as 7, 3, 1, and the loop at the end copies them
    // backwards. Testing after the first pass makes 0 print as "0".
    do {
      digits[d++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    if (negative && n_ < kMax) buf_[n_++] = '-';
    // The sign uses up one place of the width: at width 3, 5 needs two zeros and gives "005",
    // while -5 needs one and gives "-05".
    for (int pad = width - d - (negative ? 1 : 0); pad > 0 && n_ < kMax; pad--) buf_[n_++] = '0';
    while (d > 0 && n_ < kMax) buf_[n_++] = digits[--d];
    buf_[n_] = '\0';
    return *this;
  }
  // The pointer is into this object. A temporary line may be passed straight to a draw call, as it
  // lives until that call is over; a text used in later statements needs a named line.
  const char* c_str() const { return buf_; }

 private:
  static constexpr size_t kMax = 127;
  char buf_[kMax + 1];
  size_t n_ = 0;
};

enum class form { text, special, graphical };
// The graphical flag wins when both are set, and an item with neither flag is drawn as text.
form form_of(const hud_item& item) {
  if (item.stat & STAT_GRAPHICAL) return form::graphical;
  if (item.stat & STAT_SPECIAL) return form::special;
  return form::text;
}

// A scale of exactly 0 stands for "not given"; each renderer passes the default that suits its own
// picture.
float scale_or(float scale, float fallback) { return scale == 0 ? fallback : scale; }

// A picture that did not load counts as 0 wide, so positions computed from it close up instead of
// failing.
int image_width(int handle) { return handle >= 0 ? bm_GetWidth(handle) : 0; }
int image_height(int handle) { return handle >= 0 ? bm_GetHeight(handle) : 0; }

// A picture at its own size times (sx, sy); one that did not load is not drawn.
void draw_picture(int handle, int x, int y, float sx, float sy, uint8_t alpha, int glow) {
  if (handle < 0) return;
  RenderHUDQuad(x, y, to_int(image_width(handle) * sx), to_int(image_height(handle) * sy), 0, 0, 1, 1, handle, alpha,
                glow);
}

// A textured part of a bar; one whose picture did not load is not drawn.
void draw_bar(int handle, int x, int y, int w, int h, float s0, float t0, float s1, float t1, uint8_t alpha, int glow) {
  if (handle < 0) return;
  RenderHUDQuad(x, y, w, h, s0, t0, s1, t1, handle, alpha, glow);
}

// The low-value mark (shields, energy): the dot image at a fifth of its size, glowing once.
void draw_dot(const hud_item& item, int x, int y) {
  draw_picture(HUD_images[HUD_IMG_DOT], x, y, 0.2f, 0.2f, item.alpha, 1);
}

const char* weapon_name(int slot) {
  return slot >= 0 && slot < MAX_PLAYER_WEAPON_SLOTS ? GetTableString(TXT_FIRST_WEAPON_NAME + slot) : kMissingString;
}

// The ship's battery of a weapon slot, null when either is out of range.
const static_wb_info* slot_battery(const player& p, int slot) {
  // Both indexes are tested before either is used, so a non-null result also tells the caller that
  // the ship index and the slot are in range.
  if (p.ship_index < 0 || p.ship_index >= MAX_SHIPS || slot < 0 || slot >= MAX_WBS_PER_OBJ) return nullptr;
  return &Ships[p.ship_index].static_wb[slot];
}

bool uses_ammo(const player& p, int slot) {
  const static_wb_info* wb = slot_battery(p, slot);
  return wb && wb->ammo_usage != 0;
}

int ammo_of(const player& p, int slot) { return slot >= 0 && slot < MAX_PLAYER_WEAPON_SLOTS ? p.ammo[slot] : 0; }

// The weapon a slot fires: its battery's first gun weapon; -1 when none.
int slot_weapon(const player& p, int slot) {
  const static_wb_info* wb = slot_battery(p, slot);
  return wb ? wb->gun_weapon[0] : -1;
}

// The entries the HUD lists of an inventory: the first ten of its ring.
template <class Visit>
void for_listed_entries(const Inventory& inv, Visit visit) {
  const inven_item* node = inv.Root();
  for (int i = 0; node && i < kListedEntries; i++) {
    visit(*node);
    node = node->next;
    // The entries form a ring, so coming back to the root ends the walk; without this an inventory
    // of three would be visited more than three times. A null root or next ends it through the
    // loop condition.
    if (node == inv.Root()) break;
  }
}

// The selection when it is among the first ten entries and has a name; null otherwise.
const inven_item* shown_selection(const Inventory& inv) {
  const inven_item* found = nullptr;
  // Entries are compared by address, so two entries of the same name are told apart. A selection
  // past the tenth entry is treated like no selection.
  for_listed_entries(inv, [&](const inven_item& e) {
    if (&e == inv.Selected() && !e.name.empty()) found = &e;
  });
  return found;
}

// HUD units a text's pixel width takes at the current horizontal scale.
int width_in_units(const char* text) {
  // A scale that is not positive counts as 1, which avoids dividing by zero. At a scale of 1.5 a
  // text 90 pixels wide takes 60 units.
  const float sx = HUD_scale_x > 0 ? HUD_scale_x : 1.0f;
  return to_int(static_cast<float>(grtext_GetTextWidth(text)) / sx);
}

}  // namespace

// Gives the picture of the weapon in hand, primary for 0 and secondary for 1, through
// GetWeaponHudImage, a different function whose name differs only in case. The generic icon comes
// back for a missing player, a bad index or a weapon without a picture, and the renderers compare
// against it to tell whether there is a picture worth drawing.
int GetWeaponHUDImage(int which) {
  const player* p = local_player();
  if (!p || which < 0 || which > 1) return HUD_images[HUD_IMG_WEAPON_ICON];
  const int image = GetWeaponHudImage(slot_weapon(*p, p->weapon_state[which].current_slot), 0);
  return image > 0 ? image : HUD_images[HUD_IMG_WEAPON_ICON];
}

void RenderHUDPrimary(hud_item* item) {
  const player* p = local_player();
  if (!item || !p) return;
  const int slot = p->weapon_state[0].current_slot;
  const char* name = weapon_name(slot);
  const bool ammo = uses_ammo(*p, slot);
  const int n = ammo_of(*p, slot);
  const static_wb_info* wb = slot_battery(*p, slot);
  // The battery test comes first because it vouches for the ship index and the slot used to index
  // Ships.
  const bool tenths = wb && (Ships[p->ship_index].battery_flags[slot] & SHIP_BATTERY_AMMO_TENTHS);
  text_line count_line;
  if (tenths) {
    // A stored 137 shows as "13.7".
    count_line.number(n / 10).text(".").number(n % 10);
  } else {
    count_line.number(n);
  }
  // Points into count_line, which is a named object so that the text outlives this statement.
  const char* count = count_line.c_str();
  switch (form_of(*item)) {
    case form::graphical: {
      const float sx = scale_or(item->grscale_x, 0.75f), sy = scale_or(item->grscale_y, 0.75f);
      const int icon = HUD_images[HUD_IMG_WEAPON_ICON];
      // The generic icon's width sets the picture's width for all weapons, so the layout does not
      // shift when the weapon changes. With an icon 64 wide, a scale of 0.75 and the item at x 10,
      // r is 48 and the picture runs from 62 to 110.
      const int r = to_int(static_cast<float>(image_width(icon)) * sx);
      const int right = item->x + 100 - r;
      // The name is right-aligned and ends 4 units before the picture, so a longer name grows to
      // the left.
      const int name_x = right - (width_in_units(name) + 4);
      // The count starts where a five-digit number would, so its left edge stays put while the
      // digits change.
      if (ammo) {
        RenderHUDTextString(0, item->color, item->alpha, item->glow, right - (width_in_units("00000") + 2),
                            item->y + 13, count);
        RenderHUDTextString(0, item->color, item->alpha, item->glow, name_x, item->y, name);
      } else {
        RenderHUDTextString(0, item->color, item->alpha, item->glow, name_x, item->y + 6, name);
      }
      const int image = GetWeaponHUDImage(0);
      // A weapon that only has the generic icon gets no picture. Otherwise the width is r, and
      // just the height follows the weapon's own picture.
      if (image != icon && image >= 0)
        RenderHUDQuad(right, item->y, r, to_int(static_cast<float>(image_height(image)) * sy), 0, 0, 1, 1, image,
                      item->alpha, item->glow);
      break;
    }
    case form::special: break;
    case form::text:
      if (ammo) {
        RenderHUDTextString(0, item->text_color, item->alpha, item->glow, item->text_x, item->text_y,
                            text_line().text(name).text(" ").text(count).c_str());
      } else {
        RenderHUDTextString(0, item->text_color, item->alpha, item->glow, item->text_x, item->text_y, name);
      }
      break;
  }
}

// Mirrors the primary layout: the picture stands at the item's left edge and the texts to the
// right of it.
void RenderHUDSecondary(hud_item* item) {
  const player* p = local_player();
  if (!item || !p) return;
  const int slot = p->weapon_state[1].current_slot;
  const char* name = weapon_name(slot);
  const int n = ammo_of(*p, slot);
  switch (form_of(*item)) {
    case form::graphical: {
      const float sx = scale_or(item->grscale_x, 0.75f), sy = scale_or(item->grscale_y, 0.75f);
      const int icon = HUD_images[HUD_IMG_WEAPON_ICON];
      const int f = to_int(static_cast<float>(image_width(icon)) * sx);
      RenderHUDTextString(0, item->color, item->alpha, item->glow, item->x + f + 2, item->y, name);
      // This form shows the count only for a battery that uses ammunition, whereas the text form
      // below shows it for any weapon.
      if (uses_ammo(*p, slot))
        RenderHUDTextString(0, item->color, item->alpha, item->glow, item->x + f + 16, item->y + 13,
                            text_line().number(n).c_str());
      const int image = GetWeaponHUDImage(1);
      if (image != icon && image >= 0)
        RenderHUDQuad(item->x, item->y, f, to_int(static_cast<float>(image_height(image)) * sy), 0, 0, 1, 1, image,
                      item->alpha, item->glow);
      break;
    }
    case form::special: break;
    case form::text:
      RenderHUDTextString(0, item->text_color, item->alpha, item->glow, item->text_x, item->text_y,
                          text_line().text(name).text(" ").number(n).c_str());
      break;
  }
}

void RenderHUDShields(hud_item* item) {
  const player* p = local_player();
  if (!item || !p) return;
  const object* ship = player_ship(*p);
  // Without a ship the shields read as 0, which also sets off the low-value mark.
  const float shields = ship ? ship->shields : 0.0f;
  // Only the fraction is capped at 1; the printed number is not, so shields of 150 show as 150
  // with the picture for full shields.
  const float f = std::fmin(1.0f, shields / 100.0f);
  const bool low = f <= 0.2f;
  const int value = to_int(shields);
  switch (form_of(*item)) {
    case form::graphical: {
      const float sx = scale_or(item->grscale_x, 0.625f), sy = scale_or(item->grscale_y, 0.625f);
      RenderHUDTextString(0, item->color, item->alpha, item->glow, item->x + 86, item->y + 14,
                          text_line().number(value, 3).c_str());
      if (low) draw_dot(*item, item->x + 110, item->y + 8);
      // Steps through the five ring pictures as the shields fall: 60 gives 1.5, rounded up to ring
      // 2; 25 gives 3.25, so ring 4; 5 gives 4.25, so 5, which is past the last ring and draws
      // none. The index is added to HUD_IMG_SHIELD_RING0, so the five pictures must stay
      // consecutive and in this order.
      int ring = to_int(std::ceil((1.0f - f - 0.1f) * 5.0f));
      if (ring < 0) ring = 0;
      if (ring <= 4)
        draw_picture(HUD_images[HUD_IMG_SHIELD_RING0 + ring], item->x + 21, item->y + 57, sx, sy, item->alpha,
                     item->glow);
      break;
    }
    case form::special:
      RenderHUDTextString(0, item->color, item->alpha, item->glow, item->x, item->y,
                          text_line().number(value, 3).c_str());
      if (low) draw_dot(*item, item->x + 30, item->y - 10);
      break;
    case form::text:
      // Text has no dot; a low value raises the glow by one instead.
      RenderHUDTextString(0, item->text_color, item->alpha, item->glow + (low ? 1 : 0), item->text_x, item->text_y,
                          text_line().text(GetTableString(TXT_SHIELDS)).text(": ").number(value, 3).c_str());
      break;
  }
}

void RenderHUDEnergy(hud_item* item) {
  const player* p = local_player();
  if (!item || !p) return;
  const float f = std::fmin(1.0f, p->energy / 100.0f);
  const bool low = f <= 0.2f;
  const int value = to_int(p->energy);
  switch (form_of(*item)) {
    case form::graphical: {
      const float sx = scale_or(item->grscale_x, 0.5f), sy = scale_or(item->grscale_y, 0.5f);
      RenderHUDTextString(0, item->color, item->alpha, item->glow, item->x + 15, item->y + 14,
                          text_line().number(value, 3).c_str());
      if (low) draw_dot(*item, item->x + 6, item->y + 8);
      const int pic = HUD_images[HUD_IMG_ENERGY];
      // The number and the dot are already drawn, so a missing picture costs only the bars.
      if (pic < 0) break;
      const float W = static_cast<float>(image_width(pic)), H = static_cast<float>(image_height(pic));
      // Rounds the filled height to a whole unit and gives the rest to the empty part, so the two
      // meet without a gap: 64 high at 30 percent gives 19 filled and 45 empty.
      const int filled = to_int(std::floor(H * sy * f + 0.5f));
      const int empty = to_int(H * sy - static_cast<float>(filled));
      const int bar_w = to_int(W * sx);
      // posA places the left bar's top left corner, while posB places the right bar's top right
      // corner, which is why the bar's width is taken off below.
      const int left_x = item->x + item->posA_x, left_y = item->y + item->posA_y;
      const int right_x = to_int(static_cast<float>(item->x + item->posB_x) - W * sx), right_y = item->y + item->posB_y;
      // The empty part uses a quarter of the item's alpha, 48 for the default 192.
      const uint8_t dim = static_cast<uint8_t>(item->alpha / 4);
      // The bars drain from the top: the dim part takes the picture's rows from 0 to 1 - f and the
      // bright part the rows below. The right bar swaps its horizontal texture coordinates, which
      // mirrors the same picture.
      draw_bar(pic, left_x, left_y, bar_w, empty, 0, 0, 1, 1 - f, dim, 0);
      draw_bar(pic, right_x, right_y, bar_w, empty, 1, 0, 0, 1 - f, dim, 0);
      draw_bar(pic, left_x, left_y + empty, bar_w, filled, 0, 1 - f, 1, 1, item->alpha, item->glow);
      draw_bar(pic, right_x, right_y + empty, bar_w, filled, 1, 1 - f, 0, 1, item->alpha, item->glow);
      break;
    }
    case form::special:
      RenderHUDTextString(0, item->color, item->alpha, item->glow, item->x, item->y,
                          text_line().number(value, 3).c_str());
      if (low) draw_dot(*item, item->x - 10, item->y - 10);
      break;
    case form::text:
      RenderHUDTextString(0, item->text_color, item->alpha, item->glow + (low ? 1 : 0), item->text_x, item->text_y,
                          text_line().text(GetTableString(TXT_ENERGY)).text(": ").number(value, 3).c_str());
      break;
  }
}

void RenderHUDAfterburner(hud_item* item) {
  const player* p = local_player();
  if (!item || !p) return;
  const float f = p->afterburn_time / AFTERBURN_FUEL_FULL;
  const int percent = to_int(f * 100.0f);
  switch (form_of(*item)) {
    case form::graphical: {
      const float sx = scale_or(item->grscale_x, 0.5f), sy = scale_or(item->grscale_y, 0.5f);
      const int pic = HUD_images[HUD_IMG_AFTERBURNER];
      if (pic >= 0) {
        const float W = static_cast<float>(image_width(pic)), H = static_cast<float>(image_height(pic));
        // The bar fills from the left. At a drawn width of 50 and a quarter of the fuel, 12.5
        // rounds up to 13 bright units, and the dim part takes the other 37; the picture is cut at
        // the same fraction f.
        const int w = to_int(std::floor(W * sx * f + 0.5f));
        const int h = to_int(H * sy);
        const int x = item->x + item->posA_x, y = item->y + item->posA_y;
        draw_bar(pic, x + w, y, to_int(W * sx - static_cast<float>(w)), h, f, 0, 1, 1,
                 static_cast<uint8_t>(item->alpha / 4), 0);
        draw_bar(pic, x, y, w, h, 0, 0, f, 1, item->alpha, item->glow);
      }
      RenderHUDTextString(0, item->color, item->alpha, item->glow, item->x + 24, item->y,
                          text_line().number(percent).text("%").c_str());
      break;
    }
    case form::special:
      RenderHUDTextString(0, item->color, item->alpha, item->glow, item->x, item->y,
                          text_line().number(percent).text("%").c_str());
      break;
    case form::text:
      // The afterburner counts as low from 30 percent down, and only this form marks it, with one
      // more step of glow.
      RenderHUDTextString(
          0, item->text_color, item->alpha, item->glow + (f <= 0.3f ? 1 : 0), item->text_x, item->text_y,
          text_line().text(GetTableString(TXT_AFTERBURNER)).text(": ").number(percent).text("%").c_str());
      break;
  }
}

void RenderHUDInventory(hud_item* item) {
  const player* p = local_player();
  if (!item || !p || !p->inventory.Root()) return;
  const Inventory& inv = p->inventory;
  const inven_item* current = shown_selection(inv);
  // Where the list starts when nothing is selected; a selection moves it right, past the arrow,
  // and down below its own line.
  int x = item->x, y = item->y + 16;
  if (current) {
    const int arrow = HUD_images[HUD_IMG_ARROW];
    draw_picture(arrow, item->x, item->y + 2, 0.2f, 0.2f, item->alpha, item->glow);
    x = item->x + to_int(static_cast<float>(image_width(arrow)) * 0.2f);
    text_line shown;
    shown.text(current->name.c_str());
    // A single item shows its name alone; three of them show as "Name (3)".
    if (current->count >= 2) shown.text(" (").number(current->count).text(")");
    const char* line = shown.c_str();
    RenderHUDTextString(0, item->color, item->alpha, item->glow, x, item->y, line);
    y = item->y + RenderHUDGetTextHeight(line) + 6;
  }
  for_listed_entries(inv, [&](const inven_item& e) {
    // The selection already has its own line above. Leaving before y changes keeps the skipped
    // entries from making gaps.
    if (&e == current || (e.flags & kUnlistedFlags)) return;
    RenderHUDTextString(0, item->color, item->alpha, item->glow, x, y, e.name.c_str());
    y += RenderHUDGetTextHeight(e.name.c_str());
  });
}

void RenderHUDShipStatus(hud_item* item) {
  const player* p = local_player();
  if (!item || !p) return;
  const object* ship = player_ship(*p);
  const bool cloaked = ship && ship->effects && (ship->effects->flags & EF_CLOAKED);
  // Stays 0 while the cloak has 3 seconds or more left, so the ship picture is invisible and the
  // cloak text has its full strength.
  int cloak_alpha = 0;
  if (cloaked && ship->effects->cloak_time < 3.0f) {
    const float left = ship->effects->cloak_time;
    const float frac = left - std::floor(left);
    // In the last 3 seconds the ship pulses once a second: the alpha is 1 when a whole number of
    // seconds is left and 255 halfway between.
    cloak_alpha = to_int(128.0f - angle_Cos(static_cast<angle>(to_int(frac * 65536.0f))) * 127.0f);
  }
  const bool invulnerable = (p->flags & PLAYER_FLAGS_INVULNERABLE) != 0;
  const float pulse = Game_time - std::floor(Game_time);
  // The opposite of the ship's alpha, so the cloak text fades as the ship appears. For a ship that
  // is not cloaked it is 255.
  const uint8_t shown = static_cast<uint8_t>(255 - cloak_alpha);
  switch (form_of(*item)) {
    case form::graphical: {
      const float sx = scale_or(item->grscale_x, 0.33f), sy = scale_or(item->grscale_y, 0.33f);
      const int pic = HUD_images[HUD_IMG_SHIP];
      const float pw = static_cast<float>(image_width(pic));
      // The height is also computed from the picture's width, so w and h differ only by their
      // scales.
      const int w = to_int(pw * sx), h = to_int(pw * sy);
      if (pic >= 0)
        RenderHUDQuad(item->x, item->y + 68, w, h, 0, 0, 1, 1, pic,
                      cloaked ? static_cast<uint8_t>(cloak_alpha) : item->alpha, item->glow);
      if (cloaked)
        RenderHUDTextString(0, item->color, shown, item->glow, item->x + 8, item->y + 9,
                            GetTableString(TXT_CLOAKED_ICON));
      if (invulnerable) {
        // Once a second this picture grows from the ship's size to twice that while its alpha
        // rises from 0. It moves left and up by half of the growth to stay centred: with w at 80
        // and pulse at 0.5 it is 120 wide and starts 20 further left.
        const int glow_pic = HUD_images[HUD_IMG_INVULNERABLE];
        if (glow_pic >= 0)
          RenderHUDQuad(to_int(static_cast<float>(item->x) - static_cast<float>(w) * pulse / 2),
                        to_int(static_cast<float>(item->y + 68) - static_cast<float>(h) * pulse / 2),
                        to_int(static_cast<float>(w) * (1 + pulse)), to_int(static_cast<float>(h) * (1 + pulse)), 0, 0,
                        1, 1, glow_pic, static_cast<uint8_t>(to_int(pulse * 255.0f)), item->glow);
        RenderHUDTextString(0, item->color, item->alpha, item->glow, item->x + 10, item->y - 1,
                            GetTableString(TXT_INVULNERABLE_ICON));
      }
      break;
    }
    case form::special: break;
    case form::text:
      if (invulnerable)
        RenderHUDTextString(0, item->text_color, shown, item->glow, item->text_x, item->text_y,
                            GetTableString(TXT_INVULNERABLE));
      if (cloaked)
        RenderHUDTextString(0, item->text_color, shown, item->glow, item->text_x, item->text_y + 12,
                            GetTableString(TXT_CLOAKED));
      break;
  }
}

void RenderHUDWarnings(hud_item* item) {
  const player* p = local_player();
  if (!item || !p) return;
  const object* ship = player_ship(*p);
  // The time must equal the current frame's exactly, so the warning lasts only as long as it is
  // stamped anew for the frame being drawn. The second test keeps a stamp of 0 from counting as a
  // lock at time 0.
  const bool lock = p->lock_warning_time == Game_time && Game_time > 0;
  const bool antigrav = ship && (ship->phys.phys_flags & PF_ANTIGRAVITY_WARNING);
  // An item with the special flag falls through to the text layout here, unlike in the weapon and
  // ship status renderers, which draw nothing for it.
  if (form_of(*item) == form::graphical) {
    const float sx = scale_or(item->grscale_x, 0.5f), sy = scale_or(item->grscale_y, 0.5f);
    // A pair of pictures side by side: the width of the left one, the height of the right one.
    auto pair = [&](int left, int right, int y) {
      const int w = to_int(static_cast<float>(image_width(left)) * sx);
      const int h = to_int(static_cast<float>(image_height(right)) * sy);
      draw_bar(left, item->x + 8, y, w, h, 0, 0, 1, 1, item->alpha, item->glow);
      draw_bar(right, item->x + 8 + w, y, w, h, 0, 0, 1, 1, item->alpha, item->glow);
    };
    if (lock) pair(HUD_images[HUD_IMG_LOCK_LEFT], HUD_images[HUD_IMG_LOCK_RIGHT], item->y + 2);
    if (antigrav) pair(HUD_images[HUD_IMG_ANTIGRAV_LEFT], HUD_images[HUD_IMG_ANTIGRAV_RIGHT], item->y + 64);
    return;
  }
  if (lock)
    RenderHUDTextString(0, item->text_color, item->alpha, item->glow, item->text_x, item->text_y,
                        GetTableString(TXT_MISSILE_LOCK));
  if (antigrav)
    RenderHUDTextString(0, item->text_color, item->alpha, item->glow, item->text_x, item->text_y + 12,
                        GetTableString(TXT_ANTIGRAVITY));
}

// Shows the selected countermeasure alone, with its count even when that is 1. The special and
// text forms share the text position, and the item's colour is used in all forms.
void RenderHUDCntrMeasure(hud_item* item) {
  const player* p = local_player();
  if (!item || !p) return;
  const inven_item* current = shown_selection(p->counter_measures);
  if (!current) return;
  const bool graphical = form_of(*item) == form::graphical;
  RenderHUDTextString(0, item->color, item->alpha, item->glow, graphical ? item->x : item->text_x,
                      graphical ? item->y : item->text_y,
                      text_line().text(current->name.c_str()).text(" ").number(current->count).c_str());
}

void RenderHUDItem(hud_item* item) {
  if (!item) return;
  hud_set_text_alpha(192);
  hud_set_text_flags(0);
  switch (item->type) {
    case HUD_ITEM_PRIMARY: RenderHUDPrimary(item); break;
    case HUD_ITEM_SECONDARY: RenderHUDSecondary(item); break;
    case HUD_ITEM_SHIELDS: RenderHUDShields(item); break;
    case HUD_ITEM_ENERGY: RenderHUDEnergy(item); break;
    case HUD_ITEM_AFTERBURNER: RenderHUDAfterburner(item); break;
    case HUD_ITEM_INVENTORY: RenderHUDInventory(item); break;
    case HUD_ITEM_SHIPSTATUS: RenderHUDShipStatus(item); break;
    case HUD_ITEM_WARNINGS: RenderHUDWarnings(item); break;
    case HUD_ITEM_CNTRMEASURE: RenderHUDCntrMeasure(item); break;
    case HUD_ITEM_CUSTOMTEXT:
      RenderHUDTextString(0, item->color, item->alpha, item->glow, item->x, item->y, item->data.text);
      break;
    case HUD_ITEM_CUSTOMTEXT2:
      // This kind ignores the item's position and is drawn at a fixed place.
      RenderHUDTextString(0, item->color, item->alpha, item->glow, 2, 240, item->data.text);
      break;
    // The configuration reader accepts any type from 0 to 255, so a number without a renderer
    // draws nothing.
    default: break;
  }
}

void RenderHUDScore(hud_item* item) {
  const player* p = local_player();
  if (!item || !p) return;
  // In a network game the score needs the game's own flag. Returning here also stops the change
  // display's clock, which runs only while it is drawn.
  if ((GameModeFlags & GAME_MODE_NETWORK_MASK) && !(Netgame.flags & NETGAME_SHOW_SCORE)) return;
  const int margin = to_int(static_cast<float>(Max_window_w - Game_window_w) * HUD_scale_x);
  text_line score;
  const char* text = score.text(GetTableString(TXT_SCORE)).text(": ").number(p->score).text(" ").c_str();
  // The item's x is the right edge: the text's width is taken off, so a growing score extends to
  // the left.
  RenderHUDTextString(0, item->color, 192, 0, item->x - RenderHUDGetTextWidth(text) - margin, item->y, text);
  if (Score_change_display.time_left > 0) {
    text_line change;
    text = change.number(Score_change_display.points).text("   ").c_str();
    // The alpha holds at 192 until half a second is left and then falls evenly: 0.25 seconds give
    // 96.
    const float fade = std::fmin(Score_change_display.time_left * 384.0f, 192.0f);
    RenderHUDTextString(0, item->color, static_cast<uint8_t>(fade), 0, item->x - RenderHUDGetTextWidth(text) - margin,
                        item->y + hud_font_height(), text);
    // The countdown happens in the drawing, so drawing the score twice in a frame would run it
    // down twice as fast.
    Score_change_display.time_left -= Frametime;
  }
}

void RenderHUDTimer(hud_item* item) {
  if (!item) return;
  const int handle = item->data.timer_handle;
  const float left = (handle & 0xFF) < kScriptTimers ? Daravu_TimerTimeLeft(handle) : -1.0f;
  // Written as a negation so that a NaN also counts as ended, along with the -1 used for a handle
  // outside the script timers.
  if (!(left >= 0)) {
    // The timer is gone: the item gives its entry back.
    item->stat = 0;
    // FreeHUDItem takes an index, so the entry is looked up by address; an item that is not in the
    // table is only marked unused.
    for (int i = 0; i < MAX_HUD_ITEMS; i++)
      if (&HUD_items[i] == item) FreeHUDItem(i);
    return;
  }
  // Rounding up keeps the last second on show until the time is really over: 64.2 seconds left
  // become 65 and show as "T-1:05".
  const int t = to_int(std::ceil(left));
  const int minutes = t / 60;
  // Four lines of the HUD font down, in HUD units: lines as the HUD's 640 x 480 layout measures
  // them (the template's, as RenderHUDGetTextHeight), not the larger font of a wide screen, and
  // scaled to the window once by the text call, so that the line stands at the same share of the
  // window at every size.
  const int line = Font_template.loaded ? Font_template.height : hud_font_height();
  RenderHUDTextString(1, item->color, 192, 0, 0, 4 * line,
                      text_line().text("T-").number(minutes).text(":").number(t - minutes * 60, 2).c_str());
}
