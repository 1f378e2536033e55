// The fireball table's fixed data, the loading of its images at start-up (with the grey spark made
// from the cool spark), fireball objects (explosions, smoke, custom-textured explosions and
// smouldering columns) with their control step, and their drawing as turning camera-facing images,
// blast rings and smoke columns.
#include "objects/fireball.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "files/bitmap.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "common/game_time.h"
#include "objects/effect_calls.h"
#include "objects/effect_images_local.h"
#include "objects/fireball_local.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "objects/vis_effect.h"
#include "platform/error.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "world/terrain_detail.h"

// Holds the fireball table and turns its rows into live objects and pictures. A row is found by
// its position, so the rows must stay in the order of the FB_ ids. InitFireballs replaces the -1
// handles with loaded images and has to run before anything is drawn. The three creators build an
// object through new_fireball_object and then give it a life, FireballDoFrame ends it when that
// life is used up, and DrawFireballObject picks the drawing by id. The drawing code shares the
// renderer's state, so a depth bias or depth-write change is put back before the function returns.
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

// A new fireball object at pos with the record's size; -1 when none was made (the caller warns, so
// that the log names the operation).
int new_fireball_object(vector* pos, int id, int room) {
  // The id is checked before it indexes the table below, which also lets the creators read
  // Fireballs[id] freely once they hold a valid object number.
  if (!pos || id < 0 || id >= NUM_FIREBALLS) return -1;
  const int objnum = ObjCreate(OBJ_FIREBALL, static_cast<uint16_t>(id), room, pos);
  if (objnum < 0) return -1;
  object& obj = Objects[objnum];
  obj.size = Fireballs[id].size;
  // The life itself is not set here. The creators call set_life afterwards, because their lives
  // come from different places: the table, an animation or the caller.
  obj.flags |= OF_USES_LIFELEFT;
  return objnum;
}

// Both fields start equal so that the age fraction (life_time - life_left) / life_time begins at
// 0. With a life of 2 and 1.5 left it is 0.25.
void set_life(object& obj, float life) { obj.life_left = obj.life_time = life; }

// A point of a drawn polygon at a world position with texture coordinates and alpha.
void ring_point(g3Point* p, const vector& at, float u, float v, float alpha) {
  // The rotation comes first because the flags below are added with |= to what it leaves in the
  // point.
  g3_RotatePoint(p, &at);
  p->u = u;
  p->v = v;
  p->r = p->g = p->b = 1;
  p->a = alpha;
  p->flags |= PNT_UV | PNT_RGBA;
}

// Draws a flash at the centre and then a flat band of 20 quads around it. Age is taken from
// life_left here, while DrawFireballObject takes it from the creation time.
void DrawBlastRing(object* obj) {
  // A ring without a life (made but never given one) has nothing to show.
  if (!(obj->life_time > 0)) return;
  const bool well = obj->id == FB_GRAVITY_WELL;
  const float size = obj->type_state.fireball.fireball_size;
  const float a = (obj->life_time - obj->life_left) / obj->life_time;
  // A blast ring grows from nothing to its size and a gravity well closes in. With size 40 at a
  // quarter of the life, r is 10 for the ring and 30 for the well.
  const float r = well ? size * (1 - a) : size * a;
  const float e = std::min(1.0f, a);
  const uint32_t frames = static_cast<uint32_t>(Frame_count);
  angle flash_angle;
  float h;
  // h drives both the size and the opacity of the flash. It climbs to 1 in the first tenth of the
  // life, then falls: 0.4 at half the life and 0 from about 0.77 on, where max stops it going
  // negative.
  if (e < 0.1f) {
    flash_angle = static_cast<angle>(frames * 20u);
    h = e * 10;
  } else {
    flash_angle = static_cast<angle>(frames * 550u);
    h = std::max(0.0f, 1 - (e - 0.1f) * 1.5f);
  }
  rend_SetZBias(-(r * 0.5f));
  if (well) {
    rend_SetZBufferWriteMask(0);
    // The factor of 0 makes this a filled disc, fading from alpha 0.9 at the centre to 0 at its
    // edge. The well has it in place of the flash image.
    DrawColoredRing(&obj->pos, 0.3f, 0.5f, 1.0f, 0.9f, 0.0f, size * h, 0.0f, true, 0);
    rend_SetZBufferWriteMask(1);
  }
  rend_SetTextureType(1);
  rend_SetAlphaType(9);
  rend_SetAlphaValue(static_cast<int>(h * 255));
  rend_SetZBufferWriteMask(0);
  if (!well) {
    const int flash = Fireballs[FB_EXPLOSION_BLAST2].image;
    if (bitmap_ok(flash))
      g3_DrawRotatedBitmap(&obj->pos, flash_angle, size * h, size * h * aspect_of(flash), flash, -1);
  }

  // Quick at first, then slow: 0.3 at age 0.1, 0.6 at 0.2, where both formulas meet, 0.8 at 0.6
  // and 1 at the end. The same value rotates the band and fades its outer edge.
  const float turn = std::min(1.0f, a < 0.2f ? a * 3 : (a - 0.2f) / 0.8f * 0.4f + 0.6f);
  rend_SetAlphaType(14);
  rend_SetAlphaValue(255);
  // The band's image comes from the object and not from the table, so whoever makes the ring must
  // store a bitmap handle here.
  const int image = obj->type_state.fireball.fireball_image;
  if (bitmap_ok(image)) {
    constexpr int kSegments = 20;
    vector outer[kSegments], inner[kSegments];
    const vector& right = obj->orient.rvec;
    const vector& forward = obj->orient.fvec;
    for (int m = 0; m < kSegments; m++) {
      // A full turn is 65536 units, so a segment is 3276 after truncation and the last one is 16
      // units wider. The sum can pass a full turn, as in 19 * 3276 + 65536 = 127780, so it goes
      // through int first and then wraps in the cast to angle.
      const angle at = static_cast<angle>(static_cast<int>(static_cast<float>(m * 3276) + turn * 65536.0f));
      const float c = angle_Cos(at), s = angle_Sin(at);
      // The band lies in the plane of the object's right and forward vectors and reaches from r to
      // 2r, so its outer edge is at twice the radius worked out above.
      outer[m] = obj->pos + right * (c * 2 * r) + forward * (s * 2 * r);
      inner[m] = obj->pos + right * (c * r) + forward * (s * r);
    }
    for (int m = 0; m < kSegments; m++) {
      // The modulo joins the last segment to the first point, which closes the band despite the
      // truncated step.
      const int n = (m + 1) % kSegments;
      g3Point pts[4];
      ring_point(&pts[0], outer[m], 0, 0, 1 - turn);
      ring_point(&pts[1], outer[n], 1, 0, 1 - turn);
      ring_point(&pts[2], inner[n], 1, 1, 0);
      ring_point(&pts[3], inner[m], 0, 1, 0);
      g3Point* list[4] = {&pts[0], &pts[1], &pts[2], &pts[3]};
      rend_DrawPolygon3D(image, list, 4, MAP_TYPE_BITMAP);
    }
  }
  rend_SetZBias(0);
  rend_SetZBufferWriteMask(1);
}

// Draws an upright sheet 20 units wide, rising from the object's position by fireball_size. Just
// the heading of the viewer is used, so looking up or down does not tilt it.
void DrawSmolderObject(object* obj) {
  if (!Viewer_object) return;
  euler_angles view{};
  vm_AnglesFromMatrix(&view, &Viewer_object->orient);
  const float dx = angle_Cos(view.h) * 10, dz = angle_Sin(view.h) * 10;
  const vector& p = obj->pos;
  const float top = p.y + obj->type_state.fireball.fireball_size;
  const vector corners[4] = {
      {p.x - dx, top, p.z - dz}, {p.x + dx, top, p.z + dz}, {p.x + dx, p.y, p.z + dz}, {p.x - dx, p.y, p.z - dz}};
  static const float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
  // The fourth frame of the smoke animation, or its last when it is shorter.
  const int v = Fireballs[obj->id].image;
  if (!vclip_ok(v)) return;
  PageInVClip(v);
  // The count is limited to the size of the frame array, and an empty clip is turned away below,
  // since count - 1 would then index frame -1.
  const int count = std::min<int>(VClips[v].frame_count, VCLIP_MAX_FRAMES);
  if (count <= 0) return;
  const int bitmap = VClips[v].frames[std::min(3, count - 1)];
  g3Point pts[4];
  g3Point* list[4];
  for (int i = 0; i < 4; i++) {
    ring_point(&pts[i], corners[i], kU[i], kV[i], 1);
    list[i] = &pts[i];
  }
  rend_SetTextureType(1);
  rend_SetAlphaType(3);
  rend_SetAlphaValue(102);
  rend_DrawPolygon3D(bitmap, list, 4, MAP_TYPE_BITMAP);
}

}  // namespace

uint16_t FireballGreyPixel(uint16_t p) {
  // The key has to be caught before the conversion, because the return below sets the top bit on
  // whatever reaches it.
  if (p == 0x07E0) return 0;
  const int g = (p >> 6) & 31, r = p >> 11, b = p & 31;
  const float l =
      (static_cast<float>(g) * 0.59f + static_cast<float>(r) * 0.3f + static_cast<float>(b) * 0.11f) * 0.03125f;
  const int v = l > 1 ? 255 : static_cast<int>(l * 255);
  // Drops the 8-bit brightness to 5 bits and writes it to all three colour fields. The weights add
  // up to 1, so the brightest input gives 31 * 0.03125 = 0.969, then 247, then 30.
  const int k = v >> 3;
  return static_cast<uint16_t>(0x8000 | k << 10 | k << 5 | k);
}

void InitFireballs() {
  for (fireball& fb : Fireballs) {
    if (strcasecmp(fb.image_name, "NOIMAGE") == 0) continue;
    const int image = LoadTextureImage(fb.image_name, nullptr, fb.size_class, 0, 0);
    if (image < 0) Error("Couldn't load fireball %s in InitFireballs.", fb.image_name);
    fb.image = static_cast<int16_t>(image);
  }
  // The grey spark shares its file with the cool spark: it gets a copy of its own to turn grey, so
  // that the cool spark keeps its colours.
  fireball& grey = Fireballs[FB_GREY_SPARK];
  // If this or the allocation fails, the grey spark keeps the handle loaded above and is drawn in
  // the cool spark's colours.
  if (!bm_MakeBitmapResident(grey.image)) return;
  const int w = bm_GetWidth(grey.image), h = bm_GetHeight(grey.image);
  const int copy = bm_AllocBitmap(w, h, 0);
  if (copy < 0) return;
  // The copy must be made before the handle is replaced, since grey.image is still the source
  // here.
  bm_CopyBitmap(copy, grey.image);
  grey.image = static_cast<int16_t>(copy);
  uint16_t* px = bm_GetPixels(copy);
  for (int i = 0; px && i < w * h; i++) px[i] = FireballGreyPixel(px[i]);
  // The pixels were written directly into the bitmap, so it has to be marked as changed by hand.
  GameBitmaps[copy].flags |= BF_CHANGED;
}

int CreateFireball(vector* pos, int id, int room, int as_object) {
  if (!as_object) {
    // The range is checked before the id is narrowed to a byte, where -1 would turn into 255.
    if (id < 0 || id > FB_MASS_TRAIL_LARGE) return -1;
    return VisEffectCreate(VIS_FIREBALL, static_cast<uint8_t>(id), room, pos);
  }
  const int objnum = new_fireball_object(pos, id, room);
  if (objnum < 0) {
    LOG_WARNING("Couldn't create fireball object!");
    return -1;
  }
  set_life(Objects[objnum], Fireballs[id].life);
  return objnum;
}

int CreateCustomFireballObject(vector* pos, int id, int texture, int room) {
  if (room == -1) return -1;
  const int objnum = new_fireball_object(pos, id, room);
  if (objnum < 0) {
    LOG_WARNING("Couldn't create fireball object!");
    return -1;
  }
  object& obj = Objects[objnum];
  // The table's life is not used for custom fireballs. Half a second stands unless the texture is
  // animated; then the life is one pass of the animation, so 12 frames of 0.05 seconds give 0.6.
  float life = 0.5f;
  if (texture_ok(texture) && (Textures[texture].flags & TXF_ANIMATED) && vclip_ok(Textures[texture].image)) {
    const int v = Textures[texture].image;
    PageInVClip(v);
    life = static_cast<float>(VClips[v].frame_count) * VClips[v].frame_time;
  }
  set_life(obj, life);
  // For custom fireballs this field holds a texture number, whereas DrawBlastRing reads it as a
  // bitmap handle. An invalid number is stored as it is and turned away when drawing.
  obj.type_state.fireball.fireball_image = texture;
  return objnum;
}

int CreateSmolderingObject(vector* pos, int id, float life, float height, int room) {
  if (!pos) return -1;
  // A copy is moved to the terrain height, so the column stands on the ground whatever height was
  // asked for and the caller's position is unchanged.
  vector ground = *pos;
  ground.y = GetTerrainHeightAtPos(pos, nullptr);
  const int objnum = new_fireball_object(&ground, id, room);
  if (objnum < 0) {
    LOG_WARNING("Couldn't create blast object!");
    return -1;
  }
  object& obj = Objects[objnum];
  obj.size = 1.0f;
  set_life(obj, life);
  // The column's height goes here, where DrawSmolderObject reads it. The object's own size stays 1
  // however tall the column is.
  obj.type_state.fireball.fireball_size = height;
  return objnum;
}

void FireballDoFrame(object* obj) {
  if (!obj) return;
  if (obj->id == FB_GRAVITY_WELL) GravityWellDoFrame(obj);
  if (obj->life_left > 0) return;
  // The blast runs before the object is marked dead, while the well is still a live object.
  if (obj->id == FB_GRAVITY_WELL) GravityWellEndBlast(obj);
  obj->flags |= OF_DEAD;
  // Removes any overshoot: with a life of 0.5, a life_left of -0.02 would put the age fraction at
  // 1.04.
  obj->life_left = 0;
}

void DrawFireballObject(object* obj) {
  if (!obj || obj->id >= NUM_FIREBALLS) return;
  switch (obj->id) {
    case FB_BLAST_RING_ORANGE: DrawBlastRing(obj); return;
    case FB_GRAVITY_WELL: {
      matrix identity;
      // The orientation is reset at each draw so that the well's band lies level, in the x and z
      // directions.
      vm_SetIdentity(&identity);
      ObjSetOrient(obj, &identity);
      DrawBlastRing(obj);
      return;
    }
    case FB_SMOLDER: DrawSmolderObject(obj); return;
    default: break;
  }
  const fireball& fb = Fireballs[obj->id];
  // Age fraction; an object without a life counts as at its end.
  float t = obj->life_time > 0 ? (Game_time - obj->creation_time) / obj->life_time : 1.0f;
  // Keeps t below 1, so that an object drawn after its time still picks a frame near the end of
  // its animation. Writing the test as a negation also catches a value that is not a number.
  if (!(t < 1)) t = 0.99999f;
  if (t < 0) t = 0;
  const uint32_t k = fb.kind == 3 ? 160u : 30u;
  // Object numbers set the starting angle 5000 units apart, about 27 degrees, so neighbours made
  // together do not look alike.
  const angle turn =
      static_cast<angle>(static_cast<uint32_t>(OBJNUM(obj)) * 5000u + static_cast<uint32_t>(Frame_count) * k);
  float s = obj->size;
  int bitmap = -1;
  const int texture = obj->type_state.fireball.fireball_image;
  if (obj->id == FB_CUSTOM_SMOKE) {
    if (texture_ok(texture))
      bitmap =
          (Textures[texture].flags & TXF_ANIMATED) ? vclip_frame(Textures[texture].image, t) : Textures[texture].image;
  } else if (obj->id == FB_CUSTOM_EXPLOSION) {
    if (texture_ok(texture)) {
      bitmap = GetCurrentTextureBitmap(texture, false);
      // A still texture has no frames to show its age, so its size does: half at t 0.1, full from
      // 0.2 to 0.5, half again at 0.75 and nearly nothing at the end.
      if (!(Textures[texture].flags & TXF_ANIMATED)) s *= t < 0.5f ? std::min(1.0f, t / 0.2f) : 1 - (t - 0.5f) * 2;
    }
  } else if (fb.kind == FBK_SPARK) {
    bitmap = fb.image;
    s *= 1 - t;
  } else {
    bitmap = vclip_frame(fb.image, t);
  }
  // Leaves before any renderer state is changed, so there is nothing to restore.
  if (!bitmap_ok(bitmap)) return;
  const bool smoke = fb.kind == FBK_SMOKE;
  // Smoke spreads as it ages: unchanged up to 0.3, 2.15 times the size at 0.65 and close to 3.3
  // times at the end.
  if (smoke && t > 0.3f) s *= 1 + (t - 0.3f) / 0.7f * 2.3f;
  rend_SetAlphaType(smoke || obj->id == FB_CUSTOM_EXPLOSION ? 3 : 9);
  const float f = t <= 0.5f ? 1 : 1 - (t - 0.5f) * 2;
  // Opacity holds for the first half of the life and then falls in a straight line. At t 0.75
  // smoke gets 38 of 255 and the rest 114.
  rend_SetAlphaValue(static_cast<int>(f * (smoke ? 0.3f : 0.9f) * 255) & 0xFF);
  rend_SetZBias(-2.0f);
  rend_SetZBufferWriteMask(0);
  // The cap comes after the growth, so smoke of size 30 stops at 80 and does not reach 99. The
  // object's own size is left alone.
  s = std::min(s, 80.0f);
  g3_DrawRotatedBitmap(&obj->pos, turn, s, s * aspect_of(bitmap), bitmap, -1);
  rend_SetZBias(0);
  rend_SetZBufferWriteMask(1);
}
