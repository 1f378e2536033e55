// Object drawing by render type: the lighting of room and terrain objects, the model effects and the
// level of detail of polygon-model objects, their motion trail, and the rendered-AI list.
#include "view/render_object.h"

#include <algorithm>
#include <cmath>

#include "files/bitmap.h"
#include "files/texture.h"
#include "game/game_calls.h"
#include "common/game_detail.h"
#include "common/game_mode.h"
#include "common/settings.h"
#include "common/game_time.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "objects/splinter.h"
#include "objects/vis_effect.h"
#include "physics/fvi.h"
#include "platform/error.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/ship.h"
#include "physics/phys_state.h"
#include "tables/weapon.h"
#include "render/g3.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "render/polymodel.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "savegame/demo.h"
#include "services/game_module.h"
#include "view/mirrors.h"
#include "view/render_mine.h"
#include "view/screen_mode.h"
#include "render/view_globals.h"
#include "view/view_objects.h"
#include "world/room.h"
#include "world/terrain.h"

// Only the first Num_rendered_ai entries hold valid object numbers. list_rendered_ai appends to
// them, and setting the count to 0 is enough to empty the list.
int32_t Rendered_ai_list[MAX_RENDERED_AI];
int32_t Num_rendered_ai = 0;

// Colours are packed as 0xRRGGBB, and build_effect indexes them by player number, or by team slot
// when the game has two or more teams.
const uint32_t Player_colors[NUM_PLAYER_COLORS] = {
    0xFF0000, 0x0020FF, 0x00FF00, 0xFFFF00, 0x204060, 0xFF00FF, 0xFF8000, 0x808000, 0x008000, 0x002080, 0x008080,
    0x800080, 0x800000, 0x8080FF, 0xFF80FF, 0xFF8080, 0x804000, 0x8000FF, 0x00FF80, 0xFF4000, 0x80FF00, 0xFF0080,
    0x404080, 0x804040, 0xFFC080, 0xFFFF80, 0x808040, 0x408040, 0x800040, 0xFFC000, 0xFFFFFF, 0x808080};

// One shared record describes the light of the object being drawn. RenderObject has it filled by
// LightObjectOnTerrain or LightObjectInMine, then build_effect and DrawPolygonObject read it, so
// lighting must come before drawing. Trail copies reuse the same values.
object_lighting Object_lighting{};

namespace {

// Netgame flag: every ship is drawn fully lit.
constexpr uint32_t NGF_BRIGHT_PLAYERS = 0x1000;
// Effect bits the object code keeps (by value: the names of the object record differ).
constexpr uint32_t FX_CLOAKED = 0x1;
constexpr uint32_t FX_TIMED = 0x2;           // strength x time
constexpr uint32_t FX_LIGHT_OFFSETS = 0x10;  // colour offsets added to the room light
constexpr uint32_t FX_ROOM_BLEND = 0x20;     // light blended from the room left
constexpr uint32_t FX_SPECULAR = 0x100;
// Makes DoObjectSparking roll for an electric spark each time the object is drawn.
constexpr uint32_t FX_SPARKING = 0x10000;
// How far from an outside object its sun highlight's light stands, against the sun's direction
// over the terrain.
constexpr float SUN_DISTANCE = 10000.0f;
// Motion trail: at most this many extra draws.
constexpr int MAX_TRAIL_DRAWS = 12;
// Fireball-table entry of the ship-hit image.
constexpr int FIREBALL_SHIP_HIT = 21;
// Additive blending by the constant alpha, the decorations' blend.
constexpr int8_t ALPHA_TYPE_SATURATE_CONSTANT = 9;
// The rotating balls' texture, looked up once (-2: not yet).
int g_ball_texture = -2;

// The face lightmaps of the object being drawn with its lightmaps.
object_model_fields g_lightmap_fields{};
// Marks of objects listed as rendered AI; a new generation starts whenever the list was emptied.
uint32_t g_ai_mark[MAX_OBJECTS];
// Starts above the zero-filled marks, so no object counts as listed before the first one is added.
uint32_t g_ai_generation = 1;

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Flat light: one colour for the whole model. The direction is filled in but the scalar draw call
// does not take it.
void set_scalar(float r, float g, float b) { Object_lighting = {OBJ_LIGHT_SCALAR, r, g, b, 1.0f, {0, -1, 0}}; }

// Light from straight above in the given colour. The strength a is not passed to the model draw
// call; build_effect uses it as the intensity of the sun highlight.
void set_directional(float r, float g, float b, float a) {
  Object_lighting = {OBJ_LIGHT_DIRECTIONAL, r, g, b, a, {0, -1, 0}};
}

// An index out of range or an unused model gives false, which sends the lighting code to its flat
// fallback.
bool new_format_model(int model) {
  const poly_model* pm = (model >= 0 && model < MAX_POLY_MODELS) ? &Poly_models[model] : nullptr;
  return pm && pm->used && (pm->flags & PMF_TIMED);
}

// Combines the type test with the bounds check on the id, so a non-null result may be used without
// testing either again.
const player* ship_player(const object* obj) {
  return obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS ? &Players[obj->id] : nullptr;
}

// Whether an attached object may be drawn: its parent must be alive and either drawn itself, a
// powerup, or a non-ship that does not move.
bool attached_parent_allows(const object* obj) {
  // The masked bits pick the slot, but the whole handle must match as well. This rejects a parent
  // whose slot has since been given to another object.
  const uint32_t h = obj->attach_parent;
  if (h == 0 || h == OBJECT_HANDLE_NONE) return false;
  const object& parent = Objects[h & HANDLE_OBJNUM_MASK];
  if (parent.type == OBJ_NONE || parent.handle != h) return false;
  if (parent.render_type != RT_NONE) return true;
  if (parent.type == OBJ_POWERUP) return true;
  return parent.type != OBJ_PLAYER && parent.movement_type == MT_NONE;
}

// Adds an AI-controlled object once, however many times it is drawn before the list is emptied,
// for example in a reflection and in the main view. Objects beyond MAX_RENDERED_AI are dropped.
void list_rendered_ai(const object* obj) {
  if (obj->control_type != CT_AI || (FunctionMode != 1 && FunctionMode != 4)) return;
  // An empty list means a new round of collecting. Raising the generation makes every old mark
  // stale at once, without clearing the mark array.
  if (Num_rendered_ai == 0) g_ai_generation++;
  const int objnum = static_cast<int>(obj - Objects);
  if (g_ai_mark[objnum] == g_ai_generation || Num_rendered_ai >= MAX_RENDERED_AI) return;
  g_ai_mark[objnum] = g_ai_generation;
  Rendered_ai_list[Num_rendered_ai++] = objnum;
}

// Picks a model by view depth, with both distances scaled by the object detail setting. At setting
// 0, distances of 100 and 200 become 60 and 120: depth 50 gives the full model, 90 the medium one
// and 150 the low one. A handle of -1 means there is no such model; a missing low model falls back
// to medium, then to full.
int lod_pick(int full, int medium, int low, float depth, float medium_distance, float low_distance) {
  static const float factors[3] = {0.6f, 1.0f, 1.2f};
  const int comp = Detail_settings.object_complexity;
  const float f = factors[comp >= 0 && comp <= 2 ? comp : 1];
  if (depth < f * medium_distance) return full;
  if (depth < f * low_distance) return medium != -1 ? medium : full;
  if (low != -1) return low;
  return medium != -1 ? medium : full;
}

// Gives 0 when fade_time equals fade_total and 1 when it is 0; a total of 2 with 0.5 on the clock
// gives 0.75. A total of 0 or less gives 1, which also avoids the division by zero.
float fade_ratio(const object_effects* fx) {
  if (fx->fade_total <= 0) return 1.0f;
  return clamp01((fx->fade_total - fx->fade_time) / fx->fade_total);
}

// Whether the object's kind record refuses specular light.
bool kind_refuses_specular(const object* obj) {
  if (obj->type != OBJ_ROBOT && obj->type != OBJ_POWERUP && obj->type != OBJ_CLUTTER && obj->type != OBJ_BUILDING)
    return false;
  // The record must be of the object's own type before its flags count, since the same id may
  // belong to a record of another kind.
  return obj->id < MAX_OBJECT_IDS && Object_info[obj->id].type == obj->type &&
         (Object_info[obj->id].flags & OIF_NO_SPECULAR);
}

// Fills the effect record for the object; the drawn position moves when the viewer shakes.
void build_effect(object* obj, model_effect* fx, vector* draw_pos) {
  *fx = model_effect{};
  // Many objects have no effects record, so each block that uses it tests for null. The blocks run
  // in order and later ones overwrite alpha and deform_range set by earlier ones.
  const object_effects* oe = obj->effects;
  // A cloak coming on fades the object out as its fade time runs down; a cloak going off fades it
  // back in.
  if (oe && (oe->flags & EF_FADING_OUT)) {
    fx->flags |= MEF_ALPHA;
    // The scale and offset keep alpha between 0.08 and 1, so a fading object never vanishes
    // completely.
    fx->alpha = fade_ratio(oe) * 0.92f + 0.08f;
  }
  if (oe && (oe->flags & EF_FADING_IN)) {
    fx->flags |= MEF_ALPHA;
    fx->alpha = (1.0f - fade_ratio(oe)) * 0.92f + 0.08f;
  }
  // Comes after the fades on purpose of order: a fully cloaked object gets the fixed alpha 0.13
  // even if a fade flag is still set.
  if (oe && (oe->flags & FX_CLOAKED)) {
    fx->flags |= MEF_ALPHA | MEF_DEFORM;
    fx->alpha = 0.13f;
    fx->deform_range = 0.1f;
  }
  if (const player* p = ship_player(obj)) {
    const float g1 = p->afterburner_glow, g2 = p->thrust_glow;
    const int r = game_rand();
    fx->flags |= MEF_THRUSTER;
    // The random term makes the flame flicker by up to 0.2 either way before the factor 1.5. With
    // r % 100 at 75, no afterburner glow and a thrust glow of 1, the size is (0.1 + 1) x 1.5 =
    // 1.65.
    fx->thruster_size_scale = (static_cast<float>(r % 100 - 50) / 50.0f * 0.2f + (g1 * 3 + g2)) * 1.5f;
    fx->thruster_length_scale = g1 * 0.5f + g2;
    if (NetworkGame() || DemoState == DS_PLAYING) {
      const int teams = Game_module_teams;
      const int slot = teams >= 2 ? GetPlayerTeamSlot(obj->id) : obj->id;
      // A slot outside the table falls back to the first colour rather than reading past the end.
      const uint32_t color = Player_colors[slot >= 0 && slot < NUM_PLAYER_COLORS ? slot : 0];
      fx->flags |= MEF_CUSTOM_COLOR;
      fx->custom_color = color;
      if (teams >= 2) {
        fx->flags |= MEF_GLOW_COLOR;
        // Splits the packed colour into channels from 0 to 1: 0xFF8000 gives 1, about 0.5 and 0.
        fx->glow_r = static_cast<float>((color >> 16) & 0xff) / 255.0f;
        fx->glow_g = static_cast<float>((color >> 8) & 0xff) / 255.0f;
        fx->glow_b = static_cast<float>(color & 0xff) / 255.0f;
      }
    }
  }
  if (const player* p = ship_player(obj)) {
    // The player's own logo on the ship's logo faces, while logos are shown and a logo image sits
    // in the player's logo slot (image 0 until one arrives).
    const int logo = p->custom_texture;
    if (MultiGetLogoState() && logo >= 0 && logo < MAX_TEXTURES && Textures[logo].in_use && Textures[logo].image > 0) {
      fx->flags |= MEF_CUSTOM_TEXTURE;
      fx->custom_texture = logo;
    }
  }
  if (oe && (oe->flags & FX_TIMED)) {
    fx->flags |= MEF_DEFORM | MEF_COLOR;
    fx->deform_range = oe->deform_amount * oe->deform_time;
    fx->mult_r = 1.0f;
    // Lowering green and blue tints the model red. A deform_time of 0.4 leaves them at 0.8, and
    // from 1 upwards they stay at 0.5.
    fx->mult_g = fx->mult_b = 1.0f - std::fmin(1.0f, oe->deform_time) * 0.5f;
  }
  if (Viewer_object && Viewer_object->effects && (Viewer_object->effects->flags & FX_TIMED)) {
    const object_effects* ve = Viewer_object->effects;
    // Largest shake along each axis, in world units: a deform_time of 1 or more with an amount of
    // 0.2 gives 2. Only the drawn position moves, never obj->pos, and the viewer's deform range
    // replaces one set from the object's own effect.
    const float u = std::fmin(1.0f, ve->deform_time) * 10.0f * ve->deform_amount;
    fx->flags |= MEF_DEFORM;
    draw_pos->x += static_cast<float>(game_rand() % 1000 - 500) / 500.0f * u;
    draw_pos->y += static_cast<float>(game_rand() % 1000 - 500) / 500.0f * u;
    draw_pos->z += static_cast<float>(game_rand() % 1000 - 500) / 500.0f * u;
    fx->deform_range = ve->deform_amount * ve->deform_time;
  }
  if (obj->type == OBJ_POWERUP && (obj->flags & OF_USES_LIFELEFT) && obj->life_left < 5.0f) {
    fx->flags |= MEF_ALPHA | MEF_DEFORM;
    // Over its last five seconds a powerup grows fainter and more distorted: with 2 seconds left,
    // alpha is 0.4 and the deform range 0.12.
    fx->alpha = obj->life_left / 5.0f;
    fx->deform_range = (1.0f - obj->life_left / 5.0f) * 0.2f;
  }
  // An object standing in a fog room sinks into the fog the room's set-up found for this view.
  if (obj->room >= 0 && obj->room < MAX_ROOMS && Room_table[obj->room].used && (Room_table[obj->room].flags & RF_FOG) &&
      Room_fog.mode != FOG_NONE && Room_fog.roomnum == obj->room) {
    // Room_fog describes one room at a time. The object is fogged only while that state belongs to
    // its own room; with state left from another room it is drawn without fog.
    const room& rp = Room_table[obj->room];
    fx->flags |= MEF_FOG;
    fx->fog_depth = rp.fog_depth;
    fx->fog_r = rp.fog_color[0];
    fx->fog_g = rp.fog_color[1];
    fx->fog_b = rp.fog_color[2];
    fx->fog_plane_normal = Room_fog.plane_normal;
    fx->fog_plane_point = Room_fog.plane_point;
    fx->fog_mode = Room_fog.mode == FOG_FROM_EYE ? MODEL_FOG_FROM_VIEWER : 0;
  }
  if (oe && (oe->flags & FX_SPECULAR)) {
    fx->flags |= obj->type == OBJ_POWERUP ? MEF_SPECULAR : MEF_SPECULAR_TEX;
    fx->spec_r = oe->dyn_light_r;
    fx->spec_g = oe->dyn_light_g;
    fx->spec_b = oe->dyn_light_b;
    fx->spec_light_pos = oe->dyn_light_pos;
    fx->spec_intensity = 1.0f;
  }
  // Outside, objects lit per vertex catch the sun as a highlight (unless their kind refuses
  // specular light or their own dynamic highlight took its place).
  if (obj->room < 0 && obj->lighting_type == LT_GOURAUD && Detail_settings.specular_mapping && oe &&
      !(oe->flags & FX_SPECULAR) && !kind_refuses_specular(obj)) {
    fx->flags |= obj->type == OBJ_POWERUP ? MEF_SPECULAR : MEF_SPECULAR_TEX;
    fx->spec_r = fx->spec_g = fx->spec_b = 1.0f;
    // The sun's vertical part is dropped, so the light stands level with the object. A sun
    // direction of (0.6, -0.8, 0) puts it 6000 units away along negative x.
    fx->spec_light_pos = obj->pos - vector{Terrain_sun_dir.x, 0, Terrain_sun_dir.z} * SUN_DISTANCE;
    // On the terrain this strength is the local terrain light, so the highlight dims where the
    // ground is dark; powerups keep 1. It is valid only because lighting ran before this function.
    fx->spec_intensity = Object_lighting.a;
  }
  // The level's light from above: a point 100 units over robots and ships for their bump light.
  if (Detail_settings.render_switch && (obj->type == OBJ_ROBOT || obj->type == OBJ_PLAYER)) {
    fx->flags |= MEF_BUMP_LIGHT;
    fx->bump_light_pos = obj->pos + vector{0, 100, 0};
    fx->unread84 = 1.0f;
  }
}

// The trail of a fast robot or piece of debris: copies of the model along its recent path, each
// fainter than the last.
void draw_motion_trail(object* obj, const float* times) {
  if (!Game_settings.motion_blur || (obj->type != OBJ_ROBOT && obj->type != OBJ_DEBRIS)) return;
  const int rec = Obj_pos_history[obj - Objects];
  if (rec < 0 || obj->size <= 0) return;
  const vector& v = obj->phys.velocity;
  const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // One copy for each fifth of the object's size covered in 0.05 seconds. Speed 100 with size 5
  // gives 5 / 1 = 5 copies; a slow or large object gets none.
  int n = static_cast<int>(speed * 0.05f / (obj->size * 0.2f));
  if (n > MAX_TRAIL_DRAWS) n = MAX_TRAIL_DRAWS;
  if (n < 1) return;
  vector points[4];
  float ages[4];
  points[0] = obj->pos;
  ages[0] = 0;
  // Walks the three shared history slots from the latest, wrapping round. The segment search below
  // relies on the ages rising from points[0], which is the present position at age 0.
  for (int j = 0; j < 3; j++) {
    const int slot = (Pos_history_latest + j) % 3;
    points[j + 1] = Pos_history_pool[rec].pos[slot];
    ages[j + 1] = Game_time - Pos_history_times[slot];
  }
  const vector saved = obj->pos;
  // The copies divide the last 0.05 seconds evenly and fade at the same rate. With n = 4 the steps
  // are 0.01 seconds and 0.2 of alpha, so the third copy shows the place 0.03 seconds ago at alpha
  // 0.4.
  const float step = 0.05f / static_cast<float>(n + 1);
  const float fade = 1.0f / static_cast<float>(n + 1);
  for (int i = 1; i <= n; i++) {
    const float age = static_cast<float>(i) * step;
    int seg = -1;
    for (int s = 0; s < 3; s++)
      if (age >= ages[s] && age <= ages[s + 1]) {
        seg = s;
        break;
      }
    // The recorded path does not reach back this far. Later copies would be older still, so the
    // trail ends here.
    if (seg < 0) break;
    const float span = ages[seg + 1] - ages[seg];
    // Two history entries with the same time give a span of 0; the copy then sits at the segment's
    // start instead of dividing by zero.
    const float k = span > 0 ? (age - ages[seg]) / span : 0;
    // DrawPolygonObject takes the position from the object itself, so the object is moved for each
    // copy. The saved position and the full alpha factor must be restored after the loop, or the
    // object would really change place and later draws would stay faint.
    obj->pos = points[seg] + (points[seg + 1] - points[seg]) * k;
    rend_SetAlphaFactor(clamp01(1.0f - static_cast<float>(i) * fade));
    DrawPolygonObject(obj, times);
  }
  obj->pos = saved;
  rend_SetAlphaFactor(1.0f);
}

// Game-module event asking the colour of a player's callsign.
constexpr int EVT_GAME_NAME_COLOR = 1571;
// Flags of the line-of-sight ray from the local ship to another player's ship.
constexpr uint32_t NAME_RAY_FLAGS = 0x100009;
// The typing indicator: shown within this cosine of the local ship's forward vector (tan of
// 0.17444444) and this approximate distance from the viewer, this far above the ship.
constexpr float TYPING_MIN_DOT = 0.1762f;
constexpr float TYPING_MAX_DISTANCE = 800.0f;
constexpr float TYPING_RAISE = 5.0f;
constexpr int TYPING_MAX_SIDE = 32;
constexpr int TYPING_ALPHA = 200;
// The typing indicator's texture, looked up once (-2: not yet; -1: missing, never retried).
int g_typing_texture = -2;

// The local ship when obj is another player's ship in a network game, that player is playing and
// the ship is not cloaked; else null.
const object* local_ship_seeing_other_player(const object* obj) {
  // The id is checked against the limits of both player tables before it is used as an index.
  if (!NetworkGame() || obj->type != OBJ_PLAYER || obj->id >= MAX_PLAYERS || obj->id == Player_num) return nullptr;
  if (obj->id >= MAX_NET_PLAYERS || NetPlayers[obj->id].join_state != JOIN_PLAYING) return nullptr;
  if (obj->effects && (obj->effects->flags & FX_CLOAKED)) return nullptr;
  const object* me = Player_object;
  if (!me || me == obj || me->type == OBJ_NONE) return nullptr;
  return me;
}

// Whether a ray from the local ship reaches the other ship: it hits nothing or that ship.
bool ship_in_line_of_sight(const object* me, const object* obj) {
  fvi_request req{};
  fvi_result res{};
  req.p0 = &me->pos;
  req.p1 = &obj->pos;
  req.start_room = me->room;
  req.radius = 0;
  req.this_object = static_cast<int16_t>(me - Objects);
  req.flags = NAME_RAY_FLAGS;
  const int hit = fvi_FindIntersection(&req, &res);
  if (hit == HK_NONE) return true;
  return (hit == HK_OBJECT || hit == HK_MODEL_FACE) && res.hit_object[0] == static_cast<int>(obj - Objects);
}

// A bitmap handle of the table that holds pixels, else -1.
int usable_bitmap(int bm) {
  // The width test matters to callers that divide by it to keep the image's proportions.
  return bm >= 0 && bm < MAX_BITMAPS && GameBitmaps[bm].ref_count > 0 && GameBitmaps[bm].width > 0 ? bm : -1;
}

// Draws the model, then its trail, then the extras of its type, all with the light already in
// Object_lighting. Damage and electric sparks are limited to robots, players and buildings that
// have an AI record.
void render_polygon_object(object* obj) {
  float times[MAX_SUBOBJECTS] = {};
  const float* use_times = nullptr;
  const poly_model* pm =
      obj->model_num >= 0 && obj->model_num < MAX_POLY_MODELS ? &Poly_models[obj->model_num] : nullptr;
  // Submodel times are worked out only for an object that is animating or whose model has a range
  // of frames; otherwise the draw calls get null.
  if (obj->anim_frame != 0 || (pm && pm->frame_min != pm->frame_max)) {
    const object_model_fields fields = ObjGetModelFields(obj);
    ComputeObjectSubmodelTimes(&fields, times);
    use_times = times;
  }
  DrawPolygonObject(obj, use_times);
  draw_motion_trail(obj, use_times);
  if (obj->type == OBJ_POWERUP) {
    DrawPowerupGlow(obj);
    DrawPowerupSparkles(obj);
  }
  if (obj->type == OBJ_PLAYER) {
    // The viewer's own ship gets no damage glow, which would otherwise surround the eye.
    if (obj != Viewer_object) DrawPlayerDamageGlow(obj);
    DrawPlayerRotatingBalls(obj);
    DrawPlayerName(obj);
    DrawTypingIndicator(obj);
    DrawInvulnerabilityHit(obj);
  }
  if ((obj->type == OBJ_ROBOT || obj->type == OBJ_PLAYER || obj->type == OBJ_BUILDING) && obj->ai) {
    DoDamageSparks(obj);
    DoObjectSparking(obj);
  }
}

// A 0..1 channel as the five bits of a 15-bit colour.
uint16_t five_bits(float f) { return static_cast<uint16_t>(clamp01(f) * 31.0f); }

// A crackle of electricity over a random submodel of the object's model: an effect of kind id that
// lives a second between two random vertices of that submodel.
void spark_over_model(object* obj, int id, uint16_t color) {
  if (obj->model_num < 0 || obj->model_num >= MAX_POLY_MODELS) return;
  const poly_model& pm = Poly_models[obj->model_num];
  if (!pm.used || !pm.submodel || pm.n_models <= 0) return;
  const int sm = game_rand() % pm.n_models;
  // An unsuitable pick gives no spark and is not retried, so models with many hidden submodels
  // spark less often than the callers' odds suggest.
  if (IsNonRenderableSubmodel(&pm, sm) || pm.submodel[sm].nverts <= 0) return;
  const int visnum = VisEffectCreate(VIS_FIREBALL, static_cast<uint8_t>(id), obj->room, &obj->pos);
  if (visnum < 0) return;
  vis_effect& e = Vis_effects[visnum];
  e.life_left = e.life_time = 1.0f;
  e.end_pos = obj->pos;
  e.velocity.x = 0.15f;
  e.velocity.y = 3.0f;
  e.attach_handle = obj->handle;
  e.attach_submodel = static_cast<uint8_t>(sm);
  // The two ends are drawn independently and may turn out to be the same vertex.
  e.attach_vert_a = static_cast<uint16_t>(game_rand() % pm.submodel[sm].nverts);
  e.attach_vert_b = static_cast<uint16_t>(game_rand() % pm.submodel[sm].nverts);
  e.attach_model = static_cast<uint16_t>(obj->model_num);
  e.flags = VF_USES_LIFELEFT | VF_EXPAND | VF_ATTACHED;
  // Colour 0 means no choice by the caller and keeps the colour the effect was created with.
  if (color) e.lighting_color = color;
}

}  // namespace

// Draws a shard as one textured triangle whose points are stored in the shard's own space.
// Everything that can fail is tested before the instance matrix is pushed, so each push meets its
// pop at the end.
void DrawShardObject(object* obj) {
  const auto& shard = obj->type_state.shard;
  const int tex = shard.shard_tmap;
  if (tex < 0 || tex >= MAX_TEXTURES || !Textures[tex].in_use) return;
  const int bm = usable_bitmap(GetCurrentTextureBitmap(tex, false));
  if (bm < 0) return;
  g3_PushInstanceMatrix(&obj->pos, &obj->orient);
  g3Point points[3];
  g3Point* list[3];
  uint8_t codes_and = 0xff;
  for (int i = 0; i < 3; i++) {
    g3Point& p = points[i];
    p = g3Point{};
    // ANDing the codes keeps only the window sides that all three points lie beyond. Any bit left
    // means the triangle is wholly out of view; 0 means it may be visible and is handed to the
    // clipper.
    codes_and &= g3_RotatePoint(&p, &shard.shard_points[i]);
    p.u = shard.shard_u[i];
    p.v = shard.shard_v[i];
    p.r = p.g = p.b = p.a = 1;
    p.flags |= PNT_UV | PNT_L;
    list[i] = &p;
  }
  // Seen from behind, the triangle is wound the other way so that it always faces the viewer.
  vector eye;
  // Read while the shard's matrix is pushed, because the eye is compared with the shard's
  // untransformed point and normal.
  g3_GetViewPosition(&eye);
  const vector to_eye = eye - shard.shard_points[0];
  if (to_eye * shard.shard_normal < 0) std::swap(list[1], list[2]);
  if (codes_and == 0) {
    rend_SetTextureType(1);
    rend_SetAlphaType(1);
    // Even a texture with opacity 0 keeps a fifth of full alpha; opacity 0.5 gives 0.6, or about
    // 153.
    rend_SetAlphaValue(static_cast<int>(clamp01(Textures[tex].opacity * 0.8f + 0.2f) * 255.0f));
    rend_SetLighting(LS_VERTEX);
    rend_SetColorModel(CM_MONO);
    g3_DrawPoly(3, list, bm, MAP_TYPE_BITMAP);
  }
  g3_PopInstance();
}

// Writes the callsign over another player's ship when the game module gives it a colour, the ship
// is close enough to the local ship's forward direction and nothing blocks the ray. The cheap
// tests come first and the ray last. A Name_display_tan of -1 turns names off.
void DrawPlayerName(object* obj) {
  if (Name_display_tan == -1.0f) return;
  const object* me = local_ship_seeing_other_player(obj);
  if (!me) return;
  DLLInfo.subject_handle = static_cast<int32_t>(obj->handle);
  // Cleared before the call so that an answer left from an earlier event is not taken for a
  // colour. A negative answer hides the name.
  DLLInfo.result = 0;
  CallGameDLL(EVT_GAME_NAME_COLOR, &DLLInfo);
  const int32_t color = DLLInfo.result;
  if (color < 0) return;
  const float d = vm_DistanceApprox(&me->pos, &obj->pos);
  if (!(d > 0)) return;
  const vector dir = (obj->pos - me->pos) / d;
  // dir is divided by an approximate distance, so its length is only near 1 and the edge of the
  // accepted cone is equally approximate.
  if (dir * me->orient.fvec < Name_display_tan) return;
  if (!ship_in_line_of_sight(me, obj)) return;
  g3Point p{};
  g3_RotatePoint(&p, &obj->pos);
  int x, y;
  if (!(p.codes & CC_BEHIND)) {
    g3_ProjectPoint(&p);
    x = static_cast<int>(p.sx);
    y = static_cast<int>(p.sy);
  } else {
    int w = 0, h = 0;
    rend_GetClipWindowExtent(&w, &h);
    const float w2 = static_cast<float>(w) * 0.5f, h2 = static_cast<float>(h) * 0.5f;
    // A point behind the eye is projected by hand, with a tiny negative depth in place of 0 to
    // avoid dividing by zero. The negative depth mirrors the place: half width 320, depth -10 and
    // view x 5 give 320 - 160 = 160.
    const float z = p.view_pos.z != 0 ? p.view_pos.z : -0.001f;
    x = static_cast<int>(w2 + (w2 / z) * p.view_pos.x);
    y = static_cast<int>(h2 - (h2 / z) * p.view_pos.y);
  }
  grtext_SetFont(game_font_table[HUD_FONT]);
  grtext_SetColor(color);
  // The horizontal position is passed relative to the middle of the game window, hence the
  // subtraction; the vertical one is passed as it is.
  grtext_CenteredPrintf(x - Game_window_w / 2, y, "%s", Players[obj->id].callsign);
  grtext_Flush();
}

void DrawTypingIndicator(object* obj) {
  const object* me = local_ship_seeing_other_player(obj);
  // Typing_players holds one bit per player number.
  if (!me || !(Typing_players & (1u << obj->id))) return;
  if (g_typing_texture == -2) g_typing_texture = FindTextureByName("TypingIndicator");
  if (g_typing_texture < 0) return;
  const int bm = usable_bitmap(GetCurrentTextureBitmap(g_typing_texture, false));
  if (bm < 0) return;
  vector dir = obj->pos - me->pos;
  // vm_Normalize returns the old length, so two ships at the same point stop here instead of using
  // a direction without meaning.
  if (vm_Normalize(&dir) <= 0 || dir * me->orient.fvec < TYPING_MIN_DOT) return;
  if (Viewer_object && vm_DistanceApprox(&Viewer_object->pos, &obj->pos) > TYPING_MAX_DISTANCE) return;
  if (!ship_in_line_of_sight(me, obj)) return;
  // A quad facing the viewer over the ship, at most 32 units a side.
  matrix view;
  g3_GetUnscaledMatrix(&view);
  // Each side is capped separately: a 64 by 16 image becomes a quad of 32 by 16, not a scaled
  // copy.
  const float hw = static_cast<float>(std::min<int>(GameBitmaps[bm].width, TYPING_MAX_SIDE)) * 0.5f;
  const float hh = static_cast<float>(std::min<int>(GameBitmaps[bm].height, TYPING_MAX_SIDE)) * 0.5f;
  const float corner_x[4] = {-hw, hw, hw, -hw};
  const float corner_y[4] = {hh, hh, -hh, -hh};
  const float corner_u[4] = {0, 1, 1, 0};
  const float corner_v[4] = {0, 0, 1, 1};
  g3Point points[4];
  g3Point* list[4];
  for (int i = 0; i < 4; i++) {
    // Built from the view's right and up axes, so the quad stays upright on screen and its raise
    // follows the viewer's up direction, whatever way the ship is rolled.
    const vector at = obj->pos + view.rvec * corner_x[i] + view.uvec * (corner_y[i] + TYPING_RAISE);
    points[i] = g3Point{};
    g3_RotatePoint(&points[i], &at);
    points[i].u = corner_u[i];
    points[i].v = corner_v[i];
    points[i].r = points[i].g = points[i].b = points[i].a = 1;
    points[i].flags |= PNT_UV;
    list[i] = &points[i];
  }
  rend_SetTextureType(1);
  rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
  rend_SetAlphaValue(TYPING_ALPHA);
  rend_SetLighting(LS_NONE);
  rend_SetColorModel(CM_MONO);
  rend_DrawPolygon3D(bm, list, 4, MAP_TYPE_BITMAP);
}

void DrawPlayerDamageGlow(object* obj) {
  const player* p = ship_player(obj);
  if (!p) return;
  // Reaches full strength at a damage_flash of 20. A value of 10 gives 0.5, drawn at 0.5 x 0.4 x
  // 255 = 51.
  const float a = std::fmin(1.0f, p->damage_flash / 20.0f);
  if (a < 0.001f) return;
  const int bm = usable_bitmap(Fireballs[FIREBALL_SHIP_HIT].image);
  if (bm < 0) return;
  const float h = obj->size * GameBitmaps[bm].height / GameBitmaps[bm].width;
  // The depth bias and the write mask are renderer state that outlives this function, so both are
  // put back after the draw.
  rend_SetZBias(-obj->size);
  rend_SetAlphaType(ALPHA_TYPE_SATURATE_CONSTANT);
  rend_SetZBufferWriteMask(0);
  rend_SetAlphaValue(static_cast<int>(a * 0.4f * 255.0f));
  rend_SetLighting(LS_NONE);
  g3_DrawRotatedBitmap(&obj->pos, 0, obj->size, h, bm, -1);
  rend_SetZBufferWriteMask(1);
  rend_SetZBias(0);
}

void DrawPlayerRotatingBalls(object* obj) {
  const player* p = ship_player(obj);
  if (!p || p->num_balls <= 0) return;
  if (g_ball_texture == -2) g_ball_texture = FindTextureByName("WhiteGlowingBall");
  // When the named texture is missing, texture 0 is tried instead, and the result still has to
  // pass the bitmap test.
  const int bm = usable_bitmap(GetCurrentTextureBitmap(g_ball_texture >= 0 ? g_ball_texture : 0, false));
  if (bm < 0) return;
  const float w = obj->size * 0.25f;
  const float h = w * GameBitmaps[bm].height / GameBitmaps[bm].width;
  rend_SetColorModel(CM_RGB);
  rend_SetLighting(LS_VERTEX);
  rend_SetAlphaType(ALPHA_TYPE_SATURATE_CONSTANT);
  rend_SetAlphaValue(76);
  rend_SetZBufferWriteMask(0);
  // The count is capped before it is used to index the player's ball colours.
  const int balls = p->num_balls < MAX_PLAYER_BALLS ? p->num_balls : MAX_PLAYER_BALLS;
  for (int i = 0; i < balls; i++) {
    vector pos{};
    PlayerGetBallPosition(&pos, obj->id, i);
    const auto channel = [](float f) { return static_cast<uint32_t>(clamp01(f) * 255.0f); };
    // Packs the channels as 0xRRGGBB; colours of 1, 0.5 and 0 give 0xFF7F00.
    const int32_t color =
        static_cast<int32_t>(channel(p->ball_r[i]) << 16 | channel(p->ball_g[i]) << 8 | channel(p->ball_b[i]));
    g3_DrawBitmap(&pos, w, h, bm, color);
  }
  rend_SetZBufferWriteMask(1);
}

// Draws a pulsing halo round a powerup, in its own light colour if it has one and white otherwise.
// There is no halo while the viewer carries the timed deform effect that shakes the models.
void DrawPowerupGlow(object* obj) {
  if (!Detail_settings.powerup_halos || obj->render_type == RT_NONE || !Viewer_object) return;
  if (Viewer_object->effects && (Viewer_object->effects->flags & FX_TIMED)) return;
  const int objnum = static_cast<int>(obj - Objects);
  // The object number shifts the phase so that neighbouring powerups do not pulse together. The
  // frame count drives the motion, so its speed follows the frame rate.
  const angle theta = static_cast<angle>((objnum * 5000 + Frame_count * 600) & 0xffff);
  // Maps the sine to 0.5 to 1.5, which is added to half the object's size: a powerup of size 4 has
  // a halo radius between 2.5 and 3.5.
  const float pulse = (angle_Sin(theta) + 1.0f) * 0.5f + 0.5f;
  const float d = vm_DistanceApprox(&Viewer_object->pos, &obj->pos);
  if (d < 40) return;
  float u = 1;
  if ((obj->flags & OF_USES_LIFELEFT) && obj->life_left < 5.0f) u = obj->life_left / 5.0f;
  // The halo fades in between 40 and 70 units from the viewer. At 55 it has half strength, alpha
  // 0.15, reduced further in the powerup's last five seconds.
  const float alpha = (d < 70 ? (d - 40) / 30 * u : u) * 0.3f;
  float r = 1, g = 1, b = 1;
  if (obj->own_lighting) {
    r = obj->own_lighting->red1;
    g = obj->own_lighting->green1;
    b = obj->own_lighting->blue1;
  }
  DrawColoredRingNoDepthWrite(&obj->pos, r, g, b, alpha, 0, obj->size * 0.5f + pulse, false, 2);
}

void DrawInvulnerabilityHit(object* obj) {
  const player* p = ship_player(obj);
  if (!p || obj == Viewer_object || !(p->flags & PLAYER_FLAGS_INVULNERABLE) || !(p->invul_hit >= 0.05f)) return;
  vector normal = p->invul_hit_dir;
  const float length = vm_LengthApprox(&normal);
  if (!(length >= 1.0f)) return;
  const vector at = obj->pos + p->invul_hit_dir * obj->size;
  normal = normal / length;
  const int bm = usable_bitmap(Fireballs[FB_INVULNERABILITY_HIT].image);
  if (bm < 0) return;
  rend_SetAlphaType(ALPHA_TYPE_SATURATE_CONSTANT);
  rend_SetZBufferWriteMask(0);
  // An invul_hit of 0.5 gives 0.3 and so alpha 76; the clamp stops larger values from passing 255.
  rend_SetAlphaValue(static_cast<int>(clamp01(p->invul_hit * 0.6f) * 255.0f));
  rend_SetLighting(LS_NONE);
  g3_DrawPlanarRotatedBitmap(&at, &normal, 0, 3, 3, bm);
  rend_SetZBufferWriteMask(1);
}

void DrawPowerupSparkles(object* obj) {
  if (!Game_settings.sparkles || Game_paused || obj->render_type != RT_POLYOBJ) return;
  if (In_mirror_view && !IsSphereInView(&obj->pos, obj->size)) return;
  // Frames whose phase has not reached a thirtieth of a second add nothing, so sparkles are not
  // created on every drawn frame.
  if (Render_30hz_phase < 1.0f / 30.0f) return;
  // White in 15-bit colour, five bits per channel.
  uint16_t color = 0x7FFF;
  if (obj->own_lighting)
    color = static_cast<uint16_t>(five_bits(obj->own_lighting->red1) << 10 | five_bits(obj->own_lighting->green1) << 5 |
                                  five_bits(obj->own_lighting->blue1));
  const int count = game_rand() & 7;
  for (int i = 0; i < count; i++) {
    // One sparkle in ten is hot, one is cool and the other eight are grey.
    const int which = game_rand() % 10;
    const int id = which == 0 ? FB_HOT_SPARK : which == 1 ? FB_COOL_SPARK : FB_GREY_SPARK;
    vector dir;
    dir.x = static_cast<float>(game_rand() % 100 - 50);
    // The range -80 to 19 favours starting points below the powerup's centre.
    dir.y = static_cast<float>(game_rand() % 100 - 80);
    dir.z = static_cast<float>(game_rand() % 100 - 50);
    vm_Normalize(&dir);
    vector pos = obj->last_pos + dir * (obj->size * 0.3f);
    const int visnum = VisEffectCreate(VIS_FIREBALL, static_cast<uint8_t>(id), obj->room, &pos);
    // A failed creation skips this sparkle only; the rest of the batch is still tried.
    if (visnum < 0) continue;
    vis_effect& e = Vis_effects[visnum];
    e.phys_flags |= PF_GRAVITY | PF_NO_COLLIDE;
    e.end_pos = pos;
    e.movement_type = 1;
    e.mass = 1000;
    e.drag = 0.2f;
    vector v;
    v.x = static_cast<float>(game_rand() % 50 - 25);
    // Between -29 and -10, so every sparkle starts out moving downwards before gravity acts on it.
    v.y = static_cast<float>(-(game_rand() % 20) - 10);
    v.z = static_cast<float>(game_rand() % 50 - 25);
    vm_Normalize(&v);
    e.velocity = v * static_cast<float>((game_rand() & 3) + 3);
    e.size = static_cast<float>(game_rand() % 10) * 0.008f + 0.05f;
    e.life_left = e.life_time = static_cast<float>(game_rand() % 10) * 0.05f + 0.25f;
    e.lighting_color = color;
  }
}

void DoDamageSparks(object* obj) {
  // The full value for types without a kind record here, such as players.
  float full = 100;
  if (obj->type == OBJ_ROBOT || obj->type == OBJ_CLUTTER || obj->type == OBJ_BUILDING) {
    if (obj->id >= MAX_OBJECT_IDS) return;
    full = static_cast<float>(Object_info[obj->id].hit_points);
    if (!(full > 0)) return;
  }
  const float ratio = obj->shields / full;
  if (!(ratio < 0.3f) || obj->shields < 0) return;
  // The odds rise as the shields fall: one in 20 just under 30 percent, about one in 14 at 15
  // percent and one in 8 at zero. The roll happens on each draw, and max keeps the divisor of the
  // modulo at 1 or more.
  const int n = std::max(1, static_cast<int>(20.0f - (1.0f - ratio / 0.3f) * 12.0f));
  if (game_rand() % n == 0) spark_over_model(obj, FB_ELECTRIC_BOLT, 0);
}

void DoObjectSparking(object* obj) {
  if (!obj->effects || !(obj->effects->flags & FX_SPARKING)) return;
  const float r = static_cast<float>(game_rand() % 32767) / 32767.0f;
  // n itself is random, from 4 to 19, which makes the sparks come irregularly instead of at one
  // fixed rate.
  const int n = std::max(1, static_cast<int>(20.0f - (1.0f - r) * 16.0f));
  if (game_rand() % n == 0) spark_over_model(obj, FB_ELECTRIC_BOLT_FX, 0x17E5);
}

// A player without a team, marked by -1, and a number out of range both count as slot 0.
int GetPlayerTeamSlot(int pnum) {
  if (pnum < 0 || pnum >= MAX_PLAYERS) return 0;
  const int team = Players[pnum].team;
  return team == -1 ? 0 : team;
}

// Chooses the light for an object in a room: flat white for unlit objects and old-format models,
// directional room light for Gouraud objects, and their own lightmaps for lightmapped ones.
// Lightmapped objects that have no lightmap data also end up flat white.
bool LightObjectInMine(object* obj) {
  if (obj->lighting_type == LT_NONE || !new_format_model(obj->model_num)) {
    set_scalar(1, 1, 1);
    return true;
  }
  if (obj->lighting_type == LT_GOURAUD) {
    float r = 1, g = 1, b = 1;
    const object_effects* fx = obj->effects;
    // Only real interior rooms have their light sampled; in external rooms the colour stays white.
    const bool inside = obj->room >= 0 && obj->room < MAX_ROOMS && !(Room_table[obj->room].flags & RF_EXTERNAL);
    if (fx && (fx->flags & FX_LIGHT_OFFSETS) && inside) {
      const vector& at = In_mirror_view ? obj->last_pos : obj->pos;
      GetRoomLightingAt(&at, obj->room, &r, &g, &b);
      if ((fx->flags & FX_ROOM_BLEND) && fx->room_change_room >= 0 && fx->room_change_room < MAX_ROOMS) {
        float pr = 0, pg = 0, pb = 0;
        GetRoomLightingAt(&at, fx->room_change_room, &pr, &pg, &pb);
        // The weight of the room just left, which softens the jump in light at a portal. With
        // 0.25, a new room at 0.8 and an old one at 0.4 give 0.6 + 0.1 = 0.7.
        const float f = fx->room_change_time;
        r = (1 - f) * r + f * pr;
        g = (1 - f) * g + f * pg;
        b = (1 - f) * b + f * pb;
      }
      r = std::fmin(1.0f, r + fx->dyn_color_r);
      g = std::fmin(1.0f, g + fx->dyn_color_g);
      b = std::fmin(1.0f, b + fx->dyn_color_b);
      if (obj->type == OBJ_ROBOT) {
        // Keeps robots from turning completely black in an unlit room.
        r = std::fmax(r, 0.1f);
        g = std::fmax(g, 0.1f);
        b = std::fmax(b, 0.1f);
      }
      if (const player* p = ship_player(obj)) {
        if (NetworkGame() && (Netgame.flags & NGF_BRIGHT_PLAYERS)) {
          r = g = b = 1;
        } else {
          const vector& v = obj->phys.velocity;
          // A moving ship is lit more brightly, up to double at speed 20. At speed 10 the factor
          // is 1.5, so a light of 0.4 becomes 0.6.
          const float boost = 1 + std::fmin(1.0f, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) / 20.0f);
          r = std::fmin(1.0f, r * boost);
          g = std::fmin(1.0f, g * boost);
          b = std::fmin(1.0f, b * boost);
        }
        if (p->flags & PLAYER_FLAGS_HEADLIGHT) r = g = b = 1;
      }
    }
    set_directional(r, g, b, 1.0f);
    return true;
  }
  if (obj->lighting_type == LT_LIGHTMAPS && obj->lightmap_object) {
    Object_lighting = {OBJ_LIGHT_LIGHTMAPS, 1, 1, 1, 1, {0, -1, 0}};
    return true;
  }
  set_scalar(1, 1, 1);
  return true;
}

bool LightObjectOnTerrain(object* obj) {
  // RenderObject tests this bit right after lighting, so setting it here lets every terrain object
  // through. Room objects must already carry it.
  obj->flags |= OF_IN_VIEW;
  set_scalar(1, 1, 1);
  const bool weapon_model = obj->type == OBJ_WEAPON && obj->id < MAX_WEAPONS &&
                            !(Weapons[obj->id].flags & (WF_IMAGE_BITMAP | WF_IMAGE_VCLIP));
  if (obj->render_type != RT_POLYOBJ && !weapon_model) return true;
  float r = 1, g = 1, b = 1, e = 1;
  // Powerups skip the terrain light and stay at full brightness, even on dark ground.
  if (obj->type != OBJ_POWERUP) {
    // For an object outside, the room number encodes its terrain cell, which CELLNUM extracts.
    e = GetTerrainLightFactor(&obj->pos, CELLNUM(obj->room));
    r = g = b = e;
    const object_effects* fx = obj->effects;
    if (fx && (fx->flags & FX_LIGHT_OFFSETS)) {
      r = std::fmin(1.0f, e + fx->dyn_color_r);
      g = std::fmin(1.0f, e + fx->dyn_color_g);
      b = std::fmin(1.0f, e + fx->dyn_color_b);
      if (obj->type == OBJ_ROBOT) {
        r = std::fmax(r, 0.1f);
        g = std::fmax(g, 0.1f);
        b = std::fmax(b, 0.1f);
      }
      const player* p = ship_player(obj);
      if (p && ((p->flags & PLAYER_FLAGS_HEADLIGHT) || (NetworkGame() && (Netgame.flags & NGF_BRIGHT_PLAYERS))))
        r = g = b = 1;
    }
  }
  if (obj->lighting_type != LT_NONE && new_format_model(obj->model_num)) {
    if (obj->lighting_type == LT_GOURAUD) {
      set_directional(r, g, b, obj->type == OBJ_POWERUP ? 1.0f : e);
      return true;
    }
    if (obj->lighting_type == LT_LIGHTMAPS && obj->lightmap_object) {
      Object_lighting = {OBJ_LIGHT_LIGHTMAPS, 1, 1, 1, 1, {0, -1, 0}};
      return true;
    }
  }
  // Models that cannot take directional light still get the terrain shade, as one flat colour.
  set_scalar(r, g, b);
  return true;
}

int ObjectDrawModel(const object* obj, float depth) {
  // Objects with lightmap lighting keep their own model at any distance, so no detail model is
  // drawn in its place.
  if (obj->lighting_type >= LT_LIGHTMAPS) return obj->model_num;
  switch (obj->type) {
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
      // Only a kind record in use for this type has detail models to choose from.
      if (obj->id < MAX_OBJECT_IDS && Object_info[obj->id].type == obj->type) {
        const object_info& oi = Object_info[obj->id];
        return lod_pick(obj->model_num, oi.med_model_handle, oi.lo_model_handle, depth, oi.med_lod_distance,
                        oi.lo_lod_distance);
      }
      break;
    case OBJ_MARKER: return Marker_polynum;
    case OBJ_PLAYER:
      if (const player* p = ship_player(obj)) {
        // A dying or dead ship keeps its full model. Its mask of remaining pieces then still
        // applies in DrawPolygonObject, which ignores the mask for any other model.
        if (!(p->flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)) && p->ship_index >= 0 && p->ship_index < MAX_SHIPS &&
            Ships[p->ship_index].used) {
          const ship& s = Ships[p->ship_index];
          return lod_pick(obj->model_num, s.medium_model_handle, s.low_model_handle, depth, s.full_detail_distance,
                          s.medium_detail_distance);
        }
      }
      break;
    default: break;
  }
  return obj->model_num;
}

// Builds the effect, picks the model by depth and sends both to the draw call that suits
// Object_lighting. Calling it again with a moved obj->pos, as the motion trail does, repeats all
// these steps for the new place.
void DrawPolygonObject(object* obj, const float* times) {
  vector pos = obj->pos;
  model_effect fx;
  build_effect(obj, &fx, &pos);
  g3Point p{};
  // Depth is measured at the true position, not the shaken one, so the shake cannot make the
  // detail level flicker.
  g3_RotatePoint(&p, &obj->pos);
  const int model = ObjectDrawModel(obj, p.view_pos.z);
  // A debris piece shows only its own submodel, and a breaking ship only the pieces still on it.
  const player* dying = obj->type == OBJ_PLAYER ? ship_player(obj) : nullptr;
  const bool masked = obj->type == OBJ_DEBRIS || (dying && (dying->flags & PLAYER_FLAGS_DYING));
  // The bits number the submodels of the object's own model, so they mean nothing for a detail
  // model. The value -1 has all bits set and draws every submodel.
  const int32_t mask = masked && model == obj->model_num ? obj->subobj_flags : -1;
  const uint8_t use_effect = fx.flags != 0;
  if (use_effect) SetPolymodelEffect(&fx);
  const object_lighting& l = Object_lighting;
  switch (l.mode) {
    case OBJ_LIGHT_DIRECTIONAL:
      DrawPolygonModelGouraud(&pos, &obj->orient, model, times, 0, &l.direction, l.r, l.g, l.b, mask, use_effect, 1);
      break;
    case OBJ_LIGHT_LIGHTMAPS:
      g_lightmap_fields = ObjGetModelFields(obj);
      // The global pointer stays set after this function returns, so it refers to a file-level
      // record and not to a local one.
      Current_object_lightmaps = &g_lightmap_fields;
      DrawPolygonModelLightmapped(&pos, &obj->orient, model, times, 0, 0, mask, use_effect, 1);
      break;
    default: DrawPolygonModel(&pos, &obj->orient, model, times, l.r, l.g, l.b, mask, use_effect, 1); break;
  }
}

// Draws one object in a fixed order: reject what must not be drawn, compute the light, test the
// in-view bit, mark the object as rendered, then dispatch by render type. Terrain objects receive
// their in-view bit from the lighting step, so that step cannot move below the test.
void RenderObject(object* obj) {
  if (!obj) return;
  const int objnum = static_cast<int>(obj - Objects);
  if (obj->type == OBJ_NONE) {
    LOG_FATAL("ERROR!!! Bogus obj %d in room %d is rendering!", objnum, obj->room);
    return;
  }
  if (obj->type == OBJ_GHOST) return;
  if ((obj->flags & OF_ATTACHED) && !attached_parent_allows(obj)) return;

  if (obj->room < 0)
    LightObjectOnTerrain(obj);
  else
    LightObjectInMine(obj);

  if (!(obj->flags & OF_IN_VIEW)) return;
  obj->flags |= OF_RENDERED;
  // Clearing the bit stops a room object from being drawn twice in one view. A mirror view leaves
  // it set, so that the object can still be drawn in the main view.
  if (!In_mirror_view) obj->flags &= ~OF_IN_VIEW;
  // Only the low 16 bits are kept, so the stored frame number wraps after 65536 frames.
  obj->render_frame = static_cast<uint16_t>(Frame_count & 0xffff);
  list_rendered_ai(obj);

  switch (obj->render_type) {
    case RT_NONE:
    case RT_NOTHING: break;
    case RT_POLYOBJ: render_polygon_object(obj); break;
    case RT_FIREBALL: DrawFireballObject(obj); break;
    case RT_WEAPON: DrawWeaponObject(obj); break;
    case RT_SPLINTER: DrawSplinterObject(obj); break;
    case RT_SHARD: DrawShardObject(obj); break;
    default: Error("Unknown render_type <%d>", obj->render_type);
  }
}
