// The reticle: marks around the centre of the 3D view for the gun points the local player's current
// primary and secondary weapons fire from, lit for the guns that fire next. The images come from a
// file-name prefix that the HUD configuration file sets, so each HUD style brings its own.
#pragma once

#include <cstdint>

#include "view/view_objects.h"

struct object;
struct static_wb_info;

// Rows of the reticle image table.
constexpr int MAX_RETICLE_ELEMS = 18;
// Gun points a reticle mask can mark (bit n = gun point n).
constexpr int RETICLE_MASK_BITS = 9;

// The image prefix ("ret" after InitHUD; up to 35 characters) and the centre's offset in HUD units.
extern char Reticle_prefix[36];
extern int16_t Reticle_offset_x, Reticle_offset_y;
// The gun points of the current primary and secondary weapons, as UpdateReticleGunMasks left them.
extern uint16_t Reticle_primary_mask, Reticle_secondary_mask;

// One row of the reticle table: the unlit (A) and lit (B) image handles (-1 none) and the side the
// 32 x 32 mark sits on: 'c' centred, 'l' left of the centre, 'r' right of it.
struct reticle_elem {
  int image_a, image_b;
  char align;
};
// The row's images and alignment (row 0..17; null outside).
const reticle_elem* GetReticleElem(int row);
// The reticle row of a primary (or secondary) gun point 0..8; -1 when that point has no mark.
int ReticlePrimaryRow(int gun);
int ReticleSecondaryRow(int gun);

// Loads the 18 rows' images as prefix + suffix; with n negative every handle is -1. An image that
// does not load logs "Unable to load %s reticle image." and stays -1.
void InitReticle(int n);
// Releases the loaded images; every handle becomes -1.
void FreeReticle();
// UpdateReticleGunMasks, which the weapon selection calls, is declared in view/view_objects.h.
// The gun points that fire next from battery `weapon` of a ship with definition wb: 0 when the
// battery is not ready, the player lacks its ammunition or energy, or wb is null.
uint16_t GetWeaponFireMask(object* ship, const static_wb_info* wb, int weapon);
// Draws the reticle (32 x 32 marks, alpha 192) around (320, 246) plus the offset.
void RenderReticle();
// The per-bit loop of RenderReticle: for each set bit of gun_mask with a row, the lit image when the
// bit is in fire_mask, else the unlit one, aligned around X, Y. rows holds RETICLE_MASK_BITS rows.
void RenderReticleMarks(int X, int Y, uint16_t fire_mask, uint16_t gun_mask, const int* rows);
