// The reticle: its image table loaded by prefix, the gun masks of the local player's current
// weapons, and the marks drawn around the view's centre each HUD frame.
#include "view/reticle.h"

#include <cstdio>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "objects/object.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/ship.h"
#include "player/weapon_battery.h"
#include "render/polymodel.h"
#include "view/hud.h"

// Turns the current weapons into marks around the view's centre. InitReticle fills g_elems with
// image handles named from Reticle_prefix, and UpdateReticleGunMasks stores which gun points get a
// mark. Each frame RenderReticle works out which of those guns fire next and picks the lit or
// unlit image, going from mask bit to table row through kPrimaryRows or kSecondaryRows. Set the
// prefix before InitReticle, and call FreeReticle before loading again, because InitReticle
// overwrites the handles it finds.
char Reticle_prefix[36] = "ret";
int16_t Reticle_offset_x = 0, Reticle_offset_y = 0;
uint16_t Reticle_primary_mask = 0, Reticle_secondary_mask = 0;

namespace {

struct reticle_row {
  const char* suffix_a;
  const char* suffix_b;
  char align;
};
// Rows 1 and 3 share one unlit file name, as do rows 2 and 4, yet each row loads and later frees
// its own handle.
constexpr reticle_row kRows[MAX_RETICLE_ELEMS] = {
    {"_pr0a.bgf", "_pr0b.bgf", 'c'},  {"_pr13a.bgf", "_pr1b.bgf", 'l'}, {"_pr24a.bgf", "_pr2b.bgf", 'r'},
    {"_pr13a.bgf", "_pr3b.bgf", 'l'}, {"_pr24a.bgf", "_pr4b.bgf", 'r'}, {"_pr5a.bgf", "_pr5b.bgf", 'c'},
    {nullptr, nullptr, 'l'},          {nullptr, nullptr, 'l'},          {"_se0a.bgf", "_se0b.bgf", 'c'},
    {"_se1a.bgf", "_se1b.bgf", 'l'},  {"_se2a.bgf", "_se2b.bgf", 'r'},  {"_se3a.bgf", "_se3b.bgf", 'l'},
    {"_se4a.bgf", "_se4b.bgf", 'r'},  {nullptr, nullptr, 'l'},          {nullptr, nullptr, 'l'},
    {nullptr, nullptr, 'l'},          {"_lguna.bgf", nullptr, 'l'},     {"_rguna.bgf", nullptr, 'r'},
};
constexpr int kLeftGunRow = 16, kRightGunRow = 17;
// Indexed by gun bit; -1 means no mark. Bit 1 goes to row 2, right of the centre, and bit 2 to row
// 1 on the left, so a reordering of kRows must be carried into both tables and the gun rows above.
constexpr int kPrimaryRows[RETICLE_MASK_BITS] = {0, 2, 1, 4, 3, -1, -1, -1, 5};
constexpr int kSecondaryRows[RETICLE_MASK_BITS] = {8, 10, 9, 12, 11, -1, -1, -1, -1};

// Weapon 6 fires its gun 0 from the point the reticle marks with bit 8.
constexpr int kCentreGunWeapon = 6;
constexpr uint16_t kCentreGunBit = 1u << 8;

// The handles start at -1, so drawing before InitReticle shows no marks.
reticle_elem g_elems[MAX_RETICLE_ELEMS] = {
    {-1, -1, 'c'}, {-1, -1, 'l'}, {-1, -1, 'r'}, {-1, -1, 'l'}, {-1, -1, 'r'}, {-1, -1, 'c'},
    {-1, -1, 'l'}, {-1, -1, 'l'}, {-1, -1, 'c'}, {-1, -1, 'l'}, {-1, -1, 'r'}, {-1, -1, 'l'},
    {-1, -1, 'r'}, {-1, -1, 'l'}, {-1, -1, 'l'}, {-1, -1, 'l'}, {-1, -1, 'l'}, {-1, -1, 'r'},
};
bool g_last_quad = false;
int g_last_primary = -1;

// Loads prefix + suffix; -1 (logged) when it does not load. The prefix comes from HUD files that
// missions and ships bring, so a name that would leave the data directories is not opened.
int load_image(const char* suffix) {
  char name[36];
  snprintf(name, sizeof name, "%s%s", Reticle_prefix, suffix);
  int handle = cf_IsSafeRelativePath(name) ? bm_AllocLoadFileBitmap(name, 0) : -1;
  // Handle 0 counts as a failure too, which matches FreeReticle releasing only handles above 0.
  if (handle < 1) {
    LOG_WARNING("Unable to load %s reticle image.", name);
    handle = -1;
  }
  return handle;
}

// The local player and its ship object when the ship is one the reticle follows; null otherwise.
object* reticle_ship(player** out) {
  // out is written only on success, so callers must test the returned object before they use the
  // player.
  if (Player_num < 0 || Player_num >= MAX_PLAYERS) return nullptr;
  player& p = Players[Player_num];
  if (p.objnum < 0 || p.objnum >= MAX_OBJECTS) return nullptr;
  object* obj = &Objects[p.objnum];
  if (obj->type != OBJ_PLAYER && obj->type != OBJ_GHOSTPLAYER && obj->type != OBJ_OBSERVER) return nullptr;
  *out = &p;
  return obj;
}

const static_wb_info* ship_battery(const player& p, int slot) {
  if (p.ship_index < 0 || p.ship_index >= MAX_SHIPS || slot < 0 || slot >= MAX_WBS_PER_OBJ) return nullptr;
  return &Ships[p.ship_index].static_wb[slot];
}

// The live battery record of a slot, null when the object has none.
const dynamic_wb_info* live_battery(const object* obj, int slot) {
  if (!obj->weapon_batteries || slot < 0 || slot >= WBBatteryCount(obj)) return nullptr;
  return &obj->weapon_batteries[slot];
}

int model_gun_count(const object* obj) {
  if (obj->model_num < 0 || obj->model_num >= MAX_POLY_MODELS) return 0;
  const poly_model& pm = Poly_models[obj->model_num];
  if (!pm.used || !pm.gun_slots || pm.n_guns < 0) return 0;
  return pm.n_guns;
}

// Keeps only the guns the model has: mask 0x16 (guns 1, 2 and 4) with 3 guns becomes 0x06. The
// mask is 8 bits wide, so bit 8 can come only from centre_gun_rule.
uint16_t gun_bits(uint8_t mask, int guns) {
  uint16_t bits = 0;
  for (int g = 0; g < guns && g < 8; g++)
    if (mask & (1u << g)) bits |= static_cast<uint16_t>(1u << g);
  return bits;
}

// For weapon 6, bit 0 moves to bit 8 and the rest stay, so 0x03 becomes 0x102. Gun masks and fire
// masks must both pass through here, since RenderReticleMarks compares them bit by bit.
uint16_t centre_gun_rule(uint16_t mask, int weapon) {
  if (weapon == kCentreGunWeapon && (mask & 1u)) mask = static_cast<uint16_t>((mask & ~1u) | kCentreGunBit);
  return mask;
}

// Joins all firing masks of the battery, so the result holds every gun the weapon can fire from,
// not just the next ones.
uint16_t slot_gun_mask(const object* obj, const player& p, int slot, bool with_quad) {
  const static_wb_info* wb = ship_battery(p, slot);
  if (!wb) return 0;
  const int guns = model_gun_count(obj);
  uint16_t mask = 0;
  for (int m = 0; m < WBMaskCount(*wb); m++) mask |= gun_bits(wb->masks[m], guns);
  const dynamic_wb_info* dyn = live_battery(obj, slot);
  // Quad fire's extra guns are marked only where the model has them, like any other gun.
  if (with_quad && dyn && (dyn->flags & DWBF_QUAD)) mask |= gun_bits(wb->quad_mask, guns);
  return centre_gun_rule(mask, slot);
}

bool primary_quad(const object* obj, const player& p) {
  const dynamic_wb_info* dyn = live_battery(obj, p.weapon_state[0].current_slot);
  return dyn && (dyn->flags & DWBF_QUAD);
}

void draw_mark(int handle, char align, int X, int Y) {
  if (handle < 0) return;
  // With X at 320 a centred mark covers 304 to 336, a left one 288 to 320 and a right one 320 to
  // 352.
  const int x = align == 'c' ? X - 16 : align == 'l' ? X - 32 : X;
  RenderHUDQuad(x, Y - 16, 32, 32, 0, 0, 1, 1, handle, 192, 0);
}

}  // namespace

const reticle_elem* GetReticleElem(int row) { return row >= 0 && row < MAX_RETICLE_ELEMS ? &g_elems[row] : nullptr; }

int ReticlePrimaryRow(int gun) { return gun >= 0 && gun < RETICLE_MASK_BITS ? kPrimaryRows[gun] : -1; }
int ReticleSecondaryRow(int gun) { return gun >= 0 && gun < RETICLE_MASK_BITS ? kSecondaryRows[gun] : -1; }

void InitReticle(int n) {
  for (int i = 0; i < MAX_RETICLE_ELEMS; i++) {
    g_elems[i].align = kRows[i].align;
    g_elems[i].image_a = n >= 0 && kRows[i].suffix_a ? load_image(kRows[i].suffix_a) : -1;
    g_elems[i].image_b = n >= 0 && kRows[i].suffix_b ? load_image(kRows[i].suffix_b) : -1;
  }
}

void FreeReticle() {
  for (reticle_elem& e : g_elems) {
    if (e.image_a > 0) bm_FreeBitmap(e.image_a);
    if (e.image_b > 0) bm_FreeBitmap(e.image_b);
    e.image_a = e.image_b = -1;
  }
}

void UpdateReticleGunMasks() {
  player* p = nullptr;
  const object* obj = reticle_ship(&p);
  // With no ship to follow, the masks keep their last values.
  if (!obj) return;
  Reticle_primary_mask = slot_gun_mask(obj, *p, p->weapon_state[0].current_slot, true);
  Reticle_secondary_mask = slot_gun_mask(obj, *p, p->weapon_state[1].current_slot, false);
}

// Unlike slot_gun_mask, this takes only the firing mask whose turn it is, plus any quad guns, and
// does not trim it to the model's guns. The drawing loop visits only bits of gun_mask, so extra
// bits light nothing.
uint16_t GetWeaponFireMask(object* ship, const static_wb_info* wb, int weapon) {
  if (!ship || !wb) return 0;
  const dynamic_wb_info* dyn = live_battery(ship, weapon);
  if (!dyn || !WBIsBatteryReady(ship, wb, weapon)) return 0;
  if (ship->type == OBJ_PLAYER && ship->id < MAX_PLAYERS) {
    const player& p = Players[ship->id];
    // The slot test must come first, as it keeps the index inside p.ammo.
    if (wb->ammo_usage != 0 && (weapon >= MAX_PLAYER_WEAPON_SLOTS || p.ammo[weapon] == 0)) return 0;
    if (wb->energy_usage > 0 && wb->energy_usage > p.energy) return 0;
  }
  const int current = dyn->cur_firing_mask < WBMaskCount(*wb) ? dyn->cur_firing_mask : 0;
  uint16_t mask = wb->masks[current];
  if (dyn->flags & DWBF_QUAD) mask |= wb->quad_mask;
  return centre_gun_rule(mask, weapon);
}

void RenderReticleMarks(int X, int Y, uint16_t fire_mask, uint16_t gun_mask, const int* rows) {
  if (!rows) return;
  for (int bit = 0; bit < RETICLE_MASK_BITS; bit++) {
    if (!(gun_mask & (1u << bit)) || rows[bit] < 0) continue;
    const reticle_elem& e = g_elems[rows[bit]];
    draw_mark((fire_mask & (1u << bit)) ? e.image_b : e.image_a, e.align, X, Y);
  }
}

void RenderReticle() {
  player* p = nullptr;
  object* obj = reticle_ship(&p);
  if (obj) {
    const bool quad = primary_quad(obj, *p);
    const int primary = p->weapon_state[0].current_slot;
    // Quad fire can change the gun set while the weapon stays the same, so a flip rebuilds the
    // masks here. A new primary is noticed here only while quad is on; otherwise the rebuild rests
    // on the weapon selection's own call.
    if (quad != g_last_quad || (quad && primary != g_last_primary)) UpdateReticleGunMasks();
    g_last_quad = quad;
    g_last_primary = primary;
  }
  const int X = 320 + Reticle_offset_x, Y = 246 + Reticle_offset_y;
  // Without a ship both stay 0, so the stored gun masks are still drawn, all unlit.
  uint16_t primary_fire = 0, secondary_fire = 0;
  if (obj) {
    const int ps = p->weapon_state[0].current_slot, ss = p->weapon_state[1].current_slot;
    primary_fire = GetWeaponFireMask(obj, ship_battery(*p, ps), ps);
    secondary_fire = GetWeaponFireMask(obj, ship_battery(*p, ss), ss);
  }
  RenderReticleMarks(X, Y, primary_fire, Reticle_primary_mask, kPrimaryRows);
  RenderReticleMarks(X, Y, secondary_fire, Reticle_secondary_mask, kSecondaryRows);
  // No gun bit maps to these two rows, so they are drawn here whatever the masks hold.
  draw_mark(g_elems[kLeftGunRow].image_a, 'l', X, Y);
  draw_mark(g_elems[kRightGunRow].image_a, 'r', X, Y);
}
