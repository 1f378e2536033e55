// The fireball table's fixed data, and the stand-in of its start-up.
#include "objects/fireball.h"

fireball Fireballs[NUM_FIREBALLS] = {
    {"ExplosionAA.baf", FBK_EXPLOSION, 2, 0.9f, 3.0f, -1},       // FB_EXPLOSION_AA
    {"ExplosionBB.baf", FBK_EXPLOSION, 2, 0.9f, 2.0f, -1},       // FB_EXPLOSION_BB
    {"explosionCC.baf", FBK_EXPLOSION, 2, 0.9f, 3.0f, -1},       // FB_EXPLOSION_CC
    {"explosionDD.baf", FBK_EXPLOSION, 2, 0.9f, 3.0f, -1},       // FB_EXPLOSION_DD
    {"ExplosionE.baf", FBK_EXPLOSION, 2, 0.9f, 3.0f, -1},        // FB_EXPLOSION_E
    {"ExplosionFF.baf", FBK_EXPLOSION, 2, 1.0f, 1.0f, -1},       // FB_EXPLOSION_FF
    {"explosionG.baf", FBK_EXPLOSION, 2, 1.0f, 2.0f, -1},        // FB_EXPLOSION_G
    {"smokepuff.baf", FBK_SMOKE, 2, 0.7f, 0.7f, -1},             // FB_SMOKE_PUFF
    {"black_smoke.baf", FBK_SMOKE, 2, 0.7f, 1.0f, -1},           // FB_BLACK_SMOKE
    {"BlastRingOrange.bgf", FBK_EFFECT, 2, 1.0f, 1.0f, -1},      // FB_BLAST_RING_ORANGE
    {"smokepuff.baf", FBK_SMOKE, 2, 0.4f, 0.7f, -1},             // FB_CUSTOM_SMOKE
    {"smokepuff.baf", FBK_EXPLOSION, 2, 0.7f, 3.0f, -1},         // FB_CUSTOM_EXPLOSION
    {"explosionblast2.bgf", FBK_EXPLOSION, 1, 0.7f, 0.7f, -1},   // FB_EXPLOSION_BLAST2
    {"black_smoke.baf", FBK_SMOKE, 2, 0.7f, 1.0f, -1},           // FB_SMOLDER
    {"warp.baf", FBK_EFFECT, 1, 1.0f, 1.0f, -1},                 // FB_WARP
    {"Hotspark.bgf", FBK_SPARK, 2, 1.0f, 1.0f, -1},              // FB_HOT_SPARK
    {"Coolspark.bgf", FBK_SPARK, 2, 1.0f, 1.0f, -1},             // FB_COOL_SPARK
    {"thrustball.bgf", FBK_EFFECT, 2, 1.0f, 1.0f, -1},           // FB_THRUST_BALL
    {"NOIMAGE", FBK_EFFECT, 2, 0.7f, 3.0f, -1},                  // FB_WEAPON_SPRAY
    {"NOIMAGE", FBK_EFFECT, 2, 0.7f, 3.0f, -1},                  // FB_LINE_SPARK
    {"muzzleflash.bgf", FBK_EFFECT, 2, 0.7f, 3.0f, -1},          // FB_MUZZLE_FLASH
    {"shiphit.bgf", FBK_EFFECT, 1, 0.7f, 3.0f, -1},              // FB_SHIP_HIT
    {"BlastRingBlue.bgf", FBK_EFFECT, 2, 0.7f, 3.0f, -1},        // FB_BLAST_RING_BLUE
    {"NOIMAGE", FBK_EFFECT, 2, 0.7f, 3.0f, -1},                  // FB_PARTICLE
    {"explosion.baf", FBK_EFFECT, 3, 1.0f, 2.0f, -1},            // FB_EXPLOSION_SMALL
    {"NOIMAGE", FBK_EXPLOSION, 2, 1.0f, 2.0f, -1},               // FB_NOIMAGE_25
    {"LightningOriginA.bgf", FBK_EXPLOSION, 2, 1.0f, 2.0f, -1},  // FB_LIGHTNING_ORIGIN_A
    {"LightningOriginB.bgf", FBK_EXPLOSION, 2, 1.0f, 2.0f, -1},  // FB_LIGHTNING_ORIGIN_B
    {"Raindrop.bgf", FBK_EFFECT, 3, 1.0f, 2.0f, -1},             // FB_RAINDROP
    {"Puddle.bgf", FBK_EFFECT, 3, 1.0f, 2.0f, -1},               // FB_PUDDLE
    {"NOIMAGE", FBK_EFFECT, 3, 1.0f, 2.0f, -1},                  // FB_GRAVITY_WELL
    {"NOIMAGE", FBK_EFFECT, 3, 1.0f, 2.0f, -1},                  // FB_ELECTRIC_BOLT
    {"InvulnerabilityHit.bgf", FBK_EFFECT, 1, 1.0f, 2.0f, -1},   // FB_INVULNERABILITY_HIT
    {"NOIMAGE", FBK_EFFECT, 3, 1.0f, 2.0f, -1},                  // FB_SINE_WAVE
    {"NOIMAGE", FBK_EFFECT, 3, 1.0f, 2.0f, -1},                  // FB_TEXTURED_BEAM
    {"StarFlare6.bgf", FBK_EFFECT, 1, 1.0f, 2.0f, -1},           // FB_STAR_FLARE_6
    {"HeadlightFlare.bgf", FBK_EFFECT, 1, 1.0f, 2.0f, -1},       // FB_HEADLIGHT_FLARE
    {"StarFlare.bgf", FBK_EFFECT, 1, 1.0f, 2.0f, -1},            // FB_STAR_FLARE
    {"SunFlare.bgf", FBK_EFFECT, 1, 1.0f, 2.0f, -1},             // FB_SUN_FLARE
    {"Whiteball.bgf", FBK_EFFECT, 3, 1.0f, 2.0f, -1},            // FB_WHITE_BALL
    {"NOIMAGE", FBK_EFFECT, 3, 1.0f, 2.0f, -1},                  // FB_LIGHTNING_BOLT
    {"NapalmFire.baf", FBK_EFFECT, 3, 1.0f, 2.0f, -1},           // FB_NAPALM_FIRE
    {"Rocklette1.bgf", FBK_EFFECT, 3, 1.0f, 2.0f, -1},           // FB_ROCKLETTE_1
    {"Rocklette2.bgf", FBK_EFFECT, 3, 1.0f, 2.0f, -1},           // FB_ROCKLETTE_2
    {"Whiteball.bgf", FBK_EFFECT, 3, 1.0f, 2.0f, -1},            // FB_WHITE_BALL_2
    {"lg.baf", FBK_EFFECT, 2, 1.0f, 2.0f, -1},                   // FB_LG_A
    {"lg.baf", FBK_EFFECT, 2, 1.0f, 2.0f, -1},                   // FB_LG_B
    {"NOIMAGE", FBK_EFFECT, 3, 1.0f, 2.0f, -1},                  // FB_LINE_TRAIL
    {"NOIMAGE", FBK_EFFECT, 3, 1.0f, 2.0f, -1},                  // FB_MASS_TRAIL
    {"ExplosionBlkShrk.baf", FBK_EXPLOSION, 2, 0.9f, 3.0f, -1},  // FB_EXPLOSION_BLK_SHRK
    {"Coolspark.bgf", FBK_SPARK, 2, 1.0f, 1.0f, -1},             // FB_GREY_SPARK
    {"NOIMAGE", FBK_EFFECT, 3, 1.0f, 2.0f, -1},                  // FB_ELECTRIC_BOLT_FX
};

namespace {

fireball_calls g_test_calls{};

}  // namespace

void FireballInstallTestCalls(const fireball_calls* calls) { g_test_calls = calls ? *calls : fireball_calls{}; }

void InitFireballs() {
  if (g_test_calls.init) g_test_calls.init();
}

// Fireball objects and their drawing: stand-ins until the fireball code is built (nothing is made
// or drawn).
int CreateFireball(vector*, int, int, int) { return -1; }
int CreateCustomFireballObject(vector*, int, int, int) { return -1; }
int CreateSmolderingObject(vector*, int, float, float, int) { return -1; }
void DrawFireballObject(object*) {}

// Blast rings, the gravity well and coloured rings: stand-ins until the death explosions and the
// effect drawing are built (nothing is made or drawn).
int CreateBlastRing(vector*, float, float, int, int) { return -1; }
void CreateBlueBlastRing(vector*, int, float, float, int, int, int) {}
void CreateBlastRingAtObject(object*) {}
int CreateGravityWell(vector*, int, float, float, uint32_t) { return -1; }
void GravityWellDoFrame(object*) {}
void DrawColoredRing(vector*, float, float, float, float, float, float, float, bool, uint8_t) {}
void DrawColoredRingNoDepthWrite(vector*, float, float, float, float, float, float, bool, uint8_t) {}
