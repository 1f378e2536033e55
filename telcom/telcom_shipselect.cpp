// Single-player ship selection after the briefing: a button per offered ship, the focused ship
// turning in the monitor with its name and description; Enter or Escape takes the focused ship.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/bitmap.h"
#include "gamesound/hlsound.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "platform/vecmat.h"
#include "player/player.h"
#include "render/g3.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "render/polymodel.h"
#include "render/polymodel_draw.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "tables/ship.h"
#include "telcom/effects.h"
#include "telcom/telcom.h"
#include "telcom/telcom_local.h"
#include "view/screen_mode.h"

namespace {

struct slot_art {
  const char* name;
  const char* button;
  const char* lit;
  int first_text;
};
constexpr slot_art kSlots[TCSS_MAX_SLOTS] = {{"Zede-DI", "SS Zede button.bgf", "SS Lit Zede button.bgf", 850},
                                             {"Raduvav", "SS Raduvav button.bgf", "SS Lit Raduvav button.bgf", 858},
                                             {"Rivovu-VEZ", "SS Magnum button.bgf", "SS Lit Magnum button.bgf", 866}};
constexpr int kEvLeft = 19, kEvRight = 20, kEvEnter = 21;
constexpr int kViewLeft = 325, kViewTop = 142, kViewRight = 535, kViewBottom = 280;
// How far the ship's name keeps from the monitor's sides (the frame a monitor's picture has, and a
// gap).
constexpr int kNameMargin = 8;

int g_model = -1;
// How far the chosen model's points reach from the eye's target, measured when it is chosen.
float g_reach = 0;
matrix g_orient;
bool g_first_selection = true;

// The field of view the turning ship is drawn with.
constexpr float kViewZoom = 0.726f;
// The share of the view's half width and half height the ship's bounding sphere may take.
constexpr float kViewFill = 0.9f;

void PageInModel(int model) {
  float size = 0;
  PageInPolymodel(model, 4, &size);
  if (Poly_models[model].flags & PMF_NOT_RESIDENT) PageInPolymodel(model, -1, nullptr);
}

bool HoldsFocus(int effect) {
  return effect >= 0 && effect < MAX_TCEFFECTS && TCEffects[effect].kind != 0 && TCEffects[effect].has_focus;
}

int LocalShip() { return Player_num >= 0 && Player_num < MAX_PLAYERS ? Players[Player_num].ship_index : 0; }

void SetLocalShip(int ship) {
  if (Player_num >= 0 && Player_num < MAX_PLAYERS) Players[Player_num].ship_index = ship;
}

uint32_t AllowedShips() {
  return Player_num >= 0 && Player_num < MAX_PLAYERS ? Players[Player_num].ship_permissions : 0;
}

// How far the eye stands from a ship whose every point lies within radius of the turning centre,
// so that the whole ship shows in a view of width x height pixels: the sphere's outline must stay
// inside kViewFill of the view's half width and half height.
float FitDistance(float radius, int width, int height) {
  if (!(radius > 0) || width <= 0 || height <= 0) return 1;
  // The outline's half size over the distance in front (tan of its half angle) that fits: the view's
  // half width is kViewZoom at distance 1, its half height kViewZoom x height / width.
  const float across = kViewZoom * kViewFill;
  const float up = across * static_cast<float>(height) / static_cast<float>(width);
  const float t = std::min(across, up);
  return radius * std::sqrt(1 + 1 / (t * t));
}

void DrawModel() {
  grtext_Flush();
  const ship_select_view view = ShipSelectView();
  StartFrame(view.left, view.top, view.right, view.bottom, true, true);
  const float aspect = g3_AspectOverride;
  g3_AspectOverride = 0;
  PageInModel(g_model);
  const vector pos = Poly_models[g_model].anim_size_offset;
  const vector eye = {0, 0, -FitDistance(g_reach, view.right - view.left, view.bottom - view.top)};
  matrix identity;
  vm_SetIdentity(&identity);
  g3_StartFrame(&eye, &identity, kViewZoom);
  rend_SetFlatColor(0);
  float times[MAX_SUBOBJECTS] = {};
  ComputeModelSubmodelTimes(0, times, &Poly_models[g_model]);
  matrix turn;
  vm_MatrixFromAngles(&turn, 0, static_cast<angle>(ShipSelectTurnStep(TelComFrameTime)), 0);
  g_orient = g_orient * turn;
  vm_Reorthogonalize(&g_orient);
  vector light = {0, -1, -1};
  vm_Normalize(&light);
  rend_SetZBufferState(1);
  rend_SetAlphaType(3);
  rend_SetAlphaValue(255);
  rend_SetLighting(LS_NONE);
  rend_SetColorModel(CM_MONO);
  DrawPolygonModelGouraud(&pos, &g_orient, g_model, times, 0, &light, 0.8f, 0.8f, 0.8f, -1, 0, 0);
  g3_AspectOverride = aspect;
  EndFrame();
}

void TCSSRenderCallback() {
  if (g_model == -1 || Ship_select_selected < 0) return;
  DrawModel();
  const uint8_t alpha = grtext_GetAlpha();
  const int32_t colour = grtext_GetColor();
  const int font = grtext_GetFont();
  TelComPrintLines(ShipSelectTextLines(Ship_select_selected));
  grtext_SetAlpha(alpha);
  grtext_SetFont(font);
  grtext_SetColor(colour);
  grtext_Render();
  grtext_Flush();
}

}  // namespace

ship_select_slot Ship_select_slots[TCSS_MAX_SLOTS] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
int Ship_select_count = 0;
int Ship_select_selected = -1;

ship_select_view ShipSelectView() {
  // Right of the description's column, inside the monitor window the screen is built in.
  const tc_window& w0 = TelCom_state.windows[0];
  ship_select_view v{kViewLeft, kViewTop, std::min(kViewRight, w0.right), std::min(kViewBottom, w0.bottom)};
  v.left = std::max(v.left, w0.left);
  v.top = std::max(v.top, w0.top);
  if (v.right <= v.left) v.right = v.left + 1;
  if (v.bottom <= v.top) v.bottom = v.top + 1;
  return v;
}

int ShipSelectTurnStep(float frame_time) { return static_cast<int>(frame_time * 182.0f * 30.0f); }

int ShipSelectFirstAllowed(uint32_t mask) {
  for (int i = 0; i < MAX_SHIPS; i++)
    if (mask >> i & 1) return i;
  // Nothing allowed among the ships the table holds: a valid current ship stays, else ship 0.
  const int current = LocalShip();
  return current >= 0 && current < MAX_SHIPS ? current : 0;
}

int TCSSCollectInfo() {
  int count = 0;
  for (ship_select_slot& s : Ship_select_slots) s.offered = 0;
  const uint32_t mask = AllowedShips();
  for (int i = 0; i < MAX_SHIPS; i++) {
    if (!Ships[i].used || !(mask >> i & 1)) continue;
    for (int k = 0; k < TCSS_MAX_SLOTS; k++)
      if (strcasecmp(Ships[i].name, kSlots[k].name) == 0) {
        Ship_select_slots[k].offered = 1;
        Ship_select_slots[k].ship = i;
        count++;
        break;
      }
  }
  LOG_DEBUG("Collecting Ship Info: %d ships available", count);
  Ship_select_count = count;
  return count;
}

void TCSSCreateButtons() {
  const tc_window& w0 = TelCom_state.windows[0];
  TCBMPDESC group{};
  group.flags = TCBD_POSITION;
  std::snprintf(group.image, sizeof group.image, "%s",
                Ship_select_count == 2 ? "SS 2 button group.bgf" : "SS 3 button group.bgf");
  group.x = 165 - w0.left;
  group.y = 360 - w0.top;
  CreateBitmapEffect(&group, 0);
  int x = 168;
  for (int k = 0; k < TCSS_MAX_SLOTS; k++) {
    ship_select_slot& s = Ship_select_slots[k];
    s.button = -1;
    if (!s.offered) continue;
    TCBUTTONDESC d{};
    std::snprintf(d.filename, sizeof d.filename, "%s", kSlots[k].button);
    std::snprintf(d.filename_focus, sizeof d.filename_focus, "%s", kSlots[k].lit);
    d.x = x;
    d.y = 362;
    d.flags = TCBF_GLOW | TCBF_FOCUSACTIVATE;
    d.internal = TCSSButtonCallback;
    d.flash_time = 0.0f;
    d.button_type = TCB_CALLBACK;
    d.click_type = TCC_CLICKUP;
    d.tab_stop = 1;
    s.button = CreateButtonEffect(&d, 0, EFFECT_NO_ID);
    const int image = bm_AllocLoadFileBitmap(kSlots[k].button, 0);
    int width = 10;
    if (image > 0) {
      width = bm_GetWidth(image);
      bm_FreeBitmap(image);
    }
    x += width - 2;
  }
}

void TCSSButtonCallback(int effect) {
  if (!HoldsFocus(effect)) {
    TelComSetFocus(effect);
    return;
  }
  int slot = -1;
  for (int k = 0; k < TCSS_MAX_SLOTS && slot < 0; k++)
    if (Ship_select_slots[k].offered && Ship_select_slots[k].button == effect) slot = k;
  if (slot < 0) {
    LOG_WARNING("Invalid selected id for efxnum %d", effect);
    return;
  }
  if (slot == Ship_select_selected) return;
  Ship_select_selected = slot;
  g_model = Ships[Ship_select_slots[slot].ship].model_handle;
  if (g_model == -1) {
    LOG_FATAL("ship_model is -1");
  } else {
    PageInModel(g_model);
    // The model turns about its origin, drawn at its size's offset from the eye's target: its points
    // lie within its radius about the origin plus that offset. Its own size field will not do: a
    // ship's is cut by a fifth for collisions, which let the turning ship reach past the view's edges.
    const vector offset = Poly_models[g_model].anim_size_offset;
    g_reach = ComputePolyModelSize(g_model, nullptr, nullptr, true) + vm_Length(&offset);
  }
  TelcomStopSound(TCSND_CLICK);
  if (!g_first_selection) TelcomStartSound(TCSND_CLICK);
  g_first_selection = false;
}

int TCSSGetSelectedShip() {
  for (const ship_select_slot& s : Ship_select_slots)
    if (s.offered && HoldsFocus(s.button)) return s.ship;
  return Ship_select_slots[0].ship;
}

std::vector<tc_line> ShipSelectTextLines(int slot) {
  std::vector<tc_line> out;
  if (slot < 0 || slot >= TCSS_MAX_SLOTS) return out;
  const tc_window& w0 = TelCom_state.windows[0];
  const int h1 = TelComFontHeight(BIG_BRIEFING_FONT), h0 = TelComFontHeight(BRIEFING_FONT);
  const char* name = Ships[Ship_select_slots[slot].ship].name;
  grtext_SetFont(game_font_table[BIG_BRIEFING_FONT]);
  const int width = grtext_GetTextWidth(name);
  // Centred under the model, but kept inside the monitor: a long name centred there would run
  // into the monitor's right-hand frame.
  const int cx = std::max(w0.left + kNameMargin, std::min(w0.left + 375 - width / 2, w0.right - kNameMargin - width));
  out.push_back({cx, w0.top + 263 - h1 / 2, 0xFFFFFF, 255, BIG_BRIEFING_FONT, name});
  int y = 130;
  for (int t = 0; t < 8; t++) {
    const std::vector<std::string> lines =
        TelComWrapLines(TelComString(kSlots[slot].first_text + t), 210, BRIEFING_FONT);
    for (size_t i = 0; i < lines.size(); i++) {
      const bool more = i + 1 < lines.size();
      const bool cut = more && y + h0 >= kViewBottom;
      out.push_back({115, y, 0xFFFFFF, 255, BRIEFING_FONT, lines[i]});
      y += h0;
      if (cut) break;
    }
  }
  return out;
}

void TelComSingleShipSelect(TelComState* s) {
  const int n = TCSSCollectInfo();
  if (n != 2 && n != 3) {
    LOG_DEBUG("Skipping Single Player Ship Selecting, %d ships found", n);
    SetLocalShip(ShipSelectFirstAllowed(AllowedShips()));
    return;
  }
  Ship_select_selected = -1;
  g_model = -1;
  vm_SetIdentity(&g_orient);
  g_first_selection = true;

  TelComStartScreen(0);
  TCBMPDESC bg{};
  bg.flags = TCBD_POSITION;
  std::snprintf(bg.image, sizeof bg.image, "%s", "SS Background.bgf");
  CreateBitmapEffect(&bg, 0);
  TelComAddTitleText(0, 0, 319, 5, 380, 33, 68);
  TCSSCreateButtons();
  TelComAddWindowFill(0, 1);
  TelComAddTitleText(0, 1, 319, 65, 380, 5, 50);
  TelComEndScreen();
  TelcomRenderSetScreen(0);
  TelComSetFrameCallback(TCSSRenderCallback);
  s->running = 1;
  s->mode = TCSM_SHIP_SELECT;

  for (const ship_select_slot& slot : Ship_select_slots)
    if (slot.offered && slot.ship == LocalShip()) {
      LOG_DEBUG("Current Ship: %s", Ships[slot.ship].name);
      if (HoldsFocus(slot.button))
        TCSSButtonCallback(slot.button);
      else if (slot.button >= 0)
        TelComSetFocus(slot.button);
      break;
    }

  TelComClearSystemKeys();
  TelComAddSystemKey(KEY_LEFT, kEvLeft);
  TelComAddSystemKey(KEY_RIGHT, kEvRight);
  TelComAddSystemKey(KEY_ENTER, kEvEnter);
  for (bool last = false; !last;) {
    Sound_system.BeginSoundFrame(TelComInGame != 0);
    last = s->running != 1 || s->mode != TCSM_SHIP_SELECT;
    TelComHandleAllEvents(s);
    int ev;
    while (TelCom_GetSystemEvent(&ev)) {
      if (ev == kEvLeft) TelComSendEvent(TCEV_KEYPRESS, 20);
      if (ev == kEvRight) TelComSendEvent(TCEV_KEYPRESS, 0);
      if (ev == kEvEnter) s->running = 0;
    }
    TelComDrawFrame(true, TC_TRANSITION_ON);
    TelComDefer();
    if (TelComKeyHit(KEY_ESC)) s->running = 0;
    if (Sound_system.IsRunning()) Sound_system.EndSoundFrame();
  }
  s->running = 0;
  const int chosen = TCSSGetSelectedShip();
  TelComCloseScreen();
  LOG_DEBUG("Selected: %s", Ships[chosen].name);
  SetLocalShip(chosen);
  TelComClearSystemKeys();
}
