// The fireball table: 52 fixed kinds of explosion, smoke, spark, ring, bolt, flare and weather
// image, named by fireball id. Fireball objects take their default size and life from it; the
// images are loaded when the fireballs are set up.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;

constexpr int NUM_FIREBALLS = 52;
constexpr int FIREBALL_IMAGE_NAME_LEN = 35;

// Kinds of fireball image.
constexpr uint8_t FBK_EXPLOSION = 0;
constexpr uint8_t FBK_SMOKE = 1;
constexpr uint8_t FBK_EFFECT = 2;
constexpr uint8_t FBK_SPARK = 4;

// Fireball ids.
constexpr int FB_EXPLOSION_AA = 0;
constexpr int FB_EXPLOSION_BB = 1;
constexpr int FB_EXPLOSION_CC = 2;
constexpr int FB_EXPLOSION_DD = 3;
constexpr int FB_EXPLOSION_E = 4;
constexpr int FB_EXPLOSION_FF = 5;
constexpr int FB_EXPLOSION_G = 6;
constexpr int FB_SMOKE_PUFF = 7;
constexpr int FB_BLACK_SMOKE = 8;
constexpr int FB_BLAST_RING_ORANGE = 9;
constexpr int FB_CUSTOM_SMOKE = 10;
constexpr int FB_CUSTOM_EXPLOSION = 11;
constexpr int FB_EXPLOSION_BLAST2 = 12;
constexpr int FB_SMOLDER = 13;
constexpr int FB_WARP = 14;
constexpr int FB_HOT_SPARK = 15;
constexpr int FB_COOL_SPARK = 16;
constexpr int FB_THRUST_BALL = 17;
constexpr int FB_WEAPON_SPRAY = 18;
constexpr int FB_LINE_SPARK = 19;
constexpr int FB_MUZZLE_FLASH = 20;
constexpr int FB_SHIP_HIT = 21;
constexpr int FB_BLAST_RING_BLUE = 22;
constexpr int FB_PARTICLE = 23;
constexpr int FB_EXPLOSION_SMALL = 24;
constexpr int FB_NOIMAGE_25 = 25;
constexpr int FB_LIGHTNING_ORIGIN_A = 26;
constexpr int FB_LIGHTNING_ORIGIN_B = 27;
constexpr int FB_RAINDROP = 28;
constexpr int FB_PUDDLE = 29;
constexpr int FB_GRAVITY_WELL = 30;
constexpr int FB_ELECTRIC_BOLT = 31;
constexpr int FB_INVULNERABILITY_HIT = 32;
constexpr int FB_SINE_WAVE = 33;
constexpr int FB_TEXTURED_BEAM = 34;
constexpr int FB_STAR_FLARE_6 = 35;
constexpr int FB_HEADLIGHT_FLARE = 36;
constexpr int FB_STAR_FLARE = 37;
constexpr int FB_SUN_FLARE = 38;
constexpr int FB_WHITE_BALL = 39;
constexpr int FB_LIGHTNING_BOLT = 40;
constexpr int FB_NAPALM_FIRE = 41;
constexpr int FB_ROCKLETTE_1 = 42;
constexpr int FB_ROCKLETTE_2 = 43;
constexpr int FB_WHITE_BALL_2 = 44;
constexpr int FB_LG_A = 45;
constexpr int FB_LG_B = 46;
constexpr int FB_LINE_TRAIL = 47;
constexpr int FB_MASS_TRAIL = 48;
constexpr int FB_EXPLOSION_BLK_SHRK = 49;
constexpr int FB_GREY_SPARK = 50;
constexpr int FB_ELECTRIC_BOLT_FX = 51;

struct fireball {
  char image_name[FIREBALL_IMAGE_NAME_LEN];  // "NOIMAGE" when drawn by code
  uint8_t kind;                              // FBK_ value
  uint8_t size_class;                        // texture size class of the image
  float life;                                // default life in seconds
  float size;                                // default radius
  int16_t image;                             // vclip or bitmap handle once loaded, -1 before
};

extern fireball Fireballs[NUM_FIREBALLS];

// Start-up, after the bitmaps and table pages: loads every image (the grey spark as a grey copy of
// the cool spark). An image that does not load ends the program through Error.
void InitFireballs();

// A fireball of id at pos in room (or terrain cell with bit 31): with as_object 0 only a visual
// effect (its index), otherwise a fireball object (its number); -1 when none was made.
int CreateFireball(vector* pos, int id, int room, int as_object);
// A custom-textured explosion object; its number or -1.
int CreateCustomFireballObject(vector* pos, int id, int texture, int room);
// A smouldering column object; its number or -1.
int CreateSmolderingObject(vector* pos, int id, float life, float height, int room);
// Draws a fireball object (render type RT_FIREBALL) in the current 3D view.
void DrawFireballObject(object* obj);
// The control step of CT_FIREBALL: marks the object dead once its life is over (a gravity well
// runs its frame first and blows up at its end).
void FireballDoFrame(object* obj);

// Blast rings and the gravity well; the object number or -1.
int CreateBlastRing(vector* pos, float life, float size, int room, int force_blue);
void CreateBlueBlastRing(vector* pos, int id, float life, float size, int room, int ring, int flat);
void CreateBlastRingAtObject(object* obj);
int CreateGravityWell(vector* pos, int room, float radius, float life, uint32_t parent_handle);
// The gravity well's frame (shake, sparks, lightning, pull), once a frame of its life.
void GravityWellDoFrame(object* well);
// The gravity well's end: blue blast ring, shake, concussive blast, sparks and a large explosion.
// A well of radius 0 or less has no blast.
void GravityWellEndBlast(object* well);
// A soft ring (or, with factor 0, a disc) drawn now, inside a frame being rendered.
void DrawColoredRing(vector* centre, float r, float g, float b, float alpha_at_factor, float alpha_at_radius,
                     float radius, float factor, bool saturate, uint8_t detail);
void DrawColoredRingNoDepthWrite(vector* centre, float r, float g, float b, float alpha_at_centre,
                                 float alpha_at_radius, float radius, bool saturate, uint8_t detail);
