// Drawing shots: models, camera-facing and oriented sprites, beams from the shooter's gun with their
// travelling rings, the fading line back to the shooter, the rings of expanding shots; the particle
// spray of continuous weapons; the full-screen colour flash. DrawWeaponObject is declared in
// player/player.h. Everything here draws into a 3D frame already opened (g3_StartFrame) on the
// running renderer, except the spray, which only makes visual effects.
#pragma once

#include "platform/vecmat.h"

struct object;
struct static_wb_info;

// The beam of a beam shot from its shooter's gun to its target (or 50 units ahead, shortened by a
// wall, with sparks there); the shot's life then ends. Nothing is drawn, and the shot is left as it
// is, when its shooter is gone, dying or dead.
void DrawBeamWeapon(object* shot);
// A line from the shot back towards its live parent, fading with the shot's age.
void DrawWeaponParentLine(object* shot);
// Twenty small sprites on a circle of the shot's size, fading with its age.
void DrawWeaponSpriteRing(object* shot);
// A flat soft ring of quads of the shot's size, every other quad drawn.
void DrawWeaponQuadRing(object* shot);
// The sprite ring for sprite weapons, else the quad ring.
void DrawWeaponRing(object* shot);
// The particle spray of a continuous weapon firing from battery `battery` of obj (definition def)
// this frame: one particle per firing gun, stopped at the first wall or object, plus copies along
// the frame's path when obj is not the viewer.
void CreateOnOffWeaponSpray(object* obj, const static_wb_info* def, int battery);
// A flat full-screen rectangle of the colour (0..1 channels) at alpha a; depth test off while
// drawing, on afterwards.
void DrawScreenFlash(float r, float g, float b, float a);
