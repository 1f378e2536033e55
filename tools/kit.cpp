// The sample-mission kit: the least base files the game starts with, grown by the textures, kinds,
// models and the training mission the first level needs, packed into HOG2 archives.
#include "tools/kit.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <strings.h>
#include <stdexcept>
#include <utility>
#include <unistd.h>

#include "ai/ai_record.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "game/level_goals.h"
#include "modules/kit_scripts/kit_shared.h"
#include "objects/damage.h"
#include "objects/fireball.h"
#include "objects/matcen.h"
#include "objects/object.h"
#include "platform/md5.h"
#include "platform/vecmat.h"
#include "tables/weapon.h"
#include "sound/sound_files.h"
#include "tables/doorpage.h"
#include "tables/genericpage.h"
#include "tables/shippage.h"
#include "tables/soundpage.h"
#include "tables/texpage.h"
#include "tables/weaponpage.h"
#include "tests/support/base_dir.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/bof_writer.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/level_builder.h"
#include "tests/support/skin_builder.h"
#include "tests/support/wav_builder.h"
#include "tools/hud_inf.h"
#include "tools/kit_fonts.h"
#include "tools/kit_hud_images.h"
#include "tools/kit_light.h"
#include "tools/kit_skin.h"
#include "tools/kit_movie.h"
#include "tools/kit_strings.h"
#include "tools/kit_telcom.h"
#include "view/hud.h"
#include "view/render_mine.h"
#include "world/level_file.h"
#include "world/room.h"

namespace ks_kit {

namespace {

using ks_test::LevelRoom;

// The sizes and places of the first level (feet). Every room shares the corridor's cross-section,
// so whole end walls serve as portals; the rooms follow one another along +x.
constexpr float ROOM_HALF_HEIGHT = 20;
constexpr float ROOM_HALF_WIDTH = 20;
constexpr float ROOM_LENGTH[KIT_ROOM_COUNT] = {40, 80, 8, 120, 40};

// Tuning numbers of the kit's kinds, kept in one place.
struct tuning {
  static constexpr float robot_size = 4;
  static constexpr int32_t robot_hit_points = 40;
  // Points for destroying it, and how it dies.
  static constexpr int32_t robot_score = 100;
  static constexpr uint32_t robot_death = DF_FIREBALL | DF_BREAKS_APART | DF_BLAST_RING;
  static constexpr float robot_mass = 2;
  static constexpr float robot_drag = 0.1f;
  // The robot hunts the player: it flies up to its circle distance and circles there, turning to
  // face its target, and fires its gun when lined up. Its awareness wakes on sight (a cone of 60
  // degrees either side of its nose); it looks for a target every few seconds.
  static constexpr float robot_speed = 6;
  static constexpr float robot_acceleration = 12;
  static constexpr float robot_turn_rate = 12000;  // angle units a second (about 66 degrees)
  static constexpr float robot_circle_distance = 20;
  static constexpr float robot_field_of_view = 0.5f;
  // Seconds between the robot's shots: slower than the player's, so a pilot who fights back wins.
  static constexpr float robot_fire_wait = 3;
  static constexpr float shield_size = 2;
  static constexpr float door_open_time = 1;
  static constexpr float door_close_time = 1;
  static constexpr float door_wait_time = 5;
  static constexpr int32_t door_frames = 10;
  static constexpr float wall_texture_size = 32;
  static constexpr float ship_size = 4;
  // The ship's flight. Speed follows thrust with the time constant mass / drag (0.8 s): full
  // thrust gives thrust / drag = 60 ft/s at most (about 39 ft/s after a second on the key, once the
  // pilot's key ramp of 0.35 s is counted), and a ship left alone slows from 60 ft/s to below 1 ft/s in
  // about 3.3 s (0.8 s x ln 60).
  static constexpr float ship_mass = 2.5f;
  static constexpr float ship_drag = 3.125f;
  static constexpr float ship_thrust = 187.5f;
  // Turning follows the same law in angle units (65536 to a turn): max_rot_thrust / rot_drag =
  // 13600 units/s, about 75 degrees a second, reached with the time constant mass / rot_drag
  // (0.25 s); released, the turn stops within about a second.
  static constexpr float ship_rot_drag = 10;
  static constexpr float ship_rot_thrust = 136000;
  // Banking into a turn: 0.15 units of bank per unit/s of heading rate (about 11 degrees at full
  // turn), changing by at most 16000 units (88 degrees) a second.
  static constexpr float ship_turn_roll_ratio = 0.15f;
  static constexpr float ship_turn_roll_rate = 16000;
  static constexpr float bolt_speed = 200;
  static constexpr float bolt_life = 2;
  static constexpr float bolt_damage = 10;
  // A bolt is drawn as a glow of this half size (feet), which is also its radius for hits: at the
  // far end of the arena it still covers several pixels of a 640 x 480 screen.
  static constexpr float bolt_size = 0.75f;
  // It lights what lies within 1.5 times this many feet in its own cyan.
  static constexpr float bolt_light_distance = 8;
  // Its hit flashes a glow of this half size (feet) for this long.
  static constexpr float blast_size = 2.5f;
  static constexpr float blast_time = 0.35f;
  // A bolt is light: its hit nudges a ship or the robot (a few feet a second) rather than throwing
  // it across the room. Its drag keeps the time constant mass / drag of 10 s, so it flies straight.
  static constexpr float bolt_mass = 0.02f;
  static constexpr float bolt_drag = 0.002f;
};

// The one sound file every sound page names but the weapons': a tenth of a second of a square wave.
std::vector<uint8_t> SoundFile() {
  std::vector<int16_t> samples(2205);
  for (size_t i = 0; i < samples.size(); i++) samples[i] = (i / 25) % 2 ? 4000 : -4000;
  return ks_test::wav_16bit(samples);
}

// The weapons' sounds at 22050 Hz, each unlike the menus' beep: a zap falling in pitch as a bolt
// leaves the gun, a short burst of noise where it hits, and a lower, longer crunch when the hit
// does damage. The noise comes from a fixed sequence, so the bytes are the same on every run.
std::vector<uint8_t> ZapSound() {
  std::vector<int16_t> samples(2646);  // 0.12 s
  float phase = 0;
  for (size_t i = 0; i < samples.size(); i++) {
    const float t = static_cast<float>(i) / static_cast<float>(samples.size());
    phase += (1800.0f - 1400.0f * t) / 22050.0f;
    const float fade = 1.0f - t;
    samples[i] = static_cast<int16_t>((phase - std::floor(phase) < 0.5f ? 6000 : -6000) * fade);
  }
  return ks_test::wav_16bit(samples);
}

std::vector<uint8_t> NoiseSound(size_t count, int smoothing, float loudness) {
  std::vector<int16_t> samples(count);
  uint32_t state = 0x2545F491u;
  float low = 0;
  for (size_t i = 0; i < count; i++) {
    state = state * 1664525u + 1013904223u;
    const float white = static_cast<float>(state >> 16) / 32768.0f - 1.0f;
    // A running mean darkens the noise: the longer, the deeper the sound.
    low += (white - low) / static_cast<float>(smoothing);
    const float fade = 1.0f - static_cast<float>(i) / static_cast<float>(count);
    samples[i] = static_cast<int16_t>(std::clamp(low * loudness * fade * fade, -32000.0f, 32000.0f));
  }
  return ks_test::wav_16bit(samples);
}

// File names inside the base archive.
constexpr const char* ROBOT_MODEL = "kitdrone.bof";
constexpr const char* POWERUP_MODEL = "kitpowerup.bof";
constexpr const char* DOOR_MODEL = "kitdoor.bof";
constexpr const char* SHIP_MODEL = "kitship.bof";
// The ships in page order with their models.
constexpr std::pair<const char*, const char*> KIT_SHIPS[] = {
    {KIT_SHIP, SHIP_MODEL}, {"Raduvav", "kitship2.bof"}, {"Rivovu-VEZ", "kitship3.bof"}};
// The bolt's glow (a sprite) and the flash of its hit.
constexpr const char* BOLT_IMAGE = "kitbolt.bgf";
constexpr const char* BLAST_IMAGE = "kitblast.bgf";
constexpr const char* WEAPON_ICON = "kitweapon.bgf";
constexpr const char* SOUND_FILE = "kitbeep.wav";
// The weapons' sounds (sound pages of the kit's names) and their files.
struct KitSound {
  const char* name;
  const char* file;
  int slot;  // the weapon's sound slot that names it
};
constexpr KitSound WEAPON_SOUNDS[] = {{"Kit bolt fire", "kitzap.wav", WSI_FIRE},
                                      {"Kit bolt impact", "kithit.wav", WSI_IMPACT},
                                      {"Kit bolt damage", "kitcrunch.wav", WSI_IMPACT_DAMAGE}};
// The drone's explosion: its kind's death sound, a deep rumble of noise.
constexpr KitSound DRONE_EXPLOSION_SOUND = {"Kit drone explosion", "kitboom.wav", 0};
constexpr const char* WALL_IMAGE = "kitwall.bgf";
constexpr const char* HULL_IMAGE = "kithull.bgf";
constexpr const char* POWERUP_IMAGE = "kitpowerup.bgf";
constexpr const char* DOOR_IMAGE = "kitdoorpanel.bgf";
constexpr const char* MIRROR_IMAGE = "kitmirror.bgf";
constexpr const char* LAMP_IMAGE = "kitlamp.bgf";
// The loading screen's picture in a single-player game.
constexpr const char* LOADING_PICTURE = "tunnelload.bgf";

// Closes a one-submodel solid around its origin: every face carries the given texture and faces
// outwards, wound as the engine computes a face's normal (shots and ships meet only textured faces
// from their front, and a face without a texture is not drawn); the radius is the largest
// coordinate of a corner, the bounds are the corners'.
void CloseSolid(ks_test::BofModel& m, const char* texture) {
  ks_test::BofSubmodel& solid = m.submodels[0];
  m.textures = {texture};
  const auto at = [&solid](const ks_test::BofCorner& c) {
    const ks_test::BofVec& v = solid.verts[size_t(c.vertex)];
    return vector{v.x, v.y, v.z};
  };
  for (ks_test::BofFace& f : solid.faces) {
    vector centre{0, 0, 0};
    for (const ks_test::BofCorner& c : f.corners) centre += at(c);
    vector n = (at(f.corners[1]) - at(f.corners[0])) ^ (at(f.corners[2]) - at(f.corners[1]));
    if (n * centre < 0) {
      std::reverse(f.corners.begin(), f.corners.end());
      n = -n;
    }
    vm_Normalize(&n);
    f.normal = {n.x, n.y, n.z};
    f.texture = 0;
  }
  float radius = 0;
  m.mins = m.maxs = solid.verts.front();
  for (const ks_test::BofVec& v : solid.verts) {
    radius = std::max({radius, std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    m.mins = {std::min(m.mins.x, v.x), std::min(m.mins.y, v.y), std::min(m.mins.z, v.z)};
    m.maxs = {std::max(m.maxs.x, v.x), std::max(m.maxs.y, v.y), std::max(m.maxs.z, v.z)};
  }
  m.radius = radius;
  solid.radius = radius;
}

// A closed box model of the given half sizes (the writer's chain of one box, scaled) in the hull
// texture.
ks_test::BofModel Box(float hx, float hy, float hz) {
  ks_test::BofModel m = ks_test::BoxChainModel(1);
  for (ks_test::BofVec& v : m.submodels[0].verts) {
    v.x *= hx;
    v.y *= hy;
    v.z *= hz;
  }
  CloseSolid(m, KIT_HULL_TEXTURE);
  return m;
}

// The powerups: a diamond (two four-sided pyramids base to base) standing on its point, of the
// given half width and half height, in the powerups' texture; nothing like the robot's box.
std::vector<uint8_t> DiamondModel(float half_width, float half_height) {
  ks_test::BofModel m = ks_test::BoxChainModel(1);
  ks_test::BofSubmodel& d = m.submodels[0];
  d.verts = {{half_width, 0, 0},  {0, 0, half_width},  {-half_width, 0, 0},
             {0, 0, -half_width}, {0, half_height, 0}, {0, -half_height, 0}};
  d.normals.clear();
  d.alphas.clear();
  d.faces.clear();
  for (int32_t i = 0; i < 4; i++)
    for (const int32_t tip : {4, 5}) {
      ks_test::BofFace f;
      f.corners = {{i, 0, 1}, {(i + 1) % 4, 1, 1}, {tip, 0.5f, 0}};
      d.faces.push_back(f);
    }
  CloseSolid(m, KIT_POWERUP_TEXTURE);
  return ks_test::WriteBof(m);
}

std::vector<uint8_t> BoxModel(float hx, float hy, float hz) { return ks_test::WriteBof(Box(hx, hy, hz)); }

// The ship: a flat box with one gun at the middle of its nose, firing forwards, the one gun of its
// first battery.
std::vector<uint8_t> ShipModel(float width = 1.0f, float height = 1.0f) {
  const float hz = tuning::ship_size / 2;
  ks_test::BofModel m = Box(hz * width, tuning::ship_size / 4 * height, hz);
  m.guns = {{0, {0, 0, hz}, {0, 0, 1}}};
  m.batteries = {{{0}, {}}};
  return ks_test::WriteBof(m);
}

// The robot: a cube with one gun at the middle of its front face, firing forwards, the one gun of
// its first battery.
std::vector<uint8_t> RobotModel() {
  const float h = tuning::robot_size / 2;
  ks_test::BofModel m = Box(h, h, h);
  m.guns = {{0, {0, 0, h}, {0, 0, 1}}};
  m.batteries = {{{0}, {}}};
  return ks_test::WriteBof(m);
}

// The door: a slab across the whole door room that slides up into the ceiling as it opens (its
// frames follow the doorway's position, 0 closed to 1 open), so an open door lets ships and shots
// through.
std::vector<uint8_t> DoorModel() {
  ks_test::BofModel m = Box(ROOM_LENGTH[KIT_DOOR_ROOM] / 4, ROOM_HALF_HEIGHT, ROOM_HALF_WIDTH);
  ks_test::BofSubmodel& slab = m.submodels[0];
  slab.pos_keys = {{0, {0, 0, 0}}, {tuning::door_frames, {0, 2 * ROOM_HALF_HEIGHT, 0}}};
  slab.pos_first = 0;
  slab.pos_last = tuning::door_frames;
  m.textures = {KIT_DOOR_TEXTURE};
  return ks_test::WriteBof(m);
}

// A square image of one colour, rows of 16-bit pixels.
std::vector<uint8_t> PlainImage(const std::string& name, uint16_t side, uint16_t pixel) {
  return ks_test::bgf_image(122, name, side, side, std::vector<uint16_t>(size_t(side) * side, pixel)).data();
}

// A round picture on black (1-5-5-5 pixels): `channels` turns the brightness f, 1 in the middle
// and 0 at the edge, into the red, green and blue of that ring (0 to 31 each).
template <class Channels>
std::vector<uint8_t> RoundImage(const std::string& name, uint16_t side, Channels channels) {
  std::vector<uint16_t> pixels(size_t(side) * side);
  const float half = side / 2.0f;
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++) {
      const float dx = (x + 0.5f - half) / half, dy = (y + 0.5f - half) / half;
      const float f = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
      const auto [r, g, b] = channels(f);
      pixels[size_t(y) * side + size_t(x)] = static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b);
    }
  return ks_test::bgf_image(122, name, side, side, pixels).data();
}

// A round glow: warm white in the middle fading out to the edge.
std::vector<uint8_t> GlowImage(const std::string& name, uint16_t side) {
  return RoundImage(name, side, [](float f) {
    return std::array<int, 3>{static_cast<int>(31 * f), static_cast<int>(28 * f * f), static_cast<int>(20 * f * f * f)};
  });
}

// A fireball's animation (the ".baf" layout: marker, version, frame count, frame time, then the
// frames as images): a ball that swells from under half the picture to all of it while it fades,
// fire (a white-yellow core in orange, dark red at the rim) or, for smoke, grey. Drawn adding its
// light, its black ground leaves no square.
std::vector<uint8_t> FireballAnimation(const std::string& name, uint16_t side, bool smoke) {
  constexpr int FRAMES = 8;
  ks_test::Bytes animation;
  animation.u8(BAF_MARKER).u8(BAF_VERSION).u8(FRAMES).f32(VCLIP_FRAME_TIME);
  for (int k = 0; k < FRAMES; k++) {
    const float p = static_cast<float>(k) / (FRAMES - 1);
    const float reach = 0.45f + 0.55f * p, fade = 1.0f - 0.75f * p;
    animation.raw(RoundImage(name, side, [&](float f) {
      // f is 1 at the middle and 0 at the rim of the picture; g the same within the ball's reach.
      const float g = std::max(0.0f, 1.0f - (1.0f - f) / reach);
      if (smoke) {
        const int grey = static_cast<int>(18 * std::min(1.0f, 2 * g) * fade);
        return std::array<int, 3>{grey, grey, grey};
      }
      return std::array<int, 3>{static_cast<int>(31 * std::min(1.0f, 2.5f * g) * fade),
                                static_cast<int>(31 * std::min(1.0f, 1.6f * g * g) * fade),
                                static_cast<int>(31 * std::min(1.0f, g * g * g) * fade)};
    }));
  }
  return animation.data();
}

// A bolt's glow: a white core in a cyan halo fading out to the edge, drawn adding its light, so it
// shows on the grey walls and on the orange robot alike.
std::vector<uint8_t> BoltImage(const std::string& name, uint16_t side) {
  return RoundImage(name, side, [](float f) {
    const float core = std::min(1.0f, 2.5f * f * f);
    return std::array<int, 3>{static_cast<int>(31 * core), static_cast<int>(31 * std::min(1.0f, 2 * f)),
                              static_cast<int>(31 * std::min(1.0f, 2.2f * f))};
  });
}

// A full-screen picture that darkens from top to bottom from one colour (1-5-5-5 channels), with a
// lighter band across it, so a menu over it shows its whole screen. With a black foot it darkens
// to black that many rows above the bottom: the main menu's red version line stands out only on
// black.
std::vector<uint8_t> MenuPicture(const std::string& name, uint16_t w, uint16_t h, int r, int g, int b, int lift = 8,
                                 int black_foot = 0) {
  std::vector<uint16_t> pixels(size_t(w) * h);
  for (int y = 0; y < h; y++) {
    const int scale = black_foot > 0 ? std::max(0, 31 - 31 * y / (h - black_foot)) : 31 - 24 * y / h;
    const int band = y >= h / 3 && y < h / 3 + 6 ? lift : 0;
    const int rr = std::clamp(r * scale / 31 + band, 0, 31), gg = std::clamp(g * scale / 31 + band, 0, 31),
              bb = std::clamp(b * scale / 31 + band, 0, 31);
    const uint16_t pixel = static_cast<uint16_t>(0x8000 | rr << 10 | gg << 5 | bb);
    std::fill(pixels.begin() + size_t(y) * w, pixels.begin() + size_t(y + 1) * w, pixel);
  }
  return ks_test::bgf_image(122, name, w, h, pixels).data();
}

// A square tile of one colour edged with another (1-5-5-5 pixels), so that walls and hulls show
// their shape and size on screen.
std::vector<uint8_t> GridImage(const std::string& name, uint16_t side, uint16_t fill, uint16_t edge) {
  std::vector<uint16_t> pixels(size_t(side) * side, fill);
  for (size_t y = 0; y < side; y++)
    for (size_t x = 0; x < side; x++)
      if (x == 0 || y == 0 || x + 1 == side || y + 1 == side) pixels[y * side + x] = edge;
  return ks_test::bgf_image(122, name, side, side, pixels).data();
}

// A grey 1-5-5-5 pixel of level 0 .. 31.
constexpr uint16_t Grey(int level) { return static_cast<uint16_t>(0x8000 | level << 10 | level << 5 | level); }

// The wall: square panels, two by two per image, each framed by a dark seam with a bevel lit from
// above (light on its top and left, shadow on its bottom and right); the panels of one diagonal a
// little darker than the others, so that the grid reads on screen even where the seams blur.
std::vector<uint8_t> PanelImage(const std::string& name, uint16_t side) {
  const int panel = side / 2;
  std::vector<uint16_t> pixels(size_t(side) * side);
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++) {
      const int px = x % panel, py = y % panel;
      const int edge = std::min({px, py, panel - 1 - px, panel - 1 - py});
      int level = (x / panel + y / panel) % 2 ? 22 : 24;
      if (edge == 0)
        level = 10;  // the seam
      else if (edge <= 2)
        level = (px == edge || py == edge) && px + py < panel ? 29 : 15;  // the bevel
      pixels[size_t(y) * side + size_t(x)] = Grey(level);
    }
  return ks_test::bgf_image(122, name, side, side, pixels).data();
}

// The credits screen's background: a plain 24-bit TGA of the menu screen's size, rows top-down,
// dark blue growing lighter towards the bottom.
std::vector<uint8_t> CreditsBackground() {
  ks_test::BgfHeader h;
  h.type = 2;
  h.width = KIT_CREDITS_WIDTH;
  h.height = KIT_CREDITS_HEIGHT;
  h.depth = 24;
  h.descriptor = 0x20;
  ks_test::Bytes b = ks_test::bgf_header(h);
  for (int y = 0; y < KIT_CREDITS_HEIGHT; y++) {
    const uint8_t blue = static_cast<uint8_t>(32 + y * 96 / KIT_CREDITS_HEIGHT);
    for (int x = 0; x < KIT_CREDITS_WIDTH; x++) b.u8(blue).u8(16).u8(8);  // blue, green, red
  }
  return b.data();
}

// The credits text: header and text colours, two headers with their lines, a blank line, the end.
std::string CreditsText() {
  return "; The sample-mission kit's credits\n"
         "^255 255 255\n"
         "$128 192 255\n"
         "*320 50 320 50 10.0\n"
         "!Kestrun 3\n"
         "The sample-mission kit\n"
         "\n"
         "!Engine and game\n"
         "The Kestrun 3 developers\n"
         "\n"
         "END\n";
}

float RoomStart(int room) {
  float x = 0;
  for (int i = 0; i < room; i++) x += ROOM_LENGTH[i];
  return x;
}

vector RoomCentre(int room) { return {RoomStart(room) + ROOM_LENGTH[room] / 2, 0, 0}; }

// The HUD: the reticle and the shield, energy, weapon and warning readouts. The right-hand
// readouts leave room for a weapon's name beside its icon ("Concussion" at the HUD font's size).
HudInf KitHud() {
  HudInf hud;
  hud.reticle_prefix = "ret";
  // The game centres the reticle 246 HUD units down, 6 below the view's centre, where the ship's
  // nose gun (on the line of sight) sends its bolts: moved up onto it.
  hud.reticle_y = -6;
  // The shield figure beside its ring (drawn 57 below the item), the energy figure between its two
  // bars: each number is told by its gauge. The figure stands 15 to about 35 right of the item; the
  // bars (the 64-pixel picture at half size, 32 wide) keep 5 pixels clear of it on either side.
  hud.items = {{HUD_ITEM_SHIELDS, 20, 350},
               {HUD_ITEM_ENERGY, 500, 396, 192, 0, 255, 0, -20, 0, 72, 0},
               {HUD_ITEM_PRIMARY, 20, 440},
               {HUD_ITEM_SECONDARY, 500, 440},
               {HUD_ITEM_WARNINGS, 280, 40}};
  return hud;
}

// Level texture numbers of the TXNM list.
constexpr int16_t LEVEL_MIRROR_TEXTURE = 1;
constexpr int16_t LEVEL_LAMP_TEXTURE = 2;

// The arena's mirror wall, its lamp (a 1-foot square a foot under the ceiling, towards the far
// end and the mirror, lit from below) and its thin grey fog.
void AddArenaEffects(LevelRoom& arena) {
  arena.faces[KIT_ARENA_MIRROR_FACE].texture = LEVEL_MIRROR_TEXTURE;
  arena.mirror_face = KIT_ARENA_MIRROR_FACE;
  const vector c = RoomCentre(KIT_ARENA);
  const int16_t first = static_cast<int16_t>(arena.verts.size());
  for (int i = 0; i < 4; i++)
    arena.verts.push_back(
        {c.x + 30 + ((i & 1) ? 0.5f : -0.5f), ROOM_HALF_HEIGHT - 1, c.z - 10 + ((i & 2) ? 0.5f : -0.5f)});
  // The ceiling's loop (box corners 2, 3, 7, 6) on the lamp's corners, so that it faces down too.
  ks_test::LevelFace lamp = arena.faces[3];
  lamp.verts.clear();
  for (int corner : {2, 3, 7, 6})
    lamp.verts.push_back(static_cast<int16_t>(first + (corner & 1) + ((corner & 4) ? 2 : 0)));
  lamp.texture = LEVEL_LAMP_TEXTURE;
  lamp.portal = 255;
  lamp.flags = FF_MAY_GLOW;
  arena.faces.push_back(lamp);
  arena.flags |= RF_FOG;
  arena.fog_depth = 1000;
  arena.fog_r = arena.fog_g = arena.fog_b = 0.4f;
}

// The first level's rooms: boxes joined through their end walls (-x face 0, +x face 1), each
// portal naming the other side's portal, their faces panelled on one world grid.
std::vector<LevelRoom> FirstLevelRooms() {
  std::vector<LevelRoom> rooms;
  for (int i = 0; i < KIT_ROOM_COUNT; i++) {
    const float x0 = RoomStart(i);
    LevelRoom room = ks_test::MakeLevelBoxRoom(static_cast<int16_t>(i), {x0, -ROOM_HALF_HEIGHT, -ROOM_HALF_WIDTH},
                                               {x0 + ROOM_LENGTH[i], ROOM_HALF_HEIGHT, ROOM_HALF_WIDTH}, 0);
    room.path_point = RoomCentre(i);
    rooms.push_back(room);
  }
  for (int i = 0; i + 1 < KIT_ROOM_COUNT; i++) {
    LevelRoom& a = rooms[size_t(i)];
    LevelRoom& b = rooms[size_t(i) + 1];
    const vector at{RoomStart(i + 1), 0, 0};
    const int pa = static_cast<int>(a.portals.size());
    const int pb = static_cast<int>(b.portals.size());
    a.faces[1].portal = static_cast<uint8_t>(pa);
    b.faces[0].portal = static_cast<uint8_t>(pb);
    a.portals.push_back({0, 1, i + 1, pb, at});
    b.portals.push_back({0, 0, i, pa, at});
  }
  LevelRoom& door = rooms[KIT_DOOR_ROOM];
  door.flags |= RF_DOOR;
  door.door.door = 0;
  door.name = "Door";
  rooms[KIT_START_ROOM].name = "Start";
  rooms[KIT_CORRIDOR].name = "Corridor";
  rooms[KIT_ARENA].name = "Arena";
  AddArenaEffects(rooms[KIT_ARENA]);
  rooms[KIT_EXIT_ROOM].name = KIT_EXIT_ROOM_NAME;
  SetPanelCoordinates(rooms);
  return rooms;
}

ks_test::LevelObject Placed(uint32_t handle, uint8_t type, int16_t id, int room, vector pos,
                            matrix orient = matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) {
  ks_test::LevelObject o;
  o.handle = handle;
  o.type = type;
  o.id = id;
  o.room = room;
  o.pos = pos;
  o.orient = orient;
  return o;
}

// Copies a name into a page's fixed-size name field.
template <size_t N>
void SetName(char (&field)[N], const char* name) {
  std::snprintf(field, N, "%s", name);
}

// A battery as a page without guns holds it: one mask, whole-second waits.
void PlainBattery(static_wb_info& wb) {
  wb.num_masks = 1;
  for (float& wait : wb.fire_wait) wait = 1;
  wb.aim_dot = 0.9f;
  wb.max_fire_distance = 1000;
  wb.wb_value = 0.9f;
}

// Physics values every kit kind starts from.
void PlainPhysics(physics_info& p) {
  p.mass = 1;
  p.drag = 0.1f;
  p.restitution = 1;
  p.impact_dot_limit = 1;
}

// A generic kind of the given type with its model (or none).
void GenericKind(generic_page& page, const char* name, int type, const char* model) {
  mng_ClearGenericPage(&page);
  object_info& oi = page.objinfo_struct;
  SetName(oi.name, name);
  oi.type = type;
  SetName(page.image_name, model);
  PlainPhysics(oi.physics);
  oi.size = 4;
  for (static_wb_info& wb : page.static_wb) PlainBattery(wb);
}

// The table file, written page by page with the table manager's writers: the three kinds the game
// pins to fixed slots, the fixed sounds and weapons, the menus' sounds, then the kit's texture,
// door, robot, powerups and ship. The writers need a file, so the pages go through a scratch file
// that is removed again.
std::vector<uint8_t> TableFile() {
  static int serial = 0;
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() /
      ("kitgen-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".gam");
  CFILE* file = cf_Open(scratch, "wb");
  if (!file) throw std::runtime_error("cannot write " + scratch.string());
  try {
    cfile_guard guard(file);
    auto page = std::make_unique<generic_page>();
    for (const char* name : {"GuideBot", "ChaffChunk", "GuideBotRed"}) {
      GenericKind(*page, name, OBJ_ROBOT, ROBOT_MODEL);
      mng_WriteNewGenericPage(file, page.get());
    }
    // The fixed sounds, under the names the game moves to their fixed slots, and the menus' sounds.
    std::vector<const char*> sounds(std::begin(Fixed_sound_names), std::end(Fixed_sound_names));
    sounds.insert(sounds.end(),
                  {KIT_MENU_SOUND_ENTER, KIT_MENU_SOUND_SELECT, KIT_MENU_SOUND_PAINT, KIT_MENU_SOUND_CHUNK});
    for (const KitSound& w : WEAPON_SOUNDS) sounds.push_back(w.name);
    sounds.push_back(DRONE_EXPLOSION_SOUND.name);
    for (const char* name : sounds) {
      sound_page sound{};
      SetName(sound.sound_struct.name, name);
      const char* raw = SOUND_FILE;
      for (const KitSound& w : WEAPON_SOUNDS)
        if (std::strcmp(name, w.name) == 0) raw = w.file;
      if (std::strcmp(name, DRONE_EXPLOSION_SOUND.name) == 0) raw = DRONE_EXPLOSION_SOUND.file;
      SetName(sound.raw_name, raw);
      sound.sound_struct.outer_cone_volume = 1;
      sound.sound_struct.inner_cone_angle = 360;
      sound.sound_struct.outer_cone_angle = 360;
      sound.sound_struct.max_distance = 256;
      sound.sound_struct.min_distance = 10;
      sound.sound_struct.import_volume = 1;
      mng_WriteNewSoundPage(file, &sound);
    }
    // The fixed weapons, under the names the game moves to their fixed slots. A bolt is a glow
    // drawn brighter over what is behind it that lights the walls and the robot it passes; its hit
    // flashes, and each of firing, hitting and doing damage has a sound of its own.
    auto weapon = std::make_unique<weapon_page>();
    for (const char* name : Static_weapon_names) {
      mng_ClearWeaponPage(weapon.get());
      ::weapon& w = weapon->weapon_struct;
      SetName(w.name, name);
      SetName(weapon->names[WPN_HUD_IMAGE], WEAPON_ICON);
      SetName(weapon->names[WPN_FIRE_IMAGE], BOLT_IMAGE);
      w.flags = WF_IMAGE_BITMAP | WF_SATURATE;
      SetName(weapon->names[WPN_EXPLODE_IMAGE], KIT_BLAST_TEXTURE);
      w.explode_size = tuning::blast_size;
      w.explode_time = tuning::blast_time;
      w.light.light_distance = tuning::bolt_light_distance;
      w.light.red1 = 0.4f;
      w.light.green1 = 0.9f;
      w.light.blue1 = 1;
      for (const KitSound& sound : WEAPON_SOUNDS) SetName(weapon->names[WPN_SOUND_0 + sound.slot], sound.name);
      w.particle_size = 1;
      w.impact_ring_time = 1;
      w.impact_ring_size = 1;
      w.size = tuning::bolt_size;
      PlainPhysics(w.physics);
      w.physics.mass = tuning::bolt_mass;
      w.physics.drag = tuning::bolt_drag;
      w.physics.velocity.z = tuning::bolt_speed;
      w.life_time = tuning::bolt_life;
      w.player_damage = tuning::bolt_damage;
      w.generic_damage = tuning::bolt_damage;
      mng_WriteNewWeaponPage(file, weapon.get());
    }

    for (const auto& [name, image] :
         {std::pair{KIT_WALL_TEXTURE, WALL_IMAGE}, std::pair{KIT_HULL_TEXTURE, HULL_IMAGE},
          std::pair{KIT_DOOR_TEXTURE, DOOR_IMAGE}, std::pair{KIT_POWERUP_TEXTURE, POWERUP_IMAGE}}) {
      auto texture = std::make_unique<texture_page>();
      mng_ClearTexturePage(texture.get());
      SetName(texture->tex.name, name);
      SetName(texture->image_name, image);
      // The wall's image is one size class up from the hull's.
      texture->tex.flags = std::strcmp(name, KIT_WALL_TEXTURE) == 0 ? TXF_SIZE_64 : TXF_SIZE_32;
      mng_WriteNewTexturePage(file, texture.get());
    }
    // The TelCom's highlight strips and power bar (tools/kit_telcom.h).
    for (const KitTelComTexture& t : KitTelComTextures()) {
      auto texture = std::make_unique<texture_page>();
      mng_ClearTexturePage(texture.get());
      SetName(texture->tex.name, t.name.c_str());
      SetName(texture->image_name, t.image.c_str());
      texture->tex.flags = TXF_SIZE_32;
      mng_WriteNewTexturePage(file, texture.get());
    }
    // The mirror lets most of the reflection through; the lamp's warm light gives its corona.
    auto mirror = std::make_unique<texture_page>();
    mng_ClearTexturePage(mirror.get());
    SetName(mirror->tex.name, KIT_MIRROR_TEXTURE);
    SetName(mirror->image_name, MIRROR_IMAGE);
    mirror->tex.flags = TXF_SIZE_32 | TXF_MIRROR;
    mirror->tex.opacity = 0.15f;
    mng_WriteNewTexturePage(file, mirror.get());
    auto lamp = std::make_unique<texture_page>();
    mng_ClearTexturePage(lamp.get());
    SetName(lamp->tex.name, KIT_LAMP_TEXTURE);
    SetName(lamp->image_name, LAMP_IMAGE);
    lamp->tex.flags = TXF_SIZE_32;
    lamp->tex.light_red = 1;
    lamp->tex.light_green = 0.9f;
    lamp->tex.light_blue = 0.7f;
    mng_WriteNewTexturePage(file, lamp.get());
    // The hit's flash adds its light to what is behind it: its black edge leaves no square.
    auto blast = std::make_unique<texture_page>();
    mng_ClearTexturePage(blast.get());
    SetName(blast->tex.name, KIT_BLAST_TEXTURE);
    SetName(blast->image_name, BLAST_IMAGE);
    blast->tex.flags = TXF_SIZE_32 | TXF_ADDITIVE;
    mng_WriteNewTexturePage(file, blast.get());

    door_page door{};
    SetName(door.door_struct.name, KIT_DOOR);
    SetName(door.image_name, DOOR_MODEL);
    door.door_struct.open_time = tuning::door_open_time;
    door.door_struct.close_time = tuning::door_close_time;
    door.door_struct.wait_time = tuning::door_wait_time;
    SetName(door.door_struct.script_name, KIT_GAME_MODULE);  // the module of the door's script
    mng_WriteNewDoorPage(file, &door);

    GenericKind(*page, KIT_ROBOT, OBJ_ROBOT, ROBOT_MODEL);
    page->objinfo_struct.size = tuning::robot_size;
    page->objinfo_struct.hit_points = tuning::robot_hit_points;
    // Shots wear its hit points down until it dies. It dies at once in a fireball,
    // breaking apart, with a blast ring and its own explosion sound, and its killer scores for it.
    page->objinfo_struct.flags |= OIF_DESTROYABLE;
    page->objinfo_struct.score = tuning::robot_score;
    page->objinfo_struct.death_types[0] = {tuning::robot_death, 0, 0};
    page->objinfo_struct.death_chances[0] = 100;
    SetName(page->sound_name[1], DRONE_EXPLOSION_SOUND.name);
    page->objinfo_struct.physics.mass = tuning::robot_mass;
    page->objinfo_struct.physics.drag = tuning::robot_drag;
    page->objinfo_struct.flags |= OIF_CONTROL_AI | OIF_USES_PHYSICS;
    ai_info& ai = page->ai;
    ai.ai_class = AIC_AIS_FULL;
    // Keeps its target at the circle distance and circles it, facing it.
    ai.ai_type = AIT_EVADER1;
    ai.movement_class = MC_FLYING;
    ai.tuning_a[0] = tuning::robot_speed;
    ai.tuning_a[1] = tuning::robot_acceleration;
    ai.tuning_a[2] = tuning::robot_turn_rate;
    // The speed classes' shares of its top speed (classes 3, 2, 1): it hunts at full speed.
    ai.tuning_a[4] = 1;
    ai.tuning_a[5] = 0.5f;
    ai.tuning_a[6] = 0.25f;
    ai.tuning_a[7] = tuning::robot_circle_distance;
    ai.ai_flags = AIF_AIM_AT_TARGET | AIF_TARGET_BY_HIT | AIF_AVOID_WALLS;
    // It acts on sighting its target, shots and noises, reaching its circle, hits and bumps.
    for (int kind :
         {AIN_SEE_TARGET, AIN_FRAME, AIN_WEAPON_FIRED, AIN_NOISE, AIN_NEAR_TARGET, AIN_HIT_BY_WEAPON, AIN_BUMPED})
      ai.notify_flags |= 1u << kind;
    ai.field_of_view = tuning::robot_field_of_view;
    // It aims where its target will be.
    ai.tuning_c[3] = 1;
    // Flying, it hovers alert (state 0) or idle (state 10) over its model's one frame.
    for (int state : {AS_ALERT, AS_IDLE}) page->anim[MC_FLYING][state] = {0, 1, 1.0f, 0, 0};
    // Its gun fires the lasers (fixed weapon 0).
    static_wb_info& gun = page->static_wb[0];
    gun.masks[0] = 0x1;
    for (float& wait : gun.fire_wait) wait = tuning::robot_fire_wait;
    SetName(page->weapon_name[0][0], Static_weapon_names[0]);
    // Its default script ("Kit drone") lives in the game module.
    SetName(page->objinfo_struct.module_name, KIT_GAME_MODULE);
    mng_WriteNewGenericPage(file, page.get());

    // The powerups: the arena's "Shield" and the one the game looks up by name.
    for (const char* name : {KIT_SHIELD, KIT_INVISIBLE_POWERUP}) {
      GenericKind(*page, name, OBJ_POWERUP, POWERUP_MODEL);
      page->objinfo_struct.size = tuning::shield_size;
      // The "Shield" script of the game module takes the powerup when a player ship touches it.
      if (std::strcmp(name, KIT_SHIELD) == 0) SetName(page->objinfo_struct.module_name, KIT_GAME_MODULE);
      mng_WriteNewGenericPage(file, page.get());
    }

    // The ships, all allowed by default so the training level offers all three: the first is the one
    // a new game gives the player; the other two differ only in name and model.
    for (const auto& [ship_name, model] : KIT_SHIPS) {
      mng_ship_page = ship_page{};
      ship& sh = mng_ship_page.ship_struct;
      SetName(sh.name, ship_name);
      SetName(mng_ship_page.model_name, model);
      sh.ship_flags = SF_DEFAULT_ALLOW;
      SetName(sh.cockpit_name, KIT_COCKPIT_FILE);
      sh.full_detail_distance = 75;
      sh.medium_detail_distance = 120;
      PlainPhysics(sh.phys_info);
      sh.phys_info.mass = tuning::ship_mass;
      sh.phys_info.drag = tuning::ship_drag;
      sh.phys_info.max_thrust = tuning::ship_thrust;
      sh.phys_info.rot_drag = tuning::ship_rot_drag;
      sh.phys_info.max_rot_thrust = tuning::ship_rot_thrust;
      sh.phys_info.roll_ratio = tuning::ship_turn_roll_ratio;
      sh.phys_info.max_roll_rate = tuning::ship_turn_roll_rate;
      // A player's ship flies on its thrust, banks into turns and levels its bank when no AI steers it.
      sh.phys_info.flags = PF_USES_THRUST | PF_TURN_ROLL | PF_LEVELING;
      sh.size = tuning::ship_size;
      sh.damage_scale = 1;
      for (static_wb_info& wb : sh.static_wb) PlainBattery(wb);
      // The lasers (fixed weapon 0, the first battery) fire from the model's one gun.
      sh.static_wb[0].masks[0] = 0x1;
      mng_WriteNewShipPage(file);
    }
  } catch (cfile_error* e) {
    std::error_code ec;
    std::filesystem::remove(scratch, ec);
    throw std::runtime_error("cannot write " + scratch.string() + ": " + (e->message ? e->message : "error"));
  }
  std::ifstream in(scratch, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::error_code ec;
  std::filesystem::remove(scratch, ec);
  if (bytes.empty()) throw std::runtime_error("cannot read " + scratch.string());
  return bytes;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The ship's cockpit: its file (the kit's HUD items with the cockpit's keys), the model from the
// bof writer (a panel, the viewer and the monitors) and the gauge images. The cockpit shows the
// shields and the energy as figures alone, in their gauges' colours, just above the panel on either
// side of its raised middle (the HUD's items are drawn before the cockpit, which would cover them).
void AddCockpitFiles(std::vector<ks_test::HogFile>& files, HudInf hud) {
  for (HudInfItem& item : hud.items) {
    if (item.type == HUD_ITEM_SHIELDS)
      item = {HUD_ITEM_SHIELDS, 172, 366, 255, 110, 190, 255};
    else if (item.type == HUD_ITEM_ENERGY)
      item = {HUD_ITEM_ENERGY, 446, 366, 255, 255, 210, 60};
    else
      continue;
    item.special = true;
  }
  std::string text = HudInfText(hud);
  text += "ckptmodel " + std::string(KIT_COCKPIT_MODEL) +
          "\nshipimg kitckship.bgf\nenergyimg kitckenergy.bgf\n"
          "afterburnimg kitckburn.bgf\ninvpulseimg kitckpulse.bgf\n";
  for (int i = 0; i < 5; i++) text += "shieldimg" + std::to_string(i) + " kitckring" + std::to_string(i) + ".bgf\n";
  files.push_back(ks_test::hog_text(KIT_COCKPIT_FILE, text));
  files.emplace_back(KIT_COCKPIT_MODEL, ks_test::WriteBof(ks_test::CockpitModel()));
  for (auto& [name, bytes] : GaugeImages()) files.emplace_back(name, std::move(bytes));
}

// The widget layer's skins and the UI cursor.
void AddMenuSkins(std::vector<ks_test::HogFile>& files) {
  for (const ks_test::SkinFace& face : KitSkinFaces()) files.emplace_back(face.file, KitSkinImage(face));
}

// The base archive: the least start-up files with the kit's string table and table file in place
// of theirs, the wall image and the models.
std::vector<uint8_t> BaseArchive() {
  std::vector<ks_test::HogFile> files;
  // The fireballs' still images at the side their size class asks for (the least base directory's are
  // 8 x 8, which the game scales up with a warning): a glow fading from the middle.
  // Their animations (explosions and smoke) likewise: the least directory's are one flat 8 x 8 frame,
  // which an explosion draws as a plain square.
  std::set<std::string> glows;
  for (const fireball& fb : Fireballs) {
    const std::string name = fb.image_name;
    const int side = TextureClassSize(fb.size_class);
    if (side <= 0 || name.size() < 5 || !glows.insert(name).second) continue;
    const std::string suffix = name.substr(name.size() - 4);
    if (strcasecmp(suffix.c_str(), ".bgf") == 0)
      files.emplace_back(name, GlowImage(name, static_cast<uint16_t>(side)));
    else if (strcasecmp(suffix.c_str(), ".baf") == 0)
      files.emplace_back(name, FireballAnimation(name, static_cast<uint16_t>(side), fb.kind == FBK_SMOKE));
    else
      glows.erase(name);
  }
  for (auto& [name, bytes] : ks_test::minimal_base_files()) {
    // The skins (the dialog set among them) come with the menus' below.
    if (name == "Table.gam" || name.ends_with(".fnt") || name == KIT_STRING_FILE || ks_test::FindSkinFace(name) ||
        glows.count(name))
      continue;
    files.emplace_back(name, bytes);
  }
  files.emplace_back(KIT_STRING_FILE, KitStringFile());
  files.emplace_back("bindkey.str", KitBindKeyFile());
  files.emplace_back("bindmse.str", KitBindMouseFile());
  files.emplace_back("bindjoy.str", KitBindJoyFile());
  for (auto& [name, bytes] : KitFontFiles()) files.emplace_back(name, std::move(bytes));
  files.emplace_back("Table.gam", TableFile());
  const uint16_t side = static_cast<uint16_t>(tuning::wall_texture_size);
  // One texture repeat (KIT_WALL_REPEAT feet) of two by two panels of the tile size: the size
  // class the wall's texture page names.
  static_assert(2 * tuning::wall_texture_size == 64);
  files.emplace_back(WALL_IMAGE, PanelImage(WALL_IMAGE, static_cast<uint16_t>(2 * side)));
  files.emplace_back(HULL_IMAGE, GridImage(HULL_IMAGE, side, 0xFE02, 0xC000));
  // Pale blue edged in white: a powerup, not the drone.
  files.emplace_back(POWERUP_IMAGE, GridImage(POWERUP_IMAGE, side, 0x8000 | 12 << 10 | 24 << 5 | 31, 0xFFFF));
  // Steel blue edged in yellow: a door, not a robot.
  files.emplace_back(DOOR_IMAGE,
                     GridImage(DOOR_IMAGE, side, 0x8000 | 8 << 10 | 12 << 5 | 18, 0x8000 | 31 << 10 | 28 << 5));
  files.emplace_back(MIRROR_IMAGE, PlainImage(MIRROR_IMAGE, 32, 0xA109));
  files.emplace_back(LAMP_IMAGE, PlainImage(LAMP_IMAGE, 32, 0xFFDA));
  files.emplace_back(ROBOT_MODEL, RobotModel());
  // The powerups' diamond, a little taller than wide, within the kind's size.
  files.emplace_back(POWERUP_MODEL, DiamondModel(tuning::shield_size * 0.6f, tuning::shield_size * 0.9f));
  files.emplace_back(SHIP_MODEL, ShipModel());
  // The other two ships: boxes of other proportions, with the first ship's gun.
  files.emplace_back(KIT_SHIPS[1].second, ShipModel(1.4f, 0.6f));
  files.emplace_back(KIT_SHIPS[2].second, ShipModel(0.8f, 1.6f));
  // The automap's blinking ship: a small flat box.
  files.emplace_back("automapship.bof", BoxModel(2, 1, 3));
  files.emplace_back(BOLT_IMAGE, BoltImage(BOLT_IMAGE, 32));
  files.emplace_back(BLAST_IMAGE, GlowImage(BLAST_IMAGE, 32));
  files.emplace_back(WEAPON_ICON, WeaponIconImage(WEAPON_ICON));
  files.emplace_back(SOUND_FILE, SoundFile());
  files.emplace_back(WEAPON_SOUNDS[0].file, ZapSound());
  files.emplace_back(WEAPON_SOUNDS[1].file, NoiseSound(3300, 2, 14000));
  files.emplace_back(WEAPON_SOUNDS[2].file, NoiseSound(5500, 6, 26000));
  files.emplace_back(DRONE_EXPLOSION_SOUND.file, NoiseSound(17640, 24, 60000));  // 0.8 s
  for (auto& [name, bytes] : HudImages()) files.emplace_back(name, std::move(bytes));
  const HudInf hud = KitHud();
  for (auto& [name, bytes] : ReticleImages(hud.reticle_prefix)) files.emplace_back(name, std::move(bytes));
  files.push_back(ks_test::hog_text(KIT_HUD_FILE, HudInfText(hud)));
  AddCockpitFiles(files, hud);
  files.emplace_back(KIT_MAIN_MENU_PICTURE, MenuPicture(KIT_MAIN_MENU_PICTURE, 640, 480, 4, 8, 20, 8, 40));
  // The level results and the multiplayer screens write light and grey fixed colours across the
  // whole of it: a deep red, its band a shade darker than the rest, not lighter, so that every line
  // over it stays readable.
  files.emplace_back(KIT_MULTI_MENU_PICTURE, MenuPicture(KIT_MULTI_MENU_PICTURE, 640, 480, 12, 4, 4, -4));
  files.emplace_back(KIT_MULTI_LEVELS_PICTURE, MenuPicture(KIT_MULTI_LEVELS_PICTURE, 512, 384, 6, 14, 8));
  files.emplace_back(LOADING_PICTURE, PlainImage(LOADING_PICTURE, 64, 0x8410));
  // The start-up's intro picture behind the progress line, and the cinematics' shield flash.
  files.emplace_back("oemmenu.bgf", MenuPicture("oemmenu.bgf", 640, 480, 4, 8, 20, 8, 40));
  files.emplace_back("ShieldBitmap.bgf", PlainImage("ShieldBitmap.bgf", 32, 0xA9FF));
  files.emplace_back(DOOR_MODEL, DoorModel());
  // The menus: the credits text and background, and the skins (lit ones brighter).
  files.push_back(ks_test::hog_text(KIT_CREDITS_TEXT, CreditsText()));
  files.emplace_back(KIT_CREDITS_PICTURE, CreditsBackground());
  AddMenuSkins(files);
  // The TelCom's console picture and bitmaps (tools/kit_telcom.h).
  for (ks_test::HogFile& f : KitTelComFiles()) files.push_back(std::move(f));
  // A kit file of a least-directory file's name takes its place: an archive holds a name once.
  std::vector<ks_test::HogFile> unique;
  std::set<std::string> seen;
  for (auto f = files.rbegin(); f != files.rend(); ++f) {
    std::string key = f->name;
    for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (seen.insert(key).second) unique.push_back(std::move(*f));
  }
  std::reverse(unique.begin(), unique.end());
  return ks_test::hog2_bytes(std::move(unique));
}

// The arena's matcen as a level file's record (the matcen record of objects/matcen.h, version 3):
// attached to the arena, switched on only by a script, one drone at most from its first slot.
std::vector<uint8_t> ArenaMatcenRecord() {
  ks_test::Bytes b;
  const auto name = [&b](const std::string& text) { b.i16(static_cast<int16_t>(text.size() + 1)).str(text).u8(0); };
  const auto vec = [&b](const vector& v) { b.f32(v.x).f32(v.y).f32(v.z); };
  b.i32(MATCEN_RECORD_VERSION).i16(MAX_SPAWN_PNTS).i16(MAX_PROD_TYPES).i16(MAX_MATCEN_SOUNDS);
  name(KIT_MATCEN_NAME);
  b.u8(1).u8(MACT_SCRIPT).u8(MATTACH_ROOM).u8(MEFFECT_NONE).i16(-1);
  b.i32(0).i32(KIT_ARENA);  // no spawn points; the arena
  vec(RoomCentre(KIT_ARENA));
  b.i32(KIT_ARENA);
  for (int i = 0; i < MAX_SPAWN_PNTS; i++) {
    b.i32(-1);
    vec({0, 0, 0});
    vec({0, 0, 0});
  }
  b.i32(1);  // produces one object in all
  for (int i = 0; i < MAX_PROD_TYPES; i++) {
    name(i == 0 ? KIT_ROBOT : "");
    b.f32(i == 0 ? 2.0f : 0.0f).i32(i == 0 ? 1 : 0).i32(i == 0 ? 1 : 0);
  }
  b.i16(0);         // no limit on the living
  b.f32(1).f32(1);  // before and after a production
  for (int i = 0; i < MAX_MATCEN_SOUNDS; i++) b.i16(0);
  b.f32(1).u8(0).f32(0);
  b.i32(static_cast<int32_t>(MSTAT_DISABLED));
  b.i32(0).i32(-1).f32(0).i32(0).f32(0).f32(0).u8(0).i32(-1);
  for (int i = 0; i < MAX_PROD_TYPES; i++) b.i32(0);
  b.i32(-1);
  return b.data();
}

// A string file of language 0: one "!=!" line per entry.
std::string StringFileText(const std::vector<std::string>& entries) {
  std::string out;
  for (const std::string& e : entries) out += "!=!" + e + "\n";
  return out;
}

// The kinds of kit mission.
enum class MissionKind { training, single, network };

// A mission script: its name, author and kind, then each level's file.
// Without the briefing the training allows only the first ship, so that nothing waits for a key
// before the level (the ship selection needs two ships).
std::string MissionScript(const char* name, MissionKind kind, const KitLevel* levels, size_t count,
                          bool with_briefing = true) {
  const bool training = kind == MissionKind::training;
  std::string out = std::string("NAME ") + name + "\nAUTHOR Kestrun 3\n" + (training ? "TRAINER\n" : "") +
                    (kind == MissionKind::network ? "SINGLE no\nMULTI yes\n" : "SINGLE\n") + "NUMLEVELS " +
                    std::to_string(count) + "\n";
  if (training && !with_briefing) out += std::string("SHIP ") + KIT_SHIP + "\n";
  for (size_t i = 0; i < count; i++) {
    out += "LEVEL " + std::to_string(i + 1) + "\nMINE " + levels[i].file + "\n";
    // The training opens with the kit's movie and, when the archive holds it, its briefing: a
    // briefing named but missing still opens the TelCom, for a ship choice of one ship.
    if (training && i == 0) {
      out += std::string("INTROMOVIE ") + KIT_LEVEL_MOVIE + "\n";
      if (with_briefing) out += std::string("BRIEFING ") + KIT_TRAINING_BRIEFING + "\n";
    }
  }
  return out;
}

// A mission archive: the script, and per level its file and its goal texts ("<stem>.str").
std::vector<uint8_t> MissionArchive(const char* script, const char* name, MissionKind kind, const KitLevel* levels,
                                    size_t count, bool with_briefing = true) {
  const bool training = kind == MissionKind::training;
  std::vector<ks_test::HogFile> files;
  files.push_back(ks_test::hog_text(script, MissionScript(name, kind, levels, count, with_briefing)));
  for (size_t i = 0; i < count; i++) {
    const std::string file = levels[i].file;
    files.emplace_back(file, LevelBytes(levels[i]));
    std::vector<std::string> texts(KIT_LEVEL_STRING_COUNT);
    const auto goal_texts = [&texts](int goal, const char* name, const char* text) {
      texts[size_t(KIT_GOAL_STRINGS * goal)] = name;
      texts[size_t(KIT_GOAL_STRINGS * goal + 1)] = text;
    };
    // A level's goals in the order LevelBytes gives them.
    if (levels[i].drones_goal) {
      goal_texts(0, KIT_DRONES_GOAL_NAME, KIT_DRONES_GOAL_TEXT);
    } else if (levels[i].exit_waits) {
      goal_texts(KIT_ARENA_GOAL, KIT_ARENA_GOAL_NAME, KIT_ARENA_GOAL_TEXT);
      goal_texts(KIT_EXIT_GOAL, KIT_EXIT_GOAL_NAME, KIT_EXIT_GOAL_TEXT);
    } else {
      goal_texts(0, KIT_EXIT_GOAL_NAME, KIT_EXIT_GOAL_TEXT);
    }
    texts[KIT_OPENING_STRING] = KIT_OPENING_MESSAGE;
    texts[KIT_EARLY_EXIT_STRING] = KIT_EARLY_EXIT_MESSAGE;
    texts[KIT_TIME_UP_STRING] = KIT_TIME_UP_MESSAGE;
    files.push_back(ks_test::hog_text(file.substr(0, file.rfind('.')) + ".str", StringFileText(texts)));
  }
  if (training && with_briefing) files.push_back(ks_test::hog_text(KIT_TRAINING_BRIEFING, KitTrainingBriefing()));
  return ks_test::hog2_bytes(std::move(files));
}

}  // namespace

std::vector<uint8_t> LevelBytes(const KitLevel& level) {
  ks_test::LevelBuilder b(LEVEL_FILE_VERSION);
  b.Info(level.name, "Kestrun 3", "", "");
  b.NameList("TXNM", {KIT_WALL_TEXTURE, KIT_MIRROR_TEXTURE, KIT_LAMP_TEXTURE});
  b.NameList("GNNM", {KIT_ROBOT, KIT_SHIELD});
  b.NameList("DRNM", {KIT_DOOR});
  // The lightmaps come before the rooms, whose faces name them.
  std::vector<LevelRoom> rooms = FirstLevelRooms();
  const KitLightmaps light = LightRooms(rooms);
  b.NewLightmaps(light.pages, light.entries);
  b.Rooms(rooms);
  std::vector<ks_test::LevelObject> objects{
      Placed(KIT_PLAYER_HANDLE, OBJ_PLAYER, 0, KIT_START_ROOM, RoomCentre(KIT_START_ROOM), KitStartOrientation()),
      Placed(KIT_DOOR_HANDLE, OBJ_DOOR, 0, KIT_DOOR_ROOM, RoomCentre(KIT_DOOR_ROOM)),
      Placed(KIT_SHIELD_HANDLE, OBJ_POWERUP, 1, KIT_ARENA, RoomCentre(KIT_ARENA) + vector{0, -10, 10}),
  };
  // The robots stand in a row across the arena, the first at its centre.
  for (int i = 0; i < level.robots; i++)
    objects.push_back(Placed(KIT_ROBOT_HANDLE + static_cast<uint32_t>(i), OBJ_ROBOT, 0, KIT_ARENA,
                             RoomCentre(KIT_ARENA) + vector{0, 0, static_cast<float>(8 * i)}, KitRobotOrientation()));
  // A network level's further starts (ship ids 1 to 3): the second faces the first across the
  // arena, the others wait in the start room and the corridor (not in the exit room, whose entry is
  // the level's goal); any team may start anywhere.
  std::vector<int32_t> start_teams{0};
  if (level.starts > 1) {
    const vector centre = RoomCentre(KIT_ARENA);
    const float half = KIT_FACING_STARTS_APART / 2;
    objects[0].room = KIT_ARENA;
    objects[0].pos = centre - vector{half, 0, 0};
    const matrix facing_back{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    const std::pair<int, vector> others[] = {{KIT_ARENA, centre + vector{half, 0, 0}},
                                             {KIT_START_ROOM, RoomCentre(KIT_START_ROOM)},
                                             {KIT_CORRIDOR, RoomCentre(KIT_CORRIDOR)}};
    for (int i = 1; i < level.starts && i <= static_cast<int>(std::size(others)); i++)
      objects.push_back(Placed(KIT_EXTRA_START_HANDLE + static_cast<uint32_t>(i - 1), OBJ_PLAYER,
                               static_cast<int16_t>(i), others[i - 1].first, others[i - 1].second,
                               i == 1 ? facing_back : KitStartOrientation()));
    start_teams.assign(static_cast<size_t>(level.starts), 0xF);
  }
  std::vector<uint32_t> handles;
  for (const ks_test::LevelObject& o : objects) handles.push_back(o.handle);
  b.ObjectHandles(handles);
  b.Objects(objects);
  b.PlayerStarts(start_teams);
  ks_test::LevelPath crossing;
  crossing.name = KIT_ARENA_PATH_NAME;
  for (const float part : {0.25f, 0.75f}) {
    ks_test::LevelPathNode node;
    node.pos = {RoomStart(KIT_ARENA) + ROOM_LENGTH[KIT_ARENA] * part, 0, 0};
    node.room = KIT_ARENA;
    node.fvec = {1, 0, 0};
    crossing.nodes.push_back(node);
  }
  std::vector<ks_test::LevelPath> paths{crossing};
  if (level.intro) {
    // The camera drifts along the start room's +z wall; the ship flies from its start along +x
    // into the corridor.
    const auto node = [](vector pos, int room) {
      ks_test::LevelPathNode n;
      n.pos = pos;
      n.room = room;
      n.fvec = {1, 0, 0};
      return n;
    };
    const vector start = RoomCentre(KIT_START_ROOM);
    ks_test::LevelPath camera;
    camera.name = KIT_INTRO_CAMERA_PATH;
    camera.nodes = {node(start + vector{-14, 8, 14}, KIT_START_ROOM), node(start + vector{14, 6, 14}, KIT_START_ROOM)};
    ks_test::LevelPath ship;
    ship.name = KIT_INTRO_SHIP_PATH;
    ship.nodes = {node(start, KIT_START_ROOM), node(start + vector{16, 0, 0}, KIT_START_ROOM),
                  node(RoomCentre(KIT_CORRIDOR) - vector{20, 0, 0}, KIT_CORRIDOR)};
    paths.push_back(camera);
    paths.push_back(ship);
  }
  b.Paths(paths);
  // The goals' texts come from the level's string file.
  ks_test::LevelGoal robots_gone;
  robots_gone.flags = static_cast<int32_t>(LGF_ACTIVE | LGF_IN_RESULTS | LIT_COND_OBJECT_GONE);
  for (int i = 0; i < level.robots; i++)
    robots_gone.items.push_back({static_cast<uint8_t>(LIT_OBJECT), static_cast<int32_t>(KIT_ROBOT_HANDLE) + i, 0});
  ks_test::LevelGoal exit_goal;
  exit_goal.flags = static_cast<int32_t>(LGF_ACTIVE | LGF_IN_RESULTS | LIT_COND_ROOM_ENTERED);
  exit_goal.items.push_back({static_cast<uint8_t>(LIT_ROOM), KIT_EXIT_ROOM, 0});
  if (level.drones_goal) b.Matcens(1, ArenaMatcenRecord());
  // A network level ends on its game type's rules (kill goal, time limit, the server's operator):
  // a goal of its own would end the match for everyone when one player reached it.
  if (level.starts > 1) {
    b.Goals({});
  } else if (level.drones_goal) {
    b.Goals({robots_gone});
  } else if (level.exit_waits) {
    // Inactive until the level's module switches it on: entering the exit completes nothing before.
    exit_goal.flags &= ~static_cast<int32_t>(LGF_ACTIVE);
    static_assert(KIT_ARENA_GOAL == 0 && KIT_EXIT_GOAL == 1, "the level module's goal numbers");
    b.Goals({robots_gone, exit_goal});
  } else {
    b.Goals({exit_goal});
  }
  return b.bytes();
}

matrix KitStartOrientation() {
  // Level, facing along +x: right is -z in the game's left-handed axes.
  return matrix{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
}

matrix KitRobotOrientation() {
  // Level, facing the door along -x: right is +z.
  return matrix{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
}

std::vector<uint8_t> FirstLevelBytes() { return LevelBytes(KIT_TRAINING_LEVELS[0]); }

KitFile TrainingArchiveWithoutBriefing() {
  return {KIT_TRAINING_ARCHIVE, MissionArchive(KIT_TRAINING_SCRIPT, KIT_TRAINING_NAME, MissionKind::training,
                                               KIT_TRAINING_LEVELS, std::size(KIT_TRAINING_LEVELS), false)};
}

void WriteTrainingWithoutBriefing(const std::string& kit_dir) {
  const KitFile archive = TrainingArchiveWithoutBriefing();
  const std::filesystem::path path = std::filesystem::path(kit_dir) / archive.path;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(archive.bytes.data()), static_cast<std::streamsize>(archive.bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<KitFile> KitFiles() {
  std::vector<KitFile> files{
      {KIT_BASE_ARCHIVE, BaseArchive()},
      {KIT_TRAINING_VOICE, KitVoiceStream()},
      {KIT_TRAINING_ARCHIVE, MissionArchive(KIT_TRAINING_SCRIPT, KIT_TRAINING_NAME, MissionKind::training,
                                            KIT_TRAINING_LEVELS, std::size(KIT_TRAINING_LEVELS))},
      {KIT_MAIN_ARCHIVE, MissionArchive(KIT_MAIN_SCRIPT, KIT_MAIN_NAME, MissionKind::single, KIT_MAIN_LEVELS,
                                        std::size(KIT_MAIN_LEVELS))},
      {KIT_ARENA_ARCHIVE, MissionArchive(KIT_ARENA_SCRIPT, KIT_ARENA_NAME, MissionKind::network, KIT_ARENA_LEVELS,
                                         std::size(KIT_ARENA_LEVELS))}};
  files.push_back({KIT_SERVER_CONFIG, Bytes(ServerConfigText())});
  for (KitFile& movie : KitMovieFiles()) files.push_back(std::move(movie));
  for (KitFile& music : KitMusicFiles()) files.push_back(std::move(music));
  std::sort(files.begin(), files.end(), [](const KitFile& a, const KitFile& b) { return a.path < b.path; });
  return files;
}

std::string KitManifest(const std::vector<KitFile>& files) {
  std::string out;
  for (const KitFile& f : files) {
    MD5 md5;
    md5.update(f.bytes.data(), f.bytes.size());
    char hex[33];
    const auto digest = md5.digest();
    for (size_t i = 0; i < digest.size(); i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    out += f.path + " " + std::to_string(f.bytes.size()) + " " + hex + "\n";
  }
  return out;
}

std::vector<std::string> KitModuleFiles() {
  std::vector<std::string> files{std::string(KIT_GAME_MODULE) + ".so"};
  using Levels = std::span<const KitLevel>;
  for (Levels levels : {Levels(KIT_TRAINING_LEVELS), Levels(KIT_MAIN_LEVELS), Levels(KIT_ARENA_LEVELS)})
    for (const KitLevel& level : levels)
      files.push_back(std::filesystem::path(level.file).replace_extension(".so").string());
  return files;
}

KitFile ModuleArchive(const std::vector<std::string>& module_paths) {
  std::vector<ks_test::HogFile> entries;
  for (const std::string& path : module_paths) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read module " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = std::filesystem::path(path).filename().string();
    for (const ks_test::HogFile& e : entries)
      if (strcasecmp(e.name.c_str(), name.c_str()) == 0) throw std::runtime_error("two modules named " + name);
    entries.emplace_back(name, std::move(bytes));
  }
  return {KIT_MODULE_ARCHIVE, ks_test::hog2_bytes(std::move(entries))};
}

std::vector<std::string> KitNetModuleFiles() {
  return {std::string(KIT_NET_GAME_MODULE) + ".so", std::string(KIT_CONNECTION_MODULE) + ".so"};
}

std::string ServerConfigText() {
  std::string arena = KIT_ARENA_ARCHIVE;
  arena = arena.substr(arena.rfind('/') + 1);
  // "Key: value": the reader ends a keyword at one separator, so "Key = value" would read "= value".
  return std::string("[server config file]\n") + "GameName: " + KIT_SERVER_GAME_NAME + "\n" + "MissionName: " + arena +
         "\n" + "Scriptname: " + KIT_NET_GAME_MODULE + "\n" + "ConnectionName: " + KIT_CONNECTION_MODULE + "\n" +
         "KillGoal: " + std::to_string(KIT_SERVER_KILL_GOAL) + "\n" + "MaxPlayers: 8\n" + "PPS: 12\n" +
         "RespawnTime: 5\n" + "SetLevel: 1\n";
}

std::vector<KitFile> ModuleArchives(const std::vector<std::string>& module_paths) {
  std::vector<std::string> scripts;
  std::vector<KitFile> archives;
  for (const std::string& path : module_paths) {
    const std::string stem = std::filesystem::path(path).stem().string();
    const char* folder = stem == KIT_NET_GAME_MODULE     ? "netgames/"
                         : stem == KIT_CONNECTION_MODULE ? "online/"
                                                         : nullptr;
    if (!folder) {
      scripts.push_back(path);
      continue;
    }
    KitFile one = ModuleArchive({path});
    one.path = folder + stem + (stem == KIT_NET_GAME_MODULE ? ".ksm" : ".ksc");
    archives.push_back(std::move(one));
  }
  if (!scripts.empty()) archives.push_back(ModuleArchive(scripts));
  return archives;
}

void WriteKit(const std::string& dir, const std::vector<std::string>& module_paths) {
  std::vector<KitFile> files = KitFiles();
  if (!module_paths.empty()) {
    for (KitFile& archive : ModuleArchives(module_paths)) files.push_back(std::move(archive));
    std::sort(files.begin(), files.end(), [](const KitFile& a, const KitFile& b) { return a.path < b.path; });
  }
  files.push_back({KIT_MANIFEST, Bytes(KitManifest(files))});
  for (const KitFile& f : files) {
    const std::filesystem::path path = std::filesystem::path(dir) / f.path;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) throw std::runtime_error("cannot create " + path.parent_path().string() + ": " + ec.message());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  // The game's folder for demos, empty: the recorder records into it and makes no folder itself.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(dir) / "demo", ec);
  if (ec)
    throw std::runtime_error("cannot create " + (std::filesystem::path(dir) / "demo").string() + ": " + ec.message());
}

}  // namespace ks_kit
