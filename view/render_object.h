// Drawing the objects of the current 3D view by render type: lighting from the room or the terrain,
// the model effects (fades, cloak, engine glow, team colours, logo, deformation, shake, fog,
// specular light, light from above, level of detail) and the motion trail of fast robots and
// debris; and the list of AI objects drawn this frame. Main thread only, while a view is drawn.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"
#include "render/polymodel_draw.h"
#include "view/view_objects.h"

struct object;

// The 32 player colours (0xRRGGBB), by player number (fewer than two teams) or by team.
constexpr int NUM_PLAYER_COLORS = 32;
extern const uint32_t Player_colors[NUM_PLAYER_COLORS];

// The model lighting state the object lighting fills and the model draw reads.
constexpr uint8_t OBJ_LIGHT_SCALAR = 0;       // red, green, blue scalars
constexpr uint8_t OBJ_LIGHT_DIRECTIONAL = 1;  // per vertex from direction, scaled by the channels
constexpr uint8_t OBJ_LIGHT_LIGHTMAPS = 2;    // the object's own lightmaps
struct object_lighting {
  uint8_t mode;
  float r, g, b;
  float a;  // the fourth value (1 unless set)
  vector direction;
};
extern object_lighting Object_lighting;

// Draws one object of the Objects table in the current 3D view. A free slot is logged and not
// drawn; a render type outside the known ones is a fatal error.
void RenderObject(object* obj);
// Fill Object_lighting for an object in a mine room or over the terrain; both answer true.
bool LightObjectInMine(object* obj);
bool LightObjectOnTerrain(object* obj);
// Draws an object's model with its effects and the lighting in Object_lighting; times are the
// normalised submodel times or null (rest pose).
void DrawPolygonObject(object* obj, const float* times);
// A glass shard: its triangle (kept in the object's shard state, in the object's own frame) drawn
// with the broken window's texture, turned to face the viewer; nothing when it lies wholly outside
// one view plane or its texture has no image.
void DrawShardObject(object* obj);
// Decorations of player ships and powerups: the damage glow (fireball image 21 over the ship by its
// recent damage), the rotating balls ("WhiteGlowingBall"), the powerup halo (a pulsing ring, faded
// in between 40 and 70 units from the viewer).
void DrawPlayerDamageGlow(object* obj);
void DrawPlayerRotatingBalls(object* obj);
void DrawPowerupGlow(object* obj);
// Another player's callsign over the ship in a network game, in the colour the game module gives
// (a negative colour hides it), while names are shown (Name_display_tan), the ship is within that
// angle of the local ship's nose and in its line of sight; the typing indicator ("TypingIndicator")
// over a ship whose player is typing, within about 10 degrees of the nose, 800 units of the viewer
// and in sight.
void DrawPlayerName(object* obj);
void DrawTypingIndicator(object* obj);
// Where an invulnerable ship (not the viewer's) was hit: the hit image flat on its shield, fading
// with the hit's strength.
void DrawInvulnerabilityHit(object* obj);
// A few sparkles falling off a powerup model, at most once every 1/30 s of frame time.
void DrawPowerupSparkles(object* obj);
// Electrical crackles over a badly damaged object (shields below 30 % of full), and over one whose
// effects make it spark.
void DoDamageSparks(object* obj);
void DoObjectSparking(object* obj);
// The model an object is drawn with at its view depth (level of detail, markers, alternatives).
int ObjectDrawModel(const object* obj, float depth);
// The player's team, 0 when it has none.
int GetPlayerTeamSlot(int pnum);
